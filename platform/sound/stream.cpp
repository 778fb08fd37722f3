// Streamed sound: a ring of four blocks per stream, refilled by a worker
// thread, and the single-file player on top.
#include "platform/sound/stream.h"

#include "engine/maths/maths.h"
#include "platform/shell/events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One streaming slot, claimed when SnStreamCreate gives it an id and free again once DestroyLocked
// sets that id to -1. The creating thread fills the ring, starts the worker and sets the ring
// playing; from then on position events drive the worker to refill the block just heard. A stop is
// only a flag: the worker stops the ring, and the ring's stop event then makes it destroy the
// stream. Since either thread may free the slot, whoever takes the lock must compare the id again
// before using the fields.
struct Stream {
    std::atomic<int32_t> id{-1};
    std::atomic<int32_t> threadState{snTHREADRUNNING};
    std::mutex lock;  // every field below, the ring's operations and the reset
    const SnSoundImage* header = nullptr;
    HaBuffer* buffer = nullptr;
    HaNotify* notify = nullptr;
    HaEvent* positionEvent = nullptr;
    HaEvent* stopEvent = nullptr;
    std::thread worker;
    const uint8_t* data = nullptr;
    uint32_t readPosition = 0;
    uint32_t dataSize = 0;
    // Grows by a whole block per refill, silence included, so it can pass dataSize.
    uint32_t played = 0;
    uint32_t writePosition = 0;
    uint32_t blockSize = 0;
    uint32_t bufferSize = 0;
    uint8_t silence = 0;
    bool ended = false;
    bool endOfData = false;
    bool loop = false;
    bool playing = false;
    bool started = false;
    std::atomic<bool> stopRequested{false};
};

struct Layer {
    std::atomic<uint32_t> open{0};
    Stream slots[snMAXSTREAMS];
    // An id kept after its stream is gone therefore does not match a later stream in the same
    // slot.
    std::atomic<int32_t> nextId{0};  // never reset
    // Workers whose streams are gone, to be joined by the main thread.
    std::mutex finishedLock;
    std::vector<std::thread> finished;

    // A program that ends with streams playing ends their workers first.
    ~Layer() {
        // All workers are asked before the first join, so they wind down together. A std::thread
        // destroyed while still joinable would terminate the program.
        for (Stream& s : slots) s.threadState = snTHREADASKEDTOEND;
        for (Stream& s : slots) {
            if (s.worker.joinable()) s.worker.join();
        }
        for (std::thread& t : finished) {
            if (t.joinable()) t.join();
        }
    }
};

Layer gLayer;

// The file player.
int32_t gFileStream = -1;
SnSound* gFileSound = nullptr;

// Call this with no slot lock held: a worker on the list may still need its slot's lock to see
// that its id is gone and return.
void JoinFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> hold(gLayer.finishedLock);
        // Swapping the list out lets the joins run without finishedLock, so a worker that is just
        // destroying its stream can still add itself.
        done.swap(gLayer.finished);
    }
    for (std::thread& t : done) {
        // A thread cannot join itself.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else if (t.joinable()) {
            t.join();
        }
    }
}

// Looks without a lock, so the result is only a candidate: lock the slot and check the id again.
// The test for -1 matters because free slots carry that id.
Stream* Find(int32_t id) {
    if (id == -1) return nullptr;
    for (Stream& s : gLayer.slots) {
        if (s.id.load() == id) return &s;
    }
    return nullptr;
}

// Under the slot's lock: gives back everything the stream holds and frees
// the slot. The worker's thread object goes to the finished list.
void DestroyLocked(Stream* s) {
    if (s->buffer && s->playing) SnBufferStop(s->buffer);
    // The ring goes before its events, so that no notification can reach
    // a closed event.
    if (s->notify) SnNotifyRelease(s->notify);
    if (s->buffer) SnBufferRelease(s->buffer);
    HaEventClose(s->positionEvent);
    HaEventClose(s->stopEvent);
    if (s->worker.joinable()) {
        std::lock_guard<std::mutex> hold(gLayer.finishedLock);
        // The caller may be this very worker, so the thread is handed over here rather than
        // joined. When another thread destroys the stream, the worker leaves at its next id check.
        gLayer.finished.push_back(std::move(s->worker));
    }
    s->header = nullptr;
    s->buffer = nullptr;
    s->notify = nullptr;
    s->positionEvent = nullptr;
    s->stopEvent = nullptr;
    s->data = nullptr;
    s->readPosition = s->dataSize = s->played = s->writePosition = 0;
    s->blockSize = s->bufferSize = 0;
    s->silence = 0;
    s->ended = s->endOfData = s->loop = s->playing = s->started = false;
    s->stopRequested = false;
    s->threadState = snTHREADRUNNING;
    // Cleared last, because SnStreamCreate looks for a free id before it takes the slot's lock.
    s->id = -1;
}

