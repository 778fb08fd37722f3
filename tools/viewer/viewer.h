// The track viewer: reads a track archive as a track description and loads
// its race data as a race does (ZrTrackDescRead, ZrTrackDescReference),
// then draws it from a camera through the software 3D device as the race
// camera does: the sky colour and the backdrop round the camera, the world
// sectors of the camera's waypoint, and on request the minimap.
//
// It sets the game data's view distance to 100 (the far clip of the
// track's table). Needs the engine started with the renderer
// (KtEngineStart). Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaImage;
struct KtViewer;

// The picture's size: the device's screen.
constexpr int32_t ktVIEWERWIDTH = 640;
constexpr int32_t ktVIEWERHEIGHT = 480;

// Opens <folder>tracks/<name>.rem (the folder ends in a separator). Null,
// with a reason in *error, when the archive cannot be read as a track, its
// race data cannot be loaded or the camera cannot be made.
KtViewer* KtViewerOpen(const char* folder, const char* name, const char** error);
void KtViewerClose(KtViewer* viewer);

// The track's gates (waypoint table, in ring order).
int32_t KtViewerGetNumGates(const KtViewer* viewer);
int KtViewerGetGate(const KtViewer* viewer, int32_t index, BaVector* position, BaVector* direction);

// Where a camera flying along the ring stands at distance t (in gates, any
// value; it wraps) and what it looks at: above the road, looking ahead.
void KtViewerFlyBy(const KtViewer* viewer, float t, BaVector* eye, BaVector* target);

// Draws the minimap too (off at the start).
void KtViewerSetMap(KtViewer* viewer, int on);

// Draws one picture from the eye towards the target into the back buffer.
// 1, or 0 when the device refuses.
int KtViewerRender(KtViewer* viewer, const BaVector* eye, const BaVector* target);
// Shows the back buffer (in a window, or kept in memory when headless).
int KtViewerShow(KtViewer* viewer);
// The last picture as a new depth 32 image; null when it cannot be read.
BaImage* KtViewerGrab(KtViewer* viewer);

// The colour the sky is cleared with (from the backdrop's sky picture).
int KtViewerGetSkyColour(const KtViewer* viewer, uint8_t rgb[3]);
