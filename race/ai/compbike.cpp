/*
 * Drives the computer bikes through the controls of the ordinary bike: each update message sets
 * steering, throttle, brake and gear, and the base handler then runs the sub-step with them.
 * Steering picks a lateral place on the road, shifts it away from nearby bikes and aims at that
 * place beside the next waypoint, while the wheel spin is held near the waypoint's gate speed
 * scaled by the bike's factors. The post-update also checks for the finish and has the player's
 * result spoken.
 */
#include <cmath>

#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "race/ai/ai.h"
#include "race/ai/vec.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/states.h"
#include "world/track/trackdesc.h"

using namespace zrai;

namespace {

constexpr float kDifficultyFactor[3] = {0.8f, 1.1f, 1.2f};
constexpr float kAvoidRange = 10.0f;

enum {
    kSpeechGold = 51,  // 50 + position 1 to 3
    kSpeechLoser = 59,
    kSpeechWinner = 58,
    kSpeechMiddle = 60,
};

// The computer-driven part of a sub-step; 0 when the base sub-step is to
// be left out.
int driven(ZrObjBike* bike) {
    ZrBikeSeams& s = *ZrBikeSeamsGet();
    // A bike without its rider is only braked, yet still takes the base sub-step so that it goes
    // on moving physically.
    if (!ZrObjBikeIsRiderOn(bike)) {
        ZrObjBikeBrake(bike, 1.0f);
        ZrObjBikeAutoGear(bike, 0);
        return 1;
    }
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    // In a replay the seam's update stands in for both the driving and the base sub-step, hence
    // the 0.
    if (mode == kvGAMEMODEREPLAY) {
        s.ReplayBikeUpdate(bike);
        return 0;
    }
    // These modes call the replay update as well, but the bike is still driven here.
    if (mode == kvGAMEMODEARCADE || mode == kvGAMEMODETIMETRIAL) s.ReplayBikeUpdate(bike);
    if (KvGameStateFlagGet(kvGSFGRIDHOLD))
        ZrObjBikeBrake(bike, 1.0f);
    else
        ZrObjCompBikeSteer(reinterpret_cast<ZrObjCompBike*>(bike));
    return 1;
}

void announce(const ZrObjBike* bike) {
    ZrAppSeams& a = *ZrAppSeamsGet();
    const int32_t p = bike->position;
    const int32_t most = _zrgGGlobals.nMaxNumCompBikes;
    if (p < 4) {
        a.SpeechPlay(kSpeechGold - 1 + p, 0);
        if (p == 1) a.SpeechPlay(kSpeechWinner, 1);
    } else if (p <= most - 5) {
        a.SpeechPlay(kSpeechMiddle, 0);
    } else {
        a.SpeechPlay(kSpeechLoser, 0);
    }
}

}  // namespace

uint32_t ZrObjCompBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* comp = reinterpret_cast<ZrObjCompBike*>(object);
    switch (message) {
    case zrOBJCREATE: {
        if (!b) return 0;
        ZrObjCompBike* made = comp;
        if (!made) {
            made = static_cast<ZrObjCompBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjCompBike)));
            if (!made) return 0;
            made->bike.header.type = zrOBJTYPECOMPBIKE;
            made->bike.header.allocated = zrOBJALLOCATED;
            made->bike.header.handler = ZrObjCompBikeCallBack;
        }
        // On failure only a block allocated here is freed, never one the caller passed in.
        if (!ZrObjBikeCallBack(&made->bike.header, zrOBJCREATE, a, b)) {
            if (!comp) BaMemoryFree(made);
            return 0;
        }
        ZrObjCompBikeInitFactors(made);
        return 1;
    }
    case zrOBJUPDATE:
        if (!driven(&comp->bike)) return 1;
        return ZrObjBikeCallBack(object, message, a, b);
    case zrOBJPOSTUPDATE:
        ZrObjCompBikePostUpdate(&comp->bike);
        return ZrObjBikeCallBack(object, message, a, b);
    default: return ZrObjBikeCallBack(object, message, a, b);
    }
}

void ZrObjCompBikeInitFactors(ZrObjCompBike* comp) {
    // Gives r from -1 to just under 1, which moves the skill factor by up to 8 percent. On
    // difficulty 1 with r = 0.5 and balance 0 it is 1.1 * 1.04 = 1.144.
    const float r = float(BaRandomNext() & 1023u) / 512.0f - 1.0f;
    BaRandomNext();  // drawn and not used: the stream stays as the race expects
    uint32_t difficulty = gdGCurrentGameData.nDifficulty;
    if (difficulty > 2) difficulty = 2;
    const ZrTrackDesc* t = _zrgGGlobals.tdCurrentTrack;
    const float balance = t ? t->difficulty.balance : 0.0f;
    comp->speedFactor = 1.0f;
    comp->skillFactor = kDifficultyFactor[difficulty] * (1.0f + 0.08f * r) * (balance + 1.0f);
}

