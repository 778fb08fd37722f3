// Test support: selection lists held by the test itself (one course, two
// bikes, one rider of the names given) put into the menus' lists.
#pragma once

#include <cstdio>

#include "frontend/menus/menudata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace mntest {

struct HeldLists {
    ZrTrackDescMenuData course{};
    ZrBikeDescMenuData bikes[2]{};
    ZrRiderDescMenuData rider{};
    HeldLists(const char* courseName, const char* firstBike, const char* secondBike, const char* riderName) {
        std::snprintf(course.descName, sizeof course.descName, "%s", courseName);
        std::snprintf(bikes[0].descName, sizeof bikes[0].descName, "%s", firstBike);
        std::snprintf(bikes[1].descName, sizeof bikes[1].descName, "%s", secondBike);
        std::snprintf(rider.descName, sizeof rider.descName, "%s", riderName);
        KvMenuSelectionLists* lists = KvMenuListsGet();
        lists->courses[0] = &course;
        lists->numCourses = 1;
        lists->bikes[0] = &bikes[0];
        lists->bikes[1] = &bikes[1];
        lists->numBikes = 2;
        lists->riders[0] = &rider;
        lists->numRiders = 1;
    }
    HeldLists(const HeldLists&) = delete;
    HeldLists& operator=(const HeldLists&) = delete;
};

}  // namespace mntest
