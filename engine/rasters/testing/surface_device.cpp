/*
 * Implements the raster slots of a device in plain memory, so that tests can look at the pixels
 * the engine produced. The constructor puts a function into each slot, and these work on one
 * shared map from raster pointer to surface. A surface either owns its pixels or is a view that
 * names a parent and an offset; at() resolves both kinds, and uploads, read-backs and clears go
 * through it. A raster has to pass through the create slot before the other slots accept it, and
 * clearing also needs a target set beforehand.
 */
#include "engine/rasters/testing/surface_device.h"

#include <algorithm>

namespace kvtest {

namespace {

// Gives the largest power of two that does not exceed side: 50 becomes 32 and 64 stays 64.
// Anything below 2 gives 1.
int32_t powerOfTwoBelow(int32_t side) {
    int32_t p = 1;
    while (p * 2 <= side) p *= 2;
    return p;
}

}  // namespace

// Most of these functions capture this, so the object must stay at one address for as long as the
// recorder can call them.
SurfaceDevice::SurfaceDevice() {
    recorder_.fill(baDEVICEFNCOLOURTOPIXEL, [](void* a, void* b, intptr_t c) -> int32_t {
        // Seven bits are kept, which drops the mipmap bit: a format with and without mipmaps
        // converts colours alike.
        const uint32_t code = (uint32_t(c) >> baRASTERFORMATSHIFT) & 0x7F;
        if (!a || !b || code > 2) return 0;
        const auto* colour = static_cast<const BaColour*>(b);
        *static_cast<uint32_t*>(a) = (uint32_t(colour->alpha) << 24) | (uint32_t(colour->red) << 16) |
                                     (uint32_t(colour->green) << 8) | colour->blue;
        return 1;
    });
    recorder_.fill(baDEVICEFNRASTERCREATE, [this](void*, void* b, intptr_t c) {
        return create(static_cast<BaRaster*>(b), c);
    });
    recorder_.fill(baDEVICEFNRASTERDESTROY, [this](void*, void* b, intptr_t) -> int32_t {
        // erase returns how many entries it removed, so destroying an unknown raster, or the same
        // one twice, answers 0.
        return surfaces_.erase(static_cast<BaRaster*>(b)) ? 1 : 0;
    });
    recorder_.fill(baDEVICEFNIMAGECOPYFROMRASTER, [this](void* a, void* b, intptr_t) {
        // Here the image comes in a and the raster in b; the set-image slot below takes them the
        // other way round.
        return copyToImage(static_cast<BaImage*>(a), static_cast<BaRaster*>(b));
    });
    recorder_.fill(baDEVICEFNRASTERSETIMAGE, [this](void* a, void* b, intptr_t) {
        return setImage(static_cast<BaRaster*>(a), static_cast<BaImage*>(b));
    });
    recorder_.fill(baDEVICEFNIMAGEQUERYRASTERFORMAT, [this](void* a, void* b, intptr_t c) {
        return query(static_cast<BaRaster*>(a), static_cast<BaImage*>(b), c);
    });
    recorder_.fill(baDEVICEFNRASTERSETTARGET, [this](void*, void* b, intptr_t) -> int32_t {
        // A refusal comes before the assignment, so the previous target stays in place.
        if (refuseTarget) return 0;
        target_ = static_cast<BaRaster*>(b);
        return 1;
    });
    recorder_.fill(baDEVICEFNRASTERSHAREREGION, [this](void* a, void* b, intptr_t c) {
        return share(static_cast<BaRaster*>(a), static_cast<BaRaster*>(b),
                     reinterpret_cast<const BaRect*>(c));
    });
    recorder_.fill(baDEVICEFNRASTERCLEAR, [this](void*, void*, intptr_t c) {
        return clear(uint32_t(c));
    });
    recorder_.fill(baDEVICEFNRASTERLOCK, [this](void* a, void* b, intptr_t) -> int32_t {
        auto it = surfaces_.find(static_cast<BaRaster*>(b));
        // Only a surface with its own pixels can be locked. A view has none, since its rows lie
        // inside the parent's memory.
        if (!a || it == surfaces_.end() || it->second.parent || it->second.pixels.empty()) return 0;
        *static_cast<void**>(a) = it->second.pixels.data();
        return 1;
    });
    // A lock hands out the surface's own memory, so writes are already in place and unlocking has
    // nothing to copy back.
    recorder_.fill(baDEVICEFNRASTERUNLOCK, 1);
}

// Finds the memory behind a pixel, or null if the raster is unknown or the position lies outside
// it. For a view it adds the offset and asks the parent, so views of views work and bounds are
// checked at each level: pixel (1, 1) of a view at (4, 2) is (5, 3) in the parent. The pointer
// holds until the surface is replaced or erased.
BaColour* SurfaceDevice::at(const BaRaster* raster, int32_t x, int32_t y) {
    auto it = surfaces_.find(raster);
    if (it == surfaces_.end()) return nullptr;
    Surface& s = it->second;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return nullptr;
    if (s.parent) return at(s.parent, s.x + x, s.y + y);
    return &s.pixels[size_t(y) * size_t(s.width) + size_t(x)];
}

BaColour SurfaceDevice::pixel(const BaRaster* raster, int32_t x, int32_t y) const {
    BaColour* p = const_cast<SurfaceDevice*>(this)->at(raster, x, y);
    return p ? *p : BaColour{};
}

int32_t SurfaceDevice::create(BaRaster* raster, intptr_t flags) {
    if (refuseCreate || !raster) return 0;
    raster->type = uint8_t(flags & baRASTERTYPEMASK);
    raster->privateFlags = uint8_t(flags & baRASTERPRIVATEMASK);
    // The byte kept here includes the mipmap bit, unlike the code used for colour conversion.
    raster->formatCode = uint8_t(uint32_t(flags) >> baRASTERFORMATSHIFT);
    if (raster->depth == 0) raster->depth = 16;
    // Four bytes per pixel whatever the depth says, because surfaces store a BaColour for each
    // one.
    raster->stride = raster->width * 4;
    Surface s;
    s.width = raster->width;
    s.height = raster->height;
    // The sizes are widened to size_t, so they must not be negative; BaRasterCreate turns such
    // sizes away before this slot is called.
    s.pixels.assign(size_t(s.width) * size_t(s.height), BaColour{});
    surfaces_[raster] = std::move(s);
    return 1;
}

int32_t SurfaceDevice::setImage(BaRaster* raster, const BaImage* image) {
    if (!raster || !image || !surfaces_.count(raster)) return 0;
    if (image->width != raster->width || image->height != raster->height) return 0;
    lastImageWidth = image->width;
    lastImageHeight = image->height;
    lastImageDepth = image->depth;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
        for (int32_t x = 0; x < image->width; ++x) {
            // Going through at() lets an upload into a view write straight into its parent.
            BaColour* p = at(raster, x, y);
            if (!p) return 0;
            // 8-bit pixels are indices into the palette; any other depth is read as four bytes per
            // pixel.
            if (image->depth == 8) {
                *p = image->palette[row[x]];
            } else {
                *p = reinterpret_cast<const BaColour*>(row)[x];
            }
            // Masking with 0xF8 keeps the upper five bits, so 255 becomes 248 and 7 becomes 0.
            // Alpha turns into 255 from 128 upwards and 0 below.
            if (sixteenBit) *p = BaColour{uint8_t(p->red & 0xF8), uint8_t(p->green & 0xF8), uint8_t(p->blue & 0xF8),
                                          uint8_t(p->alpha >= 128 ? 255 : 0)};
        }
    }
    return 1;
}

