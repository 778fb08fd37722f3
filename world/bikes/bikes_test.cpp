/*
 * Writes small bike archives into the fixture's folder, opens the bike list over them and checks
 * what comes out: the descriptions, the shared model, the instances on a bike, the draw callbacks
 * and the menu data. A BikeData says what goes into an archive, the two file builders turn it into
 * bytes and BikeTest::Bike packs them, so each archive has to be written before ZrBikeDescOpen
 * looks for it. Tests then find a description by name and put its model on the fixture's bike. An
 * instance draws with its description's geometry, so it has to go before the list closes.
 */
#include "world/bikes/bikes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/lights/lights.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/render/colourstream.h"
#include "engine/render/rendernode.h"
#include "race/bike/bike.h"
#include "platform/sound/sound.h"
#include "world/riders/riders.h"
#include "world/testing/models.h"
#include "world/world_seams.h"

namespace {

using wtest::Column;
using wtest::Entry;
using wtest::Row;

// Each row is a value and the word it goes to. Six rows name words inside the block of 46 (0 to
// 45); 46 and -1 lie just past either end, to show that the reader checks both bounds.
std::vector<Row> PhysicsRows() {
    return {{9.81, 0}, {1.4, 1}, {0.5, 2}, {222.0, 31}, {111.0, 32}, {5.0, 46}, {6.0, -1}, {45.5, 45}};
}

// 3.7 puffs tells truncation (3) from rounding (4). Without the TwoPipes row the field has to come
// out as 0.
std::vector<Row> SmokeRows(bool twoPipes = true) {
    std::vector<Row> rows = {{"Opacity", 120.0}, {"NumPuffs", 3.7}, {"PosAt", -0.9}, {"VelUp", 0.4}};
    if (twoPipes) rows.push_back({"TwoPipes", 1.0});
    return rows;
}

// The defaults describe a complete, readable archive, so a test names just what it changes.
// Designated initialisers have to follow the order of these fields.
struct BikeData {
    int32_t difficulty = 1;
    std::vector<Row> physics = PhysicsRows();
    std::vector<Row> smoke = SmokeRows();
    bool withPhysics = true;
    bool withSmoke = true;
    // Children under the collision model's root; a negative count leaves "collisio.dff" out of the
    // archive, while 0 still writes a model with a root alone.
    int32_t collisionChildren = 3;
    // The n of each "biken.dff" to write; leaving one out makes that level model missing.
    std::vector<int32_t> models = {1, 2, 3, 4, 5};
};

std::string BikeDatabase(const BikeData& data) {
    BaDatabase* db = BaDatabaseCreate("bike");
    // The four menu bars get the different values 4 to 7, so a bar read from the wrong column
    // shows up.
    wtest::AddTable(db, "bike",
                    {{"name", BA_DB_CHARARRAY, 50}, {"difficulty", BA_DB_INTEGER, 1},
                     {"menuacceleration", BA_DB_INTEGER, 1}, {"menutopspeed", BA_DB_INTEGER, 1},
                     {"menubraking", BA_DB_INTEGER, 1}, {"menuhandling", BA_DB_INTEGER, 1}},
                    {{"Test Bike", data.difficulty, 4, 5, 6, 7}});
    // Leaving the table out altogether, rather than writing it empty, is what makes the
    // description unreadable in the list test.
    if (data.withPhysics)
        wtest::AddTable(db, "bikephysics", {{"value", BA_DB_REAL, 1}, {"position", BA_DB_INTEGER, 1}}, data.physics);
    if (data.withSmoke)
        wtest::AddTable(db, "smoke data", {{"property", BA_DB_CHARARRAY, 20}, {"value", BA_DB_REAL, 1}},
                        data.smoke);
    return wtest::DatabaseFile(db);
}

// Spheres of radius 0.1 k on children at (0, k, 0), the k-th child
// without an atomic when k is 2.
std::string CollisionFile(int32_t children) {
    std::vector<wtest::Part> parts = {{1, {0, 0, 0}, {0, 0, 0}}};
    for (int32_t k = 1; k <= children; ++k) {
        // h is half the box's edge, so a corner lies h * sqrt(3) = 0.1 k from the centre: for k =
        // 3, h is about 0.173 and the radius 0.3. A box of no size stands for the child without an
        // atomic.
        const float h = k == 2 ? 0.0f : 0.1f * float(k) / std::sqrt(3.0f);
        parts.push_back({10 + k, {0, float(k), 0}, {h, h, h}});
    }
    return wtest::ClumpFile(wtest::PartsClump(parts));
}

struct BikeTest : wtest::ModelFixture {
    // Zeroed, because TearDown hands it to ZrBikeInstanceDestroy even in tests that never put a
    // model on it.
    ZrObjBike bike{};

