/*
 * Runs a bike as a game object: it creates and destroys it, advances it, places it on the track,
 * switches its lights and packs its state for the network. Messages arrive at
 * ZrObjPlayerBikeCallBack for the player's bike, which does its own part and passes most of them
 * on to ZrObjBikeCallBack. An update message moves the bike through the physics, tumble or replay
 * seams, and the post-update message then derives animation, sound, lighting, off-track handling
 * and lap time from the result. The game mode, clock and current track are shared globals.
 * Creation must succeed before other messages are sent, because most handlers use the clump,
 * wheels and descriptions without building them.
 */
#include "race/bike/bike.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/geometry.h"
#include "engine/lights/lights.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"
#include "race/ai/ai.h"
#include "platform/net/tk.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_ff.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr int32_t kLightsKey = 108;  // "l"
// Counted on the game clock, in the same milliseconds as the time limit.
constexpr uint32_t kOffTrackTime = 3000;
constexpr uint32_t kBlinkTime = 2000;

// One template shared by all bikes; ZrObjBikeOpen fills it.
KvSmokeTemplate gDust{};

ZrBikeSeams& seams() { return *ZrBikeSeamsGet(); }
ZrTrackDesc* track() { return _zrgGGlobals.tdCurrentTrack; }
BaWorld* world() { return track() ? track()->world : nullptr; }
uint32_t clock() { return _zrgGGlobals.nGameClock; }
// The signed difference keeps working when the clock wraps: clock 5 against deadline 0xFFFFFFFE
// gives 7, which is past. At the deadline itself the answer is still false. Both times must lie
// less than half the 32-bit range apart.
bool past(uint32_t deadline) { return int32_t(clock() - deadline) > 0; }
bool isPlayer(const ZrObjBike* bike) { return bike->header.type == zrOBJTYPEPLAYERBIKE; }
float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void motionInit(ZrMotion* motion, float invMass, float mass) {
    motion->velocity = {0.0f, 0.0f, 0.0f};
    motion->invMass = invMass;
    motion->mass = mass;
}

void addToWorld(ZrObjBike* bike) {
    // The world check makes a second call harmless, which the blinking code relies on when it
    // calls this on successive frames.
    if (bike->clump && world() && !bike->clump->world) BaWorldAddClump(world(), bike->clump);
}
void removeFromWorld(ZrObjBike* bike) {
    if (bike->clump && bike->clump->world) BaWorldRemoveClump(bike->clump);
}

// Goes through the object's own handler, so a player's bike gets its player handling; a bike
// without a handler uses the base one.
uint32_t send(ZrObjBike* bike, int32_t message, intptr_t a = 0, intptr_t b = 0) {
    return bike->header.handler ? bike->header.handler(&bike->header, message, a, b)
                                : ZrObjBikeCallBack(&bike->header, message, a, b);
}

// ---------------------------------------------------------------- create and destroy

