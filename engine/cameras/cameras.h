// Engine cameras and world rendering.
//
// A camera looks into a world from a frame and draws into a raster.
// Whenever its frame moves (the frame update's sync) the camera rebuilds
// its view matrix, its six frustum planes with the frustum's corners and
// box, and collects the world sectors the frustum touches, far sectors
// first. A camera update brackets the drawing of one frame:
//
//   BaCameraBeginRender(camera)      target pushed, moved frames updated,
//                                    frame counter advanced, view current
//   BaPipelineBeginUpdate(camera)    pipeline camera set, device scene begun
//   BaDeferredQueueReset()
//   BaCameraRenderWorld(camera)      nearest sectors first, each with its
//                                    lights on, then its atomics
//   BaClumpRender(clump)             clumps outside the world
//   BaDeferredQueueRender()          the queued translucent atomics
//   BaSceneEnd(); BaCameraEndRender(camera)
//
// Every atomic is tested against the frustum at most once per frame (its
// render stamp). Drawing itself, the instance cache and the deferred
// node's inner nodes belong to the renderer binding, which the camera
// module reaches through BaCameraRenderHooks; with no hooks installed the
// world render still walks and tests, and the queue still fills.
//
// Main thread only; one camera update is open at a time.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/maths/maths.h"
#include "engine/worlds/worlds.h"

struct BaAtomic;
struct BaClump;
struct BaPool;
struct BaRaster;
struct BaStream;

// A frustum plane: outward normal and distance; a point Q lies outside
// when normal . Q - distance > 0. Selector i is 1 when the normal's
// component i has a clear sign bit, else 0: a box's corner that lies
// furthest inside the plane takes the box's minimum on the axes whose
// selector is 1 and its maximum on the others.
struct BaFrustumPlane {
    BaVector normal;
    float distance;
    uint8_t selectors[3];
    uint8_t pad;
};

// Plane order.
enum BaFrustumPlaneIndex {
    baFRUSTUMFAR = 0,
    baFRUSTUMNEAR = 1,
    baFRUSTUMLEFT = 2,
    baFRUSTUMTOP = 3,
    baFRUSTUMRIGHT = 4,
    baFRUSTUMBOTTOM = 5,
    baFRUSTUMPLANES = 6,
};

// The sectors the frustum touches, far sectors before near ones.
struct BaVisibleSectors {
    BaWorldSector** sectors;
    int32_t capacity;
    int32_t count;
};

constexpr int32_t baCAMERAVISIBLESECTORS = 100;  // room at creation
constexpr int32_t baCAMERAVISIBLEGROWTH = 50;    // added when full

struct BaCamera {
    BaFrameObject object;  // type baOBJECTCAMERA; userData free for the owner
    // World to view: a point maps to (x, y, z) with x / z and y / z its
    // fractions across the view window (0 to 1) and z its distance along
    // the frame's at axis.
    BaMatrix viewMatrix;
    BaRaster* raster;   // the render target
    BaRaster* zRaster;  // the depth raster, made and kept by the owner
    // The view window as reciprocals 1 / width, 1 / height; width and
    // height are the half extents of the view at distance 1.
    float reciprocalWindowWidth;
    float reciprocalWindowHeight;
    float nearClip;
    float farClip;
    float viewOffset[2];
    uintptr_t deviceData[6];  // the device's and the owner's words
    BaVisibleSectors visible;
    uint32_t reserved;
    BaFrustumPlane planes[baFRUSTUMPLANES];
    BaBox frustumBox;           // of the eight corners
    BaVector frustumCorners[8];  // world: near 0-3, then far 0-3
};

constexpr uint32_t baCAMERAPOOLBLOCK = 4;
constexpr uint32_t baCAMERASPAREPOOLBLOCK = 10;
constexpr int32_t baDEFERREDQUEUESIZE = 10;
constexpr uint32_t baCAMERADEFAULTRESOURCES = 524288;

extern BaPool* _bagCameraPool;

// ---------------------------------------------------------------- hooks

