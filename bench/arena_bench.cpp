// The instance cache's arena under the load of world sectors coming in and
// out of view: unpacked-sector-sized requests freed in random order, and
// frames of an instance cache that evicts to make room.
#include "engine/atomics/atomics.h"
#include "engine/cache/arena.h"
#include "engine/cache/instancecache.h"
#include "engine/memory/memory.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Sizes of unpacked sectors (a few dozen to 255 vertices) and of the empty
// records of atomics.
size_t requestSize(std::mt19937& random) {
    return random() % 4 == 0 ? 0 : 1500 + random() % 7000;
}

void BM_ArenaChurn(benchmark::State& state) {
    _baMemoryOpen();
    BaArena* arena = BaArenaCreate(baINSTANCECACHEGAMESIZE);
    std::mt19937 random(7);
    std::vector<void*> live;
    for (auto _ : state) {
        void* p = BaArenaAlloc(arena, requestSize(random));
        if (p) live.push_back(p);
        if (!p || live.size() > 150) {
            const size_t i = random() % live.size();
            BaArenaFree(arena, live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        benchmark::DoNotOptimize(p);
    }
    BaArenaDestroy(arena);
}
BENCHMARK(BM_ArenaChurn);

int freeOnMessage(int32_t message, BaAtomic* atomic) {
    if (message == baDRAWFREE) BaAtomicFreeInstance(atomic);
    return 1;
}

// One frame: 60 owners drawn out of 400, each touching its record or
// making one; the cache holds about half of what a frame asks.
void BM_InstanceCacheFrame(benchmark::State& state) {
    _baMemoryOpen();
    BaInstanceCache* cache = BaInstanceCacheCreate(256 * 1024);
    _baInstanceCacheSetCurrent(cache);
    std::deque<BaAtomic> owners(400);
    std::vector<size_t> sizes;
    std::mt19937 random(11);
    for (BaAtomic& a : owners) {
        a.object.type = 1;
        a.callback = freeOnMessage;
        sizes.push_back(requestSize(random));
    }
    size_t start = 0;
    for (auto _ : state) {
        BaInstanceCacheNewFrame(cache);
        for (size_t k = 0; k < 60; ++k) {
            const size_t i = (start + k * 7) % owners.size();
            BaAtomic& a = owners[i];
            if (a.instanceData) {
                BaInstanceCacheTouch(cache, static_cast<BaInstanceRecord*>(a.instanceData));
            } else if (BaInstanceRecord* r = BaInstanceCacheAllocate(cache, &a, sizes[i])) {
                a.instanceData = r;
            }
        }
        start += 3;
    }
    BaInstanceCacheDestroy(cache);
}
BENCHMARK(BM_InstanceCacheFrame);

}  // namespace
