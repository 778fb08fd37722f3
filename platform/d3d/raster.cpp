// Raster objects of the device: the format check, creation of every raster
// type with its surfaces, destruction, locks with the copy-back of a
// texture's system-memory copy, clears of the current target and
// sub-rasters that share a parent's surface.
#include "platform/d3d/d3d_internal.h"

#include "host/raster/surface_targets.h"

#include <algorithm>
#include <cstring>

namespace {

D3DDeviceState& state() { return *D3DGetState(); }

// The frame that records the 3D device's draws into surface, if any:
// clears of the targets then take their place among the draws, on the
// frame's threads.
HrFrame* recordingFrame(const HvSurface* surface) {
    const D3DRenderDevice* d = state().lpDevice;
    return d && d->frame && surface && surface->device == d->video && !surface->locked ? d->frame : nullptr;
}

D3DRaster* rasterOf(void* p) { return static_cast<D3DRaster*>(p); }

// The format code a raster type takes when it names none.
uint32_t defaultCode(uint8_t type) {
    switch (type) {
    case 0:
    case 3: return state().ddsdPrimary.format.greenMask == 0x7E0 ? d3dFORMAT_565 : d3dFORMAT_1555;
    case 1: return d3dFORMAT_Z16;
    // The back buffer's code is 565 on every display, so D3DRasterSetFormat refuses 0x102 (1555)
    // even when the display is 555.
    case 2: return d3dFORMAT_565;
    default: return d3dFORMAT_1555;
    }
}

void releaseSurface(HvSurface*& surface) {
    if (surface) HvSurfaceRelease(surface);
    surface = nullptr;
}

// Frees what creation made when a later step fails.
int refuse(D3DRaster* raster) {
    // Surfaces are not released here: the two creators return 0 only with ext->surface and
    // ext->copy already empty. Returning 0 lets D3DRasterCreate pass the failure straight on.
    if (raster->ext) {
        _d3dPixelFormatRelease(raster->ext->format);
        _d3dRasterExtFree(raster->ext);
        raster->ext = nullptr;
    }
    return 0;
}

// The raster takes one of the device's own surfaces without owning it.
void wrapDeviceSurface(D3DRaster* raster, HvSurface* surface, const D3DSurfaceDesc& desc) {
    // No reference is added, and d3dRASTERNOSURFACE records that: D3DRasterDestroy then takes the
    // giveBackShare branch, which leaves the surface alone while sharesParent is 0.
    raster->ext->surface = surface;
    raster->ext->format->format = desc.format;
    raster->raster.depth = int32_t(desc.format.bits);
    raster->raster.stride = desc.pitch;
    raster->raster.privateFlags = d3dRASTERNOSURFACE;
    raster->raster.deviceWord = 0;
}

// The references a sub-raster holds on its parent's surfaces.
void giveBackShare(D3DRasterExt* ext) {
    if (!ext->sharesParent) return;
    releaseSurface(ext->surface);
    releaseSurface(ext->copy);
    ext->sharesParent = 0;
}

}  // namespace

// ---------------------------------------------------------------- records

D3DRasterExt* _d3dRasterExtCreate() {
    auto* ext = static_cast<D3DRasterExt*>(_d3dAllocate(sizeof(D3DRasterExt)));
    if (ext) *ext = D3DRasterExt{};
    return ext;
}

void _d3dRasterExtFree(D3DRasterExt* ext) { _d3dFree(ext); }

// The new record carries one reference, the caller's. D3DRasterShareRegion adds one for each
// share, and the record is freed when the last is released.
D3DPixelFormat* _d3dPixelFormatCreate(const HvPixelFormat* format) {
    auto* record = static_cast<D3DPixelFormat*>(_d3dAllocate(sizeof(D3DPixelFormat)));
    if (!record) return nullptr;
    record->refCount = 1;
    record->format = format ? *format : HvPixelFormat{};
    return record;
}

void _d3dPixelFormatRelease(D3DPixelFormat* format) {
    if (!format) return;
    if (--format->refCount < 1) _d3dFree(format);
}

