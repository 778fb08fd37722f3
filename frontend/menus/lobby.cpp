/*
 * Runs the network menus, from the list of services through the list of games to the lobby where
 * players gather. Choosing in a list copies a name into gdGCurrentGameData, sets a menu action and
 * puts up a notice; the connecting itself is left to whatever acts on that action. In the lobby,
 * gLobby's slots mirror the session's players: KvNetSlotRefresh matches the two and updates the
 * screen, while the slot procedures turn clicks and keys into session changes and messages. The
 * race protocol reaches the same slots through the function table that KvNetLobbySeamsInstall
 * fills.
 */
#include "frontend/menus/lobby.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frontend/menus/menudata.h"
#include "frontend/records/records.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/menuopen.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/net/network.h"
#include "ui/classes/buttons.h"
#include "ui/classes/lists.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"

namespace {

// The pending menu actions the network screens set.
constexpr int32_t kActionNone = 0;
constexpr int32_t kActionServiceConnect = 1;
constexpr int32_t kActionGameConnect = 2;
constexpr int32_t kActionGameWait = 3;
constexpr int32_t kActionHostStart = 8;

// Dialogue panels without buttons.
constexpr int32_t kDialogueConnectService = 18;
constexpr int32_t kDialogueCreateGame = 19;
constexpr int32_t kDialogueJoinGame = 20;

// Objects.
constexpr int32_t kList = 21;
constexpr int32_t kJoin = 35;
constexpr int32_t kCourseCount = 75;
constexpr int32_t kBikeCount = 87;
constexpr int32_t kDifficultyGroup = 70;
constexpr int32_t kGearboxGroup = 92;
constexpr int32_t kReverse = 83;
constexpr int32_t kDifficultyName = 84;
constexpr int32_t kCourseLeft = 76;
constexpr int32_t kCourseRight = 77;
constexpr int32_t kStartGroup = 136;

// The one lobby state shared by the functions here: the slots, the two name lists, and the create
// and modem flags that separate host, joiner and modem play.
KvNetLobby gLobby;

// Indexed by slot type, so the words must keep the order of the kvNETSLOT values. KvNetSlotSetData
// forces the type into range before it looks here.
const char* const kTypeWords[] = {"HumR", "HumNR", "Com", "Dis", "Bla"};

bool validSlot(int32_t i) { return i >= 0 && i < kvNETSLOTS; }

// The notices of the connection steps have no buttons.
void notice(int32_t panel) { _kvMenuDialogueBoxOpen(panel, 0, nullptr, nullptr); }

// The player's data when it is a whole player record, else null.
const uint8_t* playerRecord(uint32_t player) {
    // The size is compared before the data is handed out, because callers read fields at fixed
    // offsets in it.
    if (player == 0 || TkPlayerGetDataSize(player) != kvPLAYERSETTINGSSIZE) return nullptr;
    return static_cast<const uint8_t*>(TkPlayerGetData(player));
}

// The player type of the player's data, or -1 without a record.
int64_t playerType(uint32_t player) {
    const uint8_t* data = playerRecord(player);
    if (!data) return -1;
    uint32_t type = 0;
    // Copied bytewise, since the session's data comes as plain bytes with no promise of alignment.
    std::memcpy(&type, data + offsetof(KvPlayerSettings, nPlayerType), sizeof type);
    // The wider return type holds any uint32_t value, so -1 cannot be confused with a real type.
    return type;
}

// The check for i >= 0 is needed because KvNetSlotFindLocal gives -1 when there is no local slot,
// which would otherwise match an i of -1.
bool isLocalSlot(int32_t i) { return i >= 0 && i == KvNetSlotFindLocal(); }

// A player record of the type for a computer or a disabled slot: the first
// bike's and rider's names, the name given, every other field 0.
void createStandIn(uint32_t type, const char* name) {
    KvPlayerSettings settings{};
    settings.nPlayerType = type;
    // With an empty bike or rider list the name stays the empty string from the zeroed record.
    if (ZrDesc* bike = ZrDescListFirst(ZrBikeDescGetList()))
        KvMenuTextCopy(settings.sBikeName, sizeof settings.sBikeName, bike->sName);
    if (ZrDesc* rider = ZrDescListFirst(ZrRiderDescGetList()))
        KvMenuTextCopy(settings.sRiderName, sizeof settings.sRiderName, rider->sName);
    KvMenuTextCopy(settings.sName, sizeof settings.sName, name);
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&settings, wire);
    if (!TkPlayerCreate(wire, sizeof wire)) ZrDebugMessage("Lobby - the session refused a new player");
}

