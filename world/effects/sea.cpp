/*
 * Draws the sea as a grid of waving, half-transparent cells around the camera, covered with a
 * water texture computed in memory. KvSeaOpen loads the pictures and prepares the texture,
 * KvSeaUpdate moves the clocks and the texture on, and KvSeaRender works out which cells the
 * camera can see and draws those marked as water. The methods share one sea and one texture as
 * file-wide state, so there is a single sea at a time. Update and render do nothing until an open
 * has succeeded. The open resets the height to 0, so KvSeaSetHeight has to come after it.
 */
#include "world/effects/sea.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/worlds/worlds.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "world/track/trackdesc.h"

namespace {

// State of the one sea. It owns both pictures, which are destroyed on close or when others replace
// them.
struct Sea {
    float height;
    float waveClock;     // u
    float textureClock;  // v
    // One full sine turn in 128 steps, so an index wraps with & 127, also when it is negative.
    float sines[128];
    BaImage* environment;
    BaImage* waterMap;
    float x0, z0;  // the world box's minimum x and z
    // Two neighbouring strips of vertices: a row of cells needs the strip just built and the one
    // before it.
    BaClipVertex rows[2][kvSEASTRIP];
    int32_t row;  // the buffer the next strip is built into
};

Sea gSea{};
KvWaterTexture gWater{};

// Radians per tick. The differing rates and signs keep the four layers drifting apart instead of
// moving together.
constexpr float kSpeeds[kvWATERANGLES] = {0.0012f, -0.0008f, 0.00034f, -0.0004f,
                                          0.0016f, -0.0006f, 0.0014f,  -0.0002f};

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
// A failed query may have touched the value, so the fallback is put in again.
intptr_t getState(int32_t state, intptr_t fallback) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = fallback;
    if (device && device->RenderStateGet && !device->RenderStateGet(state, &value)) value = fallback;
    return value;
}

// Maps a sine from -1..1 to 0..64: -1 gives 0, 0 gives 32 and 1 gives 64. A window of 64 texels
// starting there ends at 127 at the latest, which keeps the table reads in _kvWaterTextureUpdate
// in bounds.
int32_t offset(float f) { return int32_t(32.0f * f + 32.0f); }

// Gives -1, 2, 5 and so on up to 380. Targets may lie beyond the 128 texel tile, since the trail
// positions are wrapped.
int32_t randomTarget() { return int32_t(BaRandomNext() & 127u) * 3 - 1; }

// The water map's pixel of cell (i, j); a cell off the map has no water.
bool isWater(int32_t i, int32_t j) {
    const BaImage* m = gSea.waterMap;
    if (!m || !m->pixels || i < 0 || j < 0 || i >= m->width || j >= m->height) return false;
    return m->pixels[size_t(j) * size_t(m->stride) + size_t(i)] == 0;
}

