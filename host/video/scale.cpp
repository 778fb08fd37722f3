// Letterboxed nearest scaling of a 16-bit picture into a 32-bit buffer, for
// presenting where there is no accelerated renderer: each source row is
// converted once (eight pixels at a time), spread across the output row
// through a column table, and the rows that repeat it are copied.
#include "host/video/video_internal.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Source rows in 32-bit target layout, eight pixels at a time.
void convertRow(const uint16_t* src, int32_t count, int is565, const HvScaleTarget& t,
                uint32_t* out) {
    // `out` needs room for `count` pixels. The vector loop must give the same values as
    // _hvScalePixel, which finishes the row, or the last columns would differ in colour.
    const __m128i five = _mm_set1_epi16(31);
    const __m128i gmask = _mm_set1_epi16(is565 ? 63 : 31);
    const __m128i redShift = _mm_cvtsi32_si128(is565 ? 11 : 10);
    // Green alone changes width between the formats: six bits widen by << 2 and >> 4, five bits by
    // << 3 and >> 2.
    const __m128i gUp = _mm_cvtsi32_si128(is565 ? 2 : 3);
    const __m128i gDown = _mm_cvtsi32_si128(is565 ? 4 : 2);
    const __m128i rs = _mm_cvtsi32_si128(int(t.redShift));
    const __m128i gs = _mm_cvtsi32_si128(int(t.greenShift));
    const __m128i bs = _mm_cvtsi32_si128(int(t.blueShift));
    const __m128i alpha = _mm_set1_epi32(int(t.alpha));
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        // In 555 the shift by 10 leaves bit 15 behind as bit 5, so the mask is needed: 0xFFFF
        // gives 63, then 31.
        __m128i r = _mm_and_si128(_mm_srl_epi16(v, redShift), five);
        __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), gmask);
        __m128i b = _mm_and_si128(v, five);
        // Repeating the top bits below fills all eight: 31 becomes 248 + 7 = 255 and 25 becomes
        // 200 + 6 = 206.
        r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        g = _mm_or_si128(_mm_sll_epi16(g, gUp), _mm_srl_epi16(g, gDown));
        b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        // Pairing each 16-bit lane with zero makes the 32-bit lanes that the target shifts need.
        // The first four pixels go to `lo`, the other four to `hi`.
        __m128i lo = _mm_or_si128(
            _mm_or_si128(_mm_sll_epi32(_mm_unpacklo_epi16(r, zero), rs),
                         _mm_sll_epi32(_mm_unpacklo_epi16(g, zero), gs)),
            _mm_or_si128(_mm_sll_epi32(_mm_unpacklo_epi16(b, zero), bs), alpha));
        __m128i hi = _mm_or_si128(
            _mm_or_si128(_mm_sll_epi32(_mm_unpackhi_epi16(r, zero), rs),
                         _mm_sll_epi32(_mm_unpackhi_epi16(g, zero), gs)),
            _mm_or_si128(_mm_sll_epi32(_mm_unpackhi_epi16(b, zero), bs), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), hi);
    }
    // Takes the last count % 8 pixels: of 21, the vector loop does 16 and this one 5.
    for (; x < count; ++x) out[x] = _hvScalePixel(src[x], is565, &t);
}

// Columns repeated k times, four output pixels at a time.
void replicate2(const uint32_t* row, int32_t count, uint32_t* out) {
    // Pixels a b c d become a a b b and c c d d, so `out` must hold 2 * count pixels.
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi32(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 4), _mm_unpackhi_epi32(v, v));
    }
    for (; x < count; ++x) out[2 * x] = out[2 * x + 1] = row[x];
}

// A count of 0 writes nothing, as for the side bars when the picture fills the width.
void fillRow(uint32_t* out, int32_t count, uint32_t value) {
    std::fill(out, out + count, value);
}

} // namespace

// With shifts 16, 8 and 0 and alpha 0xFF000000, the 565 pixel 0xCB26 splits into 25, 25 and 6,
// widens to 206, 101 and 49 and gives 0xFFCE6531. A change here must be made in convertRow too.
uint32_t _hvScalePixel(uint16_t v, int is565, const HvScaleTarget* t) {
    uint32_t r = is565 ? (v >> 11) & 31u : (v >> 10) & 31u;
    uint32_t g = is565 ? (v >> 5) & 63u : (v >> 5) & 31u;
    uint32_t b = v & 31u;
    r = (r << 3) | (r >> 2);
    g = is565 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return (r << t->redShift) | (g << t->greenShift) | (b << t->blueShift) | t->alpha;
}

