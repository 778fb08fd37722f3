// The row loops: one specialised loop per combination of texture filter,
// texture format, addressing, blending, specular/fog and z test, the rarer
// switches (z write, colour key, alpha test, specular or fog) left as
// branches taken once per group of pixels.
//
// A row is drawn four pixels at a time in SSE2 registers, one channel per
// register. Every attribute is divided by w exactly at every pixel, so the
// result depends only on the pixel's position, never on where a span was
// clipped. Channel maths is integer (in 32-bit lanes, products through
// 16-bit multiplies): texels widen to 8 bits a channel, a product takes its
// second factor as a weight 0..256 (c x 256 / 255, rounded), so 255 keeps
// the first exactly and 0 clears it; the result is cut to 565.
#include "host/raster/raster_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace hr {
namespace {

using F4 = __m128;
using I4 = __m128i;

// Largest texel coordinate magnitude for clamped addressing, in texels.
constexpr float kClampRange = 16384.0f;
// Period, in texels, that wrapped and mirrored coordinates are reduced by:
// a multiple of twice every texture side, and 2^32 in 16.16.
constexpr float kWrapPeriod = 32768.0f;
// Largest depth in 17.15.
constexpr int64_t kZMax = int64_t(65535) * 32768 + 32767;

inline I4 i4(int32_t v) { return _mm_set1_epi32(v); }
inline F4 f4(float v) { return _mm_set1_ps(v); }
inline I4 srl(I4 v, int n) { return _mm_srli_epi32(v, n); }
inline I4 sll(I4 v, int n) { return _mm_slli_epi32(v, n); }
inline I4 band(I4 a, int32_t m) { return _mm_and_si128(a, i4(m)); }
inline I4 bor(I4 a, I4 b) { return _mm_or_si128(a, b); }
// Product of lanes below 2^15.
inline I4 mul(I4 a, I4 b) { return _mm_madd_epi16(a, b); }

// Lanes 0..65535 to 16-bit lanes in the low half.
inline I4 to16(I4 v) {
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, i4(32768)), _mm_setzero_si128()),
                         _mm_set1_epi16(int16_t(-32768)));
}
inline I4 load4(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Copies n < 4 pixels.
inline void copy3(uint16_t* to, const uint16_t* from, int n) {
    to[0] = from[0];
    if (n > 1)
        to[1] = from[1];
    if (n > 2)
        to[2] = from[2];
}

// Four texels widened to 8 bits per channel.
template <int Fmt>
inline void decode4(I4 t, I4& r, I4& g, I4& b, I4& a) {
    // Widening by multiplies: x5 * 33 / 4 = x5 << 3 | x5 >> 2, x6 * 65 / 16 =
    // x6 << 2 | x6 >> 4, x4 * 17 = x4 << 4 | x4.
    if constexpr (Fmt == HR_TEXTURE_565) {
        r = srl(mul(srl(t, 11), i4(33)), 2);
        g = srl(mul(band(srl(t, 5), 63), i4(65)), 4);
        b = srl(mul(band(t, 31), i4(33)), 2);
        a = i4(255);
    } else if constexpr (Fmt == HR_TEXTURE_1555) {
        r = srl(mul(band(srl(t, 10), 31), i4(33)), 2);
        g = srl(mul(band(srl(t, 5), 31), i4(33)), 2);
        b = srl(mul(band(t, 31), i4(33)), 2);
        a = band(_mm_srai_epi32(sll(t, 16), 31), 255);
    } else {
        const I4 k17 = i4(17);
        a = mul(srl(t, 12), k17);
        r = mul(band(srl(t, 8), 15), k17);
        g = mul(band(srl(t, 4), 15), k17);
        b = mul(band(t, 15), k17);
    }
}

// Texel coordinates (float, in 1/65536 texel) to 16.16: clamped to +-kClampRange,
// or for wrap and mirror reduced by kWrapPeriod unless the triangle's
// coordinates are all small; the result may then wrap around 2^32, whose
// period is a multiple of theirs.
inline I4 texFix(F4 t, int32_t mode, bool small) {
    constexpr float range = kClampRange * 65536.0f, period = kWrapPeriod * 65536.0f;
    if (mode == HR_ADDRESS_CLAMP || mode == HR_ADDRESS_BORDER) {
        t = _mm_min_ps(_mm_max_ps(t, f4(-range)), f4(range));  // NaN to low
    } else if (!small) {
        const F4 x = _mm_mul_ps(t, f4(1.0f / period));
        F4 fl = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
        fl = _mm_sub_ps(fl, _mm_and_ps(_mm_cmpgt_ps(fl, x), f4(1.0f)));  // floor
        t = _mm_sub_ps(t, _mm_mul_ps(fl, f4(period)));
    }
    return _mm_cvttps_epi32(t);
}

// The texture level of a triangle, held in locals for the row: the row's
// vector stores may alias anything, so fields of the triangle would be
// loaded again after each of them.
struct TexView {
    const uint16_t* tex;
    int32_t pitch, addressU, addressV;
    I4 w, h, wMask, hMask, rowStep;

    TexView() = default;
    explicit TexView(const Tri& t) { init(t.tex, t.texPitch, t.texW, t.texH, t.addressU, t.addressV); }
    void init(const uint16_t* pixels, int32_t texelPitch, int32_t width, int32_t height, int32_t modeU,
              int32_t modeV) {
        tex = pixels, pitch = texelPitch, addressU = modeU, addressV = modeV;
        w = i4(width), h = i4(height), wMask = i4(width - 1), hMask = i4(height - 1);
        rowStep = i4((texelPitch << 16) | 1);
    }
};

// Texel index along one axis for four integer coordinates (size a power
// of two, mask = size - 1). A border takes the clamped index, and its
// texels outside are then made transparent black (inside4).
inline I4 address4(int32_t mode, I4 i, I4 size, I4 mask) {
    if (mode == HR_ADDRESS_WRAP)
        return _mm_and_si128(i, mask);
    if (mode == HR_ADDRESS_MIRROR) {  // odd periods run backwards: (i & mask) ^ mask
        const I4 flip = _mm_cmpeq_epi32(_mm_and_si128(i, size), size);
        return _mm_xor_si128(_mm_and_si128(i, mask), _mm_and_si128(flip, mask));
    }
    const I4 pos = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    const I4 over = _mm_cmpgt_epi32(pos, mask);
    return bor(_mm_and_si128(over, mask), _mm_andnot_si128(over, pos));
}

// All ones in the lanes whose index lies on the texture (0 <= i < size) or
// whose axis is not addressed with a border.
inline I4 inside4(int32_t mode, I4 i, I4 size) {
    if (mode != HR_ADDRESS_BORDER)
        return _mm_set1_epi32(-1);
    return _mm_andnot_si128(_mm_srai_epi32(i, 31), _mm_cmpgt_epi32(size, i));
}

// Four texels at four indices, as 32-bit lanes.
inline I4 gather4(const uint16_t* tex, I4 index) {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<I4*>(k), index);
    I4 raw = _mm_insert_epi16(_mm_setzero_si128(), tex[k[0]], 0);
    raw = _mm_insert_epi16(raw, tex[k[1]], 2);
    raw = _mm_insert_epi16(raw, tex[k[2]], 4);
    return _mm_insert_epi16(raw, tex[k[3]], 6);
}

