/*
 * Runs the surface conversions on made-up surface records, first alone and then through a real
 * draw. The records point at vectors the tests own, so descriptors can be compared with known
 * addresses and drawn pixels read straight from memory. Each refusal changes one thing in a record
 * that otherwise passes.
 */
#include "host/raster/surface_targets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A surface record over memory of the test's own, as host video lays one out.
struct FakeSurface {
    // s.pixels points into this vector, so it must not be resized, and a copied FakeSurface would
    // still point at the source's memory.
    std::vector<uint16_t> memory;
    HvSurface s{};

    // Rows are 8 texels longer than the width, so code that takes the width for the pitch is
    // caught. The pitch is in bytes: w = 16 gives 24 texels, 48 bytes.
    FakeSurface(int w, int h, const HvPixelFormat& format, uint16_t fill = 0) : memory(size_t(w + 8) * h, fill) {
        s.pixels = reinterpret_cast<uint8_t*>(memory.data());
        s.pitch = (w + 8) * 2;
        s.width = w;
        s.height = h;
        s.format = format;
    }
};

TEST(HrSurfaceTargets, TargetsByFormat) {
    FakeSurface colour(16, 8, hvFormat565), depth(16, 8, hvFormatZ16), other(16, 8, hvFormat555);
    HrColorTarget ct{};
    HrDepthTarget dt{};
    ASSERT_EQ(HrColorTargetFromSurface(&colour.s, &ct), 1);
    EXPECT_EQ(ct.pixels, colour.memory.data());
    EXPECT_EQ(ct.pitch, 48);
    EXPECT_EQ(ct.width, 16);
    EXPECT_EQ(ct.height, 8);
    ASSERT_EQ(HrDepthTargetFromSurface(&depth.s, &dt), 1);
    EXPECT_EQ(dt.pixels, depth.memory.data());

    EXPECT_EQ(HrColorTargetFromSurface(&other.s, &ct), 0);
    EXPECT_EQ(HrColorTargetFromSurface(&depth.s, &ct), 0);
    EXPECT_EQ(HrDepthTargetFromSurface(&colour.s, &dt), 0);
    EXPECT_EQ(HrColorTargetFromSurface(nullptr, &ct), 0);
    // The pixel pointer is still set here, so the flag alone must cause the refusal.
    colour.s.lost = 1;
    EXPECT_EQ(HrColorTargetFromSurface(&colour.s, &ct), 0);
}

TEST(HrSurfaceTargets, TextureWithLevelsAndKey) {
    FakeSurface top(8, 8, hvFormat4444), mid(4, 4, hvFormat4444), low(2, 2, hvFormat4444);
    top.s.nextLevel = &mid.s;
    mid.s.nextLevel = &low.s;
    HrTexture t{};
    ASSERT_EQ(HrTextureFromSurface(&top.s, &t), 1);
    EXPECT_EQ(t.format, HR_TEXTURE_4444);
    EXPECT_EQ(t.levelCount, 3);
    EXPECT_EQ(t.levels[1].pixels, mid.memory.data());
    EXPECT_EQ(t.levels[2].width, 2);
    EXPECT_EQ(t.hasColorKey, 0);

    // colourKey is still 0 from the record's initialisation, so switching the key on is enough.
    top.s.hasColourKey = 1;
    ASSERT_EQ(HrTextureFromSurface(&top.s, &t), 1);
    EXPECT_EQ(t.hasColorKey, 1);
    top.s.colourKey = 0x0F0F;  // a key other than 0 cannot be drawn with: no key
    ASSERT_EQ(HrTextureFromSurface(&top.s, &t), 1);
    EXPECT_EQ(t.hasColorKey, 0);

    mid.s.format = hvFormat565;  // levels of mixed formats
    EXPECT_EQ(HrTextureFromSurface(&top.s, &t), 0);
    mid.s.format = hvFormat4444;
    low.s.lost = 1;
    EXPECT_EQ(HrTextureFromSurface(&top.s, &t), 0);
    low.s.lost = 0;
    // Format, pixels and lost flag all pass for this level, so the 0 comes from HrSetTexture on
    // the probe context.
    mid.s.width = 3;  // not half of the level above
    EXPECT_EQ(HrTextureFromSurface(&top.s, &t), 0);

    FakeSurface plain(4, 4, hvFormat555);
    EXPECT_EQ(HrTextureFromSurface(&plain.s, &t), 0);
}

TEST(HrSurfaceTargets, DrawsIntoSurfaces) {
    // 0xFC00 is 1555 with the alpha bit and all five red bits set. Depth starts at its largest
    // value, so the quad at 0.5 lies in front of it.
    FakeSurface colour(8, 8, hvFormat565), depth(8, 8, hvFormatZ16, 0xFFFF), tex(2, 2, hvFormat1555, 0xFC00);
    HrColorTarget ct{};
    HrDepthTarget dt{};
    HrTexture t{};
    ASSERT_EQ(HrColorTargetFromSurface(&colour.s, &ct), 1);
    ASSERT_EQ(HrDepthTargetFromSurface(&depth.s, &dt), 1);
    ASSERT_EQ(HrTextureFromSurface(&tex.s, &t), 1);
    HrContext ctx;
    HrContextInit(&ctx);
    ASSERT_EQ(HrSetTargets(&ctx, &ct, &dt), 1);
    ASSERT_EQ(HrSetTexture(&ctx, &t), 1);
    const HrVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 0},
                           {8, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 0},
                           {8, 8, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 1},
                           {0, 8, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 1}};
    ASSERT_EQ(HrDrawPrimitive(&ctx, HR_TRIANGLE_FAN, v, 4), 1);
    // Rows are 8 + 8 = 16 texels apart, so this index is row 3, column 5, inside the quad.
    EXPECT_EQ(colour.memory[3 * 16 + 5], 0xF800);  // the 1555 red texel in 565
    // 0.5 * 65535 is 32767.5, stored rounded up.
    EXPECT_EQ(depth.memory[3 * 16 + 5], 32768);
    EXPECT_EQ(colour.memory[3 * 16 + 8], 0);  // past the width, in the pitch
}

}  // namespace
