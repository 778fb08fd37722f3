// Game states and game-state flags: the pending state and its commit, the
// flag rows and their stack, and the SIMTIME pause.
#include "race/game/states.h"

#include <cstring>

#include "platform/shell/keyboard.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"

namespace {

ZrAppSeams& seams() { return *ZrAppSeamsGet(); }

// Kept signed so that -1 lies outside the state numbers and KvGameStateApply can tell it by its
// sign.
int32_t gPending = -1;  // nothing asked for

// Each row is a full copy of the flags. Rows below gFlagDepth are saved sets, and gFlagDepth is
// also the index of the next free row.
uint32_t gFlagStack[kvGAMESTATEFLAGSTACKDEPTH][kvGSFCOUNT];
int32_t gFlagDepth = 0;

// Game clock at the last pause; it means something only while gPaused is true.
uint32_t gPauseTime = 0;
bool gPaused = false;  // a pause time is noted and not yet resumed

// ---------------------------------------------------------------- flag rows

// The front end's and the demo camera's entries, looked up at each call so
// that a module filling its seam later is called.
int logosOpen() { return seams().LogosOpen(); }
// The comma drops whatever the seam returns and answers 1, so KvGameStateFlagSet can't be refused
// when it switches this flag off. The other Close wrappers below do the same, while the Open
// wrappers pass the module's answer on.
int logosClose() { return seams().LogosClose(), 1; }
void logosRender() { seams().LogosRender(); }
void logosUpdate() { seams().LogosUpdate(); }
int creditsOpen() { return seams().CreditsOpen(); }
int creditsClose() { return seams().CreditsClose(), 1; }
void creditsRender() { seams().CreditsRender(); }
void creditsUpdate() { seams().CreditsUpdate(); }
int raceStatsOpen() { return seams().OverlayRaceOpen(); }
int raceStatsClose() { return seams().OverlayRaceClose(), 1; }
void raceStatsUpdate() { seams().OverlayRaceUpdate(); }
int highScoresShow() { return seams().OverlayHighScoreShow(); }
int highScoresHide() { return seams().OverlayHighScoreHide(), 1; }
void highScoresRender() { seams().OverlayHighScoreRender(); }
void highScoresUpdate() { seams().OverlayHighScoreUpdate(); }
int menuOpen() { return seams().InGameMenuOpen(); }
int menuClose() { return seams().InGameMenuClose(), 1; }
void menuRender() { seams().InGameMenuRender(); }
void menuUpdate() { seams().InGameMenuUpdate(); }
int helpOpen() { return seams().InGameHelpOpen(); }
int helpClose() { return seams().InGameHelpClose(), 1; }
void helpRender() { seams().InGameHelpRender(); }
int countdownOpen() { return seams().OverlayCountdownOpen(); }
int countdownClose() { return seams().OverlayCountdownClose(), 1; }
void countdownRender() { seams().OverlayCountdownRender(); }
void countdownUpdate() { seams().OverlayCountdownUpdate(); }
int demoOpen() { return seams().DemoOpen(); }
int demoClose() { return seams().DemoClose(), 1; }
void demoUpdate() { seams().DemoUpdate(); }

constexpr KvGameStateFlagCallbacks kNone = {nullptr, nullptr, nullptr, nullptr};

// Indexed directly by flag number, so the rows must stand in the order of the flag enum; a row out
// of place would run another flag's callbacks. SIMTIME reads the other way round from its function
// names: on means that time runs, so its Open is the resume and its Close the pause.
constexpr KvGameStateFlagCallbacks kRows[kvGSFCOUNT] = {
    kNone,                                                                // FPS
    kNone,                                                                // MAP
    kNone,                                                                // POSITION
    kNone,                                                                // TIME
    kNone,                                                                // WRONGWAY
    kNone,                                                                // OFFTRACK
    kNone,                                                                // OVERLAYS
    {logosOpen, logosClose, logosRender, logosUpdate},                    // LOGOS
    {creditsOpen, creditsClose, creditsRender, creditsUpdate},            // CREDITS
    {raceStatsOpen, raceStatsClose, nullptr, raceStatsUpdate},            // RACESTATS
    {highScoresShow, highScoresHide, highScoresRender, highScoresUpdate},  // HIGHSCORES
    {menuOpen, menuClose, menuRender, menuUpdate},                        // MENU
    {helpOpen, helpClose, helpRender, nullptr},                           // HELP
    {countdownOpen, countdownClose, countdownRender, countdownUpdate},    // COUNTDOWN
    {KvSimTimeResume, KvSimTimePause, nullptr, nullptr},                  // SIMTIME
    kNone,                                                                // USERCONTROL
    kNone,                                                                // COMPCONTROL
    kNone,                                                                // SOUND
    {demoOpen, demoClose, nullptr, demoUpdate},                           // DEMOCAMERA
    kNone,                                                                // GRIDHOLD
};

// Points into the game data itself. A write through this pointer runs no callback, which is why
// changes go through KvGameStateFlagSet.
uint32_t* flags() { return gdGCurrentGameData.bGameStateFlags; }

// ---------------------------------------------------------------- handlers

void enter(uint32_t state) {
    switch (state) {
    case kvGAMESTATERACEOPEN: KvGridReset(); return;
    case kvGAMESTATEPRERACEFLYBY: KvFlyByEnter(); return;
    case kvGAMESTATEWAITINGTOSTART: KvWaitingEnter(); return;
    case kvGAMESTATECOUNTDOWN: KvCountdownEnter(); return;
    case kvGAMESTATENORMAL: KvNormalEnter(); return;
    case kvGAMESTATEMIDRACEMENU: KvMidRaceMenuEnter(); return;
    case kvGAMESTATENETWORKPOSTRACE: KvNetworkPostRaceEnter(); return;
    case kvGAMESTATEPOSTRACE: KvPostRaceEnter(); return;
    case kvGAMESTATEENDRACEMENU: KvEndRaceMenuEnter(); return;
    case kvGAMESTATERACECLOSE: KvRaceCloseEnter(); return;
    case kvGAMESTATEHIGHSCORES: KvHighScoresEnter(); return;
    case kvGAMESTATEHELP: KvHelpEnter(); return;
    // Any state without a case of its own lands here, even a number that is no state at all.
    default: KvStateDefaultEnter(); return;
    }
}

void leave(uint32_t state) {
    switch (state) {
    case kvGAMESTATEMIDRACEMENU: KvMidRaceMenuExit(); return;
    case kvGAMESTATEHELP: KvHelpExit(); return;
    default: return;
    }
}

}  // namespace

