// Image transfer: engine images (8-bit with a palette, or 32-bit colours)
// written into rasters in their 16-bit layouts, every mip level of a
// texture, read back into images; single colours to pixel values and back;
// the raster size and format an image should get.
//
// In a layout without alpha, pixel 0 (black) is the transparent colour:
// transparent colours are written as 0 and opaque ones are lifted so that
// they never come out as 0.
#include "platform/d3d/d3d_internal.h"

#include "host/window/window.h"

#include <algorithm>
#include <cstring>

namespace {

D3DDeviceState& state() { return *D3DGetState(); }

// 8 is the smallest value that leaves a bit set in a five-bit channel: 8 >> 3 is 1, while 7 >> 3
// is 0. Opaque black thus becomes 0x0841 in 565.
constexpr uint8_t kKeyMinimum = 8;  // each channel of an opaque colour, at least
// Any one of these in the device's caps is enough for D3DImageQueryRasterFormat to grant mip
// levels.
constexpr uint32_t kMipFilters = hvFILTER_MIPNEAREST | hvFILTER_MIPLINEAR |
                                 hvFILTER_LINEARMIPNEAREST | hvFILTER_LINEARMIPLINEAR;

// One table for the whole process, holding the last layout given to _d3dMaskShifts.
// _d3dColourToPixelShifted reads it, so it must be set for the target layout before each use.
D3DShiftTable gShifts{};

// Finds the shift that moves bit 7 of an 8-bit value onto the mask's top bit. Red mask 0xF800 has
// top bit 15, so values go left by 8; blue mask 0x001F has top bit 4, so they go right by 3.
D3DChannelShift channel(uint32_t mask) {
    D3DChannelShift c{mask, 0, 1};
    const int32_t top = _d3dMaskTopBit(mask);
    if (top > 6) {
        c.shift = uint16_t(top - 7);
        c.left = 1;
    } else {
        c.shift = uint16_t(7 - top);
        c.left = 0;
    }
    return c;
}

uint32_t shifted(const D3DChannelShift& c, uint8_t value) {
    const uint32_t v = c.left ? uint32_t(value) << c.shift : uint32_t(value) >> c.shift;
    // The mask cuts the low bits that the channel has no room for: 0xFF << 8 is 0xFF00, and 0xF800
    // remains.
    return v & c.mask;
}

// An image that the writers can walk: its rows lie within its pixels.
bool imageSound(const BaImage* image) {
    if (!image || !image->pixels || image->width < 1 || image->height < 1) return false;
    if (image->width > baIMAGEMAXSIDE || image->height > baIMAGEMAXSIDE) return false;
    // Multiplied in 64 bits, so that two large sides cannot wrap round to a small product.
    if (int64_t(image->width) * image->height > baIMAGEMAXPIXELS) return false;
    // Only the palette's presence can be tested; its length cannot, and the code below reads 256
    // entries from it.
    if (image->depth == 8) return image->palette && image->stride >= image->width;
    if (image->depth == 32) return int64_t(image->stride) >= int64_t(image->width) * 4;
    return false;
}

// A 32-bit image with its pixels after the header, in one block.
BaImage* newImage32(const BaImage* like, int32_t width, int32_t height) {
    // Computed as size_t, since the byte count may not fit in an int32_t. The callers pass sizes
    // from an image that imageSound accepted.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    auto* image = static_cast<BaImage*>(_d3dAllocate(sizeof(BaImage) + bytes));
    if (!image) return nullptr;
    *image = *like;
    // The fields copied from the model are overwritten where they would describe the model's own
    // memory: its flags, pixels and palette must not be carried over.
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = 32;
    image->stride = width * 4;
    // The pixels begin right after the header, so freeing the header frees them too.
    image->pixels = reinterpret_cast<uint8_t*>(image + 1);
    image->palette = nullptr;
    return image;
}

// For 32-bit images only; y must lie within the image.
const BaColour* rowOf(const BaImage* image, int32_t y) {
    return reinterpret_cast<const BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
}

void put(uint8_t* pixels, int32_t pitch, int32_t x, int32_t y, uint16_t value) {
    // memcpy stores the value without needing an aligned address. The offsets are computed as
    // size_t, and x counts pixels while the pitch counts bytes.
    std::memcpy(pixels + size_t(y) * size_t(pitch) + size_t(x) * 2, &value, 2);
}

// Writes the image through a colour formula: a table of the palette for
// 8-bit images, pixel by pixel for 32-bit ones.
template <class Formula>
void writeWith(uint8_t* pixels, int32_t pitch, const BaImage* image, Formula formula) {
    // The formula runs once for each palette entry, and each pixel is then only a table lookup.
    if (image->depth == 8) {
        uint16_t table[256];
        // All 256 entries are read, even those that no pixel uses, so the palette must be full
        // length.
        for (int i = 0; i < 256; ++i) table[i] = formula(image->palette[i]);
        for (int32_t y = 0; y < image->height; ++y) {
            const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
            for (int32_t x = 0; x < image->width; ++x) put(pixels, pitch, x, y, table[row[x]]);
        }
        return;
    }
    for (int32_t y = 0; y < image->height; ++y) {
        const BaColour* row = rowOf(image, y);
        for (int32_t x = 0; x < image->width; ++x) put(pixels, pitch, x, y, formula(row[x]));
    }
}

// {255, 128, 8} gives 0xF800 | 0x0400 | 0x0001 = 0xFC01. Alpha is ignored, so transparent colours
// must already be 0 and opaque ones lifted when they get here.
uint16_t pack565(const BaColour& c) {
    return uint16_t(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
}
// Bit 15 stays clear, which leaves it free for pack1555.
uint16_t pack555(const BaColour& c) {
    return uint16_t(((c.red & 0xF8) << 7) | ((c.green & 0xF8) << 2) | (c.blue >> 3));
}
// One bit of alpha: 128 and above sets bit 15, anything lower clears it.
uint16_t pack1555(const BaColour& c) { return uint16_t(((c.alpha & 0x80) << 8) | pack555(c)); }
// Keeps the top four bits of each channel: {255, 128, 0} with alpha 255 gives 0xFF80.
uint16_t pack4444(const BaColour& c) {
    return uint16_t(((c.alpha & 0xF0) << 8) | ((c.red & 0xF0) << 4) | (c.green & 0xF0) |
                    (c.blue >> 4));
}

// The bits lost in packing come back as zeros, so 0xFFFF reads as {248, 252, 248}. Alpha is always
// 255 here; a caller that treats 0 as transparent sets it itself.
BaColour unpack565(uint32_t p) {
    return BaColour{uint8_t((p >> 8) & 0xF8), uint8_t((p >> 3) & 0xFC), uint8_t((p << 3) & 0xFF),
                    255};
}
BaColour unpack555(uint32_t p) {
    return BaColour{uint8_t((p >> 7) & 0xF8), uint8_t((p >> 2) & 0xF8), uint8_t((p << 3) & 0xFF),
                    255};
}
// The single alpha bit becomes fully opaque or fully transparent.
BaColour unpack1555(uint32_t p) {
    BaColour c = unpack555(p);
    c.alpha = (p & 0x8000) ? 255 : 0;
    return c;
}
// Full alpha reads back as 240, not 255, since the low four bits are zeros.
BaColour unpack4444(uint32_t p) {
    return BaColour{uint8_t((p >> 4) & 0xF0), uint8_t(p & 0xF0), uint8_t((p << 4) & 0xFF),
                    uint8_t((p >> 8) & 0xF0)};
}

// The display's 16-bit layout is 565 when the back buffer's red mask says so.
bool display565() { return state().ddsdBackBuffer.format.redMask == 0xF800; }

}  // namespace

// ---------------------------------------------------------------- masks and shifts

int32_t _d3dMaskTopBit(uint32_t mask) {
    // The shift below brings a zero into bit 31, so this case is settled first.
    if (mask & 0x80000000u) return 31;
    // A bit stays if the one above it is clear: 0xF800 & ~0x7C00 leaves 0x8000, which gives 15.
    // For a mask with several runs, the loop finds the top of the lowest one.
    const uint32_t tops = mask & ~(mask >> 1);  // the top bit of every run
    // An empty mask and one whose lowest run is bit 0 alone both give 0. For the empty one this
    // does no harm, as shifted() masks the value to 0 anyway.
    if (tops == 0 || (tops & 1)) return 0;
    int32_t bit = 0;
    while (!(tops & (1u << bit))) ++bit;
    return bit;
}

const D3DShiftTable* _d3dShiftTable() { return &gShifts; }

void _d3dMaskShifts(const HvPixelFormat* format) {
    // A null format clears the table, after which each colour converts to 0.
    if (!format) {
        gShifts = D3DShiftTable{};
        return;
    }
    gShifts.red = channel(format->redMask);
    gShifts.green = channel(format->greenMask);
    gShifts.blue = channel(format->blueMask);
    // The alpha mask counts only when the format's flag says so. A mask of 0 is how
    // _d3dColourToPixelShifted knows that transparency needs the key.
    gShifts.alpha = (format->flags & hvPF_ALPHA) ? channel(format->alphaMask)
                                                 : D3DChannelShift{0, 0, 1};
}

// Needs _d3dMaskShifts first, for the same layout. Without alpha, a colour below 128 becomes pixel
// 0; with alpha it keeps its channels. An opaque colour is lifted only when all three channels are
// below 8, so {0, 0, 0} becomes {8, 8, 8} while {0, 200, 0} stays as it is.
uint32_t _d3dColourToPixelShifted(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (a < 128) {
        if (gShifts.alpha.mask == 0) r = g = b = 0;
    } else if (r < kKeyMinimum && g < kKeyMinimum && b < kKeyMinimum) {
        r = g = b = kKeyMinimum;
    }
    return shifted(gShifts.red, r) | shifted(gShifts.green, g) | shifted(gShifts.blue, b) |
           shifted(gShifts.alpha, a);
}

// ---------------------------------------------------------------- preparation

void _d3dColoursPrepare(BaColour* destination, const BaColour* source, int32_t count) {
    // A null array makes this a no-op.
    if (!destination || !source) return;
    for (int32_t i = 0; i < count; ++i) {
        // Read in full before anything is written, so source and destination may be the same
        // array.
        const BaColour c = source[i];
        // Here each channel is lifted by itself: pure red {255, 0, 0} becomes {255, 8, 8}. Below
        // alpha 128 the whole colour, alpha included, becomes 0, the key.
        if (c.alpha >= 128) {
            destination[i] = BaColour{std::max(c.red, kKeyMinimum), std::max(c.green, kKeyMinimum),
                                      std::max(c.blue, kKeyMinimum), c.alpha};
        } else {
            destination[i] = BaColour{0, 0, 0, 0};
        }
    }
}

BaImage* _d3dImagePrepare(const BaImage* image, const D3DRaster* raster) {
    // Gives back a new header that the caller releases with _d3dImageFree, or null for an unusable
    // image, no raster or no memory. The source is never changed, but it must outlive the result,
    // which may share its pixels.
    if (!imageSound(image) || !raster) return nullptr;
    if (_d3dRasterHasAlpha(raster)) {
        // Alpha carries the transparency: nothing to convert.
        auto* copy = static_cast<BaImage*>(_d3dAllocate(sizeof(BaImage)));
        if (!copy) return nullptr;
        *copy = *image;
        // Only the header is new: pixels and palette still point into the source image.
        copy->flags = 0;
        return copy;
    }
    // Converting 256 palette entries treats every pixel at once. The new palette sits behind the
    // header in one block, and the index bytes are shared with the source.
    if (image->depth == 8) {
        auto* copy =
            static_cast<BaImage*>(_d3dAllocate(sizeof(BaImage) + 256 * sizeof(BaColour)));
        if (!copy) return nullptr;
        *copy = *image;
        copy->flags = 0;
        copy->palette = reinterpret_cast<BaColour*>(copy + 1);
        _d3dColoursPrepare(copy->palette, image->palette, 256);
        return copy;
    }
    // In a 32-bit image any pixel may need converting, so the pixels are copied in full.
    BaImage* copy = newImage32(image, image->width, image->height);
    if (!copy) return nullptr;
    for (int32_t y = 0; y < image->height; ++y)
        _d3dColoursPrepare(reinterpret_cast<BaColour*>(copy->pixels + size_t(y) * size_t(copy->stride)),
                           rowOf(image, y), image->width);
    return copy;
}

// One call is enough, because pixels or palettes that belong to a prepared image lie in the same
// block as its header.
void _d3dImageFree(BaImage* image) { _d3dFree(image); }

BaImage* _d3dImageHalve(const BaImage* image) {
    // Eight-bit images are refused; _d3dImageExpand8 comes first for them.
    if (!imageSound(image) || image->depth != 32) return nullptr;
    // Each side at least 1, so that every level of the texture gets pixels.
    const int32_t width = std::max(1, image->width >> 1);
    const int32_t height = std::max(1, image->height >> 1);
    BaImage* half = newImage32(image, width, height);
    if (!half) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
        // Takes every second row and, below, every second pixel, without averaging. A 5 by 3 image
        // gives 2 by 1, from pixels 0 and 2 of row 0. Since no colours are mixed, keyed pixels
        // stay exactly 0 and lifted ones stay lifted.
        const BaColour* from = rowOf(image, std::min(2 * y, image->height - 1));
        auto* to = reinterpret_cast<BaColour*>(half->pixels + size_t(y) * size_t(half->stride));
        for (int32_t x = 0; x < width; ++x) to[x] = from[std::min(2 * x, image->width - 1)];
    }
    return half;
}