void _hvScaleFit(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                 int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    // For 320x240 in 1920x1080, 1920 * 240 = 460800 exceeds 1080 * 320 = 345600, so the height is
    // filled, the width is 320 * 1080 / 240 = 1440 and x is 240. Cross-multiplying in 64 bits
    // avoids rounding and overflow. The source sizes must not be 0. An odd remainder puts the
    // extra line on the right or below.
    int64_t w = dstWidth, h = dstHeight;
    if (int64_t(dstWidth) * srcHeight > int64_t(dstHeight) * srcWidth)
        w = int64_t(srcWidth) * dstHeight / srcHeight; // bars left and right
    else
        h = int64_t(srcHeight) * dstWidth / srcWidth;  // bars above and below
    *width = int32_t(w);
    *height = int32_t(h);
    *x = int32_t((dstWidth - w) / 2);
    *y = int32_t((dstHeight - h) / 2);
}

// Pitches are in bytes. Returns 0 with the target untouched on bad arguments or a failed
// allocation. An extremely flat or narrow picture can fit to zero rows or columns, which leaves
// the target all black.
int _hvScaleToTarget(const uint16_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                     int is565, const HvScaleTarget* t, HvScaleScratch* scratch) {
    if (!src || !t || !t->pixels || !scratch || srcWidth <= 0 || srcHeight <= 0 ||
        t->width <= 0 || t->height <= 0 || srcPitch < srcWidth * 2 || t->pitch < t->width * 4)
        return 0;
    int32_t ox, oy, ow, oh;
    _hvScaleFit(srcWidth, srcHeight, t->width, t->height, &ox, &oy, &ow, &oh);
    try {
        // The vectors keep their capacity between calls, so frames of a steady size allocate
        // nothing.
        scratch->row.resize(size_t(srcWidth));
        scratch->columns.resize(size_t(ow));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The source column under each output column's centre.
    for (int32_t i = 0; i < ow; ++i)
        scratch->columns[size_t(i)] = int32_t((int64_t(2 * i + 1) * srcWidth) / (2 * int64_t(ow)));
    // Exact doubling has its own vector loop; the table would pick the same columns, 0, 0, 1, 1
    // and so on.
    const bool twice = ow == 2 * srcWidth;
    const uint32_t black = t->alpha;
    const size_t rowBytes = size_t(t->width) * 4;
    auto line = [&](int32_t y) { return reinterpret_cast<uint32_t*>(t->pixels + size_t(y) * size_t(t->pitch)); };
    for (int32_t y = 0; y < oy; ++y) fillRow(line(y), t->width, black);
    // No source row is -1, so the first output row is converted, not copied.
    int32_t lastSource = -1;
    for (int32_t j = 0; j < oh; ++j) {
        uint32_t* out = line(oy + j);
        // Uses row centres, as for the columns: 2 source rows on 4 output rows give 0, 0, 1, 1.
        // The value never falls as j grows, so repeats are neighbours.
        const int32_t sy = int32_t((int64_t(2 * j + 1) * srcHeight) / (2 * int64_t(oh)));
        if (sy == lastSource) {
            // The line above already has its bars, so the whole width is copied. Bytes between the
            // width and the pitch are left alone.
            std::memcpy(out, line(oy + j - 1), rowBytes);
            continue;
        }
        lastSource = sy;
        uint32_t* row = scratch->row.data();
        const uint16_t* s = reinterpret_cast<const uint16_t*>(
            reinterpret_cast<const uint8_t*>(src) + size_t(sy) * size_t(srcPitch));
        fillRow(out, ox, black);
        fillRow(out + ox + ow, t->width - ox - ow, black);
        // At equal width the pixels go straight to the output, without the scratch row.
        if (ow == srcWidth) {
            convertRow(s, srcWidth, is565, *t, out + ox);
            continue;
        }
        convertRow(s, srcWidth, is565, *t, row);
        if (twice) {
            replicate2(row, srcWidth, out + ox);
            continue;
        }
        // For 2 source columns on 3 output columns the table holds 0, 1, 1, from 2 / 6, 6 / 6 and
        // 10 / 6. An entry stays below srcWidth because 2 * i + 1 is less than 2 * ow.
        const int32_t* columns = scratch->columns.data();
        uint32_t* o = out + ox;
        for (int32_t i = 0; i < ow; ++i) o[i] = row[columns[i]];
    }
    for (int32_t y = oy + oh; y < t->height; ++y) fillRow(line(y), t->width, black);
    return 1;
}
