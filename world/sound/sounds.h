// The race's own sounds over the sound library: positional one-shot
// effects from a pool of six voices (one playing effect per owner),
// looping effects held by a handle in the bike, the announcer's speech (one
// at a time, a queue of one), every bike's engine voice, and the reverb
// that switches between open air and tunnel.
//
// The effects and speech samples live in the framework globals' libraries
// lEffects and lSpeech, loaded by KvSoundsOpen and destroyed by
// KvSoundsClose. Main thread only.
#pragma once

#include <cstdint>

struct BaFrame;
struct BaLibName;
struct SnSound;
struct ZrObjBike;

// Handles of the effects library.
enum : int32_t {
    kvSOUNDSCRAPE = 9,
    kvSOUNDSKID = 10,
    kvSOUNDBRAKE = 11,
    kvSOUNDENGINE = 13,
    kvSOUNDSUSPENSION = 66,
    kvSOUNDCRUNCH1 = 67,
    kvSOUNDBODYLAND = 72,
    kvSOUNDSCREAMMALE = 73,
    kvSOUNDSCREAMFEMALE = 74,
};

// Handles of the speech library.
enum : int32_t {
    kvSPEECHCHECKPOINT = 42,
    kvSPEECHTHREE = 43,
    kvSPEECHTWO = 44,
    kvSPEECHONE = 45,
    kvSPEECHGO = 46,
    kvSPEECHFIRSTPLACE = 47,
    kvSPEECHCATCHUP = 48,
    kvSPEECHFINALLAP = 49,
    kvSPEECHGOLD = 51,
    kvSPEECHSILVER = 52,
    kvSPEECHBRONZE = 53,
    kvSPEECHWRONGWAY = 55,
    kvSPEECHGOODMOVE = 56,
    kvSPEECHWINNER = 58,
    kvSPEECHLOSER = 59,
    kvSPEECHBADLUCK = 60,
    kvSPEECHTIMEOUT = 62,
};

constexpr int32_t kvEFFECTSPOOLSIZE = 6;
constexpr int32_t kvEFFECTSNOVOICE = -2;
constexpr float kvENGINELOADLIMIT = 7000.0f;
constexpr float kvENGINELOADDECAY = 14000.0f;  // per second
constexpr float kvENGINEAIRLOAD = 25000.0f;    // per second, off the ground

struct KvEffectsSlot {
    int32_t owner;  // -1: none
    int32_t voice;  // kvEFFECTSNOVOICE: none
};

// The file names and handles of the two libraries (21 effects, 17 speech
// samples), for the data kit that writes them.
const BaLibName* KvEffectsSoundNames(int32_t* count);
const BaLibName* KvSpeechSoundNames(int32_t* count);

// Loads the 21 effects and the 17 speech samples (a failing sample stops
// the loading of that library's later ones), clears the speech state and
// the pool, then opens the reverb: the reverb's result.
int KvSoundsOpen();
// Stops and destroys the pool's voices and a playing speech, closes the
// reverb and destroys both libraries.
void KvSoundsClose();

// A sound from a WAV file of the library's folder, or null.
void* KvSpeechLoadCallBack(const char* name);   // unbuffered
void* KvEffectsLoadCallBack(const char* name);  // 3D
void KvSoundUnloadCallBack(void* sound);

// The announcer: now, queued (when mayQueue and nothing is queued) or
// dropped; silent in replays, demos and after the race.
void KvSpeechPlay(int32_t handle, int32_t mayQueue);
// 1 while speech plays; the queued handle or -1.
int32_t KvSpeechIsPlaying();
int32_t KvSpeechGetQueued();
int32_t _kvSpeechGetInstance();  // the playing instance or -1

// A one-shot effect on the frame; owner -1 for none.
void KvEffectsPlayAt(int32_t handle, BaFrame* frame, int32_t owner, float volumeOffset);
const KvEffectsSlot* KvEffectsPoolGet();  // the six slots

// A looping effect while racing; *instance holds -1 when none.
void KvEffectsLoopStart(int32_t handle, int32_t* instance, float volumeOffset, float frequency);
void KvEffectsLoopStop(int32_t* instance);

int KvEngineSoundCreate(ZrObjBike* bike);
void KvEngineSoundDestroy(ZrObjBike* bike);
void KvEngineSoundUpdate(ZrObjBike* bike);
void KvEngineSoundAddLoad(ZrObjBike* bike, float loadPerSecond);
// The frequency formula of the engine voice.
float KvEngineSoundFrequency(float revsFactor, int32_t gear, float load);

int ReverbOpen();
void ReverbClose();
int ReverbSetEnvironment(int32_t inTunnel);

// Puts the real functions into the race's seams.
void KvSoundsSeamsInstall();
