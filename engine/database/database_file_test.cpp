/*
 * Tests the binary form of a database: bodies are written into strings, read back, damaged or
 * scrambled, and the results compared field by field. A test builds a database with fill or by
 * hand, takes its bytes with body, may alter a word with setWord, and hands them to load, which
 * can be told a length other than the one the bytes have. expectSameDatabase then walks two
 * databases side by side. CountingMemory is shared state: a test sets failIn or largest just
 * before the read it measures. The fixture's teardown looks for blocks not given back, so a loaded
 * database has to be destroyed before its test ends.
 */
#include "engine/database/database_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/database/testing/db_testing.h"
#include "engine/storage/testing/stream_kinds.h"

namespace {

using namespace dbtest;

// Reads one word of a body at a byte offset. There is no bounds check, so offset + 4 must not pass
// the end of bytes.
uint32_t wordAt(const std::string& bytes, size_t offset) {
    return BaChunkGetU32(bytes.data() + offset, 0);
}
// Overwrites four bytes in place and never grows the string. The offset need not be a multiple of
// 4: text lengths follow texts of any size, and one test below patches the word at 111.
void setWord(std::string& bytes, size_t offset, uint32_t value) { BaChunkSetU32(bytes.data() + offset, 0, value); }

struct DbFileTest : DbStreamFixture {
    // Holds the bytes of a body alone, with no chunk header in front, so offset 0 is the first
    // byte of the database's name.
    std::optional<std::string> body(const BaDatabase* database) {
        return written([&](BaStream* s) { return BaDatabaseWrite(database, s); });
    }
    // Reads bytes as a body of the given length (the whole string when -1).
    BaDatabase* load(const std::string& bytes, long length = -1) {
        // The stream always holds all of bytes, while the length told to the reader may be smaller
        // or larger. The corrupt-file tests use this to make the two disagree.
        return readFrom(bytes, [&](BaStream* s) {
            return BaDatabaseRead(s, length < 0 ? uint32_t(bytes.size()) : uint32_t(length), 0);
        });
    }

