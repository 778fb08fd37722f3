// The per-vertex stages: clip-code transform, ambient fill and light walk,
// colour, alpha and fog, depth. Every variant is its own loop; the mode
// switches pick them, so no loop tests a mode.
#include "engine/pipeline/pipeline.h"
#include "engine/pipeline/pipeline_internal.h"

#include "engine/core/device.h"

using namespace bapipeline;

// ------------------------------------------------------------- transform

int _baPipelineTransformClipCodes(BaPipelineContext* context) {
    const BaMatrix& m = context->transform->combined;
    const BaViewSettings& view = *context->viewSettings;
    const int32_t count = context->vertexCount;
    const BaPipelineVertex* __restrict in = context->vertices;
    BaVector* __restrict positions = context->positions;
    BaScreenVertex* __restrict screen = context->screenVertices;
    BaClipCode* __restrict codes = context->clipCodes;

    // The matrix and the view settings are copied to locals, so the float stores in the loop can't
    // force them to be read again for each vertex. The input is a row vector: x uses right.x,
    // up.x, at.x and pos.x.
    const float m0 = m.right.x, m1 = m.right.y, m2 = m.right.z;
    const float m3 = m.up.x, m4 = m.up.y, m5 = m.up.z;
    const float m6 = m.at.x, m7 = m.at.y, m8 = m.at.z;
    const float m9 = m.pos.x, m10 = m.pos.y, m11 = m.pos.z;
    const float nearClip = view.nearClip, farClip = view.farClip;
    const float width = view.width, height = view.height;

    uint32_t orCodes = 0;
    // andCodes starts with all six bits set and loses each bit that some vertex lacks; orCodes
    // gathers the bits that any vertex has. With no vertices andCodes stays 0x3F, so an empty
    // batch returns 0.
    uint32_t andCodes = 0x3F;
    for (int32_t i = 0; i < count; ++i) {
        const BaPipelineVertex& v = in[i];
        const float x = v.x * m0 + v.y * m3 + v.z * m6 + m9;
        const float y = v.x * m1 + v.y * m4 + v.z * m7 + m10;
        const float z = v.x * m2 + v.y * m5 + v.z * m8 + m11;
        positions[i] = {x, y, z};
        screen[i].u = v.u;
        screen[i].v = v.v;
        // Bits 1 and 3 mark x or y greater than z, bits 4 and 5 mark z before the near or past the
        // far plane. With near 1 and far 100, x = 3 at z = 2 sets bit 1, value 2.
        const uint32_t code = signOf(x) | (uint32_t(x > z) << 1) | (signOf(y) << 2) |
                              (uint32_t(y > z) << 3) | (uint32_t(z < nearClip) << 4) |
                              (uint32_t(z > farClip) << 5);
        codes[i] = BaClipCode(code);
        // Only vertices with code 0 are projected; for the others x, y and rhw in the screen
        // vertex keep their old contents. The division relies on a near plane above zero, since
        // code 0 means z is at least nearClip. Example: x = 1, z = 2 and width 640 give 1 * 0.5 *
        // 640 = 320.
        if (code == 0) {
            const float r = 1.0f / z;
            screen[i].x = x * r * width;
            screen[i].y = y * r * height;
            screen[i].rhw = r;
        }
        orCodes |= code;
        andCodes &= code;
    }
    // A bit left in andCodes means all vertices lie outside the same plane, so nothing can be
    // visible: 0. Otherwise 1 means no vertex is outside and 2 means some are. Codes 2 and 8 give
    // and = 0, or = 10, hence 2.
    if (andCodes) return 0;
    return orCodes ? 2 : 1;
}

// -------------------------------------------------------------- lighting

void _baPipelineLight(BaPipelineContext* context) {
    // The fill assigns the accumulators instead of adding to them, so it has to run before the
    // walk; afterwards it would wipe out the lights' contributions.
    context->ambientFill(context);
    context->lightWalk(context);
}

