// The session layer on one machine: the stand-alone session, the message
// dispatcher against forged and malformed messages, and the clock sync
// against a scripted remote machine on a test clock.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/maths/maths.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"

namespace {

// Bytes are written low first by shifting, so the result is little-endian on whatever machine runs
// the test: 900 (0x384) becomes 84 03 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Each byte is widened to uint32_t before the shift; a plain uint8_t would promote to int, and a
// high byte of 0x80 or more shifted by 24 would not fit in it.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A record message: create request (0), refused (3) or created (4).
std::vector<uint8_t> recordMessage(uint32_t id, uint32_t owner, uint32_t slot, uint32_t sequence,
                                   const std::string& data, int64_t sizeField = -1) {
    // The vector starts zeroed, so the time word at offset 4, which is not set below, goes out as
    // 0.
    std::vector<uint8_t> m(28 + data.size());
    put32(&m[0], 900);
    put32(&m[8], id);
    put32(&m[12], owner);
    put32(&m[16], slot);
    put32(&m[20], sequence);
    // A negative sizeField means the true data size. The parameter is 64 bits wide so that a false
    // size can be any 32-bit value, even 0xFFFFFFF0, without being mistaken for that default.
    put32(&m[24], sizeField < 0 ? uint32_t(data.size()) : uint32_t(sizeField));
    // The address is data() + 28 rather than &m[28], because with empty data index 28 is one past
    // the end.
    std::memcpy(m.data() + 28, data.data(), data.size());
    return m;
}

// Exactly tkDELETESIZE bytes: the 12-byte header with serial and time left 0, then the slot.
std::vector<uint8_t> deleteMessage(uint32_t slot) {
    std::vector<uint8_t> m(16);
    put32(&m[8], tkMSGDELETE);
    put32(&m[12], slot);
    return m;
}

// Hands the message straight to the dispatcher, past the transport, so a test picks the sender
// that the transport would have stamped. The bytes are taken by value: the envelope needs a
// writable pointer, and the copy lives until the dispatcher returns.
uint32_t dispatch(std::vector<uint8_t> bytes, uint32_t from, uint32_t to = 0) {
    NwMessage envelope = {nwMSGAPPLICATION, to, from, bytes.data(), uint32_t(bytes.size())};
    return _tkMessageDispatch(&envelope);
}

// What the game handler was told.
std::vector<std::string> gTold;
// The handler's answer to a create request: 1 lets the host grant a slot, 0 makes it refuse. SetUp
// puts it back to 1.
uint32_t gAnswer = 1;
// Logs a message as "id:size:sender", with ":slotN" added for a delete or a created. A request
// with three bytes of data from machine 1 reads "0:31:1", as 28 + 3 = 31. Game messages are
// answered with 70 + id, a value that shows whether the dispatcher passes the answer back.
uint32_t recordingHandler(void* payload, uint32_t size, uint32_t from) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    std::string entry = std::to_string(get32(p + 8)) + ":" + std::to_string(size) + ":" + std::to_string(from);
    // The slot follows the header directly in a delete (offset 12), but comes after the owner in a
    // record message (offset 16).
    if (get32(p + 8) == tkMSGDELETE || get32(p + 8) == tkMSGCREATED) entry += ":slot" + std::to_string(get32(p + (get32(p + 8) == tkMSGDELETE ? 12 : 16)));
    gTold.push_back(entry);
    if (get32(p + 8) >= tkMSGFIRSTGAME) return 70 + get32(p + 8);
    return get32(p + 8) == tkMSGCREATEREQUEST ? gAnswer : 0;
}

