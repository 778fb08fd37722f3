// The bike object: the base record that every bike kind (player, computer,
// AI-physics, remote) extends.
//
// So far the record holds the fields of the bike list, the race order, the
// grid, the lap clock, the race results, the bike and rider models with
// their shadows and the headlight; the engine, the rider animation and the
// rest of its race fields join it in their places as those parts of the
// bike are built.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "race/objects/objects.h"
#include "world/effects/shadows.h"

struct BaAtomic;
struct BaClump;
struct BaLight;
struct KvTrailQuad;
struct ZrBikeDesc;
struct ZrRiderDesc;
struct ZrRiderCollision;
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

struct ZrObjBike {
    ZrObj header;     // its frame is the bike model's root frame
    BaClump* clump;   // the bike's model instance; its user data is the bike
    BaLink raceLink;  // membership of the bike list (race order)
    uint32_t slot;    // the rider's network player slot
    BaFrame* partFrame4;  // the model's part 4 (rear swing arm)
    BaFrame* steerFrame;  // the model's part 8: fork and front wheel, turned by the steering
    KvShadow shadow;       // the bike's blob shadow
    KvShadow riderShadow;  // the rider's own, cast while the rider is thrown
    ZrBikeDesc* bikeDesc;
    ZrRiderDesc* riderDesc;
    const ZrRiderCollision* riderCollision;  // the rider model's collision spheres
    BaAtomic* riderAtomic;       // the rider model's instance
    BaFrame* riderFrame;         // root frame of the thrown rider
    BaFrame* riderChildFrame;    // carries the rider model while thrown
    ZrWheel front;
    ZrWheel rear;  // its matrix is the bike's body matrix
    BaAtomic* beamAtomic;  // the headlight beam, drawn while the lights are on
    BaLight* light;        // the headlight, kind 3
    uint32_t lightsOn;
    uint32_t beamShown;
    ZrHeadlight headlight;
    float trackDistance;    // whole waypoint gates passed
    float stretchFraction;  // fraction of the current waypoint stretch
    float raceProgress;  // trackDistance + stretchFraction; the sort key
    // The start order on the grid: from the number of players - 2 for the
    // first player record down to -1 for the last.
    int32_t gridValue;
    ZrWaypoint* waypoint;        // the current waypoint
    ZrWaypoint* nextCheckpoint;  // the next checkpoint to pass
    uint32_t lapTime[3];  // laps 1 to 3, ms
    uint32_t raceTime;    // at the finish, ms
    uint32_t lapStart;    // game clock at the start of the current lap
    uint32_t raceStart;   // game clock at the start of the race
    uint32_t timeLimit;   // game clock at which the checkpoint time runs out
    int32_t position;      // 1 = leading
    int32_t prevPosition;  // the position of the previous race-order pass
    uint32_t raceEnd;      // ZrRaceEndType
    float ambientLevel;  // ambient lighting of the models (read by their draw callbacks)
    float midLevel;      // the description's third lighting value
    float directLevel;   // directional lighting of the models
    uint32_t turboHeld;    // the turbo control is held
    float turboReserve;    // turbo seconds left
};

// 1 while the rider model hangs on the bike's root frame (the rider sits
// on the bike), 0 while thrown or without a rider.
int ZrObjBikeIsRiderOn(const ZrObjBike* bike);

// The checkpoint clock: the bike's time runs out ms milliseconds after the
// current game clock.
void ZrObjBikeSetTimeLimit(ZrObjBike* bike, uint32_t ms);
