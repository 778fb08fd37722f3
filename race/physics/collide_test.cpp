#include "race/physics/collide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"
#include "platform/net/tk.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/bike/testing/physics_block.h"
#include "race/game/testing/race_testing.h"
#include "race/physics/dynamics.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"

namespace {

// Bikes made by hand in a stand-alone session: each a clump whose frame is
// the root frame, a rider atomic on it (the rider is on), one collision
// sphere of radius 1 at the root; a handler that counts crash messages.
// The world is one sector over 100..300 with a floor at y = 150 and a wall
// at x = 250 facing -x.
struct CollideTest : kvtest::RaceTest {
    struct Rider {
        ZrObjBike bike{};
        BaAtomic riderAtomic{};
        BaAtomic first{};
        int crashes = 0;
    };
    std::deque<Rider> riders;
    ZrBikeDesc desc{};
    BaWorld* world = nullptr;
    static CollideTest* current;
    int dusts = 0;
    float saved = 0.0f;

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        current = this;
        ZrBikeSeamsReset();
        saved = _zrgGGlobals.fFrameTime;
        _zrgGGlobals.fFrameTime = 0.01f;
        ZrTestUsablePhysics(&desc);
        desc.numCollisionSpheres = 1;
        desc.collisionRadii[0] = 1.0f;
        BaBox box{{300, 300, 300}, {100, 100, 100}};
        world = BaWorldCreate(&box);
        ASSERT_NE(world, nullptr);
        BaWorldSector* sector = BaWorldNodeSector(world->root);
        ASSERT_NE(sector, nullptr);
        const BaVector corners[8] = {{100, 150, 100}, {300, 150, 100}, {300, 150, 300}, {100, 150, 300},
                                     {250, 100, 100}, {250, 300, 100}, {250, 300, 300}, {250, 100, 300}};
        ASSERT_EQ(_baWorldSectorAllocate(world, sector, 8, 4), 1);
        for (int i = 0; i < 8; ++i) sector->vertices[i].position = corners[i];
        // Floor facing +y, wall facing -x.
        const uint8_t polygons[4][3] = {{0, 2, 1}, {0, 3, 2}, {4, 6, 5}, {4, 7, 6}};
        for (int p = 0; p < 4; ++p) {
            sector->polygons[p].material = 0;
            for (int k = 0; k < 3; ++k) sector->polygons[p].vertices[k] = polygons[p][k];
        }
        sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocateZeroed(1, baWORLDCOLLISIONTREEBYTES));
        ASSERT_NE(sector->collisionTree, nullptr);
        sector->collisionTree[3] = 4;  // node 1: a leaf of the four polygons
        ZrBikeSeams* s = ZrBikeSeamsGet();
        s->TrackWorld = [] { return current->world; };
        s->SmokeEmit = [](const KvSmokeTemplate*, const BaVector*, BaFrame*, const BaVector*) { ++current->dusts; };
    }
    void TearDown() override {
        for (Rider& r : riders) {
            ZrBikeListRemove(&r.bike);
            BaClumpDestroy(r.bike.clump);
            if (r.bike.riderFrame) BaFrameDestroy(r.bike.riderFrame);
        }
        riders.clear();
        BaWorldDestroy(world);
        _zrgGGlobals.fFrameTime = saved;
        ZrBikeSeamsReset();
        kvtest::RaceTest::TearDown();
    }

    // A ridden local bike at the position heading along the direction.
    ZrObjBike& bikeAt(BaVector position, BaVector heading) {
        riders.emplace_back();
        Rider& r = riders.back();
        ZrObjBike& b = r.bike;
        b.header.type = zrOBJTYPEBIKE;
        b.header.handler = [](ZrObj* object, int32_t message, intptr_t a, intptr_t) -> uint32_t {
            if (message == zrOBJCRASH && a == 0)
                for (Rider& rider : current->riders)
                    if (&rider.bike.header == object) ++rider.crashes;
            return 1;
        };
        b.bikeDesc = &desc;
        b.clump = BaClumpCreate();
        EXPECT_NE(b.clump, nullptr);
        b.clump->userData = &b;
        b.clump->frame = BaFrameCreate();
        EXPECT_NE(b.clump->frame, nullptr);
        b.header.frame = b.clump->frame;
        r.riderAtomic.object.frame = b.header.frame;
        r.first.clump = b.clump;
        b.riderAtomic = &r.riderAtomic;
        KvPlayerSettings settings{};
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&settings, wire);
        b.slot = TkPlayerCreate(wire, sizeof wire);
        const BaVector at = heading;
        BaMatrix m{};
        m.at = at;
        m.up = {0.0f, 1.0f, 0.0f};
        m.right = {at.z, 0.0f, -at.x};
        m.pos = position;
        *BaFrameGetMatrix(b.header.frame) = m;
        BaFrameMarkDirty(b.header.frame);
        b.rear.matrix = m;
        b.rear.matrix.pos = {position.x - at.x * 0.75f, position.y, position.z - at.z * 0.75f};
        b.front.matrix = m;
        b.front.matrix.pos = {position.x + at.x * 0.75f, position.y, position.z + at.z * 0.75f};
        ZrBikeListAdd(&b);
        return b;
    }
    int crashes(const ZrObjBike& b) {
        for (Rider& r : riders)
            if (&r.bike == &b) return r.crashes;
        return -1;
    }
    BaAtomic* firstOf(const ZrObjBike& b) {
        for (Rider& r : riders)
            if (&r.bike == &b) return &r.first;
        return nullptr;
    }
    static void speed(ZrObjBike& b, BaVector v) { b.front.motion.velocity = b.rear.motion.velocity = v; }
};
CollideTest* CollideTest::current = nullptr;

