// The menu core on the kit's 30 sample screens: the screen stack, the
// slide-in of a pushed screen, the frame rate, the idle watch and the race
// start.
#include <cmath>

#include "frontend/menus/handlers.h"
#include "frontend/testing/menucore_testing.h"
#include "world/track/trackdesc.h"

namespace {

using mntest::MenusTest;

UiWidget* widget(int32_t screen, int32_t id) { return reinterpret_cast<UiWidget*>(MenusTest::object(screen, id)); }

// Course entries of the selection lists (the fixture empties the lists).
struct Courses {
    ZrTrackDescMenuData entries[2]{};
    void list(int32_t count) {
        const char* names[2][2] = {{"meadow", "Meadow"}, {"hidden", "Meadow Loop"}};
        KvMenuSelectionLists* lists = KvMenuListsGet();
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(entries[i].descName, sizeof entries[i].descName, "%s", names[i][0]);
            std::snprintf(entries[i].displayName, sizeof entries[i].displayName, "%s", names[i][1]);
            lists->courses[i] = &entries[i];
        }
        lists->numCourses = count;
    }
};

void popAll() {
    while (_kvMenuState()->depth > 0) KvMenuScreenPop();
}

TEST_F(MenusTest, TheStackHoldsTenScreensAndIgnoresAPushOnAFullOneAndAPopOnAnEmptyOne) {
    KvMenuScreenPop();
    EXPECT_EQ(_kvMenuState()->depth, 0);
    for (int32_t i = 0; i < 10; ++i) KvMenuScreenPush(i);
    KvMenuScreenPush(12);
    EXPECT_EQ(_kvMenuState()->depth, 10);
    EXPECT_EQ(KvMenuTopScreen(), 9);
    EXPECT_EQ(_kvMenuState()->current, _kvMenuState()->roots[9]);
    KvMenuScreenGoto(3);
    EXPECT_EQ(stack(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 3}));
    for (int32_t i = 0; i < 10; ++i) KvMenuScreenPop();
    EXPECT_EQ(_kvMenuState()->current, nullptr);
    EXPECT_EQ(KvMenuTopScreen(), -1);
}

