/*
 * Animates a rippling grid and draws it as the backdrop of a frame into which the menus then draw.
 * Creation builds the camera, a flat grid and the texture; an update rewrites the grid's z from
 * the clock; a render transforms the vertices, shades them, draws the cells and calls the menus'
 * hook. The positions feed the wave, the transform and the light alike, while the clip vertices
 * carry the results to the triangles. Update before rendering, or the frame shows the wave of the
 * last update.
 */
#include "frontend/menu3d/banner.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "platform/shell/events.h"
#include "race/app/app.h"

namespace {

constexpr float kAmplitude = 1.7f;
const BaVector kLight = {300.0f, 300.0f, -200.0f};
// One hook for all banners. It is null until set, and the render then goes on without it.
void (*gMenusRender)() = nullptr;

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}

uint32_t readClock() {
    uint32_t now = 0;
    PiEventDefaultHandler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

// Vertices lie column after column, three floats each: column 2, row 5 with a stride of 19 is
// vertex 43, starting at float 129.
BaVector at(const KvBanner* b, int32_t c, int32_t r) {
    const float* p = b->positions + 3 * (c * b->stride + r);
    return {p[0], p[1], p[2]};
}

// Copes with a half-built banner, since the block is zeroed before anything is created, and clears
// the pointers so that a second call does nothing. The world goes before the camera it holds, and
// the camera before its frame.
void cameraDestroy(KvBanner* b) {
    if (b->world) BaWorldDestroy(b->world);
    if (b->zRaster) BaRasterDestroy(b->zRaster);
    if (b->raster) BaRasterDestroy(b->raster);
    if (b->camera) BaCameraDestroy(b->camera);
    if (b->cameraFrame) BaFrameDestroy(b->cameraFrame);
    b->world = nullptr;
    b->zRaster = b->raster = nullptr;
    b->camera = nullptr;
    b->cameraFrame = nullptr;
}

bool cameraCreate(KvBanner* b) {
    b->cameraFrame = BaFrameCreate();
    // Each object is created only if the one before it exists, so testing the last of the chain
    // covers them all.
    b->camera = b->cameraFrame ? BaCameraCreate() : nullptr;
    if (!b->camera) {
        cameraDestroy(b);
        return false;
    }
    BaCameraSetFrame(b->camera, b->cameraFrame);
    BaCameraSetViewWindow(b->camera, 1.33f, 1.0f);
    // The wave keeps the grid's z within 1.7 of zero, so from here its depth runs from 20.42 to
    // 23.82, between the two clip planes.
    b->cameraDistance = -22.12f;
    BaCameraSetNearClipPlane(b->camera, 10.0f);
    BaCameraSetFarClipPlane(b->camera, 72.0f);
    b->raster = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    b->zRaster = b->raster ? BaRasterCreate(640, 480, 0, baRASTERTYPEZBUFFER) : nullptr;
    if (!b->zRaster) {
        cameraDestroy(b);
        return false;
    }
    BaCameraSetRaster(b->camera, b->raster);
    BaCameraSetZRaster(b->camera, b->zRaster);
    // The world only holds the camera; its corners go maximum first.
    BaBox box;
    box.maximum = {1.0f, 1.0f, 1.0f};
    box.minimum = {-1.0f, -1.0f, -1.0f};
    b->world = BaWorldCreate(&box);
    if (!b->world || !BaWorldAddCamera(b->world, b->camera)) {
        cameraDestroy(b);
        return false;
    }
    return true;
}

// The default drawing step. The light works on the untransformed positions and writes only
// colours, but it must come before the draw, which passes those colours on.
void renderCallback(KvBanner* b, int32_t count, BaMatrix* view) {
    BaVertexArrayTransform(b->clipVertices, b->positions, count, view);
    _kvBannerLight(b);
    _kvBannerDraw(b);
}

}  // namespace

void KvBannerSetMenusRender(void (*render)()) { gMenusRender = render; }