namespace {

// Only red is written, as the single intensity. The material's ambient values play no part here;
// colourIntensity later scales the sum by the diffuse colour.
void ambientIntensity(BaPipelineContext* context) {
    BaLightAccumulator* __restrict acc = context->accumulators;
    const float red = context->ambientRed;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) acc[i].red = red;
}

// The material's ambient factors are multiplied in once, before the loop. Without Specular the
// specular sums are left stale, so such a fill must not be followed by a stage that reads them.
template <bool Specular>
void ambientColour(BaPipelineContext* context) {
    BaLightAccumulator* __restrict acc = context->accumulators;
    const BaLightingValues& values = *context->lightingValues;
    const float red = context->ambientRed * values.ambient[0];
    const float green = context->ambientGreen * values.ambient[1];
    const float blue = context->ambientBlue * values.ambient[2];
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        acc[i].red = red;
        acc[i].green = green;
        acc[i].blue = blue;
        if constexpr (Specular) {
            acc[i].specularRed = 0.0f;
            acc[i].specularGreen = 0.0f;
            acc[i].specularBlue = 0.0f;
        }
    }
}

// The light functions must not change the active list.
template <int Variant>
void lightWalk(BaPipelineContext* context) {
    // The list may be a ring or end in null; both stop the walk. The do-while is needed because
    // source starts out equal to head, which a test at the top would take for the end of the ring.
    BaLightSource* const head = context->lights;
    if (!head) return;
    BaLightSource* source = head;
    do {
        // A source without a function table, or without an entry for this variant, contributes
        // nothing and is passed over.
        if (source->functions && source->functions[Variant]) source->functions[Variant](context, source);
        source = source->activeNext;
    } while (source && source != head);
}

}  // namespace

// Fills the table slots that have no work, so a selected stage can be called without a null test.
void _baPipelineStageNone(BaPipelineContext*) {}

// ---------------------------------------------------------------- colour

void _baPipelineColour(BaPipelineContext* context) {
    // Colour has to come before alpha and fog: colourConstant writes the whole word, top byte
    // included, and would overwrite a per-vertex alpha written earlier.
    context->colourFill(context);
    context->alphaFog(context);
    context->depth(context);
}

namespace {

constexpr uint32_t kTopByte = 0xFF000000u;

// Each argument must already fit in 0 to 255, or it would spill into the neighbouring channel.
// 255, 128, 0 gives 0xFF8000, with the top byte left zero for the caller to merge.
inline uint32_t rgbWord(uint32_t red, uint32_t green, uint32_t blue) {
    return (red << 16) | (green << 8) | blue;
}

// Selector 0: one intensity scaled by the diffuse colour.
void colourIntensity(BaPipelineContext* context) {
    const BaLightAccumulator* __restrict acc = context->accumulators;
    BaScreenVertex* __restrict screen = context->screenVertices;
    const BaLightingValues& values = *context->lightingValues;
    const float dr = values.diffuse[0], dg = values.diffuse[1], db = values.diffuse[2];
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i) {
        const float intensity = acc[i].red;
        // The top byte is kept because constant alpha is filled lazily: vertices below
        // alphaFillCount are not written again, so clearing it here would lose their alpha.
        screen[i].colour = (screen[i].colour & kTopByte) |
                           rgbWord(saturateByte(intensity * dr), saturateByte(intensity * dg),
                                   saturateByte(intensity * db));
    }
}

// Selector 8: the intensity as grey under a texture.
void colourIntensityTextured(BaPipelineContext* context) {
    const BaLightAccumulator* __restrict acc = context->accumulators;
    BaScreenVertex* __restrict screen = context->screenVertices;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i) {
        const uint32_t grey = saturateByte(acc[i].red);
        screen[i].colour = (screen[i].colour & kTopByte) | rgbWord(grey, grey, grey);
    }
}

