/*
 * Fills the view with snow or rain by repeating one cube of particles over a grid of world cells.
 * KvWeatherOpen creates the particles and texture and keeps them in gCurrent until KvWeatherClose
 * or the next Open. KvWeatherUpdate moves the particles within the unit cube; KvWeatherRender
 * finds the cells in view and passes each one's matrix and particle count to the draw function
 * chosen at creation. Cells are tied to the world and not to the camera, so moving the camera
 * passes through the weather and does not drag it along.
 */
#include "world/effects/weather.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/immediate/immediate.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "race/app/app.h"
#include "world/track/trackdesc.h"

namespace {

// Owned here. A pointer taken from KvWeatherGetCurrent is dead after the next close or successful
// change of weather.
KvWeather* gCurrent = nullptr;

// Snow's flake triangles of one cell, drawn in one call.
BaScreenVertex gSnowTriangles[kvWEATHERMAXCOUNT * 3];

// The three entries go with the corners in flakeTriangle: the particle's own point is fainter than
// the two lower corners.
constexpr uint32_t kTemplateColours[3] = {0x40FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu};
constexpr float kTemplateU[3] = {1.0f / 128.0f, 15.0f / 128.0f, 1.0f / 128.0f};
constexpr float kTemplateV[3] = {1.0f / 128.0f, 15.0f / 128.0f, 15.0f / 128.0f};

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}

void draw(int32_t type, const BaScreenVertex* vertices, int32_t count) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->DrawPrimitive) device->DrawPrimitive(type, vertices, count);
}

// From 0 to 1 with both ends possible, in steps of 1/1023.
float random1023() { return float(BaRandomNext() & 1023u) / 1023.0f; }

float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector mul(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The flake triangle of a particle at its screen place and depth; false
// when it reaches past the screen.
bool flakeTriangle(BaScreenVertex* out, const BaClipVertex& p, float size) {
    const float xs[3] = {p.screen.x, p.screen.x + size, p.screen.x};
    const float ys[3] = {p.screen.y, p.screen.y + size, p.screen.y + size};
    // A flake that crosses the right or bottom edge is dropped whole, since these vertices go to
    // the device without clipping. The left and top need no test: the callers pass points inside
    // the view, and the flake grows to the right and down. Writing the test as a negation also
    // rejects NaN.
    if (!(xs[1] < kvWEATHERSCREENWIDTH) || !(ys[1] < kvWEATHERSCREENHEIGHT)) return false;
    for (int k = 0; k < 3; ++k) {
        out[k].x = xs[k];
        out[k].y = ys[k];
        out[k].z = p.screen.z;
        out[k].rhw = p.screen.rhw;
        out[k].colour = kTemplateColours[k];
        out[k].specular = 0xFF000000u;
        out[k].u = kTemplateU[k];
        out[k].v = kTemplateV[k];
    }
    return true;
}

float flakeSize(const KvWeather* w, float depth) {
    // One size for each whole unit of depth. Depths outside the table take its first or last
    // entry.
    const int32_t k = BaFloatToInt(depth);
    if (k < 0) return w->sizes[0];
    if (k >= w->sizeCount) return w->sizes[w->sizeCount - 1];
    return w->sizes[k];
}

void drawSnow(KvWeather* w, const BaMatrix* cell, int32_t n) {
    int32_t kept = 0;
    // Takes the first n particles, so a smaller n thins the cell without choosing anew. The index
    // into the buffer is kept and not i, which leaves no gaps for the flakes dropped.
    for (int32_t i = 0; i < n; ++i) {
        BaClipVertex p{};
        BaVertexArrayTransform(&p, &w->pattern[i].x, 1, cell);
        // A nonzero code marks a point outside the view, whose screen place must not be used.
        if (p.code != 0) continue;
        if (flakeTriangle(&gSnowTriangles[3 * kept], p, flakeSize(w, p.z))) ++kept;
    }
    if (kept > 0) draw(baPRIMITIVETRIANGLELIST, gSnowTriangles, 3 * kept);
}

void drawRain(KvWeather* w, const BaMatrix* cell, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        BaClipVertex p{};
        BaVertexArrayTransform(&p, &w->pattern[i].x, 1, cell);
        if (p.code != 0) continue;
        BaScreenVertex triangle[3];
        // Rain sends a draw call for each drop, where snow gathers a cell's flakes into one.
        if (flakeTriangle(triangle, p, flakeSize(w, p.z))) draw(baPRIMITIVETRIANGLELIST, triangle, 3);
    }
}

