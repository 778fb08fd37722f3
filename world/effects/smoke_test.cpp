/*
 * Checks the smoke emitters by creating them through the object system, stepping the game clock
 * with Frame and reading the emitter records directly. The fixture opens the module inside a
 * pushed texture dictionary and supplies a source frame and a template that single tests adjust
 * before Emit. Covered are puff timing and motion, the live limit, queueing and drawing, and
 * clean-up after failed creation. Many expected numbers depend on the fixture's values, so
 * changing those means working the numbers out again.
 */
#include "world/effects/smoke.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/memory/testing/counting_memory.h"
#include "world/bikes/bikes.h"
#include "world/testing/effects_fixture.h"

namespace {

struct SmokeTest : wtest::EffectsFixture {
    BaTexDictionary* dictionary = nullptr;
    BaFrame* source = nullptr;
    KvSmokeTemplate smoke{};

    void SetUp() override {
        EffectsFixture::SetUp();
        dictionary = BaTexDictionaryCreate();
        ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);
        ASSERT_TRUE(CommonPicture("smoke") && CommonPicture("smokmsk"));
        // The dictionary has to be current before the open, because the texture read there then
        // belongs to it and KvObjSmokeClose leaves it alone.
        ASSERT_EQ(KvObjSmokeOpen(), 1);
        source = BaFrameCreate();
        BaMatrix* m = BaFrameGetMatrix(source);
        m->pos = {200, 151, 150};
        m->identity = 0;
        // Brings the source's world matrix up to date before a puff reads it.
        BaFrameUpdateDirty();
        smoke.opacity = 100.0f;
        smoke.opChange = 50.0f;
        smoke.puffSize = 0.2f;
        smoke.sizeChange = 0.5f;
        smoke.upSpeed = 1.0f;
        smoke.lifePeriod = 1.0f;
        smoke.reproducePeriod = 0.1f;
        smoke.numPuffs = 3;
        smoke.airResist = 0.9f;
        smoke.pos = {0.1f, 0.2f, -0.5f};
        smoke.vel = {0, 0, -1};
    }
    void TearDown() override {
        // The close comes first: it looks at the texture's dictionary, and live emitters still
        // point at the source.
        KvObjSmokeClose();
        BaFrameDestroy(source);
        ZrTexDictionaryPop();
        BaTexDictionaryDestroy(dictionary);
        EffectsFixture::TearDown();
    }
    // The launch itself may be a local because its fields are copied, but the emitter keeps a
    // pointer to the smoke member. Changing the rise, growth, fade or drag there also affects
    // emitters already running; the puff count and both periods are read at creation only.
    KvObjSmoke* Emit(BaVector offset = {0.1f, 0.2f, -0.5f}) {
        KvSmokeLaunch launch{offset, &smoke, source, smoke.vel};
        return reinterpret_cast<KvObjSmoke*>(ZrObjCreate(KvObjSmokeCallBack, &launch));
    }
    int32_t Active(const KvObjSmoke* e) {
        int32_t n = 0;
        for (const KvSmokePuff& p : e->puffs) n += p.active != 0;
        return n;
    }
};

TEST_F(SmokeTest, AnEmitterStartsAtMostThreePuffsOnePeriodApart) {
    // Counts above the limit, at it, inside it, zero and negative.
    const struct {
        int32_t numPuffs, count;
    } cases[] = {{5, 3}, {3, 3}, {1, 1}, {0, 0}, {-2, 0}};
    for (const auto& c : cases) {
        smoke.numPuffs = c.numPuffs;
        KvObjSmoke* e = Emit();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->header.type, zrOBJTYPESMOKE);
        EXPECT_EQ(e->header.allocated, zrOBJALLOCATED);
        EXPECT_EQ(e->puffCount, c.count) << c.numPuffs;
        EXPECT_EQ(e->period, 101) << "0.1 s in whole ms, plus one";
        EXPECT_EQ(e->puffClock, _zrgGGlobals.nGameClock - 101u);
        EXPECT_EQ(e->endTime, _zrgGGlobals.nGameClock + 1000u);
        Frame(0.001f);  // the first puff is due at once
        EXPECT_EQ(e->puffsStarted, c.count ? 1 : 0) << c.numPuffs;
        // Four more steps of about one period are more than enough for the two puffs that may
        // remain, so a count that went past its limit would show.
        for (int i = 0; i < 4; ++i) Frame(0.101f);
        EXPECT_EQ(e->puffsStarted, c.count) << c.numPuffs;
        EXPECT_EQ(Objects(), 1) << "an emitter without puffs still lives its life";
        ZrObjDestroy(&e->header);
    }
}

