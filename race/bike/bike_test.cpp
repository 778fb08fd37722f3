/*
 * Sends messages to a bike object and checks what they do to the wheels, timers, lights, sounds
 * and the clump's place in the world. The fixture builds the bike by hand and replaces some seams
 * with lambdas that log into one list of strings, so a test can compare both the calls and their
 * order. In the usual pattern a test sets fields and the game clock, sends a post-update and reads
 * the results back. Clock, frame time and current track are globals, so they are shared with the
 * code under test. The last two tests check message bytes and the undoing of a failed create
 * instead.
 */
#include "race/bike/bike.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/worlds/worlds.h"
#include "platform/net/tk.h"
#include "platform/shell/keyboard.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"
#include "race/bike/testing/physics_block.h"

namespace {

// A player bike made by hand on a straight road along +z: road edges at
// x = -4 and x = 4, barriers at x = -6 and x = 6; a real clump in a real
// world so that the blinking shows; a stand-alone session record.
struct BikeTest : kvtest::RaceTest {
    ZrObjPlayerBike player{};
    ZrObjBike& bike = player.comp.bike;
    ZrBikeDesc desc{};
    ZrTrackDesc track{};
    ZrWaypoint waypoint{};
    std::vector<std::string> calls;
    // The seam lambdas capture nothing and find the running test through this pointer, so it has
    // to be set before a seam can fire.
    static BikeTest* current;

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        current = this;
        ZrBikeSeamsReset();
        BaBox box{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        track.world = BaWorldCreate(&box);
        ASSERT_NE(track.world, nullptr);
        std::strcpy(track.header.sName, "meadow");
        _zrgGGlobals.tdCurrentTrack = &track;

        // The normals point towards the road: a point is inside while normal · position is at
        // least the last number. At the left barrier x = -7 gives -7, below -6, so it is outside;
        // at the right one x = 8 gives -8, outside as well.
        waypoint.leftBarrierPlane = {{1.0f, 0.0f, 0.0f}, -6.0f};
        waypoint.rightBarrierPlane = {{-1.0f, 0.0f, 0.0f}, -6.0f};
        waypoint.leftRoadPlane = {{1.0f, 0.0f, 0.0f}, -4.0f};
        waypoint.rightRoadPlane = {{-1.0f, 0.0f, 0.0f}, -4.0f};
        waypoint.direction = {0.0f, 0.0f, 1.0f};
        waypoint.lighting = 1.0f;
        // The one waypoint is its own predecessor, so a step back along the track meets the same
        // planes.
        waypoint.prev = &waypoint;

        bike.header.type = zrOBJTYPEPLAYERBIKE;
        bike.header.handler = ZrObjPlayerBikeCallBack;
        ZrTestUsablePhysics(&desc);
        bike.bikeDesc = &desc;
        bike.waypoint = &waypoint;
        bike.clump = BaClumpCreate();
        ASSERT_NE(bike.clump, nullptr);
        // The frame is borrowed from the clump, so TearDown destroys the clump and leaves the
        // frame alone.
        bike.header.frame = bike.clump->frame;
        ASSERT_EQ(BaWorldAddClump(track.world, bike.clump), 1);
        bike.visible = 1;

        KvPlayerSettings settings{};
        std::strcpy(settings.sName, "Ann");
        bike.slot = record(settings);

        ZrBikeSeams* s = ZrBikeSeamsGet();
        s->GetLap = [](ZrObjBike*) { return current->lap; };
        s->FFEnginePeriod = [](int32_t period) { current->calls.push_back("period " + std::to_string(period)); };
        ZrAppSeamsGet()->BikeRespawn = [](ZrObjBike*) { current->calls.push_back("respawn"); };
        ZrAppSeamsGet()->SpeechPlay = [](int32_t sample, int32_t) {
            current->calls.push_back("say " + std::to_string(sample));
        };
        _zrgGGlobals.bForceOnTrack = 1;
        _zrgGGlobals.bOffTrackCountDown = 1;
        // With a frame time of 0 a factor such as 0.85^dt is exactly 1, so results rest on the
        // fields and the clock a test sets. Tests that need time to pass set their own value.
        _zrgGGlobals.fFrameTime = 0.0f;
    }
    void TearDown() override {
        if (bike.clump) {
            // A hidden bike's clump is already out of the world, hence the check. The clump has to
            // go before the world that may still hold it.
            if (bike.clump->world) BaWorldRemoveClump(bike.clump);
            BaClumpDestroy(bike.clump);
        }
        BaWorldDestroy(track.world);
        // The track is a member of the fixture, so the global pointer would dangle once the test
        // object is gone.
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.bForceOnTrack = 0;
        _zrgGGlobals.bOffTrackCountDown = 0;
        ZrBikeSeamsReset();
        kvtest::RaceTest::TearDown();
    }
    // Packs the settings into their wire form and registers them as a player's data. The id that
    // comes back becomes the bike's slot, and through it the create test gets the name for its
    // tag.
    static uint32_t record(const KvPlayerSettings& settings) {
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&settings, wire);
        return TkPlayerCreate(wire, sizeof wire);
    }
    void at(ZrWheel& wheel, float x, float vx) {
        wheel.matrix.pos = {x, 0.0f, 0.0f};
        wheel.motion.velocity = {vx, 0.0f, 0.0f};
    }
    void post() { ZrObjPlayerBikeCallBack(&bike.header, zrOBJPOSTUPDATE, 0, 0); }
    // Hiding takes the clump out of the world rather than setting a flag, so a null world means
    // not shown.
    bool shown() const { return bike.clump->world != nullptr; }
    int32_t lap = 1;
};
BikeTest* BikeTest::current = nullptr;

