/*
 * Reads the settings, builds the row tables and splash field once, then draws from them on frames
 * that saw the holder. KvWaterfallsOpen fills gSettings and KvWaterfallsInit turns them into rows,
 * textures, a raster and a holder clump, so Open has to come before Init. While the world renders,
 * seenCallback notes the holder in gShape.seen; KvWaterfallsRender has to run after that and
 * clears the note once it has drawn. Drawing also moves the animation on, in drawSheet and
 * drawSplash. KvWaterfallsClose frees the objects but keeps gSettings, so Init can follow it
 * again.
 */
#include "world/effects/waterfall.h"

#include <cstring>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/immediate/immediate.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "world/track/clumps.h"
#include "world/track/trackdesc.h"

namespace {

KvWaterfallSettings gSettings{};
KvWaterfallShape gShape{};
// Sheet 0 and sheet 1. A texture that belongs to a dictionary is not destroyed by
// KvWaterfallsClose.
BaTexture* gSheets[2] = {nullptr, nullptr};
BaRaster* gSplash = nullptr;
uint32_t gMmx = 0;

// Corner order is top left, top right, bottom left, bottom right, the same as the vertex pairs
// that row() writes.
constexpr float kU[4] = {0, 1, 0, 1};
constexpr float kV[4] = {0, 0, 1, 1};

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
// The fallback is returned when there is no device, no getter, or the getter reports failure, so a
// later restore has a usable value to write.
intptr_t getState(int32_t state, intptr_t fallback) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = fallback;
    if (device && device->RenderStateGet && !device->RenderStateGet(state, &value)) value = fallback;
    return value;
}

// A width factor from 0.8 (random bits 0) to about 1.2 (127 * 0.00315 + 0.8).
float waver() { return float(BaRandomNext() & 127u) * 0.0031496063f + 0.8f; }

// Null unless the column has exactly this type and holds at least count elements, so the readers
// can copy count values without running past the column.
BaDbColumn* column(const BaDbTable* table, const char* name, int32_t type, int32_t count) {
    BaDbColumn* c = BaDbTableFindColumn(table, name);
    if (!c || BaDbColumnGetType(c) != type || BaDbColumnGetCount(c) < count) return nullptr;
    return c;
}

bool readText(const BaDbTable* table, const BaDbRow* row, const char* name, char* out) {
    const BaDbColumn* c = column(table, name, BA_DB_CHARARRAY, 1);
    if (!c || !BaDbRowHasValue(row, c)) return false;
    const char* text = static_cast<const char*>(BaDbRowGetValue(row, c));
    if (!text) return false;
    // The text may fill its column with no zero at the end, so the column's size bounds the
    // search. The copy is then cut to 19 characters, which leaves room for the zero.
    const size_t n = strnlen(text, size_t(BaDbColumnGetCount(c)));
    const size_t kept = n < size_t(kvWATERFALLNAMESIZE - 1) ? n : size_t(kvWATERFALLNAMESIZE - 1);
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return true;
}

bool readReals(const BaDbTable* table, const BaDbRow* row, const char* name, float* out, int32_t count) {
    const BaDbColumn* c = column(table, name, BA_DB_REAL, count);
    if (!c || !BaDbRowHasValue(row, c)) return false;
    std::memcpy(out, BaDbRowGetValue(row, c), sizeof(float) * size_t(count));
    return true;
}

// Serves as the holder atomic's render callback. It draws nothing itself and just leaves the mark
// that KvWaterfallsRender tests.
int seenCallback(int32_t message, BaAtomic* atomic) {
    if (message == 1 || message == 2) gShape.seen = atomic;
    return 0;
}

// Writes the left and right vertex of one row, centred on x = 0. With width 6 and factor 1.5 the
// half width is 4.5.
void row(BaVector* out, float t, float factor) {
    const float y = _kvWaterfallRowY(t, gSettings.height);
    const float half = factor * gSettings.width / 2.0f;
    out[0] = {-half, y, 0.0f};
    out[1] = {half, y, 0.0f};
}