// Four pairs of neighbouring texels at four indices (of the left ones).
inline I4 gatherPairs(const uint16_t* tex, I4 index) {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<I4*>(k), index);
    uint32_t p[4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(&p[i], tex + k[i], 4);
    return _mm_set_epi32(int32_t(p[3]), int32_t(p[2]), int32_t(p[1]), int32_t(p[0]));
}

// Texels in both 16-bit halves of each lane widened to 8 bits per channel,
// the halves kept apart.
template <int Fmt>
inline void decodePairs(I4 t, I4& r, I4& g, I4& b, I4& a) {
    const auto k = [](int v) { return _mm_set1_epi16(int16_t(v)); };
    if constexpr (Fmt == HR_TEXTURE_565) {
        r = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(t, 11), k(33)), 2);
        g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), k(63)), k(65)), 4);
        b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, k(31)), k(33)), 2);
        a = k(255);
    } else if constexpr (Fmt == HR_TEXTURE_1555) {
        r = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), k(31)), k(33)), 2);
        g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), k(31)), k(33)), 2);
        b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, k(31)), k(33)), 2);
        a = _mm_and_si128(_mm_srai_epi16(t, 15), k(255));
    } else {
        a = _mm_mullo_epi16(_mm_srli_epi16(t, 12), k(17));
        r = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 8), k(15)), k(17));
        g = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 4), k(15)), k(17));
        b = _mm_mullo_epi16(_mm_and_si128(t, k(15)), k(17));
    }
}

