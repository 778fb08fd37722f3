// The platform's 3D device: the one rendering device of the engine.
//
// It owns the display in exclusive full screen at 640 x 480 with 16-bit
// colour: a flipping screen with two back buffers and a 16-bit z-buffer on
// the first back buffer, over host/video. Triangles are drawn by the software
// rasterizer (host/raster) through a small 3D-device layer of our own that
// keeps the render states as they were sent, the texture handles and the
// scene.
//
// The engine reaches the device through three things from here:
//   - the block (BaDevice) that D3DGetDevice returns, whose Request word
//     takes the BaDeviceRequest codes (D3DRequest);
//   - the {id, function} pairs from which the engine's function table is
//     filled (request baDEVICEGETFUNCTIONS);
//   - the block's render-state, scene and drawing words.
// The platform hands D3DGetDevice to BaDeviceSetProvider before
// BaDeviceOpen. Main thread only.
#pragma once

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "host/raster/frame.h"
#include "host/raster/rasterizer.h"
#include "host/video/video.h"

#include <cstddef>
#include <cstdint>

struct BaMemoryTable;

// ---------------------------------------------------------------- requests

// Requests of this device beyond the engine's BaDeviceRequest codes.
enum D3DDeviceRequest {
    d3dREQUESTHASFUNCTION = 0x1f,      // a = out int32_t, b = function table, c = slot
    d3dREQUESTGETDISPLAYMODE = 0x1002, // a = four out int32_t: 640, 480, 16, 1
    d3dREQUESTNOTHING1 = 0x1003,       // does nothing, answers 1
    d3dREQUESTNOTHING2 = 0x1004,       // does nothing, answers 1
    d3dREQUESTGETBACKBUFFER = 0x1005,  // a = D3DRaster with its extension
    d3dREQUESTGETMINTEXTURESIZE = 0x100b,  // a = out int32_t
    d3dREQUESTSYSTEMMEMORYCOPIES = 0x100d, // c = flag
    d3dREQUESTLOCALVIDEOMEMORY = 0x100e,   // c = flag
};

// ---------------------------------------------------------------- surfaces

// Surface caps of the texture templates, as the raster code combines them
// with the device's caps masks; the memory a surface goes into follows from
// them (d3dSurfaceMemory).
enum : uint32_t {
    d3dSCAPS_TEXTURE = 1u << 0,
    d3dSCAPS_SYSTEMMEMORY = 1u << 1,
    d3dSCAPS_VIDEOMEMORY = 1u << 2,
    d3dSCAPS_LOCALVIDMEM = 1u << 3,
    d3dSCAPS_NONLOCALVIDMEM = 1u << 4,
    d3dSCAPS_MIPMAP = 1u << 5,
    d3dSCAPS_ALL = 0xFFFFFFFFu,
};

// A surface description: a template for surfaces to make (caps, format;
// width and height filled in by the maker), or what a made surface is.
struct D3DSurfaceDesc {
    uint32_t caps;   // d3dSCAPS_ bits
    int32_t width;
    int32_t height;
    int32_t pitch;   // bytes per row; descriptions of made surfaces only
    HvPixelFormat format;
};

// The host memory kind that surface caps ask for: system memory, else
// non-local video memory, else local video memory; hvMEMORY_DEFAULT when the
// caps name none.
uint32_t d3dSurfaceMemory(uint32_t caps);

// ---------------------------------------------------------------- rasters

// The pixel format of a raster, shared by a raster and the sub-rasters made
// over it: freed when the count drops below 1.
struct D3DPixelFormat {
    int32_t refCount;
    HvPixelFormat format;
};

// The device's extension of a raster: the surfaces that hold its pixels.
struct D3DRasterExt {
    HvSurface* surface;     // the pixels; null when the raster has none
    HvSurface* copy;        // textures: a system-memory copy, or null
    uint32_t textureHandle; // textures: the 3D device's handle, 0 for none
    D3DPixelFormat* format;
    // A sub-raster holds a reference on its parent's surface and copy,
    // given back when it is shared again or destroyed.
    int32_t sharesParent;
};

// The raster record as this device lays it out: the engine's record, whose
// device word holds the first pixel while the raster is locked (0
// otherwise), then the device's own fields. The block's RasterSize is its
// size.
struct D3DRaster {
    BaRaster raster;
    uint32_t origin;       // top-left corner in its surface: x << 16 | y
    D3DRasterExt* ext;     // null before creation and after destruction
    uint32_t translucency; // bit 0: the texture holds a transparent texel
    uint32_t lockMode;     // the mode of the lock in force, 0 when unlocked
};

