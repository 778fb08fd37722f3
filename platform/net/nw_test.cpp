// The service layer over a scripted network object: the service list, the
// session search, the envelope of received messages, serial numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/net/nw.h"

namespace {

struct Queued {
    uint32_t from, to;
    std::vector<uint8_t> bytes;  // for a system message: the HnSystemMessage
};

// What the scripted objects answer and what they record. It is shared rather than kept in an
// object because the layer makes and deletes those objects itself, and the tests never hold one.
struct Script {
    std::vector<std::string> connections;  // a name starting with '!' fails its initialisation
    std::vector<std::pair<std::string, HnGuid>> sessions;
    std::deque<Queued> queue;
    int32_t receiveError = hnOK;  // answered instead of the queue when set
    int32_t alive = 0;            // objects in existence
    int32_t searches = 0;
    uint32_t lastEnumFilter = 99;
    bool failCreate = false;
};
Script gScript;

// Stands in for the host's network object. Counting in the constructor and destructor lets a test
// see an object the layer forgot to delete.
class Scripted final : public HnPlay {
public:
    Scripted() { ++gScript.alive; }
    ~Scripted() override { --gScript.alive; }
    int32_t EnumConnections(const HnGuid* application, HnEnumConnectionsFn fn, void* user) override {
        EXPECT_TRUE(HnGuidEqual(*application, nwAPPLICATIONGUID));
        for (size_t i = 0; i < gScript.connections.size(); ++i) {
            const std::string& name = gScript.connections[i];
            // The first field is the position counted from 1, so a service can still be recognised
            // after others before it were dropped.
            const HnGuid provider = {uint32_t(i + 1), 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
            // The name doubles as the connection data, without its terminator. That is how the
            // leading '!' gets to InitializeConnection, which sees only the data.
            const HnConnection c = {name.c_str(), provider, name.c_str(), uint32_t(name.size())};
            if (!fn(&c, user)) break;
        }
        return hnOK;
    }
    int32_t InitializeConnection(const void* data, uint32_t size) override {
        // The size is tested first, so empty data is never read and counts as a success.
        return size && static_cast<const char*>(data)[0] == '!' ? hnERRGENERIC : hnOK;
    }
    int32_t EnumSessions(const HnGuid*, uint32_t, HnEnumSessionsFn fn, void* user) override {
        ++gScript.searches;
        for (auto& s : gScript.sessions)
            if (!fn(s.first.c_str(), &s.second, user)) break;
        return hnOK;
    }
    int32_t Open(const HnSessionDesc*, uint32_t) override { return hnOK; }
    int32_t Close() override { return hnOK; }
    int32_t CreatePlayer(uint32_t* id, const char*, const void*, uint32_t) override {
        *id = 5;
        return hnOK;
    }
    int32_t EnumPlayers(uint32_t filter, HnEnumPlayersFn fn, void* user) override {
        gScript.lastEnumFilter = filter;
        // Refuses both bits together before calling back, so a test can tell a refused filter from
        // an empty list.
        if (filter == (hnENUMLOCAL | hnENUMREMOTE)) return hnERRINVALIDPARAMS;
        fn(5, user);
        fn(6, user);
        return hnOK;
    }
    int32_t GetPlayerData(uint32_t, void*, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetPlayerFlags(uint32_t, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetMessageCount(uint32_t, uint32_t* count) override {
        *count = uint32_t(gScript.queue.size());
        return hnOK;
    }
    // Ignores the filters and hands out messages in the order queued. When the buffer is too small
    // it reports the needed size and leaves the message at the front, so the layer's second try
    // gets the same one.
    int32_t Receive(uint32_t* from, uint32_t* to, uint32_t, void* data, uint32_t* size) override {
        if (gScript.receiveError != hnOK) return gScript.receiveError;
        if (gScript.queue.empty()) return hnERRNOMESSAGES;
        const Queued& q = gScript.queue.front();
        if (*size < q.bytes.size()) {
            *size = uint32_t(q.bytes.size());
            return hnERRBUFFERTOOSMALL;
        }
        std::memcpy(data, q.bytes.data(), q.bytes.size());
        *size = uint32_t(q.bytes.size());
        *from = q.from;
        *to = q.to;
        gScript.queue.pop_front();
        return hnOK;
    }
    int32_t Send(uint32_t, uint32_t, uint32_t, const void*, uint32_t) override { return hnOK; }
};
// Answering null plays a host that cannot make its object.
HnPlay* makeScripted() { return gScript.failCreate ? nullptr : new Scripted(); }

// Sender 0 makes the layer treat the bytes as a system message.
void queueSystem(uint32_t type, uint32_t player, uint32_t count, const char* name) {
    HnSystemMessage m{};
    m.type = type;
    m.player = player;
    m.playerCount = count;
    // Copies at most one byte less than the field holds, and the structure starts zeroed, so the
    // name always ends in a terminator.
    std::strncpy(m.name, name, sizeof m.name - 1);
    Queued q{0, 0, std::vector<uint8_t>(sizeof m)};
    std::memcpy(q.bytes.data(), &m, sizeof m);
    gScript.queue.push_back(q);
}

struct NwTest : ::testing::Test {
    void SetUp() override {
        // A fresh script also sets the count of living objects back to 0, which the check in
        // TearDown relies on.
        gScript = Script{};
        HnPlaySetMaker(makeScripted);
    }
    void TearDown() override {
        // Closes before counting, because a service still running at the end of a test owns an
        // object. After this, anything still alive was leaked.
        NwNetworkClose();
        EXPECT_EQ(gScript.alive, 0);
        HnPlaySetMaker(nullptr);
    }
    // An ASSERT leaves only the function it is in, so after a failed open here the test body still
    // runs on.
    void openWith(std::vector<std::string> connections) {
        gScript.connections = std::move(connections);
        ASSERT_EQ(NwNetworkOpen(), 1);
    }
    // Starts the first service that survived the open, not the first one scripted.
    void start() { ASSERT_EQ(NwNetworkStartService(NwNetworkGetService(0)), 1); }
};

TEST_F(NwTest, WithoutConnectionsTheListIsEmpty) {
    openWith({});
    EXPECT_EQ(NwNetworkGetServiceCount(), 0);
    EXPECT_EQ(NwNetworkFindService("TCP/IP"), nullptr);
    EXPECT_EQ(NwNetworkGetService(0), nullptr);
    EXPECT_EQ(NwNetworkStartService(nullptr), 0);
}

// Five connections go in and the two with '!' fall out, leaving "TCP/IP Link", the long name and
// "IPX" at 0, 1 and 2. The name of 85 characters comes back with 79, which leaves one byte of the
// 80 for the terminator.
TEST_F(NwTest, ServicesThatFailTheirInitialisationAreDroppedAndNamesCut) {
    const std::string longName(85, 'n');
    openWith({"!Modem", "TCP/IP Link", "!Serial", longName, "IPX"});
    ASSERT_EQ(NwNetworkGetServiceCount(), 3);
    EXPECT_STREQ(NwNetworkGetServiceName(NwNetworkGetService(0)), "TCP/IP Link");
    EXPECT_EQ(NwNetworkGetServiceName(NwNetworkGetService(1)), longName.substr(0, 79));
    EXPECT_STREQ(NwNetworkGetService(2)->name, "IPX");
    EXPECT_EQ(NwNetworkGetService(-1), nullptr);
    EXPECT_EQ(NwNetworkGetService(3), nullptr);
    // The provider and a copy of the connection data.
    const NwService* ipx = NwNetworkGetService(2);
    // "IPX" was the fifth connection listed, so its provider still says 5 although it is now at
    // index 2.
    EXPECT_EQ(ipx->provider.data1, 5u);
    EXPECT_EQ(ipx->connectionSize, 3u);
    EXPECT_EQ(std::memcmp(ipx->connectionData, "IPX", 3), 0);

    // Letter case doesn't matter, but the whole name must match: "IP" is part of two names and
    // finds neither.
    EXPECT_EQ(NwNetworkFindService("tcp/ip LINK"), NwNetworkGetService(0));
    EXPECT_EQ(NwNetworkFindService("ipx"), NwNetworkGetService(2));
    EXPECT_EQ(NwNetworkFindService("Modem"), nullptr);
    EXPECT_EQ(NwNetworkFindService("IP"), nullptr);
}

// The buffer and both arrays exist by the time the object cannot be made, so the failing open has
// to give them back; the count of 0 shows the service list is gone.
TEST_F(NwTest, AnOpenThatCannotMakeItsObjectFails) {
    gScript.failCreate = true;
    EXPECT_EQ(NwNetworkOpen(), 0);
    EXPECT_EQ(NwNetworkGetServiceCount(), 0);
}

TEST_F(NwTest, ASecondServiceCannotStartWhileOneRunsAndTheCloseStopsIt) {
    openWith({"A", "B"});
    start();
    EXPECT_EQ(gScript.alive, 1);
    // Refused before any object is made, so the count of living objects stays at 1 and the first
    // service keeps working.
    EXPECT_EQ(NwNetworkStartService(NwNetworkGetService(1)), 0);
    EXPECT_EQ(gScript.alive, 1);
    EXPECT_EQ(NwNetworkCreatePlayer("p", nullptr, 0), 5u);  // the first still works
    NwNetworkStopService();
    EXPECT_EQ(gScript.alive, 0);
    EXPECT_EQ(NwNetworkCreatePlayer("p", nullptr, 0), 0u);
    // Left running on purpose: the close that follows must delete its object without a stop from
    // the test.
    EXPECT_EQ(NwNetworkStartService(NwNetworkGetService(1)), 1);
    NwNetworkClose();
    EXPECT_EQ(gScript.alive, 0);
}

TEST_F(NwTest, SessionsAreSearchedAfreshAndFoundByTheirExactName) {
    openWith({"A"});
    EXPECT_EQ(NwNetworkFindSessions(), 0);  // no service started
    start();
    const std::string longName(90, 's');
    // The first field of each instance, 7 and 8, tells the two sessions apart.
    gScript.sessions = {{"Evening Race", HnGuid{7, 0, 0, {}}}, {longName, HnGuid{8, 0, 0, {}}}};
    ASSERT_EQ(NwNetworkFindSessions(), 1);
    ASSERT_EQ(NwNetworkGetSessionCount(), 2);
    EXPECT_EQ(NwNetworkGetSessionName(NwNetworkGetSession(1)), longName.substr(0, 79));
    EXPECT_EQ(NwNetworkGetSession(2), nullptr);
    // The wrong letter case finds nothing but still runs a search, so the count is taken only
    // after it.
    EXPECT_EQ(NwNetworkFindSession("evening race"), nullptr);
    const int32_t searches = gScript.searches;
    NwSession* found = NwNetworkFindSession("Evening Race");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->instance.data1, 7u);
    // Exactly one more search shows that the find asked the host again and did not use the list
    // from before.
    EXPECT_EQ(gScript.searches, searches + 1);
    gScript.sessions.clear();
    EXPECT_EQ(NwNetworkFindSession("Evening Race"), nullptr);
    // The failed find also emptied the list, so the session that has gone does not linger in it.
    EXPECT_EQ(NwNetworkGetSessionCount(), 0);
}

// Three numbers are drawn before the close, so a serial that carried over would come back as 3
// instead of 0.
TEST_F(NwTest, SerialsStartAtZeroWithEachOpen) {
    openWith({"A"});
    EXPECT_EQ(NwNetworkNextSerial(), 0u);
    EXPECT_EQ(NwNetworkNextSerial(), 1u);
    EXPECT_EQ(NwNetworkNextSerial(), 2u);
    NwNetworkClose();
    openWith({"A"});
    EXPECT_EQ(NwNetworkNextSerial(), 0u);
}

TEST_F(NwTest, ALargeMessageGrowsTheBufferAndArrivesWhole) {
    openWith({"A"});
    start();
    EXPECT_EQ(_nwReceiveCapacity(), nwRECEIVESTART);
    std::vector<uint8_t> big(600);
    // A changing pattern, since equal bytes would hide a shifted or partly copied payload. Values
    // wrap at 256: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    gScript.queue.push_back({9, 0, big});
    gScript.queue.push_back({9, 3, {1, 2, 3}});
    NwMessage m{};
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGAPPLICATION));
    EXPECT_EQ(m.from, 9u);
    EXPECT_EQ(m.to, 0u);
    ASSERT_EQ(m.size, 600u);
    EXPECT_EQ(std::memcmp(m.data, big.data(), 600), 0);
    // 600 bytes don't fit the first 512, so the first try fails, the buffer grows to exactly the
    // size asked for and the second try succeeds within the same call.
    EXPECT_EQ(_nwReceiveCapacity(), 600u);
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.size, 3u);
    EXPECT_EQ(m.to, 3u);
    EXPECT_EQ(_nwReceiveCapacity(), 600u);  // never shrinks
    EXPECT_EQ(NwNetworkReceive(&m, 0), 0);