uint32_t create(ZrObjBike* given, ZrObj** where, const ZrBikeCreateParams* params) {
    if (!params) return 0;
    ZrObjBike* bike = given;
    // A null record means that the bike is allocated here; otherwise the caller, such as the
    // player handler, owns the memory and has already set the type.
    if (!bike) {
        bike = static_cast<ZrObjBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjBike)));
        if (!bike) return 0;
        bike->header.type = zrOBJTYPEBIKE;
        bike->header.allocated = zrOBJALLOCATED;
    }
    const bool mine = given == nullptr;
    bool named = false;
    // Undoes a partial creation. It also runs before either instance exists, for example when a
    // description is not found, so both destroy seams must accept a bike with nothing built.
    // Memory is freed only if it was allocated here.
    auto fail = [&]() -> uint32_t {
        seams().RiderInstanceDestroy(bike);
        seams().BikeInstanceDestroy(bike);
        bike->header.frame = nullptr;
        if (named) seams().RiderNamesRemove(bike);
        if (mine) BaMemoryFree(bike);
        return 0;
    };

    bike->slot = params->slot;
    KvPlayerSettings player{};
    // Remembers whether the name was really added, so that a failure removes only what this call
    // put in.
    if (ZrObjBikeGetPlayerSettings(bike->slot, &player)) named = seams().RiderNamesAdd(bike, player.sName) != 0;

    bike->waypoint = track() && track()->waypoints ? track()->waypoints->first : nullptr;

    // The names in the parameters may fill all kvDESCNAMESIZE bytes without a terminator; the
    // extra zero byte supplies it.
    char bikeName[kvDESCNAMESIZE + 1] = {};
    char riderName[kvDESCNAMESIZE + 1] = {};
    std::memcpy(bikeName, params->bikeName, kvDESCNAMESIZE);
    std::memcpy(riderName, params->riderName, kvDESCNAMESIZE);
    ZrBikeDesc* bikeDesc = seams().BikeDescFind(bikeName);
    ZrRiderDesc* riderDesc = seams().RiderDescFind(riderName);
    if (!bikeDesc || !riderDesc) return fail();

    // Detail runs opposite to the level: detail 2 asks for level 0, detail 0 for level 2.
    const int32_t level = 2 - gdGCurrentGameData.nGraphicsGeometryDetail;
    if (!seams().BikeInstanceCreate(bike, bikeDesc, level)) return fail();
    if (!seams().RiderInstanceCreate(bike, riderDesc, params->gender != 0, level)) return fail();
    // The model is measured by now: its wheel radii divide too.
    if (!ZrObjBikePhysicsValid(bikeDesc->physics, bikeDesc->frontWheelRadius, bikeDesc->rearWheelRadius)) {
        ZrDebugMessage("Bike description has an unusable physics block");
        return fail();
    }

    ZrObjBikeSetCollisionBounds(bike, bikeDesc);
    ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
    if (bike->riderSeq) seams().RiderSeqStart(bike->riderSeq, bike->riderAtomic);

    // Lets code that holds only the clump find its bike. The clump is used unchecked from here, so
    // BikeInstanceCreate must have set it.
    bike->clump->userData = bike;
    // The wheel defaults come before ZrObjBikeSetPhysics, which replaces friction, restitution and
    // mass; in the other order the description's values would be lost.
    ZrWheelInit(&bike->front);
    ZrWheelInit(&bike->rear);
    seams().TrailInit(&bike->front);
    seams().TrailInit(&bike->rear);
    motionInit(&bike->riderVel, 1.0f, 1.0f);
    // The first number is the inverse of the second, here 1 / 0.5 = 2; the two must be kept in
    // step.
    motionInit(&bike->riderSpin, 2.0f, 0.5f);
    motionInit(&bike->tumbleVel, 1.0f, 1.0f);
    motionInit(&bike->tumbleSpin, 1.0f, 1.0f);
    ZrObjBikeSetPhysics(bike, bikeDesc->physics);

    addToWorld(bike);
    bike->visible = 1;

    bike->steerInput = 0.0f;
    bike->blinking = 0;
    bike->steerAngle = 0.0f;
    bike->revs = 0.0f;
    bike->airTime = 0.0f;
    bike->lastNormal = {0.0f, 1.0f, 0.0f};
    bike->turboRest = 0.0f;
    bike->stuckTime = 0.0f;

    ZrObjBikeSetGear(bike, 1);
    // The bike joins the lists only after the last step that can fail, which is why fail() has no
    // list entries to remove.
    ZrBikeListAdd(bike);
    ZrObjListAdd(&bike->header);

    bike->brakeSound = -1;
    bike->skidSound = -1;
    if (where) *where = &bike->header;
    seams().ReplayBikeCreate(bike);
    ZrObjBikeSaveVelocity(bike);
    if (isPlayer(bike)) seams().FFEffectsStart();
    return 1;
}

void destroy(ZrObjBike* bike) {
    seams().RiderNamesRemove(bike);
    if (isPlayer(bike)) seams().FFEffectsStop();
    seams().TrailRelease(&bike->front);
    seams().TrailRelease(&bike->rear);
    seams().ReplayBikeDestroy(bike);
    // The bike leaves both lists before its instances are destroyed, so that nobody walking a list
    // finds one half taken down.
    ZrObjListRemove(&bike->header);
    ZrBikeListRemove(bike);
    // Needs the clump and the frames still alive: it takes the light out of the world and detaches
    // its frame.
    ZrObjBikeLightsOff(bike);
    if (bike->visible) removeFromWorld(bike);
    seams().RiderInstanceDestroy(bike);
    seams().BikeInstanceDestroy(bike);
    bike->header.frame = nullptr;
    // A record supplied by the caller lacks this flag and is left for the caller to free.
    if (bike->header.allocated & zrOBJALLOCATED) BaMemoryFree(bike);
}

// ---------------------------------------------------------------- sub-step

void step(ZrObjBike* bike) {
    ZrBikeSeams& s = seams();
    // The mode decides what moves the bike. In the played modes physics drives it, or the tumble
    // step when the rider is off; in replay and marketing the replay seam does, and only a fallen
    // rider is still stepped.
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEARCADE:
    case kvGAMEMODETIMETRIAL:
        ZrObjBikeHoldBrakes(bike);
        if (ZrObjBikeIsRiderOn(bike))
            s.PhysicsStep(bike);
        else
            s.TumbleStep(bike);
        // Runs after the step, so the replay seam sees the new position.
        s.ReplayBikeUpdate(bike);
        break;
    case kvGAMEMODEREPLAY:
    case kvGAMEMODEMARKETING:
        s.ReplayBikeUpdate(bike);
        s.UpdateProgress(bike);
        ZrObjBikeHoldBrakes(bike);
        if (!ZrObjBikeIsRiderOn(bike)) s.TumbleStep(bike);
        break;
    default:
        ZrObjBikeHoldBrakes(bike);
        if (ZrObjBikeIsRiderOn(bike))
            s.PhysicsStep(bike);
        else
            s.TumbleStep(bike);
        break;
    }
}

// ---------------------------------------------------------------- post-update

