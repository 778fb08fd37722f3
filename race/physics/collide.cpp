/*
 * Resolves the contacts of bikes with the track and with each other and, after a crash, those of
 * the loose bike and its thrown rider. A ridden bike is corrected through the positions and
 * velocities of its two wheels, while a riderless one is a single rigid body whose frame matrix,
 * tumbleVel and tumbleSpin are changed directly; the rider flies the same way on riderVel and
 * riderSpin. Bike pairs are sorted into crossing, side by side or nose to tail, and crossing or a
 * hard nose-to-tail contact can send the crash message. A loose body's contact first takes a
 * normal impulse, whose size then limits the friction.
 */
#include "race/physics/collide.h"

#include <cmath>
#include <initializer_list>

#include "engine/frames/frames.h"
#include "platform/net/tk.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/objects/objects.h"
#include "race/physics/motion.h"
#include "world/bikes/bikes.h"
#include "world/effects/sparks.h"
#include "world/riders/riders.h"

namespace {

BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const BaVector& a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of dividing by zero; ZrSphereTriangleContact tests for that
// result.
BaVector unit(const BaVector& a) {
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : BaVector{0.0f, 0.0f, 0.0f};
}
BaVector horizontal(const BaVector& a) { return unit({a.x, 0.0f, a.z}); }

ZrBikeSeams& seams() { return *ZrBikeSeamsGet(); }
float frameTime() { return _zrgGGlobals.fFrameTime; }

constexpr float kTumbleGravity = 12.0f;
constexpr float kRiderGravity = 14.4f;
// The bounce values are negative because ZrRigidBodyImpulse takes them as e, the factor on the
// approach speed: at -0.1, a contact closing at 2 leaves at 0.2.
constexpr float kTumbleBounce = -0.1f;
constexpr float kRiderBounce = -0.025f;
constexpr float kWheelFriction = 2.0f;
constexpr float kBodyFriction = 0.2f;
// Applied once a step and not scaled by the frame time, so the loss depends on the number of
// steps: 100 of them leave about 90 percent.
constexpr float kRiderDamping = 0.999f;
constexpr float kTumbleWheelPush = 0.1f;
constexpr uint32_t kDustInterval = 201;  // ms

// Without a frame the rear wheel's position serves, so the crossing case still has a point for the
// bike.
BaVector rootPosition(ZrObjBike* bike) {
    return bike->header.frame ? BaFrameGetMatrix(bike->header.frame)->pos : bike->rear.matrix.pos;
}

// The bike that owns the clump of the atomic: only a clump of a listed bike
// counts, whatever the clump's user data holds.
ZrObjBike* bikeOf(BaAtomic* atomic) {
    if (!atomic || !atomic->clump) return nullptr;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike))
        if (bike->clump == atomic->clump && atomic->clump->userData == bike) return bike;
    return nullptr;
}

// Clamps the description's count to 0..zrBIKECOLLISIONSPHERES, so that loops over the sphere
// tables stay within that bound.
int32_t sphereCount(const ZrBikeDesc* desc) {
    if (!desc) return 0;
    const int32_t n = desc->numCollisionSpheres;
    return n < 0 ? 0 : (n > zrBIKECOLLISIONSPHERES ? zrBIKECOLLISIONSPHERES : n);
}

// The mean of the hits' normals; solidOnly keeps those of colliding
// surfaces. 0 when none counts.
int meanNormal(const BaCollisionHit* hits, int32_t count, bool solidOnly, BaVector* mean) {
    BaVector sum{0.0f, 0.0f, 0.0f};
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (solidOnly && !(seams().SurfaceFlags(&hits[i]) & 1u)) continue;
        sum = add(sum, hits[i].normal);
        ++used;
    }
    if (used == 0) return 0;
    *mean = scale(sum, 1.0f / float(used));
    return 1;
}

