// The race: the race reset and the race start, the enter, exit and frame
// handlers of the states, the racing frame, the in-race menu actions and
// the race results store.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "engine/maths/maths.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/net/tk.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"
#include "race/objects/objects.h"
#include "race/replay/demo_camera.h"

namespace {

ZrAppSeams& seams() { return *ZrAppSeamsGet(); }

constexpr int32_t kCameraModeFlyBy = 12;
constexpr int32_t kSpeechOutOfTime = 62;
constexpr float kCameraDistance = 20.0f;  // behind the bike

// Both deadlines are game clock values, armed by the enter handler of their state and tested by
// its frame handler through past().
uint32_t gWaitingDeadline = 0;
uint32_t gPostRaceDeadline = 0;
uint32_t gSavedCdVolume = 0;
// The mode to return to after a replay: KvMenuActionReplay stores it and KvEndRaceMenuEnter puts
// it back.
uint32_t gSavedGameMode = kvGAMEMODEARCADE;

struct Result {
    uint32_t slot;
    float trackDistance;
    float stretchFraction;
    float raceProgress;
    uint32_t lapTime[3];
    uint32_t raceTime;
    int32_t position;
    int32_t prevPosition;
    uint32_t raceEnd;
};

// A snapshot of the bikes' race results, matched back to them by slot. The first gResultCount
// entries are valid.
Result gResults[kvRESULTSMAX];
int32_t gResultCount = 0;
bool gResultsSaved = false;

uint32_t mode() { return gdGCurrentGameData.gmGameMode; }
ZrObjBike* playerBike() { return _zrgGGlobals.opPlayerBike; }
ZrTrackDesc* track() { return _zrgGGlobals.tdCurrentTrack; }
uint32_t clock() { return _zrgGGlobals.nGameClock; }

// The HUD shows in the arcade, network, time-trial and watch modes.
bool hudMode(uint32_t m) {
    return m == kvGAMEMODEARCADE || m == kvGAMEMODENETWORK || m == kvGAMEMODETIMETRIAL ||
           m == kvGAMEMODEWATCH;
}

bool demoCameraMode(uint32_t m) {
    return m == kvGAMEMODEREPLAY || m == kvGAMEMODEDEMO || m == kvGAMEMODEMARKETING;
}

// The game clock is past the deadline (the clock may wrap).
bool past(uint32_t deadline) { return int32_t(clock() - deadline) > 0; }

bool flagOn(uint32_t flag) { return KvGameStateFlagGet(flag) != 0; }
void set(uint32_t flag, uint32_t value) { KvGameStateFlagSet(flag, value); }
void on(uint32_t flag) { set(flag, 1); }
void off(std::initializer_list<uint32_t> list) {
    for (uint32_t flag : list) set(flag, 0);
}

// Reading a key also clears it, so a second test in the same frame fails. In a combined condition
// the place of this call decides whether the key press is used up.
bool pressed(int32_t key) { return PiKeyboardTestAndClear(key, piKEYPRESSED) != 0; }

// A null object or one without a handler gives 0, so callers can send to a camera that may not
// exist without testing it.
uint32_t send(ZrObj* object, int32_t message, intptr_t a = 0, intptr_t b = 0) {
    return object && object->handler ? object->handler(object, message, a, b) : 0;
}

int32_t countPlayers() {
    int32_t count = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) ++count;
    return count;
}

int32_t countBikes() {
    int32_t count = 0;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) ++count;
    return count;
}

// The bike is marked before the message goes out, so the sender already sees it as having quit.
// KvRaceCloseFrame later reads the same mark to skip the end menu.
void retire(ZrObjBike* bike) {
    if (!bike) return;
    bike->raceEnd = zrRACEENDTYPEQUIT;
    seams().NetworkGameSendRaceEnd(bike);
}

BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The start matrix of a grid place: looking along d, upright, at p.
BaMatrix startMatrix(const BaVector& p, const BaVector& d) {
    BaMatrix m{};
    m.at = d;
    // A quarter turn of d in the ground plane gives the right vector, and the cross product
    // completes the axes. With d = (0, 0, 1), right is (1, 0, 0) and up is (0, 1, 0). A vertical d
    // would leave this vector zero, so d needs a horizontal part.
    const BaVector flat = {d.z, 0.0f, -d.x};
    BaVectorNormalise(&m.right, &flat);
    m.up = cross(d, m.right);
    m.pos = p;
    m.changed = 1;
    return m;
}

// Puts every bike on its grid place, its race clocks and counters at the
// start. Grid slots run from the number of players - 1 for the first record
// down to 0 for the last; a record without a bike keeps its slot.
void placeOnGrid() {
    ZrAppSeams& s = seams();
    int32_t slot = countPlayers() - 1;
    for (uint32_t record = TkPlayerGetFirst(); record; record = TkPlayerGetNext(record)) {
        // The slot is taken before the test for an object, which is how a record without a bike
        // uses up its place. With four players the records get 3, 2, 1 and 0.
        const int32_t grid = slot--;
        ZrObj* object = static_cast<ZrObj*>(TkPlayerGetObject(record));
        if (!object) continue;
        // The cast relies on the object header standing at the very start of the bike.
        ZrObjBike* bike = reinterpret_cast<ZrObjBike*>(object);
        bike->trackDistance = 0.0f;
        bike->stretchFraction = 0.0f;
        for (uint32_t& lap : bike->lapTime) lap = 0;
        // Starting values for the track's answer: the origin, looking along z. They remain in
        // force if the call writes nothing to them.
        BaVector p = {0.0f, 0.0f, 0.0f};
        BaVector d = {0.0f, 0.0f, 1.0f};
        bike->waypoint = s.TrackDescGetStartPosition(track(), grid, &p, &d, &bike->trackDistance);
        BaMatrix start = startMatrix(p, d);
        send(object, zrOBJPLACE, reinterpret_cast<intptr_t>(&start));
        bike->nextCheckpoint = s.TrackDescGetFirstCheckpoint(track());
        // Lap and race time both count from the clock value last read, so the clock must be read
        // before the grid is set. KvCountdownEnter stamps them again.
        bike->lapStart = clock();
        bike->raceStart = clock();
        bike->raceEnd = zrRACEENDTYPENONE;
        bike->turboReserve = s.TrackDescGetTurboTime(track());
        bike->turboHeld = 0;
    }
}

void playRaceMusic() {
    if (!_zrgGGlobals.bCDAudioOn) return;
    // Without a track the music is 2, and a track's choice outside 2 to 5 also becomes 2, so 7
    // plays 2. A nonzero forced track replaces the result and is not held to that range.
    int32_t music = track() ? seams().TrackDescGetMusicTrack(track()) : 2;
    if (music < 2 || music > 5) music = 2;
    const int32_t forced = _zrgGGlobals.nForceCDTrack;
    // The music files are optional: a missing one plays silence.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    CdPlay(forced ? forced : music, 0);
    ZrFileErrorReportSet(report);
}

// Values other than 1 and 2, zero included, count as 'E'.
char difficultyLetter(uint32_t difficulty) {
    switch (difficulty) {
    case 1: return 'M';
    case 2: return 'H';
    default: return 'E';
    }
}

}  // namespace

// ---------------------------------------------------------------- race reset and start

void KvRaceOrderReset() {
    const int32_t count = countBikes();
    // With a single bike there is nothing to sort, and the function leaves early: that bike's
    // progress and race end are not touched here.
    if (count <= 1) return;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        // The grid value stands in for race progress so that the sort passes below can put the
        // bikes in grid order.
        bike->raceProgress = float(bike->gridValue);
        bike->raceEnd = zrRACEENDTYPENONE;
    }
    // A pass moves a bike up one place at most: count - 1 passes sort.
    for (int32_t pass = 1; pass < count; ++pass) ZrBikeListSortPass();
}