// A list string (lists keep 50 bytes each) into a game data name.
bool listString(int32_t screen, int32_t index, char* to, size_t size) {
    UiObj* list = _kvGetObjectPtr(screen, kList);
    if (!list) return false;
    char text[uiLISTSTRINGSIZE] = {};
    UiObjSend(list, uiLISTGETSTRING, index, text);
    // The last byte is set by hand, so the copy below stops inside the buffer whatever the list
    // wrote.
    text[uiLISTSTRINGSIZE - 1] = 0;
    KvMenuTextCopy(to, size, text);
    return true;
}

// The list's scroll value when it names one of count entries, else -1.
int32_t chosen(int32_t screen, int32_t count) {
    const int32_t v = KvMenuCountGet(screen, kList, -1);
    // With 3 entries, 0 to 2 pass. An empty list or a missing counter gives -1, which callers take
    // as nothing chosen.
    return v >= 0 && v < count ? v : -1;
}

void setTextAtEnd(int32_t id, const char* text) {
    UiObj* o = _kvGetObjectPtr(kvNETSCREENLOBBY, id);
    if (!o) return;
    UiObjSend(o, uiSETTEXT, 0, const_cast<char*>(text));
    if (!UiObjIsClass(o, uiCLASSBUTTON)) return;
    auto* button = reinterpret_cast<UiButton*>(o);
    const int32_t end = int32_t(std::strlen(text));
    // Each state has its own highlighted and normal text, so the cursor is moved in both, for all
    // states, and stands at the end whichever is shown. The second bound keeps the loop inside the
    // states array.
    for (int32_t s = 0; s < button->nNumStates && s < uiBUTTONMAXSTATES; ++s) {
        button->states[s].tiHighlighted.nCursorPos = end;
        button->states[s].tiNormal.nCursorPos = end;
    }
}

// A lobby button's state without the message (no sound, and also while
// the button is disabled).
void setStateDirect(int32_t id, int32_t state) {
    if (UiButton* b = KvMenuButtonGet(kvNETSCREENLOBBY, id))
        if (state >= 0 && state < b->nNumStates && state < uiBUTTONMAXSTATES) b->nState = state;
}

bool allowedCharacter(int32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // The test for 0 is needed because strchr also finds the terminator and would let a zero
    // character through.
    return c != 0 && std::strchr(" *.,-?!", c) != nullptr;
}

bool focused(UiObj* o) {
    return UiObjIsClass(o, uiCLASSWIDGET) && reinterpret_cast<UiWidget*>(o)->bFocus != 0;
}

// The slot procedures find their slot through this number kept in the object; they check its range
// before using it as an index.
int32_t slotOf(UiObj* o) { return int32_t(o->nUser[0]); }

// Lobby seams for the race protocol.
int32_t slotType(int32_t i) { return validSlot(i) ? gLobby.slots[i].type : -1; }
const char* slotText(int32_t i) { return validSlot(i) ? gLobby.slots[i].text : ""; }
uint32_t slotOwner(int32_t i) {
    const uint32_t player = KvNetSlotGetPlayer(i);
    return player ? TkPlayerGetOwner(player) : 0;
}

}  // namespace

KvNetLobby* KvNetLobbyGet() { return &gLobby; }

void KvNetLobbyReset() {
    gLobby = KvNetLobby{};
    KvNetSlotResetAll();
}

// ---------------------------------------------------------------- slots

