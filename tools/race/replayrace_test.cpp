// Replays, ghosts and the marketing demo on the sample data, headless on
// the fixed clock: an arcade race replayed, a time trial's best run saved
// into the track's local archive and raced against, the kit's demo played
// by the marketing script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/testing/temp_folder.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "race/replay/demo_camera.h"
#include "race/replay/replay.h"
#include "tools/bikes/samplebike.h"
#include "tools/race/demodata.h"
#include "tools/race/headlessrace.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/sample_data.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/trackdata.h"
#include "world/effects/trails.h"
#include "world/track/trackdesc.h"

namespace {

// The computer bike of a time trial until the computer riders come: it
// only plays its replay.
uint32_t ghostCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    // Create allocates the larger computer bike and fills its header before the bike's own create
    // runs on it; when that fails the memory is freed here. An update goes to the replay alone and
    // never reaches ZrObjBikeCallBack, so nothing but the records moves the ghost.
    switch (message) {
    case zrOBJCREATE: {
        auto* comp = static_cast<ZrObjCompBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjCompBike)));
        if (!comp) return 0;
        comp->bike.header.type = zrOBJTYPECOMPBIKE;
        comp->bike.header.handler = ghostCallBack;
        comp->bike.header.allocated = zrOBJALLOCATED;
        if (ZrObjBikeCallBack(&comp->bike.header, message, a, b)) return 1;
        BaMemoryFree(comp);
        return 0;
    }
    // The cast relies on the object header standing first in the bike.
    case zrOBJUPDATE: KvReplayBikeUpdate(reinterpret_cast<ZrObjBike*>(object)); return 1;
    case zrOBJPOSTUPDATE: return 0;
    default: return ZrObjBikeCallBack(object, message, a, b);
    }
}

// A copy, so that the run can still be compared after the game has closed or the bike has begun to
// replay.
std::vector<KvReplayRecord> recordsOf(const ZrObjBike* bike) {
    const auto* r = static_cast<const KvReplayRecord*>(bike->replay.records);
    return std::vector<KvReplayRecord>(r, r + bike->replay.count);
}

// Where the records put a bike at t: between the two around it, or at the
// first or the last.
bool recordedAt(const std::vector<KvReplayRecord>& records, int32_t t, BaVector* at) {
    // An empty list has to leave here, as size() - 1 below would wrap round to a huge number.
    if (records.empty()) return false;
    // Finds the first record later than t, stopping at the last one. With times 0, 280 and 560 and
    // t = 300, i ends at 2 and the pair is 280 and 560.
    size_t i = 1;
    while (i < records.size() - 1 && records[i].time <= t) ++i;
    const KvReplayRecord& r0 = records[i - 1];
    const KvReplayRecord& r1 = records[i];
    // Without the rider on the bike at both ends there is no place to compare, and the callers
    // skip the frame.
    if (!(r0.flags & kvREPLAYFLAGRIDERON) || !(r1.flags & kvREPLAYFLAGRIDERON)) return false;
    // For the pair 280 and 560, t = 350 gives 70 / 280 = 0.25. Equal times, which would divide by
    // zero, and a t outside the pair give 0, the place of r0.
    const float f = r1.time != r0.time && t >= r0.time && t <= r1.time
                        ? float(t - r0.time) / float(r1.time - r0.time)
                        : 0.0f;
    *at = {r0.position[0] + f * (r1.position[0] - r0.position[0]),
           r0.position[1] + f * (r1.position[1] - r0.position[1]),
           r0.position[2] + f * (r1.position[2] - r0.position[2])};
    return true;
}

float apart(const BaVector& a, const BaVector& b) {
    const BaVector d{a.x - b.x, a.y - b.y, a.z - b.z};
    return BaVectorLength(&d);
}

