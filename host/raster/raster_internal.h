// Inside the rasterizer: the per-triangle block the row loops read, and the
// table of row loops specialised for the common state combinations.
#pragma once

#include "host/raster/rasterizer.h"

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>
#include <xmmintrin.h>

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
    // Depth in z-buffer units (0..65535), linear in screen space, as an
    // exact integer plane in 1/2^24 unit: zPlane at pixel (zOx, zOy), zPlaneDx
    // and zPlaneDy a pixel across and down; dzFix is the step across in 17.15.
    int64_t zPlane, zPlaneDx, zPlaneDy;
    int32_t zOx, zOy;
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

    // Mip levels chosen per 2x2 quad (the mip row loops): the texture
    // coordinate planes are then of level-0 texels x 65536 without the half
    // texel, which is taken off (texelBias, in 1/65536 texel) at each level.
    const uint16_t* levelPixels[HR_MAX_MIP_LEVELS];
    int32_t levelPitch[HR_MAX_MIP_LEVELS];  // in texels
    int32_t maxLevel;
    int32_t texelBias;
    float lodBias;  // in levels
    // The nearest level of a quad is (floor(log2(rho^2 levelScale)) +
    // levelOffset) >> 1, rho in level-0 texels a pixel: floor(lambda + 1/2)
    // with 2 lodBias + 1 = levelOffset + log2(levelScale).
    float levelScale;
    int32_t levelOffset;
    // The level every quad of the triangle takes, when that is known at
    // set-up (-1: chosen per quad); the mip loops then skip the level of
    // detail, drawing the same pixels.
    int32_t wholeLevel;
    // The shortcuts that give the same pixels (SetShortcuts): the levels of
    // detail of a row of quads kept for its second pixel row, and rows drawn
    // two at a time where they can be (else the levels worked out for each
    // group of pixels, and every row drawn alone).
    bool shortcuts;

    // Targets, already offset to the pixel (0, 0).
    uint8_t* color;
    int32_t colorPitch;
    uint8_t* depth;
    int32_t depthPitch;
    int32_t clipX1;  // right edge of the clip rectangle (exclusive)

    // Switches the loops test once per group of pixels (the z test is a
    // specialisation of its own).
    bool zWrite, colorKey, alphaTest, specular, fog;
    int32_t zPassBias;  // z passes when z < stored + bias: 1 less-equal, 0 less
    int32_t fogR, fogG, fogB;
};

// An edge from (x0, y0) down to (x1, y1) in 1/16 pixel, stepped one pixel
// row at a time with exact integer arithmetic: x() is the first pixel column
// at or right of the edge on the row.
struct Edge {
    int64_t q, r, d, qs, rs;

    // floor(a / b) for b > 0, both below 2^50, and the remainder: through a
    // double division, whose quotient is within one of the exact one.
    static int64_t floorDiv(int64_t a, int64_t b, int64_t& rem) {
        int64_t q = int64_t(double(a) / double(b));
        rem = a - q * b;
        const bool under = rem < 0;
        q -= under;
        rem += under ? b : 0;
        const bool over = rem >= b;
        q += over;
        rem -= over ? b : 0;
        return q;
    }

    void init(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t row) {
        const int64_t dx = x1 - x0, dy = y1 - y0;  // dy > 0
        d = 16 * dy;
        const int64_t num = x0 * dy + (16 * int64_t(row) - y0) * dx;
        q = floorDiv(num, d, r);
        qs = floorDiv(16 * dx, d, rs);
    }
    int64_t x() const { return q + (r != 0); }
    void step() {
        r += rs;
        const bool carry = r >= d;
        q += qs + carry;
        r -= carry ? d : 0;
    }
};

// Asks for the colour and z cache lines of a row's pixels [x0, x1) (at its
// ends; the spans are short).
inline void prefetchRow(const Tri& t, int32_t y, int64_t x0, int64_t x1) {
    const uint8_t* c = t.color + ptrdiff_t(y) * t.colorPitch;
    _mm_prefetch(reinterpret_cast<const char*>(c + x0 * 2), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(c + (x1 - 1) * 2), _MM_HINT_T0);
    if (t.depth) {
        const uint8_t* z = t.depth + ptrdiff_t(y) * t.depthPitch;
        _mm_prefetch(reinterpret_cast<const char*>(z + x0 * 2), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(z + (x1 - 1) * 2), _MM_HINT_T0);
    }
}

