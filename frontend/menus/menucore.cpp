#include "frontend/menus/menucore.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/maths/maths.h"
#include "engine/rasters/rasters.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/menus/focus.h"
#include "frontend/menus/handlers.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/menuopen.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/net/network.h"
#include "ui/classes/buttons.h"
#include "ui/core/resreg.h"
#include "ui/fonts/fonts.h"

namespace {

KvMenuState gState = {};

// The modem service provider, the platform's published identifier.
constexpr HnGuid kModemService = {0x44eaa760, 0xcb68, 0x11cf, {0x9c, 0x4e, 0x00, 0xa0, 0xc9, 0x05, 0x42, 0x5e}};

// The start of a slide by the object's name: the first match wins.
struct SlideRule {
    const char* word;
    int32_t dx, dy;  // 0, 0 with centre set: from the centre line
    bool centre;
};
const SlideRule kSlideRules[] = {
    {"CONTEXT", 0, 480, false},           {"TITLE", 640, 0, false},
    {"ARCADEBUTTON", -640, 0, false},     {"NETWORKBUTTON", -640, 0, false},
    {"WEBSITEBUTTON", -640, 0, false},    {"CONTROLSBUTTON", -640, 0, false},
    {"NAMEBUTTON", -640, 0, false},       {"GRAPHICSBUTTON", -640, 0, false},
    {"TIMETRIALBUTTON", 640, 0, false},   {"DEVELOPMENTBUTTON", 640, 0, false},
    {"SETTINGSBUTTON", 640, 0, false},    {"DEMOBUTTON", 640, 0, false},
    {"RIDERBUTTON", 640, 0, false},       {"SOUNDBUTTON", 640, 0, false},
};

UiObj* rootOf(int32_t screen) {
    return screen >= 0 && screen < kvMENUSCREENCOUNT ? gState.roots[screen] : nullptr;
}

void place(UiObj* object, int32_t x, int32_t y) {
    auto* w = reinterpret_cast<UiWidget*>(object);
    w->x = x;
    w->y = y;
}

void soundEnd(int32_t id, void*) {
    if (gState.menuSound == id) gState.menuSound = 0;
}

// A record of 236 bytes from a network player's data, its texts
// terminated; 0 when the player has none or a record of another size.
int playerRecord(uint32_t player, KvPlayerSettings* record) {
    const void* data = TkPlayerGetData(player);
    const uint32_t size = TkPlayerGetDataSize(player);
    if (!data || size != kvPLAYERSETTINGSSIZE) return 0;
    return KvPlayerSettingsFromWire(record, static_cast<const uint8_t*>(data), size);
}

void playerRecordPut(uint32_t player, const KvPlayerSettings* record) {
    void* data = TkPlayerGetData(player);
    if (data && TkPlayerGetDataSize(player) == kvPLAYERSETTINGSSIZE)
        KvPlayerSettingsToWire(record, static_cast<uint8_t*>(data));
}

void destroyPlaceholders() {
    for (uint32_t p = TkPlayerGetFirst(); p;) {
        const uint32_t next = TkPlayerGetNext(p);
        KvPlayerSettings record;
        if (playerRecord(p, &record) && record.nPlayerType == 9) TkPlayerDestroy(p);
        p = next;
    }
}


// The description names of the list entries of the 1-based indexes
// ("Invalid" outside the lists).
void bikeNameAt(int32_t index, char* to, size_t size) {
    char name[64];
    KvBikeListGetName(index, name);
    KvMenuTextCopy(to, size, name);
}
void riderNameAt(int32_t index, char* to, size_t size) {
    char name[64];
    KvRiderListGetName(index, name);
    KvMenuTextCopy(to, size, name);
}

void actionServiceConnect() {
    gState.action = kvMENUACTIONNONE;
    _kvMenuDialogueBoxClose();
    NwService* service = NwNetworkFindService(gdGCurrentGameData.sNetworkServiceName);
    if (!service || !NwNetworkStartService(service)) {
        _kvMenuDialogueBoxOpen(22, 1, nullptr, nullptr);
        return;
    }
    _kvMenuNetModem = std::memcmp(&service->provider, &kModemService, sizeof kModemService) == 0;
    if (!_kvMenuNetModem && !NwNetworkFindSessions()) {
        _kvMenuDialogueBoxOpen(22, 1, nullptr, nullptr);
        NwNetworkStopService();
        return;
    }
    KvNetLobbyGet()->modem = _kvMenuNetModem;
    KvNetGameListOpen(nullptr);
}

void actionGameConnect() {
    gState.action = kvMENUACTIONNONE;
    _kvMenuDialogueBoxClose();
    gdGCurrentGameData.nNumHumanPlayers = 0;
    KvNetRaceStartSet(0);
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&psGPlayerSettings, wire);
    if (KvNetLobbyGet()->create) {
        if (!TkNetworkCreateSession(gdGCurrentGameData.sNetworkGameName)) {
            _kvMenuDialogueBoxOpen(23, 1, nullptr, nullptr);
            return;
        }
        if (!TkPlayerCreate(wire, sizeof wire)) {
            _kvMenuDialogueBoxOpen(23, 1, nullptr, nullptr);
            TkNetworkCloseSession();  // the player table with the session
            return;
        }
    } else {
        NwSession* session = nullptr;
        if (!_kvMenuNetModem) {
            session = NwNetworkFindSession(gdGCurrentGameData.sNetworkGameName);
        } else if (NwNetworkFindSessions() && NwNetworkGetSessionCount() == 1) {
            session = NwNetworkGetSession(0);
        }
        if (!session || !TkNetworkJoinSession(session)) {
            _kvMenuDialogueBoxOpen(24, 1, nullptr, nullptr);
            return;
        }
        TkPlayerRequestList();
        if (!TkPlayerCreate(wire, sizeof wire)) {
            _kvMenuDialogueBoxOpen(24, 1, nullptr, nullptr);
            TkNetworkCloseSession();  // the player table with the session
            return;
        }
    }
    KvNetLobbyOpen(nullptr);
}

