/*
 * Decides which track surfaces throw particles and runs the short-lived bursts that result.
 * Opening reads the track's table into records sorted by surface id, then opens the burst pool and
 * the sparks; until that has succeeded nothing can be spawned. A caller looks a record up by
 * surface, tests it against a speed and spawns a burst, which goes through the object system and
 * comes back to the callback here to be created, updated and destroyed. Drawing takes another
 * path: each burst owns a holder clump in the world, and the render callback of its atomic leads
 * back to the burst.
 */
#include "world/effects/particles.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/immediate/immediate.h"
#include "engine/memory/memory.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "world/effects/effect_util.h"
#include "world/effects/holder.h"
#include "world/effects/sparks.h"
#include "world/track/trackdesc.h"

using namespace kveffects;

// The ids have gaps and aren't in order (258 stands before 257), so records read through this
// table must be sorted afterwards. The empty name ends the search.
const ZrParticlesName zrgParticlesNames[14] = {
    {"tarmac", 0},         {"ice", 1},          {"snow", 2},          {"mud", 4},           {"sand", 5},
    {"water", 7},          {"gravel", 8},       {"leaves", 9},        {"grass", 10},        {"tunnel tarmac", 11},
    {"barrier stone", 256}, {"barrier metal", 258}, {"barrier hedge", 257}, {"", -1},
};

// Set once the records, the bursts and the sparks are all open. A track without usable particle
// data leaves it at 0, which isn't an error.
uint32_t bParticlesOn = 0;

namespace {

// Only the first gCount entries count, and they must be in rising order of surface id, because the
// lookup is a binary search.
ZrSurfaceParticles gRecords[zrPARTICLESMAXRECORDS];
int32_t gCount = 0;
BaPool* gPool = nullptr;
BaClump* gPrototype = nullptr;
// Raised when a burst is made and lowered when it is destroyed; creation is refused at
// zrPARTICLESMAXBURSTS.
int32_t gLive = 0;

// Messages 1 and 2 both draw; others are ignored. The holder joins the world before its user data
// is set, so a null there has to be accepted.
int holderRender(int32_t message, BaAtomic* atomic) {
    if ((message == 1 || message == 2) && atomic && atomic->object.userData)
        _zrParticleBurstRender(static_cast<ZrParticleBurst*>(atomic->object.userData));
    return 0;
}

int burstsOpen() {
    gLive = 0;
    return KvEffectHolderOpen(&gPool, sizeof(ZrParticleBurst), zrPARTICLEBURSTPOOLBLOCK, 10.0f, holderRender,
                              &gPrototype);
}

void burstsClose() {
    KvEffectHolderClose(&gPool, &gPrototype, ZrObjParticlesCallBack);
    // Reset after the holder close, since a burst destroyed during it would lower the count.
    gLive = 0;
}

// Gives 0 for a missing value, another column type or an index past the column's count, so callers
// need no checks of their own. Values are copied out bytewise because a cell need not be aligned.
int32_t intValue(const BaDbRow* row, const BaDbColumn* column, int32_t index = 0) {
    const void* v = BaDbRowGetValue(row, column);
    int32_t value = 0;
    if (v && BaDbColumnGetType(column) == BA_DB_INTEGER && index < BaDbColumnGetCount(column))
        std::memcpy(&value, static_cast<const char*>(v) + 4 * index, 4);
    else if (v && BaDbColumnGetType(column) == BA_DB_REAL && index < BaDbColumnGetCount(column)) {
        float f;
        std::memcpy(&f, static_cast<const char*>(v) + 4 * index, 4);
        // The limit of 2e9 keeps the cast within 32 bits, and infinities and NaN become 0. The
        // fraction is cut off: 2.9 gives 2 and -2.9 gives -2.
        value = std::isfinite(f) && std::fabs(f) < 2e9f ? int32_t(f) : 0;
    }
    return value;
}
// Reads the first element of the cell only. An integer column is accepted too, so a threshold may
// be stored either way.
float realValue(const BaDbRow* row, const BaDbColumn* column) {
    const void* v = BaDbRowGetValue(row, column);
    if (!v) return 0.0f;
    if (BaDbColumnGetType(column) == BA_DB_INTEGER) {
        int32_t i;
        std::memcpy(&i, v, 4);
        return float(i);
    }
    if (BaDbColumnGetType(column) != BA_DB_REAL) return 0.0f;
    float f;
    std::memcpy(&f, v, 4);
    return f;
}

}  // namespace

