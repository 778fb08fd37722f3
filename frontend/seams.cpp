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

constexpr KvFrontendSeams kStandIns = {
    .BikeGetLap = lapThree,
    .BikeGetPlayerName = localPlayerName,
    .CourseScreenGetCourse = gameDataTrack,
    .CourseScreenGetReverse = gameDataReverse,
    .SoundLevelsApply = levelsNothing,
    .MenuRiderGenderGet = settingsGender,
    .MenuInitCount = countAccepted,
    .MenusGetBanner = noBanner,
};

KvFrontendSeams gSeams = kStandIns;

}  // namespace

KvFrontendSeams* KvFrontendSeamsGet() { return &gSeams; }
void KvFrontendSeamsReset() { gSeams = kStandIns; }
