/*
 * Checks the waypoint ring and the visibility slices that a track reads from its "pvs" table. The
 * ring tests make a list by hand or from a set of gates, then check links, edge planes and
 * searches. The table tests put a few rows into a database, read them against a world of eight
 * sectors and compare the slices. The reserved word of a sector ties the last part together:
 * reading leaves it at 0, switching slices sets or clears it, and the sector drawing tests it.
 */
#include "world/track/waypoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/worlds/worlds.h"
#include "world/testing/track_testing.h"
#include "world/testing/world_testing.h"
#include "world/track/trackdesc.h"

namespace {

using wtest::Gate;

// Owns one list per test; ring borrows its waypoints so that a gate can be named by index. Build
// alone fills ring.
struct WaypointTest : wtest::WorldFixture {
    ZrWaypointList* list = nullptr;
    std::vector<ZrWaypoint*> ring;  // in ring order

    void TearDown() override {
        ZrWaypointListDestroy(list);
        WorldFixture::TearDown();
    }

    // A ring of the gates in order, ids 0.., planes computed.
    void Build(const std::vector<Gate>& gates) {
        list = ZrWaypointListCreate();
        ASSERT_NE(list, nullptr);
        // The new list already has its first waypoint, so gate 0 goes into that one. A null
        // `after` puts the others at the end of the ring, which keeps ring order equal to gate
        // order.
        for (size_t i = 0; i < gates.size(); ++i) {
            ZrWaypoint* w = i == 0 ? list->first : ZrWaypointCreate(list, nullptr);
            ASSERT_NE(w, nullptr);
            const Gate& g = gates[i];
            w->id = uint16_t(i);
            w->leftRoad = g.leftRoad, w->rightRoad = g.rightRoad;
            w->leftBarrier = g.leftBarrier, w->rightBarrier = g.rightBarrier;
            ZrWaypointSetGate(w, 0, &g.position, &g.direction, 0);
            ring.push_back(w);
        }
        // Must follow the loop: planes start at the predecessor's gate, and the first waypoint's
        // predecessor is the last one created.
        ZrWaypointListComputePlanes(list);
    }
};

TEST_F(WaypointTest, ANewListIsARingOfOneThatIsItsOwnCheckpointAndNearest) {
    list = ZrWaypointListCreate();
    ASSERT_NE(list, nullptr);
    ZrWaypoint* first = list->first;
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(first->next, first);
    EXPECT_EQ(first->prev, first);
    EXPECT_EQ(first->flags, zrWAYPOINTCHECKPOINT | zrWAYPOINTSTART);
    EXPECT_EQ(first->checkpointTime, 30);
    ZrWaypointListLinkCheckpoints(list);
    EXPECT_EQ(first->nextCheckpoint, first);
    const BaVector far{1000.0f, 5.0f, -300.0f};
    EXPECT_EQ(ZrWaypointListFindNearest(list, &far), first);
}

TEST_F(WaypointTest, NewWaypointsGoAfterTheOneGivenOrAtTheEndOfTheRing) {
    list = ZrWaypointListCreate();
    ZrWaypoint* a = ZrWaypointCreate(list, nullptr);
    ZrWaypoint* b = ZrWaypointCreate(list, nullptr);
    // The ring is first, a, b at this point; c goes in right after the first and moves the others
    // back.
    ZrWaypoint* c = ZrWaypointCreate(list, list->first);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(list->count, 4);
    const std::vector<ZrWaypoint*> forward = {list->first, c, a, b};
    ZrWaypoint* w = list->first;
    for (ZrWaypoint* expected : forward) {
        EXPECT_EQ(w, expected);
        EXPECT_EQ(w->next->prev, w);
        w = w->next;
    }
    EXPECT_EQ(w, list->first);
    EXPECT_EQ(a->flags, 0);
    EXPECT_EQ(a->checkpointTime, 0);
}

TEST_F(WaypointTest, EveryWaypointLinksToTheNearestCheckpointStrictlyAfterIt) {
    list = ZrWaypointListCreate();
    std::vector<ZrWaypoint*> w = {list->first};
    for (int i = 1; i < 6; ++i) w.push_back(ZrWaypointCreate(list, nullptr));
    w[2]->flags |= zrWAYPOINTCHECKPOINT;
    w[4]->flags |= zrWAYPOINTCHECKPOINT;
    ZrWaypointListLinkCheckpoints(list);
    // Waypoint 0 has been a checkpoint since its creation. Waypoint 2 links to 4 and not to
    // itself, as the search starts strictly after it; 4 and 5 find no later one and wrap to 0.
    const int expected[6] = {2, 2, 4, 4, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[size_t(i)]->nextCheckpoint, w[size_t(expected[i])]) << "waypoint " << i;
}

TEST_F(WaypointTest, EdgePlanesFaceTheRoadAndBarriersFromThePreviousGate) {
    // The first stretch runs +x from (0, 1, 0) to (50, 1, 0); the side axis
    // is +z, so the road lies between z -5 and 5.
    Build(wtest::RectangleRing(0.0f, 0.0f, 100.0f, 100.0f, 2));
    const ZrWaypoint* w = ring[1];
    EXPECT_FLOAT_EQ(w->gateDistance, 50.0f);
    auto value = [](const ZrPlane& p, BaVector v) {
        return v.x * p.normal.x + v.y * p.normal.y + v.z * p.normal.z - p.distance;
    };
    // The left edge is at z -5, so z 0 lies 0 - (-5) = 5 inside; the right plane faces the other
    // way, 5 - 0 = 5. Height 7 changes nothing, as the planes are vertical.
    EXPECT_FLOAT_EQ(value(w->leftRoadPlane, {25.0f, 7.0f, 0.0f}), 5.0f);
    EXPECT_FLOAT_EQ(value(w->rightRoadPlane, {25.0f, 7.0f, 0.0f}), 5.0f);
    // The barriers are at z -8 and 8: z -7 is 1 inside the left one, z 9 is 1 past the right one.
    EXPECT_FLOAT_EQ(value(w->leftBarrierPlane, {25.0f, 0.0f, -7.0f}), 1.0f);
    EXPECT_FLOAT_EQ(value(w->rightBarrierPlane, {25.0f, 0.0f, 9.0f}), -1.0f);
    EXPECT_FLOAT_EQ(w->leftRoadPlane.normal.y, 0.0f);
}

TEST_F(WaypointTest, TheStretchOfAPointIsTheFirstWhoseRoadHoldsItStrictly) {
    Build(wtest::RectangleRing(0.0f, 0.0f, 100.0f, 100.0f, 2));
    // The point at x 50 fits both the stretch that ends there and the one that starts there; the
    // walk from the first waypoint meets index 1 before 2. On a road edge the plane value is 0,
    // which is not strictly inside.
    const struct {
        BaVector point;
        int expected;  // ring index, -1 none
    } cases[] = {
        {{25.0f, 1.0f, 0.0f}, 1},     // on the centre line of the first stretch
        {{25.0f, 1.0f, 4.9f}, 1},     // just inside the right edge
        {{25.0f, 1.0f, 5.0f}, -1},    // on the right road edge: outside
        {{25.0f, 1.0f, -5.0f}, -1},   // on the left road edge: outside
        {{50.0f, 1.0f, 0.0f}, 1},     // on a gate: the stretch that ends there
        {{100.0f, 1.0f, 25.0f}, 3},   // round the first corner
        {{500.0f, 1.0f, 500.0f}, -1}, // nowhere near
    };
    for (const auto& c : cases) {
        ZrWaypoint* found = ZrWaypointListFindSegment(list, &c.point);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : ring[size_t(c.expected)])
            << c.point.x << ", " << c.point.z;
    }
}

