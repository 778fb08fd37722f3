/*
 * Tests how rows are compared, sorted, searched, selected and filtered. The comparison tests come
 * first and fix the order of single values for each type; the sort, find and filter tests then
 * check row operations whose results follow that order. Tables are built through the fixture, and
 * an id column records the order of insertion, so the expected results are lists of ids. Where
 * rows have been moved, expectNumbered checks their numbering afterwards. The people helper
 * supplies the same four rows to the find test and one of the filter tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/database/database.h"
#include "engine/database/testing/db_testing.h"

namespace {

using namespace dbtest;

using DbCompareTest = DbFixture;
using DbSortTest = DbFixture;
using DbFindTest = DbFixture;
using DbFilterTest = DbFixture;

// NaN compares false with everything under the plain operators, so the order has to give it a
// place of its own. The cases below put it after infinity and equal to another NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST_F(DbCompareTest, IntegersAndRealsElementByElement) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* ints = addColumn(table, "ints", BA_DB_INTEGER, 2);
    BaDbColumn* reals = addColumn(table, "reals", BA_DB_REAL, 2);
    BaDbColumn* words = addColumn(table, "words", BA_DB_POINTER, 1);
    // The first element that differs decides: {2, 0} comes after {1, 9}. The result is exactly -1,
    // 0 or 1. The pair INT32_MIN and INT32_MAX rules out comparing by subtraction, whose result
    // would overflow.
    struct IntCase {
        int32_t a[2], b[2];
        int expected;
    } intCases[] = {
        {{1, 5}, {1, 6}, -1}, {{2, 0}, {1, 9}, 1}, {{-1, 0}, {1, 0}, -1},
        {{7, 7}, {7, 7}, 0},  {{INT32_MIN, 0}, {INT32_MAX, 0}, -1},
    };
    for (const IntCase& c : intCases)
        EXPECT_EQ(BaDbColumnCompare(ints, c.a, c.b), c.expected) << c.a[0] << "," << c.a[1] << " / " << c.b[0];

    struct RealCase {
        float a[2], b[2];
        int expected;
    } realCases[] = {
        {{1.5f, 0}, {2.5f, 0}, -1}, {{1, 3}, {1, 2}, 1},       {{-0.0f, 1}, {0.0f, 1}, 0},
        {{-kInf, 0}, {-1, 0}, -1},  {{kNaN, 0}, {kInf, 0}, 1}, {{1, 0}, {kNaN, 0}, -1},
        {{kNaN, 1}, {kNaN, 1}, 0},  {{kNaN, 1}, {kNaN, 2}, -1},
    };
    for (const RealCase& c : realCases)
        EXPECT_EQ(BaDbColumnCompare(reals, c.a, c.b), c.expected) << c.a[0] << "," << c.a[1] << " / " << c.b[0];

    uint32_t one = 1, two = 2;
    EXPECT_EQ(BaDbColumnCompare(words, &one, &two), 0) << "pointer words are never compared";
}

TEST_F(DbCompareTest, TextsBySignedCharactersAndStringsByUnsigned) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* chars = addColumn(table, "chars", BA_DB_CHARARRAY, 8);
    struct TextCase {
        const char* a;
        const char* b;
        // Character arrays compare as signed bytes, so 0xC0 counts as -64 and comes before 'A',
        // 65. The end of a text has to be tested before that: by value alone the terminator 0
        // would put "ab" after "ab\xC0".
        int expected;
    } charCases[] = {
        {"abc", "abd", -1},
        {"\xC0x", "Abc", -1},  // a byte of 128 or more comes before a capital
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"ab", "ab\xC0", -1},  // a prefix comes first even before a high byte
        {"", "a", -1},
        {"same", "same", 0},
    };
    for (const TextCase& c : charCases) {
        // Zeroed fields and a copy of at most 7 characters keep a terminator in the eighth byte.
        char a[8] = {}, b[8] = {};
        std::strncpy(a, c.a, 7);
        std::strncpy(b, c.b, 7);
        EXPECT_EQ(BaDbColumnCompare(chars, a, b), c.expected) << c.a << " / " << c.b;
    }
    // Neither field has a terminator, so only the column's count of 8 ends the comparison.
    char full1[8], full2[8];
    std::memset(full1, 'z', 8);
    std::memset(full2, 'z', 8);
    EXPECT_EQ(BaDbColumnCompare(chars, full1, full2), 0) << "the comparison stops at the field's end";

    BaDbColumn* strings = addColumn(table, "strings", BA_DB_STRING, 2);
    // Two separate arrays are certain to have different addresses, while two equal literals might
    // share one. The cases with a2 therefore show that the texts are compared and not the
    // pointers.
    char a1[] = "a", a2[] = "a";
    struct StringCase {
        const char* a[2];
        const char* b[2];
        // A string cell holds pointers, so each side is an array of two. Here 0xC0 counts as 192
        // and comes after 'A', the opposite of the character arrays above.
        int expected;
    } stringCases[] = {
        {{a1, nullptr}, {a1, nullptr}, 0},
        {{nullptr, a1}, {"", a1}, -1},  // null before any text, even an empty one
        {{"", a1}, {nullptr, a1}, 1},
        {{"\xC0", a1}, {"A", a1}, 1},  // unsigned: the high byte comes last
        {{a1, "b"}, {a2, "c"}, -1},    // equal texts at different addresses
        {{a1, "b"}, {a2, "b"}, 0},
    };
    for (const StringCase& c : stringCases)
        EXPECT_EQ(BaDbColumnCompare(strings, c.a, c.b), c.expected)
            << (c.a[0] ? c.a[0] : "null") << " / " << (c.b[0] ? c.b[0] : "null");
}

TEST_F(DbCompareTest, RowsCompareByTheFirstColumnAndMissingValuesCompareEqual) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* x = addColumn(table, "x", BA_DB_INTEGER, 2);
    BaDbColumn* y = addColumn(table, "y", BA_DB_INTEGER, 1);
    BaDbColumn* text = addColumn(table, "text", BA_DB_CHARARRAY, 4);
    BaDbRow* a = BaDbRowCreate(table);
    BaDbRow* b = BaDbRowCreate(table);
    setInt(a, x, 5, 0);
    setInt(a, x, 1, 1);
    setInt(b, y, 5);
    // A missing value compares equal to anything, which is no consistent order by itself: it would
    // tie with both 3 and 5 while 3 comes before 5. A sort has to place missing values separately,
    // as the sort tests below expect.
    EXPECT_EQ(BaDbRowCompare(x, a, x, b), 0) << "b lacks x";
    // x has two elements and y one, so only the first pair is compared, 5 against 5, and the extra
    // 1 in x has no say.
    EXPECT_EQ(BaDbRowCompare(x, a, y, b), 0) << "equal on the elements both have";
    setInt(b, y, 6);
    EXPECT_EQ(BaDbRowCompare(x, a, y, b), -1);
    EXPECT_EQ(BaDbRowCompare(y, b, x, a), 1);
    setText(b, text, "abc");
    EXPECT_EQ(BaDbRowCompare(x, a, text, b), 0) << "values of different types do not compare";
    // Neither row was committed, so the test deletes them itself.
    BaDbRowDelete(a);
    BaDbRowDelete(b);
}

// One rank list sorted in each type: -1 is a missing value, the other ranks
// map to increasing values of the type (rank 0 is the smallest: an empty
// text, a null string).
const std::vector<int> kRanks = {3, -1, 1, 3, -1, 0, 2, 0};

// Ranks 0 to 3 give the integers -25, -15, -5 and 5, and the reals -1.5, -0.5, 0.5 and NaN.
// Character arrays get as many characters as the rank: "", "a", two bytes 0xC0 and "aaa". The rank
// indexes forms directly, so it must lie within 0 to 3; callers leave out -1.
void writeRank(BaDbRow* row, BaDbColumn* column, int rank) {
    switch (column->type) {
        case BA_DB_INTEGER: setInt(row, column, rank * 10 - 25); break;
        case BA_DB_REAL: setReal(row, column, rank == 3 ? kNaN : rank - 1.5f); break;
        case BA_DB_CHARARRAY: setText(row, column, std::string(rank, rank == 2 ? '\xC0' : 'a').c_str()); break;
        case BA_DB_POINTER: setInt(row, column, 9 - rank); break;
        case BA_DB_STRING: {
            const char* forms[] = {nullptr, "A", "B", "\xC0"};
            setString(row, column, forms[rank]);
            break;
        }
    }
}

TEST_F(DbSortTest, SortByColumnPutsMissingValuesFirstAndKeepsEqualRowsInOrder) {
    struct Case {
        int32_t type;
        // Worked from the ranks: ids 1 and 4 have no value, 5 and 7 have rank 0, 2 has rank 1, 6
        // has rank 2, and 0 and 3 have rank 3. The pairs also show that equal rows keep their
        // order of insertion.
        std::vector<int32_t> expectedIds;
    } cases[] = {
        {BA_DB_INTEGER, {1, 4, 5, 7, 2, 6, 0, 3}},
        {BA_DB_REAL, {1, 4, 5, 7, 2, 6, 0, 3}},  // NaN after every number
        // Rank 2 is a run of high bytes, which sorts below plain letters.
        {BA_DB_CHARARRAY, {1, 4, 5, 7, 6, 2, 0, 3}},
        {BA_DB_STRING, {1, 4, 5, 7, 2, 6, 0, 3}},
        {BA_DB_POINTER, {1, 4, 0, 2, 3, 5, 6, 7}},  // values never compared: only the missing move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        BaDbTable* table = makeTable("sorted");
        BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER);
        BaDbColumn* value = addColumn(table, "value", c.type, c.type == BA_DB_CHARARRAY ? 4 : 1);
        for (size_t i = 0; i < kRanks.size(); ++i) {
            BaDbRow* row = BaDbRowCreate(table);
            setInt(row, id, int32_t(i));
            // A negative rank leaves the value unset, which is how rows 1 and 4 come to lack it.
            if (kRanks[i] >= 0) writeRank(row, value, kRanks[i]);
            ASSERT_EQ(BaDbRowCommit(row), 1);
        }
        ASSERT_EQ(BaDbTableSortByColumn(table, value), 1);
        std::vector<int32_t> ids;
        for (BaDbRow* row = BaDbTableGetFirstRow(table); row; row = BaDbTableGetNextRow(table, row))
            ids.push_back(getInt(row, id));
        EXPECT_EQ(ids, c.expectedIds);
        expectNumbered(table);
        // Each round makes its table under the same name, so the old one is removed first.
        BaDbTableDestroy(table);
    }
}

TEST_F(DbSortTest, ManyRowsWithMissingValuesSortConsistently) {
    BaDbTable* table = makeTable("big");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER);
    BaDbColumn* v = addColumn(table, "v", BA_DB_INTEGER);
    // A fixed seed gives the same rows on every run. Seven values and roughly a third missing over
    // 300 rows make long runs of equal rows, where an unstable or inconsistent order would show.
    std::mt19937 random(12345);
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, id, i);
        if (random() % 3) setInt(row, v, int32_t(random() % 7));
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    ASSERT_EQ(BaDbTableSortByColumn(table, v), 1);
    ASSERT_EQ(BaDbTableGetRowCount(table), n);
    // Checking neighbours is enough: if missing values come first, values never fall and ids rise
    // within equal rows, the whole table is in order.
    for (int i = 1; i < n; ++i) {
        BaDbRow* a = BaDbTableGetRow(table, i - 1);
        BaDbRow* b = BaDbTableGetRow(table, i);
        bool hasA = BaDbRowHasValue(a, v), hasB = BaDbRowHasValue(b, v);
        ASSERT_FALSE(hasA && !hasB) << "a missing value after a present one at " << i;
        if (hasA && hasB) {
            ASSERT_LE(getInt(a, v), getInt(b, v)) << i;
        }
        // Reads the values only when both rows have one; two missing values count as equal.
        if (hasA == hasB && (!hasA || getInt(a, v) == getInt(b, v))) {
            ASSERT_LT(getInt(a, id), getInt(b, id)) << "equal rows keep their order, at " << i;
        }
    }
    expectNumbered(table);
}

// Returns a negative, zero or positive number, as a sort compare must. It takes the table's first
// column as the id, so the id has to be added first and be present in each row. Ids here are not
// negative, so the remainder is 0 or 1.
int byParity(const BaDbRow* a, const BaDbRow* b) {
    const BaDbColumn* id = BaDbTableGetFirstColumn(a->table);
    int32_t x = *static_cast<const int32_t*>(BaDbRowGetValue(a, id)) % 2;
    int32_t y = *static_cast<const int32_t*>(BaDbRowGetValue(b, id)) % 2;
    return x - y;
}

TEST_F(DbSortTest, SortWithACallerCompareIsStable) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER);
    for (int i = 0; i < 9; ++i) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, id, i);
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    ASSERT_EQ(BaDbTableSort(table, byParity), 1);
    std::vector<int32_t> ids;
    for (BaDbRow* row = BaDbTableGetFirstRow(table); row; row = BaDbTableGetNextRow(table, row))
        ids.push_back(getInt(row, id));
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 4, 6, 8, 1, 3, 5, 7}));
    expectNumbered(table);
    // Without a compare function the sort reports failure with 0.
    EXPECT_EQ(BaDbTableSort(table, nullptr), 0);
}

struct People {
    BaDbTable* table;
    BaDbColumn* id;
    BaDbColumn* name;
    BaDbColumn* weight;
    BaDbColumn* nick;
};

People people(DbFixture& f) {
    People p;
    p.table = f.makeTable("people");
    p.id = f.addColumn(p.table, "id", BA_DB_INTEGER);
    p.name = f.addColumn(p.table, "name", BA_DB_CHARARRAY, 12);
    p.weight = f.addColumn(p.table, "weight", BA_DB_REAL);
    p.nick = f.addColumn(p.table, "nick", BA_DB_STRING);
    // Row 0 has no name and row 1 no nick, so each search has to deal with a missing value. The
    // name "bob", the weight 70 and the nick "x" each occur twice, which lets the tests tell the
    // first match from all of them.
    struct Person {
        const char* name;
        float weight;
        const char* nick;
    } rows[] = {
        {nullptr, 70.0f, "x"}, {"bob", 80.5f, nullptr}, {"ann", 70.0f, "y"}, {"bob", 60.0f, "x"},
    };
    int32_t i = 0;
    for (const Person& person : rows) {
        BaDbRow* row = BaDbRowCreate(p.table);
        setInt(row, p.id, i++);
        if (person.name) setText(row, p.name, person.name);
        setReal(row, p.weight, person.weight);
        if (person.nick) setString(row, p.nick, person.nick);
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_EQ(BaDbRowCommit(row), 1);
    }
    return p;
}

// Ids start at 0, so -1 cannot be mistaken for a row.
int32_t idOf(const People& p, const BaDbRow* row) { return row ? getInt(row, p.id) : -1; }

TEST_F(DbFindTest, FindRowGivesTheFirstRowHoldingAnEqualValue) {
    People p = people(*this);
    float seventy = 70.0f, none = 1.0f;
    const char* x = "x";
    char bobField[12] = "bob";
    struct Case {
        // A value is passed in the form its cell has: the characters themselves for a character
        // array, a pointer to the number for a real, and the address of a text pointer for a
        // string. "bob" is only 4 bytes against a field of 12, so the comparison has to stop at
        // its terminator.
        const char* what;
        const BaDbColumn* column;
        const void* value;
        int32_t expectedId;
    } cases[] = {
        {"a short text against a wider field", p.name, "bob", 1},
        {"a full field", p.name, bobField, 1},
        {"a row lacking the value is skipped", p.name, "ann", 2},
        {"a prefix is not equal", p.name, "bo", -1},
        {"a real", p.weight, &seventy, 0},
        {"no such real", p.weight, &none, -1},
        {"a string by its text", p.nick, &x, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(idOf(p, BaDbTableFindRow(p.table, c.column, c.value)), c.expectedId) << c.what;
    EXPECT_EQ(BaDbTableFindRow(p.table, p.name, nullptr), nullptr);
}

TEST_F(DbFilterTest, SelectMovesMatchingRowsToTheFrontInTheirOrder) {
    BaDbTable* table = makeTable("t");
    BaDbColumn* id = addColumn(table, "id", BA_DB_INTEGER);
    BaDbColumn* v = addColumn(table, "v", BA_DB_INTEGER);
    // Looking for 3 in 1, 3, 2, 3 matches ids 1 and 3, which move to rows 0 and 1 in that order.
    int32_t values[] = {1, 3, 2, 3};
    for (int32_t i = 0; i < 4; ++i) {
        BaDbRow* row = BaDbRowCreate(table);
        setInt(row, id, i);
        setInt(row, v, values[i]);
        ASSERT_EQ(BaDbRowCommit(row), 1);
    }
    int32_t three = 3, nine = 9;
    EXPECT_EQ(BaDbTableSelectRows(table, v, &three), 2);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 0), id), 1);
    EXPECT_EQ(getInt(BaDbTableGetRow(table, 1), id), 3);
    // Only the absence of a 3 is checked here: the order of the rows left behind is not something
    // the test relies on.
    EXPECT_NE(getInt(BaDbTableGetRow(table, 2), v), 3);
    EXPECT_NE(getInt(BaDbTableGetRow(table, 3), v), 3);
    EXPECT_EQ(BaDbTableGetRowCount(table), 4) << "nothing is removed";
    expectNumbered(table);
    EXPECT_EQ(BaDbTableSelectRows(table, v, &nine), 0);
    EXPECT_EQ(BaDbTableGetRowCount(table), 4);
}

TEST_F(DbFilterTest, SelectAndFilterOnEachType) {
    People p = people(*this);
    const char* x = "x";
    const char* nobody = nullptr;
    float seventy = 70.0f;
    struct Case {
        const char* what;
        const BaDbColumn* column;
        const void* value;
        std::vector<int32_t> selectedIds;
    } cases[] = {
        {"character array", p.name, "bob", {1, 3}},
        {"real", p.weight, &seventy, {0, 2}},
        {"string", p.nick, &x, {0, 3}},
        {"a null string is a value; a missing one is not", p.nick, &nobody, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round moved rows, so they are put back in id order before the next
        // selection; the expected ids depend on it.
        BaDbTableSortByColumn(p.table, p.id);
        int32_t count = BaDbTableSelectRows(p.table, c.column, c.value);
        ASSERT_EQ(count, int32_t(c.selectedIds.size()));
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(idOf(p, BaDbTableGetRow(p.table, i)), c.selectedIds[i]);
        expectNumbered(p.table);
    }

    // A null text stored as a value is selected by a null.
    BaDbRow* copy = BaDbRowCopy(BaDbTableGetRow(p.table, 0));
    // Which row stands first after a selection that matched nothing is not assumed, so the id is
    // read from the copy.
    int32_t copiedId = getInt(copy, p.id);
    setString(copy, p.nick, nullptr);
    ASSERT_EQ(BaDbRowCommit(copy), 1);
    EXPECT_EQ(BaDbTableSelectRows(p.table, p.nick, &nobody), 1);
    EXPECT_EQ(idOf(p, BaDbTableGetRow(p.table, 0)), copiedId);

    BaDbTableSortByColumn(p.table, p.id);
    // There are five rows by now, numbered 0 to 4, and a nonzero result keeps a row, so those with
    // index 1 and 3 stay. The callback reads row->index, which relies on the numbering being right
    // after the sort.
    EXPECT_EQ(BaDbTableFilter(p.table, [](const BaDbRow* row) { return int(row->index % 2 == 1); }), 2);
    EXPECT_EQ(idOf(p, BaDbTableGetRow(p.table, 0)), 1);
    EXPECT_EQ(idOf(p, BaDbTableGetRow(p.table, 1)), 3);
    expectNumbered(p.table);
}

}  // namespace
