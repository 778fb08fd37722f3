// The front end's seams: calls from the front-end modules built so far into
// modules that are not part of the program yet. Each entry holds a
// stand-in until its module fills it.
#pragma once

#include <cstdint>

struct ZrObjBike;

struct KvFrontendSeams {
    // The lap the bike is on (1 for the first); stand-in: 3, the laps whose
    // times the bike keeps.
    int32_t (*BikeGetLap)(ZrObjBike* bike);
    // The name in the bike's copy of the player settings; stand-in: the
    // local player's settings.
    const char* (*BikeGetPlayerName)(ZrObjBike* bike);
};

KvFrontendSeams* KvFrontendSeamsGet();
void KvFrontendSeamsReset();
