// Geometries, their key shapes and morph keys.

#include "engine/geometry/geometry.h"

#include <cstddef>
#include <cstring>

#include "engine/core/device.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"

namespace {

// Byte counts as the memory table takes them; false beyond its reach.
bool fitsTable(size_t count, size_t elementSize, size_t extra, size_t* bytes) {
    // Dividing the limit, instead of multiplying the count, keeps the test itself from
    // overflowing: with 12-byte elements and no extra, 357913941 passes (4294967292 bytes) and
    // 357913942 does not. The caller's extra must not exceed UINT32_MAX.
    if (elementSize != 0 && count > (UINT32_MAX - extra) / elementSize) return false;
    *bytes = count * elementSize + extra;
    return true;
}

// Tests against the key shapes made so far, not the capacity, since entries past that count are
// not filled in yet.
bool validMorphTarget(const BaGeometry* geometry, int32_t index) {
    return geometry && index >= 0 && index < geometry->numMorphTargets;
}

// List links point at the link inside a key, so its offset is subtracted to reach the key. The
// list head lies in the geometry and must not be passed here.
BaInterpolator* keyOfGeometryLink(BaLink* link) {
    return reinterpret_cast<BaInterpolator*>(reinterpret_cast<char*>(link) -
                                             offsetof(BaInterpolator, geometryLink));
}

BaInterpolator* keyOfChainLink(BaLink* link) {
    return reinterpret_cast<BaInterpolator*>(reinterpret_cast<char*>(link) - offsetof(BaInterpolator, chainLink));
}

uint32_t packUnits(float value) {
    if (!(value > 0.0f)) return 0;  // negative, zero and not a number
    // Tested before the conversion, so that huge values never reach the integer conversion; the
    // limit is 4095 / 128 = 31.9921875.
    if (value >= 4095.0f / baTEXCOORDUNIT) return 4095;
    int32_t units = BaFloatToInt(value * baTEXCOORDUNIT);
    // A result above 4095 would spill out of its 12 bits, and for u that means into the bits of v.
    return units < 0 ? 0u : units > 4095 ? 4095u : uint32_t(units);
}

}  // namespace

// ---------------------------------------------------------------- texture coordinates

uint32_t BaTexCoordPack(float u, float v) { return packUnits(u) | (packUnits(v) << 12); }

// Reverses the packing: u = 1 and v = 0.5 are 128 and 64 units, packed as 0x40080, and come back
// as 1 and 0.5.
void BaTexCoordUnpack(uint32_t packed, float* u, float* v) {
    if (u) *u = float(packed & 0xFFF) / baTEXCOORDUNIT;
    if (v) *v = float((packed >> 12) & 0xFFF) / baTEXCOORDUNIT;
}

// ---------------------------------------------------------------- geometry

BaGeometry* BaGeometryCreate(int32_t numVertices, int32_t numTriangles, int32_t capacity, uint32_t flags) {
    if (numVertices < 0 || numTriangles < 0 || capacity < 1) return nullptr;
    size_t blockBytes, texBytes = 0, triangleBytes = 0;
    // All sizes are worked out before the first allocation, so a count that is too large returns
    // with nothing to undo.
    if (!fitsTable(size_t(capacity), sizeof(BaMorphTarget), sizeof(BaGeometry), &blockBytes)) return nullptr;
    // The flags are stored unchanged even without vertices, so a set flag does not prove that
    // texCoords is non-null.
    const bool texCoords = (flags & baGEOMETRYANYTEXCOORDS) != 0 && numVertices > 0;
    if (texCoords && !fitsTable(size_t(numVertices), sizeof(uint32_t), 0, &texBytes)) return nullptr;
    if (numTriangles > 0 && !fitsTable(size_t(numTriangles), sizeof(BaGeometryTriangle), 0, &triangleBytes))
        return nullptr;

    auto* geometry = static_cast<BaGeometry*>(BaMemoryAllocate(blockBytes));
    if (!geometry) return nullptr;
    // Clears the record only. The key-shape array behind it stays uninitialised until
    // BaGeometryAddMorphTarget fills an entry, so loops must stop at numMorphTargets.
    std::memset(geometry, 0, sizeof(BaGeometry));
    geometry->type = baOBJECTGEOMETRY;
    geometry->flags = uint8_t(flags);
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVertices;
    geometry->morphTargetCapacity = capacity;
    geometry->numMorphTargets = 0;
    BaLinkInit(&geometry->interpolators);
    geometry->morphTargets = reinterpret_cast<BaMorphTarget*>(geometry + 1);
    static_assert(sizeof(BaGeometry) % alignof(BaMorphTarget) == 0, "key shapes follow the record aligned");

    if (texCoords) {
        geometry->texCoords = static_cast<uint32_t*>(BaMemoryAllocate(texBytes));
        if (!geometry->texCoords) {
            BaMemoryFree(geometry);
            return nullptr;
        }
    }
    if (numTriangles > 0) {
        geometry->triangles = static_cast<BaGeometryTriangle*>(BaMemoryAllocate(triangleBytes));
        if (!geometry->triangles) {
            BaMemoryFree(geometry->texCoords);
            BaMemoryFree(geometry);
            return nullptr;
        }
        // BaGeometryDestroy releases every non-null material, so the pointers must be null before
        // a caller can fill some of them and give up halfway.
        for (int32_t i = 0; i < numTriangles; ++i) geometry->triangles[i].material = nullptr;
    }
    // Needs the flags, vertex count and capacity set above. The capacity is at least 1, so this
    // fails only when the vertex block can't be had.
    if (!BaGeometryAddMorphTarget(geometry, nullptr)) {
        BaMemoryFree(geometry->triangles);
        BaMemoryFree(geometry->texCoords);
        BaMemoryFree(geometry);
        return nullptr;
    }
    geometry->ambient = 0.2f;
    geometry->diffuse = 0.6f;
    geometry->specular = 0.6f;
    return geometry;
}

