/*
 * Turns host video surface records into the pointer, pitch and size descriptors the rasterizer
 * takes, without copying a pixel. Each function checks the pointers, the lost flag and the exact
 * pixel format first and writes its output last, so after a 0 the caller's descriptor keeps its
 * old contents.
 */
#include "host/raster/surface_targets.h"

namespace {

bool usable(const HvSurface* s) { return s && s->pixels && !s->lost; }

}  // namespace

int HrColorTargetFromSurface(const HvSurface* surface, HrColorTarget* target) {
    if (!target || !usable(surface) || !HvFormatEqual(&surface->format, &hvFormat565))
        return 0;
    *target = {reinterpret_cast<uint16_t*>(surface->pixels), surface->pitch, surface->width, surface->height};
    return 1;
}

int HrDepthTargetFromSurface(const HvSurface* surface, HrDepthTarget* target) {
    if (!target || !usable(surface) || !HvFormatEqual(&surface->format, &hvFormatZ16))
        return 0;
    *target = {reinterpret_cast<uint16_t*>(surface->pixels), surface->pitch, surface->width, surface->height};
    return 1;
}

int HrTextureFromSurface(const HvSurface* surface, HrTexture* texture) {
    if (!texture || !usable(surface))
        return 0;
    HrTexture t{};
    if (HvFormatEqual(&surface->format, &hvFormat565))
        t.format = HR_TEXTURE_565;
    else if (HvFormatEqual(&surface->format, &hvFormat1555))
        t.format = HR_TEXTURE_1555;
    else if (HvFormatEqual(&surface->format, &hvFormat4444))
        t.format = HR_TEXTURE_4444;
    else
        return 0;
    // Only the top level's key is read; the levels below are not asked for theirs.
    t.hasColorKey = surface->hasColourKey && surface->colourKey == 0;
    // Levels past HR_MAX_MIP_LEVELS are dropped without an error, and the same bound ends a chain
    // that loops.
    for (const HvSurface* l = surface; l && t.levelCount < HR_MAX_MIP_LEVELS; l = l->nextLevel) {
        if (!usable(l) || !HvFormatEqual(&l->format, &surface->format))
            return 0;
        t.levels[t.levelCount++] = {reinterpret_cast<const uint16_t*>(l->pixels), l->pitch, l->width, l->height};
    }
    // Checked as the rasterizer will take it.
    HrContext probe;
    // A throwaway context lets HrSetTexture judge the levels without changing the state of one in
    // use.
    HrContextInit(&probe);
    if (!HrSetTexture(&probe, &t))
        return 0;
    *texture = t;
    return 1;
}