// Rounds down by counting shifts until nothing is left: 100 takes seven shifts, so the count goes
// from -1 to 6. Zero and negative input return -1 up front, since a negative number shifted right
// never reaches zero.
int32_t _d3dLog2(int32_t n) {
    if (n <= 0) return -1;
    int32_t count = -1;
    while (n) {
        n >>= 1;
        ++count;
    }
    return count;
}

// The origin packs x in the high and y in the low 16 bits: 0x00060004 is x 6, y 4.
int32_t _d3dRasterOriginX(const D3DRaster* raster) { return int32_t(raster->origin >> 16); }
int32_t _d3dRasterOriginY(const D3DRaster* raster) { return int32_t(raster->origin & 0xFFFF); }

// Gives the size of the part of the raster that lies on its surface, in raster coordinates. A
// raster 10 wide at origin x 8 on a surface 12 wide gets a width of 4; one without a surface gets
// 0 by 0.
void _d3dRasterExtent(const D3DRaster* raster, int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (!raster || !raster->ext || !raster->ext->surface) return;
    const HvSurface* s = raster->ext->surface;
    *width = std::max(0, std::min(raster->raster.width, s->width - _d3dRasterOriginX(raster)));
    *height = std::max(0, std::min(raster->raster.height, s->height - _d3dRasterOriginY(raster)));
}

// ---------------------------------------------------------------- surfaces

int _d3dSurfaceCreate(D3DRaster* raster) {
    D3DDeviceState& s = state();
    if (!s.lpDD) return 0;
    HvSurfaceDesc desc{};
    desc.kind = hvSURFACE_OFFSCREEN;
    desc.memory = hvMEMORY_SYSTEM;
    desc.width = raster->raster.width;
    desc.height = raster->raster.height;
    desc.format = s.ddsdPrimary.format;
    HvSurface* surface = HvSurfaceCreate(s.lpDD, &desc);
    if (!surface) return 0;
    raster->ext->surface = surface;
    raster->ext->copy = nullptr;
    raster->ext->format->format = surface->format;
    raster->raster.depth = int32_t(surface->format.bits);
    raster->raster.stride = surface->pitch;
    raster->raster.deviceWord = 0;
    // Black is the transparent colour of the keyed copies.
    HvSurfaceSetColourKey(surface, 1, 0);
    return 1;
}

// Works in steps that can each fail: choose a format, make the surface, make its copy, get a
// handle. A failing step releases the surfaces made before it, because the caller's refuse() frees
// only the records.
int _d3dTextureCreate(D3DRaster* raster, uint32_t) {
    D3DDeviceState& s = state();
    if (!s.lpDD || !s.lpDevice) return 0;
    BaRaster& r = raster->raster;
    D3DRasterExt* ext = raster->ext;

    // The byte holds bits 8 to 15 of the creation flags; the mask drops the mipmap bit, so 0x82
    // becomes 0x8200 and then 0x0200, the 565 code.
    const uint32_t code = (uint32_t(r.formatCode) << 8) & d3dFORMAT_CODEMASK;
    const D3DSurfaceDesc* chosen;
    if (code == d3dFORMAT_1555 && s.bHas1555) {
        chosen = &s.ddsdTexture1555;
    } else if (code == d3dFORMAT_4444 && s.bHas4444) {
        chosen = &s.ddsdTexture4444;
    } else if (code == d3dFORMAT_565 && s.bHas565) {
        chosen = &s.ddsdTexture565;
    } else {
        chosen = &s.ddsdTexture;
        // The code is cleared but the mipmap request kept: 0x83 on a device without 4444 ends as
        // 0x80. The format really used is in ext->format.
        r.formatCode &= d3dFORMATBYTE_MIPMAP;
    }
    D3DSurfaceDesc desc = *chosen;
    desc.width = r.width;
    desc.height = r.height;
    desc.caps = (desc.caps & s.dwTextureCapsAnd) | s.dwTextureCapsOr;
    const bool needsKey = !(desc.format.flags & hvPF_ALPHA);
    int32_t levels = 1;
    if (r.formatCode & d3dFORMATBYTE_MIPMAP) {
        desc.caps |= d3dSCAPS_MIPMAP;
        // 256 by 64 gets 8 + 1 = 9 levels, and 64 by 256 gets 7.
        levels = _d3dLog2(r.width) + 1;  // the width alone decides
    } else {
        desc.caps &= ~d3dSCAPS_MIPMAP;
    }

    HvSurface* surface = _d3dSurfaceMake(s.lpDD, &desc, levels);
    if (!surface) return 0;
    ext->surface = surface;
    ext->format->format = surface->format;
    r.depth = int32_t(surface->format.bits);
    r.stride = surface->pitch;
    r.deviceWord = 0;

    if (s.bSystemMemoryCopies) {
        D3DSurfaceDesc copyDesc = desc;
        // The copy has the texture's size, format and level count; only the memory it asks for
        // differs. A rectangle of one therefore matches the same rectangle of the other at unlock.
        copyDesc.caps &= ~(d3dSCAPS_VIDEOMEMORY | d3dSCAPS_LOCALVIDMEM | d3dSCAPS_NONLOCALVIDMEM);
        copyDesc.caps |= d3dSCAPS_SYSTEMMEMORY;
        ext->copy = _d3dSurfaceMake(s.lpDD, &copyDesc, levels);
        if (!ext->copy) {
            releaseSurface(ext->surface);
            return 0;
        }
    }
    raster->lockMode = 0;
    if (needsKey) HvSurfaceSetColourKey(surface, 1, 0);

    // The handle is the last step that can fail. Joining the chain comes after it, so no failure
    // path has to take the raster off the chain again.
    ext->textureHandle = _d3dTextureGetHandle(s.lpDevice, surface);
    if (!ext->textureHandle) {
        releaseSurface(ext->copy);
        releaseSurface(ext->surface);
        return 0;
    }
    _d3dTexChainAdd(raster);
    return 1;
}

