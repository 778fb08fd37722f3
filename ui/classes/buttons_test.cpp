/*
 * Drives the button classes through a real Application, with mouse messages going in and states,
 * texts, callbacks and parent values read back. The fixture opens the UI, registers a small list
 * class and builds the Application; each test then hangs its objects under it. Presses go to the
 * Application alone, so a move must come first to choose the widget, while releases and renders
 * are sent down the whole tree. Looks that depend on a parent, such as those of list lines, count
 * displays and radio buttons, are checked after a render.
 */
#include "ui/classes/buttons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/streams/testing/temp_folder.h"
#include "ui/core/resreg.h"
#include "ui/testing/ui_testing.h"

namespace {

// Shared by the tests because the callback is a plain function pointer with no context; SetUp
// resets both so that counts do not carry over.
int gCalls = 0;
UiObj* gCalled = nullptr;
void callback(UiObj* o) {
    ++gCalls;
    gCalled = o;
}

// A stand-in list: three strings, a selection and a scroll position.
struct TestList {
    // Must stay the first member: the object is handled as a UiObj* and cast back to TestList*.
    UiObj header;
    int32_t selection, strings, scroll;
};

// Stands in for the parent that list lines question. It answers uiCOUNTGET with the scroll
// position, and stores a selection unclamped, so -1 can be kept as "none".
int32_t testListProc(UiObj* o, int32_t message, int32_t a, void* b) {
    auto* l = reinterpret_cast<TestList*>(o);
    switch (message) {
    case uiLISTGETSELECTION: *static_cast<int32_t*>(b) = l->selection; return 0;
    case uiLISTSETSELECTION: l->selection = a; return 0;
    case uiLISTGETNUMSTRINGS: *static_cast<int32_t*>(b) = l->strings; return 0;
    case uiCOUNTGET: *static_cast<int32_t*>(b) = l->scroll; return 0;
    case uiLISTGETSTRING:
        // An index outside the strings returns 1 and leaves the buffer unwritten, so the caller
        // has to deal with the missing text itself.
        if (a < 0 || a >= l->strings) return 1;
        std::snprintf(static_cast<char*>(b), 50, "line %i", a);
        return 0;
    default: return UiObjBaseProc(o, message, a, b);
    }
}

struct ButtonTest : uitest::EngineTest {
    UiObj* app = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
        // The class entry must be in place before a test creates a uiCLASSTEST object, and carries
        // the size of TestList because the tests cast the created object to that type.
        UiObjClassTable[uiCLASSTEST] = UiObjClass{"Test", testListProc, sizeof(TestList)};
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        gCalls = 0;
        gCalled = nullptr;
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        EngineTest::TearDown();
    }
    // Creates the object against the Application even when it is to hang elsewhere; a null parent
    // means the Application. The uiADDCHILD goes to the chosen parent, which is how a Radio Group
    // gets to number its buttons.
    UiButton* make(int32_t cls, int32_t x, int32_t y, UiObj* parent = nullptr) {
        auto* b = reinterpret_cast<UiButton*>(UiObjCreate(cls, app));
        EXPECT_NE(b, nullptr) << cls;
        b->widget.x = x;
        b->widget.y = y;
        UiObjSend(parent ? parent : app, uiADDCHILD, 0, b);
        return b;
    }
    void moveTo(int32_t x, int32_t y) {
        UiPoint p{x, y};
        UiObjSend(app, uiMOUSEMOVE, 0, &p);
    }
    void press() { UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr); }
    // Sent down the tree rather than to the Application alone, so a button hears the release even
    // when the mouse has left it.
    void release() { UiObjSendTree(app, uiLEFTBUTTONUP, 0, nullptr); }
    void render() { UiObjSendTree(app, uiRENDER, 0, nullptr); }
    size_t soundsTried() const {
        size_t n = 0;
        // Counts the attempts reported in the debug text. Stepping one past each match keeps find
        // from returning the same one for ever.
        for (size_t at = 0; (at = debug.text.find("UiSoundPlay", at)) != std::string::npos; ++at) ++n;
        return n;
    }
};

