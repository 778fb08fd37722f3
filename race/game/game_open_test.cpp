/*
 * Tests the race open and close with the seam tables filled by fakes, many of which log their
 * names. Naming a step in failing makes its fake refuse, so a test can stop the open at a chosen
 * place. The trace messages in the shared record show how far the open came and are compared with
 * kOpenSteps. Further tests look at the grid, the player bike in several modes and the computer
 * riders. BikePickTest builds on the same fixture but calls the bike pick and the property lookup
 * directly, without opening a game.
 */
#include "race/game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "platform/net/tk.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"
#include "race/bike/testing/physics_block.h"
#include "world/track/waypoints.h"

namespace {

// The game open against fakes: one bike "comet" and one rider "pilot" in
// their lists, the track "meadow", models that are a bare clump with its
// frame, rasters that are markers; computer riders are plain bikes of
// their own kind.
struct GameOpenTest : kvtest::RaceTest {
    // Members, because the seams hand out their addresses: they must outlive the bikes made from
    // them, and TearDown closes the game while they still exist.
    ZrBikeDesc comet{};
    ZrRiderDesc pilot{};
    ZrDescList bikes{};
    ZrDescList riders{};
    ZrTrackDesc meadow{};
    // Two distinct addresses used as raster pointers: 0 for the main raster, 1 for the character
    // set. The destroy fakes compare them to log whether the right one came back.
    int marker[2] = {};
    ZrWaypoint gates[4] = {};
    std::string failing;   // the seam that answers 0
    std::vector<std::string> boxes;
    // The fakes are lambdas without captures, so they reach the fixture through this pointer.
    // SetUp points it at the running test.
    static GameOpenTest* current;

    static BaRaster* raster(int i) { return reinterpret_cast<BaRaster*>(&current->marker[i]); }
    // Logs the call even when it is the one told to fail. The name must match failing to the
    // letter.
    static bool ok(const char* name) {
        kvtest::raceRecord().log.push_back(name);
        return current->failing != name;
    }

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        current = this;
        // Back to the defaults first, so a seam replaced by an earlier test is not carried over;
        // the fakes then go on top.
        ZrGameSeamsReset();
        ZrBikeSeamsReset();
        kvtest::InstallTestCamera();
        std::strcpy(comet.header.sName, "comet");
        // A wheel base of 1.5 puts each wheel 0.75 from the middle, which the position checks
        // count on.
        comet.wheelBase = 1.5f;
        comet.physics[zrBIKEENGINEGEAR1] = 2.0f;
        comet.physics[zrBIKEGEARFINALRATIO] = 1.0f;
        ZrTestUsablePhysics(&comet);
        std::strcpy(pilot.header.sName, "pilot");
        list(&bikes, {&comet.header});
        list(&riders, {&pilot.header});
        std::strcpy(meadow.header.sName, "meadow");
        std::strcpy(gdGCurrentGameData.sTrackName, "meadow");
        psGPlayerSettings = KvPlayerSettings{};
        std::strcpy(psGPlayerSettings.sBikeName, "comet");
        std::strcpy(psGPlayerSettings.sRiderName, "pilot");
        std::strcpy(psGPlayerSettings.sName, "Ann");

