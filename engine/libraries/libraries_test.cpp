/*
 * Checks the library table through callbacks that record their work: loading logs the full name
 * and makes a heap string of it, destroying logs that string and deletes it. The two logs are
 * globals because the callbacks take no context argument, and they show the order and number of
 * loads and destroys. The fixture opens the memory system before initialising the library, whose
 * table is allocated from it, and destroys the library after each test. The last test works
 * without the fixture, since it needs null callbacks and an allocator that fails.
 */
#include "engine/libraries/libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"

namespace {

// Objects are strings holding the full name they were loaded from. Files
// whose name holds "missing" cannot be loaded.
std::vector<std::string> gLoads;
std::vector<std::string> gDestroyed;

void* loadName(const char* fullName) {
    // Logged before the failure check, so refused names count as attempts too.
    gLoads.push_back(fullName);
    if (std::strstr(fullName, "missing")) return nullptr;
    return new std::string(fullName);
}

void destroyName(void* object) {
    auto* name = static_cast<std::string*>(object);
    // The text is copied into the log before the object holding it is deleted.
    gDestroyed.push_back(*name);
    delete name;
}

// A null object gives a readable text, so a comparison with a free handle fails with a message
// instead of a crash.
std::string nameOf(void* object) { return object ? *static_cast<std::string*>(object) : "<null>"; }

struct LibTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(_baMemoryOpen(), 1);
        gLoads.clear();
        gDestroyed.clear();
        ASSERT_EQ(BaLibInit(&lib, loadName, destroyName), 1);
    }
    // Also runs after a test that has destroyed the library itself; BaLibClear then returns at
    // once on the null table.
    void TearDown() override { BaLibDestroy(&lib); }

    BaLib lib;
};

TEST_F(LibTest, HandlesGrowTheTableAndKeepEmptyGaps) {
    EXPECT_EQ(BaLibGetCount(&lib), 1u);
    EXPECT_STREQ(BaLibGetPath(&lib), "");
    EXPECT_EQ(BaLibGetObject(&lib, 0), nullptr) << "handle 0 is free after init";

    // Handle 5 on the one-entry table makes it grow to 6 entries, of which 0 to 4 must read as
    // free.
    ASSERT_EQ(BaLibLoadObject(&lib, "normal.dff", 5), 1);
    EXPECT_EQ(BaLibGetCount(&lib), 6u);
    for (uint32_t h = 0; h < 5; ++h) EXPECT_EQ(BaLibGetObject(&lib, h), nullptr) << "handle " << h;
    EXPECT_EQ(nameOf(BaLibGetObject(&lib, 5)), "normal.dff");
    EXPECT_EQ(BaLibGetObject(&lib, 6), nullptr) << "a handle equal to the count";

    // A lower handle fills a gap without changing the count.
    ASSERT_EQ(BaLibLoadObject(&lib, "low.dff", 2), 1);
    EXPECT_EQ(BaLibGetCount(&lib), 6u);
    EXPECT_EQ(nameOf(BaLibGetObject(&lib, 2)), "low.dff");

    // The limit is tested only when the object is added, so far.dff is loaded first and then
    // destroyed. The count stays because that test comes before any growth.
    EXPECT_EQ(BaLibLoadObject(&lib, "far.dff", baLIBHANDLELIMIT), 0);
    EXPECT_EQ(BaLibGetCount(&lib), 6u);
    EXPECT_TRUE(gDestroyed.size() == 1 && gDestroyed[0] == "far.dff") << "the refused object was destroyed";
}

TEST_F(LibTest, AUsedHandleRefusesASecondObjectAndKeepsTheFirst) {
    ASSERT_EQ(BaLibLoadObject(&lib, "first", 1), 1);
    EXPECT_EQ(BaLibLoadObject(&lib, "second", 1), 0);
    EXPECT_EQ(gDestroyed, std::vector<std::string>{"second"}) << "the loaded newcomer is destroyed";
    EXPECT_EQ(nameOf(BaLibGetObject(&lib, 1)), "first");

    int other = 0;
    // A refused add leaves the object with the caller, so this stack integer never reaches
    // destroyName, which would delete it.
    EXPECT_EQ(BaLibAddObject(&lib, &other, "other", 1), 0);
    // Handle 3 would have grown the table to 4 entries; the count of 2 below shows that the null
    // object is refused before growth.
    EXPECT_EQ(BaLibAddObject(&lib, nullptr, "none", 3), 0) << "a null object would look like a free handle";
    EXPECT_EQ(BaLibGetCount(&lib), 2u);
}

