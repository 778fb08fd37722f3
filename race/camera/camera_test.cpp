// The race camera on the engine's surface test device, following a bike
// object whose handler records the view messages it gets.
#include "race/camera/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/core/engine.h"
#include "engine/frames/frames.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/rasters/testing/surface_device.h"
#include "platform/shell/keyboard.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/game_state.h"
#include "race/game/states.h"

namespace {

// The recorders below are plain function pointers with no room for context, so what they see goes
// into this file-level log. SetUp empties it before each test.
std::vector<std::string> gLog;

// For the view message, `a` carries the address of a 32-bit flag, and its value is logged: 0 when
// the bike's model is hidden, 1 when it is shown again. The answer is 1 for each message, logged
// or not.
uint32_t recordingBike(ZrObj*, int32_t message, intptr_t a, intptr_t) {
    if (message == zrOBJVIEWMODE) gLog.push_back("bike view " + std::to_string(*reinterpret_cast<uint32_t*>(a)));
    if (message == zrOBJRENDEROVERLAY) gLog.push_back("bike overlay");
    return 1;
}

class CameraTest : public ::testing::Test {
protected:
    kvtest::SurfaceDevice device;
    BaDevice* opened = nullptr;
    ZrObjBike bike{};
    ZrObj* camera = nullptr;

    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        device.recorder().fill(baDEVICEFNCAMERABEGINRENDER, 1);
        device.recorder().fill(baDEVICEFNCAMERAENDRENDER, 1);
        opened = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(BaDeviceStart(opened), 1);
        ASSERT_EQ(_zrReferenceOpen(), 1);
        gLog.clear();
        PiKeyboardOpen();
        gdGCurrentGameData = KvGameData{};
        gdGCurrentGameData.nGraphicsFieldOfView = 50;
        // At 0.04 s a frame, 25 calls of update() make one second of game time.
        _zrgGGlobals.fFrameTime = 0.04f;
        bike.header.type = zrOBJTYPEPLAYERBIKE;
        bike.header.handler = recordingBike;
        ZrListHeadInit(&bike.header.followers);
        bike.header.frame = BaFrameCreate();
        ASSERT_NE(bike.header.frame, nullptr);
        BaMatrix* m = BaFrameGetMatrix(bike.header.frame);
        BaMatrixSetIdentity(m);
        m->pos = {10.0f, 2.0f, 30.0f};
        // The position was written straight into the matrix, so the flag is cleared by hand. A
        // matrix still marked as identity could be taken as having no translation.
        m->identity = 0;
    }
    void TearDown() override {
        // The camera goes first, while the bike it follows still has its frame. It is null in
        // tests that never called make().
        if (camera) ZrObjCameraCallBack(camera, zrOBJDESTROY, 0, 0);
        BaFrameDestroy(bike.header.frame);
        ZrCameraSeamsReset();
        _zrReferenceClose();
        gdGCurrentGameData = KvGameData{};
        _zrgGGlobals.fFrameTime = 0.0f;
        BaDeviceStop(opened);
        BaDeviceClose(opened);
        BaEngineStop();
    }

    // Places the camera 20 units behind the bike along z, at z = 10 with the bike at z = 30. The
    // pointer is kept in `camera` as soon as it exists, so TearDown destroys it even when a test
    // stops early. The cast at the end relies on the object header standing at the start of
    // ZrObjCamera.
    ZrObjCamera* make() {
        camera = ZrObjCreate(ZrObjCameraCallBack, nullptr);
        EXPECT_NE(camera, nullptr);
        if (!camera) return nullptr;
        ZrObjCameraSetTarget(camera, &bike.header);
        BaMatrix behind = *BaFrameGetMatrix(bike.header.frame);
        behind.pos.z -= 20.0f;
        ZrObjCameraCallBack(camera, zrOBJPLACE, reinterpret_cast<intptr_t>(&behind), 0);
        return reinterpret_cast<ZrObjCamera*>(camera);
    }
    void update(int n = 1) {
        for (int i = 0; i < n; ++i) ZrObjCameraCallBack(camera, zrOBJUPDATE, 0, 0);
    }
    // The key is already up again when the camera next updates, so a test using this shows that a
    // short tap is noticed and not just a held key.
    static void press(int32_t key) {
        PiKeyboardKeyDown(key);
        PiKeyboardKeyUp(key);
    }
};