int actionGameWait() {
    if (!TkNetworkUpdate()) {
        gState.action = kvMENUACTIONNONE;
        KvMenuScreenGoto(kvSCREENNETG);
        TkNetworkCloseSession();
        _kvMenuDialogueBoxOpen(25, 1, nullptr, nullptr);
        return 1;
    }
    if (!KvNetRaceStartGet()) {
        KvNetSlotRefresh();
        return 1;
    }
    destroyPlaceholders();
    int32_t bikes = 0;
    if (UiObj* count = _kvGetObjectPtr(kvSCREENNET, 87)) UiObjSend(count, uiCOUNTGET, 0, &bikes);
    bikeNameAt(bikes + 1, psGPlayerSettings.sBikeName, sizeof psGPlayerSettings.sBikeName);
    int32_t gear = 0;
    if (UiObj* group = _kvGetObjectPtr(kvSCREENNET, 92)) UiObjSend(group, uiRADIOGETSELECTION, 0, &gear);
    psGPlayerSettings.nGearType = gear != 0 ? 1 : 0;
    if (const uint32_t local = KvNetSlotGetPlayer(KvNetSlotFindLocal())) {
        if (TkPlayerGetData(local) && TkPlayerGetDataSize(local) == kvPLAYERSETTINGSSIZE)
            playerRecordPut(local, &psGPlayerSettings);
        KvNetworkGameSendPlayerData(local);
    }
    gdGCurrentGameData.gmGameMode = kvGAMEMODENETWORK;
    for (uint32_t p = TkPlayerGetFirst(); p; p = TkPlayerGetNext(p)) {
        KvPlayerSettings record;
        if (!playerRecord(p, &record)) {
            ZrMessageBox("Couldnt get player data");
            return 0;
        }
        bikeNameAt(KvBikeListFind(record.sBikeName), record.sBikeName, sizeof record.sBikeName);
        riderNameAt(KvRiderListFind(record.sRiderName), record.sRiderName, sizeof record.sRiderName);
        playerRecordPut(p, &record);
    }
    KvMenusStartRace();
    return 1;
}

}  // namespace

int32_t _kvMenuNetModem = 0;

KvMenuState* _kvMenuState() { return &gState; }

void KvMenuStateReset() {
    const int32_t firstOpen = gState.firstOpen;
    const int32_t fpsCounter = gState.fpsCounter;
    const uint32_t fpsClock = gState.fpsClock;
    const float fps = gState.fps;
    const int32_t pointerX = gState.pointerX, pointerY = gState.pointerY;
    std::memset(&gState, 0, sizeof gState);
    gState.firstOpen = firstOpen;
    gState.fpsCounter = fpsCounter;
    gState.fpsClock = fpsClock;
    gState.fps = fps;
    gState.pointerX = pointerX;
    gState.pointerY = pointerY;
    gState.appFocus = 1;
    _kvControlEditorReset();
}

