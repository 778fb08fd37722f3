// Lens flare files ("flares.dat"): the input is the text, read by name as a
// file and as a stream inside a mounted compound file, with an in-memory
// surface device started and a loader that knows a few texture names. What
// a read loads is released; a refused read must leave the flare empty.
#include "engine/core/device.h"
#include "engine/flare/flare.h"
#include "engine/rasters/rasters.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/textures/textures.h"
#include "fuzz/fuzz_common.h"

#include <cstring>

namespace {

BaTexture* Loader(const char* name, const char* maskName) {
    static const char* const kKnown[] = {"glow", "ring", "halo"};
    bool known = false;
    for (const char* k : kKnown) known = known || std::strcmp(name, k) == 0;
    if (!known) return nullptr;
    BaRaster* raster = BaRasterCreate(4, 4, 0, baRASTERTYPETEXTURE);
    if (!raster) return nullptr;
    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) {
        BaRasterDestroy(raster);
        return nullptr;
    }
    BaTextureSetNames(texture, name, maskName);
    return texture;
}

void Start() {
    static kvtest::SurfaceDevice* device = nullptr;
    if (device) return;
    kvfuzz::StartEngine();
    device = new kvtest::SurfaceDevice;
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!d || !BaDeviceStart(d)) {
        std::fprintf(stderr, "fuzz: the device did not start\n");
        std::abort();
    }
    BaTextureSetLoader(Loader);
}

void ReadFlare(const char* name) {
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    if (!dictionary) std::abort();
    BaTexDictionary* before = BaTexDictionaryGetCurrent();
    BaTexDictionarySetCurrent(dictionary);
    BaLensFlare flare{};
    const int ok = BaLensFlareRead(&flare, name);
    if (ok != 1 && (flare.loaded || flare.elementCount != 0)) __builtin_trap();
    if (flare.loaded) {
        if (flare.elementCount < 1 || flare.elementCount > baLENSFLAREMAXELEMENTS) __builtin_trap();
        for (int32_t i = 0; i < flare.elementCount; ++i)
            if (!flare.elements[i].texture) __builtin_trap();
    }
    BaLensFlareRead(&flare, nullptr);  // forgets the elements; the dictionary holds the textures
    BaTexDictionarySetCurrent(before);
    BaTexDictionaryDestroy(dictionary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    ReadFlare(kvfuzz::WriteScratch(data, size, ".flares").c_str());
    if (!kvfuzz::MountScratchArchive(data, size)) std::abort();
    ReadFlare("input");
    BaCompoundFileUnmount();
    return 0;
}
