/*
 * Checks that draws recorded into a frame and replayed on threads leave the same colour and depth
 * values as the same draws made at once, and that the SIMD row loops and the shortcuts do not
 * change a pixel. A scene is a function that sets states on a context and sends its draws through
 * a Drawer, which either draws or records them, so one function makes both pictures. The random
 * scenes start from a fixed seed on every call, so a picture can be made again. A recorded scene
 * has to be flushed while its Target and textures still exist. The SIMD choice and the shortcuts
 * are set outside the context, so the tests that change them set them back at the end.
 */
#include "host/raster/frame.h"

#include "host/raster/raster_internal.h"

#include "host/raster/testing/scenes.h"

#include "engine/streams/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using hrtest::Tex;
using hrtest::V;

// A colour and a depth buffer with a context that draws into them. The context points into the two
// vectors, so they must not be resized, and a copied Target would still draw into the buffers of
// the one it was copied from.
struct Target {
    int w, h;
    std::vector<uint16_t> color, depth;
    HrContext ctx;
    // The members w and h are declared before the vectors and so are set by the time the vectors'
    // sizes are worked out from them. The colour 0x18C3 marks pixels nothing has touched, and
    // depth starts at its far end, 0xFFFF.
    Target(int width, int height) : w(width), h(height), color(size_t(w) * h, 0x18C3), depth(size_t(w) * h, 0xFFFF) {
        HrContextInit(&ctx);
        // The pitch is in bytes, two for each 16-bit pixel.
        const HrColorTarget ct = {color.data(), w * 2, w, h};
        const HrDepthTarget dt = {depth.data(), w * 2, w, h};
        // An ASSERT cannot stand in a constructor, as it returns from the function; a failure here
        // is noted and the test runs on.
        EXPECT_EQ(HrSetTargets(&ctx, &ct, &dt), 1);
    }
};

// Draws at once or into a frame.
struct Drawer {
    // Null draws at once; otherwise the calls are recorded and nothing reaches the targets until
    // the test flushes the frame. The Drawer does not own it.
    HrFrame* frame = nullptr;
    void draw(HrContext* ctx, int32_t type, const HrVertex* v, int32_t n) const {
        // Both ways must report success, so a scene may only send draws that are accepted, among
        // them ones that turn out to draw nothing.
        EXPECT_EQ(frame ? HrFrameDrawPrimitive(frame, ctx, type, v, n) : HrDrawPrimitive(ctx, type, v, n), 1);
    }
    void drawIndexed(HrContext* ctx, int32_t type, const HrVertex* v, int32_t vn, const uint16_t* i,
                     int32_t in) const {
        EXPECT_EQ(frame ? HrFrameDrawIndexedPrimitive(frame, ctx, type, v, vn, i, in)
                        : HrDrawIndexedPrimitive(ctx, type, v, vn, i, in),
                  1);
    }
    // Clears rect of the context's targets, colour to value and depth to far.
    void clear(const HrContext* ctx, const HrRect* rect, uint16_t value) const {
        if (frame) {
            EXPECT_EQ(HrFrameClearColor(frame, &ctx->color, rect, value), 1);
            EXPECT_EQ(HrFrameClearDepth(frame, &ctx->depth, rect, 0xFFFF), 1);
            return;
        }
        // For the clear done at once, the colour buffer is described as a depth target: both are
        // 16 bits a pixel, so HrClearDepth can fill either.
        const HrDepthTarget color = {ctx->color.pixels, ctx->color.pitch, ctx->color.width, ctx->color.height};
        EXPECT_EQ(HrClearDepth(&color, rect, value), 1);
        EXPECT_EQ(HrClearDepth(&ctx->depth, rect, 0xFFFF), 1);
    }
};

// A linear congruential generator modulo 2^32 with a fixed seed, so each new Random gives the same
// sequence and the pictures compared are made from the same vertices.
struct Random {
    uint32_t s = 99;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    // The upper 24 bits fit a float exactly and are scaled by 1/2^24 to a fraction below 1. The
    // first number from seed 99 is 1178692198, a fraction of about 0.274, so range(1, 6) gives
    // about 2.37.
    float range(float a, float b) { return a + (b - a) * float(next() >> 8) * (1.0f / 16777216.0f); }
};

