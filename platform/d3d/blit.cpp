// The render target of the clears and blits, and the copies of a raster
// into it: opaque, keyed and keyed with scaling. Each is clipped to the
// target and asks the display device first; when that refuses (another
// format, a source without a key, a lost or locked surface) the copy is
// done here on the locked 16-bit pixels.
#include "platform/d3d/d3d_internal.h"

#include <algorithm>
#include <cstring>

namespace {

D3DDeviceState& state() { return *D3DGetState(); }

// The clip arithmetic runs in 64 bits, so a result has to pass this test before it is narrowed
// into a BaRect.
bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// All four values are checked before any is written, so a failed store leaves the rectangle as it
// was.
bool store(BaRect* r, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!fitsInt32(x) || !fitsInt32(y) || !fitsInt32(w) || !fitsInt32(h)) return false;
    *r = BaRect{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    return true;
}

// Wholly outside the clip rectangle.
bool outside(int64_t dx, int64_t dy, int64_t dw, int64_t dh, const BaRect& c) {
    // Touching edges count as outside: a copy with dx + dw equal to c.x covers no column of the
    // clip. The widening to 64 bits keeps the sums from overflowing near the int32 limits.
    return dx + dw <= c.x || dy + dh <= c.y || int64_t(c.x) + c.width <= dx ||
           int64_t(c.y) + c.height <= dy;
}

// Selects the clipper, the key flag of the device blit and the software loop. Only ScaledKeyed
// takes its size from the caller.
enum class Copy { Opaque, Keyed, ScaledKeyed };

// The pixels are addressed as bytes, so memcpy reads them without alignment or aliasing trouble.
uint16_t load(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void save(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The alpha mask of the key test: the display's, when it has alpha.
uint32_t keyAlphaMask() {
    const HvPixelFormat& f = state().ddsdPrimary.format;
    return (f.flags & hvPF_ALPHA) ? f.alphaMask : 0;
}

// With a mask of 0x8000, for example, 0x8000 is drawn and 0x7FFF is skipped; with no mask only a
// pixel of 0 is skipped.
bool passes(uint16_t pixel, uint32_t alphaMask) {
    return alphaMask ? (pixel & alphaMask) != 0 : pixel != 0;
}

// Expects rectangles that are already clipped, since nothing here checks bounds, and two bytes per
// pixel on both sides. If either lock fails, nothing is drawn.
void softwareCopy(D3DRaster* source, D3DRaster* target, const BaRect& s, const BaRect& d, Copy kind) {
    uint8_t* from = _d3dRasterLock(source, d3dLOCK_INTERNAL);
    if (!from) return;
    uint8_t* to = _d3dRasterLock(target, d3dLOCK_INTERNAL);
    if (!to) {
        // The source is already locked here and must be released before giving up.
        _d3dRasterUnlock(source);
        return;
    }
    const size_t sourceStride = size_t(source->raster.stride);
    const size_t targetStride = size_t(target->raster.stride);
    // These offsets are relative to each raster; the surface origins that the device blit adds are
    // not applied here.
    from += size_t(s.y) * sourceStride + size_t(s.x) * 2;
    to += size_t(d.y) * targetStride + size_t(d.x) * 2;
    const uint32_t alphaMask = keyAlphaMask();

    switch (kind) {
    case Copy::Opaque:
        // Copied row by row because the two strides may differ; only the visible width is written.
        for (int32_t y = 0; y < d.height; ++y)
            std::memcpy(to + size_t(y) * targetStride, from + size_t(y) * sourceStride,
                        size_t(d.width) * 2);
        break;
    case Copy::Keyed:
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* in = from + size_t(y) * sourceStride;
            uint8_t* out = to + size_t(y) * targetStride;
            for (int32_t x = 0; x < d.width; ++x) {
                const uint16_t p = load(in + size_t(x) * 2);
                if (passes(p, alphaMask)) save(out + size_t(x) * 2, p);
            }
        }
        break;
    case Copy::ScaledKeyed: {
        // Integer error terms: the source steps s.width columns for every
        // d.width destination pixels, and the same for rows.
        int64_t rowError = -int64_t(d.height);
        size_t sourceRow = 0;
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* in = from + sourceRow * sourceStride;
            uint8_t* out = to + size_t(y) * targetStride;
            // Starting at minus the width makes destination column x read source column floor(x *
            // s.width / d.width). For 5 columns onto 2, the error goes from -2 to 3, two steps
            // bring it to -1, and the columns read are 0 and 2.
            int64_t columnError = -int64_t(d.width);
            size_t column = 0;
            for (int32_t x = 0; x < d.width; ++x) {
                const uint16_t p = load(in + column * 2);
                if (passes(p, alphaMask)) save(out + size_t(x) * 2, p);
                columnError += s.width;
                // A loop rather than a single test, because shrinking can skip several source
                // columns per pixel. The step after the last pixel may reach s.width, but that
                // column is never read.
                while (columnError >= 0) {
                    ++column;
                    columnError -= d.width;
                }
            }
            rowError += s.height;
            while (rowError >= 0) {
                ++sourceRow;
                rowError -= d.height;
            }
        }
        break;
    }
    }
    _d3dRasterUnlock(target);
    _d3dRasterUnlock(source);
}

// One copy of the source into the current target: d is the destination
// (the source's size for the unscaled copies).
void copyInto(D3DRaster* source, BaRect d, Copy kind) {
    // Clips in raster coordinates, tries the device, and falls back to the software copy with the
    // same clipped rectangles. Without a target, or without ext on either raster, the copy is
    // silently dropped.
    D3DDeviceState& st = state();
    D3DRaster* target = st.pRenderTarget;
    if (!source || !target || !source->ext || !target->ext) return;
    int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
    _d3dRasterExtent(source, &sourceWidth, &sourceHeight);
    _d3dRasterExtent(target, &targetWidth, &targetHeight);
    BaRect s{0, 0, sourceWidth, sourceHeight};
    // The unscaled callers pass a size of 0, which has to be filled in before clipping or the
    // clipper would reject it as empty.
    if (kind != Copy::ScaledKeyed) {
        d.width = sourceWidth;
        d.height = sourceHeight;
    }
    const BaRect clip{0, 0, targetWidth, targetHeight};
    const bool left = kind == Copy::ScaledKeyed ? _d3dClipRectScaled(&s, &d, &clip)
                                                : _d3dClipRect(&s, &d, &clip);
    if (!left) return;

    // The device works on whole surfaces, so the raster origins are added here. The target's come
    // from the state, as cached when the target was set.
    const HvRect from{_d3dRasterOriginX(source) + s.x, _d3dRasterOriginY(source) + s.y, s.width,
                      s.height};
    const HvRect to{st.nTargetOriginX + d.x, st.nTargetOriginY + d.y, d.width, d.height};
    const uint32_t flags = kind == Copy::Opaque ? 0u : hvBLIT_KEYSRC;
    if (HvBlit(target->ext->surface, &to, source->ext->surface, &from, flags)) return;
    softwareCopy(source, target, s, d, kind);
}

}  // namespace

