// CD music from numbered files, over the host's music player.
#include "platform/cdaudio/cdaudio.h"

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "host/audio/adpcm.h"
#include "host/audio/audio.h"
#include "platform/shell/events.h"
#include "platform/sound/sound.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Track {
    int32_t number = 0;  // 0: none read
    HaWaveFormat format{};
    std::vector<uint8_t> pcm;
};

// A mutex that knows which thread holds it: a fatal exit (std::exit from
// inside a call that holds it) runs the destructor below on that thread.
class OwnedMutex {
public:
    void lock() {
        m_.lock();
        owner_.store(std::this_thread::get_id());
    }
    bool try_lock() {
        if (!m_.try_lock()) return false;
        owner_.store(std::this_thread::get_id());
        return true;
    }
    void unlock() {
        owner_.store(std::thread::id());
        m_.unlock();
    }
    bool heldHere() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
};

struct Cd {
    OwnedMutex lock;  // everything below, and the ticks
    std::condition_variable_any wake;
    HwWindow* window = nullptr;
    bool usable = false;
    int32_t track = 0;
    int32_t loop = 0;
    Track current;
    bool timerActive = false;
    bool timerStop = false;
    std::thread timer;
    std::string folder;  // empty: the program's
    uint32_t period = 0;

    // A program that ends with its loop running ends the timer first. An
    // exit from inside the module (a fatal failure while reading a track,
    // say) comes here with the lock held by this thread, whose stack is
    // never unwound: the lock is given up here instead of waited for, and
    // a timer thread that is itself ending the program is let go.
    ~Cd() {
        if (!lock.heldHere()) lock.lock();
        timerStop = true;
        lock.unlock();
        wake.notify_all();
        if (!timer.joinable()) return;
        if (timer.get_id() == std::this_thread::get_id())
            timer.detach();
        else
            timer.join();
    }
};

Cd gCd;
std::mutex gCallsLock;
CdCalls gCalls{};
std::atomic<uint32_t> gVolume{65535};

std::string Folder() {
    if (!gCd.folder.empty()) return gCd.folder;
    return std::string(PiGetProgramDir()) + "music\\";
}

std::string TrackPath(int32_t track) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.wav", int(track));
    return Folder() + name;
}

// Reads and decodes a track file; false when it is missing or unreadable.
bool ReadTrack(int32_t number, Track* out) {
    if (number < 1 || number > cdMAXTRACK) return false;
    const std::string path = TrackPath(number);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, path.c_str());
    if (!stream) return false;
    BaPool* pool = BaPoolCreate(sizeof(SnSoundImage), 1);
    SnSoundImage* image = pool ? _snWavRead(stream, pool) : nullptr;
    BaStreamClose(stream, nullptr);
    bool ok = false;
    if (image && image->samples && image->dataSize > 0) {
        HaWaveFormat f{};
        f.formatTag = haFORMAT_PCM;
        if (!image->format) {
            f.channels = uint16_t(image->channels);
            f.samplesPerSec = uint32_t(image->rate);
            f.blockAlign = uint16_t(image->blockAlign);
            f.bitsPerSample = image->channels > 0 ? uint16_t(image->blockAlign * 8 / image->channels) : 0;
            out->pcm.assign(image->samples, image->samples + image->dataSize);
            ok = f.blockAlign > 0;
        } else {
            HaAdpcmFormat adpcm;
            if (HaAdpcmOpen(image->format, image->formatSize, &adpcm)) {
                const uint32_t size = HaAdpcmDecodedSize(&adpcm, uint32_t(image->dataSize));
                std::vector<int16_t> decoded(size / 2);
                uint32_t written = 0;
                if (size && HaAdpcmDecode(&adpcm, image->samples, uint32_t(image->dataSize), decoded.data(), size,
                                          &written) &&
                    written > 0) {
                    f.channels = adpcm.channels;
                    f.samplesPerSec = adpcm.sampleRate;
                    f.blockAlign = uint16_t(2 * adpcm.channels);
                    f.bitsPerSample = 16;
                    const uint8_t* p = reinterpret_cast<const uint8_t*>(decoded.data());
                    out->pcm.assign(p, p + written);
                    ok = true;
                }
            }
        }
        f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
        out->format = f;
        out->number = number;
    }
    if (image) _snImageFree(image);
    if (pool) BaPoolDestroy(pool);
    if (!ok) {
        out->pcm.clear();
        out->number = 0;
    }
    return ok;
}

