// The bike's force-feedback effects on the force-feedback joystick (device
// 1): "Engine", a periodic effect following the player bike's revs,
// "Damper", a resistance while the player bike exists, and "Knock", a short
// jolt for landings, walls, collisions, crashes and remounts. They are made
// from the project "common\kestova.ifr" of the data root at application
// start; every request below is skipped while force feedback is off or for
// an effect the project did not make.
#pragma once

#include <cstdint>

// The device the effects play on.
constexpr int32_t zrBIKEFFDEVICE = 1;

// Loads the project and makes the three effects; the on flag (0 when the
// device is not capable, not powered or the project does not load).
uint32_t ZrObjBikeFFOpen();
// Unloads the effects that were made; off.
void ZrObjBikeFFClose();
uint32_t ZrObjBikeFFGetOn();
// 1 with the value kept when 0.0 <= value <= 1.0, else 0 (NaN included).
int ZrObjBikeFFSetStrength(float value);
float ZrObjBikeFFGetStrength();

// The effect slots ("Knock", "Engine", "Damper"); -1 while not made.
int32_t ZrObjBikeFFGetSlot(const char* name);

// The player bike's effects: Engine and Damper started (created) and
// stopped (destroyed); the engine's period queued for the revs, never
// below 30000.
void ZrObjBikeFFStart();
void ZrObjBikeFFStop();
void ZrObjBikeFFQueuePeriod(int32_t period);
// The engine effect's period for the revs: max(30000, 125000 - revs x 100).
int32_t ZrObjBikeFFEnginePeriod(float revs);
// A knock; with a direction, the angle in radians of its push first.
void ZrObjBikeFFKnock();
void ZrObjBikeFFKnockFrom(float angle);
// The knock from a direction already in effect units (x, y).
void ZrObjBikeFFKnockDirection(int32_t x, int32_t y);

// Back to the program-start state (tests).
void _zrObjBikeFFReset();