TEST_F(SmokeTest, PuffsRiseGrowAndFadeAndOneAtExactlyZeroOpacityStays) {
    smoke.numPuffs = 1;
    smoke.opacity = 10.0f;
    smoke.opChange = 20.0f;
    KvObjSmoke* e = Emit();
    ASSERT_NE(e, nullptr);
    // No time passes, so the clock is exactly one period past puffClock, which is not yet enough.
    Frame(0.0f);
    EXPECT_EQ(e->puffsStarted, 0) << "due once more than a period has passed";
    Frame(0.001f);
    KvSmokePuff& p = e->puffs[0];
    ASSERT_EQ(p.active, 1u);
    // Started at the pipe in the source frame's world space, then moved
    // for the frame.
    EXPECT_NEAR(p.position.x, 200.1f, 1e-4);
    // Height is 151 + 0.2 from the source and offset, plus a rise of 1 * 0.001. In z the speed is
    // already cut to 0.9 before the first move, which gives 0.0009.
    EXPECT_NEAR(p.position.y, 151.2f + 0.001f, 1e-4);
    EXPECT_NEAR(p.position.z, 149.5f - 0.0009f, 1e-4);
    EXPECT_NEAR(p.opacity, 10.0f - 0.02f, 1e-4);
    // Reset to round values so that half a second gives exact results: opacity 10 - 20 * 0.5 = 0
    // and size 0.2 + 0.5 * 0.5 = 0.45.
    p.position = {200.1f, 151.2f, 149.5f};
    p.velocity = {0, 0, -1};
    p.opacity = 10.0f;
    p.size = 0.2f;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(p.opacity, 0.0f);
    EXPECT_EQ(p.active, 1u);
    EXPECT_FLOAT_EQ(p.size, 0.45f);
    EXPECT_FLOAT_EQ(p.position.y, 151.7f);
    EXPECT_FLOAT_EQ(p.velocity.z, -0.9f) << "AirResist once a frame";
    EXPECT_NEAR(p.position.z, 149.5f - 0.45f, 1e-4);
    // Another 0.01 s takes the opacity to -0.2, which ends the puff but not its emitter.
    Frame(0.01f);
    EXPECT_EQ(p.active, 0u);
    EXPECT_EQ(Objects(), 1);
    Frame(0.5f);
    EXPECT_EQ(Objects(), 0) << "the life of 1 s is over";
    EXPECT_EQ(Clumps(), 0);
}

TEST_F(SmokeTest, NewPuffsFollowAMovingSourceAndStartedOnesKeepTheirOwnMotion) {
    // Without velocity or rise, a puff's position shows only where it started.
    smoke.vel = {0, 0, 0};
    smoke.upSpeed = 0.0f;
    KvObjSmoke* e = Emit();
    ASSERT_NE(e, nullptr);
    Frame(0.001f);
    BaMatrix* m = BaFrameGetMatrix(source);
    m->pos = {210, 151, 150};
    BaFrameMarkDirty(source);
    BaFrameUpdateDirty();
    Frame(0.102f);
    EXPECT_FLOAT_EQ(e->puffs[0].position.x, 200.1f);
    EXPECT_FLOAT_EQ(e->puffs[1].position.x, 210.1f);
    // 210.0 and not 210.1, because the holder ignores the launch offset.
    EXPECT_FLOAT_EQ(BaFrameGetMatrix(e->holder->frame)->pos.x, 210.0f) << "the holder sits on the source";
}

