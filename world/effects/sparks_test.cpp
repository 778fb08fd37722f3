/*
 * Drives spark showers through launch, flight, drawing and removal, then reads the outcome from
 * the object list, the light and clump counts and the triangles drawn. Scrapes go in through
 * ZrParticlesSpawnSparks with a leaned bike, while sprays are created directly as objects. A
 * shower counts as one object and one light, so the counts tell whether a refused or finished
 * shower left something behind. The fixture opens the particles before each test and closes them
 * after it.
 */
#include "world/effects/sparks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "race/bike/bike.h"
#include "world/effects/particles.h"
#include "world/testing/effects_fixture.h"

namespace {

struct SparksTest : wtest::EffectsFixture {
    ZrObjBike bike{};
    BaFrame* bikeFrame = nullptr;

    void SetUp() override {
        EffectsFixture::SetUp();
        // The base fixture runs first because the table goes into its track database, and the
        // table goes in before ZrParticlesOpen so that the rows are there to be found.
        wtest::AddTable(track.database, "particles data",
                        std::vector<wtest::Column>{{"surface", BA_DB_CHARARRAY, 20},
                         {"particle type", BA_DB_INTEGER, 1},
                         {"threshold", BA_DB_REAL, 1},
                         {"always fly", BA_DB_INTEGER, 1}},
                        std::vector<wtest::Row>{{"tarmac", 0, 6.0, 0}, {"barrier metal", 0, 2.0, 0}});
        ASSERT_EQ(ZrParticlesOpen(), 1);
        ASSERT_EQ(bParticlesOn, 1u);
        bikeFrame = BaFrameCreate();
        bike.header.frame = bikeFrame;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the particles close while the base fixture
        // still stands.
        ZrParticlesClose();
        BaFrameDestroy(bikeFrame);
        EffectsFixture::TearDown();
    }
    // The bike leaning sideways until its up axis has the cosine c with
    // +y, heading along +z.
    void Lean(float c) {
        BaMatrix* m = BaFrameGetMatrix(bikeFrame);
        // Keeps right and up at unit length and at right angles for c from -1 to 1: 0.89 gives s
        // of about 0.456, and the two squares add up to 1.
        const float s = std::sqrt(1.0f - c * c);
        m->right = {c, -s, 0};
        m->up = {s, c, 0};
        m->at = {0, 0, 1};
        m->pos = {200, 150.5f, 150};
        m->identity = 0;
    }
    ZrSparkShower* Spray() {
        ZrSparkLaunch spray{zrSPARKSPRAY, {200, 151, 150}, {0, 1, 0}, {0, 0, 3}, 5.0f};
        return reinterpret_cast<ZrSparkShower*>(ZrObjCreate(ZrObjSparksCallBack, &spray));
    }
};

TEST_F(SparksTest, AGroundScrapeNeedsTheBikeLeanedPastCosinePointNineAndABarrierAlwaysLaunches) {
    const ZrSurfaceParticles* tarmac = ZrParticlesFind(0);
    const ZrSurfaceParticles* barrier = ZrParticlesFind(258);
    ASSERT_TRUE(tarmac && barrier);
    const BaVector point{200, 150, 150};
    // The pair 0.9 and 0.89 pins the limit, with 0.9 itself still launching nothing. The upright
    // bike at the barrier shows that lean plays no part there.
    const struct {
        float cosine;
        const ZrSurfaceParticles* record;
        int launched;
    } cases[] = {{1.0f, tarmac, 0}, {0.9f, tarmac, 0}, {0.89f, tarmac, 1}, {0.3f, tarmac, 1}, {1.0f, barrier, 1}};
    for (const auto& c : cases) {
        Lean(c.cosine);
        // Set afresh for each case, since a ground scrape writes its direction back into it.
        BaVector normal{0, 1, 0};
        ZrParticlesSpawnSparks(&bike, c.record, &point, &normal);
        EXPECT_EQ(Objects(), c.launched) << c.cosine;
        if (c.record == tarmac) {
            // d = -up is given back as the normal, launched or not.
            const BaVector& up = BaFrameGetMatrix(bikeFrame)->up;
            EXPECT_NEAR(normal.x, -up.x, 1e-5) << c.cosine;
            EXPECT_NEAR(normal.y, -up.y, 1e-5) << c.cosine;
        } else {
            EXPECT_FLOAT_EQ(normal.y, 1.0f);
        }
        if (auto* s = reinterpret_cast<ZrSparkShower*>(ZrObjListGetFirst())) {
            EXPECT_FLOAT_EQ(s->life, 0.06f);
            // F = -at: launched 1.8 ahead along the bike's at on the ground,
            // 1.3 at a barrier; the streaks fly back along F with vy 7 .. 14.
            const float back = c.record == tarmac ? 1.8f : 1.3f;
            EXPECT_NEAR(s->streaks[0].position.z, 150.0f + back, 1e-4) << c.cosine;
            for (const ZrSpark& k : s->streaks) {
                EXPECT_GE(k.velocity.y, 7.0f);
                EXPECT_LE(k.velocity.y, 14.0f);
                EXPECT_LT(k.velocity.z, 0.0f);
            }
            // Removed so that the next case starts from no objects and Objects() counts its launch
            // alone.
            ZrObjDestroy(&s->header);
        }
    }
    // A bike pointing straight up has no horizontal heading: nothing.
    BaMatrix* m = BaFrameGetMatrix(bikeFrame);
    m->at = {0, 1, 0};
    m->up = {0, 0, -1};
    BaVector normal{0, 1, 0};
    // Uses the barrier record because lean cannot hold a launch back there, which leaves the
    // missing heading as the cause.
    ZrParticlesSpawnSparks(&bike, barrier, &point, &normal);
    EXPECT_EQ(Objects(), 0);
}

TEST_F(SparksTest, TheTailIsFivePercentOfTheSpeedKeptBetweenPointZeroFiveAndPointTwo) {
    // Speed 2 gives 0.1 directly. Speed 0.2 would give 0.01 and is raised to 0.05, while speed 10
    // would give 0.5 and is cut to 0.2. The tail points against the motion, hence the minus below.
    const struct {
        float speed, tail;
    } cases[] = {{1, 0.05f}, {2, 0.1f}, {10, 0.2f}, {0.2f, 0.05f}, {100, 0.2f}};
    for (const auto& c : cases) {
        const BaVector tail = _zrSparkTail({0, 0, c.speed});
        EXPECT_NEAR(tail.z, -c.tail, 1e-6) << c.speed;
        EXPECT_EQ(tail.x, 0.0f);
    }
    // Without motion there is no direction to point in, so the lower limit does not apply and the
    // tail stays zero.
    const BaVector none = _zrSparkTail({0, 0, 0});
    EXPECT_EQ(none.z, 0.0f);
}

TEST_F(SparksTest, SixShowersLiveEachWithALightAndASeventhAddsNone) {
    for (int i = 0; i < zrSPARKSMAXSHOWERS; ++i) ASSERT_NE(Spray(), nullptr) << i;
    EXPECT_EQ(Lights(), 6);
    EXPECT_EQ(Spray(), nullptr);
    // A refused shower must not leave its light behind.
    EXPECT_EQ(Lights(), 6);
    EXPECT_EQ(Objects(), 6);
    auto* s = reinterpret_cast<ZrSparkShower*>(ZrObjListGetFirst());
    EXPECT_FLOAT_EQ(s->source.intensity, 0.4f);
    EXPECT_FLOAT_EQ(s->source.outerRadius, 2.0f);
    EXPECT_FLOAT_EQ(s->source.innerRadius, 1.0f);
    EXPECT_EQ(BaLightGetFlags(s->light), 3);
    EXPECT_FLOAT_EQ(s->light->radius, 2.0f);
    ZrObjDestroy(&s->header);
    EXPECT_EQ(Lights(), 5);
    // Destroying one shower frees its place for another.
    EXPECT_NE(Spray(), nullptr);
}

TEST_F(SparksTest, ASprayFallsSlowsAndFadesItsLightOverTwoSeconds) {
    ZrSparkShower* s = Spray();
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->life, 2.0f);
    for (const ZrSpark& k : s->streaks)
        EXPECT_GE(k.velocity.y, 0.0f) << "mirrored to the side of d";
    const BaVector v0 = s->streaks[0].velocity, p0 = s->streaks[0].position;
    Frame(0.1f);
    EXPECT_NEAR(s->source.intensity, 1.9f * 20.0f / 3.0f, 1e-4);
    // Gravity comes off before the move and the slowing after it: a vy of 4 drops to 3, moves the
    // streak 0.3 in the 0.1 s, and ends at 2.85.
    EXPECT_NEAR(s->streaks[0].position.y, p0.y + (v0.y - 1.0f) * 0.1f, 1e-4);
    EXPECT_NEAR(s->streaks[0].velocity.y, (v0.y - 1.0f) * 0.95f, 1e-4);
    const BaVector& holder = BaFrameGetMatrix(s->holder->frame)->pos;
    EXPECT_FLOAT_EQ(holder.y, s->streaks[0].position.y);
    Frame(1.9f);
    EXPECT_EQ(Objects(), 1) << "life exactly 0 is not yet below it";
    Frame(0.01f);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Lights(), 0);
    EXPECT_EQ(Clumps(), 0);
}

TEST_F(SparksTest, StreaksAreDrawnHeadToTailExceptThoseWithoutASideways) {
    ZrSparkShower* s = Spray();
    ASSERT_NE(s, nullptr);
    for (ZrSpark& k : s->streaks) k.velocity = {3, 0, 0};
    s->streaks[1].velocity = {0, 0, 0};
    // Along the camera's at axis: no width.
    const BaVector at = BaFrameGetWorldMatrix(eye)->at;
    // This streak has speed, and so a tail, but seen end on it has no side to widen towards. With
    // the motionless one it leaves five of the seven.
    s->streaks[2].velocity = {at.x * 5, at.y * 5, at.z * 5};
    EXPECT_EQ(Triangles([&] { _zrSparkShowerRender(s); }), 5);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATESHADEMODE), 2);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), 0);
}

}  // namespace
