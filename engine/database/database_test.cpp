/*
 * Exercises the in-memory table database through its public calls and, where a rule shows only
 * inside, through the fields of its structs. The usual path is a table made in the fixture's
 * database `db`, columns added, a working row created and filled, and then a commit that stores
 * the row or refuses it and leaves it to the caller to delete. Changes to stored rows mostly go
 * through a copy that is committed back. The tests share `CountingMemory`, whose `live` counts
 * outstanding allocations and whose `failIn` picks the allocation to fail, so `failIn` has to
 * return to -1 before normal work continues. Tests that close the module first drop `db`, because
 * the close destroys open databases.
 */
#include "engine/database/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/database/testing/db_testing.h"

namespace {

using namespace dbtest;

using DbModuleTest = DbFixture;
using DbLayoutTest = DbFixture;
using DbNameTest = DbFixture;
using DbColumnTest = DbFixture;
using DbCommitTest = DbFixture;
using DbOwnershipTest = DbFixture;
using DbPresenceTest = DbFixture;

// The fixture's database is destroyed first and its pointer cleared, so nothing stale is left
// behind. The second close meets a module that is already closed. Creating a database has to give
// null until the module is opened again, after which it works as before.
TEST_F(DbModuleTest, NothingIsMadeWhileClosedAndCloseToleratesAClosedModule) {
    BaDatabaseDestroy(db);
    db = nullptr;
    _baDatabaseClose();
    _baDatabaseClose();
    EXPECT_EQ(BaDatabaseCreate("closed"), nullptr);
    ASSERT_EQ(_baDatabaseOpen(), 1);
    db = BaDatabaseCreate("again");
    EXPECT_NE(db, nullptr);
}

// Each database gets a table with one committed text, so the close has to work down through
// databases, tables, rows and the text copies the rows own. A level that was skipped would leave
// `live` above zero.
TEST_F(DbModuleTest, CloseDestroysTheDatabasesStillOpen) {
    for (int d = 0; d < 6; ++d) {  // more than one block of databases
        BaDatabase* other = BaDatabaseCreate(("db" + std::to_string(d)).c_str());
        ASSERT_NE(other, nullptr);
        BaDbTable* table = BaDbTableCreate(other, "t");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(BaDbTableAddColumn(table, 0, "s", BA_DB_STRING, 1, 0), 1);
        BaDbRow* row = BaDbRowCreate(table);
        setString(row, BaDbTableFindColumn(table, "s"), "kept");
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    // Only the pointer is dropped here. The fixture's database is still open and goes down with
    // the six others in the close below.
    db = nullptr;
    _baDatabaseClose();
    EXPECT_EQ(CountingMemory::live, 0);
}

// The module is closed before the loop, so zero is the right count of live allocations after each
// failed open: whatever was made before the failure has to be given back.
TEST_F(DbModuleTest, OpenFailsCleanlyWhenAPoolCannotBeMade) {
    BaDatabaseDestroy(db);
    db = nullptr;
    _baDatabaseClose();
    // Fails the first allocation, then the second, and so on. The loop ends when n reaches the
    // number of allocations an open makes, since then nothing fails and the open succeeds, leaving
    // the module open.
    for (long n = 0;; ++n) {
        CountingMemory::failIn = n;
        int opened = _baDatabaseOpen();
        // Switched off before the checks, so that the null from `BaDatabaseCreate` below comes
        // from the module being closed and not from a failed allocation.
        CountingMemory::failIn = -1;
        if (opened) break;
        EXPECT_EQ(CountingMemory::live, 0) << "allocation " << n << " failed";
        EXPECT_EQ(BaDatabaseCreate("x"), nullptr);
    }
}

// Sizes in memory and in the file differ only for texts: one pointer each in memory, four bytes
// each in the file. Character arrays round up to a multiple of four, so 10 characters take 12
// bytes and 1 takes 4. An unknown type or a count below one gives 0 for both sizes.
TEST_F(DbLayoutTest, ValueSizesByType) {
    struct Case {
        int32_t type, count;
        uint32_t memory, file;
    } cases[] = {
        {BA_DB_INTEGER, 3, 12, 12},
        {BA_DB_REAL, 1, 4, 4},
        {BA_DB_CHARARRAY, 1, 4, 4},
        {BA_DB_CHARARRAY, 10, 12, 12},
        {BA_DB_CHARARRAY, 12, 12, 12},
        {BA_DB_POINTER, 2, 8, 8},
        {BA_DB_STRING, 3, 3 * sizeof(char*), 12},
        {5, 1, 0, 0},
        {-1, 1, 0, 0},
        {BA_DB_INTEGER, 0, 0, 0},
        {BA_DB_INTEGER, -4, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_baDbValueSize(c.type, c.count), c.memory) << "type " << c.type << " count " << c.count;
        EXPECT_EQ(_baDbValueFileSize(c.type, c.count), c.file) << "type " << c.type << " count " << c.count;
    }
}

// In the file the columns follow each other without gaps after the 12 bytes that a row takes with
// no columns: a at 12, b at 12 + 4 = 16, c at 16 + 12 = 28, and the end at 28 + 2 * 4 = 36. In
// memory they follow the `BaDbRow` header instead.
TEST_F(DbLayoutTest, FileLayoutIsPackedAndMemoryLayoutAlignsPointers) {
    BaDbTable* table = makeTable("layout");
    EXPECT_EQ(table->fileRowSize, 12u);
    BaDbColumn* a = addColumn(table, "a", BA_DB_INTEGER, 1);
    BaDbColumn* b = addColumn(table, "b", BA_DB_CHARARRAY, 10);
    BaDbColumn* c = addColumn(table, "c", BA_DB_STRING, 2);

    EXPECT_EQ(a->fileOffset, 12u);
    EXPECT_EQ(b->fileOffset, 16u);
    EXPECT_EQ(c->fileOffset, 28u);
    EXPECT_EQ(table->fileRowSize, 36u);

    EXPECT_EQ(a->offset, sizeof(BaDbRow));
    EXPECT_EQ(b->offset, a->offset + 4);
    // Not an exact offset, because padding may come before the pointers, depending on the header's
    // size and the platform's pointer alignment.
    EXPECT_GE(c->offset, b->offset + 12);
    EXPECT_EQ(c->offset % alignof(char*), 0u);
    EXPECT_EQ(c->size, 2 * sizeof(char*));
    EXPECT_GE(table->rowSize, c->offset + c->size);
    // Rows placed one after another stay aligned only if the row size is a multiple of the
    // header's alignment.
    EXPECT_EQ(table->rowSize % alignof(BaDbRow), 0u);

    // Each column owns one bit, handed out from the lowest up, and a row's `present` mask uses it
    // to record whether the row has that value.
    EXPECT_EQ(a->bit, 1u);
    EXPECT_EQ(b->bit, 2u);
    EXPECT_EQ(c->bit, 4u);
}

// A database name keeps 15 characters, and table and column names keep 19. The cut happens before
// names are compared, so two long names that agree in their first 19 characters count as the same
// name.
TEST_F(DbNameTest, NamesAreCutToTheirFieldsAndAlwaysTerminated) {
    const char* longName = "abcdefghijklmnopqrstuvwxyz0123";
    BaDatabase* other = BaDatabaseCreate(longName);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->name, "abcdefghijklmno");
    BaDatabaseDestroy(other);

    BaDbTable* table = makeTable(longName);
    EXPECT_STREQ(BaDbTableGetName(table), "abcdefghijklmnopqrs");
    EXPECT_EQ(BaDatabaseFindTable(db, longName), table) << "a long name is cut the same way when looked up";
    // Both spellings are refused: the long one is cut to the stored 19 characters, and the short
    // one is exactly those.
    EXPECT_EQ(BaDbTableCreate(db, longName), nullptr);
    EXPECT_EQ(BaDbTableCreate(db, "abcdefghijklmnopqrs"), nullptr);

    ASSERT_EQ(BaDbTableAddColumn(table, 0, longName, BA_DB_INTEGER, 1, 0), 1);
    EXPECT_STREQ(BaDbColumnGetName(BaDbTableGetColumn(table, 0)), "abcdefghijklmnopqrs");
    // Differs from the first column's name only from the 20th character on, so after the cut it is
    // a duplicate.
    EXPECT_EQ(BaDbTableAddColumn(table, 1, "abcdefghijklmnopqrsXYZ", BA_DB_INTEGER, 1, 0), 0);
}

// Lookup respects case and takes neither a prefix nor a longer name. A new table goes to the head
// of the list, which is why beta comes before alpha.
TEST_F(DbNameTest, TablesAreFoundByExactNameAndListedNewestFirst) {
    BaDbTable* a = makeTable("alpha");
    BaDbTable* b = makeTable("beta");
    EXPECT_EQ(BaDbTableCreate(db, "alpha"), nullptr);
    EXPECT_EQ(BaDatabaseFindTable(db, "alpha"), a);
    EXPECT_EQ(BaDatabaseFindTable(db, "Alpha"), nullptr);
    EXPECT_EQ(BaDatabaseFindTable(db, "alph"), nullptr);
    EXPECT_EQ(BaDatabaseFindTable(db, "alphabet"), nullptr);
    EXPECT_EQ(BaDbTableGetDatabase(a), db);

    EXPECT_EQ(BaDatabaseGetFirstTable(db), b);
    EXPECT_EQ(BaDatabaseGetNextTable(db, b), a);
    EXPECT_EQ(BaDatabaseGetNextTable(db, a), nullptr);

    // Beta is the head of the list, and alpha, destroyed further down, is the tail behind gamma,
    // so unlinking is checked at both ends.
    BaDbTableDestroy(b);
    EXPECT_EQ(BaDatabaseGetFirstTable(db), a);
    EXPECT_EQ(BaDatabaseGetNextTable(db, a), nullptr);
    BaDbTable* c = makeTable("gamma");
    BaDbTableDestroy(a);
    EXPECT_EQ(BaDatabaseGetFirstTable(db), c);
    EXPECT_EQ(BaDatabaseGetNextTable(db, c), nullptr);
}

// The table already holds x, so position 1 is the valid place to append and 2 is the first one out
// of range. The huge count matters because 2^30 integers of 4 bytes make 2^32, which wraps to 0 in
// 32 bits and would slip past a limit applied to the wrapped size. A refusal has to leave the
// column count at 1.
TEST_F(DbColumnTest, AddColumnRefusesBadRequests) {
    BaDbTable* table = makeTable("t");
    addColumn(table, "x", BA_DB_INTEGER);
    struct Case {
        const char* what;
        int32_t position;
        const char* name;
        int32_t type, count;
    } cases[] = {
        {"duplicate name", 1, "x", BA_DB_REAL, 1},
        {"null name", 1, nullptr, BA_DB_REAL, 1},
        {"type 5", 1, "y", 5, 1},
        {"type -1", 1, "y", -1, 1},
        {"count 0", 1, "y", BA_DB_INTEGER, 0},
        {"negative position", -1, "y", BA_DB_INTEGER, 1},
        {"position past the end", 2, "y", BA_DB_INTEGER, 1},
        {"row too large", 1, "y", BA_DB_CHARARRAY, static_cast<int32_t>(BA_DB_MAX_ROW_SIZE)},
        {"huge count", 1, "y", BA_DB_INTEGER, 1 << 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BaDbTableAddColumn(table, c.position, c.name, c.type, c.count, 0), 0) << c.what;
        EXPECT_EQ(BaDbTableGetColumnCount(table), 1) << c.what;
    }
    EXPECT_EQ(BaDbTableAddColumn(nullptr, 0, "y", BA_DB_INTEGER, 1, 0), 0);
}

// The limit comes from the 32-bit mask of present values: once its bits are used up,
// `_baDbTableFreeBit` returns 0 and no column can be added, whatever its position.
TEST_F(DbColumnTest, AThirtyThirdColumnIsRefused) {
    BaDbTable* table = makeTable("wide");
    for (int i = 0; i < BA_DB_MAX_COLUMNS; ++i) addColumn(table, ("c" + std::to_string(i)).c_str(), BA_DB_INTEGER);
    EXPECT_EQ(BaDbTableGetColumnCount(table), 32);
    EXPECT_EQ(_baDbTableFreeBit(table), 0u);
    EXPECT_EQ(BaDbTableAddColumn(table, 0, "c32", BA_DB_INTEGER, 1, 0), 0);
    EXPECT_EQ(BaDbTableGetColumnCount(table), 32);

    // With 32 columns of one bit each, the union is full only if no two columns share a bit. A
    // shared bit would make setting one value mark another as present.
    uint32_t bits = 0;
    for (BaDbColumn* c = BaDbTableGetFirstColumn(table); c; c = BaDbTableGetNextColumn(table, c)) bits |= c->bit;
    EXPECT_EQ(bits, 0xFFFFFFFFu);
}

// Columns keep list order, not the order of adding: a, c becomes a, b, c and then first, a, b, c.
// The pointers taken for a and c have to stay valid through both insertions.
TEST_F(DbColumnTest, ColumnsAreFoundByNameAndPosition) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* a = addColumn(table, "a", BA_DB_INTEGER);
    BaDbColumn* c = addColumn(table, "c", BA_DB_REAL);
    ASSERT_EQ(BaDbTableAddColumn(table, 1, "b", BA_DB_CHARARRAY, 4, 0), 1);
    ASSERT_EQ(BaDbTableAddColumn(table, 0, "first", BA_DB_POINTER, 1, 0), 1);
    const char* order[] = {"first", "a", "b", "c"};
    int i = 0;
    for (BaDbColumn* col = BaDbTableGetFirstColumn(table); col; col = BaDbTableGetNextColumn(table, col), ++i) {
        // Stops before `order` is read past its end if the list is too long. The check after the
        // loop catches a list that is too short.
        ASSERT_LT(i, 4);
        EXPECT_STREQ(BaDbColumnGetName(col), order[i]);
        EXPECT_EQ(BaDbTableGetColumn(table, i), col);
    }
    EXPECT_EQ(i, 4);
    EXPECT_EQ(BaDbTableGetColumn(table, -1), nullptr);
    EXPECT_EQ(BaDbTableGetColumn(table, 4), nullptr);
    EXPECT_EQ(BaDbTableFindColumn(table, "a"), a);
    EXPECT_EQ(BaDbTableFindColumn(table, "c"), c);
    EXPECT_EQ(BaDbTableFindColumn(table, "d"), nullptr);
    EXPECT_EQ(BaDbColumnGetType(BaDbTableFindColumn(table, "b")), BA_DB_CHARARRAY);
    EXPECT_EQ(BaDbColumnGetCount(BaDbTableFindColumn(table, "b")), 4);
    EXPECT_EQ(BaDbColumnGetSize(BaDbTableFindColumn(table, "b")), 4u);
}

