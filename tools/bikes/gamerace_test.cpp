// The sample bike and rider on the sample track as a race opens them: the
// game open answers 1 with the player's bike on grid slot 0, the states run
// into the race on a fake clock, and the close leaves nothing behind.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/camera/camera.h"
#include "platform/shell/keyboard.h"
#include "engine/images/images.h"
#include "engine/streams/streams.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "race/physics/progress.h"
#include "tools/bikes/samplebike.h"
#include "tools/riders/samplerider.h"
#include "tools/race/headlessrace.h"
#include "tools/testing/sample_race.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/effects/smoke.h"
#include "frontend/logos/logos.h"
#include "frontend/records/records.h"
#include "tools/frontend/recordsdata.h"
#include "tools/intro/patfile.h"
#include "ui/fonts/fonts.h"
#include "world/effects/trails.h"
#include "world/world_seams.h"

namespace {

// The platform clock: it moves on 40 ms at each frame's render.
uint32_t gClock = 50000;
int32_t fakeClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = gClock;
    return 1;
}

struct GameRaceTest : kttest::SampleRaceFixture {
    GameRaceTest() : SampleRaceFixture(kvGAMEMODEARCADE) {}

    void SetUp() override {
        SampleRaceFixture::SetUp();
        if (HasFatalFailure()) return;
        KtHeadlessRacePlayerSet();
    }
    void TearDown() override {
        if (savedHandler) PiSetEventHandler(savedHandler);
        KvGameClose();
        SampleRaceFixture::TearDown();
    }

    // The race opened with the bike physics and run to NORMAL on the fake
    // clock; the headless race's driver (off) reads the controls of every
    // sub-step.
    void startRace() {
        ZrBikePhysicsInstall();
        ASSERT_EQ(KvGameOpen(), 1);
        KtHeadlessRaceCountdownInstall();
        ZrAppSeamsGet()->CameraRender = [](ZrObj*) { gClock += 40; };
        KtHeadlessRaceDrive(0);
        ZrBikeSeamsGet()->ControlsRead = KtHeadlessRaceDriver;
        savedHandler = PiGetEventHandler();
        PiSetEventHandler(fakeClock);
        for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) frame();
        ASSERT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));
    }
    void endRace() {
        PiSetEventHandler(savedHandler);
        savedHandler = nullptr;
        KvGameClose();
    }
    static void frame() {
        switch (KvGameStateGet()) {
        case kvGAMESTATERACEOPEN: KvRaceStart(); break;
        case kvGAMESTATEWAITINGTOSTART: KvWaitingFrame(); break;
        case kvGAMESTATENORMAL: KvNormalFrame(); break;
        default: KvGameFrame(); break;
        }
        KvGameStateApply();
    }
    PiEventHandler savedHandler = nullptr;
};

TEST_F(GameRaceTest, AnArcadeRaceOnTheSampleTrackPutsThePlayerOnTheGridAndTheCloseFreesEverything) {
    // A first cycle grows the engine's pools; the second must give back
    // every block it takes.
    ASSERT_EQ(KvGameOpen(), 1);
    KvGameClose();

    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATERACEOPEN));
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->header.type, zrOBJTYPEPLAYERBIKE);
    EXPECT_EQ(ZrBikeListGetFirst(), bike);
    EXPECT_EQ(ZrObjBikeIsRiderOn(bike), 1);
    EXPECT_EQ(bike->gear, 1);
    EXPECT_EQ(bike->riderState, zrRIDERWAITING);
    ASSERT_NE(bike->bikeDesc, nullptr);
    EXPECT_STREQ(bike->bikeDesc->header.sName, ktSAMPLEBIKENAME);

    // The states run from RACEOPEN to NORMAL: the countdown starts when the
    // single machine is ready and ends 3000 ms later.
    KtHeadlessRaceCountdownInstall();
    ZrAppSeamsGet()->CameraRender = [](ZrObj*) { gClock += 40; };
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(fakeClock);
    std::vector<uint32_t> states;
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) {
        const uint32_t state = KvGameStateGet();
        if (states.empty() || states.back() != state) states.push_back(state);
        frame();
    }
    PiSetEventHandler(saved);
    states.push_back(KvGameStateGet());
    EXPECT_EQ(states.front(), uint32_t(kvGAMESTATERACEOPEN));
    EXPECT_EQ(states.back(), uint32_t(kvGAMESTATENORMAL));
    EXPECT_NE(std::find(states.begin(), states.end(), uint32_t(kvGAMESTATECOUNTDOWN)), states.end());
    EXPECT_EQ(ZrObjBikeIsRiderOn(bike), 1);
    EXPECT_EQ(bike->riderState, zrRIDERWAITING);  // no engine running yet: still waiting

    // Grid slot 0: the wheels a wheel base apart along the grid direction.
    BaVector p{}, d{};
    ASSERT_NE(ZrTrackDescGetStartPosition(_zrgGGlobals.tdCurrentTrack, 0, &p, &d, nullptr), nullptr);
    const BaVector& f = bike->front.matrix.pos;
    const BaVector& r = bike->rear.matrix.pos;
    const float wb = bike->bikeDesc->wheelBase;
    EXPECT_GT(wb, 0.0f);
    EXPECT_NEAR(f.x - r.x, d.x * wb, 1e-4f);
    EXPECT_NEAR(f.y - r.y, d.y * wb, 1e-4f);
    EXPECT_NEAR(f.z - r.z, d.z * wb, 1e-4f);
    EXPECT_NEAR((f.x + r.x) * 0.5f, p.x, 1e-4f);
    EXPECT_NEAR((f.z + r.z) * 0.5f, p.z, 1e-4f);

    KvGameClose();
    memory.stop();
    EXPECT_EQ(memory.blocksHeld, 0);
    EXPECT_EQ(_zrgGGlobals.opPlayerBike, nullptr);
    EXPECT_EQ(ZrBikeListGetFirst(), nullptr);
}

