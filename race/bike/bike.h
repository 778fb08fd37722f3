// The bike object: the base record that every bike kind (player, computer,
// AI-physics, remote) extends.
//
// The base record carries the whole physical state in its two wheel units,
// the rider animation, the engine and gearbox, the race progress and the
// models; the computer bike and the local player's bike extend it.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "race/app/globals.h"
#include "race/objects/objects.h"
#include "world/effects/shadows.h"

struct BaAtomic;
struct BaClump;
struct BaLight;
struct BaRaster;
struct KvTrailQuad;
struct ZrBikeDesc;
struct ZrRiderDesc;
struct ZrRiderCollision;
struct ZrRiderSeq;
struct KvSmokeTemplate;
struct ZrWaypoint;

enum ZrRaceEndType : uint32_t {
    zrRACEENDTYPENONE = 0,      // racing
    zrRACEENDTYPEFINISHED = 1,
    zrRACEENDTYPEQUIT = 2,      // retired
    zrRACEENDTYPETIMEOUT = 3,   // out of time
};

// The motion of a mass: velocity (or angular velocity), its inverse mass
// and its mass.
struct ZrMotion {
    BaVector velocity;
    float invMass;
    float mass;
};

// A wheel unit: it carries the physical state of one end of the bike.
struct ZrWheel {
    BaFrame* frame;      // the wheel model's frame
    BaFrame* partFrame;  // the second model part of that end
    ZrMotion motion;
    BaMatrix matrix;  // its position is the tyre's ground point
    float spin;       // radians per second; positive rolls forward
    float radius;
    float inertia;
    float restitution;
    float staticFriction;
    float dynamicFriction;
    uint32_t sliding;
    uint32_t trailContacts;  // touching the ground where marks are laid
    float slideTime;
    float airTime;
    KvTrailQuad* trailQuad;  // the tyre-mark quad it is laying, or null
};

// The headlight: the frame that places it and its point light source.
struct ZrHeadlight {
    BaFrame* frame;
    BaLightSource source;
};

// A textured rectangle about a screen point: pixel offsets and texture
// coordinates, in this order.
struct ZrScreenRect {
    float left, top;    // -half the width, -half the line height
    float uLeft, vBottom;
    float right, bottom;
    float uRight, vTop;
};
static_assert(sizeof(ZrScreenRect) == 32, "eight floats");

// The rider's name tag drawn over the bike in a network race.
struct KvRiderNameTag {
    ZrScreenRect rect;
    BaRaster* page;  // the name page that holds the name
    uint32_t time;   // game clock when last switched on
    uint32_t inView; // 1 after the last test found the rider in clear view
    uint32_t shown;  // 1 while drawn
};

// The bike's replay buffer.
struct ZrBikeReplay {
    uint32_t capacity;
    uint32_t count;
    uint32_t playIndex;
    void* records;  // capacity KvReplayRecord
    float prevRevs;  // playback: the revs eased from and to
    float nextRevs;
};

