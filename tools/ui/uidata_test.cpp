// The UI library on the kit's sample data: the game reads the installation
// settings through the UI's property lists, opens the UI library on the
// kit's folders, draws a picture, the anim and two cursors through the
// software device, and plays its sounds.
#include "tools/ui/uidata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "host/audio/audio.h"
#include "platform/sound/sound.h"
#include "race/app/app.h"
#include "race/app/seams.h"
#include "tools/testing/tools_fixture.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/fonts/fonts.h"
#include "ui/media/media.h"
#include "ui/testing/ui_testing.h"
#include "ui/ui_seams.h"

namespace {

// Alpha is left out of the comparison, and each colour channel may differ by up to 8: against the
// background's red of 40, values from 32 to 48 pass.
bool near(const BaColour& a, const BaColour& b) {
    return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 && std::abs(a.blue - b.blue) <= 8;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a file missing from one folder shows up as a difference from its non-empty twin.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a freshly written data folder of its own. The screen stays null until a test
// creates it, and TearDown takes a non-null screen as the sign that a render target has to be
// popped.
struct UiDataTest : kttest::ToolsFixture {
    TempFolder folder;
    // Ends in a separator, as KtUiDataWrite demands and as the plain string joins below rely on.
    std::string root;
    BaRaster* screen = nullptr;
    static constexpr BaColour kBackground{40, 80, 120, 255};

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtUiDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    }
    // The library is closed before the loopback sound library under it, and the target is popped
    // before its raster is destroyed, so that the target stack does not keep a dead raster.
    void TearDown() override {
        UiClose();
        sndtest::CloseLoopbackLibrary();
        ZrAppSeamsReset();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
        ToolsFixture::TearDown();
    }
    BaColour At(int32_t x, int32_t y) {
        // The starting value gives a failed read a defined colour to return. EXPECT lets the test
        // run on, so the caller still compares this colour.
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(BaRasterReadPixel(&c, screen, x, y), 1);
        return c;
    }
    bool IsBackground(int32_t x, int32_t y) { return near(At(x, y), kBackground); }
};

// The walk covers the first folder and looks up each file's twin in the second by its relative
// path. The count then catches a file that both runs left out, which the comparison alone would
// miss.
TEST_F(UiDataTest, TheKitWritesTheSameBytesEveryRun) {
    TempFolder again;
    const std::string second = again.path() + "/";
    ASSERT_EQ(KtUiDataWrite(second.c_str(), nullptr), 1);
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const auto relative = std::filesystem::relative(e.path(), root);
        EXPECT_EQ(slurp(e.path()), slurp(second / relative)) << relative;
    }
    // The terms add up to 83 files, and a new data file has to be added here. The last ones are 30
    // menu screens, 11 entry sounds, two menu fonts of four files each and the menu picture.
    EXPECT_EQ(files, 1 + 5 + 6 + 2 + 2 + 4 + 2 + 1 + 2 + 1 + 7 + 30 + 11 + 2 * 4 + 1)
        << "uitest.ui, ridename.fnt and .ini, uitest2.ui and its seven pictures, then the menu screens, the entry "
           "sounds, the menu fonts and picture";
    // The pictures are BMP files the engine reads.
    BaImage* image = BaImageRead((root + "language/english/ui/images/" ktUIPANEL ".bmp").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 16);
    BaImageDestroy(image);
    EXPECT_EQ(slurp(root + "language/english/ui/images/zcorner1.bmp").substr(0, 2), "BM");
}

