/*
 * Keeps the settings that outlive a program run, and the course, bike and rider lists behind the
 * selection screens. Opening puts defaults into the shared game, player and global settings and
 * then reads the settings file over them; closing writes the same values back through the same key
 * table. A rebuild releases the old lists, reopens the rewards for the current player name and
 * fills the lists again from the descriptors, since the rewards decide which tracks and bikes
 * show. The lists point at menu data inside the descriptors, and callers address entries by
 * positions that start at 1.
 */
#include "frontend/menus/menudata.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/records/records.h"
#include "frontend/menus/handlers.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuopen.h"
#include "platform/shell/events.h"
#include "platform/sound/sound.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "ui/core/props.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

KvMenuSettings gSettings{};
KvMenuSelectionLists gLists{};

// The leading number is the count of value and name pairs and must be kept in step with them.
const UiListPropValues kRunModes = {4, {{0, "Menus"}, {1, "Demo"}, {2, "Arcade"}, {3, "Marketing"}}};
const UiListPropValues kGearTypes = {2, {{0, "Automatic"}, {1, "Manual"}}};
// The event numbers a binding may carry in the file. The default bindings use 12, so that pair has
// to stay for them to be written by name.
const UiListPropValues kEvents = {
    5, {{7, "MouseMove"}, {3, "LeftMouseButton"}, {5, "RightMouseButton"}, {22, "Joystick"}, {12, "KeyDown"}}};

// The bindings in file order with their default keys.
struct BindingKey {
    const char* name;
    int32_t control;  // KvControl
    // Goes into the binding's nParam, next to the key-down event.
    uint32_t key;
};
// The name is the middle part of three file keys, so renaming one here loses the binding stored
// under the old name.
constexpr BindingKey kBindings[kvCONTROLCOUNT] = {
    {"Left", kvCONTROLLEFT, 149},       {"Right", kvCONTROLRIGHT, 150},   {"Accelerate", kvCONTROLACCELERATE, 172},
    {"Brake", kvCONTROLBRAKE, 174},     {"UpGear", kvCONTROLUPGEAR, 147}, {"DownGear", kvCONTROLDOWNGEAR, 148},
    {"Turbo", kvCONTROLTURBO, 148},     {"Signal", kvCONTROLSIGNAL, 148},
};

// Both bounds are inclusive: with 0 and 19, a 25 becomes 19 and a -3 becomes 0.
void clampInt(int32_t* value, int32_t low, int32_t high) {
    if (*value < low) *value = low;
    if (*value > high) *value = high;
}

// Values from the file are brought into the ranges the menus and the
// sound and graphics settings use.
void clampSettings() {
    KvGameData& g = gdGCurrentGameData;
    clampInt(&g.nSoundMusicVolume, 0, 19);
    clampInt(&g.nSoundEffectsVolume, 0, 19);
    clampInt(&g.nSoundSpeechVolume, 0, 19);
    clampInt(&g.nGraphicsGeometryDetail, 0, 2);
    clampInt(&g.nGraphicsTextureDetail, 0, 4);
    clampInt(&g.nGraphicsFieldOfView, 0, 100);
    clampInt(&g.nGraphicsViewDistance, 0, 100);
    clampInt(&g.nGraphicsGammaCorrection, 0, 100);
    float& s = gSettings.fForceFeedbackStrength;
    // The test is negated because a comparison with NaN is false: a plain s < 0 would let NaN
    // through, and the upper bound would not catch it either.
    if (!(s >= 0.0f)) s = 0.0f;  // NaN too
    if (s > 1.0f) s = 1.0f;
}

