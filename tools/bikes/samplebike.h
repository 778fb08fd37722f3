// The sample bike "comet": a light road bike in five levels of detail.
//
// <folder>bikes\comet.rem holds
//   database.ddb  "bike" (name, difficulty 0, the four menu bars),
//                 "bikephysics" (the physics words by position; the wheel
//                 radii and their separation are the model's), "smoke data"
//                 (two pipes) and "aiphysics" (property, value) for the
//                 computer riders
//   collisio.dff  three collision spheres on children of the root
//   bike1.dff to bike5.dff
//                 the model, finest first; frame ids 1 body (the root),
//                 2 fork, 3 front wheel, 4 swing arm, 5 rear wheel,
//                 6 headlight beam (a cone forward of the lamp)
//   tex0.dic      the body's texture "comet"
//   name.wav      the bike's name sound
#pragma once

#include <cstdint>

#define ktSAMPLEBIKENAME "comet"
#define ktSAMPLEBIKETITLE "Comet"

// Where the wheels stand in the model (hub centres) and their radius.
constexpr float ktBIKEWHEELZ = 0.7f;  // front at +z, rear at -z
constexpr float ktBIKEWHEELY = 0.32f;
constexpr float ktBIKEWHEELRADIUS = 0.32f;

// Writes <folder>bikes/comet.rem (the folder ends in a separator and holds
// a "bikes" folder). 1, or 0 with a reason in *error.
int KtSampleBikeWriteArchive(const char* folder, const char** error);

// The second sample bike "dart": comet's shape in blue, listed from the
// start but ridden only once a medal of the sample track is won (its
// "access" table), and a modified bike (its database holds a "Modified"
// table). Written to <folder>bikes/dart.rem like comet.
#define ktSECONDBIKENAME "dart"
#define ktSECONDBIKETITLE "Dart"
int KtSecondBikeWriteArchive(const char* folder, const char** error);
