// The race camera of the tools' scene tests and the benchmarks: a camera on
// its own frame drawing into a colour and a depth raster of one size
// through the race's view window, and frames turned to look along the road.
#pragma once

#include <cstdint>

#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"

namespace kttest {

struct RaceCamera {
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* target = nullptr;
    BaRaster* depth = nullptr;

    // False when the camera, its frame or a raster cannot be made; what was
    // made is kept for CloseCamera.
    bool OpenCamera(int32_t width, int32_t height, float nearClip) {
        camera = BaCameraCreate();
        eye = BaFrameCreate();
        target = BaRasterCreate(width, height, 0, baRASTERTYPECAMERA);
        depth = BaRasterCreate(width, height, 0, baRASTERTYPEZBUFFER);
        if (!camera || !eye || !target || !depth) return false;
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, target);
        BaCameraSetZRaster(camera, depth);
        BaCameraSetViewWindow(camera, 0.5f, 0.375f);
        BaCameraSetNearClipPlane(camera, nearClip);
        return true;
    }

    // Destroys what OpenCamera made.
    void CloseCamera() {
        if (camera) BaCameraDestroy(camera);
        if (eye) BaFrameDestroy(eye);
        if (target) BaRasterDestroy(target);
        if (depth) BaRasterDestroy(depth);
        camera = nullptr;
        eye = nullptr;
        target = nullptr;
        depth = nullptr;
    }
};

// The camera's render begun on a cleared depth raster and a cleared target,
// the pipeline updating for it.
inline void BeginClearedFrame(const RaceCamera& view) {
    BaCameraBeginRender(view.camera);
    BaRasterPushTarget(view.depth);
    BaRasterClear(0);
    BaRasterPopTarget();
    BaRasterClear(0);
    BaPipelineBeginUpdate(view.camera);
}

// The frame at the position looking along at (unit, level or nearly so),
// its right axis level.
inline void PlaceFrame(BaFrame* frame, BaVector position, BaVector at) {
    BaMatrix* m = BaFrameGetMatrix(frame);
    m->at = at;
    m->right = {at.z, 0.0f, -at.x};
    m->up = {at.y * m->right.z - at.z * m->right.y, at.z * m->right.x - at.x * m->right.z,
             at.x * m->right.y - at.y * m->right.x};
    m->pos = position;
    m->identity = 0;
    BaFrameMarkDirty(frame);
}

}  // namespace kttest
