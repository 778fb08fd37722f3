// Camera updates and world rendering: begin and end of an update, the
// world render nearest sectors first, the atomic frustum test, the
// deferred queue, the renderer binding's hooks and the pipeline camera.


#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/cameras/cameras_internal.h"
#include "engine/core/device.h"
#include "engine/lights/lights.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"

namespace {

// Held by value. A hook left null means that its step is skipped, so each call is guarded by a
// test.
BaCameraRenderHooks sHooks{};
bool sOpen = false;
bool sCacheMade = false;
uint32_t sResourceSize = baCAMERADEFAULTRESOURCES;

BaCameraRenderState sState{};

// Plain pointers, of which the first sQueued count. An atomic must be taken out with
// BaDeferredQueueRemove before it is freed, or the queue's render would touch dead memory.
BaAtomic* sQueue[baDEFERREDQUEUESIZE];
int32_t sQueued = 0;

// Steps back from the embedded link to the atomic that holds it, so the link must really be the
// clumpLink of a BaAtomic.
BaAtomic* atomicOfClumpLink(BaLink* link) {
    return reinterpret_cast<BaAtomic*>(reinterpret_cast<char*>(link) - offsetof(BaAtomic, clumpLink));
}

void setIdentity(BaMatrix* m) {
    *m = BaMatrix{};
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->identity = 1;
    m->changed = 1;
}

int renderAtomic(BaAtomic* atomic) {
    _baCameraRenderAtomic(atomic);
    return 1;
}

// The list is circular and ends at its own head. The next link is read after the call, so the
// function must leave the sector's list as it is.
void forSectorLights(BaWorldSector* sector, void (*function)(BaLightSource*)) {
    BaLink* head = &sector->lights;
    for (BaLink* l = head->next; l != head; l = l->next) function(BaLightLinkFromSectorList(l)->light->source);
}

}  // namespace

// ---------------------------------------------------------------- module state

void _baCameraResetRenderState() {
    sState = BaCameraRenderState{};
    setIdentity(&sState.viewMatrix);
    sQueued = 0;
}

void _baCameraSetOpen(bool open) { sOpen = open; }

void _baCameraDestroyResources() {
    if (sCacheMade && sHooks.CacheDestroy) sHooks.CacheDestroy();
    sCacheMade = false;
}

void _baCameraForget(BaCamera* camera) {
    // A camera that isn't current changes nothing here. Otherwise the world goes too, since it was
    // taken from that camera.
    if (sState.camera != camera) return;
    sState.camera = nullptr;
    sState.world = nullptr;
}

const BaCameraRenderState* _baCameraGetRenderState() { return &sState; }
BaCamera* BaCameraGetCurrent() { return sState.camera; }
const BaMatrix* BaCameraGetCurrentViewMatrix() { return &sState.viewMatrix; }

// ---------------------------------------------------------------- hooks

int _baCameraSetRenderHooks(const BaCameraRenderHooks* hooks) {
    // The old cache goes first, while the CacheDestroy that matches it is still in sHooks.
    _baCameraDestroyResources();
    sHooks = hooks ? *hooks : BaCameraRenderHooks{};
    if (!sOpen || !sHooks.CacheCreate) return 1;
    sCacheMade = sHooks.CacheCreate(sResourceSize) != 0;
    return sCacheMade ? 1 : 0;
}

const BaCameraRenderHooks* _baCameraGetRenderHooks() { return &sHooks; }

int BaSetResources(uint32_t size) {
    // Kept even while the module is closed, so a cache made later by setting the hooks gets this
    // size.
    sResourceSize = size;
    if (!sOpen || !sHooks.CacheCreate) return 1;
    sCacheMade = sHooks.CacheCreate(size) != 0;
    return sCacheMade ? 1 : 0;
}

// ---------------------------------------------------------------- updates