// Under the lock: a stream not started goes at once, a playing one is
// stopped by its worker.
void StopLocked(Stream* s) {
    if (!s->started) {
        DestroyLocked(s);
    } else if (s->playing) {
        s->stopRequested = true;
    }
}

// Copies data from the read position into out; at the end of the data a
// looped stream starts over, another fills the rest with silence. The
// bytes of data copied.
uint32_t Fill(Stream* s, uint8_t* out, uint32_t size) {
    uint32_t done = 0;
    uint32_t copied = 0;
    while (done < size) {
        if (s->readPosition >= s->dataSize) {
            if (!s->loop) break;
            s->readPosition = 0;
        }
        const uint32_t n = std::min(size - done, s->dataSize - s->readPosition);
        std::memcpy(out + done, s->data + s->readPosition, n);
        s->readPosition += n;
        done += n;
        copied += n;
    }
    if (done < size) std::memset(out + done, s->silence, size - done);
    return copied;
}

// Under the lock: one block at the write position, of data or silence.
void RefillBlock(Stream* s, bool withData) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    if (!SnBufferLock(s->buffer, s->writePosition, s->blockSize, &part1, &size1, &part2, &size2, 0)) return;
    // The ring is four blocks long and is written in block steps from 0, so a block should come
    // back in one piece; a second part would mean that it wrapped.
    if (size1 != s->blockSize) _piDebugPrintf("SNSTREAM: Notify %i (%i)\n", int(size1), int(s->blockSize));
    if (part2) _piDebugPrintf("SNSTREAM: Write2 %i (%i)\n", int(size2), int(s->blockSize));
    uint8_t* out = static_cast<uint8_t*>(part1);
    if (withData) {
        const uint32_t copied = Fill(s, out, size1);
        if (copied < size1 && !s->loop) s->endOfData = true;
        if (part2 && size2) Fill(s, static_cast<uint8_t*>(part2), size2);
    } else {
        std::memset(out, s->silence, size1);
        if (part2 && size2) std::memset(part2, s->silence, size2);
    }
    SnBufferUnlock(s->buffer, part1, size1, part2, size2);
    // Silence counts as well: the worker compares this sum with dataSize to learn when the last
    // data has been heard.
    s->played += s->blockSize;
    s->writePosition = (s->writePosition + s->blockSize) % s->bufferSize;
}

// Polls the two events and never blocks while holding the lock. It ends in one of three ways: the
// id has changed, the stop event came and it destroyed the stream itself, or threadState told it
// to leave and the closing thread cleans up.
void Worker(int32_t id) {
    Stream* s = Find(id);
    if (!s) return;
    bool waitFirst = true;
    while (s->threadState.load() == snTHREADRUNNING) {
        HaEvent* events[2] = {nullptr, nullptr};
        {
            std::lock_guard<std::mutex> hold(s->lock);
            if (s->id.load() != id) return;  // destroyed by the main thread
            if (s->stopRequested && s->playing) {
                // Cleared before the stop, so DestroyLocked will not stop the ring a second time
                // and StopLocked makes no further request. The stream itself goes when the stop
                // event arrives.
                s->playing = false;
                SnBufferStop(s->buffer);
                s->stopRequested = false;
            }
            events[0] = s->positionEvent;
            events[1] = s->stopEvent;
        }
        // The events live as long as the slot keeps this id; a stream
        // destroyed meanwhile is noticed under the lock below, and an
        // event is never closed while its ring can still set it.
        int signalled = -1;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            if (s->id.load() != id) return;
            signalled = HaEventWaitAny(events, 2, 0);
        }
        if (signalled < 0) {
            // Sleeps with the lock free, so other threads can reach the stream. Right after a
            // handled event waitFirst is false, and one more poll is made without sleeping, in
            // case another event is already there.
            if (waitFirst) std::this_thread::sleep_for(std::chrono::milliseconds(16));
            std::lock_guard<std::mutex> hold(s->lock);
            if (s->id.load() != id) return;
            signalled = HaEventWaitAny(events, 2, 0);
            if (signalled < 0) {
                waitFirst = true;
                continue;
            }
        }
        waitFirst = false;
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->id.load() != id) return;
        if (signalled == 0) {
            if (!s->endOfData) {
                RefillBlock(s, true);
            } else {
                RefillBlock(s, false);
                // With 10000 bytes and blocks of 4096, the first refill finds no data left and
                // sets endOfData (played 4096), the second writes silence (8192), and the third
                // reaches 12288 and asks for the stop. The ring itself plays looped and would not
                // end without this.
                if (s->played >= s->dataSize) {
                    s->ended = true;
                    StopLocked(s);
                }
            }
        } else {
            s->ended = true;
            DestroyLocked(s);
            // The slot's lock is released on return; the slot outlives the stream, so the lock is
            // still valid then.
            return;
        }
    }
    std::lock_guard<std::mutex> hold(s->lock);
    // SnStreamClose waits for this state before it destroys the stream. The id check keeps a late
    // worker from marking a slot that has since been given to another stream.
    if (s->id.load() == id) s->threadState = snTHREADENDED;
}

}  // namespace

