// Triangle setup, edge walking and primitive assembly of the rasterizer.
//
// Vertices are snapped to 1/16 pixel. Edges are walked with exact integer
// arithmetic, so a shared edge gives the same pixel boundary to both of its
// triangles and no pixel is drawn twice or left out; spans run from
// ceil(left) to ceil(right) and rows from ceil(top) to ceil(bottom), which
// is the top-left rule for pixel centres at integer coordinates. The
// attributes are planes over the snapped triangle, evaluated in float.
#include "host/raster/rasterizer.h"

#include "host/raster/raster_internal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <xmmintrin.h>

namespace {

using hr::A_COUNT;
using hr::Edge;
using hr::Tri;

constexpr HrCaps kCaps = {
    /*filterNearest*/ 1, /*filterLinear*/ 1,
    /*mipNearest*/ 1, /*mipLinear*/ 1, /*mipLodBias*/ 1,
    /*addressWrap*/ 1, /*addressMirror*/ 1, /*addressClamp*/ 1, /*addressBorder*/ 1,
    /*addressIndependentUV*/ 1,
    /*shadeFlat*/ 1, /*shadeGouraud*/ 1,
    /*perspectiveCorrect*/ 1,
    /*alphaBlendSrcAlphaInvSrcAlpha*/ 1,
    /*alphaTestNotZero*/ 1,
    /*colorKey*/ 1,
    /*specular*/ 1,
    /*fogVertex*/ 1, /*fogTable*/ 0,
    /*zBits*/ 16,
    /*zFuncLessEqual*/ 1, /*zFuncLess*/ 1,
    /*dither*/ 0,
    /*cullNone*/ 1, /*cullCW*/ 1, /*cullCCW*/ 1,
    /*textureFormat565*/ 1, /*textureFormat1555*/ 1, /*textureFormat4444*/ 1,
    /*texturePow2Only*/ 1, /*textureSquareOnly*/ 0,
    /*minTextureSize*/ 1, /*maxTextureSize*/ HR_MAX_TEXTURE_SIZE,
    /*primitiveList*/ 1, /*primitiveStrip*/ 1, /*primitiveFan*/ 1, /*indexed16*/ 1,
};

constexpr int32_t kMaxTargetSide = 16384;
constexpr int32_t kMaxTexturePitch = 65534;  // bytes: texel rows indexed in 16 bits
constexpr float kMaxTexCoord = 1.0e6f;
constexpr float kMinRhw = 1.0e-12f, kMaxRhw = 1.0e12f;

bool isPow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

bool targetSound(const uint16_t* pixels, int32_t pitch, int32_t width, int32_t height) {
    return pixels && width > 0 && height > 0 && width <= kMaxTargetSide && height <= kMaxTargetSide &&
           pitch >= width * 2 && (pitch & 1) == 0;
}

bool textureSound(const HrTexture& t) {
    if (t.format < HR_TEXTURE_565 || t.format > HR_TEXTURE_4444)
        return false;
    if (t.levelCount < 1 || t.levelCount > HR_MAX_MIP_LEVELS)
        return false;
    for (int32_t i = 0; i < t.levelCount; ++i) {
        const HrMipLevel& l = t.levels[i];
        if (!l.pixels || !isPow2(l.width) || !isPow2(l.height) || l.width > HR_MAX_TEXTURE_SIZE ||
            l.height > HR_MAX_TEXTURE_SIZE || l.pitch < l.width * 2 || l.pitch > kMaxTexturePitch ||
            (l.pitch & 1) != 0)
            return false;
        if (i > 0) {
            const HrMipLevel& p = t.levels[i - 1];
            if (l.width != std::max(1, p.width / 2) || l.height != std::max(1, p.height / 2))
                return false;
        }
    }
    return true;
}

using hr::Bounds;
using hr::Draw;
using hr::TriWalk;

Bounds intersect(Bounds a, Bounds b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Bounds fromRect(const HrRect& r) {
    // Computed in 64 bits and cut, so that huge rectangles cannot overflow.
    const int64_t x1 = int64_t(r.x) + r.width, y1 = int64_t(r.y) + r.height;
    return {r.x, r.y, int32_t(std::min<int64_t>(x1, INT32_MAX)), int32_t(std::min<int64_t>(y1, INT32_MAX))};
}

int32_t ceil16(int64_t v) { return int32_t((v + 15) >> 4); }

std::atomic<bool> g_shortcuts{true};

bool prepareDraw(const HrContext* ctx, Draw& d) {
    if (!ctx || !ctx->hasColor)
        return false;
    const HrState& s = ctx->state;
    d.ctx = ctx;
    Tri& t = d.base;
    std::memset(&t, 0, sizeof t);

    d.clip = {0, 0, ctx->color.width, ctx->color.height};
    const bool zUsed = ctx->hasDepth && s.zEnable;
    if (ctx->hasDepth)
        d.clip = intersect(d.clip, {0, 0, ctx->depth.width, ctx->depth.height});
    if (ctx->hasClip)
        d.clip = intersect(d.clip, fromRect(ctx->clip));

    t.clipX1 = d.clip.x1;
    t.color = reinterpret_cast<uint8_t*>(ctx->color.pixels);
    t.colorPitch = ctx->color.pitch;
    t.depth = ctx->hasDepth ? reinterpret_cast<uint8_t*>(ctx->depth.pixels) : nullptr;
    t.depthPitch = ctx->hasDepth ? ctx->depth.pitch : 0;
    t.zWrite = zUsed && s.zWriteEnable;
    t.zPassBias = s.zFunc == HR_ZFUNC_LESS ? 0 : 1;
    t.alphaTest = s.alphaTestEnable != 0;
    t.specular = s.specularEnable != 0;
    t.fog = s.fogEnable != 0;
    t.fogR = int32_t((s.fogColor >> 16) & 255);
    t.fogG = int32_t((s.fogColor >> 8) & 255);
    t.fogB = int32_t(s.fogColor & 255);
    t.addressU = s.addressU;
    t.addressV = s.addressV;
    t.shortcuts = g_shortcuts.load(std::memory_order_relaxed);

    d.textured = ctx->hasTexture != 0;
    d.attributes = (t.specular || t.fog) ? hr::A_SB + 4 : hr::A_SB;
    d.gouraud = s.shadeMode != HR_SHADE_FLAT;
    d.cull = s.cullMode;
    const int tex = d.textured ? (s.filter == HR_FILTER_LINEAR ? 2 : 1) : 0;
    d.mip = d.textured && s.mipFilter != HR_MIP_NONE && ctx->texture.levelCount > 1;
    if (d.textured) {
        const HrTexture& x = ctx->texture;
        t.colorKey = s.colorKeyEnable && x.hasColorKey;
        t.texBias = tex == 2 && !d.mip ? -0.5f : 0.0f;
        t.texelBias = tex == 2 && d.mip ? 32768 : 0;
        t.maxLevel = x.levelCount - 1;
        t.lodBias = s.mipLodBias;
        // Beyond 128 levels either way, every level of detail is clamped.
        const double twice = 2.0 * std::clamp(double(s.mipLodBias), -128.0, 128.0) + 1.0;
        t.levelOffset = int32_t(std::floor(twice));
        t.levelScale = float(std::exp2(twice - std::floor(twice)));
        for (int32_t i = 0; i < x.levelCount; ++i) {
            t.levelPixels[i] = x.levels[i].pixels;
            t.levelPitch[i] = x.levels[i].pitch / 2;
        }
        // The planes are of level 0; the mip loops scale them per level.
        const HrMipLevel& l = x.levels[0];
        t.tex = l.pixels;
        t.texPitch = l.pitch / 2;
        t.texW = l.width;
        t.texH = l.height;
        t.texScaleU = float(l.width);
        t.texScaleV = float(l.height);
    }
    const bool wrap = s.addressU == HR_ADDRESS_WRAP && s.addressV == HR_ADDRESS_WRAP;
    d.row = hr::SelectRow(tex, ctx->texture.format, d.mip ? s.mipFilter : HR_MIP_NONE, wrap, s.alphaBlendEnable != 0,
                          t.specular || t.fog, zUsed);
    // Diffuse channels modulate a texel as weights; without a texture they
    // are the colour. Specular is added as it is; fog is a weight.
    for (int i = 0; i < 8; ++i)
        t.chanScale[i] = (i < 4 ? d.textured : i == 7) ? 256.0f / 255.0f : 1.0f;
    return !d.clip.empty();
}

bool coordSound(float v) { return std::fabs(v) <= float(HR_GUARD_BAND); }  // false for NaN

float sanitize(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// Integer offset taken off a texture coordinate for the whole triangle, to
// keep the interpolated values small: any integer for wrap, an even one for
// mirror (its period is two), none for clamp.
float coordOffset(float a, float b, float c, int32_t mode) {
    const float m = std::min(a, std::min(b, c));
    if (mode == HR_ADDRESS_WRAP)
        return std::floor(m);
    if (mode == HR_ADDRESS_MIRROR)
        return 2.0f * std::floor(m * 0.5f);
    return 0.0f;
}

// floor(v) for |v| well below 2^62, without a library call.
int64_t floorInt(double v) {
    const int64_t i = int64_t(v);
    return double(i) > v ? i - 1 : i;
}

// std::ilogb, read from the bits for normal numbers (as a call it costs
// more than the rest of its use here).
int32_t floorLog2(double x) {
    const int32_t e = int32_t(std::bit_cast<uint64_t>(x) >> 52 & 0x7FF);
    return e != 0 && e != 0x7FF ? e - 1023 : std::ilogb(x);
}

// The same approximation of log2 as the mip loops', in double, of a
// positive normal number: its exponent, and t (1.3465 - 0.3465 t) for the
// mantissa 1 + t.
double log2Approx(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const double t = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull) - 1.0;
    return double(floorLog2(x)) + t * (double(1.3465f) - t * double(0.3465f));
}

// The level every quad of a set-up triangle takes (see Lod, lodAt and
// levelAt in the mip loops), or -1 when quads may differ. The quads' values
// are bounded over the box of their centres, in double, widened for the
// float rounding of the loops (a few units in the last place at each step)
// and on top by a thousandth of a level (mixed levels) or a ten-thousandth
// of rho^2 (nearest): a triangle answered here would take that level in
// every quad.
int32_t wholeLevel(const Tri& t, int32_t mipFilter, int32_t px0, int32_t px1, int32_t rowTop, int32_t rowEnd) {
    const int32_t last = t.maxLevel;
    // The nearest level for rho^2 in texels^2 (positive and finite), as the
    // loops find it (levelAt).
    const auto nearest = [&](double rho2) {
        const int32_t level = (floorLog2(rho2 * double(t.levelScale)) + t.levelOffset) >> 1;
        return std::min<int32_t>(last, std::max<int32_t>(0, level));
    };
    const float Q0 = t.a0[hr::A_RHW], Qx = t.dx[hr::A_RHW], Qy = t.dy[hr::A_RHW];
    const float U0 = t.a0[hr::A_U], Ux = t.dx[hr::A_U], Uy = t.dy[hr::A_U];
    const float V0 = t.a0[hr::A_V], Vx = t.dx[hr::A_V], Vy = t.dy[hr::A_V];
    const float cUx = Ux * Q0 - U0 * Qx, kUx = Ux * Qy - Uy * Qx;
    const float cVx = Vx * Q0 - V0 * Qx, kVx = Vx * Qy - Vy * Qx;
    const float cUy = Uy * Q0 - U0 * Qy, kUy = Uy * Qx - Ux * Qy;
    const float cVy = Vy * Q0 - V0 * Qy, kVy = Vy * Qx - Vx * Qy;
    // Quad centres relative to the planes' origin.
    const double qx0 = double(px0 & ~1) + 0.5 - t.x0, qx1 = double((px1 - 1) & ~1) + 0.5 - t.x0;
    const double qy0 = double(rowTop & ~1) + 0.5 - t.y0, qy1 = double((rowEnd - 1) & ~1) + 0.5 - t.y0;
    // A quick look first, at the corners of the box of quad centres: where
    // their levels of detail lie clearly on two sides of a level's edge
    // (nearest) or clearly between the first and last levels (mixed), the
    // bound below, which holds the whole box, takes more than one level.
    {
        double rhoMin = INFINITY, rhoMax = 0.0;
        for (double qy : {qy0, qy1})
            for (double qx : {qx0, qx1}) {
                const double q = double(Q0) + double(Qy) * qy + double(Qx) * qx;
                const double ux = double(cUx) + double(kUx) * qy, vx = double(cVx) + double(kVx) * qy;
                const double uy = double(cUy) + double(kUy) * qx, vy = double(cVy) + double(kVy) * qx;
                const double q2 = q * q;
                const double rho = std::max(ux * ux + vx * vx, uy * uy + vy * vy) / (q2 * q2);
                rhoMin = std::min(rhoMin, rho);
                rhoMax = std::max(rhoMax, rho);
            }
        // NaN, no texture change or far out: left to the bound.
        const double scale = double(2.3283064e-10f);
        if (rhoMin * scale > 1e-250 && rhoMax * scale < 1e250) {
            if (mipFilter == HR_MIP_NEAREST) {
                if (nearest(rhoMin * scale * 1.001) != nearest(rhoMax * scale * 0.999))
                    return -1;
            } else {
                constexpr double kClear = 0.05;  // levels, well above the error of the approximation
                const double lo = 0.5 * log2Approx(rhoMin * scale) + double(t.lodBias);
                const double hi = 0.5 * log2Approx(rhoMax * scale) + double(t.lodBias);
                if (hi > kClear && lo < double(t.maxLevel) - kClear)
                    return -1;
            }
        }
    }
    const double ax = std::max(std::fabs(qx0), std::fabs(qx1)), ay = std::max(std::fabs(qy0), std::fabs(qy1));
    constexpr double kRel = 1e-6;  // about 16 units in the last place of a float
    struct Range {
        double lo, hi;
    };
    // c + k s for s in [s0, s1], widened.
    const auto linear = [&](float c, float k, double s0, double s1, double a) {
        const double e0 = double(c) + double(k) * s0, e1 = double(c) + double(k) * s1;
        const double err = kRel * (std::fabs(c) + 2.0 * std::fabs(k) * a);
        return Range{std::min(e0, e1) - err, std::max(e0, e1) + err};
    };
    const auto square = [](Range r) {
        const double a = r.lo * r.lo, b = r.hi * r.hi;
        return r.lo <= 0.0 && r.hi >= 0.0 ? Range{0.0, std::max(a, b)} : Range{std::min(a, b), std::max(a, b)};
    };
    const auto sumSquares = [&](Range a, Range b) {
        const Range x = square(a), y = square(b);
        return Range{(x.lo + y.lo) * (1.0 - kRel), (x.hi + y.hi) * (1.0 + kRel)};
    };
    const Range rx = sumSquares(linear(cUx, kUx, qy0, qy1, ay), linear(cVx, kVx, qy0, qy1, ay));
    const Range ry = sumSquares(linear(cUy, kUy, qx0, qx1, ax), linear(cVy, kVy, qx0, qx1, ax));
    // Q = q0 + qdy qy + qdx qx, linear in both.
    double qlo = INFINITY, qhi = -INFINITY;
    for (double qy : {qy0, qy1})
        for (double qx : {qx0, qx1}) {
            const double q = double(Q0) + double(Qy) * qy + double(Qx) * qx;
            qlo = std::min(qlo, q);
            qhi = std::max(qhi, q);
        }
    const double qErr = kRel * (std::fabs(Q0) + 2.0 * std::fabs(Qy) * ay + 2.0 * std::fabs(Qx) * ax);
    qlo -= qErr;
    qhi += qErr;
    const double rrLo = std::max(rx.lo, ry.lo), rrHi = std::max(rx.hi, ry.hi);
    // Away from the loops' clamps of Q, from float overflow and from
    // denormal numerators (and NaN fails every comparison).
    if (!(qlo > 1e-6 && qhi < 1e6 && rrHi < 1e30 && rrLo >= 0.0))
        return -1;
    if (rrLo > 0.0 && rrLo < 1e-25)
        return -1;
    const double c = double(2.3283064e-10f);
    double rhoLo = rrLo * c / (qhi * qhi * qhi * qhi) * (1.0 - 1e-5);
    double rhoHi = rrHi * c / (qlo * qlo * qlo * qlo) * (1.0 + 1e-5);
    if (mipFilter == HR_MIP_NEAREST) {
        // With a numerator of 0, the loops take the exponent of a float 0.
        if (!(rrLo > 0.0))
            return -1;
        const int32_t a = nearest(rhoLo * (1.0 - 1e-4));
        return a == nearest(rhoHi * (1.0 + 1e-4)) ? a : -1;
    }
    const double minRho = double(5.421011e-20f), maxRho = double(1.8446744e19f);
    rhoLo = std::min(maxRho, std::max(minRho, rhoLo));
    rhoHi = std::min(maxRho, std::max(minRho, rhoHi));
    constexpr double kMargin = 1e-3;  // levels
    const double lambdaLo = log2Approx(rhoLo) * 0.5 + double(t.lodBias) - kMargin;
    const double lambdaHi = log2Approx(rhoHi) * 0.5 + double(t.lodBias) + kMargin;
    if (!(lambdaLo > -60.0 && lambdaHi < 60.0))
        return -1;
    // Mixed levels: one level only when magnified, or at the last level.
    if (lambdaHi < 0.0)
        return 0;
    if (lambdaLo >= double(last))
        return last;
    return -1;
}

// Sets a triangle up into t (which holds the draw's base fields) and w;
// false when it draws nothing.
bool setUpTriangle(const Draw& d, const HrVertex* va, const HrVertex* vb, const HrVertex* vc, const HrVertex* flat,
                   Tri& t, TriWalk& w) {
    const HrVertex* v[3] = {va, vb, vc};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        if (!coordSound(v[i]->x) || !coordSound(v[i]->y))
            return false;
        X[i] = floorInt(double(v[i]->x) * 16.0 + 0.5);
        Y[i] = floorInt(double(v[i]->y) * 16.0 + 0.5);
    }
    const int64_t det = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (det == 0)
        return false;
    if ((d.cull == HR_CULL_CCW && det < 0) || (d.cull == HR_CULL_CW && det > 0))
        return false;

    // Sort top to bottom (without branches: the order is unpredictable).
    int o[3] = {0, 1, 2};
    const auto order = [&](int i, int j) {
        const bool swap = Y[o[j]] < Y[o[i]];
        const int a = o[i], b = o[j];
        o[i] = swap ? b : a;
        o[j] = swap ? a : b;
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
    const int64_t x0 = X[o[0]], y0 = Y[o[0]], x1 = X[o[1]], y1 = Y[o[1]], x2 = X[o[2]], y2 = Y[o[2]];

    const int32_t rowTop = std::max(ceil16(y0), d.clip.y0);
    const int32_t rowEnd = std::min(ceil16(y2), d.clip.y1);
    if (rowTop >= rowEnd)
        return false;
    const int64_t minX = std::min(x0, std::min(x1, x2)), maxX = std::max(x0, std::max(x1, x2));
    if (ceil16(maxX) <= d.clip.x0 || ceil16(minX) >= d.clip.x1)
        return false;

    const HrContext* ctx = d.ctx;  // the per-triangle fields of t are all written below
    const HrState& s = ctx->state;

    // Start fetching the first rows' pixels while the triangle is set up.
    {
        const int64_t px0 = std::max<int64_t>(ceil16(minX), d.clip.x0);
        const int64_t px1 = std::min<int64_t>(ceil16(maxX), d.clip.x1);
        if (px0 < px1) {
            prefetchRow(t, rowTop, px0, px1);
            if (rowTop + 1 < rowEnd)
                prefetchRow(t, rowTop + 1, px0, px1);
        }
    }

    // Per-vertex attributes, bounded so that no later product overflows.
    float rhw[3];
    bool rhwSound = true;
    for (int i = 0; i < 3; ++i) {
        rhw[i] = v[o[i]]->rhw;
        if (!(rhw[i] > 0.0f) || !std::isfinite(rhw[i]))
            rhwSound = false;
    }
    for (int i = 0; i < 3; ++i)
        rhw[i] = rhwSound ? sanitize(rhw[i], kMinRhw, kMaxRhw) : 1.0f;

    float u[3], vv[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = sanitize(v[o[i]]->u, -kMaxTexCoord, kMaxTexCoord);
        vv[i] = sanitize(v[o[i]]->v, -kMaxTexCoord, kMaxTexCoord);
    }

    float px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = float(X[o[i]]) * (1.0f / 16.0f);
        py[i] = float(Y[o[i]]) * (1.0f / 16.0f);
    }
    const float d1x = px[1] - px[0], d1y = py[1] - py[0];
    const float d2x = px[2] - px[0], d2y = py[2] - py[0];

    if (d.textured) {
        const float ou = coordOffset(u[0], u[1], u[2], s.addressU);
        const float ov = coordOffset(vv[0], vv[1], vv[2], s.addressV);
        float big = 0.0f;
        for (int i = 0; i < 3; ++i) {
            u[i] -= ou;
            vv[i] -= ov;
            big = std::max(big, std::max(std::fabs(u[i]) * t.texScaleU, std::fabs(vv[i]) * t.texScaleV));
        }
        t.texSmall = big < 8192.0f;
    }

    // Only the planes the row loops read (four at a time below): the
    // specular and fog ones with specular or fog.
    const bool specFog = d.attributes > hr::A_SB;
    alignas(16) float a[3][A_COUNT];
    static_assert(hr::A_SB == hr::A_DB + 4 && hr::A_SB + 4 <= A_COUNT, "four diffuse, then four specular planes");
    // The four bytes of a colour (b, g, r, a) as (byte x scale + 0.5) x w.
    const auto channels = [](uint32_t c, const float* scale, __m128 w) {
        const __m128i z = _mm_setzero_si128();
        const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c)), z), z);
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_load_ps(scale)), _mm_set1_ps(0.5f));
        return _mm_mul_ps(v, w);
    };
    for (int i = 0; i < 3; ++i) {
        const HrVertex* src = v[o[i]];
        const HrVertex* col = d.gouraud ? src : flat;
        const float w = rhw[i];
        a[i][hr::A_RHW] = w;
        // Texel coordinates in 1/65536 texel; channels with the 0.5 that
        // rounds them at the pixels.
        a[i][hr::A_U] = (u[i] * t.texScaleU + t.texBias) * 65536.0f * w;
        a[i][hr::A_V] = (vv[i] * t.texScaleV + t.texBias) * 65536.0f * w;
        const __m128 vw = _mm_set1_ps(w);
        _mm_storeu_ps(&a[i][hr::A_DB], channels(col->diffuse, &t.chanScale[0], vw));
        _mm_storeu_ps(&a[i][hr::A_SB], specFog ? channels(col->specular, &t.chanScale[4], vw) : _mm_setzero_ps());
        a[i][11] = 0.0f;
    }
    // Gradients over the sorted vertices (whose determinant may have the
    // other sign than the submitted order's).
    const int64_t sortedDet = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const double invDet = 256.0 / double(sortedDet);
    const float inv = float(invDet);
    // The same operations on each plane as one at a time would do.
    const __m128 vInv = _mm_set1_ps(inv), vd1x = _mm_set1_ps(d1x), vd1y = _mm_set1_ps(d1y);
    const __m128 vd2x = _mm_set1_ps(d2x), vd2y = _mm_set1_ps(d2y);
    for (int k = 0; k < d.attributes; k += 4) {
        const __m128 p0 = _mm_load_ps(&a[0][k]);
        const __m128 e1 = _mm_sub_ps(_mm_load_ps(&a[1][k]), p0), e2 = _mm_sub_ps(_mm_load_ps(&a[2][k]), p0);
        _mm_store_ps(&t.a0[k], p0);
        _mm_store_ps(&t.dx[k], _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(e1, vd2y), _mm_mul_ps(e2, vd1y)), vInv));
        _mm_store_ps(&t.dy[k], _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(e2, vd1x), _mm_mul_ps(e1, vd2x)), vInv));
    }
    t.x0 = px[0];
    t.y0 = py[0];
    t.wholeLevel = -1;
    if (d.mip && g_shortcuts.load(std::memory_order_relaxed)) {
        const int32_t cx0 = std::max<int32_t>(ceil16(minX), d.clip.x0);
        const int32_t cx1 = std::min<int32_t>(ceil16(maxX), d.clip.x1);
        t.wholeLevel = wholeLevel(t, s.mipFilter, cx0, cx1, rowTop, rowEnd);
    }
    {
        double z[3];
        for (int i = 0; i < 3; ++i)
            z[i] = double(sanitize(v[o[i]]->z, 0.0f, 1.0f)) * 65535.0;
        const double e1 = z[1] - z[0], e2 = z[2] - z[0];
        const double zdx = (e1 * d2y - e2 * d1y) * invDet;
        const double zdy = (e2 * d1x - e1 * d2x) * invDet;
        t.dzFix = int32_t(std::min(1073741824.0, std::max(-1073741824.0, zdx * 32768.0)));
        // The plane from the pixel at or left of and above the top vertex,
        // bounded so that no pixel of a target takes it out of 64 bits:
        // pixels lie within 2^16 of that origin, steps within 2^45.
        t.zOx = int32_t(std::floor(px[0]));
        t.zOy = int32_t(std::floor(py[0]));
        const auto fix = [](double v, double bound) {
            return int64_t(std::nearbyint(std::min(bound, std::max(-bound, v * 16777216.0))));
        };
        const double steps = 35184372088832.0;  // 2^45
        t.zPlaneDx = fix(zdx, steps);
        t.zPlaneDy = fix(zdy, steps);
        t.zPlane = fix(z[0] + zdx * (double(t.zOx) - px[0]) + zdy * (double(t.zOy) - py[0]), steps);
    }

    w = {x0, y0, x1, y1, x2, y2, rowTop, ceil16(y1), rowEnd,
         (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) > 0};
    return true;
}

