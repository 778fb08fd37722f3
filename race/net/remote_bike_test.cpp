#include "race/net/remote_bike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "race/bike/bike.h"
#include "world/bikes/bikes.h"

namespace {

std::vector<uint8_t> state(int32_t time, float x, int8_t atZ = 127, int8_t upY = 127) {
    std::vector<uint8_t> m(36, 0);
    const uint32_t t = uint32_t(time);
    for (int i = 0; i < 4; ++i) m[4 + i] = uint8_t(t >> (8 * i));
    m[8] = 24;
    uint32_t v;
    std::memcpy(&v, &x, 4);
    for (int i = 0; i < 4; ++i) m[16 + i] = uint8_t(v >> (8 * i));
    m[30] = uint8_t(atZ);
    m[32] = uint8_t(upY);
    return m;
}

TEST(RemoteMotion, DecodeMakesForwardPerpendicularAndRefusesBadVectors) {
    ZrRemoteState s{};
    auto m = state(5, 1.0f);
    m[29] = 60;  // at leans upward
    ASSERT_EQ(ZrRemoteStateDecode(&s, m.data()), 1);
    EXPECT_NEAR(s.forward.y, 0.0f, 1e-6f);
    EXPECT_NEAR(s.forward.z, 1.0f, 1e-6f);
    EXPECT_NEAR(s.up.y, 1.0f, 1e-6f);
    EXPECT_EQ(s.time, 5);
    EXPECT_EQ(ZrRemoteStateDecode(&s, state(5, 1.0f, 0, 127).data()), 0);  // no forward
    EXPECT_EQ(ZrRemoteStateDecode(&s, state(5, 1.0f, 127, 0).data()), 0);  // no up
    EXPECT_EQ(ZrRemoteStateDecode(&s, state(5, std::numeric_limits<float>::infinity()).data()), 0);
}

TEST(RemoteMotion, OneSampleHoldsStill) {
    ZrRemoteMotion m{};
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1000, 3.0f).data(), 1), 1);
    EXPECT_FLOAT_EQ(m.shown.position.x, 3.0f);
    EXPECT_EQ(ZrRemoteMotionInterpolate(&m, 1500, nullptr), 0);
    EXPECT_FLOAT_EQ(m.shown.position.x, 3.0f);
}

TEST(RemoteMotion, TargetAlongTwoSamplesStopsHalfASecondPastTheNewer) {
    struct Case {
        int32_t now;
        float target;
    };
    // Samples at 1000 (x 0) and 1100 (x 1).
    for (const Case c : {Case{1150, 1.5f}, Case{1600, 6.0f}, Case{1800, 6.0f}, Case{1050, 0.5f}}) {
        ZrRemoteMotion m{};
        ASSERT_EQ(ZrRemoteMotionTake(&m, state(1000, 0.0f).data(), 1), 1);
        ASSERT_EQ(ZrRemoteMotionTake(&m, state(1100, 1.0f).data(), 1), 1);
        m.shown.position.x = c.target;  // already there: easing keeps it
        BaVector v{};
        ASSERT_EQ(ZrRemoteMotionInterpolate(&m, c.now, &v), 1);
        EXPECT_NEAR(m.shown.position.x, c.target, 1e-5f) << c.now;
        EXPECT_NEAR(v.x, 10.0f, 1e-4f);
    }
}

// What a peer sends may be far off: a clock behind both samples holds the
// older one, and samples so far apart that their step overflows move
// nothing (the shown state stays finite).
TEST(RemoteMotion, AClockBeforeTheSamplesOrAnOverflowingStepMovesNoFurtherBack) {
    ZrRemoteMotion m{};
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1000, 0.0f).data(), 1), 1);
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1100, 1.0f).data(), 1), 1);
    m.shown.position.x = 0.0f;
    ASSERT_EQ(ZrRemoteMotionInterpolate(&m, -40000, nullptr), 1);
    EXPECT_FLOAT_EQ(m.shown.position.x, 0.0f);

    ZrRemoteMotion far{};
    ASSERT_EQ(ZrRemoteMotionTake(&far, state(1000, -3e38f).data(), 1), 1);
    ASSERT_EQ(ZrRemoteMotionTake(&far, state(1001, 3e38f).data(), 1), 1);
    BaVector v{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(ZrRemoteMotionInterpolate(&far, 1200, &v), 0);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_TRUE(std::isfinite(far.shown.position.x));
}

