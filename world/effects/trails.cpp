/*
 * Lays tyre marks behind wheels and draws them as textured quads from one pool. KvTrailsOpen
 * builds the pool and settings from the track's table; after that KvTrailUpdate, called for a
 * wheel as it moves, starts, stretches, continues or ends its mark, and KvTrailsRender draws
 * whatever has been laid. Pool, cursor and settings are shared by all wheels, and a wheel keeps
 * only a pointer to the quad it is laying. Such a pointer can outlast the pool, so it is checked
 * by heldQuad before use.
 */
#include "world/effects/trails.h"

#include <cmath>
#include <cstring>

#include "engine/database/database.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/textures/textures.h"
#include "race/bike/bike.h"
#include "world/effects/effect_util.h"
#include "world/track/trackdesc.h"

using namespace kveffects;

namespace {

KvTrailQuad* gPool = nullptr;
int32_t gCount = 0;
// The slot at which take starts looking for the next free quad.
int32_t gCursor = 0;
KvTrailSettings gSettings{};
// Texture coordinates by cell, corner and u or v, filled by KvTrailsOpen.
float gCells[8][4][2];
BaPipelineVertex gVertices[4];
// Two triangles sharing the diagonal from corner 0 to corner 3; corners 2 and 3 are the far edge,
// left and right.
const uint16_t kIndices[6] = {0, 1, 3, 0, 3, 2};

// The wheel's quad when it is one of the pool's and held; null otherwise
// (a reset or a new pool has let it go).
KvTrailQuad* heldQuad(ZrWheel* wheel) {
    KvTrailQuad* q = wheel->trailQuad;
    if (!q || !gPool) return nullptr;
    // The pointer may come from a pool already freed, so it is compared as a number and not
    // followed until it is known to lie on a quad of the present pool.
    const uintptr_t first = reinterpret_cast<uintptr_t>(gPool), at = reinterpret_cast<uintptr_t>(q);
    if (at < first || at >= first + sizeof(KvTrailQuad) * size_t(gCount)) return nullptr;
    if ((at - first) % sizeof(KvTrailQuad) != 0 || !q->held) return nullptr;
    return q;
}

// Finds the first quad not held, from the cursor round the ring. When all are held it returns null
// before anything has changed: no quad fades and the cursor stays.
KvTrailQuad* take() {
    if (!gPool || gCount <= 0) return nullptr;
    KvTrailQuad* taken = nullptr;
    int32_t slot = 0;
    for (int32_t k = 0; k < gCount; ++k) {
        slot = (gCursor + k) % gCount;
        if (!gPool[slot].held) {
            taken = &gPool[slot];
            break;
        }
    }
    if (!taken) return nullptr;
    // Ages the whole pool, held quads included, by one step. The taken quad gets its 255 only
    // afterwards, so it isn't aged by its own taking.
    for (int32_t i = 0; i < gCount; ++i)
        if (gPool[i].fade > 0) --gPool[i].fade;
    gCursor = (slot + 1) % gCount;
    taken->held = 1;
    taken->cell = kvTRAILCELLUNUSED;
    taken->fade = 255;
    return taken;
}

bool text(const BaDbRow* row, const BaDbColumn* column, char* out) {
    const char* value = static_cast<const char*>(BaDbRowGetValue(row, column));
    if (!value || BaDbColumnGetType(column) != BA_DB_CHARARRAY) return false;
    // Stops at the column's width even if the text has no closing zero, and at 29 characters so
    // that the zero added below fits.
    const size_t length = strnlen(value, std::min<size_t>(size_t(BaDbColumnGetCount(column)), kvTRAILNAMESIZE - 1));
    std::memcpy(out, value, length);
    out[length] = '\0';
    return true;
}
bool real(const BaDbRow* row, const BaDbColumn* column, float* out) {
    const void* value = BaDbRowGetValue(row, column);
    if (!value) return false;
    if (BaDbColumnGetType(column) == BA_DB_REAL) {
        std::memcpy(out, value, 4);
    } else if (BaDbColumnGetType(column) == BA_DB_INTEGER) {
        int32_t i;
        std::memcpy(&i, value, 4);
        *out = float(i);
    } else {
        return false;
    }
    // NaN would pass both comparisons that limit the opacity, so it is refused here with the
    // infinities.
    return std::isfinite(*out);
}

}  // namespace

