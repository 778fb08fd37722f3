// Helpers for the sound tests: a fixture that starts the engine and makes
// the next sound device a loopback one (nothing plays on until the test
// renders the mix), images over samples held by the test, and measures of
// a rendered mix.
#pragma once

#include "platform/sound/sound.h"

#include "engine/core/engine.h"
#include "host/audio/audio.h"
#include "tools/sound/wavfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sndtest {

constexpr uint32_t kMixRate = 22050;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        ASSERT_EQ(HaTestUseLoopback(kMixRate), 1);
        SnSetUseHardware(0);
    }
    void TearDown() override {
        SnClose();
        SnDeviceClose();
        HaTestUseLoopback(0);
        HaTestSetCaps(nullptr);
        HaTestSetPropertySupport(-1);
        HaTestFailCooperativeLevel(0);
        SnSetUseHardware(0);
        BaEngineStop();
        EXPECT_EQ(HaTestLiveBuffers(), 0);
        EXPECT_EQ(HaTestLiveSamples(), 0);
    }

    // Frames of the mix as interleaved left, right pairs.
    std::vector<int16_t> Render(uint32_t frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(HaTestRender(lpGDirectSound, out.data(), frames), 1);
        return out;
    }
};

// An image over samples the caller keeps (16-bit PCM unless bits say 8).
inline SnSoundImage Image(std::vector<int16_t>& samples, int32_t channels, int32_t rate) {
    SnSoundImage image;
    std::memset(&image, 0, sizeof image);
    image.channels = channels;
    image.blockAlign = 2 * channels;
    image.bitsPerFrame = image.blockAlign * 8;
    image.rate = rate;
    image.dataSize = static_cast<int32_t>(samples.size() * 2);
    image.frames = image.dataSize / image.blockAlign;
    image.samples = reinterpret_cast<uint8_t*>(samples.data());
    return image;
}

// The root mean square of one channel (0 left, 1 right) of a stereo mix,
// 1 being full scale.
inline double Rms(const std::vector<int16_t>& mix, int channel, size_t from = 0) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * 2 + channel; i < mix.size(); i += 2, ++n) sum += double(mix[i]) * mix[i];
    return n ? std::sqrt(sum / n) / 32768.0 : 0.0;
}

// Sign changes of one channel.
inline int ZeroCrossings(const std::vector<int16_t>& mix, int channel, size_t from = 0) {
    int count = 0;
    int last = 0;
    for (size_t i = from * 2 + channel; i < mix.size(); i += 2) {
        const int sign = mix[i] > 0 ? 1 : (mix[i] < 0 ? -1 : 0);
        if (sign && last && sign != last) ++count;
        if (sign) last = sign;
    }
    return count;
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// For the tests of the library's users: the library opened on a loopback
// device in software (nothing is heard until the test renders the mix),
// and everything closed and put back again.
inline bool OpenLoopbackLibrary() {
    SnSetUseHardware(0);
    return HaTestUseLoopback(kMixRate) == 1 && SnOpen(nullptr) == 1;
}
inline void CloseLoopbackLibrary() {
    SnClose();
    SnDeviceClose();
    HaTestUseLoopback(0);
}

}  // namespace sndtest
