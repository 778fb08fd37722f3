/*
 * Checks HvBlit and HvFill by reading destination pixels back one at a time. Prepare builds a
 * source whose pixels encode their own coordinates and a destination of one flat colour, so a
 * pixel read back shows which source pixel landed there, if any did. Hand-worked tables pin down
 * clipping and scaling at the edges, while the random and overlapping cases are compared with
 * Reference, a plain per-pixel loop. Loops that call Prepare more than once release both surfaces
 * and null the pointers each time round, because the fixture releases whatever the pointers still
 * hold at the end.
 */
#include "host/video/testing/video_fixture.h"
#include "host/video/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using hvtest::Get;
using hvtest::Offscreen;
using hvtest::Put;

// Tag gives this value only for x = 169, y = 170, far outside the sources used here, so a copied
// pixel is never mistaken for an untouched one.
constexpr uint16_t kBackground = 0xAAAA;

// Source pixels tell where they came from: (y << 8) | x, plus one so that
// none is 0.
uint16_t Tag(int x, int y) { return uint16_t(((y << 8) | x) + 1); }

struct BlitTest : hvtest::DeviceTest {
    HvSurface* src = nullptr;
    HvSurface* dst = nullptr;

    // Overwrites both pointers without releasing what they held, so a second call within one test
    // must come after the release of the first pair.
    void Prepare(int sw, int sh, int dw, int dh) {
        src = Make(Offscreen(sw, sh));
        dst = Make(Offscreen(dw, dh));
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) Put(src, x, y, Tag(x, y));
        HvFill(dst, nullptr, kBackground);
    }
    // Drops the surfaces before the base class does its own teardown. A test that released them
    // itself must have nulled the pointers, or they would be released twice here.
    void TearDown() override {
        HvSurfaceRelease(src);
        HvSurfaceRelease(dst);
        DeviceTest::TearDown();
    }
};

// What a blit must do, pixel by pixel, from the rule in the interface.
void Reference(std::vector<uint16_t>& out, int dw, int dh, const std::vector<uint16_t>& in,
               int sw, int sh, HvRect d, HvRect s, bool keyed, uint16_t key) {
    // The 64-bit counters carry the products and sums below into 64 bits too.
    for (int64_t j = 0; j < d.h; ++j)
        for (int64_t i = 0; i < d.w; ++i) {
            int64_t x = d.x + i, y = d.y + j;
            // Samples at the pixel centre. Both sides of the fraction are doubled so that the half
            // stays an integer: 16 columns drawn over 32 give pixel 13 the value 27 * 16 / 64 = 6.
            // The sizes are positive, so the division rounds down, and s.x is added afterwards so
            // that a negative offset cannot change the rounding.
            int64_t sx = s.x + (2 * i + 1) * s.w / (2 * int64_t(d.w));
            int64_t sy = s.y + (2 * j + 1) * s.h / (2 * int64_t(d.h));
            // Clipping happens after the mapping, from the unclipped rectangles, so cutting an
            // edge off drops pixels but never shifts or rescales the rest.
            if (x < 0 || y < 0 || x >= dw || y >= dh) continue;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
            // Both vectors are packed rows without padding, as Pixels makes them. The input must
            // be a separate vector from the output, or pixels already written could be read again.
            uint16_t v = in[size_t(sy * sw + sx)];
            if (keyed && v == key) continue;
            out[size_t(y * dw + x)] = v;
        }
}

// Index y * width + x, whatever pitch the surface itself uses.
std::vector<uint16_t> Pixels(const HvSurface* s) {
    std::vector<uint16_t> v;
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x) v.push_back(Get(s, x, y));
    return v;
}