// The direction in the contact plane against the contact point's motion;
// 0 when the point does not slide.
int slideDirection(const BaVector& normal, const BaVector& u, BaVector* t) {
    // Removes the part along the normal, then flips and scales the rest: with normal (0,1,0), u =
    // (3,-1,4) leaves (3,0,4) of length 5, and t is (-0.6,0,-0.8).
    const BaVector along = sub(u, scale(normal, dot(u, normal)));
    const float l = length(along);
    if (!(l > 0.0f)) return 0;
    *t = scale(along, -1.0f / l);
    return 1;
}

// Takes the velocity of the contact point, the body's own plus what its spin adds at the arm, and
// passes on the direction against its slide. The limit is a force, so callers divide their impulse
// by the frame time.
void friction(ZrMotion* v, ZrMotion* w, float inertia, const BaVector& normal, const BaVector& arm, float limit) {
    const BaVector u = add(v->velocity, cross(w->velocity, arm));
    BaVector t{};
    if (slideDirection(normal, u, &t)) ZrRigidBodyFriction(v, w, inertia, &t, &arm, limit);
}

// A crash-dust emitter at the world point, held in the frame's space.
void dust(BaFrame* frame, const BaVector& point, const BaVector& velocity) {
    if (!frame) return;
    BaMatrix inverse{};
    // Without an inverse the point can't be expressed in the frame's space, so nothing is emitted.
    // The velocity is passed on unconverted.
    if (!BaMatrixInvert(&inverse, BaFrameGetWorldMatrix(frame))) return;
    BaVector offset = point;
    BaMatrixTransformPoint(&offset, &inverse);
    seams().SmokeEmit(ZrObjBikeGetDustTemplate(), &offset, frame, &velocity);
}

// True when the clump's first atomic hangs on the bike's own frame and has instance data;
// ZrObjBikeTumbleBody makes no sparks or dust otherwise.
bool modelDrawn(ZrObjBike* bike) {
    if (!bike->clump || !bike->header.frame) return false;
    BaAtomic* first = BaClumpGetFirstAtomic(bike->clump);
    return first && first->object.frame == bike->header.frame && first->instanceData;
}

// Bit 0x02 is set in the types 0x23 and 0x43, the AI and the remote bike, and clear in 1, 5 and
// 0x21.
bool aiPhysics(const ZrObjBike* bike) { return (bike->header.type & 0x02u) != 0; }

}  // namespace

// ---------------------------------------------------------------- the ridden bike against the world

void ZrObjBikeBodyCollide(ZrObjBike* bike) {
    BaWorld* world = seams().TrackWorld();
    const int32_t n = sphereCount(bike->bikeDesc);
    if (!world || !bike->header.frame || n == 0) return;
    // Taken once: the pushes below move the wheels and not the frame, so the spheres are all
    // tested against the same pose.
    const BaMatrix root = *BaFrameGetWorldMatrix(bike->header.frame);
    for (int32_t i = 0; i < n; ++i) {
        const float radius = bike->bikeDesc->collisionRadii[i];
        if (!(radius > 0.0f)) continue;
        BaVector centre = bike->bikeDesc->collisionCentres[i];
        BaMatrixTransformPoint(&centre, &root);
        BaCollisionHit hits[zrPROBEMAXHITS];
        const int32_t count = BaWorldIntersectSphere(world, &centre, radius, zrPROBEMAXHITS, hits);
        BaVector N{};
        if (count <= 0 || !meanNormal(hits, count, true, &N)) continue;
        for (ZrWheel* wheel : {&bike->front, &bike->rear}) {
            // Both wheels get the same shift, so the push moves the bike without turning it;
            // several touching spheres add up their pushes.
            wheel->matrix.pos = add(wheel->matrix.pos, scale(N, zrBODYWALLPUSH));
            BaVector& v = wheel->motion.velocity;
            const float in = dot(v, N);
            // Only the part going into the wall is removed: with N = (1,0,0), a velocity of
            // (-3,0,5) becomes (0,0,5). A wheel already moving away keeps its speed.
            if (in < 0.0f) v = sub(v, scale(N, in));
        }
    }
}