// The table as text: "slot:owner:data" per used slot, "-" per hole.
std::string table() {
    std::string out;
    // Slots count from 1, because 0 stands for "no slot", so the loop includes the table count
    // itself.
    for (uint32_t slot = 1; slot <= TkPlayerGetTableCount(); ++slot) {
        if (!TkPlayerGetData(slot)) {
            out += "- ";
            continue;
        }
        // The user data carries no terminator, so the string is built from pointer and size. Each
        // entry ends in a space, which the expected strings must have too.
        out += std::to_string(slot) + ":" + std::to_string(TkPlayerGetOwner(slot)) + ":" +
               std::string(static_cast<const char*>(TkPlayerGetData(slot)), TkPlayerGetDataSize(slot)) + " ";
    }
    return out;
}

uint32_t create(const std::string& data) { return TkPlayerCreate(data.data(), uint32_t(data.size())); }

// The test clock in milliseconds. Within a test it moves only when RemoteMachine::Receive finds
// nothing due, so timings are exact and no real time passes.
uint32_t gNow = 0;
int32_t testClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = gNow;
    return 1;
}

// Gives each test an open stand-alone session on the test clock. The log, the answer and the clock
// are globals that outlive a test, so SetUp resets them.
struct TkTest : ::testing::Test {
    void SetUp() override {
        saved = PiGetEventHandler();
        PiSetEventHandler(testClock);
        gNow = 50000;
        gTold.clear();
        gAnswer = 1;
        ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    }
    void TearDown() override {
        // The recording handler is taken out before the session closes, and the saved event
        // handler goes back last, so the closing calls still run on the test clock.
        TkNetworkSetHandler(nullptr);
        TkNetworkCloseSession();
        NwNetworkClose();
        HnPlaySetMaker(nullptr);
        PiSetEventHandler(saved);
    }
    PiEventHandler saved = nullptr;
};

// ---------------------------------------------------------------- stand-alone

TEST_F(TkTest, TheStandAloneSessionGrantsSlotsAtOnceAndTalksOnlyToItself) {
    EXPECT_EQ(TkNetworkGetLocalId(), 1u);
    EXPECT_EQ(TkNetworkGetHostId(), 1u);
    EXPECT_EQ(TkNetworkIsHost(), 1);
    EXPECT_EQ(create("alpha"), 1u);
    EXPECT_EQ(create("beta"), 2u);
    EXPECT_EQ(create("gamma"), 3u);
    EXPECT_EQ(table(), "1:1:alpha 2:1:beta 3:1:gamma ");
    EXPECT_EQ(TkPlayerIsLocal(2), 1);
    EXPECT_EQ(TkPlayerIsRemote(2), 0);

    TkPlayerDestroy(2);
    EXPECT_EQ(TkPlayerGetFirst(), 1u);
    EXPECT_EQ(TkPlayerGetNext(1), 3u);  // over the hole
    EXPECT_EQ(TkPlayerGetNext(3), 0u);
    // Remote here means no more than "not local", so a 1 does not prove that the slot holds a
    // record.
    EXPECT_EQ(TkPlayerIsRemote(2), 1);  // an empty slot
    EXPECT_EQ(create("delta"), 2u);     // the lowest empty slot again
    EXPECT_EQ(table(), "1:1:alpha 2:1:delta 3:1:gamma ");

    EXPECT_EQ(TkNetworkUpdate(), 1);
    uint8_t bytes[16] = {};
    put32(bytes + 8, 20);
    NwMessage envelope = {nwMSGAPPLICATION, 0, 1, bytes, 16};
    EXPECT_EQ(TkNetworkSendToAll(&envelope, 1), 0);
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint32_t count = 99;
    EXPECT_EQ(TkNetworkGetMessageCount(1, &count), 1);
    EXPECT_EQ(count, 0u);

    int marker = 0;
    TkPlayerSetObject(3, &marker);
    EXPECT_EQ(TkPlayerGetObject(3), &marker);
    TkPlayerSetObject(9, &marker);  // no such slot: nothing
    EXPECT_EQ(TkPlayerGetObject(9), nullptr);
}

