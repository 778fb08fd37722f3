/*
 * Checks the AI-physics bike, the computer riders and the computer bike layer on a hand-built ring
 * of six gates, mostly by calling one routine at a time and comparing with worked numbers. The
 * fixture holds the track, the bike description and the riders, and puts recording functions into
 * the seams, so that progress updates, speech and race-end messages land in its vectors. Tests
 * write the frame time and the game clock into the shared globals by hand before they call the
 * routines that read them. TearDown takes the bikes off the global list before it frees them.
 */
#include "race/ai/ai.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/worlds/worlds.h"
#include "platform/net/tk.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/bike/testing/physics_block.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "world/bikes/bikes.h"
#include "world/track/trackdesc.h"

namespace {

// A gate keeps its speed as a 32-bit word holding the bits of a float; memcpy moves the bits over
// unchanged, where a cast would convert 40.0 to the integer 40.
uint32_t speedWord(float v) {
    uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

// Hand-made bikes on a straight of gates along +z at x = 0, 10 apart, with
// the road 6 either side; no world below them (they are in the air).
struct AITest : kvtest::RaceTest {
    ZrBikeDesc desc{};
    ZrTrackDesc track{};
    ZrWaypointList list{};
    ZrWaypoint gates[6]{};
    // Owns what rider() allocates; the pointers stay good until TearDown, even after a test takes
    // a bike off the race list.
    std::vector<ZrObjAIRider*> riders;
    std::vector<std::string> calls;
    std::vector<float> stepTimes;
    // The seams take plain function pointers, so the lambdas put there cannot capture the fixture
    // and reach it through this pointer instead.
    static AITest* current;

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        current = this;
        ZrBikeSeamsReset();
        for (int i = 0; i < 6; ++i) {
            ZrWaypoint& w = gates[i];
            w.position = {0.0f, 0.0f, 10.0f * float(i)};
            w.direction = {0.0f, 0.0f, 1.0f};
            w.leftRoad = -6.0f;
            w.rightRoad = 6.0f;
            w.speed = speedWord(40.0f);
            // The gates close into a ring: gate 5 leads to gate 0, and gate 0's previous is (0 +
            // 5) % 6 = 5, so code that walks next or prev meets no null.
            w.next = &gates[(i + 1) % 6];
            w.prev = &gates[(i + 5) % 6];
        }
        list.count = 6;
        list.first = &gates[0];
        track.waypoints = &list;
        track.laps = 3;
        track.difficulty.minSkill = 0.5f;
        track.difficulty.maxSkill = 1.0f;
        track.difficulty.corneringSpeed = 1.0f;
        _zrgGGlobals.tdCurrentTrack = &track;
        ZrTestUsablePhysics(&desc);
        desc.wheelBase = 1.5f;
        desc.physics[zrBIKETURNINGTORQUE] = 100.0f;

        ZrBikeSeams* s = ZrBikeSeamsGet();
        // The move writes its step into the global frame time before it calls this, so stepTimes
        // gets one entry per step. Nothing here advances the waypoint or the track distance; a
        // test that needs them changed sets them itself.
        s->UpdateProgress = [](ZrObjBike*) { current->stepTimes.push_back(_zrgGGlobals.fFrameTime); };
        ZrAppSeamsGet()->SpeechPlay = [](int32_t sample, int32_t queued) {
            current->calls.push_back("say " + std::to_string(sample) + (queued ? " queued" : ""));
        };
        ZrAppSeamsGet()->NetworkGameSendRaceEnd = [](ZrObjBike*) { current->calls.push_back("race end"); };
    }
    void TearDown() override {
        // The list links sit inside the rider, so the bike must leave the global list before the
        // delete, or its neighbours would point at freed memory.
        for (ZrObjAIRider* r : riders) {
            ZrBikeListRemove(&r->ai.bike);
            if (r->ai.bike.header.frame) BaFrameDestroy(r->ai.bike.header.frame);
            delete r;
        }
        // The global points at a member of this fixture, which is about to go away.
        _zrgGGlobals.tdCurrentTrack = nullptr;
        ZrBikeSeamsReset();
        kvtest::RaceTest::TearDown();
    }

    // A rider at (x, z) heading along +z, in the bike list behind the others.
    ZrObjAIRider& rider(float x, float z) {
        auto* r = new ZrObjAIRider{};
        ZrObjBike& b = r->ai.bike;
        b.header.type = zrOBJTYPEAIRIDER;
        b.bikeDesc = &desc;
        b.front.radius = b.rear.radius = 0.35f;
        b.front.inertia = b.rear.inertia = 1.0f;
        b.front.matrix.at = {0.0f, 0.0f, 1.0f};
        b.front.matrix.pos = {x, 0.0f, z};
        b.rear.matrix.pos = {x, 0.0f, z - desc.wheelBase};
        b.rear.matrix.at = {0.0f, 0.0f, 1.0f};
        b.rear.matrix.up = {0.0f, 1.0f, 0.0f};
        b.gear = 1;
        // The gate ahead of the bike: z = 13 gives gates[2], z = 0 gives gates[1]. z must stay
        // below 50, since 50 would index a seventh gate.
        b.waypoint = &gates[int(z / 10.0f) + 1];
        b.header.frame = BaFrameCreate();
        BaFrameGetMatrix(b.header.frame)->pos = b.rear.matrix.pos;
        r->ai.acceleration = zrAIBIKEACCELERATION;
        r->ai.gearValue = zrAIBIKEGEAR;
        r->ai.cornerSpeed = zrAIBIKECORNERSPEED;
        // Starts on the ground, because steering does nothing while the front wheel is in the air.
        r->ai.frontContact = 1;
        r->skill = 1.0f;
        r->lookAhead = 5.0f;
        r->speedCap = zrAIRIDERSPEEDCAP;
        r->speedRoutine = ZrObjAIRiderSpeedDefault;
        // The list's back: insert after the last.
        ZrObjBike* last = ZrBikeListGetFirst();
        while (last && ZrBikeListGetNext(last)) last = ZrBikeListGetNext(last);
        ZrBikeListAdd(&b);
        if (last) {
            // ZrBikeListAdd puts a bike at the front: move the others ahead of it.
            ZrBikeListRemove(&b);
            // The list is a ring through its head, so the head's prev is the last bike. It is read
            // after the removal above, and the four link writes then put the new bike between that
            // tail and the head.
            BaLink* tail = _zrgGGlobals.lhBikes.prev;
            b.raceLink.prev = tail;
            b.raceLink.next = &_zrgGGlobals.lhBikes;
            tail->next = &b.raceLink;
            _zrgGGlobals.lhBikes.prev = &b.raceLink;
        }
        riders.push_back(r);
        return *r;
    }
};
AITest* AITest::current = nullptr;

// ---------------------------------------------------------------- AI-physics bike

TEST_F(AITest, AiPhysicsValuesComeAllFromTheTableOrAllFromTheDefaults) {
    struct Case {
        std::vector<std::pair<const char*, float>> rows;
        bool table;
        float expected[5];  // acceleration, gear, cornerspeed, maxspeed, braking
    };
    // The row with this value is found but must still be refused, and it comes first in its table,
    // so the four good rows behind it must not get through either.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{{"acceleration", 8.0f}, {"gear", 5.0f}, {"cornerspeed", 20.0f}, {"maxspeed", 55.0f}, {"braking", 12.0f}},
         true,
         {8.0f, 5.0f, 20.0f, 55.0f, 12.0f}},
        {{{"acceleration", 8.0f}, {"gear", 5.0f}, {"cornerspeed", 20.0f}, {"maxspeed", 55.0f}},
         true,
         {1.0f, 6.0f, 1.0f, 45.0f, 2.5f}},  // "braking" missing
        {{{"acceleration", nan}, {"gear", 5.0f}, {"cornerspeed", 20.0f}, {"maxspeed", 55.0f}, {"braking", 1.0f}},
         true,
         {1.0f, 6.0f, 1.0f, 45.0f, 2.5f}},  // not a number
        {{}, false, {1.0f, 6.0f, 1.0f, 45.0f, 2.5f}},  // no table at all
    };
    for (const Case& c : cases) {
        desc.database = BaDatabaseCreate("bike");
        ASSERT_NE(desc.database, nullptr);
        if (c.table) {
            BaDbTable* t = BaDbTableCreate(desc.database, "aiphysics");
            ASSERT_EQ(BaDbTableAddColumn(t, 0, "property", BA_DB_CHARARRAY, 16, 0), 1);
            ASSERT_EQ(BaDbTableAddColumn(t, 1, "value", BA_DB_REAL, 1, 0), 1);
            for (const auto& [name, value] : c.rows) {
                BaDbRow* row = BaDbRowCreate(t);
                // The column holds 16 characters; the longest name, "acceleration", takes 13 with
                // its terminator.
                std::strcpy(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "property"))), name);
                *static_cast<float*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "value"))) = value;
                ASSERT_EQ(BaDbRowCommit(row), 1);
            }
        }
        ZrObjAIRider& r = rider(0.0f, 0.0f);
        ZrObjAIBikeReadProperties(&r.ai);
        // The same order as Case::expected, with maxspeed before braking, which differs from the
        // order of the struct's fields.
        const float got[5] = {r.ai.acceleration, r.ai.gearValue, r.ai.cornerSpeed, r.ai.maxSpeed, r.ai.braking};
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.rows.size() << " " << i;
        // All passes share desc, so the pointer is cleared with the database; riders of earlier
        // passes stay alive until TearDown and refer to the same description.
        BaDatabaseDestroy(desc.database);
        desc.database = nullptr;
    }
}

