/*
 * Checks the bike's progress update, lap number and stretch fraction against a small ring of gates
 * built in memory. The fixture puts its own track and clock into the shared globals and records
 * the announcer's calls in gSpeech. A test sets the gate the bike expects, its distance and its
 * position, runs one update and reads the results back from the bike. Crossing a gate moves
 * bike.waypoint on, so a test that crosses the same gate again must back through it or set the
 * pointer again.
 */
#include "race/physics/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/states.h"
#include "world/track/trackdesc.h"

namespace {

std::vector<int32_t> gSpeech;

// A straight run of gates 10 units apart along z, linked as a ring: gate i
// at z = 10 i. Gate 0 is the start and finish, every fifth a checkpoint.
struct ProgressTest : ::testing::Test {
    std::vector<ZrWaypoint> gates;
    ZrWaypointList list{};
    ZrTrackDesc track{};
    ZrObjPlayerBike player{};
    ZrObjBike& bike = player.comp.bike;
    ZrTrackDesc* savedTrack = nullptr;
    uint32_t savedClock = 0;

    // Assigning to the vector can move its storage, so pointers into gates from before a call go
    // stale: bike.waypoint and bike.nextCheckpoint must be set again before the next update.
    void ring(int32_t count) {
        gates.assign(size_t(count), ZrWaypoint{});
        for (int32_t i = 0; i < count; ++i) {
            ZrWaypoint& w = gates[size_t(i)];
            w.position = {0.0f, 0.0f, 10.0f * float(i)};
            w.direction = {0.0f, 0.0f, 1.0f};
            w.gateDistance = 10.0f * float(i);
            w.next = &gates[size_t((i + 1) % count)];
            // Adding count first keeps the index from going negative: for gate 0 of 10, (0 + 10 -
            // 1) % 10 = 9.
            w.prev = &gates[size_t((i + count - 1) % count)];
            if (i % 5 == 0) {
                w.flags |= zrWAYPOINTCHECKPOINT;
                w.checkpointTime = 20;
            }
        }
        gates[0].flags |= zrWAYPOINTSTART;
        // A second pass, since the search needs the flags of the gates ahead. It starts one past
        // gate i, so in a ring of 10 gate 5 gets gate 0 and not itself. Gate 0 is flagged whatever
        // the count, which ends the search.
        for (int32_t i = 0; i < count; ++i) {
            int32_t j = (i + 1) % count;
            while (!(gates[size_t(j)].flags & zrWAYPOINTCHECKPOINT)) j = (j + 1) % count;
            gates[size_t(i)].nextCheckpoint = &gates[size_t(j)];
        }
        list.count = count;
        list.first = &gates[0];
        track.waypoints = &list;
    }

    void SetUp() override {
        savedTrack = _zrgGGlobals.tdCurrentTrack;
        savedClock = _zrgGGlobals.nGameClock;
        _zrgGGlobals.tdCurrentTrack = &track;
        _zrgGGlobals.nGameClock = 100000;
        _zrgGGlobals.fFrameTime = 0.01f;
        track.laps = 3;
        track.turboTimePerCheck = 2.0f;
        track.turboTimeMax = 5.0f;
        ring(10);
        bike.header.type = zrOBJTYPEPLAYERBIKE;
        // The bike starts between gates 0 and 1, so gate 1 is the next to cross and gate 5 the
        // next checkpoint.
        bike.waypoint = &gates[1];
        bike.nextCheckpoint = &gates[5];
        bike.timeLimit = _zrgGGlobals.nGameClock + 30000;
        bike.lapStart = _zrgGGlobals.nGameClock;
        gSpeech.clear();
        // The lambda captures nothing, so it reaches the record through gSpeech at namespace
        // scope.
        ZrAppSeamsGet()->SpeechPlay = [](int32_t id, int32_t) { gSpeech.push_back(id); };
    }
    void TearDown() override {
        _zrgGGlobals.tdCurrentTrack = savedTrack;
        _zrgGGlobals.nGameClock = savedClock;
        ZrAppSeamsReset();
    }

