// The software device on the headless video driver, with the kit's UI data
// written to a temporary folder: the set-up under the UI benchmarks, which
// open the kit and their screen on it.
#pragma once

#include <cstdlib>
#include <string>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/video/video.h"
#include "platform/d3d/d3d.h"
#include "tools/ui/uidata.h"

namespace kvbench {

struct UiDevice {
    TempFolder folder;
    std::string root;  // the folder, with a trailing '/'
    BaDevice* device = nullptr;
    bool ok = false;

    UiDevice() {
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
        root = folder.path() + "/";
        if (!folder.ok() || BaEngineStart() != 1) return;
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ok = device && BaDeviceStart(device) == 1 && KtUiDataWrite(root.c_str(), nullptr) == 1;
    }
    ~UiDevice() {
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        BaEngineStop();
    }
};

}  // namespace kvbench
