/*
 * Tests ZrTrackDescRaceTablesRead by building small database tables and checking the track it
 * fills in. The fixture makes an empty database and five gates. A test adds its tables, calls Read
 * with 1 for forward or 0 for reverse, then walks the closed ring of waypoints or looks at the
 * settings. Tables must be in place before Read, and a table is destroyed before another of the
 * same name takes its place. The difficulty level is a global shared between tests, so the fixture
 * resets it on both sides of a test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "race/app/globals.h"
#include "world/testing/track_testing.h"
#include "world/testing/world_testing.h"
#include "world/track/trackdesc.h"

namespace {

using wtest::AddTable;
using wtest::Gate;
using wtest::Value;

// The fixture owns the database and the waypoint ring inside track; gates is the plain copy that
// results are compared with, indexed by waypoint id.
struct RaceTablesTest : wtest::WorldFixture {
    ZrTrackDesc track{};
    std::vector<Gate> gates;

    void SetUp() override {
        WorldFixture::SetUp();
        // Level 0 picks the easy column. The global outlives a test, so it is set here as well as
        // in TearDown.
        gdGCurrentGameData.nDifficulty = 0;
        track.database = BaDatabaseCreate("t");
        ASSERT_NE(track.database, nullptr);
        // Five gates, each with its own offsets so that swaps show.
        for (int i = 0; i < 5; ++i) {
            Gate g;
            g.position = {10.0f * float(i), 1.0f, float(i)};
            g.direction = {1.0f, 0.0f, 0.0f};
            // Left and right have different magnitudes, so a reversal that only changes signs, or
            // only swaps sides, gives wrong numbers.
            g.leftRoad = -4.0f - float(i), g.rightRoad = 6.0f + float(i);
            g.leftBarrier = -9.0f, g.rightBarrier = 11.0f;
            g.leftGuide = -2.0f, g.rightGuide = 3.0f;
            g.raceLine = 0.25f * float(i);
            g.lighting = 0.1f * float(i);
            g.speed = 20.0f + float(i);
            gates.push_back(g);
        }
    }
    // Releases what the test made before the base fixture is taken down, the reverse of the order
    // in SetUp.
    void TearDown() override {
        ZrWaypointListDestroy(track.waypoints);
        BaDatabaseDestroy(track.database);
        gdGCurrentGameData.nDifficulty = 0;
        WorldFixture::TearDown();
    }

    // Reads the tables again into the same track. The ring of the last call is freed first, so a
    // test can read several times without leaking it.
    int Read(int32_t forward) {
        ZrWaypointListDestroy(track.waypoints);
        // Cleared so that after a failed read a null pointer proves no ring was left, and TearDown
        // does not free the old one twice.
        track.waypoints = nullptr;
        return ZrTrackDescRaceTablesRead(&track, forward);
    }

    // Follows next from the first waypoint until it comes round again. It needs a successful Read
    // before it, and a ring that does not close would keep it looping.
    std::vector<ZrWaypoint*> Ring() {
        std::vector<ZrWaypoint*> ring;
        ZrWaypoint* w = track.waypoints->first;
        // The test comes after the step because the walk starts on the waypoint that also ends it;
        // a ring of one still yields one entry.
        do {
            ring.push_back(w);
            w = w->next;
        } while (w != track.waypoints->first);
        return ring;
    }

    // An id is the row number of the gate in the waypoint table, so the list shows the order in
    // which the ring visits the rows.
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (ZrWaypoint* w : Ring()) ids.push_back(w->id);
        return ids;
    }

    // Adds a track table of one row; the values must stand in the same order as the columns.
    bool Track(const std::vector<wtest::Column>& columns, const std::vector<Value>& row) {
        return AddTable(track.database, "track", columns, {row});
    }

    // Adds one row per property, with the same three values in each, so a wrong column shows up
    // whichever property is checked.
    bool Difficulty(const std::vector<const char*>& properties, float easy, float medium, float hard) {
        std::vector<std::vector<Value>> rows;
        for (const char* p : properties) rows.push_back({p, easy, medium, hard});
        return AddTable(track.database, "difficulty",
                        {{"property", BA_DB_CHARARRAY, 16},
                         {"easy", BA_DB_REAL, 1},
                         {"medium", BA_DB_REAL, 1},
                         {"hard", BA_DB_REAL, 1}},
                        rows);
    }
};

TEST_F(RaceTablesTest, AForwardRaceRunsInRowOrderWithTheValuesAsRead) {
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    ASSERT_EQ(Read(1), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(track.waypoints->count, 5);
    // Position 2 in a forward ring is row 2: left road -4 - 2 = -6 and right road 6 + 2 = 8.
    const ZrWaypoint* w = Ring()[2];
    EXPECT_FLOAT_EQ(w->leftRoad, -6.0f);
    EXPECT_FLOAT_EQ(w->rightRoad, 8.0f);
    EXPECT_FLOAT_EQ(w->raceLine, 0.5f);
    EXPECT_FLOAT_EQ(w->lighting, 0.2f);
    EXPECT_FLOAT_EQ(w->direction.x, 1.0f);
    // The position projected on the direction: (20, 1, 2) with (1, 0, 0) gives 20.
    EXPECT_FLOAT_EQ(w->gateDistance, 20.0f);
    float speed;
    // The four bytes of the field are taken as a float by copying, without converting the value.
    std::memcpy(&speed, &w->speed, 4);
    EXPECT_FLOAT_EQ(speed, 22.0f);
    // With no checkpoint table, the first waypoint still becomes a checkpoint besides being the
    // start.
    EXPECT_EQ(Ring()[0]->flags, zrWAYPOINTCHECKPOINT | zrWAYPOINTSTART);
}

TEST_F(RaceTablesTest, AReverseRaceRunsBackwardsWithDirectionsAndSidesTurned) {
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    ASSERT_EQ(Read(0), 1);
    // Row 0 stays first in a reverse race; only the way round changes.
    EXPECT_EQ(Ids(), (std::vector<int>{0, 4, 3, 2, 1}));
    for (ZrWaypoint* w : Ring()) {
        // Looked up by id and not by ring position, since the ids keep their row numbers. Gate 3
        // has roads -7 and 9, which turn into -9 and 7.
        const Gate& g = gates[w->id];
        EXPECT_FLOAT_EQ(w->direction.x, -1.0f) << w->id;
        EXPECT_FLOAT_EQ(w->leftRoad, -g.rightRoad) << w->id;
        EXPECT_FLOAT_EQ(w->rightRoad, -g.leftRoad) << w->id;
        EXPECT_FLOAT_EQ(w->leftBarrier, -g.rightBarrier) << w->id;
        EXPECT_FLOAT_EQ(w->rightBarrier, -g.leftBarrier) << w->id;
        EXPECT_FLOAT_EQ(w->leftGuide, -g.rightGuide) << w->id;
        EXPECT_FLOAT_EQ(w->rightGuide, -g.leftGuide) << w->id;
        EXPECT_FLOAT_EQ(w->raceLine, -g.raceLine) << w->id;
        EXPECT_FLOAT_EQ(w->position.z, g.position.z) << w->id;
        // The projection uses the turned direction, so gate 3 at x 30 gets -30.
        EXPECT_FLOAT_EQ(w->gateDistance, -g.position.x) << w->id;
    }
}

TEST_F(RaceTablesTest, CheckpointsOfTheDirectionSetTimesAndLinks) {
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    // "checkfor" serves the forward direction. Its rows are out of ring order on purpose, and
    // waypoint 77 does not exist among five gates, so that row must have no effect.
    ASSERT_TRUE(AddTable(track.database, "checkfor", {{"waypoint", BA_DB_INTEGER, 1}, {"time", BA_DB_INTEGER, 1}},
                         {{2, 15}, {0, 40}, {77, 5}}));
    ASSERT_TRUE(AddTable(track.database, "track", {{"starttime", BA_DB_INTEGER, 1}}, {{5}}));
    ASSERT_EQ(Read(1), 1);
    std::vector<ZrWaypoint*> ring = Ring();
    EXPECT_EQ(ring[2]->checkpointTime, 15);
    EXPECT_TRUE(ring[2]->flags & zrWAYPOINTCHECKPOINT);
    EXPECT_EQ(ring[0]->checkpointTime, 40);
    // The time of the first waypoint plus the track's start time, times 1000: 45 becomes 45000.
    EXPECT_EQ(track.startTime, (40 + 5) * 1000);
    // The link goes to the next checkpoint ahead, not to the waypoint itself: 0 and 1 lead to 2,
    // while 2, 3 and 4 wrap round to 0.
    const int next[5] = {2, 2, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring[size_t(i)]->nextCheckpoint, ring[size_t(next[i])]) << i;

    // Reversed, there is no "checkbac": the first waypoint alone, time 30.
    ASSERT_EQ(Read(0), 1);
    for (ZrWaypoint* w : Ring()) {
        EXPECT_EQ(w->nextCheckpoint, track.waypoints->first) << w->id;
        EXPECT_EQ(bool(w->flags & zrWAYPOINTCHECKPOINT), w == track.waypoints->first) << w->id;
    }
    // The track's own 5 is added in either direction, here to the default 30.
    EXPECT_EQ(track.startTime, (30 + 5) * 1000);
}

TEST_F(RaceTablesTest, WaypointEffectsCoverStartUpToEndAndStopAtTheRing) {
    // Seven more gates make a ring with ids 0 to 11. Only flags are checked, so position and
    // direction are enough.
    for (int i = 5; i < 12; ++i) {
        Gate g;
        g.position = {10.0f * float(i), 1.0f, 0.0f};
        g.direction = {1.0f, 0.0f, 0.0f};
        gates.push_back(g);
    }
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    ASSERT_TRUE(AddTable(track.database, "wayeffec",
                         {{"start", BA_DB_INTEGER, 1}, {"end", BA_DB_INTEGER, 1}, {"effect", BA_DB_CHARARRAY, 12}},
                         {{5, 5, "LIGHTS"},
                          {5, 8, "LIGHTS"},
                          {1, 3, "TRAILS_OFF"},
                          {10, 400, "TRAILS_OFF"},
                          {-3, 1, "TRAILS_OFF"},
                          {2, 4, "lights"}}));
    // Reading in reverse shows that the ranges count ids and not places in the ring.
    ASSERT_EQ(Read(0), 1);
    for (ZrWaypoint* w : Ring()) {
        // The end is exclusive: 5 to 8 lights 5, 6 and 7, and 5 to 5 lights nothing. The
        // lower-case "lights" row would light 2, 3 and 4 if case were ignored.
        const bool lights = w->id >= 5 && w->id < 8;
        // 10 to 400 is cut at the last id, 11, without wrapping round, and -3 to 1 leaves only id
        // 0.
        const bool trailsOff = (w->id >= 1 && w->id < 3) || w->id >= 10 || w->id == 0;
        EXPECT_EQ(bool(w->flags & zrWAYPOINTLIGHTS), lights) << w->id;
        EXPECT_EQ(bool(w->flags & zrWAYPOINTTRAILSOFF), trailsOff) << w->id;
    }
}

TEST_F(RaceTablesTest, TrackSettingsTakeTheirDefaultsOrTheTableValues) {
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    ASSERT_EQ(Read(1), 1);
    EXPECT_FLOAT_EQ(track.farClip, 70.0f);
    // The low clip follows the far clip at a factor of 0.825, so a far clip of 100 further down
    // gives 82.5.
    EXPECT_FLOAT_EQ(track.lowClip, 70.0f * 0.825f);
    EXPECT_FLOAT_EQ(track.turboTimeAtStart, 3.0f);
    EXPECT_FLOAT_EQ(track.turboTimePerCheck, 1.0f);
    EXPECT_FLOAT_EQ(track.turboTimeMax, 12.0f);
    EXPECT_EQ(track.laps, 3);
    EXPECT_EQ(track.musicTrack, 0);
    EXPECT_EQ(track.startTime, 30000);

    ASSERT_TRUE(Track({{"farclip", BA_DB_REAL, 1},
                       {"laps", BA_DB_INTEGER, 1},
                       {"musictrack", BA_DB_INTEGER, 1},
                       {"turbotimemax", BA_DB_REAL, 1},
                       {"backheight", BA_DB_REAL, 1},
                       {"balance", BA_DB_REAL, 1}},
                      {100.0f, 5, 4, 9.5f, 0.3f, 0.7f}));
    ASSERT_EQ(Read(1), 1);
    EXPECT_FLOAT_EQ(track.farClip, 100.0f);
    EXPECT_FLOAT_EQ(track.lowClip, 82.5f);
    EXPECT_EQ(track.laps, 5);
    EXPECT_EQ(track.musicTrack, 4);
    EXPECT_FLOAT_EQ(track.turboTimeMax, 9.5f);
    EXPECT_FLOAT_EQ(track.backdropHeight, 0.3f);
    // This value comes from the track table although it is kept with the difficulty settings.
    EXPECT_FLOAT_EQ(track.difficulty.balance, 0.7f);
}

TEST_F(RaceTablesTest, DifficultyComesWholeFromTheChosenColumnOrNotAtAll) {
    ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
    const std::vector<const char*> all = {"maxspeedlimit", "corneringspeed", "numbikes", "minskill",
                                          "maxskill",      "minbike",        "maxbike"};
    ASSERT_TRUE(Difficulty(all, 1.5f, 7.9f, 12.25f));
    const struct {
        uint32_t level;
        float value;
        int32_t bikes;
    } cases[] = {{0, 1.5f, 1}, {1, 7.9f, 7}, {2, 12.25f, 12}, {9, 1.5f, 1}};
    for (const auto& c : cases) {
        gdGCurrentGameData.nDifficulty = c.level;
        ASSERT_EQ(Read(1), 1);
        EXPECT_EQ(track.difficulty.numBikes, c.bikes) << c.level;
        EXPECT_FLOAT_EQ(track.difficulty.maxSpeedLimit, c.value) << c.level;
        EXPECT_FLOAT_EQ(track.difficulty.maxBike, c.value) << c.level;
    }

    BaDbTableDestroy(BaDatabaseFindTable(track.database, "difficulty"));
    // "maxbike" is left out. One absent property makes the read drop the six 2.0 values too and
    // use the defaults checked below.
    ASSERT_TRUE(Difficulty({"maxspeedlimit", "corneringspeed", "numbikes", "minskill", "maxskill", "minbike"}, 2.0f,
                           2.0f, 2.0f));
    ASSERT_EQ(Read(1), 1);
    const ZrDifficultySettings& d = track.difficulty;
    EXPECT_FLOAT_EQ(d.maxSpeedLimit, 0.9f);
    EXPECT_FLOAT_EQ(d.corneringSpeed, 0.75f);
    EXPECT_EQ(d.numBikes, 19);
    EXPECT_FLOAT_EQ(d.minSkill, 0.6f);
    EXPECT_FLOAT_EQ(d.maxSkill, 1.1f);
    EXPECT_FLOAT_EQ(d.minBike, 1.0f);
    EXPECT_FLOAT_EQ(d.maxBike, 3.0f);
}

TEST_F(RaceTablesTest, WaypointTablesThatCannotBeTrustedFail) {
    std::vector<wtest::Column> shortPosition = wtest::WaypointColumns();
    // Column 0 is the position, which needs three reals.
    shortPosition[0].count = 1;
    std::vector<wtest::Column> textLighting = wtest::WaypointColumns();
    textLighting[10] = {"lighting", BA_DB_CHARARRAY, 8};
    std::vector<wtest::Column> noRaceLine = wtest::WaypointColumns();
    // Column 9 is the race line; the matching value is erased from noLineRow below so that columns
    // and values stay aligned.
    noRaceLine.erase(noRaceLine.begin() + 9);
    const std::vector<Value> row = {std::vector<float>{0, 0, 0}, std::vector<float>{1, 0, 0}, 1.0f, -5.0f, 5.0f,
                                    -8.0f, 8.0f, -3.0f, 3.0f, 0.0f, 1.0f};
    std::vector<Value> upright = row;
    // A direction of (0, 1, 0) has no horizontal part.
    upright[1] = std::vector<float>{0, 1, 0};
    std::vector<Value> missing = row;
    // An empty value in column 3, the left road.
    missing[3] = Value();
    std::vector<Value> textRow = row;
    textRow[10] = "bright";
    std::vector<Value> noLineRow = row;
    noLineRow.erase(noLineRow.begin() + 9);

    const struct {
        const char* what;
        std::vector<wtest::Column> columns;
        std::vector<std::vector<Value>> rows;
    } cases[] = {
        {"a one-real position", shortPosition, {row}},
        {"a text lighting", textLighting, {textRow}},
        {"no raceline column", noRaceLine, {noLineRow}},
        {"no rows", wtest::WaypointColumns(), {}},
        {"a gate pointing straight up", wtest::WaypointColumns(), {row, upright}},
        {"a row without its left road", wtest::WaypointColumns(), {row, missing}},
    };
    // The two bad rows stand behind a good one, so these cases also show that a ring already begun
    // is not left in the track.
    for (const auto& c : cases) {
        BaDbTableDestroy(BaDatabaseFindTable(track.database, "waypoint"));
        ASSERT_TRUE(AddTable(track.database, "waypoint", c.columns, c.rows)) << c.what;
        EXPECT_EQ(Read(1), 0) << c.what;
        EXPECT_EQ(track.waypoints, nullptr) << c.what;
    }
    BaDbTableDestroy(BaDatabaseFindTable(track.database, "waypoint"));
    EXPECT_EQ(Read(1), 0) << "no table";
}

TEST_F(RaceTablesTest, ARingHoldsAtMostAsManyGatesAsA16BitIdNumbers) {
    const std::vector<Value> row = {std::vector<float>{0, 0, 0}, std::vector<float>{1, 0, 0}, 1.0f, -5.0f, 5.0f,
                                    -8.0f, 8.0f, -3.0f, 3.0f, 0.0f, 1.0f};
    // Ids are 16-bit: a ring of 65536 gates is the most there can be.
    for (int32_t rows : {65536, 65537}) {
        BaDbTableDestroy(BaDatabaseFindTable(track.database, "waypoint"));
        std::vector<std::vector<Value>> many(size_t(rows), row);
        // Moves each gate to its own x. A float holds whole numbers of this size exactly, so no
        // two positions coincide.
        for (int32_t i = 0; i < rows; ++i) many[size_t(i)][0] = std::vector<float>{float(i), 0, 0};
        ASSERT_TRUE(AddTable(track.database, "waypoint", wtest::WaypointColumns(), many));
        EXPECT_EQ(Read(1), rows == 65536 ? 1 : 0) << rows;
        // Null after the refused table. In the accepted ring, the waypoint before the first is the
        // last row.
        if (track.waypoints) {
            EXPECT_EQ(track.waypoints->first->prev->id, 65535);
        }
    }
}

}  // namespace