void recomputeGustedSteps(KvWeather* w) {
    for (int32_t k = 0; k < kvWEATHERSTEPS; ++k)
        w->gustedSteps[k] = add(w->steps[k], mul(w->gustDirection, w->gustStrength));
}

}  // namespace

KvWeather* _kvWeatherCreate(uint32_t kind) {
    if (kind != kvWEATHERSNOW && kind != kvWEATHERRAIN) return nullptr;
    const bool snow = kind == kvWEATHERSNOW;
    const int32_t count = snow ? kvSNOWCOUNT : kvRAINCOUNT;
    const float range = snow ? kvSNOWRANGE : kvRAINRANGE;
    // The cell's edge is the cube root of count / range, and the same quotient is the number of
    // particles dropped per unit of depth. With a count of 100 and a range of 20 the edge is about
    // 1.71 and the thinning 5, so a cell 4 ahead draws 80 particles and one 20 ahead draws none.
    const float side = std::cbrt(float(count) / range);
    const int32_t sizeCount = BaFloatToInt(side + range);
    // The struct, the particles and the sizes share one block, so a single free releases all
    // three. It comes zeroed, which leaves texture null until KvWeatherOpen sets it.
    const size_t bytes = sizeof(KvWeather) + sizeof(BaVector) * size_t(count) + sizeof(float) * size_t(sizeCount);
    auto* block = static_cast<unsigned char*>(BaMemoryAllocateZeroed(1, bytes));
    if (!block) return nullptr;
    auto* w = reinterpret_cast<KvWeather*>(block);
    w->pattern = reinterpret_cast<BaVector*>(block + sizeof(KvWeather));
    w->sizes = reinterpret_cast<float*>(block + sizeof(KvWeather) + sizeof(BaVector) * size_t(count));
    w->kind = kind;
    w->count = count;
    w->side = side;
    w->halfSide = side / 2.0f;
    w->range = range;
    w->thinning = float(count) / range;
    w->sizeCount = sizeCount;
    for (int32_t i = count - 1; i >= 0; --i) {
        // Places are fractions of a cell, not world units.
        w->pattern[i].x = random1023();
        w->pattern[i].y = random1023();
        w->pattern[i].z = random1023();
    }
    for (int32_t i = 0; i < sizeCount; ++i) w->sizes[i] = snow ? 6.0f : 10.0f;
    for (int32_t k = 0; k < kvWEATHERSTEPS; ++k) {
        if (snow) {
            // Sideways steps run from -0.03 to 0.03 of a cell. At 0.06 down per update a flake
            // crosses a cell in about 17 updates; a raindrop at 0.13 needs about 8.
            w->steps[k].x = float(BaRandomNext() & 1023u) * 0.06f / 1023.0f - 0.03f;
            w->steps[k].z = float(BaRandomNext() & 1023u) * 0.06f / 1023.0f - 0.03f;
            w->steps[k].y = -0.06f;
        } else {
            w->steps[k] = {0.0f, -0.13f, 0.0f};
        }
        w->gustedSteps[k] = w->steps[k];
    }
    // With both at zero the first update counts to 1, passes the period and starts a gust at once.
    w->gustClock = 0;
    w->gustPeriod = 0;
    if (snow) {
        const BaVector origin{0, 0, 0};
        const BaVector up{0, 1, 0};
        _kvWeatherSwirlSetup(w, &origin, &up, 1.0f, 1.0f);
        w->draw = drawSnow;
    } else {
        BaMatrixSetIdentity(&w->swirl);
        w->draw = drawRain;
    }
    return w;
}