    // Two tables of every type, with absent values, null texts, several
    // elements and presence bits out of column order.
    void fill(BaDatabase* database) {
        // The ASSERT macros return from fill only, not from the test that called it. A failure
        // here is still recorded, but the caller goes on with a half-filled database.
        BaDbTable* first = BaDbTableCreate(database, "first");
        ASSERT_NE(first, nullptr);
        // This column exists only to be removed again. It takes presence bit 1, so id, speed and
        // label get bits 2, 4 and 8. Once it is gone, texts is the fourth column but holds bit 1,
        // which shows whether a file keeps each column's bit or merely renumbers them by position.
        ASSERT_EQ(BaDbTableAddColumn(first, 0, "gone", BA_DB_INTEGER, 1, 0), 1);
        ASSERT_EQ(BaDbTableAddColumn(first, 1, "id", BA_DB_INTEGER, 2, BA_DB_KEY | BA_DB_REQUIRED), 1);
        ASSERT_EQ(BaDbTableAddColumn(first, 2, "speed", BA_DB_REAL, 3, 0), 1);
        ASSERT_EQ(BaDbTableAddColumn(first, 3, "label", BA_DB_CHARARRAY, 7, 0), 1);
        ASSERT_EQ(BaDbTableRemoveColumn(first, BaDbTableFindColumn(first, "gone")), 1);
        ASSERT_EQ(BaDbTableAddColumn(first, 3, "texts", BA_DB_STRING, 3, 0), 1);  // takes the freed bit 1
        ASSERT_EQ(BaDbTableAddColumn(first, 4, "raw", BA_DB_POINTER, 2, 0), 1);
        BaDbColumn* id = BaDbTableFindColumn(first, "id");
        BaDbColumn* speed = BaDbTableFindColumn(first, "speed");
        BaDbColumn* label = BaDbTableFindColumn(first, "label");
        BaDbColumn* texts = BaDbTableFindColumn(first, "texts");
        BaDbColumn* raw = BaDbTableFindColumn(first, "raw");
        for (int32_t r = 0; r < 3; ++r) {
            BaDbRow* row = BaDbRowCreate(first);
            setInt(row, id, r);
            // The key is the pair of both elements: (0, 0), (1, -100) and (2, -200). They must
            // differ between rows for the commits to succeed, and the round-trip test later builds
            // a clash with the second pair.
            setInt(row, id, -100 * r, 1);
            for (int32_t e = 0; e < 3; ++e) setReal(row, speed, 0.5f * float(r) - float(e), e);
            // Row 0 holds "wheel", row 1 has no label at all and row 2 holds an empty one, so
            // absent and empty have to stay apart in the file.
            if (r != 1) setText(row, label, r == 0 ? "wheel" : "");
            if (r != 2) {
                // Row 1 stores a null as its first text while the column itself is present. That
                // differs from row 2, which has no value in the column.
                setString(row, texts, r == 0 ? "front" : nullptr, 0);
                setString(row, texts, "", 1);
                setString(row, texts, "a longer text, with \"quotes\"", 2);
            }
            setInt(row, raw, 0x7F000000 + r, 0);
            setInt(row, raw, -r, 1);
            ASSERT_EQ(BaDbRowCommit(row), 1);
        }
        BaDbTable* second = BaDbTableCreate(database, "second");
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(BaDbTableAddColumn(second, 0, "n", BA_DB_INTEGER, 1, 0), 1);
        BaDbRow* row = BaDbRowCreate(second);
        setInt(row, BaDbTableFindColumn(second, "n"), 42);
        ASSERT_EQ(BaDbRowCommit(row), 1);
        // A table with neither columns nor rows, so the writer and reader also meet counts of
        // zero.
        ASSERT_NE(BaDbTableCreate(database, "empty"), nullptr);
    }
};

// Collects the tables in list order, which the callers rely on: a load turns that order round.
std::vector<const BaDbTable*> tablesOf(const BaDatabase* database) {
    std::vector<const BaDbTable*> tables;
    for (const BaDbTable* t = BaDatabaseGetFirstTable(database); t; t = BaDatabaseGetNextTable(database, t))
        tables.push_back(t);
    return tables;
}

// Compares the columns first and then the rows, walking both column lists in step. The ASSERTs on
// the counts come before the loops because the row loop uses a's row count to index b as well.
void expectSameTable(const BaDbTable* a, const BaDbTable* b) {
    SCOPED_TRACE(a->name);
    EXPECT_STREQ(a->name, b->name);
    ASSERT_EQ(a->columnCount, b->columnCount);
    ASSERT_EQ(BaDbTableGetRowCount(a), BaDbTableGetRowCount(b));
    EXPECT_EQ(a->keyCount, b->keyCount);
    for (const BaDbColumn *x = a->firstColumn, *y = b->firstColumn; x && y; x = x->next, y = y->next) {
        EXPECT_STREQ(x->name, y->name);
        EXPECT_EQ(x->type, y->type) << x->name;
        EXPECT_EQ(x->count, y->count) << x->name;
        EXPECT_EQ(x->flags, y->flags) << x->name;
        EXPECT_EQ(x->bit, y->bit) << x->name;
    }
    for (int32_t r = 0; r < BaDbTableGetRowCount(a); ++r) {
        const BaDbRow* p = BaDbTableGetRow(a, r);
        const BaDbRow* q = BaDbTableGetRow(b, r);
        EXPECT_EQ(q->index, r);
        // Compares the whole presence word, so a value found on one side only is reported here.
        // The loop below can then pass over a column where either side gives no value.
        EXPECT_EQ(p->present, q->present) << "row " << r;
        for (const BaDbColumn *x = a->firstColumn, *y = b->firstColumn; x && y; x = x->next, y = y->next) {
            const auto* u = static_cast<const char*>(BaDbRowGetValue(p, x));
            const auto* v = static_cast<const char*>(BaDbRowGetValue(q, y));
            if (!u || !v) continue;
            if (x->type != BA_DB_STRING) {
                // A character array is compared up to and including its terminator: "wheel"
                // compares 6 bytes, and whatever lies behind them in the field does not count.
                // Integers, reals and pointer words are compared over the column's full size, so
                // reals must match bit for bit.
                EXPECT_EQ(std::memcmp(u, v, x->type == BA_DB_CHARARRAY ? strnlen(u, x->count) + 1 : x->size), 0)
                    << "row " << r << " " << x->name;
                continue;
            }
            for (int32_t e = 0; e < x->count; ++e) {
                const char* s = getString(p, x, e);
                const char* t = getString(q, y, e);
                if (!s || !t) {
                    // With at least one side null, this compares the pointers themselves and holds
                    // only when both are null. An empty text against a null one therefore fails.
                    EXPECT_EQ(s, t) << "row " << r << " " << x->name << "[" << e << "]";
                } else {
                    EXPECT_STREQ(s, t) << "row " << r << " " << x->name << "[" << e << "]";
                    EXPECT_NE(s, t) << "each database owns its texts";
                }
            }
        }
    }
}

// Same tables; reversed: b lists them in the opposite order.
void expectSameDatabase(const BaDatabase* a, const BaDatabase* b, bool reversed) {
    // The sizes must agree before the loop, since y is indexed by x's positions. Reversed with
    // three tables pairs x[0] with y[2], x[1] with y[1] and x[2] with y[0].
    EXPECT_STREQ(a->name, b->name);
    std::vector<const BaDbTable*> x = tablesOf(a), y = tablesOf(b);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) expectSameTable(x[i], y[reversed ? y.size() - 1 - i : i]);
}

using DbFileLayoutTest = DbFileTest;
using DbFileRoundTripTest = DbFileTest;
using DbFileScrambleTest = DbFileTest;
using DbFileCorruptTest = DbFileTest;

