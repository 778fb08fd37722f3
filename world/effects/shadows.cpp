/*
 * Collects shadows during a frame and draws them in one pass, each either fitted to the ground
 * point by point or laid as a flat quad. The texture is opened first; KvShadowQueueAdd then stores
 * borrowed pointers, and KvShadowsRender sets the render states, hands each pointer to
 * _kvShadowRender and empties the queue. Grids are shared and double as working space: a shadow's
 * projected vertices overwrite those of the one before, so its triangles are issued before the
 * next shadow is handled.
 */
#include "world/effects/shadows.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/textures/textures.h"
#include "race/app/app.h"

namespace {

// The raster belongs to this texture after an open, but _kvShadowsSetRaster can replace it on its
// own, so the two are kept apart.
BaTexture* gTexture = nullptr;
BaRaster* gRaster = nullptr;
// The first gQueued entries are valid. They are not owned, so a queued shadow must stay in place
// until it is drawn or destroyed through KvShadowDestroy.
KvShadow* gQueue[kvSHADOWQUEUESIZE];
int32_t gQueued = 0;

BaVector scaled(BaVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(BaVector a, BaVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// False, out untouched, for a vector too short to have a direction.
bool unit(BaVector* out, BaVector a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 1e-6f) || !std::isfinite(length)) return false;
    *out = scaled(a, 1.0f / length);
    return true;
}

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
intptr_t getState(int32_t state, intptr_t fallback) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = fallback;
    // The getter may have written to value before it failed, so the fallback is put in again.
    if (device && device->RenderStateGet && !device->RenderStateGet(state, &value)) value = fallback;
    return value;
}

// The ground under a point: the fraction along the query segment and the
// polygon hit. False when nothing is within reach.
bool ground(BaWorld* world, const BaVector& p, BaCollisionHit* hit, float* y) {
    // For p.y = 150.5 over a floor at 150 the line runs from 150.97 down to 142.5. It hits at t =
    // 0.97 / 8.47, about 0.1145, which gives y = 150 again. A point up to 0.47 below the ground
    // still finds it.
    const BaVector start{p.x, p.y + kvSHADOWQUERYABOVE, p.z};
    const BaVector end{p.x, p.y - kvSHADOWQUERYBELOW, p.z};
    float t = 1.0f;
    if (!BaWorldIntersectLine(world, &start, &end, hit, &t)) return false;
    *y = (p.y + kvSHADOWQUERYABOVE) - t * (kvSHADOWQUERYABOVE + kvSHADOWQUERYBELOW);
    return true;
}

void render(KvShadowVertex* a, KvShadowVertex* b, KvShadowVertex* c) { BaTriangleRender(&a->clip, &b->clip, &c->clip); }

}  // namespace

int KvShadowsOpen() {
    char path[300];
    std::snprintf(path, sizeof path, "%scommon\\", ZrGetDataPath());
    BaImageSetPath(path);
    BaTexture* texture = BaTextureRead("shadow", "shadowm");
    // The module's variables are set after this check, so a failed open leaves them as they were.
    if (!texture || !texture->raster) return 0;
    gTexture = texture;
    gRaster = texture->raster;
    gQueued = 0;
    return 1;
}

void KvShadowsClose() {
    // The texture belongs to the dictionary that was current at the open;
    // one read into none is ours to free.
    if (gTexture && !gTexture->dictionary) BaTextureDestroy(gTexture);
    gTexture = nullptr;
    gRaster = nullptr;
    gQueued = 0;
}

BaRaster* _kvShadowsGetRaster() { return gRaster; }
void _kvShadowsSetRaster(BaRaster* raster) { gRaster = raster; }

