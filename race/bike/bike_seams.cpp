#include "race/bike/bike_seams.h"

#include "race/bike/bike_ff.h"
#include "race/controls/controls.h"

namespace {

ZrBikeDesc* noBikeDesc(const char*) { return nullptr; }
ZrRiderDesc* noRiderDesc(const char*) { return nullptr; }
int noBikeInstance(ZrObjBike*, ZrBikeDesc*, int32_t) { return 0; }
int noRiderInstance(ZrObjBike*, ZrRiderDesc*, int32_t, int32_t) { return 0; }
void noSeqStart(const ZrRiderSeq*, BaAtomic*) {}
int noSeqStep(const ZrRiderSeq*, BaAtomic*, float) { return 0; }
void noSeqPosition(const ZrRiderSeq*, BaAtomic*, float) {}
void noBike(ZrObjBike*) {}
void noTurbo(ZrObjBike*, uint32_t) {}
int32_t firstLap(ZrObjBike*) { return 1; }
uint32_t noReplays() { return 0; }
void noWheel(ZrWheel*) {}
int noName(ZrObjBike*, const char*) { return 1; }
int noSound(ZrObjBike*) { return 1; }
void noEnvironment(int32_t) {}
void noSmoke(const KvSmokeTemplate*, const BaVector*, BaFrame*, const BaVector*) {}

uint32_t solid(const BaCollisionHit*) { return 1; }
BaWorld* noWorld() { return nullptr; }
float plain(const BaCollisionHit*) { return 1.0f; }

ZrBikeSeams standIns() {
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
    s.ReplayBikeCreate = noBike;
    s.ReplayBikeDestroy = noBike;
    s.ReplayBikeUpdate = noBike;
    s.ReplaysOn = noReplays;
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
    return s;
}

ZrBikeSeams gSeams = standIns();

}  // namespace

ZrBikeSeams* ZrBikeSeamsGet() { return &gSeams; }
void ZrBikeSeamsReset() { gSeams = standIns(); }