TEST_F(GameRaceTest, TheSampleBikeSettlesOnTheGridAndRollsForwardUnderThrottle) {
    ZrBikePhysicsInstall();
    ASSERT_EQ(KvGameOpen(), 1);
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    KtHeadlessRaceCountdownInstall();
    ZrAppSeamsGet()->CameraRender = [](ZrObj*) { gClock += 40; };
    static bool throttle = false;
    throttle = false;
    ZrBikeSeamsGet()->ControlsRead = [](ZrObjBike* b) {
        if (!throttle) return;
        ZrObjBikeThrottle(b, 1.0f);
        ZrObjBikeAutoGear(b, 1);
    };
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(fakeClock);
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) frame();
    ASSERT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));

    BaVector p{}, d{};
    ASSERT_NE(ZrTrackDescGetStartPosition(_zrgGGlobals.tdCurrentTrack, 0, &p, &d, nullptr), nullptr);
    // Two seconds standing: the wheels come to rest on the road.
    for (int i = 0; i < 50; ++i) frame();
    const BaVector rest = bike->rear.matrix.pos;
    EXPECT_NEAR(rest.y, p.y, 0.5f);
    EXPECT_GT(bike->rear.matrix.up.y, 0.9f);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(bike->rear.matrix.pos.y, rest.y, 0.05f);  // settled, not sinking

    // Ten seconds of throttle: forward along the grid, still upright,
    // through the first gates.
    throttle = true;
    for (int i = 0; i < 250; ++i) frame();
    PiSetEventHandler(saved);
    const BaVector& now = bike->rear.matrix.pos;
    const float along = (now.x - rest.x) * d.x + (now.y - rest.y) * d.y + (now.z - rest.z) * d.z;
    EXPECT_GT(along, 3.0f);
    EXPECT_GT(bike->rear.matrix.up.y, 0.8f);
    EXPECT_NEAR(now.y, rest.y, 3.0f);
    EXPECT_GE(bike->trackDistance, 1.0f) << along << " " << bike->rear.matrix.up.y;  // gates passed on the way
    KvGameClose();
}

TEST_F(GameRaceTest, ADriverOnTheSampleTrackFinishesThreeEvenLaps) {
    startRace();
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    KtHeadlessRaceDrive(1);
    // At most five minutes of racing.
    for (int i = 0; i < 7500 && ZrObjBikeGetLap(bike) < 4; ++i) frame();
    KtHeadlessRaceDrive(0);
    EXPECT_EQ(ZrObjBikeGetLap(bike), 4) << bike->trackDistance;
    for (int lap = 0; lap < 3; ++lap) EXPECT_GT(bike->lapTime[lap], 0u) << lap;
    const float second = float(bike->lapTime[1]), third = float(bike->lapTime[2]);
    EXPECT_LE(std::fabs(third - second), 0.1f * second) << second << " " << third;
    endRace();
}

