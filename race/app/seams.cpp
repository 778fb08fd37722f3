/*
 * Supplies the table of function pointers through which the application calls its modules, and a
 * reader for settings files. The table in force starts as a copy of a constant default table;
 * callers change its entries through the pointer they are given, and a reset copies the defaults
 * back. Some defaults only return a fixed answer, some do small real work such as high-score
 * files, and others forward to race, camera and replay functions. The settings reader gathers
 * characters into lines, finds the property a line names and converts the text to that property's
 * type.
 */
#include "race/app/seams.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/memory/memory.h"
#include "engine/renderer/renderer.h"
#include "engine/streams/streams.h"
#include "platform/shell/events.h"
#include "race/ai/ai.h"
#include "race/app/globals.h"
#include "race/bike/bike_ff.h"
#include "race/camera/camera.h"
#include "race/controls/controls.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/game_state.h"
#include "world/descriptions/descriptions.h"
#include "race/game/states.h"
#include "race/replay/demo_camera.h"
#include "race/replay/replay.h"
#include "race/net/network.h"

namespace {

// Read afresh at each call, so high-score names follow the direction set in the game data at that
// moment.
uint32_t raceIsReverse() { return gdGCurrentGameData.bTrackReverseMode; }

// ---------------------------------------------------------------- stand-ins

int openNothing() { return 1; }
// Shared by entries that take and return nothing, so it stands in for render, update and start
// calls as well as closers.
void closeNothing() {}
void tickNothing(const char*) {}
int rewardOpenNothing(const char*) { return 1; }
int32_t noMusicTrack(ZrTrackDesc*) { return 0; }
int32_t runModeMenus() { return 0; }
uint32_t forceFeedbackOff() { return 0; }
void forceFeedbackSetNothing(uint32_t) {}
float noStrength() { return 0.0f; }
// Until the front end is in the program: the menu settings' defaults of the
// player (its bindings above all).
int menusDataDefaults() {
    // A reference to the global settings, so the assignments below take effect at once; a later
    // settings read can override them.
    KvPlayerSettings& p = psGPlayerSettings;
    p.nPlayerType = 0;
    p.nReserved52 = 0;
    p.nGearType = 0;
    p.sBikeName[0] = '\0';
    p.sRiderName[0] = '\0';
    std::snprintf(p.sName, sizeof p.sName, "%s", "PLAYER1");
    // The last three controls share code 148, so one key drives all three until they are bound
    // apart.
    const uint32_t keys[kvCONTROLCOUNT] = {149, 150, 172, 174, 147, 148, 148, 148};  // KvControl order
    for (int32_t c = 0; c < kvCONTROLCOUNT; ++c)
        *KvPlayerSettingsGetBinding(&p, c) = KvControlBinding{piEVENTKEYDOWN, keys[c], 0.0f, 1};
    gdGCurrentGameData.sTrackName[0] = '\0';
    return 1;
}

// Without the menus there is nothing to run: the program ends.
void menusRunQuit() {
    // Only raises the flag and returns; the caller has to look at bQuit for the program to end.
    PiDebugPrint("No menus to run: the program ends\n");
    _zrgGGlobals.bQuit = 1;
}

void gameClose() { KvGameClose(); }


void menuIndexNothing(int32_t) {}
void rewardNothing(ZrTrackDesc*, const char*, int32_t, char, char) {}
// Null is returned with position, direction and progress left unwritten, so a caller must not read
// them without having set them itself.
ZrWaypoint* noStartPosition(ZrTrackDesc*, int32_t, BaVector*, BaVector*, float*) { return nullptr; }
ZrWaypoint* noCheckpoint(ZrTrackDesc*) { return nullptr; }
float noTurboTime(ZrTrackDesc*) { return 0.0f; }
int32_t noStartTime(ZrTrackDesc*) { return 0; }
ZrFlyByPath* noFlyByPath(ZrTrackDesc*, uint32_t) { return nullptr; }
int trackOpenNothing(ZrTrackDesc*) { return 1; }
void trackCloseNothing(ZrTrackDesc*) {}
void noMedals(ZrTrackDesc*, int32_t* medals) {
    // A null array is accepted; otherwise it must have room for six values.
    if (medals)
        for (int i = 0; i < 6; ++i) medals[i] = 0;
}

// The high-score entry of a kind for the race's direction.
bool highScoreName(char* name, size_t size, const char* folder, char kind) {
    // Folder "a/", kind 'l' and a reversed race give "a/hslrev.dat". No separator is added, so the
    // folder has to end in its own, and a null folder gives the bare name.
    const int n = std::snprintf(name, size, "%shs%c%s.dat", folder ? folder : "", kind,
                                raceIsReverse() ? "rev" : "fwd");
    // snprintf returns the length the full name needs, so a result equal to or above the size
    // means it was cut. Such a name is refused rather than used to open a different file.
    return n > 0 && size_t(n) < size;
}

KvHighScoreTable* highScoreCreate() {
    // The zeroing also clears the changed flag in the first word. The caller owns the table and
    // gives it back through highScoreDestroy.
    return static_cast<KvHighScoreTable*>(BaMemoryAllocateZeroed(1, kvHIGHSCORETABLESIZE));
}

KvHighScoreTable* highScoreRead(const char* folder, char kind) {
    // The part after the folder takes 10 characters and the terminator one, which leaves 589 for
    // the folder.
    char name[600];
    if (!highScoreName(name, sizeof name, folder, kind)) return nullptr;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) return nullptr;
    KvHighScoreTable* table = highScoreCreate();
    // If the allocation fails nothing is read, and if the read answers 0 the table is freed. Both
    // ways still reach the close below and return null.
    if (table && !BaStreamRead(stream, table, kvHIGHSCORETABLESIZE)) {
        BaMemoryFree(table);
        table = nullptr;
    }
    BaStreamClose(stream, nullptr);
    return table;
}