TEST_F(AITest, TheMoveTakesStepsOfAtMostATwentiethAndDecaysTheSpeedInTheAir) {
    ZrObjAIRider& r = rider(0.0f, 0.0f);
    struct Case {
        // The step count is the frame time x 20 rounded down, but at least 1: 0.04 gives 0.8, so
        // one step of the whole frame; 0.12 gives 2.4, so two steps of 0.06; 0.05 gives exactly
        // one.
        float frame;
        std::vector<float> steps;
    } cases[] = {{0.04f, {0.04f}}, {0.12f, {0.06f, 0.06f}}, {0.05f, {0.05f}}};
    for (const Case& c : cases) {
        stepTimes.clear();
        _zrgGGlobals.fFrameTime = c.frame;
        ZrObjAIBikeMove(&r.ai);
        ASSERT_EQ(stepTimes.size(), c.steps.size()) << c.frame;
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_FLOAT_EQ(stepTimes[i], c.steps[i]) << c.frame;
        EXPECT_FLOAT_EQ(_zrgGGlobals.fFrameTime, c.frame);  // given back
    }

    // No ground below: one second in the air keeps 70 % of the speed, and
    // the front point runs along its heading.
    r.ai.speed = 20.0f;
    const float z0 = r.ai.bike.front.matrix.pos.z;
    // Ten frames of 0.1 s, each cut into two steps of 0.05 s. Every step multiplies the speed by
    // 0.7 to the power of its length, so the product over the second is 0.7 however it is cut: 20
    // becomes 14. The speed is above 14 until the end, so the distance covered must be more than
    // 14.
    for (int i = 0; i < 10; ++i) {
        _zrgGGlobals.fFrameTime = 0.1f;
        ZrObjAIBikeMove(&r.ai);
    }
    EXPECT_NEAR(r.ai.speed, 14.0f, 1e-3f);
    EXPECT_GT(r.ai.bike.front.matrix.pos.z - z0, 14.0f);
    EXPECT_EQ(r.ai.frontContact, 0u);
    // The rear wheel follows a wheel base behind.
    const BaVector& f = r.ai.bike.front.matrix.pos;
    const BaVector& b = r.ai.bike.rear.matrix.pos;
    // The full distance in three dimensions, because the rear point is placed along the line
    // between the wheels, which tilts as the front falls.
    EXPECT_NEAR(std::sqrt((f.x - b.x) * (f.x - b.x) + (f.y - b.y) * (f.y - b.y) + (f.z - b.z) * (f.z - b.z)),
                desc.wheelBase, 1e-4f);
}

