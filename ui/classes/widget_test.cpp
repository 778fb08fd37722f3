/*
 * Checks how an application object tracks hover, focus and tab order over the widgets below it,
 * and how a widget answers messages. The fixture supplies a fresh application; tests hang widgets
 * on it and act by sending messages. Results are read straight from the records: opMouseOver and
 * opFocus in the application, flags and coordinates in the widgets. Both references hold the
 * application itself, not null, when no widget is meant. A press acts on the hover left by the
 * last mouse move, so the order of sends matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/classes/classes.h"
#include "ui/testing/ui_testing.h"

namespace {

struct WidgetTest : uitest::EngineTest {
    UiObj* app = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        ASSERT_NE(app, nullptr);
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        EngineTest::TearDown();
    }
    // The mouse area starts 5 to the right of and below the widget's origin, so a widget at x 0
    // with w 10 is hit from x 5 to 15. A null parent hangs the widget on the application; a
    // child's coordinates are not relative to its parent.
    UiWidget* add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t tab = 0, UiObj* parent = nullptr) {
        auto* widget = reinterpret_cast<UiWidget*>(UiObjCreate(uiCLASSWIDGET, app));
        widget->x = x;
        widget->y = y;
        widget->nMouseX = 5;
        widget->nMouseY = 5;
        widget->nMouseW = w;
        widget->nMouseH = h;
        widget->nTabNum = tab;
        UiObjSend(parent ? parent : app, uiADDCHILD, 0, widget);
        return widget;
    }
    UiApplication* A() { return reinterpret_cast<UiApplication*>(app); }
    UiObj* moveTo(int32_t x, int32_t y) {
        UiPoint p{x, y};
        UiObjSend(app, uiMOUSEMOVE, 0, &p);
        return A()->opMouseOver;
    }
};

TEST_F(WidgetTest, CreationNumbersAndClassAnswers) {
    UiWidget* a = add(0, 0, 10, 10);
    UiWidget* b = add(0, 0, 10, 10);
    EXPECT_EQ(a->header.oiId, 1);
    EXPECT_STREQ(b->header.sId, "UIID_2");
    EXPECT_EQ(a->cHotChar, ' ');
    EXPECT_EQ(A()->nNextObjectId, 3);
    EXPECT_EQ(app->oiId, -1);
    EXPECT_STREQ(app->sId, "APPLICATION_OBJECT");
    EXPECT_TRUE(UiObjIsClass(app, 0) && UiObjIsClass(app, 1) && !UiObjIsClass(app, 2));
    EXPECT_TRUE(UiObjIsClass(&a->header, 0) && UiObjIsClass(&a->header, 2) && !UiObjIsClass(&a->header, 1));
    // Renumbering gives depth-first ids afresh.
    a->header.oiId = 40;
    UiObjSend(app, uiRENUMBER, 0, nullptr);
    EXPECT_EQ(a->header.oiId, 1);
    EXPECT_EQ(b->header.oiId, 2);
}

TEST_F(WidgetTest, HoverTakesEdgesAndTheLaterOfOverlappingWidgets) {
    UiWidget* a = add(100, 100, 20, 10);  // area 105..125 x 105..115
    UiWidget* b = add(120, 100, 20, 10);  // area 125..145, overlapping a at x 125
    struct Case {
        int32_t x, y;
        UiObj* expected;
    } cases[] = {
        {105, 105, &a->header}, {124, 115, &a->header}, {125, 110, &b->header}, {145, 115, &b->header},
        {146, 110, app},        {104, 110, app},        {110, 116, app},        {110, 104, app},
    };
    // Both edges belong to the area: x 145 still hits b while 146 misses, and y 115 hits while 116
    // misses. At x 125 both widgets match and b, added later, wins.
    for (const Case& c : cases) {
        EXPECT_EQ(moveTo(c.x, c.y), c.expected) << c.x << ", " << c.y;
        EXPECT_EQ(a->bMouseOver, c.expected == &a->header ? 1 : 0);
        EXPECT_EQ(b->bMouseOver, c.expected == &b->header ? 1 : 0);
    }
    EXPECT_EQ(uiGMousePoint.x, 110);
    // A child wins over its parent.
    UiWidget* child = add(100, 100, 5, 5, 0, &a->header);
    EXPECT_EQ(moveTo(106, 106), &child->header);
}

TEST_F(WidgetTest, PressFocusesTheHoveredWidgetAndOutsideTakesFocusAway) {
    UiWidget* a = add(0, 0, 10, 10);
    UiWidget* b = add(100, 0, 10, 10);
    moveTo(6, 6);
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(A()->opFocus, &a->header);
    EXPECT_EQ(a->bFocus, 1);
    EXPECT_EQ(a->bLeftDown, 1);
    EXPECT_EQ(b->bLeftDown, 1);  // every widget hears the press
    UiObjSend(app, uiLEFTBUTTONUP, 0, nullptr);
    UiObjSendTree(app, uiLEFTBUTTONUP, 0, nullptr);
    EXPECT_EQ(a->bLeftDown, 0);
    // This point lies outside both areas, so hover returns to the application and the next press
    // gives it the focus.
    moveTo(300, 300);
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(A()->opFocus, app);
    EXPECT_EQ(a->bFocus, 0);
}

TEST_F(WidgetTest, DisabledWidgetAnswersOnlyTheGate) {
    UiWidget* a = add(0, 0, 10, 10, 3);
    // With 0 the widget stops answering mouse hits, moves and tab queries but still answers
    // uiFINDID and uiISCLASS, so it can be found and enabled again.
    UiObjSend(&a->header, uiENABLE, 0, nullptr);
    EXPECT_EQ(moveTo(6, 6), app);
    UiPoint d{5, 5};
    UiObjSend(&a->header, uiMOVE, 0, &d);
    EXPECT_EQ(a->x, 0);
    int32_t tab = -1;
    UiObjSend(&a->header, uiGETTABNUM, 0, &tab);
    EXPECT_EQ(tab, -1);
    UiObj* found = nullptr;
    UiObjSend(&a->header, uiFINDID, a->header.oiId, &found);
    EXPECT_EQ(found, &a->header);
    EXPECT_TRUE(UiObjIsClass(&a->header, uiCLASSWIDGET));
    UiObjSend(&a->header, uiENABLE, 1, nullptr);
    EXPECT_EQ(moveTo(6, 6), &a->header);
}

TEST_F(WidgetTest, TabMovesWrapAndReverse) {
    UiWidget* t1 = add(0, 0, 10, 10, 1);
    UiWidget* t2 = add(20, 0, 10, 10, 2);
    UiWidget* t3 = add(40, 0, 10, 10, 3);
    UiWidget* t5 = add(60, 0, 10, 10, 5);
    auto next = [&] { UiObjSend(app, uiFOCUSNEXT, 0, nullptr); return A()->opFocus; };
    auto prev = [&] { UiObjSend(app, uiFOCUSPREV, 0, nullptr); return A()->opFocus; };
    EXPECT_EQ(next(), &t1->header);
    EXPECT_EQ(A()->opMouseOver, &t1->header);  // the mouse goes to the centre
    // The area begins at x 0 + 5 and is 10 wide, so its centre is 5 + 10 / 2 = 10.
    EXPECT_EQ(uiGMousePoint.x, 10);
    EXPECT_EQ(next(), &t2->header);
    EXPECT_EQ(next(), &t3->header);
    EXPECT_EQ(next(), &t1->header);  // no 4: wraps to 1
    EXPECT_EQ(prev(), &t5->header);  // below 1: the largest
    EXPECT_EQ(prev(), &t5->header);  // no 4: nothing happens
    EXPECT_EQ(t5->bFocus, 1);
    EXPECT_EQ(t1->bFocus, 0);
    // Hot characters.
    t3->cHotChar = 'q';
    UiObjSend(app, uiHOTCHAR, 'q', nullptr);
    EXPECT_EQ(A()->opFocus, &t3->header);
    UiObjSend(app, uiHOTCHAR, 'z', nullptr);
    EXPECT_EQ(A()->opFocus, &t3->header);
}

TEST_F(WidgetTest, PreviousWithoutTabNumbersFocusesTheLastWidget) {
    add(0, 0, 10, 10);
    UiWidget* last = add(20, 0, 10, 10);
    // Both widgets keep tab number 0, so there is no number to go by and the later one is taken.
    UiObjSend(app, uiFOCUSPREV, 0, nullptr);
    EXPECT_EQ(A()->opFocus, &last->header);
}

TEST_F(WidgetTest, SetFocusTakesOnlyWidgetsAndDestroyClearsReferences) {
    UiObj* base = UiObjCreate(uiCLASSBASE, app);
    UiObjSend(app, uiADDCHILD, 0, base);
    UiObjSend(app, uiSETFOCUS, 0, base);
    EXPECT_EQ(A()->opFocus, app);
    UiWidget* a = add(0, 0, 10, 10);
    UiObjSend(app, uiSETFOCUS, 0, a);
    EXPECT_EQ(A()->opFocus, &a->header);
    EXPECT_EQ(A()->opMouseOver, &a->header);
    // Base's uiDESTROY frees the record without unlinking it, so the widget is taken out of the
    // child list first.
    UiObjSend(app, uiREMOVECHILD, 0, a);
    UiDestroyHierarchy(&a->header);
    EXPECT_EQ(A()->opFocus, app);
    EXPECT_EQ(A()->opMouseOver, app);
}

TEST_F(WidgetTest, AlignAndMouseAreaSizes) {
    UiWidget* a = add(100, 50, 20, 10);  // area x 5, y 5
    UiWidget* child = add(110, 60, 4, 4, 0, &a->header);
    struct Case {
        int32_t side, coordinate, x, y;
    } cases[] = {{0, 0, -5, 50}, {1, 100, 75, 50}, {2, 0, 75, -5}, {3, 40, 75, 25}, {9, 7, 75, 25}};
    // The cases run on one widget, so each starts where the last ended. Side 1 puts the right edge
    // at 100: x = 100 - 20 - 5 = 75. Side 3 puts the bottom at 40: y = 40 - 10 - 5 = 25. Side 9 is
    // unknown and moves nothing.
    for (const Case& c : cases) {
        int32_t coordinate = c.coordinate;
        UiObjSend(&a->header, uiALIGN, c.side, &coordinate);
        EXPECT_EQ(a->x, c.x) << c.side;
        EXPECT_EQ(a->y, c.y) << c.side;
    }
    // The child follows its parent's total shift, 75 - 100 = -25.
    EXPECT_EQ(child->x, 110 - 25);
    UiPoint grow{-100, 3};
    UiObjSend(&a->header, uiGROWMOUSEAREA, 0, &grow);
    // 20 - 100 would be negative, so the width stops at 0, while the height becomes 10 + 3 = 13.
    EXPECT_EQ(a->nMouseW, 0);
    EXPECT_EQ(a->nMouseH, 13);
    UiPoint size{-1, 8};
    UiObjSend(&a->header, uiSETMOUSEAREASIZE, 0, &size);
    EXPECT_EQ(a->nMouseW, 0);
    EXPECT_EQ(a->nMouseH, 8);
}

}  // namespace
