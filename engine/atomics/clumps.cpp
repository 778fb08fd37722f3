// Clumps: creation and destruction, their atomic lists and the clone.

#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/memory/memory.h"

namespace {

// Steps back from the embedded link to the atomic around it. The list head is no part of an
// atomic, so callers must compare a link with &clump->atomics before passing it here.
BaAtomic* atomicOfClumpLink(BaLink* link) {
    return reinterpret_cast<BaAtomic*>(reinterpret_cast<char*>(link) - offsetof(BaAtomic, clumpLink));
}

int doNothing(int32_t, BaClump*) { return 0; }

}  // namespace

// An empty list is a head that points at itself, which zeroed memory is not; the links therefore
// have to be initialised after the memset. Returns null without a pool or when the pool gives
// nothing.
BaClump* BaClumpCreate() {
    if (!_bagClumpPool) return nullptr;
    auto* clump = static_cast<BaClump*>(BaPoolAlloc(_bagClumpPool));
    if (!clump) return nullptr;
    std::memset(clump, 0, sizeof *clump);
    clump->type = baOBJECTCLUMP;
    BaLinkInit(&clump->atomics);
    BaLinkInit(&clump->worldLink);
    clump->callback = doNothing;
    return clump;
}

// Takes the clump out of its world, then destroys the atomics, and only then the frames they are
// attached to. The loop always takes the head's next link and so depends on BaAtomicDestroy
// unlinking the atomic.
int BaClumpDestroy(BaClump* clump) {
    if (!clump) return 0;
    BaWorldRemoveClump(clump);
    while (clump->atomics.next != &clump->atomics) BaAtomicDestroy(atomicOfClumpLink(clump->atomics.next));
    if (clump->frame) BaFrameDestroyHierarchy(clump->frame);
    BaPoolFree(_bagClumpPool, clump);
    return 1;
}

// Puts the atomic at the front, so the list runs from newest to oldest. An atomic is in one clump
// at a time: it leaves its old one first, and adding it again to the same clump just moves it to
// the front.
int BaClumpAddAtomic(BaClump* clump, BaAtomic* atomic) {
    if (!clump || !atomic) return 0;
    if (atomic->clump) BaClumpRemoveAtomic(atomic->clump, atomic);
    BaLinkInsertAfter(&clump->atomics, &atomic->clumpLink);
    atomic->clump = clump;
    return 1;
}

// Only undoes the membership: the atomic lives on and its frame isn't touched. Returns 0 when it
// belongs to another clump or to none.
int BaClumpRemoveAtomic(BaClump* clump, BaAtomic* atomic) {
    if (!clump || !atomic || atomic->clump != clump) return 0;
    BaLinkRemove(&atomic->clumpLink);
    atomic->clump = nullptr;
    return 1;
}

BaAtomic* BaClumpGetFirstAtomic(BaClump* clump) {
    if (!clump || clump->atomics.next == &clump->atomics) return nullptr;
    return atomicOfClumpLink(clump->atomics.next);
}

// The end is known by this clump's own list head, so the atomic must be in this clump. A caller
// that removes atomics on the way has to fetch the next one first.
BaAtomic* BaClumpGetNextAtomic(BaClump* clump, BaAtomic* atomic) {
    if (!clump || !atomic || atomic->clumpLink.next == &clump->atomics) return nullptr;
    return atomicOfClumpLink(atomic->clumpLink.next);
}

int32_t BaClumpGetNumAtomics(BaClump* clump) {
    if (!clump) return 0;
    int32_t count = 0;
    for (BaLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) ++count;
    return count;
}

// Searches the root frame's objects alone, in that frame's order and not the clump's. The cast
// needs the frame object to be the first member of BaAtomic.
BaAtomic* BaClumpGetFrameAtomic(BaClump* clump) {
    if (!clump || !clump->frame) return nullptr;
    for (BaFrameObject* o = BaFrameGetFirstObject(clump->frame); o; o = BaFrameGetNextObject(clump->frame, o))
        if (o->type == baOBJECTATOMIC) return reinterpret_cast<BaAtomic*>(o);
    return nullptr;
}

BaWorld* BaClumpGetWorld(BaClump* clump) { return clump ? clump->world : nullptr; }

// One atomic that fails turns the result to 0, but the rest still get their time. A clump without
// atomics gives 1.
int BaClumpAddTime(BaClump* clump, float delta) {
    if (!clump) return 0;
    int result = 1;
    for (BaLink* l = clump->atomics.next; l != &clump->atomics; l = l->next)
        if (!BaAtomicAddTime(atomicOfClumpLink(l), delta)) result = 0;
    return result;
}

BaClump* BaClumpClone(BaClump* clump) {
    if (!clump) return nullptr;
    BaClump* copy = BaClumpCreate();
    if (!copy) return nullptr;
    BaFrame* source = clump->frame;
    if (source) {
        copy->frame = BaFrameClone(source);
        if (!copy->frame) {
            BaClumpDestroy(copy);
            return nullptr;
        }
    }
    // While the clone runs every source frame's root field points at its
    // copy; a frame outside the clump's hierarchy points at a root of its
    // own hierarchy instead, which is no frame of the copy.
    bool ok = true;
    // Each copy goes to the front, so atomics A, B come out as B, A. A clump that has atomics but
    // no frame fails at the first of them, as copy->frame is null.
    for (BaLink* l = clump->atomics.next; ok && l != &clump->atomics; l = l->next) {
        const BaAtomic* from = atomicOfClumpLink(l);
        BaFrame* frame = from->object.frame ? from->object.frame->root : nullptr;
        ok = frame && copy->frame && frame->root == copy->frame;
        BaAtomic* atomic = ok ? BaAtomicCreate() : nullptr;
        ok = atomic != nullptr;
        if (!ok) break;
        atomic->object.type = from->object.type;
        atomic->object.ownerByte1 = from->object.ownerByte1;
        atomic->object.ownerByte2 = from->object.ownerByte2;
        atomic->object.userData = from->object.userData;
        // The pointer is shared: source and copy use the same geometry.
        atomic->geometry = from->geometry;
        atomic->boundingRadius = from->boundingRadius;
        atomic->callback = from->callback;
        atomic->interpolatorCallback = from->interpolatorCallback;
        atomic->currentKey = from->currentKey;
        atomic->time = from->time;
        _baFrameAttachObject(frame, &atomic->object);
        BaFrameMarkDirty(frame);
        BaClumpAddAtomic(copy, atomic);
    }
    // Has to run on failure too, before the return below, or the source frames would keep pointing
    // into the copy's hierarchy.
    if (source) BaFrameResetRoots(source);
    if (!ok) {
        BaClumpDestroy(copy);
        return nullptr;
    }
    copy->callback = clump->callback;
    return copy;
}