void KvCameraPlaceBehindBike(ZrObj* camera, ZrObjBike* bike) {
    if (!camera || !bike) return;
    // Works on a copy of the rear part's matrix, so the bike itself doesn't move. The camera keeps
    // that orientation and slides back along the viewing axis: with at = (0, 0, 1) and z = 100 it
    // lands at z = 80.
    BaMatrix place = bike->rear.matrix;
    place.pos.x -= kCameraDistance * place.at.x;
    place.pos.y -= kCameraDistance * place.at.y;
    place.pos.z -= kCameraDistance * place.at.z;
    // The mode is changed before the placing, so the matrix is handled by the mode the camera will
    // keep, not by the one it is leaving.
    seams().CameraSetMode(camera, seams().CameraGetPreviousMode(camera));
    send(camera, zrOBJPLACE, reinterpret_cast<intptr_t>(&place));
    send(camera, zrOBJUPDATE);
    send(camera, zrOBJVIEWMODE, 0);
}

void KvGridReset() {
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike))
        send(&bike->header, zrOBJCRASH, 1, 1);

    off({kvGSFUSERCONTROL, kvGSFCOMPCONTROL, kvGSFHELP, kvGSFPOSITION, kvGSFCOUNTDOWN, kvGSFTIME,
         kvGSFOVERLAYS, kvGSFMAP, kvGSFOFFTRACK, kvGSFWRONGWAY, kvGSFLOGOS, kvGSFCREDITS,
         kvGSFRACESTATS, kvGSFDEMOCAMERA, kvGSFMENU, kvGSFHIGHSCORES});
    // Stays on through the states before the start; KvNormalEnter clears it.
    on(kvGSFGRIDHOLD);
    // On, off and on: the resume runs and the replay clock is in step.
    on(kvGSFSIMTIME);
    set(kvGSFSIMTIME, 0);
    on(kvGSFSIMTIME);

    const uint32_t m = mode();
    // Arcade and watch show both position and time, a network race shows position without time,
    // and a time trial shows neither. The map follows the player's setting in all four.
    if (hudMode(m)) {
        set(kvGSFPOSITION, m != kvGAMEMODETIMETRIAL);
        set(kvGSFMAP, _zrgGGlobals.bRenderMap);
        set(kvGSFTIME, m != kvGAMEMODENETWORK && m != kvGAMEMODETIMETRIAL);
        set(kvGSFOVERLAYS, 1);
    } else {
        off({kvGSFPOSITION, kvGSFMAP, kvGSFTIME, kvGSFOVERLAYS});
    }
    set(kvGSFLOGOS, m == kvGAMEMODEDEMO);
    set(kvGSFCREDITS, m == kvGAMEMODEDEMO);
    set(kvGSFDEMOCAMERA, demoCameraMode(m));

    if (demoCameraMode(m))
        seams().DemoUpdate();
    else
        KvCameraPlaceBehindBike(_zrgGGlobals.opCamera1, playerBike());

    KvGameClockRead();
    KvFrameTimeUpdate();
    KvGameClockRead();
    KvGameSimulate();
}

