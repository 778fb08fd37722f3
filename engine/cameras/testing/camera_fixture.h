// Shared set-up of the camera and world-render tests: the world fixture's
// started engine and recording device (accepting render targets), a
// hand-built world of four slabs along z, and cameras on frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/lights/lights.h"
#include "engine/rasters/rasters.h"
#include "engine/worlds/testing/world_fixture.h"

namespace cameratest {

inline BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct CameraFixture : worldtest::WorldFixture {
    void SetUp() override {
        device.fill(baDEVICEFNRASTERSETTARGET, [this](void*, void*, intptr_t) { return acceptTarget ? 1 : 0; });
        device.fill(baDEVICEFNCAMERABEGINRENDER, 1);
        device.fill(baDEVICEFNCAMERAENDRENDER, 1);
        WorldFixture::SetUp();
        raster.width = 640;
        raster.height = 480;
    }

    void TearDown() override {
        for (BaLight* l : lights) BaLightDestroy(l);
        for (BaCamera* c : cameras) BaCameraDestroy(c);
        for (BaFrame* f : frames) BaFrameDestroy(f);
        _baCameraSetRenderHooks(nullptr);
        WorldFixture::TearDown();
    }

    // A root frame at the position whose at axis is `at` and up axis `up`
    // (unit and at right angles).
    BaFrame* frameLooking(BaVector position, BaVector at, BaVector up = {0, 1, 0}) {
        BaFrame* f = BaFrameCreate();
        EXPECT_NE(f, nullptr);
        frames.push_back(f);
        place(f, position, at, up);
        return f;
    }

    static void place(BaFrame* f, BaVector position, BaVector at, BaVector up = {0, 1, 0}) {
        BaMatrix* m = BaFrameGetMatrix(f);
        m->right = cross(up, at);
        m->up = up;
        m->at = at;
        m->pos = position;
        m->identity = 0;
    }

    // A camera on such a frame drawing into the fixture's raster.
    BaCamera* camera(BaVector position, BaVector at, float farClip = 10.0f, BaVector up = {0, 1, 0}) {
        BaCamera* c = BaCameraCreate();
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        cameras.push_back(c);
        BaCameraSetFrame(c, frameLooking(position, at, up));
        BaCameraSetFarClipPlane(c, farClip);
        BaCameraSetRaster(c, &raster);
        return c;
    }

    // Four slabs along z, each spanning x and y from 100 to 300:
    //   z < 200:  z < 150: S0 (100-150),  else S1 (150-200)
    //   else:     z < 250: S2 (200-250),  else S3 (250-300)
    // The world's origin is 0.
    BaWorld* slabWorld() {
        BaWorld* w = world();
        if (!w) return nullptr;
        for (int i = 0; i < 4; ++i) {
            slabs[i] = _baWorldSectorCreate();
            slabs[i]->box = {{300, 300, 150.0f + 50.0f * i}, {100, 100, 100.0f + 50.0f * i}};
        }
        BaPlaneNode* low = _baWorldPlaneCreate(baWORLDNODEZ, 150, &slabs[0]->node, &slabs[1]->node);
        BaPlaneNode* high = _baWorldPlaneCreate(baWORLDNODEZ, 250, &slabs[2]->node, &slabs[3]->node);
        BaPlaneNode* root = _baWorldPlaneCreate(baWORLDNODEZ, 200, &low->node, &high->node);
        EXPECT_EQ(_baWorldSetRoot(w, &root->node), 1);
        return w;
    }

    std::string slabName(const BaWorldSector* s) const {
        for (int i = 0; i < 4; ++i)
            if (s == slabs[i]) return std::to_string(i);
        return "?";
    }

    // The camera's visible sectors in list order, by slab number.
    std::string visible(const BaCamera* c) const {
        std::string names;
        for (int32_t i = 0; i < c->visible.count; ++i) names += slabName(c->visible.sectors[i]);
        return names;
    }

    BaLight* light(BaLightSource* source) {
        BaLight* l = BaLightCreate(source);
        EXPECT_NE(l, nullptr);
        if (l) lights.push_back(l);
        return l;
    }

    BaRaster raster{};
    bool acceptTarget = true;  // the device takes render targets
    BaWorldSector* slabs[4] = {};
    std::vector<BaCamera*> cameras;
    std::vector<BaLight*> lights;
    std::vector<BaFrame*> frames;  // root frames without a clump
};

}  // namespace cameratest
