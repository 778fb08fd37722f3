// Helpers for the 3D device tests: drivers with other caps, a fixture that
// opens and starts the device headless and stops it at the end, and texture
// rasters made by hand over surfaces of the display device.
#pragma once

#include "platform/d3d/d3d_internal.h"
#include "host/video/video_internal.h"

#include "engine/memory/memory.h"
#include "host/window/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const BaColour& a, const BaColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
inline void PrintTo(const BaColour& c, std::ostream* os) {
    *os << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha)
        << ")";
}

namespace d3dtest {

// A driver on the software device's caps, changed by edit.
inline HvDriverInfo Driver(const char* description, const char* name, uint8_t guid,
                           const std::function<void(HvCaps&)>& edit = {}) {
    HvDriverInfo d{};
    std::snprintf(d.description, sizeof d.description, "%s", description);
    std::snprintf(d.name, sizeof d.name, "%s", name);
    d.guid.bytes[0] = guid;
    HvCapsDefault(&d.caps);
    if (edit) edit(d.caps);
    return d;
}

inline void SetTextureFormats(HvCaps& caps, std::initializer_list<HvPixelFormat> formats) {
    caps.textureFormatCount = 0;
    for (const HvPixelFormat& f : formats) caps.textureFormats[caps.textureFormatCount++] = f;
}

// A pixel as a lock would show it: what the device has recorded is drawn
// first.
inline uint16_t Pixel(const HvSurface* s, int32_t x, int32_t y) {
    _hvFlushDraws(s->device);
    uint16_t v;
    std::memcpy(&v, s->pixels + size_t(y) * size_t(s->pitch) + size_t(x) * 2, 2);
    return v;
}

// A texture raster as the raster code makes one: a texture surface, its
// handle on the 3D device, the extension and the pixel-format record.
struct TextureRaster {
    D3DRaster raster{};
    D3DRasterExt ext{};
    D3DPixelFormat format{};

    TextureRaster(const TextureRaster&) = delete;
    TextureRaster& operator=(const TextureRaster&) = delete;

    TextureRaster(const HvPixelFormat& pixelFormat, int32_t side, int32_t levels = 1) {
        D3DDeviceState* s = D3DGetState();
        HvSurfaceDesc d{};
        d.kind = hvSURFACE_TEXTURE;
        d.width = d.height = side;
        d.format = pixelFormat;
        d.levels = levels;
        ext.surface = HvSurfaceCreate(s->lpDD, &d);
        EXPECT_NE(ext.surface, nullptr);
        ext.textureHandle = _d3dTextureGetHandle(s->lpDevice, ext.surface);
        EXPECT_NE(ext.textureHandle, 0u);
        format.refCount = 1;
        format.format = pixelFormat;
        ext.format = &format;
        raster.raster.width = raster.raster.height = side;
        raster.raster.depth = 16;
        raster.raster.stride = ext.surface ? ext.surface->pitch : 0;
        raster.raster.type = baRASTERTYPETEXTURE;
        raster.ext = &ext;
    }
    ~TextureRaster() {
        D3DDeviceState* s = D3DGetState();
        if (s->lpDevice) _d3dTextureReleaseHandle(s->lpDevice, ext.textureHandle);
        if (ext.surface) HvSurfaceRelease(ext.surface);
    }
    D3DRaster* get() { return &raster; }
    intptr_t value() { return reinterpret_cast<intptr_t>(&raster); }
};

inline void SetPixel(HvSurface* s, int32_t x, int32_t y, uint16_t v) {
    std::memcpy(s->pixels + size_t(y) * size_t(s->pitch) + size_t(x) * 2, &v, 2);
}

// A raster record made through the device's create slot and destroyed
// through its destroy slot at the end.
struct Raster {
    D3DRaster raster{};
    int32_t created = 0;

    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;
    Raster(int32_t width, int32_t height, uint32_t flags, int32_t depth = 0) {
        raster.raster.width = width;
        raster.raster.height = height;
        raster.raster.depth = depth;
        created = D3DRasterCreate(nullptr, &raster, intptr_t(flags));
    }
    ~Raster() {
        if (raster.ext) D3DRasterDestroy(nullptr, &raster, 0);
    }
    D3DRaster* get() { return &raster; }
    BaRaster& operator*() { return raster.raster; }
    BaRaster* operator->() { return &raster.raster; }
    D3DRasterExt* ext() { return raster.ext; }
    HvSurface* surface() { return raster.ext ? raster.ext->surface : nullptr; }
    HvSurface* copy() { return raster.ext ? raster.ext->copy : nullptr; }
};

// A 32-bit image owned by the test: one BaColour per pixel, rows packed.
struct Image {
    BaImage image{};
    std::vector<BaColour> pixels;