// A map of a single water cell, for a track without a usable one: update and render both stop when
// there is no map at all. Null when memory runs out, with nothing left behind.
BaImage* oneByOneWaterMap() {
    BaImage* image = BaImageCreate(1, 1, 8);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    image->pixels[0] = 0;
    return image;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The colour of a vertex from the environment picture's column.
uint32_t vertexColour(int32_t a, int32_t b) {
    const BaImage* e = gSea.environment;
    if (!e || !e->pixels || !e->palette || e->width < 1 || e->height < 1) return 0x80808080u;
    const int32_t half = e->height / 2;
    // The two waves add up to at most 1.5, which the factor 2/3 brings back to -1..1. The row thus
    // swings half the height around three quarters of it: for a height of 64 that is 48 plus or
    // minus 32, or 16 to 80, hence the clamp to 63. Doubling the index makes the colour run
    // through the sine table twice as fast as the vertex height does.
    float f = (0.5f * gSea.sines[2 * (b & 63)] + gSea.sines[2 * (a & 63)]) * 0.6666667f * float(half) +
              0.75f * float(e->height);
    const int32_t row = clampInt(int32_t(f), 0, e->height - 1);
    const int32_t column = clampInt(half, 0, e->width - 1);
    const BaColour c = e->palette[e->pixels[size_t(row) * size_t(e->stride) + size_t(column)]];
    return 0x80000000u | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

// Builds the strip's vertices into the row buffer: vertex k at grid
// (i0 + k di, j0 + k dj) for k = 0 .. count - 1.
void buildStrip(BaClipVertex* out, int32_t i0, int32_t j0, int32_t di, int32_t dj, int32_t count, int32_t iFirst,
                int32_t jFirst, const BaMatrix* view) {
    // The array holds one full strip, so count must not exceed kvSEASTRIP; KvSeaRender cuts its
    // range to that.
    float positions[kvSEASTRIP * 3];
    const float W = gSea.waterMap ? float(gSea.waterMap->width) : 1.0f;
    const float H = gSea.waterMap ? float(gSea.waterMap->height) : 1.0f;
    const float u = gSea.waveClock, v = gSea.textureClock;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = i0 + k * di, j = j0 + k * dj;
        // The grid starts kvSEAMARGIN cells before the world box's minimum, so the sea reaches
        // past the edge of the track. cellX and cellZ in KvSeaRender do the reverse and must stay
        // in step with this.
        const float x = gSea.x0 + kvSEACELL * float(i - kvSEAMARGIN);
        const float z = gSea.z0 + kvSEACELL * float(j - kvSEAMARGIN);
        const float di2 = float(i) - W, dj2 = float(j) - H;
        // Wave a depends on the distance in cells from the map's far corner and forms rings; wave
        // b runs along x. The factor 64 / 3.14 turns radians into table steps, so a phase of 3.14
        // gives 64, half a turn. As the clock grows, the rings close in on the corner and b moves
        // towards lower x.
        const int32_t a = int32_t((std::sqrt(di2 * di2 + dj2 * dj2) + u) * 64.0f / 3.14f);
        const int32_t b = int32_t((x + u) * 64.0f / 3.14f);
        positions[3 * k] = x;
        // The surface stays within 1.5 of the sea's height: 1 from the rings and 0.5 from the wave
        // along x.
        positions[3 * k + 1] = gSea.height + 0.5f * gSea.sines[b & 127] + gSea.sines[a & 127];
        positions[3 * k + 2] = z;
        BaScreenVertex& s = out[k].screen;
        // One texture tile per cell, counted from the first visible cell to keep the numbers
        // small. The added 1 keeps the coordinate above zero when the wobble takes off 0.3.
        s.u = float(i - iFirst + 1) + 0.3f * std::sin(0.2f * u + x);
        s.v = float(j - jFirst + 1) + 0.3f * std::sin(0.3f * v + z);
        s.colour = vertexColour(a, b);
        s.specular = 0xFF000000u;
    }
    BaVertexArrayTransform(out, positions, count, view);
}

}  // namespace

// Puts the components side by side in 16 bits. With layout555 they sit 10 and 5 bits up; otherwise
// green moves up one more bit, as it has six there. Red 1, green 2, blue 3 gives 34 * 32 + 3 =
// 1091 or 34 * 64 + 3 = 2179.
uint16_t _kvWaterPack(int32_t red, int32_t green, int32_t blue, uint32_t layout555) {
    return uint16_t(((red * 32 + green) * (layout555 ? 32 : 64)) + blue);
}

