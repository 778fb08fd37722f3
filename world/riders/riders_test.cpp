/*
 * Runs the rider descriptions from open to close against small made-up models, tables and textures
 * written into a test folder. The fixture writes the shared model files and pushes a texture
 * dictionary; each test then adds its rider archives before it calls the open, since the open is
 * what reads them. Sequence tests play the keys on a bare atomic, while instance tests seat a
 * rider on the fixture's one bike record and look at its fields, its draws and its shadow. Two
 * tests count memory blocks around an open, one that fails and one that runs through to the close.
 */
#include "world/riders/riders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/memory/testing/counting_memory.h"
#include "engine/render/render.h"
#include "engine/textures/textures.h"
#include "race/bike/bike.h"
#include "world/testing/models.h"

namespace {

using wtest::Entry;
using wtest::Row;

// The sequence rows of a rider: WAITING three keys of 0.5 s, FAST_MOVE
// one key, SLOW_MOVE two keys of 1 s; no ANNOYED rows.
std::vector<Row> AnimationRows() {
    // The rows of the sequences are mixed on purpose, so a chain must be gathered by name and keep
    // its row order. WAITING runs 0 to 1, 1 to 2 and 2 to 4, which is 1.5 s before the end key.
    // WAITING_X must match no sequence, or WAITING would get a fourth key.
    return {{"WAITING", 0, 1, 0.5}, {"FAST_MOVE", 2, 2, 0.25}, {"WAITING", 1, 2, 0.5},
            {"SLOW_MOVE", 0, 3, 1.0}, {"WAITING", 2, 4, 0.5},  {"SLOW_MOVE", 3, 1, 1.0},
            {"WAITING_X", 0, 0, 0.5}};
}

// A test replaces just the table it wants to spoil with a designated initializer; the other
// members keep their good defaults.
struct RiderData {
    std::vector<Row> animations = AnimationRows();
    // One row for each case of the speed factor: 2.0 gives 0.5, 0.0 must give 0 and not a division
    // by zero, and LOOK_LEFT_X must not be taken for LOOK_LEFT.
    std::vector<Row> speeds = {{"WAITING", 2.0}, {"SLOW_MOVE", 0.0}, {"LOOK_LEFT_X", 4.0}};
    std::vector<Row> rider = {{"Pilot", "pilot"}};
    bool withSpeeds = true;
};

std::string RiderDatabase(const RiderData& data) {
    BaDatabase* db = BaDatabaseCreate("rider");
    wtest::AddTable(db, "rider", {{"name", BA_DB_CHARARRAY, 50}, {"texture", BA_DB_CHARARRAY, 12}}, data.rider);
    wtest::AddTable(db, "riderani",
                    {{"sequence", BA_DB_CHARARRAY, 32}, {"from", BA_DB_INTEGER, 1}, {"to", BA_DB_INTEGER, 1},
                     {"time", BA_DB_REAL, 1}},
                    data.animations);
    // Without speeds the table is absent altogether, which is a different case from a table with
    // no rows.
    if (data.withSpeeds)
        wtest::AddTable(db, "riderspe", {{"sequence", BA_DB_CHARARRAY, 32}, {"speed", BA_DB_REAL, 1}}, data.speeds);
    return wtest::DatabaseFile(db);
}

// A rider model: one box of five key shapes on a root frame 0.5 up.
std::string RiderModel(float size) {
    // The three sizes are half extents: at size 0.9 the box reaches 0.45 up and down from its
    // middle.
    return wtest::ClumpFile(wtest::PartsClump({{7, {0, 0.5f, 0}, {0.2f * size, 0.5f * size, 0.2f * size}}}, 5));
}

// Holds the one bike record and the texture dictionary that the tests share. A test that needs an
// instance calls Seat first; the others leave the bike without a clump.
struct RiderTest : wtest::ModelFixture {
    ZrObjBike bike{};
    BaTexDictionary* dictionary = nullptr;

