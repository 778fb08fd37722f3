#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "world/bikes/bikes.h"

namespace {

struct GearboxTest : ::testing::Test {
    ZrBikeDesc desc{};
    ZrObjBike bike{};
    std::vector<std::string> puffs;
    static GearboxTest* current;

    void SetUp() override {
        current = this;
        ZrBikeSeamsReset();
        float* p = desc.physics;
        p[zrBIKEFRONTBRAKETORQUE] = 20.0f;
        p[zrBIKEBACKBRAKETORQUE] = 10.0f;
        p[zrBIKEENGINEFRICTION] = 0.5f;
        p[zrBIKEENGINEMOI] = 2.0f;
        p[zrBIKEENGINEMAXREVS] = 1000.0f;
        p[zrBIKEENGINETORQUE] = 100.0f;
        p[zrBIKEGEARUPROTATION] = 0.2f;
        p[zrBIKEGEARUPREVS] = 0.8f;
        p[zrBIKEGEARDOWNROTATION] = 0.2f;
        p[zrBIKEGEARDOWNREVS] = 0.3f;
        bike.bikeDesc = &desc;
        for (int g = 0; g < 6; ++g) bike.gearFactor[g] = 0.1f / float(g + 1);
        bike.rear.inertia = 1.0f;
        bike.front.inertia = 2.0f;
        bike.gear = 1;
        _zrgGGlobals.fFrameTime = 0.5f;
        ZrBikeSeamsGet()->SmokeEmit = [](const KvSmokeTemplate*, const BaVector* position, BaFrame*,
                                         const BaVector*) {
            current->puffs.push_back(std::to_string(int(position->x)));
        };
        desc.smoke.pos = {1.0f, 0.0f, 0.0f};
        desc.smoke.pos2 = {2.0f, 0.0f, 0.0f};
    }
    void TearDown() override {
        ZrBikeSeamsReset();
        _zrgGGlobals.fFrameTime = 0.0f;
    }
    // Revs and a rear spin that agree through the gear.
    void agree(float revs) {
        bike.revs = revs;
        bike.rear.spin = revs * bike.gearFactor[bike.gear - 1];
    }
};
GearboxTest* GearboxTest::current = nullptr;

TEST_F(GearboxTest, ThrottleFollowsTheTorqueCurveBelowMaxRevsOnly) {
    struct Case {
        float revs, amount, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.0f + 100.0f * 0.6f * 0.5f / 2.0f},       // floor of the curve
        {600.0f, 1.0f, 600.0f + 100.0f * 0.6f * 0.5f / 2.0f},   // the floor's end
        {800.0f, 0.5f, 800.0f + 100.0f * 0.8f * 0.5f / 2.0f * 0.5f},
        {1000.0f, 1.0f, 1000.0f},  // at the maximum nothing more
        {1200.0f, 1.0f, 1200.0f},
    };
    for (const Case& c : cases) {
        bike.revs = c.revs;
        ZrObjBikeThrottle(&bike, c.amount);
        EXPECT_FLOAT_EQ(bike.revs, c.expected) << c.revs;
    }
}

TEST_F(GearboxTest, CouplingKeepsTheAngularMomentumThenFrictionBleedsTheRevs) {
    bike.revs = 500.0f;
    bike.rear.spin = 10.0f;
    const float k = bike.gearFactor[0];
    const float ie = desc.physics[zrBIKEENGINEMOI];
    const float momentum = bike.rear.spin * bike.rear.inertia + bike.revs * ie / k;
    _zrgGGlobals.fFrameTime = 1.0f;  // friction 0.5 a second: half the revs kept
    ZrObjBikeDriveCouple(&bike);
    const float revsBeforeFriction = bike.revs / 0.5f;
    EXPECT_NEAR(bike.rear.spin, revsBeforeFriction * k, 1e-3f);  // a common speed
    EXPECT_NEAR(bike.rear.spin * bike.rear.inertia + revsBeforeFriction * ie / k, momentum, 1e-1f);

    // In neutral the wheel is not driven; the friction still acts.
    bike.gear = 0;
    bike.revs = 400.0f;
    bike.rear.spin = 3.0f;
    ZrObjBikeDriveCouple(&bike);
    EXPECT_FLOAT_EQ(bike.revs, 200.0f);
    EXPECT_FLOAT_EQ(bike.rear.spin, 3.0f);
}