UiObj* _kvGetObjectPtr(int32_t screen, int32_t id) {
    UiObj* root = rootOf(screen);
    if (!root || id == -1) return nullptr;
    UiObj* found = nullptr;
    UiObjSendTree(root, uiFINDID, id, &found);
    return found;
}

void _kvObjectTreeSetEnabled(int32_t screen, int32_t id, int32_t flag) {
    if (UiObj* o = _kvGetObjectPtr(screen, id)) UiObjSendTree(o, uiENABLE, flag, nullptr);
}

void KvMenuSend(int32_t screen, int32_t id, int32_t message, int32_t a, void* b) {
    if (UiObj* o = _kvGetObjectPtr(screen, id)) UiObjSend(o, message, a, b);
}

int32_t KvMenuCountGet(int32_t screen, int32_t id, int32_t none) {
    int32_t v = none;
    if (UiObj* o = _kvGetObjectPtr(screen, id)) UiObjSend(o, uiCOUNTGET, 0, &v);
    return v;
}

int32_t KvMenuSelectionGet(int32_t screen, int32_t id, int32_t none) {
    int32_t v = none;
    if (UiObj* o = _kvGetObjectPtr(screen, id)) UiObjSend(o, uiRADIOGETSELECTION, 0, &v);
    return v;
}

void KvMenuCountSet(int32_t screen, int32_t id, int32_t value) {
    KvMenuSend(screen, id, uiCOUNTSET, value, nullptr);
}

void KvMenuSelectionSet(int32_t screen, int32_t id, int32_t value) {
    KvMenuSend(screen, id, uiRADIOSETSELECTION, value, nullptr);
}

void KvMenuTextSet(int32_t screen, int32_t id, const char* text) {
    KvMenuSend(screen, id, uiSETTEXT, 0, const_cast<char*>(text ? text : ""));
}

UiButton* KvMenuButtonGet(int32_t screen, int32_t id) {
    UiObj* o = _kvGetObjectPtr(screen, id);
    return o && UiObjIsClass(o, uiCLASSBUTTON) ? reinterpret_cast<UiButton*>(o) : nullptr;
}

int32_t KvMenuTopScreen() { return gState.depth > 0 ? gState.stack[gState.depth] : -1; }

void KvMenuActionSet(int32_t action) { gState.action = action; }
int32_t KvMenuActionGet() { return gState.action; }

void _kvMenuClockRead() {
    uint32_t clock = gState.clock;
    KvMenusEventHandler(piEVENTGETTIME, &clock, nullptr, 0);
    gState.clock = clock;
}

// ---------------------------------------------------------------- the stack

void KvMenuScreenPush(int32_t screen) {
    if (gState.depth >= kvMENUSTACKSIZE || screen < 0 || screen >= kvMENUSCREENCOUNT) return;
    ++gState.depth;
    gState.stack[gState.depth] = screen;
    gState.current = gState.roots[screen];
    KvMenuFocusMove(piKEYLEFT);
    KvMenuFocusMove(piKEYDOWN);
    KvMenuFocusMove(kvFOCUSDEFAULT);
    const KvMenuScreen* row = KvMenuScreenRow(screen);
    if (row && row->entrySoundIndex > 0 && uiGSoundRegister &&
        RrResRegGetResourcePtr(uiGSoundRegister, row->entrySoundIndex))
        KvMenuSoundPlay(row->entrySoundIndex);
    _kvMenuTransitionStart();
}

void KvMenuScreenPop() {
    if (gState.depth <= 0) return;
    if (gState.current) {
        UiObjSendTree(gState.current, uiLEFTBUTTONUP, 0, nullptr);
        UiObjSendTree(gState.current, uiRIGHTBUTTONUP, 0, nullptr);
    }
    _kvMenuTransitionFinish();
    --gState.depth;
    gState.current = gState.depth > 0 ? gState.roots[gState.stack[gState.depth]] : nullptr;
    if (gState.current) {
        UiObj* first = nullptr;
        UiObjSendTree(gState.current, uiFINDTABNUM, 1, &first);
        if (first) UiObjSend(gState.current, uiSETFOCUS, 0, first);
    }
}

