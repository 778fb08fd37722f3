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
struct ZrObj;
struct ZrObjBike;
struct ZrSurfaceParticles;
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
    int32_t (*SurfaceId)(const BaCollisionHit* hit);  // stand-in: 0 (ground)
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
    // Replays (race/replay/replay.h, the defaults).
    void (*ReplayBikeCreate)(ZrObjBike* bike);
    void (*ReplayBikeDestroy)(ZrObjBike* bike);
    void (*ReplayBikeUpdate)(ZrObjBike* bike);
    uint32_t (*ReplaysOn)();  // recording or playing is enabled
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
    // What the bike's contacts, crashes and collisions start in the race
    // world: sound effects (by effect number, on a frame, with the owner
    // slot or -1) and the looping ones (the handle stays set while it
    // plays, -1 when none); the steering's engine-sound load; the
    // force-feedback "Knock", queued, after the direction (x, y) when
    // given; the particles a wheel raises (the surface's record, null when
    // the table is off; whether it fires at that speed; sparks; a burst);
    // the sea's height (1 when the track has a sea); the handlers of the
    // spark showers and particle bursts (stand-ins: null, nothing made).
    void (*EffectsPlayAt)(int32_t effect, BaFrame* frame, int32_t owner, float volume);
    void (*EffectsLoopStart)(int32_t effect, int32_t* instance, float volume, float frequency);
    void (*EffectsLoopStop)(int32_t* instance);
    void (*EngineSoundAddLoad)(ZrObjBike* bike, float loadPerSecond);
    void (*FFKnock)(const int32_t* direction);
    const ZrSurfaceParticles* (*ParticlesFind)(int32_t surfaceId);
    int (*ParticlesTest)(const ZrSurfaceParticles* record, float speed, int32_t isFront);
    void (*ParticlesSpawnSparks)(ZrObjBike* bike, const ZrSurfaceParticles* record, const BaVector* point,
                                 BaVector* normal);
    void (*ParticlesSpawnBurst)(const ZrSurfaceParticles* record, const BaVector* wheelVelocity,
                                const BaVector* point, const BaCollisionHit* hit);
    int (*SeaHeight)(float* height);
    uint32_t (*SparksCallBack)(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
    uint32_t (*ParticlesCallBack)(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
    // The AI-physics kind's scalar speed along its heading (stand-in: null,
    // the bike has none).
    float* (*AIBikeSpeed)(ZrObjBike* bike);
};

// The table in force (never null).
ZrBikeSeams* ZrBikeSeamsGet();
// Puts every stand-in back.
void ZrBikeSeamsReset();