TEST_F(TkTest, TheGameHandlerDecidesRequestsAndHearsOfDeletesAndGameMessages) {
    TkNetworkSetHandler(recordingHandler);
    EXPECT_EQ(create("one"), 1u);
    // The host's own request: asked, then its grant taken silently.
    EXPECT_EQ(gTold, (std::vector<std::string>{"0:31:1"}));

    gAnswer = 0;
    gTold.clear();
    EXPECT_EQ(create("two"), 0u);  // refused inside the send, no waiting
    // The log looks the same as for "one" because both strings have three letters; the refusal
    // itself is not reported to the handler.
    EXPECT_EQ(gTold, (std::vector<std::string>{"0:31:1"}));
    EXPECT_EQ(table(), "1:1:one ");

    gTold.clear();
    TkPlayerDestroy(1);
    EXPECT_EQ(gTold, (std::vector<std::string>{"1:16:1:slot1"}));
    EXPECT_EQ(TkPlayerGetFirst(), 0u);

    // Ids 7 and up go to the handler, whose answer comes back.
    std::vector<uint8_t> game(20);
    put32(&game[8], 21);
    gTold.clear();
    EXPECT_EQ(dispatch(game, 1), 91u);
    EXPECT_EQ(gTold, (std::vector<std::string>{"21:20:1"}));
}

TEST_F(TkTest, ACreateWhoseUserDataIsTooLargeIsRefused) {
    // Tests both sides of tkMAXUSERDATA. The 1024-byte record then gets slot 1, which shows that
    // the refused one used up no slot. The temporary string lives until the call has returned.
    EXPECT_EQ(TkPlayerCreate(std::string(1025, 'x').data(), 1025), 0u);
    EXPECT_EQ(TkPlayerCreate(std::string(1024, 'x').data(), 1024), 1u);
}

TEST_F(TkTest, TheTableHoldsSixtyFourSlots) {
    for (uint32_t i = 1; i <= 64; ++i) ASSERT_EQ(create("p"), i);
    EXPECT_EQ(create("p"), 0u);  // refused, not waited for
    TkPlayerDestroy(40);
    EXPECT_EQ(create("q"), 40u);
}

TEST_F(TkTest, OwnersAreCountedOncePerMachine) {
    // The sender is 1, this session's host, so the grants are accepted for machines that do not
    // exist. Slot 3 is skipped on purpose and shows up as a hole.
    dispatch(recordMessage(tkMSGCREATED, 7, 1, 0, "a"), 1);
    dispatch(recordMessage(tkMSGCREATED, 7, 2, 0, "b"), 1);
    dispatch(recordMessage(tkMSGCREATED, 12, 4, 0, "c"), 1);
    EXPECT_EQ(table(), "1:7:a 2:7:b - 4:12:c ");
    EXPECT_EQ(TkPlayerCountOwners(), 2u);
    TkPlayerDestroy(4);
    EXPECT_EQ(TkPlayerCountOwners(), 1u);
}

TEST_F(TkTest, AfterTheCloseEveryCallAnswersNothing) {
    ASSERT_EQ(create("one"), 1u);
    TkNetworkCloseSession();
    EXPECT_EQ(TkNetworkUpdate(), 0);
    EXPECT_EQ(TkPlayerGetFirst(), 0u);
    EXPECT_EQ(TkPlayerGetData(1), nullptr);
    EXPECT_EQ(TkPlayerGetOwner(1), 0u);
    EXPECT_EQ(TkPlayerCreate("x", 1), 0u);
    EXPECT_EQ(TkPlayerRequestList(), 0);
    // This call and the next return nothing to check; the test is that they come back without a
    // table to work on.
    TkPlayerDestroy(1);
    TkPlayerSetObject(1, nullptr);
    uint8_t bytes[12] = {};
    NwMessage envelope = {nwMSGAPPLICATION, 1, 1, bytes, 12};
    EXPECT_EQ(TkNetworkSend(&envelope, 1), 0);
    int32_t offset = 0;
    EXPECT_EQ(TkNetworkSyncClock(5, &offset), 0);
    uint32_t count = 0;
    EXPECT_EQ(TkNetworkGetMessageCount(1, &count), 0);
    EXPECT_EQ(dispatch(recordMessage(tkMSGCREATED, 1, 1, 0, "a"), 1), 0u);
    // A new session starts empty.
    ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    EXPECT_EQ(TkPlayerGetFirst(), 0u);
}