// Three rows of id, name and two texts; row 1 lacks its name.
struct FilledTable {
    // The column pointers are kept across later column changes, so `expectFilled` can read through
    // them after a column was inserted between them or in front of them.
    BaDbTable* table;
    BaDbColumn* id;
    BaDbColumn* name;
    BaDbColumn* texts;
};

// Commits rows with ids 10, 11 and 12 and the texts text0, text1 and text2. The columns are the
// table's first, so id, name and texts hold bits 1, 2 and 4, which later tests count on.
FilledTable fill(DbFixture& f) {
    FilledTable t;
    t.table = f.makeTable("riders");
    t.id = f.addColumn(t.table, "id", BA_DB_INTEGER, 1, BA_DB_KEY);
    t.name = f.addColumn(t.table, "name", BA_DB_CHARARRAY, 6);
    t.texts = f.addColumn(t.table, "texts", BA_DB_STRING, 2);
    const char* names[] = {"ann", nullptr, "cy"};
    for (int i = 0; i < 3; ++i) {
        BaDbRow* row = BaDbRowCreate(t.table);
        setInt(row, t.id, 10 + i);
        if (names[i]) setText(row, t.name, names[i]);
        // This string lives for one pass of the loop. That is enough, because the commit stores a
        // copy of the text and not this pointer.
        std::string s = "text" + std::to_string(i);
        setString(row, t.texts, s.c_str(), 0);
        // Puts a null in the second slot. The column as a whole is still present, so readers have
        // to cope with a null text inside a present value.
        setString(row, t.texts, nullptr, 1);
        EXPECT_EQ(BaDbRowCommit(row), 1);
    }
    return t;
}