// Every test gets a fresh folder with the sample data and the installation settings, so no ghost
// or demo of one test is seen by another.
struct ReplayRaceTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        ASSERT_TRUE(writeSampleData(root));
    }
    void TearDown() override {
        // Runs after a failed assertion too. Without it the next test's KtHeadlessRaceOpen would
        // be refused, since a race would still be open.
        KtHeadlessRaceClose();
        ToolsFixture::TearDown();
    }
    // Takes the folder as an argument because one test fills a second folder to compare two runs.
    static bool writeSampleData(const std::string& at) {
        const char* error = nullptr;
        return kttest::WriteSampleRaceData(at, &error) && kttest::WriteInstallSettings(at);
    }
    // Frames of NORMAL: after each, the bike stands where its records put
    // it at the replay clock its sub-steps saw. The replay's restarts.
    int followsRecords(ZrObjBike* bike, const std::vector<KvReplayRecord>& records, int frames) {
        int restarts = 0, checked = 0;
        for (int i = 0; i < frames && KvGameStateGet() == kvGAMESTATENORMAL; ++i) {
            // The clock is read before the frame: the bike's place after the frame belongs to the
            // time the frame began with, not to the time it left behind.
            const float before = _kvReplayGetState()->clock;
            KtHeadlessRaceFrame();
            // A clock that went back means the replay began again within this frame. There is no
            // single time to compare with, so the frame is counted and passed over.
            if (_kvReplayGetState()->clock < before) {
                ++restarts;
                continue;
            }
            BaVector want{};
            // Records carry whole milliseconds, so the clock is rounded down before the look-up:
            // 300.7 is looked up as 300.
            if (!recordedAt(records, int32_t(std::floor(before)), &want)) continue;
            EXPECT_LT(apart(BaFrameGetMatrix(bike->header.frame)->pos, want), 1e-3f) << "frame " << i;
            ++checked;
        }
        // Keeps the helper from passing by skipping: of 2000 frames, at least 1001 must have been
        // compared.
        EXPECT_GT(checked, frames / 2) << "state " << KvGameStateGet() << " clock " << _kvReplayGetState()->clock;
        return restarts;
    }
};

// Records a driven race, turns it into a replay through the menu's own call and checks the bike
// against a copy of the records taken before. The copy matters, because the replay works on the
// bike's own buffer.
TEST_F(ReplayRaceTest, AnArcadeRaceReplaysThePlayerBikeThroughItsRecordsAndLoops) {
    ASSERT_EQ(KtHeadlessRaceOpen(root.c_str()), 1);
    ASSERT_EQ(KtHeadlessRaceStart(ktSAMPLETRACKNAME, kvGAMEMODEARCADE), 1);
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    KtHeadlessRaceDrive(1);
    for (int i = 0; i < 1500; ++i) KtHeadlessRaceFrame();  // a minute
    KtHeadlessRaceDrive(0);
    const std::vector<KvReplayRecord> records = recordsOf(bike);
    // One every 250 ms from the race start at most: the replay clock moves
    // on a frame of 40 ms at a time, so every 280 ms here.
    ASSERT_GT(records.size(), 200u);
    // 60000 ms at 280 ms a record make about 214, between the two bounds.
    EXPECT_LE(records.size(), 253u);
    // The bike must have ridden well away from its start, or a replay of a standing bike would
    // pass as well.
    float farthest = 0.0f;
    for (const KvReplayRecord& r : records)
        farthest = std::max(farthest, apart({r.position[0], r.position[1], r.position[2]},
                                            {records[0].position[0], records[0].position[1], records[0].position[2]}));
    EXPECT_GT(farthest, 50.0f);

    // A skid mark left from the race is gone once the replay starts.
    ASSERT_GT(_kvTrailsGetCount(), 0);
    // Marks the first skid mark as in use, whatever the race left there, so that its clearing can
    // be seen below.
    _kvTrailsGetPool()[0].cell = 3;
    KvMenuActionReplay();  // as the end-race menu does
    // Commits the state change the menu call asked for, so that the loop doesn't start on the old
    // racing state and end at once.
    KvGameStateApply();
    for (int i = 0; i < 400 && KvGameStateGet() != kvGAMESTATENORMAL; ++i) KtHeadlessRaceFrame();
    ASSERT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATENORMAL));
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODEREPLAY));
    EXPECT_EQ(_kvTrailsGetPool()[0].cell, uint32_t(kvTRAILCELLUNUSED));
    // The same count shows that the replay did not go on recording into the list it plays.
    EXPECT_EQ(recordsOf(bike).size(), records.size());
    // 2000 frames are 80 seconds against a recording of about 60, so the replay has to start again
    // at least once.
    EXPECT_GE(followsRecords(bike, records, 2000), 1) << "the replay loops";
}

