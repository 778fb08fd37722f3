#include "race/ai/ai.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_seams.h"

void ZrComputerRidersInstall() {
    ZrGameSeams* g = ZrGameSeamsGet();
    g->AIRiderCallBack = ZrObjAIRiderCallBack;
    g->SkillSwap = ZrObjAIRiderExchangeSkill;
    ZrBikeSeamsGet()->CompBikeStep = ZrObjCompBikeStep;
}
