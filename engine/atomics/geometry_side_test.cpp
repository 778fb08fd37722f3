/*
 * Tests morph time on single atomics and clumps, then the change of geometries and the making and
 * emptying of clumps. The fixture gives each test an atomic outside any clump and a geometry from
 * which key() makes interpolators. A render callback that records its messages shows what a change
 * of geometry tells the renderer. The sector tests run a frame update after each change that
 * should move links, since links are made there and not by the change itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/geometry/geometry.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::WorldFixture;

// Global because the render callback is a plain function with no place for test data. Tests clear
// it before the step they look at.
std::vector<int32_t> gMessages;

int recordMessage(int32_t message, BaAtomic* atomic) {
    gMessages.push_back(message);
    // The test stores the address of a local variable as instance data; clearing it here keeps
    // that pointer from outliving the variable.
    if (message == baDRAWFREE) atomic->instanceData = nullptr;
    return 0;
}

struct MorphTest : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        holder = geometry(1.0f);
        atomic = BaAtomicCreate();
        ASSERT_NE(atomic, nullptr);
    }
    void TearDown() override {
        // This atomic is in no clump, so the test destroys it itself, and does so before the base
        // class tears down.
        BaAtomicDestroy(atomic);
        WorldFixture::TearDown();
    }

    BaInterpolator* key(float duration) {
        BaInterpolator* k = BaInterpolatorCreate(holder, 0, 0, duration);
        // A fatal assertion cannot be used in a function that returns a value, so a failed key is
        // reported and still returned.
        EXPECT_NE(k, nullptr);
        return k;
    }

    BaGeometry* holder = nullptr;
    BaAtomic* atomic = nullptr;
};

// ---------------------------------------------------------------- morph time

TEST_F(MorphTest, FinishedKeysHandOnTheirRemainder) {
    BaInterpolator* alone = key(1.0f);
    BaInterpolator* a = key(1.0f);
    BaInterpolator* b = key(2.0f);
    // Joins a and b into a ring, while alone stays its own successor. The default interpolator
    // treats the two differently.
    BaInterpolatorInsertAfter(a, b);
    // From a, 3.25 leaves 2.25 for b and then 0.25 for a. Reaching the duration exactly ends a
    // key, so alone at 1.0 is back at 0. A negative delta stays on its key with a negative time.
    const struct {
        BaInterpolator* start;
        float delta;
        BaInterpolator* key;
        float time;
    } cases[] = {
        {alone, 0.5f, alone, 0.5f},
        {alone, 2.5f, alone, 0.0f},   // a key alone starts again: the remainder is dropped
        {alone, 1.0f, alone, 0.0f},
        {a, 1.5f, b, 0.5f},
        {a, 3.25f, a, 0.25f},         // through b and back to a
        {a, -0.5f, a, -0.5f},
    };
    for (const auto& t : cases) {
        ASSERT_EQ(BaAtomicSetInterpolator(atomic, t.start), 1);
        // Cleared after the key is set, which also marks the atomic dirty, so the bit checked
        // below must come from BaAtomicAddTime.
        atomic->object.privateFlags = 0;
        EXPECT_EQ(BaAtomicAddTime(atomic, t.delta), 1);
        EXPECT_EQ(atomic->currentKey, t.key) << t.delta;
        EXPECT_FLOAT_EQ(atomic->time, t.time) << t.delta;
        EXPECT_EQ(atomic->object.privateFlags & 1, 1);
    }
}

TEST_F(MorphTest, DeltasThatCanNeverRunOutAreRefusedOrCut) {
    BaInterpolator* a = key(1.0f);
    BaInterpolator* b = key(2.0f);
    BaInterpolatorInsertAfter(a, b);
    const float inf = std::numeric_limits<float>::infinity();
    for (float delta : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        BaAtomicSetInterpolator(atomic, a);
        // A time other than 0 shows that a refused delta neither moves nor resets it.
        BaAtomicSetTime(atomic, 0.5f);
        EXPECT_EQ(BaAtomicAddTime(atomic, delta), 0) << delta;
        EXPECT_EQ(atomic->currentKey, a);
        EXPECT_EQ(atomic->time, 0.5f);
    }

    // So large that the durations vanish in it, and a sum beyond the floats.
    for (float delta : {1e30f, std::numeric_limits<float>::max()}) {
        BaAtomicSetInterpolator(atomic, a);
        // Written directly, because BaAtomicSetTime refuses a time past the key's duration.
        atomic->time = std::numeric_limits<float>::max();
        EXPECT_EQ(BaAtomicAddTime(atomic, delta), 1);
        // The first sum rounds back to the largest float and the second is infinity. Taking 1.0
        // from either changes nothing, so the default interpolator moves to b and gives 0.
        EXPECT_LT(atomic->time, 2.0f);
    }

    // A player that never lets the time fall: the walk gives up.
    BaAtomicSetInterpolatorCallback(atomic, [](BaAtomic*, BaInterpolator*, float time) { return time; });
    BaAtomicSetInterpolator(atomic, a);
    // The callback returns 5 each round, still past a's duration of 1, until the round limit sets
    // the time to 0. The call still reports success.
    EXPECT_EQ(BaAtomicAddTime(atomic, 5.0f), 1);
    EXPECT_EQ(atomic->time, 0.0f);

    // One that ends the morph stops the walk there.
    BaAtomicSetInterpolatorCallback(atomic, [](BaAtomic* x, BaInterpolator*, float time) {
        x->currentKey = nullptr;
        return time;
    });
    BaAtomicSetInterpolator(atomic, a);
    EXPECT_EQ(BaAtomicAddTime(atomic, 5.0f), 1);
    EXPECT_EQ(atomic->currentKey, nullptr);
    // The time the callback returned is kept, though no key is left to measure it against.
    EXPECT_EQ(atomic->time, 5.0f);
    EXPECT_EQ(BaAtomicAddTime(atomic, 1.0f), 1);  // no key: nothing happens
    EXPECT_EQ(atomic->time, 5.0f);
    EXPECT_EQ(BaAtomicSetInterpolatorCallback(atomic, nullptr), 1);
    EXPECT_EQ(atomic->interpolatorCallback, BaAtomicDefaultInterpolator);
}

TEST_F(MorphTest, SetTimeKeepsWithinTheCurrentKey) {
    // A new atomic has no key, and without a duration there is no range to accept a time in.
    EXPECT_EQ(BaAtomicSetTime(atomic, 0.5f), 0);  // no key
    BaInterpolator* k = key(2.0f);
    BaAtomicSetInterpolator(atomic, k);
    ASSERT_EQ(BaAtomicSetTime(atomic, 1.25f), 1);
    for (float t : {-0.5f, 2.01f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(BaAtomicSetTime(atomic, t), 0) << t;
        EXPECT_EQ(atomic->time, 1.25f);
    }
    // Both ends belong to the key. A time equal to the duration is only handed on by the next
    // BaAtomicAddTime.
    EXPECT_EQ(BaAtomicSetTime(atomic, 2.0f), 1);
    EXPECT_EQ(BaAtomicSetTime(atomic, 0.0f), 1);
}

TEST_F(MorphTest, ClumpTimeReachesEveryAtomic) {
    BaClump* clump = BaClumpCreate();
    clumps.push_back(clump);
    // Both atomics play the same key, but each keeps its own time.
    BaInterpolator* k = key(4.0f);
    BaAtomic* x = BaAtomicCreate();
    BaAtomic* y = BaAtomicCreate();
    for (BaAtomic* m : {x, y}) {
        BaClumpAddAtomic(clump, m);
        BaAtomicSetInterpolator(m, k);
    }
    EXPECT_EQ(BaClumpAddTime(clump, 1.5f), 1);
    EXPECT_EQ(x->time, 1.5f);
    EXPECT_EQ(y->time, 1.5f);
    // A refusal by the atomics reaches the caller of the clump, and no time has moved.
    EXPECT_EQ(BaClumpAddTime(clump, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(y->time, 1.5f);
}

// ---------------------------------------------------------------- geometries

TEST_F(MorphTest, NewGeometriesDropInstancesAndRelinkAtTheNextUpdate) {
    BaWorld* w = threeSectorWorld();
    BaAtomic* placed = atomicAt({190, 100, 120}, 0.0f, baATOMICLINKBOX);
    BaAtomicSetRenderCallback(placed, recordMessage);
    ASSERT_EQ(BaAtomicSetGeometry(placed, geometry(2.0f)), 1);
    EXPECT_EQ(BaAtomicGetBoundingRadius(placed), 2.0f);
    BaWorldAddClump(w, placed->clump);
    BaFrameUpdateDirty();
    // With radius 2 the box spans x from 188 to 192 and stays short of 200.
    ASSERT_EQ(linkedSectors(placed), "A");

    gMessages.clear();
    int marker = 0;
    placed->instanceData = &marker;
    // Cleared so that the dirty bit below can only come from the new geometry.
    placed->object.privateFlags = 0;
    BaGeometry* larger = geometry(20.0f);
    ASSERT_EQ(BaAtomicSetGeometry(placed, larger), 1);
    EXPECT_EQ(gMessages, std::vector<int32_t>{baDRAWFREE});
    EXPECT_EQ(BaAtomicGetGeometry(placed), larger);
    EXPECT_EQ(BaAtomicGetBoundingRadius(placed), 20.0f);
    EXPECT_EQ(placed->object.privateFlags & 1, 1);
    // The old links go at once. Until the next frame update the atomic is in no sector.
    EXPECT_EQ(linkedSectors(placed), "");
    BaFrameUpdateDirty();
    EXPECT_EQ(linkedSectors(placed), "CA");  // the larger box reaches past x = 200

    gMessages.clear();
    EXPECT_EQ(BaAtomicSetGeometry(placed, larger), 1);  // the same one: nothing
    EXPECT_TRUE(gMessages.empty());

    // Level of detail keeps the radius and the links.
    BaGeometry* detail = geometry(1.0f);
    ASSERT_EQ(BaAtomicSetGeometryKeepLinks(placed, detail), 1);
    // Only the replaced message is sent, not the free message, so the callback decides what
    // becomes of its instance data.
    EXPECT_EQ(gMessages, std::vector<int32_t>{baDRAWREPLACED});
    EXPECT_EQ(BaAtomicGetGeometry(placed), detail);
    // The new geometry's own radius is 1, yet the atomic keeps 20, and its links stay without a
    // frame update.
    EXPECT_EQ(BaAtomicGetBoundingRadius(placed), 20.0f);
    EXPECT_EQ(linkedSectors(placed), "CA");
}

TEST_F(MorphTest, EmptyClumpsHoldOneAtomicOnTheirOwnFrame) {
    const BaVector at{5, 6, 7};
    BaClump* clump = BaClumpCreateEmpty(&at, 3.0f);
    ASSERT_NE(clump, nullptr);
    clumps.push_back(clump);
    ASSERT_NE(clump->frame, nullptr);
    // Read through the world matrix, which shows that the position set at creation takes effect.
    const BaVector p = BaFrameGetWorldMatrix(clump->frame)->pos;
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 6.0f);
    EXPECT_EQ(p.z, 7.0f);
    ASSERT_EQ(BaClumpGetNumAtomics(clump), 1);
    BaAtomic* only = BaClumpGetFrameAtomic(clump);
    ASSERT_EQ(only, BaClumpGetFirstAtomic(clump));
    EXPECT_EQ(BaAtomicGetBoundingRadius(only), 3.0f);
    ASSERT_NE(BaAtomicGetGeometry(only), nullptr);
    // With no vertices to measure, the radius of 3 can only be the one passed in.
    EXPECT_EQ(BaGeometryGetNumVertices(BaAtomicGetGeometry(only)), 0);

    // Its geometry goes with DestroyGeometries, once even when shared.
    BaAtomic* sharing = BaAtomicCreate();
    BaAtomicSetGeometry(sharing, BaAtomicGetGeometry(only));
    BaClumpAddAtomic(clump, sharing);
    // This clump was never added to a world, and the call still succeeds. Both atomics must lose
    // the pointer, not just the first one met.
    EXPECT_EQ(BaClumpDestroyGeometries(clump), 1);
    EXPECT_EQ(BaAtomicGetGeometry(only), nullptr);
    EXPECT_EQ(BaAtomicGetGeometry(sharing), nullptr);
}

}  // namespace
