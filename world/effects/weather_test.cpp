/*
 * Exercises the weather through a recording device: a test makes a weather record, steps its
 * pattern or draws it inside a camera update, then reads the results from the record's fields or
 * from the recorded draw calls. The fixture holds the camera, the captured debug messages and one
 * weather record that it frees at the end. Drawing goes through InUpdate, which leaves just the
 * body's calls in the recorder for Draws and Vertex to pick apart. Expected values are worked out
 * from the cell side, the thinning and the flake size.
 */
#include "world/effects/weather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "race/app/seams.h"
#include "world/testing/models.h"
#include "world/testing/view_camera.h"
#include "world/track/trackdesc.h"

namespace {

using kvtest::CallKind;

// Shared by the whole program, so SetUp empties it before each test counts messages.
std::vector<std::string> gMessages;
// A null text is kept as an empty string, since a std::string can't be built from null.
void keepMessage(const char* text) { gMessages.push_back(text ? text : ""); }

// A 640 x 480 camera at the origin's side of the grid looking along +z.
struct WeatherTest : wtest::ModelFixture, wtest::ViewCamera {
    // Owned here and freed in TearDown. A record made by KvWeatherOpen must not be stored in it,
    // because KvWeatherClose frees that one and it would go twice.
    KvWeather* weather = nullptr;

    void SetUp() override {
        ModelFixture::SetUp();
        gMessages.clear();
        ZrAppSeamsGet()->OverlayBusyTick = keepMessage;
        // Restarting the random sequence keeps a test's outcome independent of the tests run
        // before it.
        BaRandomReset();
        ASSERT_TRUE(OpenView(0.1f, 200.0f));
    }
    void TearDown() override {
        // Tests that keep no record of their own pass null here, so _kvWeatherDestroy has to
        // accept it.
        _kvWeatherDestroy(weather);
        KvWeatherClose();
        CloseView();
        ModelFixture::TearDown();
    }

    // The axes stay unrotated, so a point's depth is its z minus from.z. The frame has to be
    // marked and updated before drawing, or the camera would still work from its old place.
    void Look(BaVector from) {
        BaMatrix* e = BaFrameGetMatrix(eye);
        e->right = {1, 0, 0};
        e->up = {0, 1, 0};
        e->at = {0, 0, 1};
        e->pos = from;
        e->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
    }

    // Runs body inside a camera update with the device's record cleared.
    template <typename Body>
    void InUpdate(Body body) {
        // A failed assertion leaves InUpdate alone: the calling test goes on with the body not
        // run.
        ASSERT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        // Cleared after both begin calls, so that whatever they send to the device isn't taken for
        // the body's drawing.
        device.recorder().clear();
        body();
        BaSceneEnd();
        BaCameraEndRender(camera);
    }

    std::vector<kvtest::DeviceCall> Draws() {
        std::vector<kvtest::DeviceCall> out;
        for (const kvtest::DeviceCall& c : device.recorder().calls())
            if (c.kind == CallKind::DrawPrimitive) out.push_back(c);
        return out;
    }

