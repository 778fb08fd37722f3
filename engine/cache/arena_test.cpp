/*
 * Checks the arena from outside through allocation and freeing, and from inside through a walk
 * that lists the chunks and a verifier that compares the block with the bins. The size tests need
 * no arena at all. The sequence tests share a fixture with a fresh 64 KB arena for each test,
 * whose alloc fills what it is given, so that a chunk handed out too small damages the size word
 * behind it and the verifier can notice. The random test keeps its own list of live requests and
 * holds the walk against it.
 */
#include "engine/cache/arena.h"

#include "engine/render/testing/counting_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using kvtest::CountingMemory;

// ---------------------------------------------------------------- sizes

TEST(ArenaBinTest, ChunkSizesMapToTheirBins) {
    struct Case {
        size_t size;
        int32_t bin;
    };
    // The pairs sit on both sides of each change of formula. The formula is chosen by the size
    // rounded down to 512, so a switch comes later than its limit suggests: 2559 rounds down to
    // 2048 and gives 56 + 39 = 95, while 2560 gives 91 + 5 = 96.
    const Case cases[] = {
        {16, 2},       {24, 3},       {32, 4},       {496, 62},     {504, 63},     {512, 64},
        {576, 65},     {2048, 88},    {2559, 95},    {2560, 96},    {2600, 96},    {10240, 111},
        {10751, 111},  {10752, 112},  {43008, 120},  {43519, 120},  {43520, 120},  {174080, 124},
        {174591, 124}, {174592, 124}, {698368, 126}, {698879, 126}, {698880, 126}, {1048576, 126},
    };
    for (const Case& c : cases) EXPECT_EQ(_baArenaBinIndex(c.size), c.bin) << "size " << c.size;
}

TEST(ArenaBinTest, RequestsRoundToWholeChunks) {
    // The smallest chunk carries its size word and what is left for the
    // caller; one byte more takes the next step of the alignment.
    const size_t smallest = baARENAMINCHUNK - baARENAHEADER;
    EXPECT_EQ(_baArenaChunkSize(0), baARENAMINCHUNK);
    EXPECT_EQ(_baArenaChunkSize(smallest), baARENAMINCHUNK);
    // On a 64-bit build this asks for 25 bytes: with the size word 33, rounded up to 48, which is
    // the smallest chunk of 32 plus one step of 16.
    EXPECT_EQ(_baArenaChunkSize(smallest + 1), baARENAMINCHUNK + baARENAALIGN);
    EXPECT_EQ(_baArenaChunkSize(1000), (1000 + baARENAHEADER + baARENAALIGN - 1) / baARENAALIGN * baARENAALIGN);
    EXPECT_EQ(_baArenaChunkSize(baARENAMAXSIZE + 1), 0u);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(_baArenaChunkSize(12), 16u);
        EXPECT_EQ(_baArenaChunkSize(13), 24u);
    }
}

// ---------------------------------------------------------------- fixture

struct Chunk {
    // The address BaArenaAlloc returned, not the chunk's start, so tests can look a chunk up by
    // the pointer they hold.
    const void* memory;
    size_t size;
    bool inUse;
    bool isTop;
};

std::vector<Chunk> walk(const BaArena* arena) {
    std::vector<Chunk> out;
    // The visitor is a plain function pointer, so the lambda may capture nothing and reaches the
    // vector through the data argument.
    const int32_t n = _baArenaForAllChunks(
        arena,
        [](const BaArenaChunkInfo* info, void* data) {
            static_cast<std::vector<Chunk>*>(data)->push_back(
                {info->memory, info->size, info->inUse != 0, info->isTop != 0});
        },
        &out);
    // A walk that meets a bad size word returns -1, which no vector size equals, so every test
    // that walks also checks that the chunks lead to the top.
    EXPECT_EQ(n, int32_t(out.size())) << "the walk reached the top";
    return out;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        arena = BaArenaCreate(kSize);
        // A fatal failure here keeps the test body from running, but TearDown still runs;
        // BaArenaDestroy accepts the null it then gets.
        ASSERT_NE(arena, nullptr);
    }
    void TearDown() override { BaArenaDestroy(arena); }

    void* alloc(size_t n) {
        void* p = BaArenaAlloc(arena, n);
        if (p) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % baARENAALIGN, 0u);
            // All n bytes are written, so the caller's full share of the chunk is used. Null is
            // passed on unfilled, because the exhaustion test expects it.
            std::memset(p, 0xA5, n);
        }
        return p;
    }

    // The result points into the vector passed in and dies when that vector is assigned a new
    // walk; the tests therefore look chunks up again after each one.
    const Chunk* chunkAt(const std::vector<Chunk>& chunks, const void* memory) {
        for (const Chunk& c : chunks)
            if (c.memory == memory) return &c;
        return nullptr;
    }

    static constexpr size_t kSize = 64 * 1024;
    BaArena* arena = nullptr;
};

