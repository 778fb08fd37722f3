// Sun raster files built byte by byte, and files written by the module.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/images/images.h"
#include "engine/images/testing/image_testing.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using namespace imagetest;

// Checks how Sun raster pictures are read and written, comparing palette entries, pixels and whole
// files with values worked out by hand. The reading tests fill a SunSpec, let sunFile lay out its
// bytes, and pass them through readBytes to get an image, or null where the file must be refused.
// The writing test goes the other way: it fills images, writes them to a temporary folder,
// compares the files byte for byte, then reads them back. The fixture adds nothing to ImageTest,
// which opens the module before each test and closes it afterwards.
struct ImageSunTest : ImageTest {};

// Exact match, with no tolerance. Leaving out the last argument demands alpha 255, so callers that
// pass three channels still check that the pixel is opaque.
bool isColour(BaColour c, int r, int g, int b, int a = 255) {
    return c.red == r && c.green == g && c.blue == b && c.alpha == a;
}

// Converting each char to uint8_t wraps modulo 256, so a byte such as 0xEE survives even where
// char is signed.
Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(ImageSunTest, PalettesFromMapsAndWithout) {
    struct Case {
        const char* what;
        SunSpec spec;
        // entry index -> expected colour
        std::vector<std::pair<int, BaColour>> entries;
    };
    Bytes planes3;  // three entries: reds, greens, blues
    // Gives 0 1 2, 10 11 12, 20 21 22. Entry 2 takes the third byte of each plane and is therefore
    // 2, 12, 22.
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 3; ++i) planes3.push_back(uint8_t(10 * plane + i));
    Bytes planes300;  // 300 entries: red i, green 1, blue 2
    // The red values wrap after 255, while green and blue stay constant. This shows where the
    // planes are split: with planes of 256 bytes, entry 7 would find its green at byte 263, which
    // is 7 and not 1.
    for (int i = 0; i < 300; ++i) planes300.push_back(uint8_t(i));
    for (int i = 0; i < 300; ++i) planes300.push_back(1);
    for (int i = 0; i < 300; ++i) planes300.push_back(2);
    planes300.push_back(0xEE);  // a length that is not a multiple of three

    // The specs list width, height, depth, type, map type, map and pixel data. Entries beyond a
    // short map must be zero in all four channels, alpha included, as entry 3 of the equal planes
    // shows. The 16 greys of depth 4 are 17 apart, because 255 / 15 = 17.
    std::vector<Case> cases = {
        {"depth 8 without a map: grey ramp", {2, 1, 8, 1, 0, {}, {0, 0}}, {{0, {0, 0, 0, 255}}, {200, {200, 200, 200, 255}}}},
        {"equal planes", {2, 1, 8, 1, 1, planes3, {0, 0}},
         {{0, {0, 10, 20, 255}}, {2, {2, 12, 22, 255}}, {3, {0, 0, 0, 0}}}},
        {"more than 256 entries: the first 256 kept", {2, 1, 8, 1, 1, planes300, {0, 0}},
         {{255, {255, 1, 2, 255}}, {7, {7, 1, 2, 255}}}},
        {"raw map: grey entries", {2, 1, 8, 1, 2, {9, 99}, {0, 0}}, {{0, {9, 9, 9, 255}}, {1, {99, 99, 99, 255}}}},
        {"unknown map type: read, not used", {2, 1, 8, 1, 3, {9, 99, 5}, {0, 0}}, {{1, {1, 1, 1, 255}}}},
        {"map type with an empty map", {2, 1, 8, 1, 1, {}, {0, 0}}, {{5, {5, 5, 5, 255}}}},
        {"depth 1 without a map: a set bit is black", {8, 1, 1, 1, 0, {}, {0x0F, 0}},
         {{0, {255, 255, 255, 255}}, {1, {0, 0, 0, 255}}}},
        {"depth 4 without a map: 16 greys", {2, 1, 4, 1, 0, {}, {0x1F, 0}},
         {{1, {17, 17, 17, 255}}, {15, {255, 255, 255, 255}}}},
    };
    for (const auto& c : cases) {
        BaImage* image = readBytes(sunFile(c.spec));
        ASSERT_NE(image, nullptr) << c.what;
        // Depths 1 and 4 are also widened to one index byte per pixel.
        EXPECT_EQ(image->depth, 8) << c.what;
        for (const auto& [index, want] : c.entries)
            EXPECT_TRUE(isColour(image->palette[index], want.red, want.green, want.blue, want.alpha))
                << c.what << " entry " << index;
        BaImageDestroy(image);
    }

    // The rows after a long map are where they belong.
    SunSpec s{2, 1, 8, 1, 1, planes300, {3, 4}};
    // All 901 map bytes must be skipped, not just the 768 that fill 256 entries. Pixels taken from
    // map byte 768 onwards would be 2, a blue value, instead of 3 and 4.
    BaImage* image = readBytes(sunFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(indexAt(image, 0, 0), 3);
    EXPECT_EQ(indexAt(image, 1, 0), 4);
    BaImageDestroy(image);
}

