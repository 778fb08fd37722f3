// The track viewer: the track read and loaded as a race loads it, and a
// camera over its world.

#include "tools/viewer/viewer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"

// Loads one track and draws it from a free camera, keeping what it makes in a single KtViewer.
// KtViewerOpen builds that object step by step and hands it to KtViewerClose as soon as a step
// fails, so the pointers and the read and loaded flags record how far it got and what has to be
// undone. The waypoint ring is copied out once, and the gate and fly-by functions work from those
// copies. KtViewerRender has to draw a picture before KtViewerShow or KtViewerGrab has one to
// deliver.
struct KtViewer {
    ZrTrackDesc* track = nullptr;
    bool read = false;
    bool loaded = false;
    BaTexDictionary* dictionary = nullptr;  // the race's textures
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* target = nullptr;
    BaRaster* depth = nullptr;
    bool map = false;
    std::vector<BaVector> positions, directions;
};

namespace {

BaVector add(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(BaVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(BaVector a, BaVector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of no length becomes +z, so a caller gets a direction of length one even when eye and
// target coincide.
BaVector unit(BaVector a) {
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return n > 0.0f ? scale(a, 1.0f / n) : BaVector{0.0f, 0.0f, 1.0f};
}

// The description record of <folder>tracks\<name>.rem, as the track list
// makes it.
bool describe(ZrTrackDesc* track, const char* folder, const char* name) {
    const int n = std::snprintf(track->header.sFolder, sizeof track->header.sFolder, "%stracks\\%s\\", folder, name);
    const int m = std::snprintf(track->header.sName, sizeof track->header.sName, "%s", name);
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // the text was cut. An empty name gives m = 0 and is refused too.
    if (n <= 0 || size_t(n) >= sizeof track->header.sFolder || m <= 0 || size_t(m) >= sizeof track->header.sName)
        return false;
    std::memcpy(track->header.sLocalFolder, track->header.sFolder, sizeof track->header.sFolder);
    // A link that points at itself is a ring of one, so the record is in no other list.
    track->header.link.next = track->header.link.prev = &track->header.link;
    return true;
}

}  // namespace

KtViewer* KtViewerOpen(const char* folder, const char* name, const char** error) {
    auto fail = [&](KtViewer* v, const char* why) -> KtViewer* {
        if (error) *error = why;
        KtViewerClose(v);
        return nullptr;
    };
    auto* viewer = new KtViewer;
    viewer->track = new ZrTrackDesc{};
    ZrTrackDesc* track = viewer->track;
    if (!folder || !name || !describe(track, folder, name)) return fail(viewer, "the track's name is too long");
    if (!ZrDescCompoundFileMount(&track->header, zrDESCREMOTE, baCOMPOUNDFILEREAD))
        return fail(viewer, "the track archive does not open");
    viewer->read = ZrTrackDescRead(&track->header) != 0;
    // The archive is needed just for the read. Unmounting before the result is tested releases it
    // on both paths.
    ZrDescCompoundFileUnmount(&track->header);
    if (!viewer->read) return fail(viewer, "the archive does not read as a track");

    gdGCurrentGameData.nGraphicsViewDistance = 100;
    viewer->dictionary = BaTexDictionaryCreate();
    if (!viewer->dictionary || !ZrTexDictionaryPush(viewer->dictionary))
        return fail(viewer, "the texture dictionary cannot be made");
    viewer->loaded = ZrTrackDescReference(track, 1) != 0;
    // The dictionary is on the stack only while the race data loads. Popping it before the test
    // leaves the stack as it was even when the load fails.
    ZrTexDictionaryPop();
    if (!viewer->loaded) return fail(viewer, "the track's race data cannot be loaded");

    ZrWaypoint* w = track->waypoints->first;
    // The waypoints form a ring with no null at the end, so the walk stops on coming back to the
    // first. Testing at the bottom lets a ring of one still give one gate.
    do {
        viewer->positions.push_back(w->position);
        viewer->directions.push_back(w->direction);
        w = w->next;
    } while (w != track->waypoints->first);

    viewer->camera = BaCameraCreate();
    viewer->eye = BaFrameCreate();
    viewer->target = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPECAMERA);
    viewer->depth = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPEZBUFFER);
    if (!viewer->camera || !viewer->eye || !viewer->target || !viewer->depth)
        return fail(viewer, "the camera cannot be made");
    BaCameraSetFrame(viewer->camera, viewer->eye);
    BaCameraSetRaster(viewer->camera, viewer->target);
    BaCameraSetZRaster(viewer->camera, viewer->depth);
    // The window has the picture's shape: 0.5 / 0.375 and 640 / 480 are both 4:3. Change one and
    // the other must follow, or the view is stretched.
    BaCameraSetViewWindow(viewer->camera, 0.5f, 0.375f);
    BaCameraSetNearClipPlane(viewer->camera, 0.5f);
    BaCameraSetFarClipPlane(viewer->camera, ZrTrackDescGetViewDistance(track));
    if (!BaWorldAddCamera(track->world, viewer->camera)) return fail(viewer, "the camera cannot join the world");
    return viewer;
}

// Takes a half-built viewer as well as a whole one, and null. The order runs from user to used:
// the camera leaves the world before the track is purged, the frame and rasters go after the
// camera that points at them, and the dictionary goes after the race data loaded under it.
void KtViewerClose(KtViewer* viewer) {
    if (!viewer) return;
    if (viewer->camera) {
        BaWorldRemoveCamera(viewer->camera);
        BaCameraDestroy(viewer->camera);
    }
    if (viewer->eye) BaFrameDestroy(viewer->eye);
    if (viewer->target) BaRasterDestroy(viewer->target);
    if (viewer->depth) BaRasterDestroy(viewer->depth);
    if (viewer->track) {
        if (viewer->loaded) ZrTrackDescPurge(&viewer->track->header);
        if (viewer->read) ZrTrackDescDestroy(&viewer->track->header);
        delete viewer->track;
    }
    if (viewer->dictionary) BaTexDictionaryDestroy(viewer->dictionary);
    delete viewer;
}

int32_t KtViewerGetNumGates(const KtViewer* viewer) { return viewer ? int32_t(viewer->positions.size()) : 0; }

int KtViewerGetGate(const KtViewer* viewer, int32_t index, BaVector* position, BaVector* direction) {
    if (!viewer || index < 0 || index >= KtViewerGetNumGates(viewer)) return 0;
    if (position) *position = viewer->positions[size_t(index)];
    if (direction) *direction = viewer->directions[size_t(index)];
    return 1;
}

void KtViewerFlyBy(const KtViewer* viewer, float t, BaVector* eye, BaVector* target) {
    const int32_t n = KtViewerGetNumGates(viewer);
    auto along = [&](float at) {
        float wrapped = std::fmod(at, float(n));
        if (wrapped < 0.0f) wrapped += float(n);
        // Adding n to a tiny negative remainder can round to exactly n; the modulo brings that
        // back to gate 0.
        const int32_t i = int32_t(std::floor(wrapped)) % n;
        const float f = wrapped - std::floor(wrapped);
        const BaVector& a = viewer->positions[size_t(i)];
        const BaVector& b = viewer->positions[size_t((i + 1) % n)];
        return add(a, scale(sub(b, a), f));
    };
    *eye = add(along(t), {0.0f, 2.2f, 0.0f});
    *target = add(along(t + 2.0f), {0.0f, 0.8f, 0.0f});
}

void KtViewerSetMap(KtViewer* viewer, int on) {
    if (viewer) viewer->map = on != 0;
}

int KtViewerRender(KtViewer* viewer, const BaVector* eye, const BaVector* target) {
    if (!viewer || !eye || !target) return 0;
    BaMatrix* m = BaFrameGetMatrix(viewer->eye);
    const BaVector at = unit(sub(*target, *eye));
    // Looking straight up or down makes this product zero, and unit then gives +z, which is still
    // at right angles to the view. The three axes therefore stay perpendicular.
    const BaVector right = unit(cross({0.0f, 1.0f, 0.0f}, at));
    m->at = at;
    m->right = right;
    m->up = cross(at, right);
    m->pos = *eye;
    // The matrix is filled in by hand, so its identity mark has to be cleared and the frame marked
    // dirty for the new values to count.
    m->identity = 0;
    BaFrameMarkDirty(viewer->eye);

    ZrTrackDesc* track = viewer->track;
    // The sectors seen from the stretch the camera is over.
    ZrWaypoint* slice = ZrWaypointListFindSegment(track->waypoints, eye);
    // An eye outside the segments still gets a waypoint, the nearest one, to choose the visible
    // sectors by.
    if (!slice) slice = ZrWaypointListFindNearest(track->waypoints, eye);
    ZrTrackDescSetVisibility(track, slice);

    if (!BaCameraBeginRender(viewer->camera)) return 0;
    BaPipelineBeginUpdate(viewer->camera);
    // Backdrop, world, map: each is drawn over the one before, so the order matters.
    ZrTrackDescRenderBackdrop(track);
    BaCameraRenderWorld(viewer->camera);
    if (viewer->map) ZrTrackDescRenderMap(track);
    BaSceneEnd();
    BaCameraEndRender(viewer->camera);
    return 1;
}

int KtViewerShow(KtViewer* viewer) {
    if (!viewer) return 0;
    return BaDeviceSendRequest(BaDeviceGetCurrent(), baDEVICEFLIP, nullptr, nullptr, 0) != 0;
}

// The caller owns the image and destroys it. One that cannot be filled is destroyed here and null
// comes back.
BaImage* KtViewerGrab(KtViewer* viewer) {
    if (!viewer) return nullptr;
    BaImage* image = BaImageCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 32);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, viewer->target, 0)) {
        BaImageDestroy(image);
        return nullptr;
    }
    return image;
}

int KtViewerGetSkyColour(const KtViewer* viewer, uint8_t rgb[3]) {
    if (!viewer) return 0;
    rgb[0] = viewer->track->sky.red;
    rgb[1] = viewer->track->sky.green;
    rgb[2] = viewer->track->sky.blue;
    return 1;
}
