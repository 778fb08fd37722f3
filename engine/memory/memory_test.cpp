/*
 * Checks the element pools and growable arrays through their public functions, and also reads the
 * struct fields directly to see blocks, capacities and links. The fixture opens the memory table
 * before each test. That table is global, so a test that swaps a slot copies the whole table first
 * and writes the copy back at its end. Captureless lambdas serve as replacement slots and
 * callbacks, which is why their counters are static or come in through the data pointer.
 */
#include "engine/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/memory/testing/poisoning.h"

namespace {

struct MemoryEnv : ::testing::Test {
    void SetUp() override { _baMemoryOpen(); }
};

using PoolTest = MemoryEnv;
using ArrayTest = MemoryEnv;

TEST_F(PoolTest, FirstAllocCreatesBlockAndHandsOutAscendingAddresses) {
    // Size 12 is deliberately not a multiple of 8: packed tightly, the second element would start
    // at offset 8 + 12 = 20 and fail the alignment check below.
    BaPool* pool = BaPoolCreate(12, 4);
    ASSERT_NE(pool, nullptr);
    // Creation makes no block; the first allocation does.
    EXPECT_EQ(pool->blocks, nullptr);
    EXPECT_EQ(pool->stackCapacity, 0u);

    std::vector<uintptr_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(reinterpret_cast<uintptr_t>(BaPoolAlloc(pool)));
    ASSERT_NE(pool->blocks, nullptr);
    EXPECT_EQ(pool->stackCapacity, 4u);
    for (int i = 1; i < 4; ++i) EXPECT_GT(got[i], got[i - 1]);
    for (uintptr_t p : got) EXPECT_EQ(p % 8, 0u) << "elements are 8-byte aligned";
    // The first element follows the pointer-sized link of its block.
    EXPECT_EQ(got[0], reinterpret_cast<uintptr_t>(pool->blocks) + sizeof(void*));

    // The fifth allocation needs a second block and a stack of both blocks.
    void* fifth = BaPoolAlloc(pool);
    EXPECT_EQ(pool->stackCapacity, 8u);
    // New blocks go to the head of the list, so blocks now points at the second one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fifth), reinterpret_cast<uintptr_t>(pool->blocks) + sizeof(void*));
    EXPECT_EQ(BaPoolDestroy(pool), 1);
}

TEST_F(PoolTest, FreedElementsComeBackLastInFirstOutAcrossBlocks) {
    // With two elements per block, a and b fill the first block and c opens the second, leaving
    // one slot there for d.
    BaPool* pool = BaPoolCreate(16, 2);
    void* a = BaPoolAlloc(pool);
    void* b = BaPoolAlloc(pool);
    void* c = BaPoolAlloc(pool);  // second block
    BaPoolFree(pool, a);
    BaPoolFree(pool, c);
    EXPECT_EQ(BaPoolAlloc(pool), c);
    EXPECT_EQ(BaPoolAlloc(pool), a);
    BaPoolFree(pool, b);
    EXPECT_EQ(BaPoolAlloc(pool), b);
    // Every element of both blocks is handed out before a third block.
    void* d = BaPoolAlloc(pool);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    // Two blocks of 2 give 4; a third block would have raised this to 6.
    EXPECT_EQ(pool->stackCapacity, 4u);
    BaPoolDestroy(pool);
}

TEST_F(PoolTest, ForAllUsedVisitsOnlyElementsInUseNewestBlockFirst) {
    BaPool* pool = BaPoolCreate(8, 10);
    int calls = 0;
    auto count = [](void*, void* data) { ++*static_cast<int*>(data); };
    BaPoolForAllUsed(pool, count, &calls);
    EXPECT_EQ(calls, 0);

    void* e[3];
    for (auto& p : e) p = BaPoolAlloc(pool);
    BaPoolFree(pool, e[1]);
    BaPoolForAllUsed(pool, count, &calls);
    // Three handed out less the freed middle one; calls was still 0 from the empty pool.
    EXPECT_EQ(calls, 2);

    // Fill the first block and start a second: the second block is visited first.
    BaPool* small = BaPoolCreate(8, 2);
    void* s0 = BaPoolAlloc(small);
    void* s1 = BaPoolAlloc(small);
    void* s2 = BaPoolAlloc(small);
    std::vector<void*> order;
    BaPoolForAllUsed(small, [](void* el, void* data) { static_cast<std::vector<void*>*>(data)->push_back(el); }, &order);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], s2);
    // Within a block the visit follows ascending addresses, so s0 comes before s1.
    EXPECT_EQ(order[1], s0);
    EXPECT_EQ(order[2], s1);
    BaPoolDestroy(small);
    BaPoolDestroy(pool);
}

