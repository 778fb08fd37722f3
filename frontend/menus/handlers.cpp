/*
 * Carries choices between the menu screens' controls and the two records behind them,
 * gdGCurrentGameData and psGPlayerSettings. Opening a settings screen loads its controls from the
 * records, OK reads them back and stores them, and Back leaves without storing. The race set-up
 * runs from the main screen through course, bike and gearbox, and the gmGameMode stored at its
 * start decides where it ends, by setting a menu action rather than by starting the race itself.
 * On a first run the title leads through the name and rider screens before the main screen. List
 * positions count from 1 while the screens' counters start at 0, hence the + 1 and - 1 throughout.
 */
#include "frontend/menus/handlers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/streams/streams.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/menuopen.h"
#include "frontend/records/records.h"
#include "host/window/window.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/game/game_state.h"
#include "ui/classes/buttons.h"
#include "ui/classes/classes.h"
#include "ui/classes/lists.h"
#include "world/track/trackdesc.h"

namespace {

constexpr int32_t kChinese = 6;
constexpr int32_t kLetterCells = 28;  // A..Z, space, delete
constexpr int32_t kSpaceCell = 26;
constexpr int32_t kDeleteCell = 27;

char gContext[kvCONTEXTTITLESIZE] = "CONTEXT";
// Nonzero just while KvMenuAttractStart makes its calls; it is 0 again before that function
// returns.
uint32_t gAttracting = 0;

// A button's current state, read from its record.
int32_t buttonState(int32_t screen, int32_t id) {
    const UiButton* b = KvMenuButtonGet(screen, id);
    return b ? b->nState : 0;
}

bool firstRun() { return KvMenuSettingsGet()->bFirstRun != 0; }


void setContext(int32_t resource) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format, and it is
    // cut to 19 characters plus the terminator.
    std::snprintf(gContext, sizeof gContext, "%s", KvStringResourcesGet(resource));
}

// The title and the mode are stored before the course screen opens, because that screen shows
// gContext at once and its OK branches on gmGameMode.
void gameButton(uint32_t mode, int32_t resource) {
    setContext(resource);
    gdGCurrentGameData.gmGameMode = mode;
    KvMenuCourseScreenOpen();
}

// The clock through the menus' event handler, and the idle watch restarted.
void idleRestart() {
    // Read before the copy, so that a long step in the caller, such as the data rebuild in
    // KvMenuNameScreenOk, does not count as idle time.
    _kvMenuClockRead();
    _kvMenuState()->lastInput = _kvMenuState()->clock;
}

}  // namespace

char* KvMenuContextTitle() { return gContext; }
uint32_t KvMenuAttracting() { return gAttracting; }

// ---------------------------------------------------------------- title

void _kvCallbaclTitleScreenOpen() {
    const bool retail = _zrgGGlobals.bRetailVersion != 0;
    char path[512];
    std::snprintf(path, sizeof path, "%stext\\%s", ZrGetLanguagePath(), retail ? "retail.txt" : "oem.txt");
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, path);
    if (!stream) {
        PiDebugPrint("Error in _kvCallbaclTitleScreenOpen - could not open title.txt file");
        // Leaves before KvMenuScreenGoto, so without the text file the current screen stays.
        return;
    }
    char build[64];
    std::snprintf(build, sizeof build, "\n\nBuild %s D3D MIRU3%s", __DATE__, retail ? " R" : " O");
    // Room is set aside for the build line first, so that a long file cannot push it out. With an
    // 11-character date the line has 31 characters, which leaves 1000 - 1 - 31 = 968 for the file.
    const size_t room = kvTITLETEXTSIZE - 1 - std::strlen(build);
    char text[kvTITLETEXTSIZE];
    size_t length = 0;
    char c;
    // Reads on to the end of the stream even when the text is full; the characters beyond the room
    // are dropped.
    while (BaStreamRead(stream, &c, 1) == 1) {
        if (length < room) text[length++] = c;
    }
    BaStreamClose(stream, nullptr);
    text[length] = '\0';
    std::strncat(text, build, kvTITLETEXTSIZE - 1 - length);
    // The cast matters for accented letters: a plain char may be negative there, and toupper is
    // undefined for negative values other than EOF.
    for (char* p = text; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
    KvMenuTextSet(kvSCREENTITLE, 7, text);
    KvMenuScreenGoto(kvSCREENTITLE);
}

