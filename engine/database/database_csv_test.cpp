/*
 * Checks the CSV reader, the CSV writer and the property copy against exact texts, against each
 * other and against Python's csv module. The fixture turns both directions into plain string calls
 * and builds a table with a column of each type, which the writing, round-trip, out-of-memory and
 * Python tests fill with rows. Reading tests feed literal text and then look at the return value,
 * the stored rows and, for refused rows, the debug messages gathered in a global vector. Header
 * and merge tests pin down what a read may add to a database and what it must take back. The
 * Python tests work through files in a temporary folder and are skipped when the interpreter is
 * absent.
 */
#include "engine/database/database_csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/database/testing/db_testing.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using namespace dbtest;
using namespace std::string_literals;

// The suite names further down are aliases of this one type, so the tests are grouped by topic in
// the output while they share the same helpers.
struct CsvTest : DbStreamFixture {
    // Returns the written text, or nullopt when the writer gives 0. The filter pointer is null
    // unless useFilter is set, because null means all columns while a filter that matches nothing
    // is refused; names passed without the flag have no effect.
    std::optional<std::string> writeCsv(const BaDatabase* database, const char* table = nullptr,
                                        std::vector<const char*> filter = {}, bool useFilter = false) {
        return written([&](BaStream* s) {
            return BaDatabaseWriteCsv(s, database, useFilter ? filter.data() : nullptr, int32_t(filter.size()),
                                      table);
        });
    }
    // The mirror of writeCsv: the text becomes a stream and the reader's own 0 or 1 comes back, so
    // a test can tell a refused file from one that was accepted but gave no rows. Rows land in the
    // database passed as into, which stays the caller's to destroy.
    int readCsv(const std::string& text, BaDatabase* into, uint32_t flags = 0, std::vector<const char*> filter = {},
                bool useFilter = false) {
        return readFrom(text, [&](BaStream* s) {
            return BaDatabaseReadCsv(s, into, useFilter ? filter.data() : nullptr, int32_t(filter.size()), flags);
        });
    }

    // A table of every type: id (int x 2, key), speed (real), label (char x 12), note (string), raw (pointer).
    BaDbTable* makeMixed() {
        BaDbTable* table = makeTable("mixed");
        // Two elements make id take two fields in a line, so the five columns give six fields. The
        // key flag exists only in the database; the text form has no place for it.
        addColumn(table, "id", BA_DB_INTEGER, 2, BA_DB_KEY);
        addColumn(table, "speed", BA_DB_REAL);
        addColumn(table, "label", BA_DB_CHARARRAY, 12);
        addColumn(table, "note", BA_DB_STRING);
        addColumn(table, "raw", BA_DB_POINTER);
        return table;
    }
    // Commits one row whose second id element is the negated id, which gives each field of a line
    // a value that can be told apart. Ids must differ between rows since id is the key. A null
    // label is left unset and so absent, while a null note is still set, which makes the column
    // present with no text behind it.
    void addMixedRow(BaDbTable* table, int32_t id, float speed, const char* label, const char* note, int32_t raw) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, BaDbTableFindColumn(table, "id"), id);
        setInt(row, BaDbTableFindColumn(table, "id"), -id, 1);
        setReal(row, BaDbTableFindColumn(table, "speed"), speed);
        if (label) setText(row, BaDbTableFindColumn(table, "label"), label);
        setString(row, BaDbTableFindColumn(table, "note"), note);
        setInt(row, BaDbTableFindColumn(table, "raw"), raw);
        // A fatal assertion returns from this helper only, so the calling test goes on after a
        // refused commit and fails again on its row count or text.
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
};

using CsvWriteTest = CsvTest;
using CsvReadTest = CsvTest;
using CsvHeaderTest = CsvTest;
using CsvMergeTest = CsvTest;
using CsvOutsideTest = CsvTest;
using CsvStructTest = CsvTest;

// ---------------------------------------------------------------- writing

TEST_F(CsvWriteTest, WritesTheHeaderAndRowsWithQuotesCommasAndCarriageReturns) {
    BaDbTable* table = makeMixed();
    addMixedRow(table, 7, 1.5f, "a \"b\", c", "x\ny", -3);
    addMixedRow(table, 8, -0.25f, nullptr, nullptr, 0);  // no label, a null text

    // The id column shows the multi-element layout: name, type and count stand in the first field
    // and an empty field follows, as in "id",, and int,, and 2,,. The line feed inside "x\ny" is
    // kept as it is within quotes, since only the carriage return ends a line here. In the last
    // line both the absent label and the null note come out as empty unquoted fields.
    const std::string expected =
        "\"mixed\",\r"
        "5,\r"
        "\"id\",,\"speed\",\"label\",\"note\",\"raw\",\r"
        "int,,real,char,string,pointer,\r"
        "2,,1,12,1,1,\r"
        "7,-7,1.5,\"a \"\"b\"\", c\",\"x\ny\",-3,\r"
        "8,-8,-0.25,,,0,\r";
    EXPECT_EQ(writeCsv(db), expected);

    // The writer reads the table and leaves it as it was.
    BaDbRow* second = BaDbTableGetRow(table, 1);
    EXPECT_FALSE(BaDbRowHasValue(second, BaDbTableFindColumn(table, "label")));
    // One bit per column in table order: 0x1B is binary 11011, so id, speed, note and raw are
    // present and only bit 2, label, is clear. The note counts as present although its text is
    // null.
    EXPECT_EQ(second->present, 0x1Bu);
}

// Covers absence in both positions: a missing three-element column must still fill three fields,
// otherwise the value of w would slide into a field of v.
TEST_F(CsvWriteTest, AnAbsentValueIsAnEmptyFieldAndAMultiElementNameTakesItsFields) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* v = addColumn(table, "v", BA_DB_INTEGER, 3);
    BaDbColumn* w = addColumn(table, "w", BA_DB_REAL, 1);
    BaDbRow* row = BaDbRowCreate(table);
    setReal(row, w, 2.0f);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    row = BaDbRowCreate(table);
    // Setting only element 2 makes the whole column present, and the elements not set are written
    // as 0, which gives 0,0,5 in the second row.
    setInt(row, v, 5, 2);
    ASSERT_EQ(BaDbRowCommit(row), 1);

    // The first row is ,,,2, with three empty fields for the absent v and then w. The second is
    // 0,0,5,, where the last empty field is the absent w. The column count in the second line is
    // 2, counting columns and not the four fields they take.
    EXPECT_EQ(writeCsv(db, "t"),
              "\"t\",\r2,\r\"v\",,,\"w\",\rint,,,real,\r3,,,1,\r,,,2,\r0,0,5,,\r");
}

