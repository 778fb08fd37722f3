/*
 * Runs the game's own state frames without a window by filling the seams for display, controls,
 * countdown and rendering with small local functions. KtHeadlessRaceOpen installs the seams, opens
 * the lists and takes over the platform's event handler; KtHeadlessRaceStart then opens a game and
 * steps KtHeadlessRaceFrame until racing begins. The file's globals are shared by all of this: the
 * render hook moves gClock on, fixedClock hands it out, and gDriving switches the driver.
 * KtHeadlessRaceClose undoes the open and must come before another one.
 */
#include "tools/race/headlessrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/rasters/rasters.h"
#include "platform/shell/events.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/riders/samplerider.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"
#include "world/world_seams.h"

namespace {

// Milliseconds. Each open sets it back to the same start, so two races in one process see the same
// times.
uint32_t gClock = 50000;
uint32_t gCountdownAt = 0;
bool gDriving = false;
// Set once the texture dictionary is open; it tells the close whether there are lists to close.
bool gOpen = false;
PiEventHandler gSavedHandler = nullptr;

// Every event is answered with 1, but only the time query writes anything, and only when it brings
// a place to write to.
int32_t fixedClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = gClock;
    return 1;
}

void installRaceSeams() {
    ZrWorldSeamsInstall();
    KtHeadlessRaceDisplayInstall();
    ZrBikePhysicsInstall();
    KtHeadlessRaceCountdownInstall();
    // Time moves per render and not per KtHeadlessRaceFrame, so a state frame that renders nothing
    // leaves the clock standing.
    ZrAppSeamsGet()->CameraRender = [](ZrObj*) { gClock += 40; };
    ZrBikeSeamsGet()->ControlsRead = KtHeadlessRaceDriver;
}

}  // namespace

void KtHeadlessRaceDisplayInstall() {
    ZrGameSeams* g = ZrGameSeamsGet();
    g->DisplayCreateCameraRaster = [](int32_t w, int32_t h, int32_t) {
        return BaRasterCreate(w, h, 0, baRASTERTYPECAMERA);
    };
    g->DisplayDestroyCameraRaster = [](BaRaster* r) { BaRasterDestroy(r); };
    g->DisplayFindMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
    g->DisplayUseMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
    g->SoundOpen = [] { return 0; };
}

void KtHeadlessRaceCountdownInstall() {
    ZrAppSeams* a = ZrAppSeamsGet();
    // No other machine is waited for: being ready leads straight to the countdown state.
    a->NetworkGameSendReadyToStart = [] { KvGameStateSet(kvGAMESTATECOUNTDOWN); };
    a->OverlayCountdownOpen = [] {
        gCountdownAt = _zrgGGlobals.nGameClock;
        return 1;
    };
    a->OverlayCountdownUpdate = [] {
        if (KvGameStateGet() == kvGAMESTATECOUNTDOWN && _zrgGGlobals.nGameClock - gCountdownAt >= 3000)
            KvGameStateSet(kvGAMESTATENORMAL);
    };
}

// Returning early leaves the bike's controls as they were.
void KtHeadlessRaceDriver(ZrObjBike* bike) {
    if (!gDriving || !bike || !bike->waypoint) return;
    const BaVector& p = bike->front.matrix.pos;
    const ZrWaypoint* w = bike->waypoint;
    // Aiming one gate further on makes the bike turn in early; a gate without a next one is aimed
    // at itself.
    if (w->next) w = w->next;
    const float dx = w->position.x - p.x, dz = w->position.z - p.z;
    const float l = std::sqrt(dx * dx + dz * dz);
    // Written this way round the test also stops a NaN length, besides the zero that would divide
    // below.
    if (!(l > 0.0f)) return;
    const BaVector& right = bike->rear.matrix.right;
    const BaVector& at = bike->rear.matrix.at;
    // A positive input turns the front wheel toward the body's right axis.
    const float across = (dx * right.x + dz * right.z) / l;
    // With level unit axes, across and ahead are the sine and cosine of the angle to the gate.
    const float ahead = (dx * at.x + dz * at.z) / l;
    // A gate behind asks for full lock towards its side. One ahead steers in proportion: across
    // 0.2 gives 0.3, while 0.6 gives 0.9, which the clamp brings down to 0.8.
    const float steer = ahead < 0.0f ? (across < 0.0f ? -1.0f : 1.0f) : 1.5f * across;
    bike->steerInput = std::clamp(steer, -0.8f, 0.8f);
    const BaVector& v = bike->front.motion.velocity;
    // Throttle when the gate lies within about 9 degrees of the bike's line, or below 10 units of
    // level speed (100 is its square), so that a bike in a bend doesn't come to a stop.
    bike->throttleOn = std::fabs(across) < 0.15f || v.x * v.x + v.z * v.z < 100.0f;
    if (bike->throttleOn) ZrObjBikeThrottle(bike, 1.0f);
    ZrObjBikeAutoGear(bike, 1);
}

