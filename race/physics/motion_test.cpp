#include "race/physics/motion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "race/app/globals.h"
#include "race/bike/bike_seams.h"

namespace {

struct MotionTest : ::testing::Test {
    void SetUp() override {
        saved = _zrgGGlobals.fFrameTime;
        ZrBikeSeamsReset();
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baMatrixOpen(), 1);
    }
    void TearDown() override {
        _baMatrixClose();
        _baMathsClose();
        _zrgGGlobals.fFrameTime = saved;
        ZrBikeSeamsReset();
    }
    float saved = 0.0f;
};

void expectNear(const BaVector& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

BaMatrix identity() {
    BaMatrix m{};
    BaMatrixSetIdentity(&m);
    return m;
}

TEST_F(MotionTest, ForcesAndTorquesScaleByInverseMassAndFrameTime) {
    _zrgGGlobals.fFrameTime = 0.5f;
    ZrMotion motion;
    motion.velocity = {9.0f, 9.0f, 9.0f};
    ZrMotionInit(&motion, 4.0f);
    expectNear(motion.velocity, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(motion.invMass, 0.25f);
    const BaVector force = {8.0f, 0.0f, -4.0f};
    ZrMotionApplyForce(&motion, &force);
    expectNear(motion.velocity, 1.0f, 0.0f, -0.5f);

    ZrMotion spin;
    ZrMotionInit(&spin, 2.0f);
    const BaVector arm = {1.0f, 0.0f, 0.0f}, push = {0.0f, 4.0f, 0.0f};
    ZrMotionApplyTorque(&spin, &arm, &push);  // x cross y = z
    expectNear(spin.velocity, 0.0f, 0.0f, 1.0f);
}

TEST_F(MotionTest, IntegrateTurnsAboutTheMatrixOwnPosition) {
    _zrgGGlobals.fFrameTime = 0.5f;
    BaMatrix m = identity();
    m.pos = {10.0f, 0.0f, 0.0f};
    // Pi radians per second about y for half a second: a quarter turn.
    const BaVector w = {0.0f, 3.14159265f, 0.0f}, v = {0.0f, 2.0f, 0.0f};
    ZrMatrixIntegrate(&m, &w, &v);
    expectNear(m.pos, 10.0f, 1.0f, 0.0f);
    EXPECT_NEAR(std::fabs(m.at.x), 1.0f, 1e-3f);
    EXPECT_NEAR(m.up.y, 1.0f, 1e-3f);

    // No angular velocity: a pure move, the axes untouched.
    BaMatrix still = identity();
    const BaVector none = {0.0f, 0.0f, 0.0f};
    ZrMatrixIntegrate(&still, &none, &v);
    expectNear(still.pos, 0.0f, 1.0f, 0.0f);
    expectNear(still.at, 0.0f, 0.0f, 1.0f);

    ZrMatrixTranslate(&still, &v);
    expectNear(still.pos, 0.0f, 2.0f, 0.0f);
}

TEST_F(MotionTest, DampingOverOneSecondLeavesTheFactorWhateverTheSteps) {
    for (int steps : {1, 10, 100}) {
        _zrgGGlobals.fFrameTime = 1.0f / float(steps);
        BaVector v = {10.0f, -20.0f, 5.0f};
        for (int i = 0; i < steps; ++i) ZrVectorDamp(&v, 0.1f);
        expectNear(v, 1.0f, -2.0f, 0.5f, 1e-4f);
    }
}

TEST_F(MotionTest, SegmentPlaneCrossing) {
    const BaVector up = {0.0f, 1.0f, 0.0f};
    struct Case {
        BaVector a, b;
        int result;
        float y;  // the crossing's height when found
        float x;
    };
    const Case cases[] = {
        {{0, 2, 0}, {2, -2, 0}, 1, 0.0f, 1.0f},   // downward through the plane
        {{0, -2, 0}, {2, 2, 0}, 1, 0.0f, 1.0f},   // upward
        {{0, 0, 0}, {0, -3, 0}, 1, 0.0f, 0.0f},   // starts on the plane: that end
        {{4, 3, 0}, {1, 0, 0}, 1, 0.0f, 1.0f},    // ends on the plane: that end
        {{0, 1, 0}, {5, 1, 0}, 0, 0.0f, 0.0f},    // parallel
        {{0, 3, 0}, {0, 1, 0}, 0, 0.0f, 0.0f},    // wholly above
        {{0, -1, 0}, {0, -3, 0}, 0, 0.0f, 0.0f},  // wholly below
    };
    for (const Case& c : cases) {
        BaVector out = {99, 99, 99};
        ASSERT_EQ(ZrSegmentPlaneCrossing(&out, &c.a, &c.b, &up, 0.0f), c.result) << c.a.y << " " << c.b.y;
        if (c.result) expectNear(out, c.x, c.y, 0.0f);
    }
}

// The triangle (0,0,0), (4,0,0), (0,0,4) lying in y = 0, facing up.
struct Triangle {
    BaVector a = {0, 0, 0}, b = {4, 0, 0}, c = {0, 0, 4};
    BaVector n = {0, 1, 0};
};

TEST_F(MotionTest, TriangleClosestPoint) {
    Triangle t;
    struct Case {
        BaVector p;
        BaVector expected;
    };
    const Case cases[] = {
        {{1, 3, 1}, {1, 0, 1}},     // above the inside: the plane projection
        {{-2, 1, -3}, {0, 0, 0}},   // beyond the corner of the first and third edges: the first vertex
        {{2, 0, -5}, {2, 0, 0}},    // beyond the first edge: onto it
        {{5, 0, 5}, {2, 0, 2}},     // beyond the long edge: its middle
        {{9, 0, -1}, {4, 0, 0}},    // beyond the second vertex
    };
    for (const Case& c : cases) {
        BaVector p = c.p;
        const float moved = ZrTriangleClosestPoint(&t.a, &t.b, &t.c, &t.n, &p);
        expectNear(p, c.expected.x, c.expected.y, c.expected.z, 1e-4f);
        const BaVector d = {p.x - c.p.x, p.y - c.p.y, p.z - c.p.z};
        EXPECT_NEAR(moved, d.x * d.x + d.y * d.y + d.z * d.z, 1e-3f);
    }
    // A triangle with two vertices at one place: the point is still kept
    // finite.
    BaVector same = t.a;
    BaVector p = {-1, 0, 2};
    const float moved = ZrTriangleClosestPoint(&t.a, &same, &t.c, &t.n, &p);
    EXPECT_TRUE(std::isfinite(moved));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

BaCollisionHit hitOf(BaVector* a, BaVector* b, BaVector* c, const BaVector& n) {
    BaCollisionHit hit{};
    hit.normal = n;
    hit.point = *a;
    hit.vertices[0] = a;
    hit.vertices[1] = b;
    hit.vertices[2] = c;
    return hit;
}

TEST_F(MotionTest, WheelRestingOnFlatGroundNeedsNoPush) {
    BaVector a = {-10, 0, -10}, b = {-10, 0, 10}, c = {10, 0, 10};
    BaCollisionHit hits[1] = {hitOf(&a, &b, &c, {0, 1, 0})};
    // The wheel plane: x = 0 (the wheel rolls along z).
    const BaVector w = {1, 0, 0};
    struct Case {
        float height;
        int touches;
        float push;
    };
    const Case cases[] = {
        {0.5f, 1, 0.0f},   // resting on the rim
        {0.25f, 1, 0.25f}, // half sunk
        {0.0f, 1, 0.5f},   // sunk to its centre
        {-0.25f, 1, 0.75f}, // sunk past its centre: still pushed up, never further in
        {0.6f, 0, 0.0f},   // clear of the ground
    };
    for (const Case& k : cases) {
        const BaVector centre = {0.0f, k.height, 0.0f};
        float push = -1.0f;
        BaVector n = {};
        ASSERT_EQ(ZrWheelTriangleContact(&push, &n, hits, 1, &centre, 0.5f, &w), k.touches) << k.height;
        if (!k.touches) continue;
        EXPECT_NEAR(push, k.push, 1e-5f) << k.height;
        expectNear(n, 0.0f, 1.0f, 0.0f);
        expectNear(hits[0].point, 0.0f, 0.0f, 0.0f);
    }
}

TEST_F(MotionTest, WheelIgnoresGroundThatIsNotSolid) {
    BaVector a = {-10, 0, -10}, b = {-10, 0, 10}, c = {10, 0, 10};
    BaVector d = {-10, 0.1f, -10}, e = {-10, 0.1f, 10}, f = {10, 0.1f, 10};
    BaCollisionHit hits[2] = {hitOf(&a, &b, &c, {0, 1, 0}), hitOf(&d, &e, &f, {0, 1, 0})};
    // The second triangle's sector marks it as not solid.
    static BaWorldSector ghost;
    hits[1].sector = &ghost;
    ZrBikeSeamsGet()->SurfaceFlags = [](const BaCollisionHit* hit) -> uint32_t {
        return hit->sector == &ghost ? 0u : 1u;
    };
    const BaVector w = {1, 0, 0}, centre = {0, 0.5f, 0};
    float push = -1.0f;
    BaVector n = {};
    ASSERT_EQ(ZrWheelTriangleContact(&push, &n, hits, 2, &centre, 0.5f, &w), 1);
    EXPECT_NEAR(push, 0.0f, 1e-5f);  // the higher, ghost triangle would push 0.1
    ZrBikeSeamsGet()->SurfaceFlags = [](const BaCollisionHit*) -> uint32_t { return 0u; };
    EXPECT_EQ(ZrWheelTriangleContact(&push, &n, hits, 2, &centre, 0.5f, &w), 0);
}

TEST_F(MotionTest, WheelAgainstGroundAndWallSumsTheNormals) {
    BaVector a = {-10, 0, -10}, b = {-10, 0, 10}, c = {10, 0, 10};
    // A wall in z = 0.4 facing -z.
    BaVector d = {-10, -5, 0.4f}, e = {10, -5, 0.4f}, f = {0, 10, 0.4f};
    BaCollisionHit hits[2] = {hitOf(&a, &b, &c, {0, 1, 0}), hitOf(&d, &e, &f, {0, 0, -1})};
    const BaVector w = {1, 0, 0}, centre = {0, 0.4f, 0};
    float push = 0.0f;
    BaVector n = {};
    ASSERT_EQ(ZrWheelTriangleContact(&push, &n, hits, 2, &centre, 0.5f, &w), 1);
    const float h = std::sqrt(0.5f);
    expectNear(n, 0.0f, h, -h);
    EXPECT_GT(push, 0.0f);
    EXPECT_LT(push, 0.5f);
}

TEST_F(MotionTest, ProbeWithoutATrackWorldFindsNothing) {
    const BaVector centre = {0, 0, 0};
    float depth = 1.0f;
    BaVector n = {};
    EXPECT_EQ(ZrWorldProbeSphere(&centre, 1.0f, &depth, &n), 0);
}

}  // namespace