void KvNetSlotSetData(int32_t index, int32_t type, uint32_t player) {
    if (!validSlot(index)) {
        ZrDebugMessage("KvNetSlotSetData - invalid slot index");
        return;
    }
    // An unknown type becomes blank, which also keeps the kTypeWords index below in range.
    if (type < kvNETSLOTHUMANREADY || type > kvNETSLOTBLANK) type = kvNETSLOTBLANK;
    KvNetSlot& slot = gLobby.slots[index];
    slot.type = type;
    slot.player = player;
    // Human slots keep their typed text, so switching between ready and not ready does not lose
    // it. For other types it is cleared.
    if (type != kvNETSLOTHUMANREADY && type != kvNETSLOTHUMANNOTREADY) slot.text[0] = 0;
    slot.name[0] = 0;
    // Relies on the two human types and the computer type being the lowest values. Without a whole
    // player record the name stays empty.
    if (type <= kvNETSLOTCOMPUTER) {
        if (const uint8_t* data = playerRecord(player)) {
            const char* name = reinterpret_cast<const char*>(data + offsetof(KvPlayerSettings, sName));
            KvMenuTextCopy(slot.name, sizeof slot.name, name);
        }
    }
    const bool local = player && TkPlayerIsLocal(player);
    const bool server = player && TkPlayerGetOwner(player) == TkNetworkGetHostId();
    std::snprintf(slot.desc, sizeof slot.desc, "%d %s %s\n\n%s\n", int(player), local ? "Loc" : "Rem",
                  server ? "Ser" : "Cli", kTypeWords[type]);
}

void KvNetSlotResetAll() {
    for (int32_t i = 0; i < kvNETSLOTS; ++i) KvNetSlotSetData(i, kvNETSLOTBLANK, 0);
}

void KvNetSlotSetText(int32_t index, const char* text) {
    if (!validSlot(index)) return;
    // The size passed includes the terminator, so kvNETSLOTTEXTMAX characters fit.
    KvMenuTextCopy(gLobby.slots[index].text, kvNETSLOTTEXTMAX + 1, text);
}

// Finds the first slot whose player is owned by this machine. A local id of 0 matches nothing, so
// the result is then -1.
int32_t KvNetSlotFindLocal() {
    const uint32_t local = TkNetworkGetLocalId();
    for (int32_t i = 0; i < kvNETSLOTS; ++i) {
        const uint32_t player = gLobby.slots[i].player;
        if (player && local && TkPlayerGetOwner(player) == local) return i;
    }
    return -1;
}

int32_t KvNetSlotFindType(int32_t type) {
    for (int32_t i = 0; i < kvNETSLOTS; ++i)
        if (gLobby.slots[i].type == type) return i;
    return -1;
}

// Takes the id of a player's owner, unlike KvNetSlotFindHandle, which takes the player itself.
// Mixing up the two kinds of number would find the wrong slot or none.
int32_t KvNetSlotFindPlayer(uint32_t id) {
    if (id == 0) return -1;
    for (int32_t i = 0; i < kvNETSLOTS; ++i) {
        const uint32_t player = gLobby.slots[i].player;
        if (player && TkPlayerGetOwner(player) == id) return i;
    }
    return -1;
}

int32_t KvNetSlotFindHandle(uint32_t player) {
    if (player == 0) return -1;
    for (int32_t i = 0; i < kvNETSLOTS; ++i)
        if (gLobby.slots[i].player == player) return i;
    return -1;
}

uint32_t KvNetSlotGetPlayer(int32_t index) { return validSlot(index) ? gLobby.slots[index].player : 0; }