// Clips an unscaled copy, moving the source start by whatever is cut from the left or top. The
// size comes from d, and the source's own width and height are ignored and overwritten. For d at x
// -3 and width 10 against a clip of 0 to 8, the source moves right by 3 and both widths become 7.
// Returns 0 when nothing is left to draw.
int _d3dClipRect(BaRect* s, BaRect* d, const BaRect* c) {
    if (!s || !d || !c) return 0;
    int64_t dx = d->x, dy = d->y, dw = d->width, dh = d->height;
    int64_t sx = s->x, sy = s->y;
    if (dw <= 0 || dh <= 0 || outside(dx, dy, dw, dh, *c)) return 0;
    const int64_t right = int64_t(c->x) + c->width, bottom = int64_t(c->y) + c->height;
    if (dx < c->x) {
        const int64_t k = c->x - dx;
        dw -= k;
        sx += k;
        dx = c->x;
    }
    if (dx + dw > right) dw = right - dx;
    if (dy < c->y) {
        const int64_t k = c->y - dy;
        dh -= k;
        sy += k;
        dy = c->y;
    }
    if (dy + dh > bottom) dh = bottom - dy;
    if (dw <= 0 || dh <= 0) return 0;
    return store(d, dx, dy, dw, dh) && store(s, sx, sy, dw, dh) ? 1 : 0;
}