int highScoreWrite(const char* folder, KvHighScoreTable* table, char kind) {
    char name[600];
    // A missing table or an overlong name is refused before the stream is opened for writing.
    if (!table || !highScoreName(name, sizeof name, folder, kind)) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    if (!stream) return 0;
    // The result is kept rather than returned at once, because the stream has to be closed after a
    // failed write too.
    const bool wrote = BaStreamWrite(stream, table, kvHIGHSCORETABLESIZE) != 0;
    // The close stands first in the condition so that it runs whatever the write did; 1 needs both
    // to succeed.
    return BaStreamClose(stream, nullptr) && wrote ? 1 : 0;
}

void highScoreDestroy(KvHighScoreTable* table) { BaMemoryFree(table); }

void speechNothing(int32_t, int32_t) {}
void bikeNothing(ZrObjBike*) {}
// The camera passed in is ignored. The cast relies on a bike being usable as a ZrObj at the same
// address, and without a player bike the answer is null.
ZrObj* cameraTargetPlayer(ZrObj*) { return reinterpret_cast<ZrObj*>(_zrgGGlobals.opPlayerBike); }

// Designated initialisers must follow the order of the members in ZrAppSeams, so a new entry goes
// at the matching place here. One left out would be a null pointer and crash its caller. The
// lambdas capture nothing, which lets them convert to plain function pointers; they fit a function
// to the entry's signature, as where the mouse entry drops two of its four arguments.
constexpr ZrAppSeams kStandIns = {
    .RendererOpen = BaRendererOpen,
    .PropsRead = _zrPropsReadStandIn,
    .ScreenQuadOpen = openNothing,
    .ScreenQuadClose = closeNothing,
    .TexDictionaryOpen = openNothing,
    .TexDictionaryClose = closeNothing,
    .BikeDescOpen = openNothing,
    .BikeDescClose = closeNothing,
    .RiderDescOpen = openNothing,
    .RiderDescClose = closeNothing,
    .TrackDescOpen = openNothing,
    .TrackDescClose = closeNothing,
    .CommonDatabaseOpen = openNothing,
    .CommonDatabaseClose = closeNothing,
    .AnimationOpen = openNothing,
    .AnimationClose = closeNothing,
    .TrackDescGetMusicTrack = noMusicTrack,
    .MenusDataOpen = menusDataDefaults,
    .MenusDataClose = closeNothing,
    .MenusGetRunMode = runModeMenus,
    .MenusGetForceFeedbackOn = forceFeedbackOff,
    .MenusSetForceFeedbackOn = forceFeedbackSetNothing,
    .MenusGetForceFeedbackStrength = noStrength,
    .OverlayBusyOpen = openNothing,
    .OverlayBusyClose = closeNothing,
    .OverlayBusyClear = closeNothing,
    .OverlayBusyStart = closeNothing,
    .OverlayBusyStop = closeNothing,
    .OverlayBusyTick = tickNothing,
    .StringResourcesOpen = openNothing,
    .StringResourcesClose = closeNothing,
    .MedalsAppOpen = openNothing,
    .MedalsAppClose = closeNothing,
    .RewardOpen = rewardOpenNothing,
    .RewardClose = closeNothing,
    .IntroLogosPlay = closeNothing,
    .ExitLogosPlay = closeNothing,
    .MenusOpen = openNothing,
    .MenusRun = menusRunQuit,
    .MenusClose = closeNothing,
    .NetworkAppOpen = openNothing,
    .NetworkAppClose = closeNothing,
    .BikeFFOpen = [] { return int(ZrObjBikeFFOpen()); },
    .BikeFFSetStrength = [](float strength) { ZrObjBikeFFSetStrength(strength); },
    .BikeFFClose = ZrObjBikeFFClose,
    .ControlsMouseEvent = [](int32_t event, void*, void* param, int32_t) { KvControlsMouseEvent(event, param); },
    .ControlsSuspend = [] { KvControlsSuspend(); },
    .ControlsResume = [] { KvControlsResume(); },
    .ControlsMenuInput = KvControlsMenuInput,
    .GameStateSet = KvGameStateSet,
    .GameStateApply = KvGameStateApply,
    .GameStateGet = KvGameStateGet,
    .GameOpen = KvGameOpen,
    .GameClose = gameClose,
    .RaceStartFrame = KvRaceStart,
    .GameFrame = KvGameFrame,
    .WaitingFrame = KvWaitingFrame,
    .RacingFrame = KvNormalFrame,
    .NetworkPostRaceFrame = KvNetworkPostRaceFrame,
    .PostRaceFrame = KvPostRaceFrame,
    .RaceCloseFrame = KvRaceCloseFrame,
    .HelpFrame = KvHelpFrame,
    .MarketingDemoOpen = KvMarketingDemoOpen,
    .MarketingDemoEnter = KvMarketingDemoEnter,
    .MarketingDemoUpdate = KvMarketingDemoUpdate,
    .MarketingDemoClose = KvMarketingDemoClose,
    .ProfileRun = [](int32_t automatic) { ZrProfileRun(automatic); },
    .RetailDemoRun = [] { ZrRetailDemoRun(); },
    .LogosOpen = openNothing,
    .LogosClose = closeNothing,
    .LogosRender = closeNothing,
    .LogosUpdate = closeNothing,
    .CreditsOpen = openNothing,
    .CreditsClose = closeNothing,
    .CreditsRender = closeNothing,
    .CreditsUpdate = closeNothing,
    .OverlayRaceOpen = openNothing,
    .OverlayRaceClose = closeNothing,
    .OverlayRaceUpdate = closeNothing,
    .OverlayHighScoreShow = openNothing,
    .OverlayHighScoreHide = closeNothing,
    .OverlayHighScoreRender = closeNothing,
    .OverlayHighScoreUpdate = closeNothing,
    .InGameMenuOpen = openNothing,
    .InGameMenuClose = closeNothing,
    .InGameMenuRender = closeNothing,
    .InGameMenuUpdate = closeNothing,
    .InGameHelpOpen = openNothing,
    .InGameHelpClose = closeNothing,
    .InGameHelpRender = closeNothing,
    .OverlayCountdownOpen = openNothing,
    .OverlayCountdownClose = closeNothing,
    .OverlayCountdownRender = closeNothing,
    .OverlayCountdownUpdate = closeNothing,
    .MenuSetIndex = menuIndexNothing,
    .OverlaysUpdate = closeNothing,
    .OverlaysRender = closeNothing,
    .OverlayRaceStatsRender = closeNothing,
    .RewardRulesApply = rewardNothing,
    .MenusCheckHiScores = closeNothing,
    .TrackDescGetStartPosition = noStartPosition,
    .TrackDescGetFirstCheckpoint = noCheckpoint,
    .TrackDescGetTurboTime = noTurboTime,
    .TrackDescGetStartTime = noStartTime,
    .TrackDescGetFlyByPath = noFlyByPath,
    .AmbientEffectsUpdate = closeNothing,
    .TrackAnimationsOpen = trackOpenNothing,
    .TrackAnimationsClose = trackCloseNothing,
    .TrackEffectsOpen = trackOpenNothing,
    .TrackEffectsClose = trackCloseNothing,
    .SpeechPlay = speechNothing,
    .AmbientSetFrequency = [](float) {},
    .HighScoreRead = highScoreRead,
    .HighScoreCreate = highScoreCreate,
    .HighScoreWrite = highScoreWrite,
    .HighScoreDestroy = highScoreDestroy,
    .RewardGetMedals = noMedals,
    .NetworkGameUpdate = KvNetworkGameUpdate,
    .NetworkGameSendGrid = KvNetworkGameSendGrid,
    .NetworkGameSendReadyToStart = KvNetworkGameSendReadyToStart,
    .NetworkGameSendRaceEnd = KvNetworkGameSendRaceEnd,
    .NetworkGameSendRaceClose = KvNetworkGameSendRaceClose,
    .CameraRender = ZrObjCameraRender,
    .CameraSetMode = ZrObjCameraSetMode,
    .CameraGetPreviousMode = ZrObjCameraGetChosenView,
    .CameraGetMode = ZrObjCameraGetMode,
    .CameraGetRaster = ZrObjCameraGetRaster,
    .CameraGetTarget = cameraTargetPlayer,
    .DemoOpen = KvDemoOpen,
    .DemoClose = KvDemoClose,
    .DemoUpdate = [] { KvDemoUpdate(); },
    .BikeRespawn = bikeNothing,
    .ReplaySyncClock = KvReplaySyncClock,
    .ReplayClockUpdate = KvReplayClockUpdate,
    .ReplayReset = KvReplayReset,
    .ReplayPlayStart = KvReplayPlayStart,
    .TimeTrialOpen = KvTimeTrialOpen,
    .TimeTrialClose = KvTimeTrialClose,
    .OverlayStringCreate = [](int32_t, const char*) -> void* { return nullptr; },
    .OverlayStringRender = [](void*, float, float) {},
    .OverlayStringDestroy = [](void*) {},
    .NetSlotResetAll = closeNothing,
};