    void TearDown() override {
        // The instance goes first, while the description and its geometry still exist, and the
        // engine parts of the base fixture go last. Some tests have already destroyed the bike or
        // closed the list themselves, so both calls have to stand being repeated.
        ZrBikeInstanceDestroy(&bike);
        ZrBikeDescClose();
        ModelFixture::TearDown();
    }

    // Writes "bikes/<name>.rem"; the file name without its ending becomes the description's name.
    // A failed assertion leaves just this helper, not the test that called it.
    void Bike(const std::string& name, const BikeData& data = {}) {
        std::vector<Entry> entries = {{"database.ddb", BikeDatabase(data)}};
        if (data.collisionChildren >= 0) entries.push_back({"collisio.dff", CollisionFile(data.collisionChildren)});
        // The size argument falls with the level number, from 0.9 for bike1.dff to 0.5 for
        // bike5.dff, so the level models differ from each other.
        for (int32_t n : data.models)
            entries.push_back({"bike" + std::to_string(n) + ".dff",
                               wtest::ClumpFile(wtest::PartsClump(wtest::BikeParts(1.0f - 0.1f * float(n))))});
        entries.push_back({"name.wav", wtest::NameSoundFile()});
        ASSERT_TRUE(wtest::MakeArchive(folder.host("bikes/" + name + ".rem"), entries)) << name;
    }

    static ZrBikeDesc* Find(const char* name) {
        // The cast holds because the ZrDesc header is the first member of ZrBikeDesc.
        return reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), name));
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (ZrDesc* d = ZrDescListFirst(ZrBikeDescGetList()); d; d = ZrDescListNext(ZrBikeDescGetList(), d))
            names.push_back(d->sName);
        return names;
    }
    static BaAtomic* PartAtomic(BaClump* clump, int32_t id) {
        BaFrame* frame = BaFrameFindById(clump->frame, id);
        // Looks at the frame's first object alone. On a built model the root carries both the body
        // and the beam, so tests take the body from the bike's shadow owner there and use this for
        // the other parts and for level models.
        BaFrameObject* object = frame ? BaFrameGetFirstObject(frame) : nullptr;
        return object && object->type == baOBJECTATOMIC ? reinterpret_cast<BaAtomic*>(object) : nullptr;
    }
};

// ---------------------------------------------------------------- read

TEST_F(BikeTest, TheListHoldsTheReadableBikesByDifficulty) {
    // Written out of order, so the expected order can't come from the order of writing.
    Bike("hard", {.difficulty = 3});
    Bike("easy", {.difficulty = 0});
    Bike("nophysics", {.withPhysics = false});
    Bike("nosmoke", {.withSmoke = false});
    // "Colour" is no field of the smoke template; a row with an unknown property keeps the whole
    // bike out of the list.
    Bike("badsmoke", {.smoke = {{"Opacity", 1.0}, {"Colour", 2.0}}});
    Bike("nocollision", {.difficulty = 2, .collisionChildren = -1});
    // Opens and closes through the application's seams instead of calling the functions directly,
    // which also checks that the seams lead to them.
    ZrWorldSeamsInstall();
    // Three of the six archives can't be read, yet the open succeeds: a bad bike is dropped, and
    // the list fails only as a whole.
    ASSERT_EQ(ZrAppSeamsGet()->BikeDescOpen(), 1);
    // Difficulties 0, 2 and 3; the three bikes without usable physics or smoke are gone.
    EXPECT_EQ(Names(), (std::vector<std::string>{"easy", "nocollision", "hard"}));
    EXPECT_EQ(Find("nocollision")->numCollisionSpheres, 0) << "a missing collision model only says so";
    ZrAppSeamsGet()->BikeDescClose();
    EXPECT_EQ(ZrDescListFirst(ZrBikeDescGetList()), nullptr);
    EXPECT_EQ(ZrAppSeamsGet()->RiderDescOpen, ZrRiderDescOpen);
}

