// Engine worlds: the static scene of a track as a binary space partition of
// axis-aligned split planes whose leaves are world sectors, and the hulls
// that model files may hang on frames.
//
// Every coordinate inside a world is stored relative to the world's origin
// (its minimum corner minus 100 on each axis), so all of them are positive.
// Objects, lights and queries whose box reaches below 0 are not linked into
// sectors and find nothing.
//
// Every walk of the tree keeps its pending nodes on a fixed stack of
// baWORLDWALKSTACK entries: a world has at most baWORLDMAXDEPTH split
// planes on any path from its root to a sector. Trees that go deeper are
// refused when they are built (_baWorldSetRoot) and must be refused by the
// world reader (_baWorldTreeIsSound).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/geometry/material.h"
#include "engine/maths/maths.h"

struct BaClump;
struct BaRenderNode;
struct BaWorld;
struct BaWorldSector;

// Object type in the first byte of a world.
constexpr uint8_t baOBJECTWORLD = 7;

constexpr int32_t baWORLDWALKSTACK = 24;
constexpr int32_t baWORLDMAXDEPTH = baWORLDWALKSTACK - 1;

// An axis-aligned box: the maximum corner first, then the minimum corner.
struct BaBox {
    BaVector maximum;
    BaVector minimum;
};

// ---------------------------------------------------------------- tree

// The first word of every node of the tree: the split axis of a plane node
// (the byte offset of the coordinate: 0 x, 4 y, 8 z) or -1 for a sector.
enum BaWorldNodeType : int32_t {
    baWORLDNODEX = 0,
    baWORLDNODEY = 4,
    baWORLDNODEZ = 8,
    baWORLDNODESECTOR = -1,
};

struct BaWorldNode {
    int32_t type;  // BaWorldNodeType
};

// A split plane. A point goes below when its coordinate on the axis is less
// than the value, else above.
struct BaPlaneNode {
    BaWorldNode node;  // type: the axis
    float value;
    BaWorldNode* below;
    BaWorldNode* above;
};

// A sector vertex: the position relative to the world's origin and the
// vertex data of the world file, which the renderer reads as a normal in
// signed 1/128 units and a pre-lit intensity.
struct BaWorldVertex {
    BaVector position;
    int8_t normal[3];
    uint8_t intensity;
};
static_assert(sizeof(BaWorldVertex) == 16, "a world vertex is 16 bytes, as in world files");

// A polygon: its material (an index added to the sector's material base in
// the world's material list) and three indices into the sector's vertices.
struct BaWorldPolygon {
    uint8_t material;
    uint8_t vertices[3];
};
static_assert(sizeof(BaWorldPolygon) == 4, "a world polygon record is 4 bytes, as in world files");

// Render data per polygon that follows the polygon records in the same
// block: 8 bytes, or 12 when the world flags have baWORLDFLAGWIDEPOLYGONDATA.
constexpr uint32_t baWORLDPOLYGONDATA = 8;
constexpr uint32_t baWORLDPOLYGONDATAWIDE = 12;

// Byte indices: a sector holds at most 256 vertices and 256 polygons.
constexpr int32_t baWORLDSECTORMAXVERTICES = 256;
constexpr int32_t baWORLDSECTORMAXPOLYGONS = 256;

// The bytes of a sector's collision tree as world files store it: 128 nodes
// of 3 bytes.
constexpr uint32_t baWORLDCOLLISIONTREEBYTES = 384;

// A leaf of the tree.
struct BaWorldSector {
    BaWorldNode node;  // baWORLDNODESECTOR
    uint32_t reserved;
    uint32_t materialBase;  // the sector word of the world file: added to each polygon's material
    BaWorldPolygon* polygons;  // numPolygons records, then their render data; null without polygons
    int32_t numPolygons;
    BaWorldVertex* vertices;  // null without vertices
    void* instanceData;       // the sector's record in the instance cache, null when none
    int32_t numVertices;
    BaLink collisionAtomics;  // sector links of atomics with the collision flag
    BaLink atomics;           // sector links of the other atomics
    BaLink lights;            // light links
    BaBox box;
    uint8_t* collisionTree;    // baWORLDCOLLISIONTREEBYTES at most, or null
    BaRenderNode* renderNode;  // owned by the renderer binding
};