    void SetUp() override {
        ModelFixture::SetUp();
        for (const char* gender : {"male", "female"}) {
            // The size falls with the number, from 0.9 for model 1 to 0.5 for model 5, so each
            // level has a geometry of its own measure.
            for (int n = 1; n <= 5; ++n)
                ASSERT_TRUE(folder.makeFile("common/" + std::string(gender) + std::to_string(n) + ".dff",
                                            RiderModel(1.0f - 0.1f * float(n))));
            // One menu model for each gender is enough, because a menu set uses it for all five
            // levels.
            ASSERT_TRUE(folder.makeFile("uidata/riders/" + std::string(gender) + ".dff", RiderModel(1.0f)));
        }
        Collision(4);
        dictionary = BaTexDictionaryCreate();
        // The texture of a rider is read into the dictionary on top of the stack, so this one has
        // to be pushed before an instance is made.
        ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);
    }
    void TearDown() override {
        // The order matters: the rider comes off while its clump and the shared models still
        // exist, then the clump goes, then the descriptions, and the dictionary that owns the
        // rider textures goes last. The destroy also runs for tests that seated no rider.
        ZrRiderInstanceDestroy(&bike);
        if (bike.clump) BaClumpDestroy(bike.clump);
        ZrRiderDescClose();
        ZrTexDictionaryPop();
        BaTexDictionaryDestroy(dictionary);
        ModelFixture::TearDown();
    }

    // Spheres on frames 0 (the root, at (0, 1, 0)) to 4; `last` is the id
    // of the last one.
    void Collision(int32_t last) {
        // The first part is the root and the others hang under it, so their heights add up: id 2
        // ends at 1 + 2 = 3.
        std::vector<wtest::Part> parts = {{0, {0, 1.0f, 0}, {0.1f, 0.1f, 0.1f}}};
        for (int32_t id = 1; id <= 3; ++id) parts.push_back({id, {0, float(id), 0}, {0.1f, 0.1f, 0.1f}});
        // With 4 the ids 0 to 4 are complete; another value both leaves sphere 4 without a frame
        // and brings in an id out of range.
        parts.push_back({last, {0, 4.0f, 0}, {0.1f, 0.1f, 0.1f}});
        ASSERT_TRUE(folder.makeFile("common/mancol.dff", wtest::ClumpFile(wtest::PartsClump(parts))));
    }

    void Rider(const std::string& name, const RiderData& data = {}) {
        // This dictionary only serves to produce the bytes for the archive and is gone before the
        // open. Its texture has the name that the "rider" table gives, which is how the instance
        // finds it.
        BaTexDictionary* source = BaTexDictionaryCreate();
        BaTexDictionaryAddTexture(source, MakeTexture("pilot", nullptr, 16, 16, 3));
        const std::string textures = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
        BaTexDictionaryDestroy(source);
        ASSERT_TRUE(wtest::MakeArchive(folder.host("riders/" + name + ".rem"),
                                       {{"database.ddb", RiderDatabase(data)}, {"tex0.dic", textures}}));
    }

    static ZrRiderDesc* Find(const char* name) {
        // The cast holds only as long as the ZrDesc header stays the first member of ZrRiderDesc.
        return reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), name));
    }

    // A bike record with a clump and a root frame for the rider to sit on.
    void Seat() {
        // The record and the clump refer to each other: the clump's user data leads back to the
        // bike, and the bike's header frame is the clump's own root frame.
        bike.clump = BaClumpCreate();
        bike.clump->frame = BaFrameCreate();
        bike.clump->userData = &bike;
        bike.header.frame = bike.clump->frame;
    }
};

// ---------------------------------------------------------------- open

