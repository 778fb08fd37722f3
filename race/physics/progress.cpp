/*
 * Tracks how far a bike has come along the linked waypoint gates and handles what passing them
 * brings. ZrObjBikeUpdateProgress moves waypoint and trackDistance together, by at most one gate a
 * call, then adds the fraction of the current stretch. Laps are derived from trackDistance, so
 * passCheckpoint has to run before the gate is counted. Position speech follows last, for the
 * player in the normal game state.
 */
#include "race/physics/progress.h"

#include <cmath>

#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"
#include "world/track/trackdesc.h"

namespace {

// Negative before the gate, zero on it and positive beyond.
float gateDistance(const ZrWaypoint* w, const BaVector& p) {
    return p.x * w->direction.x + p.y * w->direction.y + p.z * w->direction.z - w->gateDistance;
}

bool isPlayer(const ZrObjBike* bike) { return bike->header.type == zrOBJTYPEPLAYERBIKE; }

void speech(int32_t id, int32_t queued) { ZrAppSeamsGet()->SpeechPlay(id, queued); }

enum {
    kSpeechCheckpoint = 42,
    kSpeechFirst = 47,
    kSpeechCatchUp = 48,
    kSpeechFinalLap = 49,
    kSpeechGoodMove = 56,
};

void passCheckpoint(ZrObjBike* bike, ZrWaypoint* w, ZrTrackDesc* track) {
    const uint32_t clock = _zrgGGlobals.nGameClock;
    const int32_t laps = track ? track->laps : 0;
    if (w->flags & zrWAYPOINTSTART) {
        // The gate is not counted yet, so this is the lap being finished: with 10 waypoints and a
        // trackDistance of 9 the slot is 0.
        const int32_t lap = ZrObjBikeGetLap(bike) - 1;
        if (lap >= 0 && lap < zrTIMEDLAPS) bike->lapTime[lap] = clock - bike->lapStart;
        bike->lapStart = clock;
        if (isPlayer(bike) && ZrObjBikeGetLap(bike) == laps - 1) speech(kSpeechFinalLap, 1);
    }
    if (w->flags & zrWAYPOINTCHECKPOINT) {
        bike->nextCheckpoint = w->nextCheckpoint;
        const uint32_t ceiling = clock + uint32_t(zrTIMELIMITCEILING);
        const uint32_t extended = bike->timeLimit + uint32_t(w->checkpointTime) * 1000u;
        // The signed difference orders the times even across a wrap of the clock: extended 4
        // against ceiling 4294967290 differs by 10, so the ceiling is taken.
        bike->timeLimit = int32_t(extended - ceiling) > 0 ? ceiling : extended;
        if (track) {
            float reserve = bike->turboReserve + track->turboTimePerCheck;
            if (reserve > track->turboTimeMax) reserve = track->turboTimeMax;
            // The cap never lowers a reserve that is already above it.
            if (reserve > bike->turboReserve) bike->turboReserve = reserve;
        }
        const int32_t lap = ZrObjBikeGetLap(bike);
        const bool finishLine = (w->flags & zrWAYPOINTSTART) && lap >= laps - 1;
        if (lap < laps + 1 && isPlayer(bike) && !finishLine) speech(kSpeechCheckpoint, 1);
    }
}

void announce(ZrObjBike* bike) {
    // Valid only for a player bike, which the caller checks.
    auto* player = reinterpret_cast<ZrObjPlayerBike*>(bike);
    if (bike->trackDistance >= 1.0f && bike->position != bike->prevPosition) {
        if (bike->position == 1)
            speech(kSpeechFirst, 0);
        else if (!ZrBikeListGetNext(bike))
            speech(kSpeechCatchUp, 0);
    }
    if (bike->position < bike->prevPosition) {
        player->moveScore += 1.0f;
        bike->prevPosition = bike->position;
    } else if (bike->position > bike->prevPosition) {
        player->moveScore -= 1.0f;
        bike->prevPosition = bike->position;
    }
    // The score fades by 1 a second, so from zero it takes three gains within a second to pass 2.
    // The drop to -5 then holds the next praise back.
    if (player->moveScore > 2.0f) {
        speech(kSpeechGoodMove, 0);
        player->moveScore = -5.0f;
    }
    const float dt = _zrgGGlobals.fFrameTime;
    if (player->moveScore > 0.0f)
        player->moveScore = std::fmax(0.0f, player->moveScore - dt);
    else if (player->moveScore < 0.0f)
        player->moveScore = std::fmin(0.0f, player->moveScore + dt);
}

}  // namespace

float ZrStretchFraction(float a, float b, float c) {
    // With a = 3 behind, b = 1 ahead and parallel gates (c = 1) this is 0.75. A 0 / 0 is not
    // finite and yields 0.
    const float f = a / (b / c + a);
    if (!std::isfinite(f)) return 0.0f;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

int32_t ZrObjBikeGetLap(ZrObjBike* bike) {
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    const int32_t count = track && track->waypoints ? track->waypoints->count : 0;
    if (count <= 0) return 1;
    int32_t whole = BaFloatToInt(bike->trackDistance);
    // Backing up behind the start still counts as lap 1.
    if (whole < 0) whole = 0;
    return whole / count + 1;
}

void ZrObjBikeUpdateProgress(ZrObjBike* bike) {
    ZrWaypoint* w = bike->waypoint;
    if (!w || !w->prev || !w->next) return;
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    const BaVector& point = bike->front.matrix.pos;
    if (gateDistance(w, point) >= 0.0f) {
        // Only the expected checkpoint pays out; other gates just move the count.
        if (w == bike->nextCheckpoint) passCheckpoint(bike, w, track);
        bike->trackDistance += 1.0f;
        bike->waypoint = w->next;
    } else if (gateDistance(w->prev, point) < 0.0f) {
        bike->trackDistance -= 1.0f;
        bike->waypoint = w->prev;
    }
    // Read again, since the step above may have changed the stretch.
    w = bike->waypoint;
    const ZrWaypoint* p = w->prev;
    const float a = point.x * p->direction.x + point.y * p->direction.y + point.z * p->direction.z - p->gateDistance;
    const float b = w->gateDistance - (point.x * w->direction.x + point.y * w->direction.y + point.z * w->direction.z);
    const float c = p->direction.x * w->direction.x + p->direction.y * w->direction.y + p->direction.z * w->direction.z;
    bike->stretchFraction = ZrStretchFraction(a, b, c);
    bike->raceProgress = bike->trackDistance + bike->stretchFraction;
    if (isPlayer(bike) && KvGameStateGet() == kvGAMESTATENORMAL) announce(bike);
}
