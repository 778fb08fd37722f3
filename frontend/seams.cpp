#include "frontend/seams.h"

#include "race/app/globals.h"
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

constexpr KvFrontendSeams kStandIns = {
    .BikeGetLap = lapThree,
    .BikeGetPlayerName = localPlayerName,
    .CourseScreenGetCourse = gameDataTrack,
    .CourseScreenGetReverse = gameDataReverse,
    .SoundLevelsApply = levelsNothing,
    .MenuRiderGenderGet = settingsGender,
    .MenuInitCount = countAccepted,
    .MenusGetBanner = noBanner,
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
};

KvFrontendSeams gSeams = kStandIns;

}  // namespace

KvFrontendSeams* KvFrontendSeamsGet() { return &gSeams; }
void KvFrontendSeamsReset() {
    gSeams = kStandIns;
    gAction = 0;
}