        ZrGameSeams* g = ZrGameSeamsGet();
        g->BikeDescGetList = [] { return &current->bikes; };
        g->RiderDescGetList = [] { return &current->riders; };
        g->TrackDescFind = [](const char* name) {
            return std::strcmp(name, "meadow") == 0 ? &current->meadow : nullptr;
        };
        // The logged name carries the direction, so the failing case "TrackDescReference:1" also
        // shows that a forward race passes 1.
        g->TrackDescReference = [](ZrTrackDesc*, int32_t forward) {
            return int(ok(forward ? "TrackDescReference:1" : "TrackDescReference:0"));
        };
        g->ClumpLoad = [](const char*) -> void* { return BaClumpCreate(); };
        g->ClumpDestroy = [](void* clump) { BaClumpDestroy(static_cast<BaClump*>(clump)); };
        g->DisplayCreateCameraRaster = [](int32_t, int32_t, int32_t) { return ok("CameraRaster") ? raster(0) : nullptr; };
        g->DisplayDestroyCameraRaster = [](BaRaster* r) {
            kvtest::raceRecord().log.push_back(r == raster(0) ? "DestroyCameraRaster" : "DestroyOther");
        };
        g->DisplayFindMode = [](int32_t, int32_t, int32_t, uint32_t) { return int(ok("FindMode")); };
        g->DisplayUseMode = [](int32_t, int32_t, int32_t, uint32_t) { return int(ok("UseMode")); };
        g->CharsetCreate = [] { return ok("Charset") ? raster(1) : nullptr; };
        g->CharsetDestroy = [](BaRaster* r) {
            kvtest::raceRecord().log.push_back(r == raster(1) ? "DestroyCharset" : "DestroyOther");
        };
        g->SetResources = [](uint32_t) { return int(ok("SetResources")); };
        g->FrameBufferCreate = [](BaRaster*) -> BaRaster* { return nullptr; };
        // The tests run without sound on purpose of the check that this gives only a warning: the
        // open must still succeed and show no box.
        g->SoundOpen = [] { return 0; };
        g->ControlsOpen = [] { return int(ok("ControlsOpen")); };
        g->NetworkGameOpen = [] { return int(ok("NetworkGameOpen")); };
        g->ParticlesOpen = [] { return int(ok("ParticlesOpen")); };
        g->ShadowsOpen = [] { return int(ok("ShadowsOpen")); };
        g->SmokeOpen = [] { return int(ok("SmokeOpen")); };
        g->RiderNamesOpen = [](int32_t) { return int(ok("RiderNamesOpen")); };
        g->HighScoreDataOpen = [](ZrTrackDesc*) { return int(ok("HighScoreDataOpen")); };
        g->OverlaysOpen = [] { return int(ok("OverlaysOpen")); };
        g->AmbientEffectsOpen = [] { return int(ok("AmbientEffectsOpen")); };
        g->ReplayOpen = [] { return int(ok("ReplayOpen")); };
        // Answers the id that createPlayers asks for, so the computer names read "Rider 0", "Rider
        // 1" and so on.
        g->StringGet = [](int32_t id) { return id == 76 ? "Rider" : "?"; };
        ZrAppSeamsGet()->DemoOpen = [] { return int(ok("DemoOpen")); };
        // Slot k at (0, 0, -8k) looking along +z, behind gate k.
        for (int i = 0; i < 4; ++i) {
            // Adding 3 and taking the remainder steps one back without going negative: gate 0 has
            // gate 1 after it and gate 3 before it.
            gates[i].next = &gates[(i + 1) % 4];
            gates[i].prev = &gates[(i + 3) % 4];
            gates[i].direction = {0.0f, 0.0f, 1.0f};
        }
        ZrAppSeamsGet()->TrackDescGetStartPosition = [](ZrTrackDesc*, int32_t slot, BaVector* p, BaVector* d,
                                                        float* progress) {
            *p = {0.0f, 0.0f, -8.0f * float(slot)};
            *d = {0.0f, 0.0f, 1.0f};
            if (progress) *progress = 0.0f;
            // The low two bits wrap the slot onto the four gates: slot 5 gets gate 1.
            return &current->gates[slot & 3];
        };

