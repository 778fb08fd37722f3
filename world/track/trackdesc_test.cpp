/*
 * Runs the track record's functions on small tracks built in memory and checks start places, the
 * race's function table, surfaces, world destruction, the backdrop and the minimap. The base
 * fixture owns one zeroed track with a database. A test adds a waypoint table and has it read into
 * the track's circular gate list, or puts a world into the record, before it calls the function
 * under test. The backdrop tests add a model file written to a temporary folder, and the map arrow
 * tests add bikes in the global race list. Drawing is judged from the calls a recording device has
 * kept.
 */
#include "world/track/trackdesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/device.h"
#include "engine/geometry/material.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/objects/objects.h"
#include "race/app/seams.h"
#include "world/world_seams.h"
#include "world/testing/track_testing.h"
#include "world/testing/world_testing.h"
#include "world/track/clumps.h"

namespace {

using wtest::Gate;
using wtest::Value;

// A track record with a database in memory (no archive).
struct BareTrackTest : wtest::WorldFixture {
    // Zeroed, so that a test may fill just the parts it needs and the pointers it leaves alone are
    // null when TearDown reaches them.
    ZrTrackDesc track{};

    void SetUp() override {
        WorldFixture::SetUp();
        track.database = BaDatabaseCreate("t");
        ASSERT_NE(track.database, nullptr);
    }
    // Surfaces and waypoints go while the world and the database are still there, and the database
    // goes last of the track's parts. The world is tested for null because some tests have none
    // and one has already destroyed it.
    void TearDown() override {
        ZrTrackDescSurfacesDestroy(&track);
        ZrWaypointListDestroy(track.waypoints);
        if (track.world) BaWorldDestroy(track.world);
        BaDatabaseDestroy(track.database);
        WorldFixture::TearDown();
    }

    // Leaves the gates in track.waypoints, a circular list. The table stays in the database, so a
    // test that wants a second ring must first destroy both the list and the "waypoint" table. A
    // failing ASSERT here ends this helper, not the test that called it.
    void Ring(const std::vector<Gate>& gates) {
        ASSERT_TRUE(wtest::AddWaypointTable(track.database, gates));
        ASSERT_EQ(ZrTrackDescRaceTablesRead(&track, 1), 1);
    }
};

// ---------------------------------------------------------------- start places

TEST_F(BareTrackTest, GridSlotsLieBehindTheLastGateAlternatingSides) {
    // Gates 80 apart round a square; the last stretch runs -z from
    // (120, 280) to (120, 200), whose side axis is +x.
    Ring(wtest::RectangleRing(120.0f, 120.0f, 160.0f, 160.0f, 2, 150.0f));
    // One lap of gates in driving order: 0 is (120, 120), 2 is (280, 120), 4 is (280, 280), 6 is
    // (120, 280) and 7 is (120, 200). The list has no end, so the count of 8 stops the walk.
    std::vector<ZrWaypoint*> ring;
    for (ZrWaypoint* w = track.waypoints->first; ring.size() < 8; w = w->next) ring.push_back(w);

    // Each slot lies 8 further back than the one before, starting 0.001 behind gate 7, with even
    // and odd slots 2 to either side of the line. Slot 10 is 80.001 back: the 80 from gate 7 to
    // gate 6 are used up, which leaves it 0.001 into the stretch from gate 5 to gate 6. That
    // stretch runs -x along z 280, so the side offset now falls on z and gives 278.
    const struct {
        int32_t slot;
        BaVector position;
        BaVector direction;
        int behind;      // ring index of the waypoint behind the place
        float progress;  // from 10
    } cases[] = {
        {0, {122.0f, 150.0f, 200.001f}, {0, 0, -1}, 6, 8.0f},
        {1, {118.0f, 150.0f, 208.001f}, {0, 0, -1}, 6, 8.0f},
        {10, {120.001f, 150.0f, 278.0f}, {-1, 0, 0}, 5, 7.0f},
    };
    for (const auto& c : cases) {
        BaVector position, direction;
        // Progress goes in and comes out reduced by one for each gate stepped back from the first.
        // Gate 6 is two back, so 10 becomes 8; gate 5 is three back, so 10 becomes 7.
        float progress = 10.0f;
        EXPECT_EQ(ZrTrackDescGetStartPosition(&track, c.slot, &position, &direction, &progress),
                  ring[size_t(c.behind)])
            << c.slot;
        EXPECT_NEAR(position.x, c.position.x, 1e-3f) << c.slot;
        EXPECT_NEAR(position.y, c.position.y, 1e-3f) << c.slot;
        EXPECT_NEAR(position.z, c.position.z, 1e-3f) << c.slot;
        EXPECT_FLOAT_EQ(direction.x, c.direction.x) << c.slot;
        EXPECT_FLOAT_EQ(direction.z, c.direction.z) << c.slot;
        EXPECT_FLOAT_EQ(progress, c.progress) << c.slot;
    }
}

TEST_F(BareTrackTest, AGridSlotLapsBehindTheLineIsFoundWithoutWalkingEveryLap) {
    // A ring of 640: slot 80 lies one lap (8 gates) behind slot 0, and the
    // largest slot number still gives a place on the ring.
    Ring(wtest::RectangleRing(120.0f, 120.0f, 160.0f, 160.0f, 2, 150.0f));
    BaVector p0, p80, d;
    float progress0 = 0.0f, progress80 = 0.0f;
    ASSERT_NE(ZrTrackDescGetStartPosition(&track, 0, &p0, &d, &progress0), nullptr);
    ASSERT_NE(ZrTrackDescGetStartPosition(&track, 80, &p80, &d, &progress80), nullptr);
    EXPECT_NEAR(p80.x, p0.x, 1e-3f);
    EXPECT_NEAR(p80.z, p0.z, 1e-3f);
    // Whole laps may be skipped in the walk but still count in the progress. Slot 0 takes 0 to -2,
    // and slot 80, 8 gates further back, takes it to -10.
    EXPECT_FLOAT_EQ(progress80, progress0 - 8.0f);
    BaVector far;
    // The distance, about 2147483647 times 8, is too large for a 32-bit integer and amounts to
    // some 26.8 million laps of 640. The null shows that a caller may leave the progress out.
    ASSERT_NE(ZrTrackDescGetStartPosition(&track, INT32_MAX, &far, &d, nullptr), nullptr);
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.z));
    // The ring spans x 120 to 280 and a place is 2 off the line, so the limits leave some room for
    // rounding at so large a distance.
    EXPECT_GE(far.x, 110.0f);
    EXPECT_LE(far.x, 290.0f);
}

