// Immediate mode: the point transform, the triangle test and the polygon
// clipper over the callers' BaClipVertex records.
//
// The clipper runs the pipeline's scheme (near and far, then y, then x,
// each plane only when its bit occurs; the edges from the last vertex to
// the first, then onwards), on pointers to records: a new vertex is the
// next record of a static pool and gets every colour byte and u, v
// interpolated besides its position and code.
#include "engine/immediate/immediate.h"

#include <cstdint>
#include <type_traits>

namespace {

// Static storage of the clipper, reused by every call.
BaClipVertex sPool[baIMMEDIATEPOOLSIZE];
BaClipVertex* sWork[baIMMEDIATEWORKLIST];

// The far plane's depth, which the pipeline's depth constants map the far
// plane to.
constexpr float kFarDepth = 0.9999f;

inline float lerp(float from, float to, float t) { return from + (to - from) * t; }

// t = numerator / denominator; 0 when both ends lie on the plane.
inline float ratio(float numerator, float denominator) {
    return denominator == 0.0f ? 0.0f : numerator / denominator;
}

inline uint32_t yBit(float y, float z) { return y < 0.0f ? uint32_t(baCLIPYNEGATIVE) : y > z ? uint32_t(baCLIPYBEYOND) : 0u; }
inline uint32_t xBit(float x, float z) { return x < 0.0f ? uint32_t(baCLIPXNEGATIVE) : x > z ? uint32_t(baCLIPXBEYOND) : 0u; }

// One colour byte from + (to - from) t, truncated toward zero (held to a
// byte, so that a t a rounding step outside 0..1 or not a number cannot
// leave the byte's range).
inline uint32_t lerpByte(uint32_t from, uint32_t to, float t) {
    const float value = float(from) + (float(int32_t(to) - int32_t(from))) * t;
    if (!(value > 0.0f)) return 0;
    if (!(value < 255.0f)) return 255;
    return uint32_t(value);
}

inline uint32_t lerpWord(uint32_t from, uint32_t to, float t) {
    uint32_t word = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        word |= lerpByte((from >> shift) & 0xFFu, (to >> shift) & 0xFFu, t) << shift;
    return word;
}

// The crossing of the edge p -> c with plane P, written into n.
template <uint32_t P>
void cross(const BaViewSettings& view, const BaClipVertex& p, const BaClipVertex& c, BaClipVertex* n) {
    float t;
    uint32_t code;
    if constexpr (P == baCLIPNEAR || P == baCLIPFAR) {
        const float plane = P == baCLIPNEAR ? view.nearClip : view.farClip;
        t = (plane - p.z) / (c.z - p.z);
        n->x = lerp(p.x, c.x, t);
        n->y = lerp(p.y, c.y, t);
        n->z = plane;
        code = P | yBit(n->y, n->z) | xBit(n->x, n->z);
    } else if constexpr (P == baCLIPYNEGATIVE) {
        t = ratio(p.y, p.y - c.y);
        n->x = lerp(p.x, c.x, t);
        n->y = 0.0f;
        n->z = lerp(p.z, c.z, t);
        code = (uint32_t(p.code) & 0xF4u) | baCLIPYNEGATIVE | xBit(n->x, n->z);
    } else if constexpr (P == baCLIPYBEYOND) {
        t = (p.y - p.z) / ((c.z - c.y) + (p.y - p.z));
        n->x = lerp(p.x, c.x, t);
        n->z = lerp(p.z, c.z, t);
        n->y = n->z;
        code = (uint32_t(p.code) & 0xF8u) | baCLIPYBEYOND | xBit(n->x, n->z);
    } else if constexpr (P == baCLIPXNEGATIVE) {
        t = ratio(p.x, p.x - c.x);
        n->x = 0.0f;
        n->y = lerp(p.y, c.y, t);
        n->z = lerp(p.z, c.z, t);
        code = (uint32_t(p.code) & 0xFDu) | baCLIPXNEGATIVE;
    } else {
        t = (p.x - p.z) / ((c.z - c.x) + (p.x - p.z));
        n->y = lerp(p.y, c.y, t);
        n->z = lerp(p.z, c.z, t);
        n->x = n->z;
        code = (uint32_t(p.code) & 0xFEu) | baCLIPXBEYOND;
    }
    n->code = BaClipCode(code);
    n->screen.u = lerp(p.screen.u, c.screen.u, t);
    n->screen.v = lerp(p.screen.v, c.screen.v, t);
    n->screen.colour = lerpWord(p.screen.colour, c.screen.colour, t);
    n->screen.specular = lerpWord(p.screen.specular, c.screen.specular, t);
}

struct Clipper {
    const BaViewSettings& view;
    int32_t poolUsed = 0;
    int32_t workUsed = 0;
};

// One pass over plane P from `in` (count vertices) into the work list
// after what is in it: the output count, or -1 when the pool or the work
// list has no room or the polygon would outgrow baIMMEDIATEMAXPOLYGON.
template <uint32_t P>
int32_t clipPass(Clipper& clipper, BaClipVertex* const* in, int32_t count, BaClipVertex*** out) {
    BaClipVertex** list = sWork + clipper.workUsed;
    int32_t room = baIMMEDIATEWORKLIST - clipper.workUsed;
    if (room > baIMMEDIATEMAXPOLYGON) room = baIMMEDIATEMAXPOLYGON;
    int32_t produced = 0;
    BaClipVertex* previous = in[count - 1];
    for (int32_t i = 0; i < count; ++i) {
        BaClipVertex* current = in[i];
        const uint32_t codeP = previous->code;
        if (!(codeP & P)) {
            if (produced == room) return -1;
            list[produced++] = previous;
        }
        if ((codeP ^ current->code) & P) {
            if (produced == room || clipper.poolUsed == baIMMEDIATEPOOLSIZE) return -1;
            BaClipVertex* made = &sPool[clipper.poolUsed++];
            cross<P>(clipper.view, *previous, *current, made);
            list[produced++] = made;
        }
        previous = current;
    }
    clipper.workUsed += produced;
    *out = list;
    return produced;
}

uint32_t orOf(BaClipVertex* const* polygon, int32_t count) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) bits |= polygon[i]->code;
    return bits;
}

}  // namespace

