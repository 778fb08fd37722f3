// Render nodes of geometries and world sectors: material groups, their
// render materials and their pieces.
#include "engine/renderer/renderer.h"

#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/render/colourstream.h"
#include "engine/render/render.h"
#include "engine/render/rendernode.h"
#include "engine/render/workmesh.h"
#include "engine/worlds/worlds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// What a node build has made so far: the group records with their
// materials and the indexed meshes of their pieces. Until the node takes
// the materials over, the build holds one reference to each.
struct Build {
    BaRenderGroup* groups = nullptr;
    int32_t groupCount = 0;
    BaIndexedMesh** meshes = nullptr;
    int32_t pieceCount = 0;

    void releaseMaterials() {
        for (int32_t i = 0; i < groupCount; ++i) BaInterfaceRelease(groups[i].material);
        groupCount = 0;
    }
    void freeMeshes() {
        for (int32_t i = 0; i < pieceCount; ++i) BaIndexedMeshDestroy(meshes[i]);
        pieceCount = 0;
    }
};

BaRenderNode* asNode(BaInterface* object) { return reinterpret_cast<BaRenderNode*>(object); }

// From the second group on: a callback material that applies `next` after
// `previous` with only what differs, when the two allow it. The group's
// material: the callback (holding its own reference to `next`), else
// `next` itself. Takes over the caller's reference to `next`.
BaInterface* linkAfter(BaInterface* previous, BaInterface* next) {
    if (!previous) return next;
    BaInterface* callback = BaInterfaceCreate(BaCallbackRenderMaterialInit, sizeof(BaCallbackRenderMaterial));
    if (!callback) return next;
    if (!BaCallbackRenderMaterialLink(callback, previous, next)) {
        BaInterfaceRelease(callback);
        return next;
    }
    BaInterfaceRelease(next);
    return callback;
}

// Splits the mesh into its connected parts, appending each part to `parts`
// (room for at least its triangle count). Takes the mesh over. A split
// that fails for memory leaves the rest as one part.
int32_t splitParts(BaWorkMesh* mesh, BaWorkMesh** parts) {
    int32_t count = 0;
    BaWorkMesh* first = nullptr;
    BaWorkMesh* rest = nullptr;
    while (BaWorkMeshSplit(mesh, &first, &rest)) {
        parts[count++] = first;
        BaWorkMeshDestroy(mesh);
        mesh = rest;
    }
    parts[count++] = mesh;
    return count;
}

}  // namespace

// ---------------------------------------------------------------- geometries

BaRenderNode* _baGeometryBuildRenderNode(BaGeometry* geometry) {
    if (!geometry || geometry->numTriangles <= 0 || !geometry->triangles || geometry->numVertices <= 0 ||
        geometry->numMorphTargets < 1 || !geometry->morphTargets[0].vertices)
        return nullptr;
    const int32_t n = geometry->numTriangles;
    for (int32_t i = 0; i < n; ++i)
        if (!geometry->triangles[i].material) return nullptr;

    // Scratch: the sorted triangle pointers, the groups, the piece meshes
    // and their work meshes; every count is at most the triangle count.
    const size_t bytes = size_t(n) * (sizeof(BaGeometryTriangle*) + sizeof(BaRenderGroup) +
                                      sizeof(BaIndexedMesh*) + sizeof(BaWorkMesh*));
    void* scratch = BaMemoryAllocate(bytes);
    if (!scratch) return nullptr;
    auto* sorted = static_cast<BaGeometryTriangle**>(scratch);
    Build build;
    build.groups = reinterpret_cast<BaRenderGroup*>(sorted + n);
    build.meshes = reinterpret_cast<BaIndexedMesh**>(build.groups + n);
    auto* parts = reinterpret_cast<BaWorkMesh**>(build.meshes + n);

    for (int32_t i = 0; i < n; ++i) sorted[i] = &geometry->triangles[i];
    std::stable_sort(sorted, sorted + n, [](const BaGeometryTriangle* a, const BaGeometryTriangle* b) {
        return _baGeometryTriangleCompare(a, b) < 0;
    });

    const float surface[3] = {geometry->ambient, geometry->diffuse, geometry->specular};
    // The geometry vertex of every piece vertex, for a morphing node.
    // A group's vertices are at most three per triangle, and a split
    // keeps the count.
    const bool morphing = geometry->numMorphTargets > 1;
    uint16_t* map = morphing ? static_cast<uint16_t*>(BaMemoryAllocate(size_t(n) * 3 * sizeof(uint16_t))) : nullptr;
    int32_t mapCount = 0;
    if (morphing && !map) {
        BaMemoryFree(scratch);
        return nullptr;
    }
    BaInterface* previous = nullptr;  // the last group's standard material
    bool failed = false;

    for (int32_t start = 0; start < n && !failed;) {
        int32_t end = start + 1;
        while (end < n && _baGeometryTriangleCompare(sorted[start], sorted[end]) == 0) ++end;
        BaWorkMesh* mesh = _baGeometryBuildGroupMesh(geometry, sorted + start, end - start);
        BaInterface* standard = mesh ? BaStdRenderMaterialCreateFromMaterial(sorted[start]->material, surface) : nullptr;
        start = end;
        if (!standard) {
            BaWorkMeshDestroy(mesh);
            failed = true;
            break;
        }
        if (mesh->triangleCount == 0) {  // every triangle named a missing vertex
            BaWorkMeshDestroy(mesh);
            BaInterfaceRelease(standard);
            continue;
        }
        BaStdRenderMaterialFrom(standard)->lightingFlags = baSTDMATERIALSPECULAR;
        BaInterfaceAddRef(standard);  // kept as `previous` for the next group
        BaInterface* material = linkAfter(previous, standard);
        BaInterfaceRelease(previous);
        previous = standard;

        const int32_t partCount = splitParts(mesh, parts);
        BaRenderGroup& group = build.groups[build.groupCount++];
        group.material = material;
        group.pieceCount = 0;
        for (int32_t p = 0; p < partCount; ++p) {
            BaWorkMesh* part = parts[p];
            if (!failed && morphing && mapCount > 3 * n - part->vertexCount) failed = true;
            if (!failed && morphing)
                for (int32_t v = 0; v < part->vertexCount; ++v) map[mapCount++] = uint16_t(part->vertices[v].source);
            BaIndexedMesh* piece = failed ? nullptr : BaIndexedMeshCreate(part);
            if (piece) {
                build.meshes[build.pieceCount++] = piece;
                ++group.pieceCount;
            } else {
                failed = true;
            }
            BaWorkMeshDestroy(part);
        }
    }
    BaInterfaceRelease(previous);

    BaInterface* node = nullptr;
    if (!failed && build.groupCount > 0) {
        node = morphing ? BaMorphMeshNodeCreate(build.groupCount, build.groups, build.pieceCount, build.meshes,
                                                map, mapCount)
                        : BaMeshNodeCreate(build.groupCount, build.groups, build.pieceCount, build.meshes);
    }
    if (!node) build.releaseMaterials();  // a node holds them now
    build.freeMeshes();
    BaMemoryFree(map);
    BaMemoryFree(scratch);
    return asNode(node);
}