inline bool BaWorldNodeIsSector(const BaWorldNode* node) { return node->type < 0; }
inline BaPlaneNode* BaWorldNodePlane(BaWorldNode* node) { return reinterpret_cast<BaPlaneNode*>(node); }
inline BaWorldSector* BaWorldNodeSector(BaWorldNode* node) { return reinterpret_cast<BaWorldSector*>(node); }

// The coordinate of a point on a plane axis (0, 4 or 8).
inline float BaWorldAxisValue(const BaVector& point, int32_t axis) {
    return axis == baWORLDNODEX ? point.x : axis == baWORLDNODEY ? point.y : point.z;
}

// The render data of a sector's polygons (after the records).
inline uint8_t* BaWorldSectorPolygonData(BaWorldSector* sector) {
    return reinterpret_cast<uint8_t*>(sector->polygons + sector->numPolygons);
}

// ---------------------------------------------------------------- world

// Draw messages of atomics and world sectors.
enum BaDrawMessage {
    baDRAWFIRST = 1,     // draw; no instance data yet
    baDRAWINSTANCED = 2, // draw; instance data exists
    baDRAWFREE = 3,      // drop the instance data
    baDRAWREPLACED = 4,  // the geometry was replaced
};

// Draws one sector of the world (message, sector).
typedef int (*BaWorldRenderCallback)(int32_t message, BaWorldSector* sector);

// Block flags (BaWorld::blockFlags).
enum {
    baWORLDONEBLOCK = 0x01,  // the world and all its nodes and arrays lie in one block
};

// World flags (BaWorld::flags, from the world file).
enum {
    baWORLDFLAGWIDEPOLYGONDATA = 0x01,  // 12 bytes of render data per polygon instead of 8
};

struct BaWorld {
    uint8_t type;  // baOBJECTWORLD
    uint8_t reserved1;
    uint8_t reserved2;
    uint8_t blockFlags;  // baWORLDONEBLOCK
    uint32_t reserved[2];
    BaMaterialList materials;  // polygons name them by index (after the sector's material base)
    BaWorldNode* root;
    int32_t numClumps;
    BaLink* clumpCursor;  // the next clump of the world's clump walk (the list head at the end)
    BaLink clumps;        // BaClump::worldLink, newest first
    BaLink localLights;   // lights of kind 2 and above
    BaLink globalLights;  // lights of kind 0 and 1
    BaVector origin;      // added to stored coordinates to give the owner's
    BaBox box;            // relative to the origin
    float surface[3];     // the three further floats of the world file; 0 for a created world
    BaWorldRenderCallback renderCallback;
    uint32_t streamSize;  // BaWorldStreamSize
    uint32_t flags;       // baWORLDFLAGWIDEPOLYGONDATA
    void* instanceData;   // device data, null until instanced
};

// Creates a world over the box: one empty sector as its root, the origin at
// the minimum corner minus 100, the box stored relative to it, the default
// render callback; then the device's WorldInstance. Null when memory runs
// out (nothing is left allocated) or for a box whose corners are not finite
// numbers with the maximum not below the minimum.
BaWorld* BaWorldCreate(const BaBox* box);
// The device's WorldUninstance, the instance cache emptied, every clump
// still in the world taken out, the material list destroyed, the tree freed (node by node, or the one
// block as a whole). 1; 0 for null. Lights and cameras are taken out by
// their owners first.
int BaWorldDestroy(BaWorld* world);

BaVector* BaWorldGetOrigin(BaWorld* world);
int32_t BaWorldGetNumMaterials(const BaWorld* world);
// The material at the index, or null past the end of the list.
BaMaterial* BaWorldGetMaterial(const BaWorld* world, int32_t index);

