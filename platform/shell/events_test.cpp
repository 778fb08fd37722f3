/*
 * Drives the input window procedure, the event handlers and the message pump with made-up window
 * messages and checks which events come out. The fixture opens a real host window and installs a
 * recording handler, which logs each event and passes all but the key events on to the default
 * handler. Handler, input state and shell state are global, so SetUp and TearDown put them back
 * around each test. Most tests send messages straight to the procedure, while the pump tests post
 * them to the queue. The last test needs no window and covers the program folder and the debug
 * text.
 */
#include "platform/shell/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"

namespace {

struct Event {
    int32_t code;
    int32_t value;
    int32_t dx, dy;  // event 7
    void* param;

    // The param pointer is left out of the comparison, since for a mouse move it is only the
    // address of a shared buffer. The movement itself is compared through dx and dy.
    bool operator==(const Event& other) const {
        return code == other.code && value == other.value && dx == other.dx && dy == other.dy;
    }
};
std::vector<Event> gEvents;

int32_t RecordingHandler(int32_t event, void* data, void* param, int32_t value) {
    Event e{event, value, 0, 0, param};
    // The two numbers are copied now because the next move overwrites the buffer that param points
    // to.
    if (event == piEVENTMOUSEMOVE && param) {
        e.dx = static_cast<int32_t*>(param)[0];
        e.dy = static_cast<int32_t*>(param)[1];
    }
    gEvents.push_back(e);
    // Key events stop here. Passed on, a raw key would come back through this handler as a
    // translated key event, and the expected lists would hold both.
    if (event == piEVENTRAWKEYDOWN || event == piEVENTRAWKEYUP || event == piEVENTKEYDOWN ||
        event == piEVENTKEYUP)
        return 1;
    // The default handler must still see the on and off events, as it sets the flags that the
    // window procedure tests.
    return PiEventDefaultHandler(event, data, param, value);
}

std::vector<int32_t> Codes() {
    std::vector<int32_t> codes;
    for (const Event& e : gEvents) codes.push_back(e.code);
    return codes;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HwOpen(), 1);
        window = HwWindowCreate("events", PsMainWindowProc);
        ASSERT_NE(window, nullptr);
        // Messages left by creating the window are thrown away so that the pump tests start with
        // an empty queue.
        HwFlushMessages();
        PsShellState* shell = _psShellState();
        *shell = PsShellState{};
        shell->window = window;
        _piEventsOpen();
        _piInputReset();
        PiSetEventHandler(RecordingHandler);
        // Switching on goes through the recording handler so that the flags are set as in normal
        // use. For the mouse this also centres the cursor, which the mouse test relies on.
        RecordingHandler(piEVENTKEYBOARDON, nullptr, nullptr, 0);
        RecordingHandler(piEVENTMOUSEON, nullptr, nullptr, 0);
        HwSetFocus(window);
        shell->focus = 1;
        // This comes last, since the two calls that switch input on were recorded as well.
        gEvents.clear();
    }
    void TearDown() override {
        // _piEventsOpen clears only the mouse and keyboard flags. Without this event a running
        // timer would carry over into the next test and spoil the check that the clock is silent
        // at first.
        RecordingHandler(piEVENTTIMEROFF, nullptr, nullptr, 0);
        PiSetEventHandler(nullptr);
        _piEventsOpen();
        *_psShellState() = PsShellState{};
        HwClose();
    }

    // The virtual key matters only for Alt, F4 and F10, which the window procedure treats apart.
    // Other keys are told by their scan code alone.
    void Key(uint32_t kind, uint32_t scan, int extended = 0, uintptr_t virtualKey = hwVK_OTHER) {
        PiInputWindowProc(window, kind, virtualKey, HwPackKey(scan, extended));
    }

    HwWindow* window = nullptr;
};

TEST_F(EventsTest, KeyScanCodeAddsTheExtendedBit) {
    EXPECT_EQ(PiKeyScanCode(0, HwPackKey(0x48, 0)), 0x48);
    EXPECT_EQ(PiKeyScanCode(0, HwPackKey(0x48, 1)), 0xC8);
    // The low 16 bits are filled to show that they do not leak into the code: 0x1C with the
    // extended mark is still 0x9C.
    EXPECT_EQ(PiKeyScanCode(0, HwPackKey(0x1C, 1) | 0x7FFF), 0x9C);
}

