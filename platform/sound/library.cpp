// The sound library: images, sounds and the instance table.
#include "platform/sound/sound.h"

#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "host/audio/adpcm.h"
#include "platform/shell/events.h"

#include <cstdio>
#include <cstring>

int32_t nGHardwareVoices = 0;

namespace {

// The state the library functions share. A slot whose id is -1 is free; masterVolume is in
// decibels, fadeStep is what each SnUpdate adds to it, and refresh makes the next SnUpdate send
// the volume to all live instances again.
struct Library {
    int32_t open = 0;
    BaPool* images = nullptr;
    BaPool* sounds = nullptr;
    char prefix[snPATHSIZE] = {};
    SnSoundInstance instances[snMAXINSTANCES] = {};
    int32_t nextId = 1;
    float masterVolume = 0.0f;
    float fadeStep = 0.0f;
    int32_t refresh = 0;
};

Library gLib;
int32_t gUseHardware = 0;  // kept across opens

constexpr uint32_t Bit(int32_t code) { return 1u << code; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ResetSlot(SnSoundInstance* s) {
    // Clearing everything also drops pending bits and pointers; the id then needs -1, since a
    // cleared id of 0 would read as a slot in use.
    std::memset(s, 0, sizeof *s);
    s->id = -1;
}

// A buffer made and filled from the sound's own header and samples.
HaBuffer* NewBuffer(const SnSound* sound) {
    const SnSoundImage& h = sound->header;
    if (sound->is3D) {
        return gUseHardware == 1 ? SnBufferCreate3D(h.samples, h.frames, h.bitsPerFrame, h.rate)
                                 : SnBufferCreate3DSoftware(h.samples, h.frames, h.bitsPerFrame, h.rate);
    }
    return SnBufferCreate2D(h.samples, h.frames, h.bitsPerFrame, h.rate, h.channels);
}

void Release(SnSoundInstance* s) {
    // The callback runs first, while the id and buffers are still set, so it can still look the
    // instance up. The pointer is cleared beforehand so that a release started from inside the
    // callback does not call it again.
    const SnEndCallback callback = s->endCallback;
    s->endCallback = nullptr;
    if (callback) callback(s->id, s->callbackData);
    s->id = -1;
    if (s->buffer3d) Sn3DBufferRelease(s->buffer3d);
    if (s->buffer) SnBufferRelease(s->buffer);
    // Touches the sound, so instances have to be released before the sounds' pool is destroyed;
    // SnClose keeps that order.
    if (s->shared && s->sound) --s->sound->shared;
    ResetSlot(s);
}

// 3D values apply at once before the play, at the commit while playing.
int32_t Immediate3D(const SnSoundInstance* s) { return s->playing ? 0 : 1; }

void ApplyPosition(SnSoundInstance* s) {
    Sn3DBufferSetPosition(s->buffer3d, s->position, Immediate3D(s));
    // The first position after a create or a mode change counts as its own predecessor, so the
    // velocity comes out as zero instead of a jump from the origin.
    if (!s->hasPrevious) {
        std::memcpy(s->previous, s->position, sizeof s->previous);
        s->hasPrevious = 1;
    }
    // A velocity set by the caller and still pending wins over the derived one. Otherwise the move
    // since the last applied position is scaled: from x = 1 to x = 3 gives 2 * snVELOCITYSCALE.
    if (!(s->pending & Bit(snPROPVELOCITY))) {
        for (int i = 0; i < 3; ++i) s->velocity[i] = (s->position[i] - s->previous[i]) * snVELOCITYSCALE;
        Sn3DBufferSetVelocity(s->buffer3d, s->velocity, 0);
    }
    std::memcpy(s->previous, s->position, sizeof s->previous);
}

void Apply(SnSoundInstance* s, int32_t code) {
    const int32_t is3D = s->sound && s->sound->is3D;
    const int32_t immediate = Immediate3D(s);
    switch (code) {
    case snPROPVOLUME: {
        // Decibels are sent as hundredths, with the master volume added for 3D sounds but not for
        // 2D ones. A 3D sound at -10 under a master of -20 gives -30 and sends -3000; a sum above
        // 0 is sent as 0.
        const float db = Clamp(s->volume + (is3D ? gLib.masterVolume : 0.0f), -100.0f, 0.0f);
        SnBufferSetVolume(s->buffer, BaFloatToInt(db * 100.0f));
        break;
    }
    case snPROPPAN:
        SnBufferSetPan(s->buffer, BaFloatToInt(Clamp(s->pan, -1.0f, 1.0f) * 10000.0f));
        break;
    case snPROPFREQUENCY:
        if (is3D) {
            const float hz = Clamp(s->frequency, 100.0f, 100000.0f);
            SnBufferSetFrequency(s->buffer, static_cast<uint32_t>(BaFloatToInt(hz)));
        }
        break;
    case snPROPPOSITION:
        if (is3D && !s->modeOff) ApplyPosition(s);
        break;
    case snPROPVELOCITY:
        if (is3D && !s->modeOff) Sn3DBufferSetVelocity(s->buffer3d, s->velocity, immediate);
        break;
    case snPROPMINDISTANCE:
        if (is3D) Sn3DBufferSetMinDistance(s->buffer3d, s->minDistance, immediate);
        break;
    case snPROPMAXDISTANCE:
        if (is3D) Sn3DBufferSetMaxDistance(s->buffer3d, s->maxDistance, immediate);
        break;
    case snPROPCONE:
        if (is3D) {
            Sn3DBufferSetConeAngles(s->buffer3d, static_cast<uint32_t>(s->coneInside),
                                    static_cast<uint32_t>(s->coneOutside));
        }
        break;
    case snPROPPLAY:
    case snPROPPLAYLOOPED:
        if ((code == snPROPPLAY ? SnBufferPlay(s->buffer) : SnBufferPlayLooped(s->buffer))) {
            s->playing = 1;
            s->looped = code == snPROPPLAYLOOPED;
        } else {
            s->pending |= Bit(snPROPRELEASE);
        }
        break;
    case snPROPSTOP:
        if (s->playing) {
            SnBufferStop(s->buffer);
            s->playing = 0;
        }
        // A stop ends the instance even if it never played; it cannot be started again under the
        // same id.
        s->pending |= Bit(snPROPRELEASE);
        break;
    case snPROPRELEASE:
        Release(s);
        break;
    case snPROP3DMODEON:
        if (s->modeOff) {
            s->modeOff = 0;
            Sn3DBufferModeOn(s->buffer3d);
        }
        break;
    case snPROP3DMODEOFF:
        if (!s->modeOff) {
            s->modeOff = 1;
            Sn3DBufferModeOff(s->buffer3d);
        }
        break;
    default:
        break;
    }
}

// The pending codes in ascending order; a code raised on the way (the
// release after a stop or a failed play) is higher and so comes in turn.
void ApplyPending(SnSoundInstance* s) {
    // A release on the way resets the slot, so the id is tested before each code. The bit is
    // cleared before Apply, not after, so that a bit Apply raises is kept.
    for (int32_t code = 0; code <= snPROP3DMODEOFF && s->id != -1; ++code) {
        if (!(s->pending & Bit(code))) continue;
        s->pending &= ~Bit(code);
        Apply(s, code);
    }
    if (s->id != -1) s->pending = 0;
}

SnSoundInstance* Find(int32_t id) {
    // Free slots carry -1, so searching for it would hand out an unused slot.
    if (id == -1) return nullptr;
    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

SnSound* NewSound(int32_t is3D, int32_t unbuffered) {
    SnSound* sound = gLib.sounds ? static_cast<SnSound*>(BaPoolAlloc(gLib.sounds)) : nullptr;
    if (!sound) {
        PiDebugPrint("Error allocating sound\n");
        return nullptr;
    }
    // SnSoundSetImage starts by calling SnSoundDestroy, which needs a null master and null samples
    // on a sound that has never held an image.
    std::memset(sound, 0, sizeof *sound);
    sound->is3D = is3D;
    sound->unbuffered = unbuffered;
    return sound;
}

void DestroySoundCallback(void* element, void*) { SnSoundDestroy(static_cast<SnSound*>(element)); }
void FreeImageCallback(void* element, void*) { _snImageFree(static_cast<SnSoundImage*>(element)); }

void CloseSounds() {
    if (gLib.sounds) {
        BaPoolForAllUsed(gLib.sounds, DestroySoundCallback, nullptr);
        BaPoolDestroy(gLib.sounds);
        gLib.sounds = nullptr;
    }
}

// Decodes a compressed image into the sound's header; the image takes the
// decoded format's fields.
int Convert(SnSound* sound, SnSoundImage* image) {
    HaAdpcmFormat* format = static_cast<HaAdpcmFormat*>(BaMemoryAllocate(sizeof(HaAdpcmFormat)));
    if (!format) return 0;
    int ok = 0;
    if (HaAdpcmOpen(image->format, image->formatSize, format) && image->samples && image->dataSize > 0) {
        const uint32_t size = HaAdpcmDecodedSize(format, static_cast<uint32_t>(image->dataSize));
        int16_t* out = size ? static_cast<int16_t*>(BaMemoryAllocate(size)) : nullptr;
        uint32_t written = 0;
        if (out && HaAdpcmDecode(format, image->samples, static_cast<uint32_t>(image->dataSize), out, size,
                                 &written) &&
            written > 0) {
            image->channels = format->channels;
            image->rate = static_cast<int32_t>(format->sampleRate);
            // Decoded samples are 16-bit, 2 bytes for each channel. In stereo a frame is 4 bytes
            // or 32 bits, and 8000 bytes written make 2000 frames.
            image->blockAlign = 2 * format->channels;
            image->bitsPerFrame = image->blockAlign * 8;
            image->frames = static_cast<int32_t>(written / static_cast<uint32_t>(image->blockAlign));
            sound->header = *image;
            // The header now owns the decoded samples and no longer counts as compressed. The
            // image keeps its own format and compressed data, so it still has to be destroyed
            // separately.
            sound->header.format = nullptr;
            sound->header.formatSize = 0;
            sound->header.dataSize = static_cast<int32_t>(written);
            sound->header.samples = reinterpret_cast<uint8_t*>(out);
            ok = 1;
        } else {
            BaMemoryFree(out);
        }
    }
    BaMemoryFree(format);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- library

int SnOpen(HwWindow* window) {
    if (gLib.open) return 1;
    gLib.sounds = BaPoolCreate(sizeof(SnSound), snPOOLBLOCK);
    if (!gLib.sounds) return 0;
    if (!SnDeviceOpen(window)) {
        CloseSounds();
        return 0;
    }
    nGHardwareVoices = gUseHardware ? static_cast<int32_t>(nGHardware3DBuffers) : 0;
    gLib.nextId = 1;
    for (SnSoundInstance& s : gLib.instances) ResetSlot(&s);
    gLib.masterVolume = 0.0f;
    gLib.fadeStep = 0.0f;
    gLib.refresh = 0;
    gLib.images = BaPoolCreate(sizeof(SnSoundImage), snPOOLBLOCK);
    gLib.prefix[0] = '\0';
    if (!gLib.images) {
        CloseSounds();
        return 0;
    }
    gLib.open = 1;
    return 1;
}

void SnClose() {
    if (!gLib.open) return;
    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == -1) continue;
        // No later update will act on pending bits, so both steps are applied directly. End
        // callbacks still run, and they run while the sounds exist.
        Apply(&s, snPROPSTOP);
        if (s.id != -1) Apply(&s, snPROPRELEASE);
    }
    CloseSounds();
    if (gLib.images) {
        BaPoolForAllUsed(gLib.images, FreeImageCallback, nullptr);
        BaPoolDestroy(gLib.images);
        gLib.images = nullptr;
    }
    gLib.open = 0;
}

void SnUpdate() {
    if (!gLib.open) return;
    SnDeviceUpdate();

    if (gLib.fadeStep < 0.0f) {
        gLib.masterVolume += gLib.fadeStep;
        gLib.refresh = 1;
        if (gLib.masterVolume < -100.0f) {
            gLib.masterVolume = -100.0f;
            gLib.fadeStep = 0.0f;
        }
    } else if (gLib.fadeStep > 0.0f) {
        gLib.masterVolume += gLib.fadeStep;
        gLib.refresh = 1;
        if (gLib.masterVolume > 0.0f) {
            gLib.masterVolume = 0.0f;
            gLib.fadeStep = 0.0f;
        }
    }

    // Stops and releases go through all slots before the second loop, so finished instances have
    // given back their buffers before new ones start to play. An instance with both play and stop
    // pending is thus released without playing.
    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == -1) continue;
        if (s.pending & Bit(snPROPSTOP)) {
            s.pending &= ~Bit(snPROPSTOP);
            Apply(&s, snPROPSTOP);
        }
        if (s.id != -1 && (s.pending & Bit(snPROPRELEASE))) {
            s.pending &= ~Bit(snPROPRELEASE);
            Apply(&s, snPROPRELEASE);
        }
    }

    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == -1) continue;
        if (gLib.refresh) s.pending |= Bit(snPROPVOLUME);
        if (s.pending) ApplyPending(&s);
        if (s.id == -1) continue;
        uint32_t status = 0;
        SnBufferGetStatus(s.buffer, &status);
        // Whatever is not playing by now is released by the next SnUpdate. A new instance
        // therefore needs its play set before the first update after its creation; set later, it
        // is overtaken by the release.
        if (!(status & (haSTATUS_PLAYING | haSTATUS_LOOPING))) s.pending |= Bit(snPROPRELEASE);
    }

    SnListenerCommit();
    gLib.refresh = 0;
}