// With Specular the second colour goes into the low three bytes of the specular word. Its top byte
// holds the fog level, which is kept for the same lazy filling as alpha.
template <bool Specular>
void colourRgb(BaPipelineContext* context) {
    const BaLightAccumulator* __restrict acc = context->accumulators;
    BaScreenVertex* __restrict screen = context->screenVertices;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i) {
        const BaLightAccumulator& a = acc[i];
        screen[i].colour = (screen[i].colour & kTopByte) |
                           rgbWord(saturateByte(a.red), saturateByte(a.green), saturateByte(a.blue));
        if constexpr (Specular) {
            screen[i].specular = (screen[i].specular & kTopByte) |
                                 rgbWord(saturateByte(a.specularRed), saturateByte(a.specularGreen),
                                         saturateByte(a.specularBlue));
        }
    }
}

// No top byte is preserved here: the word brings its own alpha, the same byte that
// fillConstantAlpha takes from constantColour.
void colourConstant(BaPipelineContext* context) {
    BaScreenVertex* __restrict screen = context->screenVertices;
    const uint32_t word = context->constantColour;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i) screen[i].colour = word;
}

// --------------------------------------------------------- alpha and fog

// The constant bytes are written lazily: only vertices at or beyond the
// fill count lack them.
void fillConstantAlpha(BaPipelineContext* context) {
    BaScreenVertex* __restrict screen = context->screenVertices;
    const uint32_t alpha = context->constantColour & kTopByte;
    const int32_t n = context->vertexCount;
    // With a fill count of 40 and 100 vertices only 40 to 99 are written. A new constant reaches
    // the vertices below the count only once the count has been lowered.
    for (int32_t i = context->alphaFillCount; i < n; ++i)
        screen[i].colour = (screen[i].colour & ~kTopByte) | alpha;
    // Assigned even when the batch is smaller than the count. After a batch of 10 the count drops
    // from 100 to 10, and the next large batch merely writes some bytes again.
    context->alphaFillCount = n;
}

// Works as fillConstantAlpha does, on the top byte of the specular word and with a fill count of
// its own, so alpha and fog can switch between constant and per-vertex independently.
void fillConstantFog(BaPipelineContext* context) {
    BaScreenVertex* __restrict screen = context->screenVertices;
    const uint32_t fog = uint32_t(context->constantFog) << 24;
    const int32_t n = context->vertexCount;
    for (int32_t i = context->fogFillCount; i < n; ++i)
        screen[i].specular = (screen[i].specular & ~kTopByte) | fog;
    context->fogFillCount = n;
}

// Per-vertex alpha overwrites the constant alpha of the leading vertices:
// the fill count is emptied so that a later constant batch writes it again.
void vertexAlpha(BaPipelineContext* context) {
    const BaLightAccumulator* __restrict acc = context->accumulators;
    BaScreenVertex* __restrict screen = context->screenVertices;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i)
        screen[i].colour = (screen[i].colour & ~kTopByte) | (saturateByte(acc[i].alpha) << 24);
    context->alphaFillCount = 0;
}

// Fog 255 at the near plane to 0 at the far plane. Like per-vertex alpha it
// empties the fog fill count. Worked in double so that the planes
// themselves give exactly 255 and 0.
void depthFog(BaPipelineContext* context) {
    const BaVector* __restrict positions = context->positions;
    BaScreenVertex* __restrict screen = context->screenVertices;
    const double nearClip = context->viewSettings->nearClip;
    const double range = double(context->viewSettings->farClip) - nearClip;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i) {
        // With near 1 and far 100, z = 50.5 gives 49.5 * 255 / 99 = 127.5, floored to 127, and fog
        // 128. The mask holds the level to one byte, so 255 - level can't go below zero. The two
        // planes must differ, as range is the divisor.
        const uint32_t level = uint32_t(floorToInt((positions[i].z - nearClip) * 255.0 / range)) & 0xFF;
        screen[i].specular = (screen[i].specular & ~kTopByte) | ((255u - level) << 24);
    }
    context->fogFillCount = 0;
}

void alphaFogConstant(BaPipelineContext* context) {
    fillConstantAlpha(context);
    fillConstantFog(context);
}

void alphaFogVertexAlpha(BaPipelineContext* context) {
    vertexAlpha(context);
    fillConstantFog(context);
}

