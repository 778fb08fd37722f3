// The pool and the holder clump that the race's short-lived effects share
// the shape of: each live effect is a record from the pool and a copy of an
// empty clump whose one atomic, when drawn, hands the record to the
// effect's own callback.
#pragma once

#include <cstdint>

#include "engine/atomics/atomics.h"
#include "engine/memory/memory.h"
#include "race/objects/objects.h"

// A pool of records of recordSize, blockSize to a block, and an empty clump
// of the radius at the origin whose atomic is drawn through render. 1 on
// success; 0 with both left null when either cannot be made.
int KvEffectHolderOpen(BaPool** pool, uint32_t recordSize, uint32_t blockSize, float radius,
                       BaAtomicCallback render, BaClump** prototype);

// The holder clump and its geometries destroyed; null when there is none.
void KvEffectHolderDestroyPrototype(BaClump** prototype);

// When the pool is open, every live object of the handler destroyed and
// the pool with them; then the holder clump. Both left null.
void KvEffectHolderClose(BaPool** pool, BaClump** prototype, ZrObjCallBack handler);
