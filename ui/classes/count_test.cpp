/*
 * Checks the Count's clamping, the Radio Group's selection range and the pixels a Shade draws. The
 * first two work purely by messages on objects under an Application, while the Shade test renders
 * on a device and reads colours back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/classes/classes.h"
#include "ui/testing/ui_testing.h"

namespace {

struct CountTest : uitest::EngineTest {
    UiObj* app = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        EngineTest::TearDown();
    }
    int32_t get(UiObj* o, int32_t message) {
        // An unlikely start value, so a message that goes unanswered shows up as -99 and not as a
        // plausible 0.
        int32_t v = -99;
        UiObjSend(o, message, 0, &v);
        return v;
    }
};

TEST_F(CountTest, SetClampsAndANegativeMaximumIsIgnored) {
    UiObj* c = UiObjCreate(uiCLASSCOUNT, app);
    UiObjSend(app, uiADDCHILD, 0, c);
    EXPECT_EQ(c->oiId, 1);
    EXPECT_STREQ(c->sId, "UIID_1");
    EXPECT_EQ(get(c, uiCOUNTGETMAX), 10);
    struct Case {
        // The steps build on each other: 99 is held at 10, minus 3 gives 7, plus 1 gives 8, plus 5
        // is held at 10.
        int32_t message, a, value;
    } steps[] = {{uiCOUNTSET, -5, 0}, {uiCOUNTSET, 99, 10}, {uiCOUNTDEC, 3, 7}, {uiCOUNTINC, 1, 8},
                 {uiCOUNTINC, 5, 10}, {uiCOUNTSET, 8, 8}};
    for (const Case& s : steps) {
        UiObjSend(c, s.message, s.a, nullptr);
        EXPECT_EQ(get(c, uiCOUNTGET), s.value) << s.message << " " << s.a;
    }
    UiObjSend(c, uiCOUNTSETMAX, -1, nullptr);
    EXPECT_EQ(get(c, uiCOUNTGETMAX), 10);
    UiObjSend(c, uiCOUNTSETMAX, 3, nullptr);
    EXPECT_EQ(get(c, uiCOUNTGET), 8);  // not clamped until the next set
    // A step of 0 still passes through the set, which now clamps the 8 to the new maximum of 3.
    UiObjSend(c, uiCOUNTINC, 0, nullptr);
    EXPECT_EQ(get(c, uiCOUNTGET), 3);
}

TEST_F(CountTest, RadioGroupNumbersItsButtonsAndClampsTheSelection) {
    UiObj* g = UiObjCreate(uiCLASSRADIOGROUP, app);
    UiObjSend(app, uiADDCHILD, 0, g);
    // Only Radio Buts count; a widget child is linked but not counted.
    UiObjSend(g, uiADDCHILD, 0, UiObjCreate(uiCLASSWIDGET, app));
    EXPECT_EQ(reinterpret_cast<UiRadioGroup*>(g)->nButtons, 0);
    // Set directly, without real buttons, because the clamp looks only at this count.
    reinterpret_cast<UiRadioGroup*>(g)->nButtons = 3;
    struct Case {
        int32_t set, selection;
    } cases[] = {{1, 1}, {3, 3}, {4, 3}, {-1, 0}};
    for (const Case& c : cases) {
        UiObjSend(g, uiRADIOSETSELECTION, c.set, nullptr);
        EXPECT_EQ(get(g, uiRADIOGETSELECTION), c.selection) << c.set;
    }
}

struct ShadeTest : uitest::DeviceTest {};

TEST_F(ShadeTest, DrawsItsCentreAndEdgeColoursInPlace) {
    ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    auto* s = reinterpret_cast<UiShade*>(UiObjCreate(uiCLASSSHADE, app));
    ASSERT_NE(s, nullptr);
    UiObjSend(app, uiADDCHILD, 0, s);
    EXPECT_TRUE(UiObjIsClass(&s->widget.header, 0) && UiObjIsClass(&s->widget.header, 2) &&
                UiObjIsClass(&s->widget.header, 20));
    s->widget.x = 100;
    s->widget.y = 100;
    s->widget.nMouseW = 200;
    s->widget.nMouseH = 100;
    // Pure red against pure blue, so one channel is enough to tell centre from edge.
    s->nCentreRed = 250, s->nCentreGreen = 0, s->nCentreBlue = 0, s->nCentreAlpha = 255;
    s->nEdgeRed = 0, s->nEdgeGreen = 0, s->nEdgeBlue = 250, s->nEdgeAlpha = 255;
    s->nLeftWidth = s->nRightWidth = s->nTopHeight = s->nBottomHeight = 20;
    intptr_t zBefore = -1;
    BaDeviceGetBlock()->RenderStateGet(baRENDERSTATEZENABLE, &zBefore);
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    // The shade spans 100 to 300 by 100 to 200. With borders of 20 the flat centre is 120 to 280
    // by 120 to 180, so this point lies in it, while 101, 101 is just inside the corner. The two
    // background points lie 2 pixels outside.
    const BaColour centre = At(200, 150);
    EXPECT_GT(centre.red, 240);
    EXPECT_LT(centre.blue, 10);
    const BaColour edge = At(101, 101);
    EXPECT_GT(edge.blue, 200);
    EXPECT_LT(edge.red, 50);
    EXPECT_TRUE(IsBackground(98, 150));
    EXPECT_TRUE(IsBackground(200, 202));
    // Starts from another value than zBefore, so two reads that store nothing cannot compare
    // equal.
    intptr_t zAfter = -2;
    BaDeviceGetBlock()->RenderStateGet(baRENDERSTATEZENABLE, &zAfter);
    EXPECT_EQ(zAfter, zBefore);
    UiDestroyHierarchy(app);
}

}  // namespace
