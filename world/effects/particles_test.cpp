/*
 * Exercises the surface particles through a fake track database and real game objects. A test puts
 * a table into the track, opens the module, launches bursts, either directly through the object
 * handler or from a surface record, steps time with Frame, and then checks the particles and the
 * engine's object, clump and light counts. The module's state is global, so a test that opens it
 * relies on the close in the fixture's teardown. The table has to be filled before
 * ZrParticlesOpen, which is what reads it.
 */
#include "world/effects/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/memory/testing/counting_memory.h"
#include "world/effects/sparks.h"
#include "world/testing/effects_fixture.h"

namespace {

using wtest::Column;
using wtest::Row;

// Tests pick columns from this list by index: leaving out index 2 gives a table without colours.
const std::vector<Column> kColumns = {{"surface", BA_DB_CHARARRAY, 20},
                                        {"particle type", BA_DB_INTEGER, 1},
                                        {"color", BA_DB_INTEGER, 3},
                                        {"threshold", BA_DB_REAL, 1},
                                        {"always fly", BA_DB_INTEGER, 1}};

// A row of the table with a colour (BA_DB_INTEGER x 3 is written from the
// first value only by the helper, so the colour is set here).
void SetColour(BaDatabase* db, int32_t row, int32_t r, int32_t g, int32_t b) {
    // The column holds three integers a row, so the pointer from BaDbRowSetValue is written as an
    // array of red, green and blue.
    BaDbTable* table = BaDatabaseFindTable(db, "particles data");
    BaDbColumn* column = BaDbTableFindColumn(table, "color");
    BaDbRow* at = BaDbTableGetRow(table, row);
    auto* v = static_cast<int32_t*>(BaDbRowSetValue(at, column));
    v[0] = r;
    v[1] = g;
    v[2] = b;
}

// Closing in TearDown comes first because a live textured burst still points at the raster, and
// the bursts are objects of the engine that the base fixture then takes down. Some tests have
// already closed the module themselves, so a second close must do no harm.
struct ParticlesTest : wtest::EffectsFixture {
    BaRaster* texture = nullptr;
    void TearDown() override {
        ZrParticlesClose();
        if (texture) BaRasterDestroy(texture);
        EffectsFixture::TearDown();
    }
    // The sample table: tarmac sparks, a wrongly cased tarmac, grass with
    // red -1, barrier metal, and mud with a colour beyond a byte.
    void MeadowTable() {
        // The rows are deliberately not in id order (10, none, 0, 258, 4), so the sorting has
        // something to do.
        wtest::AddTable(track.database, "particles data", kColumns,
                        {{"grass", 1, 0, 2.0, 0},
                         {"Tarmac", 0, 0, 1.0, 0},
                         {"tarmac", 0, 0, 6.0, 0},
                         {"barrier metal", 0, 0, 2.0, 0},
                         {"mud", 1, 0, 3.0, 1}});
        // Red -1 marks a row as having no colour; the green and blue beside it are then of no
        // account.
        SetColour(track.database, 0, -1, 0, 0);
        SetColour(track.database, 1, -1, 0, 0);
        SetColour(track.database, 2, -1, 0, 0);
        SetColour(track.database, 3, -1, 0, 0);
        // Only the low byte of a component counts: 0x1AB gives AB, 0x22 stays and 0x133 gives 33,
        // so the colour becomes 0xFFAB2233.
        SetColour(track.database, 4, 0x1AB, 0x22, 0x133);
    }
    // Creates a flat burst without a surface record, so the rules of ZrParticlesSpawnBurst are not
    // involved. The normal points straight up and the distance is 150, which puts the ground at y
    // = 150 for the tests using it. The cast from the object works because the header is the
    // burst's first member; a refused launch comes back as null.
    ZrParticleBurst* Launch(BaVector position, BaVector velocity, uint32_t colour = 0xFF102030u) {
        ZrParticleLaunch launch{};
        launch.kind = zrPARTICLEBURSTFLAT;
        launch.position = position;
        launch.velocity = velocity;
        launch.normal = {0, 1, 0};
        launch.distance = 150.0f;
        launch.colour = colour;
        return reinterpret_cast<ZrParticleBurst*>(ZrObjCreate(ZrObjParticlesCallBack, &launch));
    }
};

TEST_F(ParticlesTest, TheTableKeepsKnownNamesByExactCaseSortedWithTheirColours) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    EXPECT_EQ(bParticlesOn, 1u);
    // Five rows went in; the differently cased name drops out and leaves four.
    ASSERT_EQ(_zrParticlesGetCount(), 4) << "\"Tarmac\" is not a surface name";
    const ZrSurfaceParticles* r = _zrParticlesGetRecords();
    const int32_t ids[4] = {0, 4, 10, 258};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].surfaceId, ids[i]) << i;
    EXPECT_FLOAT_EQ(ZrParticlesFind(0)->threshold, 6.0f);
    EXPECT_EQ(ZrParticlesFind(10)->hasColour, 0) << "red -1: no colour";
    const ZrSurfaceParticles* mud = ZrParticlesFind(4);
    EXPECT_EQ(mud->hasColour, 1);
    EXPECT_EQ(mud->colour, 0xFFAB2233u) << "each component's low byte";
    EXPECT_EQ(mud->alwaysFly, 1);
    EXPECT_EQ(ZrParticlesFind(258)->particleType, 0);
    EXPECT_EQ(ZrParticlesFind(7), nullptr);
    ZrParticlesClose();
    EXPECT_EQ(bParticlesOn, 0u);
    EXPECT_EQ(_zrParticlesGetCount(), 0);
}

