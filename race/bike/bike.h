// The bike object: the base record that every bike kind (player, computer,
// AI-physics, remote) extends.
//
// So far the record holds the fields of the bike list and the race order;
// the bike's model, wheels, rider, engine and the rest of its race fields
// join it in their places as those parts of the bike are built.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "race/objects/objects.h"

enum ZrRaceEndType : uint32_t {
    zrRACEENDTYPENONE = 0,      // racing
    zrRACEENDTYPEFINISHED = 1,
    zrRACEENDTYPEQUIT = 2,      // retired
    zrRACEENDTYPETIMEOUT = 3,   // out of time
};

struct ZrObjBike {
    ZrObj header;
    BaLink raceLink;  // membership of the bike list (race order)
    float raceProgress;  // whole gates passed plus the fraction of the stretch; the sort key
    int32_t position;      // 1 = leading
    int32_t prevPosition;  // the position of the previous race-order pass
    uint32_t raceEnd;      // ZrRaceEndType
};
