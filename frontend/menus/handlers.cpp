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
uint32_t gAttracting = 0;

UiObj* object(int32_t screen, int32_t id) { return _kvGetObjectPtr(screen, id); }

int32_t countGet(int32_t screen, int32_t id) {
    int32_t v = 0;
    if (UiObj* o = object(screen, id)) UiObjSend(o, uiCOUNTGET, 0, &v);
    return v;
}
void countSet(int32_t screen, int32_t id, int32_t value) {
    if (UiObj* o = object(screen, id)) UiObjSend(o, uiCOUNTSET, value, nullptr);
}
int32_t radioGet(int32_t screen, int32_t id) {
    int32_t v = 0;
    if (UiObj* o = object(screen, id)) UiObjSend(o, uiRADIOGETSELECTION, 0, &v);
    return v;
}
void radioSet(int32_t screen, int32_t id, int32_t value) {
    if (UiObj* o = object(screen, id)) UiObjSend(o, uiRADIOSETSELECTION, value, nullptr);
}
void setText(int32_t screen, int32_t id, const char* text) {
    if (UiObj* o = object(screen, id)) UiObjSend(o, uiSETTEXT, 0, const_cast<char*>(text));
}
// A button's current state, read from its record.
int32_t buttonState(int32_t screen, int32_t id) {
    UiObj* o = object(screen, id);
    if (!o || !UiObjIsClass(o, uiCLASSBUTTON)) return 0;
    return reinterpret_cast<UiButton*>(o)->nState;
}

bool firstRun() { return KvMenuSettingsGet()->bFirstRun != 0; }


void setContext(int32_t resource) {
    std::snprintf(gContext, sizeof gContext, "%s", KvStringResourcesGet(resource));
}

void gameButton(uint32_t mode, int32_t resource) {
    setContext(resource);
    gdGCurrentGameData.gmGameMode = mode;
    KvMenuCourseScreenOpen();
}

// The clock through the menus' event handler, and the idle watch restarted.
void idleRestart() {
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
        return;
    }
    char build[64];
    std::snprintf(build, sizeof build, "\n\nBuild %s D3D MIRU3%s", __DATE__, retail ? " R" : " O");
    const size_t room = kvTITLETEXTSIZE - 1 - std::strlen(build);
    char text[kvTITLETEXTSIZE];
    size_t length = 0;
    char c;
    while (BaStreamRead(stream, &c, 1) == 1) {
        if (length < room) text[length++] = c;
    }
    BaStreamClose(stream, nullptr);
    text[length] = '\0';
    std::strncat(text, build, kvTITLETEXTSIZE - 1 - length);
    for (char* p = text; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
    setText(kvSCREENTITLE, 7, text);
    KvMenuScreenGoto(kvSCREENTITLE);
}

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
    if (UiObj* graphics = object(kvSCREENOPTIONS, 15))
        UiObjSend(graphics, uiENABLE, KvMenuSettingsGet()->bUseGraphicsScreen ? 1 : 0, nullptr);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}

void KvMenuWebSiteAsk(UiObj*) { _kvMenuDialogueBoxOpen(29, 2, KvMenuWebSiteOpen, nullptr); }

void KvMenuWebSiteOpen(UiObj*) {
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
    radioSet(kvSCREENCOURSE, 15, int32_t(gdGCurrentGameData.nDifficulty));
    if (UiObj* reverse = object(kvSCREENCOURSE, 24); reverse && UiObjIsClass(reverse, uiCLASSBUTTON)) {
        auto* b = reinterpret_cast<UiButton*>(reverse);
        const int32_t state = gdGCurrentGameData.bTrackReverseMode ? 1 : 0;
        b->nState = state < b->nNumStates ? state : 0;
    }
    const int32_t course = KvCourseListFind(gdGCurrentGameData.sTrackName);
    countSet(kvSCREENCOURSE, 8, (course < 1 ? 1 : course) - 1);
    setText(kvSCREENCOURSE, 4, gContext);
    KvMenuScreenGoto(kvSCREENCOURSE);
}

void KvMenuCourseOk(UiObj*) {
    char name[kvTRACKNAMESIZE + 20];
    KvCourseListGetName(countGet(kvSCREENCOURSE, 8) + 1, name);
    KvMenuTextCopy(gdGCurrentGameData.sTrackName, sizeof gdGCurrentGameData.sTrackName, name);
    gdGCurrentGameData.nDifficulty = uint32_t(radioGet(kvSCREENCOURSE, 15));
    gdGCurrentGameData.bTrackReverseMode = buttonState(kvSCREENCOURSE, 24) ? 1 : 0;
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEARCADE:
    case kvGAMEMODETIMETRIAL:
    case kvGAMEMODEWATCH: KvMenuBikeScreenOpen(); break;
    case kvGAMEMODEDEMO: KvMenuActionSet(kvMENUACTIONSTARTDEMO); break;
    default: break;
    }
}