TEST_F(ParticlesTest, WithoutColourColumnEveryBurstIsTexturedAndAMissingColumnTurnsParticlesOff) {
    wtest::AddTable(track.database, "particles data",
                    {kColumns[0], kColumns[1], kColumns[3], kColumns[4]}, {{"grass", 1, 2.0, 0}});
    ASSERT_EQ(ZrParticlesOpen(), 1);
    ASSERT_NE(ZrParticlesFind(10), nullptr);
    EXPECT_EQ(ZrParticlesFind(10)->hasColour, 0);
    ZrParticlesClose();

    // The column is removed while the module is closed; the next open reads the table afresh and
    // finds it incomplete.
    BaDbTableRemoveColumn(BaDatabaseFindTable(track.database, "particles data"),
                          BaDbTableFindColumn(BaDatabaseFindTable(track.database, "particles data"), "always fly"));
    EXPECT_EQ(ZrParticlesOpen(), 1) << "the race runs without particles";
    EXPECT_EQ(bParticlesOn, 0u);
    EXPECT_EQ(ZrParticlesFind(10), nullptr);
}

TEST_F(ParticlesTest, LookupFindsEveryStoredIdAndNothingElseForAnyTableSize) {
    // The sizes cover an empty table, the smallest ones, where a search by halves tends to slip,
    // and the full 30 rows.
    for (int32_t n : {0, 1, 2, 3, 30}) {
        std::vector<ZrSurfaceParticles> records;
        // Ids run 1, 4, 7 and so on, leaving gaps of two between neighbours, so near misses on
        // both sides of a stored id are probed as well.
        for (int32_t i = 0; i < n; ++i) records.push_back({3 * i + 1, 1, 0, 0, 0.0f, 0});
        _zrParticlesSetRecords(records.data(), n);
        for (int32_t id = -1; id < 3 * n + 3; ++id) {
            const ZrSurfaceParticles* found = ZrParticlesFind(id);
            // For n = 2 the ids are 1 and 4. The probes run from -1 to 8, so 7 fits the pattern
            // but lies past the end and must give null. The remainder of -1 is -1 in C++, so it
            // falls into the null branch too.
            if (id % 3 == 1 && id < 3 * n) {
                ASSERT_NE(found, nullptr) << n << " " << id;
                EXPECT_EQ(found->surfaceId, id);
            } else {
                EXPECT_EQ(found, nullptr) << n << " " << id;
            }
        }
    }
    _zrParticlesSetRecords(nullptr, 0);
}