// Two clicks take the state 0, 1, 0, and each change tries one sound, hence two reports in the
// debug text. The callback count is read after the first click only.
TEST_F(ButtonTest, OnOffTogglesAndPlaysEachStatesSound) {
    UiButton* b = make(uiCLASSONOFFBUTTON, 0, 0);
    EXPECT_STREQ(b->states[0].sName, "Off");
    EXPECT_STREQ(b->states[1].sName, "On");
    // Sounds that cannot be had are reported when played.
    b->states[0].nSound = RrResRegAddResource(uiGSoundRegister, "off");
    b->states[1].nSound = RrResRegAddResource(uiGSoundRegister, "on");
    UiObjSend(&b->widget.header, uiSETCALLBACK, 0, reinterpret_cast<void*>(&callback));
    moveTo(10, 10);
    press();
    release();
    EXPECT_EQ(b->nState, 1);
    EXPECT_EQ(gCalls, 1);
    press();
    release();
    EXPECT_EQ(b->nState, 0);
    EXPECT_EQ(soundsTried(), 2u);
    EXPECT_TRUE(UiObjIsClass(&b->widget.header, uiCLASSBUTTON) && UiObjIsClass(&b->widget.header, uiCLASSWIDGET));
}

// The press changes the look but does not yet call back; the release does, even at 400, 400 where
// neither button lies. A second release without a press must not call back again.
TEST_F(ButtonTest, PushCompletesWhereverReleasedAndOnlyTheHoveredOneMoves) {
    auto* p = reinterpret_cast<UiPushButton*>(make(uiCLASSPUSHBUTTON, 0, 0));
    auto* other = reinterpret_cast<UiPushButton*>(make(uiCLASSPUSHBUTTON, 200, 0));
    UiObjSend(&p->button.widget.header, uiSETPUSHCALLBACK, 0, reinterpret_cast<void*>(&callback));
    moveTo(10, 10);
    press();
    EXPECT_EQ(p->button.nState, 1);
    EXPECT_EQ(other->button.nState, 0);
    EXPECT_EQ(gCalls, 0);
    moveTo(400, 400);  // away from both
    release();
    EXPECT_EQ(p->button.nState, 0);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gCalled, &p->button.widget.header);
    release();
    EXPECT_EQ(gCalls, 1);
}

TEST_F(ButtonTest, StateAndTextRequestsStayInBounds) {
    UiButton* b = make(uiCLASSBUTTON, 0, 0);
    // Leaves 0 to 2 as valid states. The refused values below cover the first one past the count,
    // the first past the array, a negative and a large one.
    b->nNumStates = 3;
    UiObjSend(&b->widget.header, uiSETSTATE, 2, nullptr);
    EXPECT_EQ(b->nState, 2);
    for (int32_t bad : {3, 10, -1, 1000}) {
        UiObjSend(&b->widget.header, uiSETSTATE, bad, nullptr);
        EXPECT_EQ(b->nState, 2) << bad;
    }
    UiObjSend(&b->widget.header, uiNEXTSTATE, 0, nullptr);
    EXPECT_EQ(b->nState, 0);
    const std::string longText(300, 'x');
    UiObjSend(&b->widget.header, uiSETTEXT, 0, const_cast<char*>(longText.c_str()));
    // The current state is 0 here, so finding the text in state 2 shows that uiSETTEXT reaches
    // beyond the current look.
    EXPECT_EQ(std::strlen(b->states[2].tiNormal.sText), size_t(uiTEXTITEMTEXTSIZE - 1));
    char out[8];
    // Filled with a non-zero byte so that the terminator has to come from uiGETTEXT: 8 bytes hold
    // seven characters and the zero.
    std::memset(out, 'z', sizeof out);
    UiObjSend(&b->widget.header, uiGETTEXT, sizeof out, out);
    EXPECT_STREQ(out, "xxxxxxx");
    UiObjSend(&b->widget.header, uiSETTEXT, 0, const_cast<char*>(""));
    EXPECT_STREQ(b->states[0].tiHighlighted.sText, "");
    // A bad area type refuses the area and so the hit.
    b->matMouseAreaType = 7;
    UiRect r{};
    EXPECT_EQ(UiObjSend(&b->widget.header, uiGETMOUSEAREA, 0, &r), 1);
    moveTo(10, 10);
    EXPECT_EQ(reinterpret_cast<UiApplication*>(app)->opMouseOver, app);
}