void pushInside(ZrWheel* wheel, const ZrPlane& plane) {
    // Keeps a wheel on the inner side of a plane. With normal (1, 0, 0) and distance 5, a wheel at
    // x = 3 has d = -2 and is moved to x = 5. A velocity of x = -4 loses that part, while motion
    // along the plane or away from it is kept.
    const BaVector& n = plane.normal;
    BaVector& p = wheel->matrix.pos;
    const float d = dot(n, p) - plane.distance;
    if (!(d < 0.0f)) return;
    p = {p.x - n.x * d, p.y - n.y * d, p.z - n.z * d};
    BaVector& v = wheel->motion.velocity;
    const float in = dot(n, v);
    if (in < 0.0f) v = {v.x - n.x * in, v.y - n.y * in, v.z - n.z * in};
}

bool behind(const BaVector& p, const ZrPlane& plane) { return dot(plane.normal, p) - plane.distance < 0.0f; }

void forceOnTrack(ZrObjBike* bike) {
    ZrWaypoint* w = bike->waypoint;
    if (!w) return;
    // The barriers stop both wheels. The road planes further down move nothing; they only decide
    // whether the front wheel counts as off the track.
    for (const ZrPlane* plane : {&w->leftBarrierPlane, &w->rightBarrierPlane}) {
        pushInside(&bike->front, *plane);
        pushInside(&bike->rear, *plane);
    }
    const BaVector& p = bike->front.matrix.pos;
    if (behind(p, w->leftRoadPlane) || behind(p, w->rightRoadPlane)) {
        // The deadline is set only on leaving the road, so staying off does not extend it. One
        // frame back on the road clears the flag, and the next departure gets the full time again.
        if (!bike->offTrack) {
            bike->offTrackEnd = clock() + kOffTrackTime;
            bike->offTrack = 1;
        }
    } else {
        bike->offTrack = 0;
    }
}

bool lightsWaypoint(const ZrObjBike* bike) { return bike->waypoint && (bike->waypoint->flags & zrWAYPOINTLIGHTS); }

// The "l" key of this frame, taken by the first bike that looks.
bool lightsKeyPressed() { return PiKeyboardTestAndClear(kLightsKey, piKEYPRESSED) != 0; }