TEST_F(BikeTest, BarriersPushTheWheelsBackAndStopOnlyAMoveIntoThem) {
    struct Case {
        float x, vx;
        float expectedX, expectedVx;
    } cases[] = {
        {0.0f, -3.0f, 0.0f, -3.0f},   // inside: untouched
        {-7.0f, -3.0f, -6.0f, 0.0f},  // outside, moving further out
        {-7.0f, 3.0f, -6.0f, 3.0f},   // outside, moving back in: kept
        {8.0f, 2.0f, 6.0f, 0.0f},     // the other side
        {8.0f, -2.0f, 6.0f, -2.0f},
        {5.0f, 2.0f, 5.0f, 2.0f},     // off the road, inside the barrier
    };
    for (const Case& c : cases) {
        at(bike.front, c.x, c.vx);
        at(bike.rear, c.x, c.vx);
        post();
        for (ZrWheel* w : {&bike.front, &bike.rear}) {
            EXPECT_FLOAT_EQ(w->matrix.pos.x, c.expectedX) << c.x << " " << c.vx;
            // The rear velocity also loses its 0.85^dt share: dt is 0 here.
            EXPECT_FLOAT_EQ(w->motion.velocity.x, c.expectedVx) << c.x << " " << c.vx;
        }
    }

    // ForceOnTrack off: nothing is pushed, the bike is never off the track.
    _zrgGGlobals.bForceOnTrack = 0;
    // The last case left the front wheel at x = 5, off the road, which sets offTrack. It is
    // cleared here so that the check below shows this post-update not setting it again.
    bike.offTrack = 0;
    at(bike.front, -7.0f, -3.0f);
    post();
    EXPECT_FLOAT_EQ(bike.front.matrix.pos.x, -7.0f);
    EXPECT_EQ(bike.offTrack, 0u);
}