void BaVertexArrayTransform(BaClipVertex* vertices, const float* positions, int32_t count,
                            const BaMatrix* matrix) {
    if (!vertices || !positions || !matrix || count < 1) return;
    const BaMatrix& m = *matrix;
    const BaViewSettings& view = *BaPipelineGetViewSettings();
    for (int32_t i = 0; i < count; ++i) {
        const float px = positions[3 * i], py = positions[3 * i + 1], pz = positions[3 * i + 2];
        BaClipVertex& out = vertices[i];
        const float x = px * m.right.x + py * m.up.x + pz * m.at.x + m.pos.x;
        const float y = px * m.right.y + py * m.up.y + pz * m.at.y + m.pos.y;
        const float z = px * m.right.z + py * m.up.z + pz * m.at.z + m.pos.z;
        uint32_t code = z < view.nearClip ? uint32_t(baCLIPNEAR) : z > view.farClip ? uint32_t(baCLIPFAR) : 0u;
        if (y > z) code |= baCLIPYBEYOND;
        if (x > z) code |= baCLIPXBEYOND;
        if (y < 0.0f) code |= baCLIPYNEGATIVE;
        if (x < 0.0f) code |= baCLIPXNEGATIVE;
        out.x = x;
        out.y = y;
        out.z = z;
        out.code = BaClipCode(code);
        if (code == 0) {
            const float r = 1.0f / z;
            out.screen.rhw = r;
            out.screen.x = x * r * view.width;
            out.screen.y = y * r * view.height;
            out.screen.z = r * view.depthScale + view.depthOffset;
        }
    }
}