// ---------------------------------------------------------------- bike against bike

int ZrObjBikeCollideCallBack(BaAtomic* atomicA, BaAtomic* atomicB, float) {
    ZrObjBike* a = bikeOf(atomicA);
    ZrObjBike* b = bikeOf(atomicB);
    if (!a || !b || a == b || a->blinking || b->blinking) return 1;
    if (!a->header.frame || !b->header.frame) return 1;
    const int32_t na = sphereCount(a->bikeDesc), nb = sphereCount(b->bikeDesc);
    const BaMatrix ma = *BaFrameGetWorldMatrix(a->header.frame);
    const BaMatrix mb = *BaFrameGetWorldMatrix(b->header.frame);
    BaVector points{0.0f, 0.0f, 0.0f}, normals{0.0f, 0.0f, 0.0f};
    int32_t k = 0;
    for (int32_t i = 0; i < na; ++i) {
        BaVector ca = a->bikeDesc->collisionCentres[i];
        BaMatrixTransformPoint(&ca, &ma);
        for (int32_t j = 0; j < nb; ++j) {
            BaVector cb = b->bikeDesc->collisionCentres[j];
            BaMatrixTransformPoint(&cb, &mb);
            const BaVector d = sub(ca, cb);
            const float l = length(d);
            // Coincident centres give no direction and are skipped, and spheres that just touch
            // don't count.
            if (!(l > 0.0f) || !(l < a->bikeDesc->collisionRadii[i] + b->bikeDesc->collisionRadii[j])) continue;
            points = add(points, add(ca, cb));
            normals = add(normals, scale(d, 1.0f / l));
            ++k;
        }
    }
    if (k == 0) return 1;
    const BaVector normal = unit(normals);
    const BaVector point = scale(points, 0.5f / float(k));
    seams().FFKnock(nullptr);
    ZrObjBikeCollide(a, b, &normal, &point);
    return 1;
}

void ZrObjBikeCollide(ZrObjBike* a, ZrObjBike* b, const BaVector*, const BaVector*) {
    ZrObjBike* const pair[2] = {a, b};
    float* speed[2] = {nullptr, nullptr};
    float heldY[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        // A bike with the AI physics bit keeps its speed as one number, so both wheels get that
        // speed along the front wheel's heading for the response, and the loop below turns the
        // result back. With a heading of (0,0,1), a speed of 20 enters as (0,0,20); if the
        // response leaves (3,0,15), the speed becomes 15.
        if (!aiPhysics(pair[i])) continue;
        speed[i] = seams().AIBikeSpeed(pair[i]);
        if (!speed[i]) continue;
        // Kept aside because the heading velocity replaces it; it is put back after the response.
        heldY[i] = pair[i]->front.motion.velocity.y;
        const BaVector v = scale(pair[i]->front.matrix.at, *speed[i]);
        pair[i]->front.motion.velocity = v;
        pair[i]->rear.motion.velocity = v;
    }
    ZrObjBikeCollideResponse(a, b);
    for (int i = 0; i < 2; ++i) {
        if (!speed[i]) continue;
        *speed[i] = dot(pair[i]->front.motion.velocity, pair[i]->front.matrix.at);
        pair[i]->front.motion.velocity.y = heldY[i];
    }
}

float ZrVelocityExchange(BaVector* a, BaVector* b, const BaVector* n) {
    // Both components are read before either vector is written, which makes this a swap: along n =
    // (1,0,0), speeds 10 and 4 become 4 and 10, and the result is -6. The swap is exact for an n
    // of length one, and a zero n changes nothing.
    const float da = dot(*n, *a), db = dot(*n, *b);
    *a = add(*a, scale(*n, db - da));
    *b = add(*b, scale(*n, da - db));
    return db - da;
}

