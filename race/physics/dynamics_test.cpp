/*
 * Tests the functions of the ridden bike's step one at a time, on a bike built by hand with no
 * track world. The base fixture fixes the frame time at 0.01 s, fills a usable physics block and
 * sets the wheels one wheel base apart along z. Without a world a wheel contact can only use the
 * last normal during its grace time, and the contact and skid tests build on that. The skid
 * fixture adds fake sound loops that count real starts and stops.
 */
#include "race/physics/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "race/app/globals.h"
#include "race/bike/bike_seams.h"
#include "race/bike/testing/physics_block.h"
#include "world/bikes/bikes.h"

namespace {

struct DynamicsTest : ::testing::Test {
    ZrBikeDesc desc{};
    ZrObjBike bike{};
    float saved = 0.0f;

    void SetUp() override {
        saved = _zrgGGlobals.fFrameTime;
        _zrgGGlobals.fFrameTime = 0.01f;
        ZrBikeSeamsReset();
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baMatrixOpen(), 1);
        ZrTestUsablePhysics(&desc);
        desc.wheelBase = 1.5f;
        desc.physics[zrBIKEGRAVITY] = -20.0f;
        desc.physics[zrBIKETURNINGTORQUE] = 40.0f;
        desc.physics[zrBIKETURBOFORCE] = 1.0f;
        desc.physics[zrBIKETURBOKICK] = 3.0f;
        bike.bikeDesc = &desc;
        ZrWheelInit(&bike.front);
        ZrWheelInit(&bike.rear);
        bike.front.radius = bike.rear.radius = 0.35f;
        ZrObjBikeSetPhysics(&bike, desc.physics);
        // Exactly the wheel base of 1.5 apart, so the bike points along +z and its upright up is
        // +y.
        bike.front.matrix.pos = {0.0f, 0.0f, 0.75f};
        bike.rear.matrix.pos = {0.0f, 0.0f, -0.75f};
        bike.lastNormal = {0.0f, 1.0f, 0.0f};
    }
    void TearDown() override {
        _baMatrixClose();
        _baMathsClose();
        _zrgGGlobals.fFrameTime = saved;
        ZrBikeSeamsReset();
    }
};

TEST_F(DynamicsTest, NoSteeringGivesNoAngleAndAnUprightBody) {
    bike.front.motion.velocity = {0.0f, 0.0f, 20.0f};
    bike.rear.matrix.up = {0.3f, 0.95f, 0.0f};  // leaning at the start
    ZrObjBikeSteerAngle(&bike, 0.0f);
    EXPECT_EQ(bike.steerAngle, 0.0f);
    float radius = 0.0f;
    EXPECT_EQ(ZrObjBikeTurnRadius(&bike, &radius), 0);
    bike.steerAngle = -0.0f;
    EXPECT_EQ(ZrObjBikeTurnRadius(&bike, &radius), 0);
    // The up starts about 17 degrees over. Some 15 calls take off half a degree each, later ones 5
    // percent of what is left, so 400 are plenty.
    for (int i = 0; i < 400; ++i) ZrObjBikeOrient(&bike);
    EXPECT_NEAR(bike.rear.matrix.up.x, 0.0f, 1e-3f);
    EXPECT_NEAR(bike.rear.matrix.up.y, 1.0f, 1e-3f);
}

TEST_F(DynamicsTest, SteeringLeansIntoTheTurnAtMostHalfADegreePerStep) {
    bike.front.motion.velocity = {0.0f, 0.0f, 20.0f};
    ZrObjBikeSteerAngle(&bike, 40.0f);
    ASSERT_LT(bike.steerAngle, 0.0f);  // positive input: negative angle
    float radius = 0.0f;
    ASSERT_EQ(ZrObjBikeTurnRadius(&bike, &radius), 1);
    EXPECT_GT(radius, desc.wheelBase * 0.5f);
    float previous = bike.rear.matrix.up.x;
    ZrObjBikeOrient(&bike);
    EXPECT_GT(std::fabs(bike.rear.matrix.up.x - previous), 0.0f);
    // Half a degree moves it by about 0.009, so this is a loose bound.
    EXPECT_LE(std::fabs(bike.rear.matrix.up.x - previous), 0.05f);
    // A faster wheel turns the fork less for the same torque.
    const float slow = bike.steerAngle;
    bike.front.motion.velocity = {0.0f, 0.0f, 60.0f};
    ZrObjBikeSteerAngle(&bike, 40.0f);
    EXPECT_LT(std::fabs(bike.steerAngle), std::fabs(slow));
}

