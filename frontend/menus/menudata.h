// The menu settings file and the menus' selection lists.
//
// "menudata.ini" in the program folder keeps the player's and the game's
// settings as a property-list text file: 57 "name=value" lines, each ended
// by CR LF. The settings live in the global records (psGPlayerSettings,
// gdGCurrentGameData, _zrgGGlobals) and, for the few only the menus read,
// in the record below. KvMenusDataOpen gives everything its default and
// reads the file at application open; KvMenusDataClose writes it back at
// application close.
//
// The selection lists hold the menu data of the visible tracks and bikes
// and of every rider, in description-list order; the menus address them
// 1-based. KvMenusDataRebuild makes them, with the carousels that show
// them, whenever the menus open and whenever the player name changes.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ZrBikeDescMenuData;
struct ZrRiderDescMenuData;
struct ZrTrackDescMenuData;

// The settings only the menus and the run loop read.
struct KvMenuSettings {
    uint32_t bPreLoadMenuResources;
    uint32_t bFirstRun;
    uint32_t bUseGraphicsScreen;
    uint32_t bUseTitleScreen;
    int32_t nRunMode;  // 0 Menus, 1 Demo, 2 Arcade, 3 Marketing
    uint32_t bForceFeedbackOn;
    float fForceFeedbackStrength;  // 0..1
};

KvMenuSettings* KvMenuSettingsGet();

// The file's name and its number of keys.
#define kvMENUDATAFILENAME "menudata.ini"
constexpr int32_t kvMENUDATAKEYS = 57;

// Defaults, then the file (1 also when the file cannot be read).
int KvMenusDataOpen();
// Writes the file: 1, or 0 when it could not be written (the old file is
// then left as it was).
int KvMenusDataClose();
// Reads (flag 1) or writes (flag 0) the file: 1, or 0 when it cannot be
// read or written. Values read are brought into their ranges.
int _kvMenusDataIO(int32_t read);

// ---------------------------------------------------------------- selection lists

// Each list holds at most as many entries as a carousel has slots.
constexpr int32_t kvMENULISTMAX = 40;

struct KvMenuSelectionLists {
    ZrTrackDescMenuData* courses[kvMENULISTMAX];
    int32_t numCourses;
    ZrBikeDescMenuData* bikes[kvMENULISTMAX];
    int32_t numBikes;
    ZrRiderDescMenuData* riders[kvMENULISTMAX];
    int32_t numRiders;
};

KvMenuSelectionLists* KvMenuListsGet();

// Lists and carousels freed, the progress store reopened for the player
// name, the lists built, the menu counters' maxima set and the carousels
// made. 1, or 0 on failure.
int KvMenusDataRebuild();
// 1, or 0 (after a message box) when a list would be unusable.
int _kvMenuListsBuild();
// Frees the menu data of every listed description and empties the lists.
void KvMenuListsClose();

// A player's name as it is kept: cut to size (with its terminator), upper
// case; anything but a letter, a digit or a space becomes 'X'.
void KvMenuCleanPlayerName(char* name, uint32_t size);

// 1-based index of the first entry whose description name equals the name
// exactly; courses -1 when none, bikes and riders 1 (the first entry).
int32_t KvCourseListFind(const char* name);
int32_t KvBikeListFind(const char* name);
int32_t KvRiderListFind(const char* name);
// Copies the entry's description name (out: at least 20 bytes); "Invalid"
// for an index outside 1..count.
void KvCourseListGetName(int32_t index, char* name);
void KvBikeListGetName(int32_t index, char* name);
void KvRiderListGetName(int32_t index, char* name);
// The course entry's display name; "" for an index outside 1..count.
const char* KvCourseListGetDisplayName(int32_t index);

// The race's view of the settings (the application's seams).
int32_t KvMenusGetRunMode();
uint32_t KvMenusGetForceFeedbackOn();
void KvMenusSetForceFeedbackOn(uint32_t on);
float KvMenusGetForceFeedbackStrength();
