/*
 * Tests the stuck rule, crashes, remounting and the put-back, with time moved by hand. The stuck
 * tests call the rule directly on a bare bike, step by the frame time and count the place messages
 * that reach its handler. The crash tests send crash messages to the bike's own handler or run the
 * per-frame check, advance the game clock themselves, and read the bike's fields and a count of
 * FFKnock calls. Both counters are static because the callbacks that raise them are lambdas
 * without captures.
 */
#include "race/physics/crash.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/worlds/worlds.h"
#include "platform/net/tk.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/bike/testing/physics_block.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "race/physics/dynamics.h"
#include "world/riders/riders.h"

namespace {

struct StuckTest : ::testing::Test {
    ZrObjBike bike{};
    static int places;
    float savedStep = 0.0f;

    void SetUp() override {
        savedStep = _zrgGGlobals.fFrameTime;
        _zrgGGlobals.fFrameTime = 0.1f;
        places = 0;
        bike.header.handler = [](ZrObj*, int32_t message, intptr_t, intptr_t) -> uint32_t {
            if (message == zrOBJPLACE) ++places;
            return 1;
        };
        bike.throttleOn = 1;
        KvGameStateFlagSet(kvGSFGRIDHOLD, 0);
    }
    void TearDown() override {
        _zrgGGlobals.fFrameTime = savedStep;
        KvGameStateFlagSet(kvGSFGRIDHOLD, 0);
    }
    // Steps of 0.1 s with the speed; the put-backs made.
    int run(int steps, float speed) {
        for (int i = 0; i < steps; ++i) ZrObjBikeStuckRule(&bike, speed);
        // The total since SetUp, not of this call alone, so a put-back in one run still shows in
        // the next.
        return places;
    }
};
int StuckTest::places = 0;

TEST_F(StuckTest, ASlowBikeWithTheThrottleOnIsPutBackAfterASecond) {
    EXPECT_EQ(run(9, 1.0f), 0);
    // 0.9 s passed without a put-back; three more steps reach 1.2 s, enough for one, and leave at
    // most about 0.2 s on the new timer.
    EXPECT_EQ(run(3, 1.0f), 1);  // just past 1.0 s
    EXPECT_EQ(bike.blinking, 1u);
    EXPECT_LT(bike.stuckTime, 0.25f);  // the timer started over
}

TEST_F(StuckTest, TheTimerRestartsWhenAnyConditionFails) {
    struct Case {
        const char* what;
        uint32_t throttle;
        float airTime;
        uint32_t gridHold;
        float speed;
    };
    // Each row breaks one condition and keeps the other three. A speed of 1.0 is slow enough to
    // count as stuck, 2.0 is not.
    const Case cases[] = {
        {"throttle released", 0, 0.0f, 0, 1.0f},
        {"in the air", 1, 0.01f, 0, 1.0f},
        {"held on the grid", 1, 0.0f, 1, 1.0f},
        {"fast enough", 1, 0.0f, 0, 2.0f},
    };
    for (const Case& c : cases) {
        // Starts 0.1 s short of the put-back: a timer that only paused would not read 0, and one
        // that ran on would fire.
        bike.stuckTime = 0.9f;
        bike.throttleOn = c.throttle;
        bike.airTime = c.airTime;
        KvGameStateFlagSet(kvGSFGRIDHOLD, c.gridHold);
        EXPECT_EQ(run(30, c.speed), 0) << c.what;
        EXPECT_EQ(bike.stuckTime, 0.0f) << c.what;
    }
}

}  // namespace

namespace {

// A ridden local bike made by hand: the rider model an atomic on the root
// frame, the thrown rider's two frames, the base bike's handler; the
// physics and crash entries of the bike seams in force.
struct CrashTest : kvtest::RaceTest {
    ZrObjBike bike{};
    ZrBikeDesc desc{};
    BaWorld* world = nullptr;
    static int knocks;

    // The seams are reset before the physics entries go in and before FFKnock is replaced, so that
    // the reset cannot take them out again.
    void SetUp() override {
        kvtest::RaceTest::SetUp();
        ZrBikeSeamsReset();
        ZrBikePhysicsInstall();
        knocks = 0;
        ZrBikeSeamsGet()->FFKnock = [](const int32_t*) { ++knocks; };
        ZrTestUsablePhysics(&desc);
        desc.wheelBase = 1.4f;
        bike.bikeDesc = &desc;
        bike.header.type = zrOBJTYPEBIKE;
        bike.header.handler = ZrObjBikeCallBack;
        bike.clump = BaClumpCreate();
        ASSERT_NE(bike.clump, nullptr);
        bike.clump->frame = BaFrameCreate();
        bike.header.frame = bike.clump->frame;
        bike.riderAtomic = BaAtomicCreate();
        ASSERT_NE(bike.riderAtomic, nullptr);
        _baFrameAttachObject(bike.header.frame, &bike.riderAtomic->object);
        bike.riderFrame = BaFrameCreate();
        bike.riderChildFrame = BaFrameCreate();
        BaFrameAddChild(bike.riderFrame, bike.riderChildFrame);
        ZrWheelInit(&bike.front);
        ZrWheelInit(&bike.rear);
        bike.front.radius = bike.rear.radius = 0.35f;
        ZrObjBikeSetPhysics(&bike, desc.physics);
        bike.brakeSound = bike.skidSound = -1;
        KvPlayerSettings settings{};
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&settings, wire);
        bike.slot = TkPlayerCreate(wire, sizeof wire);
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
        ASSERT_EQ(ZrObjBikeIsRiderOn(&bike), 1);
    }
    // Runs even when an ASSERT ends SetUp early, hence the null test. The atomic leaves the root
    // frame before it is destroyed.
    void TearDown() override {
        if (bike.riderAtomic) {
            _baFrameDetachObject(&bike.riderAtomic->object);
            BaAtomicDestroy(bike.riderAtomic);
        }
        BaFrameDestroyHierarchy(bike.riderFrame);
        BaClumpDestroy(bike.clump);
        if (world) BaWorldDestroy(world);
        ZrBikeSeamsReset();
        ZrAppSeamsReset();
        kvtest::RaceTest::TearDown();
    }
    // Sets a unit up vector of the given height: 0.1 gives (0, 0.1, 0.995), a bike nearly on its
    // side. The matrix is then no longer an identity, so its flag is cleared.
    void up(float y) {
        BaMatrix* m = BaFrameGetMatrix(bike.header.frame);
        m->up = {0.0f, y, std::sqrt(1.0f - y * y)};
        m->identity = 0;
    }
    // 0 throws the rider off, 1 puts it back on.
    void crashMessage(intptr_t a) { bike.header.handler(&bike.header, zrOBJCRASH, a, 0); }
};
int CrashTest::knocks = 0;