TEST_F(WaypointTest, TheNearestGateWinsOnlyWhenStrictlyNearer) {
    Build({{{0, 0, 0}, {1, 0, 0}}, {{10, 0, 0}, {1, 0, 0}}, {{-10, 0, 0}, {1, 0, 0}}});
    // The gates are at x 0, 10 and -10. Points at x 5 and -5 are equally far from two gates and
    // stay with index 0, the earlier one. For (-6, 0, 1) the squared distances to gates 0 and 2
    // are 37 and 17, so index 2 wins.
    const struct {
        BaVector point;
        int expected;
    } cases[] = {{{5, 0, 0}, 0}, {{-5, 0, 0}, 0}, {{6, 0, 0}, 1}, {{-6, 0, 1}, 2}};
    for (const auto& c : cases) EXPECT_EQ(ZrWaypointListFindNearest(list, &c.point), ring[size_t(c.expected)]);
    EXPECT_EQ(ZrWaypointListFindById(list, 2), ring[2]);
    EXPECT_EQ(ZrWaypointListFindById(list, 3), nullptr);
}

// ---------------------------------------------------------------- visibility table

std::vector<BaWorldSector*> gDrawn;
int32_t gLastMessage = 0;
// Takes the place of the default drawing. Its 7 differs from the 1 that ZrTrackDescSectorRender
// returns for a sector it passes over, so the result shows whether the call went through.
int recordSector(int32_t message, BaWorldSector* sector) {
    gDrawn.push_back(sector);
    gLastMessage = message;
    return 7;
}

