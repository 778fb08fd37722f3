// The benchmark's NO DISPLAY pass: an attract race of 8 computer riders on
// the sample track, simulated frame after frame on a 33 ms game clock with
// nothing drawn. Goal: 5000 frames a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike_seams.h"
#include "race/game/game.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/race/headlessrace.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/sample_data.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

// Opens one computer-ridden race and times passes of 128 frames through it. openRace installs the
// hooks, opens the descriptions, fills in the game settings and only then opens the game. The
// benchmark does this once and keeps the race open, so later passes carry on with the same game.
bool openRace() {
    std::string root;
    if (!kttest::StartOnSampleRaceData("/tmp/kvracebenchXXXXXX", root, nullptr, {"misc"})) return false;
    kttest::WriteInstallSettings(root);
    _zrInstallIniReadFrom(root.c_str());

    ZrWorldSeamsInstall();
    ZrBikePhysicsInstall();
    ZrComputerRidersInstall();
    KtHeadlessRaceDisplayInstall();
    // Stops at the first that fails, and the benchmark is then skipped.
    if (!ZrTexDictionaryOpen() || !ZrBikeDescOpen() || !ZrRiderDescOpen() || !ZrTrackDescOpen()) return false;

    KtHeadlessRaceGameDataSet(ktSAMPLETRACKNAME, kvGAMEMODEDEMO);
    gdGCurrentGameData.nGraphicsViewDistance = 50;
    _zrgGGlobals.nMaxNumCompBikes = 8;
    return KvGameOpen() == 1;
}

void BM_ProfileNoDisplayPass(benchmark::State& state) {
    // The library may call this function several times while it picks an iteration count. The
    // static runs openRace on the first call only and remembers a failure too.
    static const bool ready = openRace();
    if (!ready) {
        state.SkipWithError("the sample race did not open");
        return;
    }
    constexpr int32_t kFrames = 128;
    for (auto _ : state) benchmark::DoNotOptimize(ZrProfilePass(1, kFrames, 0));
    // Frames over time: a pass of 25.6 ms gives 128 / 0.0256 = 5000, the goal.
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileNoDisplayPass)->Unit(benchmark::kMillisecond);

}  // namespace
