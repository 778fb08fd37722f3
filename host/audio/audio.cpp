// Host audio over OpenAL Soft.
#include "host/audio/audio.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef AL_STEREO_ANGLES
// Fallback for headers that lack the token. The value is used only after HaDeviceCreate has found
// AL_EXT_STEREO_ANGLES at run time.
#define AL_STEREO_ANGLES 0x1030
#endif

namespace {

constexpr float kPi = 3.14159265358979f;

// The samples behind a buffer and its duplicates.
struct Samples {
    // Stays 0 for a ring, whose sound reaches OpenAL through the four block buffers instead.
    ALuint name = 0;
    // Counts the buffers that share these samples. It starts at 0 because NewSecondary adds its
    // own reference; NewRing sets 1 by hand.
    int32_t refs = 0;
    // The memory that HaBufferLock hands out pointers into, so it must not be resized once the
    // buffer exists. It holds whole frames only.
    std::vector<uint8_t> bytes;
    HaWaveFormat format{};
    ALenum alFormat = 0;
};

// 3D settings in the caller's own axes: z is kept as given and negated only in Apply3D. A buffer
// holds two of these, the values in force and those waiting for HaListenerCommit.
struct Values3D {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    uint32_t coneInside = 360;
    uint32_t coneOutside = 360;
    float orientation[3] = {0, 0, 1};
};

// Deferred values by kind.
enum : uint32_t {
    kPendingPosition = 1,
    kPendingVelocity = 2,
    kPendingMin = 4,
    kPendingMax = 8,
    kPendingCone = 16,
    kPendingOrientation = 32,
};

}  // namespace

// A handle that lives inside its HaBuffer and points back at it. It has no count of its own:
// taking or releasing it moves the count of the whole buffer, which therefore outlives each handle
// still held.
struct HaBuffer3D {
    HaBuffer* buffer;
};

struct HaNotify {
    HaBuffer* buffer;
};

// Lives inside the device and is not counted, so a listener pointer is good only as long as the
// device is.
struct HaListener {
    HaDevice* device;
};

// One playable buffer in one of three shapes. A primary has neither samples nor a source, a plain
// secondary has a source on a shared Samples, and a ring has a source with four queued blocks.
// Once the device is released the record stays for its holders with device, samples and source
// cleared, so entry points must check Alive before they touch those.
struct HaBuffer {
    HaDevice* device = nullptr;
    // Shared by the buffer, its 3D handle and its notify handle; the record goes when the last of
    // them is released.
    int32_t refs = 1;
    uint32_t flags = 0;
    Samples* samples = nullptr;
    ALuint source = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;  // 0: the buffer's own rate
    // While set, lock and play are refused until HaBufferRestore clears it.
    bool lost = false;
    bool looping = false;
    HaBuffer3D side3d{};
    HaNotify notify{};
    std::vector<HaPositionNotify> positions;
    Values3D now;
    Values3D pending;
    uint32_t pendingMask = 0;
    bool muted = false;  // beyond the maximum distance
    bool locked = false;
    // A streaming ring: four blocks, each an AL buffer queued in ring order.
    bool ring = false;
    ALuint blocks[4] = {0, 0, 0, 0};
    // Tells whether OpenAL holds the block. A queued block takes no new data, so it is uploaded
    // again only after RingService has cleared this.
    bool queued[4] = {false, false, false, false};
    uint32_t blockBytes = 0;  // the last block takes the rest
    uint32_t startBlock = 0;  // where the first play begins
    bool running = false;     // played and not stopped
    bool started = false;     // blocks queued since the last stop
};

// The one open device with its OpenAL context and the objects that belong to that context. They
// have to be deleted while the context is still current, which sets the order in HaDeviceRelease.
struct HaDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    bool stereoAngles = false;
    bool directChannels = false;
    bool efx = false;
    HwWindow* window = nullptr;
    uint32_t level = 0;
    HaWaveFormat primaryFormat{};
    HaListener listener{};
    // Buffers not yet released, as plain pointers: Unref takes a buffer out before deleting it,
    // and HaDeviceRelease detaches those that are left.
    std::vector<HaBuffer*> buffers;
    // The music player's source and its queue of pieces.
    ALuint musicSource = 0;
    // Made and deleted as a set of four, so the first name being non-zero stands for all of them.
    ALuint musicPieces[4] = {0, 0, 0, 0};
    // The reverb: an EAX reverb effect on a slot every source sends to
    // (0 until an environment is first set).
    ALuint reverbEffect = 0;
    ALuint reverbSlot = 0;
    int32_t reverbEnvironment = -1;
};

namespace {

// Guards the state below and the OpenAL calls against the host thread. It is recursive because
// locked functions call one another, as HaMusicPlay does HaMusicStop, and because a driver
// callback runs with it held.
std::recursive_mutex gLock;
// The open device or null. OpenAL calls act on the current context, so one device at a time is the
// rule that HaDeviceCreate enforces.
HaDevice* gDevice = nullptr;
// 0 opens a real device; another value is the rate of the loopback device that the next default
// HaDeviceCreate opens.
uint32_t gLoopbackRate = 0;
bool gTestCapsSet = false;
HaCaps gTestCaps{};
// Negative leaves the answer to the device, 1 forces supported, and another non-negative value
// forces not supported.
int gTestPropertySupport = -1;
bool gTestFailLevel = false;
int32_t gLiveBuffers = 0;
int32_t gLiveSamples = 0;

// The music: the samples, how far they are queued, the gain.
struct Music {
    // Our own copy, so the caller's samples need not outlive HaMusicPlay.
    std::vector<uint8_t> bytes;
    HaWaveFormat format{};
    ALenum alFormat = 0;
    // Byte offset of the first sample not yet handed to OpenAL. Reaching the end of bytes does not
    // end the music: the queued pieces still have to play.
    size_t queuedTo = 0;
    bool active = false;
    float gain = 1.0f;
};
Music gMusic;

// The host thread that watches rings and feeds the music.
std::thread gService;
// Atomic because ServiceLoop reads it without holding the lock.
std::atomic<bool> gServiceStop{false};

// The property set the device answers for (the reverb's).
const HaGuid kReverbSet = {{0x00, 0xD1, 0xC0, 0xE8, 0x3E, 0x50, 0xD1, 0x11, 0x99, 0xDE, 0x44, 0x45,
                            0x53, 0x54, 0x00, 0x00}};

// The EFX entry points, looked up when the reverb is first used.
struct Efx {
    // Set by the first attempt whether it worked or not, so a failed lookup is not repeated.
    bool loaded = false;
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
};
Efx gEfx;

// Looks the entry points up once and gives the remembered answer afterwards. genEffects doubles as
// the success mark, so true means that every pointer in gEfx can be called.
bool EfxLoad() {
    if (gEfx.loaded) return gEfx.genEffects != nullptr;
    gEfx.loaded = true;
    gEfx.genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    gEfx.deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
    gEfx.effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    gEfx.effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
    gEfx.effectfv = reinterpret_cast<LPALEFFECTFV>(alGetProcAddress("alEffectfv"));
    gEfx.genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    gEfx.deleteSlots =
        reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
    gEfx.sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    if (!gEfx.genEffects || !gEfx.deleteEffects || !gEfx.effecti || !gEfx.effectf || !gEfx.effectfv ||
        !gEfx.genSlots || !gEfx.deleteSlots || !gEfx.sloti) {
        // One missing entry point spoils the set: clearing this one makes later calls return false
        // as well.
        gEfx.genEffects = nullptr;
        return false;
    }
    return true;
}

// The 26 environments of the reverb property set, in their numbering.
const EFXEAXREVERBPROPERTIES kEnvironments[haREVERB_ENVIRONMENTS] = {
    EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,   EFX_REVERB_PRESET_LIVINGROOM,      EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,      EFX_REVERB_PRESET_HANGAR,          EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,     EFX_REVERB_PRESET_CITY,            EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,  EFX_REVERB_PRESET_UNDERWATER,      EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
};

// Gives a source the device's reverb send (when there is one).
void SendToReverb(const HaDevice* d, ALuint source) {
    // Without a slot there is nothing to connect yet. HaBufferSetReverbEnvironment connects the
    // sources that already exist once it has made one.
    if (!d || !source || !d->reverbSlot) return;
    // The three values are the slot, the send number and the filter: the source's send 0,
    // unfiltered.
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(d->reverbSlot), 0, AL_FILTER_NULL);
}