// ---------------------------------------------------------------- hostile peers

// This machine is a client (3) of host 77, with records of its own and of
// machine 5; each message must leave the table and the handler untouched.
TEST_F(TkTest, ForgedAndMalformedMessagesChangeNothing) {
    // Turns the stand-alone session into a client by writing its ids directly. From here on, host
    // messages are those stamped 77.
    TkSession* s = _tkSession();
    s->localId = 3;
    s->hostId = 77;
    ASSERT_EQ(dispatch(recordMessage(tkMSGCREATED, 3, 1, 0, "mine"), 77), 0u);
    ASSERT_EQ(dispatch(recordMessage(tkMSGCREATED, 5, 2, 0, "five"), 77), 0u);
    ASSERT_EQ(dispatch(recordMessage(tkMSGCREATED, 77, 4, 0, "host"), 77), 0u);
    const std::string before = table();
    ASSERT_EQ(before, "1:3:mine 2:5:five - 4:77:host ");
    // Installed only after the three set-up records, so the log is still empty when the first case
    // runs.
    TkNetworkSetHandler(recordingHandler);
    // Matches the sequence in the refusals below, so the one sent by machine 5 can fail only on
    // its sender; the same bytes from 77 are accepted at the end.
    s->sequence = 8;
    s->grantedSlot = 0;

    // A delete must be exactly 16 bytes, so one is cut to 15 and the other padded with zeros to
    // 20.
    std::vector<uint8_t> shortDelete = deleteMessage(1);
    shortDelete.resize(15);
    std::vector<uint8_t> longDelete = deleteMessage(1);
    longDelete.resize(20);
    std::vector<uint8_t> header(11, 0);
    std::vector<uint8_t> shortRecord = recordMessage(tkMSGCREATED, 5, 3, 0, "");
    shortRecord.resize(27);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t from;
    };
    // The wrong creates aim mostly at slot 3, which is free, so an occupied slot cannot be what
    // stops them. The size 0xFFFFFFF0 matters because adding the 28-byte record to it in 32 bits
    // wraps to 12, which would pass a simple "fits in the message" test. In the byte lists, index
    // 8 is the low byte of the id.
    const Case cases[] = {
        {"created from a client", recordMessage(tkMSGCREATED, 5, 3, 0, "x"), 5},
        {"created over a record from a client", recordMessage(tkMSGCREATED, 5, 1, 0, "x"), 5},
        {"created from nobody", recordMessage(tkMSGCREATED, 5, 3, 0, "x"), 0},
        {"created for slot 0", recordMessage(tkMSGCREATED, 5, 0, 0, "x"), 77},
        {"created for slot 65", recordMessage(tkMSGCREATED, 5, 65, 0, "x"), 77},
        {"created for slot 1000000", recordMessage(tkMSGCREATED, 5, 1000000, 0, "x"), 77},
        {"created with n too large", recordMessage(tkMSGCREATED, 5, 3, 0, "xy", 3), 77},
        {"created with n too small", recordMessage(tkMSGCREATED, 5, 3, 0, "xy", 1), 77},
        {"created with a huge n", recordMessage(tkMSGCREATED, 5, 3, 0, "xy", 0xFFFFFFF0), 77},
        {"created of 27 bytes", shortRecord, 77},
        {"created with 1025 bytes of data", recordMessage(tkMSGCREATED, 5, 3, 0, std::string(1025, 'd')), 77},
        {"delete of another's record", deleteMessage(2), 5 + 1},
        {"delete of mine from a client", deleteMessage(1), 5},
        {"delete of slot 0", deleteMessage(0), 77},
        {"delete of slot 1000000", deleteMessage(1000000), 77},
        {"delete of 15 bytes", shortDelete, 77},
        {"delete of 20 bytes", longDelete, 77},
        {"refused from a client", recordMessage(tkMSGREFUSED, 3, 0, 8, ""), 5},
        {"create request on a client", recordMessage(tkMSGCREATEREQUEST, 5, 0, 1, "x"), 5},
        {"list request on a client", std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 5},
        {"a payload under the header", header, 77},
        {"pong of 12 bytes", std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dispatch(c.bytes, c.from);
        EXPECT_EQ(table(), before);
        EXPECT_TRUE(gTold.empty());
        EXPECT_EQ(s->refused, 0);
        EXPECT_EQ(s->grantedSlot, 0u);
        EXPECT_EQ(s->pongReceived, 0);
        // Empties the log so that one failing case does not make the following ones fail as well.
        gTold.clear();
    }
    // What the host and the owners may do still works.
    dispatch(deleteMessage(2), 5);
    EXPECT_EQ(table(), "1:3:mine - - 4:77:host ");
    // Slot 1 belongs to machine 3, yet the delete counts because the host may remove a record it
    // does not own.
    dispatch(deleteMessage(1), 77);
    EXPECT_EQ(table(), "- - - 4:77:host ");
    dispatch(recordMessage(tkMSGREFUSED, 3, 0, 8, ""), 77);
    EXPECT_EQ(s->refused, 1);
}

