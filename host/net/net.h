// Host network: a small session service over ENet 1.3 (UDP), shaped like
// the peer-to-peer session services the game was written against, so that
// the network layer above can wrap it thinly.
//
// One object (HnPlay) is one machine's view of the network: the
// connections it offers, the sessions it can find, one open session with
// its players, and a queue of received messages.
//
// The session is star-shaped. The machine that creates the session is the
// host: it listens on a UDP port (HnNetSettings), answers session queries,
// hands out the player ids, keeps every player's remote data and copies
// the player list to every client. A client sends everything to the host;
// the host stamps the sender (a message naming a player that is not the
// sending machine's is dropped) and relays it to the receiver, or to all
// but the sender. The host makes the system messages: a player created or
// destroyed when a machine joins, creates a player or leaves (a disconnect
// or time-out of a machine deletes its players); a client whose host goes
// gets "session lost".
//
// Results are hnOK (0) or one of the hnERR codes. An object is used from
// one thread only; objects on different threads are independent machines
// (a test runs the host on a second thread).
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-byte globally unique identifier, laid out like the platform's GUID.
struct HnGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(HnGuid) == 16);

bool HnGuidEqual(const HnGuid& a, const HnGuid& b);
// 16 bytes little-endian, field by field.
void HnGuidWrite(uint8_t* out, const HnGuid& guid);
HnGuid HnGuidRead(const uint8_t* in);

// The provider GUID of the ENet connection (for the service names file).
extern const HnGuid hnPROVIDERENET;

// Result codes.
enum : int32_t {
    hnOK = 0,
    hnERRGENERIC = 1,
    hnERRINVALIDPARAMS = 2,
    hnERRNOMESSAGES = 3,
    hnERRBUFFERTOOSMALL = 4,
    hnERRNOCONNECTION = 5,     // no connection initialised, or no session open
    hnERRALREADYOPEN = 6,
    hnERRTIMEOUT = 7,
    hnERRINVALIDPLAYER = 8,
    hnERRNOSESSIONS = 9,       // a join of a session that no search found
    hnERRCONNECTIONLOST = 10,
    hnERRSESSIONFULL = 11,
    hnERROUTOFMEMORY = 12,
};

constexpr uint32_t hnNAMESIZE = 80;  // names, terminator included
// The largest datagram a machine sends or takes (ENet's maximumPacketSize
// of every host we make), and the largest application payload within it.
constexpr uint32_t hnMAXPACKET = 8192;
constexpr uint32_t hnMAXPAYLOAD = hnMAXPACKET - 9;

// Settings, shared by every object of the process. Set them before objects
// are made; they are read, never written, by the objects.
struct HnNetSettings {
    uint16_t port;                   // the host listens here; searches ask here
    char searchAddress[64];          // where a session search asks (never a broadcast by default)
    char bindAddress[64];            // the local address to bind; "" = any
    uint32_t searchTimeoutMs;        // how long a search listens for answers
    uint32_t connectTimeoutMs;       // a join's and a player creation's bounded wait
    uint32_t disconnectTimeoutMs;    // how long a close waits for its goodbyes
};
HnNetSettings* HnNetSettingsGet();
void HnNetSettingsReset();  // the defaults: 28460, "127.0.0.1", "", 1000, 3000, 300

// A connection offered by EnumConnections.
struct HnConnection {
    const char* shortName;
    HnGuid provider;
    const void* data;  // the connection data for InitializeConnection
    uint32_t size;
};

// Session description of Open.
struct HnSessionDesc {
    HnGuid application;
    HnGuid instance;   // join: the session to join; create: made by the host
    uint32_t flags;    // hnSESSIONKEEPALIVE, ...
    uint32_t maxPlayers;  // 0 = no limit
    char name[hnNAMESIZE];
};
enum : uint32_t { hnSESSIONKEEPALIVE = 0x40 };
enum : uint32_t { hnOPENCREATE = 1, hnOPENJOIN = 2 };

// EnumPlayers filters; 0 = every player.
enum : uint32_t { hnENUMLOCAL = 1, hnENUMREMOTE = 2 };
// Player flags.
enum : uint32_t {
    hnPLAYERLOCAL = 1,        // made on this machine
    hnPLAYERHOSTMACHINE = 2,  // made on the host machine
};

// Receive filters; 0 = any message.
enum : uint32_t { hnRECEIVETOPLAYER = 1, hnRECEIVEFROMPLAYER = 2 };
// Send flags.
enum : uint32_t { hnSENDGUARANTEED = 1 };

// A system message (sender 0) as Receive writes it into the buffer.
enum : uint32_t {
    hnSYSCREATEPLAYER = 3,
    hnSYSDESTROYPLAYER = 5,
    hnSYSSESSIONLOST = 0x31,
    hnSYSHOST = 0x101,
    hnSYSSETPLAYERNAME = 0x106,
    hnSYSOTHER = 0x1000,
};
struct HnSystemMessage {
    uint32_t type;
    uint32_t player;
    uint32_t playerCount;     // hnSYSCREATEPLAYER: players in the session
    char name[hnNAMESIZE];    // hnSYSCREATEPLAYER, hnSYSSETPLAYERNAME
};

typedef int (*HnEnumConnectionsFn)(const HnConnection* connection, void* user);  // 0 stops
typedef int (*HnEnumSessionsFn)(const char* name, const HnGuid* instance, void* user);  // 0 stops
typedef int (*HnEnumPlayersFn)(uint32_t player, void* user);  // 0 stops

// One machine's network object.
class HnPlay {
public:
    virtual ~HnPlay() = default;
    virtual int32_t EnumConnections(const HnGuid* application, HnEnumConnectionsFn fn, void* user) = 0;
    virtual int32_t InitializeConnection(const void* data, uint32_t size) = 0;
    // Asks the search address; calls fn for each answering session of the
    // application until the time-out (0: the settings' time-out).
    virtual int32_t EnumSessions(const HnGuid* application, uint32_t timeoutMs, HnEnumSessionsFn fn,
                                 void* user) = 0;
    virtual int32_t Open(const HnSessionDesc* desc, uint32_t how) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t CreatePlayer(uint32_t* id, const char* name, const void* data, uint32_t size) = 0;
    virtual int32_t EnumPlayers(uint32_t filter, HnEnumPlayersFn fn, void* user) = 0;
    // The player's remote data: *size in = the buffer's size, out = the data's
    // size (hnERRBUFFERTOOSMALL when it does not fit).
    virtual int32_t GetPlayerData(uint32_t player, void* data, uint32_t* size) = 0;
    virtual int32_t GetPlayerFlags(uint32_t player, uint32_t* flags) = 0;
    virtual int32_t GetMessageCount(uint32_t player, uint32_t* count) = 0;
    // The next message: *from, *to are the filters in (hnRECEIVE...) and the
    // actual sender and receiver out; *size in = the buffer's size, out = the
    // message's size (hnERRBUFFERTOOSMALL: nothing taken, *size the need).
    // A system message has sender 0 and an HnSystemMessage as its data.
    virtual int32_t Receive(uint32_t* from, uint32_t* to, uint32_t flags, void* data, uint32_t* size) = 0;
    // to 0: every player but the sender's machine.
    virtual int32_t Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size) = 0;
};

// Makes an object through the installed maker (the ENet one unless a test
// set another). Null when it cannot be made. Free with delete.
HnPlay* HnPlayCreate();
void HnPlaySetMaker(HnPlay* (*maker)());  // null: the ENet object
HnPlay* HnPlayCreateEnet();
