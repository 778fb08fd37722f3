// The world builder: turns a triangle mesh with materials into a BSP world
// as the engine reads it, and writes it with the engine's world writer.
//
// The mesh is given in the owner's coordinates. The builder
//   - makes the world over the mesh's box (BaWorldCreate picks the origin),
//     so every stored coordinate is relative to that origin and positive;
//   - splits space with axis-aligned planes at the median of the triangles'
//     centres along the longest side of what is being split, so that
//     sectors balance; triangles that cross a plane are cut along it, the
//     cut corners found from the edge's ends in a fixed order so that
//     neighbours cut along the same edge share the same new vertex;
//   - stops splitting where the triangles fit one sector: at most 256
//     vertices and polygons (at most 255 of one material), within the
//     sector size asked for, with a collision tree that holds them;
//     at most baWORLDMAXDEPTH planes deep;
//   - stores vertices with their normal in 1/128 units and their pre-lit
//     intensity, and each polygon's corner texture coordinates in the
//     world's form: six 16-bit values in 1/4096 units (wide polygon
//     data) or six bytes with a shift. Each polygon's coordinates are moved
//     by whole repeats to start near 0; the texture wraps.
//
// Triangles face the side that (P1 - P0) x (P2 - P0) points to: collision
// normals come out of that product and spheres only meet front faces.
//
// Needs the engine started with a device (materials and textures open).
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/worlds/worlds.h"

struct BaStream;
struct BaTexture;

struct KtMeshVertex {
    BaVector position;   // owner coordinates
    BaVector normal;     // unit length
    uint8_t intensity;   // pre-lit light level, 255 full
};

struct KtMeshTriangle {
    uint32_t vertices[3];  // indices into the mesh's vertices
    uint32_t material;     // index into the mesh's materials
    float uv[3][2];        // texture u, v of each corner, in texture repeats
};

// A world material: a texture by name (with an optional mask), or a plain
// colour when the texture name is empty.
struct KtMaterialDesc {
    const char* texture;  // null or empty: untextured
    const char* mask;     // null or empty: no mask
    BaColour colour;      // for untextured materials
};

// A mesh as arrays that the caller owns.
struct KtMesh {
    const KtMeshVertex* vertices;
    int32_t numVertices;
    const KtMeshTriangle* triangles;
    int32_t numTriangles;
    const KtMaterialDesc* materials;
    int32_t numMaterials;  // at most 256
};

struct KtWorldOptions {
    int32_t widePolygonData;     // 1: 16-bit coordinates (12 bytes per polygon); 0: bytes and a shift
    int32_t maxSectorPolygons;   // a sector holds at most this many (1 .. 256)
    float maxSectorSide;         // longest side of a sector's triangles; 0: no limit
};

// 256 polygons a sector, no side limit, wide polygon data.
KtWorldOptions KtWorldOptionsDefault();

// What a built (or read) world holds, for checks and reports.
struct KtWorldStats {
    int32_t sectors;
    int32_t planes;
    int32_t depth;            // most planes on a path from the root to a sector
    int32_t polygons;         // over all sectors
    int32_t vertices;
    int32_t maxSectorPolygons;
    int32_t maxSectorVertices;
    int32_t maxMaterialRun;   // most polygons of one material in a sector
    int32_t sectorsWithTree;  // sectors with a collision tree
    int32_t maxTreeNode;      // largest collision-tree node number reached
    int32_t maxTreeLeaf;      // most polygons in one collision-tree leaf
    int32_t soundTrees;       // sectors whose tree _baWorldCollisionTreeIsSound accepts (or without one)
};

// The world built from the mesh, node by node (destroy it with
// BaWorldDestroy). Null when the mesh is malformed (an index out of range,
// a texture coordinate that is not a finite number, no triangles, more
// than 256 materials) or cannot be held within the limits, or when memory
// runs out; *error (when given) then says why in a few words.
BaWorld* KtWorldBuild(const KtMesh* mesh, const KtWorldOptions* options, const char** error);

// Counts and limits of a world's tree. 1, or 0 for a world without a root.
int KtWorldGetStats(BaWorld* world, KtWorldStats* stats);

// Writes the world as one wrld chunk (the engine's writer stores its stream
// size first). 1 when written.
int KtWorldWrite(BaWorld* world, BaStream* stream);

// Reads the first wrld chunk of a memory block; the world or null.
BaWorld* KtWorldReadMemory(const void* bytes, uint32_t size);

// The texture of that name in the current dictionary; when it has none, a
// texture of that name without a picture is made and added to it (the
// world writer stores materials' textures by name). Null without a current
// dictionary or when memory runs out.
BaTexture* KtTextureByName(const char* name, const char* mask);

// ---------------------------------------------------------------- collision trees

// Builds the collision tree of a sector's polygons and puts the polygons
// in the order the tree covers them: order[i] is the index (into polygons)
// of the polygon that goes to place i. tree receives
// baWORLDCOLLISIONTREEBYTES bytes (unused nodes 0). Every node reached
// covers consecutive places: a split node first the polygons that its
// plane cuts (at most 31), then its lower subtree, then its upper one; a
// leaf at most 127. Splits sit at one of the sector's vertices; nodes stay
// below 128. 0 when the polygons cannot be held so.
int KtCollisionTreeBuild(const BaWorldVertex* vertices, int32_t numVertices, const BaWorldPolygon* polygons,
                         int32_t numPolygons, uint8_t* tree, int32_t* order);
