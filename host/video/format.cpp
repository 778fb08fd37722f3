/*
 * Describes 16-bit pixel layouts by bit masks and converts single pixels and whole pictures
 * between them and 8-bit RGBA or RGB. A conversion first puts its format through HvFormatIsValid,
 * which guarantees what the arithmetic relies on: solid, disjoint masks in the low 16 bits. The
 * masks then become a Layout of shifts and widths, which pack and unpack apply to each pixel. The
 * picture functions use a compile-time Layout for four known formats and a computed one for the
 * others, through the same loops. No state is kept between calls.
 */
#include "host/video/video.h"

#include <bit>
#include <cstring>

const HvPixelFormat hvFormat565 = {hvPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0, 0};
const HvPixelFormat hvFormat555 = {hvPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0, 0};
const HvPixelFormat hvFormat1555 = {hvPF_RGB | hvPF_ALPHA, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0};
const HvPixelFormat hvFormat4444 = {hvPF_RGB | hvPF_ALPHA, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0};
const HvPixelFormat hvFormatZ16 = {hvPF_ZBUFFER, 16, 0, 0, 0, 0, 0xFFFF};

namespace {

// A mask of ones in one run inside the low 16 bits, 1 to `maxBits` wide.
bool runMask(uint32_t mask, int maxBits) {
    if (mask == 0 || mask > 0xFFFF) return false;
    // Shifted down, a solid run is one less than a power of two, so adding one shares no bit with
    // it: 0x07E0 gives 63 and 63 & 64 is 0, while 0xD800 gives 27 and 27 & 28 is 24.
    uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0 && std::popcount(mask) <= maxBits;
}

struct Channel {
    int shift; // position of the lowest bit
    int width; // bits, 0 for an absent channel
};

Channel channelOf(uint32_t mask) {
    // A zero mask counts 32 trailing zeros, too large a shift for a 32-bit value, so an absent
    // channel gets shift 0 and width 0.
    if (mask == 0) return {0, 0};
    return {std::countr_zero(mask), std::popcount(mask)};
}

// Keeps the top `width` bits of an 8-bit value.
inline uint32_t narrow(uint32_t v, Channel c) {
    // With width 5 and shift 11, 200 becomes 25 and lands as 0xC800. Low bits are cut, not
    // rounded.
    return c.width ? (v >> (8 - c.width)) << c.shift : 0;
}

// Widens a channel to 8 bits by repeating its bits from the top down.
inline uint32_t widen(uint32_t pixel, Channel c) {
    uint32_t v = (pixel >> c.shift) & ((1u << c.width) - 1);
    uint32_t out = 0;
    // For width 5, v = 25 gives 25 << 3 = 200, then 25 >> 2 = 6, together 206. A single bit goes
    // round eight times, so 1 becomes 255. The width must not be 0, or the loop would never
    // advance.
    for (int filled = 0; filled < 8; filled += c.width) {
        int up = 8 - filled - c.width;
        out |= up >= 0 ? v << up : v >> -up;
    }
    return out & 0xFF;
}

struct Layout {
    Channel r, g, b, a;
};

// Expects a format that passed colourFormat, so red, green and blue are at least one bit wide.
// Without the alpha flag, alpha gets width 0, which pack and unpack treat as absent.
Layout layoutOf(const HvPixelFormat* f) {
    Layout l{channelOf(f->redMask), channelOf(f->greenMask), channelOf(f->blueMask),
             channelOf((f->flags & hvPF_ALPHA) ? f->alphaMask : 0)};
    return l;
}

// A depth format is valid too but has no colour to convert, so the RGB flag is tested as well.
bool colourFormat(const HvPixelFormat* f) {
    return f && HvFormatIsValid(f) && (f->flags & hvPF_RGB);
}

bool pictureArgs(const void* a, const void* b, int32_t aPitch, int32_t aBpp, int32_t bPitch,
                 int32_t bBpp, int32_t width, int32_t height) {
    if (!a || !b || width <= 0 || height <= 0 || width > hvMAX_SIDE || height > hvMAX_SIDE)
        return false;
    // Pitches are in bytes and may exceed the row, leaving padding. The width is positive by now,
    // so zero and negative pitches fail here too.
    return aPitch >= width * aBpp && bPitch >= width * bBpp;
}

enum Known { kOther, k565, k555, k1555, k4444 };

// Compares whole formats: 565 with red and blue swapped is kOther.
Known knownOf(const HvPixelFormat* f) {
    if (HvFormatEqual(f, &hvFormat565)) return k565;
    if (HvFormatEqual(f, &hvFormat555)) return k555;
    if (HvFormatEqual(f, &hvFormat1555)) return k1555;
    if (HvFormatEqual(f, &hvFormat4444)) return k4444;
    return kOther;
}

// Row converters. The layout comes from a type so that the common formats
// get loops with their shifts fixed at compile time; `Runtime` reads it from
// the format for the others.
template <Known K> struct Fixed;
// These shifts and widths must agree with the masks of the format they stand for: 0xF800 starts at
// bit 11 and is 5 bits wide.
template <> struct Fixed<k565> {
    static constexpr Layout get() { return {{11, 5}, {5, 6}, {0, 5}, {0, 0}}; }
};
template <> struct Fixed<k555> {
    static constexpr Layout get() { return {{10, 5}, {5, 5}, {0, 5}, {0, 0}}; }
};
template <> struct Fixed<k1555> {
    static constexpr Layout get() { return {{10, 5}, {5, 5}, {0, 5}, {15, 1}}; }
};
template <> struct Fixed<k4444> {
    static constexpr Layout get() { return {{8, 4}, {4, 4}, {0, 4}, {12, 4}}; }
};
struct Runtime {
    Layout l;
    Layout get() const { return l; }
};

inline uint16_t pack(const Layout& l, const uint8_t* p) {
    return uint16_t(narrow(p[0], l.r) | narrow(p[1], l.g) | narrow(p[2], l.b) |
                    narrow(p[3], l.a));
}

template <int Bpp> inline void unpack(const Layout& l, uint32_t px, uint8_t* out) {
    out[0] = uint8_t(widen(px, l.r));
    out[1] = uint8_t(widen(px, l.g));
    out[2] = uint8_t(widen(px, l.b));
    // A format without alpha reads as opaque. With three bytes out, the alpha byte is not written
    // at all, so the last pixel stays inside its row.
    if constexpr (Bpp == 4) out[3] = l.a.width ? uint8_t(widen(px, l.a)) : 255;
}

template <class L>
void fromRgbaRows(const L& lp, uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                  int32_t srcPitch, int32_t w, int32_t h) {
    const Layout l = lp.get();
    for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t v = pack(l, src + x * 4);
            // Copied as bytes because an odd pitch would leave rows unaligned for uint16_t. The
            // pixel is stored in the host's byte order.
            std::memcpy(dst + x * 2, &v, 2);
        }
    }
}