TEST_F(ParticlesTest, TheTestFiresAtTheThresholdAndTheFrontWheelStrikesNoSparks) {
    const ZrSurfaceParticles sparks{0, zrPARTICLETYPESPARKS, 0, 0, 6.0f, 0};
    const ZrSurfaceParticles burst{10, zrPARTICLETYPEBURST, 0, 0, 2.0f, 0};
    // Each effect is tried at exactly its threshold and just below it. Flag 1 silences the sparks
    // even at ten times their threshold, while the burst still fires with it.
    const struct {
        const ZrSurfaceParticles* record;
        float speed;
        int32_t flag;
        int fires;
    } cases[] = {
        {nullptr, 100.0f, 0, 0}, {&sparks, 6.0f, 0, 1},  {&sparks, 5.99f, 0, 0},
        {&sparks, 60.0f, 1, 0},  {&burst, 2.0f, 1, 1},   {&burst, 1.9f, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZrParticlesTest(c.record, c.speed, c.flag), c.fires) << c.speed << " " << c.flag;
}

TEST_F(ParticlesTest, AParticleBouncesAtNormalSpeedMinusPointTwoAndRestsAboveIt) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    ZrParticleBurst* b = Launch({200, 151, 150}, {0, 0, 0});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->header.type, zrOBJTYPEPARTICLES);
    // The launch gives random velocities, so the particles are put at rest one unit above the
    // ground, where a step of zero seconds leaves them alone.
    for (ZrParticle& p : b->particles) {
        p.position = {200, 151, 150};
        p.velocity = {0, 0, 0};
    }
    // Both start half a unit below the ground. At -0.2 along the normal the particle is put back
    // on the plane and leaves with a quarter of its speed, 0.05, upwards; at -0.19 it is too slow
    // to bounce and comes to rest.
    b->particles[0] = {1, {200, 149.5f, 150}, {0, -0.2f, 0}};
    b->particles[1] = {1, {200, 149.5f, 150}, {0, -0.19f, 0}};
    Frame(0.0f);  // no gravity or drag this frame
    EXPECT_EQ(b->particles[0].alive, 1u);
    EXPECT_FLOAT_EQ(b->particles[0].position.y, 150.0f);
    EXPECT_FLOAT_EQ(b->particles[0].velocity.y, 0.05f);
    EXPECT_EQ(b->particles[1].alive, 0u);
    EXPECT_EQ(b->liveCount, 14);
    // The holder follows the first live particle.
    EXPECT_FLOAT_EQ(BaFrameGetMatrix(b->holder->frame)->pos.y, 150.0f);

    // The last to rest ends the burst.
    for (ZrParticle& p : b->particles) p.velocity = {0, -0.1f, 0};
    b->particles[0].position.y = 149.0f;
    // At -0.1 all are too slow to bounce, so they rest in the same frame and the burst destroys
    // itself; b must not be used after this.
    for (ZrParticle& p : b->particles) p.position.y = 149.0f;
    Frame(0.0f);
    EXPECT_EQ(_zrParticleBurstsGetLive(), 0);
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Clumps(), 0);
}

