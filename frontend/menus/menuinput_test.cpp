// Menu input on the sample screens: the pointer, characters with the UK
// shift map, keys, the joystick, the hot keys, the help shortcut and the
// dialogue box.
#include <fstream>
#include <iterator>

#include "frontend/testing/menucore_testing.h"

namespace {

using mntest::MenusTest;

// Zeroed by SetUp before each test, so a test can assert the total without taking a starting value
// first.
int gCalls = 0;
void counted(UiObj*) { ++gCalls; }

// Built on first use and shared by both openers below. Each entry is one attempt as path and
// folder, in call order.
std::vector<std::pair<std::string, std::string>>& opened() {
    static std::vector<std::pair<std::string, std::string>> o;
    return o;
}
// Stands in for the desktop and answers 1, the value for an opened file. A null folder is stored
// as an empty string, because a std::string cannot be made from null.
int recordOpen(const char* path, const char* folder) {
    opened().emplace_back(path, folder ? folder : "");
    return 1;
}
// Logs the attempt like recordOpen and then answers 0, so a test can check that the desktop was
// asked as well as what follows the refusal.
int refuseOpen(const char* path, const char* folder) {
    recordOpen(path, folder);
    return 0;
}

// SetUp installs recordOpen anew for each test. The refusing opener that one test sets therefore
// does not carry over into the next.
struct MenuInputTest : MenusTest {
    void SetUp() override {
        MenusTest::SetUp();
        gCalls = 0;
        opened().clear();
        HwSetFileOpener(recordOpen);
    }
    // One call is one poll of the stick. The handler gets the state through its third argument,
    // and whatever is not set here stays zero.
    static void joystick(float x, float y, uint32_t buttons) {
        PiJoystickState state = {};
        state.x = x;
        state.y = y;
        state.buttons = buttons;
        KvMenusEventHandler(piEVENTJOYSTICKSTATE, nullptr, &state, 0);
    }
};

TEST_F(MenuInputTest, ThePointerStaysWithin640By480Inclusive) {
    KvMenuScreenPush(kvSCREENMAIN);
    struct Case {
        int32_t fromX, fromY, dx, dy, x, y;
    };
    // The first case overshoots to 650 and 490, the second lands on 640 and 480 exactly, and both
    // must end at the same point. The third falls to -1 and -20 and stops at 0 on both axes.
    for (const Case c : {Case{630, 470, 20, 20, 640, 480}, Case{630, 470, 10, 10, 640, 480},
                         Case{10, 10, -11, -30, 0, 0}, Case{100, 200, 5, -7, 105, 193}}) {
        uiGMousePoint = {c.fromX, c.fromY};
        int32_t motion[2] = {c.dx, c.dy};
        KvMenusEventHandler(piEVENTMOUSEMOVE, nullptr, motion, 0);
        // The position is held twice, in the menu state and in uiGMousePoint, and the two must
        // agree after each move.
        EXPECT_EQ(_kvMenuState()->pointerX, c.x);
        EXPECT_EQ(_kvMenuState()->pointerY, c.y);
        EXPECT_EQ(uiGMousePoint.x, c.x);
        EXPECT_EQ(uiGMousePoint.y, c.y);
    }
}

TEST_F(MenuInputTest, KeysTypeCharactersOfTheUkLayoutAsSignedBytes) {
    KvMenuScreenPush(kvSCREENNAME);
    watch(kvSCREENNAME, 13);
    struct Case {
        int32_t key;
        bool shift;
        int32_t character;  // 0: none
    };
    // Shift with 3 gives the pound sign, 0xA3 = 163, which as a signed byte is 163 - 256 = -93.
    // Shift with the backquote gives the not sign, 0xAC = 172, hence -84.
    const Case cases[] = {
        {'a', false, 'a'}, {'a', true, 'A'},  {'3', true, -93},  {'2', true, '"'}, {'`', true, -84},
        {'#', true, '~'},  {'\'', true, '@'}, {'9', false, '9'}, {' ', true, ' '}, {piKEYF1 + 4, false, 0},
        {'!', false, 0},
    };
    for (const Case& c : cases) {
        mntest::received().clear();
        // Shift arrives as a key event of its own, so the handler has to remember it until the
        // release that follows the character key.
        if (c.shift) KvMenusEventHandler(piEVENTKEYDOWN, nullptr, nullptr, piKEYLEFTSHIFT);
        KvMenusEventHandler(piEVENTKEYDOWN, nullptr, nullptr, c.key);
        KvMenusEventHandler(piEVENTKEYUP, nullptr, nullptr, c.key);
        if (c.shift) KvMenusEventHandler(piEVENTKEYUP, nullptr, nullptr, piKEYLEFTSHIFT);
        std::vector<int32_t> chars;
        for (const auto& [id, m, a] : mntest::received())
            if (m == uiCHAR) chars.push_back(a);
        EXPECT_EQ(chars, c.character ? std::vector<int32_t>{c.character} : std::vector<int32_t>{}) << c.key;
    }
    EXPECT_EQ(_kvMenuState()->leftShift, 0);
}

// The press moves the focus from 17 to 9, so the button up must reach 9, the object focused at the
// time of the release.
TEST_F(MenuInputTest, AHeldArrowMovesTheFocusOnceAndItsReleaseSendsAButtonUp) {
    KvMenuScreenPush(kvSCREENMAIN);
    ASSERT_EQ(focused(), 17);
    watch(kvSCREENMAIN, 9);
    KvMenusEventHandler(piEVENTKEYDOWN, nullptr, nullptr, piKEYDOWN);
    EXPECT_EQ(focused(), 9);
    EXPECT_EQ(count(9, uiLEFTBUTTONUP), 0);
    KvMenusEventHandler(piEVENTKEYUP, nullptr, nullptr, piKEYDOWN);
    EXPECT_EQ(focused(), 9);
    EXPECT_EQ(count(9, uiLEFTBUTTONUP), 1);
    // The keypad's 8 is Up.
    key(piKEYPAD8);
    EXPECT_EQ(focused(), 17);
}

TEST_F(MenuInputTest, TheJoystickSendsOneMessagePerDirectionWithStrictThresholds) {
    KvMenuScreenPush(kvSCREENMAIN);
    watch(kvSCREENMAIN, 17);
    *_kvMenuJoystickNav() = {-1, 0, 0};
    // The direction is remembered between polls, so five polls to the left make one message.
    for (int i = 0; i < 5; ++i) joystick(-0.9f, 0.0f, 0);
    EXPECT_EQ(count(17, uiKEYLEFT), 1);
    joystick(-0.5f, 0.0f, 0);  // exactly the threshold counts as centred
    EXPECT_EQ(count(17, uiLEFTBUTTONUP), 1);
    joystick(-0.9f, 0.0f, 0);
    joystick(0.9f, 0.0f, 0);  // straight to the right: no release between
    EXPECT_EQ(count(17, uiKEYLEFT), 2);
    EXPECT_EQ(count(17, uiKEYRIGHT), 1);
    EXPECT_EQ(count(17, uiLEFTBUTTONUP), 1);
    // Centring from the right sends the second button up. The total is still 2 at the end, which
    // shows that the vertical return added none.
    joystick(0.0f, 0.0f, 0);
    joystick(0.0f, 0.51f, 0);
    joystick(0.0f, 0.7f, 0);
    EXPECT_EQ(count(17, uiKEYDOWN), 1);
    joystick(0.0f, 0.5f, 0);  // up and down come back without a release
    EXPECT_EQ(count(17, uiLEFTBUTTONUP), 2);
    EXPECT_EQ(_kvMenuJoystickNav()->direction, -1);
}

// A held button repeats every 13 polls: 1, 1 + 13 = 14, 14 + 13 = 27. The first press comes at
// once only because the idle polls before it have filled the counter to 11.
TEST_F(MenuInputTest, AHeldJoystickButtonPressesAtPolls1And14And27) {
    KvMenuScreenPush(kvSCREENMAIN);
    watch(kvSCREENMAIN, 17);
    *_kvMenuJoystickNav() = {-1, 0, 0};
    for (int i = 0; i < 11; ++i) joystick(0.0f, 0.0f, 0);  // a pause
    std::vector<int> presses;
    for (int poll = 1; poll <= 30; ++poll) {
        // The count is compared around each single poll, which gives the poll a press fell on and
        // not just how many there were.
        const int before = count(17, uiLEFTBUTTONDOWN);
        joystick(0.0f, 0.0f, 1);
        if (count(17, uiLEFTBUTTONDOWN) > before) presses.push_back(poll);
    }
    EXPECT_EQ(presses, (std::vector<int>{1, 14, 27}));
    // From the program's start the counter has to fill first.
    *_kvMenuJoystickNav() = {-1, 0, 0};
    mntest::received().clear();
    int first = 0;
    for (int poll = 1; poll <= 20 && !first; ++poll) {
        joystick(0.0f, 0.0f, 1);
        if (count(17, uiLEFTBUTTONDOWN)) first = poll;
    }
    // Eleven polls take the counter from 0 to 11 and the twelfth presses.
    EXPECT_EQ(first, 12);
}

TEST_F(MenuInputTest, EscapePressesTheTopScreensCancelObject) {
    bind(kvSCREENMAIN, 7, counted);
    KvMenuScreenPush(kvSCREENMAIN);
    key(piKEYESCAPE);
    EXPECT_EQ(gCalls, 1);
    // Nothing on a screen without a cancel object.
    KvMenuScreenPush(kvSCREENLOADING);
    key(piKEYESCAPE);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENLOADING);
    KvMenuScreenPop();
    // A two-button dialogue: the second button.
    static int seconds = 0, firsts = 0;
    // The callbacks are plain function pointers, so the lambdas cannot capture and the counters
    // must be static. They are zeroed here because statics outlive a run of the test.
    seconds = firsts = 0;
    _kvMenuDialogueBoxOpen(21, 2, [](UiObj*) { ++firsts; }, [](UiObj*) { ++seconds; });
    key(piKEYESCAPE);
    EXPECT_EQ(firsts, 0);
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 0);
}

