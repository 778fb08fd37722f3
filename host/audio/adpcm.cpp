// IMA and Microsoft ADPCM decoders.
#include "host/audio/adpcm.h"

#include <cstring>

namespace {

// Decodes ADPCM blocks into interleaved 16-bit samples, for format tags 0x11 (IMA) and 2
// (Microsoft). HaAdpcmOpen checks a format block and fills the HaAdpcmFormat whose limits the
// other code relies on without testing them again, such as one or two channels. HaAdpcmDecodedSize
// then tells how large the output must be, and HaAdpcmDecode walks the data block by block, sizing
// each with BlockSamples. Each block's header restores the decoder state, so blocks are
// independent, while inside a block each sample builds on those before it.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
// Each byte is widened before its shift; a top byte of 0x80 or more would otherwise reach the sign
// bit of an int.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int16_t Clamp16(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

constexpr uint32_t kMaxBytes = 0x7FFFFFFFu;

// ---------------------------------------------------------------- IMA

const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Change of step index for each nibble. Bit 3 is only the sign, so both halves match: magnitudes 0
// to 3 shrink the step, 4 to 7 enlarge it.
const int8_t kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

using ImaState = HaImaState;


// Samples per channel that a block of bytes holds (bytes <= block align).
uint32_t ImaBlockSamples(const HaAdpcmFormat* f, uint32_t bytes) {
    const uint32_t ch = f->channels;
    if (bytes < 4 * ch) return 0;
    const uint32_t body = bytes - 4 * ch;
    // The header gives one sample per channel. Mono then holds two per byte, so 256 bytes give 1 +
    // 252 * 2 = 505; stereo counts only whole 8-byte groups of 8 samples per channel, and a
    // partial group at the end is dropped.
    const uint32_t n = (ch == 1) ? 1 + body * 2 : 1 + (body / (4 * ch)) * 8;
    return n < f->samplesPerBlock ? n : f->samplesPerBlock;
}

// Decodes one block of `samples` samples per channel into out.
void ImaBlock(const HaAdpcmFormat* f, const uint8_t* block, uint32_t samples, int16_t* out) {
    const uint32_t ch = f->channels;
    ImaState state[2];
    for (uint32_t c = 0; c < ch; ++c) {
        state[c].predictor = S16(block + 4 * c);
        int32_t index = block[4 * c + 2];
        // The index comes straight from the file as an unsigned byte, so only the upper end needs
        // limiting.
        state[c].index = index > 88 ? 88 : index;
        // The header's predictor is itself the first sample, which is why the nibble loops start
        // at 1.
        out[c] = static_cast<int16_t>(state[c].predictor);
    }
    const uint8_t* body = block + 4 * ch;
    if (ch == 1) {
        for (uint32_t i = 1; i < samples; ++i) {
            const uint8_t byte = body[(i - 1) / 2];
            // The low nibble comes first, the reverse of the Microsoft layout.
            const uint32_t nibble = ((i - 1) & 1) ? (byte >> 4) : (byte & 15);
            out[i] = HaImaNibble(&state[0], nibble);
        }
        return;
    }
    // Stereo: groups of 4 bytes (8 samples) per channel, channels in turn.
    for (uint32_t i = 1; i < samples; ++i) {
        const uint32_t k = i - 1;
        const uint32_t group = k / 8;
        const uint32_t within = k % 8;
        for (uint32_t c = 0; c < ch; ++c) {
            // For i = 10, k is 9, so group and within are both 1; the second channel then reads
            // body byte 8 + 4 + 0 = 12, high nibble.
            const uint8_t byte = body[group * 4 * ch + 4 * c + within / 2];
            const uint32_t nibble = (within & 1) ? (byte >> 4) : (byte & 15);
            out[i * ch + c] = HaImaNibble(&state[c], nibble);
        }
    }
}

// ---------------------------------------------------------------- Microsoft

const int32_t kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

// The header takes 7 bytes per channel and already holds two samples for each. A 256-byte stereo
// block gives 2 + 242 * 2 / 2 = 244 per channel.
uint32_t MsBlockSamples(const HaAdpcmFormat* f, uint32_t bytes) {
    const uint32_t ch = f->channels;
    if (bytes < 7 * ch) return 0;
    const uint32_t n = 2 + (bytes - 7 * ch) * 2 / ch;
    return n < f->samplesPerBlock ? n : f->samplesPerBlock;
}

constexpr int32_t kMsMaxDelta = 1 << 24;

// Running state of one channel: s1 is the newest sample and s2 the one before, c1 and c2 are their
// weights in 256ths, and delta is the current step.
struct MsState {
    int32_t c1, c2, delta, s1, s2;
};

// With s1 = 100, s2 = 50, c1 = 512, c2 = -256 and delta = 16, nibble 9 means -7: the prediction is
// 150, the sample 150 - 112 = 38, and the new step 614 * 16 / 256 = 38.
int16_t MsNibble(MsState& s, uint32_t nibble) {
    const int32_t signedNibble = (nibble & 8) ? int32_t(nibble) - 16 : int32_t(nibble);
    // Rounded down, as the encoders that write these files predict.
    int64_t predicted = (int64_t(s.s1) * s.c1 + int64_t(s.s2) * s.c2) >> 8;
    predicted += int64_t(signedNibble) * s.delta;
    // The first limit only makes the cast to 32 bits exact; both its bounds lie outside the 16-bit
    // range, so the result is unchanged.
    const int16_t sample = Clamp16(predicted < -65536 ? -65536 : predicted > 65536 ? 65536 : int32_t(predicted));
    s.s2 = s.s1;
    s.s1 = sample;
    // Files may hold any step: it stays where the arithmetic cannot overflow.
    const int64_t delta = (int64_t(kMsAdapt[nibble & 15]) * s.delta) / 256;
    // The floor of 16 also lifts a zero or negative step from a block header, which scaling alone
    // would never turn positive.
    s.delta = delta < 16 ? 16 : delta > kMsMaxDelta ? kMsMaxDelta : int32_t(delta);
    return sample;
}

// Returns 0, before writing any output, when a predictor number lies outside the coefficient
// table. Header fields are grouped by kind, not by channel: in stereo the predictors are at 0,
// steps at 2, newer samples at 6, older at 10 and nibbles from 14.
int MsBlock(const HaAdpcmFormat* f, const uint8_t* block, uint32_t samples, int16_t* out) {
    const uint32_t ch = f->channels;
    MsState state[2];
    for (uint32_t c = 0; c < ch; ++c) {
        const uint32_t predictor = block[c];
        if (predictor >= f->coefficientCount) return 0;
        state[c].c1 = f->coefficients[predictor][0];
        state[c].c2 = f->coefficients[predictor][1];
        state[c].delta = S16(block + ch + 2 * c);
        state[c].s1 = S16(block + 3 * ch + 2 * c);
        state[c].s2 = S16(block + 5 * ch + 2 * c);
    }
    // The block's first two samples are the older one, then the newer.
    for (uint32_t c = 0; c < ch; ++c) {
        out[c] = static_cast<int16_t>(state[c].s2);
        if (samples > 1) out[ch + c] = static_cast<int16_t>(state[c].s1);
    }
    const uint8_t* body = block + 7 * ch;
    // Nibbles in order, high first; with two channels they alternate.
    uint32_t nibbleIndex = 0;
    for (uint32_t i = 2; i < samples; ++i) {
        for (uint32_t c = 0; c < ch; ++c, ++nibbleIndex) {
            const uint8_t byte = body[nibbleIndex / 2];
            const uint32_t nibble = (nibbleIndex & 1) ? (byte & 15) : (byte >> 4);
            out[i * ch + c] = MsNibble(state[c], nibble);
        }
    }
    return 1;
}

// Any tag other than 0x11 counts as Microsoft, which holds because HaAdpcmOpen accepts only these
// two.
uint32_t BlockSamples(const HaAdpcmFormat* f, uint32_t bytes) {
    return f->formatTag == 0x11 ? ImaBlockSamples(f, bytes) : MsBlockSamples(f, bytes);
}

}  // namespace

