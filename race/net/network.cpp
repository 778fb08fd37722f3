/*
 * Builds the race's network messages and handles those that arrive. A message starts with 12
 * bytes, a serial, a zero and the id, and its fields follow at fixed offsets. Where the sending
 * machine must act too, it sends to itself as well, so the change goes through the same handler as
 * on the others. That handler refuses with 0, accepts with 1 and passes unknown ids to the handler
 * that was there before. For a race, the game open counts the machines, each reports ready, and
 * the last report makes the host send the grid and then the countdown.
 */
#include "race/net/network.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/chunks/chunks.h"
#include "engine/maths/maths.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/game/game_seams.h"
#include "race/game/game_state.h"
#include "race/game/states.h"
#include "race/net/remote_bike.h"
#include "race/objects/objects.h"
#include "platform/shell/events.h"

namespace {

// ---------------------------------------------------------------- lobby stand-ins

int32_t noSlot(int32_t) { return -1; }
int32_t noPlayerSlot(uint32_t) { return -1; }
int32_t noLocal() { return -1; }
uint32_t noPlayer(int32_t) { return 0; }
const char* noText(int32_t) { return ""; }
void setTextNothing(int32_t, const char*) {}
void setDataNothing(int32_t, int32_t, uint32_t) {}
void nothing() {}
void startNothing(uint32_t) {}

// Behaves as a lobby without slots: lookups give -1 and players are 0, so the handlers find
// nothing to change. With it, a create request in network mode is refused, as no slot of type 4 is
// found. The names have to keep the order of the struct's declaration.
const KvNetLobbySeams kLobbyStandIns = {
    .SlotFindType = noSlot,
    .SlotFindPlayer = noPlayerSlot,
    .SlotGetLocal = noLocal,
    .SlotGetType = noSlot,
    .SlotGetPlayer = noPlayer,
    .SlotGetText = noText,
    .SlotSetText = setTextNothing,
    .SlotSetData = setDataNothing,
    .SlotGetPlayerId = noPlayer,
    .SlotRefresh = nothing,
    .ShowSettings = nothing,
    .SetRaceStart = startNothing,
};
KvNetLobbySeams gLobby = kLobbyStandIns;

// ---------------------------------------------------------------- module state

int32_t gReadyCount = 0;
// A set, so a machine that reports ready twice lowers gReadyCount once.
std::set<uint32_t> gReadyMachines;  // the machines counted this race
// The handler that was in place before ours; while it is null, passOn uses the toolkit's default.
TkNetworkHandler gPrevious = nullptr;

// ---------------------------------------------------------------- wire helpers

bool finite3(const uint8_t* p) {
    return std::isfinite(BaChunkGetFloat(p, 0)) && std::isfinite(BaChunkGetFloat(p, 4)) &&
           std::isfinite(BaChunkGetFloat(p, 8));
}

// Takes a new serial at each call, so a buffer that goes to this machine and to the others carries
// the same one in both.
void header(uint8_t* p, uint32_t id) {
    BaChunkSetU32(p, 0, NwNetworkNextSerial());
    BaChunkSetU32(p, 4, 0);
    BaChunkSetU32(p, 8, id);
}

// The envelope only points at the wire buffer, which the caller keeps on its stack.
void sendTo(uint32_t to, uint8_t* wire, uint32_t size) {
    NwMessage envelope{};
    envelope.to = to;
    envelope.from = TkNetworkGetLocalId();
    envelope.data = wire;
    envelope.size = size;
    TkNetworkSend(&envelope, 1);
}

void sendToAll(uint8_t* wire, uint32_t size) {
    NwMessage envelope{};
    envelope.from = TkNetworkGetLocalId();
    envelope.data = wire;
    envelope.size = size;
    TkNetworkSendToAll(&envelope, 1);
}

// This machine gets its copy first, by its own id, and then the others get theirs.
void sendToSelfAndAll(uint8_t* wire, uint32_t size) {
    const uint32_t self = TkNetworkGetLocalId();
    sendTo(self, wire, size);
    sendToAll(wire, size);
}

void sendEmpty(uint32_t id, bool self) {
    uint8_t wire[12];
    header(wire, id);
    if (self)
        sendToSelfAndAll(wire, sizeof wire);
    else
        sendToAll(wire, sizeof wire);
}

// The receivers compare the id at offset 12 with the sender, so only a machine's own id works
// here.
void sendPlayerId(uint32_t id) {
    uint8_t wire[16];
    header(wire, id);
    BaChunkSetU32(wire, 12, TkNetworkGetLocalId());
    sendToSelfAndAll(wire, sizeof wire);
}

uint32_t passOn(void* payload, uint32_t size, uint32_t from) {
    TkNetworkHandler previous = gPrevious ? gPrevious : _tkDefaultHandler;
    return previous(payload, size, from);
}

// For a message that arrives in a state where it has no place: it is reported and refused.
uint32_t networkError() {
    ZrDebugMessage("Network error");
    return 0;
}

uint32_t send(ZrObj* object, int32_t message, intptr_t a) {
    return object && object->handler ? object->handler(object, message, a, 0) : 0;
}

// A record of the session: its owner is not 0.
bool known(uint32_t slot) { return slot >= 1 && slot <= tkMAXSLOTS && TkPlayerGetOwner(slot) != 0; }

// The slot named at offset 12, when a record has it and the sender owns it.
bool ownedBySender(const uint8_t* p, uint32_t from) {
    // The slot number comes from the wire, so known() bounds it to 1..tkMAXSLOTS before the
    // session is asked for its owner. A machine can thus only speak for its own bikes.
    const uint32_t slot = BaChunkGetU32(p, 12);
    return known(slot) && TkPlayerGetOwner(slot) == from;
}

// Without the test for 0, an unknown sender would pass as the host whenever the host id is 0 too.
bool fromHost(uint32_t from) { return from != 0 && from == TkNetworkGetHostId(); }

bool isBike(const ZrObj* object) {
    return object && (object->type == zrOBJTYPEBIKE || object->type == zrOBJTYPEPLAYERBIKE ||
                      object->type == zrOBJTYPEREMOTEBIKE || object->type == zrOBJTYPECOMPBIKE ||
                      object->type == zrOBJTYPEAIBIKE);
}

// Indexed by the end type, so the order has to follow the zrRACEENDTYPE values.
const char* const kEndNames[] = {"zrRACEENDTYPENONE", "zrRACEENDTYPEFINISHED", "zrRACEENDTYPEQUIT",
                                 "zrRACEENDTYPETIMEOUT"};

// ---------------------------------------------------------------- handlers by id

uint32_t onCreateRequest() {
    if (KvGameStateGet() != kvGAMESTATEMENUS) return 0;
    // Outside network mode only the number counts: with 99 players one more is let in, with 100
    // none. In network mode a slot of type 4 has to be there.
    if (gdGCurrentGameData.gmGameMode != kvGAMEMODENETWORK) {
        if (gdGCurrentGameData.nNumHumanPlayers >= 100) {
            ZrDebugMessage("Cannot create player - too many already!");
            return 0;
        }
    } else if (gLobby.SlotFindType(4) == -1) {
        ZrDebugMessage("Cannot create player - no network slots available");
        return 0;
    }
    // Counted when the request is granted; onDeleted takes it back.
    gdGCurrentGameData.nNumHumanPlayers += 1;
    char text[64];
    std::snprintf(text, sizeof text, "nNumHumanPlayers %i", int(gdGCurrentGameData.nNumHumanPlayers));
    ZrDebugMessage(text);
    return 1;
}

void onDeleted() {
    if (KvGameStateGet() != kvGAMESTATEMENUS) return;
    // The test for more than 0 keeps the count from going negative when a deletion has no counted
    // creation.
    if (TkNetworkIsHost() && gdGCurrentGameData.nNumHumanPlayers > 0) {
        gdGCurrentGameData.nNumHumanPlayers -= 1;
        char text[64];
        std::snprintf(text, sizeof text, "nNumHumanPlayers %i", int(gdGCurrentGameData.nNumHumanPlayers));
        ZrDebugMessage(text);
    }
    gLobby.SlotRefresh();
}

// Every new player makes each machine send its slot's state, player data and name again, since the
// newcomer has not seen the earlier messages.
void onCreated() {
    gLobby.SlotRefresh();
    const int32_t slot = gLobby.SlotGetLocal();
    if (slot >= 0) {
        // Type 0 is what onSlotReady stores for a ready player and 1 for one that is not, so the
        // slot's present state is repeated.
        if (gLobby.SlotGetType(slot) != 0)
            KvNetworkGameSendNotReady();
        else
            KvNetworkGameSendReady();
        if (uint32_t player = gLobby.SlotGetPlayer(slot)) KvNetworkGameSendPlayerData(player);
        const char* text = gLobby.SlotGetText(slot);
        KvNetworkGameSendSlotName(text ? text : "");
    }
    if (TkNetworkIsHost()) KvNetworkGameSendSettings();
}

uint32_t onSettings(const uint8_t* p, uint32_t size, uint32_t from) {
    if (!fromHost(from)) return 0;
    if (KvGameStateGet() != kvGAMESTATEMENUS) return networkError();
    // Decoded into a copy, so a message that is refused halfway leaves the current game data as it
    // was.
    KvGameData got = gdGCurrentGameData;
    if (!KvGameDataFromWire(&got, p + 12, size - 12)) return 0;
    gdGCurrentGameData = got;
    gLobby.ShowSettings();
    return 1;
}

uint32_t onReady(uint32_t from) {
    if (!TkNetworkIsHost() || from == 0) return 0;
    // Compares by order, so the states up to WAITINGTOSTART must keep the lower values.
    if (KvGameStateGet() > kvGAMESTATEWAITINGTOSTART) return networkError();
    // With three machines the count goes 3, 2, 1, 0, and the third report starts the race. The
    // grid goes out before the countdown so that the bikes are told their places first.
    if (gReadyMachines.insert(from).second) gReadyCount -= 1;
    if (gReadyCount <= 0) {
        KvNetworkGameSendGrid();
        KvNetworkGameSendCountdown();
    }
    char text[64];
    std::snprintf(text, sizeof text, "nGReadyToStart=%i", int(gReadyCount));
    ZrDebugMessage(text);
    return 1;
}

uint32_t onGrid(const uint8_t* p, uint32_t from) {
    if (!fromHost(from)) return 0;
    if (KvGameStateGet() == kvGAMESTATEMENUS) return networkError();
    const uint32_t slot = BaChunkGetU32(p, 12);
    if (!known(slot) || !TkPlayerIsLocal(slot)) return 0;
    // Position at 16 and direction at 28, three floats each. One value that is not finite would
    // spread through the whole matrix.
    if (!finite3(p + 16) || !finite3(p + 28)) return 0;
    const BaVector pos = {BaChunkGetFloat(p, 16), BaChunkGetFloat(p, 20), BaChunkGetFloat(p, 24)};
    const BaVector d = {BaChunkGetFloat(p, 28), BaChunkGetFloat(p, 32), BaChunkGetFloat(p, 36)};
    // The horizontal vector to the right, world up crossed with d: looking along (0, 0, 1) gives
    // (1, 0, 0).
    const BaVector flat = {d.z, 0.0f, -d.x};
    const float length = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    // A direction straight up or down has no horizontal part and is refused, which avoids a
    // division by 0. Written with "not greater" so that a NaN is refused too.
    if (!(length > 0.0f) || !std::isfinite(length)) return 0;
    ZrObj* object = static_cast<ZrObj*>(TkPlayerGetObject(slot));
    if (!object) return 1;
    BaMatrix m{};
    m.at = d;
    m.right = {flat.x / length, 0.0f, flat.z / length};
    // Direction crossed with right: (0, 0, 1) and (1, 0, 0) give (0, 1, 0). The direction is not
    // scaled, so it is expected at unit length.
    m.up = {d.y * m.right.z - d.z * m.right.y, d.z * m.right.x - d.x * m.right.z,
            d.x * m.right.y - d.y * m.right.x};
    m.pos = pos;
    m.changed = 1;
    // The matrix is local to this call, so the object has to copy it before it returns.
    send(object, zrOBJPLACE, reinterpret_cast<intptr_t>(&m));
    return 1;
}

uint32_t onRaceEnd(const uint8_t* p, uint32_t from) {
    if (!ownedBySender(p, from)) return 0;
    const uint32_t slot = BaChunkGetU32(p, 12);
    const uint32_t endType = BaChunkGetU32(p, 20);
    // Also bounds the index into kEndNames further down.
    if (endType > zrRACEENDTYPETIMEOUT) return 0;
    ZrObj* object = static_cast<ZrObj*>(TkPlayerGetObject(slot));
    if (!object) {
        ZrDebugMessage("Network error - cannot find object that's ended the race!");
        return 0;
    }
    const uint32_t type = object->type;
    if (type == zrOBJTYPEBIKE || type == zrOBJTYPEPLAYERBIKE || type == zrOBJTYPEREMOTEBIKE) {
        auto* bike = reinterpret_cast<ZrObjBike*>(object);
        bike->raceTime = BaChunkGetU32(p, 16);
        // An end message always ends the race for this bike, so NONE is stored as FINISHED. The
        // debug text still shows the type as it was received.
        bike->raceEnd = endType == zrRACEENDTYPENONE ? zrRACEENDTYPEFINISHED : endType;
        for (int i = 0; i < 3; ++i) bike->lapTime[i] = BaChunkGetU32(p, 28 + 4 * uint32_t(i));
        KvPlayerSettings player{};
        if (!ZrObjBikeGetPlayerSettings(slot, &player)) player.sName[0] = 0;
        // The name may fill its whole field, so it is closed by hand before it is printed.
        player.sName[kvPLAYERNAMESIZE - 1] = 0;
        char text[160];
        std::snprintf(text, sizeof text, "Player Name=%s Type=%i RaceEndType=%s RaceTime=%i", player.sName,
                      int(type), kEndNames[endType], int(int32_t(bike->raceTime)));
        ZrDebugMessage(text);
    } else if (type == zrOBJTYPECOMPBIKE) {
        ZrDebugMessage("Network error - computer finished");
    } else {
        ZrDebugMessage("Network error - object finished (not player or computer!)");
    }
    return 1;
}

uint32_t onState(uint8_t* p, uint32_t from) {
    if (!ownedBySender(p, from)) return 0;
    // Only the position is checked here; the bike gets the whole message and reads the rest
    // itself.
    if (!finite3(p + 16)) return 0;
    if (KvGameStateGet() == kvGAMESTATEMENUS) return 1;
    const uint32_t slot = BaChunkGetU32(p, 12);
    // A local bike is driven on this machine, so a state from the wire must not move it.
    if (!TkPlayerIsRemote(slot)) return 1;
    ZrObj* object = static_cast<ZrObj*>(TkPlayerGetObject(slot));
    if (isBike(object)) send(object, zrOBJNETSTATE, reinterpret_cast<intptr_t>(p));
    return 1;
}

// Crash and remount use the same object message and differ in a: 0 for the crash, 1 for the
// remount. Like a state, an event only reaches remote bikes, but in the menus it is refused, where
// a state is accepted and dropped.
uint32_t onBikeEvent(const uint8_t* p, uint32_t from, int32_t message, intptr_t a) {
    if (!ownedBySender(p, from)) return 0;
    if (KvGameStateGet() == kvGAMESTATEMENUS) return networkError();
    const uint32_t slot = BaChunkGetU32(p, 12);
    if (!TkPlayerIsRemote(slot)) return 1;
    ZrObj* object = static_cast<ZrObj*>(TkPlayerGetObject(slot));
    if (isBike(object)) send(object, message, a);
    return 1;
}

uint32_t onSlotText(const uint8_t* p, uint32_t from) {
    // The sender can rename only its own slot.
    if (BaChunkGetU32(p, 12) != from) return 0;
    const int32_t slot = gLobby.SlotFindPlayer(from);
    if (slot < 0) return 1;
    char text[kvNETSLOTTEXTKEEP + 1];
    // Keeps the first kvNETSLOTTEXTKEEP bytes and adds the end itself, so a text that arrives
    // without one is simply cut.
    std::memcpy(text, p + 16, kvNETSLOTTEXTKEEP);
    text[kvNETSLOTTEXTKEEP] = 0;
    gLobby.SlotSetText(slot, text);
    return 1;
}

// Changes one slot, the first that the lobby finds with the old type. The two messages undo each
// other: 3 to 4 and 4 to 3. The slot's player is read and written back, because type and player
// are set together.
uint32_t onSlotType(uint32_t from, int32_t fromType, int32_t toType) {
    if (!fromHost(from)) return 0;
    const int32_t slot = gLobby.SlotFindType(fromType);
    if (slot >= 0) gLobby.SlotSetData(slot, toType, gLobby.SlotGetPlayer(slot));
    return 1;
}

uint32_t onSlotReady(const uint8_t* p, uint32_t from, int32_t type) {
    if (BaChunkGetU32(p, 12) != from) return 0;
    const int32_t slot = gLobby.SlotFindPlayer(from);
    if (slot >= 0) gLobby.SlotSetData(slot, type, gLobby.SlotGetPlayer(slot));
    return 1;
}

// 1 accepted (to be passed on), 0 refused.
uint32_t onPlayerData(const uint8_t* p, uint32_t from) {
    if (!ownedBySender(p, from)) return 0;
    const uint32_t slot = BaChunkGetU32(p, 12);
    void* data = TkPlayerGetData(slot);
    // The record must be large enough for the copy below.
    if (!data || TkPlayerGetDataSize(slot) < kvPLAYERSETTINGSSIZE) {
        ZrDebugMessage("Network error - cannot find player settings corresponding to player data message");
        return 0;
    }
    // Decoded only to see whether the settings are valid. The raw bytes are what is stored, since
    // the record keeps the wire form that KvNetworkGameSendPlayerData copies out again.
    KvPlayerSettings settings{};
    if (!KvPlayerSettingsFromWire(&settings, p + 16, kvPLAYERSETTINGSSIZE)) return 0;
    std::memcpy(data, p + 16, kvPLAYERSETTINGSSIZE);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- public

uint32_t KvNetworkMessageSize(uint32_t id) {
    // Whole sizes with the header; 0 marks an id that is not ours. A grid message is 12 + 4 for
    // the slot + 24 for six floats = 40. A changed message needs its sender's buffer, its
    // handler's offsets and this table changed together.
    switch (id) {
    case kvNETMSGSETTINGS: return 12 + kvGAMEDATAWIRESIZE;
    case kvNETMSGSTART:
    case kvNETMSGREADY:
    case kvNETMSGCOUNTDOWN:
    case kvNETMSGRACECLOSE:
    case kvNETMSGSLOTBLA:
    case kvNETMSGSLOTDIS:
    case kvNETMSGINTERVALUP:
    case kvNETMSGINTERVALDOWN: return 12;
    case kvNETMSGGRID:
    case kvNETMSGRACEEND: return 40;
    case kvNETMSGSTATE: return zrBIKESTATEMESSAGESIZE;
    case kvNETMSGEVENT:
    case kvNETMSGCRASH:
    case kvNETMSGREMOUNT:
    case kvNETMSGSLOTREADY:
    case kvNETMSGSLOTNOTREADY: return 16;
    case kvNETMSGSLOTTEXT: return 16 + kvNETSLOTTEXTWIRE;
    case kvNETMSGPLAYERDATA: return 16 + kvPLAYERSETTINGSSIZE;
    default: return 0;
    }
}

KvNetLobbySeams* KvNetLobbySeamsGet() { return &gLobby; }
void KvNetLobbySeamsReset() { gLobby = kLobbyStandIns; }

int32_t KvNetworkGetReadyCount() { return gReadyCount; }

uint32_t KvNetworkGameHandler(void* payload, uint32_t size, uint32_t from) {
    // The id is at offset 8, so nothing shorter than the header can be read.
    if (!payload || size < 12) return 0;
    auto* p = static_cast<uint8_t*>(payload);
    const uint32_t id = BaChunkGetU32(p, 8);
    switch (id) {
    // The session's own messages come before the size check, as the table has no sizes for them. A
    // create request is decided here and not passed on; the other two update the lobby and then go
    // on to the previous handler.
    case tkMSGCREATEREQUEST: return onCreateRequest();
    case tkMSGDELETE: onDeleted(); return passOn(payload, size, from);
    case tkMSGCREATED: onCreated(); return passOn(payload, size, from);
    default: break;
    }
    const uint32_t expected = KvNetworkMessageSize(id);
    if (expected == 0) return passOn(payload, size, from);
    // An exact match, which is why the handlers below can read their fixed offsets without
    // checking the size again.
    if (size != expected) return 0;
    switch (id) {
    case kvNETMSGSETTINGS: return onSettings(p, size, from);
    case kvNETMSGSTART:
        if (!fromHost(from)) return 0;
        if (KvGameStateGet() != kvGAMESTATEMENUS) return networkError();
        gLobby.SetRaceStart(1);
        return 1;
    case kvNETMSGREADY: return onReady(from);
    case kvNETMSGGRID: return onGrid(p, from);
    case kvNETMSGCOUNTDOWN:
        if (!fromHost(from)) return 0;
        KvGameStateSet(kvGAMESTATECOUNTDOWN);
        return 1;
    case kvNETMSGRACEEND: return onRaceEnd(p, from);
    case kvNETMSGRACECLOSE:
        if (!fromHost(from)) return 0;
        KvGameStateSet(kvGAMESTATERACECLOSE);
        return 1;
    case kvNETMSGSTATE: return onState(p, from);
    case kvNETMSGEVENT: return onBikeEvent(p, from, zrOBJSPECIALANIM, 0);
    case kvNETMSGCRASH: return onBikeEvent(p, from, zrOBJCRASH, 0);
    case kvNETMSGREMOUNT: return onBikeEvent(p, from, zrOBJCRASH, 1);
    case kvNETMSGSLOTTEXT: return onSlotText(p, from);
    case kvNETMSGSLOTBLA: return onSlotType(from, 3, 4);
    case kvNETMSGSLOTDIS: return onSlotType(from, 4, 3);
    case kvNETMSGSLOTREADY: return onSlotReady(p, from, 0);
    case kvNETMSGSLOTNOTREADY: return onSlotReady(p, from, 1);
    case kvNETMSGPLAYERDATA:
        // Refused data stops here, so the previous handler never sees it.
        return onPlayerData(p, from) ? passOn(payload, size, from) : 0;
    default: return passOn(payload, size, from);  // 36, 37
    }
}

// Answers 1 even without a network; whether there is one shows in bNetworkOpen.
int KvNetworkAppOpen() {
    _zrgGGlobals.bNetworkOpen = 0;
    if (NwNetworkOpen()) {
        // A network without services is of no use and is closed again at once.
        if (NwNetworkGetServiceCount() > 0)
            _zrgGGlobals.bNetworkOpen = 1;
        else
            NwNetworkClose();
    }
    if (_tkSession()) {
        TkNetworkHandler current = TkNetworkGetHandler();
        // Our own handler must not be stored as the previous one, or passOn would call itself
        // without end on a second open.
        if (current != KvNetworkGameHandler) gPrevious = current;
        TkNetworkSetHandler(KvNetworkGameHandler);
    }
    return 1;
}

void KvNetworkAppClose() {
    // The flag is set only while the network is held open, so a second close does nothing.
    if (_zrgGGlobals.bNetworkOpen) {
        NwNetworkClose();
        _zrgGGlobals.bNetworkOpen = 0;
    }
}

int KvNetworkGameOpen() {
    gReadyMachines.clear();
    // Counts machines and not players, because each machine reports ready once. Only the host
    // counts, so a client's number is not touched.
    if (TkNetworkIsHost()) gReadyCount = int32_t(TkPlayerCountOwners());
    return 1;
}

void KvNetworkGameClose() {
    // Takes the first record each time, since destroying one changes the list being walked.
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetFirst()) {
        TkPlayerDestroy(slot);
        if (TkPlayerGetFirst() == slot) break;  // the session would not let it go
    }
}

int KvNetworkGameCreateDummy() {
    // Starts from 0, as each create request that is granted adds one again.
    gdGCurrentGameData.nNumHumanPlayers = 0;
    if (!TkNetworkCreateSession(nullptr)) {
        PiDebugPrint("Error in KvNetworkGameCreateDummy - TkNetworkCreateSession(NULL) failed\n");
        return 0;
    }
    // Looked at again after the session is made, so messages reach the game whichever handler the
    // session came with.
    if (TkNetworkGetHandler() != KvNetworkGameHandler) {
        gPrevious = TkNetworkGetHandler();
        TkNetworkSetHandler(KvNetworkGameHandler);
    }
    return 1;
}

void KvNetworkGameUpdate() {
    uint32_t count = 0;
    // With two or more messages waiting, this round of sending is left out so as not to add to the
    // backlog. One waiting message, or a count that cannot be had, does not hold it up.
    if (TkNetworkGetMessageCount(TkNetworkGetLocalId(), &count) && count > 1) return;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike;) {
        // Taken before the send, so the walk goes on even if the bike leaves the list meanwhile.
        ZrObjBike* next = ZrBikeListGetNext(bike);
        send(&bike->header, zrOBJNETSEND, 0);
        bike = next;
    }
}

