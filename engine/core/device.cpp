#include "engine/core/device.h"

#include "engine/cameras/cameras.h"
#include "engine/core/engine.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/lights/lights.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"

int32_t BaDeviceFunctionDefault(void*, void*, intptr_t) { return 0; }

namespace {

void closeRasters() { BaRasterClose(); }
void closeTextures() { BaTextureClose(); }
void closeCameras() { BaCameraClose(); }

// Modules that need an open device, opened by BaDeviceOpen after the
// function table is filled and closed by BaDeviceClose in reverse. Rows in
// this order:
//   "lights", "cameras"
const BaModuleStep kDeviceOpenSteps[] = {
    {"lights", BaLightOpen, BaLightClose},
    {"cameras", BaCameraOpen, closeCameras},
    {nullptr, nullptr, nullptr},
};

// Modules that need a running display, opened by BaDeviceStart after the
// device starts and closed by BaDeviceStop in reverse. Rows in this order:
//   "rasters", "textures", "materials"
// The device test checks the rows of both tables against these lists.
const BaModuleStep kDeviceStartSteps[] = {
    {"rasters", BaRasterOpen, closeRasters},
    {"textures", BaTextureOpen, closeTextures},
    {"materials", BaMaterialOpen, BaMaterialClose},
    {nullptr, nullptr, nullptr},
};

// Defaults for the block's function words: nothing done, 0 returned.
uint32_t noRequest(int32_t, void*, void*, intptr_t) { return 0; }
int noRenderStateSet(int32_t, intptr_t) { return 0; }
int noRenderStateGet(int32_t, intptr_t*) { return 0; }
void noHook() {}
int noDrawPrimitive(int32_t, const void*, int32_t) { return 0; }
int noDrawIndexedPrimitive(int32_t, const void*, int32_t, const uint16_t*, int32_t) { return 0; }
int noScene() { return 0; }

constexpr void fillMissingBlockWords(BaDevice& block) {
    if (!block.Request) block.Request = noRequest;
    if (!block.RenderStateSet) block.RenderStateSet = noRenderStateSet;
    if (!block.RenderStateGet) block.RenderStateGet = noRenderStateGet;
    if (!block.Hook) block.Hook = noHook;
    if (!block.DrawPrimitive) block.DrawPrimitive = noDrawPrimitive;
    if (!block.DrawIndexedPrimitive) block.DrawIndexedPrimitive = noDrawIndexedPrimitive;
    if (!block.SceneBegin) block.SceneBegin = noScene;
    if (!block.SceneEnd) block.SceneEnd = noScene;
}

constexpr BaDevice defaultBlock() {
    BaDevice block{};
    block.gamma = 1.0f;
    fillMissingBlockWords(block);
    return block;
}

constexpr BaDeviceFunctionTable defaultFunctions() {
    BaDeviceFunctionTable table{};
    for (BaDeviceFunction& slot : table.slots) slot = BaDeviceFunctionDefault;
    return table;
}

BaDeviceProvider gProvider = nullptr;
BaDevice* gCurrent = nullptr;
bool gStarted = false;
// Valid before the engine starts too, so a call through either never
// meets an empty word.
constinit BaDevice gBlock = defaultBlock();
constinit BaDeviceFunctionTable gFunctions = defaultFunctions();

void resetBlock() { gBlock = defaultBlock(); }
void resetFunctions() { gFunctions = defaultFunctions(); }

uint32_t send(BaDevice* device, int32_t request, void* a, void* b, intptr_t c) {
    if (!device || !device->Request) return 0;
    return device->Request(request, a, b, c);
}

void forgetDevice() {
    gCurrent = nullptr;
    gStarted = false;
    resetBlock();
    resetFunctions();
}

}  // namespace

void BaDeviceSetProvider(BaDeviceProvider provider) { gProvider = provider; }

void _baDeviceReset() { forgetDevice(); }

const BaModuleStep* _baDeviceOpenSteps() { return kDeviceOpenSteps; }
const BaModuleStep* _baDeviceStartSteps() { return kDeviceStartSteps; }

