// The control-binding editor on the sample controls screen: capture by
// event, refused duplicates, the binding texts, force feedback, OK and
// back; and the whole walk from the options screen to a binding with the
// keyboard alone.
#include <cstdio>
#include <memory>

#include "frontend/testing/menucore_testing.h"
#include "host/input/ffproject.h"
#include "platform/input/testing/input_fixture.h"
#include "race/bike/bike_ff.h"

namespace {

using mntest::MenusTest;

// A force-feedback stick (virtual, its effects taken by the recording
// backend) and the bike's effect project in the data folder: the bike's
// force feedback can be switched on. Everything put back at the end.
struct ForceFeedbackStick {
    std::unique_ptr<VirtualJoystick> stick;
    // Input must be open and limited to virtual devices, and the recording backend set, before the
    // stick is created and PsJoystickOpen runs.
    explicit ForceFeedbackStick(TempFolder& folder) {
        _zrObjBikeFFReset();
        EXPECT_EQ(HwInputOpen(), 1);
        HwInputSetVirtualOnly(1);
        RecordingHaptic::Reset();
        HwHapticSetBackend(&RecordingHaptic::backend);
        stick = std::make_unique<VirtualJoystick>(2, 4, 1);
        EXPECT_TRUE(stick->ok());
        EXPECT_EQ(PsJoystickOpen(nullptr), 1);
        std::vector<HwForceProjectEntry> entries;
        for (const char* name : {"Knock", "Engine", "Damper"}) {
            HwForceProjectEntry e{};
            std::snprintf(e.name, sizeof e.name, "%s", name);
            e.desc = {hwFORCECONSTANT, hwFORCEWAVENONE, 120, 10000, 0, 0, 0, 0, -10000};
            entries.push_back(e);
        }
        std::vector<uint8_t> bytes;
        EXPECT_EQ(HwForceProjectEncode(entries.data(), int32_t(entries.size()), &bytes), 1);
        EXPECT_TRUE(folder.makeFolder("common"));
        EXPECT_TRUE(folder.makeFile("common/kestova.ifr", std::string(bytes.begin(), bytes.end())));
    }
    // Taken down from the top: the bike's effects go before the joystick they play on, and the
    // stick before the backend and the input under it. The projects, the effect queue and the
    // device table are globals, emptied here so that the next test does not inherit them.
    ~ForceFeedbackStick() {
        ZrObjBikeFFClose();
        _zrObjBikeFFReset();
        PsJoystickClose();
        _ffProjectsForget();
        *_ffEffectQueue() = FfEffectQueue{};
        _psInputDeviceTable()->count = 0;
        stick.reset();
        HwHapticSetBackend(nullptr);
        HwInputSetVirtualOnly(0);
        HwInputClose();
    }
};

KvControlBinding keyBinding(uint32_t key) { return {12, key, 0.0f, 1}; }

// Each test starts on the controls screen, opened from the options screen with eight known keys
// bound. Capturing changes the editor's own copy, so entry() tells what was captured and
// psGPlayerSettings what was saved.
struct BindEditTest : MenusTest {
    void SetUp() override {
        MenusTest::SetUp();
        // Each string names its own index, so a shown text tells which resource was picked: "S69"
        // is string 69.
        for (int32_t i = 0; i < kvSTRINGCOUNT; ++i)
            std::snprintf(kvGStringResources[i], kvSTRINGSIZE, "S%d", int(i));
        // Distinct keys: Left, Right, Up, Down, Insert, Delete, Home, End.
        const uint32_t keys[kvCONTROLCOUNT] = {piKEYLEFT, piKEYRIGHT, piKEYUP,   piKEYDOWN,
                                               piKEYINSERT, piKEYDELETE, piKEYHOME, piKEYEND};
        // The settings and the editor order the controls differently: settings index 2, given the
        // Up key here, is editor entry 0. The bindings must be set before the screen opens,
        // because opening copies them into the editor.
        for (int32_t c = 0; c < kvCONTROLCOUNT; ++c)
            *KvPlayerSettingsGetBinding(&psGPlayerSettings, c) = keyBinding(keys[c]);
        KvMenuScreenPush(kvSCREENOPTIONS);
        KvMenuControlScreenOpen(nullptr);
    }
    void TearDown() override {
        for (auto& s : kvGStringResources) s[0] = 0;
        PiSetLanguage(0);
        MenusTest::TearDown();
    }
    // Starts capturing for the editor entry (0 Accelerate, 1 Right, 2 Left...).
    static void capture(int32_t entry) { KvControlButtonClick(object(kvSCREENCONTROL, 15 + 5 * entry)); }
    static const KvControlBinding& entry(int32_t i) { return _kvControlEditor()->bindings[i]; }
    static void joystick(const PiJoystickState& state) {
        KvMenusEventHandler(piEVENTJOYSTICKSTATE, nullptr, const_cast<PiJoystickState*>(&state), 0);
    }
    static PiJoystickState stick(float x, float y) {
        PiJoystickState s = {};
        s.x = x;
        s.y = y;
        return s;
    }
};

// Entry n is shown on object 15 + 5 * n, so 40 is entry 5 and 45 is entry 6.
TEST_F(BindEditTest, OpeningShowsTheSettingsBindingsInEditorOrder) {
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENCONTROL);
    EXPECT_EQ(text(kvSCREENCONTROL, 15), "S69");  // Accelerate: Up
    EXPECT_EQ(text(kvSCREENCONTROL, 20), "S72");  // Right
    EXPECT_EQ(text(kvSCREENCONTROL, 25), "S71");  // Left
    EXPECT_EQ(text(kvSCREENCONTROL, 40), "S57");  // DownGear: Delete
    EXPECT_EQ(text(kvSCREENCONTROL, 45), "S55");  // Turbo: Home
}

