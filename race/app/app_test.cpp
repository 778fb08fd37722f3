/*
 * Runs the application's main function and its run loop against recording modules and compares the
 * calls they make with the expected order. The fixture starts the engine, puts the recorders in
 * and clears the shared globals; a test then sets what should fail or which state comes next in
 * appRecord(), calls ZrMain or ZrAppRun and reads the log. A log entry that begins with '~' is a
 * traced message, one that begins with "box:" is a message box, and the rest are calls, with an
 * argument after a colon where there is one. Installing the recording seams again starts a fresh
 * record, so a test that runs twice has to set its wishes again.
 */
#include "race/app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "host/window/window.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/app/testing/app_testing.h"

namespace {

using kvtest::appRecord;
using Log = std::vector<std::string>;

struct AppTest : ::testing::Test {
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(BaEngineStart(), 1);
        kvtest::InstallRecordingSeams();
        kvtest::InstallRecordingPlatform();
        // These globals belong to the whole process, so what one test leaves in them would reach
        // the next. A quit flag left at 1, for instance, makes ZrAppRun return at once.
        _zrgGGlobals.bQuit = 0;
        _zrgGGlobals.bCDAudioOn = 0;
        _zrgGGlobals.nForceCDTrack = 0;
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.nJoystickCount = 0;
        gdGCurrentGameData = {};
        psGPlayerSettings = {};
        // This name comes back in the log as "RewardOpen:PLAYER1", which shows that the reward
        // module is opened with the player's own settings.
        std::strcpy(psGPlayerSettings.sName, "PLAYER1");
        // Starts without a handler, so the one found after ZrMain must have been installed by that
        // run.
        PiSetEventHandler(nullptr);
    }
    // Undoes in the engine what a run may have left behind. The error log is closed first and the
    // engine stopped last, because the log file was opened through the engine's file functions.
    void TearDown() override {
        _zrOutputMsgHandlingClose();
        ZrAppSeamsReset();
        ZrMainSetFailurePlatform(nullptr);
        ZrFailurePlatformSet(nullptr);
        ZrFileErrorReportSet(0);
        PiSetEventHandler(nullptr);
        // A quit posted to the shell by one test must not end the run of the next.
        _psShellState()->quit = 0;
        BaEngineStop();
    }
};

// The whole run with every module present and the menus ending the program.
const Log kWholeRun = {
    "RendererOpen",
    "ScreenQuadOpen",
    "TexDictionaryOpen",
    "~BaSplineOpen()...",
    "~PiKeyboardOpen()...",
    "~KvMenusDataOpen()...",
    "MenusDataOpen",
    "IntroLogosPlay",
    "~KvOverlayBusyOpen()...",
    "OverlayBusyOpen",
    "OverlayBusyClear",
    "OverlayBusyStart",
    "~KvStringResourcesOpen()...",
    "StringResourcesOpen",
    "~ZrBikeDescOpen()...",
    "BikeDescOpen",
    "~ZrRiderDescOpen()...",
    "RiderDescOpen",
    "~ZrTrackDescOpen()...",
    "TrackDescOpen",
    "~_zrJoystickOpen()...",
    "~KvNetworkAppOpen()...",
    "NetworkAppOpen",
    "~KvMedalsAppOpen()...",
    "MedalsAppOpen",
    "~KvCommonDatabaseOpen()...",
    "CommonDatabaseOpen",
    "~KvAnimationOpen()...",
    "AnimationOpen",
    "~KvRewardOpen(psGPlayerSettings.sName)...",
    "RewardOpen:PLAYER1",
    "GameStateSet:0",
    "MenusOpen",
    "MenusRun",
    "MenusClose",
    "~KvMedalsAppClose()...",
    "MedalsAppClose",
    "~KvRewardClose()...",
    "RewardClose",
    "~KvCommonDatabaseClose()...",
    "CommonDatabaseClose",
    "~KvAnimationClose()...",
    "AnimationClose",
    "~KvNetworkAppClose()...",
    "NetworkAppClose",
    "~_zrJoystickClose()...",
    "~ZrTrackDescClose()...",
    "TrackDescClose",
    "~ZrRiderDescClose()...",
    "RiderDescClose",
    "~ZrBikeDescClose()...",
    "BikeDescClose",
    "~KvStringResourcesClose()...",
    "StringResourcesClose",
    "OverlayBusyStop",
    "~KvOverlayBusyClose()...",
    "OverlayBusyClose",
    "ExitLogosPlay",
    "~KvMenusDataClose()...",
    "MenusDataClose",
    "~BaSplineClose()...",
    "TexDictionaryClose",
    "ScreenQuadClose",
};