void ZrObjCompBikeStep(ZrObjBike* bike) { driven(bike); }

void ZrObjCompBikePostUpdate(ZrObjBike* bike) {
    // The finish check stands first so that it runs for every bike; only the player's bike is
    // announced.
    if (ZrObjBikeFinishCheck(bike) && bike == _zrgGGlobals.opPlayerBike) announce(bike);
}

float ZrObjCompBikeLateralTarget(float x) {
    const float xc = clampf(x, -1.0f, 1.0f);
    // Pulls the bike toward the middle, harder the further out it is: 0 stays 0, 0.5 becomes 0.1
    // and 1 becomes 0.2, mirrored for negative x.
    float c = (BaSinDegrees(xc * 180.0f - 90.0f) + 1.0f) * 0.4f;
    if (x > 0.0f) c = -c;
    return clampf(x + c, -1.0f, 1.0f);
}

void ZrObjCompBikeSteer(ZrObjCompBike* comp) {
    ZrObjBike* bike = &comp->bike;
    const ZrWaypoint* w = bike->waypoint;
    // Both neighbours are needed, the previous one for the course direction and the next one for
    // the aim; otherwise the controls are left as they were.
    if (!w || !w->prev || !w->next) return;
    const ZrWaypoint* p = w->prev;
    const ZrWaypoint* n = w->next;
    const BaVector& f = bike->front.matrix.pos;
    const BaVector& r = bike->rear.matrix.pos;

    BaVector d = sub(w->position, p->position);
    d.y = 0.0f;
    d = unit(d);
    const BaVector sideDir = side(d);
    // Half width and centre turn a lateral distance into -1 at the left edge and 1 at the right:
    // edges -4 and 8 give h = 6 and o = 2, so 5 maps to 0.5.
    const float h = (w->rightRoad - w->leftRoad) * 0.5f;
    const float o = (w->leftRoad + w->rightRoad) * 0.5f;
    // Where the edges meet there is no width to measure across.
    const float x = h != 0.0f ? (dot(sub(f, w->position), sideDir) - o) / h : 0.0f;
    float t = ZrObjCompBikeLateralTarget(std::isfinite(x) ? x : 0.0f);

    const BaVector look = unit(add(scale(sideDir, x), sub(w->position, f)));
    for (ZrObjBike* other = ZrBikeListGetFirst(); other; other = ZrBikeListGetNext(other)) {
        const BaVector v = sub(other->rear.matrix.pos, f);
        const float l = length(v);
        // Zero distance is skipped because the next line divides by it.
        if (!(l < kAvoidRange) || l == 0.0f) continue;
        const BaVector u = scale(v, 1.0f / l);
        const float s = dot(sideDir, u) >= 0.0f ? -1.0f : 1.0f;
        // The push is away from the other bike's side and fades to nothing at the range; one 4
        // away and straight along the look direction shifts the target by 6 * 0.05 = 0.3.
        t += s * std::fabs(dot(look, u)) * (kAvoidRange - l) * 0.05f;
    }

    const BaVector nSide = side(n->direction);
    const float offset = (n->rightRoad - n->leftRoad) * 0.5f * t + (n->leftRoad + n->rightRoad) * 0.5f;
    const BaVector aim = unit(sub(add(n->position, scale(nSide, offset)), f));

    const BaVector k = unit({-(f.z - r.z), 0.0f, f.x - r.x});
    // The clamp keeps rounding from taking asin outside its domain. The gain of 5 below means full
    // lock at an error of 0.2 radians.
    const float sine = clampf(dot(aim, k), -1.0f, 1.0f);
    const float desired = clampf(std::asin(sine) * -5.0f, -1.0f, 1.0f);
    bike->steerInput = approach(bike->steerInput, desired, 20.0f * _zrgGGlobals.fFrameTime);

    float target = ZrWaypointGateSpeed(w) * comp->speedFactor * comp->skillFactor;
    // Heading more than about 72 degrees off the course cuts the target to a tenth, so the bike
    // can turn back slowly.
    if (dot(bike->front.matrix.at, d) < 0.3f) target *= 0.1f;
    if (bike->rear.spin < target) {
        ZrObjBikeThrottle(bike, 1.0f);
        // Between the target and 2 above it neither throttle nor brake is applied, which stops the
        // two from alternating.
        ZrObjBikeAutoGear(bike, 1);
    } else if (bike->rear.spin > target + 2.0f) {
        ZrObjBikeBrake(bike, 1.0f);
        ZrObjBikeAutoGear(bike, 0);
    }
}