void KvMenuScreenGoto(int32_t screen) {
    KvMenuScreenPop();
    KvMenuScreenPush(screen);
}

// ---------------------------------------------------------------- the menu sound

void KvMenuSoundPlay(int32_t soundIndex) {
    if (soundIndex <= 0 || !uiGSoundRegister) return;
    KvMenuSoundPlaySound(static_cast<SnSound*>(RrResRegGetResourcePtr(uiGSoundRegister, soundIndex)));
}

void KvMenuSoundPlaySound(SnSound* sound) {
    if (!sound || KvMenuAttracting()) return;
    if (gState.menuSound) SnSoundInstanceSetProperty(gState.menuSound, snPROPSTOP, nullptr, nullptr);
    const int32_t id = SnSoundInstanceCreate(sound, soundEnd, nullptr);
    if (id == -1) {
        PiDebugPrint("\nError in _kvFocusGroupChildObjectProc - SnSoundInstanceCreate failed");
        return;
    }
    gState.menuSound = id;
    float volume = 5.0f * gdGCurrentGameData.fSpeechLevel - 5.0f;
    SnSoundInstanceSetProperty(id, snPROPVOLUME, &volume, nullptr);
    SnSoundInstanceSetProperty(id, snPROPPLAY, nullptr, nullptr);
}

// ---------------------------------------------------------------- the slide-in

void _kvMenuTransitionStart() {
    if (!gState.current) return;
    KvMenuTransition& t = gState.transition;
    if (t.screen) _kvMenuTransitionFinish();
    t.screen = gState.current;
    t.start = gState.clock;
    t.count = 0;
    for (int32_t id = 1; id <= 99; ++id) {
        UiObj* o = nullptr;
        UiObjSendTree(gState.current, uiFINDID, id, &o);
        if (!o || !UiObjIsClass(o, uiCLASSWIDGET) || o->nClass == uiCLASSCOUNTMOVEBUTTON) continue;
        if (t.count >= kvMENUSLIDEMAX) continue;
        auto* w = reinterpret_cast<UiWidget*>(o);
        KvMenuSlide& e = t.entries[t.count++];
        e = {o, w->x, w->y, w->x, w->y, 0};
        const SlideRule* rule = nullptr;
        for (const SlideRule& r : kSlideRules)
            if (std::strstr(o->sId, r.word)) {
                rule = &r;
                break;
            }
        if (rule) {
            e.startX = w->x + rule->dx;
            e.startY = w->y + rule->dy;
        } else {
            UiRect area = {0, 0, 0, 0};
            UiObjSend(o, uiGETMOUSEAREA, 0, &area);
            e.startX = 320 - area.w / 2;
        }
    }
    // Everything to its start at once.
    for (int32_t i = 0; i < t.count; ++i) place(t.entries[i].object, t.entries[i].startX, t.entries[i].startY);
}

void _kvMenuTransitionUpdate() {
    KvMenuTransition& t = gState.transition;
    if (!t.screen) return;
    const uint32_t elapsed = gState.clock - t.start;
    if (elapsed > kvMENUSLIDELIMIT) {
        _kvMenuTransitionFinish();
        return;
    }
    for (int32_t i = 0; i < t.count; ++i) {
        const KvMenuSlide& e = t.entries[i];
        const double f = std::exp(-(double(elapsed) + e.delay) / kvMENUSLIDETIME);
        place(e.object, e.endX + int32_t(std::trunc((e.startX - e.endX) * f)),
              e.endY + int32_t(std::trunc((e.startY - e.endY) * f)));
    }
}

void _kvMenuTransitionFinish() {
    KvMenuTransition& t = gState.transition;
    for (int32_t i = 0; i < t.count; ++i) place(t.entries[i].object, t.entries[i].endX, t.entries[i].endY);
    _kvMenuMouseMove(0, 0);
}

// ---------------------------------------------------------------- loop, drawing, update

void _kvMenuFrameRate() {
    if (gState.fpsCounter == 101) {
        gState.fpsCounter = 0;
        if (gState.clock != gState.fpsClock) {
            gState.fps = 100000.0f / float(gState.clock - gState.fpsClock);
            gState.fpsClock = gState.clock;
        }
    } else {
        ++gState.fpsCounter;
    }
}

