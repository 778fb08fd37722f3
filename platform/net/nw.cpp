/*
 * Wraps one HnPlay object behind plain functions that share a per-thread state. Opening lists the
 * host's connections and drops those that fail a trial initialisation; starting a service then
 * makes the object that session, player and message calls go through, and without it they fail.
 * Lists and received data belong to the layer: callers get pointers into its arrays, its receive
 * buffer or its system message records, so a new search, another receive or a close can make them
 * stale.
 */
#include "platform/net/nw.h"

#include <strings.h>

#include <cstring>

#include "engine/memory/memory.h"

const HnGuid nwAPPLICATIONGUID = {0x1FA522D1, 0xA568, 0x11D1, {0x9B, 0x8F, 0x00, 0xA0, 0xC9, 0x33, 0xBD, 0xC4}};

namespace {

// The created, destroyed and renamed records are what a system message's data points at, and the
// names in them point on to systemName. One of each is kept, so a later system message overwrites
// what an earlier one handed out.
struct NwState {
    HnPlay* play = nullptr;  // the started service's object
    BaArray* services = nullptr;
    BaArray* sessions = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    NwSystemCreated created{};
    NwSystemDestroyed destroyed{};
    NwSystemName renamed{};
    char systemName[nwNAMESIZE] = {};
    uint32_t serial = 0;
};

// Both are thread local, so a thread's pointer starts at its own instance, and a service opened on
// one thread is not seen by another.
thread_local NwState tInstance;
thread_local NwState* tState = &tInstance;

NwState& state() { return *tState; }

// Cuts to nwNAMESIZE - 1 characters and always terminates, so out needs room for nwNAMESIZE bytes.
// A name of 85 characters keeps its first 79; a null name becomes an empty one.
void copyName(char* out, const char* in) {
    size_t n = in ? strnlen(in, nwNAMESIZE - 1) : 0;
    if (n) std::memcpy(out, in, n);
    out[n] = '\0';
}

// Enumeration callback: 1 goes on, 0 asks to stop when memory runs out. The data is copied because
// the service is initialised from it later, in the trial and again at the start.
int addService(const HnConnection* connection, void*) {
    NwState& s = state();
    if (!connection) return 1;
    void* copy = BaMemoryAllocate(size_t(connection->size) + 4);
    if (!copy) return 0;
    // The copy is made before the record is appended, so a failed allocation never leaves a
    // half-filled service in the list.
    NwService* record = static_cast<NwService*>(BaArrayAppend(s.services));
    if (!record) {
        BaMemoryFree(copy);
        return 0;
    }
    std::memset(copy, 0, size_t(connection->size) + 4);
    if (connection->size && connection->data) std::memcpy(copy, connection->data, connection->size);
    copyName(record->name, connection->shortName);
    record->provider = connection->provider;
    record->connectionData = copy;
    record->connectionSize = connection->size;
    return 1;
}

int addSession(const char* name, const HnGuid* instance, void*) {
    NwSession* record = static_cast<NwSession*>(BaArrayAppend(state().sessions));
    if (!record) return 0;
    copyName(record->name, name);
    record->instance = instance ? *instance : HnGuid{};
    return 1;
}

// Carries the caller's function and pointer through the single user argument of the host's
// enumeration.
struct EnumCall {
    void (*function)(uint32_t, void*);
    void* user;
};

// The caller's function returns nothing, so this answers 1 for it and the caller has no way to end
// the listing early.
int enumPlayer(uint32_t player, void* user) {
    EnumCall* call = static_cast<EnumCall*>(user);
    call->function(player, call->user);
    return 1;
}

// Makes room for need bytes, within nwRECEIVEMAX. From 512, a need of 600 allocates 601 bytes and
// sets the capacity to 600. The buffer may move, so data pointers from earlier messages must not
// be used afterwards. A refusal leaves the state as it was.
bool grow(uint32_t need) {
    NwState& s = state();
    if (need <= s.capacity) return true;
    if (need > nwRECEIVEMAX) return false;
    void* bigger = BaMemoryResize(s.buffer, size_t(need) + 1);
    if (!bigger) return false;
    s.buffer = static_cast<uint8_t*>(bigger);
    s.capacity = need;
    return true;
}

}  // namespace