int KvShadowGridInit(KvShadowGrid* grid, float x0, float x1, float z0, float z1) {
    if (!grid) return 0;
    std::memset(grid, 0, sizeof *grid);
    for (int32_t i = 0; i < kvSHADOWGRIDSIDE; ++i)
        for (int32_t j = 0; j < kvSHADOWGRIDSIDE; ++j) {
            KvShadowVertex& v = grid->vertices[kvSHADOWGRIDSIDE * i + j];
            // Four points have three gaps, so the 3.0 here and below is kvSHADOWGRIDSIDE - 1 and
            // must change with it. From -0.7 to 0.7 the columns lie at -0.7, -0.233, 0.233 and
            // 0.7.
            v.x = x0 + (x1 - x0) * float(j) / 3.0f;
            v.y = 0.0f;
            v.z = z0 + (z1 - z0) * float(i) / 3.0f;
            v.clip.screen.colour = kvSHADOWCOLOUR;
            v.clip.screen.specular = 0xFF000000u;  // no fog
            v.clip.screen.u = float(j) / 3.0f;
            v.clip.screen.v = float(i) / 3.0f;
        }
    return 1;
}

int KvShadowInit(KvShadow* shadow, BaAtomic* owner, KvShadowGrid* grid) {
    if (!shadow) return 0;
    shadow->grid = grid;
    shadow->owner = owner;
    shadow->scaleX = 1.0f;
    shadow->scaleZ = 1.0f;
    return 1;
}

void KvShadowDestroy(KvShadow* shadow) {
    if (!shadow) return;
    // Closes the gaps in place, keeping the order of the rest. The whole queue is walked because a
    // shadow can be in it more than once.
    int32_t kept = 0;
    for (int32_t i = 0; i < gQueued; ++i)
        if (gQueue[i] != shadow) gQueue[kept++] = gQueue[i];
    gQueued = kept;
    *shadow = KvShadow{};
}

int KvShadowQueueAdd(KvShadow* shadow) {
    if (!shadow || !shadow->owner || !shadow->grid || !shadow->owner->instanceData) return 0;
    if (gQueued >= kvSHADOWQUEUESIZE) return 0;
    gQueue[gQueued++] = shadow;
    return 1;
}

void KvShadowsQueueReset() { gQueued = 0; }
int32_t KvShadowsQueueGetCount() { return gQueued; }