TEST_F(BlitTest, EdgeCasesLandWhereExpected) {
    // Source 16 x 8, target 20 x 10. Each case names one destination pixel
    // and the source pixel it must show (or none: the background stays).
    struct Case {
        const char* name;
        HvRect d, s;
        int px, py;     // destination pixel looked at
        int sx, sy;     // source pixel it shows, -1 for the background
        int written;    // pixels written in all
    };
    // The written counts are the visible columns times the visible rows. Half off the left edge,
    // columns -10 to 5 leave 6 * 8 = 48. With the source rect starting at -3, the first 3 of 8
    // columns have no source and 5 * 4 = 20 remain. In the last case pixel 9 takes 8 + 19 * 16 /
    // 40 = 15, the last source column, and pixel 10 would take 16, so 10 are written.
    const Case cases[] = {
        {"whole copy at the origin", {0, 0, 16, 8}, {0, 0, 16, 8}, 15, 7, 15, 7, 128},
        {"half off the left edge", {-10, 0, 16, 8}, {0, 0, 16, 8}, 0, 0, 10, 0, 48},
        {"off the right edge", {15, 2, 16, 8}, {0, 0, 16, 8}, 19, 9, 4, 7, 40},
        {"off the top", {0, -7, 16, 8}, {0, 0, 16, 8}, 3, 0, 3, 7, 16},
        {"off the bottom", {4, 9, 16, 8}, {0, 0, 16, 8}, 4, 9, 0, 0, 16},
        {"off every edge", {-3, -2, 30, 20}, {0, 0, 30, 20}, 0, 0, 3, 2, 13 * 6},
        {"wholly right of the target", {20, 0, 16, 8}, {0, 0, 16, 8}, 19, 0, -1, -1, 0},
        {"wholly above the target", {0, -8, 16, 8}, {0, 0, 16, 8}, 0, 0, -1, -1, 0},
        {"one pixel in the far corner", {19, 9, 16, 8}, {0, 0, 16, 8}, 19, 9, 0, 0, 1},
        {"source rect left of the source", {2, 2, 8, 4}, {-3, 0, 8, 4}, 2, 2, -1, -1, 20},
        {"source rect left, first pixel in", {2, 2, 8, 4}, {-3, 0, 8, 4}, 5, 2, 0, 0, 20},
        {"source rect past the bottom", {0, 0, 4, 4}, {0, 6, 4, 4}, 0, 1, 0, 7, 8},
        {"source rect wholly outside", {0, 0, 4, 4}, {16, 0, 4, 4}, 0, 0, -1, -1, 0},
        // Scaling: pixel i takes floor((i + 0.5) * sw / dw).
        {"double width", {0, 0, 32, 8}, {0, 0, 16, 8}, 13, 0, 6, 0, 20 * 8},
        {"double width clipped left", {-8, 0, 32, 8}, {0, 0, 16, 8}, 0, 0, 4, 0, 20 * 8},
        {"half size takes odd pixels", {0, 0, 8, 4}, {0, 0, 16, 8}, 3, 2, 7, 5, 32},
        {"one pixel to many", {0, 0, 20, 10}, {5, 5, 1, 1}, 19, 9, 5, 5, 200},
        {"three to two", {0, 0, 2, 1}, {0, 0, 3, 1}, 1, 0, 2, 0, 2},
        {"source rect off the left, one row", {0, 0, 10, 1}, {-5, 0, 10, 1}, 5, 0, 0, 0, 5},
        {"stretched source beyond the source", {0, 0, 20, 1}, {8, 0, 16, 1}, 9, 0, 15, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(16, 8, 20, 10);
        // A blit that is clipped away entirely still counts as success, so the cases that write 0
        // pixels expect 1 as well.
        ASSERT_EQ(HvBlit(dst, &c.d, src, &c.s, 0), 1);
        uint16_t want = c.sx < 0 ? kBackground : Tag(c.sx, c.sy);
        EXPECT_EQ(Get(dst, c.px, c.py), want);
        int written = 0;
        // The count catches stray or missing writes that the single probed pixel would not show.
        for (uint16_t v : Pixels(dst)) written += v != kBackground;
        EXPECT_EQ(written, c.written);
        HvSurfaceRelease(src);
        HvSurfaceRelease(dst);
        src = dst = nullptr;
    }
}

TEST_F(BlitTest, ScaledCopyCutsInProportionAtTheLeftEdge) {
    // A 64-wide picture stretched to 128 with its left 32 outside: the cut
    // takes 64 * 32 / 128 = 16 source columns.
    Prepare(64, 2, 100, 2);
    HvRect d{-32, 0, 128, 2};
    ASSERT_EQ(HvBlit(dst, &d, src, nullptr, 0), 1);
    // Column 0 is pixel 32 of the stretched picture: 65 * 64 / 256 = 16. Column 1 gives 67 * 64 /
    // 256 = 16 again, and column 2 gives 69 * 64 / 256 = 17.
    EXPECT_EQ(Get(dst, 0, 0), Tag(16, 0));
    EXPECT_EQ(Get(dst, 1, 0), Tag(16, 0));
    EXPECT_EQ(Get(dst, 2, 0), Tag(17, 0));
    EXPECT_EQ(Get(dst, 95, 1), Tag(63, 1));
    // The stretched picture ends at -32 + 128 = 96, so this is the first column to its right.
    EXPECT_EQ(Get(dst, 96, 1), kBackground);
}

TEST_F(BlitTest, KeyedCopyLeavesKeyPixelsOut) {
    Prepare(4, 1, 6, 2);
    // Tag never yields 0, so these two pixels are the only ones that carry the key value.
    Put(src, 1, 0, 0);
    Put(src, 3, 0, 0);
    HvRect d{1, 1, 4, 1};
    // Must run before the key is set below: asking for a keyed copy from a source without one is
    // an error, not a plain copy.
    EXPECT_EQ(HvBlit(dst, &d, src, nullptr, hvBLIT_KEYSRC), 0) << "the source has no key";
    ASSERT_EQ(HvSurfaceSetColourKey(src, 1, 0), 1);
    ASSERT_EQ(HvBlit(dst, &d, src, nullptr, hvBLIT_KEYSRC), 1);
    // The copy starts at x = 1, so source pixels 1 and 3 leave their holes at 2 and 4.
    const uint16_t row[] = {kBackground, Tag(0, 0), kBackground, Tag(2, 0), kBackground,
                            kBackground};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Get(dst, x, 1), row[x]) << x;
    // Without the flag the key means nothing.
    ASSERT_EQ(HvBlit(dst, &d, src, nullptr, 0), 1);
    EXPECT_EQ(Get(dst, 2, 1), 0);
    // Scaled and keyed: doubled, the key pixel leaves two holes.
    HvRect wide{0, 0, 6, 1};
    HvRect part{0, 0, 3, 1};
    HvFill(dst, nullptr, kBackground);
    ASSERT_EQ(HvBlit(dst, &wide, src, &part, hvBLIT_KEYSRC), 1);
    // The key is tested on the sampled source pixel: destination 2 takes 5 * 3 / 12 = 1 and
    // destination 3 takes 7 * 3 / 12 = 1, both of them the key.
    const uint16_t scaled[] = {Tag(0, 0), Tag(0, 0), kBackground, kBackground, Tag(2, 0),
                               Tag(2, 0)};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Get(dst, x, 0), scaled[x]) << x;
}