TEST(RemoteMotion, EasingCoversFourTenthsOfTheGapEachFrame) {
    ZrRemoteMotion m{};
    ZrRemoteMotionTake(&m, state(1000, 10.0f).data(), 1);
    ZrRemoteMotionTake(&m, state(1100, 10.0f).data(), 1);
    m.shown.position.x = 0.0f;
    for (float expected : {4.0f, 6.4f, 7.84f}) {
        ZrRemoteMotionInterpolate(&m, 1100, nullptr);
        EXPECT_NEAR(m.shown.position.x, expected, 1e-4f);
    }
}

TEST(RemoteMotion, DroppedStates) {
    ZrRemoteMotion m{};
    // Rider off: even the first state is dropped.
    EXPECT_EQ(ZrRemoteMotionTake(&m, state(1000, 1.0f).data(), 0), 0);
    EXPECT_EQ(m.sampleCount, 0);
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1000, 1.0f).data(), 1), 1);
    EXPECT_EQ(ZrRemoteMotionTake(&m, state(1000, 2.0f).data(), 1), 0);  // equal time
    EXPECT_EQ(ZrRemoteMotionTake(&m, state(900, 2.0f).data(), 1), 0);   // older
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1100, 2.0f).data(), 1), 1);
    EXPECT_EQ(ZrRemoteMotionTake(&m, state(1050, 9.0f).data(), 1), 0);  // out of order
    ASSERT_EQ(ZrRemoteMotionTake(&m, state(1200, 3.0f).data(), 1), 1);
    EXPECT_FLOAT_EQ(m.older.position.x, 2.0f);
    EXPECT_FLOAT_EQ(m.newer.position.x, 3.0f);
    // Equal sample times (set by hand) move nothing.
    m.older.time = m.newer.time;
    EXPECT_EQ(ZrRemoteMotionInterpolate(&m, 1300, nullptr), 0);
    ZrRemoteMotionReset(&m);
    EXPECT_EQ(m.sampleCount, 0);
}

}  // namespace

namespace {

TEST(RemoteBikeObject, AStatePlacesTheBodyAndBothWheels) {
    ZrBikeDesc desc{};
    desc.wheelBase = 1.5f;
    desc.rearOffset = 0.5f;
    desc.bodyHeight = 0.25f;
    ZrObjBike bike{};
    bike.bikeDesc = &desc;
    ZrRemoteState s{};
    s.position = {10.0f, 1.0f, 0.0f};
    s.forward = {1.0f, 0.0f, 0.0f};
    s.up = {0.0f, 2.0f, 0.0f};  // not unit: normalised
    ZrObjRemoteBikeApplyState(&bike, &s);
    EXPECT_NEAR(bike.rear.matrix.up.y, 1.0f, 1e-6f);
    EXPECT_NEAR(bike.rear.matrix.at.x, 1.0f, 1e-6f);
    EXPECT_NEAR(bike.rear.matrix.right.z, -1.0f, 1e-6f);  // up x at
    EXPECT_NEAR(bike.rear.matrix.pos.x, 9.5f, 1e-6f);
    EXPECT_NEAR(bike.rear.matrix.pos.y, 0.75f, 1e-6f);
    EXPECT_NEAR(bike.front.matrix.pos.x, 11.0f, 1e-6f);
    EXPECT_NEAR(bike.front.matrix.pos.y, 0.75f, 1e-6f);
    // A state without an up leaves the bike where it was.
    s.up = {0.0f, 0.0f, 0.0f};
    s.position = {50.0f, 0.0f, 0.0f};
    ZrObjRemoteBikeApplyState(&bike, &s);
    EXPECT_NEAR(bike.rear.matrix.pos.x, 9.5f, 1e-6f);
}

}  // namespace

// ---------------------------------------------------------------- the object on the AI-physics bike

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "race/ai/ai.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/bike/testing/physics_block.h"
#include "race/game/testing/race_testing.h"
#include "race/objects/objects.h"
#include "world/riders/riders.h"

