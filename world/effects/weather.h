// Rain and snow around the camera: one pattern of particles inside a unit
// cube, repeated in every cell of a grid that fills the part of the view
// between the camera and the weather's range. Deeper cells draw fewer of
// the pattern's particles, each a small screen-space triangle with the
// flake texture. Every frame the pattern steps by a table (snow drifts and
// swirls a little, rain falls straight) and wraps inside the cube; the
// motion is per frame, not per second.
//
// One weather at a time. Main thread only; the render runs inside a camera
// update.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"

struct BaCamera;
struct BaRaster;
struct BaTexture;
struct ZrTrackDesc;
struct KvWeather;

enum KvWeatherKind : uint32_t {
    kvWEATHERSNOW = 0,
    kvWEATHERRAIN = 1,
};

constexpr int32_t kvWEATHERSTEPS = 32;
constexpr int32_t kvSNOWCOUNT = 64;
constexpr float kvSNOWRANGE = 25.0f;
constexpr int32_t kvRAINCOUNT = 128;
constexpr float kvRAINRANGE = 30.0f;
constexpr int32_t kvWEATHERMAXCOUNT = 128;
// Flakes nearer than the screen's edges are kept: a triangle whose second
// vertex reaches these is dropped.
constexpr float kvWEATHERSCREENWIDTH = 640.0f;
constexpr float kvWEATHERSCREENHEIGHT = 480.0f;

typedef void (*KvWeatherDrawFunction)(KvWeather* weather, const BaMatrix* cellMatrix, int32_t n);

// One allocation: this record, then the pattern, then the size table.
struct KvWeather {
    uint32_t kind;       // KvWeatherKind
    BaRaster* flake;     // the flake texture's raster
    int32_t count;       // particles in one cell
    float side;          // cell side s = (count / range)^(1/3)
    float halfSide;
    float range;         // how far in front of the camera it reaches
    float thinning;      // count / range: particles dropped per unit of depth
    BaVector* pattern;   // count positions in cell units, each within [0, 1]
    float* sizes;        // flake size in pixels per whole unit of camera depth
    int32_t sizeCount;   // floor(s + range)
    KvWeatherDrawFunction draw;
    int32_t gustClock;
    int32_t gustPeriod;
    float gustStrength;
    BaVector gustDirection;
    BaVector steps[kvWEATHERSTEPS];
    BaVector gustedSteps[kvWEATHERSTEPS];
    BaVector swirlAxis;
    BaVector swirlCentre;   // cell units
    float swirlRadiusSquared;  // cell units
    BaMatrix swirl;
    BaTexture* texture;  // what the flake raster came from
};

// Makes the snow (kind 0) or rain (kind 1) weather of the track and keeps
// it as the current one (an earlier one is closed first). The flake texture
// ("flake"/"flakem" for snow, "flake1"/"flake1m" for rain) is read with the
// image search path at the track's folder (put back afterwards). 0 for
// another kind, when memory runs out or the texture can't be read (then a
// debug message says so and there is no weather).
int KvWeatherOpen(ZrTrackDesc* track, uint32_t kind);
// Frees the current weather; none afterwards.
void KvWeatherClose();
KvWeather* KvWeatherGetCurrent();

// One frame's motion; the track effects pass gust scale 0.05.
void KvWeatherUpdate(KvWeather* weather, float gustScale);
// Draws the weather around the camera (inside its update, after the world).
void KvWeatherRender(KvWeather* weather, BaCamera* camera);

// The swirl about point p (world units) on the axis, radius r, scale k.
void _kvWeatherSwirlSetup(KvWeather* weather, const BaVector* point, const BaVector* axis, float radius,
                          float scale);
// The weather record with its pattern and tables but no texture, for
// KvWeatherOpen and tests; freed with _kvWeatherDestroy. Null for a bad
// kind or no memory.
KvWeather* _kvWeatherCreate(uint32_t kind);
void _kvWeatherDestroy(KvWeather* weather);