// ---------------------------------------------------------------- locks

int _d3dTexturesNeedCopies() {
    return (state().d3dHalCaps.deviceFlags & (hvDEVICE_TEXTURE_SYSTEM | hvDEVICE_TEXTURE_NONLOCAL))
               ? 0
               : 1;
}

HvSurface* _d3dRasterLockSurface(const D3DRaster* raster) {
    if (!raster || !raster->ext) return nullptr;
    if (_d3dTexturesNeedCopies() && raster->ext->copy) return raster->ext->copy;
    return raster->ext->surface;
}

// Returns the address of the raster's own (0, 0), not the surface's. The device word, stride and
// lock mode change only once the lock has succeeded, so a refused second lock leaves the first
// one's values intact.
uint8_t* _d3dRasterLock(D3DRaster* raster, uint32_t mode) {
    HvSurface* surface = _d3dRasterLockSurface(raster);
    if (!surface) return nullptr;
    const int32_t x = _d3dRasterOriginX(raster), y = _d3dRasterOriginY(raster);
    if (x >= surface->width || y >= surface->height) return nullptr;
    D3DSurfaceDesc desc;
    uint8_t* pixels = _d3dSurfaceLock(surface, &desc);
    if (!pixels) return nullptr;
    const int32_t bytesPerPixel = std::max(0, (raster->raster.depth + 7) / 8);
    // For origin (6, 4), a pitch of 32 and 2 bytes per pixel this adds 4 * 32 + 6 * 2 = 140 bytes.
    pixels += size_t(y) * size_t(desc.pitch) + size_t(x) * size_t(bytesPerPixel);
    raster->raster.deviceWord = reinterpret_cast<uintptr_t>(pixels);
    raster->raster.stride = desc.pitch;
    raster->lockMode = mode;
    return pixels;
}

int _d3dRasterUnlock(D3DRaster* raster) {
    if (!raster || !raster->ext) return 0;
    D3DRasterExt* ext = raster->ext;
    // This is the same test that _d3dRasterLockSurface makes, so the surface unlocked is the one
    // that was locked.
    if (_d3dTexturesNeedCopies() && ext->copy) {
        if (!_d3dSurfaceUnlock(ext->copy)) return 0;
        // Only these two modes send the copy's pixels to the surface; read and internal locks end
        // without a transfer. The copy is already unlocked here, before the blit reads it.
        if (raster->lockMode == d3dLOCK_WRITE || raster->lockMode == d3dLOCK_READWRITE) {
            // The raster's own rectangle of its surface: a sub-raster's
            // writes go back where they were made.
            const HvRect area{_d3dRasterOriginX(raster), _d3dRasterOriginY(raster),
                              raster->raster.width, raster->raster.height};
            if (!HvBlit(ext->surface, &area, ext->copy, &area, 0))
                _d3dSurfaceCopy(ext->surface, ext->copy);
        }
    } else if (!_d3dSurfaceUnlock(ext->surface)) {
        return 0;
    }
    raster->raster.deviceWord = 0;
    raster->lockMode = 0;
    return 1;
}