TEST_F(EventsTest, AutoRepeatFilter) {
    struct Step {
        uint32_t kind;
        uint32_t scan;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Event> events;
    };
    const Event aDown{piEVENTRAWKEYDOWN, 0x1E, 0, 0, nullptr};
    const Event aUp{piEVENTRAWKEYUP, 0x1E, 0, 0, nullptr};
    const Event bDown{piEVENTRAWKEYDOWN, 0x30, 0, 0, nullptr};
    const Event bUp{piEVENTRAWKEYUP, 0x30, 0, 0, nullptr};
    // Only the last key is remembered, and the cases follow from that. In the second one 0x1E is
    // reported, 0x30 takes its place, the next 0x1E differs and is reported again, and the fourth
    // message is dropped.
    const Case cases[] = {
        {"held key sends one down",
         {{hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYDOWN, 0x1E}},
         {aDown}},
        {"another key between lets the repeats through once",
         {{hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYDOWN, 0x30}, {hwMSG_KEYDOWN, 0x1E},
          {hwMSG_KEYDOWN, 0x1E}},
         {aDown, bDown, aDown}},
        {"a release forgets the last key",
         {{hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYUP, 0x1E}, {hwMSG_KEYDOWN, 0x1E}},
         {aDown, aUp, aDown}},
        {"releasing another key also forgets it",
         {{hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYDOWN, 0x30}, {hwMSG_KEYUP, 0x30},
          {hwMSG_KEYDOWN, 0x1E}, {hwMSG_KEYUP, 0x1E}},
         {aDown, bDown, bUp, aDown, aUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh last key, or the final key of one case could swallow the first
        // press of the next. The keyboard flag is not touched by this and stays on.
        _piInputReset();
        gEvents.clear();
        for (const Step& s : c.steps) Key(s.kind, s.scan);
        EXPECT_EQ(gEvents, c.events);
    }
}

TEST_F(EventsTest, KeysWhileTheKeyboardIsOff) {
    Key(hwMSG_KEYDOWN, 0x1E);
    RecordingHandler(piEVENTKEYBOARDOFF, nullptr, nullptr, 0);
    // With the keyboard off, KeyUp leaves the last key at 0x1E.
    Key(hwMSG_KEYUP, 0x1E);  // not reported; the last key is not forgotten
    RecordingHandler(piEVENTKEYBOARDON, nullptr, nullptr, 0);
    gEvents.clear();
    // This press equals the remembered key and is taken for a repeat. The press of 0x30 below
    // differs and gets through.
    Key(hwMSG_KEYDOWN, 0x1E);
    EXPECT_TRUE(gEvents.empty());
    Key(hwMSG_KEYDOWN, 0x30);
    EXPECT_EQ(Codes(), std::vector<int32_t>{piEVENTRAWKEYDOWN});
}

TEST_F(EventsTest, SystemKeys) {
    // F10 arrives like any other key.
    Key(hwMSG_SYSKEYDOWN, 0x44, 0, hwVK_F10);
    // The system key-up takes the normal release path for every key but F4.
    Key(hwMSG_SYSKEYUP, 0x44, 0, hwVK_F10);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].value, 0x44);
    EXPECT_EQ(gEvents[1].code, piEVENTRAWKEYUP);
    // Alt alone and keys pressed while Alt is held send no down.
    gEvents.clear();
    Key(hwMSG_SYSKEYDOWN, 0x38, 0, hwVK_ALT);
    Key(hwMSG_SYSKEYDOWN, 0x1E);
    EXPECT_TRUE(gEvents.empty());
    // Alt+F4 asks to quit, on the down and on the up.
    Key(hwMSG_SYSKEYDOWN, 0x3E, 0, hwVK_F4);
    Key(hwMSG_SYSKEYUP, 0x3E, 0, hwVK_F4);
    EXPECT_TRUE(gEvents.empty());
    HwMessage message;
    // The quit requests are counted from the queue directly, because the pump would stop at the
    // first one.
    int quits = 0;
    while (HwPeekMessage(&message)) quits += message.kind == hwMSG_QUIT;
    EXPECT_EQ(quits, 2);
}

