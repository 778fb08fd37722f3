// Helpers for the host video tests: a headless device with the screen mode
// set, and pixel access by coordinates.
#pragma once

#include "host/video/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace hvtest {

inline uint16_t Get(const HvSurface* s, int32_t x, int32_t y) {
    uint16_t v;
    std::memcpy(&v, s->pixels + size_t(y) * s->pitch + size_t(x) * 2, 2);
    return v;
}

inline void Put(HvSurface* s, int32_t x, int32_t y, uint16_t v) {
    std::memcpy(s->pixels + size_t(y) * s->pitch + size_t(x) * 2, &v, 2);
}

inline HvSurfaceDesc Offscreen(int32_t w, int32_t h, const HvPixelFormat& f = hvFormat565) {
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_OFFSCREEN;
    d.width = w;
    d.height = h;
    d.format = f;
    return d;
}

inline HvSurfaceDesc Texture(int32_t w, int32_t h, const HvPixelFormat& f, int32_t levels = 1) {
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_TEXTURE;
    d.width = w;
    d.height = h;
    d.format = f;
    d.levels = levels;
    return d;
}

// A headless device on the default driver, checked for leaks at the end:
// every surface a test makes must be released by then.
struct DeviceTest : ::testing::Test {
    HvDevice* device = nullptr;

    void SetUp() override {
        HvDriversReset();
        device = HvDeviceCreate(nullptr);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(HvDeviceSetPresentation(device, hvPRESENT_HEADLESS, nullptr), 1);
    }
    void TearDown() override {
        if (!device) return;
        EXPECT_EQ(HvDeviceSurfaceCount(device), 0) << "a test left surfaces behind";
        HvDeviceRelease(device);
        HvDriversReset();
    }

    HvSurface* Make(const HvSurfaceDesc& d) {
        HvSurface* s = HvSurfaceCreate(device, &d);
        EXPECT_NE(s, nullptr);
        return s;
    }
};

} // namespace hvtest
