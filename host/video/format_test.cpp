/*
 * Checks the 16-bit pixel formats from single pixels up to whole pictures. A table of fixed
 * inputs, packed values and widened results pins down the single-pixel functions for four known
 * formats. The picture test reuses those inputs and takes the single-pixel functions as its
 * reference, so it relies on the table test to prove them. Round trips then run through the pixel
 * values of each format, and the last test covers accepted and refused formats and arguments.
 */
#include "host/video/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// `in` and `out` differ where low bits are lost, so a row records both directions. The test widens
// `pixel` itself, not the value it has just packed, so one direction cannot hide an error in the
// other.
struct Known {
    const char* name;
    const HvPixelFormat* format;
    std::array<uint8_t, 4> in; // r, g, b, a
    uint32_t pixel;            // what `in` packs to
    std::array<uint8_t, 4> out; // what `pixel` widens to
};

// Worked through for "565 mixed": 200, 100 and 50 keep 25, 25 and 6, which pack to 0xC800 | 0x0320
// | 0x0006 = 0xCB26. Widening gives 200 + 6 = 206, 100 + 1 = 101 and 48 + 1 = 49.
const Known kKnown[] = {
    // 565: alpha is dropped, channels keep their top bits.
    {"565 white", &hvFormat565, {255, 255, 255, 0}, 0xFFFF, {255, 255, 255, 255}},
    {"565 red", &hvFormat565, {255, 0, 0, 255}, 0xF800, {255, 0, 0, 255}},
    {"565 green", &hvFormat565, {0, 255, 0, 255}, 0x07E0, {0, 255, 0, 255}},
    {"565 blue", &hvFormat565, {0, 0, 255, 255}, 0x001F, {0, 0, 255, 255}},
    {"565 mixed", &hvFormat565, {200, 100, 50, 255}, 0xCB26, {206, 101, 49, 255}},
    {"565 low bits drop", &hvFormat565, {7, 3, 7, 255}, 0x0000, {0, 0, 0, 255}},
    {"565 lowest step", &hvFormat565, {8, 4, 8, 255}, 0x0821, {8, 4, 8, 255}},
    // 555: the top bit stays clear.
    {"555 white", &hvFormat555, {255, 255, 255, 255}, 0x7FFF, {255, 255, 255, 255}},
    {"555 mixed", &hvFormat555, {200, 100, 50, 255}, 0x6586, {206, 99, 49, 255}},
    {"555 green", &hvFormat555, {0, 255, 0, 0}, 0x03E0, {0, 255, 0, 255}},
    // 1555: alpha is the top bit of alpha.
    {"1555 opaque red", &hvFormat1555, {255, 0, 0, 255}, 0xFC00, {255, 0, 0, 255}},
    {"1555 alpha 128", &hvFormat1555, {0, 0, 0, 128}, 0x8000, {0, 0, 0, 255}},
    {"1555 alpha 127", &hvFormat1555, {255, 255, 255, 127}, 0x7FFF, {255, 255, 255, 0}},
    {"1555 mixed", &hvFormat1555, {200, 100, 50, 200}, 0xE586, {206, 99, 49, 255}},
    // 4444: four bits each, widened by repeating the nibble.
    {"4444 white", &hvFormat4444, {255, 255, 255, 255}, 0xFFFF, {255, 255, 255, 255}},
    {"4444 mixed", &hvFormat4444, {200, 100, 50, 128}, 0x8C63, {204, 102, 51, 136}},
    {"4444 clear blue", &hvFormat4444, {0, 0, 255, 0}, 0x000F, {0, 0, 255, 0}},
    {"4444 half", &hvFormat4444, {0x80, 0x80, 0x80, 0x80}, 0x8888, {0x88, 0x88, 0x88, 0x88}},
};

TEST(PixelFormat, KnownValuesPackAndWiden) {
    for (const Known& k : kKnown) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(HvFormatFromRgba(k.format, k.in[0], k.in[1], k.in[2], k.in[3]), k.pixel);
        std::array<uint8_t, 4> got{};
        ASSERT_EQ(HvFormatToRgba(k.format, k.pixel, got.data()), 1);
        EXPECT_EQ(got, k.out);
    }
}