TEST_F(MenuInputTest, WhileCapturingKeysReachTheEditorAndNotTheScreen) {
    KvMenuScreenPush(kvSCREENOPTIONS);
    KvMenuControlScreenOpen(nullptr);
    // The click on the first control button, object 15, starts the capture. From then on F1 must
    // not offer help and Escape must not press the cancel object.
    KvControlButtonClick(object(kvSCREENCONTROL, 15));
    ASSERT_EQ(_kvMenuState()->capture, 1);
    watch(kvSCREENCONTROL, 13 + 2);
    key(piKEYF1);
    key(piKEYESCAPE);
    key(piKEYNUMLOCK);  // no name either
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
    EXPECT_EQ(_kvMenuState()->capture, 1);
    EXPECT_EQ(count(15, uiLEFTBUTTONDOWN), 0);
    EXPECT_EQ(count(15, uiLEFTBUTTONUP), 0);
    // Input time is still kept.
    _kvMenuState()->clock += 500;
    key(piKEYF1 + 1);
    // The clock was moved on by hand, so the two are equal again only if the key event refreshed
    // lastInput.
    EXPECT_EQ(_kvMenuState()->lastInput, _kvMenuState()->clock);
}

TEST_F(MenuInputTest, F1WritesTheHelpShortcutAndOpensItThroughTheDesktop) {
    KvMenuScreenPush(kvSCREENMAIN);
    key(piKEYF1);
    // The question is two screens on the stack, the panel 28 and above it the bar with two
    // buttons, whose first button 16 has the focus.
    ASSERT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN, 28, kvSCREENDLGBUT2}));
    ASSERT_EQ(focused(), 16);
    key(piKEYENTER);  // the first button
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN}));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].first, std::string(ZrGetProgramPath()) + "Misc\\help.url");
    EXPECT_EQ(opened()[0].second, std::string(ZrGetLanguagePath()) + "Help\\");
    // The opener is given the path with a backslash and a capital, while the file is read here in
    // lower case with a forward slash. Binary mode keeps the line ends as they were written.
    std::ifstream in(root + "misc/help.url", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, "[InternetShortcut]\nURL=file:" + std::string(ZrGetLanguagePath()) + "Help\\index.htm");
}

