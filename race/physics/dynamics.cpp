/*
 * Steps a ridden bike as two wheel units with their own positions and velocities, and derives the
 * body from them. ZrObjBikePhysicsStep sets the order: orientation, gravity, drive and body
 * collision, rear then front wheel contact, the link that restores the wheel base, the turbo, and
 * the copy of the rear wheel's matrix to the root frame. The steer angle comes last and serves the
 * next step's orientation. State passes between the functions through the bike's fields, such as
 * air time and last normal, and the step length is the global frame time.
 */
#include "race/physics/dynamics.h"

#include <cmath>

#include "engine/collision/collision.h"
#include "engine/frames/frames.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/physics/collide.h"
#include "race/physics/crash.h"
#include "race/physics/motion.h"
#include "platform/net/tk.h"
#include "race/physics/progress.h"
#include "world/bikes/bikes.h"
#include "world/effects/particles.h"
#include "world/track/waypoints.h"

namespace {

BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const BaVector& a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of becoming NaN; ZrObjBikeOrient relies on this to notice
// wheels at the same spot.
BaVector unit(const BaVector& a) {
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : BaVector{0.0f, 0.0f, 0.0f};
}

const float* physicsOf(const ZrObjBike* bike) { return bike->bikeDesc ? bike->bikeDesc->physics : nullptr; }

constexpr float kGrace = 0.2f;
constexpr float kSkidStop = 0.4f;
const float kSinHalfDegree = 0.0087265355f;
constexpr int32_t kEffectSkid = 10;
constexpr int32_t kEffectScrape = 9;
constexpr int32_t kEffectLanding = 66;
constexpr float kSteerLoad = -17000.0f;
constexpr uint32_t kSplashColour = 0x70CAE7F7;

bool isPlayer(const ZrObjBike* bike) { return bike->header.type == zrOBJTYPEPLAYERBIKE; }

// A splash where the wheel dips into the sea; 1 when it made one.
bool seaSplash(ZrObjBike* bike, ZrWheel* wheel) {
    ZrBikeSeams* s = ZrBikeSeamsGet();
    float sea = 0.0f;
    if (!isPlayer(bike) || !s->SeaHeight(&sea) || !s->ParticlesCallBack) return false;
    // The wheel's pos is its lowest point, so for an upright wheel this is the sea's height above
    // the axle: radius 0.35 and pos.y -0.5 under a sea at 0 give 0.15.
    const float depth = sea - wheel->radius - wheel->matrix.pos.y;
    if (!(depth > 0.0f && depth < 0.8f)) return false;
    ZrParticleLaunch launch{};
    launch.kind = zrPARTICLEBURSTSPLASH;
    launch.position = wheel->matrix.pos;
    launch.velocity = wheel->motion.velocity;
    launch.velocity.y += 0.8f;
    launch.normal = {0.0f, 1.0f, 0.0f};
    launch.distance = wheel->matrix.pos.y;
    launch.colour = kSplashColour;
    ZrObjCreate(s->ParticlesCallBack, &launch);
    return true;
}

// What the wheel's surface raises as it runs over it.
void wheelParticles(ZrObjBike* bike, ZrWheel* wheel, int isFront, const BaVector& q, BaCollisionHit* hit,
                    bool slid) {
    ZrBikeSeams* s = ZrBikeSeamsGet();
    const ZrSurfaceParticles* record = s->ParticlesFind(s->SurfaceId(hit));
    if (!record || !s->ParticlesTest(record, length(wheel->motion.velocity), isFront)) return;
    if (record->particleType == zrPARTICLETYPESPARKS) {
        BaVector normal = hit->normal;
        s->ParticlesSpawnSparks(bike, record, &q, &normal);
        s->EffectsPlayAt(kEffectScrape, bike->header.frame, int32_t(bike->slot), -2.0f);
    } else if (record->particleType == zrPARTICLETYPEBURST && (slid || record->alwaysFly)) {
        s->ParticlesSpawnBurst(record, &wheel->motion.velocity, &q, hit);
    }
}

}  // namespace

