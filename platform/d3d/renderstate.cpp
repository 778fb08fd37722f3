// Render states: the engine's states turned into the 3D device's, accepted
// by the device's caps, and a cache so that a state is sent only when it
// changes.
#include "platform/d3d/d3d_internal.h"

#include <cstring>

namespace {

D3DRenderStateCache& cache() { return D3DGetState()->renderStates; }
const HvCaps& caps() { return D3DGetState()->d3dHalCaps; }
D3DRenderDevice* device() { return D3DGetState()->lpDevice; }

// The device takes every state as a 32-bit word, so a float goes over as its bit pattern, not as a
// rounded number: -0.5f is sent as 0xBF000000. Copying the bytes avoids reading a float through an
// integer pointer.
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Sends a state when it differs from its cache word; the word takes the
// value whatever the device answered.
void send(uint32_t& word, uint32_t state, uint32_t value) {
    // The skip is right only while the word mirrors what was last sent, so a state written to the
    // device by another route must update its word too.
    if (word != value) _d3dDeviceSetRenderState(device(), state, value);
    word = value;
}

// The comparison is between floats, not bits: 0.0f and -0.0f count as equal and are not sent
// again, while a NaN differs even from itself and is sent each time.
void sendFloat(float& word, uint32_t state, float value) {
    if (word != value) _d3dDeviceSetRenderState(device(), state, floatBits(value));
    word = value;
}

// The defaults: sent whatever the cache holds.
void force(uint32_t& word, uint32_t state, uint32_t value) {
    // No comparison here, because the cache can still hold the values of an earlier run. A word
    // that already equals the default says nothing about a device that has just been started.
    _d3dDeviceSetRenderState(device(), state, value);
    word = value;
}

// Any nonzero value becomes 1, so the cache compares like with like: setting z to 5 while it is on
// sends nothing.
uint32_t boolean(intptr_t value) { return value ? 1u : 0u; }

// Blending is on while vertex alpha or the texture's alpha asks for it.
void sendBlend() {
    // Both inputs are read from the cache, so a caller must store the new raster or vertex alpha
    // flag before it calls this.
    D3DRenderStateCache& c = cache();
    uint32_t on = c.dwVertexAlpha || _d3dRasterHasAlpha(c.pTextureRaster) ? 1u : 0u;
    send(c.dwAlphaBlendEnable, d3dSTATE_ALPHABLENDENABLE, on);
}

// Mode n is bit n - 1 of the caps, so mode 4 tests 1 << 3. The range is checked first because mode
// 0 would shift by a negative count.
bool addressSupported(intptr_t value) {
    return value >= 1 && value <= 4 && (caps().textureAddress & (1u << (value - 1)));
}

// The best filter up to f that the device offers (1, nearest, at worst).
uint32_t lowerFilter(uint32_t f) {
    while (f > 1 && !(caps().textureFilter & (1u << (f - 1)))) --f;
    // With caps 0x0F, filter 6 misses bits 5 and 4 and stops at 4. With caps 0 it falls to 1,
    // which is returned without its own bit being tested.
    return f;
}

// One of these bits is enough for a mipmap bias to be accepted.
constexpr uint32_t kMipFilters = hvFILTER_MIPNEAREST | hvFILTER_MIPLINEAR |
                                 hvFILTER_LINEARMIPNEAREST | hvFILTER_LINEARMIPLINEAR;

}  // namespace

