// Engine lens flare: when the camera looks towards the sun, a chain of
// textured sprites drawn across the screen on the line from the sun's
// screen position through the screen centre, and a glare that washes the
// scene towards white through the pipeline's constant fog.
//
// The flare is described by a text file ("flares.dat"), read line by line
// through the file-system table, each line at most 79 characters:
//   line 1   fade time in seconds (above 0)
//   line 2   glare strength
//   line 3   element count, 1 to 16
//   line 4+  one element a line: axis factor, size (0 or more), alpha
//            (0 to 1), texture name, mask name
// Numbers are read in the C locale; names must be plain (no '/', '\', ':'
// or ".."). Anything else on a line after its fields is ignored.
//
// Each frame the owner updates the flare (visibility and fading), applies
// the glare before the scene is drawn and draws the flare after it:
//   BaPipelineSetCamera(camera); BaLensFlareUpdate(flare, camera, dt);
//   ... begin the camera update; BaLensFlareGlareApply(flare);
//   ... the world ...; BaLensFlareRender(flare, camera); ...
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"

struct BaCamera;
struct BaColour;
struct BaTexture;
struct BaWorld;

constexpr int32_t baLENSFLAREMAXELEMENTS = 16;
// Longest line of a flare file, line end not counted.
constexpr int32_t baLENSFLARELINELENGTH = 79;

struct BaLensFlareElement {
    BaTexture* texture; // held by the dictionary that was current at the read
    float size;
    // (800 x axis factor) squared, negative when the factor is negative:
    // the element sits 800 x factor x sqrt(1 - view dot) pixels from the
    // sun towards the screen centre (away from it when negative).
    float axisTerm;
    uint32_t colour; // 0xAAFFFFFF: white with the element's alpha
};

struct BaLensFlare {
    uint32_t loaded; // 1 when a flare file was read completely
    BaLensFlareElement elements[baLENSFLAREMAXELEMENTS];
    int32_t elementCount;
    BaVector sunOffset;    // from the camera to the sun point; set by the owner
    BaVector sunDirection; // unit vector of the offset; set by the owner
    float sunScreen[2];    // the sun's position in raster pixels
    float level;           // 0..1: the flare's current strength
    float fadeRate;        // 1 / fade time
    float glareStrength;
    float viewDot;  // camera forward axis . sun direction
    float viewDot8; // the view dot to the eighth power
    // The screen quad the elements are drawn with: depth 1, reciprocal
    // depth 1, specular white.
    BaScreenVertex quad[4];
};

// ---------------------------------------------------------------- reading

// Marks the flare not loaded and forgets its elements; then, with a name,
// reads the flare file through the file-system table. A null name or a
// file that cannot be opened leaves the flare not loaded and gives 1. A
// malformed line, a count outside 1 to 16, fewer element lines than the
// count or a texture that cannot be read gives 0 with a class 0 debug
// message: the glare is reset, the file closed and the textures this read
// loaded into no dictionary destroyed. 0 for a null flare.
int BaLensFlareRead(BaLensFlare* flare, const char* name);

// ---------------------------------------------------------------- line of sight

// (world or null, start, end) -> 1 when nothing blocks the segment.
typedef int (*BaLensFlareLineOfSightFunction)(BaWorld* world, const BaVector* start,
                                              const BaVector* end);

// The default: clear unless the segment crosses a world polygon or meets a
// collision atomic; always clear without a world.
int _baLensFlareWorldLineOfSight(BaWorld* world, const BaVector* start, const BaVector* end);

// Replaces the line-of-sight test of every flare; null puts the default
// back. 1.
int BaLensFlareSetLineOfSight(BaLensFlareLineOfSightFunction function);
BaLensFlareLineOfSightFunction BaLensFlareGetLineOfSight();

// ---------------------------------------------------------------- per frame

// For a loaded flare and a camera with a frame and a raster: the view dot
// from the camera frame's at axis; the sun is hidden when the view dot is
// negative, when the line of sight from the camera to camera + sun offset
// is blocked (the camera's world) or when its screen position lies
// outside -0.3 to 1.3 times the raster's width or height. The position
// comes from camera + sun direction through the pipeline's view transform
// (the pipeline camera must be this camera's); a point behind the camera
// keeps the last position. The level then moves by fade rate x time step
// towards 1 (visible) or 0 (hidden). The view transform stays current.
void BaLensFlareUpdate(BaLensFlare* flare, BaCamera* camera, float timeStep);

// For a loaded flare with a level above 0, into the camera's raster: each
// element a screen quad drawn as a fan of 4 vertices, centred on the axis
// from the sun through the screen centre and sized for a 1600 x 1200
// reference; parts beyond the raster's edges are cut off with their
// texture coordinates. Elements wholly off the raster are skipped, and
// once one was drawn the first such element ends the chain. Render states
// 1, 7, 9, 14, 29 and 42 are read before and restored after.
void BaLensFlareRender(BaLensFlare* flare, BaCamera* camera);

// The glare is g = level x view dot 8 x glare strength, held to 0..1.

// For a loaded flare: the pipeline's fog stage off, device fog on (render
// state 28) in colour 0xFFFFFFEE (render state 34) and constant fog byte
// 255 - g x 255, so that everything drawn next is washed towards white.
// The glare stays until the next apply or reset.
void BaLensFlareGlareApply(BaLensFlare* flare);
// The pipeline's fog off and constant fog byte 255 (no fog); for any
// flare, loaded or not.
void BaLensFlareGlareReset(BaLensFlare* flare);

// Moves red, green and blue towards white by the glare (c (1 - g) + 255 g,
// truncated); alpha becomes 255. Without a loaded flare the colour is
// copied unchanged. out may be colour.
void BaLensFlareTint(const BaLensFlare* flare, BaColour* out, const BaColour* colour);