void postUpdate(ZrObjBike* bike) {
    KvPlayerSettings player{};
    // Without readable player settings the whole post-update is skipped, including animation and
    // lap time.
    if (!ZrObjBikeGetPlayerSettings(bike->slot, &player)) return;
    ZrBikeSeams& s = seams();
    const float dt = _zrgGGlobals.fFrameTime;
    const uint32_t mode = gdGCurrentGameData.gmGameMode;

    s.CrashCheck(bike);

    // Force feedback follows only a player's bike ridden on this machine, and only while time is
    // running.
    if (ZrAppSeamsGet()->MenusGetForceFeedbackOn() && isPlayer(bike) && dt > 0.0f && TkPlayerIsLocal(bike->slot)) {
        s.FFEnginePeriod(ZrObjBikeFFEnginePeriod(bike->revs));
    }

    if (isPlayer(bike)) {
        int32_t environment = 0;
        // With no track the name is empty and the waypoint's light flag decides. On the two named
        // tracks the environment stays 0 even at a waypoint with lights.
        const char* name = track() ? track()->header.sName : "";
        if (std::strcmp(name, "ttcount1") != 0 && std::strcmp(name, "nitecity") != 0)
            environment = lightsWaypoint(bike) ? 1 : 0;
        s.ReverbSetEnvironment(environment);
    }

    if (lightsWaypoint(bike))
        ZrObjBikeLightsOn(bike);
    else
        ZrObjBikeLightsOff(bike);

    if (bike->waypoint && bike->bikeDesc) {
        const float current = bike->waypoint->lighting;
        const float previous = bike->waypoint->prev ? bike->waypoint->prev->lighting : current;
        // Blends from the previous waypoint's lighting to this one by the fraction of the stretch
        // covered. With 0.2, 0.6 and a fraction of 0.5, l is 0.4; the ambient factor is then 0.4
        // and the direct factor 0.5 + 0.2 = 0.7. The first waypoint has no previous one and uses
        // its own value for both.
        const float l = previous + (current - previous) * bike->stretchFraction;
        bike->ambientLevel = bike->bikeDesc->lighting[0] * l;
        bike->directLevel = (0.5f + 0.5f * l) * bike->bikeDesc->lighting[2];
    }

    ZrObjBikeRiderAnimUpdate(bike);
    if (isPlayer(bike)) s.EngineSoundUpdate(bike);

    // The wheels stand still while the mid-race menu is open.
    if (KvGameStateGet() != kvGAMESTATEMIDRACEMENU) {
        const BaVector x = {1.0f, 0.0f, 0.0f};
        // Spin is in radians, but BaFrameRotate takes degrees. A spin of 10 over 0.02 of frame
        // time turns the wheel by about 11.46 degrees, added to the turn it already has.
        if (bike->front.frame)
            BaFrameRotate(bike->front.frame, &x, bike->front.spin * kDegreesPerRadian * dt, baCOMBINEPRECONCAT);
        if (bike->rear.frame)
            BaFrameRotate(bike->rear.frame, &x, bike->rear.spin * kDegreesPerRadian * dt, baCOMBINEPRECONCAT);
    }

    if (bike->steerFrame) {
        const BaVector y = {0.0f, 1.0f, 0.0f};
        // The steering angle is absolute, so it replaces the frame's rotation; combining it as the
        // wheels do would add it up frame after frame.
        BaFrameRotate(bike->steerFrame, &y, -bike->steerAngle, baCOMBINEREPLACE);
    }

    if (lightsKeyPressed()) {
        if (ZrObjBikeLightsAreOn(bike))
            ZrObjBikeLightsOff(bike);
        else
            ZrObjBikeLightsOn(bike);
    }

    // Bikes moved by a replay or by marketing mode are left alone, and so are non-human riders in
    // a time trial.
    if (_zrgGGlobals.bForceOnTrack && mode != kvGAMEMODEREPLAY && mode != kvGAMEMODEMARKETING &&
        !(mode == kvGAMEMODETIMETRIAL && player.nPlayerType != kvPLAYERTYPEHUMAN))
        forceOnTrack(bike);

    // Off the road for too long: the rider goes back to the waiting animation, the bike starts
    // blinking and the respawn seam is called. Clearing offTrack first keeps this from repeating
    // on the next frame.
    if (_zrgGGlobals.bOffTrackCountDown && bike->offTrack && past(bike->offTrackEnd)) {
        bike->offTrack = 0;
        ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
        if (bike->riderSeq && bike->riderAtomic) seams().RiderSeqStart(bike->riderSeq, bike->riderAtomic);
        bike->blinking = 1;
        bike->blinkEnd = clock() + kBlinkTime;
        ZrAppSeamsGet()->BikeRespawn(bike);
    }

    if (bike->blinking) {
        // At the end the clump is put back, because the last blink may have left it out of the
        // world.
        if (past(bike->blinkEnd)) {
            bike->blinking = 0;
            if (bike->visible) addToWorld(bike);
        } else if (bike->visible) {
            // Blinks in a cycle of 128 ms, half in the world and half out. With 2000 ms left, 2000
            // & 127 is 80 and the bike is shown; with 1980 left it is 60 and the bike is hidden.
            if (((bike->blinkEnd - clock()) & 127) >= 64)
                addToWorld(bike);
            else
                removeFromWorld(bike);
        }
    }

    // A power of the frame time makes the slowing independent of the frame rate: two frames of
    // length t give the same factor as one of 2t. Only the rear wheel's velocity is damped.
    const float keep = std::pow(0.85f, dt);
    BaVector& v = bike->rear.motion.velocity;
    v = {v.x * keep, v.y * keep, v.z * keep};

    const int32_t lap = s.GetLap(bike) - 1;
    // Lap 1 goes to element 0, and the range check keeps other laps from writing outside elements
    // 0 to 2. The running lap's time is overwritten each frame until the lap number changes.
    if (lap >= 0 && lap <= 2) bike->lapTime[lap] = clock() - bike->lapStart;
}

// ---------------------------------------------------------------- network state and place

void sendState(ZrObjBike* bike) {
    // Each machine sends only the bikes of its own players.
    if (!TkPlayerIsLocal(bike->slot)) return;
    uint8_t wire[zrBIKESTATEMESSAGESIZE];
    ZrObjBikeStateToWire(bike, NwNetworkNextSerial(), ZrGetRaceTime(), wire);
    NwMessage envelope{};
    envelope.from = TkNetworkGetLocalId();  // the session sends only for a local player
    envelope.data = wire;
    envelope.size = zrBIKESTATEMESSAGESIZE;
    TkNetworkSendToAll(&envelope, 0);
}

