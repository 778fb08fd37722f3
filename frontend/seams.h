// The front end's seams: calls from the front-end modules built so far into
// modules that are not part of the program yet. Each entry holds a
// stand-in until its module fills it.
#pragma once

#include <cstdint>

struct KvBanner;
struct KvControlBinding;
struct SnSound;
struct UiObj;
struct ZrObjBike;
struct ZrTrackDesc;
struct KvMenuScreen;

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
    // font slot it is drawn in; stand-in: the controls screen's text (KvControlDescribe).
    const char* (*ControlDescribe)(const KvControlBinding* binding, int32_t* slot);

    // The menus' screen table: the row of a screen index 0..29, or null.
    // Stand-in: the fixed stems, entry sounds and OK / cancel ids.
    KvMenuScreen* (*MenuScreenRow)(int32_t screen);
    // The waving banner drawn behind the screens. Stand-in render: the
    // screens alone (KvMenusRender); update does nothing.
    void (*BannerUpdate)();
    void (*BannerRender)();
    // The carousels' frame start; stand-in: nothing.
    void (*SpinnyNewFrame)();
    // The idle attract run: start, and whether it runs now (its sounds are
    // silent). Stand-ins: nothing, 0.
    void (*MenuAttractStart)();
    uint32_t (*MenuAttracting)();
    // The selection lists: index of a name (-1 none; stand-ins: course
    // list: the track descriptions; bike and rider lists: 0) and the name
    // or display name of an index (stand-ins: the course's name, "" for the
    // bike and rider).
    int32_t (*CourseListFind)(const char* trackName);
    const char* (*CourseListGetDisplayName)(int32_t index);
    int32_t (*BikeListFind)(const char* name);
    const char* (*BikeListGetName)(int32_t index);
    int32_t (*RiderListFind)(const char* name);
    const char* (*RiderListGetName)(int32_t index);
    // The network lobby: the game list and the lobby screens' openers
    // (stand-in lobby open: the lobby wait action), the slot refresh, the
    // create flag, the network player of the local machine's slot (0 for
    // none), the number of games listed, and the race-start flag that the
    // start message sets (stand-in: a flag of its own).
    void (*NetGameListOpen)();
    void (*NetLobbyOpen)();
    void (*NetSlotRefresh)();
    uint32_t (*NetCreateFlag)();
    uint32_t (*NetLocalSlotPlayer)();
    int32_t (*NetGameListCount)();
    uint32_t (*NetRaceStartGet)();
    void (*NetRaceStartSet)(uint32_t start);
    // Force feedback as the controls screen shows it; stand-ins: the
    // ForceFeedbackOn setting and its strength.
    uint32_t (*BikeFFGetOn)();
    float (*BikeFFGetStrength)();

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
    // The network lobby's screens and the screen objects' procedures, which
    // the menus' open binds. Callbacks of the table's rows: the main
    // screen's network button (row 11), the service list's OK (18), the
    // game list's OK, create and cancel (20-22), the lobby's OK and cancel
    // (23, 24); stand-ins: the one-button notice (dialogue 17).
    void (*NetServiceListOpen)(UiObj* button);
    void (*NetServiceScreenOk)(UiObj* button);
    void (*NetGameScreenOk)(UiObj* button);
    void (*NetGameScreenCreate)(UiObj* button);
    void (*NetGameScreenCancel)(UiObj* button);
    void (*NetScreenOk)(UiObj* button);
    void (*NetScreenCancel)(UiObj* button);
    // The object procedure of row 0..18 of the open's procedure table (row
    // 8, the name field, is the menus' own), the shade procedure and the
    // lobby slots' text and type procedures; stand-ins: null, the objects
    // keep their class procedures.
    int32_t (*(*MenuScreenProc)(int32_t row))(UiObj*, int32_t, int32_t, void*);
    int32_t (*ShadeButtonProc)(UiObj*, int32_t, int32_t, void*);
    int32_t (*NetSlotTextProc)(UiObj*, int32_t, int32_t, void*);
    int32_t (*NetSlotTypeProc)(UiObj*, int32_t, int32_t, void*);
};

// One row of the menus' screen table.
struct KvMenuScreen {
    const char* stem;        // the file is "<stem>.ui" in the screens folder
    const char* entrySound;  // null: none
    int32_t okId, cancelId;  // -1: none
    int32_t entrySoundIndex; // in uiGSoundRegister, -1 until registered
};
constexpr int32_t kvMENUSCREENCOUNT = 30;

KvFrontendSeams* KvFrontendSeamsGet();
void KvFrontendSeamsReset();