// Run mode 0 leads into the menus; modes 1 to 3 skip them and set a start action straight away.
// Another value leaves the title screen up.
void KvMenuTitleOk(UiObj*) {
    switch (KvMenuSettingsGet()->nRunMode) {
    case 0:
        if (firstRun())
            KvMenuNameScreenOpen(nullptr);
        else
            KvMenuScreenGoto(kvSCREENMAIN);
        break;
    case 1: KvMenuActionSet(kvMENUACTIONSTARTDEMO); break;
    case 2: KvMenuActionSet(kvMENUACTIONSTARTARCADE); break;
    case 3: KvMenuActionSet(kvMENUACTIONSTARTMARKETING); break;
    default: break;
    }
}

// Nothing is torn down here: two flags are raised, and the ending happens where they are read.
void KvMenuQuitConfirm(UiObj*) {
    _zrgGGlobals.bMenusExit = 1;
    _zrgGGlobals.bQuit = 1;
}
void KvMenuTitleBack(UiObj*) { _kvMenuDialogueBoxOpen(21, 2, KvMenuQuitConfirm, nullptr); }
void KvMenuQuitAsk(UiObj*) { _kvMenuDialogueBoxOpen(21, 2, KvMenuQuitConfirm, nullptr); }

// ---------------------------------------------------------------- main screen

void KvMenuArcadeButton(UiObj*) { gameButton(kvGAMEMODEARCADE, 37); }
void KvMenuTimeTrialButton(UiObj*) { gameButton(kvGAMEMODETIMETRIAL, 38); }
void KvMenuDemoButton(UiObj*) { gameButton(kvGAMEMODEDEMO, 39); }
void KvMenuMode5Button(UiObj*) { gameButton(kvGAMEMODEWATCH, 40); }

void KvMenuOptionsScreenOpen(UiObj*) {
    // The graphics entry is enabled or disabled at each opening, so a change of bUseGraphicsScreen
    // shows the next time the screen is opened.
    if (UiObj* graphics = _kvGetObjectPtr(kvSCREENOPTIONS, 15))
        UiObjSend(graphics, uiENABLE, KvMenuSettingsGet()->bUseGraphicsScreen ? 1 : 0, nullptr);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}

void KvMenuWebSiteAsk(UiObj*) { _kvMenuDialogueBoxOpen(29, 2, KvMenuWebSiteOpen, nullptr); }

void KvMenuWebSiteOpen(UiObj*) {
    // The question is closed before the shell is called, so that the failure notice, panel 17,
    // does not open on top of it.
    _kvMenuDialogueBoxClose();
    char shortcut[512], help[512];
    std::snprintf(shortcut, sizeof shortcut, "%smisc\\kestova.url", ZrGetLanguagePath());
    std::snprintf(help, sizeof help, "%shelp\\", ZrGetLanguagePath());
    // The desktop's opener gets the file as one argument; no shell.
    if (HwShellOpen(shortcut, help)) {
        HwShowWindow(PiGetWindow(), hwSHOWMINIMIZED);
        return;
    }
    _kvMenuDialogueBoxOpen(17, 1, nullptr, nullptr);
}

void KvMenuOptionsBack(UiObj*) { KvMenuScreenGoto(kvSCREENMAIN); }
void KvMenuCourseBack(UiObj*) { KvMenuScreenGoto(kvSCREENMAIN); }
void KvMenuNetServiceBack(UiObj*) { KvMenuScreenGoto(kvSCREENMAIN); }

// ---------------------------------------------------------------- the race set-up chain

