// Race progress: waypoint gates passed, the fraction of the current
// stretch, checkpoints in order (time and turbo), laps and their times, and
// the announcer's calls for the player's bike.
#pragma once

#include <cstdint>

#include "race/bike/bike.h"

// The time-limit ceiling ahead of the game clock (ms) and the timed laps.
constexpr int32_t zrTIMELIMITCEILING = 59000;
constexpr int32_t zrTIMEDLAPS = 3;

void ZrObjBikeUpdateProgress(ZrObjBike* bike);
// The current lap: whole gates passed over the track's waypoint count, plus
// one (1 before the first line, or without a track).
int32_t ZrObjBikeGetLap(ZrObjBike* bike);
// a / (b / c + a) held to 0..1, 0 when not finite (gates at right angles).
float ZrStretchFraction(float a, float b, float c);
