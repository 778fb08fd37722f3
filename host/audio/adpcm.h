// ADPCM decoders: IMA (format tag 0x11) and Microsoft (format tag 2) WAV
// data to 16-bit PCM of the same channels and rate.
//
// The format block is the whole "fmt " chunk as a file holds it and is not
// trusted: it is checked first (HaAdpcmOpen), and decoding never writes
// past the size the check computed. A last block shorter than the block
// size decodes as far as it goes.
#pragma once

#include <cstdint>

constexpr uint32_t haADPCM_MAX_COEFFICIENTS = 256;

struct HaAdpcmFormat {
    uint16_t formatTag;  // 0x11 or 2
    uint16_t channels;   // 1 or 2
    uint32_t sampleRate;
    uint32_t blockAlign;
    uint32_t samplesPerBlock;  // per channel
    uint32_t coefficientCount; // Microsoft only, at least 7
    int16_t coefficients[haADPCM_MAX_COEFFICIENTS][2];
};

// Reads and checks the format block: 1 when it is an IMA or Microsoft
// ADPCM format we can decode.
int HaAdpcmOpen(const void* formatBlock, uint32_t formatSize, HaAdpcmFormat* format);

// Bytes of 16-bit PCM that dataSize bytes decode to; 0 when there is
// nothing to decode or the result would not fit 2^31 - 1 bytes.
uint32_t HaAdpcmDecodedSize(const HaAdpcmFormat* format, uint32_t dataSize);

// Decodes into out (outSize bytes, at most the decoded size is written).
// 1 with the bytes written, 0 on a malformed block (a Microsoft predictor
// index beyond the coefficients).
int HaAdpcmDecode(const HaAdpcmFormat* format, const uint8_t* data, uint32_t dataSize, int16_t* out,
                  uint32_t outSize, uint32_t* written);

// One IMA nibble decoded: the predictor moves by the step at the state's
// index (clamped to 16 bits) and the index by the nibble (clamped to
// 0..88); the new predictor is the sample. An encoder moves through the
// same states.
struct HaImaState {
    int32_t predictor;
    int32_t index;  // 0..88
};
int16_t HaImaNibble(HaImaState* state, uint32_t nibble);
// The IMA step size at a step index (0..88).
int32_t HaImaStep(int32_t index);