// The expected width grows by 0.33 for every 50 of the setting, and the height is the width over
// 1.33. The middle setting therefore gives 1.33 by 1.0.
TEST_F(CameraTest, TheFieldOfViewSettingGivesTheViewWindow) {
    const struct {
        int32_t fov;
        float width;
    } cases[] = {{0, 1.0f}, {50, 1.33f}, {100, 1.66f}};
    for (const auto& c : cases) {
        // The setting is written before the create, and each case makes its own camera. These
        // cameras are destroyed in the loop and never stored in the fixture, so TearDown has
        // nothing left to destroy.
        gdGCurrentGameData.nGraphicsFieldOfView = c.fov;
        ZrObj* made = ZrObjCreate(ZrObjCameraCallBack, nullptr);
        ASSERT_NE(made, nullptr);
        float w = 0.0f, h = 0.0f;
        ASSERT_EQ(BaCameraGetViewWindow(ZrObjCameraGetCamera(made), &w, &h), 1);
        EXPECT_NEAR(w, c.width, 1e-5f) << c.fov;
        EXPECT_NEAR(h, c.width * 0.7518797f, 1e-5f) << c.fov;
        EXPECT_NEAR(BaCameraGetNearClipPlane(ZrObjCameraGetCamera(made)), 0.1f, 1e-6f);
        EXPECT_EQ(ZrObjCameraGetMode(made), zrCAMERAMODECHASEMIDDLE);
        EXPECT_EQ(ZrObjCameraGetChosenView(made), zrCAMERAMODECHASEMIDDLE);
        ZrObjCameraCallBack(made, zrOBJDESTROY, 0, 0);
    }
}

TEST_F(CameraTest, AFailedCreateFreesWhatWasMade) {
    // A first cycle grows the engine's pools.
    ZrObjCameraCallBack(ZrObjCreate(ZrObjCameraCallBack, nullptr), zrOBJDESTROY, 0, 0);
    // Counting starts only after the warm-up cycle. Pool blocks allocated for the first time would
    // otherwise still be held at the end and look like a leak of the failed create.
    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    device.refuseCreate = true;  // the depth raster
    EXPECT_EQ(ZrObjCreate(ZrObjCameraCallBack, nullptr), nullptr);
    device.refuseCreate = false;
    memory.stop();
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "blocks left by the failed create";
}

TEST_F(CameraTest, SetRasterTakesTheFrameBufferAndADepthRasterOfItsSize) {
    ZrObjCamera* c = make();
    ASSERT_NE(c, nullptr);
    BaRaster* buffer = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
    ASSERT_NE(buffer, nullptr);
    ZrObjCameraSetRaster(camera, buffer);
    EXPECT_EQ(ZrObjCameraGetRaster(camera), buffer);
    BaRaster* depth = BaCameraGetZRaster(c->camera);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->width, 64);
    EXPECT_EQ(depth->height, 48);
}

TEST_F(CameraTest, ZoomingIntoTheBikeRunsTheNearChaseUntilCloseThenHidesTheModel) {
    ZrObjCamera* c = make();
    ASSERT_NE(c, nullptr);
    // The chosen view changes at the key's update, but the mode in force stays the near chase
    // while the distance shrinks towards 0.
    press(piKEYF1 + 4);  // in-bike
    update();
    EXPECT_EQ(c->mode, zrCAMERAMODECHASENEAR);
    EXPECT_EQ(c->chosenView, zrCAMERAMODEINBIKE);
    EXPECT_EQ(c->targetDistance, 0.0f);
    EXPECT_TRUE(gLog.empty()) << "the model stays while zooming";
    // Starts at 1 for the update already made. The limit of 200 frames, 8 seconds, ends the loop
    // if the zoom never arrives, and the assertion after it then fails.
    int frames = 1;
    while (c->mode != zrCAMERAMODEINBIKE && frames < 200) {
        EXPECT_GE(c->distance, 0.0f);
        update();
        ++frames;
    }
    ASSERT_EQ(c->mode, zrCAMERAMODEINBIKE);
    EXPECT_LT(c->distance, 0.5f);
    // More than 5 frames means that the camera travelled in and did not jump. The one log entry
    // shows that the model was hidden once, at the switch.
    EXPECT_GT(frames, 5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"bike view 0"}));

    // In the bike: the rider's head.
    update();
    const BaMatrix* m = BaFrameGetMatrix(c->header.frame);
    // The bike stands unrotated at (10, 2, 30), so the head is 0.57 above its origin and 0.06
    // behind it, at y = 2.57 and z = 29.94.
    EXPECT_NEAR(m->pos.y, 2.0f + 0.57f, 1e-5f);
    EXPECT_NEAR(m->pos.z, 30.0f - 0.06f, 1e-5f);

    press(piKEYF1 + 5);  // near chase
    update();
    EXPECT_EQ(c->mode, zrCAMERAMODECHASENEAR);
    EXPECT_EQ(gLog.back(), "bike view 1");
}