    Image(int32_t width, int32_t height, BaColour fill = {0, 0, 0, 255})
        : pixels(size_t(width) * size_t(height), fill) {
        image.width = width;
        image.height = height;
        image.depth = 32;
        image.stride = width * 4;
        image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    }
    BaColour& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(image.width) + size_t(x)]; }
    BaImage* get() { return &image; }
};

// An 8-bit image owned by the test.
struct Image8 {
    BaImage image{};
    std::vector<uint8_t> pixels;
    std::vector<BaColour> palette = std::vector<BaColour>(256, BaColour{0, 0, 0, 255});

    Image8(int32_t width, int32_t height) : pixels(size_t(width) * size_t(height), 0) {
        image.width = width;
        image.height = height;
        image.depth = 8;
        image.stride = width;
        image.pixels = pixels.data();
        image.palette = palette.data();
    }
    uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(image.width) + size_t(x)]; }
    BaImage* get() { return &image; }
};

// A memory table for the device that refuses allocation number `failAt`
// (counted from 1 after it is installed) and, with `failAfter`, every one
// after it too.
struct FailingMemory {
    static inline int32_t count = 0;
    static inline int32_t failAt = 0;
    static inline bool failAfter = false;
    BaMemoryTable table{};
    BaMemoryTable* saved = nullptr;

    FailingMemory(int32_t at, bool after = false) {
        count = 0;
        failAt = at;
        failAfter = after;
        table.Allocate = [](uint32_t size) -> void* {
            ++count;
            if (count == failAt || (failAfter && count > failAt)) return nullptr;
            return std::malloc(size);
        };
        table.Free = [](void* block) { std::free(block); };
        table.Resize = [](void* block, uint32_t size) { return std::realloc(block, size); };
        saved = D3DGetState()->lpMemoryTable;
        D3DGetState()->lpMemoryTable = &table;
    }
    ~FailingMemory() { D3DGetState()->lpMemoryTable = saved; }
};

// Debugger output caught while the object lives.
struct DebugCatcher {
    static inline std::string text;
    DebugCatcher() {
        text.clear();
        HwDebugSetSink([](const char* t) { text += t; });
    }
    ~DebugCatcher() { HwDebugSetSink(nullptr); }
};

// A driver whose 3D device textures from local video memory only: textures
// keep their edits in system-memory copies.
inline void VideoMemoryTextures(HvCaps& caps) {
    caps.deviceFlags = hvDEVICE_3D | hvDEVICE_RGB | hvDEVICE_TEXTURE_VIDEO;
}

// Installs drivers (none: the software driver), opens and starts the device
// headless; stops it and brings the default drivers back at the end.
struct DeviceTest : ::testing::Test {
    D3DDeviceState* state = D3DGetState();

    void SetUp() override {
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
    }
    void TearDown() override {
        D3DRequest(baDEVICESTOP, nullptr, nullptr, 0);
        EXPECT_EQ(state->lpDD, nullptr);
        HvDriversReset();
    }

    void Install(const std::vector<HvDriverInfo>& drivers) {
        ASSERT_EQ(HvDriversSet(drivers.data(), int32_t(drivers.size())), 1);
    }
    void InstallCaps(const std::function<void(HvCaps&)>& edit) {
        Install({Driver("Test driver", "", 0, edit)});
    }
    // No main window: the display device presents on its own.
    uint32_t Open() { return D3DRequest(baDEVICEOPEN, nullptr, nullptr, 0); }
    uint32_t Start() { return D3DRequest(baDEVICESTART, nullptr, nullptr, 0); }
    // Open and start, both expected to succeed.
    void Run() {
        ASSERT_EQ(Open(), 1u);
        ASSERT_EQ(Start(), 1u);
    }
    uint32_t Sends() const { return state->lpDevice ? state->lpDevice->stateCalls : 0; }
    uint32_t DeviceState(uint32_t id) const { return state->lpDevice->states[id]; }
};

}  // namespace d3dtest