TEST_F(UiDataTest, TheUiLibraryDrawsAndPlaysFromTheKitsFolders) {
    // The game reads the installation settings through the property lists.
    UiSeamsInstall();
    // The settings have to be read before the two path getters below, whose results depend on
    // them. The paths mix separators: the root ends in a slash and the parts after it use
    // backslashes.
    ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
    const std::string language = ZrGetLanguagePath();
    EXPECT_EQ(language, root + "language\\english\\");
    const std::string data = ZrGetDataPath();
    EXPECT_EQ(data, root) << "CDInstall is off";

    // The loopback library takes the place of a sound device: nothing plays by itself, and
    // HaTestRender below pulls the mixed samples frame by frame.
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    ASSERT_EQ(UiOpen(1, (language + "ui\\images\\").c_str(), (language + "ui\\sound\\").c_str(),
                     (language + "ui\\fonts\\").c_str(), (data + "uidata\\anims\\").c_str(),
                     (data + "uidata\\cursors\\").c_str(), data.c_str(), (language + "ui\\screens\\").c_str(), 1),
              1);
    screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(BaRasterPushTarget(screen), 1);
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);

    // A picture without mask and a corner mark with one.
    UiRasterItem panel, corner;
    UiRasterItemInit(&panel, 0);
    UiRasterItemInit(&corner, 0);
    panel.nRaster = RrResRegAddResource(uiGRasterRegister, ktUIPANEL);
    corner.nRaster = uiGCornerRaster1;
    EXPECT_EQ(UiRasterItemRender(&panel, 0, 50, 60), 1);
    EXPECT_EQ(UiRasterItemRender(&corner, 0, 10, 10), 1);
    // The panel is 32 x 16 and drawn at (50, 60), so its corners are (50, 60) and (81, 75). Blue
    // rises by 124 over the 31 steps between the first and last column, and x = 82 is the first
    // column beyond it.
    EXPECT_TRUE(near(At(50, 60), BaColour{20, 40, 100, 255}));
    EXPECT_TRUE(near(At(81, 75), BaColour{20, 40, 224, 255}));
    EXPECT_TRUE(IsBackground(82, 60));
    // In the corner mark's own coordinates these are (0, 7), which is painted, and (5, 5), which
    // the mask leaves open to the background.
    EXPECT_TRUE(near(At(10, 17), BaColour{255, 255, 255, 255}));
    EXPECT_TRUE(IsBackground(15, 15)) << "the corner's mask";

    // The anim's third frame: the dot to the right of the centre.
    UiAnimCycle cycle;
    UiAnimCycleInit(&cycle, 0);
    cycle.nAnim = RrResRegAddResource(uiGAnimRegister, ktUIANIM);
    cycle.nFramePeriod = 100;
    ASSERT_EQ(UiAnimCycleRestart(&cycle, 1000, 0), 1);
    auto* anim = static_cast<UiAnim*>(RrResRegGetResourcePtr(uiGAnimRegister, cycle.nAnim));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->nFrames, ktUIANIMFRAMES);
    EXPECT_EQ(anim->nFrameWidth, ktUIANIMFRAMESIDE);
    EXPECT_EQ(anim->nFrameHeight, ktUIANIMFRAMESIDE);
    // The cycle started at 1000 with 100 per frame, so at 1250 it has run for 250 and stands in
    // frame 250 / 100 = 2, counted from 0.
    UiSetTime(1250);
    EXPECT_EQ(UiAnimCycleRender(&cycle, uiGTime, 200, 200), 1);
    int32_t dx, dy;
    KtUiAnimDot(2, &dx, &dy);
    // The frame is drawn at (200, 200) and its centre is (8, 8), hence 208. The point mirrored
    // through the centre has to show the bare disc, which tells this frame from the one half a
    // turn away.
    EXPECT_TRUE(near(At(208 + dx, 208 + dy), ktUIANIMDOT));
    EXPECT_TRUE(near(At(208 - dx, 208 - dy), ktUIANIMDISC));
    EXPECT_TRUE(IsBackground(200, 200)) << "outside the disc";
    UiSetTime(0);

    // The default cursor at its top-left corner, the hand at its hot spot.
    auto* arrow = static_cast<UiCursor*>(RrResRegGetResourcePtr(uiGCursorRegister, uiGDefaultCursor));
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(UiCursorRender(arrow, 300, 300, 0), 1);
    // This cursor is drawn with its top-left corner at the given point: (2, 5) lies inside the
    // arrow, (0, 0) on its black outline and (5, 2) beyond its slanting edge.
    EXPECT_TRUE(near(At(302, 305), ktUICURSORFILL));
    EXPECT_TRUE(near(At(300, 300), BaColour{0, 0, 0, 255}));
    EXPECT_TRUE(IsBackground(305, 302)) << "above the arrow's edge";
    auto* hand = static_cast<UiCursor*>(
        RrResRegGetResourcePtr(uiGCursorRegister, RrResRegAddResource(uiGCursorRegister, ktUIXYCURSOR)));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(UiCursorRender(hand, 100, 100, 0), 1);
    // The hot spot (3, 5) lands on (100, 100), so the picture starts at (97, 95). The column at x
    // = 96 is one to the left of it and must stay untouched.
    EXPECT_TRUE(near(At(97, 95), ktUIHANDBODY));
    EXPECT_TRUE(near(At(100, 100), ktUIHANDHOTSPOT));
    EXPECT_TRUE(IsBackground(96, 95));

    // The sounds from the language's sound folder, each heard at full
    // volume and then 25 dB down at the volume 0.75.
    for (const char* name : {ktUIPRESSSOUND, ktUIMOUSESOUND}) {
        const int32_t index = RrResRegAddResource(uiGSoundRegister, name);
        double levels[2];
        for (int i = 0; i < 2; ++i) {
            UiSoundSetVolume(i == 0 ? 1.0f : 0.75f);
            UiSoundPlay(index);
            SnUpdate();
            // Two interleaved channels, so two samples for each frame. The buffer holds 4410
            // frames, the whole length of one sound.
            std::vector<int16_t> mix(2 * ktUISOUNDFRAMES);
            ASSERT_EQ(HaTestRender(lpGDirectSound, mix.data(), ktUISOUNDFRAMES), 1);
            // The middle of the tone, once the mixer settled.
            levels[i] = 0;
            // Frames 1102 to 3306 are measured, about 0.1 s, which spans some 88 periods of the
            // 882 Hz tone and 132 of the 1323 Hz one. A cut period at either end therefore hardly
            // moves the level.
            const uint32_t from = ktUISOUNDFRAMES / 4, to = ktUISOUNDFRAMES * 3 / 4;
            // The index 2 * f picks one channel of the pair. The root mean square is scaled so
            // that 1.0 is full scale.
            for (uint32_t f = from; f < to; ++f) levels[i] += double(mix[2 * f]) * mix[2 * f];
            levels[i] = std::sqrt(levels[i] / (to - from)) / 32768.0;
            // Played once: the rest of it, then silence.
            SnUpdate();
            // This second stretch is rendered but not measured. It drains what is left of the
            // sound, so that the next pass measures its own playback alone.
            ASSERT_EQ(HaTestRender(lpGDirectSound, mix.data(), ktUISOUNDFRAMES), 1);
            SnUpdate();
        }
        // The loud pass must be clearly audible first, as the ratio below would mean nothing over
        // silence. A fall of 25 dB is a ratio of about 0.056.
        EXPECT_GT(levels[0], 0.1) << name;
        EXPECT_NEAR(20.0 * std::log10(levels[1] / levels[0]), -25.0, 0.5) << name;
    }
    EXPECT_GT(uiGSoundRegister->cpCache[0].sCurrentSize, 0);
    UiSoundSetVolume(1.0f);
}

