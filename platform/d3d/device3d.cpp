// The 3D device under the render states and the drawing: the states as
// sent, the viewport, the texture handles and the scene.
#include "platform/d3d/d3d_internal.h"

#include <cstring>

namespace {

// The draw flush callback. The device pointer given at registration comes back as a void pointer
// and its frame is used unchecked, so the callback may stay registered only while that frame
// exists.
void flushDraws(void* device) { HrFrameFlush(static_cast<D3DRenderDevice*>(device)->frame); }

}  // namespace

// Returns 1 on success. Both refusals come before the first write to *device, so a failed call
// leaves the caller's structure as it was.
int _d3dDeviceCreate(D3DRenderDevice* device, HvDevice* video, HvSurface* target) {
    if (!device || !video || !target) return 0;
    const HvCaps* caps = HvDeviceGetCaps(video);
    if (!caps || !(caps->deviceFlags & hvDEVICE_3D)) return 0;
    *device = D3DRenderDevice{};
    device->video = video;
    device->target = target;
    HrContextInit(&device->raster);
    const int32_t threads = HrThreadsFromEnvironment();
    // With one thread or fewer, or when the frame cannot be created, frame stays null and no flush
    // is registered; neither case fails the call.
    device->frame = threads > 1 ? HrFrameCreate(threads) : nullptr;
    if (device->frame) HvDeviceSetDrawFlush(video, flushDraws, device);
    return 1;
}

void _d3dDeviceRelease(D3DRenderDevice* device) {
    if (!device) return;
    // A scene left unfinished is not drawn.
    if (device->frame) {
        // The callback is taken off before the frame is destroyed, because it reads device->frame.
        HvDeviceSetDrawFlush(device->video, nullptr, nullptr);
        HrFrameDestroy(device->frame);
        device->frame = nullptr;
    }
    // Gives back the reference each occupied slot took in _d3dTextureGetHandle; slots emptied by a
    // handle release are null and skipped.
    for (int32_t i = 0; i < device->textureCapacity; ++i) {
        if (device->textures[i]) HvSurfaceRelease(device->textures[i]);
    }
    _d3dFree(device->textures);
    *device = D3DRenderDevice{};
}

int _d3dDeviceSetRenderState(D3DRenderDevice* device, uint32_t state, uint32_t value) {
    if (!device || state >= d3dSTATE_COUNT) return 0;
    device->stateCalls++;
    device->states[state] = value;
    // The combined address state overwrites both axes, so the latest call wins: setting U
    // afterwards changes U alone.
    if (state == d3dSTATE_TEXTUREADDRESS) {
        device->states[d3dSTATE_TEXTUREADDRESSU] = value;
        device->states[d3dSTATE_TEXTUREADDRESSV] = value;
    }
    return 1;
}

void _d3dDeviceSetFogMode(D3DRenderDevice* device, uint32_t mode) {
    if (device) device->fogMode = mode;
}

int _d3dDeviceSetViewport(D3DRenderDevice* device, D3DViewport* viewport) {
    if (!device) return 0;
    device->viewport = viewport;
    return 1;
}

// A handle is the slot index plus one, which leaves 0 for failure. A texture already in the table
// gets its old handle without another reference.
uint32_t _d3dTextureGetHandle(D3DRenderDevice* device, HvSurface* texture) {
    if (!device || !texture || texture->kind != hvSURFACE_TEXTURE) return 0;
    int32_t free = -1;
    for (int32_t i = 0; i < device->textureCapacity; ++i) {
        if (device->textures[i] == texture) return uint32_t(i + 1);
        // The scan goes on past the first free slot, since the texture may sit in a later one.
        if (!device->textures[i] && free < 0) free = i;
    }
    if (free < 0) {
        // The table starts at 64 slots and doubles: the 65th texture makes it 128 and gets slot
        // 64, handle 65.
        int32_t capacity = device->textureCapacity ? device->textureCapacity * 2 : 64;
        auto* grown = static_cast<HvSurface**>(
            _d3dResize(device->textures, size_t(capacity) * sizeof(HvSurface*)));
        if (!grown) return 0;
        std::memset(grown + device->textureCapacity, 0,
                    size_t(capacity - device->textureCapacity) * sizeof(HvSurface*));
        free = device->textureCapacity;
        device->textures = grown;
        device->textureCapacity = capacity;
    }
    HvSurfaceAddRef(texture);
    device->textures[free] = texture;
    return uint32_t(free + 1);
}

void _d3dTextureReleaseHandle(D3DRenderDevice* device, uint32_t handle) {
    // With an empty table the capacity is 0, so any handle is turned away before the null table is
    // indexed.
    if (!device || handle == 0 || handle > uint32_t(device->textureCapacity)) return;
    HvSurface*& slot = device->textures[handle - 1];
    if (!slot) return;
    // One release empties the slot however often the handle was asked for, and the number can then
    // go to another texture.
    HvSurfaceRelease(slot);
    slot = nullptr;
}

HvSurface* _d3dTextureFromHandle(const D3DRenderDevice* device, uint32_t handle) {
    if (!device || handle == 0 || handle > uint32_t(device->textureCapacity)) return nullptr;
    return device->textures[handle - 1];
}
