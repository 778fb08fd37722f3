/*
 * Turns race events into sound: one-shot and looping effects, announcer speech, engine notes and a
 * tunnel reverb. KvSoundsOpen has to run first, because it fills the two sample libraries in which
 * the play functions look up their handles. One-shot effects share the slots of gPool, while
 * speech runs through gSpeech, where the end of one sample starts the waiting one. Engine voices
 * and loops keep their handles with the caller, who must stop them before KvSoundsClose destroys
 * the samples. The race reaches all this through the seams filled by KvSoundsSeamsInstall.
 */
#include "world/sound/sounds.h"

#include "engine/libraries/libraries.h"
#include "host/audio/audio.h"
#include "host/window/window.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/objects/objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The handles have gaps, as from 13 to 26, so they are not indices into the table, and those named
// in the header's enum must keep the same values. The order matters as well, because loading stops
// at the first bad file: if crashwd.wav fails, handles 9 to 32 work and 33 to 74 are missing.
const BaLibName kEffects[] = {
    {"scrape.wav", 9},    {"skid.wav", 10},     {"brake2.wav", 11},   {"engrev.wav", 13},
    {"scrapst2.wav", 26}, {"scrapehg.wav", 27}, {"scrapemt.wav", 28}, {"scrapewd.wav", 29},
    {"crashbrk.wav", 30}, {"crashbsh.wav", 31}, {"crashmet.wav", 32}, {"crashwd.wav", 33},
    {"engrevrb.wav", 63}, {"suspens.wav", 66},  {"crunch1.wav", 67},  {"crunch2.wav", 68},
    {"crunch3.wav", 69},  {"crunch4.wav", 70},  {"bodyland.wav", 72}, {"screamm.wav", 73},
    {"screamf.wav", 74},
};
static_assert(sizeof kEffects / sizeof kEffects[0] == 21);

const BaLibName kSpeech[] = {
    {"checkpnt.wav", 42}, {"three.wav", 43},   {"two.wav", 44},     {"one.wav", 45},
    {"go.wav", 46},       {"firstpl.wav", 47}, {"catchup.wav", 48}, {"finallp.wav", 49},
    {"gold.wav", 51},     {"silver.wav", 52},  {"bronze.wav", 53},  {"wrongway.wav", 55},
    {"goodmv.wav", 56},   {"winner.wav", 58},  {"loser.wav", 59},   {"bluck.wav", 60},
    {"timeout.wav", 62},
};
static_assert(sizeof kSpeech / sizeof kSpeech[0] == 17);

// The reverb's property set.
const HaGuid kReverbSet = {{0x00, 0xD1, 0xC0, 0xE8, 0x3E, 0x50, 0xD1, 0x11, 0x99, 0xDE, 0x44, 0x45,
                            0x53, 0x54, 0x00, 0x00}};
constexpr uint32_t kEnvironmentSewerPipe = 21;
constexpr uint32_t kEnvironmentMountains = 17;

// playing and instance change together: 1 with an instance id, or 0 with -1. queued and
// queuedHandle form the same kind of pair, and a request can wait only while another sample plays.
struct Speech {
    int32_t playing = 0;
    int32_t instance = -1;
    int32_t queued = 0;
    int32_t queuedHandle = -1;
};

Speech gSpeech;
KvEffectsSlot gPool[kvEFFECTSPOOLSIZE] = {{-1, kvEFFECTSNOVOICE}, {-1, kvEFFECTSNOVOICE},
                                          {-1, kvEFFECTSNOVOICE}, {-1, kvEFFECTSNOVOICE},
                                          {-1, kvEFFECTSNOVOICE}, {-1, kvEFFECTSNOVOICE}};
HaBuffer* gPropertySet = nullptr;  // the small buffer that carries the reverb
int32_t gEnvironment = 0;

void debugOut(const char* text) { HwDebugOutput(text); }

// create decides the kind of sound, unbuffered for speech or 3D for effects. Null comes back if
// reading, creating or filling the sound fails.
void* loadSound(const char* name, SnSound* (*create)()) {
    // A sound that can't be read is reported here and left out; it does not
    // end the race.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    SnSoundImage* image = SnSoundImageRead(name);
    ZrFileErrorReportSet(report);
    if (!image) {
        char text[300];
        std::snprintf(text, sizeof text, "Unable to load sound [%s]", name);
        debugOut(text);
        return nullptr;
    }
    SnSound* sound = create();
    if (sound && !SnSoundSetImage(sound, image)) {
        SnSoundDestroy(sound);
        sound = nullptr;
    }
    SnSoundImageDestroy(image);
    return sound;
}

