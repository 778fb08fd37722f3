/*
 * Checks the media functions by drawing into a real render target and reading single pixels back.
 * The fixture opens the UI on a temporary folder, and the tests write small generated pictures
 * there, then load them by register name or by path. Pixels just inside and just outside an
 * expected edge show both place and size. Other tests send records through memory streams and look
 * for expected warnings in the captured debug output. File error reporting can be switched on
 * around a load, with a counter standing in for the program's exit.
 */
#include "ui/media/media.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "race/app/failure_hooks.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/testing/ui_testing.h"

namespace {

// The alpha is 255 throughout because the colour search compares alpha as well.
constexpr BaColour kRed{255, 0, 0, 255};
constexpr BaColour kGreen{0, 255, 0, 255};
constexpr BaColour kBlue{0, 0, 255, 255};
constexpr BaColour kWhite{255, 255, 255, 255};
constexpr BaColour kBlack{0, 0, 0, 255};
constexpr BaColour kMagenta{255, 0, 255, 255};

// Allows a difference of 8 per channel, so a target that keeps fewer bits per channel still
// matches. Alpha is left out.
bool near(const BaColour& a, const BaColour& b) {
    return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 && std::abs(a.blue - b.blue) <= 8;
}

// The colour of frame k of the test sheets.
BaColour frameColour(int32_t k) { return BaColour{uint8_t(20 + 20 * k), uint8_t(200 - 15 * k), 90, 255}; }

// Each test gets its own folder and a freshly opened UI. The base class supplies the device, the
// pixel readers and the debug text.
struct MediaTest : uitest::DeviceTest {
    TempFolder folder;
    std::string base;  // the folder with a separator

    void SetUp() override {
        // The base set-up comes first, since the UI is opened on what it prepares.
        DeviceTest::SetUp();
        ASSERT_TRUE(folder.ok());
        base = folder.path() + "/";
        // The folder is given for several of the search paths, which lets registers find pictures
        // by bare names such as "masked".
        ASSERT_EQ(UiOpen(1, base.c_str(), "", "", base.c_str(), base.c_str(), base.c_str(), "", 0), 1);
    }
    // The application's file hooks with file errors reported: a missing
    // data file ends the program (here: is counted).
    static inline int exits = 0;
    void ReportFileErrors() {
        // The counter is static and outlives a test, so it is reset before the hooks go in.
        exits = 0;
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char*, const char*) {};
        // A lambda without captures is needed here, and it can reach the counter because that is
        // static. Counting instead of leaving lets the test go on and check the number.
        platform.Exit = [](int32_t) { ++exits; };
        ZrFailurePlatformSet(&platform);
        ZrFileHooksInstall();
        ZrFileErrorReportSet(1);
    }
    void StopReporting() {
        // Taken down in the reverse order of ReportFileErrors: reporting first, then the hooks,
        // then the platform they call.
        ZrFileErrorReportSet(0);
        ZrFileHooksRemove();
        ZrFailurePlatformSet(nullptr);
    }
    // A picture file (a Sun raster under the name given: the reader goes by
    // the first bytes).
    void Picture(const std::string& file, int32_t w, int32_t h, const std::function<BaColour(int32_t, int32_t)>& at) {
        BaImage* image = BaImageCreate(w, h, 32);
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_NE(image, nullptr);
        ASSERT_NE(BaImageCreatePixels(image), 0);
        // Rows are found by stride, and each 32-bit pixel is written as one BaColour.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                reinterpret_cast<BaColour*>(image->pixels + y * image->stride)[x] = at(x, y);
        ASSERT_EQ(BaImageWrite(image, (base + file).c_str()), 1);
        BaImageDestroy(image);
    }
    // A sheet: separators in magenta, red marks in column 0 beside the
    // frame rows and on the separator rows above the frames, frames of width w and height h, the
    // given number of frames per row.
    void Sheet(const std::string& name, int32_t frames, int32_t perRow, int32_t w, int32_t h) {
        // Rounded up so that a partly filled last row counts: 8 frames at 5 per row give 12 / 5 =
        // 2.
        const int32_t rows = (frames + perRow - 1) / perRow;
        // Column 0 comes first, then each frame with one separator column. 5 frames of 6 by 4 per
        // row in 2 rows make a sheet of 36 by 10.
        const int32_t width = 1 + perRow * (w + 1), height = rows * (h + 1);
        Picture(name + ".bmp", width, height, [&](int32_t x, int32_t y) {
            const int32_t r = y / (h + 1), c = (x - 1) / (w + 1);
            // Column 0 is settled before the cell number is used, since x - 1 would be negative
            // there.
            if (x == 0) return y % (h + 1) == 0 ? kMagenta : kRed;  // the row marks
            // The last column of a cell separates frames, and cells past the last frame are
            // separators throughout, which ends the scan of that row.
            const bool gap = (x - 1) % (w + 1) == w || r * perRow + c >= frames;
            // Tested before the mark row, so gaps on that row stay separators and split the marks
            // into single frames.
            if (gap) return kMagenta;
            if (y % (h + 1) == 0) return kRed;  // the frame's mark above it
            return frameColour(r * perRow + c);
        });
    }
};