// ---------------------------------------------------------------- layout

TEST_F(DbFileLayoutTest, OneIntegerColumnOfTwoRowsIs108Bytes) {
    // The size adds up as 24 for the header, 32 for the table, 36 for the column and 8 for each of
    // two rows: 24 + 32 + 36 + 16 = 108. A row is its presence word followed by its values.
    BaDbTable* table = makeTable("t");
    BaDbColumn* v = addColumn(table, "v", BA_DB_INTEGER, 1, BA_DB_KEY);
    for (int32_t value : {0x11223344, -2}) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, v, value);
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 108u);
    EXPECT_EQ(BaDatabaseGetBodySize(db), 108u);

    // Starts from zeros, so the comparison of the whole string also demands that the unused tail
    // of each name field is written as zero.
    std::string expected(108, '\0');
    std::memcpy(&expected[0], "test", 4);
    setWord(expected, 16, 0);  // no texts
    setWord(expected, 20, 1);  // one table
    std::memcpy(&expected[24], "t", 1);
    setWord(expected, 44, 1);   // columns
    // The stored row size is 12 plus the values, here 12 + 4 = 16, though a row takes only 4 + 4 =
    // 8 bytes in the file.
    setWord(expected, 48, 16);  // row size
    setWord(expected, 52, 2);   // rows
    std::memcpy(&expected[56], "v", 1);
    setWord(expected, 76, BA_DB_INTEGER);
    setWord(expected, 80, 1);
    setWord(expected, 84, BA_DB_KEY);
    setWord(expected, 88, 1);
    setWord(expected, 92, 1);  // row 0: present, value
    setWord(expected, 96, 0x11223344);
    setWord(expected, 100, 1);
    setWord(expected, 104, uint32_t(-2));
    EXPECT_EQ(*bytes, expected);
    // setWord and the writer may share the same byte order helper, so the bytes are also checked
    // literally: 0x11223344 has to stand with 0x44 first.
    EXPECT_EQ(bytes->substr(96, 4), std::string("\x44\x33\x22\x11", 4)) << "little-endian";
}

TEST_F(DbFileLayoutTest, StringSlotsAreFourBytesAndTextsFollowTheirRow) {
    BaDbTable* table = makeTable("s");
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 2);
    BaDbColumn* n = addColumn(table, "n", BA_DB_INTEGER);
    BaDbRow* row = BaDbRowCreate(table);
    setString(row, s, nullptr, 0);
    setString(row, s, "hey", 1);
    setInt(row, n, 9);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    row = BaDbRowCreate(table);
    setInt(row, n, 10);  // no string value at all
    ASSERT_EQ(BaDbRowCommit(row), 1);

    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    // The header's total counts "hey" and its terminator, 3 + 1 = 4. The null text adds nothing,
    // and neither does the length word in front of the text.
    EXPECT_EQ(wordAt(*bytes, 16), 4u) << "text bytes with terminators";
    EXPECT_EQ(wordAt(*bytes, 48), 24u) << "row size: 12 + 8 + 4, whatever a pointer's size";
    // The row starts at 24 + 32 + 72 = 128, after the header, one table and two columns. Its
    // presence word 3 is bit 1 for s and bit 2 for n.
    const size_t row0 = 24 + 32 + 2 * 36;
    EXPECT_EQ(wordAt(*bytes, row0), 3u);
    EXPECT_EQ(wordAt(*bytes, row0 + 4), 0u) << "a null text";
    // A slot only says whether a text follows: 0 for null, 1 for a text. The length and the
    // characters come after the last value of the row, and a null text has neither.
    EXPECT_EQ(wordAt(*bytes, row0 + 8), 1u) << "a text";
    EXPECT_EQ(wordAt(*bytes, row0 + 12), 9u);
    EXPECT_EQ(wordAt(*bytes, row0 + 16), 4u) << "the text's length";
    EXPECT_EQ(bytes->substr(row0 + 20, 4), std::string("hey\0", 4));
    // The first row takes 4 + 8 + 4 = 16 bytes, then 4 for the length and 4 for "hey" with its
    // terminator, so the second starts 24 further on. Its presence word is 2, its two slots still
    // take their 8 bytes, and no text follows.
    const size_t row1 = row0 + 24;
    EXPECT_EQ(wordAt(*bytes, row1), 2u);
    EXPECT_EQ(wordAt(*bytes, row1 + 12), 10u);
    EXPECT_EQ(bytes->size(), row1 + 16);
    EXPECT_EQ(BaDatabaseGetBodySize(db), bytes->size());

    BaDatabase* back = load(*bytes);
    ASSERT_NE(back, nullptr);
    BaDbTable* read = BaDatabaseFindTable(back, "s");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(getString(BaDbTableGetRow(read, 0), read->firstColumn, 0), nullptr);
    EXPECT_STREQ(getString(BaDbTableGetRow(read, 0), read->firstColumn, 1), "hey");
    // The second row must come back without a value in s, which is not the same as a value of two
    // null texts.
    EXPECT_FALSE(BaDbRowHasValue(BaDbTableGetRow(read, 1), read->firstColumn));
    BaDatabaseDestroy(back);
}