// Bilinear mix of four pairs of texel rows (top: texels (x0, y0) low and
// (x1, y0) high, bottom the same at y1) by the fractions fu, fv (0..255):
// each channel mixed as a * (256 - f) + b * f in one 16-bit multiply-add of
// the pair. With a border, mask[0] and mask[1] hold the texels of each pair
// that lie on the texture (16-bit halves all ones); the others count as
// transparent black and are never the colour key.
template <int Fmt>
inline void mixPairs(I4 top, I4 bot, I4 fu, I4 fv, bool wantKey, const I4* mask, I4& r, I4& g, I4& b, I4& a,
                     I4& keyed) {
    if (wantKey) {
        const I4 hu = _mm_cmpgt_epi32(fu, i4(127)), hv = _mm_cmpgt_epi32(fv, i4(127));
        const I4 row = bor(_mm_and_si128(hv, bot), _mm_andnot_si128(hv, top));
        const I4 nearest = bor(_mm_and_si128(hu, srl(row, 16)), _mm_andnot_si128(hu, band(row, 0xFFFF)));
        keyed = _mm_cmpeq_epi32(nearest, _mm_setzero_si128());
        if (mask) {
            const I4 rowIn = bor(_mm_and_si128(hv, mask[1]), _mm_andnot_si128(hv, mask[0]));
            const I4 in = bor(_mm_and_si128(hu, srl(rowIn, 16)), _mm_andnot_si128(hu, band(rowIn, 0xFFFF)));
            keyed = _mm_andnot_si128(_mm_cmpeq_epi32(in, _mm_setzero_si128()), keyed);
        }
    } else {
        keyed = _mm_setzero_si128();
    }
    const I4 wu = bor(_mm_sub_epi32(i4(256), fu), sll(fu, 16));
    const I4 wv = bor(_mm_sub_epi32(i4(256), fv), sll(fv, 16));
    const auto across = [&](I4 pair) { return srl(mul(pair, wu), 8); };
    const auto down = [&](I4 p, I4 q) { return srl(mul(bor(p, sll(q, 16)), wv), 8); };
    I4 rt, gt, bt, at, rb, gb, bb, ab;
    decodePairs<Fmt>(top, rt, gt, bt, at);
    decodePairs<Fmt>(bot, rb, gb, bb, ab);
    if (mask) {
        rt = _mm_and_si128(rt, mask[0]), gt = _mm_and_si128(gt, mask[0]);
        bt = _mm_and_si128(bt, mask[0]), at = _mm_and_si128(at, mask[0]);
        rb = _mm_and_si128(rb, mask[1]), gb = _mm_and_si128(gb, mask[1]);
        bb = _mm_and_si128(bb, mask[1]), ab = _mm_and_si128(ab, mask[1]);
    }
    r = down(across(rt), across(rb));
    g = down(across(gt), across(gb));
    b = down(across(bt), across(bb));
    if (Fmt == HR_TEXTURE_565 && !mask)
        a = i4(255);
    else
        a = down(across(at), across(ab));
}

// The pair masks of a border: texel (x0, y) low, (x1, y) high.
inline void pairMasks(I4 in0, I4 in1, I4 inY0, I4 inY1, I4* mask) {
    const I4 lo = i4(0xFFFF), hi = i4(int32_t(0xFFFF0000u));
    mask[0] = bor(_mm_and_si128(_mm_and_si128(in0, inY0), lo), _mm_and_si128(_mm_and_si128(in1, inY0), hi));
    mask[1] = bor(_mm_and_si128(_mm_and_si128(in0, inY1), lo), _mm_and_si128(_mm_and_si128(in1, inY1), hi));
}

// Channels of a nearest texel made transparent black where it lies off a
// bordered texture (in is 0 there); such a texel is not the colour key.
inline void borderNearest(I4 in, I4& r, I4& g, I4& b, I4& a, I4& keyed) {
    r = _mm_and_si128(r, in), g = _mm_and_si128(g, in), b = _mm_and_si128(b, in), a = _mm_and_si128(a, in);
    keyed = _mm_and_si128(keyed, in);
}

// Four texels for 16.16 texel coordinates: channels, and the lanes whose
// texel is the colour key (the nearest texel's value is 0; with wantKey).
template <int Tex, int Fmt, bool Wrap>
inline void fetch4(const TexView& t, I4 u, I4 v, bool wantKey, I4& r, I4& g, I4& b, I4& a, I4& keyed) {
    const uint16_t* const tex = t.tex;
    const I4 w = t.w, h = t.h;
    const int32_t modeU = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressU;
    const int32_t modeV = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressV;
    const bool border = !Wrap && (modeU == HR_ADDRESS_BORDER || modeV == HR_ADDRESS_BORDER);
    if constexpr (Tex == 1) {
        const I4 iu = _mm_srai_epi32(u, 16), iv = _mm_srai_epi32(v, 16);
        const I4 tx = address4(modeU, iu, w, t.wMask);
        const I4 ty = address4(modeV, iv, h, t.hMask);
        const I4 raw = gather4(tex, mul(bor(tx, sll(ty, 16)), t.rowStep));
        keyed = _mm_cmpeq_epi32(raw, _mm_setzero_si128());
        decode4<Fmt>(raw, r, g, b, a);
        if (border)
            borderNearest(_mm_and_si128(inside4(modeU, iu, w), inside4(modeV, iv, h)), r, g, b, a, keyed);
    } else {
        // Bilinear: the four texels around each sample.
        const I4 iu = _mm_srai_epi32(u, 16), iv = _mm_srai_epi32(v, 16);
        const I4 fu = band(srl(u, 8), 255), fv = band(srl(v, 8), 255);
        const I4 one = i4(1);
        const I4 x0 = address4(modeU, iu, w, t.wMask), x1 = address4(modeU, _mm_add_epi32(iu, one), w, t.wMask);
        const I4 y0 = sll(address4(modeV, iv, h, t.hMask), 16);
        const I4 y1 = sll(address4(modeV, _mm_add_epi32(iv, one), h, t.hMask), 16);
        // The two texels of each row as a pair: low half left, high half
        // right. Mostly the right one follows the left one in memory (not at
        // a wrapped, mirrored or clamped edge), and one 32-bit load gets both.
        const I4 i0 = mul(bor(x0, y0), t.rowStep), i1 = mul(bor(x0, y1), t.rowStep);
        I4 top, bot;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF) {
            top = gatherPairs(tex, i0);
            bot = gatherPairs(tex, i1);
        } else {
            top = bor(gather4(tex, i0), sll(gather4(tex, mul(bor(x1, y0), t.rowStep)), 16));
            bot = bor(gather4(tex, i1), sll(gather4(tex, mul(bor(x1, y1), t.rowStep)), 16));
        }
        if (border) {
            I4 mask[2];
            const I4 iu1 = _mm_add_epi32(iu, one), iv1 = _mm_add_epi32(iv, one);
            pairMasks(inside4(modeU, iu, w), inside4(modeU, iu1, w), inside4(modeV, iv, h), inside4(modeV, iv1, h),
                      mask);
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, mask, r, g, b, a, keyed);
        } else {
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, nullptr, r, g, b, a, keyed);
        }
    }
}

