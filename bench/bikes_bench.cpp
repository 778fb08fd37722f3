// One race frame of 20 bikes with their riders and blob shadows close to
// the camera on the sample track: the world, the bikes' and riders'
// levels of detail and the fitted shadows.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/material.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "tools/bikes/samplebike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/track/trackdata.h"
#include "tools/viewer/viewer.h"
#include "world/bikes/bikes.h"
#include "world/effects/shadows.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"

namespace {

constexpr int kBikes = 20;

struct Scene : kttest::RaceCamera {
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    BaWorld* world = nullptr;
    std::vector<ZrObjBike> bikes = std::vector<ZrObjBike>(kBikes);

    bool open() {
        char folder[] = "/tmp/kvbikesXXXXXX";
        if (!mkdtemp(folder)) return false;
        root = std::string(folder) + "/";
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata/riders"})
            std::filesystem::create_directories(root + f);
        if (!KtEngineStart(ktDISPLAYHEADLESS)) return false;
        const char* error = nullptr;
        if (!KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error) ||
            !KtSampleBikeWriteArchive(root.c_str(), &error) || !KtSampleRiderWriteData(root.c_str(), &error))
            return false;
        KtViewer* viewer = KtViewerOpen(root.c_str(), ktSAMPLETRACKNAME, &error);
        BaVector place{}, direction{};
        const bool gate = viewer && KtViewerGetGate(viewer, 2, &place, &direction);
        KtViewerClose(viewer);
        if (!gate) return false;
        std::filesystem::path ini = root + "gameinst.ini";
        if (FILE* f = std::fopen(ini.c_str(), "wb")) std::fclose(f);
        _zrInstallIniReadFrom(root.c_str());

        dictionary = BaTexDictionaryCreate();
        ZrTexDictionaryPush(dictionary);
        const std::string archive = root + "tracks/" + ktSAMPLETRACKNAME + ".rem";
        if (!BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD)) return false;
        ZrTexDictionaryRead("tex0.dic");
        if (BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "track.bsp")) {
            if (BaChunkFind(s, baCHUNKWORLD)) BaChunkRead(s, baCHUNKWORLD, &world, 0);
            BaStreamClose(s, nullptr);
        }
        BaCompoundFileUnmount();
        if (!world || !ZrBikeDescOpen() || !ZrRiderDescOpen() || !KvShadowsOpen()) return false;
        for (int32_t i = 0; i < BaWorldGetNumMaterials(world); ++i) {
            BaMaterial* material = BaWorldGetMaterial(world, i);
            BaMaterialSetTexture(material, material->texture);
            material->mode |= 1u;
            BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
        }
        auto* bike = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSAMPLEBIKENAME));
        auto* rider = reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), ktSAMPLERIDERNAME));
        if (!bike || !rider) return false;

        // A grid of four abreast, five deep, from 3 to 11 ahead of the
        // camera.
        const float flat = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        const BaVector ahead{direction.x / flat, 0.0f, direction.z / flat};
        const BaVector side{ahead.z, 0.0f, -ahead.x};
        for (int i = 0; i < kBikes; ++i) {
            ZrObjBike& b = bikes[size_t(i)];
            if (!ZrBikeInstanceCreate(&b, bike, 0) || !ZrRiderInstanceCreate(&b, rider, i & 1, 0)) return false;
            ZrRiderSeqStart(rider->sequences[zrRIDERWAITING], b.riderAtomic);
            const float across = float(i % 4) * 2.2f - 3.3f, along = float(i / 4) * 2.0f;
            BaMatrix* m = BaFrameGetMatrix(b.header.frame);
            m->at = ahead;
            m->up = {0, 1, 0};
            m->right = side;
            m->pos = {place.x + ahead.x * along + side.x * across, place.y, place.z + ahead.z * along + side.z * across};
            m->identity = 0;
            BaFrameMarkDirty(b.header.frame);
            if (!BaWorldAddClump(world, b.clump)) return false;
        }

        if (!OpenCamera(640, 480, 0.3f)) return false;
        BaCameraSetFarClipPlane(camera, 120.0f);
        BaMatrix* m = BaFrameGetMatrix(eye);
        m->at = {ahead.x * 0.95f, -0.31f, ahead.z * 0.95f};
        BaVectorNormalise(&m->at, &m->at);
        m->right = side;
        m->up = {m->at.y * side.z - m->at.z * side.y, m->at.z * side.x - m->at.x * side.z,
                 m->at.x * side.y - m->at.y * side.x};
        m->pos = {place.x - ahead.x * 3.0f, place.y + 2.5f, place.z - ahead.z * 3.0f};
        m->identity = 0;
        BaFrameMarkDirty(eye);
        return BaWorldAddCamera(world, camera) == 1;
    }

    void frame() {
        kvbench::BeginClearedFrame(*this);
        KvShadowsQueueReset();
        BaCameraRenderWorld(camera);
        KvShadowsRender();
        BaSceneEnd();
        BaCameraEndRender(camera);
    }

    void close() {
        for (ZrObjBike& b : bikes) {
            if (b.clump) BaWorldRemoveClump(b.clump);
            ZrRiderInstanceDestroy(&b);
            ZrBikeInstanceDestroy(&b);
        }
        if (camera) BaWorldRemoveCamera(camera);
        CloseCamera();
        KvShadowsClose();
        ZrRiderDescClose();
        ZrBikeDescClose();
        if (world) BaWorldDestroy(world);
        ZrTexDictionaryPop();
        if (dictionary) BaTexDictionaryDestroy(dictionary);
        KtEngineStop();
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

void BM_TwentyBikesWithShadows(benchmark::State& state) { kvbench::RunFrames<Scene>(state); }
BENCHMARK(BM_TwentyBikesWithShadows)->Unit(benchmark::kMillisecond);

}  // namespace