TEST_F(BikeTest, OffTheRoadThreeSecondsPutsTheBackBikeBackOnlyWithForceOnTrack) {
    // x = 5 lies between the road edge at 4 and the barrier at 6: off the road, but not pushed.
    // The expected end of 13000 is the clock's 10000 plus 3000 ms.
    at(bike.front, 5.0f, 0.0f);
    post();
    EXPECT_EQ(bike.offTrack, 1u);
    EXPECT_EQ(bike.offTrackEnd, 13000u);
    _zrgGGlobals.nGameClock = 11000;
    post();
    EXPECT_EQ(bike.offTrackEnd, 13000u);  // not moved on while off
    at(bike.front, 0.0f, 0.0f);
    post();
    EXPECT_EQ(bike.offTrack, 0u);  // back on the road

    // Leaving the road again at 11000 starts a fresh count to 14000, so 14001 is just past it. The
    // blinking that follows lasts 2000 ms, to 16001.
    at(bike.front, 5.0f, 0.0f);
    post();
    _zrgGGlobals.nGameClock = 14001;
    post();
    EXPECT_EQ(bike.offTrack, 0u);
    EXPECT_EQ(calls, std::vector<std::string>{"respawn"});
    EXPECT_EQ(bike.blinking, 1u);
    EXPECT_EQ(bike.blinkEnd, 16001u);
    EXPECT_EQ(bike.riderState, zrRIDERWAITING);

    // Without ForceOnTrack the count-down has nothing to count.
    calls.clear();
    bike.blinking = 0;
    _zrgGGlobals.bForceOnTrack = 0;
    at(bike.front, 5.0f, 0.0f);
    post();
    // A count begun at 14001 would end at 17001, so by 20000 a running count-down would have
    // logged a respawn.
    _zrgGGlobals.nGameClock = 20000;
    post();
    EXPECT_TRUE(calls.empty());
}

TEST_F(BikeTest, ABlinkingBikeShowsSixtyFourMillisecondsInEveryHundredAndTwentyEight) {
    bike.blinking = 1;
    // The time left picks the phase of a 128 ms period: 1000 is 7 x 128 + 104, in the upper half,
    // and 1030 is 8 x 128 + 6, in the lower half.
    bike.blinkEnd = _zrgGGlobals.nGameClock + 1000;  // 1000 & 127 = 104: shown
    post();
    EXPECT_TRUE(shown());
    bike.blinkEnd = _zrgGGlobals.nGameClock + 1030;  // 6: hidden
    post();
    EXPECT_FALSE(shown());
    _zrgGGlobals.nGameClock = bike.blinkEnd + 1;  // over: shown for good
    post();
    EXPECT_EQ(bike.blinking, 0u);
    EXPECT_TRUE(shown());

    // A bike hidden by the view mode stays hidden through its blinking.
    uint32_t hide = 0;
    // The message carries the address of the flag, not its value, so the flag must outlive the
    // call.
    ZrObjBikeCallBack(&bike.header, zrOBJVIEWMODE, reinterpret_cast<intptr_t>(&hide), 0);
    EXPECT_EQ(bike.visible, 0u);
    bike.blinking = 1;
    bike.blinkEnd = _zrgGGlobals.nGameClock + 1000;
    // Taken out by hand: the time left is 1000 again, a shown phase, so the check fails if
    // blinking ignores the view mode and puts the clump back.
    BaWorldRemoveClump(bike.clump);
    post();
    EXPECT_FALSE(shown());
}

TEST_F(BikeTest, LapTimesRunForTheFirstThreeLapsOnly) {
    bike.lapStart = 4000;
    for (int32_t l : {1, 2, 3}) {
        lap = l;
        // A lap time is the clock less lapStart, kept under the lap number less one: lap 2 gives
        // 10002 - 4000 = 6002 in entry 1.
        _zrgGGlobals.nGameClock = 10000 + uint32_t(l);
        post();
        EXPECT_EQ(bike.lapTime[l - 1], 6000u + uint32_t(l));
    }
    lap = 4;
    // Had lap 4 still written to the last entry, it would now hold 16000 instead of 6003.
    _zrgGGlobals.nGameClock = 20000;
    post();
    EXPECT_EQ(bike.lapTime[2], 6003u);
}