// Returns 1 when the state is accepted, even if the cache already held the value and nothing was
// sent, and 0 when it is refused. A refusal leaves the cache alone, except for vertex alpha. The
// value is a number for most states, but a raster pointer for the texture and the address of a
// float for the mipmap bias.
int D3DRenderStateSet(int32_t state, intptr_t value) {
    if (!device()) return 0;
    D3DRenderStateCache& c = cache();
    const HvCaps& k = caps();
    switch (state) {
    case baRENDERSTATETEXTURERASTER: {
        auto* raster = reinterpret_cast<D3DRaster*>(value);
        send(c.dwTextureHandle, d3dSTATE_TEXTUREHANDLE, _d3dRasterGetTextureHandle(raster));
        // Stored before sendBlend, which looks at this pointer for the texture's alpha. The cache
        // keeps the pointer itself, and a later change of vertex alpha looks at the same raster
        // again.
        c.pTextureRaster = raster;
        sendBlend();
        return 1;
    }
    case baRENDERSTATETEXTUREADDRESS:
        if (!addressSupported(value)) return 0;
        send(c.dwTextureAddress, d3dSTATE_TEXTUREADDRESS, uint32_t(value));
        // The device sets both axes with it.
        c.dwTextureAddressU = c.dwTextureAddressV = c.dwTextureAddress;
        return 1;
    case baRENDERSTATEZENABLE:
        if (!k.zCompare) return 0;
        send(c.dwZEnable, d3dSTATE_ZENABLE, boolean(value));
        return 1;
    case baRENDERSTATESHADEMODE:
        if (value == baSHADEMODEFLAT) {
            if (!(k.shade & hvSHADE_COLOUR_FLAT)) return 0;
            send(c.dwShadeMode, d3dSTATE_SHADEMODE, d3dSHADE_FLAT);
        } else {
            // Every value other than flat lands here, so 7 asks for Gouraud as well.
            if (!(k.shade & hvSHADE_COLOUR_GOURAUD)) return 0;
            send(c.dwShadeMode, d3dSTATE_SHADEMODE, d3dSHADE_GOURAUD);
        }
        return 1;
    case baRENDERSTATEZWRITEENABLE:
        if (!k.zCompare) return 0;
        send(c.dwZWriteEnable, d3dSTATE_ZWRITEENABLE, boolean(value));
        return 1;
    case baRENDERSTATETEXTUREMAG:
    case baRENDERSTATETEXTUREMIN: {
        // Outside 1 to 6 the value is refused rather than lowered; the check also keeps the shift
        // in lowerFilter within the word.
        if (value < 1 || value > 6) return 0;
        // Both filters take the same one, whichever was set.
        uint32_t f = lowerFilter(uint32_t(value));
        // Each filter has its own cache word, so going from 6 to 1 sends two states.
        send(c.dwTextureMag, d3dSTATE_TEXTUREMAG, f);
        send(c.dwTextureMin, d3dSTATE_TEXTUREMIN, f);
        return 1;
    }
    case baRENDERSTATEDITHERENABLE:
        if (!(k.rasterFlags & hvRASTER_DITHER)) return 0;
        send(c.dwDitherEnable, d3dSTATE_DITHERENABLE, boolean(value));
        return 1;
    case baRENDERSTATEFOGENABLE:
        // Either kind of fog shading is enough.
        if (!(k.shade & (hvSHADE_FOG_FLAT | hvSHADE_FOG_GOURAUD))) return 0;
        send(c.dwFogEnable, d3dSTATE_FOGENABLE, boolean(value));
        return 1;
    case baRENDERSTATESPECULARENABLE:
        // Passed on as it is, without a caps check and without being reduced to 0 or 1: a 2
        // reaches the device as 2.
        send(c.dwSpecularEnable, d3dSTATE_SPECULARENABLE, uint32_t(value));
        return 1;
    case baRENDERSTATEFOGCOLOUR:
        if (!(k.shade & (hvSHADE_FOG_FLAT | hvSHADE_FOG_GOURAUD))) return 0;
        send(c.dwFogColor, d3dSTATE_FOGCOLOR, uint32_t(value));
        return 1;
    case baRENDERSTATEVERTEXALPHA:
        // The flag is kept even when the device refuses the state.
        c.dwVertexAlpha = boolean(value);
        // After a refusal the stored flag still counts: the next texture set runs sendBlend, which
        // finds it and turns blending on.
        if (!(k.shade & (hvSHADE_ALPHA_FLAT | hvSHADE_ALPHA_GOURAUD))) return 0;
        sendBlend();
        return 1;
    case baRENDERSTATETEXTUREADDRESSU:
        if (!(k.textureAddress & hvTADDRESS_INDEPENDENTUV) || !addressSupported(value)) return 0;
        send(c.dwTextureAddressU, d3dSTATE_TEXTUREADDRESSU, uint32_t(value));
        return 1;
    case baRENDERSTATETEXTUREADDRESSV:
        if (!(k.textureAddress & hvTADDRESS_INDEPENDENTUV) || !addressSupported(value)) return 0;
        send(c.dwTextureAddressV, d3dSTATE_TEXTUREADDRESSV, uint32_t(value));
        return 1;
    case baRENDERSTATEMIPMAPBIAS: {
        if (!(k.textureFilter & kMipFilters)) return 0;
        // The float is read here and its address is not kept, so the caller's variable need only
        // last for the call.
        const auto* bias = reinterpret_cast<const float*>(value);
        if (!bias) return 0;
        sendFloat(c.fMipMapLodBias, d3dSTATE_MIPMAPLODBIAS, *bias);
        return 1;
    }
    default: return 0;
    }
}