// ---------------------------------------------------------------- slots

int32_t D3DRasterSetFormat(void*, void* b, intptr_t c) {
    D3DRaster* raster = rasterOf(b);
    if (!raster) return 0;
    BaRaster& r = raster->raster;
    const uint32_t flags = uint32_t(c);
    // Depth 0 stands for 16 and any other depth is refused. The type and private flags are written
    // before the code is checked, so a refusal can leave them changed.
    if (r.depth == 0) r.depth = 16;
    if (r.depth != 16) return 0;
    r.type = uint8_t(flags & baRASTERTYPEMASK);
    r.privateFlags = uint8_t(flags & baRASTERPRIVATEMASK);
    uint32_t code = flags & 0xFF00;
    if (r.type <= 3) {
        const uint32_t fallback = defaultCode(r.type);
        // These types accept their own default or no code at all: 0x701 passes for a z-buffer,
        // 0x201 is refused.
        if (code != 0 && code != fallback) return 0;
        r.formatCode = uint8_t(fallback >> 8);
    } else if (r.type == baRASTERTYPETEXTURE) {
        // Any code, with the mipmap flag; none asks for the default.
        if (!(code & d3dFORMAT_CODEMASK)) code |= defaultCode(r.type);
        // 0x8004 names no code, so it becomes 0x8100 and the byte 0x81. Types above 4 keep the
        // byte they came with.
        r.formatCode = uint8_t(code >> 8);
    }
    return 1;
}

// Checks the request, attaches the two records, then gives the raster a surface by its type. On
// failure ext is null again, so a refused raster can still go to D3DRasterDestroy.
int32_t D3DRasterCreate(void*, void* b, intptr_t c) {
    D3DRaster* raster = rasterOf(b);
    if (!raster) return 0;
    BaRaster& r = raster->raster;
    const uint32_t flags = uint32_t(c);
    r.type = uint8_t(flags & baRASTERTYPEMASK);
    r.privateFlags = uint8_t(flags & baRASTERPRIVATEMASK);
    r.deviceWord = 0;
    raster->origin = 0;
    raster->ext = nullptr;
    raster->translucency = 0;
    raster->lockMode = 0;
    if (r.width < 0 || r.height < 0) return 0;
    if (!D3DRasterSetFormat(nullptr, raster, c)) return 0;

    D3DDeviceState& s = state();
    D3DRasterExt* ext = _d3dRasterExtCreate();
    D3DPixelFormat* format = _d3dPixelFormatCreate(&s.ddsdPrimary.format);
    if (!ext || !format) {
        _d3dRasterExtFree(ext);
        _d3dPixelFormatRelease(format);
        return 0;
    }
    // The records are attached before any surface is made because the creators write through
    // raster->ext and its format.
    ext->format = format;
    raster->ext = ext;

    // An empty raster is valid: the flag set here is what D3DRasterShareRegion requires of a
    // raster that is to take a region.
    if (r.width == 0 || r.height == 0) {
        // Waits for a share.
        r.privateFlags = d3dRASTERNOSURFACE;
        r.stride = 0;
        return 1;
    }
    const bool noSurface = flags & d3dRASTERNOSURFACE;
    switch (r.type) {
    case 0:
    case 3:
        if (noSurface) return 1;
        return _d3dSurfaceCreate(raster) ? 1 : refuse(raster);
    case baRASTERTYPEZBUFFER: wrapDeviceSurface(raster, s.lpZBuffer, s.ddsdZBuffer); return 1;
    case baRASTERTYPECAMERA: wrapDeviceSurface(raster, s.lpBackBuffer, s.ddsdBackBuffer); return 1;
    case baRASTERTYPETEXTURE:
        // D3DRasterSetFormat filled in a default code when none was named. The caller's byte is
        // put back, so that flags 0x0004 reach _d3dTextureCreate with no code and get the device's
        // default texture format instead of 1555.
        r.formatCode = uint8_t(flags >> 8);
        if (noSurface) return 1;
        return _d3dTextureCreate(raster, flags) ? 1 : refuse(raster);
    default: return 1;
    }
}

