// Software rasterizer for transformed-and-lit triangles.
//
// Draws lists, strips and fans of screen-space vertices into a 16-bit 565
// colour target with an optional 16-bit z target. The rasterizer knows no
// surface type: callers describe their pixel memory with the plain
// descriptors below, and keep that memory alive while drawing.
//
// Conventions:
// - pixel centres lie at integer coordinates; a pixel is drawn when its
//   centre is inside the triangle, or on a top or left edge (top-left rule);
// - texel centres of a level of size n lie at (i + 0.5) / n;
// - screen y grows downwards; with HR_CULL_CCW (the default) a triangle whose
//   vertices run counter-clockwise on screen is not drawn;
// - no clipping of vertices: callers clip. Every pixel write is kept inside
//   the target and the clip rectangle; triangles with a coordinate that is not
//   a finite number or lies beyond HR_GUARD_BAND pixels are skipped whole;
// - texture coordinates and colours are divided by w at every pixel;
// - with mip levels, a pixel's level of detail is log2 of the longer of
//   (du/dx, dv/dx) and (du/dy, dv/dy) in texels of level 0, taken at the
//   centre of its 2x2 quad (quads start at even x and y), plus mipLodBias;
//   all four pixels of a quad take the same level and weight;
// - results depend only on the input: integer edge walking on vertices
//   snapped to 1/16 pixel, fixed orders of float operations, no dithering.
//   A pixel's value does not depend on the clip rectangle either.
//
// Several contexts may draw into disjoint clip rectangles of the same
// targets at the same time (tiles on several threads): a context holds all
// the state a draw reads and writes, and textures are only read.
#pragma once

#include <cstdint>

// One transformed-and-lit vertex, 32 bytes.
struct HrVertex {
    float x, y;         // screen position in pixels
    float z;            // depth, 0 near to 1 far
    float rhw;          // reciprocal of w, for perspective-correct interpolation
    uint32_t diffuse;   // 0xAARRGGBB: bytes blue, green, red, alpha in memory
    uint32_t specular;  // 0xFFRRGGBB: the alpha byte is fog, 255 none, 0 full
    float u, v;         // texture coordinates, 0..1 across the texture
};
static_assert(sizeof(HrVertex) == 32, "HrVertex must be 32 bytes");

// A rectangle of pixels: x, y of the top-left corner, width and height.
struct HrRect {
    int32_t x, y, width, height;
};

// A 565 colour target. pitch is in bytes from one row to the next.
struct HrColorTarget {
    uint16_t* pixels;
    int32_t pitch;
    int32_t width, height;
};

// A 16-bit z target: 0 near, 65535 far.
struct HrDepthTarget {
    uint16_t* pixels;
    int32_t pitch;
    int32_t width, height;
};

enum HrTextureFormat : int32_t {
    HR_TEXTURE_565 = 0,   // rrrrrggggggbbbbb, opaque
    HR_TEXTURE_1555 = 1,  // arrrrrgggggbbbbb
    HR_TEXTURE_4444 = 2,  // aaaarrrrggggbbbb
};

enum : int32_t {
    HR_MAX_MIP_LEVELS = 12,
    HR_MAX_TEXTURE_SIZE = 2048,  // sides are powers of two, 1 to this
    HR_GUARD_BAND = 32768,       // |x|, |y| beyond this: triangle skipped
    HR_MAX_DRAW_COUNT = 1 << 24, // largest vertex or index count of one draw
};

// One level of a texture; pitch in bytes.
struct HrMipLevel {
    const uint16_t* pixels;
    int32_t pitch;
    int32_t width, height;
};

// A texture: level 0 is the largest; each further level halves both sides
// (down to 1). With hasColorKey, a texel whose 16-bit value is 0 is not
// drawn while the colour key state is on.
struct HrTexture {
    int32_t format;  // HrTextureFormat
    int32_t hasColorKey;
    int32_t levelCount;
    HrMipLevel levels[HR_MAX_MIP_LEVELS];
};

enum HrFilter : int32_t { HR_FILTER_NEAREST = 0, HR_FILTER_LINEAR = 1 };
enum HrMipFilter : int32_t {
    HR_MIP_NONE = 0,     // level 0 only
    HR_MIP_NEAREST = 1,  // nearest level, chosen per 2x2 quad
    HR_MIP_LINEAR = 2,   // the two nearest levels mixed, chosen per 2x2 quad
};
enum HrAddress : int32_t {
    HR_ADDRESS_WRAP = 0,
    HR_ADDRESS_MIRROR = 1,
    HR_ADDRESS_CLAMP = 2,
    HR_ADDRESS_BORDER = 3,  // off the texture: transparent black, never the key
};
enum HrShade : int32_t { HR_SHADE_FLAT = 0, HR_SHADE_GOURAUD = 1 };
enum HrCull : int32_t { HR_CULL_NONE = 0, HR_CULL_CW = 1, HR_CULL_CCW = 2 };
enum HrZFunc : int32_t { HR_ZFUNC_LESS_EQUAL = 0, HR_ZFUNC_LESS = 1 };
enum HrPrimitive : int32_t {
    HR_TRIANGLE_LIST = 4,
    HR_TRIANGLE_STRIP = 5,
    HR_TRIANGLE_FAN = 6,
};

