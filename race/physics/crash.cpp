/*
 * Carries a bike through a crash and back onto the track. ZrObjBikeCrashCheck watches local bikes
 * outside replay and marketing modes: a tipped bike or a sudden change of speed starts a crash,
 * and once the crash time has run out the bike is put back. A crash saves the track progress,
 * splits the wheels' motion into a tumbling bike and a flying rider, and hands the rider atomic to
 * a frame of its own. ZrObjBikeRemount reverses that, so it relies on what a preceding crash
 * saved. ZrObjBikeStuckRule reaches the same respawn without a crash.
 */
#include "race/physics/crash.h"

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/collision/collision.h"
#include "engine/frames/frames.h"
#include "platform/net/tk.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/game/states.h"
#include "race/net/network.h"
#include "race/objects/objects.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const BaVector& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

uint32_t clock() { return _zrgGGlobals.nGameClock; }

constexpr int32_t kEffectScreamMale = 73;
constexpr int32_t kEffectScreamFemale = 74;

// Without an atomic or a target the rider stays on its present frame.
void moveRider(ZrObjBike* bike, BaFrame* to) {
    if (!bike->riderAtomic || !to) return;
    _baFrameDetachObject(&bike->riderAtomic->object);
    _baFrameAttachObject(to, &bike->riderAtomic->object);
}

void motionUnit(ZrMotion* m, float invMass, float mass) {
    m->invMass = invMass;
    m->mass = mass;
}

void blink(ZrObjBike* bike) {
    if (bike->blinking == 1) return;  // a put-back while blinking keeps the end
    bike->blinking = 1;
    bike->blinkEnd = clock() + zrBLINKTIME;
}

}  // namespace

void ZrObjBikeTumbleStart(ZrObjBike* bike) {
    bike->lastDust = clock() - 1000;
    bike->savedWaypoint = bike->waypoint;
    bike->savedDistance = bike->trackDistance;
    const BaVector fv = bike->front.motion.velocity;
    bike->tumbleVel.velocity = scale(add(fv, bike->rear.motion.velocity), 0.5f);
    // Without a frame the rear wheel stands in for the root.
    const BaVector root = bike->header.frame ? BaFrameGetMatrix(bike->header.frame)->pos : bike->rear.matrix.pos;
    // This is half the difference between the wheels' velocities, so wheels moving alike give no
    // spin.
    const BaVector d = sub(fv, bike->tumbleVel.velocity);
    const BaVector r = sub(bike->front.matrix.pos, root);
    const float rl = length(r);
    bike->tumbleSpin.velocity = rl > 0.0f ? scale(cross(d, r), 1.0f / rl) : BaVector{0.0f, 0.0f, 0.0f};
    motionUnit(&bike->tumbleVel, 1.0f, 1.0f);
    motionUnit(&bike->tumbleSpin, 1.0f, 1.0f);
    motionUnit(&bike->riderVel, 1.0f, 1.0f);
    bike->riderSpin.velocity = bike->tumbleSpin.velocity;
    motionUnit(&bike->riderSpin, 2.0f, 0.5f);
    bike->riderVel.velocity = bike->tumbleVel.velocity;
    // The rider leaves with the bike's motion plus a kick that grows with front speed: at 20, k is
    // 2, added along the bike's up axis and to the spin about its right axis.
    const float k = length(fv) * 0.1f;
    const BaMatrix& body = bike->rear.matrix;
    bike->riderVel.velocity = add(bike->riderVel.velocity, scale(body.up, k));
    bike->riderSpin.velocity = add(bike->riderSpin.velocity, scale(body.right, k));
}

void ZrObjBikeCrash(ZrObjBike* bike) {
    ZrObjBikeTumbleStart(bike);
    ZrBikeSeams* s = ZrBikeSeamsGet();
    bike->rear.trailContacts = 0;
    s->TrailUpdate(&bike->rear);
    bike->front.trailContacts = 0;
    s->TrailUpdate(&bike->front);
    moveRider(bike, bike->riderChildFrame);
    if (bike->riderFrame && bike->header.frame) {
        BaMatrix* m = BaFrameGetMatrix(bike->riderFrame);
        *m = *BaFrameGetMatrix(bike->header.frame);
        // The rider starts with the bike's orientation, one unit higher. The copy also overwrote
        // the matrix's flags, so changed is set after it.
        m->pos.y += 1.0f;
        m->changed = 1;
        BaFrameMarkDirty(bike->riderFrame);
    }
    bike->front.spin = 0.0f;
    bike->rear.spin = 0.0f;
    s->EffectsLoopStop(&bike->brakeSound);
    s->EffectsLoopStop(&bike->skidSound);
    KvPlayerSettings player{};
    // No settings for the slot means no scream; a gender other than 1 gets the male one.
    if (ZrObjBikeGetPlayerSettings(bike->slot, &player))
        s->EffectsPlayAt(player.bGender == 1 ? kEffectScreamFemale : kEffectScreamMale, bike->riderFrame, -1, 0.0f);
    ZrObjBikeSetRiderAnim(bike, zrRIDERCRASH);
    bike->respawnAt = clock() + zrCRASHTIME;
    // Only a local bike reports its crash, so running this for another player's bike sends
    // nothing.
    if (TkPlayerIsLocal(bike->slot)) KvNetworkGameSendBikeEvent(kvNETMSGCRASH, bike->slot);
    s->FFKnock(nullptr);
}

void ZrObjBikeRemount(ZrObjBike* bike) {
    if (TkPlayerIsLocal(bike->slot)) KvNetworkGameSendBikeEvent(kvNETMSGREMOUNT, bike->slot);
    // Progress made while tumbling is dropped in favour of the values ZrObjBikeTumbleStart saved.
    bike->waypoint = bike->savedWaypoint;
    bike->trackDistance = bike->savedDistance;
    moveRider(bike, bike->header.frame);
    ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
    ZrBikeSeamsGet()->FFKnock(nullptr);
}

