/*
 * Runs the AI-physics riders: each post-update message steers a mounted rider toward a point in
 * its lane, lets its speed routine move the speed toward a target, and then passes on to the AI
 * bike handler. The lane offset ties the steering together: placing the rider seeds it, the bike
 * ahead and a random drift shift it, and the road edges clamp it before the aim point is built.
 * Skill scales the target speed, and a timer makes riders trade skills with near neighbours in the
 * bike list. Creation must set the skill and speed routine before the first update uses them.
 */
#include <cmath>
#include <cstring>

#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "race/ai/ai.h"
#include "race/ai/vec.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"
#include "world/track/trackdesc.h"

using namespace zrai;

namespace {

uint32_t clock() { return _zrgGGlobals.nGameClock; }
ZrTrackDesc* track() { return _zrgGGlobals.tdCurrentTrack; }
bool reversed() { return gdGCurrentGameData.bTrackReverseMode != 0; }
float frameTime() { return _zrgGGlobals.fFrameTime; }

// With no given rider this allocates one, and frees it again if the base create fails; a caller's
// own block is left to the caller.
uint32_t create(ZrObjAIRider* given, intptr_t a, intptr_t b) {
    const auto* params = reinterpret_cast<const ZrBikeCreateParams*>(b);
    if (!params) return 0;
    ZrObjAIRider* rider = given;
    if (!rider) {
        rider = static_cast<ZrObjAIRider*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjAIRider)));
        if (!rider) return 0;
        rider->ai.bike.header.type = zrOBJTYPEAIRIDER;
        rider->ai.bike.header.allocated = zrOBJALLOCATED;
        rider->ai.bike.header.handler = ZrObjAIRiderCallBack;
    }
    if (!ZrObjAIBikeCallBack(&rider->ai.bike.header, zrOBJCREATE, a, b)) {
        if (!given) BaMemoryFree(rider);
        return 0;
    }
    const int32_t grid = params->startOrder;
    // Look-ahead comes out as a whole number from 5 to 9; it is the distance within which the bike
    // in front matters.
    rider->lookAhead = float(BaRandomNext() % 5u + 5u);
    rider->lane = grid % 2 == 0 ? 2.0f : 0.0f;
    rider->skill = ZrObjAIRiderGridSkill(grid);
    ZrObjAIRiderSetRethink(rider);
    rider->speedRoutine = ZrObjAIRiderSpeedDefault;
    rider->speedCap = zrAIRIDERSPEEDCAP;
    return 1;
}

void place(ZrObjAIRider* rider, intptr_t a) {
    rider->speedCap = zrAIRIDERSPEEDCAP;
    ZrObjAIRiderSetRethink(rider);
    // The lane below is measured from the position and waypoint as they stand after the base
    // handler has had the message.
    ZrObjAIBikeCallBack(&rider->ai.bike.header, zrOBJPLACE, a, 0);
    const ZrWaypoint* w = rider->ai.bike.waypoint;
    if (!w) return;
    // Adds a spread of a tenth of the road width either way: on a road 10 wide, u = 0 gives -1 and
    // u = 255 gives +1.
    const float u = float(BaRandomNext() % 256u);
    const float width = w->rightRoad - w->leftRoad;
    rider->lane = dot(sub(rider->ai.bike.front.matrix.pos, w->position), side(w->direction)) +
                  width * (u * 0.2f / 255.0f - 0.1f);
}

// Stops at the last waypoint when the chain ends early, so the result is null only if the start
// was null.
const ZrWaypoint* ahead(const ZrWaypoint* w, int32_t n) {
    for (int32_t i = 0; i < n && w && w->next; ++i) w = w->next;
    return w;
}

}  // namespace

