// The waving banner behind every menu screen: a 14 x 18 cell grid covered
// with the logo texture "kvx", moved by a travelling sine wave and shaded
// by a point light. It owns the menus' camera and the two 640 x 480
// rasters that the banner, the menu screens and the carousels draw into.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/immediate/immediate.h"
#include "engine/maths/maths.h"

struct BaCamera;
struct BaFrame;
struct BaRaster;
struct BaWorld;
struct KvBanner;

constexpr int32_t kvBANNERCOLUMNS = 14;  // cells along y
constexpr int32_t kvBANNERROWS = 18;     // cells along x
constexpr int32_t kvBANNERSTRIDE = kvBANNERROWS + 1;
constexpr int32_t kvBANNERVERTICES = (kvBANNERCOLUMNS + 1) * kvBANNERSTRIDE;  // 285
constexpr uint32_t kvBANNERCLOCKPERIOD = 62829;  // ms: 1570.75 / 0.025 rounded down

typedef void (*KvBannerRenderCallback)(KvBanner* banner, int32_t count, BaMatrix* view);

struct KvBanner {
    BaCamera* camera;
    BaRaster* raster;   // 640 x 480 back buffer
    BaRaster* zRaster;  // 640 x 480 z-buffer
    BaFrame* cameraFrame;
    BaWorld* world;  // holds only the camera
    float cameraDistance;
    BaRaster* texture;
    int32_t vertexCount;
    int32_t columns;
    int32_t rows;
    int32_t stride;
    float width;   // along y
    float height;  // along x
    float cellHeight;
    float cellWidth;
    float* positions;
    BaClipVertex* clipVertices;
    KvBannerRenderCallback render;
    float positionData[kvBANNERVERTICES * 3];
    BaClipVertex clipData[kvBANNERVERTICES];
};

// Null when an allocation, the camera, a raster, the world or the texture
// "kvx" in the data root's "common\" fails.
KvBanner* KvBannerCreate();
void KvBannerDestroy(KvBanner** banner);
// Moves the wave to the current clock.
void KvBannerUpdate(KvBanner* banner);
// Draws the banner, then the menus.
void KvBannerRender(KvBanner* banner);
void KvBannerSetCallback(KvBanner* banner, KvBannerRenderCallback callback);

// The wave at clock milliseconds.
void _kvBannerWave(KvBanner* banner, uint32_t clock);
// The grey level of a shading value: 30 + 20 d, truncated, clamped 0..255.
int32_t _kvBannerGreyLevel(float d);
void _kvBannerLight(KvBanner* banner);
void _kvBannerDraw(KvBanner* banner);
// The texture coordinates of a cell's corners a (c, r) and b' (c+1, r+1).
void _kvBannerCellUV(int32_t c, int32_t r, float* u0, float* u1, float* v0, float* v1);
// What the banner draws after itself (the menu screens); replaceable for
// tests, null for nothing.
void KvBannerSetMenusRender(void (*render)());
