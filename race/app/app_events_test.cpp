/*
 * Checks how the game's event handler routes input, CD notices and focus changes, and how the
 * joystick count governs the close event. The seams are replaced by recording ones, so a test
 * sends an event and then compares the recorded log, the keyboard and joystick state or the CD
 * call counters with what it expects. Globals and the installed handler are shared by the whole
 * program, so the fixture resets those it uses around each test. The joystick test goes further
 * and installs a handler of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/app/testing/app_testing.h"
#include "race/game/game_state.h"

namespace {

using kvtest::appRecord;
using Log = std::vector<std::string>;

// Starts each test with recording seams, CD audio off and no forced track, current track or
// joysticks. TearDown clears the pointer and the handler again, so nothing set here reaches a
// later test.
struct AppEventsTest : ::testing::Test {
    void SetUp() override {
        kvtest::InstallRecordingSeams();
        PiKeyboardOpen();
        _zrgGGlobals.bCDAudioOn = 0;
        _zrgGGlobals.nForceCDTrack = 0;
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.nJoystickCount = 0;
        gdGCurrentGameData = {};
    }
    void TearDown() override {
        // One test switches the timer on through the handler; this goes straight to the base
        // handler to switch it off, whichever handler is installed.
        PiEventBaseHandler(piEVENTTIMEROFF, nullptr, nullptr, 0);
        PiSetEventHandler(nullptr);
        ZrAppSeamsReset();
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.nJoystickCount = 0;
    }
};

TEST_F(AppEventsTest, InputGoesToTheControlsTheKeyboardAndTheJoystickBlock) {
    // The value is ten times the event number, so event 3 must be logged as
    // "ControlsMouseEvent:3:30"; this shows that both numbers arrive unchanged and in order.
    for (int32_t event : {3, 4, 5, 6, 7}) EXPECT_EQ(ZrAppEventHandler(event, nullptr, nullptr, event * 10), 1);
    EXPECT_EQ(appRecord().log, (Log{"ControlsMouseEvent:3:30", "ControlsMouseEvent:4:40", "ControlsMouseEvent:5:50",
                                    "ControlsMouseEvent:6:60", "ControlsMouseEvent:7:70"}));

    EXPECT_EQ(ZrAppEventHandler(piEVENTKEYDOWN, nullptr, nullptr, piKEYLEFT), 1);
    EXPECT_EQ(PiKeyboardTest(piKEYLEFT, piKEYHELD | piKEYPRESSED), 1);
    EXPECT_EQ(ZrAppEventHandler(piEVENTKEYUP, nullptr, nullptr, piKEYLEFT), 1);
    EXPECT_EQ(PiKeyboardTest(piKEYLEFT, piKEYHELD), 0);

    // The fractions are exact in binary, so the copied floats can be compared for equality.
    PiJoystickState state{0.5f, -0.25f, 0, 0, 0, 1.0f, 0.125f, 0, 0x5};
    EXPECT_EQ(ZrAppEventHandler(piEVENTJOYSTICKSTATE, nullptr, &state, 0), 1);
    EXPECT_EQ(PiJoystickGetState()->x, 0.5f);
    EXPECT_EQ(PiJoystickGetState()->rz, 1.0f);
    EXPECT_EQ(PiJoystickGetState()->buttons, 0x5u);
    EXPECT_EQ(ZrAppEventHandler(piEVENTJOYSTICKSTATE, nullptr, nullptr, 0), 1);  // nothing to copy
}

TEST_F(AppEventsTest, CdNoticesAreSwallowedAndTheRestGoesToTheDefaultHandler) {
    EXPECT_EQ(ZrAppEventHandler(157, nullptr, nullptr, 0), 1);
    EXPECT_EQ(ZrAppEventHandler(158, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(appRecord().log.empty());

    ZrAppEventHandler(piEVENTTIMERON, nullptr, nullptr, 0);
    EXPECT_EQ(_piInputState()->timerOn, 1);
    // A marker value: the clock must differ from it afterwards, which shows that the default
    // handler was reached and wrote through data.
    uint32_t clock = 0xDEADBEEF;
    EXPECT_EQ(ZrAppEventHandler(piEVENTGETTIME, &clock, nullptr, 0), 1);
    EXPECT_NE(clock, 0xDEADBEEFu);
}

TEST_F(AppEventsTest, FocusStopsAndRestartsTheMusicByGameState) {
    struct Case {
        uint32_t cdOn;
        int32_t forced;
        uint32_t state;
        bool track;  // a current track (its music track is 11)
        int32_t played;  // the track the CD plays looped after "ControlsResume" (0: none)
    };
    // Each row is one full loss and return of focus. For example, {1, 3, kvGAMESTATECOUNTDOWN,
    // true, 3} has a current track with music 11, but the forced 3 wins.
    const Case cases[] = {
        {0, 0, kvGAMESTATEMENUS, false, 0},
        {1, 0, kvGAMESTATEMENUS, false, 6},
        {1, 4, kvGAMESTATEMENUS, false, 4},
        {1, 0, kvGAMESTATENORMAL, true, 11},
        {1, 0, kvGAMESTATERACEOPEN, true, 11},
        {1, 0, kvGAMESTATEHIGHSCORES, true, 11},
        {1, 3, kvGAMESTATECOUNTDOWN, true, 3},
        {1, 0, kvGAMESTATENORMAL, false, 0},  // no track to ask
        {1, 0, kvGAMESTATELOADING, true, 0},
        {1, 0, kvGAMESTATENETWORKPOSTRACE, true, 0},
        {1, 0, kvGAMESTATEPOSTRACE, true, 0},
        {1, 2, kvGAMESTATEHELP, true, 0},
        {1, 2, kvGAMESTATEUNLOADING, true, 0},
    };
    int track = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.state) + " forced " + std::to_string(k.forced));
        kvtest::InstallRecordingSeams();
        _zrgGGlobals.bCDAudioOn = k.cdOn;
        _zrgGGlobals.nForceCDTrack = k.forced;
        // The handler only tests this pointer for null and passes it to a seam, so the address of
        // a plain int is enough.
        _zrgGGlobals.tdCurrentTrack = k.track ? reinterpret_cast<ZrTrackDesc*>(&track) : nullptr;
        gdGCurrentGameData.gsGameState = k.state;

        // The CD counters are cleared once per row, so the stop and the play of one row are
        // counted apart from those of the row before.
        _cdCallsReset();
        EXPECT_EQ(ZrAppEventHandler(piEVENTFOCUSLOST, nullptr, nullptr, 0), 1);
        // The text with "~" is the debug message, which reaches the log through the
        // OverlayBusyTick seam; comparing the whole log also fixes the order of the two calls.
        EXPECT_EQ(appRecord().log, (Log{"~Application Lost Focus\n", "ControlsSuspend"}));
        EXPECT_EQ(_cdCalls().stops, k.cdOn ? 1 : 0);

        appRecord().log.clear();
        EXPECT_EQ(ZrAppEventHandler(piEVENTFOCUSGAINED, nullptr, nullptr, 0), 1);
        EXPECT_EQ(appRecord().log, (Log{"~Application Gained Focus\n", "ControlsResume"}));
        const CdCalls cd = _cdCalls();
        EXPECT_EQ(cd.plays, k.played ? 1 : 0);
        if (k.played) {
            EXPECT_EQ(cd.track, k.played);
            EXPECT_EQ(cd.loop, 1);
        }
    }
}

std::vector<int32_t> gEvents;
int32_t gJoysticks = 0;
// Records each event and answers the joystick open with gJoysticks, so a test can choose how many
// joysticks are found.
int32_t countingHandler(int32_t event, void*, void*, int32_t) {
    gEvents.push_back(event);
    return event == piEVENTJOYSTICKOPEN ? gJoysticks : 1;
}

TEST_F(AppEventsTest, JoysticksCloseOnlyWhenTheOpenFoundSome) {
    PiSetEventHandler(countingHandler);
    gEvents.clear();
    gJoysticks = 2;
    EXPECT_EQ(_zrJoystickOpen(), 1);
    EXPECT_EQ(_zrgGGlobals.nJoystickCount, 2u);
    _zrJoystickClose();
    // The first close has set the count to 0, so this one must send nothing and the list ends with
    // a single close event.
    _zrJoystickClose();
    EXPECT_EQ(gEvents, (std::vector<int32_t>{piEVENTJOYSTICKOPEN, piEVENTJOYSTICKCLOSE}));

    gEvents.clear();
    gJoysticks = 0;
    EXPECT_EQ(_zrJoystickOpen(), 1);
    _zrJoystickClose();
    EXPECT_EQ(gEvents, (std::vector<int32_t>{piEVENTJOYSTICKOPEN}));

    // With no handler there is nobody to ask: the open still returns 1 and the count is 0.
    PiSetEventHandler(nullptr);
    EXPECT_EQ(_zrJoystickOpen(), 1);
    EXPECT_EQ(_zrgGGlobals.nJoystickCount, 0u);
}

}  // namespace