int NwNetworkOpen() {
    NwState& s = state();
    // Opening twice in a row first releases what the earlier open holds, or its arrays and buffer
    // would be lost when the pointers are overwritten.
    if (s.services || s.sessions || s.buffer) NwNetworkClose();
    s.play = nullptr;
    s.capacity = 0;
    s.serial = 0;
    s.buffer = static_cast<uint8_t*>(BaMemoryAllocate(nwRECEIVESTART + 1));
    s.services = BaArrayCreate(sizeof(NwService));
    s.sessions = BaArrayCreate(sizeof(NwSession));
    // The close copes with a partly built state, so each failure path from here on can simply call
    // it.
    if (!s.buffer || !s.services || !s.sessions) {
        NwNetworkClose();
        return 0;
    }
    s.capacity = nwRECEIVESTART;

    HnPlay* play = HnPlayCreate();
    if (!play) {
        NwNetworkClose();
        return 0;
    }
    const int32_t listed = play->EnumConnections(&nwAPPLICATIONGUID, addService, nullptr);
    // Deleted before the result is looked at, so the object goes on success and failure alike.
    delete play;
    if (listed != hnOK) {
        NwNetworkClose();
        return 0;
    }

    // Keep only the services that can be initialised.
    for (int32_t i = 0; i < BaArrayGetCount(s.services);) {
        HnPlay* test = HnPlayCreate();
        if (!test) break;
        NwService* record = static_cast<NwService*>(BaArrayGetElement(s.services, i));
        const int32_t ok = test->InitializeConnection(record->connectionData, record->connectionSize);
        delete test;
        if (ok == hnOK) {
            ++i;
            continue;
        }
        // The record holds the only pointer to this copy, so it is freed before the record is
        // removed.
        BaMemoryFree(record->connectionData);
        BaArrayRemove(s.services, i);
    }
    return 1;
}

void NwNetworkClose() {
    NwState& s = state();
    NwNetworkStopService();
    if (s.services) {
        for (int32_t i = 0; i < BaArrayGetCount(s.services); ++i)
            BaMemoryFree(static_cast<NwService*>(BaArrayGetElement(s.services, i))->connectionData);
        BaArrayDestroy(s.services);
        s.services = nullptr;
    }
    if (s.sessions) {
        BaArrayDestroy(s.sessions);
        s.sessions = nullptr;
    }
    BaMemoryFree(s.buffer);
    s.buffer = nullptr;
    s.capacity = 0;
}

int32_t NwNetworkGetServiceCount() {
    return state().services ? BaArrayGetCount(state().services) : 0;
}

NwService* NwNetworkGetService(int32_t index) {
    if (index < 0 || index >= NwNetworkGetServiceCount()) return nullptr;
    return static_cast<NwService*>(BaArrayGetElement(state().services, index));
}

const char* NwNetworkGetServiceName(const NwService* service) { return service ? service->name : nullptr; }

// Compares whole names and returns the first match in list order; part of a name finds nothing.
NwService* NwNetworkFindService(const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < NwNetworkGetServiceCount(); ++i) {
        NwService* record = NwNetworkGetService(i);
        if (strcasecmp(record->name, name) == 0) return record;
    }
    return nullptr;
}

int NwNetworkStartService(const NwService* service) {
    NwState& s = state();
    // A running service is never replaced: NwNetworkStopService has to come first.
    if (s.play || !service) return 0;
    HnPlay* play = HnPlayCreate();
    if (!play) return 0;
    if (play->InitializeConnection(service->connectionData, service->connectionSize) != hnOK) {
        delete play;
        return 0;
    }
    // Stored only once initialised, so a non-null play means a service that can be used.
    s.play = play;
    return 1;
}

void NwNetworkStopService() {
    NwState& s = state();
    delete s.play;
    s.play = nullptr;
}