BaImage* _d3dImageExpand8(const BaImage* image) {
    // Works on the palette it is given, so expanding an already prepared image keeps its lifted
    // and keyed colours.
    if (!imageSound(image) || image->depth != 8) return nullptr;
    BaImage* wide = newImage32(image, image->width, image->height);
    if (!wide) return nullptr;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* from = image->pixels + size_t(y) * size_t(image->stride);
        auto* to = reinterpret_cast<BaColour*>(wide->pixels + size_t(y) * size_t(wide->stride));
        for (int32_t x = 0; x < image->width; ++x) to[x] = image->palette[from[x]];
    }
    return wide;
}

// ---------------------------------------------------------------- writers

void _d3dPixelsWrite565(uint8_t* pixels, int32_t pitch, const BaImage* image) {
    writeWith(pixels, pitch, image, pack565);
}

void _d3dPixelsWrite1555(uint8_t* pixels, int32_t pitch, const BaImage* image) {
    writeWith(pixels, pitch, image, pack1555);
}

void _d3dPixelsWrite4444(uint8_t* pixels, int32_t pitch, const BaImage* image) {
    writeWith(pixels, pitch, image, pack4444);
}

void _d3dPixelsWriteGeneric(uint8_t* pixels, int32_t pitch, const BaImage* image) {
    writeWith(pixels, pitch, image, [](const BaColour& c) {
        // Uses the shift table as it stands, so _d3dMaskShifts must have been called for the
        // target layout.
        return uint16_t(_d3dColourToPixelShifted(c.red, c.green, c.blue, c.alpha));
    });
}

