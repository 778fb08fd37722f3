/*
 * Turns a recorded list of device calls into a picture, so a test can check what a frame looks
 * like without a graphics device. The replay walks the calls in order, keeps the render states as
 * they change and hands each recorded primitive to the software rasterizer under the states then
 * in force. The resulting 16-bit image can be averaged down to a smaller one and compared with an
 * expected image under a tolerance. Textures are read from the surface device during the replay,
 * so their rasters must still be alive at that point.
 */
#include "engine/renderer/testing/picture.h"

#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "host/raster/rasterizer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace rendertest {

namespace {

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha. For example (255, 40, 40)
// gives 31, 10 and 5, packed as 0xF945.
uint16_t to565(const BaColour& c) {
    return uint16_t(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
}

// The border mode is drawn as clamp, and any value not listed, wrap included, becomes wrap.
int32_t address(intptr_t value) {
    switch (value) {
        case baTEXTUREADDRESSMIRROR: return HR_ADDRESS_MIRROR;
        case baTEXTUREADDRESSCLAMP:
        case baTEXTUREADDRESSBORDER: return HR_ADDRESS_CLAMP;
        default: return HR_ADDRESS_WRAP;
    }
}

}  // namespace

// Calls before index first are not looked at, so states they set do not count: the replay begins
// from the rasterizer's default state, no texture and no blending.
Replay ReplayDraws(const kvtest::SurfaceDevice& surfaces, int32_t width, int32_t height, uint16_t background,
                   size_t first) {
    Replay out;
    out.image.width = width;
    out.image.height = height;
    out.image.pixels.assign(size_t(width) * size_t(height), background);
    std::vector<uint16_t> depth(size_t(width) * size_t(height), 0xFFFF);

    HrContext context;
    HrContextInit(&context);
    // Row lengths are in bytes, hence width * 2 for 16-bit pixels. The targets point into the two
    // vectors, which must not be resized while drawing goes on.
    const HrColorTarget colour{out.image.pixels.data(), width * 2, width, height};
    const HrDepthTarget z{depth.data(), width * 2, width, height};
    HrSetTargets(&context, &colour, &z);

    HrState state;
    HrStateDefault(&state);
    const BaRaster* texture = nullptr;
    bool vertexAlpha = false;
    // Texture pixels by raster, alive while drawing.
    std::map<const BaRaster*, std::vector<uint16_t>> textures;

    // The cast is needed because recorder() cannot be called on a const device; the calls are only
    // read.
    const std::vector<kvtest::DeviceCall>& calls =
        const_cast<kvtest::SurfaceDevice&>(surfaces).recorder().calls();
    for (size_t i = first; i < calls.size(); ++i) {
        const kvtest::DeviceCall& call = calls[i];
        if (call.kind == kvtest::CallKind::RenderStateSet) {
            const intptr_t v = call.c;
            switch (call.code) {
                case baRENDERSTATETEXTURERASTER: texture = reinterpret_cast<const BaRaster*>(v); break;
                case baRENDERSTATEZENABLE: state.zEnable = v ? 1 : 0; break;
                case baRENDERSTATEZWRITEENABLE: state.zWriteEnable = v ? 1 : 0; break;
                case baRENDERSTATESHADEMODE:
                    state.shadeMode = v == baSHADEMODEFLAT ? HR_SHADE_FLAT : HR_SHADE_GOURAUD;
                    break;
                // Both filter states write the same field, so whichever was set last decides for
                // magnification and minification alike.
                case baRENDERSTATETEXTUREMAG:
                case baRENDERSTATETEXTUREMIN:
                    state.filter = v == baTEXTUREFILTERNEAREST || v == baTEXTUREFILTERMIPNEAREST ? HR_FILTER_NEAREST
                                                                                               : HR_FILTER_LINEAR;
                    break;
                case baRENDERSTATETEXTUREADDRESS: state.addressU = state.addressV = address(v); break;
                case baRENDERSTATETEXTUREADDRESSU: state.addressU = address(v); break;
                case baRENDERSTATETEXTUREADDRESSV: state.addressV = address(v); break;
                case baRENDERSTATEFOGENABLE: state.fogEnable = v ? 1 : 0; break;
                case baRENDERSTATESPECULARENABLE: state.specularEnable = v ? 1 : 0; break;
                case baRENDERSTATEFOGCOLOUR: state.fogColor = uint32_t(v) & 0xFFFFFFu; break;
                case baRENDERSTATEVERTEXALPHA: vertexAlpha = v != 0; break;
                default: break;
            }
            continue;
        }
        const bool indexed = call.kind == kvtest::CallKind::DrawIndexedPrimitive;
        if (!indexed && call.kind != kvtest::CallKind::DrawPrimitive) continue;

        // Blending is tracked apart from the other states and copied in here, just before the
        // state is handed over for this draw.
        state.alphaBlendEnable = vertexAlpha ? 1 : 0;
        HrSetState(&context, &state);
        HrTexture t{};
        bool textured = false;
        // The recorded pointer may name a raster destroyed since the call was made. Asking the
        // device first keeps the replay from reading it, and the primitive is then drawn
        // untextured.
        if (texture && surfaces.alive(texture)) {
            std::vector<uint16_t>& pixels = textures[texture];
            // Filled at the first draw that uses the raster and reused afterwards. The pixels are
            // those held at replay time, not those at the time of the recorded draw.
            if (pixels.empty()) {
                pixels.resize(size_t(texture->width) * size_t(texture->height));
                for (int32_t y = 0; y < texture->height; ++y)
                    for (int32_t x = 0; x < texture->width; ++x)
                        pixels[size_t(y) * size_t(texture->width) + size_t(x)] = to565(surfaces.pixel(texture, x, y));
            }
            t.format = HR_TEXTURE_565;
            t.levelCount = 1;
            t.levels[0] = HrMipLevel{pixels.data(), texture->width * 2, texture->width, texture->height};
            textured = HrSetTexture(&context, &t) == 1;
        }
        // Without this the texture of an earlier draw would stay set and appear on an untextured
        // primitive.
        if (!textured) HrSetTexture(&context, nullptr);

        // The recorded bytes are read as the rasterizer's own vertex type, so the two layouts must
        // agree. For draw calls, code holds the primitive type and not a render state.
        const auto* vertices = reinterpret_cast<const HrVertex*>(call.vertices.data());
        const int32_t count = int32_t(call.vertices.size() / sizeof(HrVertex));
        const int ok = indexed ? HrDrawIndexedPrimitive(&context, call.code, vertices, count, call.indices.data(),
                                                        int32_t(call.indices.size()))
                               : HrDrawPrimitive(&context, call.code, vertices, count);
        ++out.draws;
        // Refused primitives are included in draws as well, so the number accepted is draws minus
        // refused.
        if (!ok) ++out.refused;
    }
    return out;
}

// Averages block by block squares. Sizes are divided as integers, so 640 x 480 with a block of 4
// gives 160 x 120, and columns or rows that do not fill a block are left out. The block must be at
// least 1.
hrtest::Image565 Shrink(const hrtest::Image565& image, int32_t block) {
    hrtest::Image565 out;
    out.width = image.width / block;
    out.height = image.height / block;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            int32_t sum[3] = {0, 0, 0};
            for (int32_t j = 0; j < block; ++j)
                for (int32_t i = 0; i < block; ++i) {
                    int r, g, b;
                    hrtest::Expand565(image.pixels[size_t(y * block + j) * size_t(image.width) + size_t(x * block + i)],
                                      r, g, b);
                    sum[0] += r;
                    sum[1] += g;
                    sum[2] += b;
                }
            // The mean is taken over expanded 8-bit channels and rounded down, then packed again;
            // averaging packed words would mix the channels.
            const int32_t n = block * block;
            const BaColour c{uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n), 255};
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = to565(c);
        }
    return out;
}

Difference Compare(const hrtest::Image565& a, const hrtest::Image565& b, int32_t tolerance) {
    Difference d;
    // Images of different sizes cannot be matched pixel by pixel, so all of a's pixels count as
    // beyond the tolerance, with the largest difference a channel can have.
    if (a.width != b.width || a.height != b.height) {
        d.largest = 255;
        d.beyond = a.width * a.height;
        return d;
    }
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int ar, ag, ab, br, bg, bb;
        hrtest::Expand565(a.pixels[i], ar, ag, ab);
        hrtest::Expand565(b.pixels[i], br, bg, bb);
        const int32_t worst = std::max({std::abs(ar - br), std::abs(ag - bg), std::abs(ab - bb)});
        d.largest = std::max(d.largest, worst);
        // The worst of the three channels decides for the pixel, and the limit itself still
        // passes: with a tolerance of 24, a difference of 24 is accepted and 25 is counted.
        if (worst > tolerance) ++d.beyond;
    }
    return d;
}

}  // namespace rendertest
