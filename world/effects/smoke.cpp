/*
 * Runs smoke emitters from launch to draw on shared state that KvObjSmokeOpen sets up: a record
 * pool, a prototype clump, a texture and one quad. KvObjSmokeCallBack routes create, destroy and
 * post-update messages. Create clones the prototype and hangs the record on its atomic, so that
 * holderQueue can find the emitter again when that atomic gets a render message. KvObjSmokeRender
 * later draws what was queued but does not empty the queue, so KvObjSmokeQueueReset has to run
 * before the next pass. The queue holds bare pointers, which is why destroying an emitter also
 * removes it there.
 */
#include "world/effects/smoke.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "world/bikes/bikes.h"
#include "world/effects/effect_util.h"
#include "world/effects/holder.h"

using namespace kveffects;

namespace {

BaPool* gPool = nullptr;
BaClump* gPrototype = nullptr;
BaTexture* gTexture = nullptr;
BaRaster* gRaster = nullptr;
int32_t gLive = 0;
KvObjSmoke* gQueue[kvSMOKEQUEUESIZE];
int32_t gQueued = 0;
BaPipelineVertex gQuad[4];
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

// Whole milliseconds of a period in seconds, rounded down.
int32_t milliseconds(float seconds) {
    const double ms = std::floor(double(seconds) * 1000.0);
    // Written as a negated test so that NaN ends here too and gives 0. The upper clamp leaves room
    // for the 1 that smokeCreate adds to a period.
    if (!(ms > -2e9)) return 0;
    return ms < 2e9 ? int32_t(ms) : 2000000000;
}

// Duplicates are not filtered: an atomic that gets two messages is queued twice and its puffs are
// drawn twice. Once the queue is full, further emitters are dropped until the next reset.
int holderQueue(int32_t message, BaAtomic* atomic) {
    if ((message == 1 || message == 2) && atomic && atomic->object.userData && gQueued < kvSMOKEQUEUESIZE)
        gQueue[gQueued++] = static_cast<KvObjSmoke*>(atomic->object.userData);
    return 0;
}

uint32_t smokeDestroy(KvObjSmoke* smoke);

// Builds the emitter in the caller's record, or in one from the pool when given is null. The
// template and the source frame are kept as pointers and read on later updates, so both must
// outlive the emitter.
uint32_t smokeCreate(ZrObj* given, ZrObj** out, const KvSmokeLaunch* launch) {
    BaWorld* world = TrackWorld();
    // The count is tested before this emitter is added, so with a limit of 24 the 25th still gets
    // in and the 26th is refused.
    if (!launch || !launch->smokeTemplate || !launch->source || !gPrototype || !world || gLive > kvSMOKEMAXLIVE)
        return 0;
    KvObjSmoke* smoke = reinterpret_cast<KvObjSmoke*>(given);
    uint8_t allocated = 0;
    if (!smoke) {
        smoke = gPool ? static_cast<KvObjSmoke*>(BaPoolAlloc(gPool)) : nullptr;
        if (!smoke) return 0;
        allocated = zrOBJALLOCATED;
    }
    std::memset(smoke, 0, sizeof *smoke);
    smoke->header.type = zrOBJTYPESMOKE;
    smoke->header.allocated = allocated;
    const KvSmokeTemplate& t = *launch->smokeTemplate;
    const uint32_t now = _zrgGGlobals.nGameClock;
    smoke->smokeTemplate = launch->smokeTemplate;
    smoke->period = milliseconds(t.reproducePeriod) + 1;
    // Dated one period back so that the first puff is due 1 ms after the launch: at 0.1 s the
    // period is 101, and smokeUpdate asks for a difference above 101.
    smoke->puffClock = now - uint32_t(smoke->period);
    smoke->endTime = now + uint32_t(milliseconds(t.lifePeriod));

    BaClump* holder = BaClumpClone(gPrototype);
    BaAtomic* atomic = holder ? BaClumpGetFirstAtomic(holder) : nullptr;
    if (!atomic || !holder->frame) {  // nothing was counted or linked yet
        if (holder) BaClumpDestroy(holder);
        if (allocated) BaPoolFree(gPool, smoke);
        return 0;
    }
    ZrObjListAdd(&smoke->header);
    smoke->holder = holder;
    smoke->header.frame = holder->frame;
    BaMatrix* m = BaFrameGetMatrix(holder->frame);
    m->pos = launch->offset;
    m->identity = 0;
    BaFrameMarkDirty(holder->frame);
    BaWorldAddClump(world, holder);
    atomic->object.userData = smoke;
    holder->userData = smoke;
    // The clamp keeps later indices inside puffs: 5 gives 3, and -2 gives 0.
    smoke->puffCount = t.numPuffs < 0 ? 0 : t.numPuffs > kvSMOKEMAXPUFFS ? kvSMOKEMAXPUFFS : t.numPuffs;
    ++gLive;
    smoke->offset = launch->offset;
    smoke->source = launch->source;
    smoke->velocity = launch->velocity;
    if (out) *out = &smoke->header;
    return 1;
}

// Undoes smokeCreate: uncounts the emitter, unqueues it, takes the holder out of the world and
// unlinks the record. Only a record marked zrOBJALLOCATED goes back to the pool; one supplied by
// the caller stays the caller's.
uint32_t smokeDestroy(KvObjSmoke* smoke) {
    --gLive;
    for (int32_t i = 0; i < gQueued; ++i)
        if (gQueue[i] == smoke) {
            std::memmove(&gQueue[i], &gQueue[i + 1], sizeof(gQueue[0]) * size_t(gQueued - i - 1));
            --gQueued;
            // The next entry has moved into this slot, so it is looked at again; the same emitter
            // may be queued more than once.
            --i;
        }
    if (BaClump* holder = smoke->holder) {
        holder->userData = nullptr;
        if (BaClumpGetWorld(holder)) BaWorldRemoveClump(holder);
        BaClumpDestroy(holder);
        smoke->holder = nullptr;
        smoke->header.frame = nullptr;
    }
    ZrObjListRemove(&smoke->header);
    if ((smoke->header.allocated & zrOBJALLOCATED) && gPool) BaPoolFree(gPool, smoke);
    return 1;
}

uint32_t smokeUpdate(KvObjSmoke* smoke) {
    const uint32_t now = _zrgGGlobals.nGameClock;
    const float dt = _zrgGGlobals.fFrameTime;
    const KvSmokeTemplate& t = *smoke->smokeTemplate;
    // The signed difference keeps the comparison right when the 32-bit clock wraps. The record may
    // be gone after the destroy, hence the immediate return.
    if (int32_t(smoke->endTime - now) < 0) {
        ZrObjDestroy(&smoke->header);
        return 1;
    }
    // Catches up after a long frame: with a period of 101 and 300 ms since the launch, the
    // differences 401, 300 and 199 start three puffs at once, all at the source's current place.
    // Stepping puffClock by the period, not to now, carries the remainder over.
    while (smoke->puffsStarted < smoke->puffCount && int32_t(now - smoke->puffClock) > smoke->period) {
        KvSmokePuff& p = smoke->puffs[smoke->puffsStarted];
        p.active = 1;
        // Puffs share the emitter's end, so a later one has a shorter life: with a period of 101
        // and a life of 1000 ms, the third is due at 203 ms and has at most 797 left.
        p.endTime = smoke->endTime;
        p.position = smoke->offset;
        BaMatrixTransformPoint(&p.position, BaFrameGetWorldMatrix(smoke->source));
        p.velocity = smoke->velocity;
        p.opacity = t.opacity;
        p.size = t.puffSize;
        smoke->puffClock += uint32_t(smoke->period);
        ++smoke->puffsStarted;
    }
    const float up = t.upSpeed * dt, grow = t.sizeChange * dt, fade = t.opChange * dt;
    for (int32_t i = 0; i < smoke->puffCount; ++i) {
        KvSmokePuff& p = smoke->puffs[i];
        if (!p.active) continue;
        if (int32_t(p.endTime - now) < 0) {
            p.active = 0;
            continue;
        }
        // The resistance factor applies once per update and is not scaled by dt. It comes before
        // the move, so a speed of 1 with a factor of 0.9 covers 0.45 in a 0.5 s step.
        p.velocity = Scale(p.velocity, t.airResist);
        p.position = Add(p.position, Scale(p.velocity, dt));
        p.position.y += up;
        p.size += grow;
        p.opacity -= fade;
        // A puff at exactly zero stays active; only a negative opacity ends it. The emitter lives
        // on until its own end time even with no puff left.
        if (p.opacity < 0.0f) p.active = 0;
    }
    if (smoke->holder && smoke->holder->frame) {
        BaMatrix* m = BaFrameGetMatrix(smoke->holder->frame);
        // The holder takes the source's position without the launch offset, since it only has to
        // be met by the world's culling near the smoke.
        m->pos = BaFrameGetWorldMatrix(smoke->source)->pos;
        m->identity = 0;
        BaFrameMarkDirty(smoke->holder->frame);
    }
    return 1;
}

}  // namespace