// Draws rows [from, to) between two edges, stepping them on; each row's span
// is cut to [cx0, cx1). Rows below rowEnd - 2 are fetched into the cache
// ahead.
using RowFn = void (*)(const Tri& t, Edge& left, Edge& right, int32_t from, int32_t to, int32_t rowEnd,
                       int32_t cx0, int32_t cx1);

// One triangle of a recorded draw: its vertices a, b, c and the vertex flat
// shading takes, as indices into the draw's vertices.
struct TriRef {
    uint32_t a, b, c, flat;
};

// The triangle at `at` (0 .. MaxTriangles - 1) of a primitive of a known
// type over indices (null: over the vertices in order); false when one of
// its vertices is past vertexCount, which leaves it out.
bool TriangleAt(int32_t type, int32_t vertexCount, const uint16_t* indices, int32_t at, TriRef& out);
// The most triangles a primitive of `count` vertices or indices makes.
inline size_t MaxTriangles(int32_t type, int32_t count) {
    return count < 3 ? 0 : type == HR_TRIANGLE_LIST ? size_t(count / 3) : size_t(count - 2);
}
// Draws the triangles of a primitive of a known type over `count` vertices
// or indices (null: the vertices in order) through a sound context, leaving
// out those with a vertex past vertexCount.
void DrawPrimitive(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                   const uint16_t* indices, int32_t count);

// Rectangle a cut to rectangle b, as half-open bounds.
struct Bounds {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// What a clear of rect (null: all) of a 16-bit target covers, cut to the
// target (perhaps nothing); false for an unsound target or rectangle. And
// rows [rowFrom, rowTo) of such an area filled with value.
bool ClearArea(const uint16_t* pixels, int32_t pitch, int32_t width, int32_t height, const HrRect* rect,
               Bounds& area);
void FillRows(uint8_t* pixels, int32_t pitch, const Bounds& area, int32_t rowFrom, int32_t rowTo, uint16_t value);

// What stays the same for every triangle of one draw; base holds the
// draw's fields of a triangle.
struct Draw {
    Tri base;
    RowFn row;
    Bounds clip;
    const HrContext* ctx;
    bool textured;
    bool mip;  // levels chosen per quad
    bool gouraud;
    int32_t attributes;  // leading attributes the row loops read
    int32_t cull;
};

// Where a set-up triangle's rows are: its vertices in 1/16 pixel, top to
// bottom, the rows [rowTop, rowEnd) it covers inside the clip rectangle,
// the first row below the middle vertex, and the side of the long edge.
struct TriWalk {
    int64_t x0, y0, x1, y1, x2, y2;
    int32_t rowTop, rowMid, rowEnd;
    bool longLeft;
};

// A draw made ready through a sound context (false: nothing to draw); a
// triangle set up (t a copy of d.base; false: nothing to draw); and rows
// [rowFrom, rowTo) of one drawn. Drawing all rows of every triangle set up
// in order is what HrDrawPrimitive does.
bool PrepareDraw(const HrContext* ctx, Draw& d);
bool SetUpTriangle(const Draw& d, const HrVertex* vertices, const TriRef& r, Tri& t, TriWalk& w);
void WalkTriangle(const Draw& d, const Tri& t, const TriWalk& w, int32_t rowFrom, int32_t rowTo);

// The row loop for a state combination, of the row loops in use. tex: 0
// none, 1 nearest, 2 bilinear; mip: HrMipFilter, with a texture of several
// levels.
RowFn SelectRow(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest);
// The AVX2 loops (only where the processor has AVX2), and which are in use
// (HrSimd).
RowFn SelectRowAvx2(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest);
int32_t SimdInUse();

// The shortcuts that give the same pixels as the general loops (one level
// for a whole triangle, levels of detail kept for a quad's second row): on
// by default; tests turn them off to compare.
void SetShortcuts(bool on);
bool ShortcutsOn();

// Told of every draw handed to HrDraw* or HrFrameDraw* (indices null when
// not indexed), before it is drawn or recorded; for captures. Null: none.
using DrawObserver = void (*)(void* user, const HrContext* ctx, int32_t type, const HrVertex* vertices,
                              int32_t vertexCount, const uint16_t* indices, int32_t indexCount);
// False when another observer is set (and observer is not null).
bool SetDrawObserver(DrawObserver observer, void* user);
void NotifyDraw(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                const uint16_t* indices, int32_t indexCount);

}  // namespace hr
