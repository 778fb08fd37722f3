#include "host/raster/rasterizer.h"

#include "host/raster/testing/image_io.h"
#include "host/raster/testing/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using hrtest::drawScene;
using hrtest::Tex;
using hrtest::V;

// A colour and z target with a border of guard pixels around it that no
// drawing may touch.
struct Canvas {
    static constexpr int kGuard = 3;
    static constexpr uint16_t kGuardValue = 0xBEEF;
    int w, h, pitchPx;
    std::vector<uint16_t> color, depth;
    HrContext ctx;

    Canvas(int width, int height, uint16_t clearColor = 0, uint16_t clearDepth = 0xFFFF)
        : w(width), h(height), pitchPx(width + 2 * kGuard) {
        color.assign(size_t(pitchPx) * (h + 2 * kGuard), kGuardValue);
        depth.assign(color.size(), kGuardValue);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                c(x, y) = clearColor;
                z(x, y) = clearDepth;
            }
        HrContextInit(&ctx);
        const HrColorTarget ct = {&c(0, 0), pitchPx * 2, w, h};
        const HrDepthTarget dt = {&z(0, 0), pitchPx * 2, w, h};
        EXPECT_EQ(HrSetTargets(&ctx, &ct, &dt), 1);
    }
    size_t index(int x, int y) const { return size_t(y + kGuard) * pitchPx + x + kGuard; }
    uint16_t& c(int x, int y) { return color[index(x, y)]; }
    uint16_t& z(int x, int y) { return depth[index(x, y)]; }

    void state(void (*change)(HrState&)) {
        HrState s = ctx.state;
        change(s);
        ASSERT_EQ(HrSetState(&ctx, &s), 1);
    }
    void draw(int type, const std::vector<HrVertex>& v) {
        ASSERT_EQ(HrDrawPrimitive(&ctx, type, v.data(), int32_t(v.size())), 1);
    }
    // Axis-aligned quad as a clockwise fan, u, v 0..1 over it.
    void quad(float x0, float y0, float x1, float y1, uint32_t diffuse = 0xFFFFFFFF, float z = 0.5f,
              uint32_t specular = 0xFF000000) {
        draw(HR_TRIANGLE_FAN, {V(x0, y0, 0, 0, diffuse, z, 1, specular), V(x1, y0, 1, 0, diffuse, z, 1, specular),
                               V(x1, y1, 1, 1, diffuse, z, 1, specular), V(x0, y1, 0, 1, diffuse, z, 1, specular)});
    }
    bool guardsIntact() const {
        for (int y = -kGuard; y < h + kGuard; ++y)
            for (int x = -kGuard; x < w + kGuard; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) &&
                    (color[index(x, y)] != kGuardValue || depth[index(x, y)] != kGuardValue))
                    return false;
        return true;
    }
    // One character per pixel: '.' for the clear colour 0, '#' for anything else.
    std::string mask() {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                s += c(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    hrtest::Image565 image() {
        hrtest::Image565 im;
        im.width = w;
        im.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                im.pixels.push_back(c(x, y));
        return im;
    }
};

// Blending at half alpha over black turns the number of times a pixel was
// drawn into distinct values.
void countingState(HrState& s) {
    s.alphaBlendEnable = 1;
    s.zEnable = 0;
    s.cullMode = HR_CULL_NONE;
}
constexpr uint32_t kHalfWhite = 0x80FFFFFF;

// Pixel centre (px, py) strictly inside the convex polygon (clockwise on
// screen), or strictly outside: +1 / -1, 0 on its boundary.
int insideConvex(const std::vector<HrVertex>& poly, float px, float py) {
    bool allIn = true;
    for (size_t i = 0; i < poly.size(); ++i) {
        const HrVertex& a = poly[i];
        const HrVertex& b = poly[(i + 1) % poly.size()];
        const double e = double(b.x - a.x) * (py - a.y) - double(b.y - a.y) * (px - a.x);
        if (e < 0)
            return -1;
        if (e == 0)
            allIn = false;
    }
    return allIn ? 1 : 0;
}

TEST(HrCoverage, SharedEdgesOfFanAndStripDrawEachPixelOnce) {
    // Rim vertices on pixel centres, half pixels and odd fractions, so that
    // inner edges pass exactly through pixel centres as well as between them.
    const std::vector<HrVertex> rim = {V(16, 1),  V(26.5f, 4.25f), V(31, 16), V(27.0625f, 27),
                                       V(16, 31), V(5.75f, 26.5f), V(1, 16),  V(4.5f, 4.5f)};
    std::vector<HrVertex> fan = {V(16, 16, 0, 0, kHalfWhite)};
    for (const HrVertex& r : rim)
        fan.push_back(V(r.x, r.y, 0, 0, kHalfWhite));
    fan.push_back(fan[1]);

    // A zigzag strip between two rows of points.
    std::vector<HrVertex> strip;
    for (int i = 0; i < 8; ++i) {
        strip.push_back(V(1.0f + 4.0f * i, 4.0f + (i % 3), 0, 0, kHalfWhite));
        strip.push_back(V(2.5f + 4.0f * i, 20.0f + 0.5f * (i % 2), 0, 0, kHalfWhite));
    }

    Canvas once(32, 32);
    once.state(countingState);
    once.quad(0, 0, 1, 1, kHalfWhite);  // a pixel drawn exactly once, for its value
    const uint16_t onceValue = once.c(0, 0);

    {
        Canvas cv(32, 32);
        cv.state(countingState);
        cv.draw(HR_TRIANGLE_FAN, fan);
        int inside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int in = insideConvex(rim, float(x), float(y));
                const uint16_t p = cv.c(x, y);
                EXPECT_TRUE(p == 0 || p == onceValue) << "fan pixel drawn twice at " << x << "," << y;
                if (in > 0) {
                    ++inside;
                    EXPECT_EQ(p, onceValue) << "fan gap at " << x << "," << y;
                } else if (in < 0) {
                    EXPECT_EQ(p, 0) << "fan outside at " << x << "," << y;
                }
            }
        EXPECT_GT(inside, 500);
    }
    {
        Canvas cv(36, 24);
        cv.state(countingState);
        cv.draw(HR_TRIANGLE_STRIP, strip);
        for (size_t t = 0; t + 2 < strip.size(); ++t) {
            // Each strip triangle's strict interior must be covered once.
            std::vector<HrVertex> tri = {strip[t], strip[t + 1], strip[t + 2]};
            const double det = double(tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                               double(tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
            if (det < 0)
                std::swap(tri[1], tri[2]);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 36; ++x) {
                    if (insideConvex(tri, float(x), float(y)) > 0) {
                        EXPECT_EQ(cv.c(x, y), onceValue) << "strip gap at " << x << "," << y;
                    }
                }
        }
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 36; ++x)
                EXPECT_TRUE(cv.c(x, y) == 0 || cv.c(x, y) == onceValue) << "strip pixel drawn twice at " << x << "," << y;
    }
}