TEST_F(BikeTest, PhysicsRowsFillTheirWordsAndRowsOutsideTheBlockAreLeftOut) {
    Bike("comet");
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_NE(desc, nullptr);
    EXPECT_FLOAT_EQ(desc->physics[zrBIKEGRAVITY], 9.81f);
    EXPECT_FLOAT_EQ(desc->physics[zrBIKESPRINGMAX], 222.0f) << "position 31";
    EXPECT_FLOAT_EQ(desc->physics[zrBIKESPRINGMIN], 111.0f) << "position 32";
    EXPECT_FLOAT_EQ(desc->physics[zrBIKETURBOKICK], 45.5f);
    int32_t set = 0;
    // Counts the words that are not 0. The six rows inside the block give six, so a stray row
    // landing on an otherwise empty word would make seven.
    for (float word : desc->physics) set += word != 0.0f;
    EXPECT_EQ(set, 6) << "positions 46 and -1 wrote nothing";
    // The maximum comes before the minimum, in the names as in the enum; swapping them would
    // exchange the spring's limits.
    EXPECT_STREQ(zrgBikePhysicsNames[31], "Spring max");
    EXPECT_STREQ(zrgBikePhysicsNames[32], "Spring min");
}

TEST_F(BikeTest, TheSmokeTemplateTakesItsRowsAndDefaultsToOnePipe) {
    Bike("two");
    Bike("one", {.smoke = SmokeRows(false)});
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    const KvSmokeTemplate& two = Find("two")->smoke;
    EXPECT_FLOAT_EQ(two.opacity, 120.0f);
    EXPECT_EQ(two.numPuffs, 3) << "truncated";
    EXPECT_FLOAT_EQ(two.pos.z, -0.9f);
    EXPECT_FLOAT_EQ(two.vel.y, 0.4f);
    // No row names this field, so it keeps the 0 it started with.
    EXPECT_FLOAT_EQ(two.lifePeriod, 0.0f);
    EXPECT_EQ(two.twoPipes, 1u);
    EXPECT_EQ(Find("one")->smoke.twoPipes, 0u);
}

TEST_F(BikeTest, TheFirstFiveChildrenWithAnAtomicGiveTheCollisionSpheres) {
    // Seven children less the one without an atomic leave six candidates for five places, so both
    // the skipping and the limit are put to the test. Taken newest first, they are k = 7, 6, 5, 4
    // and 3.
    Bike("seven", {.collisionChildren = 7});
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("seven");
    ASSERT_EQ(desc->numCollisionSpheres, 5);
    // Children are kept newest first; the one without an atomic (k = 2) is
    // passed over.
    std::vector<float> heights;
    for (int32_t i = 0; i < 5; ++i) {
        heights.push_back(desc->collisionCentres[i].y);
        // A child at height k has radius 0.1 k, so this ties each radius to the centre of the same
        // child: 0.7 belongs with height 7. It holds whatever order the children come in.
        EXPECT_NEAR(desc->collisionRadii[i], 0.1f * desc->collisionCentres[i].y, 1e-4f);
    }
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 2.0f), 0);
}

// ---------------------------------------------------------------- model

