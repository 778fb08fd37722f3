/*
 * Checks the tyre trails by rolling a wheel over a track whose "trails" table each test writes
 * itself. A test fills the table, opens the trails, moves the wheel with Roll and then looks at
 * the pool, the wheel's quad or the triangles drawn. The wheel faces along z with its right side
 * on x, so edges differ in x and lengths in z. The pool belongs to the trails code and is shared
 * by all wheels of a test, which the ring and reset tests rely on.
 */
#include "world/effects/trails.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "race/bike/bike.h"
#include "world/testing/effects_fixture.h"

namespace {

// The rows in Table give their values in this order. Opacity stands last so that one test can
// leave it out by cutting the end, and the text columns are 40 wide to hold names longer than the
// 29 characters kept.
const std::vector<wtest::Column> kColumns = {{"tex", BA_DB_CHARARRAY, 40},     {"texmask", BA_DB_CHARARRAY, 40},
                                               {"softness", BA_DB_REAL, 1},      {"height", BA_DB_REAL, 1},
                                               {"width", BA_DB_REAL, 1},         {"opacity", BA_DB_REAL, 1}};

struct TrailsTest : wtest::EffectsFixture {
    BaTexDictionary* dictionary = nullptr;
    ZrWheel wheel{};

    void SetUp() override {
        EffectsFixture::SetUp();
        dictionary = BaTexDictionaryCreate();
        // KvTrailsOpen looks for the atlas in the current dictionary, so the one with "skid" has
        // to be on top before any test opens.
        ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);
        BaTexture* skid = MakeTexture("skid", "skidm", 16, 8, 5);
        ASSERT_NE(skid, nullptr);
        BaTexDictionaryAddTexture(dictionary, skid);
        KvTrailInit(&wheel);
        wheel.matrix.right = {1, 0, 0};
        wheel.matrix.pos = {200, 150, 150};
    }
    void TearDown() override {
        // The trail settings hold the raster of "skid", so the trails are closed before the
        // dictionary is destroyed.
        KvTrailsClose(&track);
        ZrTexDictionaryPop();
        BaTexDictionaryDestroy(dictionary);
        EffectsFixture::TearDown();
    }
    // The table "trails" with a first row that is never read and the row
    // given.
    void Table(float softness, float opacity = 0.7f, const char* texture = "skid") {
        // The old table goes first so that a test can call this repeatedly and the search by name
        // finds the new one.
        if (BaDbTable* old = BaDatabaseFindTable(track.database, "trails")) BaDbTableDestroy(old);
        // The first row names another texture and a softness of 0.9, so reading it by mistake
        // would show as a failed open.
        wtest::AddTable(track.database, "trails", kColumns,
                        std::vector<wtest::Row>{{"nothing", "", 0.9, 1.0, 1.0, 1.0},
                                                {texture, "skidm", softness, 0.03, 0.09, opacity}});
    }
    // Moves the wheel to z and runs one update with these flags.
    void Roll(float z, bool contact, bool skidding) {
        wheel.matrix.pos.z = z;
        wheel.trailContacts = contact;
        wheel.sliding = skidding;
        KvTrailUpdate(&wheel);
    }
    int32_t Laid() {
        int32_t n = 0;
        // Counts the quads that would be drawn, whether or not a wheel still holds them.
        for (int32_t i = 0; i < _kvTrailsGetCount(); ++i) n += _kvTrailsGetPool()[i].cell != kvTRAILCELLUNUSED;
        return n;
    }
};

