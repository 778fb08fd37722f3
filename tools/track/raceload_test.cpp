// The sample track as a race uses it: found by the track list, its race
// data loaded forward and reversed, a picture drawn through the backdrop,
// the visibility slices and the minimap, its records kept in its local
// archive, and everything freed again.

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/images/images.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "tools/testing/race_camera.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"
#include "tools/track/trackdata.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"

namespace {

// Takes one track through its whole life: listed, loaded, drawn, purged, then opened again for its
// records and its menu data. The load and the pictures run once for each direction inside a single
// memory count, so a block left over by either one fails the test. Draw hands back the finished
// frame as an image, and the checks sample its pixels by colour ranges instead of comparing it
// with a stored picture. The camera is made before the count starts and dropped after it stops,
// which keeps its own blocks out of the result.
struct RaceLoadTest : kttest::ToolsFixture, kttest::RaceCamera {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok() && folder.makeFolder("tracks"));
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1)
            << (error ? error : "");
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        // The number of bikes checked after the load depends on this setting.
        gdGCurrentGameData.nDifficulty = 1;
        gdGCurrentGameData.bTrackReverseMode = 0;
    }
    void TearDown() override {
        ZrTrackDescClose();
        ZrAppSeamsReset();
        // The game data is global, so the difficulty goes back to 0 for whichever test runs next.
        gdGCurrentGameData.nDifficulty = 0;
        ToolsFixture::TearDown();
    }

    bool MakeCamera() { return OpenCamera(640, 480, 0.5f); }
    void DropCamera() {
        BaWorldRemoveCamera(camera);
        CloseCamera();
    }

    // A picture from above the gate, looking along the track, as the race
    // camera draws it, with or without the minimap.
    BaImage* Draw(ZrTrackDesc* track, const ZrWaypoint* gate, bool map) {
        kttest::PlaceFrame(eye, {gate->position.x, gate->position.y + 2.2f, gate->position.z}, gate->direction);
        BaMatrix* m = BaFrameGetMatrix(eye);
        BaCameraSetFarClipPlane(camera, ZrTrackDescGetViewDistance(track));
        // Marks the sectors to draw from the waypoint nearest the eye, so it must follow the
        // placing of the eye and come before the world is rendered.
        ZrTrackDescSetVisibility(track, ZrWaypointListFindNearest(track->waypoints, &m->pos));
        // ASSERT needs a function that returns nothing, so failures in here come back as null and
        // the test asserts on the result.
        if (!BaCameraBeginRender(camera)) return nullptr;
        BaPipelineBeginUpdate(camera);
        // The order is the layering: backdrop first, the world over it, the map on top of both.
        ZrTrackDescRenderBackdrop(track);
        BaCameraRenderWorld(camera);
        if (map) ZrTrackDescRenderMap(track);
        BaSceneEnd();
        BaCameraEndRender(camera);
        // Depth 32, as KtImagePixel reads each pixel as a whole BaColour. The caller must destroy
        // the image.
        BaImage* image = BaImageCreate(640, 480, 32);
        if (image && (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, target, 0))) {
            BaImageDestroy(image);
            image = nullptr;
        }
        return image;
    }
};

bool Near(const BaColour& a, const BaColour& b, int d) {
    // The limit is inclusive, so d = 0 asks for equal colours; alpha is left out.
    return std::abs(a.red - b.red) <= d && std::abs(a.green - b.green) <= d && std::abs(a.blue - b.blue) <= d;
}