TEST_F(MediaTest, RasterItemsPlainAndMasked) {
    // "plain": red with a black column, no mask. "masked": the same with a
    // mask that hides the right half.
    const auto colours = [](int32_t x, int32_t) { return x == 1 ? kBlack : kRed; };
    Picture("plain.bmp", 32, 16, colours);
    Picture("masked.bmp", 32, 16, colours);
    Picture("masked.msk", 32, 16, [](int32_t x, int32_t) { return x < 16 ? kWhite : kBlack; });

    // Reporting is on during the first load of "plain", which has no mask file. The count of 0
    // further down shows that the failed try for the mask did not end the program.
    ReportFileErrors();  // a missing mask is no fatal failure
    UiRasterItem plain, masked;
    UiRasterItemInit(&plain, 0);
    UiRasterItemInit(&masked, 0);
    // The case differs from the file's name, "plain.bmp", and the lookup is still expected to
    // succeed.
    plain.nRaster = RrResRegAddResource(uiGRasterRegister, "Plain");
    plain.x = 10;
    plain.y = 20;
    masked.nRaster = RrResRegAddResource(uiGRasterRegister, "masked");
    BaRect rect{};
    // Measuring is the first use of the item, so the raster is loaded by this call.
    EXPECT_EQ(UiRasterItemGetRect(&plain, 0, &rect), 1);
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    EXPECT_EQ(rect.width, 32);
    EXPECT_EQ(rect.height, 16);
    StopReporting();
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(static_cast<BaRaster*>(RrResRegGetResourcePtr(uiGRasterRegister, plain.nRaster))->mask, 0u);
    EXPECT_EQ(static_cast<BaRaster*>(RrResRegGetResourcePtr(uiGRasterRegister, masked.nRaster))->mask, 1u);
    // Both rasters are loaded by the two lookups above, so the cache counts two pictures: 16 rows
    // of stride bytes plus the raster structure for each.
    EXPECT_EQ(uiGRasterRegister->cpCache[0].sCurrentSize,
              2 * (16 * static_cast<BaRaster*>(RrResRegGetResourcePtr(uiGRasterRegister, plain.nRaster))->stride +
                   int32_t(sizeof(BaRaster))));

    // 100 plus the offset (10, 20) puts the corner at (110, 120) and the last pixel of 32 by 16 at
    // (141, 135). Pixels 109 and 142 lie just outside.
    EXPECT_EQ(UiRasterItemRender(&plain, 0, 100, 100), 1);
    EXPECT_TRUE(near(At(110, 120), kRed));
    EXPECT_TRUE(near(At(111, 120), kBlack)) << "an opaque copy draws black";
    EXPECT_TRUE(near(At(141, 135), kRed));
    EXPECT_TRUE(IsBackground(142, 120));
    EXPECT_TRUE(IsBackground(109, 120));

    // Without an offset the picture starts at (300, 300), and the visible half covers x 300 to
    // 315.
    EXPECT_EQ(UiRasterItemRender(&masked, 0, 300, 300), 1);
    EXPECT_TRUE(near(At(300, 300), kRed));
    EXPECT_TRUE(near(At(315, 315), kRed));
    EXPECT_TRUE(IsBackground(316, 300)) << "the mask hides the right half";
    EXPECT_TRUE(IsBackground(331, 315));

    UiRasterItem none;
    UiRasterItemInit(&none, 0);
    EXPECT_EQ(UiRasterItemRender(&none, 0, 0, 0), 0);
    // The name gets an index although no file stands behind it; the failure shows when the raster
    // is asked for.
    none.nRaster = RrResRegAddResource(uiGRasterRegister, "absent");
    EXPECT_EQ(UiRasterItemRender(&none, 0, 0, 0), 0);
    EXPECT_EQ(UiRasterItemGetRect(&none, 0, &rect), 0);
    // The rectangle still held a width of 32 from the first item, so 0 proves that the failed call
    // cleared it.
    EXPECT_EQ(rect.width, 0);
    EXPECT_TRUE(debug.has("Warning in UiRasterRead - failed to read raster"));
    EXPECT_TRUE(debug.has("UiRasterItemRender - invalid raster"));
}