void KvMenuCourseScreenOpen() {
    KvMenuSelectionSet(kvSCREENCOURSE, 15, int32_t(gdGCurrentGameData.nDifficulty));
    if (UiButton* b = KvMenuButtonGet(kvSCREENCOURSE, 24)) {
        const int32_t state = gdGCurrentGameData.bTrackReverseMode ? 1 : 0;
        // A state the button does not have falls back to 0. With nNumStates 1 and reverse on,
        // state 1 is not below 1, so the button shows 0.
        b->nState = state < b->nNumStates ? state : 0;
    }
    const int32_t course = KvCourseListFind(gdGCurrentGameData.sTrackName);
    // A course that is not found is taken as the first one: position 3 sets the counter to 2, and
    // -1 sets it to 0.
    KvMenuCountSet(kvSCREENCOURSE, 8, (course < 1 ? 1 : course) - 1);
    KvMenuTextSet(kvSCREENCOURSE, 4, gContext);
    KvMenuScreenGoto(kvSCREENCOURSE);
}

void KvMenuCourseOk(UiObj*) {
    // Larger than the field it ends up in; KvMenuTextCopy gets the field's own size and does the
    // cutting.
    char name[kvTRACKNAMESIZE + 20];
    KvCourseListGetName(KvMenuCountGet(kvSCREENCOURSE, 8, 0) + 1, name);
    KvMenuTextCopy(gdGCurrentGameData.sTrackName, sizeof gdGCurrentGameData.sTrackName, name);
    gdGCurrentGameData.nDifficulty = uint32_t(KvMenuSelectionGet(kvSCREENCOURSE, 15, 0));
    gdGCurrentGameData.bTrackReverseMode = KvMenuCourseReverseGet();
    // The choices are stored before this point, since the next screen or the start action works
    // from the records. A demo needs no bike or gearbox choice, so it starts from here.
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEARCADE:
    case kvGAMEMODETIMETRIAL:
    case kvGAMEMODEWATCH: KvMenuBikeScreenOpen(); break;
    case kvGAMEMODEDEMO: KvMenuActionSet(kvMENUACTIONSTARTDEMO); break;
    default: break;
    }
}

void KvMenuBikeScreenOpen() {
    KvMenuCountSet(kvSCREENBIKE, 8, KvBikeListFind(psGPlayerSettings.sBikeName) - 1);
    KvMenuTextSet(kvSCREENBIKE, 4, gContext);
    KvMenuScreenGoto(kvSCREENBIKE);
}
// Goes through the opening function rather than a bare screen change, so the course controls are
// loaded again from what KvMenuCourseOk stored.
void KvMenuBikeBack(UiObj*) { KvMenuCourseScreenOpen(); }

void KvMenuBikeOk(UiObj*) {
    char name[kvDESCNAMESIZE + 20];
    KvBikeListGetName(KvMenuCountGet(kvSCREENBIKE, 8, 0) + 1, name);
    KvMenuTextCopy(psGPlayerSettings.sBikeName, sizeof psGPlayerSettings.sBikeName, name);
    KvMenuTransmissionScreenOpen();
}

void KvMenuTransmissionScreenOpen() {
    // The bike and rider counters are brought into line with the stored names as well.
    // KvMenuTransmissionBack relies on this, because it returns to the bike screen without loading
    // it.
    KvMenuCountSet(kvSCREENBIKE, 8, KvBikeListFind(psGPlayerSettings.sBikeName) - 1);
    KvMenuCountSet(kvSCREENRIDER, 8, KvRiderListFind(psGPlayerSettings.sRiderName) - 1);
    KvMenuSelectionSet(kvSCREENTRANS, 25, psGPlayerSettings.nGearType == 1 ? 1 : 0);
    KvMenuTextSet(kvSCREENTRANS, 4, gContext);
    KvMenuScreenGoto(kvSCREENTRANS);
}

void KvMenuTransmissionOk(UiObj*) {
    psGPlayerSettings.nGearType = KvMenuSelectionGet(kvSCREENTRANS, 25, 0) != 0 ? 1 : 0;
    // Demo mode has no case here, because KvMenuCourseOk has already set its action.
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEARCADE: KvMenuActionSet(kvMENUACTIONSTARTARCADE); break;
    case kvGAMEMODETIMETRIAL: KvMenuActionSet(kvMENUACTIONSTARTTIMETRIAL); break;
    case kvGAMEMODEWATCH: KvMenuActionSet(kvMENUACTIONSTARTMODE5); break;
    default: break;
    }
}
void KvMenuTransmissionBack(UiObj*) { KvMenuScreenGoto(kvSCREENBIKE); }

