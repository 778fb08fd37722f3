// WAV writer, IMA ADPCM encoder and tones.
#include "tools/sound/wavfile.h"

#include <cmath>
#include <cstdio>

#include "host/audio/adpcm.h"

namespace {

// WAV fields are little-endian, so the low byte goes first; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A rate of 22050, or 0x5622, becomes the bytes 22 56 00 00 in hex.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

void PutChunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body) {
    out.insert(out.end(), id.begin(), id.end());
    const uint32_t size = static_cast<uint32_t>(body.size() + (body.size() & 1));
    Put32(out, size);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

// The nibble nearest to the sample; the state moves as a decoder's.
uint8_t Encode(HaImaState& state, int32_t sample) {
    // The difference is taken from the predicted value, not from the previous input sample, so the
    // error of one nibble is corrected by the next ones instead of adding up.
    const int32_t step = HaImaStep(state.index);
    int32_t diff = sample - state.predictor;
    uint8_t nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    int32_t part = step;
    // Bits 4, 2 and 1 stand for the step, its half and its quarter. With a step of 16 and a
    // difference of 21, 16 fits and leaves 5, 8 does not fit and 4 does, giving nibble 5; a
    // difference of -21 gives 13 with the sign bit.
    for (uint8_t mask = 4; mask; mask >>= 1) {
        if (diff >= part) {
            nibble |= mask;
            diff -= part;
        }
        part >>= 1;
    }
    HaImaNibble(&state, nibble);
    return nibble;
}

}  // namespace

std::vector<uint8_t> KtImaEncode(const int16_t* samples, uint32_t frames, uint16_t channels) {
    std::vector<uint8_t> out;
    if ((channels != 1 && channels != 2) || (!samples && frames)) return out;
    // The coders live across blocks: each block restarts the predictor from a real sample, but the
    // step index carries on, so the step size stays adapted to the signal.
    HaImaState coder[2] = {{0, 0}, {0, 0}};
    const uint32_t perBlock = ktIMASAMPLESPERBLOCK;
    auto at = [&](uint32_t frame, uint32_t c) -> int32_t {
        // Frames past the end read as silence, which fills the last block to its full size.
        return frame < frames ? samples[size_t(frame) * channels + c] : 0;
    };
    for (uint32_t start = 0; start < frames; start += perBlock) {
        for (uint32_t c = 0; c < channels; ++c) {
            // The first sample of a block is stored exactly in the 4-byte channel header, so a
            // decoder can start at any block.
            coder[c].predictor = at(start, c);
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(coder[c].predictor)));
            out.push_back(static_cast<uint8_t>(coder[c].index));
            out.push_back(0);
        }
        // Groups of 8 samples, 4 bytes per channel in turn.
        for (uint32_t group = 0; group < (perBlock - 1) / 8; ++group) {
            for (uint32_t c = 0; c < channels; ++c) {
                for (uint32_t k = 0; k < 8; k += 2) {
                    const uint32_t frame = start + 1 + group * 8 + k;
                    const uint8_t low = Encode(coder[c], at(frame, c));
                    const uint8_t high = Encode(coder[c], at(frame + 1, c));
                    // The earlier sample goes into the low nibble.
                    out.push_back(static_cast<uint8_t>(low | (high << 4)));
                }
            }
        }
    }
    return out;
}

