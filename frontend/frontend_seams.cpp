#include "frontend/frontend_seams.h"

#include <cmath>
#include <cstring>

#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menus/handlers.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/menuopen.h"
#include "frontend/menus/screenprocs.h"
#include "frontend/seams.h"
#include "frontend/menus/menudata.h"
#include "world/track/trackdesc.h"
#include "frontend/overlays/overlays.h"
#include "frontend/logos/logos.h"
#include "frontend/records/records.h"
#include "race/app/seams.h"
#include "race/controls/controls.h"
#include "race/game/game_seams.h"

namespace {

void busyTick(const char*) { KvOverlayBusyTick(); }
void rulesApply(ZrTrackDesc* track, const char* label, int32_t score, char direction, char difficulty) {
    KvRewardRulesApply(track, label, score, direction, difficulty);
}
void medals(ZrTrackDesc* track, int32_t* levels) { KvRewardGetMedals(track, levels); }
void highScoreDestroy(KvHighScoreTable* table) { KvHighScoreDestroy(&table); }
void menusDataClose() { KvMenusDataClose(); }

void raceClose() { KvOverlayRaceClose(); }
void raceUpdate() { KvOverlayRaceUpdate(); }
void highScoreHide() { KvOverlayHighScoreHide(); }
void highScoreRender() { KvOverlayHighScoreRender(); }
void highScoreUpdate() { KvOverlayHighScoreUpdate(); }
void menuClose() { KvInGameMenuClose(); }
void helpClose() { KvInGameHelpClose(); }
void countdownClose() { KvOverlayCountdownClose(); }
void menuSetIndex(int32_t index) { KvMenuSetIndex(index); }
void overlaysUpdate() { KvOverlaysUpdate(); }
void overlaysRender() { KvOverlaysRender(); }
void overlaysClose() { KvOverlaysClose(); }
// The race's own strings (the benchmark's result screen), centred on the
// point they are drawn at.
void* stringCreate(int32_t slot, const char* text) { return KvOverlayStringCreate(text, slot, 0, 0); }
void stringRender(void* string, float x, float y) {
    KvOverlayStringRender(static_cast<KvOverlayString*>(string), int32_t(std::floor(x)), int32_t(std::floor(y)));
}
void stringDestroy(void* string) {
    auto* s = static_cast<KvOverlayString*>(string);
    KvOverlayStringDestroy(&s);
}
void logosClose() { KvLogosClose(); }
void logosRender() { KvLogosRender(); }
void logosUpdate() { KvLogosUpdate(); }
void creditsClose() { KvCreditsClose(); }
void creditsRender() { KvCreditsRender(); }
void creditsUpdate() { KvCreditsUpdate(); }
void introLogosPlay() { KvIntroLogosPlay(); }
void exitLogosPlay() { KvExitLogosPlay(); }
void menusClose() { KvMenusClose(); }

// The menus' own answers for the front-end seams.
int32_t screenIndexOf(const char* stem) {
    for (int32_t i = 0; i < kvMENUSCREENCOUNT; ++i)
        if (stem && std::strcmp(KvMenuScreenRow(i)->stem, stem) == 0) return i;
    return -1;
}
int countByName(const char* screen, int32_t id, int32_t maximum) {
    return MenuInitCount(screenIndexOf(screen), id, maximum);
}
ZrTrackDesc* courseScreenCourse(UiObj*) { return KvMenuCourseScreenCourse(); }
uint32_t courseScreenReverse(UiObj*) { return KvMenuCourseReverseGet(); }
void bannerUpdate() {
    if (KvBanner* b = KvMenusGetBanner()) KvBannerUpdate(b);
}
void bannerRender() {
    if (KvBanner* b = KvMenusGetBanner())
        KvBannerRender(b);
    else
        KvMenusRender();
}
// The lists are 1-based; the seams' indexes too (-1: none).
const char* courseDisplayName(int32_t index) {
    const KvMenuSelectionLists* l = KvMenuListsGet();
    return index >= 1 && index <= l->numCourses && l->courses[index - 1] ? l->courses[index - 1]->displayName : "";
}
const char* bikeName(int32_t index) {
    static char name[64];
    KvBikeListGetName(index, name);
    return name;
}
const char* riderName(int32_t index) {
    static char name[64];
    KvRiderListGetName(index, name);
    return name;
}

}  // namespace