// Two time trials share one open: the first finds no ghost, and its run is saved into the track's
// local archive. The second must find that run there and race against it.
TEST_F(ReplayRaceTest, ATimeTrialFasterThanTheGhostBecomesTheGhostOfTheNextOne) {
    ASSERT_EQ(KtHeadlessRaceOpen(root.c_str()), 1);
    // Set after the open, which does its own seam installing, and left in place for both races.
    ZrGameSeamsGet()->AIRiderCallBack = ghostCallBack;
    ASSERT_EQ(KtHeadlessRaceStart(ktSAMPLETRACKNAME, kvGAMEMODETIMETRIAL), 1);
    EXPECT_EQ(_kvReplayGetState()->bestTime, int32_t(kvREPLAYNOGHOST));
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    KtHeadlessRaceDrive(1);
    for (int i = 0; i < 500; ++i) KtHeadlessRaceFrame();  // twenty seconds
    KtHeadlessRaceDrive(0);
    // The finish is set by hand in place of riding to the line; the time agrees with the 500
    // frames of 40 ms just driven.
    bike->raceEnd = zrRACEENDTYPEFINISHED;
    bike->raceTime = 20000;
    const std::vector<KvReplayRecord> run = recordsOf(bike);
    // 20000 ms at 280 ms a record make about 71.
    ASSERT_GT(run.size(), 70u);
    // Saving belongs to the race-close state, so the state is committed first and then given one
    // frame before the game closes.
    KvGameStateSet(kvGAMESTATERACECLOSE);
    KvGameStateApply();
    KtHeadlessRaceFrame();  // saves the run
    KvGameClose();

    const std::string archive = root + "tracks/" ktSAMPLETRACKNAME ".loc";
    // If the stream is missing this text stays, and the size check fails on its 6 bytes.
    std::string stored = "<none>";
    for (const cf_testing::NamedText& s : cf_testing::ArchiveStreams(archive))
        if (s.name == "ghostfwd.dat") stored = s.bytes;
    // The stream is 8 bytes of head and 24 for each record: 72 records would make 1736 bytes.
    ASSERT_EQ(stored.size(), 8 + 24 * run.size());
    // The low byte comes first: 0x4e20 is 20000.
    EXPECT_EQ(std::memcmp(stored.data(), "\x20\x4e\0\0", 4), 0);  // 20000 ms
    // A second opinion on the archive from a separate reader. Where Python's olefile is missing
    // the check is skipped with a note, and the test goes on.
    if (const std::string why = cf_testing::OlefileMissing(); why.empty()) {
        std::string out;
        ASSERT_EQ(cf_testing::Run(std::string(cf_testing::kPython) +
                                      " -c \"import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); "
                                      "print(o.get_size('ghostfwd.dat'))\" " +
                                      archive + " 2>&1",
                                  &out),
                  0)
            << out;
        EXPECT_EQ(out, std::to_string(8 + 24 * run.size()) + "\n");
    } else {
        std::printf("olefile check skipped: %s\n", why.c_str());
    }

    // The next time trial races against it.
    ASSERT_EQ(KtHeadlessRaceStart(ktSAMPLETRACKNAME, kvGAMEMODETIMETRIAL), 1);
    // The first game is closed by now, so the time comes from what was stored.
    EXPECT_EQ(_kvReplayGetState()->bestTime, 20000);
    ZrObjBike* ghost = nullptr;
    for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b))
        if (b->header.type == zrOBJTYPECOMPBIKE) ghost = b;
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->blinking, 1u);
    // The count must agree before the bytes are compared, as memcmp reads run.size() records from
    // the ghost's buffer.
    ASSERT_EQ(recordsOf(ghost).size(), run.size());
    EXPECT_EQ(std::memcmp(ghost->replay.records, run.data(), run.size() * sizeof(KvReplayRecord)), 0);
    // 300 frames are 12 seconds, inside the 20 of the run, so the number of restarts is of no
    // interest.
    followsRecords(ghost, run, 300);
}

