// One race frame of the bike's effects on the sample track: 6 particle
// bursts, 6 spark showers, 25 smoke emitters of three puffs and 256 laid
// tyre-mark quads, drawn in the race camera's pass with the world.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/sample_data.h"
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

// RunFrames calls close() after a failed open() too, so the null pointers, the empty root and the
// two flags record how far open() got. The members camera and eye come from RaceCamera.
struct Scene : kttest::RaceCamera {
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    ZrTrackDesc* track = nullptr;
    BaFrame* source = nullptr;
    KvSmokeTemplate smoke{};
    bool particles = false, smokeOpen = false;

    bool open() {
        if (!kttest::StartOnSampleRaceData("/tmp/kveffectsXXXXXX", root, nullptr)) return false;
        kttest::WriteInstallSettings(root);
        _zrInstallIniReadFrom(root.c_str());
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        if (!ZrTrackDescOpen()) return false;
        track = ZrTrackDescFind(ktSAMPLETRACKNAME);
        dictionary = BaTexDictionaryCreate();
        if (!track || !dictionary || !ZrTexDictionaryPush(dictionary) || !ZrTrackDescReference(track, 1)) return false;
        _zrgGGlobals.tdCurrentTrack = track;
        _zrgGGlobals.nGameClock = 10000;
        // With bParticlesOn at zero open() fails, so the run is skipped rather than timed without
        // particles.
        particles = ZrParticlesOpen() && bParticlesOn;
        smokeOpen = KvObjSmokeOpen();
        if (!particles || !smokeOpen || !_kvTrailsGetPool()) return false;

        const ZrWaypoint* gate = track->waypoints->first;
        const BaVector at = gate->direction, p = gate->position;
        // A point d along the gate's direction and up above its position. Only x and z follow the
        // direction: from p = (10, 2, 5) with at = (0, 0, 1), ahead(4, 0) is (10, 2, 9).
        auto ahead = [&](float d, float up) { return BaVector{p.x + at.x * d, p.y + up, p.z + at.z * d}; };

        // 256 quads of skid: the wheel skids to and fro over 1.8 units
        // ahead, one new quad each step.
        ZrWheel wheel{};
        KvTrailInit(&wheel);
        // The direction turned a quarter turn in the ground plane, so the axle lies across the
        // skid: at = (0, 0, 1) gives right = (1, 0, 0).
        wheel.matrix.right = {at.z, 0.0f, -at.x};
        wheel.trailContacts = wheel.sliding = 1;
        // 257 updates, because 256 quads need 257 wheel positions. They alternate between 2.0
        // ahead for even i and 3.8 for odd i.
        for (int i = 0; i <= 256; ++i) {
            wheel.matrix.pos = ahead(2.0f + 1.8f * float(i % 2), 0.0f);
            KvTrailUpdate(&wheel);
        }
        // The wheel is a local of open(), so its trail is released before it goes out of scope.
        // frame() draws the laid quads through KvTrailsRender.
        KvTrailRelease(&wheel);

        source = BaFrameCreate();
        kttest::PlaceFrame(source, ahead(4.0f, 0.0f), at);
        smoke.opacity = 160.0f;
        smoke.opChange = 1.0f;
        smoke.puffSize = 0.2f;
        smoke.sizeChange = 0.1f;
        smoke.upSpeed = 0.3f;
        smoke.lifePeriod = 1000.0f;
        smoke.reproducePeriod = 0.05f;
        smoke.numPuffs = 3;
        smoke.airResist = 1.0f;
        // Offsets form a grid of five by five around the source frame: i = 7 gives x = 0.2 and z =
        // -0.2. Each launch points at smoke and source, which are members and so outlive this
        // loop.
        for (int i = 0; i < 25; ++i) {
            KvSmokeLaunch launch{{0.1f * float(i % 5), 0.4f, -0.2f * float(i / 5)}, &smoke, source, {0, 0, 0}};
            if (!ZrObjCreate(KvObjSmokeCallBack, &launch)) return false;
        }
        const BaVector up{0, 1, 0};
        for (int i = 0; i < 6; ++i) {
            // A burst and a shower share each spot, 5 to 10 ahead of the gate, with the shower
            // starting a little higher.
            ZrParticleLaunch burst{zrPARTICLEBURSTFLAT, ahead(5.0f + float(i), 0.05f), {0, 2, 0}, up,
                                   p.y, 0xFF307020u, 0, 0, nullptr};
            ZrSparkLaunch spray{zrSPARKSPRAY, ahead(5.0f + float(i), 0.3f), up, {at.x * 4, 1, at.z * 4}, 5.0f};
            if (!ZrObjCreate(ZrObjParticlesCallBack, &burst) || !ZrObjCreate(ZrObjSparksCallBack, &spray)) return false;
        }
        // A few frames, so that every emitter has started its puffs.
        for (int i = 0; i < 6; ++i) {
            // The frame time in seconds and the clock in milliseconds must advance together. Six
            // steps make 0.18, more than three reproduce periods of 0.05. frame() sends no such
            // update itself.
            _zrgGGlobals.fFrameTime = 0.03f;
            _zrgGGlobals.nGameClock += 30;
            ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
        }

        if (!OpenCamera(640, 480, 0.3f)) return false;
        BaCameraSetFarClipPlane(camera, 120.0f);
        // The eye is 3 behind the gate and looks along its direction, so the effects, laid 2 to 10
        // ahead, are in front of it.
        kttest::PlaceFrame(eye, ahead(-3.0f, 2.5f), at);
        return BaWorldAddCamera(track->world, camera) == 1;
    }

    // The smoke queue is emptied before the world is rendered, and the smoke is drawn after the
    // tyre marks. All drawing must come before BaSceneEnd and BaCameraEndRender.
    void frame() {
        kttest::BeginClearedFrame(*this);
        KvObjSmokeQueueReset();
        BaCameraRenderWorld(camera);
        KvTrailsRender(camera);
        KvObjSmokeRender(camera);
        BaSceneEnd();
        BaCameraEndRender(camera);
    }

    // The order matters: the camera leaves the track's world before either is given up, the
    // dictionary is popped before it is destroyed, and the engine stops only after its objects are
    // gone.
    void close() {
        if (camera) BaWorldRemoveCamera(camera);
        CloseCamera();
        if (smokeOpen) KvObjSmokeClose();
        if (particles) ZrParticlesClose();
        _zrgGGlobals.tdCurrentTrack = nullptr;
        if (track) ZrTrackDescPurge(&track->header);
        ZrTrackDescClose();
        if (source) BaFrameDestroy(source);
        ZrTexDictionaryPop();
        if (dictionary) BaTexDictionaryDestroy(dictionary);
        KtEngineStop();
        // This overload of remove_all reports a failed removal through the error code instead of
        // throwing.
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

void BM_BikeEffectsFrame(benchmark::State& state) { kvbench::RunFrames<Scene>(state); }
BENCHMARK(BM_BikeEffectsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