// Answers come from the cache and the device is never asked, so a filter reads back as it was
// after lowering. On a 0 result the output is left untouched, and some states that can be set,
// such as dither and specular, are refused here.
int D3DRenderStateGet(int32_t state, intptr_t* out) {
    if (!out || !device()) return 0;
    const D3DRenderStateCache& c = cache();
    switch (state) {
    case baRENDERSTATETEXTURERASTER: *out = reinterpret_cast<intptr_t>(c.pTextureRaster); return 1;
    case baRENDERSTATETEXTUREADDRESS: *out = c.dwTextureAddress; return 1;
    case d3dSTATE_TEXTUREPERSPECTIVE:
    case 31:
    case 32: return 1;  // readable, but nothing is written
    case d3dSTATE_WRAPU: *out = c.dwWrapU; return 1;
    case d3dSTATE_WRAPV: *out = c.dwWrapV; return 1;
    case baRENDERSTATEZENABLE: *out = c.dwZEnable; return 1;
    // Translated back to the engine's numbering; whatever is not Gouraud reads as flat.
    case baRENDERSTATESHADEMODE:
        *out = c.dwShadeMode == d3dSHADE_GOURAUD ? baSHADEMODEGOURAUD : baSHADEMODEFLAT;
        return 1;
    case baRENDERSTATEZWRITEENABLE: *out = c.dwZWriteEnable; return 1;
    case d3dSTATE_ALPHATESTENABLE: *out = c.dwAlphaTestEnable ? 1 : 0; return 1;
    case baRENDERSTATETEXTUREMAG: *out = c.dwTextureMag; return 1;
    case baRENDERSTATETEXTUREMIN: *out = c.dwTextureMin; return 1;
    case d3dSTATE_ZFUNC: *out = c.dwZFunc; return 1;
    case baRENDERSTATEFOGENABLE: *out = c.dwFogEnable; return 1;
    // Vertex alpha reads back whether blending is on, from vertex alpha or
    // from the texture.
    case baRENDERSTATEVERTEXALPHA: *out = c.dwAlphaBlendEnable ? 1 : 0; return 1;
    default: return 0;
    }
}