// Checks the rows against what `fill` stored, reading through the columns held in `t`, so offsets
// that moved without their values show up here. A missing name reads as the marker text from
// `getText`, which keeps it apart from an empty one.
void expectFilled(const FilledTable& t) {
    const char* names[] = {"ann", "<absent>", "cy"};
    ASSERT_EQ(BaDbTableGetRowCount(t.table), 3);
    for (int i = 0; i < 3; ++i) {
        const BaDbRow* row = BaDbTableGetRow(t.table, i);
        EXPECT_EQ(getInt(row, t.id), 10 + i);
        EXPECT_EQ(getText(row, t.name), names[i]);
        EXPECT_STREQ(getString(row, t.texts, 0), ("text" + std::to_string(i)).c_str());
        EXPECT_EQ(getString(row, t.texts, 1), nullptr);
    }
    expectNumbered(t.table);
}

// The new column goes between id and name, so stored values behind it have to move to new offsets.
// Its bit is 8, the lowest one free after 1, 2 and 4, although it stands second in the list.
TEST_F(DbColumnTest, AddingAColumnKeepsEveryRowsValuesAndLeavesTheNewOneAbsent) {
    FilledTable t = fill(*this);
    ASSERT_EQ(BaDbTableAddColumn(t.table, 1, "speed", BA_DB_REAL, 2, 0), 1);
    BaDbColumn* speed = BaDbTableFindColumn(t.table, "speed");
    EXPECT_EQ(BaDbTableGetColumn(t.table, 1), speed);
    EXPECT_EQ(speed->bit, 8u);
    // The pool's element size has to follow the row size. Otherwise new rows would be too small
    // for their last columns.
    EXPECT_EQ(t.table->rowPool->elementSize, t.table->rowSize);
    expectFilled(t);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(BaDbRowHasValue(BaDbTableGetRow(t.table, i), speed));

    // The new value's bytes start zeroed.
    BaDbRow* copy = BaDbRowCopy(BaDbTableGetRow(t.table, 0));
    auto* v = static_cast<float*>(BaDbRowSetValue(copy, speed));
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    v[1] = 2.5f;
    ASSERT_EQ(BaDbRowCommit(copy), 1);
    EXPECT_EQ(static_cast<float*>(BaDbRowGetValue(BaDbTableGetRow(t.table, 0), speed))[1], 2.5f);

    // New rows come from the grown pool and hold every column.
    BaDbRow* row = BaDbRowCreate(t.table);
    setInt(row, t.id, 99);
    setReal(row, speed, 1.0f, 1);
    setString(row, t.texts, "late");
    ASSERT_EQ(BaDbRowCommit(row), 1);
    EXPECT_STREQ(getString(BaDbTableGetRow(t.table, 3), t.texts), "late");
}