bool HasAnyTrack() {
    for (int32_t n = 1; n <= cdMAXTRACK; ++n) {
        BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, TrackPath(n).c_str());
        if (stream) {
            BaStreamClose(stream, nullptr);
            return true;
        }
    }
    return false;
}

// Under the lock: the current track from its start (a missing file is
// silence).
void PlayLocked() {
    if (gCd.current.number != gCd.track) {
        gCd.current = Track{};
        ReadTrack(gCd.track, &gCd.current);
        gCd.current.number = gCd.track;
    }
    if (gCd.current.pcm.empty()) {
        HaMusicStop();
        return;
    }
    HaMusicPlay(&gCd.current.format, gCd.current.pcm.data(), uint32_t(gCd.current.pcm.size()));
}

void TimerLoop() {
    std::unique_lock<OwnedMutex> hold(gCd.lock);
    const auto period = std::chrono::milliseconds(gCd.period ? gCd.period : cdCHECKPERIOD);
    while (!gCd.timerStop) {
        if (gCd.wake.wait_for(hold, period, [] { return gCd.timerStop; })) break;
        // A stopped player plays the track again; a playing one is left.
        if (!HaMusicIsPlaying()) PlayLocked();
    }
}

// Not under the lock: waits for a tick in progress.
void TimerStop() {
    std::thread timer;
    {
        std::lock_guard<OwnedMutex> hold(gCd.lock);
        if (!gCd.timerActive) return;
        gCd.timerStop = true;
        gCd.timerActive = false;
        timer = std::move(gCd.timer);
    }
    gCd.wake.notify_all();
    if (timer.joinable()) timer.join();
}

}  // namespace

int CdOpen(HwWindow* window) {
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    gCd.window = window;
    gCd.usable = HasAnyTrack();
    gCd.track = 0;
    gCd.loop = 0;
    gCd.current = Track{};
    return 1;
}

int CdClose() {
    if (!gCd.usable) return 1;
    CdStop();
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    gCd.current = Track{};
    gCd.usable = false;
    return 1;
}

int CdPlay(int32_t track, int32_t loop) {
    {
        std::lock_guard<std::mutex> hold(gCallsLock);
        ++gCalls.plays;
        gCalls.track = track;
        gCalls.loop = loop;
    }
    if (!gCd.usable) return 1;
    {
        std::lock_guard<OwnedMutex> hold(gCd.lock);
        gCd.track = track & 255;
        gCd.loop = loop;
    }
    TimerStop();
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    PlayLocked();
    if (loop) {
        gCd.timerStop = false;
        try {
            gCd.timer = std::thread(TimerLoop);
            gCd.timerActive = true;
        } catch (...) {
            gCd.timerActive = false;  // the track plays once
        }
    }
    return 1;
}

void CdStop() {
    {
        std::lock_guard<std::mutex> hold(gCallsLock);
        ++gCalls.stops;
    }
    if (!gCd.usable) return;
    TimerStop();
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    HaMusicStop();
}

uint32_t CdGetVolume() { return lpGDirectSound ? gVolume.load() : 0; }

void CdSetVolume(uint32_t volume) {
    if (!lpGDirectSound) return;
    if (volume > 65535) volume = 65535;
    gVolume = volume;
    HaMusicSetGain(float(volume) / 65535.0f);
}

void _cdSetFolder(const char* folder) {
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    gCd.folder = folder ? folder : "";
    if (!gCd.folder.empty() && gCd.folder.back() != '/' && gCd.folder.back() != '\\') gCd.folder += '/';
}

void _cdSetCheckPeriod(uint32_t milliseconds) {
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    gCd.period = milliseconds;
}

int _cdTimerActive() {
    std::lock_guard<OwnedMutex> hold(gCd.lock);
    return gCd.timerActive ? 1 : 0;
}

CdCalls _cdCalls() {
    std::lock_guard<std::mutex> hold(gCallsLock);
    return gCalls;
}

void _cdCallsReset() {
    std::lock_guard<std::mutex> hold(gCallsLock);
    gCalls = CdCalls{};
}
