// Test support for the intro player and the logos: the records' program
// folder with the headless display device started, a clock the tests
// drive (each reading moves it on by `step` ms), and file errors counted
// instead of ending the program.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "frontend/testing/records_testing.h"
#include "host/video/video.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"
#include "race/app/failure_hooks.h"

namespace frtest {

struct IntroTest : RecordsTest {
    BaDevice* device = nullptr;
    static inline uint32_t clock = 0;
    static inline uint32_t step = 0;
    // Called at every clock reading (to type a key at a chosen time).
    static inline void (*onTime)(uint32_t now) = nullptr;

    static int32_t clockHandler(int32_t event, void* data, void*, int32_t) {
        if (event == piEVENTGETTIME && data) {
            clock += step;
            if (onTime) onTime(clock);
            *static_cast<uint32_t*>(data) = clock;
        }
        return 0;
    }
    static BaRaster* createRaster(int32_t w, int32_t h, int32_t depth, int32_t flags) {
        return BaRasterCreate(w, h, depth, uint32_t(flags));
    }
    static int destroyRaster(BaRaster* raster) { return BaRasterDestroy(raster); }

    void SetUp() override {
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
        RecordsTest::SetUp();
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
        static const PsServices services = {createRaster, destroyRaster};
        PsSetServices(&services);
        clock = 0;
        step = 0;
        onTime = nullptr;
        PiSetEventHandler(clockHandler);
    }
    void TearDown() override {
        StopReporting();
        PiSetEventHandler(nullptr);
        onTime = nullptr;
        PsSetServices(nullptr);
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        RecordsTest::TearDown();
        HvDriversReset();
    }
    // A 16-bit pixel of a raster (locked and unlocked around the read).
    static uint16_t Pixel16(BaRaster* raster, int32_t x, int32_t y) {
        auto* p = static_cast<uint8_t*>(BaRasterLock(raster, 1));
        if (!p) return 0xDEAD;
        uint16_t v;
        std::memcpy(&v, p + size_t(y) * size_t(raster->stride) + size_t(x) * 2, 2);
        BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, raster, 0);
        return v;
    }
    bool Save(const std::string& name, const std::vector<uint8_t>& bytes) {
        return folder.makeFile(name, std::string(bytes.begin(), bytes.end()));
    }
};

}  // namespace frtest
