/*
 * Moves the race camera by itself, in random weighted shots of its target or along a timed path.
 * KvDemoOpen sums the view weights and has to run before views are drawn. Each frame KvDemoUpdate
 * sets the demo clock; KvDemoCameraUpdate then poses the camera by it, tests the shot and, when
 * the shot has to end, calls KvDemoPickView. A pick tries its candidates on the real camera frame,
 * so the accepted pose is already in place when it returns. The shot lives in gDirector; the path
 * flight has its own state in gFlyBy and shares only the vector helpers.
 */
#include "race/replay/demo_camera.h"

#include <cmath>

#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/debug.h"
#include "engine/frames/frames.h"
#include "engine/splines/splines.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/game/game_seams.h"
#include "race/game/game_state.h"
#include "race/replay/replay.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

// clang-format off
const KvDemoView kvDemoViews[kvDEMOVIEWCOUNT] = {
    // axes rev  x     y    z start z end  yaw start end  pitch start end  shortest longest weight group
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,   90.0f,   90.0f,   0.0f,   0.0f, 1000, 3000,  10, 1},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,   30.0f,  150.0f,   0.0f,   0.0f, 1000, 3000,  10, 1},
    {1, 1,  0.0f, 0.0f,  1.0f,  5.0f,   90.0f,   90.0f,   0.0f,   0.0f, 1000, 3000,  10, 2},
    {1, 1,  0.0f, 0.0f,  5.0f,  1.0f,   90.0f,   90.0f,   0.0f,   0.0f, 1000, 3000,  10, 2},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,  -90.0f,  -90.0f,   0.0f,   0.0f, 1000, 3000,  10, 3},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,  -30.0f, -150.0f,   0.0f,   0.0f, 1000, 3000,  10, 3},
    {1, 1,  0.0f, 0.0f,  1.0f,  5.0f,  -90.0f,  -90.0f,   0.0f,   0.0f, 1000, 3000,  10, 4},
    {1, 1,  0.0f, 0.0f,  5.0f,  1.0f,  -90.0f,  -90.0f,   0.0f,   0.0f, 1000, 3000,  10, 4},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,  180.0f,  180.0f,   0.0f,   0.0f, 1000, 3000,  10, 5},
    {1, 1,  0.0f, 0.0f, 10.0f,  1.0f,  180.0f,  180.0f,   0.0f,   0.0f, 1000, 3000,  10, 5},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 3000,  20, 6},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,   45.0f,  -45.0f,   0.0f,   0.0f, 1000, 3000,  10, 6},
    {0, 0,  0.0f, 0.0f,  1.0f,  1.0f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 4000,  80, 7},
    {0, 0,  0.5f, 0.0f, -0.1f, -0.1f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 4000,  20, 7},
    {0, 0, -0.5f, 0.0f, -0.1f, -0.1f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 4000,  20, 7},
    {0, 0,  0.2f, 1.3f, -0.7f, -0.7f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 4000,  40, 7},
    {1, 1,  0.0f, 0.0f,  8.0f,  8.0f,    0.0f,    0.0f, -90.0f, -90.0f, 1000, 3000,   2, 8},
    {1, 1,  0.0f, 0.0f,  8.0f,  8.0f,  180.0f,  180.0f,  90.0f,  90.0f, 1000, 3000,   2, 8},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,    0.0f,    0.0f, -45.0f, -45.0f, 1000, 3000,  10, 8},
    {1, 1,  0.0f, 0.0f,  5.0f, 15.0f,    0.0f,    0.0f, -45.0f, -45.0f, 1000, 3000,  10, 8},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,  180.0f,  180.0f,  45.0f,  45.0f, 1000, 3000,  10, 8},
    {1, 1,  0.0f, 0.0f,  5.0f,  5.0f,  180.0f,  180.0f,  15.0f,  75.0f, 1000, 3000,  20, 8},
    {1, 1,  0.0f, 0.0f,  0.0f,  0.0f,    0.0f,    0.0f,   0.0f,   0.0f, 2000, 3500, 200, 9},
    {1, 1,  0.0f, 0.0f,  0.0f,  0.0f,    0.0f,    0.0f,   0.0f,   0.0f, 1000, 2500,  20, 9},
};
// clang-format on