void buildShape() {
    for (int32_t p = 0; p < kvWATERFALLPHASES; ++p) {
        BaVector* v = gShape.rows[p];
        int32_t n = 0;
        // Phase 0 has rows at t = 0, 0.25, 0.5, 0.75 and 1: five rows, ten vertices.
        if (p == 0) {
            for (int32_t k = 0; k <= 4; ++k, n += 2) row(v + n, float(k) * 0.25f, 1.0f);
        } else {
            // The other phases keep a fixed row at the top edge, and the moving rows start p/64
            // below it in t. Phase 4 gives 0, 0.0625, 0.3125, 0.5625, 0.8125 and 1.0625. A phase
            // 16 would put the moving rows at 0.25, 0.5 and so on, which are phase 0's own rows,
            // so the wrap from 15 to 0 shows no jump.
            row(v, 0.0f, 1.0f);
            n = 2;
            const float t0 = float(p) / 64.0f;
            for (int32_t k = 0; t0 + float(k) / 4.0f < 1.25f && n < kvWATERFALLVERTICES; ++k, n += 2)
                row(v + n, t0 + float(k) / 4.0f, 1.0f);
        }
        gShape.rowVertices[p] = n;
    }
    for (auto& sheet : gShape.waver)
        for (float& w : sheet) w = waver();
    row(gShape.splash, gSettings.splashTop, gSettings.splashWidth);
    row(gShape.splash + 2, gSettings.splashBottom, gSettings.splashWidth);
}

void buildField() {
    std::memset(gShape.field, 0, size_t(kvSPLASHSIZE) * kvSPLASHSIZE);
    // The frame number and its counter run on from one arc to the next, so the arcs start at
    // different frames and the droplets do not all leap at once.
    int32_t v = 1, counter = 2;
    for (int32_t arc = 0; arc < kvSPLASHARCS; ++arc) {
        // An arc starts on the bottom row at x from 31 to 94, drifts sideways by less than 2
        // texels a step and leaves upwards at 5 to about 13.5 texels a step.
        float x = float((BaRandomNext() & 63u) + 31u);
        const float dx = (float(BaRandomNext() & 127u) - 63.5f) / 32.0f;
        float vy = -5.0f - float(BaRandomNext() & 127u) * 0.06666667f;
        float y = 127.0f;
        // vy grows by 1 each step, so y must come back past 128 and the loop ends. With vy = -5, y
        // runs 127, 122, 118, 115, 113, 112, 112, 113 and back down to 127, twelve steps in all.
        while (y < 128.0f) {
            counter -= 1;
            const int32_t ix = int32_t(x), iy = int32_t(y);
            // A droplet is a block of 2 x 2 texels. The bounds test is needed from the first step,
            // where row 128 is already outside, and for arcs that drift off a side. Where arcs
            // cross, the later one overwrites the earlier.
            for (int32_t r = iy; r <= iy + 1; ++r)
                for (int32_t c = ix; c <= ix + 1; ++c)
                    if (r >= 0 && r < kvSPLASHSIZE && c >= 0 && c < kvSPLASHSIZE)
                        gShape.field[size_t(r) * kvSPLASHSIZE + size_t(c)] = uint8_t(v);
            // A number lasts two steps and then moves on, with 15 followed by 1. Zero is kept for
            // texels that no arc touches.
            if (counter < 1) {
                v = v % 15 + 1;
                counter = 2;
            }
            y += vy;
            vy += 1.0f;
            x += dx;
        }
    }
}