TEST(HrCoverage, TopLeftRuleOnAxisAlignedQuads) {
    struct Case {
        float x0, y0, x1, y1;
        int px0, py0, px1, py1;  // pixels expected, half-open
    } cases[] = {
        {1, 1, 4, 3, 1, 1, 4, 3},              // edges on pixel centres: left and top in, right and bottom out
        {0.5f, 0.5f, 3.5f, 2.5f, 1, 1, 4, 3},  // edges between centres
        {1.1f, 0.9f, 4.1f, 2.9f, 2, 1, 5, 3},   // snapped to 1.125, 0.875, 4.125, 2.875
        {2, 2, 2.9f, 2.9f, 2, 2, 3, 3},        // a single centre, on the top-left corner
        {2.1f, 2.1f, 2.9f, 2.9f, 0, 0, 0, 0},  // no centre inside
        {-3, -3, 2, 2, 0, 0, 2, 2},            // cut by the target
        {5, 5, 8, 8, 5, 5, 8, 8},              // right and bottom edges on the target's far side
    };
    for (const Case& k : cases) {
        Canvas cv(8, 8);
        cv.state(countingState);
        cv.quad(k.x0, k.y0, k.x1, k.y1, kHalfWhite);
        const uint16_t drawnOnce = 0x8410;  // half of white over black
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool want = x >= k.px0 && x < k.px1 && y >= k.py0 && y < k.py1;
                EXPECT_EQ(cv.c(x, y), want ? drawnOnce : 0)
                    << "quad " << k.x0 << "," << k.y0 << " - " << k.x1 << "," << k.y1 << " pixel " << x << "," << y;
            }
        EXPECT_TRUE(cv.guardsIntact());
    }

    // Two quads sharing a vertical and a horizontal edge on pixel centres.
    Canvas cv(8, 8);
    cv.state(countingState);
    cv.quad(1, 1, 4, 6, kHalfWhite);
    cv.quad(4, 1, 7, 6, kHalfWhite);
    cv.quad(1, 6, 7, 8, kHalfWhite);
    EXPECT_EQ(cv.mask(),
              "........\n"
              ".######.\n"
              ".######.\n"
              ".######.\n"
              ".######.\n"
              ".######.\n"
              ".######.\n"
              ".######.\n");
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 7; ++x)
            EXPECT_EQ(cv.c(x, y), 0x8410) << x << "," << y;
}