// Draws the rows [from, to) of a set-up triangle: the long edge 0-2 against
// 0-1 above the middle vertex and 1-2 below it. The edges are exact, so
// starting them on any row gives the pixels that walking down to it would.
void walkTriangle(const Draw& d, const Tri& t, const TriWalk& w, int32_t from, int32_t to) {
    const int32_t a = std::max(w.rowTop, from), b = std::min(w.rowEnd, to);
    if (a >= b)
        return;
    const int32_t cx0 = d.clip.x0, cx1 = d.clip.x1;
    const auto walk = [&](Edge& lng, Edge& shrt, int32_t rowFrom, int32_t rowTo) {
        if (w.longLeft)
            d.row(t, lng, shrt, rowFrom, rowTo, b, cx0, cx1);
        else
            d.row(t, shrt, lng, rowFrom, rowTo, b, cx0, cx1);
    };
    // The long edge runs on from the upper part into the lower one.
    Edge lng, shrt;
    lng.init(w.x0, w.y0, w.x2, w.y2, a);
    const int32_t upperEnd = std::min(w.rowMid, b);
    if (a < upperEnd) {
        shrt.init(w.x0, w.y0, w.x1, w.y1, a);
        walk(lng, shrt, a, upperEnd);
    }
    const int32_t lowTop = std::max(w.rowMid, a);
    if (lowTop < b) {
        shrt.init(w.x1, w.y1, w.x2, w.y2, lowTop);
        walk(lng, shrt, lowTop, b);
    }
}

