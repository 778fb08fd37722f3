// Cameras: the module, creation and settings, and the frame-moved step:
// view matrix, frustum and the walk that collects the visible sectors.

#include "engine/cameras/cameras.h"

#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras_internal.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/memory/memory.h"

// Creates cameras from a pool and rebuilds what depends on a camera's position when its frame
// moves. BaCameraOpen has to come first: it makes the pools and registers cameraSync with the
// frame module. The setters only store values. BaCameraSetFrame and BaWorldAddCamera also mark the
// frame dirty, and the next frame update then leads to BaCameraSync. That derives the view matrix,
// then the frustum, then the visible-sector list, which is chosen with the frustum's box and
// planes and so must come last.
BaPool* _bagCameraPool = nullptr;

namespace {

// Sized from the device block; created and destroyed together with the camera pool.
BaPool* sSparePool = nullptr;

inline float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline BaVector scale(const BaVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline BaVector negate(const BaVector& a) { return {-a.x, -a.y, -a.z}; }
inline BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Reads the sign bit instead of comparing with zero, so -0.0 gives 0 and +0.0 gives 1, as the
// selector rule in the header demands.
inline uint8_t selectorOf(float component) {
    uint32_t bits;
    std::memcpy(&bits, &component, sizeof bits);
    return (bits >> 31) ? 0 : 1;
}

// Sets the selectors from the same normal it stores. A plane whose normal is changed must go
// through here again, or _baCameraBoxIsOutside would test the wrong corner.
void setPlane(BaFrustumPlane* plane, const BaVector& normal, float distance) {
    plane->normal = normal;
    plane->distance = distance;
    plane->selectors[0] = selectorOf(normal.x);
    plane->selectors[1] = selectorOf(normal.y);
    plane->selectors[2] = selectorOf(normal.z);
    plane->pad = 0;
}

// A side plane through three corners, its normal turned away from the
// frustum's centre.
void setSidePlane(BaFrustumPlane* plane, const BaVector& a, const BaVector& b, const BaVector& c,
                  const BaVector& centre) {
    // The order of the corners decides which way this normal points, so callers need not keep a
    // winding; the test against the centre settles the direction.
    const BaVector raw = cross(sub(b, a), sub(c, a));
    BaVector normal;
    BaVectorNormalise(&normal, &raw);
    float distance = dot(normal, a);
    // Negating normal and distance together keeps the plane and swaps its sides. With normal (1,
    // 0, 0), distance -2 and the centre at the origin, 0 - (-2) = 2 is positive, so the plane
    // becomes (-1, 0, 0) with distance 2, and the centre then gives -2, inside.
    if (dot(normal, centre) - distance > 0.0f) {
        normal = negate(normal);
        distance = -distance;
    }
    setPlane(plane, normal, distance);
}

// The cast relies on the frame object being the first member of BaCamera.
void cameraSync(BaFrameObject* object) { BaCameraSync(reinterpret_cast<BaCamera*>(object)); }

// The index is the handler list's number: 0 reads, 1 writes, 2 gives the size.
const BaChunkHandler kHandlers[3] = {_baCameraChunkRead, _baCameraChunkWrite, _baCameraChunkSize};

// Clearing _bagCameraPool also marks the module as closed, since open, close and create all test
// it.
void destroyPools() {
    BaPoolDestroy(_bagCameraPool);
    BaPoolDestroy(sSparePool);
    _bagCameraPool = nullptr;
    sSparePool = nullptr;
}

// Appends a sector, growing the list by 50 when it is full; false when it
// can't grow.
bool appendVisible(BaVisibleSectors* list, BaWorldSector* sector) {
    if (list->count == list->capacity) {
        // Keeps the addition below from overflowing int32_t.
        if (list->capacity > INT32_MAX - baCAMERAVISIBLEGROWTH) return false;
        const int32_t capacity = list->capacity + baCAMERAVISIBLEGROWTH;
        void* grown = BaMemoryResize(list->sectors, size_t(capacity) * sizeof(BaWorldSector*));
        // The list still has its old pointer, count and capacity here, as they are only replaced
        // after a successful resize. A full list of 100 goes to 150.
        if (!grown) return false;
        list->sectors = static_cast<BaWorldSector**>(grown);
        list->capacity = capacity;
    }
    list->sectors[list->count++] = sector;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- module

int BaCameraOpen() {
    // Opening twice does nothing the second time and still succeeds.
    if (_bagCameraPool) return 1;
    const BaDevice* block = BaDeviceGetBlock();
    uint32_t size = block->CameraSize;
    // The device may ask for larger records to keep data of its own behind the camera, but never
    // for less than BaCamera needs.
    if (size < sizeof(BaCamera)) size = sizeof(BaCamera);
    _bagCameraPool = BaPoolCreate(size, baCAMERAPOOLBLOCK);
    sSparePool = BaPoolCreate(block->SpareSize, baCAMERASPAREPOOLBLOCK);
    if (!_bagCameraPool || !sSparePool) {
        destroyPools();
        return 0;
    }
    for (int32_t list = 0; list < 3; ++list) {
        if (BaChunkHandlerRegister(list, kHandlers[list])) continue;
        while (--list >= 0) BaChunkHandlerUnregister(list, kHandlers[list]);
        destroyPools();
        return 0;
    }
    _bagFrameCounter = 1;
    _baCameraResetRenderState();
    _baFrameDirtyListReset();
    _baFrameSetSyncHook(baOBJECTCAMERA, cameraSync);
    _baCameraSetOpen(true);
    // Comes last, when all else is in place, so that a failure can be undone by a plain
    // BaCameraClose.
    if (!BaSetResources(baCAMERADEFAULTRESOURCES)) {
        BaCameraClose();
        return 0;
    }
    return 1;
}

int BaCameraClose() {
    if (!_bagCameraPool) return 1;
    // Cameras still alive would keep their lists and their places on
    // frames.
    BaPoolForAllUsed(_bagCameraPool, [](void* camera, void*) { BaCameraDestroy(static_cast<BaCamera*>(camera)); },
                     nullptr);
    // The cameras go before this and the pools at the very end, because BaCameraDestroy hands each
    // record back to the camera pool.
    _baCameraDestroyResources();
    _baCameraSetOpen(false);
    _baFrameSetSyncHook(baOBJECTCAMERA, nullptr);
    for (int32_t list = 0; list < 3; ++list) BaChunkHandlerUnregister(list, kHandlers[list]);
    _baCameraResetRenderState();
    destroyPools();
    return 1;
}

// ---------------------------------------------------------------- cameras

BaCamera* BaCameraCreate() {
    if (!_bagCameraPool) return nullptr;
    auto* camera = static_cast<BaCamera*>(BaPoolAlloc(_bagCameraPool));
    if (!camera) return nullptr;
    // Clears the BaCamera part only, not the bytes a larger device record adds.
    std::memset(camera, 0, sizeof *camera);
    camera->visible.sectors =
        static_cast<BaWorldSector**>(BaMemoryAllocate(size_t(baCAMERAVISIBLESECTORS) * sizeof(BaWorldSector*)));
    // The record goes straight back to the pool; it is not yet set up far enough for
    // BaCameraDestroy.
    if (!camera->visible.sectors) {
        BaPoolFree(_bagCameraPool, camera);
        return nullptr;
    }
    camera->visible.capacity = baCAMERAVISIBLESECTORS;
    camera->object.type = baOBJECTCAMERA;
    BaLinkInit(&camera->object.frameLink);
    camera->viewMatrix.changed = 1;
    camera->viewMatrix.flag4 = 255;
    // These must not be zero, as the view window and the frustum are found by dividing by them.
    camera->reciprocalWindowWidth = 1.0f;
    camera->reciprocalWindowHeight = 1.0f;
    camera->nearClip = 0.05f;
    camera->farClip = 10.0f;
    return camera;
}

int BaCameraDestroy(BaCamera* camera) {
    if (!camera) return 0;
    BaWorldRemoveCamera(camera);
    _baCameraForget(camera);
    BaMemoryFree(camera->visible.sectors);
    camera->visible = {};
    _baFrameDetachObject(&camera->object);
    // Last, since the steps above still read the record.
    BaPoolFree(_bagCameraPool, camera);
    return 1;
}

int BaCameraSetFrame(BaCamera* camera, BaFrame* frame) {
    if (!camera) return 0;
    _baFrameAttachObject(frame, &camera->object);
    if (frame) BaFrameMarkDirty(frame);
    return 1;
}

BaFrame* BaCameraGetFrame(BaCamera* camera) { return camera ? camera->object.frame : nullptr; }

// Only the pointer is kept. BaCameraDestroy frees neither this raster nor the depth raster, so
// they stay the caller's to release.
int BaCameraSetRaster(BaCamera* camera, BaRaster* raster) {
    if (!camera) return 0;
    camera->raster = raster;
    return 1;
}

BaRaster* BaCameraGetRaster(BaCamera* camera) { return camera ? camera->raster : nullptr; }

int BaCameraSetZRaster(BaCamera* camera, BaRaster* raster) {
    if (!camera) return 0;
    camera->zRaster = raster;
    return 1;
}

BaRaster* BaCameraGetZRaster(BaCamera* camera) { return camera ? camera->zRaster : nullptr; }

// Doesn't mark the frame dirty, so the planes and corners keep the old distance until something
// else causes a sync.
int BaCameraSetNearClipPlane(BaCamera* camera, float distance) {
    if (!camera) return 0;
    camera->nearClip = distance;
    return 1;
}

float BaCameraGetNearClipPlane(const BaCamera* camera) { return camera ? camera->nearClip : 0.0f; }

int BaCameraSetFarClipPlane(BaCamera* camera, float distance) {
    if (!camera) return 0;
    camera->farClip = distance;
    return 1;
}

float BaCameraGetFarClipPlane(const BaCamera* camera) { return camera ? camera->farClip : 0.0f; }

// Width and height must not be zero, which isn't checked. A width of 0.5 is stored as 2, and at
// distance 10 the frustum then reaches 5 to each side. Like the clip distances, this waits for the
// next sync.
int BaCameraSetViewWindow(BaCamera* camera, float width, float height) {
    if (!camera) return 0;
    camera->reciprocalWindowWidth = 1.0f / width;
    camera->reciprocalWindowHeight = 1.0f / height;
    return 1;
}

// Either output may be null when the caller wants only the other.
int BaCameraGetViewWindow(const BaCamera* camera, float* width, float* height) {
    if (!camera) return 0;
    if (width) *width = 1.0f / camera->reciprocalWindowWidth;
    if (height) *height = 1.0f / camera->reciprocalWindowHeight;
    return 1;
}

int BaWorldAddCamera(BaWorld* world, BaCamera* camera) {
    if (!world || !camera) return 0;
    // A camera without a frame still gets its world; BaCameraSetFrame marks the frame dirty later.
    if (camera->object.frame) BaFrameMarkDirty(camera->object.frame);
    camera->object.world = world;
    return 1;
}

int BaWorldRemoveCamera(BaCamera* camera) {
    if (!camera) return 0;
    camera->object.world = nullptr;
    // The sectors belong to the world it leaves.
    camera->visible.count = 0;
    return 1;
}

// ---------------------------------------------------------------- sync

void _baCameraBuildViewMatrix(BaCamera* camera, const BaMatrix* m) {
    const BaVector& r = m->right;
    const BaVector& u = m->up;
    const BaVector& a = m->at;
    const BaVector& p = m->pos;
    // The minus sign makes x fall along the frame's right axis. With width 1 and no offset, a
    // point 2 ahead and 2 to the right gives x = 0.5 * 2 - 0.5 * 2 = 0, fraction 0; one 2 to the
    // other side gives x = 2, fraction 2 / 2 = 1.
    const float sx = -camera->reciprocalWindowWidth * 0.5f;
    const float tx = 0.5f - sx * camera->viewOffset[0];
    const float sy = -camera->reciprocalWindowHeight * 0.5f;
    const float ty = 0.5f + sy * camera->viewOffset[1];
    const BaVector c0 = add(scale(a, tx), scale(r, sx));
    const BaVector c1 = add(scale(a, ty), scale(u, sy));

    // Column i of the 3 x 3 part (right.i, up.i, at.i) gives coordinate i.
    BaMatrix& v = camera->viewMatrix;
    v.right = {c0.x, c1.x, a.x};
    v.up = {c0.y, c1.y, a.y};
    v.at = {c0.z, c1.z, a.z};
    // The 0.5 - tx and 0.5 - ty parts cancel the view offset at distance 1: points there stay put,
    // while nearer and farther ones shift in opposite directions. Without an offset both parts are
    // zero.
    v.pos = {0.5f - (tx + dot(p, c0)), 0.5f - (ty + dot(p, c1)), -dot(p, a)};
    v.identity = 0;
    v.changed = 1;
    v.type = 255;
}

void _baCameraBuildFrustum(BaCamera* camera, const BaMatrix* m) {
    const float w = 1.0f / camera->reciprocalWindowWidth;
    const float h = 1.0f / camera->reciprocalWindowHeight;
    // Near comes first, which puts the near corners at 0 to 3 and the far ones at 4 to 7, in the
    // same order around the window.
    const float distances[2] = {camera->nearClip, camera->farClip};
    BaVector* corners = camera->frustumCorners;
    for (int i = 0; i < 2; ++i) {
        const float d = distances[i];
        const BaVector view[4] = {{d * w, d * h, d}, {-d * w, d * h, d}, {-d * w, -d * h, d}, {d * w, -d * h, d}};
        for (int k = 0; k < 4; ++k) {
            corners[4 * i + k] = view[k];
            BaMatrixTransformPoint(&corners[4 * i + k], m);
        }
    }

    BaBox& box = camera->frustumBox;
    box.maximum = box.minimum = corners[0];
    BaVector centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        const BaVector& c = corners[i];
        if (c.x > box.maximum.x) box.maximum.x = c.x;
        if (c.y > box.maximum.y) box.maximum.y = c.y;
        if (c.z > box.maximum.z) box.maximum.z = c.z;
        if (c.x < box.minimum.x) box.minimum.x = c.x;
        if (c.y < box.minimum.y) box.minimum.y = c.y;
        if (c.z < box.minimum.z) box.minimum.z = c.z;
        centre = add(centre, c);
    }
    // The mean of the eight corners lies inside the frustum, which setSidePlane needs to turn the
    // normals outward.
    centre = scale(centre, 0.125f);

    const BaVector* nearCorners = corners;
    const BaVector* farCorners = corners + 4;
    BaFrustumPlane* planes = camera->planes;
    // For a camera at the origin looking along z with clips 0.05 and 10, the far distance is 10
    // and the near one -0.05. A point at z = 0.01 gives -0.01 + 0.05 = 0.04 against the near
    // plane, so it is outside.
    setPlane(&planes[baFRUSTUMFAR], m->at, dot(m->at, farCorners[0]));
    setPlane(&planes[baFRUSTUMNEAR], negate(m->at), -dot(m->at, nearCorners[0]));
    // Left is the side towards minus the frame's right axis (corners 1, 2 and 5).
    setSidePlane(&planes[baFRUSTUMLEFT], nearCorners[1], nearCorners[2], farCorners[1], centre);
    setSidePlane(&planes[baFRUSTUMTOP], nearCorners[0], nearCorners[1], farCorners[1], centre);
    setSidePlane(&planes[baFRUSTUMRIGHT], nearCorners[0], nearCorners[3], farCorners[3], centre);
    setSidePlane(&planes[baFRUSTUMBOTTOM], nearCorners[2], nearCorners[3], farCorners[3], centre);
}

// Tests one corner per plane, the one furthest inside: if even that is outside, the whole box is.
// Against a far plane with normal z and distance 10, a box from z = 12 to 15 gives 2 and is
// rejected; one from 8 to 15 gives -2 and passes. Touching counts as inside. A box beyond an edge
// of the frustum can pass all six planes without touching it, so 0 means "perhaps visible".
int _baCameraBoxIsOutside(const BaCamera* camera, const BaBox* box) {
    for (const BaFrustumPlane& plane : camera->planes) {
        const BaVector corner{plane.selectors[0] ? box->minimum.x : box->maximum.x,
                              plane.selectors[1] ? box->minimum.y : box->maximum.y,
                              plane.selectors[2] ? box->minimum.z : box->maximum.z};
        if (dot(plane.normal, corner) - plane.distance > 0.0f) return 1;
    }
    return 0;
}

// Walks the tree without recursion: node is the branch being followed, pending holds the near
// sides put off until the far ones are done. The count is reset before the world test, so a camera
// in no world ends with an empty list.
void _baCameraFindVisibleSectors(BaCamera* camera, const BaVector* position) {
    BaVisibleSectors* list = &camera->visible;
    list->count = 0;
    BaWorld* world = camera->object.world;
    if (!world) return;

    // The frustum box may reach below the world's origin near its edges:
    // plain float compares keep such boxes walking the right way.
    const BaBox& box = camera->frustumBox;
    BaWorldNode* pending[baWORLDWALKSTACK];
    int32_t count = 0;
    BaWorldNode* node = world->root;
    while (node) {
        if (BaWorldNodeIsSector(node)) {
            BaWorldSector* sector = BaWorldNodeSector(node);
            // When the list can't grow the walk stops and keeps what it has. As far sectors come
            // first, the nearer ones are those left out.
            if (!_baCameraBoxIsOutside(camera, &sector->box) && !appendVisible(list, sector)) return;
            node = count > 0 ? pending[--count] : nullptr;
            continue;
        }
        const BaPlaneNode* plane = BaWorldNodePlane(node);
        // A plane node's type doubles as the axis it splits.
        const int32_t axis = plane->node.type;
        // With the plane at 50, a box from 20 to 80 takes both sides, 20 to 40 only the lower and
        // 60 to 80 only the upper.
        const bool below = BaWorldAxisValue(box.minimum, axis) < plane->value;
        const bool above = BaWorldAxisValue(box.maximum, axis) > plane->value;
        if (below && above) {
            // The side away from the camera first; a camera on the plane
            // counts as below it. A push beyond the stack (no sound tree
            // needs one) skips that side.
            const bool cameraBelow = BaWorldAxisValue(*position, axis) <= plane->value;
            BaWorldNode* nearSide = cameraBelow ? plane->below : plane->above;
            if (count < baWORLDWALKSTACK) pending[count++] = nearSide;
            node = cameraBelow ? plane->above : plane->below;
        } else if (below) {
            node = plane->below;
        } else if (above) {
            node = plane->above;
        } else {
            // Reached when the box is flat on this axis and lies exactly on the plane; neither
            // side is followed.
            node = count > 0 ? pending[--count] : nullptr;
        }
    }
}

// Without a frame nothing is touched and the last view matrix, frustum and list remain. Without a
// world the matrix and frustum are still rebuilt.
int BaCameraSync(BaCamera* camera) {
    if (!camera || !camera->object.frame) return 0;
    const BaMatrix* m = BaFrameGetWorldMatrix(camera->object.frame);
    _baCameraBuildViewMatrix(camera, m);
    _baCameraBuildFrustum(camera, m);
    _baCameraFindVisibleSectors(camera, &m->pos);
    return 1;
}
