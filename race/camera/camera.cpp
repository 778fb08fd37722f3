/*
 * Places the race camera each update and draws the race through it. Messages arrive at
 * ZrObjCameraCallBack; an update first reads the view keys, then runs the one function that
 * belongs to the current mode, which writes the matrix of the camera's frame and marks it dirty.
 * ZrObjCameraRender later takes that matrix as it stands for the listener and the drawing.
 * Creation has to succeed before anything else, because the mode functions use the frame without
 * checking it. Track, ambient, overlay, demo and fly-by work goes through the replaceable table
 * gSeams.
 */
#include "race/camera/camera.h"

#include <cmath>

#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/worlds/worlds.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/stream.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/controls/controls.h"
#include "race/game/game_state.h"
#include "race/game/states.h"
#include "race/physics/motion.h"
#include "race/replay/demo_camera.h"

namespace {

// ---------------------------------------------------------------- stand-ins

float standInViewDistance() { return 100.0f; }
void noSlice(ZrWaypoint*) {}
void nothing() {}
void noCamera(BaCamera*) {}
void demoStep(ZrObjCamera* c) { KvDemoCameraUpdate(&c->header); }
// Without a frame this answers 0, which flyBy takes as the end of the flight.
int flyByStep(ZrObjCamera* c) {
    if (!c->header.frame) return 0;
    BaMatrix* m = BaFrameGetMatrix(c->header.frame);
    if (!ZrFlyByStep(m)) return 0;
    // The step wrote the matrix directly, so its flags and the frame must be told that it changed.
    m->identity = 0;
    m->changed = 1;
    BaFrameMarkDirty(c->header.frame);
    return 1;
}
void flyByClear(ZrObjCamera*) { ZrFlyByClear(); }

// Filled by position, so the order must match ZrCameraSeams. Many entries share a signature, and a
// swapped pair would still compile.
const ZrCameraSeams kStandIns = {standInViewDistance, noSlice, nothing, nothing, noCamera, noCamera, noCamera,
                                 noCamera, noCamera, noCamera, nothing, nothing, demoStep, flyByStep, flyByClear};
ZrCameraSeams gSeams = kStandIns;

// ---------------------------------------------------------------- tuning

constexpr float kNearClip = 0.1f;
constexpr float kEaseRate = 4.0f;       // per second
constexpr float kSpringMass = 0.15f;
constexpr float kSpringStiffness = 4.0f;
constexpr float kSpringDamping = 0.1f;  // the velocity kept per second
constexpr float kSpringLift = 1.0f;     // the body sits this far below the camera
constexpr float kProbeRadius = 0.4f;
constexpr float kInBikeSwitch = 0.5f;   // the zoom-in ends below this distance
// Moved per update while a key is held, not scaled by frame time.
constexpr float kFreeStep = 0.05f;
constexpr float kFreeTurn = 0.5f;  // degrees

struct ViewTargets {
    float distance, height;
};
// Indexed by modes 0 to 3. The in-bike entry has distance 0 so that the chase view eases in until
// it passes kInBikeSwitch, and its height of 0.57 is the eye height used by inBike.
constexpr ViewTargets kViewTargets[4] = {{0.0f, 0.57f}, {3.0f, 1.75f}, {4.5f, 2.0f}, {7.0f, 3.0f}};

// ---------------------------------------------------------------- helpers

BaVector add(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(BaVector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(BaVector a, BaVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector cross(BaVector a, BaVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero; callers can therefore get a
// result that is not of unit length.
BaVector normalise(BaVector v) {
    const float length = std::sqrt(dot(v, v));
    return length > 0.0f ? scale(v, 1.0f / length) : v;
}

// Both handler and type must match before the object is cast. A null object answers false.
bool isCamera(const ZrObj* object) {
    return object && object->handler == ZrObjCameraCallBack && object->type == zrOBJTYPECAMERA;
}

// The cast relies on header being the first member of ZrObjCamera.
ZrObjCamera* cameraOf(ZrObj* object) { return isCamera(object) ? reinterpret_cast<ZrObjCamera*>(object) : nullptr; }

ZrObj* targetOf(const ZrObjCamera* c) { return ZrReferenceGetTarget(c->target); }

bool isBike(const ZrObj* object) {
    if (!object) return false;
    switch (object->type) {
    case zrOBJTYPEBIKE:
    case zrOBJTYPEAIRIDER:
    case zrOBJTYPEPLAYERBIKE:
    case zrOBJTYPECOMPBIKE:
    case zrOBJTYPEAIBIKE:
    case zrOBJTYPEREMOTEBIKE: return true;
    default: return false;
    }
}

// Null when there is no target or when it is not one of the bike types, so callers can use it as
// the test for bike-only work.
ZrObjBike* targetBike(const ZrObjCamera* c) {
    ZrObj* t = targetOf(c);
    return isBike(t) ? reinterpret_cast<ZrObjBike*>(t) : nullptr;
}

// The target's matrix, or null when it has no frame.
const BaMatrix* targetMatrix(const ZrObjCamera* c) {
    ZrObj* t = targetOf(c);
    return t && t->frame ? BaFrameGetMatrix(t->frame) : nullptr;
}

BaMatrix* cameraMatrix(ZrObjCamera* c) { return BaFrameGetMatrix(c->header.frame); }

// Needed after every direct write to the frame's matrix: the identity mark would no longer be
// true, and the frame has to learn of the change.
void markDirty(ZrObjCamera* c) {
    BaMatrix* m = cameraMatrix(c);
    m->identity = 0;
    m->changed = 1;
    BaFrameMarkDirty(c->header.frame);
}

// The handler receives the address of a local, so the value is valid only during the call. 1 means
// the bike is seen from outside, 0 from the rider's seat.
void tellBike(ZrObjBike* bike, uint32_t outside) {
    uint32_t view = outside;
    if (bike->header.handler)
        bike->header.handler(&bike->header, zrOBJVIEWMODE, reinterpret_cast<intptr_t>(&view), 0);
}

// ---------------------------------------------------------------- modes

uint32_t applyMode(ZrObjCamera* c) {
    // Other modes have no entry in the table and keep the distance and height targets they had.
    if (c->mode >= 0 && c->mode <= 3) {
        c->targetDistance = kViewTargets[c->mode].distance;
        c->targetHeight = kViewTargets[c->mode].height;
    }
    ZrObjBike* bike = targetBike(c);
    if (!bike) return 0;
    // The in-bike view is not entered directly. The mode becomes the near chase with a target
    // distance of 0, and chase switches over once the camera is close enough. The bike is told
    // only then, so it stays in its outside view during the zoom.
    if (c->mode == zrCAMERAMODEINBIKE) {
        c->mode = zrCAMERAMODECHASENEAR;  // the zoom-in finishes the change
        return 0;
    }
    // Leaving the in-bike view had the beam hidden; it comes back only if the lights are on.
    if (ZrObjBikeLightsAreOn(bike)) bike->beamShown = 1;
    tellBike(bike, 1);
    return 0;
}

void viewKeys(ZrObjCamera* c) {
    // The demo director and the fly-by keep the camera (a view key during
    // the fly-by would leave the race waiting for its end for good).
    if (c->mode == zrCAMERAMODEDEMO || c->mode == zrCAMERAMODEFLYBY) return;
    // Stepping forward in watch mode runs through modes 0 to 6, which includes the spring and free
    // views. Other game modes stay within 0 to 3: from 3, 4 % 4 gives 0.
    const uint32_t wrap = gdGCurrentGameData.gmGameMode == kvGAMEMODEWATCH ? 7u : 4u;
    int32_t mode = -1;
    if (PiKeyboardTestAndClear(piKEYF1 + 1, piKEYPRESSED))
        mode = int32_t((uint32_t(c->mode) - 1u) % wrap);
    else if (PiKeyboardTestAndClear(piKEYF1 + 2, piKEYPRESSED))
        mode = int32_t((uint32_t(c->mode) + 1u) % wrap);
    else
        for (int32_t k = 0; k < 4 && mode < 0; ++k)
            if (PiKeyboardTestAndClear(piKEYF1 + 4 + k, piKEYPRESSED)) mode = k;
    if (mode < 0) return;
    c->mode = mode;
    // Kept apart from mode because applyMode may replace mode with the near chase. The chase view
    // reads this to know that the zoom should end inside the bike.
    c->chosenView = mode;
    applyMode(c);
}

void inBike(ZrObjCamera* c) {
    const BaMatrix* t = targetMatrix(c);
    if (!t) return;
    BaMatrix* m = cameraMatrix(c);
    // The eye sits 0.57 up and 0.06 back along the target's own axes. With the whole matrix copied
    // as well, this view leans and pitches with the bike.
    const BaVector pos = add(t->pos, sub(scale(t->up, 0.57f), scale(t->at, 0.06f)));
    *m = *t;
    m->pos = pos;
    markDirty(c);
}

void chase(ZrObjCamera* c) {
    const float dt = _zrgGGlobals.fFrameTime;
    const BaMatrix* t = targetMatrix(c);
    if (t) {
        BaMatrix* m = cameraMatrix(c);
        // The chase point is dragged behind the target like a trailer. With the target at z = 10,
        // the old point at z = 0 and a distance of 4.5, the new point is z = 5.5. The camera thus
        // swings round gradually when the target turns.
        const BaVector d = scale(normalise(sub(t->pos, c->chasePoint)), c->distance);
        c->chasePoint = sub(t->pos, d);
        // Height is added to the camera only and not to chasePoint, or it would build up from one
        // update to the next.
        m->pos = add(c->chasePoint, scale(m->up, c->height));
        const BaVector look = add(t->pos, scale(m->at, c->lookHeight));
        BaVector view = sub(look, m->pos);
        view.y = 0.0f;  // always level
        // Directly above or below the look point there is no level direction, so the previous one
        // is kept.
        if (view.x != 0.0f || view.z != 0.0f) m->at = normalise(view);
        // Right and up are rebuilt from the level view direction: at (0, 0, 1) gives right (1, 0,
        // 0) and up (0, 1, 0).
        m->right = normalise(BaVector{m->at.z, 0.0f, -m->at.x});
        m->up = cross(m->at, m->right);
        markDirty(c);
    }
    // Each update closes part of the gap: at 0.05 seconds it is 4 * 0.05 = 20 percent. This comes
    // after the placement, so the new values show from the next update.
    c->distance += (c->targetDistance - c->distance) * kEaseRate * dt;
    c->height += (c->targetHeight - c->height) * kEaseRate * dt;

    ZrObjBike* bike = targetBike(c);
    // Finishes the zoom started by applyMode. From 4.5 towards 0 at 0.05 seconds an update, the
    // distance falls below 0.5 after ten updates. An ordinary near chase eases to 3.0 and has
    // another chosenView, so it does not switch.
    if (c->distance < kInBikeSwitch && c->chosenView == zrCAMERAMODEINBIKE && bike) {
        bike->beamShown = 0;
        tellBike(bike, 0);
        c->mode = zrCAMERAMODEINBIKE;
    }
}

// Treats the camera as a body on a spring tied to the target: it moves by the velocity from
// earlier updates, is damped, and then takes the new forces, which show in its position from the
// next update.
void spring(ZrObjCamera* c) {
    const BaMatrix* t = targetMatrix(c);
    if (!t) return;
    BaMatrix* m = cameraMatrix(c);
    ZrMotion* body = &c->spring;
    m->pos.y -= kSpringLift;
    ZrMatrixTranslate(m, &body->velocity);
    ZrVectorDamp(&body->velocity, kSpringDamping);
    const BaVector d = sub(t->pos, m->pos);
    const float length = std::sqrt(dot(d, d));
    if (length == 0.0f) return;
    const BaVector u = scale(d, 1.0f / length);
    m->at = u;
    // Positive when stretched, negative when too close. At a rest distance of 2.1, a length of 3.1
    // pulls with 4.0 towards the target and a length of 1.6 pushes away with 2.0.
    const BaVector pull = scale(u, (length - c->restDistance) * kSpringStiffness);
    ZrMotionApplyForce(body, &pull);
    m->right = normalise(BaVector{m->at.z, 0.0f, -m->at.x});
    m->up = cross(m->at, m->right);
    float depth = 0.0f;
    BaVector normal{};
    if (ZrWorldProbeSphere(&m->pos, kProbeRadius, &depth, &normal)) {
        const BaVector push = scale(normal, depth);
        ZrMotionApplyForce(body, &push);
        // Only motion into the surface is cancelled, so the camera can slide along it or leave it.
        // With normal (0, 1, 0), velocity (1, -2, 0) becomes (1, 0, 0).
        const float vn = dot(body->velocity, normal);
        if (vn < 0.0f) body->velocity = sub(body->velocity, scale(normal, vn));
    }
    m->pos.y += kSpringLift;
    markDirty(c);
}

// The keys edit a stored offset matrix, not the camera itself, and do so even without a target.
// The camera's matrix is then derived from that offset and the target.
void freeView(ZrObjCamera* c) {
    const BaMatrix* t = targetMatrix(c);
    BaMatrix* f = &c->freeView;
    if (PiKeyboardPollKey(piKEYINSERT)) f->pos = sub(f->pos, scale(f->at, kFreeStep));
    if (PiKeyboardPollKey(piKEYPAGEUP)) f->pos = add(f->pos, scale(f->at, kFreeStep));
    // Copied, because rotating f changes f->right while it would still be in use as the axis.
    const BaVector right = f->right;
    const BaVector yAxis{0.0f, 1.0f, 0.0f};
    if (PiKeyboardPollKey(piKEYHOME)) BaMatrixRotate(f, &right, kFreeTurn, baCOMBINEPOSTCONCAT);
    if (PiKeyboardPollKey(piKEYEND)) BaMatrixRotate(f, &right, -kFreeTurn, baCOMBINEPOSTCONCAT);
    if (PiKeyboardPollKey(piKEYPAGEDOWN)) BaMatrixRotate(f, &yAxis, kFreeTurn, baCOMBINEPOSTCONCAT);
    if (PiKeyboardPollKey(piKEYDELETE)) BaMatrixRotate(f, &yAxis, -kFreeTurn, baCOMBINEPOSTCONCAT);
    if (!t) return;
    BaMatrix* m = cameraMatrix(c);
    // The free view takes only the target's position, so its direction stays fixed while the bike
    // turns. The attached view multiplies by the whole target matrix and turns along with it.
    if (c->mode == zrCAMERAMODEFREE) {
        *m = *f;
        m->pos = add(f->pos, t->pos);
    } else {
        BaMatrix out = *m;
        BaMatrixMultiply(&out, f, t);
        *m = out;
    }
    markDirty(c);
}

// While the step answers non-zero nothing else happens. At the end the fly-by is cleared before
// the camera is placed behind the player's bike, and the game state moves on last, once the view
// is ready.
void flyBy(ZrObjCamera* c) {
    if (gSeams.FlyByStep(c)) return;
    gSeams.FlyByClear(c);
    KvCameraPlaceBehindBike(&c->header, _zrgGGlobals.opPlayerBike);
    KvGameStateSet(kvGAMESTATEWAITINGTOSTART);
}

// Keys come first, so a newly chosen view is used in the same update. A mode without a case leaves
// the camera where it is.
void update(ZrObjCamera* c) {
    viewKeys(c);
    switch (c->mode) {
    case zrCAMERAMODEINBIKE: inBike(c); break;
    case zrCAMERAMODECHASENEAR:
    case zrCAMERAMODECHASEMIDDLE:
    case zrCAMERAMODECHASEFAR: chase(c); break;
    case zrCAMERAMODESPRING: spring(c); break;
    case zrCAMERAMODEFREEATTACHED:
    case zrCAMERAMODEFREE: freeView(c); break;
    case zrCAMERAMODEDEMO: gSeams.DemoStep(c); break;
    case zrCAMERAMODEFLYBY: flyBy(c); break;
    default: break;
    }
}

void place(ZrObjCamera* c, const BaMatrix* matrix) {
    if (!matrix) return;
    BaMatrix* m = cameraMatrix(c);
    *m = *matrix;
    c->chasePoint = matrix->pos;
    const BaMatrix* t = targetMatrix(c);
    if (t) {
        // Behind is measured along the given matrix, not the target's own direction, and 1 up in
        // world y. With the target at the origin, at (0, 0, 1) and restDistance 2.1, the point is
        // (0, 1, -2.1).
        const BaVector behind = add(sub(t->pos, scale(matrix->at, c->restDistance)), BaVector{0.0f, 1.0f, 0.0f});
        if (c->mode >= zrCAMERAMODECHASENEAR && c->mode <= zrCAMERAMODECHASEFAR) {
            c->chasePoint = behind;
            m->pos = behind;
        } else if (c->mode == zrCAMERAMODESPRING) {
            m->pos = behind;
            c->chasePoint = behind;
        }
    }
    markDirty(c);
}

// ---------------------------------------------------------------- lifecycle

void release(ZrObjCamera* c) {
    // Serves both destruction and a failed create, so camera, frame and rasters may each be
    // missing. The camera leaves the world and lets go of its rasters before it is destroyed, and
    // the rasters go last.
    _zrReferenceDetach(&c->target);
    if (c->camera) {
        BaWorldRemoveCamera(c->camera);
        BaCameraSetRaster(c->camera, nullptr);
        BaCameraSetZRaster(c->camera, nullptr);
        BaCameraDestroy(c->camera);
        c->camera = nullptr;
    }
    if (c->header.frame) {
        // The listener is cleared first, as it would otherwise still point at a destroyed frame.
        SnVoiceSetListener(nullptr);
        BaFrameDestroy(c->header.frame);
        c->header.frame = nullptr;
    }
    if (c->depth) BaRasterDestroy(c->depth);
    if (c->frameBuffer) BaRasterDestroy(c->frameBuffer);
    c->depth = c->frameBuffer = nullptr;
}

uint32_t create(ZrObjCamera* given, intptr_t where) {
    ZrObjCamera* c = given;
    if (!c) {
        c = static_cast<ZrObjCamera*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjCamera)));
        if (!c) return 0;
        // Marks memory obtained here. Only objects with this flag are freed later; memory passed
        // in stays with the caller.
        c->header.allocated = zrOBJALLOCATED;
    }
    c->header.type = zrOBJTYPECAMERA;
    c->header.handler = ZrObjCameraCallBack;
    BaMatrixSetIdentity(&c->freeView);
    c->freeView.pos = {0.0f, 0.0f, 1.2f};
    c->freeView.identity = 0;

    c->header.frame = BaFrameCreate();
    // Each step is skipped once an earlier one has failed, so the single check below covers all
    // three.
    c->camera = c->header.frame ? BaCameraCreate() : nullptr;
    // A 1 by 1 depth raster stands in until ZrObjCameraSetRaster knows the real size.
    if (c->camera) c->depth = BaRasterCreate(1, 1, 0, baRASTERTYPEZBUFFER);
    if (!c->header.frame || !c->camera || !c->depth) {
        release(c);
        if (c->header.allocated & zrOBJALLOCATED) BaMemoryFree(c);
        return 0;
    }
    BaCameraSetFrame(c->camera, c->header.frame);
    const float w = ZrObjCameraViewWidth(gdGCurrentGameData.nGraphicsFieldOfView);
    // The factor is 1 / 1.33, so a width of 1.33 gives a height of 1.
    BaCameraSetViewWindow(c->camera, w, 0.7518797f * w);
    BaCameraSetNearClipPlane(c->camera, kNearClip);
    BaCameraSetZRaster(c->camera, c->depth);
    BaCameraSetFarClipPlane(c->camera, gSeams.TrackGetViewDistance());
    c->mode = zrCAMERAMODECHASEMIDDLE;
    c->chosenView = zrCAMERAMODECHASEMIDDLE;
    c->target = nullptr;
    ZrMotionInit(&c->spring, kSpringMass);
    c->restDistance = 2.1f;
    if (BaWorld* world = ZrBikeSeamsGet()->TrackWorld()) BaWorldAddCamera(world, c->camera);
    SnVoiceSetListener(c->header.frame);
    // Same values as the middle chase view, so the first updates have nothing to ease.
    c->height = c->targetHeight = 2.0f;
    c->distance = c->targetDistance = 4.5f;
    c->lookHeight = 1.0f;
    c->listenerKnown = 0;
    // When given, where is the address of an object pointer that receives the new camera.
    if (where) *reinterpret_cast<ZrObj**>(where) = &c->header;
    return 1;
}

bool flag(uint32_t f) { return KvGameStateFlagGet(f) != 0; }

}  // namespace

ZrCameraSeams* ZrCameraSeamsGet() { return &gSeams; }
void ZrCameraSeamsReset() { gSeams = kStandIns; }

// A setting of 50 gives 1.33, 0 gives 1.0 and 100 gives 1.66. The setting is not clamped here.
float ZrObjCameraViewWidth(int32_t fieldOfView) { return (float(fieldOfView) * 0.01f - 0.5f) * 0.66f + 1.33f; }

uint32_t ZrObjCameraCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t) {
    ZrObjCamera* c = reinterpret_cast<ZrObjCamera*>(object);
    // Handled before the null check, because create accepts a null object and allocates one.
    if (message == zrOBJCREATE) return create(c, a);
    if (!c) return 0;
    switch (message) {
    case zrOBJDESTROY: {
        release(c);
        if (c->header.allocated & zrOBJALLOCATED) BaMemoryFree(c);
        return 1;
    }
    case zrOBJUPDATE: update(c); return 1;
    case zrOBJPOSTUPDATE: return 1;
    case zrOBJTARGETGONE: c->target = nullptr; return 1;
    case zrOBJPLACE: place(c, reinterpret_cast<const BaMatrix*>(a)); return 1;
    case zrOBJVIEWMODE: return applyMode(c);
    default: return 0;
    }
}

