// Tyre trails: strips of textured quads laid on the ground behind the
// wheels, with a start cap, varied middle pieces and an end cap cut from
// one 4 x 2 texture atlas. A fixed pool of quads is reused as a ring; laid
// quads fade only as newer ones are taken. The track's table "trails" says
// how the marks look and whether the ground is soft (every rolling wheel
// marks it) or hard (only a skidding wheel does). Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaCamera;
struct BaRaster;
struct ZrTrackDesc;
struct ZrWheel;

constexpr int32_t kvTRAILSDEFAULTCOUNT = 256;
constexpr uint32_t kvTRAILCELLSTART = 1;
constexpr uint32_t kvTRAILCELLEND = 0;
constexpr uint32_t kvTRAILCELLUNUSED = 8;
constexpr int32_t kvTRAILNAMESIZE = 30;  // 29 characters and the zero

struct KvTrailQuad {
    BaVector corners[4];  // 0, 1 the first edge (left, right); 2, 3 the second
    uint32_t cell;  // atlas cell 0..7; kvTRAILCELLUNUSED: not drawn
    uint32_t held;  // 1 while a wheel lays it
    uint32_t fade;  // 255 when taken, one less for each quad taken later
};

struct KvTrailSettings {
    char texture[kvTRAILNAMESIZE];
    char mask[kvTRAILNAMESIZE];
    uint32_t soft;
    float height;
    float width;
    int32_t alphaScale;  // opacity (kept in 0..1) x 255, rounded down
    BaRaster* raster;
};

// Reads the track's last row of "trails", makes the pool of the count
// (kvTRAILSDEFAULTCOUNT when below 5) and reads the atlas texture from the
// current dictionary. 1, also without a usable table (no trails then); 0
// when the pool can't be allocated or the texture is missing.
int KvTrailsOpen(ZrTrackDesc* track, int32_t count);
void KvTrailsClose(ZrTrackDesc* track);
// Every quad unused, not held, fade 255; the cursor stays.
void KvTrailsReset();
void KvTrailInit(ZrWheel* wheel);
// The wheel's quad stays on the ground as laid; the wheel holds none.
void KvTrailRelease(ZrWheel* wheel);
// Lays the wheel's mark: on with the contact flag on soft ground, with
// contact and skidding on hard ground.
void KvTrailUpdate(ZrWheel* wheel);
// Draws the laid quads. 1 when there is a pool, else 0.
int KvTrailsRender(BaCamera* camera);

// The pool and settings (tests).
KvTrailQuad* _kvTrailsGetPool();
int32_t _kvTrailsGetCount();
int32_t _kvTrailsGetCursor();
KvTrailSettings* _kvTrailsGetSettings();
// The alpha a quad of the fade is drawn with.
uint8_t _kvTrailAlpha(uint32_t fade);
// The texture coordinates (u, v) of the cell's corner.
void _kvTrailCellCoords(uint32_t cell, int32_t corner, float* u, float* v);