TEST_F(AITest, ABikeThatDropsTenBelowItsGateIsPutBack) {
    ZrObjAIRider& r = rider(0.0f, 0.0f);
    // With steps of 0.05 s the fall speed grows by 1 a step, so after n steps the height is -0.05
    // x n(n + 1) / 2: -9.5 after 19 steps and -10.5 after 20. The gate lies at height 0, so the
    // 20th step is the first below -10, well within the loop's 40.
    desc.physics[zrBIKEGRAVITY] = -20.0f;
    // Static so that the handler, a plain function pointer, can count in it; cleared again below
    // in case the test runs more than once in a process.
    static int placed = 0;
    placed = 0;
    // Counts the place message and does not act on it, so the front wheel stays where it fell and
    // its height can still be checked afterwards.
    r.ai.bike.header.handler = [](ZrObj*, int32_t message, intptr_t, intptr_t) -> uint32_t {
        if (message == zrOBJPLACE) ++placed;
        return 1;
    };
    float lowest = 0.0f;
    for (int i = 0; i < 40 && placed == 0; ++i) {
        // Taken before each move, so at the end it holds the height one step before the respawn,
        // the last one that must not have triggered it.
        lowest = r.ai.bike.front.matrix.pos.y;
        _zrgGGlobals.fFrameTime = 0.05f;
        ZrObjAIBikeMove(&r.ai);
    }
    EXPECT_EQ(placed, 1);
    EXPECT_GE(lowest, -zrAIBIKERESPAWNDROP);  // not before the drop
    EXPECT_LT(r.ai.bike.front.matrix.pos.y, -zrAIBIKERESPAWNDROP);
}

