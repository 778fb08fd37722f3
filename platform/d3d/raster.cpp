// Raster objects of the device: creation and destruction, formats, locks,
// clears, sub-rasters, blits, the render target and the image transfer.
// Not built yet: every entry refuses (0), as an unfilled slot would.
#include "platform/d3d/d3d_internal.h"

int32_t D3DColourToPixel(void*, void*, intptr_t) { return 0; }
int32_t D3DPixelToColour(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterSetImage(void*, void*, intptr_t) { return 0; }
int32_t D3DImageCopyFromRaster(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterDestroy(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterCreate(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterSetFormat(void*, void*, intptr_t) { return 0; }
int32_t D3DImageQueryRasterFormat(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterGetPixels(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterLock(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterUnlock(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterClear(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterClearRect(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterRenderMasked(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterRenderScaledMasked(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterRender(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterSetTarget(void*, void*, intptr_t) { return 0; }
int32_t D3DRasterShareRegion(void*, void*, intptr_t) { return 0; }