void place(ZrObjBike* bike, const BaMatrix* m) {
    ZrBikeSeams& s = seams();
    // The trails are ended while the wheels are still at the old place; if the wheels moved first,
    // a trail could be drawn across the jump.
    bike->front.trailContacts = 0;
    s.TrailUpdate(&bike->front);
    bike->rear.trailContacts = 0;
    s.TrailUpdate(&bike->rear);
    bike->stuckTime = 0.0f;
    bike->offTrack = 0;

    // The argument 1 asks for a remount, which acts only if the rider is off.
    send(bike, zrOBJCRASH, 1);

    ZrObjBikeSetRiderAnim(bike, zrRIDERWAITING);
    if (bike->riderSeq && bike->riderAtomic) seams().RiderSeqStart(bike->riderSeq, bike->riderAtomic);

    // The matrix marks the middle of the bike, so each wheel goes half a wheel base along its
    // forward axis: with a wheel base of 1.4, 0.7 ahead and 0.7 behind. Without a description both
    // wheels land on the middle point.
    const float half = (bike->bikeDesc ? bike->bikeDesc->wheelBase : 0.0f) * 0.5f;
    const BaVector& at = m->at;
    const BaVector frontPos = {m->pos.x + at.x * half, m->pos.y + at.y * half, m->pos.z + at.z * half};
    const BaVector rearPos = {m->pos.x - at.x * half, m->pos.y - at.y * half, m->pos.z - at.z * half};
    ZrWheelSetPosition(&bike->front, &frontPos);
    bike->front.spin = 0.0f;
    bike->front.motion.velocity = {0.0f, 0.0f, 0.0f};
    ZrWheelSetPosition(&bike->rear, &rearPos);
    bike->rear.spin = 0.0f;
    bike->rear.motion.velocity = {0.0f, 0.0f, 0.0f};
    bike->rear.matrix.up = {0.0f, 1.0f, 0.0f};

    s.Orient(bike);
    bike->steerAngle = 0.0f;
    s.WheelBaseLink(bike);
    // Turbo survives the move only on the player's bike with the control held; in other cases it
    // is switched off.
    s.Turbo(bike, _zrgGGlobals.opPlayerBike == bike && bike->turboHeld ? 1 : 0);

    if (bike->header.frame) {
        // The body is hung on the rear wheel: the root takes its matrix, then moves rearOffset
        // along its forward axis and bodyHeight along its up axis. This must follow the orienting
        // and linking above, which work on the wheels.
        BaMatrix* root = BaFrameGetMatrix(bike->header.frame);
        *root = bike->rear.matrix;
        root->changed = 1;
        if (bike->bikeDesc) {
            const float along = bike->bikeDesc->rearOffset;
            const float up = bike->bikeDesc->bodyHeight;
            const BaMatrix& r = bike->rear.matrix;
            root->pos.x += r.at.x * along + r.up.x * up;
            root->pos.y += r.at.y * along + r.up.y * up;
            root->pos.z += r.at.z * along + r.up.z * up;
        }
        // The matrix was written directly, so the engine must be told to update what depends on
        // this frame.
        BaFrameMarkDirty(bike->header.frame);
    }

    // Cleared after the seams above have run, so the bike starts from rest in first gear whatever
    // they have set.
    bike->steerInput = 0.0f;
    bike->revs = 0.0f;
    bike->front.spin = 0.0f;
    bike->rear.spin = 0.0f;
    bike->gear = 1;
    // Keeps the speed from before the move out of prevFrontVel.
    ZrObjBikeSaveVelocity(bike);
}

void viewMode(ZrObjBike* bike, uint32_t show) {
    if (!bike->clump) return;
    // The clump is out of the world while its atomics' flags change, and goes back in afterwards
    // even when show is 0; then the cleared flags are what hides it.
    removeFromWorld(bike);
    for (BaAtomic* atomic = BaClumpGetFirstAtomic(bike->clump); atomic;
         atomic = BaClumpGetNextAtomic(bike->clump, atomic)) {
        uint8_t flags = BaAtomicGetFlags(atomic);
        // The headlight beam has a second condition: showing the bike must not show the beam while
        // the lights are off.
        if (show && (atomic != bike->beamAtomic || bike->beamShown))
            flags |= baATOMICDRAWN;
        else
            flags &= uint8_t(~baATOMICDRAWN);
        BaAtomicSetFlags(atomic, flags);
    }
    addToWorld(bike);
    bike->visible = show;
}

}  // namespace

// ---------------------------------------------------------------- handlers

uint32_t ZrObjBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* bike = reinterpret_cast<ZrObjBike*>(object);
    switch (message) {
    case zrOBJCREATE:
        // For creation, a is where to store the new object and b points to the parameters; the
        // object itself may be null.
        return create(bike, reinterpret_cast<ZrObj**>(a), reinterpret_cast<const ZrBikeCreateParams*>(b));
    case zrOBJDESTROY:
        if (bike) destroy(bike);
        return 1;
    case zrOBJUPDATE:
        step(bike);
        return 1;
    case zrOBJPOSTUPDATE:
        postUpdate(bike);
        return 0;
    case zrOBJNETSTATE:
        return 1;
    case zrOBJNETSEND:
        sendState(bike);
        return 1;
    case zrOBJPLACE:
        // A null matrix is accepted and ignored.
        if (a) place(bike, reinterpret_cast<const BaMatrix*>(a));
        return 1;
    case zrOBJSPECIALANIM:
        ZrObjBikeRiderSpecial(bike, zrRIDERANNOYED);
        return 1;
    case zrOBJCRASH:
        // Zero throws the rider off and other values put the rider back on. The rider test makes a
        // repeated message do nothing.
        if (a == 0) {
            if (ZrObjBikeIsRiderOn(bike)) seams().Crash(bike);
        } else if (!ZrObjBikeIsRiderOn(bike)) {
            seams().Remount(bike);
        }
        return 1;
    case zrOBJMESSAGE18:
        return 1;
    case zrOBJVIEWMODE:
        // The argument is the address of the flag, not the flag itself, so a plain 1 must not be
        // passed here.
        if (a) viewMode(bike, *reinterpret_cast<const uint32_t*>(a));
        return 0;
    case zrOBJREPLAYSTEP:
        seams().ReplayBikeUpdate(bike);
        return 0;
    default:
        return 0;
    }
}

uint32_t ZrObjPlayerBikeCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto* player = reinterpret_cast<ZrObjPlayerBike*>(object);
    ZrObjBike* bike = reinterpret_cast<ZrObjBike*>(object);  // the player record starts with the base
    ZrBikeSeams& s = seams();
    switch (message) {
    case zrOBJCREATE: {
        const auto* params = reinterpret_cast<const ZrBikeCreateParams*>(b);
        if (!params) return 0;
        // The larger player record must be allocated here: the base handler would reserve only the
        // size of a plain bike.
        const bool mine = player == nullptr;
        if (mine) {
            player = static_cast<ZrObjPlayerBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjPlayerBike)));
            if (!player) return 0;
            player->comp.bike.header.allocated = zrOBJALLOCATED;
        }
        bike = &player->comp.bike;
        // Type and handler are set before the base creation, which looks at the type to decide
        // whether to start the force feedback effects.
        bike->header.type = zrOBJTYPEPLAYERBIKE;
        bike->header.handler = ZrObjPlayerBikeCallBack;
        if (!ZrObjBikeCallBack(&bike->header, zrOBJCREATE, a, b)) {
            // The base handler received a record that it did not allocate, so it does not free it
            // on failure; that is left to this handler.
            if (mine) BaMemoryFree(player);
            return 0;
        }
        ZrObjCompBikeInitFactors(&player->comp);
        s.EngineSoundCreate(bike);
        player->wrongWay = 0;
        player->settings = params->settings;
        player->moveScore = 0.0f;
        return 1;
    }
    case zrOBJDESTROY:
        if (!player) return 1;
        // The sound goes first, because the base handler may free the record.
        s.EngineSoundDestroy(bike);
        return ZrObjBikeCallBack(object, message, a, b);
    case zrOBJUPDATE:
        // The computer drives in this state: the player's controls are not read, the speed factor
        // of the current player bike is set to 0.8 and the computer step runs before the base
        // update.
        if (KvGameStateFlagGet(kvGSFCOMPCONTROL)) {
            if (_zrgGGlobals.opPlayerBike)
                reinterpret_cast<ZrObjCompBike*>(_zrgGGlobals.opPlayerBike)->speedFactor = 0.8f;
            s.CompBikeStep(bike);
            return ZrObjBikeCallBack(object, message, a, b);
        }
        switch (gdGCurrentGameData.gmGameMode) {
        case kvGAMEMODEARCADE:
        case kvGAMEMODETIMETRIAL:
            s.ControlsRead(bike);
            // Controls are read even when the user has no control, but they act on the bike only
            // when the flag is set.
            if (KvGameStateFlagGet(kvGSFUSERCONTROL)) s.ControlsApply(bike);
            if (s.ReplaysOn()) s.ReplayBikeUpdate(bike);
            break;
        case kvGAMEMODEREPLAY:
        case kvGAMEMODEMARKETING:
            break;
        default:
            s.ControlsRead(bike);
            if (KvGameStateFlagGet(kvGSFUSERCONTROL)) s.ControlsApply(bike);
            break;
        }
        return ZrObjBikeCallBack(object, message, a, b);
    case zrOBJPOSTUPDATE:
        if (KvGameStateFlagGet(kvGSFWRONGWAY)) {
            const uint32_t was = player->wrongWay;
            const BaVector& v = bike->front.motion.velocity;
            // Wrong way means moving against the waypoint's direction faster than a small limit.
            // Velocity (0, 0, -3) with direction (0, 0, 1) gives -3 and counts; -0.5 does not, so
            // rolling back slightly is ignored.
            player->wrongWay = bike->waypoint && dot(v, bike->waypoint->direction) < -1.0f ? 1 : 0;
            // The speech plays only on the change from right to wrong, not on each frame.
            if (player->wrongWay && !was) ZrAppSeamsGet()->SpeechPlay(55, 0);
        }
        ZrObjCompBikePostUpdate(bike);  // the finish and its announcement
        return ZrObjBikeCallBack(object, message, a, b);
    default:
        return ZrObjBikeCallBack(object, message, a, b);
    }
}

// ---------------------------------------------------------------- helpers

int ZrObjBikeOpen() {
    // Starts from an empty template, so opening again gives the same values.
    gDust = KvSmokeTemplate{};
    gDust.opacity = 200.0f;
    gDust.opChange = 250.0f;
    gDust.puffSize = 0.2f;
    gDust.sizeChange = 0.7f;
    gDust.upSpeed = 0.3f;
    gDust.lifePeriod = 3.0f;
    gDust.reproducePeriod = 0.07f;
    gDust.numPuffs = 5;
    gDust.airResist = 0.95f;
    return 1;
}

void ZrObjBikeClose() {}

const KvSmokeTemplate* ZrObjBikeGetDustTemplate() { return &gDust; }

