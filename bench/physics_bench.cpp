// One physics sub-step of 1 and of 20 ridden bikes standing on the sample
// track's start straight, four abreast: the wheel contacts, the collision
// spheres against the world and the bike-against-bike overlaps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/sample_data.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"
#include "world/world_seams.h"

namespace {

// Builds a small race on disk and in the engine's globals, then times one physics step over its
// whole field of bikes. open loads the track, bike and rider, creates the bikes, places them on a
// grid and runs untimed steps until they should be at rest. step is the timed part. close takes
// everything down from the bikes outwards, and the benchmark calls it after a failed open too, so
// it tests several pointers and flags before using them.
struct Race {
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    ZrTrackDesc* track = nullptr;
    // A deque because emplace_back leaves earlier elements where they are: each clump's userData
    // points at its bike, and the bike list is given the same address.
    std::deque<ZrObjBike> bikes;
    bool descs = false;

    bool open(int count) {
        if (!kttest::StartOnSampleRaceData("/tmp/kvphysicsXXXXXX", root, nullptr)) return false;
        kttest::WriteInstallSettings(root);
        _zrInstallIniReadFrom(root.c_str());
        ZrWorldSeamsInstall();
        ZrBikePhysicsInstall();
        // Both heads are set up before ZrBikeListAdd below puts the first bike in.
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        if (!ZrTrackDescOpen()) return false;
        track = ZrTrackDescFind(ktSAMPLETRACKNAME);
        dictionary = BaTexDictionaryCreate();
        if (!track || !dictionary || !ZrTexDictionaryPush(dictionary) || !ZrTrackDescReference(track, 1)) return false;
        _zrgGGlobals.tdCurrentTrack = track;
        _zrgGGlobals.nGameClock = 10000;
        descs = ZrBikeDescOpen() && ZrRiderDescOpen();
        auto* bike = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSAMPLEBIKENAME));
        auto* rider = reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), ktSAMPLERIDERNAME));
        if (!descs || !bike || !rider) return false;

        const ZrWaypoint* gate = track->waypoints->first->next;
        const BaVector at = gate->direction, p = gate->position;
        // The heading turned a quarter turn in the ground plane: at = (0, 0, 1) gives side = (1,
        // 0, 0).
        const BaVector side{at.z, 0.0f, -at.x};
        for (int i = 0; i < count; ++i) {
            ZrObjBike& b = bikes.emplace_back();
            b.header.type = zrOBJTYPEBIKE;
            if (!ZrBikeInstanceCreate(&b, bike, 0) || !ZrRiderInstanceCreate(&b, rider, 0, 0)) return false;
            b.bikeDesc = bike;
            b.riderDesc = rider;
            b.clump->userData = &b;
            ZrObjBikeSetCollisionBounds(&b, bike);
            ZrWheelInit(&b.front);
            ZrWheelInit(&b.rear);
            ZrObjBikeSetPhysics(&b, bike->physics);
            b.lastNormal = {0.0f, 1.0f, 0.0f};
            b.waypoint = track->waypoints->first;
            b.brakeSound = b.skidSound = -1;
            if (!BaWorldAddClump(track->world, b.clump)) return false;
            ZrBikeListAdd(&b);
            // Four abreast 1.6 apart, rows 2.5 apart: neighbours' spheres
            // overlap.
            const float across = float(i % 4) * 1.6f - 2.4f, along = float(i / 4) * 2.5f;
            // Bike 5 has column 1 and row 1, so across = 1.6 - 2.4 = -0.8 and along = 2.5. The
            // four columns lie at -2.4, -0.8, 0.8 and 2.4, centred on the gate, and later rows
            // stand further ahead.
            BaMatrix m{};
            m.at = at;
            m.up = {0.0f, 1.0f, 0.0f};
            m.right = side;
            m.pos = {p.x + at.x * along + side.x * across, p.y, p.z + at.z * along + side.z * across};
            ZrObjBikeCallBack(&b.header, zrOBJPLACE, reinterpret_cast<intptr_t>(&m), 0);
        }
        // Settle on the road.
        _zrgGGlobals.fFrameTime = 0.01f;
        // The frame time set here stays in force for the timed steps.
        for (int i = 0; i < 100; ++i) step();
        // The tests are negated so that a NaN from a diverged simulation fails as well. A bike
        // passes within 1 unit of the gate's height and tilted less than about 26 degrees (up.y
        // above 0.9).
        for (const ZrObjBike& b : bikes)
            if (!(std::fabs(b.rear.matrix.pos.y - p.y) < 1.0f) || !(b.rear.matrix.up.y > 0.9f)) return false;
        return true;
    }

    void step() {
        for (ZrObjBike& b : bikes) ZrObjBikePhysicsStep(&b);
    }

    void close() {
        for (ZrObjBike& b : bikes) {
            ZrBikeListRemove(&b);
            // After a failed open a bike may have no clump, or one that is in no world yet.
            if (b.clump && b.clump->world) BaWorldRemoveClump(b.clump);
            ZrRiderInstanceDestroy(&b);
            ZrBikeInstanceDestroy(&b);
        }
        bikes.clear();
        // Descriptions go after the bikes, which point at them.
        if (descs) {
            ZrRiderDescClose();
            ZrBikeDescClose();
        }
        _zrgGGlobals.tdCurrentTrack = nullptr;
        if (track) ZrTrackDescPurge(&track->header);
        ZrTrackDescClose();
        ZrTexDictionaryPop();
        // Destroyed only once it is off the dictionary stack.
        if (dictionary) BaTexDictionaryDestroy(dictionary);
        KtEngineStop();
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, and an empty root
        // means there is no directory to delete.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

void BM_BikePhysicsSubStep(benchmark::State& state) {
    Race race;
    if (!race.open(int(state.range(0)))) {
        race.close();
        state.SkipWithError("the race cannot be set up");
        return;
    }
    // State carries over between iterations, so each one steps the bikes from where the last left
    // them.
    for (auto _ : state) race.step();
    race.close();
}
// The time is for the whole field: divide the 20 bike result by 20 for the cost per bike.
BENCHMARK(BM_BikePhysicsSubStep)->Arg(1)->Arg(20)->ArgNames({"bikes"})->Unit(benchmark::kMicrosecond);

}  // namespace
