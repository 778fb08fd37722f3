// Meadow's scenery that moves and sounds: a windmill in the infield whose
// sails turn, a bird circling above it on a looping path, the wind along
// the lap, and ambient birdsong and a brook by waypoint.
//
// The tables ("effects" with the wind by waypoint, "ambientsounds",
// "clumps", "splines", "sounds", "animatio" and "rotor") go into the plain
// track's database; the files ("windalp2.wav", "birds.wav", "brook.wav",
// "mill.wav", "windmill.dff", "bird.dff" and "bird.pth") into its archive.
// The same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/files/archive.h"

struct BaDatabase;
struct BaWorld;
struct KtSampleTrack;

// The windmill's sails: their frame's tag and turn, about the model's z.
constexpr int32_t ktWINDMILLSAILSTAG = 2;
constexpr float ktWINDMILLSAILSSPEED = 30.0f;  // degrees per second
// The bird's lap of its path (path time, seconds at forward speed 1) and
// its morph targets; its wing beat at animation speed 2 lasts half a second.
constexpr float ktBIRDPATHTIME = 10.0f;
constexpr int32_t ktBIRDMORPHTARGETS = 4;

// Adds the tables above (their waypoints those of the track's ring). 1, or
// 0 when a table can't be made.
int KtSceneryAddTables(BaDatabase* database, const KtSampleTrack* track, const BaWorld* world);
// Appends the files above. 1, or 0 (the reason in *error) when one can't
// be made.
int KtSceneryAddFiles(std::vector<KtArchiveEntry>* entries, const KtSampleTrack* track, const BaWorld* world,
                      const char** error);
