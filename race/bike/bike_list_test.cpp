/*
 * Checks the race order list through its public calls, on bikes owned by the fixture. Each test
 * builds a grid in a chosen order, runs passes and compares the list, read front to back, with the
 * expected names and positions. The list head is a global, so it is emptied around every test.
 */
#include "race/bike/bike_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "race/app/globals.h"

namespace {

struct TestBike {
    // The bike has to stay the first member, because the name lookup casts a bike pointer straight
    // back to this struct.
    ZrObjBike bike;
    std::string name;
};

struct BikeListTest : ::testing::Test {
    void SetUp() override { ZrListHeadInit(&_zrgGGlobals.lhBikes); }
    // The bikes are destroyed with the fixture after this, so the global head must stop pointing
    // at them first.
    void TearDown() override { ZrListHeadInit(&_zrgGGlobals.lhBikes); }

    // Adds bikes so that the list reads in the order given.
    void race(const std::vector<TestBike*>& order) {
        // Adding puts a bike at the front, so the order is walked backwards to come out as given.
        for (auto it = order.rbegin(); it != order.rend(); ++it) ZrBikeListAdd(&(*it)->bike);
    }
    TestBike* make(const std::string& name, float progress, uint32_t end = zrRACEENDTYPENONE) {
        // A deque keeps its elements in place as it grows at the end. The list and the returned
        // pointers rely on that, and a vector could move the bikes.
        TestBike& b = bikes.emplace_back();
        b.bike = {};
        b.name = name;
        b.bike.raceProgress = progress;
        b.bike.raceEnd = end;
        // The starting 9 lies outside every grid used here, so after one pass it shows that the
        // old position was saved as the previous one.
        b.bike.position = 9;
        return &b;
    }
    static std::string nameOf(ZrObjBike* bike) { return reinterpret_cast<TestBike*>(bike)->name; }
    // The list front to back as "name position/previous".
    std::vector<std::string> standing() {
        std::vector<std::string> out;
        for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b))
            out.push_back(nameOf(b) + " " + std::to_string(b->position) + "/" +
                          std::to_string(b->prevPosition));
        return out;
    }

    std::deque<TestBike> bikes;
};

using Standing = std::vector<std::string>;

TEST_F(BikeListTest, AddPutsBikesAtTheFrontAndTheWalksMeetEnds) {
    EXPECT_EQ(ZrBikeListGetFirst(), nullptr);
    ZrBikeListSortPass();  // an empty list is left alone

    TestBike* a = make("a", 0);
    TestBike* b = make("b", 0);
    ZrBikeListAdd(&a->bike);
    ZrBikeListAdd(&b->bike);
    EXPECT_EQ(ZrBikeListGetFirst(), &b->bike);
    EXPECT_EQ(ZrBikeListGetNext(&b->bike), &a->bike);
    EXPECT_EQ(ZrBikeListGetNext(&a->bike), nullptr);
    EXPECT_EQ(ZrBikeListGetPrev(&a->bike), &b->bike);
    EXPECT_EQ(ZrBikeListGetPrev(&b->bike), nullptr);

    ZrBikeListRemove(&b->bike);
    ZrBikeListRemove(&b->bike);  // twice is harmless
    EXPECT_EQ(ZrBikeListGetFirst(), &a->bike);
    // A removed bike links to itself, and the walk answers null for it instead of returning the
    // bike again.
    EXPECT_EQ(ZrBikeListGetNext(&b->bike), nullptr);
    ZrBikeListRemove(&a->bike);
    EXPECT_EQ(ZrBikeListGetFirst(), nullptr);
}

TEST_F(BikeListTest, OnePassMovesAndNumbersTheBikes) {
    // Comparisons with NaN are false, so such a bike neither passes nor is passed.
    const float nan = std::nanf("");
    struct Bike {
        const char* name;
        float progress;
        uint32_t end;
    };
    struct Case {
        const char* what;
        std::vector<Bike> grid;  // list order before the pass; positions start at 9
        Standing after;
    };
    const uint32_t F = zrRACEENDTYPEFINISHED, R = zrRACEENDTYPEQUIT;
    const Case cases[] = {
        {"a single bike leads", {{"a", 5, 0}}, {"a 1/9"}},
        {"in order: nothing moves", {{"a", 3, 0}, {"b", 2, 0}, {"c", 1, 0}}, {"a 1/9", "b 2/9", "c 3/9"}},
        {"equal progress never swaps", {{"a", 2, 0}, {"b", 2, 0}}, {"a 1/9", "b 2/9"}},
        {"each overtakes one place", {{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}}, {"b 1/9", "c 2/9", "a 3/9"}},
        {"a bike falling back loses several places",
         {{"a", 0, 0}, {"b", 3, 0}, {"c", 2, 0}, {"d", 1, 0}},
         {"b 1/9", "c 2/9", "d 3/9", "a 4/9"}},
        {"a finished bike is not passed", {{"a", 1, F}, {"b", 9, 0}}, {"a 1/9", "b 2/9"}},
        {"a finished bike does not pass", {{"a", 1, 0}, {"b", 9, F}}, {"a 1/9", "b 2/9"}},
        {"a retired bike can be passed", {{"a", 1, R}, {"b", 9, 0}}, {"b 1/9", "a 2/9"}},
        {"a failed comparison leaves the order", {{"a", nan, 0}, {"b", 1, 0}, {"c", nan, 0}},
         {"a 1/9", "b 2/9", "c 3/9"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Bikes of earlier cases stay in the deque, so emptying the head is what takes them out of
        // the next case's list.
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        std::vector<TestBike*> order;
        for (const Bike& b : k.grid) order.push_back(make(b.name, b.progress, b.end));
        race(order);
        ZrBikeListSortPass();
        EXPECT_EQ(standing(), k.after);
    }
}

TEST_F(BikeListTest, PassesKeepTheLastPositionAndSortTheGridInTurn) {
    race({make("a", 1), make("b", 2), make("c", 3)});
    ZrBikeListSortPass();
    EXPECT_EQ(standing(), (Standing{"b 1/9", "c 2/9", "a 3/9"}));
    ZrBikeListSortPass();
    // The second pass starts from b, c, a: c (3) passes b (2) and goes from 2 to 1, b drops from 1
    // to 2, and a stays third.
    EXPECT_EQ(standing(), (Standing{"c 1/2", "b 2/1", "a 3/3"}));
    ZrBikeListSortPass();
    EXPECT_EQ(standing(), (Standing{"c 1/1", "b 2/2", "a 3/3"}));
}

}  // namespace
