/*
 * Keeps raster records in a pool and passes the work on their surfaces to the display device
 * through one small helper, where a zero answer means refusal. BaRasterOpen comes first: it makes
 * the pool that records are taken from and seats the placeholder at the bottom of the target
 * stack. The picture readers and the character set build on the basic calls: they create a raster,
 * fill it through BaRasterSetImage and destroy it again if the filling fails. Pushing and popping
 * move gTop along the stack and tell the device which raster to draw into.
 */
#include "engine/rasters/rasters.h"

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"

#include <cstring>

namespace {

BaPool* gPool = nullptr;
// Size of a whole record including the device's bytes after the header. Clearing only
// sizeof(BaRaster) would leave those bytes with old contents.
uint32_t gRecordSize = 0;

// The render-target stack: entry 0 the placeholder, 1-9 pushed rasters.
BaRaster* gTargets[baRASTERTARGETDEPTH + 1] = {};
// Index of the current target, 0 to baRASTERTARGETDEPTH; 0 means only the placeholder is there.
int32_t gTop = 0;

// Cleared on each allocation, because a record freed earlier may come back from the pool. Returns
// null before BaRasterOpen as well as on a failed allocation.
BaRaster* newRecord() {
    if (!gPool) return nullptr;
    auto* raster = static_cast<BaRaster*>(BaPoolAlloc(gPool));
    if (raster) std::memset(raster, 0, gRecordSize);
    return raster;
}

int32_t call(int32_t slot, void* a, void* b, intptr_t c) { return BaDeviceCall(slot, a, b, c); }

// Depth is deliberately left out: the device converts pixels, so an 8-bit image may go into a
// raster of another depth.
bool sameSize(const BaImage* image, const BaRaster* raster) {
    return image->width == raster->width && image->height == raster->height;
}

// Takes over the image and destroys it on success and failure alike, so callers can pass a
// reader's result straight in, null included.
BaRaster* rasterFromImage(BaImage* image) {
    if (!image) return nullptr;
    BaRaster* raster = BaRasterCreate(image->width, image->height, 0, 0);
    if (raster && !BaRasterSetImage(raster, image)) {
        BaRasterDestroy(raster);
        raster = nullptr;
    }
    BaImageDestroy(image);
    return raster;
}

}  // namespace

// ---------------------------------------------------------------- module

int BaRasterOpen() {
    // A second open succeeds without touching the existing pool or stack.
    if (gPool) return 1;
    uint32_t size = BaDeviceGetBlock()->RasterSize;
    // On a 64-bit build the header takes 40 bytes, so a device size of 24 is raised to 40 while 64
    // stays 64.
    if (size < sizeof(BaRaster)) size = sizeof(BaRaster);
    gPool = BaPoolCreate(size, baRASTERPOOLBLOCK);
    if (!gPool) return 0;
    // Has to be set before newRecord, which clears gRecordSize bytes; with 0 the placeholder would
    // keep whatever the pool memory held.
    gRecordSize = size;
    BaRaster* placeholder = newRecord();
    if (!placeholder) {
        BaPoolDestroy(gPool);
        gPool = nullptr;
        return 0;
    }
    placeholder->privateFlags = baRASTERPRIVATENOTARGET;
    std::memset(gTargets, 0, sizeof gTargets);
    gTargets[0] = placeholder;
    gTop = 0;
    return 1;
}

int BaRasterClose() {
    // The placeholder lives in the pool and goes with it. The device is not told about rasters
    // that still exist.
    if (gPool) BaPoolDestroy(gPool);
    gPool = nullptr;
    gRecordSize = 0;
    std::memset(gTargets, 0, sizeof gTargets);
    gTop = 0;
    return 1;
}

// ---------------------------------------------------------------- rasters

BaRaster* BaRasterCreate(int32_t width, int32_t height, int32_t depth, uint32_t flags) {
    if (width < 0 || height < 0 || depth < 0) return nullptr;
    BaRaster* raster = newRecord();
    if (!raster) return nullptr;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    // Flags 0x0304 split into type 4, private flags 0 and format code 3. The cast of the format
    // code drops everything above bit 15, but the device still receives the whole word.
    raster->type = uint8_t(flags & baRASTERTYPEMASK);
    raster->privateFlags = uint8_t(flags & baRASTERPRIVATEMASK);
    raster->formatCode = uint8_t(flags >> baRASTERFORMATSHIFT);
    raster->mask = 0;
    raster->source = nullptr;
    if (!call(baDEVICEFNRASTERCREATE, nullptr, raster, intptr_t(flags))) {
        BaPoolFree(gPool, raster);
        return nullptr;
    }
    return raster;
}