// Has to run before the wheel contacts: on flat ground this small fall is the speed into the
// surface from which they take the load, and so the traction. A negative gravity in the block
// pulls down.
void ZrObjBikeGravity(ZrObjBike* bike) {
    const float* p = physicsOf(bike);
    if (!p) return;
    const float g = p[zrBIKEGRAVITY] * _zrgGGlobals.fFrameTime;
    bike->front.motion.velocity.y += g;
    bike->rear.motion.velocity.y += g;
}

// Moves the wheel one step, pushes it out of the track, reflects its velocity and applies friction
// to velocity and spin. A wheel that has just left the ground keeps using the bike's last normal
// until 0.2 s have passed, with traction but without push-out or bounce.
int ZrObjBikeWheelContact(ZrWheel* wheel, ZrObjBike* bike, int isFront) {
    ZrBikeSeams* seams = ZrBikeSeamsGet();
    const float dt = _zrgGGlobals.fFrameTime;
    const BaMatrix& W = wheel->matrix;
    const float r = wheel->radius;
    const BaVector c = add(W.pos, scale(W.up, r));

    wheel->airTime += dt;
    ZrMatrixTranslate(&wheel->matrix, &wheel->motion.velocity);
    const bool splashed = seaSplash(bike, wheel);

    BaCollisionHit hits[zrPROBEMAXHITS];
    int32_t count = 0;
    BaWorld* world = ZrBikeSeamsGet()->TrackWorld();
    if (world) count = BaWorldIntersectSphere(world, &c, r, zrPROBEMAXHITS, hits);
    const bool trailsOff = bike->waypoint && (bike->waypoint->flags & zrWAYPOINTTRAILSOFF);
    wheel->trailContacts = count > 0 && !trailsOff ? uint32_t(count) : 0u;
    seams->TrailUpdate(wheel);

    float depth = 0.0f;
    BaVector normal = {0.0f, 1.0f, 0.0f};
    bool surface = false;
    if (count > 0 && ZrWheelTriangleContact(&depth, &normal, hits, count, &c, r, &W.right)) {
        bike->lastNormal = normal;
        surface = true;
        // Tested before airTime is cleared, so that only a flight longer than the grace counts as
        // a landing.
        if (wheel->airTime > kGrace) {
            seams->EffectsPlayAt(kEffectLanding, bike->header.frame, int32_t(bike->slot), -3.0f);
            seams->FFKnock(nullptr);
        }
        wheel->airTime = 0.0f;
        // The step adds dt to this before the contacts, so afterwards it is exactly 0 when either
        // wheel touched, which is the turbo's condition.
        bike->airTime = 0.0f;
        bike->contactLevel = 1.0f;
    } else {
        // Falls by 5 per second for each wheel in the air; with both off the ground it goes from 1
        // to 0 in 0.1 s.
        bike->contactLevel -= 5.0f * dt;
        if (bike->contactLevel < 0.0f) bike->contactLevel = 0.0f;
        if (wheel->airTime >= kGrace) return 0;
        depth = 0.0f;
        normal = bike->lastNormal;
    }

    BaVector& v = wheel->motion.velocity;
    const float drag = surface ? ZrBikeSeamsGet()->SurfaceDrag(&hits[0]) : 1.0f;
    // drag is the share of speed left after one second, whatever the step length: with 0.5, a
    // hundred steps of 0.01 s leave half.
    if (surface) v = scale(v, std::pow(drag, dt));

    // The ground point moves out along the normal by the depth.
    wheel->matrix.pos = add(wheel->matrix.pos, scale(normal, depth));
    const BaVector q = sub(c, scale(normal, r - depth));

    const float vn = dot(normal, v);
    if (vn >= 0.0f) return 1;
    // vn is negative here and so is j: vn -5 with restitution 0.2 gives -6, and subtracting that
    // leaves +1 along the normal.
    const float j = (wheel->restitution + 1.0f) * vn;
    if (surface) {
        v = sub(v, scale(normal, j));
        const int32_t id = seams->SurfaceId(&hits[0]);
        if (id >= 0 && id < 256) {
            bike->groundSurface = uint32_t(id);
        } else if (dot(bike->front.motion.velocity, normal) > bike->wallLimit) {
            bike->wallSurface = uint32_t(id);
            bike->wallCosine = dot(normal, unit(bike->front.motion.velocity));
        }
    }
    if (normal.y <= 0.5f) {  // walls give no traction
        seams->FFKnock(nullptr);
        return 1;
    }

    const float m = wheel->motion.mass;
    const float N = j / dt * m;
    // A wheel that slid in its last contact is judged by its dynamic friction, so sliding carries
    // over from step to step.
    const float mu = wheel->sliding ? wheel->dynamicFriction : wheel->staticFriction;
    // N has the sign of j, so the minus makes the limit positive: j -0.2, mass 100 and dt 0.01
    // give N -2000 and, with mu 1, a limit of 2000.
    float limit = -mu * N;
    if (surface) limit *= ZrBikeSeamsGet()->SurfaceFriction(&hits[0]);

    const BaVector roll = unit(cross(W.right, normal));
    const BaVector back = scale(roll, -1.0f);
    const BaVector side = cross(roll, normal);
    const float I = wheel->inertia;
    // The bracket is the slip between rim and ground. Rolling forward at 10 with radius 0.35 goes
    // with a spin of 28.6, and P is then 0.
    const float P = (dot(v, back) + wheel->spin * r) * m * I / (r * m + I);
    BaVector T = sub(scale(side, -m * dot(v, side)), scale(back, P));
    bool slid = false;
    if (limit != 0.0f) {
        const float F = length(T) / dt;
        if (F > limit) {
            // Sideways and driving force share one limit, and scaling T as a whole keeps its
            // direction. A force of 5000 against 2000 gives s 0.4; a harder slide lowers both
            // sound values.
            const float s = limit / F;
            T = scale(T, s);
            if (isPlayer(bike))
                seams->EffectsLoopStart(kEffectSkid, &bike->skidSound, 8.0f * s - 16.0f, 6000.0f * s + 18000.0f);
            if (wheel->slideTime < 0.0f) wheel->slideTime = 0.0f;
            slid = true;
            wheel->sliding = 1;
            wheel->slideTime += dt;
        } else {
            // slideTime is signed: above 0 it is time spent sliding, below 0 time spent gripping.
            // The loop stops only after more than 0.4 s of grip, so a short catch does not cut the
            // skid.
            if (wheel->slideTime > 0.0f) wheel->slideTime = 0.0f;
            wheel->sliding = 0;
            if (wheel->slideTime < -kSkidStop) seams->EffectsLoopStop(&bike->skidSound);
            wheel->slideTime -= dt;
        }
    }
    const float tb = dot(T, back), ts = dot(T, side);
    if (I > 0.0f) wheel->spin += r * tb / I;
    if (m > 0.0f) v = add(v, add(scale(back, tb / m), scale(side, ts / m)));
    if (isPlayer(bike) && !splashed && surface) wheelParticles(bike, wheel, isFront, q, &hits[0], slid);
    return 1;
}