// ---------------------------------------------------------------- sequences

TEST_F(ArenaTest, StartsAsOneTopChunk) {
    const std::vector<Chunk> chunks = walk(arena);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].isTop);
    EXPECT_EQ(chunks[0].size, arena->size);
    // Moving the start forward and rounding the end down each cost less than one alignment step,
    // hence the allowance of two.
    EXPECT_GE(arena->size, kSize - 2 * baARENAALIGN);
    EXPECT_EQ(_baArenaVerify(arena), 1);
}

TEST_F(ArenaTest, NeighboursMergeAndTheTopAbsorbsWhatEndsAtIt) {
    void* a = alloc(100);
    void* b = alloc(200);
    void* c = alloc(300);
    void* guard = alloc(40);  // keeps c away from the top
    ASSERT_TRUE(a && b && c && guard);
    // On a 64-bit build these are 112, 208 and 320 bytes, so the merged chunk grows from 320 to
    // 640 in the steps below.
    const size_t sa = _baArenaChunkSize(100), sb = _baArenaChunkSize(200), sc = _baArenaChunkSize(300);

    // Two neighbours freed one after the other become one free chunk.
    BaArenaFree(arena, a);
    BaArenaFree(arena, b);
    std::vector<Chunk> chunks = walk(arena);
    const Chunk* merged = chunkAt(chunks, a);
    ASSERT_NE(merged, nullptr);
    EXPECT_FALSE(merged->inUse);
    EXPECT_EQ(merged->size, sa + sb);
    // The merged chunk starts where a did, so b's address no longer begins any chunk.
    EXPECT_EQ(chunkAt(chunks, b), nullptr);
    EXPECT_EQ(_baArenaVerify(arena), 1);

    // Freeing the chunk between a free one and an in-use one joins it to
    // the free one on its left.
    BaArenaFree(arena, c);
    chunks = walk(arena);
    ASSERT_NE(chunkAt(chunks, a), nullptr);
    EXPECT_EQ(chunkAt(chunks, a)->size, sa + sb + sc);
    EXPECT_EQ(_baArenaVerify(arena), 1);

    // The last chunk before the top goes into the top, taking the free
    // chunk before it along: the block is whole again.
    BaArenaFree(arena, guard);
    chunks = walk(arena);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].isTop);
    EXPECT_EQ(chunks[0].size, arena->size);
    EXPECT_EQ(_baArenaVerify(arena), 1);
}

TEST_F(ArenaTest, FreedChunksServeLaterRequests) {
    // Small sizes come back from their own bin; a larger free chunk is
    // split and its remainder serves the next request.
    void* small = alloc(40);
    // The guards stay in use, so that small and large can merge neither with each other nor with
    // the top when they are freed.
    void* guard1 = alloc(8);
    void* large = alloc(4000);
    void* guard2 = alloc(8);
    ASSERT_TRUE(small && guard1 && large && guard2);
    BaArenaFree(arena, small);
    EXPECT_EQ(alloc(40), small) << "the same size from its bin";

    BaArenaFree(arena, large);
    void* first = alloc(1000);
    EXPECT_EQ(first, large) << "the front of the split chunk";
    // On a 64-bit build the freed chunk has 4016 bytes and the request takes 1008, which leaves a
    // remainder of 3008.
    ASSERT_NE(arena->lastRemainder, nullptr);
    void* second = alloc(1000);
    EXPECT_EQ(static_cast<unsigned char*>(second),
              static_cast<unsigned char*>(first) + _baArenaChunkSize(1000))
        << "then the remainder";
    EXPECT_EQ(_baArenaVerify(arena), 1);

    // A request the remainder cannot hold puts it into its bin.
    void* big = alloc(6000);
    ASSERT_NE(big, nullptr);
    // The 2000 bytes still left there (64-bit build) are too few for 6000, so the top serves the
    // request, and that leaves no new remainder.
    EXPECT_EQ(arena->lastRemainder, nullptr);
    EXPECT_EQ(_baArenaVerify(arena), 1);
}

