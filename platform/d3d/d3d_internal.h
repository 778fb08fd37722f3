// Internals of the 3D device shared by its source files (and its tests).
#pragma once

#include "platform/d3d/d3d.h"

#include "engine/images/images.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- memory

// Allocation through the memory table the engine gave at register (the
// engine's own table before that).
void* _d3dAllocate(size_t size);
void* _d3dResize(void* block, size_t size);
void _d3dFree(void* block);

// ---------------------------------------------------------------- device core

// The filler of every slot the device does not fill: nothing, 0.
int32_t _d3dNotSupported(void* a, void* b, intptr_t c);
// Block word 5: does nothing; nothing calls it.
void _d3dEmptyHook();

// Whether a driver's device can run this device: a 3D device with the RGB
// colour model and perspective-correct textures.
int _d3dDriverHas3D(const HvDevice* device);
// One driver of the enumeration: lists it when it qualifies and the list
// has room. Always 1 (go on).
int _d3dDriverCallback(const HvDriverInfo* driver, D3DDeviceState* state);

// The texture-format search: one format of the enumeration.
struct D3DFormatSearch {
    int32_t found;
    int32_t final;
    int32_t preferAlpha;
    HvPixelFormat chosen;
};
// Records the fixed formats into the state and chooses the default one;
// always 1 (go on).
int _d3dTextureFormatSearch(const HvPixelFormat* format, D3DFormatSearch* search,
                            D3DDeviceState* state);

// Request 0x10: every one of count slots gets _d3dNotSupported, then each
// pair whose id lies below count fills its slot.
void _d3dFillFunctionTable(BaDeviceFunction* slots, int32_t count);

// The shut-down, also of every failed start: releases everything in order
// and gives the display back.
void _d3dReleaseAll();

// ---------------------------------------------------------------- render states

// Sends the default states and fills the cache; the last step of a start.
void _d3dRenderStatesDefault();

// ---------------------------------------------------------------- the 3D device

// Makes the 3D device over a render target (the back buffer): every state 0,
// no viewport, no scene, no texture. 0 when the display device has no 3D
// device or the target is null.
int _d3dDeviceCreate(D3DRenderDevice* device, HvDevice* video, HvSurface* target);
// Releases the device's texture handles (and their surface references).
void _d3dDeviceRelease(D3DRenderDevice* device);
// One render state as sent to the 3D device: stored whatever it is (the
// texture address sets U and V too). 0 for a state number out of range.
int _d3dDeviceSetRenderState(D3DRenderDevice* device, uint32_t state, uint32_t value);
void _d3dDeviceSetFogMode(D3DRenderDevice* device, uint32_t mode);
int _d3dDeviceSetViewport(D3DRenderDevice* device, D3DViewport* viewport);

// Texture handles of the 3D device: a handle (never 0) for a texture
// surface, holding a reference on it until the handle is released; 0 when
// the surface is not a texture or the table cannot grow.
uint32_t _d3dTextureGetHandle(D3DRenderDevice* device, HvSurface* texture);
void _d3dTextureReleaseHandle(D3DRenderDevice* device, uint32_t handle);
// The texture of a handle, or null for 0 or an unknown handle.
HvSurface* _d3dTextureFromHandle(const D3DRenderDevice* device, uint32_t handle);

// ---------------------------------------------------------------- surfaces

// Makes a surface of a description: a texture (mip levels from
// d3dSCAPS_MIPMAP, one level otherwise), in the memory its caps ask for.
HvSurface* _d3dSurfaceMake(HvDevice* device, const D3DSurfaceDesc* desc, int32_t levels);
// Describes a made surface (null or none: all zero).
void _d3dSurfaceDescribe(const HvSurface* surface, D3DSurfaceDesc* desc);

// Locks of a whole surface: the pixel pointer, with the surface's
// description (pitch included) in desc; null for a null surface or
// description or a failed lock.
uint8_t* _d3dSurfaceLockRead(HvSurface* surface, D3DSurfaceDesc* desc);
uint8_t* _d3dSurfaceLockWrite(HvSurface* surface, D3DSurfaceDesc* desc);
uint8_t* _d3dSurfaceLock(HvSurface* surface, D3DSurfaceDesc* desc);
int _d3dSurfaceUnlock(HvSurface* surface);
// The locked row copy: the destination's size, from the top-left corners.
int _d3dSurfaceCopy(HvSurface* destination, HvSurface* source);

// ---------------------------------------------------------------- textures

// The texture chain holds every texture surface the device made, in
// creation order, so that they can be rewritten after a focus return.
struct D3DTexChainElement {
    D3DTexChainElement* next; // null at the tail
    HvSurface* surface;       // the texture's top level
    D3DRasterExt* ext;        // the raster's extension, for its copy
};
// Appends the raster's texture; a failed allocation leaves it out (it
// works, but is not rewritten after a focus return).
void _d3dTexChainAdd(D3DRaster* raster);
// Takes out (and frees) every element of the raster's extension.
void _d3dTexChainRemove(D3DRaster* raster);
// Forgets the chain (the device's start); 1.
int _d3dTexChainReset();
void _d3dTexChainClose();
// After a focus return: restores the alpha-ramp texture from its copy, then
// the textures of the chain.
void _d3dTexturesRestore();
// The 3D device's handle of a texture raster; 0 for none.
uint32_t _d3dRasterGetTextureHandle(const D3DRaster* raster);
// Whether a raster's pixel format has alpha (0 for none or no format).
int _d3dRasterHasAlpha(const D3DRaster* raster);

// ---------------------------------------------------------------- rasters