int BaCameraBeginRender(BaCamera* camera) {
    if (!camera || !camera->object.frame || !camera->raster) return 0;
    // The target is pushed before any state is written, so a failed begin leaves the previous
    // camera and its values in force.
    if (!BaRasterPushTarget(camera->raster)) return 0;

    sState.camera = camera;
    sState.world = camera->object.world;
    sState.width = float(camera->raster->width);
    sState.height = float(camera->raster->height);
    sState.nearClip = camera->nearClip;
    sState.farClip = camera->farClip;
    // Together these make scale / z + offset equal 1 at the near plane and 0 at the far one. With
    // near 1 and far 5 the scale is 1.25 and the offset -0.25: z = 1 gives 1, z = 5 gives 0. Near
    // and far must differ and not be 0.
    sState.depthScale = 1.0f / (1.0f / camera->nearClip - 1.0f / camera->farClip);
    sState.depthOffset = -(1.0f / camera->farClip) * sState.depthScale;

    BaDeviceCall(baDEVICEFNCAMERABEGINRENDER, nullptr, camera, 0);
    BaFrameUpdateDirty();  // syncs this camera too when its frame moved
    // The update syncs only cameras in a world; one in none still needs
    // its view and frustum for the clumps and effects it draws.
    if (!camera->object.world) BaCameraSync(camera);
    // A new count makes the render stamps of the last update stale, so atomics drawn then can be
    // drawn again.
    ++_bagFrameCounter;

    // Copied after the sync above, or the state would hold the view from before the camera moved.
    sState.viewMatrix = camera->viewMatrix;
    sState.viewMatrix.changed = 1;
    sState.position = BaFrameGetWorldMatrix(camera->object.frame)->pos;
    return 1;
}

// The state is left alone, so the camera stays current until another one begins or this one is
// forgotten.
BaRaster* BaCameraEndRender(BaCamera* camera) {
    BaDeviceCall(baDEVICEFNCAMERAENDRENDER, nullptr, camera, 0);
    return BaRasterPopTarget();
}

// ---------------------------------------------------------------- world render

int BaWorldSectorRender(BaWorldSector* sector) {
    BaWorld* world = sState.world;
    if (!sector || !world || !world->renderCallback) return 0;
    // The callback learns from the message whether the sector already has instance data or is
    // drawn for the first time.
    return world->renderCallback(sector->instanceData ? baDRAWINSTANCED : baDRAWFIRST, sector);
}

int BaWorldSectorForAllDrawnAtomics(BaWorldSector* sector, BaAtomicRenderFunction function) {
    if (!sector || !function) return 0;
    BaLink* const lists[2] = {&sector->collisionAtomics, &sector->atomics};
    for (BaLink* head : lists) {
        for (BaLink* l = head->next; l != head;) {
            // Fetched before the call, so the function may unlink the atomic it is given.
            BaLink* next = l->next;
            BaAtomic* atomic = BaSectorLinkFromSectorList(l)->atomic;
            if (BaAtomicGetFlags(atomic) & baATOMICDRAWN) function(atomic);
            l = next;
        }
    }
    return 1;
}

void _baCameraRenderAtomic(BaAtomic* atomic) {
    const BaCamera* camera = sState.camera;
    // An atomic can be linked to several sectors. The stamp lets it through once per update, in
    // the first sector that reaches it.
    if (!atomic || !camera || atomic->renderStamp == _bagFrameCounter) return;
    if (BaFrame* frame = atomic->object.frame) {
        const BaVector c = BaFrameGetWorldMatrix(frame)->pos;
        const float r = atomic->boundingRadius;
        bool outside = false;
        for (const BaFrustumPlane& plane : camera->planes) {
            const BaVector& n = plane.normal;
            // Drops the atomic when its whole sphere is beyond one plane. With distance 110 and
            // radius 3, a centre at 112 along the normal is kept and one at 114 is not.
            if (n.x * c.x + n.y * c.y + n.z * c.z > plane.distance + r) {
                outside = true;
                break;
            }
        }
        if (!outside) BaAtomicSendMessage(baDRAWFIRST, atomic);
    }
    // Stamped even when it was outside, so the next sector that links it doesn't repeat the test.
    atomic->renderStamp = _bagFrameCounter;
}

