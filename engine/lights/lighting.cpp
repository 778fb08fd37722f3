// The lighting functions of directional and point light sources: one loop
// over the current batch each, adding into the vertices' accumulators.

#include <cmath>

#include "engine/lights/lights.h"

namespace {

inline float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// L: the unit direction towards a directional light, in the space of the
// batch's vertices.
BaVector towardsLight(const BaPipelineContext* context, const BaLightSource* source) {
    // The value is a copy, because the transform below works in place and the source's matrix
    // belongs to its owner.
    BaVector d = source->matrix->at;
    const BaPipelineTransform* t = context->transform;
    // Only the direction is turned into model space, so a model's translation does not change the
    // light. A null model means that the vertices are not relative to a model matrix, and the
    // vector stays as it is.
    if (t && t->model) BaMatrixTransformVector(&d, &t->inverseModel);
    // The at vector is the way the light shines, so L is its opposite: at (0, 1, 0) gives L (0,
    // -1, 0).
    return {-d.x, -d.y, -d.z};
}

// Q: a point light's position in the space of the batch's vertices.
BaVector lightPosition(const BaPipelineContext* context, const BaLightSource* source) {
    BaVector q = source->matrix->pos;
    const BaPipelineTransform* t = context->transform;
    if (t && t->model) BaMatrixTransformPoint(&q, &t->inverseModel);
    return q;
}

// Has to pass before towardsLight or lightPosition is called, since both read source->matrix
// without a test of their own.
bool hasBatch(const BaPipelineContext* context, const BaLightSource* source) {
    return source->matrix && context->vertices && context->accumulators && context->vertexCount > 0;
}

// The share of a point light's full value at squared distance d2: 1 inside
// the inner radius, falling linearly to 0 at the outer radius, 0 beyond
// (and for a distance that is not a number).
inline float pointShare(const BaLightSource* s, float d2) {
    // The negated comparison is what catches a distance that is not a number: d2 >=
    // outerRadiusSquared would be false for it and let it through. A vertex exactly at the outer
    // radius also gets 0.
    if (!(d2 < s->outerRadiusSquared)) return 0.0f;
    // With equal radii, whatever passed the test above passes this one too, so the falloff kept
    // from earlier radii is not used.
    if (d2 < s->innerRadiusSquared) return 1.0f;
    // The root is taken only between the two radii. With radii 1 and 10, d2 = 30.25 gives distance
    // 5.5 and a share of 1 - 4.5 / 9 = 0.5.
    return 1.0f - (std::sqrt(d2) - s->innerRadius) * s->falloff;
}

inline float distanceSquared(const BaPipelineVertex& v, const BaVector& q) {
    const float dx = v.x - q.x, dy = v.y - q.y, dz = v.z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Works in a single channel: the red of colour x intensity scales the light and only the red
// accumulator grows. The diffuse value is not applied, so the batch needs no lighting values.
void _baLightDirectionalIntensity(BaPipelineContext* context, BaLightSource* source) {
    if (!hasBatch(context, source)) return;
    const BaVector l = towardsLight(context, source);
    const float red = source->colourIntensity[0];
    // The scale is folded into L once, so the dot product in the loop is already the amount to
    // add. L (0, -1, 0) with red 0.8 and normal (0.6, -0.8, 0) gives 0.64.
    const BaVector scaled{l.x * red, l.y * red, l.z * red};
    const BaPipelineVertex* v = context->vertices;
    BaLightAccumulator* acc = context->accumulators;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        const float k = v[i].nx * scaled.x + v[i].ny * scaled.y + v[i].nz * scaled.z;
        if (k > 0.0f) acc[i].red += k;
    }
}

void _baLightDirectionalColour(BaPipelineContext* context, BaLightSource* source) {
    if (!hasBatch(context, source) || !context->lightingValues) return;
    const BaVector l = towardsLight(context, source);
    const float* cd = context->lightingValues->diffuse;
    // These products are the same for the whole batch, which leaves one dot product and three
    // additions per lit vertex.
    const float r = cd[0] * source->colourIntensity[0];
    const float g = cd[1] * source->colourIntensity[1];
    const float b = cd[2] * source->colourIntensity[2];
    const BaPipelineVertex* v = context->vertices;
    BaLightAccumulator* acc = context->accumulators;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        const float k = v[i].nx * l.x + v[i].ny * l.y + v[i].nz * l.z;
        if (k > 0.0f) {
            acc[i].red += r * k;
            acc[i].green += g * k;
            acc[i].blue += b * k;
        }
    }
}