int32_t SurfaceDevice::copyToImage(BaImage* image, const BaRaster* raster) {
    if (!image || !raster || image->depth != 32 || !surfaces_.count(raster)) return 0;
    // The image's size sets the loop, not the raster's: a smaller image receives the top left
    // part, and a larger one fails at the first pixel outside, with the earlier ones already
    // written.
    for (int32_t y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < image->width; ++x) {
            BaColour* p = at(raster, x, y);
            if (!p) return 0;
            row[x] = *p;
        }
    }
    return 1;
}

int32_t SurfaceDevice::query(BaRaster* out, const BaImage* image, intptr_t flags) {
    if (!out || !image) return 0;
    const uint32_t type = uint32_t(flags) & baRASTERTYPEMASK;
    if (type > baRASTERTYPETEXTURE) return 0;
    out->width = image->width;
    out->height = image->height;
    out->depth = 16;
    out->type = uint8_t(type);
    out->formatCode = 0;
    if (type == baRASTERTYPETEXTURE) {
        // The upper limit is applied before the lower one, and rounding comes last, so a limit
        // that is not a power of two is rounded down as well: a maximum of 100 gives 64.
        auto fit = [this](int32_t side) {
            if (side > maxTextureSide) side = maxTextureSide;
            if (side < minTextureSide) side = minTextureSide;
            return powerOfTwoBelow(side);
        };
        int32_t side = std::min(fit(image->width), fit(image->height));
        out->width = answerWidth > 0 ? answerWidth : side;
        out->height = answerHeight > 0 ? answerHeight : side;
        out->formatCode = 2;
        if ((uint32_t(flags) & baRASTERFORMATMIPMAP) && canMipmap) out->formatCode |= 0x80;
    }
    return 1;
}

int32_t SurfaceDevice::share(BaRaster* raster, const BaRaster* parent, const BaRect* rect) {
    if (!raster || !parent || !rect || !surfaces_.count(raster) || !surfaces_.count(parent)) return 0;
    Surface s;
    s.width = rect->width;
    s.height = rect->height;
    s.parent = parent;
    s.x = rect->x;
    s.y = rect->y;
    // Replaces the surface the raster got at creation; a view keeps no pixels of its own. The
    // rectangle is not compared with the parent here, as BaRasterShareRegion has done that by now.
    surfaces_[raster] = std::move(s);
    raster->width = rect->width;
    raster->height = rect->height;
    raster->depth = parent->depth;
    raster->type = parent->type;
    raster->formatCode = parent->formatCode;
    // Neighbouring rows of a view are as far apart as the parent's rows, so the parent's stride is
    // taken over.
    raster->stride = parent->stride;
    return 1;
}

int32_t SurfaceDevice::clear(uint32_t value) {
    if (!target_ || !surfaces_.count(target_)) return 0;
    // Undoes the packing of the colour slot: 0x78123456 becomes red 0x12, green 0x34, blue 0x56
    // and alpha 0x78.
    const BaColour colour{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), uint8_t(value >> 24)};
    const Surface& s = surfaces_[target_];
    for (int32_t y = 0; y < s.height; ++y) {
        // When the target is a view, only its rectangle within the parent is painted.
        for (int32_t x = 0; x < s.width; ++x) *at(target_, x, y) = colour;
    }
    return 1;
}

}  // namespace kvtest