// ---------------------------------------------------------------- round trips

TEST_F(DbFileRoundTripTest, ALoadGivesEveryValueBackWithTheTablesTurnedRound) {
    fill(db);
    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    BaDatabase* back = load(*bytes);
    ASSERT_NE(back, nullptr);
    // The body lists the tables in list order, and each one read goes in front of those before it,
    // so the copy's order is the reverse.
    expectSameDatabase(db, back, true);
    std::vector<const BaDbTable*> order = tablesOf(back);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_STREQ(order[0]->name, "first") << "written last, read last, so first";

    // The loaded tables work as made ones do: keys are checked, rows added.
    BaDbTable* first = BaDatabaseFindTable(back, "first");
    BaDbRow* clash = BaDbRowCreate(first);
    // The pair (1, -100) is already the key of row 1, so the commit must fail. The refused row is
    // not part of the table, and the test deletes it itself.
    setInt(clash, BaDbTableFindColumn(first, "id"), 1);
    setInt(clash, BaDbTableFindColumn(first, "id"), -100, 1);
    EXPECT_EQ(BaDbRowCommit(clash), 0);
    BaDbRowDelete(clash);
    BaDatabaseDestroy(back);
}

TEST_F(DbFileRoundTripTest, ThroughTheChunkLayer) {
    ASSERT_EQ(_baChunkOpen(), 1);
    fill(db);
    const uint32_t size = BaChunkGetSize(baCHUNKDATABASE, db, 0);
    // The chunk size includes its header, whereas the length word stored in that header, checked
    // below at offset 12, does not.
    EXPECT_EQ(size, baCHUNKHEADERSIZE + BaDatabaseGetBodySize(db));
    // The empty mark in front moves the database chunk to offset 8, and the mark behind it shows
    // that the read stops exactly at the chunk's end.
    std::optional<std::string> file = written([&](BaStream* s) {
        return BaChunkWrite(s, baCHUNKMARK, nullptr, 0) && BaChunkWrite(s, baCHUNKDATABASE, db, 0) &&
               BaChunkWrite(s, baCHUNKMARK, nullptr, 0);
    });
    ASSERT_TRUE(file);
    // The tag is stored low byte first, so its letters stand reversed in the file.
    EXPECT_EQ(file->substr(8, 4), "btad");
    EXPECT_EQ(wordAt(*file, 12), size - baCHUNKHEADERSIZE);

    BaDatabase* back = nullptr;
    bool afterwards = readFrom(*file, [&](BaStream* s) {
        if (!BaChunkFind(s, baCHUNKDATABASE) || !BaChunkRead(s, baCHUNKDATABASE, &back, 0)) return false;
        return BaChunkFind(s, baCHUNKMARK) == 1;  // the stream stands after the chunk
    });
    EXPECT_TRUE(afterwards);
    ASSERT_NE(back, nullptr);
    expectSameDatabase(db, back, true);
    BaDatabaseDestroy(back);
    _baChunkClose();
}

TEST_F(DbFileRoundTripTest, SurplusBytesWithinTheLengthAreSkipped) {
    fill(db);
    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    // The length covers the body and 6 filler bytes but not "next". The reader has to consume all
    // 6, though no table needs them, so that whatever follows starts at the right place.
    std::string padded = *bytes + std::string(6, '\x55') + "next";
    std::string rest;
    BaDatabase* back = readFrom(padded, [&](BaStream* s) {
        BaDatabase* d = BaDatabaseRead(s, uint32_t(bytes->size() + 6), 0);
        char tail[4];
        if (BaStreamRead(s, tail, 4)) rest.assign(tail, 4);
        return d;
    });
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rest, "next");
    BaDatabaseDestroy(back);
}

TEST_F(DbFileRoundTripTest, RunningOutOfMemoryWhileReadingLeavesNothing) {
    fill(db);
    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    // Fails the first allocation, then the second and so on, until a load gets through without
    // reaching the failing one. Each step in the reader that allocates is thus made to fail once.
    for (long n = 0;; ++n) {
        CountingMemory::failIn = n;
        BaDatabase* back = load(*bytes);
        // failIn drops below zero once the failure has struck. It has to be read before the next
        // line disarms it, and disarming keeps a countdown left over from a good load from hitting
        // later allocations.
        bool failed = CountingMemory::failIn < 0;
        CountingMemory::failIn = -1;
        if (!failed) {
            ASSERT_NE(back, nullptr);
            expectSameDatabase(db, back, true);
            BaDatabaseDestroy(back);
            break;
        }
        EXPECT_EQ(back, nullptr) << "allocation " << n;
        BaDatabaseDestroy(back);
        // Bounds the loop: a reader that failed every time would otherwise keep it running for
        // ever.
        ASSERT_LT(n, 500);
    }
}

