// Atomics: the pools, creation and destruction, message dispatch and the
// links into world sectors.

#include "engine/atomics/atomics.h"

#include <cstring>

#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"

// Keeps atomics in pooled records and ties each one to the world sectors it occupies. Opening the
// module makes the pools, registers the chunk handlers and installs atomicSync, through which the
// frame update calls BaAtomicLinkSectors; until then creation gives null. Device data is dropped
// by sending baDRAWFREE to the atomic's callback, on destruction and when relinking finds no
// instanced sector. A link sits in a sector's list and in the atomic's list at once, so unlinking
// from the atomic's side clears both.
BaPool* _bagAtomicPool = nullptr;
BaPool* _bagClumpPool = nullptr;
BaPool* _bagSectorLinkPool = nullptr;
uint32_t _bagFrameCounter = 1;
uint32_t _bagAtomicQueryCounter = 0;

namespace {

// The engine's own atomic callback: draws nothing, frees instance data.
int renderNothing(int32_t message, BaAtomic* atomic) {
    // A replaced geometry is handled like a free: in both cases the instance data has to go.
    if (message != baDRAWFREE && message != baDRAWREPLACED) return 0;
    BaAtomicFreeInstance(atomic);
    return 1;
}

BaAtomicCallback sDefaultRender = renderNothing;

// The cast holds because object is the first member of BaAtomic; it must stay there.
void atomicSync(BaFrameObject* object) { BaAtomicLinkSectors(reinterpret_cast<BaAtomic*>(object)); }

const BaChunkHandler kHandlers[3] = {_baClumpChunkRead, _baClumpChunkWrite, _baClumpChunkSize};

// Also ends a partly failed open, so some of the pools may be null. The pointers are cleared
// because _bagAtomicPool doubles as the module's open flag.
void destroyPools() {
    BaPoolDestroy(_bagAtomicPool);
    BaPoolDestroy(_bagClumpPool);
    BaPoolDestroy(_bagSectorLinkPool);
    _bagAtomicPool = nullptr;
    _bagClumpPool = nullptr;
    _bagSectorLinkPool = nullptr;
}

// ---------------------------------------------------------------- sector links

struct LinkWalk {
    BaAtomic* atomic;
    bool instanced;  // a sector linked so far has instance data
};

void linkInto(BaAtomic* atomic, BaWorldSector* sector) {
    auto* link = static_cast<BaSectorLink*>(BaPoolAlloc(_bagSectorLinkPool));
    if (!link) return;  // the atomic simply isn't found in this sector
    link->atomic = atomic;
    link->sector = sector;
    // The flag is read only here, so a change of flags moves the atomic to the other list at its
    // next relink.
    BaLink* list = (BaAtomicGetFlags(atomic) & baATOMICCOLLISION) ? &sector->collisionAtomics : &sector->atomics;
    BaLinkInsertAfter(list, &link->sectorLink);
    BaLinkInsertAfter(&atomic->sectorLinks, &link->atomicLink);
}

int linkIntoBoxSector(BaWorldSector* sector, void* data) {
    auto* walk = static_cast<LinkWalk*>(data);
    linkInto(walk->atomic, sector);
    if (sector->instanceData) walk->instanced = true;
    return 1;
}

// NaN fails the comparisons and counts as negative; -0.0f passes.
bool isNonNegative(const BaVector& v) { return v.x >= 0.0f && v.y >= 0.0f && v.z >= 0.0f; }

}  // namespace

// ---------------------------------------------------------------- module

int BaClumpOpen() {
    if (_bagAtomicPool) return 1;
    _bagAtomicPool = BaPoolCreate(sizeof(BaAtomic), baATOMICPOOLBLOCK);
    _bagClumpPool = BaPoolCreate(sizeof(BaClump), baCLUMPPOOLBLOCK);
    _bagSectorLinkPool = BaPoolCreate(sizeof(BaSectorLink), baSECTORLINKPOOLBLOCK);
    if (!_bagAtomicPool || !_bagClumpPool || !_bagSectorLinkPool) {
        destroyPools();
        return 0;
    }
    for (int32_t list = 0; list < 3; ++list) {
        // On failure the loop below undoes only what succeeded: if list 2 fails, lists 1 and 0 are
        // unregistered.
        if (BaChunkHandlerRegister(list, kHandlers[list])) continue;
        while (--list >= 0) BaChunkHandlerUnregister(list, kHandlers[list]);
        destroyPools();
        return 0;
    }
    _baFrameSetSyncHook(baOBJECTATOMIC, atomicSync);
    return 1;
}

void BaClumpClose() {
    if (!_bagAtomicPool) return;
    for (int32_t list = 0; list < 3; ++list) BaChunkHandlerUnregister(list, kHandlers[list]);
    // The hook goes before the pools, so a later frame update can't call into a closed module.
    _baFrameSetSyncHook(baOBJECTATOMIC, nullptr);
    destroyPools();
}

// ---------------------------------------------------------------- atomics

