// The instance cache: two rings in least-recently-used order over an arena.
#include "engine/cache/instancecache.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/arena.h"
#include "engine/cameras/cameras.h"
#include "engine/worlds/worlds.h"

namespace {

// Set only through _baInstanceCacheSetCurrent, which keeps the installed hooks in step with it;
// null while the engine has no cache.
BaInstanceCache* gCurrent = nullptr;

// A ring is circular through its head, so an empty one is a head linked to itself and no link is
// ever null.
bool ringEmpty(const BaLink* head) { return head->next == head; }

int32_t ringCount(const BaLink* head) {
    int32_t n = 0;
    for (const BaLink* l = head->next; l != head; l = l->next) ++n;
    return n;
}

// Asks the record's owner to drop it (message 3); an owner whose callback
// kept it loses it all the same, so that the record always leaves its ring.
void evict(BaInstanceCache* cache, BaInstanceRecord* record) {
    // Read before the message goes out: the callback may free the record, and its memory must not
    // be read after that. The test at the end compares only the pointer.
    void* owner = record->owner;
    if (_baInstanceOwnerIsSector(owner))
        _baWorldSectorCallback(baDRAWFREE, static_cast<BaWorldSector*>(owner));
    else
        BaAtomicSendMessage(baDRAWFREE, static_cast<BaAtomic*>(owner));
    if (*_baInstanceOwnerData(owner) == record) BaInstanceCacheFree(cache, record);
}

void hookFree(void* record) {
    // A record from another cache's arena is refused by BaInstanceCacheFree and stays where it is.
    if (gCurrent) BaInstanceCacheFree(gCurrent, static_cast<BaInstanceRecord*>(record));
}

// A world is going away: every owner drops its data.
void hookEmpty() {
    if (gCurrent) BaInstanceCacheEmpty(gCurrent);
}

const BaInstanceCacheHooks kHooks = {hookFree, hookEmpty};

}  // namespace

// ---------------------------------------------------------------- cache

BaInstanceCache* BaInstanceCacheCreate(size_t size) {
    BaArena* arena = BaArenaCreate(size);
    if (!arena) return nullptr;
    // The header takes a chunk like any record, so destroying the arena releases the header too.
    auto* cache = static_cast<BaInstanceCache*>(BaArenaAlloc(arena, sizeof(BaInstanceCache)));
    if (!cache) {
        BaArenaDestroy(arena);
        return nullptr;
    }
    BaLinkInit(&cache->rings[0]);
    BaLinkInit(&cache->rings[1]);
    cache->current = &cache->rings[0];
    cache->older = &cache->rings[1];
    cache->arena = arena;
    return cache;
}

BaInstanceRecord* BaInstanceCacheAllocate(BaInstanceCache* cache, void* owner, size_t payloadSize) {
    // Limiting the payload first keeps the sum below from wrapping on a 32-bit build.
    if (!cache || !owner || payloadSize > baARENAMAXSIZE) return nullptr;
    const size_t bytes = sizeof(BaInstanceRecord) + payloadSize;
    // What could never fit evicts nothing.
    const size_t chunk = _baArenaChunkSize(bytes);
    if (chunk == 0 || chunk > cache->arena->size) return nullptr;
    void* memory = BaArenaAlloc(cache->arena, bytes);
    // Tries again after each eviction, since one freed chunk may be too small or have no free
    // neighbour to merge with. The victim is the tail of the older ring; the current ring is left
    // alone, so a frame whose own records fill the arena gets null.
    while (!memory) {
        if (ringEmpty(cache->older)) return nullptr;
        evict(cache, BaInstanceRecordFromLink(cache->older->prev));
        memory = BaArenaAlloc(cache->arena, bytes);
    }
    auto* record = static_cast<BaInstanceRecord*>(memory);
    record->payload = nullptr;
    record->owner = owner;
    BaLinkInsertAfter(cache->current, &record->link);
    return record;
}

void BaInstanceCacheTouch(BaInstanceCache* cache, BaInstanceRecord* record) {
    if (!cache || !record) return;
    // Unlinking needs no ring head, so this works whichever ring the record is on.
    BaLinkRemove(&record->link);
    BaLinkInsertAfter(cache->current, &record->link);
}