TEST_F(BareTrackTest, ZeroLengthStretchesAreSkippedAndARingWithoutLengthGivesTheFirstGate) {
    // The last two gates coincide: slot 0 lies on the stretch before them,
    // which runs -x along z 40.
    std::vector<Gate> gates = wtest::RectangleRing(0.0f, 0.0f, 40.0f, 40.0f, 1);
    // Gates 3 and 4 are now both at (0, 40). A direction taken from the stretch between them would
    // divide by a length of zero, so the search must pass on to the stretch from (40, 40) to (0,
    // 40).
    gates.push_back(gates.back());
    Ring(gates);
    BaVector position, direction;
    ASSERT_NE(ZrTrackDescGetStartPosition(&track, 0, &position, &direction, nullptr), nullptr);
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.z));
    EXPECT_NEAR(position.x, 0.001f, 1e-4f);
    // The side offset of 2 is taken across the stretch that was used: 40 - 2 = 38.
    EXPECT_NEAR(position.z, 38.0f, 1e-4f);
    EXPECT_FLOAT_EQ(direction.x, -1.0f);

    ZrWaypointListDestroy(track.waypoints);
    // Cleared at once, so that neither the next destroy nor TearDown gets the freed list.
    track.waypoints = nullptr;
    BaDbTableDestroy(BaDatabaseFindTable(track.database, "waypoint"));
    Gate g;
    g.position = {5.0f, 1.0f, 5.0f};
    g.direction = {0.0f, 0.0f, 1.0f};
    // One gate is linked to itself, and three equal gates make a ring whose length is also 0.
    // Going back by distance would never use up slot 3's share on either, so the first gate's own
    // position and direction are the answer, with no side offset.
    for (int gateCount : {1, 3}) {
        ZrWaypointListDestroy(track.waypoints);
        track.waypoints = nullptr;
        BaDbTableDestroy(BaDatabaseFindTable(track.database, "waypoint"));
        Ring(std::vector<Gate>(size_t(gateCount), g));
        float progress = 4.0f;
        EXPECT_EQ(ZrTrackDescGetStartPosition(&track, 3, &position, &direction, &progress), track.waypoints->first);
        EXPECT_FLOAT_EQ(position.x, 5.0f);
        EXPECT_FLOAT_EQ(position.z, 5.0f);
        EXPECT_FLOAT_EQ(direction.z, 1.0f);
    }
}