void ZrObjBikeCollideResponse(ZrObjBike* a, ZrObjBike* b) {
    const BaVector hA = horizontal(a->rear.matrix.at);
    const BaVector hB = horizontal(b->rear.matrix.at);
    const float c = dot(hA, hB);
    BaVector& af = a->front.motion.velocity;
    BaVector& ar = a->rear.motion.velocity;
    BaVector& bf = b->front.motion.velocity;
    BaVector& br = b->rear.motion.velocity;
    // The product of two unit headings is the cosine of their angle, so this takes 60 degrees and
    // more, head-on included. A wheel pointing straight up has a zero heading and lands here too.
    if (c <= 0.5f) {
        // Crossing.
        const BaVector pa = rootPosition(a), pb = rootPosition(b);
        const BaVector e = horizontal(sub(pb, pa));
        ZrVelocityExchange(&af, &bf, &e);
        ZrVelocityExchange(&ar, &br, &e);
        // The swap turns the closing part round but keeps its size, so this is also the relative
        // speed the front wheels had before the contact.
        if (length(sub(bf, af)) > zrKNOCKCROSSING) {
            ZrObjBikeKnockOff(b);
            ZrObjBikeKnockOff(a);
            return;
        }
        const BaVector p = sub(pa, pb);
        // Each product measures how far the other bike lies to the side of a heading. With a at
        // the origin facing (0,0,1) and b at (5,0,0) facing (-1,0,0), sA is 5 and sB is 0, so a,
        // struck from the side, is the one knocked off. A tie takes a.
        const float sA = hA.x * p.z - hA.z * p.x;
        const float sB = hB.x * p.z - hB.z * p.x;
        ZrObjBikeKnockOff(sA * sA >= sB * sB ? a : b);
        return;
    }
    // One heading.
    const BaVector m = unit(add(hA, hB));
    const BaVector s = {-m.z, 0.0f, m.x};
    const BaVector D = sub(a->front.matrix.pos, b->front.matrix.pos);
    const float lon = dot(D, m);
    if (std::fabs(lon) < zrBIKEALONGSIDE) {
        // Tells which side of b's heading a is on; the sign also picks the direction of the push
        // below.
        const float lat = hB.x * D.z - hB.z * D.x;
        // Front and rear pairs are judged apart. A pair already drawing apart is left alone,
        // because a swap would send the bikes back into each other.
        auto closing = [&](const BaVector& va, const BaVector& vb) {
            const float rel = dot(sub(va, vb), s);
            return (lat > 0.0f && rel < 0.0f) || (lat < 0.0f && rel > 0.0f);
        };
        if (closing(af, bf)) ZrVelocityExchange(&af, &bf, &s);
        if (closing(ar, br)) ZrVelocityExchange(&ar, &br, &s);
        // The push applies even when the wheels are not closing, and moves the front wheels twice
        // as far as the rear ones, so the bikes also turn away from each other.
        const BaVector q = scale(s, lat <= 0.0f ? -zrBIKESEPARATION : zrBIKESEPARATION);
        a->rear.matrix.pos = add(a->rear.matrix.pos, q);
        a->front.matrix.pos = add(a->front.matrix.pos, scale(q, 2.0f));
        b->rear.matrix.pos = sub(b->rear.matrix.pos, q);
        b->front.matrix.pos = sub(b->front.matrix.pos, scale(q, 2.0f));
        return;
    }
    // Nose to tail.
    const float rel = dot(sub(af, bf), m);
    // Closing means that the bike in front is the slower one. With a ahead at 10 and b at 16 on
    // both wheels, rel is -6, each exchange returns 6 and x is 12, so the limit is compared with
    // twice the closing speed.
    if ((lon > 0.0f && rel < 0.0f) || (lon < 0.0f && rel > 0.0f)) {
        const float x = ZrVelocityExchange(&af, &bf, &m) + ZrVelocityExchange(&ar, &br, &m);
        if (std::fabs(x) > zrKNOCKNOSETAIL) {
            ZrObjBikeKnockOff(b);
            ZrObjBikeKnockOff(a);
        }
    }
    // The four wheels shift equally here, so the gap opens without turning either bike. This
    // happens after a knock-off as well.
    const BaVector q = scale(m, lon <= 0.0f ? -zrBIKESEPARATION : zrBIKESEPARATION);
    a->rear.matrix.pos = add(a->rear.matrix.pos, q);
    a->front.matrix.pos = add(a->front.matrix.pos, q);
    b->rear.matrix.pos = sub(b->rear.matrix.pos, q);
    b->front.matrix.pos = sub(b->front.matrix.pos, q);
}