// The sample track's ground is hard: a rolling bike marks nothing, a
// skidding wheel lays a strip of quads on the road under it, and the strip
// stays on the ground when the wheel stops skidding.
TEST_F(GameRaceTest, ABikeBrakingHardOnTheSampleTrackLeavesASkidMarkOnTheRoad) {
    startRace();
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    const KvTrailQuad* pool = _kvTrailsGetPool();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(_kvTrailsGetSettings()->soft, 0u);
    auto laid = [&] {
        int32_t n = 0;
        for (int32_t i = 0; i < _kvTrailsGetCount(); ++i)
            if (pool[i].cell < kvTRAILCELLUNUSED) ++n;
        return n;
    };
    // Rolling along without skidding (the throttle eased as the rear
    // wheel slips) marks nothing.
    static bool braking = false;
    braking = false;
    ZrBikeSeamsGet()->ControlsRead = [](ZrObjBike* b) {
        if (braking) {
            ZrObjBikeBrake(b, 1.0f);
            return;
        }
        if (!b->rear.sliding) ZrObjBikeThrottle(b, 0.5f);
        ZrObjBikeAutoGear(b, 1);
    };
    int32_t rolled = 0;
    for (int i = 0; i < 150; ++i) {
        frame();
        if (bike->front.trailContacts || bike->rear.trailContacts) ++rolled;
    }
    const BaVector& v = bike->rear.motion.velocity;
    ASSERT_GT(v.x * v.x + v.z * v.z, 16.0f) << "moving at speed";
    EXPECT_GT(rolled, 100) << "the wheels on the road";
    const int32_t before = laid();
    EXPECT_EQ(before, 0) << "rolling on hard ground marks nothing";

    // Full brakes: the wheels lock and skid.
    braking = true;
    bool held = false;
    for (int i = 0; i < 75; ++i) {
        frame();
        held = held || bike->rear.trailQuad || bike->front.trailQuad;
    }
    EXPECT_TRUE(held) << "a skidding wheel lays a quad";
    const int32_t after = laid();
    EXPECT_GE(after - before, 2) << "a strip, not a single quad";
    int32_t starts = 0;
    const float y = bike->rear.matrix.pos.y;
    for (int32_t i = 0; i < _kvTrailsGetCount(); ++i) {
        if (pool[i].cell >= kvTRAILCELLUNUSED) continue;
        if (pool[i].cell == kvTRAILCELLSTART) ++starts;
        for (const BaVector& c : pool[i].corners) EXPECT_NEAR(c.y, y, 2.0f) << "on the road, not in the air";
    }
    EXPECT_GE(starts, 1);
    // Stopped: the mark stays as laid, no wheel holds a quad.
    for (int i = 0; i < 50; ++i) frame();
    EXPECT_GE(laid(), after);
    EXPECT_EQ(bike->rear.trailQuad, nullptr);
    EXPECT_EQ(bike->front.trailQuad, nullptr);
    endRace();
}

TEST_F(GameRaceTest, ABikeTurnedUpsideDownCrashesAndIsPutBackBlinkingWithinThreeSeconds) {
    startRace();
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    KtHeadlessRaceDrive(1);
    for (int i = 0; i < 100; ++i) frame();  // four seconds down the straight
    KtHeadlessRaceDrive(0);
    ASSERT_EQ(ZrObjBikeIsRiderOn(bike), 1);
    ASSERT_GE(bike->trackDistance, 1.0f);

    // Upside down, a metre up, as the post-update after the sub-steps
    // finds it.
    BaMatrix& body = bike->rear.matrix;
    body.up = {-body.up.x, -body.up.y, -body.up.z};
    body.right = {-body.right.x, -body.right.y, -body.right.z};
    bike->front.matrix.up = body.up;
    bike->front.matrix.right = body.right;
    bike->front.matrix.pos.y += 1.0f;
    body.pos.y += 1.0f;
    BaMatrix* root = BaFrameGetMatrix(bike->header.frame);
    root->up = body.up;
    root->right = body.right;
    root->pos.y += 1.0f;
    BaFrameMarkDirty(bike->header.frame);
    const uint32_t turned = _zrgGGlobals.nGameClock;
    bike->header.handler(&bike->header, zrOBJPOSTUPDATE, 0, 0);
    EXPECT_EQ(ZrObjBikeIsRiderOn(bike), 0);
    EXPECT_EQ(bike->riderState, zrRIDERCRASH);

    uint32_t back = 0;
    for (int i = 0; i < 100 && !back; ++i) {
        frame();
        if (ZrObjBikeIsRiderOn(bike)) back = _zrgGGlobals.nGameClock;
    }
    ASSERT_NE(back, 0u);
    EXPECT_LE(back - turned, 3000u + 80u);  // the frame that passes the deadline
    EXPECT_EQ(bike->blinking, 1u);
    EXPECT_GT(BaFrameGetMatrix(bike->header.frame)->up.y, 0.9f);
    // Back on the road near where it came off, and rideable.
    EXPECT_GE(bike->trackDistance, 1.0f);
    KtHeadlessRaceDrive(1);
    const float before = bike->raceProgress;
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_GT(bike->raceProgress, before + 1.0f);
    EXPECT_EQ(ZrObjBikeIsRiderOn(bike), 1);
    endRace();
}