// Triangles of every size across the band edges in changing states:
// blended, fogged, z tested or not, textured with mixed mip levels or not,
// as lists, strips and indexed fans. Blending makes the order of the draws
// on a pixel show.
void drawSoup(HrContext* ctx, int w, int h, const Drawer& d) {
    // Static, because a recorded draw reads the texture's pixels at the flush, long after this
    // function has returned.
    static Tex tex = [] {
        Tex t(HR_TEXTURE_4444, 32, 32, 6, true);
        // The side n halves from 32 to 1, which makes the six levels.
        for (int l = 0, n = 32; l < 6; ++l, n /= 2)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    t.at(x, y, l) = ((x + y) % 7 == 0) ? 0 : uint16_t(0x8000 | (x * 5 + l * 40) << 4 | y * 3);
        return t;
    }();
    Random r;
    // 60 is the least common multiple of 3, 4 and 5, so every combination of k's remainders by
    // these three comes up exactly once; the remainders by 2 and 6 follow from them.
    for (int k = 0; k < 60; ++k) {
        HrState s;
        HrStateDefault(&s);
        s.cullMode = HR_CULL_NONE;
        s.alphaBlendEnable = k % 3 == 0;
        s.fogEnable = k % 4 == 1;
        s.fogColor = 0x00405060;
        s.zEnable = k % 5 != 2;
        s.zFunc = k % 2 ? HR_ZFUNC_LESS : HR_ZFUNC_LESS_EQUAL;
        s.filter = k % 2 ? HR_FILTER_LINEAR : HR_FILTER_NEAREST;
        s.mipFilter = k % 3;
        s.colorKeyEnable = k % 6 == 0;
        s.addressU = k % 4;
        HrSetState(ctx, &s);
        HrSetTexture(ctx, k % 5 == 4 ? nullptr : &tex.desc);
        // Blended lists get triangles of a few pixels, the rest up to a third of the height. On
        // the target 9 rows high the second range runs from 4 down to 3, which range() handles as
        // well.
        const float size = k % 3 == 0 ? r.range(1, 6) : r.range(4, float(h) / 3);
        std::vector<HrVertex> v;
        for (int i = 0; i < 6; ++i) {
            // Starting points up to 10 pixels outside the target make triangles cross its edges.
            const float x = r.range(-10, float(w) + 10), y = r.range(-10, float(h) + 10);
            // The order in which a call's arguments are evaluated is left to the compiler, so the
            // vertices may differ between builds; pictures are therefore compared only within one
            // run. The three corners have alpha 0x80, 0xC0 and 0xFF, and the bit set in this
            // corner's specular keeps its fog byte at 0x20 or more.
            v.push_back(V(x, y, r.range(-1, 2), r.range(-1, 2), 0x80000000u | (r.next() >> 8), r.range(0, 1),
                          r.range(0.1f, 1), r.next() | 0x20000000u));
            v.push_back(V(x + r.range(-size, size), y + size, r.range(-1, 2), r.range(-1, 2),
                          0xC0000000u | (r.next() >> 8), r.range(0, 1), r.range(0.1f, 1), r.next()));
            v.push_back(V(x + size, y + r.range(-size, size), r.range(-1, 2), r.range(-1, 2),
                          0xFF000000u | (r.next() >> 8), r.range(0, 1), r.range(0.1f, 1), r.next()));
        }
        if (k % 3 == 0) {
            d.draw(ctx, HR_TRIANGLE_LIST, v.data(), int32_t(v.size()));
        } else if (k % 3 == 1) {
            // The 18 vertices that make 6 triangles as a list make 16 as a strip, each sharing two
            // vertices with the one before.
            d.draw(ctx, HR_TRIANGLE_STRIP, v.data(), int32_t(v.size()));
        } else {
            // Eight indices make at most six triangles. The sixth would need vertex 30 of 18 and
            // is left out, so five remain.
            const uint16_t fan[] = {0, 1, 2, 4, 5, 7, 8, 30};  // the last index is past the vertices
            d.drawIndexed(ctx, HR_TRIANGLE_FAN, v.data(), int32_t(v.size()), fan, 8);
        }
    }
    // Slivers lying along band edges, a row above and below them.
    HrState s;
    HrStateDefault(&s);
    s.cullMode = HR_CULL_NONE;
    // With blending on and the z test off, no sliver hides another, so one that is missed or drawn
    // twice at a band edge changes the colour.
    s.alphaBlendEnable = 1;
    s.zEnable = 0;
    HrSetState(ctx, &s);
    HrSetTexture(ctx, nullptr);
    // Indexed lists and strips of many vertices, from vertices not 16-byte
    // aligned, some indices past the vertices; and indices over none.
    {
        constexpr int kMany = 48;
        // The room for one more vertex takes up the shift by 4 bytes, which leaves the floats
        // aligned but not the vertices to 16. The array is gone at the end of this block, before a
        // frame is flushed, so a recording has to hold its own copy.
        alignas(16) unsigned char raw[(kMany + 1) * sizeof(HrVertex)];
        HrVertex* many = reinterpret_cast<HrVertex*>(raw + 4);
        for (int i = 0; i < kMany; ++i) {
            const HrVertex x = V(r.range(-10, float(w) + 10), r.range(-10, float(h) + 10), r.range(0, 1), 0,
                                 0x60000000u | (r.next() >> 8));
            std::memcpy(&many[i], &x, sizeof x);
        }
        std::vector<uint16_t> idx;
        // 7 and 48 have no common factor, so the indices wander over all the vertices. They begin
        // 0, 7, 14, 21, 28, 53: the first triangle is kept and the second left out, as 53 is past
        // the 48 vertices. Of the list's 48 triangles 13 have such an index and 35 stay.
        for (int i = 0; i < 3 * kMany; ++i)
            idx.push_back(uint16_t(i % 11 == 5 ? kMany + i : (i * 7) % kMany));
        d.drawIndexed(ctx, HR_TRIANGLE_LIST, many, kMany, idx.data(), int32_t(idx.size()));
        // Only the first 48 indices are taken here, for up to 46 triangles; one bad index in a
        // strip takes out each triangle that shares it.
        d.drawIndexed(ctx, HR_TRIANGLE_STRIP, many, kMany, idx.data(), kMany);
        // With no vertices at all, every index is past the end: the call must succeed, draw
        // nothing and not read through the null pointer.
        d.drawIndexed(ctx, HR_TRIANGLE_LIST, nullptr, 0, idx.data(), 6);
    }
    std::vector<HrVertex> slivers;
    // One set of slivers for each multiple of HR_BAND_ROWS inside the target: rows 8 to 152 on a
    // height of 157, and row 8 alone on a height of 9.
    for (int y = HR_BAND_ROWS; y < h; y += HR_BAND_ROWS) {
        const float fy = float(y);
        // Each sliver is 1.6 pixels high and reaches past both sides of the target. At y = 8 the
        // three cover 6.8 to 8.4, 7.3 to 8.9 and 7.8 to 9.4, so each has parts above and below the
        // edge.
        for (const float off : {-0.5f, 0.0f, 0.5f}) {
            slivers.push_back(V(-3, fy + off - 0.7f, 0, 0, 0x80FF8040u));
            slivers.push_back(V(float(w) + 3, fy + off, 0, 0, 0x80FF8040u));
            slivers.push_back(V(float(w) * 0.3f, fy + off + 0.9f, 0, 0, 0x8040C0FFu));
        }
    }
    d.draw(ctx, HR_TRIANGLE_LIST, slivers.data(), int32_t(slivers.size()));
}