// ---------------------------------------------------------------- options

void KvMenuSoundScreenOpen(UiObj*) {
    KvMenuScreenGoto(kvSCREENSOUND);
    KvMenuCountSet(kvSCREENSOUND, 22, gdGCurrentGameData.nSoundMusicVolume);
    KvMenuCountSet(kvSCREENSOUND, 14, gdGCurrentGameData.nSoundEffectsVolume);
    KvMenuCountSet(kvSCREENSOUND, 30, gdGCurrentGameData.nSoundSpeechVolume);
    if (PiGetLanguage() != kChinese)
        if (UiObj* hw = _kvGetObjectPtr(kvSCREENSOUND, 41)) UiObjSend(hw, uiSETSTATE, _zrgGGlobals.bSoundUseHardware ? 1 : 0, nullptr);
}

void KvMenuSoundScreenOk(UiObj* button) {
    gdGCurrentGameData.nSoundMusicVolume = KvMenuCountGet(kvSCREENSOUND, 22, 0);
    gdGCurrentGameData.nSoundEffectsVolume = KvMenuCountGet(kvSCREENSOUND, 14, 0);
    gdGCurrentGameData.nSoundSpeechVolume = KvMenuCountGet(kvSCREENSOUND, 30, 0);
    KvMenuSoundScreenBack(button);
}

// Applies the steps in the record, not those on the screen. After OK these are the new ones, since
// KvMenuSoundScreenOk stores before it calls this; after a plain Back they are the old ones.
void KvMenuSoundScreenBack(UiObj*) {
    KvSoundLevelsApply(gdGCurrentGameData.nSoundMusicVolume, gdGCurrentGameData.nSoundEffectsVolume,
                       gdGCurrentGameData.nSoundSpeechVolume);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}

void KvMenuSoundHardwareToggle(UiObj* button) {
    if (_zrgGGlobals.bSoundUseHardware)
        _zrgGGlobals.bSoundUseHardware = 0;
    else
        _zrgGGlobals.bSoundUseHardware = nGMaxHardware3DBuffers != 0 ? 1 : 0;
    SnSetUseHardware(int32_t(_zrgGGlobals.bSoundUseHardware));
    if (button) UiObjSend(button, uiSETSTATE, int32_t(_zrgGGlobals.bSoundUseHardware), nullptr);
}

void KvMenuGraphicsScreenOpen(UiObj*) {
    KvMenuCountSet(kvSCREENGRAPHIC, 15, gdGCurrentGameData.nGraphicsGeometryDetail);
    KvMenuCountSet(kvSCREENGRAPHIC, 23, gdGCurrentGameData.nGraphicsTextureDetail);
    KvMenuCountSet(kvSCREENGRAPHIC, 39, gdGCurrentGameData.nGraphicsFieldOfView);
    KvMenuCountSet(kvSCREENGRAPHIC, 31, gdGCurrentGameData.nGraphicsViewDistance);
    KvMenuCountSet(kvSCREENGRAPHIC, 47, gdGCurrentGameData.nGraphicsGammaCorrection);
    KvMenuScreenGoto(kvSCREENGRAPHIC);
}

void KvMenuGraphicsScreenOk(UiObj*) {
    gdGCurrentGameData.nGraphicsGeometryDetail = KvMenuCountGet(kvSCREENGRAPHIC, 15, 0);
    gdGCurrentGameData.nGraphicsTextureDetail = KvMenuCountGet(kvSCREENGRAPHIC, 23, 0);
    gdGCurrentGameData.nGraphicsFieldOfView = KvMenuCountGet(kvSCREENGRAPHIC, 39, 0);
    gdGCurrentGameData.nGraphicsViewDistance = KvMenuCountGet(kvSCREENGRAPHIC, 31, 0);
    gdGCurrentGameData.nGraphicsGammaCorrection = KvMenuCountGet(kvSCREENGRAPHIC, 47, 0);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}