TEST_F(BikeTest, WrongWayIsSaidOncePerChange) {
    KvGameStateFlagSet(kvGSFWRONGWAY, 1);
    // The waypoint points along +z, so a negative speed goes against it, but -0.5 is too slow to
    // raise the warning. Speech comes with the change from 0 to 1, in the first and fifth updates;
    // the second repeats nothing and turning back is silent.
    const float speeds[] = {-5.0f, -5.0f, 5.0f, -0.5f, -5.0f};
    const uint32_t wrong[] = {1, 1, 0, 0, 1};
    for (int i = 0; i < 5; ++i) {
        bike.front.motion.velocity = {0.0f, 0.0f, speeds[i]};
        post();
        EXPECT_EQ(player.wrongWay, wrong[i]) << i;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"say 55", "say 55"}));
}

TEST_F(BikeTest, TheLightsKeyIsTakenByOneBikeAndHoldsUntilTheNextPostUpdate) {
    ZrObjBike other{};
    other.header.type = zrOBJTYPEBIKE;
    // Sharing the slot and the waypoint gives both bikes the same player data and the same lights
    // rule, so their different results come from who was updated first.
    other.slot = bike.slot;
    other.waypoint = &waypoint;
    PiKeyboardKeyDown(108);  // "l"
    post();
    EXPECT_EQ(bike.lightsOn, 1u);  // inverted: the waypoint has no LIGHTS
    ZrObjBikeCallBack(&other.header, zrOBJPOSTUPDATE, 0, 0);
    EXPECT_EQ(other.lightsOn, 0u);  // the key was taken
    post();
    EXPECT_EQ(bike.lightsOn, 0u);  // the waypoint rule again

    waypoint.flags = zrWAYPOINTLIGHTS;
    post();
    EXPECT_EQ(bike.lightsOn, 1u);
}

TEST_F(BikeTest, TheEngineEffectFollowsTheRevs) {
    ZrAppSeamsGet()->MenusGetForceFeedbackOn = []() -> uint32_t { return 1; };
    _zrgGGlobals.fFrameTime = 0.01f;
    // The period falls by 100 for each unit of revs and stops at 30000: 500.25 gives 125000 -
    // 50025 = 74975, 950 just reaches 30000, and 2000 is held there.
    for (float revs : {0.0f, 500.25f, 950.0f, 2000.0f}) {
        bike.revs = revs;
        post();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"period 125000", "period 74975", "period 30000", "period 30000"}));
    calls.clear();
    _zrgGGlobals.fFrameTime = 0.0f;  // no time: nothing queued
    post();
    EXPECT_TRUE(calls.empty());
}

TEST_F(BikeTest, ABikeWithoutPlayerDataDoesNothingAfterItsSteps) {
    bike.slot = 999;
    // The barrier test sees this same start pushed to x = -6. Staying at -7 shows that the push
    // needs the player data.
    at(bike.front, -7.0f, -3.0f);
    post();
    EXPECT_FLOAT_EQ(bike.front.matrix.pos.x, -7.0f);
}

