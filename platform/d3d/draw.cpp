// Scenes and the drawing of transformed-and-lit vertices through the
// software rasterizer.
#include "platform/d3d/d3d_internal.h"

#include "engine/pipeline/pipeline.h"
#include "host/raster/surface_targets.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// The engine's screen vertex is the rasterizer's vertex.
static_assert(sizeof(BaScreenVertex) == sizeof(HrVertex));
// The drawing calls below cast the caller's vertices to HrVertex without converting them, so a
// field that moves in either struct has to stop the build. Equal sizes alone would not show two
// swapped fields.
static_assert(offsetof(BaScreenVertex, rhw) == offsetof(HrVertex, rhw) &&
              offsetof(BaScreenVertex, colour) == offsetof(HrVertex, diffuse) &&
              offsetof(BaScreenVertex, specular) == offsetof(HrVertex, specular) &&
              offsetof(BaScreenVertex, u) == offsetof(HrVertex, u));

namespace {

D3DRenderDevice* device() { return D3DGetState()->lpDevice; }

// Point and line types fail here, and the draw calls return d3dERR_INVALIDPARAMS for them before
// they look at the device.
bool knownType(int32_t type) {
    return type == HR_TRIANGLE_LIST || type == HR_TRIANGLE_STRIP || type == HR_TRIANGLE_FAN;
}

// A mode other than 2, 3 or 4, zero included, wraps.
int32_t address(uint32_t mode) {
    switch (mode) {
    case 2: return HR_ADDRESS_MIRROR;
    case 3: return HR_ADDRESS_CLAMP;
    case 4: return HR_ADDRESS_BORDER;
    default: return HR_ADDRESS_WRAP;
    }
}

// The rasterizer's state from the 3D device's states.
HrState rasterState(const D3DRenderDevice& d) {
    const uint32_t* s = d.states;
    HrState r;
    HrStateDefault(&r);
    r.zEnable = s[d3dSTATE_ZENABLE] ? 1 : 0;
    r.zWriteEnable = s[d3dSTATE_ZWRITEENABLE] ? 1 : 0;
    // Two depth comparisons are told apart: a state other than d3dCMP_LESS draws as less-or-equal.
    r.zFunc = s[d3dSTATE_ZFUNC] == d3dCMP_LESS ? HR_ZFUNC_LESS : HR_ZFUNC_LESS_EQUAL;
    r.shadeMode = s[d3dSTATE_SHADEMODE] == d3dSHADE_FLAT ? HR_SHADE_FLAT : HR_SHADE_GOURAUD;
    switch (s[d3dSTATE_CULLMODE]) {
    case d3dCULL_NONE: r.cullMode = HR_CULL_NONE; break;
    case d3dCULL_CW: r.cullMode = HR_CULL_CW; break;
    default: r.cullMode = HR_CULL_CCW; break;
    }
    // Filters 2, 4 and 6 sample bilinearly; 3 and 4 take the nearest mip
    // level, 5 and 6 mix the two nearest.
    const uint32_t filter = s[d3dSTATE_TEXTUREMIN];
    // One state sets both fields. Filter 4 gives bilinear samples from the nearest level, 5 gives
    // nearest samples mixed from two levels, and 1 gives nearest samples with no mip levels.
    r.filter = filter == 2 || filter == 4 || filter == 6 ? HR_FILTER_LINEAR : HR_FILTER_NEAREST;
    r.mipFilter = filter == 3 || filter == 4   ? HR_MIP_NEAREST
                  : filter == 5 || filter == 6 ? HR_MIP_LINEAR
                                               : HR_MIP_NONE;
    float bias;
    // The state array holds 32-bit integers and the bias is a float stored by its bits, so it is
    // copied, not converted: 0x3F800000 reads as 1.0.
    std::memcpy(&bias, &s[d3dSTATE_MIPMAPLODBIAS], sizeof bias);
    // A NaN or an infinity would spoil the choice of mip level, so it counts as no bias.
    r.mipLodBias = std::isfinite(bias) ? bias : 0.0f;
    r.addressU = address(s[d3dSTATE_TEXTUREADDRESSU]);
    r.addressV = address(s[d3dSTATE_TEXTUREADDRESSV]);
    r.colorKeyEnable = s[d3dSTATE_COLORKEYENABLE] ? 1 : 0;
    r.alphaTestEnable = s[d3dSTATE_ALPHATESTENABLE] ? 1 : 0;
    r.alphaBlendEnable = s[d3dSTATE_ALPHABLENDENABLE] ? 1 : 0;
    r.specularEnable = s[d3dSTATE_SPECULARENABLE] ? 1 : 0;
    r.fogEnable = s[d3dSTATE_FOGENABLE] ? 1 : 0;
    r.fogColor = s[d3dSTATE_FOGCOLOR] & 0x00FFFFFFu;
    return r;
}

// Hands the targets, the viewport, the states and the texture to the
// rasterizer.
int prepare(D3DRenderDevice* d) {
    // Runs before each draw, so that state changed since the last one takes effect. The callers
    // treat a nonzero result as the error to return, which relies on d3dOK being 0.
    if (!d || !d->target) return d3dERR_NOTSTARTED;
    HvSurface* target = d->target;
    HvSurface* z = target->zBuffer;
    // Tested ahead of the target set-up, so that a lost surface is reported as lost and not as a
    // bad format.
    if (HvSurfaceIsLost(target) || HvSurfaceIsLost(z)) return d3dERR_SURFACELOST;
    HrColorTarget colour;
    HrDepthTarget depth;
    if (!HrColorTargetFromSurface(target, &colour)) return d3dERR_TARGETFORMAT;
    // A z-buffer that is missing or cannot be used is no error: the draw goes on without a depth
    // target.
    const bool hasDepth = z && HrDepthTargetFromSurface(z, &depth);
    if (!HrSetTargets(&d->raster, &colour, hasDepth ? &depth : nullptr))
        return d3dERR_INVALIDPARAMS;

    // The clip is set on both paths because d->raster outlives the call and would otherwise keep
    // the rectangle of an earlier draw.
    if (d->viewport) {
        HrRect clip{d->viewport->x, d->viewport->y, d->viewport->width, d->viewport->height};
        if (!HrSetClipRect(&d->raster, &clip)) return d3dERR_INVALIDPARAMS;
    } else {
        HrSetClipRect(&d->raster, nullptr);
    }

    HrState state = rasterState(*d);
    if (!HrSetState(&d->raster, &state)) return d3dERR_INVALIDPARAMS;
    // A texture the rasterizer cannot read (lost, or of another format) is
    // left out.
    const HvSurface* surface = _d3dTextureFromHandle(d, d->states[d3dSTATE_TEXTUREHANDLE]);
    HrTexture texture;
    if (!surface || !HrTextureFromSurface(surface, &texture) ||
        !HrSetTexture(&d->raster, &texture))
        HrSetTexture(&d->raster, nullptr);
    return d3dOK;
}

}  // namespace