void _d3dPixelsWriteImage(const D3DRaster* raster, uint8_t* pixels, int32_t pitch,
                          const BaImage* image) {
    // The size of the target memory is not known here. _d3dSurfaceWriteImage makes sure that the
    // image fits before it calls this.
    if (!raster || !raster->ext || !raster->ext->format || !pixels || !imageSound(image)) return;
    const HvPixelFormat& format = raster->ext->format->format;
    // The table is set on each write, since the last one may have been for another layout and the
    // generic writer depends on it.
    _d3dMaskShifts(&format);
    // The fixed formulas serve their own layouts only (by all three colour
    // masks, so that a driver's blue-first layout goes to the generic one).
    const auto is = [&](uint32_t red, uint32_t green, uint32_t blue) {
        return format.redMask == red && format.greenMask == green && format.blueMask == blue;
    };
    if (is(0x0F00, 0x00F0, 0x000F)) {
        _d3dPixelsWrite4444(pixels, pitch, image);
    } else if (is(0xF800, 0x07E0, 0x001F)) {
        _d3dPixelsWrite565(pixels, pitch, image);
    } else if (is(0x7C00, 0x03E0, 0x001F)) {
        _d3dPixelsWrite1555(pixels, pitch, image);  // and 555
    } else {
        // A layout with red in 0x001F and blue in 0xF800, for example, ends up here.
        _d3dPixelsWriteGeneric(pixels, pitch, image);
    }
}

