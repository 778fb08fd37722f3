// The network service layer: the network services the host offers, one of
// them started, the sessions of this game found, created, joined and
// closed, players made and listed, and messages sent and received in one
// envelope that turns the host's system messages into a few kinds. It also
// hands out the serial numbers stamped into every network message.
//
// The layer's state is per thread (a test runs a second machine on another
// thread). Functions answer 1 or 0, or a pointer or null.
#pragma once

#include <cstdint>

#include "host/net/net.h"

// Every session is created, searched and joined with this identifier.
extern const HnGuid nwAPPLICATIONGUID;

constexpr uint32_t nwNAMESIZE = 80;  // names, terminator included

struct NwService {
    char name[nwNAMESIZE];
    HnGuid provider;         // all zero when the host gave none
    void* connectionData;    // the service's own copy (4 spare bytes after it)
    uint32_t connectionSize;
};

struct NwSession {
    char name[nwNAMESIZE];
    HnGuid instance;
};

// Envelope kinds.
enum NwMessageKind : uint32_t {
    nwMSGPLAYERCREATED = 1,
    nwMSGPLAYERDESTROYED = 2,
    nwMSGHOSTCHANGED = 3,
    nwMSGSESSIONLOST = 4,
    nwMSGPLAYERNAME = 5,
    nwMSGAPPLICATION = 16,
};

// The envelope passed to send and filled by receive.
struct NwMessage {
    uint32_t kind;
    uint32_t to;    // the receiver's player id; 0 = all
    uint32_t from;  // the sender's player id; 0 for system messages
    void* data;     // the payload
    uint32_t size;  // its size in bytes (application messages)
};

// The data of system messages, kept by the layer until the next receive.
struct NwSystemCreated {
    uint32_t player;
    uint32_t playerCount;
    const char* name;
};
struct NwSystemDestroyed {
    uint32_t player;
};
struct NwSystemName {
    uint32_t player;
    const char* name;
};

// The receive buffer's first and largest capacity.
constexpr uint32_t nwRECEIVESTART = 512;
constexpr uint32_t nwRECEIVEMAX = hnMAXPACKET;

int NwNetworkOpen();
void NwNetworkClose();  // also stops a started service

int32_t NwNetworkGetServiceCount();
NwService* NwNetworkGetService(int32_t index);  // null outside the list
const char* NwNetworkGetServiceName(const NwService* service);
NwService* NwNetworkFindService(const char* name);  // letter case ignored

int NwNetworkStartService(const NwService* service);
void NwNetworkStopService();

int NwNetworkFindSessions();
int32_t NwNetworkGetSessionCount();
NwSession* NwNetworkGetSession(int32_t index);  // null outside the list
const char* NwNetworkGetSessionName(const NwSession* session);
NwSession* NwNetworkFindSession(const char* name);  // searches afresh; exact

int NwNetworkCreateSession(const char* name, uint32_t maxPlayers);
int NwNetworkJoinSession(const NwSession* session);
int32_t NwNetworkCloseSession();  // the host's result code (hnOK = 0)

uint32_t NwNetworkCreatePlayer(const char* name, const void* data, uint32_t size);
// Flags 1 local players only, 2 remote only, 3 all.
int NwNetworkEnumPlayers(void (*function)(uint32_t player, void* user), uint32_t flags, void* user);
int NwNetworkGetPlayerData(uint32_t player, void* buffer, uint32_t size);
// hnPLAYERLOCAL, hnPLAYERHOSTMACHINE.
int NwNetworkGetPlayerFlags(uint32_t player, uint32_t* flags);
int NwNetworkGetMessageCount(uint32_t player, uint32_t* count);

// Flags bit 0: only messages to the envelope's receiver; bit 1: only from
// its sender; 0: any.
int NwNetworkReceive(NwMessage* message, uint32_t flags);
int NwNetworkSend(NwMessage* message, uint32_t guaranteed);
int NwNetworkSendToAll(NwMessage* message, uint32_t guaranteed);

uint32_t NwNetworkNextSerial();

// The layer's receive buffer capacity (for tests).
uint32_t _nwReceiveCapacity();
