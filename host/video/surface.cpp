/*
 * Creates, shares, locks, loses, restores and flips surfaces, which hold 16-bit pixels in system
 * memory blocks whatever kind of memory they are charged to. A request is first turned into a
 * checked Plan, then built as a chain: a primary with its back buffers, a texture with its levels,
 * or a single surface. The chain's root carries the reference count and the count of restores to
 * refuse, and it alone is linked into the device's list. Creation and release keep the device's
 * list, surface count and memory use in step. Work that reads or moves pixels or drops the last
 * reference flushes the device's draws first.
 */
#include "host/video/video_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// HvSurfaceRestore writes this over lost pixels, so a caller that forgets to redraw sees a flat
// fill and not its old picture.
constexpr uint16_t kRestoredFill = 0xF81F;
constexpr int32_t kPitchAlign = 16;
// Both the address alignment and the unit of size: blockBytes rounds up to it because
// aligned_alloc may demand a size that is a multiple of the alignment.
constexpr size_t kBlockAlign = 64;

// v & (v - 1) clears the lowest set bit, so only a power of two leaves 0: 64 & 63 is 0, but 48 &
// 47 is 32. Zero and negatives are ruled out first.
bool pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Counts the halvings of the longer side down to 1, plus the full size: 256x64 allows 9 levels and
// 8x2 allows 4.
int32_t maxLevels(int32_t w, int32_t h) {
    int32_t side = std::max(w, h), n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

// Bytes per row, at two per pixel, rounded up to 16: a width of 5 needs 10 and gets 16, a width of
// 9 needs 18 and gets 32.
int32_t pitchFor(int32_t width) { return (width * 2 + kPitchAlign - 1) / kPitchAlign * kPitchAlign; }

size_t blockBytes(int32_t width, int32_t height) {
    size_t bytes = size_t(pitchFor(width)) * size_t(height);
    return (bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
}

bool textureFormatListed(const HvDevice* d, const HvPixelFormat& f) {
    for (int32_t i = 0; i < HvDeviceTextureFormatCount(d); ++i)
        if (HvFormatEqual(&d->driver.caps.textureFormats[i], &f)) return true;
    return false;
}

// The next surface of a chain: back buffers for the primary, levels for a
// texture.
HvSurface* chainNext(const HvSurface* s) { return s->nextBuffer ? s->nextBuffer : s->nextLevel; }

// The pitch is in bytes, so each row is found from the byte pointer before the cast. Padding after
// the row is left alone.
void fill16(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, uint16_t value) {
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(pixels + size_t(y) * size_t(pitch));
        std::fill_n(row, width, value);
    }
}

// What a description asks for, checked and completed.
struct Plan {
    uint32_t kind;
    uint32_t memory;
    int32_t width, height;
    HvPixelFormat format;
    int32_t count; // surfaces in the chain
};

// Defaults are filled in before the checks, so a default the device cannot serve is refused like
// an explicit choice. On false, p may be half filled and must not be used.
bool plan(const HvDevice* d, const HvSurfaceDesc& desc, Plan* p) {
    const HvCaps& caps = d->driver.caps;
    p->kind = desc.kind;
    p->memory = desc.memory;
    p->width = desc.width;
    p->height = desc.height;
    p->format = desc.format;
    p->count = 1;
    switch (desc.kind) {
    case hvSURFACE_PRIMARY:
        // A device has at most one primary at a time; releasing it clears d->primary and allows
        // another.
        if (!d->modeSet || d->primary) return false;
        if (desc.backBuffers < 0 || desc.backBuffers > hvMAX_BACK_BUFFERS) return false;
        if (p->memory == hvMEMORY_DEFAULT) p->memory = hvMEMORY_VIDEO;
        if (p->memory != hvMEMORY_VIDEO) return false;
        // The description's size and format are ignored for a primary: they follow the display
        // mode and the driver.
        p->width = d->mode.width;
        p->height = d->mode.height;
        p->format = caps.displayFormat;
        p->count = 1 + desc.backBuffers;
        break;
    case hvSURFACE_OFFSCREEN:
        if (p->memory == hvMEMORY_DEFAULT) p->memory = hvMEMORY_SYSTEM;
        if (p->format.bits == 0) p->format = caps.displayFormat;
        if (!(p->format.flags & hvPF_RGB)) return false;
        break;
    case hvSURFACE_TEXTURE: {
        if (p->memory == hvMEMORY_DEFAULT) {
            // Preference runs from system through nonlocal to video memory, by what the device can
            // texture from.
            p->memory = (caps.deviceFlags & hvDEVICE_TEXTURE_SYSTEM)     ? hvMEMORY_SYSTEM
                        : (caps.deviceFlags & hvDEVICE_TEXTURE_NONLOCAL) ? hvMEMORY_NONLOCAL
                                                                         : hvMEMORY_VIDEO;
        }
        if (p->format.bits == 0) {
            if (HvDeviceTextureFormatCount(d) == 0) return false;
            p->format = caps.textureFormats[0];
        }
        if (!textureFormatListed(d, p->format)) return false;
        // A limit of 0 or less means the driver sets none.
        if (caps.maxTextureWidth > 0 && p->width > caps.maxTextureWidth) return false;
        if (caps.maxTextureHeight > 0 && p->height > caps.maxTextureHeight) return false;
        if (p->width < caps.minTextureWidth || p->height < caps.minTextureHeight) return false;
        if ((caps.texture & hvTEX_POW2) && !(pow2(p->width) && pow2(p->height))) return false;
        int32_t levels = desc.levels == 0 ? 1 : desc.levels;
        // Sides are checked here as well as at the end, so that maxLevels is asked only about real
        // sizes.
        if (levels < 1 || p->width < 1 || p->height < 1 ||
            levels > maxLevels(p->width, p->height))
            return false;
        p->count = levels;
        break;
    }
    case hvSURFACE_ZBUFFER:
        if (p->memory == hvMEMORY_DEFAULT) p->memory = hvMEMORY_VIDEO;
        if (p->format.bits == 0) p->format = hvFormatZ16;
        if (!(p->format.flags & hvPF_ZBUFFER)) return false;
        break;
    default: return false; // back buffers come with their primary only
    }
    if (!HvFormatIsValid(&p->format)) return false;
    // This must precede the budget lookup, and HvSurfaceCreate later uses the same value as an
    // index into device->used.
    if (p->memory < hvMEMORY_SYSTEM || p->memory > hvMEMORY_NONLOCAL) return false;
    if (_hvMemoryBudget(d, p->memory) == 0) return false; // the device has no such memory
    return p->width >= 1 && p->height >= 1 && p->width <= hvMAX_SIDE &&
           p->height <= hvMAX_SIDE;
}

void freeOne(HvSurface* s) {
    std::free(s->pixels);
    delete s;
}

} // namespace