// Gives both wheels the mass-weighted mean speed along the link, which keeps the momentum along
// it, then sets them half a wheel base either side of their midpoint whatever their masses. What
// velocity difference remains lies across the link and is damped.
void ZrObjBikeWheelBaseLink(ZrMotion* fv, BaMatrix* front, ZrMotion* rv, BaMatrix* rear, float wheelBase,
                            float airTime) {
    const float dt = _zrgGGlobals.fFrameTime;
    const BaVector e = unit(sub(front->pos, rear->pos));
    const float a = dot(fv->velocity, e), b = dot(rv->velocity, e);
    const float total = rv->mass + fv->mass;
    const float v = total != 0.0f ? (rv->mass * b + fv->mass * a) / total : 0.0f;
    fv->velocity = add(fv->velocity, scale(e, v - a));
    rv->velocity = add(rv->velocity, scale(e, v - b));
    const BaVector mid = scale(add(front->pos, rear->pos), 0.5f);
    front->pos = add(mid, scale(e, wheelBase * 0.5f));
    rear->pos = sub(mid, scale(e, wheelBase * 0.5f));
    // The share of that difference kept per second: 0.9 on the ground, falling to 0.15 at 0.1 s in
    // the air, so the bike's rotation dies away faster in flight.
    const float x = airTime < 0.1f ? 0.9f - 7.5f * airTime : 0.15f;
    // Halved because it is taken from one wheel and given to the other: the difference shrinks by
    // 2h, which leaves x to the power dt of it.
    const float h = (1.0f - std::pow(x, dt)) * 0.5f;
    const BaVector d = scale(sub(fv->velocity, rv->velocity), h);
    fv->velocity = sub(fv->velocity, d);
    rv->velocity = add(rv->velocity, d);
}