int32_t D3DRasterDestroy(void*, void* b, intptr_t) {
    D3DRaster* raster = rasterOf(b);
    if (!raster) return 0;
    D3DDeviceState& s = state();
    // The texture is unbound before its handle and surface are released further down, so the
    // device is not left drawing with a handle that is gone.
    if (s.renderStates.pTextureRaster == raster) {
        if (s.lpDevice) D3DRenderStateSet(baRENDERSTATETEXTURERASTER, 0);
        s.renderStates.pTextureRaster = nullptr;
    }
    if (s.pRenderTarget == raster) s.pRenderTarget = nullptr;
    if (D3DRasterExt* ext = raster->ext) {
        if (raster->raster.deviceWord) _d3dRasterUnlock(raster);
        // The flag separates rasters that own their surfaces from wrapped device surfaces and
        // sub-rasters, which release at most the references a share took.
        if (!(raster->raster.privateFlags & d3dRASTERNOSURFACE)) {
            if (ext->textureHandle && s.lpDevice)
                _d3dTextureReleaseHandle(s.lpDevice, ext->textureHandle);
            ext->textureHandle = 0;
            releaseSurface(ext->surface);
            releaseSurface(ext->copy);
        } else {
            giveBackShare(ext);
        }
        _d3dTexChainRemove(raster);
        _d3dPixelFormatRelease(ext->format);
        _d3dRasterExtFree(ext);
        raster->ext = nullptr;
    }
    raster->raster.deviceWord = 0;
    raster->raster.type = 0;
    raster->raster.stride = 0;
    raster->raster.width = 0;
    raster->raster.height = 0;
    return 1;
}

int32_t D3DRasterGetPixels(void* a, void* b, intptr_t) {
    D3DRaster* raster = rasterOf(b);
    if (!a || !raster) return 0;
    void** out = static_cast<void**>(a);
    // The caller's array needs room for two pointers; the second is null while the raster is not
    // locked.
    out[0] = raster;
    out[1] = reinterpret_cast<void*>(raster->raster.deviceWord);
    return 1;
}

int32_t D3DRasterLock(void* a, void* b, intptr_t c) {
    D3DRaster* raster = rasterOf(b);
    if (!a || !raster) return 0;
    uint8_t* pixels = _d3dRasterLock(raster, uint32_t(c));
    if (!pixels) return 0;
    *static_cast<void**>(a) = pixels;
    return 1;
}

int32_t D3DRasterUnlock(void*, void* b, intptr_t) { return _d3dRasterUnlock(rasterOf(b)); }