TEST_F(RiderTest, OpenReadsTheSharedModelsWithTheirPosesAndOneMaterial) {
    Rider("pilot");
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ASSERT_NE(_zrRiderKeyHolder(), nullptr);
    EXPECT_EQ(_zrRiderKeyHolder()->numVertices, 1);
    ZrRiderModelSet* male = _zrRiderModelSet(0, 0);
    ZrRiderModelSet* female = _zrRiderModelSet(1, 0);
    ZrRiderModelSet* menu = _zrRiderModelSet(1, 1);
    BaMaterial* shared = male->models[0]->triangles[0].material;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->mode & 1u, 1u);
    for (ZrRiderModelSet* set : {male, female, menu})
        for (BaGeometry* g : set->models) {
            ASSERT_NE(g, nullptr);
            // Pointers are compared, not contents: an equal copy of the material would miss the
            // texture that is put on the shared one before a draw.
            for (int32_t t = 0; t < g->numTriangles; ++t) EXPECT_EQ(g->triangles[t].material, shared);
        }
    EXPECT_NE(male->models[0], female->models[0]);
    EXPECT_NE(male->models[0], male->models[1]);
    EXPECT_EQ(menu->models[0], menu->models[4]) << "one menu model serves every level";
    // The root frame's place is baked into the vertices: the box of model 1
    // (size 0.9) reaches from 0.5 - 0.45 to 0.5 + 0.45.
    float lowest = 1e9f;
    for (int32_t i = 0; i < 8; ++i) lowest = std::min(lowest, male->models[0]->morphTargets[0].vertices[i].y);
    EXPECT_NEAR(lowest, 0.05f, 1e-5f);
    EXPECT_EQ(male->models[0]->numMorphTargets, 5);
    // The collision spheres by frame id, in both race sets.
    EXPECT_FLOAT_EQ(male->collision.centres[0].y, 1.0f);
    EXPECT_FLOAT_EQ(female->collision.centres[4].y, 5.0f);  // 4 above the root
    // The radius reaches the corner of a box with half extents of 0.1: the root of 3 * 0.01, about
    // 0.173.
    EXPECT_NEAR(female->collision.radii[2], std::sqrt(0.03f), 1e-5f);
    EXPECT_FLOAT_EQ(_zrRiderShadowGrid()->vertices[15].x, 1.0f);
    ASSERT_NE(Find("pilot"), nullptr);
    EXPECT_STREQ(Find("pilot")->textureName, "pilot");
}

TEST_F(RiderTest, RidersWithIncompleteTablesAreLeftOut) {
    // The other four riders each differ from this one in a single point: two rows in "rider", no
    // row there, no "riderspe" table, and a key that lasts 0 s.
    Rider("good");
    Rider("tworows", {.rider = {{"A", "pilot"}, {"B", "pilot"}}});
    Rider("norow", {.rider = {}});
    Rider("nospeeds", {.withSpeeds = false});
    Rider("zerotime", {.animations = {{"WAITING", 0, 1, 0.0}}});
    // A rider that cannot be read is dropped from the list, but the open as a whole still
    // succeeds.
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    std::vector<std::string> names;
    for (ZrDesc* d = ZrDescListFirst(ZrRiderDescGetList()); d; d = ZrDescListNext(ZrRiderDescGetList(), d))
        names.push_back(d->sName);
    EXPECT_EQ(names, std::vector<std::string>{"good"});
}

// One way to make the open fail. A null `remove` takes no file away, and a collision id of 4 gives
// the good collision model, so each case has one fault.
struct OpenFailure {
    const char* what;
    const char* remove;  // a file of the data root taken away
    int32_t collisionId;  // the id of mancol's last frame
};

TEST_F(RiderTest, AMissingSharedModelOrABadCollisionModelFailsTheOpenAndLeavesNothing) {
    Rider("pilot");
    // Once to grow the engine's pools.
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ZrRiderDescClose();
    const OpenFailure cases[] = {
        {"a race model", "common/female3.dff", 4},
        {"a menu model", "uidata/riders/female.dff", 4},
        {"the collision model", "common/mancol.dff", 4},
        {"a collision frame outside 0..4", nullptr, 7},
    };
    for (const OpenFailure& c : cases) {
        // Written anew in each round, so that a bad id cannot carry over to a later case. It has
        // to come before the removal below, because one case takes away this very file.
        Collision(c.collisionId);
        std::string saved;
        if (c.remove) {
            saved = folder.contents(c.remove);
            std::remove(folder.host(c.remove).c_str());
        }
        // Counting starts only after the file work, so the blocks counted are those of the open
        // alone.
        kvtest::CountedMemory memory;
        memory.save();
        memory.start();
        EXPECT_EQ(ZrRiderDescOpen(), 0) << c.what;
        memory.stop();
        EXPECT_EQ(memory.blocksHeld, 0) << c.what;
        EXPECT_EQ(_zrRiderKeyHolder(), nullptr) << c.what;
        EXPECT_EQ(ZrDescListFirst(ZrRiderDescGetList()), nullptr) << c.what;
        if (c.remove) {
            // The file is put back so that the next case fails for its own reason and not for this
            // one.
            ASSERT_TRUE(folder.makeFile(c.remove, saved));
        }
    }
}

// ---------------------------------------------------------------- sequences