// ---------------------------------------------------------------- senders

void KvNetworkGameSendSettings() {
    uint8_t wire[12 + kvGAMEDATAWIRESIZE];
    header(wire, kvNETMSGSETTINGS);
    KvGameDataToWire(&gdGCurrentGameData, wire + 12);
    // Not sent to this machine, whose own game data is what was just written out.
    sendToAll(wire, sizeof wire);
}

// These three also go to the sender, so the host changes its state through the handler like the
// clients.
void KvNetworkGameSendStart() { sendEmpty(kvNETMSGSTART, true); }
void KvNetworkGameSendCountdown() { sendEmpty(kvNETMSGCOUNTDOWN, true); }
void KvNetworkGameSendRaceClose() { sendEmpty(kvNETMSGRACECLOSE, true); }

// Goes to the host alone. The host reports to itself in the same way and is counted like the
// others.
void KvNetworkGameSendReadyToStart() {
    uint8_t wire[12];
    header(wire, kvNETMSGREADY);
    sendTo(TkNetworkGetHostId(), wire, sizeof wire);
}

void KvNetworkGameSendGrid() {
    if (!TkNetworkIsHost()) return;
    int32_t counter = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) ++counter;
    // The first record gets the highest start place: three records are given 2, 1 and 0.
    counter -= 1;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) {
        BaVector p = {0.0f, 0.0f, 0.0f};
        BaVector d = {0.0f, 0.0f, 1.0f};
        ZrAppSeamsGet()->TrackDescGetStartPosition(_zrgGGlobals.tdCurrentTrack, counter, &p, &d, nullptr);
        --counter;
        uint8_t wire[40];
        header(wire, kvNETMSGGRID);
        BaChunkSetU32(wire, 12, slot);
        BaChunkSetFloat(wire, 16, p.x);
        BaChunkSetFloat(wire, 20, p.y);
        BaChunkSetFloat(wire, 24, p.z);
        BaChunkSetFloat(wire, 28, d.x);
        BaChunkSetFloat(wire, 32, d.y);
        BaChunkSetFloat(wire, 36, d.z);
        // Only the owner needs the place, and onGrid refuses a slot that is not local.
        sendTo(TkPlayerGetOwner(slot), wire, sizeof wire);
    }
}

