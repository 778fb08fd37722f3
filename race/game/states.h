// The race as a state machine, stepped once a frame by the run loop: the
// frame handler of the current game state runs, then the pending state is
// committed. Handlers only ask for a state (KvGameStateSet); it takes effect
// between two frames (KvGameStateApply), and when several ask in one frame
// the last one wins.
//
// The twenty game-state flags switch the race's subsystems and overlays on
// and off; each has a row of callbacks, of which Open and Close run when
// the flag is set through KvGameStateFlagSet. The flags live in the game
// data (gdGCurrentGameData.bGameStateFlags), the current state beside them.
//
// A race frame renders through the race camera, reads the game clock,
// simulates (one sub-step of object message 3 per whole hundredth of a
// second, then the once-a-frame updates), runs the per-frame services and
// shows the frame.
//
// The modules the race calls but that are not in the program yet are
// reached through the application's seams (race/app/seams.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "race/game/game_state.h"

struct ZrObj;
struct ZrObjBike;

// ---------------------------------------------------------------- states

// The pending state; nothing else happens until the next commit.
void KvGameStateSet(uint32_t state);
// Commits the pending state. When it equals the current state, nothing.
// Otherwise: every key's pressed bit is cleared, the current state's exit
// handler runs (MIDRACEMENU and HELP have one), the state changes and the
// new state's enter handler runs. The pending value stays, so a second
// commit does nothing.
void KvGameStateApply();
// The current (committed) state.
uint32_t KvGameStateGet();
// The pending state, or -1 when none was asked for since the reset.
int32_t KvGameStatePendingGet();

// For the game open: the flag stack and the results store are emptied and
// the frame statistics start afresh.
void KvGameStateReset();

// ---------------------------------------------------------------- flags

// A flag's callbacks. Open and Close answer 1, or 0 when the change is
// refused; a missing entry is null. Render and Update are called by the
// camera render and the simulation directly.
struct KvGameStateFlagCallbacks {
    int (*Open)();
    int (*Close)();
    void (*Render)();
    void (*Update)();
};

// The row of a flag, or null for an index of 20 or more.
const KvGameStateFlagCallbacks* KvGameStateFlagCallbacksGet(uint32_t flag);

// Sets a flag. A flag that holds exactly this value already: 1, nothing
// called. Otherwise the row's Open (value not 0) or Close (value 0) runs;
// when there is none, or it answers 1, the value is stored and the result
// is 1; when it answers 0 the flag keeps its value and the result is 0.
// 0 for an index of 20 or more.
int KvGameStateFlagSet(uint32_t flag, uint32_t value);
// The flag's value; 0 for an index of 20 or more.
uint32_t KvGameStateFlagGet(uint32_t flag);

enum {
    kvGAMESTATEFLAGSTACKDEPTH = 5,
};

// Saves all twenty flags when fewer than five sets are saved (a sixth push
// does nothing). Pop sets the flags of the last saved set in index order
// through KvGameStateFlagSet, so Open and Close run for every flag that
// changes; nothing when none is saved.
void KvGameStateFlagsPush();
void KvGameStateFlagsPop();
int32_t KvGameStateFlagsDepth();

// The SIMTIME callbacks. Pause notes the game clock; resume moves every
// bike's lap start, race start and time limit on by the time paused, and
// puts the replay clock back in step. Both answer 1.
int KvSimTimePause();
int KvSimTimeResume();

// ---------------------------------------------------------------- the frame

// The most simulation sub-steps of one frame. A longer frame (a stall)
// runs this many sub-steps of its own sub-step length; the rest of its
// time is not simulated.
constexpr int32_t kvSIMSUBSTEPMAX = 10;

// Reads the game clock through the platform's time event into
// _zrgGGlobals.nGameClock.
void KvGameClockRead();

// The frame time in seconds since the previous call, from the game clock
// (a clock that went back counts as 0).
void KvFrameTimeUpdate();