// Ties each file key to the address of the live variable, so one table serves both reading and
// writing. The binding keys are composed at run time into names, which the caller provides with
// room for three per control and keeps until the file work is done.
bool buildProps(UiProps* p, char (*names)[uiPROPNAMESIZE]) {
    // The caller's table is static and still holds the entries of the previous call; without this
    // reset a second call would add every key again.
    p->nCount = 0;
    KvGameData& g = gdGCurrentGameData;
    KvPlayerSettings& ps = psGPlayerSettings;
    bool ok = true;
    // After the first failed add the && skips all further ones, so ok reports the whole run.
    // Values are given for list types only and size for strings only.
    auto add = [&](const char* name, int32_t type, void* value, const UiListPropValues* values = nullptr,
                   uint32_t size = 0) { ok = ok && UiPropsAdd(p, name, type, value, 1, values, size) == 1; };
    add("ForceCDTrack", uiPROPINTEGER, &_zrgGGlobals.nForceCDTrack);
    add("RetailVersion", uiPROPBOOL, &_zrgGGlobals.bRetailVersion);
    add("PreLoadMenuResources", uiPROPBOOL, &gSettings.bPreLoadMenuResources);
    add("FirstRun", uiPROPBOOL, &gSettings.bFirstRun);
    add("UseGraphicsScreen", uiPROPBOOL, &gSettings.bUseGraphicsScreen);
    add("UseTitleScreen", uiPROPBOOL, &gSettings.bUseTitleScreen);
    add("RunMode", uiPROPLIST, &gSettings.nRunMode, &kRunModes);
    add("ShowDevelopmentOptions", uiPROPBOOL, &_zrgGGlobals.bShowDevelopmentOptions);
    add("MaxNumCompBikes", uiPROPINTEGER, &_zrgGGlobals.nMaxNumCompBikes);
    add("ForceOnTrack", uiPROPBOOL, &_zrgGGlobals.bForceOnTrack);
    add("OffTrackCountDown", uiPROPBOOL, &_zrgGGlobals.bOffTrackCountDown);
    add("RenderMap", uiPROPBOOL, &_zrgGGlobals.bRenderMap);
    add("RenderFPS", uiPROPBOOL, &_zrgGGlobals.bRenderFPS);
    add("TrackName", uiPROPSTRING, g.sTrackName, nullptr, sizeof g.sTrackName);
    add("NetworkServiceName", uiPROPSTRING, g.sNetworkServiceName, nullptr, sizeof g.sNetworkServiceName);
    add("NetworkGameName", uiPROPSTRING, g.sNetworkGameName, nullptr, sizeof g.sNetworkGameName);
    add("SoundUseHardware", uiPROPBOOL, &_zrgGGlobals.bSoundUseHardware);
    add("SoundMusicVolume", uiPROPINTEGER, &g.nSoundMusicVolume);
    add("SoundEffectsVolume", uiPROPINTEGER, &g.nSoundEffectsVolume);
    add("SoundSpeechVolume", uiPROPINTEGER, &g.nSoundSpeechVolume);
    add("PlayerGearType", uiPROPLIST, &ps.nGearType, &kGearTypes);
    add("PlayerBikeName", uiPROPSTRING, ps.sBikeName, nullptr, sizeof ps.sBikeName);
    add("PlayerRiderName", uiPROPSTRING, ps.sRiderName, nullptr, sizeof ps.sRiderName);
    add("PlayerName", uiPROPSTRING, ps.sName, nullptr, sizeof ps.sName);
    add("PlayerGender", uiPROPBOOL, &ps.bGender);
    add("GraphicsGeometryDetail", uiPROPINTEGER, &g.nGraphicsGeometryDetail);
    add("GraphicsTextureDetail", uiPROPINTEGER, &g.nGraphicsTextureDetail);
    add("GraphicsFieldOfView", uiPROPINTEGER, &g.nGraphicsFieldOfView);
    add("GraphicsViewDistance", uiPROPINTEGER, &g.nGraphicsViewDistance);
    add("GraphicsGammaCorrection", uiPROPINTEGER, &g.nGraphicsGammaCorrection);
    add("GraphicsUseMMX", uiPROPBOOL, &g.bGraphicsUseMMX);
    // Each binding takes three consecutive name slots: the first one fills 0 to 2 with
    // PlayerControlLeftEvent, PlayerControlLeftParam and PlayerControlLeftDigital, and the next
    // starts at 3.
    int32_t n = 0;
    for (const BindingKey& b : kBindings) {
        KvControlBinding* binding = KvPlayerSettingsGetBinding(&ps, b.control);
        std::snprintf(names[n], uiPROPNAMESIZE, "PlayerControl%sEvent", b.name);
        add(names[n++], uiPROPLIST, &binding->nEvent, &kEvents);
        std::snprintf(names[n], uiPROPNAMESIZE, "PlayerControl%sParam", b.name);
        add(names[n++], uiPROPUNSIGNEDCHAR, &binding->nParam);
        std::snprintf(names[n], uiPROPNAMESIZE, "PlayerControl%sDigital", b.name);
        add(names[n++], uiPROPBOOL, &binding->bDigital);
    }
    add("ForceFeedbackOn", uiPROPBOOL, &gSettings.bForceFeedbackOn);
    add("ForceFeedbackStrength", uiPROPREAL, &gSettings.fForceFeedbackStrength);
    // A key added or removed above needs kvMENUDATAKEYS changed as well; on a mismatch the
    // settings are neither read nor written.
    return ok && p->nCount == kvMENUDATAKEYS;
}

