// The sound device and the sound library.
//
// The device layer (SnDevice..., SnBuffer..., Sn3DBuffer...) is the only
// code that talks to the host's audio (host/audio): it opens one device
// for the whole program, sets up the primary buffer and the listener,
// measures the 3D voices the game may use, and offers small operations on
// buffers. Every operation does nothing (or answers 0 / null) while the
// device is closed or for a null buffer.
//
// The sound library turns WAV files into sound images, images into sounds
// with a master buffer, and plays sounds as instances addressed by ids.
// Callers record properties on an instance by code; SnUpdate applies them
// once per frame. Levels are decibels from -100 (silent) to 0 (full); the
// master volume and its fade apply to 3D sounds only.
//
// Main thread only, but for a buffer's lock, unlock, stop and release.
#pragma once

#include "host/audio/audio.h"

#include <cstdint>

struct HwWindow;
struct BaPool;

// ---------------------------------------------------------------- device

constexpr uint32_t snDEVICEOPEN = 42;

// Buffer flags of the buffers made from sample data.
constexpr uint32_t snBUFFER3DFLAGS = 0x200B2;          // mute at max, volume, frequency, 3D, static
constexpr uint32_t snBUFFER3DSOFTWAREFLAGS = 0x200BA;  // the same, in software
constexpr uint32_t snBUFFER2DFLAGS = 0xE0;             // volume, pan, frequency

extern uint32_t snGDeviceOpen;  // snDEVICEOPEN while open, else 0
extern HaDevice* lpGDirectSound;
extern HaBuffer* lpGPrimaryBuffer;
extern HaListener* lpGListener;
extern uint32_t nGMinSecondaryRate;
extern uint32_t nGMaxSecondaryRate;
extern uint32_t nGMaxHardware3DBuffers;
extern uint32_t nGHardware3DBuffers;
extern uint32_t bGPropertySetSupported;

int SnDeviceOpen(HwWindow* window);
void SnDeviceClose();
void SnDeviceUpdate();
void SnListenerCommit();

HaBuffer* SnBufferCreate3D(const void* samples, int32_t frames, int32_t bitsPerFrame, int32_t rate);
HaBuffer* SnBufferCreate3DSoftware(const void* samples, int32_t frames, int32_t bitsPerFrame,
                                   int32_t rate);
HaBuffer* SnBufferCreate2D(const void* samples, int32_t frames, int32_t bitsPerFrame, int32_t rate,
                           int32_t channels);
HaBuffer* SnBufferCreateFromDesc(const HaBufferDesc* desc);
HaBuffer* SnBufferDuplicate(HaBuffer* buffer);
int SnBufferRestore(HaBuffer* buffer);
int SnBufferLock(HaBuffer* buffer, uint32_t writeCursor, uint32_t bytes, void** part1, uint32_t* size1,
                 void** part2, uint32_t* size2, uint32_t flags);
int SnBufferUnlock(HaBuffer* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2);
HaNotify* SnBufferGetNotify(HaBuffer* buffer);
int SnNotifySetPositions(HaNotify* notify, uint32_t count, const HaPositionNotify* positions);
// The 3D side, its cone turned to (0, 0, 1).
HaBuffer3D* SnBufferGet3D(HaBuffer* buffer);
int SnBufferSetCurrentPosition(HaBuffer* buffer, uint32_t offset);
int SnBufferPlay(HaBuffer* buffer);
int SnBufferPlayLooped(HaBuffer* buffer);
void SnBufferSetVolume(HaBuffer* buffer, int32_t volume);  // hundredths of a dB
void SnBufferSetPan(HaBuffer* buffer, int32_t pan);        // -10000 .. 10000
// Clamped to the device's secondary rates (each side only when reported).
int SnBufferSetFrequency(HaBuffer* buffer, uint32_t frequency);
void SnBufferStop(HaBuffer* buffer);
void SnBufferGetStatus(HaBuffer* buffer, uint32_t* status);
int SnBufferGetCaps(HaBuffer* buffer, HaBufferCaps* caps);
// immediate 1 applies at once, any other value waits for the commit.
void Sn3DBufferSetPosition(HaBuffer3D* buffer3d, const float* xyz, int32_t immediate);
void Sn3DBufferSetVelocity(HaBuffer3D* buffer3d, const float* xyz, int32_t immediate);
void Sn3DBufferSetMinDistance(HaBuffer3D* buffer3d, float distance, int32_t immediate);
void Sn3DBufferSetMaxDistance(HaBuffer3D* buffer3d, float distance, int32_t immediate);
// Always deferred.
void Sn3DBufferSetConeAngles(HaBuffer3D* buffer3d, uint32_t inside, uint32_t outside);
void Sn3DBufferModeOff(HaBuffer3D* buffer3d);
void Sn3DBufferModeOn(HaBuffer3D* buffer3d);
void SnBufferRelease(HaBuffer* buffer);
void Sn3DBufferRelease(HaBuffer3D* buffer3d);
void SnNotifyRelease(HaNotify* notify);

