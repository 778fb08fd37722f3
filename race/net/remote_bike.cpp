/*
 * Takes in the states another machine sends for its bike and shows them as smooth motion on the
 * local copy. A zrOBJNETSTATE message is decoded, checked for age and stored as one of two
 * samples. Each zrOBJPOSTUPDATE computes a target from those samples and the race clock, eases the
 * shown state toward it, and writes the result to the frame and both wheels. Whatever else the
 * bike needs is passed on to the AI bike's handler. Placement empties the samples, so motion
 * starts afresh from the next accepted state.
 */
#include "race/net/remote_bike.h"

#include <cmath>

#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"
#include "engine/frames/frames.h"
#include "race/ai/ai.h"
#include "race/bike/bike.h"
#include "race/game/states.h"
#include "world/bikes/bikes.h"

namespace {

BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Normalises in place and leaves the vector unchanged on failure. The negated test also refuses a
// NaN length, and a length that overflows to infinity is refused too.
bool unit(BaVector* v) {
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    *v = {v->x / l, v->y / l, v->z / l};
    return true;
}

// The cast makes the byte signed before scaling: 127 gives 1, 0x81 is -127 and gives -1.
float byteValue(uint8_t b) { return float(int8_t(b)) / 127.0f; }

bool finite(const BaVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

BaVector lerp(const BaVector& a, const BaVector& b, float k) {
    return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k};
}

}  // namespace

// Works on a local copy so that a refused message leaves out untouched. No length is passed, so
// the caller must supply at least 36 readable bytes.
int ZrRemoteStateDecode(ZrRemoteState* out, const uint8_t* data) {
    if (!out || !data) return 0;
    ZrRemoteState s{};
    s.time = int32_t(BaChunkGetU32(data, 4));
    s.position = {BaChunkGetFloat(data, 16), BaChunkGetFloat(data, 20), BaChunkGetFloat(data, 24)};
    if (!std::isfinite(s.position.x) || !std::isfinite(s.position.y) || !std::isfinite(s.position.z)) return 0;
    const BaVector f = {byteValue(data[28]), byteValue(data[29]), byteValue(data[30])};
    BaVector u = {byteValue(data[31]), byteValue(data[32]), byteValue(data[33])};
    // (u x f) x u removes the part of f that lies along u. With u = (0, 1, 0) and f = (0, 0.47, 1)
    // the result is (0, 0, 1). Parallel vectors give zero, which the next line refuses.
    BaVector forward = cross(cross(u, f), u);
    if (!unit(&forward) || !unit(&u)) return 0;
    s.forward = forward;
    s.up = u;
    s.steering = byteValue(data[35]);
    *out = s;
    return 1;
}

// The count already includes the returned slot, so the caller must fill it at once. Until then a
// reused newer slot still holds the previous sample.
ZrRemoteState* ZrRemoteMotionNextSample(ZrRemoteMotion* motion) {
    if (motion->sampleCount <= 0) {
        motion->sampleCount = 1;
        return &motion->older;
    }
    if (motion->sampleCount == 1) {
        motion->sampleCount = 2;
        return &motion->newer;
    }
    motion->older = motion->newer;
    return &motion->newer;
}

int ZrRemoteMotionTake(ZrRemoteMotion* motion, const uint8_t* data, int riderOn) {
    if (!motion || !riderOn) return 0;
    ZrRemoteState s{};
    if (!ZrRemoteStateDecode(&s, data)) return 0;
    if (motion->sampleCount >= 1) {
        // A single sample lives in older; newer is not filled until the second one arrives.
        const ZrRemoteState& newest = motion->sampleCount == 1 ? motion->older : motion->newer;
        // Keeps older.time below newer.time, which the division by their difference relies on. An
        // equal time is dropped as well.
        if (s.time <= newest.time) return 0;
    } else {
        // Starting at the first state keeps the bike from easing in from the stale or zero state
        // held before.
        motion->shown = s;
    }
    *ZrRemoteMotionNextSample(motion) = s;
    return 1;
}

