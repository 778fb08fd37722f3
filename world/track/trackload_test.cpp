// The race load of a track from its archive, its purge, the menu data,
// the high-score tables and the menu 3D map, on a small track made here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/lights/lights.h"
#include "engine/memory/testing/counting_memory.h"
#include "platform/cdaudio/cdaudio.h"
#include "engine/pipeline/pipeline.h"
#include "engine/storage/compoundfs.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "world/effects/trails.h"
#include "world/testing/track_testing.h"
#include "world/testing/world_testing.h"
#include "world/track/clumps.h"
#include "world/track/trackdesc.h"

namespace {

using wtest::Entry;
using wtest::Value;

// The test of bad data fills this by position, so a new field belongs at the end; one put in
// between would shift the values there.
struct Options {
    bool backdrop = true;
    bool loadingPicture = true;
    std::string flares;  // the text of "flares.dat"; empty: none
    // The world has sectors 0 to 3, so adding 4 moves each row past the end.
    int32_t pvsSector = 0;  // added to every visibility row's sector number
    bool local = true;      // the .loc archive
    bool trackTable = true;
    bool nameSound = true;  // "name.wav"
    std::string trails;  // the atlas texture of table "trails"; empty: no table
};

// The sun's state when the engine's sector drawing runs.
const BaLightSource* gSun = nullptr;
// Gets one entry for each sector drawn, so its length also tells how often the drawing ran.
std::vector<uint32_t> gSunWhileDrawing;
// Takes the place of the engine's own sector drawing and notes whether the sun is switched on at
// that moment.
int drawSector(int32_t, BaWorldSector*) {
    gSunWhileDrawing.push_back(gSun->active);
    return 1;
}

struct TrackLoadTest : wtest::WorldFixture {
    std::string program;
    // Points into the track list, which owns the record. After ZrTrackDescClose it must be found
    // again or set to null, because TearDown purges through it.
    ZrTrackDesc* track = nullptr;
    BaTexDictionary* race = nullptr;
    // The first pixel of the sky texture, which is the sky colour expected when the backdrop is
    // textured.
    BaColour skyCorner{};