using SceneFn = void (*)(HrContext*, int, int, const Drawer&);

// Fits the shared scene to SceneFn: drawScene gets a callback that passes each of its draws on to
// d, so it can be recorded like the others.
void referenceScene(HrContext* ctx, int w, int h, const Drawer& d) {
    hrtest::drawScene(ctx, w, h,
                      [&](HrContext* c, int32_t type, const HrVertex* v, int32_t n) { d.draw(c, type, v, n); });
}

// The soup, a clear of a part reaching past the target's right and lower
// edges across several bands, and the soup again over it.
void drawClearedSoup(HrContext* ctx, int w, int h, const Drawer& d) {
    drawSoup(ctx, w, h, d);
    // On a target of 203 by 157 this starts at column 67 and row 4, in the middle of the first
    // band, and would end at column 270 and row 161; the clear has to cut it to the target.
    const HrRect part = {w / 3, HR_BAND_ROWS / 2, w, h};
    d.clear(ctx, &part, 0x7C1F);
    // A width of 0 clears nothing, yet the call must still succeed.
    const HrRect none = {5, 5, 0, 3};
    d.clear(ctx, &none, 0x0000);
    // Rows 0 to 2 only. Row 3 lies between this area and the one from row 4 and keeps what the
    // first soup drew, so a clear that is one row off shows wherever the second soup leaves it
    // visible.
    const HrRect topRows = {0, 0, w, 3};
    d.clear(ctx, &topRows, 0x03E0);
    drawSoup(ctx, w, h, d);
}

