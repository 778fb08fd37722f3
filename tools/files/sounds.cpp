/*
 * Makes 16-bit mono WAV files: KtWavChime computes the samples of its falling notes and KtWavBytes
 * puts the 44 bytes of headers in front of them.
 */
#include "tools/files/sounds.h"

#include <cmath>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}
void tag(std::vector<uint8_t>& out, const char* four) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(four[i]));
}

}  // namespace

std::vector<uint8_t> KtWavBytes(const int16_t* samples, int32_t count, int32_t rate) {
    std::vector<uint8_t> out;
    // A count of 0 with a valid pointer passes and gives the headers alone.
    if (!samples || count < 0 || rate <= 0) return out;
    const uint32_t data = uint32_t(count) * 2u;
    tag(out, "RIFF");
    put32(out, 36u + data);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, uint32_t(rate));
    // Bytes a second at 2 bytes a sample: 44100 for a rate of 22050.
    put32(out, uint32_t(rate) * 2u);
    put16(out, 2);
    put16(out, 16);
    tag(out, "data");
    put32(out, data);
    for (int32_t i = 0; i < count; ++i) put16(out, uint16_t(samples[i]));
    return out;
}

std::vector<uint8_t> KtWavChime(float frequency, int32_t notes, float length) {
    constexpr int32_t rate = 22050;
    // Half a second is 11025 samples.
    const int32_t perNote = int32_t(float(rate) * length);
    std::vector<int16_t> samples;
    for (int32_t n = 0; n < notes; ++n) {
        // Each note has 0.8 of the frequency before it: 1000, 800, 640.
        const double f = double(frequency) * std::pow(0.8, double(n));
        for (int32_t i = 0; i < perNote; ++i) {
            const double t = double(i) / rate;
            const double envelope = 1.0 - double(i) / perNote;
            // The place within one period, from 0 up to 1. The wave rises from -1 at 0 to 1 at 0.5
            // and falls back after that.
            const double phase = std::fmod(t * f, 1.0);
            // A soft triangle wave: the same integers on every machine.
            const double wave = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
            // The wave and the envelope stay within 1, so the peak is 9000 and fits 16 bits.
            samples.push_back(int16_t(std::lround(wave * envelope * 9000.0)));
        }
    }
    return KtWavBytes(samples.data(), int32_t(samples.size()), rate);
}