float ZrObjBikeTurbo(ZrObjBike*, ZrMotion* fv, BaMatrix* front, ZrMotion* rv, BaMatrix* rear, float airTime,
                     uint32_t held, float* turboRest, float* turboReserve, const float* p) {
    const float dt = _zrgGGlobals.fFrameTime;
    const BaVector e = unit(sub(front->pos, rear->pos));
    const float speed = dot(add(fv->velocity, rv->velocity), e) * 0.5f;
    if (held && airTime == 0.0f && *turboReserve > 0.0f && p) {
        float step;
        if (*turboReserve <= dt) {
            step = *turboReserve;
            *turboReserve = 0.0f;
        } else {
            step = dt;
            *turboReserve -= dt;
        }
        // 3.6 turns metres per second into km/h. At half the critical speed a quarter of the
        // thrust is given, from the critical speed on all of it.
        float k = 3.6f * speed / p[zrBIKETURBOCRITICALSPEED];
        k = k < 1.0f ? k * k : 1.0f;
        const BaVector thrust = scale(e, p[zrBIKETURBOFORCE] * 9.81f * k * step);
        fv->velocity = add(fv->velocity, thrust);
        rv->velocity = add(rv->velocity, thrust);
        // Lifts the front wheel only. The rest time is cleared next, so holding the turbo kicks
        // once, and harder after a longer pause, up to 0.33 s.
        if (*turboRest != 0.0f) fv->velocity.y += std::fmin(*turboRest, 0.33f) * p[zrBIKETURBOKICK];
        *turboRest = 0.0f;
    } else {
        *turboRest += dt;
    }
    return speed;
}

int ZrObjBikeTurnRadius(ZrObjBike* bike, float* radius) {
    if (bike->steerAngle == 0.0f) return 0;  // +0 and -0 alike
    const float t = std::tan(bike->steerAngle * 0.017453292f);
    // The turning centre lies cot wheel bases out from the rear wheel, and the radius runs to the
    // middle of the bike: 45 degrees and a base of 1.5 give 1.68. Squaring drops the sign, so
    // ZrObjBikeLean takes the side from the angle.
    const float cot = 1.0f / t;
    const float base = bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f;
    *radius = std::sqrt(cot * cot + 0.25f) * base;
    return 1;
}

