// The race camera: the game object through which every race frame is drawn.
// It owns the engine camera and its frame, follows a target (the local
// player's bike) in one of several views, changes view on the function
// keys, is the sound listener, and renders the frame: world, effects,
// trails, HUD and the overlays of the game-state flags.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "race/bike/bike.h"
#include "race/objects/objects.h"

struct BaCamera;
struct BaFrame;
struct BaRaster;
struct ZrWaypoint;

enum ZrCameraMode : int32_t {
    zrCAMERAMODEINBIKE = 0,
    zrCAMERAMODECHASENEAR = 1,
    zrCAMERAMODECHASEMIDDLE = 2,
    zrCAMERAMODECHASEFAR = 3,
    zrCAMERAMODESPRING = 4,
    zrCAMERAMODEFREEATTACHED = 5,
    zrCAMERAMODEFREE = 6,
    zrCAMERAMODEDEMO = 11,
    zrCAMERAMODEFLYBY = 12,
};

struct ZrObjCamera {
    ZrObj header;  // type 0x20; header.frame is the camera's frame
    BaCamera* camera;
    int32_t mode;        // ZrCameraMode
    int32_t chosenView;  // the view last chosen with the keys
    ZrReference* target;
    ZrMotion spring;     // the spring view's body
    float restDistance;
    BaMatrix freeView;
    BaVector chasePoint;
    float height, targetHeight;
    float distance, targetDistance;
    float lookHeight;
    int32_t demoView;
    int32_t demoStart, demoEnd;  // ms
    BaVector demoPosition;
    BaRaster* frameBuffer;  // owned
    BaRaster* depth;        // owned
    BaVector listenerPos;   // the position at the previous render
    uint32_t listenerKnown; // 1 once a render remembered it
};

// The camera's reach into the race world and the front end (filled at
// program start; the stand-ins draw nothing, answer a view distance of 100
// and end a fly-by at once).
struct ZrCameraSeams {
    float (*TrackGetViewDistance)();
    void (*TrackSetVisibility)(ZrWaypoint* slice);  // null: none
    void (*TrackRenderBackdrop)();
    void (*TrackRenderMap)();
    void (*AmbientPreRender)(BaCamera* camera);
    void (*AmbientGlare)(BaCamera* camera);
    void (*AmbientRenderReset)(BaCamera* camera);
    void (*AmbientRender)(BaCamera* camera);
    void (*AmbientPostRender)(BaCamera* camera);
    void (*TrailsRender)(BaCamera* camera);
    void (*OverlaysRender)();    // the HUD
    void (*OverlayRaceRender)(); // the race result overlay
    // The demo director's update and the fly-by's step (1 while the fly-by
    // runs, 0 at its end) and clear.
    void (*DemoStep)(ZrObjCamera* camera);
    int (*FlyByStep)(ZrObjCamera* camera);
    void (*FlyByClear)(ZrObjCamera* camera);
};
ZrCameraSeams* ZrCameraSeamsGet();
void ZrCameraSeamsReset();

// The handler: messages 1 (create), 2, 3 (view keys, then the mode's
// update), 4, 5, 9 (placement), 20 (apply the mode, answers 0).
uint32_t ZrObjCameraCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
// One frame; nothing for an object that is not a race camera.
void ZrObjCameraRender(ZrObj* camera);
// The frame buffer (owned from here on) and a depth raster of its size.
void ZrObjCameraSetRaster(ZrObj* camera, BaRaster* raster);
BaCamera* ZrObjCameraGetCamera(ZrObj* camera);
// The raster the camera draws into, or the main raster for another object.
BaRaster* ZrObjCameraGetRaster(ZrObj* camera);
// The followed object.
void ZrObjCameraSetTarget(ZrObj* camera, ZrObj* target);
// The mode itself (no easing or messages); the mode; the chosen view.
void ZrObjCameraSetMode(ZrObj* camera, int32_t mode);
int32_t ZrObjCameraGetMode(ZrObj* camera);
int32_t ZrObjCameraGetChosenView(ZrObj* camera);
// The view window's width for a field-of-view setting (percent).
float ZrObjCameraViewWidth(int32_t fieldOfView);