TEST_F(GameRaceTest, TheKeysRideTheBikeDownTheRoadWithTheChaseCameraBehindIt) {
    ZrBikePhysicsInstall();
    ZrAppSeams* a = ZrAppSeamsGet();
    ASSERT_EQ(a->MenusDataOpen(), 1);  // the default bindings: arrows, left Shift, left Ctrl
    std::strcpy(psGPlayerSettings.sBikeName, ktSAMPLEBIKENAME);
    std::strcpy(psGPlayerSettings.sRiderName, ktSAMPLERIDERNAME);
    std::strcpy(gdGCurrentGameData.sTrackName, ktSAMPLETRACKNAME);
    ASSERT_EQ(KvGameOpen(), 1);
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    ZrObj* const camera = _zrgGGlobals.opCamera1;
    ASSERT_NE(ZrObjCameraGetCamera(camera), nullptr) << "the race camera, not a stand-in";
    KtHeadlessRaceCountdownInstall();
    a->CameraRender = [](ZrObj* c) {
        ZrObjCameraRender(c);
        gClock += 40;
    };
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(fakeClock);
    auto key = [](int32_t code, bool down) {
        ZrAppEventHandler(down ? piEVENTKEYDOWN : piEVENTKEYUP, nullptr, nullptr, code);
    };
    // Through the fly-by and the countdown into the race.
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) frame();
    ASSERT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));
    for (int i = 0; i < 25; ++i) frame();  // settled on the grid
    const BaMatrix start = bike->rear.matrix;

    // Left Shift held 5 s, then the Left arrow as well for 1 s.
    key(piKEYLEFTSHIFT, true);
    for (int i = 0; i < 125; ++i) frame();
    key(piKEYLEFT, true);
    for (int i = 0; i < 25; ++i) frame();
    key(piKEYLEFT, false);
    key(piKEYLEFTSHIFT, false);

    const BaMatrix& now = bike->rear.matrix;
    const BaVector moved = {now.pos.x - start.pos.x, now.pos.y - start.pos.y, now.pos.z - start.pos.z};
    const float along = moved.x * start.at.x + moved.y * start.at.y + moved.z * start.at.z;
    EXPECT_GT(along, 20.0f) << "down the road";
    // Turned left: the engine's right axis is the one a camera shows on
    // the left of the picture.
    const float leftward = now.at.x * start.right.x + now.at.z * start.right.z;
    EXPECT_GT(leftward, 0.1f) << "turned left";
    EXPECT_GT(now.up.y, 0.7f) << "still upright";

    // The chase camera: level, 4.5 along its string behind the bike.
    frame();
    const auto* c = reinterpret_cast<const ZrObjCamera*>(camera);
    EXPECT_EQ(c->mode, zrCAMERAMODECHASEMIDDLE);
    const BaMatrix* view = BaFrameGetMatrix(c->header.frame);
    EXPECT_EQ(view->at.y, 0.0f);
    const BaMatrix* target = BaFrameGetMatrix(bike->header.frame);
    const BaVector string = {target->pos.x - c->chasePoint.x, target->pos.y - c->chasePoint.y,
                             target->pos.z - c->chasePoint.z};
    EXPECT_NEAR(std::sqrt(string.x * string.x + string.y * string.y + string.z * string.z), 4.5f, 0.05f);
    const BaVector toBike = {target->pos.x - view->pos.x, 0.0f, target->pos.z - view->pos.z};
    EXPECT_GT(toBike.x * view->at.x + toBike.z * view->at.z, 3.0f) << "the bike ahead of the camera";

    // An F10 grab shows the road and the bike: the bike's part of the
    // picture changes when the bike hides its model.
    const int32_t grabs = _kvScreenGrabGetCounter();
    auto grab = [&](const char* name) -> BaImage* {
        key(piKEYF10, true);
        key(piKEYF10, false);
        frame();
        frame();  // the grabbed frame's picture, rendered on
        EXPECT_EQ(_kvScreenGrabGetCounter(), grabs + (std::string(name) == "with" ? 1 : 2));
        const std::string file = root + "grab" + std::to_string(_kvScreenGrabGetCounter() - 1) + ".ras";
        BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, file.c_str());
        if (!stream) return nullptr;
        BaImage* image = BaImageReadStream(stream);
        BaStreamClose(stream, nullptr);
        return image;
    };
    BaImage* with = grab("with");
    ASSERT_NE(with, nullptr);
    uint32_t hidden = 0;
    bike->header.handler(&bike->header, zrOBJVIEWMODE, reinterpret_cast<intptr_t>(&hidden), 0);
    BaImage* without = grab("without");
    ASSERT_NE(without, nullptr);
    ASSERT_EQ(with->depth, 32);
    auto pixel = [](const BaImage* image, int32_t x, int32_t y) {
        const uint8_t* p = image->pixels + size_t(y) * size_t(image->stride) + size_t(x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    // The road: the middle of the picture's lower third is neither sky
    // (the top row's colour) nor empty.
    const uint32_t sky = pixel(with, with->width / 2, 0);
    const uint32_t road = pixel(without, without->width / 2, without->height * 5 / 6);
    EXPECT_NE(road, sky);
    EXPECT_NE(road, 0u);
    int32_t bikePixels = 0;
    for (int32_t y = with->height / 3; y < with->height; ++y)
        for (int32_t x = with->width / 4; x < with->width * 3 / 4; ++x)
            if (pixel(with, x, y) != pixel(without, x, y)) ++bikePixels;
    EXPECT_GT(bikePixels, 200) << "the bike's pixels";
    BaImageDestroy(with);
    BaImageDestroy(without);
    PiSetEventHandler(saved);
    KvGameClose();
}

// The race camera's pass calls the track effects' hooks with its own engine
// camera, in the pass's order: the lens flare follows that camera before
// the pass, the smoke queue is emptied before the world and holds what the
// world pass met when the effects draw.
struct HookPass {
    static inline std::vector<std::string> order;
    static inline std::vector<BaCamera*> cameras;
    static inline ZrCameraSeams world{};
    static inline int32_t queuedAtRender = 0, queuedAfterReset = 0;
    static inline float flareDot = 0.0f, cameraDot = 0.0f;
    static void note(const char* name, BaCamera* camera) {
        order.push_back(name);
        cameras.push_back(camera);
    }
};

TEST_F(GameRaceTest, TheRaceCamerasPassRunsTheTrackEffectsWithItsCameraInOrder) {
    ZrCameraSeams* seams = ZrCameraSeamsGet();
    HookPass::world = *seams;
    HookPass::order.clear();
    HookPass::cameras.clear();
    seams->AmbientPreRender = [](BaCamera* c) {
        HookPass::note("pre", c);
        HookPass::world.AmbientPreRender(c);
        ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
        const BaMatrix* m = BaFrameGetWorldMatrix(BaCameraGetFrame(c));
        const BaVector& s = track->flare.sunDirection;
        HookPass::flareDot = track->flare.viewDot;
        HookPass::cameraDot = m->at.x * s.x + m->at.y * s.y + m->at.z * s.z;
    };
    seams->AmbientGlare = [](BaCamera* c) {
        HookPass::note("glare", c);
        HookPass::world.AmbientGlare(c);
    };
    seams->AmbientRenderReset = [](BaCamera* c) {
        HookPass::note("reset", c);
        HookPass::world.AmbientRenderReset(c);
        HookPass::queuedAfterReset = _kvSmokeQueueGetCount();
    };
    seams->TrailsRender = [](BaCamera* c) {
        HookPass::note("trails", c);
        HookPass::world.TrailsRender(c);
    };
    seams->AmbientRender = [](BaCamera* c) {
        HookPass::note("effects", c);
        HookPass::queuedAtRender = std::max(HookPass::queuedAtRender, _kvSmokeQueueGetCount());
        HookPass::world.AmbientRender(c);
    };
    seams->AmbientPostRender = [](BaCamera* c) {
        HookPass::note("post", c);
        HookPass::world.AmbientPostRender(c);
    };
    startRace();
    ZrObjBike* const bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    BaCamera* const camera = ZrObjCameraGetCamera(_zrgGGlobals.opCamera1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(_zrgGGlobals.tdCurrentTrack->flare.loaded, 1u);
    ZrAppSeamsGet()->CameraRender = [](ZrObj* c) {
        ZrObjCameraRender(c);
        gClock += 40;
    };
    // Riding away with a puff of exhaust smoke every second, behind the
    // bike and in front of the chase camera.
    KtHeadlessRaceDrive(1);
    HookPass::queuedAtRender = 0;
    int32_t smokeSeen = 0;
    bool flareFollows = true, resetEmpties = true;
    for (int i = 0; i < 150; ++i) {
        HookPass::order.clear();
        HookPass::cameras.clear();
        HookPass::queuedAfterReset = -1;
        if (i % 25 == 0) ZrObjBikeShiftPuff(bike);
        frame();
        ASSERT_EQ(HookPass::order, (std::vector<std::string>{"pre", "glare", "reset", "trails", "effects", "post"}))
            << "frame " << i;
        for (BaCamera* c : HookPass::cameras) ASSERT_EQ(c, camera);
        flareFollows = flareFollows && HookPass::flareDot == HookPass::cameraDot;
        resetEmpties = resetEmpties && HookPass::queuedAfterReset == 0;
        smokeSeen = std::max(smokeSeen, _kvSmokeGetLive());
    }
    KtHeadlessRaceDrive(0);
    EXPECT_TRUE(flareFollows) << "the flare updated for the race camera before the pass";
    EXPECT_TRUE(resetEmpties) << "the smoke queue emptied before the world";
    EXPECT_GT(smokeSeen, 0) << "the puffs were made";
    EXPECT_GT(HookPass::queuedAtRender, 0) << "puffs queued by the world pass reach the effects";
    endRace();
    *seams = HookPass::world;
}

// The attract race: eight computer riders on the sample track, the frames
// driven on a 33 ms clock as the benchmark drives them.
TEST_F(GameRaceTest, EightComputerRidersLapTheSampleTrackThreeTimesAndFinishInOrder) {
    ZrBikePhysicsInstall();
    ZrComputerRidersInstall();
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    _zrgGGlobals.nMaxNumCompBikes = 8;
    ASSERT_EQ(KvGameOpen(), 1);
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->laps, 3);
    std::vector<ZrObjBike*> bikes;
    for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b)) bikes.push_back(b);
    ASSERT_EQ(bikes.size(), 8u);
    for (ZrObjBike* b : bikes) EXPECT_EQ(b->header.type, zrOBJTYPEAIRIDER);

    _zrgGGlobals.nGameClock = 0;
    KvGridReset();
    KvRaceStart();
    KvNormalEnter();
    const int32_t gates = track->waypoints->count;
    int frames = 0;
    int left = 8;
    float worstEdge = 0.0f;  // how far outside the road's edges any rider got
    for (; frames < 40000 && left > 0; ++frames) {
        _zrgGGlobals.nGameClock += 33;
        KvGameSimulate();
        left = 0;
        for (ZrObjBike* b : bikes) {
            if (b->raceEnd != zrRACEENDTYPEFINISHED) ++left;
            const ZrWaypoint* w = b->waypoint;
            if (!w) continue;
            const BaVector side = {-w->direction.z, 0.0f, w->direction.x};
            const BaVector& f = b->front.matrix.pos;
            const float x = (f.x - w->position.x) * side.x + (f.z - w->position.z) * side.z;
            const float out = std::max(w->leftRoad - x, x - w->rightRoad);
            worstEdge = std::max(worstEdge, out);
        }
    }
    EXPECT_EQ(left, 0) << "after " << frames << " frames";
    // Cutting the inside of a bend they may leave the shoulder, never for
    // the barrier.
    EXPECT_LT(worstEdge, ktBARRIER - ktSHOULDER - 1.0f);
    std::sort(bikes.begin(), bikes.end(), [](ZrObjBike* a, ZrObjBike* b) { return a->position < b->position; });
    for (size_t i = 0; i < bikes.size(); ++i) {
        EXPECT_EQ(bikes[i]->position, int32_t(i + 1));
        EXPECT_GT(bikes[i]->trackDistance, float(3 * gates));
        if (i > 0) {
            EXPECT_GE(bikes[i]->raceTime, bikes[i - 1]->raceTime);
        }
    }
    EXPECT_GT(bikes.back()->raceTime, bikes.front()->raceTime);
    KvGameClose();
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

