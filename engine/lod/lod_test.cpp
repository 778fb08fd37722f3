#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/lod/lod.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::WorldFixture;

struct LodTest : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(BaLodInit(&lod), 1);
        fine = triangles(100);
        coarse = triangles(10);
        camera = frameAt({0, 0, 0});
        placed = BaAtomicCreate();
        ASSERT_NE(placed, nullptr);
        holder = frameAt({0, 0, 0});
        _baFrameAttachObject(holder, &placed->object);
    }
    void TearDown() override {
        BaAtomicDestroy(placed);
        BaFrameDestroy(holder);
        BaFrameDestroy(camera);
        WorldFixture::TearDown();
    }

    BaGeometry* triangles(int32_t count) {
        BaGeometry* g = BaGeometryCreate(3, count, 1, 0);
        EXPECT_NE(g, nullptr);
        if (g) geometries.push_back(g);
        return g;
    }

    void moveTo(BaFrame* frame, BaVector position) {
        BaFrameGetMatrix(frame)->pos = position;
        BaFrameMarkDirty(frame);
    }

    BaLod lod{};
    BaGeometry* fine = nullptr;
    BaGeometry* coarse = nullptr;
    BaFrame* camera = nullptr;
    BaFrame* holder = nullptr;
    BaAtomic* placed = nullptr;
};

TEST_F(LodTest, LevelsFillTheirShareOfTheTable) {
    EXPECT_EQ(lod.range, 10.0f);
    EXPECT_FLOAT_EQ(lod.scale, 6.4f);
    ASSERT_EQ(BaLodSetLevel(&lod, 0.0f, 0.5f, 0, fine), 1);
    ASSERT_EQ(BaLodSetLevel(&lod, 0.5f, 1.0f, 1, coarse), 1);
    for (int i = 0; i < baLODENTRIES; ++i) EXPECT_EQ(lod.levels[i], i < 32 ? 0 : 1) << "entry " << i;
    EXPECT_EQ(lod.geometries[0], fine);
    for (int level = 1; level < baLODLEVELS; ++level) EXPECT_EQ(lod.geometries[level], coarse);

    // Rounded to the nearest entry: 0.3 x 64 = 19.2, 0.33 x 64 = 21.1.
    ASSERT_EQ(BaLodSetLevel(&lod, 0.3f, 0.33f, 5, nullptr), 1);
    EXPECT_EQ(lod.levels[18], 0);
    EXPECT_EQ(lod.levels[19], 5);
    EXPECT_EQ(lod.levels[20], 5);
    EXPECT_EQ(lod.levels[21], 0);
    EXPECT_EQ(lod.geometries[6], coarse);  // end below 1 leaves the higher slots

    BaLod before;
    std::memcpy(&before, &lod, sizeof lod);
    const struct {
        float start, end;
        int32_t level;
    } refused[] = {
        {0.5f, 0.5f, 2}, {0.2f, 1.1f, 2}, {-0.1f, 0.5f, 2}, {0.6f, 0.4f, 2},
        {NAN, 0.5f, 2},  {0.0f, NAN, 2},  {0.0f, 1.0f, 8},  {0.0f, 1.0f, -1},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(BaLodSetLevel(&lod, r.start, r.end, r.level, fine), 0) << r.start << " " << r.end << " " << r.level;
        EXPECT_EQ(std::memcmp(&before, &lod, sizeof lod), 0);
    }
    for (float range : {0.0f, -1.0f, INFINITY, NAN}) EXPECT_EQ(BaLodSetRange(&lod, range), 0);
    EXPECT_EQ(std::memcmp(&before, &lod, sizeof lod), 0);
    ASSERT_EQ(BaLodSetRange(&lod, 20.0f), 1);
    EXPECT_FLOAT_EQ(lod.scale, 3.2f);
}