// The reference run: no arguments, no failures and a single pass through the menus. The list it is
// compared with also supplies the opener order for the failure test further down.
TEST_F(AppTest, MainOpensInOrderRunsAndClosesInReverse) {
    // The shell opened the sound device; the application closes it.
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    EXPECT_EQ(ZrMain(0, nullptr), 0);
    // CallsAndSteps leaves out the "~...OK" answers, so the list holds the calls and the step
    // names, and the answers are counted separately below.
    EXPECT_EQ(kvtest::CallsAndSteps(), kWholeRun);
    EXPECT_EQ(snGDeviceOpen, 0u);
    // Each opening step is answered by "...OK".
    const Log& log = appRecord().log;
    // The 14 are the traced opening steps from BaSplineOpen to KvRewardOpen. RendererOpen,
    // ScreenQuadOpen and TexDictionaryOpen have no step line and add no answer, and neither do the
    // closing steps.
    EXPECT_EQ(std::count(log.begin(), log.end(), "~...OK"), 14);
    EXPECT_EQ(std::count(log.begin(), log.end(), "~...Failed"), 0);
    EXPECT_EQ(ZrGetRunMode(), zrRUNMODENORMAL);
    // The hooks are gone again and the floating-point mode is recorded.
    EXPECT_EQ(BaFpuGetPrecision(), baFPUPRECISIONSINGLE);
    EXPECT_EQ(BaFpuGetRounding(), baFPUROUNDDOWN);
    EXPECT_NE(BaMemoryTableGet()->Allocate, &_zrMemoryAllocate);
    EXPECT_NE(BaFileSystemGet()->Open, &_zrFileOpenHook);
    // The game's handler stays installed; the input it switched on is off.
    EXPECT_EQ(PiGetEventHandler(), &ZrAppEventHandler);
    EXPECT_EQ(_piInputState()->keyboardOn, 0);
    EXPECT_EQ(_piInputState()->mouseOn, 0);
    EXPECT_EQ(_piInputState()->timerOn, 0);
}

TEST_F(AppTest, ForceFeedbackOpensWithItsSettingAndAFailedOpenSwitchesItOff) {
    appRecord().forceFeedbackOn = 1;
    ZrMain(0, nullptr);
    Log calls = kvtest::CallsOnly();
    // Gives the position of an entry in calls, or calls.size() when it is absent. It holds calls
    // by reference, so after the second run has been assigned it searches the new list.
    auto at = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
    // Neighbours here are neighbours among the calls only: CallsOnly drops the traced step lines
    // that stand between them in the full log.
    EXPECT_EQ(at("BikeFFOpen"), at("MedalsAppOpen") + 1);
    EXPECT_EQ(at("BikeFFSetStrength:75"), at("BikeFFOpen") + 1);
    EXPECT_EQ(at("BikeFFClose"), at("AnimationClose") + 1);

    // The second run needs its own record, and with it the force feedback setting again.
    kvtest::InstallRecordingSeams();
    appRecord().forceFeedbackOn = 1;
    appRecord().failing = "BikeFFOpen";
    ZrMain(0, nullptr);
    calls = kvtest::CallsOnly();
    // A failed open is answered by turning the menu setting off, and no strength is set in
    // between.
    EXPECT_EQ(at("MenusSetForceFeedbackOn:0"), at("BikeFFOpen") + 1);
    EXPECT_EQ(at("BikeFFClose"), std::ptrdiff_t(calls.size()));  // not closed: never opened
    EXPECT_EQ(at("RewardOpen:PLAYER1"), at("AnimationOpen") + 1);  // the open goes on
}