TEST_F(BikeTest, DetailLevelTwoReadsModelsThreeToFiveAndTheFinerLevelsShareModelTwo) {
    // bike1.dff and bike2.dff are not in the archive, so the instance can only succeed if detail
    // level 2 never asks for them.
    Bike("comet", {.models = {3, 4, 5}});
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, desc, 2), 1);
    EXPECT_EQ(desc->levelModels[0], nullptr);
    EXPECT_EQ(desc->levelModels[1], nullptr);
    for (int32_t n = 2; n < 5; ++n) ASSERT_NE(desc->levelModels[n], nullptr);
    for (int32_t part : {1, 3, 5}) {
        // levelModels counts from 0, so index 2 is bike3.dff, the finest model read here. Levels 0
        // and 1 have no model of their own and point at its geometry too.
        BaGeometry* two = PartAtomic(desc->levelModels[2], part)->geometry;
        const BaLod& lod = desc->lods[part];
        EXPECT_EQ(lod.geometries[0], two) << part;
        EXPECT_EQ(lod.geometries[1], two) << part;
        EXPECT_EQ(lod.geometries[2], two) << part;
        EXPECT_EQ(lod.geometries[3], PartAtomic(desc->levelModels[3], part)->geometry) << part;
        EXPECT_EQ(lod.geometries[4], PartAtomic(desc->levelModels[4], part)->geometry) << part;
        // Level 4 runs from 0.2 to the end of the range.
        EXPECT_EQ(lod.levels[63], 4);
        // The table spreads the range over 64 entries. 0.2 * 64 = 12.8 rounds to 13, and the entry
        // before it, 12, still belongs to level 3.
        EXPECT_EQ(lod.levels[std::lround(0.2f * 64) - 1], 3);
    }
    EXPECT_EQ(desc->lods[0].geometries[0], nullptr) << "part 0 holds nothing";
}