// In arcade the next key wraps from view 3 to 0, while watch mode goes on to 4 and wraps after 6.
// The previous key goes from 0 to 3 in both modes.
TEST_F(CameraTest, NextAndPreviousWrapByGameMode) {
    struct Case {
        uint32_t gameMode;
        int32_t from;
        int32_t key;
        int32_t chosen;
        int32_t mode;  // after the key's update
    } const cases[] = {
        {kvGAMEMODEARCADE, 3, piKEYF1 + 2, 0, zrCAMERAMODECHASENEAR},  // in-bike, through the zoom
        {kvGAMEMODEWATCH, 3, piKEYF1 + 2, 4, zrCAMERAMODESPRING},
        {kvGAMEMODEARCADE, 0, piKEYF1 + 1, 3, 3},
        {kvGAMEMODEWATCH, 0, piKEYF1 + 1, 3, 3},
        {kvGAMEMODEARCADE, 1, piKEYF1 + 1, 0, zrCAMERAMODECHASENEAR},
        {kvGAMEMODEWATCH, 6, piKEYF1 + 2, 0, zrCAMERAMODECHASENEAR},
        {kvGAMEMODEARCADE, 2, piKEYF1 + 7, 3, 3},
    };
    ZrObjCamera* c = make();
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        gdGCurrentGameData.gmGameMode = k.gameMode;
        // Only the mode is set, and the chosen view keeps the last case's result. The second case
        // shows that stepping starts from the mode: it expects 4 from mode 3, although the chosen
        // view is 0 by then.
        c->mode = k.from;
        // An earlier case may have zoomed in. Starting again at 4.5 keeps a change to the in-bike
        // view from arriving within the single update, so the mode is still the near chase when
        // checked.
        c->distance = 4.5f;
        press(k.key);
        update();
        EXPECT_EQ(c->chosenView, k.chosen) << k.gameMode << " from " << k.from;
        EXPECT_EQ(c->mode, k.mode) << k.gameMode << " from " << k.from;
    }
}

TEST_F(CameraTest, TheDemoAndFlyByViewsIgnoreTheViewKeys) {
    ZrObjCamera* c = make();
    ASSERT_NE(c, nullptr);
    // A lambda turned into a plain function pointer can't capture locals, so the counter is
    // static. It is set to 0 separately because a static's initialiser runs only once per process.
    static int flyBySteps = 0;
    flyBySteps = 0;
    // Answers 1 for the first 99 calls, so the fly-by is still going after the one update made
    // here.
    ZrCameraSeamsGet()->FlyByStep = [](ZrObjCamera*) { return ++flyBySteps < 100 ? 1 : 0; };
    for (int32_t mode : {int32_t(zrCAMERAMODEDEMO), int32_t(zrCAMERAMODEFLYBY)}) {
        c->mode = mode;
        press(piKEYF1 + 2);
        press(piKEYF1 + 5);
        update();
        EXPECT_EQ(c->mode, mode);
        EXPECT_EQ(c->chosenView, zrCAMERAMODECHASEMIDDLE);
    }
}