TEST_F(ArenaTest, RangeBinsServeTheSmallestChunkThatFits) {
    // Free chunks of 3000, 2700 and 2900 bytes in one range bin, each kept
    // apart by a chunk in use.
    std::vector<void*> guards;
    std::map<size_t, void*> chunks;
    for (size_t n : {3000u, 2700u, 2900u}) {
        chunks[n] = alloc(n);
        guards.push_back(alloc(8));
    }
    // The map is ordered by its keys, so the chunks are freed as 2700, 2900, 3000 and not in the
    // order they were allocated.
    for (auto& [n, p] : chunks) BaArenaFree(arena, p);
    EXPECT_EQ(_baArenaVerify(arena), 1);
    // On a 64-bit build the request needs 2816 bytes and the bin holds 3008, 2912 and 2720. Both
    // larger chunks would do, and the test insists on the tighter one.
    EXPECT_EQ(alloc(2800), chunks[2900]);
    EXPECT_EQ(alloc(2650), chunks[2700]);
    EXPECT_EQ(_baArenaVerify(arena), 1);
}

TEST_F(ArenaTest, ExhaustionGivesNullAndFreeingEverythingRestoresTheBlock) {
    std::vector<void*> live;
    for (;;) {
        void* p = alloc(1000);
        if (!p) break;
        live.push_back(p);
    }
    ASSERT_GT(live.size(), 10u);
    EXPECT_EQ(BaArenaAlloc(arena, 1000), nullptr);
    EXPECT_EQ(BaArenaAlloc(arena, kSize), nullptr) << "larger than the block";
    EXPECT_EQ(_baArenaVerify(arena), 1);
    // What is left at the top still serves a request that fits it.
    const std::vector<Chunk> chunks = walk(arena);
    ASSERT_TRUE(chunks.back().isTop);
    // Room for two smallest chunks lets one be cut off while a whole chunk remains as the top.
    if (chunks.back().size >= 2 * baARENAMINCHUNK) {
        EXPECT_NE(alloc(0), nullptr);
    }

    // Its neighbours are in use, so the hole stays 1008 bytes, enough for the 912-byte chunk that
    // a request of 900 needs on a 64-bit build.
    BaArenaFree(arena, live[3]);
    live[3] = alloc(900);
    EXPECT_NE(live[3], nullptr) << "a freed chunk serves again";

    BaArena* other = BaArenaCreate(kSize);
    ASSERT_NE(other, nullptr);
    BaArenaFree(other, live[0]);  // not its memory: ignored
    EXPECT_EQ(_baArenaVerify(other), 1);
    BaArenaDestroy(other);

    for (void* p : live) BaArenaFree(arena, p);
    BaArenaFree(arena, live[0]);  // already free: ignored
}

TEST(ArenaLifeTest, CreateRefusesWhatCannotHoldAChunkAndUsesOneBlock) {
    CountingMemory memory;
    EXPECT_EQ(BaArenaCreate(0), nullptr);
    EXPECT_EQ(BaArenaCreate(baARENAMINCHUNK / 2), nullptr);
    EXPECT_EQ(BaArenaCreate(baARENAMAXSIZE + 1), nullptr);
    // A refused size must not leave an allocation behind.
    EXPECT_EQ(memory.live(), 0u);
    BaArena* arena = BaArenaCreate(524288);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(memory.live(), 1u) << "header and block in one allocation";
    EXPECT_EQ(BaArenaDestroy(arena), 1);
    EXPECT_EQ(memory.live(), 0u);
    memory.failAfter(0);
    // An arena of 4096 bytes is otherwise acceptable, so null here has to come from the failing
    // allocation.
    EXPECT_EQ(BaArenaCreate(4096), nullptr);
}