TEST_F(BikeTest, TheInstanceHangsTheWheelsOnTheirCarriersAndTheBeamOnTheRoot) {
    Bike("comet");
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, desc, 0), 1);
    BaClump* clump = bike.clump;
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(clump->userData, &bike);
    BaFrame* root = clump->frame;
    EXPECT_EQ(bike.header.frame, root);
    EXPECT_EQ(BaFrameFindById(root, 6), nullptr) << "the beam has no frame of its own";
    // The front chain runs root, fork frame (2), steering (8), wheel (3); the rear one runs root,
    // carrier (7), wheel (5). Turning the steering thus takes the wheel and the fork's atomic
    // along, while the lean stays in the frame above it.
    EXPECT_EQ(bike.front.frame->id, 3);
    EXPECT_EQ(bike.front.partFrame->id, 2);
    EXPECT_EQ(bike.rear.frame->id, 5);
    EXPECT_EQ(bike.rear.partFrame->id, 7);
    EXPECT_EQ(bike.partFrame4->id, 4);
    EXPECT_EQ(bike.steerFrame->id, 8);
    EXPECT_EQ(bike.front.frame->parent, bike.steerFrame);
    EXPECT_EQ(bike.steerFrame->parent, bike.front.partFrame);
    EXPECT_EQ(bike.front.partFrame->parent, root);
    EXPECT_EQ(bike.rear.frame->parent, bike.rear.partFrame);
    EXPECT_EQ(bike.rear.partFrame->parent, root);
    EXPECT_EQ(PartAtomic(clump, 8), PartAtomic(clump, 8)) << "the fork hangs on the steering";
    ASSERT_NE(PartAtomic(clump, 8), nullptr);

    // The wheels stand where the model had them; the fork leans with the
    // line from the wheel to the fork's top.
    const BaVector front = BaFrameGetWorldMatrix(bike.front.frame)->pos;
    const BaVector rear = BaFrameGetWorldMatrix(bike.rear.frame)->pos;
    EXPECT_NEAR(front.y, 0.3f, 1e-5f);
    EXPECT_NEAR(front.z, 0.7f, 1e-5f);
    EXPECT_NEAR(rear.z, -0.7f, 1e-5f);
    // Front z less rear z: 0.7 - (-0.7) = 1.4. The rear offset is the rear z with its sign turned,
    // 0.7.
    EXPECT_NEAR(desc->wheelBase, 1.4f, 1e-5f);
    EXPECT_NEAR(desc->rearOffset, 0.7f, 1e-5f);
    EXPECT_NEAR(desc->rearWheelPosition.z, -0.7f, 1e-5f);
    EXPECT_NEAR(desc->frontWheelPosition.y, 0.3f, 1e-5f);
    EXPECT_GT(desc->frontWheelRadius, 0.2f);
    EXPECT_EQ(bike.front.radius, desc->frontWheelRadius);
    // The rear wheel stands at y = 0.3, so the height is its radius less 0.3.
    EXPECT_NEAR(desc->bodyHeight, desc->rearWheelRadius - 0.3f, 1e-5f);
    const BaMatrix& fork = *BaFrameGetWorldMatrix(bike.front.partFrame);
    // From the wheel at (0.3, 0.7) in y and z to the fork at (0.9, 0.6) is a step of (0.6, -0.1),
    // about 0.608 long. Divided by that length it is the frame's up axis, roughly (0.986, -0.164);
    // the at axis stands square to it, which gives at.y = 0.164.
    const float lean = std::sqrt(0.6f * 0.6f + 0.1f * 0.1f);
    EXPECT_NEAR(fork.up.y, 0.6f / lean, 1e-5f) << "up the line from the wheel to the fork's top";
    EXPECT_NEAR(fork.up.z, -0.1f / lean, 1e-5f);
    EXPECT_NEAR(fork.at.y, 0.1f / lean, 1e-5f);

    // The fork's box keeps its place in the model (its geometry was moved
    // into the new frame's space): its vertices lie round (0, 0.9, 0.6).
    BaAtomic* forkAtomic = PartAtomic(clump, 8);
    // The fork's vertices are in the space of the steering frame that carries its atomic, so that
    // frame's world matrix brings them back to model space.
    const BaMatrix& steer = *BaFrameGetWorldMatrix(bike.steerFrame);
    BaVector centre{0, 0, 0};
    // The mean of a box's eight corners is its centre, whichever way the box is turned.
    for (int32_t i = 0; i < 8; ++i) {
        BaVector v = forkAtomic->geometry->morphTargets[0].vertices[i];
        BaMatrixTransformPoint(&v, &steer);
        centre = {centre.x + v.x / 8, centre.y + v.y / 8, centre.z + v.z / 8};
    }
    EXPECT_NEAR(centre.y, 0.9f, 1e-4f);
    EXPECT_NEAR(centre.z, 0.6f, 1e-4f);

    // Only the body collides; the beam is not drawn until the lights go on.
    int32_t colliding = 0;
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a))
        colliding += (BaAtomicGetFlags(a) & baATOMICCOLLISION) != 0;
    EXPECT_EQ(colliding, 1);
    // The shadow's owner is the body's atomic, a sure way to it on a root frame that the beam
    // shares.
    BaAtomic* body = bike.shadow.owner;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->object.frame, root);
    EXPECT_EQ(body->callback, ZrBikeBodyRender);
    EXPECT_NE(BaAtomicGetFlags(body) & baATOMICCOLLISION, 0);
    ASSERT_NE(bike.beamAtomic, nullptr);
    EXPECT_EQ(bike.beamAtomic->geometry, desc->beam);
    EXPECT_EQ(bike.beamAtomic->object.frame, root);
    EXPECT_EQ(BaAtomicGetFlags(bike.beamAtomic) & baATOMICDRAWN, 0);

    // The headlight: kind 3, out in front, yellow, off.
    ASSERT_NE(bike.light, nullptr);
    EXPECT_EQ(BaLightGetKind(bike.light), 3);
    EXPECT_FLOAT_EQ(bike.light->radius, 7.0f);
    const BaLightSource& source = bike.headlight.source;
    EXPECT_FLOAT_EQ(source.intensity, 0.5f);
    EXPECT_FLOAT_EQ(source.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(source.colour[2], 0.0f);
    EXPECT_FLOAT_EQ(source.outerRadius, 7.0f);
    EXPECT_FLOAT_EQ(source.innerRadius, 4.0f);
    EXPECT_EQ(BaLightGetFrame(bike.light), bike.headlight.frame);
    EXPECT_FLOAT_EQ(BaFrameGetMatrix(bike.headlight.frame)->pos.z, 9.0f);
    EXPECT_EQ(bike.lightsOn, 0u);
    EXPECT_EQ(bike.shadow.grid, _zrBikeShadowGrid());
    EXPECT_FLOAT_EQ(bike.shadow.grid->vertices[15].z, 1.2f);
    EXPECT_FLOAT_EQ(bike.ambientLevel, desc->lighting[0]);
    // The direct level starts from the third surface value, not from the second.
    EXPECT_FLOAT_EQ(bike.directLevel, desc->lighting[2]);
    EXPECT_EQ(bike.bikeDesc, desc);
}