void BaTriangleRender(BaClipVertex* a, BaClipVertex* b, BaClipVertex* c) {
    if (!a || !b || !c) return;
    if (a->code & b->code & c->code) return;
    const uint32_t codes = uint32_t(a->code) | b->code | c->code;
    if (codes == 0) {
        BaPipelineDrawScreenTriangle(&a->screen, &b->screen, &c->screen);
        return;
    }
    BaClipVertex* polygon[3] = {a, b, c};
    BaPolygonClip(polygon, 3, codes);
}

void BaPolygonClip(BaClipVertex** vertices, int32_t count, uint32_t codes) {
    if (!vertices || count < 3 || count > baIMMEDIATEMAXPOLYGON) return;
    for (int32_t i = 0; i < count; ++i)
        if (!vertices[i]) return;

    Clipper clipper{*BaPipelineGetViewSettings()};
    BaClipVertex* const* polygon = vertices;
    int32_t n = count;
    // Runs one pass; false when the polygon ends there.
    auto pass = [&](auto plane) {
        constexpr uint32_t P = decltype(plane)::value;
        BaClipVertex** out = nullptr;
        const int32_t produced = clipPass<P>(clipper, polygon, n, &out);
        if (produced < 3) return false;  // clipped away, or no room
        polygon = out;
        n = produced;
        return true;
    };
    using Near = std::integral_constant<uint32_t, baCLIPNEAR>;
    using Far = std::integral_constant<uint32_t, baCLIPFAR>;
    using YNegative = std::integral_constant<uint32_t, baCLIPYNEGATIVE>;
    using YBeyond = std::integral_constant<uint32_t, baCLIPYBEYOND>;
    using XNegative = std::integral_constant<uint32_t, baCLIPXNEGATIVE>;
    using XBeyond = std::integral_constant<uint32_t, baCLIPXBEYOND>;

    uint32_t bits = codes;
    if (bits & (baCLIPNEAR | baCLIPFAR)) {
        if ((bits & baCLIPNEAR) && !pass(Near{})) return;
        if ((bits & baCLIPFAR) && !pass(Far{})) return;
        bits = orOf(polygon, n);
    }
    if (bits & (baCLIPYNEGATIVE | baCLIPYBEYOND)) {
        if ((bits & baCLIPYNEGATIVE) && !pass(YNegative{})) return;
        if ((bits & baCLIPYBEYOND) && !pass(YBeyond{})) return;
        bits = orOf(polygon, n);
    }
    if ((bits & baCLIPXNEGATIVE) && !pass(XNegative{})) return;
    if ((bits & baCLIPXBEYOND) && !pass(XBeyond{})) return;

    // Vertices on a plane get the view's edge exactly.
    const BaViewSettings& view = clipper.view;
    for (int32_t i = 0; i < n; ++i) {
        BaClipVertex& v = *polygon[i];
        const uint32_t code = v.code;
        if (!(code & 0x3Fu)) continue;
        const float r = 1.0f / v.z;
        const uint32_t xMark = code & 3u, yMark = code & 15u, zMark = code & 63u;
        v.screen.x = xMark == baCLIPXNEGATIVE ? 0.0f : xMark == baCLIPXBEYOND ? view.width : v.x * r * view.width;
        v.screen.y = yMark == baCLIPYNEGATIVE ? 0.0f : yMark == baCLIPYBEYOND ? view.height : v.y * r * view.height;
        v.screen.z = zMark == baCLIPNEAR ? 0.0f : zMark == baCLIPFAR ? kFarDepth : r * view.depthScale + view.depthOffset;
        v.screen.rhw = r;
    }
    for (int32_t k = n - 1; k >= 2; --k)
        BaPipelineDrawScreenTriangle(&polygon[0]->screen, &polygon[k - 1]->screen, &polygon[k]->screen);
}