// A fresh row and a copy both hold values in the current layout, so either one alone has to block
// the change. In the first pass both are open, in the second only the copy is. Each refusal sends
// one message to the debug handler, and the first is checked for the column's name.
TEST_F(DbColumnTest, AddingAColumnIsRefusedWhileWorkingRowsAreOpen) {
    FilledTable t = fill(*this);
    std::vector<std::string> messages;
    // The handler is a plain function with a context pointer, so the lambda captures nothing and
    // gets the vector through `context`.
    BaDebugHandler handler{[](const char* text, void* context) {
                               static_cast<std::vector<std::string>*>(context)->push_back(text);
                           },
                           &messages};
    BaDebugHandlerSet(0, &handler);

    BaDbRow* fresh = BaDbRowCreate(t.table);
    BaDbRow* copy = BaDbRowCopy(BaDbTableGetRow(t.table, 1));
    for (BaDbRow* working : {fresh, copy}) {
        EXPECT_EQ(BaDbTableAddColumn(t.table, 0, "late", BA_DB_INTEGER, 1, 0), 0);
        EXPECT_EQ(BaDbTableGetColumnCount(t.table), 3);
        EXPECT_EQ(BaDbTableFindColumn(t.table, "late"), nullptr);
        // The working rows still belong to the table and commit as before.
        setInt(working, t.id, working == fresh ? 50 : 51);
        // The two ways a working row ends: the fresh one is committed and the copy is deleted.
        // Deleting the copy leaves its stored row alone, so the table ends with 3 + 1 = 4 rows.
        if (working == fresh) {
            setString(working, t.texts, "fresh");
            ASSERT_EQ(BaDbRowCommit(working), 1);
        } else {
            ASSERT_EQ(BaDbRowDelete(working), 1);
        }
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("late"), std::string::npos) << messages[0];
    EXPECT_EQ(BaDbTableGetRowCount(t.table), 4);

    // Once every working row is committed or deleted the column goes in.
    EXPECT_EQ(BaDbTableAddColumn(t.table, 0, "late", BA_DB_INTEGER, 1, 0), 1);
    EXPECT_STREQ(getString(BaDbTableGetRow(t.table, 3), t.texts), "fresh");
    // The handler's context points at the local vector, so an empty handler takes its place before
    // the vector goes out of scope.
    BaDebugHandler none{};
    BaDebugHandlerSet(0, &none);
}

