// The rendering device interface: the device's plug-in block, its requests,
// the engine's table of device functions and the render-state numbers.
//
// Exactly one device serves the engine. The platform names it with
// BaDeviceSetProvider, then opens, starts, stops and closes it:
//   BaEngineStart -> BaDeviceOpen -> BaDeviceStart -> (rendering)
//   -> BaDeviceStop -> BaDeviceClose -> BaEngineStop
// Between open and close the engine keeps its own copy of the device's
// block and a filled function table; modules call the device through them
// (BaDeviceGetBlock, BaDeviceGetFunctions, BaDeviceCall).
#pragma once

#include <cstddef>
#include <cstdint>

struct BaMemoryTable;

// Device request: (request, a, b, c) -> the device's answer, 0 for a
// request it does not know.
typedef uint32_t (*BaDeviceRequestFunction)(int32_t request, void* a, void* b, intptr_t c);

// The device's plug-in block: sixteen words, the function words
// pointer-sized.
struct BaDevice {
    uint32_t kind;  // the device's own kind number; the engine never reads it
    float gamma;    // display gamma
    BaDeviceRequestFunction Request;
    // (state, value) -> 1 accepted, 0 not supported. The value is a
    // pointer-sized word: an integer, a raster pointer (texture raster) or
    // the address of a float (mipmap bias).
    int (*RenderStateSet)(int32_t state, intptr_t value);
    // (state, out value) -> 1 when the value was written, else 0.
    int (*RenderStateGet)(int32_t state, intptr_t* value);
    void (*Hook)();  // the engine never calls it
    // Screen-space vertices (transformed and lit), drawn without clipping.
    // The result is the device's own code, 0 for success.
    int (*DrawPrimitive)(int32_t primitiveType, const void* vertices, int32_t vertexCount);
    int (*DrawIndexedPrimitive)(int32_t primitiveType, const void* vertices,
                                int32_t vertexCount, const uint16_t* indices,
                                int32_t indexCount);
    int (*SceneBegin)();  // 1 on success
    int (*SceneEnd)();    // 1 on success
    // Bytes of the device's records; element sizes of the engine's pools.
    uint32_t RasterSize;
    uint32_t MaterialSize;
    uint32_t TextureSize;
    uint32_t CameraSize;
    uint32_t LightSize;
    uint32_t SpareSize;  // a further record; the camera module keeps a pool of it
};

enum BaPrimitiveType {
    baPRIMITIVETRIANGLELIST = 4,
    baPRIMITIVETRIANGLEFAN = 6,
};

// Request codes (a, b, c as described; unused arguments are 0).
enum BaDeviceRequest {
    baDEVICEOPEN = 0x0,                   // the three arguments of BaDeviceOpen; nonzero on success
    baDEVICECLOSE = 0x1,
    baDEVICESTART = 0x2,                  // nonzero when the display and the 3D device run
    baDEVICESTOP = 0x3,
    baDEVICEREGISTER = 0x4,               // a = engine's BaDevice to fill, b = BaMemoryTable
    baDEVICEGETFUNCTIONS = 0x10,          // a = BaDeviceFunctionTable, c = slot count
    baDEVICEGETTEXTUREMEMORY = 0x23,      // a = out uint32_t bytes; 0 on failure
    baDEVICEGETDRIVERCOUNT = 0x24,        // a = out int32_t count
    baDEVICEGETDRIVERINFO = 0x25,         // a = out text (baDEVICEDRIVERINFOSIZE bytes), c = index
    baDEVICEGETDRIVER = 0x26,             // a = out int32_t index of the selected driver
    baDEVICESETDRIVER = 0x27,             // c = driver index for the next start; 0 out of range
    baDEVICEFLIP = 0x1006,                // shows the back buffer
    baDEVICEFOCUS = 0x1008,               // c = 0 on losing the focus, nonzero on regaining it
    baDEVICEGETMAXTEXTURESIZE = 0x100c,   // a = out int32_t side; 0 (and a = 0) when unlimited
};

enum { baDEVICEDRIVERINFOSIZE = 80 };

