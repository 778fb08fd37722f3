/*
 * Keeps one live table of function pointers, which starts as a copy of a constant set of defaults
 * built from the small functions here. Those answer from the player settings, the game data, the
 * application's own seams or fixed values. Callers receive a pointer to the live table and may
 * replace entries in it; the reset copies the defaults back and clears the state kept beside the
 * table.
 */
#include "frontend/seams.h"

#include "frontend/menus/bindedit.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuinput.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "ui/core/ui.h"
#include "world/track/trackdesc.h"

namespace {

int32_t lapThree(ZrObjBike*) { return 3; }
const char* localPlayerName(ZrObjBike*) { return psGPlayerSettings.sName; }
ZrTrackDesc* gameDataTrack(UiObj*) { return ZrTrackDescFind(gdGCurrentGameData.sTrackName); }
uint32_t gameDataReverse(UiObj*) { return gdGCurrentGameData.bTrackReverseMode; }
void levelsNothing(int32_t, int32_t, int32_t) {}
uint32_t settingsGender() { return psGPlayerSettings.bGender; }
int countAccepted(const char*, int32_t, int32_t) { return 1; }
KvBanner* noBanner() { return nullptr; }
// The binding's text as the controls screen shows it.
const char* describe(const KvControlBinding* binding, int32_t* slot) {
    // One buffer serves each call, so the next call overwrites the text; a caller that needs it
    // longer must copy it.
    static char text[64];
    KvControlDescribe(binding, text, sizeof text, nullptr, slot);
    return text;
}

// The position of a row is its screen index: "ncourse" is row 6, with OK id 20 and cancel id 22,
// and "ndlg01" is row 17. Inserting a row would shift the screens after it. The table is writable
// because the sound index is filled in later.
KvMenuScreen gScreens[kvMENUSCREENCOUNT] = {
    {"ntitle", nullptr, 9, 11, -1},      {"nmain", nullptr, -1, 7, -1},
    {"noptions", "options", -1, 7, -1},  {"nname", "name", 15, 17, -1},
    {"nbike", "selbike", 53, 55, -1},    {"nrider", "selteam", 13, 15, -1},
    {"ncourse", "seltrack", 20, 22, -1}, {"ntrans", "seltrans", 21, 23, -1},
    {"ncontrol", "selcont", 7, 9, -1},   {"nsound", "sound", 7, 9, -1},
    {"ngraphic", "graphics", 7, 9, -1},  {"nnets", "selnconn", 7, 9, -1},
    {"nnetg", "selgame", 7, 9, -1},      {"nnet", nullptr, 137, 7, -1},
    {"nloading", nullptr, -1, -1, -1},   {"ndlgbut1", nullptr, 16, 16, -1},
    {"ndlgbut2", nullptr, 16, 18, -1},   {"ndlg01", nullptr, -1, -1, -1},
    {"ndlg02", nullptr, -1, -1, -1},     {"ndlg03", nullptr, -1, -1, -1},
    {"ndlg04", nullptr, -1, -1, -1},     {"ndlg05", nullptr, -1, -1, -1},
    {"ndlg06", nullptr, -1, -1, -1},     {"ndlg07", nullptr, -1, -1, -1},
    {"ndlg08", nullptr, -1, -1, -1},     {"ndlg09", nullptr, -1, -1, -1},
    {"ndlg10", nullptr, -1, -1, -1},     {"ndlg11", nullptr, -1, -1, -1},
    {"ndlg12", nullptr, -1, -1, -1},     {"ndlg13", nullptr, -1, -1, -1},
};

KvMenuScreen* screenRow(int32_t screen) {
    return screen >= 0 && screen < kvMENUSCREENCOUNT ? &gScreens[screen] : nullptr;
}
void nothing() {}
void screensOnly() { KvMenusRender(); }
uint32_t zero() { return 0; }
// Gives 0 for a name that has a track description, and -1 for null or an unknown name. The index
// does not identify the course: courseName ignores it and returns the current game's track,
// whatever name was looked up.
int32_t courseFind(const char* name) { return name && ZrTrackDescFind(name) ? 0 : -1; }
const char* courseName(int32_t) { return gdGCurrentGameData.sTrackName; }
int32_t firstEntry(const char*) { return 0; }
const char* noName(int32_t) { return ""; }
// Goes through KvMenuActionSet and does not touch gAction, the value that the table's own action
// entries read and write.
void lobbyWait() { KvMenuActionSet(kvMENUACTIONNETGAMEWAIT); }
int32_t noGames() { return 0; }
uint32_t gRaceStart = 0;
uint32_t raceStartGet() { return gRaceStart; }
void raceStartSet(uint32_t start) { gRaceStart = start; }
// Looks the application's entry up at each call, so one replaced there takes effect at once.
uint32_t ffOn() { return ZrAppSeamsGet()->MenusGetForceFeedbackOn(); }
float ffStrength() { return ZrAppSeamsGet()->MenusGetForceFeedbackStrength(); }
int32_t gAction = 0;
int32_t actionKept() { return gAction; }
void actionKeep(int32_t action) { gAction = action; }
void gotoNothing(int32_t) {}
UiObj* noObject(int32_t, int32_t) { return nullptr; }
void dialogueNothing(int32_t) {}
UiObj* noList(int32_t, int32_t, int32_t, char**) { return nullptr; }
void soundNothing(SnSound*) {}
uint32_t uiClock() { return uint32_t(uiGTime); }
UiObj* noCapture() { return nullptr; }

// Shared by the seven network screen callbacks: a press opens dialogue screen 17 with one button
// and no callbacks.
void networkNotYet(UiObj*) { _kvMenuDialogueBoxOpen(17, 1, nullptr, nullptr); }
// Takes a row number and returns a pointer to an object procedure, here null for every row.
int32_t (*noProc(int32_t))(UiObj*, int32_t, int32_t, void*) { return nullptr; }

// The entries must stay in the order of the struct's members, as designated initialisers require.
// An entry left out would be null, as the last three are by choice, so those need a test before a
// call.
constexpr KvFrontendSeams kStandIns = {
    .BikeGetLap = lapThree,
    .BikeGetPlayerName = localPlayerName,
    .CourseScreenGetCourse = gameDataTrack,
    .CourseScreenGetReverse = gameDataReverse,
    .SoundLevelsApply = levelsNothing,
    .MenuRiderGenderGet = settingsGender,
    .MenuInitCount = countAccepted,
    .MenusGetBanner = noBanner,
    .ControlDescribe = describe,
    .MenuScreenRow = screenRow,
    .BannerUpdate = nothing,
    .BannerRender = screensOnly,
    .SpinnyNewFrame = nothing,
    .MenuAttractStart = nothing,
    .MenuAttracting = zero,
    .CourseListFind = courseFind,
    .CourseListGetDisplayName = courseName,
    .BikeListFind = firstEntry,
    .BikeListGetName = noName,
    .RiderListFind = firstEntry,
    .RiderListGetName = noName,
    .NetGameListOpen = nothing,
    .NetLobbyOpen = lobbyWait,
    .NetSlotRefresh = nothing,
    .NetCreateFlag = zero,
    .NetLocalSlotPlayer = zero,
    .NetGameListCount = noGames,
    .NetRaceStartGet = raceStartGet,
    .NetRaceStartSet = raceStartSet,
    .BikeFFGetOn = ffOn,
    .BikeFFGetStrength = ffStrength,
    .MenuActionGet = actionKept,
    .MenuActionSet = actionKeep,
    .MenuScreenGoto = gotoNothing,
    .MenuGetObject = noObject,
    .MenuDialogueOpen = dialogueNothing,
    .MenuInitCentreList = noList,
    .MenuInitCentreListUpper = noList,
    .MenuSoundPlay = soundNothing,
    .MenuClock = uiClock,
    .MenuCapturedButton = noCapture,
    .NetServiceListOpen = networkNotYet,
    .NetServiceScreenOk = networkNotYet,
    .NetGameScreenOk = networkNotYet,
    .NetGameScreenCreate = networkNotYet,
    .NetGameScreenCancel = networkNotYet,
    .NetScreenOk = networkNotYet,
    .NetScreenCancel = networkNotYet,
    .MenuScreenProc = noProc,
    .ShadeButtonProc = nullptr,
    .NetSlotTextProc = nullptr,
    .NetSlotTypeProc = nullptr,
};

// A writable copy made from constants, so it is filled before any start-up code runs.
KvFrontendSeams gSeams = kStandIns;

}  // namespace

KvFrontendSeams* KvFrontendSeamsGet() { return &gSeams; }
// Assigns into the same object, so pointers obtained earlier from KvFrontendSeamsGet stay valid,
// but any entry a module has filled in is lost and must be set again.
void KvFrontendSeamsReset() {
    gSeams = kStandIns;
    gRaceStart = 0;
    // Sound indices go back to unregistered. The stems, sound names and button ids are not
    // restored, so a change made to those through a row pointer would last.
    for (KvMenuScreen& row : gScreens) row.entrySoundIndex = -1;
    gAction = 0;
}
