// The ridden bike's motion: two wheel units integrated and resolved against
// the track world one after the other, held at the wheel base by a rigid
// link; the body oriented from the wheel positions and a lean into the
// turn; turbo thrust and steering.
#pragma once

#include <cstdint>

#include "race/bike/bike.h"

// One sub-step of a ridden bike.
void ZrObjBikePhysicsStep(ZrObjBike* bike);
// 0 when the wheel has been in the air for 0.2 s or more, else 1.
int ZrObjBikeWheelContact(ZrWheel* wheel, ZrObjBike* bike, int isFront);
void ZrObjBikeWheelBaseLink(ZrMotion* frontVel, BaMatrix* front, ZrMotion* rearVel, BaMatrix* rear, float wheelBase,
                            float airTime);
// The mean forward speed; fires the turbo while it is held on the ground.
float ZrObjBikeTurbo(ZrObjBike* bike, ZrMotion* frontVel, BaMatrix* front, ZrMotion* rearVel, BaMatrix* rear,
                     float airTime, uint32_t turboHeld, float* turboRest, float* turboReserve, const float* physics);
void ZrObjBikeGravity(ZrObjBike* bike);
void ZrObjBikeOrient(ZrObjBike* bike);
void ZrObjBikeLean(ZrObjBike* bike, BaVector* up);
// 1 and the radius of the turn, or 0 when not steering.
int ZrObjBikeTurnRadius(ZrObjBike* bike, float* radius);
void ZrObjBikeSteerAngle(ZrObjBike* bike, float torque);
// 1 when every divisor the physics takes from the block is usable (gear x
// final ratios, engine inertia, maximum revs, masses, turbo critical
// speed) and the wheel radii are above 0.
int ZrObjBikePhysicsValid(const float* physics, float frontRadius, float rearRadius);
// Makes the bike seams' physics entries these.
void ZrBikePhysicsInstall();
