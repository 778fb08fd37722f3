#include "engine/core/engine.h"

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/worlds/worlds.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>

// ------------------------------------------------------------ module steps

int _baModuleStepsOpen(const BaModuleStep* steps) {
    if (!steps) return 1;
    int opened = 0;
    for (; steps[opened].name; ++opened) {
        const BaModuleStep& step = steps[opened];
        if (step.open && !step.open()) {
            while (opened-- > 0) {
                if (steps[opened].close) steps[opened].close();
            }
            return 0;
        }
    }
    return 1;
}

void _baModuleStepsClose(const BaModuleStep* steps) {
    if (!steps) return;
    int count = 0;
    while (steps[count].name) ++count;
    while (count-- > 0) {
        if (steps[count].close) steps[count].close();
    }
}

namespace {

// The engine's modules in opening order; they close in the reverse order.
// The full order, each module taking its place (row name, steps) when it
// is built; a module not built yet has no row:
//    1. "memory"       memory table          _baMemoryOpen / _baMemoryClose
//    2. "debug"        debug handlers        _baDebugOpen / _baDebugClose
//    3. "file system"  file-system table     _baFileSystemOpen / _baFileSystemClose
//    4. "frames"       frames                _baFrameOpen / _baFrameClose
//    5. "images"       images                BaImageOpen / BaImageClose
//    6. "streams"      streams               _baStreamOpen / _baStreamClose
//    7. "database"     table database        _baDatabaseOpen / _baDatabaseClose
//    8. "clumps"       atomics and clumps    BaClumpOpen / BaClumpClose
//    9. "hulls"        hulls                 BaHullOpen / BaHullClose
//   10. "maths"        maths tables          _baMathsOpen / _baMathsClose
//   11. "matrix"       matrices              _baMatrixOpen / _baMatrixClose
//   12. "chunks"       chunk handler lists   _baChunkOpen / _baChunkClose
// The engine test holds the same list and checks the rows against it.
// Modules that need the device (lights, cameras, rasters, textures,
// materials) are not here: they open with the device (device.cpp).
// The images module's close reports 1 always; the step table wants none.
void imageClose() { BaImageClose(); }

const BaModuleStep kEngineSteps[] = {
    {"memory", _baMemoryOpen, _baMemoryClose},
    {"debug", _baDebugOpen, _baDebugClose},
    {"file system", _baFileSystemOpen, _baFileSystemClose},
    {"frames", _baFrameOpen, _baFrameClose},
    {"images", BaImageOpen, imageClose},
    {"streams", _baStreamOpen, _baStreamClose},
    {"database", _baDatabaseOpen, _baDatabaseClose},
    {"clumps", BaClumpOpen, BaClumpClose},
    {"hulls", BaHullOpen, BaHullClose},
    {"maths", _baMathsOpen, _baMathsClose},
    {"matrix", _baMatrixOpen, _baMatrixClose},
    {"chunks", _baChunkOpen, _baChunkClose},
    {nullptr, nullptr, nullptr},
};

bool gEngineStarted = false;

}  // namespace

const BaModuleStep* _baEngineSteps() { return kEngineSteps; }

int BaEngineStart() {
    if (gEngineStarted) return 1;
    _baDeviceReset();
    if (!_baModuleStepsOpen(kEngineSteps)) return 0;
    gEngineStarted = true;
    return 1;
}

int BaEngineStop() {
    if (!gEngineStarted) return 1;
    _baModuleStepsClose(kEngineSteps);
    gEngineStarted = false;
    return 1;
}

// ------------------------------------------------------- floating point

namespace {

constexpr uint32_t kFpuDefault = 0x037F;
constexpr uint32_t kPrecisionShift = 8;
constexpr uint32_t kRoundingShift = 10;

uint32_t gFpuControlWord = kFpuDefault;

int setField(int32_t value, uint32_t shift) {
    if (value < 0 || value > 3) return 0;
    gFpuControlWord = (gFpuControlWord & ~(3u << shift)) | (uint32_t(value) << shift);
    return 1;
}

}  // namespace

int BaFpuSetPrecision(int32_t precision) { return setField(precision, kPrecisionShift); }
int BaFpuSetRounding(int32_t rounding) { return setField(rounding, kRoundingShift); }
int32_t BaFpuGetPrecision() { return int32_t((gFpuControlWord >> kPrecisionShift) & 3); }
int32_t BaFpuGetRounding() { return int32_t((gFpuControlWord >> kRoundingShift) & 3); }
uint32_t BaFpuGetControlWord() { return gFpuControlWord; }

// ------------------------------------------------------------ processor

int BaCpuDetect(int32_t* vendor, int32_t* family, uint32_t* features) {
    int32_t v = baCPUVENDOROTHER;
    int32_t f = 0;
    uint32_t bits = 0;
    int found = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid_max makes the flags-register test for CPUID on 32-bit x86.
    if (__get_cpuid_max(0, nullptr) >= 1 && __get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        char name[13];
        std::memcpy(name, &ebx, 4);
        std::memcpy(name + 4, &edx, 4);
        std::memcpy(name + 8, &ecx, 4);
        name[12] = '\0';
        if (std::strcmp(name, "GenuineIntel") == 0) v = baCPUVENDORINTEL;
        if (std::strcmp(name, "AuthenticAMD") == 0) v = baCPUVENDORAMD;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            f = int32_t((eax >> 8) & 0xF);
            if (edx & (1u << 23)) bits |= baCPUFEATUREMMX;
            if (edx & (1u << 15)) bits |= baCPUFEATURECMOV;
            found = 1;
        }
    }
#endif
    if (!found) {
        v = baCPUVENDOROTHER;
        f = 0;
        bits = 0;
    }
    if (vendor) *vendor = v;
    if (family) *family = f;
    if (features) *features = bits;
    return found;
}

// ------------------------------------------------------------ file version

int32_t BaGetFileVersion() { return 259; }