// Moves the failure one allocation further on each pass until the column goes in. After each
// failed try the live count, the column count, the row size and the stored values have to be as
// before, so a half-built layout may never become visible.
TEST_F(DbColumnTest, AddingAColumnUnderFailingMemoryLeavesTheTableUnchanged) {
    FilledTable t = fill(*this);
    uint32_t rowSize = t.table->rowSize;
    for (long n = 0;; ++n) {
        long before = CountingMemory::live;
        CountingMemory::failIn = n;
        int added = BaDbTableAddColumn(t.table, 0, "new", BA_DB_STRING, 1, 0);
        CountingMemory::failIn = -1;
        if (added) break;
        // Bounds the loop, so that an add which keeps failing ends the test instead of running
        // forever.
        ASSERT_LT(n, 50);
        EXPECT_EQ(CountingMemory::live, before) << "allocation " << n;
        EXPECT_EQ(BaDbTableGetColumnCount(t.table), 3);
        EXPECT_EQ(t.table->rowSize, rowSize);
        expectFilled(t);
    }
    EXPECT_EQ(BaDbTableGetColumnCount(t.table), 4);
    expectFilled(t);
}

// The columns id, name, texts and tail hold bits 1, 2, 4 and 8. The values in tail lie behind the
// removed columns, so they show whether data moved down along with the offsets.
TEST_F(DbColumnTest, RemovingColumnsMovesLaterValuesDownAndFreesTexts) {
    FilledTable t = fill(*this);
    BaDbColumn* tail = addColumn(t.table, "tail", BA_DB_INTEGER);
    for (int i = 0; i < 3; ++i) {
        BaDbRow* copy = BaDbRowCopy(BaDbTableGetRow(t.table, i));
        setInt(copy, tail, -i);
        ASSERT_EQ(BaDbRowCommit(copy), 1);
    }
    // Taken once the edits are committed, and compared only after both removals. Removing name
    // must therefore leave no net change, and removing texts must free one text per row, since the
    // second slots are null.
    long textsLive = CountingMemory::live;

    ASSERT_EQ(BaDbTableRemoveColumn(t.table, t.name), 1);
    EXPECT_EQ(BaDbTableGetColumnCount(t.table), 3);
    EXPECT_EQ(BaDbTableFindColumn(t.table, "name"), nullptr);
    for (int i = 0; i < 3; ++i) {
        const BaDbRow* row = BaDbTableGetRow(t.table, i);
        EXPECT_EQ(getInt(row, t.id), 10 + i);
        EXPECT_STREQ(getString(row, t.texts), ("text" + std::to_string(i)).c_str());
        EXPECT_EQ(getInt(row, tail), -i);
        EXPECT_EQ(row->present & 2u, 0u) << "the removed column's bit is cleared";
    }

    ASSERT_EQ(BaDbTableRemoveColumn(t.table, t.texts), 1);
    EXPECT_EQ(CountingMemory::live, textsLive - 3) << "each row's text is freed";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getInt(BaDbTableGetRow(t.table, i), tail), -i);

    // The freed bit goes to the next column, which no row has.
    BaDbColumn* again = addColumn(t.table, "again", BA_DB_INTEGER);
    // Bits 2 and 4 are both free by now, and the lower one is handed out first. Rows 0 and 2 once
    // had a name under bit 2, so without clearing it they would seem to hold a value in the new
    // column.
    EXPECT_EQ(again->bit, 2u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(BaDbRowHasValue(BaDbTableGetRow(t.table, i), again));

    // Removing the key column drops the key.
    ASSERT_EQ(BaDbTableRemoveColumn(t.table, t.id), 1);
    EXPECT_EQ(t.table->keyCount, 0);
    EXPECT_EQ(t.table->firstKey, nullptr);
    ASSERT_EQ(BaDbTableGetColumnCount(t.table), 2);
    // With id gone, tail is the first column and starts right behind the row header.
    EXPECT_EQ(BaDbTableGetColumn(t.table, 0)->offset, sizeof(BaDbRow));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getInt(BaDbTableGetRow(t.table, i), tail), -i);

    BaDbTable* other = makeTable("other");
    // A column can be removed only through the table it belongs to.
    BaDbColumn* foreign = addColumn(other, "f", BA_DB_INTEGER);
    EXPECT_EQ(BaDbTableRemoveColumn(t.table, foreign), 0);
}

