// The front end's seams: calls from the front-end modules built so far into
// modules that are not part of the program yet. Each entry holds a
// stand-in until its module fills it.
#pragma once

#include <cstdint>

struct KvBanner;
struct SnSound;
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

    // The menu core, for the lobby and the screens' object procedures.
    // The pending menu action; stand-in: a value kept here.
    int32_t (*MenuActionGet)();
    void (*MenuActionSet)(int32_t action);
    // Shows the screen of the index (goto); stand-in: nothing.
    void (*MenuScreenGoto)(int32_t screen);
    // The object of the id under the root of the screen of the index, or
    // null; stand-in: null.
    UiObj* (*MenuGetObject)(int32_t screen, int32_t id);
    // Opens the dialogue panel of the screen index without buttons;
    // stand-in: nothing.
    void (*MenuDialogueOpen)(int32_t screen);
    // Fills the list object with the strings and centres it (the second
    // upper-cases the strings in place first): the list, or null when the
    // object is absent; stand-ins: null.
    UiObj* (*MenuInitCentreList)(int32_t screen, int32_t id, int32_t count, char** strings);
    UiObj* (*MenuInitCentreListUpper)(int32_t screen, int32_t id, int32_t count, char** strings);
    // Plays the sound as the single menu sound; stand-in: nothing.
    void (*MenuSoundPlay)(SnSound* sound);
    // The menu clock (milliseconds) the shade blink follows; stand-in: the
    // UI clock.
    uint32_t (*MenuClock)();
    // The control-binding editor: the button whose binding is being
    // captured, or null; stand-in: null.
    UiObj* (*MenuCapturedButton)();
};

KvFrontendSeams* KvFrontendSeamsGet();
void KvFrontendSeamsReset();
