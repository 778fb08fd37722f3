/*
 * Creates short-lived spark showers, each a pooled record with a cloned holder clump, a point
 * light and a set of streaks. ZrParticlesSpawnSparks turns a bike's contact into a launch, and
 * ZrObjSparksCallBack then creates, moves and destroys the shower. Drawing happens directly inside
 * the holder atomic's render message, through _zrSparkShowerRender, with no queue in between.
 * ZrSparksOpen has to run first, since it fills the colour tables and makes the pool and prototype
 * that creation needs.
 */
#include "world/effects/sparks.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/immediate/immediate.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"
#include "race/bike/bike.h"
#include "world/effects/effect_util.h"
#include "world/effects/holder.h"
#include "world/effects/particles.h"

using namespace kveffects;

uint32_t zrgSparkColours[7];
// Both orders hold indices into zrgSparkColours, one per streak; showerCreate picks the order by
// the side the sparks fly to.
uint32_t zrgSparkOrderA[zrSPARKSPERSHOWER];
uint32_t zrgSparkOrderB[zrSPARKSPERSHOWER];

namespace {

BaPool* gPool = nullptr;
BaClump* gPrototype = nullptr;
int32_t gLive = 0;

int holderRender(int32_t message, BaAtomic* atomic) {
    if ((message == 1 || message == 2) && atomic && atomic->object.userData)
        _zrSparkShowerRender(static_cast<ZrSparkShower*>(atomic->object.userData));
    return 0;
}

void setPosition(BaFrame* frame, BaVector position) {
    BaMatrix* m = BaFrameGetMatrix(frame);
    m->pos = position;
    m->identity = 0;
    BaFrameMarkDirty(frame);
}

// Builds the clump and light before counting or linking anything, so a failure only has to free
// the holder and the record. The launch is copied from and may be a temporary.
uint32_t showerCreate(ZrObj** out, const ZrSparkLaunch* launch) {
    BaWorld* world = TrackWorld();
    if (!out || !launch || !gPool || !gPrototype || !world || gLive >= zrSPARKSMAXSHOWERS) return 0;
    auto* shower = static_cast<ZrSparkShower*>(BaPoolAlloc(gPool));
    if (!shower) return 0;
    std::memset(shower, 0, sizeof *shower);
    BaClump* holder = BaClumpClone(gPrototype);
    BaAtomic* atomic = holder ? BaClumpGetFirstAtomic(holder) : nullptr;
    BaLight* light = nullptr;
    if (atomic && holder->frame) {
        BaLightSourceInitPoint(&shower->source);
        const float colour[3] = {1.0f, 1.0f, 0.4f};
        shower->source.methods->SetColour(&shower->source, colour);
        shower->source.methods->SetIntensity(&shower->source, 0.4f);
        shower->source.methods->SetInnerRadius(&shower->source, 1.0f);
        shower->source.methods->SetRadius(&shower->source, 2.0f);
        // The light source lives inside the shower and points at the holder frame's matrix, so
        // showerDestroy drops the light before the holder and the record.
        shower->source.matrix = BaFrameGetWorldMatrix(holder->frame);
        light = BaLightCreate(&shower->source);
    }
    if (!light) {  // nothing of the shower stays
        if (holder) BaClumpDestroy(holder);
        BaPoolFree(gPool, shower);
        return 0;
    }
    ++gLive;
    shower->header.type = zrOBJTYPEPARTICLES;
    ZrObjListAdd(&shower->header);
    shower->holder = holder;
    shower->header.frame = holder->frame;
    setPosition(holder->frame, launch->position);
    BaLightSetFlags(light, 3);
    BaLightSetFrame(light, holder->frame);
    light->radius = 2.0f;
    shower->light = light;
    BaWorldAddClump(world, holder);
    BaWorldAddLight(world, light);
    atomic->object.userData = shower;
    holder->userData = shower;

    const BaVector F = launch->base, d = launch->direction;
    BaVector position = launch->position;
    if (launch->kind == zrSPARKGROUND || launch->kind == zrSPARKBARRIER) {
        // Moves the start against the base direction. For launches from ZrParticlesSpawnSparks,
        // whose base is the negated heading, that is forward along the bike.
        position = Sub(position, Scale(F, launch->kind == zrSPARKGROUND ? 1.8f : 1.3f));
        shower->life = 0.06f;
        float t;
        const uint32_t* order;
        // This is the vertical part of the cross product of F and d, so its sign tells on which
        // side of F the direction lies. The fan opens to that side: with F = (0,0,1) and d =
        // (1,0,0) it is 1, t starts at -0.03125 and the streaks lean towards +x.
        if (F.z * d.x - F.x * d.z < 0.0f) {
            t = 0.25f;
            order = zrgSparkOrderA;
        } else {
            t = -0.03125f;
            order = zrgSparkOrderB;
        }
        for (int32_t i = 0; i < zrSPARKSPERSHOWER; ++i) {
            ZrSpark& s = shower->streaks[i];
            const float q = SignedFraction(BaRandomNext());
            const float m = t - (1.0f - q) / 64.0f;
            BaVector U{0.0f, 0.0f, 0.0f};
            // The sideways part m is set against 0.5 of F: m = 0.25 leans the streak about 27
            // degrees. Each streak steps 1/32 further, with a random shift on top.
            Unit(&U, Add(Scale(F, 0.5f), Scale(BaVector{-F.z, 0.0f, F.x}, m)));
            s.velocity = Scale(U, 28.0f);
            // Replaces the vertical part after the scaling to 28, so it has to come second; q = 0
            // gives 10.5.
            s.velocity.y = 3.5f * (q + 3.0f);
            s.position = position;
            s.colour = order[i];
            t -= 0.03125f;
        }
    } else {
        shower->life = 2.0f;
        for (int32_t i = 0; i < zrSPARKSPERSHOWER; ++i) {
            ZrSpark& s = shower->streaks[i];
            // One random number serves four uses: the top byte scales the spread by 0 to about
            // 1.99, and the other three give the x, y and z scatter from about -0.99 to 1.
            const uint32_t r = BaRandomNext();
            const float S = launch->spread * float(r >> 24) / 128.0f;
            const BaVector e{(float(r & 0xFF) - 127.0f) / 128.0f, (float((r >> 8) & 0xFF) - 127.0f) / 128.0f,
                             (float((r >> 16) & 0xFF) - 127.0f) / 128.0f};
            BaVector V = Add(F, Scale(e, S));
            const float along = Dot(V, d);
            // Mirrors a velocity that points against d, so that no spark flies into the surface.
            // For a unit d, a component of -0.5 becomes +0.5.
            if (along < 0.0f) V = Sub(V, Scale(d, 2.0f * along));
            s.velocity = V;
            s.position = position;
            s.colour = zrgSparkOrderA[i];
        }
    }
    *out = &shower->header;
    return 1;
}

// Frees the record whenever the pool exists, without checking a flag, because showerCreate takes
// every shower from the pool.
uint32_t showerDestroy(ZrSparkShower* shower) {
    --gLive;
    if (shower->light) {
        BaWorldRemoveLight(shower->light);
        BaLightDestroy(shower->light);
        shower->light = nullptr;
    }
    if (BaClump* holder = shower->holder) {
        holder->userData = nullptr;
        if (BaClumpGetWorld(holder)) BaWorldRemoveClump(holder);
        BaClumpDestroy(holder);
        shower->holder = nullptr;
        shower->header.frame = nullptr;
    }
    ZrObjListRemove(&shower->header);
    if (gPool) BaPoolFree(gPool, shower);
    return 1;
}

uint32_t showerUpdate(ZrSparkShower* shower) {
    const float dt = _zrgGGlobals.fFrameTime;
    shower->life -= dt;
    // Brightness falls with the remaining life; 0.06 s gives 0.4, the intensity set at creation.
    shower->source.methods->SetIntensity(&shower->source, shower->life * 20.0f / 3.0f);
    // The destroy frees the record, so nothing of the shower may be touched after it.
    if (shower->life < 0.0f) {
        ZrObjDestroy(&shower->header);
        return 1;
    }
    for (ZrSpark& s : shower->streaks) {
        // Gravity acts before the move and drag after it: with dt = 0.02 a vertical speed of 10.5
        // becomes 10.3, the spark rises 0.206, and 9.785 is left. The drag is per update and not
        // scaled by dt.
        s.velocity.y -= 10.0f * dt;
        s.position = Add(s.position, Scale(s.velocity, dt));
        s.velocity = Scale(s.velocity, 0.95f);
    }
    // The first streak leads the holder, and the light on the same frame goes with it.
    if (shower->holder && shower->holder->frame) setPosition(shower->holder->frame, shower->streaks[0].position);
    return 1;
}

}  // namespace