// Also cleans up after a set-up that failed halfway, so slot and effect are tested separately. A
// non-zero name means EfxLoad succeeded, which is why the pointers are called unchecked. The slot
// lets go of the effect before either is deleted.
void ReverbDrop(HaDevice* d) {
    if (d->reverbSlot) {
        gEfx.sloti(d->reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        gEfx.deleteSlots(1, &d->reverbSlot);
        d->reverbSlot = 0;
    }
    if (d->reverbEffect) {
        gEfx.deleteEffects(1, &d->reverbEffect);
        d->reverbEffect = 0;
    }
}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    const ALCchar* list = nullptr;
    // With this extension the list names each output; without it OpenAL offers only its plain
    // device list.
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")) {
        list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    } else {
        list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    }
    // The list is a run of zero-terminated names closed by an empty one. The extra 1 keeps a place
    // for the default driver that HaEnumerateDrivers reports first, so at most haMAX_DRIVERS - 1
    // names are taken.
    while (list && *list && names.size() + 1 < haMAX_DRIVERS) {
        names.emplace_back(list);
        // Steps over the name and its terminating zero to the next name.
        list += names.back().size() + 1;
    }
    return names;
}

// Makes an identifier from the place in the device list: index 0 gives the bytes 1, 'K', 'A' and
// then zeros. HaDeviceCreate builds the same values from a fresh list to find the name again, so
// an identifier holds only while the order of devices does. The fixed letters keep it from looking
// like the null identifier.
HaGuid DriverGuid(size_t index) {
    HaGuid g{};
    g.bytes[0] = static_cast<uint8_t>(index + 1);
    g.bytes[1] = 'K';
    g.bytes[2] = 'A';
    return g;
}

// A null pointer and sixteen zero bytes both ask for the default device.
bool IsNullGuid(const HaGuid* g) {
    if (!g) return true;
    for (uint8_t b : g->bytes) {
        if (b) return false;
    }
    return true;
}

// Volume is in hundredths of a decibel, and 2000 of them are a factor of ten in amplitude: -2000
// gives 0.1 and -600 about 0.5. The lowest volume is full silence, not just a very small gain.
float Gain(int32_t volume) {
    if (volume <= haVOLUME_MIN) return 0.0f;
    if (volume >= 0) return 1.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// True for a buffer of the open device. Detach clears the device pointer, so records still held
// after HaDeviceRelease fail here. It reads the record, so the pointer must be null or not yet
// finally released.
bool Alive(const HaBuffer* b) { return b && b->device && b->device == gDevice; }
// Does not test for null, so ask Alive first. A primary has no samples, and this test is what
// keeps the calls below from reading through that null pointer.
bool IsPrimary(const HaBuffer* b) { return b->flags & haBUFFER_PRIMARY; }

// Muting for distance overrides the volume without changing it, so the set volume comes back when
// the sound is in range again.
void ApplyGain(HaBuffer* b) {
    if (!b->source) return;
    alSourcef(b->source, AL_GAIN, b->muted ? 0.0f : Gain(b->volume));
}

void ApplyPan(HaBuffer* b) {
    // A 3D buffer uses its source position for its place in space, and panning would overwrite it.
    if (!b->source || (b->flags & haBUFFER_3D)) return;
    const float p = std::clamp(static_cast<float>(b->pan) / 10000.0f, -1.0f, 1.0f);
    if (b->samples->format.channels == 1) {
        // Places a mono source on the half circle of radius 1 in front of the listener. Pan 0 is
        // straight ahead at (0, 0, -1), 10000 is (1, 0, 0), and 5000 is about (0.5, 0, -0.87); the
        // distance stays 1 throughout.
        alSource3f(b->source, AL_POSITION, p, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - p * p)));
        return;
    }
    // Stereo: the channels as they are in the middle, turned towards a side.
    if (b->device->directChannels) {
        // Direct channels bypass the placing of the two speakers, so they must be off as soon as
        // the pan leaves the middle, or the angles below would not be heard.
        alSourcei(b->source, AL_DIRECT_CHANNELS_SOFT, b->pan == 0 ? AL_TRUE : AL_FALSE);
    }
    if (b->device->stereoAngles) {
        // OpenAL counts these angles in radians, positive to the left, with the pair normally at
        // +30 and -30 degrees. Pan 10000 turns by -60 degrees, giving -30 and -90, so both
        // channels are on the right; pan -10000 gives 90 and 30.
        const float turn = -p * (kPi / 3.0f);
        const ALfloat angles[2] = {kPi / 6.0f + turn, -kPi / 6.0f + turn};
        alSourcefv(b->source, AL_STEREO_ANGLES, angles);
    }
}

// OpenAL takes a ratio rather than a rate: 44100 asked of a 22050 Hz buffer is a pitch of 2. A
// frequency of 0 means the buffer's own rate, a pitch of 1.
void ApplyPitch(HaBuffer* b) {
    if (!b->source) return;
    const uint32_t rate = b->samples->format.samplesPerSec;
    const float pitch = b->frequency ? static_cast<float>(b->frequency) / static_cast<float>(rate) : 1.0f;
    alSourcef(b->source, AL_PITCH, pitch);
}

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The values in force to the source; the listener stays at the origin.
void Apply3D(HaBuffer* b) {
    if (!b->source) return;
    const Values3D& v = b->now;
    // The caller's z points ahead of the listener while OpenAL's points behind, so z changes sign
    // in the position, the velocity and the direction alike.
    alSource3f(b->source, AL_POSITION, v.position[0], v.position[1], -v.position[2]);
    alSource3f(b->source, AL_VELOCITY, v.velocity[0], v.velocity[1], -v.velocity[2]);
    alSourcef(b->source, AL_REFERENCE_DISTANCE, v.minDistance);
    alSourcef(b->source, AL_MAX_DISTANCE, v.maxDistance);
    alSourcef(b->source, AL_CONE_INNER_ANGLE, static_cast<float>(v.coneInside));
    alSourcef(b->source, AL_CONE_OUTER_ANGLE, static_cast<float>(v.coneOutside));
    alSource3f(b->source, AL_DIRECTION, v.orientation[0], v.orientation[1], -v.orientation[2]);
    // The clamped distance model only stops lowering the gain at the maximum distance. A buffer
    // with this flag must fall silent there, which is done through the gain.
    const bool muted = (b->flags & haBUFFER_MUTEATMAX) && Length(v.position) > v.maxDistance;
    if (muted != b->muted) {
        b->muted = muted;
        ApplyGain(b);
    }
}

