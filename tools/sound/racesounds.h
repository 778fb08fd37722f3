// The sample race sounds: the effects <folder>sounds\*.wav (skids, scrapes,
// brakes, crashes, the engine's rev loops) and the announcer
// <folder>language\english\sound\*.wav, each a short plain tone of its own
// pitch; loops hold whole periods so that they repeat without a click.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of the sound of the name's index in the kit's list (0-based,
// effects first, then the announcer); empty for an index outside.
std::vector<uint8_t> KtRaceSoundBytes(int32_t index);
int32_t KtRaceSoundCount();

// Writes every sound (the folder ends in a separator). 1, or 0 with a
// reason in *error.
int KtRaceSoundsWrite(const char* folder, const char** error);