void _kvWeatherDestroy(KvWeather* weather) {
    if (!weather) return;
    // A texture in a dictionary belongs to it and is left alone.
    if (weather->texture && !weather->texture->dictionary) BaTextureDestroy(weather->texture);
    BaMemoryFree(weather);
}

void _kvWeatherSwirlSetup(KvWeather* w, const BaVector* point, const BaVector* axis, float radius, float scale) {
    // Turns a world point into its place within a cell by keeping the fraction, and floor makes
    // this work for negative values: -0.25 becomes 0.75. The middle of a cell, half a side on each
    // axis, gives 0.5, and a radius of half a side gives a squared radius of 0.25.
    const BaVector q = mul(*point, 1.0f / w->side);
    w->swirlCentre = {q.x - std::floor(q.x), q.y - std::floor(q.y), q.z - std::floor(q.z)};
    const float r = radius / w->side;
    w->swirlRadiusSquared = r * r;
    w->swirlAxis = *axis;
    // Used when the axis has no length, as with a gust scale of 0, where normalising would divide
    // by zero.
    BaVector unitAxis{0, 1, 0};
    if (BaVectorLength(axis) > 0.0f) BaVectorNormalise(&unitAxis, axis);
    const BaVector back = mul(w->swirlCentre, -1.0f);
    const BaVector k{scale, scale, scale};
    // Moves the centre to the origin, turns, scales and moves back, so points circle the centre.
    // In another order they would circle the cell's corner.
    BaMatrixTranslate(&w->swirl, &back, baCOMBINEREPLACE);
    BaMatrixRotate(&w->swirl, &unitAxis, 5.0f, baCOMBINEPOSTCONCAT);
    BaMatrixScale(&w->swirl, &k, baCOMBINEPOSTCONCAT);
    BaMatrixTranslate(&w->swirl, &w->swirlCentre, baCOMBINEPOSTCONCAT);
}

int KvWeatherOpen(ZrTrackDesc* track, uint32_t kind) {
    // Tested before the close below, so an unknown kind leaves the present weather running. A
    // failure later on leaves none.
    if (kind != kvWEATHERSNOW && kind != kvWEATHERRAIN) return 0;
    // Snow and rain on one track: the later one replaces the earlier.
    KvWeatherClose();
    KvWeather* w = _kvWeatherCreate(kind);
    if (!w) return 0;
    const bool snow = kind == kvWEATHERSNOW;
    const std::string previous = BaImageGetPath() ? BaImageGetPath() : "";
    if (track) BaImageSetPath(track->header.sFolder);
    BaTexture* texture = snow ? BaTextureRead("flake", "flakem") : BaTextureRead("flake1", "flake1m");
    // Put back before the texture is checked, so the failure exit has the old path too.
    if (track) BaImageSetPath(previous.c_str());
    if (!texture || !texture->raster) {
        ZrDebugMessage(snow ? "Error reading snow flake texture" : "Error reading rain texture");
        // w->texture is still null here, so destroying w does not release this texture a second
        // time.
        if (texture && !texture->dictionary) BaTextureDestroy(texture);
        _kvWeatherDestroy(w);
        return 0;
    }
    w->texture = texture;
    // Borrowed from the texture, so it lasts as long as the texture does.
    w->flake = texture->raster;
    gCurrent = w;
    return 1;
}

void KvWeatherClose() {
    _kvWeatherDestroy(gCurrent);
    gCurrent = nullptr;
}

KvWeather* KvWeatherGetCurrent() { return gCurrent; }