void SnSetMasterVolume(float decibels) {
    gLib.masterVolume = decibels;
    gLib.refresh = 1;
}

void SnFadeIn() {
    gLib.masterVolume = -100.0f;
    gLib.refresh = 1;
    // The step is added once per SnUpdate, so the fade's length depends on the update rate. From
    // -100 the volume goes to -85, -70 and so on; the seventh update reaches 5, which SnUpdate
    // cuts to 0 and ends the fade.
    gLib.fadeStep = 15.0f;
}

// NewBuffer reads the flag for each 3D buffer it makes, but nGHardwareVoices follows it at SnOpen,
// so the two agree when the flag is set before the open.
void SnSetUseHardware(int32_t flag) { gUseHardware = flag; }
int32_t SnIsOpen() { return gLib.open; }
float SnGetMasterVolume() { return gLib.masterVolume; }

// ---------------------------------------------------------------- images

int SnSoundImageSetPath(const char* folder) {
    if (!folder) folder = "";
    const size_t length = std::strlen(folder);
    if (length >= static_cast<size_t>(snPATHSIZE)) return 0;
    // The prefix is joined to the name as it is, so the folder needs its own trailing separator:
    // "fx" and "hit.wav" would give "fxhit.wav". SnOpen empties it, so it has to be set after
    // opening.
    std::memcpy(gLib.prefix, folder, length + 1);
    return 1;
}