// Private flag of a raster without a surface of its own.
constexpr uint8_t d3dRASTERNOSURFACE = 0x80;

// Format codes of rasters (creation flags AND 0x7F00; the format byte holds
// the code / 256 with the mipmap flag in bit 7).
enum : uint32_t {
    d3dFORMAT_DEFAULT = 0x000, // textures: the default texture format; else the display's
    d3dFORMAT_1555 = 0x100,    // 555 for off-screen rasters in a 555 display
    d3dFORMAT_565 = 0x200,
    d3dFORMAT_4444 = 0x300,
    d3dFORMAT_Z16 = 0x700,
    d3dFORMAT_CODEMASK = 0x7F00,
    d3dFORMAT_MIPMAP = 0x8000, // creation flag: a texture with mip levels
};
constexpr uint8_t d3dFORMATBYTE_MIPMAP = 0x80;

// Lock modes: what the caller does with the pixels. The device's own clears
// and blits lock with 0; an unlock after 1 or 3 writes a texture's
// system-memory copy back into its surface.
enum : uint32_t {
    d3dLOCK_INTERNAL = 0,
    d3dLOCK_WRITE = 1,
    d3dLOCK_READ = 2,
    d3dLOCK_READWRITE = 3,
};

// A position for the blits: the destination's top-left corner in the
// target's coordinates.
struct D3DPoint {
    int32_t x, y;
};

// ---------------------------------------------------------------- the 3D device

// Render-state numbers of the 3D device. The engine's BaRenderState numbers
// below 42 are these.
enum D3DStateId : uint32_t {
    d3dSTATE_TEXTUREHANDLE = 1,
    d3dSTATE_ANTIALIAS = 2,
    d3dSTATE_TEXTUREADDRESS = 3, // sets U and V together
    d3dSTATE_TEXTUREPERSPECTIVE = 4,
    d3dSTATE_WRAPU = 5,
    d3dSTATE_WRAPV = 6,
    d3dSTATE_ZENABLE = 7,
    d3dSTATE_FILLMODE = 8,
    d3dSTATE_SHADEMODE = 9,
    d3dSTATE_ZWRITEENABLE = 14,
    d3dSTATE_ALPHATESTENABLE = 15,
    d3dSTATE_TEXTUREMAG = 17,
    d3dSTATE_TEXTUREMIN = 18,
    d3dSTATE_SRCBLEND = 19,
    d3dSTATE_DESTBLEND = 20,
    d3dSTATE_TEXTUREMAPBLEND = 21,
    d3dSTATE_CULLMODE = 22,
    d3dSTATE_ZFUNC = 23,
    d3dSTATE_ALPHAREF = 24,
    d3dSTATE_ALPHAFUNC = 25,
    d3dSTATE_DITHERENABLE = 26,
    d3dSTATE_ALPHABLENDENABLE = 27,
    d3dSTATE_FOGENABLE = 28,
    d3dSTATE_SPECULARENABLE = 29,
    d3dSTATE_FOGCOLOR = 34,
    d3dSTATE_FOGTABLEMODE = 35,
    d3dSTATE_FOGTABLESTART = 36,   // float bits
    d3dSTATE_FOGTABLEEND = 37,     // float bits
    d3dSTATE_FOGTABLEDENSITY = 38, // float bits
    d3dSTATE_STIPPLEENABLE = 39,
    d3dSTATE_COLORKEYENABLE = 41,
    d3dSTATE_TEXTUREADDRESSU = 44,
    d3dSTATE_TEXTUREADDRESSV = 45,
    d3dSTATE_MIPMAPLODBIAS = 46,   // float bits
    d3dSTATE_COUNT = 47,
};

// Values of the 3D device's states.
enum : uint32_t {
    d3dSHADE_FLAT = 1,
    d3dSHADE_GOURAUD = 2,
    // Compare functions; the caps bit of function f is 1 << (f - 1).
    d3dCMP_NEVER = 1,
    d3dCMP_LESS = 2,
    d3dCMP_EQUAL = 3,
    d3dCMP_LESSEQUAL = 4,
    d3dCMP_GREATER = 5,
    d3dCMP_NOTEQUAL = 6,
    d3dCMP_GREATEREQUAL = 7,
    d3dCMP_ALWAYS = 8,
    d3dBLEND_ZERO = 1,
    d3dBLEND_ONE = 2,
    d3dBLEND_SRCALPHA = 5,
    d3dBLEND_INVSRCALPHA = 6,
    d3dTBLEND_DECAL = 1,
    d3dTBLEND_MODULATE = 2,
    d3dTBLEND_MODULATEALPHA = 4,
    d3dFOG_NONE = 0,
    d3dCULL_NONE = 1,
    d3dCULL_CW = 2,
    d3dCULL_CCW = 3,
    d3dFILL_SOLID = 3,
    d3dANTIALIAS_NONE = 0,
    d3dTADDRESS_WRAP = 1,
};