TEST_F(MenuInputTest, AShortcutTheDesktopCannotOpenLeavesDialogue17UpUntilItsButton) {
    HwSetFileOpener(refuseOpen);
    KvMenuScreenPush(kvSCREENMAIN);
    key(piKEYF1);
    key(piKEYENTER);
    EXPECT_EQ(opened().size(), 1u);
    // Panel 28 is gone before 17 opens. It has to be, as a dialogue opened while another is up is
    // ignored.
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN, 17, kvSCREENDLGBUT1}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 1);
    key(piKEYENTER);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 0);
}

// A dialogue with 0 buttons pushes its panel and no bar. Neither Escape nor Enter then has an
// object to press, and only _kvMenuDialogueBoxClose takes it down.
TEST_F(MenuInputTest, OneDialogueAtATimeAndOneWithoutButtonsClosesOnlyByTheProgram) {
    KvMenuScreenPush(kvSCREENNETS);
    _kvMenuDialogueBoxOpen(18, 0, nullptr, nullptr);
    _kvMenuDialogueBoxOpen(22, 1, nullptr, nullptr);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETS, 18}));
    key(piKEYESCAPE);
    key(piKEYENTER);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETS, 18}));
    _kvMenuDialogueBoxClose();
    _kvMenuDialogueBoxClose();  // nothing open: nothing happens
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETS}));
}

// With no screen on the stack the handler still returns 1, but the pointer stays at 5 and F1 opens
// no dialogue.
TEST_F(MenuInputTest, EventsWithoutAScreenOnlyReachTheDefaultHandler) {
    uiGMousePoint = {5, 5};
    int32_t motion[2] = {50, 50};
    EXPECT_EQ(KvMenusEventHandler(piEVENTMOUSEMOVE, nullptr, motion, 0), 1);
    EXPECT_EQ(KvMenusEventHandler(piEVENTKEYDOWN, nullptr, nullptr, piKEYF1), 1);
    EXPECT_EQ(_kvMenuState()->dialogue.open, 0);
    EXPECT_EQ(uiGMousePoint.x, 5);
}

}  // namespace
