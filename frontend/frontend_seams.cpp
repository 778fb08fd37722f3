#include "frontend/frontend_seams.h"

#include "frontend/menus/lobby.h"
#include "frontend/menus/menudata.h"
#include "frontend/records/records.h"
#include "race/app/seams.h"

namespace {

void busyTick(const char*) { KvOverlayBusyTick(); }
void rulesApply(ZrTrackDesc* track, const char* label, int32_t score, char direction, char difficulty) {
    KvRewardRulesApply(track, label, score, direction, difficulty);
}
void medals(ZrTrackDesc* track, int32_t* levels) { KvRewardGetMedals(track, levels); }
void highScoreDestroy(KvHighScoreTable* table) { KvHighScoreDestroy(&table); }
void menusDataClose() { KvMenusDataClose(); }

}  // namespace

void KvFrontendSeamsInstall() {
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
    KvNetLobbySeamsInstall();
}
