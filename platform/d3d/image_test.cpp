/*
 * Checks the conversion of 32-bit colours and palette images to 16-bit surface pixels and back,
 * from the mask arithmetic up to whole rasters. Much of it turns on one rule: in a layout without
 * alpha, pixel 0 is the transparent key, so an opaque colour has to be moved off 0, while layouts
 * with alpha keep the colour as given. The shift tests run on bare helpers that share one table.
 * The device tests install altered caps before Run, create rasters after it, and then compare raw
 * pixels on a raster's surface and often on its copy. The last test fills the driver state by hand
 * instead of starting a device.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

namespace {

using d3dtest::DebugCatcher;
using d3dtest::FailingMemory;
using d3dtest::Image;
using d3dtest::Image8;
using d3dtest::Pixel;
using d3dtest::Raster;
using d3dtest::SetPixel;
using d3dtest::SetTextureFormats;
using d3dtest::VideoMemoryTextures;

// Red in the top nibble: a layout no fixed writer knows.
const HvPixelFormat kRgba4444{hvPF_RGB | hvPF_ALPHA, 16, 0xF000, 0x0F00, 0x00F0, 0x000F, 0};

// Gives the reference pixel for a layout through HvFormatFromRgba, so the expected values do not
// come from the conversion code under test. It applies no key rule; callers pass the colour
// already adjusted.
uint32_t FromRgba(const HvPixelFormat& f, BaColour c) {
    return HvFormatFromRgba(&f, c.red, c.green, c.blue, c.alpha);
}

// ---------------------------------------------------------------- masks and shifts

TEST(D3DShiftTest, TopBitsOfMasks) {
    // Each pair is a mask and the expected bit index. For a mask with a gap the answer is the top
    // of the lowest run: 0xF0F0 gives 7, not 15. An empty mask gives 0, the same as mask 1, so the
    // result alone cannot tell a missing channel from a one-bit channel at the bottom.
    const uint32_t cases[][2] = {{0xF800, 15}, {0x7E0, 10}, {0x1F, 4},        {0x3E0, 9},
                                 {0xF0, 7},    {0xF, 3},    {0x8000, 15},     {0, 0},
                                 {1, 0},       {0x7, 2},    {0x80000000u, 31}, {0xF0F0, 7}};
    for (const auto& c : cases) EXPECT_EQ(_d3dMaskTopBit(c[0]), int32_t(c[1])) << std::hex << c[0];
}

// This path lifts a dark colour as a whole: {3, 5, 7} becomes {8, 8, 8}, but {200, 0, 0} stays as
// it is because the red bits already keep the pixel off 0. _d3dColoursPrepare, tested below, lifts
// channel by channel instead. In 565, alpha 127 counts as clear and gives pixel 0; 4444 and 1555
// carry alpha in the pixel, so their colour survives.
TEST(D3DShiftTest, ShiftedColoursFollowTheKeyRule) {
    const struct {
        const char* name;
        const HvPixelFormat* format;
        BaColour colour;
        BaColour expected;  // the colour the pixel should hold
    } cases[] = {
        {"565 opaque", &hvFormat565, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"565 dark", &hvFormat565, {3, 5, 7, 200}, {8, 8, 8, 255}},
        {"565 one bright channel", &hvFormat565, {200, 0, 0, 255}, {200, 0, 0, 255}},
        {"565 clear", &hvFormat565, {200, 100, 50, 127}, {0, 0, 0, 0}},
        {"4444 clear keeps its colour", &hvFormat4444, {200, 100, 50, 64}, {200, 100, 50, 64}},
        {"4444 dark opaque", &hvFormat4444, {0, 0, 0, 255}, {8, 8, 8, 255}},
        {"1555", &hvFormat1555, {10, 20, 30, 128}, {10, 20, 30, 128}},
        {"red on top", &kRgba4444, {255, 0, 136, 255}, {255, 0, 136, 255}},
        {"555", &hvFormat555, {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads the shared shift table for this layout. _d3dColourToPixelShifted takes no format
        // argument, so without this call it would convert with the table left by the previous
        // case.
        _d3dMaskShifts(c.format);
        const auto& k = c.colour;
        EXPECT_EQ(_d3dColourToPixelShifted(k.red, k.green, k.blue, k.alpha), FromRgba(*c.format, c.expected));
    }
    // Loads 565 again, since the last case left the 555 table behind. Red's mask tops out at bit
    // 15 and a colour byte at bit 7, so red moves left by 8: 200 (0xC8) becomes 0xC800. Blue tops
    // out at bit 4, so it moves right by 3: 50 becomes 6. A layout without alpha has an alpha mask
    // of 0.
    _d3dMaskShifts(&hvFormat565);
    const D3DShiftTable* t = _d3dShiftTable();
    EXPECT_EQ(t->red.shift, 8);
    EXPECT_EQ(t->red.left, 1);
    EXPECT_EQ(t->blue.shift, 3);
    EXPECT_EQ(t->blue.left, 0);
    EXPECT_EQ(t->alpha.mask, 0u);
}

TEST(D3DShiftTest, ColourKeyPreparation) {
    // The lift is to 8 because that is the smallest value to survive in a five-bit channel: 8 >> 3
    // is 1, while 7 >> 3 is 0. Alpha passes through for opaque colours, so 128 stays 128, and
    // anything below 128 is cleared in all four channels.
    const struct {
        BaColour in, out;
    } cases[] = {
        {{200, 0, 0, 255}, {200, 8, 8, 255}},     // each dark channel lifted on its own
        {{0, 0, 0, 128}, {8, 8, 8, 128}},         // alpha 128 is opaque
        {{7, 8, 9, 255}, {8, 8, 9, 255}},
        {{50, 60, 70, 127}, {0, 0, 0, 0}},        // below 128: transparent black
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
        {{100, 150, 200, 250}, {100, 150, 200, 250}},
    };
    // The size 6 here and in the call and loops below has to match the number of rows in the table
    // above.
    BaColour in[6], out[6];
    for (int i = 0; i < 6; ++i) in[i] = cases[i].in;
    _d3dColoursPrepare(out, in, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], cases[i].out) << i;
}

// ---------------------------------------------------------------- colours and pixels

struct D3DImageTest : d3dtest::DeviceTest {
    // Starts from a junk value with high bits set, so a conversion that wrote just the low 16 bits
    // would show up as a wrong pixel. The check is non-fatal, so the value is returned even after
    // a refusal.
    uint32_t ToPixel(BaColour c, intptr_t format) {
        uint32_t p = 0xDEADBEEF;
        EXPECT_EQ(D3DColourToPixel(&p, &c, format), 1);
        return p;
    }
    BaColour ToColour(uint32_t p, intptr_t format) {
        // Nonzero start values expose a channel that the conversion leaves unwritten.
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(D3DPixelToColour(&c, &p, format), 1);
        return c;
    }
    // Reads the entire raster back to get one texel, so the result has passed through the
    // read-back's own key and alpha handling. The image is made the raster's size because a
    // narrower one is refused.
    BaColour Texel(D3DRaster* raster, int32_t x, int32_t y) {
        Image out(raster->raster.width, raster->raster.height, BaColour{1, 1, 1, 1});
        EXPECT_EQ(D3DImageCopyFromRaster(out.get(), raster, 0), 1);
        return out.at(x, y);
    }
};

TEST_F(D3DImageTest, ColoursToPixelsByFormatCode) {
    Run();
    // A single colour follows other rules than an upload. In 565 opaque black becomes pixel 1, the
    // lowest blue bit, not 0x0841, and alpha 1 already counts as opaque where an upload needs 128.
    // Bits 8 and up of the code choose the layout, 0 means the display's, and the 0x8000 mipmap
    // bit makes no difference. In 4444 each channel keeps its top nibble: 0x12, 0x34, 0x56 with
    // alpha 0x78 gives 0x7135.
    const struct {
        const char* name;
        BaColour colour;
        intptr_t format;
        uint32_t pixel;
    } cases[] = {
        {"565 opaque black is not the key", {0, 0, 0, 255}, 0x200, 1},
        {"565 clear", {255, 255, 255, 0}, 0x200, 0},
        {"565 red", {255, 0, 0, 1}, 0x200, 0xF800},
        {"565 with the mipmap flag", {0, 255, 0, 255}, 0x8200, 0x07E0},
        {"display (565) black", {0, 0, 0, 255}, 0, 1},
        {"display clear", {9, 9, 9, 0}, 0, 0},
        {"display white", {255, 255, 255, 255}, 0, 0xFFFF},
        {"1555 clear black", {0, 0, 0, 0}, 0x100, 0},
        {"1555 opaque white", {255, 255, 255, 255}, 0x100, 0xFFFF},
        {"1555 half alpha", {0, 0, 255, 127}, 0x100, 0x001F},
        {"4444", {0x12, 0x34, 0x56, 0x78}, 0x300, 0x7135},
        {"4444 black", {0, 0, 0, 255}, 0x300, 0xF000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToPixel(c.colour, c.format), c.pixel);
    }
    // An unknown layout code is refused in both directions, and the output has to keep its old
    // value, which is why both variables start with recognisable contents.
    for (intptr_t unknown : {0x400, 0x700, 0x7F00}) {
        uint32_t p = 7;
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(D3DColourToPixel(&p, &c, unknown), 0);
        EXPECT_EQ(D3DPixelToColour(&c, &p, unknown), 0);
        EXPECT_EQ(p, 7u) << "nothing written";
        EXPECT_EQ(c, (BaColour{1, 2, 3, 4}));
    }
    BaColour c{};
    uint32_t p = 0;
    EXPECT_EQ(D3DColourToPixel(nullptr, &c, 0x200), 0);
    EXPECT_EQ(D3DColourToPixel(&p, nullptr, 0x200), 0);
    EXPECT_EQ(D3DPixelToColour(&c, nullptr, 0x200), 0);
}

TEST_F(D3DImageTest, PixelsRoundTripThroughColoursInEveryFormat) {
    Run();
    // Every pixel value comes back as itself: the colour holds all its bits.
    for (intptr_t format : {intptr_t(0), intptr_t(0x100), intptr_t(0x200), intptr_t(0x300)}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        int wrong = 0;
        // Covers all 65536 values but gives up after five mismatches, which keeps a broken layout
        // from running the full range. In 565 the awkward neighbours are 0, which reads as clear
        // and returns to 0, and 1, which reads as blue 8 and returns to 1.
        for (uint32_t p = 0; p <= 0xFFFF && wrong < 5; ++p) {
            if (ToPixel(ToColour(p, format), format) != p) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
    // Channels are widened by shifting in zeros, not by stretching to 255, so a full five-bit red
    // reads 31 << 3 = 248. In 1555 alpha is all or nothing, so 0x7C00 is red with alpha 0.
    EXPECT_EQ(ToColour(0, 0x200), (BaColour{0, 0, 0, 0})) << "the key";
    EXPECT_EQ(ToColour(0xF800, 0x200), (BaColour{248, 0, 0, 255}));
    EXPECT_EQ(ToColour(0x8000, 0x100), (BaColour{0, 0, 0, 255}));
    EXPECT_EQ(ToColour(0x7C00, 0x100), (BaColour{248, 0, 0, 0}));
    EXPECT_EQ(ToColour(0xF0F0, 0x300), (BaColour{0, 240, 0, 240}));

    // A colour comes back with the bits its layout keeps.
    const BaColour colours[] = {{255, 255, 255, 255}, {200, 100, 50, 255}, {17, 33, 65, 129}};
    // For {17, 33, 65, 129} the colour bytes come back as 16, 32, 64 in each layout. Alpha 129
    // comes back as 255 from 565 and 1555, and as 128 from 4444, which keeps its top four bits.
    for (const BaColour& k : colours) {
        EXPECT_EQ(ToColour(ToPixel(k, 0x200), 0x200),
                  (BaColour{uint8_t(k.red & 0xF8), uint8_t(k.green & 0xFC), uint8_t(k.blue & 0xF8), 255}));
        EXPECT_EQ(ToColour(ToPixel(k, 0x100), 0x100),
                  (BaColour{uint8_t(k.red & 0xF8), uint8_t(k.green & 0xF8), uint8_t(k.blue & 0xF8), 255}));
        EXPECT_EQ(ToColour(ToPixel(k, 0x300), 0x300),
                  (BaColour{uint8_t(k.red & 0xF0), uint8_t(k.green & 0xF0), uint8_t(k.blue & 0xF0),
                            uint8_t(k.alpha & 0xF0)}));
    }
}

TEST_F(D3DImageTest, TheDisplayFormatOfA555Display) {
    // The caps have to change before Run; the assertion below confirms that the back buffer took
    // the 555 layout, without which the pixel values here would be meaningless.
    InstallCaps([](HvCaps& c) { c.displayFormat = hvFormat555; });
    Run();
    ASSERT_TRUE(HvFormatEqual(&state->ddsdBackBuffer.format, &hvFormat555));
    EXPECT_EQ(ToPixel({255, 0, 0, 255}, 0), 0x7C00u);
    EXPECT_EQ(ToPixel({0, 0, 0, 255}, 0), 1u);
    EXPECT_EQ(ToColour(0x03E0, 0), (BaColour{0, 248, 0, 255}));
    int wrong = 0;
    // A 555 pixel has 15 colour bits, so the range ends at 0x7FFF; bit 15 belongs to no channel
    // and could not survive the trip.
    for (uint32_t p = 0; p < 0x8000; ++p)
        if (ToPixel(ToColour(p, 0), 0) != p) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------- uploads

TEST_F(D3DImageTest, UploadsApplyTheKeyRuleOnlyWithoutAlpha) {
    Run();
    // In the 565 row, opaque black is lifted to {8, 8, 8}, or 0x0841, red 200 gives 0xC800 plus
    // the lifted green and blue, 0xC841, and alpha 100 falls below 128 and becomes the key. In
    // 4444 the same grey keeps its colour and alpha: 90 >> 4 = 5 and 100 >> 4 = 6 give 0x6555. In
    // 1555 it keeps its colour with the alpha bit clear, 0x2D6B.
    Image image(4, 1);
    image.at(0, 0) = {0, 0, 0, 255};      // opaque black
    image.at(1, 0) = {200, 0, 0, 255};
    image.at(2, 0) = {90, 90, 90, 100};   // transparent
    image.at(3, 0) = {255, 255, 255, 255};
    const struct {
        uint32_t flags;
        uint16_t pixels[4];
        uint32_t translucent;
    } cases[] = {
        {0x204, {0x0841, 0xC841, 0x0000, 0xFFFF}, 1},
        {0x304, {0xF000, 0xFC00, 0x6555, 0xFFFF}, 1},
        {0x104, {0x8000, 0xE400, 0x2D6B, 0xFFFF}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        Raster r(4, 1, c.flags);
        ASSERT_EQ(r.created, 1);
        ASSERT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 1);
        // An upload has to leave the same pixels in the surface and in its copy.
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Pixel(r.surface(), x, 0), c.pixels[x]) << x;
            EXPECT_EQ(Pixel(r.copy(), x, 0), c.pixels[x]) << x;
        }
        EXPECT_EQ(r.get()->translucency, c.translucent);
    }
    // An opaque picture is not translucent.
    Raster r(4, 1, 0x204);
    Image opaque(4, 1, BaColour{10, 20, 30, 255});
    // Set beforehand so the check below proves that the upload clears an old flag, not merely that
    // it leaves a zero alone.
    r.get()->translucency = 1;
    ASSERT_EQ(D3DRasterSetImage(r.get(), opaque.get(), 0), 1);
    EXPECT_EQ(r.get()->translucency, 0u);
    EXPECT_EQ(image.at(0, 0), (BaColour{0, 0, 0, 255})) << "the caller's image is left alone";
}

TEST_F(D3DImageTest, PalettePicturesAndOffScreenRasters) {
    Run();
    Image8 image(3, 2);
    // The key rule is applied to palette entries. Entry 2 has alpha 0 and becomes pixel 0 despite
    // its red; entry 3, pure green, becomes 0x07E0 plus red and blue lifted to 8, which is 0x0FE1.
    // The rule must work on a private copy of the palette, as the caller's entries are compared
    // afterwards.
    image.palette[1] = {0, 0, 0, 255};
    image.palette[2] = {255, 0, 0, 0};
    image.palette[3] = {0, 255, 0, 255};
    image.at(0, 0) = 1;
    image.at(1, 0) = 2;
    image.at(2, 0) = 3;
    image.at(0, 1) = 3;
    Raster off(3, 2, 0);
    ASSERT_EQ(D3DRasterSetImage(off.get(), image.get(), 0), 1);
    EXPECT_EQ(Pixel(off.surface(), 0, 0), 0x0841);
    EXPECT_EQ(Pixel(off.surface(), 1, 0), 0x0000);
    EXPECT_EQ(Pixel(off.surface(), 2, 0), 0x0FE1) << "green, red and blue lifted to 8";
    EXPECT_EQ(Pixel(off.surface(), 0, 1), 0x0FE1);
    EXPECT_EQ(Pixel(off.surface(), 1, 1), 0x0841) << "palette entry 0 is opaque black";
    EXPECT_EQ(image.palette[2], (BaColour{255, 0, 0, 0})) << "the caller's palette is left alone";
    EXPECT_EQ(off.get()->translucency, 0u) << "only textures keep the flag";

    // Into a 1555 texture the palette's alpha goes straight through.
    Image8 square(2, 2);
    // Clear red keeps its colour bits and merely loses the alpha bit, giving 0x7C00. Under the key
    // rule it would have been 0.
    square.palette[0] = {255, 0, 0, 0};
    Raster texture(2, 2, 0x104);
    ASSERT_EQ(D3DRasterSetImage(texture.get(), square.get(), 0), 1);
    EXPECT_EQ(Pixel(texture.surface(), 1, 1), 0x7C00);
}

TEST_F(D3DImageTest, TheGenericWriterServesOtherLayouts) {
    // Offering this one texture layout makes the raster below take it, since its flags 0x004 name
    // no layout of their own. The assertion on the surface format guards that assumption.
    InstallCaps([](HvCaps& c) { SetTextureFormats(c, {kRgba4444}); });
    Run();
    Raster r(4, 1, 0x004);
    ASSERT_EQ(r.created, 1);
    ASSERT_TRUE(HvFormatEqual(&r.surface()->format, &kRgba4444));
    Image image(4, 1);
    image.at(0, 0) = {255, 0, 0, 255};
    image.at(1, 0) = {0x12, 0x34, 0x56, 0x78};
    image.at(2, 0) = {0, 0, 0, 0};
    image.at(3, 0) = {0, 0, 0, 255};
    ASSERT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 1);
    EXPECT_EQ(Pixel(r.surface(), 0, 0), 0xF00F);
    EXPECT_EQ(Pixel(r.surface(), 1, 0), 0x1357);
    EXPECT_EQ(Pixel(r.surface(), 2, 0), 0x0000);
    EXPECT_EQ(Pixel(r.surface(), 3, 0), 0x000F) << "not prepared: alpha carries the key";
}

TEST_F(D3DImageTest, MipmappedUploadsHalveByPointSampling) {
    InstallCaps(VideoMemoryTextures);
    Run();
    Raster r(64, 64, 0x8204);
    ASSERT_EQ(r.created, 1);
    Image image(64, 64);
    // The colours vary with x and y, so a texel sampled from the wrong place shows up. Blue starts
    // at 8 and so needs no lifting, which is why the expected colour below raises red and green
    // alone.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            image.at(x, y) = {uint8_t(x * 4), uint8_t(y * 4), uint8_t(8 + x + y), 255};
    ASSERT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 1);
    int32_t levels = 0;
    HvSurface* copy = r.copy();
    for (HvSurface* level = r.surface(); level; level = level->nextLevel, copy = copy->nextLevel) {
        SCOPED_TRACE(testing::Message() << "level " << levels);
        ASSERT_NE(copy, nullptr);
        int wrong = 0;
        for (int32_t y = 0; y < level->height; ++y)
            for (int32_t x = 0; x < level->width; ++x) {
                // Each level takes every second pixel of the one above, without averaging, so
                // level n at (x, y) equals the source at (x << n, y << n). At level 2, texel (3,
                // 1) comes from (12, 4) and holds red 48, green 16, blue 24.
                BaColour c = image.at(x << levels, y << levels);
                c.red = std::max<uint8_t>(c.red, 8);
                c.green = std::max<uint8_t>(c.green, 8);
                const uint32_t expected = FromRgba(hvFormat565, c);
                if (Pixel(level, x, y) != expected || Pixel(copy, x, y) != expected) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        ++levels;
    }
    // Sides 64, 32, 16, 8, 4, 2 and 1 make seven levels.
    EXPECT_EQ(levels, 7);

    // A palette picture is widened to colours first; every level is written.
    Raster paletted(8, 8, 0x8204);
    Image8 small(8, 8);
    small.palette[5] = {0, 0, 255, 255};
    // Blue sits just where both coordinates are even, the pixels that halving keeps, so every
    // level below the first is solid blue. An averaging filter would mix in black. Lifted blue is
    // 0x0800 + 0x0040 + 0x001F = 0x085F.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) small.at(x, y) = (x % 2 == 0 && y % 2 == 0) ? 5 : 0;
    ASSERT_EQ(D3DRasterSetImage(paletted.get(), small.get(), 0), 1);
    for (HvSurface* level = paletted.surface(); level; level = level->nextLevel)
        EXPECT_EQ(Pixel(level, 0, 0), 0x085F) << "level " << level->level;
    EXPECT_EQ(Pixel(paletted.surface()->nextLevel, 3, 3), 0x085F);
    EXPECT_EQ(Pixel(paletted.surface(), 1, 0), 0x0841);

    // A wide texture: its short side stays 1 for the last levels.
    Raster wide(16, 4, 0x8204);
    ASSERT_EQ(wide.created, 1);
    Image strip(16, 4, BaColour{255, 255, 255, 255});
    // Marks each level first, so one that the upload skips would still show 0x1234. The levels run
    // 16x4, 8x2, 4x1, 2x1, 1x1, and the check reads the last texel of each.
    for (HvSurface* level = wide.surface(); level; level = level->nextLevel)
        HvFill(level, nullptr, 0x1234);
    ASSERT_EQ(D3DRasterSetImage(wide.get(), strip.get(), 0), 1);
    for (HvSurface* level = wide.surface(); level; level = level->nextLevel)
        EXPECT_EQ(Pixel(level, level->width - 1, level->height - 1), 0xFFFF) << "level " << level->level;
}

TEST_F(D3DImageTest, AFailedHalvingFailsTheUpload) {
    Run();
    Raster r(64, 64, 0x8204);
    Image image(64, 64, BaColour{255, 0, 0, 255});
    for (int32_t failing : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing);
        // Scoped to one pass of the loop, so it is gone before the next pass and before the upload
        // after the loop, which has to succeed on the same raster despite the earlier failures.
        FailingMemory memory(failing);
        EXPECT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 0);
    }
    ASSERT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 1);
    // Level 6 is the 1x1 end of the chain, so its lifted red, 0xF841, shows that the retry got all
    // the way down.
    EXPECT_EQ(Pixel(HvSurfaceGetLevel(r.surface(), 6), 0, 0), 0xF841);
}

TEST_F(D3DImageTest, MismatchesAndRasterWithoutSurfacesAreRefused) {
    Run();
    DebugCatcher debug;
    Raster r(4, 4, 0x204), empty(0, 0, 0), asked(4, 4, 0x80);
    Image wrong(4, 2), right(4, 4);
    EXPECT_EQ(D3DRasterSetImage(r.get(), wrong.get(), 0), 0);
    EXPECT_EQ(DebugCatcher::text, "D3DRasterSetImage(): Mismatch between raster sizes\n");
    EXPECT_EQ(D3DRasterSetImage(asked.get(), right.get(), 0), 0) << "no surface of its own";
    // Matches the raster's 0x0 size, so the refusal cannot be put down to a size mismatch.
    Image none(0, 0);
    EXPECT_EQ(D3DRasterSetImage(empty.get(), none.get(), 0), 0);

    // Images the writers cannot walk.
    Image narrow(4, 4);
    // Four 32-bit pixels need 16 bytes a row, so a stride of 8 would make rows overlap. The size
    // matches the raster, which leaves the stride as the reason for refusal; the palette and depth
    // cases below work the same way.
    narrow.image.stride = 8;
    EXPECT_EQ(D3DRasterSetImage(r.get(), narrow.get(), 0), 0);
    Image8 bare(4, 4);
    bare.image.palette = nullptr;
    EXPECT_EQ(D3DRasterSetImage(r.get(), bare.get(), 0), 0);
    Image odd(4, 4);
    odd.image.depth = 16;
    EXPECT_EQ(D3DRasterSetImage(r.get(), odd.get(), 0), 0);
    EXPECT_EQ(D3DRasterSetImage(r.get(), nullptr, 0), 0);
    EXPECT_EQ(D3DRasterSetImage(nullptr, right.get(), 0), 0);

    // Comes last because the raster is of no use to the earlier cases once its copy is lost.
    HvSurfaceMarkLost(r.copy());
    EXPECT_EQ(D3DRasterSetImage(r.get(), right.get(), 0), 0) << "the copy cannot be locked";
}

// ---------------------------------------------------------------- read-back

TEST_F(D3DImageTest, ReadBackByLayoutAndType) {
    Run();
    Raster off(4, 2, 0), texture(4, 2, 0x204), alpha(4, 2, 0x104), nibbles(4, 2, 0x304);
    // Pixels are written straight to the surfaces, so read-back is tested apart from the upload
    // code. The same value 0 must read as clear from the off-screen raster and as opaque black
    // from the 565 texture: the raster's type decides, not the layout.
    for (Raster* r : {&off, &texture}) {
        SetPixel(r->surface(), 0, 0, 0x0000);
        SetPixel(r->surface(), 1, 0, 0xF800);
        SetPixel(r->surface(), 2, 1, 0x001F);
    }
    EXPECT_EQ(Texel(off.get(), 0, 0), (BaColour{0, 0, 0, 0})) << "the off-screen key";
    EXPECT_EQ(Texel(texture.get(), 0, 0), (BaColour{0, 0, 0, 255})) << "opaque black in a texture";
    EXPECT_EQ(Texel(off.get(), 1, 0), (BaColour{248, 0, 0, 255}));
    EXPECT_EQ(Texel(texture.get(), 2, 1), (BaColour{0, 0, 248, 255}));
    SetPixel(alpha.surface(), 3, 1, 0x83E0);
    SetPixel(alpha.surface(), 2, 1, 0x001F);
    EXPECT_EQ(Texel(alpha.get(), 3, 1), (BaColour{0, 248, 0, 255}));
    EXPECT_EQ(Texel(alpha.get(), 2, 1), (BaColour{0, 0, 248, 0}));
    // The nibbles run alpha, red, green, blue, and each is moved to the top of its byte: 8, F, 4,
    // A read as alpha 0x80, red 0xF0, green 0x40, blue 0xA0.
    SetPixel(nibbles.surface(), 1, 1, 0x8F4A);
    EXPECT_EQ(Texel(nibbles.get(), 1, 1), (BaColour{0xF0, 0x40, 0xA0, 0x80}));

    // Through a one-pixel view, as the engine reads a pixel.
    Raster view(0, 0, 0);
    // Picks the single pixel at (1, 0), set to 0xF800 above. The view starts with no size or
    // surface and shares the off-screen raster's pixels.
    const BaRect one{1, 0, 1, 1};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), off.get(), reinterpret_cast<intptr_t>(&one)), 1);
    BaColour pixel{};
    // Uses the colour variable itself as the pixel memory of a 1x1 image with 32 bits a pixel and
    // a 4-byte stride, so the read-back writes directly into it.
    BaImage single{0, 1, 1, 32, 4, reinterpret_cast<uint8_t*>(&pixel), nullptr};
    ASSERT_EQ(D3DImageCopyFromRaster(&single, view.get(), 0), 1);
    EXPECT_EQ(pixel, (BaColour{248, 0, 0, 255}));

    Image small(3, 2), deep(8, 8);
    EXPECT_EQ(D3DImageCopyFromRaster(small.get(), off.get(), 0), 0) << "narrower than the raster";
    EXPECT_EQ(D3DImageCopyFromRaster(deep.get(), off.get(), 0), 1) << "larger is fine";
    Image8 paletted(4, 2);
    EXPECT_EQ(D3DImageCopyFromRaster(paletted.get(), off.get(), 0), 0);
    Image bare(4, 2);
    bare.image.pixels = nullptr;
    EXPECT_EQ(D3DImageCopyFromRaster(bare.get(), off.get(), 0), 0);
    Raster empty(0, 0, 0);
    EXPECT_EQ(D3DImageCopyFromRaster(deep.get(), empty.get(), 0), 0) << "nothing to lock";
}

// ---------------------------------------------------------------- the format query

TEST_F(D3DImageTest, RasterFormatForAnImage) {
    // Texture sides are rounded down to a power of two, the smaller one is used for both, and the
    // result is held within the limits: 100x60 gives 64 and 32, so 32x32. A limit of 0 means no
    // limit. The format byte is the code shifted down by 8, so 565 is 0x02, and 0x82 with mipmaps,
    // which needs both the request flag and a mip filter in the caps.
    const struct {
        const char* name;
        int32_t width, height;
        uint32_t flags;
        int32_t minSide, maxSide;
        uint32_t filters;
        int ok;
        int32_t outWidth, outHeight;
        uint8_t type, formatByte;
    } cases[] = {
        {"texture, sides 8 to 256", 100, 60, 4, 8, 256, 0, 1, 32, 32, 4, 0x02},
        {"texture, sides 8 to 32", 300, 300, 4, 8, 32, 0, 1, 32, 32, 4, 0x02},
        {"raised to the smallest", 1, 3, 4, 8, 256, 0, 1, 8, 8, 4, 0x02},
        {"no limits", 200, 130, 4, 0, 0, 0, 1, 128, 128, 4, 0x02},
        {"mipmaps with mip filters", 64, 64, 0x8004, 1, 256, hvFILTER_MIPNEAREST, 1, 64, 64, 4, 0x82},
        {"mipmaps without", 64, 64, 0x8004, 1, 256, hvFILTER_LINEAR, 1, 64, 64, 4, 0x02},
        {"mip filters, no request", 64, 64, 4, 1, 256, hvFILTER_LINEARMIPLINEAR, 1, 64, 64, 4, 0x02},
        {"off-screen keeps the size", 100, 60, 0, 8, 256, 0, 1, 100, 60, 0, 0x02},
        {"back buffer", 640, 480, 2, 8, 256, 0, 1, 640, 480, 2, 0x02},
        {"type 3", 16, 16, 3, 8, 256, 0, 0, 0, 0, 0, 0},
        {"type 5", 16, 16, 5, 8, 256, 0, 0, 0, 0, 0, 0},
        {"off-screen in another format", 16, 16, 0x100, 8, 256, 0, 0, 0, 0, 0, 0},
    };
    // Run is not called here, so the display layout, side limits and filters that the query reads
    // are supplied directly.
    state->ddsdPrimary.format = hvFormat565;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->nMinTextureSide = c.minSide;
        state->nMaxTextureSide = c.maxSide;
        state->d3dHalCaps.textureFilter = c.filters;
        Image image(c.width, c.height);
        D3DRaster out{};
        ASSERT_EQ(D3DImageQueryRasterFormat(&out, image.get(), c.flags), c.ok);
        // A refused query is judged by its return value alone; the zeros in those rows are
        // placeholders.
        if (!c.ok) continue;
        EXPECT_EQ(out.raster.width, c.outWidth);
        EXPECT_EQ(out.raster.height, c.outHeight);
        EXPECT_EQ(out.raster.depth, 16);
        EXPECT_EQ(out.raster.type, c.type);
        EXPECT_EQ(out.raster.formatCode, c.formatByte);
    }
    D3DRaster out{};
    Image image(4, 4);
    EXPECT_EQ(D3DImageQueryRasterFormat(nullptr, image.get(), 4), 0);
    EXPECT_EQ(D3DImageQueryRasterFormat(&out, nullptr, 4), 0);
    image.image.width = 0;
    EXPECT_EQ(D3DImageQueryRasterFormat(&out, image.get(), 4), 0);
    // Empties the fields this test filled in by hand, so the fixture gets its state back without
    // invented caps or limits.
    state->ddsdPrimary = D3DSurfaceDesc{};
    state->nMinTextureSide = state->nMaxTextureSide = 0;
    state->d3dHalCaps = HvCaps{};
}

}  // namespace