TEST(HrCull, ByWinding) {
    const std::vector<HrVertex> cw = {V(1, 1), V(7, 1), V(1, 7)};   // clockwise on screen (y down)
    const std::vector<HrVertex> ccw = {V(1, 1), V(1, 7), V(7, 1)};
    struct Case {
        int cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {
        {HR_CULL_CCW, true, false},
        {HR_CULL_CW, false, true},
        {HR_CULL_NONE, true, true},
    };
    for (const Case& k : cases) {
        for (int which = 0; which < 2; ++which) {
            Canvas cv(8, 8);
            HrState s = cv.ctx.state;
            s.cullMode = k.cull;
            ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
            cv.draw(HR_TRIANGLE_LIST, which == 0 ? cw : ccw);
            EXPECT_EQ(cv.c(2, 2) != 0, which == 0 ? k.cwDrawn : k.ccwDrawn)
                << "cull " << k.cull << (which == 0 ? " clockwise" : " counter-clockwise");
        }
    }
    // The default culls counter-clockwise triangles.
    Canvas cv(8, 8);
    cv.draw(HR_TRIANGLE_LIST, ccw);
    EXPECT_EQ(cv.c(2, 2), 0);
}

TEST(HrDepth, OverlappingTrianglesInBothOrders) {
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    const auto tri = [](float z, uint32_t colour) {
        return std::vector<HrVertex>{V(0, 0, 0, 0, colour, z), V(8, 0, 0, 0, colour, z), V(0, 8, 0, 0, colour, z)};
    };
    struct Case {
        const char* name;
        float zFirst, zSecond;
        int zFunc;
        int zWrite;
        uint16_t expected;  // at pixel (1, 1)
    } cases[] = {
        {"near first", 0.25f, 0.75f, HR_ZFUNC_LESS_EQUAL, 1, 0xF800},
        {"near second", 0.75f, 0.25f, HR_ZFUNC_LESS_EQUAL, 1, 0x07E0},
        {"equal, less-equal passes", 0.5f, 0.5f, HR_ZFUNC_LESS_EQUAL, 1, 0x07E0},
        {"equal, less fails", 0.5f, 0.5f, HR_ZFUNC_LESS, 1, 0xF800},
        {"no z write: far second still drawn", 0.25f, 0.75f, HR_ZFUNC_LESS_EQUAL, 0, 0x07E0},
    };
    for (const Case& k : cases) {
        Canvas cv(8, 8);
        HrState s = cv.ctx.state;
        s.zFunc = k.zFunc;
        s.zWriteEnable = k.zWrite;
        ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
        cv.draw(HR_TRIANGLE_LIST, tri(k.zFirst, red));
        cv.draw(HR_TRIANGLE_LIST, tri(k.zSecond, green));
        EXPECT_EQ(cv.c(1, 1), k.expected) << k.name;
        const uint16_t zWant = k.zWrite ? uint16_t(std::min(k.zFirst, k.zSecond) * 65535 + 0.5f) : 0xFFFF;
        EXPECT_EQ(cv.z(1, 1), zWant) << k.name;
    }

    // z off: the last drawn wins and z is left alone.
    Canvas cv(8, 8);
    HrState s = cv.ctx.state;
    s.zEnable = 0;
    ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
    cv.draw(HR_TRIANGLE_LIST, tri(0.25f, red));
    cv.draw(HR_TRIANGLE_LIST, tri(0.75f, green));
    EXPECT_EQ(cv.c(1, 1), 0x07E0);
    EXPECT_EQ(cv.z(1, 1), 0xFFFF);

    // Clearing z.
    Canvas cz(8, 8, 0, 0);
    const HrDepthTarget dt = cz.ctx.depth;
    const HrRect r = {6, 6, 10, 10};
    EXPECT_EQ(HrClearDepth(&dt, &r, 0x1234), 1);
    EXPECT_EQ(cz.z(7, 7), 0x1234);
    EXPECT_EQ(cz.z(5, 7), 0);
    EXPECT_TRUE(cz.guardsIntact());
    EXPECT_EQ(HrClearDepth(&dt, nullptr, 0xFFFF), 1);
    EXPECT_EQ(cz.z(0, 0), 0xFFFF);
    const HrRect negative = {0, 0, -1, 4};
    EXPECT_EQ(HrClearDepth(&dt, &negative, 0), 0);
}

// Each stage of the pixel pipeline on one pixel.
TEST(HrPixelPipeline, EachStage) {
    struct Case {
        const char* name;
        int format;
        uint16_t texel;  // every texel of a 2x2 texture; format -1: untextured
        bool textureKey;
        int colorKey, alphaTest, specular, fog, blend;
        uint32_t fogColor, diffuse, specularWord;
        uint16_t dst;
        uint16_t expected;
        bool zWritten;
    } cases[] = {
        {"untextured diffuse", -1, 0, false, 0, 0, 0, 0, 0, 0, 0xFF4080C0, 0xFF000000, 0x1234, 0x4418, true},
        {"modulate", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 0, 0, 0, 0xFF4080C0, 0xFF000000, 0x1234, 0x3C18, true},
        {"modulate red texel", HR_TEXTURE_565, 0xF800, false, 0, 0, 0, 0, 0, 0, 0xFF808080, 0xFF000000, 0, 0x8000, true},
        {"colour key discards", HR_TEXTURE_565, 0x0000, true, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF000000, 0x1234, 0x1234, false},
        {"colour key off draws black", HR_TEXTURE_565, 0x0000, true, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF000000, 0x1234, 0x0000, true},
        {"key only on textures that have it", HR_TEXTURE_565, 0x0000, false, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF000000, 0x1234, 0x0000, true},
        {"alpha test discards alpha 0", HR_TEXTURE_4444, 0x0FFF, false, 0, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF000000, 0x1234, 0x1234, false},
        {"alpha test: diffuse alpha 0", HR_TEXTURE_565, 0xFFFF, false, 0, 1, 0, 0, 0, 0, 0x00FFFFFF, 0xFF000000, 0x1234, 0x1234, false},
        {"alpha test off draws", HR_TEXTURE_4444, 0x0FFF, false, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF000000, 0x1234, 0xFFFF, true},
        {"specular add", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 1, 0, 0, 0, 0xFF404040, 0xFF204080, 0, 0x5BF7, true},
        {"specular off", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 0, 0, 0, 0xFF404040, 0xFF204080, 0, 0x39E7, true},
        {"specular saturates", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFF, true},
        {"fog half", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 1, 0, 0x00FF0000, 0xFFFFFFFF, 0x80000000, 0, 0xFC10, true},
        {"fog full", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 1, 0, 0x00FF0000, 0xFFFFFFFF, 0x00000000, 0, 0xF800, true},
        {"fog none", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 1, 0, 0x00FF0000, 0xFFFFFFFF, 0xFF000000, 0, 0xFFFF, true},
        {"fog after specular", HR_TEXTURE_565, 0x0000, false, 0, 0, 1, 1, 0, 0x00000000, 0xFFFFFFFF, 0x00FFFFFF, 0, 0x0000, true},
        {"blend texture alpha", HR_TEXTURE_4444, 0x8FFF, false, 0, 0, 0, 0, 1, 0, 0xFFFFFFFF, 0xFF000000, 0x001F, 0x8C5F, true},
        {"blend vertex alpha", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 0, 1, 0, 0x80FFFFFF, 0xFF000000, 0x001F, 0x841F, true},
        {"blend opaque 1555", HR_TEXTURE_1555, 0xFFFF, false, 0, 0, 0, 0, 1, 0, 0xFFFFFFFF, 0xFF000000, 0x001F, 0xFFFF, true},
        {"blend clear 1555", HR_TEXTURE_1555, 0x7FFF, false, 0, 0, 0, 0, 1, 0, 0xFFFFFFFF, 0xFF000000, 0x001F, 0x001F, true},
        {"blend after fog", HR_TEXTURE_565, 0xFFFF, false, 0, 0, 0, 1, 1, 0x00FF0000, 0x80FFFFFF, 0x00000000, 0x001F, 0x800F, true},
    };
    for (const Case& k : cases) {
        Canvas cv(4, 4, k.dst);
        HrState s = cv.ctx.state;
        s.colorKeyEnable = k.colorKey;
        s.alphaTestEnable = k.alphaTest;
        s.specularEnable = k.specular;
        s.fogEnable = k.fog;
        s.alphaBlendEnable = k.blend;
        s.fogColor = k.fogColor;
        ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
        Tex tex(k.format < 0 ? HR_TEXTURE_565 : k.format, 2, 2, k.textureKey);
        tex.fill(k.texel);
        ASSERT_EQ(HrSetTexture(&cv.ctx, k.format < 0 ? nullptr : &tex.desc), 1);
        for (int filter : {HR_FILTER_NEAREST, HR_FILTER_LINEAR}) {
            cv.c(1, 1) = k.dst;
            cv.z(1, 1) = 0xFFFF;
            s.filter = filter;
            ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
            cv.quad(-1, -1, 5, 5, k.diffuse, 0.5f, k.specularWord);
            EXPECT_EQ(cv.c(1, 1), k.expected) << k.name << " filter " << filter;
            EXPECT_EQ(cv.z(1, 1), k.zWritten ? 32768 : 0xFFFF) << k.name << " filter " << filter;
        }
    }
}

// A 256 x 256 texture whose texel (x, y) holds y * 256 + x, drawn unchanged
// by white: the output names the texel sampled.
Tex indexTexture() {
    Tex t(HR_TEXTURE_565, 256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            t.at(x, y) = uint16_t(y * 256 + x);
    return t;
}

TEST(HrTexture, PerspectiveCorrectOnRecedingQuad) {
    // A wall receding to the left, seen by a camera at the origin looking
    // along z: corners (-4, -1, 4), (1, -1, 1), (1, 1, 1), (-4, 1, 4),
    // projected by x = 32 + 32 X / Z, y = 32 + 32 Y / Z.
    Canvas cv(64, 64);
    Tex tex = indexTexture();
    ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
    const float farRhw = 0.25f, nearRhw = 1.0f;
    cv.draw(HR_TRIANGLE_FAN, {V(0, 24, 0, 0, 0xFFFFFFFF, 0.5f, farRhw), V(64, 0, 1, 0, 0xFFFFFFFF, 0.5f, nearRhw),
                              V(64, 64, 1, 1, 0xFFFFFFFF, 0.5f, nearRhw), V(0, 40, 0, 1, 0xFFFFFFFF, 0.5f, farRhw)});
    int worst = 0, checked = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double top = 24 - 24 * x / 64.0, bottom = 40 + 24 * x / 64.0;
            if (y < top + 1 || y > bottom - 1)
                continue;
            // u w and v w are planes on screen; divided by the plane 1 / w.
            const double q = 0.25 + 0.75 * x / 64.0;
            const double u = (x / 64.0) / q, v = (x * 24 / 4096.0 + (y - 24) / 64.0) / q;
            const int wantU = int(std::floor(u * 256)), wantV = int(std::floor(v * 256));
            const uint16_t p = cv.c(x, y);
            worst = std::max({worst, std::abs((p & 255) - wantU), std::abs((p >> 8) - wantV)});
            EXPECT_NEAR(p & 255, wantU, 1) << x << "," << y;
            EXPECT_NEAR(p >> 8, wantV, 1) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 2000);
    EXPECT_LE(worst, 1);
    // Affine mapping would be 76 texels off in the middle.
    EXPECT_NEAR(cv.c(32, 32) & 255, 204, 1);

    // Colours follow w too: white at the near edge, black at the far one.
    Canvas cc(64, 4);
    cc.draw(HR_TRIANGLE_FAN, {V(0, 0, 0, 0, 0xFF000000, 0.5f, farRhw), V(64, 0, 0, 0, 0xFFFFFFFF, 0.5f, nearRhw),
                              V(64, 4, 0, 0, 0xFFFFFFFF, 0.5f, nearRhw), V(0, 4, 0, 0, 0xFF000000, 0.5f, farRhw)});
    int r, g, b;
    hrtest::Expand565(cc.c(32, 1), r, g, b);
    EXPECT_NEAR(g, 0.8 * 255, 5);
}

TEST(HrTexture, BilinearAtTexelCentresAndBetween) {
    Tex tex(HR_TEXTURE_565, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tex.at(x, y) = uint16_t((x * 4 + 1) << 11 | (y * 8 + 3) << 5 | (x + y) * 2);
    Canvas cv(8, 8);
    HrState s = cv.ctx.state;
    s.filter = HR_FILTER_LINEAR;
    ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
    ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
    // Pixel centres on texel centres: the texels come out unchanged.
    cv.quad(-0.5f, -0.5f, 7.5f, 7.5f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(cv.c(x, y), tex.at(x, y)) << x << "," << y;

    // Half a texel off in x: each pixel is the mean of two neighbours,
    // wrapping at the left edge (the texel pairs apart in memory) and not in
    // the right half (the pairs side by side).
    cv.quad(0, -0.5f, 8, 7.5f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int r0, g0, b0, r1, g1, b1;
            hrtest::Expand565(tex.at((x + 7) % 8, y), r0, g0, b0);
            hrtest::Expand565(tex.at(x, y), r1, g1, b1);
            const int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
            EXPECT_EQ(cv.c(x, y), uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))) << x << "," << y;
        }

    // Black next to white, sampled half way: grey.
    Tex bw(HR_TEXTURE_565, 2, 1);
    bw.at(0, 0) = 0x0000;
    bw.at(1, 0) = 0xFFFF;
    ASSERT_EQ(HrSetTexture(&cv.ctx, &bw.desc), 1);
    cv.draw(HR_TRIANGLE_FAN, {V(0, 0, 0.5f, 0.5f), V(4, 0, 0.5f, 0.5f), V(4, 4, 0.5f, 0.5f), V(0, 4, 0.5f, 0.5f)});
    EXPECT_EQ(cv.c(1, 1), 0x7BEF);
}

TEST(HrTexture, AddressModes) {
    // Four texels 1..4 across; sixteen pixels cover u from -2 to 2, so pixel
    // i samples texel coordinate i - 8.
    struct Case {
        int mode;
        const char* expected;
    } cases[] = {
        {HR_ADDRESS_WRAP, "1234123412341234"},
        {HR_ADDRESS_MIRROR, "1234432112344321"},
        {HR_ADDRESS_CLAMP, "1111111112344444"},
    };
    Tex across(HR_TEXTURE_565, 4, 1), down(HR_TEXTURE_565, 1, 4);
    for (int i = 0; i < 4; ++i)
        across.at(i, 0) = down.at(0, i) = uint16_t(i + 1);
    // Sampled at texel centres, bilinear filtering gives the same texels.
    for (const Case& k : cases) {
        for (int filter : {HR_FILTER_NEAREST, HR_FILTER_LINEAR}) {
            for (int axis = 0; axis < 2; ++axis) {
                Canvas cv(axis == 0 ? 16 : 1, axis == 0 ? 1 : 16);
                HrState s = cv.ctx.state;
                s.filter = filter;
                s.addressU = axis == 0 ? k.mode : HR_ADDRESS_WRAP;
                s.addressV = axis == 1 ? k.mode : HR_ADDRESS_WRAP;
                ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
                ASSERT_EQ(HrSetTexture(&cv.ctx, axis == 0 ? &across.desc : &down.desc), 1);
                if (axis == 0)
                    cv.draw(HR_TRIANGLE_FAN,
                            {V(-0.5f, -0.5f, -2, 0), V(15.5f, -0.5f, 2, 0), V(15.5f, 0.5f, 2, 0), V(-0.5f, 0.5f, -2, 0)});
                else
                    cv.draw(HR_TRIANGLE_FAN,
                            {V(-0.5f, -0.5f, 0, -2), V(0.5f, -0.5f, 0, -2), V(0.5f, 15.5f, 0, 2), V(-0.5f, 15.5f, 0, 2)});
                std::string got;
                for (int i = 0; i < 16; ++i)
                    got += char('0' + (axis == 0 ? cv.c(i, 0) : cv.c(0, i)));
                EXPECT_EQ(got, k.expected) << "mode " << k.mode << " filter " << filter << " axis " << axis;
            }
        }
    }
}

TEST(HrTexture, MipLevelByScale) {
    Tex tex(HR_TEXTURE_565, 8, 8, 4, false);
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int i = 0; i < 4; ++i)
        tex.fill(colours[i], i);
    struct Case {
        float side;  // pixels covered by the whole texture
        int mip;
        float bias;
        uint16_t expected;
    } cases[] = {
        {8, HR_MIP_NEAREST, 0, 0xF800},   {16, HR_MIP_NEAREST, 0, 0xF800}, {4, HR_MIP_NEAREST, 0, 0x07E0},
        {2, HR_MIP_NEAREST, 0, 0x001F},   {1, HR_MIP_NEAREST, 0, 0xFFFF},  {0.5f, HR_MIP_NEAREST, 0, 0xFFFF},
        {8, HR_MIP_NEAREST, 1.0f, 0x07E0}, {2, HR_MIP_NONE, 0, 0xF800},
        // A level's edges lie half a level from it, exactly: a thousandth
        // of a level either side of one takes the levels on its sides.
        {8 / std::exp2(0.499f), HR_MIP_NEAREST, 0, 0xF800}, {8 / std::exp2(0.501f), HR_MIP_NEAREST, 0, 0x07E0},
        {8 / std::exp2(1.499f), HR_MIP_NEAREST, 0, 0x07E0}, {8 / std::exp2(1.501f), HR_MIP_NEAREST, 0, 0x001F},
        {8 / std::exp2(0.120f), HR_MIP_NEAREST, 0.379f, 0xF800},
        {8 / std::exp2(0.122f), HR_MIP_NEAREST, 0.379f, 0x07E0},
    };
    for (const Case& k : cases) {
        Canvas cv(16, 16);
        HrState s = cv.ctx.state;
        s.mipFilter = k.mip;
        s.mipLodBias = k.bias;
        ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
        ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
        // Texture repeated so that a small side still covers pixel (0, 0).
        const float reps = 16.0f / k.side;
        cv.draw(HR_TRIANGLE_FAN, {V(-0.5f, -0.5f, 0, 0), V(15.5f, -0.5f, reps, 0), V(15.5f, 15.5f, reps, reps),
                                  V(-0.5f, 15.5f, 0, reps)});
        EXPECT_EQ(cv.c(0, 0), k.expected) << "side " << k.side << " bias " << k.bias;
    }
}