void KvNetworkGameSendRaceEnd(ZrObjBike* bike) {
    if (!bike) return;
    uint8_t wire[40];
    header(wire, kvNETMSGRACEEND);
    BaChunkSetU32(wire, 12, bike->slot);
    BaChunkSetU32(wire, 16, bike->raceTime);
    BaChunkSetU32(wire, 20, bike->raceEnd);
    // Part of the fixed 40 bytes, although onRaceEnd does not read it.
    BaChunkSetU32(wire, 24, uint32_t(bike->position));
    for (int i = 0; i < 3; ++i) BaChunkSetU32(wire, 28 + 4 * uint32_t(i), bike->lapTime[i]);
    sendToSelfAndAll(wire, sizeof wire);
}

void KvNetworkGameSendSlotName(const char* text) {
    uint8_t wire[16 + kvNETSLOTTEXTWIRE] = {};
    header(wire, kvNETMSGSLOTTEXT);
    BaChunkSetU32(wire, 12, TkNetworkGetLocalId());
    if (text) {
        // The buffer is zeroed and at least its last byte is left alone, so the text on the wire
        // has an end.
        const size_t n = strnlen(text, kvNETSLOTTEXTWIRE - 1);
        std::memcpy(wire + 16, text, n);
    }
    sendToSelfAndAll(wire, sizeof wire);
}

