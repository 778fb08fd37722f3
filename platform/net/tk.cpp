/*
 * Keeps a session of machines and their shared table of player records, on top of the Nw message
 * layer. A machine asks the host for a slot; the host picks the lowest free one, asks its game
 * handler, stores the record and broadcasts it, while the asker pumps the network until a grant or
 * refusal is noted. TkNetworkUpdate receives the messages and passes application ones to
 * _tkMessageDispatch, which checks them and changes the table or calls the handler. The state is
 * one TkSession per thread, and a null players table means closed. Handlers may close the session,
 * so code rechecks the table after calling them.
 */
#include "platform/net/tk.h"

#include <cstring>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "platform/shell/events.h"

namespace {

// Each thread has its own session, which lets one process play several machines. A call on another
// thread works on that thread's session and not on this one.
thread_local TkSession tInstance = {0, 0, 0, 0, _tkDefaultHandler, 0, 0, 0, 0, 0, 0, 0, nullptr};
thread_local TkSession* tSession = &tInstance;

TkSession& session() { return *tSession; }

// TkPlayerCreate gives up after this time, while one ping of clockSample gets kSampleWaitMs.
constexpr uint32_t kCreateWaitMs = 5000;
constexpr uint32_t kSampleWaitMs = 2000;
constexpr int32_t kSamples = 5;
// A round of kSamples pings counts as steady when no round trip is further than this from their
// mean.
constexpr int32_t kSteadyMs = 100;
// Lost pings are counted over all rounds together, not for each round.
constexpr int32_t kMaxFailures = 15;
constexpr int32_t kMaxRounds = 10;

// Offsets of the record messages (create request, refused, created).
constexpr uint32_t kOwner = 12;
// Zero in a request, because the host chooses the slot.
constexpr uint32_t kSlot = 16;
// The asker's request counter. The host leaves it in its answer, so the asker can tell the current
// request from an earlier one.
constexpr uint32_t kSequence = 20;
constexpr uint32_t kDataSize = 24;

// Fills the 12 bytes that every message starts with; the id at offset 8 decides how it is
// dispatched.
void putHeader(uint8_t* p, uint32_t serial, uint32_t time, uint32_t id) {
    BaChunkSetU32(p, 0, serial);
    BaChunkSetU32(p, 4, time);
    BaChunkSetU32(p, 8, id);
}

// Without an event handler the time reads 0, so the timeouts here need a handler whose clock
// advances.
uint32_t clockNow() {
    uint32_t now = 0;
    if (PiEventHandler handler = PiGetEventHandler()) handler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

uint32_t callHandler(void* payload, uint32_t size, uint32_t from) {
    TkNetworkHandler handler = session().handler ? session().handler : _tkDefaultHandler;
    return handler(payload, size, from);
}

// Slots count from 1, which leaves 0 free to mean no slot.
bool validSlot(uint32_t slot) { return slot >= 1 && slot <= tkMAXSLOTS; }

// Counts holes too, so this is the highest slot the table reaches and not the number of records. A
// closed session reads as 0.
uint32_t tableCount() {
    BaArray* players = session().players;
    return players ? uint32_t(BaArrayGetCount(players)) : 0;
}

// Points at the table's cell, so a caller can replace what it holds. Slot 1 is element 0; a slot
// past the end or a closed session gives null.
TkPlayer** entry(uint32_t slot) {
    if (!validSlot(slot) || slot > tableCount()) return nullptr;
    return static_cast<TkPlayer**>(BaArrayGetElement(session().players, int32_t(slot - 1)));
}

// Null covers an invalid slot, a hole and a closed session alike, so callers need one test.
TkPlayer* record(uint32_t slot) {
    TkPlayer** e = entry(slot);
    return e ? *e : nullptr;
}

// The table reaches the slot, with empty entries added on the way.
TkPlayer** entryAt(uint32_t slot) {
    // With one entry present, a call for slot 3 appends two empty ones and returns the second.
    // Each new entry has to be nulled, because a leftover value would be taken for a record.
    if (!validSlot(slot) || !session().players) return nullptr;
    while (tableCount() < slot) {
        TkPlayer** added = static_cast<TkPlayer**>(BaArrayAppend(session().players));
        if (!added) return nullptr;
        *added = nullptr;
    }
    return entry(slot);
}

// Record and data share one allocation, with the data behind the struct, so one free releases
// both. Owner and slot are passed in rather than read from the message. The caller must have
// checked that data holds size bytes.
TkPlayer* makeRecord(const uint8_t* message, uint32_t owner, uint32_t slot, const uint8_t* data, uint32_t size) {
    TkPlayer* p = static_cast<TkPlayer*>(BaMemoryAllocate(sizeof(TkPlayer) + size));
    if (!p) return nullptr;
    p->serial = BaChunkGetU32(message, 0);
    p->time = BaChunkGetU32(message, 4);
    p->id = BaChunkGetU32(message, 8);
    p->owner = owner;
    p->slot = slot;
    p->object = nullptr;
    p->size = size;
    if (size) std::memcpy(TkPlayerUserData(p), data, size);
    return p;
}

// The lowest empty slot, or the next one at the end; 0 when the table is full.
uint32_t freeSlot() {
    // Holes are used first: with records in 1 and 3 the answer is 2, and once 2 is filled it is 4.
    for (uint32_t slot = 1; slot <= tableCount(); ++slot)
        if (!record(slot)) return slot;
    return tableCount() < tkMAXSLOTS ? tableCount() + 1 : 0;
}

// Tells the game, then frees the record (unless the game's handler took it
// away or closed the session meanwhile).
void deleteRecord(uint32_t slot, uint8_t* message, uint32_t size, uint32_t from) {
    TkPlayer* p = record(slot);
    if (!p) return;
    // The record is still in the table during this call, so the handler can look up its data and
    // object.
    callHandler(message, size, from);
    // Looked up afresh, since the handler may have closed the session or deleted this slot itself.
    // If the entry no longer holds p, freeing it here would be a second free.
    TkPlayer** e = entry(slot);
    if (!e || *e != p) return;
    *e = nullptr;
    BaMemoryFree(p);
}

// Builds the same delete message that a remote machine would send, so the handler sees one form
// for both. Nothing goes out on the network.
void deleteLocally(uint32_t slot, uint32_t serial) {
    uint8_t message[tkDELETESIZE];
    putHeader(message, serial, 0, tkMSGDELETE);
    BaChunkSetU32(message, 12, slot);
    deleteRecord(slot, message, sizeof message, session().localId);
}

// Drops all records without telling the game's handler. Objects attached to them are not freed
// here; they stay with the game.
void freeTable() {
    TkSession& s = session();
    if (!s.players) return;
    BaArray* players = s.players;
    // Detached first, so the session already counts as closed while the records are being freed.
    s.players = nullptr;
    for (int32_t i = 0; i < BaArrayGetCount(players); ++i) {
        TkPlayer** e = static_cast<TkPlayer**>(BaArrayGetElement(players, i));
        BaMemoryFree(*e);
        *e = nullptr;
    }
    BaArrayDestroy(players);
}

bool newTable() {
    freeTable();
    session().players = BaArrayCreate(sizeof(TkPlayer*));
    return session().players != nullptr;
}

// Goes through TkNetworkSend, so a message to this machine itself is dispatched on the spot.
uint32_t sendTo(uint32_t to, uint8_t* payload, uint32_t size, uint32_t guaranteed) {
    NwMessage envelope = {nwMSGAPPLICATION, to, session().localId, payload, size};
    return uint32_t(TkNetworkSend(&envelope, guaranteed));
}

// A created message: the record exists here afterwards.
void handleCreated(uint8_t* p, uint32_t n, uint32_t from) {
    TkSession& s = session();
    const uint32_t owner = BaChunkGetU32(p, kOwner);
    const uint32_t slot = BaChunkGetU32(p, kSlot);
    const uint32_t sequence = BaChunkGetU32(p, kSequence);
    const uint32_t size = BaChunkGetU32(p, kDataSize);
    TkPlayer** e = entryAt(slot);
    if (!e) return;
    // A filled slot keeps its record. That is the normal case on the host, which stored it before
    // getting here, and for a client that asks for the list again.
    if (!*e) {
        TkPlayer* made = makeRecord(p, owner, slot, p + tkRECORDSIZE, size);
        if (!made) return;
        *e = made;
    }
    // The answer to our own current request goes to the waiting TkPlayerCreate, not to the
    // handler. Records resent for a list carry sequence 0, which the counter has passed once a
    // request was made, so they do not look like a fresh grant.
    if (owner == s.localId && sequence == s.sequence) {
        s.grantedSlot = slot;
        return;
    }
    callHandler(p, n, from);
}

void handleCreateRequest(NwMessage* envelope, uint8_t* p, uint32_t n) {
    TkSession& s = session();
    const uint32_t from = envelope->from;
    if (!from || n < tkRECORDSIZE) return;
    const uint32_t size = BaChunkGetU32(p, kDataSize);
    // The size field must match what arrived: a message of 31 bytes has to say 3. Everything below
    // copies by this size.
    if (size != n - tkRECORDSIZE) return;
    BaChunkSetU32(p, kOwner, from);  // the record belongs to the machine that asked
    BaChunkSetU32(p, kSlot, 0);
    // Data over the limit is treated like a full table: the slot is 0 and the request is refused
    // without asking the handler.
    const uint32_t slot = size <= tkMAXUSERDATA ? freeSlot() : 0;
    if (!slot || callHandler(p, n, from) == 0) {
        // The request is turned into its own answer. Owner and sequence stay in place, and by
        // these the asker recognises the refusal as its own.
        envelope->to = from;
        envelope->from = s.localId;
        BaChunkSetU32(p, 0, NwNetworkNextSerial());
        BaChunkSetU32(p, 8, tkMSGREFUSED);
        // Cuts the data off, because the receiver takes a refusal of exactly this length only.
        envelope->size = tkRECORDSIZE;
        TkNetworkSend(envelope, 1);
        return;
    }
    if (!s.players) return;  // the handler closed the session
    TkPlayer** e = entryAt(slot);
    // The slot was chosen before the handler ran. If the handler filled it in the meantime, that
    // record must not be overwritten.
    if (!e || *e) return;
    TkPlayer* made = makeRecord(p, from, slot, p + tkRECORDSIZE, size);
    if (!made) return;
    *e = made;
    BaChunkSetU32(p, 0, NwNetworkNextSerial());
    BaChunkSetU32(p, 8, tkMSGCREATED);
    BaChunkSetU32(p, kSlot, slot);
    // Clients take a created message from the host only, so it goes out under the host's id and
    // not the asker's.
    envelope->from = s.hostId;
    envelope->size = n;
    TkNetworkSendToAll(envelope, 1);
    // Handled here as well: the slot is already filled, so this notes the host's own grant or
    // tells its game of another machine's record. In a session without a network it is the only
    // notice.
    handleCreated(p, n, s.hostId);
}

void handleListRequest(uint32_t requester) {
    TkSession& s = session();
    if (!requester) return;
    // The table is tested each round, because a host that asks itself is answered by direct
    // dispatch, and a handler called there may close the session.
    for (uint32_t slot = 1; slot <= tableCount() && s.players; ++slot) {
        TkPlayer* p = record(slot);
        if (p) {
            // A record made on the host still carries the id of the request it came from, so it is
            // set before being sent on.
            p->id = tkMSGCREATED;
            std::vector<uint8_t> message(tkRECORDSIZE + p->size);
            putHeader(message.data(), p->serial, p->time, p->id);
            BaChunkSetU32(message.data(), kOwner, p->owner);
            BaChunkSetU32(message.data(), kSlot, p->slot);
            // The host's object means nothing elsewhere.
            BaChunkSetU32(message.data(), kSequence, 0);
            BaChunkSetU32(message.data(), kDataSize, p->size);
            if (p->size) std::memcpy(&message[tkRECORDSIZE], TkPlayerUserData(p), p->size);
            NwMessage envelope = {nwMSGAPPLICATION, requester, s.hostId, message.data(), uint32_t(message.size())};
            TkNetworkSend(&envelope, 1);
        } else {
            // A hole is sent as a delete, so a requester that still holds a record there drops it.
            // One without a record ignores the message.
            uint8_t message[tkDELETESIZE];
            putHeader(message, NwNetworkNextSerial(), 0, tkMSGDELETE);
            BaChunkSetU32(message, 12, slot);
            NwMessage envelope = {nwMSGAPPLICATION, requester, s.hostId, message, sizeof message};
            TkNetworkSend(&envelope, 1);
        }
    }
}

// Waits, pumping the network and the window messages.
int wait(uint32_t milliseconds) {
    // Pumps at least once, even for 0 ms, and returns 0 early when the window messages stop or the
    // session is closed. The signed difference survives a wrap of the clock: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    const uint32_t start = clockNow();
    do {
        TkNetworkUpdate();
        if (!PiPumpMessages() || !session().players) return 0;
    } while (int32_t(clockNow() - start) < int32_t(milliseconds));
    return 1;
}

// Measures one ping. The send time travels in the header and comes back in the pong, which also
// brings the other machine's clock. The ping is not guaranteed, so a lost one ends in the timeout
// and returns 0.
int clockSample(uint32_t player, int32_t* offset, int32_t* roundTrip) {
    TkSession& s = session();
    const uint32_t t0 = clockNow();
    uint8_t ping[tkPINGSIZE];
    putHeader(ping, NwNetworkNextSerial(), t0, tkMSGPING);
    // Cleared before the send and not after: a ping to this machine itself is answered inside
    // sendTo.
    s.pongReceived = 0;
    sendTo(player, ping, sizeof ping, 0);
    for (;;) {
        TkNetworkUpdate();
        // A pong that echoes another time belongs to an earlier ping that had timed out. Its round
        // trip would be wrong, so the wait goes on.
        if (s.pongReceived && s.pongEcho != t0) s.pongReceived = 0;
        if (!PiPumpMessages() || !s.players) return 0;
        const uint32_t now = clockNow();
        if (s.pongReceived) break;
        if (now - t0 >= kSampleWaitMs) return 0;
    }
    // Assumes both directions take equally long. Sent at 1000, received at 1040 and stamped 5020
    // by the other side: the trip is 40 and the offset 1040 - 20 - 5020 = -4000, our clock minus
    // theirs.
    const int32_t trip = int32_t(s.pongReceiveTime - t0);
    *roundTrip = trip;
    *offset = int32_t(s.pongReceiveTime - uint32_t(trip / 2) - s.pongRemoteTime);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- session

TkSession* _tkSession() { return tSession; }

// Stands in when the game has set no handler: it grants create requests and answers 0 to
// everything else.
uint32_t _tkDefaultHandler(void* payload, uint32_t size, uint32_t) {
    if (!payload || size < tkHEADERSIZE) return 0;
    return BaChunkGetU32(payload, 8) == tkMSGCREATEREQUEST ? 1 : 0;
}

int TkNetworkCreateSession(const char* name) {
    TkSession& s = session();
    if (s.players) TkNetworkCloseSession();
    // Clears answers left from an earlier session, so that they are not taken for new ones.
    s.grantedSlot = 0;
    s.refused = 0;
    s.pongReceived = 0;
    // Without a name the session is local. This machine is its own host with id 1, and messages to
    // itself are dispatched directly.
    if (!name) {
        if (!newTable()) return 0;
        s.alive = 1;
        s.localId = 1;
        s.hostId = 1;
        s.networked = 0;
        return 1;
    }
    if (!NwNetworkCreateSession(name, 0)) return 0;
    // This value marks the host's player. Clients attach 1, and findHost looks for 0.
    const uint8_t data[4] = {0, 0, 0, 0};
    const uint32_t id = NwNetworkCreatePlayer("Server", data, sizeof data);
    if (!id || !newTable()) {
        // A session without a player or a table is of no use, so the network session just made is
        // closed again.
        NwNetworkCloseSession();
        return 0;
    }
    s.localId = id;
    s.hostId = id;
    s.alive = 1;
    s.networked = 1;
    return 1;
}

namespace {
struct HostSearch {
    uint32_t host;
};
// Called once for each player. It does not stop at a match, so the last player that passes both
// tests is kept.
void findHost(uint32_t player, void* user) {
    // Starts out as the value a client has, so the buffer does not read as the host's before it is
    // filled.
    uint8_t data[4] = {1, 0, 0, 0};
    uint32_t flags = 0;
    if (!NwNetworkGetPlayerData(player, data, sizeof data)) return;
    if (BaChunkGetU32(data, 0) != 0) return;
    // Only the player that the host machine made is the host.
    if (!NwNetworkGetPlayerFlags(player, &flags) || !(flags & hnPLAYERHOSTMACHINE)) return;
    static_cast<HostSearch*>(user)->host = player;
}
}  // namespace

int TkNetworkJoinSession(const NwSession* session_) {
    TkSession& s = session();
    if (s.players) TkNetworkCloseSession();
    s.grantedSlot = 0;
    s.refused = 0;
    s.pongReceived = 0;
    if (!session_ || !NwNetworkJoinSession(session_)) return 0;
    const uint8_t data[4] = {1, 0, 0, 0};
    const uint32_t local = NwNetworkCreatePlayer("Client", data, sizeof data);
    HostSearch search = {0};
    NwNetworkEnumPlayers(findHost, 3, &search);
    // The table comes last in the chain, so a failure before it leaves no open table behind. A
    // host that turns out to be our own player counts as failure too.
    if (!local || !search.host || search.host == local || !newTable()) {
        NwNetworkCloseSession();
        return 0;
    }
    s.localId = local;
    s.hostId = search.host;
    s.networked = 1;
    s.alive = 1;
    return 1;
}

void TkNetworkCloseSession() {
    TkSession& s = session();
    // Read before freeTable clears the pointer. It makes a second call harmless: the network
    // session is closed once.
    const bool open = s.players != nullptr;
    freeTable();
    s.alive = 0;
    if (open && s.networked) NwNetworkCloseSession();
}

// Handles everything that is waiting, then returns 1 while the session lives and 0 once it is
// closed or its host is gone. After a lost host the table stays until the session is closed.
int TkNetworkUpdate() {
    TkSession& s = session();
    if (!s.players) return 0;
    if (!s.networked) return s.alive;
    // Local to this call, so a nested update from inside a handler fills a buffer of its own.
    std::vector<uint8_t> payload;
    for (;;) {
        NwMessage message = {};
        if (!NwNetworkReceive(&message, 0)) break;
        switch (message.kind) {
        case nwMSGPLAYERDESTROYED: {
            const uint32_t player = message.data ? static_cast<NwSystemDestroyed*>(message.data)->player : 0;
            // The session does not outlive its host. The break leaves the switch only, so the
            // remaining messages are still read.
            if (player && player == s.hostId) {
                s.alive = 0;
                break;
            }
            // Destroying leaves a hole and does not move other records, so the walk can go on.
            // Each machine does this for itself, since the owner is no longer there to announce
            // it.
            for (uint32_t slot = 1; slot <= tableCount(); ++slot) {
                TkPlayer* p = record(slot);
                if (p && p->owner == player) TkPlayerDestroy(slot);
            }
            break;
        }
        case nwMSGHOSTCHANGED:
        case nwMSGSESSIONLOST:
            s.alive = 0;
            break;
        case nwMSGAPPLICATION: {
            // A copy: a handler may receive again while this one is handled.
            const uint8_t* bytes = static_cast<const uint8_t*>(message.data);
            payload.assign(bytes, bytes + (bytes ? message.size : 0));
            message.data = payload.data();
            _tkMessageDispatch(&message);
            break;
        }
        default: break;
        }
        if (!s.players) return 0;  // a handler closed the session
    }
    return s.alive;
}

int TkNetworkSend(NwMessage* envelope, uint32_t guaranteed) {
    TkSession& s = session();
    if (!envelope || !s.players) return 0;
    // A message to oneself skips the network and is handled before the call returns. That is why
    // the host finds its answer ready right after sending a request.
    if (envelope->to == envelope->from) {
        envelope->from = s.localId;
        envelope->to = s.localId;
        _tkMessageDispatch(envelope);
        return 1;
    }
    // In a local session there is nobody else to reach, so any other receiver fails.
    return s.networked ? NwNetworkSend(envelope, guaranteed) : 0;
}

int TkNetworkSendToAll(NwMessage* envelope, uint32_t guaranteed) {
    TkSession& s = session();
    if (!envelope || !s.players || !s.networked) return 0;
    return NwNetworkSendToAll(envelope, guaranteed);
}

uint32_t TkNetworkGetLocalId() { return session().localId; }
uint32_t TkNetworkGetHostId() { return session().hostId; }
int TkNetworkIsHost() { return session().localId == session().hostId ? 1 : 0; }
TkNetworkHandler TkNetworkGetHandler() { return session().handler; }
// Null restores the default handler.
void TkNetworkSetHandler(TkNetworkHandler handler) { session().handler = handler ? handler : _tkDefaultHandler; }

int TkNetworkGetMessageCount(uint32_t player, uint32_t* count) {
    TkSession& s = session();
    if (!count || !s.players) return 0;
    if (!s.networked) {
        *count = 0;
        return 1;
    }
    return NwNetworkGetMessageCount(player, count);
}

// Estimates how far this machine's clock is from the player's. Each round averages five pings and
// counts only if their round trips agree; otherwise a new round starts. The offset is written on
// success only.
int TkNetworkSyncClock(uint32_t player, int32_t* offset) {
    if (!offset || !session().players) return 0;
    // Declared outside the rounds, so the 15th lost ping ends the whole attempt.
    int32_t failures = 0;
    for (int32_t round = 0; round < kMaxRounds; ++round) {
        int64_t offsetSum = 0;
        int64_t tripSum = 0;
        int32_t r = 0;
        int32_t trips[kSamples];
        int32_t samples = 0;
        while (samples < kSamples) {
            // Mixes the bits of the last round trip into a number from 0 to 7, used as a count of
            // random values to skip. A trip of 40 gives 5; the first sample of a round starts from
            // 0 and skips none.
            const int32_t k = (((((((r >> 3) ^ r) >> 3) ^ r) >> 3) ^ r) & 7);
            for (int32_t i = 0; i < k; ++i) BaRandomNext();
            // Pauses 0 to 255 ms, so the pings are not evenly spaced. The wait pumps the network,
            // and the session may be closed in it, hence the test that follows.
            wait(BaRandomNext() & 255);
            if (!session().players) return 0;
            int32_t sampleOffset = 0;
            int32_t trip = 0;
            if (clockSample(player, &sampleOffset, &trip)) {
                trips[samples++] = trip;
                tripSum += trip;
                offsetSum += sampleOffset;
                r = trip;
            } else if (++failures >= kMaxFailures) {
                return 0;
            }
        }
        const int64_t meanTrip = tripSum / kSamples;
        const int64_t meanOffset = offsetSum / kSamples;
        bool steady = true;
        for (int32_t i = 0; i < kSamples; ++i) {
            // Trips of 40, 42, 41, 300 and 42 have a mean of 93; 300 is 207 away from it, so the
            // round is thrown out.
            const int64_t d = trips[i] - meanTrip;
            if (d > kSteadyMs || d < -kSteadyMs) steady = false;
        }
        if (meanTrip == 0 || steady) {
            *offset = int32_t(meanOffset);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- dispatch

uint32_t _tkMessageDispatch(NwMessage* envelope) {
    // Table messages are checked for length and sender here, before a helper uses their fields.
    // Only ids outside the table and clock protocol reach the handler from the default case, and
    // only there is its answer returned.
    TkSession& s = session();
    if (!envelope || !s.players || !envelope->data || envelope->size < tkHEADERSIZE) return 0;
    uint8_t* p = static_cast<uint8_t*>(envelope->data);
    const uint32_t n = envelope->size;
    const uint32_t from = envelope->from;
    switch (BaChunkGetU32(p, 8)) {
    case tkMSGCREATEREQUEST:
        // Only the host hands out slots; other machines drop the request.
        if (TkNetworkIsHost()) handleCreateRequest(envelope, p, n);
        return 0;
    case tkMSGDELETE: {
        if (n != tkDELETESIZE) return 0;
        const uint32_t slot = BaChunkGetU32(p, 12);
        TkPlayer* r = record(slot);
        // A record may be deleted by its owner or by the host. For another sender, or for an empty
        // slot, the message is dropped.
        if (r && from && (from == s.hostId || from == r->owner)) deleteRecord(slot, p, n, from);
        return 0;
    }
    case tkMSGLISTREQUEST:
        if (n == tkLISTSIZE && TkNetworkIsHost()) handleListRequest(from);
        return 0;
    case tkMSGREFUSED:
        if (n != tkRECORDSIZE || from != s.hostId) return 0;
        // Both must match the request now waiting. If request 4 timed out and 5 is pending, a late
        // refusal of 4 is ignored.
        if (BaChunkGetU32(p, kOwner) == s.localId && BaChunkGetU32(p, kSequence) == s.sequence)
            s.refused = 1;
        return 0;
    case tkMSGCREATED: {
        if (n < tkRECORDSIZE || from != s.hostId) return 0;
        const uint32_t size = BaChunkGetU32(p, kDataSize);
        // Checked before makeRecord copies this many bytes out of the message.
        if (size != n - tkRECORDSIZE || size > tkMAXUSERDATA) return 0;
        // The table grows up to the slot it is given, so the number has to be in range first.
        if (!validSlot(BaChunkGetU32(p, kSlot))) return 0;
        handleCreated(p, n, from);
        return 0;
    }
    case tkMSGPING: {
        if (n != tkPINGSIZE || !from) return 0;
        uint8_t pong[tkPONGSIZE];
        // The header carries this machine's clock, and offset 12 returns the ping's own time, by
        // which the sender matches the answer.
        putHeader(pong, NwNetworkNextSerial(), clockNow(), tkMSGPONG);
        BaChunkSetU32(pong, 12, BaChunkGetU32(p, 4));
        sendTo(from, pong, sizeof pong, 0);
        return 0;
    }
    case tkMSGPONG:
        if (n != tkPONGSIZE) return 0;
        // The arrival is timed here, not when clockSample gets round to looking. There is one
        // place for a pong, so a newer one replaces an older.
        s.pongReceiveTime = clockNow();
        s.pongRemoteTime = BaChunkGetU32(p, 4);
        s.pongEcho = BaChunkGetU32(p, 12);
        s.pongReceived = 1;
        return 0;
    default:
        return callHandler(p, n, from);
    }
}

// ---------------------------------------------------------------- players

uint32_t TkPlayerCreate(const void* data, uint32_t size) {
    TkSession& s = session();
    // This limit only makes sure that the whole message can be received. The lower limit on user
    // data is enforced by the host, which refuses.
    if (!s.players || (size && !data) || size > nwRECEIVEMAX - tkRECORDSIZE) return 0;
    // A new number for each request, so a late answer to an earlier one is not taken for this one.
    ++s.sequence;
    s.grantedSlot = 0;
    s.refused = 0;  // before the send: on the host the answer comes inside it
    uint8_t* request = static_cast<uint8_t*>(BaMemoryAllocate(tkRECORDSIZE + size));
    if (!request) return 0;
    putHeader(request, NwNetworkNextSerial(), 0, tkMSGCREATEREQUEST);
    BaChunkSetU32(request, kOwner, s.localId);
    BaChunkSetU32(request, kSlot, 0);
    BaChunkSetU32(request, kSequence, s.sequence);
    BaChunkSetU32(request, kDataSize, size);
    if (size) std::memcpy(request + tkRECORDSIZE, data, size);
    NwMessage envelope = {nwMSGAPPLICATION, s.hostId, s.localId, request, tkRECORDSIZE + size};
    TkNetworkSend(&envelope, 1);
    BaMemoryFree(request);
    const uint32_t start = clockNow();
    // On the host the answer is already there and the loop is skipped. Elsewhere it pumps until
    // the grant or refusal comes, the session dies or 5 seconds pass; the last two return 0.
    while (!s.grantedSlot && !s.refused) {
        if (!TkNetworkUpdate()) break;
        if (int32_t(clockNow() - start) >= int32_t(kCreateWaitMs)) break;
    }
    return s.refused ? 0 : s.grantedSlot;
}

void TkPlayerDestroy(uint32_t slot) {
    TkSession& s = session();
    TkPlayer* p = record(slot);
    if (!p) return;
    const uint32_t serial = NwNetworkNextSerial();
    // Only the owner announces a deletion. For another machine's record just the local copy goes,
    // which is what TkNetworkUpdate needs when a player has left.
    if (p->owner == s.localId && s.networked) {
        uint8_t message[tkDELETESIZE];
        putHeader(message, serial, 0, tkMSGDELETE);
        BaChunkSetU32(message, 12, slot);
        NwMessage envelope = {nwMSGAPPLICATION, 0, s.localId, message, sizeof message};
        TkNetworkSendToAll(&envelope, 1);
    }
    // Uses the same serial as the broadcast, so the handler here sees the message the others get.
    deleteLocally(slot, serial);
}

int TkPlayerRequestList() {
    TkSession& s = session();
    if (!s.players) return 0;
    uint8_t message[tkLISTSIZE];
    putHeader(message, NwNetworkNextSerial(), 0, tkMSGLISTREQUEST);
    // Returns once the request is sent. A client gets the records in later updates; the host is
    // answered within this call.
    return sendTo(s.hostId, message, sizeof message, 1) ? 1 : 0;
}

uint32_t TkPlayerGetFirst() { return TkPlayerGetNext(0); }

uint32_t TkPlayerGetNext(uint32_t slot) {
    // The test for next >= 1 catches the wrap: for slot 0xFFFFFFFF the next value is 0 and the
    // walk ends at once.
    for (uint32_t next = slot + 1; next >= 1 && next <= tableCount(); ++next)
        if (record(next)) return next;
    return 0;
}

uint32_t TkPlayerGetOwner(uint32_t slot) {
    TkPlayer* p = record(slot);
    return p ? p->owner : 0;
}

void* TkPlayerGetObject(uint32_t slot) {
    TkPlayer* p = record(slot);
    return p ? p->object : nullptr;
}

// The object is a pointer of this machine's game. It is not sent to others, and an empty slot
// ignores the call.
void TkPlayerSetObject(uint32_t slot, void* object) {
    if (TkPlayer* p = record(slot)) p->object = object;
}

void* TkPlayerGetData(uint32_t slot) {
    TkPlayer* p = record(slot);
    return p ? TkPlayerUserData(p) : nullptr;
}

uint32_t TkPlayerGetDataSize(uint32_t slot) {
    TkPlayer* p = record(slot);
    return p ? p->size : 0;
}

int TkPlayerIsLocal(uint32_t slot) {
    TkPlayer* p = record(slot);
    return p && p->owner == session().localId ? 1 : 0;
}

// The plain opposite of TkPlayerIsLocal, so an empty or invalid slot reads as remote too.
int TkPlayerIsRemote(uint32_t slot) { return TkPlayerIsLocal(slot) ? 0 : 1; }

namespace {
// The smallest owner above the given one (any owner when first); 0 when none.
bool ownerAfter(uint32_t last, bool first, uint32_t* out) {
    // One pass over the table finds the next owner in rising order, without a list of those
    // already seen.
    bool found = false;
    uint32_t best = 0;
    for (uint32_t slot = 1; slot <= tableCount(); ++slot) {
        TkPlayer* p = record(slot);
        if (!p || (!first && p->owner <= last)) continue;
        if (!found || p->owner < best) best = p->owner;
        found = true;
    }
    *out = best;
    return found;
}
}  // namespace

uint32_t TkPlayerCountOwners() {
    uint32_t owner = 0;
    uint32_t count = 0;
    // Steps from owner to owner. Records owned by 7, 3 and 7 give 3, then 7, then none, so the
    // count is 2.
    for (bool more = ownerAfter(0, true, &owner); more; more = ownerAfter(owner, false, &owner)) ++count;
    return count;
}

uint32_t TkPlayerGetTableCount() { return tableCount(); }