// Prepares the race in a strict order: clock sync, race order, grid, then music and replay, and
// last the next state. The sync comes first because its outcome decides whether the player takes
// part. Without any bike nothing is prepared and the game goes to unloading.
void KvRaceStart() {
    ZrAppSeams& s = seams();
    if (!ZrBikeListGetFirst()) {
        ZrDebugMessage("Error - a race without any bike can't start");
        KvGameStateSet(kvGAMESTATEUNLOADING);
        return;
    }
    const uint32_t m = mode();
    ZrObjBike* pb = playerBike();

    if (m == kvGAMEMODETIMETRIAL) {
        // The ghost file is optional.
        const int report = ZrFileErrorReportGet();
        ZrFileErrorReportSet(0);
        s.TimeTrialOpen();
        ZrFileErrorReportSet(report);
    }

    const bool synced = KvRaceClockSync() != 0;
    if (!synced) retire(pb);

    KvRaceOrderReset();
    // placeOnGrid stamps each bike with the current clock, so a stale reading here would count
    // loading time as race time.
    KvGameClockRead();
    placeOnGrid();
    // The grid starts every bike afresh; a client that could not sync
    // stays retired.
    if (!synced && pb) pb->raceEnd = zrRACEENDTYPEQUIT;

    ZrBikeListSortPass();
    KvFrameTimeUpdate();
    s.NetworkGameUpdate();
    if (m != kvGAMEMODEDEMO && m != kvGAMEMODEMARKETING) s.OverlaysUpdate();

    playRaceMusic();

    // A new arcade race makes the saved results worthless. Replay mode must not clear them, since
    // leaving the replay restores the bikes from them.
    if (m == kvGAMEMODEARCADE) {
        s.ReplayReset();
        gResultsSaved = false;
    } else if (m == kvGAMEMODETIMETRIAL) {
        s.ReplayPlayStart();
    }

    // The broadcast below lets every object settle on its new place with no time passing.
    _zrgGGlobals.fFrameTime = 0.0f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);

    // After a failed sync the player's bike is marked as quit, so KvRaceCloseFrame passes straight
    // on to unloading instead of the end menu.
    KvGameStateSet(synced ? kvGAMESTATEPRERACEFLYBY : kvGAMESTATERACECLOSE);
}

// ---------------------------------------------------------------- enter and exit

void KvStateDefaultEnter() {
    // Clears every flag except the frame rate, sound and grid hold flags, which keep their values
    // from state to state.
    off({kvGSFUSERCONTROL, kvGSFCOMPCONTROL, kvGSFHELP, kvGSFSIMTIME, kvGSFPOSITION,
         kvGSFCOUNTDOWN, kvGSFMAP, kvGSFTIME, kvGSFOVERLAYS, kvGSFOFFTRACK, kvGSFWRONGWAY,
         kvGSFLOGOS, kvGSFCREDITS, kvGSFRACESTATS, kvGSFDEMOCAMERA, kvGSFMENU, kvGSFHIGHSCORES});
}

void KvFlyByEnter() {
    ZrAppSeams& s = seams();
    ZrObj* camera = _zrgGGlobals.opCamera1;
    // The host sends the grid before anything else here, so it goes out even when the fly-by is
    // missing and the function returns early.
    if (TkNetworkIsHost()) s.NetworkGameSendGrid();
    if (camera) s.CameraSetMode(camera, kCameraModeFlyBy);
    // The path depends on the direction of the race. No track, no record or an empty path all lead
    // to the same fallback: skip the fly-by and start waiting.
    ZrFlyByPath* path = track() ? s.TrackDescGetFlyByPath(track(), gdGCurrentGameData.bTrackReverseMode) : nullptr;
    if (!path || !path->path) {
        ZrDebugMessage("Warning - pre race camera fly by not available");
        KvGameStateSet(kvGAMESTATEWAITINGTOSTART);
        send(camera, zrOBJVIEWMODE, 0);
        return;
    }
    ZrFlyByStart(path);
}

void KvWaitingEnter() {
    seams().NetworkGameSendReadyToStart();
    // If the race hasn't started when this passes, KvWaitingFrame retires the player and closes
    // the race.
    gWaitingDeadline = clock() + kvWAITINGTIMEOUT;
    char text[64];
    int index = 0;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike), ++index) {
        std::snprintf(text, sizeof text, "Bike %i - cType=%i", index, int(bike->header.type));
        ZrDebugMessage(text);
    }
    std::snprintf(text, sizeof text, "NumPlayers=%i", int(countPlayers()));
    ZrDebugMessage(text);
}