TEST_F(BareTrackTest, TheRaceReachesTheTrackThroughItsSeams) {
    Ring(wtest::RectangleRing(0.0f, 0.0f, 40.0f, 40.0f, 2));
    track.musicTrack = 3;
    track.turboTimeAtStart = 2.5f;
    // Fills the table of functions through which the race calls the track code. The calls below go
    // through that table, so they check that each entry leads to the right function as well as
    // what it returns.
    ZrWorldSeamsInstall();
    ZrAppSeams* seams = ZrAppSeamsGet();
    EXPECT_EQ(seams->TrackDescOpen, ZrTrackDescOpen);
    EXPECT_EQ(seams->TrackDescClose, ZrTrackDescClose);
    EXPECT_EQ(seams->TrackDescGetMusicTrack(&track), 3);
    EXPECT_FLOAT_EQ(seams->TrackDescGetTurboTime(&track), 2.5f);
    // No start time was put into this record; 30000 is what it gives then.
    EXPECT_EQ(seams->TrackDescGetStartTime(&track), 30000);
    EXPECT_EQ(seams->TrackDescGetFirstCheckpoint(&track), track.waypoints->first);
    EXPECT_EQ(seams->TrackDescGetFlyByPath(&track, 0), nullptr);
    BaVector position, direction;
    // Slot 0 lies just behind the last gate, so the gate behind it is the one before the last, two
    // back from the first.
    EXPECT_EQ(seams->TrackDescGetStartPosition(&track, 0, &position, &direction, nullptr),
              track.waypoints->first->prev->prev);
    // The table is shared by the whole program; entries left in it would reach the tests that run
    // later.
    ZrAppSeamsReset();
}

// ---------------------------------------------------------------- surfaces

TEST_F(BareTrackTest, SurfacesOnePerTextureWithTheirTableRowsAndTheDefaultForUntextured) {
    BaTexture* road = MakeTexture("road", "", 4, 4, 1);
    BaTexture* grass = MakeTexture("Grass", "", 4, 4, 2);
    BaTexture* kerb = MakeTexture("kerb", "", 4, 4, 3);
    ASSERT_TRUE(road && grass && kerb);
    // Five materials in list order. Two share a texture and one has none, which is why three
    // surfaces are expected from five materials.
    track.world = wtest::ThreeSectorWorld({road, road, nullptr, grass, kerb});
    ASSERT_NE(track.world, nullptr);
    ASSERT_TRUE(wtest::AddTable(track.database, "surfaces",
                                {{"texture", BA_DB_CHARARRAY, 10},
                                 {"type", BA_DB_INTEGER, 1},
                                 {"friction", BA_DB_REAL, 1},
                                 {"drag", BA_DB_REAL, 1},
                                 {"collision", BA_DB_INTEGER, 1}},
                                {{"ROAD", 4, 0.8f, 1.5f, 1}, {"road", 9, 0.1f, 0.1f, 1}, {"grass", 2, 0.5f, 2.5f, 0}}));
    ASSERT_EQ(ZrTrackDescSurfacesCreate(&track), 1);
    EXPECT_EQ(track.numSurfaces, 3);
    // Indexed by the world's material number, so materials 0 and 1, both with the road texture,
    // must hold the same pointer and not two equal surfaces.
    ZrSurface** m = track.materialSurfaces;
    EXPECT_EQ(m[0], m[1]);
    EXPECT_EQ(m[0]->texture, road);
    // The texture points back to its surface, so that a texture met again can lead to the surface
    // already made for it.
    EXPECT_EQ(road->reserved, m[0]);
    EXPECT_EQ(grass->reserved, m[3]);
    EXPECT_EQ(kerb->reserved, m[4]);
    EXPECT_EQ(m[0]->type, 4);  // the first row of the name in any case
    EXPECT_FLOAT_EQ(m[0]->friction, 0.8f);
    EXPECT_FLOAT_EQ(m[0]->drag, 1.5f);
    EXPECT_EQ(m[0]->flags, zrSURFACECOLLISION);
    // The grass row has 0 in its collision column, so the solid flag is missing. The texture is
    // named "Grass" and the row "grass", so the match ignores case in this direction too.
    EXPECT_EQ(m[3]->flags, 0u);
    // The default surface is a member of the track record. It is not one of the three counted in
    // numSurfaces.
    EXPECT_EQ(m[2], &track.defaultSurface);
    EXPECT_FLOAT_EQ(m[2]->friction, 0.0f);
    EXPECT_EQ(m[2]->type, 2);
    // Without a row: friction 1, drag 1, type 0, solid.
    EXPECT_FLOAT_EQ(m[4]->friction, 1.0f);
    EXPECT_FLOAT_EQ(m[4]->drag, 1.0f);
    EXPECT_EQ(m[4]->type, 0);
    EXPECT_EQ(m[4]->flags, zrSURFACECOLLISION);

    // A second load over the same textures finds them again.
    ZrTrackDescSurfacesDestroy(&track);
    ASSERT_EQ(ZrTrackDescSurfacesCreate(&track), 1);
    // The textures outlive the surfaces of the first load. A back pointer kept from then must not
    // pass for a live surface, or the new load would make too few and hand out freed memory.
    EXPECT_EQ(track.numSurfaces, 3);
    EXPECT_EQ(road->reserved, track.materialSurfaces[0]);
}

