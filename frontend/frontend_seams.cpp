/*
 * Connects the front end to the rest of the program by writing its functions into tables of
 * function pointers that other modules own. Where a function already has the type of its entry it
 * is stored directly; otherwise a small forwarder in the unnamed namespace adapts arguments or
 * result. KvProgramModulesInstall is the outer step: it hands the shell its raster services and
 * then runs the installer of each module, KvFrontendSeamsInstall among them. The tables are filled
 * in place, so an entry not named here keeps what it held.
 */
#include "frontend/frontend_seams.h"

#include <cmath>

#include "frontend/menus/lobby.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuopen.h"
#include "frontend/menus/menudata.h"
#include "frontend/overlays/overlays.h"
#include "frontend/logos/logos.h"
#include "frontend/records/records.h"
#include "engine/rasters/rasters.h"
#include "platform/shell/shell.h"
#include "race/ai/ai.h"
#include "race/app/seams.h"
#include "race/controls/controls.h"
#include "race/game/game_seams.h"
#include "race/net/network.h"
#include "race/physics/dynamics.h"
#include "ui/fonts/fonts.h"
#include "ui/ui_seams.h"
#include "world/world_seams.h"

namespace {

// The shell passes signed flags and the engine takes unsigned ones; the cast keeps the bits as
// they are.
BaRaster* screenRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    return BaRasterCreate(width, height, depth, static_cast<uint32_t>(flags));
}

int screenRasterDestroy(BaRaster* raster) { return BaRasterDestroy(raster); }

// The entry passes a string, which the busy animation has no use for.
void busyTick(const char*) { KvOverlayBusyTick(); }
// Returns nothing, so a caller going through the table cannot learn how the rules turned out.
void rulesApply(ZrTrackDesc* track, const char* label, int32_t score, char direction, char difficulty) {
    KvRewardRulesApply(track, label, score, direction, difficulty);
}
void medals(ZrTrackDesc* track, int32_t* levels) { KvRewardGetMedals(track, levels); }
// KvHighScoreDestroy wants the address of a pointer, and here it gets that of the local parameter.
// The caller's own pointer is not changed, so the caller must not use it again.
void highScoreDestroy(KvHighScoreTable* table) { KvHighScoreDestroy(&table); }
void menusDataClose() { KvMenusDataClose(); }

// A function pointer must match its entry's type exactly, result included, so these forwarders
// offer plain void functions whatever the called function returns.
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
void compressFontClose() { UiCompressFontClose(); }
// The game open names the computer players with a string resource; an
// answer is never null.
const char* stringGet(int32_t id) {
    // An id without a text gives an empty string, so callers can use the answer without a test.
    const char* text = KvStringResourcesGet(id);
    return text ? text : "";
}
// The game asks for the progress bar (its open) or the busy animation (its
// close); the loading screen keeps the animation flag.
void loadingScreenSetMode(int32_t progressBar) { KvOverlayBusySetAnimationMode(progressBar ? 0 : 1); }
// The race's own strings (the benchmark's result screen), centred on the
// point they are drawn at.
void* stringCreate(int32_t slot, const char* text) { return KvOverlayStringCreate(text, slot, 0, 0); }
// Takes the handle stringCreate returned. Rounding is down, not towards zero: 10.7 becomes 10 and
// -0.5 becomes -1, where a bare cast would give 0 and make the step around zero uneven.
void stringRender(void* string, float x, float y) {
    KvOverlayStringRender(static_cast<KvOverlayString*>(string), int32_t(std::floor(x)), int32_t(std::floor(y)));
}
void stringDestroy(void* string) {
    // As with the high-score table, only this local copy's address is passed on; the caller's
    // handle keeps its old value and is dead afterwards.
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

}  // namespace

void KvFrontendSeamsInstall() {
    // The tables hold bare function pointers, so a new entry whose type differs from its function
    // needs a forwarder above, not a cast.
    ZrAppSeams* s = ZrAppSeamsGet();
    s->NetSlotResetAll = KvNetSlotResetAll;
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
    // Goes through the forwarder because the entry takes the table itself and not the address of a
    // pointer to it.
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
    // These three belong together: the untyped handle made by the first is cast back to
    // KvOverlayString by the other two, so they must be replaced as a set.
    s->OverlayStringCreate = stringCreate;
    s->OverlayStringRender = stringRender;
    s->OverlayStringDestroy = stringDestroy;

    // A second table, for the game. Opening and closing the overlays is entered here, while their
    // update and render entries are in the application's table above.
    ZrGameSeams* g = ZrGameSeamsGet();
    g->OverlaysOpen = KvOverlaysOpen;
    g->OverlaysClose = overlaysClose;
    g->CompressFontOpen = UiCompressFontOpen;
    g->CompressFontClose = compressFontClose;
    g->LoadingScreenSetMode = loadingScreenSetMode;
    g->StringGet = stringGet;
    // From here the entries go into the application's table again; mind which pointer a new line
    // uses.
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

    s->ExitLogosPlay = exitLogosPlay;
    // The lobby fills its own entries, so installing the front end brings them along and
    // KvProgramModulesInstall has no separate call for them.
    KvNetLobbySeamsInstall();
}

void KvProgramModulesInstall() {
    // The order of the initialisers matters: creation first, then destruction.
    const PsServices services = {screenRasterCreate, screenRasterDestroy};
    PsSetServices(&services);
    ZrWorldSeamsInstall();
    ZrBikePhysicsInstall();
    UiSeamsInstall();
    // Also installs the lobby's entries, which are thus in place before the network's own
    // installer runs.
    KvFrontendSeamsInstall();
    KvNetworkSeamsInstall();
    ZrComputerRidersInstall();
}