// All or nothing: the device is not changed until the whole chain exists, so a failure part way
// only has to free the surfaces made so far. The caller gets the root with one reference.
HvSurface* HvSurfaceCreate(HvDevice* device, const HvSurfaceDesc* desc) {
    if (!device || !desc) return nullptr;
    Plan p;
    if (!plan(device, *desc, &p)) return nullptr;

    uint64_t total = 0;
    for (int32_t i = 0; i < p.count; ++i) {
        int32_t w = p.kind == hvSURFACE_TEXTURE ? std::max(1, p.width >> i) : p.width;
        int32_t h = p.kind == hvSURFACE_TEXTURE ? std::max(1, p.height >> i) : p.height;
        total += blockBytes(w, h);
    }
    // The whole chain is charged at once, before anything is allocated; an exact fit is accepted.
    if (device->used[p.memory] + total > _hvMemoryBudget(device, p.memory)) return nullptr;

    HvSurface* root = nullptr;
    HvSurface* prev = nullptr;
    for (int32_t i = 0; i < p.count; ++i) {
        auto* s = new (std::nothrow) HvSurface{};
        if (s) {
            s->width = p.kind == hvSURFACE_TEXTURE ? std::max(1, p.width >> i) : p.width;
            s->height = p.kind == hvSURFACE_TEXTURE ? std::max(1, p.height >> i) : p.height;
            s->pitch = pitchFor(s->width);
            s->bytes = blockBytes(s->width, s->height);
            // The block comes from aligned_alloc, so freeOne returns it with std::free, while the
            // surface itself came from new.
            s->pixels = static_cast<uint8_t*>(std::aligned_alloc(kBlockAlign, s->bytes));
            if (!s->pixels) {
                delete s;
                s = nullptr;
            }
        }
        if (!s) {
            for (HvSurface* t = root; t;) {
                HvSurface* next = chainNext(t);
                freeOne(t);
                t = next;
            }
            return nullptr;
        }
        std::memset(s->pixels, 0, s->bytes);
        s->format = p.format;
        s->memory = p.memory;
        s->device = device;
        if (p.kind == hvSURFACE_PRIMARY) {
            s->kind = i == 0 ? hvSURFACE_PRIMARY : hvSURFACE_BACKBUFFER;
        } else {
            s->kind = p.kind;
            s->level = i;
        }
        if (!root) {
            root = s;
        } else if (p.kind == hvSURFACE_PRIMARY) {
            prev->nextBuffer = s;
        } else {
            prev->nextLevel = s;
        }
        // Every member points to the root, and the root to itself, so a reference can be taken or
        // dropped through any member.
        s->root = root;
        prev = s;
    }

    root->refCount = 1;
    root->nextInDevice = device->surfaces;
    if (device->surfaces) device->surfaces->prevInDevice = root;
    device->surfaces = root;
    // Counts chains, not members: a texture with nine levels adds one.
    device->surfaceCount++;
    device->used[p.memory] += total;
    if (p.kind == hvSURFACE_PRIMARY) device->primary = root;
    return root;
}

