#include "engine/cache/instancecache.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/arena.h"
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owners that record every message they get. An atomic owner frees its
// record on message 3 as the engine's callbacks do (unless told to keep
// it); sector owners get their messages through a world's render callback.
std::vector<std::string> gMessages;
std::map<const void*, std::string> gNames;
bool gKeepRecords = false;

struct FakeAtomic {
    BaAtomic atomic{};
};

int atomicCallback(int32_t message, BaAtomic* atomic) {
    gMessages.push_back(gNames[atomic] + ":" + std::to_string(message));
    if (message == baDRAWFREE && !gKeepRecords) BaAtomicFreeInstance(atomic);
    return 1;
}

struct FakeSector {
    BaWorldSector sector{};
};

int sectorCallback(int32_t message, BaWorldSector* sector) {
    gMessages.push_back(gNames[sector] + ":" + std::to_string(message));
    if (message == baDRAWFREE && !gKeepRecords) BaWorldSectorFreeInstance(sector);
    return 1;
}

class InstanceCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMessages.clear();
        gNames.clear();
        gKeepRecords = false;
        std::memset(&world, 0, sizeof world);
        world.type = baOBJECTWORLD;
        world.renderCallback = sectorCallback;
        _baWorldSectorSetCallbackWorld(&world);
    }
    void TearDown() override {
        _baInstanceCacheClose();
        _baWorldSectorSetCallbackWorld(nullptr);
    }

    // A current cache with room for `records` records of `payload` bytes
    // and not one more.
    BaInstanceCache* makeCache(int records, size_t payload) {
        const size_t chunk = _baArenaChunkSize(sizeof(BaInstanceRecord) + payload);
        const size_t size = _baArenaChunkSize(sizeof(BaInstanceCache)) + size_t(records) * chunk +
                            baARENAMINCHUNK + 2 * baARENAALIGN;
        BaInstanceCache* cache = BaInstanceCacheCreate(size);
        _baInstanceCacheSetCurrent(cache);
        return cache;
    }

    FakeAtomic* atomic(const char* name) {
        atomics.emplace_back(new FakeAtomic);
        FakeAtomic* a = atomics.back().get();
        a->atomic.object.type = 1;
        a->atomic.callback = atomicCallback;
        gNames[&a->atomic] = name;
        return a;
    }

    FakeSector* sector(const char* name) {
        sectors.emplace_back(new FakeSector);
        FakeSector* s = sectors.back().get();
        _baWorldSectorInit(&s->sector);
        gNames[&s->sector] = name;
        return s;
    }

    // What a render node's instance creation does.
    BaInstanceRecord* instance(BaInstanceCache* cache, void* owner, size_t payload) {
        BaInstanceRecord* record = BaInstanceCacheAllocate(cache, owner, payload);
        if (record) *_baInstanceOwnerData(owner) = record;
        return record;
    }

    BaWorld world;
    std::vector<std::unique_ptr<FakeAtomic>> atomics;
    std::vector<std::unique_ptr<FakeSector>> sectors;
};

TEST_F(InstanceCacheTest, EvictionTakesTheLeastRecentlyUsedOfEarlierFramesOnly) {
    constexpr size_t kPayload = 2000;
    BaInstanceCache* cache = makeCache(2, kPayload);
    ASSERT_NE(cache, nullptr);
    FakeSector* a = sector("A");
    FakeSector* b = sector("B");
    FakeAtomic* c = atomic("C");
    FakeAtomic* d = atomic("D");

    // Frame 1: A and B fill the cache; C finds nothing it may evict.
    BaInstanceCacheNewFrame(cache);
    ASSERT_NE(instance(cache, a, kPayload), nullptr);
    ASSERT_NE(instance(cache, b, kPayload), nullptr);
    EXPECT_EQ(instance(cache, c, kPayload), nullptr) << "A and B were drawn this frame";
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 2);

    // Frame 2 draws B (touched) and then C: A, the one not drawn, goes.
    BaInstanceCacheNewFrame(cache);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baInstanceCacheCountOlder(cache), 2);
    BaInstanceCacheTouch(cache, static_cast<BaInstanceRecord*>(b->sector.instanceData));
    ASSERT_NE(instance(cache, c, kPayload), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3"}));
    EXPECT_EQ(a->sector.instanceData, nullptr);
    EXPECT_NE(b->sector.instanceData, nullptr);

    // Frame 3 draws D only: of B and C, B was used least recently.
    BaInstanceCacheNewFrame(cache);
    gMessages.clear();
    ASSERT_NE(instance(cache, d, kPayload), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"B:3"}));

    // Frame 4: a record twice the size evicts both older records, oldest
    // first, and then fits.
    BaInstanceCacheNewFrame(cache);
    gMessages.clear();
    ASSERT_NE(instance(cache, a, 2 * kPayload + sizeof(BaInstanceRecord)), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"C:3", "D:3"}));
    EXPECT_EQ(c->atomic.instanceData, nullptr);
    EXPECT_EQ(d->atomic.instanceData, nullptr);
    EXPECT_EQ(_baArenaVerify(cache->arena), 1);
}

