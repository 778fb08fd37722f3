/*
 * Brings the engine up in dependent steps and takes it down again for the tools. The display
 * choice travels through the KESTOVA_VIDEO environment variable, and a failed step undoes the open
 * device and engine before returning 0.
 */
#include "tools/kit/engine.h"

#include <cstdlib>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/renderer/renderer.h"
#include "host/video/video.h"
#include "platform/d3d/d3d.h"
#include "world/track/texdict.h"

int KtDisplayChoose() {
    return HvPresentModeFromEnvironment() == hvPRESENT_HEADLESS ? ktDISPLAYHEADLESS : ktDISPLAYWINDOW;
}

int KtEngineStart(int display) {
    const char* asked = std::getenv("KESTOVA_VIDEO");
    // Worked out before setenv replaces the value. Only the first letter is looked at, so a plain
    // "f" also means fullscreen.
    const bool fullscreen = asked && asked[0] == 'f';
    setenv("KESTOVA_VIDEO", display == ktDISPLAYWINDOW ? (fullscreen ? "fullscreen" : "window") : "headless", 1);
    BaDeviceSetProvider(D3DGetDevice);
    if (!BaEngineStart()) return 0;
    BaDevice* device = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!device) {
        BaEngineStop();
        return 0;
    }
    if (!BaRendererOpen() || !BaDeviceStart(device) || !ZrTexDictionaryOpen()) {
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
