// The geometry side of atomics and clumps: geometries given to atomics,
// morph time over the geometry's keys, and the clumps that own or hold
// geometries.

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/geometry/geometry.h"
#include "engine/memory/memory.h"

namespace {

// Steps back from the link inside an atomic to the atomic itself. The link must not be the clump's
// list head, which lies in no atomic.
BaAtomic* atomicOfClumpLink(BaLink* link) {
    return reinterpret_cast<BaAtomic*>(reinterpret_cast<char*>(link) - offsetof(BaAtomic, clumpLink));
}

void markDirty(BaAtomic* atomic) { atomic->object.privateFlags |= 1; }

// Only the first morph target counts. No geometry, or one without targets, gives 0.
float firstRadius(const BaGeometry* geometry) {
    return geometry && geometry->numMorphTargets > 0 ? geometry->morphTargets[0].radius : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- geometry

int BaAtomicSetGeometry(BaAtomic* atomic, BaGeometry* geometry) {
    if (!atomic) return 0;
    if (geometry == atomic->geometry) return 1;
    // Sent while the old geometry is still in place, so the render callback can let go of what it
    // built from it.
    BaAtomicSendMessage(baDRAWFREE, atomic);
    BaAtomicUnlinkSectors(atomic);
    atomic->geometry = geometry;
    atomic->boundingRadius = firstRadius(geometry);
    markDirty(atomic);
    // The links follow the new radius at the next frame update, as they do
    // when the clump enters a world.
    if (atomic->object.world && atomic->object.frame) _baFrameQueueRoot(atomic->object.frame);
    return 1;
}

// Swaps the geometry but leaves the radius and the sector links as they are. The message goes out
// after the swap, so the callback already sees the new geometry.
int BaAtomicSetGeometryKeepLinks(BaAtomic* atomic, BaGeometry* geometry) {
    if (!atomic) return 0;
    if (geometry == atomic->geometry) return 1;
    atomic->geometry = geometry;
    BaAtomicSendMessage(baDRAWREPLACED, atomic);
    markDirty(atomic);
    return 1;
}

// ---------------------------------------------------------------- morph time

int BaAtomicSetInterpolatorCallback(BaAtomic* atomic, BaInterpolatorCallback callback) {
    if (!atomic) return 0;
    // Null brings back the default, because BaAtomicAddTime calls the callback without a check.
    atomic->interpolatorCallback = callback ? callback : BaAtomicDefaultInterpolator;
    return 1;
}

float BaAtomicDefaultInterpolator(BaAtomic* atomic, BaInterpolator* key, float time) {
    BaInterpolator* next = BaInterpolatorGetNext(key);
    if (next == key) return 0.0f;  // alone in its chain: it starts again
    // Moves on to the next key and returns what is left: 1.5 on a key of 1.0 gives 0.5 on the
    // next.
    atomic->currentKey = next;
    const float rest = time - key->duration;
    // A time so large that the duration vanishes in it would never run out.
    return rest < time ? rest : 0.0f;
}

int BaAtomicSetInterpolator(BaAtomic* atomic, BaInterpolator* key) {
    if (!atomic) return 0;
    // A null key is accepted and ends the morph; BaAtomicAddTime then changes nothing.
    atomic->currentKey = key;
    atomic->time = 0.0f;
    markDirty(atomic);
    return 1;
}

int BaAtomicSetTime(BaAtomic* atomic, float time) {
    if (!atomic || !atomic->currentKey) return 0;
    // Written as a negation so that NaN, which fails every comparison, is refused too. Both ends
    // of the key are allowed.
    if (!(time >= 0.0f && time <= atomic->currentKey->duration)) return 0;
    atomic->time = time;
    markDirty(atomic);
    return 1;
}

int BaAtomicAddTime(BaAtomic* atomic, float delta) {
    if (!atomic || !std::isfinite(delta)) return 0;
    if (!atomic->currentKey) return 1;
    // Two finite values can still add up to infinity; the default interpolator turns that into 0.
    // A negative sum is kept, with no step back to an earlier key.
    float time = atomic->time + delta;
    uint32_t rounds = 0;
    // With keys of 1 and 2 in a ring, 3.25 becomes 2.25 on the second and 0.25 on the first again.
    // The key is tested each round because a callback may clear it.
    while (atomic->currentKey && time >= atomic->currentKey->duration) {
        // A callback that never brings the time below the duration would loop forever. The key
        // stays where the walk stopped.
        if (++rounds > baATOMICMAXKEYROUNDS) {
            time = 0.0f;
            break;
        }
        time = atomic->interpolatorCallback(atomic, atomic->currentKey, time);
    }
    atomic->time = time;
    markDirty(atomic);
    return 1;
}

// ---------------------------------------------------------------- clumps

int BaClumpDestroyGeometries(BaClump* clump) {
    if (!clump) return 0;
    BaWorldRemoveClump(clump);
    for (BaLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
        BaGeometry* geometry = atomicOfClumpLink(l)->geometry;
        if (!geometry) continue;
        // Atomics of one clump may share a geometry: it goes once.
        for (BaLink* k = l; k != &clump->atomics; k = k->next) {
            // Starting at l is enough: earlier atomics have already lost their geometry. Clearing
            // l itself as well means no atomic of this clump points to the geometry when it is
            // destroyed.
            BaAtomic* holder = atomicOfClumpLink(k);
            if (holder->geometry == geometry) holder->geometry = nullptr;
        }
        BaGeometryDestroy(geometry);
    }
    return 1;
}

BaClump* BaClumpCreateEmpty(const BaVector* position, float radius) {
    if (!position) return nullptr;
    BaClump* clump = BaClumpCreate();
    BaFrame* frame = BaFrameCreate();
    BaAtomic* atomic = BaAtomicCreate();
    // Made last and only if the rest exists, so a null geometry stands for any failure and never
    // needs freeing itself.
    BaGeometry* geometry = clump && frame && atomic ? BaGeometryCreateEmpty(radius) : nullptr;
    if (!geometry) {
        if (atomic) BaAtomicDestroy(atomic);
        if (frame) BaFrameDestroy(frame);
        if (clump) BaClumpDestroy(clump);
        return nullptr;
    }
    BaMatrix* matrix = BaFrameGetMatrix(frame);
    matrix->pos = *position;
    // The matrix is no longer the identity once it has a position.
    matrix->identity = 0;
    clump->frame = frame;
    BaAtomicSetGeometry(atomic, geometry);
    _baFrameAttachObject(frame, &atomic->object);
    BaClumpAddAtomic(clump, atomic);
    return clump;
}
