// The row loops on AVX2, eight pixels at a time; this file alone is made
// for AVX2 (CMake gives it -mavx2; for clang builds that give every file the
// same flags, as the fuzzing's, the pragma does) and runs only where the
// processor has it (see SelectRow).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif

#include "host/raster/raster_internal.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

namespace hr {
namespace {

using VF = __m256;
using VI = __m256i;
constexpr int kLanes = 8;

inline VI vi(int32_t v) { return _mm256_set1_epi32(v); }
inline VF vf(float v) { return _mm256_set1_ps(v); }
inline VI v_add_epi32(VI a, VI b) { return _mm256_add_epi32(a, b); }
inline VI v_sub_epi32(VI a, VI b) { return _mm256_sub_epi32(a, b); }
inline VI v_and_si128(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI v_or_si128(VI a, VI b) { return _mm256_or_si256(a, b); }
inline VI v_xor_si128(VI a, VI b) { return _mm256_xor_si256(a, b); }
inline VI v_andnot_si128(VI a, VI b) { return _mm256_andnot_si256(a, b); }
inline VI v_cmpeq_epi32(VI a, VI b) { return _mm256_cmpeq_epi32(a, b); }
inline VI v_cmpgt_epi32(VI a, VI b) { return _mm256_cmpgt_epi32(a, b); }
inline VI v_madd_epi16(VI a, VI b) { return _mm256_madd_epi16(a, b); }
inline VI v_mullo_epi16(VI a, VI b) { return _mm256_mullo_epi16(a, b); }
inline VI v_min_epi16(VI a, VI b) { return _mm256_min_epi16(a, b); }
inline VI v_srli_epi32(VI a, int n) { return _mm256_srli_epi32(a, n); }
inline VI v_slli_epi32(VI a, int n) { return _mm256_slli_epi32(a, n); }
inline VI v_srai_epi32(VI a, int n) { return _mm256_srai_epi32(a, n); }
inline VI v_srli_epi16(VI a, int n) { return _mm256_srli_epi16(a, n); }
inline VI v_srai_epi16(VI a, int n) { return _mm256_srai_epi16(a, n); }
inline VF v_add_ps(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VF v_sub_ps(VF a, VF b) { return _mm256_sub_ps(a, b); }
inline VF v_mul_ps(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VF v_div_ps(VF a, VF b) { return _mm256_div_ps(a, b); }
inline VF v_min_ps(VF a, VF b) { return _mm256_min_ps(a, b); }
inline VF v_max_ps(VF a, VF b) { return _mm256_max_ps(a, b); }
inline VF v_and_ps(VF a, VF b) { return _mm256_and_ps(a, b); }
inline VF v_cmpgt_ps(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
inline VI v_cvttps_epi32(VF a) { return _mm256_cvttps_epi32(a); }
inline VF v_cvtepi32_ps(VI a) { return _mm256_cvtepi32_ps(a); }
inline VI v_castps_si128(VF a) { return _mm256_castps_si256(a); }
inline VF v_castsi128_ps(VI a) { return _mm256_castsi256_ps(a); }
// Stores the lanes to 32-byte aligned memory.
inline void v_storeInts(int32_t* p, VI v) { _mm256_store_si256(reinterpret_cast<VI*>(p), v); }
inline VI v_loadIntsUnaligned(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const VI*>(p)); }
// Lanes 0, 0, 1, 1 .. 3, 3 and 4, 4 .. 7, 7.
inline VI v_dupLow(VI v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)); }
inline VI v_dupHigh(VI v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)); }
inline VI v_setzero_si128() { return _mm256_setzero_si256(); }
inline VI v_set1_16(int16_t v) { return _mm256_set1_epi16(v); }
inline bool v_all(VI m) { return _mm256_movemask_epi8(m) == -1; }
inline bool v_none(VI m) { return _mm256_movemask_epi8(m) == 0; }
inline VI v_broadcastFirst(VI v) { return _mm256_broadcastd_epi32(_mm256_castsi256_si128(v)); }
inline int32_t v_first(VI v) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(v)); }
inline VI v_laneIndex() { return _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0); }
// 0, d, 2d .. 7d, wrapping as the unsigned products do.
inline VI v_steps(uint32_t d) { return _mm256_mullo_epi32(v_laneIndex(), _mm256_set1_epi32(int32_t(d))); }

// The planes' values at a row: a0[k] + dy[k] fy for k below n (8 or 12).
inline void v_rowPlanes(const float* a0, const float* dy, float fy, float* out, int n) {
    const __m256 f = _mm256_set1_ps(fy);
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(a0), _mm256_mul_ps(_mm256_loadu_ps(dy), f)));
    if (n > 8)
        _mm_storeu_ps(out + 8,
                      _mm_add_ps(_mm_loadu_ps(a0 + 8), _mm_mul_ps(_mm_loadu_ps(dy + 8), _mm256_castps256_ps128(f))));
}