// Null selects the installed default.
int BaWorldSetRenderCallback(BaWorld* world, BaWorldRenderCallback callback);
// The default for null above and for worlds made later (null puts back the
// engine's own, which draws nothing).
void BaWorldSetDefaultRenderCallback(BaWorldRenderCallback callback);
BaWorldRenderCallback BaWorldGetDefaultRenderCallback();

// 0 when the clump is already in a world; else links it at the front of
// the world's clump list and sets its world and each atomic's, queuing the
// frame hierarchies so that the next frame update links the atomics into
// sectors; 1.
int BaWorldAddClump(BaWorld* world, BaClump* clump);
// 0 when the clump is in no world; else takes it out (moving the world's
// clump walk on when it stood at this clump) and, for each atomic, drops
// its instance data, frees its sector links and clears its world; 1.
int BaWorldRemoveClump(BaClump* clump);
// The world's clump walk. GetNext gives the clump after the one given when
// that is still in the world, else the clump the walk stands at, so a walk
// survives the removal of the clump it just returned or of the next one.
// Null at the end.
BaClump* BaWorldGetFirstClump(BaWorld* world);
BaClump* BaWorldGetNextClump(BaWorld* world, BaClump* clump);
int32_t BaWorldGetNumClumps(const BaWorld* world);

// The sector holding the point (relative to the origin): below a plane when
// the point's coordinate is less than the value, else above. Null for a
// world without a root.
BaWorldSector* BaWorldFindSector(BaWorld* world, const BaVector* point);

typedef int (*BaWorldSectorFunction)(BaWorldSector* sector, void* data);
// Calls the function for every sector, depth first, below before above,
// without stopping early; the last call's result (0 for a world without a
// root).
int BaWorldForAllSectors(BaWorld* world, BaWorldSectorFunction function, void* data);

// The tightest box holding every sector vertex. 0 (the box untouched) when
// the world has no vertex.
int BaWorldComputeBoundingBox(BaWorld* world, BaBox* box);

// The bytes the world takes in the one-block form as world files count it:
// 124 for the world, 16 per plane node, per sector 88 + 12 (16 with wide
// polygon data) per polygon + 16 per vertex + its collision tree's used
// bytes rounded up to 4. These are the file's record sizes; a 64-bit build
// holds larger records (sizeof) in memory.
uint32_t BaWorldStreamSize(BaWorld* world);
constexpr uint32_t baWORLDFILERECORD = 124;
constexpr uint32_t baWORLDFILEPLANE = 16;
constexpr uint32_t baWORLDFILESECTOR = 88;

// The largest vertex count and the largest polygon count of any sector.
int BaWorldGetMaxSectorCounts(BaWorld* world, int32_t* vertices, int32_t* polygons);

// Calls the function for every sector that the box (relative to the
// origin) reaches: below a plane when minimum[axis] < value, and above too
// when maximum[axis] > value; above alone when minimum[axis] is not below
// the value. A box whose minimum corner is negative (or not a number)
// reaches no sector. The walk stops when the function returns 0. The number
// of sectors visited.
int32_t _baWorldForSectorsInBox(BaWorld* world, const BaBox* box, BaWorldSectorFunction function,
                                void* data);

// ---------------------------------------------------------------- building