// Brings a source into line with every setting in the record. It can be run again:
// HaDeviceDuplicateBuffer does so after copying the settings. The buffer needs its device and
// samples set first, since panning and pitch read them.
void SetupSource(HaBuffer* b) {
    // A ring gets its data through the queue; attaching a single buffer would make it a static
    // source, which accepts no queue.
    if (!b->ring) alSourcei(b->source, AL_BUFFER, static_cast<ALint>(b->samples->name));
    // OpenAL's default of 0 would silence a source outside its cone; with 1 the cone angles leave
    // the loudness as it is.
    alSourcef(b->source, AL_CONE_OUTER_GAIN, 1.0f);
    if (b->flags & haBUFFER_3D) {
        alSourcei(b->source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(b->source, AL_ROLLOFF_FACTOR, 1.0f);
        SendToReverb(b->device, b->source);
        Apply3D(b);
    } else {
        // Relative to the listener and without rolloff, the position serves only to pan and does
        // not weaken the sound.
        alSourcei(b->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(b->source, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(b->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        ApplyPan(b);
    }
    ApplyGain(b);
    ApplyPitch(b);
}

// Returns the OpenAL format, or 0 for a format we refuse, null included, so after a non-zero
// answer the caller may read through the pointer. The block align has to agree with the rest:
// 16-bit stereo is 2 * 16 / 8 = 4. Later divisions by the align and the rate rely on neither being
// 0.
ALenum AlFormat(const HaWaveFormat* f) {
    if (!f || f->formatTag != haFORMAT_PCM) return 0;
    if (f->samplesPerSec == 0 || f->samplesPerSec > 1000000) return 0;
    if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return 0;
    if (f->channels != 1 && f->channels != 2) return 0;
    if (f->blockAlign != f->channels * f->bitsPerSample / 8) return 0;
    if (f->bitsPerSample == 8) return f->channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    return f->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// OpenAL copies the bytes here, so writes made through a lock are heard only after the next
// upload. The size fits a signed 32-bit count because HaDeviceCreateBuffer refuses more.
void Upload(Samples* s) {
    alBufferData(s->name, s->alFormat, s->bytes.data(), static_cast<ALsizei>(s->bytes.size()),
                 static_cast<ALsizei>(s->format.samplesPerSec));
}

uint32_t RingBlockStart(const HaBuffer* b, uint32_t k) { return k * b->blockBytes; }
// Blocks are half-open ranges, and the last runs to the end of the samples. With 1000 bytes and
// blockBytes 248 they are 0-248, 248-496, 496-744 and 744-1000.
uint32_t RingBlockEnd(const HaBuffer* b, uint32_t k) {
    return k == 3 ? static_cast<uint32_t>(b->samples->bytes.size()) : (k + 1) * b->blockBytes;
}

void RingUpload(HaBuffer* b, uint32_t k) {
    Samples* s = b->samples;
    const uint32_t from = RingBlockStart(b, k);
    alBufferData(b->blocks[k], s->alFormat, s->bytes.data() + from, static_cast<ALsizei>(RingBlockEnd(b, k) - from),
                 static_cast<ALsizei>(s->format.samplesPerSec));
}

// The block must not be in the queue: OpenAL refuses new data for a buffer that a source holds.
// The caller checks the queued flag or starts from an empty queue.
void RingQueue(HaBuffer* b, uint32_t k) {
    RingUpload(b, k);
    alSourceQueueBuffers(b->source, 1, &b->blocks[k]);
    b->queued[k] = true;
}

// Takes every block back from the source.
void RingUnqueueAll(HaBuffer* b) {
    alSourceStop(b->source);
    alSourcei(b->source, AL_BUFFER, 0);
    for (bool& q : b->queued) q = false;
}

// Sets the events of the positions that lie in a finished block, so an event comes at the end of
// the block and not at the exact byte.
void RingFire(HaBuffer* b, uint32_t k) {
    const uint32_t size = static_cast<uint32_t>(b->samples->bytes.size());
    for (const HaPositionNotify& n : b->positions) {
        // These entries belong to HaBufferStop, which sets them when a running ring is stopped.
        if (n.offset == haNOTIFY_STOP) continue;
        // An offset on a block boundary belongs to the block that ends there. With 1000 bytes in
        // blocks of 248, offset 248 becomes 247 and fires with block 0, while offset 0 wraps to
        // 999 and fires with block 3. Adding size first keeps the unsigned subtraction from going
        // below zero.
        const uint32_t at = (n.offset + size - 1) % size;  // the byte before the offset
        if (at >= RingBlockStart(b, k) && at < RingBlockEnd(b, k)) HaEventSet(static_cast<HaEvent*>(n.event));
    }
}

// Blocks played since the last look leave the queue and fire their
// notifications. (A source that ran dry counts every queued block as
// played: blocks are queued again only after this look, and the source
// is started at once.)
void RingService(HaBuffer* b) {
    // A stopped ring is left alone, so blocks it had finished fire their events only after the
    // next play.
    if (!b->source || !b->running) return;
    ALint processed = 0;
    alGetSourcei(b->source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(b->source, 1, &name);
        for (uint32_t k = 0; k < 4; ++k) {
            // OpenAL hands back a buffer name, which is matched to its place in the ring to find
            // the positions it covers.
            if (b->blocks[k] != name || !b->queued[k]) continue;
            b->queued[k] = false;
            RingFire(b, k);
        }
    }
}

// The source goes first, because OpenAL does not delete buffers that are still queued on one. It
// also serves a set-up that failed with only some of the names made.
void MusicDrop(HaDevice* d) {
    if (d->musicSource) {
        alSourceStop(d->musicSource);
        alSourcei(d->musicSource, AL_BUFFER, 0);
        alDeleteSources(1, &d->musicSource);
        d->musicSource = 0;
    }
    if (d->musicPieces[0]) alDeleteBuffers(4, d->musicPieces);
    for (ALuint& p : d->musicPieces) p = 0;
}

// Keeps the music's queue fed with pieces of about a quarter second.
void MusicService(HaDevice* d) {
    // Takes played pieces off the queue, refills them from queuedTo and sees that the source runs.
    // It is called from the host thread, from HaMusicPlay for the first pieces, and from
    // HaMusicIsPlaying; the lock must be held.
    if (!gMusic.active || !d->musicSource) return;
    ALint processed = 0;
    alGetSourcei(d->musicSource, AL_BUFFERS_PROCESSED, &processed);
    std::vector<ALuint> free;
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(d->musicSource, 1, &name);
        free.push_back(name);
    }
    ALint queued = 0;
    alGetSourcei(d->musicSource, AL_BUFFERS_QUEUED, &queued);
    // Nothing queued and nothing handed back means a fresh start after HaMusicStop emptied the
    // queue, so all four pieces are free.
    if (queued == 0 && free.empty()) free.assign(d->musicPieces, d->musicPieces + 4);
    const size_t align = gMusic.format.blockAlign;
    // Counted in whole frames: 22050 Hz 16-bit mono gives 5512 frames, or 11024 bytes. The lower
    // bound of one frame matters for rates below 4, where the quarter would be 0 and the queue
    // would never advance.
    const size_t piece = std::max<size_t>(align, (gMusic.format.samplesPerSec / 4) * align);
    for (ALuint name : free) {
        if (gMusic.queuedTo >= gMusic.bytes.size()) break;
        const size_t n = std::min(piece, gMusic.bytes.size() - gMusic.queuedTo);
        alBufferData(name, gMusic.alFormat, gMusic.bytes.data() + gMusic.queuedTo, static_cast<ALsizei>(n),
                     static_cast<ALsizei>(gMusic.format.samplesPerSec));
        alSourceQueueBuffers(d->musicSource, 1, &name);
        gMusic.queuedTo += n;
        ++queued;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(d->musicSource, AL_SOURCE_STATE, &state);
    // Covers the first start and a source that ran dry before it was fed: OpenAL stops such a
    // source, and it does not go on by itself when new pieces arrive.
    if (queued > 0 && state != AL_PLAYING) {
        alSourcePlay(d->musicSource);
    } else if (queued == 0 && gMusic.queuedTo >= gMusic.bytes.size()) {
        gMusic.active = false;  // played to its end
    }
}

// One round of the periodic work, with the lock held. HaTestRender calls it too, so that a
// loopback device is served in step with rendering and not by the clock.
void ServiceOnce() {
    if (!gDevice) return;
    for (HaBuffer* b : gDevice->buffers) {
        if (b->ring) RingService(b);
    }
    MusicService(gDevice);
}

void ServiceLoop() {
    while (!gServiceStop.load()) {
        {
            // Held for the round only and given up before the sleep, so that callers can get in
            // between rounds.
            std::lock_guard<std::recursive_mutex> hold(gLock);
            ServiceOnce();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Under the lock.
void ServiceStart() {
    if (gService.joinable()) return;
    // The last ServiceEnd left this set; a new thread would leave its loop at once.
    gServiceStop = false;
    gService = std::thread(ServiceLoop);
}

// Not under the lock: the thread takes it.
void ServiceEnd() {
    if (!gService.joinable()) return;
    gServiceStop = true;
    gService.join();
}

// A program that ends with its device open ends the host thread first.
struct ServiceGuard {
    ~ServiceGuard() { ServiceEnd(); }
};
// Defined after the lock and the thread object, so it is destroyed before them. Destroying a
// thread object that is still joinable would end the program through std::terminate.
ServiceGuard gServiceGuard;

// Gives up one reference and frees the samples with the last. The source that used them must have
// let go already, or OpenAL refuses to delete the buffer. Without an open device there is no
// context to delete in.
void DropSamples(Samples* s) {
    if (--s->refs > 0) return;
    if (s->name && gDevice) alDeleteBuffers(1, &s->name);
    delete s;
    --gLiveSamples;
}

// Gives back the buffer's OpenAL objects (the record stays until released).
void Detach(HaBuffer* b) {
    if (b->source) {
        alSourceStop(b->source);
        alSourcei(b->source, AL_BUFFER, 0);
        alDeleteSources(1, &b->source);
        b->source = 0;
    }
    if (b->ring && b->blocks[0]) {
        alDeleteBuffers(4, b->blocks);
        for (ALuint& k : b->blocks) k = 0;
        b->running = false;
    }
    if (b->samples) {
        DropSamples(b->samples);
        b->samples = nullptr;
    }
    // From here on Alive is false for this record, so later calls on it are refused.
    b->device = nullptr;
}

void Unref(HaBuffer* b) {
    if (--b->refs > 0) return;
    // Null when the device was released first; then only the record itself is left to delete.
    if (b->device) {
        auto& list = b->device->buffers;
        list.erase(std::remove(list.begin(), list.end(), b), list.end());
        Detach(b);
    }
    delete b;
    --gLiveBuffers;
}

// Makes the record with one reference, held by the caller, and enters it in the device's list. The
// handles inside it point back at it, so a record must not be copied or moved.
HaBuffer* NewBuffer(HaDevice* device, uint32_t flags) {
    HaBuffer* b = new HaBuffer;
    b->device = device;
    b->flags = flags;
    b->side3d.buffer = b;
    b->notify.buffer = b;
    device->buffers.push_back(b);
    ++gLiveBuffers;
    return b;
}

// A secondary buffer over the samples: its own source.
HaBuffer* NewSecondary(HaDevice* device, uint32_t flags, Samples* samples) {
    // The OpenAL error stays set until it is read, so an old one is cleared here to keep it from
    // being taken for a failure of this call.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // Nothing has been added to the samples' count yet, so on null the caller still has to deal
    // with samples it has just made.
    if (alGetError() != AL_NO_ERROR || !source) return nullptr;
    HaBuffer* b = NewBuffer(device, flags);
    b->source = source;
    b->samples = samples;
    ++samples->refs;
    SetupSource(b);
    return b;
}

// A streaming ring: samples in memory only, four AL blocks for the queue.
HaBuffer* NewRing(HaDevice* device, const HaBufferDesc* desc, ALenum alFormat) {
    const HaWaveFormat& f = *desc->format;
    alGetError();
    ALuint blocks[4] = {0, 0, 0, 0};
    alGenBuffers(4, blocks);
    if (alGetError() != AL_NO_ERROR) return nullptr;
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || !source) {
        alDeleteBuffers(4, blocks);
        return nullptr;
    }
    Samples* s = new Samples;
    ++gLiveSamples;
    s->refs = 1;
    s->format = f;
    s->alFormat = alFormat;
    // Silence is 0x80 in 8-bit PCM, which is unsigned, and 0 in 16-bit. Bytes beyond the last
    // whole frame are dropped.
    s->bytes.assign(desc->bufferBytes - desc->bufferBytes % f.blockAlign, f.bitsPerSample == 8 ? 0x80 : 0);
    HaBuffer* b = NewBuffer(device, desc->flags);
    b->ring = true;
    std::memcpy(b->blocks, blocks, sizeof blocks);
    // A quarter of the ring rounded down to whole frames: 1000 bytes at 4 a frame give 250, then
    // 248, and the last block takes 256. HaDeviceCreateBuffer has made sure of at least one frame,
    // so this is never 0 and can be divided by.
    b->blockBytes = static_cast<uint32_t>(s->bytes.size() / 4 / f.blockAlign * f.blockAlign);
    b->source = source;
    b->samples = s;
    SetupSource(b);
    // Rings depend on the host thread to fire their notifications; the caller already holds the
    // lock that this needs.
    ServiceStart();
    return b;
}

}  // namespace

// ---------------------------------------------------------------- drivers and device

int HaEnumerateDrivers(int (*callback)(const HaGuid*, const char*, void*), void* data) {
    // Reports the default driver with a null identifier, then the named ones. A callback that
    // returns 0 ends the listing, which still counts as success. The lock is held during the
    // callbacks.
    if (!callback) return 0;
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!callback(nullptr, "Primary Sound Driver", data)) return 1;
    const std::vector<std::string> names = DeviceNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const HaGuid guid = DriverGuid(i);
        if (!callback(&guid, names[i].c_str(), data)) break;
    }
    return 1;
}

HaDevice* HaDeviceCreate(const HaGuid* guid) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // A second device is refused until the first is released.
    if (gDevice) return nullptr;
    ALCdevice* device = nullptr;
    bool loopback = false;
    if (IsNullGuid(guid)) {
        // The loopback device replaces only the default one; asking for a driver by identifier
        // opens the real thing.
        if (gLoopbackRate) {
            if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
            device = alcLoopbackOpenDeviceSOFT(nullptr);
            loopback = true;
        } else {
            device = alcOpenDevice(nullptr);
        }
    } else {
        const std::vector<std::string> names = DeviceNames();
        for (size_t i = 0; i < names.size() && !device; ++i) {
            const HaGuid g = DriverGuid(i);
            // The identifiers are rebuilt from the current list. If none matches, device stays
            // null and the call fails below.
            if (std::memcmp(g.bytes, guid->bytes, sizeof g.bytes) == 0) {
                device = alcOpenDevice(names[i].c_str());
            }
        }
    }
    if (!device) return nullptr;
    std::vector<ALCint> attributes;
    if (loopback) {
        // A loopback device has no output to take its format from, so it is fixed here to 16-bit
        // stereo at the chosen rate. HaTestRender counts on two samples a frame.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                      ALC_FREQUENCY, static_cast<ALCint>(gLoopbackRate)};
    }
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        // Asks for plain output without the headphone filtering that OpenAL Soft might otherwise
        // apply.
        attributes.push_back(ALC_HRTF_SOFT);
        attributes.push_back(ALC_FALSE);
    }
    // The attributes are pairs closed by a single 0.
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    HaDevice* d = new HaDevice;
    d->device = device;
    d->context = context;
    d->loopback = loopback;
    d->listener.device = d;
    d->stereoAngles = alIsExtensionPresent("AL_EXT_STEREO_ANGLES");
    d->directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
    d->efx = alcIsExtensionPresent(device, "ALC_EXT_EFX");
    // Gain is min / (min + rolloff * (distance - min)), with the distance first clamped between
    // the minimum and the maximum. With a minimum of 1 and rolloff 1, a sound at distance 2 plays
    // at half gain.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    gDevice = d;
    return d;
}

void HaDeviceRelease(HaDevice* device) {
    // Has to come before the lock: the thread needs the lock to finish its round, and waiting for
    // it while holding the lock would never end.
    ServiceEnd();
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice) return;
    // Sources, buffers and effects are given back while the context is still current and gDevice
    // still set, since DropSamples deletes its buffer only with a device open.
    MusicDrop(device);
    ReverbDrop(device);
    gMusic.active = false;
    // Buffers the caller still holds lose their OpenAL side; their records
    // go when they are released.
    for (HaBuffer* b : device->buffers) Detach(b);
    device->buffers.clear();
    // A context must not be current when it is destroyed, and the device can be closed only after
    // its context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(device->context);
    alcCloseDevice(device->device);
    gDevice = nullptr;
    delete device;
}

int HaDeviceGetCaps(HaDevice* device, HaCaps* caps) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice || !caps) return 0;
    if (gTestCapsSet) {
        *caps = gTestCaps;
        return 1;
    }
    ALCint mono = 0;
    alcGetIntegerv(device->device, ALC_MONO_SOURCES, 1, &mono);
    caps->minSecondaryRate = 0;
    caps->maxSecondaryRate = 0;
    // The number of mono sources OpenAL offers stands in for hardware 3D buffers. The free count
    // is the same figure, not lowered by the buffers in use.
    caps->maxHw3DBuffers = mono > 0 ? static_cast<uint32_t>(mono) : 0;
    caps->freeHw3DBuffers = caps->maxHw3DBuffers;
    return 1;
}

