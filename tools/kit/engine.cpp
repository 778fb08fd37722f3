#include "tools/kit/engine.h"

#include <cstdlib>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "platform/d3d/d3d.h"
#include "world/track/texdict.h"

int KtEngineStart(int window) {
    if (!window) setenv("KESTOVA_VIDEO", "headless", 1);
    BaDeviceSetProvider(D3DGetDevice);
    if (!BaEngineStart()) return 0;
    BaDevice* device = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!device) {
        BaEngineStop();
        return 0;
    }
    if (!BaDeviceStart(device) || !ZrTexDictionaryOpen()) {
        BaDeviceClose(device);
        BaEngineStop();
        return 0;
    }
    return 1;
}

void KtEngineStop() {
    while (ZrTexDictionaryPop()) {
    }
    ZrTexDictionaryClose();
    if (BaDevice* device = BaDeviceGetCurrent()) BaDeviceClose(device);
    BaEngineStop();
}
