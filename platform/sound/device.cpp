// The sound device layer: one device for the program, its primary buffer
// and listener, and the buffer operations of the sound library.
#include "platform/sound/sound.h"

#include <cstring>

// SnDeviceOpen sets this as its last step and SnDeviceClose clears it as its last; the buffer
// functions do nothing without it.
uint32_t snGDeviceOpen = 0;
HaDevice* lpGDirectSound = nullptr;
HaBuffer* lpGPrimaryBuffer = nullptr;
HaListener* lpGListener = nullptr;
// The rate limits and 3D buffer counts come from the device's caps; a rate limit of 0 means not
// known, and SnBufferSetFrequency then skips it.
uint32_t nGMinSecondaryRate = 0;
uint32_t nGMaxSecondaryRate = 0;
uint32_t nGMaxHardware3DBuffers = 0;
uint32_t nGHardware3DBuffers = 0;
uint32_t bGPropertySetSupported = 0;

namespace {

// The chosen driver: its identity, or none for the default device.
HaGuid gDriverGuid{};
const HaGuid* gDriver = nullptr;

// The property set whose property 0 the primary buffer is asked for.
const HaGuid kPropertySet = {{0x00, 0xD1, 0xC0, 0xE8, 0x3E, 0x50, 0xD1, 0x11, 0x99, 0xDE, 0x44, 0x45,
                              0x53, 0x54, 0x00, 0x00}};

bool Open() { return snGDeviceOpen == snDEVICEOPEN; }

// Holds one free buffer back: 16 free give 15, and 0 stays 0 instead of wrapping around.
uint32_t UsableBuffers(uint32_t freeCount) { return freeCount ? freeCount - 1 : 0; }

// On failure the globals keep what they held; after ChooseDriver took a driver,
// nGHardware3DBuffers is then that driver's maxHw3DBuffers.
void ReadCaps(HaDevice* device) {
    HaCaps caps{};
    if (!HaDeviceGetCaps(device, &caps)) return;
    nGMinSecondaryRate = caps.minSecondaryRate;
    nGMaxSecondaryRate = caps.maxSecondaryRate;
    nGMaxHardware3DBuffers = caps.maxHw3DBuffers;
    nGHardware3DBuffers = UsableBuffers(caps.freeHw3DBuffers);
}

// Takes the first driver that has any 3D voices.
int ChooseDriver(const HaGuid* guid, const char*, void*) {
    HaDevice* device = HaDeviceCreate(guid);
    if (!device) return 1;
    HaCaps caps{};
    // With a maximum of 0 this cannot hold, so a driver without 3D buffers is passed over. With 16
    // of 16 free it is 15 < 16 and the driver is taken; the buffer held back by UsableBuffers
    // makes the test pass even when all are free.
    if (HaDeviceGetCaps(device, &caps) && UsableBuffers(caps.freeHw3DBuffers) < caps.maxHw3DBuffers) {
        lpGDirectSound = device;
        if (guid) {
            gDriverGuid = *guid;
            gDriver = &gDriverGuid;
        } else {
            gDriver = nullptr;
        }
        nGHardware3DBuffers = caps.maxHw3DBuffers;
        return 0;
    }
    // Not chosen, so the device created for this look is released here; a chosen one stays in
    // lpGDirectSound until SnDeviceClose.
    HaDeviceRelease(device);
    return 1;
}

// Builds the format from the frame size, creates a buffer of exactly the sample bytes and copies
// them in through a lock. If the lock or unlock fails the buffer is released, so the caller gets a
// filled buffer or null. The samples must hold frames times bitsPerFrame / 8 bytes.
HaBuffer* Fill(const void* samples, int32_t frames, int32_t bitsPerFrame, int32_t rate,
               int32_t channels, uint32_t flags) {
    if (!Open() || !lpGDirectSound || !samples) return nullptr;
    if (frames <= 0 || bitsPerFrame <= 0 || rate <= 0 || channels <= 0) return nullptr;
    HaWaveFormat format{};
    format.formatTag = haFORMAT_PCM;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = static_cast<uint32_t>(rate);
    // Stereo 16-bit sound has 32 bits per frame, which gives 4 bytes per frame and 16 bits per
    // sample.
    format.blockAlign = static_cast<uint16_t>(bitsPerFrame / 8);
    format.bitsPerSample = static_cast<uint16_t>(bitsPerFrame / channels);
    format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
    // Counted in 64 bits so a large product cannot wrap before the limit is tested. Fewer than 8
    // bits per frame give blockAlign 0 and so size 0, which is refused as well.
    const uint64_t size = uint64_t(frames) * format.blockAlign;
    if (size == 0 || size > 0x7FFFFFFFu) return nullptr;
    HaBufferDesc desc{20, flags, static_cast<uint32_t>(size), 0, &format};
    HaBuffer* buffer = HaDeviceCreateBuffer(lpGDirectSound, &desc);
    if (!buffer) return nullptr;
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t size1 = 0;
    uint32_t size2 = 0;
    if (!HaBufferLock(buffer, 0, desc.bufferBytes, &part1, &size1, &part2, &size2, 0)) {
        HaBufferRelease(buffer);
        return nullptr;
    }
    std::memcpy(part1, samples, size1);
    // The lock may hand back the range in two parts; the second goes on in the samples where the
    // first ended, after size1 bytes.
    if (part2 && size2) std::memcpy(part2, static_cast<const uint8_t*>(samples) + size1, size2);
    if (!HaBufferUnlock(buffer, part1, size1, part2, size2)) {
        HaBufferRelease(buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace

// When already open it answers 1 without looking at the window. Otherwise it picks a driver, reads
// its caps and sets up the primary buffer and listener. Only a missing device makes it fail;
// without a primary buffer or listener it still answers 1, so users of lpGListener must test it.
int SnDeviceOpen(HwWindow* window) {
    if (Open()) return 1;
    // ChooseDriver reports its pick through lpGDirectSound, so this must be null before the search
    // for the fallback below to work.
    lpGDirectSound = nullptr;
    lpGPrimaryBuffer = nullptr;
    lpGListener = nullptr;
    gDriver = nullptr;
    nGMinSecondaryRate = nGMaxSecondaryRate = 0;
    nGMaxHardware3DBuffers = nGHardware3DBuffers = 0;
    bGPropertySetSupported = 0;

    // No A3D here: the drivers are chosen by their 3D voices.
    HaEnumerateDrivers(ChooseDriver, nullptr);
    // The default driver reported first is kept when it was taken.
    if (!lpGDirectSound) {
        lpGDirectSound = HaDeviceCreate(nullptr);
        if (!lpGDirectSound) return 0;
    }
    ReadCaps(lpGDirectSound);

    if (HaDeviceSetCooperativeLevel(lpGDirectSound, window, 3)) {
        HaBufferDesc desc{20, haBUFFER_PRIMARY | haBUFFER_3D, 0, 0, nullptr};
        lpGPrimaryBuffer = HaDeviceCreateBuffer(lpGDirectSound, &desc);
    }
    if (lpGPrimaryBuffer) {
        const HaWaveFormat format{haFORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        HaBufferSetFormat(lpGPrimaryBuffer, &format);

        int passed = 0;
        const int support = HaBufferQueryProperty(lpGPrimaryBuffer, &kPropertySet, 0);
        if (support != haPROPERTY_NOINTERFACE && support != haPROPERTY_NOTIMPLEMENTED) {
            passed = HaBufferSetProperty(lpGPrimaryBuffer, &kPropertySet, 0);
        }
        bGPropertySetSupported = passed ? 1 : 0;
        // Without the property set at most 8 hardware 3D buffers are counted: 31 becomes 8, while
        // 5 stays 5.
        if (!passed && nGHardware3DBuffers > 8) nGHardware3DBuffers = 8;

        lpGListener = HaBufferGetListener(lpGPrimaryBuffer);
    }
    snGDeviceOpen = snDEVICEOPEN;
    return 1;
}

// Releases in the reverse order of creation, and a second call has no effect. Buffers, 3D
// interfaces and notifies must be released before this, because their release functions do nothing
// once the flag is cleared.
void SnDeviceClose() {
    if (!Open()) return;
    if (lpGListener) {
        HaListenerRelease(lpGListener);
        lpGListener = nullptr;
    }
    if (lpGPrimaryBuffer) {
        HaBufferRelease(lpGPrimaryBuffer);
        lpGPrimaryBuffer = nullptr;
    }
    if (lpGDirectSound) {
        HaDeviceRelease(lpGDirectSound);
        lpGDirectSound = nullptr;
    }
    gDriver = nullptr;
    snGDeviceOpen = 0;
}

void SnDeviceUpdate() {}

void SnListenerCommit() {
    if (!Open() || !lpGListener) return;
    HaListenerCommit(lpGListener);
}

// The channel count is fixed at 1, so bitsPerFrame is also the bits per sample.
HaBuffer* SnBufferCreate3D(const void* samples, int32_t frames, int32_t bitsPerFrame, int32_t rate) {
    return Fill(samples, frames, bitsPerFrame, rate, 1, snBUFFER3DFLAGS);
}

HaBuffer* SnBufferCreate3DSoftware(const void* samples, int32_t frames, int32_t bitsPerFrame,
                                   int32_t rate) {
    return Fill(samples, frames, bitsPerFrame, rate, 1, snBUFFER3DSOFTWAREFLAGS);
}

HaBuffer* SnBufferCreate2D(const void* samples, int32_t frames, int32_t bitsPerFrame, int32_t rate,
                           int32_t channels) {
    return Fill(samples, frames, bitsPerFrame, rate, channels, snBUFFER2DFLAGS);
}

// Unlike the other creators it copies no samples; the caller can write them through SnBufferLock
// and SnBufferUnlock.
HaBuffer* SnBufferCreateFromDesc(const HaBufferDesc* desc) {
    if (!Open() || !lpGDirectSound || !desc) return nullptr;
    return HaDeviceCreateBuffer(lpGDirectSound, desc);
}

HaBuffer* SnBufferDuplicate(HaBuffer* buffer) {
    if (!Open() || !buffer) return nullptr;
    return HaDeviceDuplicateBuffer(lpGDirectSound, buffer);
}

int SnBufferRestore(HaBuffer* buffer) {
    if (!Open() || !buffer) return 0;
    return HaBufferRestore(buffer);
}

int SnBufferLock(HaBuffer* buffer, uint32_t writeCursor, uint32_t bytes, void** part1, uint32_t* size1,
                 void** part2, uint32_t* size2, uint32_t flags) {
    if (!Open() || !buffer) return 0;
    return HaBufferLock(buffer, writeCursor, bytes, part1, size1, part2, size2, flags);
}

int SnBufferUnlock(HaBuffer* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2) {
    if (!Open() || !buffer) return 0;
    return HaBufferUnlock(buffer, part1, size1, part2, size2);
}

HaNotify* SnBufferGetNotify(HaBuffer* buffer) {
    if (!Open() || !buffer) return nullptr;
    return HaBufferGetNotify(buffer);
}

int SnNotifySetPositions(HaNotify* notify, uint32_t count, const HaPositionNotify* positions) {
    if (!Open() || !notify) return 0;
    return HaNotifySetPositions(notify, count, positions);
}

HaBuffer3D* SnBufferGet3D(HaBuffer* buffer) {
    if (!Open() || !buffer) return nullptr;
    HaBuffer3D* buffer3d = HaBufferGet3D(buffer);
    // The cone is pointed along +z before the interface is handed out; a null result is passed
    // back as it is.
    if (buffer3d) HaBuffer3DSetConeOrientation(buffer3d, 0.0f, 0.0f, 1.0f, 1);
    return buffer3d;
}

int SnBufferSetCurrentPosition(HaBuffer* buffer, uint32_t offset) {
    if (!Open() || !buffer) return 0;
    return HaBufferSetCurrentPosition(buffer, offset);
}

int SnBufferPlay(HaBuffer* buffer) {
    if (!Open() || !buffer) return 0;
    return HaBufferPlay(buffer, 0);
}

int SnBufferPlayLooped(HaBuffer* buffer) {
    if (!Open() || !buffer) return 0;
    return HaBufferPlay(buffer, 1);
}

void SnBufferSetVolume(HaBuffer* buffer, int32_t volume) {
    if (!Open() || !buffer) return;
    HaBufferSetVolume(buffer, volume);
}

void SnBufferSetPan(HaBuffer* buffer, int32_t pan) {
    if (!Open() || !buffer) return;
    HaBufferSetPan(buffer, pan);
}

int SnBufferSetFrequency(HaBuffer* buffer, uint32_t frequency) {
    if (!Open() || !buffer) return 0;
    // A limit of 0 is skipped. With limits of 100 and 100000, say, 200000 becomes 100000 and 0
    // becomes 100.
    if (nGMaxSecondaryRate && frequency > nGMaxSecondaryRate) frequency = nGMaxSecondaryRate;
    if (nGMinSecondaryRate && frequency < nGMinSecondaryRate) frequency = nGMinSecondaryRate;
    return HaBufferSetFrequency(buffer, frequency);
}

void SnBufferStop(HaBuffer* buffer) {
    if (!Open() || !buffer) return;
    HaBufferStop(buffer);
}

// When the device is closed or the buffer is null, *status is left as it was, so the caller should
// set it beforehand.
void SnBufferGetStatus(HaBuffer* buffer, uint32_t* status) {
    if (!Open() || !buffer || !status) return;
    HaBufferGetStatus(buffer, status);
}

int SnBufferGetCaps(HaBuffer* buffer, HaBufferCaps* caps) {
    if (!Open() || !buffer) return 0;
    return HaBufferGetCaps(buffer, caps);
}

// xyz must point at three floats. Only an immediate of exactly 1 is passed on as true; 2 or -1
// counts as false, here and in the next three setters.
void Sn3DBufferSetPosition(HaBuffer3D* buffer3d, const float* xyz, int32_t immediate) {
    if (!Open() || !buffer3d || !xyz) return;
    HaBuffer3DSetPosition(buffer3d, xyz[0], xyz[1], xyz[2], immediate == 1);
}

void Sn3DBufferSetVelocity(HaBuffer3D* buffer3d, const float* xyz, int32_t immediate) {
    if (!Open() || !buffer3d || !xyz) return;
    HaBuffer3DSetVelocity(buffer3d, xyz[0], xyz[1], xyz[2], immediate == 1);
}

void Sn3DBufferSetMinDistance(HaBuffer3D* buffer3d, float distance, int32_t immediate) {
    if (!Open() || !buffer3d) return;
    HaBuffer3DSetMinDistance(buffer3d, distance, immediate == 1);
}

void Sn3DBufferSetMaxDistance(HaBuffer3D* buffer3d, float distance, int32_t immediate) {
    if (!Open() || !buffer3d) return;
    HaBuffer3DSetMaxDistance(buffer3d, distance, immediate == 1);
}

void Sn3DBufferSetConeAngles(HaBuffer3D* buffer3d, uint32_t inside, uint32_t outside) {
    if (!Open() || !buffer3d) return;
    HaBuffer3DSetConeAngles(buffer3d, inside, outside, 0);
}

void Sn3DBufferModeOff(HaBuffer3D*) {}
void Sn3DBufferModeOn(HaBuffer3D*) {}

void SnBufferRelease(HaBuffer* buffer) {
    if (!Open() || !buffer) return;
    HaBufferRelease(buffer);
}

void Sn3DBufferRelease(HaBuffer3D* buffer3d) {
    if (!Open() || !buffer3d) return;
    HaBuffer3DRelease(buffer3d);
}

void SnNotifyRelease(HaNotify* notify) {
    if (!Open() || !notify) return;
    HaNotifyRelease(notify);
}