TEST(HrFrame, TheSamePictureForAnyNumberOfThreads) {
    struct Case {
        const char* name;
        SceneFn scene;
        int w, h;
    } cases[] = {
        {"reference scene", referenceScene, 200, 150},
        {"blended, fogged and mixed triangles across band edges", drawSoup, 203, 157},
        {"the same on a target of one band", drawSoup, 64, 9},
        {"clears in their place among the draws", drawClearedSoup, 203, 157},
    };
    // The picture drawn at once is made once per case and serves as the measure for every number
    // of threads.
    for (const Case& c : cases) {
        Target want(c.w, c.h);
        c.scene(&want.ctx, c.w, c.h, Drawer{});
        // Guards against an empty comparison: if the scene drew nothing, the pictures below would
        // agree whatever the frame did.
        EXPECT_FALSE(want.color == Target(c.w, c.h).color) << c.name << " draws something";
        for (int threads : {1, 2, 3, 16}) {
            Target got(c.w, c.h);
            HrFrame* frame = HrFrameCreate(threads);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(HrFrameThreads(frame), threads);
            // Copied before recording, to show that recording alone leaves the target as it was.
            const std::vector<uint16_t> before = got.color;
            c.scene(&got.ctx, c.w, c.h, Drawer{frame});
            EXPECT_GT(HrFramePending(frame), 0);
            EXPECT_TRUE(got.color == before) << c.name << ": nothing drawn before the flush";
            EXPECT_EQ(HrFrameFlush(frame), 1);
            EXPECT_EQ(HrFramePending(frame), 0);
            EXPECT_TRUE(got.color == want.color) << c.name << ", threads " << threads;
            EXPECT_TRUE(got.depth == want.depth) << c.name << ", threads " << threads;
            // More frames through the same threads, on the memory of the
            // frames before and with the bands in the order of their cost.
            for (int more = 2; more <= 3; ++more) {
                // A new target each time, so that a right picture cannot be left over from the
                // frame before. It is flushed within the same turn, as the recorded draws point
                // into its buffers.
                Target again(c.w, c.h);
                c.scene(&again.ctx, c.w, c.h, Drawer{frame});
                EXPECT_EQ(HrFrameFlush(frame), 1);
                EXPECT_TRUE(again.color == want.color) << c.name << ", threads " << threads << ", frame " << more;
                EXPECT_TRUE(again.depth == want.depth) << c.name << ", threads " << threads << ", frame " << more;
            }
            HrFrameDestroy(frame);
        }
    }
}

// Draws a scene at once and through the frame, and compares the pictures.
template <class Scene>
void expectTheSamePicture(HrFrame* frame, int w, int h, const Scene& scene, const std::string& what) {
    // The frame must come in with nothing recorded, because the flush draws everything pending,
    // including draws for targets that may no longer exist. Both targets outlive the flush, and
    // the frame is left empty for the next call.
    Target want(w, h), got(w, h);
    scene(&want.ctx, Drawer{});
    scene(&got.ctx, Drawer{frame});
    EXPECT_EQ(HrFrameFlush(frame), 1);
    EXPECT_TRUE(got.color == want.color) << what;
    EXPECT_TRUE(got.depth == want.depth) << what;
}

// Frames whose work lies in a strip of rows that moves from one frame to
// the next: the bands, handed out by what they cost the frame before,
// then differ widely in cost, and the threads left idle take rows off the
// busy ones all through the frame. Blending shows a triangle drawn twice, out of
// order or not at all.
TEST(HrFrame, TheSamePictureWhereTheWorkMovesBetweenFrames) {
    // Tall enough for bands of two units of rows on 16 threads: a band of
    // one unit is not split.
    constexpr int w = 96, h = 512, strip = 40;
    // Draws 1200 small triangles. Random starts afresh on each call and top is only added to the
    // heights, so every frame has the same triangles, moved up or down.
    const auto scene = [&](HrContext* ctx, int top, const Drawer& d) {
        Random r;
        for (int k = 0; k < 150; ++k) {
            HrState s;
            HrStateDefault(&s);
            s.cullMode = HR_CULL_NONE;
            s.alphaBlendEnable = k % 4 != 3;
            s.zFunc = k % 2 ? HR_ZFUNC_LESS : HR_ZFUNC_LESS_EQUAL;
            HrSetState(ctx, &s);
            std::vector<HrVertex> v;
            for (int i = 0; i < 8; ++i) {
                // A triangle can reach from 4 rows above top to 55 below it. At top 460 that is
                // row 515, past the target's 512, and at top 0 some begin above the first row.
                const float x = r.range(-4, float(w)), y = float(top) + r.range(-4, float(strip));
                const float size = r.range(3, 30);
                v.push_back(V(x, y, 0, 0, 0x60000000u | (r.next() >> 8), r.range(0, 1)));
                v.push_back(V(x + size, y + r.range(0, 8), 0, 0, 0x90000000u | (r.next() >> 8), r.range(0, 1)));
                v.push_back(V(x + r.range(-8, 8), y + size * 0.5f, 0, 0, 0xC0000000u | (r.next() >> 8), r.range(0, 1)));
            }
            d.draw(ctx, HR_TRIANGLE_LIST, v.data(), int32_t(v.size()));
        }
    };
    // With 16 threads and about two bands a thread, the 64 units of 8 rows make bands of about 16
    // rows. A strip's triangles span some 60 rows, so they fall into only a few of the bands.
    for (int threads : {3, 16}) {
        HrFrame* frame = HrFrameCreate(threads);
        ASSERT_NE(frame, nullptr);
        // Far jumps make the costs measured in one frame wrong for the next: the bands handed out
        // first are then often those with nothing left to draw.
        for (int top : {0, 460, 200, 8, 430, 120, 0, 300})
            expectTheSamePicture(
                frame, w, h, [&](HrContext* ctx, const Drawer& d) { scene(ctx, top, d); },
                "threads " + std::to_string(threads) + ", strip at " + std::to_string(top));
        HrFrameDestroy(frame);
    }
}

