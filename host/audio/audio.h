// Host audio: the sound card under the game's sound library, over OpenAL
// Soft.
//
// It offers what a 1990s sound API offered a game: a list of output drivers,
// one device with its capabilities, a primary buffer that carries the 3D
// listener, and secondary buffers of 8- or 16-bit PCM, mono or stereo, that
// play once or looped at a volume, pan and frequency of their own, with 3D
// control for mono buffers. Levels are hundredths of a decibel (0 full,
// -10000 silent), pans -10000 (left) to 10000 (right).
//
// A buffer is an AL buffer shared by reference count between a buffer and
// its duplicates, each with an AL source of its own; its bytes live in a
// memory copy that a lock hands out and the unlock uploads. 3D positions
// and velocities come in the game's left-handed frame (x right, y up, z
// ahead); 3D values set deferred wait for the listener's commit.
//
// Tests run on OpenAL Soft's null output (ALSOFT_DRIVERS=null); those that
// listen open a loopback device (HaTestUseLoopback) and render its mix into
// memory with HaTestRender. ADPCM (IMA and Microsoft) is decoded to 16-bit
// PCM by our own decoders (adpcm.h).
//
// Main thread only, except that a buffer's lock, unlock, stop and release
// may run on another thread while the main thread leaves that buffer alone.
// Functions return 1 for success and 0 for failure, or a pointer or null.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwWindow;
struct HaDevice;
struct HaBuffer;
struct HaBuffer3D;
struct HaListener;
struct HaNotify;

// ---------------------------------------------------------------- records

// A 16-byte driver or property-set identity. The default driver's is null.
struct HaGuid {
    uint8_t bytes[16];
};

// The wave format a buffer is made with (the first 18 bytes of a WAV
// "fmt " chunk, held field by field).
struct HaWaveFormat {
    uint16_t formatTag;  // haFORMAT_PCM only for buffers
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

enum : uint16_t {
    haFORMAT_PCM = 1,
    haFORMAT_MSADPCM = 2,
    haFORMAT_IMAADPCM = 0x11,
};

// Buffer flags.
enum : uint32_t {
    haBUFFER_PRIMARY = 0x01,
    haBUFFER_STATIC = 0x02,
    haBUFFER_SOFTWARE = 0x08,
    haBUFFER_3D = 0x10,
    haBUFFER_FREQUENCY = 0x20,
    haBUFFER_PAN = 0x40,
    haBUFFER_VOLUME = 0x80,
    haBUFFER_POSITIONNOTIFY = 0x100,  // a streaming ring (see below)
    haBUFFER_GETCURRENTPOSITION2 = 0x10000,
    haBUFFER_MUTEATMAX = 0x20000,  // a 3D buffer beyond its maximum distance is silent
};

// What a buffer is made of. size is the record's own size (20 for the
// 32-bit layout callers fill; any value is taken).
struct HaBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;  // 0 for the primary buffer
    uint32_t reserved;
    const HaWaveFormat* format;  // null for the primary buffer
};

// The device's capabilities. Rates of 0 are not reported.
struct HaCaps {
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t maxHw3DBuffers;   // all kinds
    uint32_t freeHw3DBuffers;  // all kinds
};

// A buffer's capabilities.
struct HaBufferCaps {
    uint32_t flags;
    uint32_t bufferBytes;
};

// Buffer status bits.
enum : uint32_t {
    haSTATUS_PLAYING = 1,
    haSTATUS_LOST = 2,
    haSTATUS_LOOPING = 4,
};

// Lock flags.
enum : uint32_t {
    haLOCK_FROMWRITECURSOR = 1,
    haLOCK_ENTIREBUFFER = 2,
};

// A position notification: the byte offset and the caller's event.
struct HaPositionNotify {
    uint32_t offset;
    void* event;
};

// Answers of a property-set query.
enum {
    haPROPERTY_SUPPORTED = 1,
    haPROPERTY_NOTIMPLEMENTED = 0,
    haPROPERTY_NOINTERFACE = -1,
};

// The offset of a notification that fires when the buffer stops.
constexpr uint32_t haNOTIFY_STOP = 0xFFFFFFFFu;

