#include "engine/cache/instancecache.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/arena.h"
#include "engine/cameras/testing/camera_fixture.h"
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owners that record every message they get. An atomic owner frees its
// record on message 3 as the engine's callbacks do (unless told to keep
// it); sectors get their messages through the render callback of the world
// the current camera draws.
std::vector<std::string> gMessages;
std::map<const void*, std::string> gNames;
bool gKeepRecords = false;

int atomicCallback(int32_t message, BaAtomic* atomic) {
    gMessages.push_back(gNames[atomic] + ":" + std::to_string(message));
    if (message == baDRAWFREE && !gKeepRecords) BaAtomicFreeInstance(atomic);
    return 1;
}

int sectorCallback(int32_t message, BaWorldSector* sector) {
    gMessages.push_back(gNames[sector] + ":" + std::to_string(message));
    if (message == baDRAWFREE && !gKeepRecords) BaWorldSectorFreeInstance(sector);
    return 1;
}

struct FakeAtomic {
    BaAtomic atomic{};
};

class InstanceCacheTest : public cameratest::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        gMessages.clear();
        gNames.clear();
        gKeepRecords = false;
        BaWorld* w = slabWorld();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(BaWorldSetRenderCallback(w, sectorCallback), 1);
        view = camera({200, 200, 120}, {0, 0, 1}, 200);
        ASSERT_EQ(BaWorldAddCamera(w, view), 1);
        ASSERT_EQ(BaCameraBeginRender(view), 1);
        for (int i = 0; i < 4; ++i) gNames[slabs[i]] = std::string(1, char('P' + i));
    }
    void TearDown() override {
        _baInstanceCacheClose();
        BaCameraEndRender(view);
        CameraFixture::TearDown();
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

    BaAtomic* atomic(const char* name) {
        BaAtomic* a = &fakes.emplace_back().atomic;
        a->object.type = 1;
        a->callback = atomicCallback;
        gNames[a] = name;
        return a;
    }

    // The world's sectors, named P, Q, R and S.
    BaWorldSector* sector(int i) { return slabs[i]; }

    // What a render node's instance creation does.
    BaInstanceRecord* instance(BaInstanceCache* cache, void* owner, size_t payload) {
        BaInstanceRecord* record = BaInstanceCacheAllocate(cache, owner, payload);
        if (record) *_baInstanceOwnerData(owner) = record;
        return record;
    }

    BaCamera* view = nullptr;
    std::deque<FakeAtomic> fakes;
};

TEST_F(InstanceCacheTest, EvictionTakesTheLeastRecentlyUsedOfEarlierFramesOnly) {
    constexpr size_t kPayload = 2000;
    BaInstanceCache* cache = makeCache(2, kPayload);
    ASSERT_NE(cache, nullptr);
    BaWorldSector* p = sector(0);
    BaWorldSector* q = sector(1);
    BaAtomic* c = atomic("C");
    BaAtomic* d = atomic("D");

    // Frame 1: P and Q fill the cache; C finds nothing it may evict.
    BaInstanceCacheNewFrame(cache);
    ASSERT_NE(instance(cache, p, kPayload), nullptr);
    ASSERT_NE(instance(cache, q, kPayload), nullptr);
    EXPECT_EQ(instance(cache, c, kPayload), nullptr) << "P and Q were drawn this frame";
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 2);

    // Frame 2 draws Q (touched) and then C: P, the one not drawn, goes.
    BaInstanceCacheNewFrame(cache);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baInstanceCacheCountOlder(cache), 2);
    BaInstanceCacheTouch(cache, static_cast<BaInstanceRecord*>(q->instanceData));
    ASSERT_NE(instance(cache, c, kPayload), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"P:3"}));
    EXPECT_EQ(p->instanceData, nullptr);
    EXPECT_NE(q->instanceData, nullptr);

    // Frame 3 draws D only: of Q and C, Q was used least recently.
    BaInstanceCacheNewFrame(cache);
    gMessages.clear();
    ASSERT_NE(instance(cache, d, kPayload), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"Q:3"}));

    // Frame 4: a record twice the size evicts both older records, oldest
    // first, and then fits.
    BaInstanceCacheNewFrame(cache);
    gMessages.clear();
    ASSERT_NE(instance(cache, p, 2 * kPayload + sizeof(BaInstanceRecord)), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"C:3", "D:3"}));
    EXPECT_EQ(c->instanceData, nullptr);
    EXPECT_EQ(d->instanceData, nullptr);
    EXPECT_EQ(_baArenaVerify(cache->arena), 1);
}

TEST_F(InstanceCacheTest, ARecordTheArenaCouldNeverHoldEvictsNothing) {
    BaInstanceCache* cache = makeCache(2, 100);
    BaAtomic* a = atomic("A");
    BaAtomic* b = atomic("B");
    ASSERT_NE(instance(cache, a, 100), nullptr);
    BaInstanceCacheNewFrame(cache);
    EXPECT_EQ(instance(cache, b, 1 << 20), nullptr);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_NE(a->instanceData, nullptr);
    EXPECT_EQ(BaInstanceCacheAllocate(cache, nullptr, 10), nullptr);
}

