// Virtual voices and streamed sound, over the sound library.
//
// Voices: up to 32 positional sounds hung on engine frames. Each update
// ranks them by priority and distance from the listener frame and only the
// best ranked within the real-voice budget hold a sound instance, fed its
// position relative to the listener. Main thread only.
//
// Streams: a sound's samples played through a ring of four blocks that a
// worker thread per stream refills; the single-file player plays one WAV
// file at a time through a stream. A stream's slot is shared between the
// main thread and its worker under the slot's lock.
#pragma once

#include "platform/sound/sound.h"

#include <cstdint>

struct BaFrame;

// ---------------------------------------------------------------- voices

constexpr int32_t snMAXVOICES = 32;
constexpr uint32_t snVOICEOPEN = 42;
constexpr float snVOICEFAR = 12345.0f;  // no place at this distance or farther

struct SnVoice {
    BaFrame* frame;
    float position[3];
    int32_t id;        // -1 when free
    int32_t place;     // 1 for the best ranked; 0 none
    int32_t priority;  // 1 before 0; others get no place
    SnSound* sound;
    int32_t instance;  // -1 when none
    int32_t playRequested;
    int32_t playing;
    int32_t looped;
    int32_t positionSet;
    float frequency;
    float volume;
    float distance;
    float minDistance;
    float maxDistance;
};

void SnVoiceOpen();
void SnVoiceClose();
// -1 when the layer is closed, no slot is free, or frame or sound is null.
int32_t SnVoiceCreate(BaFrame* frame, SnSound* sound);
void SnVoiceDestroy(int32_t id);
void SnVoicePlay(int32_t id);
void SnVoicePlayLooped(int32_t id);
void SnVoiceSetPriority(int32_t id, int32_t priority);
void SnVoiceSetVolume(int32_t id, float decibels);
void SnVoiceSetFrequency(int32_t id, float hertz);
void SnVoiceSetMinDistance(int32_t id, float distance);
void SnVoiceSetMaxDistance(int32_t id, float distance);
void SnVoiceSetPosition(int32_t id, const float* position);
void SnVoiceSetUserValue(int32_t id, uint32_t value);
int32_t SnVoiceIsPlaying(int32_t id);
void SnVoiceSetListener(BaFrame* frame);
void SnVoiceSetListenerVelocity(const float* velocity);
void SnVoiceUpdate();

// The slot of a live voice (null for any other id); for tests and tools.
const SnVoice* _snVoiceGet(int32_t id);
int32_t _snVoiceBudget();

// ---------------------------------------------------------------- streams

constexpr int32_t snMAXSTREAMS = 4;
constexpr uint32_t snSTREAMOPEN = 42;
constexpr uint32_t snSTREAMBLOCK = 4096;
constexpr uint32_t snSTREAMBUFFERFLAGS = 0x101E0;  // volume, pan, frequency, notify, accurate cursor

enum : int32_t {
    snTHREADRUNNING = 0,
    snTHREADASKEDTOEND = 1,
    snTHREADENDED = 2,
};

void SnStreamOpen();
// -1 when the layer is closed, the header is null or holds no data, no slot
// is free or the ring cannot be made and started.
int32_t SnStreamCreate(const SnSoundImage* header, int32_t loop);
void SnStreamStop(int32_t id);
void SnStreamSetVolume(int32_t id, float decibels);
void SnStreamDestroy(int32_t id);
// Stops every stream and returns once their workers have ended.
void SnStreamClose();

// The block size for a block align: 4096 rounded up to whole frames.
uint32_t _snStreamBlockSize(uint32_t blockAlign);
// 1 with the bytes counted as played while the stream lives, else 0.
int _snStreamPlayed(int32_t id, uint32_t* played);

void SnStreamFileOpen();
void SnStreamFilePlay(const char* name, int32_t loop);
void SnStreamFileSetVolume(float decibels);
void SnStreamFileStop();
void SnStreamFileUpdate();
void SnStreamFileClose();
// The current stream's id, -1 when none.
int32_t _snStreamFileCurrent();