namespace {

// The menu core and the lobby reach each other through the front end's
// own table: the program joins them here (tests keep their stand-ins).
void menuDialogueOpen(int32_t screen) { _kvMenuDialogueBoxOpen(screen, 0, nullptr, nullptr); }
uint32_t menuClock() { return _kvMenuState()->clock; }
UiObj* capturedButton() {
    const KvControlEditor* e = _kvControlEditor();
    return e->editing >= 0 && e->editing < kvCONTROLEDITORENTRIES ? e->buttons[e->editing] : nullptr;
}
void gameListOpen() {
    KvNetLobbyGet()->modem = _kvMenuNetModem;
    KvNetGameListOpen(nullptr);
}
void lobbyOpen() { KvNetLobbyOpen(nullptr); }
uint32_t createFlag() { return uint32_t(KvNetLobbyGet()->create); }
uint32_t localSlotPlayer() { return KvNetSlotGetPlayer(KvNetSlotFindLocal()); }
int32_t gameCount() { return KvNetLobbyGet()->numGames; }

// The screens' object procedures by the open's table row (row 8, the name
// field, is the menus' own).
typedef int32_t (*ScreenProc)(UiObj*, int32_t, int32_t, void*);
ScreenProc screenProc(int32_t row) {
    static const ScreenProc kRows[19] = {
        KvMenuRiderPictureProc,   KvMenuLoadingPictureProc, KvMenuBikeViewProc,       KvMenuCourseScreenProc,
        KvMenuNameScreenProc,     KvMenuRiderScreenProc,    KvMenuBikeScreenProc,     KvMenuLobbyScreenProc,
        nullptr,                  KvMenuMusicSliderProc,    KvMenuEffectsSliderProc,  KvMenuSpeechSliderProc,
        KvMenuLobbyBikeProc,      KvMenuLobbyTrackProc,     KvMenuCourseCarouselProc, KvMenuBikeCarouselProc,
        KvMenuRiderCarouselProc,  KvMenuNameCarouselProc,   KvMenuLobbyDifficultyProc,
    };
    return row >= 0 && row < 19 ? kRows[row] : nullptr;
}

void menusInstall() {
    KvFrontendSeams* f = KvFrontendSeamsGet();
    f->MenuActionGet = KvMenuActionGet;
    f->MenuActionSet = KvMenuActionSet;
    f->MenuScreenGoto = KvMenuScreenGoto;
    f->MenuGetObject = _kvGetObjectPtr;
    f->MenuDialogueOpen = menuDialogueOpen;
    f->MenuSoundPlay = KvMenuSoundPlaySound;
    f->MenuClock = menuClock;
    f->MenuCapturedButton = capturedButton;
    f->NetGameListOpen = gameListOpen;
    f->NetLobbyOpen = lobbyOpen;
    f->NetSlotRefresh = KvNetSlotRefresh;
    f->NetCreateFlag = createFlag;
    f->NetLocalSlotPlayer = localSlotPlayer;
    f->NetGameListCount = gameCount;
    f->NetServiceListOpen = KvNetServiceListOpen;
    f->NetServiceScreenOk = _kvCallbackNetsrvcScreenOk;
    f->NetGameScreenOk = _kvCallbackNetgameScreenOk;
    f->NetGameScreenCreate = _kvCallbackNetgameScreenCreate;
    f->NetGameScreenCancel = _kvCallbackNetgameScreenCancel;
    f->NetScreenOk = _kvCallbackNetScreenOk;
    f->NetScreenCancel = _kvCallbackNetScreenCancel;
    f->MenuScreenProc = screenProc;
    f->ShadeButtonProc = KvMenuShadeButtonProc;
    f->NetSlotTextProc = _kvNetSlotTextProc;
    f->NetSlotTypeProc = _kvNetSlotTypeProc;
    f->MenuInitCentreList = MenuInitCentreList;
    f->MenuInitCentreListUpper = MenuInitCentreListUpper;
    ZrAppSeamsGet()->NetSlotResetAll = KvNetSlotResetAll;
}

}  // namespace