void ZrObjCameraRender(ZrObj* object) {
    ZrObjCamera* c = cameraOf(object);
    if (!c) return;
    BaCamera* camera = c->camera;

    // The listener's velocity from the last frame's move (0 before there
    // is one, or for a frame without time).
    const BaVector pos = cameraMatrix(c)->pos;
    const float dt = _zrgGGlobals.fFrameTime;
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (c->listenerKnown && dt > 0.0f) {
        const BaVector v = scale(sub(pos, c->listenerPos), 1.0f / dt);
        velocity[0] = v.x;
        velocity[1] = v.y;
        velocity[2] = v.z;
    }
    SnVoiceSetListenerVelocity(velocity);
    // Remembered even in a frame without time, so the next velocity covers only the move since
    // this render.
    c->listenerPos = pos;
    c->listenerKnown = 1;

    ZrObjBike* bike = targetBike(c);
    gSeams.TrackSetVisibility(bike ? bike->waypoint : nullptr);
    gSeams.AmbientPreRender(camera);

    ZrAppSeams& app = *ZrAppSeamsGet();
    // If rendering cannot begin, all the drawing is skipped, but the ambient pre- and post-render
    // calls still come in pairs.
    if (BaCameraBeginRender(camera)) {
        BaPipelineBeginUpdate(camera);
        // The queue is emptied before the scene passes and drawn after them, ahead of the
        // overlays, so that the overlays end up on top.
        BaDeferredQueueReset();
        gSeams.AmbientGlare(camera);
        gSeams.TrackRenderBackdrop();
        gSeams.AmbientRenderReset(camera);
        BaCameraRenderWorld(camera);
        gSeams.TrailsRender(camera);
        gSeams.AmbientRender(camera);
        BaDeferredQueueRender();
        gSeams.OverlaysRender();
        if (flag(kvGSFRACESTATS)) gSeams.OverlayRaceRender();
        if (flag(kvGSFHIGHSCORES)) app.OverlayHighScoreRender();
        if (flag(kvGSFMAP)) {
            // The map is drawn with the main raster as target when there is one. The pop depends
            // on the push having worked, to keep the target stack balanced.
            const bool pushed = _zrgGGlobals.rpMainRaster && BaRasterPushTarget(_zrgGGlobals.rpMainRaster);
            gSeams.TrackRenderMap();
            if (pushed) BaRasterPopTarget();
        }
        if (flag(kvGSFLOGOS)) app.LogosRender();
        if (flag(kvGSFCREDITS)) app.CreditsRender();
        if (flag(kvGSFMENU)) app.InGameMenuRender();
        if (flag(kvGSFHELP)) app.InGameHelpRender();
        KvControlsRenderOverlay();
        BaSceneEnd();
        BaCameraEndRender(camera);
    }
    gSeams.AmbientPostRender(camera);

    ZrObj* target = targetOf(c);
    // The target draws its own overlay in a second begin and end pair, after the ambient
    // post-render.
    if (target && BaCameraBeginRender(camera)) {
        if (target->handler) target->handler(target, zrOBJRENDEROVERLAY, reinterpret_cast<intptr_t>(camera), 0);
        BaCameraEndRender(camera);
    }
}