// A device function: (a, b, c) -> 1 success, 0 failure or not supported.
// As a rule a is an output or 0, b the object and c a flag word or value.
typedef int32_t (*BaDeviceFunction)(void* a, void* b, intptr_t c);

enum BaDeviceSlot {
    baDEVICEFNCAMERABEGINRENDER = 0,       // 0, camera, 0
    baDEVICEFNCOLOURTOPIXEL = 1,           // out pixel, BaColour*, format word
    baDEVICEFNPIXELTOCOLOUR = 2,           // out BaColour, pixel, format word
    baDEVICEFNRENDERSTATESGET = 3,         // out block of the device's render states
    baDEVICEFNRENDERSTATESSET = 4,         // such a block, applied
    baDEVICEFNRASTERCREATE = 5,            // 0, raster, flags (type bits 0-2, format bits 8-15)
    baDEVICEFNRASTERDESTROY = 6,           // 0, raster, 0
    baDEVICEFNIMAGECOPYFROMRASTER = 7,     // image, raster, flags
    baDEVICEFNRASTERSETIMAGE = 8,          // raster, image, 0
    baDEVICEFNRASTERSETFORMAT = 10,        // 0, raster, flags
    baDEVICEFNUNNAMED11 = 11,              // filled by the device, never called
    baDEVICEFNIMAGEQUERYRASTERFORMAT = 12, // out format record, image, flags
    baDEVICEFNCAMERAENDRENDER = 13,        // 0, camera, 0
    baDEVICEFNGEOMETRYUNINSTANCE = 14,     // geometry, 0, 0
    baDEVICEFNGEOMETRYINSTANCE = 15,       // geometry, 0, 0
    baDEVICEFNRASTERSETTARGET = 17,        // 0, raster, 0
    baDEVICEFNRASTERSHAREREGION = 19,      // raster, parent raster, rectangle pointer
    baDEVICEFNMATERIALSETCOLOUR = 20,      // material, BaColour*, 0
    baDEVICEFNRASTERCLEARRECT = 28,        // clears a rectangle of a raster
    baDEVICEFNRASTERCLEAR = 29,            // 0, 0, pixel value
    baDEVICEFNRASTERLOCK = 30,             // out pixel pointer, raster, flags
    baDEVICEFNRASTERUNLOCK = 31,           // 0, raster, 0
    baDEVICEFNRASTERRENDERMASKED = 38,     // raster, position {x, y}, 0
    baDEVICEFNRASTERRENDERSCALEDMASKED = 39,  // raster, rectangle {x, y, w, h}, 0
    baDEVICEFNRASTERRENDER = 40,           // raster, position {x, y}, 0
    baDEVICEFNWORLDUNINSTANCE = 41,        // world, 0, 0
    baDEVICEFNWORLDINSTANCE = 42,          // world, 0, 0
    baDEVICEFUNCTIONCOUNT = 43,
};

struct BaDeviceFunctionTable {
    BaDeviceFunction slots[baDEVICEFUNCTIONCOUNT];
};

// The default of every slot: does nothing and returns 0. A device sets all
// slots to it before filling the ones it implements.
int32_t BaDeviceFunctionDefault(void* a, void* b, intptr_t c);

// Render-state numbers for RenderStateSet and RenderStateGet.
enum BaRenderState {
    baRENDERSTATETEXTURERASTER = 1,    // a texture raster, or 0 for none
    baRENDERSTATETEXTUREADDRESS = 3,   // BaTextureAddress
    baRENDERSTATEZENABLE = 7,          // 0 or 1
    baRENDERSTATESHADEMODE = 9,        // BaShadeMode
    baRENDERSTATEZWRITEENABLE = 14,    // 0 or 1
    baRENDERSTATETEXTUREMAG = 17,      // BaTextureFilter
    baRENDERSTATETEXTUREMIN = 18,      // BaTextureFilter
    baRENDERSTATEDITHERENABLE = 26,    // 0 or 1
    baRENDERSTATEFOGENABLE = 28,       // 0 or 1
    baRENDERSTATESPECULARENABLE = 29,  // 0 or 1
    baRENDERSTATEFOGCOLOUR = 34,       // packed ARGB
    baRENDERSTATEVERTEXALPHA = 42,     // 0 or 1: blend by vertex alpha
    baRENDERSTATETEXTUREADDRESSU = 44, // BaTextureAddress, one axis
    baRENDERSTATETEXTUREADDRESSV = 45, // BaTextureAddress, one axis
    // The address of a float, the mipmap bias; 1 when the device can
    // mipmap, 0 when it cannot (the caller then sets both filters linear).
    baRENDERSTATEMIPMAPBIAS = 46,
};