TEST_F(ParticlesTest, SixBurstsLiveAtOnceAndEachEndsAfterOneSecond) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    // The launch is 50 above the ground, so that age and not landing ends these bursts.
    for (int i = 0; i < zrPARTICLESMAXBURSTS; ++i) ASSERT_NE(Launch({200, 200, 150}, {0, 1, 0}), nullptr) << i;
    EXPECT_EQ(Launch({200, 200, 150}, {0, 1, 0}), nullptr);
    EXPECT_EQ(Objects(), 6);
    EXPECT_EQ(Clumps(), 6);
    // Half seconds add up exactly in a float, so the five old bursts stand at precisely 1.0 after
    // the second half. They survive that, which shows that the limit must be exceeded; 0.01 more
    // ends them, while the later burst is only 0.51 old.
    Frame(0.5f);
    ZrObjDestroy(ZrObjListGetFirst());
    EXPECT_EQ(_zrParticleBurstsGetLive(), 5);
    ASSERT_NE(Launch({200, 200, 150}, {0, 1, 0}), nullptr) << "one ended: the next is taken";
    Frame(0.5f);
    EXPECT_EQ(Objects(), 6) << "the first five are exactly 1.0 s old";
    Frame(0.01f);
    EXPECT_EQ(Objects(), 1);
    EXPECT_EQ(_zrParticleBurstsGetLive(), 1);
}

TEST_F(ParticlesTest, ALaunchSpreadsForwardOfItsBaseVelocityAndToleratesNone) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    BaRandomReset();
    ZrParticleBurst* b = Launch({200, 151, 150}, {0, 0, 8});
    ASSERT_NE(b, nullptr);
    // Resetting the generator again replays the words the launch drew. This holds only while a
    // launch draws one word per particle, in order, and nothing before them.
    BaRandomReset();
    for (const ZrParticle& p : b->particles) {
        const uint32_t r = BaRandomNext();
        // R's components: the word shifted left, read as signed, over -2^31.
        float R[3] = {float(int32_t(r << 15)) / -2147483648.0f, float(int32_t(r << 1)) / -2147483648.0f,
                      float(int32_t(r << 9)) / -2147483648.0f};
        // The base velocity points along +z, so a negative z would be backwards. With R z = 0.5
        // the particle gets 0.8 * 8.5 = 6.8; with -0.5 it gets 0.8 * 8 = 6.4.
        if (R[2] < 0) R[2] = 0;  // the backward part goes
        EXPECT_NEAR(p.velocity.x, 0.8f * 1.0f * R[0], 1e-5);
        EXPECT_NEAR(p.velocity.y, 1.1f * 1.0f * R[1], 1e-5);
        EXPECT_NEAR(p.velocity.z, 0.8f * (8.0f + R[2]), 1e-5);
        EXPECT_EQ(p.alive, 1u);
    }
    ZrObjDestroy(&b->header);

    // Without a base velocity every particle starts at rest.
    b = Launch({200, 151, 150}, {0, 0, 0});
    ASSERT_NE(b, nullptr);
    for (const ZrParticle& p : b->particles) {
        EXPECT_EQ(p.velocity.x, 0.0f);
        EXPECT_EQ(p.velocity.y, 0.0f);
        EXPECT_EQ(p.velocity.z, 0.0f);
    }
}