// The parts of a world tree as the world reader and hand-built worlds make
// them, each from its own allocation (one-block worlds carve them from the
// block and only initialise them).
void _baWorldSectorInit(BaWorldSector* sector);
BaWorldSector* _baWorldSectorCreate();
void _baWorldPlaneInit(BaPlaneNode* plane, int32_t axis, float value, BaWorldNode* below, BaWorldNode* above);
BaPlaneNode* _baWorldPlaneCreate(int32_t axis, float value, BaWorldNode* below, BaWorldNode* above);
// Gives a sector of a node-by-node world its own vertex and polygon arrays
// (cleared; the polygon block with the world's render data per polygon),
// replacing those it had. 0 for counts outside 0 .. 256 or when memory runs
// out (the sector is then as it was). The world's flags must be set first:
// they decide the render data per polygon that the block holds and that
// the writer takes from it.
int _baWorldSectorAllocate(BaWorld* world, BaWorldSector* sector, int32_t numVertices, int32_t numPolygons);
// Frees a tree made node by node: every node with its arrays and tree.
// Sound trees only (_baWorldTreeIsSound).
void _baWorldTreeDestroy(BaWorldNode* root);
// 1 for a tree of plane nodes on axes 0, 4 or 8 with both children and of
// sectors, with at most baWORLDMAXDEPTH planes on any path.
int _baWorldTreeIsSound(const BaWorldNode* root);
// Puts a hand-built tree in place of the world's (which is freed); the
// stream size follows. 0, nothing changed, for an unsound tree, a null
// one, or a world read into one block.
int _baWorldSetRoot(BaWorld* world, BaWorldNode* root);

// Bytes of a collision tree that its walk from node 1 reaches: 3 x the
// largest node number reached + 3 (node numbers stop below 128); 0 for
// null.
uint32_t _baWorldCollisionTreeBytes(const uint8_t* tree);

// ---------------------------------------------------------------- instance cache

// What the scene code needs of the instance cache; the cache installs them
// and takes them away again. Without them no object has instance data.
struct BaInstanceCacheHooks {
    void (*Free)(void* record);  // frees one record, clearing its owner's instance pointer
    void (*Empty)();             // hands every record back to its owner
};
void _baInstanceCacheSetHooks(const BaInstanceCacheHooks* hooks);
const BaInstanceCacheHooks* _baInstanceCacheGetHooks();

// ---------------------------------------------------------------- hulls

// A hull vertex: 156 bytes, its position at bytes 4-15; the rest is the
// owner's.
struct BaHullVertex {
    uint32_t word;
    BaVector position;
    uint32_t data[35];
};
static_assert(sizeof(BaHullVertex) == 156, "a hull vertex is 156 bytes");

// A face: three data words (carried by hull files), four more words of the
// owner's, and its three vertices.
struct BaHullFace {
    uint32_t data[3];
    uint32_t owner[4];
    BaHullVertex* vertices[3];
};

struct BaHullEdge {
    BaHullVertex* vertices[2];
    uint32_t word;
};

// Faces a hull may have: one bit of the face mask each.
constexpr int32_t baHULLMAXFACES = 32;

// A convex shape hanging on a frame (the header's dirty bit is set at
// creation and when the frame update syncs it).
struct BaHull {
    BaFrameObject object;  // type baOBJECTHULL; privateFlags bit 0: dirty
    int32_t numVertices;
    BaHullVertex* vertices;  // always allocated
    int32_t numFaces;
    BaHullFace* faces;  // null without faces
    int32_t numEdges;
    BaHullEdge* edges;  // null without edges
    uint32_t faceMask;  // the low numFaces bits; all 32 for 0 or 32 faces
    uint32_t words[4];  // from the hull file record
};

constexpr uint32_t baHULLPOOLBLOCK = 4;

// The worlds module's engine start and stop step: create / destroy the
// hull pool and register / unregister the hull chunk handlers and the
// world chunk handlers (wrld, plan, asec, nohs).
int BaHullOpen();
void BaHullClose();

// A hull with cleared arrays, its dirty bit set and its face mask made.
// Null for negative counts, more than 32 faces, sizes beyond the memory
// table's reach or when memory runs out (nothing is left allocated).
BaHull* BaHullCreate(int32_t numFaces, int32_t numVertices, int32_t numEdges);
// Frees the arrays, detaches the hull from its frame, back to the pool; 1.
int BaHullDestroy(BaHull* hull);