// The viewport of the 3D device.
struct D3DViewport {
    int32_t x, y, width, height; // pixels of the render target
    float clipX, clipY, clipWidth, clipHeight;
    float minZ, maxZ;
};

// The 3D device: draws into its render target with the states last sent.
struct D3DRenderDevice {
    HvDevice* video;
    HvSurface* target;                 // the render target: the back buffer after start
    D3DViewport* viewport;             // the current viewport, or null
    uint32_t states[d3dSTATE_COUNT];   // each state as last sent
    uint32_t fogMode;                  // the fog light state
    uint32_t stateCalls;               // render states sent since the device was made
    int32_t inScene;
    // Texture handles: handle h names textures[h - 1] (null: a free handle).
    // Each holds a reference on its surface.
    HvSurface** textures;
    int32_t textureCapacity;
    // The rasterizer, given the targets, texture and states at every draw.
    HrContext raster;
    // With several threads (KESTOVA_THREADS), the draws of a scene are
    // recorded here and drawn at its end, or before anything touches the
    // surfaces; null: each draw is drawn at once.
    HrFrame* frame;
};

// Result codes of the drawing entries (0 for success).
enum D3DResult : int32_t {
    d3dOK = 0,
    d3dERR_NOTSTARTED = 1,    // no 3D device
    d3dERR_INVALIDPARAMS = 2, // bad primitive type, count, pointer or index
    d3dERR_SURFACELOST = 3,   // the render target or its z-buffer is lost
    d3dERR_INSCENE = 4,       // scene begun twice
    d3dERR_NOTINSCENE = 5,    // scene ended without a begin
    d3dERR_TARGETFORMAT = 6,  // the render target is not a 565 surface
};

// ---------------------------------------------------------------- render-state cache

// The render states the device has sent, so that a state goes to the 3D
// device only when it changes. Words 1 to 31 mirror states of the 3D device
// in its own value set; the first and the last are the device's own.
struct D3DRenderStateCache {
    uint32_t dwVertexAlpha;       // the engine's vertex-alpha flag, 0 or 1
    uint32_t dwTextureHandle;
    uint32_t dwTextureAddress;
    uint32_t dwTexturePerspective;
    uint32_t dwWrapU;
    uint32_t dwWrapV;
    uint32_t dwZEnable;
    uint32_t dwShadeMode;
    uint32_t dwZWriteEnable;
    uint32_t dwAlphaTestEnable;
    uint32_t dwTextureMag;
    uint32_t dwTextureMin;
    uint32_t dwSrcBlend;
    uint32_t dwDestBlend;
    uint32_t dwTextureMapBlend;
    uint32_t dwZFunc;
    uint32_t dwAlphaRef;
    uint32_t dwAlphaFunc;
    uint32_t dwDitherEnable;
    uint32_t dwFogEnable;
    uint32_t dwSpecularEnable;
    uint32_t dwFogColor;
    uint32_t dwFogTableMode;
    float fFogTableStart;
    float fFogTableEnd;
    float fFogTableDensity;
    uint32_t dwStippleEnable;
    uint32_t dwColorKeyEnable;
    uint32_t dwAlphaBlendEnable;
    uint32_t dwTextureAddressU;
    uint32_t dwTextureAddressV;
    float fMipMapLodBias;
    D3DRaster* pTextureRaster;    // the current texture raster, or null
};

// ---------------------------------------------------------------- device state

enum { d3dMAXDRIVERS = 10, d3dDRIVERNAMESIZE = 80 };

// One display driver that can run the device.
struct D3DDriverRecord {
    HvGuid* lpGuid;    // this record's own guid, or null for the primary display driver
    HvGuid guid;       // all zero for the primary display driver
    uint32_t dwCaps;   // the driver's device features (hvDEVICE_), for information
    uint32_t dwFXCaps; // the driver's blitter features (hvBLITCAP_), for information
    char szName[d3dDRIVERNAMESIZE]; // shown to the player; at most 79 characters
};

struct D3DTexChainElement;

// The device's global state: one instance, zero at program start.
struct D3DDeviceState {
    void* hWnd;                 // the main window (a HwWindow), given at open
    int32_t bExclusiveModeSet;  // the exclusive full-screen presentation is in force
    int32_t bDisplayModeSet;    // the 640 x 480 x 16 display mode is in force

