// The instance cache: per-object render data (an unpacked world sector, or
// an empty record that marks an atomic or a sector as drawn lately) in one
// fixed arena, kept in least-recently-used order by frame.
//
// Records sit on two rings: the current ring holds what was drawn this
// frame, most recent first; the older ring everything else. A new frame
// moves every record onto one ring, which becomes the older ring. When a
// new record does not fit, the older ring's least recently used records are
// evicted one by one (their owners receive message 3, baDRAWFREE, and drop
// their data) until it fits; what was drawn this frame is never evicted.
//
// Owners are atomics and world sectors, told apart by their first byte: an
// atomic's type byte is below 255, a sector's node type is -1 (255). An
// owner's instance-data field points at its record while it has one; the
// cache clears it when it frees the record.
//
// One cache is the engine's (BaInstanceCacheGetCurrent): render nodes make
// their records in it, and the scene code frees them through the hooks it
// installs (_baInstanceCacheSetHooks). Main thread only; eviction calls the
// owners' callbacks from inside an allocation, and those only free records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"

struct BaArena;
struct BaWorldSector;

// The engine's cache size at start-up, and the size the game asks for.
constexpr size_t baINSTANCECACHEDEFAULTSIZE = 524288;
constexpr size_t baINSTANCECACHEGAMESIZE = 1048576;

// One record, its payload right behind it (BaInstanceRecordMemory).
struct BaInstanceRecord {
    BaLink link;    // place in its ring
    void* payload;  // null; set by users that need it (the packed node points it at its pieces)
    void* owner;    // the atomic or world sector
};

// The payload memory of a record.
inline void* BaInstanceRecordMemory(BaInstanceRecord* record) { return record + 1; }
// The record of a ring link.
inline BaInstanceRecord* BaInstanceRecordFromLink(BaLink* link) {
    return reinterpret_cast<BaInstanceRecord*>(link);
}

// The header lives in its own arena.
struct BaInstanceCache {
    BaLink rings[2];  // the two ring heads
    BaLink* current;  // drawn this frame, most recent first
    BaLink* older;    // the rest, most recent first
    BaArena* arena;
};

// A cache of `size` bytes (its header taken from them), both rings empty.
// Null when the arena or the header cannot be made.
BaInstanceCache* BaInstanceCacheCreate(size_t size);
// A record with room for the payload, at the head of the current ring, its
// payload pointer null. Evicts least recently used records of the older
// ring while the arena has no room; null when even an empty older ring
// leaves none, or at once for a size the arena could never hold. The
// owner's instance-data field is the caller's to set.
BaInstanceRecord* BaInstanceCacheAllocate(BaInstanceCache* cache, void* owner, size_t payloadSize);
// Moves the record to the head of the current ring.
void BaInstanceCacheTouch(BaInstanceCache* cache, BaInstanceRecord* record);
// Unlinks the record, clears its owner's instance-data field and gives its
// memory back; 1. 0 for null or a record outside this cache's arena.
int BaInstanceCacheFree(BaInstanceCache* cache, BaInstanceRecord* record);
// Starts a frame: the older ring's records go behind the current ring's,
// that ring becomes the older one and the emptied ring the current one.
void BaInstanceCacheNewFrame(BaInstanceCache* cache);
// Every record, the current ring's first, goes to its owner with message
// 3; both rings are empty afterwards. A record whose owner kept it is freed
// all the same.
void BaInstanceCacheEmpty(BaInstanceCache* cache);
// Empties the cache and frees its arena; a current cache stops being
// current first.
void BaInstanceCacheDestroy(BaInstanceCache* cache);

// Records on a ring, for diagnostics and tests (0 for null).
int32_t _baInstanceCacheCountCurrent(const BaInstanceCache* cache);
int32_t _baInstanceCacheCountOlder(const BaInstanceCache* cache);

// ---------------------------------------------------------------- the engine's cache

BaInstanceCache* BaInstanceCacheGetCurrent();
// Makes the cache the engine's and installs the scene code's hooks (free
// one record, empty the cache); null takes them away. The cache that was
// current is not destroyed.
void _baInstanceCacheSetCurrent(BaInstanceCache* cache);
// The three below fit the camera module's cache hooks (CacheCreate,
// CacheDestroy, CacheNewFrame of BaCameraRenderHooks), which the renderer
// binding installs.
//
// Destroys the engine's cache and makes a new one of the size current:
// what setting the engine's resources does. 0 when it cannot be made (the
// engine then has none).
int _baInstanceCacheReplace(uint32_t size);
// Destroys the engine's cache; the engine then has none.
void _baInstanceCacheClose();
// A new frame of the engine's cache (at the start of every world render).
void _baInstanceCacheStartFrame();

// ---------------------------------------------------------------- owners

// The owner's instance-data field (an atomic's or a sector's).
void** _baInstanceOwnerData(void* owner);
inline bool _baInstanceOwnerIsSector(const void* owner) {
    return *static_cast<const uint8_t*>(owner) == 255;
}

// Message to a sector through the render callback of the current camera's
// world (the world the last camera update drew): message 1 becomes 2 when
// the sector has instance data, message 3 for a sector without instance
// data gives 1 without a call. Without a current world, message 3 frees
// the sector's record itself (1) and other messages give 0.
int _baWorldSectorCallback(int32_t message, BaWorldSector* sector);
// Frees the sector's record in the engine's cache when it has one; 1 (0
// for null).
int BaWorldSectorFreeInstance(BaWorldSector* sector);