// The quad q0..q3 (camera space) as two triangles facing the camera.
void drawQuad(BaClipVertex* q) {
    const BaVector e1{q[3].x - q[0].x, q[3].y - q[0].y, q[3].z - q[0].z};
    const BaVector e2{q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
    const BaVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    // The eye is at the origin of camera space, so the sign of the normal against a corner tells
    // which side is seen. For corners (-1,1,5), (1,1,5), (-1,-1,5), (1,-1,5) the normal is (0,0,4)
    // and the product 20, which takes the second order. Choosing the winding this way lets the
    // fall be seen from behind too.
    if (n.x * q[0].x + n.y * q[0].y + n.z * q[0].z < 0.0f) {
        BaTriangleRender(&q[0], &q[3], &q[1]);
        BaTriangleRender(&q[0], &q[2], &q[3]);
    } else {
        BaTriangleRender(&q[0], &q[1], &q[3]);
        BaTriangleRender(&q[0], &q[3], &q[2]);
    }
}

void drawSheet(int32_t sheet, int32_t step, const BaMatrix* m) {
    int32_t& p = gShape.phase[sheet];
    float* w = gShape.waver[sheet];
    const int32_t n = gShape.rowVertices[p];
    float positions[kvWATERFALLVERTICES * 3];
    for (int32_t k = 0; k < n; ++k) {
        const BaVector& v = gShape.rows[p][k];
        // The waver scales x alone, so the edges move in and out while the rows keep their
        // heights.
        positions[3 * k] = v.x * w[k];
        positions[3 * k + 1] = v.y;
        positions[3 * k + 2] = v.z;
    }
    BaClipVertex vertices[kvWATERFALLVERTICES]{};
    BaVertexArrayTransform(vertices, positions, n, m);
    // Neighbouring bands share a row: ten vertices make four bands, twelve make five. The vertices
    // are copied for each band because u and v start again at 0, so a band shows the whole
    // texture.
    for (int32_t k = 0; k + 3 < n; k += 2) {
        BaClipVertex q[4] = {vertices[k], vertices[k + 1], vertices[k + 2], vertices[k + 3]};
        for (int i = 0; i < 4; ++i) {
            q[i].screen.u = kU[i];
            q[i].screen.v = kV[i];
            q[i].screen.colour = 0x80FFFFFFu;
            q[i].screen.specular = 0xFF000000u;
        }
        drawQuad(q);
    }
    // After phase 0 the fixed top row comes in at index 0 and the old rows move down one pair.
    // Moving the factors by two keeps a row's width as it falls: the row that used w[0] at phase 0
    // uses w[2] at phase 1. The ranges overlap, hence memmove.
    if (p == 0) {
        std::memmove(w + 2, w, sizeof(float) * (kvWATERFALLVERTICES - 2));
        w[0] = waver();
        w[1] = waver();
    }
    // The step has to divide 16. Otherwise the phase would wrap without landing on 0, and the
    // shift of the waver above would be missed.
    p = (p + step) & 15;
}

void drawSplash(const BaMatrix* m) {
    BaClipVertex q[4]{};
    // The four BaVector are read as twelve floats in a row, so BaVector has to stay three floats
    // without padding.
    BaVertexArrayTransform(q, &gShape.splash[0].x, 4, m);
    for (int i = 0; i < 4; ++i) {
        q[i].screen.u = kU[i];
        q[i].screen.v = kV[i];
        q[i].screen.colour = 0xFFFFFFFFu;
        q[i].screen.specular = 0xFFFFFFFFu;
    }
    drawQuad(q);
    auto* pixels = static_cast<uint8_t*>(BaRasterLock(gSplash, 1));
    if (pixels) {
        for (int32_t r = 0; r < kvSPLASHSIZE; ++r) {
            // Lines are found through the raster's stride, which may be larger than 128 * 2 bytes.
            auto* line = reinterpret_cast<uint16_t*>(pixels + size_t(r) * size_t(gSplash->stride));
            const uint8_t* field = gShape.field + size_t(r) * kvSPLASHSIZE;
            for (int32_t c = 0; c < kvSPLASHSIZE; ++c)
                line[c] = field[c] == gShape.splashFrame ? uint16_t(0xFFFF) : uint16_t(0);
        }
        BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, gSplash, 0);
    }
    // Runs 1 to 15 and back to 1, and moves on even when the lock fails. It skips 0, which would
    // light the untouched texels.
    gShape.splashFrame = gShape.splashFrame % 15 + 1;
}

}  // namespace