// An attract-demo race frame through the race camera: the logos along the
// bottom and, once a credits page holds, its red lines over the sky; the
// same frame without the two flags shows neither.
TEST_F(GameRaceTest, AnAttractDemoRaceFrameDrawsTheLogoOverlayAndACreditsPage) {
    for (const char* f : {"misc", "Overlays", "language", "language/english", "language/english/text",
                          "language/english/ui", "language/english/ui/fonts"})
        ASSERT_TRUE(folder.makeFolder(f));
    const char* error = nullptr;
    ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    ASSERT_EQ(KtLogosDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    _kvCreditsReset();  // the roll's page and phase stay from earlier openings
    _zrgGGlobals.bRetailVersion = 0;
    ASSERT_EQ(UiCompressFontOpen(), 1);
    ASSERT_EQ(KvStringResourcesOpen(), 1);
    ZrAppSeams* a = ZrAppSeamsGet();
    a->LogosOpen = KvLogosOpen;
    a->LogosClose = [] { KvLogosClose(); };
    a->LogosRender = [] { KvLogosRender(); };
    a->LogosUpdate = [] { KvLogosUpdate(); };
    a->CreditsOpen = KvCreditsOpen;
    a->CreditsClose = [] { KvCreditsClose(); };
    a->CreditsRender = [] { KvCreditsRender(); };
    a->CreditsUpdate = [] { KvCreditsUpdate(); };

    ZrComputerRidersInstall();
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    _zrgGGlobals.nMaxNumCompBikes = 8;
    // The director's cuts held: both pictures look at the same shot.
    struct HeldShot {
        ZrCameraSeams* seams = ZrCameraSeamsGet();
        void (*step)(ZrObjCamera*) = seams->DemoStep;
        ~HeldShot() { seams->DemoStep = step; }
    } held;
    held.seams->DemoStep = [](ZrObjCamera*) {};
    startRace();
    ASSERT_EQ(KvGameStateFlagGet(kvGSFLOGOS), 1u);
    ASSERT_EQ(KvGameStateFlagGet(kvGSFCREDITS), 1u);
    a->CameraRender = [](ZrObj* c) {
        ZrObjCameraRender(c);
        gClock += 40;
    };
    BaRaster* const raster = a->CameraGetRaster(_zrgGGlobals.opCamera1);
    ASSERT_NE(raster, nullptr);
    ASSERT_GE(raster->width, 640);
    ASSERT_GE(raster->height, 480);
    // Into a page's hold (a second of full red), and a few frames on: the
    // picture read back lags the frame drawn.
    int frames = 0;
    for (; frames < 200 && (frames < 10 || _kvCreditsState()->phase != 0); ++frames) frame();
    ASSERT_EQ(_kvCreditsState()->phase, 0) << "after " << frames << " frames";
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(_kvCreditsState()->phase, 0);

    struct Picture {
        BaColour studio, logo;
        int red;  // the page's red text over the sky
    };
    // The frame's picture as the screen grab takes it.
    auto look = [&] {
        Picture p{};
        BaImage* image = BaImageCreate(raster->width, raster->height, 32);
        EXPECT_NE(image, nullptr);
        if (!image) return p;
        EXPECT_EQ(BaImageCreatePixels(image), 1);
        EXPECT_EQ(BaImageCopyFromRaster(image, raster, 0), 1);
        auto at = [&](int32_t x, int32_t y) {
            const uint8_t* q = image->pixels + size_t(y) * size_t(image->stride) + size_t(x) * 4;
            return BaColour{q[0], q[1], q[2], 255};
        };
        p.studio = at(500, 420);
        p.logo = at(100, 430);
        for (int32_t y = 0; y < 170; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                // Red text, full or half blended over the sky; not white
                // (the fog's colour) and not the sky's blue.
                const BaColour c = at(x, y);
                if (c.red > c.green + 40 && c.red > c.blue + 20) ++p.red;
            }
        BaImageDestroy(image);
        return p;
    };
    auto studio = [](BaColour c) { return c.red > 180 && c.green > 90 && c.green < 160 && c.blue < 80; };
    const Picture with = look();
    EXPECT_TRUE(studio(with.studio)) << int(with.studio.red) << " " << int(with.studio.green) << " "
                                     << int(with.studio.blue);
    EXPECT_GT(with.red, 0) << "the page's lines, page " << _kvCreditsState()->page;

    ASSERT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 0), 1);
    ASSERT_EQ(KvGameStateFlagSet(kvGSFCREDITS, 0), 1);
    EXPECT_EQ(_kvLogosState()->game.raster, nullptr) << "closed with its flag";
    for (int i = 0; i < 5; ++i) frame();
    const Picture without = look();
    EXPECT_FALSE(studio(without.studio));
    EXPECT_EQ(without.red, 0);
    EXPECT_NE(std::memcmp(&with.logo, &without.logo, sizeof with.logo), 0) << "the game logo";
    endRace();
    _kvCreditsReset();
    KvStringResourcesClose();
    UiCompressFontClose();
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