// Commit rules on a table keyed by "id" with a required "name".
struct RowSpec {
    // Without a value the id is never set, which is different from an id of 0.
    std::optional<int32_t> id;
    const char* name;  // null: absent
};

// A row with a missing key value can't be compared, so it is refused once there is a stored row to
// compare with. The same holds when the stored row is the one that lacks its key: 5 is refused
// although no row has it. An empty table has nothing to compare with and accepts a row without a
// key.
TEST_F(DbCommitTest, RequiredAndKeyRules) {
    struct Case {
        const char* what;
        std::vector<RowSpec> stored;
        RowSpec added;
        int expected;
    } cases[] = {
        {"distinct key", {{1, "a"}, {2, "b"}}, {3, "c"}, 1},
        {"into an empty table without a key value", {}, {std::nullopt, "c"}, 1},
        {"required value missing", {{1, "a"}}, {2, nullptr}, 0},
        {"key clash", {{1, "a"}, {2, "b"}}, {2, "c"}, 0},
        {"key missing in the new row", {{1, "a"}}, {std::nullopt, "c"}, 0},
        {"key missing in a stored row", {{std::nullopt, "a"}}, {5, "c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaDbTable* table = makeTable("rules");
        BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER, 1, BA_DB_KEY);
        BaDbColumn* name = addColumn(table, "name", BA_DB_CHARARRAY, 8, BA_DB_REQUIRED);
        // Returns an uncommitted row, so the same code builds the stored rows and the row under
        // test.
        auto make = [&](const RowSpec& spec) {
            BaDbRow* row = BaDbRowCreate(table);
            if (spec.id) setInt(row, id, *spec.id);
            if (spec.name) setText(row, name, spec.name);
            return row;
        };
        for (const RowSpec& spec : c.stored) ASSERT_EQ(BaDbRowCommit(make(spec)), 1);
        BaDbRow* row = make(c.added);
        EXPECT_EQ(BaDbRowCommit(row), c.expected);
        // `expected` is 1 or 0 and doubles as the number of rows gained: the key clash leaves 2 +
        // 0 rows, the distinct key gives 2 + 1.
        EXPECT_EQ(BaDbTableGetRowCount(table), int32_t(c.stored.size()) + c.expected);
        if (c.expected) {
            // A new row isn't copied by the commit. The same pointer becomes the stored row,
            // numbered last.
            EXPECT_EQ(row->index, BaDbTableGetRowCount(table) - 1);
            EXPECT_EQ(BaDbTableGetRow(table, row->index), row);
        } else {
            EXPECT_EQ(row->index, -1);
            BaDbRowDelete(row);  // a refused row is given back without touching the table
            EXPECT_EQ(BaDbTableGetRowCount(table), int32_t(c.stored.size()));
        }
        expectNumbered(table);
        BaDbTableDestroy(table);
    }
}

// Sharing one half of the key is allowed: (1, x), (1, y) and (2, x) go in, and only the second (2,
// x) clashes. Texts have to be compared by content, since a stored row holds its own copy at
// another address. Two null texts count as equal, so (1, null) goes in once, which makes 4 rows.
TEST_F(DbCommitTest, AllKeyColumnsMustMatchForAClash) {
    BaDbTable* table = makeTable("pairs");
    BaDbColumn* a = addColumn(table, "a", BA_DB_INTEGER, 1, BA_DB_KEY);
    BaDbColumn* b = addColumn(table, "b", BA_DB_STRING, 1, BA_DB_KEY);
    BaDbColumn* v = addColumn(table, "v", BA_DB_REAL);
    auto add = [&](int32_t x, const char* y) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, a, x);
        setString(row, b, y);
        setReal(row, v, 1.0f);
        int ok = BaDbRowCommit(row);
        if (!ok) BaDbRowDelete(row);
        return ok;
    };
    EXPECT_EQ(add(1, "x"), 1);
    EXPECT_EQ(add(1, "y"), 1);
    EXPECT_EQ(add(2, "x"), 1);
    EXPECT_EQ(add(2, "x"), 0);
    EXPECT_EQ(add(1, nullptr), 1) << "a null text is a value, unlike a missing one";
    EXPECT_EQ(add(1, nullptr), 0);
    EXPECT_EQ(BaDbTableGetRowCount(table), 4);
}