// The match is exact, including case. -1 stands for null and unknown names, and no real entry uses
// it.
int32_t ZrParticlesNameToId(const char* name) {
    if (!name) return -1;
    for (const ZrParticlesName& n : zrgParticlesNames) {
        if (n.name[0] == '\0') break;
        if (std::strcmp(n.name, name) == 0) return n.id;
    }
    return -1;
}

int ZrParticlesRead() {
    // Cleared before anything can fail, so an early return leaves no records of the previous
    // track.
    gCount = 0;
    const ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    const BaDbTable* table = track && track->database ? BaDatabaseFindTable(track->database, "particles data") : nullptr;
    if (!table) return 0;
    const BaDbColumn* surface = BaDbTableFindColumn(table, "surface");
    const BaDbColumn* type = BaDbTableFindColumn(table, "particle type");
    const BaDbColumn* colour = BaDbTableFindColumn(table, "color");
    const BaDbColumn* threshold = BaDbTableFindColumn(table, "threshold");
    const BaDbColumn* alwaysFly = BaDbTableFindColumn(table, "always fly");
    // The colour column may be missing; the other four may not. The surface must be a character
    // array because its count is used as the length limit below.
    if (!surface || !type || !threshold || !alwaysFly || BaDbColumnGetType(surface) != BA_DB_CHARARRAY) return 0;
    const size_t nameSize = size_t(BaDbColumnGetCount(surface));
    for (int32_t r = 0; r < BaDbTableGetRowCount(table) && gCount < zrPARTICLESMAXRECORDS; ++r) {
        const BaDbRow* row = BaDbTableGetRow(table, r);
        const char* text = row ? static_cast<const char*>(BaDbRowGetValue(row, surface)) : nullptr;
        if (!text) continue;
        char name[32] = {};
        // A name may fill its cell with no terminator, so the search for its end stops at the
        // cell's size.
        const size_t length = strnlen(text, nameSize);
        if (length >= sizeof name) continue;  // longer than any known name
        std::memcpy(name, text, length);
        const int32_t id = ZrParticlesNameToId(name);
        if (id < 0) continue;
        // The slot is taken only once the name is known, so skipped rows leave no gaps.
        ZrSurfaceParticles& p = gRecords[gCount++];
        p = ZrSurfaceParticles{};
        p.surfaceId = id;
        p.particleType = intValue(row, type);
        if (colour && BaDbRowGetValue(row, colour)) {
            const int32_t red = intValue(row, colour, 0);
            // -1 in the first colour element means that the surface has no colour of its own; its
            // bursts then take their look from the surface's texture.
            if (red != -1) {
                p.hasColour = 1;
                // Packs an opaque colour with red in the third byte: 120, 90, 60 becomes
                // 0xFF785A3C. Only the low eight bits of each element are used.
                p.colour = 0xFF000000u | (uint32_t(red) & 0xFF) << 16 | (uint32_t(intValue(row, colour, 1)) & 0xFF) << 8 |
                           (uint32_t(intValue(row, colour, 2)) & 0xFF);
            }
        }
        p.threshold = realValue(row, threshold);
        p.alwaysFly = intValue(row, alwaysFly);
    }
    // An exchange sort is enough for so few records. Rows for the same surface are all kept, and
    // the lookup then returns one of them.
    for (int32_t i = 0; i < gCount; ++i)
        for (int32_t j = i + 1; j < gCount; ++j)
            if (gRecords[j].surfaceId < gRecords[i].surfaceId) std::swap(gRecords[i], gRecords[j]);
    return 1;
}

// Halves the range until two neighbours are left and then checks both. With ids 0, 1, 4, 8 and 8
// wanted, the middle is 1, then 4, and 8 is never a middle; the check of hi finds it. The pointer
// leads into the record array, which the next read overwrites.
const ZrSurfaceParticles* ZrParticlesFind(int32_t surfaceId) {
    if (gCount <= 0) return nullptr;
    int32_t lo = 0, hi = gCount - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (gRecords[mid].surfaceId == surfaceId) return &gRecords[mid];
        if (surfaceId > gRecords[mid].surfaceId) lo = mid;
        else hi = mid;
    }
    if (gRecords[hi].surfaceId == surfaceId) return &gRecords[hi];
    if (gRecords[lo].surfaceId == surfaceId) return &gRecords[lo];
    return nullptr;
}

// The threshold is inclusive: a record with 5 passes at a speed of exactly 5. A null record gives
// 0, so the result of a lookup can be passed straight in.
int ZrParticlesTest(const ZrSurfaceParticles* record, float speed, int32_t flag) {
    if (!record) return 0;
    if (record->particleType == zrPARTICLETYPESPARKS && flag == 1) return 0;
    return record->threshold <= speed ? 1 : 0;
}

