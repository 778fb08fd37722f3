// Contacts besides the tyres: the ridden bike's collision spheres against
// the world, bike against bike (speeds exchanged, the pair pushed apart,
// riders knocked off), and after a crash the riderless bike and the thrown
// rider as two free rigid bodies that bounce and slide on the world.
#pragma once

#include <cstdint>

#include "engine/atomics/atomics.h"
#include "engine/collision/collision.h"
#include "engine/maths/maths.h"
#include "race/bike/bike.h"

// The push of a touching sphere out of a wall, the separation step of two
// bikes and the distance below which bikes of one heading ride alongside.
constexpr float zrBODYWALLPUSH = 0.001f;
constexpr float zrBIKESEPARATION = 0.05f;
constexpr float zrBIKEALONGSIDE = 2.1f;
// Knock-off speeds: the relative front speed of a crossing, the summed
// exchange nose to tail.
constexpr float zrKNOCKCROSSING = 2.0f;
constexpr float zrKNOCKNOSETAIL = 20.0f;

// The ridden bike's collision spheres against the world: both wheels move
// out of what they touch and lose only their velocity into it.
void ZrObjBikeBodyCollide(ZrObjBike* bike);
// The overlap callback of a bike's first atomic; 1. Atomics of clumps that
// are not bikes are passed over.
int ZrObjBikeCollideCallBack(BaAtomic* a, BaAtomic* b, float distance);
void ZrObjBikeCollide(ZrObjBike* a, ZrObjBike* b, const BaVector* normal, const BaVector* point);
void ZrObjBikeCollideResponse(ZrObjBike* a, ZrObjBike* b);
// The two velocities swap their parts along the unit axis; the change of a.
float ZrVelocityExchange(BaVector* a, BaVector* b, const BaVector* axis);
// A local bike whose rider is on comes off (message 17 with 0).
void ZrObjBikeKnockOff(ZrObjBike* bike);

// One sub-step of the riderless bike and the thrown rider.
void ZrObjBikeTumbleStep(ZrObjBike* bike);
void ZrObjBikeTumbleBody(ZrObjBike* bike);
void ZrObjBikeTumbleWheel(ZrObjBike* bike, ZrWheel* wheel);
void ZrObjBikeRiderFlight(ZrObjBike* bike);

// 1 and the contact point when the wheel disc (the radius about the centre,
// in the plane across the wheel matrix's right axis) touches the hit's
// triangle.
int ZrSphereTriangleContact(const BaCollisionHit* hit, const BaMatrix* wheel, const BaVector* centre, float radius,
                            BaVector* point);
// The impulse that turns the contact point's speed into the normal (arm
// from the body's position) into e times itself, shared between the
// velocity (mass from its motion) and the angular velocity (inertia); the
// impulse, 0 when there is none (moving apart, or an arm along the normal).
float ZrRigidBodyImpulse(ZrMotion* velocity, ZrMotion* angular, float inertia, const BaVector* normal,
                         const BaVector* arm, float e);
// Stops the contact point's motion along the direction, or, when that takes
// more than the limit's force over the step, pushes with the limit.
void ZrRigidBodyFriction(ZrMotion* velocity, ZrMotion* angular, float inertia, const BaVector* direction,
                         const BaVector* arm, float limit);