// Frames of changing size through the same threads: a frame longer than
// the one before moves the recording's lists while the threads are setting
// up what it has listed so far. A frame dropped unflushed leaves nothing
// behind.
TEST(HrFrame, FramesOfChangingSizeThroughTheSameThreads) {
    constexpr int w = 131, h = 97;
    const auto draw = [&](HrContext* ctx, int repeats, const Drawer& d) {
        for (int i = 0; i < repeats; ++i)
            drawClearedSoup(ctx, w, h, d);
    };
    for (int threads : {2, 16}) {
        HrFrame* frame = HrFrameCreate(threads);
        ASSERT_NE(frame, nullptr);
        // One cleared soup makes 128 draw calls, so these frames have 128, 640, 256 and 1152. Both
        // 5 and 9 exceed every frame before them, so the lists must grow twice, once after a
        // smaller frame.
        for (int repeats : {1, 5, 2, 9})
            expectTheSamePicture(
                frame, w, h, [&](HrContext* ctx, const Drawer& d) { draw(ctx, repeats, d); },
                "threads " + std::to_string(threads) + ", soup x" + std::to_string(repeats));
        // Declared outside the recording and destroyed after the frame, so its buffers are still
        // there while the frame drops its draws and stops its threads.
        Target dropped(w, h);
        const std::vector<uint16_t> before = dropped.color;
        draw(&dropped.ctx, 4, Drawer{frame});
        HrFrameDestroy(frame);
        EXPECT_TRUE(dropped.color == before) << "threads " << threads;
    }
}

// Receding planes under every filter and mip filter, in every addressing
// mode, for the row loops' texture paths.
void drawPlanes(HrContext* ctx, int w, int h, const Drawer& d) {
    static Tex tex = [] {
        Tex t(HR_TEXTURE_1555, 64, 32, 7, true);
        // The levels run 64x32, 32x16 and so on to 2x1 and 1x1; max keeps the height at 1 for the
        // last one, where halving would give 0.
        for (int l = 0, n = 64, m = 32; l < 7; ++l, n = std::max(1, n / 2), m = std::max(1, m / 2))
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < n; ++x)
                    t.at(x, y, l) = (x * 7 + y * 3) % 11 == 0 ? 0 : uint16_t(0x8000 | (x * 997 + y * 61 + l * 5) % 0x7FFF);
        return t;
    }();
    // Counts on through all three loops, so the switches taken from its remainders vary along with
    // the filters and not just with the addressing mode.
    int k = 0;
    for (int filter : {HR_FILTER_NEAREST, HR_FILTER_LINEAR})
        for (int mip : {HR_MIP_NONE, HR_MIP_NEAREST, HR_MIP_LINEAR})
            for (int address = HR_ADDRESS_WRAP; address <= HR_ADDRESS_BORDER; ++address, ++k) {
                HrState s;
                HrStateDefault(&s);
                s.filter = filter;
                s.mipFilter = mip;
                s.addressU = address;
                s.addressV = (address + k) % 4;
                s.cullMode = HR_CULL_NONE;
                s.colorKeyEnable = k % 2;
                s.alphaTestEnable = k % 3 == 0;
                s.alphaBlendEnable = k % 4 == 1;
                s.specularEnable = k % 5 == 2;
                s.fogEnable = k % 3 == 1;
                s.zEnable = k % 7 != 3;
                // The bias goes through -0.4, 0 and 0.4 levels.
                s.mipLodBias = float(k % 3) * 0.4f - 0.4f;
                HrSetState(ctx, &s);
                HrSetTexture(ctx, &tex.desc);
                // Spreads the planes over the target, some of them past its edges: k = 0 starts at
                // (-20, -10), k = 1 at (17, 13).
                const float x0 = float((k * 37) % w) - 20, y0 = float((k * 23) % h) - 10;
                // The upper corners have a 1/w of 0.05 and the lower ones about 1, so the texture
                // is squeezed far more at the top and one plane runs through several levels. The
                // coordinates leave 0 to 1 on both sides, where the addressing modes differ.
                const std::vector<HrVertex> v = {V(x0 + 20, y0, -1.3f, -0.7f, 0xFFC08040u, 0.2f, 0.05f, 0x40102030u),
                                                 V(x0 + 31, y0 + 1, 2.6f, -0.7f, 0xC0FFFFFFu, 0.3f, 0.05f, 0xFF000000u),
                                                 V(x0 + 60, y0 + 45, 2.6f, 3.1f, 0x80FFFFFFu, 0.6f, 1.0f, 0x80404040u),
                                                 V(x0 - 9, y0 + 40, -1.3f, 3.1f, 0xFF80FF80u, 0.9f, 0.9f, 0xFF000000u)};
                d.draw(ctx, HR_TRIANGLE_FAN, v.data(), 4);
            }
}