int _kvShadowRender(KvShadow* shadow) {
    if (!shadow || !shadow->grid || !shadow->owner || !shadow->owner->object.frame) return 0;
    BaAtomic* owner = shadow->owner;
    BaWorld* world = owner->clump ? BaClumpGetWorld(owner->clump) : nullptr;
    BaCamera* camera = BaCameraGetCurrent();
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!world || !camera || !BaCameraGetFrame(camera) || !view) return 0;
    const BaMatrix& c = *BaFrameGetWorldMatrix(BaCameraGetFrame(camera));
    const BaMatrix& o = *BaFrameGetWorldMatrix(owner->object.frame);

    // The heading: the owner's at axis laid flat. An owner looking straight
    // up or down has none.
    BaMatrix h{};
    // Dropping y keeps the patch at full length when the model pitches: (0.6, 0.8, 0) becomes (1,
    // 0, 0).
    if (!unit(&h.at, {o.at.x, 0.0f, o.at.z})) return 0;
    // For a heading along +z this gives right = +x, and the next cross product gives up = +y.
    if (!unit(&h.right, cross({0.0f, 1.0f, 0.0f}, h.at))) return 0;
    if (!unit(&h.up, cross(h.at, h.right))) return 0;
    h.pos = o.pos;

    KvShadowVertex* v = shadow->grid->vertices;
    const float dx = c.pos.x - o.pos.x, dy = c.pos.y - o.pos.y, dz = c.pos.z - o.pos.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    BaCollisionHit hit{};
    float y = 0.0f;
    if (distance <= kvSHADOWFITDISTANCE) {
        // Scaled after the axes were made unit length, so the scales act on the grid's x and z. Up
        // needs none, as the grid's y is 0.
        h.right = scaled(h.right, shadow->scaleX);
        h.at = scaled(h.at, shadow->scaleZ);
        for (int32_t k = 0; k < kvSHADOWGRIDVERTICES; ++k) {
            BaVector p{v[k].x, v[k].y, v[k].z};
            BaMatrixTransformPoint(&p, &h);
            v[k].groundFound = ground(world, p, &hit, &y) ? 1u : 0u;
            // A point without ground keeps the projection of an earlier shadow. The flag is what
            // keeps it out of the triangles below.
            if (!v[k].groundFound) continue;
            p.y = y + kvSHADOWLIFT;
            // The point is already in world space, so the view matrix alone is applied.
            BaVertexArrayTransform(&v[k].clip, &p.x, 1, view);
        }
        int drawn = 0;
        auto at = [&](int32_t i, int32_t j) { return &v[kvSHADOWGRIDSIDE * i + j]; };
        for (int32_t i = 0; i < kvSHADOWGRIDSIDE - 1; ++i)
            for (int32_t j = 0; j < kvSHADOWGRIDSIDE - 1; ++j) {
                // The cell is split along a - d, and both halves run the same way round. Each half
                // asks for its own three corners, so a cell with one corner over a drop can still
                // draw the other half.
                KvShadowVertex *a = at(i, j), *b = at(i + 1, j), *d = at(i + 1, j + 1), *e = at(i, j + 1);
                if (a->groundFound && b->groundFound && d->groundFound) {
                    render(a, b, d);
                    drawn = 1;
                }
                if (a->groundFound && d->groundFound && e->groundFound) {
                    render(a, d, e);
                    drawn = 1;
                }
            }
        return drawn;
    }

    // Far away: one query under the owner, the flat quad on that plane.
    if (!ground(world, o.pos, &hit, &y)) return 0;
    BaMatrix f{};
    f.up = hit.normal;
    // On level ground this is +x cross +y = +z, the heading again; on a slope it is the heading
    // tilted into the plane.
    if (!unit(&f.at, cross(h.right, hit.normal))) return 0;
    if (!unit(&f.right, cross(hit.normal, f.at))) return 0;
    f.pos = {o.pos.x, y + kvSHADOWLIFT, o.pos.z};
    f.right = scaled(f.right, shadow->scaleX);
    f.at = scaled(f.at, shadow->scaleZ);
    BaMatrix m{};
    // Placement first, then view, so the grid's own coordinates can be projected in one step.
    BaMatrixMultiply(&m, &f, view);
    // The four outer corners of the grid. The inner points and the groundFound flags are left
    // alone.
    for (int32_t k : {0, 3, 12, 15}) {
        const float p[3] = {v[k].x, v[k].y, v[k].z};
        BaVertexArrayTransform(&v[k].clip, p, 1, &m);
    }
    render(&v[3], &v[0], &v[15]);
    render(&v[15], &v[0], &v[12]);
    return 1;
}

void KvShadowsRender() {
    // Read before anything is changed. The defaults, fog off and z write on, are put back when the
    // device can't answer.
    const intptr_t fog = getState(baRENDERSTATEFOGENABLE, 0);
    const intptr_t zWrite = getState(baRENDERSTATEZWRITEENABLE, 1);
    setState(baRENDERSTATEFOGENABLE, 0);
    setState(baRENDERSTATESPECULARENABLE, 0);
    setState(baRENDERSTATEZWRITEENABLE, 0);
    setState(baRENDERSTATEVERTEXALPHA, 1);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gRaster));
    setState(baRENDERSTATESHADEMODE, 1);
    for (int32_t i = gQueued - 1; i >= 0; --i) _kvShadowRender(gQueue[i]);
    setState(baRENDERSTATEFOGENABLE, fog);
    setState(baRENDERSTATEZWRITEENABLE, zWrite);
    // Shadows last one frame: a model has to queue its own again for the next.
    gQueued = 0;
}