SnSoundImage* SnSoundImageRead(const char* name) {
    if (!gLib.open || !name) return nullptr;
    char path[snNAMESIZE];
    const int n = std::snprintf(path, sizeof path, "%s%s", gLib.prefix, name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) return nullptr;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, path);
    if (!stream) return nullptr;
    SnSoundImage* image = _snWavRead(stream, gLib.images);
    BaStreamClose(stream, nullptr);
    if (!image) return nullptr;
    // Keeps the part after the last backslash, so fx\hit.wav is stored as hit.wav; a forward slash
    // does not count as a separator.
    const char* base = std::strrchr(name, '\\');
    base = base ? base + 1 : name;
    std::snprintf(image->name, sizeof image->name, "%s", base);
    return image;
}

int SnSoundImageDestroy(SnSoundImage* image) {
    if (!image) return 1;
    _snImageFree(image);
    if (gLib.images) BaPoolFree(gLib.images, image);
    return 1;
}

// ---------------------------------------------------------------- sounds

SnSound* SnSoundCreate() { return NewSound(0, 0); }
SnSound* SnSoundCreateUnbuffered() { return NewSound(0, 1); }
SnSound* SnSoundCreate3D() { return NewSound(1, 0); }

int SnSoundSetImage(SnSound* sound, SnSoundImage* image) {
    if (!sound || !image || !image->samples) return 0;
    // What the sound held before goes.
    SnSoundDestroy(sound);
    if (!image->format) {
        if (image->dataSize <= 0) return 0;
        uint8_t* copy = static_cast<uint8_t*>(BaMemoryAllocate(static_cast<size_t>(image->dataSize)));
        if (!copy) return 0;
        std::memcpy(copy, image->samples, static_cast<size_t>(image->dataSize));
        sound->header = *image;
        sound->header.samples = copy;
    } else if (!Convert(sound, image)) {
        return 0;
    }
    sound->header.flags = snIMAGEOWNSDATA;
    sound->bufferSize = (sound->header.bitsPerFrame / 8) * sound->header.frames;
    if (sound->unbuffered) return 1;
    sound->master = NewBuffer(sound);
    return sound->master ? 1 : 0;
}