int ZrRemoteMotionInterpolate(ZrRemoteMotion* motion, int32_t now, BaVector* velocity) {
    if (!motion || motion->sampleCount < 2) return 0;
    const ZrRemoteState& s0 = motion->older;
    const ZrRemoteState& s1 = motion->newer;
    // Widened to 64 bits because the difference of two int32 times may not fit in 32.
    const int64_t t = int64_t(s1.time) - int64_t(s0.time);
    if (t <= 0) return 0;
    // A clock behind the older sample holds it; one far past the newer
    // stops at the extrapolation limit.
    int64_t e = int64_t(now) - int64_t(s0.time);
    if (e < 0) e = 0;
    // Samples at 1000 and 1100 with now = 1800: 700 ms past the newer exceeds 500, so e = 600 and
    // k = 6, six sample steps from the older.
    if (int64_t(now) - int64_t(s1.time) > zrREMOTEEXTRAPOLATEMS) e = t + zrREMOTEEXTRAPOLATEMS;
    const float T = float(t);
    // Turns a step per T milliseconds into a rate per second: 1 unit in 100 ms becomes 10.
    const float scale = 1000.0f / T;
    const BaVector v = {(s1.position.x - s0.position.x) * scale, (s1.position.y - s0.position.y) * scale,
                        (s1.position.z - s0.position.z) * scale};
    const float k = float(e) / T;
    const BaVector position = lerp(s0.position, s1.position, k);
    const BaVector forward = lerp(s0.forward, s1.forward, k);
    const BaVector up = lerp(s0.up, s1.up, k);
    // Samples far enough apart overflow: such a pair moves nothing.
    if (!finite(v) || !finite(position) || !finite(forward) || !finite(up)) return 0;
    // Written only after the finite checks, so a call that returns 0 leaves the caller's value
    // alone.
    if (velocity) *velocity = v;
    ZrRemoteState& shown = motion->shown;
    // The step is per call, not scaled by time. With a target of 10 and a start of 0, successive
    // calls give 4, 6.4 and 7.84.
    shown.position = lerp(shown.position, position, zrREMOTEEASE);
    // Blended directions are no longer exactly unit or perpendicular; ZrObjRemoteBikeApplyState
    // rebuilds the axes before using them.
    shown.forward = lerp(shown.forward, forward, zrREMOTEEASE);
    shown.up = lerp(shown.up, up, zrREMOTEEASE);
    return 1;
}

void ZrRemoteMotionReset(ZrRemoteMotion* motion) {
    // Clearing the count is enough: the next accepted state counts as a first one and overwrites
    // shown.
    if (motion) motion->sampleCount = 0;
}

// ---------------------------------------------------------------- the object

struct ZrObjRemoteBike {
    // Must stay the first member, because the handlers cast the same pointer between the object
    // header, the AI bike and this struct.
    ZrObjAIBike ai;
    ZrRemoteMotion motion;
};

ZrRemoteMotion* ZrObjRemoteBikeGetMotion(ZrObj* object) {
    if (!object || object->type != zrOBJTYPEREMOTEBIKE || object->handler != ZrObjRemoteBikeCallBack) return nullptr;
    return &reinterpret_cast<ZrObjRemoteBike*>(object)->motion;
}

// For a body at (10, 1, 0) heading along +x with offset 0.5, height 0.25 and wheel base 1.5, the
// rear lands at (9.5, 0.75, 0) and the front at (11, 0.75, 0). Without a description both wheels
// sit at the body position.
void ZrObjRemoteBikePlaceWheels(ZrObjBike* bike, const BaMatrix* m) {
    const ZrBikeDesc* desc = bike->bikeDesc;
    const float oa = desc ? desc->rearOffset : 0.0f;
    const float ou = desc ? desc->bodyHeight : 0.0f;
    const float b = desc ? desc->wheelBase : 0.0f;
    const BaVector rear = {m->pos.x - oa * m->at.x - ou * m->up.x, m->pos.y - oa * m->at.y - ou * m->up.y,
                           m->pos.z - oa * m->at.z - ou * m->up.z};
    const BaVector front = {rear.x + b * m->at.x, rear.y + b * m->at.y, rear.z + b * m->at.z};
    ZrWheelSetPosition(&bike->rear, &rear);
    ZrWheelSetPosition(&bike->front, &front);
}

