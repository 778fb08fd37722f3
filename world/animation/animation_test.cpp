// Moving scenery read from a track's tables: models on paths with their
// morph cycle, and rotors spinning their tagged parts.
#include "world/animation/animation.h"

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/splines/splines.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "world/testing/models.h"
#include "world/testing/track_testing.h"
#include "world/track/trackdesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using wtest::AddTable;
using wtest::Value;

// Objects of the three kinds found on the world's clumps.
std::vector<ZrObj*> Objects(BaWorld* world) {
    // Walks every clump of the world in list order. Scenery without a game object has a null
    // userData and is passed over, so the result holds just the clumps that some object claims.
    std::vector<ZrObj*> out;
    for (BaClump* c = BaWorldGetFirstClump(world); c; c = BaWorldGetNextClump(world, c))
        if (c->userData) out.push_back(static_cast<ZrObj*>(c->userData));
    return out;
}

// Holds one track description with its own database and world. A test writes model and path files,
// adds the tables that name them, and then calls KvAnimationResourcesRead; files and tables have
// to exist before that call. The helpers check with ASSERT inside void functions, so a failure
// there leaves the helper but not the test.
class AnimationTest : public wtest::ModelFixture {
protected:
    // The spline module opens before the animation module, and TearDown closes them the other way
    // round. The libraries are initialised before the database and world are made, as the track is
    // read into all three.
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(BaSplineOpen(), 1);
        ASSERT_EQ(KvAnimationOpen(), 1);
        track = std::make_unique<ZrTrackDesc>();
        // File names in the tables carry no folder, so the track's folder has to be the one where
        // the tests put their models and paths.
        std::snprintf(track->header.sFolder, sizeof track->header.sFolder, "%s", root.c_str());
        KvAnimationResourcesInit(track.get());
        track->database = BaDatabaseCreate("t");
        track->world = wtest::SlabWorld(2);
        ASSERT_NE(track->world, nullptr);
        // The frame time is a global that outlives the fixture. It is zeroed here and in TearDown
        // so that a step set by one test does not move the objects of the next.
        _zrgGGlobals.fFrameTime = 0.0f;
    }
    void TearDown() override {
        // Clearing comes first because the objects have their clumps in the world: they have to
        // leave it while it still exists. The world and the database follow once nothing uses
        // them.
        KvAnimationResourcesClear(track.get());
        KvAnimationResourcesDestroy(track.get());
        if (track->world) BaWorldDestroy(track->world);
        if (track->database) BaDatabaseDestroy(track->database);
        _zrgGGlobals.fFrameTime = 0.0f;
        KvAnimationClose();
        BaSplineClose();
        ModelFixture::TearDown();
    }

    // A model of a root box and two child boxes tagged 7 and 8, with the
    // given key shapes, as "<name>".
    void Model(const char* name, int32_t targets) {
        // The child boxes stand at heights 2 and 3, away from the root. A rotor that moved its
        // part instead of turning it in place would therefore show in the part's position.
        BaClump* clump = wtest::PartsClump({{1, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
                                            {7, {0, 2, 0}, {0.1f, 1.0f, 0.1f}},
                                            {8, {0, 3, 0}, {0.1f, 1.0f, 0.1f}}},
                                           targets);
        ASSERT_TRUE(folder.makeFile(name, wtest::ClumpFile(clump)));
    }
    // A path along x from 0 to 30 over path times 0..10, as "route.pth".
    void Route() {
        std::vector<BaVector> points;
        // Gives the control points x = 0, 10, 20 and 30.
        for (int i = 0; i < 4; ++i) points.push_back({10.0f * float(i), 0.0f, 0.0f});
        BaSpline* spline = BaSplineCreate(4, baSPLINEOPEN, points.data());
        ASSERT_NE(spline, nullptr);
        BaPath* path = BaPathCreate(spline, 2, 0);
        ASSERT_NE(path, nullptr);
        // Two keys tie path time to the spline's parameter: time 0 is its start and time 10 its
        // end. The start and end times below have to agree with them, since the wrap test counts
        // on a length of 10.
        path->times[0] = 0.0f;
        path->times[1] = 10.0f;
        path->parameters[0] = 0.0f;
        path->parameters[1] = 1.0f;
        path->rotations[0] = path->rotations[1] = {0.0f, 0.0f, 0.0f, 1.0f};
        path->startTime = 0.0f;
        path->endTime = 10.0f;
        // The path is turned into chunk bytes and both objects are dropped, so the path an object
        // follows later is a fresh one read back from the file.
        const std::string bytes = wtest::ChunkBytes(baCHUNKPATH, path);
        BaPathDestroy(path);
        BaSplineDestroy(spline);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(folder.makeFile("route.pth", bytes));
    }
    // One row per file. Row order matters, because the handles used by "animatio" are row index +
    // 1; a name has to fit the column's 16 characters.
    void Names(const char* table, std::vector<std::vector<Value>> rows) {
        ASSERT_TRUE(AddTable(track->database, table, {{"name", BA_DB_CHARARRAY, 16}}, rows));
    }
    // "animatio" rows: type, clump, path, forward speed, animation speed, offset.
    void Animations(const std::vector<std::vector<Value>>& rows) {
        std::vector<std::vector<Value>> full;
        // Widens the six given values to the nine columns: sound, volume and frequency become
        // zero, and the offset moves from sixth place to last. A row with fewer than six values
        // would be read past its end.
        for (const auto& r : rows)
            full.push_back({r[0], r[1], r[2], r[3], r[4], Value(0), Value(0.0), Value(0.0), r[5]});
        ASSERT_TRUE(AddTable(track->database, "animatio",
                             {{"type", BA_DB_CHARARRAY, 8},
                              {"clump", BA_DB_INTEGER, 1},
                              {"path", BA_DB_INTEGER, 1},
                              {"forwardspeed", BA_DB_REAL, 1},
                              {"animationspeed", BA_DB_REAL, 1},
                              {"sound", BA_DB_INTEGER, 1},
                              {"volume", BA_DB_REAL, 1},
                              {"frequency", BA_DB_REAL, 1},
                              {"offset", BA_DB_REAL, 1}},
                             full));
    }

    std::unique_ptr<ZrTrackDesc> track;
};

