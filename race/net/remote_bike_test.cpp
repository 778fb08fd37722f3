#include "race/net/remote_bike.h"

#include <gtest/gtest.h>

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