// Declared ahead because the two functions need each other: speechStart passes speechEnd as the
// end callback, and speechEnd starts the queued sample.
void speechEnd(int32_t id, void* data);

// Called only when the announcer is idle. A missing sample or instance leaves gSpeech idle, so
// later requests are not held up by speech that will never end.
void speechStart(int32_t handle) {
    SnSound* sound = static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lSpeech, uint32_t(handle)));
    if (!sound) return;
    const int32_t id = SnSoundInstanceCreate(sound, speechEnd, nullptr);
    if (id == -1) return;  // no instance: no end call would come
    float level = gdGCurrentGameData.fSpeechLevel;
    uint32_t once = 0;
    SnSoundInstanceSetProperty(id, snPROPVOLUME, &level, nullptr);
    SnSoundInstanceSetProperty(id, snPROPPLAY, &once, nullptr);
    gSpeech.playing = 1;
    gSpeech.instance = id;
}

// An end that does not belong to the current instance is ignored, which also covers one arriving
// after KvSoundsClose has cleared the state.
void speechEnd(int32_t id, void*) {
    if (!gSpeech.playing || id != gSpeech.instance) return;
    gSpeech.playing = 0;
    gSpeech.instance = -1;
    // The queue is emptied before the start, so another request can wait behind the new sample. If
    // that sample is missing, the announcer simply stays idle.
    if (gSpeech.queued) {
        const int32_t handle = gSpeech.queuedHandle;
        gSpeech.queued = 0;
        gSpeech.queuedHandle = -1;
        speechStart(handle);
    }
}

// A pool voice is busy while it plays or waits for the voices' next update
// to give it a place (a one-shot voice goes when its sound has ended), so
// that several requests in one frame take different slots.
bool busy(int32_t voice) { return SnVoiceIsPlaying(voice) || _snVoiceGet(voice) != nullptr; }

int32_t voiceOf(const ZrObjBike* bike) { return static_cast<int32_t>(bike->engineSound); }

}  // namespace

const BaLibName* KvEffectsSoundNames(int32_t* count) {
    if (count) *count = int32_t(sizeof kEffects / sizeof kEffects[0]);
    return kEffects;
}

const BaLibName* KvSpeechSoundNames(int32_t* count) {
    if (count) *count = int32_t(sizeof kSpeech / sizeof kSpeech[0]);
    return kSpeech;
}

// ---------------------------------------------------------------- libraries

void* KvSpeechLoadCallBack(const char* name) { return loadSound(name, SnSoundCreateUnbuffered); }
void* KvEffectsLoadCallBack(const char* name) { return loadSound(name, SnSoundCreate3D); }
void KvSoundUnloadCallBack(void* sound) { SnSoundDestroy(static_cast<SnSound*>(sound)); }

// Callbacks and paths must be set before BaLibAddObjects loads through them. The pool and speech
// state are overwritten without stopping anything, so an earlier session must have been closed. A
// result of 0 concerns the reverb alone; samples that loaded can still be played.
int KvSoundsOpen() {
    char path[300];
    BaLibInit(&_zrgGGlobals.lEffects, KvEffectsLoadCallBack, KvSoundUnloadCallBack);
    BaLibInit(&_zrgGGlobals.lSpeech, KvSpeechLoadCallBack, KvSoundUnloadCallBack);
    std::snprintf(path, sizeof path, "%ssounds\\", ZrGetDataPath());
    BaLibSetPath(&_zrgGGlobals.lEffects, path);
    // Speech lies in "sound" under the language path, effects in "sounds" under the data path, so
    // only the announcer depends on the language.
    std::snprintf(path, sizeof path, "%ssound\\", ZrGetLanguagePath());
    BaLibSetPath(&_zrgGGlobals.lSpeech, path);
    // The sound-image prefix stays empty: the library gives whole names.
    SnSoundImageSetPath("");
    BaLibAddObjects(&_zrgGGlobals.lEffects, kEffects, int32_t(sizeof kEffects / sizeof kEffects[0]));
    BaLibAddObjects(&_zrgGGlobals.lSpeech, kSpeech, int32_t(sizeof kSpeech / sizeof kSpeech[0]));
    gSpeech = Speech{};
    for (KvEffectsSlot& slot : gPool) slot = {-1, kvEFFECTSNOVOICE};
    return ReverbOpen();
}