TEST_F(MenusTest, APushFocusesTheDefaultObjectAndAPopFocusesTheUncoveredScreensFirstTab) {
    KvMenuScreenPush(kvSCREENMAIN);
    EXPECT_EQ(focused(), 17);
    KvMenuScreenPush(kvSCREENOPTIONS);
    EXPECT_EQ(focused(), 17);
    KvMenuScreenPop();
    UiObj* first = nullptr;
    UiObjSendTree(_kvMenuState()->current, uiFINDTABNUM, 1, &first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(focused(), first->oiId);
}

TEST_F(MenusTest, SlidesStartByTheFirstNameMatchAndFollowTheExponential) {
    // Names made to test the order: both words, and a slide word inside a
    // longer one.
    UiObj* title = object(kvSCREENMAIN, 1);
    UiObj* context = object(kvSCREENMAIN, 2);
    std::snprintf(title->sId, sizeof title->sId, "%s", "XCONTEXTTITLE");
    std::snprintf(context->sId, sizeof context->sId, "%s", "RENAMEBUTTONS");
    struct Want {
        int32_t id;
        int32_t dx, dy;  // start - end; centre: the x from the centre line
        bool centre;
    };
    const Want wants[] = {
        {1, 0, 480, false},   // "CONTEXT" is tested before "TITLE"
        {2, -640, 0, false},  // "NAMEBUTTON" inside a longer word
        {17, -640, 0, false}, // "ARCADEBUTTON"
        {9, 640, 0, false},   // "TIMETRIALBUTTON"
        {7, 0, 0, true},      // "QUITBUTTON": no word
    };
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (const Want& w : wants) ends.emplace_back(widget(kvSCREENMAIN, w.id)->x, widget(kvSCREENMAIN, w.id)->y);
    KvMenuScreenPush(kvSCREENMAIN);
    for (size_t i = 0; i < std::size(wants); ++i) {
        const UiWidget* w = widget(kvSCREENMAIN, wants[i].id);
        const int32_t startX = wants[i].centre ? 320 - w->nMouseW / 2 : ends[i].first + wants[i].dx;
        EXPECT_EQ(w->x, startX) << wants[i].id;
        EXPECT_EQ(w->y, ends[i].second + wants[i].dy) << wants[i].id;
    }
    _kvMenuState()->clock += 300;
    _kvMenuTransitionUpdate();
    const double f = std::exp(-300.0 / 150.0);
    EXPECT_EQ(widget(kvSCREENMAIN, 17)->x, ends[2].first + int32_t(std::trunc(-640 * f)));
    EXPECT_EQ(widget(kvSCREENMAIN, 1)->y, ends[0].second + int32_t(std::trunc(480 * f)));
    // The Count Move Buttons and objects above id 99 never slide: none here,
    // but the count of entries is every widget of ids 1..99.
    EXPECT_GT(_kvMenuState()->transition.count, 0);
    EXPECT_LE(_kvMenuState()->transition.count, kvMENUSLIDEMAX);
}

TEST_F(MenusTest, APushDuringASlideFinishesItAndAfter4000msEveryUpdatePutsTheObjectsBack) {
    const int32_t endX = widget(kvSCREENMAIN, 17)->x;
    const int32_t optionsX = widget(kvSCREENOPTIONS, 17)->x;
    KvMenuScreenPush(kvSCREENMAIN);
    EXPECT_NE(widget(kvSCREENMAIN, 17)->x, endX);
    KvMenuScreenPush(kvSCREENOPTIONS);
    EXPECT_EQ(widget(kvSCREENMAIN, 17)->x, endX);

    EXPECT_EQ(widget(kvSCREENOPTIONS, 17)->x, optionsX - 640);  // "CONTROLSBUTTON"
    _kvMenuState()->clock += 4000;
    _kvMenuTransitionUpdate();
    _kvMenuState()->clock += 1;
    _kvMenuTransitionUpdate();
    EXPECT_EQ(widget(kvSCREENOPTIONS, 17)->x, optionsX);
    widget(kvSCREENOPTIONS, 17)->x += 25;  // a handler moves it
    _kvMenuState()->clock += 16;
    _kvMenuTransitionUpdate();
    EXPECT_EQ(widget(kvSCREENOPTIONS, 17)->x, optionsX);
}

TEST_F(MenusTest, TheFrameRateShowsZeroUntilTheSecondMeasure) {
    // The program has run for a while before the menus: the first measure
    // divides by the whole clock.
    KvMenuState* s = _kvMenuState();
    s->fpsCounter = 0;
    s->fpsClock = 0;
    s->fps = 0.0f;
    s->clock = 150000;
    for (int i = 0; i < 102; ++i) {
        s->clock += 10;
        _kvMenuFrameRate();
    }
    EXPECT_FLOAT_EQ(s->fps, 100000.0f / 151020.0f);
    EXPECT_EQ(BaFloatToInt(s->fps), 0);
    for (int i = 0; i < 101; ++i) {
        s->clock += 10;
        _kvMenuFrameRate();
    }
    EXPECT_EQ(BaFloatToInt(s->fps), 0);  // the 203rd update
    s->clock += 10;
    _kvMenuFrameRate();
    EXPECT_FLOAT_EQ(s->fps, 100.0f / 1.02f);
    EXPECT_EQ(BaFloatToInt(s->fps), 98);
}

TEST_F(MenusTest, TheIdleWatchStartsTheAttractRunOnlyOutsideTheNameNetworkAndDialogueScreens) {
    // The attract run works the course, bike and gearbox screens in the
    // demo mode and leaves the demo's start pending (no course is listed).
    const auto attracted = [] {
        return KvMenuActionGet() == kvMENUACTIONSTARTDEMO && gdGCurrentGameData.gmGameMode == kvGAMEMODEDEMO ? 1 : 0;
    };
    const auto reset = [] {
        popAll();
        KvMenuActionSet(kvMENUACTIONNONE);
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    };
    struct Case {
        int32_t screen;
        int runs;
    };
    for (const Case c : {Case{kvSCREENMAIN, 1}, Case{kvSCREENNAME, 0}, Case{kvSCREENNETS, 0}, Case{kvSCREENNETG, 0},
                         Case{kvSCREENNET, 0}, Case{kvSCREENDLGBUT1, 0}, Case{22, 0}, Case{kvSCREENCOURSE, 1}}) {
        reset();
        KvMenuScreenPush(c.screen);
        _kvMenuState()->lastInput = _kvMenuState()->clock;
        _kvMenuState()->clock += 60000;
        KvMenusUpdate();
        EXPECT_EQ(attracted(), 0) << c.screen;
        _kvMenuState()->clock += 1;
        KvMenusUpdate();
        EXPECT_EQ(attracted(), c.runs) << c.screen;
        EXPECT_EQ(KvMenuTopScreen(), c.runs ? kvSCREENTRANS : c.screen) << c.screen;
        EXPECT_EQ(KvMenuAttracting(), 0u) << c.screen;  // only while it works the screens
    }
    // Without the focus the clock of the last input follows the menu clock.
    reset();
    KvMenuScreenPush(kvSCREENMAIN);
    _kvMenuState()->appFocus = 0;
    _kvMenuState()->clock += 70000;
    KvMenusUpdate();
    EXPECT_EQ(_kvMenuState()->lastInput, _kvMenuState()->clock);
    EXPECT_EQ(attracted(), 0);
    reset();
}

TEST_F(MenusTest, AStartWithATrackNotInTheCourseListStaysPendingAndStartsOnceTheTrackIsListed) {
    Courses courses;
    courses.list(1);
    std::snprintf(gdGCurrentGameData.sTrackName, sizeof gdGCurrentGameData.sTrackName, "%s", "hidden");
    KvMenuScreenPush(kvSCREENMAIN);
    KvMenuScreenPush(kvSCREENTRANS);
    KvMenuActionSet(kvMENUACTIONSTARTTIMETRIAL);
    _zrgGGlobals.bMenusExit = 0;
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 0u);
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONSTARTTIMETRIAL);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENTRANS);

    courses.list(2);
    watch(kvSCREENLOADING, 4);
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 1u);
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODETIMETRIAL));
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENMAIN, kvSCREENLOADING}));
    EXPECT_EQ(text(kvSCREENLOADING, 4), "Meadow Loop");
    // Three frames of the loading screen, each the banner's (the screens
    // alone without a banner) and the screens'.
    EXPECT_EQ(count(4, uiRENDER), 6);
    _zrgGGlobals.bMenusExit = 0;
}

