// The sample music: "music\track02.wav" to "music\track06.wav" (6 the
// menus' track, 2 to 5 the races'), each its own procedural loop of about
// 20 seconds, 22050 Hz stereo IMA ADPCM. The same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t ktMUSICFIRST = 2;
constexpr int32_t ktMUSICLAST = 6;
constexpr uint32_t ktMUSICRATE = 22050;

// The base tone of a track in hertz (0 for a track the kit does not make).
float KtMusicBaseTone(int32_t track);
// The track's frames of interleaved 16-bit stereo samples (empty for a
// track the kit does not make).
std::vector<int16_t> KtMusicSamples(int32_t track);
// The track's WAV file.
std::vector<uint8_t> KtMusicFile(int32_t track);
// Writes every track into folder's "music" folder: 1, or 0 with a message.
int KtMusicWrite(const char* folder, const char** error);
