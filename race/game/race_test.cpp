/*
 * Drives the race state machine through whole races and single states against fake bikes, a fake
 * camera and a settable clock, and checks which state is asked for next, which flags are set and
 * which calls were logged. A test enters a state with go(), runs a frame handler by hand and reads
 * the pending state; KvGameStateApply then makes that state current, so a handler's request has no
 * effect on the current state until it is applied. The tests share the real globals (_zrgGGlobals,
 * gdGCurrentGameData, the bike list) and the hooks in kvtest::raceRecord(). Cases in a loop
 * therefore reset whatever they depend on, and clear the log so that counts belong to one case.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"
#include "world/track/trackdesc.h"
#include "race/game/testing/race_testing.h"

namespace {

using kvtest::FakeObject;
using Log = std::vector<std::string>;

char gTrack;  // stands for a track description; never looked into

// Extends the shared fixture of the same name with shortcuts; inside this namespace TEST_F picks
// up this one. The pending state reads the same as the current one while nothing has been asked
// for, which is how tests check that a frame changed nothing.
struct RaceTest : kvtest::RaceTest {
    static uint32_t flag(uint32_t f) { return KvGameStateFlagGet(f); }
    static void mode(uint32_t m) { gdGCurrentGameData.gmGameMode = m; }
    // The platform clock and the game clock as last read.
    void at(uint32_t now) {
        // Both are set because entry code and frames may look at nGameClock without reading the
        // platform clock first. Tests that call clock() alone leave nGameClock at its last value.
        clock(now);
        _zrgGGlobals.nGameClock = now;
    }
    static void pressKey(int32_t key) {
        // The release comes first so that a key still down from an earlier case goes down afresh
        // and counts as a new press.
        PiKeyboardKeyUp(key);
        PiKeyboardKeyDown(key);
    }
    // The player bike and one computer bike, with their player records.
    FakeObject& playerAndComputer() {
        // The player is added and recorded first, so it heads the bike list and the computer bike
        // follows it. Callers rely on that order when they take the next bike after pb.
        FakeObject& pb = addBike("pb", zrOBJTYPEPLAYERBIKE, 1);
        FakeObject& c = addBike("c", zrOBJTYPECOMPBIKE, 2);
        _zrgGGlobals.opPlayerBike = &pb.bike;
        recordsFor({&pb, &c});
        return pb;
    }
    // The frame handler the run loop runs in each state.
    static void runFrame(uint32_t state) {
        switch (state) {
        case kvGAMESTATERACEOPEN: KvRaceStart(); return;
        case kvGAMESTATEWAITINGTOSTART: KvWaitingFrame(); return;
        case kvGAMESTATENORMAL: KvNormalFrame(); return;
        case kvGAMESTATENETWORKPOSTRACE: KvNetworkPostRaceFrame(); return;
        case kvGAMESTATEPOSTRACE: KvPostRaceFrame(); return;
        case kvGAMESTATERACECLOSE: KvRaceCloseFrame(); return;
        case kvGAMESTATEHELP: KvHelpFrame(); return;
        // The fly-by, the countdown and the menu states have no handler of their own here and
        // share the plain game frame.
        default: KvGameFrame(); return;
        }
    }
};

void expectVector(const BaVector& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// ---------------------------------------------------------------- a whole race

TEST_F(RaceTest, AnArcadeRaceRunsFromTheGridToUnloadingOnAFakeClock) {
    // Three bikes are enough to tell grid slot, record order and race order apart.
    FakeObject& pb = addBike("pb", zrOBJTYPEPLAYERBIKE, 1);
    FakeObject& c1 = addBike("c1", zrOBJTYPECOMPBIKE, 2);
    FakeObject& c2 = addBike("c2", zrOBJTYPECOMPBIKE, 3);
    FakeObject& camera = addCamera();
    // Higher grid values go further forward in the race order, so pb starts in front and holds
    // position 1 when it finishes.
    pb.bike.gridValue = 1;
    c1.bike.gridValue = 0;
    c2.bike.gridValue = -1;
    _zrgGGlobals.opPlayerBike = &pb.bike;
    _zrgGGlobals.bCDAudioOn = 1;
    _zrgGGlobals.tdCurrentTrack = reinterpret_cast<ZrTrackDesc*>(&gTrack);
    recordsFor({&pb, &c1, &c2});

    // 40 ms a frame; the player finishes 2000 ms into the race; the end-race
    // menu is quit on its third frame.
    int renders = 0;
    // Time moves only when a frame is rendered. Handlers that draw nothing, such as the race
    // close, take no time, and renders becomes the yardstick for the update counts below.
    kvtest::raceRecord().onRender = [&] {
        ++renders;
        kvtest::SetClock(kvtest::GetClock() + 40);
    };
    // Zero means not yet in the normal state. That works because the countdown has already moved
    // the clock well past zero by then.
    uint32_t normalAt = 0;
    pb.onMessage = [&](FakeObject& f, int32_t message) {
        // The finish is set in the post-update, after the sub-steps of the frame, and only while
        // racing, so the countdown's own frames can't trigger it.
        if (message != zrOBJPOSTUPDATE || KvGameStateGet() != kvGAMESTATENORMAL) return;
        if (!normalAt) normalAt = _zrgGGlobals.nGameClock;
        // The check on raceEnd keeps the finish from being written twice. raceTime counts from
        // raceStart, which is set when the countdown begins, so it comes to at least 3000 + 2000
        // ms here.
        if (f.bike.raceEnd == zrRACEENDTYPENONE && _zrgGGlobals.nGameClock - normalAt >= 2000) {
            f.bike.raceEnd = zrRACEENDTYPEFINISHED;
            f.bike.raceTime = _zrgGGlobals.nGameClock - f.bike.raceStart;
        }
    };
    int menuFrames = 0;
    kvtest::raceRecord().onMenuUpdate = [&] {
        // The state is tested first, so updates in other states don't count. The first two menu
        // frames pass without a choice, which shows that the menu stays up until it is answered.
        if (KvGameStateGet() == kvGAMESTATEENDRACEMENU && ++menuFrames == 3) KvMenuActionQuit();
    };

    // What the game open does last.
    KvGameStateReset();
    go(kvGAMESTATERACEOPEN);

    std::vector<std::pair<uint32_t, uint32_t>> states;  // state, game clock on entry
    // The limit of 1000 frames makes a state that never ends fail the checks below instead of
    // hanging the test. The comparison relies on the unloading state being numbered after the race
    // states.
    for (int frame = 0; frame < 1000 && KvGameStateGet() < kvGAMESTATEUNLOADING; ++frame) {
        const uint32_t state = KvGameStateGet();
        // Only changes are recorded, and before the frame runs, so the clock stored is the one the
        // state was entered with.
        if (states.empty() || states.back().first != state) states.emplace_back(state, _zrgGGlobals.nGameClock);
        runFrame(state);
        KvGameStateApply();
    }
    // The loop stops before it records the last state, so that one is added here.
    states.emplace_back(KvGameStateGet(), _zrgGGlobals.nGameClock);

    std::vector<uint32_t> order;
    for (auto& s : states) order.push_back(s.first);
    EXPECT_EQ(order, (std::vector<uint32_t>{kvGAMESTATERACEOPEN, kvGAMESTATEPRERACEFLYBY, kvGAMESTATEWAITINGTOSTART,
                                            kvGAMESTATECOUNTDOWN, kvGAMESTATENORMAL, kvGAMESTATEPOSTRACE,
                                            kvGAMESTATERACECLOSE, kvGAMESTATEENDRACEMENU, kvGAMESTATEUNLOADING}));
    // The indexes below need all nine entries, so the test stops here if the sequence is short.
    ASSERT_EQ(states.size(), 9u);
    // The countdown overlay held the race 3000 ms, the results 4000 ms.
    const uint32_t countdown = states[4].second - states[3].second;
    EXPECT_GE(countdown, 3000u);
    // A handler sees the clock only once a frame, so the change may come late; two frames of 40 ms
    // are allowed for that.
    EXPECT_LT(countdown, 3000u + 2 * 40);
    const uint32_t results = states[6].second - states[5].second;
    // Strictly more than 4000: at 40 ms a frame the 4000 ms mark is hit exactly after 100 frames,
    // and the results are still up at that point.
    EXPECT_GT(results, 4000u);
    EXPECT_LE(results, 4000u + 2 * 40);

    // Every rendered frame ran four 10 ms sub-steps and one post-update
    // for each bike, and the camera's update pair; the grid reset adds an
    // empty frame, the race start a post-update of its own.
    for (FakeObject* f : {&pb, &c1, &c2}) {
        SCOPED_TRACE(f->name);
        EXPECT_EQ(f->updates, 4 * renders);
        EXPECT_EQ(f->postUpdates, renders + 2);
        for (float t : f->stepTimes) ASSERT_FLOAT_EQ(t, 0.01f);
        EXPECT_EQ(count(f->name + ":17:1:1"), 1);  // back on the bike
        EXPECT_EQ(count(f->name + ":9"), 1);       // on the grid
    }
    EXPECT_EQ(camera.updates, renders + 2);  // its placement adds one
    EXPECT_EQ(camera.postUpdates, renders + 1);

    // The grid: slots 2, 1, 0 for the records in order.
    EXPECT_EQ(with("TrackDescGetStartPosition:"),
              (Log{"TrackDescGetStartPosition:2", "TrackDescGetStartPosition:1", "TrackDescGetStartPosition:0"}));
    expectVector(pb.placed.pos, 0.0f, 0.0f, -16.0f);
    // Lap clocks run from the end of the countdown's start.
    EXPECT_EQ(pb.bike.raceStart, states[3].second);
    EXPECT_EQ(pb.bike.timeLimit, states[3].second + 30000);

    EXPECT_EQ(count("~Warning - pre race camera fly by not available"), 1);
    EXPECT_EQ(count("NetworkGameSendReadyToStart"), 1);
    EXPECT_EQ(_cdCalls().plays, 1);  // the race music, once
    EXPECT_EQ(_cdCalls().track, 3);
    EXPECT_EQ(_cdCalls().loop, 0);
    EXPECT_EQ(count("ReplayReset"), 1);
    EXPECT_EQ(with("RewardRulesApply:"), (Log{"RewardRulesApply:ARCADE:1:F:E"}));  // pb leads the grid order
    EXPECT_EQ(count("MenusCheckHiScores"), 1);
    EXPECT_EQ(count("MenuSetIndex:0"), 1);
    // Flag sets saved on the way into a state have all been put back by the end; a leftover would
    // show as a depth above zero.
    EXPECT_EQ(KvGameStateFlagsDepth(), 0);
}

TEST_F(RaceTest, TheRunLoopRacesWithTheRealStatesAndGoesBackToTheMenus) {
    // The seams take plain function pointers, so the lambdas below can't capture. The fixture and
    // the counters are static for that reason, and are set again on each run because statics
    // outlive the test.
    static RaceTest* self;
    self = this;
    ZrAppSeams* s = ZrAppSeamsGet();
    static int menuRuns, closes;
    menuRuns = closes = 0;
    s->MenusRun = [] {
        // The first return from the menus lets the loop open a game; the second, after the race,
        // ends the loop.
        if (++menuRuns > 1) _zrgGGlobals.bQuit = 1;
    };
    s->GameOpen = [] {
        FakeObject& pb = self->playerAndComputer();
        // The player finishes in the first normal frame, which keeps the race as short as the
        // states allow.
        pb.onMessage = [](FakeObject& f, int32_t message) {
            if (message == zrOBJPOSTUPDATE && KvGameStateGet() == kvGAMESTATENORMAL)
                f.bike.raceEnd = zrRACEENDTYPEFINISHED;
        };
        kvtest::raceRecord().onRender = [] { kvtest::SetClock(kvtest::GetClock() + 100); };
        kvtest::raceRecord().onMenuUpdate = [] {
            if (KvGameStateGet() == kvGAMESTATEENDRACEMENU) KvMenuActionQuit();
        };
        // The state is already applied when the open returns, so the run loop finds a race to run
        // straight away. The return value 1 reports success.
        KvGameStateReset();
        KvGameStateSet(kvGAMESTATERACEOPEN);
        KvGameStateApply();
        return 1;
    };
    s->GameClose = [] { ++closes; };

    ZrAppRun();

    EXPECT_EQ(menuRuns, 2);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEMENUS));
    EXPECT_EQ(count("MenusCheckHiScores"), 1);
    // Simulated time is off again once back in the menus, although the grid reset had turned it
    // on.
    EXPECT_EQ(flag(kvGSFSIMTIME), 0u);
}

// ---------------------------------------------------------------- race reset and start

TEST_F(RaceTest, TheGridResetSetsTheFlagsOfEachGameMode) {
    // The fields after the mode are the expected flag values, 0 or 1. In this table the demo
    // camera goes with the modes where position, map, time and overlays are all off.
    struct Case {
        uint32_t mode;
        uint32_t position, map, time, overlays, logos, credits, demoCamera;
    };
    const Case cases[] = {
        {kvGAMEMODEARCADE, 1, 1, 1, 1, 0, 0, 0}, {kvGAMEMODEREPLAY, 0, 0, 0, 0, 0, 0, 1},
        {kvGAMEMODENETWORK, 1, 1, 0, 1, 0, 0, 0}, {kvGAMEMODETIMETRIAL, 0, 1, 0, 1, 0, 0, 0},
        {kvGAMEMODEDEMO, 0, 0, 0, 0, 1, 1, 1},   {kvGAMEMODEWATCH, 1, 1, 1, 1, 0, 0, 0},
        {kvGAMEMODEMARKETING, 0, 0, 0, 0, 0, 0, 1},
    };
    FakeObject& pb = playerAndComputer();
    FakeObject& camera = addCamera();
    // The rear of the bike stands at z = 50, so a camera 20 units behind it belongs at z = 30 with
    // x and y unchanged.
    pb.bike.rear.matrix.pos = {5.0f, 1.0f, 50.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Going through the menus makes every case enter the race open state anew, since the reset
        // under test happens on entry.
        go(kvGAMESTATEMENUS);
        // Both flags are raised first so that the zeros expected below prove the reset clears
        // them, rather than that they were never set.
        KvGameStateFlagSet(kvGSFUSERCONTROL, 1);
        KvGameStateFlagSet(kvGSFMENU, 1);
        mode(c.mode);
        // Placements are counted on the fake itself and not in the log, so clearing the log
        // doesn't reset them.
        camera.places = 0;
        log().clear();
        go(kvGAMESTATERACEOPEN);
        EXPECT_EQ(flag(kvGSFPOSITION), c.position);
        EXPECT_EQ(flag(kvGSFMAP), c.map);
        EXPECT_EQ(flag(kvGSFTIME), c.time);
        EXPECT_EQ(flag(kvGSFOVERLAYS), c.overlays);
        EXPECT_EQ(flag(kvGSFLOGOS), c.logos);
        EXPECT_EQ(flag(kvGSFCREDITS), c.credits);
        EXPECT_EQ(flag(kvGSFDEMOCAMERA), c.demoCamera);
        EXPECT_EQ(flag(kvGSFGRIDHOLD), 1u);
        EXPECT_EQ(flag(kvGSFSIMTIME), 1u);
        EXPECT_EQ(flag(kvGSFUSERCONTROL), 0u);
        EXPECT_EQ(flag(kvGSFMENU), 0u);
        EXPECT_EQ(count("pb:17:1:1"), 1);
        EXPECT_EQ(count("c:17:1:1"), 1);
        // The demo camera, or the race camera 20 units behind the player.
        EXPECT_EQ(count("DemoUpdate") > 0, c.demoCamera == 1);
        EXPECT_EQ(camera.places, c.demoCamera ? 0 : 1);
        if (!c.demoCamera) {
            expectVector(camera.placed.pos, 5.0f, 1.0f, 30.0f);
            // The placement message comes before the second one, and nothing else may reach the
            // camera on entry.
            EXPECT_EQ(with("camera:"), (Log{"camera:9", "camera:20"}));
            EXPECT_EQ(count("CameraSetMode:3"), 1);  // its previous mode
        }
    }

    // Without a player bike (watch mode with no computer rider) the camera
    // stays where it is; without the map setting the map stays off.
    go(kvGAMESTATEMENUS);
    _zrgGGlobals.opPlayerBike = nullptr;
    _zrgGGlobals.bRenderMap = 0;
    // With a player bike and the map setting, watch mode places the camera once and shows the map,
    // as in the table above. The zeros expected here therefore come from the two settings just
    // cleared.
    mode(kvGAMEMODEWATCH);
    camera.places = 0;
    go(kvGAMESTATERACEOPEN);
    EXPECT_EQ(camera.places, 0);
    EXPECT_EQ(flag(kvGSFMAP), 0u);
}

TEST_F(RaceTest, TheRaceStartPlacesTheBikesOfTheRecordsAndSkipsRecordsWithoutOne) {
    FakeObject& pb = addBike("pb", zrOBJTYPEPLAYERBIKE, 1);
    FakeObject& c = addBike("c", zrOBJTYPECOMPBIKE, 3);
    _zrgGGlobals.opPlayerBike = &pb.bike;
    recordsFor({&pb, nullptr, &c});  // the middle record has no bike
    // The slot number becomes the x coordinate and the heading is +x, so each bike's final matrix
    // shows which slot it was given.
    kvtest::raceRecord().startPlace = [](int32_t slot, BaVector* p, BaVector* d) {
        *p = {float(slot), 0.0f, 0.0f};
        *d = {1.0f, 0.0f, 0.0f};
    };
    // Leftovers of an earlier race; each of these fields has to be back at its start value after
    // the race start.
    for (FakeObject* f : {&pb, &c}) {
        f->bike.lapTime[1] = 777;
        f->bike.stretchFraction = 0.5f;
        f->bike.raceEnd = zrRACEENDTYPEFINISHED;
        f->bike.turboHeld = 1;
    }
    // Puts something in the results store, so that finding it empty afterwards shows the race
    // start cleared it.
    KvResultsSave();
    _zrgGGlobals.bCDAudioOn = 1;
    _zrgGGlobals.tdCurrentTrack = reinterpret_cast<ZrTrackDesc*>(&gTrack);
    kvtest::raceRecord().musicTrack = 7;  // not a race track: the second
    clock(33000);
    go(kvGAMESTATERACEOPEN);
    // The grid reset has already logged its own calls; from here on the counts belong to the race
    // start.
    log().clear();

    KvRaceStart();

    // The middle record keeps its grid slot; its place is not asked for.
    EXPECT_EQ(with("TrackDescGetStartPosition:"), (Log{"TrackDescGetStartPosition:2", "TrackDescGetStartPosition:0"}));
    struct Expect {
        FakeObject* bike;
        int32_t slot;
    };
    for (const Expect& e : {Expect{&pb, 2}, Expect{&c, 0}}) {
        SCOPED_TRACE(e.bike->name);
        const ZrObjBike& b = e.bike->bike;
        expectVector(e.bike->placed.at, 1.0f, 0.0f, 0.0f);
        // The axes stay at right angles: up cross at is (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
        expectVector(e.bike->placed.right, 0.0f, 0.0f, -1.0f);
        expectVector(e.bike->placed.up, 0.0f, 1.0f, 0.0f);
        expectVector(e.bike->placed.pos, float(e.slot), 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(b.trackDistance, -2.0f - float(e.slot));  // the track sets it
        EXPECT_FLOAT_EQ(b.stretchFraction, 0.0f);
        EXPECT_EQ(b.lapTime[1], 0u);
        EXPECT_NE(b.waypoint, nullptr);
        EXPECT_NE(b.nextCheckpoint, nullptr);
        // The lap and race clocks start at the 33000 set on the platform clock above. They are
        // provisional, because the countdown sets them once more.
        EXPECT_EQ(b.lapStart, 33000u);
        EXPECT_EQ(b.raceStart, 33000u);
        EXPECT_EQ(b.raceEnd, uint32_t(zrRACEENDTYPENONE));
        EXPECT_FLOAT_EQ(b.turboReserve, 3.0f);
        EXPECT_EQ(b.turboHeld, 0u);
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(e.bike->postTimes.empty());
        EXPECT_EQ(e.bike->postTimes.back(), 0.0f);  // the start's post-update has no time
    }
    EXPECT_EQ(_cdCalls().plays, 1);
    EXPECT_EQ(_cdCalls().track, 2);
    EXPECT_EQ(_cdCalls().loop, 0);
    EXPECT_EQ(count("ReplayReset"), 1);
    EXPECT_EQ(KvResultsIsSaved(), 0);
    EXPECT_EQ(count("OverlaysUpdate"), 1);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEPRERACEFLYBY));

    // A forced track wins over the one that goes with the race: track 9 is played although the
    // track description still says 7.
    _zrgGGlobals.nForceCDTrack = 9;
    KvRaceStart();
    EXPECT_EQ(_cdCalls().plays, 2);
    EXPECT_EQ(_cdCalls().track, 9);
}

TEST_F(RaceTest, ARaceWithoutAnyBikeIsRefused) {
    // One record exists but points to no bike, so the refusal depends on finding no bike at all
    // and not on an empty record list.
    recordsFor({nullptr});
    go(kvGAMESTATERACEOPEN);
    log().clear();
    KvRaceStart();
    // The whole log is compared: no grid place is asked for, no replay reset and nothing is sent
    // before the start gives up.
    EXPECT_EQ(log(), (Log{"~Error - a race without any bike can't start"}));
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
}

TEST_F(RaceTest, AClientThatCannotSyncItsClockRetiresAndLeaves) {
    FakeObject& pb = playerAndComputer();
    // Makes the clock sync fail. The race start then ends the player's race as quit and tells the
    // others, instead of going on to the fly-by.
    kvtest::raceRecord().syncOk = 0;
    asClient();
    mode(kvGAMEMODENETWORK);
    go(kvGAMESTATERACEOPEN);
    KvRaceStart();
    EXPECT_EQ(count("NetworkGameSendRaceEnd:pb"), 1);
    EXPECT_EQ(pb.bike.raceEnd, uint32_t(zrRACEENDTYPEQUIT));
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    KvGameStateApply();
    KvRaceCloseFrame();
    // A player who quit skips the end-race menu, so the close leads straight to unloading.
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
}

TEST_F(RaceTest, ATimeTrialLoadsItsGhostQuietlyAndPlaysIt) {
    playerAndComputer();
    mode(kvGAMEMODETIMETRIAL);
    // Reporting is switched on beforehand. The fake logs the setting it sees while the ghost is
    // opened, which is 0, and the last value shows that the setting is put back.
    ZrFileErrorReportSet(1);
    go(kvGAMESTATERACEOPEN);
    KvRaceStart();
    EXPECT_EQ(count("TimeTrialOpen:report 0"), 1);
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    // With a ghost the replay is played and not reset; a reset at this point would belong to a
    // race that records from scratch.
    EXPECT_EQ(count("ReplayPlayStart"), 1);
    EXPECT_EQ(count("ReplayReset"), 0);
}

TEST_F(RaceTest, TheRaceOrderResetSortsTheWholeGrid) {
    // Listed back to front; the bike count, not the computer count, sets
    // the passes.
    _zrgGGlobals.nMaxNumCompBikes = 0;
    std::vector<FakeObject*> bikes;
    for (int i = 0; i < 5; ++i) {
        FakeObject& f = addBike("b" + std::to_string(i), zrOBJTYPECOMPBIKE);
        // The grid values run from -1 for b0 to 3 for b4. The largest has to come to the front
        // past all the others, so too few sorting passes would leave the order wrong.
        f.bike.gridValue = i - 1;
        f.bike.raceEnd = i == 2 ? zrRACEENDTYPEFINISHED : zrRACEENDTYPENONE;
        bikes.push_back(&f);
    }
    KvRaceOrderReset();
    std::vector<std::string> order;
    // Walks the list from the leader back and turns each bike into its name by comparing
    // addresses.
    for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b))
        for (FakeObject* f : bikes)
            if (&f->bike == b) order.push_back(f->name);
    EXPECT_EQ(order, (std::vector<std::string>{"b4", "b3", "b2", "b1", "b0"}));
    for (FakeObject* f : bikes) EXPECT_EQ(f->bike.raceEnd, uint32_t(zrRACEENDTYPENONE));
    // The reset writes the grid value into raceProgress, the value bikes are ordered by; negative
    // grid values are kept.
    EXPECT_FLOAT_EQ(bikes[0]->bike.raceProgress, -1.0f);

    // A lone bike is left as it is.
    for (FakeObject* f : bikes) ZrBikeListRemove(&f->bike);
    FakeObject& alone = addBike("alone", zrOBJTYPEPLAYERBIKE);
    alone.bike.gridValue = 4;
    alone.bike.raceProgress = 12.5f;
    KvRaceOrderReset();
    // With nothing to sort, the grid value 4 isn't copied and the old progress stays.
    EXPECT_FLOAT_EQ(alone.bike.raceProgress, 12.5f);
}

// ---------------------------------------------------------------- pre-race states

TEST_F(RaceTest, WithoutAFlyByPathTheRaceWaitsForTheStartAtOnce) {
    addCamera();
    _zrgGGlobals.tdCurrentTrack = reinterpret_cast<ZrTrackDesc*>(&gTrack);
    // The reverse setting is handed to the path lookup and shows up as the 1 at the end of its log
    // entry.
    gdGCurrentGameData.bTrackReverseMode = 1;
    go(kvGAMESTATEPRERACEFLYBY);
    EXPECT_EQ(log(), (Log{"NetworkGameSendGrid", "CameraSetMode:12", "TrackDescGetFlyByPath:1",
                          "~Warning - pre race camera fly by not available", "camera:20"}));
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEWAITINGTOSTART));

    go(kvGAMESTATEMENUS);
    // As a client the grid is no longer sent, so NetworkGameSendGrid is missing from the second
    // log.
    asClient();
    // A holder without a path is no fly-by either; with one, the fly-by starts.
    ZrFlyByPath holder{{1.0f, 2.0f, 3.0f}, nullptr};
    kvtest::raceRecord().flyByPath = &holder;
    log().clear();
    go(kvGAMESTATEPRERACEFLYBY);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEWAITINGTOSTART));
    go(kvGAMESTATEMENUS);
    // Any address that isn't null will do as a path here, since the start only needs one to be
    // present.
    holder.path = reinterpret_cast<BaPath*>(&gTrack);
    static ZrTrackDesc track{};  // the start reads its world's origin: none
    _zrgGGlobals.tdCurrentTrack = &track;
    log().clear();
    go(kvGAMESTATEPRERACEFLYBY);
    EXPECT_EQ(log(), (Log{"CameraSetMode:12", "TrackDescGetFlyByPath:1"}));
    EXPECT_EQ(_zrFlyByGet()->holder, &holder);
    // Pending equals current: the fly-by is under way and nothing has asked to leave it.
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEPRERACEFLYBY));
    // The holder is a local variable, so both the fly-by and the record must let go of its address
    // before the test returns.
    ZrFlyByClear();
    kvtest::raceRecord().flyByPath = nullptr;
}

TEST_F(RaceTest, AClientWaitingTwoMinutesForTheStartRetires) {
    FakeObject& pb = playerAndComputer();
    kvtest::raceRecord().singleMachine = false;  // the host never answers
    at(50000);
    // Entering the state at 50000 starts the wait; the two checks below measure from there.
    go(kvGAMESTATEWAITINGTOSTART);
    EXPECT_EQ(with("~"), (Log{"~Bike 0 - cType=5", "~Bike 1 - cType=33", "~NumPlayers=2"}));

    // Exactly at the limit the wait goes on, and one millisecond later it ends. Only the platform
    // clock is moved, so the waiting frame has to read it itself.
    clock(50000 + kvWAITINGTIMEOUT);
    KvWaitingFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEWAITINGTOSTART));
    clock(50001 + kvWAITINGTIMEOUT);
    KvWaitingFrame();
    EXPECT_EQ(count("~Waiting to start - timed out"), 1);
    EXPECT_EQ(pb.bike.raceEnd, uint32_t(zrRACEENDTYPEQUIT));
    EXPECT_EQ(count("NetworkGameSendRaceEnd:pb"), 1);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
}

TEST_F(RaceTest, TheCountdownStartsEveryBikesClocks) {
    FakeObject& pb = playerAndComputer();
    // Old lap times and an old finish must be gone when the countdown begins, for the computer
    // bike as well as for the player.
    pb.bike.lapTime[2] = 5;
    pb.bike.raceEnd = zrRACEENDTYPEFINISHED;
    // Only the game clock is set, because the start times are taken from it: a race start of 70000
    // gives a time limit of 70000 + 30000 = 100000.
    _zrgGGlobals.nGameClock = 70000;
    go(kvGAMESTATECOUNTDOWN);
    EXPECT_EQ(flag(kvGSFCOUNTDOWN), 1u);
    EXPECT_EQ(count("OverlayCountdownOpen"), 1);
    for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b)) {
        EXPECT_EQ(b->lapTime[2], 0u);
        EXPECT_EQ(b->lapStart, 70000u);
        EXPECT_EQ(b->raceStart, 70000u);
        EXPECT_EQ(b->raceEnd, uint32_t(zrRACEENDTYPENONE));
        EXPECT_EQ(b->timeLimit, 100000u);
        EXPECT_NE(b->nextCheckpoint, nullptr);
    }
}

// ---------------------------------------------------------------- the racing frame

TEST_F(RaceTest, AFinishedPlayerEndsTheRaceByMode) {
    struct Case {
        uint32_t mode;
        uint32_t difficulty, reverse;
        std::string reward;  // empty: none
        uint32_t next;
    };
    // The expected reward string holds the kind, then the position or the whole seconds, then F or
    // B for the direction, then a letter for the difficulty. Difficulty 1 gives M and 2 gives H; a
    // value without a letter of its own, such as 7, falls back to E.
    const Case cases[] = {
        {kvGAMEMODEARCADE, 1, 0, "RewardRulesApply:ARCADE:2:F:M", kvGAMESTATEPOSTRACE},
        {kvGAMEMODETIMETRIAL, 2, 1, "RewardRulesApply:TIME:83:B:H", kvGAMESTATEPOSTRACE},
        {kvGAMEMODEARCADE, 7, 0, "RewardRulesApply:ARCADE:2:F:E", kvGAMESTATEPOSTRACE},
        {kvGAMEMODENETWORK, 0, 0, "", kvGAMESTATENETWORKPOSTRACE},
        {kvGAMEMODEREPLAY, 0, 0, "", kvGAMESTATENORMAL},
        {kvGAMEMODEWATCH, 0, 0, "", kvGAMESTATENORMAL},
    };
    FakeObject& pb = playerAndComputer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reward + " mode " + std::to_string(c.mode));
        mode(c.mode);
        gdGCurrentGameData.nDifficulty = c.difficulty;
        gdGCurrentGameData.bTrackReverseMode = c.reverse;
        go(kvGAMESTATENORMAL);
        pb.bike.raceEnd = zrRACEENDTYPEFINISHED;
        pb.bike.position = 2;
        // Cut down to whole seconds and not rounded: 83999 ms is rewarded as 83.
        pb.bike.raceTime = 83999;
        // Keeps the time limit out of the way, so that only the finish can end the race.
        pb.bike.timeLimit = _zrgGGlobals.nGameClock + 100000;
        log().clear();
        KvNormalFrame();
        EXPECT_EQ(with("RewardRulesApply"), c.reward.empty() ? Log{} : Log{c.reward});
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.next));
        // The race goes on (a frame runs) only while the race does not end.
        EXPECT_EQ(count("CameraRender:null"), c.next == kvGAMESTATENORMAL ? 1 : 0);
    }
}

TEST_F(RaceTest, APlayerOutOfTimeEndsTheRaceOnceTheBikeIsAtRest) {
    struct Case {
        uint32_t mode;
        float spin;
        bool ends;
    };
    // Rest is judged by the size of the spin and not by its sign: 0.5 and -0.99 count as at rest,
    // 3.0 doesn't. Time trials and network races ignore the limit even at rest, while watch mode
    // obeys it although a finish doesn't end it.
    const Case cases[] = {{kvGAMEMODEARCADE, 0.5f, true},    {kvGAMEMODEARCADE, -0.99f, true},
                          {kvGAMEMODEARCADE, 3.0f, false},   {kvGAMEMODEWATCH, 0.0f, true},
                          {kvGAMEMODETIMETRIAL, 0.0f, false}, {kvGAMEMODENETWORK, 0.0f, false}};
    FakeObject& pb = playerAndComputer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " spin " + std::to_string(c.spin));
        mode(c.mode);
        go(kvGAMESTATENORMAL);
        pb.bike.raceEnd = zrRACEENDTYPENONE;
        pb.bike.front.spin = c.spin;
        // One millisecond past the limit, so each case is already out of time when its frame runs.
        pb.bike.timeLimit = _zrgGGlobals.nGameClock - 1;
        log().clear();
        KvNormalFrame();
        EXPECT_EQ(pb.bike.raceEnd, c.ends ? uint32_t(zrRACEENDTYPETIMEOUT) : uint32_t(zrRACEENDTYPENONE));
        EXPECT_EQ(count("SpeechPlay:62:1"), c.ends ? 1 : 0);
        EXPECT_EQ(count("NetworkGameSendRaceEnd:pb"), c.ends ? 1 : 0);
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.ends ? kvGAMESTATEPOSTRACE : kvGAMESTATENORMAL));
        EXPECT_EQ(count("CameraRender:null"), 1);  // the frame still runs
    }
}

TEST_F(RaceTest, EscapeAndF1ActByModeAndEscapeWaitsForTheCountdown) {
    struct Case {
        uint32_t mode;
        uint32_t escape;  // the state Escape asks for
        bool respawn, quits, help;
    };
    const Case cases[] = {
        {kvGAMEMODEARCADE, kvGAMESTATEMIDRACEMENU, false, false, true},
        {kvGAMEMODENETWORK, kvGAMESTATEMIDRACEMENU, false, false, true},
        {kvGAMEMODETIMETRIAL, kvGAMESTATEMIDRACEMENU, false, false, true},
        {kvGAMEMODEWATCH, kvGAMESTATEMIDRACEMENU, false, false, true},
        {kvGAMEMODEREPLAY, kvGAMESTATERACECLOSE, true, false, false},
        {kvGAMEMODEDEMO, kvGAMESTATERACECLOSE, true, false, false},
        {kvGAMEMODEMARKETING, kvGAMESTATERACECLOSE, false, true, false},
    };
    FakeObject& pb = playerAndComputer();
    // Far enough ahead that running out of time can't interfere with any of the key presses.
    pb.bike.timeLimit = _zrgGGlobals.nGameClock + 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mode(c.mode);
        // The marketing case sets this flag, so it is cleared to let each case show its own
        // result.
        _zrgGGlobals.bQuit = 0;
        go(kvGAMESTATENORMAL);
        log().clear();
        pressKey(piKEYESCAPE);
        KvNormalFrame();
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.escape));
        EXPECT_EQ(count("NetworkGameSendRaceClose"), 1);  // the host tells everyone
        EXPECT_EQ(count("BikeRespawn:pb"), c.respawn ? 1 : 0);
        EXPECT_EQ(_zrgGGlobals.bQuit, c.quits ? 1u : 0u);
        // Escape leaves the frame before anything is simulated or drawn. F1 below differs: its
        // frame runs to the end, whether or not the mode has a help page.
        EXPECT_EQ(count("CameraRender:null"), 0);

        go(kvGAMESTATENORMAL);
        log().clear();
        pressKey(piKEYF1);
        KvNormalFrame();
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.help ? kvGAMESTATEHELP : kvGAMESTATENORMAL));
        EXPECT_EQ(count("CameraRender:null"), 1);
    }

    // While the countdown overlay is up Escape only runs a frame.
    mode(kvGAMEMODEARCADE);
    go(kvGAMESTATENORMAL);
    // Raised by hand after entering the normal state, since the overlay can still be up when
    // racing begins.
    KvGameStateFlagSet(kvGSFCOUNTDOWN, 1);
    log().clear();
    pressKey(piKEYESCAPE);
    KvNormalFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL));
    EXPECT_EQ(count("CameraRender:null"), 1);
}

// ---------------------------------------------------------------- after the race

TEST_F(RaceTest, PostRaceClosesAfterFourSecondsOrOnEscape) {
    at(20000);
    go(kvGAMESTATEPOSTRACE);
    EXPECT_EQ(flag(kvGSFCOMPCONTROL), 1u);
    EXPECT_EQ(flag(kvGSFRACESTATS), 1u);
    EXPECT_EQ(flag(kvGSFDEMOCAMERA), 1u);
    // 4000 ms after entry is not yet enough; the comparison is strict, and 24001 is the first time
    // that closes.
    at(24000);
    KvPostRaceFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEPOSTRACE));
    at(24001);
    KvPostRaceFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));

    go(kvGAMESTATEMENUS);
    at(30000);
    go(kvGAMESTATEPOSTRACE);
    // Only 40 ms after entry, so the close can come from Escape alone. The frame is still drawn,
    // unlike when Escape is pressed during the race.
    at(30040);
    pressKey(piKEYESCAPE);
    log().clear();
    KvPostRaceFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    EXPECT_EQ(count("CameraRender:null"), 1);
}

TEST_F(RaceTest, TheNetworkPostRaceWaitsForTheOthersUnlessEscaped) {
    struct Case {
        uint32_t player, remote;  // race ends
        int host;
        bool escape;
        bool closes, sends;
    };
    // The state closes once every bike has ended its race, by finishing or by quitting, or when
    // Escape is pressed. The close is sent only by the host, and only after its own bike has
    // ended; a client just leaves.
    const Case cases[] = {
        {zrRACEENDTYPEFINISHED, zrRACEENDTYPENONE, 1, false, false, false},
        {zrRACEENDTYPEFINISHED, zrRACEENDTYPENONE, 1, true, true, true},  // only a remote bike still races
        {zrRACEENDTYPENONE, zrRACEENDTYPEFINISHED, 1, true, true, false},  // the host's own bike still races
        {zrRACEENDTYPEFINISHED, zrRACEENDTYPEQUIT, 1, false, true, true},
        {zrRACEENDTYPEFINISHED, zrRACEENDTYPEFINISHED, 0, false, true, false},
    };
    FakeObject& pb = addBike("pb", zrOBJTYPEPLAYERBIKE, 1);
    FakeObject& remote = addBike("r", zrOBJTYPEREMOTEBIKE, 2);
    kvtest::raceRecord().singleMachine = false;
    mode(kvGAMEMODENETWORK);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.player) + "/" + std::to_string(c.remote));
        go(kvGAMESTATENETWORKPOSTRACE);
        pb.bike.raceEnd = c.player;
        remote.bike.raceEnd = c.remote;
        if (c.host) asHost(); else asClient();
        if (c.escape) pressKey(piKEYESCAPE);
        log().clear();
        KvNetworkPostRaceFrame();
        EXPECT_EQ(KvGameStatePendingGet(),
                  int32_t(c.closes ? kvGAMESTATERACECLOSE : kvGAMESTATENETWORKPOSTRACE));
        EXPECT_EQ(count("NetworkGameSendRaceClose"), c.sends ? 1 : 0);
        EXPECT_EQ(count("CameraRender:null"), 1);
        // Drops a press that the frame may have left behind, so that Escape can't carry over into
        // the next case.
        PiKeyboardClearAll(piKEYPRESSED);
        go(kvGAMESTATEMENUS);
    }
}

TEST_F(RaceTest, TheRaceCloseEntersTheScoresAndChoosesTheWayOut) {
    struct Case {
        uint32_t mode;
        uint32_t playerEnd;
        bool scores, ghost;
        uint32_t next;
    };
    // Scores are checked in the modes the player rides in, even after quitting or running out of
    // time. Quitting changes only the way out: straight to unloading and not to the menu. Demo and
    // marketing have neither scores nor a menu.
    const Case cases[] = {
        {kvGAMEMODEARCADE, zrRACEENDTYPEFINISHED, true, false, kvGAMESTATEENDRACEMENU},
        {kvGAMEMODENETWORK, zrRACEENDTYPEFINISHED, true, false, kvGAMESTATEENDRACEMENU},
        {kvGAMEMODETIMETRIAL, zrRACEENDTYPETIMEOUT, true, true, kvGAMESTATEENDRACEMENU},
        {kvGAMEMODEWATCH, zrRACEENDTYPENONE, false, false, kvGAMESTATEENDRACEMENU},
        {kvGAMEMODEDEMO, zrRACEENDTYPENONE, false, false, kvGAMESTATEUNLOADING},
        {kvGAMEMODEMARKETING, zrRACEENDTYPENONE, false, false, kvGAMESTATEUNLOADING},
        {kvGAMEMODEARCADE, zrRACEENDTYPEQUIT, true, false, kvGAMESTATEUNLOADING},
    };
    FakeObject& pb = playerAndComputer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " end " + std::to_string(c.playerEnd));
        mode(c.mode);
        pb.bike.raceEnd = c.playerEnd;
        go(kvGAMESTATERACECLOSE);
        EXPECT_EQ(flag(kvGSFCOMPCONTROL), 1u);
        log().clear();
        KvRaceCloseFrame();
        EXPECT_EQ(count("MenusCheckHiScores"), c.scores ? 1 : 0);
        EXPECT_EQ(count("TimeTrialClose"), c.ghost ? 1 : 0);
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.next));
        // The close frame does its bookkeeping and draws nothing.
        EXPECT_EQ(count("CameraRender:null"), 0);
        go(kvGAMESTATEMENUS);
    }
}

TEST_F(RaceTest, AReplayShowsTheRealResultsAgainAfterwards) {
    FakeObject& pb = playerAndComputer();
    ZrObjBike& c = *ZrBikeListGetNext(&pb.bike);
    pb.bike.position = 1;
    pb.bike.raceEnd = zrRACEENDTYPEFINISHED;
    pb.bike.lapTime[0] = 61000;
    pb.bike.raceTime = 190000;
    c.position = 2;
    mode(kvGAMEMODEARCADE);
    go(kvGAMESTATEENDRACEMENU);
    EXPECT_EQ(count("MenuSetIndex:0"), 1);

    // Saves the results of both bikes before switching to replay mode, because the replay writes
    // over the same bike fields.
    KvMenuActionReplay();
    EXPECT_EQ(count("ReplayPlayStart"), 1);
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODEREPLAY));
    EXPECT_EQ(KvResultsIsSaved(), 1);
    EXPECT_EQ(KvResultsGetCount(), 2);
    KvGameStateApply();
    EXPECT_EQ(flag(kvGSFDEMOCAMERA), 1u);

    // The replay plays the race again over the same fields.
    go(kvGAMESTATENORMAL);
    // Stands in for what a replay does to the bikes: other positions, no finish and other times.
    pb.bike.position = 2;
    pb.bike.raceEnd = zrRACEENDTYPENONE;
    pb.bike.lapTime[0] = 3;
    pb.bike.raceTime = 0;
    c.position = 1;
    pressKey(piKEYESCAPE);
    KvNormalFrame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    EXPECT_EQ(count("BikeRespawn:pb"), 1);
    // The saved values are back as soon as Escape ends the replay, before the close state is even
    // applied, so the close and the menu see the real race.
    EXPECT_EQ(pb.bike.position, 1);
    EXPECT_EQ(pb.bike.raceEnd, uint32_t(zrRACEENDTYPEFINISHED));
    EXPECT_EQ(pb.bike.lapTime[0], 61000u);
    EXPECT_EQ(pb.bike.raceTime, 190000u);
    EXPECT_EQ(c.position, 2);
    KvGameStateApply();
    KvRaceCloseFrame();
    KvGameStateApply();
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEENDRACEMENU));
    // The mode from before the replay is in force again, so a restart from this menu is an arcade
    // race and not another replay.
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODEARCADE));
    EXPECT_EQ(count("MenusCheckHiScores"), 0);  // not for a replay

    // The high scores keep the store; Back brings the results back again.
    KvMenuActionHighScores();
    KvGameStateApply();
    EXPECT_EQ(flag(kvGSFHIGHSCORES), 1u);
    EXPECT_EQ(flag(kvGSFRACESTATS), 0u);
    EXPECT_EQ(count("MenuSetIndex:4"), 1);
    // Spoils the position so that the 1 expected below can only come from the store, which also
    // shows that the earlier restore didn't empty it.
    pb.bike.position = 5;
    KvMenuActionBack();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEENDRACEMENU));
    EXPECT_EQ(pb.bike.position, 1);

    KvMenuActionRestart();
    // A new race makes the saved results worthless, so Restart drops them and starts the replay
    // recording over.
    EXPECT_EQ(KvResultsIsSaved(), 0);
    EXPECT_EQ(count("ReplayReset"), 1);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACEOPEN));
}

TEST_F(RaceTest, TheMenuActionsAskForTheirStates) {
    FakeObject& pb = playerAndComputer();
    // The actions only ask for a state. None is applied here, so each request simply replaces the
    // one before.
    KvMenuActionQuit();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
    KvMenuActionContinue();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL));
    KvMenuActionRetire();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    EXPECT_EQ(pb.bike.raceEnd, uint32_t(zrRACEENDTYPEQUIT));
    EXPECT_EQ(count("NetworkGameSendRaceEnd:pb"), 1);

    // Without a player bike (watch mode) retiring just closes the race.
    _zrgGGlobals.opPlayerBike = nullptr;
    // Moves the pending state off the race close, so that the next check sees the second retire
    // and not the first.
    KvMenuActionContinue();
    KvMenuActionRetire();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    EXPECT_EQ(count("NetworkGameSendRaceEnd:pb"), 1);
}

TEST_F(RaceTest, TheResultsStoreKeepsFortyBikesAndRestoresBySlot) {
    std::vector<FakeObject*> bikes;
    // One bike more than the store holds. The third argument is the slot the results are matched
    // by; it starts at 100, so it can't be mistaken for a list index.
    for (uint32_t i = 0; i < kvRESULTSMAX + 1; ++i) {
        FakeObject& f = addBike("b" + std::to_string(i), zrOBJTYPECOMPBIKE, 100 + i);
        f.bike.position = int32_t(i + 1);
        bikes.push_back(&f);
    }
    KvResultsSave();
    EXPECT_EQ(KvResultsGetCount(), kvRESULTSMAX);
    // Wipes the positions, so that whatever is found afterwards must have come from the store.
    for (FakeObject* f : bikes) f->bike.position = 0;
    // The list order changes during a replay; slots find the results.
    ZrBikeListRemove(&bikes[0]->bike);
    BaLink* head = &_zrgGGlobals.lhBikes;
    // Links the first bike in again at the tail of the circular list, where head->prev is the last
    // entry. The old tail's next must be written before head->prev is replaced, or the old tail
    // can no longer be reached. A restore by list order would now give b1 the position of b0.
    bikes[0]->bike.raceLink.next = head;
    bikes[0]->bike.raceLink.prev = head->prev;
    head->prev->next = &bikes[0]->bike.raceLink;
    head->prev = &bikes[0]->bike.raceLink;
    KvResultsRestore();
    for (uint32_t i = 0; i < kvRESULTSMAX; ++i) EXPECT_EQ(bikes[i]->bike.position, int32_t(i + 1)) << i;
    // The bike that didn't fit has no stored result, and the restore leaves it as it is.
    EXPECT_EQ(bikes[kvRESULTSMAX]->bike.position, 0);

    KvGameStateReset();  // a new game starts with an empty store
    EXPECT_EQ(KvResultsIsSaved(), 0);
    EXPECT_EQ(KvResultsGetCount(), 0);
}

}  // namespace