// ---------------------------------------------------------------- library records

constexpr int32_t snIMAGENAMESIZE = 128;
constexpr int32_t snMAXINSTANCES = 48;
constexpr uint32_t snPOOLBLOCK = 20;
constexpr int32_t snPATHSIZE = 200;   // the folder prefix, terminator included
constexpr int32_t snNAMESIZE = 256;   // prefix and name joined, terminator included

// Image flags.
constexpr uint32_t snIMAGEOWNSDATA = 1;

struct SnSoundImage {
    int32_t bitsPerFrame;  // block align x 8
    int32_t channels;
    int32_t frames;
    int32_t rate;
    uint32_t flags;
    int32_t blockAlign;
    int32_t dataSize;
    uint8_t* format;       // the whole "fmt " chunk of a compressed file, else null
    uint8_t* samples;
    char name[snIMAGENAMESIZE];
    uint32_t formatSize;   // bytes of format
};

struct SnSound {
    int32_t bufferSize;
    SnSoundImage header;  // samples: the sound's own copy
    HaBuffer* master;
    int32_t is3D;
    int32_t unbuffered;
    int32_t shared;
};

typedef void (*SnEndCallback)(int32_t id, void* data);

struct SnSoundInstance {
    int32_t id;  // -1 when free
    HaBuffer* buffer;
    HaBuffer3D* buffer3d;
    SnSound* sound;
    int32_t looped;
    int32_t playing;
    int32_t shared;
    int32_t modeOff;
    uint32_t pending;
    int32_t hasPrevious;
    float volume;
    float pan;
    float frequency;
    float position[3];
    float previous[3];
    float velocity[3];
    float minDistance;
    float maxDistance;
    int32_t coneInside;
    int32_t coneOutside;
    uint32_t userValue;
    SnEndCallback endCallback;
    void* callbackData;
};

enum SnSoundInstanceProperty : int32_t {
    snPROPVOLUME = 1,
    snPROPPAN = 2,
    snPROPFREQUENCY = 3,
    snPROPPOSITION = 4,
    snPROPVELOCITY = 5,
    snPROPMINDISTANCE = 6,
    snPROPMAXDISTANCE = 7,
    snPROPCONE = 8,
    snPROPPLAY = 10,
    snPROPPLAYLOOPED = 11,
    snPROPSTOP = 12,
    snPROPUSERVALUE = 13,
    snPROPRELEASE = 14,
    snPROPISPLAYING = 15,
    snPROP3DMODEON = 16,
    snPROP3DMODEOFF = 17,
};

// The derived velocity: position change per update times this.
constexpr float snVELOCITYSCALE = 1.666f;

extern int32_t nGHardwareVoices;

// ---------------------------------------------------------------- library

int SnOpen(HwWindow* window);
void SnClose();
void SnUpdate();
void SnSetMasterVolume(float decibels);
void SnFadeIn();
void SnSetUseHardware(int32_t flag);
int32_t SnIsOpen();
float SnGetMasterVolume();

// Refuses (0) a folder of 200 characters or more.
int SnSoundImageSetPath(const char* folder);
SnSoundImage* SnSoundImageRead(const char* name);
int SnSoundImageDestroy(SnSoundImage* image);

SnSound* SnSoundCreate();
SnSound* SnSoundCreateUnbuffered();
SnSound* SnSoundCreate3D();
int SnSoundSetImage(SnSound* sound, SnSoundImage* image);
void SnSoundDestroy(SnSound* sound);

int32_t SnSoundInstanceCreate(SnSound* sound, SnEndCallback endCallback, void* callbackData);
int SnSoundInstanceSetProperty(int32_t id, int32_t code, void* value, void* extra);
SnSoundInstance* SnSoundInstanceGet(int32_t id);
void SnSoundInstanceSetAll(int32_t code, void* value, void* extra);

// ---------------------------------------------------------------- WAV reading

struct BaStream;
// Reads a WAV file from the stream's start into an image of the pool.
SnSoundImage* _snWavRead(BaStream* stream, BaPool* pool);
// The image's memory back to the memory table (the record stays).
void _snImageFree(SnSoundImage* image);