uint32_t ZrObjAIRiderCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* rider = reinterpret_cast<ZrObjAIRider*>(object);
    switch (message) {
    case zrOBJCREATE: return create(rider, a, b);
    case zrOBJPOSTUPDATE:
        // A fallen rider is not steered, but its skill timer below keeps running.
        if (ZrObjBikeIsRiderOn(&rider->ai.bike)) ZrObjAIRiderSteer(rider);
        ZrObjAIRiderRethink(rider);
        return ZrObjAIBikeCallBack(object, message, a, b);
    case zrOBJPLACE: place(rider, a); return 1;
    default: return ZrObjAIBikeCallBack(object, message, a, b);
    }
}

float ZrObjAIRiderGridSkill(int32_t grid) {
    const ZrTrackDesc* t = track();
    const float maxSkill = t ? t->difficulty.maxSkill : 1.0f;
    const float minSkill = t ? t->difficulty.minSkill : 1.0f;
    // The time trial makes its ghost rider without any computer bikes.
    const int32_t n = _zrgGGlobals.nMaxNumCompBikes > 0 ? _zrgGGlobals.nMaxNumCompBikes : 1;
    // Falls linearly from the front of the grid. With maxSkill 1.0, minSkill 0.8 and 5 bikes, grid
    // 0 gets 1.0 and grid 5 gets 0.8.
    return maxSkill - float(grid) * (maxSkill - minSkill) / float(n);
}

// ---------------------------------------------------------------- steering

void ZrWaypointLanePoint(const ZrWaypoint* w, float lane, BaVector* out) {
    *out = add(w->position, scale(side(w->direction), w->raceLine + lane));
}

// Returns the sine of this frame's turn: a fifth of the error, capped by frame time. At 0.016 s
// forwards the cap is 0.032, so an error of 0.1 turns by 0.02 and one of 0.5 by 0.032.
float ZrObjAIRiderTurnLimit(const ZrObjAIRider*, float sine) {
    const float most = (reversed() ? 4.0f : 2.0f) * frameTime();
    const float turn = 0.2f * sine;
    return turn < most ? turn : most;
}

void ZrObjAIRiderFollow(ZrObjAIRider* rider) {
    ZrObjBike* bike = &rider->ai.bike;
    ZrObjBike* other = ZrBikeListGetPrev(bike);
    if (!other || !rider->ai.frontContact || !bike->header.frame || !other->header.frame) return;
    const float dt = frameTime();
    const BaVector d = sub(BaFrameGetMatrix(other->header.frame)->pos, BaFrameGetMatrix(bike->header.frame)->pos);
    const float l = length(d);
    const float lateral = dot(d, side(bike->rear.matrix.at));
    // Written as negated tests so that a NaN also leaves; past here q lies in 0 to 1 and the
    // division has a positive divisor.
    if (!(l <= rider->lookAhead) || !(rider->lookAhead > 0.0f)) return;
    const float q = l / rider->lookAhead;
    // The push grows as the gap closes: with a look-ahead of 8 and a distance of 4, k is 0.75 and
    // the lane moves 7.5 units a second away from the other bike.
    const float k = 1.0f - q * q;
    rider->lane += dt * 10.0f * (lateral > 0.0f ? -k : k);
    if (!(std::fabs(lateral) < 2.0f)) return;
    // Negative once this rider exceeds the other's speed less 5. With the other at 30 and this one
    // at 28 the gap is -3; at k = 0.75 and dt = 0.016 the -14 floor wins and the speed drops by
    // 0.224.
    const float gap = length(other->front.motion.velocity) - 5.0f - rider->ai.speed;
    // A frame of 0 ms has nothing to brake over.
    if (gap < 0.0f && dt > 0.0f) rider->ai.speed += dt * std::fmax(k * 2.0f * gap / dt, -14.0f);
}