        ZrBikeSeams* b = ZrBikeSeamsGet();
        b->BikeDescFind = [](const char* name) { return std::strcmp(name, "comet") == 0 ? &current->comet : nullptr; };
        b->RiderDescFind = [](const char* name) { return std::strcmp(name, "pilot") == 0 ? &current->pilot : nullptr; };
        // A failure returns before anything is made. The clump's own frame pointer is null and the
        // frame hangs on the header, so BikeInstanceDestroy frees the two separately.
        b->BikeInstanceCreate = [](ZrObjBike* bike, ZrBikeDesc* desc, int32_t) {
            if (!ok("BikeInstance")) return 0;
            bike->clump = BaClumpCreate();
            bike->header.frame = BaFrameCreate();
            bike->clump->frame = nullptr;
            bike->bikeDesc = desc;
            return 1;
        };
        b->BikeInstanceDestroy = [](ZrObjBike* bike) {
            if (bike->clump) BaClumpDestroy(bike->clump);
            if (bike->header.frame) BaFrameDestroy(bike->header.frame);
            bike->clump = nullptr;
            bike->header.frame = nullptr;
        };
        b->RiderInstanceCreate = [](ZrObjBike* bike, ZrRiderDesc* rider, int32_t, int32_t) {
            if (!ok("RiderInstance")) return 0;
            bike->riderDesc = rider;
            return 1;
        };
        b->RiderInstanceDestroy = [](ZrObjBike* bike) { bike->riderDesc = nullptr; };
        b->RiderNamesAdd = [](ZrObjBike*, const char* name) {
            kvtest::raceRecord().log.push_back(std::string("Name:") + name);
            return 1;
        };
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) { current->boxes.push_back(text); };
        ZrFailurePlatformSet(&platform);
        // Ends a session left from before, so the test starts without player records.
        TkNetworkCloseSession();
    }
    void TearDown() override {
        // Closes through the fakes, so it must come before the seams are reset. A test that
        // already closed the game gets a second close here.
        KvGameClose();
        ZrGameSeamsReset();
        ZrBikeSeamsReset();
        ZrFailurePlatformSet(nullptr);
        kvtest::RaceTest::TearDown();
    }
    // Builds the ring anew and appends at the tail, so the list keeps the order given. For the
    // first entry the head's prev is the head itself, so an empty list needs no case of its own.
    // Old links are overwritten.
    static void list(ZrDescList* l, std::vector<ZrDesc*> descs) {
        ZrListHeadInit(&l->lhDescs);
        for (ZrDesc* d : descs) {
            d->link.prev = l->lhDescs.prev;
            d->link.next = &l->lhDescs;
            l->lhDescs.prev->next = &d->link;
            l->lhDescs.prev = &d->link;
        }
    }
    // The traced steps of the log, without the other entries.
    std::vector<std::string> traces() const {
        std::vector<std::string> out;
        // Trace messages start with '~'. Those ending in three dots begin a step; "...OK",
        // "...Failed" and the warnings end otherwise and drop out. The mark is cut off.
        for (const std::string& e : kvtest::raceRecord().log)
            if (e.size() > 4 && e[0] == '~' && e.compare(e.size() - 3, 3, "...") == 0) out.push_back(e.substr(1));
        return out;
    }
    std::string lastTick() const {
        std::string last;
        for (const std::string& e : kvtest::raceRecord().log)
            if (!e.empty() && e[0] == '~') last = e.substr(1);
        return last;
    }
};
GameOpenTest* GameOpenTest::current = nullptr;

// The traced steps of an open outside network mode. Step n is entry n - 1, and the text must match
// the trace strings in KvGameOpen exactly. Steps without a trace, such as making the player
// records after the fourth entry, do not appear.
const std::vector<std::string> kOpenSteps = {
    "KvControlsOpen()...",
    "_zrgGGlobals.rpMainRaster = PsDisplayCreateCameraRaster( zrSCREENWIDTH, zrSCREENHEIGHT, zrSCREENDEPTH )...",
    "KvDemoOpen()...",
    "KvNetworkGameCreateDummy()...",
    "KvNetworkGameOpen()...",
    "_zrReferenceOpen()...",
    "(_zrgGGlobals.rpCharset = BaRasterCharsetCreate(&rCol,&rCol))...",
    "BaSetResources(1024*1024)...",
    "PiDisplayFindMode(zrSCREENWIDTH,zrSCREENHEIGHT,zrSCREENDEPTH,zrSCREENFLAGS)...",
    "PsDisplayUseMode (zrSCREENWIDTH,zrSCREENHEIGHT,zrSCREENDEPTH,zrSCREENFLAGS)...",
    "ZrTrackDescReference((ZrTrackDesc *)depDesc,!gdGCurrentGameData.bTrackReverseMode)...",
    "BaLibAddObjects( &_zrgGGlobals.lClumps, lnaGClumps, sizeof(lnaGClumps)/sizeof(BaLibName) )...",
    "ZrParticlesOpen()...",
    "KvShadowsOpen()...",
    "KvObjSmokeOpen()...",
    "KvRiderNamesOpen(gdGCurrentGameData.gmGameMode == kvGAMEMODENETWORK )...",
    "ZrTrackDescHighScoreDataOpen( ZrGetTrackDesc() )...",
    "KvOverlaysOpen()...",
    "(_zrgGGlobals.opCamera1 = ZrObjCreate(ZrObjCameraCallBack,0))...",
    "KvAmbientEffectsOpen()...",
    "ZrObjBikeOpen()...",
    "KvReplayOpen()...",
    "ZrGameAddPlayers()...",
};

