// The benchmark's NO DISPLAY pass: an attract race of 8 computer riders on
// the sample track, simulated frame after frame on a 33 ms game clock with
// nothing drawn. Goal: 5000 frames a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/rasters/rasters.h"
#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike_seams.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

bool openRace() {
    char folder[] = "/tmp/kvracebenchXXXXXX";
    if (!mkdtemp(folder)) return false;
    const std::string root = std::string(folder) + "/";
    for (const char* f : {"tracks", "bikes", "riders", "common", "uidata/riders", "misc"})
        std::filesystem::create_directories(root + f);
    if (!KtEngineStart(ktDISPLAYHEADLESS)) return false;
    const char* error = nullptr;
    if (!KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error) ||
        !KtSampleBikeWriteArchive(root.c_str(), &error) || !KtSampleRiderWriteData(root.c_str(), &error))
        return false;
    if (FILE* f = std::fopen((root + "gameinst.ini").c_str(), "wb")) {
        std::fprintf(f, "CD=%s\nLanguage=english\n", root.c_str());
        std::fclose(f);
    }
    _zrInstallIniReadFrom(root.c_str());

    ZrWorldSeamsInstall();
    ZrBikePhysicsInstall();
    ZrComputerRidersInstall();
    ZrGameSeams* g = ZrGameSeamsGet();
    g->DisplayCreateCameraRaster = [](int32_t w, int32_t h, int32_t) {
        return BaRasterCreate(w, h, 0, baRASTERTYPECAMERA);
    };
    g->DisplayDestroyCameraRaster = [](BaRaster* r) { BaRasterDestroy(r); };
    g->DisplayFindMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
    g->DisplayUseMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
    g->SoundOpen = [] { return 0; };
    if (!ZrTexDictionaryOpen() || !ZrBikeDescOpen() || !ZrRiderDescOpen() || !ZrTrackDescOpen()) return false;

    gdGCurrentGameData = KvGameData{};
    std::strcpy(gdGCurrentGameData.sTrackName, ktSAMPLETRACKNAME);
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    gdGCurrentGameData.nGraphicsViewDistance = 50;
    ZrListHeadInit(&_zrgGGlobals.lhObjects);
    ZrListHeadInit(&_zrgGGlobals.lhBikes);
    _zrgGGlobals.nMaxNumCompBikes = 8;
    return KvGameOpen() == 1;
}

void BM_ProfileNoDisplayPass(benchmark::State& state) {
    static const bool ready = openRace();
    if (!ready) {
        state.SkipWithError("the sample race did not open");
        return;
    }
    constexpr int32_t kFrames = 128;
    for (auto _ : state) benchmark::DoNotOptimize(ZrProfilePass(1, kFrames, 0));
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileNoDisplayPass)->Unit(benchmark::kMillisecond);

}  // namespace