template <int Bpp, class L>
void toRows(const L& lp, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
            int32_t w, int32_t h) {
    const Layout l = lp.get();
    for (int32_t y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, src + x * 2, 2);
            unpack<Bpp>(l, v, dst + x * Bpp);
        }
    }
}

// Shared body of HvPixelsToRgba and HvPixelsToRgb, with Bpp output bytes per pixel. The arguments
// are checked before the first write, so a return of 0 leaves `dst` untouched.
template <int Bpp>
int toPicture(const HvPixelFormat* f, uint8_t* dst, int32_t dstPitch, const void* src,
              int32_t srcPitch, int32_t w, int32_t h) {
    if (!colourFormat(f) || !pictureArgs(dst, src, dstPitch, Bpp, srcPitch, 2, w, h)) return 0;
    auto* s = static_cast<const uint8_t*>(src);
    switch (knownOf(f)) {
    case k565: toRows<Bpp>(Fixed<k565>{}, dst, dstPitch, s, srcPitch, w, h); break;
    case k555: toRows<Bpp>(Fixed<k555>{}, dst, dstPitch, s, srcPitch, w, h); break;
    case k1555: toRows<Bpp>(Fixed<k1555>{}, dst, dstPitch, s, srcPitch, w, h); break;
    case k4444: toRows<Bpp>(Fixed<k4444>{}, dst, dstPitch, s, srcPitch, w, h); break;
    default: toRows<Bpp>(Runtime{layoutOf(f)}, dst, dstPitch, s, srcPitch, w, h); break;
    }
    return 1;
}

} // namespace