TEST_F(BareTrackTest, TheSurfaceOfAHitComesFromItsPolygonsMaterial) {
    BaTexture* road = MakeTexture("road", "", 4, 4, 1);
    track.world = wtest::ThreeSectorWorld({nullptr, road});
    ASSERT_EQ(ZrTrackDescSurfacesCreate(&track), 1);
    BaWorldSector* sector = wtest::Sectors(track.world)[0];
    ASSERT_EQ(_baWorldSectorAllocate(track.world, sector, 3, 2), 1);
    // A polygon's material number counts from its sector's base. Polygon 0 gives 1 + 0 = 1, the
    // road; polygon 1 gives 1 + 5 = 6, past a list of two, and must not be used as an index.
    sector->materialBase = 1;
    sector->polygons[0].material = 0;  // the world's material 1
    sector->polygons[1].material = 5;  // beyond the list
    BaCollisionHit hit{};
    hit.sector = sector;
    hit.polygon = 0;
    EXPECT_EQ(ZrTrackDescGetSurface(&track, &hit)->texture, road);
    hit.polygon = 1;
    EXPECT_EQ(ZrTrackDescGetSurface(&track, &hit), &track.defaultSurface);
    // The sector was given two polygons, so 2 is the first number past them. Such a hit gets the
    // default surface, and the caller never has to deal with a null.
    hit.polygon = 2;
    EXPECT_EQ(ZrTrackDescGetSurface(&track, &hit), &track.defaultSurface);
}

// ---------------------------------------------------------------- world

// Objects on world clumps; destroying one takes its own clump and the next
// one's out of the world, so a scan that went on would walk freed clumps.
struct ClumpObject {
    // Must stay the first member: the handler receives a pointer to the header and casts it to the
    // whole object.
    ZrObj header;
    BaClump* clump;
    BaClump* alsoGoes;
    int destroys;
};

// Answers the destroy message with 1 and other messages with 0. The object itself is not freed,
// since the test holds it in an array and reads its count afterwards.
uint32_t clumpObjectHandler(ZrObj* object, int32_t message, intptr_t, intptr_t) {
    auto* o = reinterpret_cast<ClumpObject*>(object);
    if (message != zrOBJDESTROY) return 0;
    ++o->destroys;
    for (BaClump* c : {o->clump, o->alsoGoes}) {
        if (!c) continue;
        // Out of the world before it is destroyed, so that the world's clump list never holds a
        // freed clump.
        BaWorldRemoveClump(c);
        BaClumpDestroy(c);
    }
    return 1;
}

TEST_F(BareTrackTest, DestroyingTheWorldDestroysEveryObjectOnItsClumpsAndItsLights) {
    track.world = wtest::ThreeSectorWorld({});
    ASSERT_NE(track.world, nullptr);
    ClumpObject objects[2]{};
    BaClump* clumps[3];
    for (BaClump*& c : clumps) {
        c = BaClumpCreate();
        c->frame = BaFrameCreate();
        ASSERT_EQ(BaWorldAddClump(track.world, c), 1);
    }
    BaClump* plain = clumps[2];  // no object: stays until the world goes
    for (int i = 0; i < 2; ++i) {
        objects[i].header.handler = clumpObjectHandler;
        // An empty circular list is a head linked to itself. The null pointers of the zeroed
        // object would not be a valid list for code that walks the followers.
        objects[i].header.followers.next = objects[i].header.followers.prev = &objects[i].header.followers;
        objects[i].clump = clumps[i];
        // The way from a clump in the world to the object that owns it. The third clump has none
        // set, which marks it as plain.
        clumps[i]->userData = &objects[i];
    }
    objects[0].alsoGoes = nullptr;
    BaLightSource source{};
    BaLightSourceInitPoint(&source);
    BaLight* light = BaLightCreate(&source);
    ASSERT_NE(light, nullptr);
    // The light gets its frame before it joins the world. The test keeps no further hold on it:
    // the destroy below is to take the world's lights too.
    BaLightSetFrame(light, BaFrameCreate());
    ASSERT_EQ(BaWorldAddLight(track.world, light), 1);

    ZrTrackDescWorldDestroy(&track);
    EXPECT_EQ(track.world, nullptr);
    // Exactly one message each: 0 would mean that the scan stopped early, 2 that it came back to
    // an object already gone.
    EXPECT_EQ(objects[0].destroys, 1);
    EXPECT_EQ(objects[1].destroys, 1);
    // The plain clump was taken out of the world but not destroyed, so whoever made it must still
    // do that.
    BaClumpDestroy(plain);
}