void drawTriangle(Draw& d, const HrVertex* va, const HrVertex* vb, const HrVertex* vc, const HrVertex* flat) {
    TriWalk w;
    if (setUpTriangle(d, va, vb, vc, flat, d.base, w))
        walkTriangle(d, d.base, w, INT32_MIN, INT32_MAX);
}

// The vertices a, b, c and the flat-shading one of the triangle at `at`
// (from 0) of a primitive, by position in the primitive: a strip turns
// every other triangle to keep their winding.
void corners(int32_t type, int32_t at, int32_t& a, int32_t& b, int32_t& c, int32_t& flat) {
    switch (type) {
    case HR_TRIANGLE_LIST:
        a = 3 * at, b = a + 1, c = a + 2, flat = a;
        return;
    case HR_TRIANGLE_STRIP:
        a = at + (at & 1), b = at + 1 - (at & 1), c = at + 2, flat = at;
        return;
    default:  // a fan
        a = at + 1, b = at + 2, c = 0, flat = at + 1;
        return;
    }
}

}  // namespace

namespace hr {

bool TriangleAt(int32_t type, int32_t vertexCount, const uint16_t* indices, int32_t at, TriRef& out) {
    int32_t a, b, c, f;
    corners(type, at, a, b, c, f);
    if (indices)
        out = {indices[a], indices[b], indices[c], indices[f]};
    else
        out = {uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(f)};
    return int32_t(out.a) < vertexCount && int32_t(out.b) < vertexCount && int32_t(out.c) < vertexCount;
}

bool PrepareDraw(const HrContext* ctx, Draw& d) { return prepareDraw(ctx, d); }

bool ClearArea(const uint16_t* pixels, int32_t pitch, int32_t width, int32_t height, const HrRect* rect,
               Bounds& area) {
    if (!targetSound(pixels, pitch, width, height))
        return false;
    area = {0, 0, width, height};
    if (rect) {
        if (rect->width < 0 || rect->height < 0)
            return false;
        area = intersect(area, fromRect(*rect));
    }
    return true;
}

void FillRows(uint8_t* pixels, int32_t pitch, const Bounds& area, int32_t rowFrom, int32_t rowTo, uint16_t value) {
    if (area.empty())
        return;
    const int32_t y0 = std::max(rowFrom, area.y0), y1 = std::min(rowTo, area.y1);
    for (int32_t y = y0; y < y1; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(pixels + ptrdiff_t(y) * pitch);
        std::fill(row + area.x0, row + area.x1, value);
    }
}

namespace {
std::atomic<DrawObserver> g_observer{nullptr};
void* g_observerUser = nullptr;  // written before g_observer is set
}  // namespace

bool SetDrawObserver(DrawObserver observer, void* user) {
    if (!observer) {
        g_observer.store(nullptr, std::memory_order_release);
        return true;
    }
    if (g_observer.load(std::memory_order_acquire))
        return false;
    g_observerUser = user;
    g_observer.store(observer, std::memory_order_release);
    return true;
}

void NotifyDraw(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                const uint16_t* indices, int32_t indexCount) {
    if (const DrawObserver o = g_observer.load(std::memory_order_acquire))
        o(g_observerUser, ctx, type, vertices, vertexCount, indices, indexCount);
}

void SetShortcuts(bool on) { g_shortcuts.store(on, std::memory_order_relaxed); }
bool ShortcutsOn() { return g_shortcuts.load(std::memory_order_relaxed); }

bool SetUpTriangle(const Draw& d, const HrVertex* vertices, const TriRef& r, Tri& t, TriWalk& w) {
    return setUpTriangle(d, &vertices[r.a], &vertices[r.b], &vertices[r.c], &vertices[r.flat], t, w);
}

void WalkTriangle(const Draw& d, const Tri& t, const TriWalk& w, int32_t rowFrom, int32_t rowTo) {
    walkTriangle(d, t, w, rowFrom, rowTo);
}

void DrawPrimitive(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                   const uint16_t* indices, int32_t count) {
    Draw d;
    if (!prepareDraw(ctx, d))
        return;
    const int32_t n = int32_t(MaxTriangles(type, count));
    for (int32_t i = 0; i < n; ++i) {
        TriRef r;
        if (TriangleAt(type, vertexCount, indices, i, r))
            drawTriangle(d, &vertices[r.a], &vertices[r.b], &vertices[r.c], &vertices[r.flat]);
    }
}

}  // namespace hr

