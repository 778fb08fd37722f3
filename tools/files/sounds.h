// WAV files of the sample data: 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <vector>

// A RIFF WAVE file of the samples at the rate.
std::vector<uint8_t> KtWavBytes(const int16_t* samples, int32_t count, int32_t rate);

// A short chime: `notes` falling tones of the base frequency, each
// `length` seconds, at 22050 Hz. The same samples every run.
std::vector<uint8_t> KtWavChime(float frequency, int32_t notes, float length);