    void at(float z) {
        bike.front.matrix.pos = {0.0f, 0.0f, z};
        ZrObjBikeUpdateProgress(&bike);
    }
};

TEST_F(ProgressTest, BackingThroughAGateLosesItAndPassingAgainCountsItOnce) {
    at(5.0f);  // between gates 0 and 1
    EXPECT_FLOAT_EQ(bike.trackDistance, 0.0f);
    EXPECT_NEAR(bike.stretchFraction, 0.5f, 1e-5f);
    at(10.5f);  // through gate 1
    EXPECT_FLOAT_EQ(bike.trackDistance, 1.0f);
    EXPECT_EQ(bike.waypoint, &gates[2]);
    at(9.5f);  // back through it
    EXPECT_FLOAT_EQ(bike.trackDistance, 0.0f);
    EXPECT_EQ(bike.waypoint, &gates[1]);
    for (int i = 0; i < 5; ++i) {
        at(10.5f);
        at(9.5f);
    }
    at(10.5f);
    EXPECT_FLOAT_EQ(bike.trackDistance, 1.0f);
    // One whole gate plus half a unit of a 10-unit stretch: 1 + 0.5 / 10 = 1.05.
    EXPECT_NEAR(bike.raceProgress, 1.05f, 1e-4f);
}

TEST_F(ProgressTest, CheckpointsCountOnlyInOrderAndTheLimitStaysWithin59Seconds) {
    // Gate 5 is expected; gate 10 % 10 = 0 is not yet.
    bike.nextCheckpoint = &gates[0];
    bike.waypoint = &gates[5];
    const uint32_t limit = bike.timeLimit;
    at(50.5f);
    EXPECT_EQ(bike.timeLimit, limit);  // out of order: nothing
    EXPECT_EQ(bike.turboReserve, 0.0f);
    EXPECT_TRUE(gSpeech.empty());

    bike.nextCheckpoint = &gates[5];
    bike.waypoint = &gates[5];
    bike.trackDistance = 4.0f;
    bike.turboReserve = 4.0f;
    at(50.5f);
    EXPECT_EQ(bike.nextCheckpoint, &gates[0]);
    // checkpointTime is 20 and the limit is in ms: 130000 becomes 150000, still under the ceiling
    // of 100000 + 59000.
    EXPECT_EQ(bike.timeLimit, limit + 20000u);
    // 4 + 2 would be 6; turboTimeMax holds it at 5.
    EXPECT_FLOAT_EQ(bike.turboReserve, 5.0f);  // refill capped
    EXPECT_EQ(gSpeech, std::vector<int32_t>{42});

    // The limit near the ceiling: held at clock + 59000, also across a
    // wrapping clock.
    for (uint32_t clock : {100000u, 0xFFFFF000u}) {
        // 50000 left plus 20000 would be 70000, past the ceiling. From 0xFFFFF000, 4096 short of
        // the wrap, the held limit is 54904: a smaller number than the clock, though it lies ahead
        // of it.
        _zrgGGlobals.nGameClock = clock;
        bike.timeLimit = clock + 50000;
        bike.nextCheckpoint = &gates[5];
        bike.waypoint = &gates[5];
        at(50.5f);
        EXPECT_EQ(bike.timeLimit, clock + 59000u) << clock;
    }
}

TEST_F(ProgressTest, TheLineTimesTheLapAndCallsTheFinalLap) {
    // Round the ring twice: lap 1 closes, then lap 2 with the final-lap call
    // and no checkpoint call at the line.
    bike.waypoint = &gates[0];
    bike.trackDistance = 9.0f;  // gate 0 after one lap
    bike.nextCheckpoint = &gates[0];
    _zrgGGlobals.nGameClock = bike.lapStart + 61000;
    bike.front.matrix.pos = {0.0f, 0.0f, 0.5f};
    ZrObjBikeUpdateProgress(&bike);
    EXPECT_EQ(bike.lapTime[0], 61000u);
    EXPECT_EQ(ZrObjBikeGetLap(&bike), 2);
    EXPECT_EQ(gSpeech, std::vector<int32_t>{42});

    gSpeech.clear();
    bike.waypoint = &gates[0];
    // Crossing the line makes 20 gates: 20 / 10 + 1 = 3, the last of track.laps, hence call 49 in
    // place of 42.
    bike.trackDistance = 19.0f;
    bike.nextCheckpoint = &gates[0];
    _zrgGGlobals.nGameClock += 59000;
    ZrObjBikeUpdateProgress(&bike);
    EXPECT_EQ(bike.lapTime[1], 59000u);
    EXPECT_EQ(ZrObjBikeGetLap(&bike), 3);
    EXPECT_EQ(gSpeech, std::vector<int32_t>{49});

    // After the third lap nothing more is timed.
    for (float distance : {29.0f, 39.0f}) {
        // 30 gates close lap 3 and fill lapTime[2]; 40 gates close a fourth lap, beyond the three
        // of zrTIMEDLAPS.
        bike.waypoint = &gates[0];
        bike.trackDistance = distance;
        bike.nextCheckpoint = &gates[0];
        _zrgGGlobals.nGameClock += 1000;
        ZrObjBikeUpdateProgress(&bike);
    }
    EXPECT_EQ(bike.lapTime[2], 1000u);
    // 40 / 10 + 1 = 5: the lap number is not held to track.laps.
    EXPECT_EQ(ZrObjBikeGetLap(&bike), 5);
}

TEST_F(ProgressTest, LapsCountInWholeGatesWhateverTheRingSize) {
    // Sizes such as 41 have no exact float reciprocal, so a lap count made by multiplying with 1 /
    // 41 could land just under a whole lap.
    for (int32_t count : {40, 41, 47, 55, 61}) {
        ring(count);
        for (int32_t lap = 0; lap <= 3; ++lap) {
            bike.trackDistance = float(lap * count);
            EXPECT_EQ(ZrObjBikeGetLap(&bike), lap + 1) << count << " " << lap;
            // Half a gate before the first line the lap is still 1, so the check below does not
            // fit lap 0.
            if (lap == 0) continue;
            bike.trackDistance = float(lap * count) - 0.5f;
            EXPECT_EQ(ZrObjBikeGetLap(&bike), lap) << count << " " << lap;
        }
        bike.trackDistance = -3.0f;
        EXPECT_EQ(ZrObjBikeGetLap(&bike), 1);
    }
}

TEST_F(ProgressTest, StretchFractionStaysInRange) {
    // 2 / (2 / 1 + 2) = 0.5.
    EXPECT_FLOAT_EQ(ZrStretchFraction(2.0f, 2.0f, 1.0f), 0.5f);
    EXPECT_EQ(ZrStretchFraction(2.0f, 2.0f, 0.0f), 0.0f);  // gates at right angles: b / 0
    EXPECT_EQ(ZrStretchFraction(0.0f, 0.0f, 0.0f), 0.0f);  // 0 / NaN
    EXPECT_EQ(ZrStretchFraction(-1.0f, 5.0f, 1.0f), 0.0f);
    EXPECT_EQ(ZrStretchFraction(3.0f, -1.0f, 1.0f), 1.0f);
}

}  // namespace