const HrCaps* HrGetCaps() { return &kCaps; }

void HrStateDefault(HrState* state) {
    if (!state)
        return;
    std::memset(state, 0, sizeof *state);
    state->zEnable = 1;
    state->zWriteEnable = 1;
    state->zFunc = HR_ZFUNC_LESS_EQUAL;
    state->shadeMode = HR_SHADE_GOURAUD;
    state->cullMode = HR_CULL_CCW;
    state->filter = HR_FILTER_NEAREST;
    state->mipFilter = HR_MIP_NONE;
    state->addressU = HR_ADDRESS_WRAP;
    state->addressV = HR_ADDRESS_WRAP;
}

void HrContextInit(HrContext* ctx) {
    if (!ctx)
        return;
    std::memset(ctx, 0, sizeof *ctx);
    HrStateDefault(&ctx->state);
}

int HrSetState(HrContext* ctx, const HrState* s) {
    if (!ctx || !s)
        return 0;
    const auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    if (!in(s->zFunc, HR_ZFUNC_LESS_EQUAL, HR_ZFUNC_LESS) || !in(s->shadeMode, HR_SHADE_FLAT, HR_SHADE_GOURAUD) ||
        !in(s->cullMode, HR_CULL_NONE, HR_CULL_CCW) || !in(s->filter, HR_FILTER_NEAREST, HR_FILTER_LINEAR) ||
        !in(s->mipFilter, HR_MIP_NONE, HR_MIP_LINEAR) || !in(s->addressU, HR_ADDRESS_WRAP, HR_ADDRESS_BORDER) ||
        !in(s->addressV, HR_ADDRESS_WRAP, HR_ADDRESS_BORDER) || !std::isfinite(s->mipLodBias))
        return 0;
    ctx->state = *s;
    return 1;
}

