#include "ui/classes/bars.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/images/images.h"
#include "ui/classes/buttons.h"
#include "ui/core/resreg.h"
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

// A Count Bar over a Count of maximum 10 with a 100-pixel track from
// (50, 60): a full picture in red and an empty one in blue, each 20 x 100
// (vertical) or 100 x 20 (horizontal).
struct CountBarTest : uitest::DeviceTest {
    static constexpr BaColour kFull{255, 0, 0, 255};
    static constexpr BaColour kEmpty{0, 0, 255, 255};
    TempFolder folder;
    UiObj* app = nullptr;
    UiCount* count = nullptr;
    UiCountMoveButton* bar = nullptr;
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(folder.ok());
        const std::string base = folder.path() + "/";
        ASSERT_EQ(UiOpen(1, base.c_str(), "", "", base.c_str(), base.c_str(), base.c_str(), "", 0), 1);
        uiGHideMouseAreas = 1;
        Picture(base + "fullv.bmp", 20, 100, kFull);
        Picture(base + "emptyv.bmp", 20, 100, kEmpty);
        Picture(base + "fullh.bmp", 100, 20, kFull);
        Picture(base + "emptyh.bmp", 100, 20, kEmpty);
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        count = reinterpret_cast<UiCount*>(UiObjCreate(uiCLASSCOUNT, app));
        UiObjSend(app, uiADDCHILD, 0, count);
        bar = reinterpret_cast<UiCountMoveButton*>(UiObjCreate(uiCLASSCOUNTBAR, app));
        ASSERT_NE(bar, nullptr);
        UiObjSend(&count->header, uiADDCHILD, 0, bar);
        bar->nOriginX = 50;
        bar->nOriginY = 60;
        bar->nRange = 100;
        bar->button.widget.x = 50;
        bar->button.widget.y = 60;
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        DeviceTest::TearDown();
    }
    void Picture(const std::string& file, int32_t w, int32_t h, BaColour colour) {
        BaImage* image = BaImageCreate(w, h, 32);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(BaImageCreatePixels(image), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) reinterpret_cast<BaColour*>(image->pixels + y * image->stride)[x] = colour;
        ASSERT_EQ(BaImageWrite(image, file.c_str()), 1);
        BaImageDestroy(image);
    }
    void Pictures(bool vertical) {
        bar->bVertical = vertical;
        const int32_t full = RrResRegAddResource(uiGRasterRegister, vertical ? "fullv" : "fullh");
        const int32_t empty = RrResRegAddResource(uiGRasterRegister, vertical ? "emptyv" : "emptyh");
        bar->button.states[0].riHighlighted.nRaster = bar->button.states[0].riNormal.nRaster = full;
        bar->button.states[1].riHighlighted.nRaster = bar->button.states[1].riNormal.nRaster = empty;
    }
    void draw(int32_t value) {
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
        UiObjSend(&count->header, uiCOUNTSET, value, nullptr);
        UiObjSend(&bar->button.widget.header, uiRENDER, 0, nullptr);
    }
    static bool Is(const BaColour& c, const BaColour& want) {
        return std::abs(c.red - want.red) <= 8 && std::abs(c.green - want.green) <= 8 &&
               std::abs(c.blue - want.blue) <= 8;
    }
    // Along the track: the full colour before `split` pixels, the empty one from there.
    void ExpectSplit(bool vertical, int32_t split) {
        for (int32_t t = 0; t < 100; t += 3) {
            const int32_t x = vertical ? 60 : 50 + t, y = vertical ? 60 + t : 70;
            EXPECT_TRUE(Is(At(x, y), t < split ? kFull : kEmpty)) << vertical << " split " << split << " at " << t;
        }
        const int32_t beforeX = vertical ? 60 : 49, beforeY = vertical ? 59 : 70;
        const int32_t afterX = vertical ? 60 : 150, afterY = vertical ? 160 : 70;
        EXPECT_TRUE(IsBackground(beforeX, beforeY));
        EXPECT_TRUE(IsBackground(afterX, afterY));
    }
};

TEST_F(CountBarTest, FullUpToTheThumbAndEmptyBeyondInBothDirections) {
    EXPECT_EQ(UiObjIsClass(&bar->button.widget.header, uiCLASSCOUNTBAR), 1);
    EXPECT_EQ(UiObjIsClass(&bar->button.widget.header, uiCLASSCOUNTMOVEBUTTON), 1);
    for (bool vertical : {true, false}) {
        Pictures(vertical);
        for (int32_t value : {0, 4, 10}) {
            draw(value);
            EXPECT_EQ(vertical ? bar->button.widget.y - 60 : bar->button.widget.x - 50, value * 10);
            ExpectSplit(vertical, value * 10);
        }
    }
    // A disabled bar still draws and still follows its Count.
    bar->button.widget.bEnabled = 0;
    draw(7);
    ExpectSplit(false, 70);
}

// Pictures shorter than the track: the full one is drawn whole once the
// thumb has passed its end, the empty one is not drawn there at all.
TEST_F(CountBarTest, AThumbPastAShortPictureTakesAllOfIt) {
    Pictures(false);
    bar->nRange = 200;  // the thumb runs to 250; the pictures end at 150
    draw(8);            // thumb at 210
    ASSERT_EQ(bar->button.widget.x, 210);
    for (int32_t t = 0; t < 100; t += 3) EXPECT_TRUE(Is(At(50 + t, 70), kFull)) << t;
    for (int32_t x : {150, 180, 215}) EXPECT_TRUE(IsBackground(x, 70)) << x;
}

TEST_F(CountBarTest, MissingPicturesLeaveOutTheirParts) {
    Pictures(true);
    bar->button.states[1].riNormal.nRaster = 0;  // no empty picture: only the full part
    draw(5);
    for (int32_t t = 0; t < 100; t += 3)
        EXPECT_TRUE(t < 50 ? Is(At(60, 60 + t), kFull) : IsBackground(60, 60 + t)) << t;

    bar->button.states[0].riHighlighted.nRaster = 0;  // without the highlighted full picture nothing is drawn
    draw(2);
    for (int32_t t = 0; t < 100; t += 3) EXPECT_TRUE(IsBackground(60, 60 + t)) << t;
}

}  // namespace
