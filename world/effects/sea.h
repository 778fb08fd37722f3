// The sea: a translucent plane at a fixed height, drawn only where the
// track's water map says there is water, as a grid of 10-unit cells whose
// vertices rise and fall with two travelling waves. Its vertex colours
// come from an environment picture, and it wears a 128 x 128 water texture
// rebuilt every frame from moving interference patterns with small bright
// glints wandering over it.
//
// One sea at a time (module state). Main thread only; the render runs
// inside a camera update.
#pragma once

#include <cstdint>

#include "engine/immediate/immediate.h"
#include "engine/maths/maths.h"

struct BaCamera;
struct BaImage;
struct BaRaster;
struct ZrTrackDesc;

constexpr int32_t kvWATERSIZE = 128;
constexpr int32_t kvWATERGLINTS = 32;
constexpr int32_t kvWATERTRAIL = 64;
constexpr int32_t kvWATERANGLES = 8;
constexpr int32_t kvSEASTRIP = 40;  // vertices of one strip at most
constexpr float kvSEACELL = 10.0f;
constexpr int32_t kvSEAMARGIN = 6;  // cells before the world box
constexpr float kvSEAREACH = 80.0f;  // the sea is drawn this near the camera
constexpr int32_t kvSEATICKS = 100;  // texture ticks a frame

struct KvWaterGlint {
    int32_t targetX, targetY;
    int32_t timer;
    float x, y;
    float velocityX, velocityY;
    uint16_t colour;
    uint8_t trailX[kvWATERTRAIL];
    uint8_t trailY[kvWATERTRAIL];
};

// The water texture's state, for tests.
struct KvWaterTexture {
    BaRaster* raster;
    uint32_t layout555;  // 1: 5-5-5 texels, else 5-6-5
    uint32_t mmx;
    uint16_t a[kvWATERSIZE][kvWATERSIZE];  // [row][column]
    uint16_t b[kvWATERSIZE][kvWATERSIZE];
    float angles[kvWATERANGLES];
    uint16_t glintLayer[kvWATERSIZE][kvWATERSIZE];
    KvWaterGlint glints[kvWATERGLINTS];
    int32_t glintFrame;  // 0..63
};

// The visible part of a plane y = p: the x and z range of the crossings of
// the camera's frustum edges (pulled to kvSEAREACH) with it. 0 when the
// plane meets none.
struct KvSeaRect {
    float xMin, xMax, zMin, zMax;
};

// Reads "envmap.bmp" (8-bit with palette; 0 without it) and "watermap.ras"
// (8-bit, 0 = water; a 1 x 1 water map without it or when it is not 8-bit)
// from the track's folder, opens the water texture and resets the clocks
// and the height. 0 when the picture or the texture raster can't be had.
int KvSeaOpen(ZrTrackDesc* track);
void KvSeaClose();
void KvSeaSetHeight(float h);
float KvSeaGetHeight();
// Once a frame: the wave clocks and the water texture move on.
void KvSeaUpdate();
// Draws the water cells near the camera (inside its update).
void KvSeaRender(BaCamera* camera);
BaRaster* KvWaterTextureGetRaster();

// Parts, for the sea and tests.
int _kvWaterTextureOpen(KvWaterTexture* texture);
void _kvWaterTextureClose(KvWaterTexture* texture);
void _kvWaterTextureUpdate(KvWaterTexture* texture, int32_t ticks);
KvWaterTexture* _kvSeaGetWaterTexture();
int _kvSeaVisibleRect(BaCamera* camera, float p, KvSeaRect* out);
// Sets the sea's pictures without reading them (the sea owns them then)
// and the grid's corner (x0, z0); for tests.
void _kvSeaSetPictures(BaImage* environment, BaImage* waterMap, float x0, float z0);
uint16_t _kvWaterPack(int32_t red, int32_t green, int32_t blue, uint32_t layout555);
