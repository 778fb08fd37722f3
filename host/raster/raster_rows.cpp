// The row loops: one specialised loop per combination of texture filter,
// texture format, addressing, blending, specular/fog and z test, the rarer
// switches (z write, colour key, alpha test, specular or fog) left as
// well-predicted branches.
//
// Along a row, u, v and the colours are divided by w exactly every few
// pixels (a subspan) and stepped linearly in fixed point in between. The
// four channels of a colour step together as 16-bit lanes of one 64-bit
// integer; every lane stays inside its range between two exact ends, so the
// lanes never borrow from each other. All channel maths is integer: texels
// widen to 8 bits a channel, a product takes its second factor as a weight
// 0..256 (c x 256 / 255, rounded), so 255 keeps the first exactly and 0
// clears it; the result is cut to 565.
#include "host/raster/raster_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

namespace hr {
namespace {

// Float to int, saturating, NaN to the low bound.
inline int32_t satInt(float v, float lo, float hi) { return int32_t(std::min(hi, std::max(lo, v))); }

// Largest texel coordinate magnitude for clamped addressing, in texels.
constexpr float kClampRange = 16384.0f;
// Period, in texels, that wrapped and mirrored coordinates are reduced by:
// a multiple of twice every texture side, and 2^32 in 16.16.
constexpr float kWrapPeriod = 32768.0f;
// Largest error of the stepped texture coordinates, in texels.
constexpr float kMaxTexelError = 0.5f;
// Largest depth in 17.15.
constexpr int64_t kZMax = 65535 * 32768 + 32767;

constexpr float kInvSteps[kSubspan + 1] = {
    1.0f,      1.0f,      1.0f / 2,  1.0f / 3,  1.0f / 4,  1.0f / 5,  1.0f / 6,  1.0f / 7,  1.0f / 8,
    1.0f / 9,  1.0f / 10, 1.0f / 11, 1.0f / 12, 1.0f / 13, 1.0f / 14, 1.0f / 15, 1.0f / 16,
};

struct Rgba {
    int32_t r, g, b, a;
};

// A texel widened to 8 bits per channel.
template <int Fmt>
inline Rgba decode(uint32_t t) {
    Rgba c;
    if constexpr (Fmt == HR_TEXTURE_565) {
        const uint32_t r = t >> 11, g = (t >> 5) & 63, b = t & 31;
        c.r = int32_t((r << 3) | (r >> 2));
        c.g = int32_t((g << 2) | (g >> 4));
        c.b = int32_t((b << 3) | (b >> 2));
        c.a = 255;
    } else if constexpr (Fmt == HR_TEXTURE_1555) {
        const uint32_t r = (t >> 10) & 31, g = (t >> 5) & 31, b = t & 31;
        c.r = int32_t((r << 3) | (r >> 2));
        c.g = int32_t((g << 3) | (g >> 2));
        c.b = int32_t((b << 3) | (b >> 2));
        c.a = (t & 0x8000) ? 255 : 0;
    } else {
        c.a = int32_t((t >> 12) * 17);
        c.r = int32_t(((t >> 8) & 15) * 17);
        c.g = int32_t(((t >> 4) & 15) * 17);
        c.b = int32_t((t & 15) * 17);
    }
    return c;
}

template <int Fmt>
inline uint32_t decodePacked(uint32_t t) {
    const Rgba c = decode<Fmt>(t);
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}

// a + (b - a) * f / 256 on the four bytes of 0xAARRGGBB at once, f 0..255.
inline uint32_t lerp8888(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t nf = 256 - f;
    const uint32_t rb = ((a & 0x00FF00FFu) * nf + (b & 0x00FF00FFu) * f) >> 8;
    const uint32_t ag = ((a >> 8) & 0x00FF00FFu) * nf + ((b >> 8) & 0x00FF00FFu) * f;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// A byte as a product weight 0..256.
inline int32_t weight(int32_t c) { return c + (c >> 7); }

// Texel index along one axis for an integer coordinate.
inline int32_t address(int32_t mode, int32_t i, int32_t size) {
    const int32_t mask = size - 1;
    if (mode == HR_ADDRESS_WRAP)
        return i & mask;
    if (mode == HR_ADDRESS_MIRROR)
        return (i & size) ? (~i & mask) : (i & mask);
    return i < 0 ? 0 : (i > mask ? mask : i);
}

// Start of a texel coordinate in 16.16 for a subspan. Wrapped and mirrored
// coordinates may wrap around 2^32, whose period is a multiple of theirs.
inline uint32_t texStart(float t, int32_t mode) {
    if (mode == HR_ADDRESS_CLAMP)
        return uint32_t(satInt(t * 65536.0f, -kClampRange * 65536.0f, kClampRange * 65536.0f));
    if (std::fabs(t) < kClampRange)
        return uint32_t(int32_t(t * 65536.0f));
    const float r = t - std::floor(t * (1.0f / kWrapPeriod)) * kWrapPeriod;
    return uint32_t(satInt(r * 65536.0f, 0.0f, 2147483520.0f));
}

inline float texClamp(float t, int32_t mode) {
    return mode == HR_ADDRESS_CLAMP ? std::min(kClampRange, std::max(-kClampRange, t)) : t;
}

// Perspective-correct attribute values at a pixel of the row.
inline void evalAt(const Tri& t, const float* row, float fx, float* out) {
    const __m128 f = _mm_set1_ps(fx);
    const __m128 p0 = _mm_add_ps(_mm_load_ps(row), _mm_mul_ps(_mm_load_ps(t.dx), f));
    const __m128 p1 = _mm_add_ps(_mm_load_ps(row + 4), _mm_mul_ps(_mm_load_ps(t.dx + 4), f));
    const __m128 p2 = _mm_add_ps(_mm_load_ps(row + 8), _mm_mul_ps(_mm_load_ps(t.dx + 8), f));
    const __m128 w = _mm_set1_ps(1.0f / _mm_cvtss_f32(p0));
    _mm_store_ps(out, _mm_mul_ps(p0, w));
    _mm_store_ps(out + 4, _mm_mul_ps(p1, w));
    _mm_store_ps(out + 8, _mm_mul_ps(p2, w));
}

// Four channels to 16-bit lanes (see Tri::chanScale), as int32 lanes.
inline __m128i lanes(const float* c, const float* scale, const float* hi) {
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), _mm_load_ps(scale)), _mm_set1_ps(64.0f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(64.0f)), _mm_load_ps(hi));  // NaN to 64
    return _mm_cvttps_epi32(v);
}