// Pool voices and speech stop before the libraries go, because they play the libraries' samples.
void KvSoundsClose() {
    for (KvEffectsSlot& slot : gPool) {
        if (slot.voice != kvEFFECTSNOVOICE) SnVoiceDestroy(slot.voice);
        slot = {-1, kvEFFECTSNOVOICE};
    }
    if (gSpeech.instance != -1) {
        const int32_t id = gSpeech.instance;
        // Cleared before the release so that an end callback finds nothing playing. Otherwise
        // speechEnd could start the queued sample in the middle of closing.
        gSpeech = Speech{};
        SnSoundInstanceSetProperty(id, snPROPRELEASE, nullptr, nullptr);
        SnUpdate();  // the release takes effect before the sound goes
    }
    gSpeech = Speech{};
    ReverbClose();
    BaLibDestroy(&_zrgGGlobals.lSpeech);
    BaLibDestroy(&_zrgGGlobals.lEffects);
}

// ---------------------------------------------------------------- speech

void KvSpeechPlay(int32_t handle, int32_t mayQueue) {
    // Mode and state are checked when the request is made, not again when a queued sample gets its
    // turn. A waiting request is never replaced; a later one is dropped.
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    const uint32_t state = gdGCurrentGameData.gsGameState;
    if (mode == kvGAMEMODEREPLAY || mode == kvGAMEMODEDEMO || mode == kvGAMEMODEMARKETING) return;
    if (state == kvGAMESTATEPOSTRACE || state == kvGAMESTATEENDRACEMENU) return;
    if (!gSpeech.playing) {
        speechStart(handle);
    } else if (!gSpeech.queued && mayQueue) {
        gSpeech.queued = 1;
        gSpeech.queuedHandle = handle;
    }
}

int32_t KvSpeechIsPlaying() { return gSpeech.playing; }
int32_t KvSpeechGetQueued() { return gSpeech.queued ? gSpeech.queuedHandle : -1; }
int32_t _kvSpeechGetInstance() { return gSpeech.instance; }

// ---------------------------------------------------------------- effects

void KvEffectsPlayAt(int32_t handle, BaFrame* frame, int32_t owner, float volumeOffset) {
    // An owner who still has a busy voice gets no second one, whatever the effect. Otherwise the
    // first slot that is not busy is taken, and with all six busy the request is dropped instead
    // of cutting another sound off.
    if (owner != -1) {
        for (const KvEffectsSlot& slot : gPool) {
            if (slot.owner == owner && busy(slot.voice)) return;
        }
    }
    for (KvEffectsSlot& slot : gPool) {
        if (busy(slot.voice)) continue;
        if (slot.voice != kvEFFECTSNOVOICE) SnVoiceDestroy(slot.voice);
        slot.owner = owner;
        SnSound* sound = static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lEffects, uint32_t(handle)));
        const int32_t voice = SnVoiceCreate(frame, sound);
        // SnVoiceCreate reports failure as -1, but an empty slot is marked with -2, so the result
        // is translated.
        slot.voice = voice == -1 ? kvEFFECTSNOVOICE : voice;
        if (voice == -1) return;
        SnVoiceSetMinDistance(voice, 10.0f);
        SnVoiceSetMaxDistance(voice, 200.0f);
        SnVoiceSetVolume(voice, gdGCurrentGameData.fEffectsLevel + volumeOffset);
        SnVoiceSetPriority(voice, 1);
        SnVoiceSetFrequency(voice, 22050.0f);
        SnVoicePlay(voice);
        return;
    }
}

const KvEffectsSlot* KvEffectsPoolGet() { return gPool; }

// Repeated calls do not restart a running loop, because *instance is no longer -1. A failed start
// leaves -1, so the next call tries again. The caller must set *instance to -1 before the first
// call.
void KvEffectsLoopStart(int32_t handle, int32_t* instance, float volumeOffset, float frequency) {
    if (!instance || KvGameStateGet() != kvGAMESTATENORMAL || *instance != -1) return;
    SnSound* sound = static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lEffects, uint32_t(handle)));
    if (!sound) return;
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
    if (id == -1) return;
    float volume = volumeOffset + gdGCurrentGameData.fEffectsLevel;
    uint32_t looped = 1;
    SnSoundInstanceSetProperty(id, snPROPVOLUME, &volume, nullptr);
    SnSoundInstanceSetProperty(id, snPROPFREQUENCY, &frequency, nullptr);
    SnSoundInstanceSetProperty(id, snPROPPLAYLOOPED, &looped, nullptr);
    *instance = id;
}

