// The track minimap: the track's map picture stretched over the bounds of
// its road in the upper middle of the screen, with an arrow for every bike:
// reddish for the bikes ahead of the player in the race order, bluish for
// those behind, and the player's own blinking green.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"

struct BaRaster;
struct ZrTrackDesc;

struct ZrTrackMap {
    BaRaster* raster;  // the texture "map" (mask "mapm"); null: no map
    float width;       // fractions of the render target's size
    float height;
    float left;
    float top;
    float inverseWidth;  // 1 / road width (x)
    float inverseDepth;  // 1 / road depth (z)
    float minimumX;
    float minimumZ;
    // Top right, bottom right, bottom left, top left.
    BaScreenVertex quad[4];
};

// The colour of the map quad and of the player's arrow.
constexpr uint32_t zrTRACKMAPCOLOUR = 0xA0FFFFFF;
constexpr uint32_t zrTRACKMAPPLAYERCOLOUR = 0xC060FF60;

// Bounds from the track's waypoints. 1; 0 (no map: raster null) when the
// track has no waypoints, the raster is null, or the road has no width or
// no depth.
int ZrTrackMapCreate(ZrTrackMap* map, BaRaster* raster, ZrTrackDesc* track, float left, float top, float width);
// Draws the map and the arrows onto the current render target. Nothing
// for a map without a raster.
void ZrTrackMapRender(ZrTrackMap* map);
// One arrow for a bike's matrix, in pixels of the map's rectangle.
void ZrTrackMapDrawMarker(ZrTrackMap* map, const BaMatrix* bike, float left, float top, float width, float height,
                          uint32_t colour);
// The colour of the arrow of the bike at index i of n in the race order:
// ahead of the player red with shade c = ((n - i) x 96) / n, else blue.
uint32_t ZrTrackMapArrowColour(int32_t index, int32_t count, int32_t behindPlayer);