    void SetUp() override {
        WorldFixture::SetUp();
        ASSERT_TRUE(folder.makeFolder("prog") && folder.makeFolder("prog/tracks"));
        program = folder.host("prog") + "/";
        // The settings file names its own folder, so the program looks for tracks below
        // prog/tracks, where MakeTrack puts the archives.
        ASSERT_TRUE(folder.makeFile("prog/gameinst.ini", "CD=" + program + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(program.c_str()), 1);
        // At 100 percent the view distance equals the track's far clip, whatever the low clip is.
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        gdGCurrentGameData.nGraphicsTextureDetail = 0;
        gdGCurrentGameData.nDifficulty = 0;
        gdGCurrentGameData.bTrackReverseMode = 0;
    }
    // The purge needs the record, so it comes before the list is closed. The race's dictionary
    // goes after the purge, because the loaded track uses its textures.
    void TearDown() override {
        if (track) ZrTrackDescPurge(&track->header);
        ZrTrackDescClose();
        EndRace();
        ZrAppSeamsReset();
        BaImageSetPath("");
        WorldFixture::TearDown();
    }

    // The race's own texture dictionary, as the game open makes one.
    void BeginRace() {
        // Pushed, it becomes the current dictionary for the load that follows. Call this before
        // ZrTrackDescReference, and EndRace after the purge.
        race = BaTexDictionaryCreate();
        ASSERT_NE(race, nullptr);
        ASSERT_EQ(ZrTexDictionaryPush(race), 1);
    }
    void EndRace() {
        // A test may have ended the race already, so a second call does nothing. The pop comes
        // before the destroy, so that the stack of dictionaries never holds a freed one.
        if (!race) return;
        ZrTexDictionaryPop();
        BaTexDictionaryDestroy(race);
        race = nullptr;
    }

    std::string Database(const Options& o) {
        BaDatabase* db = BaDatabaseCreate("ring");
        // With the other name the database is still well formed but has no "track" table, which is
        // how a file that is no track is made.
        EXPECT_TRUE(wtest::AddTable(db, o.trackTable ? "track" : "trackx",
                                    {{"name", BA_DB_CHARARRAY, 50},
                                     {"difficulty", BA_DB_INTEGER, 1},
                                     {"menu_rotat", BA_DB_REAL, 1},
                                     {"directional", BA_DB_REAL, 1},
                                     {"lightdirection", BA_DB_REAL, 3},
                                     {"farclip", BA_DB_REAL, 1},
                                     {"loadingcount", BA_DB_INTEGER, 1}},
                                    {{"Ring Road", 0, 2.5f, 1.5f, std::vector<float>{0, 2, 0}, 100.0f, 700}}));
        // Eight gates, 80 apart, at height 150; they are the ids 0 to 7 that the load tests
        // expect.
        EXPECT_TRUE(wtest::AddWaypointTable(db, wtest::RectangleRing(120.0f, 120.0f, 160.0f, 160.0f, 2, 150.0f)));
        EXPECT_TRUE(wtest::AddTable(db, "surfaces",
                                    {{"texture", BA_DB_CHARARRAY, 10},
                                     {"type", BA_DB_INTEGER, 1},
                                     {"friction", BA_DB_REAL, 1},
                                     {"drag", BA_DB_REAL, 1},
                                     {"collision", BA_DB_INTEGER, 1}},
                                    {{"road", 0, 1.0f, 1.0f, 1}, {"grass", 2, 0.5f, 2.0f, 1}}));
        if (!o.trails.empty()) {
            EXPECT_TRUE(wtest::AddTable(db, "trails",
                                        {{"tex", BA_DB_CHARARRAY, 30},
                                         {"texmask", BA_DB_CHARARRAY, 30},
                                         {"softness", BA_DB_REAL, 1},
                                         {"height", BA_DB_REAL, 1},
                                         {"width", BA_DB_REAL, 1},
                                         {"opacity", BA_DB_REAL, 1}},
                                        {{o.trails.c_str(), "", 0.2f, 0.03f, 0.09f, 0.7f}}));
        }
        std::vector<std::vector<Value>> pvs;
        // One row for each of the 8 gates, with the sectors repeating after four: gate 5 sees
        // sector 5 % 4 = 1. With pvsSector 4 it would name sector 5, which the world lacks.
        for (int32_t w = 0; w < 8; ++w) pvs.push_back({w, w % 4 + o.pvsSector});
        EXPECT_TRUE(wtest::AddTable(db, "pvs", {{"waypoint", BA_DB_INTEGER, 1}, {"sector", BA_DB_INTEGER, 1}}, pvs));
        // Scrambled once all the tables are in and just before the bytes are taken, so the archive
        // holds the scrambled form.
        BaDatabaseScramble(db, BA_DB_KEY_DESCRIPTION);
        std::string bytes = wtest::ChunkBytes(baCHUNKDATABASE, db);
        BaDatabaseDestroy(db);
        return bytes;
    }

    // prog/tracks/ring.rem and ring.loc.
    void MakeTrack(const Options& o = {}) {
        std::vector<Entry> entries;
        BaTexDictionary* textures = BaTexDictionaryCreate();
        BaTexture* road = MakeTexture("road", "", 8, 8, 1);
        BaTexture* grass = MakeTexture("grass", "", 8, 8, 2);
        BaTexture* map = MakeTexture("map", "mapm", 16, 16, 3);
        BaTexture* sky = MakeTexture("sky", "", 4, 4, 4);
        ASSERT_TRUE(textures && road && grass && map && sky);
        // Read now, because the texture goes with the dictionary at the end of this part.
        BaRasterReadPixel(&skyCorner, sky->raster, 0, 0);
        // The dictionary takes the textures over. The world and the clumps that refer to them must
        // therefore be written out and destroyed before it is.
        for (BaTexture* t : {road, grass, map, sky}) BaTexDictionaryAddTexture(textures, t);
        entries.push_back({"tex0.dic", wtest::ChunkBytes(zrCHUNKDICTIONARY, textures)});

        BaWorld* world = wtest::SlabWorld(4);
        // The order gives the material numbers the tests rely on: 0 and 1 share the road, 2 has no
        // texture and 3 is the grass. The cast gives the list's elements one type.
        for (BaTexture* t : {road, road, static_cast<BaTexture*>(nullptr), grass}) {
            BaMaterial* m = BaMaterialCreate();
            if (t) BaMaterialSetTexture(m, t);
            BaMaterialListAppend(&world->materials, m);
        }
        entries.push_back({"track.bsp", wtest::ChunkBytes(baCHUNKWORLD, world)});
        BaWorldDestroy(world);

        // Made at size 3 so that the scaling to unit size has something to do. Its colour differs
        // from the texture, so a sky taken from the material would be noticed.
        BaClump* backdrop = wtest::PyramidClump(sky, {10, 20, 30, 255}, 3.0f);
        BaClump* map3D = wtest::PyramidClump(nullptr, {200, 100, 50, 255}, 1.0f);
        if (o.backdrop) entries.push_back({"backdrop.dff", wtest::ChunkBytes(baCHUNKCLUMP, backdrop)});
        entries.push_back({"3dmap.dff", wtest::ChunkBytes(baCHUNKCLUMP, map3D)});
        ZrClumpDestroy(backdrop);
        ZrClumpDestroy(map3D);
        BaTexDictionaryDestroy(textures);

        if (o.loadingPicture) {
            BaImage* picture = wtest::PatternImage(8, 6, 5);
            // The image writer needs a real file, so the picture goes through the host folder and
            // its bytes are then packed under the archive name.
            ASSERT_EQ(BaImageWrite(picture, folder.host("loadP").c_str()), 1);
            BaImageDestroy(picture);
            entries.push_back({"loadP.bmp", folder.contents("loadP")});
        }
        if (o.nameSound) entries.push_back({"name.wav", wtest::NameSoundFile()});
        if (!o.flares.empty()) entries.push_back({"flares.dat", o.flares});
        entries.push_back({"database.ddb", Database(o)});
        // An empty entry means that writing it failed; stopping here names the culprit, where the
        // load would just fail later.
        for (const Entry& e : entries) ASSERT_FALSE(e.bytes.empty()) << e.name;
        ASSERT_TRUE(wtest::MakeArchive(folder.host("prog/tracks/ring.rem"), entries));
        if (o.local) {
            // An archive with no entries is enough: the high scores are added to it when they are
            // first written.
            ASSERT_TRUE(wtest::MakeArchive(folder.host("prog/tracks/ring.loc"), {}));
        }
    }

    void Open() {
        ASSERT_EQ(ZrTrackDescOpen(), 1);
        // The file is ring.rem, so finding it as "RING" shows that names are matched in any case.
        track = ZrTrackDescFind("RING");
        ASSERT_NE(track, nullptr);
    }

    // The gate ids in driving order. The list is circular, so the walk starts at the first gate
    // and ends on meeting it again; it needs a loaded track with at least one gate.
    std::vector<int> Ids() {
        std::vector<int> ids;
        ZrWaypoint* w = track->waypoints->first;
        do {
            ids.push_back(w->id);
            w = w->next;
        } while (w != track->waypoints->first);
        return ids;
    }

    // Looks for a file in the track's local archive. The archive is unmounted before returning, so
    // that the next call into the track code can mount its own.
    bool LocalHas(const char* name) {
        if (!BaCompoundFileMount(folder.host("prog/tracks/ring.loc").c_str(), baCOMPOUNDFILEREAD)) return false;
        BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
        if (s) BaStreamClose(s, nullptr);
        BaCompoundFileUnmount();
        return s != nullptr;
    }
};

TEST_F(TrackLoadTest, TheListReadKeepsTheMenuSettingsOnly) {
    MakeTrack();
    Open();
    EXPECT_FLOAT_EQ(track->menuRotation, 2.5f);
    EXPECT_FLOAT_EQ(track->directionalIntensity, 1.5f);
    // The table has (0, 2, 0).
    EXPECT_FLOAT_EQ(track->lightDirection.y, 1.0f);  // normalised
    EXPECT_EQ(ZrTrackDescIsLoaded(track), 0);
    // World and gates are left for ZrTrackDescReference, so listing many tracks does not load
    // them.
    EXPECT_EQ(track->world, nullptr);
    EXPECT_EQ(track->waypoints, nullptr);
}

TEST_F(TrackLoadTest, AnArchiveWithoutTrackSettingsIsNoTrack) {
    Options o;
    o.trackTable = false;
    MakeTrack(o);
    // The unusable archive is passed over and does not fail the reading of the list, which just
    // ends up empty.
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    EXPECT_EQ(ZrTrackDescFind("ring"), nullptr);
    EXPECT_EQ(ZrDescListFirst(ZrTrackDescGetList()), nullptr);
}

TEST_F(TrackLoadTest, ARaceLoadForwardAndReversedThenThePurge) {
    MakeTrack();
    Open();
    // The same record is loaded twice. The second pass works only if the purge of the first left
    // it ready for another load.
    for (int32_t forward : {1, 0}) {
        BeginRace();
        ASSERT_EQ(ZrTrackDescReference(track, forward), 1) << forward;
        EXPECT_EQ(ZrTrackDescIsLoaded(track), 1);
        // Reversed, gate 0 stays the first and the others follow from the far end, so the start
        // line keeps its place.
        EXPECT_EQ(Ids(), forward ? (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})
                                 : (std::vector<int>{0, 7, 6, 5, 4, 3, 2, 1}));
        // One gate's share of a lap: 1 / 8.
        EXPECT_FLOAT_EQ(track->lapFactor, 0.125f);
        EXPECT_EQ(track->numSurfaces, 2);
        EXPECT_EQ(track->materialSurfaces[2], &track->defaultSurface);
        EXPECT_FLOAT_EQ(track->materialSurfaces[3]->friction, 0.5f);
        EXPECT_EQ(track->light.active, 1u);
        EXPECT_FLOAT_EQ(track->light.intensity, 1.5f);
        // The table's light direction points up and the light itself shines the opposite way,
        // down.
        EXPECT_FLOAT_EQ(track->lightMatrix.at.y, -1.0f);
        EXPECT_FLOAT_EQ(track->lightMatrix.right.z, 1.0f);  // the fallback axis: the sun overhead
        EXPECT_EQ(track->world->renderCallback, ZrTrackDescSectorRender);
        // World materials: textured ones in mode 48, the untextured one in
        // mode 12, all with flag bit 0.
        for (int32_t i = 0; i < BaWorldGetNumMaterials(track->world); ++i) {
            const BaMaterial* m = BaWorldGetMaterial(track->world, i);
            EXPECT_EQ(m->mode & 1u, 1u) << i;
            EXPECT_EQ(BaMaterialModeBase(m->mode), i == 2 ? uint32_t(baMATERIALMODEUNTEXTURED)
                                                          : uint32_t(baMATERIALMODETEXTURED48))
                << i;
        }
        EXPECT_NE(track->map.raster, nullptr);
        ASSERT_NE(track->visibilityTable, nullptr);
        EXPECT_EQ(track->waypoints->first->numVisibleSectors, 1);
        // No sector counts as visible until ZrTrackDescSetVisibility has marked some for a gate.
        for (BaWorldSector* s : wtest::Sectors(track->world)) EXPECT_EQ(s->reserved, 0u);

        // The backdrop: unit size, scaled to the view distance.
        ASSERT_NE(track->backdrop, nullptr);
        EXPECT_FLOAT_EQ(ZrTrackDescGetViewDistance(track), 100.0f);
        EXPECT_FLOAT_EQ(BaFrameGetMatrix(track->backdrop->frame)->right.x, 100.0f);
        // The file's model was of size 3. The result is 100 and not a multiple of it, so the model
        // was brought to radius 1 before the scaling.
        EXPECT_FLOAT_EQ(BaClumpGetFirstAtomic(track->backdrop)->boundingRadius, 100.0f);
        EXPECT_TRUE(track->sky == skyCorner);

        // A visible sector is drawn with the sun out of the pipeline.
        gSun = &track->light;
        gSunWhileDrawing.clear();
        BaWorldSetDefaultRenderCallback(drawSector);
        // Marks the sectors listed for the second gate. One of them is then drawn by a direct call
        // to the track's render callback, with no camera needed.
        ZrTrackDescSetVisibility(track, track->waypoints->first->next);
        BaWorldSector* seen = track->waypoints->first->next->visibleSectors[0];
        EXPECT_EQ(seen->reserved, 1u);
        EXPECT_EQ(ZrTrackDescSectorRender(baDRAWINSTANCED, seen), 1);
        // The braces make a list of one entry, 0: the drawing ran once and the sun was off during
        // it. The next check shows it was switched on again.
        EXPECT_EQ(gSunWhileDrawing, std::vector<uint32_t>{0});
        EXPECT_EQ(track->light.active, 1u);
        // The callback belongs to the engine and not to this track, so it is taken back before
        // other worlds are drawn.
        BaWorldSetDefaultRenderCallback(nullptr);

        // The record itself stays in the list; the purge drops the race data and leaves the
        // pointers null for the next pass.
        ASSERT_EQ(ZrTrackDescPurge(&track->header), 1);
        EXPECT_EQ(ZrTrackDescIsLoaded(track), 0);
        EXPECT_EQ(track->world, nullptr);
        EXPECT_EQ(track->waypoints, nullptr);
        EXPECT_EQ(track->backdrop, nullptr);
        EXPECT_EQ(track->visibilityTable, nullptr);
        EXPECT_EQ(track->light.active, 0u);
        EndRace();
    }
}

TEST_F(TrackLoadTest, ADeviceWithTinyTexturesKeepsOnlyTheSkyColourAndNoBackdropMeansBlack) {
    device.recorder().answer(baDEVICEGETMAXTEXTURESIZE, [](void* a, void*, intptr_t) -> uint32_t {
        *static_cast<int32_t*>(a) = 16;
        return 1;
    });
    MakeTrack();
    Open();
    BeginRace();
    ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
    EXPECT_EQ(track->backdrop, nullptr);
    EXPECT_TRUE(track->sky == skyCorner);
    ZrTrackDescPurge(&track->header);
    EndRace();
    // The list must be closed before the archive is written again, and Open then finds the new
    // record.
    ZrTrackDescClose();

    Options o;
    o.backdrop = false;
    MakeTrack(o);
    Open();
    BeginRace();
    ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
    EXPECT_EQ(track->backdrop, nullptr);
    // With no backdrop file there is nothing to take a colour from.
    EXPECT_TRUE(track->sky == (BaColour{0, 0, 0, 255}));
}

TEST_F(TrackLoadTest, BadDataFailsTheLoadWithNothingLeft) {
    const struct {
        const char* what;
        // Filled in field order: the third value is the flares text, the fourth the number added
        // to the sectors. In the second case the rows name sectors 4 to 7 of a world that has 0 to
        // 3.
        Options options;
    } cases[] = {
        {"a damaged flares.dat", {true, true, "2.0\n0.5\n40\n", 0, true, true, true, ""}},
        {"a visibility row beyond the world", {true, true, "", 4, true, true, true, ""}},
    };
    for (const auto& c : cases) {
        MakeTrack(c.options);
        Open();
        BeginRace();
        // No purge is called after this, so the checks below see what the failed load itself
        // cleaned up.
        EXPECT_EQ(ZrTrackDescReference(track, 1), 0) << c.what;
        EXPECT_EQ(ZrTrackDescIsLoaded(track), 0) << c.what;
        EXPECT_EQ(track->world, nullptr) << c.what;
        EXPECT_EQ(track->waypoints, nullptr) << c.what;
        EXPECT_EQ(track->light.active, 0u) << c.what;
        // The archive was unmounted: another can be mounted.
        EXPECT_EQ(ZrDescCompoundFileMount(&track->header, zrDESCLOCAL, baCOMPOUNDFILEREAD), 1) << c.what;
        ZrDescCompoundFileUnmount(&track->header);
        EndRace();
        ZrTrackDescClose();
        // The record went with the list, and TearDown must not purge it.
        track = nullptr;
    }
}

std::vector<std::string> gSteps;
int gFailingStep = 0;  // 1 animations, 3 effects
// Notes the step before deciding whether to fail, so a failing open also appears in the list.
int stepOpen(int step, const char* name) {
    gSteps.push_back(std::string("open ") + name);
    return gFailingStep == step ? 0 : 1;
}
int animationsOpen(ZrTrackDesc*) { return stepOpen(1, "animations"); }
void animationsClose(ZrTrackDesc*) { gSteps.push_back("close animations"); }
int effectsOpen(ZrTrackDesc*) { return stepOpen(3, "effects"); }
void effectsClose(ZrTrackDesc*) { gSteps.push_back("close effects"); }

TEST_F(TrackLoadTest, TheLaterStepsOfTheLoadAreUndoneInReverseWhenOneFails) {
    Options o;
    o.trails = "road";
    MakeTrack(o);
    Open();
    ZrAppSeams* seams = ZrAppSeamsGet();
    // Replaces the table's functions with ones that only note their calls. TearDown resets the
    // table.
    seams->TrackAnimationsOpen = animationsOpen;
    seams->TrackAnimationsClose = animationsClose;
    seams->TrackEffectsOpen = effectsOpen;
    seams->TrackEffectsClose = effectsClose;
    // The trails open between the animations and the effects: their pool
    // lives while the race data does.
    const std::vector<std::vector<std::string>> expected = {
        {"open animations", "open effects", "close effects", "close animations"},
        {"open animations"},
        {},
        {"open animations", "open effects", "close animations"},
    };
    // The number picks the row of expected above; row 2 is empty and not used, since no function
    // here answers to step 2.
    for (int failing : {0, 1, 3}) {
        gFailingStep = failing;
        gSteps.clear();
        _cdCallsReset();
        BeginRace();
        EXPECT_EQ(ZrTrackDescReference(track, 1), failing ? 0 : 1) << failing;
        EXPECT_EQ(ZrTrackDescIsLoaded(track), failing ? 0 : 1) << failing;
        // The pool exists only after a whole load. With step 3 failing the trails had been opened,
        // so this shows they were closed again.
        EXPECT_EQ(_kvTrailsGetPool() != nullptr, failing == 0) << failing;
        // Called after failed loads too. It must then add no close to the list, since the load has
        // already undone its steps: a step that failed to open is not closed, the ones before it
        // are.
        ZrTrackDescPurge(&track->header);
        EXPECT_EQ(_kvTrailsGetPool(), nullptr) << failing;
        EXPECT_EQ(gSteps, expected[size_t(failing)]) << failing;
        EXPECT_EQ(_cdCalls().stops, failing ? 0 : 1) << failing;  // the purge of a loaded track stops the music
        EXPECT_EQ(track->world, nullptr) << failing;
        EXPECT_EQ(track->light.active, 0u) << failing;
        EndRace();
    }
}

TEST_F(TrackLoadTest, AMissingTrailAtlasFailsTheLoadAfterTheAnimations) {
    Options o;
    o.trails = "nosuch";
    MakeTrack(o);
    Open();
    ZrAppSeams* seams = ZrAppSeamsGet();
    seams->TrackAnimationsOpen = animationsOpen;
    seams->TrackAnimationsClose = animationsClose;
    seams->TrackEffectsOpen = effectsOpen;
    seams->TrackEffectsClose = effectsClose;
    // Both are globals and keep their values from an earlier test, so they are set here.
    gFailingStep = 0;
    gSteps.clear();
    BeginRace();
    EXPECT_EQ(ZrTrackDescReference(track, 1), 0);
    // The animations were opened and are closed again. The effects come after the trails, so they
    // were never reached.
    EXPECT_EQ(gSteps, (std::vector<std::string>{"open animations", "close animations"}));
    EXPECT_EQ(_kvTrailsGetPool(), nullptr);
    EXPECT_EQ(track->world, nullptr);
    EndRace();
}

TEST_F(TrackLoadTest, ALoadFailingAtEachStepThenThePurgeLeavesTheMemoryWhereItWas) {
    Options o;
    o.trails = "road";  // the trails' pool and atlas take their part
    MakeTrack(o);
    Open();
    // Once whole, so that the engine's pools hold what a load needs.
    BeginRace();
    // What the engine makes once and keeps would otherwise be counted as left behind by the first
    // load under the counter.
    ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
    ZrTrackDescPurge(&track->header);
    EndRace();

    kvtest::CountedMemory counted;
    counted.save();
    int loaded = 0;
    int attempts = 0;
    // Each pass allows one allocation more than the last, so the point of failure moves through
    // the whole load until one succeeds. The limit of 2000 ends the loop if none ever does.
    for (int budget = 0; !loaded && budget < 2000; ++budget, ++attempts) {
        counted.start(budget);
        race = BaTexDictionaryCreate();
        // If the push fails there is nothing to pop, and the dictionary alone is destroyed.
        if (race && ZrTexDictionaryPush(race)) {
            // Even budgets load forward, odd ones reversed, so both ways meet failures.
            loaded = ZrTrackDescReference(track, budget % 2);
            ZrTrackDescPurge(&track->header);
            ZrTexDictionaryPop();
        }
        if (race) BaTexDictionaryDestroy(race);
        race = nullptr;
        counted.stop();
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        // One block left behind would show in every later pass, so the first report is enough.
        if (kvtest::CountedMemory::blocksHeld != 0) break;
    }
    EXPECT_EQ(loaded, 1);
    // Shows that the budget really made loads fail: success at the first try would give 1 attempt.
    EXPECT_GT(attempts, 5);
}

// ---------------------------------------------------------------- menu data

TEST_F(TrackLoadTest, MenuDataKeepsItsLoadingCountForTheRun) {
    MakeTrack();
    Open();
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    // Refers to the record's own member, so it shows changes made by later calls. It is not to be
    // used after the list is closed.
    const ZrTrackDescMenuData& data = track->menuData;
    EXPECT_NE(data.loadingPicture, nullptr);
    EXPECT_EQ(data.nameSound, nullptr);  // the sound library is closed
    EXPECT_STREQ(data.displayName, "Ring Road");
    EXPECT_STREQ(data.descName, "ring");
    EXPECT_EQ(data.owner, track);
    EXPECT_EQ(data.loadingCount, 700);
    // Stands for a race that has changed the count. Closing and opening the menu data must keep
    // 250 and not read 700 from the archive again.
    track->menuData.loadingCount = 250;
    ZrTrackDescMenuDataClose(track);
    EXPECT_EQ(data.loadingPicture, nullptr);
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    EXPECT_EQ(data.loadingCount, 250);
    ZrTrackDescMenuDataClose(track);

    // The next run reads the archive's value again.
    ZrTrackDescClose();
    Open();
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    // Read through the new track pointer, because data still refers to the record of the closed
    // list.
    EXPECT_EQ(track->menuData.loadingCount, 700);
    ZrTrackDescMenuDataClose(track);
}

TEST_F(TrackLoadTest, MenuDataNeedsTheLoadingPicture) {
    Options o;
    o.loadingPicture = false;
    MakeTrack(o);
    Open();
    // The picture is required and its lack fails the call, while a missing name sound does not.
    EXPECT_EQ(ZrTrackDescMenuDataOpen(track), 0);
    EXPECT_EQ(track->menuData.loadingPicture, nullptr);
    // The archive was unmounted.
    EXPECT_EQ(ZrDescCompoundFileMount(&track->header, zrDESCREMOTE, baCOMPOUNDFILEREAD), 1);
    ZrDescCompoundFileUnmount(&track->header);
}

TEST_F(TrackLoadTest, ANameSoundThatTakesNoImageIsDestroyed) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    MakeTrack();
    Open();
    // Compared before and after, so that buffers the library holds for itself do not matter.
    const int buffers = HaTestLiveBuffers();
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    SnSound* sound = track->menuData.nameSound;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->header.dataSize, 4410);
    EXPECT_EQ(HaTestLiveBuffers(), buffers + 1) << "its buffer";
    ZrTrackDescMenuDataClose(track);
    EXPECT_EQ(track->menuData.nameSound, nullptr);
    EXPECT_EQ(sound->master, nullptr) << "destroyed at the close";
    EXPECT_EQ(HaTestLiveBuffers(), buffers);

    // Without a device the sound gets no buffer, takes no image and goes.
    SnDeviceClose();
    ::testing::internal::CaptureStderr();
    // The library is still open but has no device. The call must succeed without the sound and
    // print nothing.
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    EXPECT_EQ(track->menuData.nameSound, nullptr);
    ZrTrackDescMenuDataClose(track);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the spoken name is optional";
}