// Works in every game state, unlike the start, so a loop can still be ended after the race. A
// second stop does nothing.
void KvEffectsLoopStop(int32_t* instance) {
    if (!instance) return;
    if (*instance != -1) SnSoundInstanceSetProperty(*instance, snPROPRELEASE, nullptr, nullptr);
    *instance = -1;
}

// ---------------------------------------------------------------- engine

float KvEngineSoundFrequency(float revsFactor, int32_t gear, float load) {
    const float g = float(gear);
    // Gear raises both the slope and the base. Factor 5, gear 3 and load 7000 give (48000 * 5 +
    // 4500 + 7000 + 16000) * 0.5 = 133750.
    return ((2000.0f * g + 42000.0f) * revsFactor + 1500.0f * g + load + 16000.0f) * 0.5f;
}

int KvEngineSoundCreate(ZrObjBike* bike) {
    if (!bike) return 0;
    SnFadeIn();
    SnSound* sound = static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lEffects, kvSOUNDENGINE));
    const int32_t voice = SnVoiceCreate(bike->header.frame, sound);
    // Stored before the check, so after a failure the bike holds -1 and KvEngineSoundUpdate
    // returns at once.
    bike->engineSound = static_cast<uint32_t>(voice);
    bike->engineLoad = 0.0f;
    if (voice == -1) return 0;
    // Keeps the loop practically silent until the first update sets its real volume and frequency.
    SnVoiceSetVolume(voice, -100.0f);
    SnVoiceSetMinDistance(voice, 4.0f);
    SnVoiceSetMaxDistance(voice, 70.0f);
    SnVoicePlayLooped(voice);
    return 1;
}

void KvEngineSoundDestroy(ZrObjBike* bike) {
    if (!bike) return;
    if (voiceOf(bike) != -1) SnVoiceDestroy(voiceOf(bike));
    bike->engineSound = static_cast<uint32_t>(-1);
}

void KvEngineSoundAddLoad(ZrObjBike* bike, float loadPerSecond) {
    if (!bike) return;
    float load = bike->engineLoad + loadPerSecond * _zrgGGlobals.fFrameTime;
    if (load > kvENGINELOADLIMIT) load = kvENGINELOADLIMIT;
    if (load < -kvENGINELOADLIMIT) load = -kvENGINELOADLIMIT;
    bike->engineLoad = load;
}

// The load shapes this frame's pitch and volume first and decays afterwards, so a load just added
// is heard before it fades.
void KvEngineSoundUpdate(ZrObjBike* bike) {
    if (!bike || voiceOf(bike) == -1) return;
    const int32_t voice = voiceOf(bike);
    const bool player = bike->header.type == zrOBJTYPEPLAYERBIKE;
    float r;
    if (player) {
        r = bike->revs / 1200.0f;
        // Full contact adds nothing. Fully airborne in a 0.02 s frame, the load gains 500 and the
        // decay below takes 280, so it climbs by 220 a frame up to the limit.
        KvEngineSoundAddLoad(bike, (1.0f - bike->contactLevel) * kvENGINEAIRLOAD);
        ZrObj* camera = _zrgGGlobals.opCamera1;
        if (camera && ZrAppSeamsGet()->CameraGetMode(camera) == 0) {
            const float origin[3] = {0.0f, 0.0f, 0.0f};
            SnVoiceSetPosition(voice, origin);
        }
    } else {
        r = gdGCurrentGameData.gmGameMode == kvGAMEMODEREPLAY ? 0.7f : bike->revsFactor;
    }
    const float load = bike->engineLoad;
    const float frequency = KvEngineSoundFrequency(r, bike->gear, load);
    // At its limits the load shifts the volume by 2 either way, as 7000 / 3500 = 2.
    SnVoiceSetVolume(voice, load / 3500.0f + (gdGCurrentGameData.fEffectsLevel - 2.0f));
    SnVoiceSetFrequency(voice, frequency);
    uint32_t user;
    // Copies the bits of the float, so a reader must copy them back into a float and not convert
    // the integer.
    std::memcpy(&user, &r, sizeof user);
    SnVoiceSetUserValue(voice, user);
    const float step = kvENGINELOADDECAY * _zrgGGlobals.fFrameTime;
    // Within one step of zero the load becomes exactly 0. Taking a full step of 280 from 100 would
    // give -180, and the load would swing around zero.
    if (std::fabs(bike->engineLoad) <= step)
        bike->engineLoad = 0.0f;
    else
        bike->engineLoad += bike->engineLoad > 0.0f ? -step : step;
    // Only the player's bike sets the ambience, or each other bike's update would overwrite it.
    if (player) ZrAppSeamsGet()->AmbientSetFrequency(frequency);
}

