// The triangle-clipping stage: rebuilds the batch's triangle list, passing
// inside triangles, dropping those wholly outside one plane, and clipping
// the rest as polygons against the planes their codes name, each replaced
// by a fan over old and new vertices. New vertices are appended after the
// batch's own; the clip interpolator gives them their light and texture
// coordinates.
#include "engine/pipeline/pipeline.h"
#include "engine/pipeline/pipeline_internal.h"

#include <type_traits>

using namespace bapipeline;

namespace {

// A triangle's polygon has at most 9 vertices (3 plus one per plane) when
// every plane cuts it once. Rounding can make a sliver's vertices alternate
// around a plane; a polygon that would outgrow this is dropped.
constexpr int kMaxPolygon = 16;

enum : int { kNoRoom = -1, kOverflow = -2 };

inline float lerp(float from, float to, float t) { return from + (to - from) * t; }

// t = numerator / denominator; 0 when both ends lie on the plane (-0 and +0
// differ in the sign test but not in value).
inline float ratio(float numerator, float denominator) {
    return denominator == 0.0f ? 0.0f : numerator / denominator;
}

inline uint32_t yBit(float y, float z) { return signOf(y) ? 4u : (y > z ? 8u : 0u); }
inline uint32_t xBit(float x, float z) { return signOf(x) ? 1u : (x > z ? 2u : 0u); }

// The crossing of edge p -> c with plane P: position and code of the new
// vertex, and t from p to c.
template <uint32_t P>
inline float crossing(const BaPipelineContext* context, const BaVector& p, const BaVector& c,
                      uint32_t codeP, BaVector* out, uint32_t* code) {
    float t;
    if constexpr (P == baCLIPNEAR || P == baCLIPFAR) {
        const float plane = P == baCLIPNEAR ? context->viewSettings->nearClip
                                            : context->viewSettings->farClip;
        t = (plane - p.z) / (c.z - p.z);
        out->x = lerp(p.x, c.x, t);
        out->y = lerp(p.y, c.y, t);
        out->z = plane;
        *code = P | yBit(out->y, out->z) | xBit(out->x, out->z);
    } else if constexpr (P == baCLIPYNEGATIVE) {
        t = ratio(p.y, p.y - c.y);
        out->x = lerp(p.x, c.x, t);
        out->y = 0.0f;
        out->z = lerp(p.z, c.z, t);
        *code = (codeP & 0xF4u) | 4u | xBit(out->x, out->z);
    } else if constexpr (P == baCLIPYBEYOND) {
        t = (p.y - p.z) / ((c.z - c.y) + (p.y - p.z));
        out->x = lerp(p.x, c.x, t);
        out->z = lerp(p.z, c.z, t);
        out->y = out->z;
        *code = (codeP & 0xF8u) | 8u | xBit(out->x, out->z);
    } else if constexpr (P == baCLIPXNEGATIVE) {
        t = ratio(p.x, p.x - c.x);
        out->x = 0.0f;
        out->y = lerp(p.y, c.y, t);
        out->z = lerp(p.z, c.z, t);
        *code = (codeP & 0xFDu) | 1u;
    } else {
        t = (p.x - p.z) / ((c.z - c.x) + (p.x - p.z));
        out->y = lerp(p.y, c.y, t);
        out->z = lerp(p.z, c.z, t);
        out->x = out->z;
        *code = (codeP & 0xFEu) | 2u;
    }
    return t;
}

// One pass over plane P: the edges from the last vertex to the first, then
// onwards. A vertex inside P is output; a crossing makes a new vertex after
// it. Returns the output count, kNoRoom when the vertex buffers are full or
// kOverflow for a polygon beyond kMaxPolygon.
template <uint32_t P>
int clipPass(BaPipelineContext* context, const uint16_t* in, int count, uint16_t* out,
             int32_t* next, int32_t limit) {
    BaClipCode* codes = context->clipCodes;
    BaVector* positions = context->positions;
    int produced = 0;
    uint16_t previous = in[count - 1];
    for (int i = 0; i < count; ++i) {
        const uint16_t current = in[i];
        const uint32_t codeP = codes[previous];
        if (!(codeP & P)) {
            if (produced == kMaxPolygon) return kOverflow;
            out[produced++] = previous;
        }
        if ((codeP ^ codes[current]) & P) {
            if (*next >= limit) return kNoRoom;
            if (produced == kMaxPolygon) return kOverflow;
            const int32_t index = *next;
            uint32_t code;
            const float t = crossing<P>(context, positions[previous], positions[current], codeP,
                                        &positions[index], &code);
            codes[index] = BaClipCode(code);
            context->clipInterpolator(context, index, t, previous, current);
            out[produced++] = uint16_t(index);
            ++*next;
        }
        previous = current;
    }
    return produced;
}

uint32_t orOf(const BaClipCode* codes, const uint16_t* polygon, int count) {
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i) bits |= codes[polygon[i]];
    return bits;
}

}  // namespace