// ---------------------------------------------------------------- backdrop

// A backdrop file in the track's folder (a host folder here): one atomic of
// four vertices, two triangles, texture coordinates; the highest vertex (1)
// is on the first triangle, whose material is untextured.
struct BackdropTest : BareTrackTest {
    // The model's bounding radius before the read scales it; the expected vertex positions are
    // divided by it.
    float radius = 0.0f;

    // Writes the model file and sets the folder, clip distances and view setting that the read
    // depends on. Scale 0 puts all four vertices on one point and so makes a backdrop without
    // size. Call it before ZrTrackDescBackdropRead.
    void Write(float scale) {
        BaGeometry* g = BaGeometryCreate(4, 2, 1, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
        BaMaterial* plain = BaMaterialCreate();
        BaMaterial* other = BaMaterialCreate();
        ASSERT_TRUE(g && plain && other);
        const BaColour colour{10, 20, 30, 255}, grey{90, 90, 90, 255};
        BaMaterialSetColour(plain, &colour);
        // The second triangle gets another colour, so that a sky colour taken from the wrong
        // triangle would show.
        BaMaterialSetColour(other, &grey);
        const BaVector v[4] = {{1, 0, 0}, {1, 90, 0}, {-1, 0, 0}, {0, 45, 1}};
        for (int i = 0; i < 4; ++i) {
            g->morphTargets[0].vertices[i] = {v[i].x * scale, v[i].y * scale, v[i].z * scale};
            g->morphTargets[0].normals[i] = {0, 1, 0};
            g->texCoords[i] = 0;
        }
        const uint16_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < 3; ++k) g->triangles[t].vertices[k] = tris[t][k];
            g->triangles[t].material = BaMaterialAddReference(t == 0 ? plain : other);
        }
        // The triangles took references of their own above. This gives up the creator's
        // references, and the materials live on with the geometry.
        BaMaterialDestroy(plain);
        BaMaterialDestroy(other);
        BaVector centre;
        BaGeometryComputeBoundingSphere(g, 0, &radius, &centre);
        // For scale 0 the stored radius is set to exactly 0, not left to what the computation
        // returns for a single point.
        BaGeometrySetBoundingSphere(g, 0, scale == 0.0f ? 0.0f : radius, &centre);
        BaClump* clump = BaClumpCreate();
        BaAtomic* atomic = BaAtomicCreate();
        clump->frame = BaFrameCreate();
        BaAtomicSetGeometry(atomic, g);
        _baFrameAttachObject(clump->frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        ASSERT_TRUE(folder.makeFile("backdrop.dff", wtest::ChunkBytes(baCHUNKCLUMP, clump)));
        ZrClumpDestroy(clump);
        std::snprintf(track.header.sFolder, sizeof track.header.sFolder, "%s/", folder.path().c_str());
        track.farClip = 60.0f;
        track.lowClip = 40.0f;
        gdGCurrentGameData.nGraphicsViewDistance = 50;
    }
    // The base fixture does not know of the backdrop, so it goes first. The view distance is a
    // global and is put back for later tests.
    void TearDown() override {
        if (track.backdrop) ZrClumpDestroy(track.backdrop);
        gdGCurrentGameData.nGraphicsViewDistance = 0;
        BareTrackTest::TearDown();
    }
};

TEST_F(BackdropTest, EachVertexTurnsByItsHeightThenTheBackdropIsUnitSizedAndScaledToTheViewDistance) {
    Write(1.0f);
    ZrTrackDescBackdropRead(&track);
    ASSERT_NE(track.backdrop, nullptr);
    EXPECT_TRUE(track.sky == (BaColour{10, 20, 30, 255}));
    BaAtomic* atomic = BaClumpGetFirstAtomic(track.backdrop);
    const BaVector* v = BaAtomicGetGeometry(atomic)->morphTargets[0].vertices;
    const float k = 1.0f / radius;
    // Vertex 0 is the base height: it stays; vertex 1 (90 higher) turns a
    // quarter round the vertical, vertex 3 (45 higher) an eighth.
    EXPECT_NEAR(v[0].x, k, 1e-5f);
    EXPECT_NEAR(v[0].z, 0.0f, 1e-5f);
    EXPECT_NEAR(v[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v[1].z), k, 1e-5f);
    EXPECT_NEAR(v[1].y, 90.0f * k, 1e-4f);
    // Vertex 3 starts at (0, 45, 1). An eighth of a turn shares its length of 1 equally between x
    // and z, the square root of 0.5 in each. The absolute values leave open which way the turn
    // goes.
    EXPECT_NEAR(std::fabs(v[3].x), std::sqrt(0.5f) * k, 1e-5f);
    EXPECT_NEAR(std::fabs(v[3].z), std::sqrt(0.5f) * k, 1e-5f);
    // The view distance: 40 + 50 % of (60 - 40).
    const BaMatrix* m = BaFrameGetMatrix(track.backdrop->frame);
    EXPECT_FLOAT_EQ(m->right.x, 50.0f);
    EXPECT_FLOAT_EQ(m->up.y, 50.0f);
    EXPECT_FLOAT_EQ(m->at.z, 50.0f);
    // The model was brought to radius 1, so the scale of 50 is also the radius in the world.
    EXPECT_FLOAT_EQ(atomic->boundingRadius, 50.0f);
}