void KvFrontendSeamsInstall() {
    menusInstall();
    ZrAppSeams* s = ZrAppSeamsGet();
    s->OverlayBusyOpen = KvOverlayBusyOpen;
    s->OverlayBusyClose = KvOverlayBusyClose;
    s->OverlayBusyClear = KvOverlayBusyClear;
    s->OverlayBusyStart = KvOverlayBusyStart;
    s->OverlayBusyStop = KvOverlayBusyStop;
    s->OverlayBusyTick = busyTick;
    s->StringResourcesOpen = KvStringResourcesOpen;
    s->StringResourcesClose = KvStringResourcesClose;
    s->MedalsAppOpen = KvMedalsAppOpen;
    s->MedalsAppClose = KvMedalsAppClose;
    s->RewardOpen = KvRewardOpen;
    s->RewardClose = KvRewardClose;
    s->RewardRulesApply = rulesApply;
    s->RewardGetMedals = medals;
    s->MenusCheckHiScores = _kvMenusCheckHiScores;
    s->HighScoreRead = KvHighScoreRead;
    s->HighScoreCreate = KvHighScoreCreate;
    s->HighScoreWrite = KvHighScoreWrite;
    s->HighScoreDestroy = highScoreDestroy;
    s->MenusDataOpen = KvMenusDataOpen;
    s->MenusDataClose = menusDataClose;
    s->MenusGetRunMode = KvMenusGetRunMode;
    s->MenusGetForceFeedbackOn = KvMenusGetForceFeedbackOn;
    s->MenusSetForceFeedbackOn = KvMenusSetForceFeedbackOn;
    s->MenusGetForceFeedbackStrength = KvMenusGetForceFeedbackStrength;

    s->OverlayRaceOpen = KvOverlayRaceOpen;
    s->OverlayRaceClose = raceClose;
    s->OverlayRaceUpdate = raceUpdate;
    s->OverlayRaceStatsRender = KvOverlayRaceStatsRender;
    s->OverlayHighScoreShow = KvOverlayHighScoreShow;
    s->OverlayHighScoreHide = highScoreHide;
    s->OverlayHighScoreRender = highScoreRender;
    s->OverlayHighScoreUpdate = highScoreUpdate;
    s->InGameMenuOpen = KvInGameMenuOpen;
    s->InGameMenuClose = menuClose;
    s->InGameMenuRender = KvInGameMenuRender;
    s->InGameMenuUpdate = KvInGameMenuUpdate;
    s->InGameHelpOpen = KvInGameHelpOpen;
    s->InGameHelpClose = helpClose;
    s->InGameHelpRender = KvInGameHelpRender;
    s->OverlayCountdownOpen = KvOverlayCountdownOpen;
    s->OverlayCountdownClose = countdownClose;
    s->OverlayCountdownRender = KvOverlayCountdownRender;
    s->OverlayCountdownUpdate = KvOverlayCountdownUpdate;
    s->MenuSetIndex = menuSetIndex;
    s->OverlaysUpdate = overlaysUpdate;
    s->OverlaysRender = overlaysRender;
    s->OverlayStringCreate = stringCreate;
    s->OverlayStringRender = stringRender;
    s->OverlayStringDestroy = stringDestroy;

    ZrGameSeams* g = ZrGameSeamsGet();
    g->OverlaysOpen = KvOverlaysOpen;
    g->OverlaysClose = overlaysClose;
    s->LogosOpen = KvLogosOpen;
    s->LogosClose = logosClose;
    s->LogosRender = logosRender;
    s->LogosUpdate = logosUpdate;
    s->CreditsOpen = KvCreditsOpen;
    s->CreditsClose = creditsClose;
    s->CreditsRender = creditsRender;
    s->CreditsUpdate = creditsUpdate;
    s->IntroLogosPlay = introLogosPlay;
    // The in-race menus are worked through the bike's controls.
    KvControlsSeams* c = KvControlsSeamsGet();
    c->OverlayMenuPrev = KvOverlayMenuPrev;
    c->OverlayMenuNext = KvOverlayMenuNext;
    c->OverlayMenuSelect = KvOverlayMenuSelect;
    s->MenusOpen = KvMenusOpen;
    s->MenusRun = KvMenusRun;
    s->MenusClose = menusClose;

    KvFrontendSeams* f = KvFrontendSeamsGet();
    f->CourseScreenGetCourse = courseScreenCourse;
    f->CourseScreenGetReverse = courseScreenReverse;
    f->SoundLevelsApply = KvSoundLevelsApply;
    f->MenuRiderGenderGet = KvMenuRiderGenderGet;
    f->MenuInitCount = countByName;
    f->MenusGetBanner = KvMenusGetBanner;
    f->MenuScreenRow = KvMenuScreenRow;
    f->BannerUpdate = bannerUpdate;
    f->BannerRender = bannerRender;
    f->SpinnyNewFrame = KvSpinnyNewFrame;
    f->MenuAttractStart = KvMenuAttractStart;
    f->MenuAttracting = KvMenuAttracting;
    f->CourseListFind = KvCourseListFind;
    f->CourseListGetDisplayName = courseDisplayName;
    f->BikeListFind = KvBikeListFind;
    f->BikeListGetName = bikeName;
    f->RiderListFind = KvRiderListFind;
    f->RiderListGetName = riderName;
    s->ExitLogosPlay = exitLogosPlay;
    KvNetLobbySeamsInstall();
}