// Needs a device, since lpDevice is used without a check. It brings the cache and the device into
// step, which the comparisons in send rely on afterwards. The fog table's start, end and density
// are not touched.
void _d3dRenderStatesDefault() {
    D3DDeviceState* s = D3DGetState();
    D3DRenderStateCache& c = s->renderStates;
    const HvCaps& k = s->d3dHalCaps;
    D3DRenderDevice* d = s->lpDevice;

    force(c.dwTextureHandle, d3dSTATE_TEXTUREHANDLE, 0);
    force(c.dwTextureAddress, d3dSTATE_TEXTUREADDRESS, d3dTADDRESS_WRAP);
    c.dwTextureAddressU = c.dwTextureAddressV = d3dTADDRESS_WRAP;
    // Sent and cached by hand because force takes only integer words.
    _d3dDeviceSetRenderState(d, d3dSTATE_MIPMAPLODBIAS, floatBits(0.0f));
    c.fMipMapLodBias = 0.0f;
    force(c.dwTexturePerspective, d3dSTATE_TEXTUREPERSPECTIVE, 1);
    force(c.dwWrapU, d3dSTATE_WRAPU, 0);
    force(c.dwWrapV, d3dSTATE_WRAPV, 0);
    force(c.dwZEnable, d3dSTATE_ZENABLE, 1);
    force(c.dwZWriteEnable, d3dSTATE_ZWRITEENABLE, 1);
    force(c.dwZFunc, d3dSTATE_ZFUNC, d3dCMP_LESS);
    force(c.dwShadeMode, d3dSTATE_SHADEMODE, d3dSHADE_GOURAUD);

    // Texels of alpha 0 are left out where the device can test alpha.
    const uint32_t greater = 1u << (d3dCMP_GREATER - 1), notEqual = 1u << (d3dCMP_NOTEQUAL - 1);
    // Comparison n is bit n - 1 of the caps. With a reference of 0, greater and not-equal pass the
    // same texels, so either one will do.
    const bool test = k.alphaCompare & (greater | notEqual);
    // Greater is preferred when both are offered. With neither, the test is switched off and the
    // function set to always, so nothing is rejected.
    const uint32_t func =
        !test ? d3dCMP_ALWAYS : (k.alphaCompare & greater) ? d3dCMP_GREATER : d3dCMP_NOTEQUAL;
    force(c.dwAlphaRef, d3dSTATE_ALPHAREF, 0);
    force(c.dwAlphaTestEnable, d3dSTATE_ALPHATESTENABLE, test ? 1 : 0);
    force(c.dwAlphaFunc, d3dSTATE_ALPHAFUNC, func);

    // Asks for the highest filter and takes what the caps allow, by the same rule as a later set.
    const uint32_t filter = lowerFilter(baTEXTUREFILTERLINEARMIPLINEAR);
    force(c.dwTextureMag, d3dSTATE_TEXTUREMAG, filter);
    force(c.dwTextureMin, d3dSTATE_TEXTUREMIN, filter);
    // The blend factors are fixed up front, so sendBlend has only the enable state to switch.
    force(c.dwSrcBlend, d3dSTATE_SRCBLEND, d3dBLEND_SRCALPHA);
    force(c.dwDestBlend, d3dSTATE_DESTBLEND, d3dBLEND_INVSRCALPHA);
    force(c.dwAlphaBlendEnable, d3dSTATE_ALPHABLENDENABLE, 0);
    // Cleared along with the blend state, so that the flag and the device agree that blending is
    // off.
    c.dwVertexAlpha = 0;
    force(c.dwTextureMapBlend, d3dSTATE_TEXTUREMAPBLEND,
          (k.textureBlend & hvTBLEND_MODULATEALPHA) ? d3dTBLEND_MODULATEALPHA : d3dTBLEND_MODULATE);
    force(c.dwDitherEnable, d3dSTATE_DITHERENABLE, (k.rasterFlags & hvRASTER_DITHER) ? 1 : 0);
    force(c.dwFogEnable, d3dSTATE_FOGENABLE, 0);
    force(c.dwFogColor, d3dSTATE_FOGCOLOR, 0);
    force(c.dwFogTableMode, d3dSTATE_FOGTABLEMODE, d3dFOG_NONE);
    _d3dDeviceSetFogMode(d, d3dFOG_NONE);
    force(c.dwStippleEnable, d3dSTATE_STIPPLEENABLE, 0);
    force(c.dwColorKeyEnable, d3dSTATE_COLORKEYENABLE, s->bPreferAlphaTextures ? 0 : 1);
    // Cull, fill and antialias modes go straight to the device without a cache word, so a saved
    // block cannot bring them back.
    _d3dDeviceSetRenderState(d, d3dSTATE_CULLMODE, d3dCULL_CCW);
    _d3dDeviceSetRenderState(d, d3dSTATE_FILLMODE, d3dFILL_SOLID);
    force(c.dwSpecularEnable, d3dSTATE_SPECULARENABLE, 0);
    _d3dDeviceSetRenderState(d, d3dSTATE_ANTIALIAS, d3dANTIALIAS_NONE);
    // Matches the texture handle of 0 sent at the top; a raster left over from an earlier run
    // would otherwise still decide blending.
    c.pTextureRaster = nullptr;
}

