// Inside the rasterizer: the per-triangle block the row loops read, and the
// table of row loops specialised for the common state combinations.
#pragma once

#include "host/raster/rasterizer.h"

#include <cstdint>

#include <emmintrin.h>

namespace hr {

// Attributes interpolated in screen space as planes, all divided by w so
// that their perspective-correct values come back by multiplying with w.
enum : int {
    A_RHW = 0,
    A_U = 1,
    A_V = 2,
    A_DB = 3,  // diffuse blue, green, red, alpha
    A_SB = 7,  // specular blue, green, red, fog
    A_COUNT = 12,
};

// A triangle made ready for the row loops.
struct Tri {
    // Planes: value at pixel (x, y) = a0 + dx * (x - x0) + dy * (y - y0).
    // The texture coordinate planes are of texels x 65536 (with the half
    // texel taken off for bilinear filtering) divided by w.
    alignas(16) float a0[A_COUNT];
    alignas(16) float dx[A_COUNT];
    alignas(16) float dy[A_COUNT];
    float x0, y0;
    // The same planes in all four lanes, for the row loops.
    __m128 va0[A_COUNT], vdx[A_COUNT], vdy[A_COUNT];
    // Depth in z-buffer units (0..65535), linear in screen space; dzFix is
    // zdx in 17.15.
    double z0, zdx, zdy;
    int32_t dzFix;
    // Colour channels (diffuse b, g, r, a, specular b, g, r, fog) are
    // planes of (channel x chanScale + 0.5) / w, truncated at the pixels.
    // chanScale is 1 for channels used as they are (0..255), 256 / 255 for
    // channels used as product weights (0..256).
    alignas(16) float chanScale[8];

    // Texture level in use.
    const uint16_t* tex;
    int32_t texPitch;  // in texels
    int32_t texW, texH;
    float texScaleU, texScaleV;  // level size, to turn u, v into texels
    float texBias;               // -0.5 for bilinear: sample around texel centres
    bool texSmall;               // all texel coordinates within +-8192: no reduction
    int32_t addressU, addressV;

    // Targets, already offset to the pixel (0, 0).
    uint8_t* color;
    int32_t colorPitch;
    uint8_t* depth;
    int32_t depthPitch;
    int32_t clipX1;  // right edge of the clip rectangle (exclusive)

    // Runtime switches that are cheap, well-predicted branches in the loops.
    bool zTest, zWrite, colorKey, alphaTest, specular, fog;
    int32_t zPassBias;  // z passes when z < stored + bias: 1 less-equal, 0 less
    int32_t fogR, fogG, fogB;
};

// Draws pixels [xa, xb) of the span [xl, xr) of row y.
using RowFn = void (*)(const Tri& t, int y, int xl, int xr, int xa, int xb);

// The row loop for a state combination. tex: 0 none, 1 nearest, 2 bilinear.
RowFn SelectRow(int tex, int format, bool wrapBoth, bool blend, bool specFog, bool zTest);

}  // namespace hr