namespace {

// Remote bikes made through the object create, on instance seams that give
// each a clump, a root frame and a rider atomic on it (the rider is on).
struct RemoteBikeTest : kvtest::RaceTest {
    static RemoteBikeTest* current;
    ZrBikeDesc desc{};
    ZrRiderDesc rider{};
    std::vector<std::string> calls;
    ZrObj* object = nullptr;

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        current = this;
        ZrBikeSeamsReset();
        ZrTestUsablePhysics(&desc);
        desc.wheelBase = 1.5f;
        desc.rearOffset = 0.5f;
        desc.bodyHeight = 0.25f;
        ZrBikeSeams* s = ZrBikeSeamsGet();
        s->BikeDescFind = [](const char*) { return &current->desc; };
        s->RiderDescFind = [](const char*) { return &current->rider; };
        s->BikeInstanceCreate = [](ZrObjBike* b, ZrBikeDesc* d, int32_t) {
            b->bikeDesc = d;
            b->clump = BaClumpCreate();
            b->clump->frame = BaFrameCreate();
            b->header.frame = b->clump->frame;
            return 1;
        };
        s->BikeInstanceDestroy = [](ZrObjBike* b) {
            if (b->clump) BaClumpDestroy(b->clump);
            b->clump = nullptr;
        };
        s->RiderInstanceCreate = [](ZrObjBike* b, ZrRiderDesc*, int32_t, int32_t) {
            b->riderAtomic = BaAtomicCreate();
            _baFrameAttachObject(b->header.frame, &b->riderAtomic->object);
            return 1;
        };
        s->RiderInstanceDestroy = [](ZrObjBike* b) {
            if (!b->riderAtomic) return;
            if (b->riderAtomic->object.frame) _baFrameDetachObject(&b->riderAtomic->object);
            BaAtomicDestroy(b->riderAtomic);
            b->riderAtomic = nullptr;
        };
        s->EngineSoundCreate = [](ZrObjBike*) {
            current->calls.push_back("sound");
            return 1;
        };
        s->UpdateProgress = [](ZrObjBike*) { current->calls.push_back("progress"); };
        s->PhysicsStep = [](ZrObjBike*) { current->calls.push_back("physics"); };
        s->TumbleStep = [](ZrObjBike*) { current->calls.push_back("tumble"); };
    }
    void TearDown() override {
        if (object) ZrObjDestroy(object);
        ZrBikeSeamsReset();
        kvtest::RaceTest::TearDown();
    }
    ZrObjBike* create() {
        ZrBikeCreateParams params{};
        params.slot = 3;
        std::strcpy(params.bikeName, "comet");
        std::strcpy(params.riderName, "pilot");
        object = ZrObjCreate(ZrObjRemoteBikeCallBack, &params);
        return reinterpret_cast<ZrObjBike*>(object);
    }
    void riderOff(ZrObjBike* bike) { _baFrameDetachObject(&bike->riderAtomic->object); }
    uint32_t post() { return object->handler(object, zrOBJPOSTUPDATE, 0, 0); }
    void take(const std::vector<uint8_t>& m) { object->handler(object, zrOBJNETSTATE, intptr_t(m.data()), 0); }
    BaMatrix& frame() { return *BaFrameGetMatrix(object->frame); }
};
RemoteBikeTest* RemoteBikeTest::current = nullptr;

TEST_F(RemoteBikeTest, CreateMakesAnAIPhysicsBikeOfItsOwnKindWithoutSamples) {
    ZrObjBike* bike = create();
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(object->type, zrOBJTYPEREMOTEBIKE);
    EXPECT_EQ(object->handler, ZrObjRemoteBikeCallBack);
    EXPECT_EQ(ZrBikeListGetFirst(), bike);
    EXPECT_EQ(ZrObjBikeIsRiderOn(bike), 1);
    ASSERT_NE(ZrObjRemoteBikeGetMotion(object), nullptr);
    EXPECT_EQ(ZrObjRemoteBikeGetMotion(object)->sampleCount, 0);
    const auto* ai = reinterpret_cast<const ZrObjAIBike*>(bike);
    EXPECT_FLOAT_EQ(ai->maxSpeed, zrAIBIKEMAXSPEED);  // the AI-physics defaults were read
    EXPECT_EQ(calls, (std::vector<std::string>{"sound"}));

    // Without a description nothing is made (and nothing leaks).
    ZrBikeSeamsGet()->BikeDescFind = [](const char*) -> ZrBikeDesc* { return nullptr; };
    ZrBikeCreateParams params{};
    EXPECT_EQ(ZrObjCreate(ZrObjRemoteBikeCallBack, &params), nullptr);
    EXPECT_EQ(ZrObjCreate(ZrObjRemoteBikeCallBack, nullptr), nullptr);
    EXPECT_EQ(ZrObjRemoteBikeGetMotion(nullptr), nullptr);
}