int NwNetworkFindSessions() {
    NwState& s = state();
    if (!s.play || !s.sessions) return 0;
    // Results of the last search go first, so NwSession pointers taken before this call are no
    // longer valid.
    BaArrayEmpty(s.sessions);
    return s.play->EnumSessions(&nwAPPLICATIONGUID, 0, addSession, nullptr) == hnOK ? 1 : 0;
}

int32_t NwNetworkGetSessionCount() {
    return state().sessions ? BaArrayGetCount(state().sessions) : 0;
}

NwSession* NwNetworkGetSession(int32_t index) {
    if (index < 0 || index >= NwNetworkGetSessionCount()) return nullptr;
    return static_cast<NwSession*>(BaArrayGetElement(state().sessions, index));
}

const char* NwNetworkGetSessionName(const NwSession* session) { return session ? session->name : nullptr; }

// Runs a new search each time, which also replaces the list NwNetworkGetSession reads from.
NwSession* NwNetworkFindSession(const char* name) {
    if (!name || !NwNetworkFindSessions()) return nullptr;
    for (int32_t i = 0; i < NwNetworkGetSessionCount(); ++i) {
        NwSession* record = NwNetworkGetSession(i);
        if (std::strcmp(record->name, name) == 0) return record;
    }
    return nullptr;
}

int NwNetworkCreateSession(const char* name, uint32_t maxPlayers) {
    NwState& s = state();
    if (!s.play) return 0;
    HnSessionDesc desc{};
    desc.application = nwAPPLICATIONGUID;
    desc.flags = hnSESSIONKEEPALIVE;
    desc.maxPlayers = maxPlayers;
    copyName(desc.name, name);
    return s.play->Open(&desc, hnOPENCREATE) == hnOK ? 1 : 0;
}

int NwNetworkJoinSession(const NwSession* session) {
    NwState& s = state();
    if (!s.play || !session) return 0;
    // The session is picked by its instance alone; the name stays empty in the description.
    HnSessionDesc desc{};
    desc.application = nwAPPLICATIONGUID;
    desc.instance = session->instance;
    return s.play->Open(&desc, hnOPENJOIN) == hnOK ? 1 : 0;
}

// Ends the session but keeps the service, so another session can be searched or created without a
// new start.
int32_t NwNetworkCloseSession() {
    NwState& s = state();
    return s.play ? s.play->Close() : hnERRNOCONNECTION;
}

// Returns the new player's id, with 0 standing for failure.
uint32_t NwNetworkCreatePlayer(const char* name, const void* data, uint32_t size) {
    NwState& s = state();
    if (!s.play) return 0;
    uint32_t id = 0;
    return s.play->CreatePlayer(&id, name, data, size) == hnOK ? id : 0;
}

int NwNetworkEnumPlayers(void (*function)(uint32_t player, void* user), uint32_t flags, void* user) {
    NwState& s = state();
    if (!s.play || !function) return 0;
    // Flags are compared as whole values, not as bits. Anything but 1, 2 or 3 leaves both filter
    // bits set.
    uint32_t filter = hnENUMLOCAL | hnENUMREMOTE;
    if (flags == 1) filter = hnENUMLOCAL;
    if (flags == 2) filter = hnENUMREMOTE;
    if (flags == 3) filter = 0;
    // Lives in this stack frame, so it serves only callbacks made before EnumPlayers returns.
    EnumCall call = {function, user};
    return s.play->EnumPlayers(filter, enumPlayer, &call) == hnOK ? 1 : 0;
}

int NwNetworkGetPlayerData(uint32_t player, void* buffer, uint32_t size) {
    NwState& s = state();
    if (!s.play) return 0;
    // Takes the buffer's size in; the length the host writes back is not passed on, so the caller
    // learns only whether it worked.
    uint32_t got = size;
    return s.play->GetPlayerData(player, buffer, &got) == hnOK ? 1 : 0;
}