TEST_F(AITest, GearsFollowTheRevRatioWithinOneToFive) {
    ZrObjAIRider& r = rider(0.0f, 0.0f);
    // The ratio is speed / (gear x 6): speed 7 in gear 1 gives 1.17 and shifts up, speed 3 in gear
    // 2 gives 0.25 and holds. One call shifts by one gear at most.
    struct Case {
        float speed;
        int32_t gear, expected;
    } cases[] = {
        {0.0f, 1, 1},    // never below 1
        {0.0f, 3, 2},    // ratio under 0.1: down
        {7.0f, 1, 2},    // ratio above 1: up
        {3.0f, 2, 2},    // in between
        {500.0f, 5, 5},  // never above 5
        {500.0f, 6, 5},  // a gear the model does not use comes back within range
    };
    for (const Case& c : cases) {
        r.ai.speed = c.speed;
        r.ai.bike.gear = c.gear;
        ZrObjAIBikeAutoGear(&r.ai);
        EXPECT_EQ(r.ai.bike.gear, c.expected) << c.speed << " " << c.gear;
        // Compared with the gear before the shift: the ratio is worked out first and stored as it
        // was, so a new gear shows in it on the next call.
        EXPECT_FLOAT_EQ(r.ai.revRatio, c.speed / (float(c.gear) * zrAIBIKEGEAR));
    }
    r.ai.gearValue = 0.0f;
    EXPECT_EQ(ZrObjAIBikeRevRatio(&r.ai), 0.0f);  // no divide by zero
}

