// The motion of a bike that another machine owns: the states its owner
// sends (race message 24) kept as two samples, interpolated between them
// or extrapolated past the newer by at most 500 ms, and the shown state
// eased toward that target each frame.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct ZrRemoteState {
    int32_t time;  // the sender's race time, ms
    BaVector position;
    BaVector forward;  // unit, perpendicular to up
    BaVector up;       // unit
    float steering;    // -1..1
};

// The samples and the shown state of a remote bike.
struct ZrRemoteMotion {
    int32_t sampleCount;  // 0..2
    ZrRemoteState older;
    ZrRemoteState newer;
    ZrRemoteState shown;
};

constexpr int32_t zrREMOTEEXTRAPOLATEMS = 500;
constexpr float zrREMOTEEASE = 0.4f;

// Decodes the 36 bytes of a state message; 0 when a vector is zero or a
// number is not finite (out is then unchanged).
int ZrRemoteStateDecode(ZrRemoteState* out, const uint8_t* data);

// The sample to fill: with 0 or 1 samples the next free one (the count
// grows), with 2 the newer moves over the older and the newer slot is
// returned.
ZrRemoteState* ZrRemoteMotionNextSample(ZrRemoteMotion* motion);

// A received state: dropped (0) while the rider is off, when it does not
// decode, or when it is not newer than the newest sample. The first state
// also becomes the shown state.
int ZrRemoteMotionTake(ZrRemoteMotion* motion, const uint8_t* data, int riderOn);

// One frame at the race time now: with two samples of different times the
// target is S0 + (S1 - S0) k, k = e / T, e = now - S0.time, but T + 500 once
// now is more than 500 ms past S1; the shown state moves 0.4 of the way to
// it. velocity (when given) gets (S1 - S0) x 1000 / T. 0 when nothing moved.
int ZrRemoteMotionInterpolate(ZrRemoteMotion* motion, int32_t now, BaVector* velocity);

// Forgets both samples (placement).
void ZrRemoteMotionReset(ZrRemoteMotion* motion);

// ---------------------------------------------------------------- the object

struct ZrObjBike;
struct BaMatrix;

// A bike that another machine owns (kind 0x43), built on the AI-physics
// bike: while its rider is on, the frame follows the states above and the
// AI-physics frame update runs without its own motion and orientation;
// with the rider off, states are dropped and the base bike's physics runs.
struct ZrObjRemoteBike;
uint32_t ZrObjRemoteBikeCallBack(struct ZrObj* object, int32_t message, intptr_t a, intptr_t b);
// The motion of a remote bike (null for any other object).
ZrRemoteMotion* ZrObjRemoteBikeGetMotion(struct ZrObj* object);
// The frame takes the state: at = forward, right = unit(up x at),
// at = unit(right x up); then the wheels.
void ZrObjRemoteBikeApplyState(ZrObjBike* bike, const ZrRemoteState* state);
// Rear ground point = pos - rearOffset at - bodyHeight up; front = rear +
// wheel base at.
void ZrObjRemoteBikePlaceWheels(ZrObjBike* bike, const BaMatrix* body);
