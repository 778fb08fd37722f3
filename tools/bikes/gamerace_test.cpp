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
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

// The platform clock: it moves on 40 ms at each frame's render.
uint32_t gClock = 50000;
uint32_t gCountdownAt = 0;
int32_t fakeClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = gClock;
    return 1;
}

struct GameRaceTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata", "uidata/riders"})
            ASSERT_TRUE(folder.makeFolder(f));
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1)
            << (error ? error : "");
        ASSERT_EQ(KtSampleBikeWriteArchive(root.c_str(), &error), 1) << (error ? error : "");
        ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1) << (error ? error : "");
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);

        ZrWorldSeamsInstall();
        ZrGameSeams* g = ZrGameSeamsGet();
        g->DisplayCreateCameraRaster = [](int32_t w, int32_t h, int32_t) {
            return BaRasterCreate(w, h, 0, baRASTERTYPECAMERA);
        };
        g->DisplayDestroyCameraRaster = [](BaRaster* r) { BaRasterDestroy(r); };
        g->DisplayFindMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
        g->DisplayUseMode = [](int32_t, int32_t, int32_t, uint32_t) { return 1; };
        g->SoundOpen = [] { return 0; };
        ASSERT_EQ(ZrTexDictionaryOpen(), 1);
        ASSERT_EQ(ZrBikeDescOpen(), 1);
        ASSERT_EQ(ZrRiderDescOpen(), 1);
        ASSERT_EQ(ZrTrackDescOpen(), 1);

        gdGCurrentGameData = KvGameData{};
        std::strcpy(gdGCurrentGameData.sTrackName, ktSAMPLETRACKNAME);
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        psGPlayerSettings = KvPlayerSettings{};
        std::strcpy(psGPlayerSettings.sBikeName, ktSAMPLEBIKENAME);
        std::strcpy(psGPlayerSettings.sRiderName, ktSAMPLERIDERNAME);
        std::strcpy(psGPlayerSettings.sName, "Ann");
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        _zrgGGlobals.nMaxNumCompBikes = 0;
    }
    void TearDown() override {
        KvGameClose();
        ZrTrackDescClose();
        ZrRiderDescClose();
        ZrBikeDescClose();
        ZrTexDictionaryClose();
        ZrGameSeamsReset();
        ZrBikeSeamsReset();
        ZrAppSeamsReset();
        ToolsFixture::TearDown();
    }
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
    ZrAppSeams* a = ZrAppSeamsGet();
    a->NetworkGameSendReadyToStart = [] { KvGameStateSet(kvGAMESTATECOUNTDOWN); };
    a->OverlayCountdownOpen = [] {
        gCountdownAt = _zrgGGlobals.nGameClock;
        return 1;
    };
    a->OverlayCountdownUpdate = [] {
        if (KvGameStateGet() == kvGAMESTATECOUNTDOWN && _zrgGGlobals.nGameClock - gCountdownAt >= 3000)
            KvGameStateSet(kvGAMESTATENORMAL);
    };
    a->CameraRender = [](ZrObj*) { gClock += 40; };
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(fakeClock);
    std::vector<uint32_t> states;
    for (int frame = 0; frame < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++frame) {
        const uint32_t state = KvGameStateGet();
        if (states.empty() || states.back() != state) states.push_back(state);
        switch (state) {
        case kvGAMESTATERACEOPEN: KvRaceStart(); break;
        case kvGAMESTATEWAITINGTOSTART: KvWaitingFrame(); break;
        case kvGAMESTATENORMAL: KvNormalFrame(); break;
        default: KvGameFrame(); break;
        }
        KvGameStateApply();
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
    ZrAppSeams* a = ZrAppSeamsGet();
    a->NetworkGameSendReadyToStart = [] { KvGameStateSet(kvGAMESTATECOUNTDOWN); };
    a->OverlayCountdownOpen = [] {
        gCountdownAt = _zrgGGlobals.nGameClock;
        return 1;
    };
    a->OverlayCountdownUpdate = [] {
        if (KvGameStateGet() == kvGAMESTATECOUNTDOWN && _zrgGGlobals.nGameClock - gCountdownAt >= 3000)
            KvGameStateSet(kvGAMESTATENORMAL);
    };
    a->CameraRender = [](ZrObj*) { gClock += 40; };
    static bool throttle = false;
    throttle = false;
    ZrBikeSeamsGet()->ControlsRead = [](ZrObjBike* b) {
        if (!throttle) return;
        ZrObjBikeThrottle(b, 1.0f);
        ZrObjBikeAutoGear(b, 1);
    };
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(fakeClock);
    auto frame = [] {
        switch (KvGameStateGet()) {
        case kvGAMESTATERACEOPEN: KvRaceStart(); break;
        case kvGAMESTATEWAITINGTOSTART: KvWaitingFrame(); break;
        case kvGAMESTATENORMAL: KvNormalFrame(); break;
        default: KvGameFrame(); break;
        }
        KvGameStateApply();
    };
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) frame();
    ASSERT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));

    BaVector p{}, d{};
    ASSERT_NE(ZrTrackDescGetStartPosition(_zrgGGlobals.tdCurrentTrack, 0, &p, &d, nullptr), nullptr);
    // Two seconds standing: the wheels come to rest on the road.
    for (int i = 0; i < 50; ++i) frame();
    const BaVector rest = bike->rear.matrix.pos;
    EXPECT_NEAR(rest.y, p.y, 0.5f);
    EXPECT_GT(bike->rear.matrix.up.y, 0.9f);
    for (int i = 0; i < 10; ++i) frame();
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
