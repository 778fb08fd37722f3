/*
 * Tests the host layer through its public functions, feeding it made-up SDL events through SDL's
 * own queue in place of real input. The HostWindowTest fixture opens the layer and makes one
 * window for each test, then empties the queues and the record of calls. Its tests push events or
 * post messages, take them out with HwPeekMessage and compare kinds and parameters; gSeen fills
 * only when a message is dispatched or sent to the window's procedure. Keys, debug output, message
 * box, clock, program folder and instance lock are tested without a window. The run expects the
 * dummy video driver.
 */
#include "host/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The arguments of one call to RecordingProc, in the order the procedure receives them.
struct Seen {
    HwWindow* window;
    uint32_t kind;
    uintptr_t wParam;
    intptr_t lParam;
};
// Shared by all tests because a window procedure is a plain function with no state of its own;
// SetUp clears it.
std::vector<Seen> gSeen;

intptr_t RecordingProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    gSeen.push_back(Seen{window, kind, wParam, lParam});
    // Any value but 0 would do: the layer returns 0 when it calls no procedure, so 7 proves that
    // the call went through.
    return 7;
}

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HwOpen(), 1);
        window = HwWindowCreate("test", RecordingProc);
        ASSERT_NE(window, nullptr);
        // Creating a window can leave events of SDL's own waiting, which would upset the exact
        // message counts in the tests.
        HwFlushMessages();
        gSeen.clear();
    }
    void TearDown() override {
        // Also right for a test that destroyed its window, since the last close frees both kinds,
        // and after a failed HwOpen, where the count is zero and nothing happens.
        HwClose();
    }

    uint32_t Id() const {
        // Works only while the window is live. After HwWindowDestroy there is no SDL window to
        // ask, so events have to be pushed before that.
        return SDL_GetWindowID(HwWindowGetSdl(window));
    }

    void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t mod, int repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = Id();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = static_cast<uint8_t>(repeat);
        event.key.keysym.scancode = scancode;
        // Has to be the modifier state as SDL reports it with the event, this key included:
        // KMOD_LALT for a press of Alt, 0 for the release of the last Alt.
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    void PushWindowEvent(uint8_t what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = Id();
        event.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Empties the posted messages and then SDL's queue. Translation takes effect on the way, so
    // focus and cursor change here, but nothing is dispatched and gSeen stays as it is.
    std::vector<HwMessage> Drain() {
        std::vector<HwMessage> messages;
        HwMessage message;
        while (HwPeekMessage(&message)) messages.push_back(message);
        return messages;
    }

    HwWindow* window = nullptr;
};

TEST(HostKeysTest, ScancodesBecomeSetOneRawCodes) {
    struct Case {
        int32_t scancode;
        uint32_t raw;
    };
    // An extended key is its base code plus 0x80: Up is 0x48 + 0x80 = 0xC8. Backslash and the
    // non-US hash key share 0x2B, so the mapping cannot be reversed. The last two entries lie just
    // outside SDL's range on either side and must give 0.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_A, 0x1E},           {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_LSHIFT, 0x2A},      {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_F1, 0x3B},          {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57},         {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_KP_7, 0x47},        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_NONUSHASH, 0x2B},   {SDL_SCANCODE_PAUSE, 0x45},
        // Extended keys carry 128.
        {SDL_SCANCODE_NUMLOCKCLEAR, 0xC5}, {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_RALT, 0xB8},        {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB},        {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_END, 0xCF},         {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_PAGEDOWN, 0xD1},    {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3},
        // No set-1 code, or not a scancode at all.
        {SDL_SCANCODE_UNKNOWN, 0},        {SDL_SCANCODE_AC_BACK, 0},
        {-1, 0}, {SDL_NUM_SCANCODES, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HwScancodeToRaw(c.scancode), c.raw) << "scancode " << c.scancode;
}

