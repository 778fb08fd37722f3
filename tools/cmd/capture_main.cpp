// kestova-capture: records the draws that reach the software 3D device in
// one race frame on the sample track, "meadow" (the grid of six bikes with
// their riders and shadows at the third gate, the camera behind and above
// the player's bike at the back of the grid, 640 x 480), into a capture
// file that the rasterizer's benchmark replays.
//
//   kestova-capture OUT
//
// The sample data is written into a temporary folder, removed at the end.
#include <cstdio>

#include "engine/frames/frames.h"
#include "host/raster/capture.h"
#include "tools/testing/grid_scene.h"

namespace {

constexpr int kBikes = 6;

struct RaceFrame : kttest::GridScene {
    bool open() {
        // A grid two abreast, three deep; the player's bike is the last.
        if (!OpenGrid("/tmp/kvcaptureXXXXXX", kBikes, [](int i, float* across, float* along) {
                *across = float(i % 2) * 2.4f - 1.2f;
                *along = float(kBikes / 2 - 1 - i / 2) * 3.0f;
            }))
            return false;
        // Behind and above the player's bike, looking a little down the road.
        const BaVector player = BaFrameGetMatrix(bikes.back().header.frame)->pos;
        return OpenView(150.0f, player, 3.5f, 1.8f, 0.97f, 0.24f);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestova-capture OUT\n");
        return 2;
    }
    RaceFrame scene;
    if (!scene.open()) {
        std::fprintf(stderr, "kestova-capture: %s\n", scene.failed ? scene.failed : "cannot set the race up");
        scene.Close();
        return 1;
    }
    // One frame first, so that what is made on first use is made.
    scene.Frame();
    HrCapture* capture = HrCaptureCreate();
    const bool started = capture && HrCaptureStart(capture);
    scene.Frame();
    HrCaptureStop();
    scene.Close();
    int status = 0;
    if (!started || HrCaptureDraws(capture) == 0) {
        std::fprintf(stderr, "kestova-capture: no draws were captured\n");
        status = 1;
    } else if (!HrCaptureWrite(capture, argv[1])) {
        std::fprintf(stderr, "kestova-capture: cannot write %s\n", argv[1]);
        status = 1;
    } else {
        std::printf("%s: %d draws, %d triangles\n", argv[1], HrCaptureDraws(capture), HrCaptureTriangles(capture));
    }
    HrCaptureDestroy(capture);
    return status;
}
