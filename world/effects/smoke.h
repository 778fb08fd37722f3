// Exhaust smoke: an emitter (a game object) attached to a source frame
// starts up to three puffs at a fixed rate from an offset in that frame
// for a set life; each puff then rises, grows and fades on its own. The
// emitters are culled with the world's sectors through an empty holder
// model, queued while the world is drawn and drawn afterwards in one batch
// of camera-facing textured squares. Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "race/objects/objects.h"

struct BaCamera;
struct BaClump;
struct BaFrame;
struct BaRaster;
struct KvSmokeTemplate;

constexpr int32_t kvSMOKEMAXPUFFS = 3;
constexpr int32_t kvSMOKEQUEUESIZE = 24;
// A launch is refused while more than this many emitters live.
constexpr int32_t kvSMOKEMAXLIVE = 24;
constexpr uint32_t kvSMOKEPOOLBLOCK = 24;

// The create argument of KvObjSmokeCallBack.
struct KvSmokeLaunch {
    BaVector offset;  // in the source frame's space
    const KvSmokeTemplate* smokeTemplate;
    BaFrame* source;
    BaVector velocity;  // start velocity, world units per second
};

struct KvSmokePuff {
    uint32_t active;
    BaVector position;
    BaVector velocity;
    float size;  // half-width
    float opacity;  // alpha on 0..255
    uint32_t endTime;  // game clock, ms
};

struct KvObjSmoke {
    ZrObj header;  // type zrOBJTYPESMOKE; frame: the holder's
    BaClump* holder;
    int32_t puffCount;  // NumPuffs, at most kvSMOKEMAXPUFFS
    uint32_t endTime;   // ms
    const KvSmokeTemplate* smokeTemplate;
    uint32_t puffClock;  // ms from which the next puff is due
    int32_t puffsStarted;
    int32_t period;  // ms between puffs
    BaFrame* source;
    BaVector offset;
    BaVector velocity;
    KvSmokePuff puffs[kvSMOKEMAXPUFFS];
};

// The pool, the holder and the texture "smoke" / "smokmsk" of the data
// root's "common\" folder. 0 when any is missing.
int KvObjSmokeOpen();
// Destroys the live emitters, then the pool and the holder.
void KvObjSmokeClose();
// The emitter's handler: create (object: a record of the caller's or null,
// a: ZrObj**, b: KvSmokeLaunch*), destroy, post update.
uint32_t KvObjSmokeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
void KvObjSmokeQueueReset();
// Draws the queued emitters' puffs facing the camera.
void KvObjSmokeRender(BaCamera* camera);

int32_t _kvSmokeGetLive();
int32_t _kvSmokeQueueGetCount();
// The texture raster in use; tests may set one.
BaRaster* _kvSmokeGetRaster();
void _kvSmokeSetRaster(BaRaster* raster);
