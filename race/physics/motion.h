// Motion helpers of the bike physics and the race camera's spring view:
// a point mass advanced with the frame time, matrix integration, velocity
// damping, and the contact queries that turn the triangles of a world
// sphere query into a contact (closest point of a triangle, a wheel disc
// against the world, a sphere probe giving a push-out normal and depth).
//
// Every time-dependent helper reads _zrgGGlobals.fFrameTime, which during
// the simulation is the sub-step length. Main thread only; nothing here
// allocates.
#pragma once

#include <cstdint>

#include "engine/collision/collision.h"
#include "engine/maths/maths.h"
#include "race/bike/bike.h"

// The most hits ZrWheelTriangleContact takes (its contact bits live in one
// 32-bit mask) and the most triangles one probe looks at.
constexpr int32_t zrWHEELMAXHITS = 32;
constexpr int32_t zrPROBEMAXHITS = 8;

// velocity 0; mass; inverse mass = 1 / mass.
void ZrMotionInit(ZrMotion* motion, float mass);
// velocity += force x inverse mass x frame time.
void ZrMotionApplyForce(ZrMotion* motion, const BaVector* force);
// velocity += (arm x force) x inverse mass x frame time.
void ZrMotionApplyTorque(ZrMotion* motion, const BaVector* arm, const BaVector* force);
// Turns the matrix about its own position by the angular velocity and moves
// it by the velocity, over one frame time.
void ZrMatrixIntegrate(BaMatrix* matrix, const BaVector* angular, const BaVector* velocity);
// position += velocity x frame time.
void ZrMatrixTranslate(BaMatrix* matrix, const BaVector* velocity);
// vector x= factor ^ frame time (the factor is what is left after a second).
void ZrVectorDamp(BaVector* vector, float factor);
// 1 and the point where the segment a-b meets the plane n.x = d, going
// from one side to the other (an end on the plane counts); else 0.
int ZrSegmentPlaneCrossing(BaVector* out, const BaVector* a, const BaVector* b, const BaVector* n, float d);
// Moves the point to the nearest point of the triangle; the squared
// distance it moved. Degenerate edges are passed over.
float ZrTriangleClosestPoint(const BaVector* a, const BaVector* b, const BaVector* c, const BaVector* normal,
                             BaVector* point);
// The wheel disc of the radius about the centre in the plane with the
// normal w against the hit triangles (at most zrWHEELMAXHITS; only those
// whose surface is solid count). 1 when it touches one: the normal is the
// normalised sum of the touched triangles' normals and the push the
// distance the centre must move along it to bring every contact onto the
// rim. Each hit's point becomes its contact point.
int ZrWheelTriangleContact(float* push, BaVector* normal, BaCollisionHit* hits, int32_t count,
                           const BaVector* centre, float radius, const BaVector* w);
// 1 when the sphere touches a front-facing triangle of the current track's
// world: the normal (the kept triangles' normals summed and normalised)
// and, when asked for, the depth along it.
int ZrWorldProbeSphere(const BaVector* centre, float radius, float* depth, BaVector* normal);