int ZrObjBikeIsRiderOn(const ZrObjBike* bike) {
    // A mounted rider's atomic shares the bike's root frame, while a thrown rider's has another
    // one. A missing bike or rider counts as off.
    return bike && bike->riderAtomic && bike->riderAtomic->object.frame == bike->header.frame;
}

void ZrObjBikeSetTimeLimit(ZrObjBike* bike, uint32_t ms) {
    // Stores a point on the game clock, not a duration.
    if (bike) bike->timeLimit = _zrgGGlobals.nGameClock + ms;
}

void ZrObjBikeSaveVelocity(ZrObjBike* bike) { bike->prevFrontVel = bike->front.motion.velocity; }

void ZrObjBikeSetPhysics(ZrObjBike* bike, const float* p) {
    bike->front.restitution = p[zrBIKEFRONTRESTITUTION];
    bike->rear.restitution = p[zrBIKEBACKRESTITUTION];
    bike->front.staticFriction = p[zrBIKEFRONTSTATICFRICTION];
    bike->front.dynamicFriction = p[zrBIKEFRONTDYNAMICFRICTION];
    bike->rear.staticFriction = p[zrBIKEBACKSTATICFRICTION];
    bike->rear.dynamicFriction = p[zrBIKEBACKDYNAMICFRICTION];
    for (int32_t i = 0; i < 6; ++i) {
        // The factor is the inverse of the whole ratio: gear 2.5 with a final ratio of 4 gives 1 /
        // 10 = 0.1. A zero ratio gives 0 instead of a division by zero. The six gear indices must
        // follow one another in the block.
        const float ratio = p[zrBIKEENGINEGEAR1 + i] * p[zrBIKEGEARFINALRATIO];
        bike->gearFactor[i] = ratio != 0.0f ? 1.0f / ratio : 0.0f;
    }
    // ZrWheelSetMass also zeroes the wheel's velocity, so applying physics to a moving bike stops
    // its wheels.
    ZrWheelSetMass(&bike->front, p[zrBIKEFRONTBODYMASS], p[zrBIKEFRONTWHEELMASS]);
    ZrWheelSetMass(&bike->rear, p[zrBIKEBACKBODYMASS], p[zrBIKEBACKWHEELMASS]);
}

// The radius is not touched here, yet ZrWheelSetMass below uses it, so it must be set beforehand.
void ZrWheelInit(ZrWheel* wheel) {
    wheel->matrix = BaMatrix{};
    wheel->matrix.right = {1.0f, 0.0f, 0.0f};
    wheel->matrix.up = {0.0f, 1.0f, 0.0f};
    wheel->matrix.at = {0.0f, 0.0f, 1.0f};
    wheel->matrix.identity = 1;
    wheel->matrix.changed = 1;
    wheel->spin = 0.0f;
    wheel->restitution = 0.3f;
    ZrWheelSetMass(wheel, 1.0f, 1.0f);
    wheel->staticFriction = 0.1f;
    wheel->dynamicFriction = 0.1f;
    wheel->sliding = 0;
    wheel->slideTime = 0.0f;
    wheel->airTime = 0.0f;
}

void ZrWheelSetMass(ZrWheel* wheel, float bodyMass, float wheelMass) {
    // Only the wheel's own mass turns with it: radius 0.3 and wheel mass 10 give 0.9. The body
    // mass counts in the total mass alone.
    wheel->inertia = wheel->radius * wheel->radius * wheelMass;
    wheel->motion.velocity = {0.0f, 0.0f, 0.0f};
    wheel->motion.mass = wheelMass + bodyMass;
    // A zero total mass gives an inverse of 0, not a division by zero.
    wheel->motion.invMass = wheel->motion.mass != 0.0f ? 1.0f / wheel->motion.mass : 0.0f;
}

void ZrWheelSetPosition(ZrWheel* wheel, const BaVector* point) { wheel->matrix.pos = *point; }

float ZrBikeDescGetCollisionRadius(const ZrBikeDesc* desc) {
    float radius = 0.0f;
    if (!desc) return radius;
    // The count is limited to the size of the arrays.
    const int32_t n = desc->numCollisionSpheres < zrBIKECOLLISIONSPHERES ? desc->numCollisionSpheres
                                                                          : zrBIKECOLLISIONSPHERES;
    for (int32_t i = 0; i < n; ++i) {
        const BaVector& c = desc->collisionCentres[i];
        // The farthest point of a sphere from the origin is its centre's distance plus its radius:
        // centre (0, 3, 4) with radius 1 reaches 6. The largest reach encloses all the spheres
        // counted.
        const float reach = std::sqrt(dot(c, c)) + desc->collisionRadii[i];
        if (reach > radius) radius = reach;
    }
    return radius;
}