KvBanner* KvBannerCreate() {
    auto* b = static_cast<KvBanner*>(BaMemoryAllocate(sizeof(KvBanner)));
    if (!b) return nullptr;
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    if (!cameraCreate(b)) {
        BaMemoryFree(b);
        return nullptr;
    }
    BaMatrix* m = BaFrameGetMatrix(b->cameraFrame);
    BaMatrixOrthoNormalise(m, m);

    b->vertexCount = kvBANNERVERTICES;
    b->columns = kvBANNERCOLUMNS;
    b->rows = kvBANNERROWS;
    b->stride = kvBANNERSTRIDE;
    b->width = 48.0f;
    b->height = 64.0f;
    b->cellHeight = b->height / float(b->rows);
    b->cellWidth = b->width / float(b->columns);
    // These point into the same block, so a banner must not be copied or moved in memory.
    b->positions = b->positionData;
    b->clipVertices = b->clipData;
    for (int32_t c = 0; c <= b->columns; ++c) {
        for (int32_t r = 0; r <= b->rows; ++r) {
            float* p = b->positions + 3 * (c * b->stride + r);
            // The last row and column are set outright, because 64 / 18 and 48 / 14 are not exact
            // and the multiplied steps could miss the edge by a rounding error. Row 1 lies at 32 -
            // 3.556 = 28.444.
            p[0] = r == b->rows ? -32.0f : 32.0f - float(r) * b->cellHeight;
            p[1] = c == b->columns ? -24.0f : 24.0f - float(c) * b->cellWidth;
            p[2] = 0.0f;
        }
    }
    for (BaClipVertex& v : b->clipData) {
        v.screen.colour = 0xFFFFFFFFu;
        v.screen.specular = 0xFFFFFFFFu;
    }

    // The image path is global. It is copied before it is changed and put back right after the
    // read, so that a missing texture does not leave it altered either.
    const std::string saved = BaImageGetPath() ? BaImageGetPath() : "";
    const std::string common = std::string(ZrGetDataPath()) + "common\\";
    BaImageSetPath(common.c_str());
    BaTexture* texture = BaTextureRead("kvx", nullptr);
    BaImageSetPath(saved.c_str());
    if (!texture || !texture->raster) {
        KvBannerDestroy(&b);
        return nullptr;
    }
    b->texture = texture->raster;
    b->render = renderCallback;
    return b;
}

void KvBannerDestroy(KvBanner** banner) {
    if (!banner || !*banner) return;
    cameraDestroy(*banner);
    BaMemoryFree(*banner);
    *banner = nullptr;
}

void KvBannerSetCallback(KvBanner* banner, KvBannerRenderCallback callback) {
    if (banner) banner->render = callback;
}

void _kvBannerWave(KvBanner* b, uint32_t clock) {
    if (!b) return;
    // The phase grows by 0.025 * 48 = 1.2 radians per second, so one period ends at 1.2 * 62.829 =
    // 75.395, almost exactly 12 full waves (75.398). The wrap therefore shows no jump.
    const uint32_t t = clock % kvBANNERCLOCKPERIOD;
    const float p = 0.025f * b->width * float(t) * 0.001f;
    const float kx = 18.0f / b->height, ky = -8.0f / b->width;
    for (int32_t c = 0; c <= b->columns; ++c) {
        float* column = b->positions + 3 * (c * b->stride);
        // All vertices of a column have the same y, so this part of the phase is worked out once.
        // Only z is written, so repeated calls do not add up.
        const float q = column[1] * ky + p;
        for (int32_t r = 0; r < b->stride; ++r) {
            float* v = column + 3 * r;
            v[2] = kAmplitude * std::sin(v[0] * kx + q);
        }
    }
}

void KvBannerUpdate(KvBanner* banner) { _kvBannerWave(banner, readClock()); }

int32_t _kvBannerGreyLevel(float d) {
    const float scaled = 20.0f * d;
    // Truncated toward zero; values far out of range (and NaN) are settled
    // before the cast.
    if (std::isnan(scaled)) return 0;
    int32_t level = scaled >= 1000.0f ? 1000 : scaled <= -1000.0f ? -1000 : int32_t(scaled);
    // Truncation comes before the offset: d = -0.99 gives -19.8, then -19 and level 11, where
    // rounding down would give 10.
    level += 30;
    if (level >= 255) return 255;
    if (level <= 0) return 0;
    return level;
}

