// A camera on its own frame drawing into a 640 x 480 camera raster through
// the race's view window, for the effects' drawing tests.
#pragma once

#include <cstdint>

#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/rasters/rasters.h"

namespace wtest {

struct ViewCamera {
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* raster = nullptr;

    // False when the camera, its frame or the raster cannot be made.
    bool OpenView(float nearClip, float farClip) {
        camera = BaCameraCreate();
        eye = BaFrameCreate();
        raster = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        if (!camera || !eye || !raster) return false;
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, raster);
        BaCameraSetNearClipPlane(camera, nearClip);
        BaCameraSetFarClipPlane(camera, farClip);
        BaCameraSetViewWindow(camera, 0.5f, 0.375f);
        return true;
    }

    void CloseView() {
        if (camera) BaCameraDestroy(camera);
        if (eye) BaFrameDestroy(eye);
        if (raster) BaRasterDestroy(raster);
        camera = nullptr;
        eye = nullptr;
        raster = nullptr;
    }
};

}  // namespace wtest
