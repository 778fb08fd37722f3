// The bike's effects on the sample track: a skidding wheel marks the road,
// a grass burst, a barrier scrape, a crash spray and a two-pipe exhaust
// fly, all drawn in camera passes, until only the skid mark is left; the
// modules close to the memory they started from.

#include <cmath>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/race_camera.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/effects/particles.h"
#include "world/effects/smoke.h"
#include "world/effects/sparks.h"
#include "world/effects/trails.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

namespace {

// Plays one race by hand, without the game's own loop. SetUp writes the track and rider data into
// a temporary folder and points the install settings at it. Race then loads the track, launches
// the effects as objects on the global list and, for each frame, moves the wheel, broadcasts the
// update and calls Render. Nothing is closed until the live counts have been read, so the effects
// must have ended by themselves. The test runs Race twice on one track, so Race sets the clock and
// the current track anew each time.
struct RaceEffectsTest : kttest::ToolsFixture, kttest::RaceCamera {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        ToolsFixture::SetUp();
        for (const char* f : {"tracks", "riders", "common", "uidata", "uidata/riders"}) ASSERT_TRUE(folder.makeFolder(f));
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1) << (error ? error : "");
        ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1) << (error ? error : "");
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        // The object list is a global head that must be set up before anything is created on it or
        // counted.
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        ASSERT_TRUE(OpenCamera(160, 120, 0.3f));
    }
    void TearDown() override {
        CloseCamera();
        // The global pointer goes first, so that it doesn't outlive the track list closed next.
        _zrgGGlobals.tdCurrentTrack = nullptr;
        ZrTrackDescClose();
        ZrAppSeamsReset();
        ToolsFixture::TearDown();
    }

    // The race camera's pass over the world and the effects.
    void Render(ZrTrackDesc* track) {
        BaCameraSetFarClipPlane(camera, ZrTrackDescGetViewDistance(track));
        ASSERT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        // Emptied here, after the update broadcast, so the count Race reads after the pass belongs
        // to this frame alone.
        KvObjSmokeQueueReset();
        BaCameraRenderWorld(camera);
        EXPECT_EQ(KvTrailsRender(camera), 1);
        KvObjSmokeRender(camera);
        BaSceneEnd();
        BaCameraEndRender(camera);
    }

    int32_t Objects() {
        // Walks the list itself, as a check apart from the live counters that the effect modules
        // keep.
        int32_t n = 0;
        for (ZrObj* o = ZrObjListGetFirst(); o; o = ZrObjListGetNext(o)) ++n;
        return n;
    }

    // One race: load, launch everything, three seconds of frames, close.
    void Race(ZrTrackDesc* track) {
        BaTexDictionary* race = BaTexDictionaryCreate();
        // Stays pushed for the whole race, unlike in a plain load, and is popped and destroyed
        // only after the track is purged.
        ASSERT_EQ(ZrTexDictionaryPush(race), 1);
        ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
        _zrgGGlobals.tdCurrentTrack = track;
        _zrgGGlobals.nGameClock = 50000;
        ASSERT_EQ(ZrParticlesOpen(), 1);
        ASSERT_EQ(bParticlesOn, 1u);
        ASSERT_EQ(KvObjSmokeOpen(), 1);
        // Race has no call of its own to open the trails: the pool comes with the calls above and
        // must be gone again after the purge.
        ASSERT_NE(_kvTrailsGetPool(), nullptr);
        EXPECT_EQ(_kvTrailsGetSettings()->soft, 0u);

        const ZrWaypoint* gate = track->waypoints->first;
        const BaVector at = gate->direction;
        const BaVector start = gate->position;
        // Four units behind the gate and 2.5 above it, looking along the track, so what is
        // launched at the gate lies ahead of the camera.
        kttest::PlaceFrame(eye, {start.x - at.x * 4.0f, start.y + 2.5f, start.z - at.z * 4.0f}, at);
        ASSERT_EQ(BaWorldAddCamera(track->world, camera), 1);

        // The bike at the gate, heading along the track, upright.
        BaFrame* bikeFrame = BaFrameCreate();
        kttest::PlaceFrame(bikeFrame, start, at);
        BaFrameUpdateDirty();
        ZrObjBike bike{};
        bike.header.frame = bikeFrame;
        ZrWheel wheel{};
        KvTrailInit(&wheel);

        const ZrSurface* grass = nullptr;
        // Without a break the last surface of type 10 wins; the burst below is looked up by the
        // same number.
        for (int32_t i = 0; i < track->numSurfaces; ++i)
            if (track->surfaces[i].type == 10) grass = &track->surfaces[i];
        ASSERT_NE(grass, nullptr);
        const BaVector up{0, 1, 0};
        const BaVector wheelVelocity{at.x * 6.0f, 0.0f, at.z * 6.0f};
        // Three units to the left of the gate: heading along +x this is z - 3, and the scrape's
        // normal (0, 0, 1) points back to the road.
        const BaVector side{start.x + at.z * 3.0f, start.y, start.z - at.x * 3.0f};
        ASSERT_NE(ZrParticlesSpawnBurst(ZrParticlesFind(10), &wheelVelocity, &side, &up, grass), nullptr);
        ASSERT_TRUE(ZrParticlesTest(ZrParticlesFind(258), 3.0f, 0));
        BaVector normal{-at.z, 0.0f, at.x};
        // Gives no result to check, so the object count below is what shows that the scrape was
        // launched.
        ZrParticlesSpawnSparks(&bike, ZrParticlesFind(258), &side, &normal);
        ZrSparkLaunch spray{zrSPARKSPRAY, start, up, {at.x * 5.0f, 1.0f, at.z * 5.0f}, 5.0f};
        ASSERT_NE(ZrObjCreate(ZrObjSparksCallBack, &spray), nullptr);
        KvSmokeTemplate exhaust{};
        exhaust.opacity = 160.0f;
        exhaust.opChange = 120.0f;
        exhaust.puffSize = 0.15f;
        exhaust.sizeChange = 0.6f;
        exhaust.upSpeed = 0.5f;
        exhaust.lifePeriod = 1.2f;
        exhaust.reproducePeriod = 0.15f;
        exhaust.numPuffs = 3;
        exhaust.airResist = 0.95f;
        exhaust.pos = {0.15f, 0.4f, -0.8f};
        exhaust.pos2 = {-0.15f, 0.4f, -0.8f};
        exhaust.twoPipes = 1;
        // One emitter for each pipe. They share the template and the bike's frame by pointer, so
        // both are declared outside the loop and last until the effects are closed.
        for (const BaVector& pipe : {exhaust.pos, exhaust.pos2}) {
            KvSmokeLaunch launch{pipe, &exhaust, bikeFrame, {-at.x, 0.0f, -at.z}};
            ASSERT_NE(ZrObjCreate(KvObjSmokeCallBack, &launch), nullptr);
        }
        // The burst, the scrape, the spray and two exhaust emitters.
        EXPECT_EQ(Objects(), 5);

        int32_t smokeQueued = 0;
        const float dt = 1.0f / 30.0f;
        for (int32_t frame = 0; frame < 90; ++frame) {
            // Taken from the frame number instead of summed up, so no rounding error builds up:
            // frame 30 is one second, 8 units along the track.
            const float t = float(frame) * dt;
            wheel.matrix.pos = {start.x + at.x * 8.0f * t, start.y, start.z + at.z * 8.0f * t};
            wheel.matrix.right = {at.z, 0.0f, -at.x};
            wheel.trailContacts = 1;
            // Sliding for two of the three seconds gives about 16 units of skid; the last second
            // rolls freely, which lets the mark get its end piece.
            wheel.sliding = t < 2.0f;
            KvTrailUpdate(&wheel);
            _zrgGGlobals.fFrameTime = dt;
            // Whole milliseconds, so the clock runs slightly behind the frame time: 90 steps make
            // 2970, not 3000.
            _zrgGGlobals.nGameClock += 33;
            ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
            Render(track);
            // The highest count is kept because the emitters are gone by the last frame.
            smokeQueued = std::max(smokeQueued, _kvSmokeQueueGetCount());
        }
        EXPECT_EQ(smokeQueued, 2) << "both pipes' emitters were seen";
        EXPECT_EQ(Objects(), 0) << "after three seconds only the skid mark is left";
        EXPECT_EQ(_zrParticleBurstsGetLive(), 0);
        EXPECT_EQ(_zrSparksGetLive(), 0);
        EXPECT_EQ(_kvSmokeGetLive(), 0);
        int32_t laid = 0, starts = 0, ends = 0;
        for (int32_t i = 0; i < _kvTrailsGetCount(); ++i) {
            const uint32_t cell = _kvTrailsGetPool()[i].cell;
            // Counts the start and end pieces too. 16 / 1.7 is about 9, so a minimum of 8 leaves
            // some room.
            laid += cell != kvTRAILCELLUNUSED;
            starts += cell == kvTRAILCELLSTART;
            ends += cell == kvTRAILCELLEND;
        }
        EXPECT_GE(laid, 8) << "16 units of skid in pieces of about 1.7";
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(wheel.trailQuad, nullptr);

        // The camera belongs to the fixture and serves the next race, so it leaves the world
        // before the purge frees that world.
        BaWorldRemoveCamera(camera);
        KvObjSmokeClose();
        ZrParticlesClose();
        _zrgGGlobals.tdCurrentTrack = nullptr;
        ZrTrackDescPurge(&track->header);
        EXPECT_EQ(_kvTrailsGetPool(), nullptr);
        BaFrameDestroy(bikeFrame);
        ZrTexDictionaryPop();
        BaTexDictionaryDestroy(race);
    }
};

TEST_F(RaceEffectsTest, TheBikesEffectsFlyAndEndOnTheSampleTrackLeavingTheSkidMark) {
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ZrTrackDesc* track = ZrTrackDescFind(ktSAMPLETRACKNAME);
    ASSERT_NE(track, nullptr);
    // Once so that the engine's pools hold what a race needs, then counted.
    Race(track);
    kvtest::CountedMemory counted;
    counted.save();
    counted.start(-1);
    Race(track);
    counted.stop();
    // Covers the second race only: the track list and the camera were made before counting began
    // and are still open here.
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
}

}  // namespace
