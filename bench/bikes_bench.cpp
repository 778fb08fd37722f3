// One race frame of 20 bikes with their riders and blob shadows close to
// the camera on the sample track: the world, the bikes' and riders'
// levels of detail and the fitted shadows.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include "tools/testing/grid_scene.h"

namespace {

constexpr int kBikes = 20;

struct Scene : kttest::GridScene {
    bool open() {
        // A grid of four abreast, five deep, from 3 to 11 ahead of the
        // camera.
        return OpenGrid("/tmp/kvbikesXXXXXX", kBikes,
                        [](int i, float* across, float* along) {
                            *across = float(i % 4) * 2.2f - 3.3f;
                            *along = float(i / 4) * 2.0f;
                        }) &&
               OpenView(120.0f, place, 3.0f, 2.5f, 0.95f, 0.31f);
    }
    void frame() { Frame(); }
    void close() { Close(); }
};

void BM_TwentyBikesWithShadows(benchmark::State& state) { kvbench::RunFrames<Scene>(state); }
BENCHMARK(BM_TwentyBikesWithShadows)->Unit(benchmark::kMillisecond);

}  // namespace