void ZrObjBikeKnockOff(ZrObjBike* bike) {
    // A bike whose rider is already off, or whose slot is not local, is left alone, so callers
    // need not check.
    if (!bike || !ZrObjBikeIsRiderOn(bike) || !TkPlayerIsLocal(bike->slot)) return;
    if (bike->header.handler)
        bike->header.handler(&bike->header, zrOBJCRASH, 0, 0);
    else
        ZrObjBikeCallBack(&bike->header, zrOBJCRASH, 0, 0);
}

// ---------------------------------------------------------------- rigid bodies

float ZrRigidBodyImpulse(ZrMotion* v, ZrMotion* w, float I, const BaVector* n, const BaVector* a, float e) {
    const float an = dot(*a, *n);
    // The squared distance from the body's centre to the line through the contact along n. When it
    // is practically zero, the function returns 0 and changes neither motion.
    const float s2 = dot(*a, *a) - an * an;
    if (!(s2 > 0.0f) || std::sqrt(s2) < 1e-16f) return 0.0f;
    const float wa = dot(cross(w->velocity, *a), *n);
    const float vn = dot(v->velocity, *n);
    const float un = vn + wa;
    if (un > 0.0f) return 0.0f;
    const float m = v->mass;
    const float target = e * un - wa;
    const float denominator = s2 * m + I;
    if (!(denominator != 0.0f)) return 0.0f;
    const float vnew = (s2 * m * vn + I * target) / denominator;
    v->velocity = add(v->velocity, scale(*n, vnew - vn));
    w->velocity = add(w->velocity, scale(cross(*a, *n), (target - vnew) / s2));
    // Equals v->mass * (vnew - vn), the impulse along n, which is 1.1 in the example above.
    // Callers grade their effects and friction by it.
    return (target - vnew) * I / s2;
}

void ZrRigidBodyFriction(ZrMotion* v, ZrMotion* w, float I, const BaVector* t, const BaVector* a, float limit) {
    const float dt = frameTime();
    const float at = dot(*a, *t);
    const float s2 = dot(*a, *a) - at * at;
    const float m = v->mass;
    const float vt = dot(v->velocity, *t);
    const bool turns = s2 > 0.0f && std::sqrt(s2) >= 1e-16f;
    const float wa = turns ? dot(cross(w->velocity, *a), *t) : 0.0f;
    // Aims to bring the contact point to rest along t. With an arm parallel to t the spin has no
    // part in it, and only the travel is stopped.
    const float target = -wa;
    const float denominator = turns ? s2 * m + I : m;
    if (!(denominator != 0.0f) || !(dt > 0.0f)) return;
    const float vnew = turns ? (s2 * m * vt + I * target) / denominator : 0.0f;
    const float impulse = m * (vnew - vt);
    // Within the limit the contact grips and the full change is applied; beyond it the body slides
    // under the limit force alone. A mass of 2 moving at -3 along t, without a lever arm, needs an
    // impulse of 6, a force of 300 over 0.02; with a limit of 100, only 100 is applied.
    if (std::fabs(impulse) / dt <= limit) {
        v->velocity = add(v->velocity, scale(*t, vnew - vt));
        if (turns) w->velocity = add(w->velocity, scale(cross(*a, *t), (target - vnew) / s2));
        return;
    }
    const BaVector force = scale(*t, impulse < 0.0f ? -limit : limit);
    ZrMotionApplyForce(v, &force);
    ZrMotionApplyTorque(w, a, &force);
}