// The levels of a mip-mapped texture, for texels fetched from a level per
// lane.
struct MipView {
    const uint16_t* const* pixels;
    const int32_t* pitch;
    F4 w0, h0;  // level 0's sides
    int32_t addressU, addressV;
    I4 bias;    // half a texel for bilinear filtering, in 1/65536 texel
    bool small;
    TexView levels[HR_MAX_MIP_LEVELS];  // for groups whose lanes share a level

    explicit MipView(const Tri& t)
        : pixels(t.levelPixels), pitch(t.levelPitch), w0(f4(float(t.texW))), h0(f4(float(t.texH))),
          addressU(t.addressU), addressV(t.addressV), bias(i4(t.texelBias)), small(t.texSmall) {
        for (int32_t l = 0; l <= t.maxLevel; ++l)
            levels[l].init(t.levelPixels[l], t.levelPitch[l], std::max(1, t.texW >> l), std::max(1, t.texH >> l),
                           t.addressU, t.addressV);
    }
};

// Four texels at four levels: lane i of tx, ty indexes level l[i].
inline I4 gatherLevels(const MipView& m, I4 level, I4 tx, I4 ty) {
    alignas(16) int32_t l[4], x[4], y[4];
    _mm_store_si128(reinterpret_cast<I4*>(l), level);
    _mm_store_si128(reinterpret_cast<I4*>(x), tx);
    _mm_store_si128(reinterpret_cast<I4*>(y), ty);
    int32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = m.pixels[l[i]][ptrdiff_t(y[i]) * m.pitch[l[i]] + x[i]];
    return _mm_set_epi32(v[3], v[2], v[1], v[0]);
}

// Four texels of the levels in `level` (0 .. the last) for coordinates at
// level 0 in 1/65536 texel (float, divided by w already), as fetch4.
template <int Tex, int Fmt>
inline void fetchMip(const MipView& m, F4 pu, F4 pv, I4 level, bool wantKey, I4& r, I4& g, I4& b, I4& a,
                     I4& keyed) {
    // 2^-level exactly, and the level's sides (at least 1).
    const F4 scale = _mm_castsi128_ps(sll(_mm_sub_epi32(i4(127), level), 23));
    const I4 w = _mm_cvttps_epi32(_mm_max_ps(_mm_mul_ps(m.w0, scale), f4(1.0f)));
    const I4 h = _mm_cvttps_epi32(_mm_max_ps(_mm_mul_ps(m.h0, scale), f4(1.0f)));
    const I4 one = i4(1);
    const I4 wMask = _mm_sub_epi32(w, one), hMask = _mm_sub_epi32(h, one);
    const I4 u = _mm_sub_epi32(texFix(_mm_mul_ps(pu, scale), m.addressU, m.small), m.bias);
    const I4 v = _mm_sub_epi32(texFix(_mm_mul_ps(pv, scale), m.addressV, m.small), m.bias);
    // Mostly the four lanes share their level: then as a single level (the
    // same texels and weights, fetched in pairs).
    const I4 first = _mm_shuffle_epi32(level, 0);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(level, first)) == 0xFFFF) {
        fetch4<Tex, Fmt, false>(m.levels[_mm_cvtsi128_si32(first)], u, v, wantKey, r, g, b, a, keyed);
        return;
    }
    const int32_t modeU = m.addressU, modeV = m.addressV;
    const bool border = modeU == HR_ADDRESS_BORDER || modeV == HR_ADDRESS_BORDER;
    const I4 iu = _mm_srai_epi32(u, 16), iv = _mm_srai_epi32(v, 16);
    if constexpr (Tex == 1) {
        const I4 raw = gatherLevels(m, level, address4(modeU, iu, w, wMask), address4(modeV, iv, h, hMask));
        keyed = _mm_cmpeq_epi32(raw, _mm_setzero_si128());
        decode4<Fmt>(raw, r, g, b, a);
        if (border)
            borderNearest(_mm_and_si128(inside4(modeU, iu, w), inside4(modeV, iv, h)), r, g, b, a, keyed);
    } else {
        const I4 fu = band(srl(u, 8), 255), fv = band(srl(v, 8), 255);
        const I4 iu1 = _mm_add_epi32(iu, one), iv1 = _mm_add_epi32(iv, one);
        const I4 x0 = address4(modeU, iu, w, wMask), x1 = address4(modeU, iu1, w, wMask);
        const I4 y0 = address4(modeV, iv, h, hMask), y1 = address4(modeV, iv1, h, hMask);
        const I4 top = bor(gatherLevels(m, level, x0, y0), sll(gatherLevels(m, level, x1, y0), 16));
        const I4 bot = bor(gatherLevels(m, level, x0, y1), sll(gatherLevels(m, level, x1, y1), 16));
        if (border) {
            I4 mask[2];
            pairMasks(inside4(modeU, iu, w), inside4(modeU, iu1, w), inside4(modeV, iv, h), inside4(modeV, iv1, h),
                      mask);
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, mask, r, g, b, a, keyed);
        } else {
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, nullptr, r, g, b, a, keyed);
        }
    }
}