TEST_F(BindEditTest, AKeyIsTakenAndShownAsItsLetter) {
    capture(0);
    EXPECT_EQ(_kvMenuState()->capture, 1);
    EXPECT_EQ(text(kvSCREENCONTROL, 15), "");
    key(piKEYF1);      // no name: capture goes on
    key(piKEYESCAPE);  // nor here
    EXPECT_EQ(_kvMenuState()->capture, 1);
    // Escape does not leave the screen while a capture waits. The controls screen stands alone
    // because it took the place of the options screen.
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
    key('a');
    EXPECT_EQ(_kvMenuState()->capture, 0);
    EXPECT_EQ(_kvControlEditor()->editing, -1);
    EXPECT_EQ(entry(0).nEvent, 12u);
    EXPECT_EQ(entry(0).nParam, uint32_t('a'));
    EXPECT_EQ(entry(0).bDigital, 1u);
    EXPECT_EQ(text(kvSCREENCONTROL, 15), "A");
    // Only OK writes the settings.
    EXPECT_EQ(psGPlayerSettings.cbAccelerate.nParam, uint32_t(piKEYUP));
}

TEST_F(BindEditTest, AKeyInUseIsRefusedWithTheNoticeAndTheOldTextComesBack) {
    capture(2);  // Left
    key(piKEYRIGHT);  // Right's key
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL, 26, kvSCREENDLGBUT1}));
    // A refusal ends the capture too; another try needs a new click on the button.
    EXPECT_EQ(_kvMenuState()->capture, 0);
    EXPECT_EQ(entry(2).nParam, uint32_t(piKEYLEFT));
    EXPECT_EQ(text(kvSCREENCONTROL, 25), "S71");
    key(piKEYENTER);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
    // The control's own key again: rebound without a notice.
    capture(2);
    key(piKEYLEFT);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
    EXPECT_EQ(text(kvSCREENCONTROL, 25), "S71");
    EXPECT_EQ(_kvMenuState()->capture, 0);
}