int _baPipelineClipTriangle(BaPipelineContext* context, uint16_t a, uint16_t b, uint16_t c) {
    BaClipCode* codes = context->clipCodes;
    uint16_t lists[2][kMaxPolygon];
    uint16_t* polygon = lists[0];
    uint16_t* spare = lists[1];
    polygon[0] = a;
    polygon[1] = b;
    polygon[2] = c;
    int count = 3;
    int32_t next = context->vertexCount;
    const int32_t limit = context->vertexCapacity < baPIPELINEMAXVERTICES
                              ? context->vertexCapacity
                              : int32_t(baPIPELINEMAXVERTICES);

    // Runs one pass; false when the triangle ends there (result says how).
    int result = baCLIPAPPENDED;
    auto pass = [&](auto plane) {
        constexpr uint32_t P = decltype(plane)::value;
        const int produced = clipPass<P>(context, polygon, count, spare, &next, limit);
        if (produced == kNoRoom) {
            result = baCLIPNOROOM;
            return false;
        }
        if (produced < 3) {  // clipped away, or a degenerate sliver
            result = baCLIPDROPPED;
            return false;
        }
        count = produced;
        uint16_t* swap = polygon;
        polygon = spare;
        spare = swap;
        return true;
    };
    using Near = std::integral_constant<uint32_t, baCLIPNEAR>;
    using Far = std::integral_constant<uint32_t, baCLIPFAR>;
    using YNegative = std::integral_constant<uint32_t, baCLIPYNEGATIVE>;
    using YBeyond = std::integral_constant<uint32_t, baCLIPYBEYOND>;
    using XNegative = std::integral_constant<uint32_t, baCLIPXNEGATIVE>;
    using XBeyond = std::integral_constant<uint32_t, baCLIPXBEYOND>;

    uint32_t bits = uint32_t(codes[a]) | codes[b] | codes[c];
    if (bits & (baCLIPNEAR | baCLIPFAR)) {
        if ((bits & baCLIPNEAR) && !pass(Near{})) return result;
        if ((bits & baCLIPFAR) && !pass(Far{})) return result;
        bits = orOf(codes, polygon, count);
    }
    if (bits & (baCLIPYNEGATIVE | baCLIPYBEYOND)) {
        if ((bits & baCLIPYNEGATIVE) && !pass(YNegative{})) return result;
        if ((bits & baCLIPYBEYOND) && !pass(YBeyond{})) return result;
        bits = orOf(codes, polygon, count);
    }
    if ((bits & baCLIPXNEGATIVE) && !pass(XNegative{})) return result;
    if ((bits & baCLIPXBEYOND) && !pass(XBeyond{})) return result;

    const int32_t fanTriangles = count - 2;
    if (context->triangleCount > context->triangleCapacity - fanTriangles) return baCLIPNOROOM;

    // Project the vertices that lie on a plane; those on x = 0, x = z,
    // y = 0 or y = z get the viewport's edge exactly.
    const BaViewSettings& view = *context->viewSettings;
    BaVector* positions = context->positions;
    BaScreenVertex* screen = context->screenVertices;
    for (int i = 0; i < count; ++i) {
        const uint16_t index = polygon[i];
        const uint32_t code = codes[index];
        if (code & 0x3F) {
            const BaVector& p = positions[index];
            const float r = 1.0f / p.z;
            const uint32_t xMark = code & 3, yMark = code & 15;
            screen[index].x = xMark == 1 ? 0.0f : xMark == 2 ? view.width : p.x * r * view.width;
            screen[index].y = yMark == 4 ? 0.0f : yMark == 8 ? view.height : p.y * r * view.height;
            screen[index].rhw = r;
        }
        codes[index] = 0;
    }

    uint16_t* out = context->clippedTriangles + 3 * context->triangleCount;
    for (int k = count - 1; k >= 2; --k) {
        out[0] = polygon[0];
        out[1] = polygon[k - 1];
        out[2] = polygon[k];
        out += 3;
    }
    context->triangleCount += fanTriangles;
    context->vertexCount = next;
    return baCLIPAPPENDED;
}

