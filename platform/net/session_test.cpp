// Two machines on 127.0.0.1: a host on a second thread (or the test's own
// thread, with the client in a child process) and a client on the test's
// thread, through the whole stack: sessions, players and messages over the
// ENet service.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net/testing/free_port.h"

#include "platform/net/tk.h"
#include "platform/shell/events.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes the low byte first, whatever the machine's own order: 30 becomes 1E 00 00 00. The
// hand-made messages below depend on this layout.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The inverse of put32. Each byte is widened to uint32_t before the shift, so a top byte of 0x80
// or more does not run into the sign of an int.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Cut to 32 bits, so the value wraps after about 49.7 days. Compare two readings by subtracting
// them, not by which is larger.
uint32_t msNow() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// The session code reads its time through the installed event handler, and its timeouts need a
// clock that advances. This one answers the time event from msNow and gives every other event a
// plain 1.
int32_t realClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = msNow();
    return 1;
}

// Renders the calling thread's table as one string to compare. A filled slot reads
// "slot:owner:data " and a hole reads "- ", so owner 7 with records in 1 and 3 gives "1:7:h1 -
// 3:7:h3 ". The trailing space belongs to the format and expected strings must carry it.
std::string table() {
    std::string out;
    for (uint32_t slot = 1; slot <= TkPlayerGetTableCount(); ++slot) {
        if (!TkPlayerGetData(slot)) {
            out += "- ";
            continue;
        }
        out += std::to_string(slot) + ":" + std::to_string(TkPlayerGetOwner(slot)) + ":" +
               std::string(static_cast<const char*>(TkPlayerGetData(slot)), TkPlayerGetDataSize(slot)) + " ";
    }
    return out;
}

// Blocks until the host has answered or the wait runs out. The result is the granted slot, or 0.
uint32_t create(const std::string& data) { return TkPlayerCreate(data.data(), uint32_t(data.size())); }

// Pumps the session until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, uint32_t ms = 3000) {
    // Pumps the session of the calling thread, since the session state is per thread. The
    // condition is tested after each update and once more after the deadline, so a change made by
    // the last update still counts.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        TkNetworkUpdate();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// What each machine's game handler was told ("id:slot").
thread_local std::vector<std::string> tTold;
// Per thread like the list above, so a test that wants the host to refuse must set it through
// HostMachine::call.
thread_local bool tRefuse = false;
// Notes each message as its id, followed by the slot for record messages. The slot sits at offset
// 12 in a delete but at 16 in a request or a created message, where the owner comes first. A
// request reads "0:0" because the host clears its slot field before asking the handler.
uint32_t recordingHandler(void* payload, uint32_t size, uint32_t) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    const uint32_t id = get32(p + 8);
    std::string entry = std::to_string(id);
    if (id == tkMSGDELETE && size >= 16) entry += ":" + std::to_string(get32(p + 12));
    if ((id == tkMSGCREATED || id == tkMSGCREATEREQUEST) && size >= 28) entry += ":" + std::to_string(get32(p + 16));
    tTold.push_back(entry);
    // The session code uses the return value for create requests only: 0 refuses and anything else
    // grants.
    if (id == tkMSGCREATEREQUEST) return tRefuse ? 0 : 1;
    return 0;
}

// Stops at the first step that fails. The network has to be open before a service can be looked
// up, and the service found before it can start.
bool openService() {
    if (!NwNetworkOpen()) return false;
    NwService* service = NwNetworkFindService("enet udp");
    return service && NwNetworkStartService(service);
}

// Closes from the top layer down, because closing the session still calls into the network layer.
// The list and the flag are reset as well: the test's thread is shared by all the tests, so
// leftovers would show up in the next one.
void closeAll() {
    TkNetworkSetHandler(nullptr);
    TkNetworkCloseSession();
    NwNetworkClose();
    tTold.clear();
    tRefuse = false;
}

// The host: a session "race" on its own thread, pumped between the
// commands the test gives it.
class HostMachine {
public:
    // Returns only after run() has tried to open the session, so ok() is final by the time a test
    // reads it.
    HostMachine() {
        // The thread starts in the body and not in an initialiser, because thread_ is declared
        // first and run() uses the members declared after it.
        thread_ = std::thread([this] { run(); });
        ready_.get_future().wait();
    }
    ~HostMachine() { stop(); }