TEST_F(BindEditTest, MouseButtonsAndMovesOverFivePixels) {
    struct Case {
        int32_t event, dx, dy;
        uint32_t wantEvent, wantParam;  // -1: nothing taken
    };
    // Exactly five on an axis is not enough, six is. The parameter is the direction: 0 and 1 for x
    // negative and positive, 2 and 3 for y. With 6, 6 both axes qualify and the result is 3, so y
    // wins.
    const Case cases[] = {
        {piEVENTMOUSEMOVE, -5, 0, uint32_t(-1), 0}, {piEVENTMOUSEMOVE, 3, -5, uint32_t(-1), 0},
        {piEVENTMOUSEMOVE, -6, 0, 7, 0},            {piEVENTMOUSEMOVE, 6, 2, 7, 1},
        {piEVENTMOUSEMOVE, 4, -6, 7, 2},            {piEVENTMOUSEMOVE, 6, 6, 7, 3},
        {piEVENTLEFTBUTTONDOWN, 0, 0, 3, 0},        {piEVENTRIGHTBUTTONDOWN, 0, 0, 5, 0},
    };
    for (const Case& c : cases) {
        capture(7);
        int32_t motion[2] = {c.dx, c.dy};
        KvMenusEventHandler(c.event, nullptr, motion, 0);
        if (c.wantEvent == uint32_t(-1)) {
            EXPECT_EQ(_kvMenuState()->capture, 1) << c.dx << "," << c.dy;
            // No other control uses 'z', so it is accepted and ends the waiting capture. The
            // second time it is entry 7's own key, which is not refused either.
            key('z');  // ends it
            continue;
        }
        EXPECT_EQ(_kvMenuState()->capture, 0);
        EXPECT_EQ(entry(7).nEvent, c.wantEvent);
        EXPECT_EQ(entry(7).nParam, c.wantParam);
        EXPECT_EQ(entry(7).bDigital, c.event == piEVENTMOUSEMOVE ? 0u : 1u);
    }
}

TEST_F(BindEditTest, AQuickFlickIsDigitalAndASlowPushAnalogue) {
    capture(1);
    // The centred state is what the next one is compared with: from 0 to 0.9 in a single event is
    // a flick, so digital. In the second capture the stick passes -0.35, too little to be taken,
    // and reaches -0.8 in a further step, so analogue.
    joystick(stick(0.0f, 0.0f));
    joystick(stick(0.9f, 0.1f));
    EXPECT_EQ(entry(1).nEvent, 22u);
    EXPECT_EQ(entry(1).nParam, 1u);
    EXPECT_EQ(entry(1).bDigital, 1u);
    EXPECT_EQ(_kvMenuJoystickNav()->direction, 1);

    capture(2);
    joystick(stick(0.0f, 0.0f));
    joystick(stick(-0.1f, -0.35f));
    EXPECT_EQ(_kvMenuState()->capture, 1);
    joystick(stick(-0.1f, -0.8f));
    EXPECT_EQ(entry(2).nParam, 2u);  // y negative
    EXPECT_EQ(entry(2).bDigital, 0u);
}

TEST_F(BindEditTest, SlidersThrottleAndRotationTakeOnlyRealMoves) {
    KvControlEditor* e = _kvControlEditor();
    capture(3);
    // Set after capture() so that it stands as the resting position. 0.75 is only 0.05 away and is
    // ignored, as is 0.04 on slider0; 0.9 is far enough and is taken as parameter 38.
    e->lastZ = 0.7f;  // the throttle where the capture found it
    PiJoystickState s = stick(0.0f, 0.0f);
    s.z = 0.75f;
    s.slider0 = 0.04f;
    joystick(s);
    EXPECT_EQ(_kvMenuState()->capture, 1);
    s.z = 0.9f;
    joystick(s);
    EXPECT_EQ(entry(3).nParam, 38u);
    EXPECT_EQ(entry(3).bDigital, 0u);

    capture(4);
    // The throttle still stands at 0.9 here. That 37 comes out and not 38 shows that an axis
    // resting off centre does not count as a move.
    s.slider1 = 0.2f;
    joystick(s);
    EXPECT_EQ(entry(4).nParam, 37u);

    // Throttle and slider1 keep their positions in each copy of s, so only rz moves. 0.15 is too
    // little, 0.3 to either side is enough, and the sign chooses between 40 and 39.
    const std::pair<float, uint32_t> rotations[] = {{0.3f, 40u}, {-0.3f, 39u}};
    int32_t at = 5;
    for (const auto& [rz, want] : rotations) {
        capture(at);
        PiJoystickState r = s;
        r.rz = 0.15f;
        joystick(r);
        EXPECT_EQ(_kvMenuState()->capture, 1);
        r.rz = rz;
        joystick(r);
        EXPECT_EQ(entry(at).nParam, want);
        ++at;
    }
}