// The order of the two calls is free: depthFog touches only the specular word and the fog count,
// fillConstantAlpha only the colour word and the alpha count.
void alphaFogDepthFog(BaPipelineContext* context) {
    depthFog(context);
    fillConstantAlpha(context);
}

// No constant byte is written, and both fill counts end at 0, so the next constant batch fills
// from the first vertex.
void alphaFogBoth(BaPipelineContext* context) {
    vertexAlpha(context);
    depthFog(context);
}

// ------------------------------------------------------------------ depth

void depthFromRhw(BaPipelineContext* context) {
    BaScreenVertex* __restrict screen = context->screenVertices;
    const float scale = context->viewSettings->depthScale;
    const float offset = context->viewSettings->depthOffset;
    for (int32_t i = context->colourStart, n = context->vertexCount; i < n; ++i)
        screen[i].z = screen[i].rhw * scale + offset;
}

// ----------------------------------------------------------------- tables

constexpr BaPipelineStage kAmbientFill[8] = {
    ambientIntensity,    ambientColour<true>, ambientColour<false>, ambientColour<true>,
    _baPipelineStageNone, _baPipelineStageNone, _baPipelineStageNone, _baPipelineStageNone,
};

// Must stay in step with kAmbientFill, since both are indexed by the same kind of selector: a
// specular walk needs the specular sums cleared by the matching fill.
constexpr BaPipelineStage kLightWalk[8] = {
    lightWalk<baLIGHTINGINTENSITY>,      lightWalk<baLIGHTINGCOLOURSPECULAR>,
    lightWalk<baLIGHTINGCOLOUR>,         lightWalk<baLIGHTINGCOLOURSPECULAR>,
    _baPipelineStageNone, _baPipelineStageNone, _baPipelineStageNone, _baPipelineStageNone,
};

// Numbered differently from the light tables: entry 1 is colour without specular here, but with
// specular there. Bit 2 picks the constant colour whatever the other bits are; bit 3 changes only
// entry 0, to grey.
constexpr BaPipelineStage kColourFill[16] = {
    colourIntensity,         colourRgb<false>, colourRgb<true>, colourRgb<true>,
    colourConstant,          colourConstant,   colourConstant,  colourConstant,
    colourIntensityTextured, colourRgb<false>, colourRgb<true>, colourRgb<true>,
    colourConstant,          colourConstant,   colourConstant,  colourConstant,
};

// Bit 0 of the selector chooses per-vertex alpha, bit 1 depth fog; a clear bit means the constant.
constexpr BaPipelineStage kAlphaFog[4] = {
    alphaFogConstant,
    alphaFogVertexAlpha,
    alphaFogDepthFog,
    alphaFogBoth,
};

}  // namespace

namespace bapipeline {

// The masks here and below keep the index inside the table, so an oversized selector wraps: 9 & 7
// picks entry 1.
BaPipelineStage ambientFillStage(uint8_t selector) { return kAmbientFill[selector & 7]; }
BaPipelineStage lightWalkStage(uint8_t selector) { return kLightWalk[selector & 7]; }
BaPipelineStage colourFillStage(uint8_t selector) { return kColourFill[selector & 15]; }
BaPipelineStage alphaFogStage(uint8_t selector) { return kAlphaFog[selector & 3]; }
// Not a table: 2 is the one value that computes depth, and any other leaves z in the screen
// vertices as it was.
BaPipelineStage depthStage(uint8_t selector) {
    return selector == 2 ? depthFromRhw : _baPipelineStageNone;
}

}  // namespace bapipeline

// ------------------------------------------------------------------- draw

void _baPipelineDraw(BaPipelineContext* context) {
    // The device takes a count of indices, not triangles, hence the factor 3.
    BaDeviceGetBlock()->DrawIndexedPrimitive(baPRIMITIVETRIANGLELIST, context->screenVertices,
                                            context->vertexCount, context->triangles,
                                            3 * context->triangleCount);
}
