/*
 * Holds one global table of function pointers through which the bike code reaches other modules.
 * At program start it is filled with defaults: some do nothing or give a neutral answer, while the
 * replay, controls and force-feedback entries point at real functions. Modules replace entries
 * through the pointer that the getter returns, and a reset writes all the defaults back.
 */
#include "race/bike/bike_seams.h"

#include "race/bike/bike_ff.h"
#include "race/controls/controls.h"
#include "race/replay/replay.h"

namespace {

ZrBikeDesc* noBikeDesc(const char*) { return nullptr; }
ZrRiderDesc* noRiderDesc(const char*) { return nullptr; }
// Model creation answers 0, so without the race world no model counts as put on the bike.
int noBikeInstance(ZrObjBike*, ZrBikeDesc*, int32_t) { return 0; }
int noRiderInstance(ZrObjBike*, ZrRiderDesc*, int32_t, int32_t) { return 0; }
void noSeqStart(const ZrRiderSeq*, BaAtomic*) {}
int noSeqStep(const ZrRiderSeq*, BaAtomic*, float) { return 0; }
void noSeqPosition(const ZrRiderSeq*, BaAtomic*, float) {}
// Serves every entry that takes just a bike and returns nothing, from physics to engine sound.
void noBike(ZrObjBike*) {}
void noTurbo(ZrObjBike*, uint32_t) {}
int32_t firstLap(ZrObjBike*) { return 1; }
void noWheel(ZrWheel*) {}
int noName(ZrObjBike*, const char*) { return 1; }
int noSound(ZrObjBike*) { return 1; }
void noEnvironment(int32_t) {}
void noSmoke(const KvSmokeTemplate*, const BaVector*, BaFrame*, const BaVector*) {}

void noPlay(int32_t, BaFrame*, int32_t, float) {}
void noLoop(int32_t, int32_t*, float, float) {}
void noLoopStop(int32_t*) {}
void noLoad(ZrObjBike*, float) {}
// The crash's and the tumble's knock, from a direction when there is one.
void knock(const int32_t* direction) {
    // The direction is a pair, x then y, in effect units, and both elements are read. Null queues
    // the knock with no new direction.
    if (direction)
        ZrObjBikeFFKnockDirection(direction[0], direction[1]);
    else
        ZrObjBikeFFKnock();
}
const ZrSurfaceParticles* noParticles(int32_t) { return nullptr; }
int noParticleTest(const ZrSurfaceParticles*, float, int32_t) { return 0; }
void noSparks(ZrObjBike*, const ZrSurfaceParticles*, const BaVector*, BaVector*) {}
void noBurst(const ZrSurfaceParticles*, const BaVector*, const BaVector*, const BaCollisionHit*) {}
// The height is left unwritten, so a caller may use it only when the answer is 1.
int noSea(float*) { return 0; }
float* noSpeed(ZrObjBike*) { return nullptr; }
int32_t groundId(const BaCollisionHit*) { return 0; }

uint32_t solid(const BaCollisionHit*) { return 1; }
BaWorld* noWorld() { return nullptr; }
float plain(const BaCollisionHit*) { return 1.0f; }

ZrBikeSeams standIns() {
    // The table starts zeroed, so an entry added to the struct but not assigned below is null and
    // cannot be called.
    ZrBikeSeams s{};
    s.BikeDescFind = noBikeDesc;
    s.RiderDescFind = noRiderDesc;
    s.BikeInstanceCreate = noBikeInstance;
    s.BikeInstanceDestroy = noBike;
    s.RiderInstanceCreate = noRiderInstance;
    s.RiderInstanceDestroy = noBike;
    s.RiderSeqStart = noSeqStart;
    s.RiderSeqStep = noSeqStep;
    s.RiderSeqSetPosition = noSeqPosition;
    s.SurfaceFlags = solid;
    s.TrackWorld = noWorld;
    s.SurfaceDrag = plain;
    s.SurfaceFriction = plain;
    s.PhysicsStep = noBike;
    s.TumbleStep = noBike;
    s.Orient = noBike;
    s.WheelBaseLink = noBike;
    s.Turbo = noTurbo;
    s.Crash = noBike;
    s.Remount = noBike;
    s.CrashCheck = noBike;
    s.UpdateProgress = noBike;
    s.GetLap = firstLap;
    // These four are the replay module's own functions, so replays work without anyone installing
    // them.
    s.ReplayBikeCreate = ReplayBikeCreate;
    s.ReplayBikeDestroy = ReplayBikeDestroy;
    s.ReplayBikeUpdate = KvReplayBikeUpdate;
    s.ReplaysOn = KvReplaysOn;
    s.TrailInit = noWheel;
    s.TrailRelease = noWheel;
    s.TrailUpdate = noWheel;
    s.RiderNamesAdd = noName;
    s.RiderNamesRemove = noBike;
    s.EngineSoundCreate = noSound;
    s.EngineSoundDestroy = noBike;
    s.EngineSoundUpdate = noBike;
    s.ReverbSetEnvironment = noEnvironment;
    s.FFEffectsStart = ZrObjBikeFFStart;
    s.FFEffectsStop = ZrObjBikeFFStop;
    s.FFEnginePeriod = ZrObjBikeFFQueuePeriod;
    s.CompBikeStep = noBike;
    s.ControlsRead = KvControlsRead;
    s.ControlsApply = KvControlsApply;
    s.SmokeEmit = noSmoke;
    s.SurfaceId = groundId;
    s.EffectsPlayAt = noPlay;
    s.EffectsLoopStart = noLoop;
    s.EffectsLoopStop = noLoopStop;
    s.EngineSoundAddLoad = noLoad;
    s.FFKnock = knock;
    s.ParticlesFind = noParticles;
    s.ParticlesTest = noParticleTest;
    s.ParticlesSpawnSparks = noSparks;
    s.ParticlesSpawnBurst = noBurst;
    s.SeaHeight = noSea;
    // Null stands for having no handler here, so these two need a test before use, unlike the
    // entries above.
    s.SparksCallBack = nullptr;
    s.ParticlesCallBack = nullptr;
    s.AIBikeSpeed = noSpeed;
    return s;
}

// Filled during static initialisation; initialisers in other source files cannot count on it being
// ready.
ZrBikeSeams gSeams = standIns();

}  // namespace

ZrBikeSeams* ZrBikeSeamsGet() { return &gSeams; }
// The table is overwritten in place, so pointers to it stay valid, but entries installed by other
// modules are lost and must be installed again.
void ZrBikeSeamsReset() { gSeams = standIns(); }
