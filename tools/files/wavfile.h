// WAV sound files: the RIFF form with one "fmt " chunk of 16-bit PCM and
// one "data" chunk of little-endian samples, channels interleaved.
#pragma once

#include <cstdint>

struct BaStream;

// Writes frames x channels samples. 1, or 0 for no samples, a channel
// count other than 1 or 2, a rate of 0 or a failed write.
int KtWavWrite(BaStream* stream, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate);