// Window and level are only recorded; nothing about playback changes with them.
int HaDeviceSetCooperativeLevel(HaDevice* device, HwWindow* window, uint32_t level) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice || gTestFailLevel) return 0;
    device->window = window;
    device->level = level;
    return 1;
}

HaBuffer* HaDeviceCreateBuffer(HaDevice* device, const HaBufferDesc* desc) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice || !desc) return nullptr;
    // A primary is a record without samples or source. It gives access to the format, the listener
    // and the property set.
    if (desc->flags & haBUFFER_PRIMARY) {
        HaBuffer* b = NewBuffer(device, desc->flags);
        b->samples = nullptr;
        return b;
    }
    const ALenum alFormat = AlFormat(desc->format);
    if (!alFormat) return nullptr;
    const HaWaveFormat& f = *desc->format;
    // At least one frame, and no more than the signed 32-bit sizes of OpenAL can carry.
    if (desc->bufferBytes < f.blockAlign || desc->bufferBytes > 0x7FFFFFFFu) return nullptr;
    // OpenAL places only mono sounds in space; stereo would play without position or distance.
    if ((desc->flags & haBUFFER_3D) && f.channels != 1) return nullptr;
    // Asking for position notifications is what makes a buffer a ring.
    const bool ring = (desc->flags & haBUFFER_POSITIONNOTIFY) != 0;
    // Each of the four blocks needs at least one frame, so 16-bit mono needs 8 bytes or more.
    if (ring && (desc->bufferBytes / 4 < f.blockAlign || (desc->flags & haBUFFER_3D))) return nullptr;
    if (ring) return NewRing(device, desc, alFormat);
    alGetError();
    Samples* s = new Samples;
    ++gLiveSamples;
    s->format = f;
    s->alFormat = alFormat;
    // Whole frames only: OpenAL takes nothing else.
    s->bytes.assign(desc->bufferBytes - desc->bufferBytes % f.blockAlign, f.bitsPerSample == 8 ? 0x80 : 0);
    alGenBuffers(1, &s->name);
    if (alGetError() == AL_NO_ERROR) Upload(s);
    // The test on the line above has already read and cleared an error from making the name, so
    // here the error stands for the upload and the zero name for the earlier failure.
    if (alGetError() != AL_NO_ERROR || !s->name) {
        // No buffer refers to the samples yet and the count is 0; a count of 1 lets DropSamples
        // free them.
        s->refs = 1;
        DropSamples(s);
        return nullptr;
    }
    HaBuffer* b = NewSecondary(device, desc->flags, s);
    if (!b) {
        s->refs = 1;
        DropSamples(s);
    }
    return b;
}