TEST(HrSimd, Sse2AndAvx2DrawTheSamePixels) {
    // Selecting the AVX2 loops fails on a processor without them; there is then nothing to
    // compare, and the test is skipped.
    if (!HrSetSimd(HR_SIMD_AVX2))
        GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* name;
        SceneFn scene;
        int w, h;
    } cases[] = {
        {"reference scene", referenceScene, 203, 151},
        {"triangles across band edges", drawSoup, 203, 157},
        {"receding planes in every texture state", drawPlanes, 181, 133},
    };
    for (const Case& c : cases) {
        // Indexed by simd - 1, which relies on HR_SIMD_SSE2 being 1 and HR_SIMD_AVX2 being 2.
        std::vector<uint16_t> colour[2], depth[2];
        for (int simd : {HR_SIMD_SSE2, HR_SIMD_AVX2}) {
            ASSERT_EQ(HrSetSimd(simd), 1);
            EXPECT_EQ(HrGetSimd(), simd);
            Target t(c.w, c.h);
            c.scene(&t.ctx, c.w, c.h, Drawer{});
            colour[simd - 1] = t.color;
            depth[simd - 1] = t.depth;
        }
        EXPECT_TRUE(colour[0] == colour[1]) << c.name;
        EXPECT_TRUE(depth[0] == depth[1]) << c.name;
        EXPECT_FALSE(colour[0] == Target(c.w, c.h).color) << c.name << " draws something";
    }
    // A value that names no set of loops must be refused. The best set is AVX2 here, as the test
    // would have been skipped without it.
    EXPECT_EQ(HrSetSimd(3), 0);
    EXPECT_EQ(HrSetSimd(HR_SIMD_BEST), 1);
    EXPECT_EQ(HrGetSimd(), HR_SIMD_AVX2);
}

// Small textured triangles at every scale and slant, so that many take one
// level throughout and many sit across level boundaries, under both mip
// filters and a level bias.
void drawTexturedBits(HrContext* ctx, int w, int h, const Drawer& d) {
    static Tex tex = [] {
        Tex t(HR_TEXTURE_565, 128, 64, 8, false);
        for (int l = 0, n = 128, m = 64; l < 8; ++l, n = std::max(1, n / 2), m = std::max(1, m / 2))
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < n; ++x)
                    t.at(x, y, l) = uint16_t((x * 131 + y * 71 + l * 977) & 0xFFFF);
        return t;
    }();
    Random r;
    // addressU changes with every draw and addressV with every fourth, so each run of 16 draws
    // goes through all 16 pairs.
    for (int k = 0; k < 240; ++k) {
        HrState s;
        HrStateDefault(&s);
        s.cullMode = HR_CULL_NONE;
        s.filter = k % 2 ? HR_FILTER_LINEAR : HR_FILTER_NEAREST;
        s.mipFilter = k % 5 == 0 ? HR_MIP_LINEAR : HR_MIP_NEAREST;
        s.mipLodBias = k % 7 == 0 ? r.range(-1, 1) : 0.0f;
        s.addressU = k % 4;
        s.addressV = (k / 4) % 4;
        HrSetState(ctx, &s);
        HrSetTexture(ctx, &tex.desc);
        const float size = r.range(1, 28), x = r.range(-5, float(w) + 5), y = r.range(-5, float(h) + 5);
        // Across its width a triangle takes scale / 64 of the texture, or 2 * scale texels of the
        // 128. With size 10 and a power of 3, scale is 80 and u grows by 1.25: 160 texels over 10
        // pixels, 16 a pixel. At a power of -9 it is 1/256 of a texel a pixel, well into
        // magnification.
        const float scale = std::pow(2.0f, r.range(-9, 3)) * size, u = r.range(-3, 3), v = r.range(-3, 3);
        // The corners get rhw, rhw * slant and rhw / slant: near a slant of 1 the triangle is
        // almost flat to the viewer, and away from it the level changes within the triangle.
        const float rhw = r.range(0.05f, 1), slant = r.range(0.3f, 1.7f);
        const HrVertex tri[3] = {
            V(x, y, u, v, 0xFFFFFFFFu, r.range(0, 1), rhw),
            V(x + size, y + r.range(-size, size), u + scale / 64, v + r.range(-1, 1) * scale / 64, 0xFFFFFFFFu,
              r.range(0, 1), rhw * slant),
            V(x + r.range(-size, size), y + size, u + r.range(-1, 1) * scale / 64, v + scale / 64, 0xFFFFFFFFu,
              r.range(0, 1), rhw / slant)};
        d.draw(ctx, HR_TRIANGLE_LIST, tri, 3);
    }
}