TEST_F(BackdropTest, ABackdropWithoutSizeIsDroppedButGivesTheSky) {
    Write(0.0f);
    ZrTrackDescBackdropRead(&track);
    EXPECT_EQ(track.backdrop, nullptr);
    // The colour is taken before the backdrop is dropped for its missing size, so the sky does not
    // fall back to another colour.
    EXPECT_TRUE(track.sky == (BaColour{10, 20, 30, 255}));
}

TEST_F(BackdropTest, DrawingTriesMirrorThenClampThenNearestAndPutsTheStatesBack) {
    Write(1.0f);
    ZrTrackDescBackdropRead(&track);
    ASSERT_NE(track.backdrop, nullptr);
    kvtest::RecordingDevice& r = device.recorder();
    BaDevice* block = BaDeviceGetBlock();
    // Known values to start from: the draw has to put back exactly these.
    block->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
    block->RenderStateSet(baRENDERSTATETEXTUREADDRESS, baTEXTUREADDRESSWRAP);
    block->RenderStateSet(baRENDERSTATETEXTUREMAG, baTEXTUREFILTERLINEAR);
    block->RenderStateSet(baRENDERSTATETEXTUREMIN, baTEXTUREFILTERLINEAR);

    BaCamera* camera = BaCameraCreate();
    BaFrame* frame = BaFrameCreate();
    BaRaster* raster = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
    BaRaster* depth = BaRasterCreate(64, 48, 0, baRASTERTYPEZBUFFER);
    ASSERT_TRUE(camera && frame && raster && depth);
    BaFrameGetMatrix(frame)->pos = {3.0f, 4.0f, 5.0f};
    // The position is written straight into the matrix, so the identity mark has to be cleared and
    // the frame marked dirty for the move to be taken up.
    BaFrameGetMatrix(frame)->identity = 0;
    BaFrameMarkDirty(frame);
    BaCameraSetFrame(camera, frame);
    BaCameraSetRaster(camera, raster);
    BaCameraSetZRaster(camera, depth);
    track.backdropHeight = 2.0f;

    auto draw = [&] {
        ASSERT_EQ(BaCameraBeginRender(camera), 1);
        // Cleared after the camera has begun, so that the record holds only what drawing the
        // backdrop does.
        r.clear();
        ZrTrackDescRenderBackdrop(&track);
        BaCameraEndRender(camera);
    };
    // The values given to one state, in order of the calls; a state set and then restored shows as
    // a pair.
    auto setsOf = [&](int32_t state) {
        std::vector<intptr_t> values;
        for (const auto& c : r.calls())
            if (c.kind == kvtest::CallKind::RenderStateSet && c.code == state) values.push_back(c.c);
        return values;
    };

    draw();
    EXPECT_EQ(setsOf(baRENDERSTATETEXTUREADDRESS), (std::vector<intptr_t>{baTEXTUREADDRESSMIRROR, baTEXTUREADDRESSWRAP}));
    // Mirror was accepted, so the later choices were not tried and the filters stay as they were.
    EXPECT_TRUE(setsOf(baRENDERSTATETEXTUREMAG).empty());
    EXPECT_EQ(setsOf(baRENDERSTATEZWRITEENABLE), (std::vector<intptr_t>{0, 1}));
    // The backdrop rides with the camera, raised along its up axis.
    const BaVector& at = BaFrameGetMatrix(track.backdrop->frame)->pos;
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    // The camera's height 4 plus the backdrop height 2.
    EXPECT_FLOAT_EQ(at.y, 6.0f);
    EXPECT_FLOAT_EQ(at.z, 5.0f);
    // The sky clear: the camera's raster in the sky colour.
    EXPECT_TRUE(device.pixel(raster, 10, 10) == (BaColour{10, 20, 30, 255}));

    // With the address state refused, mirror and clamp both fail and nearest filtering is what
    // remains. Both filters must then return to linear.
    r.refuseRenderState(baRENDERSTATETEXTUREADDRESS);
    draw();
    EXPECT_EQ(setsOf(baRENDERSTATETEXTUREMAG), (std::vector<intptr_t>{baTEXTUREFILTERNEAREST, baTEXTUREFILTERLINEAR}));
    EXPECT_EQ(setsOf(baRENDERSTATETEXTUREMIN), (std::vector<intptr_t>{baTEXTUREFILTERNEAREST, baTEXTUREFILTERLINEAR}));
    EXPECT_EQ(r.renderState(baRENDERSTATEZWRITEENABLE), 1);

    BaCameraDestroy(camera);
    BaFrameDestroy(frame);
    BaRasterDestroy(raster);
    BaRasterDestroy(depth);
}