int BaInstanceCacheFree(BaInstanceCache* cache, BaInstanceRecord* record) {
    // The range test comes before any field is read, so a pointer from elsewhere is not followed.
    if (!cache || !record || !_baArenaOwns(cache->arena, record)) return 0;
    BaLinkRemove(&record->link);
    void** data = _baInstanceOwnerData(record->owner);
    // The field is cleared only if it still names this record; an owner that already has another
    // keeps it. All this precedes BaArenaFree, which may reuse the record's bytes for its own
    // links.
    if (*data == record) *data = nullptr;
    BaArenaFree(cache->arena, record);
    return 1;
}

void BaInstanceCacheNewFrame(BaInstanceCache* cache) {
    if (!cache) return;
    BaLink* current = cache->current;
    BaLink* older = cache->older;
    // Splices without visiting the records: with A, B current and C, D older, the ring becomes A,
    // B, C, D. It also holds for an empty current ring, whose prev is the head itself.
    if (!ringEmpty(older)) {
        BaLink* first = older->next;
        BaLink* last = older->prev;
        current->prev->next = first;
        first->prev = current->prev;
        last->next = current;
        current->prev = last;
        // The head still points at the records that just moved; it must be empty before it serves
        // as the current ring.
        BaLinkInit(older);
    }
    cache->older = current;
    cache->current = older;
}

void BaInstanceCacheEmpty(BaInstanceCache* cache) {
    if (!cache) return;
    // Each eviction takes its record off the ring, so the first record is
    // always the next one to visit.
    while (!ringEmpty(cache->current)) evict(cache, BaInstanceRecordFromLink(cache->current->next));
    while (!ringEmpty(cache->older)) evict(cache, BaInstanceRecordFromLink(cache->older->next));
}

void BaInstanceCacheDestroy(BaInstanceCache* cache) {
    if (!cache) return;
    // Owners are told while the cache is still current, because BaWorldSectorFreeInstance frees
    // through gCurrent. The arena goes last, since the header lies in it.
    BaInstanceCacheEmpty(cache);
    if (cache == gCurrent) _baInstanceCacheSetCurrent(nullptr);
    BaArenaDestroy(cache->arena);
}

int32_t _baInstanceCacheCountCurrent(const BaInstanceCache* cache) {
    return cache ? ringCount(cache->current) : 0;
}

int32_t _baInstanceCacheCountOlder(const BaInstanceCache* cache) {
    return cache ? ringCount(cache->older) : 0;
}

// ---------------------------------------------------------------- the engine's cache

BaInstanceCache* BaInstanceCacheGetCurrent() { return gCurrent; }

void _baInstanceCacheSetCurrent(BaInstanceCache* cache) {
    gCurrent = cache;
    _baInstanceCacheSetHooks(cache ? &kHooks : nullptr);
}

int _baInstanceCacheReplace(uint32_t size) {
    // Closing first means the old and new blocks are never held together, and a failed create
    // leaves gCurrent null.
    _baInstanceCacheClose();
    BaInstanceCache* cache = BaInstanceCacheCreate(size);
    if (!cache) return 0;
    _baInstanceCacheSetCurrent(cache);
    return 1;
}

void _baInstanceCacheClose() {
    if (gCurrent) BaInstanceCacheDestroy(gCurrent);
}

void _baInstanceCacheStartFrame() { BaInstanceCacheNewFrame(gCurrent); }

// ---------------------------------------------------------------- owners

void** _baInstanceOwnerData(void* owner) {
    if (_baInstanceOwnerIsSector(owner)) return &static_cast<BaWorldSector*>(owner)->instanceData;
    return &static_cast<BaAtomic*>(owner)->instanceData;
}

int _baWorldSectorCallback(int32_t message, BaWorldSector* sector) {
    if (!sector) return 0;
    if (message == baDRAWFIRST && sector->instanceData) message = baDRAWINSTANCED;
    if (message == baDRAWFREE && !sector->instanceData) return 1;
    BaWorld* world = _baCameraGetRenderState()->world;
    // A world without a render callback counts as no world, so sector records can still be freed
    // then.
    if (!world || !world->renderCallback) {
        if (message != baDRAWFREE) return 0;
        return BaWorldSectorFreeInstance(sector);
    }
    return world->renderCallback(message, sector);
}

int BaWorldSectorFreeInstance(BaWorldSector* sector) {
    if (!sector) return 0;
    if (sector->instanceData && gCurrent)
        BaInstanceCacheFree(gCurrent, static_cast<BaInstanceRecord*>(sector->instanceData));
    // The 1 only says that there was a sector; it is also the answer when nothing was freed.
    return 1;
}
