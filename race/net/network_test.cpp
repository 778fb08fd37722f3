/*
 * Feeds hand-built byte messages to the race's network handler and checks both its return value
 * and what changes on the machine. The fixture opens one session holding two player records, one
 * owned by this machine as host and one by a second machine, each tied to a fake bike. Tests pass
 * a message with a chosen sender id to the handler, or call a sender whose message comes back to
 * this machine, then read the bikes, the log, the pending game state and the lobby hooks. Session
 * ids, handler and lobby hooks are shared by the process, so SetUp and TearDown put them back
 * around each test. The last test needs no messages: it writes a small net.ini and reads it back.
 */
#include "race/net/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "race/app/globals.h"
#include "race/game/game_state.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"

namespace {

// Writes the lowest byte first, whatever the machine's own byte order: 0x01020304 becomes 04 03 02
// 01.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Copies the float's bits rather than converting its value, so 1.0f goes out as 0x3F800000 and a
// NaN survives unchanged.
void putFloat(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(p, v);
}

// A zeroed message with the id at offset 8, after the serial and the time. Below 12 bytes there is
// no room for the id, so it is left out; the 8-byte case relies on this.
std::vector<uint8_t> message(uint32_t id, uint32_t size) {
    std::vector<uint8_t> m(size, 0);
    if (size >= 12) put32(m.data() + 8, id);
    return m;
}

// Sender ids as the session layer would stamp them. SetUp makes kHost both the local machine and
// the host, and kStranger owns no record.
constexpr uint32_t kHost = 1;
constexpr uint32_t kOther = 5;  // the other machine of the session
constexpr uint32_t kStranger = 9;

struct NetworkTest : kvtest::RaceTest {
    uint32_t localSlot = 0;   // owned here, with a player bike
    uint32_t remoteSlot = 0;  // owned by kOther, with a remote bike
    kvtest::FakeObject* local = nullptr;
    kvtest::FakeObject* remote = nullptr;

    void SetUp() override {
        RaceTest::SetUp();
        KvNetLobbySeamsReset();
        local = &addBike("pb", zrOBJTYPEPLAYERBIKE);
        remote = &addBike("rb", zrOBJTYPEREMOTEBIKE);
        ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
        TkNetworkSetHandler(KvNetworkGameHandler);
        std::vector<uint8_t> settings(kvPLAYERSETTINGSSIZE, 0);
        KvPlayerSettings player{};
        std::strcpy(player.sName, "Ana");
        KvPlayerSettingsToWire(&player, settings.data());
        localSlot = TkPlayerCreate(settings.data(), uint32_t(settings.size()));
        // A record belongs to whichever machine is local when it is created. Posing as kOther for
        // one call yields a remote record without a second process; the ids must be switched back
        // before anything asks who is local or host.
        TkSession* s = _tkSession();
        s->localId = s->hostId = kOther;
        remoteSlot = TkPlayerCreate(settings.data(), uint32_t(settings.size()));
        s->localId = s->hostId = kHost;
        ASSERT_NE(localSlot, 0u);
        ASSERT_NE(remoteSlot, 0u);
        ASSERT_TRUE(TkPlayerIsRemote(remoteSlot));
        // The link runs both ways: the record points at the bike object and the bike holds the
        // record's slot. Handlers start from a slot and senders start from a bike, so both sides
        // are needed.
        TkPlayerSetObject(localSlot, local->object());
        TkPlayerSetObject(remoteSlot, remote->object());
        local->bike.slot = localSlot;
        remote->bike.slot = remoteSlot;
        go(kvGAMESTATENORMAL);
        // Drops what the setup itself logged, so the tests' exact counts start from zero.
        log().clear();
    }
    void TearDown() override {
        // The handler and the lobby hooks outlive the fixture. Left in place, the next test would
        // run with this one's lambdas.
        TkNetworkSetHandler(nullptr);
        KvNetLobbySeamsReset();
        RaceTest::TearDown();
    }