    bool ok() const { return ok_; }

    // Runs f on the host's thread and waits for its answer.
    template <typename F>
    auto call(F f) -> decltype(f()) {
        using R = decltype(f());
        // A packaged_task can only be moved, while std::function needs something it can copy,
        // hence the shared pointer. An exception thrown by f travels through the future to the
        // caller.
        auto task = std::make_shared<std::packaged_task<R()>>(f);
        auto answer = task->get_future();
        {
            // Held for the push alone. Waiting for the answer under this lock would deadlock,
            // since run() needs it to fetch the task.
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back([task] { (*task)(); });
        }
        // The caller is blocked until f has finished, which is what lets f capture the test's
        // locals by reference. Call this from another thread than the host's, and before stop(),
        // or no loop is left to run the task.
        return answer.get();
    }

    // A second call returns at once, because the thread is no longer joinable. The loop sees the
    // flag after its current round, then closes the session.
    void stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
    }

    // Waits (on the host) until its table reads as given.
    bool waitForTable(const std::string& want, uint32_t ms = 3000) {
        // The wait runs as one task on the host's thread, where the host's table lives. The main
        // loop stands still meanwhile, so pumpUntil does the network updates in its place.
        return call([&] { return pumpUntil([&] { return table() == want; }, ms); });
    }