// Returns the position of the first entry with exactly this name, counted from 1, or -1 for a null
// name or no match. The comparison is case-sensitive and works on descName, not on the displayed
// name. Empty slots are passed over.
template <typename Entry>
int32_t findIn(Entry* const* entries, int32_t count, const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i] && std::strcmp(entries[i]->descName, name) == 0) return i + 1;
    return -1;
}

// The reverse of findIn, taking the same positions from 1. The target must hold zrDESCNAMESIZE
// bytes, because the whole field is copied whatever the length of the name.
template <typename Entry>
void nameOf(Entry* const* entries, int32_t count, int32_t index, char* name) {
    if (!name) return;
    if (index < 1 || index > count || !entries[index - 1]) {
        std::strcpy(name, "Invalid");
        return;
    }
    std::memcpy(name, entries[index - 1]->descName, zrDESCNAMESIZE);
    // The copied field need not contain a terminator, so the last byte is given up for one.
    name[zrDESCNAMESIZE - 1] = '\0';
}

}  // namespace

// Reduces a name in place to capitals, digits and spaces, with X for anything else: "Jo-3 b"
// becomes "JOX3 B". The size must be at least 1, as the last byte is overwritten first so that the
// loop is sure to end.
void KvMenuCleanPlayerName(char* name, uint32_t size) {
    name[size - 1] = '\0';
    for (char* c = name; *c; ++c) {
        // The character functions are undefined for negative values, which a plain char can have.
        // The limit of 128 keeps the result independent of the locale: an accented letter becomes
        // X, one for each of its bytes.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 128 && std::isalpha(u)) *c = char(std::toupper(u));
        else if (!(u < 128 && (std::isdigit(u) || u == ' '))) *c = 'X';
    }
}

KvMenuSettings* KvMenuSettingsGet() { return &gSettings; }
KvMenuSelectionLists* KvMenuListsGet() { return &gLists; }

