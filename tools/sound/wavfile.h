// WAV files for the sample data and the sound tests: PCM of 8 or 16 bits
// and IMA ADPCM (our own encoder), mono or stereo, with any extra chunks
// before "fmt " and before "data", and the tones they carry. Every chunk is
// written with an even size (an odd body gets a zero byte, odd 8-bit mono
// data one more silent frame), so readers that do not pad read them too.
// The same bytes every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint16_t {
    ktWAVPCM = 1,
    ktWAVIMAADPCM = 0x11,
};

struct KtWavChunk {
    std::string id;  // four characters
    std::vector<uint8_t> body;
};

struct KtWavLayout {
    std::vector<KtWavChunk> beforeFormat;  // e.g. "LIST"
    std::vector<KtWavChunk> beforeData;    // e.g. "fact"
};

// IMA ADPCM blocks: 512 bytes per channel, 1017 samples per channel.
constexpr uint32_t ktIMABLOCKPERCHANNEL = 512;
constexpr uint32_t ktIMASAMPLESPERBLOCK = 1017;

// The file of frames of interleaved 16-bit samples, stored as format (PCM
// with bits 8 or 16, or IMA ADPCM, whose last block is filled with silence
// and whose "fact" chunk holds the frames). Empty when the arguments cannot
// make a file (no frames, channels not 1 or 2, rate 0, other bits, chunk
// ids not of four characters).
std::vector<uint8_t> KtWavWrite(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                                const int16_t* samples, uint32_t frames, const KtWavLayout* layout = nullptr);

// Writes the bytes to a host file: 1, or 0 when it cannot.
int KtWavSave(const char* path, const std::vector<uint8_t>& bytes);

// IMA ADPCM blocks of the samples (frames of channels interleaved).
std::vector<uint8_t> KtImaEncode(const int16_t* samples, uint32_t frames, uint16_t channels);

// A short chime as a 16-bit mono PCM file at 22050 Hz: `notes` falling
// tones of the base frequency, each `length` seconds and fading out, in a
// soft triangle wave (the same integers on every machine).
std::vector<uint8_t> KtWavChime(float frequency, int32_t notes, float length);

// A sine tone of hz at amplitude (1 = full scale), the same on every channel.
std::vector<int16_t> KtTone(uint32_t rate, uint16_t channels, uint32_t frames, float hz, float amplitude);