void ZrObjBikeSetCollisionBounds(ZrObjBike* bike, const ZrBikeDesc* desc) {
    if (!bike->clump) return;
    const float radius = ZrBikeDescGetCollisionRadius(desc);
    BaAtomic* first = BaClumpGetFirstAtomic(bike->clump);
    for (BaAtomic* atomic = first; atomic; atomic = BaClumpGetNextAtomic(bike->clump, atomic)) {
        uint8_t flags = BaAtomicGetFlags(atomic);
        // Only the first atomic takes part in collisions, with one radius that covers the whole
        // bike; the flag is taken from the others. The geometry's morph targets and the atomic
        // must hold the same radius.
        if (atomic == first) {
            BaAtomicSetFlags(atomic, uint8_t(flags | baATOMICCOLLISION));
            if (BaGeometry* g = atomic->geometry)
                for (int32_t k = 0; k < g->numMorphTargets; ++k) g->morphTargets[k].radius = radius;
            atomic->boundingRadius = radius;
        } else {
            BaAtomicSetFlags(atomic, uint8_t(flags & ~baATOMICCOLLISION));
        }
    }
}

int ZrObjBikeLightsAreOn(const ZrObjBike* bike) { return bike->lightsOn ? 1 : 0; }

void ZrObjBikeLightsOn(ZrObjBike* bike) {
    // Post-update calls this on each frame in a lit stretch; without the early return the clump
    // would be taken out of the world and put back each time.
    if (bike->lightsOn) return;
    bike->lightsOn = 1;
    bike->beamShown = 1;
    if (bike->light && !bike->light->object.world && world()) {
        // The light's frame hangs under the bike's root frame, so the light travels with the bike.
        if (bike->headlight.frame && bike->header.frame) BaFrameAddChild(bike->header.frame, bike->headlight.frame);
        BaWorldAddLight(world(), bike->light);
    }
    // Sends the present visibility back to the bike, so that the atomics' flags are worked out
    // again with the new beamShown while visible keeps its value. A local copy is passed because
    // the message takes an address.
    uint32_t visible = bike->visible;
    ZrObjBikeCallBack(&bike->header, zrOBJVIEWMODE, reinterpret_cast<intptr_t>(&visible), 0);
}

void ZrObjBikeLightsOff(ZrObjBike* bike) {
    if (!bike->lightsOn) return;
    bike->lightsOn = 0;
    bike->beamShown = 0;
    // The reverse of switching on: the light leaves the world first, then its frame is detached if
    // it has a parent.
    if (bike->light && bike->light->object.world) {
        BaWorldRemoveLight(bike->light);
        if (bike->headlight.frame && bike->headlight.frame->parent) BaFrameRemoveChild(bike->headlight.frame);
    }
    uint32_t visible = bike->visible;
    ZrObjBikeCallBack(&bike->header, zrOBJVIEWMODE, reinterpret_cast<intptr_t>(&visible), 0);
}

int ZrObjBikeGetPlayerSettings(uint32_t slot, KvPlayerSettings* out) {
    const void* data = TkPlayerGetData(slot);
    // A slot without data answers 0 and leaves out untouched.
    if (!data) return 0;
    return KvPlayerSettingsFromWire(out, static_cast<const uint8_t*>(data), TkPlayerGetDataSize(slot));
}

namespace {

// Maps -1 to 1 onto -127 to 127, so -1 is sent as the byte 129. The input must stay in that range:
// 2.0 would give 254, which reads back as -2.
uint8_t signedByte(float x) { return uint8_t(int8_t(BaFloatToInt(x * 127.0f))); }

}  // namespace

void ZrObjBikeStateToWire(const ZrObjBike* bike, uint32_t serial, int32_t raceTime, uint8_t* wire) {
    // Clears the whole message, so bytes that are not written below go out as zero and not as old
    // stack contents.
    std::memset(wire, 0, zrBIKESTATEMESSAGESIZE);
    BaChunkSetU32(wire, 0, serial);
    BaChunkSetU32(wire, 4, uint32_t(raceTime));
    BaChunkSetU32(wire, 8, zrBIKESTATEMESSAGEID);
    BaChunkSetU32(wire, 12, bike->slot);
    // Without a frame the position and both axes are sent as zeros.
    BaMatrix m{};
    if (bike->header.frame) m = *BaFrameGetMatrix(bike->header.frame);
    BaChunkSetFloat(wire, 16, m.pos.x);
    BaChunkSetFloat(wire, 20, m.pos.y);
    BaChunkSetFloat(wire, 24, m.pos.z);
    // Only the forward and up axes are sent, one byte per component; the third axis follows from
    // their cross product.
    wire[28] = signedByte(m.at.x);
    wire[29] = signedByte(m.at.y);
    wire[30] = signedByte(m.at.z);
    wire[31] = signedByte(m.up.x);
    wire[32] = signedByte(m.up.y);
    wire[33] = signedByte(m.up.z);
    uint8_t flags = 0;
    // One bit each: 1 for a mounted rider, 2 for rear and 4 for front trail contact. A mounted
    // rider with only the front wheel marking gives 5.
    if (ZrObjBikeIsRiderOn(bike)) flags |= 1;
    if (bike->rear.trailContacts) flags |= 2;
    if (bike->front.trailContacts) flags |= 4;
    wire[34] = flags;
    wire[35] = signedByte(bike->steerInput);
}
