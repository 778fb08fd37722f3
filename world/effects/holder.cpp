/*
 * Sets up and tears down what one kind of effect needs, its record pool and its prototype clump. A
 * failed open undoes its own work, so the close has to follow only a successful one.
 */
#include "world/effects/holder.h"

#include <vector>

int KvEffectHolderOpen(BaPool** pool, uint32_t recordSize, uint32_t blockSize, float radius,
                       BaAtomicCallback render, BaClump** prototype) {
    *pool = BaPoolCreate(recordSize, blockSize);
    if (!*pool) return 0;
    const BaVector origin{0.0f, 0.0f, 0.0f};
    *prototype = BaClumpCreateEmpty(&origin, radius);
    BaAtomic* atomic = *prototype ? BaClumpGetFirstAtomic(*prototype) : nullptr;
    if (!atomic) {
        KvEffectHolderDestroyPrototype(prototype);
        BaPoolDestroy(*pool);
        *pool = nullptr;
        return 0;
    }
    BaAtomicSetFlags(atomic, baATOMICDRAWN);
    BaAtomicSetRenderCallback(atomic, render);
    return 1;
}

void KvEffectHolderDestroyPrototype(BaClump** prototype) {
    if (!*prototype) return;
    // Geometries go while the clump can still lead to them.
    BaClumpDestroyGeometries(*prototype);
    BaClumpDestroy(*prototype);
    *prototype = nullptr;
}

void KvEffectHolderClose(BaPool** pool, BaClump** prototype, ZrObjCallBack handler) {
    if (*pool) {
        // Collected first, so the walk never steps on from a destroyed object; the pool outlives
        // them all.
        std::vector<ZrObj*> live;
        for (ZrObj* o = ZrObjListGetFirst(); o; o = ZrObjListGetNext(o))
            if (o->handler == handler) live.push_back(o);
        for (ZrObj* o : live) ZrObjDestroy(o);
        BaPoolDestroy(*pool);
    }
    *pool = nullptr;
    KvEffectHolderDestroyPrototype(prototype);
}