// Works in three passes: give each session player a slot as long as there are blank ones, blank
// the slots whose player has gone, then update the screen. present marks the slots matched in the
// first pass, and the second pass depends on it.
void KvNetSlotRefresh() {
    bool allReady = true;
    bool present[kvNETSLOTS] = {};
    for (uint32_t player = TkPlayerGetFirst(); player; player = TkPlayerGetNext(player)) {
        const int64_t type = playerType(player);
        const int32_t held = KvNetSlotFindHandle(player);
        if (held >= 0) {
            present[held] = true;
            // A human's slot is left as it is, because ready or not ready is kept in the slot and
            // the record's type does not tell it. Setting it again here would lose that state.
            if (type == kvNETPLAYERCOMPUTER)
                KvNetSlotSetData(held, kvNETSLOTCOMPUTER, player);
            else if (type == kvNETPLAYERPLACEHOLDER)
                KvNetSlotSetData(held, kvNETSLOTDISABLED, player);
            if (gLobby.slots[held].type == kvNETSLOTHUMANNOTREADY) allReady = false;
            continue;
        }
        // The first blank slot that no present player holds.
        int32_t blank = -1;
        for (int32_t i = 0; i < kvNETSLOTS && blank < 0; ++i)
            if (gLobby.slots[i].type == kvNETSLOTBLANK && !present[i]) blank = i;
        if (blank < 0) continue;  // more players than slots: this one is not shown
        int32_t slotType = kvNETSLOTBLANK;
        // Newly seen humans start as not ready, which also holds back the start button below.
        if (type == kvNETPLAYERHUMAN)
            slotType = kvNETSLOTHUMANNOTREADY;
        else if (type == kvNETPLAYERCOMPUTER || type == kvNETPLAYERMODE5)
            slotType = kvNETSLOTCOMPUTER;
        else if (type == kvNETPLAYERPLACEHOLDER)
            slotType = kvNETSLOTDISABLED;
        KvNetSlotSetData(blank, slotType, player);
        present[blank] = true;
        if (slotType == kvNETSLOTHUMANNOTREADY) allReady = false;
    }
    for (int32_t i = 0; i < kvNETSLOTS; ++i)
        if (gLobby.slots[i].player > 0 && !present[i]) KvNetSlotSetData(i, kvNETSLOTBLANK, 0);

    for (int32_t k = 0; k < kvNETSLOTS; ++k) {
        const KvNetSlot& slot = gLobby.slots[k];
        // Each slot owns a run of object ids 7 apart: for slot 2 the type button is 26, the name
        // 25 and the text 28.
        if (UiButton* type = KvMenuButtonGet(kvNETSCREENLOBBY, 12 + 7 * k))
            if (type->nState != slot.type) UiObjSend(&type->widget.header, uiSETSTATE, slot.type, nullptr);
        KvMenuSend(kvNETSCREENLOBBY, 11 + 7 * k, uiSETTEXT, 0, const_cast<char*>(slot.name));
        setTextAtEnd(14 + 7 * k, slot.text);
        KvMenuSend(kvNETSCREENLOBBY, 10 + 7 * k, uiSETTEXT, 0, const_cast<char*>(""));
    }
    // Starting is open to the host alone, and only once no shown human is unready; computer and
    // disabled slots do not hold it back.
    _kvObjectTreeSetEnabled(kvNETSCREENLOBBY, kStartGroup, TkNetworkIsHost() && allReady ? 1 : 0);

    const int32_t local = KvNetSlotFindLocal();
    // Takes back the local player's ready state when no course is chosen, or when the course or
    // the bike cannot be used here.
    if (local >= 0 && gLobby.slots[local].type == kvNETSLOTHUMANREADY &&
        (!gLobby.courseChosen || !gLobby.courseUsable || !gLobby.bikeUsable))
        KvNetworkGameSendNotReady();
}

// ---------------------------------------------------------------- slot objects

int32_t _kvNetSlotTypeProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    if (KvMenuActionGet() != kActionGameWait || message != uiNEXTSTATE)
        return UiObjButtonProc(o, message, a, b);
    const int32_t i = slotOf(o);
    if (!validSlot(i)) return 0;
    const KvNetSlot& slot = gLobby.slots[i];
    switch (slot.type) {
    case kvNETSLOTHUMANREADY:
        if (isLocalSlot(i)) KvNetworkGameSendNotReady();
        break;
    case kvNETSLOTHUMANNOTREADY:
        if (isLocalSlot(i)) KvNetworkGameSendReady();
        break;
    case kvNETSLOTCOMPUTER:
        if (!TkNetworkIsHost()) break;
        TkPlayerDestroy(slot.player);
        KvNetSlotRefresh();
        createStandIn(kvNETPLAYERPLACEHOLDER, "");
        break;
    case kvNETSLOTDISABLED:
        if (TkNetworkIsHost()) TkPlayerDestroy(slot.player);
        break;
    case kvNETSLOTBLANK:
        if (TkNetworkIsHost()) createStandIn(kvNETPLAYERCOMPUTER, KvStringResourcesGet(76));
        break;
    default: break;
    }
    return 0;
}