// Returns 1 even when the file cannot be read, since the defaults set here are enough to run the
// menus.
int KvMenusDataOpen() {
    KvGameData& g = gdGCurrentGameData;
    g.sTrackName[0] = '\0';
    g.sNetworkServiceName[0] = '\0';
    g.sNetworkGameName[0] = '\0';
    g.nSoundMusicVolume = g.nSoundEffectsVolume = g.nSoundSpeechVolume = 0;
    g.nGraphicsGeometryDetail = g.nGraphicsTextureDetail = 0;
    g.nGraphicsFieldOfView = g.nGraphicsViewDistance = g.nGraphicsGammaCorrection = 0;
    g.bGraphicsUseMMX = 0;

    KvPlayerSettings& ps = psGPlayerSettings;
    ps.nPlayerType = kvPLAYERTYPEHUMAN;
    ps.nReserved52 = 0;
    ps.nGearType = 0;
    ps.sBikeName[0] = '\0';
    ps.sRiderName[0] = '\0';
    ps.bGender = 0;
    // Clears the whole field, so nothing of a longer earlier name is left behind the terminator.
    std::memset(ps.sName, 0, sizeof ps.sName);
    std::strcpy(ps.sName, "PLAYER1");
    for (const BindingKey& b : kBindings) {
        KvControlBinding* binding = KvPlayerSettingsGetBinding(&ps, b.control);
        binding->nEvent = 12;  // KeyDown
        binding->nParam = b.key;
        binding->fValue = 0.0f;
        binding->bDigital = 1;
    }

    // Replaces the whole structure, so that no value from an earlier open survives in the fields
    // not named below.
    gSettings = KvMenuSettings{};
    gSettings.bPreLoadMenuResources = 1;
    gSettings.bFirstRun = 1;
    gSettings.bUseGraphicsScreen = 1;
    gSettings.bUseTitleScreen = 1;
    _zrgGGlobals.bRetailVersion = 0;
    _zrgGGlobals.nForceCDTrack = 0;
    _zrgGGlobals.bShowDevelopmentOptions = 0;
    _zrgGGlobals.nMaxNumCompBikes = 0;
    _zrgGGlobals.bRenderFPS = 0;
    _zrgGGlobals.bSoundUseHardware = 0;

    // Has to come after all the defaults, which would otherwise overwrite what the file supplied.
    _kvMenusDataIO(1);
    return 1;
}

// Saves the values as they stand now and returns 0 when the file was not written.
int KvMenusDataClose() { return _kvMenusDataIO(0); }

// Reads the settings file for a nonzero argument and writes it for zero. A failure returns before
// the hardware sound choice at the end, so that is applied only after a successful read or write.
int _kvMenusDataIO(int32_t read) {
    static UiProps props;  // about 10 KB: kept off the stack
    char bindingNames[3 * kvCONTROLCOUNT][uiPROPNAMESIZE];
    if (!buildProps(&props, bindingNames)) return 0;
    char fileName[600];
    std::snprintf(fileName, sizeof fileName, "%s%s", ZrGetProgramPath(), kvMENUDATAFILENAME);

    if (read) {
        // A first run has no settings file yet: its absence is no fault.
        const int report = ZrFileErrorReportGet();
        ZrFileErrorReportSet(0);
        const int readOk = UiPropsRead(&props, fileName);
        // Restored before the result is tested, so the early return also leaves error reporting as
        // the caller had it.
        ZrFileErrorReportSet(report);
        if (!readOk) {
            _piDebugPrintf("Warning in _kvMenusDataIO - ini file '%s' not read", kvMENUDATAFILENAME);
            return 0;
        }
        // The file can hold any text as the name, so it is brought to the permitted characters
        // before other code uses it.
        KvMenuCleanPlayerName(psGPlayerSettings.sName, sizeof psGPlayerSettings.sName);
        // Must precede the sound call, which takes the volumes straight from these fields.
        clampSettings();
        KvSoundLevelsApply(gdGCurrentGameData.nSoundMusicVolume, gdGCurrentGameData.nSoundEffectsVolume,
                           gdGCurrentGameData.nSoundSpeechVolume);
    } else if (!UiPropsWrite(&props, fileName)) {
        _piDebugPrintf("Warning in _kvMenusDataIO - ini file '%s' not written", kvMENUDATAFILENAME);
        return 0;
    }

    // Hardware sound is dropped when there are no hardware 3D buffers. After a read this changes
    // the setting itself, so the next write stores it as off unless it was turned on again in
    // between.
    if (_zrgGGlobals.bSoundUseHardware && nGMaxHardware3DBuffers == 0) _zrgGGlobals.bSoundUseHardware = 0;
    SnSetUseHardware(_zrgGGlobals.bSoundUseHardware ? 1 : 0);
    return 1;
}