// ---------------------------------------------------------------- the riderless bike and the thrown rider

void ZrObjBikeTumbleStep(ZrObjBike* bike) {
    const float dt = frameTime();
    bike->wallLimit = 0.0f;
    if (bike->header.frame) bike->front.matrix.pos = BaFrameGetMatrix(bike->header.frame)->pos;
    // Gravity goes in before the flight and the integration use the speeds, and the collisions
    // come last, so that they test the pose of this step.
    bike->tumbleVel.velocity.y -= kTumbleGravity * dt;
    bike->riderVel.velocity.y -= kRiderGravity * dt;
    ZrObjBikeRiderFlight(bike);
    ZrObjBikeDriveCouple(bike);
    if (!bike->header.frame) return;
    ZrMatrixIntegrate(BaFrameGetMatrix(bike->header.frame), &bike->tumbleSpin.velocity, &bike->tumbleVel.velocity);
    // The matrix was changed through its pointer, so the frame is marked before the collision
    // steps read world matrices.
    BaFrameMarkDirty(bike->header.frame);
    ZrObjBikeTumbleBody(bike);
    ZrObjBikeTumbleWheel(bike, &bike->rear);
    ZrObjBikeTumbleWheel(bike, &bike->front);
    BaFrameMarkDirty(bike->header.frame);
}

void ZrObjBikeTumbleBody(ZrObjBike* bike) {
    BaWorld* world = seams().TrackWorld();
    const int32_t n = sphereCount(bike->bikeDesc);
    if (!world || !bike->header.frame || n == 0) return;
    const float dt = frameTime();
    BaMatrix* root = BaFrameGetMatrix(bike->header.frame);
    const float inertia = bike->tumbleSpin.mass;
    for (int32_t i = 0; i < n; ++i) {
        const float radius = bike->bikeDesc->collisionRadii[i];
        if (!(radius > 0.0f)) continue;
        BaVector centre = bike->bikeDesc->collisionCentres[i];
        // Read afresh for each sphere, because the push of an earlier one may have moved the root.
        BaMatrixTransformPoint(&centre, BaFrameGetWorldMatrix(bike->header.frame));
        BaCollisionHit hits[zrPROBEMAXHITS];
        const int32_t count = BaWorldIntersectSphere(world, &centre, radius, zrPROBEMAXHITS, hits);
        BaVector N{};
        if (count <= 0 || !meanNormal(hits, count, false, &N)) continue;
        const BaVector q = sub(centre, scale(N, radius));
        root->pos = add(root->pos, scale(N, zrBODYWALLPUSH));
        BaFrameMarkDirty(bike->header.frame);
        const BaVector arm = sub(q, root->pos);
        const float j = ZrRigidBodyImpulse(&bike->tumbleVel, &bike->tumbleSpin, inertia, &N, &arm, kTumbleBounce);
        if (!(j > 0.0f)) continue;
        const uint32_t now = _zrgGGlobals.nGameClock;
        // Unsigned subtraction keeps the interval right when the clock wraps. Sparks and dust
        // share lastDust, so the first hard hit holds back those of the spheres after it.
        if (j > 0.5f && now - bike->lastDust >= kDustInterval && modelDrawn(bike)) {
            if (seams().SurfaceId(&hits[0]) == 0 && seams().SparksCallBack) {
                ZrSparkLaunch launch{};
                launch.kind = zrSPARKSPRAY;
                launch.position = q;
                launch.direction = hits[0].normal;
                launch.base = bike->tumbleVel.velocity;
                // Five times the impulse, capped at 7: an impulse of 1 gives 5, and 1.4 or more
                // gives 7.
                launch.spread = std::fmin(j * 5.0f, 7.0f);
                ZrObjCreate(seams().SparksCallBack, &launch);
            }
            dust(bike->header.frame, q, scale(bike->tumbleVel.velocity, 0.5f));
            bike->lastDust = now;
        }
        if (j > 0.1f) {
            seams().EffectsPlayAt(67 + int32_t(BaRandomNext() & 3u), bike->header.frame, int32_t(bike->slot), 0.0f);
            const float angle = float(BaRandomNext() % 360u);
            // A random direction scaled to 10000: 30 degrees gives 8660 and 5000.
            const int32_t direction[2] = {int32_t(std::lround(BaCosDegrees(angle) * 10000.0f)),
                                          int32_t(std::lround(BaSinDegrees(angle) * 10000.0f))};
            seams().FFKnock(direction);
        }
        friction(&bike->tumbleVel, &bike->tumbleSpin, inertia, N, arm, j / dt * kBodyFriction);
    }
}