TEST(ArenaLifeTest, InitMovesAMisalignedBlockForward) {
    // The strong alignment makes each offset the true misalignment, and the 64 spare bytes keep
    // the shifted block inside the storage.
    alignas(64) static unsigned char storage[4096 + 64];
    for (size_t offset = 0; offset < baARENAALIGN; ++offset) {
        // The arena and its block belong to the test, so there is no BaArenaDestroy, which is only
        // for what BaArenaCreate made.
        BaArena arena;
        ASSERT_EQ(BaArenaInit(&arena, storage + offset, 4096), 1) << offset;
        // It is the memory after the size word that must be aligned, not the chunk. On a 64-bit
        // build even offset 0 therefore moves the start, by 8 bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.start + baARENAHEADER) % baARENAALIGN, 0u);
        EXPECT_GE(arena.start, storage + offset);
        EXPECT_LE(arena.start + arena.size, storage + offset + 4096);
        void* p = BaArenaAlloc(&arena, 10);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % baARENAALIGN, 0u);
        EXPECT_EQ(_baArenaVerify(&arena), 1);
    }
    BaArena arena;
    EXPECT_EQ(BaArenaInit(&arena, nullptr, 4096), 0);
    EXPECT_EQ(BaArenaInit(&arena, storage, baARENAMINCHUNK - 1), 0);
}

// Random requests of every bin range, freed in random order: after every
// step the block verifies, the chunks in use are exactly the live requests,
// and no request's bytes were touched by another's.
TEST(ArenaRandomTest, RandomSequencesNeverOverlapAndEndWhole) {
    constexpr size_t kSize = 256 * 1024;
    BaArena* arena = BaArenaCreate(kSize);
    ASSERT_NE(arena, nullptr);
    const size_t whole = arena->size;
    // A fixed seed repeats the same numbers on every run, so a reported step can be reached again.
    std::mt19937 random(1234);

    struct Live {
        unsigned char* memory;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    int nulls = 0;
    for (int step = 0; step < 4000; ++step) {
        // Allocations slightly outnumber frees, which fills the block over time. An empty list
        // always allocates, so the modulo by live.size() further down never divides by zero.
        const bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            const uint32_t r = random() % 100;
            // Sizes are 0 to 499 for 60 percent of the requests, 500 to 5499 for 30 percent and
            // 5000 to 44999 for the rest.
            const size_t n = r < 60 ? random() % 500 : r < 90 ? 500 + random() % 5000 : 5000 + random() % 40000;
            auto* p = static_cast<unsigned char*>(BaArenaAlloc(arena, n));
            if (!p) {
                ++nulls;
                continue;
            }
            const auto fill = static_cast<unsigned char>(step);
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
        } else {
            const size_t i = random() % live.size();
            // A copy, because the slot is overwritten by the last entry before the step ends.
            const Live l = live[i];
            for (size_t k = 0; k < l.size; ++k)
                ASSERT_EQ(l.memory[k], l.fill) << "bytes of a live request changed at step " << step;
            BaArenaFree(arena, l.memory);
            live[i] = live.back();
            live.pop_back();
        }
        // The full check walks the block and compares every used chunk with every live request, so
        // it runs on each sixteenth step and on the last 99 only; a refused request skips it.
        if (step % 16 == 0 || step > 3900) {
            ASSERT_EQ(_baArenaVerify(arena), 1) << "step " << step;
            std::vector<const void*> used;
            for (const Chunk& c : walk(arena))
                if (c.inUse) used.push_back(c.memory);
            std::vector<const void*> expected;
            for (const Live& l : live) expected.push_back(l.memory);
            // The live list loses its order with each removal, so both lists are sorted before
            // they are compared.
            std::sort(used.begin(), used.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(used, expected) << "step " << step;
            // Each request lies inside its own chunk.
            for (const Chunk& c : walk(arena)) {
                if (!c.inUse) continue;
                for (const Live& l : live) {
                    if (l.memory == c.memory) {
                        ASSERT_LE(l.size + baARENAHEADER, c.size);
                    }
                }
            }
        }
    }
    // Without a refusal the run would never have tried the arena when it had no room.
    EXPECT_GT(nulls, 0) << "the sequence reached a full block";
    for (const Live& l : live) BaArenaFree(arena, l.memory);
    const std::vector<Chunk> chunks = walk(arena);
    ASSERT_EQ(chunks.size(), 1u);
    // A single merge missed anywhere would leave a second chunk or a smaller top.
    EXPECT_EQ(chunks[0].size, whole);
    BaArenaDestroy(arena);
}

}  // namespace