TEST_F(MediaTest, RasterItemRecords) {
    UiRasterItem item;
    UiRasterItemInit(&item, 0);
    // There is no such picture in the folder. Writing and reading a record needs just the name.
    item.nRaster = RrResRegAddResource(uiGRasterRegister, "logo");
    item.x = -3;
    item.y = 7;
    item.nFlags = 2;
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    EXPECT_EQ(UiRasterItemWrite(&item, 0, out), 1);
    // Closing the memory stream hands its buffer over through d, and the test frees it after
    // reading.
    BaMemoryDescriptor d{};
    ASSERT_EQ(BaStreamClose(out, &d), 1);
    ASSERT_EQ(d.size, uiRASTERITEMRECORDSIZE);
    // Opening the UI anew replaces the registers, so the item can get its index back only through
    // the stored name.
    UiClose();
    ASSERT_EQ(UiOpen(1, base.c_str(), "", "", "", "", "", "", 0), 1);
    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    UiRasterItem back;
    UiRasterItemInit(&back, 0);
    EXPECT_EQ(UiRasterItemRead(&back, 0, in), 1);
    BaStreamClose(in, nullptr);
    BaMemoryFree(d.buffer);
    // Looked up by name in the new register rather than compared with the old index.
    EXPECT_EQ(back.nRaster, ResourceGetIndexFromName(uiGRasterRegister, "logo"));
    EXPECT_EQ(back.x, -3);
    EXPECT_EQ(back.y, 7);
    EXPECT_EQ(back.nFlags, 2u);
}