TEST_F(GameOpenTest, AnArcadeOpenRunsEveryStepInOrderAndPutsThePlayerOnSlotZero) {
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(traces(), kOpenSteps);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATERACEOPEN));
    EXPECT_EQ(_zrgGGlobals.tdCurrentTrack, &meadow);
    EXPECT_NE(BaLibGetObject(&_zrgGGlobals.lClumps, 5), nullptr);  // "normal.dff"

    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->header.type, zrOBJTYPEPLAYERBIKE);
    EXPECT_EQ(ZrBikeListGetFirst(), bike);
    EXPECT_EQ(ZrBikeListGetNext(bike), nullptr);
    // A single record stands on slot 0, and its start order is one lower.
    EXPECT_EQ(bike->gridValue, -1);
    EXPECT_EQ(bike->gear, 1);
    EXPECT_EQ(bike->riderState, zrRIDERWAITING);
    // Slot 0 at the origin along +z: the wheels a wheel base apart.
    EXPECT_FLOAT_EQ(bike->front.matrix.pos.z, 0.75f);
    EXPECT_FLOAT_EQ(bike->rear.matrix.pos.z, -0.75f);
    EXPECT_FLOAT_EQ(bike->front.matrix.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(bike->gearFactor[0], 0.5f);
    auto* player = reinterpret_cast<ZrObjPlayerBike*>(bike);
    EXPECT_STREQ(player->settings.sName, "Ann");
    const std::vector<std::string>& log = kvtest::raceRecord().log;
    EXPECT_NE(std::find(log.begin(), log.end(), "Name:Ann"), log.end());
    EXPECT_EQ(KvGameClose(), 1);
    EXPECT_EQ(ZrBikeListGetFirst(), nullptr);
    EXPECT_EQ(_zrgGGlobals.opPlayerBike, nullptr);
    EXPECT_EQ(_zrgGGlobals.opCamera1, nullptr);
    EXPECT_EQ(_zrgGGlobals.rpMainRaster, nullptr);
    EXPECT_EQ(_zrgGGlobals.rpCharset, nullptr);
    EXPECT_EQ(_zrgGGlobals.tdCurrentTrack, nullptr);
    EXPECT_TRUE(ZrListIsEmpty(&_zrgGGlobals.lhObjects));

    // A second cycle runs the same way.
    kvtest::raceRecord().log.clear();
    // The log was cleared first, so the comparison sees the steps of this cycle alone. It also
    // shows that the close left a state that can be opened again.
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(traces(), kOpenSteps);
    EXPECT_NE(_zrgGGlobals.opPlayerBike, nullptr);
}

TEST_F(GameOpenTest, EachFailingStepShowsItsBoxAndTheCloseTakesDownWhatExists) {
    // The seam to fail and how many traces start until then. Charset is step 7 of kOpenSteps, so 7
    // traces start and the last is entry 6. The bike and rider instances are both made inside
    // ZrGameAddPlayers, so both stop at step 23.
    struct Case {
        const char* seam;
        size_t stepsRun;  // traced steps started, the failing one included
    } cases[] = {
        {"ControlsOpen", 1},    {"CameraRaster", 2},   {"DemoOpen", 3},          {"NetworkGameOpen", 5},
        {"Charset", 7},         {"SetResources", 8},   {"FindMode", 9},          {"UseMode", 10},
        {"TrackDescReference:1", 11},                  {"ParticlesOpen", 13},   {"ShadowsOpen", 14},
        {"SmokeOpen", 15},      {"RiderNamesOpen", 16}, {"HighScoreDataOpen", 17}, {"OverlaysOpen", 18},
        {"AmbientEffectsOpen", 20},                    {"ReplayOpen", 22},      {"BikeInstance", 23},
        {"RiderInstance", 23},
    };
    for (const Case& c : cases) {
        failing = c.seam;
        boxes.clear();
        // Boxes and log are emptied for each case, since the step count and the single box are
        // checked exactly.
        kvtest::raceRecord().log.clear();
        EXPECT_EQ(KvGameOpen(), 0) << c.seam;
        const std::vector<std::string> steps = traces();
        // Ends the test on a mismatch, because the next line takes the last entry and would fail
        // on an empty list.
        ASSERT_EQ(steps.size(), c.stepsRun) << c.seam;
        EXPECT_EQ(steps.back(), kOpenSteps[c.stepsRun - 1]) << c.seam;
        EXPECT_EQ(lastTick(), "...Failed") << c.seam;
        EXPECT_EQ(boxes, std::vector<std::string>{"...Failed"}) << c.seam;
        // Each case closes before the next one opens, so the close is tried from each of these
        // stopping points.
        KvGameClose();
        EXPECT_EQ(ZrBikeListGetFirst(), nullptr) << c.seam;
        EXPECT_EQ(_zrgGGlobals.opCamera1, nullptr) << c.seam;
        EXPECT_EQ(_zrgGGlobals.rpMainRaster, nullptr) << c.seam;
        EXPECT_EQ(_zrgGGlobals.rpCharset, nullptr) << c.seam;
        EXPECT_TRUE(ZrListIsEmpty(&_zrgGGlobals.lhObjects)) << c.seam;
    }
}

