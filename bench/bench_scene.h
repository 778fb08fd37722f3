// Set-up shared by the benchmarks: a temporary folder removed when the
// program ends, the race camera's cleared frame, and the run of a scene
// that opens, draws frames and closes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/kit/engine.h"
#include "tools/testing/race_camera.h"

namespace kvbench {

// The temporary folder of the sample data, removed when the program ends.
struct Scratch {
    std::string root;
    ~Scratch() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

// Makes the scratch folder and fills it through write(root), the folder's
// path with a trailing '/', on a headless engine started for it; false when
// any step fails. Benchmarks call it once, from a static.
template <typename Writer>
bool WriteScratch(Scratch& scratch, Writer write) {
    if (!KtEngineStart(ktDISPLAYHEADLESS)) return false;
    char pattern[] = "/tmp/kestova-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    bool ok = made != nullptr;
    if (ok) {
        scratch.root = made;
        ok = write(std::string(made) + "/");
    }
    KtEngineStop();
    return ok;
}

// A scene with open(), frame() and close(): one frame() per iteration; the
// run is skipped when open() fails.
template <typename Scene>
void RunFrames(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        scene.close();
        state.SkipWithError("the scene cannot be set up");
        return;
    }
    for (auto _ : state) scene.frame();
    scene.close();
}

}  // namespace kvbench