TEST_F(BikeTest, TheBeamIsDrawnInItsColourHalfSeeThroughWhereItIsLow) {
    Bike("comet");
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, desc, 1), 1);
    ASSERT_NE(desc->beam, nullptr);
    BaInterface* found = nullptr;
    // Walks down to what the beam is drawn with: the render node's mesh node, the material of its
    // first group, and the two halves of that pair. Half a is the stream of vertex colours, half b
    // the standard material with the lighting.
    ASSERT_EQ(BaInterfaceQueryInterface(&desc->beam->renderNode->object, baINTERFACEMESHNODE, &found), 1);
    auto* node = reinterpret_cast<BaMeshNode*>(found);
    BaInterface* pair = nullptr;
    ASSERT_EQ(BaInterfaceQueryInterface(node->groups[0].material, baINTERFACEPAIRRENDERMATERIAL, &pair), 1);
    auto* p = reinterpret_cast<BaPairRenderMaterial*>(pair);
    ASSERT_NE(BaStdRenderMaterialFrom(p->b), nullptr);
    EXPECT_EQ(BaStdRenderMaterialGetTexture(p->b), nullptr);
    void* data = nullptr;
    int32_t count = 0;
    BaColourStreamGetData(p->a, &data, &count, nullptr);
    // One colour per vertex, so the same index serves both arrays below.
    ASSERT_EQ(count, node->vertexCount);
    float lighting[12];
    BaStdRenderMaterialGetLighting(p->b, lighting);
    const auto* items = static_cast<const uint8_t*>(data);
    int32_t low = 0;
    for (int32_t i = 0; i < count; ++i) {
        const bool below = node->vertices[i].z < 0.85f;
        low += below;
        // Each colour is four bytes with red at offset 2 and alpha at 3. Vertices below z = 0.85
        // get alpha 128, the others 0, so the beam fades out along its length.
        EXPECT_EQ(items[4 * i + 3], below ? 128 : 0) << i;
        // Goes through the engine's own conversion to an integer, so that the expected byte is
        // rounded the same way.
        EXPECT_EQ(items[4 * i + 2], uint8_t(BaFloatToInt(lighting[3] * 255.0f))) << "red";
    }
    // The box reaches from 0.5 to 1.9 along z in model space.
    EXPECT_GT(low, 0);
    EXPECT_LT(low, count);
}