enum BaTextureAddress {
    baTEXTUREADDRESSWRAP = 1,
    baTEXTUREADDRESSMIRROR = 2,
    baTEXTUREADDRESSCLAMP = 3,
    baTEXTUREADDRESSBORDER = 4,
};

enum BaShadeMode {
    baSHADEMODEFLAT = 1,
    baSHADEMODEGOURAUD = 2,
};

enum BaTextureFilter {
    baTEXTUREFILTERNEAREST = 1,
    baTEXTUREFILTERLINEAR = 2,
    baTEXTUREFILTERMIPNEAREST = 3,
    baTEXTUREFILTERMIPLINEAR = 4,
    baTEXTUREFILTERLINEARMIPNEAREST = 5,
    baTEXTUREFILTERLINEARMIPLINEAR = 6,
};

// Where BaDeviceOpen takes the device's block from (the platform's device).
// Null, the default, means no device.
typedef BaDevice* (*BaDeviceProvider)();
void BaDeviceSetProvider(BaDeviceProvider provider);

// Opens device number 0 (the only one): registers the engine's copy of its
// block and the memory table, sends open with a, b, c, makes it current,
// fills the function table and opens the device-dependent modules. Returns
// the device's block, or null (another number, no device, a failed open, a
// failed module, or a device already open).
BaDevice* BaDeviceOpen(int32_t deviceNumber, void* a, void* b, intptr_t c);

// Starts the current device and opens the modules that need a running
// display. 1, or 0 (the device not current or already started, a failed
// start, a failed module).
int BaDeviceStart(BaDevice* device);

// Closes the display modules and stops the device. 1, or 0 when the device
// is not current or not started.
int BaDeviceStop(BaDevice* device);

// Stops the device when started, closes the device-dependent modules, sends
// close and forgets the device. 1, or 0 when it is not current.
int BaDeviceClose(BaDevice* device);

// Sends a request through the device's own block; 0 for a null device.
uint32_t BaDeviceSendRequest(BaDevice* device, int32_t request, void* a, void* b, intptr_t c);

// Driver choice before the start: the device's answer (1 or 0).
int BaDeviceGetDriverCount(BaDevice* device, int32_t* count);
// text: baDEVICEDRIVERINFOSIZE bytes.
int BaDeviceGetDriverInfo(BaDevice* device, int32_t index, char* text);
int BaDeviceGetDriver(BaDevice* device, int32_t* index);
int BaDeviceSetDriver(BaDevice* device, int32_t index);

// The current device (its own block), or null.
BaDevice* BaDeviceGetCurrent();
// 1 while the current device is started.
int BaDeviceIsStarted();

// The engine's copy of the current device's block. Never null: with no
// device open its functions do nothing and return 0 and its sizes are 0.
BaDevice* BaDeviceGetBlock();

// The engine's function table. Never null: with no device open every slot
// is BaDeviceFunctionDefault.
BaDeviceFunctionTable* BaDeviceGetFunctions();

// Calls a slot of the engine's function table; 0 for a slot out of range.
int32_t BaDeviceCall(int32_t slot, void* a, void* b, intptr_t c);

struct BaModuleStep;
// The module steps run at device open and at device start.
const BaModuleStep* _baDeviceOpenSteps();
const BaModuleStep* _baDeviceStartSteps();

// Engine start: no current device, the block copy and function table at
// their defaults.
void _baDeviceReset();
