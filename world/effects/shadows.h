// Blob shadows: a soft dark patch under every bike and rider, a textured
// 4 x 4 grid laid flat under the model, turned with its heading and fitted
// to the ground.
//
// Near the camera (within kvSHADOWFITDISTANCE) each of the sixteen grid
// points finds the ground by a short vertical line query, so the patch
// follows kerbs and slopes; farther away one query finds the ground under
// the model and the patch is a flat quad on that polygon's plane. Models
// queue their shadows while their atomics are drawn; the queue is drawn
// after the world.
//
// The ground is the world of the owner atomic's clump (the track's world,
// which the bikes are added to). Main thread only, inside a camera update.
#pragma once

#include <cstdint>

#include "engine/immediate/immediate.h"

struct BaAtomic;
struct BaRaster;

constexpr int32_t kvSHADOWGRIDSIDE = 4;
constexpr int32_t kvSHADOWGRIDVERTICES = kvSHADOWGRIDSIDE * kvSHADOWGRIDSIDE;
constexpr int32_t kvSHADOWQUEUESIZE = 40;
// Owners this near the camera (or nearer) get the fitted grid.
constexpr float kvSHADOWFITDISTANCE = 15.0f;
// The ground query runs from this far above a point ...
constexpr float kvSHADOWQUERYABOVE = 0.47f;
// ... to this far below it.
constexpr float kvSHADOWQUERYBELOW = 8.0f;
// The patch floats this far above the ground.
constexpr float kvSHADOWLIFT = 0.05f;
// White at alpha 128: the texture gives the patch its darkness.
constexpr uint32_t kvSHADOWCOLOUR = 0x80FFFFFFu;

struct KvShadowVertex {
    float x, y, z;        // in the model's own frame (y is 0)
    BaClipVertex clip;    // texture coordinates set once by the grid's init
    uint32_t groundFound;  // 1 when the last fitting found ground under it
};

// Vertex 4 i + j: row i along z, column j along x.
struct KvShadowGrid {
    KvShadowVertex vertices[kvSHADOWGRIDVERTICES];
};

// One per model on a bike.
struct KvShadow {
    KvShadowGrid* grid;  // shared by every shadow of one description type
    float scaleX;
    float scaleZ;
    BaAtomic* owner;  // whose frame places the shadow
};

// Reads the texture "shadow" with mask "shadowm" from the data root's
// "common\" folder (the image search path is left there). 0 when it is
// missing.
int KvShadowsOpen();
void KvShadowsClose();

// Fills the grid over x0..x1 and z0..z1 (y 0), u = j / 3, v = i / 3,
// colour kvSHADOWCOLOUR. 1; 0 for null.
int KvShadowGridInit(KvShadowGrid* grid, float x0, float x1, float z0, float z1);
// Grid, owner, scales 1.0. 1; 0 for null.
int KvShadowInit(KvShadow* shadow, BaAtomic* owner, KvShadowGrid* grid);
// Takes the shadow out of the draw queue when it is queued (the model
// goes) and clears it.
void KvShadowDestroy(KvShadow* shadow);

// Queues the shadow when its owner has been drawn (it carries instance
// data) and fewer than kvSHADOWQUEUESIZE are queued. 1 when queued.
int KvShadowQueueAdd(KvShadow* shadow);
void KvShadowsQueueReset();
int32_t KvShadowsQueueGetCount();

// Draws the queue from the last queued to the first and empties it: fog,
// specular and z write off, vertex alpha on, the shadow texture, flat
// shading; fog and z write are put back as they were.
void KvShadowsRender();

// One shadow as the queue draws it (render states as above set by the
// caller). 1 when any triangle was handed to the immediate drawing.
int _kvShadowRender(KvShadow* shadow);

// The texture raster in use, or null before an open; tests may set one.
BaRaster* _kvShadowsGetRaster();
void _kvShadowsSetRaster(BaRaster* raster);