BaDevice* BaDeviceOpen(int32_t deviceNumber, void* a, void* b, intptr_t c) {
    if (deviceNumber != 0 || gCurrent || !gProvider) return nullptr;
    BaDevice* device = gProvider();
    if (!device || !device->Request) return nullptr;

    // The device copies its block into the engine's copy.
    resetBlock();
    send(device, baDEVICEREGISTER, &gBlock, BaMemoryTableGet(), 0);
    fillMissingBlockWords(gBlock);

    if (!send(device, baDEVICEOPEN, a, b, c)) {
        resetBlock();
        return nullptr;
    }

    gCurrent = device;
    resetFunctions();
    send(device, baDEVICEGETFUNCTIONS, &gFunctions, nullptr, baDEVICEFUNCTIONCOUNT);
    // A slot the device left empty behaves as not supported.
    for (BaDeviceFunction& slot : gFunctions.slots) {
        if (!slot) slot = BaDeviceFunctionDefault;
    }

    if (!_baModuleStepsOpen(kDeviceOpenSteps)) {
        // The steps that opened are closed again already.
        send(device, baDEVICECLOSE, nullptr, nullptr, 0);
        forgetDevice();
        return nullptr;
    }
    // Pictures read from now on are corrected for the display.
    BaImageSetGamma(gBlock.gamma);
    return device;
}

int BaDeviceStart(BaDevice* device) {
    if (!device || device != gCurrent || gStarted) return 0;
    if (!send(device, baDEVICESTART, nullptr, nullptr, 0)) return 0;
    if (!_baModuleStepsOpen(kDeviceStartSteps)) {
        send(device, baDEVICESTOP, nullptr, nullptr, 0);
        return 0;
    }
    gStarted = true;
    return 1;
}

int BaDeviceStop(BaDevice* device) {
    if (!device || device != gCurrent || !gStarted) return 0;
    _baModuleStepsClose(kDeviceStartSteps);
    send(device, baDEVICESTOP, nullptr, nullptr, 0);
    gStarted = false;
    return 1;
}

int BaDeviceClose(BaDevice* device) {
    if (!device || device != gCurrent) return 0;
    if (gStarted) BaDeviceStop(device);
    _baModuleStepsClose(kDeviceOpenSteps);
    send(device, baDEVICECLOSE, nullptr, nullptr, 0);
    forgetDevice();
    return 1;
}

uint32_t BaDeviceSendRequest(BaDevice* device, int32_t request, void* a, void* b, intptr_t c) {
    return send(device, request, a, b, c);
}

int BaDeviceGetDriverCount(BaDevice* device, int32_t* count) {
    if (!count) return 0;
    return send(device, baDEVICEGETDRIVERCOUNT, count, nullptr, 0) ? 1 : 0;
}

int BaDeviceGetDriverInfo(BaDevice* device, int32_t index, char* text) {
    if (!text) return 0;
    return send(device, baDEVICEGETDRIVERINFO, text, nullptr, index) ? 1 : 0;
}

int BaDeviceGetDriver(BaDevice* device, int32_t* index) {
    if (!index) return 0;
    return send(device, baDEVICEGETDRIVER, index, nullptr, 0) ? 1 : 0;
}

int BaDeviceSetDriver(BaDevice* device, int32_t index) {
    return send(device, baDEVICESETDRIVER, nullptr, nullptr, index) ? 1 : 0;
}

BaDevice* BaDeviceGetCurrent() { return gCurrent; }
int BaDeviceIsStarted() { return gStarted ? 1 : 0; }
BaDevice* BaDeviceGetBlock() { return &gBlock; }
BaDeviceFunctionTable* BaDeviceGetFunctions() { return &gFunctions; }

int32_t BaDeviceCall(int32_t slot, void* a, void* b, intptr_t c) {
    if (slot < 0 || slot >= baDEVICEFUNCTIONCOUNT) return 0;
    return gFunctions.slots[slot](a, b, c);
}
