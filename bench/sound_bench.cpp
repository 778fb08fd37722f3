// The sound library's frame: SnUpdate with every instance slot playing a
// looped 3D sound whose volume and position change every frame.
#include "engine/core/engine.h"
#include "host/audio/audio.h"
#include "platform/sound/sound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void SoundUpdate48(benchmark::State& state) {
    // A loopback device: nothing mixes behind the benchmark's back.
    if (!BaEngineStart() || !HaTestUseLoopback(22050) || !SnOpen(nullptr)) std::abort();
    std::vector<int16_t> samples(22050);
    // The step of 0.125 radians gives a period of about 50 samples, so at 22050 samples a second
    // the tone is near 439 Hz and the buffer lasts one second.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(8000 * std::sin(i * 0.125));
    SnSoundImage image;
    std::memset(&image, 0, sizeof image);
    image.channels = 1;
    image.blockAlign = 2;
    image.bitsPerFrame = 16;
    image.rate = 22050;
    image.dataSize = int32_t(samples.size() * 2);
    image.frames = int32_t(samples.size());
    // The image points into the vector's memory, which is freed only when the function returns,
    // after SnClose.
    image.samples = reinterpret_cast<uint8_t*>(samples.data());
    SnSound* sound = SnSoundCreate3D();
    if (!sound || !SnSoundSetImage(sound, &image)) std::abort();
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < snMAXINSTANCES; ++i) {
        const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
        if (id == -1) std::abort();
        SnSoundInstanceSetProperty(id, snPROPPLAYLOOPED, nullptr, nullptr);
        ids.push_back(id);
    }
    // The first update after the instances are created stays outside the timed loop.
    SnUpdate();
    float frame = 0;
    for (auto _ : state) {
        frame += 1.0f;
        for (size_t i = 0; i < ids.size(); ++i) {
            // Volumes run from 0 down to -39 and start again, one step apart between neighbours:
            // in frame 39 instance 0 gets -39 and instance 1 gets 0.
            float volume = -float((int(frame) + int(i)) % 40);
            // The instances circle the origin at radius 50, a radian apart; at 0.01 radians a
            // frame a lap takes about 628 frames.
            float position[3] = {std::sin(frame * 0.01f + i) * 50.0f, 1.0f, std::cos(frame * 0.01f + i) * 50.0f};
            SnSoundInstanceSetProperty(ids[i], snPROPVOLUME, &volume, nullptr);
            SnSoundInstanceSetProperty(ids[i], snPROPPOSITION, position, nullptr);
        }
        SnUpdate();
    }
    SnClose();
    SnDeviceClose();
    HaTestUseLoopback(0);
    BaEngineStop();
}
BENCHMARK(SoundUpdate48);

}  // namespace