    HvDevice* lpDD;             // the display device (one reference)
    HvDevice* lpD3D;            // the same device taken for 3D (a second reference)
    D3DRenderDevice* lpDevice;  // the 3D device, or null
    D3DViewport* lpViewport;    // its viewport, or null

    HvSurface* lpPrimary;       // the flipping screen (one reference)
    HvSurface* lpBackBuffer;    // its first back buffer, owned through the chain
    HvSurface* lpZBuffer;       // the z-buffer (one reference; the back buffer holds another)
    D3DSurfaceDesc ddsdPrimary;
    D3DSurfaceDesc ddsdBackBuffer;
    D3DSurfaceDesc ddsdZBuffer; // never filled: stays zero

    // The 3D device's caps as read at start, then altered by the start
    // (texture memory kinds, Gouraud vertex alpha). Render states are
    // accepted by them.
    HvCaps d3dHalCaps;

    int32_t nMinTextureSide;
    int32_t nMaxTextureSide;
    // The device blends texture alpha but cannot colour-key textures.
    int32_t bPreferAlphaTextures;
    int32_t bHas1555, bHas4444, bHas565;
    HvPixelFormat pf1555, pf4444, pf565; // as the device described them
    // Texture surface templates: the default format and the three fixed ones.
    D3DSurfaceDesc ddsdTexture;
    D3DSurfaceDesc ddsdTexture1555;
    D3DSurfaceDesc ddsdTexture4444;
    D3DSurfaceDesc ddsdTexture565;
    int32_t bSystemMemoryCopies; // textures also get a system-memory copy
    uint32_t dwTextureCapsAnd;   // applied to a template's caps: AND, then OR
    uint32_t dwTextureCapsOr;

    // The 32 x 32 alpha-ramp texture, its system-memory copy and its handle.
    HvSurface* lpRampTexture;
    HvSurface* lpRampTextureCopy;
    uint32_t hRampTexture;

    BaMemoryTable* lpMemoryTable; // the engine's, given at register

    D3DDriverRecord aDrivers[d3dMAXDRIVERS];
    int32_t nDrivers;
    int32_t nDefaultDriver; // preselected for the player
    int32_t nCurrentDriver; // the driver the next start uses

    D3DRenderStateCache renderStates;
    D3DRaster* pRenderTarget;       // the current render target raster, or null
    int32_t nTargetOriginX;         // its origin in its surface
    int32_t nTargetOriginY;
    D3DTexChainElement* pTexChain;  // every texture made, in creation order

    // Storage of the 3D device and its viewport while they exist.
    D3DRenderDevice device;
    D3DViewport viewport;
};

// The device's state (never null).
D3DDeviceState* D3DGetState();

// ---------------------------------------------------------------- entries

// The device's block: kind 2, gamma 1.0, the entries below, the record sizes.
BaDevice* D3DGetDevice();

// The block's Request word: 1 for success, 0 for failure or a request the
// device does not know.
uint32_t D3DRequest(int32_t request, void* a, void* b, intptr_t c);

// Render states (block words 3 and 4) by the engine's BaRenderState numbers:
// 1 accepted, 0 refused. Both refuse while the device is not started, and
// Get refuses a null out.
int D3DRenderStateSet(int32_t state, intptr_t value);
int D3DRenderStateGet(int32_t state, intptr_t* value);

// Scenes (block words 8 and 9): 1 when the 3D device accepts, else 0.
int D3DSceneBegin();
int D3DSceneEnd();

// Drawing (block words 6 and 7): BaScreenVertex arrays (32 bytes each),
// triangle lists (type 4), strips (5) and fans (6), indexed by 16-bit
// indices, with the render states last sent and without clipping (pixels
// outside the viewport are not written). The result is a D3DResult, 0 for
// success; an index beyond the vertices drops its triangle. Drawing works
// inside and outside a scene.
int D3DDrawPrimitive(int32_t type, const void* vertices, int32_t count);
int D3DDrawIndexedPrimitive(int32_t type, const void* vertices, int32_t vertexCount,
                            const uint16_t* indices, int32_t indexCount);

// Device functions, by the slot they fill in the engine's table.
int32_t D3DCameraBeginRender(void* a, void* b, intptr_t c);   // 0: nothing, 1
int32_t D3DCameraEndRender(void* a, void* b, intptr_t c);     // 13: nothing, 1
// 3: a = out D3DRenderStateCache: the whole cache; 1 (0 for a null a).
int32_t D3DRenderStatesGet(void* a, void* b, intptr_t c);
// 4: a = a D3DRenderStateCache from D3DRenderStatesGet, applied; 1 (0 for a
// null a or a device not started).
int32_t D3DRenderStatesSet(void* a, void* b, intptr_t c);