int ZrParticlesOpen() {
    bParticlesOn = 0;
    // No particle table is a normal case: the open succeeds and particles stay off.
    if (!ZrParticlesRead()) return 1;
    if (!burstsOpen()) {
        gCount = 0;
        return 0;
    }
    // A failure here undoes the burst open and drops the records, because the close does nothing
    // while bParticlesOn is 0.
    if (!ZrSparksOpen()) {
        burstsClose();
        gCount = 0;
        return 0;
    }
    bParticlesOn = 1;
    return 1;
}

void ZrParticlesClose() {
    if (!bParticlesOn) return;
    // Closes in the reverse order of the open.
    ZrSparksClose();
    burstsClose();
    bParticlesOn = 0;
    gCount = 0;
}

int32_t _zrParticlesGetCount() { return gCount; }
const ZrSurfaceParticles* _zrParticlesGetRecords() { return gRecords; }
// The count is clamped to the array but the order is not changed, so the records must come sorted
// by surface id. They may be null only when the count is zero or less.
void _zrParticlesSetRecords(const ZrSurfaceParticles* records, int32_t count) {
    gCount = count < 0 ? 0 : count > zrPARTICLESMAXRECORDS ? zrPARTICLESMAXRECORDS : count;
    if (gCount) std::memcpy(gRecords, records, sizeof(ZrSurfaceParticles) * size_t(gCount));
}
int32_t _zrParticleBurstsGetLive() { return gLive; }

ZrObj* ZrParticlesSpawnBurst(const ZrSurfaceParticles* record, const BaVector* wheelVelocity,
                             const BaVector* contactPoint, const BaVector* contactNormal, const ZrSurface* surface) {
    if (!record || !wheelVelocity || !contactPoint || !contactNormal) return nullptr;
    ZrParticleLaunch launch{};
    launch.kind = record->hasColour ? zrPARTICLEBURSTFLAT : zrPARTICLEBURSTTEXTURED;
    launch.position = *contactPoint;
    // The wheel's velocity gets a push of 1.8 away from the ground, so a wheel rolling along a
    // flat surface still throws its particles up.
    launch.velocity = Add(*wheelVelocity, Scale(*contactNormal, 1.8f));
    launch.normal = *contactNormal;
    // The ground is kept as the plane through the contact point: a point is on it when its dot
    // product with the normal equals this. With normal (0, 1, 0) and contact height 12 it is 12.
    // The normal must have unit length for the heights to be true distances.
    launch.distance = Dot(*contactPoint, *contactNormal);
    if (launch.kind == zrPARTICLEBURSTFLAT) {
        launch.colour = record->colour;
    } else {
        // A textured burst takes a small patch about the middle of the surface's texture.
        launch.u = 0.5f;
        launch.v = 0.5f;
        launch.raster = surface && surface->texture ? surface->texture->raster : nullptr;
        if (!launch.raster) return nullptr;  // nothing to take the patch from
    }
    return ZrObjCreate(ZrObjParticlesCallBack, &launch);
}