void KvWeatherUpdate(KvWeather* w, float gustScale) {
    if (!w) return;
    const bool snow = w->kind == kvWEATHERSNOW;
    if (snow) {
        w->gustClock += 1;
        if (w->gustPeriod < w->gustClock) {
            // The clock starts between -128 and -255 and counts up to a period between 128 and
            // 255, so one round takes 257 to 511 updates.
            w->gustClock = -128 - int32_t(BaRandomNext() & 127u);
            w->gustStrength = 0.0f;
            w->gustPeriod = 128 + int32_t(BaRandomNext() & 127u);
            // From 256/1023 to 767/1023 of gustScale, about a quarter to three quarters, with a
            // random sign. The direction is horizontal and is zero just when the scale is.
            float d1 = float((BaRandomNext() & 511u) + 256u) * gustScale / 1023.0f;
            if (BaRandomNext() & 1u) d1 = -d1;
            float d2 = float((BaRandomNext() & 511u) + 256u) * gustScale / 1023.0f;
            if (BaRandomNext() & 1u) d2 = -d2;
            w->gustDirection = {d1, 0.0f, d2};
            // The swirl fills the largest ball that fits in the cell and turns about the gust's
            // direction.
            const BaVector middle{w->halfSide, w->halfSide, w->halfSide};
            _kvWeatherSwirlSetup(w, &middle, &w->gustDirection, w->halfSide, 1.0f);
        }
        // The strength climbs by 0.04 while the clock is below zero, about 25 updates to full, and
        // sinks by 0.01 from zero on, about 100 updates.
        if (w->gustClock < 0 && w->gustStrength < 1.0f) {
            w->gustStrength += 0.04f;
            recomputeGustedSteps(w);
        } else if (w->gustClock >= 0 && w->gustStrength > 0.0f) {
            w->gustStrength -= 0.01f;
            recomputeGustedSteps(w);
        }
    }
    // The particles move by the plain steps; a gust only turns the swirl.
    const uint32_t r = BaRandomNext() & 31u;
    for (int32_t k = 0; k < w->count; ++k) {
        BaVector& p = w->pattern[k];
        // One random number serves all the particles: each takes the step k places after r, so
        // neighbours differ and a particle's step changes between updates. With r = 30, particle 3
        // takes step 1. The mask needs a table of at least 32 steps.
        p = add(p, w->steps[(r + uint32_t(k)) & 31u]);
        if (snow) {
            // Measured after the step and before the wrap, in fractions of a cell.
            const BaVector d = sub(p, w->swirlCentre);
            if (dot(d, d) < w->swirlRadiusSquared) BaMatrixTransformPoint(&p, &w->swirl);
        }
        // Leaving through one face brings a particle back at the opposite one, which keeps the
        // repeated cells seamless. The steps are far below 1, so one correction is enough.
        if (p.x > 1.0f) p.x -= 1.0f;
        else if (p.x < 0.0f) p.x += 1.0f;
        if (p.z > 1.0f) p.z -= 1.0f;
        else if (p.z < 0.0f) p.z += 1.0f;
        // The steps lead downwards, and a turn within a ball inside the cell cannot lift a
        // particle above 1, so only the bottom is tested.
        if (p.y < 0.0f) p.y += 1.0f;
    }
}