// Range 10: the fine geometry up to 5 (entries 0-31), the coarse one from
// there on. Entry i covers i x 10/64 .. (i + 1) x 10/64: 4.84 is in entry
// 30, 4.9 in entry 31, 5.0 in entry 32.
TEST_F(LodTest, SelectionByDistanceAlongTheCameraAxisWithOneEntryOfHysteresis) {
    ASSERT_EQ(BaLodSetLevel(&lod, 0.0f, 0.5f, 0, fine), 1);
    ASSERT_EQ(BaLodSetLevel(&lod, 0.5f, 1.0f, 1, coarse), 1);
    BaGeometry* const none = nullptr;
    const struct {
        float ahead;
        BaGeometry* current;
        BaGeometry* chosen;
    } cases[] = {
        {20.0f, fine, coarse},    // past the range: entry 63
        {10.0f, none, coarse},    // entry 64 and more count as 63
        {-5.0f, coarse, fine},    // behind the camera: entry 0 (then 1, still fine)
        {2.0f, none, fine},       // no geometry yet: the next entry, fine
        {4.9f, fine, fine},       // on the way out: fine to the end of entry 31
        {5.0f, fine, coarse},     // ... and coarse from entry 32
        {4.9f, coarse, coarse},   // on the way in: entry 31 gives the next entry's coarse
        {4.9f, none, coarse},
        {4.84f, coarse, fine},    // entry 30: the next entry is still fine
        {5.0f, coarse, coarse},
        {0.0f, coarse, fine},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.ahead << " ahead");
        placed->geometry = t.current;
        moveTo(holder, {3.0f, -7.0f, t.ahead});  // across the axis counts nothing
        ASSERT_EQ(BaLodSelect(placed, &lod, camera), 1);
        EXPECT_EQ(BaAtomicGetGeometry(placed), t.chosen);
    }

    // The camera's own axis and position: turned to look along x from x = 10.
    const BaVector up{0, 1, 0};
    BaFrameRotate(camera, &up, 90.0f, baCOMBINEREPLACE);
    const BaVector at = BaFrameGetWorldMatrix(camera)->at;
    ASSERT_NEAR(std::fabs(at.x), 1.0f, 1e-6f);
    moveTo(camera, {10, 0, 0});
    placed->geometry = fine;
    moveTo(holder, {10.0f + 6.0f * at.x, 0.0f, 0.0f});
    ASSERT_EQ(BaLodSelect(placed, &lod, camera), 1);
    EXPECT_EQ(BaAtomicGetGeometry(placed), coarse);
    moveTo(holder, {10.0f + 4.0f * at.x, 0.0f, 4.0f});
    ASSERT_EQ(BaLodSelect(placed, &lod, camera), 1);
    EXPECT_EQ(BaAtomicGetGeometry(placed), fine);
}

TEST_F(LodTest, EmptySlotsLeaveTheAtomicWithoutAGeometry) {
    ASSERT_EQ(BaLodSetLevel(&lod, 0.0f, 0.25f, 0, fine), 1);
    ASSERT_EQ(BaLodSetLevel(&lod, 0.25f, 0.75f, 1, nullptr), 1);
    placed->geometry = fine;
    moveTo(holder, {0, 0, 4.0f});
    ASSERT_EQ(BaLodSelect(placed, &lod, camera), 1);
    EXPECT_EQ(BaAtomicGetGeometry(placed), nullptr);
    // Past 0.75 the entries still hold level 0 from BaLodInit.
    moveTo(holder, {0, 0, 9.0f});
    ASSERT_EQ(BaLodSelect(placed, &lod, camera), 1);
    EXPECT_EQ(BaAtomicGetGeometry(placed), fine);

    BaAtomic* loose = BaAtomicCreate();
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(BaLodSelect(loose, &lod, camera), 0);
    EXPECT_EQ(BaLodSelect(placed, nullptr, camera), 0);
    EXPECT_EQ(BaLodSelect(placed, &lod, nullptr), 0);
    BaAtomicDestroy(loose);
}

}  // namespace