int BaCameraRenderWorld(BaCamera*) {
    const BaCamera* camera = sState.camera;
    if (!camera || !sState.world) return 0;
    if (sHooks.CacheNewFrame) sHooks.CacheNewFrame();
    const BaVisibleSectors& visible = camera->visible;
    // The list has the far sectors first, so it is walked backwards: "3210" is drawn as 0, 1, 2,
    // 3.
    for (int32_t i = visible.count - 1; i >= 0; --i) {
        BaWorldSector* sector = visible.sectors[i];
        // A sector's lights are in place for its own geometry and atomics and taken out again
        // before the next sector. An atomic in several sectors is lit by those of the nearest one
        // that draws it.
        forSectorLights(sector, BaPipelineAddLightSource);
        BaWorldSectorRender(sector);
        BaWorldSectorForAllDrawnAtomics(sector, renderAtomic);
        forSectorLights(sector, BaPipelineRemoveLightSource);
    }
    return 1;
}

int BaClumpRender(BaClump* clump) {
    // A current camera is enough here, no world is needed, so clumps can be drawn by a camera that
    // is in none.
    if (!clump || !sState.camera) return 0;
    BaLink* head = &clump->atomics;
    for (BaLink* l = head->next; l != head;) {
        BaLink* next = l->next;
        BaAtomic* atomic = atomicOfClumpLink(l);
        if (BaAtomicGetFlags(atomic) & baATOMICDRAWN) {
            if (atomic->object.frame) BaFrameGetWorldMatrix(atomic->object.frame);
            _baCameraRenderAtomic(atomic);
        }
        l = next;
    }
    return 1;
}

// ---------------------------------------------------------------- deferred atomics

int BaDeferredQueueAdd(BaAtomic* atomic) {
    // A full queue refuses the atomic and keeps what it has; the 0 tells the caller.
    if (!atomic || sQueued >= baDEFERREDQUEUESIZE) return 0;
    sQueue[sQueued++] = atomic;
    return 1;
}

void BaDeferredQueueRemove(BaAtomic* atomic) {
    int32_t kept = 0;
    // Closes the gaps in place and keeps the order. Removing A from A, B, A, C leaves B, C and a
    // count of 2, so duplicates go as well.
    for (int32_t i = 0; i < sQueued; ++i)
        if (sQueue[i] != atomic) sQueue[kept++] = sQueue[i];
    sQueued = kept;
}

void BaDeferredQueueReset() { sQueued = 0; }

int32_t BaDeferredQueueGetCount() { return sQueued; }

void BaDeferredQueueRender() {
    if (sHooks.DrawDeferred) {
        for (int32_t i = 0; i < sQueued; ++i) {
            BaAtomic* atomic = sQueue[i];
            // Geometry or frame may have gone since the atomic was queued. Such an entry is passed
            // over.
            if (!atomic->geometry || !atomic->object.frame) continue;
            BaPipelineSetModelTransform(BaPipelineGetCamera(), BaFrameGetWorldMatrix(atomic->object.frame));
            sHooks.DrawDeferred(atomic);
        }
    }
    // The queue is emptied without a DrawDeferred hook too, or old entries would carry over into
    // the next update.
    sQueued = 0;
}

// ---------------------------------------------------------------- pipeline

int BaPipelineSetCamera(BaCamera* camera) {
    if (!camera || !camera->object.frame || !camera->raster) return 0;
    float width, height;
    BaCameraGetViewWindow(camera, &width, &height);
    _baPipelineSetCameraValues(BaPipelineGetCamera(), float(camera->raster->width), float(camera->raster->height),
                               camera->nearClip, camera->farClip, width, height,
                               BaFrameGetWorldMatrix(camera->object.frame));
    return 1;
}

int BaPipelineBeginUpdate(BaCamera* camera) {
    // The scene begins after the camera's values are in the pipeline; without a frame or raster it
    // isn't begun at all.
    if (!BaPipelineSetCamera(camera)) return 0;
    return BaSceneBegin();
}