int KvMenusRender() {
    UiSetTime(int32_t(gState.clock & 0x7fffffff));
    for (int32_t i = 1; i <= gState.depth; ++i)
        if (UiObj* root = gState.roots[gState.stack[i]]) UiObjSendTree(root, uiRENDER, 0, nullptr);
    if (_zrgGGlobals.bRenderFPS && uiGFontRegister) {
        const int32_t index = ResourceGetIndexFromName(uiGFontRegister, "oval1n");
        auto* font = index > 0 ? static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, index)) : nullptr;
        if (font) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", int(BaFloatToInt(gState.fps)));
            const BaRect area = {0, 0, 640, 480};
            UiFontRenderString(font, text, &area, 0, -1, uiFONTALIGNLEFT, 0);
        }
    }
    if (gState.current) UiObjSend(gState.current, uiRENDERCURSOR, 0, nullptr);
    return 1;
}

int KvMenusUpdate() {
    _kvMenuFrameRate();
    if (!gState.appFocus) {
        _kvMenuClockRead();
        gState.lastInput = gState.clock;
    } else if (gState.clock - gState.lastInput > kvMENUIDLETIME) {
        const int32_t top = KvMenuTopScreen();
        if (top == kvSCREENNAME || top == kvSCREENNETS || top == kvSCREENNETG || top == kvSCREENNET ||
            top >= kvSCREENDLGBUT1)
            gState.lastInput = gState.clock;
        else
            KvMenuAttractStart();
    }
    _kvMenuTransitionUpdate();
    switch (gState.action) {
    case kvMENUACTIONNETSERVICECONNECT: actionServiceConnect(); break;
    case kvMENUACTIONNETGAMECONNECT: actionGameConnect(); break;
    case kvMENUACTIONNETGAMEWAIT:
        if (!actionGameWait()) return 0;
        break;
    case kvMENUACTIONSTARTARCADE:
    case kvMENUACTIONSTARTTIMETRIAL:
    case kvMENUACTIONSTARTDEMO:
    case kvMENUACTIONSTARTMODE5:
    case kvMENUACTIONSTARTMARKETING: {
        static const uint32_t modes[] = {kvGAMEMODEARCADE, kvGAMEMODETIMETRIAL, kvGAMEMODEDEMO, kvGAMEMODEWATCH,
                                         kvGAMEMODEMARKETING};
        const int32_t k = gState.action == kvMENUACTIONSTARTMARKETING ? 4 : gState.action - kvMENUACTIONSTARTARCADE;
        gdGCurrentGameData.gmGameMode = modes[k];
        KvMenusStartRace();
        break;
    }
    case kvMENUACTIONNETHOSTSTART:
        destroyPlaceholders();
        KvNetworkGameSendSettings();
        KvNetworkGameSendStart();
        gState.action = kvMENUACTIONNETGAMEWAIT;
        break;
    default: break;
    }
    if (_zrgGGlobals.bSoundOpen) SnUpdate();
    return 1;
}

int KvMenusStartRace() {
    const int32_t course = KvCourseListFind(gdGCurrentGameData.sTrackName);
    if (course < 0) return 0;
    if (UiObj* name = _kvGetObjectPtr(kvSCREENLOADING, 4))
        UiObjSend(name, uiSETTEXT, 0, const_cast<char*>(KvCourseListGetDisplayName(course)));
    KvMenuScreenGoto(kvSCREENLOADING);
    _kvMenuTransitionFinish();
    for (int i = 0; i < 3; ++i) {
        KvMenusBannerRender();
        KvMenusRender();
        if (gState.camera) PsDisplayShowRaster(gState.camera);
    }
    _zrgGGlobals.bMenusExit = 1;
    return 1;
}

void KvMenusRun() {
    _zrgGGlobals.bMenusExit = 0;
    while (!_zrgGGlobals.bMenusExit && !_zrgGGlobals.bQuit) {
        KvSpinnyNewFrame();
        if (!PiPumpMessages()) {
            _zrgGGlobals.bMenusExit = 1;
            _zrgGGlobals.bQuit = 1;
            return;
        }
        _kvMenuClockRead();
        KvMenusBannerUpdate();
        KvMenusBannerRender();
        if (gState.camera) PsDisplayShowRaster(gState.camera);
        KvMenusUpdate();
    }
}

void KvMenuTextCopy(char* to, size_t size, const char* from) {
    if (!to || size == 0) return;
    const size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = 0;
}