// int32 lanes (each 0..65535) packed into one 64-bit integer.
inline uint64_t pack(__m128i v) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_setzero_si128());
    return uint64_t(_mm_cvtsi128_si64(_mm_xor_si128(p, _mm_set_epi32(0, 0, int(0x80008000), int(0x80008000)))));
}

// The step that takes lanes s to e in n steps, none overshooting.
inline uint64_t laneStep(__m128i s, __m128i e, float inv) {
    const __m128i d = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(e, s)), _mm_set1_ps(inv)));
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), d);
    return uint64_t(int64_t(k[0])) + (uint64_t(int64_t(k[1])) << 16) + (uint64_t(int64_t(k[2])) << 32) +
           (uint64_t(int64_t(k[3])) << 48);
}

inline int32_t lane(uint64_t p, int i) { return int32_t((p >> (16 * i + 7)) & 511); }

template <int Tex, int Fmt, bool Wrap, bool Blend, bool SpecFog, bool ZTest>
void drawRow(const Tri& t, int y, int xl, int xr, int xa, int xb) {
    uint16_t* const cp = reinterpret_cast<uint16_t*>(t.color + ptrdiff_t(y) * t.colorPitch);
    uint16_t* const zp = ZTest ? reinterpret_cast<uint16_t*>(t.depth + ptrdiff_t(y) * t.depthPitch) : nullptr;
    const bool zWrite = t.zWrite;
    const int32_t zBias = t.zPassBias;

    const float fy = float(y) - t.y0;
    alignas(16) float row[A_COUNT];
    for (int i = 0; i < A_COUNT; ++i)
        row[i] = t.a0[i] + t.dy[i] * fy;

    // Everything is stepped from the ends of the whole span [xl, xr), so
    // that the pixels drawn of [xa, xb) do not depend on the clipping.

    // Depth in 17.15 from the left end, by the triangle's step unless that
    // would leave the range at the right end.
    uint32_t z = 0;
    int32_t dz = 0;
    if constexpr (ZTest) {
        const double zRow = t.z0 + t.zdy * (double(y) - double(t.y0));
        const auto zFix = [](double v) {
            return int32_t(std::min(double(kZMax), std::max(0.0, v * 32768.0 + 16384.0)));
        };
        const int32_t zs = zFix(zRow + t.zdx * (double(xl) - double(t.x0)));
        dz = t.dzFix;
        const int64_t zEnd = zs + int64_t(dz) * (xr - 1 - xl);
        if (zEnd < 0 || zEnd > kZMax) {
            const int32_t ze = zFix(zRow + t.zdx * (double(xr - 1) - double(t.x0)));
            dz = (ze - zs) / (xr - 1 - xl);
        }
        z = uint32_t(int64_t(zs) + int64_t(xa - xl) * dz);
    }

    const uint16_t* const tex = t.tex;
    const int32_t texPitch = t.texPitch, texW = t.texW, texH = t.texH;
    const int32_t wMask = texW - 1, hMask = texH - 1;
    const int32_t addrU = t.addressU, addrV = t.addressV;

    // Subspan length: as long as linear steps stay within kMaxTexelError of
    // the exact texture coordinates. With q the reciprocal w (linear along
    // the row) and |du/dx| <= g / q in texels, the error of a linear step
    // over L pixels is at most |dq/dx| g L^2 / (4 q^2), q the least on the
    // row; t.spanError holds |dq/dx| g / 4.
    int span = kSubspan;
    if constexpr (Tex != 0) {
        const float w0 = row[A_RHW] + t.dx[A_RHW] * (float(xl) - t.x0);
        const float w1 = row[A_RHW] + t.dx[A_RHW] * (float(xr - 1) - t.x0);
        const float wMin = std::min(w0, w1);
        const float limit = kMaxTexelError * wMin * wMin;
        if (!(t.spanError * float(kSubspan * kSubspan) <= limit)) {
            span = kSubspan / 2;
            while (span > 1 && !(t.spanError * float(span * span) <= limit))
                span >>= 1;
        }
    }

    // Subspans run from xl in steps of span, the last one to xr - 1.
    int sx = xl + (xa - xl) / span * span;
    alignas(16) float cur[A_COUNT], nxt[A_COUNT];
    evalAt(t, row, float(sx) - t.x0, cur);

    while (sx < xb) {
        int n, steps;
        if (xr - sx > span) {
            n = steps = span;
            evalAt(t, row, float(sx + span) - t.x0, nxt);
        } else {
            n = xr - sx;
            steps = n > 1 ? n - 1 : 1;
            if (n > 1)
                evalAt(t, row, float(xr - 1) - t.x0, nxt);
            else
                std::copy(cur, cur + A_COUNT, nxt);
        }
        const float inv = kInvSteps[steps];

        uint32_t u = 0, v = 0;
        int32_t du = 0, dv = 0;
        if constexpr (Tex != 0) {
            const float su = texClamp(cur[A_U] * t.texScaleU + t.texBias, addrU);
            const float eu = texClamp(nxt[A_U] * t.texScaleU + t.texBias, addrU);
            const float sv = texClamp(cur[A_V] * t.texScaleV + t.texBias, addrV);
            const float ev = texClamp(nxt[A_V] * t.texScaleV + t.texBias, addrV);
            u = texStart(su, addrU);
            v = texStart(sv, addrV);
            du = satInt((eu - su) * (65536.0f * inv), -2147483520.0f, 2147483520.0f);
            dv = satInt((ev - sv) * (65536.0f * inv), -2147483520.0f, 2147483520.0f);
        }
        const __m128i cs = lanes(cur + A_DB, t.chanScale, t.chanHi);
        uint64_t c = pack(cs);
        uint64_t dc = laneStep(cs, lanes(nxt + A_DB, t.chanScale, t.chanHi), inv);
        uint64_t s = 0, ds = 0;
        if constexpr (SpecFog) {
            const __m128i ss = lanes(cur + A_SB, t.chanScale + 4, t.chanHi + 4);
            s = pack(ss);
            ds = laneStep(ss, lanes(nxt + A_SB, t.chanScale + 4, t.chanHi + 4), inv);
        }

        // Skip the part of the subspan left of the clipping.
        const int skip = std::max(0, xa - sx);
        if (skip > 0) {
            u += uint32_t(du) * uint32_t(skip);
            v += uint32_t(dv) * uint32_t(skip);
            c += dc * uint64_t(skip);
            s += ds * uint64_t(skip);
        }
        const int px1 = std::min(sx + n, xb);
        for (int x = sx + skip; x < px1; ++x) {
            uint32_t zv = 0;
            if constexpr (ZTest) {
                zv = z >> 15;
                if (int32_t(zv) >= int32_t(zp[x]) + zBias)
                    goto next;
            }
            {
                int32_t r, g, b, a;
                if constexpr (Tex == 0) {
                    b = lane(c, 0), g = lane(c, 1), r = lane(c, 2), a = lane(c, 3);
                } else {
                    Rgba tc;
                    if constexpr (Tex == 1) {
                        const int32_t iu = int32_t(u) >> 16, iv = int32_t(v) >> 16;
                        const int32_t tx = Wrap ? (iu & wMask) : address(addrU, iu, texW);
                        const int32_t ty = Wrap ? (iv & hMask) : address(addrV, iv, texH);
                        const uint32_t raw = tex[ty * texPitch + tx];
                        if (t.colorKey && raw == 0)
                            goto next;
                        tc = decode<Fmt>(raw);
                    } else {
                        const int32_t iu = int32_t(u) >> 16, iv = int32_t(v) >> 16;
                        const uint32_t fu = (u >> 8) & 255, fv = (v >> 8) & 255;
                        int32_t x0, x1, y0, y1;
                        if constexpr (Wrap) {
                            x0 = iu & wMask, x1 = (iu + 1) & wMask;
                            y0 = iv & hMask, y1 = (iv + 1) & hMask;
                        } else {
                            x0 = address(addrU, iu, texW), x1 = address(addrU, iu + 1, texW);
                            y0 = address(addrV, iv, texH), y1 = address(addrV, iv + 1, texH);
                        }
                        const uint16_t* r0 = tex + y0 * texPitch;
                        const uint16_t* r1 = tex + y1 * texPitch;
                        const uint32_t t00 = r0[x0], t10 = r0[x1], t01 = r1[x0], t11 = r1[x1];
                        if (t.colorKey) {
                            const uint32_t nearest = fv < 128 ? (fu < 128 ? t00 : t10) : (fu < 128 ? t01 : t11);
                            if (nearest == 0)
                                goto next;
                        }
                        const uint32_t top = lerp8888(decodePacked<Fmt>(t00), decodePacked<Fmt>(t10), fu);
                        const uint32_t bot = lerp8888(decodePacked<Fmt>(t01), decodePacked<Fmt>(t11), fu);
                        const uint32_t m = lerp8888(top, bot, fv);
                        tc.a = int32_t(m >> 24);
                        tc.r = int32_t((m >> 16) & 255);
                        tc.g = int32_t((m >> 8) & 255);
                        tc.b = int32_t(m & 255);
                    }
                    // The diffuse lanes hold weights here.
                    b = (tc.b * lane(c, 0)) >> 8;
                    g = (tc.g * lane(c, 1)) >> 8;
                    r = (tc.r * lane(c, 2)) >> 8;
                    a = (tc.a * lane(c, 3)) >> 8;
                }
                if (t.alphaTest && a == 0)
                    goto next;
                if constexpr (SpecFog) {
                    if (t.specular) {
                        b = std::min(255, b + lane(s, 0));
                        g = std::min(255, g + lane(s, 1));
                        r = std::min(255, r + lane(s, 2));
                    }
                    if (t.fog) {
                        const int32_t f = lane(s, 3), nf = 256 - f;
                        r = (r * f + t.fogR * nf) >> 8;
                        g = (g * f + t.fogG * nf) >> 8;
                        b = (b * f + t.fogB * nf) >> 8;
                    }
                }
                if constexpr (Blend) {
                    const Rgba dst = decode<HR_TEXTURE_565>(cp[x]);
                    const int32_t w = weight(a), nw = 256 - w;
                    r = (r * w + dst.r * nw) >> 8;
                    g = (g * w + dst.g * nw) >> 8;
                    b = (b * w + dst.b * nw) >> 8;
                }
                cp[x] = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                if constexpr (ZTest) {
                    if (zWrite)
                        zp[x] = uint16_t(zv);
                }
            }
        next:
            if constexpr (ZTest)
                z += uint32_t(dz);
            if constexpr (Tex != 0) {
                u += uint32_t(du);
                v += uint32_t(dv);
            }
            c += dc;
            if constexpr (SpecFog)
                s += ds;
        }
        std::copy(nxt, nxt + A_COUNT, cur);
        sx += n;
    }
}