// A copy carries the index of its stored row. The key check has to skip that row, or an edit that
// keeps the key would clash with itself.
TEST_F(DbCommitTest, ACopyIsCheckedAgainstTheOtherRowsOnly) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER, 1, BA_DB_KEY);
    BaDbColumn* score = addColumn(table, "score", BA_DB_INTEGER);
    for (int i = 0; i < 3; ++i) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, id, i);
        setInt(row, score, 100 * i);
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    BaDbRow* stored = BaDbTableGetRow(table, 1);

    BaDbRow* copy = BaDbRowCopy(stored);
    EXPECT_EQ(copy->index, 1);
    setInt(copy, score, 7);
    EXPECT_EQ(getInt(stored, score), 100) << "the stored row is untouched until the commit";
    ASSERT_EQ(BaDbRowCommit(copy), 1);
    // The stored row keeps its address, so pointers to it remain usable and see the new values.
    EXPECT_EQ(BaDbTableGetRow(table, 1), stored) << "a committed copy is written over its stored row";
    EXPECT_EQ(getInt(stored, score), 7);

    copy = BaDbRowCopy(stored);
    // Id 2 belongs to the third row, so this copy clashes with a row other than its own.
    setInt(copy, id, 2);
    EXPECT_EQ(BaDbRowCommit(copy), 0);
    EXPECT_EQ(getInt(stored, id), 1);
    BaDbRowDelete(copy);
    EXPECT_EQ(BaDbTableGetRowCount(table), 3);

    // A copy whose stored row has gone is refused.
    copy = BaDbRowCopy(BaDbTableGetRow(table, 2));
    // The copy has to be made before this delete. Its index then names a position that no longer
    // holds its row, and the commit must not bring the row back.
    BaDbRowDelete(BaDbTableGetRow(table, 2));
    EXPECT_EQ(BaDbRowCommit(copy), 0);
    BaDbRowDelete(copy);
    EXPECT_EQ(BaDbTableGetRowCount(table), 2);
}

// Deleting a row moves the later ones down by one. After row 0 goes, rows 1, 2 and 3 have indexes
// 0, 1 and 2. After the old row 2 goes as well, the old row 3 is at 1 and position 2 is past the
// end.
TEST_F(DbCommitTest, RowsAreNumberedByPositionAcrossDeletes) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER);
    BaDbRow* rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = BaDbRowCreate(table);
        EXPECT_EQ(rows[i]->index, -1);
        setInt(rows[i], id, i);
        ASSERT_EQ(BaDbRowCommit(rows[i]), 1);
        EXPECT_EQ(rows[i]->index, i);
    }
    ASSERT_EQ(BaDbRowDelete(rows[0]), 1);
    EXPECT_EQ(rows[1]->index, 0);
    EXPECT_EQ(BaDbTableGetFirstRow(table), rows[1]);
    ASSERT_EQ(BaDbRowDelete(rows[2]), 1);
    EXPECT_EQ(BaDbTableGetRowCount(table), 2);
    EXPECT_EQ(BaDbTableGetNextRow(table, rows[1]), rows[3]);
    EXPECT_EQ(BaDbTableGetNextRow(table, rows[3]), nullptr);
    EXPECT_EQ(BaDbTableGetRow(table, 2), nullptr);
    EXPECT_EQ(BaDbTableGetRow(table, -1), nullptr);
    expectNumbered(table);
}

TEST_F(DbOwnershipTest, StoredRowsOwnCopiesOfTheirTexts) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER, 1, BA_DB_KEY);
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 2);
    BaDbRowDelete(BaDbRowCreate(table));  // the pool's first block
    // Counted after a row was made and given back, so the differences below come from texts and
    // not from the pool growing.
    long base = CountingMemory::live;

    char mine[] = "caller";
    BaDbRow* row = BaDbRowCreate(table);
    setInt(row, id, 1);
    setString(row, s, mine, 0);
    setString(row, s, nullptr, 1);
    ASSERT_EQ(BaDbRowCommit(row), 1);
    EXPECT_EQ(CountingMemory::live, base + 1) << "one copy for the one non-null text";
    EXPECT_NE(getString(row, s, 0), mine);
    EXPECT_EQ(getString(row, s, 1), nullptr);
    // Changing the caller's buffer after the commit must not reach the stored text.
    mine[0] = 'X';
    EXPECT_STREQ(getString(row, s, 0), "caller");

    // A copy shares the texts until its commit, which replaces them.
    BaDbRow* copy = BaDbRowCopy(row);
    EXPECT_EQ(getString(copy, s, 0), getString(row, s, 0));
    setString(copy, s, "second", 1);
    ASSERT_EQ(BaDbRowCommit(copy), 1);
    // The commit copies each non-null text of the row, not just the changed one: the stored
    // "caller" is freed and copied anew, and "second" is added.
    EXPECT_EQ(CountingMemory::live, base + 2) << "the old text freed, two new copies";
    EXPECT_STREQ(getString(row, s, 0), "caller");
    EXPECT_STREQ(getString(row, s, 1), "second");

    // A refused copy leaves everything as it was.
    BaDbRow* second = BaDbRowCreate(table);
    setInt(second, id, 2);
    setString(second, s, "other");
    ASSERT_EQ(BaDbRowCommit(second), 1);
    copy = BaDbRowCopy(second);
    // Id 1 is taken by the first row. The refused copy still shares its text with the stored row,
    // so deleting the copy must not free that text. The live texts stay at three: "caller",
    // "second" and "other".
    setInt(copy, id, 1);
    EXPECT_EQ(BaDbRowCommit(copy), 0);
    BaDbRowDelete(copy);
    EXPECT_STREQ(getString(second, s), "other");
    EXPECT_EQ(CountingMemory::live, base + 3);

    // Frees both texts of this row, which leaves only "other".
    ASSERT_EQ(BaDbRowDelete(row), 1);
    EXPECT_EQ(CountingMemory::live, base + 1);
    BaDbTableDestroy(table);  // frees the remaining text with the table
}

