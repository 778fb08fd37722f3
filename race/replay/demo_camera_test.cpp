#include "race/replay/demo_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/splines/splines.h"
#include "engine/worlds/worlds.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "race/replay/replay.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

namespace {

// Draws given by the test, in order; the generator once they run out.
std::deque<int32_t> gDraws;
int32_t scripted() {
    if (gDraws.empty()) return KvDemoRandom();
    const int32_t r = gDraws.front();
    gDraws.pop_front();
    return r;
}

// The smallest draw that gives the view.
int32_t drawFor(int32_t view) {
    for (int32_t r = 0; r <= 32767; ++r)
        if (KvDemoDrawViewOf(r) == view) return r;
    return -1;
}

float distance(const BaVector& a, const BaVector& b) {
    const BaVector d{a.x - b.x, a.y - b.y, a.z - b.z};
    return BaVectorLength(&d);
}

// The race camera following the player bike on an empty world (nothing
// hides the target or cuts the view).
struct DemoCameraTest : kvtest::RaceTest {
    kvtest::FakeObject* camera = nullptr;
    ZrObjBike* bike = nullptr;
    BaAtomic rider{};
    ZrTrackDesc track{};

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        BaBox box{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        track.world = BaWorldCreate(&box);
        ASSERT_NE(track.world, nullptr);
        _zrgGGlobals.tdCurrentTrack = &track;
        camera = &addCamera();
        camera->bike.header.frame = BaFrameCreate();
        bike = &addBike("bike", zrOBJTYPEPLAYERBIKE).bike;
        bike->header.frame = BaFrameCreate();
        BaFrameGetMatrix(bike->header.frame)->pos = {3.0f, 1.0f, -2.0f};
        rider.object.frame = bike->header.frame;
        bike->riderAtomic = &rider;
        _zrgGGlobals.opPlayerBike = bike;
        ASSERT_EQ(KvDemoOpen(), 1);
        KvDemoDirector& d = *_kvDemoDirectorGet();
        d.shot = KvDemoShot{};
        d.clock = 1000;
        gDraws.clear();
        _kvDemoRandomSource(scripted);
    }
    void TearDown() override {
        _kvDemoRandomSource(nullptr);
        BaFrameDestroy(camera->bike.header.frame);
        BaFrameDestroy(bike->header.frame);
        BaWorldDestroy(track.world);
        _zrgGGlobals.tdCurrentTrack = nullptr;
        kvtest::RaceTest::TearDown();
    }
    KvDemoShot& shot() { return _kvDemoDirectorGet()->shot; }
    const BaVector& cameraAt() { return BaFrameGetMatrix(camera->bike.header.frame)->pos; }
    const BaVector& target() { return BaFrameGetMatrix(bike->header.frame)->pos; }
};

TEST(DemoCameraRandom, TheDirectorsOwnGeneratorStartsFromOne) {
    _kvDemoRandomSeed(1);
    const int32_t first[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t r : first) EXPECT_EQ(KvDemoRandom(), r);
}

TEST_F(DemoCameraTest, TheWeightedDrawCoversTheTableFromViewZeroToViewTwentyThree) {
    const KvDemoDirector& d = *_kvDemoDirectorGet();
    EXPECT_EQ(d.totalWeight, 564);
    EXPECT_EQ(d.firstFixedView, 22);
    EXPECT_EQ(d.open, 1u);
    const struct {
        int32_t r, view;
    } cases[] = {{0, 0}, {638, 0}, {639, 1}, {32767, 23}, {32766, 23}, {31604, 22}, {19000, 21}};
    for (const auto& c : cases) EXPECT_EQ(KvDemoDrawViewOf(c.r), c.view) << c.r;
    // Every view can be drawn, in proportion to its weight (view 0 also
    // takes x = 0).
    std::vector<int32_t> counts(kvDEMOVIEWCOUNT, 0);
    for (int32_t r = 0; r <= 32767; ++r) ++counts[size_t(KvDemoDrawViewOf(r))];
    for (int32_t v = 0; v < kvDEMOVIEWCOUNT; ++v)
        EXPECT_NEAR(double(counts[size_t(v)]) / 32768.0, kvDemoViews[v].weight / 564.0, 0.002) << v;
}

TEST_F(DemoCameraTest, APickRefusesThePreviousGroupTheForbiddenCutAndWhileTheRiderIsOffAllButTheFixedViews) {
    const struct {
        const char* name;
        int32_t previous;
        bool riderOn;
        std::vector<int32_t> views;  // the views drawn, in order
        int32_t chosen;
    } cases[] = {
        {"an unset view counts as view 0", -1, true, {0, 1, 12}, 12},
        {"same group", 13, true, {14, 15, 0}, 0},
        {"never 1 then 2", 1, true, {2, 3}, 3},
        {"2 after 0 is fine", 0, true, {2}, 2},
        {"rider off", 12, false, {0, 19, 21, 23}, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shot().view = c.previous;
        bike->riderAtomic = c.riderOn ? &rider : nullptr;
        gDraws.clear();
        for (int32_t v : c.views) {
            gDraws.push_back(drawFor(v));
            gDraws.push_back(0);  // the length
        }
        KvDemoPickView(camera->object());
        EXPECT_EQ(shot().view, c.chosen);
        EXPECT_TRUE(gDraws.empty()) << "every draw used";
        EXPECT_EQ(shot().startTime, 1000);
        EXPECT_EQ(shot().endTime, 1000 + kvDemoViews[c.chosen].shortest);
    }
    // View 23 stands over where the target was.
    EXPECT_NEAR(shot().fixedPosition.x, 3.0f, 1e-6f);
    EXPECT_NEAR(shot().fixedPosition.y, 5.0f, 1e-6f);

    // Left to the generator: no two shots of a group in a row, never 1
    // then 2.
    _kvDemoRandomSource(nullptr);
    bike->riderAtomic = &rider;
    for (int i = 0; i < 500; ++i) {
        const int32_t before = shot().view;
        KvDemoPickView(camera->object());
        const int32_t after = shot().view;
        ASSERT_NE(kvDemoViews[before].group, kvDemoViews[after].group) << i;
        ASSERT_FALSE(before == 1 && after == 2) << i;
    }
}

TEST_F(DemoCameraTest, ShotsMoveTheCameraOverTheirLength) {
    KvDemoDirector& d = *_kvDemoDirectorGet();
    shot().startTime = 1000;
    shot().endTime = 3000;
    // View 19 backs off from 5 to 15 units.
    shot().view = 19;
    const struct {
        int32_t clock;
        float distance;
    } backing[] = {{1000, 5.0f}, {2000, 10.0f}, {3000, 15.0f}};
    for (const auto& c : backing) {
        d.clock = c.clock;
        KvDemoPoseCamera(camera->object());
        EXPECT_NEAR(distance(cameraAt(), target()), c.distance, 1e-4f) << c.clock;
    }
    // View 11 swings from one side to the other at 5 units.
    shot().view = 11;
    d.clock = 1000;
    KvDemoPoseCamera(camera->object());
    const BaVector start = cameraAt();
    d.clock = 3000;
    KvDemoPoseCamera(camera->object());
    const BaVector end = cameraAt();
    EXPECT_NEAR(distance(start, target()), 5.0f, 1e-4f);
    EXPECT_NEAR(start.x - target().x, -(end.x - target().x), 1e-4f);
    EXPECT_GT(std::fabs(start.x - target().x), 3.0f);
    EXPECT_NEAR(start.z, end.z, 1e-4f);
    // A shot of no length stands at its start.
    shot().startTime = shot().endTime = -1;
    KvDemoPoseCamera(camera->object());
    EXPECT_NEAR(cameraAt().x, start.x, 1e-4f);
    // A fixed view looks at the target from where it was placed.
    shot().view = 23;
    shot().fixedPosition = {3.0f, 5.0f, -2.0f - 4.0f};
    KvDemoPoseCamera(camera->object());
    const BaMatrix& c = *BaFrameGetMatrix(camera->bike.header.frame);
    const BaVector toTarget{target().x - c.pos.x, target().y - c.pos.y, target().z - c.pos.z};
    const float length = BaVectorLength(&toTarget);
    EXPECT_NEAR(c.at.x * toTarget.x + c.at.y * toTarget.y + c.at.z * toTarget.z, length, 1e-4f);
    EXPECT_NEAR(c.right.y, 0.0f, 1e-6f);
}

TEST_F(DemoCameraTest, TheWaypointViewStandsBesideOrOnTheRoadTwoGatesAhead) {
    ZrWaypoint w[3]{};
    for (int i = 0; i < 3; ++i) w[i].next = &w[(i + 1) % 3];
    w[2].position = {10.0f, 0.0f, 50.0f};
    w[2].leftRoad = 3.0f;
    w[2].leftRoadPlane.normal = {1.0f, 0.0f, 0.0f};
    w[2].rightRoad = 4.0f;
    w[2].rightRoadPlane.normal = {-1.0f, 0.0f, 0.0f};
    bike->waypoint = &w[0];
    shot().view = 22;
    const struct {
        int32_t k, j;
        BaVector at;
    } cases[] = {
        {0, 0, {7.0f, 4.0f, 50.0f}},          // left road, high
        {16384, 16384, {14.0f, 0.5f, 50.0f}},  // right road, low
        {21845, 0, {10.0f, 4.0f, 50.0f}},      // k = 2: the gate
        {32767, 32767, {10.0f, 0.5f, 50.0f}},  // k = 3 as k = 2
    };
    for (const auto& c : cases) {
        gDraws = {c.k, c.j};
        KvDemoPlaceFixedView(camera->object());
        EXPECT_NEAR(shot().fixedPosition.x, c.at.x, 1e-5f) << c.k;
        EXPECT_NEAR(shot().fixedPosition.y, c.at.y, 1e-5f) << c.k;
        EXPECT_NEAR(shot().fixedPosition.z, c.at.z, 1e-5f) << c.k;
    }
    // Without a current waypoint: over the target, as view 23.
    bike->waypoint = nullptr;
    KvDemoPlaceFixedView(camera->object());
    EXPECT_NEAR(shot().fixedPosition.y, 5.0f, 1e-6f);

    // Its shots last 2000 to 3500 ms.
    bike->waypoint = &w[0];
    for (int32_t r : {0, 32767}) {
        shot().view = 0;
        gDraws = {drawFor(22), r, 0, 0};
        KvDemoPickView(camera->object());
        EXPECT_EQ(shot().view, 22);
        EXPECT_EQ(shot().endTime - shot().startTime, r ? 3500 : 2000);
    }
}

TEST_F(DemoCameraTest, TheDirectorTakesTheCameraAndItsShotsStandStillWhileAReplayPauses) {
    KvDemoDirector& d = *_kvDemoDirectorGet();
    _zrgGGlobals.opCamera1 = nullptr;
    EXPECT_EQ(KvDemoUpdate(), 0);
    _zrgGGlobals.opCamera1 = camera->object();

    // The camera keeps the mode it is given.
    static int32_t mode = 0;
    mode = 0;
    ZrAppSeamsGet()->CameraSetMode = [](ZrObj*, int32_t m) {
        mode = m;
        kvtest::raceRecord().log.push_back("CameraSetMode:" + std::to_string(m));
    };
    ZrAppSeamsGet()->CameraGetMode = [](ZrObj*) { return mode; };

    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    _kvReplayGetState()->clock = 1234.6f;
    _zrgGGlobals.nGameClock = 50000;
    log().clear();
    EXPECT_EQ(KvDemoUpdate(), 1);
    EXPECT_EQ(d.clock, 1235);
    EXPECT_EQ(log(), (std::vector<std::string>{"CameraSetMode:11", "camera:20"}));
    EXPECT_EQ(shot().startTime, 1235);

    // Paused: the game clock goes on, the replay clock does not, and the
    // shot goes on for as long as the pause lasts.
    const KvDemoShot before = shot();
    for (int i = 0; i < 100; ++i) {
        _zrgGGlobals.nGameClock += 100;
        KvDemoUpdate();
        KvDemoCameraUpdate(camera->object());
    }
    EXPECT_EQ(shot().view, before.view);
    EXPECT_EQ(shot().startTime, before.startTime);
    EXPECT_EQ(shot().endTime, before.endTime);

    // Past its end a new shot starts; in an arcade race the game clock times them.
    _kvReplayGetState()->clock = float(before.endTime + 1);
    KvDemoUpdate();
    KvDemoCameraUpdate(camera->object());
    EXPECT_EQ(shot().startTime, before.endTime + 1);
    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    KvDemoUpdate();
    EXPECT_EQ(d.clock, int32_t(_zrgGGlobals.nGameClock));

    // The rider thrown: a shot that is not fixed in the world ends at the
    // next camera update.
    shot().view = 12;
    shot().startTime = d.clock;
    shot().endTime = d.clock + 5000;
    bike->riderAtomic = nullptr;
    KvDemoCameraUpdate(camera->object());
    EXPECT_EQ(kvDemoViews[shot().view].group, kvDEMOFIXEDGROUP);
}

// ---------------------------------------------------------------- fly-by

TEST_F(DemoCameraTest, TheFlyByFollowsItsPathLookingAtItsPointAndEndsPastTheEndTime) {
    BaMatrix c{};
    ZrFlyByStart(nullptr);
    EXPECT_EQ(ZrFlyByStep(&c), 0);

    const int splinesOpen = BaSplineOpen();
    ASSERT_EQ(splinesOpen, 1);
    const BaVector points[4] = {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}};
    BaSpline* spline = BaSplineCreate(4, baSPLINEOPEN, points);
    ASSERT_NE(spline, nullptr);
    BaPath* path = BaPathCreate(spline, 2, 0);
    ASSERT_NE(path, nullptr);
    path->times[0] = 0.0f;
    path->times[1] = 1000.0f;
    path->parameters[0] = 0.0f;
    path->parameters[1] = 1.0f;
    path->startTime = 0.0f;
    path->endTime = 1000.0f;
    const ZrFlyByPath holder{{15.0f, 0.0f, 100.0f}, path};

    _zrgGGlobals.fFrameTime = 0.1f;  // 400 ms of path a step
    // Positions on the path and the look point are the track's: less the
    // world's origin.
    const BaVector o = *BaWorldGetOrigin(track.world);
    ZrFlyByStart(&holder);
    const BaVector lookPoint = _zrFlyByGet()->lookPoint;
    EXPECT_NEAR(lookPoint.x, 15.0f - o.x, 1e-4f);
    EXPECT_NEAR(lookPoint.z, 100.0f - o.z, 1e-4f);
    std::vector<int> steps;
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i) {
        steps.push_back(ZrFlyByStep(&c));
        xs.push_back(c.pos.x + o.x);
        if (steps.back()) {
            const BaVector look{lookPoint.x - c.pos.x, lookPoint.y - c.pos.y, lookPoint.z - c.pos.z};
            EXPECT_NEAR(c.at.x * look.x + c.at.y * look.y + c.at.z * look.z, BaVectorLength(&look), 0.02f);
        }
    }
    // t = 0, 400 and 800 are within the path: three steps; the one that
    // finds t = 1200 ends it.
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 0, 0, 0}));
    EXPECT_NEAR(xs[0], 12.0f, 0.5f);
    EXPECT_GT(xs[1], xs[0] + 5.0f);  // each step advances t first: 400, 800, 1200
    ZrFlyByClear();
    EXPECT_EQ(_zrFlyByGet()->holder, nullptr);
    BaPathDestroy(path);
    BaSplineDestroy(spline);
    BaSplineClose();
}

}  // namespace