TEST_F(BindEditTest, AJoystickButtonIsTakenAfterElevenFurtherEvents) {
    capture(6);
    *_kvMenuJoystickNav() = {-1, 1, 0};  // the button that clicked the control button
    PiJoystickState s = stick(0.0f, 0.0f);
    // Bits 2 and 0 are buttons 3 and 1. The highest one wins and is stored as 3 + 3 = 6, since the
    // button parameters start at 4 for button 1.
    s.buttons = (1u << 2) | 1u;
    int taken = 0;
    // The limit of 20 makes the test fail rather than hang if the button is not taken. Twelve
    // events pass without effect and the thirteenth ends the capture.
    for (int poll = 1; poll <= 20 && !taken; ++poll) {
        joystick(s);
        if (!_kvMenuState()->capture) taken = poll;
    }
    EXPECT_EQ(taken, 13);
    EXPECT_EQ(entry(6).nEvent, 22u);
    EXPECT_EQ(entry(6).nParam, 6u);  // the highest button held: 3
    EXPECT_EQ(entry(6).bDigital, 1u);
    EXPECT_EQ(_kvMenuJoystickNav()->buttonFlag, 1);
    EXPECT_EQ(text(kvSCREENCONTROL, 45), "S51 3");
}

TEST_F(BindEditTest, DescriptionsByEventAndParameter) {
    struct Case {
        KvControlBinding binding;
        const char* text;
    };
    // Stick buttons have the parameters 4 to 35 and show the parameter less 3, so 35 reads "S51
    // 32". Keypad 4 shares S71 with the Left arrow. For event 5 the parameter 9 changes nothing.
    // Keys without a name and unknown events or parameters give an empty text.
    const Case cases[] = {
        {{3, 0, 0, 1}, "S41"},   {{5, 9, 0, 1}, "S42"},      {{7, 2, 0, 0}, "S45"},   {{7, 4, 0, 0}, ""},
        {{22, 3, 0, 1}, "S50"},  {{22, 4, 0, 1}, "S51 1"},   {{22, 35, 0, 1}, "S51 32"},
        {{22, 36, 0, 0}, "S99"}, {{22, 37, 0, 0}, "S99"},    {{22, 38, 0, 0}, "S96"}, {{22, 39, 0, 0}, "S97"},
        {{22, 40, 0, 0}, "S98"}, {{22, 41, 0, 0}, ""},       {{12, ' ', 0, 1}, "S53"}, {{12, 'q', 0, 1}, "Q"},
        {{12, '3', 0, 1}, "3"},  {{12, piKEYPAD4, 0, 1}, "S71"}, {{12, piKEYPADENTER, 0, 1}, "S68"},
        {{12, piKEYRIGHTALT, 0, 1}, "S67"}, {{12, piKEYESCAPE, 0, 1}, ""}, {{12, piKEYNUMLOCK, 0, 1}, ""},
        {{12, 4000, 0, 1}, ""},  {{13, 'a', 0, 1}, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand with "x" and -1, so that an empty text and the slot are seen to be
        // really written.
        char text[32] = "x";
        int32_t slot = -1;
        KvControlDescribe(&c.binding, text, sizeof text, nullptr, &slot);
        EXPECT_STREQ(text, c.text) << c.binding.nEvent << "/" << c.binding.nParam;
        EXPECT_EQ(slot, 5);
    }
    // A small buffer gets the text cut and terminated.
    char small[4];
    // Parameter 20 is button 17, in full "S51 17"; four bytes hold "S51" and the terminator. The
    // slot pointer may be null.
    const KvControlBinding button = {22, 20, 0, 1};
    KvControlDescribe(&button, small, sizeof small, nullptr, nullptr);
    EXPECT_STREQ(small, "S51");
    // In the language of index 6 the texts take the other slot, the
    // characters keep theirs.
    PiSetLanguage(6);
    int32_t slot = 0;
    const KvControlBinding mouse = {3, 0, 0, 1}, letter = {12, 'k', 0, 1};
    KvControlDescribe(&mouse, small, sizeof small, nullptr, &slot);
    EXPECT_EQ(slot, 9);
    KvControlDescribe(&letter, small, sizeof small, nullptr, &slot);
    EXPECT_EQ(slot, 5);
    EXPECT_STREQ(small, "K");
}

TEST_F(BindEditTest, ForceFeedbackSwitchesAtOnceOkCopiesBackAndBackDrops) {
    ForceFeedbackStick device(folder);
    UiObj* toggle = object(kvSCREENCONTROL, 63);
    KvMenuForceFeedbackToggle(toggle);
    EXPECT_EQ(ZrObjBikeFFGetOn(), 1u);
    EXPECT_EQ(_kvControlEditor()->ffOn, 1u);
    EXPECT_EQ(reinterpret_cast<UiButton*>(toggle)->nState, 1);
    // The count is in tenths: OK turns 7 into strength 0.7, and the next opening turns 0.7 back
    // into 7.
    UiObjSend(object(kvSCREENCONTROL, 55), uiCOUNTSET, 7, nullptr);

    capture(0);
    key('w');
    KvMenuControlScreenOk(nullptr);
    EXPECT_EQ(psGPlayerSettings.cbAccelerate.nParam, uint32_t('w'));
    EXPECT_EQ(psGPlayerSettings.cbLeft.nParam, uint32_t(piKEYLEFT));
    EXPECT_FLOAT_EQ(ZrObjBikeFFGetStrength(), 0.7f);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENOPTIONS);

    // Opened again, the screen shows force feedback as it is.
    KvMenuControlScreenOpen(nullptr);
    EXPECT_EQ(_kvControlEditor()->ffOn, 1u);
    EXPECT_EQ(reinterpret_cast<UiButton*>(toggle)->nState, 1);
    EXPECT_EQ(reinterpret_cast<UiCount*>(object(kvSCREENCONTROL, 55))->nValue, 7);
    KvMenuForceFeedbackToggle(toggle);
    EXPECT_EQ(ZrObjBikeFFGetOn(), 0u);
    capture(0);
    key('e');
    KvMenuControlBack(nullptr);
    EXPECT_EQ(psGPlayerSettings.cbAccelerate.nParam, uint32_t('w'));
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENOPTIONS);

    // A failing open (the project gone) leaves it off.
    ASSERT_EQ(std::remove(folder.host("common/kestova.ifr").c_str()), 0);
    // Removing the file is not enough: a project already read has to be forgotten too before the
    // switch can notice that it is gone.
    _ffProjectsForget();
    KvMenuControlScreenOpen(nullptr);
    EXPECT_EQ(_kvControlEditor()->ffOn, 0u);
    KvMenuForceFeedbackToggle(toggle);
    EXPECT_EQ(_kvControlEditor()->ffOn, 0u);
    EXPECT_EQ(ZrObjBikeFFGetOn(), 0u);
}