namespace {

// The pairs (previous view, next view) that a pick refuses.
constexpr int32_t kForbidden[][2] = {{1, 2}};

// The shot starts with both times at -1, so a demo clock of 0 or more is already past its end and
// the first camera update after KvDemoOpen picks a new one.
KvDemoDirector gDirector = {0, -1, 0, 0, {0, -1, -1, {0.0f, 0.0f, 0.0f}, {}}};
uint32_t gRandom = 1;
int32_t (*gSource)() = nullptr;
ZrFlyByState gFlyBy = {};

// The picks and placements take their random numbers here, so a test source replaces them all. The
// scaling in the callers expects 0..32767.
int32_t draw() { return gSource ? gSource() : KvDemoRandom(); }

BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector scale(const BaVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of being divided by its zero length.
BaVector normalised(const BaVector& v) {
    BaVector out = v;
    if (BaVectorLength(&v) > 0.0f) BaVectorNormalise(&out, &v);
    return out;
}

// The camera looks from its position along at, level: right in the ground
// plane, up = at x right.
void lookAlong(BaMatrix* c, const BaVector& at) {
    c->at = normalised(at);
    // This is (0, 1, 0) x at. For at = (0, 0, 1) it gives right = (1, 0, 0), and the cross product
    // below gives up = (0, 1, 0).
    c->right = normalised({c->at.z, 0.0f, -c->at.x});
    c->up = cross(c->at, c->right);
    c->identity = 0;
    c->changed = 1;
}

BaWorld* world() {
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    return track ? track->world : nullptr;
}

BaVector worldOrigin() {
    BaWorld* w = world();
    const BaVector* origin = w ? BaWorldGetOrigin(w) : nullptr;
    return origin ? *origin : BaVector{0.0f, 0.0f, 0.0f};
}

// Guards the casts from ZrObj to ZrObjBike: a type listed here must really be laid out as a bike.
bool isBike(const ZrObj* object) {
    switch (object->type) {
    case zrOBJTYPEBIKE:
    case zrOBJTYPEAIRIDER:
    case zrOBJTYPEPLAYERBIKE:
    case zrOBJTYPECOMPBIKE:
    case zrOBJTYPEAIBIKE:
    case zrOBJTYPEREMOTEBIKE: return true;
    default: return false;
    }
}

ZrObj* target(ZrObj* camera) { return camera ? ZrAppSeamsGet()->CameraGetTarget(camera) : nullptr; }

// A target that is not a bike counts as ridden, so it is not limited to the fixed views.
bool riderOn(ZrObj* t) {
    return !isBike(t) || ZrObjBikeIsRiderOn(reinterpret_cast<ZrObjBike*>(t)) != 0;
}

int32_t viewOf(int32_t view) { return view >= 0 && view < kvDEMOVIEWCOUNT ? view : 0; }

// The order counts: 1 then 2 is refused, 2 then 1 is not. The two views are in different groups,
// so the group rule alone would let the cut through.
bool forbidden(int32_t previous, int32_t next) {
    for (const auto& pair : kForbidden)
        if (pair[0] == previous && pair[1] == next) return true;
    return false;
}

// Without a track or world nothing is hit, so shots then count as neither hidden nor clipped.
bool hit(const BaVector& a, const BaVector& b) {
    BaWorld* w = world();
    return w && BaWorldIntersectLine(w, &a, &b, nullptr, nullptr) != 0;
}

}  // namespace

KvDemoDirector* _kvDemoDirectorGet() { return &gDirector; }
ZrFlyByState* _zrFlyByGet() { return &gFlyBy; }

int32_t KvDemoRandom() {
    // Unsigned arithmetic, so the state wraps modulo 2^32. From state 1 the new state is 2745024,
    // and shifting it right by 16 gives 41.
    gRandom = gRandom * 214013u + 2531011u;
    return int32_t((gRandom >> 16) & 0x7FFF);
}

void _kvDemoRandomSeed(uint32_t state) { gRandom = state; }
void _kvDemoRandomSource(int32_t (*source)()) { gSource = source; }

int KvDemoOpen() {
    // Both values are reset first, so opening again does not add the weights twice.
    gDirector.totalWeight = 0;
    gDirector.firstFixedView = -1;
    for (int32_t v = 0; v < kvDEMOVIEWCOUNT; ++v) {
        gDirector.totalWeight += kvDemoViews[v].weight;
        if (gDirector.firstFixedView < 0 && kvDemoViews[v].group == kvDEMOFIXEDGROUP) gDirector.firstFixedView = v;
    }
    // Only a message: the director still opens, and with firstFixedView at -1 no shot is placed by
    // waypoint.
    if (gDirector.firstFixedView < 0) ZrDebugMessage("Error in KvDemoOpen - first fixed in world view not found");
    gDirector.open = 1;
    return 1;
}

void KvDemoClose() {}

int KvDemoUpdate() {
    ZrObj* camera = _zrgGGlobals.opCamera1;
    if (!camera) return 0;
    // A replay is timed by its own clock, so a paused replay freezes the shot while the game clock
    // runs on. The clock is rounded to the nearest ms: 1234.6 becomes 1235.
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    if (mode == kvGAMEMODEREPLAY || mode == kvGAMEMODEMARKETING)
        gDirector.clock = int32_t(std::floor(_kvReplayGetState()->clock + 0.5f));
    else
        gDirector.clock = int32_t(_zrgGGlobals.nGameClock);
    ZrAppSeams* s = ZrAppSeamsGet();
    // The clock above is set even when the camera is already in this mode; the steps below run
    // only on taking it over. The mode is set before the handler gets its message, so the handler
    // finds the new mode.
    if (s->CameraGetMode(camera) == kvCAMERAMODEDEMO) return 1;
    s->CameraSetMode(camera, kvCAMERAMODEDEMO);
    if (camera->handler) camera->handler(camera, zrOBJVIEWMODE, 0, 0);
    KvDemoPickView(camera);
    return 1;
}

int32_t KvDemoDrawViewOf(int32_t r) {
    // Scales r to 0..totalWeight; the loop then takes off weights until nothing is left. With a
    // total of 564, r = 638 gives x = 10 and view 0, while r = 639 gives x = 11, leaves 1 after
    // view 0 and ends on view 1.
    int32_t x = int32_t((int64_t(r) + 1) * gDirector.totalWeight / 32767);
    for (int32_t v = 0; v < kvDEMOVIEWCOUNT; ++v) {
        x -= kvDemoViews[v].weight;
        if (x <= 0) return v;
    }
    // Not reached for r in 0..32767 once the weights are summed: the largest x is 564, which the
    // last view brings to 0.
    return 0;
}

int32_t KvDemoDrawView() { return KvDemoDrawViewOf(draw()); }

// Draws until a view passes every test, at most kvDEMOMAXDRAWS times. Each draw overwrites the
// shot, so when all are refused the last one drawn stays, with its times.
void KvDemoPickView(ZrObj* camera) {
    ZrObj* t = target(camera);
    if (!t) return;
    KvDemoShot& shot = gDirector.shot;
    // Read before the loop, because the draws overwrite shot.view: candidates are compared with
    // the shot being left, not with the last one refused.
    const int32_t previous = viewOf(shot.view);
    const int32_t previousGroup = kvDemoViews[previous].group;
    for (int32_t i = 0; i < kvDEMOMAXDRAWS; ++i) {
        const int32_t v = KvDemoDrawView();
        const KvDemoView& view = kvDemoViews[v];
        shot.view = v;
        shot.startTime = gDirector.clock;
        // A second draw sets the length, even for a view refused below. For view 22, 0 gives 2000
        // ms, 16384 gives 2000 + 750 and 32767 gives 3500.
        shot.endTime = gDirector.clock + view.shortest +
                       int32_t(int64_t(view.longest - view.shortest) * draw() / 32767);
        if (view.group == previousGroup || forbidden(previous, v)) continue;
        if (!riderOn(t) && view.group != kvDEMOFIXEDGROUP) continue;
        // The position has to be placed before the pose, which reads it; the two tests after that
        // read the posed camera frame. The clock equals startTime here, so they judge only the
        // start of the shot.
        if (view.group == kvDEMOFIXEDGROUP) KvDemoPlaceFixedView(camera);
        KvDemoPoseCamera(camera);
        if (KvDemoTargetHidden(camera) || KvDemoViewClipped(camera)) continue;
        return;
    }
}

void KvDemoPlaceFixedView(ZrObj* camera) {
    ZrObj* t = target(camera);
    if (!t || !t->frame) return;
    const BaVector b = BaFrameGetMatrix(t->frame)->pos;
    KvDemoShot& shot = gDirector.shot;
    const ZrWaypoint* w = nullptr;
    // Only the first fixed view stands by the road; other fixed views, and targets that are not
    // bikes, go to the place above the target.
    if (shot.view == gDirector.firstFixedView && isBike(t)) {
        w = reinterpret_cast<ZrObjBike*>(t)->waypoint;
        // Two gates on from the bike's current one. A missing next stops the walk at the last gate
        // found.
        if (w && w->next) w = w->next;
        if (w && w->next) w = w->next;
    }
    if (!w) {
        // Above the target (and so for the waypoint view of a target that
        // has no current waypoint).
        shot.fixedPosition = add(b, {0.0f, 4.0f, 0.0f});
        return;
    }
    // Chooses left edge, right edge or gate position. Draws up to 10922 give 0 and up to 21844
    // give 1; 32767 alone gives 3, which moves nothing, just like 2.
    const int32_t k = int32_t(int64_t(draw()) * 3 / 32767);
    BaVector p = w->position;
    // The edge lies against the plane's normal: for a gate at x = 10 with normal (1, 0, 0) and
    // leftRoad 3, the camera stands at x = 7.
    if (k == 0)
        p = sub(p, scale(w->leftRoadPlane.normal, w->leftRoad));
    else if (k == 1)
        p = sub(p, scale(w->rightRoadPlane.normal, w->rightRoad));
    // Draws up to 16383 give the high place. 32767 gives 2, so the test is for non-zero and not
    // for 1.
    const int32_t j = int32_t(int64_t(draw()) * 2 / 32767);
    p.y += j != 0 ? 0.5f : 4.0f;
    shot.fixedPosition = p;
}

void KvDemoPoseCamera(ZrObj* camera) {
    ZrObj* t = target(camera);
    if (!t || !t->frame || !camera->frame) return;
    BaFrame* followed = t->frame;
    if (t->type == zrOBJTYPEPLAYERBIKE) {
        auto* bike = reinterpret_cast<ZrObjBike*>(t);
        // Once the rider of the player's bike is off, the camera follows the rider's frame, if
        // there is one, and not the bike's.
        if (!ZrObjBikeIsRiderOn(bike) && bike->riderFrame) followed = bike->riderFrame;
    }
    const BaMatrix f = *BaFrameGetMatrix(followed);
    KvDemoShot& shot = gDirector.shot;
    const KvDemoView& view = kvDemoViews[viewOf(shot.view)];
    // A shot of no length (after the replay restart) stands at its start.
    const float span = float(int64_t(shot.endTime) - int64_t(shot.startTime));
    // Runs from 0 at the start to 1 at the end and is not clamped. View 19 in a shot from 1000 to
    // 3000 is at 0.5 on clock 2000, so its distance is 5 + 10 * 0.5 = 10.
    const float at = span != 0.0f ? float(int64_t(gDirector.clock) - int64_t(shot.startTime)) / span : 0.0f;
    BaMatrix& m = shot.work;
    BaMatrixSetIdentity(&m);
    BaMatrix* c = BaFrameGetMatrix(camera->frame);
    if (view.group == kvDEMOFIXEDGROUP) {
        // The position stays where it was placed; only the direction follows the target from
        // update to update.
        c->pos = shot.fixedPosition;
        lookAlong(c, sub(f.pos, c->pos));
    } else {
        const BaVector yAxis = {0.0f, 1.0f, 0.0f}, xAxis = {1.0f, 0.0f, 0.0f};
        // The half turn comes before the offset, so a camera 5 units along +z looks back along -z
        // at the target.
        if (view.reversed) BaMatrixRotate(&m, &yAxis, 180.0f, baCOMBINEPOSTCONCAT);
        const BaVector offset = {view.offsetX, view.offsetY,
                                 view.offsetZStart + (view.offsetZEnd - view.offsetZStart) * at};
        // The offset goes in before yaw and pitch, so these swing the camera round the target at
        // that distance. Put in after them, it would leave the camera turning on the spot.
        BaMatrixTranslate(&m, &offset, baCOMBINEPOSTCONCAT);
        BaMatrixRotate(&m, &yAxis, view.yawStart + (view.yawEnd - view.yawStart) * at, baCOMBINEPOSTCONCAT);
        BaMatrixRotate(&m, &xAxis, view.pitchStart + (view.pitchEnd - view.pitchStart) * at, baCOMBINEPOSTCONCAT);
        BaMatrix pose = m;
        // With world axes only the followed position is added, so the bike's turning and leaning
        // do not reach the shot. Otherwise the full product carries the camera round with the
        // frame.
        if (view.worldAxes)
            pose.pos = add(m.pos, f.pos);
        else
            BaMatrixMultiply(&pose, &m, &f);
        c->right = pose.right;
        c->up = pose.up;
        c->at = pose.at;
        c->pos = pose.pos;
        c->identity = 0;
        c->changed = 1;
    }
    // Both branches write the frame's matrix in place, so the frame is marked dirty once they are
    // done.
    BaFrameMarkDirty(camera->frame);
}

int KvDemoTargetHidden(ZrObj* camera) {
    ZrObj* t = target(camera);
    if (!t || !t->frame || !camera->frame) return 0;
    return hit(BaFrameGetMatrix(t->frame)->pos, BaFrameGetMatrix(camera->frame)->pos) ? 1 : 0;
}

// Builds the corners of the near clip rectangle and tests its four edges against the world. The
// view window is a half size at distance 1, so it is scaled by the near distance: w = 0.8 at n =
// 0.5 reaches 0.4 to each side. Without an engine camera or a view window the answer is 0.
int KvDemoViewClipped(ZrObj* camera) {
    if (!camera || !camera->frame) return 0;
    BaCamera* engineCamera = ZrGameSeamsGet()->CameraGetEngineCamera(camera);
    if (!engineCamera) return 0;
    float w = 0.0f, h = 0.0f;
    if (!BaCameraGetViewWindow(engineCamera, &w, &h)) return 0;
    const float n = BaCameraGetNearClipPlane(engineCamera);
    const BaMatrix& c = *BaFrameGetMatrix(camera->frame);
    const BaVector centre = add(c.pos, scale(c.at, n));
    const BaVector up = scale(c.up, n * h), right = scale(c.right, n * w);
    const BaVector a = add(add(centre, up), right), b = sub(add(centre, up), right);
    const BaVector d = add(sub(centre, up), right), e = sub(sub(centre, up), right);
    return hit(b, e) || hit(a, d) || hit(b, a) || hit(e, d) ? 1 : 0;
}

void KvDemoCameraUpdate(ZrObj* camera) {
    ZrObj* t = target(camera);
    if (!t) return;
    // Posed first, because the hidden and clipped tests below read the camera frame. A pick in the
    // same call poses it again.
    KvDemoPoseCamera(camera);
    if (!gDirector.open) return;
    const KvDemoShot& shot = gDirector.shot;
    // Both ends are inclusive. The lower bound also ends a shot when the clock jumps back, as from
    // 5000 to 200.
    const bool running = shot.startTime <= gDirector.clock && gDirector.clock <= shot.endTime;
    const bool fixed = kvDemoViews[viewOf(shot.view)].group == kvDEMOFIXEDGROUP;
    if (running && !KvDemoTargetHidden(camera) && !KvDemoViewClipped(camera) && (riderOn(t) || fixed)) return;
    KvDemoPickView(camera);
}

// shot.view is kept, so the next pick still refuses that view's group.
void KvDemoShotReset() {
    gDirector.shot.startTime = -1;
    gDirector.shot.endTime = -1;
}

// ---------------------------------------------------------------- fly-by

void ZrFlyByStart(const ZrFlyByPath* holder) {
    gFlyBy.holder = holder;
    gFlyBy.t = 0.0f;
    // Moved into world coordinates once, here, so the track has to be current before the flight
    // starts. ZrFlyByStep does the same for the path positions.
    gFlyBy.lookPoint = holder ? sub(holder->lookPoint, worldOrigin()) : BaVector{0.0f, 0.0f, 0.0f};
}

void ZrFlyByClear() {
    gFlyBy.holder = nullptr;
    gFlyBy.t = 0.0f;
}

int ZrFlyByStep(BaMatrix* camera) {
    const BaPath* path = gFlyBy.holder ? gFlyBy.holder->path : nullptr;
    // Tests the time reached by the previous step. With an end of 1000 and steps of 400, t = 0,
    // 400 and 800 pass, the third step samples the path at 1200 and the fourth answers 0.
    if (!path || !camera || path->endTime < gFlyBy.t) return 0;
    // A frame time of 0.1 moves the flight on by 400 ms of path time.
    gFlyBy.t += 4000.0f * _zrgGGlobals.fFrameTime;
    BaVector p{};
    if (!BaPathGetPosition(&p, path, gFlyBy.t)) return 0;
    // The position is set first because the look direction is measured from it.
    camera->pos = sub(p, worldOrigin());
    lookAlong(camera, sub(gFlyBy.lookPoint, camera->pos));
    return 1;
}