// The benchmark and the retail demo on a clock that moves 40 ms at every
// render (and not at all without one).
struct RunsTest : GameRaceTest {
    static inline int renders = 0;
    static inline int made = 0;
    static inline int destroyed = 0;
    static inline int refuse = -1;  // the string that can't be made
    static inline std::vector<std::string> texts;
    static inline std::vector<uint32_t> logoClocks;  // game clock of each frame with the logos on
    PiEventHandler saved = nullptr;

    void SetUp() override {
        GameRaceTest::SetUp();
        ASSERT_TRUE(folder.makeFolder("misc"));
        ZrBikePhysicsInstall();
        ZrComputerRidersInstall();
        _zrgGGlobals.nMaxNumCompBikes = 2;
        renders = made = destroyed = 0;
        refuse = -1;
        texts.clear();
        logoClocks.clear();
        ZrAppSeams* a = ZrAppSeamsGet();
        a->CameraRender = [](ZrObj*) {
            ++renders;
            gClock += 40;
        };
        a->OverlayStringCreate = [](int32_t font, const char* text) -> void* {
            EXPECT_EQ(font, 5);
            const int index = int(texts.size());
            texts.push_back(text);
            if (index == refuse) return nullptr;
            ++made;
            return &texts;  // any marker
        };
        a->OverlayStringDestroy = [](void*) { ++destroyed; };
        a->LogosUpdate = [] { logoClocks.push_back(_zrgGGlobals.nGameClock); };
        saved = PiGetEventHandler();
        PiSetEventHandler(fakeClock);
        PiKeyboardOpen();
    }
    void TearDown() override {
        PiSetEventHandler(saved);
        _zrgGGlobals.bQuit = 0;
        _zrgGGlobals.nMaxNumCompBikes = 0;
        GameRaceTest::TearDown();
    }
};