// The normal is the cross product of the edges to a neighbouring column and row, and it keeps its
// length, so d grows with the cell's area and is no cosine. On a flat grid the middle vertex (7,
// 9) has a normal of 12.19 and a light share of 0.4264, so d = 5.198 and the grey level is 103 +
// 30 = 133.
void _kvBannerLight(KvBanner* b) {
    if (!b) return;
    for (int32_t c = 0; c <= b->columns; ++c) {
        for (int32_t r = 0; r <= b->rows; ++r) {
            const BaVector p = at(b, c, r);
            const BaVector pc = at(b, c == 0 ? c + 1 : c - 1, r);
            const BaVector pr = at(b, c, r == 0 ? r + 1 : r - 1);
            const BaVector a = {p.x - pc.x, p.y - pc.y, p.z - pc.z};
            const BaVector bb = {p.x - pr.x, p.y - pr.y, p.z - pr.z};
            BaVector l = {kLight.x - p.x, kLight.y - p.y, kLight.z - p.z};
            BaVectorNormalise(&l, &l);
            const BaVector n = {bb.y * a.z - bb.z * a.y, bb.z * a.x - bb.x * a.z, bb.x * a.y - bb.y * a.x};
            float d = n.x * l.x + n.y * l.y + n.z * l.z;
            // The first column and the first row take their neighbour from the other side, which
            // turns that edge round. These two sign changes bring all vertices to the same facing;
            // without them the border would be shaded as if seen from behind.
            if (c != 0) d = -d;
            if (r == 0) d = -d;
            const uint32_t g = uint32_t(_kvBannerGreyLevel(d));
            b->clipVertices[c * b->stride + r].screen.colour = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
}

void _kvBannerCellUV(int32_t c, int32_t r, float* u0, float* u1, float* v0, float* v1) {
    // One image spans two columns and three rows of cells. Cell (3, 4) takes u from 1/3 to 2/3 and
    // v from 1/2 to 1; at the image's near edge the range begins at 1/128 instead of 0.
    const int32_t ru = r % 3, cv = c % 2;
    *u0 = ru == 0 ? 1.0f / 128.0f : float(ru) / 3.0f;
    *u1 = float(ru + 1) / 3.0f;
    *v0 = cv == 0 ? 1.0f / 128.0f : float(cv) / 2.0f;
    *v1 = float(cv + 1) / 2.0f;
}

void _kvBannerDraw(KvBanner* b) {
    if (!b) return;
    setState(baRENDERSTATEVERTEXALPHA, 0);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(b->texture));
    setState(baRENDERSTATESHADEMODE, baSHADEMODEGOURAUD);
    setState(baRENDERSTATEFOGENABLE, 0);
    // Without depth test or writes the cells simply cover each other in drawing order, and the
    // z-buffer stays as it was cleared for what is drawn afterwards.
    setState(baRENDERSTATEZWRITEENABLE, 0);
    setState(baRENDERSTATEZENABLE, 0);
    setState(baRENDERSTATESPECULARENABLE, 0);
    static const int32_t kPasses[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}};
    // Neighbouring cells share vertices but need different texture coordinates there, so these are
    // rewritten just before a cell's two triangles. The cells of one pass have the same place in
    // the image and lie two columns or three rows apart, so they share no vertex. Six passes of 7
    // * 6 cells make up all 252.
    for (const auto& pass : kPasses) {
        for (int32_t c = pass[1]; c < b->columns; c += 2) {
            for (int32_t r = pass[0]; r < b->rows; r += 3) {
                float u0, u1, v0, v1;
                _kvBannerCellUV(c, r, &u0, &u1, &v0, &v1);
                BaClipVertex* a = &b->clipVertices[c * b->stride + r];
                BaClipVertex* a2 = &b->clipVertices[c * b->stride + r + 1];
                BaClipVertex* bv = &b->clipVertices[(c + 1) * b->stride + r];
                BaClipVertex* b2 = &b->clipVertices[(c + 1) * b->stride + r + 1];
                a->screen.u = u0, a->screen.v = v0;
                a2->screen.u = u1, a2->screen.v = v0;
                bv->screen.u = u0, bv->screen.v = v1;
                b2->screen.u = u1, b2->screen.v = v1;
                BaTriangleRender(a, b2, a2);
                BaTriangleRender(a, bv, b2);
            }
        }
    }
    setState(baRENDERSTATETEXTURERASTER, 0);
}

void KvBannerRender(KvBanner* b) {
    if (!b) return;
    BaMatrix* m = BaFrameGetMatrix(b->cameraFrame);
    // The matrix is edited in place, so its flags and the frame have to be marked by hand for the
    // camera to take up the new position.
    m->pos.z = b->cameraDistance;
    m->identity = 0;
    m->changed = 1;
    BaFrameMarkDirty(b->cameraFrame);
    if (!BaCameraBeginRender(b->camera)) return;
    BaPipelineBeginUpdate(b->camera);
    BaRaster* z = BaCameraGetZRaster(b->camera);
    if (z && BaRasterPushTarget(z)) {
        BaRasterClear(0);
        BaRasterPopTarget();
    }
    // A copy, so that setting its flag and handing it to the callback leave the camera's own
    // matrix alone.
    BaMatrix view = b->camera->viewMatrix;
    view.changed = 1;
    if (b->render) b->render(b, b->vertexCount, &view);
    // The banner's scene ends before the hook is called, while the camera update stays open until
    // the last line.
    BaSceneEnd();
    if (gMenusRender) gMenusRender();
    BaSceneBegin();
    BaSceneEnd();
    BaCameraEndRender(b->camera);
}