TEST_F(UiDataTest, TheKitsFontsDrawInEachAlignment) {
    const std::string fonts = root + "language\\english\\ui\\fonts\\";
    ASSERT_EQ(UiOpen(1, "", "", fonts.c_str(), "", "", "", "", 0), 1);
    screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(BaRasterPushTarget(screen), 1);
    UiFont* bitmap = nullptr;
    UiFont* compressed = nullptr;
    {
        // Every font's description reads cleanly, the menus' too.
        uitest::DebugCatcher debug;
        bitmap = static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, uiGDefaultFont1));
        compressed = static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, uiGDefaultFont2));
        for (const char* name : {"oval1n", "line1n", "ridename"}) {
            const int32_t index = RrResRegAddResource(uiGFontRegister, name);
            EXPECT_NE(RrResRegGetResourcePtr(uiGFontRegister, index), nullptr) << name;
        }
        EXPECT_EQ(debug.text, "");
    }
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(bitmap->nType, uiFONTBITMAP);
    EXPECT_EQ(compressed->nType, uiFONTCOMPRESSED);
    EXPECT_EQ(bitmap->nHeight, ktUIDEFAULT1HEIGHT);
    EXPECT_EQ(compressed->nHeight, ktUIDEFAULT2HEIGHT);
    EXPECT_EQ(bitmap->CharSpacing, ktUIFONTSPACING);
    EXPECT_EQ(compressed->CharSpacing, ktUIFONTSPACING);
    for (UiFont* font : {bitmap, compressed}) {
        // The printable characters 32 to 126 all have a glyph. Character 127 is the first beyond
        // them and has no width.
        for (int c = 32; c < 127; ++c) EXPECT_GT(UiFontGetCharWidth(font, char(c)), 0) << c;
        EXPECT_EQ(UiFontGetCharWidth(font, char(127)), 0);
    }

    // Each alignment in a box of its own; what is drawn lies where the
    // alignment puts it, in the font's colour.
    const char* text = "Hello";
    struct Box {
        // The box starts inside out, so the first drawn pixel sets all four sides through min and
        // max. A right side still at -1 means that nothing was drawn.
        int32_t left = 640, right = -1, top = 480, bottom = -1;
        bool coloured = false;
    };
    for (UiFont* font : {bitmap, compressed}) {
        const BaColour colour = font == bitmap ? BaColour{255, 255, 255, 255} : ktUIDEFAULT2COLOUR;
        const int32_t width = UiFontGetStringWidth(font, text), h = font->nHeight;
        for (int32_t alignment = 0; alignment <= 5; ++alignment) {
            ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
            // The box is 200 wide and three lines high, so text that wraps or drops to a lower
            // line has room to show itself and fail the one-line check.
            const BaRect rect{100, 100, 200, 3 * h};
            EXPECT_EQ(UiFontRenderString(font, text, &rect, 0, -1, alignment, 2), 1);
            Box box;
            // The scan reaches beyond the box on all four sides, so that glyphs drawn outside it
            // are seen too.
            for (int32_t y = 90; y < 100 + 4 * h; ++y)
                for (int32_t x = 50; x < 350; ++x) {
                    const BaColour c = At(x, y);
                    if (near(c, kBackground)) continue;
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                    box.coloured = box.coloured || near(c, colour);
                }
            const std::string what = std::string(font == bitmap ? "default1" : "default2") + " alignment " +
                                     std::to_string(alignment);
            ASSERT_GE(box.right, 0) << what << ": nothing drawn";
            EXPECT_TRUE(box.coloured) << what;
            EXPECT_GE(box.top, 100) << what;
            EXPECT_LT(box.bottom, 100 + h) << what << ": one line";
            const bool right = alignment == 1 || alignment == 4;
            // Right alignments step left by the glyph width less the spacing.
            const int32_t n = int32_t(std::strlen(text));
            // Alignment 2 centres, 1 and 4 go right, and 0, 3 and 5 start at the left. For a right
            // alignment with a width of 50, five letters and spacing 1, the start is 300 - (50 -
            // 10) = 260 and the span 40, which ends at 300.
            const int32_t start = alignment == 2 ? 100 + (200 - width) / 2
                                  : right        ? 300 - (width - 2 * n * ktUIFONTSPACING)
                                                 : 100;
            // The slack allows for blank columns at the sides of the first and last glyph.
            EXPECT_GE(box.left, start - 2 * ktUIFONTSPACING) << what;
            EXPECT_LE(box.left, start + 4) << what;
            const int32_t span = right ? width - 2 * n * ktUIFONTSPACING : width;
            EXPECT_LE(box.right, start + span) << what;
            EXPECT_GE(box.right, start + span - 8) << what;
        }
    }

    // The compressed font as textured quads (blended by the glyph's shades).
    ASSERT_EQ(UiPolyFontOpen(), 1);
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    UiFont* poly = UiFontCreate((fonts + "default2").c_str());
    ASSERT_NE(poly, nullptr);
    // A second font made from the same file shares the glyph data of the registered one. Its
    // render function can still be replaced below without touching the other font.
    EXPECT_EQ(poly->pData, compressed->pData);
    poly->ops.RenderChar = UiCompressFontRenderCharAsPoly3;
    const BaRect rect{100, 100, 300, 40};
    EXPECT_EQ(UiFontRenderString(poly, "IIII", &rect, 0, -1, 0, 0), 1);
    int32_t lookups, hits, misses;
    UiPolyFontGetCacheStats(&lookups, &hits, &misses, nullptr, nullptr);
    // The four letters are the same glyph: the first lookup misses and fills the cache, the other
    // three hit.
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(misses, 1);
    int32_t lit = 0;
    for (int32_t y = 100; y < 100 + ktUIDEFAULT2HEIGHT; ++y)
        for (int32_t x = 100; x < 100 + UiFontGetStringWidth(poly, "IIII"); ++x) lit += At(x, y).red > kBackground.red + 60 ? 1 : 0;
    EXPECT_GT(lit, 4 * ktUIDEFAULT2HEIGHT) << "the strokes of four I";
    UiFontDestroy(&poly);
    UiPolyFontClose();
}

}  // namespace
