// Surface helpers of the device: making surfaces from descriptions, whole-
// surface locks, the row copy, and the rewriting of textures after a focus
// return.
#include "platform/d3d/d3d_internal.h"

#include "host/window/window.h"

#include <algorithm>
#include <cstring>

// Picks the memory for the caps bits, testing the narrower claim first. _d3dSurfaceDescribe
// reports a non-local surface with both VIDEOMEMORY and NONLOCALVIDMEM, so testing the video bits
// before the non-local one would turn such a description into local video memory when a surface is
// made from it. Caps without a memory bit leave the choice to hvMEMORY_DEFAULT.
uint32_t d3dSurfaceMemory(uint32_t caps) {
    if (caps & d3dSCAPS_SYSTEMMEMORY) return hvMEMORY_SYSTEM;
    if (caps & d3dSCAPS_NONLOCALVIDMEM) return hvMEMORY_NONLOCAL;
    if (caps & (d3dSCAPS_VIDEOMEMORY | d3dSCAPS_LOCALVIDMEM)) return hvMEMORY_VIDEO;
    return hvMEMORY_DEFAULT;
}

HvSurface* _d3dSurfaceMake(HvDevice* device, const D3DSurfaceDesc* desc, int32_t levels) {
    if (!device || !desc) return nullptr;
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_TEXTURE;
    d.memory = d3dSurfaceMemory(desc->caps);
    d.width = desc->width;
    d.height = desc->height;
    d.format = desc->format;
    // The level count asked for counts only with the MIPMAP bit; without it the surface gets one
    // level whatever the caller passed.
    d.levels = (desc->caps & d3dSCAPS_MIPMAP) ? levels : 1;
    return HvSurfaceCreate(device, &d);
}

// Clears the description before looking at the surface, so a null surface yields an all-zero one
// instead of stale fields. A surface in default memory gets no memory bit.
void _d3dSurfaceDescribe(const HvSurface* surface, D3DSurfaceDesc* desc) {
    if (!desc) return;
    *desc = D3DSurfaceDesc{};
    if (!surface) return;
    switch (surface->memory) {
    case hvMEMORY_SYSTEM: desc->caps = d3dSCAPS_SYSTEMMEMORY; break;
    case hvMEMORY_VIDEO: desc->caps = d3dSCAPS_VIDEOMEMORY | d3dSCAPS_LOCALVIDMEM; break;
    case hvMEMORY_NONLOCAL: desc->caps = d3dSCAPS_VIDEOMEMORY | d3dSCAPS_NONLOCALVIDMEM; break;
    default: break;
    }
    if (surface->kind == hvSURFACE_TEXTURE) {
        desc->caps |= d3dSCAPS_TEXTURE;
        // Both tests are needed: the last level of a chain has no next level but a level above 0,
        // and the top level has level 0 but a next one. A texture of a single level fails both and
        // is not marked.
        if (surface->nextLevel || surface->level > 0) desc->caps |= d3dSCAPS_MIPMAP;
    }
    desc->width = surface->width;
    desc->height = surface->height;
    desc->pitch = surface->pitch;
    desc->format = surface->format;
}

namespace {

// Shared by the three lock calls, which differ only in flags. A null description is refused before
// the lock is taken, so no failure path leaves the surface locked, and a failed lock leaves the
// description zeroed.
uint8_t* lockWith(HvSurface* surface, D3DSurfaceDesc* desc, uint32_t flags) {
    if (!surface || !desc) return nullptr;
    *desc = D3DSurfaceDesc{};
    int32_t pitch = 0;
    auto* pixels = static_cast<uint8_t*>(HvSurfaceLock(surface, flags, &pitch));
    if (!pixels) return nullptr;
    _d3dSurfaceDescribe(surface, desc);
    // The pitch handed out by the lock replaces the one the describe call took from the surface
    // record; callers must step rows by this value.
    desc->pitch = pitch;
    return pixels;
}

}  // namespace

uint8_t* _d3dSurfaceLockRead(HvSurface* surface, D3DSurfaceDesc* desc) {
    return lockWith(surface, desc, hvLOCK_READ);
}

uint8_t* _d3dSurfaceLockWrite(HvSurface* surface, D3DSurfaceDesc* desc) {
    return lockWith(surface, desc, hvLOCK_WRITE);
}

uint8_t* _d3dSurfaceLock(HvSurface* surface, D3DSurfaceDesc* desc) {
    return lockWith(surface, desc, hvLOCK_READ | hvLOCK_WRITE);
}

int _d3dSurfaceUnlock(HvSurface* surface) { return surface && HvSurfaceUnlock(surface) ? 1 : 0; }

// Copies raw bytes with no conversion, so both surfaces need the same pixel format. Returns 0 when
// either lock fails.
int _d3dSurfaceCopy(HvSurface* destination, HvSurface* source) {
    D3DSurfaceDesc src, dst;
    const uint8_t* from = _d3dSurfaceLockRead(source, &src);
    if (!from) return 0;
    uint8_t* to = _d3dSurfaceLockWrite(destination, &dst);
    if (!to) {
        // The source is already locked here and must be released before giving up.
        _d3dSurfaceUnlock(source);
        return 0;
    }
    // Rows of the destination's width, never past the source's.
    const int32_t bytesPerPixel = int32_t((dst.format.bits + 7) / 8);
    // Bits round up to whole bytes: 15 or 16 bits give 2, so a row 8 pixels wide copies 16 bytes.
    // Each side then steps by its own pitch, which may be larger than that and differ between the
    // two.
    const size_t rowBytes = size_t(std::min(dst.width, src.width)) * size_t(bytesPerPixel);
    const int32_t rows = std::min(dst.height, src.height);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(to + size_t(y) * size_t(dst.pitch), from + size_t(y) * size_t(src.pitch),
                    rowBytes);
    _d3dSurfaceUnlock(destination);
    return _d3dSurfaceUnlock(source);
}

