// The bike list: every bike of the race, in race order (the first bike
// leads). One pass of the race order a frame moves bikes by their race
// progress and numbers their positions.
//
// Main thread only.
#pragma once

#include "race/bike/bike.h"

// Inserts the bike at the front (bike create); removing unlinks it (bike
// destroy) and does nothing for a bike in no list.
void ZrBikeListAdd(ZrObjBike* bike);
void ZrBikeListRemove(ZrObjBike* bike);

// The leading bike, or null for an empty list.
ZrObjBike* ZrBikeListGetFirst();
// The bike behind / ahead of this one, or null at the end / the front.
ZrObjBike* ZrBikeListGetNext(ZrObjBike* bike);
ZrObjBike* ZrBikeListGetPrev(ZrObjBike* bike);

// One race-order pass: a bike with strictly more progress than the bike
// ahead of it overtakes it, unless either has finished; every bike then
// holds its place in the list as position (1..N) and its last position as
// previous position. One pass lets a bike gain one place and lose several.
void ZrBikeListSortPass();