// A wheel sunk into the floor, by half its radius or down to its centre,
// comes out on top of it. (The world's sphere query sees only the faces
// the centre is in front of, so a centre below the floor finds none.)
TEST_F(CollideTest, ASunkWheelIsPushedOutOnTopOfTheFloor) {
    constexpr float r = 0.35f;
    for (float depth : {0.5f * r, r}) {
        ZrObjBike& b = bikeAt({200.0f, 151.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
        ZrWheel& wheel = b.front;
        wheel.radius = r;
        wheel.matrix.pos.y = 150.0f - depth;
        EXPECT_EQ(ZrObjBikeWheelContact(&wheel, &b, 1), 1) << depth;
        EXPECT_NEAR(wheel.matrix.pos.y, 150.0f, 1e-4f) << depth;
        EXPECT_FLOAT_EQ(wheel.matrix.pos.x, 200.0f) << depth;
        TearDown();
        SetUp();
    }
}

TEST_F(CollideTest, RightAngleCrossingKnocksBothOffAboveTwoAndOneBelow) {
    struct Case {
        float speed;  // of A across B's path
        int crashA, crashB;
    };
    // A comes from the side (heading +x) into B (heading +z): B lies on
    // A's line, so below the knock speed B, hit in its side, comes off.
    for (const Case& c : {Case{3.0f, 1, 1}, Case{1.0f, 0, 1}}) {
        ZrObjBike& a = bikeAt({198.5f, 151.0f, 200.0f}, {1.0f, 0.0f, 0.0f});
        ZrObjBike& b = bikeAt({200.0f, 151.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
        speed(a, {c.speed, 0.0f, 0.0f});
        ZrObjBikeCollideResponse(&a, &b);
        EXPECT_EQ(crashes(a), c.crashA) << c.speed;
        EXPECT_EQ(crashes(b), c.crashB) << c.speed;
        // The speeds along the line between them are swapped.
        EXPECT_FLOAT_EQ(b.front.motion.velocity.x, c.speed);
        EXPECT_FLOAT_EQ(a.front.motion.velocity.x, 0.0f);
        TearDown();
        SetUp();
    }
}

TEST_F(CollideTest, SideBySideAtTwoPushApartSidewaysAndAtTwoPointTwoAlongTheHeading) {
    struct Case {
        float lon;
        bool sideways;
    };
    for (const Case& c : {Case{2.0f, true}, Case{2.2f, false}}) {
        ZrObjBike& a = bikeAt({200.5f, 151.0f, 200.0f + c.lon}, {0.0f, 0.0f, 1.0f});
        ZrObjBike& b = bikeAt({200.0f, 151.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
        speed(a, {0.0f, 0.0f, 5.0f});
        speed(b, {0.0f, 0.0f, 10.0f});  // B closes on A from behind
        const BaVector fa = a.front.matrix.pos, fb = b.front.matrix.pos;
        ZrObjBikeCollideResponse(&a, &b);
        if (c.sideways) {
            EXPECT_NEAR(a.front.matrix.pos.x - fa.x, 0.1f, 1e-4f) << c.lon;  // 2q out to A's side
            EXPECT_NEAR(b.front.matrix.pos.x - fb.x, -0.1f, 1e-4f) << c.lon;
            EXPECT_FLOAT_EQ(a.front.matrix.pos.z, fa.z) << c.lon;
            EXPECT_FLOAT_EQ(a.front.motion.velocity.z, 5.0f) << c.lon;  // no exchange along the heading
        } else {
            EXPECT_NEAR(a.front.matrix.pos.z - fa.z, 0.05f, 1e-4f) << c.lon;
            EXPECT_NEAR(b.front.matrix.pos.z - fb.z, -0.05f, 1e-4f) << c.lon;
            EXPECT_FLOAT_EQ(a.front.matrix.pos.x, fa.x) << c.lon;
            EXPECT_FLOAT_EQ(a.front.motion.velocity.z, 10.0f) << c.lon;  // swapped
            EXPECT_FLOAT_EQ(b.front.motion.velocity.z, 5.0f) << c.lon;
        }
        EXPECT_EQ(crashes(a) + crashes(b), 0) << c.lon;  // a summed exchange of 10 knocks nobody off
        TearDown();
        SetUp();
    }
}

TEST_F(CollideTest, OverlapsOfBlinkingBikesAndOfOtherClumpsAreSkipped) {
    ZrObjBike& a = bikeAt({198.5f, 151.0f, 200.0f}, {1.0f, 0.0f, 0.0f});
    ZrObjBike& b = bikeAt({200.0f, 151.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
    speed(a, {5.0f, 0.0f, 0.0f});
    int knocks = 0;
    static int* knockCount = nullptr;
    knockCount = &knocks;
    ZrBikeSeamsGet()->FFKnock = [](const int32_t*) { ++*knockCount; };

    b.blinking = 1;
    EXPECT_EQ(ZrObjBikeCollideCallBack(firstOf(a), firstOf(b), 1.5f), 1);
    EXPECT_EQ(a.front.motion.velocity.x, 5.0f);
    EXPECT_EQ(knocks, 0);

    // A clump whose user data is no bike of the list.
    BaAtomic stranger{};
    BaClump* scenery = BaClumpCreate();
    ASSERT_NE(scenery, nullptr);
    scenery->frame = BaFrameCreate();
    scenery->userData = &knocks;
    stranger.clump = scenery;
    b.blinking = 0;
    EXPECT_EQ(ZrObjBikeCollideCallBack(firstOf(a), &stranger, 1.5f), 1);
    EXPECT_EQ(ZrObjBikeCollideCallBack(&stranger, firstOf(a), 1.5f), 1);
    EXPECT_EQ(knocks, 0);
    BaClumpDestroy(scenery);

    // Both ridden and overlapping: they collide.
    EXPECT_EQ(ZrObjBikeCollideCallBack(firstOf(a), firstOf(b), 1.5f), 1);
    EXPECT_EQ(knocks, 1);
    EXPECT_EQ(crashes(a) + crashes(b), 2);
}

TEST_F(CollideTest, TheBodyAgainstAWallLosesOnlyItsVelocityIntoTheWall) {
    ZrObjBike& a = bikeAt({249.5f, 160.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
    speed(a, {3.0f, 0.0f, 7.0f});
    const BaVector before = a.front.matrix.pos;
    ZrObjBikeBodyCollide(&a);
    for (const ZrWheel* w : {&a.front, &a.rear}) {
        EXPECT_NEAR(w->motion.velocity.x, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(w->motion.velocity.z, 7.0f);
    }
    EXPECT_NEAR(a.front.matrix.pos.x, before.x - zrBODYWALLPUSH, 1e-4f);
    // Moving away from the wall keeps everything.
    speed(a, {-3.0f, 0.0f, 7.0f});
    ZrObjBikeBodyCollide(&a);
    EXPECT_FLOAT_EQ(a.front.motion.velocity.x, -3.0f);
}

TEST_F(CollideTest, RigidBodyImpulseNeedsAnArmAcrossTheNormalAndAnApproach) {
    const BaVector up{0.0f, 1.0f, 0.0f};
    struct Case {
        const char* what;
        BaVector arm;
        float vy;
        bool impulse;
    };
    const Case cases[] = {
        {"arm along the normal", {0.0f, -0.5f, 0.0f}, -3.0f, false},
        {"moving apart", {0.5f, -0.5f, 0.0f}, 3.0f, false},
        {"approaching, arm across", {0.5f, -0.5f, 0.0f}, -3.0f, true},
    };
    for (const Case& c : cases) {
        ZrMotion v{{0.0f, c.vy, 0.0f}, 1.0f, 1.0f}, w{{0.0f, 0.0f, 0.0f}, 1.0f, 1.0f};
        const float j = ZrRigidBodyImpulse(&v, &w, 1.0f, &up, &c.arm, -0.1f);
        if (!c.impulse) {
            EXPECT_EQ(j, 0.0f) << c.what;
            EXPECT_EQ(v.velocity.y, c.vy) << c.what;
            continue;
        }
        EXPECT_GT(j, 0.0f) << c.what;
        // The contact point now moves along the normal at e times its
        // approach speed.
        const BaVector wa = {w.velocity.y * c.arm.z - w.velocity.z * c.arm.y,
                             w.velocity.z * c.arm.x - w.velocity.x * c.arm.z,
                             w.velocity.x * c.arm.y - w.velocity.y * c.arm.x};
        EXPECT_NEAR(v.velocity.y + wa.y, -0.1f * c.vy, 1e-5f) << c.what;
    }
}

TEST_F(CollideTest, AThrownRiderLandingRaisesDustAboveFiftyAndTwitchesAboveAHundred) {
    ZrRiderCollision collision{};
    collision.centres[0] = {0.5f, 0.0f, 0.0f};  // the arm crosses the floor's normal
    collision.radii[0] = 0.3f;
    struct Case {
        float vy;  // k is about -27.3 vy
        int dust;
        bool twitch;
    };
    for (const Case& c : {Case{-1.0f, 0, false}, Case{-2.75f, 1, false}, Case{-5.0f, 1, true}}) {
        ZrObjBike& a = bikeAt({200.0f, 160.0f, 200.0f}, {0.0f, 0.0f, 1.0f});
        a.riderCollision = &collision;
        a.riderFrame = BaFrameCreate();
        ASSERT_NE(a.riderFrame, nullptr);
        BaMatrix* m = BaFrameGetMatrix(a.riderFrame);
        m->pos = {200.0f, 150.25f - c.vy * 0.01f, 200.0f};
        m->identity = 0;
        BaFrameMarkDirty(a.riderFrame);
        a.riderVel = {{0.0f, c.vy, 0.0f}, 1.0f, 1.0f};
        a.riderSpin = {{0.0f, 0.0f, 0.0f}, 2.0f, 0.5f};
        a.riderState = zrRIDERCRASH;
        dusts = 0;
        ZrObjBikeRiderFlight(&a);
        EXPECT_EQ(dusts, c.dust) << c.vy;
        EXPECT_EQ(a.riderState == zrRIDERCRASHTWITCH, c.twitch) << c.vy;
        EXPECT_GT(a.riderVel.velocity.y, c.vy * 0.5f) << c.vy;  // stopped falling
        TearDown();
        SetUp();
    }
}

}  // namespace