// All axes are computed before the first write, so a state with a zero up, or a forward parallel
// to it, leaves the bike exactly where it was.
void ZrObjRemoteBikeApplyState(ZrObjBike* bike, const ZrRemoteState* state) {
    if (!bike || !state) return;
    BaMatrix m{};
    BaVector up = state->up;
    if (!unit(&up)) return;
    BaVector right = cross(up, state->forward);
    if (!unit(&right)) return;
    BaVector at = cross(right, up);
    if (!unit(&at)) return;
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = state->position;
    m.changed = 1;
    bike->rear.matrix.right = right;
    bike->rear.matrix.up = up;
    bike->rear.matrix.at = at;
    if (bike->header.frame) {
        *BaFrameGetMatrix(bike->header.frame) = m;
        BaFrameMarkDirty(bike->header.frame);
    }
    ZrObjRemoteBikePlaceWheels(bike, &m);
}

uint32_t ZrObjRemoteBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* remote = reinterpret_cast<ZrObjRemoteBike*>(object);
    switch (message) {
    case zrOBJCREATE: {
        if (!b) return 0;
        // A null object means the memory is made here and must be freed here if the base create
        // fails; otherwise it belongs to the caller.
        const bool mine = remote == nullptr;
        if (mine) {
            remote = static_cast<ZrObjRemoteBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjRemoteBike)));
            if (!remote) return 0;
            remote->ai.bike.header.allocated = zrOBJALLOCATED;
        }
        ZrObjBike* bike = &remote->ai.bike;
        bike->header.type = zrOBJTYPEREMOTEBIKE;
        bike->header.handler = ZrObjRemoteBikeCallBack;
        if (!ZrObjAIBikeCallBack(&bike->header, zrOBJCREATE, a, b)) {
            if (mine) BaMemoryFree(remote);
            return 0;
        }
        // Needed when the caller supplied the memory, which need not be zeroed.
        remote->motion = ZrRemoteMotion{};
        return 1;
    }
    case zrOBJPOSTUPDATE: {
        ZrObjBike* bike = &remote->ai.bike;
        // One sample is enough to enter: interpolation then returns 0, but the shown state is
        // still applied.
        if (ZrObjBikeIsRiderOn(bike) && remote->motion.sampleCount > 0) {
            BaVector v{};
            if (ZrRemoteMotionInterpolate(&remote->motion, ZrGetRaceTime(), &v)) {
                bike->front.motion.velocity = v;
                bike->rear.motion.velocity = v;
                const BaMatrix* frame = bike->header.frame ? BaFrameGetMatrix(bike->header.frame) : nullptr;
                // This is the heading from before the new state is applied. Speed is the velocity
                // along it, so sideways motion adds nothing and reversing is negative.
                const BaVector at = frame ? frame->at : bike->rear.matrix.at;
                const float speed = v.x * at.x + v.y * at.y + v.z * at.z;
                // The products can overflow even when each velocity component is finite.
                remote->ai.speed = std::isfinite(speed) ? speed : 0.0f;
            }
            ZrObjRemoteBikeApplyState(bike, &remote->motion.shown);
        }
        // The AI-physics frame without its own motion: the states move it.
        return ZrObjAIBikeCallBack(object, message, 1, b);
    }
    case zrOBJNETSTATE: {
        if (!a) return 1;
        ZrObjBike* bike = &remote->ai.bike;
        const auto* data = reinterpret_cast<const uint8_t*>(a);
        // Contact flags are taken only with an accepted state, so a late message cannot undo newer
        // ones. A flag byte of 4 means front only, 2 means rear only.
        if (ZrRemoteMotionTake(&remote->motion, data, ZrObjBikeIsRiderOn(bike))) {
            remote->ai.frontContact = (data[34] >> 2) & 1;
            remote->ai.rearContact = (data[34] >> 1) & 1;
            bike->front.trailContacts = remote->ai.frontContact;
            bike->rear.trailContacts = remote->ai.rearContact;
        }
        return 1;
    }
    case zrOBJNETSEND:
        return 1;  // its owner sends its state
    case zrOBJPLACE:
        // Old samples would otherwise pull the bike back from its new place at the next
        // post-update.
        ZrRemoteMotionReset(&remote->motion);
        return ZrObjAIBikeCallBack(object, message, a, b);
    default:
        return ZrObjAIBikeCallBack(object, message, a, b);
    }
}
