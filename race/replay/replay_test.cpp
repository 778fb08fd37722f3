/*
 * Drives replay recording, playback, ghosts, demo files and the marketing script in a faked race
 * with real files in a temporary folder. A test sets the replay clock, game mode and game state by
 * hand, calls one step of the module, then compares the bikes, the module's state, the logged
 * messages or the bytes on disk. The fixtures build on each other: ReplayTest makes the bikes and
 * the track, DemoFileTest adds the pair of demo files, MarketingTest the data root and the script.
 * The module's state outlives a test, so SetUp must reset it before bikes are added, as buffers
 * are handed out only while replays are enabled.
 */
#include "race/replay/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "platform/net/tk.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"
#include "race/replay/demo_camera.h"
#include "world/bikes/bikes.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

namespace {

// A record with at on +z and up on +y, so the derived right vector (up x at) is +x and the body is
// unrotated. Only time, x and flags differ between records; y, z and steering stay 0.
KvReplayRecord record(int32_t time, float x, uint8_t flags) {
    KvReplayRecord r{};
    r.time = time;
    r.position[0] = x;
    r.at[2] = 127;
    r.up[1] = 127;
    r.flags = flags;
    return r;
}

// The records packed end to end in their disk form, the shape in which both the ghost stream and
// the demo data file hold them.
std::string bytesOf(const std::vector<KvReplayRecord>& records) {
    std::string out(records.size() * kvREPLAYRECORDSIZE, '\0');
    for (size_t i = 0; i < records.size(); ++i)
        KvReplayRecordToBytes(&records[i], reinterpret_cast<uint8_t*>(&out[i * kvREPLAYRECORDSIZE]));
    return out;
}

// A 32-bit value as four bytes, lowest first, whatever the host's order: 1440 (0x5A0) gives A0 05
// 00 00.
std::string word(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(v >> (8 * i));
    return out;
}

// Evenly spaced records where x equals the index, so the expected place at a time is simply time /
// step. run(8) ends at 7 * 250 = 1750 ms with x = 7.
std::vector<KvReplayRecord> run(uint32_t count, int32_t step = 250) {
    std::vector<KvReplayRecord> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(record(int32_t(i) * step, float(i), kvREPLAYFLAGRIDERON));
    return out;
}

// Bikes made by hand: a frame, a description that places the wheels, a
// replay buffer, a player record (the computer's marks the ghost). The
// track's local folder is a temporary folder; its local archive is
// "<folder>/meadow.loc".
struct ReplayTest : kvtest::RaceTest {
    // What a test bike needs beside the faked object. The rider lives here because the bike holds
    // only a pointer to it.
    struct Bike {
        kvtest::FakeObject* fake;
        ZrObjBike* bike;
        BaAtomic rider{};
    };
    // A deque, since emplace_back leaves the existing elements where they are: each bike's
    // riderAtomic points into its element and would dangle if a vector grew.
    std::deque<Bike> bikes;
    ZrBikeDesc desc{};
    ZrTrackDesc track{};
    TempFolder folder;
    std::string archive;
    // Static because the mount seam is a plain function pointer: its lambda can capture nothing
    // and so cannot reach a member of the fixture.
    static inline int failWrites = 0;

    void SetUp() override {
        kvtest::RaceTest::SetUp();
        ZrBikeSeamsReset();
        // Seams and replay state are shared by the whole process. The state is written out in full
        // next, with enabled at 1, because KvReplayOpen is not what turns replays on again after
        // an allocation has failed.
        KvReplaySeamsReset();
        *_kvReplayGetState() = KvReplayState{1, kvREPLAYPLAY, 0.0f, 0, 1.0f, 1, 0, 0, 0, 0, 0, kvREPLAYNOGHOST};
        ASSERT_EQ(KvReplayOpen(), 1);
        // These place the wheels in the playback checks: the rear one at z = -0.5, the front one
        // at 1.2 - 0.5 = 0.7, both 0.3 below the body.
        desc.wheelBase = 1.2f;
        desc.rearOffset = 0.5f;
        desc.bodyHeight = 0.3f;
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(folder.makeFolder("meadow"));
        std::snprintf(track.header.sLocalFolder, zrDESCFOLDERSIZE, "%s\\meadow\\", folder.path().c_str());
        archive = folder.host("meadow.loc");
        _zrgGGlobals.tdCurrentTrack = &track;
        // Drops the folder's trailing backslash and appends ".loc", which yields the same file
        // that archive names. The short write is installed only after the mount has succeeded; it
        // stores nothing and reports half the bytes, so the caller has to notice the count and not
        // just an error.
        KvReplaySeamsGet()->LocalArchiveMount = [](ZrTrackDesc* t, int32_t mode) {
            std::string name(t->header.sLocalFolder);
            name.pop_back();
            if (!ZrCompoundFileMount((name + ".loc").c_str(), mode)) return 0;
            if (failWrites)
                BaFileSystemGet()->Write = [](BaFileHandle, const void*, uint32_t count) { return count / 2; };
            return 1;
        };
        failWrites = 0;
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may have left the archive mounted; its pending
        // changes are dropped rather than written.
        BaCompoundFileUnmountDiscard();
        for (Bike& b : bikes) {
            // Some tests have already destroyed a buffer or never got one, so this call relies on
            // ReplayBikeDestroy accepting a bike without records.
            ReplayBikeDestroy(b.bike);
            BaFrameDestroy(b.bike->header.frame);
        }
        KvReplaySeamsReset();
        ZrBikeSeamsReset();
        kvtest::RaceTest::TearDown();
    }