// Appends at the tail, which keeps the chain in the creation order that _d3dTexturesRestore
// follows. The element takes the surface pointer now, so the extension must have its surface
// before this call. If the allocation fails the raster still works, but the restore pass will not
// find it.
void _d3dTexChainAdd(D3DRaster* raster) {
    if (!raster || !raster->ext) return;
    auto* element = static_cast<D3DTexChainElement*>(_d3dAllocate(sizeof(D3DTexChainElement)));
    if (!element) {
        HwDebugOutput("Failed to malloc tex chain element\n");
        return;
    }
    element->next = nullptr;
    element->surface = raster->ext->surface;
    element->ext = raster->ext;
    // Starting from the address of the head pointer lets an empty chain and a filled one be
    // handled the same way.
    D3DTexChainElement** tail = &D3DGetState()->pTexChain;
    while (*tail) tail = &(*tail)->next;
    *tail = element;
}

// Matches on the extension, not the raster, so it has to run while raster->ext is still set.
void _d3dTexChainRemove(D3DRaster* raster) {
    if (!raster || !raster->ext) return;
    D3DTexChainElement** link = &D3DGetState()->pTexChain;
    while (*link) {
        D3DTexChainElement* element = *link;
        // After unlinking, link stays where it is because it already points at the following
        // element; it moves on only past elements that are kept.
        if (element->ext == raster->ext) {
            *link = element->next;
            _d3dFree(element);
        } else {
            link = &element->next;
        }
    }
}

int _d3dTexChainReset() {
    D3DGetState()->pTexChain = nullptr;
    return 1;
}

void _d3dTexChainClose() {}

namespace {

// One level from its system-memory copy: a blit, else the row copy.
void rewriteLevel(HvSurface* surface, HvSurface* copy, const HvRect& area) {
    // The area limits only the blit. The row copy works out its extent from the two surfaces.
    if (!HvBlit(surface, &area, copy, &area, 0)) _d3dSurfaceCopy(surface, copy);
}

// Every level of a texture from its copy, level by level.
void rewriteFromCopy(HvSurface* surface, HvSurface* copy) {
    HvRect area{0, 0, surface->width, surface->height};
    rewriteLevel(surface, copy, area);
    for (;;) {
        // The texture decides how many levels are needed, so extra levels in the copy are ignored.
        // A copy that runs out early ends the work, and the levels already rewritten stay.
        HvSurface* level = surface->nextLevel;
        if (!level) return;
        HvSurface* copyLevel = copy->nextLevel;
        if (!copyLevel) {
            HwDebugOutput("Mipmap pair wrong in restore\n");
            return;
        }
        // The shorter side of an oblong texture can reach 0: 16x4 goes to 8x2, 4x1, then 2x0.
        // Should the blit refuse such an area, the row copy still takes the level's own size.
        area.w >>= 1;
        area.h >>= 1;
        rewriteLevel(level, copyLevel, area);
        surface = level;
        copy = copyLevel;
    }
}

// A texture without a copy keeps what the restore left in it: its levels
// are only locked and unlocked.
void touchLevels(HvSurface* surface) {
    for (HvSurface* level = surface; level; level = level->nextLevel) {
        D3DSurfaceDesc desc;
        if (_d3dSurfaceLockWrite(level, &desc)) _d3dSurfaceUnlock(level);
    }
}

}  // namespace

// Runs the ramp texture first, then the chain. A ramp that fails to restore does not stop the
// chain, unlike a failing chain element.
void _d3dTexturesRestore() {
    D3DDeviceState* s = D3DGetState();
    if (s->lpRampTexture && HvSurfaceRestore(s->lpRampTexture) && s->lpRampTextureCopy) {
        HvRect all{0, 0, s->lpRampTexture->width, s->lpRampTexture->height};
        if (!HvBlit(s->lpRampTexture, &all, s->lpRampTextureCopy, &all, 0))
            _d3dSurfaceCopy(s->lpRampTexture, s->lpRampTextureCopy);
    }
    // The textures in creation order; one that cannot be restored ends the
    // pass, and the rest wait for the next focus return.
    for (D3DTexChainElement* e = s->pTexChain; e; e = e->next) {
        // Textures restored by an earlier, interrupted pass are passed over here, so a later pass
        // picks up at the ones still lost.
        if (!HvSurfaceIsLost(e->surface)) continue;
        if (!HvSurfaceRestore(e->surface)) return;
        // The copy is looked up through the extension at this moment, not remembered in the chain
        // element.
        if (e->ext && e->ext->copy) rewriteFromCopy(e->surface, e->ext->copy);
        else touchLevels(e->surface);
    }
}

uint32_t _d3dRasterGetTextureHandle(const D3DRaster* raster) {
    return raster && raster->ext ? raster->ext->textureHandle : 0;
}

// Answers from the raster's pixel-format record, not from the surface; a raster lacking the
// extension or the record counts as having no alpha.
int _d3dRasterHasAlpha(const D3DRaster* raster) {
    if (!raster || !raster->ext || !raster->ext->format) return 0;
    return (raster->ext->format->format.flags & hvPF_ALPHA) ? 1 : 0;
}