// The working copy is separate from the constant table, so overriding an entry never loses its
// default.
ZrAppSeams gSeams = kStandIns;

// ---------------------------------------------------------------- settings reader

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Compares letter by letter and then needs both texts to end together: "True" passes, while "TRU",
// "TRUEX", an empty text and "TRUE " with a trailing space don't.
bool isTrue(const char* text) {
    const char* word = "TRUE";
    for (; *text && *word; ++text, ++word)
        if (upper(*text) != *word) return false;
    return *text == '\0' && *word == '\0';
}

void setText(const ZrProp& prop, const char* text) {
    // A property without a variable is still recognised by name, but its value is dropped.
    if (!prop.variable) return;
    switch (prop.type) {
    case zrPROPINTEGER: {
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. Conversion
        // stops at the first character that doesn't fit, so "12abc" gives 12.
        long value = std::strtol(text, &end, 0);
        if (end == text) return;
        // Where long has 64 bits, a number can pass strtol and still not fit the variable:
        // 3000000000 becomes 2147483647 instead of wrapping to a negative value.
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        *static_cast<int32_t*>(prop.variable) = int32_t(value);
        return;
    }
    case zrPROPREAL: {
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        if (end != text) *static_cast<float*>(prop.variable) = value;
        return;
    }
    case zrPROPBOOL:
        *static_cast<uint32_t*>(prop.variable) = isTrue(text) ? 1 : 0;
        return;
    case zrPROPSTRING: {
        // With no room even for a terminator nothing is written; size - 1 below would wrap round
        // to a huge unsigned number.
        if (prop.size == 0) return;
        char* out = static_cast<char*>(prop.variable);
        size_t length = std::strlen(text);
        // With a size of 8, "evening race" is cut to the 7 characters "evening", and the
        // terminator goes into the eighth byte.
        if (length > prop.size - 1) length = prop.size - 1;
        std::memcpy(out, text, length);
        out[length] = '\0';
        return;
    }
    case zrPROPLIST: {
        // Unlike a bad number, a name that isn't in the list does change the variable: it becomes
        // 0. A null list of values ends the same way.
        int32_t value = 0;
        // The loop doesn't stop at a match, so if a name appears twice the later entry's value is
        // used.
        for (int32_t i = 0; prop.values && i < prop.valueCount; ++i)
            if (prop.values[i].name && std::strcmp(prop.values[i].name, text) == 0)
                value = prop.values[i].value;
        *static_cast<int32_t*>(prop.variable) = value;
        return;
    }
    default:
        return;
    }
}