void SnSoundDestroy(SnSound* sound) {
    if (!sound) return;
    if (sound->master) {
        SnBufferRelease(sound->master);
        sound->master = nullptr;
    }
    BaMemoryFree(sound->header.samples);
    sound->header.samples = nullptr;
    sound->bufferSize = 0;
    sound->header.frames = 0;
}

// ---------------------------------------------------------------- instances

int32_t SnSoundInstanceCreate(SnSound* sound, SnEndCallback endCallback, void* callbackData) {
    if (!sound || !gLib.open) return -1;
    if (sound->master) {
        uint32_t status = 0;
        SnBufferGetStatus(sound->master, &status);
        // A restored buffer has lost its contents, so the master is replaced by one filled again
        // from the samples in the header.
        if (status == haSTATUS_LOST) {
            if (!SnBufferRestore(sound->master)) return -1;
            SnBufferRelease(sound->master);
            sound->master = NewBuffer(sound);
        }
    }
    SnSoundInstance* slot = nullptr;
    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == -1) {
            slot = &s;
            break;
        }
    }
    if (!slot) return -1;
    HaBuffer* buffer = sound->master ? SnBufferDuplicate(sound->master) : nullptr;
    int32_t shared = buffer ? 1 : 0;
    if (!buffer) buffer = NewBuffer(sound);
    if (!buffer) return -1;
    ResetSlot(slot);
    slot->buffer = buffer;
    slot->shared = shared;
    if (shared) ++sound->shared;
    if (sound->is3D) slot->buffer3d = SnBufferGet3D(buffer);
    // Ids count up and are not tied to the slot, so an old id finds nothing after its slot is
    // taken again. They restart at 1 when SnOpen opens the library.
    slot->id = gLib.nextId++;
    slot->sound = sound;
    slot->endCallback = endCallback;
    slot->callbackData = callbackData;
    return slot->id;
}