TEST(HostKeysTest, PackingRoundTrips) {
    const intptr_t key = HwPackKey(0x48, 1);
    EXPECT_EQ((key >> 16) & 0xFF, 0x48);
    EXPECT_EQ((key >> 24) & 1, 1);
    // A negative coordinate shows whether the sign survives: -5 is stored as 0xFFFB and 300 as
    // 0x012C, and reading has to extend the sign of the low half without disturbing the high one.
    const intptr_t position = HwPackPosition(-5, 300);
    EXPECT_EQ(HwPositionX(position), -5);
    EXPECT_EQ(HwPositionY(position), 300);
}

TEST_F(HostWindowTest, KeysArriveAsMessagesWithEveryRepeat) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP, 0);
    // The same press flagged as a repeat; it has to arrive as a second key-down.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP, 0, 1);
    PushKey(SDL_KEYUP, SDL_SCANCODE_UP, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK, 0);  // no raw code: skipped
    const std::vector<HwMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].kind, hwMSG_KEYDOWN);
    EXPECT_EQ(messages[1].kind, hwMSG_KEYDOWN);
    EXPECT_EQ(messages[2].kind, hwMSG_KEYUP);
    for (const HwMessage& m : messages) {
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.wParam, hwVK_OTHER);
        // The raw code 0xC8 is split into scan code 0x48 and the extended flag.
        EXPECT_EQ(m.lParam, HwPackKey(0x48, 1));
    }
}

TEST_F(HostWindowTest, AltAndF10MakeSystemKeys) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_F4, KMOD_LALT);
    // With no Alt left in the modifier state the release is a plain key-up, although the press was
    // a system key.
    PushKey(SDL_KEYUP, SDL_SCANCODE_LALT, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F10, 0);
    PushKey(SDL_KEYUP, SDL_SCANCODE_F10, 0);
    // F4 without Alt is an ordinary key-down but still carries its own virtual key, which is what
    // lets a procedure recognise Alt+F4.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, 0);
    const std::vector<HwMessage> messages = Drain();
    const uint32_t kinds[] = {hwMSG_SYSKEYDOWN, hwMSG_SYSKEYDOWN, hwMSG_SYSKEYUP, hwMSG_KEYUP,
                              hwMSG_SYSKEYDOWN, hwMSG_SYSKEYUP,   hwMSG_KEYDOWN};
    const uintptr_t keys[] = {hwVK_ALT, hwVK_F4,  hwVK_F4, hwVK_ALT,
                              hwVK_F10, hwVK_F10, hwVK_F4};
    ASSERT_EQ(messages.size(), 7u);
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].kind, kinds[i]) << i;
        EXPECT_EQ(messages[i].wParam, keys[i]) << i;
    }
}

TEST_F(HostWindowTest, FocusQuitAndExposeBecomeWindowMessages) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<HwMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, hwMSG_ACTIVATE);
    EXPECT_EQ(messages[0].wParam, hwACTIVE);
    // Recorded while Drain translated the event; no message had to be dispatched for it.
    EXPECT_EQ(HwGetFocus(), window);

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    // Names no window, so the close message goes to the first live one.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].kind, hwMSG_ACTIVATE);
    EXPECT_EQ(messages[0].wParam, hwINACTIVE);
    EXPECT_EQ(messages[1].kind, hwMSG_PAINT);
    EXPECT_EQ(messages[2].kind, hwMSG_CLOSE);
    EXPECT_EQ(HwGetFocus(), nullptr);
}

TEST_F(HostWindowTest, CapturedMouseMovesOurCursorByTheMotion) {
    ASSERT_EQ(HwSetCapture(window), 1);
    // The starting point for the relative motion: 100 - 7 = 93 and 50 + 12 = 62 are expected
    // below.
    HwSetCursorPos(100, 50);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = Id();
    motion.motion.x = 3;  // absolute position, ignored while captured
    motion.motion.y = 4;
    motion.motion.xrel = -7;
    motion.motion.yrel = 12;
    SDL_PushEvent(&motion);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = Id();
    button.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&button);
    std::vector<HwMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, hwMSG_MOUSEMOVE);
    EXPECT_EQ(HwPositionX(messages[0].lParam), 93);
    EXPECT_EQ(HwPositionY(messages[0].lParam), 62);
    EXPECT_EQ(messages[1].kind, hwMSG_RBUTTONDOWN);

    HwReleaseCapture();
    // The same event again, now without capture: its absolute 3 and 4 count, and the relative part
    // is ignored.
    SDL_PushEvent(&motion);
    messages = Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(HwPositionX(messages[0].lParam), 3);
    EXPECT_EQ(HwPositionY(messages[0].lParam), 4);
}

