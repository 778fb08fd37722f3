// A race frame on the sample track without the game, as the capture tool
// records it and the bikes' benchmark draws it: bikes with their riders
// (waiting) and blob shadows on a grid at the third gate, the track's world
// textured as the race draws it, and the race camera looking down the road.
// The sample data is written into a temporary folder, removed by Close.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/material.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "tools/testing/race_camera.h"
#include "tools/testing/sample_data.h"
#include "tools/viewer/viewer.h"
#include "world/bikes/bikes.h"
#include "world/effects/shadows.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"

namespace kttest {

struct GridScene : RaceCamera {
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    BaWorld* world = nullptr;
    std::vector<ZrObjBike> bikes;
    BaVector place{}, direction{};  // the third gate
    BaVector ahead{}, side{};       // level and unit: along the gate's direction, and across it
    const char* failed = nullptr;   // why an open failed

    // Where bike i stands: across the road (along side) and ahead (along
    // ahead) of the gate.
    using Spot = void (*)(int i, float* across, float* along);

    // The engine started on the sample data in a folder made from the
    // mkdtemp pattern, the installation settings an empty file, the track's
    // world read and textured, and count bikes with their riders on the
    // spots, upright, facing ahead, in the world. False with the reason in
    // failed; Close then closes what was opened.
    bool OpenGrid(const char* pattern, int count, Spot spot) {
        bikes = std::vector<ZrObjBike>(size_t(count));
        if (!StartOnSampleRaceData(pattern, root, &failed)) return false;
        const char* error = nullptr;
        KtViewer* viewer = KtViewerOpen(root.c_str(), ktSAMPLETRACKNAME, &error);
        const bool gate = viewer && KtViewerGetGate(viewer, 2, &place, &direction);
        KtViewerClose(viewer);
        if (!gate) return fail("the sample track has no third gate");
        WriteInstallSettings(root, false);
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

        const float flat = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        ahead = {direction.x / flat, 0.0f, direction.z / flat};
        side = {ahead.z, 0.0f, -ahead.x};
        for (int i = 0; i < count; ++i) {
            ZrObjBike& b = bikes[size_t(i)];
            if (!ZrBikeInstanceCreate(&b, bike, 0) || !ZrRiderInstanceCreate(&b, rider, i & 1, 0))
                return fail("a bike or rider cannot be made");
            ZrRiderSeqStart(rider->sequences[zrRIDERWAITING], b.riderAtomic);
            float across = 0.0f, along = 0.0f;
            spot(i, &across, &along);
            BaMatrix* m = BaFrameGetMatrix(b.header.frame);
            m->at = ahead;
            m->up = {0, 1, 0};
            m->right = side;
            m->pos = {place.x + ahead.x * along + side.x * across, place.y, place.z + ahead.z * along + side.z * across};
            m->identity = 0;
            BaFrameMarkDirty(b.header.frame);
            if (!BaWorldAddClump(world, b.clump)) return fail("a bike cannot be added to the world");
        }
        return true;
    }

    // The camera (640 x 480, near clip 0.3, far clip farClip) in the world,
    // back behind and rise above the point over, looking ahead tipped down:
    // along {ahead.x * level, -drop, ahead.z * level} made unit.
    bool OpenView(float farClip, BaVector over, float back, float rise, float level, float drop) {
        if (!OpenCamera(640, 480, 0.3f)) return fail("the camera cannot be made");
        BaCameraSetFarClipPlane(camera, farClip);
        BaMatrix* m = BaFrameGetMatrix(eye);
        m->at = {ahead.x * level, -drop, ahead.z * level};
        BaVectorNormalise(&m->at, &m->at);
        m->right = side;
        m->up = {m->at.y * side.z - m->at.z * side.y, m->at.z * side.x - m->at.x * side.z,
                 m->at.x * side.y - m->at.y * side.x};
        m->pos = {over.x - ahead.x * back, over.y + rise, over.z - ahead.z * back};
        m->identity = 0;
        BaFrameMarkDirty(eye);
        if (BaWorldAddCamera(world, camera) != 1) return fail("the camera cannot be added to the world");
        return true;
    }

    // One frame: the world and the fitted shadows, on cleared rasters.
    void Frame() {
        BeginClearedFrame(*this);
        KvShadowsQueueReset();
        BaCameraRenderWorld(camera);
        KvShadowsRender();
        BaSceneEnd();
        BaCameraEndRender(camera);
    }

    // Closes what the opens opened, stops the engine and removes the folder.
    void Close() {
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

private:
    bool fail(const char* why) {
        failed = why;
        return false;
    }
};

}  // namespace kttest