// ---------------------------------------------------------------- scramble

TEST_F(DbFileScrambleTest, TheTextStepRotatesEachByteAndKeepsLengths) {
    // A bit pushed out at the top comes back at the bottom: 0x81 is 10000001, which turned by 1
    // gives 00000011 and turned by 5 gives 00110000.
    EXPECT_EQ(_baRotateLeft8(0x81, 1), 0x03);
    EXPECT_EQ(_baRotateLeft8(0x81, 5), 0x30);
    EXPECT_EQ(_baRotateLeft8(0x0F, 4), 0xF0);

    // A rotated byte is zero only if it was zero before, so the terminator stays the only zero and
    // unscrambling finds the same end. The text includes 0xFF, which every rotation leaves as it
    // is, and 0x01, which has a single bit to move.
    const std::string plain = "Speed \xff\x01 of the bike";
    for (uint32_t key : {0u, 1u, BA_DB_KEY_PROGRESS, BA_DB_KEY_DESCRIPTION, 0xFFFFFFFFu}) {
        std::string text = plain;
        // The size passed includes the terminator.
        _baDbScrambleText(text.data(), uint32_t(text.size() + 1), key);
        EXPECT_EQ(std::strlen(text.c_str()), plain.size()) << "no byte becomes zero";
        EXPECT_NE(text, plain) << key;
        // Each rotation is one of 2 to 5 bits.
        for (size_t i = 0; i < plain.size(); ++i) {
            auto p = static_cast<uint8_t>(plain[i]);
            auto s = static_cast<uint8_t>(text[i]);
            bool rotated = false;
            // Tries the four allowed amounts instead of working out which one the key and position
            // select, so the test does not repeat the rule it checks. No amount is 0 or 8, so even
            // key 0 alters the text.
            for (uint32_t r = 2; r <= 5; ++r) rotated |= _baRotateLeft8(p, r) == s;
            EXPECT_TRUE(rotated) << "key " << key << " byte " << i;
        }
        _baDbUnscrambleText(text.data(), uint32_t(text.size() + 1), key);
        EXPECT_EQ(text, plain) << key;
    }
    char field[4] = {'a', 'b', 'c', 'd'};  // no terminator: the size bounds the step
    _baDbScrambleText(field, 2, 7);
    EXPECT_EQ(field[2], 'c');
    EXPECT_EQ(field[3], 'd');
}

TEST_F(DbFileScrambleTest, ScrambledSaveAndUnscrambledLoadGiveTheDatabaseBack) {
    fill(db);
    // A second database filled in the same way serves as the reference, because scrambling changes
    // db in place.
    BaDatabase* plain = BaDatabaseCreate("test");
    fill(plain);

    ASSERT_EQ(BaDatabaseScramble(db, BA_DB_KEY_PROGRESS), 1);
    EXPECT_EQ(BaDatabaseFindTable(db, "first"), nullptr) << "names are scrambled too";
    EXPECT_STRNE(db->name, "test");
    std::optional<std::string> bytes = body(db);
    ASSERT_TRUE(bytes);
    for (const char* word : {"first", "second", "speed", "label", "wheel", "front", "longer"})
        EXPECT_EQ(bytes->find(word), std::string::npos) << word << " stands readable in the file";

    // The progress database's way: unscramble the copy in memory after the save...
    ASSERT_EQ(BaDatabaseUnscramble(db, BA_DB_KEY_PROGRESS), 1);
    // Both were built by fill and neither went through a file, so the tables stand in the same
    // order. The loaded copy below is compared reversed.
    expectSameDatabase(plain, db, false);

    // ...and unscramble what a load gives.
    BaDatabase* back = load(*bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BaDatabaseFindTable(back, "first"), nullptr);
    ASSERT_EQ(BaDatabaseUnscramble(back, BA_DB_KEY_PROGRESS), 1);
    expectSameDatabase(plain, back, true);
    BaDatabaseDestroy(back);

    // The other key does not undo it.
    back = load(*bytes);
    ASSERT_NE(back, nullptr);
    // Unscrambling with the wrong key still returns 1, since nothing in the data tells a right key
    // from a wrong one. A caller learns it only by looking for a name it knows.
    ASSERT_EQ(BaDatabaseUnscramble(back, BA_DB_KEY_DESCRIPTION), 1);
    EXPECT_EQ(BaDatabaseFindTable(back, "first"), nullptr);
    BaDatabaseDestroy(back);
    BaDatabaseDestroy(plain);
}