TEST_F(TrackLoadTest, ATrackWithoutSpokenNameHasNoNameSound) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    Options o;
    o.nameSound = false;
    MakeTrack(o);
    Open();
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    EXPECT_EQ(track->menuData.nameSound, nullptr);
    EXPECT_NE(track->menuData.loadingPicture, nullptr);
    ZrTrackDescMenuDataClose(track);
}

// ---------------------------------------------------------------- high scores

uint32_t changedFlag(const KvHighScoreTable* table) {
    // The changed flag is the first four bytes of a table, copied out here without relying on its
    // declaration.
    uint32_t flag;
    std::memcpy(&flag, table, 4);
    return flag;
}

TEST_F(TrackLoadTest, AReverseRacesEmptyTablesAreWrittenAtTheCloseAndReadBack) {
    MakeTrack();
    Open();
    gdGCurrentGameData.bTrackReverseMode = 1;
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(track), 1);
    ASSERT_TRUE(track->raceHighScores && track->lapHighScores);
    // The local archive has no files yet, so both tables are new. They start out as changed, which
    // makes the close write them.
    EXPECT_EQ(changedFlag(track->raceHighScores), 1u);
    EXPECT_EQ(changedFlag(track->lapHighScores), 1u);
    ASSERT_NE(ZrTrackDescHighScoreDataClose(track), 0);
    EXPECT_EQ(track->raceHighScores, nullptr);
    EXPECT_TRUE(LocalHas("hsrrev.dat"));
    EXPECT_TRUE(LocalHas("hslrev.dat"));
    // The reverse mode picks the file names, and the forward records are left alone.
    EXPECT_FALSE(LocalHas("hsrfwd.dat"));

    // Read back as written (its changed flag with it).
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(track), 1);
    ASSERT_NE(track->raceHighScores, nullptr);
    EXPECT_EQ(changedFlag(track->raceHighScores), 1u);
    // A table whose changed flag is 0 is not written again; a changed one is.
    const uint32_t unchanged = 0;
    // The flag is cleared on the race table alone, then both tables are altered. The race table's
    // 7 must be lost and its old 0 read back, while the lap table still has its flag and keeps the
    // 9.
    std::memcpy(track->raceHighScores, &unchanged, 4);
    reinterpret_cast<uint8_t*>(track->raceHighScores)[100] = 7;
    reinterpret_cast<uint8_t*>(track->lapHighScores)[100] = 9;
    ASSERT_NE(ZrTrackDescHighScoreDataClose(track), 0);
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(track), 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(track->raceHighScores)[100], 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(track->lapHighScores)[100], 9);
    ASSERT_NE(ZrTrackDescHighScoreDataClose(track), 0);
}

