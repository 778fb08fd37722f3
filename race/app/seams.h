// The application's seams: the modules that the application main, its
// open and close lists, the run loop and the event handler call, but that
// are not part of the program yet (the rendering back end, the race world's
// descriptions, the front end, the sound library's callers, the rest of
// the race core).
//
// Each is one entry of the table below. Until its module exists the entry
// holds a stand-in: openers succeed, closers and the rest do nothing. When
// a module is built, it either takes the call over directly in the caller
// (the entry then goes) or fills its entries at program start:
//     ZrAppSeamsGet()->MenusOpen = KvMenusOpen;
//
// A few stand-ins do a little more, so that the program runs whole without
// the module:
// - PropsRead reads "name=value" settings files itself (see ZrProp);
// - MenusRun sets the quit flag (there are no menus to run);
// - CameraGetRaster answers the main raster.
//
// The game-state entries and the frame handlers by state are the race's
// own (race/game/states.h); they stay entries so that the run loop can be
// tested with recording ones.
#pragma once

#include <cstdint>

struct BaPath;
struct BaRaster;
struct BaVector;
struct KvHighScoreTable;
struct ZrObj;
struct ZrObjBike;
struct ZrTrackDesc;
struct ZrWaypoint;
struct ZrFlyByPath;

// ---------------------------------------------------------------- settings files

// A setting bound to its owner's variable, for PropsRead. The types are
// those of the UI library's property lists.
enum ZrPropType : int32_t {
    zrPROPINTEGER = 0,  // int32_t
    zrPROPREAL = 1,     // float
    zrPROPBOOL = 2,     // uint32_t: "TRUE" in any letter case is 1, any other text 0
    zrPROPSTRING = 3,   // char[size]: a longer value is cut to size - 1 characters
    zrPROPLIST = 6,     // int32_t chosen by exact name from the values
};

struct ZrPropValue {
    int32_t value;
    const char* name;
};

struct ZrProp {
    const char* name;  // compared exactly
    int32_t type;      // ZrPropType
    void* variable;
    uint32_t size;  // String: bytes of the buffer, terminator included
    const ZrPropValue* values;  // List
    int32_t valueCount;
};

// The longest line a settings file holds (the rest of a longer line is
// taken as a line of its own).
constexpr uint32_t zrPROPLINESIZE = 500;

// ---------------------------------------------------------------- the table

struct ZrAppSeams {
    // Rendering back end.
    int (*RendererOpen)();  // binds the pipeline renderer (BaRendererOpen)

    // UI library: reads a "name=value" file into the variables; 1 when the
    // file could be opened, 0 when not.
    int (*PropsRead)(const ZrProp* props, int32_t count, const char* fileName);

    // Race world.
    int (*ScreenQuadOpen)();
    void (*ScreenQuadClose)();
    int (*TexDictionaryOpen)();
    void (*TexDictionaryClose)();
    int (*BikeDescOpen)();
    void (*BikeDescClose)();
    int (*RiderDescOpen)();
    void (*RiderDescClose)();
    int (*TrackDescOpen)();
    void (*TrackDescClose)();
    int (*CommonDatabaseOpen)();
    void (*CommonDatabaseClose)();
    int (*AnimationOpen)();
    void (*AnimationClose)();
    // The CD track of a track's music (stand-in: 0).
    int32_t (*TrackDescGetMusicTrack)(ZrTrackDesc* track);

    // Front end.
    int (*MenusDataOpen)();  // defaults, then the menu settings file
    void (*MenusDataClose)();  // writes the menu settings file
    int32_t (*MenusGetRunMode)();  // 0 Menus, 1 Demo, 2 Arcade, 3 Marketing (stand-in: 0)
    uint32_t (*MenusGetForceFeedbackOn)();  // the ForceFeedbackOn setting (stand-in: 0)
    void (*MenusSetForceFeedbackOn)(uint32_t on);
    float (*MenusGetForceFeedbackStrength)();
    int (*OverlayBusyOpen)();  // the loading screen
    void (*OverlayBusyClose)();
    void (*OverlayBusyClear)();
    void (*OverlayBusyStart)();
    void (*OverlayBusyStop)();
    void (*OverlayBusyTick)(const char* text);  // the target of ZrDebugMessage
    int (*StringResourcesOpen)();
    void (*StringResourcesClose)();
    int (*MedalsAppOpen)();
    void (*MedalsAppClose)();
    int (*RewardOpen)(const char* playerName);
    void (*RewardClose)();
    void (*IntroLogosPlay)();
    void (*ExitLogosPlay)();
    int (*MenusOpen)();
    void (*MenusRun)();  // until a race is started or the program is to end
    void (*MenusClose)();