TEST_F(DbFileScrambleTest, NumbersAreXoredAndPointersLeftAlone) {
    BaDbTable* table = makeTable("n");
    BaDbColumn* i = addColumn(table, "i", BA_DB_INTEGER, 2);
    BaDbColumn* r = addColumn(table, "r", BA_DB_REAL);
    BaDbColumn* p = addColumn(table, "p", BA_DB_POINTER);
    BaDbColumn* absent = addColumn(table, "absent", BA_DB_INTEGER);
    BaDbRow* row = BaDbRowCreate(table);
    setInt(row, i, 5);
    setInt(row, i, -1, 1);
    setReal(row, r, 1.0f);
    setInt(row, p, 1234);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    row = BaDbTableGetRow(table, 0);

    // Each 32-bit element is XORed with the whole key: 5 becomes 0x0F0F00FA and the bits of 1.0f,
    // 0x3F800000, become 0x308F00FF. The real is read as an integer so that its bits are compared,
    // whatever number they would form.
    const uint32_t key = 0x0F0F00FFu;
    ASSERT_EQ(BaDatabaseScramble(db, key), 1);
    EXPECT_EQ(uint32_t(getInt(row, i, 0)), 5u ^ key);
    EXPECT_EQ(uint32_t(getInt(row, i, 1)), 0xFFFFFFFFu ^ key);
    EXPECT_EQ(uint32_t(getInt(row, r)), 0x3F800000u ^ key);
    EXPECT_EQ(getInt(row, p), 1234);
    // A missing value must stay missing: scrambling may not set its presence bit.
    EXPECT_FALSE(BaDbRowHasValue(row, absent));

    // Twice the scramble: the names are not back, the numbers are.
    ASSERT_EQ(BaDatabaseScramble(db, key), 1);
    EXPECT_EQ(getInt(row, i, 0), 5);
    EXPECT_EQ(getInt(row, i, 1), -1);
    EXPECT_EQ(*static_cast<const float*>(BaDbRowGetValue(row, r)), 1.0f);
    EXPECT_STRNE(i->name, "i");
    ASSERT_EQ(BaDatabaseUnscramble(db, key), 1);
    ASSERT_EQ(BaDatabaseUnscramble(db, key), 1);
    EXPECT_STREQ(i->name, "i");
    EXPECT_STREQ(table->name, "n");
    EXPECT_EQ(BaDatabaseScramble(nullptr, key), 0);

    // A database without tables still has its own name to scramble, and the name keeps its length
    // of 4.
    BaDatabase* bare = BaDatabaseCreate("bare");
    ASSERT_EQ(BaDatabaseScramble(bare, key), 1);
    EXPECT_EQ(std::strlen(bare->name), 4u);
    EXPECT_STRNE(bare->name, "bare");
    BaDatabaseDestroy(bare);
}

// ---------------------------------------------------------------- corrupt files

// One table "t": k int (bit 1), c char x 5 (bit 2), s string x 2 (bit 4);
// one row k = 7, c = "abcd", s = {"ab", "xyz"}.
//   0 header: name, texts 16, tables 20
//  24 table: name, columns 44, row size 48, rows 52
//  56 columns at 56, 92, 128: name +0, type +20, count +24, flags +28, bit +32
// 164 row: presence 164, k 168, c 172-179, s slots 180 184
// 188 texts: length 188, "ab" 192-194, length 195, "xyz" 199-202; 203 bytes
struct Sample {
    // The first two lie in the 24-byte header. The other three are 20, 24 and 28 bytes into the
    // table record, which starts at 24.
    static constexpr size_t kTexts = 16, kTables = 20, kColumns = 44, kRowSize = 48, kRows = 52;
    // Column records are 36 bytes long: 56, 92, 128. The cases below add 20, 24 or 32 to reach the
    // type, count and bit.
    static constexpr size_t kColumn[3] = {56, 92, 128};
    // The row follows the last column: 128 + 36 = 164. The 5 characters of c at 172 are padded to
    // 8, so the string slots start at 180 and the first text length at 188.
    static constexpr size_t kPresence = 164, kChars = 172, kText0Length = 188, kText0 = 192, kText1Length = 195;
    // The row ends at 188, and the texts add 4 + 3 and 4 + 4 bytes: 203.
    static constexpr size_t kSize = 203;
};