void KvCountdownEnter() {
    ZrAppSeams& s = seams();
    on(kvGSFCOUNTDOWN);
    // Lap times, checkpoints and clocks are set again although the grid already did so, because
    // the fly-by and the wait have used up time since. The time limit also starts from here, using
    // the track's start time.
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        for (uint32_t& lap : bike->lapTime) lap = 0;
        bike->nextCheckpoint = s.TrackDescGetFirstCheckpoint(track());
        bike->lapStart = clock();
        bike->raceStart = clock();
        bike->raceEnd = zrRACEENDTYPENONE;
        ZrObjBikeSetTimeLimit(bike, uint32_t(s.TrackDescGetStartTime(track())));
    }
}

// Releases the computer riders and gives the player control. The off-track and wrong-way warnings
// copy the overlays flag, so modes without a HUD show neither. That flag is read as it stands: a
// state that pushed the flags must have popped them before this runs.
void KvNormalEnter() {
    set(kvGSFGRIDHOLD, 0);
    on(kvGSFUSERCONTROL);
    set(kvGSFCOMPCONTROL, 0);
    on(kvGSFSIMTIME);
    set(kvGSFOFFTRACK, KvGameStateFlagGet(kvGSFOVERLAYS));
    set(kvGSFWRONGWAY, KvGameStateFlagGet(kvGSFOVERLAYS));
}

void KvMidRaceMenuEnter() {
    ZrAppSeams& s = seams();
    // The push has to come before any flag changes, since KvMidRaceMenuExit brings back exactly
    // what was saved here. Each enter needs its one exit to keep the stack level.
    KvGameStateFlagsPush();
    gSavedCdVolume = CdGetVolume();
    CdSetVolume(0);
    SnSetMasterVolume(-75.0f);
    off({kvGSFSIMTIME, kvGSFUSERCONTROL, kvGSFCOMPCONTROL});
    on(kvGSFMENU);
    s.MenuSetIndex(mode() == kvGAMEMODENETWORK ? 2 : 1);
}

void KvMidRaceMenuExit() {
    // The music returns to the volume it had on entry, while the sound master goes to a fixed 0
    // rather than to a saved value.
    CdSetVolume(gSavedCdVolume);
    SnSetMasterVolume(0.0f);
    KvGameStateFlagsPop();
}

void KvHelpEnter() {
    KvGameStateFlagsPush();
    on(kvGSFHELP);
    off({kvGSFUSERCONTROL, kvGSFCOMPCONTROL, kvGSFSIMTIME, kvGSFPOSITION, kvGSFCOUNTDOWN, kvGSFMAP,
         kvGSFTIME, kvGSFOVERLAYS, kvGSFOFFTRACK, kvGSFWRONGWAY, kvGSFLOGOS, kvGSFCREDITS,
         kvGSFRACESTATS, kvGSFMENU, kvGSFHIGHSCORES});
    // KvHelpFrame leaves on the first typed character, so one still waiting from before would
    // close the help at once.
    PiKeyboardFlushChars();
}

// However HELP is left (a typed character, a race close), the flags it
// saved come back, so the stack never grows from one visit to the next.
void KvHelpExit() { KvGameStateFlagsPop(); }

void KvPostRaceEnter() {
    set(kvGSFUSERCONTROL, 0);
    on(kvGSFCOMPCONTROL);
    on(kvGSFSIMTIME);
    off({kvGSFOFFTRACK, kvGSFWRONGWAY, kvGSFHELP});
    on(kvGSFRACESTATS);
    on(kvGSFDEMOCAMERA);
    off({kvGSFPOSITION, kvGSFCOUNTDOWN, kvGSFMAP, kvGSFTIME, kvGSFOVERLAYS, kvGSFLOGOS, kvGSFCREDITS,
         kvGSFMENU, kvGSFHIGHSCORES});
    // Drops key presses left over from the race; an old Escape would otherwise end this state on
    // its first frame.
    PiKeyboardClearAll(piKEYPRESSED);
    gPostRaceDeadline = clock() + kvPOSTRACETIME;
}