TEST_F(CsvWriteTest, FilterChoosesColumnsInTableOrder) {
    BaDbTable* table = makeMixed();
    addMixedRow(table, 1, 0.5f, "one", "n", 9);
    // The filter lists raw before label, yet label is written first, because the table's order
    // decides. A filter name that matches no column is passed over as long as another one matches,
    // and the column count shrinks to 2.
    EXPECT_EQ(writeCsv(db, "mixed", {"raw", "label", "nothing"}, true),
              "\"mixed\",\r2,\r\"label\",\"raw\",\rchar,pointer,\r12,1,\r\"one\",9,\r");
}

TEST_F(CsvWriteTest, RefusesAMissingTableAnEmptyChoiceAndAFailedWrite) {
    BaDbTable* table = makeMixed();
    addMixedRow(table, 1, 0.5f, "one", "n", 9);
    EXPECT_EQ(writeCsv(db, "absent"), std::nullopt);
    // Here no filter name matches, so there is no column to write and the call fails instead of
    // producing a header without columns.
    EXPECT_EQ(writeCsv(db, "mixed", {"absent"}, true), std::nullopt);

    BaDatabase* empty = BaDatabaseCreate("empty");
    // No table name is given, so the writer looks for the first table, and this database has none
    // yet.
    EXPECT_EQ(writeCsv(empty), std::nullopt);
    // Empty names would read back as placeholders.
    BaDbTable* unnamed = BaDbTableCreate(empty, "");
    ASSERT_NE(unnamed, nullptr);
    ASSERT_EQ(BaDbTableAddColumn(unnamed, 0, "a", BA_DB_INTEGER, 1, 0), 1);
    // The unnamed table is the first in this database, so the call without a name reaches it. It
    // has a proper column, which leaves the empty table name as the reason for the refusal.
    EXPECT_EQ(writeCsv(empty), std::nullopt) << "an unnamed table";
    BaDbTable* named = BaDbTableCreate(empty, "named");
    ASSERT_EQ(BaDbTableAddColumn(named, 0, "", BA_DB_INTEGER, 1, 0), 1);
    // Asked for by name, because the unnamed table created earlier is still the first one and
    // would be refused for a different reason.
    EXPECT_EQ(writeCsv(empty, "named"), std::nullopt) << "an unnamed column";
    BaDatabaseDestroy(empty);

    BaMemoryDescriptor bytes{const_cast<char*>("x"), 1};
    BaStream* readOnly = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &bytes);
    // The database holds a valid table with a row, so nothing but the stream can make this call
    // fail: it was opened for reading only.
    EXPECT_EQ(BaDatabaseWriteCsv(readOnly, db, nullptr, 0, nullptr), 0) << "a stream that cannot be written";
    BaStreamClose(readOnly, nullptr);
}

// ---------------------------------------------------------------- reading

TEST_F(CsvReadTest, RoundTripKeepsEveryValue) {
    // The rows hold what a text form loses most easily: commas, doubled quotes, a line end inside
    // a field, a lone quote, an empty text next to a null one, and both ends of the int32 range.
    // The smallest integer is spelled as a subtraction because 2147483648 does not fit an int.
    BaDbTable* table = makeMixed();
    addMixedRow(table, 1, 1.5f, "plain", "a,b", 100);
    addMixedRow(table, 2, -1000.125f, "q\"uote\"", "", -2147483647 - 1);
    addMixedRow(table, 3, 0.0f, "line\r\nend", "\"", 2147483647);
    addMixedRow(table, 4, 3.0f, ",", nullptr, 0);
    std::optional<std::string> text = writeCsv(db);
    ASSERT_TRUE(text);

    BaDatabase* copy = BaDatabaseCreate("copy");
    EXPECT_EQ(readCsv(*text, copy), 1);
    BaDbTable* read = BaDatabaseFindTable(copy, "mixed");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(read), 4);
    ASSERT_EQ(BaDbTableGetColumnCount(read), 5);
    // The two column lists are walked in step, so this also checks the order. The loop would end
    // quietly at the shorter list, which is why the column count is asserted first.
    for (BaDbColumn *a = table->firstColumn, *b = read->firstColumn; a && b; a = a->next, b = b->next) {
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->type, b->type) << a->name;
        EXPECT_EQ(a->count, b->count) << a->name;
        // The source id column carries the key flag, so a zero here shows that the reader makes
        // plain columns. A caller who needs a key must create the column before reading.
        EXPECT_EQ(b->flags, 0u) << "flags are not part of the text form";
    }
    BaDbColumn* id = BaDbTableFindColumn(read, "id");
    BaDbColumn* speed = BaDbTableFindColumn(read, "speed");
    BaDbColumn* label = BaDbTableFindColumn(read, "label");
    BaDbColumn* note = BaDbTableFindColumn(read, "note");
    BaDbColumn* raw = BaDbTableFindColumn(read, "raw");
    for (int32_t r = 0; r < 4; ++r) {
        const BaDbRow* a = BaDbTableGetRow(table, r);
        const BaDbRow* b = BaDbTableGetRow(read, r);
        EXPECT_EQ(getInt(b, id, 0), r + 1);
        EXPECT_EQ(getInt(b, id, 1), -(r + 1));
        // Compares across two tables, so each row is paired with the column of its own table. The
        // source column is the one after id, which is speed.
        EXPECT_EQ(BaDbRowCompare(table->firstColumn->next, a, speed, b), 0) << "row " << r;
        EXPECT_EQ(getText(b, label), getText(a, BaDbTableFindColumn(table, "label"))) << "row " << r;
        EXPECT_EQ(getInt(b, raw), getInt(a, BaDbTableFindColumn(table, "raw"))) << "row " << r;
        const char* original = getString(a, BaDbTableFindColumn(table, "note"));
        const char* back = getString(b, note);
        // Null and empty must stay apart: row 2 has an empty text, written as "", and row 4 has
        // none, written as an empty unquoted field.
        if (original) {
            ASSERT_NE(back, nullptr) << "row " << r;
            EXPECT_STREQ(back, original);
            EXPECT_NE(back, original) << "the read table owns its texts";
        } else {
            EXPECT_EQ(back, nullptr) << "row " << r;
        }
    }
    BaDatabaseDestroy(copy);
}