// The hull chunk. read: BaHull** receiving a new hull. write/size: the
// BaHull; refused when a face or edge points outside the hull's vertices.
// Counts are held to the body before anything is allocated; every index
// must name one of the hull's vertices.
int _baHullChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baHullChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baHullChunkSize(void* size, uint32_t type, void* object, uint32_t flags);

// ---------------------------------------------------------------- world files

// The world chunks. A world file is one wrld chunk: a 44-byte record
// {file version 259, reserved, 1 when the root is a sector, origin, the
// three further floats, stream size, world flags}, the world's mlst, then
// the root: a plan chunk (16-byte record {axis, value, 1 when the below
// child is a sector, 1 when the above child is a sector}, the below child,
// the above child) or an asec chunk (44-byte record {sector word, polygon
// count, vertex count, minimum corner, maximum corner, 1 when a collision
// tree follows, 1 when a 1048-byte older block follows}, the vertices, the
// polygon block, the older block, the 384-byte collision tree).
//
//   wrld  read: BaWorld** receiving a new world (instanced through the
//         device). With a stream size in its record the world is held in
//         one block (baWORLDONEBLOCK), else node by node.
//         write/size: the BaWorld (its stream size is stored first).
//   plan, asec
//         read: BaWorldNode** receiving a subtree of the world being read;
//         0 when no world is being read.
//         write/size: the node; flags = the world flag word.
//   nohs  read: BaNohs** receiving a new object. write/size: the BaNohs.
//
// What a file says is checked before it is used: counts against the
// body, the stream size against what the body can hold and every part of
// a one-block world against the block's end; vertex counts and polygon
// counts up to 256, at most 255 polygons of one material in a sector,
// polygon vertex indices against the sector's vertices, polygon materials
// (after the sector's material base) against the world's list, plane axes,
// at most baWORLDMAXDEPTH planes on any path, and every collision-tree node
// reached from the root: its polygons within the sector's, its split vertex
// within the sector's vertices, its axis 0-2 and its children below node
// 128. A world that fails is refused with a message in debug class 0
// ("World refused: ..."). A file of another version is refused silently.
// The writers refuse, silently, a world the reader would refuse.
int _baWorldChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baWorldChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baWorldChunkSize(void* size, uint32_t type, void* object, uint32_t flags);

// Bytes of the records of world files.
constexpr uint32_t baWORLDCHUNKRECORD = 44;
constexpr uint32_t baPLANECHUNKRECORD = 16;
constexpr uint32_t baSECTORCHUNKRECORD = 44;
// The older per-sector block that files may still carry; skipped.
constexpr uint32_t baSECTOROLDERBLOCK = 1048;
// Polygons of one material a sector may hold (run lengths are bytes).
constexpr int32_t baWORLDSECTORMAXMATERIALRUN = 255;
// Nodes of a collision tree (node 0 unused, node 1 the root).
constexpr uint32_t baWORLDCOLLISIONTREENODES = baWORLDCOLLISIONTREEBYTES / 3;

// 1 when the collision tree (baWORLDCOLLISIONTREEBYTES, or only its used
// part) is sound for the sector: every node reached from node 1 covers
// polygons of the sector, splits on axis 0-2 at one of its vertices and has
// its children below node 128. A null tree is sound.
int _baWorldCollisionTreeIsSound(const uint8_t* tree, const BaWorldSector* sector);

// The object of a nohs chunk: a material list and two arrays of records
// that the engine keeps as words (A: 44 bytes each, B: 16 bytes each).
struct BaNohs {
    BaMaterialList materials;
    uint32_t* recordsB;  // numB x 4 words, null for none
    int32_t numB;
    uint32_t* recordsA;  // numA x 11 words, null for none
    int32_t numA;
    float values[3];
};
constexpr uint32_t baNOHSRECORD = 20;
constexpr uint32_t baNOHSRECORDA = 44;
constexpr uint32_t baNOHSRECORDB = 16;

// Drops the material list and frees the arrays and the object; 1, 0 for
// null.
int BaNohsDestroy(BaNohs* nohs);