HaBuffer* HaDeviceDuplicateBuffer(HaDevice* device, HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice || !Alive(buffer) || IsPrimary(buffer)) return nullptr;
    // The copy has its own source but shares the samples, so data unlocked through either of the
    // two is heard in both.
    HaBuffer* b = NewSecondary(device, buffer->flags, buffer->samples);
    if (!b) return nullptr;
    // The copy starts with the original's settings, stopped.
    b->volume = buffer->volume;
    b->pan = buffer->pan;
    b->frequency = buffer->frequency;
    b->now = buffer->now;
    // NewSecondary set the source up with default values; this second run applies the copied ones.
    SetupSource(b);
    return b;
}

// ---------------------------------------------------------------- buffers

void HaBufferRelease(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (buffer) Unref(buffer);
}

int HaBufferSetFormat(HaBuffer* primary, const HaWaveFormat* format) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(primary) || !IsPrimary(primary) || !format) return 0;
    if (format->formatTag != haFORMAT_PCM || !format->channels || !format->samplesPerSec) return 0;
    // Kept for HaBufferGetFormat to return; the output format of the device does not change.
    primary->device->primaryFormat = *format;
    return 1;
}

int HaBufferRestore(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer)) return 0;
    buffer->lost = false;
    return 1;
}

// Hands out pointers straight into the samples, in two parts when the range runs past the end.
// With 1000 bytes, offset 900 and 300 bytes give 100 at offset 900 and 200 at the start. What is
// written is heard only after HaBufferUnlock uploads it.
int HaBufferLock(HaBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1,
                 void** part2, uint32_t* size2, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer) || buffer->lost || !part1 || !size1) return 0;
    std::vector<uint8_t>& data = buffer->samples->bytes;
    const uint32_t size = static_cast<uint32_t>(data.size());
    // The source's present byte offset takes the place of the caller's offset.
    if (flags & haLOCK_FROMWRITECURSOR) {
        ALint at = 0;
        alGetSourcei(buffer->source, AL_BYTE_OFFSET, &at);
        offset = at > 0 ? static_cast<uint32_t>(at) % size : 0;
    }
    if (flags & haLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return 0;
    const uint32_t first = std::min(bytes, size - offset);
    *part1 = data.data() + offset;
    *size1 = first;
    if (part2) *part2 = (bytes > first) ? data.data() : nullptr;
    if (size2) *size2 = bytes - first;
    // A range that wraps needs both outputs of the second part. Without them the call fails, and
    // the buffer is not marked locked.
    if (bytes > first && (!part2 || !size2)) return 0;
    buffer->locked = true;
    return 1;
}