TEST_F(RaceLoadTest, TheSampleTrackLoadsDrawsAndFreesForwardAndReversed) {
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ZrTrackDesc* track = ZrTrackDescFind(ktSAMPLETRACKNAME);
    ASSERT_NE(track, nullptr);
    EXPECT_FLOAT_EQ(track->menuRotation, 1.0f);
    ASSERT_TRUE(MakeCamera());

    // Once before counting, so that the engine's pools hold what a load
    // needs (they keep their blocks).
    BaTexDictionary* warm = BaTexDictionaryCreate();
    ASSERT_EQ(ZrTexDictionaryPush(warm), 1);
    ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
    ZrTexDictionaryPop();
    // The purge comes before the dictionary is destroyed, so the track's race data is gone before
    // the textures loaded for it.
    ZrTrackDescPurge(&track->header);
    BaTexDictionaryDestroy(warm);

    kvtest::CountedMemory counted;
    counted.save();
    counted.start(-1);
    for (int32_t forward : {1, 0}) {
        BaTexDictionary* race = BaTexDictionaryCreate();
        ASSERT_EQ(ZrTexDictionaryPush(race), 1);
        ASSERT_EQ(ZrTrackDescReference(track, forward), 1) << forward;
        // The dictionary is needed on the stack only while the track loads; it stays alive until
        // after the purge.
        ZrTexDictionaryPop();

        // The race settings of the kit's tables.
        EXPECT_EQ(track->startTime, (30 + ktSAMPLETRACKSTARTTIME) * 1000);
        EXPECT_FLOAT_EQ(track->lowClip, ktSAMPLETRACKLOWCLIP);
        EXPECT_EQ(track->musicTrack, 2);
        EXPECT_EQ(track->difficulty.numBikes, 7);  // medium
        EXPECT_TRUE(track->flare.loaded);
        EXPECT_NE(track->backdrop, nullptr);
        EXPECT_NE(track->map.raster, nullptr);
        int lights = 0, trailsOff = 0;
        ZrWaypoint* w = track->waypoints->first;
        // The waypoints form a ring, so the end test comes after the step: a plain while loop
        // starting at the first one would not run at all.
        do {
            lights += (w->flags & zrWAYPOINTLIGHTS) != 0;
            trailsOff += (w->flags & zrWAYPOINTTRAILSOFF) != 0;
            w = w->next;
        } while (w != track->waypoints->first);
        EXPECT_GT(lights, 0);
        EXPECT_EQ(trailsOff, 3);

        // The grid lies on the road behind the start line.
        BaVector place, direction;
        ZrWaypoint* behind = ZrTrackDescGetStartPosition(track, 0, &place, &direction, nullptr);
        ASSERT_NE(behind, nullptr);
        // The segment before the first gate belongs to the last waypoint of the ring, which is
        // first->prev in either direction.
        EXPECT_EQ(ZrWaypointListFindSegment(track->waypoints, &place), track->waypoints->first->prev);

        // Blue sky on top, grey road below; the map changes its rectangle
        // only.
        ASSERT_EQ(BaWorldAddCamera(track->world, camera), 1);
        // Both pictures have the same view and differ only in the map flag, so any pixel that
        // differs comes from the map.
        BaImage* plain = Draw(track, track->waypoints->first, false);
        BaImage* picture = Draw(track, track->waypoints->first, true);
        ASSERT_TRUE(plain && picture);
        int skyTop = 0, road = 0, mapInside = 0, mapOutside = 0;
        for (int32_t x = 0; x < 640; x += 4) {
            const BaColour& c = *KtImagePixel(picture, x, 4);
            // Row 4 gives 640 / 4 = 160 samples, so at most 9 may miss the blue.
            skyTop += c.blue > 150 && c.blue > c.red + 30;
        }
        for (int32_t x = 220; x < 420; x += 4) {
            const BaColour& c = *KtImagePixel(picture, x, 470);
            // Grey means green and blue within 30 of the pixel's own red: (100, 110, 95) passes,
            // (60, 120, 40) does not. The limits on red shut out near black and near white. More
            // than 45 of the 50 samples must pass.
            road += Near(c, {c.red, c.red, c.red, 255}, 30) && c.red > 40 && c.red < 170;
        }
        for (int32_t y = 0; y < 480; y += 2)
            for (int32_t x = 0; x < 640; x += 2) {
                const bool differs = !Near(*KtImagePixel(picture, x, y), *KtImagePixel(plain, x, y), 0);
                const bool inMap = x >= 256 && x <= 384 && y >= 48 && y <= 48 + 96;
                (inMap ? mapInside : mapOutside) += differs;
            }
        EXPECT_GT(skyTop, 150);
        EXPECT_GT(road, 45);
        EXPECT_GT(mapInside, 100);
        EXPECT_EQ(mapOutside, 0);
        BaImageDestroy(plain);
        BaImageDestroy(picture);
        BaWorldRemoveCamera(camera);

        // The sectors of the current slice only are marked visible.
        int visible = 0;
        // The marks are those left by the last Draw. An equal count shows that no sector kept a
        // mark from another slice.
        BaWorldForAllSectors(
            track->world,
            [](BaWorldSector* s, void* data) {
                *static_cast<int*>(data) += s->reserved == 1;
                return 1;
            },
            &visible);
        EXPECT_EQ(visible, track->visibilitySlice->numVisibleSectors);

        ZrTrackDescPurge(&track->header);
        BaTexDictionaryDestroy(race);
    }
    counted.stop();
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
    DropCamera();

    // The first race's close writes the tables of its direction.
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(track), 1);
    ASSERT_NE(ZrTrackDescHighScoreDataClose(track), 0);
    ASSERT_EQ(BaCompoundFileMount(folder.host("tracks/meadow.loc").c_str(), baCOMPOUNDFILEREAD), 1);
    // Forward names, although the last load above was reversed: SetUp left bTrackReverseMode at 0.
    // The bare names are looked up in the mounted archive, so it stays mounted until both are
    // closed.
    for (const char* name : {"hsrfwd.dat", "hslfwd.dat"}) {
        BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
        EXPECT_NE(s, nullptr) << name;
        if (s) BaStreamClose(s, nullptr);
    }
    BaCompoundFileUnmount();

    // The menus' pieces, the spoken name through the sound library.
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
    EXPECT_STREQ(track->menuData.displayName, ktSAMPLETRACKTITLE);
    ASSERT_NE(track->menuData.nameSound, nullptr);
    EXPECT_GT(track->menuData.nameSound->header.frames, 0);
    EXPECT_NE(track->menuData.nameSound->master, nullptr);
    EXPECT_EQ(track->menuData.loadingCount, 1000);
    ZrTrackDescMenuDataClose(track);
    BaClump* map = ZrTrackDesc3DMapCreate(track);
    EXPECT_NE(map, nullptr);
    // The returned clump is the caller's to destroy; track->map3D is the track's own and lasts
    // until the purge.
    if (map) BaClumpDestroy(map);
    ZrPurgeAllTrackDescs();
    // The purge drops what the tracks have loaded but keeps the list entries, so track can still
    // be read here.
    EXPECT_EQ(track->map3D, nullptr);
}

}  // namespace