// A plane receding to the horizon: 64 pixels across at the bottom (rhw 1),
// the far edge at y = 4 with rhw 1/32 and so 2 pixels across, texture
// coordinates 0..1 over it,
// and each level of a 64 x 64 texture a flat red of 3 x its number.
struct RecedingPlane {
    Tex tex{HR_TEXTURE_565, 64, 64, 7, false};
    Canvas cv{64, 64};
    explicit RecedingPlane(int mipFilter, int filter) {
        for (int l = 0; l < 7; ++l)
            tex.fill(uint16_t((3 * l) << 11), l);
        HrState s = cv.ctx.state;
        s.mipFilter = mipFilter;
        s.filter = filter;
        s.cullMode = HR_CULL_NONE;
        EXPECT_EQ(HrSetState(&cv.ctx, &s), 1);
        EXPECT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
        cv.draw(HR_TRIANGLE_FAN, corners());
    }
    static std::vector<HrVertex> corners() {
        const float far = 1.0f / 32;
        return {V(31, 4, 0, 0, 0xFFFFFFFF, 0.5f, far), V(33, 4, 1, 0, 0xFFFFFFFF, 0.5f, far),
                V(64, 64, 1, 1, 0xFFFFFFFF, 0.5f, 1), V(0, 64, 0, 1, 0xFFFFFFFF, 0.5f, 1)};
    }
    // The red channel in 1/256 of a level step (3 steps of 5-bit red).
    int red(int x, int y) { return cv.c(x, y) >> 11; }
};

