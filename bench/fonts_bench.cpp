// Text in the kit's compressed font "default2": a 40-character string per
// frame drawn through the software device, once with a raster made,
// decoded and destroyed per character and once as textured quads from the
// glyph cache, whose hit rate is reported.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ui_device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "tools/ui/uidata.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/fonts/fonts.h"

namespace {

const char* const kText = "The quick brown fox jumps over a lazy dog";  // 41; the first 40 drawn

struct FontScene {
    kvbench::UiDevice base;
    BaRaster* screen = nullptr;
    UiFont* font = nullptr;
    bool ok = false;

    FontScene() {
        if (!base.ok) return;
        const std::string& root = base.root;
        const std::string fonts = root + "language\\english\\ui\\fonts\\";
        if (UiOpen(1, "", "", fonts.c_str(), "", "", "", "", 0) != 1) return;
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        if (!screen || BaRasterPushTarget(screen) != 1) return;
        font = UiFontCreate((fonts + "default2").c_str());
        ok = font && UiPolyFontOpen() == 1;
    }
    ~FontScene() {
        UiPolyFontClose();
        UiFontDestroy(&font);
        UiClose();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
    }
    void Frame() {
        const BaRect rect{10, 200, 620, 40};
        const std::string line(kText, 40);
        UiFontRenderString(font, line.c_str(), &rect, 0, -1, 0, 0);
    }
};

void BM_FontString40Rasters(benchmark::State& state) {
    FontScene scene;
    if (!scene.ok) {
        state.SkipWithError("the font scene did not open");
        return;
    }
    for (auto _ : state) scene.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * 40);
}
BENCHMARK(BM_FontString40Rasters);

void BM_FontString40PolygonCache(benchmark::State& state) {
    FontScene scene;
    if (!scene.ok) {
        state.SkipWithError("the font scene did not open");
        return;
    }
    scene.font->ops.RenderChar = UiCompressFontRenderCharAsPoly3;
    UiPolyFontSetCacheSize(int32_t(state.range(0)));
    UiPolyFontResetCacheStats();
    for (auto _ : state) scene.Frame();
    int32_t lookups = 0, hits = 0, misses = 0, evictions = 0, bytes = 0;
    UiPolyFontGetCacheStats(&lookups, &hits, &misses, &evictions, &bytes);
    state.counters["hit_rate"] = lookups ? double(hits) / lookups : 0.0;
    state.counters["evictions"] = evictions;
    state.counters["bytes_in_use"] = bytes;
    state.SetItemsProcessed(int64_t(state.iterations()) * 40);
}
// The default budget, and one that holds only a few glyphs.
BENCHMARK(BM_FontString40PolygonCache)->Arg(65536)->Arg(8192)->ArgNames({"budget"});

}  // namespace