TEST_F(PoolTest, DestroyNullAndFailedAllocationsLeaveNothingBehind) {
    EXPECT_EQ(BaPoolDestroy(nullptr), 1);
    EXPECT_EQ(BaArrayDestroy(nullptr), 1);

    static int allowed;
    static int live;
    BaMemoryTable saved = *BaMemoryTableGet();
    BaMemoryTableGet()->Allocate = [](uint32_t n) -> void* {
        // Counts down past zero, so once the budget is spent each later call fails too.
        if (allowed-- <= 0) return nullptr;
        ++live;
        return std::malloc(n);
    };
    BaMemoryTableGet()->Free = [](void* p) {
        if (p) --live;
        std::free(p);
    };
    // Creation needs two allocations. Budget 0 fails the first; budget 1 fails the second, and the
    // block already obtained must be given back.
    for (int budget = 0; budget < 2; ++budget) {
        allowed = budget;
        live = 0;
        EXPECT_EQ(BaPoolCreate(8, 4), nullptr);
        EXPECT_EQ(live, 0);
    }
    // A pool whose block allocation works but whose stack cannot grow.
    allowed = 3;
    live = 0;
    BaPool* pool = BaPoolCreate(8, 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(BaPoolAlloc(pool), nullptr);
    // Creation took two of the three allocations and the element block the third. When the stack
    // then failed, that block was freed and left unlinked, so only creation's two remain.
    EXPECT_EQ(live, 2);
    EXPECT_EQ(pool->blocks, nullptr);
    BaPoolDestroy(pool);
    EXPECT_EQ(live, 0);
    *BaMemoryTableGet() = saved;
}

TEST_F(ArrayTest, GrowsByFiftyAfterTheFirstTen) {
    static uint32_t lastResize;
    BaMemoryTable saved = *BaMemoryTableGet();
    BaMemoryTableGet()->Resize = [](void* p, uint32_t n) {
        lastResize = n;
        return std::realloc(p, n);
    };
    BaArray* a = BaArrayCreate(8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->capacity, 10);
    // Cleared after creation, so only resizes caused by appending are seen.
    lastResize = 0;
    for (int i = 0; i < 10; ++i) *static_cast<int64_t*>(BaArrayAppend(a)) = i;
    EXPECT_EQ(lastResize, 0u);
    *static_cast<int64_t*>(BaArrayAppend(a)) = 10;
    // (10 + 50) elements of 8 bytes.
    EXPECT_EQ(lastResize, 480u);
    EXPECT_EQ(a->capacity, 60);
    // Brings the count to 61, one more than 60 slots hold, which forces the second growth.
    for (int i = 11; i < 61; ++i) *static_cast<int64_t*>(BaArrayAppend(a)) = i;
    EXPECT_EQ(a->capacity, 110);
    for (int i = 0; i < 61; ++i) EXPECT_EQ(*static_cast<int64_t*>(BaArrayGetElement(a, i)), i);
    BaArrayDestroy(a);
    *BaMemoryTableGet() = saved;
}

TEST_F(ArrayTest, RemoveKeepsOrderAndRejectsBadIndices) {
    BaArray* a = BaArrayCreate(sizeof(int));
    for (int i = 0; i < 3; ++i) *static_cast<int*>(BaArrayAppend(a)) = 100 + i;
    EXPECT_EQ(BaArrayRemove(a, -1), 0);
    // Index 3 equals the count, one past the last element.
    EXPECT_EQ(BaArrayRemove(a, 3), 0);
    EXPECT_EQ(BaArrayGetCount(a), 3);
    EXPECT_EQ(BaArrayRemove(a, 0), 1);
    ASSERT_EQ(BaArrayGetCount(a), 2);
    EXPECT_EQ(*static_cast<int*>(BaArrayGetElement(a, 0)), 101);
    EXPECT_EQ(*static_cast<int*>(BaArrayGetElement(a, 1)), 102);
    EXPECT_EQ(BaArrayRemove(a, 1), 1);
    EXPECT_EQ(BaArrayGetCount(a), 1);
    EXPECT_EQ(*static_cast<int*>(BaArrayGetElement(a, 0)), 101);
    BaArrayEmpty(a);
    EXPECT_EQ(BaArrayGetData(a), nullptr);
    // The array header is released here as well, so no BaArrayDestroy follows.
    EXPECT_EQ(BaArrayDetachData(a), nullptr);  // frees everything; ASan checks the leak
}

TEST_F(ArrayTest, DetachHandsOverTheStorage) {
    BaArray* a = BaArrayCreate(sizeof(int));
    *static_cast<int*>(BaArrayAppend(a)) = 7;
    int* data = static_cast<int*>(BaArrayDetachData(a));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 7);
    // The detached storage belongs to the caller and came from the memory table, so it goes back
    // through it.
    BaMemoryFree(data);
}

}  // namespace

namespace {

TEST_F(PoolTest, FreedRecordsArePoisonedUntilHandedOutAgain) {
    if (!kvtest::kPoolPoisoning) GTEST_SKIP() << "only the sanitizer build poisons";
    // Records of 20 bytes sit 24 apart to keep the 8-byte boundary, so first + 24 is the start of
    // the next record.
    BaPool* pool = BaPoolCreate(20, 3);
    ASSERT_NE(pool, nullptr);
    auto* first = static_cast<unsigned char*>(BaPoolAlloc(pool));
    // The block's other records are not handed out yet.
    EXPECT_FALSE(kvtest::IsPoisoned(first));
    EXPECT_FALSE(kvtest::IsPoisoned(first + 19));
    EXPECT_TRUE(kvtest::IsPoisoned(first + 24));
    auto* second = static_cast<unsigned char*>(BaPoolAlloc(pool));
    // Byte 23 is the last padding byte: handing out a record opens its full 24-byte stride, not
    // just the 20 requested.
    EXPECT_FALSE(kvtest::IsPoisoned(second + 23));

    BaPoolFree(pool, first);
    EXPECT_TRUE(kvtest::IsPoisoned(first));
    EXPECT_TRUE(kvtest::IsPoisoned(first + 19));
    EXPECT_FALSE(kvtest::IsPoisoned(second));
    // The death test performs the bad read in a child process, so this test carries on with the
    // pool intact.
    EXPECT_DEATH(kvtest::ReadByte(first + 4), "use-after-poison");

    // Handed out again, the record is whole.
    EXPECT_EQ(BaPoolAlloc(pool), first);
    first[0] = 1;
    first[19] = 2;
    EXPECT_FALSE(kvtest::IsPoisoned(first + 19));
    BaPoolFree(pool, first);
    BaPoolFree(pool, second);
    // Both records are free, and so poisoned, when the pool is destroyed.
    EXPECT_EQ(BaPoolDestroy(pool), 1);
}

}  // namespace
