// Model and scene files: worlds (wrld, nohs), geometry and materials (geom,
// mlst, matl, texr), clumps (clmp, frml), hulls, cameras and texture
// dictionaries (DiCT, TeXt), read through a memory stream, a file and a
// stream inside a compound file, with an in-memory surface device started
// (materials, textures and cameras open with it). The first byte picks the
// chunk type to find; what is read is released.
#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "fuzz/fuzz_common.h"
#include "world/track/texdict.h"

namespace {

// Each run reduces the first input byte to an index into these twelve types: 14 gives 14 % 12 = 2,
// baCHUNKGEOMETRY. The remaining bytes are searched for that chunk through each stream handed
// over, and ReadOne reads it where the search succeeds, then passes the result to the matching
// destroy call. Start comes before all of this and does its work on the first run only, so later
// runs share one engine and device.
const uint32_t kTypes[] = {baCHUNKWORLD,     baCHUNKNOHS,       baCHUNKGEOMETRY, baCHUNKMATERIALLIST,
                           baCHUNKMATERIAL,  baCHUNKTEXTURE,    baCHUNKCLUMP,    baCHUNKFRAMELIST,
                           baCHUNKHULL,      baCHUNKCAMERA,     zrCHUNKDICTIONARY, zrCHUNKTEXTURE};

// The static pointer marks the work as done. It is set before the device opens, but a failed start
// aborts the process, so no later run meets a half-started device.
void Start() {
    static kvtest::SurfaceDevice* device = nullptr;
    if (device) return;
    kvfuzz::StartEngine();
    device = new kvtest::SurfaceDevice;
    device->recorder().fill(baDEVICEFNGEOMETRYUNINSTANCE, 1);
    device->recorder().fill(baDEVICEFNGEOMETRYINSTANCE, 1);
    device->recorder().fill(baDEVICEFNWORLDINSTANCE, 1);
    device->recorder().fill(baDEVICEFNWORLDUNINSTANCE, 1);
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    // The order matters: the device is started only once it has opened, and the texture
    // dictionaries open only once it runs.
    if (!d || !BaDeviceStart(d) || !ZrTexDictionaryOpen()) {
        std::fprintf(stderr, "fuzz: the device did not start\n");
        std::abort();
    }
}

// The stream must already stand at a chunk of this type, as BaChunkFind leaves it, and it stays
// open for the caller to close. Result pointers begin as null, so a non-null one after the read
// was set by the reader.
void ReadOne(BaStream* s, uint32_t type) {
    switch (type) {
        case baCHUNKWORLD: {
            BaWorld* w = nullptr;
            int ok = BaChunkRead(s, type, &w, 0);
            // A reader that reports failure must not hand out an object: a caller trusting the
            // return value would never release it.
            if (w && !ok) __builtin_trap();
            if (w) BaWorldDestroy(w);
            return;
        }
        case baCHUNKNOHS: {
            BaNohs* n = nullptr;
            int ok = BaChunkRead(s, type, &n, 0);
            if (n && !ok) __builtin_trap();
            if (n) BaNohsDestroy(n);
            return;
        }
        case baCHUNKGEOMETRY: {
            BaGeometry* g = nullptr;
            int ok = BaChunkRead(s, type, &g, 0);
            if (g && !ok) __builtin_trap();
            if (g) BaGeometryDestroy(g);
            return;
        }
        case baCHUNKMATERIALLIST: {
            BaMaterialList list{};
            if (!BaMaterialListInit(&list)) return;
            BaChunkRead(s, type, &list, 0);
            // Runs whether or not the read succeeded, so a failed read has to leave the list in a
            // state that can still be destroyed.
            BaMaterialListDestroy(&list);
            return;
        }
        case baCHUNKMATERIAL: {
            BaMaterial* m = nullptr;
            int ok = BaChunkRead(s, type, &m, 0);
            if (m && !ok) __builtin_trap();
            if (m) BaMaterialDestroy(m);
            return;
        }
        case baCHUNKTEXTURE: {
            BaTexture* t = nullptr;
            BaChunkRead(s, type, &t, 0);
            if (t) BaTextureDestroy(t);
            return;
        }
        case baCHUNKCLUMP: {
            BaClump* c = nullptr;
            int ok = BaChunkRead(s, type, &c, 0);
            if (c && !ok) __builtin_trap();
            if (c) {
                // Geometries go first because they are reached through the clump.
                BaClumpDestroyGeometries(c);
                BaClumpDestroy(c);
            }
            return;
        }
        case baCHUNKFRAMELIST: {
            BaFrameList list{};
            if (BaChunkRead(s, type, &list, 0)) {
                // The first frame is taken as the root of the hierarchy. It is destroyed before
                // the list, whose array holds the pointer to it; an empty list has no first frame.
                if (list.count > 0) BaFrameDestroyHierarchy(list.frames[0]);
                _baFrameListDestroy(&list);
            } else if (list.frames || list.count) {
                // After a refused read the list must be as empty as it was before.
                __builtin_trap();
            }
            return;
        }
        case baCHUNKHULL: {
            BaHull* h = nullptr;
            int ok = BaChunkRead(s, type, &h, 0);
            if (h && !ok) __builtin_trap();
            if (h) BaHullDestroy(h);
            return;
        }
        case baCHUNKCAMERA: {
            BaCamera* c = nullptr;
            int ok = BaChunkRead(s, type, &c, 0);
            if (c && !ok) __builtin_trap();
            if (c) {
                // Fetched before the camera is destroyed, since the pointer lives inside it.
                BaFrame* f = c->object.frame;
                BaCameraDestroy(c);
                if (f) BaFrameDestroy(f);
            }
            return;
        }
        case zrCHUNKDICTIONARY: {
            BaTexDictionary* dictionary = BaTexDictionaryCreate();
            if (!dictionary) return;
            // The read below is given no object, so the dictionary is made current around it. It
            // is unset again before being destroyed, so that the current one is not left dangling.
            BaTexDictionarySetCurrent(dictionary);
            BaChunkRead(s, type, nullptr, 0);
            BaTexDictionarySetCurrent(nullptr);
            BaTexDictionaryDestroy(dictionary);
            return;
        }
        case zrCHUNKTEXTURE: {
            ZrTexDictionaryEntry entry{};
            int ok = BaChunkRead(s, type, &entry, 0);
            if (entry.image && !ok) __builtin_trap();
            if (entry.image) BaImageDestroy(entry.image);
            return;
        }
        default:
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    if (size < 1) return 0;
    const uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    kvfuzz::WithEveryStream(data + 1, size - 1, [&](BaStream* s) {
        if (BaChunkFind(s, type)) ReadOne(s, type);
    });
    return 0;
}