TEST_F(TkTest, TheHostGivesARequestedRecordToTheMachineThatAsked) {
    TkNetworkSetHandler(recordingHandler);
    // Machine 9 asks for a record in the name of machine 4.
    dispatch(recordMessage(tkMSGCREATEREQUEST, 4, 0, 1, "spoof"), 9);
    // The record belongs to 9, the stamped sender; the owner 4 written in the payload is ignored.
    EXPECT_EQ(table(), "1:9:spoof ");
    EXPECT_EQ(gTold, (std::vector<std::string>{"0:33:9", "4:33:1:slot1"}));
    // A request whose n does not fit, or without a sender, makes nothing.
    gTold.clear();
    // The first message has a size field of 2 for three bytes of data, the second has sender 0;
    // both are dropped before the handler is asked.
    dispatch(recordMessage(tkMSGCREATEREQUEST, 9, 0, 1, "abc", 2), 9);
    dispatch(recordMessage(tkMSGCREATEREQUEST, 9, 0, 1, "abc"), 0);
    EXPECT_EQ(table(), "1:9:spoof ");
    EXPECT_TRUE(gTold.empty());
}

TEST_F(TkTest, ALateGrantIsTakenWhileNoNewerRequestWasMade) {
    TkSession* s = _tkSession();
    s->localId = 3;
    s->hostId = 77;
    TkNetworkSetHandler(recordingHandler);
    // A grant is matched to a request by its sequence. With 4 as the latest, the grant carrying 4
    // is this machine's own answer: it sets grantedSlot and is not reported.
    s->sequence = 4;
    dispatch(recordMessage(tkMSGCREATED, 3, 2, 4, "late"), 77);
    EXPECT_EQ(s->grantedSlot, 2u);
    EXPECT_TRUE(gTold.empty());
    s->sequence = 5;  // a newer request: the older grant is news to the game
    dispatch(recordMessage(tkMSGCREATED, 3, 3, 4, "older"), 77);
    EXPECT_EQ(gTold, (std::vector<std::string>{"4:33:77:slot3"}));
    // Both records are in the table: an outdated sequence changes who is told of the grant, not
    // whether the host's record is kept.
    EXPECT_EQ(table(), "- 2:3:late 3:3:older ");
}

// ---------------------------------------------------------------- clock sync