// A track with a world, a database and a ring with ids 0 to 4. sectors follows the table's
// numbering: sectors[5] is the sector a row calls 5.
struct PvsTest : wtest::WorldFixture {
    ZrTrackDesc track{};
    std::vector<BaWorldSector*> sectors;

    void SetUp() override {
        WorldFixture::SetUp();
        gDrawn.clear();
        track.world = wtest::SlabWorld(8);
        ASSERT_NE(track.world, nullptr);
        sectors = wtest::Sectors(track.world);
        ASSERT_EQ(sectors.size(), 8u);
        track.database = BaDatabaseCreate("t");
        track.waypoints = ZrWaypointListCreate();
        for (int i = 1; i < 5; ++i) ZrWaypointCreate(track.waypoints, nullptr)->id = uint16_t(i);
    }
    void TearDown() override {
        // Goes first, as it empties the slices of waypoints that the next line frees.
        ZrTrackDescPvsFree(&track);
        ZrWaypointListDestroy(track.waypoints);
        BaDatabaseDestroy(track.database);
        BaWorldDestroy(track.world);
        // The default callback outlives the fixture; without this, recordSector would stay
        // installed for later tests.
        BaWorldSetDefaultRenderCallback(nullptr);
        WorldFixture::TearDown();
    }

    bool Rows(const std::vector<std::pair<int32_t, int32_t>>& rows) {
        std::vector<std::vector<wtest::Value>> values;
        for (auto [w, s] : rows) values.push_back({w, s});
        return wtest::AddTable(track.database, "pvs", {{"waypoint", BA_DB_INTEGER, 1}, {"sector", BA_DB_INTEGER, 1}},
                               values);
    }

    std::vector<BaWorldSector*> Slice(int32_t id) {
        ZrWaypoint* w = ZrWaypointListFindById(track.waypoints, id);
        return {w->visibleSectors, w->visibleSectors + w->numVisibleSectors};
    }

    // Address order need not follow the sector numbers, so expected slices are sorted too.
    // std::less gives a total order even for pointers into separate allocations.
    static std::vector<BaWorldSector*> ByAddress(std::vector<BaWorldSector*> v) {
        std::sort(v.begin(), v.end(), std::less<BaWorldSector*>());
        return v;
    }

    std::vector<uint32_t> Words() {
        std::vector<uint32_t> words;
        for (BaWorldSector* s : sectors) words.push_back(s->reserved);
        return words;
    }
};

TEST_F(PvsTest, RowsGroupIntoSlicesSortedByAddressAndEveryWordEndsAtZero) {
    ASSERT_TRUE(Rows({{3, 7}, {1, 2}, {3, 5}}));
    ASSERT_EQ(ZrTrackDescPvsRead(&track), 1);
    EXPECT_EQ(Slice(1), std::vector<BaWorldSector*>{sectors[2]});
    EXPECT_EQ(Slice(3), ByAddress({sectors[5], sectors[7]}));
    EXPECT_TRUE(Slice(0).empty());
    EXPECT_TRUE(Slice(4).empty());
    EXPECT_EQ(Words(), std::vector<uint32_t>(8, 0));
}