// The fall is a parabola in t: with height 10, t = 0 gives 5, 0.5 gives 2.5 and 1 gives -5. Rows
// at equal steps of t therefore lie further apart towards the foot, like water gaining speed.
float _kvWaterfallRowY(float t, float height) { return -(t * t - 0.5f) * height; }

const KvWaterfallSettings* _kvWaterfallsGetSettings() { return &gSettings; }
KvWaterfallShape* _kvWaterfallsGetShape() { return &gShape; }
BaRaster* _kvWaterfallsGetSplashRaster() { return gSplash; }

int KvWaterfallsOpen(ZrTrackDesc* track) {
    // Cleared first, so a failed open leaves zeros and not the last track's values. The new values
    // are gathered in s and copied over once the required ones have been read.
    gSettings = KvWaterfallSettings{};
    const BaDbTable* table = track && track->database ? BaDatabaseFindTable(track->database, "waterfal") : nullptr;
    const int32_t rows = table ? BaDbTableGetRowCount(table) : 0;
    const BaDbRow* last = rows > 0 ? BaDbTableGetRow(table, rows - 1) : nullptr;
    if (!last) return 0;
    KvWaterfallSettings s{};
    const bool ok = readText(table, last, "tex1", s.tex1) && readText(table, last, "tex1msk", s.tex1Mask) &&
                    readText(table, last, "tex2", s.tex2) && readText(table, last, "tex2msk", s.tex2Mask) &&
                    readReals(table, last, "width", &s.width, 1) && readReals(table, last, "height", &s.height, 1) &&
                    readReals(table, last, "splishtop", &s.splashTop, 1) &&
                    readReals(table, last, "splishbot", &s.splashBottom, 1) &&
                    readReals(table, last, "splishwidth", &s.splashWidth, 1) &&
                    readReals(table, last, "orientation", &s.orientation, 1);
    if (!ok) return 0;
    // Optional, unlike the fields above. The three reals go into x, y and z through the address of
    // x.
    if (!readReals(table, last, "position", &s.position.x, 3)) s.position = {0, 0, 0};
    gSettings = s;
    return 1;
}

int KvWaterfallsInit(ZrTrackDesc* track) {
    // Lets Init be called again without leaking the objects of an earlier call.
    KvWaterfallsClose();
    uint32_t features = 0;
    BaCpuDetect(nullptr, nullptr, &features);
    gMmx = ((features & baCPUFEATUREMMX) && gdGCurrentGameData.bGraphicsUseMMX) ? 1u : 0u;
    BaWorld* world = track ? track->world : nullptr;
    const BaVector* origin = world ? BaWorldGetOrigin(world) : nullptr;
    BaVector centre = gSettings.position;
    // The setting gives the top of the fall in absolute terms, while the holder sits at its middle
    // and relative to the world's origin. For y 220, height 10 and origin 100 this gives 115.
    centre.y -= gSettings.height / 2.0f;
    if (origin) centre = {centre.x - origin->x, centre.y - origin->y, centre.z - origin->z};

    buildShape();
    gShape.splashFrame = 1;
    gShape.phase[0] = 0;
    gShape.phase[1] = 0;

    // Copied to a string, because the path is about to be changed. It is put back before the
    // results are checked, so the failure exits leave it restored too.
    const std::string previous = BaImageGetPath() ? BaImageGetPath() : "";
    if (track) BaImageSetPath(track->header.sFolder);
    gSheets[0] = BaTextureRead(gSettings.tex1, gSettings.tex1Mask);
    gSheets[1] = BaTextureRead(gSettings.tex2, gSettings.tex2Mask);
    // drawSplash writes the texels as uint16_t, so the 16 here and that type have to change
    // together.
    gSplash = BaRasterCreate(kvSPLASHSIZE, kvSPLASHSIZE, 16, 0x104);
    if (track) BaImageSetPath(previous.c_str());
    if (!gSheets[0] || !gSheets[0]->raster || !gSheets[1] || !gSheets[1]->raster || !gSplash) {
        KvWaterfallsClose();
        return 0;
    }
    gShape.field = static_cast<uint8_t*>(BaMemoryAllocate(size_t(kvSPLASHSIZE) * kvSPLASHSIZE));
    if (!gShape.field) {
        KvWaterfallsClose();
        return 0;
    }
    buildField();

    // Half the height as radius makes the holder's sphere span the fall from top to foot. Without
    // a world there is no holder and Init fails.
    gShape.holder = world ? BaClumpCreateEmpty(&centre, gSettings.height / 2.0f) : nullptr;
    BaAtomic* atomic = gShape.holder ? BaClumpGetFirstAtomic(gShape.holder) : nullptr;
    if (!atomic) {
        KvWaterfallsClose();
        return 0;
    }
    // The holder is there for the visibility test, so it must not stop anything that collides with
    // the world.
    BaAtomicSetFlags(atomic, uint8_t(BaAtomicGetFlags(atomic) & ~baATOMICCOLLISION));
    const BaVector up{0, 1, 0};
    // Combined before the frame's translation, so the holder turns on the spot and does not swing
    // round the origin.
    BaFrameRotate(gShape.holder->frame, &up, gSettings.orientation, baCOMBINEPRECONCAT);
    BaAtomicSetRenderCallback(atomic, seenCallback);
    if (!BaWorldAddClump(world, gShape.holder)) {
        KvWaterfallsClose();
        return 0;
    }
    return 1;
}