// Cuts one axis of a scaled copy to [low, high) of the target: each cut takes
// the source in proportion, rounded toward zero.
static void cutScaledAxis(int64_t& d, int64_t& dLength, int64_t& s, int64_t& sLength, int64_t low, int64_t high) {
    // With 10 source pixels on 20 at -5 and a low of 0, k is 5 and the cut is 10 * 5 / 20 = 2,
    // leaving 8 source pixels on 15.
    if (low > d) {
        const int64_t k = low - d;
        const int64_t cut = sLength * k / dLength;
        dLength -= k;
        sLength -= cut;
        s += cut;
        d = low;
    }
    if (high < d + dLength) {
        const int64_t k = (d + dLength) - high;
        // Uses the lengths left by the first cut, and must be computed before dLength shrinks.
        // Continuing that example with a high of 10, the cut is 5 * 8 / 15 = 2, leaving 6 source
        // pixels on 10.
        const int64_t cut = k * sLength / dLength;
        sLength -= cut;
        dLength -= k;
    }
}
int _d3dClipRectScaled(BaRect* s, BaRect* d, const BaRect* c) {
    if (!s || !d || !c) return 0;
    int64_t dx = d->x, dy = d->y, dw = d->width, dh = d->height;
    int64_t sx = s->x, sy = s->y, sw = s->width, sh = s->height;
    // Rejecting empty and non-overlapping rectangles first also keeps the divisors in
    // cutScaledAxis above zero.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || outside(dx, dy, dw, dh, *c)) return 0;
    cutScaledAxis(dx, dw, sx, sw, c->x, int64_t(c->x) + c->width);
    cutScaledAxis(dy, dh, sy, sh, c->y, int64_t(c->y) + c->height);
    if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return 0;
    return store(d, dx, dy, dw, dh) && store(s, sx, sy, sw, sh) ? 1 : 0;
}

// Exposes the software copy's key test for a single pixel.
int _d3dBlitKeyPasses(uint16_t pixel) { return passes(pixel, keyAlphaMask()) ? 1 : 0; }

void _d3dBlitMasked(D3DRaster* raster, const D3DPoint* position) {
    if (position) copyInto(raster, BaRect{position->x, position->y, 0, 0}, Copy::Keyed);
}

void _d3dBlitScaledMasked(D3DRaster* raster, const BaRect* rectangle) {
    if (rectangle) copyInto(raster, *rectangle, Copy::ScaledKeyed);
}

void _d3dBlit(D3DRaster* raster, const D3DPoint* position) {
    if (position) copyInto(raster, BaRect{position->x, position->y, 0, 0}, Copy::Opaque);
}

// On failure returns 0 and keeps the previous target.
int32_t D3DRasterSetTarget(void*, void* b, intptr_t) {
    auto* raster = static_cast<D3DRaster*>(b);
    if (!raster) return 0;
    // A lost surface cannot be drawn into until the focus comes back.
    if (raster->raster.type != 0 && raster->ext && raster->ext->surface &&
        HvSurfaceIsLost(raster->ext->surface))
        return 0;
    D3DDeviceState& s = state();
    s.pRenderTarget = raster;
    // Later blits use these stored origins without asking the raster again.
    s.nTargetOriginX = _d3dRasterOriginX(raster);
    s.nTargetOriginY = _d3dRasterOriginY(raster);
    return 1;
}

// Answers 1 even when the copy was clipped away or dropped. The pointers are cast unchecked, so b
// must be a D3DPoint.
int32_t D3DRasterRenderMasked(void* a, void* b, intptr_t) {
    _d3dBlitMasked(static_cast<D3DRaster*>(a), static_cast<const D3DPoint*>(b));
    return 1;
}

// Here b must be a BaRect, whose size sets the scaling.
int32_t D3DRasterRenderScaledMasked(void* a, void* b, intptr_t) {
    _d3dBlitScaledMasked(static_cast<D3DRaster*>(a), static_cast<const BaRect*>(b));
    return 1;
}

int32_t D3DRasterRender(void* a, void* b, intptr_t) {
    _d3dBlit(static_cast<D3DRaster*>(a), static_cast<const D3DPoint*>(b));
    return 1;
}