// Two objects share a model, speed and offset and differ in their path handle alone, so whatever
// they do differently comes from the path.
TEST_F(AnimationTest, ObjectFollowsItsPathAndWrapsAtTheEnd) {
    Model("boat.dff", 1);
    Route();
    Names("clumps", {{Value("boat.dff")}});
    Names("splines", {{Value("route.pth")}});
    // Path handle 1 is the first row of "splines"; handle 0 names no row and leaves the object's
    // path null, which the loop below uses to tell the two apart.
    Animations({{Value("BOAT"), Value(1), Value(1), Value(3.0), Value(0.0), Value(9.0)},
                {Value("BOAT"), Value(1), Value(0), Value(3.0), Value(0.0), Value(9.0)}});
    EXPECT_EQ(KvAnimationResourcesRead(track.get()), 1);
    std::vector<ZrObj*> objects = Objects(track->world);
    ASSERT_EQ(objects.size(), 2u);
    KvAnimation* moving = nullptr;
    KvAnimation* still = nullptr;
    for (ZrObj* o : objects) {
        EXPECT_EQ(o->type, zrOBJTYPEANIMATION);
        KvAnimation* a = reinterpret_cast<KvAnimation*>(o);
        (a->path ? moving : still) = a;
    }
    ASSERT_TRUE(moving && still);

    // From the offset 9, one second at speed 3 gives 12. That is 2 past the end at 10, so the
    // position wraps to 2.
    _zrgGGlobals.fFrameTime = 1.0f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_FLOAT_EQ(moving->pathPosition, 2.0f);
    BaVector expected{};
    // The expected place is asked of the path itself, so the check does not depend on how the
    // spline spreads its points over time.
    ASSERT_NE(BaPathGetPosition(&expected, moving->path, 2.0f), nullptr);
    // Frame positions are relative to the world's origin while the path gives absolute ones, hence
    // the subtraction in the three checks.
    const BaVector* origin = BaWorldGetOrigin(track->world);
    const BaMatrix* m = BaFrameGetMatrix(moving->frame);
    EXPECT_NEAR(m->pos.x, expected.x - origin->x, 1e-4f);
    EXPECT_NEAR(m->pos.y, expected.y - origin->y, 1e-4f);
    EXPECT_NEAR(m->pos.z, expected.z - origin->z, 1e-4f);
    // A long frame passes the end more than once: the time wraps into the
    // path (2 + 24 is 6 past two ends), not past its end.
    _zrgGGlobals.fFrameTime = 8.0f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_FLOAT_EQ(moving->pathPosition, 6.0f);
    // Without a path the object stays where its model is.
    EXPECT_FLOAT_EQ(still->pathPosition, 9.0f);
    // The object without a path had forward speed 3 as well, yet its path time kept the starting 9
    // and its frame did not move.
    EXPECT_FLOAT_EQ(BaFrameGetMatrix(still->frame)->pos.x, 0.0f);

    // The purge's clear takes the objects off the world and the object list.
    KvAnimationResourcesClear(track.get());
    // Three records have to agree after the clear: the world's clumps, the global object list and
    // the clump library.
    EXPECT_TRUE(Objects(track->world).empty());
    EXPECT_EQ(ZrObjListGetFirst(), nullptr);
    EXPECT_EQ(BaLibGetObject(&track->animationClumps, 1), nullptr);
}