int BaRasterDestroy(BaRaster* raster) {
    // The placeholder is refused, as popping the last target depends on it. The stack is not
    // searched, so a pushed raster has to be popped before it is destroyed.
    if (!raster || !gPool || raster == gTargets[0]) return 0;
    // The device goes first, while the record still holds its data; the record returns to the pool
    // last.
    call(baDEVICEFNRASTERDESTROY, nullptr, raster, 0);
    BaImageDestroy(raster->source);
    raster->source = nullptr;
    BaPoolFree(gPool, raster);
    return 1;
}

int BaRasterSetSourceImage(BaRaster* raster, BaImage* image) {
    if (!raster) return 0;
    // Handing over the image already kept must not destroy it, or the raster would hold a dead
    // pointer. A null image just drops the old one.
    if (raster->source != image) BaImageDestroy(raster->source);
    raster->source = image;
    return 1;
}

BaImage* BaRasterGetSourceImage(const BaRaster* raster) { return raster ? raster->source : nullptr; }

int BaRasterShareRegion(BaRaster* raster, BaRaster* parent, const BaRect* rectangle) {
    if (!raster || !parent || !rectangle || raster == parent) return 0;
    // Widened to 64 bits so that x + w can't overflow. In a parent 640 wide, x = 630 with w = 10
    // reaches 640 and passes; w = 11 is refused.
    const int64_t x = rectangle->x, y = rectangle->y;
    const int64_t w = rectangle->width, h = rectangle->height;
    if (x < 0 || y < 0 || w < 0 || h < 0) return 0;
    if (x + w > parent->width || y + h > parent->height) return 0;
    return call(baDEVICEFNRASTERSHAREREGION, raster, parent,
                reinterpret_cast<intptr_t>(rectangle))
               ? 1
               : 0;
}

int BaRasterSetImage(BaRaster* raster, BaImage* image) {
    if (!raster || !image || !sameSize(image, raster)) return 0;
    return call(baDEVICEFNRASTERSETIMAGE, raster, image, 0) ? 1 : 0;
}

int BaImageCopyFromRaster(BaImage* image, BaRaster* raster, uint32_t flags) {
    if (!raster || !image || !sameSize(image, raster)) return 0;
    return call(baDEVICEFNIMAGECOPYFROMRASTER, image, raster, intptr_t(flags)) ? 1 : 0;
}

int BaImageQueryRasterFormat(BaImage* image, uint32_t flags, int32_t* width, int32_t* height,
                             int32_t* depth, uint32_t* format) {
    if (!image) return 0;
    // The device answers in a record of its own raster shape.
    BaRaster* answer = newRecord();
    if (!answer) return 0;
    int ok = call(baDEVICEFNIMAGEQUERYRASTERFORMAT, answer, image, intptr_t(flags)) ? 1 : 0;
    if (ok) {
        if (width) *width = answer->width;
        if (height) *height = answer->height;
        if (depth) *depth = answer->depth;
        if (format) *format = uint32_t(answer->type) + (uint32_t(answer->formatCode) << baRASTERFORMATSHIFT);
    }
    // Returned straight to the pool without a device destroy call, since no surface was created
    // for this record.
    BaPoolFree(gPool, answer);
    return ok;
}

// A refusal can't be told apart from a pixel value that is really 0.
uint32_t BaColourToPixel(const BaColour* colour, uint32_t format) {
    if (!colour) return 0;
    uint32_t pixel = 0;
    if (!call(baDEVICEFNCOLOURTOPIXEL, &pixel, const_cast<BaColour*>(colour), intptr_t(format)))
        return 0;
    return pixel;
}

int BaRasterReadPixel(BaColour* colour, BaRaster* raster, int32_t x, int32_t y) {
    if (!colour || !raster) return 0;
    BaRaster* view = BaRasterCreate(0, 0, 0, 0);
    if (!view) return 0;
    int ok = 0;
    const BaRect pixel{x, y, 1, 1};
    // Also serves as the bounds check: x equal to the width gives width + 1 and fails, leaving ok
    // at 0.
    if (BaRasterShareRegion(view, raster, &pixel)) {
        // A 1 x 1 image over the caller's four bytes; it does not own them.
        if (BaImage* image = BaImageCreate(1, 1, 32)) {
            image->pixels = reinterpret_cast<uint8_t*>(colour);
            image->stride = 4;
            ok = BaImageCopyFromRaster(image, view, 0);
            // Detached before the destroy, so that the image no longer refers to the caller's
            // colour when it is torn down.
            image->pixels = nullptr;
            BaImageDestroy(image);
        }
    }
    BaRasterDestroy(view);
    return ok;
}

