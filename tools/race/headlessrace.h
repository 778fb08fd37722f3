// A race on the sample data without a display, on a fixed clock: the
// platform clock moves on 40 ms at each frame's render, the countdown ends
// 3000 ms after it opens, and a driver can ride the player bike round the
// track (toward the gate after the next, full throttle, off it into bends).
// The data kit records its demos from such a race; the tests run the game's
// replays, ghosts and the marketing demo on it.
//
// Over a started engine (KtEngineStart). One race at a time.
#pragma once

#include <cstdint>

struct ZrObjBike;

// Reads the installation settings of the folder (the program folder and
// data root holding the sample data), fills the world's seams and the
// display stand-ins (no sound), opens the description lists and installs
// the clock. 1 / 0 (nothing stays open then).
int KtHeadlessRaceOpen(const char* folder);
// Closes the game when open, the lists and the seams; the event handler
// goes back.
void KtHeadlessRaceClose();

// The game opened on the track in the game mode, its states run to NORMAL
// (at most 400 frames). 1 / 0.
int KtHeadlessRaceStart(const char* track, uint32_t mode);
// The game open only (the states are the caller's).
int KtHeadlessRaceOpenGame(const char* track, uint32_t mode);
// What KtHeadlessRaceOpenGame sets before the game opens: the game data of
// a race on the track in the mode (view distance 100, no computer riders,
// the object and bike lists empty), and the player's choice of the sample
// bike and rider under the name "Ann".
void KtHeadlessRaceGameDataSet(const char* track, uint32_t mode);
void KtHeadlessRacePlayerSet();
// One frame of the current state, then the state commit.
void KtHeadlessRaceFrame();
// Two pieces of the open, for race set-ups of their own. The game's display
// stand-ins: camera rasters in memory, every display mode found and taken,
// no sound.
void KtHeadlessRaceDisplayInstall();
// The single machine's start in the app's seams: ready at once, the
// countdown ending 3000 ms of game clock after it opens.
void KtHeadlessRaceCountdownInstall();
// The driver on or off (off at the start).
void KtHeadlessRaceDrive(int on);
// The driver's controls for a bike (the player's controls read).
void KtHeadlessRaceDriver(ZrObjBike* bike);