int32_t HaImaStep(int32_t index) { return kImaSteps[index < 0 ? 0 : (index > 88 ? 88 : index)]; }

// The step's eighth is always added, so even a zero nibble can move the predictor. From predictor
// 0 and index 0 (step 7), nibble 7 gives 0 + 7 + 3 + 1 = 11 and moves the index to 8, where the
// step is 16.
int16_t HaImaNibble(HaImaState* s, uint32_t nibble) {
    const int32_t step = HaImaStep(s->index);
    int32_t diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    s->predictor = Clamp16((nibble & 8) ? s->predictor - diff : s->predictor + diff);
    s->index += kImaIndex[nibble & 15];
    if (s->index < 0) s->index = 0;
    if (s->index > 88) s->index = 88;
    return static_cast<int16_t>(s->predictor);
}

// The caller's format is written only on success, from a local copy. The 20 bytes required at the
// start cover the fields up to samplesPerBlock.
int HaAdpcmOpen(const void* formatBlock, uint32_t formatSize, HaAdpcmFormat* format) {
    if (!formatBlock || !format || formatSize < 20) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(formatBlock);
    HaAdpcmFormat f;
    std::memset(&f, 0, sizeof f);
    f.formatTag = U16(p);
    f.channels = U16(p + 2);
    f.sampleRate = U32(p + 4);
    f.blockAlign = U16(p + 12);
    const uint16_t bits = U16(p + 14);
    const uint16_t extra = U16(p + 16);
    f.samplesPerBlock = U16(p + 18);
    const uint32_t ch = f.channels;
    if (ch != 1 && ch != 2) return 0;
    if (f.sampleRate == 0 || bits != 4 || extra < 2) return 0;
    if (f.formatTag == 0x11) {
        if (f.blockAlign <= 4 * ch || (f.blockAlign - 4 * ch) % (4 * ch) != 0) return 0;
        // A file may declare fewer samples than the block has room for, but not more, which keeps
        // the decoder's reads inside the block.
        const uint32_t most = (f.blockAlign - 4 * ch) * 2 / ch + 1;
        if (f.samplesPerBlock < 1 || f.samplesPerBlock > most) return 0;
    } else if (f.formatTag == 2) {
        if (formatSize < 22 || extra < 4) return 0;
        f.coefficientCount = U16(p + 20);
        if (f.coefficientCount < 7 || f.coefficientCount > haADPCM_MAX_COEFFICIENTS) return 0;
        // The needed length depends on the count, so the count is bounded first; seven pairs need
        // 22 + 28 = 50 bytes.
        if (formatSize < 22 + 4 * f.coefficientCount) return 0;
        for (uint32_t i = 0; i < f.coefficientCount; ++i) {
            f.coefficients[i][0] = S16(p + 22 + 4 * i);
            f.coefficients[i][1] = S16(p + 24 + 4 * i);
        }
        if (f.blockAlign < 7 * ch) return 0;
        const uint32_t most = (f.blockAlign - 7 * ch) * 2 / ch + 2;
        if (f.samplesPerBlock < 2 || f.samplesPerBlock > most) return 0;
    } else {
        return 0;
    }
    *format = f;
    return 1;
}

