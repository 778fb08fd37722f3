/*
 * Checks the image module through its public calls: the life of records and pixel blocks, copying
 * and row unpacking, mask alpha and gamma, resampling, and reading by name through the search
 * path. Tests build small pictures in memory with makeImage and setPixel, run one operation and
 * compare single pixels or palette entries with values worked out by hand; the reading test writes
 * BMP files to a temporary folder first. The module keeps shared state between calls (pool, search
 * path, gamma table), so a test sets the path or gamma it depends on. Images are destroyed by the
 * test that made them, except where the close itself is being checked.
 */
#include "engine/images/images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/images/testing/image_testing.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using namespace imagetest;

// The four fixtures add nothing to ImageTest; they only sort the tests into named groups. No test
// calls BaImageOpen before its first create, so the shared base has to have the module open by
// then.
struct ImageRecordTest : ImageTest {};
struct ImageColourTest : ImageTest {};
struct ImageResampleTest : ImageTest {};
struct ImagePathTest : ImageTest {};

// Joins the two creation steps and leaves nothing behind when the second fails: the record goes
// back to the pool before null is returned. The new pixels and palette are not cleared, so a test
// must write every value it later compares. The caller destroys the image.
BaImage* makeImage(int32_t width, int32_t height, int32_t depth) {
    BaImage* image = BaImageCreate(width, height, depth);
    if (image && !BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    return image;
}

// For depth 32 only, since x is scaled by four bytes; x and y are not checked against the size.
// Rows are found through the stride, not the width.
void setPixel(BaImage* image, int32_t x, int32_t y, BaColour c) {
    std::memcpy(image->pixels + size_t(y) * size_t(image->stride) + size_t(x) * 4, &c, 4);
}

// BaColour has no comparison of its own, so the four channels are compared one by one, alpha
// included.
bool sameColour(BaColour a, BaColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// ---------------------------------------------------------------- records

TEST_F(ImageRecordTest, PixelBlockHoldsRowsOnFourByteStridesThenThePalette) {
    // The stride is the row's bytes rounded up to a multiple of 4: 5 pixels of depth 8 take 5
    // bytes and get 8, while 3 pixels of depth 32 take 12 and need no padding.
    const struct {
        int32_t width, height, depth, stride;
    } cases[] = {{1, 1, 8, 4}, {5, 3, 8, 8}, {8, 2, 8, 8}, {3, 2, 32, 12}, {640, 480, 32, 2560}};
    for (const auto& c : cases) {
        BaImage* image = BaImageCreate(c.width, c.height, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->flags, 0u);
        EXPECT_EQ(image->pixels, nullptr);
        ASSERT_EQ(BaImageCreatePixels(image), 1);
        EXPECT_EQ(image->stride, c.stride) << c.width << " x " << c.depth;
        EXPECT_EQ(image->flags & baIMAGEOWNPIXELS, uint32_t(baIMAGEOWNPIXELS));
        if (c.depth == 8) {
            // The palette shares the pixel block and starts right after the last row: for 5 x 3
            // that is 8 x 3 = 24 bytes in. One free therefore releases both.
            ASSERT_EQ(reinterpret_cast<uint8_t*>(image->palette), image->pixels + c.stride * c.height);
            // The whole palette is inside the block (ASan checks the far end).
            image->palette[255] = BaColour{1, 2, 3, 4};
        } else {
            EXPECT_EQ(image->palette, nullptr);
        }
        EXPECT_EQ(BaImageCreatePixels(image), 0) << "already has pixels";
        EXPECT_EQ(BaImageDestroyPixels(image), 1);
        // After the free, pointers and flag must all be reset, as a stale pixel pointer would make
        // a later BaImageCreatePixels refuse and a stale flag would invite a second free.
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->palette, nullptr);
        EXPECT_EQ(image->flags, 0u);
        EXPECT_EQ(BaImageDestroyPixels(image), 0) << "owns none";
        EXPECT_EQ(BaImageDestroy(image), 1);
    }
}

TEST_F(ImageRecordTest, CreateRefusesOtherDepthsAndSizesOutsideTheLimits) {
    // Most rows break a single rule. The last two keep both sides in range and exceed only the
    // total: 4097 x 4096 is 4096 pixels over the 16777216 allowed, and 16384 x 1025 is 16384 over.
    const struct {
        int32_t width, height, depth;
    } refused[] = {{4, 4, 0},         {4, 4, 16},         {4, 4, 24},    {0, 4, 8},          {4, 0, 32},
                   {-1, 4, 8},        {4, -4, 8},         {16385, 1, 8}, {1, 16385, 32},     {INT32_MAX, 1, 8},
                   {4097, 4096, 32},  {16384, 1025, 8}};
    for (const auto& c : refused)
        EXPECT_EQ(BaImageCreate(c.width, c.height, c.depth), nullptr)
            << c.width << " x " << c.height << " depth " << c.depth;
    // The largest sizes still accepted; 4096 x 4096 is exactly 2^24 pixels. Only records are made
    // here, so no large pixel block is allocated.
    for (auto size : {std::pair{16384, 1}, std::pair{1, 16384}, std::pair{4096, 4096}}) {
        BaImage* image = BaImageCreate(size.first, size.second, 8);
        ASSERT_NE(image, nullptr) << size.first << " x " << size.second;
        BaImageDestroy(image);
    }
}

TEST_F(ImageRecordTest, AnImagePointingAtForeignPixelsLeavesThemAlone) {
    uint8_t buffer[4] = {9, 8, 7, 6};
    BaImage* image = BaImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);
    // Pixels are attached by hand and baIMAGEOWNPIXELS stays clear. The buffer lives on the stack,
    // so any attempt by the image to free it would be an error.
    image->pixels = buffer;
    image->stride = 4;
    // Having pixels is enough to be refused, owned or not; otherwise the foreign pointer would be
    // overwritten.
    EXPECT_EQ(BaImageCreatePixels(image), 0);
    // Returns 0 because nothing is owned, and the pointer must survive the call.
    EXPECT_EQ(BaImageDestroyPixels(image), 0);
    EXPECT_EQ(image->pixels, buffer);
    EXPECT_EQ(BaImageDestroy(image), 1);
    EXPECT_EQ(buffer[0], 9);

    int32_t w = 0, h = 0, d = 0;
    BaImage* other = BaImageCreate(7, 3, 8);
    EXPECT_EQ(BaImageGetSize(other, &w, &h, &d), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(d, 8);
    // Each output is optional, so a caller may ask for just one of the three values.
    EXPECT_EQ(BaImageGetSize(other, nullptr, nullptr, nullptr), 1);
    BaImageDestroy(other);
}

// The pool hands out records in blocks of 20, so forty live images need more than one. Their
// pointers are dropped on purpose, which leaves the pool as the only way to find their pixel
// blocks.
TEST_F(ImageRecordTest, PoolGrowsPastOneBlockAndCloseFreesImagesLeftAlive) {
    // Forty images with pixels are left for the close to release; the leak
    // checker fails the test if it doesn't.
    for (int i = 0; i < 40; ++i) ASSERT_NE(makeImage(3, 3, i % 2 ? 8 : 32), nullptr);
    EXPECT_EQ(BaImageClose(), 1);
    // With the pool gone, a create must fail cleanly instead of using the old one.
    EXPECT_EQ(BaImageCreate(1, 1, 8), nullptr) << "closed";
    // Opens the module again, so that what runs after this point finds it open as before.
    EXPECT_EQ(BaImageOpen(), 1);
    EXPECT_STREQ(BaImageGetPath(), "");
}

TEST_F(ImageRecordTest, CopyBetweenDepthsAndStrides) {
    BaImage* small = makeImage(3, 2, 8);  // stride 4
    ASSERT_NE(small, nullptr);
    // Gives every entry a different colour, so a wrong lookup shows up: entry 200 is {200, 55,
    // 100, 255}.
    for (int i = 0; i < 256; ++i) small->palette[i] = BaColour{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
    const uint8_t indices[2][3] = {{0, 10, 200}, {255, 1, 77}};
    // Copies row by row because each 3-byte row sits on a 4-byte stride; one 6-byte copy would put
    // the second row's first index into the padding.
    for (int y = 0; y < 2; ++y) std::memcpy(small->pixels + y * small->stride, indices[y], 3);

    // Same depth: indices and palette.
    BaImage* same = makeImage(3, 2, 8);
    ASSERT_NE(same, nullptr);
    ASSERT_EQ(BaImageCopy(same, small), 1);
    // 1024 bytes are the 256 entries of four bytes each.
    EXPECT_EQ(std::memcmp(same->palette, small->palette, 1024), 0);
    // Compares pixels rather than whole rows, since the fourth byte of each row is padding that
    // was never set.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(indexAt(same, x, y), indices[y][x]);

    // Palette to colour.
    BaImage* colour = makeImage(3, 2, 32);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(BaImageCopy(colour, small), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_TRUE(sameColour(pixelAt(colour, x, y), small->palette[indices[y][x]])) << x << "," << y;

    // Colour to colour.
    BaImage* colour2 = makeImage(3, 2, 32);
    ASSERT_EQ(BaImageCopy(colour2, colour), 1);
    // Whole rows can be compared here: 3 pixels x 4 bytes is 12, already a multiple of 4, so there
    // is no padding.
    EXPECT_EQ(std::memcmp(colour2->pixels, colour->pixels, size_t(colour->stride) * 2), 0);

    // Refused: colour into palette, other sizes, no pixels.
    EXPECT_EQ(BaImageCopy(same, colour), 0);
    BaImage* wide = makeImage(4, 2, 32);
    EXPECT_EQ(BaImageCopy(wide, colour), 0);
    // Right size and depth but no pixel block, so it must be refused both as destination and as
    // source.
    BaImage* empty = BaImageCreate(3, 2, 32);
    EXPECT_EQ(BaImageCopy(empty, colour), 0);
    EXPECT_EQ(BaImageCopy(colour, empty), 0);

    for (BaImage* image : {small, same, colour, colour2, wide, empty}) BaImageDestroy(image);
}

// Each case unpacks one file row into a picture one row high and compares every pixel, then the
// refused combinations follow.
TEST_F(ImageRecordTest, UnpackRowTable) {
    struct Case {
        const char* what;
        int32_t width, depth, bits;
        uint32_t order;
        Bytes bytes;
        // For depth 32 the expected colour is written as one number with red in the top byte and
        // alpha in the lowest.
        std::vector<uint32_t> want;  // indices, or 0xRRGGBBAA
    };
    // Indices come from the high bits first: 0xA5 is 10100101 and gives 1, 0, 1, 0, 0, 1, 0, 1.
    // The 15-bit bytes 1F 7C form the word 0x7C1F, with red 31, green 0, blue 31; 31 x 8 = 0xF8,
    // so the low bits stay zero. The 16-bit word 0x07E0 has green 63, and 63 x 4 = 0xFC. Colours
    // read from a file get alpha 255, whatever the unused byte holds.
    const Case cases[] = {
        {"1 bit", 8, 8, 1, 0, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1}},
        {"1 bit, part of a byte", 3, 8, 1, 0, {0x40}, {0, 1, 0}},
        {"4 bits, high half first", 3, 8, 4, 0, {0x1F, 0x70}, {1, 15, 7}},
        {"8 bits", 2, 8, 8, 0, {200, 3}, {200, 3}},
        {"15 bits", 1, 32, 15, 0, {0x1F, 0x7C}, {0xF80000FF | 0x0000F800}},
        {"16 bits", 1, 32, 16, 0, {0xE0, 0x07}, {0x00FC00FF}},
        {"24 bits stored blue first", 2, 32, 24, 0, {1, 2, 3, 4, 5, 6}, {0x030201FF, 0x060504FF}},
        {"24 bits stored red first", 1, 32, 24, baIMAGEROWRGB, {1, 2, 3}, {0x010203FF}},
        {"32 bits blue, green, red, unused", 1, 32, 32, 0, {1, 2, 3, 4}, {0x030201FF}},
        {"32 bits unused first, blue first", 1, 32, 32, baIMAGEROWPADFIRST, {9, 1, 2, 3}, {0x030201FF}},
        {"32 bits unused first, red first", 1, 32, 32, baIMAGEROWPADFIRST | baIMAGEROWRGB, {9, 1, 2, 3},
         {0x010203FF}},
    };
    for (const auto& c : cases) {
        BaImage* image = makeImage(c.width, 1, c.depth);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(BaImageUnpackRow(image, 0, c.bytes.data(), c.bits, c.order), 1) << c.what;
        for (int32_t x = 0; x < c.width; ++x) {
            if (c.depth == 8) {
                EXPECT_EQ(indexAt(image, x, 0), c.want[x]) << c.what << " pixel " << x;
            } else {
                const BaColour p = pixelAt(image, x, 0);
                // Built with shifts rather than by copying the four bytes, so the result doesn't
                // depend on the machine's byte order.
                const uint32_t got = uint32_t(p.red) << 24 | uint32_t(p.green) << 16 | uint32_t(p.blue) << 8 | p.alpha;
                EXPECT_EQ(got, c.want[x]) << c.what << " pixel " << x;
            }
        }
        BaImageDestroy(image);
    }

    // Combinations it can't take write nothing.
    BaImage* palette = makeImage(2, 1, 8);
    BaImage* colour = makeImage(2, 1, 32);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A marker that shows whether a refused call wrote anything.
    palette->pixels[0] = 0x55;
    // A depth 8 image has no place for a colour, so 15 bits and up are refused; 2 and 0 are not
    // file depths at all.
    for (int bits : {15, 16, 24, 32, 2, 0}) EXPECT_EQ(BaImageUnpackRow(palette, 0, bytes, bits, 0), 0) << bits;
    EXPECT_EQ(palette->pixels[0], 0x55);
    EXPECT_EQ(BaImageUnpackRow(colour, 0, bytes, 8, 0), 0) << "no palette to look in";
    EXPECT_EQ(BaImageUnpackRow(colour, 0, bytes, 12, 0), 0);
    // The height is 1, so row 0 is the only valid one. 24 bits is otherwise accepted here, which
    // leaves the row number as the sole reason to refuse.
    EXPECT_EQ(BaImageUnpackRow(colour, 1, bytes, 24, 0), 0) << "row outside the image";
    EXPECT_EQ(BaImageUnpackRow(colour, -1, bytes, 24, 0), 0);
    BaImageDestroy(palette);
    BaImageDestroy(colour);
}

// ---------------------------------------------------------------- colour

TEST_F(ImageColourTest, MaskFromBrightnessTakesTheBrightestChannel) {
    // For depth 8 the palette entries change, not the pixels, so the entries are checked directly,
    // the last one included. Across both pictures each channel is the largest once: green 200,
    // blue 250 and red 90.
    BaImage* palette = makeImage(1, 1, 8);
    palette->palette[0] = BaColour{10, 200, 30, 0};
    palette->palette[1] = BaColour{0, 0, 0, 255};
    palette->palette[255] = BaColour{1, 2, 250, 7};
    BaImage* colour = makeImage(2, 1, 32);
    setPixel(colour, 0, 0, BaColour{90, 20, 30, 0});
    setPixel(colour, 1, 0, BaColour{0, 0, 0, 255});
    EXPECT_EQ(BaImageMaskFromBrightness(palette), 1);
    EXPECT_EQ(BaImageMaskFromBrightness(colour), 1);
    EXPECT_EQ(palette->palette[0].alpha, 200);
    // The old alpha of 255 doesn't count; black becomes fully transparent.
    EXPECT_EQ(palette->palette[1].alpha, 0);
    EXPECT_EQ(palette->palette[255].alpha, 250);
    EXPECT_TRUE(sameColour(pixelAt(colour, 0, 0), BaColour{90, 20, 30, 90}));
    EXPECT_EQ(pixelAt(colour, 1, 0).alpha, 0);
    BaImageDestroy(palette);
    BaImageDestroy(colour);
}

TEST_F(ImageColourTest, AlphaFromMaskForBothDepths) {
    // The mask: alpha 0, 127, 128, 255 across, as a palette picture and as
    // a colour picture.
    const uint8_t alphas[4] = {0, 127, 128, 255};
    BaImage* paletteMask = makeImage(4, 1, 8);
    BaImage* colourMask = makeImage(4, 1, 32);
    for (int x = 0; x < 4; ++x) {
        // The mask's pixels are 10 to 13, so its alpha can only be right when looked up through
        // the palette; the indices themselves would all fall below 128.
        paletteMask->pixels[x] = uint8_t(10 + x);
        paletteMask->palette[10 + x] = BaColour{1, 1, 1, alphas[x]};
        setPixel(colourMask, x, 0, BaColour{5, 5, 5, alphas[x]});
    }
    for (BaImage* mask : {paletteMask, colourMask}) {
        BaImage* palette = makeImage(4, 1, 8);
        for (int x = 0; x < 4; ++x) palette->pixels[x] = uint8_t(1 + x);
        // Entry 0 starts opaque and coloured, so turning it into transparent black is a visible
        // change.
        palette->palette[0] = BaColour{50, 60, 70, 255};
        ASSERT_EQ(BaImageSetAlphaFromMask(palette, mask), 1);
        EXPECT_TRUE(sameColour(palette->palette[0], BaColour{0, 0, 0, 0}));
        // Mask alphas 0 and 127 lie below the limit of 128 and send their pixels to entry 0; 128
        // and 255 leave indices 3 and 4 as they were.
        const uint8_t wantIndex[4] = {0, 0, 3, 4};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(indexAt(palette, x, 0), wantIndex[x]) << "mask depth " << mask->depth;

        BaImage* colour = makeImage(4, 1, 32);
        // A colour picture has no such limit: alpha 99 is replaced by the mask's exact value, 127
        // included, and the colours stay.
        for (int x = 0; x < 4; ++x) setPixel(colour, x, 0, BaColour{uint8_t(x), 2, 3, 99});
        ASSERT_EQ(BaImageSetAlphaFromMask(colour, mask), 1);
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(sameColour(pixelAt(colour, x, 0), BaColour{uint8_t(x), 2, 3, alphas[x]}));
        BaImageDestroy(palette);
        BaImageDestroy(colour);
    }

    // A mask of another size changes nothing.
    BaImage* colour = makeImage(3, 1, 32);
    BaImage* palette = makeImage(3, 1, 8);
    for (int x = 0; x < 3; ++x) setPixel(colour, x, 0, BaColour{1, 2, 3, 99});
    palette->palette[0] = BaColour{50, 60, 70, 255};
    std::memset(palette->pixels, 1, 3);
    // The pictures are 3 wide and the masks 4. Sizes must be compared before the first write, or
    // palette entry 0 would already be cleared when the call fails.
    EXPECT_EQ(BaImageSetAlphaFromMask(colour, colourMask), 0);
    EXPECT_EQ(BaImageSetAlphaFromMask(palette, paletteMask), 0);
    EXPECT_EQ(pixelAt(colour, 0, 0).alpha, 99);
    EXPECT_TRUE(sameColour(palette->palette[0], BaColour{50, 60, 70, 255}));
    EXPECT_EQ(indexAt(palette, 0, 0), 1);
    for (BaImage* image : {paletteMask, colourMask, colour, palette}) BaImageDestroy(image);
}

TEST_F(ImageColourTest, GammaTableValues) {
    // One pixel is enough, because applying the gamma to a depth 8 image changes only its palette,
    // which then shows the whole table.
    BaImage* ramp = makeImage(1, 1, 8);
    ASSERT_NE(ramp, nullptr);
    auto tableFor = [ramp](float gamma, int entry) {
        // The ramp is refilled for every case because the gamma is applied in place; without this,
        // each case would map the result of the one before.
        for (int i = 0; i < 256; ++i) ramp->palette[i] = BaColour{uint8_t(i), uint8_t(i), uint8_t(i), 77};
        BaImageSetGamma(gamma);
        BaImageApplyGamma(ramp);
        EXPECT_EQ(ramp->palette[entry].red, ramp->palette[entry].blue);
        EXPECT_EQ(ramp->palette[entry].alpha, 77) << "alpha is left alone";
        return int(ramp->palette[entry].red);
    };
    // At gamma 2, entry 128 gives 255 x (128 / 255)^2 = 64.25, and adding 0.5 and truncating makes
    // 64. At gamma 0.5, entry 1 gives 15.97 and so 16. Gamma -1 takes entry 1 to 65025, which is
    // held to 255. Entry 0 stays 0 even for gammas of zero and below, where the power would give 1
    // or infinity.
    const struct {
        float gamma;
        int entry, want;
    } cases[] = {
        {1.0f, 0, 0},    {1.0f, 1, 1},     {1.0f, 128, 128}, {1.0f, 255, 255}, {2.0f, 128, 64},
        {2.0f, 1, 0},    {2.0f, 255, 255}, {0.5f, 64, 128},  {0.5f, 1, 16},    {1.5f, 100, 63},
        {0.0f, 0, 0},    {0.0f, 1, 255},   {-1.0f, 1, 255},  {-1.0f, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tableFor(c.gamma, c.entry), c.want) << "gamma " << c.gamma << " entry " << c.entry;
    BaImageDestroy(ramp);

    // A colour picture maps every pixel, alpha untouched.
    BaImage* colour = makeImage(2, 1, 32);
    // Red and alpha both start at 128, so the result shows the difference: red is mapped to 64 and
    // alpha is not.
    setPixel(colour, 0, 0, BaColour{128, 255, 0, 128});
    setPixel(colour, 1, 0, BaColour{64, 1, 200, 3});
    BaImageSetGamma(2.0f);
    EXPECT_EQ(BaImageApplyGamma(colour), 1);
    EXPECT_TRUE(sameColour(pixelAt(colour, 0, 0), BaColour{64, 255, 0, 128}));
    EXPECT_TRUE(sameColour(pixelAt(colour, 1, 0), BaColour{16, 0, 157, 3}));

    uint8_t invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = uint8_t(255 - i);
    // Works on the pixels already changed by the gamma, so 64, 255, 0 become 191, 0, 255.
    EXPECT_EQ(BaImageApplyTable(colour, invert), 1);
    EXPECT_TRUE(sameColour(pixelAt(colour, 0, 0), BaColour{191, 0, 255, 128}));
    EXPECT_EQ(BaImageApplyTable(colour, nullptr), 0);
    BaImageDestroy(colour);
}

// ---------------------------------------------------------------- resampling

TEST_F(ImageResampleTest, AreaWeightedValues) {
    // Each case: a one-channel source (put in red, green, blue and alpha
    // alike), a destination size and the expected channel values.
    struct Case {
        const char* what;
        int32_t width, height;
        std::vector<uint8_t> source;
        int32_t toWidth, toHeight;
        std::vector<uint8_t> want;
    };
    // Each result is the covered area's average. For 90, 30, 210 to two pixels, the first covers
    // 90 and half of 30: (90 + 15) / 1.5 = 70; the second covers the other half and 210: (15 +
    // 210) / 1.5 = 150. A lone 200 among four pixels gives 50. When growing by whole factors, a
    // new pixel lies inside one source pixel, so nothing is blended.
    const Case cases[] = {
        // 4 x 4 to 2 x 2: the second column and row of each block weigh
        // 65535/65536, so the halves are not quite equal.
        {"4x4 to 2x2", 4, 4,
         {0, 255, 255, 0,
          0, 255, 255, 0,
          0, 0, 100, 100,
          0, 200, 100, 100},
         2, 2, {127, 127, 50, 100}},
        {"lone corner", 2, 2, {200, 0, 0, 0}, 1, 1, {50}},
        {"far corner", 2, 2, {0, 0, 0, 200}, 1, 1, {50}},
        // Three to two: spans of one and a half pixels.
        {"3 to 2", 3, 1, {0, 255, 0}, 2, 1, {85, 85}},
        {"3 to 2, thirds", 3, 1, {90, 30, 210}, 2, 1, {70, 150}},
        // Growing repeats pixels.
        {"2 to 4", 2, 1, {10, 250}, 4, 1, {10, 10, 250, 250}},
        {"1 to 3x2", 1, 1, {33}, 3, 2, {33, 33, 33, 33, 33, 33}},
        {"same size", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        BaImage* source = makeImage(c.width, c.height, 32);
        ASSERT_NE(source, nullptr);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t v = c.source[size_t(y * c.width + x)];
                // The same value goes into all four channels, so alpha has to be averaged just
                // like the colours.
                setPixel(source, x, y, BaColour{v, v, v, v});
            }
        // The result is a separate image; the source stays alive and both have to be destroyed.
        BaImage* result = BaImageResample(source, c.toWidth, c.toHeight);
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result->depth, 32);
        EXPECT_EQ(result->width, c.toWidth);
        EXPECT_EQ(result->height, c.toHeight);
        for (int32_t y = 0; y < c.toHeight; ++y)
            for (int32_t x = 0; x < c.toWidth; ++x) {
                const uint8_t v = c.want[size_t(y * c.toWidth + x)];
                EXPECT_TRUE(sameColour(pixelAt(result, x, y), BaColour{v, v, v, v}))
                    << c.what << " at " << x << "," << y << ": " << int(pixelAt(result, x, y).red) << " not "
                    << int(v);
            }
        BaImageDestroy(result);
        BaImageDestroy(source);
    }
}

// Indices can't be averaged, as the number between two of them may name an unrelated colour, so
// the palette is applied first and the result has depth 32.
TEST_F(ImageResampleTest, PalettePicturesGoThroughTheirColours) {
    BaImage* source = makeImage(2, 1, 8);
    source->palette[3] = BaColour{255, 0, 0, 255};
    source->palette[4] = BaColour{0, 0, 255, 255};
    source->pixels[0] = 3;
    source->pixels[1] = 4;
    BaImage* result = BaImageResample(source, 4, 2);
    ASSERT_NE(result, nullptr);
    // Columns 0 and 1 of the result come from the left source pixel, 2 and 3 from the right one;
    // both rows repeat the single source row.
    EXPECT_TRUE(sameColour(pixelAt(result, 1, 1), BaColour{255, 0, 0, 255}));
    EXPECT_TRUE(sameColour(pixelAt(result, 2, 0), BaColour{0, 0, 255, 255}));
    BaImageDestroy(result);

    // The new size obeys the same limits as BaImageCreate: no side below 1 or above 16384.
    EXPECT_EQ(BaImageResample(source, 0, 4), nullptr);
    EXPECT_EQ(BaImageResample(source, 16385, 1), nullptr);
    BaImage* empty = BaImageCreate(2, 2, 32);
    EXPECT_EQ(BaImageResample(empty, 1, 1), nullptr);
    BaImageDestroy(empty);
    BaImageDestroy(source);
}

// ---------------------------------------------------------------- path and names

TEST_F(ImagePathTest, SearchPathIsCopiedBounded) {
    EXPECT_EQ(BaImageSetPath("data\\common\\"), 1);
    EXPECT_STREQ(BaImageGetPath(), "data\\common\\");
    // 255 characters is the longest path accepted. One more is refused whole rather than cut,
    // since a cut path would name another folder.
    const std::string longest(255, 'a');
    EXPECT_EQ(BaImageSetPath(longest.c_str()), 1);
    EXPECT_EQ(BaImageGetPath(), longest);
    const std::string tooLong(256, 'b');
    EXPECT_EQ(BaImageSetPath(tooLong.c_str()), 0);
    EXPECT_EQ(BaImageGetPath(), longest) << "a refused path leaves the old one";
    // Null is refused, while the empty text on the next line is a valid path that clears the old
    // one.
    EXPECT_EQ(BaImageSetPath(nullptr), 0);
    EXPECT_EQ(BaImageSetPath(""), 1);
    EXPECT_STREQ(BaImageGetPath(), "");
}

TEST_F(ImagePathTest, ReadByNameGoesThroughTheSearchPathAndMasks) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // A 2 x 1 colour picture and a grey mask of the same size, both as
    // 24-bit BMP files; a 1 x 1 mask of the wrong size.
    BmpSpec picture;
    picture.width = 2;
    // One row of blue, green, red triples, filled with two bytes to a multiple of 4. The first
    // pixel, 10, 20, 30, therefore reads back as red 30, green 20, blue 10.
    picture.data = {10, 20, 30, 40, 50, 60, 0, 0};
    BmpSpec mask = picture;
    // Brightness is the largest channel, so the two mask pixels give alpha 0 and 200.
    mask.data = {0, 0, 0, 200, 100, 50, 0, 0};
    BmpSpec small;
    small.data = {1, 1, 1, 0};
    auto asText = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    ASSERT_TRUE(folder.makeFolder("Common"));
    ASSERT_TRUE(folder.makeFile("Common/pic.bmp", asText(bmpFile(picture))));
    ASSERT_TRUE(folder.makeFile("Common/picm.bmp", asText(bmpFile(mask))));
    ASSERT_TRUE(folder.makeFile("Common/small.bmp", asText(bmpFile(small))));

    // Folder and file are asked for in a different case than they were made, and with backslashes,
    // so the read succeeds only if names are mapped to the real files.
    ASSERT_EQ(BaImageSetPath(cat(folder.path(), "\\common\\").c_str()), 1);
    BaImage* plain = BaImageRead("PIC.BMP");
    ASSERT_NE(plain, nullptr) << "the search path and the name are joined and mapped";
    EXPECT_TRUE(sameColour(pixelAt(plain, 0, 0), BaColour{30, 20, 10, 255}));
    BaImageDestroy(plain);

    BaImage* masked = BaImageReadMasked("pic.bmp", "picm.bmp");
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(sameColour(pixelAt(masked, 0, 0), BaColour{30, 20, 10, 0}));
    EXPECT_TRUE(sameColour(pixelAt(masked, 1, 0), BaColour{60, 50, 40, 200}));
    BaImageDestroy(masked);

    // The cast gives both list entries the type const char*, which the loop needs to work out the
    // list's type.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        BaImage* unmasked = BaImageReadMasked("pic.bmp", none);
        ASSERT_NE(unmasked, nullptr);
        // Without a mask the picture keeps the opaque alpha it was read with.
        EXPECT_EQ(pixelAt(unmasked, 1, 0).alpha, 255);
        BaImageDestroy(unmasked);
    }
    // Failures release everything (the leak checker watches).
    EXPECT_EQ(BaImageReadMasked("pic.bmp", "missing.bmp"), nullptr);
    // Both files can be read; it is the 1 x 1 size against 2 x 1 that fails, after two images
    // exist and need releasing.
    EXPECT_EQ(BaImageReadMasked("pic.bmp", "small.bmp"), nullptr);
    EXPECT_EQ(BaImageReadMasked("missing.bmp", "picm.bmp"), nullptr);
    EXPECT_EQ(BaImageRead(nullptr), nullptr);

    // Search path and name together beyond 255 characters: not read, not cut.
    const std::string padding(255 - folder.path().size() - 8, 'x');
    // The folder, two separators and the padding come to 249 characters, which is accepted as a
    // path; the 7 of "pic.bmp" make 256, one more than a full name may have.
    ASSERT_EQ(BaImageSetPath(cat(folder.path(), "/", padding, "/").c_str()), 1);
    EXPECT_EQ(BaImageRead("pic.bmp"), nullptr);
    EXPECT_EQ(BaImageRead(std::string(300, 'n').c_str()), nullptr);
}

}  // namespace