TEST_F(ReplayRaceTest, TheDirectorSeesTheGroundHideTheBikeAndCutTheNearView) {
    ASSERT_EQ(KtHeadlessRaceOpen(root.c_str()), 1);
    ASSERT_EQ(KtHeadlessRaceStart(ktSAMPLETRACKNAME, kvGAMEMODEARCADE), 1);
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    ASSERT_NE(bike, nullptr);
    BaWorld* world = _zrgGGlobals.tdCurrentTrack->world;
    const BaVector b = BaFrameGetMatrix(bike->header.frame)->pos;
    // The road under a point five units behind the bike.
    const BaVector high{b.x, b.y + 20.0f, b.z - 5.0f}, low{b.x, b.y - 20.0f, b.z - 5.0f};
    float fraction = 0.0f;
    ASSERT_EQ(BaWorldIntersectLine(world, &high, &low, nullptr, &fraction), 1);
    // The line runs 40 units straight down, and the fraction is how far along it the road was met:
    // 0.5 would put the ground at the bike's own height.
    const BaVector ground{high.x, high.y + fraction * (low.y - high.y), high.z};

    // Static because the seam takes a plain function: its lambda can't capture a local, but it can
    // reach this.
    static BaCamera* engineCamera = nullptr;
    engineCamera = BaCameraCreate();
    ASSERT_NE(engineCamera, nullptr);
    BaCameraSetNearClipPlane(engineCamera, 1.0f);
    BaCameraSetViewWindow(engineCamera, 0.5f, 0.5f);
    ZrGameSeamsGet()->CameraGetEngineCamera = [](ZrObj*) { return engineCamera; };
    ZrObj camera{};
    camera.frame = BaFrameCreate();
    // The camera looks along +z with no tilt, towards the bike five units ahead. The cases change
    // only its height.
    BaMatrix* c = BaFrameGetMatrix(camera.frame);
    c->right = {1.0f, 0.0f, 0.0f};
    c->up = {0.0f, 1.0f, 0.0f};
    c->at = {0.0f, 0.0f, 1.0f};
    // Under the road the ground lies between camera and bike, so the bike is hidden, but three
    // units down the near view no longer touches the surface and isn't cut.
    const struct {
        const char* name;
        float height;  // over the road
        int hidden, clipped;
    } cases[] = {
        {"above", 2.0f, 0, 0},
        {"on the road: the near view cuts it", 0.0f, 0, 1},
        {"under the road", -3.0f, 1, 0},
    };
    for (const auto& k : cases) {
        c->pos = {ground.x, ground.y + k.height, ground.z};
        EXPECT_EQ(KvDemoTargetHidden(&camera), k.hidden) << k.name;
        EXPECT_EQ(KvDemoViewClipped(&camera), k.clipped) << k.name;
    }
    BaFrameDestroy(camera.frame);
    BaCameraDestroy(engineCamera);
}