private:
    // The session belongs to the thread that uses it, so opening, every command, every update and
    // the final close all happen in here.
    void run() {
        TkNetworkSetHandler(recordingHandler);
        // Written before ready_ is set and not changed afterwards, so the test's thread can read
        // the plain bool without a lock.
        ok_ = openService() && TkNetworkCreateSession("race");
        ready_.set_value();
        while (!stopping_) {
            std::deque<std::function<void()>> now;
            {
                // The whole queue is taken in one swap and run outside the lock, so the test's
                // thread can queue further work while a task is running.
                std::lock_guard<std::mutex> lock(mutex_);
                now.swap(tasks_);
            }
            for (auto& task : now) task();
            TkNetworkUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Leaving on the host's thread is what ends the session for the clients. From another
        // thread this would close that thread's own session instead.
        closeAll();
    }

    std::thread thread_;
    std::promise<void> ready_;
    std::atomic<bool> stopping_{false};
    bool ok_ = false;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// Sets up the test's thread as the client machine and gives each test its own port. A HostMachine
// is a local of the test body, so it is gone before TearDown runs.
struct SessionTest : ::testing::Test {
    void SetUp() override {
        saved = PiGetEventHandler();
        PiSetEventHandler(realClock);
        HnNetSettingsReset();
        HnNetSettings* s = HnNetSettingsGet();
        s->port = nettest::FreePort();
        // A port of 0 means that none was found. The assertion ends the test before anything
        // listens.
        ASSERT_NE(s->port, 0);
        std::strcpy(s->searchAddress, "127.0.0.1");
        std::strcpy(s->bindAddress, "127.0.0.1");
        s->searchTimeoutMs = 300;
        s->connectTimeoutMs = 2000;
    }
    void TearDown() override {
        closeAll();
        HnNetSettingsReset();
        // The old handler comes back last, so that closing the session still runs against
        // realClock.
        PiSetEventHandler(saved);
    }

    // The client joins the host's session "race".
    bool join() {
        // The handler is set before the join, so a message that comes in with the first update is
        // already recorded.
        TkNetworkSetHandler(recordingHandler);
        if (!openService()) return false;
        NwSession* session = NwNetworkFindSession("race");
        return session && TkNetworkJoinSession(session);
    }

    PiEventHandler saved = nullptr;
};

TEST_F(SessionTest, AJoiningClientGetsTheTableAndItsOwnRecordOnBothMachines) {
    HostMachine host;
    ASSERT_TRUE(host.ok());
    // Three records are made and the middle one destroyed, which leaves a hole. The host answers
    // its own requests inside the send, so the slots are 1, 2 and 3 without any waiting.
    const uint32_t hostId = host.call([] {
        create("h1");
        create("h2");
        create("h3");
        TkPlayerDestroy(2);
        return TkNetworkGetLocalId();
    });
    const std::string hostOnly = host.call([] { return table(); });
    ASSERT_EQ(hostOnly, "1:" + std::to_string(hostId) + ":h1 - 3:" + std::to_string(hostId) + ":h3 ");

    EXPECT_EQ(NwNetworkFindSession("Race"), nullptr);  // names match exactly
    ASSERT_TRUE(join());
    EXPECT_EQ(TkNetworkGetHostId(), hostId);
    EXPECT_EQ(TkNetworkIsHost(), 0);
    EXPECT_NE(TkNetworkGetLocalId(), hostId);

    // This only asks; the answers come in during later updates. The count jumps from 1 to 3 when
    // record 3 arrives, because the client's table grows up to that slot with an empty entry at 2.
    ASSERT_EQ(TkPlayerRequestList(), 1);
    ASSERT_TRUE(pumpUntil([] { return TkPlayerGetTableCount() == 3; }));
    EXPECT_EQ(table(), hostOnly);  // created 1 and 3, the delete for 2 left a hole
    // The client is also sent a delete for slot 2, but it holds no record there, so its handler is
    // not told.
    EXPECT_EQ(tTold, (std::vector<std::string>{"4:1", "4:3"}));

    // The host hands out the lowest free slot, so the hole at 2 is filled before slot 4 would be
    // used.
    const uint32_t slot = create("client");
    EXPECT_EQ(slot, 2u);
    const std::string both = "1:" + std::to_string(hostId) + ":h1 2:" + std::to_string(TkNetworkGetLocalId()) +
                             ":client 3:" + std::to_string(hostId) + ":h3 ";
    EXPECT_EQ(table(), both);
    // The client has its grant already, while the host's table can only be read on the host's own
    // thread.
    EXPECT_TRUE(host.waitForTable(both));
    EXPECT_EQ(TkPlayerIsLocal(2), 1);
    EXPECT_EQ(TkPlayerIsRemote(1), 1);
    // Counts distinct owners and not records: the host owns 1 and 3, the client owns 2.
    EXPECT_EQ(TkPlayerCountOwners(), 2u);

    // A game message from the client reaches the host with the client's id.
    const uint32_t clientId = TkNetworkGetLocalId();
    uint8_t game[20] = {};
    // The dispatcher handles no message with id 30 itself, so it passes it on to the game's
    // handler. The other header fields may stay zero.
    put32(game + 8, 30);
    NwMessage envelope = {nwMSGAPPLICATION, hostId, clientId, game, sizeof game};
    ASSERT_EQ(TkNetworkSend(&envelope, 1), 1);
    EXPECT_TRUE(host.call([] {
        return pumpUntil([] { return !tTold.empty() && tTold.back() == "30"; });
    }));
}

TEST_F(SessionTest, ARefusingHostAnswersAtOnce) {
    HostMachine host;
    ASSERT_TRUE(host.ok());
    // Runs on the host's thread, because the flag is per thread and the host's handler reads its
    // own copy.
    host.call([] {
        tRefuse = true;
        return 0;
    });
    ASSERT_TRUE(join());
    const auto start = Clock::now();
    EXPECT_EQ(create("me"), 0u);
    // An unanswered request is given up after 5000 ms. Staying below 2000 shows that a refusal
    // came back and that the 0 is not a timeout.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(TkPlayerGetFirst(), 0u);
    // The text is empty rather than "- ": the handler is asked before the table grows, so a
    // refused request leaves no hole behind.
    EXPECT_EQ(host.call([] { return table(); }), "");
}

TEST_F(SessionTest, AClientLeavingTakesItsRecordsAlong) {
    HostMachine host;
    ASSERT_TRUE(host.ok());
    host.call([] { return create("host"); });
    ASSERT_TRUE(join());
    // The client never asked for the list and does not know of record 1. It still gets 2 and 3,
    // because the host numbers the slots from its own table.
    ASSERT_EQ(create("a"), 2u);
    ASSERT_EQ(create("b"), 3u);
    const uint32_t clientId = TkNetworkGetLocalId();
    const uint32_t hostId = TkNetworkGetHostId();
    ASSERT_TRUE(host.waitForTable("1:" + std::to_string(hostId) + ":host 2:" + std::to_string(clientId) + ":a 3:" +
                                  std::to_string(clientId) + ":b "));
    // Drops what the host noted for the earlier requests, so that the final list holds only what
    // the leaving causes.
    host.call([] {
        tTold.clear();
        return 0;
    });

    closeAll();
    // Records go but the table does not shrink, so the two slots read as holes.
    EXPECT_TRUE(host.waitForTable("1:" + std::to_string(hostId) + ":host - - "));
    // One delete is told per record, in slot order, although the client closed without destroying
    // anything itself.
    EXPECT_EQ(host.call([] { return tTold; }), (std::vector<std::string>{"1:2", "1:3"}));
}

// The inner block ends the host's life. The client's updates must return 1 before that and 0 after
// it.
TEST_F(SessionTest, TheHostLeavingEndsTheSessionOnTheClient) {
    {
        HostMachine host;
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(join());
        ASSERT_EQ(TkNetworkUpdate(), 1);
    }
    EXPECT_TRUE(pumpUntil([] { return TkNetworkUpdate() == 0; }));
    // Asked again, because a lost session stays lost even though the client has not closed it yet.
    EXPECT_EQ(TkNetworkUpdate(), 0);
}

TEST_F(SessionTest, AJoinFindsNoSessionOfAnotherPortOrWithoutAHost) {
    ASSERT_TRUE(openService());
    // The search itself succeeds with nobody answering; it is the list of sessions that stays
    // empty.
    EXPECT_EQ(NwNetworkFindSessions(), 1);
    EXPECT_EQ(NwNetworkGetSessionCount(), 0);
    EXPECT_EQ(NwNetworkFindSession("race"), nullptr);
    NwSession made = {"race", HnGuid{1, 2, 3, {4}}};
    EXPECT_EQ(TkNetworkJoinSession(&made), 0);  // no search found it
}

// A machine that speaks the service's packets by hand, to send what an
// honest one never would.
class RawPeer {
public:
    // Binds to a port the system picks, with room for one peer and two channels. The connect only
    // begins here and completes later inside service().
    explicit RawPeer(uint16_t port) {
        ENetAddress local;
        enet_address_set_host_ip(&local, "127.0.0.1");
        local.port = 0;
        host_ = enet_host_create(&local, 1, 2, 0, 0);
        ENetAddress remote;
        enet_address_set_host_ip(&remote, "127.0.0.1");
        remote.port = port;
        if (host_) peer_ = enet_host_connect(host_, &remote, 2, 0);
    }
    ~RawPeer() {
        if (host_) enet_host_destroy(host_);
    }

    // Connects and sends the join handshake; true once welcomed.
    bool join(const HnGuid& instance, const HnGuid& application = nwAPPLICATIONGUID) {
        // 33 bytes: the packet type, then two ids of 16 bytes each, at offsets 1 and 17.
        std::vector<uint8_t> packet(33);
        packet[0] = 1;
        HnGuidWrite(&packet[1], application);
        HnGuidWrite(&packet[17], instance);
        // ENet turns down a send on a peer that is not connected yet, so the handshake has to wait
        // for the connect event.
        if (!service([&] { return connected_; })) return false;
        send(packet);
        // A disconnect ends the wait as well, so a rejected join returns without using up the
        // whole time.
        return service([&] { return welcomed_ || gone_; }) && welcomed_;
    }
    // Asks for a player with the given data; its id, or 0.
    uint32_t createPlayer(const std::string& data) {
        // Type at 0, a 32-bit 1 at offset 1, a name field of 80 bytes at 5, the data size at 85
        // and the data from 89. The vector starts zeroed, which fills the rest of the name.
        std::vector<uint8_t> packet(1 + 4 + 80 + 4 + data.size());
        packet[0] = 5;
        put32(&packet[1], 1);
        std::memcpy(&packet[5], "Raw", 3);
        put32(&packet[85], uint32_t(data.size()));
        std::memcpy(&packet[89], data.data(), data.size());
        send(packet);
        // A granted id is kept and not reset, so use one RawPeer for one player.
        service([&] { return granted_ != 0; });
        return granted_;
    }
    // Reliable packets share channel 0, where ENet keeps them in order, and the others use channel
    // 1. The flush sends at once instead of at the next service call.
    void send(const std::vector<uint8_t>& bytes, bool reliable = true) {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(peer_, reliable ? 0 : 1, packet);
        enet_host_flush(host_);
    }
    // An application message with the sender it names.
    void sendApp(uint32_t from, uint32_t to, const std::vector<uint8_t>& payload) {
        // Nine bytes come before the payload: the type, then the claimed sender and the receiver.
        // The sender is whatever the caller says, which need not be the id this machine was given.
        std::vector<uint8_t> packet(9 + payload.size());
        packet[0] = 7;
        put32(&packet[1], from);
        put32(&packet[5], to);
        if (!payload.empty()) std::memcpy(&packet[9], payload.data(), payload.size());
        send(packet);
    }
    // Tests the condition before the first wait, so one that already holds costs nothing. A
    // condition that is always false simply services the connection for the whole time.
    bool service(const std::function<bool()>& done, uint32_t ms = 2000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done() && Clock::now() < end) {
            ENetEvent event;
            if (enet_host_service(host_, &event, 5) <= 0) continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) gone_ = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                const uint8_t* p = event.packet->data;
                // Replies are told apart by both length and first byte: a single 2 is the welcome,
                // and nine bytes starting with 6 carry the new player's id at offset 5.
                if (event.packet->dataLength == 1 && p[0] == 2) welcomed_ = true;
                if (event.packet->dataLength == 9 && p[0] == 6) granted_ = get32(p + 5);
                // ENet hands a received packet over to the caller, who has to destroy it.
                enet_packet_destroy(event.packet);
            }
        }
        return done();
    }
    bool gone() const { return gone_; }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool welcomed_ = false;
    bool gone_ = false;
    uint32_t granted_ = 0;
};