// Lets players edit the text of their own slot and swallows editing keys on the others. Text grows
// and shrinks at its end alone: the cursor keys and delete are ignored, which fits setTextAtEnd
// keeping the cursor there.
int32_t _kvNetSlotTextProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    if (KvMenuActionGet() != kActionGameWait) return UiObjButtonProc(o, message, a, b);
    const bool editing = message == uiCHAR || message == uiKEYLEFT || message == uiKEYRIGHT ||
                         message == uiCHARDELETE || message == uiCHARBACKSPACE || message == uiCHARHOME ||
                         message == uiCHAREND;
    const int32_t i = slotOf(o);
    if (!isLocalSlot(i)) return editing ? 0 : UiObjButtonProc(o, message, a, b);
    char* text = gLobby.slots[i].text;
    switch (message) {
    case uiCHAR:
        if (focused(o) && allowedCharacter(a)) {
            const size_t n = strnlen(text, kvNETSLOTTEXTMAX);
            // The length is checked before adding, because the new character and its terminator
            // need two places: at one below the maximum, the terminator lands in the buffer's last
            // byte.
            if (n < size_t(kvNETSLOTTEXTMAX)) {
                text[n] = char(a);
                text[n + 1] = 0;
                // The whole text is sent after a change, not the single character.
                KvNetworkGameSendSlotName(text);
            }
        }
        return 0;
    case uiCHARBACKSPACE:
        if (focused(o)) {
            const size_t n = strnlen(text, kvNETSLOTTEXTMAX);
            if (n > 0) {
                text[n - 1] = 0;
                KvNetworkGameSendSlotName(text);
            }
        }
        return 0;
    case uiKEYLEFT:
    case uiKEYRIGHT:
    case uiCHARDELETE:
    case uiCHARHOME:
    case uiCHAREND: return 0;
    default: return UiObjButtonProc(o, message, a, b);
    }
}

// ---------------------------------------------------------------- screens

void KvNetServiceListOpen(UiObj*) {
    KvMenuScreenGoto(kvNETSCREENSERVICES);
    int32_t count = NwNetworkGetServiceCount();
    // Limits the count to the size of gLobby.services.
    if (count > kvNETSERVICESMAX) count = kvNETSERVICESMAX;
    gLobby.numServices = 0;
    for (int32_t i = 0; i < count; ++i) {
        NwService* service = NwNetworkGetService(i);
        if (!service) continue;
        // A provider whose GUID is in KvNetworkNames gets the name from that table; others keep
        // the name they came with.
        for (int32_t n = 0; n < KvNetworkNameCount && n < kvNETWORKNAMESMAX; ++n) {
            const KvNetworkGuid& g = KvNetworkNames[n].guid;
            const HnGuid guid = {g.data1, g.data2, g.data3, {g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                                                            g.data4[4], g.data4[5], g.data4[6], g.data4[7]}};
            if (HnGuidEqual(guid, service->provider)) {
                KvMenuTextCopy(service->name, sizeof service->name, KvNetworkNames[n].name);
                break;
            }
        }
        service->name[sizeof service->name - 1] = 0;
        // Stores a pointer into the service record, not a copy. The separate counter leaves no
        // gaps when a service is null, so a list position can differ from i.
        gLobby.services[gLobby.numServices++] = service->name;
    }
    if (!MenuInitCentreListUpper(kvNETSCREENSERVICES, kList, gLobby.numServices, gLobby.services))
        PiDebugPrint("Error getting List2 pointer \n");
}

void _kvCallbackNetsrvcScreenOk(UiObj*) {
    const int32_t v = chosen(kvNETSCREENSERVICES, gLobby.numServices);
    if (v < 0) return;
    if (!listString(kvNETSCREENSERVICES, v, gdGCurrentGameData.sNetworkServiceName,
                    sizeof gdGCurrentGameData.sNetworkServiceName))
        return;
    // Set once the name is safely stored; the early returns above leave both the pending action
    // and the screen alone.
    KvMenuActionSet(kActionServiceConnect);
    notice(kDialogueConnectService);
}