// A remote machine (id 40) whose clock is `behind` ms behind ours and whose
// pongs take the scripted round trips (-1: no answer). The test clock moves
// on 10 ms with each look for a message that finds none.
struct Pong {
    // The test clock time from which Receive may hand this pong out.
    uint32_t due;
    uint8_t bytes[16];
};
struct Remote {
    int32_t behind = 0;
    std::vector<int32_t> trips;
    size_t next = 0;
    int32_t pings = 0;
    bool stale = false;  // each pong is preceded by one that echoes another time
    std::deque<Pong> pending;
};
Remote gRemote;

// A scripted transport with a single peer. Send turns a ping into a queued pong and Receive
// delivers it once the test clock reaches its due time. The script and the queue are in gRemote,
// so a test can set them without holding this object.
class RemoteMachine final : public HnPlay {
public:
    int32_t EnumConnections(const HnGuid*, HnEnumConnectionsFn fn, void* user) override {
        static const uint8_t data[2] = {1, 2};
        const HnConnection c = {"remote", HnGuid{}, data, 2};
        fn(&c, user);
        return hnOK;
    }
    int32_t InitializeConnection(const void*, uint32_t) override { return hnOK; }
    int32_t EnumSessions(const HnGuid*, uint32_t, HnEnumSessionsFn, void*) override { return hnOK; }
    int32_t Open(const HnSessionDesc*, uint32_t) override { return hnOK; }
    int32_t Close() override { return hnOK; }
    int32_t CreatePlayer(uint32_t*, const char*, const void*, uint32_t) override { return hnERRGENERIC; }
    int32_t EnumPlayers(uint32_t, HnEnumPlayersFn, void*) override { return hnOK; }
    int32_t GetPlayerData(uint32_t, void*, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetPlayerFlags(uint32_t, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetMessageCount(uint32_t, uint32_t* count) override {
        *count = 0;
        return hnOK;
    }
    int32_t Receive(uint32_t* from, uint32_t* to, uint32_t, void* data, uint32_t* size) override {
        // The signed difference keeps the comparison right across a wrap of the 32-bit clock. Only
        // the front of the queue is looked at, so pongs arrive in the order they were queued.
        if (gRemote.pending.empty() || int32_t(gNow - gRemote.pending.front().due) < 0) {
            // Without this step a caller waiting for a pong or a timeout would see the clock stand
            // still and wait for ever.
            gNow += 10;
            return hnERRNOMESSAGES;
        }
        std::memcpy(data, gRemote.pending.front().bytes, 16);
        *size = 16;
        *from = 40;
        *to = 2;
        gRemote.pending.pop_front();
        return hnOK;
    }
    int32_t Send(uint32_t, uint32_t to, uint32_t, const void* data, uint32_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (to != 40 || size != 12 || get32(p + 8) != tkMSGPING) return hnERRINVALIDPLAYER;
        // Counted before the script is read, so unanswered pings are included in the totals the
        // tests check.
        ++gRemote.pings;
        const int32_t trip = gRemote.trips.empty() ? -1 : gRemote.trips[gRemote.next++ % gRemote.trips.size()];
        if (trip < 0) return hnOK;
        const uint32_t sent = get32(p + 4);
        Pong pong = {sent + uint32_t(trip), {}};
        // The remote clock read half-way through the trip. Sent at 50000 with trip 40 and behind
        // 1234 it gives 50020 - 1234 = 48786. The unsigned arithmetic also works for a negative
        // behind, which wraps round and adds.
        put32(pong.bytes + 4, sent + uint32_t(trip / 2) - uint32_t(gRemote.behind));
        put32(pong.bytes + 8, tkMSGPONG);
        put32(pong.bytes + 12, sent);
        if (gRemote.stale) {
            Pong old = pong;
            // Due at the moment of sending and queued first, so the stale pong is received before
            // the real one.
            old.due = sent;
            put32(old.bytes + 4, 1);
            put32(old.bytes + 12, sent - 1000);
            gRemote.pending.push_back(old);
        }
        gRemote.pending.push_back(pong);
        return hnOK;
    }
};
HnPlay* makeRemote() { return new RemoteMachine(); }

// Puts the remote machine under the session that TkTest opened. The maker is set before the
// network opens, so that service 0 is the scripted connection; then the session is marked as
// networked, with this machine as 2 and the remote one as host 40.
struct SyncTest : TkTest {
    void SetUp() override {
        TkTest::SetUp();
        gRemote = Remote{};
        BaRandomReset();
        HnPlaySetMaker(makeRemote);
        ASSERT_EQ(NwNetworkOpen(), 1);
        ASSERT_EQ(NwNetworkStartService(NwNetworkGetService(0)), 1);
        TkSession* s = _tkSession();
        s->networked = 1;
        s->localId = 2;
        s->hostId = 40;
    }
};

TEST_F(SyncTest, SteadyRoundTripsGiveTheMeanOffsetAfterOneRound) {
    gRemote.behind = 1234;
    // Mean 240 / 5 = 48, and the furthest trip, 80, is 32 away, which is steady enough. The trips
    // are multiples of 20, so the clock's 10 ms steps meet each due time exactly and half a trip
    // is a whole number.
    gRemote.trips = {40, 60, 40, 80, 20};
    int32_t offset = 0;
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 1);
    EXPECT_EQ(offset, 1234);
    EXPECT_EQ(gRemote.pings, 5);
}

TEST_F(SyncTest, AnAheadClockGivesANegativeOffset) {
    gRemote.behind = -70000;
    gRemote.trips = {0};
    int32_t offset = 0;
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 1);
    EXPECT_EQ(offset, -70000);
}