    // The vertices are raw bytes, so the k-th is copied out rather than cast. Each flake takes
    // three: flake f starts at k = 3f, and k must stay below the call's count.
    static BaScreenVertex Vertex(const kvtest::DeviceCall& call, size_t k) {
        BaScreenVertex v{};
        std::memcpy(&v, call.vertices.data() + k * sizeof v, sizeof v);
        return v;
    }
};

TEST_F(WeatherTest, SnowAndRainHaveTheirCellsRangesAndTables) {
    // Worked from the header's formulas. Snow: 64 / 25 = 2.56, cube root 1.3680, and floor(1.3680
    // + 25) = 26 sizes. Rain: 128 / 30 = 4.267, cube root 1.6219, and floor(1.6219 + 30) = 31
    // sizes.
    struct Case {
        uint32_t kind;
        int32_t count;
        float range, side, size;
        int32_t sizes;
    } cases[] = {{kvWEATHERSNOW, 64, 25.0f, 1.3680f, 6.0f, 26}, {kvWEATHERRAIN, 128, 30.0f, 1.6219f, 10.0f, 31}};
    for (const Case& c : cases) {
        KvWeather* w = _kvWeatherCreate(c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->count, c.count);
        EXPECT_NEAR(w->side, c.side, 1e-4f);
        EXPECT_FLOAT_EQ(w->halfSide, w->side / 2);
        EXPECT_FLOAT_EQ(w->thinning, float(c.count) / c.range);
        ASSERT_EQ(w->sizeCount, c.sizes);
        EXPECT_EQ(w->sizes[c.sizes - 1], c.size);
        for (int32_t i = 0; i < w->count; ++i) {
            EXPECT_GE(w->pattern[i].x, 0.0f);
            EXPECT_LE(w->pattern[i].y, 1.0f);
        }
        _kvWeatherDestroy(w);
    }
    EXPECT_EQ(_kvWeatherCreate(2), nullptr);
    KvWeather* rain = _kvWeatherCreate(kvWEATHERRAIN);
    for (const BaVector& s : rain->steps) {
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_FLOAT_EQ(s.y, -0.13f);
    }
    _kvWeatherDestroy(rain);
}

TEST_F(WeatherTest, OpenNeedsTheFlakeTextureAndASecondOpenReplacesTheFirst) {
    ZrTrackDesc track{};
    std::snprintf(track.header.sFolder, sizeof track.header.sFolder, "%s", root.c_str());
    // The folder has no pictures yet, so both known kinds fail at the texture, each with its own
    // message.
    EXPECT_EQ(KvWeatherOpen(&track, kvWEATHERSNOW), 0);
    EXPECT_EQ(KvWeatherGetCurrent(), nullptr);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], "Error reading snow flake texture");
    EXPECT_EQ(KvWeatherOpen(&track, kvWEATHERRAIN), 0);
    EXPECT_EQ(gMessages.back(), "Error reading rain texture");
    EXPECT_EQ(KvWeatherOpen(&track, 2), 0);

    BaImage* picture = wtest::PatternImage(16, 16, 3);
    for (const char* name : {"flake.ras", "flakem.ras", "flake1.ras", "flake1m.ras"})
        ASSERT_EQ(BaImageWrite(picture, (root + name).c_str()), 1);
    BaImageDestroy(picture);
    // A path unlike the track's folder, so one left behind by the open would show.
    BaImageSetPath("elsewhere\\");
    ASSERT_EQ(KvWeatherOpen(&track, kvWEATHERSNOW), 1);
    EXPECT_STREQ(BaImageGetPath(), "elsewhere\\") << "the search path is put back";
    KvWeather* snow = KvWeatherGetCurrent();
    ASSERT_NE(snow, nullptr);
    EXPECT_EQ(snow->kind, kvWEATHERSNOW);
    EXPECT_NE(snow->flake, nullptr);
    // This open closes the snow weather, so the pointer snow is dead from here on and the current
    // record is asked for again.
    ASSERT_EQ(KvWeatherOpen(&track, kvWEATHERRAIN), 1);
    EXPECT_EQ(KvWeatherGetCurrent()->kind, kvWEATHERRAIN);
    KvWeatherClose();
    EXPECT_EQ(KvWeatherGetCurrent(), nullptr);
}