// log2 of four positive normal floats, to about 0.01, exact at powers of
// two: the exponent, and t (1.3465 - 0.3465 t) for the mantissa 1 + t.
inline F4 log2Approx(F4 x) {
    const I4 bits = _mm_castps_si128(x);
    const F4 e = _mm_cvtepi32_ps(_mm_sub_epi32(srl(bits, 23), i4(127)));
    const F4 t = _mm_sub_ps(_mm_castsi128_ps(bor(band(bits, 0x007FFFFF), i4(0x3F800000))), f4(1.0f));
    return _mm_add_ps(e, _mm_mul_ps(t, _mm_sub_ps(f4(1.3465f), _mm_mul_ps(t, f4(0.3465f)))));
}

// The level of detail of four pixels in 1/256 level (floor), from the
// derivatives of the texture coordinates at the centres of their 2x2 quads
// (qx, qy: the quad centres relative to the planes' origin), so that the
// four pixels of a quad share it wherever a span starts.
inline I4 lodAt(const Tri& t, F4 qx, F4 qy, F4 bias) {
    const auto at = [&](int k) { return _mm_add_ps(_mm_add_ps(t.va0[k], _mm_mul_ps(t.vdy[k], qy)), _mm_mul_ps(t.vdx[k], qx)); };
    F4 q = _mm_min_ps(_mm_max_ps(at(A_RHW), f4(1.0e-12f)), f4(1.0e12f));  // NaN to the low end
    const F4 uc = at(A_U), vc = at(A_V);
    const F4 qdx = t.vdx[A_RHW], qdy = t.vdy[A_RHW];
    // d(U / Q) = (dU Q - U dQ) / Q^2, in 1/65536 texel.
    const F4 dux = _mm_sub_ps(_mm_mul_ps(t.vdx[A_U], q), _mm_mul_ps(uc, qdx));
    const F4 dvx = _mm_sub_ps(_mm_mul_ps(t.vdx[A_V], q), _mm_mul_ps(vc, qdx));
    const F4 duy = _mm_sub_ps(_mm_mul_ps(t.vdy[A_U], q), _mm_mul_ps(uc, qdy));
    const F4 dvy = _mm_sub_ps(_mm_mul_ps(t.vdy[A_V], q), _mm_mul_ps(vc, qdy));
    const F4 rx = _mm_add_ps(_mm_mul_ps(dux, dux), _mm_mul_ps(dvx, dvx));
    const F4 ry = _mm_add_ps(_mm_mul_ps(duy, duy), _mm_mul_ps(dvy, dvy));
    const F4 rr = _mm_min_ps(_mm_max_ps(_mm_max_ps(rx, ry), f4(1.0e-30f)), f4(1.0e30f));
    // lambda = log2(sqrt(rr) / Q^2 / 65536) + bias
    F4 lambda = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(log2Approx(rr), f4(32.0f)), f4(0.5f)),
                           _mm_mul_ps(log2Approx(q), f4(2.0f)));
    lambda = _mm_add_ps(lambda, bias);
    lambda = _mm_min_ps(_mm_max_ps(lambda, f4(-32.0f)), f4(32.0f));
    return _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(lambda, f4(64.0f)), f4(256.0f))), i4(64 * 256));
}

inline I4 clampLevel(I4 l, I4 maxLevel) {
    l = _mm_andnot_si128(_mm_srai_epi32(l, 31), l);
    const I4 over = _mm_cmpgt_epi32(l, maxLevel);
    return bor(_mm_and_si128(over, maxLevel), _mm_andnot_si128(over, l));
}

