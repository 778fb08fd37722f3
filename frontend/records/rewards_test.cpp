/*
 * Tests the progress store through its public functions, on tables built in memory and on real
 * files in the fixture's folder. Each test begins with a store open for "Player"; small track and
 * bike databases supply the rules and access rows, and the states they change are read back by
 * name. The later tests close and reopen the store to check what reaches the file, including
 * damaged, missing and half-written ones.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/database/database_file.h"
#include "engine/streams/streams.h"
#include "frontend/testing/records_testing.h"
#include "world/bikes/bikes.h"
#include "world/track/trackdesc.h"

namespace {

using frtest::AddRow;
using frtest::boxes;
using frtest::Cell;
using frtest::MakeTable;
using frtest::RecordsTest;

// A track with an empty database of its own, destroyed with the object. Tables made by rules and
// access belong to that database.
struct TrackDb {
    ZrTrackDesc track{};
    TrackDb(const char* name) {
        std::strcpy(track.header.sName, name);
        track.database = BaDatabaseCreate(name);
    }
    ~TrackDb() {
        if (track.database) BaDatabaseDestroy(track.database);
    }
    // Has the columns that KvRewardRulesApply and KvRewardOperationApply look up; if one were
    // lacking they would return 0 without doing anything.
    BaDbTable* rules() {
        return MakeTable(track.database, "rules", {"gametype", "difficulty", "direction", "comparison", "state",
                                                   "operation"},
                         {"value", "opvalue"});
    }
    BaDbTable* access() { return MakeTable(track.database, "access", {"feature", "state", "comparison"}, {"value"}); }
};

struct RewardTest : RecordsTest {
    void SetUp() override {
        // The base set-up comes first, so that its preparations are in place when the store file
        // is opened.
        RecordsTest::SetUp();
        ASSERT_EQ(KvRewardOpen("Player"), 1);
    }
};

TEST_F(RewardTest, RuleOperationsAndComparisons) {
    TrackDb t("meadow");
    BaDbTable* rules = t.rules();
    ASSERT_NE(rules, nullptr);
    struct Op {
        int32_t start;
        const char* operation;
        int32_t opvalue;
        int32_t after;
    };
    // An opvalue of 34 wraps to bit 2, bit 31 gives the most negative integer, and ADD wraps past
    // the largest one. The unknown SUB leaves 7 as it was.
    const Op ops[] = {
        {1, "BIT", 2, 5}, {1, "BIT", 34, 5}, {0, "BIT", 31, INT32_MIN}, {1, "ADD", -3, -2},
        {INT32_MAX, "ADD", 1, INT32_MIN}, {7, "SUB", 1, 7},
    };
    for (const Op& op : ops) {
        KvRewardSetState("S", op.start);
        ASSERT_TRUE(AddRow(rules, {{"state", "S"}, {"operation", op.operation}, {"opvalue", op.opvalue}}));
        // The rows pile up in one table over the loop, so the one just added is picked as the
        // last.
        EXPECT_EQ(KvRewardOperationApply(rules, BaDbTableGetRow(rules, BaDbTableGetRowCount(rules) - 1)), 1);
        EXPECT_EQ(KvRewardGetState("S"), op.after) << op.operation << " " << op.opvalue;
    }

    BaDbTable* access = t.access();
    struct Cmp {
        int32_t current;
        const char* comparison;
        int32_t target;
        int holds;
    };
    // Both bit words count set bits: 7 has three, 8 one and -1 all 32. The last two rows show that
    // operators match in full; BITS with a target of 0 would hold if a prefix were enough.
    const Cmp cmps[] = {
        {7, "BIT", 3, 1},       {8, "BIT", 3, 0},        {INT32_MIN, "BITCOUNT", 1, 1}, {-1, "BIT", 32, 1},
        {3, "BITCOUNT", 3, 0},  {1, "<", 2, 1},          {2, "<", 2, 0},                {2, "==", 2, 1},
        {3, ">", 2, 1},         {2, ">", 2, 0},          {0, "*", 99, 1},               {2, "=", 2, 0},
        {2, "BITS", 0, 0},
    };
    for (const Cmp& c : cmps) {
        KvRewardSetState("C", c.current);
        ASSERT_TRUE(AddRow(access, {{"state", "C"}, {"comparison", c.comparison}, {"value", c.target}}));
        EXPECT_EQ(KvRewardCompare(access, BaDbTableGetRow(access, BaDbTableGetRowCount(access) - 1)), c.holds)
            << c.current << " " << c.comparison << " " << c.target;
    }
    // A state the player does not have counts as 0.
    ASSERT_TRUE(AddRow(access, {{"state", "NEVERSET"}, {"comparison", "=="}, {"value", 0}}));
    EXPECT_EQ(KvRewardCompare(access, BaDbTableGetRow(access, BaDbTableGetRowCount(access) - 1)), 1);
    // Without its columns a comparison never holds.
    BaDbTable* bare = MakeTable(t.track.database, "bare", {"state"}, {"value"});
    // This table has no comparison, operation or opvalue column, so both functions stop before
    // they look at the state.
    ASSERT_TRUE(AddRow(bare, {{"state", "C"}, {"value", 0}}));
    EXPECT_EQ(KvRewardCompare(bare, BaDbTableGetRow(bare, 0)), 0);
    EXPECT_EQ(KvRewardOperationApply(bare, BaDbTableGetRow(bare, 0)), 0);
}

TEST_F(RewardTest, TrackRulesMatchInOrderAndSeeEarlierChanges) {
    TrackDb t("meadow");
    EXPECT_EQ(KvRewardRulesApply(&t.track, "ARCADE", 1, 'F', 'E'), 0);  // no rules table
    BaDbTable* rules = t.rules();
    // Arguments follow the order in which a rule is read: what must match, the test on the result,
    // then the change to a state.
    auto rule = [&](const char* type, const char* diff, const char* dir, const char* cmp, int32_t value,
                    const char* state, const char* op, int32_t opvalue) {
        ASSERT_TRUE(AddRow(rules, {{"gametype", type}, {"difficulty", diff}, {"direction", dir},
                                   {"comparison", cmp}, {"value", value}, {"state", state},
                                   {"operation", op}, {"opvalue", opvalue}}));
    };
    // The full words and the "<2" show that one leading character is enough for difficulty,
    // direction and comparison.
    rule("ARCADE", "Easy", "Forward", "<2", 2, "WINS", "ADD", 1);
    rule("ARCADE", "Hard", "*", "*", 0, "HARDRACES", "ADD", 1);
    rule("*any", "*", "Back", "=", 3, "THIRDBACK", "BIT", 0);
    rule("TIME", "*", "*", ">", 100, "SLOW", "ADD", 1);
    rule("ARCADE", "*", "*", "*", 0, "CHAIN", "ADD", 10);
    rule("ARCADE", "*", "*", "*", 0, "CHAIN", "BIT", 0);  // sees the ADD above
    // These two must never fire: the first has an unknown comparison, and the second a game type
    // that merely starts with ARCADE.
    rule("ARCADE", "*", "*", "?", 0, "NEVER", "ADD", 1);
    rule("ARCADEX", "*", "*", "*", 0, "NEVER", "ADD", 1);

    EXPECT_EQ(KvRewardRulesApply(&t.track, "ARCADE", 1, 'F', 'E'), 1);
    EXPECT_EQ(KvRewardGetState("WINS"), 1);
    // The ADD makes 10 from 0, then BIT 0 makes it 11. In the opposite order it would also end at
    // 11, but the next run below gives 21 because bit 0 is already set.
    EXPECT_EQ(KvRewardGetState("CHAIN"), 11);
    EXPECT_EQ(KvRewardRulesApply(&t.track, "ARCADE", 2, 'F', 'E'), 1);
    EXPECT_EQ(KvRewardGetState("WINS"), 1);  // only results below 2
    EXPECT_EQ(KvRewardGetState("CHAIN"), 21);
    // Direction 'B' also fits the "*any" rule, but its value of 3 does not equal 101, so only SLOW
    // changes.
    EXPECT_EQ(KvRewardRulesApply(&t.track, "TIME", 101, 'B', 'H'), 1);
    EXPECT_EQ(KvRewardGetState("HARDRACES"), 0);  // arcade rules do nothing after a time trial
    EXPECT_EQ(KvRewardGetState("SLOW"), 1);
    EXPECT_EQ(KvRewardGetState("CHAIN"), 21);
    // Now the result is 3 and the "*any" rule applies to a time trial as well, setting bit 0 of
    // THIRDBACK.
    EXPECT_EQ(KvRewardRulesApply(&t.track, "TIME", 3, 'B', 'M'), 1);
    EXPECT_EQ(KvRewardGetState("THIRDBACK"), 1);
    EXPECT_EQ(KvRewardGetState("NEVER"), 0);
}

TEST_F(RewardTest, TrackAndBikeAccess) {
    TrackDb t("meadow");
    // Filled with 9 so that an output the function failed to write would show.
    int32_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(KvRewardTrackAccess(&t.track, &out[0], &out[1], &out[2], &out[3]), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 1);

    BaDbTable* access = t.access();
    // X has not been set and counts as 0 here, so this row fails and the next one, which always
    // holds, has to override it.
    ASSERT_TRUE(AddRow(access, {{"feature", "VISIBLE"}, {"state", "X"}, {"comparison", "=="}, {"value", 5}}));
    ASSERT_TRUE(AddRow(access, {{"feature", "VISIBLE"}, {"state", "X"}, {"comparison", "*"}, {"value", 0}}));
    ASSERT_TRUE(AddRow(access, {{"feature", "ACCESSABLE"}, {"state", "X"}, {"comparison", ">"}, {"value", 0}}));
    ASSERT_TRUE(AddRow(access, {{"feature", "REVERSE"}, {"state", "X"}, {"comparison", "BIT"}, {"value", 1}}));
    ASSERT_TRUE(AddRow(access, {{"feature", "HARD"}, {"state", "MEADOWMEDALS"}, {"comparison", "BITCOUNT"},
                                {"value", 1}}));
    // An unknown feature must be passed over without changing any output.
    ASSERT_TRUE(AddRow(access, {{"feature", "OTHER"}, {"state", "X"}, {"comparison", "<"}, {"value", 0}}));
    EXPECT_EQ(KvRewardTrackAccess(&t.track, &out[0], &out[1], &out[2], &out[3]), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);  // the second VISIBLE row decides
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 0);
    // With X at 2 the ">" row holds, and so does REVERSE, since 2 has one set bit.
    KvRewardSetState("X", 2);
    // One set bit anywhere in the medal state meets the HARD row's BITCOUNT of 1.
    KvRewardSetState("MEADOWMEDALS", 0x40);
    EXPECT_EQ(KvRewardTrackAccess(&t.track, &out[0], &out[1], &out[2], &out[3]), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[3], 1);

    ZrBikeDesc bike{};
    bike.database = BaDatabaseCreate("bike");
    int32_t b[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(KvRewardBikeAccess(&bike, &b[0], &b[1], &b[2], &b[3], &b[4]), 0);
    // The four access values keep their default of 1 without an access table.
    EXPECT_EQ(b[0] + b[1] + b[2] + b[3], 4);
    EXPECT_EQ(b[4], 0);
    BaDbTable* bikeAccess = MakeTable(bike.database, "access", {"feature", "state", "comparison"}, {"value"});
    MakeTable(bike.database, "Modified", {"part"}, {});
    // X is still 2 from the track part, so "<" 2 fails and closes MANUAL, while "==" 2 below holds
    // for AI. The two features without rows stay at 1.
    ASSERT_TRUE(AddRow(bikeAccess, {{"feature", "MANUAL"}, {"state", "X"}, {"comparison", "<"}, {"value", 2}}));
    ASSERT_TRUE(AddRow(bikeAccess, {{"feature", "AI"}, {"state", "X"}, {"comparison", "=="}, {"value", 2}}));
    EXPECT_EQ(KvRewardBikeAccess(&bike, &b[0], &b[1], &b[2], &b[3], &b[4]), 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[4], 1);
    BaDatabaseDestroy(bike.database);
}

TEST_F(RewardTest, MedalLevelsFromTheTrackState) {
    struct Case {
        int32_t state;
        int32_t levels[6];
    };
    // In 0x24 the top bit of the first two groups is set. In 0x03 the higher of two bits wins,
    // giving 2, and bit 15 is the lowest bit of the sixth group.
    const Case cases[] = {
        {0x24, {3, 3, 0, 0, 0, 0}},
        {0x03, {2, 0, 0, 0, 0, 0}},
        {0x01 << 15, {0, 0, 0, 0, 0, 1}},
        {int32_t(0xFFFFFFFFu), {3, 3, 3, 3, 3, 3}},
        {0, {0, 0, 0, 0, 0, 0}},
    };
    // The mixed case checks that the name is put in capitals before the lookup.
    TrackDb t("Meadow");
    for (const Case& c : cases) {
        KvRewardSetState("MEADOWMEDALS", c.state);
        int32_t medals[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(KvRewardGetMedals(&t.track, medals), 1);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(medals[k], c.levels[k]) << std::hex << c.state << " medal " << k;
    }
    // A long track name is cut like every stored state name.
    TrackDb longName("averyveryverylongtrack");
    // These are the first 19 characters of the full state name, so the MEDALS ending is lost
    // altogether and the lookup must still arrive here.
    KvRewardSetState("AVERYVERYVERYLONGTR", 0x04);
    int32_t medals[6] = {};
    KvRewardGetMedals(&longName.track, medals);
    EXPECT_EQ(medals[0], 3);
}

// Two players share one file, and each must get back the states they left.
TEST_F(RewardTest, PlayersKeepTheirOwnStatesThroughTheFile) {
    KvRewardSetState("WINS", 3);
    KvRewardClose();
    const std::string saved = folder.contents("misc/database.ddb");
    EXPECT_NE(saved, "<missing>");
    EXPECT_EQ(saved.find("WINS"), std::string::npos);  // stored scrambled

    ASSERT_EQ(KvRewardOpen("A second player whose name is long"), 1);
    EXPECT_EQ(KvRewardGetState("WINS"), 0);
    KvRewardSetState("WINS", 7);
    KvRewardClose();
    // Both long names are cut to "A second player who" and therefore count as one player.
    ASSERT_EQ(KvRewardOpen("A second player whose name is longer still"), 1);  // the same 19 characters
    EXPECT_EQ(KvRewardGetState("WINS"), 7);
    KvRewardClose();
    ASSERT_EQ(KvRewardOpen("Player"), 1);
    EXPECT_EQ(KvRewardGetState("WINS"), 3);
    // The working table was saved with the other player's rows in it, so a count of 1 shows that
    // it was emptied before Player's single state was copied in.
    EXPECT_EQ(BaDbTableGetRowCount(BaDatabaseFindTable(kvGRewardDatabase, "player")), 1);
}

TEST_F(RewardTest, BadStoresAreKeptAsideAndANewOneStarted) {
    KvRewardSetState("WINS", 3);
    KvRewardClose();
    const std::string good = folder.contents("misc/database.ddb");
    // Makes sure that half of the file, used below, is still a real piece of a store.
    ASSERT_GT(good.size(), 40u);

    // Truncated, not a store at all, and a store under another key.
    BaDatabase* foreign = BaDatabaseCreate("progress");
    // The table has the right name and column names, so it is the different key that sets this
    // store apart.
    MakeTable(foreign, "state", {"player", "state"}, {"value"});
    BaDatabaseScramble(foreign, 0x12345678u);
    BaStream* memory = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(BaChunkWrite(memory, baCHUNKDATABASE, foreign, 0), 1);
    // Closing a memory stream hands its buffer over through the descriptor, and the test then has
    // to free it.
    BaMemoryDescriptor out{};
    BaStreamClose(memory, &out);
    const std::string foreignBytes(static_cast<const char*>(out.buffer), out.size);
    BaMemoryFree(out.buffer);
    BaDatabaseDestroy(foreign);

    // From the second round on a kept-aside file already exists, so this also checks that the
    // newer bad store replaces it.
    for (const std::string& bad : {good.substr(0, good.size() / 2), std::string("not a store"), foreignBytes}) {
        ASSERT_TRUE(folder.makeFile("misc/database.ddb", bad));
        ASSERT_EQ(KvRewardOpen("Player"), 1);
        EXPECT_EQ(KvRewardGetState("WINS"), 0);
        EXPECT_EQ(folder.contents("misc/database.bad"), bad);
        KvRewardSetState("WINS", 1);
        KvRewardClose();
        // Reopening proves that the replacement store was written and can be read, not just held
        // in memory.
        ASSERT_EQ(KvRewardOpen("Player"), 1);
        EXPECT_EQ(KvRewardGetState("WINS"), 1);
        // The store must be closed before the next bad file is planted. Otherwise KvRewardOpen
        // would first save the open store over it.
        KvRewardClose();
    }
    EXPECT_TRUE(boxes().empty());
}

// As the game runs, a missing file is a fatal "unable to open" unless its
// opener allows for it. A bad store kept aside by a run that ended before
// writing the new one leaves none behind.
TEST_F(RewardTest, AMissingStoreIsNotFatalWithFileErrorsReported) {
    ReportFileErrors();
    // Closes the fixture's store, as KvRewardOpen would otherwise write it over the bad file made
    // next.
    KvRewardClose();
    ASSERT_TRUE(folder.makeFile("misc/database.ddb", "not a store"));
    EXPECT_EQ(KvRewardOpen("Player"), 1);  // kept aside, a new one started
    EXPECT_EQ(folder.contents("misc/database.bad"), "not a store");
    KvRewardClose();
    ASSERT_EQ(std::remove(folder.host("misc/database.ddb").c_str()), 0);  // as if that run never closed it
    EXPECT_EQ(KvRewardOpen("Player"), 1);
    // The quiet opens must have put error reporting back on.
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    StopReporting();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(exits, 0);
}

// A write that fails after a few bytes.
uint32_t (*gRealWrite)(BaFileHandle, const void*, uint32_t) = nullptr;
// Bytes let through so far, added up over all calls; a test sets it to 0 before it installs
// failingWrite.
uint32_t gWritten = 0;
uint32_t failingWrite(BaFileHandle handle, const void* buffer, uint32_t count) {
    // A call that would take the total past 30 bytes writes nothing and reports 0. The calls
    // before it did reach the file, so a partial one is left for the store to clean up.
    if (gWritten + count > 30) return 0;
    gWritten += count;
    return gRealWrite(handle, buffer, count);
}

TEST_F(RewardTest, AFailedWriteLeavesTheOldFileWholeAndTheStorePlain) {
    KvRewardSetState("WINS", 3);
    KvRewardClose();
    const std::string before = folder.contents("misc/database.ddb");
    ASSERT_EQ(KvRewardOpen("Player"), 1);
    KvRewardSetState("WINS", 4);

    BaFileSystem* fs = BaFileSystemGet();
    // The real function must be kept before the swap, since failingWrite passes the early calls on
    // to it.
    gRealWrite = fs->Write;
    gWritten = 0;
    fs->Write = failingWrite;
    EXPECT_EQ(KvRewardStoreStates(), 0);
    // Put back before anything else is checked, because the close below has to write for real.
    fs->Write = gRealWrite;
    EXPECT_EQ(folder.contents("misc/database.ddb"), before);
    EXPECT_EQ(folder.contents("misc/database.tmp"), "<missing>");
    // The database in memory is plain again: lookups by name still work.
    EXPECT_NE(BaDatabaseFindTable(kvGRewardDatabase, "player"), nullptr);
    EXPECT_EQ(KvRewardGetState("WINS"), 4);
    // The failed save lost nothing in memory, so this second attempt brings the 4 to the file.
    KvRewardClose();
    ASSERT_EQ(KvRewardOpen("Player"), 1);
    EXPECT_EQ(KvRewardGetState("WINS"), 4);
}

}  // namespace