TEST_F(SmokeTest, TwentyFiveEmittersLiveAndATwentySixthIsRefused) {
    for (int i = 0; i < kvSMOKEMAXLIVE + 1; ++i) ASSERT_NE(Emit(), nullptr) << i;
    EXPECT_EQ(Emit(), nullptr);
    EXPECT_EQ(_kvSmokeGetLive(), 25);
    EXPECT_EQ(Objects(), 25);
    // A record of the caller's is used as it stands and not freed.
    KvObjSmoke own{};
    // Makes room, since at 25 live emitters the direct create below would be refused.
    ZrObjDestroy(ZrObjListGetFirst());
    KvSmokeLaunch launch{{0, 0, 0}, &smoke, source, {0, 0, 0}};
    ZrObj* out = nullptr;
    ASSERT_EQ(KvObjSmokeCallBack(&own.header, zrOBJCREATE, reinterpret_cast<intptr_t>(&out),
                                 reinterpret_cast<intptr_t>(&launch)),
              1u);
    EXPECT_EQ(out, &own.header);
    EXPECT_EQ(own.header.allocated, 0);
    // Calling the handler directly bypasses ZrObjCreate, so the handler is set by hand for the
    // destroy. It has to follow the create, which zeroes the record.
    own.header.handler = KvObjSmokeCallBack;
    ZrObjDestroy(&own.header);
    EXPECT_EQ(_kvSmokeGetLive(), 24);
}

TEST_F(SmokeTest, VisibleEmittersQueueAndTheirPuffsAreDrawnAsTwoTrianglesEach) {
    KvObjSmoke* a = Emit();
    KvObjSmoke* b = Emit();
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 3; ++i) Frame(0.102f);
    EXPECT_EQ(Active(a), 3);
    // Leaves three puffs on one emitter and two on the other: five squares, ten triangles.
    b->puffs[1].active = 0;
    KvObjSmokeQueueReset();
    for (KvObjSmoke* e : {a, b}) BaAtomicSendMessage(1, BaClumpGetFirstAtomic(e->holder));
    EXPECT_EQ(_kvSmokeQueueGetCount(), 2);
    EXPECT_EQ(Triangles([&] {
                  // Set to 1 so that a restored value can be told from the 0 written while
                  // drawing.
                  BaDeviceGetBlock()->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
                  KvObjSmokeRender(camera);
              }),
              10);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZWRITEENABLE), 1) << "z write put back";
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), reinterpret_cast<intptr_t>(_kvSmokeGetRaster()));
    // An emitter that goes leaves the queue.
    ZrObjDestroy(&a->header);
    EXPECT_EQ(_kvSmokeQueueGetCount(), 1);
    // One entry is already queued, so 23 of these 30 messages fit and the rest are dropped.
    for (int i = 0; i < 30; ++i) BaAtomicSendMessage(1, BaClumpGetFirstAtomic(b->holder));
    EXPECT_EQ(_kvSmokeQueueGetCount(), kvSMOKEQUEUESIZE);
}

TEST_F(SmokeTest, AFailedCloneCountsNothingAndTheCloseDestroysLiveEmitters) {
    kvtest::CountedMemory counted;
    counted.save();
    int refused = 0;
    // Each pass allows a larger memory budget, so creation fails at different steps. Whether or
    // not it succeeds, the live count, the object list and the clumps must agree.
    for (int budget = 0; budget < 12; ++budget) {
        counted.start(budget);
        refused += Emit() == nullptr;
        counted.stop();
        EXPECT_EQ(_kvSmokeGetLive(), Objects()) << budget;
        EXPECT_EQ(Clumps(), Objects()) << budget;
        // Longer than the 1 s life, so any emitter that was created is gone before the next
        // budget.
        Frame(1.5f);
        EXPECT_EQ(_kvSmokeGetLive(), 0);
    }
    EXPECT_GT(refused, 0) << "some budgets ran out";
    Emit();
    Emit();
    // TearDown closes again, so this also exercises a repeated close.
    KvObjSmokeClose();
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Clumps(), 0);
    EXPECT_EQ(_kvSmokeGetRaster(), nullptr);
}

using SmokeOpenTest = wtest::EffectsFixture;

// Uses the plain fixture because SmokeTest would already have opened the module. The second open
// also shows that a failed one can be retried.
TEST_F(SmokeOpenTest, OpenNeedsTheSmokeTextureOfTheCommonFolder) {
    EXPECT_EQ(KvObjSmokeOpen(), 0);
    ASSERT_TRUE(CommonPicture("smoke") && CommonPicture("smokmsk"));
    ASSERT_EQ(KvObjSmokeOpen(), 1);
    EXPECT_NE(_kvSmokeGetRaster(), nullptr);
    KvObjSmokeClose();
}

}  // namespace