struct ZrObjBike {
    ZrObj header;     // its frame is the bike model's root frame
    BaClump* clump;   // the bike's model instance; its user data is the bike
    BaLink raceLink;  // membership of the bike list (race order)
    uint32_t slot;    // the rider's network player slot
    BaFrame* partFrame4;  // the model's part 4 (rear swing arm)
    BaFrame* steerFrame;  // the model's part 8: fork and front wheel, turned by the steering
    int32_t riderState;   // ZrRiderSeqId of the rider animation
    const ZrRiderSeq* riderSeq;  // the sequence shown (null when the rider has none)
    float posePos;        // a pose position in keys, or a blend fraction
    float poseFrom;
    float poseTo;
    uint32_t specialAnim;    // the special sequence being played
    uint32_t specialReturn;  // the state to go back to after it
    ZrMotion riderVel;    // the thrown rider's body
    ZrMotion riderSpin;
    uint32_t blinking;    // 1 while the bike blinks after a put-back
    uint32_t blinkEnd;    // game clock when the blinking ends
    ZrMotion tumbleVel;   // the riderless bike
    ZrMotion tumbleSpin;
    float savedDistance;          // track distance saved at a crash
    ZrWaypoint* savedWaypoint;    // current waypoint saved at a crash
    uint32_t lastDust;            // game clock of the last crash-dust puff
    KvShadow shadow;       // the bike's blob shadow
    KvShadow riderShadow;  // the rider's own, cast while the rider is thrown
    ZrBikeDesc* bikeDesc;
    ZrRiderDesc* riderDesc;
    const ZrRiderCollision* riderCollision;  // the rider model's collision spheres
    BaAtomic* riderAtomic;       // the rider model's instance
    KvRiderNameTag nameTag;
    BaFrame* riderFrame;         // root frame of the thrown rider
    BaFrame* riderChildFrame;    // carries the rider model while thrown
    uint32_t respawnAt;          // game clock after which a crashed bike is put back
    BaVector prevFrontVel;       // front wheel velocity of the previous post-update
    ZrWheel front;
    ZrWheel rear;  // its matrix is the bike's body matrix
    float steerAngle;      // degrees
    BaAtomic* beamAtomic;  // the headlight beam, drawn while the lights are on
    BaLight* light;        // the headlight, kind 3
    uint32_t lightsOn;
    uint32_t beamShown;
    ZrHeadlight headlight;
    float revs;            // the engine's angular speed
    int32_t gear;          // 0 neutral, 1..6
    float gearFactor[6];   // gears 1..6: 1 / (gear ratio x final ratio)
    float steerInput;      // -1..1, positive to the left
    float trackDistance;    // whole waypoint gates passed
    float stretchFraction;  // fraction of the current waypoint stretch
    float raceProgress;  // trackDistance + stretchFraction; the sort key
    // The start order on the grid: from the number of players - 2 for the
    // first player record down to -1 for the last.
    int32_t gridValue;
    ZrWaypoint* waypoint;        // the current waypoint
    ZrWaypoint* nextCheckpoint;  // the next checkpoint to pass
    uint32_t offTrack;     // 1 while the front wheel is outside a road edge
    uint32_t offTrackEnd;  // game clock at which an off-track bike is put back
    uint32_t lapTime[3];  // laps 1 to 3, ms
    uint32_t raceTime;    // at the finish, ms
    uint32_t lapStart;    // game clock at the start of the current lap
    uint32_t raceStart;   // game clock at the start of the race
    uint32_t timeLimit;   // game clock at which the checkpoint time runs out
    int32_t position;      // 1 = leading
    int32_t prevPosition;  // the position of the previous race-order pass
    uint32_t raceEnd;      // ZrRaceEndType
    uint32_t ghostData[2];  // time-trial ghost words
    uint32_t engineSound;   // engine sound instance
    float engineLoad;       // engine-sound load, -7000..7000
    float revsFactor;       // computer and remote bikes: the engine voice's revs factor
    int32_t brakeSound;     // looping effect handles, -1 when none
    int32_t skidSound;
    float shiftKick;        // engine-sound offset left by gear changes
    float wallCosine;
    float wallLimit;
    uint32_t groundSurface;
    uint32_t wallSurface;
    float contactLevel;     // 1.0 on any wheel contact, falls without
    ZrBikeReplay replay;
    uint32_t visible;       // 1 when the bike is shown
    float ambientLevel;  // ambient lighting of the models (read by their draw callbacks)
    float midLevel;      // the description's third lighting value
    float directLevel;   // directional lighting of the models
    float airTime;       // seconds since any wheel last touched the ground
    BaVector lastNormal; // normal of the last ground contact
    float turboRest;     // seconds since the turbo last fired
    float stuckTime;     // seconds the bike has been stuck
    uint32_t turboHeld;    // the turbo control is held
    uint32_t throttleOn;   // the throttle is applied
    float turboReserve;    // turbo seconds left
};

// The bike a computer can drive on the full wheel physics.
struct ZrObjCompBike {
    ZrObjBike bike;
    float speedFactor;  // multiplies the gate speed
    float skillFactor;
};

// The local player's bike.
struct ZrObjPlayerBike {
    ZrObjCompBike comp;
    KvPlayerSettings settings;  // the player's own copy (the controls latch shifts in it)
    uint32_t wrongWay;          // 1 while riding against the track
    float moveScore;            // overtaking score
};

// The parameters of a bike's create message, built by the game open.
struct ZrBikeCreateParams {
    uint32_t slot;                    // network player slot
    char bikeName[kvDESCNAMESIZE];    // bike description
    char riderName[kvDESCNAMESIZE];   // rider description
    uint32_t gender;                  // 1 female
    KvPlayerSettings settings;        // the player's settings record
    int32_t startOrder;               // the grid slot minus one
};

// ---------------------------------------------------------------- the object

// The base bike's handler (messages 1-4, 7-9, 16-18, 20, 21) and the local
// player's bike's (type 5), which runs the base for what it does not
// finish itself.
uint32_t ZrObjBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
uint32_t ZrObjPlayerBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

// The crash-dust template; 1. Close does nothing.
int ZrObjBikeOpen();
void ZrObjBikeClose();
const KvSmokeTemplate* ZrObjBikeGetDustTemplate();

