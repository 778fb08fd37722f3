// Per-frame costs of the track's weather and water: snow drawn at its full
// range, the water texture's rebuild, the sea over a lake of water cells and
// the waterfall's splash rebuild, on the software device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "tools/kit/engine.h"
#include "tools/testing/race_camera.h"
#include "world/effects/sea.h"
#include "world/effects/waterfall.h"
#include "world/effects/weather.h"
#include "world/track/trackdesc.h"

namespace {

// There is no destructor to undo open, so each benchmark calls close itself, after releasing what
// it made on the running engine.
struct Scene : kttest::RaceCamera {
    BaRaster* flake = nullptr;

    bool open() {
        if (!KtEngineStart(ktDISPLAYHEADLESS)) return false;
        const bool made = OpenCamera(640, 480, 0.3f);
        flake = BaRasterCreate(16, 16, 0, baRASTERTYPETEXTURE);
        if (!made || !flake) return false;
        BaCameraSetFarClipPlane(camera, 120.0f);
        return true;
    }
    // The camera at the place looking along the direction (unit, not vertical).
    void look(BaVector from, BaVector at) {
        BaMatrix* m = BaFrameGetMatrix(eye);
        m->at = at;
        // This is the horizontal direction at a right angle to the view; a vertical view would
        // make it zero, with no length to normalise. For a view of {0.6, 0, 0.8} it is {0.8, 0,
        // -0.6}.
        m->right = {at.z, 0, -at.x};
        BaVectorNormalise(&m->right, &m->right);
        // The cross product of at and right needs no normalising when both are unit length, as
        // they are at a right angle. The same example gives {0, 1, 0}.
        m->up = {at.y * m->right.z - at.z * m->right.y, at.z * m->right.x - at.x * m->right.z,
                 at.x * m->right.y - at.y * m->right.x};
        m->pos = from;
        // The matrix was written in place, so its identity flag is cleared by hand and the frame
        // marked dirty; the update then carries the new place on to what hangs from the frame.
        m->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
    }
    // The drawing runs inside both the camera's and the pipeline's begin calls, and the scene is
    // ended before the camera is.
    template <typename Draw>
    void frame(Draw draw) {
        BaCameraBeginRender(camera);
        BaPipelineBeginUpdate(camera);
        draw();
        BaSceneEnd();
        BaCameraEndRender(camera);
    }
    void close() {
        CloseCamera();
        BaRasterDestroy(flake);
        KtEngineStop();
    }
};

void BM_SnowFullRange(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("scene");
        return;
    }
    KvWeather* snow = _kvWeatherCreate(kvWEATHERSNOW);
    // The raster stays the scene's, which destroys it in close, so the snow is destroyed before
    // that.
    snow->flake = scene.flake;
    // The view is level and of unit length: 0.36 + 0.64 = 1.
    scene.look({200, 50, 200}, {0.6f, 0, 0.8f});
    for (auto _ : state) {
        KvWeatherUpdate(snow, 0.05f);
        scene.frame([&] { KvWeatherRender(snow, scene.camera); });
    }
    _kvWeatherDestroy(snow);
    scene.close();
}
BENCHMARK(BM_SnowFullRange)->Unit(benchmark::kMicrosecond);

void BM_WaterTextureUpdate(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("scene");
        return;
    }
    // This is the sea's own water texture, fetched rather than created, and BM_SeaOverALake uses
    // it too; it is closed here before the engine stops.
    KvWaterTexture* water = _kvSeaGetWaterTexture();
    if (!_kvWaterTextureOpen(water)) state.SkipWithError("water texture");
    for (auto _ : state) _kvWaterTextureUpdate(water, kvSEATICKS);
    _kvWaterTextureClose(water);
    scene.close();
}
BENCHMARK(BM_WaterTextureUpdate)->Unit(benchmark::kMicrosecond);

// An 8-bit picture with one palette index at every pixel; the caller owns it. Only the second
// colour component follows the index, so a value of 3 shows as {20, 3, 200, 255}.
BaImage* picture8(int32_t width, int32_t height, uint8_t value) {
    BaImage* image = BaImageCreate(width, height, 8);
    BaImageCreatePixels(image);
    // Rows are filled one at a time because the stride may be larger than the width.
    for (int32_t y = 0; y < height; ++y) std::memset(image->pixels + size_t(y) * size_t(image->stride), value, size_t(width));
    for (int k = 0; k < 256; ++k) image->palette[k] = BaColour{20, uint8_t(k), 200, 255};
    return image;
}

