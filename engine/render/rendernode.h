// Render nodes: what a geometry or a world sector draws through. A node
// holds its triangles as pieces (pipeline-ready vertices and 16-bit index
// triples) grouped by render material, and keeps per drawn object (the
// owner: an atomic or a world sector) a record in the engine's instance
// cache (engine/cache/instancecache.h).
//
// Drawing a node (Render) touches the owner's record, then for each group
// in order applies the group's material and draws each of its pieces with
// BaPipelineDrawTriangles. No allocation happens while drawing, except the
// packed node's unpacking of an owner that has no record.
//
// Classes (reference-counted objects, render.h):
//   - the base node: Render only touches the owner's record; InstanceCreate
//     makes an empty record that keeps the owner in the cache's use order;
//   - the mesh node: its pieces copied into one block of its own;
//   - the morphing mesh node: a mesh node whose positions and normals are
//     blended from the atomic's geometry key shapes before each draw (all
//     atomics of the geometry share the vertices);
//   - the packed mesh node: a compact form for world sectors (below 256
//     vertices and 256 triangles: byte indices and normals, 16-bit texture
//     coordinates), unpacked into the owner's cache record while the owner
//     is drawn.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/render.h"
#include "engine/render/workmesh.h"

struct BaAtomic;
struct BaGeometry;

// Render-node ids (within the render-node family).
enum BaRenderNodeId : int32_t {
    baINTERFACERENDERNODE = 512,
    baINTERFACEMESHNODE = 513,
    baINTERFACEPACKEDMESHNODE = 514,
    baINTERFACEMORPHMESHNODE = 516,
    baINTERFACEDEFERREDNODE = 518,  // the renderer binding's node of deferred atomics
};

// A group: the render material its pieces are drawn with (one reference,
// owned by the node) and how many consecutive pieces it has.
struct BaRenderGroup {
    BaInterface* material;
    int32_t pieceCount;
};

// A piece as it is drawn.
struct BaRenderPiece {
    int32_t triangleCount;
    uint16_t* indices;  // three per triangle, each below vertexCount
    int32_t vertexCount;
    BaPipelineVertex* vertices;
};

struct BaRenderNode {
    BaInterface object;
};

// Slots 3-5 of every node; the owner is an atomic or a world sector.
struct BaRenderNodeMethods {
    BaInterfaceMethods base;
    // Draws the node for the owner: 1, or 0 when nothing could be drawn.
    int (*Render)(BaInterface* node, void* owner);  // 3
    // Makes the owner's record and stores it as its instance data: 1, or 0
    // when the cache cannot make one.
    int (*InstanceCreate)(BaInterface* node, void* owner);  // 4
    // Frees the owner's record when it has one.
    void (*InstanceDestroy)(BaInterface* node, void* owner);  // 5
};

// ---------------------------------------------------------------- base node

// Answers 0 and 512.
int BaRenderNodeInit(BaInterface* object, int owned);

// Slots 3-5 through the node's table; 0 (or nothing) for a null node or
// owner.
int BaRenderNodeRender(BaInterface* node, void* owner);
int BaRenderNodeInstanceCreate(BaInterface* node, void* owner);
void BaRenderNodeInstanceDestroy(BaInterface* node, void* owner);

// The base slots. InstanceCreate frees a record the owner still has before
// it makes the new one.
int _baRenderNodeRender(BaInterface* node, void* owner);
int _baRenderNodeInstanceCreate(BaInterface* node, void* owner);
void _baRenderNodeInstanceDestroy(BaInterface* node, void* owner);
// Moves the owner's record (when it has one) to the cache's current frame.
void _baRenderNodeTouch(BaInterface* node, void* owner);

// ---------------------------------------------------------------- mesh node

// The block holds the group records, then the piece records, then every
// piece's vertices (the array on a 16-byte boundary), then every piece's
// indices; pieces are stored in group order.
struct BaMeshNode {
    BaRenderNode node;
    int32_t groupCount;
    BaRenderGroup* groups;  // the start of the block (owned), or null without groups
    BaRenderPiece* pieces;
    int32_t pieceCount;
    int32_t vertexCount;  // of all pieces, in storage order from `vertices`
    BaPipelineVertex* vertices;
    void* block;
};

// Answers 0, 512 and 513. Own slots: Release, Render.
//
// Init checks the input, then copies it: every group's piece count at
// least 0 and together the piece count; every mesh present, with at most
// baINDEXEDMESHMAXVERTICES vertices and every index below its vertex
// count. 0 for input that fails a check or a block that cannot be
// allocated; the caller keeps the materials' references then. On success
// the node holds them: it takes over one reference of every group's
// material. Create allocates the node and runs Init; null on failure.
int BaMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                   int32_t pieceCount, BaIndexedMesh* const* meshes);
BaInterface* BaMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                              BaIndexedMesh* const* meshes);

