// The session service over ENet.
//
// Datagrams outside ENet (a session search) go to the host's ENet port and
// are taken by the host's intercept before ENet sees them:
//   query  "KVNQ", application GUID                    (20 bytes)
//   answer "KVNA", instance GUID, name[80]             (100 bytes)
// ENet packets start with a type byte; numbers are little-endian:
//   JOIN     client -> host: application GUID, instance GUID
//   WELCOME  host -> client: the player list before it is complete
//   PLAYER   host -> client: id, made-on-host flag byte, name[80], size, data
//   GONE     host -> client: id
//   CREATE   client -> host: request number, name[80], size, data
//   GRANTED  host -> client: request number, id (0: refused)
//   APP      both ways: from, to, payload
// Channel 0 carries the reliable packets, channel 1 the others.
#include "host/net/net.h"

#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- bytes

void put32(uint8_t* p, uint32_t v) {
    // Writing byte by byte keeps the wire order little-endian on any machine and lets p be
    // unaligned, as it is at packet offset 1. 0x11223344 goes out as 44 33 22 11.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t get32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a name into a fixed field, cut and terminated.
void putName(uint8_t* out, const char* name) {
    // The whole field is zeroed first: that gives the terminator, and callers with an
    // uninitialised buffer send no stray stack bytes. A null name becomes an empty one.
    std::memset(out, 0, hnNAMESIZE);
    if (!name) return;
    size_t n = strnlen(name, hnNAMESIZE - 1);
    std::memcpy(out, name, n);
}
std::string getName(const uint8_t* in) {
    // The last byte of the field is never looked at, so a name that arrives without a terminator
    // still ends inside it. The caller must have checked that the whole field was received.
    size_t n = 0;
    while (n < hnNAMESIZE - 1 && in[n]) ++n;
    return std::string(reinterpret_cast<const char*>(in), n);
}

constexpr uint8_t kQuery[4] = {'K', 'V', 'N', 'Q'};
constexpr uint8_t kAnswer[4] = {'K', 'V', 'N', 'A'};
constexpr size_t kQuerySize = 20;
constexpr size_t kAnswerSize = 4 + 16 + hnNAMESIZE;

enum : uint8_t {
    kJoin = 1,
    kWelcome = 2,
    kPlayer = 3,
    kGone = 4,
    kCreate = 5,
    kGranted = 6,
    kApp = 7,
};
constexpr size_t kJoinSize = 33;
// With an 80-byte name this is 90: id at 1, flag at 5, name at 6, size at 86, data from 90.
constexpr size_t kPlayerHead = 1 + 4 + 1 + hnNAMESIZE + 4;
// With an 80-byte name this is 89: request at 1, name at 5, size at 85, data from 89.
constexpr size_t kCreateHead = 1 + 4 + hnNAMESIZE + 4;
constexpr size_t kGrantedSize = 9;
constexpr size_t kAppHead = 9;
// A full payload plus its header is exactly the largest packet makeHost lets ENet carry. Changing
// one constant without the other stops the build here.
static_assert(hnMAXPAYLOAD + kAppHead == hnMAXPACKET);

constexpr size_t kMaxPeers = 32;
constexpr size_t kMaxPlayers = 256;
// Once this many wait, new messages, system ones included, are dropped and the older ones kept.
constexpr size_t kMaxQueue = 4096;  // received messages kept unread
// The provider's GUID (16 bytes) and the ENet version (4).
constexpr uint32_t kConnectionDataSize = 20;

// ---------------------------------------------------------------- settings

HnNetSettings defaults() {
    HnNetSettings s{};
    s.port = 28460;
    std::strcpy(s.searchAddress, "127.0.0.1");
    s.bindAddress[0] = '\0';
    s.searchTimeoutMs = 1000;
    s.connectTimeoutMs = 3000;
    s.disconnectTimeoutMs = 300;
    return s;
}
// Shared by all the objects and read at the moment of use, so a change takes effect at the next
// search, open or wait. There is no lock around it.
HnNetSettings gSettings = defaults();

HnPlay* (*gMaker)() = nullptr;

bool enetReady() {
    // The first result is kept for the whole process: a failed ENet start is not tried again.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = enet_initialize() == 0; });
    return ready;
}

uint32_t nowMs() {
    using namespace std::chrono;
    // The 32-bit count wraps after about 49 days. Callers subtract a start time in unsigned
    // arithmetic, which stays right across the wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Numeric addresses only: a setting never makes a name look-up.
bool address(const char* text, uint16_t port, ENetAddress* out) {
    // Null or empty text succeeds and means any address. That suits binding; EnumSessions, which
    // needs a real target, tests for it and refuses.
    out->host = ENET_HOST_ANY;
    out->port = port;
    if (!text || !*text) return true;
    return enet_address_set_host_ip(out, text) == 0;
}

HnGuid randomGuid() {
    std::random_device device;
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) put32(bytes + i, device());
    // Marks the GUID as a random one (version 4, standard variant). Data3 is stored low byte
    // first, so its version digit sits in byte 7: 0xAB becomes 0x4B. The next line sets the top
    // two bits of byte 8 to 10.
    bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    return HnGuidRead(bytes);
}

// ---------------------------------------------------------------- the object

struct Player {
    // Real ids start at 1. 0 stands for no player in find(), for everyone as a receiver, and for a
    // refusal in GRANTED.
    uint32_t id = 0;
    std::string name;
    std::vector<uint8_t> data;
    ENetPeer* peer = nullptr;  // on the host: the owning machine (null: the host's own)
    // Created through this object. Send accepts just these as senders, and messages for them go
    // straight to this object's queue.
    bool local = false;
    bool hostMachine = false;
};

// A system message fills sys and leaves from and to at 0; an application message fills from, to
// and data.
struct Message {
    uint32_t from = 0;
    uint32_t to = 0;
    bool system = false;
    HnSystemMessage sys{};
    std::vector<uint8_t> data;
};

// The host's note on a connected machine, hung on ENetPeer::data. It is made at the connect event
// and freed by forgetPeer, since ENet does not own that pointer. A client leaves the pointer null.
struct PeerInfo {
    bool joined = false;
};

struct FoundSession {
    HnGuid instance;
    // The sender of the answer. The host answers from its ENet socket, so this is also the address
    // join() connects to.
    ENetAddress where;
};

class EnetPlay;
// ENet's intercept callback gets no user pointer, so the object is passed to it here, set just
// around enet_host_service. Being per thread, it keeps objects serviced on different threads
// apart.
thread_local EnetPlay* tServing = nullptr;  // the object whose host is being serviced

// One session at a time, as its host or as a client with a single link to the host; clients reach
// each other through the host's relay. There is no thread behind it: the network moves only while
// a method services it, so a program must keep calling Receive or GetMessageCount. The order is
// InitializeConnection, EnumSessions (for a join), Open, then the player and message calls, then
// Close.
class EnetPlay final : public HnPlay {
public:
    ~EnetPlay() override { Close(); }

    int32_t EnumConnections(const HnGuid*, HnEnumConnectionsFn fn, void* user) override {
        if (!fn) return hnERRINVALIDPARAMS;
        // The connection data lives on this stack frame, so a callback that wants to keep it must
        // copy the bytes, not the pointer.
        uint8_t data[kConnectionDataSize];
        HnGuidWrite(data, hnPROVIDERENET);
        put32(data + 16, ENET_VERSION);
        const HnConnection connection = {"ENet UDP", hnPROVIDERENET, data, sizeof data};
        fn(&connection, user);
        return hnOK;
    }

    int32_t InitializeConnection(const void* data, uint32_t size) override {
        if (initialized_) return hnERRALREADYOPEN;
        if (!data || size < kConnectionDataSize) return hnERRINVALIDPARAMS;
        if (!HnGuidEqual(HnGuidRead(static_cast<const uint8_t*>(data)), hnPROVIDERENET))
            return hnERRINVALIDPARAMS;
        // initialized_ is set only after ENet has started, and EnumSessions and Open test it, so
        // no socket is made before that.
        if (!enetReady()) return hnERRGENERIC;
        initialized_ = true;
        return hnOK;
    }

    int32_t EnumSessions(const HnGuid* application, uint32_t timeoutMs, HnEnumSessionsFn fn,
                         void* user) override {
        if (!initialized_) return hnERRNOCONNECTION;
        if (!application || !fn) return hnERRINVALIDPARAMS;
        // Each search starts a new list, and join() accepts only sessions on it: a later search
        // that misses a session makes it unjoinable.
        found_.clear();
        ENetAddress target;
        if (!address(gSettings.searchAddress, gSettings.port, &target) || target.host == ENET_HOST_ANY)
            return hnERRINVALIDPARAMS;
        // A plain datagram socket, because the query is not an ENet packet; the host's intercept
        // takes it before ENet parses it.
        ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (socket == ENET_SOCKET_NULL) return hnERRGENERIC;
        ENetAddress local;
        // Port 0 lets the system choose one. Without a bind address the socket stays unbound and
        // gets its port when it sends.
        if (gSettings.bindAddress[0] && (!address(gSettings.bindAddress, 0, &local) ||
                                         enet_socket_bind(socket, &local) != 0)) {
            enet_socket_destroy(socket);
            return hnERRGENERIC;
        }
        uint8_t query[kQuerySize];
        std::memcpy(query, kQuery, 4);
        HnGuidWrite(query + 4, *application);
        ENetBuffer out = {query, sizeof query};
        if (enet_socket_send(socket, &target, &out, 1) < 0) {
            enet_socket_destroy(socket);
            return hnERRGENERIC;
        }
        const uint32_t wait = timeoutMs ? timeoutMs : gSettings.searchTimeoutMs;
        const uint32_t start = nowMs();
        bool go = true;
        while (go) {
            // The wait shrinks with the time already spent, so stray datagrams cannot prolong the
            // search: with 1000 ms allowed and 400 gone, the next wait is 600 at most.
            const uint32_t spent = nowMs() - start;
            if (spent >= wait) break;
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            // A failed wait ends the search, yet the sessions found so far stand and the result is
            // hnOK. A timeout is not a failure: it leaves the condition clear, and the loop then
            // ends by the clock.
            if (enet_socket_wait(socket, &condition, wait - spent) != 0) break;
            if (!(condition & ENET_SOCKET_WAIT_RECEIVE)) continue;
            // One byte more than an answer, so that a datagram of 101 bytes shows its real size
            // and fails the test below instead of being cut to a plausible 100.
            uint8_t answer[kAnswerSize + 1];
            ENetBuffer in = {answer, sizeof answer};
            ENetAddress from;
            const int got = enet_socket_receive(socket, &from, &in, 1);
            if (got < 0) break;
            if (size_t(got) != kAnswerSize || std::memcmp(answer, kAnswer, 4) != 0) continue;
            const HnGuid instance = HnGuidRead(answer + 4);
            bool seen = false;
            // An instance that answers more than once is reported once, with the address of its
            // first answer.
            for (const FoundSession& f : found_) seen = seen || HnGuidEqual(f.instance, instance);
            if (seen || found_.size() >= 64) continue;
            // Stored before the callback runs, so that a session is joinable even when the
            // callback ends the search on it.
            found_.push_back({instance, from});
            const std::string name = getName(answer + 20);
            go = fn(name.c_str(), &instance, user) != 0;
        }
        enet_socket_destroy(socket);
        return hnOK;
    }

    int32_t Open(const HnSessionDesc* desc, uint32_t how) override {
        if (!initialized_) return hnERRNOCONNECTION;
        if (!desc) return hnERRINVALIDPARAMS;
        if (host_) return hnERRALREADYOPEN;
        if (how == hnOPENCREATE) return create(*desc);
        if (how == hnOPENJOIN) return join(*desc);
        return hnERRINVALIDPARAMS;
    }

    int32_t Close() override {
        if (!host_) return hnERRNOCONNECTION;
        for (size_t i = 0; i < host_->peerCount; ++i) {
            ENetPeer* peer = &host_->peers[i];
            // Peers still connecting are told too, since connectedPeers() counts anything not
            // fully disconnected and the loop below waits for them.
            if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect(peer, 0);
        }
        // Sends the queued disconnects now; the loop then gives the other side until
        // disconnectTimeoutMs to acknowledge them.
        enet_host_flush(host_);
        const uint32_t start = nowMs();
        while (connectedPeers() > 0 && nowMs() - start < gSettings.disconnectTimeoutMs) {
            ENetEvent event;
            tServing = this;
            const int got = enet_host_service(host_, &event, 10);
            tServing = nullptr;
            if (got <= 0) continue;
            // ENet hands a received packet over to its caller, so it must be freed even though its
            // content no longer matters.
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) forgetPeer(event.peer);
        }
        // Peers that did not answer in time still own their PeerInfo. It must go before the host
        // is destroyed, because the peer array goes with the host.
        for (size_t i = 0; i < host_->peerCount; ++i) forgetPeer(&host_->peers[i]);
        enet_host_destroy(host_);
        host_ = nullptr;
        server_ = nullptr;
        // initialized_ and found_ are left alone, so the object can search or open again without a
        // new InitializeConnection.
        isHost_ = false;
        lost_ = false;
        players_.clear();
        queue_.clear();
        return hnOK;
    }

    int32_t CreatePlayer(uint32_t* id, const char* name, const void* data, uint32_t size) override {
        if (!host_ || lost_) return hnERRNOCONNECTION;
        // The limit also covers the PLAYER packet that later carries this data: at most
        // hnMAXPAYLOAD - 89 bytes behind a 90-byte head make hnMAXPAYLOAD + 1, within the
        // hnMAXPAYLOAD + 9 of the largest packet.
        if (!id || (size && !data) || size > hnMAXPAYLOAD - kCreateHead) return hnERRINVALIDPARAMS;
        *id = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (isHost_) {
            if (full()) return hnERRSESSIONFULL;
            Player p;
            p.id = nextId_++;
            p.name = name ? std::string(name, strnlen(name, hnNAMESIZE - 1)) : std::string();
            p.data.assign(bytes, bytes + size);
            p.local = true;
            p.hostMachine = true;
            players_.push_back(p);
            // A null owner means the player is the host's own: the joined machines are told and no
            // system message is queued here.
            announce(players_.back(), nullptr);
            *id = p.id;
            return hnOK;
        }
        // Numbers start at 1, so the 0 put into grantedRequest_ below matches no request. A late
        // answer to a request that timed out carries its old number and is not taken for this one.
        const uint32_t request = ++requests_;
        std::vector<uint8_t> packet(kCreateHead + size);
        packet[0] = kCreate;
        put32(&packet[1], request);
        putName(&packet[5], name);
        put32(&packet[5 + hnNAMESIZE], size);
        if (size) std::memcpy(&packet[kCreateHead], bytes, size);
        grantedRequest_ = 0;
        if (!sendPacket(server_, packet, true)) return hnERRGENERIC;
        const uint32_t start = nowMs();
        // Other packets that arrive during this wait are handled as usual, so messages may be
        // queued and players may come and go before CreatePlayer returns.
        while (grantedRequest_ != request && !lost_ && nowMs() - start < gSettings.connectTimeoutMs)
            service(10);
        if (grantedRequest_ != request) return lost_ ? hnERRCONNECTIONLOST : hnERRTIMEOUT;
        if (grantedId_ == 0) return hnERRSESSIONFULL;
        Player p;
        p.id = grantedId_;
        p.name = name ? std::string(name, strnlen(name, hnNAMESIZE - 1)) : std::string();
        p.data.assign(bytes, bytes + size);
        p.local = true;
        // The host leaves the owner out when it announces a player, so the client has to add its
        // own here.
        players_.push_back(p);
        *id = p.id;
        return hnOK;
    }

    int32_t EnumPlayers(uint32_t filter, HnEnumPlayersFn fn, void* user) override {
        if (!host_) return hnERRNOCONNECTION;
        if (!fn || filter == (hnENUMLOCAL | hnENUMREMOTE) || filter > 3) return hnERRINVALIDPARAMS;
        // The ids are copied first because the callback may call methods that change players_,
        // which would break a running iteration. An id can therefore be gone by the time it is
        // passed on.
        std::vector<uint32_t> ids;
        for (const Player& p : players_) {
            if (filter == hnENUMLOCAL && !p.local) continue;
            if (filter == hnENUMREMOTE && p.local) continue;
            ids.push_back(p.id);
        }
        for (uint32_t id : ids)
            if (!fn(id, user)) break;
        return hnOK;
    }

    int32_t GetPlayerData(uint32_t player, void* data, uint32_t* size) override {
        if (!host_) return hnERRNOCONNECTION;
        if (!size) return hnERRINVALIDPARAMS;
        const Player* p = find(player);
        if (!p) return hnERRINVALIDPLAYER;
        const uint32_t need = uint32_t(p->data.size());
        // A call with size 0 and null data is the way to ask for the size. A player without data
        // succeeds even with a null buffer.
        if (*size < need || (need && !data)) {
            *size = need;
            return hnERRBUFFERTOOSMALL;
        }
        if (need) std::memcpy(data, p->data.data(), need);
        *size = need;
        return hnOK;
    }

    int32_t GetPlayerFlags(uint32_t player, uint32_t* flags) override {
        if (!host_) return hnERRNOCONNECTION;
        if (!flags) return hnERRINVALIDPARAMS;
        const Player* p = find(player);
        if (!p) return hnERRINVALIDPLAYER;
        *flags = (p->local ? uint32_t(hnPLAYERLOCAL) : 0u) | (p->hostMachine ? uint32_t(hnPLAYERHOSTMACHINE) : 0u);
        return hnOK;
    }

    int32_t GetMessageCount(uint32_t player, uint32_t* count) override {
        if (!host_) return hnERRNOCONNECTION;
        if (!count) return hnERRINVALIDPARAMS;
        // Handles what has arrived, without waiting, so that the count includes it.
        service(0);
        // The same rule as Receive with hnRECEIVETOPLAYER: system messages and those to everyone
        // count for any player. Player 0 counts the whole queue.
        uint32_t n = 0;
        for (const Message& m : queue_)
            if (player == 0 || m.system || m.to == 0 || m.to == player) ++n;
        *count = n;
        return hnOK;
    }

    int32_t Receive(uint32_t* from, uint32_t* to, uint32_t flags, void* data, uint32_t* size) override {
        if (!host_) return hnERRNOCONNECTION;
        if (!from || !to || !size) return hnERRINVALIDPARAMS;
        service(0);
        // Takes the oldest message that passes the filters; those skipped keep their place. With
        // the filter flags, *to and *from are read as the wanted ids before they are overwritten
        // with the message's own.
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if ((flags & hnRECEIVETOPLAYER) && !(it->system || it->to == 0 || it->to == *to)) continue;
            if ((flags & hnRECEIVEFROMPLAYER) && it->from != *from) continue;
            const uint32_t need = it->system ? uint32_t(sizeof(HnSystemMessage)) : uint32_t(it->data.size());
            // The message stays queued and *size tells what it needs, so the caller can come back
            // with a larger buffer. *from and *to are not written in this case.
            if (*size < need || !data) {
                *size = need;
                return hnERRBUFFERTOOSMALL;
            }
            if (it->system)
                std::memcpy(data, &it->sys, sizeof it->sys);
            else if (need)
                std::memcpy(data, it->data.data(), need);
            *from = it->from;
            *to = it->to;
            *size = need;
            queue_.erase(it);
            return hnOK;
        }
        return hnERRNOMESSAGES;
    }

    int32_t Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size) override {
        if (!host_ || lost_) return hnERRNOCONNECTION;
        if ((size && !data) || size > hnMAXPAYLOAD) return hnERRINVALIDPARAMS;
        const Player* sender = find(from);
        if (!sender || !sender->local) return hnERRINVALIDPLAYER;
        const bool reliable = flags & hnSENDGUARANTEED;
        std::vector<uint8_t> packet(kAppHead + size);
        packet[0] = kApp;
        put32(&packet[1], from);
        put32(&packet[5], to);
        if (size) std::memcpy(&packet[kAppHead], data, size);
        const Player* receiver = to ? find(to) : nullptr;
        if (to && !receiver) return hnERRINVALIDPLAYER;
        // A message between two players of this machine does not touch the network.
        if (receiver && receiver->local) {
            queueApp(from, to, &packet[kAppHead], size);
            return hnOK;
        }
        // A client sends everything to the host, which reads the ids in the header and relays it.
        if (!isHost_) return sendPacket(server_, packet, reliable) ? hnOK : hnERRGENERIC;
        if (receiver) return sendPacket(receiver->peer, packet, reliable) ? hnOK : hnERRGENERIC;
        // Packets are queued for all the joined machines first and flushed once. The host's own
        // queue gets no copy of what it sends to everyone.
        forJoined(nullptr, [&](ENetPeer* peer) { sendPacket(peer, packet, reliable, false); });
        enet_host_flush(host_);
        return hnOK;
    }

    // The host's intercept: answers session queries.
    int intercept(ENetHost* host) {
        if (!isHost_ || host->receivedDataLength < 4) return 0;
        if (std::memcmp(host->receivedData, kQuery, 4) != 0) return 0;
        // A query for another application, or of the wrong size, gets no answer but is still
        // consumed: returning 1 keeps ENet from parsing it as its own.
        if (host->receivedDataLength == kQuerySize &&
            HnGuidEqual(HnGuidRead(host->receivedData + 4), session_.application)) {
            uint8_t answer[kAnswerSize];
            std::memcpy(answer, kAnswer, 4);
            HnGuidWrite(answer + 4, session_.instance);
            putName(answer + 20, session_.name);
            ENetBuffer out = {answer, sizeof answer};
            // Sent from the ENet socket itself, so the searcher sees the session's port as the
            // sender's address.
            enet_socket_send(host->socket, &host->receivedAddress, &out, 1);
        }
        return 1;
    }