TEST_F(ImageSunTest, PixelsByDepthAndType) {
    struct Case {
        const char* what;
        SunSpec spec;
        std::vector<BaColour> pixels;  // the top row
    };
    // File rows are padded to an even length, so one pixel of depth 24 takes 4 bytes. In the
    // encoded case 0x80 0 stands for a literal 0x80, and 0x80 n v for n + 1 copies of v: 1 + 1 + 1
    // + 3 + 2 + 8 = 16 bytes, which is five pixels and the pad byte. The third pixel straddles two
    // runs, 9 9 5, and so has red 5, green 9, blue 9.
    const Case cases[] = {
        {"depth 24, standard: blue, green, red; odd rows padded", {1, 2, 24, 1, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}},
         {{3, 2, 1, 255}}},
        {"depth 24, old type like standard", {2, 1, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6}}, {{3, 2, 1, 255}, {6, 5, 4, 255}}},
        {"depth 24, RGB type", {2, 1, 24, 3, 0, {}, {1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"depth 32, standard: unused, blue, green, red", {2, 1, 32, 1, 0, {}, {9, 1, 2, 3, 9, 4, 5, 6}},
         {{3, 2, 1, 255}, {6, 5, 4, 255}}},
        {"depth 32, RGB type: unused, red, green, blue", {1, 1, 32, 3, 0, {}, {9, 1, 2, 3}}, {{1, 2, 3, 255}}},
        {"depth 24 with a map: the map is passed over", {1, 1, 24, 1, 1, {7, 7, 7}, {1, 2, 3, 0}}, {{3, 2, 1, 255}}},
        {"byte-encoded: literal 0x80, runs", {5, 1, 24, 2, 0, {}, {0x80, 0, 1, 2, 0x80, 2, 7, 0x80, 1, 9, 0x80, 7, 5}},
         {{2, 1, 0x80, 255}, {7, 7, 7, 255}, {5, 9, 9, 255}, {5, 5, 5, 255}, {5, 5, 5, 255}}},
    };
    for (const auto& c : cases) {
        BaImage* image = readBytes(sunFile(c.spec));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, 32) << c.what;
        for (size_t x = 0; x < c.pixels.size(); ++x) {
            const BaColour want = c.pixels[x];
            EXPECT_TRUE(isColour(pixelAt(image, int32_t(x), 0), want.red, want.green, want.blue)) << c.what << " pixel " << x;
        }
        BaImageDestroy(image);
    }
}