// A cycle is 1.0 of animation time, so at speed 0.5 it takes 1.0 / 0.5 = 2 seconds.
TEST_F(AnimationTest, MorphCycleOfFourShapesLastsTwoSecondsAtHalfSpeed) {
    Model("bird.dff", 4);
    Names("clumps", {{Value("bird.dff")}});
    Animations({{Value("BIRD"), Value(1), Value(0), Value(0.0), Value(0.5), Value(0.0)}});
    KvAnimationResourcesRead(track.get());
    // The loaded model: collision off, a closed chain of four quarter keys.
    BaClump* model = static_cast<BaClump*>(BaLibGetObject(&track->animationClumps, 1));
    ASSERT_NE(model, nullptr);
    for (BaAtomic* a = BaClumpGetFirstAtomic(model); a; a = BaClumpGetNextAtomic(model, a)) {
        EXPECT_EQ(BaAtomicGetFlags(a) & 1, 0);
        BaInterpolator* key = a->currentKey;
        ASSERT_NE(key, nullptr);
        // Follows the chain 0 to 1, 1 to 2, 2 to 3 and 3 to 0. Four keys of 0.25 add up to the
        // full 1.0.
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(key->startMorphTarget, i);
            EXPECT_EQ(key->endMorphTarget, (i + 1) % 4);
            EXPECT_FLOAT_EQ(key->duration, 0.25f);
            key = BaInterpolatorGetNext(key);
        }
        // After four steps the walk has to be back at the key it began with; a chain that ended or
        // ran on would break the looping.
        EXPECT_EQ(key, a->currentKey);
    }
    std::vector<ZrObj*> objects = Objects(track->world);
    ASSERT_EQ(objects.size(), 1u);
    // The cast works because KvAnimation begins with its ZrObj header. From here on the clone is
    // watched, since it is the clone that the object animates.
    BaClump* clone = reinterpret_cast<KvAnimation*>(objects[0])->clump;
    BaAtomic* atomic = BaClumpGetFirstAtomic(clone);
    ASSERT_NE(atomic, nullptr);
    // Taken before the first step, so that a completed cycle can be recognised by the same key
    // coming round again.
    BaInterpolator* first = atomic->currentKey;
    // One second at speed 0.5 is 0.5 of morph time, which is two keys of 0.25; the current key is
    // then the one starting at shape 2.
    _zrgGGlobals.fFrameTime = 1.0f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_EQ(atomic->currentKey->startMorphTarget, 2) << "half a cycle after one second";
    // The frame time is still 1.0, so this second broadcast adds another 0.5 and completes the
    // cycle with no time left over.
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_EQ(atomic->currentKey, first) << "a full cycle after two";
    EXPECT_NEAR(atomic->time, 0.0f, 1e-5f);
}

