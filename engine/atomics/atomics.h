// Engine atomics and clumps.
//
// An atomic is one drawable instance of a geometry, placed by a frame; a
// clump is a model: a frame hierarchy and the atomics hanging on its frames.
// While its clump is in a world an atomic is linked into the world sectors
// it occupies, and the frame update relinks it whenever its frame moves.
// Every atomic is drawn, and drops its device data, through its message
// callback (draw messages, worlds.h); a morph-key player walks its
// geometry's keys over time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/worlds/worlds.h"

struct BaAtomic;
struct BaClump;
struct BaGeometry;
struct BaInterpolator;
struct BaPool;
struct BaStream;

// Sector-link modes (BaAtomic::object.ownerByte1).
enum BaAtomicSectorLinkMode {
    baATOMICLINKPOINT = 0,  // into the one sector holding the frame's position
    baATOMICLINKBOX = 1,    // into every sector its bounding box reaches
    baATOMICLINKPOINT2 = 2, // as 0
    // any other value: not linked
};

// Atomic flags (BaAtomic::object.ownerByte2).
enum {
    baATOMICCOLLISION = 0x01,  // kept in the sectors' collision lists, found by atomic queries
    baATOMICDRAWN = 0x04,      // drawn by the world render
};

// (message, atomic) -> the callback's result (BaDrawMessage).
typedef int (*BaAtomicCallback)(int32_t message, BaAtomic* atomic);
// (atomic, finished key, time) -> the time into whatever key is current
// afterwards.
typedef float (*BaInterpolatorCallback)(BaAtomic* atomic, BaInterpolator* key, float time);
// Kept with a clump and copied by clone; the engine never calls it.
typedef int (*BaClumpCallback)(int32_t message, BaClump* clump);

struct BaAtomic {
    // type baOBJECTATOMIC; ownerByte1: sector-link mode; ownerByte2: flags;
    // privateFlags bit 0: dirty (set by every change of geometry, key or
    // time); userData free for the owner.
    BaFrameObject object;
    void* instanceData;    // the atomic's record in the instance cache, null when none
    BaGeometry* geometry;  // shared, not owned
    float boundingRadius;  // of the geometry's first key shape
    BaClump* clump;
    BaLink clumpLink;  // place in the clump's atomic list
    BaAtomicCallback callback;
    BaInterpolatorCallback interpolatorCallback;
    BaInterpolator* currentKey;  // null when no morph plays
    float time;                  // into the current key
    uint32_t renderStamp;        // frame counter at the last frustum test
    uint32_t queryStamp;         // atomic-query counter at the last visit
    BaLink sectorLinks;          // BaSectorLink::atomicLink
};

inline uint8_t BaAtomicGetFlags(const BaAtomic* atomic) { return atomic->object.ownerByte2; }
inline void BaAtomicSetFlags(BaAtomic* atomic, uint8_t flags) { atomic->object.ownerByte2 = flags; }
inline uint8_t BaAtomicGetSectorLinkMode(const BaAtomic* atomic) { return atomic->object.ownerByte1; }
inline void BaAtomicSetSectorLinkMode(BaAtomic* atomic, uint8_t mode) { atomic->object.ownerByte1 = mode; }

// The link of an atomic into one sector, reached from both lists.
struct BaSectorLink {
    BaLink sectorLink;  // in the sector's collision or other atomic list
    BaAtomic* atomic;
    BaLink atomicLink;  // in the atomic's list
    BaWorldSector* sector;
};

// The link that holds a place in a sector's list / in an atomic's list.
inline BaSectorLink* BaSectorLinkFromSectorList(BaLink* link) {
    return reinterpret_cast<BaSectorLink*>(link);
}
inline BaSectorLink* BaSectorLinkFromAtomicList(BaLink* link) {
    return reinterpret_cast<BaSectorLink*>(reinterpret_cast<char*>(link) - offsetof(BaSectorLink, atomicLink));
}