private:
    bool initialized_ = false;
    ENetHost* host_ = nullptr;
    ENetPeer* server_ = nullptr;  // a client's link to its host
    bool isHost_ = false;
    bool welcomed_ = false;
    bool lost_ = false;
    HnSessionDesc session_{};
    std::vector<FoundSession> found_;
    std::vector<Player> players_;
    std::deque<Message> queue_;
    uint32_t nextId_ = 1;
    uint32_t requests_ = 0;
    uint32_t grantedRequest_ = 0;
    uint32_t grantedId_ = 0;

    static int interceptThunk(ENetHost* host, ENetEvent*) {
        return tServing ? tServing->intercept(host) : 0;
    }

    ENetHost* makeHost(const char* bind, uint16_t port, size_t peers) {
        ENetAddress local;
        const bool any = !bind || !*bind;
        if (!address(bind, port, &local)) return nullptr;
        // With neither address nor port ENet gets null and does not bind, leaving the port to the
        // system. Both forms have two channels and no bandwidth limits.
        ENetHost* host = (any && port == 0) ? enet_host_create(nullptr, peers, 2, 0, 0)
                                            : enet_host_create(&local, peers, 2, 0, 0);
        if (!host) return nullptr;
        host->maximumPacketSize = hnMAXPACKET;
        // Set on clients as well, where intercept() sees that isHost_ is false and passes the
        // datagram on to ENet.
        host->intercept = interceptThunk;
        return host;
    }

    int32_t create(const HnSessionDesc& desc) {
        host_ = makeHost(gSettings.bindAddress, gSettings.port, kMaxPeers);
        if (!host_) return hnERRGENERIC;
        session_ = desc;
        session_.name[hnNAMESIZE - 1] = '\0';
        // The caller's instance is ignored: a fresh one tells this session from earlier ones at
        // the same address, and a JOIN has to repeat it.
        session_.instance = randomGuid();
        isHost_ = true;
        lost_ = false;
        nextId_ = 1;
        return hnOK;
    }

    int32_t join(const HnSessionDesc& desc) {
        // Points into found_, which nothing in join() changes, so it stays valid up to the
        // connect.
        const FoundSession* target = nullptr;
        for (const FoundSession& f : found_)
            if (HnGuidEqual(f.instance, desc.instance)) target = &f;
        if (!target) return hnERRNOSESSIONS;
        host_ = makeHost(gSettings.bindAddress, 0, 1);
        if (!host_) return hnERRGENERIC;
        session_ = desc;
        isHost_ = false;
        lost_ = false;
        welcomed_ = false;
        // Only starts the connection; the handshake proceeds inside service() in the loop below.
        server_ = enet_host_connect(host_, &target->where, 2, 0);
        bool connected = false;
        const uint32_t start = nowMs();
        while (server_ && !lost_ && !welcomed_ && nowMs() - start < gSettings.connectTimeoutMs) {
            // A client does nothing on the connect event, so the link's state is polled here, and
            // the flag sends JOIN once.
            if (!connected && server_->state == ENET_PEER_STATE_CONNECTED) {
                connected = true;
                std::vector<uint8_t> packet(kJoinSize);
                packet[0] = kJoin;
                HnGuidWrite(&packet[1], desc.application);
                HnGuidWrite(&packet[17], desc.instance);
                sendPacket(server_, packet, true);
            }
            service(10);
        }
        // WELCOME follows the player list on the same ordered channel, so the list is in place
        // when this succeeds.
        if (welcomed_ && !lost_) return hnOK;
        // Drops the link without telling the host, which notices by its own timeout.
        if (server_) enet_peer_reset(server_);
        enet_host_destroy(host_);
        host_ = nullptr;
        server_ = nullptr;
        players_.clear();
        queue_.clear();
        // A host that refuses the JOIN disconnects the machine, so a refusal is reported as a lost
        // connection and silence as a timeout.
        return lost_ ? hnERRCONNECTIONLOST : hnERRTIMEOUT;
    }

    Player* find(uint32_t id) {
        // The pointer found below is valid only until players_ changes.
        if (!id) return nullptr;
        for (Player& p : players_)
            if (p.id == id) return &p;
        return nullptr;
    }

    bool full() const {
        // A maxPlayers of 0 sets no limit of its own, leaving just kMaxPlayers.
        return players_.size() >= kMaxPlayers ||
               (session_.maxPlayers && players_.size() >= session_.maxPlayers);
    }

    size_t connectedPeers() const {
        size_t n = 0;
        for (size_t i = 0; i < host_->peerCount; ++i)
            if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) ++n;
        return n;
    }

    template <typename F>
    void forJoined(ENetPeer* except, F f) {
        for (size_t i = 0; i < host_->peerCount; ++i) {
            ENetPeer* peer = &host_->peers[i];
            PeerInfo* info = static_cast<PeerInfo*>(peer->data);
            // Machines that have connected but not yet joined are passed over, and so are those
            // already disconnecting.
            if (peer != except && info && info->joined && peer->state == ENET_PEER_STATE_CONNECTED) f(peer);
        }
    }

    bool sendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable, bool flush = true) {
        if (!peer) return false;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet) return false;
        // The channel carries the reliability: hostPacket reads it to relay a message the same
        // way. ENet takes the packet over only when the send succeeds, so on failure it must be
        // freed here.
        if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) {
            enet_packet_destroy(packet);
            return false;
        }
        // Loops over several peers pass flush as false and flush once at the end.
        if (flush) enet_host_flush(host_);
        return true;
    }

    std::vector<uint8_t> playerPacket(const Player& p) {
        std::vector<uint8_t> packet(kPlayerHead + p.data.size());
        packet[0] = kPlayer;
        put32(&packet[1], p.id);
        packet[5] = p.hostMachine ? 1 : 0;
        putName(&packet[6], p.name.c_str());
        put32(&packet[6 + hnNAMESIZE], uint32_t(p.data.size()));
        if (!p.data.empty()) std::memcpy(&packet[kPlayerHead], p.data.data(), p.data.size());
        return packet;
    }

    void queueSystem(uint32_t type, uint32_t player, const std::string& name) {
        if (queue_.size() >= kMaxQueue) return;
        Message m;
        m.system = true;
        m.sys.type = type;
        m.sys.player = player;
        // The count after the change: callers add or erase the player before they queue the
        // message.
        m.sys.playerCount = uint32_t(players_.size());
        putName(reinterpret_cast<uint8_t*>(m.sys.name), name.c_str());
        queue_.push_back(std::move(m));
    }

    void queueApp(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
        if (queue_.size() >= kMaxQueue) return;
        Message m;
        m.from = from;
        m.to = to;
        m.data.assign(data, data + size);
        queue_.push_back(std::move(m));
    }

    // The host tells every machine but the owner (and itself, for a remote
    // owner) about a new player.
    void announce(const Player& p, ENetPeer* owner) {
        const std::vector<uint8_t> packet = playerPacket(p);
        forJoined(owner, [&](ENetPeer* peer) { sendPacket(peer, packet, true, false); });
        enet_host_flush(host_);
        // The host's own queue hears only of players from other machines.
        if (owner) queueSystem(hnSYSCREATEPLAYER, p.id, p.name);
    }

    void forgetPeer(ENetPeer* peer) {
        delete static_cast<PeerInfo*>(peer->data);
        peer->data = nullptr;
    }

    // A machine left the host: its players go, and everyone is told.
    void dropPeer(ENetPeer* peer) {
        // The index stays put after an erase, because the next player has moved into its place. A
        // machine that never made a player just passes through.
        for (size_t i = 0; i < players_.size();) {
            if (players_[i].peer != peer) {
                ++i;
                continue;
            }
            const uint32_t id = players_[i].id;
            // Erased before the message is queued, so that its player count no longer includes
            // this one.
            players_.erase(players_.begin() + long(i));
            queueSystem(hnSYSDESTROYPLAYER, id, std::string());
            uint8_t gone[5] = {kGone};
            put32(gone + 1, id);
            const std::vector<uint8_t> packet(gone, gone + 5);
            forJoined(peer, [&](ENetPeer* other) { sendPacket(other, packet, true, false); });
        }
        enet_host_flush(host_);
        forgetPeer(peer);
    }

    void service(uint32_t waitMs) {
        if (!host_) return;
        ENetEvent event;
        for (;;) {
            tServing = this;
            const int got = enet_host_service(host_, &event, waitMs);
            tServing = nullptr;
            // Only the first turn may wait; the rest drain what is already there and return when
            // nothing is left.
            waitMs = 0;
            if (got <= 0) return;
            switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (isHost_) {
                    // ENet reuses its peer slots, so anything left from an earlier connection is
                    // freed first.
                    delete static_cast<PeerInfo*>(event.peer->data);
                    event.peer->data = new PeerInfo();
                }
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                if (isHost_)
                    hostPacket(event.peer, event.packet->data, event.packet->dataLength, event.channelID);
                else if (event.peer == server_)
                    clientPacket(event.packet->data, event.packet->dataLength);
                // The handlers copy what they keep, so the packet can go once they return.
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (isHost_) {
                    dropPeer(event.peer);
                } else if (event.peer == server_ && !lost_) {
                    // Send and CreatePlayer fail from now on, but host_ stays until Close, so the
                    // messages already queued can still be read.
                    lost_ = true;
                    queueSystem(hnSYSSESSIONLOST, 0, std::string());
                }
                break;
            default: break;
            }
        }
    }

    void hostPacket(ENetPeer* peer, const uint8_t* p, size_t n, uint8_t channel) {
        PeerInfo* info = static_cast<PeerInfo*>(peer->data);
        if (!info || n < 1) return;
        if (!info->joined) {
            // Nothing but a matching JOIN is accepted first. The length is tested before the GUIDs
            // are read, so a short packet is not read past its end.
            if (p[0] != kJoin || n != kJoinSize || !HnGuidEqual(HnGuidRead(p + 1), session_.application) ||
                !HnGuidEqual(HnGuidRead(p + 17), session_.instance)) {
                enet_peer_disconnect(peer, 0);
                return;
            }
            info->joined = true;
            // The list goes out before WELCOME on the same reliable channel. The client is not yet
            // welcomed and so adds these players without a system message; later ones are
            // announced to it.
            for (const Player& player : players_) sendPacket(peer, playerPacket(player), true, false);
            const uint8_t welcome[1] = {kWelcome};
            sendPacket(peer, std::vector<uint8_t>(welcome, welcome + 1), true);
            return;
        }
        if (p[0] == kCreate) {
            if (n < kCreateHead) return;
            const uint32_t size = get32(p + 5 + hnNAMESIZE);
            // The stated size must be exactly what follows the header: 10 bytes of data need a
            // packet of kCreateHead + 10.
            if (size != n - kCreateHead) return;
            // The remaining bytes are zero, so the id stays 0, a refusal, unless it is filled in
            // below.
            uint8_t granted[kGrantedSize] = {kGranted};
            std::memcpy(granted + 1, p + 1, 4);
            if (!full()) {
                Player player;
                player.id = nextId_++;
                player.name = getName(p + 5);
                player.data.assign(p + kCreateHead, p + n);
                player.peer = peer;
                players_.push_back(player);
                put32(granted + 5, player.id);
                // The owner learns its id from GRANTED, so announce() then leaves it out and tells
                // the other machines and the host's queue.
                sendPacket(peer, std::vector<uint8_t>(granted, granted + kGrantedSize), true);
                announce(players_.back(), peer);
            } else {
                sendPacket(peer, std::vector<uint8_t>(granted, granted + kGrantedSize), true);
            }
            return;
        }
        if (p[0] != kApp || n < kAppHead) return;
        const uint32_t from = get32(p + 1);
        const uint32_t to = get32(p + 5);
        const Player* sender = find(from);
        if (!sender || sender->peer != peer) return;  // a sender that is not this machine's
        const bool reliable = channel == 0;
        const std::vector<uint8_t> packet(p, p + n);
        // To everyone: the host keeps a copy for itself and relays the packet unchanged to the
        // joined machines other than the sender's.
        if (to == 0) {
            queueApp(from, 0, p + kAppHead, n - kAppHead);
            forJoined(peer, [&](ENetPeer* other) { sendPacket(other, packet, reliable, false); });
            enet_host_flush(host_);
            return;
        }
        const Player* receiver = find(to);
        if (!receiver) return;
        // A receiver on the sending machine gets nothing from here, since that machine's own Send
        // queues such messages directly.
        if (receiver->local)
            queueApp(from, to, p + kAppHead, n - kAppHead);
        else if (receiver->peer != peer)
            sendPacket(receiver->peer, packet, reliable);
    }

    void clientPacket(const uint8_t* p, size_t n) {
        if (n < 1) return;
        switch (p[0]) {
        case kWelcome:
            if (n == 1) welcomed_ = true;
            return;
        case kPlayer: {
            if (n < kPlayerHead) return;
            const uint32_t id = get32(p + 1);
            const uint32_t size = get32(p + 6 + hnNAMESIZE);
            // An id of 0, a wrong size, an id already known or a full list drops the packet
            // without a message.
            if (!id || size != n - kPlayerHead || find(id) || players_.size() >= kMaxPlayers) return;
            Player player;
            player.id = id;
            player.hostMachine = p[5] == 1;
            player.name = getName(p + 6);
            player.data.assign(p + kPlayerHead, p + n);
            players_.push_back(player);
            // Players that arrive before WELCOME were there already and are not reported as new.
            if (welcomed_) queueSystem(hnSYSCREATEPLAYER, id, player.name);
            return;
        }
        case kGone: {
            if (n != 5) return;
            const uint32_t id = get32(p + 1);
            for (size_t i = 0; i < players_.size(); ++i) {
                // GONE does not remove a player this machine made itself.
                if (players_[i].id != id || players_[i].local) continue;
                players_.erase(players_.begin() + long(i));
                queueSystem(hnSYSDESTROYPLAYER, id, std::string());
                return;
            }
            return;
        }
        case kGranted:
            if (n != kGrantedSize) return;
            // Picked up by CreatePlayer, which waits in its loop for its own request number.
            grantedRequest_ = get32(p + 1);
            grantedId_ = get32(p + 5);
            return;
        case kApp:
            if (n < kAppHead) return;
            queueApp(get32(p + 1), get32(p + 5), p + kAppHead, n - kAppHead);
            return;
        default: return;
        }
    }
};

}  // namespace