constexpr int32_t haVOLUME_MIN = -10000;
constexpr int32_t haPAN_LEFT = -10000;
constexpr int32_t haPAN_RIGHT = 10000;
constexpr uint32_t haMAX_DRIVERS = 16;
constexpr uint32_t haMAX_NOTIFY = 16;

// ---------------------------------------------------------------- drivers and device

// Calls back once per output driver, the default first with a null GUID,
// then each device OpenAL lists, until the callback answers 0. 1 when the
// list could be read.
int HaEnumerateDrivers(int (*callback)(const HaGuid* guid, const char* description, void* data),
                       void* data);

// Opens the driver (null: the default one) and its context. One device at
// a time: null while another is open.
HaDevice* HaDeviceCreate(const HaGuid* guid);
void HaDeviceRelease(HaDevice* device);
int HaDeviceGetCaps(HaDevice* device, HaCaps* caps);
// The window and level are kept; OpenAL needs neither.
int HaDeviceSetCooperativeLevel(HaDevice* device, HwWindow* window, uint32_t level);
// The primary buffer (flags haBUFFER_PRIMARY, no size, no format) or a
// secondary buffer of silence. Null for formats OpenAL cannot play: PCM of
// 8 or 16 bits, 1 or 2 channels, a rate and a block align that fit, a size
// of at least one frame.
HaBuffer* HaDeviceCreateBuffer(HaDevice* device, const HaBufferDesc* desc);
// A second buffer on the same samples with its own source and settings.
HaBuffer* HaDeviceDuplicateBuffer(HaDevice* device, HaBuffer* buffer);

// ---------------------------------------------------------------- buffers

void HaBufferRelease(HaBuffer* buffer);
int HaBufferSetFormat(HaBuffer* primary, const HaWaveFormat* format);
int HaBufferRestore(HaBuffer* buffer);
int HaBufferLock(HaBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1,
                 void** part2, uint32_t* size2, uint32_t flags);
int HaBufferUnlock(HaBuffer* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2);
int HaBufferPlay(HaBuffer* buffer, int looping);
int HaBufferStop(HaBuffer* buffer);
int HaBufferGetStatus(HaBuffer* buffer, uint32_t* status);
int HaBufferSetCurrentPosition(HaBuffer* buffer, uint32_t offset);
int HaBufferGetCaps(HaBuffer* buffer, HaBufferCaps* caps);
// The format the buffer was made with (the primary: the one set on it).
int HaBufferGetFormat(HaBuffer* buffer, HaWaveFormat* format);
int HaBufferSetVolume(HaBuffer* buffer, int32_t volume);
int HaBufferGetVolume(HaBuffer* buffer, int32_t* volume);
int HaBufferSetPan(HaBuffer* buffer, int32_t pan);
int HaBufferGetPan(HaBuffer* buffer, int32_t* pan);
// 0 puts the buffer's own rate back.
int HaBufferSetFrequency(HaBuffer* buffer, uint32_t frequency);
int HaBufferGetFrequency(HaBuffer* buffer, uint32_t* frequency);

// The primary buffer's property set: whether the set supports property id.
int HaBufferQueryProperty(HaBuffer* primary, const HaGuid* set, uint32_t id);
int HaBufferSetProperty(HaBuffer* primary, const HaGuid* set, uint32_t id);

// The reverb property set's environment (0..25, the EAX numbering: 17
// mountains, 21 sewer pipe) on any buffer of the device: OpenAL Soft's EFX
// EAX reverb of that preset on an effect slot that every 3D source sends
// to. 0 without EFX or for another number.
constexpr uint32_t haREVERB_ENVIRONMENTS = 26;
int HaBufferSetReverbEnvironment(HaBuffer* buffer, uint32_t environment);

HaNotify* HaBufferGetNotify(HaBuffer* buffer);
int HaNotifySetPositions(HaNotify* notify, uint32_t count, const HaPositionNotify* positions);
void HaNotifyRelease(HaNotify* notify);

// ---------------------------------------------------------------- streaming rings
//
// A buffer made with haBUFFER_POSITIONNOTIFY is a ring that plays round and
// round while the caller refills what it played: its bytes are cut into
// four blocks of whole frames, each an AL buffer of a queue on the source.
// A block that has played leaves the queue and fires every notification
// whose offset lies at its end or inside it after its first byte (offset 0
// belongs to the last block); the unlock of a played block queues it again
// behind the others. A ring not refilled in time falls silent and goes on
// when the next block comes back. Stopping a playing ring fires its stop
// notifications (haNOTIFY_STOP). A host thread watches the rings while any
// exist. The notification events are HaEvents.

