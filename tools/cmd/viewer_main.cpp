// kestova-viewer: flies a camera round a track of the data kit's data set
// and shows it through the software 3D device, in a window when there is a
// display, else (or with --shots) as Sun raster pictures. In a window, M
// shows or hides the minimap.
//
//   kestova-viewer [--folder F] [--track NAME] [--shots N] [--out PREFIX] [--frames N] [--map]
//
//   --folder  the folder the data kit wrote into (default: the current one)
//   --track   the track's archive name (default: the sample track)
//   --shots   N pictures spread round the ring, written as PREFIX00.ras ...
//   --out     the pictures' prefix (default: <folder>shots/<track>)
//   --frames  in a window, stop after N frames (default: run until closed)
//   --map     draw the minimap from the start
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/images/images.h"
#include "tools/kit/engine.h"
#include "tools/track/trackdata.h"
#include "tools/viewer/viewer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kestova-viewer [--folder F] [--track NAME] [--shots N] [--out PREFIX] [--frames N] [--map]\n");
    return 2;
}

int shots(KtViewer* viewer, int32_t count, const std::string& prefix) {
    const int32_t gates = KtViewerGetNumGates(viewer);
    for (int32_t i = 0; i < count; ++i) {
        BaVector eye, target;
        KtViewerFlyBy(viewer, float(gates) * float(i) / float(count), &eye, &target);
        BaImage* image = KtViewerRender(viewer, &eye, &target) ? KtViewerGrab(viewer) : nullptr;
        char name[16];
        std::snprintf(name, sizeof name, "%02d.ras", int(i));
        const std::string file = prefix + name;
        const bool ok = image && BaImageWrite(image, file.c_str());
        if (image) BaImageDestroy(image);
        if (!ok) {
            std::fprintf(stderr, "kestova-viewer: %s cannot be written\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }
    return 0;
}

int fly(KtViewer* viewer, int32_t frames, bool map) {
    float t = 0.0f;
    for (int32_t frame = 0; frames <= 0 || frame < frames; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) return 0;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_m) KtViewerSetMap(viewer, map = !map);
        }
        BaVector eye, target;
        KtViewerFlyBy(viewer, t, &eye, &target);
        KtViewerRender(viewer, &eye, &target);
        KtViewerShow(viewer);
        t += 0.05f;  // two gates a second at 40 frames a second
        SDL_Delay(25);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = ".", track = ktSAMPLETRACKNAME, prefix;
    int32_t count = 0, frames = 0;
    bool map = false;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--folder") && more) folder = argv[++i];
        else if (!std::strcmp(argv[i], "--track") && more) track = argv[++i];
        else if (!std::strcmp(argv[i], "--shots") && more) count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && more) prefix = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && more) frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--map")) map = true;
        else return usage();
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    const int display = count > 0 ? ktDISPLAYHEADLESS : KtDisplayChoose();
    if (display == ktDISPLAYHEADLESS && count <= 0) count = 4;
    if (prefix.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder + "shots", ignored);
        prefix = folder + "shots/" + track;
    }

    if (!KtEngineStart(display)) {
        std::fprintf(stderr, "kestova-viewer: the engine does not start\n");
        return 1;
    }
    const char* error = nullptr;
    KtViewer* viewer = KtViewerOpen(folder.c_str(), track.c_str(), &error);
    int result = 1;
    if (!viewer) {
        std::fprintf(stderr, "kestova-viewer: %s (run the data kit first: make data)\n", error ? error : "no track");
    } else {
        KtViewerSetMap(viewer, map);
        result = display == ktDISPLAYWINDOW ? fly(viewer, frames, map) : shots(viewer, count, prefix);
        KtViewerClose(viewer);
    }
    KtEngineStop();
    return result;
}
