// The network race: the race's own messages on top of the session layer
// (platform/net/tk.h), the handler every machine installs for them, the
// network parts of the application's and the game's open and close, and
// the display names of the network services ("net.ini").
//
// Every message is a header {serial, time, id} then a body; each id has
// one size. The handler trusts nothing in a message: the size must be the
// table's, the sender the session layer stamped must be the one the
// message's kind allows (the host, the owner of the body's slot, or the
// player the body names), slots must name a record, numbers must be finite.
// A refused message changes nothing.
#pragma once

#include <cstdint>

struct ZrObjBike;

enum KvNetworkMessageId : uint32_t {
    kvNETMSGSETTINGS = 16,
    kvNETMSGSTART = 17,
    kvNETMSGREADY = 18,
    kvNETMSGGRID = 19,
    kvNETMSGCOUNTDOWN = 20,
    kvNETMSGRACEEND = 21,
    kvNETMSGRACECLOSE = 22,
    kvNETMSGSTATE = 24,
    kvNETMSGEVENT = 25,
    kvNETMSGCRASH = 26,
    kvNETMSGSLOTTEXT = 28,
    kvNETMSGSLOTBLA = 30,
    kvNETMSGSLOTDIS = 31,
    kvNETMSGSLOTREADY = 32,
    kvNETMSGSLOTNOTREADY = 33,
    kvNETMSGPLAYERDATA = 34,
    kvNETMSGREMOUNT = 35,
    kvNETMSGINTERVALUP = 36,
    kvNETMSGINTERVALDOWN = 37,
};

// The size of a message of the id on the wire; 0 for ids that are not the
// race's.
uint32_t KvNetworkMessageSize(uint32_t id);

// Slot text: the bytes a message carries and the characters kept.
constexpr uint32_t kvNETSLOTTEXTWIRE = 200;
constexpr uint32_t kvNETSLOTTEXTKEEP = 41;

// ---------------------------------------------------------------- the lobby

// What the handler needs of the network lobby's slots. Slot types: 0 ready
// human, 1 not-ready human, 3 disabled, 4 blank. Stand-ins: no slots.
struct KvNetLobbySeams {
    int32_t (*SlotFindType)(int32_t type);      // the first slot of the type, or -1
    int32_t (*SlotFindPlayer)(uint32_t player); // the slot of the player id, or -1
    int32_t (*SlotGetLocal)();                  // the local machine's slot, or -1
    int32_t (*SlotGetType)(int32_t slot);
    uint32_t (*SlotGetPlayer)(int32_t slot);    // its network player slot, 0 for none
    const char* (*SlotGetText)(int32_t slot);
    void (*SlotSetText)(int32_t slot, const char* text);
    void (*SlotSetData)(int32_t slot, int32_t type, uint32_t player);
    uint32_t (*SlotGetPlayerId)(int32_t slot);  // the lobby player id of the slot
    void (*SlotRefresh)();
    void (*ShowSettings)();
    void (*SetRaceStart)(uint32_t start);
};
KvNetLobbySeams* KvNetLobbySeamsGet();
void KvNetLobbySeamsReset();

// ---------------------------------------------------------------- open and close

int KvNetworkAppOpen();
void KvNetworkAppClose();
int KvNetworkGameOpen();
void KvNetworkGameClose();
int KvNetworkGameCreateDummy();
void KvNetworkGameUpdate();

uint32_t KvNetworkGameHandler(void* payload, uint32_t size, uint32_t from);

// The host's count of machines still to report ready.
int32_t KvNetworkGetReadyCount();

// ---------------------------------------------------------------- senders

void KvNetworkGameSendSettings();
void KvNetworkGameSendStart();
void KvNetworkGameSendReadyToStart();
void KvNetworkGameSendGrid();
void KvNetworkGameSendCountdown();
void KvNetworkGameSendRaceEnd(ZrObjBike* bike);
void KvNetworkGameSendRaceClose();
void KvNetworkGameSendSlotName(const char* text);
void KvNetworkGameSendReady();
void KvNetworkGameSendNotReady();
void KvNetworkGameSendPlayerData(uint32_t slot);
// A local bike's crash (kvNETMSGCRASH) or remount (kvNETMSGREMOUNT) with
// its slot, to all others, not guaranteed.
void KvNetworkGameSendBikeEvent(uint32_t id, uint32_t slot);

// ---------------------------------------------------------------- service names

struct KvNetworkGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
constexpr int32_t kvNETWORKNAMESMAX = 20;
constexpr uint32_t kvNETWORKNAMELEN = 64;
struct KvNetworkName {
    KvNetworkGuid guid;
    char name[kvNETWORKNAMELEN + 1];  // always terminated
};
extern KvNetworkName KvNetworkNames[kvNETWORKNAMESMAX];
extern int32_t KvNetworkNameCount;

// Reads folder + "net.ini"; 1 when it could be opened.
int KvNetworkNamesOpen(const char* folder);

// Program start: the application's network open and close, and the game
// open's stand-alone session, become the network race's, whose handler then
// answers every session message of the process (the single machine's race
// messages too). Tests keep the plain stand-ins, whose session grants every
// record in any game state. The race's other network calls are the seams'
// defaults.
void KvNetworkSeamsInstall();
