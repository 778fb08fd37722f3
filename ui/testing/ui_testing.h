// Test support for the UI library: the engine started for each test, the
// diagnostics caught, the sound library on a loopback device,
// and the software device started headless with a screen raster as the
// render target.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/video/video.h"
#include "host/window/window.h"
#include "platform/d3d/d3d.h"
#include "platform/sound/testing/sound_fixture.h"
#include "race/app/failure_hooks.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"

namespace uitest {

// The system debugger output while the object lives.
struct DebugCatcher {
    static inline std::string text;
    DebugCatcher() {
        text.clear();
        HwDebugSetSink([](const char* t) { text += t; text += '\n'; });
    }
    ~DebugCatcher() { HwDebugSetSink(nullptr); }
    bool has(const std::string& part) const { return text.find(part) != std::string::npos; }
};

// The engine started, without a device.
struct EngineTest : ::testing::Test {
    DebugCatcher debug;
    void SetUp() override { ASSERT_EQ(BaEngineStart(), 1); }
    void TearDown() override {
        UiClose();
        sndtest::CloseLoopbackLibrary();
        BaEngineStop();
    }
};

// The engine with the software device started headless, a 640 x 480
// screen raster as the render target cleared to a background colour.
struct DeviceTest : ::testing::Test {
    DebugCatcher debug;
    BaDevice* device = nullptr;
    BaRaster* screen = nullptr;
    static constexpr BaColour kBackground{40, 80, 120, 255};

    void SetUp() override {
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
        ASSERT_EQ(BaEngineStart(), 1);
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(BaRasterPushTarget(screen), 1);
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    }
    void TearDown() override {
        UiClose();
        sndtest::CloseLoopbackLibrary();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        BaEngineStop();
        HvDriversReset();
    }
    // The screen's pixel as a colour.
    BaColour At(int32_t x, int32_t y) {
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(BaRasterReadPixel(&c, screen, x, y), 1) << x << ", " << y;
        return c;
    }
    bool IsBackground(int32_t x, int32_t y) {
        const BaColour c = At(x, y);
        return c.red == kBackground.red && c.green == kBackground.green && c.blue == kBackground.blue;
    }
};

}  // namespace uitest