TEST_F(PvsTest, BadTablesFailAndKeepNothing) {
    // Sector numbers run from 0 to 7, so 8 is the first beyond the world. The good row {1, 2}
    // ahead of a bad one shows that a failure also drops rows accepted before it.
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> rows;
    } cases[] = {
        {"a sector number beyond the world", {{1, 2}, {3, 8}}},
        {"a negative sector number", {{1, -1}}},
        {"a waypoint that is not in the ring", {{1, 2}, {9, 3}}},
    };
    for (const auto& c : cases) {
        BaDbTableDestroy(BaDatabaseFindTable(track.database, "pvs"));
        ASSERT_TRUE(Rows(c.rows));
        EXPECT_EQ(ZrTrackDescPvsRead(&track), 0) << c.what;
        EXPECT_EQ(track.visibilityTable, nullptr) << c.what;
        EXPECT_TRUE(Slice(1).empty()) << c.what;
        EXPECT_EQ(Words(), std::vector<uint32_t>(8, 0)) << c.what;
    }
}

TEST_F(PvsTest, AMissingTableFailsAnEmptyOneReadsAsNoSlices) {
    EXPECT_EQ(ZrTrackDescPvsRead(&track), 0);
    // A table without rows succeeds and still leaves visibilityTable null, so that null alone is
    // no sign of failure.
    ASSERT_TRUE(Rows({}));
    EXPECT_EQ(ZrTrackDescPvsRead(&track), 1);
    EXPECT_EQ(track.visibilityTable, nullptr);
}

TEST_F(PvsTest, SwitchingSlicesMergesTheWordsAndNullReturnsToTheDefaultDrawing) {
    // Slice 3 is sectors 5 and 7, slice 1 is sectors 2 and 5; sector 5 is in both.
    ASSERT_TRUE(Rows({{3, 7}, {1, 2}, {3, 5}, {1, 5}}));
    ASSERT_EQ(ZrTrackDescPvsRead(&track), 1);
    ZrWaypoint* one = ZrWaypointListFindById(track.waypoints, 1);
    ZrWaypoint* three = ZrWaypointListFindById(track.waypoints, 3);

    ZrTrackDescSetVisibility(&track, three);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(track.world->renderCallback, ZrTrackDescSectorRender);
    EXPECT_EQ(track.visibilitySlice, three);

    // Clearing the old slice and then setting the new one would turn this 9 into 1. It stays
    // because the switch writes just the difference: 7 falls to 0 and 2 rises to 1.
    sectors[5]->reserved = 9;  // a sector in both slices keeps its word
    ZrTrackDescSetVisibility(&track, one);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0, 0, 1, 0, 0, 9, 0, 0}));

    ZrTrackDescSetVisibility(&track, one);  // the current slice: nothing
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0, 0, 1, 0, 0, 9, 0, 0}));

    ZrTrackDescSetVisibility(&track, nullptr);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0, 0, 1, 0, 0, 9, 0, 0}));
    EXPECT_EQ(track.world->renderCallback, BaWorldGetDefaultRenderCallback());
    EXPECT_EQ(track.visibilitySlice, one);
}

TEST_F(PvsTest, TheSectorDrawingPassesHiddenSectorsOverOnlyWhenDrawing) {
    BaWorldSetDefaultRenderCallback(recordSector);
    // Sector 0 keeps word 0 and so is hidden. Both draw messages for it return 1 without reaching
    // recordSector, while baDRAWFREE goes through even for a hidden sector.
    sectors[1]->reserved = 1;
    EXPECT_EQ(ZrTrackDescSectorRender(baDRAWFIRST, sectors[0]), 1);
    EXPECT_EQ(ZrTrackDescSectorRender(baDRAWINSTANCED, sectors[0]), 1);
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_EQ(ZrTrackDescSectorRender(baDRAWINSTANCED, sectors[1]), 7);
    EXPECT_EQ(ZrTrackDescSectorRender(baDRAWFREE, sectors[0]), 7);
    EXPECT_EQ(gDrawn, (std::vector<BaWorldSector*>{sectors[1], sectors[0]}));
    EXPECT_EQ(gLastMessage, baDRAWFREE);
}

}  // namespace
