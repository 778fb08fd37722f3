// The track viewer: loads a track archive's world, textures and backdrop
// through the engine, as the race does, and draws it from a camera through
// the software 3D device: the sky colour, the backdrop round the camera,
// then the world's sectors.
//
// Needs the engine started with the renderer (KtEngineStart). Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaImage;
struct KtViewer;

// The picture's size: the device's screen.
constexpr int32_t ktVIEWERWIDTH = 640;
constexpr int32_t ktVIEWERHEIGHT = 480;

// Opens <folder>tracks/<name>.rem (the folder ends in a separator). Null,
// with a reason in *error, when the archive, its world or its waypoints
// cannot be read or the camera cannot be made. Missing textures or backdrop
// leave the world untextured or the sky plain.
KtViewer* KtViewerOpen(const char* folder, const char* name, const char** error);
void KtViewerClose(KtViewer* viewer);

// The track's gates (waypoint table, in ring order).
int32_t KtViewerGetNumGates(const KtViewer* viewer);
int KtViewerGetGate(const KtViewer* viewer, int32_t index, BaVector* position, BaVector* direction);

// Where a camera flying along the ring stands at distance t (in gates, any
// value; it wraps) and what it looks at: above the road, looking ahead.
void KtViewerFlyBy(const KtViewer* viewer, float t, BaVector* eye, BaVector* target);

// Draws one picture from the eye towards the target into the back buffer.
// 1, or 0 when the device refuses.
int KtViewerRender(KtViewer* viewer, const BaVector* eye, const BaVector* target);
// Shows the back buffer (in a window, or kept in memory when headless).
int KtViewerShow(KtViewer* viewer);
// The last picture as a new depth 32 image; null when it cannot be read.
BaImage* KtViewerGrab(KtViewer* viewer);

// The colour the sky is cleared with (from the backdrop's sky picture).
int KtViewerGetSkyColour(const KtViewer* viewer, uint8_t rgb[3]);