// Brings the written bytes to OpenAL. A ring queues the blocks it has played again, while a plain
// buffer is uploaded whole, whatever part was locked. It needs a lock before it, and the pointers
// must be those the lock gave.
int HaBufferUnlock(HaBuffer* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer) || !part1 || !buffer->locked) return 0;
    buffer->locked = false;
    Samples* s = buffer->samples;
    if (buffer->ring) {
        // Played blocks the unlock touched go back into the queue, in ring order.
        if (!buffer->started) return 1;
        // Blocks that finished since the last round must leave the queue and fire first; otherwise
        // they would still count as queued and be passed over below.
        RingService(buffer);
        const uint8_t* base = s->bytes.data();
        const uint8_t* p1 = static_cast<const uint8_t*>(part1);
        // The pointer lies inside the samples, so the distance to their start is the locked
        // offset.
        const uint32_t from = static_cast<uint32_t>(p1 - base);
        const uint32_t end = from + size1;
        for (uint32_t step = 0; step < 4; ++step) {
            const uint32_t k = (buffer->startBlock + step) % 4;
            // Two half-open ranges overlap when each starts before the other ends. The second part
            // starts at byte 0, so for it the comparison with its size is enough.
            const bool touched = (RingBlockStart(buffer, k) < end && RingBlockEnd(buffer, k) > from) ||
                                 (part2 && size2 && RingBlockStart(buffer, k) < size2);
            // A touched block that is still queued is passed over, because OpenAL takes no new
            // data for it.
            if (touched && !buffer->queued[k]) RingQueue(buffer, k);
        }
        if (buffer->running) {
            // A ring that ran dry plays on with the block it got back.
            ALint state = AL_INITIAL;
            alGetSourcei(buffer->source, AL_SOURCE_STATE, &state);
            // A source whose queue ran empty has stopped by itself, and queueing alone does not
            // start it again.
            if (state != AL_PLAYING) alSourcePlay(buffer->source);
        }
        return 1;
    }
    // OpenAL takes new data only into a buffer no source holds: every
    // source on these samples lets go and takes them again where it was.
    struct Held {
        HaBuffer* b;
        ALint state;
        ALint offset;
    };
    std::vector<Held> held;
    for (HaBuffer* b : buffer->device->buffers) {
        if (b->samples != s || !b->source) continue;
        Held h{b, AL_INITIAL, 0};
        alGetSourcei(b->source, AL_SOURCE_STATE, &h.state);
        // Read before the stop, because stopping sends the source back to the beginning.
        alGetSourcei(b->source, AL_BYTE_OFFSET, &h.offset);
        alSourceStop(b->source);
        alSourcei(b->source, AL_BUFFER, 0);
        held.push_back(h);
    }
    alGetError();
    Upload(s);
    const bool ok = alGetError() == AL_NO_ERROR;
    // Done even when the upload failed, so that no source is left without its buffer.
    for (const Held& h : held) {
        alSourcei(h.b->source, AL_BUFFER, static_cast<ALint>(s->name));
        if (h.state == AL_PLAYING || h.state == AL_PAUSED) {
            alSourcei(h.b->source, AL_BYTE_OFFSET, h.offset);
            alSourcePlay(h.b->source);
            // A source can be paused only while it plays, so it is started at its old offset and
            // paused at once. Sources that were stopped just get the buffer back.
            if (h.state == AL_PAUSED) alSourcePause(h.b->source);
        }
    }
    return ok ? 1 : 0;
}

int HaBufferPlay(HaBuffer* buffer, int looping) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer) || buffer->lost) return 0;
    // For a ring this shows only in the status; the ring goes on as long as its blocks are filled
    // again.
    buffer->looping = looping != 0;
    if (buffer->ring) {
        // The first play queues all four blocks from startBlock on: with startBlock 2 the order is
        // 2, 3, 0, 1. After a stop the queue is still there, so nothing is queued twice.
        if (!buffer->started) {
            for (uint32_t step = 0; step < 4; ++step) RingQueue(buffer, (buffer->startBlock + step) % 4);
            buffer->started = true;
        }
        buffer->running = true;
        alSourcePlay(buffer->source);
        return 1;
    }
    alSourcei(buffer->source, AL_LOOPING, buffer->looping ? AL_TRUE : AL_FALSE);
    ALint state = AL_INITIAL;
    alGetSourcei(buffer->source, AL_SOURCE_STATE, &state);
    // Playing a source that already plays would send it back to the start; this call only updates
    // its looping.
    if (state != AL_PLAYING) alSourcePlay(buffer->source);
    return 1;
}

int HaBufferStop(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return 0;
    if (buffer->ring) {
        // A second stop does not set the stop events again.
        if (!buffer->running) return 1;
        buffer->running = false;
        // Pausing keeps the queue, and started stays set, so the next play goes on in the middle
        // of the block. HaBufferSetCurrentPosition is what throws the queue away.
        alSourcePause(buffer->source);
        for (const HaPositionNotify& n : buffer->positions) {
            if (n.offset == haNOTIFY_STOP) HaEventSet(static_cast<HaEvent*>(n.event));
        }
        return 1;
    }
    // A stopped buffer keeps its place: the next play goes on from there.
    ALint state = AL_INITIAL;
    alGetSourcei(buffer->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(buffer->source);
    return 1;
}

int HaBufferGetStatus(HaBuffer* buffer, uint32_t* status) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!status) return 0;
    *status = 0;
    if (!Alive(buffer)) return 0;
    if (buffer->lost) {
        *status = haSTATUS_LOST;
        return 1;
    }
    if (IsPrimary(buffer)) return 1;
    if (buffer->ring) {
        // Goes by the flag and not by the source, so a ring that ran dry for a moment still counts
        // as playing.
        if (buffer->running) *status = haSTATUS_PLAYING | (buffer->looping ? haSTATUS_LOOPING : 0u);
        return 1;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(buffer->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) *status = haSTATUS_PLAYING | (buffer->looping ? haSTATUS_LOOPING : 0u);
    return 1;
}

int HaBufferSetCurrentPosition(HaBuffer* buffer, uint32_t offset) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return 0;
    const uint32_t size = static_cast<uint32_t>(buffer->samples->bytes.size());
    if (offset >= size) return 0;
    // Moves back to the start of a frame: with 4 bytes a frame, offset 10 becomes 8.
    offset -= offset % buffer->samples->format.blockAlign;
    if (buffer->ring) {
        // A ring starts over from the block that holds the offset.
        if (buffer->started && !buffer->running) {
            // The old queue must go, so that the next play loads the blocks afresh from the new
            // start.
            RingUnqueueAll(buffer);
            buffer->started = false;
        }
        // The last block can be longer than the others, hence the limit: in a ring of 1000 bytes
        // with blockBytes 248, offset 992 divides to 4 but lies in block 3. A running ring keeps
        // its place, and the call still returns 1.
        if (!buffer->started) buffer->startBlock = std::min<uint32_t>(3, offset / buffer->blockBytes);
        return 1;
    }
    alSourcei(buffer->source, AL_BYTE_OFFSET, static_cast<ALint>(offset));
    return 1;
}

int HaBufferGetCaps(HaBuffer* buffer, HaBufferCaps* caps) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || !caps) return 0;
    caps->flags = buffer->flags;
    // The size after rounding to whole frames, which may be less than was asked for. A primary has
    // no samples and reports 0.
    caps->bufferBytes = buffer->samples ? static_cast<uint32_t>(buffer->samples->bytes.size()) : 0;
    return 1;
}

int HaBufferGetFormat(HaBuffer* buffer, HaWaveFormat* format) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || !format) return 0;
    *format = IsPrimary(buffer) ? buffer->device->primaryFormat : buffer->samples->format;
    return 1;
}

int HaBufferSetVolume(HaBuffer* buffer, int32_t volume) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return 0;
    // Volume only lowers the sound: 0 is full level. A value out of range is refused, not clamped.
    if (volume > 0 || volume < haVOLUME_MIN) return 0;
    buffer->volume = volume;
    ApplyGain(buffer);
    return 1;
}

int HaBufferGetVolume(HaBuffer* buffer, int32_t* volume) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || !volume) return 0;
    *volume = buffer->volume;
    return 1;
}

int HaBufferSetPan(HaBuffer* buffer, int32_t pan) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return 0;
    if (pan < haPAN_LEFT || pan > haPAN_RIGHT || (buffer->flags & haBUFFER_3D)) return 0;
    buffer->pan = pan;
    ApplyPan(buffer);
    return 1;
}