void KvNetworkPostRaceEnter() {
    on(kvGSFRACESTATS);
    // The map, simulation and control flags are left alone, because the other riders may still be
    // racing.
    off({kvGSFPOSITION, kvGSFCOUNTDOWN, kvGSFTIME, kvGSFOVERLAYS, kvGSFOFFTRACK, kvGSFWRONGWAY});
}

void KvRaceCloseEnter() {
    set(kvGSFUSERCONTROL, 0);
    on(kvGSFCOMPCONTROL);
}

void KvEndRaceMenuEnter() {
    set(kvGSFOVERLAYS, 0);
    on(kvGSFCOMPCONTROL);
    off({kvGSFLOGOS, kvGSFCREDITS, kvGSFMAP, kvGSFTIME, kvGSFPOSITION, kvGSFHELP, kvGSFOFFTRACK,
         kvGSFWRONGWAY});
    on(kvGSFRACESTATS);
    on(kvGSFDEMOCAMERA);
    on(kvGSFMENU);
    set(kvGSFHIGHSCORES, 0);
    seams().MenuSetIndex(mode() == kvGAMEMODENETWORK ? 3 : 0);
    PiKeyboardClearAll(piKEYPRESSED);
    // A finished replay gives the mode back here, so a restart from this menu runs the kind of
    // race that was replayed. It comes after the menu choice, which still sees the replay mode.
    if (mode() == kvGAMEMODEREPLAY) gdGCurrentGameData.gmGameMode = gSavedGameMode;
}

void KvHighScoresEnter() {
    set(kvGSFRACESTATS, 0);
    on(kvGSFMENU);
    on(kvGSFHIGHSCORES);
    seams().MenuSetIndex(4);
}

// ---------------------------------------------------------------- frame handlers

void KvWaitingFrame() {
    KvGameFrame();
    // The frame runs before this test, and the deadline itself still counts as in time: with a
    // deadline of 5000, clock 5000 waits on and 5001 gives up.
    if (!past(gWaitingDeadline)) return;
    ZrDebugMessage("Waiting to start - timed out");
    retire(playerBike());
    KvGameStateSet(kvGAMESTATERACECLOSE);
}

void KvPostRaceFrame() {
    // Once the time is up the key isn't tested, so an Escape pressed in that frame stays pending.
    if (past(gPostRaceDeadline) || pressed(piKEYESCAPE)) KvGameStateSet(kvGAMESTATERACECLOSE);
    KvGameFrame();
}

// Keeps the race running until no bike is left racing or the player presses Escape. Escape is
// looked at only while someone still races.
void KvNetworkPostRaceFrame() {
    bool racing = false;
    bool localRacing = false;  // a bike of this machine's own kinds still racing
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        if (bike->raceEnd != zrRACEENDTYPENONE) continue;
        racing = true;
        if (bike->header.type == zrOBJTYPEBIKE || bike->header.type == zrOBJTYPEPLAYERBIKE)
            localRacing = true;
    }
    if (racing && !pressed(piKEYESCAPE)) {
        KvGameFrame();
        return;
    }
    // The host closes the race for the others only when none of its own kinds of bike is still
    // racing. Remote bikes may still be on the track if Escape brought us here.
    if (TkNetworkIsHost() && !localRacing) seams().NetworkGameSendRaceClose();
    KvGameStateSet(kvGAMESTATERACECLOSE);
    KvGameFrame();
}