TEST_F(CameraTest, TheChaseViewStaysLevelOnASlopeAtItsDistance) {
    // The bike climbs a 30 degree slope along +z.
    BaMatrix* t = BaFrameGetMatrix(bike.header.frame);
    const float s = 0.5f, k = std::sqrt(3.0f) / 2.0f;
    // Both vectors have unit length and are at right angles: 0.5 * 0.866 - 0.866 * 0.5 = 0. They
    // are set before make(), which copies this matrix to place the camera.
    t->at = {0.0f, s, k};
    t->up = {0.0f, k, -s};
    ZrObjCamera* c = make();
    ASSERT_NE(c, nullptr);
    for (int frame = 0; frame < 50; ++frame) {
        t->pos.y += 0.5f * s;
        t->pos.z += 0.5f * k;
        update();
        const BaMatrix* m = BaFrameGetMatrix(c->header.frame);
        // Compared with exactly 0, since a level view must take nothing of the slope, not even a
        // rounding remainder.
        ASSERT_EQ(m->at.y, 0.0f) << frame;
        ASSERT_EQ(m->right.y, 0.0f) << frame;
        EXPECT_NEAR(m->at.z, 1.0f, 1e-5f);
    }
    const BaVector d = {t->pos.x - c->chasePoint.x, t->pos.y - c->chasePoint.y, t->pos.z - c->chasePoint.z};
    // The distance is measured in all three axes, height included. The camera started 20 units
    // back, so the 50 frames must also have closed the gap to 4.5.
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 4.5f, 1e-3f);
    EXPECT_GT(d.z, 0.0f) << "behind the bike";
}

// Points at the running test's local list, because the captureless lambdas made by the macros
// below can reach only globals. NOTE fits the seams that take a camera, NOTE0 those without
// arguments.
std::vector<std::string>* gOrder = nullptr;
#define NOTE(name) [](BaCamera*) { gOrder->push_back(name); }
#define NOTE0(name) [] { gOrder->push_back(name); }

TEST_F(CameraTest, TheFrameRendersInItsOrderAndTheTargetGetsItsOverlay) {
    std::vector<std::string> order;
    gOrder = &order;
    ZrCameraSeams* s = ZrCameraSeamsGet();
    s->TrackSetVisibility = [](ZrWaypoint* w) { gOrder->push_back(w ? "visibility slice" : "visibility none"); };
    s->AmbientPreRender = NOTE("pre");
    s->AmbientGlare = NOTE("glare");
    s->TrackRenderBackdrop = NOTE0("backdrop");
    s->AmbientRenderReset = NOTE("reset");
    s->TrailsRender = NOTE("trails");
    s->AmbientRender = NOTE("ambient");
    s->OverlaysRender = NOTE0("overlays");
    s->OverlayRaceRender = NOTE0("race stats");
    s->TrackRenderMap = NOTE0("map");
    s->AmbientPostRender = NOTE("post");
    ZrAppSeams* app = ZrAppSeamsGet();
    app->InGameMenuRender = NOTE0("menu");
    // Recorded but absent from the expected order, so a frame that drew the logos here would fail
    // the test.
    app->LogosRender = NOTE0("logos");
    // Race stats, map and menu are drawn under these flags; with all three set, the expected list
    // has 12 entries.
    for (uint32_t f : {kvGSFRACESTATS, kvGSFMAP, kvGSFMENU}) gdGCurrentGameData.bGameStateFlags[f] = 1;

    make();
    BaRaster* buffer = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
    ZrObjCameraSetRaster(camera, buffer);
    ZrObjCameraRender(camera);
    EXPECT_EQ(order, (std::vector<std::string>{"visibility none", "pre", "glare", "backdrop", "reset", "trails",
                                               "ambient", "overlays", "race stats", "map", "menu", "post"}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"bike overlay"}));

    // No target: no overlay message.
    order.clear();
    gLog.clear();
    ZrObjCameraSetTarget(camera, nullptr);
    ZrObjCameraRender(camera);
    EXPECT_EQ(order.size(), 12u);
    EXPECT_TRUE(gLog.empty());
    // TearDown resets only the camera's seams, so the application's are put back here. The pointer
    // is cleared because the list it names ends with this test.
    ZrAppSeamsReset();
    gOrder = nullptr;
}

}  // namespace