int32_t HvSurfaceAddRef(HvSurface* surface) {
    if (!surface) return 0;
    return ++surface->root->refCount;
}

// Drops one reference of the whole chain and returns what is left. The last one releases attached
// z-buffers, unlinks the chain, frees its members and may end the device.
int32_t HvSurfaceRelease(HvSurface* surface) {
    if (!surface) return 0;
    HvSurface* root = surface->root;
    if (root->refCount <= 0) return 0;
    // The flush has to run while the chain and its pixels still exist.
    if (root->refCount == 1) _hvFlushDraws(root->device);
    if (--root->refCount > 0) return root->refCount;

    HvDevice* device = root->device;
    for (HvSurface* s = root; s; s = chainNext(s)) {
        // Done before unlinking: releasing a z-buffer may take it out of the same device list and
        // change this root's neighbours. This chain is still in surfaceCount meanwhile.
        if (s->zBuffer) {
            HvSurface* z = s->zBuffer;
            s->zBuffer = nullptr;
            HvSurfaceRelease(z);
        }
    }
    if (root->prevInDevice) root->prevInDevice->nextInDevice = root->nextInDevice;
    else device->surfaces = root->nextInDevice;
    if (root->nextInDevice) root->nextInDevice->prevInDevice = root->prevInDevice;
    if (device->primary == root) device->primary = nullptr;
    uint64_t bytes = 0;
    // Copied now because the loop below frees the root.
    uint32_t memory = root->memory;
    for (HvSurface* s = root; s;) {
        HvSurface* next = chainNext(s);
        bytes += s->bytes;
        freeOne(s);
        s = next;
    }
    device->used[memory] -= bytes;
    device->surfaceCount--;
    // Last, because the device may be gone afterwards.
    _hvDeviceMaybeFree(device);
    return 0;
}

HvSurface* HvSurfaceGetBackBuffer(HvSurface* primary) {
    if (!primary || primary->kind != hvSURFACE_PRIMARY) return nullptr;
    return primary->nextBuffer;
}

// Levels count from the surface given, so asking level 1 for its level 1 gives level 2 of the
// chain. Past the end the result is null, and no reference is added.
HvSurface* HvSurfaceGetLevel(HvSurface* surface, int32_t level) {
    if (level < 0) return nullptr;
    HvSurface* s = surface;
    for (int32_t i = 0; i < level && s; ++i) s = s->nextLevel;
    return s;
}