TEST_F(EventsTest, KeyReleasedWhileAltIsHeldIsStillReleased) {
    // A down, Alt down, A up while Alt is held, Alt up, A down again.
    Key(hwMSG_KEYDOWN, 0x1E);
    Key(hwMSG_SYSKEYDOWN, 0x38, 0, hwVK_ALT);
    // The release arrives as a system key because Alt is down. It resets the last key, so the
    // second press of 0x1E at the end is reported.
    Key(hwMSG_SYSKEYUP, 0x1E);
    Key(hwMSG_KEYUP, 0x38, 0, hwVK_ALT);
    Key(hwMSG_KEYDOWN, 0x1E);
    // Alt gives an up without a down, since its press came as a system key. No focus event is
    // expected either, although releasing Alt sends the window a focus message.
    const std::vector<Event> expected = {
        {piEVENTRAWKEYDOWN, 0x1E, 0, 0, nullptr},
        {piEVENTRAWKEYUP, 0x1E, 0, 0, nullptr},
        {piEVENTRAWKEYUP, 0x38, 0, 0, nullptr},
        {piEVENTRAWKEYDOWN, 0x1E, 0, 0, nullptr},
    };
    EXPECT_EQ(gEvents, expected);
}

TEST_F(EventsTest, MouseIsHeldAtTheCentreAndReportsTheDifference) {
    HwRect clip;
    ASSERT_EQ(HwGetCursorClip(&clip), 1);
    // The same centre as the default handler computes when the mouse is switched on, found here
    // from the clip area independently.
    const int32_t cx = (clip.left + clip.right) / 2;
    const int32_t cy = (clip.top + clip.bottom) / 2;
    EXPECT_EQ(_piInputState()->centreX, cx);
    EXPECT_EQ(_piInputState()->centreY, cy);
    int32_t x = 0, y = 0;
    HwGetCursorPos(&x, &y);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);

    // A message at the exact centre stands for the one that moving the cursor back can cause, and
    // must stay silent.
    PiInputWindowProc(window, hwMSG_MOUSEMOVE, 0, HwPackPosition(cx, cy));
    EXPECT_TRUE(gEvents.empty());
    PiInputWindowProc(window, hwMSG_MOUSEMOVE, 0, HwPackPosition(cx + 5, cy - 3));
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].code, piEVENTMOUSEMOVE);
    EXPECT_EQ(gEvents[0].dx, 5);
    EXPECT_EQ(gEvents[0].dy, -3);
    // The cursor is read again to prove that the move also put it back, so that the next distance
    // starts from the centre.
    HwGetCursorPos(&x, &y);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);

    // Mouse off: no event, but the cursor still goes back.
    RecordingHandler(piEVENTMOUSEOFF, nullptr, nullptr, 0);
    gEvents.clear();
    PiInputWindowProc(window, hwMSG_MOUSEMOVE, 0, HwPackPosition(cx - 9, cy));
    PiInputWindowProc(window, hwMSG_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(gEvents.empty());
    HwGetCursorPos(&x, &y);
    EXPECT_EQ(x, cx);

    // Without the focus the mouse is not ours.
    RecordingHandler(piEVENTMOUSEON, nullptr, nullptr, 0);
    gEvents.clear();
    HwSetFocus(nullptr);
    // The cursor is placed away from the centre first, so a wrong recentring would show in the
    // position read below.
    HwSetCursorPos(1, 1);
    PiInputWindowProc(window, hwMSG_MOUSEMOVE, 0, HwPackPosition(1, 1));
    EXPECT_TRUE(gEvents.empty());
    HwGetCursorPos(&x, &y);
    EXPECT_EQ(x, 1);
}

TEST_F(EventsTest, ButtonsWhileTheMouseIsOn) {
    const uint32_t kinds[] = {hwMSG_LBUTTONDOWN, hwMSG_LBUTTONUP,  hwMSG_RBUTTONDOWN,
                              hwMSG_RBUTTONUP,   hwMSG_MBUTTONDOWN, hwMSG_MBUTTONUP};
    for (uint32_t kind : kinds) PiInputWindowProc(window, kind, 0, 0);
    // Code 7 is absent because it belongs to mouse moves; the middle button has 8 and 9.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{3, 4, 5, 6, 8, 9}));
}

TEST_F(EventsTest, CdNoticeCarriesItsArguments) {
    PiInputWindowProc(window, hwMSG_CDNOTIFY, 1, 0x55);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].code, piEVENTCDNOTIFY);
    // The wParam is compared as a pointer value only; there is no object behind the address 1.
    EXPECT_EQ(gEvents[0].param, reinterpret_cast<void*>(1));
    EXPECT_EQ(gEvents[0].value, 0x55);
}