int _d3dSurfaceWriteImage(HvSurface* surface, const BaImage* image, const D3DRaster* raster) {
    if (!surface || !imageSound(image)) return 0;
    // A smaller image is accepted and fills the top-left corner; a larger one would run past the
    // surface.
    if (image->width > surface->width || image->height > surface->height) return 0;
    D3DSurfaceDesc desc;
    uint8_t* pixels = _d3dSurfaceLockWrite(surface, &desc);
    if (!pixels) return 0;
    _d3dPixelsWriteImage(raster, pixels, desc.pitch, image);
    _d3dSurfaceUnlock(surface);
    return 1;
}

int _d3dSurfacesWriteImage(HvSurface* surface, HvSurface* copy, const BaImage* image,
                           const D3DRaster* raster) {
    if (!surface) return 0;
    // With a copy, the image is written there first and then carried over to the surface; without
    // one it is written to the surface directly.
    if (!copy) return _d3dSurfaceWriteImage(surface, image, raster);
    if (!_d3dSurfaceWriteImage(copy, image, raster)) return 0;
    // Only the image's own area is moved, in case the surfaces are larger.
    const HvRect area{0, 0, image->width, image->height};
    // When the blit is refused, _d3dSurfaceCopy does the transfer instead.
    if (!HvBlit(surface, &area, copy, &area, 0)) _d3dSurfaceCopy(surface, copy);
    return 1;
}