void ZrObjBikeTumbleWheel(ZrObjBike* bike, ZrWheel* wheel) {
    BaWorld* world = seams().TrackWorld();
    if (!world || !wheel->frame || !bike->header.frame || !(wheel->radius > 0.0f)) return;
    const float dt = frameTime();
    // A working copy: the pushes below shift the disc used for the remaining hits, and neither the
    // wheel's frame nor the bike.
    BaMatrix W = *BaFrameGetWorldMatrix(wheel->frame);
    const float r = wheel->radius;
    BaCollisionHit hits[zrPROBEMAXHITS];
    const int32_t count = BaWorldIntersectSphere(world, &W.pos, r, zrPROBEMAXHITS, hits);
    const BaVector root = BaFrameGetMatrix(bike->header.frame)->pos;
    const float inertia = bike->tumbleSpin.mass;
    for (int32_t i = count - 1; i >= 0; --i) {
        BaVector q{};
        const BaVector centre = W.pos;
        // The sphere query is the coarse test; only hits that the flat disc touches go on.
        if (!ZrSphereTriangleContact(&hits[i], &W, &centre, r, &q)) continue;
        W.pos = add(W.pos, scale(hits[i].normal, kTumbleWheelPush));
        const BaVector arm = sub(q, root);
        const float j =
            ZrRigidBodyImpulse(&bike->tumbleVel, &bike->tumbleSpin, inertia, &hits[i].normal, &arm, kTumbleBounce);
        if (j > 0.0f) friction(&bike->tumbleVel, &bike->tumbleSpin, inertia, hits[i].normal, arm, j / dt * kWheelFriction);
    }
}

void ZrObjBikeRiderFlight(ZrObjBike* bike) {
    if (!bike->riderFrame) return;
    const float dt = frameTime();
    BaMatrix* m = BaFrameGetMatrix(bike->riderFrame);
    ZrMatrixIntegrate(m, &bike->riderSpin.velocity, &bike->riderVel.velocity);
    bike->riderSpin.velocity = scale(bike->riderSpin.velocity, kRiderDamping);
    bike->riderVel.velocity = scale(bike->riderVel.velocity, kRiderDamping);
    BaFrameMarkDirty(bike->riderFrame);
    BaWorld* world = seams().TrackWorld();
    // The spheres follow the child frame when there is one, while the push below moves riderFrame.
    BaFrame* carrier = bike->riderChildFrame ? bike->riderChildFrame : bike->riderFrame;
    if (world && bike->riderCollision) {
        const float inertia = bike->riderSpin.mass;
        for (int32_t i = 0; i < zrRIDERSPHERES; ++i) {
            const float radius = bike->riderCollision->radii[i];
            if (!(radius > 0.0f)) continue;
            BaVector centre = bike->riderCollision->centres[i];
            BaMatrixTransformPoint(&centre, BaFrameGetWorldMatrix(carrier));
            BaCollisionHit hits[zrPROBEMAXHITS];
            const int32_t count = BaWorldIntersectSphere(world, &centre, radius, zrPROBEMAXHITS, hits);
            BaVector N{};
            if (count <= 0 || !meanNormal(hits, count, false, &N)) continue;
            const BaVector q = sub(centre, scale(N, radius));
            m->pos = add(m->pos, scale(N, zrBODYWALLPUSH));
            BaFrameMarkDirty(bike->riderFrame);
            const BaVector arm = sub(q, m->pos);
            const float j = ZrRigidBodyImpulse(&bike->riderVel, &bike->riderSpin, inertia, &N, &arm, kRiderBounce);
            if (!(j > 0.0f)) continue;
            // The impulse turned into a force, used as the friction limit and as the measure of
            // how hard the hit was. At a frame time of 0.02, an impulse of 1 gives 20 and plays
            // only the effect, 3 gives 60 and adds dust, and 6 gives 120 and adds the twitch.
            const float k = j / dt * 0.4f;
            if (k > 10.0f) seams().EffectsPlayAt(72, bike->riderFrame, int32_t(bike->slot), k * 0.01f - 10.0f);
            if (k > 100.0f) ZrObjBikeSetRiderAnim(bike, zrRIDERCRASHTWITCH);
            if (k > 50.0f) dust(carrier, q, scale(bike->riderVel.velocity, 0.5f));
            friction(&bike->riderVel, &bike->riderSpin, inertia, N, arm, k);
        }
    }
    BaFrameMarkDirty(bike->riderFrame);
}