BaAtomic* BaAtomicCreate() {
    if (!_bagAtomicPool) return nullptr;
    auto* atomic = static_cast<BaAtomic*>(BaPoolAlloc(_bagAtomicPool));
    if (!atomic) return nullptr;
    std::memset(atomic, 0, sizeof *atomic);
    atomic->object.type = baOBJECTATOMIC;
    atomic->object.ownerByte1 = baATOMICLINKPOINT;
    atomic->object.ownerByte2 = baATOMICCOLLISION | baATOMICDRAWN;
    atomic->object.privateFlags = 1;
    BaLinkInit(&atomic->object.frameLink);
    BaLinkInit(&atomic->clumpLink);
    // An empty list is a head pointing at itself. Left zeroed, it would send BaAtomicUnlinkSectors
    // through a null next.
    BaLinkInit(&atomic->sectorLinks);
    atomic->callback = sDefaultRender;
    atomic->interpolatorCallback = BaAtomicDefaultInterpolator;
    // One behind the counter, so a new atomic doesn't look already tested in this frame.
    atomic->renderStamp = _bagFrameCounter - 1;
    return atomic;
}

int BaAtomicDestroy(BaAtomic* atomic) {
    if (!atomic) return 0;
    // Sent first, while the callback can still reach the clump, frame and geometry.
    BaAtomicSendMessage(baDRAWFREE, atomic);
    BaAtomicUnlinkSectors(atomic);
    // A clump must not keep an atomic that went back to the pool.
    if (atomic->clump) BaClumpRemoveAtomic(atomic->clump, atomic);
    _baFrameDetachObject(&atomic->object);
    // Queued to be drawn after the world, it must not be drawn from a
    // record that went back to the pool.
    BaDeferredQueueRemove(atomic);
    BaPoolFree(_bagAtomicPool, atomic);
    return 1;
}

BaGeometry* BaAtomicGetGeometry(BaAtomic* atomic) { return atomic ? atomic->geometry : nullptr; }
BaClump* BaAtomicGetClump(BaAtomic* atomic) { return atomic ? atomic->clump : nullptr; }
float BaAtomicGetBoundingRadius(const BaAtomic* atomic) { return atomic ? atomic->boundingRadius : 0.0f; }

int BaAtomicSetRenderCallback(BaAtomic* atomic, BaAtomicCallback callback) {
    if (!atomic) return 0;
    atomic->callback = callback ? callback : sDefaultRender;
    return 1;
}

// Atomics copy the default when they are made, so existing ones keep their callback.
void BaAtomicSetDefaultRenderCallback(BaAtomicCallback callback) {
    sDefaultRender = callback ? callback : renderNothing;
}

BaAtomicCallback BaAtomicGetDefaultRenderCallback() { return sDefaultRender; }

int BaAtomicSendMessage(int32_t message, BaAtomic* atomic) {
    if (!atomic) return 0;
    if (message == baDRAWFIRST && atomic->instanceData) message = baDRAWINSTANCED;
    if (message == baDRAWFREE && !atomic->instanceData) return 1;
    return atomic->callback(message, atomic);
}

int BaAtomicFreeInstance(BaAtomic* atomic) {
    if (!atomic) return 0;
    const BaInstanceCacheHooks* hooks = _baInstanceCacheGetHooks();
    if (atomic->instanceData && hooks->Free) hooks->Free(atomic->instanceData);
    return 1;
}

int BaAtomicUnlinkSectors(BaAtomic* atomic) {
    if (!atomic) return 0;
    BaLink* head = &atomic->sectorLinks;
    // Takes the first link each round, since a freed link can't be used to step on.
    while (head->next != head) {
        BaSectorLink* link = BaSectorLinkFromAtomicList(head->next);
        BaLinkRemove(&link->atomicLink);
        BaLinkRemove(&link->sectorLink);
        BaPoolFree(_bagSectorLinkPool, link);
    }
    return 1;
}

int BaAtomicLinkSectors(BaAtomic* atomic) {
    if (!atomic) return 0;
    // Comes before the checks below, so an atomic that has left its world loses its old links too.
    BaAtomicUnlinkSectors(atomic);
    BaWorld* world = atomic->object.world;
    BaFrame* frame = atomic->object.frame;
    if (!world || !frame || !_bagSectorLinkPool) return 1;
    const BaVector p = BaFrameGetWorldMatrix(frame)->pos;

    switch (BaAtomicGetSectorLinkMode(atomic)) {
        case baATOMICLINKPOINT:
        case baATOMICLINKPOINT2: {
            // A position below the origin lies outside every world: unlinked.
            if (!isNonNegative(p)) return 1;
            BaWorldSector* sector = BaWorldFindSector(world, &p);
            if (!sector) return 1;
            linkInto(atomic, sector);
            // Reached only when a sector was found: an atomic outside the world keeps its instance
            // data.
            if (!sector->instanceData && atomic->instanceData) BaAtomicSendMessage(baDRAWFREE, atomic);
            return 1;
        }
        case baATOMICLINKBOX: {
            const float r = atomic->boundingRadius;
            // Upper corner first. At x = 199 with radius 2 the box runs from 197 to 201.
            const BaBox box{{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
            LinkWalk walk{atomic, false};
            if (_baWorldForSectorsInBox(world, &box, linkIntoBoxSector, &walk) == 0) return 1;
            // One instanced sector among those linked is enough to keep the data.
            if (!walk.instanced && atomic->instanceData) BaAtomicSendMessage(baDRAWFREE, atomic);
            return 1;
        }
        default:
            return 1;
    }
}