TEST_F(BindEditTest, AButtonCallbackThatOpensDialogue17LeavesItOpen) {
    // The callback closes its own dialogue and opens another. Whoever runs it must not close a
    // dialogue afterwards, or 17 would go instead of 26.
    _kvMenuDialogueBoxOpen(26, 1, [](UiObj*) {
        _kvMenuDialogueBoxClose();
        _kvMenuDialogueBoxOpen(17, 1, nullptr, nullptr);
    }, nullptr);
    key(piKEYENTER);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL, 17, kvSCREENDLGBUT1}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 1);
    key(piKEYENTER);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
}

TEST_F(BindEditTest, ControlButtonsOfMissingScreensOrObjectsAreReported) {
    EXPECT_EQ(_kvMenuInitControlButton(kvSCREENCONTROL, 99, 0), 0);
    EXPECT_EQ(mntest::boxes().back(), "Error in _kvMenuInitControlButton - invalid object\n");
    UiObj* saved = _kvMenuState()->roots[kvSCREENCONTROL];
    _kvMenuState()->roots[kvSCREENCONTROL] = nullptr;
    EXPECT_EQ(_kvMenuInitControlButton(kvSCREENCONTROL, 15, 0), 0);
    EXPECT_EQ(mntest::boxes().back(), "Error in _kvMenuInitControlButton - invalid screen\n");
    _kvMenuState()->roots[kvSCREENCONTROL] = saved;
}