BaGeometry* BaGeometryCreateEmpty(float radius) {
    BaGeometry* geometry = BaGeometryCreate(0, 0, 1, 0);
    if (!geometry) return nullptr;
    const BaVector origin{0.0f, 0.0f, 0.0f};
    BaGeometrySetBoundingSphere(geometry, 0, radius, &origin);
    // The answer is ignored: the geometry is returned even when the device did not build its data.
    BaGeometryInstance(geometry);
    return geometry;
}

int BaGeometryDestroy(BaGeometry* geometry) {
    if (!geometry) return 0;
    BaGeometryUninstance(geometry);
    BaMemoryFree(geometry->texCoords);
    // The normals lie in the same block as the positions, so freeing vertices releases both.
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) BaMemoryFree(geometry->morphTargets[i].vertices);
    for (int32_t i = 0; i < geometry->numTriangles; ++i) {
        if (geometry->triangles[i].material) BaMaterialDestroy(geometry->triangles[i].material);
    }
    // Destroying a key unlinks it, which moves the head on to the next one; the list is empty when
    // the head points at itself. Each key also leaves its chain, which may hold keys of other
    // geometries.
    while (geometry->interpolators.next != &geometry->interpolators)
        BaInterpolatorDestroy(keyOfGeometryLink(geometry->interpolators.next));
    BaMemoryFree(geometry->triangles);
    // The key-shape array goes with this block, so its vertex blocks have to be freed earlier.
    BaMemoryFree(geometry);
    return 1;
}

int BaGeometryAddMorphTarget(BaGeometry* geometry, int32_t* index) {
    if (!geometry || geometry->numMorphTargets >= geometry->morphTargetCapacity) return 0;
    const bool normals = (geometry->flags & baGEOMETRYNORMALS) != 0;
    BaMorphTarget target{};
    if (geometry->numVertices > 0) {
        size_t bytes;
        // Normals double the number of vectors: 100 vertices take 200 vectors, 2400 bytes, and the
        // normals start at vector 100.
        if (!fitsTable(size_t(geometry->numVertices) * (normals ? 2 : 1), sizeof(BaVector), 0, &bytes)) return 0;
        target.vertices = static_cast<BaVector*>(BaMemoryAllocate(bytes));
        if (!target.vertices) return 0;
        if (normals) target.normals = target.vertices + geometry->numVertices;
    }
    // Counted only once the vertex block exists, so a failure leaves the geometry as it was.
    const int32_t n = geometry->numMorphTargets++;
    geometry->morphTargets[n] = target;
    if (index) *index = n;
    return 1;
}

int BaGeometryComputeBoundingSphere(const BaGeometry* geometry, int32_t morphTarget, float* radius,
                                    BaVector* centre) {
    if (!validMorphTarget(geometry, morphTarget)) return 0;
    const BaMorphTarget& target = geometry->morphTargets[morphTarget];
    float largest = 0.0f;
    if (target.vertices) {
        for (int32_t i = 0; i < geometry->numVertices; ++i) {
            const BaVector& p = target.vertices[i];
            // Squared distances are enough for comparing and leave one square root for the end: a
            // farthest vertex at (3, 4, 0) gives 25 and a radius of 5.
            const float squared = p.x * p.x + p.y * p.y + p.z * p.z;
            if (squared > largest) largest = squared;
        }
    }
    if (radius) *radius = BaSqrt(&largest);
    if (centre) *centre = BaVector{0.0f, 0.0f, 0.0f};
    return 1;
}

int BaGeometrySetBoundingSphere(BaGeometry* geometry, int32_t morphTarget, float radius, const BaVector* centre) {
    if (!validMorphTarget(geometry, morphTarget) || !centre) return 0;
    geometry->morphTargets[morphTarget].centre = *centre;
    geometry->morphTargets[morphTarget].radius = radius;
    return 1;
}