void KvRaceCloseFrame() {
    const uint32_t m = mode();
    if (m == kvGAMEMODEARCADE || m == kvGAMEMODENETWORK || m == kvGAMEMODETIMETRIAL)
        seams().MenusCheckHiScores();
    if (m == kvGAMEMODETIMETRIAL) seams().TimeTrialClose();
    ZrObjBike* pb = playerBike();
    // Read after the high score check and the time trial close, so a retired player still passes
    // through both; the mark decides only which state comes next.
    const bool retired = pb && pb->raceEnd == zrRACEENDTYPEQUIT;
    if (m == kvGAMEMODEDEMO || m == kvGAMEMODEMARKETING || retired)
        KvGameStateSet(kvGAMESTATEUNLOADING);
    else
        KvGameStateSet(kvGAMESTATEENDRACEMENU);
}

void KvHelpFrame() {
    KvGameFrame();
    if (PiKeyboardGetChar()) KvGameStateSet(kvGAMESTATENORMAL);
}

// Tests run in order of priority: finish, time-out, Escape, then F1. A finish or an accepted
// Escape returns without running the frame, while a time-out and F1 change the state and still let
// the frame run.
void KvNormalFrame() {
    ZrAppSeams& s = seams();
    const uint32_t m = mode();
    ZrObjBike* pb = playerBike();

    if (m != kvGAMEMODEDEMO && m != kvGAMEMODEMARKETING) {
        const bool scored = m == kvGAMEMODEARCADE || m == kvGAMEMODENETWORK || m == kvGAMEMODETIMETRIAL;
        if (pb && scored && pb->raceEnd == zrRACEENDTYPEFINISHED) {
            if (m == kvGAMEMODENETWORK) {
                KvGameStateSet(kvGAMESTATENETWORKPOSTRACE);
                return;
            }
            const bool timed = m == kvGAMEMODETIMETRIAL;
            // A time trial is scored in whole thousands of the race time, rounded down, so 83999
            // counts as 83. The other case scores by finishing position.
            const int32_t score = timed ? int32_t(pb->raceTime / 1000) : pb->position;
            s.RewardRulesApply(track(), timed ? "TIME" : "ARCADE", score,
                               gdGCurrentGameData.bTrackReverseMode ? 'B' : 'F',
                               difficultyLetter(gdGCurrentGameData.nDifficulty));
            KvGameStateSet(kvGAMESTATEPOSTRACE);
            return;
        }
        // Passing the limit alone doesn't end the race: a bike still rolling goes on until its
        // front spin drops below 1 in either direction.
        if (pb && (m == kvGAMEMODEARCADE || m == kvGAMEMODEWATCH) && past(pb->timeLimit) &&
            std::fabs(pb->front.spin) < 1.0f) {
            // Out of time, and the bike has come to rest.
            pb->raceEnd = zrRACEENDTYPETIMEOUT;
            s.SpeechPlay(kSpeechOutOfTime, 1);
            s.NetworkGameSendRaceEnd(pb);
            KvGameStateSet(kvGAMESTATEPOSTRACE);
        }
    }

    // The key is read before the countdown flag, so an Escape during the countdown is used up and
    // has no later effect.
    if (pressed(piKEYESCAPE) && !flagOn(kvGSFCOUNTDOWN)) {
        if (TkNetworkIsHost()) s.NetworkGameSendRaceClose();
        switch (m) {
        case kvGAMEMODEREPLAY:
        case kvGAMEMODEDEMO:
            KvGameStateSet(kvGAMESTATERACECLOSE);
            // The replay has overwritten the bikes' results, so the saved ones go back before the
            // player's bike is respawned.
            if (gResultsSaved) KvResultsRestore();
            if (pb) s.BikeRespawn(pb);
            return;
        case kvGAMEMODEMARKETING:
            _zrgGGlobals.bQuit = 1;
            KvGameStateSet(kvGAMESTATERACECLOSE);
            return;
        default:
            KvGameStateSet(kvGAMESTATEMIDRACEMENU);
            return;
        }
    }

    if (pressed(piKEYF1) && m != kvGAMEMODEDEMO && m != kvGAMEMODEREPLAY && m != kvGAMEMODEMARKETING)
        KvGameStateSet(kvGAMESTATEHELP);
    KvGameFrame();
}

