/*
 * Keeps the bikes in a circular doubly linked list whose head lives in the globals and whose links
 * are embedded in the bikes. Adding, removing and walking change or follow those links, and the
 * sort pass reorders them while it numbers positions. Nothing is allocated or freed here, so a
 * bike must be removed before its memory goes away.
 */
#include "race/bike/bike_list.h"

#include <cstddef>

#include "race/app/globals.h"

namespace {

BaLink* head() { return &_zrgGGlobals.lhBikes; }

ZrObjBike* bikeOfLink(BaLink* link) {
    // The head is embedded in no bike, so reaching it means the end of the walk and must not be
    // converted.
    if (!link || link == head()) return nullptr;
    return reinterpret_cast<ZrObjBike*>(reinterpret_cast<char*>(link) -
                                        offsetof(ZrObjBike, raceLink));
}

void unlink(BaLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    // Pointing the link at itself marks it as out of the list, which makes a second removal do
    // nothing.
    link->next = link;
    link->prev = link;
}

void insertBefore(BaLink* at, BaLink* link) {
    link->next = at;
    link->prev = at->prev;
    at->prev->next = link;
    at->prev = link;
}

// A zeroed link that was never added counts as unlinked too.
bool linked(const BaLink* link) { return link->next && link->next != link; }

void number(ZrObjBike* bike, int32_t position) {
    bike->prevPosition = bike->position;
    bike->position = position;
}

}  // namespace

void ZrBikeListAdd(ZrObjBike* bike) {
    if (!bike) return;
    // In an empty list the head's next is the head itself, so the same insertion covers that case.
    // The bike must not be linked already.
    insertBefore(head()->next, &bike->raceLink);
}

void ZrBikeListRemove(ZrObjBike* bike) {
    if (!bike || !linked(&bike->raceLink)) return;
    unlink(&bike->raceLink);
}

ZrObjBike* ZrBikeListGetFirst() { return bikeOfLink(head()->next); }

ZrObjBike* ZrBikeListGetNext(ZrObjBike* bike) {
    if (!bike || !linked(&bike->raceLink)) return nullptr;
    return bikeOfLink(bike->raceLink.next);
}

ZrObjBike* ZrBikeListGetPrev(ZrObjBike* bike) {
    if (!bike || !linked(&bike->raceLink)) return nullptr;
    return bikeOfLink(bike->raceLink.prev);
}

void ZrBikeListSortPass() {
    ZrObjBike* current = ZrBikeListGetFirst();
    if (!current) return;
    int32_t counter = 1;
    while (ZrObjBike* behind = ZrBikeListGetNext(current)) {
        const bool finished =
            current->raceEnd == zrRACEENDTYPEFINISHED || behind->raceEnd == zrRACEENDTYPEFINISHED;
        // The overtaken bike stays current and meets the next one behind. With progress a=1, b=2,
        // c=3, b takes place 1, c place 2 and a place 3. Equal or NaN progress fails the
        // comparison and keeps the order.
        if (!finished && behind->raceProgress > current->raceProgress) {
            number(behind, counter);
            unlink(&behind->raceLink);
            insertBefore(&current->raceLink, &behind->raceLink);
        } else {
            number(current, counter);
            current = behind;
        }
        ++counter;
    }
    number(current, counter);
}