TEST_F(CrashTest, ARiderComesOffLyingOnItsSideOrAtASharpHorizontalJump) {
    struct Case {
        const char* what;
        float upY;
        BaVector jump;  // front velocity change since the last post-update
        bool crash;
    };
    // The jump counts by its horizontal length: 10 and 10 make 14.1 and crash, while 13 does not.
    // The drop of 30 is ignored.
    const Case cases[] = {
        {"on its side, at rest", 0.1f, {0.0f, 0.0f, 0.0f}, true},
        {"upright, 15 across", 1.0f, {15.0f, 0.0f, 0.0f}, true},
        {"upright, 10 and 10", 1.0f, {10.0f, 0.0f, 10.0f}, true},
        {"upright, 13 along", 1.0f, {0.0f, 0.0f, 13.0f}, false},
        {"upright, 30 down", 1.0f, {0.0f, -30.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        if (!ZrObjBikeIsRiderOn(&bike)) crashMessage(1);
        up(c.upY);
        // The base is not zero, so the check has to compare two velocities, and it must remember
        // the new one whether or not it crashed.
        bike.prevFrontVel = {1.0f, 0.0f, 2.0f};
        bike.front.motion.velocity = {1.0f + c.jump.x, c.jump.y, 2.0f + c.jump.z};
        ZrObjBikeCrashCheck(&bike);
        EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), c.crash ? 0 : 1) << c.what;
        EXPECT_EQ(bike.prevFrontVel.x, bike.front.motion.velocity.x) << c.what;
        if (c.crash) {
            EXPECT_EQ(bike.riderState, zrRIDERCRASH) << c.what;
            EXPECT_EQ(bike.respawnAt, _zrgGGlobals.nGameClock + zrCRASHTIME) << c.what;
        }
    }
}

TEST_F(CrashTest, ASecondCrashOrRemountDoesNothing) {
    crashMessage(0);
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 0);
    EXPECT_EQ(knocks, 1);
    const uint32_t deadline = bike.respawnAt;
    _zrgGGlobals.nGameClock += 500;
    crashMessage(0);
    EXPECT_EQ(bike.respawnAt, deadline);
    EXPECT_EQ(knocks, 1);
    crashMessage(1);
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 1);
    EXPECT_EQ(bike.riderState, zrRIDERWAITING);
    EXPECT_EQ(knocks, 2);
    crashMessage(1);
    EXPECT_EQ(knocks, 2);
}

TEST_F(CrashTest, NothingBelowTheThrownRiderForTwelveFramesPutsTheBikeBackAtOnce) {
    BaBox box{{300, 300, 300}, {100, 100, 100}};
    world = BaWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    static BaWorld* current = nullptr;
    current = world;
    ZrBikeSeamsGet()->TrackWorld = [] { return current; };
    // The thrown rider, not the bike, is put in the middle of the empty box, since what lies below
    // the rider decides the shortening.
    BaFrameGetMatrix(bike.riderFrame)->pos = {200.0f, 200.0f, 200.0f};
    up(1.0f);
    crashMessage(0);
    ASSERT_EQ(ZrObjBikeIsRiderOn(&bike), 0);
    int frames = 0;
    while (!ZrObjBikeIsRiderOn(&bike) && frames < 20) {
        _zrgGGlobals.nGameClock += 1;
        ZrObjBikeCrashCheck(&bike);
        ++frames;
    }
    // Each frame takes 250 ms off the 3000, so the deadline meets the clock after 3000 / 250 = 12
    // frames. This needs the shortening to come before the deadline test within the same call.
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(bike.blinking, 1u);
    EXPECT_EQ(bike.blinkEnd, _zrgGGlobals.nGameClock + zrBLINKTIME);
}

TEST_F(CrashTest, ACrashWhileBlinkingDoesNotExtendTheBlinking) {
    bike.blinking = 1;
    bike.blinkEnd = _zrgGGlobals.nGameClock + 500;
    const uint32_t end = bike.blinkEnd;
    crashMessage(0);
    // The old blinking ends at 500 ms and the put-back comes at 3001. A new period would end at
    // 5001, but with blinking still set the old end has to stay.
    _zrgGGlobals.nGameClock += zrCRASHTIME + 1;
    ZrObjBikeCrashCheck(&bike);
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 1);  // put back
    EXPECT_EQ(bike.blinkEnd, end);
}

}  // namespace