// The same eight lines are read with each of the four line ends and must give the same three rows.
// A reader that took CR LF as two line ends would still have to pass over the blank line between
// them, also within the header.
TEST_F(CsvReadTest, EveryLineEndStyleReadsAlike) {
    // The line feed inside "two\nlines" is part of the field and must survive in each style,
    // including the one where a line feed ends the lines.
    const std::string lines[] = {
        "\"t\",", "2,", "\"n\",\"s\",", "int,char,", "1,8,", "1,\"a,b\",", "2,\"two\nlines\",", "-3,plain,",
    };
    struct Style {
        const char* name;
        const char* end;
    } styles[] = {{"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}, {"LF CR", "\n\r"}};
    for (const Style& style : styles) {
        std::string text;
        for (const std::string& line : lines) text += line + style.end;
        BaDatabase* into = BaDatabaseCreate("into");
        EXPECT_EQ(readCsv(text, into), 1) << style.name;
        BaDbTable* table = BaDatabaseFindTable(into, "t");
        ASSERT_NE(table, nullptr) << style.name;
        ASSERT_EQ(BaDbTableGetRowCount(table), 3) << style.name;
        BaDbColumn* n = BaDbTableFindColumn(table, "n");
        BaDbColumn* s = BaDbTableFindColumn(table, "s");
        EXPECT_EQ(getInt(BaDbTableGetRow(table, 0), n), 1) << style.name;
        EXPECT_EQ(getText(BaDbTableGetRow(table, 0), s), "a,b") << style.name;
        // The column holds 8 characters including the closing zero, so 7 remain of the 9 in
        // "two\nlines": three letters, the line feed and "lin".
        EXPECT_EQ(getText(BaDbTableGetRow(table, 1), s), "two\nlin") << style.name << ": cut to 7 characters";
        EXPECT_EQ(getInt(BaDbTableGetRow(table, 2), n), -3) << style.name;
        EXPECT_EQ(getText(BaDbTableGetRow(table, 2), s), "plain") << style.name;
        BaDatabaseDestroy(into);
    }
}

TEST_F(CsvReadTest, EmptyShortAndUnfinishedLines) {
    // Each row line probes one irregular shape, and four rows result because the blank lines add
    // none. A line of commas is not blank: its fields exist and are empty, so it makes a row of
    // zeros. The line with five fields for three columns keeps the first three and drops the rest.
    const std::string text =
        "\"t\"\r3\r"  // fields without trailing commas read as well
        "\"a\",\"b\",\"c\",\r"
        "int,real,char,\r"
        "1,1,4,\r"
        ",,,\r"           // empty fields: present, zero
        "5\r"             // a short line: the others absent
        " 6 ,2.5e1,xyz,extra,fields,\r"
        "\r\n\n"           // blank lines: passed over
        "7,8,\"ok\"";     // no line end at the end of the file: read all the same
    BaDatabase* into = BaDatabaseCreate("into");
    EXPECT_EQ(readCsv(text, into), 1);
    BaDbTable* table = BaDatabaseFindTable(into, "t");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(table), 4);
    BaDbColumn* a = BaDbTableFindColumn(table, "a");
    BaDbColumn* b = BaDbTableFindColumn(table, "b");
    BaDbColumn* c = BaDbTableFindColumn(table, "c");

    const BaDbRow* empty = BaDbTableGetRow(table, 0);
    EXPECT_EQ(getInt(empty, a), 0);
    // Presence is asserted before the value pointer is followed. An empty field gives a present
    // zero, unlike the missing fields of the short line, which leave their columns absent.
    ASSERT_TRUE(BaDbRowHasValue(empty, b));
    EXPECT_EQ(*static_cast<const float*>(BaDbRowGetValue(empty, b)), 0.0f);
    EXPECT_EQ(getText(empty, c), "");

    const BaDbRow* shortRow = BaDbTableGetRow(table, 1);
    EXPECT_EQ(getInt(shortRow, a), 5);
    EXPECT_FALSE(BaDbRowHasValue(shortRow, b));
    EXPECT_FALSE(BaDbRowHasValue(shortRow, c));

    const BaDbRow* full = BaDbTableGetRow(table, 2);
    // Spaces around the digits in " 6 " do no harm, and 2.5e1 in the next field reads as 25.
    EXPECT_EQ(getInt(full, a), 6) << "numbers read as atoi and atof do";
    EXPECT_EQ(*static_cast<const float*>(BaDbRowGetValue(full, b)), 25.0f);
    EXPECT_EQ(getText(full, c), "xyz");

    const BaDbRow* last = BaDbTableGetRow(table, 3);
    EXPECT_EQ(getInt(last, a), 7);
    EXPECT_EQ(getText(last, c), "ok");
    BaDatabaseDestroy(into);
}

TEST_F(CsvReadTest, NumbersReadTheSameWhateverTheirForm) {
    // Pairs an integer form with a real form in each row. Reading takes the longest leading number
    // and ignores the rest, so -0012abc gives -12 and junk gives 0. Out-of-range input is clamped
    // or rounded and does not end the import: all five rows are stored.
    const std::string text =
        "\"n\",\r2,\r\"i\",\"r\",\rint,real,\r1,1,\r"
        "+12,+1.25,\r"
        "-0012abc,-.5,\r"
        "99999999999,1e40,\r"
        "-99999999999,1e-50,\r"
        "junk,inf,\r";
    BaDatabase* into = BaDatabaseCreate("into");
    EXPECT_EQ(readCsv(text, into), 1);
    BaDbTable* table = BaDatabaseFindTable(into, "n");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(table), 5);
    BaDbColumn* i = BaDbTableFindColumn(table, "i");
    BaDbColumn* r = BaDbTableFindColumn(table, "r");
    // Follows the value pointer without a check, which holds here because each line has both
    // fields and so r is present in every row.
    auto real = [&](int32_t row) { return *static_cast<const float*>(BaDbRowGetValue(BaDbTableGetRow(table, row), r)); };
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 0), i), 12);
    EXPECT_EQ(real(0), 1.25f);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), i), -12);
    EXPECT_EQ(real(1), -0.5f);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 2), i), 2147483647) << "saturates";
    // 1e40 lies above the largest float, about 3.4e38, and becomes infinity. In the next row 1e-50
    // lies below the smallest denormal, about 1.4e-45, and becomes zero.
    EXPECT_TRUE(std::isinf(real(2)));
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 3), i), -2147483647 - 1);
    EXPECT_EQ(real(3), 0.0f);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 4), i), 0);
    EXPECT_TRUE(std::isinf(real(4)));
    BaDatabaseDestroy(into);
}

// Global because the handlers are lambdas without captures, passed as plain functions, and so have
// nowhere else to put the text. It outlives each test, so users clear it before the read they want
// to observe.
std::vector<std::string> gCsvMessages;