// The menus' keyboard walk on the sample screens, frames running between
// the keys: from the options to the controls screen, Accelerate bound to
// A, then A refused for Left with the notice, which Enter closes.
TEST_F(MenusTest, TheControlsScreenIsWorkedWithTheKeyboardAlone) {
    // The plain fixture does none of BindEditTest's preparation, so strings and bindings are set
    // here and the strings cleared at the end. None of the keys is 'a', which leaves it free for
    // Accelerate.
    for (int32_t i = 0; i < kvSTRINGCOUNT; ++i) std::snprintf(kvGStringResources[i], kvSTRINGSIZE, "S%d", int(i));
    const uint32_t keys[kvCONTROLCOUNT] = {piKEYLEFT, piKEYRIGHT, piKEYUP, piKEYDOWN, 'g', 'h', 't', 's'};
    for (int32_t c = 0; c < kvCONTROLCOUNT; ++c)
        *KvPlayerSettingsGetBinding(&psGPlayerSettings, c) = keyBinding(keys[c]);
    _zrgGGlobals.bRenderFPS = 1;
    // A frame moves the clock by 16, so 300 frames make 4800, time enough for a screen change to
    // finish. The lambda returns nothing because ASSERT_EQ leaves it with a plain return.
    const auto frames = [](int n) {
        for (int i = 0; i < n; ++i) {
            _kvMenuState()->clock += 16;
            KvMenusBannerUpdate();
            KvMenusBannerRender();
            ASSERT_EQ(KvMenusUpdate(), 1);
        }
    };
    KvMenuScreenPush(kvSCREENMAIN);
    frames(300);
    KvMenuScreenGoto(kvSCREENOPTIONS);
    frames(300);
    ASSERT_EQ(focused(), 17);  // the controls button
    key(piKEYENTER);
    frames(300);
    ASSERT_EQ(KvMenuTopScreen(), kvSCREENCONTROL);
    ASSERT_EQ(focused(), 7);
    // Down leads from 7 to 25, 20 and 15; the two Ups further below go back to 25.
    for (int i = 0; i < 3; ++i) {
        key(piKEYDOWN);
        frames(2);
    }
    ASSERT_EQ(focused(), 15);  // Accelerate
    key(piKEYENTER);
    frames(2);
    ASSERT_EQ(_kvMenuState()->capture, 1);
    key('a');
    frames(2);
    EXPECT_EQ(text(kvSCREENCONTROL, 15), "A");
    EXPECT_EQ(_kvControlEditor()->bindings[0].nParam, uint32_t('a'));

    key(piKEYUP);
    key(piKEYUP);
    ASSERT_EQ(focused(), 25);  // Left
    key(piKEYENTER);
    // So far 'a' is bound in the editor only, not in the settings, so this refusal shows that
    // duplicates are looked for among the unsaved bindings.
    key('a');
    frames(300);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL, 26, kvSCREENDLGBUT1}));
    EXPECT_EQ(text(kvSCREENCONTROL, 25), "S71");
    key(piKEYENTER);
    frames(2);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENCONTROL}));
    EXPECT_EQ(_kvControlEditor()->bindings[2].nParam, uint32_t(piKEYLEFT));
    _zrgGGlobals.bRenderFPS = 0;
    for (auto& s : kvGStringResources) s[0] = 0;
}

}  // namespace