void KvWaterfallsClose() {
    if (gShape.holder) {
        // The clump has to leave the world before it is destroyed. Init can also fail before it
        // was added, hence the test.
        if (BaClumpGetWorld(gShape.holder)) BaWorldRemoveClump(gShape.holder);
        ZrClumpDestroy(gShape.holder);
    }
    gShape.holder = nullptr;
    // Points at the holder's atomic, which has just gone.
    gShape.seen = nullptr;
    if (gShape.field) BaMemoryFree(gShape.field);
    gShape.field = nullptr;
    if (gSplash) BaRasterDestroy(gSplash);
    gSplash = nullptr;
    for (BaTexture*& t : gSheets) {
        if (t && !t->dictionary) BaTextureDestroy(t);
        t = nullptr;
    }
}

void KvWaterfallsRender(BaCamera* camera) {
    if (!gShape.seen || !gShape.holder || !gSplash || !gSheets[0] || !gSheets[1] || !camera) {
        gShape.seen = nullptr;
        return;
    }
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!view) return;
    BaMatrix m{};
    // Holder space to world first, then world to camera; the other order would give a different
    // matrix.
    BaMatrixMultiply(&m, BaFrameGetWorldMatrix(gShape.holder->frame), view);

    // These four states are read before the first change and put back at the end.
    const intptr_t shade = getState(baRENDERSTATESHADEMODE, 2);
    const intptr_t alpha = getState(baRENDERSTATEVERTEXALPHA, 0);
    const intptr_t zWrite = getState(baRENDERSTATEZWRITEENABLE, 1);
    const intptr_t fog = getState(baRENDERSTATEFOGENABLE, 0);
    setState(baRENDERSTATEFOGENABLE, 0);
    setState(baRENDERSTATESPECULARENABLE, 0);
    setState(baRENDERSTATESHADEMODE, 1);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gSheets[0]->raster));
    setState(baRENDERSTATEVERTEXALPHA, 1);
    // The sheets and splash are blended, so they leave the depth buffer alone and do not hide one
    // another.
    setState(baRENDERSTATEZWRITEENABLE, 0);
    drawSheet(0, 1, &m);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gSheets[1]->raster));
    // Step 2 completes the sixteen phases in eight draws, where sheet 0 needs sixteen.
    drawSheet(1, 2, &m);
    setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gSplash));
    drawSplash(&m);
    setState(baRENDERSTATESHADEMODE, shade);
    setState(baRENDERSTATEVERTEXALPHA, alpha);
    setState(baRENDERSTATEZWRITEENABLE, zWrite);
    setState(baRENDERSTATEFOGENABLE, fog);
    gShape.seen = nullptr;
}