// What the camera module asks of the renderer binding. Every slot may be
// null.
struct BaCameraRenderHooks {
    // Replaces the instance cache by one of `size` bytes; 0 when it can't
    // be made (there is none then).
    int (*CacheCreate)(uint32_t size);
    // Destroys the instance cache when there is one.
    void (*CacheDestroy)();
    // Starts a new frame of the instance cache (at every world render).
    void (*CacheNewFrame)();
    // Draws a queued deferred atomic, its model transform already current:
    // through the inner node of its geometry's deferred node,
    // InstanceCreate first when it has no instance data (a failure skips
    // the atomic), then Render.
    void (*DrawDeferred)(BaAtomic* atomic);
};

// Installs the hooks (null installs none). The instance cache made
// through the old hooks is destroyed first; while the module is open one
// of the last size asked for is made through the new ones. 0 when that
// creation fails (the hooks are installed all the same).
int _baCameraSetRenderHooks(const BaCameraRenderHooks* hooks);
const BaCameraRenderHooks* _baCameraGetRenderHooks();

// ---------------------------------------------------------------- module

// Creates the camera pool (records of the device's camera size, or of
// BaCamera when that is larger) and the device's spare pool, sets the
// frame counter to 1 and the current view matrix to identity, empties the
// dirty-frame list, registers the cmra chunk handlers, installs the
// camera's frame sync and asks for an instance cache of 512 KB. On a
// failure whatever it made is undone and the result is 0. Device open.
int BaCameraOpen();
// Destroys the cameras still alive, the pools and the instance cache,
// removes the handlers and the sync; no camera is current then. 1. Device
// close.
int BaCameraClose();

// Asks for an instance cache of the size (the old one is destroyed). 0
// when the renderer binding can't make it (the engine then has none).
// Without the binding's hooks the size is kept for when they arrive, and
// the result is 1.
int BaSetResources(uint32_t size);

// ---------------------------------------------------------------- cameras

// Type 4, no frame, world or rasters, view window 1 x 1, near 0.05, far
// 10, offset 0, room for 100 visible sectors. Null when the pool or the
// list can't be made.
BaCamera* BaCameraCreate();
// Out of its world, the visible-sector list freed, detached from its
// frame, back to the pool (a current camera stops being current); 1.
int BaCameraDestroy(BaCamera* camera);

// Hangs the camera on the frame (null only detaches it); the frame is
// marked dirty, so that a camera in a world is synced at the next frame
// update. 1.
int BaCameraSetFrame(BaCamera* camera, BaFrame* frame);
BaFrame* BaCameraGetFrame(BaCamera* camera);
int BaCameraSetRaster(BaCamera* camera, BaRaster* raster);
BaRaster* BaCameraGetRaster(BaCamera* camera);
int BaCameraSetZRaster(BaCamera* camera, BaRaster* raster);
BaRaster* BaCameraGetZRaster(BaCamera* camera);
// The clip distances, taken up at the next sync and begin-render.
int BaCameraSetNearClipPlane(BaCamera* camera, float distance);
float BaCameraGetNearClipPlane(const BaCamera* camera);
int BaCameraSetFarClipPlane(BaCamera* camera, float distance);
float BaCameraGetFarClipPlane(const BaCamera* camera);
// Stored as 1 / width and 1 / height.
int BaCameraSetViewWindow(BaCamera* camera, float width, float height);
// 1 / the stored reciprocals.
int BaCameraGetViewWindow(const BaCamera* camera, float* width, float* height);

// Marks the camera's frame dirty and sets its world; 0 for null arguments.
int BaWorldAddCamera(BaWorld* world, BaCamera* camera);
// Clears its world and its visible sectors; 1.
int BaWorldRemoveCamera(BaCamera* camera);

// The frame-moved step: the view matrix, the frustum and, for a camera in
// a world, the visible sectors. The frame update calls it for every camera
// in a world whose frame moved. 0 for a camera without a frame.
int BaCameraSync(BaCamera* camera);

// The pieces of the sync, for the engine's own use and its tests.
void _baCameraBuildViewMatrix(BaCamera* camera, const BaMatrix* frameMatrix);
void _baCameraBuildFrustum(BaCamera* camera, const BaMatrix* frameMatrix);
// Refills the visible-sector list from the world's tree.
void _baCameraFindVisibleSectors(BaCamera* camera, const BaVector* position);
// 1 when the box lies outside one of the camera's planes (tested at the
// corner of each plane's selectors).
int _baCameraBoxIsOutside(const BaCamera* camera, const BaBox* box);

