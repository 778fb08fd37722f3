#include "race/ai/ai.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_seams.h"

namespace {

// Every kind built on the AI-physics bike has bit 1 of its type set.
float* aiSpeed(ZrObjBike* bike) {
    return bike && (bike->header.type & 2u) ? &reinterpret_cast<ZrObjAIBike*>(bike)->speed : nullptr;
}

}  // namespace

void ZrComputerRidersInstall() {
    ZrGameSeams* g = ZrGameSeamsGet();
    g->AIRiderCallBack = ZrObjAIRiderCallBack;
    g->SkillSwap = ZrObjAIRiderExchangeSkill;
    ZrBikeSeamsGet()->CompBikeStep = ZrObjCompBikeStep;
    ZrBikeSeamsGet()->AIBikeSpeed = aiSpeed;
}