TEST_F(RunsTest, TheAutomaticBenchmarkWritesItsMarksAndClosesFiveSecondsIntoItsResults) {
    for (int refused : {-1, 2}) {
        renders = made = destroyed = 0;
        refuse = refused;
        texts.clear();
        ASSERT_EQ(ZrProfileRun(1), 1) << refused;
        EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODEDEMO));
        EXPECT_EQ(gdGCurrentGameData.nGraphicsFieldOfView, 75);
        EXPECT_EQ(gdGCurrentGameData.nGraphicsViewDistance, 50);
        // Two rendered passes of 1024 frames; the results then show until
        // the clock runs 5000 ms past their start (40 ms a frame), unless a
        // string is missing.
        const int results = renders - 2 * zrPROFILEFRAMES;
        if (refused < 0)
            EXPECT_EQ(results, 5000 / 40 + 1);
        else
            EXPECT_EQ(results, 0);
        EXPECT_EQ(destroyed, made);
        ASSERT_EQ(texts.size(), 5u);
        EXPECT_EQ(texts[0], zrPROFILEBANNER);
        EXPECT_EQ(texts[4], "PRESS ESC TO QUIT");

        std::ifstream in(root + "misc/profile.txt");
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        // 1024 frames in 1024 x 40 ms; the pass that renders nothing sees
        // the clock stand still and reports 0 instead of dividing by it.
        EXPECT_EQ(text.str(), std::string(zrPROFILEBANNER) +
                                  "\n\nKVX SPEC MARKS (LOCKED)=25.000000 fps\nKVX SPEC MARKS (FREE)=25.000000 fps\n"
                                  "KVX SPEC MARKS (NO DISPLAY)=0.000000 fps\n");
        EXPECT_EQ(texts[1], "KVX SPEC MARKS (LOCKED) 25.000000");
    }
}