int KtHeadlessRaceOpen(const char* folder) {
    if (gOpen || !folder) return 0;
    if (!_zrInstallIniReadFrom(folder)) return 0;
    installRaceSeams();
    // The comma runs the close and then returns 0. gOpen is still false here, so the close leaves
    // the lists alone.
    if (!ZrTexDictionaryOpen()) return KtHeadlessRaceClose(), 0;
    gOpen = true;
    if (!ZrBikeDescOpen() || !ZrRiderDescOpen() || !ZrTrackDescOpen()) return KtHeadlessRaceClose(), 0;
    // Saved only after the lists have opened: a failed open leaves gSavedHandler null, and the
    // close then doesn't touch the event handler.
    gSavedHandler = PiGetEventHandler();
    PiSetEventHandler(fixedClock);
    gClock = 50000;
    gDriving = false;
    return 1;
}

// Also called from a failed open and after an earlier close, hence the two tests. The game goes
// before the lists it was opened over, the lists close in the reverse order of their opening, and
// the seams are reset last.
void KtHeadlessRaceClose() {
    KvGameClose();
    if (gSavedHandler) PiSetEventHandler(gSavedHandler);
    gSavedHandler = nullptr;
    if (gOpen) {
        ZrTrackDescClose();
        ZrRiderDescClose();
        ZrBikeDescClose();
        ZrTexDictionaryClose();
    }
    gOpen = false;
    gDriving = false;
    ZrGameSeamsReset();
    ZrBikeSeamsReset();
    ZrAppSeamsReset();
}

void KtHeadlessRaceGameDataSet(const char* track, uint32_t mode) {
    // The name is copied out first because the track may point into gdGCurrentGameData itself,
    // which the next step clears. Copying one byte less than the size into a zeroed buffer keeps
    // the end mark; a longer name is cut.
    char name[kvTRACKNAMESIZE] = {};
    std::strncpy(name, track, kvTRACKNAMESIZE - 1);
    gdGCurrentGameData = KvGameData{};
    std::memcpy(gdGCurrentGameData.sTrackName, name, kvTRACKNAMESIZE);
    gdGCurrentGameData.gmGameMode = mode;
    gdGCurrentGameData.nGraphicsViewDistance = 100;
    ZrListHeadInit(&_zrgGGlobals.lhObjects);
    ZrListHeadInit(&_zrgGGlobals.lhBikes);
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

void KtHeadlessRacePlayerSet() {
    psGPlayerSettings = KvPlayerSettings{};
    std::strcpy(psGPlayerSettings.sBikeName, ktSAMPLEBIKENAME);
    std::strcpy(psGPlayerSettings.sRiderName, ktSAMPLERIDERNAME);
    std::strcpy(psGPlayerSettings.sName, "Ann");
}

int KtHeadlessRaceOpenGame(const char* track, uint32_t mode) {
    if (!gOpen || !track) return 0;
    KtHeadlessRaceGameDataSet(track, mode);
    KtHeadlessRacePlayerSet();
    return KvGameOpen();
}

// On failure the game may be left open in whatever state it reached; the caller closes it with
// KtHeadlessRaceClose.
int KtHeadlessRaceStart(const char* track, uint32_t mode) {
    if (!KtHeadlessRaceOpenGame(track, mode)) return 0;
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) KtHeadlessRaceFrame();
    return KvGameStateGet() == kvGAMESTATENORMAL ? 1 : 0;
}

void KtHeadlessRaceFrame() {
    ZrAppSeams& s = *ZrAppSeamsGet();
    switch (KvGameStateGet()) {
    case kvGAMESTATERACEOPEN: s.RaceStartFrame(); break;
    case kvGAMESTATEWAITINGTOSTART: s.WaitingFrame(); break;
    case kvGAMESTATENORMAL: s.RacingFrame(); break;
    case kvGAMESTATENETWORKPOSTRACE: s.NetworkPostRaceFrame(); break;
    case kvGAMESTATEPOSTRACE: s.PostRaceFrame(); break;
    case kvGAMESTATERACECLOSE: s.RaceCloseFrame(); break;
    case kvGAMESTATEHELP: s.HelpFrame(); break;
    // States without a case of their own, the countdown among them, run the general game frame.
    default: s.GameFrame(); break;
    }
    KvGameStateApply();
}

void KtHeadlessRaceDrive(int on) { gDriving = on != 0; }