int ZrSparksOpen() {
    const uint32_t colours[7] = {0xFFFBCB66u, 0xFFE77967u, 0xFFC45268u, 0xFFD8506Cu,
                                 0xFFA94D8Bu, 0xFF904D9Du, 0xFF00FF00u};
    const uint32_t a[7] = {1, 2, 2, 3, 4, 4, 5}, b[7] = {5, 4, 3, 3, 2, 1, 0};
    std::memcpy(zrgSparkColours, colours, sizeof colours);
    std::memcpy(zrgSparkOrderA, a, sizeof a);
    std::memcpy(zrgSparkOrderB, b, sizeof b);
    gLive = 0;
    return KvEffectHolderOpen(&gPool, sizeof(ZrSparkShower), zrSPARKPOOLBLOCK, 1.0f, holderRender, &gPrototype);
}

void ZrSparksClose() {
    KvEffectHolderClose(&gPool, &gPrototype, ZrObjSparksCallBack);
    gLive = 0;
}

int32_t _zrSparksGetLive() { return gLive; }

// On the ground path the caller's normal is overwritten, even when no shower follows because the
// bike is too upright. On the barrier path it is left as it was.
void ZrParticlesSpawnSparks(ZrObjBike* bike, const ZrSurfaceParticles* record, const BaVector* point, BaVector* normal) {
    if (!bike || !bike->header.frame || !record || !point || !normal) return;
    const BaMatrix& M = *BaFrameGetMatrix(bike->header.frame);
    ZrSparkLaunch launch{};
    if (record->surfaceId >= zrSPARKBARRIERID) {
        launch.kind = zrSPARKBARRIER;
        launch.position = *point;
        launch.direction = *normal;
    } else {
        launch.kind = zrSPARKGROUND;
        // Has to be taken before normal is overwritten below. For unit vectors, 0.9 or more means
        // the bike leans less than about 26 degrees from the surface normal, and no sparks are
        // launched.
        const float c = Dot(M.up, *normal);
        launch.position = Add(*point, Scale(M.up, 0.2f));
        BaVector d{0.0f, 0.0f, 0.0f};
        // With at and up perpendicular this comes to -up: for up = (0,1,0) and at = (0,0,1) the
        // sum is (0,-1,0).
        if (Unit(&d, Add(M.up, Scale(Sub(Scale(M.at, Dot(M.at, M.up)), M.up), 2.0f)))) *normal = d;
        else return;
        launch.direction = d;
        if (c >= 0.9f) return;
    }
    // A bike standing on its tail or nose has no horizontal heading.
    if (!Unit(&launch.base, BaVector{-M.at.x, 0.0f, -M.at.z})) return;
    ZrObjCreate(ZrObjSparksCallBack, &launch);
}