// ---------------------------------------------------------------- menu actions

void KvMenuActionRestart() {
    seams().ReplayReset();
    KvGameStateSet(kvGAMESTATERACEOPEN);
    // The saved results belong to the race being thrown away; clearing the mark lets the next
    // replay or high score visit take a new snapshot.
    gResultsSaved = false;
}

void KvMenuActionReplay() {
    seams().ReplayPlayStart();
    KvGameStateSet(kvGAMESTATERACEOPEN);
    // Must be stored before the next line replaces it. The end menu has already restored the real
    // mode, so a second replay doesn't save the replay mode itself.
    gSavedGameMode = mode();
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    // A snapshot that already exists is kept, so watching again can't replace the race's results
    // with values from the playback.
    if (!gResultsSaved) KvResultsSave();
}

void KvMenuActionHighScores() {
    KvGameStateSet(kvGAMESTATEHIGHSCORES);
    if (!gResultsSaved) KvResultsSave();
}

void KvMenuActionQuit() { KvGameStateSet(kvGAMESTATEUNLOADING); }

void KvMenuActionContinue() { KvGameStateSet(kvGAMESTATENORMAL); }

void KvMenuActionRetire() {
    // The quit mark must be set before the race close runs, since that state reads it to go to
    // unloading and not to the end menu.
    retire(playerBike());
    KvGameStateSet(kvGAMESTATERACECLOSE);
}

void KvMenuActionBack() {
    KvGameStateSet(kvGAMESTATEENDRACEMENU);
    // The snapshot stays marked as saved, so going to the high scores and back can be repeated
    // without taking it again.
    if (gResultsSaved) KvResultsRestore();
}

// ---------------------------------------------------------------- results

void KvResultsSave() {
    gResultCount = 0;
    // Bikes are copied in list order, and any beyond kvRESULTSMAX are left out; KvResultsRestore
    // leaves those bikes as they are.
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike && gResultCount < kvRESULTSMAX;
         bike = ZrBikeListGetNext(bike)) {
        Result& r = gResults[gResultCount++];
        r.slot = bike->slot;
        r.trackDistance = bike->trackDistance;
        r.stretchFraction = bike->stretchFraction;
        r.raceProgress = bike->raceProgress;
        for (int i = 0; i < 3; ++i) r.lapTime[i] = bike->lapTime[i];
        r.raceTime = bike->raceTime;
        r.position = bike->position;
        r.prevPosition = bike->prevPosition;
        r.raceEnd = bike->raceEnd;
    }
    gResultsSaved = true;
}

void KvResultsRestore() {
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        for (int32_t i = 0; i < gResultCount; ++i) {
            const Result& r = gResults[i];
            // Matching by slot and not by list place matters because the sort passes may have
            // reordered the bikes since the save. A bike whose slot isn't in the snapshot keeps
            // its current values. The list itself is not re-sorted here.
            if (r.slot != bike->slot) continue;
            bike->trackDistance = r.trackDistance;
            bike->stretchFraction = r.stretchFraction;
            bike->raceProgress = r.raceProgress;
            for (int j = 0; j < 3; ++j) bike->lapTime[j] = r.lapTime[j];
            bike->raceTime = r.raceTime;
            bike->position = r.position;
            bike->prevPosition = r.prevPosition;
            bike->raceEnd = r.raceEnd;
        }
    }
}

int KvResultsIsSaved() { return gResultsSaved ? 1 : 0; }
int32_t KvResultsGetCount() { return gResultCount; }

void _kvResultsReset() {
    // The old entries may stay in the array, since the count of zero keeps them from being read.
    gResultCount = 0;
    gResultsSaved = false;
    gSavedGameMode = kvGAMEMODEARCADE;
}
