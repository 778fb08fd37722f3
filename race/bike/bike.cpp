#include "race/bike/bike.h"

#include "engine/atomics/atomics.h"
#include "race/app/globals.h"

int ZrObjBikeIsRiderOn(const ZrObjBike* bike) {
    return bike && bike->riderAtomic && bike->riderAtomic->object.frame == bike->header.frame;
}

void ZrObjBikeSetTimeLimit(ZrObjBike* bike, uint32_t ms) {
    if (bike) bike->timeLimit = _zrgGGlobals.nGameClock + ms;
}