int _baPipelineClipTriangles(BaPipelineContext* context) {
    const uint16_t* source = context->batchTriangles;
    const int32_t sourceCount = context->batchTriangleCount;
    const int32_t vertexCount = context->batchVertexCount;
    const BaClipCode* codes = context->clipCodes;
    context->triangles = context->clippedTriangles;
    context->triangleCount = 0;

    for (int32_t i = context->clipCursor; i < sourceCount; ++i) {
        const uint16_t a = source[3 * i], b = source[3 * i + 1], c = source[3 * i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        const uint32_t ca = codes[a], cb = codes[b], cc = codes[c];
        int result;
        if ((ca | cb | cc) == 0) {
            if (context->triangleCount < context->triangleCapacity) {
                uint16_t* out = context->clippedTriangles + 3 * context->triangleCount++;
                out[0] = a;
                out[1] = b;
                out[2] = c;
                result = baCLIPAPPENDED;
            } else {
                result = baCLIPNOROOM;
            }
        } else if (ca & cb & cc) {
            result = baCLIPDROPPED;
        } else {
            result = _baPipelineClipTriangle(context, a, b, c);
        }
        if (result == baCLIPNOROOM) {
            // With empty buffers it would never fit: it is dropped.
            if (context->triangleCount == 0 && context->vertexCount == vertexCount) continue;
            context->clipCursor = i;
            return 0;
        }
    }
    context->clipCursor = sourceCount;
    return 1;
}

// ----------------------------------------------------------- interpolators

namespace {

enum : unsigned {
    kRed = 1,       // the intensity
    kRgb = 2,       // red, green, blue
    kSpecular = 4,  // specular red, green, blue
    kAlpha = 8,
    kUv = 16,       // in the screen vertex
};

template <unsigned Attributes>
void interpolate(BaPipelineContext* context, int32_t index, float t, int32_t from, int32_t to) {
    BaLightAccumulator* acc = context->accumulators;
    BaLightAccumulator& n = acc[index];
    const BaLightAccumulator& f = acc[from];
    const BaLightAccumulator& e = acc[to];
    if constexpr (Attributes & (kRed | kRgb)) n.red = lerp(f.red, e.red, t);
    if constexpr (Attributes & kRgb) {
        n.green = lerp(f.green, e.green, t);
        n.blue = lerp(f.blue, e.blue, t);
    }
    if constexpr (Attributes & kSpecular) {
        n.specularRed = lerp(f.specularRed, e.specularRed, t);
        n.specularGreen = lerp(f.specularGreen, e.specularGreen, t);
        n.specularBlue = lerp(f.specularBlue, e.specularBlue, t);
    }
    if constexpr (Attributes & kAlpha) n.alpha = lerp(f.alpha, e.alpha, t);
    if constexpr (Attributes & kUv) {
        BaScreenVertex* screen = context->screenVertices;
        screen[index].u = lerp(screen[from].u, screen[to].u, t);
        screen[index].v = lerp(screen[from].v, screen[to].v, t);
    }
}

// By clip selector: 1 coloured lighting, 2 specular, 4 vertex alpha,
// 8 textures, 16 constant colour.
constexpr BaClipInterpolator kInterpolators[32] = {
    interpolate<kRed>,                                  // 0
    interpolate<kRgb>,                                  // 1
    interpolate<kRgb | kSpecular>,                      // 2
    interpolate<kRgb | kSpecular>,                      // 3
    interpolate<kRed | kAlpha | kUv>,                   // 4
    interpolate<kRgb | kAlpha | kUv>,                   // 5
    interpolate<kRgb | kSpecular | kAlpha | kUv>,       // 6
    interpolate<kRgb | kSpecular | kAlpha | kUv>,       // 7
    interpolate<kRed | kUv>,                            // 8
    interpolate<kRgb | kUv>,                            // 9
    interpolate<kRgb | kSpecular | kUv>,                // 10
    interpolate<kRgb | kSpecular | kUv>,                // 11
    interpolate<kRed | kAlpha | kUv>,                   // 12
    interpolate<kRgb | kAlpha | kUv>,                   // 13
    interpolate<kRgb | kSpecular | kAlpha | kUv>,       // 14
    interpolate<kRgb | kSpecular | kAlpha | kUv>,       // 15
    interpolate<0>, interpolate<0>, interpolate<0>, interpolate<0>,                  // 16-19
    interpolate<kAlpha>, interpolate<kAlpha>, interpolate<kAlpha>, interpolate<kAlpha>,  // 20-23
    interpolate<kUv>, interpolate<kUv>, interpolate<kUv>, interpolate<kUv>,          // 24-27
    interpolate<kAlpha | kUv>, interpolate<kAlpha | kUv>, interpolate<kAlpha | kUv>,
    interpolate<kAlpha | kUv>,                                                       // 28-31
};

}  // namespace

BaClipInterpolator _baPipelineGetClipInterpolator(int32_t clipSelector) {
    return kInterpolators[clipSelector & 31];
}