TEST_F(DbFileCorruptTest, CorruptFilesAreRefusedAndLeaveNothing) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* k = addColumn(table, "k", BA_DB_INTEGER);
    BaDbColumn* c = addColumn(table, "c", BA_DB_CHARARRAY, 5);
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 2);
    BaDbRow* row = BaDbRowCreate(table);
    setInt(row, k, 7);
    setText(row, c, "abcd");
    setString(row, s, "ab", 0);
    setString(row, s, "xyz", 1);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    std::optional<std::string> good = body(db);
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), Sample::kSize);
    ASSERT_EQ(wordAt(*good, Sample::kText0Length), 3u);
    ASSERT_EQ(wordAt(*good, Sample::kText1Length), 4u);
    // Loads the untouched sample first, so each refusal below is due to the one word changed.
    BaDatabase* control = load(*good);
    ASSERT_NE(control, nullptr) << "the sample itself reads";
    BaDatabaseDestroy(control);

    // Each case overwrites one word of a fresh copy. The true row size is 12 + 4 + 8 + 8 = 32, so
    // 28 and 36 miss it by one word either way. The texts take 3 + 4 = 7 bytes, so a total of 6 is
    // one too few. A first text length of 7 still fits that total but swallows the second length
    // word, after which "xyz" would be read as a length. The last case replaces the terminator at
    // 194 and writes the 4 at 195 back unchanged.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"row size too small", Sample::kRowSize, 28},
        {"row size too large", Sample::kRowSize, 36},
        {"type 5", Sample::kColumn[0] + 20, 5},
        {"type -1", Sample::kColumn[0] + 20, 0xFFFFFFFF},
        {"count 0", Sample::kColumn[1] + 24, 0},
        {"huge count", Sample::kColumn[1] + 24, 0x7FFFFFFF},
        {"duplicate bit", Sample::kColumn[1] + 32, 1},
        {"no bit", Sample::kColumn[0] + 32, 0},
        {"two bits", Sample::kColumn[2] + 32, 6},
        {"duplicate column name", Sample::kColumn[1], 'k'},
        {"33 columns", Sample::kColumns, 33},
        {"more columns than the body holds", Sample::kColumns, 4},
        {"a second table that is not there", Sample::kTables, 2},
        {"table count beyond the body", Sample::kTables, 0xFFFFFFFF},
        {"row count beyond the body", Sample::kRows, 0x10000000},
        {"text length 0", Sample::kText0Length, 0},
        {"text length beyond the body", Sample::kText0Length, 1000},
        {"text length that eats the next", Sample::kText0Length, 7},
        {"texts beyond the header's total", Sample::kTexts, 6},
        {"unterminated text", Sample::kText0, 'a' | 'b' << 8 | 'c' << 16 | 4u << 24},  // the next length kept
    };
    for (const Case& bad : cases) {
        std::string bytes = *good;
        setWord(bytes, bad.offset, bad.value);
        EXPECT_EQ(load(bytes), nullptr) << bad.what;
    }

    // Tries every shorter length in two ways: a stream that really ends there, and a whole stream
    // with a length that stops there. The line after the loop covers the third, a stream that ends
    // before the length says.
    for (size_t length = 0; length < good->size(); ++length) {
        EXPECT_EQ(load(good->substr(0, length)), nullptr) << "cut to " << length;
        EXPECT_EQ(load(*good, long(length)), nullptr) << "a length of " << length;
    }
    EXPECT_EQ(load(good->substr(0, 100), long(good->size())), nullptr) << "a stream shorter than the length";
    // The fixture's teardown finds every block given back.
}

// A body whose length word and text lengths claim far more than the stream
// holds, as a datb chunk read from a file may (nothing can check its length
// word there): refused, without a block the size of the claim. Texts are
// taken in growing pieces as their bytes arrive, so a long one still reads
// whole.
TEST_F(DbFileCorruptTest, LengthsBeyondTheStreamCostNoMemoryAndLongTextsStillRead) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 2);
    const std::string longText(200000, 'w');
    BaDbRow* row = BaDbRowCreate(table);
    setString(row, s, "ab", 0);
    setString(row, s, longText.c_str(), 1);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    std::optional<std::string> good = body(db);
    ASSERT_TRUE(good);
    // The unspoilt body must load first: a reader that refused long texts outright would also pass
    // the memory checks below.
    BaDatabase* back = load(*good);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(getString(BaDbTableGetRow(BaDatabaseGetFirstTable(back), 0), BaDatabaseGetFirstTable(back)->firstColumn, 1),
              longText);
    BaDatabaseDestroy(back);

    // 0 header, 24 table, 56 column, 92 row (presence, two slots),
    // 104 first text length, 108 "ab", 111 second text length.
    ASSERT_EQ(wordAt(*good, 104), 3u);
    // The second text starts at 115, so the whole body is 115 + 200001 bytes.
    ASSERT_EQ(wordAt(*good, 111), longText.size() + 1);
    struct Case {
        const char* what;
        size_t offset;  // the text length set to 2 GiB
        size_t cut;     // the bytes the stream holds
    } cases[] = {
        {"a first text of 2 GiB", 104, 108},
        {"a second text of 2 GiB", 111, 200},
        {"a second text of 2 GiB, its bytes cut short", 111, good->size() - 1},
    };
    for (const Case& bad : cases) {
        std::string bytes = *good;
        // The header's total and the body length are both raised to their maximum, so neither can
        // be what refuses the text. Only the end of the stream is left to do it.
        setWord(bytes, Sample::kTexts, 0xFFFFFFFF);
        setWord(bytes, bad.offset, 0x80000000u);
        CountingMemory::largest = 0;
        EXPECT_EQ(load(bytes.substr(0, bad.cut), long(UINT32_MAX)), nullptr) << bad.what;
        // 1 MiB leaves room for growing pieces of the 200001-byte text but is far below the 2 GiB
        // claimed.
        EXPECT_LE(CountingMemory::largest, uint64_t(1) << 20) << bad.what << ": no block near the claim";
    }
}

