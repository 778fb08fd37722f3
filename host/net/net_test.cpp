// The ENet session service on 127.0.0.1: a host on a second thread that
// sends every application message back to its sender, and a client here.
#include "host/net/net.h"

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/net/testing/free_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs a host and a client as two HnPlay objects in one process, over UDP on the loopback address,
// and checks searching, joining, player flags and data, echoed messages and refused calls. The
// fixture picks the port before an object is made, since the settings are shared by the whole
// process. An EchoHost then opens its session on a second thread and reports back before its
// constructor returns, so a test can search and join straight after. The client stays on the
// test's thread, which keeps each object on the thread that made it.
const HnGuid kApp = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kApp in the last digit of data1 alone, so a match that skipped that field would
// confuse the two.
const HnGuid kOtherApp = {0x11111112, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

std::unique_ptr<HnPlay> initialised() {
    std::unique_ptr<HnPlay> play(HnPlayCreate());
    if (!play) return nullptr;
    struct Found {
        std::vector<uint8_t> data;
    } found;
    play->EnumConnections(&kApp, [](const HnConnection* c, void* user) {
        auto* f = static_cast<Found*>(user);
        const uint8_t* bytes = static_cast<const uint8_t*>(c->data);
        f->data.assign(bytes, bytes + c->size);
        // Nonzero goes on to the next connection. assign replaces what an earlier call stored, so
        // of several connections the last one offered is used.
        return 1;
    }, &found);
    if (play->InitializeConnection(found.data.data(), uint32_t(found.data.size())) != hnOK) return nullptr;
    return play;
}

// The host: makes its session and its player, then echoes.
class EchoHost {
public:
    // Blocks until the thread has set ready, so ok() and id() hold their final values once the
    // object exists.
    explicit EchoHost(const std::string& name) {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, name, &ready] {
            std::unique_ptr<HnPlay> play = initialised();
            HnSessionDesc desc{};
            desc.application = kApp;
            // A name of 80 characters or more fills the array without a terminator; the next line
            // then cuts it to 79.
            std::strncpy(desc.name, name.c_str(), sizeof desc.name);
            desc.name[sizeof desc.name - 1] = '\0';
            uint32_t id = 0;
            const uint8_t data[4] = {0, 0, 0, 0};
            // The second Open has to be refused while the first session is open. The chain stops
            // at the first failure, so the player is made only after both results were right.
            const bool ok = play && play->Open(&desc, hnOPENCREATE) == hnOK &&
                            play->Open(&desc, hnOPENCREATE) == hnERRALREADYOPEN &&
                            play->CreatePlayer(&id, "Server", data, 4) == hnOK;
            id_ = id;
            ready.set_value(ok);
            if (!ok) return;
            std::vector<uint8_t> buffer(hnMAXPACKET);
            while (!stop_) {
                uint32_t from = 0, to = 0, size = uint32_t(buffer.size());
                // size goes in as the room in the buffer and comes out as the message's length, so
                // it is set afresh on each turn. A failure of whatever kind just waits and tries
                // again; stop_ alone ends the loop.
                if (play->Receive(&from, &to, 0, buffer.data(), &size) != hnOK) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // Sender 0 marks a system message. Echoing it would send to 0, which means every
                // player.
                if (from != 0) play->Send(id, from, hnSENDGUARANTEED, buffer.data(), size);
            }
            play->Close();
        });
        ok_ = started.get();
    }
    // The join is needed even when the start failed and the thread has already returned:
    // destroying a joinable std::thread ends the process.
    ~EchoHost() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }
    uint32_t id() const { return id_; }

private:
    // Started in the constructor's body, when stop_ and id_ below are already initialised for the
    // thread to use.
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> id_{0};
    bool ok_ = false;
};

struct Found {
    std::vector<std::pair<std::string, HnGuid>> sessions;
};
// Copies the name and the GUID, so the results outlive the search. Returning 1 keeps the search
// going, so a second answer would show up in the count.
int addFound(const char* name, const HnGuid* instance, void* user) {
    static_cast<Found*>(user)->sessions.push_back({name, *instance});
    return 1;
}

struct HnNetTest : ::testing::Test {
    void SetUp() override {
        HnNetSettingsReset();
        HnNetSettings* s = HnNetSettingsGet();
        s->port = nettest::FreePort();
        ASSERT_NE(s->port, 0);
        std::strcpy(s->bindAddress, "127.0.0.1");
        s->searchTimeoutMs = 300;
        s->connectTimeoutMs = 2000;
    }
    void TearDown() override { HnNetSettingsReset(); }

    // A client joined to the only session found.
    std::unique_ptr<HnPlay> joined(uint32_t* id) {
        std::unique_ptr<HnPlay> play = initialised();
        Found found;
        // Time-out 0 takes the 300 ms of SetUp. Exactly one session must answer, or the join would
        // be to a session picked by chance.
        if (!play || play->EnumSessions(&kApp, 0, addFound, &found) != hnOK || found.sessions.size() != 1)
            return nullptr;
        HnSessionDesc desc{};
        desc.application = kApp;
        // The instance comes from a search by this same object; Open refuses one that no search
        // found.
        desc.instance = found.sessions[0].second;
        const uint8_t data[4] = {1, 0, 0, 0};
        if (play->Open(&desc, hnOPENJOIN) != hnOK || play->CreatePlayer(id, "Client", data, 4) != hnOK)
            return nullptr;
        return play;
    }
};