int KvObjSmokeOpen() {
    gLive = 0;
    gQueued = 0;
    if (!KvEffectHolderOpen(&gPool, sizeof(KvObjSmoke), kvSMOKEPOOLBLOCK, 10.0f, holderQueue, &gPrototype)) return 0;
    char path[300];
    std::snprintf(path, sizeof path, "%scommon\\", ZrGetDataPath());
    BaImageSetPath(path);
    BaTexture* texture = BaTextureRead("smoke", "smokmsk");
    // Undoes the holder open, and clears gPool so that nothing allocates from the destroyed pool.
    if (!texture || !texture->raster) {
        KvEffectHolderDestroyPrototype(&gPrototype);
        BaPoolDestroy(gPool);
        gPool = nullptr;
        return 0;
    }
    gTexture = texture;
    gRaster = texture->raster;
    const float lo = 1.0f / 128.0f;
    // The order must match the corners in KvObjSmokeRender: u runs from the upper edge to the
    // lower, v from the camera's right side to the other. Rendering rewrites only x, y and z, so
    // these coordinates are set once.
    const float uv[4][2] = {{lo, 1.0f}, {1.0f, 1.0f}, {1.0f, lo}, {lo, lo}};
    for (int i = 0; i < 4; ++i) {
        gQuad[i] = BaPipelineVertex{};
        gQuad[i].u = uv[i][0];
        gQuad[i].v = uv[i][1];
    }
    return 1;
}