// Lanes 0, 1, 2, 3, 0, 1, 2, 3; a in lanes 0..3 and b in 4..7; and 0, d0,
// 2 d0, 3 d0, 0, d1, 2 d1, 3 d1 (modulo 2^32).
inline VI v_laneColumn() { return _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3); }
inline VF v_halves(float a, float b) { return _mm256_setr_m128(_mm_set1_ps(a), _mm_set1_ps(b)); }
inline VI v_halvesInt(int32_t a, int32_t b) { return _mm256_setr_m128i(_mm_set1_epi32(a), _mm_set1_epi32(b)); }
inline VI v_stepsInHalves(uint32_t d0, uint32_t d1) {
    return _mm256_mullo_epi32(v_laneColumn(), v_halvesInt(int32_t(d0), int32_t(d1)));
}
// Four ints at p in both halves.
inline VI v_loadIntsTwice(const int32_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline VI v_loadPixels(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void v_storePixels(uint16_t* p, VI v) {
    const VI packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, _mm256_setzero_si256()), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// Four pixels at p0 in lanes 0..3 and four at p1 in 4..7, and back.
inline VI v_loadPixels2(const uint16_t* p0, const uint16_t* p1) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1));
    return _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(lo, hi));
}
inline void v_storePixels2(uint16_t* p0, uint16_t* p1, VI v) {
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p0), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p1), _mm_unpackhi_epi64(packed, packed));
}

// Eight texels at eight indices (0 .. last), as 32-bit lanes: hardware
// gathers of two texels each, the wanted one the low half. Lanes at the
// level's last texel read nothing and take it as it is, so that nothing
// past the level is read.
inline VI gather4(const uint16_t* tex, int32_t last, VI index) {
    const VI below = _mm256_cmpgt_epi32(_mm256_set1_epi32(last), index);
    const VI pairs = _mm256_mask_i32gather_epi32(_mm256_set1_epi32(tex[last]), reinterpret_cast<const int*>(tex),
                                                 index, below, 2);
    return _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
}

// Eight pairs of neighbouring texels at eight indices (of the left ones).
inline VI gatherPairs(const uint16_t* tex, VI index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(tex), index, 2);
}

// Eight texels at eight levels: lane i of tx, ty indexes level l[i].
inline VI gatherLevels(const uint16_t* const* pixels, const int32_t* pitch, VI level, VI tx, VI ty) {
    alignas(32) int32_t l[8], x[8], y[8];
    _mm256_store_si256(reinterpret_cast<VI*>(l), level);
    _mm256_store_si256(reinterpret_cast<VI*>(x), tx);
    _mm256_store_si256(reinterpret_cast<VI*>(y), ty);
    alignas(32) int32_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = pixels[l[i]][ptrdiff_t(y[i]) * pitch[l[i]] + x[i]];
    return _mm256_load_si256(reinterpret_cast<const VI*>(v));
}

// Eight pairs of neighbouring texels at eight levels, on two rows: lane i's
// left texels at (tx, ty0) and (tx, ty1) of level l[i]; hardware gathers at
// each lane's own address.
inline void gatherLevelPairs(const uint16_t* const* pixels, const int32_t* pitch, VI level, VI tx, VI ty0, VI ty1,
                             VI& top, VI& bot) {
    const VI step = _mm256_i32gather_epi32(pitch, level, 4);
    const auto* table = reinterpret_cast<const long long*>(pixels);
    const VI base0 = _mm256_i32gather_epi64(table, _mm256_castsi256_si128(level), 8);
    const VI base1 = _mm256_i32gather_epi64(table, _mm256_extracti128_si256(level, 1), 8);
    const auto pairs = [&](VI ty) {
        const VI bytes = _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ty, step), tx), 1);
        const VI at0 = _mm256_add_epi64(base0, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(bytes)));
        const VI at1 = _mm256_add_epi64(base1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(bytes, 1)));
        const __m128i p0 = _mm256_i64gather_epi32(static_cast<const int*>(nullptr), at0, 1);
        const __m128i p1 = _mm256_i64gather_epi32(static_cast<const int*>(nullptr), at1, 1);
        return _mm256_set_m128i(p1, p0);
    };
    top = pairs(ty0);
    bot = pairs(ty1);
}

#include "host/raster/raster_rows.inl"

}  // namespace

RowFn SelectRowAvx2(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest) {
    return selectRowImpl(tex, format, mip, wrapBoth, blend, specFog, zTest);
}

}  // namespace hr

#if defined(__clang__)
#pragma clang attribute pop
#endif