TEST_F(GameOpenTest, AnUnknownTrackOrAFailedPlayerEndsTheOpenWithoutABox) {
    std::strcpy(gdGCurrentGameData.sTrackName, "nowhere");
    EXPECT_EQ(KvGameOpen(), 0);
    EXPECT_TRUE(boxes.empty());
    // The track is looked up after step 10, the display mode, so entry 9 is the last trace when
    // the name is unknown.
    EXPECT_EQ(traces().back(), kOpenSteps[9]);
    KvGameClose();

    // More records than a session takes: the computers stop at its limit,
    // so the open still succeeds.
    std::strcpy(gdGCurrentGameData.sTrackName, "meadow");
    // Asks for 100 computers beside the local player. createPlayers cuts them to the room left:
    // with a limit of 100 the session ends up with 1 + 99 records.
    _zrgGGlobals.nMaxNumCompBikes = 100;
    ZrGameSeamsGet()->NetworkGameCreateDummy = [] {
        if (!TkNetworkCreateSession(nullptr)) return 0;
        return 1;
    };
    EXPECT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(ZrGameCountPlayers(), int32_t(tkMAXSLOTS < 100 ? tkMAXSLOTS : 100));
    KvGameClose();
    _zrgGGlobals.nMaxNumCompBikes = 0;

    // A session that refuses every record.
    ZrGameSeamsGet()->NetworkGameCreateDummy = [] { return 1; };
    // The seam now reports success without making a session, so TkPlayerCreate refuses the local
    // player's record. createPlayers only logs this, hence no box.
    boxes.clear();
    EXPECT_EQ(KvGameOpen(), 0);
    EXPECT_TRUE(boxes.empty());
}

// A computer rider: a plain bike of its own kind with the speed word.
struct Computer {
    ZrObjCompBike comp;
};
// On create it allocates the larger object itself and passes the message on to the plain bike
// handler; if that fails, the block is freed here and 0 returned. Other messages go straight to
// the plain handler.
uint32_t computerCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    if (message == zrOBJCREATE) {
        auto* c = static_cast<ZrObjCompBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjCompBike)));
        c->bike.header.type = zrOBJTYPEAIRIDER;
        c->bike.header.allocated = zrOBJALLOCATED;
        // Any value but 0 would do: the test can then see that ZrGameAddPlayers cleared it.
        c->speedFactor = 7.0f;
        if (!ZrObjBikeCallBack(&c->bike.header, message, a, b)) {
            BaMemoryFree(c);
            return 0;
        }
        return 1;
    }
    return ZrObjBikeCallBack(object, message, a, b);
}