TEST_F(HostWindowTest, CursorClipIsTheWindowArea) {
    HwRect clip;
    ASSERT_EQ(HwGetCursorClip(&clip), 1);
    int32_t width = 0, height = 0;
    HwWindowGetSize(window, &width, &height);
    // Without this, a window size of 0 x 0 would let the comparisons below pass without proving
    // anything.
    EXPECT_GT(width, 0);
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.right, width);
    EXPECT_EQ(clip.bottom, height);
}

TEST_F(HostWindowTest, PostedMessagesComeFirstAndDestroyEndsDelivery) {
    // Pushed before the post on purpose: the posted message must still come out first, and the
    // paint second.
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    ASSERT_EQ(HwPostMessage(window, hwMSG_USER, 1, 2), 1);
    HwMessage message;
    ASSERT_EQ(HwPeekMessage(&message), 1);
    EXPECT_EQ(message.kind, hwMSG_USER);
    EXPECT_EQ(HwDispatchMessage(&message), 7);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].wParam, 1u);
    EXPECT_EQ(gSeen[0].lParam, 2);
    ASSERT_EQ(HwPeekMessage(&message), 1);
    EXPECT_EQ(message.kind, hwMSG_PAINT);

    // Only one paint waits at a time.
    HwInvalidateWindow(window);
    HwInvalidateWindow(window);
    HwPostMessage(window, hwMSG_USER, 0, 0);
    // Calls the procedure directly with hwMSG_DESTROY, which makes the second entry in gSeen, then
    // drops the paint and the user message still waiting.
    HwWindowDestroy(window);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].kind, hwMSG_DESTROY);
    EXPECT_EQ(HwWindowGetSdl(window), nullptr);
    // Messages for the destroyed window are gone; it takes no more.
    EXPECT_EQ(HwPeekMessage(&message), 0);
    EXPECT_EQ(HwPostMessage(window, hwMSG_USER, 0, 0), 0);
    EXPECT_EQ(HwSendMessage(window, hwMSG_USER, 0, 0), 0);
    HwPostQuitMessage(3);
    ASSERT_EQ(HwPeekMessage(&message), 1);
    EXPECT_EQ(message.kind, hwMSG_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    // The quit message has no window, so no procedure runs and gSeen keeps its two entries.
    EXPECT_EQ(HwDispatchMessage(&message), 0);
    EXPECT_EQ(gSeen.size(), 2u);
}

TEST_F(HostWindowTest, PostingIsBounded) {
    int posted = 0;
    // Far more than the queue takes. The checks ask only that some posts succeed and some fail, so
    // the bound can change without breaking the test.
    for (int i = 0; i < 5000; ++i) posted += HwPostMessage(window, hwMSG_USER, 0, 0);
    EXPECT_LT(posted, 5000);
    EXPECT_GT(posted, 0);
    HwPostQuitMessage(0);  // still queued
    HwMessage message{};
    int count = 0;
    while (HwPeekMessage(&message)) ++count;
    // With a bound of 1024 this is 1025: every accepted post plus the quit message that went in
    // over the bound.
    EXPECT_EQ(count, posted + 1);
    // The final peek, which returns 0, leaves the struct alone, so it still holds the last message
    // delivered.
    EXPECT_EQ(message.kind, hwMSG_QUIT);
}