struct BaClump {
    uint8_t type;  // baOBJECTCLUMP
    uint8_t reserved[3];
    void* userData;  // the game keeps its object here
    BaFrame* frame;  // root of the model's hierarchy
    BaLink atomics;  // BaAtomic::clumpLink, newest first
    uint32_t unused[2];
    BaLink worldLink;  // place in the world's clump list
    BaClumpCallback callback;
    BaWorld* world;  // null when in none
};

constexpr uint32_t baATOMICPOOLBLOCK = 20;
constexpr uint32_t baCLUMPPOOLBLOCK = 10;
constexpr uint32_t baSECTORLINKPOOLBLOCK = 100;

// ---------------------------------------------------------------- module

// Create / destroy the atomic, clump and sector-link pools, install the
// frame update's atomic sync and register the clmp and frml chunk handlers
// (engine start and stop). Closing tolerates a module that never opened.
int BaClumpOpen();
void BaClumpClose();

extern BaPool* _bagAtomicPool;
extern BaPool* _bagClumpPool;
extern BaPool* _bagSectorLinkPool;

// The frame counter: the camera module sets it to 1 when it opens and
// advances it at every begin-render; atomics keep it as their render stamp.
extern uint32_t _bagFrameCounter;
// The atomic-query counter of the collision queries.
extern uint32_t _bagAtomicQueryCounter;

// ---------------------------------------------------------------- atomics

// Type 1, mode 0, flags 5, dirty, nothing attached, radius 0, render stamp
// = frame counter - 1, the default callbacks. Null when the pool can't grow.
BaAtomic* BaAtomicCreate();
// Drops its instance data, unlinks it from sectors, takes it out of its
// clump, detaches it from its frame, back to the pool; 1. The geometry is
// not destroyed.
int BaAtomicDestroy(BaAtomic* atomic);

// A new geometry (the same one changes nothing): the instance data is
// dropped, the sector links freed (the next frame update links the atomic
// again), the radius taken from the first key shape; dirty. 1.
int BaAtomicSetGeometry(BaAtomic* atomic, BaGeometry* geometry);
// A new geometry that keeps the radius and the sector links (level of
// detail): message 4; dirty. 1.
int BaAtomicSetGeometryKeepLinks(BaAtomic* atomic, BaGeometry* geometry);
BaGeometry* BaAtomicGetGeometry(BaAtomic* atomic);
BaClump* BaAtomicGetClump(BaAtomic* atomic);
float BaAtomicGetBoundingRadius(const BaAtomic* atomic);

// Null selects the installed default.
int BaAtomicSetRenderCallback(BaAtomic* atomic, BaAtomicCallback callback);
// The default for atomics made later and for null above (null puts back
// the engine's own, which draws nothing and frees instance data).
void BaAtomicSetDefaultRenderCallback(BaAtomicCallback callback);
BaAtomicCallback BaAtomicGetDefaultRenderCallback();

// Null selects the default player: a key alone in its chain starts again
// (the remainder dropped), otherwise the next key of the chain becomes
// current with the remainder.
int BaAtomicSetInterpolatorCallback(BaAtomic* atomic, BaInterpolatorCallback callback);
float BaAtomicDefaultInterpolator(BaAtomic* atomic, BaInterpolator* key, float time);

// The current key at time 0; dirty. 1.
int BaAtomicSetInterpolator(BaAtomic* atomic, BaInterpolator* key);
// 0 without a key and for a time below 0, beyond the key's duration or not
// a number; else stored, dirty, 1.
int BaAtomicSetTime(BaAtomic* atomic, float time);
// Moves the morph on by delta, handing every finished key to the
// interpolator callback. 0, nothing changed, for an infinite or NaN delta;
// else 1.
int BaAtomicAddTime(BaAtomic* atomic, float delta);
// Rounds of AddTime after which the walk gives up and starts the current
// key again (a callback that never lets the time fall below the duration).
constexpr uint32_t baATOMICMAXKEYROUNDS = 1u << 20;