int D3DSceneBegin() {
    D3DRenderDevice* d = device();
    // Scenes do not nest: a second begin returns 0 and leaves the first scene open.
    if (!d || d->inScene) return 0;
    d->inScene = 1;
    return 1;
}

int D3DSceneEnd() {
    D3DRenderDevice* d = device();
    if (!d || !d->inScene) return 0;
    d->inScene = 0;
    // Draws recorded during the scene must be on the surfaces when this returns.
    HrFrameFlush(d->frame);
    return 1;
}

int D3DDrawPrimitive(int32_t type, const void* vertices, int32_t count) {
    // A count of 0 with null vertices is valid. The arguments are tested before the device, so a
    // bad type gives d3dERR_INVALIDPARAMS even when nothing is started.
    if (!knownType(type) || count < 0 || count > HR_MAX_DRAW_COUNT || (count > 0 && !vertices))
        return d3dERR_INVALIDPARAMS;
    D3DRenderDevice* d = device();
    if (int result = prepare(d)) return result;
    const auto* v = static_cast<const HrVertex*>(vertices);
    // Only a draw inside a scene, on a device with a frame, is recorded; otherwise it is drawn
    // before the call returns.
    if (d->inScene && d->frame) {
        if (HrFrameDrawPrimitive(d->frame, &d->raster, type, v, count)) return d3dOK;
        // The flush also keeps the order: draws recorded earlier land before this one is drawn
        // directly.
        HrFrameFlush(d->frame);  // no memory to record: drawn at once
    }
    return HrDrawPrimitive(&d->raster, type, v, count) ? d3dOK : d3dERR_INVALIDPARAMS;
}

int D3DDrawIndexedPrimitive(int32_t type, const void* vertices, int32_t vertexCount,
                            const uint16_t* indices, int32_t indexCount) {
    // Only the counts and pointers are tested here, not the index values.
    if (!knownType(type) || vertexCount < 0 || vertexCount > HR_MAX_DRAW_COUNT ||
        indexCount < 0 || indexCount > HR_MAX_DRAW_COUNT || (vertexCount > 0 && !vertices) ||
        (indexCount > 0 && !indices))
        return d3dERR_INVALIDPARAMS;
    D3DRenderDevice* d = device();
    if (int result = prepare(d)) return result;
    const auto* v = static_cast<const HrVertex*>(vertices);
    if (d->inScene && d->frame) {
        if (HrFrameDrawIndexedPrimitive(d->frame, &d->raster, type, v, vertexCount, indices, indexCount))
            return d3dOK;
        // As above, earlier recorded draws must land before the direct one.
        HrFrameFlush(d->frame);
    }
    return HrDrawIndexedPrimitive(&d->raster, type, v, vertexCount, indices, indexCount)
               ? d3dOK
               : d3dERR_INVALIDPARAMS;
}
