// Scenes and the drawing of transformed-and-lit vertices.
#include "platform/d3d/d3d_internal.h"

namespace {

D3DRenderDevice* device() { return D3DGetState()->lpDevice; }

// Lists and fans of at least no vertex; the rasterizer draws nothing for a
// count too small to make a triangle.
bool knownType(int32_t type) {
    return type == baPRIMITIVETRIANGLELIST || type == baPRIMITIVETRIANGLEFAN;
}

int checkTarget(const D3DRenderDevice* d) {
    if (!d || !d->target) return d3dERR_NOTSTARTED;
    if (HvSurfaceIsLost(d->target) || HvSurfaceIsLost(d->target->zBuffer))
        return d3dERR_SURFACELOST;
    return d3dOK;
}

}  // namespace

int D3DSceneBegin() {
    D3DRenderDevice* d = device();
    if (!d || d->inScene) return 0;
    d->inScene = 1;
    return 1;
}

int D3DSceneEnd() {
    D3DRenderDevice* d = device();
    if (!d || !d->inScene) return 0;
    d->inScene = 0;
    return 1;
}

int D3DDrawPrimitive(int32_t type, const void* vertices, int32_t count) {
    if (!knownType(type) || count < 0 || (count > 0 && !vertices)) return d3dERR_INVALIDPARAMS;
    return checkTarget(device());
}

int D3DDrawIndexedPrimitive(int32_t type, const void* vertices, int32_t vertexCount,
                            const uint16_t* indices, int32_t indexCount) {
    if (!knownType(type) || vertexCount < 0 || indexCount < 0 ||
        (vertexCount > 0 && !vertices) || (indexCount > 0 && !indices))
        return d3dERR_INVALIDPARAMS;
    return checkTarget(device());
}