TEST_F(LibTest, LoadsCallTheCallbackOnceWithPathAndNameAndStopAtTheFirstFailure) {
    ASSERT_EQ(BaLibSetPath(&lib, "data/common/"), 1);
    EXPECT_STREQ(BaLibGetPath(&lib), "data/common/");

    BaLibName names[3] = {};
    std::strcpy(names[0].name, "a.dff");
    names[0].handle = 1;
    std::strcpy(names[1].name, "missing.dff");
    names[1].handle = 2;
    std::strcpy(names[2].name, "c.dff");
    names[2].handle = 3;
    // The first element fills handle 1 and brings the count to 2. The second gets null from the
    // callback, so handle 2 is never added and the loop ends before the third.
    EXPECT_EQ(BaLibAddObjects(&lib, names, 3), 0);
    EXPECT_EQ(gLoads, (std::vector<std::string>{"data/common/a.dff", "data/common/missing.dff"}));
    EXPECT_EQ(nameOf(BaLibGetObject(&lib, 1)), "data/common/a.dff");
    EXPECT_EQ(BaLibGetObject(&lib, 3), nullptr) << "the third was never tried";
    EXPECT_EQ(BaLibGetCount(&lib), 2u);

    EXPECT_EQ(BaLibAddObjects(&lib, names, 0), 1);
    // The count is tested before the array pointer, so a null array passes when there is nothing
    // to load.
    EXPECT_EQ(BaLibAddObjects(&lib, nullptr, -4), 1);
    EXPECT_EQ(gLoads.size(), 2u);

    // A name that fills its whole field without a terminator is refused,
    // not read past.
    BaLibName full{};
    std::memset(full.name, 'x', sizeof full.name);
    full.handle = 4;
    EXPECT_EQ(BaLibAddObjects(&lib, &full, 1), 0);
    EXPECT_EQ(gLoads.size(), 2u);
}

TEST_F(LibTest, FindMatchesTheExactNameInHandleOrder) {
    int a = 1, b = 2;
    // The higher handle is filled first, so a search in order of insertion would give b; the scan
    // by handle meets a at 2 before b at 4.
    ASSERT_EQ(BaLibAddObject(&lib, &b, "Wheel", 4), 1);
    ASSERT_EQ(BaLibAddObject(&lib, &a, "Wheel", 2), 1);
    EXPECT_EQ(BaLibFindObject(&lib, "Wheel"), &a);
    EXPECT_EQ(BaLibFindObject(&lib, "wheel"), nullptr) << "letter case counts";
    EXPECT_EQ(BaLibFindObject(&lib, "Whee"), nullptr);
    EXPECT_EQ(BaLibFindObject(&lib, nullptr), nullptr);
    // These objects are not the callback's: take them out before teardown.
    lib.destroy = _baLibDestroyNothing;
}

TEST_F(LibTest, ClearDestroysEveryObjectAndKeepsTheCount) {
    // Handles 0 and 3 leave a gap at 1 and 2, which clearing must skip: two destroys are logged
    // for four entries.
    ASSERT_EQ(BaLibLoadObject(&lib, "one", 0), 1);
    ASSERT_EQ(BaLibLoadObject(&lib, "three", 3), 1);
    BaLibClear(&lib);
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(BaLibGetCount(&lib), 4u);
    EXPECT_EQ(BaLibGetObject(&lib, 3), nullptr);
    EXPECT_EQ(BaLibFindObject(&lib, "three"), nullptr);
    ASSERT_EQ(BaLibLoadObject(&lib, "again", 3), 1) << "a cleared handle is free again";

    BaLibDestroy(&lib);
    EXPECT_EQ(gDestroyed.back(), "again");
    EXPECT_EQ(BaLibGetObject(&lib, 0), nullptr);
    // Refused on the null table before the callback is reached, so the last logged load is still
    // the earlier one.
    EXPECT_EQ(BaLibLoadObject(&lib, "late", 0), 0) << "a destroyed library loads nothing";
    EXPECT_EQ(gLoads.back(), "again");
}

