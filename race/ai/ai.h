// Bikes the computer drives.
//
// The AI-physics bike (kind 0x23) moves, while its rider is on, by a cheap
// kinematic model: the front wheel's ground point runs along its heading at
// a scalar speed, falls onto the ground below it and pulls the rear wheel
// after it; the body follows the two points and leans into turns. A rider
// that comes off hands the bike to the base bike's full physics.
//
// The computer riders (kind 3) are built on it: once a frame they steer
// the heading toward their lane on the race line, react to the bike ahead
// and set the speed from the gate speeds and their skill.
//
// The computer bike layer (kind 0x21) drives a bike on the full wheel
// physics: the local player's bike runs on it while the computer has the
// controls, and always for the finish of the race.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "race/bike/bike.h"

struct BaDbTable;
struct ZrWaypoint;

// ---------------------------------------------------------------- AI-physics bike

struct ZrObjAIBike {
    ZrObjBike bike;
    float speed;         // along the front wheel's heading, track units per second
    float revRatio;      // speed / (gear x gear value); the engine voice's revs factor
    float acceleration;  // "aiphysics" values
    float gearValue;
    float cornerSpeed;
    float braking;
    float maxSpeed;
    uint32_t frontContact;  // the wheels touch the ground
    uint32_t rearContact;
    uint32_t raceEndSent;   // game clock of the last race-end message
};

// The model's defaults when the bike's "aiphysics" table lacks any row.
constexpr float zrAIBIKEACCELERATION = 1.0f;
constexpr float zrAIBIKEGEAR = 6.0f;
constexpr float zrAIBIKECORNERSPEED = 1.0f;
constexpr float zrAIBIKEBRAKING = 2.5f;
constexpr float zrAIBIKEMAXSPEED = 45.0f;
constexpr int32_t zrAIBIKETOPGEAR = 5;
constexpr float zrAIBIKERESPAWNDROP = 10.0f;  // below the current gate
constexpr uint32_t zrAIBIKERACEENDRESEND = 1000;  // ms

uint32_t ZrObjAIBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
// The real value of the row whose property column holds the name; 1, or 0
// when anything is missing or the value is not a finite number.
int ZrObjAIBikeGetProperty(const BaDbTable* table, const char* propertyColumn, const char* valueColumn,
                           float* out, const char* name);
// The five "aiphysics" values from the bike's description, all or none.
void ZrObjAIBikeReadProperties(ZrObjAIBike* bike);
// speed / (gear x gear value); 0 when that divisor is 0.
float ZrObjAIBikeRevRatio(const ZrObjAIBike* bike);
// The frame's motion in steps of at most 1/20 s.
void ZrObjAIBikeMove(ZrObjAIBike* bike);
void ZrObjAIBikeGroundStep(ZrObjAIBike* bike);
void ZrObjAIBikeFall(ZrObjAIBike* bike);
void ZrObjAIBikeGroundContact(ZrObjAIBike* bike);
void ZrObjAIBikeRearFollow(ZrObjAIBike* bike);
void ZrObjAIBikeOrient(ZrObjAIBike* bike);
// The target up vector of the lean; moves the steering value toward the
// front wheel's deflection.
void ZrObjAIBikeLean(ZrObjAIBike* bike, BaVector* up);
float ZrObjAIBikeSteerLimit(const ZrObjAIBike* bike);
// Gears 1 to 5 from the rev ratio.
void ZrObjAIBikeAutoGear(ZrObjAIBike* bike);
void ZrObjAIBikeSpinWheels(ZrObjAIBike* bike);
void ZrObjAIBikeTrail(ZrObjAIBike* bike, ZrWheel* wheel);
// 64 ms shown, 64 ms hidden while blinking; the blinking ends at blinkEnd.
void ZrObjAIBikeBlink(ZrObjBike* bike);

// The finish of a bike owned here: once its whole gates passed exceed laps
// x waypoints, the race time, race end 1, the race-end message and the
// rider's win or lose animation. 1 when the bike finished now.
int ZrObjBikeFinishCheck(ZrObjBike* bike);

// ---------------------------------------------------------------- computer riders

struct ZrObjAIRider;
typedef void (*ZrObjAIRiderSpeedRoutine)(ZrObjAIRider* rider);