TEST_F(ParticlesTest, ATexturedBurstTakesTheGroundsPatchAndNeedsATexturedSurface) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    texture = BaRasterCreate(8, 8, 0, baRASTERTYPETEXTURE);
    BaTexture grass{};
    grass.raster = texture;
    const ZrSurface bare{nullptr, 1, 1, 10, 0}, textured{&grass, 1, 1, 10, 0};
    const BaVector velocity{0, 0, 4}, point{200, 150, 150}, normal{0, 1, 0};
    // Grass has no colour in the table, so its burst needs a texture; a surface without one and no
    // surface at all are both refused.
    EXPECT_EQ(ZrParticlesSpawnBurst(ZrParticlesFind(10), &velocity, &point, &normal, &bare), nullptr);
    EXPECT_EQ(ZrParticlesSpawnBurst(ZrParticlesFind(10), &velocity, &point, &normal, nullptr), nullptr);
    auto* b = reinterpret_cast<ZrParticleBurst*>(
        ZrParticlesSpawnBurst(ZrParticlesFind(10), &velocity, &point, &normal, &textured));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, zrPARTICLEBURSTTEXTURED);
    EXPECT_EQ(b->raster, texture);
    // The triangle's corners lie 0.02 either side of the centre 0.5.
    EXPECT_FLOAT_EQ(b->ua, 0.52f);
    EXPECT_FLOAT_EQ(b->vc, 0.52f);
    EXPECT_FLOAT_EQ(b->vb, 0.48f);
    // The distance is the contact point projected on the normal: 150 * 1.
    EXPECT_FLOAT_EQ(b->groundDistance, 150.0f);

    auto* flat = reinterpret_cast<ZrParticleBurst*>(
        ZrParticlesSpawnBurst(ZrParticlesFind(4), &velocity, &point, &normal, &bare));
    // Mud has a colour, so the same bare surface that refused grass is enough here.
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->kind, zrPARTICLEBURSTFLAT);
    EXPECT_EQ(flat->colour, 0xFFAB2233u);

    // Drawn: one triangle per live particle, flat ones in their colour.
    flat->particles[3].alive = 0;
    EXPECT_EQ(Triangles([&] { _zrParticleBurstRender(flat); }), 14);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEVERTEXALPHA), 1);
    EXPECT_EQ(Triangles([&] { _zrParticleBurstRender(b); }), 15);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), reinterpret_cast<intptr_t>(texture));
}

TEST_F(ParticlesTest, FailedCreationsCountNothingAndTheCloseDestroysWhatLives) {
    MeadowTable();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    kvtest::CountedMemory counted;
    counted.save();
    int refused = 0;
    // Each pass lets memory run out at a different point of the two creations, so failures at the
    // various steps are covered.
    for (int budget = 0; budget < 40; ++budget) {
        counted.start(budget);
        ZrObj* burst = Launch({200, 200, 150}, {0, 1, 0}) ? ZrObjListGetFirst() : nullptr;
        ZrSparkLaunch spray{zrSPARKSPRAY, {200, 151, 150}, {0, 1, 0}, {0, 0, 3}, 5.0f};
        ZrObj* shower = ZrObjCreate(ZrObjSparksCallBack, &spray);
        counted.stop();
        refused += !burst || !shower;
        // A failed creation must leave neither an object nor a count behind, so the objects in the
        // list are counted by handler and compared with the modules' own numbers. Each burst owns
        // one clump, and each shower one clump and one light.
        int32_t bursts = 0, showers = 0;
        for (ZrObj* o = ZrObjListGetFirst(); o; o = ZrObjListGetNext(o)) {
            bursts += o->handler == ZrObjParticlesCallBack;
            showers += o->handler == ZrObjSparksCallBack;
        }
        ASSERT_EQ(bursts, _zrParticleBurstsGetLive()) << budget;
        ASSERT_EQ(showers, _zrSparksGetLive()) << budget;
        EXPECT_EQ(Clumps(), bursts + showers) << budget;
        EXPECT_EQ(Lights(), showers) << budget;
        Frame(2.5f);  // everything ends
        EXPECT_EQ(Objects(), 0) << budget;
    }
    EXPECT_GT(refused, 0) << "some budgets ran out";
    ZrParticlesClose();

    // The engine's pools now hold what the effects need: a close with
    // effects alive gives back every block the open and the launches took.
    counted.start();
    ASSERT_EQ(ZrParticlesOpen(), 1);
    for (int i = 0; i < 3; ++i) {
        Launch({200, 200, 150}, {0, 1, 0});
        ZrSparkLaunch spray{zrSPARKSPRAY, {200, 151, 150}, {0, 1, 0}, {0, 0, 3}, 5.0f};
        ASSERT_NE(ZrObjCreate(ZrObjSparksCallBack, &spray), nullptr);
    }
    // No frame has run since the launches, so the close meets effects that are still alive.
    ZrParticlesClose();
    counted.stop();
    EXPECT_EQ(Objects(), 0);
    EXPECT_EQ(Clumps(), 0);
    EXPECT_EQ(Lights(), 0);
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
}

}  // namespace