TEST_F(BlitTest, RandomRectanglesMatchTheReference) {
    // The fixed seed repeats the same rounds with the same standard library, so a reported round
    // number can be run again. Adding or moving a pick changes all the rounds after it.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 1500; ++round) {
        int sw = pick(1, 24), sh = pick(1, 12), dw = pick(1, 24), dh = pick(1, 12);
        Prepare(sw, sh, dw, dh);
        const bool keyed = pick(0, 1);
        const bool same = pick(0, 4) == 0; // within one surface
        HvSurface* from = same ? dst : src;
        // About a quarter of the pixels become 0 whether or not the round is keyed, so unkeyed
        // rounds also prove that zeros are copied.
        for (int y = 0; y < from->height; ++y)
            for (int x = 0; x < from->width; ++x)
                if (pick(0, 3) == 0) Put(from, x, y, 0);
        HvSurfaceSetColourKey(from, keyed, 0);
        // The surfaces are at most 24 x 12, so these ranges produce rectangles inside, across and
        // wholly beyond the edges.
        HvRect d{pick(-30, 30), pick(-15, 15), pick(1, 40), pick(1, 20)};
        HvRect s{pick(-30, 30), pick(-15, 15), pick(1, 40), pick(1, 20)};
        if (pick(0, 2) == 0) s.w = d.w, s.h = d.h; // often unscaled

        // Both snapshots must be taken before the blit. Within one surface they start out equal,
        // and Reference then changes only the second.
        std::vector<uint16_t> in = Pixels(from), want = Pixels(dst);
        Reference(want, dw, dh, in, from->width, from->height, d, s, keyed, 0);
        ASSERT_EQ(HvBlit(dst, &d, from, &s, keyed ? uint32_t(hvBLIT_KEYSRC) : 0u), 1);
        ASSERT_EQ(Pixels(dst), want) << "round " << round << " same " << same << " keyed "
                                     << keyed << " d " << d.x << "," << d.y << " " << d.w << "x"
                                     << d.h << " s " << s.x << "," << s.y << " " << s.w << "x"
                                     << s.h;
        HvSurfaceRelease(src);
        HvSurfaceRelease(dst);
        src = dst = nullptr;
    }
}