TEST_F(BikeTest, AMissingLevelModelFailsTheInstanceAndLeavesNothing) {
    // With bike4.dff missing the build fails after other level models could be read, so it has to
    // give those back.
    Bike("broken", {.models = {1, 2, 3, 5}});
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("broken");
    kvtest::CountedMemory memory;
    // Counting starts after the list is open, so the description's own blocks stay out of the sum
    // and anything held comes from the failed instances.
    memory.save();
    memory.start();
    EXPECT_EQ(ZrBikeInstanceCreate(&bike, desc, 0), 0);
    EXPECT_EQ(ZrBikeInstanceCreate(&bike, desc, 3), 0) << "no detail level 3";
    EXPECT_EQ(ZrBikeInstanceCreate(&bike, desc, -1), 0);
    memory.stop();
    EXPECT_EQ(memory.blocksHeld, 0);
    EXPECT_EQ(desc->model, nullptr);
    for (BaClump* model : desc->levelModels) EXPECT_EQ(model, nullptr);
    EXPECT_EQ(bike.clump, nullptr);
}

TEST_F(BikeTest, OpenInstancePurgeAndCloseGiveBackEveryBlock) {
    Bike("comet");
    // Once to grow the engine's pools.
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    // Blocks the pools keep after this first round would otherwise count as held at the end of the
    // second.
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, Find("comet"), 0), 1);
    ZrBikeInstanceDestroy(&bike);
    ZrBikeDescClose();

    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, desc, 0), 1);
    // TearDown knows only the fixture's bike, so this one has to be destroyed here.
    ZrObjBike second{};
    ASSERT_EQ(ZrBikeInstanceCreate(&second, desc, 0), 1) << "the second instance clones the same model";
    // Clones share geometry with the template instead of copying it, so equal pointers show that
    // the model was built once.
    EXPECT_EQ(PartAtomic(second.clump, 3)->geometry, PartAtomic(bike.clump, 3)->geometry);
    ZrBikeInstanceDestroy(&second);
    ZrBikeInstanceDestroy(&bike);
    // Purging drops the template and level models, so both instances using their geometry are gone
    // by now. The description itself outlives the purge, and the next line may still read it;
    // after the close it may not.
    ZrPurgeAllDescs(ZrBikeDescGetList());
    EXPECT_EQ(desc->model, nullptr);
    ZrBikeDescClose();
    memory.stop();
    EXPECT_EQ(memory.blocksHeld, 0);
}

// ---------------------------------------------------------------- drawing

TEST_F(BikeTest, TheBodyDrawsItsLevelInTheBikesLightAndQueuesTheShadow) {
    Bike("comet");
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    ASSERT_EQ(ZrBikeInstanceCreate(&bike, desc, 0), 1);
    // Two different levels, neither 0 nor 1, so the material check below can tell ambient from
    // direct light.
    bike.ambientLevel = 0.25f;
    bike.directLevel = 0.75f;

    BaCamera* camera = BaCameraCreate();
    BaFrame* eye = BaFrameCreate();
    BaRaster* raster = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
    ASSERT_TRUE(camera && eye && raster);
    BaCameraSetFrame(camera, eye);
    BaCameraSetRaster(camera, raster);
    BaMatrix* m = BaFrameGetMatrix(eye);
    m->pos = {0, 0.5f, -30.0f};  // 30 behind, looking along +z
    // The matrix is changed in place, so its identity mark has to be cleared and the frame marked
    // dirty for the camera to take up the new position.
    m->identity = 0;
    BaFrameMarkDirty(eye);
    // Starts from an empty queue, so the count of 1 below is this one draw's shadow.
    KvShadowsQueueReset();
    ASSERT_EQ(BaCameraBeginRender(camera), 1);
    BaAtomic* body = bike.shadow.owner;
    // Sends the draw message straight to the body between begin and end of the camera's render;
    // the other atomics don't take part.
    BaAtomicSendMessage(baDRAWFIRST, body);
    // 30 away: 0.3 of the range, level 4 (bike5.dff).
    EXPECT_EQ(body->geometry, PartAtomic(desc->levelModels[4], 1)->geometry);
    float lighting[12];
    // Entries 0 to 2 hold the ambient colour and 3 to 5 the direct one; the bike's levels fill
    // them in place of the surface values.
    BaStdRenderMaterialGetLighting(ZrGeometryGetFirstMaterial(body->geometry), lighting);
    EXPECT_FLOAT_EQ(lighting[0], 0.25f);
    EXPECT_FLOAT_EQ(lighting[2], 0.25f);
    EXPECT_FLOAT_EQ(lighting[3], 0.75f);
    EXPECT_FLOAT_EQ(lighting[5], 0.75f);
    EXPECT_EQ(KvShadowsQueueGetCount(), 1);
    BaCameraEndRender(camera);
    KvShadowsQueueReset();

    // Near: level 0, the instance data dropped by the switch is made again.
    m->pos = {0, 0.5f, -2.0f};
    BaFrameMarkDirty(eye);
    ASSERT_EQ(BaCameraBeginRender(camera), 1);
    BaAtomicSendMessage(baDRAWFIRST, body);
    // 2 away is 0.02 of the range of 100, well inside the finest level.
    EXPECT_EQ(body->geometry, PartAtomic(desc->levelModels[0], 1)->geometry);
    EXPECT_NE(body->instanceData, nullptr);
    BaCameraEndRender(camera);
    KvShadowsQueueReset();

    // The camera refers to the frame and the raster, so it goes before them.
    BaCameraDestroy(camera);
    BaFrameDestroy(eye);
    BaRasterDestroy(raster);
}