void BM_SeaOverALake(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("scene");
        return;
    }
    KvWaterTexture* water = _kvSeaGetWaterTexture();
    _kvWaterTextureOpen(water);
    // Both pictures hold index 0 throughout, so the sea finds the same value wherever it looks.
    _kvSeaSetPictures(picture8(4, 64, 0), picture8(60, 60, 0), 0.0f, 0.0f);
    KvSeaSetHeight(10.0f);
    // The camera is 15 above the water and looks down at it: the middle of the view falls 0.5 per
    // unit and meets the surface after 30, near {268, 10, 269}, well inside the far plane at 120.
    scene.look({250, 25, 250}, {0.6f, -0.5f, 0.62f});
    for (auto _ : state) scene.frame([&] { KvSeaRender(scene.camera); });
    KvSeaClose();
    scene.close();
}
BENCHMARK(BM_SeaOverALake)->Unit(benchmark::kMicrosecond);

void BM_WaterfallWithSplash(benchmark::State& state) {
    Scene scene;
    // mkdtemp writes the folder's final name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kvfallXXXXXX";
    if (!scene.open() || !mkdtemp(folder)) {
        state.SkipWithError("scene");
        return;
    }
    const std::string root = std::string(folder) + "/";
    BaImage* sheet = picture8(16, 16, 3);
    // One sheet is written under both names, so the picture and its mask have the same pixels.
    for (const char* name : {"fall1.ras", "fall1m.ras"}) BaImageWrite(sheet, (root + name).c_str());
    BaImageDestroy(sheet);
    // The track is built by hand: all fields start at zero, and just the folder, the world and the
    // database are filled in.
    ZrTrackDesc track{};
    std::snprintf(track.header.sFolder, sizeof track.header.sFolder, "%s", root.c_str());
    BaBox box{{400, 100, 400}, {100, 0, 100}};
    track.world = BaWorldCreate(&box);
    track.database = BaDatabaseCreate("track");
    BaDbTable* table = BaDbTableCreate(track.database, "waterfal");
    const char* texts[4] = {"tex1", "tex1msk", "tex2", "tex2msk"};
    const char* values[4] = {"fall1", "fall1m", "fall1", "fall1m"};
    const char* reals[6] = {"width", "height", "splishtop", "splishbot", "splishwidth", "orientation"};
    const float numbers[6] = {6, 10, 1.0f, 1.1f, 1.5f, 0};
    // The counter runs on through both loops, so the text columns are 0 to 3 and the real ones 4
    // to 9.
    int32_t c = 0;
    for (const char* t : texts) BaDbTableAddColumn(table, c++, t, BA_DB_CHARARRAY, 20, 0);
    for (const char* r : reals) BaDbTableAddColumn(table, c++, r, BA_DB_REAL, 1, 0);
    BaDbRow* row = BaDbRowCreate(table);
    // Cells are found by column name, not by position, and the limit of 20 matches the width the
    // text columns were added with.
    for (int k = 0; k < 4; ++k)
        std::snprintf(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(table, texts[k]))), 20, "%s", values[k]);
    // The cell comes back as an untyped pointer, so the four bytes of the float are copied in.
    for (int k = 0; k < 6; ++k) std::memcpy(BaDbRowSetValue(row, BaDbTableFindColumn(table, reals[k])), &numbers[k], 4);
    BaDbRowCommit(row);
    if (!KvWaterfallsOpen(&track) || !KvWaterfallsInit(&track)) state.SkipWithError("waterfall");
    KvWaterfallShape* shape = _kvWaterfallsGetShape();
    BaAtomic* holder = shape->holder ? BaClumpGetFirstAtomic(shape->holder) : nullptr;
    scene.look({80, 5, 200}, {1, 0, 0});
    for (auto _ : state) {
        // Set again before every frame, so that no frame depends on what the one before left
        // there.
        shape->seen = holder;
        scene.frame([&] { KvWaterfallsRender(scene.camera); });
    }
    // The waterfalls were opened on this track, so they close before its database and world are
    // destroyed; the engine stops last.
    KvWaterfallsClose();
    BaDatabaseDestroy(track.database);
    BaWorldDestroy(track.world);
    std::filesystem::remove_all(root);
    scene.close();
}
BENCHMARK(BM_WaterfallWithSplash)->Unit(benchmark::kMicrosecond);

}  // namespace
