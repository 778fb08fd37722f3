// Descriptors of the rasterizer for the surfaces of host video: the 3D
// device draws into a back buffer and its z-buffer and textures from
// texture surfaces through these. They describe the surface's memory as it
// stands; the caller keeps the surfaces alive, not lost and not locked by
// anyone else while it draws, and describes them again after a flip (the
// buffers of a flip chain change their pixels).
#pragma once

#include "host/raster/rasterizer.h"
#include "host/video/video.h"

// A 565 surface as a colour target; 0 for null, a lost surface or another
// format.
int HrColorTargetFromSurface(const HvSurface* surface, HrColorTarget* target);

// A 16-bit depth surface as a z target; 0 for null, a lost surface or
// another format.
int HrDepthTargetFromSurface(const HvSurface* surface, HrDepthTarget* target);

// A 565, 1555 or 4444 texture surface with its mip levels (the chain of
// nextLevel, up to HR_MAX_MIP_LEVELS). The rasterizer's colour key is the
// texel value 0: the texture has one when the surface's colour key is on and
// is 0. 0 for null, a lost level, another format, or levels the rasterizer
// refuses (see HrSetTexture).
int HrTextureFromSurface(const HvSurface* surface, HrTexture* texture);