// The simulation of one frame: n = the frame's whole hundredths of a
// second (1 for a frame shorter than 10 ms, none for a 0 ms frame, at most
// kvSIMSUBSTEPMAX); while SIMTIME is on each sub-step sends object message
// 3 to every object with the frame time set to the sub-step's length; then,
// with the whole frame time, the overlay updates of the enabled flags,
// message 4, the ambient effects and one race-order pass (SIMTIME on), the
// race camera's messages 3 and 4, and the in-race menu's update.
void KvGameSimulate();

// One race frame: render, clock, simulate, services, show the frame.
void KvGameFrame();

// The per-frame services: window messages (a quit asks for UNLOADING and
// sets the quit flag), the replay clock, force feedback, the network (a
// lost session while racing asks for RACECLOSE and answers 0), the demo
// camera, the HUD values, sound, the screen grab and the frame statistics.
int KvGameFrameServices();

// F10 pressed since last asked: the race camera's raster goes to the Sun
// raster file "grab<n>.ras" of the program folder, n counting from 0.
void KvScreenGrab();
int32_t _kvScreenGrabGetCounter();

// Once a frame: the frame duration joins the last 100; every 100 frames
// the mean frames per second and their spread are worked out.
void KvFrameStatsUpdate();
float KvFrameStatsGetFPS();
float KvFrameStatsGetSpread();
// Forgets the samples and the previous sample's time.
void _kvFrameStatsReset();

// The race clock: the game clock minus this machine's clock offset to the
// host (0 on the host).
int32_t ZrGetRaceTime();
// Measures the clock offset at the race start (on a client); 0 when it
// can't be had.
int KvRaceClockSync();

// ---------------------------------------------------------------- the race

// With more than one bike: every bike's race progress becomes its grid
// value, its race end 0, and the race order is sorted.
void KvRaceOrderReset();
// The enter handler of RACEOPEN: riders back on their bikes, the flags of
// the game mode, the camera placed, one simulation.
void KvGridReset();
// Puts the camera 20 units behind the bike, in its previous mode. Nothing
// without a camera or a bike.
void KvCameraPlaceBehindBike(ZrObj* camera, ZrObjBike* bike);
// The frame handler of RACEOPEN: the grid, the clocks, the music, the
// replay; asks for PRERACEFLYBY (RACECLOSE when a client can't sync its
// clock; UNLOADING when the race has no bike).
void KvRaceStart();

// Enter and exit handlers.
void KvStateDefaultEnter();
void KvFlyByEnter();
void KvWaitingEnter();
void KvCountdownEnter();
void KvNormalEnter();
void KvMidRaceMenuEnter();
void KvMidRaceMenuExit();
void KvNetworkPostRaceEnter();
void KvPostRaceEnter();
void KvEndRaceMenuEnter();
void KvRaceCloseEnter();
void KvHighScoresEnter();
void KvHelpEnter();
void KvHelpExit();

// Frame handlers.
void KvWaitingFrame();
void KvNormalFrame();
void KvNetworkPostRaceFrame();
void KvPostRaceFrame();
void KvRaceCloseFrame();
void KvHelpFrame();

// The actions of the in-race menus.
void KvMenuActionRestart();
void KvMenuActionReplay();
void KvMenuActionHighScores();
void KvMenuActionQuit();
void KvMenuActionContinue();
void KvMenuActionRetire();
void KvMenuActionBack();

// ---------------------------------------------------------------- results

enum {
    kvRESULTSMAX = 40,  // bikes whose results are kept; later ones are not
};

// Keeps the race fields of every bike (up to 40) by network slot, and
// marks the store saved.
void KvResultsSave();
// Copies the kept fields back into the bikes of the same slots.
void KvResultsRestore();
int KvResultsIsSaved();
int32_t KvResultsGetCount();
// Empties the store (game open).
void _kvResultsReset();

// The times waited for in WAITINGTOSTART and POSTRACE (ms).
constexpr uint32_t kvWAITINGTIMEOUT = 120000;
constexpr uint32_t kvPOSTRACETIME = 4000;