// Counts whole blocks plus whatever a short last one holds; 0 means no samples or more than
// kMaxBytes. Mono IMA with 256-byte blocks of 505 samples and 600 data bytes gives 1010 + 169 =
// 1179 samples, 2358 bytes.
uint32_t HaAdpcmDecodedSize(const HaAdpcmFormat* format, uint32_t dataSize) {
    if (!format || format->blockAlign == 0) return 0;
    const uint64_t blocks = dataSize / format->blockAlign;
    const uint64_t samples = blocks * format->samplesPerBlock +
                             BlockSamples(format, dataSize % format->blockAlign);
    const uint64_t bytes = samples * format->channels * 2;
    if (bytes == 0 || bytes > kMaxBytes) return 0;
    return static_cast<uint32_t>(bytes);
}

// Stopping early, at a tail too short for a header or a full output buffer, still returns 1, so
// written is what tells how much was decoded. When a Microsoft block is refused the result is 0
// and written stays 0, though earlier blocks may already be in out.
int HaAdpcmDecode(const HaAdpcmFormat* format, const uint8_t* data, uint32_t dataSize, int16_t* out,
                  uint32_t outSize, uint32_t* written) {
    if (written) *written = 0;
    if (!format || !data || !out) return 0;
    const uint32_t frameBytes = 2u * format->channels;
    uint32_t done = 0;  // bytes written
    uint32_t offset = 0;
    while (offset < dataSize) {
        const uint32_t left = dataSize - offset;
        const uint32_t bytes = left < format->blockAlign ? left : format->blockAlign;
        const uint32_t samples = BlockSamples(format, bytes);
        if (samples == 0) break;
        // A block is decoded whole or not at all. The subtraction cannot wrap, since done grows
        // only by amounts that passed this test.
        if (uint64_t(samples) * frameBytes > outSize - done) break;
        // done counts bytes while out points to 16-bit samples, hence the halving.
        int16_t* target = out + done / 2;
        if (format->formatTag == 0x11) {
            ImaBlock(format, data + offset, samples, target);
        } else if (!MsBlock(format, data + offset, samples, target)) {
            return 0;
        }
        done += samples * frameBytes;
        offset += bytes;
    }
    if (written) *written = done;
    return 1;
}