template <int Tex, int Fmt, int Mip, bool Wrap, bool Blend, bool SpecFog, bool ZTest>
void drawRows(const Tri& t, Edge& leftEdge, Edge& rightEdge, int32_t from, int32_t to, int32_t rowEnd, int32_t cx0,
              int32_t cx1) {
    // What stays the same on every row, in locals: the rows' vector stores
    // may alias anything, so fields of the triangle would be loaded again.
    const I4 zBias = i4(t.zPassBias);
    const bool zWrite = t.zWrite;
    const I4 laneIndex = _mm_set_epi32(3, 2, 1, 0);
    const I4 zero = _mm_setzero_si128();
    const F4 qd = t.vdx[A_RHW], ud = t.vdx[A_U], vd = t.vdx[A_V];
    const bool needAlpha = Blend || t.alphaTest;
    const bool colorKey = t.colorKey, alphaTest = t.alphaTest;
    const int clipX1 = t.clipX1;
    const TexView tv(t);
    const int32_t modeU = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressU;
    const int32_t modeV = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressV;
    const bool texSmall = t.texSmall;
    const bool specular = t.specular, fog = t.fog;
    const I4 fogR = i4(t.fogR), fogG = i4(t.fogG), fogB = i4(t.fogB);
    F4 cd[8];
    for (int k = 0; k < (SpecFog ? 8 : 4); ++k)
        cd[k] = t.vdx[A_DB + k];
    uint8_t* const colorBase = t.color;
    uint8_t* const depthBase = t.depth;
    const int32_t colorPitch = t.colorPitch, depthPitch = t.depthPitch;
    const double z0 = t.z0, zdx = t.zdx, zdy = t.zdy, x0 = t.x0, y0 = t.y0;
    const int32_t dzFix = t.dzFix;
    const MipView mv(t);
    const I4 maxLevel = i4(t.maxLevel);
    const F4 lodBias = f4(t.lodBias);

    Edge l = leftEdge, r = rightEdge;
    for (int32_t y = from; y < to; ++y, l.step(), r.step()) {
        const int64_t xl64 = l.x(), xr64 = r.x();
        const int64_t xa64 = std::max<int64_t>(xl64, cx0), xb64 = std::min<int64_t>(xr64, cx1);
        if (xa64 >= xb64)
            continue;
        // The pixels two rows down are likely near these: fetch them into
        // the cache while this row is drawn.
        if (y + 2 < rowEnd)
            prefetchRow(t, y + 2, xa64, xb64);
        const int xl = int(xl64), xr = int(xr64), xa = int(xa64), xb = int(xb64);

        uint16_t* const cp = reinterpret_cast<uint16_t*>(colorBase + ptrdiff_t(y) * colorPitch);
        uint16_t* const zp = ZTest ? reinterpret_cast<uint16_t*>(depthBase + ptrdiff_t(y) * depthPitch) : nullptr;

        const F4 fy = f4(float(y) - float(y0));
        const auto rowAt = [&](int k) { return _mm_add_ps(t.va0[k], _mm_mul_ps(t.vdy[k], fy)); };

        // Depth in 17.15 stepped from the left end of the whole span, by the
        // triangle's step unless that would leave the range at the right end.
        int32_t zs = 0, dz = 0;
        if constexpr (ZTest) {
            const double zRow = z0 + zdy * (double(y) - y0);
            const auto zFix = [](double v) {
                return int32_t(std::min(double(kZMax), std::max(0.0, v * 32768.0 + 16384.0)));
            };
            zs = zFix(zRow + zdx * (double(xl) - x0));
            dz = dzFix;
            const int64_t zEnd = zs + int64_t(dz) * (xr - 1 - xl);
            if (zEnd < 0 || zEnd > kZMax) {
                const int32_t ze = zFix(zRow + zdx * (double(xr - 1) - x0));
                dz = (ze - zs) / (xr - 1 - xl);
            }
        }
        const uint32_t udz = uint32_t(dz);
        const I4 zSteps = _mm_set_epi32(int32_t(3 * udz), int32_t(2 * udz), int32_t(udz), 0);

        const F4 q0 = rowAt(A_RHW);
        // Colour channels at four pixels, rounded (the planes hold the 0.5).
        // Inside the triangle they lie in range but for float rounding far
        // below one; only absurd vertices can take a lane out of it, which
        // gives a wrong colour in that pixel and nothing worse.
        F4 c0[8];
        for (int k = 0; k < (SpecFog ? 8 : 4); ++k)
            c0[k] = rowAt(A_DB + k);
        const auto channel = [&](int k, F4 fx, F4 w) {
            return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(c0[k - A_DB], _mm_mul_ps(cd[k - A_DB], fx)), w));
        };
        const F4 u0 = rowAt(A_U), v0 = rowAt(A_V);
        // Centre of the row's 2x2 quads, for the level of detail.
        const F4 qy = f4(float(y & ~1) - float(y0) + 0.5f);

        // Pixel positions and depths step by four exactly, so they are the
        // same as computed for each pixel alone.
        F4 fx = _mm_add_ps(f4(float(xa) - float(x0)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
        I4 z4 = _mm_add_epi32(i4(int32_t(uint32_t(int64_t(zs) + int64_t(xa - xl) * dz))), zSteps);
        const I4 z4Step = i4(int32_t(4 * udz));
        for (int x = xa; x < xb; x += 4, fx = _mm_add_ps(fx, f4(4.0f)), z4 = _mm_add_epi32(z4, z4Step)) {
            const int n = std::min(4, xb - x);
            I4 live = _mm_cmpgt_epi32(i4(n), laneIndex);
            alignas(16) uint16_t cTmp[4], zTmp[4];
            uint16_t* cq = cp + x;
            uint16_t* zq = ZTest ? zp + x : nullptr;
            // A group reaching past the clip rectangle's right edge goes through
            // a copy; any other is read and written whole, its pixels past the
            // span written back unchanged (they are inside the clip rectangle,
            // so no other tile draws them).
            const bool copied = x + 4 > clipX1;
            if (copied) {
                std::fill(cTmp, cTmp + 4, uint16_t(0));
                std::fill(zTmp, zTmp + 4, uint16_t(0));
                copy3(cTmp, cq, n);
                cq = cTmp;
                if constexpr (ZTest) {
                    copy3(zTmp, zq, n);
                    zq = zTmp;
                }
            }

            I4 zNew = zero, zOld = zero;
            if constexpr (ZTest) {
                zNew = srl(z4, 15);
                zOld = load4(zq);
                live = _mm_and_si128(live, _mm_cmpgt_epi32(_mm_add_epi32(zOld, zBias), zNew));
                if (_mm_movemask_epi8(live) == 0)
                    continue;
            }

            const F4 w = _mm_div_ps(f4(1.0f), _mm_add_ps(q0, _mm_mul_ps(qd, fx)));

            I4 r, g, b, a = zero;
            const I4 db = channel(A_DB, fx, w), dg = channel(A_DB + 1, fx, w), dr = channel(A_DB + 2, fx, w);
            const I4 da = needAlpha ? channel(A_DB + 3, fx, w) : zero;
            if constexpr (Tex == 0) {
                r = dr, g = dg, b = db, a = da;
            } else {
                const F4 pu = _mm_add_ps(u0, _mm_mul_ps(ud, fx));
                const F4 pv = _mm_add_ps(v0, _mm_mul_ps(vd, fx));
                I4 tr, tg, tbl, ta, keyed;
                if constexpr (Mip == HR_MIP_NONE) {
                    const I4 u = texFix(_mm_mul_ps(pu, w), modeU, texSmall);
                    const I4 v = texFix(_mm_mul_ps(pv, w), modeV, texSmall);
                    fetch4<Tex, Fmt, Wrap>(tv, u, v, colorKey, tr, tg, tbl, ta, keyed);
                } else {
                    const I4 xq = _mm_and_si128(_mm_add_epi32(i4(x), laneIndex), i4(~1));
                    const F4 qx = _mm_add_ps(_mm_sub_ps(_mm_cvtepi32_ps(xq), f4(float(x0))), f4(0.5f));
                    const I4 lod = lodAt(t, qx, qy, lodBias);
                    const F4 cu = _mm_mul_ps(pu, w), cv = _mm_mul_ps(pv, w);
                    if constexpr (Mip == HR_MIP_NEAREST) {
                        const I4 level = clampLevel(_mm_srai_epi32(_mm_add_epi32(lod, i4(128)), 8), maxLevel);
                        fetchMip<Tex, Fmt>(mv, cu, cv, level, colorKey, tr, tg, tbl, ta, keyed);
                    } else {
                        // Two levels mixed by the fraction; none past the
                        // last level or when magnified.
                        const I4 whole = _mm_srai_epi32(lod, 8);
                        const I4 level = clampLevel(whole, maxLevel);
                        const I4 mixed = _mm_andnot_si128(_mm_srai_epi32(lod, 31), _mm_cmpgt_epi32(maxLevel, whole));
                        const I4 f = _mm_and_si128(band(lod, 255), mixed);
                        fetchMip<Tex, Fmt>(mv, cu, cv, level, colorKey, tr, tg, tbl, ta, keyed);
                        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(f, live), zero)) != 0xFFFF) {
                            I4 r1, g1, b1, a1, k1;
                            const I4 next = clampLevel(_mm_add_epi32(level, i4(1)), maxLevel);
                            fetchMip<Tex, Fmt>(mv, cu, cv, next, colorKey, r1, g1, b1, a1, k1);
                            const I4 wf = bor(_mm_sub_epi32(i4(256), f), sll(f, 16));
                            const auto mix = [&](I4 c0, I4 c1) { return srl(mul(bor(c0, sll(c1, 16)), wf), 8); };
                            tr = mix(tr, r1), tg = mix(tg, g1), tbl = mix(tbl, b1), ta = mix(ta, a1);
                            const I4 far = _mm_cmpgt_epi32(f, i4(127));
                            keyed = bor(_mm_and_si128(far, k1), _mm_andnot_si128(far, keyed));
                        }
                    }
                }
                if (colorKey)
                    live = _mm_andnot_si128(keyed, live);
                r = srl(mul(tr, dr), 8);
                g = srl(mul(tg, dg), 8);
                b = srl(mul(tbl, db), 8);
                if (needAlpha)
                    a = srl(mul(ta, da), 8);
            }
            if (alphaTest)
                live = _mm_andnot_si128(_mm_cmpeq_epi32(a, zero), live);
            if constexpr (SpecFog) {
                if (specular) {
                    const I4 c255 = i4(255);
                    r = _mm_min_epi16(_mm_add_epi32(r, channel(A_SB + 2, fx, w)), c255);
                    g = _mm_min_epi16(_mm_add_epi32(g, channel(A_SB + 1, fx, w)), c255);
                    b = _mm_min_epi16(_mm_add_epi32(b, channel(A_SB, fx, w)), c255);
                }
                if (fog) {
                    const I4 f = channel(A_SB + 3, fx, w), nf = _mm_sub_epi32(i4(256), f);
                    r = srl(_mm_add_epi32(mul(r, f), mul(fogR, nf)), 8);
                    g = srl(_mm_add_epi32(mul(g, f), mul(fogG, nf)), 8);
                    b = srl(_mm_add_epi32(mul(b, f), mul(fogB, nf)), 8);
                }
            }
            const I4 old = _mm_loadl_epi64(reinterpret_cast<const I4*>(cq));
            if constexpr (Blend) {
                I4 or_, og, ob, oa;
                decode4<HR_TEXTURE_565>(_mm_unpacklo_epi16(old, zero), or_, og, ob, oa);
                const I4 wa = _mm_add_epi32(a, srl(a, 7)), nw = _mm_sub_epi32(i4(256), wa);
                r = srl(_mm_add_epi32(mul(r, wa), mul(or_, nw)), 8);
                g = srl(_mm_add_epi32(mul(g, wa), mul(og, nw)), 8);
                b = srl(_mm_add_epi32(mul(b, wa), mul(ob, nw)), 8);
            }
            const I4 out = bor(bor(sll(srl(r, 3), 11), sll(srl(g, 2), 5)), srl(b, 3));
            const I4 live16 = _mm_packs_epi32(live, live);
            const I4 merged = bor(_mm_and_si128(live16, to16(out)), _mm_andnot_si128(live16, old));
            _mm_storel_epi64(reinterpret_cast<I4*>(cq), merged);
            if constexpr (ZTest) {
                if (zWrite) {
                    const I4 zm = bor(_mm_and_si128(live, zNew), _mm_andnot_si128(live, zOld));
                    _mm_storel_epi64(reinterpret_cast<I4*>(zq), to16(zm));
                }
            }
            if (copied) {
                copy3(cp + x, cTmp, n);
                if constexpr (ZTest) {
                    if (zWrite)
                        copy3(zp + x, zTmp, n);
                }
            }
        }
    }
    leftEdge = l;
    rightEdge = r;
}