void KvNetworkGameSendReady() { sendPlayerId(kvNETMSGSLOTREADY); }
void KvNetworkGameSendNotReady() { sendPlayerId(kvNETMSGSLOTNOTREADY); }

void KvNetworkGameSendPlayerData(uint32_t slot) {
    const void* data = TkPlayerGetData(slot);
    // A record with smaller data is skipped, as the copy would read past its end.
    if (!data || TkPlayerGetDataSize(slot) < kvPLAYERSETTINGSSIZE) return;
    uint8_t wire[16 + kvPLAYERSETTINGSSIZE];
    header(wire, kvNETMSGPLAYERDATA);
    BaChunkSetU32(wire, 12, slot);
    std::memcpy(wire + 16, data, kvPLAYERSETTINGSSIZE);
    sendToSelfAndAll(wire, sizeof wire);
}

void KvNetworkGameSendBikeEvent(uint32_t id, uint32_t slot) {
    // Other ids are dropped without a word. The event has already happened on this machine, so it
    // goes to the others only, and with 0 as the last argument where the other senders pass 1.
    if (id != kvNETMSGCRASH && id != kvNETMSGREMOUNT) return;
    uint8_t wire[16];
    header(wire, id);
    BaChunkSetU32(wire, 12, slot);
    NwMessage envelope{};
    envelope.from = TkNetworkGetLocalId();
    envelope.data = wire;
    envelope.size = sizeof wire;
    TkNetworkSendToAll(&envelope, 0);
}

// Until this is called, the app and game seams keep whatever network functions they had.
void KvNetworkSeamsInstall() {
    ZrAppSeams* app = ZrAppSeamsGet();
    app->NetworkAppOpen = KvNetworkAppOpen;
    app->NetworkAppClose = KvNetworkAppClose;
    ZrGameSeamsGet()->NetworkGameCreateDummy = KvNetworkGameCreateDummy;
}