TEST_F(RemoteBikeTest, FramesFollowTheStatesWithoutTheAIMotion) {
    ZrObjBike* bike = create();
    ASSERT_NE(bike, nullptr);
    _zrgGGlobals.fFrameTime = 0.2f;  // the AI's own motion would take 4 steps
    // Before any state: nothing moves, the frame update still runs (with
    // one progress update, not the AI's own motion).
    frame().pos = {7.0f, 0.0f, 0.0f};
    calls.clear();
    post();
    EXPECT_FLOAT_EQ(frame().pos.x, 7.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"progress"}));

    // The first state is shown at once, both wheels placed under it; the
    // message's flags set the wheels' contact (bit 2 front, bit 1 rear).
    auto first = state(1000, 0.0f, 0, 127);
    first[28] = 127;  // heading along +x
    first[34] = 4;
    take(first);
    const auto* ai = reinterpret_cast<const ZrObjAIBike*>(bike);
    EXPECT_EQ(ai->frontContact, 1u);
    EXPECT_EQ(ai->rearContact, 0u);
    _zrgGGlobals.nGameClock = 1000;
    post();
    EXPECT_NEAR(frame().pos.x, 0.0f, 1e-6f);
    EXPECT_NEAR(frame().at.x, 1.0f, 1e-6f);
    EXPECT_NEAR(bike->rear.matrix.pos.x, -0.5f, 1e-6f);
    EXPECT_NEAR(bike->front.matrix.pos.x, 1.0f, 1e-6f);

    // A second state 100 ms later 1 further on: 50 ms past it the target is
    // 1.5; the shown state covers 0.4 of the way. Both wheels get the
    // samples' velocity and the bike its speed along the frame's at.
    auto second = state(1100, 1.0f, 0, 127);
    second[28] = 127;
    second[34] = 2;
    take(second);
    EXPECT_EQ(ai->frontContact, 0u);
    EXPECT_EQ(ai->rearContact, 1u);
    _zrgGGlobals.nGameClock = 1150;
    calls.clear();
    post();
    EXPECT_NEAR(frame().pos.x, 0.6f, 1e-5f);
    EXPECT_NEAR(bike->front.motion.velocity.x, 10.0f, 1e-3f);
    EXPECT_NEAR(bike->rear.motion.velocity.x, 10.0f, 1e-3f);
    EXPECT_NEAR(ai->speed, 10.0f, 1e-3f);
    EXPECT_EQ(calls, (std::vector<std::string>{"progress"}));
    // The body is the state's, not a lean the AI model would add.
    EXPECT_NEAR(bike->rear.matrix.up.y, 1.0f, 1e-6f);
    post();
    EXPECT_NEAR(frame().pos.x, 0.96f, 1e-5f);

    // Placement forgets the samples and runs the AI-physics placement.
    BaMatrix grid{};
    grid.right = {1.0f, 0.0f, 0.0f};
    grid.up = {0.0f, 1.0f, 0.0f};
    grid.at = {0.0f, 0.0f, 1.0f};
    grid.pos = {20.0f, 0.0f, 0.0f};
    object->handler(object, zrOBJPLACE, reinterpret_cast<intptr_t>(&grid), 0);
    EXPECT_EQ(ZrObjRemoteBikeGetMotion(object)->sampleCount, 0);
    EXPECT_FLOAT_EQ(ai->speed, 0.0f);
    EXPECT_EQ(bike->gear, 1);
    EXPECT_NEAR(bike->front.matrix.pos.x, 20.0f, 1e-5f);
}

TEST_F(RemoteBikeTest, WithTheRiderOffStatesAreDroppedAndTheBaseBikeRuns) {
    ZrObjBike* bike = create();
    ASSERT_NE(bike, nullptr);
    riderOff(bike);
    ASSERT_EQ(ZrObjBikeIsRiderOn(bike), 0);
    take(state(1000, 5.0f));
    EXPECT_EQ(ZrObjRemoteBikeGetMotion(object)->sampleCount, 0);
    gdGCurrentGameData.gmGameMode = kvGAMEMODENETWORK;
    calls.clear();
    object->handler(object, zrOBJUPDATE, 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"tumble"}));
    // The rider back on: the update has no physics of its own.
    _baFrameAttachObject(object->frame, &bike->riderAtomic->object);
    calls.clear();
    object->handler(object, zrOBJUPDATE, 0, 0);
    EXPECT_TRUE(calls.empty());
    take(state(1000, 5.0f));
    EXPECT_EQ(ZrObjRemoteBikeGetMotion(object)->sampleCount, 1);
}

}  // namespace
