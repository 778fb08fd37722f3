// The network screens of the menus: the service list ("nnets"), the game
// list ("nnetg") and the lobby ("nnet"), where up to eight players, human
// and computer, gather in slots, the host chooses the course and the
// difficulty, every player a bike and a gearbox, each human declares
// themselves ready and the host starts the race.
//
// The slots are rebuilt from the session's players (platform/net/tk.h) by
// every refresh; the race protocol (race/net/network.h) turns the ready,
// not-ready and text messages into slot changes through the lobby seams,
// which KvNetLobbySeamsInstall fills with the operations below. Indexes
// that come from the protocol are untrusted: every operation refuses a
// slot index outside 0..7, and texts and names taken from peers are
// stored terminated within their fields.
//
// The screens' objects are those of the menu core's screens
// (_kvGetObjectPtr). Main thread only.
#pragma once

#include <cstdint>

struct UiObj;

// Slot types, in the type button's state order.
enum KvNetSlotType : int32_t {
    kvNETSLOTHUMANREADY = 0,     // "HumR"
    kvNETSLOTHUMANNOTREADY = 1,  // "HumNR"
    kvNETSLOTCOMPUTER = 2,       // "Com"
    kvNETSLOTDISABLED = 3,       // "Dis"
    kvNETSLOTBLANK = 4,          // "Bla"
};

constexpr int32_t kvNETSLOTS = 8;
constexpr int32_t kvNETSLOTTEXTSIZE = 42;  // 40 characters, the terminator and a spare byte
constexpr int32_t kvNETSLOTTEXTMAX = 40;
constexpr int32_t kvNETSLOTNAMESIZE = 40;
constexpr int32_t kvNETSLOTDESCSIZE = 110;

// Player types of the player data as the lobby reads them.
constexpr uint32_t kvNETPLAYERHUMAN = 0;
constexpr uint32_t kvNETPLAYERCOMPUTER = 1;
constexpr uint32_t kvNETPLAYERMODE5 = 2;
constexpr uint32_t kvNETPLAYERPLACEHOLDER = 9;

struct KvNetSlot {
    int32_t type;                     // KvNetSlotType
    uint32_t player;                  // the session's player slot, 0 for none
    char text[kvNETSLOTTEXTSIZE];     // the line the player types; empty unless human
    char name[kvNETSLOTNAMESIZE];     // the player data's name; empty unless human or computer
    char desc[kvNETSLOTDESCSIZE];     // "%d %s %s\n\n%s\n"; not shown
};
static_assert(sizeof(KvNetSlot) == 200, "a lobby slot is 200 bytes");

constexpr int32_t kvNETSERVICESMAX = 10;
constexpr int32_t kvNETGAMESMAX = 50;

// The screens' indexes and the objects the lobby addresses.
constexpr int32_t kvNETSCREENSERVICES = 11;  // "nnets"
constexpr int32_t kvNETSCREENGAMES = 12;     // "nnetg"
constexpr int32_t kvNETSCREENLOBBY = 13;     // "nnet"

struct KvNetLobby {
    KvNetSlot slots[kvNETSLOTS];
    char* services[kvNETSERVICESMAX];  // names in the service records
    int32_t numServices;
    char* games[kvNETGAMESMAX];        // names in the session records
    int32_t numGames;
    int32_t modem;   // the started service is the modem's (set by the service connect)
    int32_t create;  // 1: this machine creates the game and is its host
    // Kept by the lobby screen's object procedures; a ready player needs
    // all three.
    int32_t courseChosen;
    int32_t courseUsable;
    int32_t bikeUsable;
    // Set by the host's start message; the lobby wait then starts the race.
    int32_t raceStart;
};

KvNetLobby* KvNetLobbyGet();
// Everything back to the start: slots blank, lists empty, flags 0.
void KvNetLobbyReset();

// The service screen with the services, their display names from
// "net.ini" upper-cased.
void KvNetServiceListOpen(UiObj* ignored);
void _kvCallbackNetsrvcScreenOk(UiObj* button);
// The game screen with the sessions found when the service started.
void KvNetGameListOpen(UiObj* ignored);
void _kvCallbackNetgameScreenOk(UiObj* button);      // join
void _kvCallbackNetgameScreenCreate(UiObj* button);
void _kvCallbackNetgameScreenCancel(UiObj* button);
// The lobby after a successful create or join.
void KvNetLobbyOpen(UiObj* ignored);
void _kvCallbackNetScreenOk(UiObj* button);      // the host's start
void _kvCallbackNetScreenCancel(UiObj* button);  // leave
// The game settings the host sent, shown.
void KvNetLobbyShowSettings();

void KvNetSlotSetData(int32_t index, int32_t type, uint32_t player);
void KvNetSlotResetAll();
void KvNetSlotRefresh();
int32_t KvNetSlotFindLocal();
int32_t KvNetSlotFindType(int32_t type);
int32_t KvNetSlotFindPlayer(uint32_t id);      // by the machine owning the slot's player
int32_t KvNetSlotFindHandle(uint32_t player);  // by the session's player slot
uint32_t KvNetSlotGetPlayer(int32_t index);    // 0 outside 0..7
// A text from a peer, kept to at most 40 characters.
void KvNetSlotSetText(int32_t index, const char* text);

// The type buttons' and text lines' procedures (slot index in the first
// user word).
int32_t _kvNetSlotTypeProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t _kvNetSlotTextProc(UiObj* object, int32_t message, int32_t a, void* b);

// The reverse button's state, as the lobby's course carousel asks it.
int32_t KvMenuLobbyReverseGet();

// The race-start flag the start message sets (reset by each connection).
void KvNetRaceStartSet(uint32_t start);
uint32_t KvNetRaceStartGet();

// Fills the race protocol's lobby seams with the slot operations and the
// race-start flag.
void KvNetLobbySeamsInstall();