// Separates two ways an import can stop: a refused commit returns 1 without a message, a malformed
// field returns 0 with exactly one message. In both, the rows committed before stay.
TEST_F(CsvReadTest, ABadFieldFailsNamingItsLineAKeyClashEndsTheImportAndTheRowsBeforeStay) {
    const BaDebugHandler handler{[](const char* text, void*) { gCsvMessages.emplace_back(text); }, nullptr};
    BaDebugHandlerSet(0, &handler);
    const std::string head = "\"k\",\r2,\r\"key\",\"s\",\rint,string,\r1,1,\r";
    struct Case {
        const char* what;
        std::string rows;
        int result;
        int32_t kept;
        const char* message;  // a part of it; null: no message
    } cases[] = {
        {"key clash", "1,\"a\",\r2,\"b\",\r1,\"clash\",\r3,\"after\",\r", 1, 2, nullptr},
        {"text after a closing quote", "1,\"a\",\r2,\"b\"x,\r3,\"c\",\r", 0, 1,
         "a character after a closing quote on line 7"},
        {"a space after a closing quote", "1,\"a\"\r\n\r\n2,\"b\" ,\r", 0, 1,
         "a character after a closing quote on line 8"},
        {"end of file inside quotes", "1,\"a\",\r2,\"open\nmore", 0, 1, "the file ends inside quotes on line 7"},
    };
    for (const Case& c : cases) {
        gCsvMessages.clear();
        BaDatabase* into = BaDatabaseCreate("into");
        // The table is made beforehand because a key cannot be stated in the file; a column made
        // by the reader would accept the repeated 1. The s column is left out so that the reader
        // appends it to the existing table.
        BaDbTable* table = BaDbTableCreate(into, "k");
        ASSERT_EQ(BaDbTableAddColumn(table, 0, "key", BA_DB_INTEGER, 1, BA_DB_KEY), 1);
        EXPECT_EQ(readCsv(head + c.rows, into), c.result) << c.what;
        // For the key clash the third line repeats key 1, so two rows are kept and the fourth line
        // is never stored, although its key 3 is free.
        EXPECT_EQ(BaDbTableGetRowCount(table), c.kept) << c.what;
        expectNumbered(table);
        BaDbColumn* s = BaDbTableFindColumn(table, "s");
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(getString(BaDbTableGetRow(table, 0), s), "a") << c.what;
        if (c.message) {
            ASSERT_EQ(gCsvMessages.size(), 1u) << c.what;
            EXPECT_NE(gCsvMessages[0].find(c.message), std::string::npos) << gCsvMessages[0];
        } else {
            EXPECT_TRUE(gCsvMessages.empty()) << c.what;
        }
        BaDatabaseDestroy(into);
    }
    // The handler appends to a vector that belongs to this test's checks, so an empty handler
    // takes its place before later tests run.
    const BaDebugHandler none{};
    BaDebugHandlerSet(0, &none);
    // The fixture's teardown finds no block left: the refused rows and their texts were freed.
}

// Here quoted empty fields stand where the writer leaves bare ones. They must count as the second
// element of v and as padding, not as names, or the column count of 2 would not match what
// follows.
TEST_F(CsvReadTest, AByteOrderMarkAndQuotedPlaceholdersAreNotNames) {
    // As a spreadsheet saving UTF-8 with every field quoted writes it.
    const std::string text =
        "\xEF\xBB\xBF\"t\",\"\"\r\n\"2\",\"\",\"\"\r\n\r\n\"v\",\"\",\"w\"\r\n"
        "\"int\",\"\",\"char\"\r\n\"2\",\"\",\"8\"\r\n\"1\",\"2\",\"x\"\r\n\"3\",\"\",\"\"\r\n";
    EXPECT_EQ(readCsv(text, db), 1);
    BaDbTable* table = BaDatabaseFindTable(db, "t");
    ASSERT_NE(table, nullptr) << "the mark is not part of the name";
    ASSERT_EQ(BaDbTableGetColumnCount(table), 2);
    BaDbColumn* v = BaDbTableFindColumn(table, "v");
    BaDbColumn* w = BaDbTableFindColumn(table, "w");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(v->count, 2);
    ASSERT_EQ(BaDbTableGetRowCount(table), 2);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 0), v, 1), 2);
    EXPECT_EQ(getText(BaDbTableGetRow(table, 0), w), "x");
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), v, 0), 3);
    // The field is quoted and empty. For a number that reads as 0, just as an unquoted empty field
    // does.
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), v, 1), 0);
    EXPECT_EQ(getText(BaDbTableGetRow(table, 1), w), "");

    // Bytes that only start like a mark stay.
    EXPECT_EQ(readCsv("\xEF\xBBu\r1\r\"a\"\rint\r1\r5\r", db), 1);
    // Only two of the mark's three bytes precede the u, so the reader has to give them back as the
    // start of the table name.
    EXPECT_NE(BaDatabaseFindTable(db, "\xEF\xBBu"), nullptr);
}

// Nine significant digits are enough to identify any 32-bit float, and the values are chosen where
// fewer digits or a careless parser would show: a third, the extremes, the smallest denormal,
// negative zero and the infinities. The literal 16777217 itself rounds to 16777216, since 2^24 + 1
// has no float form.
TEST_F(CsvReadTest, RealsReadBackExactly) {
    BaDbTable* table = makeTable("reals");
    BaDbColumn* r = addColumn(table, "r", BA_DB_REAL);
    const float values[] = {1e-7f,
                            1.0f / 3.0f,
                            -0.0f,
                            0.1f,
                            16777217.0f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float value : values) {
        BaDbRow* row = BaDbRowCreate(table);
        setReal(row, r, value);
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    std::optional<std::string> text = writeCsv(db, "reals");
    ASSERT_TRUE(text);
    // The float nearest to 1e-7 needs the ninth digit. With eight it would print as 1e-07, so this
    // pins the format and not just the round trip.
    EXPECT_NE(text->find("\r1.00000001e-07,\r"), std::string::npos) << *text;

    BaDatabase* copy = BaDatabaseCreate("copy");
    ASSERT_EQ(readCsv(*text, copy), 1);
    BaDbTable* read = BaDatabaseFindTable(copy, "reals");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(read), int32_t(std::size(values)));
    for (size_t i = 0; i < std::size(values); ++i) {
        float back = *static_cast<const float*>(BaDbRowGetValue(BaDbTableGetRow(read, int32_t(i)), read->firstColumn));
        uint32_t a, b;
        // Compared as bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        std::memcpy(&a, &values[i], 4);
        std::memcpy(&b, &back, 4);
        EXPECT_EQ(a, b) << "value " << i << ": " << values[i] << " came back as " << back;
    }
    BaDatabaseDestroy(copy);
}