int SnSoundInstanceSetProperty(int32_t id, int32_t code, void* value, void* extra) {
    SnSoundInstance* s = Find(id);
    if (!s || code < snPROPVOLUME || code > snPROP3DMODEOFF || code == 9) return 0;
    const bool needsValue = (code >= snPROPVOLUME && code <= snPROPCONE) || code == snPROPUSERVALUE ||
                            code == snPROPISPLAYING;
    if (needsValue && !value) return 0;
    if (code == snPROPCONE && !extra) return 0;
    const float* f = static_cast<const float*>(value);
    switch (code) {
    case snPROPVOLUME: s->volume = *f; break;
    case snPROPPAN: s->pan = *f; break;
    case snPROPFREQUENCY: s->frequency = *f; break;
    case snPROPPOSITION: std::memcpy(s->position, f, sizeof s->position); break;
    case snPROPVELOCITY: std::memcpy(s->velocity, f, sizeof s->velocity); break;
    case snPROPMINDISTANCE: s->minDistance = *f; break;
    case snPROPMAXDISTANCE: s->maxDistance = *f; break;
    case snPROPCONE:
        std::memcpy(&s->coneInside, value, sizeof s->coneInside);
        std::memcpy(&s->coneOutside, extra, sizeof s->coneOutside);
        break;
    case snPROPPLAY:
        // Bit 0 of the optional value asks for looping, for 3D sounds alone; a null value plays
        // once. For a 2D sound snPROPPLAYLOOPED has to be given directly.
        if (value && s->sound && s->sound->is3D && (*static_cast<const uint32_t*>(value) & 1u)) {
            code = snPROPPLAYLOOPED;
        }
        break;
    case snPROPUSERVALUE: std::memcpy(&s->userValue, value, sizeof s->userValue); break;
    case snPROPISPLAYING: {
        uint32_t status = 0;
        SnBufferGetStatus(s->buffer, &status);
        const uint32_t playing = (status & haSTATUS_PLAYING) ? 1u : 0u;
        std::memcpy(value, &playing, sizeof playing);
        break;
    }
    case snPROP3DMODEON:
        // A real change of mode forgets the last position, so the next one gives no false velocity
        // from the distance moved meanwhile.
        if (s->modeOff) s->hasPrevious = 0;
        break;
    case snPROP3DMODEOFF:
        if (!s->modeOff) s->hasPrevious = 0;
        break;
    default: break;
    }
    // Nothing is sent to the buffer yet; SnUpdate or SnSoundInstanceSetAll does that. Setting a
    // property twice before then sends the last value once.
    s->pending |= Bit(code);
    return 1;
}

// Points into the table: after a release the same slot can hold another instance, so keep the id
// rather than the pointer.
SnSoundInstance* SnSoundInstanceGet(int32_t id) { return Find(id); }

void SnSoundInstanceSetAll(int32_t code, void* value, void* extra) {
    for (SnSoundInstance& s : gLib.instances) {
        if (s.id == -1) continue;
        // Applied at once instead of at the next update, along with whatever else the instance had
        // pending. 3D values of playing instances still wait for the commit.
        if (SnSoundInstanceSetProperty(s.id, code, value, extra)) ApplyPending(&s);
    }
}
