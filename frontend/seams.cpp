#include "frontend/seams.h"

#include "race/app/globals.h"

namespace {

int32_t lapThree(ZrObjBike*) { return 3; }
const char* localPlayerName(ZrObjBike*) { return psGPlayerSettings.sName; }

constexpr KvFrontendSeams kStandIns = {
    .BikeGetLap = lapThree,
    .BikeGetPlayerName = localPlayerName,
};

KvFrontendSeams gSeams = kStandIns;

}  // namespace

KvFrontendSeams* KvFrontendSeamsGet() { return &gSeams; }
void KvFrontendSeamsReset() { gSeams = kStandIns; }
