/*
 * Copies and fills rectangles of 16-bit pixels directly in surface memory. HvBlit refuses unusable
 * input, then clips each axis on its own to the destination pixels whose source pixels exist,
 * without changing the scale. Equal sizes take a row-copying path and other sizes a sampling path;
 * both allow for source and destination overlapping inside one surface. A result of 0 means
 * refused, while a blit that is clipped away entirely still gives 1.
 */
#include "host/video/video_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Rectangles further out than this are refused rather than risk overflow.
constexpr int64_t kMaxExtent = int64_t(1) << 20;

bool rectSane(const HvRect& r) {
    return r.w >= 1 && r.h >= 1 && r.w <= kMaxExtent && r.h <= kMaxExtent &&
           r.x >= -kMaxExtent && r.x <= kMaxExtent && r.y >= -kMaxExtent && r.y <= kMaxExtent;
}

// Integer division cuts toward zero, which already rounds negatives up: -7 over 2 gives -3.
// Positive values need b - 1 added first: 7 over 2 gives 8 / 2 = 4.
int64_t ceilDiv(int64_t a, int64_t b) { // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// One axis of a blit: destination pixel d0 + i (0 <= i < dw) takes source
// pixel s0 + floor((2i + 1) * sw / (2 dw)).
struct Axis {
    int64_t d0, dw, s0, sw;
    int64_t lo, hi; // destination indices left after clipping

    // Samples at the centre of the destination pixel. With s0 = 0, sw = 2 and dw = 4 the pixels
    // take 0, 0, 1, 1; with sw equal to dw the result is s0 + i.
    int64_t sample(int64_t i) const { return s0 + (2 * i + 1) * sw / (2 * dw); }

    // How many i have sample(i) < t (the samples never decrease).
    int64_t below(int64_t t) const {
        // Solves the sample formula for i. With s0 = 0, sw = 2, dw = 4 and t = 1 it gives
        // ceilDiv(8 - 2, 4) = 2, the two pixels that take source 0. The clamp keeps the result a
        // count between 0 and dw.
        return std::clamp<int64_t>(ceilDiv(2 * (t - s0) * dw - sw, 2 * sw), 0, dw);
    }

    bool clip(int64_t dstSize, int64_t srcSize) {
        // lo drops pixels that lie before the destination or sample before the source, and hi
        // those beyond either end. As samples never decrease, what is left is one unbroken run.
        lo = std::max<int64_t>({0, -d0, below(0)});
        hi = std::min<int64_t>({dw, dstSize - d0, below(srcSize)});
        return lo < hi;
    }
};

inline uint16_t* row16(HvSurface* s, int64_t y) {
    return reinterpret_cast<uint16_t*>(s->pixels + y * s->pitch);
}

inline void keyedRow(uint16_t* d, const uint16_t* s, int64_t n, uint16_t key) {
    for (int64_t x = 0; x < n; ++x) {
        uint16_t v = s[x];
        d[x] = v != key ? v : d[x];
    }
}

// Needs axes that clip has left non-empty, since it samples hi - 1. The ranges are half-open, so
// rectangles that only touch do not overlap.
bool overlaps(const HvSurface* dst, const HvSurface* src, const Axis& ax, const Axis& ay) {
    if (dst != src) return false;
    int64_t dx0 = ax.d0 + ax.lo, dx1 = ax.d0 + ax.hi;
    int64_t dy0 = ay.d0 + ay.lo, dy1 = ay.d0 + ay.hi;
    int64_t sx0 = ax.sample(ax.lo), sx1 = ax.sample(ax.hi - 1) + 1;
    int64_t sy0 = ay.sample(ay.lo), sy1 = ay.sample(ay.hi - 1) + 1;
    return dx0 < sx1 && sx0 < dx1 && dy0 < sy1 && sy0 < dy1;
}

void copyUnscaled(HvSurface* dst, HvSurface* src, const Axis& ax, const Axis& ay, bool keyed,
                  uint16_t key) {
    const int64_t n = ax.hi - ax.lo;
    const int64_t rows = ay.hi - ay.lo;
    const int64_t sx = ax.s0 + ax.lo, dx = ax.d0 + ax.lo;
    const int64_t sy = ay.s0 + ay.lo, dy = ay.d0 + ay.lo;
    const bool same = overlaps(dst, src, ax, ay);
    // Inside one surface, copy rows moving down from the bottom up.
    const bool upward = same && dy > sy;
    uint16_t tmp[hvMAX_SIDE];
    for (int64_t k = 0; k < rows; ++k) {
        int64_t j = upward ? rows - 1 - k : k;
        const uint16_t* s = row16(src, sy + j) + sx;
        uint16_t* d = row16(dst, dy + j) + dx;
        if (!keyed) {
            if (same) std::memmove(d, s, size_t(n) * 2);
            else std::memcpy(d, s, size_t(n) * 2);
            continue;
        }
        if (same) {
            // keyedRow goes left to right, so after a small shift to the right it would read
            // pixels it had just written; the row is copied out first.
            std::memcpy(tmp, s, size_t(n) * 2);
            s = tmp;
        }
        keyedRow(d, s, n, key);
    }
}

void copyScaled(HvSurface* dst, HvSurface* src, const Axis& ax, const Axis& ay, bool keyed,
                uint16_t key) {
    const int64_t n = ax.hi - ax.lo;
    int32_t cols[hvMAX_SIDE]; // source column of each destination pixel
    for (int64_t k = 0; k < n; ++k) cols[k] = int32_t(ax.sample(ax.lo + k));

    // Inside one surface, read from a copy of the source area taken first.
    const uint8_t* base = src->pixels;
    int64_t pitch = src->pitch;
    int64_t rowOffset = 0;
    std::vector<uint16_t> copy;
    if (overlaps(dst, src, ax, ay)) {
        // cols never decreases, so its first and last entries bound the columns in use. The copy
        // holds just that area, which is why columns and rows are then counted from x0 and y0.
        int64_t x0 = cols[0], x1 = cols[n - 1] + 1;
        int64_t y0 = ay.sample(ay.lo), y1 = ay.sample(ay.hi - 1) + 1;
        copy.resize(size_t((x1 - x0) * (y1 - y0)));
        for (int64_t y = y0; y < y1; ++y)
            std::memcpy(&copy[size_t((y - y0) * (x1 - x0))], row16(src, y) + x0,
                        size_t(x1 - x0) * 2);
        for (int64_t k = 0; k < n; ++k) cols[k] -= int32_t(x0);
        base = reinterpret_cast<const uint8_t*>(copy.data());
        pitch = (x1 - x0) * 2;
        rowOffset = y0;
    }

    for (int64_t j = ay.lo; j < ay.hi; ++j) {
        const uint16_t* s =
            reinterpret_cast<const uint16_t*>(base + (ay.sample(j) - rowOffset) * pitch);
        uint16_t* d = row16(dst, ay.d0 + j) + ax.d0 + ax.lo;
        if (keyed) {
            // Masks rather than a branch: keyed pixels are often scattered.
            for (int64_t k = 0; k < n; ++k) {
                uint32_t v = s[cols[k]];
                // When v is the key this is 0 - 1, all bits set, and d[k] is kept; otherwise it is
                // 0 and v goes through.
                uint32_t keep = 0u - uint32_t(v == key);
                d[k] = uint16_t((v & ~keep) | (uint32_t(d[k]) & keep));
            }
        } else {
            for (int64_t k = 0; k < n; ++k) d[k] = s[cols[k]];
        }
    }
}

} // namespace