TEST_F(ButtonTest, CountButtonsAndDisplay) {
    auto* count = reinterpret_cast<UiCount*>(UiObjCreate(uiCLASSCOUNT, app));
    UiObjSend(app, uiADDCHILD, 0, count);
    UiButton* up = make(uiCLASSCOUNTUPBUTTON, 0, 0, &count->header);
    make(uiCLASSCOUNTDOWNBUTTON, 100, 0, &count->header);
    UiButton* display = make(uiCLASSCOUNTDISPLAY, 300, 300, &count->header);
    std::snprintf(display->states[0].tiNormal.sText, uiTEXTITEMTEXTSIZE, "%s", "old");
    UiObjSend(&count->header, uiCOUNTSET, 9, nullptr);
    moveTo(10, 10);
    // Three presses from 9 with the default maximum of 10: the first gives 10, the other two are
    // clamped there.
    for (int i = 0; i < 3; ++i) {
        press();
        release();
    }
    EXPECT_EQ(count->nValue, 10);  // held at the maximum
    EXPECT_EQ(up->nState, 0);
    moveTo(110, 10);
    press();
    release();
    EXPECT_EQ(count->nValue, 9);
    // The maximum has to rise first, or setting 12 would be clamped to 10.
    UiObjSend(&count->header, uiCOUNTSETMAX, 20, nullptr);
    UiObjSend(&count->header, uiCOUNTSET, 12, nullptr);
    render();
    EXPECT_STREQ(display->states[0].tiNormal.sText, "12");
    EXPECT_STREQ(display->states[0].tiHighlighted.sText, "12");
}

