// A device for raster and texture tests: a recording device whose raster
// slots keep their surfaces in memory, one BaColour per pixel.
//
//   kvtest::SurfaceDevice device;           // before BaDeviceOpen
//   BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
//   BaDeviceStart(d);                       // rasters and textures open
//   ... device.pixel(raster, x, y), device.recorder().count(...)
//
// Slots: ColourToPixel (0xAARRGGBB for format codes 0-2), RasterCreate,
// RasterDestroy, ImageCopyFromRaster, RasterSetImage,
// ImageQueryRasterFormat (textures: sides clamped to the limits, rounded
// down to powers of two, both the lesser; format code 2, bit 7 for
// mipmaps), RasterSetTarget, RasterShareRegion (a view into the parent),
// RasterClear, RasterLock and RasterUnlock.
#pragma once

#include "engine/core/testing/recording_device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"

#include <cstdint>
#include <map>
#include <vector>

inline bool operator==(const BaColour& a, const BaColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

namespace kvtest {

class SurfaceDevice {
public:
    SurfaceDevice();
    SurfaceDevice(const SurfaceDevice&) = delete;
    SurfaceDevice& operator=(const SurfaceDevice&) = delete;

    RecordingDevice& recorder() { return recorder_; }

    // Behaviour switches.
    bool refuseCreate = false;
    bool refuseTarget = false;
    int32_t maxTextureSide = 256;
    int32_t minTextureSide = 1;
    bool canMipmap = true;
    // Surfaces hold what a 16-bit texture format keeps of an image: five
    // bits of each colour and one of alpha.
    bool sixteenBit = false;
    // When set (> 0), every texture query answers this size.
    int32_t answerWidth = 0;
    int32_t answerHeight = 0;

    // The colour of a pixel of a raster (through views); {} outside.
    BaColour pixel(const BaRaster* raster, int32_t x, int32_t y) const;
    // Surfaces and views alive.
    size_t live() const { return surfaces_.size(); }
    bool alive(const BaRaster* raster) const { return surfaces_.count(raster) != 0; }
    // The raster last made the target (the engine's placeholder included).
    const BaRaster* target() const { return target_; }
    // Sizes and depth of the images last handed to RasterSetImage.
    int32_t lastImageWidth = 0, lastImageHeight = 0, lastImageDepth = 0;

private:
    struct Surface {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<BaColour> pixels;
        const BaRaster* parent = nullptr;  // views
        int32_t x = 0, y = 0;
    };

    BaColour* at(const BaRaster* raster, int32_t x, int32_t y);

    int32_t create(BaRaster* raster, intptr_t flags);
    int32_t setImage(BaRaster* raster, const BaImage* image);
    int32_t copyToImage(BaImage* image, const BaRaster* raster);
    int32_t query(BaRaster* out, const BaImage* image, intptr_t flags);
    int32_t share(BaRaster* raster, const BaRaster* parent, const BaRect* rect);
    int32_t clear(uint32_t value);

    RecordingDevice recorder_;
    std::map<const BaRaster*, Surface> surfaces_;
    const BaRaster* target_ = nullptr;
};

}  // namespace kvtest