int BaGeometryTransform(BaGeometry* geometry, const BaMatrix* matrix) {
    if (!geometry || !matrix) return 0;
    // Must succeed before any vertex is touched, so without a device the geometry is left
    // untransformed.
    if (!BaGeometryUninstance(geometry)) return 0;
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        BaMorphTarget& target = geometry->morphTargets[m];
        for (int32_t i = 0; target.vertices && i < geometry->numVertices; ++i)
            BaMatrixTransformPoint(&target.vertices[i], matrix);
        for (int32_t i = 0; target.normals && i < geometry->numVertices; ++i) {
            BaMatrixTransformVector(&target.normals[i], matrix);
            // A matrix that scales would change the length of the normals, so they are brought
            // back to unit length.
            BaVectorNormalise(&target.normals[i], &target.normals[i]);
        }
        float radius;
        BaVector centre;
        BaGeometryComputeBoundingSphere(geometry, m, &radius, &centre);
        BaGeometrySetBoundingSphere(geometry, m, radius, &centre);
    }
    // A 0 from here comes after the vertices have changed; calling again with the same matrix
    // would transform them twice.
    return BaGeometryInstance(geometry);
}

uint32_t* BaGeometryGetTexCoords(BaGeometry* geometry) { return geometry ? geometry->texCoords : nullptr; }
int32_t BaGeometryGetNumVertices(const BaGeometry* geometry) { return geometry ? geometry->numVertices : 0; }
int32_t BaGeometryGetNumTriangles(const BaGeometry* geometry) { return geometry ? geometry->numTriangles : 0; }
BaGeometryTriangle* BaGeometryGetTriangles(BaGeometry* geometry) { return geometry ? geometry->triangles : nullptr; }

// The pointer leads into the geometry's own block, which the caller must not free. It is also null
// for an existing key shape without vertices.
BaVector* BaGeometryGetVertices(BaGeometry* geometry, int32_t morphTarget) {
    return validMorphTarget(geometry, morphTarget) ? geometry->morphTargets[morphTarget].vertices : nullptr;
}

BaVector* BaGeometryGetNormals(BaGeometry* geometry, int32_t morphTarget) {
    return validMorphTarget(geometry, morphTarget) ? geometry->morphTargets[morphTarget].normals : nullptr;
}

int BaGeometryUninstance(BaGeometry* geometry) {
    if (!geometry) return 0;
    return BaDeviceCall(baDEVICEFNGEOMETRYUNINSTANCE, geometry, nullptr, 0) ? 1 : 0;
}

int BaGeometryInstance(BaGeometry* geometry) {
    if (!geometry) return 0;
    return BaDeviceCall(baDEVICEFNGEOMETRYINSTANCE, geometry, nullptr, 0) ? 1 : 0;
}

// ---------------------------------------------------------------- morph keys

BaInterpolator* BaInterpolatorCreate(BaGeometry* geometry, int32_t startMorphTarget, int32_t endMorphTarget,
                                     float duration) {
    // Written as a negated comparison so that a duration that is not a number is refused too.
    if (!geometry || !(duration > 0.0f)) return nullptr;
    auto* key = static_cast<BaInterpolator*>(BaMemoryAllocate(sizeof(BaInterpolator)));
    if (!key) return nullptr;
    key->startMorphTarget = startMorphTarget;
    key->endMorphTarget = endMorphTarget;
    key->reciprocalDuration = 0.0f;
    // A duration of 0.25 gives 4; a key that starts and ends on the same shape keeps 0.
    if (startMorphTarget != endMorphTarget) key->reciprocalDuration = 1.0f / duration;
    key->duration = duration;
    // The link must form a ring of its own first, because destroying, unlinking or moving the key
    // removes it from whatever ring it is in.
    BaLinkInit(&key->chainLink);
    BaLinkInsertAfter(&geometry->interpolators, &key->geometryLink);
    return key;
}

int BaInterpolatorDestroy(BaInterpolator* key) {
    if (!key) return 0;
    // Both links come out before the key is freed, or its neighbours would point into freed
    // memory.
    BaLinkRemove(&key->chainLink);
    BaLinkRemove(&key->geometryLink);
    BaMemoryFree(key);
    return 1;
}

int BaInterpolatorInsertAfter(BaInterpolator* key, BaInterpolator* next) {
    if (!key || !next) return 0;
    // Without this the removal below would take the key out of its own chain.
    if (key == next) return 1;
    // Only this one key moves, not those behind it: in a chain A, B, C, inserting C after A gives
    // A, C, B.
    BaLinkRemove(&next->chainLink);
    BaLinkInsertAfter(&key->chainLink, &next->chainLink);
    return 1;
}

int BaInterpolatorUnlink(BaInterpolator* key) {
    if (!key) return 0;
    BaLinkRemove(&key->chainLink);
    return 1;
}

BaInterpolator* BaInterpolatorGetNext(BaInterpolator* key) {
    // A chain has no separate head, so every link in it belongs to a key. A walk must stop on
    // returning to its first key, since null never marks the end.
    return key ? keyOfChainLink(key->chainLink.next) : nullptr;
}
