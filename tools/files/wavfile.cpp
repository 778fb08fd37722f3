/*
 * Builds a 16-bit PCM WAV file in memory and writes it to the stream in one call, after checks
 * that keep the size fields from overflowing.
 */
#include "tools/files/wavfile.h"

#include <vector>

#include "engine/streams/streams.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void tag(std::vector<uint8_t>& out, const char* four) { out.insert(out.end(), four, four + 4); }

}  // namespace

int KtWavWrite(BaStream* stream, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) {
    if (!stream || !samples || frames == 0 || (channels != 1 && channels != 2) || rate == 0) return 0;
    // Dividing the limit avoids an overflow in the check itself. For stereo it allows 536870900
    // frames, which keeps the whole file within 0x7FFFFFFF bytes.
    if (frames > (0x7FFFFFFFu - 44) / (2 * channels)) return 0;
    const uint32_t dataBytes = frames * channels * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    tag(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
    put32(out, 36 + dataBytes);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, channels);
    put32(out, rate);
    // 44100 frames in stereo make 176400.
    put32(out, rate * channels * 2);  // bytes per second
    put16(out, channels * 2);         // bytes per frame
    put16(out, 16);                   // bits per sample
    tag(out, "data");
    put32(out, dataBytes);
    for (uint32_t i = 0; i < frames * channels; ++i) put16(out, uint16_t(samples[i]));
    return BaStreamWrite(stream, out.data(), uint32_t(out.size()));
}