void ZrObjAIRiderSteer(ZrObjAIRider* rider) {
    ZrObjBike* bike = &rider->ai.bike;
    // Without front contact a forward race leaves here, so the speed routine is skipped as well as
    // the steering.
    if (!rider->ai.frontContact && !reversed()) return;
    ZrObjAIRiderFollow(rider);

    // The draw spans -127 to 128; turning 128 into 0 keeps the drift balanced, so it pulls to
    // neither side on average.
    int32_t r = int32_t(BaRandomNext() % 256u) - 127;
    if (r == 128) r = 0;
    rider->lane += float(r) * zrAIRIDERLANEDRIFT * frameTime();

    const ZrWaypoint* w = bike->waypoint;
    const ZrWaypoint* n = w ? w->next : nullptr;
    if (n) {
        // The lane is an offset from the race line, so the edges are made relative to it too:
        // edges -5 and 5 with a race line of 1 allow -6 to 4. Taking min and max accepts the edges
        // in either order.
        const float lo = std::fmin(n->leftRoad, n->rightRoad) - n->raceLine;
        const float hi = std::fmax(n->leftRoad, n->rightRoad) - n->raceLine;
        rider->lane = clampf(rider->lane, lo, hi);
        BaVector a{}, b{};
        ZrWaypointLanePoint(w, rider->lane, &a);
        ZrWaypointLanePoint(n, rider->lane, &b);
        // The aim point slides from this waypoint's lane point to the next one's as
        // stretchFraction grows, so it does not jump at each waypoint.
        const BaVector p = add(a, scale(sub(b, a), bike->stretchFraction));
        const BaVector& f = bike->front.matrix.pos;
        const BaVector d = unit({p.x - f.x, 0.0f, p.z - f.z});
        BaVector& h = bike->front.matrix.at;
        const BaVector c = cross(h, d);
        float s = ZrObjAIRiderTurnLimit(rider, length(c));
        // The heading turns toward the aim point, within its limit.
        if (c.y > 0.0f) s = -s;
        const float cosine = std::sqrt(std::fmax(0.0f, 1.0f - s * s));
        const BaVector turned = unit({cosine * h.x - s * h.z, 0.0f, s * h.x + cosine * h.z});
        // A zero vector would destroy the heading, so the old one stays; the changed mark is set
        // only with a new heading.
        if (turned.x != 0.0f || turned.z != 0.0f) {
            h = turned;
            bike->front.matrix.changed = 1;
        }
    }
    if (rider->speedRoutine) rider->speedRoutine(rider);
}

// ---------------------------------------------------------------- speed