TEST_F(GearboxTest, AutoGearStaysWithinItsLimits) {
    struct Case {
        int32_t gear;
        float revsFraction;  // of the max revs, engine and wheel agreeing
        int allowUp;
        int32_t expected;
    } cases[] = {
        {1, 0.9f, 1, 2},  // high revs: up
        {1, 0.9f, 0, 1},  // braking: no up-shift
        {5, 0.9f, 1, 6},
        {6, 0.9f, 1, 6},  // never above 6
        {3, 0.5f, 1, 3},  // between the rev points: stays
        {3, 0.2f, 1, 2},  // low revs: down
        {3, 0.2f, 0, 2},  // down also while braking
        {1, 0.1f, 1, 1},  // never below 1
        {0, 0.9f, 1, 0},  // never from neutral
        {0, 0.1f, 1, 0},
    };
    for (const Case& c : cases) {
        bike.gear = c.gear;
        if (c.gear > 0)
            agree(c.revsFraction * 1000.0f);
        else {
            bike.revs = c.revsFraction * 1000.0f;
            bike.rear.spin = 5.0f;
        }
        ZrObjBikeAutoGear(&bike, c.allowUp);
        EXPECT_EQ(bike.gear, c.expected) << "gear " << c.gear << " revs " << c.revsFraction;
    }
}

TEST_F(GearboxTest, AutoGearNeedsEngineAndWheelToAgreeAndAWheelThatTurns) {
    bike.gear = 2;
    bike.revs = 900.0f;
    bike.rear.spin = 900.0f * bike.gearFactor[1] * 2.0f;  // the wheel spins twice as fast
    ZrObjBikeAutoGear(&bike, 1);
    EXPECT_EQ(bike.gear, 2);

    bike.rear.spin = 0.0f;  // at rest, at high and at low revs
    ZrObjBikeAutoGear(&bike, 1);
    EXPECT_EQ(bike.gear, 2);
    bike.revs = 0.0f;
    ZrObjBikeAutoGear(&bike, 1);
    EXPECT_EQ(bike.gear, 2);
}

TEST_F(GearboxTest, BrakesStopExactlyAtZeroWithoutATimeFactor) {
    struct Case {
        float spin, amount, expected;
    } cases[] = {
        {10.0f, 1.0f, 0.0f},   // front: 20 / 2 = 10 exactly
        {15.0f, 1.0f, 5.0f},
        {15.0f, 0.5f, 10.0f},
        {3.0f, 1.0f, 0.0f},    // smaller than a step: stops, no reversing
        {-3.0f, 1.0f, 0.0f},
        {-15.0f, 1.0f, -5.0f},
    };
    for (const Case& c : cases) {
        _zrgGGlobals.fFrameTime = 0.01f;
        bike.front.spin = c.spin;
        ZrObjBikeBrake(&bike, c.amount);
        EXPECT_FLOAT_EQ(bike.front.spin, c.expected) << c.spin << " " << c.amount;
    }
    bike.rear.spin = 12.0f;  // rear: 10 / 1
    ZrObjBikeBrake(&bike, 1.0f);
    EXPECT_FLOAT_EQ(bike.rear.spin, 2.0f);
}

TEST_F(GearboxTest, ShiftKickAndExhaustPuffs) {
    bike.header.type = zrOBJTYPEPLAYERBIKE;
    bike.shiftKick = 0.0f;
    ZrObjBikeSetGear(&bike, 1);  // no change
    EXPECT_FLOAT_EQ(bike.shiftKick, 0.0f);
    ZrObjBikeSetGear(&bike, 2);
    EXPECT_FLOAT_EQ(bike.shiftKick, -5000.0f);
    ZrObjBikeSetGear(&bike, 1);  // up then down: back where it was
    EXPECT_FLOAT_EQ(bike.shiftKick, 0.0f);
    ZrObjBikeSetGear(&bike, 0);
    EXPECT_FLOAT_EQ(bike.shiftKick, 5000.0f);
    EXPECT_EQ(puffs, std::vector<std::string>{"1"});  // only the 1-2 up-shift so far

    bike.gear = 5;
    desc.smoke.twoPipes = 1;
    ZrObjBikeSetGear(&bike, 6);
    ZrObjBikeSetGear(&bike, 4);
    ZrObjBikeSetGear(&bike, 5);
    EXPECT_EQ(puffs, (std::vector<std::string>{"1", "1", "2"}));

    // A computer bike's shifts make no smoke.
    puffs.clear();
    bike.header.type = zrOBJTYPECOMPBIKE;
    bike.gear = 1;
    ZrObjBikeSetGear(&bike, 2);
    EXPECT_TRUE(puffs.empty());
}

}  // namespace