void KvMenuBikeScreenOpen() {
    countSet(kvSCREENBIKE, 8, KvBikeListFind(psGPlayerSettings.sBikeName) - 1);
    setText(kvSCREENBIKE, 4, gContext);
    KvMenuScreenGoto(kvSCREENBIKE);
}
void KvMenuBikeBack(UiObj*) { KvMenuCourseScreenOpen(); }

void KvMenuBikeOk(UiObj*) {
    char name[kvDESCNAMESIZE + 20];
    KvBikeListGetName(countGet(kvSCREENBIKE, 8) + 1, name);
    KvMenuTextCopy(psGPlayerSettings.sBikeName, sizeof psGPlayerSettings.sBikeName, name);
    KvMenuTransmissionScreenOpen();
}

void KvMenuTransmissionScreenOpen() {
    countSet(kvSCREENBIKE, 8, KvBikeListFind(psGPlayerSettings.sBikeName) - 1);
    countSet(kvSCREENRIDER, 8, KvRiderListFind(psGPlayerSettings.sRiderName) - 1);
    radioSet(kvSCREENTRANS, 25, psGPlayerSettings.nGearType == 1 ? 1 : 0);
    setText(kvSCREENTRANS, 4, gContext);
    KvMenuScreenGoto(kvSCREENTRANS);
}

void KvMenuTransmissionOk(UiObj*) {
    psGPlayerSettings.nGearType = radioGet(kvSCREENTRANS, 25) != 0 ? 1 : 0;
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
    countSet(kvSCREENSOUND, 22, gdGCurrentGameData.nSoundMusicVolume);
    countSet(kvSCREENSOUND, 14, gdGCurrentGameData.nSoundEffectsVolume);
    countSet(kvSCREENSOUND, 30, gdGCurrentGameData.nSoundSpeechVolume);
    if (PiGetLanguage() != kChinese)
        if (UiObj* hw = object(kvSCREENSOUND, 41)) UiObjSend(hw, uiSETSTATE, _zrgGGlobals.bSoundUseHardware ? 1 : 0, nullptr);
}

void KvMenuSoundScreenOk(UiObj* button) {
    gdGCurrentGameData.nSoundMusicVolume = countGet(kvSCREENSOUND, 22);
    gdGCurrentGameData.nSoundEffectsVolume = countGet(kvSCREENSOUND, 14);
    gdGCurrentGameData.nSoundSpeechVolume = countGet(kvSCREENSOUND, 30);
    KvMenuSoundScreenBack(button);
}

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
    countSet(kvSCREENGRAPHIC, 15, gdGCurrentGameData.nGraphicsGeometryDetail);
    countSet(kvSCREENGRAPHIC, 23, gdGCurrentGameData.nGraphicsTextureDetail);
    countSet(kvSCREENGRAPHIC, 39, gdGCurrentGameData.nGraphicsFieldOfView);
    countSet(kvSCREENGRAPHIC, 31, gdGCurrentGameData.nGraphicsViewDistance);
    countSet(kvSCREENGRAPHIC, 47, gdGCurrentGameData.nGraphicsGammaCorrection);
    KvMenuScreenGoto(kvSCREENGRAPHIC);
}

void KvMenuGraphicsScreenOk(UiObj*) {
    gdGCurrentGameData.nGraphicsGeometryDetail = countGet(kvSCREENGRAPHIC, 15);
    gdGCurrentGameData.nGraphicsTextureDetail = countGet(kvSCREENGRAPHIC, 23);
    gdGCurrentGameData.nGraphicsFieldOfView = countGet(kvSCREENGRAPHIC, 39);
    gdGCurrentGameData.nGraphicsViewDistance = countGet(kvSCREENGRAPHIC, 31);
    gdGCurrentGameData.nGraphicsGammaCorrection = countGet(kvSCREENGRAPHIC, 47);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}
void KvMenuGraphicsScreenBack(UiObj*) { KvMenuScreenGoto(kvSCREENOPTIONS); }

float KvSoundStepLevel(int32_t step) {
    const float level = -std::exp(0.1844439f * float(20 - step));
    return level < -39.0f ? -100.0f : level;
}