    // Takes the message by value, so the handler gets a writable buffer of its own and the caller
    // can send the same message again.
    uint32_t deliver(std::vector<uint8_t> m, uint32_t from) {
        return KvNetworkGameHandler(m.data(), uint32_t(m.size()), from);
    }
};

// What the machine shows that a message could have changed.
struct Snapshot {
    uint32_t pending;
    std::vector<std::string> log;
    uint32_t localEnd, remoteEnd, localTime, remoteTime;
    std::vector<uint8_t> localData, remoteData;
    std::vector<uint8_t> gameData;
};

TEST_F(NetworkTest, HostileMessagesAreRefusedAndChangeNothing) {
    // The first body word, at offset 12, names the slot or, for the lobby messages, the player. It
    // is skipped when the size ends at the header, as in the 12-byte "slot not ready short" case.
    auto slotMsg = [&](uint32_t id, uint32_t slot, uint32_t size) {
        auto m = message(id, size);
        if (size >= 16) put32(m.data() + 12, slot);
        return m;
    };
    auto raceEnd = [&](uint32_t slot, uint32_t type) {
        auto m = slotMsg(21, slot, 40);
        put32(m.data() + 16, 12345);
        put32(m.data() + 20, type);
        return m;
    };
    // Only the slot and the float at offset 16 vary between cases, so a NaN there is the sole
    // difference from the state message that is accepted further down.
    auto state = [&](uint32_t slot, float x) {
        auto m = slotMsg(24, slot, 36);
        putFloat(m.data() + 16, x);
        m[29] = 127;
        m[32] = 127;
        return m;
    };
    // The direction's middle component, at offset 32, stays 0. With dx and dz both 0 the vector
    // has no length and no orientation can be built from it, which is why that case must be
    // refused.
    auto grid = [&](uint32_t slot, float dx, float dz) {
        auto m = slotMsg(19, slot, 40);
        putFloat(m.data() + 28, dx);
        putFloat(m.data() + 36, dz);
        return m;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<uint8_t> m;
        uint32_t from;
    };
    // The cases go wrong in size, sender, slot or value, mostly one at a time, so a refusal points
    // at one check. For example, settings are 296 bytes from the host; the table tries 296 from a
    // client, then 12 and 300 from the host.
    const std::vector<Case> cases = {
        {"settings from a client", message(16, 296), kOther},
        {"settings short", message(16, 12), kHost},
        {"settings long", message(16, 300), kHost},
        {"countdown from a client", message(20, 12), kOther},
        {"countdown long", message(20, 16), kHost},
        {"race close from a client", message(22, 12), kOther},
        {"race close from a stranger", message(22, 12), kStranger},
        {"grid from a client", grid(localSlot, 0, 1), kOther},
        {"grid for a record owned elsewhere", grid(remoteSlot, 0, 1), kHost},
        {"grid NaN", grid(localSlot, nan, 1), kHost},
        {"grid without direction", grid(localSlot, 0, 0), kHost},
        {"grid short", message(19, 36), kHost},
        {"race end of the local bike by another", raceEnd(localSlot, 1), kOther},
        {"race end, unknown slot", raceEnd(40, 1), kOther},
        {"race end, slot 0", raceEnd(0, 1), kOther},
        {"race end, type 5", raceEnd(remoteSlot, 5), kOther},
        {"race end short", message(21, 39), kOther},
        {"state of another's bike", state(remoteSlot, 1.0f), kStranger},
        {"state NaN", state(remoteSlot, nan), kOther},
        {"crash of the local bike", slotMsg(26, localSlot, 16), kOther},
        {"remount of an unknown slot", slotMsg(35, 70, 16), kOther},
        {"event long", slotMsg(25, remoteSlot, 20), kOther},
        {"player data for the local record", slotMsg(34, localSlot, 252), kOther},
        {"player data for a missing record", slotMsg(34, 33, 252), kOther},
        {"player data short", slotMsg(34, remoteSlot, 200), kOther},
        {"slot text for another player", slotMsg(28, kHost, 216), kOther},
        {"slot ready for another player", slotMsg(32, kHost, 16), kOther},
        {"slot not ready short", slotMsg(33, kOther, 12), kOther},
        {"slot blank from a client", message(30, 12), kOther},
        {"header only of nothing", message(24, 8), kOther},
    };
    auto snap = [&] {
        Snapshot s{};
        s.pending = uint32_t(KvGameStatePendingGet());
        s.log = log();
        s.localEnd = local->bike.raceEnd;
        s.remoteEnd = remote->bike.raceEnd;
        s.localTime = local->bike.raceTime;
        s.remoteTime = remote->bike.raceTime;
        auto* ld = static_cast<uint8_t*>(TkPlayerGetData(localSlot));
        auto* rd = static_cast<uint8_t*>(TkPlayerGetData(remoteSlot));
        // Copies the bytes instead of keeping the pointers; otherwise before and after would be
        // the same live memory and always compare equal.
        s.localData.assign(ld, ld + kvPLAYERSETTINGSSIZE);
        s.remoteData.assign(rd, rd + kvPLAYERSETTINGSSIZE);
        std::vector<uint8_t> g(kvGAMEDATAWIRESIZE);
        KvGameDataToWire(&gdGCurrentGameData, g.data());
        s.gameData = g;
        return s;
    };
    int lobbyCalls = 0;
    KvNetLobbySeams* lobby = KvNetLobbySeamsGet();
    // The hooks are plain function pointers, so their lambdas cannot capture. They reach the
    // counter through a static pointer, set again on each run because the counter itself is a
    // local.
    static int* calls;
    calls = &lobbyCalls;
    // Both finders report slot 0 as found. A refused lobby message therefore cannot pass the test
    // merely because no slot matched.
    lobby->SlotFindPlayer = [](uint32_t) { return int32_t(0); };
    lobby->SlotFindType = [](int32_t) { return int32_t(0); };
    lobby->SlotSetText = [](int32_t, const char*) { ++*calls; };
    lobby->SlotSetData = [](int32_t, int32_t, uint32_t) { ++*calls; };
    lobby->ShowSettings = [] { ++*calls; };
    for (const Case& c : cases) {
        // Taken anew for each case, so a change is reported under the case that caused it.
        const Snapshot before = snap();
        std::vector<uint8_t> m = c.m;
        EXPECT_EQ(KvNetworkGameHandler(m.data(), uint32_t(m.size()), c.from), 0u) << c.what;
        const Snapshot after = snap();
        EXPECT_EQ(after.pending, before.pending) << c.what;
        EXPECT_EQ(after.log, before.log) << c.what;
        EXPECT_EQ(after.localEnd, before.localEnd) << c.what;
        EXPECT_EQ(after.remoteEnd, before.remoteEnd) << c.what;
        EXPECT_EQ(after.localTime, before.localTime) << c.what;
        EXPECT_EQ(after.localData, before.localData) << c.what;
        EXPECT_EQ(after.remoteData, before.remoteData) << c.what;
        EXPECT_EQ(after.gameData, before.gameData) << c.what;
        // The counter is not reset between cases; 0 here means no case so far has reached the
        // lobby.
        EXPECT_EQ(lobbyCalls, 0) << c.what;
    }

    // The same kinds from the right sender are taken.
    EXPECT_EQ(deliver(raceEnd(remoteSlot, 0), kOther), 1u);
    EXPECT_EQ(remote->bike.raceEnd, uint32_t(zrRACEENDTYPEFINISHED));  // 0 counts as finished
    EXPECT_EQ(remote->bike.raceTime, 12345u);
    // The bike stores finished, yet the logged line still shows the type as it was sent, 0.
    // Finding it exactly once also shows that the refused race ends logged no such line.
    EXPECT_EQ(count("~Player Name=Ana Type=67 RaceEndType=zrRACEENDTYPENONE RaceTime=12345"), 1);
    EXPECT_EQ(deliver(state(remoteSlot, 2.0f), kOther), 1u);
    EXPECT_EQ(count("rb:7"), 1);
    EXPECT_EQ(deliver(slotMsg(26, remoteSlot, 16), kOther), 1u);
    EXPECT_EQ(count("rb:17:0:0"), 1);
    EXPECT_EQ(deliver(grid(localSlot, 0, 1), kHost), 1u);
    // One placement in total, so the refused grid messages placed nothing either.
    EXPECT_EQ(local->places, 1);
    // A direction of (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0), the unrotated orientation.
    EXPECT_FLOAT_EQ(local->placed.right.x, 1.0f);
    EXPECT_FLOAT_EQ(local->placed.up.y, 1.0f);
    // Accepted because the player named in the body is the sender itself; the refused twin named
    // kHost.
    EXPECT_EQ(deliver(slotMsg(32, kOther, 16), kOther), 1u);
    EXPECT_EQ(lobbyCalls, 1);
    EXPECT_EQ(deliver(message(22, 12), kHost), 1u);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
}

TEST_F(NetworkTest, SlotTextIsCutAndTerminated) {
    static std::string got;
    got = "unset";
    KvNetLobbySeams* lobby = KvNetLobbySeamsGet();
    lobby->SlotFindPlayer = [](uint32_t) { return int32_t(2); };
    lobby->SlotSetText = [](int32_t, const char* text) { got = text; };
    // 216 bytes are the 12-byte header, the 4-byte player id and 200 bytes of text.
    auto m = message(28, 216);
    put32(m.data() + 12, kOther);
    // Every text byte is filled, so reading it as a C string would run past the message. The
    // handler has to stop at 41 characters and add the terminator itself.
    std::memset(m.data() + 16, 'x', 200);  // no terminator
    EXPECT_EQ(deliver(m, kOther), 1u);
    EXPECT_EQ(got, std::string(41, 'x'));
}

TEST_F(NetworkTest, SingleMachineReadyStartsTheCountdownAndALateReadySendsAgain) {
    ASSERT_EQ(KvNetworkGameOpen(), 1);
    EXPECT_EQ(KvNetworkGetReadyCount(), 2);  // two machines own records
    // Readies are counted in this state; the end of the test shows the same message refused once
    // the race runs.
    go(kvGAMESTATEWAITINGTOSTART);
    log().clear();
    KvNetworkGameSendReadyToStart();  // to self: the host is here
    EXPECT_EQ(KvNetworkGetReadyCount(), 1);
    EXPECT_EQ(local->places, 0);
    // Readiness is tracked per machine, not per message. Counting this repeat would bring 2 down
    // to 0 and start the countdown before the other machine had reported.
    KvNetworkGameSendReadyToStart();  // the same machine again: not counted
    EXPECT_EQ(KvNetworkGetReadyCount(), 1);
    EXPECT_EQ(deliver(message(18, 12), kOther), 1u);
    EXPECT_EQ(KvNetworkGetReadyCount(), 0);
    EXPECT_EQ(local->places, 1);  // the grid for the record owned here
    EXPECT_EQ(remote->places, 0);  // sent to its owner
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATECOUNTDOWN));
    // Late: grid and countdown again.
    EXPECT_EQ(deliver(message(18, 12), kOther), 1u);
    EXPECT_EQ(local->places, 2);
    EXPECT_EQ(KvNetworkGetReadyCount(), 0);
    // After the race has started, a ready is an error.
    go(kvGAMESTATENORMAL);
    EXPECT_EQ(deliver(message(18, 12), kOther), 0u);
    EXPECT_EQ(local->places, 2);
}