// Guards against a small header that makes each short line cost a huge row. The file is about 24
// KB, so 32 times its size plus one MiB is about 1.8 MB, room for some 30 rows of 60000 bytes,
// while all 5000 rows would need about 300 MB.
TEST_F(CsvReadTest, RowsFarWiderThanTheFileAreRefused) {
    // A header asking for rows of 60000 bytes, then lines of two bytes: the
    // rows stored stay a small multiple of the file's size.
    std::string text = "\"wide\",\r2,\r\"k\",\"c\",\rint,char,\r1,60000,\r";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\r";
    const BaDebugHandler handler{[](const char* t, void*) { gCsvMessages.emplace_back(t); }, nullptr};
    BaDebugHandlerSet(0, &handler);
    gCsvMessages.clear();
    EXPECT_EQ(readCsv(text, db), 0);
    BaDbTable* table = BaDatabaseFindTable(db, "wide");
    ASSERT_NE(table, nullptr);
    const uint64_t stored = uint64_t(BaDbTableGetRowCount(table)) * table->rowSize;
    // Rows stored before the limit is reached stay, as with other row errors, so the table exists
    // and is not empty although the call returned 0.
    EXPECT_GT(BaDbTableGetRowCount(table), 0);
    EXPECT_LE(stored, 32 * text.size() + (1u << 20));
    ASSERT_EQ(gCsvMessages.size(), 1u);
    EXPECT_NE(gCsvMessages[0].find("too wide"), std::string::npos) << gCsvMessages[0];
    const BaDebugHandler none{};
    BaDebugHandlerSet(0, &none);

    // The same rows narrow: every one is read.
    std::string narrow = "\"narrow\",\r2,\r\"k\",\"c\",\rint,char,\r1,60,\r";
    for (int i = 0; i < 5000; ++i) narrow += std::to_string(i) + "\r";
    EXPECT_EQ(readCsv(narrow, db), 1);
    EXPECT_EQ(BaDbTableGetRowCount(BaDatabaseFindTable(db, "narrow")), 5000);
}

// For a string column the quotes carry meaning: an empty field without them is no text, and "" is
// an empty text. The first row line is a lone comma, which is a row with one empty field and not a
// blank line.
TEST_F(CsvReadTest, StringFieldsQuotedOrNot) {
    const std::string text = "\"s\",\r1,\r\"s\",\rstring,\r1,\r,\r\"\",\rbare,\r\"quoted\",\r";
    BaDatabase* into = BaDatabaseCreate("into");
    EXPECT_EQ(readCsv(text, into), 1);
    BaDbTable* table = BaDatabaseFindTable(into, "s");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(table), 4);
    BaDbColumn* s = table->firstColumn;
    EXPECT_EQ(getString(BaDbTableGetRow(table, 0), s), nullptr);
    EXPECT_STREQ(getString(BaDbTableGetRow(table, 1), s), "");
    EXPECT_STREQ(getString(BaDbTableGetRow(table, 2), s), "bare");
    EXPECT_STREQ(getString(BaDbTableGetRow(table, 3), s), "quoted");
    BaDatabaseDestroy(into);
}

// Reads the same file again and again, letting a later allocation fail each time, until a run gets
// through without reaching the failure. That visits each allocation of the import once without
// having to know how many there are. During failing runs only leaks are checked, since the return
// value and the row count depend on where the failure falls.
TEST_F(CsvReadTest, RunningOutOfMemoryAnywhereLeaksNothing) {
    BaDbTable* table = makeMixed();
    addMixedRow(table, 1, 1.5f, "one", "first text", 1);
    addMixedRow(table, 2, 2.5f, "two", "second text", 2);
    std::optional<std::string> text = writeCsv(db);
    ASSERT_TRUE(text);
    for (long n = 0;; ++n) {
        BaDatabase* into = BaDatabaseCreate("into");
        ASSERT_NE(into, nullptr);
        // Taken after the database was created but compared after it is destroyed, so a clean run
        // ends below this count. That is why the check is "at most" and not "equal".
        long before = CountingMemory::live;
        CountingMemory::failIn = n;
        int result = readCsv(*text, into);
        bool failed = CountingMemory::failIn < 0;  // the failing allocation was reached
        // Switched off before the lookups and the destruction, so that they run under normal
        // conditions and cannot use up the pending failure.
        CountingMemory::failIn = -1;
        BaDbTable* read = BaDatabaseFindTable(into, "mixed");
        int32_t rows = read ? BaDbTableGetRowCount(read) : -1;
        BaDatabaseDestroy(into);
        EXPECT_LE(CountingMemory::live, before) << "allocation " << n;
        if (!failed) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(rows, 2);
            break;
        }
        // A bound for the loop: if the read never completed, the test would fail after 200 rounds
        // instead of running on forever.
        ASSERT_LT(n, 200);
    }
}

// ---------------------------------------------------------------- headers

TEST_F(CsvHeaderTest, BadHeadersAreRefusedAndAddNothing) {
    struct Case {
        const char* what;
        // A std::string and not a C string, because two cases contain a zero byte and carry the s
        // suffix; a plain literal would be cut off at that byte.
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"no line end after the name", "\"t\","},
        {"empty name line", ",,\r1,\r\"a\",\rint,\r1,\r"},
        {"no column count", "\"t\",\r,\r\"a\",\rint,\r1,\r"},
        {"zero columns", "\"t\",\r0,\r\"a\",\rint,\r1,\r"},
        {"33 columns", "\"t\",\r33,\r\"a\",\rint,\r1,\r"},
        {"negative column count", "\"t\",\r-1,\r\"a\",\rint,\r1,\r"},
        {"too few names", "\"t\",\r2,\r\"a\",,\rint,int,\r1,1,\r\"b\",\r"},
        {"unknown type", "\"t\",\r1,\r\"a\",\rinteger,\r1,\r"},
        {"type in other case", "\"t\",\r1,\r\"a\",\rINT,\r1,\r"},
        {"count 0", "\"t\",\r1,\r\"a\",\rint,\r0,\r"},
        {"negative count", "\"t\",\r1,\r\"a\",\rint,\r-4,\r"},
        {"count not a number", "\"t\",\r1,\r\"a\",\rint,\rmany,\r"},
        {"row too large", "\"t\",\r1,\r\"a\",\rint,\r20000,\r"},
        {"rows too large together", "\"t\",\r2,\r\"a\",\"b\",\rchar,char,\r40000,40000,\r"},
        {"huge count", "\"t\",\r1,\r\"a\",\rint,\r99999999999,\r"},
        {"header cut short", "\"t\",\r1,\r\"a\",\rint,\r"},
        {"bad quote in a name", "\"t\",\r1,\r\"a\"b,\rint,\r1,\r"},
        {"a quoted empty table name", "\"\",\r1,\r\"a\",\rint,\r1,\r"},
        {"a table name starting with a zero byte", "\0t,\r1,\r\"a\",\rint,\r1,\r"s},
        {"a column name starting with a zero byte", "\"t\",\r1,\r\0a,\rint,\r1,\r"s},
    };
    // All cases share one database, so a table left behind by one of them would show up at once in
    // the check that follows it.
    for (const Case& c : cases) {
        EXPECT_EQ(readCsv(c.text, db), 0) << c.what;
        EXPECT_EQ(BaDatabaseGetFirstTable(db), nullptr) << c.what;
    }
    // The size limit is on bytes, not elements. 20000 integers are 80000 bytes and are refused
    // above, as are two columns of 40000 characters together, but 20000 characters are just 20000
    // bytes and pass.
    EXPECT_EQ(readCsv("\"t\",\r1,\r\"a\",\rchar,\r20000,\r", db), 1) << "a large row that fits";
}