TEST_F(MediaTest, AnimSheetsAndFramesByPixel) {
    // With frames of 6 by 4 the sheet is 36 by 10, and its separator lines are at y 0 and 5.
    Sheet("eight", 8, 5, 6, 4);  // two rows: five frames, then three
    UiAnim* anim = UiAnimCreate((base + "eight").c_str());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->nFrames, 8);
    EXPECT_EQ(anim->nFrameWidth, 6);
    EXPECT_EQ(anim->nFrameHeight, 4);
    EXPECT_EQ(anim->frames[0].x, 1);
    EXPECT_EQ(anim->frames[0].y, 1);
    // Frame 6 is the second of the second row: x is 1 + 7 = 8 and y is 5 + 1 = 6.
    EXPECT_EQ(anim->frames[6].x, 8);
    EXPECT_EQ(anim->frames[6].y, 6);
    // The frames are drawn 20 apart, so their 6 pixels do not touch. Both opposite corners must
    // have the frame's colour, and the pixels just past the edges must be background.
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(UiAnimRenderFrame(anim, k, 20 * k, 50, 0), 1);
        EXPECT_TRUE(near(At(20 * k, 50), frameColour(k))) << k;
        EXPECT_TRUE(near(At(20 * k + 5, 53), frameColour(k))) << k;
        EXPECT_TRUE(IsBackground(20 * k + 6, 50)) << "frames are 6 wide";
        EXPECT_TRUE(IsBackground(20 * k, 54)) << "and 4 high";
    }
    // With 8 frames the highest valid number is 7.
    EXPECT_EQ(UiAnimRenderFrame(anim, 8, 0, 0, 0), 0);
    EXPECT_EQ(UiAnimRenderFrame(anim, -1, 0, 0, 0), 0);
    EXPECT_TRUE(debug.has("Error in anim render frame - invalid frame number"));
    UiAnimDestroy(&anim);
    EXPECT_EQ(anim, nullptr);

    // 120 frames of width 1 in one row exceed the limit, so the first 100 are kept and a warning
    // is given.
    Sheet("many", 120, 120, 1, 2);
    UiAnim* many = UiAnimCreate((base + "many").c_str());
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->nFrames, 100);
    EXPECT_TRUE(debug.has("max number of frames reached"));
    UiAnimDestroy(&many);

    // Separators only: no frame to show.
    Picture("empty.bmp", 10, 5, [](int32_t x, int32_t y) { return (x == 0 && y > 0) ? kRed : kMagenta; });
    EXPECT_EQ(UiAnimCreate((base + "empty").c_str()), nullptr);
    EXPECT_EQ(UiAnimCreate((base + "nothing").c_str()), nullptr);
}

TEST_F(MediaTest, AFrameBeyondTheSheetDrawsNothing) {
    // Row 0: two frames of width 5, the second at the right edge; row 1:
    // one frame of width 8, the last one, whose width all frames take.
    Picture("odd.bmp", 12, 10, [](int32_t x, int32_t y) {
        if (x == 0) return (y == 0 || y == 5) ? kMagenta : kRed;
        if (y == 0) return x == 6 ? kMagenta : kRed;
        if (y < 5) return x < 6 ? kGreen : (x == 6 ? kMagenta : kBlue);
        if (y == 5) return x <= 8 ? kRed : kMagenta;
        return x <= 8 ? kWhite : kMagenta;
    });
    UiAnim* anim = UiAnimCreate((base + "odd").c_str());
    ASSERT_NE(anim, nullptr);
    // The corners are (1, 1), (7, 1) and (1, 6).
    ASSERT_EQ(anim->nFrames, 3);
    EXPECT_EQ(anim->nFrameWidth, 8);
    EXPECT_EQ(UiAnimRenderFrame(anim, 2, 400, 400, 0), 1);
    EXPECT_TRUE(near(At(407, 403), kWhite));
    EXPECT_EQ(UiAnimRenderFrame(anim, 0, 200, 200, 0), 1);
    EXPECT_TRUE(near(At(200, 200), kGreen));
    // Drawn 8 wide, frame 0 covers sheet columns 1 to 8: five green, the separator at 6, then two
    // of blue. Screen x 207 shows column 8.
    EXPECT_TRUE(near(At(207, 200), kBlue)) << "as wide as the last frame";
    // Frame 1 starts at column 7 and would end at 15 in a sheet 12 wide, so its region is refused.
    EXPECT_EQ(UiAnimRenderFrame(anim, 1, 300, 300, 0), 0);
    EXPECT_TRUE(IsBackground(300, 300));
    EXPECT_TRUE(IsBackground(301, 301));
    UiAnimDestroy(&anim);
}