TEST_F(NetworkTest, ReadyOnAClientIsRefused) {
    KvNetworkGameOpen();
    go(kvGAMESTATEWAITINGTOSTART);
    // Only the local id changes; the host stays 1. The message still comes from the host with the
    // right size and state, so the refusal can only come from this machine not being the host.
    _tkSession()->localId = 2;  // a client of host 1
    EXPECT_EQ(deliver(message(18, 12), kHost), 0u);
    EXPECT_EQ(local->places, 0);
    _tkSession()->localId = kHost;
}

TEST_F(NetworkTest, RaceEndAndCloseReachThisMachineAtOnce) {
    local->bike.raceTime = 61000;
    local->bike.raceEnd = zrRACEENDTYPEQUIT;
    local->bike.lapTime[2] = 20000;
    // The result is visible as soon as the call returns: the sender's own machine handles the
    // message within the send, with no update in between.
    KvNetworkGameSendRaceEnd(&local->bike);
    EXPECT_EQ(local->bike.raceEnd, uint32_t(zrRACEENDTYPEQUIT));
    EXPECT_EQ(count("~Player Name=Ana Type=5 RaceEndType=zrRACEENDTYPEQUIT RaceTime=61000"), 1);
    KvNetworkGameSendRaceClose();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATERACECLOSE));
}