// ---------------------------------------------------------------- states

void KvGameStateSet(uint32_t state) { gPending = int32_t(state); }

int32_t KvGameStatePendingGet() { return gPending; }

uint32_t KvGameStateGet() { return gdGCurrentGameData.gsGameState; }

// The pending value is copied first, so a handler that calls KvGameStateSet while this runs
// doesn't alter the change under way; its request waits for the next commit.
void KvGameStateApply() {
    if (gPending < 0) return;
    const uint32_t next = uint32_t(gPending);
    const uint32_t current = gdGCurrentGameData.gsGameState;
    // Asking for the current state runs neither its exit nor its enter handler, so a state can't
    // be restarted this way.
    if (next == current) return;
    // Done before the handlers, so a key press made in the old state is not taken for one made in
    // the new state.
    PiKeyboardClearAll(piKEYPRESSED);
    // The exit handler still sees the old state as the current one; the enter handler below
    // already sees the new one.
    leave(current);
    gdGCurrentGameData.gsGameState = next;
    enter(next);
}

// Only the depth is zeroed: the saved rows keep their contents but can't be reached any more.
// Clearing gPaused keeps a pause of the previous game from being added to the bikes of the next.
void KvGameStateReset() {
    gFlagDepth = 0;
    gPaused = false;
    _kvFrameStatsReset();
    _kvResultsReset();
}

// ---------------------------------------------------------------- flags

const KvGameStateFlagCallbacks* KvGameStateFlagCallbacksGet(uint32_t flag) {
    // The row belongs to a constant table, so the pointer stays valid for the whole run.
    return flag < kvGSFCOUNT ? &kRows[flag] : nullptr;
}

int KvGameStateFlagSet(uint32_t flag, uint32_t value) {
    if (flag >= kvGSFCOUNT) return 0;
    // Compared as numbers and not as on or off: going from 1 to 2 runs Open again, with no Close
    // between.
    if (flags()[flag] == value) return 1;
    int (*callback)() = value ? kRows[flag].Open : kRows[flag].Close;
    // The callback runs before the value is stored, so it still reads the old value of its flag,
    // and a refusal leaves nothing to undo.
    if (callback && !callback()) return 0;
    flags()[flag] = value;
    return 1;
}

uint32_t KvGameStateFlagGet(uint32_t flag) { return flag < kvGSFCOUNT ? flags()[flag] : 0; }

void KvGameStateFlagsPush() {
    // A push refused here is silent, and the pop meant for it would take the fifth set instead.
    // Nested pushes must therefore stay within the depth.
    if (gFlagDepth >= kvGAMESTATEFLAGSTACKDEPTH) return;
    std::memcpy(gFlagStack[gFlagDepth], flags(), sizeof gFlagStack[0]);
    ++gFlagDepth;
}

void KvGameStateFlagsPop() {
    if (gFlagDepth <= 0) return;
    // The row counts as free from here on although the loop still reads it, so no Open or Close
    // may push flags.
    --gFlagDepth;
    // The result of each set is not looked at: a flag whose callback refuses keeps its present
    // value and the rest are still restored.
    for (uint32_t flag = 0; flag < kvGSFCOUNT; ++flag)
        KvGameStateFlagSet(flag, gFlagStack[gFlagDepth][flag]);
}

int32_t KvGameStateFlagsDepth() { return gFlagDepth; }

// ---------------------------------------------------------------- SIMTIME

int KvSimTimePause() {
    gPauseTime = _zrgGGlobals.nGameClock;
    gPaused = true;
    return 1;
}

int KvSimTimeResume() {
    // A resume with no pause before it (the first race of the run) has no
    // paused time to make up.
    if (gPaused) {
        // Unsigned subtraction gives the right length even when the clock has wrapped past zero
        // between pause and resume.
        const uint32_t paused = _zrgGGlobals.nGameClock - gPauseTime;
        for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
            // Moving the start by the pause keeps the elapsed time unchanged. A lap begun at 1000
            // and paused at 10000 is 9000 old; resumed at 12500 its start becomes 3500, and 12500
            // - 3500 is again 9000.
            bike->lapStart += paused;
            bike->raceStart += paused;
            bike->timeLimit += paused;
        }
        // Without this a second Open, such as SIMTIME going from 1 to 2, would add the same pause
        // again.
        gPaused = false;
    }
    // Runs on every resume, also when there was no pause to make up.
    seams().ReplaySyncClock();
    return 1;
}
