#include "frontend/seams.h"

#include "race/app/globals.h"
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
const char* noDescription(const KvControlBinding*, int32_t* slot) {
    if (slot) *slot = 5;
    return "";
}

constexpr KvFrontendSeams kStandIns = {
    .BikeGetLap = lapThree,
    .BikeGetPlayerName = localPlayerName,
    .CourseScreenGetCourse = gameDataTrack,
    .CourseScreenGetReverse = gameDataReverse,
    .SoundLevelsApply = levelsNothing,
    .MenuRiderGenderGet = settingsGender,
    .MenuInitCount = countAccepted,
    .MenusGetBanner = noBanner,
    .ControlDescribe = noDescription,
};

KvFrontendSeams gSeams = kStandIns;

}  // namespace

KvFrontendSeams* KvFrontendSeamsGet() { return &gSeams; }
void KvFrontendSeamsReset() { gSeams = kStandIns; }