TEST_F(ReplayRaceTest, TheMarketingRunPlaysTheKitsDemoClosesTheTrackAndStartsAgain) {
    const char* error = nullptr;
    // Opens and closes a race of its own, so it has to run before this test opens one.
    ASSERT_EQ(KtDemoDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    EXPECT_EQ(folder.contents("common/mdemo.txt"), "TrackStart=meadow\r\nDemo=0\r\nTrackEnd=\r\n");
    const std::string dat = folder.contents("tracks/meadow/demo0000.dat");
    ASSERT_GE(dat.size(), 16u);
    // The records of a bike, low byte first. Each byte passes through uint8_t because a plain char
    // above 127 could turn negative and spoil the sum. Thirty seconds at 280 ms make about 107
    // records, a file of 16 + 24 * 107 = 2584 bytes.
    const uint32_t perBike = uint32_t(uint8_t(dat[8])) | uint32_t(uint8_t(dat[9])) << 8;
    EXPECT_EQ(dat.size(), 16 + 24 * perBike);
    EXPECT_GT(perBike, 100u);
    std::vector<KvReplayRecord> demo(perBike);
    for (uint32_t i = 0; i < perBike; ++i)
        KvReplayRecordFromBytes(&demo[i], reinterpret_cast<const uint8_t*>(dat.data()) + 16 + 24 * i);

    // The kit writes the same bytes every run.
    TempFolder other;
    const std::string otherRoot = other.path() + "/";
    ASSERT_TRUE(writeSampleData(otherRoot));
    ASSERT_EQ(KtDemoDataWrite(otherRoot.c_str(), &error), 1);
    EXPECT_EQ(other.contents("tracks/meadow/demo0000.dat"), dat);
    EXPECT_EQ(other.contents("tracks/meadow/demo0000.txt"), folder.contents("tracks/meadow/demo0000.txt"));

    ASSERT_EQ(KtHeadlessRaceOpen(root.c_str()), 1);
    ASSERT_EQ(KvMarketingDemoOpen(), 1);
    // Another track's name, so the check below passes only if the script's track has replaced it.
    std::strcpy(gdGCurrentGameData.sTrackName, "squall");
    // The second round shows that the script starts again after its end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        KvMarketingDemoEnter();
        KvMarketingDemoUpdate();
        ASSERT_STREQ(gdGCurrentGameData.sTrackName, ktSAMPLETRACKNAME);
        ASSERT_EQ(KtHeadlessRaceOpenGame(gdGCurrentGameData.sTrackName, kvGAMEMODEMARKETING), 1);
        bool played = false;
        int frames = 0;
        // Relies on the order of the state values: anything from UNLOADING on ends the demo. The
        // limit of 3000 frames stops a demo that never ends.
        for (; frames < 3000 && KvGameStateGet() < kvGAMESTATEUNLOADING; ++frames) {
            KvMarketingDemoUpdate();
            // Taken before the frame, which may change the state. The end index equals the file's
            // record count once the demo's records are the ones being played.
            const bool playing = KvGameStateGet() == kvGAMESTATENORMAL && _kvReplayGetState()->endIndex == perBike;
            const float before = _kvReplayGetState()->clock;
            KtHeadlessRaceFrame();
            // Frames on the last record have no following one to move towards, so they are not
            // compared.
            if (!playing || _kvReplayGetState()->currentIndex + 1 >= perBike) continue;
            BaVector want{};
            if (!recordedAt(demo, int32_t(std::floor(before)), &want)) continue;
            EXPECT_LT(apart(BaFrameGetMatrix(_zrgGGlobals.opPlayerBike->header.frame)->pos, want), 1e-3f);
            // Without this a round in which no frame was ever compared would pass.
            played = true;
        }
        EXPECT_TRUE(played);
        EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEUNLOADING));
        // More than 650 of the 750 recorded frames must run, so a demo cut short fails.
        EXPECT_GT(frames, int(ktDEMORACEFRAMES) - 100);  // the demo played through
        KvGameClose();
        // All three lines of the script have been used up.
        EXPECT_EQ(_kvDemoGetState()->scriptIndex, 3u);
    }
}

}  // namespace