const HnGuid hnPROVIDERENET = {0x5E7A1C40, 0x3B2D, 0x4F8E, {0x9A, 0x61, 0x0C, 0x2D, 0x4B, 0x8E, 0x7F, 0x13}};

bool HnGuidEqual(const HnGuid& a, const HnGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
}

void HnGuidWrite(uint8_t* out, const HnGuid& guid) {
    // The first three fields go low byte first and the last eight bytes as they stand, so a data1
    // of 0x5E7A1C40 is written 40 1C 7A 5E. HnGuidRead must mirror this.
    put32(out, guid.data1);
    out[4] = uint8_t(guid.data2);
    out[5] = uint8_t(guid.data2 >> 8);
    out[6] = uint8_t(guid.data3);
    out[7] = uint8_t(guid.data3 >> 8);
    std::memcpy(out + 8, guid.data4, 8);
}

HnGuid HnGuidRead(const uint8_t* in) {
    HnGuid g;
    g.data1 = get32(in);
    g.data2 = uint16_t(in[4] | in[5] << 8);
    g.data3 = uint16_t(in[6] | in[7] << 8);
    std::memcpy(g.data4, in + 8, 8);
    return g;
}

HnNetSettings* HnNetSettingsGet() { return &gSettings; }
// Assigned in place, so pointers from HnNetSettingsGet stay valid and see the defaults.
void HnNetSettingsReset() { gSettings = defaults(); }

HnPlay* HnPlayCreate() { return gMaker ? gMaker() : HnPlayCreateEnet(); }
void HnPlaySetMaker(HnPlay* (*maker)()) { gMaker = maker; }
// Null when memory runs out, rather than an exception.
HnPlay* HnPlayCreateEnet() { return new (std::nothrow) EnetPlay(); }