TEST(HrTexture, MipLevelsChosenByDistanceAndBlended) {
    for (int filter : {HR_FILTER_NEAREST, HR_FILTER_LINEAR}) {
        RecedingPlane nearest(HR_MIP_NEAREST, filter), linear(HR_MIP_LINEAR, filter);
        bool between = false;
        for (RecedingPlane* p : {&nearest, &linear}) {
            const bool mixes = p == &linear;
            const int x = 32;
            // Level 0 near the viewer, the last ones at the horizon, and no
            // level coarser nearer by.
            EXPECT_EQ(p->red(x, 63), 0) << "filter " << filter << " mixes " << mixes;
            EXPECT_GE(p->red(x, 5), 12) << "filter " << filter << " mixes " << mixes;
            for (int y = 63; y > 5; --y)
                EXPECT_LE(p->red(x, y), p->red(x, y - 1)) << "row " << y << " mixes " << mixes;
            for (int y = 4; y < 64; ++y) {
                for (int x0 = 0; x0 < 64; ++x0) {
                    const int r = p->red(x0, y);
                    if (!mixes) {
                        EXPECT_EQ(r % 3, 0) << x0 << "," << y;  // a level's colour, never a mix
                    } else if (r % 3 != 0) {
                        between = true;
                    }
                }
            }
            // The pixels of a quad inside the plane take the same level: on a
            // column, both rows of a quad match (a quad of mixes may still
            // differ by the rounding of the colour itself: at most one step).
            for (int y = 40; y < 64; y += 2)
                EXPECT_LE(std::abs(p->red(x, y) - p->red(x, y + 1 < 64 ? y + 1 : y)), mixes ? 1 : 0) << y;
        }
        EXPECT_TRUE(between) << "filter " << filter;
    }
}