// Changes left on the screen are dropped: the next KvMenuGraphicsScreenOpen sets all five counters
// from the record again.
void KvMenuGraphicsScreenBack(UiObj*) { KvMenuScreenGoto(kvSCREENOPTIONS); }

float KvSoundStepLevel(int32_t step) {
    // The curve is steep at the quiet end: step 19 gives about -1.2, step 1 about -33.3, and step
    // 0 about -40, which is below -39 and so becomes -100.
    const float level = -std::exp(0.1844439f * float(20 - step));
    return level < -39.0f ? -100.0f : level;
}

void KvSoundLevelsApply(int32_t music, int32_t effects, int32_t speech) {
    // The factor is 1/19, so steps 0 to 19 cover 0 to about 1. Step 10 gives about 0.526, which
    // the next line turns into 34492 of 65535.
    gdGCurrentGameData.fCDVolume = float(music) * 0.05263158f;
    CdSetVolume(uint32_t(std::floor(gdGCurrentGameData.fCDVolume * 65535.0f)));
    gdGCurrentGameData.fEffectsLevel = KvSoundStepLevel(effects);
    gdGCurrentGameData.fSpeechLevel = KvSoundStepLevel(speech);
    // The effects step is used twice: on the exponential curve for fEffectsLevel and linearly for
    // the UI sounds.
    UiSoundSetVolume(float(effects) * 0.05263158f);
}

// ---------------------------------------------------------------- name screen

void KvMenuNameScreenOpen(UiObj*) {
    UiObj* field = _kvGetObjectPtr(kvSCREENNAME, 13);
    if (field && UiObjIsClass(field, uiCLASSEDIT)) {
        UiObjSend(field, uiSETTEXT, 0, psGPlayerSettings.sName);
        // Puts the cursor behind the stored name, so that typing continues it instead of starting
        // in front.
        if (UiTextItem* t = UiObjEditText(field)) t->nCursorPos = int32_t(std::strlen(t->sText));
    }
    KvMenuScreenGoto(kvSCREENNAME);
}

// Enters the letter chosen on the counter into the name field: cell 2 sends 'C', cell 26 a space,
// and cell 27 a backspace.
void _kvCallbackNameScreenSelect(UiObj*) {
    const int32_t v = KvMenuCountGet(kvSCREENNAME, 8, 0);
    if (v < 0 || v >= kLetterCells) {
        PiDebugPrint("Error in _kvCallbackNameScreenSelect - invalid count value?\n");
        return;
    }
    UiObj* field = _kvGetObjectPtr(kvSCREENNAME, 13);
    if (!field || !UiObjIsClass(field, uiCLASSWIDGET)) return;
    UiWidget& w = *reinterpret_cast<UiWidget*>(field);
    const int32_t focus = w.bFocus;
    // The field gets the focus for this one message, so that the character arrives as if typed
    // there; the earlier value is put back afterwards.
    w.bFocus = 1;
    if (v == kDeleteCell)
        UiObjSend(field, uiCHARBACKSPACE, 0, nullptr);
    else
        UiObjSend(field, uiCHAR, v == kSpaceCell ? ' ' : 'A' + v, nullptr);
    w.bFocus = focus;
}

// Keeps the letter counter in step with the keyboard: 'c' becomes 'C' and moves the counter to
// cell 2, and a backspace moves it to cell 27. Characters other than letters and the space are
// swallowed, while other messages pass through unchanged.
int32_t KvMenuNameEditProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiCHARBACKSPACE) {
        KvMenuCountSet(kvSCREENNAME, 8, kDeleteCell);
    } else if (message == uiCHAR) {
        // The mask keeps the value within the range toupper accepts.
        const int32_t c = std::toupper(a & 0xff);
        if (c != ' ' && (c < 'A' || c > 'Z')) return 0;
        KvMenuCountSet(kvSCREENNAME, 8, c == ' ' ? kSpaceCell : c - 'A');
        a = c;
    }
    return UiObjEditProc(o, message, a, b);
}

