// Two ways of moving the race camera without a player at the controls.
//
// The demo camera director (camera mode 11) cuts between shots of the
// camera's target: each shot is drawn at random from a fixed table of 24
// weighted views, lasts a random time within the view's bounds, and is
// dropped early when scenery hides the target, cuts the camera's near view
// rectangle, or when the rider has been thrown and the view is not fixed in
// the world. It runs while the game-state flag kvGSFDEMOCAMERA is on.
//
// The pre-race fly-by (camera mode 12) moves the camera along a path while
// it looks at a fixed point.
//
// What the race camera gives and does for them:
// - its frame (the object's frame) is the one posed;
// - ZrAppSeams::CameraGetTarget, CameraGetMode / CameraSetMode and
//   ZrGameSeams::CameraGetEngineCamera (near clip and view window);
// - in mode 11, on message 3, it calls KvDemoCameraUpdate(camera);
// - in mode 12 it calls ZrFlyByStep on its frame's matrix, marks the frame
//   dirty after a step that answers 1, and after one that answers 0 it
//   calls ZrFlyByClear, places itself behind the player bike and sets the
//   game state WAITINGTOSTART.
// The director keeps the shot of the race camera (one per program) itself.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaPath;
struct ZrObj;

// ---------------------------------------------------------------- views

struct KvDemoView {
    uint32_t worldAxes;  // 1: the shot keeps the world's axes and moves with the followed frame
    uint32_t reversed;   // 1: turned 180 degrees about the vertical first
    float offsetX, offsetY;
    float offsetZStart, offsetZEnd;
    float yawStart, yawEnd;      // degrees about (0, 1, 0)
    float pitchStart, pitchEnd;  // degrees about (1, 0, 0)
    int32_t shortest, longest;   // ms
    int32_t weight;
    int32_t group;  // two shots in a row never share one; 9: fixed in the world
};
static_assert(sizeof(KvDemoView) == 14 * 4, "fourteen words");

enum : int32_t {
    kvDEMOVIEWCOUNT = 24,
    kvDEMOFIXEDGROUP = 9,
    kvDEMOMAXDRAWS = 50,
    kvCAMERAMODEDEMO = 11,
    kvCAMERAMODEFLYBY = 12,
};

extern const KvDemoView kvDemoViews[kvDEMOVIEWCOUNT];

// The shot of the race camera.
struct KvDemoShot {
    int32_t view;       // outside 0..23 counts as 0
    int32_t startTime;  // ms on the demo clock
    int32_t endTime;
    BaVector fixedPosition;  // group 9, world coordinates
    BaMatrix work;           // the last pose's relative matrix
};

struct KvDemoDirector {
    int32_t totalWeight;
    int32_t firstFixedView;  // -1 when the table has no group-9 view
    uint32_t open;           // set by KvDemoOpen, never cleared
    int32_t clock;           // ms: the demo clock
    KvDemoShot shot;
};
KvDemoDirector* _kvDemoDirectorGet();

// The director's own generator: s = s x 214013 + 2531011 (from 1, never
// reseeded), r = (s >> 16) & 0x7FFF.
int32_t KvDemoRandom();
void _kvDemoRandomSeed(uint32_t state);
// Tests may put their own draws in (null: the generator).
void _kvDemoRandomSource(int32_t (*source)());

int KvDemoOpen();
void KvDemoClose();
// Once a frame while the director runs: the demo clock, and mode 11 with a
// first shot. 0 without a race camera.
int KvDemoUpdate();
// The camera's update in mode 11.
void KvDemoCameraUpdate(ZrObj* camera);
void KvDemoPickView(ZrObj* camera);
// The weighted draw: of a draw r, and of the next draw.
int32_t KvDemoDrawViewOf(int32_t r);
int32_t KvDemoDrawView();
void KvDemoPlaceFixedView(ZrObj* camera);
void KvDemoPoseCamera(ZrObj* camera);
int KvDemoTargetHidden(ZrObj* camera);
int KvDemoViewClipped(ZrObj* camera);
// The replay restart: the next camera update picks a new shot.
void KvDemoShotReset();

// ---------------------------------------------------------------- fly-by

// A track's fly-by: the point looked at (the track's own coordinates) and
// the path the camera follows (times in ms).
struct ZrFlyByPath {
    BaVector lookPoint;
    BaPath* path;
};

struct ZrFlyByState {
    const ZrFlyByPath* holder;
    BaVector lookPoint;  // world coordinates
    float t;
};
ZrFlyByState* _zrFlyByGet();

// Starts the fly-by on the holder; null leaves no path.
void ZrFlyByStart(const ZrFlyByPath* holder);
void ZrFlyByClear();
// 1 while flying (the matrix set), 0 when there is no path or it has ended.
int ZrFlyByStep(BaMatrix* camera);