// Copies the whole cache, raster pointer included, so the buffer must hold
// sizeof(D3DRenderStateCache) bytes. It works without a device, unlike D3DRenderStatesSet.
int32_t D3DRenderStatesGet(void* a, void*, intptr_t) {
    if (!a) return 0;
    std::memcpy(a, &cache(), sizeof(D3DRenderStateCache));
    return 1;
}

// Applies a block taken by D3DRenderStatesGet, sending only the words that differ from the cache.
// The caps are not consulted, so the words should come from a cache filled under the same device.
// The vertex alpha flag and specular keep their current values.
int32_t D3DRenderStatesSet(void* a, void*, intptr_t) {
    if (!a || !device()) return 0;
    D3DRenderStateCache b;
    std::memcpy(&b, a, sizeof b);
    D3DRenderStateCache& c = cache();

    // The texture first, without the blend that state 1 follows with.
    send(c.dwTextureHandle, d3dSTATE_TEXTUREHANDLE, _d3dRasterGetTextureHandle(b.pTextureRaster));
    // The handle is looked up from the block's raster; the handle word saved in the block is not
    // used.
    c.pTextureRaster = b.pTextureRaster;

    send(c.dwTextureAddress, d3dSTATE_TEXTUREADDRESS, b.dwTextureAddress);
    send(c.dwTexturePerspective, d3dSTATE_TEXTUREPERSPECTIVE, b.dwTexturePerspective);
    send(c.dwWrapU, d3dSTATE_WRAPU, b.dwWrapU);
    send(c.dwWrapV, d3dSTATE_WRAPV, b.dwWrapV);
    send(c.dwZEnable, d3dSTATE_ZENABLE, b.dwZEnable);
    send(c.dwShadeMode, d3dSTATE_SHADEMODE, b.dwShadeMode);
    send(c.dwZWriteEnable, d3dSTATE_ZWRITEENABLE, b.dwZWriteEnable);
    send(c.dwAlphaTestEnable, d3dSTATE_ALPHATESTENABLE, b.dwAlphaTestEnable);
    send(c.dwTextureMag, d3dSTATE_TEXTUREMAG, b.dwTextureMag);
    send(c.dwTextureMin, d3dSTATE_TEXTUREMIN, b.dwTextureMin);
    send(c.dwSrcBlend, d3dSTATE_SRCBLEND, b.dwSrcBlend);
    send(c.dwDestBlend, d3dSTATE_DESTBLEND, b.dwDestBlend);
    send(c.dwTextureMapBlend, d3dSTATE_TEXTUREMAPBLEND, b.dwTextureMapBlend);
    send(c.dwZFunc, d3dSTATE_ZFUNC, b.dwZFunc);
    send(c.dwAlphaRef, d3dSTATE_ALPHAREF, b.dwAlphaRef);
    send(c.dwAlphaFunc, d3dSTATE_ALPHAFUNC, b.dwAlphaFunc);
    send(c.dwDitherEnable, d3dSTATE_DITHERENABLE, b.dwDitherEnable);
    send(c.dwFogEnable, d3dSTATE_FOGENABLE, b.dwFogEnable);
    send(c.dwFogColor, d3dSTATE_FOGCOLOR, b.dwFogColor);
    send(c.dwFogTableMode, d3dSTATE_FOGTABLEMODE, b.dwFogTableMode);
    // The defaults leave the fog table floats alone, so they reach the device from here.
    sendFloat(c.fFogTableStart, d3dSTATE_FOGTABLESTART, b.fFogTableStart);
    sendFloat(c.fFogTableEnd, d3dSTATE_FOGTABLEEND, b.fFogTableEnd);
    sendFloat(c.fFogTableDensity, d3dSTATE_FOGTABLEDENSITY, b.fFogTableDensity);
    send(c.dwStippleEnable, d3dSTATE_STIPPLEENABLE, b.dwStippleEnable);
    send(c.dwColorKeyEnable, d3dSTATE_COLORKEYENABLE, b.dwColorKeyEnable);
    // Blending is restored as it was saved, not worked out again from vertex alpha and the
    // texture.
    send(c.dwAlphaBlendEnable, d3dSTATE_ALPHABLENDENABLE, b.dwAlphaBlendEnable);
    return 1;
}
