// The device block, its requests, the driver list, start-up, shut-down,
// focus changes and the flip.
#include "platform/d3d/d3d_internal.h"

#include "engine/memory/memory.h"
#include "host/window/window.h"

#include <cstring>

namespace {

// Runs the device's life cycle behind one request function, D3DRequest, on the single state record
// gState. Opening lists the drivers that qualify, starting builds display mode, surfaces, 3D
// device, texture templates and default states in that order, and stopping takes them down through
// _d3dReleaseAll. A start needs an earlier open that listed a driver, since it creates the device
// from the chosen driver record. Registering hands the engine a copy of gBlock and stores its
// memory table, which the allocation functions here then use. Focus changes give back or retake
// the display mode while the surfaces stay allocated.
D3DDeviceState gState{};

// The start, the focus return and the display-mode request all read these three values, so the
// mode set and the mode reported stay the same.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kBits = 16;
constexpr int32_t kBackBuffers = 2;
// rampAlpha has its steps written for this width: columns 0 to 8 clear, 9 to 23 rising, 24 to 31
// opaque. Another side needs other steps there.
constexpr int32_t kRampSide = 32;

// The pairs of functions the engine's table is filled from, in their order.
const D3DFunctionPair kPairs[d3dFUNCTIONPAIRCOUNT] = {
    {baDEVICEFNCAMERABEGINRENDER, D3DCameraBeginRender},
    {baDEVICEFNCAMERAENDRENDER, D3DCameraEndRender},
    {baDEVICEFNCOLOURTOPIXEL, D3DColourToPixel},
    {baDEVICEFNPIXELTOCOLOUR, D3DPixelToColour},
    {baDEVICEFNRASTERSETIMAGE, D3DRasterSetImage},
    {baDEVICEFNIMAGECOPYFROMRASTER, D3DImageCopyFromRaster},
    {baDEVICEFNRASTERDESTROY, D3DRasterDestroy},
    {baDEVICEFNRASTERCREATE, D3DRasterCreate},
    {baDEVICEFNRASTERSETFORMAT, D3DRasterSetFormat},
    {baDEVICEFNIMAGEQUERYRASTERFORMAT, D3DImageQueryRasterFormat},
    {baDEVICEFNUNNAMED11, D3DRasterGetPixels},
    {baDEVICEFNRASTERLOCK, D3DRasterLock},
    {baDEVICEFNRASTERUNLOCK, D3DRasterUnlock},
    {baDEVICEFNRASTERCLEAR, D3DRasterClear},
    {baDEVICEFNRASTERCLEARRECT, D3DRasterClearRect},
    {baDEVICEFNRASTERRENDERMASKED, D3DRasterRenderMasked},
    {baDEVICEFNRASTERRENDERSCALEDMASKED, D3DRasterRenderScaledMasked},
    {baDEVICEFNRASTERRENDER, D3DRasterRender},
    {baDEVICEFNRASTERSETTARGET, D3DRasterSetTarget},
    {baDEVICEFNRASTERSHAREREGION, D3DRasterShareRegion},
    {baDEVICEFNRENDERSTATESGET, D3DRenderStatesGet},
    {baDEVICEFNRENDERSTATESSET, D3DRenderStatesSet},
};

// Builds the block by value, so gBlock is complete once initialised. Registering copies it whole,
// which means a later change to gBlock does not reach a block already handed out.
BaDevice makeBlock() {
    BaDevice b{};
    b.kind = 2;
    b.gamma = 1.0f;
    b.Request = D3DRequest;
    b.RenderStateSet = D3DRenderStateSet;
    b.RenderStateGet = D3DRenderStateGet;
    b.Hook = _d3dEmptyHook;
    b.DrawPrimitive = D3DDrawPrimitive;
    b.DrawIndexedPrimitive = D3DDrawIndexedPrimitive;
    b.SceneBegin = D3DSceneBegin;
    b.SceneEnd = D3DSceneEnd;
    // Taken from the structure itself, so it follows a change to D3DRaster; the sizes below are
    // plain numbers and have to be kept in step by hand.
    b.RasterSize = uint32_t(sizeof(D3DRaster));
    b.MaterialSize = 24;
    b.TextureSize = 48;
    b.CameraSize = 388;
    b.LightSize = 48;
    b.SpareSize = 132;
    return b;
}

BaDevice gBlock = makeBlock();

// An all-zero identifier marks the primary display; _d3dDriverCallback then opens the device with
// a null pointer instead of the identifier.
bool zeroGuid(const HvGuid& g) {
    for (uint8_t byte : g.bytes)
        if (byte) return false;
    return true;
}

// Appends text to a bounded buffer, always leaving it terminated.
void append(char* buffer, size_t size, size_t* used, const char* text) {
    while (*text && *used + 1 < size) buffer[(*used)++] = *text++;
    // The loop stops one short of size, so there is room for this terminator even when the text is
    // cut. It needs a size of at least 1.
    buffer[*used] = 0;
}

// ---------------------------------------------------------------- driver list

int openDevice(void* window) {
    // Builds the driver list anew, dropping the old one and any driver chosen from it. Returns 0
    // when no driver qualifies; the count of 0 then makes startDevice refuse too.
    D3DDeviceState& s = gState;
    s.hWnd = window;
    s.nDrivers = 0;
    std::memset(s.aDrivers, 0, sizeof s.aDrivers);
    int32_t count = HvDriverCount();
    for (int32_t i = 0; i < count; ++i) {
        const HvDriverInfo* driver = HvDriverGet(i);
        if (driver) _d3dDriverCallback(driver, &s);
    }
    if (s.nDrivers == 0) return 0;
    // The last driver listed becomes both default and current: with three listed, index 2. A
    // set-driver request has to come after the open to have effect.
    s.nDefaultDriver = s.nCurrentDriver = s.nDrivers - 1;
    return 1;
}

// ---------------------------------------------------------------- start-up

int fail() {
    // Relies on startDevice having nulled its pointers first and setting each one only once the
    // thing exists, so the release touches just what this start got as far as making.
    _d3dReleaseAll();
    return 0;
}

// Tests the claim of non-local textures by making one 128 x 128 probe. If that fails, both the
// non-local and the system flag are cleared in our copy of the caps, so makeTemplates falls
// through to local video memory.
void checkNonLocalTextures(D3DDeviceState& s) {
    if (!(s.d3dHalCaps.deviceFlags & hvDEVICE_TEXTURE_NONLOCAL)) return;
    D3DSurfaceDesc desc{};
    desc.caps = d3dSCAPS_TEXTURE | d3dSCAPS_VIDEOMEMORY | d3dSCAPS_NONLOCALVIDMEM;
    desc.width = desc.height = 128;
    HvSurface* probe = _d3dSurfaceMake(s.lpDD, &desc, 1);
    if (probe) {
        HvSurfaceRelease(probe);
    } else {
        s.d3dHalCaps.deviceFlags &= ~(hvDEVICE_TEXTURE_NONLOCAL | hvDEVICE_TEXTURE_SYSTEM);
    }
}

// Clears the results of an earlier start, then passes each format the device reports through the
// search. Returns 0 and leaves chosen unwritten when no usable 16-bit RGB format turned up, which
// makes the start fail.
int findTextureFormats(D3DDeviceState& s, HvPixelFormat* chosen) {
    s.bHas1555 = s.bHas4444 = s.bHas565 = 0;
    s.pf1555 = s.pf4444 = s.pf565 = HvPixelFormat{};
    D3DFormatSearch search{};
    search.preferAlpha = s.bPreferAlphaTextures;
    int32_t count = HvDeviceTextureFormatCount(s.lpDD);
    for (int32_t i = 0; i < count; ++i) {
        HvPixelFormat format;
        if (HvDeviceGetTextureFormat(s.lpDD, i, &format))
            _d3dTextureFormatSearch(&format, &search, &s);
    }
    if (!search.found) return 0;
    *chosen = search.chosen;
    return 1;
}

// Prepares four descriptions that share their memory caps and differ in pixel format. Width and
// height stay 0 here; whoever uses a template fills them in, as makeRampTexture does. It must run
// after checkNonLocalTextures, which may clear the flags read here.
void makeTemplates(D3DDeviceState& s, const HvPixelFormat& chosen) {
    D3DSurfaceDesc t{};
    uint32_t dev = s.d3dHalCaps.deviceFlags;
    if (dev & hvDEVICE_TEXTURE_NONLOCAL) {
        t.caps = d3dSCAPS_TEXTURE | d3dSCAPS_VIDEOMEMORY | d3dSCAPS_NONLOCALVIDMEM;
    } else if (dev & hvDEVICE_TEXTURE_SYSTEM) {
        t.caps = d3dSCAPS_TEXTURE | d3dSCAPS_SYSTEMMEMORY;
    } else {
        t.caps = d3dSCAPS_TEXTURE | d3dSCAPS_VIDEOMEMORY | d3dSCAPS_LOCALVIDMEM;
    }
    s.ddsdTexture = s.ddsdTexture1555 = s.ddsdTexture4444 = s.ddsdTexture565 = t;
    s.ddsdTexture.format = chosen;
    s.ddsdTexture1555.format = s.pf1555;
    s.ddsdTexture4444.format = s.pf4444;
    s.ddsdTexture565.format = s.pf565;
}

// Alpha of column x of the ramp: clear up to 8, rising by 16 to 240 at 23,
// opaque from 24.
uint8_t rampAlpha(int32_t x) {
    if (x <= 8) return 0;
    if (x < 24) return uint8_t((x - 8) * 16);
    return 255;
}

// Makes a 32 x 32 white texture whose alpha rises from left to right, with a system-memory copy
// that is filled first and then blitted over. The copy is kept because _d3dTexturesRestore
// rewrites the texture from it after a focus return. A failure here does not stop the start.
void makeRampTexture(D3DDeviceState& s) {
    D3DSurfaceDesc desc = s.ddsdTexture4444;
    desc.width = desc.height = kRampSide;
    s.lpRampTexture = _d3dSurfaceMake(s.lpDD, &desc, 1);
    D3DSurfaceDesc copyDesc = desc;
    // The three video-memory bits must go before the system bit is set, or the description would
    // ask for both kinds of memory at once.
    copyDesc.caps &= ~(d3dSCAPS_VIDEOMEMORY | d3dSCAPS_LOCALVIDMEM | d3dSCAPS_NONLOCALVIDMEM);
    copyDesc.caps |= d3dSCAPS_SYSTEMMEMORY;
    s.lpRampTextureCopy = _d3dSurfaceMake(s.lpDD, &copyDesc, 1);
    if (!s.lpRampTexture || !s.lpRampTextureCopy) return;

    s.hRampTexture = _d3dTextureGetHandle(s.lpDevice, s.lpRampTexture);
    if (!s.hRampTexture) {
        // Without a handle the texture cannot be used, so it is dropped. The copy stays in the
        // state until _d3dReleaseAll releases it.
        HvSurfaceRelease(s.lpRampTexture);
        s.lpRampTexture = nullptr;
        return;
    }

    D3DSurfaceDesc locked;
    if (uint8_t* pixels = _d3dSurfaceLock(s.lpRampTextureCopy, &locked)) {
        for (int32_t y = 0; y < locked.height; ++y) {
            // Rows are stepped by the locked pitch, which may be larger than the 64 bytes that 32
            // texels of 2 bytes take.
            uint8_t* row = pixels + size_t(y) * size_t(locked.pitch);
            for (int32_t x = 0; x < locked.width; ++x) {
                uint16_t v = uint16_t(HvFormatFromRgba(&locked.format, 255, 255, 255, rampAlpha(x)));
                std::memcpy(row + size_t(x) * 2, &v, 2);
            }
        }
        _d3dSurfaceUnlock(s.lpRampTextureCopy);
    }
    HvRect all{0, 0, kRampSide, kRampSide};
    // When the blit is refused, the locked row copy does the same work.
    if (!HvBlit(s.lpRampTexture, &all, s.lpRampTextureCopy, &all, 0))
        _d3dSurfaceCopy(s.lpRampTexture, s.lpRampTextureCopy);

    // Cleared only once the ramp has its handle; the early returns above leave the flag as the
    // device reported it.
    s.d3dHalCaps.shade &= ~hvSHADE_ALPHA_GOURAUD;
}

// Brings the device up step by step; a step that fails goes through fail(), which undoes the
// earlier ones, so a start can be tried again. The two refusals at the top return plainly instead,
// because releasing there would tear down a device that is already running.
int startDevice() {
    D3DDeviceState& s = gState;
    if (s.lpDD) return 0;  // started already
    if (s.nCurrentDriver < 0 || s.nCurrentDriver >= s.nDrivers) return 0;

    s.lpDD = s.lpD3D = nullptr;
    s.lpDevice = nullptr;
    s.lpViewport = nullptr;
    s.lpPrimary = s.lpBackBuffer = s.lpZBuffer = nullptr;
    s.bExclusiveModeSet = s.bDisplayModeSet = 0;
    // A start puts the copy setting and the texture caps masks back to their defaults, so the
    // requests that change them must be made again after each start.
    s.bSystemMemoryCopies = 1;
    s.dwTextureCapsAnd = d3dSCAPS_ALL;
    s.dwTextureCapsOr = 0;

    s.lpDD = HvDeviceCreate(s.aDrivers[s.nCurrentDriver].lpGuid);
    if (!s.lpDD) return fail();

    // The 3D side of the same display device.
    if (!(HvDeviceGetCaps(s.lpDD)->deviceFlags & hvDEVICE_3D)) return fail();
    // lpD3D and lpDD are the same device with one reference each, which is why _d3dReleaseAll
    // releases both. Taken after the 3D test, so a failure there leaves just one to release.
    HvDeviceAddRef(s.lpDD);
    s.lpD3D = s.lpDD;

    // Exclusive full screen: the presentation the environment asks for,
    // in the main window (the display device opens a window of its own
    // when there is none).
    s.bExclusiveModeSet = 1;
    SDL_Window* window = HwWindowGetSdl(static_cast<HwWindow*>(s.hWnd));
    if (!HvDeviceSetPresentation(s.lpDD, HvPresentModeFromEnvironment(), window)) return fail();

    if (!HvDeviceSetDisplayMode(s.lpDD, kWidth, kHeight, kBits)) return fail();
    // Set only after the mode change succeeded, so a failed start does not restore a mode that was
    // never changed.
    s.bDisplayModeSet = 1;

    HvSurfaceDesc primary{};
    primary.kind = hvSURFACE_PRIMARY;
    primary.memory = hvMEMORY_VIDEO;
    primary.backBuffers = kBackBuffers;
    s.lpPrimary = HvSurfaceCreate(s.lpDD, &primary);
    if (!s.lpPrimary) return fail();

    // Not tested: a missing back buffer shows at the z-buffer.
    s.lpBackBuffer = HvSurfaceGetBackBuffer(s.lpPrimary);
    _d3dSurfaceDescribe(s.lpPrimary, &s.ddsdPrimary);
    _d3dSurfaceDescribe(s.lpBackBuffer, &s.ddsdBackBuffer);
    s.ddsdZBuffer = D3DSurfaceDesc{};

    HvSurfaceDesc z{};
    z.kind = hvSURFACE_ZBUFFER;
    z.memory = hvMEMORY_VIDEO;
    // The size comes from the back buffer's description, so the two match when the z-buffer is
    // attached below.
    z.width = s.ddsdBackBuffer.width;
    z.height = s.ddsdBackBuffer.height;
    z.format = hvFormatZ16;
    s.lpZBuffer = HvSurfaceCreate(s.lpDD, &z);
    if (!s.lpZBuffer) return fail();
    if (!HvSurfaceAttachZ(s.lpBackBuffer, s.lpZBuffer)) return fail();

    if (!_d3dDeviceCreate(&s.device, s.lpD3D, s.lpBackBuffer)) return fail();
    // The 3D device lives inside the state, not on the heap. The pointer is set only after
    // creation succeeded, so the clean-up does not release a half-made device.
    s.lpDevice = &s.device;

    s.viewport = D3DViewport{};
    s.lpViewport = &s.viewport;
    float w = float(s.ddsdBackBuffer.width), h = float(s.ddsdBackBuffer.height);
    D3DViewport& vp = s.viewport;
    vp.x = vp.y = 0;
    vp.width = s.ddsdBackBuffer.width;
    vp.height = s.ddsdBackBuffer.height;
    vp.clipX = -1.0f;
    vp.clipWidth = 2.0f;
    // Keeps clip units square on screen. At 640 x 480 this gives 0.75 and a height of 1.5, so 640
    // / 2 and 480 / 1.5 both come to 320 pixels per unit.
    vp.clipY = h / w;
    vp.clipHeight = 2.0f * h / w;
    vp.minZ = 0.0f;
    vp.maxZ = 1.0f;
    if (!_d3dDeviceSetViewport(s.lpDevice, s.lpViewport)) return fail();

    // A copy, because checkNonLocalTextures and makeRampTexture clear flags in it; the device's
    // own caps stay as they were.
    s.d3dHalCaps = *HvDeviceGetCaps(s.lpD3D);
    checkNonLocalTextures(s);

    const HvCaps& caps = s.d3dHalCaps;
    // One range that suits both width and height: the larger minimum and the smaller maximum.
    // Minima of 1 and 8 with maxima of 1024 and 512 give 8 to 512. If nothing is left between
    // them, the start fails.
    s.nMinTextureSide = caps.minTextureWidth > caps.minTextureHeight ? caps.minTextureWidth
                                                                     : caps.minTextureHeight;
    s.nMaxTextureSide = caps.maxTextureWidth < caps.maxTextureHeight ? caps.maxTextureWidth
                                                                     : caps.maxTextureHeight;
    if (s.nMaxTextureSide < s.nMinTextureSide) return fail();

    // Has to be set before findTextureFormats, which passes it to the search. It is 1 only for a
    // device that offers alpha in textures but not transparency.
    s.bPreferAlphaTextures =
        (caps.texture & hvTEX_ALPHA) && !(caps.texture & hvTEX_TRANSPARENCY) ? 1 : 0;

    HvPixelFormat chosen;
    if (!findTextureFormats(s, &chosen)) return fail();
    makeTemplates(s, chosen);

    if (s.bHas4444) makeRampTexture(s);
    // Must follow the ramp, which is built while bHas4444 still says what the device can hold.
    // From here on the two flags also require alpha modulation, though the recorded formats and
    // templates remain.
    if (!(s.d3dHalCaps.textureBlend & hvTBLEND_MODULATEALPHA)) s.bHas1555 = s.bHas4444 = 0;

    _d3dTexChainReset();
    _d3dRenderStatesDefault();
    return 1;
}

// ---------------------------------------------------------------- other requests

int focus(intptr_t gained) {
    // Handles both directions of a focus change. On a gain the display mode returns first, then
    // the surfaces, and last the textures, whose contents are rewritten into memory that must
    // already be restored.
    D3DDeviceState& s = gState;
    if (!s.lpDD || !s.lpPrimary) return 0;  // only while started
    if (gained) {
        // The exclusive presentation stays in force from the start; the
        // display mode comes back.
        s.bExclusiveModeSet = 1;
        if (!HvDeviceSetDisplayMode(s.lpDD, kWidth, kHeight, kBits)) return 0;
        s.bDisplayModeSet = 1;
        HvSurfaceRestore(s.lpPrimary);
        HvSurfaceRestore(s.lpBackBuffer);
        if (s.lpZBuffer) HvSurfaceRestore(s.lpZBuffer);
        _d3dTexturesRestore();
        return 1;
    }
    if (!HvDeviceRestoreDisplayMode(s.lpDD)) return 0;
    // Cleared only when the mode was really given back, so a later shut-down does not restore it a
    // second time.
    s.bDisplayModeSet = 0;
    return 1;
}

int textureMemory(void* out) {
    D3DDeviceState& s = gState;
    if (!out || !s.lpDD) return 0;
    // The local-memory bit is left out of the mask, so a template in local video memory is asked
    // about simply as video memory. On failure the caller's value is not written.
    uint32_t caps = s.ddsdTexture.caps & (d3dSCAPS_TEXTURE | d3dSCAPS_VIDEOMEMORY |
                                          d3dSCAPS_SYSTEMMEMORY | d3dSCAPS_NONLOCALVIDMEM);
    uint32_t freeBytes = 0;
    if (!HvDeviceGetMemory(s.lpDD, d3dSurfaceMemory(caps), &freeBytes, nullptr)) return 0;
    *static_cast<uint32_t*>(out) = freeBytes;
    return 1;
}

// Turns the caller's raster into a view of the back buffer. The raster must already have its
// extension and format record, as nothing is allocated here.
int backBufferRaster(void* a) {
    D3DDeviceState& s = gState;
    auto* raster = static_cast<D3DRaster*>(a);
    if (!raster || !raster->ext || !raster->ext->format || !s.lpBackBuffer) return 0;
    raster->raster.width = s.ddsdBackBuffer.width;
    raster->raster.height = s.ddsdBackBuffer.height;
    raster->raster.stride = s.ddsdBackBuffer.pitch;
    raster->raster.type = baRASTERTYPECAMERA;
    raster->raster.privateFlags = d3dRASTERNOSURFACE;
    raster->raster.deviceWord = 0;
    // No reference is taken, so this pointer holds only while the device is started.
    raster->ext->surface = s.lpBackBuffer;
    raster->ext->format->format = s.ddsdBackBuffer.format;
    return 1;
}

int textureSide(void* out, int32_t side) {
    if (!out) return 0;
    auto* value = static_cast<int32_t*>(out);
    // Both limits are 0 until a start has read the caps; the caller then gets a size of 0 and a
    // failure. A stop does not clear them.
    if (gState.nMinTextureSide == 0 && gState.nMaxTextureSide == 0) {
        *value = 0;
        return 0;
    }
    *value = side;
    return 1;
}

// The return value says whether the question was valid; the answer itself goes to out. A slot
// holding the filler counts as missing, just like a null one.
int hasFunction(void* out, void* table, intptr_t slot) {
    if (!out || !table || slot < 0 || slot >= baDEVICEFUNCTIONCOUNT) return 0;
    const BaDeviceFunction f = static_cast<BaDeviceFunctionTable*>(table)->slots[slot];
    *static_cast<int32_t*>(out) = f && f != _d3dNotSupported ? 1 : 0;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- public

D3DDeviceState* D3DGetState() { return &gState; }

BaDevice* D3DGetDevice() { return &gBlock; }

const D3DFunctionPair* D3DGetFunctionPairs() { return kPairs; }

int32_t _d3dNotSupported(void*, void*, intptr_t) { return 0; }

void _d3dEmptyHook() {}

void* _d3dAllocate(size_t size) {
    BaMemoryTable* t = gState.lpMemoryTable;
    // The table takes a 32-bit size. Without this test a request of 0x100000010 bytes would be cut
    // to 16 and appear to succeed.
    if (t && t->Allocate) return size > UINT32_MAX ? nullptr : t->Allocate(uint32_t(size));
    return BaMemoryAllocate(size);
}

void* _d3dResize(void* block, size_t size) {
    // A null block makes this a plain allocation, so a growing array can start from null.
    if (!block) return _d3dAllocate(size);
    BaMemoryTable* t = gState.lpMemoryTable;
    if (t && t->Resize) return size > UINT32_MAX ? nullptr : t->Resize(block, uint32_t(size));
    return BaMemoryResize(block, size);
}

void _d3dFree(void* block) {
    if (!block) return;
    BaMemoryTable* t = gState.lpMemoryTable;
    if (t && t->Free) {
        t->Free(block);
        return;
    }
    BaMemoryFree(block);
}

int _d3dDriverHas3D(const HvDevice* device) {
    const HvCaps* caps = HvDeviceGetCaps(device);
    if (!caps) return 0;
    return (caps->deviceFlags & hvDEVICE_3D) && (caps->deviceFlags & hvDEVICE_RGB) &&
                   (caps->texture & hvTEX_PERSPECTIVE)
               ? 1
               : 0;
}

// Opens each driver's device briefly to read its caps, and fills the next free record. Drivers
// that cannot be opened or lack the needed 3D features are passed over without ending the
// enumeration.
int _d3dDriverCallback(const HvDriverInfo* driver, D3DDeviceState* s) {
    if (s->nDrivers >= d3dMAXDRIVERS) return 1;
    bool primary = zeroGuid(driver->guid);
    HvDevice* dd = HvDeviceCreate(primary ? nullptr : &driver->guid);
    if (!dd) return 1;
    if (!_d3dDriverHas3D(dd)) {
        HvDeviceRelease(dd);
        return 1;
    }
    const HvCaps* caps = HvDeviceGetCaps(dd);
    D3DDriverRecord& r = s->aDrivers[s->nDrivers];
    r = D3DDriverRecord{};
    if (primary) {
        r.lpGuid = nullptr;
    } else {
        r.guid = driver->guid;
        // Points into the record itself, so it stays valid only while the record keeps its place
        // in aDrivers; a copied record would still point at the first one.
        r.lpGuid = &r.guid;
    }
    r.dwCaps = caps->deviceFlags;
    r.dwFXCaps = caps->blitFlags;
    // The caps are read through the device's pointer, so the values wanted are copied out before
    // this release.
    HvDeviceRelease(dd);

    size_t used = 0;
    // Builds "description (name)", or the description alone when the name is empty. A text too
    // long for szName is cut and may lose its closing bracket.
    append(r.szName, sizeof r.szName, &used, driver->description);
    if (driver->name[0]) {
        append(r.szName, sizeof r.szName, &used, " (");
        append(r.szName, sizeof r.szName, &used, driver->name);
        append(r.szName, sizeof r.szName, &used, ")");
    }
    // Counted last, once the record is complete; the drivers skipped above leave no gap in the
    // list.
    s->nDrivers++;
    return 1;
}

// Does two jobs for each format: it records the fixed layouts, then decides the default. Without
// the alpha preference, 1555 followed by 565 takes 1555 for the time being and ends on 565. With
// it, 565, 4444, 1555 takes each in turn and ends on 1555.
int _d3dTextureFormatSearch(const HvPixelFormat* f, D3DFormatSearch* search, D3DDeviceState* s) {
    const bool rgb = f->flags & hvPF_RGB;
    const bool alpha = f->flags & hvPF_ALPHA;
    if (rgb && alpha && f->bits == 16 && f->alphaMask == 0x8000 && f->greenMask == 0x03E0) {
        s->pf1555 = *f;
        s->bHas1555 = 1;
    }
    if (rgb && alpha && f->bits == 16 && f->alphaMask == 0xF000 && f->greenMask == 0x00F0) {
        s->pf4444 = *f;
        s->bHas4444 = 1;
    }
    if (rgb && f->bits == 16 && f->redMask == 0xF800 && f->greenMask == 0x07E0 &&
        f->blueMask == 0x001F) {
        s->pf565 = *f;
        s->bHas565 = 1;
    }

    // Placed after the recording above, so the fixed formats are still noted once the default is
    // settled.
    if (search->final) return 1;
    if (!rgb || f->bits != 16 || !f->redMask || !f->greenMask || !f->blueMask) return 1;
    if (search->preferAlpha) {
        if (alpha && f->redMask == 0x7C00 && f->greenMask == 0x03E0 && f->blueMask == 0x001F &&
            f->alphaMask == 0x8000) {
            search->chosen = *f;
            search->found = search->final = 1;
            return 1;
        }
    } else if (f->redMask == 0xF800 && f->greenMask == 0x07E0 && f->blueMask == 0x001F) {
        search->chosen = *f;
        search->found = search->final = 1;
        return 1;
    }
    if (!search->found) {
        search->chosen = *f;
        search->found = 1;
        return 1;
    }
    if (search->preferAlpha) {
        const bool takenAlpha = search->chosen.flags & hvPF_ALPHA;
        // With alpha preferred, a format without it cannot displace one that has it. Otherwise a
        // later usable format replaces the earlier provisional choice.
        if (takenAlpha && !alpha) return 1;
    }
    search->chosen = *f;
    return 1;
}

void _d3dFillFunctionTable(BaDeviceFunction* slots, int32_t count) {
    // The filler goes in first so that no slot is left null, then the pairs overwrite their own.
    // The array must really hold count slots; pairs with ids beyond that are skipped.
    for (int32_t i = 0; i < count; ++i) slots[i] = _d3dNotSupported;
    for (const D3DFunctionPair& pair : kPairs) {
        if (pair.id >= 0 && pair.id < count) slots[pair.id] = pair.function;
    }
}

// Takes things down in reverse dependency order: what needs the 3D device goes before it, and the
// display device goes last. Each pointer is nulled after its release, so another call finds
// nothing left to do.
void _d3dReleaseAll() {
    D3DDeviceState& s = gState;
    if (s.lpRampTextureCopy) {
        HvSurfaceRelease(s.lpRampTextureCopy);
        s.lpRampTextureCopy = nullptr;
    }
    if (s.lpRampTexture) {
        // The handle holds its own reference on the surface, so it is given up as well as the one
        // released below, and while the 3D device that owns the handle still exists.
        if (s.lpDevice) _d3dTextureReleaseHandle(s.lpDevice, s.hRampTexture);
        HvSurfaceRelease(s.lpRampTexture);
        s.lpRampTexture = nullptr;
    }
    s.hRampTexture = 0;
    if (s.lpViewport) {
        if (s.lpDevice) _d3dDeviceSetViewport(s.lpDevice, nullptr);
        s.lpViewport = nullptr;
    }
    if (s.lpDevice) {
        _d3dDeviceRelease(s.lpDevice);
        s.lpDevice = nullptr;
    }
    if (s.lpZBuffer) {
        HvSurfaceRelease(s.lpZBuffer);
        s.lpZBuffer = nullptr;
    }
    if (s.lpPrimary) {
        HvSurfaceRelease(s.lpPrimary);
        s.lpPrimary = nullptr;
    }
    // Only forgotten, not released: it was obtained from the primary surface, which has just been
    // released.
    s.lpBackBuffer = nullptr;
    // Must come before the releases below, since restoring the mode needs the display device.
    if (s.bDisplayModeSet) {
        if (s.lpDD) HvDeviceRestoreDisplayMode(s.lpDD);
        s.bDisplayModeSet = 0;
    }
    // The exclusive presentation ends with the display device.
    s.bExclusiveModeSet = 0;
    if (s.lpD3D) {
        HvDeviceRelease(s.lpD3D);
        s.lpD3D = nullptr;
    }
    if (s.lpDD) {
        HvDeviceRelease(s.lpDD);
        s.lpDD = nullptr;
    }
}

// The single entry for the engine's requests. In general a receives the answer, b carries a
// pointer in and c a number; the result is 1 for success and 0 for failure or an unknown request.
uint32_t D3DRequest(int32_t request, void* a, void* b, intptr_t c) {
    D3DDeviceState& s = gState;
    switch (request) {
    case baDEVICEOPEN: return openDevice(b);
    case baDEVICECLOSE: return 1;
    case baDEVICESTART: return startDevice();
    case baDEVICESTOP:
        // The texture chain is closed before the device and its surfaces go. The render target is
        // cleared afterwards, so no raster of the ended run stays set as the target.
        _d3dTexChainClose();
        _d3dReleaseAll();
        // The rasters go with the device; the engine's empty record too.
        s.pRenderTarget = nullptr;
        s.nTargetOriginX = s.nTargetOriginY = 0;
        return 1;
    case baDEVICEREGISTER:
        if (!a) return 0;
        *static_cast<BaDevice*>(a) = gBlock;
        // A null table is accepted; _d3dAllocate and its companions then fall back to the engine's
        // own memory functions.
        s.lpMemoryTable = static_cast<BaMemoryTable*>(b);
        return 1;
    case baDEVICEGETFUNCTIONS:
        if (!a) return 0;
        _d3dFillFunctionTable(static_cast<BaDeviceFunctionTable*>(a)->slots, int32_t(c));
        return 1;
    case d3dREQUESTHASFUNCTION: return hasFunction(a, b, c);
    case baDEVICEGETTEXTUREMEMORY: return textureMemory(a);
    case baDEVICEGETDRIVERCOUNT:
        if (!a) return 0;
        *static_cast<int32_t*>(a) = s.nDrivers;
        return 1;
    case baDEVICEGETDRIVERINFO:
        if (!a || c < 0 || c >= s.nDrivers) return 0;
        // Copies the full fixed size whatever the length of the name, so the caller's buffer must
        // hold d3dDRIVERNAMESIZE bytes.
        std::memcpy(a, s.aDrivers[c].szName, d3dDRIVERNAMESIZE);
        return 1;
    case baDEVICEGETDRIVER:
        if (!a) return 0;
        *static_cast<int32_t*>(a) = s.nDefaultDriver;
        return 1;
    case baDEVICESETDRIVER:
        if (c < 0 || c >= s.nDrivers) return 0;
        // Takes effect at the next start; a device already running keeps the driver it was made
        // with.
        s.nCurrentDriver = int32_t(c);
        return 1;
    case d3dREQUESTGETDISPLAYMODE: {
        if (!a) return 0;
        // The caller must provide room for four 32-bit values.
        auto* out = static_cast<int32_t*>(a);
        out[0] = kWidth;
        out[1] = kHeight;
        out[2] = kBits;
        out[3] = 1;
        return 1;
    }
    case d3dREQUESTNOTHING1:
    case d3dREQUESTNOTHING2: return 1;
    case d3dREQUESTGETBACKBUFFER: return backBufferRaster(a);
    case baDEVICEFLIP:
        // Lost surfaces are not treated here: they come back with the focus.
        if (s.lpPrimary) HvSurfaceFlip(s.lpPrimary);
        return 1;
    case baDEVICEFOCUS: return focus(c);
    case d3dREQUESTGETMINTEXTURESIZE: return textureSide(a, s.nMinTextureSide);
    case baDEVICEGETMAXTEXTURESIZE: return textureSide(a, s.nMaxTextureSide);
    case d3dREQUESTSYSTEMMEMORYCOPIES: s.bSystemMemoryCopies = int32_t(c); return 1;
    case d3dREQUESTLOCALVIDEOMEMORY:
        // Switching on sets a mask without the non-local and system bits and a set of bits for
        // local video memory. Switching off writes the same pair a start does.
        if (c) {
            s.dwTextureCapsAnd = ~(d3dSCAPS_NONLOCALVIDMEM | d3dSCAPS_SYSTEMMEMORY);
            s.dwTextureCapsOr = d3dSCAPS_LOCALVIDMEM | d3dSCAPS_VIDEOMEMORY;
        } else {
            s.dwTextureCapsAnd = d3dSCAPS_ALL;
            s.dwTextureCapsOr = 0;
        }
        return 1;
    default: return 0;
    }
}

// Nothing to do at either end of a camera's rendering, but the functions must exist: the filler in
// their slots would answer 0 instead of 1.
int32_t D3DCameraBeginRender(void*, void*, intptr_t) { return 1; }
int32_t D3DCameraEndRender(void*, void*, intptr_t) { return 1; }