float ZrWaypointGateSpeed(const ZrWaypoint* w) {
    if (!w) return 0.0f;
    float v;
    // The stored bytes are taken as float bits, not converted as a number; a non-finite pattern
    // then counts as 0.
    std::memcpy(&v, &w->speed, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

void ZrObjAIRiderSpeedDefault(ZrObjAIRider* rider) {
    const ZrObjBike* bike = &rider->ai.bike;
    const ZrWaypoint* w = bike->waypoint;
    const ZrWaypoint* gate = reversed() ? ahead(w, 3) : ahead(w, 1);
    // The gate value is a wheel spin, so the rear radius turns it into road speed: 100 at a radius
    // of 0.3 gives 30. A reversed race reads the gate three waypoints on instead of one.
    ZrObjAIRiderSpeedControl(rider, bike->rear.radius * ZrWaypointGateSpeed(gate));
}

void ZrObjAIRiderSpeedControl(ZrObjAIRider* rider, float limit) {
    float& speed = rider->ai.speed;
    if (KvGameStateFlagGet(kvGSFGRIDHOLD)) {
        speed = 0.0f;
        return;
    }
    const float target = std::fmin(ZrObjAIRiderTargetSpeed(rider, limit), rider->speedCap);
    if (speed > target) {
        // The response is squared, gentle near the target and full at 3 over it; 1.5 over gives
        // 0.25. Acceleration below is full at 4 under.
        const float q = (speed - target) / 3.0f;
        ZrObjAIRiderDecelerate(rider, std::fmin(1.0f, q * q));
    } else if (speed < target) {
        const float q = (target - speed) * 0.25f;
        ZrObjAIRiderAccelerate(rider, std::fmin(1.0f, q * q));
    }
}

float ZrObjAIRiderTargetSpeed(const ZrObjAIRider* rider, float limit) {
    const ZrTrackDesc* t = track();
    const float cornering = t ? t->difficulty.corneringSpeed : 1.0f;
    const float maxSkill = t ? t->difficulty.maxSkill : rider->skill;
    const float k = reversed() ? 0.15f : 0.05f;
    const float steer = rider->ai.bike.steerInput;
    const float c = rider->ai.cornerSpeed * rider->skill * 69.0f * cornering * 0.85714287f * (1.0f - k * steer * steer);
    const float corner = limit * 0.53846157f;
    // The lower of gate and cornering speed is scaled down by five times the skill gap: 0.04 below
    // the track's best gives a factor of 0.8. With no track the gap is zero.
    return (1.0f - 5.0f * (maxSkill - rider->skill)) * (corner <= c ? corner : c);
}

void ZrObjAIRiderAccelerate(ZrObjAIRider* rider, float amount) {
    ZrObjAIBike& ai = rider->ai;
    const float ratio = ZrObjAIBikeRevRatio(&ai);
    // Above this rev ratio the engine adds nothing; below it the pull follows a cosine that peaks
    // near ratio 0.44, and each gear number costs 6 percent.
    if (ratio > 1.2f) return;
    ai.speed += BaCosDegrees(ratio * 45.0f - 20.0f) * (1.0f - 0.06f * float(ai.bike.gear)) * amount *
                (ai.acceleration + 1.0f) * ai.gearValue * frameTime();
}

void ZrObjAIRiderDecelerate(ZrObjAIRider* rider, float amount) {
    float& speed = rider->ai.speed;
    speed = approach(speed, 0.0f, amount * 30.0f * frameTime());
}

// ---------------------------------------------------------------- re-think

void ZrObjAIRiderSetRethink(ZrObjAIRider* rider) { rider->rethinkTime = clock() + 4000u + BaRandomNext() % 7000u; }

void ZrObjAIRiderRethink(ZrObjAIRider* rider) {
    // The signed difference keeps the comparison right when the unsigned clock wraps round.
    if (int32_t(rider->rethinkTime - clock()) >= 0) return;
    ZrObjAIRiderSwapSkill(rider);
    ZrObjAIRiderSetRethink(rider);
}

void ZrObjAIRiderSwapSkill(ZrObjAIRider* rider) {
    // Steps run from -3 to 4; a step of 0 picks the rider itself and the exchange changes nothing.
    const int32_t step = int32_t(BaRandomNext() & 7u) - 3;
    ZrObjBike* other = ZrBikeListStep(&rider->ai.bike, step);
    if (other) ZrObjAIRiderExchangeSkill(&rider->ai.bike.header, &other->header);
}

void ZrObjAIRiderExchangeSkill(ZrObj* a, ZrObj* b) {
    // Other kinds of bike lack the skill field at this layout, so the type check must come before
    // the casts. Trading values keeps the field's overall set of skills unchanged.
    if (!a || !b || a->type != zrOBJTYPEAIRIDER || b->type != zrOBJTYPEAIRIDER) return;
    auto* ra = reinterpret_cast<ZrObjAIRider*>(a);
    auto* rb = reinterpret_cast<ZrObjAIRider*>(b);
    const float skill = ra->skill;
    ra->skill = rb->skill;
    rb->skill = skill;
}

ZrObjBike* ZrBikeListStep(ZrObjBike* bike, int32_t n) {
    int32_t direction = n > 0 ? 1 : -1;
    int32_t count = n > 0 ? n : -n;
    ZrObjBike* at = bike;
    for (; count > 0 && at; --count) {
        ZrObjBike* next = direction > 0 ? ZrBikeListGetNext(at) : ZrBikeListGetPrev(at);
        // Reaching an end uses up a step just to turn round: from the last bike, n = 3 turns once
        // and then goes two back.
        if (next)
            at = next;
        else
            direction = -direction;
    }
    return at;
}