void ZrObjBikeSaveVelocity(ZrObjBike* bike);
// Restitution, frictions, gear factors and wheel masses from the
// description's physics block.
void ZrObjBikeSetPhysics(ZrObjBike* bike, const float* physics);
void ZrWheelInit(ZrWheel* wheel);
void ZrWheelSetMass(ZrWheel* wheel, float bodyMass, float wheelMass);
void ZrWheelSetPosition(ZrWheel* wheel, const BaVector* point);
// The largest reach of the description's collision spheres (0 without).
float ZrBikeDescGetCollisionRadius(const ZrBikeDesc* desc);
// The clump's first atomic collides with that bounding radius; the others
// don't collide.
void ZrObjBikeSetCollisionBounds(ZrObjBike* bike, const ZrBikeDesc* desc);
int ZrObjBikeLightsAreOn(const ZrObjBike* bike);
void ZrObjBikeLightsOn(ZrObjBike* bike);
void ZrObjBikeLightsOff(ZrObjBike* bike);
// The player settings of a network slot, decoded; 0 when the slot has none.
int ZrObjBikeGetPlayerSettings(uint32_t slot, KvPlayerSettings* out);

// The bike-state race message.
constexpr uint32_t zrBIKESTATEMESSAGEID = 24;
constexpr uint32_t zrBIKESTATEMESSAGESIZE = 36;
// The bytes of message 24 for the bike, with the serial and race time given.
void ZrObjBikeStateToWire(const ZrObjBike* bike, uint32_t serial, int32_t raceTime, uint8_t* wire);

// 1 while the rider model hangs on the bike's root frame (the rider sits
// on the bike), 0 while thrown or without a rider.
int ZrObjBikeIsRiderOn(const ZrObjBike* bike);

// ---------------------------------------------------------------- engine and gearbox

// shiftKick's change at an up-shift (minus) and a down-shift (plus).
constexpr float zrBIKESHIFTKICK = 5000.0f;
// The torque curve's floor, as a fraction of the maximum revs.
constexpr float zrBIKETORQUEFLOOR = 0.6f;

// The throttle (amount 0..1) raises the revs for the frame time, only
// while they are below the maximum.
void ZrObjBikeThrottle(ZrObjBike* bike, float amount);
// One sub-step of the engine against the rear wheel: through the gear they
// move to a common speed keeping their combined angular momentum; then the
// engine friction bleeds the revs (also in neutral).
void ZrObjBikeDriveCouple(ZrObjBike* bike);
// The automatic gearbox: up (only when allowUp) within 1..6 and down to no
// lower than 1, from how well engine and rear wheel agree and the revs; no
// shift from neutral or with the rear wheel at rest.
void ZrObjBikeAutoGear(ZrObjBike* bike, int allowUp);
// Both brakes at the amount of their full torque; a wheel stops at 0.
void ZrObjBikeBrake(ZrObjBike* bike, float amount);
void ZrWheelBrake(ZrWheel* wheel, float torque);
// A gear change moves shiftKick; the player's 1-2 and 5-6 up-shifts puff.
void ZrObjBikeSetGear(ZrObjBike* bike, int32_t gear);
void ZrObjBikeShiftPuff(ZrObjBike* bike);

// ---------------------------------------------------------------- rider animation

// riderState = id and the rider's sequence for it shown; not restarted.
void ZrObjBikeSetRiderAnim(ZrObjBike* bike, int32_t id);
// A special sequence (WIN, LOSE, ANNOYED) blended into fast riding: 1 when
// started, 0 when the rider is not in FAST_MOVE.
int ZrObjBikeRiderSpecial(ZrObjBike* bike, int32_t id);
// The rider's state machine, once a frame.
void ZrObjBikeRiderAnimUpdate(ZrObjBike* bike);
// Full brakes while the rider waits or stops.
void ZrObjBikeHoldBrakes(ZrObjBike* bike);
// The machine's helpers. Step: 1 while the shown sequence runs, 0 once it
// ended (a missing sequence has ended). Seek and blend: 1 while moving, 0
// once complete (at once for a state without a speed).
int ZrObjBikeRiderSeqStep(ZrObjBike* bike);
int ZrObjBikeRiderSeekPose(ZrObjBike* bike);
int ZrObjBikeRiderBlendPose(ZrObjBike* bike);
float ZrObjBikeRiderLeanPose(const ZrObjBike* bike);

// The checkpoint clock: the bike's time runs out ms milliseconds after the
// current game clock.
void ZrObjBikeSetTimeLimit(ZrObjBike* bike, uint32_t ms);