// ---------------------------------------------------------------- merging and filters

TEST_F(CsvMergeTest, ReadIntoAnExistingTable) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* extra = addColumn(table, "extra", BA_DB_INTEGER);
    BaDbColumn* a = addColumn(table, "a", BA_DB_INTEGER);
    const std::string text = "\"t\",\r2,\r\"a\",\"b\",\rint,real,\r1,1,\r1,0.5,\r2,1.5,\r";
    EXPECT_EQ(readCsv(text, db), 1);
    ASSERT_EQ(BaDbTableGetRowCount(table), 2);
    ASSERT_EQ(BaDbTableGetColumnCount(table), 3) << "b is appended";
    EXPECT_STREQ(table->lastColumn->name, "b");
    for (int32_t r = 0; r < 2; ++r) {
        EXPECT_FALSE(BaDbRowHasValue(BaDbTableGetRow(table, r), extra));
        EXPECT_EQ(getInt(BaDbTableGetRow(table, r), a), r + 1);
    }
}

// A column that exists with another type stops the whole import, although the call still returns
// 1. The file lists a before the clashing b, so a is already appended when the clash is found and
// has to be removed again.
TEST_F(CsvMergeTest, ATypeClashReadsNothingAndTakesBackWhatItAdded) {
    BaDbTable* table = makeTable("t");
    addColumn(table, "b", BA_DB_CHARARRAY, 8);
    const std::string text = "\"t\",\r2,\r\"a\",\"b\",\rint,real,\r1,1,\r1,0.5,\r";
    EXPECT_EQ(readCsv(text, db), 1);
    EXPECT_EQ(BaDbTableGetRowCount(table), 0);
    EXPECT_EQ(BaDbTableGetColumnCount(table), 1) << "a was added, then taken back";

    BaDatabase* other = BaDatabaseCreate("other");
    // The clash lies within the file: the first a is made as int and the second asks for real
    // under the same name. Since the table was made for this read, it is removed along with its
    // column.
    EXPECT_EQ(readCsv("\"u\",\r2,\r\"a\",\"a\",\rint,real,\r1,1,\r1,2,\r", other), 1);
    EXPECT_EQ(BaDatabaseGetFirstTable(other), nullptr) << "a table made for the read goes again";
    BaDatabaseDestroy(other);
}

// The file's counts decide how many fields a column takes in a line, the table's counts decide how
// much is stored. Three fields are consumed for v and two are kept, so the text still lands in s.
TEST_F(CsvMergeTest, AnExistingColumnOfAnotherCountTakesWhatFits) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* v = addColumn(table, "v", BA_DB_INTEGER, 2);
    BaDbColumn* s = addColumn(table, "s", BA_DB_CHARARRAY, 4);
    const std::string text = "\"t\",\r2,\r\"v\",,,\"s\",\rint,,,char,\r3,,,16,\r1,2,3,\"longer text\",\r";
    EXPECT_EQ(readCsv(text, db), 1);
    ASSERT_EQ(BaDbTableGetRowCount(table), 1);
    const BaDbRow* row = BaDbTableGetRow(table, 0);
    EXPECT_EQ(getInt(row, v, 0), 1);
    EXPECT_EQ(getInt(row, v, 1), 2);
    // The column has room for 4 characters with the closing zero, so 3 of the text remain.
    EXPECT_EQ(getText(row, s), "lon");
}

// The first read finds no table and must not make one, and it still returns 1. The second finds t
// with only b and must skip the fields of a, which come first, without adding that column.
TEST_F(CsvMergeTest, ExistingOnlyReadsNoNewTableOrColumn) {
    const std::string text = "\"t\",\r2,\r\"a\",\"b\",\rint,int,\r1,1,\r1,2,\r3,4,\r";
    EXPECT_EQ(readCsv(text, db, BA_DB_CSV_EXISTING_ONLY), 1);
    EXPECT_EQ(BaDatabaseGetFirstTable(db), nullptr);

    BaDbTable* table = makeTable("t");
    BaDbColumn* b = addColumn(table, "b", BA_DB_INTEGER);
    EXPECT_EQ(readCsv(text, db, BA_DB_CSV_EXISTING_ONLY), 1);
    EXPECT_EQ(BaDbTableGetColumnCount(table), 1);
    ASSERT_EQ(BaDbTableGetRowCount(table), 2);
    // The lines are 1,2 and 3,4, and b is the second field. A reader that failed to step over a
    // would store 1 and 3.
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 0), b), 2);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), b), 4);
}

// The dropped column b stands between the chosen ones and has a comma inside quotes in one row, so
// its fields still need full parsing for c to read the right one. The filter's order has no
// influence: a comes before c, as in the file.
TEST_F(CsvMergeTest, TheFilterChoosesColumnsAndDropsTheOthersFields) {
    const std::string text =
        "\"t\",\r3,\r\"a\",,\"b\",\"c\",\rint,,char,real,\r2,,8,1,\r1,2,\"x,y\",0.5,\r3,4,\"z\",1.5,\r";
    EXPECT_EQ(readCsv(text, db, 0, {"c", "a"}, true), 1);
    BaDbTable* table = BaDatabaseFindTable(db, "t");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(BaDbTableGetColumnCount(table), 2);
    EXPECT_STREQ(BaDbTableGetColumn(table, 0)->name, "a");
    EXPECT_STREQ(BaDbTableGetColumn(table, 1)->name, "c");
    ASSERT_EQ(BaDbTableGetRowCount(table), 2);
    BaDbColumn* a = BaDbTableFindColumn(table, "a");
    BaDbColumn* c = BaDbTableFindColumn(table, "c");
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), a, 0), 3);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), a, 1), 4);
    EXPECT_EQ(*static_cast<const float*>(BaDbRowGetValue(BaDbTableGetRow(table, 1), c)), 1.5f);
}

