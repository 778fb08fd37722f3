// Internals of the 3D device shared by its source files (and its tests).
#pragma once

#include "platform/d3d/d3d.h"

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

// The texture chain holds every texture surface the device made, so that
// they can be rewritten after a focus return.
int _d3dTexChainReset();
void _d3dTexChainClose();
// After a focus return: restores the alpha-ramp texture from its copy, then
// the textures of the chain.
void _d3dTexturesRestore();
// The 3D device's handle of a texture raster; 0 for none.
uint32_t _d3dRasterGetTextureHandle(const D3DRaster* raster);
// Whether a raster's pixel format has alpha (0 for none or no format).
int _d3dRasterHasAlpha(const D3DRaster* raster);