// ---------------------------------------------------------------- rendering

// Pushes the camera's raster as the render target (0 when the camera has
// no frame or raster, or the device refuses it; nothing else is done then,
// and end-render must not follow); then the camera and its world become
// current, the raster size, clip distances and depth constants (scale =
// 1 / (1 / near - 1 / far), offset = -scale / far) are kept, the device's
// CameraBeginRender is called, moved frames are brought up to date (a
// camera in no world is synced here, as the update only syncs cameras in
// a world), the frame counter advances and the camera's view matrix and
// position become current; 1.
int BaCameraBeginRender(BaCamera* camera);
// The device's CameraEndRender, then the target popped; the popped raster.
BaRaster* BaCameraEndRender(BaCamera* camera);

// The current camera's world: the instance cache's new frame, then every
// visible sector from the nearest: the sources of its lights switched on,
// the sector drawn, its drawn atomics tested and drawn, the sources
// switched off. The camera argument is not consulted. 0 without a current
// camera in a world.
int BaCameraRenderWorld(BaCamera* camera);
// Each atomic of the clump with the drawn flag: its frame brought up to
// date, then the atomic test. For clumps that are in no world. 0 without a
// current camera.
int BaClumpRender(BaClump* clump);
// The atomic test: skipped when its stamp is the frame counter; outside a
// plane by more than its radius it is only stamped; else sent message 1
// and stamped.
void _baCameraRenderAtomic(BaAtomic* atomic);

// Message 1 to the current world's render callback (2 when the sector has
// instance data); the callback's result, 0 without a current world.
int BaWorldSectorRender(BaWorldSector* sector);
typedef int (*BaAtomicRenderFunction)(BaAtomic* atomic);
// Calls the function for every atomic with the drawn flag in the sector's
// collision list, then in its other list. 1.
int BaWorldSectorForAllDrawnAtomics(BaWorldSector* sector, BaAtomicRenderFunction function);

// The current camera update. Null / identity before the first begin-render.
struct BaCameraRenderState {
    BaCamera* camera;
    BaWorld* world;
    float width;  // the raster's, in pixels
    float height;
    float nearClip;
    float farClip;
    float depthScale;
    float depthOffset;
    BaMatrix viewMatrix;  // the camera's, marked changed at begin-render
    BaVector position;    // the camera frame's world position
};
const BaCameraRenderState* _baCameraGetRenderState();
BaCamera* BaCameraGetCurrent();
// The current camera's view matrix (world to view, as BaCamera's).
const BaMatrix* BaCameraGetCurrentViewMatrix();

// ---------------------------------------------------------------- deferred atomics

// Queues an atomic to be drawn after the world (the deferred node's
// Render): 1, or 0 when 10 are queued already (the atomic is not drawn
// this frame).
int BaDeferredQueueAdd(BaAtomic* atomic);
// Takes every entry of the atomic out of the queue, the others keeping
// their order (an atomic being destroyed: the queue holds no reference).
void BaDeferredQueueRemove(BaAtomic* atomic);
void BaDeferredQueueReset();
int32_t BaDeferredQueueGetCount();
// For each queued atomic that has a geometry and a frame: the frame's
// world matrix becomes the model transform and the renderer binding draws
// it (DrawDeferred); then the queue is empty.
void BaDeferredQueueRender();

// ---------------------------------------------------------------- pipeline

// The pipeline camera takes the camera's raster size, clip distances, view
// window and frame matrix, and its view transform and settings become
// current. 0 (nothing changed) for a camera without a frame or raster.
int BaPipelineSetCamera(BaCamera* camera);
// BaPipelineSetCamera, then BaSceneBegin; the scene's answer (0 when the
// camera can't be set).
int BaPipelineBeginUpdate(BaCamera* camera);

// ---------------------------------------------------------------- chunk

// The cmra chunk: a strt record {view window width, height, near, far,
// reserved} and a matx chunk of the frame's world matrix.
//   read: BaCamera** receiving a new camera on a new frame whose modelling
//         matrix is the matrix read (marked dirty).
//   write/size: the BaCamera; refused for a camera without a frame.
int _baCameraChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baCameraChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baCameraChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
