// Object procedures of the menu screens: behaviour that single objects
// of the screens need beyond their UI class. Each has the class-procedure
// signature, does its own part of a few messages and passes every message
// (after or instead of its own work) to the procedure of the object's
// class. The open of the menus installs them by screen and object id.
//
// A procedure that reads a selection-list entry at "counter + 1" finds no
// entry outside 1..count (the lobby's course counter is -2 for a course
// this machine lacks, a rebuild may shorten a list): nothing is drawn or
// played and such an entry is neither accessible nor usable.
//
// Main thread only, inside the menus' render and event handling.
#pragma once

#include <cstdint>

struct UiObj;

// Pictures (on uiRENDERRASTER; the rest to the Static class).
int32_t KvMenuLoadingPictureProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuRiderPictureProc(UiObj* object, int32_t message, int32_t a, void* b);

// Screen objects (on uiRENDER, before the Base class).
int32_t KvMenuBikeViewProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuBikeScreenProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuCourseScreenProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuLobbyScreenProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuNameScreenProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuRiderScreenProc(UiObj* object, int32_t message, int32_t a, void* b);

// Carousel counters (the Count class).
int32_t KvMenuNameCarouselProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuBikeCarouselProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuRiderCarouselProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuCourseCarouselProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuLobbyTrackProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuLobbyBikeProc(UiObj* object, int32_t message, int32_t a, void* b);
// The lobby's difficulty (the Radio Group class).
int32_t KvMenuLobbyDifficultyProc(UiObj* object, int32_t message, int32_t a, void* b);

// Volume sliders (the Count class).
int32_t KvMenuMusicSliderProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuEffectsSliderProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t KvMenuSpeechSliderProc(UiObj* object, int32_t message, int32_t a, void* b);

// The shade behind a button (the Shade class). The shade's first user word
// holds the id of its button, found in the shade's own screen.
int32_t KvMenuShadeButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
// A capture starts: the captured button's shade blinks from phase 0.
void KvMenuShadeBlinkRestart();

// ---------------------------------------------------------------- helpers

// Hide: the object disabled (neither drawn nor active); otherwise it
// blinks with the shared state, which changes when more than 300 ms have
// passed since its last change.
void KvMenuLockBlink(UiObj* object, int32_t hide);

// The bike screen's and the lobby's stat displays: four counters count
// one unit per 100 ms toward the bike's stat values, staggered by 75 ms;
// their bars are grey for a bike that is not accessible, red otherwise.
struct KvMenuStats {
    int32_t targets[4];
    uint32_t nextTimes[4];
    int32_t done;
    UiObj* counters[4];
    UiObj* bars[8];
};
enum KvMenuStatsBlock : int32_t {
    kvMENUSTATSBIKE = 0,
    kvMENUSTATSLOBBY = 1,
};
KvMenuStats* KvMenuStatsGet(int32_t block);
void KvMenuStatsStart(int32_t block, int32_t index, int32_t accessible);
void KvMenuStatsStep(int32_t block);

// The clock (milliseconds) of the lock blink and the stats; null: the
// system clock.
void _kvScreenProcsSetClock(uint32_t (*clock)());
// The blink and stats states back to their start.
void _kvScreenProcsReset();
