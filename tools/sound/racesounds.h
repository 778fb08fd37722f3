// The race's sample sounds, synthesised: the 21 effects of the data root's
// "sounds" folder, the announcer's 17 words in the language folder's
// "sound" folder, and the sample track's own sounds (the wind, the
// ambient birds and brook, the windmill's creak). 16-bit mono PCM at
// 22050 Hz; the looping ones ("engrev.wav", "engrevrb.wav", the wind,
// the brook and the mill) hold whole cycles, so that they join without a
// click. The same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t ktRACESOUNDRATE = 22050;

// The samples of a sound the kit makes by its file name (lower case, as
// the libraries and tables name them); empty for a name it does not make.
std::vector<int16_t> KtRaceSoundSamples(const char* name);
// Its WAV file; empty for a name it does not make.
std::vector<uint8_t> KtRaceSoundFile(const char* name);
// Writes the effects into folder's "sounds" folder and the speech into
// "language/english/sound": 1, or 0 with a message.
int KtRaceSoundsWrite(const char* folder, const char** error);