int _d3dRasterSetImageSingle(D3DRaster* raster, const BaImage* image) {
    // The raster must have its ext by now: a null raster fails in the preparation, but ext is used
    // below without a test. D3DRasterSetImage tests it beforehand.
    BaImage* prepared = _d3dImagePrepare(image, raster);
    if (!prepared) return 0;
    const int ok = _d3dSurfacesWriteImage(raster->ext->surface, raster->ext->copy, prepared, raster);
    _d3dImageFree(prepared);
    return ok;
}

int _d3dRasterSetImageMipmaps(D3DRaster* raster, const BaImage* image) {
    // Prepared once for the whole chain; the smaller levels are taken from the prepared pixels and
    // need no second conversion.
    BaImage* level = _d3dImagePrepare(image, raster);
    if (!level) return 0;
    // Halving works on 32-bit pixels only. The indexed version is freed before the result is
    // tested, so a failure leaks nothing.
    if (level->depth == 8) {
        BaImage* wide = _d3dImageExpand8(level);
        _d3dImageFree(level);
        if (!wide) return 0;
        level = wide;
    }
    HvSurface* surface = raster->ext->surface;
    HvSurface* copy = raster->ext->copy;
    // Writes a level, then halves the image for the next. A 64-pixel image gives widths 64, 32,
    // 16, 8, 4, 2 and 1, seven levels in all. Each break leads to the shared release and failure
    // at the end.
    for (int32_t width = level->width;; width /= 2) {
        if (!_d3dSurfacesWriteImage(surface, copy, level, raster)) break;
        if (width <= 1) {
            _d3dImageFree(level);
            return 1;
        }
        surface = surface->nextLevel;
        if (copy) copy = copy->nextLevel;
        // A chain of surfaces that ends before width 1 is no error: every level it has was
        // written.
        if (!surface) {
            _d3dImageFree(level);
            return 1;
        }
        // A level that cannot be made leaves the texture incomplete: that
        // is a failure, not a texture with levels never written.
        BaImage* half = _d3dImageHalve(level);
        if (!half) break;
        // Freed only after the half has been made from it.
        _d3dImageFree(level);
        level = half;
    }
    _d3dImageFree(level);
    return 0;
}

int _d3dTextureHasTransparency(D3DRaster* raster) {
    if (!raster || !raster->ext || !raster->ext->format) return 0;
    HvSurface* surface = raster->ext->copy ? raster->ext->copy : raster->ext->surface;
    D3DSurfaceDesc desc;
    const uint8_t* pixels = _d3dSurfaceLockRead(surface, &desc);
    // A surface that cannot be locked counts as having no transparency.
    if (!pixels) return 0;
    const HvPixelFormat& format = raster->ext->format->format;
    // 0 selects the key test below, where a pixel of 0 is transparent; otherwise the alpha bits
    // decide.
    const uint32_t mask = (format.flags & hvPF_ALPHA) ? format.alphaMask : 0;
    // The raster and its surface may differ in size, so only the part they share is read.
    const int32_t width = std::min(raster->raster.width, desc.width);
    const int32_t height = std::min(raster->raster.height, desc.height);
    int found = 0;
    uint32_t all = mask;
    for (int32_t y = 0; y < height && !found; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(desc.pitch);
        for (int32_t x = 0; x < width; ++x) {
            uint16_t p;
            std::memcpy(&p, row + size_t(x) * 2, 2);
            if (mask) {
                // Collects the alpha bits that are set in all pixels so far. With mask 0xF000,
                // pixels 0xF123 and 0x8456 leave 0x8000, which is no longer the mask, so something
                // is not fully opaque. The result is tested once a row.
                all &= p;
            } else if (p == 0) {
                found = 1;
                break;
            }
        }
        if (mask && all != mask) found = 1;
    }
    _d3dSurfaceUnlock(surface);
    return found;
}