TEST(PixelFormat, PicturesConvertLikeSinglePixelsAtAnyPitch) {
    // Every known input in one picture, a row of 6 pixels with padded pitches,
    // through the fast paths of the four formats and the mask-driven one.
    const HvPixelFormat bgr565 = {hvPF_RGB, 16, 0x001F, 0x07E0, 0xF800, 0, 0};
    // bgr565 equals none of the four known formats because its red and blue masks are swapped,
    // which is what sends it to the run-time layout.
    const HvPixelFormat* formats[] = {&hvFormat565, &hvFormat555, &hvFormat1555, &hvFormat4444,
                                      &bgr565};
    for (const HvPixelFormat* f : formats) {
        // 6 by 3 makes 18 pixels, the length of kKnown, so each table row appears once. A longer
        // table needs a larger picture.
        const int w = 6, h = 3;
        std::vector<uint8_t> rgba(size_t(h) * 40);
        for (int i = 0; i < w * h; ++i) {
            const Known& k = kKnown[i % std::size(kKnown)];
            for (int c = 0; c < 4; ++c) rgba[size_t(i / w) * 40 + size_t(i % w) * 4 + c] = k.in[c];
        }
        // The fill value marks bytes that were never written: pixels take 12 of the 16 bytes in a
        // row.
        std::vector<uint8_t> pixels(size_t(h) * 16, 0xAB);
        ASSERT_EQ(HvPixelsFromRgba(f, pixels.data(), 16, rgba.data(), 40, w, h), 1);
        // Rows use 24 of 32 bytes and 18 of 20. Every buffer has its own pitch, so a converter
        // that mixed up two of them would land on the wrong bytes.
        std::vector<uint8_t> back(size_t(h) * 32), rgb(size_t(h) * 20);
        ASSERT_EQ(HvPixelsToRgba(f, back.data(), 32, pixels.data(), 16, w, h), 1);
        ASSERT_EQ(HvPixelsToRgb(f, rgb.data(), 20, pixels.data(), 16, w, h), 1);
        for (int i = 0; i < w * h; ++i) {
            int x = i % w, y = i / w;
            const uint8_t* in = &rgba[size_t(y) * 40 + size_t(x) * 4];
            // Joins the bytes low first, which matches the converter's host-order store on a
            // little-endian machine.
            uint16_t px = uint16_t(pixels[size_t(y) * 16 + size_t(x) * 2] |
                                   pixels[size_t(y) * 16 + size_t(x) * 2 + 1] << 8);
            ASSERT_EQ(px, HvFormatFromRgba(f, in[0], in[1], in[2], in[3])) << "pixel " << i;
            uint8_t want[4];
            HvFormatToRgba(f, px, want);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(back[size_t(y) * 32 + size_t(x) * 4 + c], want[c]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[size_t(y) * 20 + size_t(x) * 3 + c], want[c]);
        }
        // The padding of each row is left alone.
        EXPECT_EQ(pixels[12], 0xAB);
        EXPECT_EQ(pixels[15], 0xAB);
    }
}

TEST(PixelFormat, WideningThenPackingGivesThePixelBack) {
    const HvPixelFormat* formats[] = {&hvFormat565, &hvFormat1555, &hvFormat4444};
    for (const HvPixelFormat* f : formats) {
        // The value survives because widening puts a channel's own bits at the top of the byte and
        // packing keeps just those: in 1555 an alpha of 1 becomes 255 and packs to 1 again.
        for (uint32_t p = 0; p <= 0xFFFF; ++p) {
            uint8_t c[4];
            HvFormatToRgba(f, p, c);
            ASSERT_EQ(HvFormatFromRgba(f, c[0], c[1], c[2], c[3]), p);
        }
    }
    // 555 stops at 0x7FFF because bit 15 belongs to no channel and would come back clear.
    for (uint32_t p = 0; p <= 0x7FFF; ++p) {
        uint8_t c[4];
        HvFormatToRgba(&hvFormat555, p, c);
        ASSERT_EQ(HvFormatFromRgba(&hvFormat555, c[0], c[1], c[2], c[3]), p);
    }
}

TEST(PixelFormat, ValidityAndRefusals) {
    struct Case {
        const char* name;
        HvPixelFormat f;
        int valid;
    };
    // The order matters: cases[5] is used below as the overlapping format, so new entries belong
    // after it. The nine-bit red 0xFF80 overlaps neither of its neighbours, so that entry fails by
    // width alone.
    const Case cases[] = {
        {"565", hvFormat565, 1},
        {"1555", hvFormat1555, 1},
        {"4444", hvFormat4444, 1},
        {"z16", hvFormatZ16, 1},
        {"32 bits", {hvPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0}, 0},
        {"overlapping masks", {hvPF_RGB, 16, 0xF800, 0x0FE0, 0x001F, 0, 0}, 0},
        {"broken run", {hvPF_RGB, 16, 0xD800, 0x07E0, 0x001F, 0, 0}, 0},
        {"channel over 8 bits", {hvPF_RGB, 16, 0xFF80, 0x0070, 0x000F, 0, 0}, 0},
        {"alpha mask without flag", {hvPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0}, 0},
        {"alpha flag without mask", {hvPF_RGB | hvPF_ALPHA, 16, 0x7C00, 0x03E0, 0x001F, 0, 0}, 0},
        {"missing blue", {hvPF_RGB, 16, 0xF800, 0x07E0, 0, 0, 0}, 0},
        {"z with colour", {hvPF_ZBUFFER, 16, 0xF800, 0, 0, 0, 0xFFFF}, 0},
        {"no flags", {0, 16, 0xF800, 0x07E0, 0x001F, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(HvFormatIsValid(&c.f), c.valid) << c.name;

    uint8_t rgba[4];
    uint16_t px[4];
    EXPECT_EQ(HvFormatToRgba(&hvFormatZ16, 0x1234, rgba), 0) << "depth has no colour";
    // White in an accepted format would give a nonzero pixel, so 0 shows the refusal.
    EXPECT_EQ(HvFormatFromRgba(&cases[5].f, 255, 255, 255, 255), 0u);
    // Two pixels need 4 bytes of 565 and 8 of RGBA, and both pitches are half that. The buffers
    // may stay unset because the refusal comes before any access.
    EXPECT_EQ(HvPixelsFromRgba(&hvFormat565, px, 2, rgba, 4, 2, 1), 0) << "pitch too small";
    // Both pitches would do for one pixel, so the zero width alone causes the refusal.
    EXPECT_EQ(HvPixelsToRgba(&hvFormat565, rgba, 4, px, 2, 0, 1), 0) << "empty picture";
    EXPECT_EQ(HvFormatHasAlpha(&hvFormat1555), 1);
    EXPECT_EQ(HvFormatHasAlpha(&hvFormat555), 0);
}

} // namespace
