// Crash, remount and put-back: a bike that turns over or whose front wheel's
// velocity jumps comes off, tumbles until a deadline and is put back at its
// waypoint, blinking; a bike stuck with the throttle on is put back too.
#pragma once

#include <cstdint>

#include "race/bike/bike.h"

constexpr uint32_t zrCRASHTIME = 3000;   // ms down before the put-back
constexpr uint32_t zrVOIDSHORTEN = 250;  // ms taken off per frame over nothing
constexpr uint32_t zrBLINKTIME = 2000;

// The post-update's crash test and the put-back of a crashed bike.
void ZrObjBikeCrashCheck(ZrObjBike* bike);
void ZrObjBikeCrash(ZrObjBike* bike);
void ZrObjBikeTumbleStart(ZrObjBike* bike);
void ZrObjBikeRemount(ZrObjBike* bike);
// Puts the bike back between its previous and current gates on the ground
// (grid slot 0 without a waypoint) with the place message.
void ZrObjBikeRespawn(ZrObjBike* bike);
// Puts the camera object 20 units behind the bike, looking down 10
// degrees (place, then update); the camera handler's answer.
uint32_t ZrObjBikeCameraPlace(ZrObjBike* bike, ZrObj* camera);
// The stuck rule of a ridden bike's sub-step, with its mean forward speed.
void ZrObjBikeStuckRule(ZrObjBike* bike, float speed);
