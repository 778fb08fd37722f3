#include "race/bike/bike.h"

#include "race/app/globals.h"

void ZrObjBikeSetTimeLimit(ZrObjBike* bike, uint32_t ms) {
    if (bike) bike->timeLimit = _zrgGGlobals.nGameClock + ms;
}