// Prepares what the update needs: the raster, two tables of packed colours and the glints. The
// tables depend on the raster's pixel layout, so the raster has to be created first. Returns 0
// when it can't be.
int _kvWaterTextureOpen(KvWaterTexture* t) {
    if (!t) return 0;
    uint32_t features = 0;
    BaCpuDetect(nullptr, nullptr, &features);
    t->mmx = ((features & baCPUFEATUREMMX) && gdGCurrentGameData.bGraphicsUseMMX) ? 1u : 0u;
    t->raster = BaRasterCreate(kvWATERSIZE, kvWATERSIZE, 16, 0x104);
    if (!t->raster) return 0;
    t->layout555 = (t->raster->formatCode & 1u) ? 1u : 0u;
    const uint16_t c0 = t->layout555 ? 0x84ECu : 0x09CCu;
    for (int32_t r = 0; r < kvWATERSIZE; ++r)
        for (int32_t c = 0; c < kvWATERSIZE; ++c) {
            // Both tables vary with the distance from texel (64, 64), at most about 90.5.
            // Components reach 2 in a, and 4 or, for green, 5 in b. They have to stay this small
            // because the update adds whole packed words, and a larger sum would carry into the
            // neighbouring component.
            const float d = std::sqrt(float((64 - c) * (64 - c) + (64 - r) * (64 - r)));
            t->a[r][c] = uint16_t(_kvWaterPack(int32_t(d * 0.024859224f), int32_t(d * 0.031764563f),
                                               int32_t(d * 0.024859224f), t->layout555) +
                                  c0);
            const float q = (std::sin(d * 0.013333334f) + 1.0f) * 0.5f;
            t->b[r][c] = _kvWaterPack(int32_t(q * 4.5f), int32_t(q * 5.75f), int32_t(q * 4.5f), t->layout555);
        }
    for (KvWaterGlint& g : t->glints) {
        g.targetX = randomTarget();
        g.targetY = randomTarget();
        g.timer = int32_t(BaRandomNext() & 31u);
        g.x = float((BaRandomNext() & 127u) + 128u);
        g.y = float((BaRandomNext() & 127u) + 128u);
        g.velocityX = g.velocityY = 0.0f;
        g.colour = uint16_t((BaRandomNext() % 11u + 20u) * 1025u + 992u);
        // The whole trail starts at the glint's own position, so the first rounds of erasing
        // already have valid texels to clear.
        for (int32_t k = 0; k < kvWATERTRAIL; ++k) {
            g.trailX[k] = uint8_t(int32_t(g.x) & 127);
            g.trailY[k] = uint8_t(int32_t(g.y) & 127);
        }
    }
    std::memset(t->glintLayer, 0, sizeof t->glintLayer);
    t->glintFrame = 0;
    // With these starting angles the first two windows sit near (32, 32) and the other two at (64,
    // 0).
    for (int32_t k = 0; k < kvWATERANGLES; ++k) t->angles[k] = (k & 1) ? -1.5707964f : 0.0f;
    return 1;
}

void _kvWaterTextureClose(KvWaterTexture* t) {
    if (!t) return;
    if (t->raster) BaRasterDestroy(t->raster);
    t->raster = nullptr;
}

// Moves the four layers, rebuilds the raster from them with the glints on top, then moves the
// glints for the next call. If the lock fails the picture stays as it was, but angles and glints
// still advance.
void _kvWaterTextureUpdate(KvWaterTexture* t, int32_t ticks) {
    if (!t || !t->raster) return;
    for (int32_t k = 0; k < kvWATERANGLES; ++k) t->angles[k] += kSpeeds[k] * float(ticks);
    const float* a = t->angles;
    const int32_t x1 = offset(std::sin(a[0])), y1 = offset(std::cos(a[1]));
    const int32_t x2 = offset(std::sin(a[2])), y2 = offset(std::cos(a[3]));
    const int32_t x3 = offset(std::cos(a[4])), y3 = offset(std::sin(a[5]));
    const int32_t x4 = offset(std::cos(a[6])), y4 = offset(std::sin(a[7]));

    auto* pixels = static_cast<uint8_t*>(BaRasterLock(t->raster, 1));
    if (pixels) {
        const size_t pitch = size_t(t->raster->stride);
        auto texel = [&](int32_t r, int32_t c) -> uint16_t* {
            return reinterpret_cast<uint16_t*>(pixels + size_t(r) * pitch + size_t(c) * 2);
        };
        // One quarter is computed and mirrored into the other three, so opposite edges match and
        // the tile repeats without a seam. Texel (3, 5) also goes to (3, 122), (124, 5) and (124,
        // 122).
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                const uint16_t value = uint16_t(t->a[y1 + r][x1 + c] + t->b[y2 + r][x2 + c] +
                                                t->b[y3 + r][x3 + c] + t->b[y4 + r][x4 + c]);
                *texel(r, c) = value;
                *texel(r, 127 - c) = value;
                *texel(127 - r, c) = value;
                *texel(127 - r, 127 - c) = value;
            }
        // The glints are not mirrored, so they go on in a pass of their own after the quarters.
        // Zero in the layer leaves the water as it is under the OR.
        for (int32_t r = 0; r < kvWATERSIZE; ++r) {
            const uint16_t* layer = t->glintLayer[t->mmx ? 127 - r : r];
            for (int32_t c = 0; c < kvWATERSIZE; ++c) *texel(r, c) |= layer[c];
        }
        BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, t->raster, 0);
    }

    // The trail is a ring of 64 places: g is the newest and f, the next one round, the oldest;
    // after 63 comes 0.
    const int32_t g = t->glintFrame, f = (g + 1) & 63;
    for (KvWaterGlint& glint : t->glints) {
        t->glintLayer[glint.trailY[g]][glint.trailX[g]] = glint.colour;
        // The oldest point must be cleared before its place in the ring takes the new position
        // below, or its texel would stay lit.
        t->glintLayer[glint.trailY[f]][glint.trailX[f]] = 0;
        // The velocity moves 3% of the way towards 2% of the remaining distance, which gives
        // smooth curves. A glint at rest 100 short of its target gains 0.06.
        glint.velocityX += ((float(glint.targetX) - glint.x) * 0.02f - glint.velocityX) * 0.03f;
        glint.velocityY += ((float(glint.targetY) - glint.y) * 0.02f - glint.velocityY) * 0.03f;
        glint.x += glint.velocityX;
        glint.y += glint.velocityY;
        glint.timer -= 1;
        // The timer starts at 0 to 31, so a target is kept for 1 to 32 updates.
        if (glint.timer < 0) {
            glint.timer = int32_t(BaRandomNext() & 31u);
            glint.targetX = randomTarget();
            glint.targetY = randomTarget();
        }
        // A jitter of -2 to 1 roughens the trail, and the mask wraps the position into the tile:
        // 129 with a draw of 3 gives 130, stored as 2. The point is drawn by the next update.
        glint.trailX[f] = uint8_t((int32_t(BaRandomNext() & 3u) + int32_t(glint.x) - 2) & 127);
        glint.trailY[f] = uint8_t((int32_t(BaRandomNext() & 3u) + int32_t(glint.y) - 2) & 127);
    }
    t->glintFrame = f;
}

