// Engine start-up and shutdown, module steps, processor services and the
// file version number.
#pragma once

#include <cstdint>

// One module's part in a start-up sequence: `open` returns 1 on success,
// `close` undoes a successful open. A table of steps ends with a row whose
// name is null.
struct BaModuleStep {
    const char* name;
    int (*open)();
    void (*close)();
};

// Opens the steps of a table in order. When one fails, the steps already
// opened are closed again, last first, and the result is 0; 1 when every
// step opened.
int _baModuleStepsOpen(const BaModuleStep* steps);

// Closes every step of a table, last first.
void _baModuleStepsClose(const BaModuleStep* steps);

// The engine's own table of module steps, in opening order.
const BaModuleStep* _baEngineSteps();

// Opens the engine's modules in their fixed order (memory table and debug
// handlers first). On a failure the modules already opened are closed again
// and the result is 0. Starting an engine that is already started does
// nothing and returns 1.
int BaEngineStart();

// Closes the engine's modules in the reverse order; nothing when the engine
// is not started. Returns 1.
int BaEngineStop();

// Floating-point control. The engine never changes the processor's own mode:
// arithmetic is IEEE single or double as the compiler emits it, and every
// float-to-integer conversion of the engine (BaFloatToInt) rounds down
// whatever is set here. The two calls only record the requested fields of
// an x87-style control word (precision in bits 8-9, rounding in bits 10-11)
// so that the setting can be read back. A value outside 0-3 is refused (0).
enum BaFpuPrecision {
    baFPUPRECISIONSINGLE = 0,
    baFPUPRECISIONDOUBLE = 2,
    baFPUPRECISIONEXTENDED = 3,
};

enum BaFpuRounding {
    baFPUROUNDNEAREST = 0,
    baFPUROUNDDOWN = 1,
    baFPUROUNDUP = 2,
    baFPUROUNDTOWARDZERO = 3,
};

int BaFpuSetPrecision(int32_t precision);
int BaFpuSetRounding(int32_t rounding);
int32_t BaFpuGetPrecision();
int32_t BaFpuGetRounding();
// The recorded control word; 0x037F (extended precision, round to nearest,
// exceptions masked) until a field is set.
uint32_t BaFpuGetControlWord();

enum BaCpuVendor {
    baCPUVENDOROTHER = 0,
    baCPUVENDORINTEL = 1,
    baCPUVENDORAMD = 3,
};

enum BaCpuFeature {
    baCPUFEATUREMMX = 1,
    baCPUFEATURECMOV = 2,
};

// Identifies the processor: vendor (BaCpuVendor), family (bits 8-11 of the
// signature) and features (BaCpuFeature bits). Returns 0, with every output
// 0, when the processor cannot identify itself (no CPUID, or not an x86);
// else 1. Null outputs are skipped.
int BaCpuDetect(int32_t* vendor, int32_t* family, uint32_t* features);

// The version number that versioned engine files carry and require.
int32_t BaGetFileVersion();