// The object passed with a create is ignored, unlike in the smoke handler. A plain update is
// acknowledged without work; all motion happens at post update.
uint32_t ZrObjSparksCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    switch (message) {
        case zrOBJCREATE:
            return showerCreate(reinterpret_cast<ZrObj**>(a), reinterpret_cast<const ZrSparkLaunch*>(b));
        case zrOBJDESTROY:
            return object ? showerDestroy(reinterpret_cast<ZrSparkShower*>(object)) : 0;
        case zrOBJUPDATE:
            return 1;
        case zrOBJPOSTUPDATE:
            return object ? showerUpdate(reinterpret_cast<ZrSparkShower*>(object)) : 0;
        default:
            return 0;
    }
}

BaVector _zrSparkTail(BaVector velocity) {
    const float speed = Length(velocity);
    if (!(speed > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const float L = 0.05f * speed;
    if (L < 0.05f) return Scale(velocity, -0.05f / speed);
    if (L < 0.2f) return Scale(velocity, -0.05f);
    return Scale(velocity, -0.2f / speed);
}

// Draws each streak as one triangle and returns how many were drawn; without a current camera, its
// frame or a view matrix it returns 0.
int32_t _zrSparkShowerRender(ZrSparkShower* shower) {
    BaCamera* camera = BaCameraGetCurrent();
    BaFrame* eye = camera ? BaCameraGetFrame(camera) : nullptr;
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!shower || !eye || !view) return 0;
    const BaVector at = BaFrameGetWorldMatrix(eye)->at;
    SetState(baRENDERSTATEVERTEXALPHA, 0);
    SetState(baRENDERSTATETEXTURERASTER, 0);
    SetState(baRENDERSTATESHADEMODE, 2);
    int32_t drawn = 0;
    for (const ZrSpark& s : shower->streaks) {
        // Perpendicular to both the motion and the view direction, so the streak shows its width
        // to the camera. It vanishes when a spark flies straight along the view, and such a streak
        // is skipped before the division below.
        BaVector w = Cross(s.velocity, at);
        const float length = Length(w);
        if (!(length > 0.0f) || !std::isfinite(length)) continue;
        w = Scale(w, 0.02f / length);
        const BaVector corners[3] = {Add(s.position, w), Sub(s.position, w), Add(s.position, _zrSparkTail(s.velocity))};
        BaClipVertex v[3] = {};
        for (int i = 0; i < 3; ++i) {
            BaVertexArrayTransform(&v[i], &corners[i].x, 1, view);
            // The two wide corners share colour 0 and the tip has the streak's own; the remainder
            // keeps the index inside the table.
            v[i].screen.colour = i < 2 ? zrgSparkColours[0] : zrgSparkColours[s.colour % 7];
            v[i].screen.specular = 0xFFFFFFFFu;
        }
        BaTriangleRender(&v[0], &v[2], &v[1]);
        ++drawn;
    }
    return drawn;
}