// The image plays no part: each one gets 565, so a texture whose format comes from here shows
// transparency through the key and not through alpha.
uint32_t _d3dImageFindFormat(const BaImage*) { return d3dFORMAT_565; }

// ---------------------------------------------------------------- slots

int32_t D3DRasterSetImage(void* a, void* b, intptr_t) {
    auto* raster = static_cast<D3DRaster*>(a);
    const auto* image = static_cast<const BaImage*>(b);
    if (!raster || !image) return 0;
    // The sizes must match exactly, although the writers would accept a smaller image: nothing
    // here scales.
    if (image->width != raster->raster.width || image->height != raster->raster.height ||
        (raster->raster.privateFlags & d3dRASTERNOSURFACE)) {
        HwDebugOutput("D3DRasterSetImage(): Mismatch between raster sizes\n");
        return 0;
    }
    if (!raster->ext || !raster->ext->surface) return 0;
    // formatCode holds bits 8 to 15 of the format, so it is tested against the byte version of the
    // mipmap flag.
    const int ok = (raster->raster.formatCode & d3dFORMATBYTE_MIPMAP)
                       ? _d3dRasterSetImageMipmaps(raster, image)
                       : _d3dRasterSetImageSingle(raster, image);
    // Bit 0 follows the pixels just written and is cleared again when a new image has no
    // transparency; the other bits are kept. After a failure it stays as it was.
    if (ok && raster->raster.type == baRASTERTYPETEXTURE) {
        if (_d3dTextureHasTransparency(raster)) raster->translucency |= 1u;
        else raster->translucency &= ~1u;
    }
    return ok;
}

int32_t D3DImageCopyFromRaster(void* a, void* b, intptr_t) {
    auto* image = static_cast<BaImage*>(a);
    auto* raster = static_cast<D3DRaster*>(b);
    if (!image || !raster || !raster->ext || !raster->ext->format) return 0;
    if (!image->pixels || image->depth != 32) return 0;
    // The image may be larger than the raster, and the pixels beyond the copied extent are then
    // left untouched.
    if (image->width < raster->raster.width || image->height < raster->raster.height) return 0;
    int32_t width, height;
    _d3dRasterExtent(raster, &width, &height);
    // The extent may differ from the raster's nominal width, so the stride is tested against the
    // width really copied.
    if (int64_t(image->stride) < int64_t(width) * 4) return 0;
    const uint8_t* pixels = _d3dRasterLock(raster, d3dLOCK_INTERNAL);
    if (!pixels) return 0;

    // The green mask alone tells the layouts apart: 0xF0 for 4444 and 0x3E0 for five-bit green;
    // anything else is read as 565.
    const uint32_t green = raster->ext->format->format.greenMask;
    // Only in an off-screen raster does 0 mean transparent. A camera's black pixel in 565 is real
    // black and reads back opaque.
    const bool offscreen = raster->raster.type == baRASTERTYPEOFFSCREEN;
    const size_t stride = size_t(raster->raster.stride);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(y) * stride;
        auto* out = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < width; ++x) {
            uint16_t p;
            std::memcpy(&p, in + size_t(x) * 2, 2);
            if (green == 0xF0) {
                out[x] = unpack4444(p);
            } else if (green == 0x3E0) {
                out[x] = unpack1555(p);
            } else if (offscreen && p == 0) {
                out[x] = BaColour{0, 0, 0, 0};  // the colour key
            } else {
                out[x] = unpack565(p);
            }
        }
    }
    _d3dRasterUnlock(raster);
    return 1;
}