void KvObjSmokeClose() {
    KvEffectHolderClose(&gPool, &gPrototype, KvObjSmokeCallBack);
    // The texture belongs to the dictionary that was current at the open;
    // one read into none is ours to free.
    if (gTexture && !gTexture->dictionary) BaTextureDestroy(gTexture);
    // Cleared so that a second close does not destroy the texture again.
    gTexture = nullptr;
    gRaster = nullptr;
    gLive = 0;
    gQueued = 0;
}

uint32_t KvObjSmokeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    switch (message) {
        case zrOBJCREATE:
            return smokeCreate(object, reinterpret_cast<ZrObj**>(a), reinterpret_cast<const KvSmokeLaunch*>(b));
        case zrOBJDESTROY:
            return object ? smokeDestroy(reinterpret_cast<KvObjSmoke*>(object)) : 0;
        case zrOBJPOSTUPDATE:
            return object ? smokeUpdate(reinterpret_cast<KvObjSmoke*>(object)) : 0;
        default:
            return 0;
    }
}

void KvObjSmokeQueueReset() { gQueued = 0; }
int32_t _kvSmokeQueueGetCount() { return gQueued; }
int32_t _kvSmokeGetLive() { return gLive; }
BaRaster* _kvSmokeGetRaster() { return gRaster; }
void _kvSmokeSetRaster(BaRaster* raster) { gRaster = raster; }

void KvObjSmokeRender(BaCamera* camera) {
    if (gQueued == 0) return;
    if (!camera) camera = BaCameraGetCurrent();
    BaFrame* eye = camera ? BaCameraGetFrame(camera) : nullptr;
    if (!eye) return;
    BaPipelineEnableConstantAlpha();
    BaPipelineEnableConstantColour();
    BaPipelineDisableSpecular();
    BaPipelineSetViewTransform(BaPipelineGetCamera());
    // Depth writes are off while the puffs are drawn, so that overlapping ones do not hide each
    // other. The old value is put back at the end; the raster and shade mode stay as set here.
    const intptr_t zWrite = GetState(baRENDERSTATEZWRITEENABLE, 1);
    SetState(baRENDERSTATEZWRITEENABLE, 0);
    SetState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(gRaster));
    SetState(baRENDERSTATESHADEMODE, 1);
    const BaMatrix& c = *BaFrameGetWorldMatrix(eye);
    for (int32_t q = 0; q < gQueued; ++q) {
        const KvObjSmoke* smoke = gQueue[q];
        for (int32_t i = 0; i < smoke->puffCount; ++i) {
            const KvSmokePuff& p = smoke->puffs[i];
            if (!p.active) continue;
            // Size is a half-width: 0.2 gives a square 0.4 across.
            const BaVector u = Scale(c.up, p.size), r = Scale(c.right, p.size);
            const BaVector corners[4] = {Sub(Add(p.position, u), r), Sub(Sub(p.position, u), r),
                                         Add(Sub(p.position, u), r), Add(Add(p.position, u), r)};
            for (int k = 0; k < 4; ++k) {
                gQuad[k].x = corners[k].x;
                gQuad[k].y = corners[k].y;
                gQuad[k].z = corners[k].z;
            }
            // The low byte of the whole opacity.
            const double alpha = std::isfinite(p.opacity) ? std::fmod(std::floor(double(p.opacity)), 256.0) : 0.0;
            // Values past 255 wrap: 300.7 is drawn as 44. A negative remainder is lifted by 256
            // first, and a non-finite opacity is drawn with alpha 0.
            BaPipelineSetConstantAlpha(uint8_t(int32_t(alpha < 0.0 ? alpha + 256.0 : alpha) & 0xFF));
            BaPipelineDrawTriangles(gQuad, 4, kIndices, 2);
        }
    }
    BaPipelineDisableAlpha();
    BaPipelineDisableConstantColour();
    SetState(baRENDERSTATEZWRITEENABLE, zWrite);
}