// ---------------------------------------------------------------- outside check

// Python's csv module reads the file to the same values. The script prints
// one line per field: row, column, then the value by the header's type.
constexpr const char* kPythonCheck = R"PY(
import csv, sys
with open(sys.argv[1], newline='', encoding='latin-1') as f:
    rows = list(csv.reader(f))
types = rows[3]
for r, row in enumerate(rows[5:]):
    assert row[-1] == '', 'every line ends with a comma'
    for c, field in enumerate(row[:-1]):
        kind = types[c] or kind
        if field == '':
            value = 'empty'
        elif kind in ('int', 'pointer'):
            value = 'i%d' % int(field)
        elif kind == 'real':
            value = 'r' + float(field).hex()
        else:
            value = 't' + field.encode('latin-1').hex()
        print(r, c, value)
)PY";

// Two lowercase digits per byte, the form that Python's bytes.hex() prints. The loop variable is
// unsigned because a negative char would be widened to an int and print as ffffffe9 instead of e9.
std::string hex(const std::string& text) {
    std::string out;
    char buffer[3];
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02x", c);
        out += buffer;
    }
    return out;
}

// Expects zero or a finite value that is normal as a double, which holds for every finite float
// after widening. Example: -2.75 is 0.6875 times 2^2, which becomes 1.375 times 2^1. The fraction
// 0.375 scaled by 2^52 is 6000000000000 in hex, so the result is -0x1.6000000000000p+1.
std::string pythonHex(double value) {  // float.hex() of the value
    // Zero has no leading one bit and needs its own form. The sign is taken from the sign bit,
    // since -0.0 < 0 is false.
    if (value == 0) return std::signbit(value) ? "-0x0.0p+0" : "0x0.0p+0";
    int exponent;
    double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // frexp puts the mantissa in [0.5, 1), but the hex form has a leading 1. Doubling the mantissa
    // and lowering the exponent by one keeps the value the same.
    mantissa *= 2;
    --exponent;
    uint64_t bits = uint64_t((mantissa - 1) * double(uint64_t(1) << 52));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s0x1.%013llxp%+d", value < 0 ? "-" : "", (unsigned long long)bits, exponent);
    return buffer;
}

// An independent reader guards against a mistake that the writer and the reader here might share
// and that a round trip would therefore hide.
TEST_F(CsvOutsideTest, PythonsCsvModuleReadsTheSameValues) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    TempFolder folder;
    ASSERT_TRUE(folder.ok());

    BaDbTable* table = makeMixed();
    addMixedRow(table, 11, 1.5f, "comma, here", "say \"hi\"", -5);
    addMixedRow(table, 12, -2.75f, "cr\rlf\n", nullptr, 2147483647);
    // The byte e9 alone is not valid UTF-8. The script opens the file as latin-1, which maps each
    // byte to one character and back, so the bytes can be compared unchanged.
    addMixedRow(table, 13, 1048576.0f, nullptr, "caf\xe9", 0);

    const std::string csvPath = folder.host("mixed.csv");
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, csvPath.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(BaDatabaseWriteCsv(stream, db, nullptr, 0, "mixed"), 1);
    // Closed before the script runs, so that Python finds the complete file, and the result is
    // checked because a write may fail as late as the close.
    ASSERT_EQ(BaStreamClose(stream, nullptr), 1);
    ASSERT_TRUE(folder.makeFile("check.py", kPythonCheck));

    // Error output goes into the same file as the values, so when the script fails, the assertion
    // that follows can show Python's own message.
    const std::string command =
        "/usr/bin/python3 '" + folder.host("check.py") + "' '" + csvPath + "' > '" + folder.host("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.contents("out.txt");

    std::string expected;
    // Builds the same "row column value" line that the script prints, so the whole output can be
    // compared as one string.
    auto line = [&](int r, int c, const std::string& value) {
        expected += std::to_string(r) + " " + std::to_string(c) + " " + value + "\n";
    };
    BaDbColumn* label = BaDbTableFindColumn(table, "label");
    BaDbColumn* note = BaDbTableFindColumn(table, "note");
    const float speeds[] = {1.5f, -2.75f, 1048576.0f};
    const int32_t raws[] = {-5, 2147483647, 0};
    for (int r = 0; r < 3; ++r) {
        const BaDbRow* row = BaDbTableGetRow(table, r);
        // Columns here are counted in fields, not table columns: id takes 0 and 1, which puts
        // speed at 2. The type field for 1 is empty in the header, and the script carries over the
        // kind of the field before it.
        line(r, 0, "i" + std::to_string(11 + r));
        line(r, 1, "i" + std::to_string(-(11 + r)));
        line(r, 2, "r" + pythonHex(speeds[r]));
        std::string text = getText(row, label);
        // Presence decides and not the text, since an absent label is written as an empty field.
        // The third row takes this path, and the null note of the second row gives "empty" in the
        // same way.
        line(r, 3, BaDbRowHasValue(row, label) ? "t" + hex(text) : "empty");
        const char* s = getString(row, note);
        line(r, 4, s ? "t" + hex(s) : "empty");
        line(r, 5, "i" + std::to_string(raws[r]));
    }
    EXPECT_EQ(folder.contents("out.txt"), expected);
}

// Tables as Python's csv writer writes them in each quoting mode, then as
// they reach us from other tools: without the last line end, with a
// byte-order mark and blank lines. For each file Python prints what its
// reader finds (blank rows dropped): per row the two integers, the real's
// float bits and the text in hex.
constexpr const char* kPythonWriters = R"PY(
import csv, struct, sys, os
folder = sys.argv[1]
header = [['t'], ['3'], ['n', '', 'r', 'c'], ['int', '', 'real', 'char'], ['2', '', '1', '12']]
rich = [[1, -2, 0.5, 'plain'], [3, 4, 1e-07, 'a,b'], [5, 6, -2.25, 'say "hi"'],
        [7, 8, 3.0, 'two\nlines'], [9, 10, None, ''], [11, None, 1 / 3, 'x']]
plain = [[1, -2, 0.5, 'plain'], [3, 4, 1e-07, 'ab'], [9, 10, -0.0, 'z']]
modes = [('minimal', csv.QUOTE_MINIMAL, rich), ('all', csv.QUOTE_ALL, rich),
         ('nonnumeric', csv.QUOTE_NONNUMERIC, rich), ('none', csv.QUOTE_NONE, plain)]
