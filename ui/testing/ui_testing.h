// Test support for the UI library: the engine started for each test, the
// diagnostics caught, a sound table that records the calls the UI makes,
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
#include "race/app/failure_hooks.h"
#include "ui/core/resreg.h"
#include "ui/core/sound_seams.h"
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
        UiSoundSeamsReset();
        BaEngineStop();
    }
};

// A sound table that makes numbered sounds and records every call.
struct SoundRecorder {
    struct Image {
        std::string name;
    };
    static inline std::vector<std::string> calls;
    static inline std::vector<float> volumes;
    static inline int32_t nextId = 7;
    static inline int live = 0;  // sounds made and not destroyed
    static inline bool failInstance = false;
    // Records made and given back by address.
    static inline Image images[8];
    static inline int imageCount = 0;
    static inline char sounds[8];
    static inline int soundCount = 0;

    SoundRecorder() {
        calls.clear();
        volumes.clear();
        nextId = 7;
        live = 0;
        failInstance = false;
        imageCount = soundCount = 0;
        UiSoundSeams* s = UiSoundSeamsGet();
        s->SnSoundImageSetPath = [](const char* f) { calls.push_back(std::string("path '") + f + "'"); };
        s->SnSoundImageRead = [](const char* name) -> SnSoundImage* {
            calls.push_back(std::string("read ") + name);
            if (std::strstr(name, "missing") || imageCount >= 8) return nullptr;
            images[imageCount].name = name;
            return reinterpret_cast<SnSoundImage*>(&images[imageCount++]);
        };
        s->SnSoundImageGetDataSize = [](const SnSoundImage*) -> int32_t { return 1234; };
        s->SnSoundImageDestroy = [](SnSoundImage*) {
            calls.push_back("image destroy");
            return 1;
        };
        s->SnSoundCreate = []() -> SnSound* {
            calls.push_back("create");
            if (soundCount >= 8) return nullptr;
            ++live;
            return reinterpret_cast<SnSound*>(&sounds[soundCount++]);
        };
        s->SnSoundSetImage = [](SnSound*, SnSoundImage*) {
            calls.push_back("set image");
            return 1;
        };
        s->SnSoundDestroy = [](SnSound*) {
            calls.push_back("destroy");
            --live;
        };
        s->SnSoundInstanceCreate = [](SnSound* sound) -> int32_t {
            calls.push_back("instance " + std::to_string(reinterpret_cast<char*>(sound) - sounds));
            return failInstance ? -1 : nextId++;
        };
        s->SnSoundInstanceSetProperty = [](int32_t id, int32_t code, void* value, void*) {
            std::string c = "property " + std::to_string(id) + " " + std::to_string(code);
            if (code == uiSNPROPVOLUME && value) volumes.push_back(*static_cast<float*>(value));
            if (code == uiSNPROPPLAY) c += value ? " value" : " null";
            calls.push_back(c);
            return 1;
        };
    }
    ~SoundRecorder() { UiSoundSeamsReset(); }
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
        UiSoundSeamsReset();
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