    // Race core: network, force feedback, controls.
    int (*NetworkAppOpen)();
    void (*NetworkAppClose)();
    int (*BikeFFOpen)();
    void (*BikeFFSetStrength)(float strength);
    void (*BikeFFClose)();
    // Events 3 to 7 (mouse buttons, mouse move), with the handler's arguments.
    void (*ControlsMouseEvent)(int32_t event, void* data, void* param, int32_t value);
    void (*ControlsSuspend)();
    void (*ControlsResume)();
    // The in-race menu's keys (the bike's first three control values) into
    // the menu's Prev, Next and Select (KvControlsMenuInput; stand-in: nothing).
    void (*ControlsMenuInput)(ZrObjBike* bike, int32_t menu);

    // Race core: game states (race/game/states.h).
    void (*GameStateSet)(uint32_t state);  // the pending state
    void (*GameStateApply)();              // the pending state takes effect
    uint32_t (*GameStateGet)();

    // Race core: game open and close (KvGameOpen, KvGameClose), and the frame handlers by
    // state (race/game/states.h).
    int (*GameOpen)();
    void (*GameClose)();
    void (*RaceStartFrame)();      // RACEOPEN
    void (*GameFrame)();           // PRERACEFLYBY, COUNTDOWN, MIDRACEMENU, ENDRACEMENU, HIGHSCORES
    void (*WaitingFrame)();        // WAITINGTOSTART
    void (*RacingFrame)();         // NORMAL
    void (*NetworkPostRaceFrame)();  // NETWORKPOSTRACE
    void (*PostRaceFrame)();       // POSTRACE
    void (*RaceCloseFrame)();      // RACECLOSE
    void (*HelpFrame)();           // HELP

    // Race core: the marketing demo script. Open reads the script and must
    // answer 0 when it is missing or holds no command.
    int (*MarketingDemoOpen)();
    void (*MarketingDemoEnter)();
    void (*MarketingDemoUpdate)();
    void (*MarketingDemoClose)();

    // Race core: benchmark and retail-demo runs (ZrProfileRun,
    // ZrRetailDemoRun).
    void (*ProfileRun)(int32_t automatic);
    void (*RetailDemoRun)();

    // Front end: the in-race overlays and menus behind the game-state flags.
    // Open answers 1, or 0 when the overlay can't be shown.
    int (*LogosOpen)();
    void (*LogosClose)();
    void (*LogosRender)();
    void (*LogosUpdate)();
    int (*CreditsOpen)();
    void (*CreditsClose)();
    void (*CreditsRender)();
    void (*CreditsUpdate)();
    int (*OverlayRaceOpen)();  // the race result overlay
    void (*OverlayRaceClose)();
    void (*OverlayRaceUpdate)();
    int (*OverlayHighScoreShow)();
    void (*OverlayHighScoreHide)();
    void (*OverlayHighScoreRender)();
    void (*OverlayHighScoreUpdate)();
    int (*InGameMenuOpen)();
    void (*InGameMenuClose)();
    void (*InGameMenuRender)();
    void (*InGameMenuUpdate)();
    int (*InGameHelpOpen)();
    void (*InGameHelpClose)();
    void (*InGameHelpRender)();
    // In the COUNTDOWN state the update sets NORMAL 3000 ms after the open.
    int (*OverlayCountdownOpen)();
    void (*OverlayCountdownClose)();
    void (*OverlayCountdownRender)();
    void (*OverlayCountdownUpdate)();
    // 0 end-race, 1 mid-race, 2 network mid-race, 3 network end-race,
    // 4 high scores.
    void (*MenuSetIndex)(int32_t menu);
    void (*OverlaysUpdate)();  // the HUD values, once a frame
    // For the race camera's render: the HUD, and the results list while
    // RACESTATS is on (its flag row has no render entry).
    void (*OverlaysRender)();
    void (*OverlayRaceStatsRender)();
    // A finished race: label "ARCADE" or "TIME", direction 'F' or 'B',
    // difficulty 'E', 'M' or 'H'.
    void (*RewardRulesApply)(ZrTrackDesc* track, const char* label, int32_t score, char direction,
                             char difficulty);
    void (*MenusCheckHiScores)();  // the player's times into the track's tables