TEST_F(RunsTest, TheRetailDemoShowsLogosForItsFirstFiveAndLastFiveSecondsAndEnds) {
    struct Case {
        int32_t elapsed;
        int logos, quit;
    } cases[] = {{0, 1, 0},      {4999, 1, 0},   {5000, 0, 0},   {100000, 0, 0},
                 {165000, 0, 0}, {165001, 1, 0}, {170000, 1, 0}, {170001, 1, 1}};
    for (const Case& c : cases) {
        int quit = 0;
        EXPECT_EQ(ZrRetailDemoLogos(c.elapsed, &quit), c.logos) << c.elapsed;
        EXPECT_EQ(quit, c.quit) << c.elapsed;
    }

    // Each frame renders once: 40 ms. Escape half a minute in jumps to the
    // closing logos; the program then ends five seconds later.
    static int frames = 0;
    frames = 0;
    ZrAppSeamsGet()->CameraRender = [](ZrObj*) {
        ++renders;
        gClock += 40;
        if (++frames == 750) PiKeyboardKeyDown(piKEYESCAPE);
    };
    ASSERT_EQ(ZrRetailDemoRun(), 1);
    EXPECT_EQ(_zrgGGlobals.bQuit, 1u);
    EXPECT_EQ(gdGCurrentGameData.nDifficulty, 2u);
    // 5 s of logos, the race to the Escape, then 5 s of logos again.
    EXPECT_NEAR(frames, 750 + 5000 / 40, 3);
    ASSERT_FALSE(logoClocks.empty());
    const uint32_t first = logoClocks.front();
    int opening = 0, closing = 0;
    for (uint32_t t : logoClocks) (t - first < 6000 ? opening : closing)++;
    EXPECT_NEAR(opening, 5000 / 40, 2);
    EXPECT_NEAR(closing, 5000 / 40, 3);
}

TEST_F(RunsTest, ARunWithoutAKnownTrackRacesOnTheFirstTrackThereIs) {
    std::memset(gdGCurrentGameData.sTrackName, 0, sizeof gdGCurrentGameData.sTrackName);
    std::strcpy(gdGCurrentGameData.sTrackName, "nosuch");
    static int frames = 0;
    frames = 0;
    ZrAppSeamsGet()->CameraRender = [](ZrObj*) {
        gClock += 40;
        if (++frames == 2) PiKeyboardKeyDown(piKEYESCAPE);  // straight to the closing logos
    };
    ASSERT_EQ(ZrRetailDemoRun(), 1);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, ktSAMPLETRACKNAME);
    EXPECT_LT(frames, 200);
}

}  // namespace