TEST_F(DbFileCorruptTest, LengthsBeyondTheStreamAreRefusedThroughEveryKindOfStream) {
    ASSERT_EQ(_baChunkOpen(), 1);
    fill(db);
    std::optional<std::string> file = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKDATABASE, db, 0); });
    ASSERT_TRUE(file);
    const std::string whole = *file;
    struct Case {
        const char* what;
        void (*spoil)(std::string& b);
    } cases[] = {
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"cut before its last byte", [](std::string& b) { b.pop_back(); }},
        {"a length one past the end", [](std::string& b) { setWord(b, 4, uint32_t(b.size() - 8 + 1)); }},
        {"a length of 64 MiB", [](std::string& b) { setWord(b, 4, 64u << 20); }},
        {"a length of 2 GiB", [](std::string& b) { setWord(b, 4, 0x80000000u); }},
    };
    for (kvtest::StreamKind kind : kvtest::kStreamKinds) {
        SCOPED_TRACE(kvtest::StreamKindName(kind));
        // The whole file has to load through each kind of stream, or the refusals that follow
        // would prove nothing about it.
        kvtest::WithReadStream(kind, whole, [&](BaStream* s) {
            BaDatabase* back = nullptr;
            EXPECT_EQ(BaChunkFind(s, baCHUNKDATABASE) && BaChunkRead(s, baCHUNKDATABASE, &back, 0), 1);
            BaDatabaseDestroy(back);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string bytes = whole;
            c.spoil(bytes);
            // Taken before the stream is opened and compared after it is closed, so a block lost
            // by either the reader or the stream shows up in the case that lost it.
            const long live = CountingMemory::live;
            kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
                // Reset inside the callback, when the stream is already open, so that only blocks
                // allocated by the read itself count.
                CountingMemory::largest = 0;
                BaDatabase* back = nullptr;
                EXPECT_EQ(BaChunkFind(s, baCHUNKDATABASE) && BaChunkRead(s, baCHUNKDATABASE, &back, 0), 0);
                EXPECT_EQ(back, nullptr);
                // The limit grows with the bytes really there, not with the claimed length, which
                // in these cases may be 64 MiB or 2 GiB.
                EXPECT_LE(CountingMemory::largest, 4 * bytes.size() + 4096) << "a block near the claim";
            });
            EXPECT_EQ(CountingMemory::live, live) << "blocks left behind";
        }
    }
    _baChunkClose();
}

TEST_F(DbFileCorruptTest, UnterminatedNamesAndTextsAreCutAndStrayBitsDropped) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* k = addColumn(table, "k", BA_DB_INTEGER);
    BaDbColumn* c = addColumn(table, "c", BA_DB_CHARARRAY, 5);
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 2);
    BaDbRow* row = BaDbRowCreate(table);
    setInt(row, k, 7);
    setText(row, c, "abcd");
    setString(row, s, "ab", 0);
    setString(row, s, "xyz", 1);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    std::optional<std::string> good = body(db);
    ASSERT_TRUE(good);

    std::string bytes = *good;
    // Fills the whole name fields, leaving no terminator. Names are cut to their size less one, 15
    // for the database and 19 for tables and columns, whereas a string value without its
    // terminator makes the load fail.
    std::memset(&bytes[0], 'D', BA_DB_DATABASE_NAME_SIZE);
    std::memset(&bytes[24], 'T', BA_DB_TABLE_NAME_SIZE);
    std::memset(&bytes[Sample::kColumn[0]], 'K', BA_DB_COLUMN_NAME_SIZE);
    // Covers the 5 characters of c and the 3 bytes of padding behind them. The last of the 5
    // becomes the terminator, which leaves "CCCC".
    std::memset(&bytes[Sample::kChars], 'C', 8);
    // The columns own bits 1, 2 and 4. Of 0xFFFFFFFE only 2 and 4 belong to them, so 6 remains,
    // and k counts as missing although its 7 still stands in the row.
    setWord(bytes, Sample::kPresence, 0xFFFFFFFEu);  // every bit but k's, stray ones too
    BaDatabase* back = load(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->name), std::string(15, 'D'));
    BaDbTable* read = BaDatabaseGetFirstTable(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->name), std::string(19, 'T'));
    EXPECT_EQ(std::string(read->firstColumn->name), std::string(19, 'K'));
    const BaDbRow* r = BaDbTableGetRow(read, 0);
    EXPECT_EQ(r->present, 0x6u) << "only the columns' bits; k's bit was off";
    EXPECT_EQ(getText(r, BaDbTableFindColumn(read, "c")), "CCCC");
    EXPECT_STREQ(getString(r, BaDbTableFindColumn(read, "s"), 1), "xyz");
    BaDatabaseDestroy(back);
}

}  // namespace
