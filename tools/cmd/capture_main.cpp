// kestova-capture: records the draws that reach the software 3D device in
// one race frame on the sample track, "meadow" (the grid of six bikes with
// their riders and shadows at the third gate, the camera behind and above
// the player's bike at the back of the grid, 640 x 480), into a capture
// file that the rasterizer's benchmark replays.
//
//   kestova-capture OUT
//
// The sample data is written into a temporary folder, removed at the end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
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
#include "host/raster/capture.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "tools/bikes/samplebike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/race_camera.h"
#include "tools/track/trackdata.h"
#include "tools/viewer/viewer.h"
#include "world/bikes/bikes.h"
#include "world/effects/shadows.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"

namespace {

constexpr int kBikes = 6;

struct RaceFrame : kttest::RaceCamera {
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    BaWorld* world = nullptr;
    std::vector<ZrObjBike> bikes = std::vector<ZrObjBike>(kBikes);
    const char* failed = nullptr;

    bool fail(const char* why) {
        failed = why;
        return false;
    }

    bool open() {
        char folder[] = "/tmp/kvcaptureXXXXXX";
        if (!mkdtemp(folder)) return fail("cannot make a temporary folder");
        root = std::string(folder) + "/";
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata/riders"})
            std::filesystem::create_directories(root + f);
        if (!KtEngineStart(ktDISPLAYHEADLESS)) return fail("the engine does not start");
        const char* error = nullptr;
        if (!KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error) ||
            !KtSampleBikeWriteArchive(root.c_str(), &error) || !KtSampleRiderWriteData(root.c_str(), &error))
            return fail(error ? error : "the sample data cannot be written");
        KtViewer* viewer = KtViewerOpen(root.c_str(), ktSAMPLETRACKNAME, &error);
        BaVector place{}, direction{};
        const bool gate = viewer && KtViewerGetGate(viewer, 2, &place, &direction);
        KtViewerClose(viewer);
        if (!gate) return fail("the sample track has no third gate");
        if (FILE* f = std::fopen((root + "gameinst.ini").c_str(), "wb")) std::fclose(f);
        _zrInstallIniReadFrom(root.c_str());

        dictionary = BaTexDictionaryCreate();
        ZrTexDictionaryPush(dictionary);
        const std::string archive = root + "tracks/" + ktSAMPLETRACKNAME + ".rem";
        if (!BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD)) return fail("the track does not mount");
        ZrTexDictionaryRead("tex0.dic");
        if (BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "track.bsp")) {
            if (BaChunkFind(s, baCHUNKWORLD)) BaChunkRead(s, baCHUNKWORLD, &world, 0);
            BaStreamClose(s, nullptr);
        }
        BaCompoundFileUnmount();
        if (!world || !ZrBikeDescOpen() || !ZrRiderDescOpen() || !KvShadowsOpen())
            return fail("the track, bikes or riders do not open");
        // Textured as the race draws the track.
        for (int32_t i = 0; i < BaWorldGetNumMaterials(world); ++i) {
            BaMaterial* material = BaWorldGetMaterial(world, i);
            BaMaterialSetTexture(material, material->texture);
            material->mode |= 1u;
            BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
        }
        auto* bike = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSAMPLEBIKENAME));
        auto* rider = reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), ktSAMPLERIDERNAME));
        if (!bike || !rider) return fail("no sample bike or rider");

        // A grid two abreast, three deep; the player's bike is the last.
        const float flat = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        const BaVector ahead{direction.x / flat, 0.0f, direction.z / flat};
        const BaVector side{ahead.z, 0.0f, -ahead.x};
        BaVector player{};
        for (int i = 0; i < kBikes; ++i) {
            ZrObjBike& b = bikes[size_t(i)];
            if (!ZrBikeInstanceCreate(&b, bike, 0) || !ZrRiderInstanceCreate(&b, rider, i & 1, 0))
                return fail("a bike or rider cannot be made");
            ZrRiderSeqStart(rider->sequences[zrRIDERWAITING], b.riderAtomic);
            const float across = float(i % 2) * 2.4f - 1.2f, along = float(kBikes / 2 - 1 - i / 2) * 3.0f;
            BaMatrix* m = BaFrameGetMatrix(b.header.frame);
            m->at = ahead;
            m->up = {0, 1, 0};
            m->right = side;
            m->pos = {place.x + ahead.x * along + side.x * across, place.y, place.z + ahead.z * along + side.z * across};
            m->identity = 0;
            BaFrameMarkDirty(b.header.frame);
            if (!BaWorldAddClump(world, b.clump)) return fail("a bike cannot be added to the world");
            if (i == kBikes - 1) player = m->pos;
        }

        if (!OpenCamera(640, 480, 0.3f)) return fail("the camera cannot be made");
        BaCameraSetFarClipPlane(camera, 150.0f);
        // Behind and above the player's bike, looking a little down the road.
        BaMatrix* m = BaFrameGetMatrix(eye);
        m->at = {ahead.x * 0.97f, -0.24f, ahead.z * 0.97f};
        BaVectorNormalise(&m->at, &m->at);
        m->right = side;
        m->up = {m->at.y * side.z - m->at.z * side.y, m->at.z * side.x - m->at.x * side.z,
                 m->at.x * side.y - m->at.y * side.x};
        m->pos = {player.x - ahead.x * 3.5f, player.y + 1.8f, player.z - ahead.z * 3.5f};
        m->identity = 0;
        BaFrameMarkDirty(eye);
        if (BaWorldAddCamera(world, camera) != 1) return fail("the camera cannot be added to the world");
        return true;
    }

    // The camera's render begun on cleared depth and colour rasters.
    void frame() {
        BaCameraBeginRender(camera);
        BaRasterPushTarget(depth);
        BaRasterClear(0);
        BaRasterPopTarget();
        BaRasterClear(0);
        BaPipelineBeginUpdate(camera);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestova-capture OUT\n");
        return 2;
    }
    RaceFrame scene;
    if (!scene.open()) {
        std::fprintf(stderr, "kestova-capture: %s\n", scene.failed ? scene.failed : "cannot set the race up");
        scene.close();
        return 1;
    }
    // One frame first, so that what is made on first use is made.
    scene.frame();
    HrCapture* capture = HrCaptureCreate();
    const bool started = capture && HrCaptureStart(capture);
    scene.frame();
    HrCaptureStop();
    scene.close();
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