// Message 1 becomes 2 when the atomic has instance data; message 3 without
// instance data gives 1 without a call; else the callback's result.
int BaAtomicSendMessage(int32_t message, BaAtomic* atomic);
// Frees the atomic's record in the instance cache when it has one; 1.
int BaAtomicFreeInstance(BaAtomic* atomic);

// Relinks an atomic that is in a world into the sectors of its mode (the
// frame update's sync); an atomic in no world is only unlinked. 1.
int BaAtomicLinkSectors(BaAtomic* atomic);
// Frees every sector link of the atomic; 1.
int BaAtomicUnlinkSectors(BaAtomic* atomic);

// ---------------------------------------------------------------- clumps

// Type 2, no frame, atomics or world, the default callback. Null when the
// pool can't grow.
BaClump* BaClumpCreate();
// Out of its world, each atomic destroyed, its frame hierarchy destroyed,
// back to the pool; 1.
int BaClumpDestroy(BaClump* clump);
// Out of its world, then each atomic's geometry destroyed (the pointer
// cleared): for clumps that own their geometries, before BaClumpDestroy. 1.
int BaClumpDestroyGeometries(BaClump* clump);
// A copy sharing the geometries: the hierarchy copied, one new atomic per
// atomic on the copy of its frame. Null, nothing left made, when an atomic
// hangs on no frame of the clump's hierarchy or memory runs out.
BaClump* BaClumpClone(BaClump* clump);
// A clump with its own frame at the position and one atomic whose geometry
// is an empty one of the radius: the holder of effects drawn by their own
// callbacks. Null when anything can't be made.
BaClump* BaClumpCreateEmpty(const BaVector* position, float radius);

// At the front of / out of the clump's atomic list, setting / clearing the
// atomic's clump (an atomic of another clump is taken out of it first). 1;
// Remove gives 0 for an atomic of another clump.
int BaClumpAddAtomic(BaClump* clump, BaAtomic* atomic);
int BaClumpRemoveAtomic(BaClump* clump, BaAtomic* atomic);
BaAtomic* BaClumpGetFirstAtomic(BaClump* clump);
BaAtomic* BaClumpGetNextAtomic(BaClump* clump, BaAtomic* atomic);
int32_t BaClumpGetNumAtomics(BaClump* clump);
// The first atomic hanging on the clump's own frame (child frames are not
// searched), or null.
BaAtomic* BaClumpGetFrameAtomic(BaClump* clump);
BaWorld* BaClumpGetWorld(BaClump* clump);
// BaAtomicAddTime for every atomic; 0 when any refused the delta.
int BaClumpAddTime(BaClump* clump, float delta);

// ---------------------------------------------------------------- frame lists

// The frames of one hierarchy in file order: siblings first, parents before
// their children.
struct BaFrameList {
    BaFrame** frames;
    int32_t count;
};

// Pending child lists of the frame-list walk.
constexpr int32_t baFRAMELISTSTACK = 9;

// Lists the hierarchy under root (its later siblings included): the root's
// sibling chain, then the chain of the most recently met first child, and
// so on. 0 (the list empty) for a hierarchy that needs more than
// baFRAMELISTSTACK pending child lists or when memory runs out. A null root
// gives an empty list.
int _baFrameListBuild(BaFrameList* list, BaFrame* root);
// Frees the array (not the frames).
void _baFrameListDestroy(BaFrameList* list);
// The frame's index in the list, or -1.
int32_t _baFrameListFind(const BaFrameList* list, const BaFrame* frame);

// The clmp and frml chunks:
//   clmp  read: BaClump** receiving a new clump. write/size: the BaClump;
//         refused when an atomic hangs on no frame of the hierarchy or has
//         no geometry.
//   frml  read: a BaFrameList to fill with new frames (free the array with
//         _baFrameListDestroy; the frames belong to the caller): the first
//         frame is the only root, every other frame names an earlier one as
//         its parent. write/size: the root BaFrame of the hierarchy.
int _baClumpChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baClumpChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baClumpChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