TEST(HostMessageBoxTest, TextAlwaysGoesToStderr) {
    EXPECT_EQ(HwHasDisplay(), 0);  // the tests run with the dummy driver
    ::testing::internal::CaptureStderr();
    // Needs no HwOpen and no owner; without a display it returns at once instead of waiting for
    // someone to close a box.
    EXPECT_EQ(HwMessageBox(nullptr, "Something failed", "Kestova", hwMB_STOP), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kestova: Something failed\n");
}

// Global because a sink is a bare function pointer and cannot carry a string with it.
std::string gDebugText;
void CollectDebug(const char* text) {
    gDebugText += text;
}

TEST(HostDebugOutputTest, SinkReceivesTheText) {
    gDebugText.clear();
    HwDebugSetSink(CollectDebug);
    HwDebugOutput("one ");
    // Must be stopped before it reaches the sink, since CollectDebug would append a null pointer.
    HwDebugOutput(nullptr);
    HwDebugOutput("two");
    // The sink is global and would otherwise stay in place for the next test, which reads stderr.
    HwDebugSetSink(nullptr);
    EXPECT_EQ(gDebugText, "one two");
}

TEST(HostDebugOutputTest, OnStderrEachMessageIsALineOfItsOwn) {
    struct Case {
        std::vector<const char*> messages;
        const char* written;
    };
    // A text without a line end gains one, and one that has it gains no second. Line ends at the
    // start or in the middle stay as they are, while empty and null texts write nothing, not even
    // a blank line.
    const Case cases[] = {
        {{"Error in UiPropsRead - could not open file stream", "Acquire -> DIERR_INVALIDPARAM\n"},
         "Error in UiPropsRead - could not open file stream\nAcquire -> DIERR_INVALIDPARAM\n"},
        {{"\nerror loading font resource (x)", "done"}, "\nerror loading font resource (x)\ndone\n"},
        {{"two lines\nthe second open", ""}, "two lines\nthe second open\n"},
        {{"", nullptr, "\n"}, "\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        for (const char* message : c.messages) HwDebugOutput(message);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
    }
}

TEST(HostClockTest, MillisecondsMoveForward) {
    const uint32_t before = HwTimeMs();
    SDL_Delay(20);
    // Unsigned, so it holds across the wrap: from 0xFFFFFFF0 to 4 is 20.
    const uint32_t elapsed = HwTimeMs() - before;  // wrapping subtraction
    // The bounds are loose, below the 20 ms delay for coarse timers and far above it for a busy
    // machine.
    EXPECT_GE(elapsed, 15u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(HostProgramTest, ProgramDirIsTheExecutablesFolder) {
    char folder[4096];
    ASSERT_EQ(HwGetProgramDir(folder, sizeof folder), 1);
    const std::string text = folder;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '/');
    EXPECT_EQ(text.back(), '/');
    // Ties the test to the name of its own executable; if the target is renamed, this has to
    // follow.
    EXPECT_EQ(access((text + "host_tests").c_str(), X_OK), 0) << text;

    // Too small for the path, so the call must fail and leave an empty text rather than a cut one.
    char tiny[4];
    EXPECT_EQ(HwGetProgramDir(tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
}

TEST(HostInstanceLockTest, SecondLockIsBusyUntilTheFirstIsReleased) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/kv_lock_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    HwInstanceLock* first = nullptr;
    HwInstanceLock* second = nullptr;
    ASSERT_EQ(HwInstanceLockTake(folder, "kestova.lock", &first), hwLOCKTAKEN);
    // Busy even within one process: flock ties a lock to the opened file, so a second open of the
    // same file conflicts with the first.
    EXPECT_EQ(HwInstanceLockTake(folder, "kestova.lock", &second), hwLOCKBUSY);
    EXPECT_EQ(second, nullptr);
    HwInstanceLockRelease(first);
    ASSERT_EQ(HwInstanceLockTake(folder, "kestova.lock", &second), hwLOCKTAKEN);
    HwInstanceLockRelease(second);

    EXPECT_EQ(HwInstanceLockTake("/nonexistent/folder", "kestova.lock", &first),
              hwLOCKUNAVAILABLE);
    // A name that leads out of the folder is refused in the same way as a folder that does not
    // exist.
    EXPECT_EQ(HwInstanceLockTake(folder, "../escape.lock", &first), hwLOCKUNAVAILABLE);
    const std::string path = std::string(folder) + "/kestova.lock";
    // The file has to go first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
