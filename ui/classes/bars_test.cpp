#include "ui/classes/bars.h"

#include <gtest/gtest.h>

#include "ui/testing/ui_testing.h"

namespace {

struct BarTest : uitest::DeviceTest {
    UiObj* app = nullptr;
    UiCount* count = nullptr;
    UiCount3DBar* bar = nullptr;
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
        uiGHideMouseAreas = 1;
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        count = reinterpret_cast<UiCount*>(UiObjCreate(uiCLASSCOUNT, app));
        UiObjSend(app, uiADDCHILD, 0, count);
        bar = reinterpret_cast<UiCount3DBar*>(UiObjCreate(uiCLASSCOUNT3DBAR, app));
        ASSERT_NE(bar, nullptr);
        UiObjSend(&count->header, uiADDCHILD, 0, bar);
        bar->widget.x = 100;
        bar->widget.y = 50;
        bar->widget.nMouseX = bar->widget.nMouseY = 0;
        bar->widget.nMouseW = 40;
        bar->widget.nMouseH = 200;
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        DeviceTest::TearDown();
    }
    void draw(int32_t value) {
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
        UiObjSend(&count->header, uiCOUNTSET, value, nullptr);
        UiObjSend(&bar->widget.header, uiRENDER, 0, nullptr);
    }
};

// Ten blocks of 11 pixels every 16 (height 200, slants 20 and 20, gap 5):
// the top face of block k is a diamond centred 20 pixels below its top,
// 50 + 16 k.
TEST_F(BarTest, TheHighestLitBlockWearsTheTopColour) {
    ASSERT_EQ(count->nMax, 10);
    const struct {
        int32_t value;
        int32_t topCentreY;
        uint8_t red;  // colour 3 (255) at the top brightness 0.5 + value x 0.05; the screen keeps 5 bits of red
    } cases[] = {{10, 70, 255}, {2, 198, 153}, {1, 214, 140}};
    for (const auto& c : cases) {
        draw(c.value);
        const BaColour top = At(120, c.topCentreY);
        EXPECT_NEAR(top.red, c.red, 8) << c.value;
        EXPECT_EQ(top.green, 0) << c.value;
        EXPECT_TRUE(IsBackground(120, c.topCentreY - 25)) << "nothing above the highest block " << c.value;
    }
    draw(0);
    for (int32_t y = 50; y < 250; y += 8) EXPECT_TRUE(IsBackground(120, y)) << y;
}

TEST_F(BarTest, BrightnessIsClampedAndBadMaximumsDrawNothing) {
    bar->fMinShadeFraction = 2.0f;
    bar->fMaxShadeFraction = 3.0f;
    draw(2);
    // Block 9 (not the highest) shows its left face in colour 0 at full brightness.
    EXPECT_NEAR(At(105, 224).red, 196, 8);
    EXPECT_NEAR(At(120, 198).red, 255, 8);

    UiObjSend(&count->header, uiCOUNTSETMAX, 0, nullptr);
    draw(0);
    count->nValue = 5;  // a value beyond a maximum of 0
    UiObjSend(&bar->widget.header, uiRENDER, 0, nullptr);
    for (int32_t y = 50; y < 250; y += 8) EXPECT_TRUE(IsBackground(120, y)) << y;
}

TEST_F(BarTest, WithoutACountParentNothingIsDrawn) {
    UiObjSend(&count->header, uiREMOVECHILD, 0, bar);
    UiObjSend(app, uiADDCHILD, 0, bar);
    count->nValue = 10;
    UiObjSend(&bar->widget.header, uiRENDER, 0, nullptr);
    for (int32_t y = 50; y < 250; y += 8) EXPECT_TRUE(IsBackground(120, y)) << y;
}

}  // namespace