int HrSetTexture(HrContext* ctx, const HrTexture* texture) {
    if (!ctx)
        return 0;
    if (!texture) {
        ctx->hasTexture = 0;
        return 1;
    }
    if (!textureSound(*texture))
        return 0;
    ctx->texture = *texture;
    ctx->hasTexture = 1;
    return 1;
}

int HrSetTargets(HrContext* ctx, const HrColorTarget* color, const HrDepthTarget* depth) {
    if (!ctx || !color || !targetSound(color->pixels, color->pitch, color->width, color->height))
        return 0;
    if (depth && !targetSound(depth->pixels, depth->pitch, depth->width, depth->height))
        return 0;
    ctx->color = *color;
    ctx->hasColor = 1;
    if (depth) {
        ctx->depth = *depth;
        ctx->hasDepth = 1;
    } else {
        ctx->depth = HrDepthTarget{};
        ctx->hasDepth = 0;
    }
    return 1;
}

int HrSetClipRect(HrContext* ctx, const HrRect* rect) {
    if (!ctx)
        return 0;
    if (!rect) {
        ctx->hasClip = 0;
        return 1;
    }
    if (rect->width < 0 || rect->height < 0)
        return 0;
    ctx->clip = *rect;
    ctx->hasClip = 1;
    return 1;
}