// Table of the loops.
template <int Tex, int Fmt, int Mip, bool Wrap, bool Blend, bool SpecFog>
RowFn pickZ(bool zTest) {
    return zTest ? &drawRows<Tex, Fmt, Mip, Wrap, Blend, SpecFog, true>
                 : &drawRows<Tex, Fmt, Mip, Wrap, Blend, SpecFog, false>;
}

template <int Tex, int Fmt, int Mip, bool Wrap>
RowFn pick(bool blend, bool specFog, bool zTest) {
    if (blend)
        return specFog ? pickZ<Tex, Fmt, Mip, Wrap, true, true>(zTest) : pickZ<Tex, Fmt, Mip, Wrap, true, false>(zTest);
    return specFog ? pickZ<Tex, Fmt, Mip, Wrap, false, true>(zTest) : pickZ<Tex, Fmt, Mip, Wrap, false, false>(zTest);
}

// The mip loops take every addressing mode at run time.
template <int Tex, int Fmt>
RowFn pickWrap(int mip, bool wrap, bool blend, bool specFog, bool zTest) {
    if (mip == HR_MIP_NEAREST)
        return pick<Tex, Fmt, HR_MIP_NEAREST, false>(blend, specFog, zTest);
    if (mip == HR_MIP_LINEAR)
        return pick<Tex, Fmt, HR_MIP_LINEAR, false>(blend, specFog, zTest);
    return wrap ? pick<Tex, Fmt, HR_MIP_NONE, true>(blend, specFog, zTest)
                : pick<Tex, Fmt, HR_MIP_NONE, false>(blend, specFog, zTest);
}

template <int Tex>
RowFn pickFormat(int format, int mip, bool wrap, bool blend, bool specFog, bool zTest) {
    switch (format) {
    case HR_TEXTURE_1555:
        return pickWrap<Tex, HR_TEXTURE_1555>(mip, wrap, blend, specFog, zTest);
    case HR_TEXTURE_4444:
        return pickWrap<Tex, HR_TEXTURE_4444>(mip, wrap, blend, specFog, zTest);
    default:
        return pickWrap<Tex, HR_TEXTURE_565>(mip, wrap, blend, specFog, zTest);
    }
}

}  // namespace

RowFn SelectRow(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest) {
    if (tex == 1)
        return pickFormat<1>(format, mip, wrapBoth, blend, specFog, zTest);
    if (tex == 2)
        return pickFormat<2>(format, mip, wrapBoth, blend, specFog, zTest);
    return pick<0, HR_TEXTURE_565, HR_MIP_NONE, true>(blend, specFog, zTest);
}

}  // namespace hr