TEST_F(WeatherTest, ParticlesWrapSidewaysBothWaysAndOnlyBelowTheBottom) {
    weather = _kvWeatherCreate(kvWEATHERSNOW);
    ASSERT_NE(weather, nullptr);
    weather->swirlRadiusSquared = 0.0f;  // no swirl
    // The first flake goes to 0.02 - 0.06 = -0.04 and comes back at 0.96. The last goes up to 0.99
    // + 0.05 = 1.04 and stays there, because y wraps at the bottom alone.
    struct Case {
        BaVector from, step, to;
    } cases[] = {
        {{0.5f, 0.02f, 0.5f}, {0, -0.06f, 0}, {0.5f, 0.96f, 0.5f}},
        {{0.99f, 0.5f, 0.5f}, {0.02f, 0, 0}, {0.01f, 0.5f, 0.5f}},
        {{0.01f, 0.5f, 0.5f}, {-0.02f, 0, 0}, {0.99f, 0.5f, 0.5f}},
        {{0.5f, 0.5f, 0.99f}, {0, 0, 0.02f}, {0.5f, 0.5f, 0.01f}},
        {{0.5f, 0.5f, 0.01f}, {0, 0, -0.02f}, {0.5f, 0.5f, 0.99f}},
        {{0.5f, 0.99f, 0.5f}, {0, 0.05f, 0}, {0.5f, 1.04f, 0.5f}},
    };
    for (const Case& c : cases) {
        // Every table entry gets the same step, so it doesn't matter which one the flake takes
        // this frame.
        for (BaVector& s : weather->steps) s = c.step;
        weather->pattern[0] = c.from;
        KvWeatherUpdate(weather, 0.05f);
        EXPECT_NEAR(weather->pattern[0].x, c.to.x, 1e-5f);
        EXPECT_NEAR(weather->pattern[0].y, c.to.y, 1e-5f);
        EXPECT_NEAR(weather->pattern[0].z, c.to.z, 1e-5f);
    }
}

TEST_F(WeatherTest, RainFallsThirteenHundredthsOfACellAFrameWithNoDrift) {
    weather = _kvWeatherCreate(kvWEATHERRAIN);
    ASSERT_NE(weather, nullptr);
    std::vector<BaVector> before(weather->pattern, weather->pattern + weather->count);
    KvWeatherUpdate(weather, 0.05f);
    for (int32_t k = 0; k < weather->count; ++k) {
        const BaVector& p = weather->pattern[k];
        EXPECT_EQ(p.x, before[size_t(k)].x);
        EXPECT_EQ(p.z, before[size_t(k)].z);
        // A drop that wrapped ends higher than it began: from 0.05 it falls to -0.08 and reappears
        // at 0.92, so fell is -0.87 and adding 1 gives the 0.13 again.
        const float fell = before[size_t(k)].y - p.y;
        EXPECT_NEAR(fell < 0 ? fell + 1.0f : fell, 0.13f, 1e-5f) << k;
    }
}