// ---------------------------------------------------------------- lists

int _kvMenuListsBuild() {
    // The loops append, so the lists must be empty on entry. A failure returns 0 and leaves the
    // entries added so far in place; KvMenuListsClose releases them. This count covers the courses
    // and starts again for the bikes.
    int32_t accessibleCount = 0;
    ZrDescList* tracks = ZrTrackDescGetList();
    for (ZrDesc* d = ZrDescListFirst(tracks); d; d = ZrDescListNext(tracks, d)) {
        auto* track = reinterpret_cast<ZrTrackDesc*>(d);
        int32_t accessible = 1, visible = 1, hardest = 1, reverse = 1;
        KvRewardTrackAccess(track, &accessible, &visible, &hardest, &reverse);
        KvOverlayBusyTick();
        // A list holds no more than a carousel shows.
        if (!visible || gLists.numCourses >= kvMENULISTMAX) continue;
        // Opened only for a track that will be listed, because KvMenuListsClose closes just what
        // the lists contain.
        if (!ZrTrackDescMenuDataOpen(track)) return 0;
        track->menuData.accessible = accessible;
        track->menuData.maxDifficulty = hardest;
        track->menuData.reverse = reverse;
        gLists.courses[gLists.numCourses++] = &track->menuData;
        // A locked but visible course is listed without being counted, so three visible courses
        // that are all locked still end in the error below.
        if (accessible) ++accessibleCount;
    }
    if (accessibleCount == 0) {
        ZrMessageBox("Error: no courses available to race\n");
        return 0;
    }

    accessibleCount = 0;
    ZrDescList* bikes = ZrBikeDescGetList();
    for (ZrDesc* d = ZrDescListFirst(bikes); d; d = ZrDescListNext(bikes, d)) {
        auto* bike = reinterpret_cast<ZrBikeDesc*>(d);
        int32_t accessible = 1, visible = 1, manual = 1, ai = 1, modified = 0;
        KvRewardBikeAccess(bike, &accessible, &visible, &manual, &ai, &modified);
        // Bikes follow the same rule as courses: hidden ones and those beyond the limit are
        // skipped without opening their menu data.
        if (!visible || gLists.numBikes >= kvMENULISTMAX) continue;
        if (!ZrBikeDescMenuDataOpen(bike)) return 0;
        bike->menuData.accessible = uint32_t(accessible);
        bike->menuData.modified = uint32_t(modified);
        bike->menuData.manual = uint32_t(manual);
        gLists.bikes[gLists.numBikes++] = &bike->menuData;
        if (accessible) ++accessibleCount;
    }
    if (accessibleCount == 0) {
        ZrMessageBox("Error: no bikes available to race\n");
        return 0;
    }

    ZrDescList* riders = ZrRiderDescGetList();
    for (ZrDesc* d = ZrDescListFirst(riders); d; d = ZrDescListNext(riders, d)) {
        auto* rider = reinterpret_cast<ZrRiderDesc*>(d);
        // Riders have no access check, so a full list can end the loop at once, and a single rider
        // is enough to succeed.
        if (gLists.numRiders >= kvMENULISTMAX) break;
        if (!ZrRiderDescMenuDataOpen(rider)) return 0;
        gLists.riders[gLists.numRiders++] = &rider->menuData;
    }
    if (gLists.numRiders == 0) {
        ZrMessageBox("Error: no riders available to race\n");
        return 0;
    }
    return 1;
}