int HvFormatIsValid(const HvPixelFormat* f) {
    if (!f || f->bits != 16) return 0;
    if (f->flags & hvPF_ZBUFFER) {
        // A depth format allows no other flag, and its mask may be a single run of up to 16 bits.
        if (f->flags != hvPF_ZBUFFER) return 0;
        return runMask(f->zMask, 16) && !f->redMask && !f->greenMask && !f->blueMask &&
               !f->alphaMask;
    }
    if (f->flags & ~(hvPF_RGB | hvPF_ALPHA) || !(f->flags & hvPF_RGB) || f->zMask) return 0;
    bool alpha = f->flags & hvPF_ALPHA;
    // Eight bits is the limit because narrow shifts right by 8 - width, which a wider channel
    // would make negative.
    if (!runMask(f->redMask, 8) || !runMask(f->greenMask, 8) || !runMask(f->blueMask, 8))
        return 0;
    if (alpha ? !runMask(f->alphaMask, 8) : f->alphaMask != 0) return 0;
    // Masks overlap when their union has fewer bits than their sum: 0xF800, 0x0FE0 and 0x001F hold
    // 5 + 7 + 5 = 17 bits but cover only 16.
    uint32_t all = f->redMask | f->greenMask | f->blueMask | f->alphaMask;
    int bits = std::popcount(f->redMask) + std::popcount(f->greenMask) +
               std::popcount(f->blueMask) + std::popcount(f->alphaMask);
    return std::popcount(all) == bits; // disjoint
}

int HvFormatEqual(const HvPixelFormat* a, const HvPixelFormat* b) {
    if (!a || !b) return 0;
    return a->flags == b->flags && a->bits == b->bits && a->redMask == b->redMask &&
           a->greenMask == b->greenMask && a->blueMask == b->blueMask &&
           a->alphaMask == b->alphaMask && a->zMask == b->zMask;
}

int HvFormatHasAlpha(const HvPixelFormat* f) {
    return f && (f->flags & hvPF_ALPHA) && f->alphaMask != 0;
}

// Returns 0 for a refused format, which is also the pixel for black without alpha, so the result
// alone does not tell the two apart.
uint32_t HvFormatFromRgba(const HvPixelFormat* f, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (!colourFormat(f)) return 0;
    const uint8_t p[4] = {r, g, b, a};
    return pack(layoutOf(f), p);
}

int HvFormatToRgba(const HvPixelFormat* f, uint32_t pixel, uint8_t rgba[4]) {
    if (!colourFormat(f) || !rgba) return 0;
    unpack<4>(layoutOf(f), pixel & 0xFFFF, rgba);
    return 1;
}

int HvPixelsFromRgba(const HvPixelFormat* f, void* dst, int32_t dstPitch, const uint8_t* rgba,
                     int32_t rgbaPitch, int32_t w, int32_t h) {
    if (!colourFormat(f) || !pictureArgs(dst, rgba, dstPitch, 2, rgbaPitch, 4, w, h)) return 0;
    auto* d = static_cast<uint8_t*>(dst);
    switch (knownOf(f)) {
    case k565: fromRgbaRows(Fixed<k565>{}, d, dstPitch, rgba, rgbaPitch, w, h); break;
    case k555: fromRgbaRows(Fixed<k555>{}, d, dstPitch, rgba, rgbaPitch, w, h); break;
    case k1555: fromRgbaRows(Fixed<k1555>{}, d, dstPitch, rgba, rgbaPitch, w, h); break;
    case k4444: fromRgbaRows(Fixed<k4444>{}, d, dstPitch, rgba, rgbaPitch, w, h); break;
    default: fromRgbaRows(Runtime{layoutOf(f)}, d, dstPitch, rgba, rgbaPitch, w, h); break;
    }
    return 1;
}

int HvPixelsToRgba(const HvPixelFormat* f, uint8_t* rgba, int32_t rgbaPitch, const void* src,
                   int32_t srcPitch, int32_t w, int32_t h) {
    return toPicture<4>(f, rgba, rgbaPitch, src, srcPitch, w, h);
}

int HvPixelsToRgb(const HvPixelFormat* f, uint8_t* rgb, int32_t rgbPitch, const void* src,
                  int32_t srcPitch, int32_t w, int32_t h) {
    return toPicture<3>(f, rgb, rgbPitch, src, srcPitch, w, h);
}
