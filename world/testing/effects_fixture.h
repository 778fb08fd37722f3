// Test support for the race's effects: a started engine with the renderer
// bound, a one-sector world over 100 - 300 standing in for the track's
// (with a description database of its own) as the open game's track, an
// empty object list, and a camera that looks into the world.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/lights/lights.h"
#include "engine/rasters/rasters.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "race/objects/objects.h"
#include "world/testing/models.h"
#include "world/testing/track_testing.h"
#include "world/track/trackdesc.h"

namespace wtest {

struct EffectsFixture : ModelFixture {
    BaWorld* world = nullptr;
    ZrTrackDesc track{};
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* target = nullptr;

    void SetUp() override {
        ModelFixture::SetUp();
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        world = SlabWorld(1);
        track.database = BaDatabaseCreate("fx");
        ASSERT_TRUE(world && track.database);
        track.world = world;
        _zrgGGlobals.tdCurrentTrack = &track;
        _zrgGGlobals.fFrameTime = 0.02f;
        _zrgGGlobals.nGameClock = 100000;
        camera = BaCameraCreate();
        eye = BaFrameCreate();
        target = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
        ASSERT_TRUE(camera && eye && target);
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, target);
        BaCameraSetFarClipPlane(camera, 150.0f);
        Look({200, 152, 140}, {200, 150, 150});
    }
    void TearDown() override {
        if (camera) BaWorldRemoveCamera(camera);
        BaCameraDestroy(camera);
        BaFrameDestroy(eye);
        BaRasterDestroy(target);
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.fFrameTime = 0.0f;
        BaDatabaseDestroy(track.database);
        if (world) BaWorldDestroy(world);
        ModelFixture::TearDown();
    }

    // The camera at `from` looking at `at` (up roughly +y).
    void Look(BaVector from, BaVector at) {
        BaMatrix* m = BaFrameGetMatrix(eye);
        BaVector z{at.x - from.x, at.y - from.y, at.z - from.z};
        const float l = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        z = {z.x / l, z.y / l, z.z / l};
        BaVector x{z.z, 0.0f, -z.x};  // (0, 1, 0) x z
        const float lx = std::sqrt(x.x * x.x + x.z * x.z);
        x = {x.x / lx, 0.0f, x.z / lx};
        m->right = x;
        m->up = {z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
        m->at = z;
        m->pos = from;
        m->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
    }

    // The triangles (immediate and pipeline draws alike) that draw() hands
    // the device inside one camera update.
    template <typename Draw>
    int Triangles(Draw draw) {
        EXPECT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        device.recorder().clear();
        draw();
        int n = 0;
        for (const kvtest::DeviceCall& call : device.recorder().calls()) {
            if (call.kind == kvtest::CallKind::DrawPrimitive) n += int(call.c) / 3;
            if (call.kind == kvtest::CallKind::DrawIndexedPrimitive) n += int(call.indices.size()) / 3;
        }
        BaSceneEnd();
        BaCameraEndRender(camera);
        return n;
    }

    // One frame of the game clock: the post-update broadcast.
    void Frame(float seconds) {
        _zrgGGlobals.fFrameTime = seconds;
        _zrgGGlobals.nGameClock += uint32_t(std::lround(seconds * 1000.0f));
        ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
        BaFrameUpdateDirty();
    }

    int32_t Objects() {
        int32_t n = 0;
        for (ZrObj* o = ZrObjListGetFirst(); o; o = ZrObjListGetNext(o)) ++n;
        return n;
    }
    int32_t Clumps() {
        int32_t n = 0;
        for (BaClump* c = BaWorldGetFirstClump(world); c; c = BaWorldGetNextClump(world, c)) ++n;
        return n;
    }
    int32_t Lights() {
        int32_t n = 0;
        for (BaLink* list : {&world->globalLights, &world->localLights})
            for (BaLink* l = list->next; l && l != list; l = l->next) ++n;
        return n;
    }

    // A picture written as the Sun raster file of the name under the data
    // root's "common\" folder.
    bool CommonPicture(const char* name) {
        BaImage* picture = PatternImage(8, 8, 3);
        const int ok = picture ? BaImageWrite(picture, (root + "common/" + name + ".ras").c_str()) : 0;
        if (picture) BaImageDestroy(picture);
        return ok == 1;
    }
};

}  // namespace wtest
