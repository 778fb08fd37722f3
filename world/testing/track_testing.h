// Test support for track descriptions: tables written into a database by
// column lists, a ring of gates round a rectangle, and a small world of
// three sectors with materials.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/worlds/worlds.h"
#include "world/testing/tables.h"

namespace wtest {

// One gate of a test ring.
struct Gate {
    BaVector position;
    BaVector direction;
    float leftRoad = -5.0f, rightRoad = 5.0f;
    float leftBarrier = -8.0f, rightBarrier = 8.0f;
    float leftGuide = -3.0f, rightGuide = 3.0f;
    float raceLine = 0.5f;
    float lighting = 1.0f;
    float speed = 10.0f;
};

// n gates evenly along the sides of an axis-aligned rectangle at height y
// from (x0, z0), running +x first (then +z, -x, -z): the right-hand side is
// the inside.
inline std::vector<Gate> RectangleRing(float x0, float z0, float width, float depth, int32_t perSide, float y = 1.0f) {
    std::vector<Gate> gates;
    const BaVector corners[4] = {{x0, y, z0}, {x0 + width, y, z0}, {x0 + width, y, z0 + depth}, {x0, y, z0 + depth}};
    for (int side = 0; side < 4; ++side) {
        const BaVector& a = corners[side];
        const BaVector& b = corners[(side + 1) % 4];
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        for (int32_t k = 0; k < perSide; ++k) {
            const float t = float(k) / float(perSide);
            Gate g;
            g.position = {a.x + dx * t, y, a.z + dz * t};
            g.direction = {dx / length, 0.0f, dz / length};
            gates.push_back(g);
        }
    }
    return gates;
}

inline const std::vector<Column>& WaypointColumns() {
    static const std::vector<Column> columns = {
        {"position", BA_DB_REAL, 3},    {"direction", BA_DB_REAL, 3},    {"speed", BA_DB_REAL, 1},
        {"leftroad", BA_DB_REAL, 1},    {"rightroad", BA_DB_REAL, 1},    {"leftbarrier", BA_DB_REAL, 1},
        {"rightbarrier", BA_DB_REAL, 1}, {"leftguide", BA_DB_REAL, 1},   {"rightguide", BA_DB_REAL, 1},
        {"raceline", BA_DB_REAL, 1},    {"lighting", BA_DB_REAL, 1},
    };
    return columns;
}

inline bool AddWaypointTable(BaDatabase* database, const std::vector<Gate>& gates) {
    std::vector<std::vector<Value>> rows;
    for (const Gate& g : gates)
        rows.push_back({std::vector<float>{g.position.x, g.position.y, g.position.z},
                        std::vector<float>{g.direction.x, g.direction.y, g.direction.z}, g.speed, g.leftRoad,
                        g.rightRoad, g.leftBarrier, g.rightBarrier, g.leftGuide, g.rightGuide, g.raceLine,
                        g.lighting});
    return AddTable(database, "waypoint", WaypointColumns(), rows);
}

// A world over (100..300)^3 whose origin is 0, with three empty sectors:
//   x < 200: y < 150 sector 0, else sector 1;  else sector 2
// (numbered in the order of BaWorldForAllSectors), and the materials in
// its material list (each with the texture given, or none).
inline BaWorld* ThreeSectorWorld(const std::vector<BaTexture*>& materialTextures) {
    BaBox box{{300, 300, 300}, {100, 100, 100}};
    BaWorld* world = BaWorldCreate(&box);
    if (!world) return nullptr;
    BaWorldSector* a = _baWorldSectorCreate();
    BaWorldSector* b = _baWorldSectorCreate();
    BaWorldSector* c = _baWorldSectorCreate();
    BaPlaneNode* split = _baWorldPlaneCreate(baWORLDNODEY, 150.0f, &a->node, &b->node);
    BaPlaneNode* root = _baWorldPlaneCreate(baWORLDNODEX, 200.0f, &split->node, &c->node);
    _baWorldSetRoot(world, &root->node);
    for (BaTexture* texture : materialTextures) {
        BaMaterial* material = BaMaterialCreate();
        if (texture) BaMaterialSetTexture(material, texture);
        BaMaterialListAppend(&world->materials, material);  // the list keeps the reference
    }
    return world;
}

// A world over (100..300)^3 whose origin is 0, cut along x into n empty
// slabs of equal width (n from 1 to 16).
inline BaWorld* SlabWorld(int32_t n) {
    BaBox box{{300, 300, 300}, {100, 100, 100}};
    BaWorld* world = BaWorldCreate(&box);
    if (!world || n <= 1) return world;
    struct Build {
        int32_t n;
        BaWorldNode* node(int32_t lo, int32_t hi) {
            if (hi - lo == 1) return &_baWorldSectorCreate()->node;
            const int32_t mid = (lo + hi) / 2;
            const float x = 100.0f + 200.0f * float(mid) / float(n);
            return &_baWorldPlaneCreate(baWORLDNODEX, x, node(lo, mid), node(mid, hi))->node;
        }
    } build{n};
    _baWorldSetRoot(world, build.node(0, n));
    return world;
}

// A clump of one atomic: a four-sided pyramid of the size (base at height
// 0, apex at height `size`, the highest point), with texture coordinates,
// its material textured when a texture is given, else of the colour.
inline BaClump* PyramidClump(BaTexture* texture, BaColour colour, float size) {
    BaGeometry* geometry = BaGeometryCreate(5, 4, 1, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
    BaMaterial* material = BaMaterialCreate();
    if (!geometry || !material) return nullptr;
    BaMaterialSetColour(material, &colour);
    if (texture) BaMaterialSetTexture(material, texture);
    BaMorphTarget& shape = geometry->morphTargets[0];
    const BaVector vertices[5] = {{-size, 0, -size}, {size, 0, -size}, {size, 0, size}, {-size, 0, size}, {0, size, 0}};
    for (int i = 0; i < 5; ++i) {
        shape.vertices[i] = vertices[i];
        shape.normals[i] = {0.0f, 1.0f, 0.0f};
        geometry->texCoords[i] = BaTexCoordPack(float(i % 2), float(i / 2 % 2));
    }
    for (int t = 0; t < 4; ++t) {
        BaGeometryTriangle& tri = geometry->triangles[t];
        tri.vertices[0] = uint16_t(t);
        tri.vertices[1] = 4;
        tri.vertices[2] = uint16_t((t + 1) % 4);
        tri.material = BaMaterialAddReference(material);
    }
    BaMaterialDestroy(material);
    float radius;
    BaVector centre;
    if (BaGeometryComputeBoundingSphere(geometry, 0, &radius, &centre))
        BaGeometrySetBoundingSphere(geometry, 0, radius, &centre);
    BaClump* clump = BaClumpCreate();
    BaAtomic* atomic = BaAtomicCreate();
    clump->frame = BaFrameCreate();
    BaAtomicSetGeometry(atomic, geometry);
    _baFrameAttachObject(clump->frame, &atomic->object);
    BaClumpAddAtomic(clump, atomic);
    return clump;
}

// The world's sectors in the order of BaWorldForAllSectors.
inline std::vector<BaWorldSector*> Sectors(BaWorld* world) {
    std::vector<BaWorldSector*> sectors;
    BaWorldForAllSectors(
        world,
        [](BaWorldSector* s, void* data) {
            static_cast<std::vector<BaWorldSector*>*>(data)->push_back(s);
            return 1;
        },
        &sectors);
    return sectors;
}

}  // namespace wtest