// An auto-reset event: set wakes one wait and clears again.
struct HaEvent;
HaEvent* HaEventCreate();
void HaEventClose(HaEvent* event);
void HaEventSet(HaEvent* event);
// The index of the first set event (which it clears), or -1 when none was
// set within timeoutMs (0 polls).
int HaEventWaitAny(HaEvent* const* events, uint32_t count, uint32_t timeoutMs);

// ---------------------------------------------------------------- music
//
// One music player for the process: PCM (8 or 16 bits, 1 or 2 channels)
// played once from the start through an AL source of its own on the open
// device, fed in pieces by the host thread. Its gain (0..1) holds across
// plays and devices; without a device nothing plays.

// Copies the samples and plays them from the start (a playing piece stops
// first). 0 without a device or for a format it cannot play.
int HaMusicPlay(const HaWaveFormat* format, const void* samples, uint32_t bytes);
void HaMusicStop();
// 1 while the piece still plays.
int HaMusicIsPlaying();
void HaMusicSetGain(float gain);
float HaMusicGetGain();

// ---------------------------------------------------------------- 3D

// The 3D side of a buffer made with haBUFFER_3D; null for any other.
HaBuffer3D* HaBufferGet3D(HaBuffer* buffer);
void HaBuffer3DRelease(HaBuffer3D* buffer3d);
// immediate 1 applies at once; 0 keeps the value for the next commit.
int HaBuffer3DSetPosition(HaBuffer3D* buffer3d, float x, float y, float z, int immediate);
int HaBuffer3DSetVelocity(HaBuffer3D* buffer3d, float x, float y, float z, int immediate);
int HaBuffer3DSetMinDistance(HaBuffer3D* buffer3d, float distance, int immediate);
int HaBuffer3DSetMaxDistance(HaBuffer3D* buffer3d, float distance, int immediate);
int HaBuffer3DSetConeAngles(HaBuffer3D* buffer3d, uint32_t inside, uint32_t outside, int immediate);
int HaBuffer3DSetConeOrientation(HaBuffer3D* buffer3d, float x, float y, float z, int immediate);
// The values in force (set at once or committed), in the game's frame.
int HaBuffer3DGetPosition(HaBuffer3D* buffer3d, float* xyz);
int HaBuffer3DGetVelocity(HaBuffer3D* buffer3d, float* xyz);
int HaBuffer3DGetDistances(HaBuffer3D* buffer3d, float* minDistance, float* maxDistance);
int HaBuffer3DGetConeAngles(HaBuffer3D* buffer3d, uint32_t* inside, uint32_t* outside);

// The listener of the primary buffer.
HaListener* HaBufferGetListener(HaBuffer* primary);
void HaListenerRelease(HaListener* listener);
// Applies every deferred 3D value of every buffer.
int HaListenerCommit(HaListener* listener);

// ---------------------------------------------------------------- tests

// The next default device opens as a loopback device of this rate with
// 16-bit stereo output (0: a normal device again). 0 when OpenAL has no
// loopback.
int HaTestUseLoopback(uint32_t rate);
// Renders frames of the loopback device's mix as 16-bit stereo pairs.
int HaTestRender(HaDevice* device, int16_t* out, uint32_t frames);
// Capabilities the next HaDeviceGetCaps reports instead of OpenAL's (null:
// OpenAL's again).
void HaTestSetCaps(const HaCaps* caps);
// The property-set answer: -1 OpenAL's (supported with EFX), 0 none, 1
// supported.
void HaTestSetPropertySupport(int support);
// The environment last set on the device's reverb slot, or -1 when none.
int32_t HaTestReverbEnvironment();
// 1: the next cooperative levels are refused (0: granted again).
void HaTestFailCooperativeLevel(int fail);
// Makes a buffer report itself lost until it is restored.
void HaTestMarkLost(HaBuffer* buffer);
// Counts of live host objects (buffers, AL buffers shared between them).
int32_t HaTestLiveBuffers();
int32_t HaTestLiveSamples();
