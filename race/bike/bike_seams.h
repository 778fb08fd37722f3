// The bike's seams: what the bike object calls in the race world (filled by
// the world at program start, ZrWorldSeamsInstall) and in modules that are
// not part of the program yet (its physics, collisions and crashes, race progress,
// the replay buffer, tyre trails, name tags, engine sound and reverb, its
// force-feedback effects and the exhaust smoke). Each stand-in does nothing
// (or answers what a bike without the module would see); the module that is
// built takes its entries over.
#pragma once

#include <cstdint>

struct BaAtomic;
struct BaCollisionHit;
struct BaWorld;
struct KvSmokeTemplate;
struct ZrBikeDesc;
struct ZrRiderDesc;
struct ZrRiderSeq;
struct BaFrame;
struct BaVector;
struct ZrObjBike;
struct ZrWheel;

struct ZrBikeSeams {
    // The race world: the descriptions by name (null when none), the bike
    // and rider models put on a bike and taken off (1 / 0), and the rider's
    // sequences played on its model.
    ZrBikeDesc* (*BikeDescFind)(const char* name);
    ZrRiderDesc* (*RiderDescFind)(const char* name);
    int (*BikeInstanceCreate)(ZrObjBike* bike, ZrBikeDesc* desc, int32_t level);
    void (*BikeInstanceDestroy)(ZrObjBike* bike);
    int (*RiderInstanceCreate)(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level);
    void (*RiderInstanceDestroy)(ZrObjBike* bike);
    void (*RiderSeqStart)(const ZrRiderSeq* sequence, BaAtomic* atomic);
    int (*RiderSeqStep)(const ZrRiderSeq* sequence, BaAtomic* atomic, float step);
    void (*RiderSeqSetPosition)(const ZrRiderSeq* sequence, BaAtomic* atomic, float position);
    // The current track: the surface flags of a hit polygon (stand-in:
    // solid), drag and friction and its world (stand-in: none).
    uint32_t (*SurfaceFlags)(const BaCollisionHit* hit);
    float (*SurfaceDrag)(const BaCollisionHit* hit);      // stand-in: 1 (keeps all)
    float (*SurfaceFriction)(const BaCollisionHit* hit);  // stand-in: 1
    BaWorld* (*TrackWorld)();
    // Physics (a ridden bike's sub-step and its place settling), the
    // riderless tumble, crash and remount, the crash check of the
    // post-update and the put-back.
    void (*PhysicsStep)(ZrObjBike* bike);
    void (*TumbleStep)(ZrObjBike* bike);
    void (*Orient)(ZrObjBike* bike);
    void (*WheelBaseLink)(ZrObjBike* bike);
    void (*Turbo)(ZrObjBike* bike, uint32_t held);
    void (*Crash)(ZrObjBike* bike);
    void (*Remount)(ZrObjBike* bike);
    void (*CrashCheck)(ZrObjBike* bike);
    // Race progress: gates and laps (stand-in: lap 1).
    void (*UpdateProgress)(ZrObjBike* bike);
    int32_t (*GetLap)(ZrObjBike* bike);
    // Replays.
    void (*ReplayBikeCreate)(ZrObjBike* bike);
    void (*ReplayBikeDestroy)(ZrObjBike* bike);
    void (*ReplayBikeUpdate)(ZrObjBike* bike);
    uint32_t (*ReplaysOn)();  // recording or playing is enabled (stand-in: 0)
    // Tyre trails.
    void (*TrailInit)(ZrWheel* wheel);
    void (*TrailRelease)(ZrWheel* wheel);
    void (*TrailUpdate)(ZrWheel* wheel);
    // Rider name tags: 1 / 0.
    int (*RiderNamesAdd)(ZrObjBike* bike, const char* name);
    void (*RiderNamesRemove)(ZrObjBike* bike);
    // Engine sound and reverb.
    int (*EngineSoundCreate)(ZrObjBike* bike);
    void (*EngineSoundDestroy)(ZrObjBike* bike);
    void (*EngineSoundUpdate)(ZrObjBike* bike);
    void (*ReverbSetEnvironment)(int32_t environment);
    // The player bike's force-feedback effects "Engine" and "Damper":
    // started, stopped, and the engine's period queued (microseconds).
    void (*FFEffectsStart)();
    void (*FFEffectsStop)();
    void (*FFEnginePeriod)(int32_t period);
    // The computer driving of the player bike (message 3 while the
    // computer has the controls): one sub-step.
    void (*CompBikeStep)(ZrObjBike* bike);
    // The player's controls: read the inputs, apply them to the bike.
    void (*ControlsRead)(ZrObjBike* bike);
    void (*ControlsApply)(ZrObjBike* bike);
    // An exhaust smoke emitter at a pipe of the bike.
    void (*SmokeEmit)(const KvSmokeTemplate* smoke, const BaVector* position, BaFrame* frame,
                      const BaVector* velocity);
};

// The table in force (never null).
ZrBikeSeams* ZrBikeSeamsGet();
// Puts every stand-in back.
void ZrBikeSeamsReset();