TEST_F(TrackLoadTest, ATrackWithoutItsLocalArchiveCannotKeepRecords) {
    Options o;
    o.local = false;
    MakeTrack(o);
    Open();
    EXPECT_EQ(ZrTrackDescHighScoreDataOpen(track), 0);
    EXPECT_EQ(track->raceHighScores, nullptr);
    // Nothing was opened, so there is nothing to write, and the close reports that with 0.
    EXPECT_EQ(ZrTrackDescHighScoreDataClose(track), 0);
}

// ---------------------------------------------------------------- 3D map

TEST_F(TrackLoadTest, CarouselCopiesOfThe3DMapShareItsGeometry) {
    MakeTrack();
    Open();
    // The first call reads the model and keeps it in the track; each call hands out a clump of its
    // own that the caller must destroy.
    BaClump* a = ZrTrackDesc3DMapCreate(track);
    BaClump* b = ZrTrackDesc3DMapCreate(track);
    ASSERT_TRUE(a && b && track->map3D);
    BaGeometry* kept = BaAtomicGetGeometry(BaClumpGetFirstAtomic(track->map3D));
    EXPECT_EQ(BaAtomicGetGeometry(BaClumpGetFirstAtomic(a)), kept);
    EXPECT_EQ(BaAtomicGetGeometry(BaClumpGetFirstAtomic(b)), kept);
    // Destroying a copy gives up one hold on the shared geometry. The next copy still finds the
    // pyramid's 4 triangles, so the kept model was not touched.
    BaClumpDestroy(a);
    BaClump* c = ZrTrackDesc3DMapCreate(track);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(BaGeometryGetNumTriangles(BaAtomicGetGeometry(BaClumpGetFirstAtomic(c))), 4);
    BaClumpDestroy(b);
    BaClumpDestroy(c);
    // The kept model belongs to the track and goes with the purge, after the copies have been
    // destroyed.
    ZrTrackDescPurge(&track->header);
    EXPECT_EQ(track->map3D, nullptr);
}

}  // namespace