// The same inside a clip rectangle whose edges lie on odd columns and
// rows: groups that begin left of it or reach past it.
void drawTexturedBitsClipped(HrContext* ctx, int w, int h, const Drawer& d) {
    // For 160 by 120 this is columns 7 to 150 and rows 5 to 112, so the exclusive ends, 151 and
    // 113, are odd too.
    const HrRect clip = {7, 5, w - 16, h - 12};
    ASSERT_EQ(HrSetClipRect(ctx, &clip), 1);
    drawTexturedBits(ctx, w, h, d);
}

TEST(HrShortcuts, DrawTheSamePixelsAsTheGeneralLoops) {
    struct Case {
        const char* name;
        SceneFn scene;
        int w, h;
    } cases[] = {
        {"reference scene", referenceScene, 203, 151},
        {"receding planes in every texture state", drawPlanes, 181, 133},
        {"small textured triangles at every scale", drawTexturedBits, 160, 120},
        {"the same in an odd clip rectangle", drawTexturedBitsClipped, 160, 120},
    };
    for (const Case& c : cases)
        for (int simd : {HR_SIMD_SSE2, HR_SIMD_AVX2}) {
            // Loops the processor lacks are passed over, so the test still checks the others.
            if (!HrSetSimd(simd))
                continue;
            std::vector<uint16_t> colour[2], depth[2];
            // Off first and on last, so that each turn leaves the shortcuts on, as they are by
            // default; the check after the loops confirms it. The flag also picks the array entry,
            // 0 or 1.
            for (bool on : {false, true}) {
                hr::SetShortcuts(on);
                Target t(c.w, c.h);
                c.scene(&t.ctx, c.w, c.h, Drawer{});
                colour[on] = t.color;
                depth[on] = t.depth;
            }
            EXPECT_TRUE(colour[0] == colour[1]) << c.name << ", simd " << simd;
            EXPECT_TRUE(depth[0] == depth[1]) << c.name << ", simd " << simd;
        }
    EXPECT_TRUE(hr::ShortcutsOn());
    EXPECT_EQ(HrSetSimd(HR_SIMD_BEST), 1);
}