    // Race world: the track's race data and effects.
    // The place and direction of a grid slot; progress, when given, is the
    // bike's track distance to set. The waypoint behind the place, or null.
    ZrWaypoint* (*TrackDescGetStartPosition)(ZrTrackDesc* track, int32_t slot, BaVector* position,
                                             BaVector* direction, float* progress);
    // The next checkpoint of the track's first waypoint (stand-in: null).
    ZrWaypoint* (*TrackDescGetFirstCheckpoint)(ZrTrackDesc* track);
    float (*TrackDescGetTurboTime)(ZrTrackDesc* track);    // turbo seconds at the start
    int32_t (*TrackDescGetStartTime)(ZrTrackDesc* track);  // ms of the first time limit
    // The fly-by of the direction, or null when the track has none.
    ZrFlyByPath* (*TrackDescGetFlyByPath)(ZrTrackDesc* track, uint32_t reverse);
    void (*AmbientEffectsUpdate)();
    // The parts of a track's race load and purge that are built later: its
    // animations and the track effects (stand-ins: open succeeds, close does
    // nothing).
    int (*TrackAnimationsOpen)(ZrTrackDesc* track);
    void (*TrackAnimationsClose)(ZrTrackDesc* track);
    int (*TrackEffectsOpen)(ZrTrackDesc* track);
    void (*TrackEffectsClose)(ZrTrackDesc* track);
    void (*SpeechPlay)(int32_t sample, int32_t queued);  // the announcer
    void (*AmbientSetFrequency)(float hertz);  // the player's engine frequency

    // Front end: a track's high-score tables and medals. A table is
    // kvHIGHSCORETABLESIZE bytes whose first word is its changed flag; the
    // stand-ins read and write those bytes as they stand, in the entry
    // "%shs%c%s.dat" (folder, kind 'r' race or 'l' lap, "fwd" or "rev" by
    // the game data's reverse mode). Read: null when the entry is missing
    // or short. Write: 1 / 0.
    KvHighScoreTable* (*HighScoreRead)(const char* folder, char kind);
    KvHighScoreTable* (*HighScoreCreate)();  // zeroed
    int (*HighScoreWrite)(const char* folder, KvHighScoreTable* table, char kind);
    void (*HighScoreDestroy)(KvHighScoreTable* table);
    // Fills the track's six medals (stand-in: none).
    void (*RewardGetMedals)(ZrTrackDesc* track, int32_t* medals);

    // Race core: the network race.
    void (*NetworkGameUpdate)();  // every bike sends its state
    void (*NetworkGameSendGrid)();
    void (*NetworkGameSendReadyToStart)();  // the host answers with the countdown
    void (*NetworkGameSendRaceEnd)(ZrObjBike* bike);
    void (*NetworkGameSendRaceClose)();  // to all and to itself: RACECLOSE

    // Race core: the race camera, the pre-race fly-by and the demo camera
    // (race/replay/demo_camera.h, the defaults).
    void (*CameraRender)(ZrObj* camera);
    void (*CameraSetMode)(ZrObj* camera, int32_t mode);
    int32_t (*CameraGetPreviousMode)(ZrObj* camera);
    int32_t (*CameraGetMode)(ZrObj* camera);  // 0: the in-bike view (stand-in: 1)
    BaRaster* (*CameraGetRaster)(ZrObj* camera);  // the raster its engine camera draws into
    ZrObj* (*CameraGetTarget)(ZrObj* camera);  // the object followed (stand-in: the player bike)
    int (*DemoOpen)();
    void (*DemoClose)();
    void (*DemoUpdate)();

    // Race core: bikes and replays (race/replay/replay.h, the defaults).
    void (*BikeRespawn)(ZrObjBike* bike);
    void (*ReplaySyncClock)();
    void (*ReplayClockUpdate)();
    void (*ReplayReset)();      // recording starts afresh
    void (*ReplayPlayStart)();  // the recording (or the ghost) plays
    int (*TimeTrialOpen)();     // loads the ghost
    int (*TimeTrialClose)();    // saves the ghost

    // Front end: strings drawn in an overlay font, centred on their point
    // (stand-in: none can be made), and the blanking of the eight network
    // lobby slots.
    void* (*OverlayStringCreate)(int32_t font, const char* text);
    void (*OverlayStringRender)(void* string, float x, float y);
    void (*OverlayStringDestroy)(void* string);
    void (*NetSlotResetAll)();
};

// The bytes of a high-score table.
constexpr uint32_t kvHIGHSCORETABLESIZE = 400;

// The table in force (never null).
ZrAppSeams* ZrAppSeamsGet();
// Puts every stand-in back.
void ZrAppSeamsReset();

// The stand-in settings reader: reads the file through an engine read
// stream, line by line (a line ends at CR, LF or the end of the file;
// empty lines are skipped), splits each at its first '=' and sets the
// property of exactly that name from the text after it (nothing trimmed).
// Integer reads as C's "%i" and Real as "%f" (a text that is no number
// leaves the value); String is cut to its buffer. 1 when the file could be
// opened, 0 when not.
int _zrPropsReadStandIn(const ZrProp* props, int32_t count, const char* fileName);
