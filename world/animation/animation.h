// Moving track scenery: models that follow a spline path while playing
// their morph animation (optionally with a looping positional sound), and
// rotors whose parts spin about fixed axes. Each is a game object made by
// the race load from the track database's "animatio" table; its model,
// path and sound come from three per-track libraries ("clumps",
// "splines", "sounds"), an object's handle being its row index + 1.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "race/objects/objects.h"

struct BaClump;
struct BaDatabase;
struct BaPath;
struct BaWorld;
struct SnSound;
struct ZrTrackDesc;

// What the create message of the three kinds takes.
struct KvAnimationParams {
    BaWorld* world;
    BaDatabase* database;
    BaClump* clump;
    BaPath* path;
    float animationSpeed;   // morph time per second
    float forwardSpeed;     // path time per second
    int32_t animationNumber;  // row index + 1 in "animatio"
    float offset;           // starting path time
    SnSound* sound;
    float volume;           // dB, added to the effects level
    float frequency;        // read, not used
};

// Type 10 (11 and 12 build on it).
struct KvAnimation {
    ZrObj header;
    BaFrame* frame;  // the clone's root frame
    BaClump* clump;  // the clone
    BaPath* path;
    float forwardSpeed;
    float animationSpeed;
    float pathPosition;
};

// Type 11.
struct KvAnimationSound {
    KvAnimation animation;
    int32_t voice;  // -1 when none
    SnSound* sound;
};

struct KvRotorPart {
    BaVector axis;
    float speed;  // degrees per second
    BaFrame* frame;
};

// Type 12: the rotor parts follow the record.
struct KvRotor {
    KvAnimationSound animation;
    int32_t count;
    KvRotorPart parts[1];
};

// Path chunk handlers, registered at application open. 1 / 0.
int KvAnimationOpen();
void KvAnimationClose();

// The three libraries of a track: set up when its description is read,
// destroyed with it.
void KvAnimationResourcesInit(ZrTrackDesc* track);
void KvAnimationResourcesDestroy(ZrTrackDesc* track);
// Race load: splines, clumps and sounds from their tables, then the
// objects of "animatio". 1 (missing data means no animations).
int KvAnimationResourcesRead(ZrTrackDesc* track);
// Purge and failed load: the animation objects go, every sound instance
// stops and the libraries are emptied.
void KvAnimationResourcesClear(ZrTrackDesc* track);

// Reads a model and gives each geometry of n > 1 morph targets a cycle of
// keys lasting 1.0 of animation time. Null when it cannot be read.
BaClump* KvAnimationClumpLoad(const char* fileName);
// Creates the objects of "animatio" in the track's world.
void KvAnimationsRead(ZrTrackDesc* track);

uint32_t KvObjAnimationCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
uint32_t KvObjAnimationSoundCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
uint32_t KvObjRotorCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);