// ---------------------------------------------------------------- reverb

int ReverbOpen() {
    ReverbClose();
    gEnvironment = 0;
    HaListener* listener = lpGPrimaryBuffer ? HaBufferGetListener(lpGPrimaryBuffer) : nullptr;
    if (!listener) {
        debugOut("ReverbOpen - QueryInterface for IID_IDirectSound3DListener failed \n");
        return 0;
    }
    HaWaveFormat format{};
    format.formatTag = haFORMAT_PCM;
    format.channels = 2;
    format.samplesPerSec = 22050;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = 88200;
    HaBufferDesc desc{20, 0x240B0, 8, 0, &format};
    HaBuffer* buffer = SnBufferCreateFromDesc(&desc);
    if (!buffer) {
        // The host's 3D buffers are mono: ask again for one channel.
        format.channels = 1;
        // desc points at format, so the second attempt sees these values. They must agree: 1
        // channel of 2 bytes is 2, and 22050 * 2 = 44100.
        format.blockAlign = 2;
        format.avgBytesPerSec = 44100;
        buffer = SnBufferCreateFromDesc(&desc);
    }
    if (!buffer) {
        debugOut("ReverbOpen - CreateSoundBuffer failed\n");
        HaListenerRelease(listener);
        return 0;
    }
    // Asked for only to check that the buffer has a 3D interface; it is released below, and only
    // the buffer is kept.
    HaBuffer3D* buffer3d = HaBufferGet3D(buffer);
    if (!buffer3d) {
        debugOut("ReverbOpen - QueryInterface for IID_IDirectSound3DBuffer failed \n");
        SnBufferRelease(buffer);
        HaListenerRelease(listener);
        return 0;
    }
    const int support = HaBufferQueryProperty(lpGPrimaryBuffer, &kReverbSet, 0);
    if (support == haPROPERTY_NOINTERFACE) {
        debugOut("ReverbOpen - QueryInterface for IID_IKsPropertySet failed \n");
    } else if (support != haPROPERTY_SUPPORTED) {
        debugOut("ReverbOpen - EAX Reverb not supported\n");
    }
    HaBuffer3DRelease(buffer3d);
    HaListenerRelease(listener);
    if (support != haPROPERTY_SUPPORTED) {
        SnBufferRelease(buffer);
        return 0;
    }
    gPropertySet = buffer;
    debugOut("EAX Reverb opened OK\n");
    return 1;
}

void ReverbClose() {
    if (gPropertySet) SnBufferRelease(gPropertySet);
    gPropertySet = nullptr;
}

// Without a reverb this reports 1, so callers need no check of their own. The state after opening
// counts as open air, so that preset is first sent on leaving a tunnel.
int ReverbSetEnvironment(int32_t inTunnel) {
    if (!gPropertySet) return 1;
    const int32_t value = inTunnel ? 1 : 0;
    if (value == gEnvironment) return 1;
    if (!HaBufferSetReverbEnvironment(gPropertySet, value ? kEnvironmentSewerPipe : kEnvironmentMountains))
        return 0;
    // Remembered only after success, so a refused change is tried again on the next call.
    gEnvironment = value;
    return 1;
}

// ---------------------------------------------------------------- seams

void KvSoundsSeamsInstall() {
    ZrGameSeams* game = ZrGameSeamsGet();
    game->SoundsOpen = KvSoundsOpen;
    game->SoundsClose = KvSoundsClose;
    ZrAppSeamsGet()->SpeechPlay = KvSpeechPlay;
    ZrBikeSeams* bike = ZrBikeSeamsGet();
    bike->EngineSoundCreate = KvEngineSoundCreate;
    bike->EngineSoundDestroy = KvEngineSoundDestroy;
    bike->EngineSoundUpdate = KvEngineSoundUpdate;
    bike->ReverbSetEnvironment = [](int32_t environment) { ReverbSetEnvironment(environment); };
    bike->EngineSoundAddLoad = KvEngineSoundAddLoad;
    bike->EffectsPlayAt = KvEffectsPlayAt;
    bike->EffectsLoopStart = KvEffectsLoopStart;
    bike->EffectsLoopStop = KvEffectsLoopStop;
}