int HrDrawPrimitive(HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t count) {
    if (!ctx || !ctx->hasColor || count < 0 || count > HR_MAX_DRAW_COUNT || (!vertices && count > 0))
        return 0;
    if (type != HR_TRIANGLE_LIST && type != HR_TRIANGLE_STRIP && type != HR_TRIANGLE_FAN)
        return 0;
    hr::NotifyDraw(ctx, type, vertices, count, nullptr, 0);
    hr::DrawPrimitive(ctx, type, vertices, count, nullptr, count);
    return 1;
}

int HrDrawIndexedPrimitive(HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                           const uint16_t* indices, int32_t indexCount) {
    if (!ctx || !ctx->hasColor || vertexCount < 0 || vertexCount > HR_MAX_DRAW_COUNT || indexCount < 0 ||
        indexCount > HR_MAX_DRAW_COUNT || (!vertices && vertexCount > 0) || (!indices && indexCount > 0))
        return 0;
    if (type != HR_TRIANGLE_LIST && type != HR_TRIANGLE_STRIP && type != HR_TRIANGLE_FAN)
        return 0;
    hr::NotifyDraw(ctx, type, vertices, vertexCount, indices, indexCount);
    hr::DrawPrimitive(ctx, type, vertices, vertexCount, indices, indexCount);
    return 1;
}

int HrClearDepth(const HrDepthTarget* depth, const HrRect* rect, uint16_t value) {
    Bounds b;
    if (!depth || !hr::ClearArea(depth->pixels, depth->pitch, depth->width, depth->height, rect, b))
        return 0;
    hr::FillRows(reinterpret_cast<uint8_t*>(depth->pixels), depth->pitch, b, b.y0, b.y1, value);
    return 1;
}