int NwNetworkGetPlayerFlags(uint32_t player, uint32_t* flags) {
    NwState& s = state();
    if (!s.play || !flags) return 0;
    return s.play->GetPlayerFlags(player, flags) == hnOK ? 1 : 0;
}

int NwNetworkGetMessageCount(uint32_t player, uint32_t* count) {
    NwState& s = state();
    if (!s.play || !count) return 0;
    return s.play->GetMessageCount(player, count) == hnOK ? 1 : 0;
}

int NwNetworkReceive(NwMessage* message, uint32_t flags) {
    NwState& s = state();
    if (!s.play || !message || !s.buffer) return 0;
    uint32_t filters = 0;
    if (flags & 1) filters |= hnRECEIVETOPLAYER;
    if (flags & 2) filters |= hnRECEIVEFROMPLAYER;
    for (;;) {
        uint32_t from = message->from;
        uint32_t to = message->to;
        uint32_t size = s.capacity;
        const int32_t result = s.play->Receive(&from, &to, filters, s.buffer, &size);
        if (result == hnERRBUFFERTOOSMALL) {
            // Tries again only if the host asks for more than the buffer holds. Without the first
            // test, a host that keeps reporting a size that already fits would hold the loop
            // forever.
            if (size <= s.capacity || !grow(size)) return 0;
            continue;
        }
        if (result != hnOK) return 0;  // nothing waiting, or any other error
        message->from = from;
        message->to = to;
        // Sender 0 marks a system message; any other sender's bytes are handed over where they lie
        // in the receive buffer.
        if (from != 0) {
            message->kind = nwMSGAPPLICATION;
            message->data = s.buffer;
            message->size = size;
            return 1;
        }
        // Too short to hold the structure read below, so it is dropped and the next message is
        // tried.
        if (size < sizeof(HnSystemMessage)) continue;
        HnSystemMessage system;
        std::memcpy(&system, s.buffer, sizeof system);
        // The local structure ends with this pass, so the name moves to the state, where the
        // records can point at it.
        copyName(s.systemName, system.name);
        message->size = 0;
        switch (system.type) {
        case hnSYSCREATEPLAYER:
            s.created = {system.player, system.playerCount, s.systemName};
            message->kind = nwMSGPLAYERCREATED;
            message->data = &s.created;
            return 1;
        case hnSYSDESTROYPLAYER:
            s.destroyed = {system.player};
            message->kind = nwMSGPLAYERDESTROYED;
            message->data = &s.destroyed;
            return 1;
        case hnSYSSESSIONLOST:
            message->kind = nwMSGSESSIONLOST;
            message->data = nullptr;
            return 1;
        case hnSYSHOST:
            message->kind = nwMSGHOSTCHANGED;
            message->data = nullptr;
            return 1;
        case hnSYSSETPLAYERNAME:
            s.renamed = {system.player, s.systemName};
            message->kind = nwMSGPLAYERNAME;
            message->data = &s.renamed;
            return 1;
        default:
            // Continues the outer loop, so the same call goes on to the next waiting message.
            continue;  // a system message the layer does not pass on
        }
    }
}

int NwNetworkSend(NwMessage* message, uint32_t guaranteed) {
    NwState& s = state();
    if (!s.play || !message) return 0;
    // Only bit 0 counts: 3 sends guaranteed, 2 does not.
    const uint32_t flags = (guaranteed & 1) ? uint32_t(hnSENDGUARANTEED) : 0u;
    return s.play->Send(message->from, message->to, flags, message->data, message->size) == hnOK ? 1 : 0;
}

int NwNetworkSendToAll(NwMessage* message, uint32_t guaranteed) {
    if (!message) return 0;
    // Written into the caller's envelope, which keeps receiver 0 after the call.
    message->to = 0;
    return NwNetworkSend(message, guaranteed);
}

// Returns the value before the step, so the first after an open is 0. Being unsigned, it wraps to
// 0 after 4294967295.
uint32_t NwNetworkNextSerial() { return state().serial++; }

uint32_t _nwReceiveCapacity() { return state().capacity; }