TEST_F(AppTest, SwitchesMatchOnlyWholeSecondArguments) {
    struct Case {
        // The first entry is the program name, so a switch stands at index 1.
        std::vector<const char*> args;
        int32_t mode;
        const char* run;
    };
    // The last three cases are near misses that must all stay in normal mode: a longer word,
    // another letter case, and the right switch followed by a further argument.
    const Case cases[] = {
        {{"game"}, zrRUNMODENORMAL, "MenusRun"},
        {{"game", "-profile"}, zrRUNMODEPROFILE, "ProfileRun:0"},
        {{"game", "-autoprofile"}, zrRUNMODEAUTOPROFILE, "ProfileRun:1"},
        {{"game", "-retaildemo"}, zrRUNMODERETAILDEMO, "RetailDemoRun"},
        {{"game", "-profiles"}, zrRUNMODENORMAL, "MenusRun"},
        {{"game", "-Profile"}, zrRUNMODENORMAL, "MenusRun"},
        {{"game", "-profile", "x"}, zrRUNMODENORMAL, "MenusRun"},
    };
    for (const Case& k : cases) {
        // The first case has no second argument, so index 1 may be read only after the size test.
        SCOPED_TRACE(k.args.size() > 1 ? k.args[1] : "(none)");
        kvtest::InstallRecordingSeams();
        // ZrMain takes writable strings. These point at literals, so it may read them but must not
        // change them.
        std::vector<char*> argv;
        for (const char* a : k.args) argv.push_back(const_cast<char*>(a));
        ZrMain(int(argv.size()), argv.data());
        EXPECT_EQ(ZrGetRunMode(), k.mode);
        const Log calls = kvtest::CallsOnly();
        EXPECT_NE(std::find(calls.begin(), calls.end(), k.run), calls.end());
        const bool logos = std::find(calls.begin(), calls.end(), "IntroLogosPlay") != calls.end();
        // Checks both directions: the logos play in normal mode and are absent in the three other
        // modes.
        EXPECT_EQ(logos, k.mode == zrRUNMODENORMAL);
    }
}

TEST_F(AppTest, AFailingOpenerStopsTheOpenWithItsMessageAndEverythingCloses) {
    struct Case {
        const char* failing;
        // False for the two openers that have no traced step: their failure stops the program
        // without a box.
        bool messageBox;
        bool secondHalf;  // the logos played before the failure
    };
    const Case cases[] = {
        {"ScreenQuadOpen", false, false},
        {"TexDictionaryOpen", false, false},
        {"MenusDataOpen", true, false},
        {"OverlayBusyOpen", true, true},
        {"StringResourcesOpen", true, true},
        {"BikeDescOpen", true, true},
        {"RiderDescOpen", true, true},
        {"TrackDescOpen", true, true},
        {"NetworkAppOpen", true, true},
        {"MedalsAppOpen", true, true},
        {"CommonDatabaseOpen", true, true},
        {"AnimationOpen", true, true},
        {"RewardOpen", true, true},
    };
    // Openers of the whole list, in order.
    Log openers;
    // Takes the untraced entries with "Open" in them and cuts the argument off, so
    // "RewardOpen:PLAYER1" becomes "RewardOpen". An entry without a colon is kept whole, since
    // find then gives npos.
    for (const std::string& s : kWholeRun)
        if (s.find("Open") != std::string::npos && s[0] != '~') openers.push_back(s.substr(0, s.find(':')));

    for (const Case& k : cases) {
        SCOPED_TRACE(k.failing);
        kvtest::InstallRecordingSeams();
        appRecord().failing = k.failing;
        // A failed open still returns 0 from ZrMain; the quit flag is what shows that the start
        // was given up.
        EXPECT_EQ(ZrMain(0, nullptr), 0);
        EXPECT_EQ(ZrGetQuitFlag(), 1u);
        const Log& log = appRecord().log;
        const Log calls = kvtest::CallsOnly();
        // Compares names up to the colon, so an opener is found whatever argument was logged with
        // it. A box entry shrinks to "box" here, which is why boxes are counted by their full
        // text.
        auto has = [&](const std::string& s) {
            return std::any_of(calls.begin(), calls.end(),
                               [&](const std::string& c) { return c.substr(0, c.find(':')) == s; });
        };

        // The failing step shows the bare "...Failed", once.
        const auto box = std::count(calls.begin(), calls.end(), "box:Kestova:...Failed");
        EXPECT_EQ(box, k.messageBox ? 1 : 0);
        if (k.messageBox) {
            // Searches the full log, because the traced line is not among the calls. The box must
            // be the very next entry, the same pair that ZrMessageBox leaves in its own test.
            auto failed = std::find(log.begin(), log.end(), "~...Failed");
            ASSERT_NE(failed, log.end());
            EXPECT_EQ(*(failed + 1), "box:Kestova:...Failed");
        }
        // Nothing after the failing opener opens; the run loop does not start.
        bool after = false;
        for (const std::string& o : openers) {
            if (after) {
                EXPECT_FALSE(has(o)) << o;
            }
            // Set after the check, so the failing opener itself, which was called and logged, is
            // not held against the run. With MenusDataOpen failing, the first name checked is
            // OverlayBusyOpen.
            if (o == k.failing) after = true;
        }
        EXPECT_FALSE(has("MenusOpen"));
        EXPECT_EQ(has("IntroLogosPlay"), k.secondHalf);
        // The close lists run whole, whatever opened.
        for (const char* closer :
             {"MedalsAppClose", "RewardClose", "CommonDatabaseClose", "AnimationClose",
              "NetworkAppClose", "TrackDescClose", "RiderDescClose", "BikeDescClose", "StringResourcesClose",
              "OverlayBusyStop", "OverlayBusyClose", "ExitLogosPlay", "MenusDataClose", "TexDictionaryClose",
              "ScreenQuadClose"})
            EXPECT_TRUE(has(closer)) << closer;
        // A failed opener leaves through the normal close path and not through the Exit of the
        // failure platform.
        EXPECT_FALSE(has("exit"));
    }
}