TEST_F(RiderTest, SequencesChainTheirRowsAndEndOneSecondAfterTheLastKey) {
    Rider("pilot");
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ZrRiderDesc* rider = Find("pilot");
    const ZrRiderSeq* waiting = rider->sequences[zrRIDERWAITING];
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(waiting->numKeys, 3);
    // Keys 1 and 2 come from rows 3 and 5 of the table, with rows of other sequences in between.
    EXPECT_EQ(waiting->keys[1]->startMorphTarget, 1);
    EXPECT_EQ(waiting->keys[2]->endMorphTarget, 4);
    EXPECT_EQ(BaInterpolatorGetNext(waiting->keys[0]), waiting->keys[1]);
    EXPECT_EQ(BaInterpolatorGetNext(waiting->keys[2]), waiting->endKey);
    // Start and end are both target 4, the end of the last key, so the pose stands still however
    // far the time moves within this key.
    EXPECT_EQ(waiting->endKey->startMorphTarget, 4);
    EXPECT_EQ(waiting->endKey->endMorphTarget, 4);
    EXPECT_FLOAT_EQ(waiting->endKey->duration, 1.0f);
    EXPECT_EQ(rider->sequences[zrRIDERANNOYED], nullptr) << "no rows";
    EXPECT_EQ(rider->sequences[zrRIDERSLOWMOVE]->numKeys, 2);

    // Speed factors: 1 / speed; none for a missing row or a speed of 0.
    EXPECT_FLOAT_EQ(rider->speedFactors[zrRIDERWAITING], 0.5f);
    EXPECT_FLOAT_EQ(rider->speedFactors[zrRIDERSLOWMOVE], 0.0f);
    EXPECT_FLOAT_EQ(rider->speedFactors[zrRIDERLOOKLEFT], 0.0f);

    // No geometry is needed here: stepping only changes the current key and the time on the
    // atomic.
    BaAtomic* atomic = BaAtomicCreate();
    ZrRiderSeqStart(waiting, atomic);
    EXPECT_EQ(atomic->currentKey, waiting->keys[0]);
    float t = 0.0f;
    int lastRunning = 1;
    // The keys last 3 * 0.5 s and the end key 1 s, together 2.5 s. Twelve steps of 0.2 s reach 2.4
    // s and still run; the thirteenth reaches 2.6 s and must report the end.
    for (int step = 1; step <= 13; ++step) {
        t += 0.2f;
        lastRunning = ZrRiderSeqStep(waiting, atomic, 0.2f);
        if (step <= 12) {
            EXPECT_EQ(lastRunning, 1) << t;
        }
    }
    EXPECT_EQ(lastRunning, 0) << "the first step after 2.5 s";
    EXPECT_EQ(atomic->currentKey, waiting->endKey) << "it keeps the last pose";
    EXPECT_FLOAT_EQ(atomic->time, 0.0f);

    // Without a stop key noted the chain runs on round to the first key.
    ZrRiderSeqStart(waiting, atomic);
    // The time is added directly, without ZrRiderSeqStep. The first key takes 0.5 s of the 0.6 s,
    // and the chaining carries the remaining 0.1 s into the second key.
    BaAtomicAddTime(atomic, 0.6f);
    EXPECT_EQ(atomic->currentKey, waiting->keys[1]);
    EXPECT_NEAR(atomic->time, 0.1f, 1e-5f);

    // A sequence without keys does nothing.
    const BaInterpolator* before = atomic->currentKey;
    ZrRiderSeqStart(nullptr, atomic);
    ZrRiderSeqSetPosition(nullptr, atomic, 1.0f);
    EXPECT_EQ(ZrRiderSeqStep(nullptr, atomic, 0.1f), 0);
    EXPECT_EQ(atomic->currentKey, before);
    BaAtomicDestroy(atomic);
}

