/*
 * Drives the flag setter, the flag stack, the SIMTIME pause and the state commit through their
 * public functions, and checks the results in the flags, the bikes and a log of calls. The seams
 * are fakes that write their names into that log, so a test can check which callbacks ran and in
 * what order. A state change takes a request and then a commit; some tests make both calls
 * themselves to look at the moment between them. Several tests clear the log after their setup, so
 * that only the calls under test are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"
#include "race/app/globals.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"

namespace {

using kvtest::FakeObject;
using Log = std::vector<std::string>;

struct StatesTest : kvtest::RaceTest {
    static uint32_t flag(uint32_t f) { return KvGameStateFlagGet(f); }
};

// ---------------------------------------------------------------- flags

TEST_F(StatesTest, AFlagRunsItsCallbackOnlyWhenItsValueChanges) {
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 1), 1);
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 1), 1);  // the same value: nothing
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 2), 1);  // another "on": open again
    EXPECT_EQ(flag(kvGSFLOGOS), 2u);
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 0), 1);
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 0), 1);
    // Five accepted sets leave three entries, because the repeated 1 and the repeated 0 called
    // nothing.
    EXPECT_EQ(log(), (Log{"LogosOpen", "LogosOpen", "LogosClose"}));

    // A refused open keeps the old value; flags without callbacks just store.
    kvtest::raceRecord().refusing = "CreditsOpen";
    // The fake named in refusing answers 0, which the setter passes on as its own result.
    EXPECT_EQ(KvGameStateFlagSet(kvGSFCREDITS, 1), 0);
    EXPECT_EQ(flag(kvGSFCREDITS), 0u);
    EXPECT_EQ(KvGameStateFlagSet(kvGSFMAP, 7), 1);
    EXPECT_EQ(flag(kvGSFMAP), 7u);
    // The refused open was still called and so is logged. It is also the last entry, which shows
    // that setting MAP called nothing.
    EXPECT_EQ(log().back(), "CreditsOpen");

    // The count is the first index past the last flag, so it tests the edge of the range check.
    EXPECT_EQ(KvGameStateFlagSet(kvGSFCOUNT, 1), 0);
    EXPECT_EQ(KvGameStateFlagGet(kvGSFCOUNT), 0u);
}

// Guards the order of the callback table: a row that slipped by one place would put null or
// non-null entries under the wrong flags.
TEST_F(StatesTest, TheCallbackRowsFollowTheFlags) {
    const KvGameStateFlagCallbacks* simTime = KvGameStateFlagCallbacksGet(kvGSFSIMTIME);
    ASSERT_NE(simTime, nullptr);
    // The SIMTIME row holds public functions, so they can be compared by address. The wrappers of
    // the other rows are private to their file and are checked for null or by what they log.
    EXPECT_EQ(simTime->Open, KvSimTimeResume);
    EXPECT_EQ(simTime->Close, KvSimTimePause);
    EXPECT_EQ(KvGameStateFlagCallbacksGet(kvGSFRACESTATS)->Render, nullptr);
    EXPECT_NE(KvGameStateFlagCallbacksGet(kvGSFRACESTATS)->Update, nullptr);
    EXPECT_EQ(KvGameStateFlagCallbacksGet(kvGSFHELP)->Update, nullptr);
    for (uint32_t plain : {kvGSFFPS, kvGSFMAP, kvGSFPOSITION, kvGSFTIME, kvGSFWRONGWAY, kvGSFOFFTRACK,
                           kvGSFOVERLAYS, kvGSFUSERCONTROL, kvGSFCOMPCONTROL, kvGSFSOUND, kvGSFGRIDHOLD}) {
        const KvGameStateFlagCallbacks* row = KvGameStateFlagCallbacksGet(plain);
        EXPECT_TRUE(!row->Open && !row->Close && !row->Render && !row->Update) << plain;
    }
    EXPECT_EQ(KvGameStateFlagCallbacksGet(kvGSFCOUNT), nullptr);

    // The rows reach the modules through their seams.
    log().clear();
    // Called straight from the row, since setting a flag runs only Open and Close.
    KvGameStateFlagCallbacksGet(kvGSFHIGHSCORES)->Render();
    KvGameStateFlagCallbacksGet(kvGSFDEMOCAMERA)->Update();
    EXPECT_EQ(log(), (Log{"OverlayHighScoreRender", "DemoUpdate"}));
}

TEST_F(StatesTest, SixPushesKeepFiveAndPopsRestoreThemLastFirst) {
    for (uint32_t i = 0; i < 6; ++i) {
        // FPS has no callbacks and serves as the number of the set: 1 to 5 are saved, 6 is not.
        // LOGOS alternates 0, 1, 0, 1, 0, 1, so that neighbouring sets differ in a flag that logs.
        KvGameStateFlagSet(kvGSFFPS, i + 1);
        KvGameStateFlagSet(kvGSFLOGOS, i % 2);
        KvGameStateFlagsPush();
    }
    EXPECT_EQ(KvGameStateFlagsDepth(), kvGAMESTATEFLAGSTACKDEPTH);  // the sixth was refused
    // No saved set holds 99, so the first pop has to write FPS for the check to pass.
    KvGameStateFlagSet(kvGSFFPS, 99);
    log().clear();
    for (uint32_t pop = 0; pop < 5; ++pop) {
        KvGameStateFlagsPop();
        EXPECT_EQ(flag(kvGSFFPS), 5 - pop);
        // LOGOS stands at 1 after the sixth round. The pops bring back 0, 1, 0, 1, 0, so it
        // changes at each of the five and starts with a close.
        EXPECT_EQ(flag(kvGSFLOGOS), (4 - pop) % 2);
    }
    // Each pop ran the callback of the flag that changed.
    EXPECT_EQ(log(), (Log{"LogosClose", "LogosOpen", "LogosClose", "LogosOpen", "LogosClose"}));
    KvGameStateFlagsPop();  // the sixth: nothing left
    EXPECT_EQ(flag(kvGSFFPS), 1u);
    EXPECT_EQ(KvGameStateFlagsDepth(), 0);
    // The pop of an empty stack added no call to the five above.
    EXPECT_EQ(log().size(), 5u);

    // Two sets are saved first, so that the reset has a depth other than 0 to clear.
    KvGameStateFlagsPush();
    KvGameStateFlagsPush();
    KvGameStateReset();  // the game open starts with an empty stack
    EXPECT_EQ(KvGameStateFlagsDepth(), 0);
}

// One player bike and one computer bike, so that a resume that reached only the first bike of the
// list would fail.
TEST_F(StatesTest, SimTimeMakesUpThePausedTimeOfEveryBike) {
    FakeObject& a = addBike("a", zrOBJTYPEPLAYERBIKE);
    FakeObject& b = addBike("b", zrOBJTYPECOMPBIKE);
    for (FakeObject* f : {&a, &b}) {
        f->bike.lapStart = 1000;
        f->bike.raceStart = 900;
        f->bike.timeLimit = 5000;
    }
    _zrgGGlobals.nGameClock = 10000;
    KvGameStateFlagSet(kvGSFSIMTIME, 1);  // no pause before: nothing to make up
    // The clock already stands at 10000, so a resume that took a missing pause for one begun at 0
    // would have moved this to 11000.
    EXPECT_EQ(a.bike.lapStart, 1000u);
    KvGameStateFlagSet(kvGSFSIMTIME, 0);
    _zrgGGlobals.nGameClock = 12500;
    // The pause lasted 12500 - 10000 = 2500, which is added once to each of the three times.
    KvGameStateFlagSet(kvGSFSIMTIME, 1);
    for (FakeObject* f : {&a, &b}) {
        EXPECT_EQ(f->bike.lapStart, 3500u);
        EXPECT_EQ(f->bike.raceStart, 3400u);
        EXPECT_EQ(f->bike.timeLimit, 7500u);
    }
    // Both switches to on sync the replay clock, the one without a pause included; the switch to
    // off does not.
    EXPECT_EQ(count("ReplaySyncClock"), 2);
}

// ---------------------------------------------------------------- commit

TEST_F(StatesTest, TheLastRequestOfAFrameWinsAndTakesEffectAtTheCommit) {
    // GRIDHOLD is the marker here: it would not stay at 1 if the enter handler of NORMAL ran.
    KvGameStateFlagSet(kvGSFGRIDHOLD, 1);
    KvGameStateSet(kvGAMESTATENORMAL);
    KvGameStateSet(kvGAMESTATEPOSTRACE);
    // After two requests the committed state is still the one the test began in.
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEMENUS));
    KvGameStateApply();
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEPOSTRACE));
    EXPECT_EQ(flag(kvGSFRACESTATS), 1u);  // POSTRACE's entry ran ...
    EXPECT_EQ(flag(kvGSFGRIDHOLD), 1u);   // ... NORMAL's did not

    // A second commit, or one of the current state, does nothing, and
    // leaves the keys alone.
    const size_t logged = log().size();
    // Pressed after the first commit, so the bit can be lost only through a later one.
    PiKeyboardKeyDown(piKEYF1 + 4);
    // The pending value is still POSTRACE and equals the current state, so the commit returns
    // before it reaches the keyboard.
    KvGameStateApply();
    EXPECT_EQ(log().size(), logged);
    EXPECT_EQ(PiKeyboardTest(piKEYF1 + 4, piKEYPRESSED), 1);

    // A change clears the keys' pressed bits, not their held bits.
    go(kvGAMESTATERACECLOSE);
    EXPECT_EQ(PiKeyboardTest(piKEYF1 + 4, piKEYPRESSED), 0);
    EXPECT_EQ(PiKeyboardTest(piKEYF1 + 4, piKEYHELD), 1);
}

TEST_F(StatesTest, StatesWithoutAnEntryOfTheirOwnSwitchTheRaceFlagsOff) {
    // Everything is switched on first, so each flag found at 0 afterwards was cleared by the state
    // change.
    for (uint32_t f = 0; f < kvGSFCOUNT; ++f) KvGameStateFlagSet(f, 1);
    go(kvGAMESTATELOADING);
    for (uint32_t f = 0; f < kvGSFCOUNT; ++f) {
        // The three flags that the default entry leaves as they are.
        const bool kept = f == kvGSFFPS || f == kvGSFSOUND || f == kvGSFGRIDHOLD;
        EXPECT_EQ(flag(f), kept ? 1u : 0u) << f;
    }
    // Switched on again because the first change cleared it; otherwise the check after the next
    // one would prove nothing.
    KvGameStateFlagSet(kvGSFPOSITION, 1);
    go(99);  // not a state: the same
    EXPECT_EQ(flag(kvGSFPOSITION), 0u);
}

TEST_F(StatesTest, TheMidRaceMenuMutesTheRaceAndLeavingItBringsTheHudBack) {
    // The game mode picks the menu: index 2 for a network game here, index 1 for the arcade game
    // at the end.
    gdGCurrentGameData.gmGameMode = kvGAMEMODENETWORK;
    go(kvGAMESTATENORMAL);
    KvGameStateFlagSet(kvGSFPOSITION, 1);
    KvGameStateFlagSet(kvGSFOVERLAYS, 1);
    ASSERT_EQ(SnOpen(nullptr), 1);
    // Neither silence nor the full 65535, so the check after the menu can tell a restored volume
    // from a default one.
    CdSetVolume(40000);
    log().clear();
    go(kvGAMESTATEMIDRACEMENU);
    EXPECT_EQ(log(), (Log{"InGameMenuOpen", "MenuSetIndex:2"}));
    EXPECT_EQ(CdGetVolume(), 0u);
    EXPECT_EQ(SnGetMasterVolume(), -75.0f);
    EXPECT_EQ(flag(kvGSFSIMTIME), 0u);
    EXPECT_EQ(flag(kvGSFUSERCONTROL), 0u);
    EXPECT_EQ(flag(kvGSFMENU), 1u);
    // Entering the menu saved one set of flags, which its exit has to take back.
    EXPECT_EQ(KvGameStateFlagsDepth(), 1);

    log().clear();
    // The action only asks for NORMAL; the menu's exit handler runs in the commit that follows.
    KvMenuActionContinue();
    KvGameStateApply();
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));
    // The exit puts the sound back and pops the flags.
    EXPECT_EQ(CdGetVolume(), 40000u);
    EXPECT_EQ(SnGetMasterVolume(), 0.0f);
    CdSetVolume(65535);
    SnClose();
    SnDeviceClose();
    // The pop goes in index order and MENU stands before SIMTIME, so the menu's close is logged
    // ahead of the replay clock sync of the resume.
    EXPECT_EQ(log()[0], "InGameMenuClose");
    EXPECT_EQ(flag(kvGSFPOSITION), 1u);
    EXPECT_EQ(flag(kvGSFSIMTIME), 1u);
    EXPECT_EQ(KvGameStateFlagsDepth(), 0);

    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    go(kvGAMESTATEMIDRACEMENU);
    EXPECT_EQ(log().back(), "MenuSetIndex:1");
}

TEST_F(StatesTest, HelpGivesItsFlagsBackHoweverItIsLeft) {
    go(kvGAMESTATENORMAL);
    KvGameStateFlagSet(kvGSFPOSITION, 1);
    KvGameStateFlagSet(kvGSFTIME, 1);

    // Left by a race close, again and again: the stack does not grow.
    for (int visit = 0; visit < 6; ++visit) {
        go(kvGAMESTATEHELP);
        EXPECT_EQ(KvGameStateFlagsDepth(), 1);
        EXPECT_EQ(flag(kvGSFHELP), 1u);
        EXPECT_EQ(flag(kvGSFPOSITION), 0u);
        // The exit handler belongs to the state being left, so the flags come back whatever state
        // follows.
        go(kvGAMESTATERACECLOSE);
        EXPECT_EQ(KvGameStateFlagsDepth(), 0);
        EXPECT_EQ(flag(kvGSFHELP), 0u);
        // HELP is entered from NORMAL each time, with POSITION on again before the next visit.
        go(kvGAMESTATENORMAL);
    }
    EXPECT_EQ(count("InGameHelpOpen"), 6);
    EXPECT_EQ(count("InGameHelpClose"), 6);

    // Left by a typed character; one typed before HELP does not count.
    PiKeyboardKeyDown('x');
    go(kvGAMESTATEHELP);
    // No key has gone down since HELP was entered, so this frame asks for nothing and the commit
    // after it leaves the state alone.
    KvHelpFrame();
    KvGameStateApply();
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEHELP));
    PiKeyboardKeyDown('a');
    // Here the frame handler asks for NORMAL, and HELP stays the current state until the commit.
    KvHelpFrame();
    KvGameStateApply();
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));
    EXPECT_EQ(flag(kvGSFPOSITION), 1u);
    EXPECT_EQ(flag(kvGSFTIME), 1u);
    EXPECT_EQ(flag(kvGSFHELP), 0u);
    EXPECT_EQ(KvGameStateFlagsDepth(), 0);
}

}  // namespace