TEST_F(EventsTest, ClockOnlyWhileTheTimerIsOn) {
    // A filled word shows whether the handler wrote to it: it must keep this value while the timer
    // is off and lose it once the timer is on.
    uint32_t word = 0xFFFFFFFFu;
    EXPECT_EQ(PiEventDefaultHandler(piEVENTGETTIME, &word, nullptr, 0), 1);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    PiEventDefaultHandler(piEVENTTIMERON, nullptr, nullptr, 0);
    EXPECT_EQ(PiEventDefaultHandler(piEVENTGETTIME, &word, nullptr, 0), 1);
    EXPECT_NE(word, 0xFFFFFFFFu);
    // The unsigned difference stays right even if the millisecond clock wraps between the two
    // readings.
    EXPECT_LE(HwTimeMs() - word, 1000u);
    EXPECT_EQ(PiEventDefaultHandler(piEVENTGETTIME, nullptr, nullptr, 0), 1);  // no word: nothing
}

TEST_F(EventsTest, BaseAndStubHandlers) {
    struct Case {
        int32_t event;
        int32_t PiInputState::*flag;
        int32_t value;
    };
    // The order of the rows matters. Mouse and keyboard start on and the timer starts off, so
    // every row really changes its flag and a handler that did nothing would fail.
    const Case cases[] = {
        {piEVENTMOUSEOFF, &PiInputState::mouseOn, 0},
        {piEVENTMOUSEON, &PiInputState::mouseOn, 1},
        {piEVENTKEYBOARDOFF, &PiInputState::keyboardOn, 0},
        {piEVENTKEYBOARDON, &PiInputState::keyboardOn, 1},
        {piEVENTTIMERON, &PiInputState::timerOn, 1},
        {piEVENTTIMEROFF, &PiInputState::timerOn, 0},
    };
    for (const Case& c : cases) {
        const int32_t before = _piInputState()->*c.flag;
        // The stub runs first and must leave the flag alone; only then may the base handler change
        // it.
        EXPECT_EQ(PiEventStubHandler(c.event, nullptr, nullptr, 0), 1);
        EXPECT_EQ(_piInputState()->*c.flag, before) << c.event;
        EXPECT_EQ(PiEventBaseHandler(c.event, nullptr, nullptr, 0), 1);
        EXPECT_EQ(_piInputState()->*c.flag, c.value) << c.event;
    }
    // An unknown code is still answered with 1.
    EXPECT_EQ(PiEventBaseHandler(999, nullptr, nullptr, 0), 1);
    // Platform open switches mouse and keyboard off.
    _piEventsOpen();
    EXPECT_EQ(_piInputState()->mouseOn, 0);
    EXPECT_EQ(_piInputState()->keyboardOn, 0);
}

TEST_F(EventsTest, PumpEndsOnlyAtAMessageAfterTheQuit) {
    HwPostMessage(window, hwMSG_CDNOTIFY, 0, 1);
    HwPostQuitMessage(0);
    HwPostMessage(window, hwMSG_CDNOTIFY, 0, 2);
    // The pump dispatches the first notice, meets the quit and stops, leaving the second notice in
    // the queue.
    EXPECT_EQ(PiPumpMessages(), 0);
    EXPECT_EQ(_psShellState()->quit, 1);
    ASSERT_EQ(gEvents.size(), 1u);  // the message before the quit was dispatched
    EXPECT_EQ(gEvents[0].value, 1);
    // The message after it is dropped by the next call, which ends too.
    EXPECT_EQ(PiPumpMessages(), 0);
    // An empty queue goes on even after the quit.
    EXPECT_EQ(PiPumpMessages(), 1);
    EXPECT_EQ(gEvents.size(), 1u);
}

TEST_F(EventsTest, ClosingTheWindowEndsThePump) {
    HwPostMessage(window, hwMSG_CLOSE, 0, 0);
    // The close message destroys the window, whose destroy message posts the quit that the same
    // pump call then finds.
    EXPECT_EQ(PiPumpMessages(), 0);
    EXPECT_EQ(HwWindowGetSdl(window), nullptr);
}

TEST(PlatformServicesTest, ProgramDirAndDebugText) {
    const char* folder = PiGetProgramDir();
    ASSERT_NE(folder, nullptr);
    const size_t length = std::strlen(folder);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(folder[length - 1], '/');
    EXPECT_LT(length, 256u);
    // The same pointer comes back because the folder is kept in one static buffer.
    EXPECT_EQ(PiGetProgramDir(), folder);  // kept

    // The sink is a lambda without captures, so it can reach this string only because the string
    // is static.
    static std::string text;
    text.clear();
    HwDebugSetSink([](const char* t) { text += t; });
    std::string longer(1000, 'x');
    _piDebugPrintf("%s", longer.c_str());
    HwDebugSetSink(nullptr);
    // The buffer has 256 bytes and one is the terminator, so 255 of the 1000 characters are left.
    EXPECT_EQ(text.size(), 255u);
}

}  // namespace