void KvSoundLevelsApply(int32_t music, int32_t effects, int32_t speech) {
    gdGCurrentGameData.fCDVolume = float(music) * 0.05263158f;
    CdSetVolume(uint32_t(std::floor(gdGCurrentGameData.fCDVolume * 65535.0f)));
    gdGCurrentGameData.fEffectsLevel = KvSoundStepLevel(effects);
    gdGCurrentGameData.fSpeechLevel = KvSoundStepLevel(speech);
    UiSoundSetVolume(float(effects) * 0.05263158f);
}

// ---------------------------------------------------------------- name screen

void KvMenuNameScreenOpen(UiObj*) {
    UiObj* field = object(kvSCREENNAME, 13);
    if (field && UiObjIsClass(field, uiCLASSEDIT)) {
        UiObjSend(field, uiSETTEXT, 0, psGPlayerSettings.sName);
        if (UiTextItem* t = UiObjEditText(field)) t->nCursorPos = int32_t(std::strlen(t->sText));
    }
    KvMenuScreenGoto(kvSCREENNAME);
}

void _kvCallbackNameScreenSelect(UiObj*) {
    const int32_t v = countGet(kvSCREENNAME, 8);
    if (v < 0 || v >= kLetterCells) {
        PiDebugPrint("Error in _kvCallbackNameScreenSelect - invalid count value?\n");
        return;
    }
    UiObj* field = object(kvSCREENNAME, 13);
    if (!field || !UiObjIsClass(field, uiCLASSWIDGET)) return;
    UiWidget& w = *reinterpret_cast<UiWidget*>(field);
    const int32_t focus = w.bFocus;
    w.bFocus = 1;
    if (v == kDeleteCell)
        UiObjSend(field, uiCHARBACKSPACE, 0, nullptr);
    else
        UiObjSend(field, uiCHAR, v == kSpaceCell ? ' ' : 'A' + v, nullptr);
    w.bFocus = focus;
}

int32_t KvMenuNameEditProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiCHARBACKSPACE) {
        countSet(kvSCREENNAME, 8, kDeleteCell);
    } else if (message == uiCHAR) {
        const int32_t c = std::toupper(a & 0xff);
        if (c != ' ' && (c < 'A' || c > 'Z')) return 0;
        countSet(kvSCREENNAME, 8, c == ' ' ? kSpaceCell : c - 'A');
        a = c;
    }
    return UiObjEditProc(o, message, a, b);
}

void KvMenuNameScreenOk(UiObj*) {
    char text[kvPLAYERNAMESIZE] = "";
    if (UiObj* field = object(kvSCREENNAME, 13)) UiObjSend(field, uiGETTEXT, int32_t(sizeof text), text);
    KvMenuCleanPlayerName(text, sizeof text);  // stored with its terminator, cut if need be
    KvMenuTextCopy(psGPlayerSettings.sName, sizeof psGPlayerSettings.sName, text);
    KvOverlayBusyClear();
    KvOverlayBusyStart();
    KvMenusDataRebuild();
    KvOverlayBusyStop();
    if (firstRun())
        KvMenuRiderScreenOpen(nullptr);
    else
        KvMenuScreenGoto(kvSCREENOPTIONS);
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
    countSet(kvSCREENRIDER, 8, KvRiderListFind(psGPlayerSettings.sRiderName) - 1);
    radioSet(kvSCREENRIDER, 17, int32_t(psGPlayerSettings.bGender));
    KvMenuScreenGoto(kvSCREENRIDER);
}

void KvMenuRiderOk(UiObj*) {
    char name[kvDESCNAMESIZE + 20];
    KvRiderListGetName(countGet(kvSCREENRIDER, 8) + 1, name);
    KvMenuTextCopy(psGPlayerSettings.sRiderName, sizeof psGPlayerSettings.sRiderName, name);
    psGPlayerSettings.bGender = radioGet(kvSCREENRIDER, 17) ? 1 : 0;
    if (firstRun()) {
        KvMenuScreenGoto(kvSCREENMAIN);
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

uint32_t KvMenuCourseReverseGet() { return buttonState(kvSCREENCOURSE, 24) ? 1 : 0; }

uint32_t KvMenuRiderGenderGet() {
    if (KvMenuTopScreen() == kvSCREENRIDER) return radioGet(kvSCREENRIDER, 17) ? 1 : 0;
    return psGPlayerSettings.bGender ? 1 : 0;
}

ZrTrackDesc* KvMenuCourseScreenCourse() {
    char name[kvTRACKNAMESIZE + 20];
    KvCourseListGetName(countGet(kvSCREENCOURSE, 8) + 1, name);
    return ZrTrackDescFind(name);
}
