// The front end's seams: calls from the front-end modules built so far into
// modules that are not part of the program yet. Each entry holds a
// stand-in until its module fills it.
#pragma once

#include <cstdint>

struct KvBanner;
struct KvControlBinding;
struct UiObj;
struct ZrObjBike;
struct ZrTrackDesc;

struct KvFrontendSeams {
    // The lap the bike is on (1 for the first); stand-in: 3, the laps whose
    // times the bike keeps.
    int32_t (*BikeGetLap)(ZrObjBike* bike);
    // The name in the bike's copy of the player settings; stand-in: the
    // local player's settings.
    const char* (*BikeGetPlayerName)(ZrObjBike* bike);
    // The course screen (its application): the track its course list has
    // selected, or null; stand-in: the track of the game data's name.
    ZrTrackDesc* (*CourseScreenGetCourse)(UiObj* application);
    // Whether its direction button shows reverse; stand-in: the game
    // data's reverse mode.
    uint32_t (*CourseScreenGetReverse)(UiObj* application);
    // The menu screens: the three volume steps (0..19) become the sound
    // levels; stand-in: nothing.
    void (*SoundLevelsApply)(int32_t music, int32_t effects, int32_t speech);
    // The rider gender the rider screen shows (1 female); stand-in: the
    // player settings' gender.
    uint32_t (*MenuRiderGenderGet)();
    // The menu open: sets the maximum of counter object `object` of the
    // screen named `screen`; stand-in: 1.
    int (*MenuInitCount)(const char* screen, int32_t object, int32_t maximum);
    // The menu open: the waving banner whose rasters the carousels draw
    // into, or null; stand-in: null.
    KvBanner* (*MenusGetBanner)();
    // The text of a control binding for the in-race help and the overlay
    // font slot it is drawn in; stand-in: an empty text in slot 5.
    const char* (*ControlDescribe)(const KvControlBinding* binding, int32_t* slot);
};

KvFrontendSeams* KvFrontendSeamsGet();
void KvFrontendSeamsReset();