int HaBufferGetPan(HaBuffer* buffer, int32_t* pan) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || !pan) return 0;
    *pan = buffer->pan;
    return 1;
}

int HaBufferSetFrequency(HaBuffer* buffer, uint32_t frequency) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return 0;
    // The same limit that AlFormat sets for rates. 0 is allowed and returns the buffer to its own
    // rate.
    if (frequency > 1000000) return 0;
    buffer->frequency = frequency;
    ApplyPitch(buffer);
    return 1;
}

int HaBufferGetFrequency(HaBuffer* buffer, uint32_t* frequency) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer) || !frequency) return 0;
    *frequency = buffer->frequency ? buffer->frequency : buffer->samples->format.samplesPerSec;
    return 1;
}

int HaBufferQueryProperty(HaBuffer* primary, const HaGuid* set, uint32_t id) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(primary) || !IsPrimary(primary)) return haPROPERTY_NOINTERFACE;
    if (!set || std::memcmp(set->bytes, kReverbSet.bytes, sizeof set->bytes) != 0 || id != 0) {
        return haPROPERTY_NOTIMPLEMENTED;
    }
    // A value set by a test comes before what the device can do.
    const bool supported = gTestPropertySupport >= 0 ? gTestPropertySupport == 1 : primary->device->efx;
    return supported ? haPROPERTY_SUPPORTED : haPROPERTY_NOTIMPLEMENTED;
}

int HaBufferSetProperty(HaBuffer* primary, const HaGuid* set, uint32_t id) {
    return HaBufferQueryProperty(primary, set, id) == haPROPERTY_SUPPORTED ? 1 : 0;
}

// Loads one of the preset environments into the device's reverb, making effect and slot on first
// use. The reverb belongs to the device, so the buffer passed in only leads to it, and the change
// is heard on every 3D source.
int HaBufferSetReverbEnvironment(HaBuffer* buffer, uint32_t environment) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || environment >= haREVERB_ENVIRONMENTS) return 0;
    HaDevice* d = buffer->device;
    if (!d || d != gDevice || !d->efx || !EfxLoad()) return 0;
    alGetError();
    if (!d->reverbEffect) {
        gEfx.genEffects(1, &d->reverbEffect);
        if (alGetError() != AL_NO_ERROR) {
            d->reverbEffect = 0;
            return 0;
        }
        gEfx.effecti(d->reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        if (alGetError() != AL_NO_ERROR) {
            // An effect that cannot become this type is dropped again, so the next call starts
            // from nothing and does not find half a reverb.
            ReverbDrop(d);
            return 0;
        }
    }
    if (!d->reverbSlot) {
        gEfx.genSlots(1, &d->reverbSlot);
        if (alGetError() != AL_NO_ERROR) {
            d->reverbSlot = 0;
            ReverbDrop(d);
            return 0;
        }
    }
    const EFXEAXREVERBPROPERTIES& r = kEnvironments[environment];
    const ALuint e = d->reverbEffect;
    gEfx.effectf(e, AL_EAXREVERB_DENSITY, r.flDensity);
    gEfx.effectf(e, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
    gEfx.effectf(e, AL_EAXREVERB_GAIN, r.flGain);
    gEfx.effectf(e, AL_EAXREVERB_GAINHF, r.flGainHF);
    gEfx.effectf(e, AL_EAXREVERB_GAINLF, r.flGainLF);
    gEfx.effectf(e, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
    gEfx.effectf(e, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
    gEfx.effectf(e, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
    gEfx.effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
    gEfx.effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
    gEfx.effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
    gEfx.effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
    gEfx.effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
    gEfx.effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
    gEfx.effectf(e, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
    gEfx.effectf(e, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
    gEfx.effectf(e, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
    gEfx.effectf(e, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
    gEfx.effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
    gEfx.effectf(e, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
    gEfx.effectf(e, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
    gEfx.effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
    gEfx.effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
    // A slot takes a copy of the effect: load it again after every change.
    gEfx.sloti(d->reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
    // The error stays set until read, so this one test covers all the parameter calls above. On
    // failure the environment number recorded before is kept.
    if (alGetError() != AL_NO_ERROR) return 0;
    // Connects sources made before the slot existed; later ones are connected in SetupSource. Flat
    // buffers stay dry.
    for (HaBuffer* b : d->buffers) {
        if (b->source && (b->flags & haBUFFER_3D)) SendToReverb(d, b->source);
    }
    d->reverbEnvironment = static_cast<int32_t>(environment);
    return 1;
}

int32_t HaTestReverbEnvironment() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    return gDevice && gDevice->reverbSlot ? gDevice->reverbEnvironment : -1;
}

HaNotify* HaBufferGetNotify(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || IsPrimary(buffer)) return nullptr;
    // Takes a reference on the whole buffer, to be given back with HaNotifyRelease.
    ++buffer->refs;
    return &buffer->notify;
}

int HaNotifySetPositions(HaNotify* notify, uint32_t count, const HaPositionNotify* positions) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!notify || !Alive(notify->buffer) || count > haMAX_NOTIFY || (count && !positions)) return 0;
    HaBuffer* b = notify->buffer;
    const uint32_t size = static_cast<uint32_t>(b->samples->bytes.size());
    // Every offset is checked before anything is stored, so a refused call leaves the old
    // positions in force. The all-ones offset is accepted although it lies outside the buffer.
    for (uint32_t i = 0; i < count; ++i) {
        if (positions[i].offset >= size && positions[i].offset != 0xFFFFFFFFu) return 0;
    }
    // Replaces the whole list, and a count of 0 clears it. The event pointers are copied as they
    // are, so the events must last as long as the list does.
    b->positions.assign(positions, positions + count);
    return 1;
}

void HaNotifyRelease(HaNotify* notify) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (notify) Unref(notify->buffer);
}

// ---------------------------------------------------------------- 3D

HaBuffer3D* HaBufferGet3D(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(buffer) || !(buffer->flags & haBUFFER_3D) || IsPrimary(buffer)) return nullptr;
    ++buffer->refs;
    return &buffer->side3d;
}

void HaBuffer3DRelease(HaBuffer3D* buffer3d) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (buffer3d) Unref(buffer3d->buffer);
}

namespace {

// Sets a 3D value at once or keeps it for the commit.
template <typename Set>
int Set3D(HaBuffer3D* buffer3d, uint32_t kind, int immediate, Set set) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!buffer3d || !Alive(buffer3d->buffer)) return 0;
    HaBuffer* b = buffer3d->buffer;
    if (immediate) {
        set(b->now);
        // A value set at once replaces one waiting for the commit.
        set(b->pending);
        Apply3D(b);
    } else {
        // The commit copies pending as a whole, so the first deferred value must start from the
        // values in force. Otherwise a deferred position would bring stale distances or angles
        // along with it.
        if (!(b->pendingMask)) b->pending = b->now;
        set(b->pending);
        b->pendingMask |= kind;
    }
    return 1;
}

bool Finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

}  // namespace

int HaBuffer3DSetPosition(HaBuffer3D* buffer3d, float x, float y, float z, int immediate) {
    // Infinities and NaN are refused here, before they can reach the distance calculation or
    // OpenAL.
    if (!Finite3(x, y, z)) return 0;
    return Set3D(buffer3d, kPendingPosition, immediate, [&](Values3D& v) {
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = z;
    });
}

int HaBuffer3DSetVelocity(HaBuffer3D* buffer3d, float x, float y, float z, int immediate) {
    if (!Finite3(x, y, z)) return 0;
    return Set3D(buffer3d, kPendingVelocity, immediate, [&](Values3D& v) {
        v.velocity[0] = x;
        v.velocity[1] = y;
        v.velocity[2] = z;
    });
}

int HaBuffer3DSetMinDistance(HaBuffer3D* buffer3d, float distance, int immediate) {
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with 0 and negative values.
    if (!(distance > 0.0f) || !std::isfinite(distance)) return 0;
    return Set3D(buffer3d, kPendingMin, immediate, [&](Values3D& v) { v.minDistance = distance; });
}

int HaBuffer3DSetMaxDistance(HaBuffer3D* buffer3d, float distance, int immediate) {
    if (!(distance > 0.0f) || !std::isfinite(distance)) return 0;
    return Set3D(buffer3d, kPendingMax, immediate, [&](Values3D& v) { v.maxDistance = distance; });
}

int HaBuffer3DSetConeAngles(HaBuffer3D* buffer3d, uint32_t inside, uint32_t outside, int immediate) {
    if (inside > 360 || outside > 360) return 0;
    return Set3D(buffer3d, kPendingCone, immediate, [&](Values3D& v) {
        v.coneInside = inside;
        v.coneOutside = outside;
    });
}

int HaBuffer3DSetConeOrientation(HaBuffer3D* buffer3d, float x, float y, float z, int immediate) {
    if (!Finite3(x, y, z)) return 0;
    return Set3D(buffer3d, kPendingOrientation, immediate, [&](Values3D& v) {
        v.orientation[0] = x;
        v.orientation[1] = y;
        v.orientation[2] = z;
    });
}

int HaBuffer3DGetPosition(HaBuffer3D* buffer3d, float* xyz) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!buffer3d || !Alive(buffer3d->buffer) || !xyz) return 0;
    // Gives the value in force; a deferred one shows only after the commit.
    std::memcpy(xyz, buffer3d->buffer->now.position, sizeof(float) * 3);
    return 1;
}