TEST_F(HnNetTest, ASearchFindsTheSessionOfItsApplicationOnly) {
    const std::string longName(100, 'r');
    EchoHost host(longName);
    ASSERT_TRUE(host.ok());
    std::unique_ptr<HnPlay> play = initialised();
    ASSERT_TRUE(play);
    Found other;
    // The host is already up here, and the next search finds it, so an empty result means the
    // application was told apart and not that nobody answered.
    EXPECT_EQ(play->EnumSessions(&kOtherApp, 0, addFound, &other), hnOK);
    EXPECT_TRUE(other.sessions.empty());
    Found found;
    EXPECT_EQ(play->EnumSessions(&kApp, 0, addFound, &found), hnOK);
    ASSERT_EQ(found.sessions.size(), 1u);
    EXPECT_EQ(found.sessions[0].first, longName.substr(0, 79));
    // A join of a session that no search found fails at once.
    HnSessionDesc desc{};
    desc.application = kApp;
    desc.instance = kOtherApp;
    EXPECT_EQ(play->Open(&desc, hnOPENJOIN), hnERRNOSESSIONS);
}

TEST_F(HnNetTest, NothingWorksBeforeTheConnectionIsInitialised) {
    std::unique_ptr<HnPlay> play(HnPlayCreate());
    HnSessionDesc desc{};
    uint32_t id = 0, from = 0, to = 0, size = 0;
    EXPECT_EQ(play->Open(&desc, hnOPENCREATE), hnERRNOCONNECTION);
    EXPECT_EQ(play->CreatePlayer(&id, "x", nullptr, 0), hnERRNOCONNECTION);
    EXPECT_EQ(play->Receive(&from, &to, 0, nullptr, &size), hnERRNOCONNECTION);
    EXPECT_EQ(play->Close(), hnERRNOCONNECTION);
    const uint8_t wrong[20] = {};
    EXPECT_EQ(play->InitializeConnection(wrong, sizeof wrong), hnERRINVALIDPARAMS);
}

TEST_F(HnNetTest, MessagesCrossWholeUpToTheLargestPayload) {
    EchoHost host("echo");
    ASSERT_TRUE(host.ok());
    uint32_t id = 0;
    std::unique_ptr<HnPlay> client = joined(&id);
    ASSERT_TRUE(client);
    ASSERT_NE(id, 0u);
    ASSERT_NE(id, host.id());

    // The host's player: made on the host, not local here; ours is local.
    uint32_t flags = 0;
    ASSERT_EQ(client->GetPlayerFlags(host.id(), &flags), hnOK);
    EXPECT_EQ(flags, uint32_t(hnPLAYERHOSTMACHINE));
    ASSERT_EQ(client->GetPlayerFlags(id, &flags), hnOK);
    EXPECT_EQ(flags, uint32_t(hnPLAYERLOCAL));
    // Filled with 9 so that the 0 read back below shows the host's data was really copied in.
    uint8_t data[8] = {9, 9, 9, 9};
    uint32_t size = 2;
    EXPECT_EQ(client->GetPlayerData(host.id(), data, &size), hnERRBUFFERTOOSMALL);
    EXPECT_EQ(size, 4u);
    size = sizeof data;
    ASSERT_EQ(client->GetPlayerData(host.id(), data, &size), hnOK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[0], 0);

    // 600 bytes do not fit the 512-byte buffer below, so both lengths go through the too-small
    // path; hnMAXPAYLOAD is 8192 - 9 = 8183.
    for (uint32_t length : {600u, hnMAXPAYLOAD}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> out(length);
        for (uint32_t i = 0; i < length; ++i) out[i] = uint8_t(i * 13 + 1);
        ASSERT_EQ(client->Send(id, host.id(), hnSENDGUARANTEED, out.data(), length), hnOK);
        std::vector<uint8_t> in(512);
        uint32_t from = 0, to = 0, got = 0;
        int32_t result = hnERRNOMESSAGES;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            got = uint32_t(in.size());
            result = client->Receive(&from, &to, 0, in.data(), &got);
            // A message that does not fit stays queued and got holds its size, so the next turn
            // takes it whole.
            if (result == hnERRBUFFERTOOSMALL) in.resize(got);
            if (result == hnOK && from != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(result, hnOK);
        EXPECT_EQ(from, host.id());
        EXPECT_EQ(to, id);
        ASSERT_EQ(got, length);
        EXPECT_EQ(std::memcmp(in.data(), out.data(), length), 0);
    }
    // 8184 bytes, one more than may be sent.
    std::vector<uint8_t> tooBig(hnMAXPAYLOAD + 1);
    EXPECT_EQ(client->Send(id, host.id(), 0, tooBig.data(), uint32_t(tooBig.size())), hnERRINVALIDPARAMS);
    // Only this machine's players send from here.
    EXPECT_EQ(client->Send(host.id(), 0, 0, data, 4), hnERRINVALIDPLAYER);
    EXPECT_EQ(client->Send(id, 12345, 0, data, 4), hnERRINVALIDPLAYER);
}

}  // namespace