// The copies are made before the row or the table changes, so a failure partway has only the new
// copies to give back. The row stays a working row with index -1 and can be committed again once
// memory is there.
TEST_F(DbOwnershipTest, ACommitThatRunsOutOfMemoryChangesNothing) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 3);
    BaDbRowDelete(BaDbRowCreate(table));
    long base = CountingMemory::live;
    const char* texts[] = {"one", "two", "three"};
    BaDbRow* row = BaDbRowCreate(table);
    for (int i = 0; i < 3; ++i) setString(row, s, texts[i], i);

    for (long n = 0; n < 4; ++n) {  // the list of copies, then each copy
        CountingMemory::failIn = n;
        EXPECT_EQ(BaDbRowCommit(row), 0) << "allocation " << n;
        CountingMemory::failIn = -1;
        EXPECT_EQ(CountingMemory::live, base);
        EXPECT_EQ(BaDbTableGetRowCount(table), 0);
        EXPECT_EQ(row->index, -1);
        // Compares addresses, not contents: the row still has to point at the caller's texts, with
        // no copy left in any slot.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(getString(row, s, i), texts[i]);
    }
    ASSERT_EQ(BaDbRowCommit(row), 1);
    EXPECT_EQ(CountingMemory::live, base + 3);

    BaDbRow* copy = BaDbRowCopy(row);
    setString(copy, s, "four", 1);
    // The list and the copy of "one" succeed, and the copy of "four" fails. That first copy has to
    // be freed again while the stored texts stay as they were.
    CountingMemory::failIn = 2;
    EXPECT_EQ(BaDbRowCommit(copy), 0);
    CountingMemory::failIn = -1;
    EXPECT_STREQ(getString(row, s, 1), "two");
    BaDbRowDelete(copy);
    EXPECT_EQ(CountingMemory::live, base + 3);
}

// Row 1 has no name, and reading it gives null. The read is repeated because a getter that marked
// the value present would give itself away only on the next call.
TEST_F(DbPresenceTest, GettersNeverMarkValuesPresent) {
    FilledTable t = fill(*this);
    BaDbRow* row = BaDbTableGetRow(t.table, 1);
    EXPECT_EQ(BaDbRowGetValue(row, t.name), nullptr);
    EXPECT_FALSE(BaDbRowHasValue(row, t.name));
    EXPECT_EQ(BaDbRowGetValue(row, t.name), nullptr);
    EXPECT_EQ(row->present & t.name->bit, 0u);
    EXPECT_EQ(BaDbRowGetTable(row), t.table);

    BaDbRow* fresh = BaDbRowCreate(t.table);
    EXPECT_EQ(fresh->present, 0u);
    for (BaDbColumn* c = t.table->firstColumn; c; c = c->next) EXPECT_EQ(BaDbRowGetValue(fresh, c), nullptr);
    BaDbRowDelete(fresh);

    // A column of another table is no column of this row.
    BaDbTable* other = makeTable("other");
    // As the first column of its table this one has bit 1, the same as id in the riders table, and
    // row 1 has an id. Testing the bit alone would report a value here, so the column's table has
    // to be checked too.
    BaDbColumn* foreign = addColumn(other, "f", BA_DB_CHARARRAY, 64);
    EXPECT_EQ(BaDbRowGetValue(row, foreign), nullptr);
    EXPECT_EQ(BaDbRowSetValue(row, foreign), nullptr);
    EXPECT_FALSE(BaDbRowHasValue(row, foreign));
    EXPECT_EQ(BaDbRowSetPresent(row, foreign, 1), 0);
}

// Clearing a required value is refused even on a working row, and the value stays present. Setting
// a value present without writing it gives zeroed bytes.
TEST_F(DbPresenceTest, SetPresentKeepsRequiredValuesAndFreesClearedTexts) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* must = addColumn(table, "must", BA_DB_INTEGER, 1, BA_DB_REQUIRED);
    BaDbColumn* s = addColumn(table, "s", BA_DB_STRING, 1);
    BaDbRow* row = BaDbRowCreate(table);
    EXPECT_EQ(BaDbRowSetPresent(row, must, 1), 1);
    EXPECT_EQ(getInt(row, must), 0) << "a value made present starts zeroed";
    EXPECT_EQ(BaDbRowSetPresent(row, must, 0), 0);
    EXPECT_TRUE(BaDbRowHasValue(row, must));
    setString(row, s, "text");
    ASSERT_EQ(BaDbRowCommit(row), 1);

    long before = CountingMemory::live;
    // The row is stored by now, so this acts on it directly, without a copy and a commit. Its own
    // text has to be freed here, since nothing would refer to it afterwards.
    EXPECT_EQ(BaDbRowSetPresent(row, s, 0), 1);
    EXPECT_EQ(CountingMemory::live, before - 1);
    EXPECT_FALSE(BaDbRowHasValue(row, s));
    EXPECT_EQ(BaDbRowSetPresent(row, s, 1), 1);
    // The slot has to be null again. The old pointer would lead to the text that was just freed.
    EXPECT_EQ(getString(row, s), nullptr);
}

}  // namespace
