// One menu frame of the 3D parts: the banner's wave moved, lit and drawn,
// then the name-entry letters' carousel (28 models) turned, raised, spun
// and drawn into the banner's rasters.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include <cstdio>
#include <string>

#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/carousel.h"
#include "race/app/app.h"
#include "tools/frontend/menu3ddata.h"
#include "tools/kit/engine.h"

namespace {

// Global, so the folder outlasts every call of the benchmark and is removed by the destructor at
// program end.
kvbench::Scratch gScratch;

// The letters and the logo, written once into a scratch folder.
bool sampleData() {
    // Written on the first call only, as the library may call a benchmark function several times.
    // A failure is remembered too and not retried.
    static const bool written = kvbench::WriteScratch(
        gScratch, [](const std::string& root) { return KtMenu3dDataWrite(root.c_str(), nullptr) == 1; });
    return written;
}

void BM_MenuFrame(benchmark::State& state) {
    // sampleData() has to come first: its first call starts and stops an engine of its own.
    if (!sampleData() || !KtEngineStart(ktDISPLAYHEADLESS)) {
        state.SkipWithError("the sample data cannot be made");
        return;
    }
    const std::string root = gScratch.root + "/";
    _zrInstallIniReadFrom(root.c_str());
    KvBanner* banner = KvBannerCreate();
    // The carousel draws into the banner's colour and depth rasters, so the banner must exist
    // first and be destroyed last.
    KvCarousel* letters = banner ? KvCarouselCreate(banner->raster, banner->zRaster, 900.0f) : nullptr;
    bool ok = letters != nullptr;
    if (ok) {
        KvCarouselSet(letters, kvCAROUSELRADIUS, 0, 700.0f);
        // This is 2 * pi * 700 / 28: 28 such steps close the circle of radius 700 set above. The
        // loop below adds 26 letters.
        KvCarouselSet(letters, kvCAROUSELSPACING, 0, 157.07962f);
        KvCarouselSet(letters, kvCAROUSELHEIGHT, 0, 100.0f);
        KvCarouselSet(letters, kvCAROUSELDISTANCE, 0, 370.0f);
        KvCarouselSet(letters, kvCAROUSELRAISE, 0, 150.0f);
        KvCarouselSet(letters, kvCAROUSELTILT, 0, 32.0f);
        KvCarouselSet(letters, kvCAROUSELFARCLIP, 0, 2000.0f);
        for (char c = 'a'; ok && c <= 'z'; ++c) {
            const std::string name = root + "uidata/3dfont/" + c + ".dff";
            ok = KvCarouselAddFile(letters, name.c_str(), 0, nullptr, 90.0f) >= 0;
        }
    }
    if (!ok) {
        state.SkipWithError("the banner or the letters cannot be made");
    } else {
        int32_t frame = 0;
        for (auto _ : state) {
            // A new letter is selected every 50 frames, starting with index 1 at frame 50 and
            // wrapping to index 0 at frame 1300.
            if (++frame % 50 == 0) KvCarouselSet(letters, kvCAROUSELSELECT, (frame / 50) % 26, 1.0f);
            KvBannerUpdate(banner);
            KvBannerRender(banner);
            KvCarouselRender(letters, 0.02f);
        }
    }
    KvCarouselDestroy(letters);
    KvBannerDestroy(&banner);
    KtEngineStop();
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond);

}  // namespace