uint32_t ZrObjBikeCameraPlace(ZrObjBike* bike, ZrObj* camera) {
    if (!bike || !camera || !camera->handler) return 0;
    BaMatrix place = bike->rear.matrix;
    const BaVector right = {1.0f, 0.0f, 0.0f};  // its own, rotating before the matrix
    BaMatrixRotate(&place, &right, 10.0f, baCOMBINEPRECONCAT);
    // Stepping back along the already tilted axis keeps the rear wheel straight ahead of the
    // camera.
    place.pos = sub(place.pos, scale(place.at, 20.0f));
    camera->handler(camera, zrOBJPLACE, reinterpret_cast<intptr_t>(&place), 0);
    return camera->handler(camera, zrOBJUPDATE, 0, 0);
}

// Picks the midpoint between the waypoint and its predecessor, else the track's start position,
// else the origin facing +z.
void ZrObjBikeRespawn(ZrObjBike* bike) {
    BaVector place{}, direction{0.0f, 0.0f, 1.0f};
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    ZrWaypoint* w = bike->waypoint;
    if (w && w->prev) {
        place = scale(add(w->prev->position, w->position), 0.5f);
        direction = w->direction;
        BaWorld* world = ZrBikeSeamsGet()->TrackWorld();
        const BaVector start = add(place, {0.0f, 3.0f, 0.0f});
        const BaVector end = add(place, {0.0f, -7.0f, 0.0f});
        float fraction = 1.0f;
        // The line runs from 3 above to 7 below, so a fraction of 0.4 lands 1 below the midpoint.
        // With no hit the midpoint itself is kept.
        if (world && BaWorldIntersectLine(world, &start, &end, nullptr, &fraction))
            place = add(start, scale(sub(end, start), fraction));
    } else if (track) {
        ZrAppSeamsGet()->TrackDescGetStartPosition(track, 0, &place, &direction, nullptr);
    }
    BaMatrix m{};
    m.at = direction;
    const float h = std::sqrt(direction.z * direction.z + direction.x * direction.x);
    // Right is kept level, so the bike stands without roll; a vertical direction has no level part
    // and takes +x.
    m.right = h > 0.0f ? BaVector{direction.z / h, 0.0f, -direction.x / h} : BaVector{1.0f, 0.0f, 0.0f};
    m.up = cross(m.at, m.right);
    m.pos = place;
    m.identity = 0;
    m.changed = 1;
    if (bike->header.handler) bike->header.handler(&bike->header, zrOBJPLACE, reinterpret_cast<intptr_t>(&m), 0);
}

void ZrObjBikeCrashCheck(ZrObjBike* bike) {
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    if (TkPlayerIsLocal(bike->slot) && mode != kvGAMEMODEREPLAY && mode != kvGAMEMODEMARKETING) {
        if (!ZrObjBikeIsRiderOn(bike)) {
            BaWorld* world = ZrBikeSeamsGet()->TrackWorld();
            if (world && bike->riderFrame) {
                const BaVector start = BaFrameGetMatrix(bike->riderFrame)->pos;
                const BaVector end = add(start, {0.0f, -30.0f, 0.0f});
                // Each check with no ground within 30 below the rider brings the respawn nearer,
                // which cuts short a fall into the void.
                if (!BaWorldIntersectLine(world, &start, &end, nullptr, nullptr)) bike->respawnAt -= zrVOIDSHORTEN;
            }
            // The signed difference survives the clock wrapping: respawnAt 5 against clock
            // 0xFFFFFFFB gives 10, still waiting.
            if (int32_t(bike->respawnAt - clock()) < 0) {
                ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
                blink(bike);
                ZrObjBikeRespawn(bike);
                if (bike == _zrgGGlobals.opPlayerBike)
                    ZrObjBikeCameraPlace(bike, _zrgGGlobals.opCamera1);
            }
        } else if (bike->header.frame) {
            // For a unit up axis, below 0.2 means tilted more than about 78 degrees.
            const float upY = BaFrameGetMatrix(bike->header.frame)->up.y;
            if (upY >= 0.2f) {
                const BaVector d = sub(bike->front.motion.velocity, bike->prevFrontVel);
                // The limit is a horizontal change of 14 since the last check: 20 to 5 crashes
                // (225), 20 to 7 does not (169). Vertical change is left out, so a hard landing
                // alone does not count.
                if (d.x * d.x + d.z * d.z > 196.0f) ZrObjBikeCrash(bike);
            } else {
                ZrObjBikeCrash(bike);
            }
        }
    }
    // Updated for every bike and mode, so the next comparison never uses an older velocity.
    bike->prevFrontVel = bike->front.motion.velocity;
}

void ZrObjBikeStuckRule(ZrObjBike* bike, float speed) {
    // The conditions must hold without a break, as one failing call restarts the count.
    if (!(speed < 25.0f / 18.0f && bike->throttleOn && bike->airTime == 0.0f && !KvGameStateFlagGet(kvGSFGRIDHOLD))) {
        bike->stuckTime = 0.0f;
        return;
    }
    bike->stuckTime += _zrgGGlobals.fFrameTime;
    if (bike->stuckTime > 1.0f) {
        bike->stuckTime = 0.0f;
        bike->offTrack = 0;
        ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
        // Unlike blink, this gives a bike that is already blinking a full new period.
        bike->blinking = 1;
        bike->blinkEnd = clock() + zrBLINKTIME;
        ZrObjBikeRespawn(bike);
    }
}