// All checks come before any output, and unsupported or empty input gives an empty vector. The
// extra chunks of the layout are optional; null means none.
std::vector<uint8_t> KtWavWrite(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                                const int16_t* samples, uint32_t frames, const KtWavLayout* layout) {
    std::vector<uint8_t> none;
    if ((channels != 1 && channels != 2) || rate == 0 || !samples || frames == 0) return none;
    if (format == ktWAVPCM && bits != 8 && bits != 16) return none;
    if (format != ktWAVPCM && format != ktWAVIMAADPCM) return none;
    const KtWavLayout empty;
    if (!layout) layout = &empty;
    for (const auto* list : {&layout->beforeFormat, &layout->beforeData}) {
        for (const KtWavChunk& c : *list) {
            // PutChunk writes the id as it is, so another length would shift the size field and
            // everything after it.
            if (c.id.size() != 4) return none;
        }
    }

    std::vector<uint8_t> fmt;
    std::vector<uint8_t> data;
    std::vector<uint8_t> fact;
    if (format == ktWAVPCM) {
        const uint32_t align = channels * bits / 8u;
        Put16(fmt, ktWAVPCM);
        Put16(fmt, channels);
        Put32(fmt, rate);
        Put32(fmt, rate * align);
        Put16(fmt, align);
        Put16(fmt, bits);
        for (size_t i = 0; i < size_t(frames) * channels; ++i) {
            if (bits == 16) {
                Put16(data, static_cast<uint16_t>(samples[i]));
            } else {
                // 8-bit WAV samples are unsigned around 128: -32768 becomes 0, 0 becomes 128 and
                // 32767 becomes 255.
                data.push_back(static_cast<uint8_t>((samples[i] >> 8) + 128));
            }
        }
        // Padding here keeps PutChunk from adding its zero byte, which would be the lowest 8-bit
        // level rather than silence.
        if (data.size() & 1) data.push_back(128);  // one silent 8-bit mono frame
    } else {
        // The block size must match what KtImaEncode emits per channel: 4 header bytes plus 4
        // bytes for each group of 8 samples.
        const uint32_t align = ktIMABLOCKPERCHANNEL * channels;
        const uint32_t blockBytes = align;
        Put16(fmt, ktWAVIMAADPCM);
        Put16(fmt, channels);
        Put32(fmt, rate);
        // The average byte rate; the product is formed in 64 bits so that a high rate cannot
        // overflow it.
        Put32(fmt, static_cast<uint32_t>(uint64_t(rate) * blockBytes / ktIMASAMPLESPERBLOCK));
        Put16(fmt, align);
        // ADPCM stores 4 bits per sample whatever the caller passed in bits. The next field is the
        // length of the format extension, 2 bytes, which holds the samples per block.
        Put16(fmt, 4);
        Put16(fmt, 2);
        Put16(fmt, ktIMASAMPLESPERBLOCK);
        data = KtImaEncode(samples, frames, channels);
        // The last block may be padded, so the true number of frames is recorded in the fact
        // chunk.
        Put32(fact, frames);
    }

    std::vector<uint8_t> body;
    body.insert(body.end(), {'W', 'A', 'V', 'E'});
    for (const KtWavChunk& c : layout->beforeFormat) PutChunk(body, c.id, c.body);
    PutChunk(body, "fmt ", fmt);
    if (!fact.empty()) PutChunk(body, "fact", fact);
    for (const KtWavChunk& c : layout->beforeData) PutChunk(body, c.id, c.body);
    PutChunk(body, "data", data);

    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts the "WAVE" tag and all chunks, but not the 8 bytes of "RIFF" and the
    // size itself.
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int KtWavSave(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path) return 0;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed first even after a short write, and a failed close counts as an error
    // because buffered bytes may be lost then. An empty vector still creates an empty file and
    // returns 1.
    return (std::fclose(file) == 0 && ok) ? 1 : 0;
}

std::vector<uint8_t> KtWavChime(float frequency, int32_t notes, float length) {
    constexpr uint32_t rate = 22050;
    const int32_t perNote = int32_t(float(rate) * length);
    std::vector<int16_t> samples;
    for (int32_t n = 0; n < notes; ++n) {
        // Each note has 0.8 times the pitch of the one before: 1000 Hz is followed by 800 and 640.
        const double f = double(frequency) * std::pow(0.8, double(n));
        for (int32_t i = 0; i < perNote; ++i) {
            const double t = double(i) / rate;
            const double envelope = 1.0 - double(i) / perNote;
            const double phase = std::fmod(t * f, 1.0);
            // A triangle wave: it climbs from -1 at phase 0 to 1 at phase 0.5 and falls back,
            // passing zero at 0.25 and 0.75.
            const double wave = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
            samples.push_back(int16_t(std::lround(wave * envelope * 9000.0)));
        }
    }
    // No notes, or a length too short for one frame, leaves no samples, and KtWavWrite then
    // returns an empty vector.
    return KtWavWrite(ktWAVPCM, 1, rate, 16, samples.data(), uint32_t(samples.size()));
}

std::vector<int16_t> KtTone(uint32_t rate, uint16_t channels, uint32_t frames, float hz, float amplitude) {
    std::vector<int16_t> out(size_t(frames) * channels);
    // A zero rate gives silence of the requested size and avoids the division below.
    if (rate == 0) return out;
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.14159265358979323846 * double(hz) * double(i) / double(rate);
        const long v = std::lround(std::sin(phase) * double(amplitude) * 32767.0);
        // An amplitude above 1 is clipped instead of wrapping round: 1.5 would peak near 49151 and
        // is held at 32767.
        const int16_t s = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        for (uint16_t c = 0; c < channels; ++c) out[size_t(i) * channels + c] = s;
    }
    return out;
}