namespace {

// Everything that can fail comes before the burst is listed and counted, so a refusal leaves no
// trace. From there on burstDestroy can undo all that was done.
uint32_t burstCreate(ZrObj** out, const ZrParticleLaunch* launch) {
    BaWorld* world = TrackWorld();
    if (!out || !launch || !gPool || !gPrototype || !world || gLive >= zrPARTICLESMAXBURSTS) return 0;
    if (launch->kind == zrPARTICLEBURSTTEXTURED && !launch->raster) return 0;
    auto* burst = static_cast<ZrParticleBurst*>(BaPoolAlloc(gPool));
    if (!burst) return 0;
    std::memset(burst, 0, sizeof *burst);
    BaClump* holder = BaClumpClone(gPrototype);
    BaAtomic* atomic = holder ? BaClumpGetFirstAtomic(holder) : nullptr;
    if (!atomic || !holder->frame) {
        // The clone may exist without a usable atomic or frame, so both it and the pool block are
        // given back.
        if (holder) BaClumpDestroy(holder);
        BaPoolFree(gPool, burst);
        return 0;
    }
    burst->header.type = zrOBJTYPEPARTICLES;
    ZrObjListAdd(&burst->header);
    ++gLive;
    BaMatrix* m = BaFrameGetMatrix(holder->frame);
    m->pos = launch->position;
    m->identity = 0;
    BaFrameMarkDirty(holder->frame);
    BaWorldAddClump(world, holder);
    // This link is what the render callback follows from the atomic to the burst.
    atomic->object.userData = burst;
    holder->userData = burst;
    burst->holder = holder;

    burst->kind = launch->kind;
    if (burst->kind == zrPARTICLEBURSTTEXTURED) {
        // The three corners of the patch form a small triangle: for u and v of 0.5 they are (0.52,
        // 0.5), (0.48, 0.48) and (0.48, 0.52). All particles of the burst share it.
        burst->ua = launch->u + 0.02f;
        burst->ub = launch->u - 0.02f;
        burst->uc = launch->u - 0.02f;
        burst->va = launch->v;
        burst->vb = launch->v - 0.02f;
        burst->vc = launch->v + 0.02f;
        burst->raster = launch->raster;
    } else {
        burst->colour = launch->colour;
    }
    burst->age = 0.0f;
    burst->groundDistance = launch->distance;
    burst->groundNormal = launch->normal;
    burst->liveCount = zrPARTICLESPERBURST;

    const float length = Length(launch->velocity);
    BaVector direction{0.0f, 0.0f, 0.0f};
    // A launch velocity of zero has no direction. The spread below is then zero as well, so all
    // the particles start at rest.
    const bool hasDirection = Unit(&direction, launch->velocity);
    const float spread = 0.125f * length;
    for (ZrParticle& p : burst->particles) {
        const uint32_t r = BaRandomNext();
        // The three parts of the random vector come from one random word, shifted by different
        // amounts.
        BaVector R{SignedFraction(r << 15), SignedFraction(r << 1), SignedFraction(r << 9)};
        const float along = Dot(R, direction);
        // Takes away the part that points against the launch, leaving the sideways part, so the
        // scatter never slows a particle along its path.
        if (hasDirection && along < 0.0f) R = Sub(R, Scale(direction, along));
        p.velocity = Add(launch->velocity, Scale(R, spread));
        // Steepens the throw: without scatter, (10, 2, 0) becomes (8, 2.2, 0).
        p.velocity.y *= 1.1f;
        p.velocity.x *= 0.8f;
        p.velocity.z *= 0.8f;
        p.position = launch->position;
        p.alive = 1;
    }
    *out = &burst->header;
    return 1;
}

// The holder leaves its world before it is destroyed, and the burst leaves the object list before
// its memory goes back to the pool. The burst must not be touched after this.
uint32_t burstDestroy(ZrParticleBurst* burst) {
    --gLive;
    if (BaClump* holder = burst->holder) {
        holder->userData = nullptr;
        if (BaClumpGetWorld(holder)) BaWorldRemoveClump(holder);
        BaClumpDestroy(holder);
        burst->holder = nullptr;
    }
    ZrObjListRemove(&burst->header);
    if (gPool) BaPoolFree(gPool, burst);
    return 1;
}

uint32_t burstUpdate(ZrParticleBurst* burst) {
    const float dt = _zrgGGlobals.fFrameTime;
    burst->age += dt;
    if (burst->age > zrPARTICLEBURSTLIFE) {
        // This frees the burst, so the update has to return at once.
        ZrObjDestroy(&burst->header);
        return 1;
    }
    // Drag independent of the frame rate: velocity keeps 95 per cent for each 0.048 s. A frame of
    // 0.048 s gives 0.95 and one of twice that length 0.9025, the same as two short ones.
    const float keep = std::pow(0.95f, dt * 20.833333f);
    const BaVector n = burst->groundNormal;
    for (ZrParticle& p : burst->particles) {
        if (!p.alive) continue;
        // Gravity of one unit per second per second, applied before the drag and the move.
        p.velocity.y -= dt;
        p.velocity = Scale(p.velocity, keep);
        p.position = Add(p.position, Scale(p.velocity, dt));
        // Height above the contact plane; negative means that the particle has gone through it.
        const float h = Dot(p.position, n) - burst->groundDistance;
        if (h < 0.0f) {
            const float vn = Dot(p.velocity, n);
            // A particle hitting at 0.2 or faster is put back on the plane and bounces with a
            // quarter of its speed into the ground: -2 becomes -2 + 2.5 = 0.5. A slower one dies,
            // which keeps it from hopping on for ever.
            if (vn <= -0.2f) {
                p.position = Sub(p.position, Scale(n, h));
                p.velocity = Sub(p.velocity, Scale(n, 1.25f * vn));
            } else {
                p.alive = 0;
                // With the last particle gone the burst ends before its time. Its memory is freed
                // here, so neither loop may go on.
                if (--burst->liveCount <= 0) {
                    ZrObjDestroy(&burst->header);
                    return 1;
                }
            }
        }
    }
    // Moves the holder to the first live particle, so that the clump the world draws the burst
    // through travels with it.
    for (const ZrParticle& p : burst->particles) {
        if (!p.alive) continue;
        if (burst->holder && burst->holder->frame) {
            BaMatrix* m = BaFrameGetMatrix(burst->holder->frame);
            m->pos = p.position;
            m->identity = 0;
            BaFrameMarkDirty(burst->holder->frame);
        }
        break;
    }
    return 1;
}

}  // namespace