TEST_F(NetworkTest, PlayerDataIsCheckedCopiedAndPassedOn) {
    static int passed;
    passed = 0;
    // The previous handler sees what is passed on.
    TkNetworkSetHandler([](void* p, uint32_t size, uint32_t from) -> uint32_t {
        if (size >= 12 && static_cast<uint8_t*>(p)[8] == 34) ++passed;
        return _tkDefaultHandler(p, size, from);
    });
    KvNetworkAppOpen();
    KvPlayerSettings player{};
    std::strcpy(player.sName, "Bo");
    auto m = message(34, 252);
    put32(m.data() + 12, remoteSlot);
    KvPlayerSettingsToWire(&player, m.data() + 16);
    deliver(m, kOther);
    EXPECT_EQ(passed, 1);
    KvPlayerSettings got{};
    // Both records began as "Ana", so reading "Bo" proves the message's settings were copied into
    // the record.
    ASSERT_TRUE(ZrObjBikeGetPlayerSettings(remoteSlot, &got));
    EXPECT_STREQ(got.sName, "Bo");
    // A record that is gone: refused, not passed on.
    put32(m.data() + 12, 50);
    EXPECT_EQ(deliver(m, kOther), 0u);
    EXPECT_EQ(passed, 1);
    KvNetworkAppClose();
}