void ZrObjBikeLean(ZrObjBike* bike, BaVector* up) {
    const BaVector at = bike->rear.matrix.at;
    const BaVector h = unit({at.z, 0.0f, -at.x});
    const BaVector upright = unit(cross(at, h));
    BaVector target = upright;
    float R = 0.0f;
    if (ZrObjBikeTurnRadius(bike, &R) && R > 0.0f) {
        const float v2 = dot(bike->front.motion.velocity, bike->front.motion.velocity);
        // Speed 20 and R 40 give 400 / 1200, so a cosine of 0.866, which is a lean of 30 degrees.
        const float cosLean = 1.0f / std::sqrt(1.0f + v2 / (R * 30.0f));
        float sinLean = std::sqrt(std::fmax(0.0f, 1.0f - cosLean * cosLean));
        if (bike->steerAngle > 0.0f) sinLean = -sinLean;
        target = add(scale(h, sinLean), scale(upright, cosLean));
    }
    const float g = dot(cross(target, *up), at);
    // Closes 5 percent of the gap per call, but at most half a degree: a sine of 0.5 goes to
    // 0.4913, one of 0.1 to 0.095. Frame time plays no part, so the number of calls sets the pace.
    float step = 0.05f * g;
    if (step > kSinHalfDegree) step = kSinHalfDegree;
    if (step < -kSinHalfDegree) step = -kSinHalfDegree;
    float rest = g - step;
    if (rest > 1.0f) rest = 1.0f;
    if (rest < -1.0f) rest = -1.0f;
    if (rest == 0.0f) {
        *up = target;
        return;
    }
    BaMatrix turn{};
    BaMatrixSetIdentity(&turn);
    const BaVector axis = unit(at);
    const float c = std::sqrt(1.0f - rest * rest);
    BaMatrixRotateCosSin(&turn, &axis, 1.0f - c, rest, baCOMBINEREPLACE);
    *up = target;
    BaMatrixTransformVector(up, &turn);
}

void ZrObjBikeOrient(ZrObjBike* bike) {
    BaMatrix& body = bike->rear.matrix;
    const BaVector at = unit(sub(bike->front.matrix.pos, body.pos));
    if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) return;
    body.at = at;
    BaVector up = body.up;
    ZrObjBikeLean(bike, &up);
    // Keep up square to at.
    up = unit(sub(up, scale(at, dot(up, at))));
    body.up = up;
    body.right = cross(up, at);
    body.identity = 0;
    body.changed = 1;
    BaMatrix& fm = bike->front.matrix;
    // Turns the front wheel about the bike's up; its contact takes the rolling direction from this
    // right vector.
    const float c = BaCosDegrees(bike->steerAngle), s = BaSinDegrees(bike->steerAngle);
    fm.up = up;
    fm.right = add(scale(body.right, c), scale(body.at, s));
    fm.at = cross(fm.right, fm.up);
    fm.identity = 0;
    fm.changed = 1;
}

void ZrObjBikeSteerAngle(ZrObjBike* bike, float torque) {
    const ZrWheel& f = bike->front;
    if (torque == 0.0f) {
        bike->steerAngle = 0.0f;
        return;
    }
    const float w = f.radius > 0.0f ? length(f.motion.velocity) / f.radius : 0.0f;
    // Grows with wheel speed, which stiffens the steering: inertia 1, radius 0.35 and speed 20
    // give 4 + 0.5, so torque 40 turns it -5.1 degrees, against -45.8 at rest.
    const float divisor = w * f.inertia * 0.07f + f.inertia * 0.5f;
    bike->steerAngle = divisor > 0.0f ? -(torque * 0.01f / divisor) * 57.29578f : 0.0f;
}