int HvBlit(HvSurface* dst, const HvRect* dstRect, HvSurface* src, const HvRect* srcRect,
           uint32_t flags) {
    if (!dst || !src || (flags & ~hvBLIT_KEYSRC)) return 0;
    // Flushing comes first, so the lost and locked checks see the state the flushes leave.
    _hvFlushDraws(dst->device);
    if (src->device != dst->device) _hvFlushDraws(src->device);
    if (dst->lost || src->lost || dst->locked || src->locked) return 0;
    if (!HvFormatEqual(&dst->format, &src->format)) return 0;
    const bool keyed = flags & hvBLIT_KEYSRC;
    if (keyed && !src->hasColourKey) return 0;
    HvRect d = dstRect ? *dstRect : HvRect{0, 0, dst->width, dst->height};
    HvRect s = srcRect ? *srcRect : HvRect{0, 0, src->width, src->height};
    if (!rectSane(d) || !rectSane(s)) return 0;

    Axis ax{d.x, d.w, s.x, s.w, 0, 0};
    Axis ay{d.y, d.h, s.y, s.h, 0, 0};
    if (!ax.clip(dst->width, src->width) || !ay.clip(dst->height, src->height)) return 1;

    const uint16_t key = uint16_t(src->colourKey);
    if (d.w == s.w && d.h == s.h) copyUnscaled(dst, src, ax, ay, keyed, key);
    else copyScaled(dst, src, ax, ay, keyed, key);
    return 1;
}

int HvFill(HvSurface* dst, const HvRect* rect, uint32_t value) {
    if (!dst) return 0;
    _hvFlushDraws(dst->device);
    // Pixels are 16 bits wide, so a larger value is refused rather than cut down.
    if (dst->lost || dst->locked || value > 0xFFFF) return 0;
    HvRect r = rect ? *rect : HvRect{0, 0, dst->width, dst->height};
    if (!rectSane(r)) return 0;
    int64_t x0 = std::max<int64_t>(r.x, 0), x1 = std::min<int64_t>(int64_t(r.x) + r.w, dst->width);
    int64_t y0 = std::max<int64_t>(r.y, 0),
            y1 = std::min<int64_t>(int64_t(r.y) + r.h, dst->height);
    for (int64_t y = y0; y < y1; ++y) std::fill(row16(dst, y) + x0, row16(dst, y) + x1, uint16_t(value));
    return 1;
}