// A null zBuffer detaches the present one. The target holds a reference to what is attached.
int HvSurfaceAttachZ(HvSurface* target, HvSurface* zBuffer) {
    if (!target || target->kind == hvSURFACE_ZBUFFER) return 0;
    if (zBuffer) {
        if (zBuffer->kind != hvSURFACE_ZBUFFER || zBuffer->device != target->device ||
            zBuffer->width != target->width || zBuffer->height != target->height)
            return 0;
        // The new reference is taken before the old is dropped. Attaching the same z-buffer again
        // then takes its count from 1 to 2 and back; the other order would free it at 0.
        HvSurfaceAddRef(zBuffer);
    }
    HvSurface* old = target->zBuffer;
    target->zBuffer = zBuffer;
    if (old) HvSurfaceRelease(old);
    return 1;
}

// Applies to this surface only, not its chain. A key above 16 bits is refused even when disabling.
int HvSurfaceSetColourKey(HvSurface* surface, int enable, uint32_t key) {
    if (!surface || surface->kind == hvSURFACE_ZBUFFER || key > 0xFFFF) return 0;
    surface->hasColourKey = enable ? 1 : 0;
    surface->colourKey = enable ? key : 0;
    return 1;
}

// Locks one member, not the chain. HvSurfaceFlip refuses while a buffer is locked, so the returned
// pointer stays with this surface until it is unlocked. On refusal, pitch is left unwritten.
void* HvSurfaceLock(HvSurface* surface, uint32_t flags, int32_t* pitch) {
    if (!surface) return nullptr;
    _hvFlushDraws(surface->device);
    if (surface->lost || surface->locked) return nullptr;
    if (flags & ~(hvLOCK_READ | hvLOCK_WRITE)) return nullptr;
    surface->locked = 1;
    surface->lockFlags = flags;
    if (pitch) *pitch = surface->pitch;
    return surface->pixels;
}

int HvSurfaceUnlock(HvSurface* surface) {
    if (!surface || !surface->locked) return 0;
    surface->locked = 0;
    surface->lockFlags = 0;
    return 1;
}

int HvSurfaceIsLost(const HvSurface* surface) { return surface && surface->lost ? 1 : 0; }

// Restores the whole chain through any member. If nothing is lost it succeeds at once and does not
// use up a pending failure.
int HvSurfaceRestore(HvSurface* surface) {
    if (!surface) return 0;
    _hvFlushDraws(surface->device);
    HvSurface* root = surface->root;
    bool anyLost = false;
    for (HvSurface* s = root; s; s = chainNext(s)) anyLost = anyLost || s->lost;
    if (!anyLost) return 1;
    // With a count of 2, two calls fail and leave the chain lost, and the third restores it.
    if (root->restoreFailures > 0) {
        root->restoreFailures--;
        return 0;
    }
    for (HvSurface* s = root; s; s = chainNext(s)) {
        if (!s->lost) continue;
        fill16(s->pixels, s->pitch, s->width, s->height, kRestoredFill);
        s->lost = 0;
    }
    return 1;
}

int HvSurfaceMarkLost(HvSurface* surface) {
    if (!surface) return 0;
    _hvFlushDraws(surface->device);
    for (HvSurface* s = surface->root; s; s = chainNext(s)) s->lost = 1;
    return 1;
}

int HvSurfaceFailRestores(HvSurface* surface, int32_t count) {
    if (!surface || count < 0) return 0;
    surface->root->restoreFailures = count;
    return 1;
}

// Checks every buffer before moving anything, so a refused flip leaves the pictures where they
// were.
int HvSurfaceFlip(HvSurface* primary) {
    if (!primary || primary->kind != hvSURFACE_PRIMARY || !primary->nextBuffer) return 0;
    _hvFlushDraws(primary->device);
    for (HvSurface* s = primary; s; s = s->nextBuffer)
        if (s->lost || s->locked) return 0;
    // Each buffer takes the picture of the one behind it; the front's
    // picture goes to the last back buffer.
    uint8_t* front = primary->pixels;
    HvSurface* s = primary;
    // Only the pixel pointers move, so callers' surface pointers stay valid: blocks A, B, C become
    // B, C, A. This works because all buffers of a primary share one size and pitch.
    for (; s->nextBuffer; s = s->nextBuffer) s->pixels = s->nextBuffer->pixels;
    s->pixels = front;
    // Shown after the exchange, when the primary already holds the new picture.
    _hvPresenterShow(&primary->device->presenter, primary);
    return 1;
}