TEST_F(ImageSunTest, ByteEncodedRowsRunAcrossRowEndsAndStopAtThePictureEnd) {
    // 3 x 3 at depth 8: file rows are 4 bytes (3 and a pad byte). One run of
    // 10 fills two rows and a half; the rest of a run past the end is dropped.
    SunSpec s{3, 3, 8, 2, 0, {}, {0x80, 9, 4, 0x80, 0x20, 6}};
    // The picture needs 12 bytes. The first run supplies ten, so the second, 0x20 + 1 = 33 long,
    // has room for two: the last pixel and its pad byte.
    BaImage* image = readBytes(sunFile(s));
    ASSERT_NE(image, nullptr);
    const uint8_t want[3][3] = {{4, 4, 4}, {4, 4, 4}, {4, 4, 6}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(indexAt(image, x, y), want[y][x]) << x << "," << y;
    BaImageDestroy(image);

    // Ends early: refused.
    for (const Bytes& data : {Bytes{0x80, 9, 4}, Bytes{0x80}, Bytes{0x80, 3}, Bytes{1, 2, 3}}) {
        // The four streams stop after a complete run of ten, after the escape byte alone, between
        // count and value, and after three literals. Each leaves the 12 bytes unfilled.
        SunSpec shortSpec{3, 3, 8, 2, 0, {}, data};
        EXPECT_EQ(readBytes(sunFile(shortSpec)), nullptr) << data.size() << " bytes";
    }
}

TEST_F(ImageSunTest, RefusedFiles) {
    struct Case {
        const char* what;
        SunSpec spec;
    };
    // Sizes that wrap or turn negative in 32-bit arithmetic are covered by the map lengths
    // 0x7FFFFFFF, 0x80000000 and 0xFFFFFFFF. The last is not taken for the default -1, because
    // mapLength has 64 bits. For the missing pixels, 3 x 2 at depth 8 needs two rows of 4 bytes,
    // and 5 are given.
    const Case cases[] = {
        {"TIFF type", {1, 1, 8, 4, 0, {}, {0, 0}}},
        {"IFF type", {1, 1, 8, 5, 0, {}, {0, 0}}},
        {"unknown type", {1, 1, 8, 0xFFFF, 0, {}, {0, 0}}},
        {"depth 2", {1, 1, 2, 1, 0, {}, {0, 0}}},
        {"depth 16", {1, 1, 16, 1, 0, {}, {0, 0}}},
        {"depth 0", {1, 1, 0, 1, 0, {}, {0, 0}}},
        {"zero width", {0, 1, 8, 1, 0, {}, {0, 0}}},
        {"zero height", {1, 0, 8, 1, 0, {}, {0, 0}}},
        {"width over the limit", {16385, 1, 8, 1, 0, {}, {0, 0}}},
        {"height at the 32-bit end", {1, 0xFFFFFFFF, 8, 1, 0, {}, {0, 0}}},
        {"too many pixels in all", {16384, 16384, 32, 1, 0, {}, {}}},
        {"map longer than the file", {1, 1, 8, 1, 1, {1, 2, 3}, {0, 0}, 0xFFFFFFFF}},
        {"map longer than the file, unknown type", {1, 1, 8, 1, 7, {1, 2, 3}, {0, 0}, 0x7FFFFFFF}},
        {"map longer than the file, depth 24", {1, 1, 24, 1, 1, {1, 2, 3}, {0, 0}, 0x80000000}},
        {"pixels missing", {3, 2, 8, 1, 0, {}, {1, 2, 3, 4, 5}}},
        {"huge but short", {4000, 4000, 8, 1, 0, {}, {1, 2, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(readBytes(sunFile(c.spec)), nullptr) << c.what;

    // Every cut of a good file fails.
    Bytes planes(9, 50);
    // The data fits each picture exactly, so even losing the final byte must be noticed, although
    // in the first two files it is only padding. The encoded data is a run of seven and a literal
    // 0x80, making 8 bytes; its last cut splits that literal.
    for (const SunSpec& s : {SunSpec{3, 2, 8, 1, 1, planes, Bytes(8, 1)}, SunSpec{3, 2, 24, 1, 0, {}, Bytes(20, 1)},
                             SunSpec{3, 2, 8, 2, 1, planes, {0x80, 6, 1, 0x80, 0}}}) {
        const Bytes file = sunFile(s);
        // The uncut file has to load first, otherwise the failures below would prove nothing about
        // the cuts.
        BaImage* whole = readBytes(file);
        ASSERT_NE(whole, nullptr);
        BaImageDestroy(whole);
        for (size_t n = 0; n < file.size(); ++n)
            EXPECT_EQ(readBytes(Bytes(file.begin(), file.begin() + long(n))), nullptr)
                << "type " << s.type << " depth " << s.depth << ", cut at " << n;
    }
}

TEST_F(ImageSunTest, WrittenFilesHaveTheExpectedBytes) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());

    // Depth 8, odd width 5: rows of 6 bytes taken from the image row.
    BaImage* palette = BaImageCreate(5, 2, 8);
    ASSERT_EQ(BaImageCreatePixels(palette), 1);
    // Each channel gets its own ramp so that swapped planes show up. Alpha 17 has no place in the
    // file and must come back as 255.
    for (int i = 0; i < 256; ++i) palette->palette[i] = BaColour{uint8_t(i), uint8_t(i ^ 0xFF), uint8_t(i / 3), 17};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) palette->pixels[y * palette->stride + x] = uint8_t(10 * y + x);
    ASSERT_EQ(BaImageWrite(palette, folder.host("p.ras").c_str()), 1);
    Bytes file = asBytes(folder.contents("p.ras"));
    Bytes want;
    SunSpec header{5, 2, 8, 1, 1, {}, {}, 768};
    // The 12 bytes, two rows of 6, only serve to put the right length word in the header. Cutting
    // back to 32 bytes then leaves the bare header, to which the real map and rows are added.
    header.data.resize(12);
    want = sunFile(header);
    want.resize(32);
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 256; ++i) {
            const BaColour e = palette->palette[i];
            want.push_back(plane == 0 ? e.red : plane == 1 ? e.green : e.blue);
        }
    append(want, {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(file, want);

    // Depth 32, width 3: each row blue, green, red and a pad byte that
    // repeats the last blue; the length word is 10 x height; no map.
    BaImage* colour = BaImageCreate(3, 2, 32);
    ASSERT_EQ(BaImageCreatePixels(colour), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const BaColour c{uint8_t(100 + 10 * y + x), uint8_t(50 + x), uint8_t(x + 3 * y), 0};
            // Relies on BaColour being four bytes in the order in which pixelAt reads them: red,
            // green, blue, alpha.
            std::memcpy(colour->pixels + y * colour->stride + 4 * x, &c, 4);
        }
    ASSERT_EQ(BaImageWrite(colour, folder.host("c.ras").c_str()), 1);
    file = asBytes(folder.contents("c.ras"));
    SunSpec header24{3, 2, 24, 1, 0, {}, {}, 0};
    header24.data.resize(20);
    want = sunFile(header24);
    want.resize(32);
    append(want, {0, 50, 100, 1, 51, 101, 2, 52, 102, 2, 3, 50, 110, 4, 51, 111, 5, 52, 112, 5});
    EXPECT_EQ(file, want);

    // Read back: the same pixels, every alpha 255.
    BaImage* back = BaImageRead(folder.host("c.ras").c_str());
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The source alpha is 0, but the comparison leaves alpha out and so expects 255.
            const BaColour c = pixelAt(colour, x, y);
            EXPECT_TRUE(isColour(pixelAt(back, x, y), c.red, c.green, c.blue)) << x << "," << y;
        }
    BaImageDestroy(back);
    back = BaImageRead(folder.host("p.ras").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->depth, 8);
    for (int i = 0; i < 256; ++i) {
        const BaColour e = palette->palette[i];
        EXPECT_TRUE(isColour(back->palette[i], e.red, e.green, e.blue)) << "entry " << i;
    }
    // Row 1 starts at byte 6 of the pixel data, so column 4 is byte 10, which holds 14. Stepping
    // by the width of 5 would give 13.
    EXPECT_EQ(indexAt(back, 4, 1), 14);
    BaImageDestroy(back);

    // Refused: no pixels, no palette, a file that can't be made.
    BaImage* empty = BaImageCreate(2, 2, 32);
    EXPECT_EQ(BaImageWrite(empty, folder.host("e.ras").c_str()), 0);
    EXPECT_FALSE(folder.exists("e.ras"));
    // Borrowed by two images as their pixels. It lives on the stack, so the test relies on
    // BaImageDestroy not freeing pixels that were assigned from outside.
    uint8_t foreign[8] = {};
    BaImage* noPalette = BaImageCreate(2, 2, 8);
    noPalette->pixels = foreign;
    noPalette->stride = 4;
    EXPECT_EQ(BaImageWrite(noPalette, folder.host("n.ras").c_str()), 0);
    BaImage* shortRows = BaImageCreate(2, 2, 32);  // rows narrower than the width
    shortRows->pixels = foreign;
    // Two pixels at depth 32 need 8 bytes a row, twice this stride.
    shortRows->stride = 4;
    EXPECT_EQ(BaImageWrite(shortRows, folder.host("s.ras").c_str()), 0);
    // This image was written successfully above, so only the path can cause the refusal here and
    // in the next call.
    EXPECT_EQ(BaImageWrite(colour, folder.host("no/such/folder/x.ras").c_str()), 0);
    EXPECT_EQ(BaImageWrite(colour, nullptr), 0);
    for (BaImage* image : {palette, colour, empty, noPalette, shortRows}) BaImageDestroy(image);
}

}  // namespace