// Each entry is closed through its owner, the descriptor containing it, and its slot is cleared.
// The counts end at 0, so a second call does nothing and the lists are ready to be built again.
void KvMenuListsClose() {
    for (int32_t i = 0; i < gLists.numCourses; ++i) {
        if (gLists.courses[i]) ZrTrackDescMenuDataClose(gLists.courses[i]->owner);
        gLists.courses[i] = nullptr;
        KvOverlayBusyTick();
    }
    gLists.numCourses = 0;
    for (int32_t i = 0; i < gLists.numBikes; ++i) {
        if (gLists.bikes[i]) ZrBikeDescMenuDataClose(gLists.bikes[i]->owner);
        gLists.bikes[i] = nullptr;
        KvOverlayBusyTick();
    }
    gLists.numBikes = 0;
    for (int32_t i = 0; i < gLists.numRiders; ++i) {
        if (gLists.riders[i]) ZrRiderDescMenuDataClose(gLists.riders[i]->owner);
        gLists.riders[i] = nullptr;
        KvOverlayBusyTick();
    }
    gLists.numRiders = 0;
}

// Needed when the player name changes what is unlocked. A 0 can come after the old lists and
// spinnies are already gone, so the earlier state is not restored.
int KvMenusDataRebuild() {
    KvMenuListsClose();
    KvSpinnyDestroyAll();
    KvRewardClose();
    // Must run before the lists are built, which ask the rewards about every track and bike.
    KvRewardOpen(psGPlayerSettings.sName);
    if (!_kvMenuListsBuild()) return 0;

    // These counts run to the number of entries less one: five courses give 4. The build fails on
    // an empty list, so the value is never negative here.
    if (!MenuInitCount(kvSCREENCOURSE, 8, gLists.numCourses - 1)) return 0;
    if (!MenuInitCount(kvSCREENBIKE, 8, gLists.numBikes - 1)) return 0;
    if (!MenuInitCount(kvSCREENRIDER, 8, gLists.numRiders - 1)) return 0;
    if (!MenuInitCount(kvSCREENNET, 75, gLists.numCourses - 1)) return 0;
    if (!MenuInitCount(kvSCREENNET, 87, gLists.numBikes - 1)) return 0;
    KvOverlayBusyTick();

    KvBanner* banner = KvMenusGetBanner();
    // Without a banner the spinnies are created with null rasters.
    const int result = KvSpinnyCreateAll(banner ? banner->raster : nullptr, banner ? banner->zRaster : nullptr);
    KvOverlayBusyTick();
    return result;
}

// Keeps the -1 for an unlisted course, unlike the bike and rider searches, so the caller can tell
// that the track is missing.
int32_t KvCourseListFind(const char* name) { return findIn(gLists.courses, gLists.numCourses, name); }
int32_t KvBikeListFind(const char* name) {
    const int32_t i = findIn(gLists.bikes, gLists.numBikes, name);
    // An unknown name falls back to the first entry. The 1 is returned for an empty list too,
    // where KvBikeListGetName then answers "Invalid".
    return i < 0 ? 1 : i;
}
int32_t KvRiderListFind(const char* name) {
    const int32_t i = findIn(gLists.riders, gLists.numRiders, name);
    return i < 0 ? 1 : i;
}
void KvCourseListGetName(int32_t index, char* name) { nameOf(gLists.courses, gLists.numCourses, index, name); }
void KvBikeListGetName(int32_t index, char* name) { nameOf(gLists.bikes, gLists.numBikes, index, name); }
void KvRiderListGetName(int32_t index, char* name) { nameOf(gLists.riders, gLists.numRiders, index, name); }
// Gives an empty text, not null, for a position outside the list or an empty slot, so the result
// can be printed directly.
const char* KvCourseListGetDisplayName(int32_t index) {
    return index >= 1 && index <= gLists.numCourses && gLists.courses[index - 1] ? gLists.courses[index - 1]->displayName
                                                                                  : "";
}

int32_t KvMenusGetRunMode() { return gSettings.nRunMode; }
uint32_t KvMenusGetForceFeedbackOn() { return gSettings.bForceFeedbackOn; }
// Any nonzero value is stored as 1.
void KvMenusSetForceFeedbackOn(uint32_t on) { gSettings.bForceFeedbackOn = on ? 1 : 0; }
float KvMenusGetForceFeedbackStrength() { return gSettings.fForceFeedbackStrength; }