// The size field is passed apart from the data, so a message can claim more or fewer bytes than it
// carries.
std::vector<uint8_t> recordMessage(uint32_t id, uint32_t owner, uint32_t slot, uint32_t sequence,
                                   const std::string& data, uint32_t sizeField) {
    // 28 bytes of fields, then the data. The serial and the time at offsets 0 and 4 stay zero.
    std::vector<uint8_t> m(28 + data.size());
    put32(&m[8], id);
    put32(&m[12], owner);
    put32(&m[16], slot);
    put32(&m[20], sequence);
    put32(&m[24], sizeField);
    std::memcpy(m.data() + 28, data.data(), data.size());
    return m;
}
// The honest form: sequence 0 and a size field that matches the data.
std::vector<uint8_t> recordMessage(uint32_t id, uint32_t owner, uint32_t slot, const std::string& data) {
    return recordMessage(id, owner, slot, 0, data, uint32_t(data.size()));
}
std::vector<uint8_t> deleteMessage(uint32_t slot) {
    std::vector<uint8_t> m(16);
    put32(&m[8], tkMSGDELETE);
    put32(&m[12], slot);
    return m;
}

TEST_F(SessionTest, AHostileClientsForgeriesLeaveBothTablesAlone) {
    HostMachine host;
    ASSERT_TRUE(host.ok());
    host.call([] { return create("host"); });
    ASSERT_TRUE(join());
    ASSERT_EQ(TkPlayerRequestList(), 1);
    ASSERT_TRUE(pumpUntil([] { return TkPlayerGetFirst() == 1; }));
    ASSERT_EQ(create("honest"), 2u);
    const uint32_t hostId = TkNetworkGetHostId();
    const uint32_t honestId = TkNetworkGetLocalId();
    const std::string both = table();
    ASSERT_TRUE(host.waitForTable(both));
    const NwSession* session = NwNetworkGetSession(0);
    ASSERT_NE(session, nullptr);

    // A machine with the wrong session is shown the door.
    {
        RawPeer stranger(HnNetSettingsGet()->port);
        HnGuid other = session->instance;
        // One flipped bit is enough: the application id is right and only the session's instance
        // differs.
        other.data1 ^= 1;
        EXPECT_FALSE(stranger.join(other));
        EXPECT_TRUE(stranger.service([&] { return stranger.gone(); }));
    }

    RawPeer raw(HnNetSettingsGet()->port);
    ASSERT_TRUE(raw.join(session->instance));
    // The length is given because the text holds zero bytes. It reads as 1, the value that a
    // joining client attaches to its player.
    const uint32_t rawId = raw.createPlayer(std::string("\1\0\0\0", 4));
    ASSERT_NE(rawId, 0u);
    host.call([] {
        tTold.clear();
        return 0;
    });
    tTold.clear();

    std::vector<uint8_t> shortDelete = deleteMessage(2);
    // Cut to the 12 header bytes, so the message still names the delete id but has no slot to
    // read.
    shortDelete.resize(12);
    // Here from is the sender the message claims to have, and a to of 0 addresses every machine.
    struct Case {
        const char* what;
        uint32_t from, to;
        std::vector<uint8_t> payload;
    };
    // Some cases would pass the dispatcher's own checks if they arrived under the name they claim:
    // a delete of slot 2 from hostId is one it obeys. The tables stay as they are only if the
    // layer below refuses the false sender. The size cases use 3 bytes of data, so 70000 and 1 are
    // both wrong.
    const Case cases[] = {
        {"created for all", rawId, 0, recordMessage(tkMSGCREATED, rawId, 5, "forged")},
        {"created in the host's name", hostId, 0, recordMessage(tkMSGCREATED, rawId, 5, "forged")},
        {"created over the honest record", hostId, honestId, recordMessage(tkMSGCREATED, rawId, 2, "mine")},
        {"delete of the host's record", rawId, 0, deleteMessage(1)},
        {"delete in the host's name", hostId, 0, deleteMessage(2)},
        {"delete in the honest owner's name", honestId, 0, deleteMessage(2)},
        {"refused in the host's name", hostId, honestId, recordMessage(tkMSGREFUSED, honestId, 0, 1, "", 0)},
        {"list request to the client", rawId, honestId, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
        {"a short delete", rawId, 0, shortDelete},
        {"a payload of 5 bytes", rawId, 0, std::vector<uint8_t>(5, 1)},
        {"an empty payload", rawId, 0, std::vector<uint8_t>()},
        {"created for slot 0", hostId, 0, recordMessage(tkMSGCREATED, rawId, 0, "x")},
        {"created for slot 1000000", hostId, 0, recordMessage(tkMSGCREATED, rawId, 1000000, "x")},
        {"a request whose n is too large", rawId, hostId, recordMessage(tkMSGCREATEREQUEST, rawId, 0, 1, "abc", 70000)},
        {"a request whose n is too small", rawId, hostId, recordMessage(tkMSGCREATEREQUEST, rawId, 0, 1, "abc", 1)},
        {"a request with 1025 bytes of data", rawId, hostId, recordMessage(tkMSGCREATEREQUEST, rawId, 0, std::string(1025, 'd'))},
        {"a message to nobody", rawId, 999, recordMessage(tkMSGCREATED, rawId, 5, "x")},
    };
    for (const Case& c : cases) raw.sendApp(c.from, c.to, c.payload);
    // Packets no machine sends: unknown type, empty, short application
    // message, a second join, a player request whose size is a lie.
    raw.send({99, 1, 2, 3});
    raw.send({});
    raw.send({7, 1, 2});
    raw.send(std::vector<uint8_t>(33, 1));
    // Claims 500 bytes of player data and carries 2.
    std::vector<uint8_t> lying(1 + 4 + 80 + 4 + 2);
    lying[0] = 5;
    put32(&lying[85], 500);
    raw.send(lying);
    // Then a marker that the honest machines take, so that everything
    // before it has been handled.
    uint8_t marker[12] = {};
    put32(marker + 8, 40);
    raw.sendApp(rawId, 0, std::vector<uint8_t>(marker, marker + 12));
    // The condition never holds, so this services the connection for the full 100 ms and gets the
    // queued packets out.
    raw.service([] { return false; }, 100);

    // The marker went out last on the ordered channel, so once it shows up the earlier packets
    // have been dealt with.
    ASSERT_TRUE(pumpUntil([] { return !tTold.empty() && tTold.back() == "40"; }));
    EXPECT_TRUE(host.call([] { return pumpUntil([] { return !tTold.empty() && tTold.back() == "40"; }); }));
    EXPECT_EQ(table(), both);
    EXPECT_EQ(host.call([] { return table(); }), both);
    // Exactly one entry: the client's game heard of none of the forged messages.
    EXPECT_EQ(tTold, (std::vector<std::string>{"40"}));
    // Nothing else reached the host's game (the oversized request was refused unasked).
    EXPECT_EQ(host.call([] { return tTold; }), (std::vector<std::string>{"40"}));
    // Bad packets must not cost the session either; it is still alive.
    EXPECT_EQ(TkNetworkUpdate(), 1);

    // A request naming another machine as the owner is granted to the sender.
    raw.sendApp(rawId, hostId, recordMessage(tkMSGCREATEREQUEST, honestId, 0, "spoof"));
    raw.service([] { return false; }, 50);
    // Slots 1 and 2 are taken, so the grant lands in 3 and reaches this client through the host's
    // broadcast.
    ASSERT_TRUE(pumpUntil([] { return TkPlayerGetOwner(3) != 0; }));
    EXPECT_EQ(TkPlayerGetOwner(3), rawId);
    EXPECT_EQ(host.call([] { return TkPlayerGetOwner(3); }), rawId);
}

TEST_F(SessionTest, AClientPosingAsTheHostIsNotTakenForIt) {
    HostMachine host;
    ASSERT_TRUE(host.ok());
    const uint32_t hostId = host.call([] { return TkNetworkGetLocalId(); });
    ASSERT_TRUE(openService());
    NwSession* session = NwNetworkFindSession("race");
    ASSERT_NE(session, nullptr);
    // A machine whose session player carries the host's data, made after
    // the host's, so that it is listed last.
    RawPeer poser(HnNetSettingsGet()->port);
    ASSERT_TRUE(poser.join(session->instance));
    // Four zero bytes are what the host attaches to its own player, so the data alone cannot tell
    // the two apart.
    const uint32_t poserId = poser.createPlayer(std::string("\0\0\0\0", 4));
    ASSERT_NE(poserId, 0u);
    // Checks the setup: the poser must come after the host, since the search for the host keeps
    // the last match.
    ASSERT_GT(poserId, hostId);
    TkNetworkSetHandler(recordingHandler);
    ASSERT_EQ(TkNetworkJoinSession(session), 1);
    EXPECT_EQ(TkNetworkGetHostId(), hostId);
}

TEST_F(SessionTest, AClientInAChildProcessJoinsAndIsGranted) {
    // The host on this thread; the client forks before any thread starts.
    fflush(nullptr);
    // The child blocks on this pipe until the parent has its session up; otherwise its search
    // could run too early.
    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child drops its own copy of the write end, since read reports end of file only when
        // every copy is closed.
        close(toChild[1]);
        char go = 0;
        if (read(toChild[0], &go, 1) != 1) _exit(10);
        // The exit code names the step that failed, because assertions in the child would not
        // reach the parent's test run.
        int code = 0;
        if (!join()) code = 11;
        else if (!TkPlayerRequestList() || !pumpUntil([] { return TkPlayerGetFirst() == 1; })) code = 14;
        else if (create("far") != 2) code = 12;
        else if (TkPlayerCountOwners() != 2) code = 13;
        closeAll();
        // Leaves without running exit handlers or the rest of the test program a second time.
        _exit(code);
    }
    close(toChild[0]);
    TkNetworkSetHandler(recordingHandler);
    ASSERT_TRUE(openService());
    ASSERT_EQ(TkNetworkCreateSession("race"), 1);
    // Made before the signal, so the child finds record 1 in the list and gets slot 2 for its own.
    ASSERT_EQ(create("near"), 1u);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    close(toChild[1]);
    int status = -1;
    // The parent is the host and has to keep pumping while it waits, or the child's join and
    // request would go unanswered. WNOHANG makes each look at the child return at once.
    const bool ended = pumpUntil(
        [&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
        // A child that overran the 10 seconds is killed and then reaped, so it does not outlive
        // the test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's record came and went with it.
    EXPECT_TRUE(pumpUntil([] { return TkPlayerGetNext(1) == 0 && tTold.size() >= 4; }));
    // Two requests, "near" and "far", then created and delete for slot 2. Nothing is told for the
    // creation of slot 1, because a machine's own grant goes to the waiting TkPlayerCreate and not
    // to the handler.
    EXPECT_EQ(tTold, (std::vector<std::string>{"0:0", "0:0", "4:2", "1:2"}));
}

}  // namespace