// Raster functions, by slot. Each answers 1 for success and 0 for failure
// or bad arguments (null pointers, sizes and rectangles outside a surface).
//
//  1 ColourToPixel (out uint32_t, BaColour*, format word): the pixel value
//    of a colour in format code 0 (the display's), 0x100, 0x200 or 0x300.
//  2 PixelToColour (out BaColour, uint32_t* pixel, format word): back.
//  5 RasterCreate (0, raster, flags): the engine has set width, height and
//    depth (0: 16). Type in bits 0-2: 0 and 3 an off-screen picture in
//    system memory, 1 over the device's z-buffer, 2 over its back buffer,
//    4 a texture (format code in bits 8-14, d3dFORMAT_MIPMAP for levels);
//    other types and a size of 0 make a record without a surface (private
//    flag 0x80), which a share can make a view of another raster.
//  6 RasterDestroy (0, raster, 0): a texture bound through the texture
//    render state is unbound first.
//  7 ImageCopyFromRaster (32-bit image, raster, -): the raster's pixels as
//    colours into an image at least as large.
//  8 RasterSetImage (raster, image of its size, -): converted and written
//    (every mip level of a mipmapped texture, halving the image).
// 10 RasterSetFormat (0, raster, flags): depth, type and format check.
// 11 RasterGetPixels (out two words, raster, -): the raster and its pixel
//    pointer.
// 12 ImageQueryRasterFormat (out D3DRaster, image, flags): the size, depth
//    and format that a raster of the type in the flags should have.
// 17 RasterSetTarget (0, raster, 0): the current render target of the
//    clears and blits; 0 when its surface is lost.
// 19 RasterShareRegion (raster, parent, BaRect*): the empty raster becomes
//    a view of the rectangle of the parent.
// 28 RasterClearRect (-, BaRect*, pixel): fills that rectangle of the
//    current target (a z-buffer with far depth), cut to the target.
// 29 RasterClear (-, -, pixel): fills the whole current target.
// 30 RasterLock (out pixel pointer, raster, mode): locks the raster's
//    surface (for a device that textures from neither system nor non-local
//    memory, a texture's system-memory copy), stride = the pitch.
// 31 RasterUnlock (0, raster, 0): after mode 1 or 3, a locked copy is
//    written into the surface over the raster's own rectangle.
// 38 RasterRenderMasked (raster, D3DPoint*, -), 39 RasterRenderScaledMasked
//    (raster, BaRect*, -) and 40 RasterRender (raster, D3DPoint*, -): copies
//    into the current target, clipped to it: keyed (black, or clear alpha,
//    is left out), keyed and scaled to the rectangle, and opaque. Always 1.
int32_t D3DColourToPixel(void* a, void* b, intptr_t c);
int32_t D3DPixelToColour(void* a, void* b, intptr_t c);
int32_t D3DRasterSetImage(void* a, void* b, intptr_t c);
int32_t D3DImageCopyFromRaster(void* a, void* b, intptr_t c);
int32_t D3DRasterDestroy(void* a, void* b, intptr_t c);
int32_t D3DRasterCreate(void* a, void* b, intptr_t c);
int32_t D3DRasterSetFormat(void* a, void* b, intptr_t c);
int32_t D3DImageQueryRasterFormat(void* a, void* b, intptr_t c);
int32_t D3DRasterGetPixels(void* a, void* b, intptr_t c);
int32_t D3DRasterLock(void* a, void* b, intptr_t c);
int32_t D3DRasterUnlock(void* a, void* b, intptr_t c);
int32_t D3DRasterClear(void* a, void* b, intptr_t c);
int32_t D3DRasterClearRect(void* a, void* b, intptr_t c);
int32_t D3DRasterRenderMasked(void* a, void* b, intptr_t c);
int32_t D3DRasterRenderScaledMasked(void* a, void* b, intptr_t c);
int32_t D3DRasterRender(void* a, void* b, intptr_t c);
int32_t D3DRasterSetTarget(void* a, void* b, intptr_t c);
int32_t D3DRasterShareRegion(void* a, void* b, intptr_t c);

// One {id, function} pair: the function fills slot id of the engine's table.
struct D3DFunctionPair {
    int32_t id;
    BaDeviceFunction function;
};

enum { d3dFUNCTIONPAIRCOUNT = 22 };
// The device's pairs, in the order they are put into the table.
const D3DFunctionPair* D3DGetFunctionPairs();
