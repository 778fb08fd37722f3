/*
 * Fits the road's x/z bounds into a rectangle given as fractions of the render target, then draws
 * the map picture there with arrows for the bikes. ZrTrackMapCreate walks the waypoint ring and
 * keeps the lowest corner and the inverse extents. ZrTrackMapRender turns the fractions into
 * pixels and hands that same rectangle to ZrTrackMapDrawMarker, which scales bike positions by the
 * stored bounds, so creation has to come first. A null raster marks a map that draws nothing.
 */
#include "world/track/trackmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "world/track/trackdesc.h"

namespace {

uint32_t argb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

BaScreenVertex screenVertex(float x, float y, uint32_t colour, float u, float v) {
    BaScreenVertex s{};
    s.x = x;
    s.y = y;
    s.z = 0.0f;
    s.rhw = 1.0f;
    s.colour = colour;
    s.specular = 0;
    s.u = u;
    s.v = v;
    return s;
}

}  // namespace

int ZrTrackMapCreate(ZrTrackMap* map, BaRaster* raster, ZrTrackDesc* track, float left, float top, float width) {
    if (!map) return 0;
    // Cleared before the track is checked, so a failed call still leaves a null raster and
    // ZrTrackMapRender does nothing.
    std::memset(map, 0, sizeof *map);
    if (!track || !track->waypoints) return 0;
    ZrWaypointList* list = track->waypoints;
    BaVector lo = list->first->position, hi = lo;
    for (ZrWaypoint* w = list->first->next; w != list->first; w = w->next) {
        // The heading turned a quarter turn in the x/z plane; offsets along it are signed. Heading
        // (0, 0, 1) gives side (-1, 0, 0), so an offset of -5 lands at x + 5.
        const BaVector side{-w->direction.z, 0.0f, w->direction.x};
        for (float offset : {w->leftRoad, w->rightRoad}) {
            const BaVector p{w->position.x + side.x * offset, w->position.y + side.y * offset,
                             w->position.z + side.z * offset};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const float roadWidth = hi.x - lo.x, roadDepth = hi.z - lo.z;
    map->left = left;
    map->top = top;
    map->width = width;
    // A road without extent on either axis has no map to stretch.
    if (!(roadWidth > 0.0f) || !(roadDepth > 0.0f) || !std::isfinite(roadWidth) || !std::isfinite(roadDepth))
        return 1;
    // Set only once both extents have passed the test above, so the inverses below can't divide by
    // zero and a road without extent keeps a null raster.
    map->raster = raster;
    // Keeps the road's proportions in fractions: a road 200 wide and 100 deep with width 0.3 gets
    // height 0.15.
    map->height = width * (roadDepth / roadWidth);
    map->inverseWidth = 1.0f / roadWidth;
    map->inverseDepth = 1.0f / roadDepth;
    map->minimumX = lo.x;
    map->minimumZ = lo.z;
    // Positions stay at zero here because ZrTrackMapRender fills them in from the target's current
    // size.
    map->quad[0] = screenVertex(0.0f, 0.0f, zrTRACKMAPCOLOUR, 1.0f, 0.0f);
    map->quad[1] = screenVertex(0.0f, 0.0f, zrTRACKMAPCOLOUR, 1.0f, 1.0f);
    map->quad[2] = screenVertex(0.0f, 0.0f, zrTRACKMAPCOLOUR, 0.0f, 1.0f);
    map->quad[3] = screenVertex(0.0f, 0.0f, zrTRACKMAPCOLOUR, 0.0f, 0.0f);
    return 1;
}

uint32_t ZrTrackMapArrowColour(int32_t index, int32_t count, int32_t behindPlayer) {
    // Multiplying before dividing keeps the integer shade from collapsing to zero: of 4 bikes,
    // index 0 gets 96 and index 3 gets 24, so the colour deepens down the order.
    const uint32_t c = count > 0 ? uint32_t(((count - index) * 96) / count) : 0;
    return behindPlayer ? argb(0xC0, c, c, 0xFF) : argb(0xC0, 0xFF, c, c);
}

void ZrTrackMapDrawMarker(ZrTrackMap* map, const BaMatrix* bike, float left, float top, float width, float height,
                          uint32_t colour) {
    BaDevice* device = BaDeviceGetBlock();
    if (!map || !bike || !device || !device->DrawPrimitive) return;
    float dx = bike->at.x, dz = bike->at.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (!(length > 0.0f)) return;  // heading straight up or down: no direction on the map
    dx /= length;
    dz /= length;
    // With minimumX -100, a road 400 wide and a rectangle 200 pixels wide at left 20, a bike at x
    // 0 lands at 20 + 0.25 x 200 = 70.
    const float px = left + (bike->pos.x - map->minimumX) * map->inverseWidth * width;
    const float py = top + (bike->pos.z - map->minimumZ) * map->inverseDepth * height;
    // The tip lies 6 pixels ahead of the bike and the base 6 behind, 3 to either side, making an
    // arrow 12 long and 6 wide.
    const float bx = px - 6.0f * dx, by = py - 6.0f * dz;
    const BaScreenVertex triangle[3] = {
        screenVertex(px + 6.0f * dx, py + 6.0f * dz, colour, 0.0f, 0.0f),
        screenVertex(bx + 3.0f * dz, by - 3.0f * dx, colour, 0.0f, 0.0f),
        screenVertex(bx - 3.0f * dz, by + 3.0f * dx, colour, 0.0f, 0.0f),
    };
    device->DrawPrimitive(baPRIMITIVETRIANGLELIST, triangle, 3);
}

void ZrTrackMapRender(ZrTrackMap* map) {
    BaDevice* device = BaDeviceGetBlock();
    BaRaster* target = BaRasterGetTarget();
    if (!map || !map->raster || !device || !device->RenderStateSet || !device->DrawPrimitive || !target) return;
    intptr_t zEnable = 1, zWrite = 1, fog = 0;
    if (device->RenderStateGet) {
        device->RenderStateGet(baRENDERSTATEZENABLE, &zEnable);
        device->RenderStateGet(baRENDERSTATEZWRITEENABLE, &zWrite);
        device->RenderStateGet(baRENDERSTATEFOGENABLE, &fog);
    }
    device->RenderStateSet(baRENDERSTATESPECULARENABLE, 0);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, 0);
    device->RenderStateSet(baRENDERSTATEZENABLE, 0);
    device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 0);
    device->RenderStateSet(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
    device->RenderStateSet(baRENDERSTATEVERTEXALPHA, 1);
    device->RenderStateSet(baRENDERSTATETEXTUREADDRESS, baTEXTUREADDRESSCLAMP);
    device->RenderStateSet(baRENDERSTATETEXTURERASTER, intptr_t(map->raster));

    const float targetWidth = float(target->width), targetHeight = float(target->height);
    const float w = map->width * targetWidth, h = map->height * targetHeight;
    const float x0 = map->left * targetWidth, y0 = map->top * targetHeight;
    const float corners[4][2] = {{x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}};
    for (int i = 0; i < 4; ++i) {
        map->quad[i].x = corners[i][0];
        map->quad[i].y = corners[i][1];
    }
    device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, map->quad, 4);
    device->RenderStateSet(baRENDERSTATETEXTURERASTER, 0);

    int32_t count = 0;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) ++count;
    ZrObjBike* player = _zrgGGlobals.opPlayerBike;
    bool behind = false;
    int32_t index = 0;
    // Bikes met before the player get the ahead colour, later ones the behind colour. The player
    // is skipped but still uses up an index; with no player, all count as ahead.
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike), ++index) {
        if (bike == player) {
            behind = true;
            continue;
        }
        ZrTrackMapDrawMarker(map, &bike->rear.matrix, x0, y0, w, h,
                             ZrTrackMapArrowColour(index, count, behind ? 1 : 0));
    }
    // The player's arrow blinks: on for the upper half of every 256 ms.
    if (player && (_zrgGGlobals.nGameClock & 0xFF) > 127)
        ZrTrackMapDrawMarker(map, &player->rear.matrix, x0, y0, w, h, zrTRACKMAPPLAYERCOLOUR);

    device->RenderStateSet(baRENDERSTATEZENABLE, zEnable);
    device->RenderStateSet(baRENDERSTATEZWRITEENABLE, zWrite);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, fog);
    device->RenderStateSet(baRENDERSTATETEXTUREADDRESS, baTEXTUREADDRESSWRAP);
}
