// Network sessions, players and messages: one model for every race,
// networked or not. A session has a host and a table of player records
// that every machine keeps a copy of; the host owns the table and grants
// slots to the records that machines ask for. A stand-alone session (no
// network) runs the same calls on one machine that is its own host.
//
// Every message starts with a TkMessageHeader; ids 0 to 6 are the
// session's own, 7 and up go to the game's handler. Payloads are
// little-endian, written and read field by field.
//
// The session state is per thread (a test runs a second machine on
// another thread). Main thread only in the game.
#pragma once

#include <cstdint>

#include "engine/memory/memory.h"
#include "platform/net/nw.h"

struct TkMessageHeader {
    uint32_t serial;
    uint32_t time;  // the sender's clock, for ping and pong
    uint32_t id;    // TkMessageId
};
static_assert(sizeof(TkMessageHeader) == 12);

enum TkMessageId : uint32_t {
    tkMSGCREATEREQUEST = 0,
    tkMSGDELETE = 1,
    tkMSGLISTREQUEST = 2,
    tkMSGREFUSED = 3,
    tkMSGCREATED = 4,
    tkMSGPING = 5,
    tkMSGPONG = 6,
    tkMSGFIRSTGAME = 7,
};

// Sizes on the wire.
constexpr uint32_t tkHEADERSIZE = 12;
constexpr uint32_t tkRECORDSIZE = 28;  // create request, refused, created: + user data
constexpr uint32_t tkDELETESIZE = 16;
constexpr uint32_t tkLISTSIZE = 12;
constexpr uint32_t tkPINGSIZE = 12;
constexpr uint32_t tkPONGSIZE = 16;
// Limits of what a session takes.
constexpr uint32_t tkMAXUSERDATA = 1024;
constexpr uint32_t tkMAXSLOTS = 64;

// A player record: the create message's header (the sequence word holds
// the local object), then the user data.
struct TkPlayer {
    uint32_t serial;
    uint32_t time;
    uint32_t id;
    uint32_t owner;  // the player id of the owning machine
    uint32_t slot;
    void* object;    // the game's object for the record (0 when made)
    uint32_t size;   // user data size
};
// The user data follows the record.
inline uint8_t* TkPlayerUserData(TkPlayer* player) { return reinterpret_cast<uint8_t*>(player + 1); }

// The game's handler: the payload (header first), its size and the sender
// the transport stamped.
typedef uint32_t (*TkNetworkHandler)(void* payload, uint32_t size, uint32_t from);

// ---------------------------------------------------------------- session

int TkNetworkCreateSession(const char* name);  // null: the stand-alone session
int TkNetworkJoinSession(const NwSession* session);
void TkNetworkCloseSession();
int TkNetworkUpdate();  // 1 while the session is alive
int TkNetworkSend(NwMessage* envelope, uint32_t guaranteed);
int TkNetworkSendToAll(NwMessage* envelope, uint32_t guaranteed);
uint32_t TkNetworkGetLocalId();
uint32_t TkNetworkGetHostId();
int TkNetworkIsHost();
TkNetworkHandler TkNetworkGetHandler();
void TkNetworkSetHandler(TkNetworkHandler handler);  // null: the default
int TkNetworkGetMessageCount(uint32_t player, uint32_t* count);
// 1 with the offset (the local clock less the other machine's), or 0.
int TkNetworkSyncClock(uint32_t player, int32_t* offset);

// ---------------------------------------------------------------- players

uint32_t TkPlayerCreate(const void* data, uint32_t size);  // the slot, or 0
void TkPlayerDestroy(uint32_t slot);
int TkPlayerRequestList();
uint32_t TkPlayerGetFirst();
uint32_t TkPlayerGetNext(uint32_t slot);
uint32_t TkPlayerGetOwner(uint32_t slot);
void* TkPlayerGetObject(uint32_t slot);
void TkPlayerSetObject(uint32_t slot, void* object);
void* TkPlayerGetData(uint32_t slot);
uint32_t TkPlayerGetDataSize(uint32_t slot);
int TkPlayerIsLocal(uint32_t slot);
int TkPlayerIsRemote(uint32_t slot);
uint32_t TkPlayerCountOwners();
// The number of table entries (used and empty).
uint32_t TkPlayerGetTableCount();

// ---------------------------------------------------------------- internals

// Handles one received application message; answers the game handler's
// answer for ids 7 and up, else 0.
uint32_t _tkMessageDispatch(NwMessage* envelope);
uint32_t _tkDefaultHandler(void* payload, uint32_t size, uint32_t from);

// The session state, for tests that need a machine in a given state.
struct TkSession {
    int32_t networked;
    int32_t alive;
    uint32_t localId;
    uint32_t hostId;
    TkNetworkHandler handler;
    uint32_t sequence;  // creation sequence
    uint32_t grantedSlot;
    int32_t refused;
    int32_t pongReceived;
    uint32_t pongReceiveTime;
    uint32_t pongRemoteTime;
    uint32_t pongEcho;
    BaArray* players;  // TkPlayer*; null while no session is open
};
TkSession* _tkSession();