// ---------------------------------------------------------------- world sectors

BaRenderNode* _baWorldSectorBuildRenderNode(BaWorld* world, BaWorldSector* sector) {
    if (!world || !sector || !sector->polygons || sector->numPolygons <= 0 ||
        sector->numPolygons > baWORLDSECTORMAXPOLYGONS)
        return nullptr;
    const int32_t n = sector->numPolygons;

    // Polygon indices by key; polygons without a material are left out.
    uint8_t order[baWORLDSECTORMAXPOLYGONS];
    int32_t keys[baWORLDSECTORMAXPOLYGONS];
    int32_t count = 0;
    for (int32_t p = 0; p < n; ++p) {
        keys[p] = _baWorldSectorPolygonKey(world, sector, p);
        if (keys[p] >= 0) order[count++] = uint8_t(p);
    }
    std::stable_sort(order, order + count, [&](uint8_t a, uint8_t b) { return keys[a] < keys[b]; });

    BaRenderGroup groups[baWORLDSECTORMAXPOLYGONS];
    BaIndexedMesh* meshes[baWORLDSECTORMAXPOLYGONS];
    Build build;
    build.groups = groups;
    build.meshes = meshes;
    bool failed = false;
    for (int32_t start = 0; start < count && !failed;) {
        int32_t end = start + 1;
        while (end < count && keys[order[end]] == keys[order[start]]) ++end;
        const int32_t materialIndex = int32_t(sector->materialBase + sector->polygons[order[start]].material);
        BaInterface* stream = nullptr;
        BaWorkMesh* mesh = _baWorldSectorBuildGroupMesh(world, sector, order + start, end - start, &stream);
        start = end;
        if (!mesh) {
            failed = true;
            break;
        }
        if (mesh->triangleCount == 0) {  // nothing of the group could be decoded
            BaWorkMeshDestroy(mesh);
            BaInterfaceRelease(stream);
            continue;
        }
        BaInterface* standard = BaStdRenderMaterialCreateFromMaterial(BaWorldGetMaterial(world, materialIndex),
                                                                      world->surface);
        BaInterface* pair =
            standard ? BaInterfaceCreate(BaPairRenderMaterialInit, sizeof(BaPairRenderMaterial)) : nullptr;
        BaIndexedMesh* piece = pair ? BaIndexedMeshCreate(mesh) : nullptr;
        if (pair) {
            BaPairRenderMaterialSetB(pair, standard);
            BaPairRenderMaterialSetA(pair, stream);
        }
        BaInterfaceRelease(standard);
        BaInterfaceRelease(stream);
        BaWorkMeshDestroy(mesh);
        if (!piece) {
            BaInterfaceRelease(pair);
            failed = true;
            break;
        }
        // A pair never links to the group before it: it stays the group's
        // material.
        groups[build.groupCount++] = BaRenderGroup{pair, 1};
        meshes[build.pieceCount++] = piece;
    }

    BaInterface* node = nullptr;
    if (!failed && build.groupCount > 0) {
        node = BaPackedMeshNodeCreate(build.groupCount, groups, build.pieceCount, meshes);
        if (!node) node = BaMeshNodeCreate(build.groupCount, groups, build.pieceCount, meshes);
    }
    if (!node) build.releaseMaterials();
    build.freeMeshes();
    return asNode(node);
}
