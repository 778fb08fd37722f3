// The loading screen's cost per tick: the ticks of a load of 100,000 steps
// (the bar redrawn only when it grows), and ticks while it is stopped.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include <filesystem>
#include <string>

#include "engine/rasters/rasters.h"
#include "frontend/records/records.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"
#include "tools/frontend/recordsdata.h"
#include "tools/kit/engine.h"

namespace {

kvbench::Scratch gScratch;

BaRaster* createRaster(int32_t w, int32_t h, int32_t depth, int32_t flags) {
    return BaRasterCreate(w, h, depth, uint32_t(flags));
}
int destroyRaster(BaRaster* raster) { return BaRasterDestroy(raster); }

// The sample pictures, written once into a scratch folder; false when that
// fails.
bool sampleData() {
    static const bool written = kvbench::WriteScratch(
        gScratch, [](const std::string& root) { return KtRecordsDataWrite(root.c_str(), nullptr) == 1; });
    return written;
}

// The loading screen open on the sample pictures, with the engine started
// for this benchmark alone (the benchmarks after it start their own);
// false when that fails.
bool busyOpen() {
    if (!sampleData() || !KtEngineStart(ktDISPLAYHEADLESS)) return false;
    _zrInstallIniReadFrom((gScratch.root + "/").c_str());
    static const PsServices services = {createRaster, destroyRaster};
    PsSetServices(&services);
    if (KvOverlayBusyOpen() == 1) return true;
    KtEngineStop();
    return false;
}

void busyClose() {
    KvOverlayBusyClose();
    KtEngineStop();
}

void BM_BusyProgressTicks(benchmark::State& state) {
    if (!busyOpen()) {
        state.SkipWithError("the loading screen does not open");
        return;
    }
    KvOverlayBusySetAnimationMode(0);
    for (auto _ : state) {
        KvOverlayBusyStart();
        _kvOverlayBusyState()->expected = 100000;
        for (int i = 0; i < 100000; ++i) KvOverlayBusyTick();
        KvOverlayBusyStop();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    busyClose();
}
BENCHMARK(BM_BusyProgressTicks)->Unit(benchmark::kMillisecond);

void BM_BusyInactiveTicks(benchmark::State& state) {
    if (!busyOpen()) {
        state.SkipWithError("the loading screen does not open");
        return;
    }
    KvOverlayBusyStop();
    for (auto _ : state) KvOverlayBusyTick();
    state.SetItemsProcessed(state.iterations());
    busyClose();
}
BENCHMARK(BM_BusyInactiveTicks);

}  // namespace