// ---------------------------------------------------------------- minimap

TEST_F(BareTrackTest, TheMapSpansTheRoadBoundsInTheUpperMiddle) {
    // From the first gate (0, 0), the other gates' road edges (offsets -5
    // and 5) give the bounds x -5..105 and z 0..55.
    Ring(wtest::RectangleRing(0.0f, 0.0f, 100.0f, 50.0f, 1));
    BaRaster* picture = BaRasterCreate(8, 8, 0, baRASTERTYPETEXTURE);
    BaRaster* screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    ASSERT_TRUE(picture && screen);
    // The fractions are of the target's size: left 0.4 of 640 = 256, top 0.1 of 480 = 48, width
    // 0.2 of 640 = 128, which puts the right edge at 384.
    ASSERT_EQ(ZrTrackMapCreate(&track.map, picture, &track, 0.4f, 0.1f, 0.2f), 1);
    EXPECT_FLOAT_EQ(track.map.minimumX, -5.0f);
    EXPECT_FLOAT_EQ(track.map.minimumZ, 0.0f);
    EXPECT_FLOAT_EQ(track.map.inverseWidth, 1.0f / 110.0f);
    EXPECT_FLOAT_EQ(track.map.inverseDepth, 1.0f / 55.0f);

    // The map takes its pixel size from the current target, so the screen must be pushed before it
    // is drawn.
    ASSERT_EQ(BaRasterPushTarget(screen), 1);
    device.recorder().clear();
    ZrTrackDescRenderMap(&track);
    BaRasterPopTarget();
    const auto& calls = device.recorder().calls();
    const kvtest::DeviceCall* fan = nullptr;
    for (const auto& c : calls)
        if (c.kind == kvtest::CallKind::DrawPrimitive) fan = &c;
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(fan->code, baPRIMITIVETRIANGLEFAN);
    ASSERT_EQ(fan->c, 4);
    BaScreenVertex quad[4];
    std::memcpy(quad, fan->vertices.data(), sizeof quad);
    // 0.2 of 480 is 96, reduced by the road's depth over its width, 55 / 110. That makes 48, so
    // the bottom edge is at 96.
    const float h = 96.0f * (55.0f / 110.0f);
    const float expected[4][2] = {{384, 48}, {384, 48 + h}, {256, 48 + h}, {256, 48}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(quad[i].y, expected[i][1]) << i;
        EXPECT_EQ(quad[i].colour, zrTRACKMAPCOLOUR) << i;
    }
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTUREADDRESS), baTEXTUREADDRESSWRAP);
    // No texture stays selected after the draw, so the picture can be destroyed without the device
    // still referring to it.
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), 0);
    BaRasterDestroy(picture);
    BaRasterDestroy(screen);
}

TEST_F(BareTrackTest, ARoadWithoutWidthOrDepthHasNoMap) {
    Ring({{{0, 0, 0}, {0, 0, 1}}, {{0, 0, 10}, {0, 0, 1}}});
    // Gates on a line along z with no road offsets: no width.
    for (ZrWaypoint* w = track.waypoints->first->next; w != track.waypoints->first; w = w->next)
        w->leftRoad = w->rightRoad = 0.0f;
    BaRaster* picture = BaRasterCreate(8, 8, 0, baRASTERTYPETEXTURE);
    // A road without width is no failure: the call returns 1 and leaves the raster null, which
    // makes the render draw nothing. The inverse width would otherwise be a division by zero.
    EXPECT_EQ(ZrTrackMapCreate(&track.map, picture, &track, 0.4f, 0.1f, 0.2f), 1);
    EXPECT_EQ(track.map.raster, nullptr);
    device.recorder().clear();
    ZrTrackMapRender(&track.map);
    EXPECT_EQ(device.recorder().count(kvtest::CallKind::DrawPrimitive, baPRIMITIVETRIANGLEFAN), 0);
    BaRasterDestroy(picture);
}