    // Builds a bike ready to record or play. The player type travels through the wire form into
    // the player record behind the slot, which is where the time trial finds out which bike is the
    // ghost. The buffer comes last and stays null when replays are disabled. The first human bike
    // becomes the player's; later ones do not replace it.
    ZrObjBike& add(const std::string& name, uint32_t playerType = kvPLAYERTYPEHUMAN) {
        kvtest::FakeObject& f = addBike(name, playerType == kvPLAYERTYPEHUMAN ? zrOBJTYPEPLAYERBIKE : zrOBJTYPEAIRIDER);
        Bike& b = bikes.emplace_back();
        b.fake = &f;
        b.bike = &f.bike;
        f.bike.header.frame = BaFrameCreate();
        f.bike.bikeDesc = &desc;
        // With a radius of 0.5 a wheel's spin is twice the speed: 10 units per second must give
        // 20.
        f.bike.front.radius = f.bike.rear.radius = 0.5f;
        for (int g = 0; g < 6; ++g) f.bike.gearFactor[g] = 0.1f * float(g + 1);
        b.rider.object.frame = f.bike.header.frame;  // the rider sits on the bike
        f.bike.riderAtomic = &b.rider;
        KvPlayerSettings settings{};
        settings.nPlayerType = playerType;
        uint8_t wire[kvPLAYERSETTINGSSIZE];
        KvPlayerSettingsToWire(&settings, wire);
        f.bike.slot = TkPlayerCreate(wire, sizeof wire);
        ReplayBikeCreate(&f.bike);
        if (playerType == kvPLAYERTYPEHUMAN && !_zrgGGlobals.opPlayerBike) _zrgGGlobals.opPlayerBike = &f.bike;
        return f.bike;
    }
    // A null riderAtomic is how a bike shows that its rider is off. Playback compares this with
    // the record's rider flag and sends a message when the two differ.
    static void riderOff(ZrObjBike& bike) { bike.riderAtomic = nullptr; }
    // Fills the buffer directly and rewinds it, bypassing the recorder. The bike must own a
    // buffer, and the caller must pass no more than kvREPLAYCAPACITY records, as nothing here
    // checks either.
    static void load(ZrObjBike& bike, const std::vector<KvReplayRecord>& records) {
        std::memcpy(bike.replay.records, records.data(), records.size() * sizeof(KvReplayRecord));
        bike.replay.count = uint32_t(records.size());
        bike.replay.playIndex = 0;
    }
    static const BaVector& position(ZrObjBike& bike) { return BaFrameGetMatrix(bike.header.frame)->pos; }
    static void clockTo(float ms) { _kvReplayGetState()->clock = ms; }
    // The records with the second one's x made NaN.
    static std::string unplaced(std::string records) {
        // Offset 24 + 4 skips the first record and the second one's time. The length 4 is needed
        // because the bytes start with zeros, which would otherwise end the literal at once.
        records.replace(kvREPLAYRECORDSIZE + 4, 4, std::string("\0\0\xc0\x7f", 4));
        return records;
    }
    // Best time, record count, then records. The parts are passed separately so that a case can
    // claim a count that its records do not match.
    static std::string ghostFile(const std::string& best, const std::string& count, const std::string& records) {
        return best + count + records;
    }
    bool makeGhost(const std::string& bytes) { return cf_testing::MakeArchive(archive, {{"ghostfwd.dat", bytes}}); }
    // Reads the archive from disk with the testing helper, so it shows what was really stored and
    // not what the module believes it stored.
    std::string storedGhost() {
        for (const cf_testing::NamedText& s : cf_testing::ArchiveStreams(archive))
            if (s.name == "ghostfwd.dat") return s.bytes;
        return "<none>";
    }
};

// ---------------------------------------------------------------- records

TEST_F(ReplayTest, ARecordIsItsTwentyFourBytesAndTheGearBitsMapBack) {
    // The values show sign and byte order: -127 is stored as 0x81, -1 as 0xFF and -64 as 0xC0. The
    // flags 0x45 combine the fifth gear's bit 0x40 with front trail and rider on. Comparing with
    // memcmp works because the struct is exactly its 24 bytes, without padding.
    KvReplayRecord r{};
    r.time = 0x01020304;
    r.position[0] = 1.5f;
    r.position[1] = -2.0f;
    r.position[2] = 1e6f;
    r.at[0] = -127;
    r.at[1] = 5;
    r.at[2] = 127;
    r.up[0] = -1;
    r.up[1] = 126;
    r.up[2] = 0;
    r.flags = 0x45;
    r.steering = -64;
    uint8_t b[24];
    KvReplayRecordToBytes(&r, b);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    float y;
    std::memcpy(&y, b + 8, 4);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(b[16], 0x81);
    EXPECT_EQ(b[19], 0xFF);
    EXPECT_EQ(b[22], 0x45);
    EXPECT_EQ(b[23], 0xC0);
    KvReplayRecord back{};
    KvReplayRecordFromBytes(&back, b);
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

    // Gears 0 and 3 share the pattern without a bit, so a recorded gear 0 comes back as 3. The low
    // three flags are set when reading back to prove that they do not disturb the gear.
    const struct {
        int32_t gear;
        uint8_t bits;
        int32_t readBack;
    } gears[] = {{0, 0x00, 3}, {1, 0x08, 1}, {2, 0x10, 2}, {3, 0x00, 3}, {4, 0x20, 4}, {5, 0x40, 5}, {6, 0x80, 6}};
    for (const auto& g : gears) {
        EXPECT_EQ(KvReplayGearBits(g.gear), g.bits) << g.gear;
        EXPECT_EQ(KvReplayFlagsGear(uint8_t(g.bits | 0x07)), g.readBack) << g.gear;
    }
    EXPECT_EQ(KvReplayFlagsGear(0x01), 3);  // rider on, no gear bit
}

TEST_F(ReplayTest, AnArcadeBikeRecordsAtMostEvery250MsAndAtMost1440Records) {
    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    ZrObjBike& bike = add("player");
    BaMatrix* m = BaFrameGetMatrix(bike.header.frame);
    // Rounding down differs from cutting off only below zero: 0.5 * 127 = 63.5 becomes 63, but
    // -0.5 * 127 = -63.5 becomes -64. The steering input of -0.5 takes the same path.
    m->at = {0.0f, 0.5f, 0.866f};
    m->up = {0.0f, 0.866f, -0.5f};
    m->pos = {1.0f, 2.0f, 3.0f};
    bike.gear = 4;
    bike.rear.trailContacts = 1;
    bike.steerInput = -0.5f;
    clockTo(100.7f);
    KvReplayBikeUpdate(&bike);
    ASSERT_EQ(bike.replay.count, 1u);
    const KvReplayRecord& r = static_cast<KvReplayRecord*>(bike.replay.records)[0];
    EXPECT_EQ(r.time, 100);
    EXPECT_EQ(r.at[1], 63);
    EXPECT_EQ(r.at[2], 109);
    EXPECT_EQ(r.up[2], -64);  // rounded down
    EXPECT_EQ(r.position[2], 3.0f);
    EXPECT_EQ(r.flags, 0x20 | kvREPLAYFLAGREARTRAIL | kvREPLAYFLAGRIDERON);
    EXPECT_EQ(r.steering, -64);

    clockTo(349.9f);  // 249 ms after the first
    KvReplayBikeUpdate(&bike);
    EXPECT_EQ(bike.replay.count, 1u);
    // The interval counts from the stored whole millisecond, not from the exact clock: 350 - 100 =
    // 250 is enough, although only 249.3 ms have passed since 100.7.
    clockTo(350.0f);
    KvReplayBikeUpdate(&bike);
    EXPECT_EQ(bike.replay.count, 2u);
    EXPECT_EQ(bike.replay.playIndex, 2u);

    // Two records exist, so the first 1438 of these calls fill the buffer. The rest must be
    // dropped without wrapping round or writing past the end.
    for (int i = 0; i < 2000; ++i) {
        clockTo(350.0f + 250.0f * float(i + 1));
        KvReplayBikeUpdate(&bike);
    }
    EXPECT_EQ(bike.replay.count, kvREPLAYCAPACITY);
}

TEST_F(ReplayTest, PlaybackInterpolatesBetweenRecordsButNotAcrossARemount) {
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    ZrObjBike& bike = add("player");
    // The two ends carry different gear bits, 0x08 and 0x40, so that the gear read during playback
    // tells which record it came from.
    KvReplayRecord r1 = record(1000, 10.0f, kvREPLAYFLAGRIDERON | 0x40);
    load(bike, {record(0, 0.0f, kvREPLAYFLAGRIDERON | 0x08), r1, record(2000, 20.0f, kvREPLAYFLAGRIDERON)});
    _kvReplayGetState()->mode = kvREPLAYPLAY;
    go(kvGAMESTATEMENUS);
    clockTo(500.0f);
    KvReplayBikeUpdate(&bike);
    EXPECT_EQ(bike.replay.playIndex, 0u) << "no playback before NORMAL";

    go(kvGAMESTATENORMAL);
    KvReplayBikeUpdate(&bike);
    // The play index names the later record of the pair around the clock. Halfway between 0 and
    // 1000 ms x is 5, and 10 units in one second give the velocity.
    EXPECT_EQ(bike.replay.playIndex, 1u);
    EXPECT_NEAR(position(bike).x, 5.0f, 1e-5f);
    EXPECT_NEAR(bike.rear.motion.velocity.x, 10.0f, 1e-4f);  // units per second
    EXPECT_NEAR(bike.front.spin, 20.0f, 1e-3f);
    EXPECT_EQ(bike.gear, 5);  // the later record's
    // The wheels sit below and either side of the body.
    EXPECT_NEAR(bike.rear.matrix.pos.z, -0.5f, 1e-5f);
    EXPECT_NEAR(bike.rear.matrix.pos.y, -0.3f, 1e-5f);
    EXPECT_NEAR(bike.front.matrix.pos.z, 0.7f, 1e-5f);

    // The rider came back on between the two records: the earlier one stands.
    ZrObjBike& other = add("other");
    load(other, {record(0, 0.0f, 0), record(1000, 10.0f, kvREPLAYFLAGRIDERON)});
    // The rider must be off to match the earlier record; with the rider on, playback would send a
    // throw and the log would not stay empty. Blending would have put the bike at x = 5, between
    // the crash and the remount.
    riderOff(other);
    log().clear();
    KvReplayBikeUpdate(&other);
    EXPECT_NEAR(position(other).x, 0.0f, 1e-6f);
    EXPECT_EQ(log(), std::vector<std::string>{});  // the record says off: no remount
}

TEST_F(ReplayTest, ARecordedCrashAndRemountAreSentToTheBikeAndFlags01PlaysAsGearThree) {
    go(kvGAMESTATENORMAL);
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    _kvReplayGetState()->mode = kvREPLAYPLAY;
    ZrObjBike& bike = add("player");
    load(bike, {record(0, 0.0f, 0), record(1000, 10.0f, 0)});
    clockTo(200.0f);
    KvReplayBikeUpdate(&bike);
    // The faked bike only logs the message and its riderAtomic stays set, which is why the rider
    // is taken off by hand before the remount is tried.
    EXPECT_EQ(count("player:17:0:0"), 1);  // thrown

    riderOff(bike);
    load(bike, {record(0, 0.0f, kvREPLAYFLAGRIDERON), record(1000, 10.0f, kvREPLAYFLAGRIDERON)});
    log().clear();
    // The clock still stands at 200 and load has rewound the index, so the new pair is played.
    // Rider flag 1 against a missing rider gives the remount message, and flags without a gear bit
    // give gear 3.
    KvReplayBikeUpdate(&bike);
    EXPECT_EQ(log(), std::vector<std::string>{"player:17:1:0"});  // back on
    EXPECT_EQ(bike.gear, 3);
}

TEST_F(ReplayTest, TheReplayClockFollowsTheGameClockOnlyWithSimTimeAndTheReplayLoops) {
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    kvtest::FakeObject& camera = addCamera();
    ZrObjBike& bike = add("player");
    load(bike, run(8));
    KvDemoOpen();
    _zrgGGlobals.nGameClock = 10000;
    KvReplayPlayStart();
    const KvReplayState& s = *_kvReplayGetState();
    EXPECT_EQ(s.endIndex, 8u);
    EXPECT_EQ(s.endTime, 1750);
    // Starting sets the index to 1 and poses the bike at that record, x = 1, while the clock is
    // still 0. The first playback step then interpolates from record 0.
    EXPECT_EQ(bike.replay.playIndex, 1u);
    EXPECT_NEAR(position(bike).x, 1.0f, 1e-6f);  // posed at the record of the play index
    EXPECT_EQ(camera.places, 1);                 // the camera behind the bike
    EXPECT_EQ(_kvDemoDirectorGet()->shot.endTime, -1);

    // The game clock is followed even while SIMTIME is off, only without moving the replay clock.
    // Hence the next step adds 10500 - 10400 = 100 ms and not the full 500.
    _zrgGGlobals.nGameClock = 10400;
    KvReplayClockUpdate();
    EXPECT_EQ(s.clock, 0.0f) << "SIMTIME is off";
    KvGameStateFlagSet(kvGSFSIMTIME, 1);
    _zrgGGlobals.nGameClock = 10500;
    KvReplayClockUpdate();
    EXPECT_EQ(s.clock, 100.0f);
    KvReplaySyncClock();

    go(kvGAMESTATENORMAL);
    // The clock goes from 100 to 1500 in steps of 100, and at 1500 the index reaches 7, the last
    // record. The limit of 20 ends the loop should the index stop advancing.
    for (int i = 0; i < 20 && bike.replay.playIndex < 7; ++i) {
        _zrgGGlobals.nGameClock += 100;
        KvReplayClockUpdate();
        KvReplayBikeUpdate(&bike);
        EXPECT_NEAR(position(bike).x, s.clock / 250.0f, 1e-4f);  // the recorded place at the recorded time
    }
    ASSERT_EQ(bike.replay.playIndex, 7u);
    EXPECT_EQ(s.clock, 1500.0f);
    // The game clock has not moved since the last step, so this call adds no time. The index
    // alone, at endIndex - 1, triggers the restart, and the stretch from 1500 to 1750 ms is not
    // played.
    KvReplayClockUpdate();  // at the last record: back to the start
    EXPECT_EQ(s.clock, 0.0f);
    EXPECT_EQ(bike.replay.playIndex, 1u);
    EXPECT_EQ(camera.places, 2);
}

TEST_F(ReplayTest, ABufferThatCannotBeHadTurnsReplaysOffForTheRestOfTheRun) {
    ZrObjBike& first = add("first");
    BaMemoryTable* table = BaMemoryTableGet();
    const BaMemoryTable saved = *table;
    // Refuses only the size of a replay buffer, 34560 bytes, so that the other allocations made
    // while adding a bike still succeed. The table is restored before the third bike, whose
    // missing buffer can therefore only come from the disabled state.
    table->Allocate = [](uint32_t size) -> void* { return size == 1440 * 24 ? nullptr : std::malloc(size); };
    ZrObjBike& second = add("second");
    *table = saved;
    ZrObjBike& third = add("third");
    EXPECT_NE(first.replay.records, nullptr);
    EXPECT_EQ(second.replay.records, nullptr);
    EXPECT_EQ(third.replay.records, nullptr) << "later bikes get none either";
    EXPECT_EQ(KvReplaysOn(), 0u);
    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    // The first bike still owns its buffer, yet records nothing once replays are off.
    KvReplayBikeUpdate(&first);
    EXPECT_EQ(first.replay.count, 0u);
    _kvReplayGetState()->enabled = 1;  // for the next run
}

// ---------------------------------------------------------------- ghosts

TEST_F(ReplayTest, TheGhostFileLoadsAtMostItsBufferAndAShortOrMissingOneLeavesNoGhost) {
    ZrObjBike& player = add("player");
    ZrObjBike& ghost = add("ghost", kvPLAYERTYPECOMPUTER);
    // Marks on the player that must turn up on the ghost, since opening the time trial copies the
    // race words across.
    player.raceStart = 1234;
    player.lapTime[2] = 77;
    const struct {
        const char* name;
        std::string file;  // "" = no archive
        int32_t best;
        uint32_t count;
    } cases[] = {
        {"no archive", "", kvREPLAYNOGHOST, 0},
        {"count 0", ghostFile(word(5000), word(0), ""), 5000, 0},
        {"count 1440", ghostFile(word(6000), word(1440), bytesOf(run(1440))), 6000, 1440},
        {"count 1441", ghostFile(word(7000), word(1441), bytesOf(run(1441))), 7000, 1440},
        {"short records", ghostFile(word(8000), word(5), bytesOf(run(3))), kvREPLAYNOGHOST, 0},
        {"short header", word(8000), kvREPLAYNOGHOST, 0},
        // A best time of no length would never be beaten: the records stay, the time goes.
        {"best time 0", ghostFile(word(0), word(2), bytesOf(run(2))), kvREPLAYNOGHOST, 2},
        {"a record nowhere", ghostFile(word(9000), word(2), unplaced(bytesOf(run(2)))), kvREPLAYNOGHOST, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an archive, otherwise the one before it would still be found.
        std::remove(archive.c_str());
        if (!c.file.empty()) {
            ASSERT_TRUE(makeGhost(c.file));
        }
        // A stale count, so that a 0 afterwards has to come from the load itself, including the
        // paths that fail early.
        ghost.replay.count = 99;
        EXPECT_EQ(KvTimeTrialOpen(), 1);
        EXPECT_EQ(_kvReplayGetState()->bestTime, c.best);
        EXPECT_EQ(ghost.replay.count, c.count);
        EXPECT_EQ(ghost.blinking, 1u);
        // The archive must be released on every path, whether the ghost was loaded, refused or
        // missing.
        EXPECT_EQ(BaCompoundFileIsMounted(), 0);
        if (c.count == 1440) {
            EXPECT_EQ(static_cast<KvReplayRecord*>(ghost.replay.records)[1439].time, 1439 * 250);
            EXPECT_EQ(ghost.raceStart, 1234u);  // the race words come from the player
            EXPECT_EQ(ghost.lapTime[2], 77u);
        }
    }
    // A ghost bike without a buffer has no ghost.
    ASSERT_TRUE(makeGhost(ghostFile(word(5000), word(3), bytesOf(run(3)))));
    // The file is good here, but its best time must not count either: the player would race
    // against a time with no bike to show it.
    ReplayBikeDestroy(&ghost);
    EXPECT_EQ(KvTimeTrialOpen(), 1);
    EXPECT_EQ(_kvReplayGetState()->bestTime, int32_t(kvREPLAYNOGHOST));
    EXPECT_EQ(ghost.replay.count, 0u);
}

TEST_F(ReplayTest, WithoutAComputerBikeThereIsNoGhost) {
    add("player");
    EXPECT_EQ(KvTimeTrialOpen(), 0);
}

TEST_F(ReplayTest, OnlyAFinishedRunFasterThanTheGhostIsSavedAndAFailedWriteKeepsTheOldGhost) {
    ZrObjBike& player = add("player");
    add("ghost", kvPLAYERTYPECOMPUTER);
    const std::string old = ghostFile(word(60000), word(2), bytesOf(run(2)));
    ASSERT_TRUE(makeGhost(old));
    ASSERT_EQ(KvTimeTrialOpen(), 1);
    ASSERT_EQ(_kvReplayGetState()->bestTime, 60000);
    // Five records 300 ms apart differ from the old ghost in number and spacing, so the stored
    // bytes tell which run was kept.
    load(player, run(5, 300));

    // The cases share one ghost, so the saving one comes last. An equal time, 60000 against 60000,
    // does not count as faster. After the failing write the same 50000 must still be accepted,
    // which means that a failed save may not lower the best time.
    const struct {
        const char* name;
        uint32_t end, time;
        int failWrites;
        bool saved;
    } cases[] = {
        {"not finished", zrRACEENDTYPEQUIT, 50000, 0, false},
        {"slower", zrRACEENDTYPEFINISHED, 60000, 0, false},
        {"faster, failing writes", zrRACEENDTYPEFINISHED, 50000, 1, false},
        {"faster", zrRACEENDTYPEFINISHED, 50000, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player.raceEnd = c.end;
        player.raceTime = c.time;
        failWrites = c.failWrites;
        EXPECT_EQ(KvTimeTrialClose(), c.saved ? 1 : 0);
        EXPECT_EQ(BaCompoundFileIsMounted(), 0);
        EXPECT_EQ(storedGhost(), c.saved ? ghostFile(word(50000), word(5), bytesOf(run(5, 300))) : old);
    }
}

// ---------------------------------------------------------------- demo files

struct DemoFileTest : ReplayTest {
    // The path has no extension because the loaders append ".dat" and ".txt" themselves; 0000 is
    // demo number 0 in four digits.
    std::string path() { return folder.path() + "/meadow/demo0000"; }
    bool dat(const std::string& bytes) { return folder.makeFile("meadow/demo0000.dat", bytes); }
    bool txt(const std::string& text) { return folder.makeFile("meadow/demo0000.txt", text); }
    // The 16-byte header: total file size, number of bikes, records per bike and a zero word. The
    // size is passed in, not computed, so that a case can give a wrong one.
    std::string head(uint32_t size, uint32_t b, uint32_t n) { return word(size) + word(b) + word(n) + word(0); }
};

TEST_F(DemoFileTest, TheDataFileIsRefusedUnlessItsSizeMatchesAndKeepsAtMost1440RecordsABike) {
    ZrObjBike& a = add("a");
    ZrObjBike& b = add("b");
    const std::string two = bytesOf(run(2));
    // Two bikes of two records need 2 * 2 * 24 = 96 bytes after the header. A refused file leaves
    // both bikes empty, even when the fault lies only in the second bike's records. A file with
    // fewer bikes than the race empties the bikes left over.
    const struct {
        const char* name;
        std::string file;
        int ok;
        uint32_t countA, countB;
    } cases[] = {
        {"two bikes of two", head(16 + 96, 2, 2) + two + two, 1, 2, 2},
        {"size mismatch", head(16 + 95, 2, 2) + two + two, 0, 0, 0},
        {"no bikes", head(16, 0, 0), 0, 0, 0},
        {"size below the header", head(8, 2, 0), 0, 0, 0},
        {"short header", word(40) + word(2), 0, 0, 0},
        {"short records", head(16 + 96, 2, 2) + two, 0, 0, 0},
        {"1441 records", head(16 + 2 * 1441 * 24, 2, 1441) + bytesOf(run(1441)) + bytesOf(run(1441, 10)), 1, 1440,
         1440},
        {"one bike of two", head(16 + 48, 1, 2) + two, 1, 2, 0},
        {"a record nowhere", head(16 + 96, 2, 2) + two + unplaced(two), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dat(c.file));
        a.replay.count = b.replay.count = 7;
        EXPECT_EQ(KvDemoDataFileLoad(path().c_str()), c.ok);
        EXPECT_EQ(a.replay.count, c.countA);
        EXPECT_EQ(b.replay.count, c.countB);
    }
    // The second bike read its own records after the first's extra one.
    EXPECT_EQ(static_cast<KvReplayRecord*>(b.replay.records)[1439].time, 14390);

    // A bike without a buffer is passed over; the next reads its own.
    ReplayBikeDestroy(&a);
    // The two blocks differ in spacing: a second record at 10 ms shows that b got the second
    // block, where the first would give 250.
    ASSERT_TRUE(dat(head(16 + 2 * 48, 2, 2) + two + bytesOf(run(2, 10))));
    EXPECT_EQ(KvDemoDataFileLoad(path().c_str()), 1);
    EXPECT_EQ(a.replay.count, 0u);
    EXPECT_EQ(b.replay.count, 2u);
    EXPECT_EQ(static_cast<KvReplayRecord*>(b.replay.records)[1].time, 10);
    EXPECT_EQ(KvDemoDataFileLoad((folder.path() + "/missing").c_str()), 0);
}

TEST_F(DemoFileTest, TheCommandFileKeepsTheKnownCommandsAndSkipsBadLines) {
    // Twelve lines, of which eight count. The blank line, the unknown Zoom, the time without
    // brackets and the Text line of more than 99 characters are skipped without failing the load.
    // The hexadecimal time 0x20 reads as 32, and a carriage return before the line end does no
    // harm.
    ASSERT_TRUE(txt("[100] CameraView 12\r\n"
                    "\n"
                    "[0x20] CameraStart [2500]\n"
                    "[300] CameraEnd [4000]\n"
                    "[400] CameraTargetBike 2\n"
                    "[500] PlaySpeed 0.5\n"
                    "[600] Text \"Meadow at dawn\"\n"
                    "[700] TextOverlayOn\n"
                    "[800] Zoom 3\n"
                    "800 TextScreenOn\n"
                    "[900] Text \"" +
                    std::string(120, 'x') +
                    "\"\n"
                    "[1000] TextScreenOff\n"));
    ASSERT_EQ(KvDemoCommandFileLoad(path().c_str()), 1);
    const KvDemoState& d = *_kvDemoGetState();
    ASSERT_EQ(d.commandCount, 8u);
    const struct {
        int32_t time;
        uint32_t id;
        int32_t integer;
        float real;
        const char* text;
    } want[] = {
        {100, kvDEMOCAMERAVIEW, 12, 0.0f, ""},   {32, kvDEMOCAMERASTART, 2500, 0.0f, ""},
        {300, kvDEMOCAMERAEND, 4000, 0.0f, ""},  {400, kvDEMOCAMERATARGETBIKE, 2, 0.0f, ""},
        {500, kvDEMOPLAYSPEED, 0, 0.5f, ""},     {600, kvDEMOTEXT, 0, 0.0f, "Meadow at dawn"},
        {700, kvDEMOTEXTOVERLAYON, 0, 0.0f, ""}, {1000, kvDEMOTEXTSCREENOFF, 0, 0.0f, ""},
    };
    // Commands stay in file order and are not sorted: time 32 follows time 100. Fields that a
    // command does not use are zero or empty.
    for (uint32_t i = 0; i < d.commandCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.commands[i].time, want[i].time);
        EXPECT_EQ(d.commands[i].id, want[i].id);
        EXPECT_EQ(d.commands[i].integer, want[i].integer);
        EXPECT_EQ(d.commands[i].real, want[i].real);
        EXPECT_STREQ(d.commands[i].text, want[i].text);
    }

    // A Text of fewer than three characters fails the load; so does a
    // missing file.
    ASSERT_TRUE(txt("[0] CameraView 1\n[5] Text \"\"\n"));
    EXPECT_EQ(KvDemoCommandFileLoad(path().c_str()), 0);
    EXPECT_EQ(KvDemoCommandFileLoad((folder.path() + "/missing").c_str()), 0);

    // The hundred-and-first command is dropped.
    std::string many;
    // Each command carries its own number, so 99 in the last slot shows that the first hundred
    // were kept and the surplus one overwrote nothing.
    for (int i = 0; i < 101; ++i) many += "[" + std::to_string(i) + "] CameraView " + std::to_string(i) + "\n";
    ASSERT_TRUE(txt(many));
    EXPECT_EQ(KvDemoCommandFileLoad(path().c_str()), 1);
    EXPECT_EQ(d.commandCount, kvDEMOMAXCOMMANDS);
    EXPECT_EQ(d.commands[99].integer, 99);
}

TEST_F(DemoFileTest, ADemoLoadsFromTheTracksLocalFolderAndStartsPlaying) {
    ZrObjBike& a = add("a");
    ASSERT_TRUE(dat(head(16 + 72, 1, 3) + bytesOf(run(3))));
    _kvDemoGetState()->number = 0;
    // The data file is read first and fills the buffer; the missing command file then fails the
    // whole demo, and the records must go with it.
    EXPECT_EQ(KvDemoFileLoad(), 0) << "no command file";
    EXPECT_EQ(a.replay.count, 0u) << "the records read before the failure are dropped";
    ASSERT_TRUE(txt("[0] TextOverlayOn\n"));
    EXPECT_EQ(KvDemoFileLoad(), 1);
    EXPECT_EQ(a.replay.count, 3u);
    EXPECT_EQ(_kvReplayGetState()->endIndex, 3u);
    EXPECT_EQ(_kvReplayGetState()->mode, uint32_t(kvREPLAYPLAY));
    EXPECT_EQ(a.replay.playIndex, 1u);

    // The kit's bytes of the buffers are the file again.
    uint32_t size = 0;
    // Building the bytes again must reproduce the file exactly, which ties the writer and the
    // loader to one layout.
    uint8_t* bytes = KvDemoDataFileBytes(&size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), head(16 + 72, 1, 3) + bytesOf(run(3)));
    BaMemoryFree(bytes);
}

// ---------------------------------------------------------------- marketing script

struct MarketingTest : DemoFileTest {
    void SetUp() override {
        DemoFileTest::SetUp();
        ASSERT_TRUE(folder.makeFolder("common"));
        // The script is looked up below the data root, which comes from this install file, so the
        // temporary folder has to be named here before the script can be opened.
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + folder.path() + "/\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom((folder.path() + "/").c_str()), 1);
    }
    bool script(const std::string& text) { return folder.makeFile("common/mdemo.txt", text); }
    // One call of the run loop in a state.
    static void update(uint32_t state) {
        go(state);
        KvGameStateSet(state);
        KvMarketingDemoUpdate();
    }
};

TEST_F(MarketingTest, TheScriptKeepsItsKnownCommandsAndAtMostAHundred) {
    EXPECT_EQ(KvMarketingDemoOpen(), 0) << "missing";
    // Unknown, blank and overlong lines are skipped. TrackEnd counts with or without its equals
    // sign, and its value is empty either way.
    ASSERT_TRUE(script("TrackStart=meadow\r\nDemo=3\nLoop=1\n\nTrackEnd\nTrackStart=" + std::string(120, 'n') +
                       "\nTrackEnd=\n"));
    ASSERT_EQ(KvMarketingDemoOpen(), 1);
    const KvDemoState& d = *_kvDemoGetState();
    ASSERT_EQ(d.scriptCount, 4u);
    EXPECT_EQ(d.script[0].id, uint32_t(kvMDEMOTRACKSTART));
    EXPECT_STREQ(d.script[0].value, "meadow");
    EXPECT_EQ(d.script[1].id, uint32_t(kvMDEMODEMO));
    EXPECT_STREQ(d.script[1].value, "3");
    EXPECT_EQ(d.script[2].id, uint32_t(kvMDEMOTRACKEND));
    EXPECT_STREQ(d.script[2].value, "");
    EXPECT_EQ(d.script[3].id, uint32_t(kvMDEMOTRACKEND));

    std::string many;
    for (int i = 0; i < 101; ++i) many += "Demo=" + std::to_string(i) + "\n";
    ASSERT_TRUE(script(many));
    EXPECT_EQ(KvMarketingDemoOpen(), 1);
    EXPECT_EQ(d.scriptCount, kvDEMOMAXCOMMANDS);
    ASSERT_TRUE(script("Loop=1\n"));
    EXPECT_EQ(KvMarketingDemoOpen(), 0) << "no command";
}

TEST_F(MarketingTest, TheScriptOpensTracksPlaysTheirDemosClosesThemAndStartsAgain) {
    add("player");
    ASSERT_TRUE(dat(head(16 + 72, 1, 3) + bytesOf(run(3))));
    ASSERT_TRUE(txt("[0] TextOverlayOn\n"));
    // By index: 0 Demo=0, 1 TrackStart=meadow, 2 Demo=0, 3 Demo=7, 4 TrackStart=frost. The
    // fixture's track folder does not follow the track name, so demo 0 is found on any of them and
    // demo 7 on none.
    ASSERT_TRUE(script("Demo=0\nTrackStart=meadow\nDemo=0\nDemo=7\nTrackStart=frost\n"));
    ASSERT_EQ(KvMarketingDemoOpen(), 1);
    std::strcpy(gdGCurrentGameData.sTrackName, "squall");
    const KvDemoState& d = *_kvDemoGetState();
    KvReplayState& s = *_kvReplayGetState();

    KvMarketingDemoEnter();
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODEMARKETING));
    EXPECT_EQ(KvGameStateGet(), uint32_t(kvGAMESTATEMENUS));
    // A Demo before any TrackStart: the race opens on the track already
    // named and plays it there.
    KvMarketingDemoUpdate();
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "squall");
    EXPECT_EQ(d.scriptIndex, 0u);
    update(kvGAMESTATEPRERACEFLYBY);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL));
    update(kvGAMESTATENORMAL);
    EXPECT_EQ(d.scriptIndex, 1u);
    EXPECT_EQ(s.endIndex, 3u);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL));
    // While the demo plays nothing else happens; the TrackStart at its end
    // closes the track without being used up.
    s.currentIndex = 1;
    KvMarketingDemoUpdate();
    EXPECT_EQ(d.scriptIndex, 1u);
    s.currentIndex = 2;
    KvMarketingDemoUpdate();
    EXPECT_EQ(d.scriptIndex, 1u);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));

    // Only in the menus is the TrackStart used up: it names the next track and moves the index on
    // to 2.
    update(kvGAMESTATEMENUS);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "meadow");
    EXPECT_EQ(d.scriptIndex, 2u);
    update(kvGAMESTATENORMAL);  // Demo=0 plays
    EXPECT_EQ(d.scriptIndex, 3u);
    s.currentIndex = 2;
    update(kvGAMESTATENORMAL);  // Demo=7 is missing: the script goes on
    EXPECT_EQ(d.scriptIndex, 4u);
    // The frost TrackStart meets an open race, so it first asks for the close and is taken in the
    // menus on the next call.
    update(kvGAMESTATENORMAL);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    update(kvGAMESTATEMENUS);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "frost");
    update(kvGAMESTATENORMAL);  // exhausted
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
    // After wrapping round, entry 0 is a Demo again and waits for the race, so the index reads 0
    // and not 1.
    update(kvGAMESTATEMENUS);  // from the top
    EXPECT_EQ(d.scriptIndex, 0u);
}

}  // namespace