int32_t D3DColourToPixel(void* a, void* b, intptr_t c) {
    auto* out = static_cast<uint32_t*>(a);
    const auto* colour = static_cast<const BaColour*>(b);
    if (!out || !colour) return 0;
    const BaColour& k = *colour;
    uint32_t pixel;
    switch (uint32_t(c) & d3dFORMAT_CODEMASK) {
    case d3dFORMAT_DEFAULT:
        // Only alpha 0 is transparent here, unlike in image preparation, where everything below
        // 128 is.
        if (k.alpha == 0) {
            pixel = 0;
        } else {
            // A display whose red mask is not 0xF800 is taken as 555.
            pixel = display565() ? pack565(k) : pack555(k);
            // Dark colours can pack to 0 as well: {4, 2, 4} loses all its bits and would become
            // the key. It turns into 1, the darkest blue, which reads back as {0, 0, 8}.
            if (pixel == 0) pixel = 1;  // opaque black is not the key
        }
        break;
    // This layout has an alpha bit of its own, so 0 needs no special care.
    case d3dFORMAT_1555: pixel = pack1555(k); break;
    case d3dFORMAT_565:
        if (k.alpha == 0) {
            pixel = 0;
        } else {
            pixel = pack565(k);
            if (pixel == 0) pixel = 1;
        }
        break;
    case d3dFORMAT_4444: pixel = pack4444(k); break;
    // An unknown format fails and leaves the output untouched.
    default: return 0;
    }
    *out = pixel;
    return 1;
}

int32_t D3DPixelToColour(void* a, void* b, intptr_t c) {
    auto* out = static_cast<BaColour*>(a);
    const auto* value = static_cast<const uint32_t*>(b);
    if (!out || !value) return 0;
    // Pixels are 16 bits wide, so the upper half of the value is ignored.
    const uint32_t p = *value & 0xFFFF;
    BaColour colour;
    switch (uint32_t(c) & d3dFORMAT_CODEMASK) {
    case d3dFORMAT_DEFAULT:
        colour = display565() ? unpack565(p) : unpack555(p);
        // Mirrors D3DColourToPixel: 0 is the key and transparent, and any other value is opaque.
        colour.alpha = p ? 255 : 0;
        break;
    case d3dFORMAT_565:
        colour = unpack565(p);
        colour.alpha = p ? 255 : 0;
        break;
    case d3dFORMAT_1555: colour = unpack1555(p); break;
    case d3dFORMAT_4444: colour = unpack4444(p); break;
    default: return 0;
    }
    *out = colour;
    return 1;
}

int32_t D3DImageQueryRasterFormat(void* a, void* b, intptr_t c) {
    auto* out = static_cast<D3DRaster*>(a);
    const auto* image = static_cast<const BaImage*>(b);
    if (!out || !image || image->width < 1 || image->height < 1) return 0;
    // The raster's fields are filled in as the function goes, so after a failure they may already
    // have changed.
    BaRaster& r = out->raster;
    r.width = image->width;
    r.height = image->height;
    r.depth = 0;
    if (!D3DRasterSetFormat(nullptr, out, c)) return 0;
    switch (r.type) {
    case baRASTERTYPEOFFSCREEN:
    case baRASTERTYPEZBUFFER:
    // These types keep the image's own size; only textures go through the limits below.
    case baRASTERTYPECAMERA: return 1;
    case baRASTERTYPETEXTURE: break;
    default: return 0;
    }
    const D3DDeviceState& s = state();
    int32_t width = r.width, height = r.height;
    // A limit of 0 or less means that none is set. The minimum is applied after the maximum.
    if (s.nMaxTextureSide > 0) {
        width = std::min(width, s.nMaxTextureSide);
        height = std::min(height, s.nMaxTextureSide);
    }
    if (s.nMinTextureSide > 0) {
        width = std::max(width, s.nMinTextureSide);
        height = std::max(height, s.nMinTextureSide);
    }
    // Each side becomes a power of two.
    width = 1 << _d3dLog2(width);
    height = 1 << _d3dLog2(height);
    // Textures are made square by their shorter side: 256 by 64 becomes 64 by 64, if the limits
    // allow it.
    r.width = r.height = std::min(width, height);

    uint32_t format = _d3dImageFindFormat(image);
    // Mip levels need both the caller's request and a device that can filter between them.
    if ((uint32_t(c) & d3dFORMAT_MIPMAP) && (s.d3dHalCaps.textureFilter & kMipFilters))
        format |= d3dFORMAT_MIPMAP;
    // Only bits 8 to 15 are kept, so plain 565 gives code 0x02; the mipmap flag must lie in the
    // same byte to reach D3DRasterSetImage.
    r.formatCode = uint8_t(format >> 8);
    return 1;
}