TEST_F(BikeTest, TheBikeStateMessageIsLaidOutByteByByte) {
    // This frame replaces the clump's own in the header, so the test has to destroy it itself.
    bike.header.frame = BaFrameCreate();
    ASSERT_NE(bike.header.frame, nullptr);
    BaMatrix* m = BaFrameGetMatrix(bike.header.frame);
    m->pos = {1.0f, 2.0f, -0.5f};
    m->at = {0.0f, 0.6f, 0.8f};
    m->up = {-0.1f, 1.0f, -1.0f};
    bike.slot = 7;
    bike.steerInput = -0.5f;
    // The count itself is not sent: three contacts just set the bit worth 4 in the flags byte.
    bike.front.trailContacts = 3;
    bike.rear.trailContacts = 0;
    uint8_t wire[zrBIKESTATEMESSAGESIZE];
    // The four bytes of the serial differ, so the expected 04 03 02 01 proves that the low byte
    // goes first. The sizes add up to 16 for the integers, 12 for the position, 6 for the two
    // axes, then flags and steering: 36.
    ZrObjBikeStateToWire(&bike, 0x01020304, 5000, wire);
    const uint8_t expected[36] = {
        0x04, 0x03, 0x02, 0x01,  // serial
        0x88, 0x13, 0x00, 0x00,  // race time 5000
        24, 0, 0, 0,             // id
        7, 0, 0, 0,              // slot
        0x00, 0x00, 0x80, 0x3F,  // 1.0
        0x00, 0x00, 0x00, 0x40,  // 2.0
        0x00, 0x00, 0x00, 0xBF,  // -0.5
        0, 76, 101,              // at x 127, rounded down: 0, 76.2, 101.6
        0xF3, 127, 0x81,         // up: -12.7 -> -13, 127, -127
        4,                       // front trails; no rider model, so not "rider on"
        0xC0,                    // -63.5 -> -64
    };
    EXPECT_EQ(std::vector<uint8_t>(wire, wire + 36), std::vector<uint8_t>(expected, expected + 36));
    BaFrameDestroy(bike.header.frame);
    bike.header.frame = nullptr;
}

TEST_F(BikeTest, AFailedCreateTakesBackWhatItMadeInReverse) {
    // Static, so that a lambda without captures can return its address.
    static ZrRiderDesc rider{};
    ZrBikeSeams* s = ZrBikeSeamsGet();
    s->BikeDescFind = [](const char*) { return &current->desc; };
    s->RiderDescFind = [](const char*) { return &rider; };
    s->RiderNamesAdd = [](ZrObjBike*, const char* name) {
        current->calls.push_back(std::string("name ") + name);
        return 1;
    };
    s->RiderNamesRemove = [](ZrObjBike*) { current->calls.push_back("unname"); };
    s->BikeInstanceCreate = [](ZrObjBike* b, ZrBikeDesc*, int32_t) {
        current->calls.push_back("bike");
        b->clump = BaClumpCreate();
        return 1;
    };
    // The second half of the test reaches this without a bike having been made, so a null clump
    // must be accepted.
    s->BikeInstanceDestroy = [](ZrObjBike* b) {
        current->calls.push_back("unbike");
        if (b->clump) BaClumpDestroy(b->clump);
        b->clump = nullptr;
    };
    // Returning 0 fails the create at its third step. The log still shows "unrider", so the
    // destroy call is made for the step that failed too.
    s->RiderInstanceCreate = [](ZrObjBike*, ZrRiderDesc*, int32_t, int32_t) {
        current->calls.push_back("rider");
        return 0;
    };
    s->RiderInstanceDestroy = [](ZrObjBike*) { current->calls.push_back("unrider"); };
    ZrBikeCreateParams params{};
    params.slot = bike.slot;
    std::strcpy(params.bikeName, "comet");
    std::strcpy(params.riderName, "pilot");
    EXPECT_EQ(ZrObjCreate(ZrObjPlayerBikeCallBack, &params), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"name Ann", "bike", "rider", "unrider", "unbike", "unname"}));
    // The fixture's own bike was made by hand and is not listed, so an empty list means the failed
    // one left nothing behind.
    EXPECT_EQ(ZrBikeListGetFirst(), nullptr);

    // A missing description: only the name tag was made.
    calls.clear();
    s->RiderDescFind = [](const char*) -> ZrRiderDesc* { return nullptr; };
    EXPECT_EQ(ZrObjCreate(ZrObjPlayerBikeCallBack, &params), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"name Ann", "unrider", "unbike", "unname"}));
}

}  // namespace