TEST_F(GameOpenTest, TheGridRunsDownFromTheFirstRecordAndTheModesChooseThePlayerBike) {
    ZrGameSeamsGet()->AIRiderCallBack = computerCallBack;
    // With the local player these make three records on slots 2, 1 and 0, so the start orders read
    // 1, 0 and -1.
    _zrgGGlobals.nMaxNumCompBikes = 2;
    ASSERT_EQ(KvGameOpen(), 1);
    std::vector<int32_t> orders;
    std::vector<float> z;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) {
        auto* bike = static_cast<ZrObjBike*>(TkPlayerGetObject(slot));
        ASSERT_NE(bike, nullptr);
        orders.push_back(bike->gridValue);
    }
    EXPECT_EQ(orders, (std::vector<int32_t>{1, 0, -1}));
    EXPECT_EQ(_zrgGGlobals.opPlayerBike->header.type, zrOBJTYPEPLAYERBIKE);
    // The player's record came first: grid slot 2.
    EXPECT_FLOAT_EQ(_zrgGGlobals.opPlayerBike->rear.matrix.pos.z, -16.0f - 0.75f);
    // The computers' speed word is cleared; their names count from 0.
    auto* second = static_cast<ZrObjCompBike*>(TkPlayerGetObject(TkPlayerGetNext(TkPlayerGetFirst())));
    EXPECT_FLOAT_EQ(second->speedFactor, 0.0f);
    KvPlayerSettings s{};
    ASSERT_EQ(ZrObjBikeGetPlayerSettings(second->bike.slot, &s), 1);
    EXPECT_STREQ(s.sName, "Rider 0");
    EXPECT_EQ(s.nPlayerType, uint32_t(kvPLAYERTYPECOMPUTER));
    KvGameClose();

    // Watching (mode 5): the local player has no bike; the last computer
    // bike is the player bike.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEWATCH;
    // The local record still counts, which makes three, but its type matches no branch in
    // ZrGameAddPlayers, so null is stored under its slot.
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(ZrGameCountPlayers(), 3);
    EXPECT_EQ(TkPlayerGetObject(TkPlayerGetFirst()), nullptr);
    uint32_t lastSlot = 0;
    // Leaves the slot of the last record, whose bike ZrGameAddPlayers made last and so chose as
    // the player bike.
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) lastSlot = slot;
    EXPECT_EQ(_zrgGGlobals.opPlayerBike, TkPlayerGetObject(lastSlot));
    KvGameClose();

    // The demo (mode 4): no local player, difficulty 1.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(ZrGameCountPlayers(), 2);
    EXPECT_EQ(gdGCurrentGameData.nDifficulty, 1u);
    // The camera follows the first computer bike.
    auto* firstComputer = static_cast<ZrObj*>(TkPlayerGetObject(TkPlayerGetFirst()));
    ASSERT_NE(firstComputer, nullptr);
    ASSERT_FALSE(ZrListIsEmpty(&firstComputer->followers));
    // The list head's next is read as the ZrReference itself, whose link comes first; its follower
    // must be the camera.
    EXPECT_EQ(reinterpret_cast<ZrReference*>(firstComputer->followers.next)->follower, _zrgGGlobals.opCamera1);
    lastSlot = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) lastSlot = slot;
    EXPECT_EQ(_zrgGGlobals.opPlayerBike, TkPlayerGetObject(lastSlot));
    KvGameClose();
    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

TEST_F(GameOpenTest, WithoutComputerRidersTheirRecordsGetNoBike) {
    // No handler for computer riders is set here, so ZrGameAddPlayers logs a warning, stores null
    // for that record and goes on.
    _zrgGGlobals.nMaxNumCompBikes = 1;
    ASSERT_EQ(KvGameOpen(), 1);
    EXPECT_EQ(ZrGameCountPlayers(), 2);
    EXPECT_EQ(TkPlayerGetObject(TkPlayerGetNext(TkPlayerGetFirst())), nullptr);
    EXPECT_EQ(_zrgGGlobals.opPlayerBike->header.type, zrOBJTYPEPLAYERBIKE);
    KvGameClose();
    _zrgGGlobals.nMaxNumCompBikes = 0;

    // A computer without any rider or bike description fails the open.
    ZrGameSeamsGet()->AIRiderCallBack = computerCallBack;
    _zrgGGlobals.nMaxNumCompBikes = 1;
    // Empties the rider list alone: the bike is still there, but one missing description is
    // enough. The record is made with an empty rider name, and the failure comes later, in
    // ZrGameAddPlayers.
    ZrListHeadInit(&riders.lhDescs);
    EXPECT_EQ(KvGameOpen(), 0);
    _zrgGGlobals.nMaxNumCompBikes = 0;
}

// Bike descriptions whose "aiphysics" table gives each its "biketype".
struct BikePickTest : GameOpenTest {
    // A deque, since the list links point into these entries: emplace_back leaves existing ones
    // where they are, while a vector could move them.
    std::deque<ZrBikeDesc> descs;
    std::vector<BaDatabase*> databases;