uint32_t _snStreamBlockSize(uint32_t blockAlign) {
    if (blockAlign == 0) return snSTREAMBLOCK;
    // For 3-byte frames 4096 % 3 is 1, so the block becomes 4096 + 3 - 1 = 4098. Whole frames per
    // block keep a refill from splitting a sample at the block's edge.
    const uint32_t rest = snSTREAMBLOCK % blockAlign;
    return rest ? snSTREAMBLOCK + blockAlign - rest : snSTREAMBLOCK;
}

void SnStreamOpen() {
    if (gLayer.open.load() == snSTREAMOPEN) return;
    JoinFinished();
    for (Stream& s : gLayer.slots) {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.id.load() != -1) DestroyLocked(&s);
    }
    // Collects the workers of the streams destroyed just above, now that their slot locks are free
    // and they can return.
    JoinFinished();
    gLayer.open = snSTREAMOPEN;
}

// The samples are not copied: header->samples must stay valid until the stream is gone.
int32_t SnStreamCreate(const SnSoundImage* header, int32_t loop) {
    if (gLayer.open.load() != snSTREAMOPEN || !header) return -1;
    JoinFinished();
    // 16-bit stereo has 32 bits per frame and gives 4; anything under 8 bits gives 0 and is
    // refused below.
    const uint32_t align = header->bitsPerFrame > 0 ? uint32_t(header->bitsPerFrame) / 8 : 0;
    if (align == 0 || header->channels <= 0 || header->frames <= 0 || !header->samples) return -1;
    // Multiplied in 64 bits, so that a huge frame count cannot wrap round and pass the limit
    // check.
    const uint64_t dataSize = uint64_t(align) * uint64_t(header->frames);
    if (dataSize > 0x7FFFFFFFu || (header->dataSize > 0 && dataSize > uint64_t(header->dataSize))) return -1;
    Stream* s = nullptr;
    for (Stream& slot : gLayer.slots) {
        if (slot.id.load() == -1) {
            s = &slot;
            break;
        }
    }
    if (!s) return -1;
    // Held until the return, so the new worker waits at its first lock until the ring, the events
    // and the flags are all set.
    std::lock_guard<std::mutex> hold(s->lock);
    const int32_t id = gLayer.nextId.fetch_add(1);
    s->id = id;
    s->threadState = snTHREADRUNNING;
    s->header = header;
    s->loop = loop != 0;
    s->data = header->samples;
    s->dataSize = uint32_t(dataSize);

    HaWaveFormat format{};
    format.formatTag = haFORMAT_PCM;
    format.channels = uint16_t(header->channels);
    format.samplesPerSec = uint32_t(header->rate);
    format.blockAlign = uint16_t(align);
    format.bitsPerSample = uint16_t(uint32_t(header->bitsPerFrame) / uint32_t(header->channels));
    format.avgBytesPerSec = format.samplesPerSec * align;
    s->blockSize = _snStreamBlockSize(align);
    s->bufferSize = 4 * s->blockSize;
    // 8-bit PCM is unsigned with its middle at 128; 16-bit samples are signed around 0.
    s->silence = format.bitsPerSample == 8 ? 128 : 0;
    HaBufferDesc desc{};
    desc.size = 20;
    desc.flags = snSTREAMBUFFERFLAGS;
    desc.bufferBytes = s->bufferSize;
    desc.format = &format;
    s->buffer = SnBufferCreateFromDesc(&desc);
    if (s->buffer) s->notify = SnBufferGetNotify(s->buffer);
    if (!s->buffer || !s->notify) {
        DestroyLocked(s);
        return -1;
    }
    s->endOfData = false;
    s->played = 0;
    s->writePosition = 0;

    // The whole ring before it plays.
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    if (SnBufferLock(s->buffer, 0, s->bufferSize, &part1, &size1, &part2, &size2, 0)) {
        const uint32_t copied = Fill(s, static_cast<uint8_t*>(part1), size1);
        // Data shorter than one block is heard in full by the first mark, so that first refill may
        // already write silence and end the stream.
        if (!s->loop && copied < s->blockSize) s->endOfData = true;
        SnBufferUnlock(s->buffer, part1, size1, part2, size2);
        // A whole ring written brings this back to 0, the block that has just been played when the
        // first mark fires.
        s->writePosition = (s->writePosition + size1) % s->bufferSize;
    }

    s->positionEvent = HaEventCreate();
    s->stopEvent = HaEventCreate();
    // A mark stands at the end of each block, where that block may be overwritten. The last one is
    // a byte early because an offset equal to the ring's size would lie outside it.
    const HaPositionNotify marks[5] = {
        {s->blockSize, s->positionEvent},
        {2 * s->blockSize, s->positionEvent},
        {3 * s->blockSize, s->positionEvent},
        {s->bufferSize - 1, s->positionEvent},
        {haNOTIFY_STOP, s->stopEvent},
    };
    try {
        // The id was stored in the slot before this, since the worker finds its stream by it.
        s->worker = std::thread(Worker, id);
    } catch (...) {
        DestroyLocked(s);
        return -1;
    }
    if (!SnNotifySetPositions(s->notify, 5, marks)) {
        DestroyLocked(s);
        return -1;
    }
    SnBufferSetCurrentPosition(s->buffer, 0);
    s->playing = true;
    SnBufferPlayLooped(s->buffer);
    s->started = true;
    return id;
}