void _baLightDirectionalColourSpecular(BaPipelineContext* context, BaLightSource* source) {
    // The transform is required here, though the other directional functions accept a null one,
    // because it supplies the eye position.
    if (!hasBatch(context, source) || !context->lightingValues || !context->transform) return;
    const BaVector l = towardsLight(context, source);
    const BaLightingValues& values = *context->lightingValues;
    const float* ci = source->colourIntensity;
    const float r = values.diffuse[0] * ci[0], g = values.diffuse[1] * ci[1], b = values.diffuse[2] * ci[2];
    const float sr = values.specular[0] * ci[0], sg = values.specular[1] * ci[1], sb = values.specular[2] * ci[2];
    const float power = values.specularPower;
    // Used without conversion, so the camera position must already be in the same space as the
    // vertices.
    const BaVector eye = context->transform->cameraPosition;
    const BaPipelineVertex* v = context->vertices;
    BaLightAccumulator* acc = context->accumulators;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        const BaVector normal{v[i].nx, v[i].ny, v[i].nz};
        const float k = dot(normal, l);
        // A vertex facing away gets neither diffuse light nor a highlight, even if the reflected
        // vector would point at the eye.
        if (!(k > 0.0f)) continue;
        acc[i].red += r * k;
        acc[i].green += g * k;
        acc[i].blue += b * k;
        const BaVector e{eye.x - v[i].x, eye.y - v[i].y, eye.z - v[i].z};
        // R = 2 (N . L) N - L, of unit length when N and L are. N (0, 1, 0) and L (0.6, 0.8, 0)
        // give k = 0.8 and R (-0.6, 0.8, 0).
        const BaVector reflected{2.0f * k * normal.x - l.x, 2.0f * k * normal.y - l.y, 2.0f * k * normal.z - l.z};
        // A vertex at the eye gives 0 / 0: not a number, no highlight.
        const float t = dot(reflected, e) / std::sqrt(dot(e, e));
        // Keeps zero, negative and not-a-number values away from the power function.
        if (t > 0.0f) {
            const float p = BaPowFast(t, power);
            acc[i].specularRed += p * sr;
            acc[i].specularGreen += p * sg;
            acc[i].specularBlue += p * sb;
        }
    }
}

// Unlike the directional intensity function, this one multiplies by the diffuse red and ignores
// the normals: distance alone decides, so vertices facing away are lit as well.
void _baLightPointIntensity(BaPipelineContext* context, BaLightSource* source) {
    if (!hasBatch(context, source) || !context->lightingValues) return;
    const BaVector q = lightPosition(context, source);
    const float value = context->lightingValues->diffuse[0] * source->colourIntensity[0];
    const BaPipelineVertex* v = context->vertices;
    BaLightAccumulator* acc = context->accumulators;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        const float share = pointShare(source, distanceSquared(v[i], q));
        if (share != 0.0f) acc[i].red += value * share;
    }
}

void _baLightPointColour(BaPipelineContext* context, BaLightSource* source) {
    if (!hasBatch(context, source) || !context->lightingValues) return;
    const BaVector q = lightPosition(context, source);
    const float* cd = context->lightingValues->diffuse;
    const float r = cd[0] * source->colourIntensity[0];
    const float g = cd[1] * source->colourIntensity[1];
    const float b = cd[2] * source->colourIntensity[2];
    const BaPipelineVertex* v = context->vertices;
    BaLightAccumulator* acc = context->accumulators;
    for (int32_t i = 0, n = context->vertexCount; i < n; ++i) {
        const float share = pointShare(source, distanceSquared(v[i], q));
        // Vertices out of reach are left untouched.
        if (share == 0.0f) continue;
        acc[i].red += r * share;
        acc[i].green += g * share;
        acc[i].blue += b * share;
    }
}