    // Makes one description per type, named bike0, bike1 and so on, and turns them into the whole
    // bike list. A negative type gives a description without a database.
    void make(const std::vector<float>& types) {
        std::vector<ZrDesc*> list;
        for (size_t i = 0; i < types.size(); ++i) {
            ZrBikeDesc& d = descs.emplace_back();
            std::snprintf(d.header.sName, sizeof d.header.sName, "bike%d", int(i % 100));
            if (types[i] >= 0.0f) d.database = database(types[i]);
            list.push_back(&d.header);
        }
        GameOpenTest::list(&bikes, list);
    }
    // Lays out the table the pick reads: a text column for the property and a float for its value.
    // The "biketype" row comes second, so it has to be found by name.
    BaDatabase* database(float type) {
        BaDatabase* db = BaDatabaseCreate("bike");
        BaDbTable* t = BaDbTableCreate(db, "aiphysics");
        BaDbTableAddColumn(t, 0, "property", BA_DB_CHARARRAY, 20, 0);
        BaDbTableAddColumn(t, 1, "value", BA_DB_REAL, 1, 0);
        for (const char* name : {"speed", "biketype"}) {
            BaDbRow* row = BaDbRowCreate(t);
            std::strcpy(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "property"))), name);
            *static_cast<float*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "value"))) = type;
            BaDbRowCommit(row);
        }
        databases.push_back(db);
        return db;
    }
    // The names picked in many draws.
    std::set<std::string> picks() {
        // With a few candidates, 400 draws are enough that missing one of them is next to
        // impossible.
        std::set<std::string> out;
        for (int i = 0; i < 400; ++i) {
            ZrBikeDesc* d = ZrBikeDescPickForComputer();
            out.insert(d ? d->header.sName : "null");
        }
        return out;
    }
    void TearDown() override {
        for (BaDatabase* db : databases) BaDatabaseDestroy(db);
        GameOpenTest::TearDown();
    }
};

TEST_F(BikePickTest, OnlyBikesWithinTheTracksDifficultyRangeAreCandidates) {
    meadow.difficulty.minBike = 1.0f;
    meadow.difficulty.maxBike = 3.0f;
    _zrgGGlobals.tdCurrentTrack = &meadow;
    // -1: no database.
    make({0.5f, 1.0f, 2.0f, 3.0f, 3.5f, -1.0f});
    // The ends of the range count: 1.0 and 3.0 are in, 0.5 and 3.5 are out, and the bike without a
    // database is passed over.
    EXPECT_EQ(picks(), (std::set<std::string>{"bike1", "bike2", "bike3"}));

    meadow.difficulty.minBike = 5.0f;  // none qualifies: the first
    meadow.difficulty.maxBike = 6.0f;
    EXPECT_EQ(picks(), std::set<std::string>{"bike0"});

    ZrListHeadInit(&bikes.lhDescs);  // no bikes at all
    EXPECT_EQ(picks(), std::set<std::string>{"null"});
    // TearDown closes the game although it was not opened here; without a current track that close
    // skips the high score data.
    _zrgGGlobals.tdCurrentTrack = nullptr;
}

TEST_F(BikePickTest, AtMostFiftyCandidatesAreTaken) {
    meadow.difficulty.minBike = 1.0f;
    meadow.difficulty.maxBike = 3.0f;
    _zrgGGlobals.tdCurrentTrack = &meadow;
    // Sixty bikes qualify, ten more than the pick has room for, so list order decides: bike50 to
    // bike59 are not reached.
    make(std::vector<float>(60, 2.0f));
    std::set<std::string> seen;
    // That is 80 draws for each of the 50 candidates on average, enough to see them all.
    for (int i = 0; i < 4000; ++i) seen.insert(ZrBikeDescPickForComputer()->header.sName);
    EXPECT_EQ(seen.size(), 50u);
    for (int i = 50; i < 60; ++i) EXPECT_EQ(seen.count("bike" + std::to_string(i)), 0u);
    _zrgGGlobals.tdCurrentTrack = nullptr;
}

TEST_F(BikePickTest, APropertyValueNeedsTheTableItsColumnsAndTheRow) {
    BaDatabase* db = database(2.5f);
    BaDbTable* t = BaDatabaseFindTable(db, "aiphysics");
    float v = 0.0f;
    EXPECT_EQ(ZrDbTableGetPropertyValue(t, "property", "value", &v, "biketype"), 1);
    EXPECT_FLOAT_EQ(v, 2.5f);
    // The failures in turn: no row of that name, no such value column, and no table.
    EXPECT_EQ(ZrDbTableGetPropertyValue(t, "property", "value", &v, "weight"), 0);
    EXPECT_EQ(ZrDbTableGetPropertyValue(t, "property", "missing", &v, "biketype"), 0);
    EXPECT_EQ(ZrDbTableGetPropertyValue(nullptr, "property", "value", &v, "biketype"), 0);
}

}  // namespace