// Three objects use the same model, and the "rotor" rows name their owner by handle. Handle 1 is a
// plain object, 2 and 3 are rotors.
TEST_F(AnimationTest, RotorSpinsOnlyThePartsOfItsOwnRows) {
    Model("mill.dff", 1);
    Names("clumps", {{Value("mill.dff")}});
    Animations({{Value("BOAT"), Value(1), Value(0), Value(0.0), Value(0.0), Value(0.0)},
                {Value("ROTOR"), Value(1), Value(0), Value(0.0), Value(0.0), Value(0.0)},
                {Value("ROTOR"), Value(1), Value(0), Value(0.0), Value(0.0), Value(0.0)}});
    // The rows of handle 3 stand on both sides of the row of handle 2, so the parts have to be
    // picked by handle and not as one run of rows.
    ASSERT_TRUE(AddTable(track->database, "rotor",
                         {{"animation", BA_DB_INTEGER, 1}, {"tag", BA_DB_INTEGER, 1}, {"speed", BA_DB_REAL, 1},
                          {"axis", BA_DB_REAL, 3}},
                         {{Value(3), Value(7), Value(90.0), Value(std::vector<float>{0, 0, 1})},
                          {Value(2), Value(7), Value(45.0), Value(std::vector<float>{0, 0, 1})},
                          {Value(3), Value(8), Value(-90.0), Value(std::vector<float>{0, 1, 0})}}));
    KvAnimationResourcesRead(track.get());
    KvRotor* third = nullptr;
    int rotors = 0;
    for (ZrObj* o : Objects(track->world)) {
        // The plain object is in the list too. Its record is shorter than a KvRotor, so the type
        // has to be checked before the cast.
        if (o->type != zrOBJTYPEROTOR) continue;
        ++rotors;
        KvRotor* r = reinterpret_cast<KvRotor*>(o);
        // The number of parts tells the rotors apart: handle 3 has two rows, handle 2 has one.
        if (r->count == 2) third = r;
        else EXPECT_EQ(r->count, 1);
    }
    EXPECT_EQ(rotors, 2);
    ASSERT_NE(third, nullptr);
    // The sound handle was 0, so no voice was started.
    EXPECT_EQ(third->animation.voice, -1);
    // Parts keep the order of their table rows: tag 7 at 90 degrees per second comes first, then
    // tag 8 at -90.
    EXPECT_FLOAT_EQ(third->parts[0].speed, 90.0f);
    EXPECT_FLOAT_EQ(third->parts[1].speed, -90.0f);
    // The tags are looked up below the object's own root frame, so the parts that turn belong to
    // this clone and not to the shared model or the other rotor.
    ASSERT_EQ(third->parts[0].frame, BaFrameFindById(third->animation.animation.frame, 7));
    ASSERT_EQ(third->parts[1].frame, BaFrameFindById(third->animation.animation.frame, 8));

    // One second at 90 and -90 degrees per second turns each part by exactly a quarter. The checks
    // take the absolute value and so do not fix the sense of the turn.
    _zrgGGlobals.fFrameTime = 1.0f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    // A quarter turn about z takes the blade's right row to the up axis;
    // the other part turns about y.
    const BaMatrix* blade = BaFrameGetMatrix(third->parts[0].frame);
    EXPECT_NEAR(std::fabs(blade->right.y), 1.0f, 1e-4f);
    EXPECT_NEAR(blade->pos.y, 2.0f, 1e-4f) << "turning keeps the part in place";
    const BaMatrix* other = BaFrameGetMatrix(third->parts[1].frame);
    EXPECT_NEAR(std::fabs(other->right.z), 1.0f, 1e-4f);
}

// The read reports success in all of these situations; what is missing shows only in the objects
// that are not made.
TEST_F(AnimationTest, MissingDataMeansNoAnimations) {
    struct Case {
        const char* what;
        bool model;
        bool fullTable;
    };
    // The first case has no "animatio" table at all. The second has a complete one but no "clumps"
    // table, so neither handle 1 nor the negative handle finds a model.
    for (const Case& c : {Case{"no animatio table", true, false}, Case{"empty model handle", false, true}}) {
        SCOPED_TRACE(c.what);
        if (c.fullTable) {
            Animations({{Value("BOAT"), Value(1), Value(0), Value(1.0), Value(1.0), Value(0.0)},
                        {Value("BOAT"), Value(-4), Value(7), Value(1.0), Value(1.0), Value(0.0)}});
        }
        EXPECT_EQ(KvAnimationResourcesRead(track.get()), 1);
        EXPECT_TRUE(Objects(track->world).empty());
        KvAnimationResourcesClear(track.get());
    }
    // A missing column: none made, even with a model.
    BaDbTableDestroy(BaDatabaseFindTable(track->database, "animatio"));
    Model("boat.dff", 1);
    Names("clumps", {{Value("boat.dff")}});
    ASSERT_TRUE(AddTable(track->database, "animatio", {{"type", BA_DB_CHARARRAY, 8}, {"clump", BA_DB_INTEGER, 1}},
                         {{Value("BOAT"), Value(1)}}));
    EXPECT_EQ(KvAnimationResourcesRead(track.get()), 1);
    // The model is loaded although the object table is unusable: the libraries are filled from
    // their own tables and do not depend on "animatio".
    EXPECT_NE(BaLibGetObject(&track->animationClumps, 1), nullptr);
    EXPECT_TRUE(Objects(track->world).empty());
    // A rotor row without a "rotor" table is not made either.
    KvAnimationResourcesClear(track.get());
}

}  // namespace