int HaBuffer3DGetVelocity(HaBuffer3D* buffer3d, float* xyz) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!buffer3d || !Alive(buffer3d->buffer) || !xyz) return 0;
    std::memcpy(xyz, buffer3d->buffer->now.velocity, sizeof(float) * 3);
    return 1;
}

int HaBuffer3DGetDistances(HaBuffer3D* buffer3d, float* minDistance, float* maxDistance) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!buffer3d || !Alive(buffer3d->buffer)) return 0;
    if (minDistance) *minDistance = buffer3d->buffer->now.minDistance;
    if (maxDistance) *maxDistance = buffer3d->buffer->now.maxDistance;
    return 1;
}

int HaBuffer3DGetConeAngles(HaBuffer3D* buffer3d, uint32_t* inside, uint32_t* outside) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!buffer3d || !Alive(buffer3d->buffer)) return 0;
    if (inside) *inside = buffer3d->buffer->now.coneInside;
    if (outside) *outside = buffer3d->buffer->now.coneOutside;
    return 1;
}

HaListener* HaBufferGetListener(HaBuffer* primary) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!Alive(primary) || !IsPrimary(primary)) return nullptr;
    return &primary->device->listener;
}

// Nothing to give back, since the listener is part of the device and is not counted.
void HaListenerRelease(HaListener*) {}

int HaListenerCommit(HaListener* listener) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!listener || listener->device != gDevice) return 0;
    HaDevice* d = listener->device;
    // Holds the context's updates until alcProcessContext, so that the buffers moved by one commit
    // change together.
    alcSuspendContext(d->context);
    for (HaBuffer* b : d->buffers) {
        if (!b->pendingMask) continue;
        // Copies the whole record, not just the kinds marked in the mask; Set3D keeps the unmarked
        // ones equal to the values in force.
        b->now = b->pending;
        b->pendingMask = 0;
        Apply3D(b);
    }
    alcProcessContext(d->context);
    return 1;
}

// ---------------------------------------------------------------- music

int HaMusicPlay(const HaWaveFormat* format, const void* samples, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Comes before the checks, so a refused call also ends the music that was playing. It leaves
    // the queue empty, which MusicService takes as a fresh start.
    HaMusicStop();
    const ALenum alFormat = AlFormat(format);
    if (!gDevice || !alFormat || !samples || bytes < format->blockAlign) return 0;
    HaDevice* d = gDevice;
    // Source and pieces are made once and serve each later piece of music until the device is
    // released.
    if (!d->musicSource) {
        alGetError();
        alGenSources(1, &d->musicSource);
        alGenBuffers(4, d->musicPieces);
        if (alGetError() != AL_NO_ERROR) {
            MusicDrop(d);
            return 0;
        }
        alSourcei(d->musicSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(d->musicSource, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(d->musicSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
        if (d->directChannels) alSourcei(d->musicSource, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    alSourcef(d->musicSource, AL_GAIN, gMusic.gain);
    const uint8_t* p = static_cast<const uint8_t*>(samples);
    // Whole frames only, as with buffers; the check above leaves at least one.
    gMusic.bytes.assign(p, p + (bytes - bytes % format->blockAlign));
    gMusic.format = *format;
    gMusic.alFormat = alFormat;
    gMusic.queuedTo = 0;
    gMusic.active = true;
    // Queues the first pieces and starts the source at once, without waiting for the host thread.
    MusicService(d);
    ServiceStart();
    return 1;
}

void HaMusicStop() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gMusic.active = false;
    gMusic.bytes.clear();
    // Clearing alone would keep the memory, which can be large for a whole piece of music.
    gMusic.bytes.shrink_to_fit();
    if (gDevice && gDevice->musicSource) {
        alSourceStop(gDevice->musicSource);
        // Empties the queue so that the pieces can take new data.
        alSourcei(gDevice->musicSource, AL_BUFFER, 0);
    }
}

int HaMusicIsPlaying() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Runs a round first, so the answer does not depend on when the host thread last looked.
    if (gDevice) MusicService(gDevice);
    return gMusic.active ? 1 : 0;
}

void HaMusicSetGain(float gain) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // NaN and infinities become silence; other values are limited to 0..1. The gain is kept
    // without a device and applied by the next HaMusicPlay.
    gMusic.gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
    if (gDevice && gDevice->musicSource) alSourcef(gDevice->musicSource, AL_GAIN, gMusic.gain);
}

float HaMusicGetGain() {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    return gMusic.gain;
}

// ---------------------------------------------------------------- tests

int HaTestUseLoopback(uint32_t rate) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (rate && !alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return 0;
    gLoopbackRate = rate;
    return 1;
}

int HaTestRender(HaDevice* device, int16_t* out, uint32_t frames) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (!device || device != gDevice || !device->loopback || !out) return 0;
    // In slices, with the host thread's work between them, as a real
    // device's mixer would see it.
    constexpr uint32_t kSlice = 256;
    for (uint32_t done = 0; done < frames;) {
        // The last slice may be shorter: 600 frames are rendered as 256, 256 and 88.
        const uint32_t n = std::min(kSlice, frames - done);
        // Two samples a frame, as the loopback device is stereo, so out must hold twice as many
        // samples as frames.
        alcRenderSamplesSOFT(device->device, out + size_t(done) * 2, static_cast<ALCsizei>(n));
        done += n;
        ServiceOnce();
    }
    return 1;
}

void HaTestSetCaps(const HaCaps* caps) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    // Null goes back to the device's own figures.
    gTestCapsSet = caps != nullptr;
    if (caps) gTestCaps = *caps;
}

void HaTestSetPropertySupport(int support) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gTestPropertySupport = support;
}

void HaTestFailCooperativeLevel(int fail) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    gTestFailLevel = fail != 0;
}

void HaTestMarkLost(HaBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> hold(gLock);
    if (Alive(buffer)) buffer->lost = true;
}

// Counts buffer records not yet deleted, including those a caller still holds after the device is
// gone.
int32_t HaTestLiveBuffers() { return gLiveBuffers; }
// Duplicates share their samples and count once here, while a primary adds nothing.
int32_t HaTestLiveSamples() { return gLiveSamples; }