void KvNetGameListOpen(UiObj*) {
    KvMenuScreenGoto(kvNETSCREENGAMES);
    int32_t count = NwNetworkGetSessionCount();
    if (count > kvNETGAMESMAX) count = kvNETGAMESMAX;
    gLobby.numGames = 0;
    for (int32_t i = 0; i < count; ++i) {
        NwSession* session = NwNetworkGetSession(i);
        if (!session) continue;
        session->name[sizeof session->name - 1] = 0;
        gLobby.games[gLobby.numGames++] = session->name;
    }
    MenuInitCentreList(kvNETSCREENGAMES, kList, gLobby.numGames, gLobby.games);
    // Modem play can join with an empty list, since _kvCallbackNetgameScreenOk then asks for no
    // choice.
    KvMenuSend(kvNETSCREENGAMES, kJoin, uiENABLE, gLobby.numGames > 0 || gLobby.modem ? 1 : 0, nullptr);
    // Drops players left over from an earlier lobby, as when _kvCallbackNetScreenCancel comes back
    // here.
    KvNetSlotResetAll();
}

void _kvCallbackNetgameScreenOk(UiObj*) {
    if (!gLobby.modem) {
        const int32_t v = chosen(kvNETSCREENGAMES, gLobby.numGames);
        if (v < 0) return;
        if (!listString(kvNETSCREENGAMES, v, gdGCurrentGameData.sNetworkGameName,
                        sizeof gdGCurrentGameData.sNetworkGameName))
            return;
    }
    // Marks this machine as a joiner. KvNetLobbyOpen and KvNetLobbyShowSettings read the flag to
    // decide which controls to enable or fill.
    gLobby.create = 0;
    KvMenuActionSet(kActionGameConnect);
    notice(kDialogueJoinGame);
}

void _kvCallbackNetgameScreenCreate(UiObj*) {
    // A new game carries its creator's player name.
    KvMenuTextCopy(gdGCurrentGameData.sNetworkGameName, sizeof gdGCurrentGameData.sNetworkGameName,
                psGPlayerSettings.sName);
    gLobby.create = 1;
    KvMenuActionSet(kActionGameConnect);
    notice(kDialogueCreateGame);
}

void _kvCallbackNetgameScreenCancel(UiObj*) {
    NwNetworkStopService();
    KvNetServiceListOpen(nullptr);
}

void KvNetLobbyOpen(UiObj*) {
    const int32_t screen = kvNETSCREENLOBBY;
    KvMenuCountSet(screen, kBikeCount, KvBikeListFind(psGPlayerSettings.sBikeName) - 1);
    KvMenuSelectionSet(screen, kGearboxGroup, psGPlayerSettings.nGearType == 1 ? 1 : 0);
    int32_t course = KvCourseListFind(gdGCurrentGameData.sTrackName);
    // A host with an unknown course starts on the first one, counter 0. A joiner's counter is left
    // below 0 until KvNetLobbyShowSettings sets it from a course that is found.
    if (course < 0 && gLobby.create) course = 1;
    KvMenuCountSet(screen, kCourseCount, course - 1);
    KvMenuSelectionSet(screen, kDifficultyGroup, int32_t(gdGCurrentGameData.nDifficulty));
    setStateDirect(kReverse, gdGCurrentGameData.bTrackReverseMode ? 1 : 0);
    // The creator gets the course arrows and the difficulty buttons; a joiner gets the
    // difficulty's name in their place.
    const int32_t host = gLobby.create ? 1 : 0;
    _kvObjectTreeSetEnabled(screen, kCourseRight, host);
    _kvObjectTreeSetEnabled(screen, kCourseLeft, host);
    _kvObjectTreeSetEnabled(screen, kDifficultyGroup, host);
    _kvObjectTreeSetEnabled(screen, kDifficultyName, !host);
    // This action switches on the special handling in the two slot procedures, which act as plain
    // buttons under other actions.
    KvMenuActionSet(kActionGameWait);
    KvMenuScreenGoto(screen);
}