TEST_F(BlitTest, CopiesWithinOneSurfaceAsIfFromACopy) {
    // Overlapping source and destination in every direction: the result is
    // that of copying the source away first.
    const int shifts[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 2}, {-2, -3}, {5, -1}};
    for (const auto& sh : shifts)
        for (int keyed = 0; keyed < 2; ++keyed)
            for (int grow = 0; grow < 2; ++grow) {
                SCOPED_TRACE(::testing::Message() << "shift " << sh[0] << "," << sh[1]
                                                  << " keyed " << keyed << " grow " << grow);
                // Only the destination takes part. The 1 x 1 source exists so that the usual
                // release below applies unchanged.
                Prepare(1, 1, 16, 12);
                // Every third diagonal holds 0, so each keyed copy has holes along the overlap.
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 16; ++x) Put(dst, x, y, (x + y) % 3 ? Tag(x, y) : 0);
                HvSurfaceSetColourKey(dst, keyed, 0);
                HvRect s{4, 3, 8, 6};
                // With grow set, 8 x 6 becomes 11 x 7, which makes the overlapping copy a scaled
                // one too. A shift of 5 then reaches x = 20 and is clipped at 16.
                HvRect d{4 + sh[0], 3 + sh[1], 8 + grow * 3, 6 + grow};
                std::vector<uint16_t> want = Pixels(dst);
                Reference(want, 16, 12, Pixels(dst), 16, 12, d, s, keyed, 0);
                ASSERT_EQ(HvBlit(dst, &d, dst, &s, keyed ? uint32_t(hvBLIT_KEYSRC) : 0u), 1);
                EXPECT_EQ(Pixels(dst), want);
                HvSurfaceRelease(src);
                HvSurfaceRelease(dst);
                src = dst = nullptr;
            }
}

TEST_F(BlitTest, RefusesWhatItCannotDo) {
    Prepare(8, 8, 8, 8);
    HvSurface* other = Make(Offscreen(8, 8, hvFormat4444));
    HvRect empty{0, 0, 0, 4};
    // Crossing an edge is normally just clipped, but rectangles of this size or distance are
    // refused outright.
    HvRect huge{0, 0, 1 << 30, 4};
    HvRect far{-(1 << 29), 0, 4, 4};
    EXPECT_EQ(HvBlit(dst, nullptr, other, nullptr, 0), 0) << "formats differ";
    EXPECT_EQ(HvBlit(dst, &empty, src, nullptr, 0), 0);
    EXPECT_EQ(HvBlit(dst, nullptr, src, &empty, 0), 0);
    EXPECT_EQ(HvBlit(dst, &huge, src, nullptr, 0), 0);
    EXPECT_EQ(HvBlit(dst, &far, src, nullptr, 0), 0);
    EXPECT_EQ(HvBlit(dst, nullptr, src, nullptr, 0x100), 0) << "unknown flag";
    EXPECT_EQ(HvBlit(nullptr, nullptr, src, nullptr, 0), 0);
    // Checked after all the refusals, so a write to this pixel by an earlier one shows here as
    // well.
    EXPECT_EQ(Get(dst, 0, 0), kBackground) << "nothing was written";
    HvSurfaceRelease(other);
}

TEST_F(BlitTest, FillIsClippedToTheSurface) {
    struct Case {
        const char* name;
        HvRect r;
        int result;
        int written;
    };
    // A rectangle that misses the surface succeeds with nothing written, while one without a
    // positive size fails. Over the top left, 4 x 3 at (-2, -2) leaves 2 * 1 = 2 pixels; over the
    // bottom right, 2 * 2 = 4 remain.
    const Case cases[] = {
        {"inside", {1, 1, 3, 2}, 1, 6},
        {"over the top left", {-2, -2, 4, 3}, 1, 2},
        {"over the bottom right", {6, 4, 10, 10}, 1, 4},
        {"covering everything", {-100, -100, 1000, 1000}, 1, 48},
        {"outside", {8, 0, 2, 2}, 1, 0},
        {"empty", {0, 0, 0, 2}, 0, 0},
        {"negative", {0, 0, 2, -2}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HvSurface* s = Make(Offscreen(8, 6));
        EXPECT_EQ(HvFill(s, &c.r, 0x1234), c.result);
        int written = 0;
        for (uint16_t v : Pixels(s)) written += v == 0x1234;
        EXPECT_EQ(written, c.written);
        HvSurfaceRelease(s);
    }
    HvSurface* s = Make(Offscreen(3, 3));
    EXPECT_EQ(HvFill(s, nullptr, 0x10000), 0) << "not a 16-bit value";
    EXPECT_EQ(HvFill(s, nullptr, 0xFFFF), 1);
    EXPECT_EQ(Get(s, 2, 2), 0xFFFF);
    HvSurfaceRelease(s);
}

} // namespace
