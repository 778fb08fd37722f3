/*
 * Runs the AI-physics bike from creation to the finish. While the rider is on, the update message
 * does nothing and the post-update does the whole frame: finish check, motion, gears, wheel spin,
 * body orientation, contacts, blinking and sound; with the rider off both go to the base bike. The
 * motion drives the front wheel's ground point, and the rear wheel and then the body are derived
 * from it, so these steps must keep their order. The routines take their time step from the global
 * frame time, which the move shortens for its sub-steps and then restores.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/atomics/atomics.h"
#include "engine/collision/collision.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"
#include "platform/net/tk.h"
#include "race/ai/ai.h"
#include "race/ai/vec.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/game/game.h"
#include "race/game/states.h"
#include "race/physics/collide.h"
#include "race/physics/crash.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

using namespace zrai;

namespace {

ZrBikeSeams& seams() { return *ZrBikeSeamsGet(); }
uint32_t clock() { return _zrgGGlobals.nGameClock; }
ZrTrackDesc* track() { return _zrgGGlobals.tdCurrentTrack; }
// Null without a current track or before it has a world, so callers test it.
BaWorld* world() { return track() ? track()->world : nullptr; }
const float* physicsOf(const ZrObjBike* bike) { return bike->bikeDesc ? bike->bikeDesc->physics : nullptr; }

constexpr float kDegreesPerRadian = 57.295784f;
constexpr int32_t kMaxMoveSteps = 100;  // a stalled frame still ends

void setDefaults(ZrObjAIBike* ai) {
    ai->acceleration = zrAIBIKEACCELERATION;
    ai->gearValue = zrAIBIKEGEAR;
    ai->cornerSpeed = zrAIBIKECORNERSPEED;
    ai->braking = zrAIBIKEBRAKING;
    ai->maxSpeed = zrAIBIKEMAXSPEED;
}

// Works on an object a derived kind has already allocated, or allocates one itself. On failure
// only its own allocation is freed; a given object stays with the caller.
uint32_t create(ZrObjAIBike* given, intptr_t a, intptr_t b) {
    if (!b) return 0;
    ZrObjAIBike* ai = given;
    if (!ai) {
        ai = static_cast<ZrObjAIBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjAIBike)));
        if (!ai) return 0;
        ai->bike.header.type = zrOBJTYPEAIBIKE;
        ai->bike.header.allocated = zrOBJALLOCATED;
        ai->bike.header.handler = ZrObjAIBikeCallBack;
    }
    if (!ZrObjBikeCallBack(&ai->bike.header, zrOBJCREATE, a, b)) {
        if (!given) BaMemoryFree(ai);
        return 0;
    }
    // After the base create, because the values come from the description the bike has by then.
    ZrObjAIBikeReadProperties(ai);
    ai->speed = 0.0f;
    ai->revRatio = 0.0f;
    seams().EngineSoundCreate(&ai->bike);
    return 1;
}

void place(ZrObjAIBike* ai, const BaMatrix* m) {
    ZrObjBike* bike = &ai->bike;
    // The base places the bike first; everything below overrides parts of its result.
    ZrObjBikeCallBack(&bike->header, zrOBJPLACE, reinterpret_cast<intptr_t>(m), 0);
    ai->speed = 0.0f;
    ai->revRatio = 0.0f;
    bike->gear = 1;
    bike->revs = 0.0f;
    bike->revsFactor = 0.0f;
    seams().EngineSoundUpdate(bike);
    if (m) {
        bike->front.matrix = *m;
        // The heading stays level: the model moves the front point in x and z.
        const BaVector h = unit({m->at.x, 0.0f, m->at.z});
        // A heading that points straight up or down has no level part, so the matrix's own heading
        // is kept in that case.
        if (h.x != 0.0f || h.z != 0.0f) bike->front.matrix.at = h;
    }
    bike->raceProgress = bike->trackDistance;
    // Only the fall speed is cleared: the front wheel's x and z velocity are written again from
    // the speed, now 0, by the next move.
    bike->front.motion.velocity.y = 0.0f;
    bike->rear.motion.velocity.y = 0.0f;
    // Counts as on the ground until the next step tests it, so the speed does not decay and a
    // computer rider can steer at once.
    ai->frontContact = 1;
    ai->rearContact = 1;
}

bool lightsWaypoint(const ZrObjBike* bike) { return bike->waypoint && (bike->waypoint->flags & zrWAYPOINTLIGHTS); }

void frameUpdate(ZrObjAIBike* ai, intptr_t a) {
    ZrObjBike* bike = &ai->bike;
    ZrBikeSeams& s = seams();

    if (lightsWaypoint(bike))
        ZrObjBikeLightsOn(bike);
    else
        ZrObjBikeLightsOff(bike);

    if (bike->waypoint && bike->bikeDesc) {
        const float current = bike->waypoint->lighting;
        const float previous = bike->waypoint->prev ? bike->waypoint->prev->lighting : current;
        // Blends from the previous gate's light to the current one's along the stretch: from 0.4
        // to 0.8 at a fraction of 0.25 gives 0.5. The direct level then uses 0.5 x 0.5 + 0.5 =
        // 0.75, so it drops less in the dark than the ambient one.
        const float l = previous + (current - previous) * bike->stretchFraction;
        bike->ambientLevel = bike->bikeDesc->lighting[0] * l;
        bike->directLevel = (0.5f * l + 0.5f) * bike->bikeDesc->lighting[2];
    }

    // The check sends the first race-end message itself; noting the time here starts the wait
    // before it is repeated.
    if (ZrObjBikeFinishCheck(bike)) ai->raceEndSent = clock();
    // A local finished bike repeats the message for as long as it is updated, each time more than
    // 1000 ms have passed. The unsigned difference stays right when the clock wraps.
    if (bike->raceEnd == zrRACEENDTYPEFINISHED && TkPlayerIsLocal(bike->slot) &&
        clock() - ai->raceEndSent > zrAIBIKERACEENDRESEND) {
        ZrAppSeamsGet()->NetworkGameSendRaceEnd(bike);
        ai->raceEndSent = clock();
    }

    // With a nonzero argument the bike is not moved or turned here; only its progress along the
    // track is brought up to date.
    if (a == 0)
        ZrObjAIBikeMove(ai);
    else
        s.UpdateProgress(bike);

    ZrObjAIBikeTrail(ai, &bike->rear);
    ZrObjAIBikeAutoGear(ai);
    ZrObjAIBikeSpinWheels(ai);
    ZrObjBikeRiderAnimUpdate(bike);
    // Needs the wheel points this frame's move has left, and runs on the full frame time, which
    // the move has restored.
    if (a == 0) ZrObjAIBikeOrient(ai);

    // Contact with the other bikes.
    if (bike->clump)
        if (BaAtomic* first = BaClumpGetFirstAtomic(bike->clump)) BaAtomicForAllOverlaps(first, ZrObjBikeCollideCallBack);

    ZrObjAIBikeBlink(bike);

    // Replay takes the speed from the recorded wheel velocity and leaves before the engine sound;
    // a time trial sounds the engine only under computer control; every other mode reaches the
    // sound update.
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEREPLAY:
        s.ReplayBikeUpdate(bike);
        ai->speed = length(bike->front.motion.velocity);
        ai->revRatio = ZrObjAIBikeRevRatio(ai);
        return;
    case kvGAMEMODETIMETRIAL:
        s.ReplayBikeUpdate(bike);
        if (!KvGameStateFlagGet(kvGSFCOMPCONTROL)) return;
        break;
    case kvGAMEMODEARCADE: s.ReplayBikeUpdate(bike); break;
    default: break;
    }
    s.EngineSoundUpdate(bike);
}

}  // namespace

// ---------------------------------------------------------------- handler

uint32_t ZrObjAIBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* ai = reinterpret_cast<ZrObjAIBike*>(object);
    switch (message) {
    case zrOBJCREATE: return create(ai, a, b);
    case zrOBJDESTROY:
        if (!ai) return 1;
        // The sound goes first, since the base destroy is the last call that may use the object.
        seams().EngineSoundDestroy(&ai->bike);
        return ZrObjBikeCallBack(object, message, a, b);
    case zrOBJUPDATE:
        // Nothing to do yet while the rider is on: the cheap model does its whole frame in the
        // post-update.
        if (ZrObjBikeIsRiderOn(&ai->bike)) return 1;
        return ZrObjBikeCallBack(object, message, a, b);
    case zrOBJPOSTUPDATE:
        if (!ZrObjBikeIsRiderOn(&ai->bike)) return ZrObjBikeCallBack(object, message, a, b);
        frameUpdate(ai, a);
        return 0;
    case zrOBJPLACE:
        place(ai, reinterpret_cast<const BaMatrix*>(a));
        return 1;
    default: return ZrObjBikeCallBack(object, message, a, b);
    }
}

// ---------------------------------------------------------------- properties

int ZrObjAIBikeGetProperty(const BaDbTable* table, const char* propertyColumn, const char* valueColumn,
                           float* out, const char* name) {
    // Read into a local, so *out keeps its old value when the row is missing or its number is
    // refused.
    float v = 0.0f;
    if (!ZrDbTableGetPropertyValue(table, propertyColumn, valueColumn, &v, name)) return 0;
    if (!std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

void ZrObjAIBikeReadProperties(ZrObjAIBike* ai) {
    setDefaults(ai);
    const ZrBikeDesc* desc = ai->bike.bikeDesc;
    const BaDbTable* table = desc && desc->database ? BaDatabaseFindTable(desc->database, "aiphysics") : nullptr;
    if (!table) return;
    // Collected here first and copied only once all five are read, so one bad row leaves every
    // default in place.
    float v[5];
    const char* names[5] = {"acceleration", "gear", "cornerspeed", "maxspeed", "braking"};
    for (int i = 0; i < 5; ++i)
        if (!ZrObjAIBikeGetProperty(table, "property", "value", &v[i], names[i])) return;
    ai->acceleration = v[0];
    ai->gearValue = v[1];
    ai->cornerSpeed = v[2];
    ai->maxSpeed = v[3];
    ai->braking = v[4];
}

float ZrObjAIBikeRevRatio(const ZrObjAIBike* ai) {
    const float divisor = float(ai->bike.gear) * ai->gearValue;
    if (divisor == 0.0f) return 0.0f;
    const float q = ai->speed / divisor;
    return std::isfinite(q) ? q : 0.0f;
}

// ---------------------------------------------------------------- motion

void ZrObjAIBikeMove(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    const float frameTime = _zrgGGlobals.fFrameTime;
    // Written this way round so that a NaN frame time also leaves here.
    if (!(frameTime > 0.0f)) return;
    int32_t n = int32_t(std::floor(frameTime * 20.0f));
    // Capped before the division, so a longer frame still covers its full time in longer steps: 10
    // s become 100 steps of 0.1 s.
    if (n > kMaxMoveSteps) n = kMaxMoveSteps;
    const float step = n == 0 ? frameTime : frameTime / float(n);
    if (n == 0) n = 1;
    // The step routines and the progress update read their time from this global, so it holds the
    // step during the loop and must be given back after it.
    _zrgGGlobals.fFrameTime = step;
    for (int32_t i = 0; i < n; ++i) {
        BaVector& p = bike->front.matrix.pos;
        const BaVector& h = bike->front.matrix.at;
        p.x += h.x * ai->speed * step;
        p.z += h.z * ai->speed * step;
        ZrObjAIBikeGroundStep(ai);
        seams().UpdateProgress(bike);
        // A power of the step length, so the loss in the air does not depend on how the frame was
        // cut: 70 % is left after a second.
        if (!ai->frontContact) ai->speed *= std::pow(0.7f, step);
    }
    _zrgGGlobals.fFrameTime = frameTime;
    // The front wheel's velocity tells others (and the replay) how fast it goes.
    const BaVector& h = bike->front.matrix.at;
    // The y part is left alone; it is the fall speed, kept by the fall and contact steps.
    bike->front.motion.velocity.x = h.x * ai->speed;
    bike->front.motion.velocity.z = h.z * ai->speed;
}

void ZrObjAIBikeGroundStep(ZrObjAIBike* ai) {
    // The order matters: contact lifts the point the fall has just lowered, and the rear wheel
    // then follows the final front point.
    ZrObjAIBikeFall(ai);
    ZrObjAIBikeGroundContact(ai);
    ZrObjAIBikeRearFollow(ai);
}

void ZrObjAIBikeFall(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    const float dt = _zrgGGlobals.fFrameTime;
    // Taken before the new contact test, so the rear wheel reports what the front wheel touched
    // one step earlier.
    ai->rearContact = ai->frontContact;
    const float* p = physicsOf(bike);
    float& vy = bike->front.motion.velocity.y;
    vy += (p ? p[zrBIKEGRAVITY] : 0.0f) * dt;
    BaVector& pos = bike->front.matrix.pos;
    pos.y += vy * dt;
    // Measured from the current gate and not from 0: a gate at height 25 puts the bike back below
    // 15. Without a gate there is no limit.
    if (bike->waypoint && pos.y < bike->waypoint->position.y - zrAIBIKERESPAWNDROP) ZrObjBikeRespawn(bike);
}

void ZrObjAIBikeGroundContact(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    ZrWheel& u = bike->front;
    BaWorld* w = seams().TrackWorld();
    if (!w) w = world();
    // The line runs from two radii above the wheel's ground point down to it, so ground up to that
    // height above the point is found; deeper than that the wheel counts as in the air.
    const float r2 = 2.0f * u.radius;
    const BaVector start = {u.matrix.pos.x, u.matrix.pos.y + r2, u.matrix.pos.z};
    const BaVector end = u.matrix.pos;
    BaCollisionHit hit{};
    float t = 1.0f;
    ai->frontContact = w && r2 > 0.0f && BaWorldIntersectLine(w, &start, &end, &hit, &t) ? 1 : 0;
    if (!ai->frontContact) return;
    // t is how far down the line the hit lies. With radius 0.35 the line is 0.7 long, and a hit at
    // t = 0.8 raises the point by 0.2 x 0.7 = 0.14, onto the surface.
    u.matrix.pos.y += (1.0f - t) * r2;
    const BaVector& n = hit.normal;
    const BaVector& h = u.matrix.at;
    float& vy = u.motion.velocity.y;
    // The speed into the surface along its normal, from the run along the heading and the fall.
    // Only motion into the ground is answered, and only in y: on level ground a fall of 4 becomes
    // a rise of 0.2, while ai->speed is untouched.
    const float vn = ai->speed * (h.x * n.x + h.z * n.z) + vy * n.y;
    if (vn < 0.0f) vy -= 1.05f * vn * n.y;
}

void ZrObjAIBikeRearFollow(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    const float base = bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f;
    const BaVector& f = bike->front.matrix.pos;
    BaVector back = unit(sub(bike->rear.matrix.pos, f));
    // The two points coincide and give no direction, so the rear wheel is put straight behind the
    // heading.
    if (back.x == 0.0f && back.y == 0.0f && back.z == 0.0f) back = scale(bike->front.matrix.at, -1.0f);
    bike->rear.matrix.pos = add(f, scale(back, base));
}

// ---------------------------------------------------------------- orientation

float ZrObjAIBikeSteerLimit(const ZrObjAIBike* ai) {
    const float* p = physicsOf(&ai->bike);
    const float inertia = ai->bike.front.inertia;
    // Grows with the wheel's spin, so the limit shrinks with speed: at torque 100 and inertia 1 it
    // is 1 / 0.5 = 2 at rest and 1 / 1.2 = 0.83 at a spin of 10.
    const float divisor = inertia * 0.5f + inertia * 0.07f * ai->bike.front.spin;
    if (!p || divisor == 0.0f) return 0.0f;
    const float m = p[zrBIKETURNINGTORQUE] * 0.01f / divisor;
    return std::isfinite(m) ? m : 0.0f;
}

void ZrObjAIBikeLean(ZrObjAIBike* ai, BaVector* up) {
    ZrObjBike* bike = &ai->bike;
    const BaVector d = unit(sub(bike->front.matrix.pos, bike->rear.matrix.pos));
    const BaVector sideDir = side(d);
    // The sine of the angle between the front wheel's heading and the line through both wheels;
    // its sign tells the side of the turn.
    const float s = dot(bike->front.matrix.at, sideDir);

    const float m = ZrObjAIBikeSteerLimit(ai);
    float target;
    if (std::fabs(s) <= m && m > 0.0f)
        target = -s / m;
    else
        target = s >= 0.0f ? -1.0f : 1.0f;
    // Changes by at most 6 a second, 0.3 in a frame of 0.05 s.
    bike->steerInput = approach(bike->steerInput, target, 6.0f * _zrgGGlobals.fFrameTime);

    const BaVector plainUp = cross(d, unit({d.z, 0.0f, -d.x}));
    // Straight ahead has no turn radius, and the division below needs s other than 0.
    if (s == 0.0f) {
        *up = plainUp;
        return;
    }
    const float c2 = std::sqrt(std::fmax(0.0f, 1.0f - s * s)) / s;
    const float wheelBase = bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f;
    // c2 is the cotangent of the deflection, and the radius is that of the point midway between
    // the wheels. A wheel base of 1.5 with s = 0.1 gives 1.5 x sqrt(99 + 0.25) = 14.9.
    const float radius = wheelBase * std::sqrt(c2 * c2 + 0.25f);
    if (!(radius > 0.0f)) {
        *up = plainUp;
        return;
    }
    // Cosine and sine of one lean angle, which grows with the speed and shrinks with the radius:
    // speed 20 on radius 14.9 gives c = 0.73 and a lean of 0.69, about 43 degrees.
    const float c = 1.0f / std::sqrt(1.0f + ai->speed * ai->speed / (30.0f * radius));
    const float lean = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const BaVector inside = s > 0.0f ? sideDir : scale(sideDir, -1.0f);
    *up = add(scale(plainUp, c), scale(inside, lean));
}

void ZrObjAIBikeOrient(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    const float dt = _zrgGGlobals.fFrameTime;
    BaVector target{0.0f, 1.0f, 0.0f};
    ZrObjAIBikeLean(ai, &target);
    const BaVector at = unit(sub(bike->front.matrix.pos, bike->rear.matrix.pos));
    if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) return;
    BaMatrix& body = bike->rear.matrix;
    BaVector up = body.up;

    const float e = dot(cross(up, target), at);
    const float limit = BaSinDegrees(100.0f * dt);
    // Closes a share of 10 x dt of the gap, but turns no faster than 100 degrees a second. At 0.05
    // s a gap of 0.1 closes by 0.05, and one of 0.4 would close by 0.2 but is held to the sine of
    // 5 degrees, 0.087.
    const float sine = clampf(e * std::fmin(1.0f, 10.0f * dt), -limit, limit);
    const float cosine = std::sqrt(std::fmax(0.0f, 1.0f - sine * sine));
    // Turned about at: v cos + (at x v) sin + at (at . v)(1 - cos).
    up = add(add(scale(up, cosine), scale(cross(at, up), sine)), scale(at, dot(at, up) * (1.0f - cosine)));

    // The wheel line has moved since up was last set, so right and up are rebuilt square to it. If
    // up lies along that line the cross product vanishes, and a level right is used.
    BaVector right = unit(cross(up, at));
    if (right.x == 0.0f && right.y == 0.0f && right.z == 0.0f) right = unit({at.z, 0.0f, -at.x});
    up = unit(cross(at, right));
    body.right = right;
    body.up = up;
    body.at = at;
    body.identity = 0;
    body.changed = 1;
    if (bike->header.frame) {
        // The rear wheel's matrix doubles as the body's orientation; the model's root copies it
        // and is then shifted from the ground point by the description's offsets.
        BaMatrix* root = BaFrameGetMatrix(bike->header.frame);
        *root = body;
        if (bike->bikeDesc)
            root->pos = add(body.pos, add(scale(at, bike->bikeDesc->rearOffset), scale(up, bike->bikeDesc->bodyHeight)));
        BaFrameMarkDirty(bike->header.frame);
    }
}

// ---------------------------------------------------------------- gears, wheels, trails, blinking

void ZrObjAIBikeAutoGear(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    // Taken before any shift and stored below as it is, so the revs follow the old gear for one
    // more frame. A large jump in speed takes several frames, one gear each.
    const float q = ZrObjAIBikeRevRatio(ai);
    if (q < 0.1f && bike->gear >= 2)
        ZrObjBikeSetGear(bike, bike->gear - 1);
    else if (q > 1.0f && bike->gear < zrAIBIKETOPGEAR)
        ZrObjBikeSetGear(bike, bike->gear + 1);
    // Catches a gear outside 1 to 5 that was set elsewhere, which the shifts above would leave out
    // of range.
    if (bike->gear < 1) bike->gear = 1;
    if (bike->gear > zrAIBIKETOPGEAR) bike->gear = zrAIBIKETOPGEAR;
    ai->revRatio = q;
    bike->revsFactor = q;
}

void ZrObjAIBikeSpinWheels(ZrObjAIBike* ai) {
    ZrObjBike* bike = &ai->bike;
    const BaVector x = {1.0f, 0.0f, 0.0f};
    const float dt = _zrgGGlobals.fFrameTime;
    for (ZrWheel* w : {&bike->front, &bike->rear}) {
        // Radians a second: speed 7 on a radius of 0.35 is 20, which turns the wheel by 1 radian,
        // 57.3 degrees, in 0.05 s. The spin is set even without a frame, because the steering
        // limit reads it.
        w->spin = w->radius > 0.0f ? ai->speed / w->radius : 0.0f;
        if (w->frame) BaFrameRotate(w->frame, &x, w->spin * kDegreesPerRadian * dt, baCOMBINEPRECONCAT);
    }
}

void ZrObjAIBikeTrail(ZrObjAIBike* ai, ZrWheel* wheel) {
    const ZrObjBike* bike = &ai->bike;
    if (bike->waypoint && (bike->waypoint->flags & zrWAYPOINTTRAILSOFF)) wheel->trailContacts = 0;
    seams().TrailUpdate(wheel);
}

void ZrObjAIBikeBlink(ZrObjBike* bike) {
    if (!bike->blinking) return;
    // Read as signed, so a moment just past the end is negative instead of huge, even when the
    // clock wraps.
    const int32_t r = int32_t(bike->blinkEnd - clock());
    BaWorld* w = world();
    const bool shown = bike->clump && bike->clump->world;
    if (r < 0) {
        bike->blinking = 0;
        // The blinking may end in a hidden phase, so the clump is put back, unless the bike is
        // meant to be invisible.
        if (bike->visible && bike->clump && w && !shown) BaWorldAddClump(w, bike->clump);
        return;
    }
    if (!bike->visible || !bike->clump) return;
    // Counted from the end, so the last 64 ms are always hidden: 100 ms left shows the bike, 30 ms
    // left hides it.
    if ((r & 127) < 64) {
        if (shown) BaWorldRemoveClump(bike->clump);
    } else if (w && !shown) {
        BaWorldAddClump(w, bike->clump);
    }
}

// ---------------------------------------------------------------- finish

int ZrObjBikeFinishCheck(ZrObjBike* bike) {
    if (bike->raceEnd != zrRACEENDTYPENONE || !TkPlayerIsLocal(bike->slot)) return 0;
    ZrTrackDesc* t = track();
    if (!t || !t->waypoints) return 0;
    // Only whole gates count: with 3 laps of 6 gates 18.9 is still 18 and not past the finish,
    // while 19.0 is.
    const int64_t whole = int64_t(std::floor(bike->trackDistance));
    if (!(whole > int64_t(t->laps) * int64_t(t->waypoints->count))) return 0;
    bike->raceTime = clock() - bike->raceStart;
    // Set, together with the race time, before the message that is handed the bike; it also makes
    // the next call return 0, so a finish is reported once.
    bike->raceEnd = zrRACEENDTYPEFINISHED;
    ZrAppSeamsGet()->NetworkGameSendRaceEnd(bike);
    ZrObjBikeRiderSpecial(bike, bike->position == 1 ? zrRIDERWIN : zrRIDERLOSE);
    return 1;
}