// Cuts the caller's buffer in two at the '=', so the name and the value are used in place without
// copies.
void applyLine(const ZrProp* props, int32_t count, char* line) {
    // Only the first '=' divides the line, so "Name=a=b" sets Name to "a=b".
    char* equals = std::strchr(line, '=');
    if (!equals) {
        if (*line) PiDebugPrint("Warning - settings line without '=' skipped\n");
        return;
    }
    *equals = '\0';
    for (int32_t i = 0; i < count; ++i) {
        if (props[i].name && std::strcmp(props[i].name, line) == 0) {
            setText(props[i], equals + 1);
            // The search stops at the first property of that name. If a file repeats a setting,
            // the later line is applied over the earlier one.
            return;
        }
    }
    PiDebugPrint("Warning - unknown setting skipped\n");
}

}  // namespace

// The address is the same for the whole run, so a kept pointer also sees later overrides and
// resets.
ZrAppSeams* ZrAppSeamsGet() { return &gSeams; }

void ZrAppSeamsReset() {
    // Copies the whole table, so entries that modules have filled in are lost as well and must be
    // set again.
    gSeams = kStandIns;
}

int _zrPropsReadStandIn(const ZrProp* props, int32_t count, const char* fileName) {
    if (!fileName) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) return 0;
    // Holds 499 characters and the terminator; the flush at that length keeps the index inside the
    // buffer.
    char line[zrPROPLINESIZE];
    uint32_t length = 0;
    for (;;) {
        char c = 0;
        const bool got = BaStreamRead(stream, &c, 1) == 1;
        // The end of the file counts as a line end, so a last line without a line break is still
        // applied.
        const bool ends = !got || c == '\r' || c == '\n';
        if (!ends) line[length++] = c;
        // A line of 600 characters is handed on as 499 and then 101; the second piece usually has
        // no '=' and is skipped with a warning.
        if (ends || length == zrPROPLINESIZE - 1) {
            line[length] = '\0';
            // A CR LF pair ends a line twice. The second time the length is 0, so nothing is
            // applied and no warning appears.
            if (length) applyLine(props, count, line);
            length = 0;
        }
        // Leaves only after the text gathered so far has been handled; breaking straight after the
        // failed read would lose the last line.
        if (!got) break;
    }
    BaStreamClose(stream, nullptr);
    // The answer says only that the file opened; unknown names, lines without '=' and even an
    // empty file still give 1.
    return 1;
}