TEST_F(InstanceCacheTest, ARecordTheArenaCouldNeverHoldEvictsNothing) {
    BaInstanceCache* cache = makeCache(2, 100);
    FakeAtomic* a = atomic("A");
    FakeAtomic* b = atomic("B");
    ASSERT_NE(instance(cache, a, 100), nullptr);
    BaInstanceCacheNewFrame(cache);
    EXPECT_EQ(instance(cache, b, 1 << 20), nullptr);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_NE(a->atomic.instanceData, nullptr);
    EXPECT_EQ(BaInstanceCacheAllocate(cache, nullptr, 10), nullptr);
}

TEST_F(InstanceCacheTest, AnOwnerThatKeepsItsRecordLosesItAllTheSame) {
    BaInstanceCache* cache = makeCache(1, 500);
    FakeAtomic* a = atomic("A");
    FakeSector* s = sector("S");
    ASSERT_NE(instance(cache, a, 500), nullptr);
    BaInstanceCacheNewFrame(cache);
    gKeepRecords = true;
    ASSERT_NE(instance(cache, s, 500), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3"}));
    EXPECT_EQ(a->atomic.instanceData, nullptr);

    // Without a world, a sector's message 3 frees its record directly.
    _baWorldSectorSetCallbackWorld(nullptr);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFREE, &s->sector), 1);
    EXPECT_EQ(s->sector.instanceData, nullptr);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, &s->sector), 0);
    EXPECT_EQ(_baArenaVerify(cache->arena), 1);
}

TEST_F(InstanceCacheTest, SectorMessagesFollowTheOwnersRules) {
    FakeSector* s = sector("S");
    BaInstanceCache* cache = makeCache(1, 0);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFREE, &s->sector), 1) << "nothing to free: no call";
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, &s->sector), 1);
    ASSERT_NE(instance(cache, s, 0), nullptr);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, &s->sector), 1);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"S:1", "S:2"}));
}

TEST_F(InstanceCacheTest, EmptyHandsEveryRecordBackAndTheWorldHookForgetsTheWorld) {
    BaInstanceCache* cache = makeCache(4, 64);
    FakeAtomic* a = atomic("A");
    FakeAtomic* b = atomic("B");
    FakeSector* s = sector("S");
    ASSERT_NE(instance(cache, a, 64), nullptr);
    BaInstanceCacheNewFrame(cache);
    ASSERT_NE(instance(cache, b, 64), nullptr);
    ASSERT_NE(instance(cache, s, 64), nullptr);

    // What a world's destruction does through the hooks.
    const BaInstanceCacheHooks* hooks = _baInstanceCacheGetHooks();
    ASSERT_NE(hooks->Empty, nullptr);
    hooks->Empty();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"S:3", "B:3", "A:3"})) << "current ring first";
    EXPECT_EQ(a->atomic.instanceData, nullptr);
    EXPECT_EQ(b->atomic.instanceData, nullptr);
    EXPECT_EQ(s->sector.instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baInstanceCacheCountOlder(cache), 0);
    EXPECT_EQ(_baWorldSectorGetCallbackWorld(), nullptr);

    // Only the cache's own header is left in its arena.
    int32_t used = 0;
    _baArenaForAllChunks(
        cache->arena, [](const BaArenaChunkInfo* info, void* n) { *static_cast<int32_t*>(n) += info->inUse; },
        &used);
    EXPECT_EQ(used, 1);

    // The atomic side frees through the same hooks.
    ASSERT_NE(instance(cache, a, 64), nullptr);
    EXPECT_EQ(BaAtomicFreeInstance(&a->atomic), 1);
    EXPECT_EQ(a->atomic.instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
}

TEST_F(InstanceCacheTest, ReplacingTheEnginesCacheDropsEveryRecordAndItsHooks) {
    ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEDEFAULTSIZE), 1);
    BaInstanceCache* first = BaInstanceCacheGetCurrent();
    ASSERT_NE(first, nullptr);
    FakeAtomic* a = atomic("A");
    ASSERT_NE(instance(first, a, 1000), nullptr);

    ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEGAMESIZE), 1);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3"}));
    EXPECT_EQ(a->atomic.instanceData, nullptr);
    BaInstanceCache* second = BaInstanceCacheGetCurrent();
    ASSERT_NE(second, nullptr);
    // The game's megabyte holds more than the engine's half.
    EXPECT_GT(second->arena->size, baINSTANCECACHEDEFAULTSIZE);

    EXPECT_EQ(_baInstanceCacheReplace(16), 0) << "too small for the header";
    EXPECT_EQ(BaInstanceCacheGetCurrent(), nullptr);
    EXPECT_EQ(_baInstanceCacheGetHooks()->Free, nullptr);
    EXPECT_EQ(_baInstanceCacheGetHooks()->Empty, nullptr);
}

}  // namespace
