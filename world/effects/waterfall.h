// The track's waterfall: two overlapping sheets of falling water, each a
// curved strip of textured quads whose rows scroll down through sixteen
// phases and whose edges waver, and a splash at the foot animated from a
// precomputed field of droplet arcs. Its place and shape come from the
// last row of the track's table "waterfal". An empty holder model in the
// world tells whether it is in view: nothing is drawn or animated on
// frames in which the holder was not drawn.
//
// One waterfall at a time (module state). Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaAtomic;
struct BaCamera;
struct BaClump;
struct BaRaster;
struct ZrTrackDesc;

constexpr int32_t kvWATERFALLPHASES = 16;
constexpr int32_t kvWATERFALLVERTICES = 12;  // a sheet's vertices at most
constexpr int32_t kvSPLASHSIZE = 128;
constexpr int32_t kvSPLASHARCS = 200;
constexpr int32_t kvWATERFALLNAMESIZE = 20;  // 19 characters and the zero

struct KvWaterfallSettings {
    char tex1[kvWATERFALLNAMESIZE];
    char tex1Mask[kvWATERFALLNAMESIZE];
    char tex2[kvWATERFALLNAMESIZE];
    char tex2Mask[kvWATERFALLNAMESIZE];
    BaVector position;  // the top centre of the fall (world, absolute)
    float width;
    float height;
    float splashTop;     // fall parameters of the splash's edges
    float splashBottom;
    float splashWidth;   // fraction of the width
    float orientation;   // degrees about the vertical
};

// The sheets' and the splash's shapes, for the waterfall and tests.
struct KvWaterfallShape {
    BaVector rows[kvWATERFALLPHASES][kvWATERFALLVERTICES];
    int32_t rowVertices[kvWATERFALLPHASES];  // 10 at phase 0, else 12
    float waver[2][kvWATERFALLVERTICES];
    BaVector splash[4];  // top left, top right, bottom left, bottom right
    int32_t phase[2];
    int32_t splashFrame;  // 1..15
    uint8_t* field;       // kvSPLASHSIZE x kvSPLASHSIZE frame numbers, [row][column]
    BaClump* holder;
    BaAtomic* seen;       // the holder's atomic when drawn this frame, or null
};

// Reads the last row of table "waterfal" of the track's database. 1 when
// the table and every required column are there.
int KvWaterfallsOpen(ZrTrackDesc* track);
// Builds the waterfall (textures from the track's folder, the splash, the
// holder in the track's world); on any failure it is closed and stays off.
// 1 when it is up.
int KvWaterfallsInit(ZrTrackDesc* track);
// Draws it when the holder was seen this frame.
void KvWaterfallsRender(BaCamera* camera);
// Takes the holder out of the world and frees everything; safe when
// nothing is open.
void KvWaterfallsClose();

const KvWaterfallSettings* _kvWaterfallsGetSettings();
KvWaterfallShape* _kvWaterfallsGetShape();
BaRaster* _kvWaterfallsGetSplashRaster();
// y of a row at fall parameter t.
float _kvWaterfallRowY(float t, float height);