TEST_F(MediaTest, CycleFramesByMode) {
    Sheet("four", 4, 4, 3, 3);
    struct Case {
        int32_t mode;
        int32_t reverse;
        std::vector<int32_t> frames;  // at 0, 100, 200 ... after the start
    };
    // Rows are mode, reverse and the expected frames. Mode 1 shows an end frame twice when it
    // turns, and mode 2 stays on its last frame.
    const Case cases[] = {
        {0, 0, {0, 1, 2, 3, 0}},
        {1, 0, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1}},
        {2, 0, {0, 1, 2, 3, 3, 3}},
        {0, 1, {3, 2, 1, 0, 3}},
        {1, 1, {3, 2, 1, 0, 0, 1, 2, 3, 3}},
        {2, 1, {3, 2, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        UiAnimCycle cycle;
        UiAnimCycleInit(&cycle, 0);
        cycle.nAnim = RrResRegAddResource(uiGAnimRegister, "four");
        cycle.nFramePeriod = 100;
        cycle.nMode = c.mode;
        cycle.bReverse = c.reverse;
        // The start is not 0, so a frame taken from the bare clock value and not from the time
        // since the restart would be noticed.
        ASSERT_EQ(UiAnimCycleRestart(&cycle, 5000, 0), 1);
        // (4 - 1) * 100, the time at which the last frame appears.
        EXPECT_EQ(cycle.nPassTime, 300);
        std::vector<int32_t> shown;
        // Samples lie 50 into each period, away from the borders: step 6 is 650 after the start,
        // which is 6 whole periods.
        for (size_t i = 0; i < c.frames.size(); ++i)
            shown.push_back(UiAnimCycleGetFrame(&cycle, 5000 + int32_t(i) * 100 + 50));
        EXPECT_EQ(shown, c.frames) << "mode " << c.mode << " reverse " << c.reverse;
    }

    UiAnimCycle cycle;
    UiAnimCycleInit(&cycle, 0);
    cycle.nAnim = RrResRegAddResource(uiGAnimRegister, "four");
    cycle.nFramePeriod = 0;
    cycle.x = 5;
    cycle.y = 6;
    // The period of 0 is corrected to 1 during this call, so time 2 counted from start 0 shows
    // frame 2. The offset (5, 6) moves it to (105, 106).
    EXPECT_EQ(UiAnimCycleRender(&cycle, 2, 100, 100), 1);
    EXPECT_EQ(cycle.nFramePeriod, 1) << "a period below 1 is stored as 1";
    EXPECT_TRUE(near(At(105, 106), frameColour(2)));
    BaRect rect{};
    EXPECT_EQ(UiAnimCycleGetRect(&cycle, 0, &rect), 1);
    EXPECT_EQ(rect.x, 5);
    EXPECT_EQ(rect.width, 3);

    UiAnimCycle none;
    UiAnimCycleInit(&none, 0);
    // A cycle without an anim returns 0 quietly; the index of a missing anim further down also
    // returns 0 but must warn.
    EXPECT_EQ(UiAnimCycleRender(&none, 0, 0, 0), 0);
    EXPECT_EQ(UiAnimCycleRestart(&none, 0, 0), 0);
    EXPECT_EQ(UiAnimCycleRender(nullptr, 0, 0, 0), 0);
    none.nAnim = RrResRegAddResource(uiGAnimRegister, "absent");
    EXPECT_EQ(UiAnimCycleRender(&none, 0, 0, 0), 0);
    EXPECT_TRUE(debug.has("UiAnimCycleRender invalid anim pointer"));
}

TEST_F(MediaTest, CycleRecordsRestartOnRead) {
    Sheet("four", 4, 4, 3, 3);
    UiAnimCycle cycle;
    UiAnimCycleInit(&cycle, 0);
    cycle.nAnim = RrResRegAddResource(uiGAnimRegister, "four");
    cycle.nFramePeriod = 40;
    // The fields get values unlike those of UiAnimCycleInit, so a field that was not read back
    // would show.
    cycle.bReverse = 1;
    cycle.nMode = 2;
    cycle.x = 11;
    cycle.y = -12;
    cycle.nFlags = 3;
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    EXPECT_EQ(UiAnimCycleWrite(&cycle, 0, out), 1);
    BaMemoryDescriptor d{};
    ASSERT_EQ(BaStreamClose(out, &d), 1);
    ASSERT_EQ(d.size, uiANIMCYCLERECORDSIZE);
    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    UiAnimCycle back;
    UiAnimCycleInit(&back, 0);
    // The read time 777 differs from the 0 given at initialisation, which makes the restart
    // visible.
    EXPECT_EQ(UiAnimCycleRead(&back, 777, in), 1);
    BaStreamClose(in, nullptr);
    BaMemoryFree(d.buffer);
    EXPECT_EQ(back.nAnim, cycle.nAnim);
    EXPECT_EQ(back.nFramePeriod, 40);
    EXPECT_EQ(back.bReverse, 1);
    EXPECT_EQ(back.nMode, 2);
    EXPECT_EQ(back.x, 11);
    EXPECT_EQ(back.y, -12);
    EXPECT_EQ(back.nFlags, 3u);
    EXPECT_EQ(back.nStartTime2, 777) << "restarted at the read's time";
    // (4 - 1) * 40. The value is not in the record, so it shows that the anim was found while
    // reading.
    EXPECT_EQ(back.nPassTime, 120);
}

TEST_F(MediaTest, CursorsAreDrawnByTheirAlignment) {
    // One green pixel in the top-left corner marks where the picture lands.
    const auto colours = [](int32_t x, int32_t y) { return (x == 0 && y == 0) ? kGreen : kRed; };
    Picture("hand.bmp", 6, 8, colours);
    // White throughout, so the mask hides nothing.
    Picture("hand.msk", 6, 8, [](int32_t, int32_t) { return kWhite; });
    ASSERT_TRUE(folder.makeFile("hand.cd", "Alignment=uiCURSORALIGNMENTXY\r\nX=3\r\nY=5\r\n"));
    Picture("arrow.bmp", 6, 8, colours);
    ASSERT_TRUE(folder.makeFile("arrow.cd", "X=3\r\n"));  // no alignment: centre
    // Has no cursor file on purpose; creating it must fail at the end of the test.
    Picture("bare.bmp", 6, 8, colours);

    const int32_t hand = RrResRegAddResource(uiGCursorRegister, "hand");
    auto* cursor = static_cast<UiCursor*>(RrResRegGetResourcePtr(uiGCursorRegister, hand));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->nAlignment, uiCURSORALIGNMENTXY);
    // The hot spot (3, 5) falls on (100, 100), so the corner is at (97, 95).
    EXPECT_EQ(UiCursorRender(cursor, 100, 100, 0), 1);
    EXPECT_TRUE(near(At(97, 95), kGreen));
    EXPECT_TRUE(near(At(102, 102), kRed));
    EXPECT_TRUE(IsBackground(96, 95));
    EXPECT_TRUE(IsBackground(97, 94));

    // Created directly from the path and therefore destroyed by the test, while "hand" belongs to
    // its register.
    UiCursor* arrow = UiCursorCreate((base + "arrow").c_str());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->nAlignment, uiCURSORALIGNMENTCENTRE);
    EXPECT_EQ(arrow->nY, 0);
    const struct {
        int32_t alignment;
        int32_t x, y;  // where the top-left corner lands for (300, 300)
    } cases[] = {{uiCURSORALIGNMENTCENTRE, 297, 296}, {uiCURSORALIGNMENTTOPLEFT, 300, 300},
                 {uiCURSORALIGNMENTTOPRIGHT, 294, 300}, {uiCURSORALIGNMENTBOTTOMLEFT, 300, 292},
                 {uiCURSORALIGNMENTBOTTOMRIGHT, 294, 292}, {77, 300, 300}};
    // For the 6 by 8 picture centre takes off (3, 4) and bottom right (6, 8). The value 77 is no
    // alignment and is drawn like top left, with a warning.
    for (const auto& c : cases) {
        // The places overlap, so pixels of the previous draw would spoil the background check
        // without this.
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
        arrow->nAlignment = c.alignment;
        UiCursorRender(arrow, 300, 300, 0);
        EXPECT_TRUE(near(At(c.x, c.y), kGreen)) << c.alignment;
        EXPECT_TRUE(IsBackground(c.x - 1, c.y)) << c.alignment;
    }
    EXPECT_TRUE(debug.has("Warning in UiCursorRender - invalid cursor alignment"));
    UiCursorDestroy(&arrow);
    EXPECT_EQ(arrow, nullptr);
    // The picture itself reads, so the null comes from the missing data file, as the warning
    // checked next confirms.
    EXPECT_EQ(UiCursorCreate((base + "bare").c_str()), nullptr) << "no cursor file";
    EXPECT_TRUE(debug.has("Error reading data for cursor"));
}