TEST_F(InstanceCacheTest, AnOwnerThatKeepsItsRecordLosesItAllTheSame) {
    BaInstanceCache* cache = makeCache(1, 500);
    BaAtomic* a = atomic("A");
    BaWorldSector* p = sector(0);
    ASSERT_NE(instance(cache, a, 500), nullptr);
    BaInstanceCacheNewFrame(cache);
    gKeepRecords = true;
    ASSERT_NE(instance(cache, p, 500), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3"}));
    EXPECT_EQ(a->instanceData, nullptr);
    BaInstanceCacheEmpty(cache);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3", "P:3"}));
    EXPECT_EQ(p->instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baArenaVerify(cache->arena), 1);
}

TEST_F(InstanceCacheTest, SectorMessagesGoToTheCurrentWorldsCallback) {
    BaWorldSector* p = sector(0);
    BaInstanceCache* cache = makeCache(1, 0);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFREE, p), 1) << "nothing to free: no call";
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, p), 1);
    ASSERT_NE(instance(cache, p, 0), nullptr);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, p), 1);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"P:1", "P:2"}));

    // With no camera current there is no world: message 3 frees the
    // record itself.
    BaCameraEndRender(view);
    cameras.clear();
    BaCameraDestroy(view);
    ASSERT_EQ(_baCameraGetRenderState()->world, nullptr);
    view = camera({200, 200, 120}, {0, 0, 1}, 200);  // for the tear-down
    ASSERT_EQ(BaCameraBeginRender(view), 1);
    ASSERT_EQ(_baCameraGetRenderState()->world, nullptr) << "a camera in no world";
    gMessages.clear();
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFREE, p), 1);
    EXPECT_EQ(p->instanceData, nullptr);
    EXPECT_EQ(_baWorldSectorCallback(baDRAWFIRST, p), 0);
    EXPECT_TRUE(gMessages.empty());
}

TEST_F(InstanceCacheTest, EmptyHandsEveryRecordBackToItsOwner) {
    BaInstanceCache* cache = makeCache(4, 64);
    BaAtomic* a = atomic("A");
    BaAtomic* b = atomic("B");
    BaWorldSector* p = sector(0);
    ASSERT_NE(instance(cache, a, 64), nullptr);
    BaInstanceCacheNewFrame(cache);
    ASSERT_NE(instance(cache, b, 64), nullptr);
    ASSERT_NE(instance(cache, p, 64), nullptr);

    // What a world's destruction does through the hooks.
    const BaInstanceCacheHooks* hooks = _baInstanceCacheGetHooks();
    ASSERT_NE(hooks->Empty, nullptr);
    hooks->Empty();
    EXPECT_EQ(gMessages, (std::vector<std::string>{"P:3", "B:3", "A:3"})) << "current ring first";
    EXPECT_EQ(a->instanceData, nullptr);
    EXPECT_EQ(b->instanceData, nullptr);
    EXPECT_EQ(p->instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baInstanceCacheCountOlder(cache), 0);

    // Only the cache's own header is left in its arena.
    int32_t used = 0;
    _baArenaForAllChunks(
        cache->arena, [](const BaArenaChunkInfo* info, void* n) { *static_cast<int32_t*>(n) += info->inUse; },
        &used);
    EXPECT_EQ(used, 1);

    // The atomic side frees through the same hooks.
    ASSERT_NE(instance(cache, a, 64), nullptr);
    EXPECT_EQ(BaAtomicFreeInstance(a), 1);
    EXPECT_EQ(a->instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
}

TEST_F(InstanceCacheTest, ReplacingTheEnginesCacheDropsEveryRecordAndItsHooks) {
    ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEDEFAULTSIZE), 1);
    BaInstanceCache* first = BaInstanceCacheGetCurrent();
    ASSERT_NE(first, nullptr);
    BaAtomic* a = atomic("A");
    ASSERT_NE(instance(first, a, 1000), nullptr);

    ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEGAMESIZE), 1);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"A:3"}));
    EXPECT_EQ(a->instanceData, nullptr);
    BaInstanceCache* second = BaInstanceCacheGetCurrent();
    ASSERT_NE(second, nullptr);
    // The game's megabyte holds more than the engine's half.
    EXPECT_GT(second->arena->size, baINSTANCECACHEDEFAULTSIZE);

    EXPECT_EQ(_baInstanceCacheReplace(16), 0) << "too small for the header";
    EXPECT_EQ(BaInstanceCacheGetCurrent(), nullptr);
    EXPECT_EQ(_baInstanceCacheGetHooks()->Free, nullptr);
    EXPECT_EQ(_baInstanceCacheGetHooks()->Empty, nullptr);
}

// The camera module reaches the cache through the binding's hooks; these
// three fit them, so a camera update starts the cache's frame.
TEST_F(InstanceCacheTest, TheCameraModulesHooksDriveTheEnginesCache) {
    BaCameraEndRender(view);
    BaCameraRenderHooks hooks{};
    hooks.CacheCreate = _baInstanceCacheReplace;
    hooks.CacheDestroy = _baInstanceCacheClose;
    hooks.CacheNewFrame = _baInstanceCacheStartFrame;
    ASSERT_EQ(_baCameraSetRenderHooks(&hooks), 1);
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(BaSetResources(baINSTANCECACHEGAMESIZE), 1);
    cache = BaInstanceCacheGetCurrent();
    ASSERT_NE(cache, nullptr);
    EXPECT_GT(cache->arena->size, baINSTANCECACHEDEFAULTSIZE);

    BaWorldSector* p = sector(0);
    ASSERT_NE(instance(cache, p, 10), nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 1);
    ASSERT_EQ(BaCameraBeginRender(view), 1);
    ASSERT_EQ(BaCameraRenderWorld(view), 1);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 0);
    EXPECT_EQ(_baInstanceCacheCountOlder(cache), 1);

    gMessages.clear();
    _baCameraSetRenderHooks(nullptr);
    EXPECT_EQ(BaInstanceCacheGetCurrent(), nullptr);
    EXPECT_EQ(gMessages, (std::vector<std::string>{"P:3"}));
}

}  // namespace