void KvNetLobbyShowSettings() {
    const int32_t screen = kvNETSCREENLOBBY;
    KvMenuCountSet(screen, kCourseCount, KvCourseListFind(gdGCurrentGameData.sTrackName) - 1);
    if (!gLobby.create) {
        const uint32_t d = gdGCurrentGameData.nDifficulty;
        // Difficulty 0, 1 or 2 picks string 73, 74 or 75; a higher value shows an empty name.
        const char* name = d <= 2 ? KvStringResourcesGet(73 + int32_t(d)) : "";
        KvMenuSend(screen, kDifficultyName, uiSETTEXT, 0, const_cast<char*>(name ? name : ""));
    }
    // A joiner's reverse button is disabled, and a disabled button takes
    // no uiSETSTATE: the state is set directly.
    setStateDirect(kReverse, gdGCurrentGameData.bTrackReverseMode ? 1 : 0);
}

void _kvCallbackNetScreenOk(UiObj*) {
    const int32_t screen = kvNETSCREENLOBBY;
    KvCourseListGetName(KvMenuCountGet(screen, kCourseCount, -1) + 1, gdGCurrentGameData.sTrackName);
    const int32_t difficulty = KvMenuSelectionGet(screen, kDifficultyGroup, -1);
    // The range test also catches the default -1, so a missing group leaves the difficulty
    // unchanged.
    if (difficulty >= 0 && difficulty <= 2) gdGCurrentGameData.nDifficulty = uint32_t(difficulty);
    if (UiButton* reverse = KvMenuButtonGet(screen, kReverse)) gdGCurrentGameData.bTrackReverseMode = reverse->nState ? 1 : 0;
    KvBikeListGetName(KvMenuCountGet(screen, kBikeCount, -1) + 1, psGPlayerSettings.sBikeName);
    psGPlayerSettings.nGearType = KvMenuSelectionGet(screen, kGearboxGroup, 0) != 0 ? 1 : 0;
    // With no local slot the index is -1, for which KvNetSlotGetPlayer gives 0, and the update is
    // skipped.
    const uint32_t player = KvNetSlotGetPlayer(KvNetSlotFindLocal());
    if (player) {
        // The settings are written straight into the session's own buffer, so its size must match
        // the wire record exactly.
        if (TkPlayerGetDataSize(player) == kvPLAYERSETTINGSSIZE) {
            if (void* data = TkPlayerGetData(player))
                KvPlayerSettingsToWire(&psGPlayerSettings, static_cast<uint8_t*>(data));
        }
        KvNetworkGameSendPlayerData(player);
    }
    // Set last, so the final bike and gearbox choice is sent before the start is asked for.
    KvMenuActionSet(kActionHostStart);
}

void _kvCallbackNetScreenCancel(UiObj*) {
    // Cleared before the session is closed, so the slot procedures no longer treat the lobby as
    // waiting.
    KvMenuActionSet(kActionNone);
    TkNetworkCloseSession();
    KvNetGameListOpen(nullptr);
}

int32_t KvMenuLobbyReverseGet() {
    UiButton* reverse = KvMenuButtonGet(kvNETSCREENLOBBY, kReverse);
    return reverse && reverse->nState ? 1 : 0;
}

// Fills the table the race protocol calls through. SlotFindPlayer and SlotGetPlayerId deal in
// owner ids, while SlotGetPlayer gives the player itself.
void KvNetLobbySeamsInstall() {
    KvNetLobbySeams* s = KvNetLobbySeamsGet();
    s->SlotFindType = KvNetSlotFindType;
    s->SlotFindPlayer = KvNetSlotFindPlayer;
    s->SlotGetLocal = KvNetSlotFindLocal;
    s->SlotGetType = slotType;
    s->SlotGetPlayer = KvNetSlotGetPlayer;
    s->SlotGetText = slotText;
    s->SlotSetText = KvNetSlotSetText;
    s->SlotSetData = KvNetSlotSetData;
    s->SlotGetPlayerId = slotOwner;
    s->SlotRefresh = KvNetSlotRefresh;
    s->ShowSettings = KvNetLobbyShowSettings;
    s->SetRaceStart = KvNetRaceStartSet;
}

void KvNetRaceStartSet(uint32_t start) { gLobby.raceStart = start ? 1 : 0; }
uint32_t KvNetRaceStartGet() { return uint32_t(gLobby.raceStart); }