void ZrObjCameraSetRaster(ZrObj* object, BaRaster* raster) {
    ZrObjCamera* c = cameraOf(object);
    if (!c) {
        // Ownership passes with the call, so a raster given to anything but a race camera is
        // destroyed here.
        if (raster) BaRasterDestroy(raster);
        return;
    }
    // Setting the same raster again must not destroy it.
    if (c->frameBuffer && c->frameBuffer != raster) BaRasterDestroy(c->frameBuffer);
    c->frameBuffer = raster;
    BaCameraSetRaster(c->camera, raster);
    if (c->depth && raster) {
        // The old depth raster goes only once its successor is made.
        BaRaster* depth = BaRasterCreate(raster->width, raster->height, 0, baRASTERTYPEZBUFFER);
        if (!depth) {
            PiDebugPrint("Error in ZrObjCameraSetRaster - could not create the depth raster\n");
            // The new frame buffer stays set and the previous depth raster stays attached.
            return;
        }
        // Detached before it is destroyed, so the camera does not hold a dead raster.
        BaCameraSetZRaster(c->camera, nullptr);
        BaRasterDestroy(c->depth);
        c->depth = depth;
        BaCameraSetZRaster(c->camera, c->depth);
    }
}

BaCamera* ZrObjCameraGetCamera(ZrObj* object) {
    ZrObjCamera* c = cameraOf(object);
    return c ? c->camera : nullptr;
}

BaRaster* ZrObjCameraGetRaster(ZrObj* object) {
    ZrObjCamera* c = cameraOf(object);
    // A camera that has no frame buffer yet also answers the main raster.
    return c && c->frameBuffer ? c->frameBuffer : _zrgGGlobals.rpMainRaster;
}

void ZrObjCameraSetTarget(ZrObj* object, ZrObj* target) {
    ZrObjCamera* c = cameraOf(object);
    if (!c) return;
    if (target)
        _zrReferenceAttach(&c->header, target, &c->target);
    else
        _zrReferenceDetach(&c->target);
}

void ZrObjCameraSetMode(ZrObj* object, int32_t mode) {
    // Distance and height targets and chosenView stay as they were; a zrOBJVIEWMODE message loads
    // the targets for modes 0 to 3.
    if (ZrObjCamera* c = cameraOf(object)) c->mode = mode;
}

int32_t ZrObjCameraGetMode(ZrObj* object) {
    ZrObjCamera* c = cameraOf(object);
    return c ? c->mode : zrCAMERAMODECHASENEAR;
}

int32_t ZrObjCameraGetChosenView(ZrObj* object) {
    ZrObjCamera* c = cameraOf(object);
    return c ? c->chosenView : 0;
}