// Everything that decides how a triangle is drawn, apart from the texture
// and the targets. The pixel pipeline runs in this order: texture modulated
// by diffuse (colour and alpha), colour key, alpha test (alpha 0 is not
// drawn), specular add, fog, alpha blend (source alpha, inverse source
// alpha), z test and write.
struct HrState {
    int32_t zEnable;           // z buffering: test (and write) with the z target
    int32_t zWriteEnable;      // write z of drawn pixels while zEnable is on
    int32_t zFunc;             // HrZFunc
    int32_t shadeMode;         // HrShade; flat takes the triangle's first vertex
    int32_t cullMode;          // HrCull
    int32_t filter;            // HrFilter, for magnification and minification
    int32_t mipFilter;         // HrMipFilter
    float mipLodBias;          // added to the level chosen, in levels
    int32_t addressU, addressV;  // HrAddress
    int32_t colorKeyEnable;
    int32_t alphaTestEnable;
    int32_t alphaBlendEnable;
    int32_t specularEnable;
    int32_t fogEnable;
    uint32_t fogColor;         // 0x00RRGGBB
};

// What the rasterizer can do, for a device to report.
struct HrCaps {
    int32_t filterNearest, filterLinear;
    int32_t mipNearest;          // nearest level per 2x2 quad, both filters
    int32_t mipLinear;           // two levels mixed per 2x2 quad, both filters
    int32_t mipLodBias;
    int32_t addressWrap, addressMirror, addressClamp, addressBorder;
    int32_t addressIndependentUV;
    int32_t shadeFlat, shadeGouraud;
    int32_t perspectiveCorrect;  // texture coordinates and colours
    int32_t alphaBlendSrcAlphaInvSrcAlpha;  // the only blend offered
    int32_t alphaTestNotZero;    // discards alpha 0 (greater than 0)
    int32_t colorKey;
    int32_t specular;
    int32_t fogVertex, fogTable;
    int32_t zBits;               // 16
    int32_t zFuncLessEqual, zFuncLess;
    int32_t dither;              // 0: output is never dithered
    int32_t cullNone, cullCW, cullCCW;
    int32_t textureFormat565, textureFormat1555, textureFormat4444;
    int32_t texturePow2Only, textureSquareOnly;
    int32_t minTextureSize, maxTextureSize;
    int32_t primitiveList, primitiveStrip, primitiveFan, indexed16;
};

// Drawing context. Fill it with HrContextInit and change it only through
// the functions below; the fields are the rasterizer's.
struct HrContext {
    HrState state;
    HrTexture texture;
    int32_t hasTexture;
    HrColorTarget color;
    HrDepthTarget depth;
    int32_t hasColor, hasDepth;
    HrRect clip;
    int32_t hasClip;
};

// The caps, constant for the life of the program.
const HrCaps* HrGetCaps();

// Default state: z test (less or equal) and write on, Gouraud, cull
// counter-clockwise, nearest filter, no mip levels, wrap, colour key, alpha
// test, blending, specular and fog off, fog colour black.
void HrStateDefault(HrState* state);

// Default state, no texture, no targets, no clip rectangle.
void HrContextInit(HrContext* ctx);

// Takes a state; 0 (and no change) when a value is out of its range or
// mipLodBias is not finite.
int HrSetState(HrContext* ctx, const HrState* state);

// Takes a texture (copied; its pixels are referenced), or none with null.
// 0 (and no change) when the descriptor is unsound: unknown format, level
// count 0 or above HR_MAX_MIP_LEVELS, a level with null pixels, a side that is
// not a power of two up to HR_MAX_TEXTURE_SIZE, a pitch below the row, odd
// or above 65534 bytes, or a level not half of the one before.
int HrSetTexture(HrContext* ctx, const HrTexture* texture);

// Takes the colour target and an optional z target (null: none; z test and
// write are then off). Drawing covers the pixels both targets have. 0 (and
// no change) when a descriptor is unsound: null pixels, width or height not
// positive or above 16384, pitch below the row or odd.
int HrSetTargets(HrContext* ctx, const HrColorTarget* color, const HrDepthTarget* depth);

// Limits drawing to a rectangle of the targets (a tile), or lifts the limit
// with null. A rectangle of negative width or height is refused (0).
int HrSetClipRect(HrContext* ctx, const HrRect* rect);

// Draws count vertices as a list, strip or fan. Triangle k is (3k, 3k + 1,
// 3k + 2) of a list, (k, k + 1, k + 2) of a strip (the odd ones turned to
// keep the winding), (k + 1, k + 2, 0) of a fan; flat shading takes the
// colours of vertex 3k, k and k + 1 respectively. Vertices left over are
// ignored. 1 when drawn (also when nothing was to be seen), 0 without a
// colour target, for a null vertex array with count > 0, an unknown type or
// a count outside 0..HR_MAX_DRAW_COUNT.
int HrDrawPrimitive(HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t count);

// Draws through 16-bit indices into vertices[0 .. vertexCount). Triangles
// with an index outside the array are skipped. Returns as HrDrawPrimitive.
int HrDrawIndexedPrimitive(HrContext* ctx, int32_t type, const HrVertex* vertices,
                           int32_t vertexCount, const uint16_t* indices, int32_t indexCount);

// The row loops: SSE2 (any x86-64 processor) or AVX2, which draw the same
// pixels; by default the best the processor has.
enum HrSimd : int32_t { HR_SIMD_BEST = 0, HR_SIMD_SSE2 = 1, HR_SIMD_AVX2 = 2 };
// Chooses the loops for every draw from now on (tests, benchmarks); 0 for an
// unknown value or AVX2 on a processor without it.
int HrSetSimd(int32_t simd);
// The loops in use: HR_SIMD_SSE2 or HR_SIMD_AVX2.
int32_t HrGetSimd();

// Fills a rectangle of a z target (null: all of it), cut to the target, with
// a value. 0 for an unsound descriptor or a negative rectangle.
int HrClearDepth(const HrDepthTarget* depth, const HrRect* rect, uint16_t value);
