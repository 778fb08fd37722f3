// The kit's test screens: loading "uitest.ui" and drawing the whole screen
// once a frame through the software device; one frame of "uitest2.ui",
// whose flag of 29 x 29 squares is 3364 triangles drawn one call each.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ui_device.h"
#include "engine/rasters/rasters.h"
#include "tools/ui/uidata.h"
#include "ui/classes/classes.h"

namespace {

struct ScreenScene {
    // As a member, the device is built before the constructor's body and destroyed after the
    // destructor's, so the kit and the raster are closed while the device still runs.
    kvbench::UiDevice base;
    BaRaster* screen = nullptr;
    bool ok = false;

    ScreenScene() {
        if (!base.ok) return;
        const std::string& root = base.root;
        // The root already ends in a slash, so the folder names are appended directly. The joined
        // paths are temporaries that last only until UiOpen returns.
        if (UiOpen(1, (root + ktUIIMAGESFOLDER).c_str(), (root + ktUISOUNDSFOLDER).c_str(),
                   (root + ktUIFONTSFOLDER).c_str(), (root + ktUIANIMSFOLDER).c_str(),
                   (root + ktUICURSORSFOLDER).c_str(), root.c_str(), (root + ktUISCREENSFOLDER).c_str(), 0) != 1)
            return;
        // Once pushed as the target, this raster receives what the draw benchmarks render.
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ok = screen && BaRasterPushTarget(screen) == 1;
    }
    ~ScreenScene() {
        UiClose();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
    }
};

// Each iteration times a load together with the destruction of the tree it made, so screens do not
// pile up from one iteration to the next.
void BM_UiScreenLoad(benchmark::State& state) {
    ScreenScene scene;
    if (!scene.ok) {
        state.SkipWithError("the screen scene did not open");
        return;
    }
    for (auto _ : state) {
        UiObj* app = UiApplicationLoad(ktUITESTSCREEN);
        if (!app) {
            state.SkipWithError("the test screen did not load");
            return;
        }
        UiDestroyHierarchy(app);
    }
}
BENCHMARK(BM_UiScreenLoad);

void BM_UiScreenDrawFrame(benchmark::State& state) {
    ScreenScene scene;
    // A scene that did not open leaves app null as well, so both failures take the one exit below.
    UiObj* app = scene.ok ? UiApplicationLoad(ktUITESTSCREEN) : nullptr;
    if (!app) {
        state.SkipWithError("the test screen did not load");
        return;
    }
    for (auto _ : state) {
        // The render message goes through the whole tree, then the cursor message to the
        // application object alone, after the rest of the screen.
        UiObjSendTree(app, uiRENDER, 0, nullptr);
        UiObjSend(app, uiRENDERCURSOR, 0, nullptr);
    }
    // The tree goes before the function returns, because the scene's destructor then closes the
    // kit.
    UiDestroyHierarchy(app);
}
BENCHMARK(BM_UiScreenDrawFrame);

// The flag's 29 x 29 squares are 841, at four triangles each 3364, so this frame weighs the cost
// of many small draw calls.
void BM_UiScreen2DrawFrame(benchmark::State& state) {
    ScreenScene scene;
    UiObj* app = scene.ok ? UiApplicationLoad(ktUITEST2SCREEN) : nullptr;
    if (!app) {
        state.SkipWithError("the second test screen did not load");
        return;
    }
    for (auto _ : state) {
        UiObjSendTree(app, uiRENDER, 0, nullptr);
        UiObjSend(app, uiRENDERCURSOR, 0, nullptr);
    }
    UiDestroyHierarchy(app);
}
BENCHMARK(BM_UiScreen2DrawFrame);

}  // namespace