TEST(HrTexture, MipLevelsAreTheSameInAQuadWhereverSpansStart) {
    // A quad's level comes from its centre: clipping the plane to odd
    // columns and rows, or drawing it in pieces, changes no pixel.
    RecedingPlane whole(HR_MIP_LINEAR, HR_FILTER_LINEAR);
    Tex& tex = whole.tex;
    Canvas pieces(64, 64);
    HrState s = whole.cv.ctx.state;
    ASSERT_EQ(HrSetState(&pieces.ctx, &s), 1);
    ASSERT_EQ(HrSetTexture(&pieces.ctx, &tex.desc), 1);
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5) {
            const HrRect r = {x, y, 5, 7};
            ASSERT_EQ(HrSetClipRect(&pieces.ctx, &r), 1);
            pieces.draw(HR_TRIANGLE_FAN, RecedingPlane::corners());
        }
    EXPECT_TRUE(pieces.color == whole.cv.color);
}

TEST(HrTexture, MipChainAtOneToOneIsLevelZero) {
    Tex tex(HR_TEXTURE_4444, 16, 16, 5, false);
    uint32_t seed = 7;
    for (int l = 0, n = 16; l < 5; ++l, n /= 2)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                seed = seed * 1664525u + 1013904223u;
                tex.at(x, y, l) = uint16_t(seed >> 16) | 0xF000;
            }
    for (int filter : {HR_FILTER_NEAREST, HR_FILTER_LINEAR}) {
        std::vector<uint16_t> want;
        for (int mip : {HR_MIP_NONE, HR_MIP_NEAREST, HR_MIP_LINEAR}) {
            Canvas cv(16, 16);
            HrState s = cv.ctx.state;
            s.filter = filter;
            s.mipFilter = mip;
            ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
            ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
            cv.draw(HR_TRIANGLE_FAN, {V(-0.5f, -0.5f, 0, 0), V(15.5f, -0.5f, 1, 0), V(15.5f, 15.5f, 1, 1),
                                      V(-0.5f, 15.5f, 0, 1)});
            if (mip == HR_MIP_NONE)
                want = cv.color;
            else
                EXPECT_TRUE(cv.color == want) << "filter " << filter << " mip " << mip;
        }
    }
}

TEST(HrTexture, BorderIsTransparentBlack) {
    // Texels 1..4 of a 4 x 1 texture over u from -2 to 2 as in the address
    // modes above; off the texture the border: black, alpha 0, which the
    // alpha test leaves out; a border texel is not the colour key even
    // where the texel beside it is 0.
    Tex tex(HR_TEXTURE_1555, 4, 1, true);
    for (int i = 0; i < 4; ++i)
        tex.at(i, 0) = uint16_t(0x8000 | (i + 1));
    struct Case {
        int filter, alphaTest, key;
        const char* expected;
    } cases[] = {
        {HR_FILTER_NEAREST, 0, 0, "0000000012340000"},
        {HR_FILTER_LINEAR, 0, 0, "0000000012340000"},
        {HR_FILTER_NEAREST, 1, 0, "7777777712347777"},
        {HR_FILTER_LINEAR, 1, 0, "7777777712347777"},
        {HR_FILTER_NEAREST, 0, 1, "0000000012340000"},
    };
    for (int mip : {HR_MIP_NONE, HR_MIP_LINEAR}) {
        for (const Case& k : cases) {
            Canvas cv(16, 1, 7);
            HrState s = cv.ctx.state;
            s.filter = k.filter;
            s.alphaTestEnable = k.alphaTest;
            s.colorKeyEnable = k.key;
            s.mipFilter = mip;
            s.addressU = HR_ADDRESS_BORDER;
            ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
            ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
            cv.draw(HR_TRIANGLE_FAN, {V(-0.5f, -0.5f, -2, 0), V(15.5f, -0.5f, 2, 0), V(15.5f, 0.5f, 2, 0),
                                      V(-0.5f, 0.5f, -2, 0)});
            std::string got;
            for (int i = 0; i < 16; ++i)
                got += char('0' + (cv.c(i, 0) & 0x1F));
            EXPECT_EQ(got, k.expected) << "filter " << k.filter << " alpha test " << k.alphaTest << " key "
                                       << k.key << " mip " << mip;
        }
    }
    // Between the last texel and the border, bilinear filtering fades out.
    Canvas cv(8, 1);
    HrState s = cv.ctx.state;
    s.filter = HR_FILTER_LINEAR;
    s.addressU = s.addressV = HR_ADDRESS_BORDER;
    ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
    Tex white(HR_TEXTURE_565, 4, 1);
    white.fill(0xFFFF);
    ASSERT_EQ(HrSetTexture(&cv.ctx, &white.desc), 1);
    // Pixel x's centre at texel coordinate x + 1: pixel 3 halfway between
    // the last texel and the border.
    cv.draw(HR_TRIANGLE_FAN, {V(-1, -0.5f, 0, 0.5f), V(7, -0.5f, 2, 0.5f), V(7, 0.5f, 2, 0.5f),
                              V(-1, 0.5f, 0, 0.5f)});
    EXPECT_EQ(cv.c(2, 0), 0xFFFF);
    EXPECT_GT(cv.c(3, 0) >> 11, 12);
    EXPECT_LT(cv.c(3, 0) >> 11, 19);
    EXPECT_EQ(cv.c(4, 0), 0);
}