TEST_F(DynamicsTest, Turbo) {
    const float dt = _zrgGGlobals.fFrameTime;
    struct Case {
        const char* what;
        uint32_t held;
        float airTime;
        float reserve;
        float rest;
        float reserveAfter;
        float restAfter;
        bool thrust;
        float kick;
    };
    // The first three rows each fail one condition, so the rest time grows by dt and nothing else
    // changes. The kick is the rest time, capped at 0.33, times the 3.0 from SetUp: 0.5 gives 0.99
    // and 0.1 gives 0.3.
    const Case cases[] = {
        {"not held", 0, 0.0f, 1.0f, 0.5f, 1.0f, 0.5f + dt, false, 0.0f},
        {"in the air", 1, 0.001f, 1.0f, 0.5f, 1.0f, 0.5f + dt, false, 0.0f},
        {"empty", 1, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f + dt, false, 0.0f},
        {"full kick capped", 1, 0.0f, 1.0f, 0.5f, 1.0f - dt, 0.0f, true, 0.33f * 3.0f},
        {"short kick", 1, 0.0f, 1.0f, 0.1f, 1.0f - dt, 0.0f, true, 0.1f * 3.0f},
        {"last bit", 1, 0.0f, dt * 0.5f, 0.0f, 0.0f, 0.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        bike.front.motion.velocity = {0.0f, 0.0f, 10.0f};
        bike.rear.motion.velocity = {0.0f, 0.0f, 10.0f};
        float rest = c.rest, reserve = c.reserve;
        const float speed = ZrObjBikeTurbo(&bike, &bike.front.motion, &bike.front.matrix, &bike.rear.motion,
                                           &bike.rear.matrix, c.airTime, c.held, &rest, &reserve, desc.physics);
        // The speed is measured before the thrust is added, so it is 10 in the thrust rows too.
        EXPECT_FLOAT_EQ(speed, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(reserve, c.reserveAfter) << c.what;
        EXPECT_FLOAT_EQ(rest, c.restAfter) << c.what;
        // The rear wheel shows the thrust alone, as the kick goes to the front.
        EXPECT_EQ(bike.rear.motion.velocity.z > 10.0f, c.thrust) << c.what;
        EXPECT_NEAR(bike.front.motion.velocity.y, c.kick, 1e-5f) << c.what;
    }
    // The last bit of reserve pushes for that bit only: half a full step.
    bike.front.motion.velocity = bike.rear.motion.velocity = {0.0f, 0.0f, 10.0f};
    float rest = 0.0f, reserve = 1.0f;
    ZrObjBikeTurbo(&bike, &bike.front.motion, &bike.front.matrix, &bike.rear.motion, &bike.rear.matrix, 0.0f, 1,
                   &rest, &reserve, desc.physics);
    const float full = bike.rear.motion.velocity.z - 10.0f;
    bike.front.motion.velocity = bike.rear.motion.velocity = {0.0f, 0.0f, 10.0f};
    // Half a step's worth: the thrust is multiplied by 0.005 instead of 0.01, and is not rounded
    // up to a whole step.
    reserve = dt * 0.5f;
    ZrObjBikeTurbo(&bike, &bike.front.motion, &bike.front.matrix, &bike.rear.motion, &bike.rear.matrix, 0.0f, 1,
                   &rest, &reserve, desc.physics);
    EXPECT_NEAR(bike.rear.motion.velocity.z - 10.0f, full * 0.5f, 1e-5f);
}

TEST_F(DynamicsTest, WheelKeepsItsLastNormalForTheGraceTimeOnly) {
    // No world: the wheel is in the air. Falling onto its last ground plane
    // it is still stopped while the grace lasts.
    bike.lastNormal = {0.0f, 1.0f, 0.0f};
    bike.rear.airTime = 0.0f;
    int steps = 0;
    // The contact adds dt to airTime before testing it, so the loop ends on the call that reaches
    // 0.2. Rounding can shift that by one step, which the tolerance below allows.
    while (ZrObjBikeWheelContact(&bike.rear, &bike, 0)) {
        bike.rear.motion.velocity = {0.0f, -5.0f, 0.0f};
        ++steps;
        ASSERT_LT(steps, 100);
    }
    EXPECT_NEAR(float(steps) * _zrgGGlobals.fFrameTime, 0.2f, 0.011f);
    // After the grace: nothing stops the fall.
    bike.rear.motion.velocity = {0.0f, -5.0f, 0.0f};
    EXPECT_EQ(ZrObjBikeWheelContact(&bike.rear, &bike, 0), 0);
    EXPECT_FLOAT_EQ(bike.rear.motion.velocity.y, -5.0f);
}

TEST_F(DynamicsTest, WheelBaseLinkKeepsTheWheelsApart) {
    bike.front.matrix.pos = {0.0f, 0.0f, 2.0f};
    bike.rear.matrix.pos = {0.0f, 0.0f, -1.0f};
    bike.front.motion.velocity = {0.0f, 0.0f, 4.0f};
    bike.rear.motion.velocity = {0.0f, 0.0f, 0.0f};
    // The midpoint is 0.5, so the wheels go to 1.25 and -0.25. The velocity difference lies wholly
    // along the link, which leaves nothing for the damping to change.
    ZrObjBikeWheelBaseLink(&bike.front.motion, &bike.front.matrix, &bike.rear.motion, &bike.rear.matrix, 1.5f, 0.0f);
    EXPECT_NEAR(bike.front.matrix.pos.z - bike.rear.matrix.pos.z, 1.5f, 1e-5f);
    EXPECT_NEAR(bike.front.matrix.pos.z + bike.rear.matrix.pos.z, 1.0f, 1e-5f);
    // Equal masses: both move at the mean along the link.
    EXPECT_NEAR(bike.front.motion.velocity.z, 2.0f, 1e-5f);
    EXPECT_NEAR(bike.rear.motion.velocity.z, 2.0f, 1e-5f);
}

TEST_F(DynamicsTest, AnUnusablePhysicsBlockIsRefused) {
    EXPECT_EQ(ZrObjBikePhysicsValid(desc.physics, 0.35f, 0.35f), 1);
    // One gear is enough for the gear test, and the final ratio is a factor in all six products.
    const int words[] = {zrBIKEENGINEGEAR1 + 3, zrBIKEGEARFINALRATIO, zrBIKEENGINEMOI, zrBIKEENGINEMAXREVS,
                         zrBIKETURBOCRITICALSPEED, zrBIKEFRONTWHEELMASS, zrBIKEBACKWHEELMASS};
    for (int word : words) {
        for (float bad : {0.0f, NAN, INFINITY}) {
            // A copy, so that desc is still usable for the radius checks below.
            ZrBikeDesc broken = desc;
            broken.physics[word] = bad;
            EXPECT_EQ(ZrObjBikePhysicsValid(broken.physics, 0.35f, 0.35f), 0) << word << " " << bad;
        }
    }
    EXPECT_EQ(ZrObjBikePhysicsValid(desc.physics, 0.0f, 0.35f), 0);
    EXPECT_EQ(ZrObjBikePhysicsValid(desc.physics, 0.35f, -1.0f), 0);
    EXPECT_EQ(ZrObjBikePhysicsValid(nullptr, 0.35f, 0.35f), 0);
}

}  // namespace

namespace {

// Puts in fake loops that keep one handle, with -1 for no loop playing. The bike is made a player
// bike because the contact starts the skid sound for no other type.
struct SkidTest : DynamicsTest {
    static int starts, stops;
    void SetUp() override {
        DynamicsTest::SetUp();
        starts = stops = 0;
        bike.header.type = zrOBJTYPEPLAYERBIKE;
        bike.skidSound = -1;
        bike.rear.staticFriction = 1.2f;
        bike.rear.dynamicFriction = 1.0f;
        ZrBikeSeams* s = ZrBikeSeamsGet();
        s->EffectsLoopStart = [](int32_t, int32_t* instance, float, float) {
            if (*instance != -1) return;  // as the race's loops: one per handle
            *instance = 7;
            ++starts;
        };
        s->EffectsLoopStop = [](int32_t* instance) {
            // The contact asks for a stop on each gripping step past 0.4 s, so only a stop that
            // ends a playing loop is counted.
            if (*instance != -1) ++stops;
            *instance = -1;
        };
    }
    // One contact on the last ground plane (no world: within the grace),
    // pressing down, with the sideways speed.
    void touch(float sideways) {
        // Cleared so that the grace does not run out however often touch is called.
        bike.rear.airTime = 0.0f;
        bike.rear.matrix.right = {1.0f, 0.0f, 0.0f};
        // The fall of 1 makes the load. Without forward speed or spin the wheel slides when the
        // sideways speed exceeds friction times (1 + restitution), as 30 does and 0 does not.
        bike.rear.motion.velocity = {sideways, -1.0f, 0.0f};
        bike.rear.spin = 0.0f;
        ZrObjBikeWheelContact(&bike.rear, &bike, 0);
    }
};
int SkidTest::starts = 0;
int SkidTest::stops = 0;

TEST_F(SkidTest, TheSkidStartsOncePerSlideAndStopsAfterFourTenthsOfASecondOfGrip) {
    for (int i = 0; i < 10; ++i) touch(30.0f);
    EXPECT_EQ(bike.rear.sliding, 1u);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(bike.skidSound, 7);
    // Gripping: the loop plays on for 0.4 s.
    int steps = 0;
    while (stops == 0 && steps < 100) {
        // The first gripping touch drops the 0.1 s of sliding to 0. The contact looks for
        // slideTime below -0.4 before taking off its own dt, so the stop comes a step later, near
        // 0.41 s.
        touch(0.0f);
        ++steps;
    }
    EXPECT_EQ(bike.rear.sliding, 0u);
    EXPECT_NEAR(float(steps) * _zrgGGlobals.fFrameTime, 0.41f, 0.011f);
    EXPECT_EQ(bike.skidSound, -1);
    // A new slide starts it again.
    touch(30.0f);
    EXPECT_EQ(starts, 2);
}

}  // namespace