// Table of the loops.
template <int Tex, int Fmt, bool Wrap, bool Blend, bool SpecFog>
RowFn pickZ(bool zTest) {
    return zTest ? &drawRow<Tex, Fmt, Wrap, Blend, SpecFog, true> : &drawRow<Tex, Fmt, Wrap, Blend, SpecFog, false>;
}

template <int Tex, int Fmt, bool Wrap>
RowFn pick(bool blend, bool specFog, bool zTest) {
    if (blend)
        return specFog ? pickZ<Tex, Fmt, Wrap, true, true>(zTest) : pickZ<Tex, Fmt, Wrap, true, false>(zTest);
    return specFog ? pickZ<Tex, Fmt, Wrap, false, true>(zTest) : pickZ<Tex, Fmt, Wrap, false, false>(zTest);
}

template <int Tex, int Fmt>
RowFn pickWrap(bool wrap, bool blend, bool specFog, bool zTest) {
    return wrap ? pick<Tex, Fmt, true>(blend, specFog, zTest) : pick<Tex, Fmt, false>(blend, specFog, zTest);
}

template <int Tex>
RowFn pickFormat(int format, bool wrap, bool blend, bool specFog, bool zTest) {
    switch (format) {
    case HR_TEXTURE_1555:
        return pickWrap<Tex, HR_TEXTURE_1555>(wrap, blend, specFog, zTest);
    case HR_TEXTURE_4444:
        return pickWrap<Tex, HR_TEXTURE_4444>(wrap, blend, specFog, zTest);
    default:
        return pickWrap<Tex, HR_TEXTURE_565>(wrap, blend, specFog, zTest);
    }
}

}  // namespace

RowFn SelectRow(int tex, int format, bool wrapBoth, bool blend, bool specFog, bool zTest) {
    if (tex == 1)
        return pickFormat<1>(format, wrapBoth, blend, specFog, zTest);
    if (tex == 2)
        return pickFormat<2>(format, wrapBoth, blend, specFog, zTest);
    return pick<0, HR_TEXTURE_565, true>(blend, specFog, zTest);
}

}  // namespace hr