TEST_F(LibTest, NamesAndPathsThatDoNotFitTheirFieldsAreRefused) {
    const std::string longest(15, 'n');
    // 15 characters and the terminator fill the 16-byte name exactly; one more is refused.
    EXPECT_EQ(BaLibLoadObject(&lib, longest.c_str(), 1), 1);
    EXPECT_EQ(BaLibLoadObject(&lib, (longest + "n").c_str(), 2), 0);
    int object = 0;
    EXPECT_EQ(BaLibAddObject(&lib, &object, (longest + "n").c_str(), 2), 0);

    // Path and name together hold at most 127 characters.
    const std::string name = "file.dff";
    // 119 path characters and the 8 of the name make 127, the most that fits with a terminator.
    // The next path is one longer, which makes 128.
    ASSERT_EQ(BaLibSetPath(&lib, std::string(127 - name.size(), 'p').c_str()), 1);
    EXPECT_EQ(BaLibLoadObject(&lib, name.c_str(), 3), 1);
    ASSERT_EQ(BaLibSetPath(&lib, std::string(128 - name.size(), 'p').c_str()), 1);
    const size_t loadsBefore = gLoads.size();
    EXPECT_EQ(BaLibLoadObject(&lib, name.c_str(), 4), 0);
    EXPECT_EQ(gLoads.size(), loadsBefore) << "nothing is loaded under a cut name";

    // The path field holds 263 characters.
    ASSERT_EQ(BaLibSetPath(&lib, "kept/"), 1);
    EXPECT_EQ(BaLibSetPath(&lib, std::string(263, 'q').c_str()), 1);
    EXPECT_EQ(std::strlen(BaLibGetPath(&lib)), 263u);
    // Set back to a short path, so that the refused one below would show if any of it were
    // written.
    ASSERT_EQ(BaLibSetPath(&lib, "kept/"), 1);
    EXPECT_EQ(BaLibSetPath(&lib, std::string(264, 'q').c_str()), 0);
    EXPECT_STREQ(BaLibGetPath(&lib), "kept/");
}

TEST(LibDefaults, NullCallbacksLoadNothingAndAFailedInitLeavesTheStructure) {
    ASSERT_EQ(_baMemoryOpen(), 1);
    BaLib lib;
    ASSERT_EQ(BaLibInit(&lib, nullptr, nullptr), 1);
    // The default load callback gives null, so loading fails even for a free handle; adding a
    // ready object needs no load callback and still works.
    EXPECT_EQ(BaLibLoadObject(&lib, "anything", 1), 0);
    int object = 0;
    EXPECT_EQ(BaLibAddObject(&lib, &object, "kept", 1), 1);
    BaLibDestroy(&lib);  // the default destroy leaves the object alone
    EXPECT_EQ(object, 0);

    const BaMemoryTable saved = _bagMemoryTable;
    // Both allocation entries are made to fail, so the init gets no memory. The saved table is put
    // back right after the call, before the comparison, so later tests can allocate again.
    _bagMemoryTable.Allocate = [](uint32_t) -> void* { return nullptr; };
    _bagMemoryTable.AllocateZeroed = [](uint32_t, uint32_t) -> void* { return nullptr; };
    BaLib untouched;
    // A non-zero fill exposes even a zero written by the failed init, such as the path's first
    // byte.
    std::memset(&untouched, 0x5A, sizeof untouched);
    const BaLib before = untouched;
    EXPECT_EQ(BaLibInit(&untouched, nullptr, nullptr), 0);
    _bagMemoryTable = saved;
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
}

}  // namespace