void ZrObjBikePhysicsStep(ZrObjBike* bike) {
    ZrBikeSeams* s = ZrBikeSeamsGet();
    const float dt = _zrgGGlobals.fFrameTime;
    const float* p = physicsOf(bike);
    s->UpdateProgress(bike);
    ZrObjBikeOrient(bike);
    ZrObjBikeGravity(bike);
    ZrObjBikeDriveCouple(bike);
    ZrObjBikeBodyCollide(bike);
    bike->airTime += dt;
    ZrObjBikeWheelContact(&bike->rear, bike, 0);
    // Cleared between the two contacts, so the front wheel is tested against 0 whatever was left
    // here.
    bike->wallLimit = 0.0f;
    ZrObjBikeWheelContact(&bike->front, bike, 1);
    const float base = bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f;
    ZrObjBikeWheelBaseLink(&bike->front.motion, &bike->front.matrix, &bike->rear.motion, &bike->rear.matrix, base,
                           bike->airTime);
    const float speed = ZrObjBikeTurbo(bike, &bike->front.motion, &bike->front.matrix, &bike->rear.motion,
                                       &bike->rear.matrix, bike->airTime, bike->turboHeld, &bike->turboRest,
                                       &bike->turboReserve, p);
    if (TkPlayerIsLocal(bike->slot)) ZrObjBikeStuckRule(bike, speed);
    if (bike->header.frame) {
        BaMatrix* root = BaFrameGetMatrix(bike->header.frame);
        *root = bike->rear.matrix;
        if (bike->bikeDesc) {
            const BaMatrix& r = bike->rear.matrix;
            root->pos = add(root->pos,
                            add(scale(r.at, bike->bikeDesc->rearOffset), scale(r.up, bike->bikeDesc->bodyHeight)));
        }
        BaFrameMarkDirty(bike->header.frame);
    }
    if (bike->clump)
        if (BaAtomic* first = BaClumpGetFirstAtomic(bike->clump)) BaAtomicForAllOverlaps(first, ZrObjBikeCollideCallBack);
    const float in = bike->steerInput;
    s->EngineSoundAddLoad(bike, kSteerLoad * std::fabs(in));
    // The fourth power with the sign put back below: input -0.5 gives -0.0625 of the torque, fine
    // control near the centre and the full torque at 1.
    const float in4 = in * in * in * in;
    const float torque = (p ? p[zrBIKETURNINGTORQUE] : 0.0f) * (in < 0.0f ? -in4 : in4);
    ZrObjBikeSteerAngle(bike, in == 0.0f ? 0.0f : torque);
}

int ZrObjBikePhysicsValid(const float* p, float frontRadius, float rearRadius) {
    auto usable = [](float x) { return std::isfinite(x) && x != 0.0f; };
    if (!p) return 0;
    // The products are tested, not the factors, so two usable ratios whose product overflows or
    // vanishes are refused as well.
    for (int32_t i = 0; i < 6; ++i)
        if (!usable(p[zrBIKEENGINEGEAR1 + i] * p[zrBIKEGEARFINALRATIO])) return 0;
    if (!usable(p[zrBIKEENGINEMOI]) || !usable(p[zrBIKEENGINEMAXREVS]) || !usable(p[zrBIKETURBOCRITICALSPEED]))
        return 0;
    if (!usable(p[zrBIKEFRONTWHEELMASS] + p[zrBIKEFRONTBODYMASS]) || !usable(p[zrBIKEFRONTWHEELMASS]) ||
        !usable(p[zrBIKEBACKWHEELMASS] + p[zrBIKEBACKBODYMASS]) || !usable(p[zrBIKEBACKWHEELMASS]))
        return 0;
    // Written as a negation so that NaN is refused too.
    if (!(frontRadius > 0.0f) || !(rearRadius > 0.0f)) return 0;
    return 1;
}

// Overwrites entries in the shared seam tables, so a test that wants its own version of one must
// set it afterwards. The turbo entry drops the returned speed and does not run the stuck rule.
void ZrBikePhysicsInstall() {
    ZrBikeSeams* s = ZrBikeSeamsGet();
    s->PhysicsStep = ZrObjBikePhysicsStep;
    s->UpdateProgress = ZrObjBikeUpdateProgress;
    s->GetLap = ZrObjBikeGetLap;
    s->Crash = ZrObjBikeCrash;
    s->Remount = ZrObjBikeRemount;
    s->CrashCheck = ZrObjBikeCrashCheck;
    s->Orient = ZrObjBikeOrient;
    s->TumbleStep = ZrObjBikeTumbleStep;
    ZrAppSeamsGet()->BikeRespawn = ZrObjBikeRespawn;
    s->WheelBaseLink = [](ZrObjBike* bike) {
        const float base = bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f;
        ZrObjBikeWheelBaseLink(&bike->front.motion, &bike->front.matrix, &bike->rear.motion, &bike->rear.matrix,
                               base, bike->airTime);
    };
    s->Turbo = [](ZrObjBike* bike, uint32_t held) {
        ZrObjBikeTurbo(bike, &bike->front.motion, &bike->front.matrix, &bike->rear.motion, &bike->rear.matrix,
                       bike->airTime, held, &bike->turboRest, &bike->turboReserve, physicsOf(bike));
    };
}