TEST_F(AITest, ABlinkingBikeShowsFor64OutOf128Milliseconds) {
    // The upper corner comes first, then the lower one.
    BaBox box{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    track.world = BaWorldCreate(&box);
    ASSERT_NE(track.world, nullptr);
    ZrObjBike bike{};
    bike.clump = BaClumpCreate();
    ASSERT_NE(bike.clump, nullptr);
    // The clump starts inside the world, since being in the world is what counts as shown.
    ASSERT_EQ(BaWorldAddClump(track.world, bike.clump), 1);
    bike.visible = 1;
    bike.blinking = 1;
    bike.blinkEnd = 10000 + 1280;
    int shown = 0;
    // The time left runs from 1280 down to 1, ten whole periods of 128 ms. The bike shows while
    // the time left modulo 128 is 64 or more, so 64 ms of each period count and the sum is 640.
    for (uint32_t t = 10000; t < 10000 + 1280; ++t) {
        _zrgGGlobals.nGameClock = t;
        ZrObjAIBikeBlink(&bike);
        if (bike.clump->world) ++shown;
    }
    EXPECT_EQ(shown, 640);
    // One millisecond past the end. At the end itself the time left is 0, which still counts as
    // blinking, and as hidden.
    _zrgGGlobals.nGameClock = 10000 + 1281;
    ZrObjAIBikeBlink(&bike);
    EXPECT_EQ(bike.blinking, 0u);
    EXPECT_NE(bike.clump->world, nullptr);  // back for good
    BaWorldRemoveClump(bike.clump);
    BaClumpDestroy(bike.clump);
    BaWorldDestroy(track.world);
    // Cleared because the world is gone while the track description lives on until the fixture
    // ends.
    track.world = nullptr;
}

// ---------------------------------------------------------------- computer riders

TEST_F(AITest, SkillRunsFromMaxskillOnGridZeroToMinskillOnTheLast) {
    // With skills from 0.5 to 1.0 and four bikes each grid place costs 0.125: place 2 gives 1.0 -
    // 2 x 0.125 = 0.75. The result is not clamped, so place -1 gives 1.125, above maxskill.
    struct Case {
        int32_t bikes, grid;
        float skill;
    } cases[] = {
        {4, 0, 1.0f}, {4, 4, 0.5f}, {4, 2, 0.75f}, {4, -1, 1.125f},
        {0, 1, 0.5f},  // a time trial's ghost: no computer bikes, no divide by zero
    };
    for (const Case& c : cases) {
        _zrgGGlobals.nMaxNumCompBikes = c.bikes;
        EXPECT_FLOAT_EQ(ZrObjAIRiderGridSkill(c.grid), c.skill) << c.bikes << " " << c.grid;
    }
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

TEST_F(AITest, TheSpeedHoldsOnTheGridAndOnTargetAndMovesTowardItOtherwise) {
    ZrObjAIRider& r = rider(0.0f, 0.0f);
    _zrgGGlobals.fFrameTime = 0.05f;
    // The gate speed is a wheel spin, so it becomes a ground speed through the wheel radius: 0.35
    // x 40 = 14.
    const float limit = 0.35f * 40.0f;
    const float target = ZrObjAIRiderTargetSpeed(&r, limit);
    EXPECT_FLOAT_EQ(target, limit * 0.53846157f);  // the corner side is lower here

    // While the grid is held the speed is forced to 0 at once, with no braking phase.
    KvGameStateFlagSet(kvGSFGRIDHOLD, 1);
    r.ai.speed = 5.0f;
    ZrObjAIRiderSpeedControl(&r, limit);
    EXPECT_EQ(r.ai.speed, 0.0f);
    KvGameStateFlagSet(kvGSFGRIDHOLD, 0);

    r.ai.speed = target;
    ZrObjAIRiderSpeedControl(&r, limit);
    // An exact compare: on target the speed must not jitter by even a rounding error.
    EXPECT_EQ(r.ai.speed, target);

    r.ai.speed = 0.0f;
    ZrObjAIRiderSpeedControl(&r, limit);
    EXPECT_GT(r.ai.speed, 0.0f);
    EXPECT_LT(r.ai.speed, target);
    r.ai.speed = target + 30.0f;  // far above: the full 30 units per second squared
    ZrObjAIRiderSpeedControl(&r, limit);
    // 30 units per second squared over a frame of 0.05 s take off 1.5.
    EXPECT_FLOAT_EQ(r.ai.speed, target + 30.0f - 1.5f);

    // A lesser skill lowers the pace by five times the gap to maxskill.
    r.skill = 0.9f;
    // The gap to maxskill is 1.0 - 0.9 = 0.1; five times that is 0.5, which leaves half of the
    // pace.
    EXPECT_NEAR(ZrObjAIRiderTargetSpeed(&r, limit), 0.5f * limit * 0.53846157f, 1e-5f);
}

TEST_F(AITest, ARiderInTheAirNeitherSteersNorChangesSpeed) {
    ZrObjAIRider& r = rider(3.0f, 2.0f);
    r.ai.frontContact = 0;
    r.ai.speed = 10.0f;
    // A lane other than 0, so that any drift of the lane while in the air would show.
    r.lane = 1.0f;
    _zrgGGlobals.fFrameTime = 0.05f;
    ZrObjAIRiderSteer(&r);
    EXPECT_EQ(r.ai.speed, 10.0f);
    EXPECT_EQ(r.lane, 1.0f);
    EXPECT_EQ(r.ai.bike.front.matrix.at.x, 0.0f);

    // On the ground it turns toward its lane (here the road's middle), by
    // at most 2 x the frame time.
    r.ai.frontContact = 1;
    r.lane = 0.0f;
    ZrObjAIRiderSteer(&r);
    const BaVector& h = r.ai.bike.front.matrix.at;
    EXPECT_LT(h.x, 0.0f);
    // The bike at (3, 2) aims at the gate at (0, 10), that is 3 across and 8 ahead, so the sine is
    // 3 / sqrt(73) = 0.351. A fifth of it, 0.070, is below the cap of 2 x 0.05 = 0.1, so the fifth
    // decides here.
    EXPECT_NEAR(h.x, -0.2f * 3.0f / std::sqrt(73.0f), 1e-4f);
    // The heading must stay level and of unit length after a turn, since the move multiplies it by
    // the speed to get the distance.
    EXPECT_NEAR(h.x * h.x + h.z * h.z, 1.0f, 1e-5f);
    EXPECT_EQ(h.y, 0.0f);
    EXPECT_NE(r.ai.speed, 10.0f);
}

TEST_F(AITest, TurnLimitIsAFifthOfTheSineWithinTwiceTheFrameTime) {
    ZrObjAIRider& r = rider(0.0f, 0.0f);
    _zrgGGlobals.fFrameTime = 0.01f;
    // A fifth of 0.05 is 0.01, under the cap of 2 x 0.01 = 0.02; a fifth of 0.5 is 0.1 and meets
    // the cap. In reverse mode the same sine is let through up to 0.04, twice the cap.
    EXPECT_FLOAT_EQ(ZrObjAIRiderTurnLimit(&r, 0.05f), 0.01f);
    EXPECT_FLOAT_EQ(ZrObjAIRiderTurnLimit(&r, 0.5f), 0.02f);
    gdGCurrentGameData.bTrackReverseMode = 1;
    EXPECT_FLOAT_EQ(ZrObjAIRiderTurnLimit(&r, 0.5f), 0.04f);
    // Shared game data, so it is put back for the tests that follow.
    gdGCurrentGameData.bTrackReverseMode = 0;
}

TEST_F(AITest, ARiderCloseBehindAnotherMovesOverAndBrakesOnlyWhenFaster) {
    // Created first, so that it stands in front of the other in the race list; the follower looks
    // for the bike ahead there. The gap is 3, inside the look-ahead of 5.
    ZrObjAIRider& ahead = rider(0.0f, 13.0f);
    ZrObjAIRider& r = rider(0.0f, 10.0f);
    ASSERT_EQ(ZrBikeListGetPrev(&r.ai.bike), &ahead.ai.bike);
    // Only the front wheel's velocity is set and ai.speed stays 0, so the expected speeds hold
    // only if the follower reads the other bike's pace from its wheel. Braking starts above 20 - 5
    // = 15.
    ahead.ai.bike.front.motion.velocity = {0.0f, 0.0f, 20.0f};
    struct Case {
        float dt, speed, expectedSpeed;
    } cases[] = {
        {0.1f, 10.0f, 10.0f},  // slower than the other less 5: no brake
        {0.1f, 20.0f, 18.6f},  // 5 faster: the 14 per second squared cap
        {0.1f, 15.5f, 14.86f},  // 0.5 faster: 0.64 x 2 x -0.5 / 0.1 a second
        {0.0f, 20.0f, 20.0f},  // a frame of 0 ms: nothing to brake over
    };
    for (const Case& c : cases) {
        _zrgGGlobals.fFrameTime = c.dt;
        r.ai.speed = c.speed;
        r.lane = 0.0f;
        ZrObjAIRiderFollow(&r);
        EXPECT_NEAR(r.ai.speed, c.expectedSpeed, 1e-4f) << c.dt << " " << c.speed;
        // The lane moves in every case with a frame time above 0, whether or not the bike brakes:
        // 0.1 x 10 x 0.64 = 0.64.
        EXPECT_NEAR(r.lane, c.dt * 10.0f * 0.64f, 1e-5f) << c.dt << " " << c.speed;
    }
}

TEST_F(AITest, BikeListStepBouncesAtTheEnds) {
    std::vector<ZrObjBike*> bikes;
    for (int i = 0; i < 5; ++i) bikes.push_back(&rider(0.0f, 40.0f - 8.0f * float(i)).ai.bike);
    ASSERT_EQ(ZrBikeListGetFirst(), bikes[0]);
    // Turning round at an end uses up one step. From bike 3, four steps go to 4, turn, then 3,
    // then 2; from bike 1, three steps forward go to 0, turn, then back to 1.
    struct Case {
        int from, step, to;
    } cases[] = {
        {0, -3, 2},  // the head steps 3 forward: bounces and ends 2 behind
        {0, 0, 0}, {2, 1, 3}, {2, -2, 0}, {4, 2, 3}, {3, 4, 2}, {1, -3, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ZrBikeListStep(bikes[c.from], c.step), bikes[c.to]) << c.from << c.step;
    // A lone bike stays itself whatever the step.
    for (int i = 1; i < 5; ++i) ZrBikeListRemove(bikes[i]);
    EXPECT_EQ(ZrBikeListStep(bikes[0], 3), bikes[0]);
}

TEST_F(AITest, SkillsSwapOnlyBetweenComputerRiders) {
    ZrObjAIRider& a = rider(0.0f, 0.0f);
    ZrObjAIRider& b = rider(0.0f, 0.0f);
    a.skill = 1.0f;
    b.skill = 0.5f;
    ZrObjAIRiderExchangeSkill(&a.ai.bike.header, &b.ai.bike.header);
    EXPECT_EQ(a.skill, 0.5f);
    EXPECT_EQ(b.skill, 1.0f);
    // Only the type changes, which is enough to refuse the exchange; the skills must stay as the
    // first exchange left them.
    b.ai.bike.header.type = zrOBJTYPEPLAYERBIKE;
    ZrObjAIRiderExchangeSkill(&a.ai.bike.header, &b.ai.bike.header);
    EXPECT_EQ(a.skill, 0.5f);
    b.ai.bike.header.type = zrOBJTYPEAIRIDER;

    // The re-think comes 4 to 11 seconds on and swaps then.
    for (int i = 0; i < 50; ++i) {
        // The delay is drawn at random, so the range is tried many times over.
        ZrObjAIRiderSetRethink(&a);
        // The clock is unsigned, so the difference is taken first and then read as signed; this
        // stays right even when the clock wraps.
        const int32_t ahead = int32_t(a.rethinkTime - _zrgGGlobals.nGameClock);
        EXPECT_GE(ahead, 4000);
        EXPECT_LT(ahead, 11000);
    }
}

TEST_F(AITest, TheGateSpeedWordIsReadAsARealAndBadOnesAreZero) {
    ZrWaypoint w{};
    w.speed = speedWord(33.5f);
    // An exact compare is right here, because the bits are only copied and no arithmetic touches
    // them.
    EXPECT_EQ(ZrWaypointGateSpeed(&w), 33.5f);
    w.speed = speedWord(std::numeric_limits<float>::infinity());
    EXPECT_EQ(ZrWaypointGateSpeed(&w), 0.0f);
    EXPECT_EQ(ZrWaypointGateSpeed(nullptr), 0.0f);
}

// ---------------------------------------------------------------- computer driving

TEST_F(AITest, TheCentringCurveAimsTowardTheMiddle) {
    struct Case {
        // At the points up to 1 on either side the target is a fifth of x, with the sign of x; at
        // 2 it is 1.0 and no longer 0.4, so the curve grows steeper further out.
        float x, t;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.1f}, {-0.5f, -0.1f}, {1.0f, 0.2f}, {-1.0f, -0.2f}, {2.0f, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(ZrObjCompBikeLateralTarget(c.x), c.t, 1e-5f) << c.x;
}

struct CompBikeTest : AITest {
    ZrObjPlayerBike player{};
    // A reference into player, so player has to be declared before it.
    ZrObjBike& bike = player.comp.bike;
    void SetUp() override {
        AITest::SetUp();
        bike.header.type = zrOBJTYPEPLAYERBIKE;
        bike.bikeDesc = &desc;
        desc.physics[zrBIKEFRONTBRAKETORQUE] = 50.0f;
        desc.physics[zrBIKEBACKBRAKETORQUE] = 50.0f;
        desc.physics[zrBIKEENGINETORQUE] = 500.0f;
        bike.front.radius = bike.rear.radius = 0.35f;
        ZrObjBikeSetPhysics(&bike, desc.physics);
        bike.front.matrix.pos = {0.0f, 0.0f, 0.0f};
        bike.rear.matrix.pos = {0.0f, 0.0f, -1.5f};
        bike.front.matrix.at = {0.0f, 0.0f, 1.0f};
        bike.waypoint = &gates[1];
        bike.gear = 1;
        // Both factors are 1 so that the gate speed of 40 is the target as it stands; the game's
        // own start draws the skill factor at random.
        player.comp.speedFactor = 1.0f;
        player.comp.skillFactor = 1.0f;
        // The gate after next lies off to the left by a sine of 0.1.
        gates[2].position = {-1.0f, 0.0f, std::sqrt(99.0f)};
    }
};

TEST_F(CompBikeTest, SteeringMovesTowardFiveTimesTheAngleAtTwentyPerSecond) {
    _zrgGGlobals.fFrameTime = 0.01f;
    ZrObjCompBikeSteer(&player.comp);
    // 20 a second over 0.01 s allows 0.2 a call. The target is -5 x asin(0.1) = -0.501, so the
    // calls give -0.2 and -0.4, and the third stops on the target, short of -0.6.
    EXPECT_NEAR(bike.steerInput, -0.2f, 1e-5f);
    ZrObjCompBikeSteer(&player.comp);
    EXPECT_NEAR(bike.steerInput, -0.4f, 1e-5f);
    ZrObjCompBikeSteer(&player.comp);
    EXPECT_NEAR(bike.steerInput, std::asin(0.1f) * -5.0f, 1e-3f);

    // Where the road edges meet there is no width: steered as on the middle.
    gates[1].leftRoad = gates[1].rightRoad = 0.0f;
    // Off the centre line, so that a division by the zero width would give infinity and fail the
    // check below.
    bike.front.matrix.pos.x = 0.5f;
    bike.steerInput = 0.0f;
    ZrObjCompBikeSteer(&player.comp);
    EXPECT_TRUE(std::isfinite(bike.steerInput));
}

TEST_F(CompBikeTest, TheThrottleAndBrakeFollowTheGateSpeedWithADeadBand) {
    _zrgGGlobals.fFrameTime = 0.01f;
    const float target = 40.0f;
    struct Case {
        // The gate speed is a wheel spin, so it is compared with the spin directly. Between the
        // target and some way above it neither control acts: 41 coasts, 42.5 brakes. Facing
        // across, the target falls to 4, so 20 brakes and 2 opens the throttle.
        float spin;
        BaVector heading;
        const char* expected;  // "throttle", "brake" or "none"
    } cases[] = {
        {target - 1.0f, {0.0f, 0.0f, 1.0f}, "throttle"},
        {target + 1.0f, {0.0f, 0.0f, 1.0f}, "none"},
        {target + 2.5f, {0.0f, 0.0f, 1.0f}, "brake"},
        {target * 0.5f, {1.0f, 0.0f, 0.0f}, "brake"},  // facing across: a tenth of the speed
        {target * 0.05f, {1.0f, 0.0f, 0.0f}, "throttle"},
    };
    for (const Case& c : cases) {
        bike.rear.spin = c.spin;
        bike.front.spin = c.spin;
        // A known start value: the throttle shows as revs above 100, the brake as a rear wheel
        // that has lost spin.
        bike.revs = 100.0f;
        bike.front.matrix.at = c.heading;
        ZrObjCompBikeSteer(&player.comp);
        std::string got = "none";
        if (bike.revs > 100.0f) got = "throttle";
        if (bike.rear.spin < c.spin) got = "brake";
        EXPECT_EQ(got, c.expected) << c.spin;
    }
}

TEST_F(CompBikeTest, TheFinishingPlayerHearsItsPlace) {
    KvPlayerSettings settings{};
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&settings, wire);
    // The finish check passes over a bike whose slot is not a local player's, so the bike needs a
    // real one.
    bike.slot = TkPlayerCreate(wire, sizeof wire);
    ASSERT_NE(bike.slot, 0u);
    _zrgGGlobals.opPlayerBike = &bike;
    _zrgGGlobals.nMaxNumCompBikes = 8;
    struct Case {
        int32_t position;
        std::vector<std::string> said;
    } cases[] = {
        {1, {"say 51", "say 58 queued"}}, {2, {"say 52"}}, {3, {"say 53"}}, {4, {"say 59"}}, {8, {"say 59"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        bike.raceEnd = zrRACEENDTYPENONE;
        bike.position = c.position;
        bike.raceStart = 1000;
        // Three laps of six gates make 18, and the finish needs more than 18 whole gates, so 18 is
        // still racing and 19 is done.
        bike.trackDistance = 18.0f;  // laps x gates: not past it yet
        ZrObjCompBikePostUpdate(&bike);
        EXPECT_TRUE(calls.empty());
        bike.trackDistance = 19.0f;
        ZrObjCompBikePostUpdate(&bike);
        std::vector<std::string> said;
        // calls also holds the "race end" entry from the network seam; only the speech is compared
        // here.
        for (const std::string& s : calls)
            if (s.rfind("say", 0) == 0) said.push_back(s);
        EXPECT_EQ(said, c.said) << c.position;
        EXPECT_EQ(bike.raceEnd, uint32_t(zrRACEENDTYPEFINISHED));
        EXPECT_EQ(bike.raceTime, _zrgGGlobals.nGameClock - 1000);
        calls.clear();
        // The race end is set by now, so the finish check returns before it sends or announces
        // anything.
        ZrObjCompBikePostUpdate(&bike);  // once only
        EXPECT_TRUE(calls.empty());
    }
    // With more computer bikes the middle places hear "bluck".
    _zrgGGlobals.nMaxNumCompBikes = 12;
    calls.clear();
    bike.raceEnd = zrRACEENDTYPENONE;
    // The track distance is still 19 from the last case, so clearing the race end is enough to
    // make the bike finish again. The speech is the last call, after the race-end message.
    bike.position = 5;
    ZrObjCompBikePostUpdate(&bike);
    EXPECT_EQ(calls.back(), "say 60");
    _zrgGGlobals.nMaxNumCompBikes = 0;
    // The global points into this fixture, so it must not outlive the test.
    _zrgGGlobals.opPlayerBike = nullptr;
}

}  // namespace