struct MapArrowsTest : BareTrackTest {
    ZrObjBike bikes[4]{};
    BaRaster* picture = nullptr;
    BaRaster* screen = nullptr;

    void SetUp() override {
        BareTrackTest::SetUp();
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        // Added from last to first, so that bike 0 ends up at the head of the list. With bike 2 as
        // the player, bikes 0 and 1 are then ahead and bike 3 is behind.
        for (int i = 3; i >= 0; --i) {
            bikes[i].raceLink.next = bikes[i].raceLink.prev = &bikes[i].raceLink;
            bikes[i].rear.matrix.at = {0.0f, 0.0f, 2.0f};
            bikes[i].rear.matrix.pos = {-5.0f, 0.0f, 0.0f};
            ZrBikeListAdd(&bikes[i]);
        }
        picture = BaRasterCreate(8, 8, 0, baRASTERTYPETEXTURE);
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        Ring(wtest::RectangleRing(0.0f, 0.0f, 100.0f, 50.0f, 1));
        ASSERT_EQ(ZrTrackMapCreate(&track.map, picture, &track, 0.4f, 0.1f, 0.2f), 1);
    }
    void TearDown() override {
        // The bikes are members of this fixture. The global list and the player pointer must let
        // go of them before they vanish.
        for (ZrObjBike& b : bikes) ZrBikeListRemove(&b);
        _zrgGGlobals.opPlayerBike = nullptr;
        _zrgGGlobals.nGameClock = 0;
        BaRasterDestroy(picture);
        BaRasterDestroy(screen);
        BareTrackTest::TearDown();
    }

    // The arrows drawn: colour and vertices of each triangle list.
    std::vector<std::vector<BaScreenVertex>> Arrows() {
        BaRasterPushTarget(screen);
        device.recorder().clear();
        ZrTrackMapRender(&track.map);
        BaRasterPopTarget();
        std::vector<std::vector<BaScreenVertex>> arrows;
        for (const auto& c : device.recorder().calls()) {
            // The map picture is drawn as a fan and each arrow as a triangle list, so the kind of
            // primitive tells them apart.
            if (c.kind != kvtest::CallKind::DrawPrimitive || c.code != baPRIMITIVETRIANGLELIST) continue;
            std::vector<BaScreenVertex> v(size_t(c.c));
            std::memcpy(v.data(), c.vertices.data(), v.size() * sizeof(BaScreenVertex));
            arrows.push_back(v);
        }
        return arrows;
    }
};

TEST_F(MapArrowsTest, BikesAheadAreReddishBehindBluishAndThePlayerBlinksGreen) {
    _zrgGGlobals.opPlayerBike = &bikes[2];
    _zrgGGlobals.nGameClock = 0x1280;  // low byte 128: the player's arrow shows
    std::vector<std::vector<BaScreenVertex>> arrows = Arrows();
    ASSERT_EQ(arrows.size(), 4u);
    // The shade falls by 24 with each place in the list: 96, 72, 48, 24. The third place is the
    // player's, so 48 is not seen. Bikes ahead have the shade in green and blue, bikes behind in
    // red and green. The player's arrow is drawn last, over the others.
    EXPECT_EQ(arrows[0][0].colour, 0xC0FF6060u);  // c = 96
    EXPECT_EQ(arrows[1][0].colour, 0xC0FF4848u);  // c = 72
    EXPECT_EQ(arrows[2][0].colour, 0xC01818FFu);  // the fourth: c = 24
    EXPECT_EQ(arrows[3][0].colour, zrTRACKMAPPLAYERCOLOUR);
    for (const auto& a : arrows) ASSERT_EQ(a.size(), 3u);

    // On the road's minimum corner, heading +z (down the screen): the
    // arrow centres on the map's top left corner.
    const std::vector<BaScreenVertex>& a = arrows[0];
    EXPECT_FLOAT_EQ(a[0].x, 256.0f);
    // The tip is 6 below the centre and the base 6 above it, so the arrow is 12 long and 6 wide
    // although the heading vector has length 2.
    EXPECT_FLOAT_EQ(a[0].y, 48.0f + 6.0f);
    EXPECT_FLOAT_EQ(a[1].y, 48.0f - 6.0f);
    EXPECT_FLOAT_EQ(std::fabs(a[1].x - a[2].x), 6.0f);

    _zrgGGlobals.nGameClock = 0x127F;  // low byte 127: hidden
    EXPECT_EQ(Arrows().size(), 3u);
    _zrgGGlobals.opPlayerBike = nullptr;  // a demo: every bike reddish, no player arrow
    arrows = Arrows();
    ASSERT_EQ(arrows.size(), 4u);
    EXPECT_EQ(arrows[3][0].colour, 0xC0FF1818u);
}

}  // namespace