for mode, quoting, rows in modes:
    for variant in ('plain', 'unended', 'marked'):
        name = os.path.join(folder, mode + '-' + variant)
        with open(name + '.csv', 'w', newline='', encoding='utf-8') as f:
            w = csv.writer(f, quoting=quoting)
            w.writerows(header)
            for row in rows:
                w.writerow(row)
        data = open(name + '.csv', 'rb').read()
        if variant == 'unended':
            data = data[:-2]
        if variant == 'marked':
            data = b'\xef\xbb\xbf' + data.replace(b'\r\n', b'\r\n\r\n', 3) + b'\r\n'
        open(name + '.csv', 'wb').write(data)
        with open(name + '.csv', newline='', encoding='utf-8-sig') as f:
            read = [r for r in csv.reader(f) if r]
        with open(name + '.expected', 'w') as out:
            for row in read[5:]:
                n0 = int(row[0] or 0)
                n1 = int(row[1] or 0)
                r = struct.unpack('<I', struct.pack('<f', float(row[2] or 0)))[0]
                out.write('%d %d %08x %s\n' % (n0, n1, r, row[3].encode('utf-8').hex()))
)PY";

// Checks the opposite direction: four quoting modes times three variants give twelve files, and
// the stored rows must match what Python's reader finds in each of them.
TEST_F(CsvOutsideTest, WhatPythonsCsvWriterWritesReadsAsPythonReadsIt) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.makeFile("writers.py", kPythonWriters));
    const std::string command = "/usr/bin/python3 '" + folder.host("writers.py") + "' '" + folder.path() + "' > '" +
                                folder.host("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.contents("out.txt");

    for (const char* mode : {"minimal", "all", "nonnumeric", "none"}) {
        for (const char* variant : {"plain", "unended", "marked"}) {
            // Must match the file names that the script builds from its mode and variant; a name
            // missing on either side fails at the open.
            const std::string name = std::string(mode) + "-" + variant;
            BaDatabase* into = BaDatabaseCreate("into");
            BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, folder.host(name + ".csv").c_str());
            ASSERT_NE(stream, nullptr) << name;
            EXPECT_EQ(BaDatabaseReadCsv(stream, into, nullptr, 0, 0), 1) << name;
            BaStreamClose(stream, nullptr);
            BaDbTable* table = BaDatabaseFindTable(into, "t");
            ASSERT_NE(table, nullptr) << name;
            ASSERT_EQ(BaDbTableGetColumnCount(table), 3) << name;
            BaDbColumn* n = BaDbTableFindColumn(table, "n");
            BaDbColumn* r = BaDbTableFindColumn(table, "r");
            BaDbColumn* c = BaDbTableFindColumn(table, "c");
            ASSERT_TRUE(n && r && c) << name;
            std::string got;
            for (int32_t i = 0; i < BaDbTableGetRowCount(table); ++i) {
                const BaDbRow* row = BaDbTableGetRow(table, i);
                // Stays zero when the row has no real value. The script also counts an empty field
                // as 0, so absent and zero agree in the comparison.
                uint32_t bits = 0;
                if (const void* value = BaDbRowGetValue(row, r)) std::memcpy(&bits, value, 4);
                char line[64];
                std::snprintf(line, sizeof line, "%d %d %08x ", getInt(row, n, 0), getInt(row, n, 1), bits);
                got += line + hex(getText(row, c)) + "\n";
            }
            // The reals are compared as eight hex digits of their bits, so the -0.0 in the
            // unquoted rows has to come out as 80000000, and 1/3, which Python writes with double
            // precision, has to round to the same float.
            EXPECT_EQ(got, folder.contents(name + ".expected")) << name;
            BaDatabaseDestroy(into);
        }
    }
}

// ---------------------------------------------------------------- property tables

struct Smoke {
    float rate;
    int32_t count;
    int32_t enabled;
    int32_t disabled;
    // No descriptor points here, so a copy with a wrong offset or size that ran past disabled
    // would change it.
    int32_t untouched;
};

// The fields are 32 bits wide, as the copy requires, and the offsets come from offsetof so that
// they follow any change to the structure. The row order of the test's table matches this order,
// with disabled last, which the shortened call in the test relies on.
const BaDbPropertyDesc kSmokeProperties[] = {
    {BA_DB_PROPERTY_REAL, "rate", offsetof(Smoke, rate)},
    {BA_DB_PROPERTY_INTEGER, "count", offsetof(Smoke, count)},
    {BA_DB_PROPERTY_FLAG, "enabled", offsetof(Smoke, enabled)},
    {BA_DB_PROPERTY_FLAG, "disabled", offsetof(Smoke, disabled)},
};

TEST_F(CsvStructTest, CopiesEachPropertyByItsKind) {
    const std::string text =
        "\"smoke\",\r2,\r\"property\",\"value\",\rchar,real,\r20,1,\r"
        "\"rate\",0.25,\r\"count\",6.6,\r\"enabled\",-2,\r\"disabled\",-0.0,\r";
    ASSERT_EQ(readCsv(text, db), 1);
    BaDbTable* table = BaDatabaseFindTable(db, "smoke");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(BaDbTableGetRowCount(table), 4);

    // The copied fields start at -1, a value that none of the rows produces, so a field that was
    // skipped cannot pass for a copied zero.
    Smoke smoke{-1, -1, -1, -1, 77};
    EXPECT_EQ(BaDbTableToStruct(kSmokeProperties, 4, table, "property", "value", &smoke), 1);
    EXPECT_EQ(smoke.rate, 0.25f);
    // The row holds 6.6; cutting off the fraction would give 6.
    EXPECT_EQ(smoke.count, 7) << "rounded to nearest, the mode in force";
    EXPECT_EQ(smoke.enabled, 1);
    EXPECT_EQ(smoke.disabled, 0) << "-0.0 counts as zero";
    EXPECT_EQ(smoke.untouched, 77);

    EXPECT_EQ(BaDbTableToStruct(kSmokeProperties, 4, table, "property", "absent", &smoke), 0);
    EXPECT_EQ(BaDbTableToStruct(kSmokeProperties, 4, table, "value", "value", &smoke), 0) << "names must be text";
    // Only the first three descriptors are passed, so the fourth row, "disabled", finds none and
    // the call fails after the three rows before it were copied.
    EXPECT_EQ(BaDbTableToStruct(kSmokeProperties, 3, table, "property", "value", &smoke), 0)
        << "a row naming no descriptor";

    // The name column is a string column here and a character array above, so both accepted kinds
    // are covered. Both columns must exist even without rows; with no row to fail, the result is
    // 1.
    BaDbTable* empty = makeTable("empty");
    addColumn(empty, "property", BA_DB_STRING);
    addColumn(empty, "value", BA_DB_REAL);
    EXPECT_EQ(BaDbTableToStruct(kSmokeProperties, 4, empty, "property", "value", &smoke), 1);
}

}  // namespace