TEST_F(ButtonTest, CountMoveConvertsAndHoldsTheDragOnTheTrack) {
    struct Case {
        // The value is offset * maximum / range to the nearest whole: 2 * 10 / 50 = 0.4 gives 0,
        // while 3 * 10 / 50 = 0.6 gives 1.
        int32_t offset, value;
    } cases[] = {{25, 5}, {2, 0}, {3, 1}, {50, 10}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(UiCountMoveValueOfOffset(c.offset, 10, 50), c.value) << c.offset;
    EXPECT_EQ(UiCountMoveOffsetOfValue(5, 10, 50), 25);
    EXPECT_EQ(UiCountMoveValueOfOffset(25, 0, 50), 0);
    EXPECT_EQ(UiCountMoveValueOfOffset(25, 10, 0), 0);
    EXPECT_EQ(UiCountMoveOffsetOfValue(5, 0, 50), 0);

    auto* count = reinterpret_cast<UiCount*>(UiObjCreate(uiCLASSCOUNT, app));
    UiObjSend(app, uiADDCHILD, 0, count);
    auto* m = reinterpret_cast<UiCountMoveButton*>(make(uiCLASSCOUNTMOVEBUTTON, 100, 100, &count->header));
    m->bVertical = 0;
    m->nOriginX = 100;
    m->button.widget.nMouseW = m->button.widget.nMouseH = 10;
    UiObjSend(&count->header, uiCOUNTSET, 5, nullptr);
    render();
    // Origin 100 plus 5 * 50 / 10 = 25. The 10 by 10 thumb now covers the point 130, 105 pressed
    // next.
    EXPECT_EQ(m->button.widget.x, 125);  // follows the value
    moveTo(130, 105);
    press();
    EXPECT_EQ(m->bDragging, 1);
    // Far off the thumb, yet the drag goes on: x is held between 100 and 150, and the Count
    // follows to 10 and then 0.
    moveTo(400, 105);
    EXPECT_EQ(m->button.widget.x, 150);
    EXPECT_EQ(count->nValue, 10);
    moveTo(-300, 105);
    EXPECT_EQ(m->button.widget.x, 100);
    EXPECT_EQ(count->nValue, 0);
    release();
    EXPECT_EQ(m->bDragging, 0);
    moveTo(400, 105);
    EXPECT_EQ(m->button.widget.x, 100);
}

TEST_F(ButtonTest, ListLinesFollowTheListSelection) {
    auto* list = reinterpret_cast<TestList*>(UiObjCreate(uiCLASSTEST, app));
    list->selection = 1;
    list->strings = 3;
    list->scroll = 1;
    UiObjSend(app, uiADDCHILD, 0, list);
    auto* first = reinterpret_cast<UiListLine*>(make(uiCLASSLISTLINE, 0, 0, &list->header));
    auto* past = reinterpret_cast<UiListLine*>(make(uiCLASSLISTLINE, 0, 100, &list->header));
    first->nLineNum = 0;  // index 1: selected
    past->nLineNum = 2;   // index 3: past the strings
    std::snprintf(past->button.states[0].tiNormal.sText, uiTEXTITEMTEXTSIZE, "%s", "stale");
    render();
    EXPECT_EQ(first->button.nState, 1);
    EXPECT_STREQ(first->button.states[1].tiNormal.sText, "line 1");
    EXPECT_EQ(past->button.nState, 0);
    EXPECT_STREQ(past->button.states[0].tiNormal.sText, "");
    moveTo(10, 110);
    press();
    release();
    EXPECT_EQ(list->selection, 1);  // past the strings: no change
    moveTo(10, 10);
    press();
    release();
    EXPECT_EQ(list->selection, -1);  // the selected line pressed again
}

// The states are 0 for On, 1 for Off and 2 for Down. The press itself selects the button, and the
// next render shows it Down until the release.
TEST_F(ButtonTest, RadioButsShowOffDownOn) {
    auto* group = reinterpret_cast<UiRadioGroup*>(UiObjCreate(uiCLASSRADIOGROUP, app));
    UiObjSend(app, uiADDCHILD, 0, group);
    auto* r0 = reinterpret_cast<UiRadioBut*>(make(uiCLASSRADIOBUT, 0, 0, &group->header));
    auto* r1 = reinterpret_cast<UiRadioBut*>(make(uiCLASSRADIOBUT, 100, 0, &group->header));
    auto* r2 = reinterpret_cast<UiRadioBut*>(make(uiCLASSRADIOBUT, 200, 0, &group->header));
    EXPECT_EQ(group->nButtons, 3);
    EXPECT_EQ(r2->nIndex, 2);
    render();
    EXPECT_EQ(r0->button.nState, 0);
    EXPECT_EQ(r1->button.nState, 1);  // Off
    moveTo(110, 10);
    press();
    EXPECT_EQ(group->nSelection, 1);
    render();
    EXPECT_EQ(r1->button.nState, 2);  // Down while held
    EXPECT_EQ(r0->button.nState, 1);
    release();
    render();
    EXPECT_EQ(r1->button.nState, 0);  // On
    // With three buttons, index 3 means none selected; three buttons at Off add up to 3.
    UiObjSend(&group->header, uiRADIOSETSELECTION, 3, nullptr);
    render();
    EXPECT_EQ(r0->button.nState + r1->button.nState + r2->button.nState, 3);  // none selected
}

}  // namespace