// An extension with no surfaces, or null; and its release (null: nothing).
D3DRasterExt* _d3dRasterExtCreate();
void _d3dRasterExtFree(D3DRasterExt* ext);
// A pixel-format record holding one reference, a copy of the format given
// (null: all zero); null when it cannot be allocated. The release frees it
// when the count drops below 1.
D3DPixelFormat* _d3dPixelFormatCreate(const HvPixelFormat* format);
void _d3dPixelFormatRelease(D3DPixelFormat* format);
// The surfaces of the rasters: an off-screen picture in system memory in
// the display's format, keyed on black; a texture with its copy, handle and
// place in the chain. 0 when the surface cannot be made (nothing is left).
int _d3dSurfaceCreate(D3DRaster* raster);
int _d3dTextureCreate(D3DRaster* raster, uint32_t flags);
// floor(log2 n) for n > 0; -1 for 0 (and for negative n).
int32_t _d3dLog2(int32_t n);

// Whether the device textures only from local video memory: then texture
// edits go through the system-memory copies.
int _d3dTexturesNeedCopies();
// The surface a lock of the raster takes, or null.
HvSurface* _d3dRasterLockSurface(const D3DRaster* raster);
// Lock and unlock as the slots do; the pixel pointer (with the origin
// applied) or null.
uint8_t* _d3dRasterLock(D3DRaster* raster, uint32_t mode);
int _d3dRasterUnlock(D3DRaster* raster);
// The part of a raster that its surface really holds: its width and height
// cut to the surface's size beyond the origin (0 x 0 without a surface).
void _d3dRasterExtent(const D3DRaster* raster, int32_t* width, int32_t* height);
int32_t _d3dRasterOriginX(const D3DRaster* raster);
int32_t _d3dRasterOriginY(const D3DRaster* raster);

// ---------------------------------------------------------------- blits

// Cut a source and a destination rectangle to a clip rectangle: 1 when
// something is left. The scaled form moves the source in proportion.
int _d3dClipRect(BaRect* source, BaRect* destination, const BaRect* clip);
int _d3dClipRectScaled(BaRect* source, BaRect* destination, const BaRect* clip);
// The copies behind slots 38, 39 and 40.
void _d3dBlitMasked(D3DRaster* raster, const D3DPoint* position);
void _d3dBlitScaledMasked(D3DRaster* raster, const BaRect* rectangle);
void _d3dBlit(D3DRaster* raster, const D3DPoint* position);
// The key test of the software copies: 1 when the source pixel is drawn.
int _d3dBlitKeyPasses(uint16_t pixel);

// ---------------------------------------------------------------- image transfer

// One channel of the shift table: an 8-bit value shifted by `shift` (left
// when `left`, else right) has its top bit where the mask's top bit is.
struct D3DChannelShift {
    uint32_t mask;
    uint16_t shift;
    uint16_t left;
};
struct D3DShiftTable {
    D3DChannelShift red, green, blue, alpha;
};
// The table the writers use, filled from a pixel format.
const D3DShiftTable* _d3dShiftTable();
void _d3dMaskShifts(const HvPixelFormat* format);
// The top bit of the mask's lowest run of ones (31 when bit 31 is set);
// 0 for 0 and for a run ending at bit 0.
int32_t _d3dMaskTopBit(uint32_t mask);
// A colour by the shift table, with the colour-key rule: clear alpha is
// black in a format without alpha, and opaque colours dark in all three
// channels are lifted to 8, 8, 8.
uint32_t _d3dColourToPixelShifted(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The colour-key preparation: opaque colours get each channel at least 8,
// the others become 0, 0, 0, 0.
void _d3dColoursPrepare(BaColour* destination, const BaColour* source, int32_t count);
// An image ready to be written into the raster: the image itself for a
// raster with alpha, else a converted copy (own palette, or own pixels).
// Freed with _d3dImageFree; null for a bad image or no memory.
BaImage* _d3dImagePrepare(const BaImage* image, const D3DRaster* raster);
void _d3dImageFree(BaImage* image);
// Point-sampled halving (each side at least 1) of a 32-bit image, and the
// expansion of an 8-bit one to 32 bits; null on failure.
BaImage* _d3dImageHalve(const BaImage* image);
BaImage* _d3dImageExpand8(const BaImage* image);
// The writers: the image's pixels into locked pixels at a pitch.
void _d3dPixelsWrite565(uint8_t* pixels, int32_t pitch, const BaImage* image);
void _d3dPixelsWrite1555(uint8_t* pixels, int32_t pitch, const BaImage* image);
void _d3dPixelsWrite4444(uint8_t* pixels, int32_t pitch, const BaImage* image);
void _d3dPixelsWriteGeneric(uint8_t* pixels, int32_t pitch, const BaImage* image);
// Chooses the writer by the raster's format (after filling the table).
void _d3dPixelsWriteImage(const D3DRaster* raster, uint8_t* pixels, int32_t pitch,
                          const BaImage* image);
// Writes into one surface (0 when it cannot be locked or is smaller than
// the image), or into the copy and from it into the surface.
int _d3dSurfaceWriteImage(HvSurface* surface, const BaImage* image, const D3DRaster* raster);
int _d3dSurfacesWriteImage(HvSurface* surface, HvSurface* copy, const BaImage* image,
                           const D3DRaster* raster);
int _d3dRasterSetImageSingle(D3DRaster* raster, const BaImage* image);
int _d3dRasterSetImageMipmaps(D3DRaster* raster, const BaImage* image);
// Whether the texture holds a transparent texel.
int _d3dTextureHasTransparency(D3DRaster* raster);
// The format code a texture for the image gets.
uint32_t _d3dImageFindFormat(const BaImage* image);