// For creation a is where the new object goes and b is the launch; object isn't used. The casts
// between object and burst need the header to be the burst's first member.
uint32_t ZrObjParticlesCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    switch (message) {
        case zrOBJCREATE:
            return burstCreate(reinterpret_cast<ZrObj**>(a), reinterpret_cast<const ZrParticleLaunch*>(b));
        case zrOBJDESTROY:
            return object ? burstDestroy(reinterpret_cast<ZrParticleBurst*>(object)) : 0;
        case zrOBJPOSTUPDATE:
            return object ? burstUpdate(reinterpret_cast<ZrParticleBurst*>(object)) : 0;
        default:
            return 0;
    }
}

// Draws for the current camera and gives 0 without one. The result is the number of triangles
// handed on.
int32_t _zrParticleBurstRender(ZrParticleBurst* burst) {
    BaCamera* camera = BaCameraGetCurrent();
    BaFrame* eye = camera ? BaCameraGetFrame(camera) : nullptr;
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!burst || !eye || !view) return 0;
    const BaMatrix& c = *BaFrameGetWorldMatrix(eye);

    BaClipVertex v[3] = {};
    if (burst->kind == zrPARTICLEBURSTTEXTURED) {
        SetState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(burst->raster));
        SetState(baRENDERSTATESHADEMODE, 1);
        SetState(baRENDERSTATESPECULARENABLE, 0);
        SetState(baRENDERSTATEVERTEXALPHA, 0);
        // w holds the v coordinates, as the name v is taken by the vertices.
        const float u[3] = {burst->ua, burst->ub, burst->uc}, w[3] = {burst->va, burst->vb, burst->vc};
        for (int i = 0; i < 3; ++i) {
            v[i].screen.colour = 0xFFFFFFFFu;
            v[i].screen.specular = 0xFFFFFFFFu;
            v[i].screen.u = u[i];
            v[i].screen.v = w[i];
        }
    } else {
        // No texture: the triangle shows the record's colour alone.
        SetState(baRENDERSTATETEXTURERASTER, 0);
        SetState(baRENDERSTATEVERTEXALPHA, 1);
        SetState(baRENDERSTATESHADEMODE, 1);
        for (BaClipVertex& x : v) {
            x.screen.colour = burst->colour;
            x.screen.specular = 0xFFFFFFFFu;
        }
    }
    int32_t drawn = 0;
    for (const ZrParticle& p : burst->particles) {
        if (!p.alive) continue;
        // Drawn anew for each particle in each frame, so the triangles flicker round; their turn
        // is not stored in the burst.
        const uint32_t r = BaRandomNext();
        const float A = SignedFraction((r + 0x8000u) << 16);
        const float B = SignedFraction(uint32_t(int32_t(r) >> 16) - 0x80000000u);
        const float norm = std::sqrt(A * A + B * B);
        // Both parts can be zero, and dividing by that length would ruin the corners, so the
        // particle is left out for this frame.
        if (!(norm > 0.0f)) continue;
        const float k = 0.025f / norm;
        const BaVector o = Add(Scale(c.right, k * B), Scale(c.up, k * A));
        // o lies in the plane of the camera's right and up axes, and q is square to it in the same
        // plane and just as long, so the triangle faces the camera.
        const BaVector q = Cross(o, c.at);
        // The corners lie 120 degrees apart on a circle of radius 0.025 about the particle: one at
        // o, the others at -o / 2 plus and minus 0.866 q. That makes an equal-sided triangle with
        // sides of about 0.043.
        const BaVector corners[3] = {Add(p.position, o), Add(Sub(p.position, Scale(o, 0.5f)), Scale(q, 0.866f)),
                                     Sub(Sub(p.position, Scale(o, 0.5f)), Scale(q, 0.866f))};
        // The same three vertices serve every particle. Colour and texture coordinates were set
        // once above, and only the positions are worked out again.
        for (int i = 0; i < 3; ++i) BaVertexArrayTransform(&v[i], &corners[i].x, 1, view);
        BaTriangleRender(&v[0], &v[1], &v[2]);
        ++drawn;
    }
    return drawn;
}