// Only asks: a playing ring goes on until its worker next looks at the flag, and the id stays live
// until the stop event has been handled.
void SnStreamStop(int32_t id) {
    Stream* s = Find(id);
    if (!s) return;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->id.load() == id) StopLocked(s);
}

void SnStreamSetVolume(int32_t id, float decibels) {
    Stream* s = Find(id);
    if (!s) return;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->id.load() != id || !s->buffer) return;
    const float db = std::clamp(decibels, -100.0f, 0.0f);
    // The buffer takes hundredths of a decibel: -10 becomes -1000, and -200 is first clamped to
    // -100 and becomes -10000.
    SnBufferSetVolume(s->buffer, BaFloatToInt(db * 100.0f));
}

// Unlike SnStreamStop, this stops and releases the ring before it returns; the worker notices
// later and is joined by a later JoinFinished.
void SnStreamDestroy(int32_t id) {
    Stream* s = Find(id);
    if (!s) return;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->id.load() == id) DestroyLocked(s);
}

void SnStreamClose() {
    if (gLayer.open.load() != snSTREAMOPEN) return;
    for (Stream& s : gLayer.slots) {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.id.load() == -1) continue;
        StopLocked(&s);
        // StopLocked may have destroyed the stream already, and a freed slot must keep the running
        // state for its next worker.
        if (s.id.load() != -1) s.threadState = snTHREADASKEDTOEND;
    }
    for (;;) {
        bool running = false;
        for (Stream& s : gLayer.slots) {
            // Locked only for a short look per slot, since the workers need the same lock to
            // finish. A slot also counts as done when its worker has destroyed the stream itself.
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.id.load() == -1) continue;
            if (s.threadState.load() == snTHREADENDED) {
                DestroyLocked(&s);
            } else {
                running = true;
            }
        }
        if (!running) break;
        PiPumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    JoinFinished();
    gLayer.open = 0;
}

int _snStreamPlayed(int32_t id, uint32_t* played) {
    Stream* s = Find(id);
    if (!s || !played) return 0;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->id.load() != id) return 0;
    *played = s->played;
    return 1;
}

// ---------------------------------------------------------------- single-file player

void SnStreamFileOpen() {
    SnStreamOpen();
    gFileStream = -1;
    gFileSound = nullptr;
}

void SnStreamFilePlay(const char* name, int32_t loop) {
    // A stream that played to its end still blocks a new play, because only SnStreamFileStop or
    // SnStreamFileOpen resets the id.
    if (gFileStream != -1 || !name) return;
    SnSoundImageSetPath("");
    SnSoundImage* image = SnSoundImageRead(name);
    if (!image) return;
    SnSound* sound = SnSoundCreateUnbuffered();
    const int ok = sound && SnSoundSetImage(sound, image);
    SnSoundImageDestroy(image);
    if (!ok) return;
    // The sound stays in the library until it closes.
    gFileSound = sound;
    // The stream reads the sound's own header, not the image given back above. A failed create
    // leaves -1 here, so another play can be tried.
    gFileStream = SnStreamCreate(&sound->header, loop);
}

void SnStreamFileSetVolume(float decibels) { SnStreamSetVolume(gFileStream, decibels); }

void SnStreamFileStop() {
    SnStreamStop(gFileStream);
    // Forgotten at once, though the worker may still be stopping the old stream; a play that
    // follows takes another free slot.
    gFileStream = -1;
}

void SnStreamFileUpdate() {}

void SnStreamFileClose() { SnStreamClose(); }

int32_t _snStreamFileCurrent() { return gFileStream; }