KvWaterTexture* _kvSeaGetWaterTexture() { return &gWater; }
BaRaster* KvWaterTextureGetRaster() { return gWater.raster; }

// Takes ownership of both pictures. Passing one that is already held keeps it, which is why the
// pointers are compared before destroying.
void _kvSeaSetPictures(BaImage* environment, BaImage* waterMap, float x0, float z0) {
    if (gSea.environment && gSea.environment != environment) BaImageDestroy(gSea.environment);
    if (gSea.waterMap && gSea.waterMap != waterMap) BaImageDestroy(gSea.waterMap);
    gSea.environment = environment;
    gSea.waterMap = waterMap;
    gSea.x0 = x0;
    gSea.z0 = z0;
}

int KvSeaOpen(ZrTrackDesc* track) {
    KvSeaClose();
    // The path is copied before it is changed, so it can be put back once both pictures are read.
    const std::string previous = BaImageGetPath() ? BaImageGetPath() : "";
    if (track) BaImageSetPath(track->header.sFolder);
    const int report = ZrFileErrorReportGet();
    // Error reports are off during the reads, since a track may do without these files; the old
    // setting returns right after.
    ZrFileErrorReportSet(0);
    BaImage* environment = BaImageRead("envmap.bmp");
    BaImage* waterMap = environment ? BaImageRead("watermap.ras") : nullptr;
    ZrFileErrorReportSet(report);
    if (track) BaImageSetPath(previous.c_str());
    // The environment picture is required and must have 8 bits and a palette, as vertexColour
    // looks its colours up there. Without it there is no sea.
    if (!environment || environment->depth != 8 || !environment->palette) {
        if (environment) BaImageDestroy(environment);
        if (waterMap) BaImageDestroy(waterMap);
        return 0;
    }
    // A map of another depth can't be read as one byte per cell.
    if (waterMap && (waterMap->depth != 8 || !waterMap->pixels)) {
        BaImageDestroy(waterMap);
        waterMap = nullptr;
    }
    if (!waterMap) waterMap = oneByOneWaterMap();
    if (!waterMap) {
        BaImageDestroy(environment);
        return 0;
    }
    const BaWorld* world = track ? track->world : nullptr;
    // From here the pictures belong to the sea, so a later failure frees them through KvSeaClose.
    _kvSeaSetPictures(environment, waterMap, world ? world->box.minimum.x : 0.0f,
                      world ? world->box.minimum.z : 0.0f);
    gSea.height = gSea.waveClock = gSea.textureClock = 0.0f;
    if (!_kvWaterTextureOpen(&gWater)) {
        KvSeaClose();
        return 0;
    }
    // 128 steps of 2.8125 degrees make 360; entry 32 is 90 degrees.
    for (int32_t k = 0; k < 128; ++k) gSea.sines[k] = BaSinDegrees(float(k) * 2.8125f);
    for (auto& row : gSea.rows)
        for (BaClipVertex& v : row) v.screen.colour = 0x80808080u;
    gSea.row = 0;
    return 1;
}