// Touches the owner's record and draws the groups.
int _baMeshNodeRender(BaInterface* node, void* owner);
// At the last reference the groups' materials are released and the block
// freed, then the node.
int32_t _baMeshNodeRelease(BaInterface* node);

// ---------------------------------------------------------------- morphing mesh node

struct BaMorphMeshNode {
    BaMeshNode mesh;
    uint16_t* map;        // owned: the geometry vertex of each node vertex, in storage order
    uint32_t mapLargest;  // the largest index in the map
};

// Answers 0, 512, 513 and 516. Own slots: Release, Render.
//
// As the mesh node, and copies the map: one geometry vertex index per node
// vertex (mapCount must be the pieces' vertex count).
int BaMorphMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                        int32_t pieceCount, BaIndexedMesh* const* meshes, const uint16_t* map,
                        int32_t mapCount);
BaInterface* BaMorphMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                                   BaIndexedMesh* const* meshes, const uint16_t* map, int32_t mapCount);

// For an atomic: touch, blend, draw. Any other owner is drawn as the
// vertices stand.
int _baMorphMeshNodeRender(BaInterface* node, void* owner);
int32_t _baMorphMeshNodeRelease(BaInterface* node);

// Sets the node's positions and normals, and the atomic's bounding radius,
// from the atomic's geometry and its current key and time:
//   - with a key whose two key shapes exist and differ, and a time above 0
//     and below the key's duration: t = time x reciprocal duration, radius
//     and positions start + (end - start) t, normals too when the start
//     key shape has them (and the end one);
//   - otherwise one key shape is copied: with a key whose two key shapes
//     exist, the end one when time x reciprocal duration >= 0.5, else the
//     start one; without such a key the first.
// Nothing changes for a geometry without key shapes or one whose vertex
// count the map reaches beyond; 1 when the vertices were set.
int _baMorphMeshNodeInterpolate(BaInterface* node, BaAtomic* atomic);

// ---------------------------------------------------------------- packed mesh node

// One allocation: this header, the group records, then per vertex its
// position (three floats), its normal (three signed bytes in 1/128 units)
// and its texture u and v (unsigned 16-bit, value x 4096), then per piece
// its triangle and vertex counts (bytes), then per triangle three vertex
// indices (bytes, counted over the whole node).
struct BaPackedMeshNode {
    BaRenderNode node;
    uint8_t groupCount;
    uint8_t pieceCount;
    uint8_t triangleCount;
    uint8_t vertexCount;
    uint32_t serial;  // tells the node's own cache records from any other's
    BaRenderGroup* groups;
    float* positions;
    int8_t* normals;
    uint16_t* texCoords;
    uint8_t* pieceCounts;
    uint8_t* indices;
};

// Totals the packed form holds below.
constexpr int32_t baPACKEDMESHLIMIT = 256;

// Answers 0, 512 and 514. Own slots: Release, Render, InstanceCreate.
//
// The bytes a packed node of the input takes, or 0 when the input fails
// the mesh node's checks or does not fit: 256 or more vertices, triangles,
// pieces or groups in all.
uint32_t _baPackedMeshNodeSize(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                               BaIndexedMesh* const* meshes);
// Packs the input into an object of _baPackedMeshNodeSize bytes, taking
// over the materials' references: per piece its counts; positions copied;
// each normal component n as BaFloatToInt(n x 65536) held to -65535..65535
// and shifted right by 9; u and v as the low 16 bits of
// BaFloatToInt(value x 4096); each index plus the vertices of the earlier
// pieces as a byte. 0 (nothing taken over) when the input does not fit.
int BaPackedMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                         int32_t pieceCount, BaIndexedMesh* const* meshes);
// Null when the input does not fit (the instancer then makes a mesh node)
// or memory runs out.
BaInterface* BaPackedMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                                    BaIndexedMesh* const* meshes);

// Unpacks the node into a new record of the owner: piece records (the
// record's payload points at them, one per piece of the node), then the
// vertices (normal = byte / 128, u and v = value / 4096, on a 16-byte
// boundary), then 16-bit indices (byte - the piece's vertex base). A record
// the owner still has is freed first. 0 when the cache cannot make the
// record.
int _baPackedMeshNodeInstanceCreate(BaInterface* node, void* owner);
// Unpacks when the owner has no record of this node (a record made by
// another node is replaced), else touches it; then draws from the record.
// 0, nothing drawn, when the record cannot be made.
int _baPackedMeshNodeRender(BaInterface* node, void* owner);
int32_t _baPackedMeshNodeRelease(BaInterface* node);

// ---------------------------------------------------------------- game operations

// Gives the standard materials of a geometry's mesh node (a node that
// answers 513, the morphing node too) a colour, group by group
// (_baRenderMaterialSetColour): three zeros turn their lighting flags off,
// any other colour becomes their specular colour. 1 when the geometry has
// such a node, else 0 and nothing changes.
int BaGeometrySetMaterialColour(BaGeometry* geometry, const float colour[3]);