TEST(HrShading, FlatTakesTheFirstVertexOfEachTriangle) {
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    Canvas cv(8, 8);
    HrState s = cv.ctx.state;
    s.shadeMode = HR_SHADE_FLAT;
    ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
    cv.draw(HR_TRIANGLE_LIST, {V(0, 0, 0, 0, green), V(8, 0, 0, 0, red), V(0, 8, 0, 0, blue)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x + y < 7; ++x)
            EXPECT_EQ(cv.c(x, y), 0x07E0) << x << "," << y;

    // A fan's triangle k runs from its vertex k + 1.
    Canvas fan(8, 8);
    ASSERT_EQ(HrSetState(&fan.ctx, &s), 1);
    fan.draw(HR_TRIANGLE_FAN, {V(0, 0, 0, 0, red), V(8, 0, 0, 0, green), V(8, 8, 0, 0, blue), V(0, 8, 0, 0, red)});
    EXPECT_EQ(fan.c(6, 2), 0x07E0);
    EXPECT_EQ(fan.c(2, 6), 0x001F);

    // Gouraud blends between the vertices.
    Canvas g(8, 8);
    g.draw(HR_TRIANGLE_LIST, {V(0, 0, 0, 0, green), V(8, 0, 0, 0, red), V(0, 8, 0, 0, blue)});
    EXPECT_NE(g.c(3, 0), 0x07E0);
    EXPECT_NE(g.c(3, 0), 0xF800);
}

TEST(HrDraw, IndexedAndRefusedCalls) {
    Canvas cv(8, 8);
    const std::vector<HrVertex> v = {V(0, 0), V(8, 0), V(8, 8), V(0, 8)};
    const uint16_t idx[] = {0, 1, 2, 0, 2, 9, 0, 2, 3};  // the middle triangle points past the array
    ASSERT_EQ(HrDrawIndexedPrimitive(&cv.ctx, HR_TRIANGLE_LIST, v.data(), 4, idx, 9), 1);
    std::string full;
    for (int i = 0; i < 8; ++i)
        full += "########\n";
    EXPECT_EQ(cv.mask(), full);
    Canvas fan(8, 8);
    const uint16_t fanIdx[] = {3, 0, 1, 2};
    ASSERT_EQ(HrDrawIndexedPrimitive(&fan.ctx, HR_TRIANGLE_FAN, v.data(), 4, fanIdx, 4), 1);
    EXPECT_EQ(fan.mask(), cv.mask());

    EXPECT_EQ(HrDrawPrimitive(&cv.ctx, 7, v.data(), 4), 0);
    EXPECT_EQ(HrDrawPrimitive(&cv.ctx, HR_TRIANGLE_LIST, nullptr, 3), 0);
    EXPECT_EQ(HrDrawPrimitive(&cv.ctx, HR_TRIANGLE_LIST, v.data(), -1), 0);
    EXPECT_EQ(HrDrawPrimitive(&cv.ctx, HR_TRIANGLE_LIST, nullptr, 0), 1);
    EXPECT_EQ(HrDrawIndexedPrimitive(&cv.ctx, HR_TRIANGLE_LIST, v.data(), 4, nullptr, 3), 0);
    HrContext none;
    HrContextInit(&none);
    EXPECT_EQ(HrDrawPrimitive(&none, HR_TRIANGLE_LIST, v.data(), 3), 0);
}

TEST(HrDraw, UnsoundDescriptorsAndStatesAreRefused) {
    HrContext ctx;
    HrContextInit(&ctx);
    uint16_t px[64] = {};
    struct TargetCase {
        HrColorTarget t;
        int ok;
    } targets[] = {
        {{px, 16, 8, 8}, 1}, {{nullptr, 16, 8, 8}, 0}, {{px, 14, 8, 8}, 0}, {{px, 17, 8, 8}, 0},
        {{px, 16, 0, 8}, 0}, {{px, 16, 8, -1}, 0},     {{px, 40000, 20000, 1}, 0},
    };
    for (const TargetCase& k : targets)
        EXPECT_EQ(HrSetTargets(&ctx, &k.t, nullptr), k.ok) << k.t.pitch << " " << k.t.width << "x" << k.t.height;

    Tex good(HR_TEXTURE_565, 8, 4, 4, false);
    EXPECT_EQ(HrSetTexture(&ctx, &good.desc), 1);
    const auto bad = [&](void (*spoil)(HrTexture&)) {
        HrTexture t = good.desc;
        spoil(t);
        return HrSetTexture(&ctx, &t);
    };
    EXPECT_EQ(bad([](HrTexture& t) { t.format = 3; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levelCount = 0; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levelCount = HR_MAX_MIP_LEVELS + 1; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levels[0].width = 6; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levels[0].pitch = 8; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levels[2].pixels = nullptr; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levels[1].height = 4; }), 0);
    EXPECT_EQ(bad([](HrTexture& t) { t.levels[0].width = t.levels[0].height = 4096; }), 0);
    EXPECT_EQ(HrSetTexture(&ctx, nullptr), 1);

    HrState s;
    HrStateDefault(&s);
    const auto badState = [&](void (*spoil)(HrState&)) {
        HrState t = s;
        spoil(t);
        return HrSetState(&ctx, &t);
    };
    EXPECT_EQ(badState([](HrState& t) { t.filter = 2; }), 0);
    EXPECT_EQ(badState([](HrState& t) { t.addressU = 4; }), 0);
    EXPECT_EQ(badState([](HrState& t) { t.mipFilter = 3; }), 0);
    EXPECT_EQ(badState([](HrState& t) { t.cullMode = -1; }), 0);
    EXPECT_EQ(badState([](HrState& t) { t.mipLodBias = std::numeric_limits<float>::quiet_NaN(); }), 0);
    EXPECT_EQ(badState([](HrState&) {}), 1);
    const HrRect negative = {0, 0, -2, 2};
    EXPECT_EQ(HrSetClipRect(&ctx, &negative), 0);
}

TEST(HrDraw, UntrustedVerticesStayInsideTheTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Canvas cv(16, 12);
    Tex tex(HR_TEXTURE_4444, 8, 8);
    tex.fill(0xF0F0);
    ASSERT_EQ(HrSetTexture(&cv.ctx, &tex.desc), 1);
    HrState s = cv.ctx.state;
    s.cullMode = HR_CULL_NONE;
    for (int mode : {0, 1}) {
        s.filter = mode ? HR_FILTER_LINEAR : HR_FILTER_NEAREST;
        s.alphaBlendEnable = mode;
        s.fogEnable = mode;
        s.addressU = mode ? HR_ADDRESS_CLAMP : HR_ADDRESS_WRAP;
        s.mipFilter = HR_MIP_NEAREST;
        ASSERT_EQ(HrSetState(&cv.ctx, &s), 1);
        const std::vector<HrVertex> tris = {
            V(-1000, -1000), V(1000, -1000), V(0, 1000),                       // far beyond every side
            V(0, 0), V(16, 0), V(16, 12),                                      // x = width, y = height exactly
            V(nan, 0), V(5, 5), V(0, 5),                                        // NaN position
            V(0, 0), V(inf, 0), V(0, 5),                                        // infinite position
            V(0, 0), V(1e30f, 1e30f), V(0, 5),                                  // beyond the guard band
            V(0, 0, nan, inf, 0xFFFFFFFF, nan, nan), V(9, 0, 1e30f, -1e30f, 0xFFFFFFFF, -5, inf),
            V(0, 9, 0, 0, 0xFFFFFFFF, 7, -1),                                   // NaN and wild attributes
            V(0, 0, 0, 0, 0xFFFFFFFF, 0.5f, 1e-38f), V(15, 0, 1, 0, 0xFFFFFFFF, 0.5f, 1e30f),
            V(0, 11, 0, 1, 0xFFFFFFFF, 0.5f, 1e-30f),                           // extreme w ratio
            V(0, 0), V(16, 0.01f), V(32767, 0.02f),                             // a sliver
            V(1, 1), V(1, 1), V(1, 1),                                          // a point
        };
        cv.draw(HR_TRIANGLE_LIST, tris);
        cv.draw(HR_TRIANGLE_STRIP, tris);
        cv.draw(HR_TRIANGLE_FAN, tris);
        EXPECT_TRUE(cv.guardsIntact()) << "mode " << mode;
    }
    // The full-target triangle covered its pixels.
    EXPECT_NE(cv.c(15, 0), 0);
}

// Regenerate the expected image with KV_RASTER_WRITE_EXPECTED=1 in the
// environment (after looking at the PNG it writes beside the test).
TEST(HrScene, MatchesTheExpectedImage) {
    const int w = 96, h = 64;
    Canvas cv(w, h, 0x18C3);
    drawScene(&cv.ctx, w, h);
    EXPECT_TRUE(cv.guardsIntact());
    const hrtest::Image565 got = cv.image();
    const std::string expectedPath = std::string(KV_SOURCE_DIR) + "/host/raster/testdata/scene_expected.ppm";
    hrtest::WritePng("raster_scene_actual.png", got);
    if (std::getenv("KV_RASTER_WRITE_EXPECTED")) {
        ASSERT_TRUE(hrtest::WritePpm(expectedPath, got));
    }
    hrtest::Image565 want;
    ASSERT_TRUE(hrtest::ReadPpm(expectedPath, want)) << expectedPath;
    ASSERT_EQ(want.width, w);
    ASSERT_EQ(want.height, h);
    // A little slack for other compilers' float rounding: channels one step
    // apart, and a few pixels on edges further off.
    int off = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        int r0, g0, b0, r1, g1, b1;
        hrtest::Expand565(got.pixels[i], r0, g0, b0);
        hrtest::Expand565(want.pixels[i], r1, g1, b1);
        if (std::abs(r0 - r1) > 8 || std::abs(g0 - g1) > 4 || std::abs(b0 - b1) > 8)
            ++off;
    }
    EXPECT_LE(off, int(got.pixels.size() / 200)) << "see raster_scene_actual.png in the test folder";
}

TEST(HrScene, TilesDrawTheSameAsTheWhole) {
    const int w = 96, h = 64;
    Canvas whole(w, h, 0x18C3);
    drawScene(&whole.ctx, w, h);
    Canvas tiled(w, h, 0x18C3);
    for (int ty = 0; ty < h; ty += 24)
        for (int tx = 0; tx < w; tx += 40) {
            const HrRect r = {tx, ty, 40, 24};
            ASSERT_EQ(HrSetClipRect(&tiled.ctx, &r), 1);
            drawScene(&tiled.ctx, w, h);
        }
    EXPECT_TRUE(tiled.color == whole.color);
    EXPECT_TRUE(tiled.depth == whole.depth);
    EXPECT_TRUE(tiled.guardsIntact());
}

TEST(HrCaps, DescribeWhatIsDrawn) {
    const HrCaps* c = HrGetCaps();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->zBits, 16);
    EXPECT_EQ(c->mipNearest, 1);
    EXPECT_EQ(c->mipLinear, 1);
    EXPECT_EQ(c->addressBorder, 1);
    EXPECT_EQ(c->dither, 0);
    EXPECT_EQ(c->maxTextureSize, HR_MAX_TEXTURE_SIZE);
}

}  // namespace