void KvMenuNameScreenOk(UiObj*) {
    // Starts empty, so the steps below have a terminated string even if the field is not found.
    char text[kvPLAYERNAMESIZE] = "";
    if (UiObj* field = _kvGetObjectPtr(kvSCREENNAME, 13)) UiObjSend(field, uiGETTEXT, int32_t(sizeof text), text);
    KvMenuCleanPlayerName(text, sizeof text);  // stored with its terminator, cut if need be
    KvMenuTextCopy(psGPlayerSettings.sName, sizeof psGPlayerSettings.sName, text);
    KvOverlayBusyClear();
    KvOverlayBusyStart();
    // Runs after the new name is stored, so the rebuild works with that name.
    KvMenusDataRebuild();
    KvOverlayBusyStop();
    if (firstRun())
        KvMenuRiderScreenOpen(nullptr);
    else
        KvMenuScreenGoto(kvSCREENOPTIONS);
    // Comes last, so that the time spent rebuilding is not taken for idleness.
    idleRestart();
}

void KvMenuNameScreenBack(UiObj*) {
    if (firstRun())
        _kvCallbaclTitleScreenOpen();
    else
        KvMenuScreenGoto(kvSCREENOPTIONS);
}

// ---------------------------------------------------------------- rider screen

void KvMenuRiderScreenOpen(UiObj*) {
    KvMenuCountSet(kvSCREENRIDER, 8, KvRiderListFind(psGPlayerSettings.sRiderName) - 1);
    KvMenuSelectionSet(kvSCREENRIDER, 17, int32_t(psGPlayerSettings.bGender));
    KvMenuScreenGoto(kvSCREENRIDER);
}

void KvMenuRiderOk(UiObj*) {
    char name[kvDESCNAMESIZE + 20];
    KvRiderListGetName(KvMenuCountGet(kvSCREENRIDER, 8, 0) + 1, name);
    KvMenuTextCopy(psGPlayerSettings.sRiderName, sizeof psGPlayerSettings.sRiderName, name);
    // Brings the selection down to 0 or 1 before it is stored.
    psGPlayerSettings.bGender = KvMenuSelectionGet(kvSCREENRIDER, 17, 0) ? 1 : 0;
    if (firstRun()) {
        KvMenuScreenGoto(kvSCREENMAIN);
        // The first run ends here. From now on the name and rider screens return to the options
        // instead of leading on to the next step.
        KvMenuSettingsGet()->bFirstRun = 0;
    } else {
        KvMenuScreenGoto(kvSCREENOPTIONS);
    }
}

void KvMenuRiderBack(UiObj*) {
    if (firstRun())
        KvMenuNameScreenOpen(nullptr);
    else
        KvMenuScreenGoto(kvSCREENOPTIONS);
}

// ---------------------------------------------------------------- attract, queries

void KvMenuAttractStart() {
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    gAttracting = 1;
    KvMenuCourseScreenOpen();
    KvMenuCourseOk(nullptr);
    KvMenuBikeOk(nullptr);
    KvMenuTransmissionOk(nullptr);
    gAttracting = 0;
}

// A missing button counts as the forward direction.
uint32_t KvMenuCourseReverseGet() { return buttonState(kvSCREENCOURSE, 24) ? 1 : 0; }

uint32_t KvMenuRiderGenderGet() {
    // On the rider screen the live selection counts, even before OK has stored it; elsewhere the
    // stored gender is given.
    if (KvMenuTopScreen() == kvSCREENRIDER) return KvMenuSelectionGet(kvSCREENRIDER, 17, 0) ? 1 : 0;
    return psGPlayerSettings.bGender ? 1 : 0;
}

ZrTrackDesc* KvMenuCourseScreenCourse() {
    char name[kvTRACKNAMESIZE + 20];
    // Reads the counter and not sTrackName, so the answer follows the player's browsing before OK
    // is pressed.
    KvCourseListGetName(KvMenuCountGet(kvSCREENCOURSE, 8, 0) + 1, name);
    return ZrTrackDescFind(name);
}