struct ZrObjAIRider {
    ZrObjAIBike ai;
    float speedCap;   // upper bound of the target speed
    float skill;      // pace factor
    float lane;       // lateral offset from the race line
    float lookAhead;  // 5..9: reacts to the bike ahead within it
    uint32_t rethinkTime;  // game clock of the next skill swap
    ZrObjAIRiderSpeedRoutine speedRoutine;
};

constexpr float zrAIRIDERSPEEDCAP = 100.0f;
constexpr float zrAIRIDERLANEDRIFT = 7.874016e-6f;

uint32_t ZrObjAIRiderCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
// The skill of grid number g: maxskill - g x (maxskill - minskill) / N,
// N = MaxNumCompBikes (1 when that is 0).
float ZrObjAIRiderGridSkill(int32_t grid);
void ZrObjAIRiderSteer(ZrObjAIRider* rider);
void ZrObjAIRiderFollow(ZrObjAIRider* rider);
float ZrObjAIRiderTurnLimit(const ZrObjAIRider* rider, float sine);
// The point at the lane's offset from the race line along the gate's side.
void ZrWaypointLanePoint(const ZrWaypoint* waypoint, float lane, BaVector* out);
void ZrObjAIRiderSpeedDefault(ZrObjAIRider* rider);
void ZrObjAIRiderSpeedControl(ZrObjAIRider* rider, float limit);
float ZrObjAIRiderTargetSpeed(const ZrObjAIRider* rider, float limit);
void ZrObjAIRiderAccelerate(ZrObjAIRider* rider, float amount);
void ZrObjAIRiderDecelerate(ZrObjAIRider* rider, float amount);
void ZrObjAIRiderRethink(ZrObjAIRider* rider);
void ZrObjAIRiderSetRethink(ZrObjAIRider* rider);
void ZrObjAIRiderSwapSkill(ZrObjAIRider* rider);
// The two riders exchange skills (nothing unless both are kind 3).
void ZrObjAIRiderExchangeSkill(ZrObj* a, ZrObj* b);
// The bike n places away in race order, bouncing at either end.
ZrObjBike* ZrBikeListStep(ZrObjBike* bike, int32_t n);
// The gate speed word as wheel spin (0 when it is no finite number).
float ZrWaypointGateSpeed(const ZrWaypoint* waypoint);

// ---------------------------------------------------------------- computer bike layer

uint32_t ZrObjCompBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
// Speed factor 1 and the skill factor of the difficulty and the track's
// balance (two random draws).
void ZrObjCompBikeInitFactors(ZrObjCompBike* bike);
// A computer-driven sub-step before the base bike's own.
void ZrObjCompBikeStep(ZrObjBike* bike);
// Finish and, for the player's bike, the placing announcement; before the
// base post-update.
void ZrObjCompBikePostUpdate(ZrObjBike* bike);
void ZrObjCompBikeSteer(ZrObjCompBike* bike);
// The lateral target of the centring curve at lateral position x.
float ZrObjCompBikeLateralTarget(float x);

// ---------------------------------------------------------------- runs

// The benchmark ("-profile": automatic 0, "-autoprofile": 1) and the
// retail demo. Each opens a game, drives its frames and closes it; the
// result of KvGameClose, or 0 when the game does not open.
int ZrProfileRun(int32_t automatic);
double ZrProfilePass(int32_t locked, int32_t frames, int32_t display);
int ZrRetailDemoRun();
// The retail demo's timeline at E ms since its start: 1 when the logos show,
// and *quit set past its end.
int ZrRetailDemoLogos(int32_t elapsed, int* quit);

constexpr const char* zrPROFILEBANNER = "KESTOVA PERF MONITOR 1.1 (D3D) (MIRU3)";
constexpr int32_t zrPROFILEFRAMES = 1024;
constexpr uint32_t zrPROFILEFRAMEMS = 33;
constexpr uint32_t zrPROFILEAUTOCLOSE = 5000;

// Makes the seams of the game open, the bike, and the application reach
// these: computer riders, their skill swap, the computer-driven sub-step,
// and the two runs.
void ZrComputerRidersInstall();
