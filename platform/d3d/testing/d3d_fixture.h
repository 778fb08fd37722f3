// Helpers for the 3D device tests: drivers with other caps, a fixture that
// opens and starts the device headless and stops it at the end, and texture
// rasters made by hand over surfaces of the display device.
#pragma once

#include "platform/d3d/d3d_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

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

inline uint16_t Pixel(const HvSurface* s, int32_t x, int32_t y) {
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