int KvTrailsOpen(ZrTrackDesc* track, int32_t count) {
    // Closing first means that each early return of 1 below leaves no pool, and so no trails, from
    // an earlier track.
    KvTrailsClose(track);
    const BaDbTable* table = track && track->database ? BaDatabaseFindTable(track->database, "trails") : nullptr;
    const int32_t rows = table ? BaDbTableGetRowCount(table) : 0;
    if (rows <= 0) return 1;
    const BaDbRow* row = BaDbTableGetRow(table, rows - 1);
    const char* names[6] = {"tex", "texmask", "softness", "height", "width", "opacity"};
    const BaDbColumn* columns[6];
    for (int i = 0; i < 6; ++i) {
        columns[i] = BaDbTableFindColumn(table, names[i]);
        if (!columns[i] || !row) return 1;
    }
    KvTrailSettings s{};
    float softness = 0.0f, opacity = 0.0f;
    if (!text(row, columns[0], s.texture) || !text(row, columns[1], s.mask) || !real(row, columns[2], &softness) ||
        !real(row, columns[3], &s.height) || !real(row, columns[4], &s.width) || !real(row, columns[5], &opacity))
        return 1;
    s.soft = softness > 0.5f ? 1u : 0u;
    // Beyond 0..1 the alpha byte would wrap.
    opacity = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
    // An opacity of 0.7 gives 178.5, stored as 178.
    s.alphaScale = int32_t(std::floor(opacity * 255.0f));

    const int32_t n = count < 5 ? kvTRAILSDEFAULTCOUNT : count;
    gPool = static_cast<KvTrailQuad*>(BaMemoryAllocateZeroed(size_t(n), sizeof(KvTrailQuad)));
    if (!gPool) {
        KvTrailsClose(track);
        return 0;
    }
    gCount = n;
    gCursor = 0;
    // Needed although the memory is zeroed: cell 0 is the end cap, so untouched quads would be
    // drawn.
    KvTrailsReset();
    BaTexture* texture = BaTextureRead(s.texture, s.mask);
    if (!texture || !texture->raster) {
        KvTrailsClose(track);
        return 0;
    }
    s.raster = texture->raster;
    // The settings are published only once everything has succeeded; after a failed open they stay
    // cleared.
    gSettings = s;
    for (uint32_t c = 0; c < 8; ++c) {
        // Cells run down the columns: cell 5 is column 2, row 1, and starts at u 0.5, v 0.5.
        const float cu = 0.25f * float(c / 2), cv = 0.5f * float(c % 2);
        const float uv[4][2] = {{cu, cv}, {cu + 0.25f, cv}, {cu, cv + 0.5f}, {cu + 0.25f, cv + 0.5f}};
        std::memcpy(gCells[c], uv, sizeof uv);
    }
    return 1;
}

void KvTrailsClose(ZrTrackDesc*) {
    BaMemoryFree(gPool);
    gPool = nullptr;
    gCount = 0;
    gCursor = 0;
    gSettings = KvTrailSettings{};
}

void KvTrailsReset() {
    for (int32_t i = 0; i < gCount; ++i) {
        gPool[i].cell = kvTRAILCELLUNUSED;
        gPool[i].held = 0;
        gPool[i].fade = 255;
    }
}

void KvTrailInit(ZrWheel* wheel) {
    if (wheel) wheel->trailQuad = nullptr;
}

void KvTrailRelease(ZrWheel* wheel) {
    if (!wheel) return;
    // Only the hold is given up. The quad keeps its cell, so a mark released this way gets no end
    // cap.
    if (KvTrailQuad* q = heldQuad(wheel)) q->held = 0;
    wheel->trailQuad = nullptr;
}