TEST_F(RiderTest, SetPositionHoldsAPoseWithinTheKeys) {
    // Keys of 1.0 s let the fraction of a position be read directly as the time within the key.
    Rider("pilot", {.animations = {{"WIN", 0, 1, 1.0}, {"WIN", 1, 2, 1.0}, {"WIN", 2, 3, 1.0}}});
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    const ZrRiderSeq* win = Find("pilot")->sequences[zrRIDERWIN];
    ASSERT_NE(win, nullptr);
    BaAtomic* atomic = BaAtomicCreate();
    struct Case {
        float position;
        int32_t key;
        float time;
    };
    // Position 2.5 is key 2 at 0.5. Past the end, 7.0 is held to the last key at 1.0, and -1.0 to
    // the first key at 0. A whole number belongs to the key that begins there: 1.0 is key 1 at 0,
    // not key 0 at 1.0.
    for (const Case& c : {Case{2.5f, 2, 0.5f}, Case{7.0f, 2, 1.0f}, Case{-1.0f, 0, 0.0f}, Case{0.25f, 0, 0.25f},
                          Case{1.0f, 1, 0.0f}}) {
        ZrRiderSeqSetPosition(win, atomic, c.position);
        EXPECT_EQ(atomic->currentKey, win->keys[c.key]) << c.position;
        EXPECT_FLOAT_EQ(atomic->time, c.time) << c.position;
    }
    BaAtomicDestroy(atomic);
}

// ---------------------------------------------------------------- instances

TEST_F(RiderTest, TheInstanceSitsOnTheBikeWithItsOwnShadowAndFrames) {
    Rider("pilot");
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ZrRiderDesc* rider = Find("pilot");
    Seat();
    // Levels run from 0 to 2. The create that follows on the same bike also shows that the refused
    // call left nothing in its way.
    EXPECT_EQ(ZrRiderInstanceCreate(&bike, rider, 1, 3), 0) << "no detail level 3";
    ASSERT_EQ(ZrRiderInstanceCreate(&bike, rider, 1, 2), 1);
    ASSERT_NE(rider->texture, nullptr);
    EXPECT_STREQ(rider->texture->name, "pilot");
    // The texture belongs to the pushed dictionary; the description only keeps a pointer to it.
    EXPECT_EQ(rider->texture->dictionary, dictionary);
    ZrRiderModelSet* female = _zrRiderModelSet(1, 0);
    BaAtomic* atomic = bike.riderAtomic;
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(atomic->geometry, female->models[2]);
    // The draw callback gets its distances and models from this record, so it must be the one of
    // the chosen level in the chosen gender's set.
    EXPECT_EQ(atomic->object.userData, &female->lods[2]);
    EXPECT_EQ(atomic->clump, bike.clump);
    EXPECT_EQ(BaAtomicGetFlags(atomic) & baATOMICCOLLISION, 0);
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 1);
    // The bike points into the shared model set and has no copy, so the spheres last only until
    // the descriptions are closed.
    EXPECT_EQ(bike.riderCollision, &female->collision);
    EXPECT_EQ(bike.riderDesc, rider);
    ASSERT_NE(bike.riderChildFrame, nullptr);
    EXPECT_EQ(bike.riderChildFrame->parent, bike.riderFrame);
    EXPECT_FLOAT_EQ(BaFrameGetMatrix(bike.riderChildFrame)->pos.y, -1.0f);
    EXPECT_EQ(bike.riderShadow.owner, atomic);
    EXPECT_EQ(bike.riderShadow.grid, _zrRiderShadowGrid());
    EXPECT_EQ(bike.shadow.owner, nullptr) << "the bike's own shadow is not touched";

    // Thrown: the rider hangs on its own frame; the destroy puts it back
    // first.
    _baFrameAttachObject(bike.riderChildFrame, &atomic->object);
    // Moving the atomic to the other frame is all that was changed, so the frame it hangs on
    // decides whether the rider counts as seated.
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 0);
    ZrRiderInstanceDestroy(&bike);
    EXPECT_EQ(bike.riderAtomic, nullptr);
    EXPECT_EQ(bike.riderDesc, nullptr);
    EXPECT_EQ(BaClumpGetNumAtomics(bike.clump), 0);
    EXPECT_EQ(ZrObjBikeIsRiderOn(&bike), 0);
}

