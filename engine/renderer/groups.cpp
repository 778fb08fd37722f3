// Material groups of geometries and world sectors: the order of their
// triangles and the work mesh of a geometry's group.
#include "engine/renderer/renderer.h"

#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/render/workmesh.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"

#include <cstdint>
#include <functional>

// The opaque 565 raster format, the one world polygons need no blending for.
namespace {
constexpr uint8_t kOpaqueFormat = 2;
}

// Sorts opaque materials first, then translucent ones, then triangles with no material. Within a
// class the address decides, which only serves to keep triangles of one material together. The
// result is 0 only for the same material pointer.
int _baGeometryTriangleCompare(const BaGeometryTriangle* a, const BaGeometryTriangle* b) {
    const BaMaterial* ma = a->material;
    const BaMaterial* mb = b->material;
    if (ma == mb) return 0;
    if (!ma) return 1;
    if (!mb) return -1;
    const bool translucentA = ma->opacity != 255, translucentB = mb->opacity != 255;
    if (translucentA != translucentB) return translucentA ? 1 : -1;
    return std::less<const BaMaterial*>()(ma, mb) ? -1 : 1;
}

// Marks the vertices the group uses, numbers them in geometry order, then copies them and rewrites
// the triangles with the new numbers. The caller destroys the returned mesh.
BaWorkMesh* _baGeometryBuildGroupMesh(BaGeometry* geometry, BaGeometryTriangle* const* triangles,
                                      int32_t count) {
    if (!geometry || !triangles || count < 0 || geometry->numVertices <= 0 || geometry->numMorphTargets < 1)
        return nullptr;
    const BaMorphTarget& target = geometry->morphTargets[0];
    if (!target.vertices) return nullptr;
    const int32_t vertexCount = geometry->numVertices;

    // Work index of every geometry vertex the group uses, -1 for the rest.
    auto* numbers = static_cast<int32_t*>(BaMemoryAllocate(size_t(vertexCount) * sizeof(int32_t)));
    if (!numbers) return nullptr;
    for (int32_t i = 0; i < vertexCount; ++i) numbers[i] = -1;
    // Counting and filling use this same test, so the triangles written match the count allocated
    // and no corner maps to -1.
    auto valid = [&](const BaGeometryTriangle* t) {
        return t && t->vertices[0] < vertexCount && t->vertices[1] < vertexCount && t->vertices[2] < vertexCount;
    };
    int32_t triangleCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!valid(triangles[i])) continue;
        ++triangleCount;
        for (uint16_t v : triangles[i]->vertices) numbers[v] = 0;
    }
    int32_t used = 0;
    // Each mark of 0 becomes the next number. With six vertices and the triangle (4, 1, 3),
    // numbers ends as -1, 0, -1, 1, 2, -1.
    for (int32_t i = 0; i < vertexCount; ++i)
        if (numbers[i] == 0) numbers[i] = used++;

    BaWorkMesh* mesh = BaWorkMeshCreate(used, triangleCount);
    if (!mesh) {
        BaMemoryFree(numbers);
        return nullptr;
    }
    for (int32_t i = 0; i < vertexCount; ++i) {
        const int32_t k = numbers[i];
        if (k < 0) continue;
        BaWorkVertex& w = mesh->vertices[k];
        w.x = target.vertices[i].x;
        w.y = target.vertices[i].y;
        w.z = target.vertices[i].z;
        if (target.normals) {
            w.nx = target.normals[i].x;
            w.ny = target.normals[i].y;
            w.nz = target.normals[i].z;
        } else {
            w.nx = w.ny = w.nz = 0.0f;
        }
        w.u = w.v = 0.0f;
        if (geometry->texCoords) BaTexCoordUnpack(geometry->texCoords[i], &w.u, &w.v);
        // Keeps the way back from a work vertex to its geometry vertex.
        w.source = uint32_t(i);
    }
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        const BaGeometryTriangle* t = triangles[i];
        if (!valid(t)) continue;
        // The second and third corners swap places.
        mesh->triangles[out++] = BaWorkTriangle{{uint32_t(numbers[t->vertices[0]]), uint32_t(numbers[t->vertices[2]]),
                                                 uint32_t(numbers[t->vertices[1]])}};
    }
    BaMemoryFree(numbers);
    return mesh;
}

// Sorting by this key puts blended polygons after the rest as long as indices stay below 256. The
// key holds the index within the sector, not the list index, so it compares only within one
// sector.
int32_t _baWorldSectorPolygonKey(const BaWorld* world, const BaWorldSector* sector, int32_t polygon) {
    if (!world || !sector || !sector->polygons || polygon < 0 || polygon >= sector->numPolygons) return -1;
    const uint32_t index = sector->polygons[polygon].material;
    // Added in 64 bits: a base of 0xFFFFFFFF plus 1 would wrap to entry 0 in 32 bits and pass the
    // range check.
    const uint64_t listIndex = uint64_t(sector->materialBase) + index;
    if (listIndex >= uint64_t(BaWorldGetNumMaterials(world))) return -1;
    const BaMaterial* material = BaWorldGetMaterial(world, int32_t(listIndex));
    if (!material) return -1;
    // Either cause is enough. The mask drops the top bit of the format, so 0x82 counts as 2 and
    // stays opaque, while 3 is blended even at opacity 255.
    bool blended = material->opacity < 255;
    if (material->texture && material->texture->raster &&
        (material->texture->raster->formatCode & 0x7Fu) != kOpaqueFormat)
        blended = true;
    return int32_t(index) + (blended ? 256 : 0);
}