int32_t D3DRasterClearRect(void*, void* b, intptr_t c) {
    D3DDeviceState& s = state();
    D3DRaster* target = s.pRenderTarget;
    const auto* rect = static_cast<const BaRect*>(b);
    if (!target || !rect) return 0;

    // Cut to the part of the target that its surface holds.
    int32_t width, height;
    _d3dRasterExtent(target, &width, &height);
    // The 64-bit sums keep x + width from overflowing. A rectangle at x 600, 100 wide, on a
    // 640-wide target runs to 640, so w is 40.
    const int64_t x0 = std::max<int64_t>(rect->x, 0), y0 = std::max<int64_t>(rect->y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(rect->x) + rect->width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(rect->y) + rect->height, height);
    const int32_t w = int32_t(std::max<int64_t>(0, x1 - x0));
    const int32_t h = int32_t(std::max<int64_t>(0, y1 - y0));
    HvSurface* surface = target->ext ? target->ext->surface : nullptr;
    const uint16_t value = uint16_t(uint32_t(c) & 0xFFFF);

    switch (target->raster.type) {
    case baRASTERTYPEZBUFFER: {
        HrDepthTarget depth;
        if (!surface || surface->locked || !HrDepthTargetFromSurface(surface, &depth)) return 0;
        const HrRect area{int32_t(x0) + s.nTargetOriginX, int32_t(y0) + s.nTargetOriginY, w, h};
        // Far, whatever the value.
        if (HrFrame* frame = recordingFrame(surface); frame && HrFrameClearDepth(frame, &depth, &area, 0xFFFF))
            return 1;
        return HrClearDepth(&depth, &area, 0xFFFF);
    }
    case baRASTERTYPECAMERA: {
        if (!surface) return 0;
        if (w == 0 || h == 0) return 1;
        const HvRect area{int32_t(x0) + s.nTargetOriginX, int32_t(y0) + s.nTargetOriginY, w, h};
        HrColorTarget colour;
        HrFrame* frame = recordingFrame(surface);
        if (frame && HrColorTargetFromSurface(surface, &colour)) {
            const HrRect r{area.x, area.y, area.w, area.h};
            if (HrFrameClearColor(frame, &colour, &r, value)) return 1;
        }
        return HvFill(surface, &area, value);
    }
    default: {
        if (w == 0 || h == 0) return 1;
        // The lock applies the target's origin.
        uint8_t* pixels = _d3dRasterLock(target, d3dLOCK_INTERNAL);
        if (!pixels) return 1;
        const size_t stride = size_t(target->raster.stride);
        for (int64_t y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(pixels + size_t(y) * stride) + x0;
            std::fill(row, row + w, value);
        }
        _d3dRasterUnlock(target);
        return 1;
    }
    }
}

int32_t D3DRasterClear(void*, void*, intptr_t c) {
    D3DRaster* target = state().pRenderTarget;
    if (!target) return 0;
    BaRect all{0, 0, target->raster.width, target->raster.height};
    return D3DRasterClearRect(nullptr, &all, c);
}

int32_t D3DRasterShareRegion(void* a, void* b, intptr_t c) {
    D3DRaster* raster = rasterOf(a);
    D3DRaster* parent = rasterOf(b);
    const auto* rect = reinterpret_cast<const BaRect*>(c);
    if (!raster || !parent || !rect || raster == parent) return 0;
    if (!raster->ext || !parent->ext || !parent->ext->format) return 0;
    // Only a raster without a surface of its own, and not locked.
    if (!(raster->raster.privateFlags & d3dRASTERNOSURFACE) || raster->raster.deviceWord) return 0;
    // Widened to 64 bits so that the sums with width and height below cannot wrap past the bounds
    // check.
    const int64_t x = rect->x, y = rect->y, w = rect->width, h = rect->height;
    if (x < 0 || y < 0 || w < 0 || h < 0) return 0;
    if (x + w > parent->raster.width || y + h > parent->raster.height) return 0;
    // Origins add up, so a view of a view refers straight to the surface: parent (8, 2) plus (1,
    // 3) gives (9, 5). Each part must fit the 16 bits it gets in the packed origin.
    const int64_t originX = _d3dRasterOriginX(parent) + x, originY = _d3dRasterOriginY(parent) + y;
    if (originX > 0xFFFF || originY > 0xFFFF) return 0;

    // The parent's surfaces and format are taken before the previous
    // share's are given back: they may be the same.
    D3DRasterExt* ext = raster->ext;
    HvSurface* surface = parent->ext->surface;
    HvSurface* copy = parent->ext->copy;
    if (surface) HvSurfaceAddRef(surface);
    if (copy) HvSurfaceAddRef(copy);
    D3DPixelFormat* old = ext->format;
    ext->format = parent->ext->format;
    ext->format->refCount++;
    _d3dPixelFormatRelease(old);
    giveBackShare(ext);

    // The private flags are left alone: d3dRASTERNOSURFACE must stay set, both for another share
    // and for destruction to reach giveBackShare.
    BaRaster& r = raster->raster;
    r.width = int32_t(w);
    r.height = int32_t(h);
    r.stride = parent->raster.stride;
    r.depth = parent->raster.depth;
    r.type = parent->raster.type;
    r.formatCode = parent->raster.formatCode;
    r.deviceWord = 0;
    ext->surface = surface;
    ext->copy = copy;
    ext->sharesParent = 1;
    raster->origin = (uint32_t(originX) << 16) | uint32_t(originY);
    return 1;
}