// ---------------------------------------------------------------- targets

int BaRasterPushTarget(BaRaster* raster) {
    if (!raster || !gPool || gTop >= baRASTERTARGETDEPTH) return 0;
    // The device is asked before the stack changes, so a refusal needs no undoing.
    if (!call(baDEVICEFNRASTERSETTARGET, nullptr, raster, 0)) return 0;
    gTargets[++gTop] = raster;
    return 1;
}

BaRaster* BaRasterPopTarget() {
    if (gTop <= 0) return nullptr;
    BaRaster* popped = gTargets[gTop];
    gTargets[gTop--] = nullptr;
    // gTop has already moved down, so this is the raster below; after the last pop it is the
    // placeholder in entry 0.
    return call(baDEVICEFNRASTERSETTARGET, nullptr, gTargets[gTop], 0) ? popped : nullptr;
}

BaRaster* BaRasterGetTarget() { return gTop > 0 ? gTargets[gTop] : nullptr; }

int BaRasterClear(uint32_t pixel) {
    return call(baDEVICEFNRASTERCLEAR, nullptr, nullptr, intptr_t(pixel)) ? 1 : 0;
}

void* BaRasterLock(BaRaster* raster, uint32_t flags) {
    if (!raster) return nullptr;
    // Starts as null, so a device that accepts without storing a pointer still yields null.
    void* pixels = nullptr;
    if (!call(baDEVICEFNRASTERLOCK, &pixels, raster, intptr_t(flags))) return nullptr;
    return pixels;
}

// ---------------------------------------------------------------- pictures

BaRaster* BaRasterRead(const char* name) {
    if (!name) return nullptr;
    return rasterFromImage(BaImageRead(name));
}

BaRaster* BaRasterReadMasked(const char* name, const char* maskName) {
    if (!name) return nullptr;
    return rasterFromImage(BaImageReadMasked(name, maskName));
}

// ---------------------------------------------------------------- characters

int BaRasterCharsetSetColours(BaRaster* raster, const BaColour* foreground,
                              const BaColour* background) {
    if (!raster || !foreground || !background) return 0;
    if (raster->width != baCHARSETWIDTH || raster->height != baCHARSETCELLHEIGHT) return 0;
    BaImage* image = BaImageCreate(baCHARSETWIDTH, baCHARSETCELLHEIGHT, 8);
    if (!image) return 0;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return 0;
    }
    // The image is paletted and its pixels are only 0 or 1, so two entries matter; the other 254
    // are cleared to give the device defined colours.
    std::memset(image->palette, 0, 256 * sizeof(BaColour));
    image->palette[0] = *background;
    image->palette[1] = *foreground;

    const uint8_t* glyphs = _baRasterCharsetGlyphs();
    for (int32_t row = 0; row < baCHARSETCELLHEIGHT; ++row) {
        // Rows are stepped by stride, which may be larger than the width.
        uint8_t* line = image->pixels + size_t(row) * size_t(image->stride);
        for (int32_t cell = 0; cell < baCHARSETCOUNT; ++cell) {
            // The table runs glyph by glyph while the image runs row by row across all cells. Cell
            // 1, row 2 reads byte 1 * 14 + 2 = 16 and writes from pixel 8 of that line.
            const uint8_t bits = glyphs[size_t(cell) * baCHARSETCELLHEIGHT + size_t(row)];
            uint8_t* pixels = line + size_t(cell) * baCHARSETCELLWIDTH;
            // The shift starts at 7 to put the top bit leftmost: bits 0x81 set pixels 0 and 7 to
            // the foreground index.
            for (int32_t x = 0; x < baCHARSETCELLWIDTH; ++x) pixels[x] = (bits >> (7 - x)) & 1;
        }
    }
    int ok = BaRasterSetImage(raster, image);
    BaImageDestroy(image);
    return ok;
}

BaRaster* BaRasterCharsetCreate(const BaColour* foreground, const BaColour* background) {
    if (!foreground || !background) return nullptr;
    BaRaster* raster = BaRasterCreate(baCHARSETWIDTH, baCHARSETCELLHEIGHT, 0, 0);
    if (raster && !BaRasterCharsetSetColours(raster, foreground, background)) {
        BaRasterDestroy(raster);
        raster = nullptr;
    }
    return raster;
}