// May be called repeatedly or before any open, since the pointers are cleared; KvSeaOpen itself
// begins with it.
void KvSeaClose() {
    if (gSea.environment) BaImageDestroy(gSea.environment);
    if (gSea.waterMap) BaImageDestroy(gSea.waterMap);
    gSea.environment = nullptr;
    gSea.waterMap = nullptr;
    _kvWaterTextureClose(&gWater);
}

void KvSeaSetHeight(float h) { gSea.height = h; }
float KvSeaGetHeight() { return gSea.height; }

void KvSeaUpdate() {
    if (!gSea.waterMap) return;
    // A wave turns once in about 126 calls (6.28 / 0.05). The step is per call, so the sea's speed
    // follows how often this is called.
    gSea.waveClock += 0.05f;
    gSea.textureClock += 0.05f;
    _kvWaterTextureUpdate(&gWater, kvSEATICKS);
}

// Finds the box in x and z around the cut of the camera's view volume with the level plane y = p.
// Gives 0 and leaves out untouched when the plane misses the volume.
int _kvSeaVisibleRect(BaCamera* camera, float p, KvSeaRect* out) {
    if (!camera || !out) return 0;
    const BaVector* corners = camera->frustumCorners;
    BaVector c[8];
    BaVector eye{};
    if (BaFrame* frame = BaCameraGetFrame(camera)) eye = BaFrameGetWorldMatrix(frame)->pos;
    const float farClip = camera->farClip;
    // Pulls the corners towards the eye when the camera sees farther than the sea is drawn: with a
    // far clip of twice kvSEAREACH they move halfway.
    const float k = farClip > kvSEAREACH ? kvSEAREACH / farClip : 1.0f;
    for (int i = 0; i < 8; ++i)
        c[i] = {eye.x + (corners[i].x - eye.x) * k, eye.y + (corners[i].y - eye.y) * k,
                eye.z + (corners[i].z - eye.z) * k};
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                          {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    bool any = false;
    KvSeaRect r{};
    for (const auto& e : kEdges) {
        const BaVector& a = c[e[0]];
        const BaVector& b = c[e[1]];
        // An edge with both ends on one side doesn't cross the plane. Skipping it also rules out a
        // division by zero below, as the two heights then differ. From 10 down to -10 with p = 0,
        // t is 0.5.
        if ((a.y < p) == (b.y < p)) continue;
        const float t = (p - a.y) / (b.y - a.y);
        const float x = a.x + t * (b.x - a.x), z = a.z + t * (b.z - a.z);
        // The first crossing sets the box, so the zeros it started with don't stretch it to the
        // origin.
        if (!any) r = {x, x, z, z};
        r.xMin = std::fmin(r.xMin, x);
        r.xMax = std::fmax(r.xMax, x);
        r.zMin = std::fmin(r.zMin, z);
        r.zMax = std::fmax(r.zMax, z);
        any = true;
    }
    if (any) *out = r;
    return any ? 1 : 0;
}

void KvSeaRender(BaCamera* camera) {
    if (!camera || !gSea.waterMap || !BaCameraGetFrame(camera)) return;
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!view) return;
    KvSeaRect low{}, high{}, r{};
    // The waves make the surface more than a single plane, so one plane below and one above are
    // tried and their boxes joined; either alone is enough to draw.
    const int hasLow = _kvSeaVisibleRect(camera, gSea.height - 1.0f, &low);
    const int hasHigh = _kvSeaVisibleRect(camera, gSea.height + 1.0f, &high);
    if (!hasLow && !hasHigh) return;
    if (hasLow && hasHigh)
        r = {std::fmin(low.xMin, high.xMin), std::fmax(low.xMax, high.xMax), std::fmin(low.zMin, high.zMin),
             std::fmax(low.zMax, high.zMax)};
    else
        r = hasLow ? low : high;

    const int32_t W = gSea.waterMap->width, H = gSea.waterMap->height;
    // World position to cell, clamped to the map: 25 past x0 is cell 2 plus the margin.
    auto cellX = [&](float x) { return clampInt(int32_t((x - gSea.x0) * 0.1f) + kvSEAMARGIN, 0, W - 1); };
    auto cellZ = [&](float z) { return clampInt(int32_t((z - gSea.z0) * 0.1f) + kvSEAMARGIN, 0, H - 1); };
    const int32_t iFirst = cellX(r.xMin), iLast = cellX(r.xMax);
    const int32_t jFirst = cellZ(r.zMin), jLast = cellZ(r.zMax);

    // Fog is put back at the end; the other states set here stay changed for whatever is drawn
    // next.
    const intptr_t fog = getState(baRENDERSTATEFOGENABLE, 0);
    setState(baRENDERSTATEFOGENABLE, 0);
    setState(baRENDERSTATEVERTEXALPHA, 1);
    setState(baRENDERSTATESHADEMODE, 2);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gWater.raster));

    const BaMatrix& f = *BaFrameGetWorldMatrix(BaCameraGetFrame(camera));
    const bool alongI = std::fabs(f.at.x) > std::fabs(f.at.z);  // strips of constant i
    // The strips' own index runs over [sFirst, sLast + 1]; the cells along
    // a strip over [cFirst, cLast], at most kvSEASTRIP - 1 of them.
    const int32_t sFirst = alongI ? iFirst : jFirst, sLast = alongI ? iLast : jLast;
    const int32_t cFirst = alongI ? jFirst : iFirst;
    int32_t cLast = alongI ? jLast : iLast;
    if (cLast - cFirst + 2 > kvSEASTRIP) cLast = cFirst + kvSEASTRIP - 2;
    // A run of cells needs one vertex more than it has cells: cells 3 to 5 take 4 vertices.
    const int32_t count = cLast - cFirst + 2;
    const int32_t camera1 = clampInt(alongI ? cellZ(f.pos.z) : cellX(f.pos.x), cFirst, cLast);
    // Looking towards lower indices the strips are walked upwards, otherwise downwards. Both ways
    // start at the far side, so nearer half-transparent cells blend over farther ones.
    const bool upward = (alongI ? f.at.x : f.at.z) <= 0.0f;

    bool havePrevious = false;
    int32_t previous = 0;
    // Runs one strip past the last cell, whose far edge needs vertices too.
    for (int32_t n = 0; n <= sLast + 1 - sFirst; ++n) {
        const int32_t s = upward ? sFirst + n : sLast + 1 - n;
        BaClipVertex* strip = gSea.rows[gSea.row];
        BaClipVertex* earlier = gSea.rows[gSea.row ^ 1];
        if (alongI) buildStrip(strip, s, cFirst, 0, 1, count, iFirst, jFirst, view);
        else buildStrip(strip, cFirst, s, 1, 0, count, iFirst, jFirst, view);
        if (havePrevious) {
            // A cell is named by its lower edge, so between strips 4 and 5 lies cell row 4 in
            // either walking direction.
            const int32_t cellStrip = s < previous ? s : previous;
            // The device culls counter-clockwise triangles, so the cells keep
            // one winding seen from above whichever way the strips are walked:
            // a is the higher strip for strips of constant j and the lower one
            // for strips of constant i (the two grids are mirror images).
            const bool earlierHigher = previous > s;
            const bool earlierFirst = alongI ? !earlierHigher : earlierHigher;
            BaClipVertex* a = earlierFirst ? earlier : strip;
            BaClipVertex* b = earlierFirst ? strip : earlier;
            auto drawCell = [&](int32_t c) {
                const int32_t k = c - cFirst;
                const bool water = alongI ? isWater(cellStrip, c) : isWater(c, cellStrip);
                if (!water) return;
                BaTriangleRender(&a[k], &a[k + 1], &b[k + 1]);
                BaTriangleRender(&a[k], &b[k + 1], &b[k]);
            };
            // The cells are drawn from both ends towards the camera's own cell, again far before
            // near.
            for (int32_t c = cFirst; c <= camera1; ++c) drawCell(c);
            for (int32_t c = cLast; c > camera1; --c) drawCell(c);
        }
        havePrevious = true;
        previous = s;
        // Swaps the buffers, so the strip just built becomes the earlier one and the older is
        // overwritten.
        gSea.row ^= 1;
    }
    setState(baRENDERSTATEFOGENABLE, fog);
}