// ---------------------------------------------------------------- run loop

TEST_F(AppTest, RunLoopReturnsAtOnceWhenQuitIsSet) {
    _zrgGGlobals.bQuit = 1;
    ZrAppRun();
    // Not even the "GameStateSet:0" that normally comes before the menus may appear.
    EXPECT_TRUE(appRecord().log.empty());
}

TEST_F(AppTest, RunLoopRacesFromTheMenusThroughTheStatesAndBack) {
    auto& r = appRecord();
    // The first pass through the menus leads to a race, the second ends the loop.
    r.menusRunsBeforeQuit = 2;
    r.openState = kvGAMESTATELOADING;  // no handler: the unexpected-state step moves it on
    // Each pair names a call and the state asked for once it has run, so the frames form a chain:
    // RaceStartFrame leads to GameFrame, then WaitingFrame, RacingFrame and so on.
    r.nextState = {{"RaceStartFrame", kvGAMESTATEPRERACEFLYBY},
                   {"WaitingFrame", kvGAMESTATENORMAL},
                   {"RacingFrame", kvGAMESTATEHELP},
                   {"HelpFrame", kvGAMESTATEPOSTRACE},
                   {"PostRaceFrame", kvGAMESTATERACECLOSE},
                   {"RaceCloseFrame", kvGAMESTATENETWORKPOSTRACE},
                   {"NetworkPostRaceFrame", kvGAMESTATEHIGHSCORES}};
    // The game frame serves PRERACEFLYBY (on to WAITINGTOSTART) and HIGHSCORES.
    ZrAppSeamsGet()->GameFrame = [] {
        // The lambda captures nothing, so it fetches the record itself instead of using r.
        auto& rec = appRecord();
        rec.log.push_back("GameFrame");
        // Two states share this frame, so a table keyed by call name could not tell them apart.
        // The current state decides: the flyby goes on to the waiting state, high scores to
        // unloading, which closes the game and brings the menus back.
        rec.pendingState = gdGCurrentGameData.gsGameState == kvGAMESTATEPRERACEFLYBY ? kvGAMESTATEWAITINGTOSTART
                                                                                        : kvGAMESTATEUNLOADING;
    };
    ZrAppRun();
    EXPECT_EQ(appRecord().log,
              (Log{"GameStateSet:0", "MenusOpen", "MenusRun", "MenusClose", "GameOpen",
                   "~Error - unexpected game state 1", "GameStateSet:2", "RaceStartFrame", "GameFrame", "WaitingFrame",
                   "RacingFrame", "HelpFrame", "PostRaceFrame", "RaceCloseFrame", "NetworkPostRaceFrame",
                   "GameFrame", "GameClose", "GameStateSet:0", "MenusOpen", "MenusRun", "MenusClose"}));
}