TEST_F(TrailsTest, OpenReadsTheLastRowAndSizesThePool) {
    Table(0.2f);
    // Requests below 5, negative ones included, get the default. Each open follows the last
    // without a close between, as the open closes first.
    const struct {
        int32_t requested, count;
    } cases[] = {{4, 256}, {5, 5}, {300, 300}, {-1, 256}};
    for (const auto& c : cases) {
        ASSERT_EQ(KvTrailsOpen(&track, c.requested), 1);
        EXPECT_EQ(_kvTrailsGetCount(), c.count) << c.requested;
    }
    const KvTrailSettings& s = *_kvTrailsGetSettings();
    EXPECT_STREQ(s.texture, "skid");
    EXPECT_STREQ(s.mask, "skidm");
    EXPECT_EQ(s.soft, 0u);
    EXPECT_FLOAT_EQ(s.height, 0.03f);
    EXPECT_FLOAT_EQ(s.width, 0.09f);
    // 0.7 * 255 = 178.5, rounded down.
    EXPECT_EQ(s.alphaScale, 178);
    EXPECT_NE(s.raster, nullptr);
    for (int32_t i = 0; i < _kvTrailsGetCount(); ++i) {
        EXPECT_EQ(_kvTrailsGetPool()[i].cell, kvTRAILCELLUNUSED);
        EXPECT_EQ(_kvTrailsGetPool()[i].fade, 255u);
    }
    // The atlas: cell c at column c / 2 and row c % 2.
    float u = -1, v = -1;
    // Cell 5 is column 2 and row 1; its corner 3 is the far one, at u 0.5 + 0.25 and v 0.5 + 0.5.
    _kvTrailCellCoords(5, 3, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    _kvTrailCellCoords(2, 0, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    KvTrailsClose(&track);
    EXPECT_EQ(_kvTrailsGetPool(), nullptr);
}

TEST_F(TrailsTest, ATableWithoutAllColumnsLaysNoTrailsAndAMissingAtlasFails) {
    EXPECT_EQ(KvTrailsOpen(&track, 256), 1);
    EXPECT_EQ(_kvTrailsGetPool(), nullptr) << "no table";
    EXPECT_EQ(KvTrailsRender(camera), 0);
    // The column list without its last entry lacks "opacity", which counts as no usable table and
    // not as a failure.
    wtest::AddTable(track.database, "trails", {kColumns.begin(), kColumns.end() - 1},
                    std::vector<wtest::Row>{{"skid", "skidm", 0.2, 0.03, 0.09}});
    EXPECT_EQ(KvTrailsOpen(&track, 256), 1);
    EXPECT_EQ(_kvTrailsGetPool(), nullptr) << "no opacity column";
    // Here the table is complete and the pool is already made when the texture turns out missing,
    // so the failed open has to free it again.
    Table(0.2f, 0.7f, "nosuch");
    EXPECT_EQ(KvTrailsOpen(&track, 256), 0);
    EXPECT_EQ(_kvTrailsGetPool(), nullptr);
}

TEST_F(TrailsTest, OpacityOutsideZeroToOneIsKeptInsideAndLongNamesAreCut) {
    // 0.5 * 255 = 127.5 shows the rounding down; 1.5 and -0.3 would not fit the alpha scale
    // without the limits.
    const struct {
        float opacity;
        int32_t scale;
    } cases[] = {{1.5f, 255}, {1.0f, 255}, {-0.3f, 0}, {0.5f, 127}};
    for (const auto& c : cases) {
        Table(0.2f, c.opacity);
        ASSERT_EQ(KvTrailsOpen(&track, 8), 1);
        EXPECT_EQ(_kvTrailsGetSettings()->alphaScale, c.scale) << c.opacity;
    }
    // 35 characters fit the column but not the settings, which keep 29.
    const std::string name(35, 'k');
    Table(0.2f, 0.7f, name.c_str());
    EXPECT_EQ(KvTrailsOpen(&track, 8), 0) << "no texture of that name";
    // The name was read into a local copy only, and the failed open leaves the shared settings
    // empty.
    EXPECT_EQ(std::strlen(_kvTrailsGetSettings()->texture), 0u);
}

TEST_F(TrailsTest, OnHardGroundOnlyASkiddingWheelMarksAStripFromStartToEndCap) {
    Table(0.2f);
    ASSERT_EQ(KvTrailsOpen(&track, 256), 1);
    Roll(150, true, false);
    EXPECT_EQ(Laid(), 0) << "rolling without a skid";
    Roll(150, true, true);
    ASSERT_NE(wheel.trailQuad, nullptr);
    KvTrailQuad* first = wheel.trailQuad;
    EXPECT_EQ(first->cell, kvTRAILCELLSTART);
    // The width of 0.09 goes to each side of the centre at x 200, and the height of 0.03 is added
    // to y.
    EXPECT_FLOAT_EQ(first->corners[0].x, 199.91f);
    EXPECT_FLOAT_EQ(first->corners[1].x, 200.09f);
    EXPECT_FLOAT_EQ(first->corners[0].y, 150.03f);
    // From corner 0 at (199.91, 150.03, 150) the squared distance is 2.89 + 0.009, still below 3.
    // At 151.8 it is 3.24 + 0.009, and a new piece is taken.
    Roll(151.7f, true, true);  // 1.7 along: the same quad reaches the wheel
    EXPECT_EQ(wheel.trailQuad, first);
    EXPECT_FLOAT_EQ(first->corners[2].z, 151.7f);
    Roll(151.8f, true, true);  // beyond sqrt(3) from corner 0: a new piece
    KvTrailQuad* second = wheel.trailQuad;
    ASSERT_NE(second, first);
    EXPECT_EQ(first->held, 0u);
    EXPECT_GE(second->cell, 2u);
    EXPECT_LE(second->cell, 7u);
    EXPECT_FLOAT_EQ(second->corners[0].z, 151.7f) << "joined to the first";
    EXPECT_FLOAT_EQ(second->corners[2].z, 151.8f);
    // Taking the second piece aged the first by one.
    EXPECT_EQ(first->fade, 254u);
    Roll(152, true, false);  // the skid ends
    EXPECT_EQ(wheel.trailQuad, nullptr);
    EXPECT_EQ(second->cell, kvTRAILCELLEND);
    Roll(153, false, true);  // in the air (or through a TRAILS_OFF stretch): nothing
    EXPECT_EQ(Laid(), 2);
    Roll(154, true, true);
    ASSERT_NE(wheel.trailQuad, nullptr);
    EXPECT_EQ(wheel.trailQuad->cell, kvTRAILCELLSTART) << "the next mark starts afresh";
    wheel.trailQuad->held = 1;
    KvTrailRelease(&wheel);
    EXPECT_EQ(wheel.trailQuad, nullptr);
    // The two pieces of the first mark and the start cap just released, which stays on the ground.
    EXPECT_EQ(Laid(), 3);
}

TEST_F(TrailsTest, OnSoftGroundEveryRollingWheelMarks) {
    // 0.8 is above the limit of 0.5, so contact alone marks the ground.
    Table(0.8f);
    ASSERT_EQ(KvTrailsOpen(&track, 256), 1);
    Roll(150, true, false);
    ASSERT_NE(wheel.trailQuad, nullptr);
    Roll(150.5f, false, false);
    EXPECT_EQ(wheel.trailQuad, nullptr);
    // The single piece was turned into an end cap when contact was lost, and is still drawn.
    EXPECT_EQ(Laid(), 1);
}

TEST_F(TrailsTest, TakingGoesRoundTheRingPastHeldQuadsAndFadesTheOthers) {
    Table(0.2f);
    ASSERT_EQ(KvTrailsOpen(&track, 5), 1);
    ZrWheel other{};
    KvTrailInit(&other);
    other.matrix.right = {1, 0, 0};
    other.matrix.pos = {190, 150, 150};
    other.trailContacts = other.sliding = 1;
    KvTrailUpdate(&other);  // holds slot 0
    // Steps of 2 exceed the length of a piece, so each roll takes a quad: slots 1 to 4. The cursor
    // then wraps to 0, and slot 0 has aged by four, from 255 to 251.
    for (int i = 0; i < 4; ++i) Roll(150.0f + 2.0f * float(i), true, true);
    EXPECT_EQ(_kvTrailsGetCursor(), 0);
    KvTrailQuad* pool = _kvTrailsGetPool();
    EXPECT_EQ(pool[0].fade, 251u);
    EXPECT_EQ(pool[4].fade, 255u);
    // Every quad held: a wheel that needs one lays nothing.
    for (int i = 1; i < 4; ++i) pool[i].held = 1;
    ZrWheel third = other;
    // The copy also copied the pointer to slot 0; the init clears it so that the third wheel has
    // to take its own quad.
    KvTrailInit(&third);
    KvTrailUpdate(&third);
    EXPECT_EQ(third.trailQuad, nullptr);
    // The ring comes round from the cursor: the held slot 0 is passed by.
    for (int i = 1; i < 4; ++i) pool[i].held = 0;
    // The wheel lets go of slot 4, but the search starts at the cursor: slot 0 is held, slot 1 is
    // free.
    Roll(170, true, true);
    EXPECT_EQ(wheel.trailQuad, &pool[1]);
}

TEST_F(TrailsTest, AWheelHoldingAQuadAcrossAResetOrACloseStartsAfresh) {
    Table(0.2f);
    ASSERT_EQ(KvTrailsOpen(&track, 8), 1);
    Roll(150, true, true);
    KvTrailQuad* held = wheel.trailQuad;
    ASSERT_NE(held, nullptr);
    KvTrailsReset();
    ZrWheel other{};
    KvTrailInit(&other);
    other.matrix.right = {1, 0, 0};
    other.matrix.pos = {190, 150, 150};
    other.trailContacts = other.sliding = 1;
    // The reset left the cursor at 1, so these eight takes use slots 1 to 7 and then 0, the slot
    // the first wheel still points at.
    for (int i = 0; i < 8; ++i) {  // the other wheel takes the whole ring round
        other.matrix.pos.z = 150.0f + 2.0f * float(i);
        KvTrailUpdate(&other);
    }
    Roll(150.5f, true, true);
    EXPECT_NE(wheel.trailQuad, other.trailQuad) << "two wheels never lay one quad";
    KvTrailsClose(&track);
    Roll(151, true, true);  // the pool is gone: nothing is touched
    EXPECT_EQ(wheel.trailQuad, nullptr);
    // Releasing after the close only clears the pointer, as there is no pool left to write to.
    KvTrailRelease(&other);
    EXPECT_EQ(other.trailQuad, nullptr);
}

TEST_F(TrailsTest, LaidQuadsAreDrawnFadedByTheirAgeWithStatesPutBack) {
    Table(0.2f);
    ASSERT_EQ(KvTrailsOpen(&track, 256), 1);
    // With the scale of 178, full strength is 255 * 178 / 256, cut to 177. It holds down to fade
    // 16.
    const struct {
        uint32_t fade;
        uint8_t alpha;
    } cases[] = {{255, 177}, {20, 177}, {16, 177}, {8, 89}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(_kvTrailAlpha(c.fade), c.alpha) << c.fade;
    // Three steps of 2 lay three quads, and the end of the skid turns the third into the end cap
    // without adding one: three quads of two triangles make 6.
    for (int i = 0; i < 3; ++i) Roll(150.0f + 2.0f * float(i), true, true);
    Roll(157, true, false);
    BaDevice* block = BaDeviceGetBlock();
    EXPECT_EQ(Triangles([&] {
                  // Each state is set to a value the drawing itself changes, so the checks below
                  // can tell that it was put back.
                  block->RenderStateSet(baRENDERSTATESHADEMODE, 2);
                  block->RenderStateSet(baRENDERSTATEVERTEXALPHA, 0);
                  block->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
                  EXPECT_EQ(KvTrailsRender(camera), 1);
              }),
              6);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATESHADEMODE), 2);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEVERTEXALPHA), 0);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZWRITEENABLE), 1);
}

}  // namespace