TEST_F(NetworkTest, GameCloseDestroysEveryRecordAndDummyStartsAtZero) {
    KvNetworkGameClose();
    EXPECT_EQ(TkPlayerGetFirst(), 0u);
    // A leftover value on purpose: the 1 expected below comes out only if the dummy session resets
    // the count to 0 before the new record adds one.
    gdGCurrentGameData.nNumHumanPlayers = 7;
    go(kvGAMESTATEMENUS);
    ASSERT_EQ(KvNetworkGameCreateDummy(), 1);
    const uint8_t data[4] = {};
    ASSERT_NE(TkPlayerCreate(data, 4), 0u);
    EXPECT_EQ(gdGCurrentGameData.nNumHumanPlayers, 1u);
    // A delete on the host counts down but never below 0.
    auto del = message(1, 16);
    // Zero is the edge case; a plain decrement would wrap an unsigned count to its largest value.
    gdGCurrentGameData.nNumHumanPlayers = 0;
    KvNetworkGameHandler(del.data(), 16, 0);
    EXPECT_EQ(gdGCurrentGameData.nNumHumanPlayers, 0u);
}

TEST_F(NetworkTest, ServiceNamesFromNetIni) {
    // The process id keeps test runs in parallel out of each other's folder. The trailing slash is
    // needed because the reader appends "net.ini" directly.
    const std::string folder = (std::filesystem::temp_directory_path() / ("kvnet_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(folder);
    {
        // Binary mode keeps the line ends as written, so the file mixes "\r\n" and "\n". The
        // enclosing block closes the stream, which flushes it before the read.
        std::ofstream f(folder + "net.ini", std::ios::binary);
        f << "// comment\r\n\r\n";
        f << "5E7A1C40-3B2D-4F8E-9A61-0c2d4b8e7f13," << std::string(70, 'N') << "\n";
        f << "no comma here\n";
        f << "12,Short\n";  // columns past the end read as 0
        f << std::string(1500, 'z') << ",Long\n";
        // With the two valid lines above, these make 22 entries for a table of 20, so More0 to
        // More17 fit and the last two are dropped.
        for (int i = 0; i < 20; ++i) f << "00000000-0000-0000-0000-000000000000,More" << i << "\n";
    }
    ASSERT_EQ(KvNetworkNamesOpen(folder.c_str()), 1);
    ASSERT_EQ(KvNetworkNameCount, 20);
    const KvNetworkName& a = KvNetworkNames[0];
    EXPECT_EQ(a.guid.data1, 0x5E7A1C40u);
    EXPECT_EQ(a.guid.data2, 0x3B2D);
    EXPECT_EQ(a.guid.data3, 0x4F8E);
    // The last eight bytes keep the order of the text, while the first three fields are read as
    // whole numbers.
    const uint8_t bytes[8] = {0x9A, 0x61, 0x0C, 0x2D, 0x4B, 0x8E, 0x7F, 0x13};
    EXPECT_EQ(std::memcmp(a.guid.data4, bytes, 8), 0);
    // 70 characters are cut to 64, leaving the array's 65th byte for the terminator.
    EXPECT_EQ(std::string(a.name), std::string(64, 'N'));
    // The first field has eight hex columns and the text fills only the top two; the other six
    // read as 0, giving 0x12000000 rather than 0x12.
    EXPECT_EQ(KvNetworkNames[1].guid.data1, 0x12000000u);
    EXPECT_EQ(KvNetworkNames[1].guid.data2, 0);
    EXPECT_STREQ(KvNetworkNames[1].name, "Short");
    // The long line was cut before its comma: a line without a comma.
    EXPECT_STREQ(KvNetworkNames[2].name, "More0");
    // A failed open also empties the table: the count drops from 20 to 0 instead of keeping the
    // earlier names.
    EXPECT_EQ(KvNetworkNamesOpen((folder + "missing/").c_str()), 0);
    EXPECT_EQ(KvNetworkNameCount, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