TEST(HrFrame, RecordsWhatDrawingWouldTakeAndRefusesTheRest) {
    HrFrame* frame = HrFrameCreate(2);
    ASSERT_NE(frame, nullptr);
    Target t(8, 8);
    const std::vector<HrVertex> v = {V(0, 0), V(8, 0), V(8, 8), V(0, 8)};
    const uint16_t idx[] = {0, 1, 2};
    // Initialised but never given targets, so a draw through it has nowhere to go.
    HrContext none;
    HrContextInit(&none);
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &none, HR_TRIANGLE_LIST, v.data(), 3), 0) << "no target";
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, 7, v.data(), 3), 0);
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, HR_TRIANGLE_LIST, nullptr, 3), 0);
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, HR_TRIANGLE_LIST, v.data(), -1), 0);
    EXPECT_EQ(HrFrameDrawPrimitive(nullptr, &t.ctx, HR_TRIANGLE_LIST, v.data(), 3), 0);
    EXPECT_EQ(HrFrameDrawIndexedPrimitive(frame, &t.ctx, HR_TRIANGLE_LIST, v.data(), 4, nullptr, 3), 0);
    // A count of 0 is accepted even with null vertices: having nothing to draw counts as success,
    // unlike the malformed calls above.
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, HR_TRIANGLE_LIST, nullptr, 0), 1) << "nothing to draw";
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, HR_TRIANGLE_FAN, v.data(), 2), 1) << "too few for a triangle";
    // Neither the refused calls nor the accepted ones without a triangle may leave a draw behind.
    EXPECT_EQ(HrFramePending(frame), 0);
    EXPECT_EQ(HrFrameFlush(frame), 1) << "an empty frame";

    // The vertices and the state are taken at the call.
    std::vector<HrVertex> moving = v;
    ASSERT_EQ(HrFrameDrawIndexedPrimitive(frame, &t.ctx, HR_TRIANGLE_FAN, moving.data(), 4, idx, 3), 1);
    // Moves the caller's vertices off the 8 by 8 target after the call; a frame that read them
    // only at the flush would draw nothing.
    for (HrVertex& x : moving)
        x.x += 100;
    HrState s = t.ctx.state;
    s.cullMode = HR_CULL_NONE;
    ASSERT_EQ(HrSetState(&t.ctx, &s), 1);
    EXPECT_EQ(HrFramePending(frame), 1);
    ASSERT_EQ(HrFrameFlush(frame), 1);
    // The triangle (0,0), (8,0), (8,8) covers the upper right half. Column 6 of row 1 is inside
    // it; column 1 of row 6 lies in the other half, which the fourth vertex would have filled had
    // more than three indices been used.
    EXPECT_EQ(t.color[size_t(1) * 8 + 6], 0xFFFF) << "drawn where the vertices were";
    EXPECT_EQ(t.color[size_t(6) * 8 + 1], 0x18C3) << "the fan's one triangle only";

    // Clears take what HrClearDepth takes; an empty area records nothing.
    const HrColorTarget unsound = {t.color.data(), 3, 8, 8};
    // The first has a negative width and is an error; the second begins at column 9, right of the
    // 8 columns, so it is valid but covers nothing.
    const HrRect negative = {0, 0, -1, 4}, empty = {9, 0, 4, 4};
    EXPECT_EQ(HrFrameClearColor(frame, nullptr, nullptr, 0), 0);
    EXPECT_EQ(HrFrameClearColor(frame, &unsound, nullptr, 0), 0);
    EXPECT_EQ(HrFrameClearColor(frame, &t.ctx.color, &negative, 0), 0);
    EXPECT_EQ(HrFrameClearDepth(nullptr, &t.ctx.depth, nullptr, 0), 0);
    EXPECT_EQ(HrFrameClearDepth(frame, &t.ctx.depth, &empty, 0), 1);
    EXPECT_EQ(HrFramePending(frame), 0);
    const std::vector<uint16_t> unflushed = t.color;
    EXPECT_EQ(HrFrameClearColor(frame, &t.ctx.color, nullptr, 0x1234), 1);
    EXPECT_TRUE(t.color == unflushed) << "cleared at the flush";
    ASSERT_EQ(HrFrameFlush(frame), 1);
    EXPECT_TRUE(std::all_of(t.color.begin(), t.color.end(), [](uint16_t c) { return c == 0x1234; }));

    EXPECT_EQ(HrFrameCreate(0), nullptr);
    EXPECT_EQ(HrFrameCreate(HR_MAX_THREADS + 1), nullptr);
    EXPECT_EQ(HrFrameFlush(nullptr), 0);
    HrFrameDestroy(frame);
    HrFrameDestroy(nullptr);
}

TEST(HrFrame, ThreadsFromTheEnvironment) {
    const ScopedEnv threads("KESTOVA_THREADS");
    // hardware_concurrency() may return 0 when the count is not known, hence at least 1; 64 is
    // HR_MAX_THREADS.
    const int32_t cores = int32_t(std::max(1u, std::min(std::thread::hardware_concurrency(), 64u)));
    struct Case {
        const char* value;
        // 1 and 64 are the ends of the accepted range, 0 and 65 lie just outside it. "4x" must not
        // pass as 4, and the null entry stands for a variable that is not set.
        int32_t threads;
    } cases[] = {{"1", 1}, {"3", 3}, {"64", 64}, {"0", cores}, {"65", cores}, {"-2", cores},
                 {"4x", cores}, {"", cores}, {nullptr, cores}};
    for (const Case& c : cases) {
        threads.set(c.value);
        EXPECT_EQ(HrThreadsFromEnvironment(), c.threads) << (c.value ? c.value : "unset");
    }
}

}  // namespace