// ---------------------------------------------------------------- the tumbling wheel's disc

int ZrSphereTriangleContact(const BaCollisionHit* hit, const BaMatrix* wheel, const BaVector* c, float radius,
                            BaVector* point) {
    // The disc is flat, with the wheel's right axis as its normal. The triangle's plane cuts the
    // disc's plane in a line, and the contact is the middle of the stretch of that line that lies
    // in both the triangle and the disc.
    const BaVector a = unit(wheel->right);
    const BaVector* v[3] = {hit->vertices[0], hit->vertices[1], hit->vertices[2]};
    if (!v[0] || !v[1] || !v[2]) return 0;
    float d[3];
    int above = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = dot(sub(*v[i], *c), a);
        // A vertex on the plane counts as above, here and in the edge test below, so a triangle
        // with one or two vertices above has exactly two crossing edges.
        if (d[i] >= 0.0f) ++above;
    }
    if (above == 0 || above == 3) return 0;
    const BaVector& n = hit->normal;
    const BaVector L = unit(cross(a, n));
    if (dot(L, L) == 0.0f) return 0;  // the triangle lies in the disc's plane
    // Lies in the disc's plane, square to the line, so t is the signed distance from the centre to
    // the line and F the line's nearest point.
    const BaVector D = cross(L, a);
    const float nd = dot(n, D);
    if (!(std::fabs(nd) > 0.0f)) return 0;
    const float t = dot(sub(*v[0], *c), n) / nd;
    const BaVector F = add(*c, scale(D, t));
    const float h2 = radius * radius - t * t;
    if (h2 < 0.0f) return 0;
    // Half the length of the chord: radius 0.5 and t = 0.3 give 0.4.
    const float h = std::sqrt(h2);
    float cuts[2];
    int found = 0;
    for (int i = 0; i < 3 && found < 2; ++i) {
        const int j = (i + 1) % 3;
        if ((d[i] >= 0.0f) == (d[j] >= 0.0f)) continue;
        // The two distances differ in sign, so the divisor can't be zero: 0.2 and -0.6 put the cut
        // at 0.25 of the edge.
        const float f = d[i] / (d[i] - d[j]);
        const BaVector cut = add(*v[i], scale(sub(*v[j], *v[i]), f));
        cuts[found++] = dot(sub(cut, F), L);
    }
    if (found < 2) return 0;
    const float s1 = std::fmin(cuts[0], cuts[1]), s2 = std::fmax(cuts[0], cuts[1]);
    // With h = 0.4, cuts at -0.1 and 1.0 share the stretch from -0.1 to 0.4 with the chord, and
    // the contact lies at 0.15 along L from F.
    if (s1 > h || s2 < -h) return 0;
    *point = add(F, scale(L, (std::fmax(s1, -h) + std::fmin(s2, h)) * 0.5f));
    return 1;
}