TEST_F(RiderTest, AtDetailLevelTwoARiderIsDrawnByDistanceAndNotAtAllBeyondThirty) {
    Rider("pilot");
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ZrRiderDesc* rider = Find("pilot");
    Seat();
    ASSERT_EQ(ZrRiderInstanceCreate(&bike, rider, 0, 2), 1);
    ZrRiderModelSet* male = _zrRiderModelSet(0, 0);
    // Two different values, so that a mix-up of ambient and direct light would show when the
    // material is read back below.
    bike.ambientLevel = 0.3f;
    bike.directLevel = 0.6f;

    BaCamera* camera = BaCameraCreate();
    BaFrame* eye = BaFrameCreate();
    BaRaster* raster = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
    ASSERT_TRUE(camera && eye && raster);
    BaCameraSetFrame(camera, eye);
    BaCameraSetRaster(camera, raster);
    struct Case {
        float distance;
        BaGeometry* model;
    };
    BaAtomic* atomic = bike.riderAtomic;
    // At level 2 the nearest model is already number 2, so models 0 and 1 do not appear even at 8.
    // Farther away come models 3 and 4, and at 31 the atomic has no geometry left to draw.
    for (const Case& c : {Case{8.0f, male->models[2]}, Case{9.0f, male->models[2]}, Case{10.0f, male->models[2]},
                          Case{18.0f, male->models[3]}, Case{25.0f, male->models[4]}, Case{31.0f, nullptr}}) {
        BaMatrix* m = BaFrameGetMatrix(eye);
        // The position is written straight into the matrix, so the identity mark has to be cleared
        // and the frame marked dirty by hand for the camera to follow.
        m->pos = {0, 0, -c.distance};
        m->identity = 0;
        BaFrameMarkDirty(eye);
        ASSERT_EQ(BaCameraBeginRender(camera), 1);
        // Emptied before each draw, so the count below belongs to that draw alone.
        KvShadowsQueueReset();
        BaAtomicSendMessage(baDRAWFIRST, atomic);
        EXPECT_EQ(atomic->geometry, c.model) << c.distance;
        if (c.model) {
            BaInterface* material = ZrGeometryGetFirstMaterial(atomic->geometry);
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(BaStdRenderMaterialGetTexture(material), rider->texture) << c.distance;
            float lighting[12];
            BaStdRenderMaterialGetLighting(material, lighting);
            EXPECT_FLOAT_EQ(lighting[1], 0.3f);
            EXPECT_FLOAT_EQ(lighting[4], 0.6f);
        }
        EXPECT_EQ(KvShadowsQueueGetCount(), 0) << "a seated rider's shadow is the bike's";
        BaCameraEndRender(camera);
    }
    // Thrown, near: its own shadow is queued.
    _baFrameAttachObject(bike.riderChildFrame, &atomic->object);
    // The last case above left the atomic without a geometry, so this draw at distance 5 also has
    // to choose a model again before a shadow can be queued.
    BaFrameGetMatrix(eye)->pos = {0, 0, -5.0f};
    BaFrameMarkDirty(eye);
    ASSERT_EQ(BaCameraBeginRender(camera), 1);
    KvShadowsQueueReset();
    BaAtomicSendMessage(baDRAWFIRST, atomic);
    EXPECT_EQ(KvShadowsQueueGetCount(), 1);
    KvShadowsQueueReset();
    BaCameraEndRender(camera);
    BaCameraDestroy(camera);
    BaFrameDestroy(eye);
    BaRasterDestroy(raster);
}

TEST_F(RiderTest, OpenInstancePurgeAndCloseGiveBackEveryBlock) {
    Rider("pilot");
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    // The bike's clump is made once, outside the count, and serves both rounds.
    Seat();
    ASSERT_EQ(ZrRiderInstanceCreate(&bike, Find("pilot"), 0, 0), 1);
    ZrRiderInstanceDestroy(&bike);
    ZrPurgeAllDescs(ZrRiderDescGetList());
    ZrRiderDescClose();
    BaTexDictionaryDestroy(dictionary);  // the texture goes with it
    dictionary = BaTexDictionaryCreate();
    ZrTexDictionaryPop();
    ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);

    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    // Looked up again, because the close in the first round freed the description found there.
    ZrRiderDesc* rider = Find("pilot");
    ASSERT_EQ(ZrRiderInstanceCreate(&bike, rider, 0, 1), 1);
    ZrRiderInstanceDestroy(&bike);
    // The purge comes after the instance is gone and while the list is still open, since the
    // rider's texture pointer is looked at before the close frees the description.
    ZrPurgeAllDescs(ZrRiderDescGetList());
    EXPECT_EQ(rider->texture, nullptr) << "forgotten by the purge";
    ZrRiderDescClose();
    BaTexDictionaryDestroy(dictionary);
    dictionary = BaTexDictionaryCreate();
    ZrTexDictionaryPop();
    ZrTexDictionaryPush(dictionary);
    memory.stop();
    EXPECT_LE(memory.blocksHeld, 1) << "only the new dictionary's record may be new";
}

}  // namespace