TEST_F(MenusTest, TheStartActionsSetTheirGameModes) {
    Courses courses;
    courses.list(1);
    std::snprintf(gdGCurrentGameData.sTrackName, sizeof gdGCurrentGameData.sTrackName, "%s", "meadow");
    const std::pair<int32_t, uint32_t> cases[] = {
        {kvMENUACTIONSTARTARCADE, kvGAMEMODEARCADE},     {kvMENUACTIONSTARTTIMETRIAL, kvGAMEMODETIMETRIAL},
        {kvMENUACTIONSTARTDEMO, kvGAMEMODEDEMO},         {kvMENUACTIONSTARTMODE5, kvGAMEMODEWATCH},
        {kvMENUACTIONSTARTMARKETING, kvGAMEMODEMARKETING},
    };
    for (const auto& [action, mode] : cases) {
        KvMenuScreenPush(kvSCREENMAIN);
        gdGCurrentGameData.gmGameMode = 99;
        KvMenuActionSet(action);
        KvMenusUpdate();
        EXPECT_EQ(gdGCurrentGameData.gmGameMode, mode) << action;
        KvMenuScreenPop();
        KvMenuScreenPop();
    }
    _zrgGGlobals.bMenusExit = 0;
}

TEST_F(MenusTest, ObjectsOfScreensOutsideTheTableOrNotLoadedAreNone) {
    EXPECT_NE(_kvGetObjectPtr(kvSCREENMAIN, 17), nullptr);
    EXPECT_EQ(_kvGetObjectPtr(kvSCREENMAIN, -1), nullptr);
    EXPECT_EQ(_kvGetObjectPtr(-1, 17), nullptr);
    EXPECT_EQ(_kvGetObjectPtr(30, 17), nullptr);
    EXPECT_EQ(_kvGetObjectPtr(kvSCREENMAIN, 1234), nullptr);
    UiObj* saved = _kvMenuState()->roots[kvSCREENMAIN];
    _kvMenuState()->roots[kvSCREENMAIN] = nullptr;
    EXPECT_EQ(_kvGetObjectPtr(kvSCREENMAIN, 17), nullptr);
    _kvObjectTreeSetEnabled(kvSCREENMAIN, 20, 0);  // nothing to do
    _kvMenuState()->roots[kvSCREENMAIN] = saved;
    _kvObjectTreeSetEnabled(kvSCREENMAIN, 20, 0);
    EXPECT_EQ(widget(kvSCREENMAIN, 20)->bEnabled, 0);
    EXPECT_EQ(widget(kvSCREENMAIN, 21)->bEnabled, 0);
    EXPECT_EQ(widget(kvSCREENMAIN, 17)->bEnabled, 1);
}

TEST_F(MenusTest, TheScreensDrawBottomToTopWithTheCursorLastAndTheRunLoopEndsOnTheExitFlag) {
    KvMenuScreenPush(kvSCREENMAIN);
    _kvMenuDialogueBoxOpen(21, 2, nullptr, nullptr);
    watch(kvSCREENMAIN, 17);
    watch(21, 3);
    watch(kvSCREENDLGBUT2, 16);
    EXPECT_EQ(KvMenusRender(), 1);
    std::vector<int32_t> order;
    for (const auto& [id, m, a] : mntest::received())
        if (m == uiRENDER) order.push_back(id);
    EXPECT_EQ(order, (std::vector<int32_t>{17, 3, 16}));

    // The loop runs frames until the exit flag is set: here by the start
    // of a listed course in the first frame's update.
    _kvMenuDialogueBoxClose();
    Courses courses;
    courses.list(1);
    std::snprintf(gdGCurrentGameData.sTrackName, sizeof gdGCurrentGameData.sTrackName, "%s", "meadow");
    KvMenuActionSet(kvMENUACTIONSTARTARCADE);
    _kvMenuState()->fpsCounter = 0;
    const int32_t counted = 0;
    KvMenusRun();
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 1u);
    EXPECT_EQ(_kvMenuState()->fpsCounter, counted + 1);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENLOADING);
    // A quit flag ends it before any frame.
    KvMenuActionSet(kvMENUACTIONNONE);
    _zrgGGlobals.bQuit = 1;
    KvMenusRun();
    EXPECT_EQ(_kvMenuState()->fpsCounter, counted + 1);
    _zrgGGlobals.bQuit = 0;
    _zrgGGlobals.bMenusExit = 0;
}

}  // namespace