TEST_F(SyncTest, AnUnsteadyRoundIsMeasuredAgain) {
    gRemote.behind = 500;
    // Round one: mean 180, 400 is 220 away. Round two: steady.
    gRemote.trips = {20, 400, 20, 20, 440, 100, 120, 100, 100, 80};
    int32_t offset = 0;
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 1);
    EXPECT_EQ(offset, 500);
    // Two rounds of five. The second has mean 500 / 5 = 100 and no trip more than 20 from it.
    EXPECT_EQ(gRemote.pings, 10);
}

TEST_F(SyncTest, RoundTripsThatNeverSettleEndAfterTenRounds) {
    // Five pings a round over two trips make the rounds alternate between means of 252 and 368; in
    // both, the furthest trip is 348 away.
    gRemote.trips = {20, 600};
    int32_t offset = 77;
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 0);
    EXPECT_EQ(gRemote.pings, 50);
    // A failed measurement leaves the caller's value as it was.
    EXPECT_EQ(offset, 77);
}

TEST_F(SyncTest, FifteenUnansweredPingsEndTheMeasurement) {
    // Answers come only now and then; the failures add up across rounds.
    gRemote.trips = {20, -1, 600, -1, -1};
    int32_t offset = 0;
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 0);
    // Three of five pings fail, so the fifteenth failure is ping 25. The answers complete rounds
    // at pings 11 and 23, both with trips of 20 and 600, so neither settles. Were the failures
    // counted afresh in each round, the measurement would go on past this point.
    EXPECT_EQ(gRemote.pings, 25);  // 10 answered, unsteady rounds

    // Clears the script and the ping count; with no trips listed, no ping is answered.
    gRemote = Remote{};
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 0);
    EXPECT_EQ(gRemote.pings, 15);
}

TEST_F(SyncTest, APongAnsweringAnOlderPingIsNotTaken) {
    gRemote.trips = {20};
    gRemote.behind = 10;
    gRemote.stale = true;
    int32_t offset = 0;
    // The stale pong carries a remote clock of 1; taking it would give an offset near 50000
    // instead of 10. The echoed send time is what tells the two apart.
    EXPECT_EQ(TkNetworkSyncClock(40, &offset), 1);
    EXPECT_EQ(offset, 10);
}

}  // namespace