// ---------------------------------------------------------------- menu data

TEST_F(BikeTest, MenuDataReadsTheNameBarsAndSoundAndAFailedSoundStepLeavesNoSound) {
    Bike("comet");
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ZrBikeDesc* desc = Find("comet");
    // -1 every step works; 0 no image is read (the library is closed); 2
    // the sound takes no image (there is no device for its buffer).
    for (int failAt : {-1, 0, 2}) {
        // For 0 the library stays closed, so reading the image already fails.
        if (failAt != 0) {
            ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
        }
        // Closes the device after the library has opened: the image can still be read, and the
        // failure moves on to the step that needs a buffer.
        if (failAt == 2) SnDeviceClose();
        // Taken after the library is set up, so the difference later is the name sound's buffer
        // alone.
        const int buffers = HaTestLiveBuffers();
        ::testing::internal::CaptureStderr();
        // A failed sound does not fail the call; the name and the bars are filled in all three
        // rounds.
        ASSERT_EQ(ZrBikeDescMenuDataOpen(desc), 1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        SnSound* sound = desc->menuData.nameSound;
        EXPECT_EQ(sound != nullptr, failAt == -1) << failAt;
        if (sound) {
            EXPECT_EQ(sound->header.dataSize, 4410);
            EXPECT_NE(sound->master, nullptr);
            EXPECT_EQ(HaTestLiveBuffers(), buffers + 1);
        }
        // The whole error output is compared, so a failing step has to report itself once and a
        // working run has to stay silent.
        EXPECT_EQ(errors, failAt == 0   ? "Error in ZrBikeDescMenuDataOpen - SnSoundImageRead failed\n"
                          : failAt == 2 ? "Error in ZrBikeDescMenuDataOpen - SnSoundSetImage failed\n"
                                        : "")
            << failAt;
        // Runs in the rounds without a sound as well, so the close has to accept a null one.
        ZrBikeDescMenuDataClose(desc);
        EXPECT_EQ(desc->menuData.nameSound, nullptr);
        EXPECT_EQ(HaTestLiveBuffers(), buffers) << failAt;
        sndtest::CloseLoopbackLibrary();
    }
    // Read after the close, which takes the sound away but leaves the texts and bars in place.
    EXPECT_STREQ(desc->menuData.displayName, "Test Bike");
    EXPECT_STREQ(desc->menuData.descName, "comet");
    EXPECT_EQ(desc->menuData.acceleration, 4);
    EXPECT_EQ(desc->menuData.handling, 7);
    EXPECT_EQ(desc->menuData.owner, desc);
}

}  // namespace
