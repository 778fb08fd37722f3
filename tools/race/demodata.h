// The marketing demo's sample data: the script "common\mdemo.txt" of the
// data root (TrackStart=meadow, Demo=0, TrackEnd=) and demo 0 of the sample
// track, "tracks\meadow\demo0000.dat" and ".txt" in the program folder.
// The demo's records come from a headless arcade race on a fixed clock
// with the bikes the marketing run makes, the player's bike ridden by the
// headless driver: the same bytes every run.
#pragma once

#include <cstdint>

// Half a minute of racing.
constexpr uint32_t ktDEMORACEFRAMES = 750;

// The folder holds the sample track, bike, rider and the installation
// settings already (the kit writes them first). 1, or 0 with the reason.
int KtDemoDataWrite(const char* folder, const char** error);