TEST_F(AppTest, RunLoopClosesAFailedGameAndStopsOnAFailedMenuOpen) {
    auto& r = appRecord();
    // GameClose is expected after a failed GameOpen too, and no frame may run between them.
    r.failing = "GameOpen";
    r.menusRunsBeforeQuit = 2;
    ZrAppRun();
    EXPECT_EQ(appRecord().log, (Log{"GameStateSet:0", "MenusOpen", "MenusRun", "MenusClose", "GameOpen",
                                    "GameClose", "GameStateSet:0", "MenusOpen", "MenusRun", "MenusClose"}));

    kvtest::InstallRecordingSeams();
    // ZrAppRun is called directly here, so the quit flag left by the first run has to be cleared
    // by hand or the loop would not start.
    _zrgGGlobals.bQuit = 0;
    appRecord().failing = "MenusOpen";
    ZrAppRun();
    // A failed MenusOpen skips MenusRun but not MenusClose, and sets the quit flag, so the loop
    // cannot try the menus again.
    EXPECT_EQ(appRecord().log, (Log{"GameStateSet:0", "MenusOpen", "MenusClose"}));
    EXPECT_EQ(ZrGetQuitFlag(), 1u);
}

TEST_F(AppTest, MarketingRunRepeatsRacesWithoutTheMenusUntilQuit) {
    auto& r = appRecord();
    r.runMode = 3;
    r.gameOpensBeforeQuit = 2;
    // Unloading straight after the first frame keeps each race one frame long.
    r.nextState = {{"RaceStartFrame", kvGAMESTATEUNLOADING}};
    // Turned on first so that "report 0" in the log proves it was off while the script was opened.
    // With reporting on, a script that can't be opened for reading would end the program.
    ZrFileErrorReportSet(1);
    ZrAppRun();
    EXPECT_EQ(appRecord().log,
              (Log{"MarketingDemoOpen:report 0", "MarketingDemoEnter", "MarketingDemoUpdate", "GameOpen",
                   "MarketingDemoUpdate", "RaceStartFrame", "GameClose", "MarketingDemoEnter",
                   "MarketingDemoUpdate", "GameOpen", "MarketingDemoUpdate", "RaceStartFrame", "GameClose",
                   "MarketingDemoClose"}));
    EXPECT_EQ(ZrFileErrorReportGet(), 1);  // reporting back on after the script
}

TEST_F(AppTest, MarketingRunWithoutAScriptGoesBackToTheMenus) {
    auto& r = appRecord();
    r.runMode = 3;
    r.failing = "MarketingDemoOpen";
    ZrFileErrorReportSet(1);
    ZrAppRun();
    // The script never opened, so no MarketingDemoClose is expected before the menus.
    EXPECT_EQ(appRecord().log,
              (Log{"MarketingDemoOpen:report 0", "~Error - no marketing demo script: back to the menus\n",
                   "GameStateSet:0", "MenusOpen", "MenusRun", "MenusClose"}));
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
}

TEST_F(AppTest, MarketingRunWhoseRacesNeverOpenStillSeesTheQuit) {
    auto& r = appRecord();
    r.runMode = 3;
    r.failing = "GameOpen";
    // With GameOpen failing, no race frame runs that could notice the quit. It is posted before
    // the loop starts, and one round of enter, open and close must be enough to see it.
    HwPostQuitMessage(0);
    ZrAppRun();
    EXPECT_EQ(appRecord().log, (Log{"MarketingDemoOpen:report 0", "MarketingDemoEnter", "MarketingDemoUpdate",
                                    "GameOpen", "GameClose", "MarketingDemoClose"}));
    EXPECT_EQ(ZrGetQuitFlag(), 1u);
}

// ---------------------------------------------------------------- messages

TEST_F(AppTest, MessageBoxTracesItsTextThenShowsItUnderTheCaption) {
    // The line break at the end belongs to the text and must reach both the trace and the box
    // unchanged.
    ZrMessageBox("Error: no courses available to race\n");
    EXPECT_EQ(appRecord().log, (Log{"~Error: no courses available to race\n",
                                    "box:Kestova:Error: no courses available to race\n"}));
}

}  // namespace