void KvWeatherRender(KvWeather* w, BaCamera* camera) {
    if (!w || !camera || !BaCameraGetFrame(camera)) return;
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!view) return;
    const BaMatrix& f = *BaFrameGetWorldMatrix(BaCameraGetFrame(camera));
    const BaVector E = f.pos;
    float ww = 0.0f, wh = 0.0f;
    BaCameraGetViewWindow(camera, &ww, &wh);
    const float nearClip = BaCameraGetNearClipPlane(camera);

    // Edge directions in the order of a ring: (+,+), (+,-), (-,-), (-,+).
    BaVector D[4];
    const float sx[4] = {1, 1, -1, -1}, sy[4] = {1, -1, -1, 1};
    // These rays have length 1 along the view direction, so multiplying by a depth lands on the
    // plane at that depth. The ring order makes neighbours share a side of the view.
    for (int k = 0; k < 4; ++k) D[k] = add(f.at, add(mul(f.right, sx[k] * ww), mul(f.up, sy[k] * wh)));
    BaVector nearC[4], farC[4];
    for (int k = 0; k < 4; ++k) {
        nearC[k] = add(E, mul(D[k], nearClip));
        farC[k] = add(E, mul(D[k], w->range));
    }
    // The box around the eight corners limits the cells that have to be tested.
    BaVector lo = nearC[0], hi = nearC[0];
    for (int k = 0; k < 4; ++k)
        for (const BaVector& c : {nearC[k], farC[k]}) {
            lo = {std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z)};
            hi = {std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z)};
        }

    // Six planes n . p <= d with outward unit normals, pushed out by s / 2.
    BaVector normals[6];
    float distances[6];
    BaVector at{0, 0, 1};
    if (BaVectorLength(&f.at) > 0.0f) BaVectorNormalise(&at, &f.at);
    normals[0] = at;
    distances[0] = dot(at, farC[0]);
    normals[1] = mul(at, -1.0f);
    distances[1] = dot(normals[1], nearC[0]);
    // A point on the view axis between near and far. It shows which way a side's normal has to be
    // flipped to point outward.
    const BaVector inside = add(E, mul(at, (nearClip + w->range) * 0.5f));
    int planes = 2;
    for (int k = 0; k < 4; ++k) {
        // Two neighbouring edge rays span one side plane, which passes through the eye. The mask
        // closes the ring from 3 to 0.
        BaVector n = cross(D[k], D[(k + 1) & 3]);
        const float length = BaVectorLength(&n);
        // A view window without width or height gives parallel rays and no usable normal. That
        // side is left out, and planes counts the ones that remain.
        if (!(length > 1e-9f)) continue;
        n = mul(n, 1.0f / length);
        if (dot(n, sub(inside, E)) > 0.0f) n = mul(n, -1.0f);
        normals[planes] = n;
        distances[planes] = dot(n, E);
        ++planes;
    }
    // Cells are tested by their centre. Without this margin a cell lying across a plane would
    // vanish as soon as its centre was outside, though part of it could be in view.
    for (int k = 0; k < planes; ++k) distances[k] += w->halfSide;

    const float s = w->side;
    const int32_t i0 = BaFloatToInt(lo.x / s), i1 = int32_t(std::ceil(hi.x / s));
    const int32_t j0 = BaFloatToInt(lo.y / s), j1 = int32_t(std::ceil(hi.y / s));
    const int32_t k0 = BaFloatToInt(lo.z / s), k1 = int32_t(std::ceil(hi.z / s));

    // The same for all cells, so they are set once before the loops.
    setState(baRENDERSTATEVERTEXALPHA, 1);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(w->flake));
    setState(baRENDERSTATESHADEMODE, 1);
    for (int32_t cz = k0; cz <= k1; ++cz)
        for (int32_t cy = j0; cy <= j1; ++cy)
            for (int32_t cx = i0; cx <= i1; ++cx) {
                const BaVector centre{(float(cx) + 0.5f) * s, (float(cy) + 0.5f) * s, (float(cz) + 0.5f) * s};
                bool outside = false;
                for (int k = 0; k < planes && !outside; ++k) outside = dot(normals[k], centre) > distances[k];
                if (outside) continue;
                // The depth along the view direction, turned into a number of particles to leave
                // out. It is held at 0 for cells whose centre is behind the eye, since a negative
                // value would ask for more particles than the pattern has.
                int32_t depth = BaFloatToInt(dot(sub(centre, E), f.at) * w->thinning);
                if (depth < 0) depth = 0;
                const int32_t n = w->count - depth;
                if (n <= 0) continue;
                BaMatrix cell{};
                // Stretches the unit cube to the cell's size and moves it to the cell's corner in
                // the world; the product with the view then takes a particle straight to camera
                // space.
                cell.right = {s, 0, 0};
                cell.up = {0, s, 0};
                cell.at = {0, 0, s};
                cell.pos = {float(cx) * s, float(cy) * s, float(cz) * s};
                BaMatrix m{};
                BaMatrixMultiply(&m, &cell, view);
                w->draw(w, &m, n);
            }
}