void KvTrailUpdate(ZrWheel* wheel) {
    if (!wheel) return;
    const bool contact = wheel->trailContacts != 0;
    const bool on = gSettings.soft ? contact : contact && wheel->sliding != 0;
    KvTrailQuad* q = heldQuad(wheel);
    // Drops a pointer that heldQuad refused, so it isn't kept any longer.
    wheel->trailQuad = q;
    BaVector w{1.0f, 0.0f, 0.0f};
    // The height is left out so that the edge across the tyre lies level when the wheel leans.
    Unit(&w, BaVector{wheel->matrix.right.x, 0.0f, wheel->matrix.right.z});
    // The width is laid to either side of the centre, so a width of 0.09 makes a strip 0.18 wide.
    w = Scale(w, gSettings.width);
    const BaVector C = wheel->matrix.pos;
    const BaVector lift{0.0f, gSettings.height, 0.0f};
    if (!on) {
        if (q) {
            // The last piece becomes the end cap, even when it is also the first and was a start
            // cap until now.
            q->cell = kvTRAILCELLEND;
            q->held = 0;
            wheel->trailQuad = nullptr;
        }
        return;
    }
    if (q) {
        const BaVector d = Sub(C, q->corners[0]);
        // Squared distance from the first left corner to the wheel's centre: a piece ends beyond
        // about 1.73 units.
        if (Dot(d, d) > 3.0f) {
            // Let go before the take, so that with all others held the ring can hand this same
            // quad back.
            q->held = 0;
            KvTrailQuad* next = take();
            wheel->trailQuad = next;
            if (!next) return;
            next->cell = 2 + BaRandomNext() % 6;
            // The new piece begins on the old one's far edge, which leaves no gap between them.
            next->corners[0] = q->corners[2];
            next->corners[1] = q->corners[3];
            q = next;
        }
    } else {
        q = take();
        if (!q) return;
        q->cell = kvTRAILCELLSTART;
        q->corners[0] = Add(Sub(C, w), lift);
        q->corners[1] = Add(Add(C, w), lift);
        wheel->trailQuad = q;
    }
    // The far edge follows the wheel at each update, so a fresh start cap has no length until the
    // wheel moves on.
    q->corners[2] = Add(Sub(C, w), lift);
    q->corners[3] = Add(Add(C, w), lift);
}

uint8_t _kvTrailAlpha(uint32_t fade) {
    // Full strength until the last 15 steps, then down by 16 a step. With a scale of 178, fade 8
    // gives 128 * 178 / 256 = 89.
    const int32_t base = fade >= 16 ? 255 : int32_t(fade) * 16;
    return uint8_t((base * gSettings.alphaScale) >> 8);
}

void _kvTrailCellCoords(uint32_t cell, int32_t corner, float* u, float* v) {
    if (cell > 7 || corner < 0 || corner > 3) return;
    if (u) *u = gCells[cell][corner][0];
    if (v) *v = gCells[cell][corner][1];
}

int KvTrailsRender(BaCamera*) {
    if (!gPool) return 0;
    const intptr_t shade = GetState(baRENDERSTATESHADEMODE, 2);
    const intptr_t vertexAlpha = GetState(baRENDERSTATEVERTEXALPHA, 0);
    const intptr_t zWrite = GetState(baRENDERSTATEZWRITEENABLE, 1);
    SetState(baRENDERSTATESHADEMODE, 1);
    SetState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gSettings.raster));
    SetState(baRENDERSTATEVERTEXALPHA, 1);
    // Marks are tested against the depth buffer's state as set but write no depth themselves, so
    // they can't hide what is drawn later.
    SetState(baRENDERSTATEZWRITEENABLE, 0);
    BaPipelineEnableTextures();
    BaPipelineEnableConstantColour();
    BaPipelineDisableSpecular();
    BaPipelineSetViewTransform(BaPipelineGetCamera());
    BaPipelineSetConstantColour(255, 255, 255);
    for (int32_t i = 0; i < gCount; ++i) {
        const KvTrailQuad& q = gPool[i];
        // Also keeps the index into gCells within 0..7.
        if (q.cell >= kvTRAILCELLUNUSED) continue;
        BaPipelineSetConstantAlpha(_kvTrailAlpha(q.fade));
        for (int k = 0; k < 4; ++k) {
            gVertices[k] = BaPipelineVertex{};
            gVertices[k].x = q.corners[k].x;
            gVertices[k].y = q.corners[k].y;
            gVertices[k].z = q.corners[k].z;
            gVertices[k].u = gCells[q.cell][k][0];
            gVertices[k].v = gCells[q.cell][k][1];
        }
        BaPipelineDrawTriangles(gVertices, 4, kIndices, 2);
    }
    SetState(baRENDERSTATESHADEMODE, shade);
    SetState(baRENDERSTATEVERTEXALPHA, vertexAlpha);
    SetState(baRENDERSTATEZWRITEENABLE, zWrite);
    BaPipelineDisableConstantColour();
    return 1;
}

KvTrailQuad* _kvTrailsGetPool() { return gPool; }
int32_t _kvTrailsGetCount() { return gCount; }
int32_t _kvTrailsGetCursor() { return gCursor; }
KvTrailSettings* _kvTrailsGetSettings() { return &gSettings; }