TEST_F(WeatherTest, GustsTurnTheSwirlButTheFlakesMoveByThePlainSteps) {
    weather = _kvWeatherCreate(kvWEATHERSNOW);
    ASSERT_NE(weather, nullptr);
    // Before any gust the radius is one world unit, held in cell units: 1 / 1.368 squared is about
    // 0.534.
    EXPECT_FLOAT_EQ(weather->swirlRadiusSquared, 1.0f / (weather->side * weather->side));
    KvWeatherUpdate(weather, 0.05f);  // period 0 < clock 1: a gust starts
    // The clock restarts well below zero and the period is at least 128, so the second update
    // further down doesn't start another gust.
    EXPECT_LE(weather->gustClock, -128);
    EXPECT_GE(weather->gustPeriod, 128);
    EXPECT_FLOAT_EQ(weather->gustStrength, 0.04f);
    EXPECT_EQ(weather->gustDirection.y, 0.0f);
    // The sign is free, so the size is tested: n * 0.05 / 1023 with n from 256 to 767, about
    // 0.0125 to 0.0375. The 0.05 is the scale given to the update.
    const float d = std::fabs(weather->gustDirection.x);
    EXPECT_TRUE(d >= 256 * 0.05f / 1023 && d <= 767 * 0.05f / 1023) << d;
    EXPECT_NEAR(weather->swirlCentre.x, 0.5f, 1e-5f) << "the middle of the cell";
    EXPECT_NEAR(weather->swirlRadiusSquared, 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(weather->gustedSteps[3].x, weather->steps[3].x + weather->gustDirection.x * 0.04f);
    // The swirl turns about the centre: the centre stays put.
    BaVector c = weather->swirlCentre;
    BaMatrixTransformPoint(&c, &weather->swirl);
    EXPECT_NEAR(c.x, 0.5f, 1e-5f);
    EXPECT_NEAR(c.z, 0.5f, 1e-5f);

    // A flake outside the swirl moves by its plain step.
    weather->pattern[0] = {0.05f, 0.9f, 0.05f};
    // The flake is 0.45 from the centre in both x and z, and 0.2025 + 0.2025 = 0.405 is already
    // more than the squared radius of 0.25.
    const BaVector p = weather->pattern[0];
    KvWeatherUpdate(weather, 0.05f);
    bool plain = false;  // whichever entry it took, one of the plain steps
    // A gusted step differs from its plain one by at least 0.0125 * 0.04 = 0.0005 in x, far more
    // than the tolerance, so the two tables can be told apart.
    for (const BaVector& s : weather->steps)
        plain = plain || (std::fabs(weather->pattern[0].x - (p.x + s.x)) < 1e-6f &&
                          std::fabs(weather->pattern[0].z - (p.z + s.z)) < 1e-6f);
    EXPECT_TRUE(plain);
    EXPECT_NEAR(weather->pattern[0].y, 0.84f, 1e-5f);
}

TEST_F(WeatherTest, ACellDrawsFewerFlakesTheDeeperItLies) {
    weather = _kvWeatherCreate(kvWEATHERSNOW);
    ASSERT_NE(weather, nullptr);
    // With every flake in the middle of the cell, the first vertex of a draw call gives the place
    // and depth of its whole cell.
    for (int32_t i = 0; i < weather->count; ++i) weather->pattern[i] = {0.5f, 0.5f, 0.5f};
    const float s = weather->side;
    // Cell (10, 10, 20)'s centre straight ahead at depth 0.3 and 12.5.
    struct Case {
        float depth;
        int32_t flakes;
    } cases[] = {{0.3f, 64}, {12.5f, 32}};
    // Thinning is 64 / 25 = 2.56 flakes per unit of depth. At 12.5 a cell loses 32 of its 64; at
    // 0.3 the loss of 0.77 comes to none.
    for (const Case& c : cases) {
        const BaVector centre{10.5f * s, 10.5f * s, 20.5f * s};
        Look({centre.x, centre.y, centre.z - c.depth});
        InUpdate([&] { KvWeatherRender(weather, camera); });
        // The other cells on the axis project there too, at their own depths.
        int32_t nearest = -1;
        float rhw = 0.0f;
        // The cells along the axis share the screen's middle, (320, 240), so the reciprocal depth
        // is what picks out the wanted one.
        const float wanted = 1.0f / c.depth;
        for (const kvtest::DeviceCall& call : Draws()) {
            ASSERT_EQ(call.code, baPRIMITIVETRIANGLELIST);
            const BaScreenVertex v = Vertex(call, 0);
            if (std::fabs(v.x - 320) < 0.5f && std::fabs(v.y - 240) < 0.5f &&
                std::fabs(v.rhw - wanted) < 1e-3f * wanted) {
                rhw = v.rhw;
                nearest = int32_t(call.c);
            }
        }
        // If no call matched, rhw is still 0 and this fails as well as the count.
        EXPECT_NEAR(rhw, wanted, 1e-3f * wanted);
        EXPECT_EQ(nearest, 3 * c.flakes) << c.depth;
        EXPECT_EQ(device.recorder().renderState(baRENDERSTATEVERTEXALPHA), 1);
        EXPECT_EQ(device.recorder().renderState(baRENDERSTATESHADEMODE), 1);
    }
}

TEST_F(WeatherTest, AFlakeReachingPastTheScreenIsDroppedSnowBatchesAndRainDrawsEachAlone) {
    weather = _kvWeatherCreate(kvWEATHERSNOW);
    ASSERT_NE(weather, nullptr);
    Look({0, 0, 0});
    // A cell matrix putting pattern point (x, y, 0) at screen (x, y), depth 10.
    BaMatrix m{};
    // The matrix leads straight to the projected view, where x / depth runs from 0 to 1 across the
    // screen: 630 * 10 / 640 = 9.84, over depth 10 is 0.984, times 640 is 630 again.
    m.right = {10.0f / 640.0f, 0, 0};
    m.up = {0, 10.0f / 480.0f, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, 10};
    // A snow flake is 6 pixels here: 633.9 + 6 = 639.9 is kept, while 634 + 6 = 640 reaches the
    // edge and is dropped. The same goes for 473.9 and 474 against 480.
    struct Case {
        float x, y;
        bool kept;
    } cases[] = {{630, 100, true}, {633.9f, 100, true}, {634, 100, false},
                 {636, 100, false}, {100, 473.9f, true}, {100, 474, false}};
    for (const Case& c : cases) {
        weather->pattern[0] = {c.x, c.y, 0};
        InUpdate([&] { weather->draw(weather, &m, 1); });
        EXPECT_EQ(Draws().size(), c.kept ? 1u : 0u) << c.x << ", " << c.y;
    }

    weather->pattern[0] = {100, 100, 0};
    weather->pattern[1] = {200, 100, 0};
    weather->pattern[2] = {300, 100, 0};
    weather->pattern[3] = {700, 100, 0};  // outside the view
    InUpdate([&] { weather->draw(weather, &m, 4); });
    std::vector<kvtest::DeviceCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].c, 9);
    // Vertices 3 to 5 are the second flake: its own point, then the corner 6 right and 6 down,
    // then the one straight below.
    const BaScreenVertex a = Vertex(draws[0], 3), b = Vertex(draws[0], 4), d = Vertex(draws[0], 5);
    EXPECT_NEAR(a.x, 200, 1e-3f);
    EXPECT_NEAR(b.x, 206, 1e-3f);
    EXPECT_NEAR(b.y, 106, 1e-3f);
    EXPECT_NEAR(d.x, 200, 1e-3f);
    EXPECT_NEAR(d.y, 106, 1e-3f);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.rhw, d.rhw);
    EXPECT_EQ(a.colour, 0x40FFFFFFu);
    EXPECT_EQ(b.colour, 0x80FFFFFFu);
    EXPECT_EQ(d.colour, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(a.u, 1.0f / 128);
    EXPECT_FLOAT_EQ(b.v, 15.0f / 128);
    EXPECT_FLOAT_EQ(d.u, 1.0f / 128);

    // Freed at the end of the test, since the fixture's slot already holds the snow.
    KvWeather* rain = _kvWeatherCreate(kvWEATHERRAIN);
    for (int k = 0; k < 4; ++k) rain->pattern[k] = weather->pattern[k];
    InUpdate([&] { rain->draw(rain, &m, 4); });
    draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    for (const kvtest::DeviceCall& call : draws) EXPECT_EQ(call.c, 3);
    EXPECT_NEAR(Vertex(draws[0], 1).x, 110, 1e-3f) << "rain drops are 10 pixels";
    _kvWeatherDestroy(rain);
}

TEST_F(WeatherTest, AWholeViewDrawsCellsOnlyWithinTheRange) {
    weather = _kvWeatherCreate(kvWEATHERSNOW);
    ASSERT_NE(weather, nullptr);
    Look({100, 100, 100});
    InUpdate([&] { KvWeatherRender(weather, camera); });
    const std::vector<kvtest::DeviceCall> draws = Draws();
    EXPECT_GT(draws.size(), 20u);
    for (const kvtest::DeviceCall& call : draws) {
        EXPECT_LE(call.c, 3 * 64);
        const BaScreenVertex v = Vertex(call, 0);
        // The slack of two cell sides, 25 + 2 * 1.368 = 27.7, is for cells that begin within the
        // range and stretch past it.
        EXPECT_GT(v.rhw, 1.0f / (25.0f + 2 * weather->side)) << "beyond the range";
    }
}

}  // namespace