    // Past the largest packet the buffer stays as it is and nothing comes.
    gScript.queue.push_back({9, 0, std::vector<uint8_t>(nwRECEIVEMAX + 1)});
    // One byte over the limit is refused without growing. The message stays at the front of the
    // script's queue, so it has to be cleared before the next case.
    EXPECT_EQ(NwNetworkReceive(&m, 0), 0);
    EXPECT_EQ(_nwReceiveCapacity(), 600u);
    gScript.queue.clear();
    gScript.queue.push_back({9, 0, std::vector<uint8_t>(nwRECEIVEMAX)});
    // A packet of exactly the largest size is still accepted.
    EXPECT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.size, nwRECEIVEMAX);

    gScript.receiveError = hnERRCONNECTIONLOST;  // any other error ends the call
    // A message is waiting, so the 0 below comes from the error and not from an empty queue.
    gScript.queue.push_back({9, 0, {1}});
    EXPECT_EQ(NwNetworkReceive(&m, 0), 0);
}

// One message of each kind is queued and read back in order. Each payload is checked before the
// next receive, because the layer reuses its records and its one name buffer.
TEST_F(NwTest, SystemMessagesBecomeTheirKinds) {
    openWith({"A"});
    start();
    queueSystem(hnSYSOTHER, 1, 0, "");  // skipped
    queueSystem(hnSYSCREATEPLAYER, 11, 3, "Client");
    queueSystem(hnSYSDESTROYPLAYER, 12, 0, "");
    queueSystem(hnSYSHOST, 0, 0, "");
    queueSystem(hnSYSSETPLAYERNAME, 13, 0, "Renamed");
    queueSystem(hnSYSSESSIONLOST, 0, 0, "");
    NwMessage m{};
    // The first call passes over the unknown kind by itself and answers with the created player
    // behind it.
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGPLAYERCREATED));
    EXPECT_EQ(m.from, 0u);
    const NwSystemCreated* created = static_cast<NwSystemCreated*>(m.data);
    EXPECT_EQ(created->player, 11u);
    EXPECT_EQ(created->playerCount, 3u);
    EXPECT_STREQ(created->name, "Client");
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGPLAYERDESTROYED));
    EXPECT_EQ(static_cast<NwSystemDestroyed*>(m.data)->player, 12u);
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGHOSTCHANGED));
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGPLAYERNAME));
    EXPECT_EQ(static_cast<NwSystemName*>(m.data)->player, 13u);
    EXPECT_STREQ(static_cast<NwSystemName*>(m.data)->name, "Renamed");
    ASSERT_EQ(NwNetworkReceive(&m, 0), 1);
    EXPECT_EQ(m.kind, uint32_t(nwMSGSESSIONLOST));
    EXPECT_EQ(NwNetworkReceive(&m, 0), 0);
}

// Flags 1, 2 and 3 each give a filter the scripted object accepts, and it then reports two
// players. Flag 0 sets both bits, is refused, and the function is never called.
TEST_F(NwTest, PlayerEnumerationFlagsPickTheFilter) {
    openWith({"A"});
    start();
    struct Case {
        uint32_t flags, filter;
        int answer;
    };
    const Case cases[] = {{1, hnENUMLOCAL, 1}, {2, hnENUMREMOTE, 1}, {3, 0, 1}, {0, hnENUMLOCAL | hnENUMREMOTE, 0}};
    for (const Case& c : cases) {
        std::vector<uint32_t> seen;
        // A plain function pointer can't carry captures, so the vector travels through the user
        // argument, which also checks that the layer passes it on unchanged.
        EXPECT_EQ(NwNetworkEnumPlayers([](uint32_t id, void* user) { static_cast<std::vector<uint32_t>*>(user)->push_back(id); },
                                       c.flags, &seen),
                  c.answer);
        EXPECT_EQ(gScript.lastEnumFilter, c.filter);
        EXPECT_EQ(seen.size(), c.answer ? 2u : 0u);
    }
}

}  // namespace
