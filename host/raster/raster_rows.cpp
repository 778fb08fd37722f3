// The row loops on SSE2, four pixels at a time, and the choice between
// them and the AVX2 ones.
#include "host/raster/raster_internal.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace hr {
namespace {

using VF = __m128;
using VI = __m128i;
constexpr int kLanes = 4;

inline VI vi(int32_t v) { return _mm_set1_epi32(v); }
inline VF vf(float v) { return _mm_set1_ps(v); }
inline VI v_add_epi32(VI a, VI b) { return _mm_add_epi32(a, b); }
inline VI v_sub_epi32(VI a, VI b) { return _mm_sub_epi32(a, b); }
inline VI v_and_si128(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI v_or_si128(VI a, VI b) { return _mm_or_si128(a, b); }
inline VI v_xor_si128(VI a, VI b) { return _mm_xor_si128(a, b); }
inline VI v_andnot_si128(VI a, VI b) { return _mm_andnot_si128(a, b); }
inline VI v_cmpeq_epi32(VI a, VI b) { return _mm_cmpeq_epi32(a, b); }
inline VI v_cmpgt_epi32(VI a, VI b) { return _mm_cmpgt_epi32(a, b); }
inline VI v_madd_epi16(VI a, VI b) { return _mm_madd_epi16(a, b); }
inline VI v_mullo_epi16(VI a, VI b) { return _mm_mullo_epi16(a, b); }
inline VI v_min_epi16(VI a, VI b) { return _mm_min_epi16(a, b); }
inline VI v_srli_epi32(VI a, int n) { return _mm_srli_epi32(a, n); }
inline VI v_slli_epi32(VI a, int n) { return _mm_slli_epi32(a, n); }
inline VI v_srai_epi32(VI a, int n) { return _mm_srai_epi32(a, n); }
inline VI v_srli_epi16(VI a, int n) { return _mm_srli_epi16(a, n); }
inline VI v_srai_epi16(VI a, int n) { return _mm_srai_epi16(a, n); }
inline VF v_add_ps(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF v_sub_ps(VF a, VF b) { return _mm_sub_ps(a, b); }
inline VF v_mul_ps(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VF v_div_ps(VF a, VF b) { return _mm_div_ps(a, b); }
inline VF v_min_ps(VF a, VF b) { return _mm_min_ps(a, b); }
inline VF v_max_ps(VF a, VF b) { return _mm_max_ps(a, b); }
inline VF v_and_ps(VF a, VF b) { return _mm_and_ps(a, b); }
inline VF v_cmpgt_ps(VF a, VF b) { return _mm_cmpgt_ps(a, b); }
inline VI v_cvttps_epi32(VF a) { return _mm_cvttps_epi32(a); }
inline VF v_cvtepi32_ps(VI a) { return _mm_cvtepi32_ps(a); }
inline VI v_castps_si128(VF a) { return _mm_castps_si128(a); }
inline VF v_castsi128_ps(VI a) { return _mm_castsi128_ps(a); }
// Stores the lanes to 32-byte aligned memory.
inline void v_storeInts(int32_t* p, VI v) { _mm_store_si128(reinterpret_cast<VI*>(p), v); }
inline VI v_loadIntsUnaligned(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const VI*>(p)); }
// Lanes 0, 0, 1, 1 and 2, 2, 3, 3.
inline VI v_dupLow(VI v) { return _mm_unpacklo_epi32(v, v); }
inline VI v_dupHigh(VI v) { return _mm_unpackhi_epi32(v, v); }
inline VI v_setzero_si128() { return _mm_setzero_si128(); }
inline VI v_set1_16(int16_t v) { return _mm_set1_epi16(v); }
inline bool v_all(VI m) { return _mm_movemask_epi8(m) == 0xFFFF; }
inline bool v_none(VI m) { return _mm_movemask_epi8(m) == 0; }
inline VI v_broadcastFirst(VI v) { return _mm_shuffle_epi32(v, 0); }
inline int32_t v_first(VI v) { return _mm_cvtsi128_si32(v); }
inline VI v_laneIndex() { return _mm_set_epi32(3, 2, 1, 0); }
// Lane i: i x d (modulo 2^32).
inline VI v_steps(uint32_t d) { return _mm_set_epi32(int32_t(3 * d), int32_t(2 * d), int32_t(d), 0); }

// The planes' values at a row: a0[k] + dy[k] fy for k below n (8 or 12).
inline void v_rowPlanes(const float* a0, const float* dy, float fy, float* out, int n) {
    const __m128 f = _mm_set1_ps(fy);
    for (int k = 0; k < n; k += 4)
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(a0 + k), _mm_mul_ps(_mm_loadu_ps(dy + k), f)));
}

// Lanes 0, 1, 0, 1; a in lanes 0, 1 and b in 2, 3; and 0, d0, 0, d1.
inline VI v_laneColumn() { return _mm_set_epi32(1, 0, 1, 0); }
inline VF v_halves(float a, float b) { return _mm_setr_ps(a, a, b, b); }
inline VI v_halvesInt(int32_t a, int32_t b) { return _mm_setr_epi32(a, a, b, b); }
inline VI v_stepsInHalves(uint32_t d0, uint32_t d1) { return _mm_setr_epi32(0, int32_t(d0), 0, int32_t(d1)); }
// Two ints at p in both halves.
inline VI v_loadIntsTwice(const int32_t* p) {
    const VI two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi64(two, two);
}

// Four 16-bit pixels, widened to 32-bit lanes, and back (values 0..65535).
inline VI v_loadPixels(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void v_storePixels(uint16_t* p, VI v) {
    const VI packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, vi(32768)), _mm_setzero_si128()),
                                    _mm_set1_epi16(int16_t(-32768)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
}

// Two pixels at p0 in lanes 0, 1 and two at p1 in 2, 3, and back.
inline VI v_loadPixels2(const uint16_t* p0, const uint16_t* p1) {
    uint32_t a, b;
    std::memcpy(&a, p0, 4);
    std::memcpy(&b, p1, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(a)), _mm_cvtsi32_si128(int32_t(b))),
                              _mm_setzero_si128());
}
inline void v_storePixels2(uint16_t* p0, uint16_t* p1, VI v) {
    const VI packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, vi(32768)), _mm_setzero_si128()),
                                    _mm_set1_epi16(int16_t(-32768)));
    const uint32_t a = uint32_t(_mm_cvtsi128_si32(packed)), b = uint32_t(_mm_cvtsi128_si32(_mm_srli_epi64(packed, 32)));
    std::memcpy(p0, &a, 4);
    std::memcpy(p1, &b, 4);
}