TEST_F(MediaTest, TexturesWithTheirMaskThenWithout) {
    Picture("wall.bmp", 8, 8, [](int32_t, int32_t) { return kRed; });
    // The mask of a texture is a second picture with "m" added to the name, unlike the ".msk"
    // files of rasters.
    Picture("wallm.bmp", 8, 8, [](int32_t x, int32_t) { return x < 4 ? kWhite : kBlack; });
    Picture("floor.bmp", 8, 8, [](int32_t, int32_t) { return kBlue; });
    // A marker path, set so that a load which changes the search path without restoring it is
    // noticed.
    ASSERT_EQ(BaImageSetPath("kept\\"), 1);
    ReportFileErrors();  // the missing mask of "floor" is no fatal failure
    auto* wall = static_cast<BaTexture*>(
        RrResRegGetResourcePtr(uiGTextureRegister, RrResRegAddResource(uiGTextureRegister, "Wall")));
    auto* floor = static_cast<BaTexture*>(
        RrResRegGetResourcePtr(uiGTextureRegister, RrResRegAddResource(uiGTextureRegister, "floor")));
    EXPECT_EQ(RrResRegGetResourcePtr(uiGTextureRegister, RrResRegAddResource(uiGTextureRegister, "none2")),
              nullptr);
    StopReporting();
    EXPECT_EQ(exits, 0);
    EXPECT_STREQ(BaImageGetPath(), "kept\\") << "the search path is put back";
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(floor, nullptr);
    // The texture was added as "Wall", yet its mask name is expected in lower case.
    EXPECT_STREQ(wall->maskName, "wallm");
    EXPECT_STREQ(floor->maskName, "");
    // Loaded textures add nothing to this register's cache size, unlike the rasters in the first
    // test.
    EXPECT_EQ(uiGTextureRegister->cpCache[0].sCurrentSize, 0);
    EXPECT_TRUE(debug.has("error loading texture resource"));
    // The search path outlives the test, so the marker is removed again.
    BaImageSetPath("");
}

TEST_F(MediaTest, ImageColours) {
    BaImage* image = BaImageCreate(2, 1, 8);
    ASSERT_NE(BaImageCreatePixels(image), 0);
    // With every other entry black, green is found at index 3 alone.
    for (int32_t i = 0; i < 256; ++i) image->palette[i] = kBlack;
    image->palette[3] = kGreen;
    image->pixels[0] = 3;
    image->pixels[1] = 0;
    // Starts at a value that is not the answer, so the 3 below must have been written by the call.
    uint32_t pixel = 99;
    EXPECT_EQ(UiImageGetColour(image, &kGreen, &pixel), 1);
    EXPECT_EQ(pixel, 3u);
    EXPECT_EQ(UiImageIsColour(image, &kGreen, 3), 1);
    EXPECT_EQ(UiImageIsColour(image, &kGreen, 0), 0);
    // Blue gets its own entry first, so the replacement finds index 4 exactly. The black pixel
    // must keep its index 0.
    image->palette[4] = kBlue;
    EXPECT_EQ(UiImageReplaceColour(image, &kGreen, &kBlue), 1);
    EXPECT_EQ(image->pixels[0], 4);
    EXPECT_EQ(image->pixels[1], 0);
    BaImageDestroy(image);
}

}  // namespace