// Four texels at four indices (the last texel's index is not needed here),
// as 32-bit lanes.
inline VI gather4(const uint16_t* tex, int32_t, VI index) {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<VI*>(k), index);
    // Put together as a tree rather than inserted one after another.
    const int32_t t0 = tex[k[0]], t1 = tex[k[1]], t2 = tex[k[2]], t3 = tex[k[3]];
    return _mm_set_epi32(t3, t2, t1, t0);
}

// Four pairs of neighbouring texels at four indices (of the left ones).
inline VI gatherPairs(const uint16_t* tex, VI index) {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<VI*>(k), index);
    uint32_t p[4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(&p[i], tex + k[i], 4);
    return _mm_set_epi32(int32_t(p[3]), int32_t(p[2]), int32_t(p[1]), int32_t(p[0]));
}

// Four texels at four levels: lane i of tx, ty indexes level l[i].
inline VI gatherLevels(const uint16_t* const* pixels, const int32_t* pitch, VI level, VI tx, VI ty) {
    alignas(16) int32_t l[4], x[4], y[4];
    _mm_store_si128(reinterpret_cast<VI*>(l), level);
    _mm_store_si128(reinterpret_cast<VI*>(x), tx);
    _mm_store_si128(reinterpret_cast<VI*>(y), ty);
    int32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = pixels[l[i]][ptrdiff_t(y[i]) * pitch[l[i]] + x[i]];
    return _mm_set_epi32(v[3], v[2], v[1], v[0]);
}

// Four pairs of neighbouring texels at four levels, on two rows: lane i's
// left texels at (tx, ty0) and (tx, ty1) of level l[i].
inline void gatherLevelPairs(const uint16_t* const* pixels, const int32_t* pitch, VI level, VI tx, VI ty0, VI ty1,
                             VI& top, VI& bot) {
    alignas(16) int32_t l[4], x[4], y0[4], y1[4];
    _mm_store_si128(reinterpret_cast<VI*>(l), level);
    _mm_store_si128(reinterpret_cast<VI*>(x), tx);
    _mm_store_si128(reinterpret_cast<VI*>(y0), ty0);
    _mm_store_si128(reinterpret_cast<VI*>(y1), ty1);
    uint32_t p[4], q[4];
    for (int i = 0; i < 4; ++i) {
        const uint16_t* const level0 = pixels[l[i]] + x[i];
        std::memcpy(&p[i], level0 + ptrdiff_t(y0[i]) * pitch[l[i]], 4);
        std::memcpy(&q[i], level0 + ptrdiff_t(y1[i]) * pitch[l[i]], 4);
    }
    top = _mm_set_epi32(int32_t(p[3]), int32_t(p[2]), int32_t(p[1]), int32_t(p[0]));
    bot = _mm_set_epi32(int32_t(q[3]), int32_t(q[2]), int32_t(q[1]), int32_t(q[0]));
}

#include "host/raster/raster_rows.inl"

// HR_SIMD_BEST until set: the best the processor has.
std::atomic<int32_t> g_simd{HR_SIMD_BEST};

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

RowFn SelectRow(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest) {
    if (SimdInUse() == HR_SIMD_AVX2)
        return SelectRowAvx2(tex, format, mip, wrapBoth, blend, specFog, zTest);
    return selectRowImpl(tex, format, mip, wrapBoth, blend, specFog, zTest);
}

int32_t SimdInUse() {
    const int32_t s = g_simd.load(std::memory_order_relaxed);
    if (s == HR_SIMD_BEST)
        return hasAvx2() ? HR_SIMD_AVX2 : HR_SIMD_SSE2;
    return s;
}

}  // namespace hr

int HrSetSimd(int32_t simd) {
    if (simd != HR_SIMD_BEST && simd != HR_SIMD_SSE2 && simd != HR_SIMD_AVX2)
        return 0;
    if (simd == HR_SIMD_AVX2 && !hr::hasAvx2())
        return 0;
    hr::g_simd.store(simd, std::memory_order_relaxed);
    return 1;
}

int32_t HrGetSimd() { return hr::SimdInUse(); }
