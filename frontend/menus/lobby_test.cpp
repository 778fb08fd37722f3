/*
 * Drives the lobby's slots, object procedures and screens, first inside one process and at the end
 * between two forked processes over loopback UDP. The fixture opens the user interface, installs
 * the lobby seams and puts two courses and two bikes into the menu lists; most tests then build
 * the lobby screen, open a stand-alone session and fill it with player records. Presses and keys
 * go to the screen objects as messages, a network update delivers what they sent, and a refresh
 * turns the session's players back into slots and widgets. The slots, settings and menu action are
 * process globals, so setup resets them and teardown restores what the tests overwrite. The
 * two-process test keeps its sides in step with single letters sent through pipes.
 */
#include "frontend/menus/lobby.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/menus/menudata.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/screenprocs.h"
#include "frontend/records/records.h"
#include "frontend/testing/menu_screens.h"
#include "frontend/testing/records_testing.h"
#include "host/net/testing/free_port.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "race/app/globals.h"
#include "race/net/network.h"
#include "world/bikes/bikes.h"
#include "world/track/trackdesc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kLobby = kvNETSCREENLOBBY;
constexpr uint32_t kOther = 77;  // a machine id of a stand-alone session's other owner

// Taken from the steady clock, so it doesn't jump when the system time is set. The cast keeps the
// low 32 bits, which wrap after about 49.7 days; only differences between two readings mean
// anything.
uint32_t msNow() {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Stands in for the application's event handler: a request for the time is answered through data,
// and every event, known or not, gets 1. A time request with a null data pointer writes nothing.
int32_t realClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = msNow();
    return 1;
}

// Builds a player record as it travels between machines. The copy stops one byte before the end of
// the name field, and the zeroed struct supplies the terminator. A size below the default cuts the
// finished record short, as the tests with 100 and 12 bytes do to get records that must not be
// read as whole.
std::vector<uint8_t> record(uint32_t type, const char* name, uint32_t size = kvPLAYERSETTINGSSIZE) {
    KvPlayerSettings settings{};
    settings.nPlayerType = type;
    std::strncpy(settings.sName, name, sizeof settings.sName - 1);
    std::strcpy(settings.sBikeName, "comet");
    std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE);
    KvPlayerSettingsToWire(&settings, wire.data());
    wire.resize(size);
    return wire;
}

// One digit per slot in slot order, which works because the slot types are 0 to 4. "11244444"
// reads as two humans not ready, a computer and five blank slots.
std::string types() {
    std::string out;
    for (const KvNetSlot& s : KvNetLobbyGet()->slots) out += std::to_string(s.type);
    return out;
}

// Owns everything the global menu lists point at during a test. The course and bike arrays live
// here, so the lists have to be emptied before the fixture goes away.
struct LobbyTest : frtest::RecordsTest {
    std::unique_ptr<frtest::MenuScreens> screens;
    PiEventHandler savedHandler = nullptr;
    ZrTrackDescMenuData courses[2]{};
    ZrBikeDescMenuData bikes[2]{};

    // The global records the tests change, put back afterwards.
    KvGameData savedGame{};
    KvPlayerSettings savedPlayer{};
    // Room for the four consecutive strings 73 to 76, saved and restored with one copy that runs
    // across the rows of the string table.
    char savedStrings[4][kvSTRINGSIZE]{};

    void SetUp() override {
        RecordsTest::SetUp();
        savedGame = gdGCurrentGameData;
        savedPlayer = psGPlayerSettings;
        std::memcpy(savedStrings, kvGStringResources[73], sizeof savedStrings);
        // The old handler is kept before the test's clock replaces it, and goes back only after
        // the user interface has closed.
        savedHandler = PiGetEventHandler();
        PiSetEventHandler(realClock);
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        screens = std::make_unique<frtest::MenuScreens>();
        KvNetLobbyReset();
        // The seams are emptied first, so that what the tests call through them afterwards comes
        // from the lobby's own install.
        KvNetLobbySeamsReset();
        KvNetLobbySeamsInstall();
        _kvScreenProcsReset();
        // Strings 73 to 75 are the difficulty names, picked by adding the difficulty 0 to 2 to 73;
        // 76 is the name given to a computer player. Fixed texts let the tests compare without the
        // language files.
        std::strcpy(kvGStringResources[73], "Easy");
        std::strcpy(kvGStringResources[74], "Medium");
        std::strcpy(kvGStringResources[75], "Hard");
        std::strcpy(kvGStringResources[76], "Computer");
        const char* names[2] = {"meadow", "hills"};
        for (int i = 0; i < 2; ++i) {
            std::strcpy(courses[i].descName, names[i]);
            std::strcpy(courses[i].displayName, names[i]);
            courses[i].accessible = 1;
            courses[i].maxDifficulty = 2;
            courses[i].reverse = 1;
        }
        std::strcpy(bikes[0].descName, "comet");
        std::strcpy(bikes[1].descName, "dart");
        bikes[0].accessible = bikes[1].accessible = 1;
        KvMenuSelectionLists* lists = KvMenuListsGet();
        *lists = KvMenuSelectionLists{};
        // List positions matter to the tests: course 0 is "meadow" and 1 is "hills", bike 0 is
        // "comet" and 1 is "dart". The counters on the lobby screen hold these indexes.
        lists->courses[0] = &courses[0];
        lists->courses[1] = &courses[1];
        lists->numCourses = 2;
        lists->bikes[0] = &bikes[0];
        lists->bikes[1] = &bikes[1];
        lists->numBikes = 2;
        psGPlayerSettings = KvPlayerSettings{};
        gdGCurrentGameData.gmGameMode = 0;
        gdGCurrentGameData.gsGameState = 0;
    }
    void TearDown() override {
        // The handler goes first, so that closing the session can't call into the race protocol,
        // and the session closes before the network service beneath it. The steps after that undo
        // the setup from the inside out, with the screens destroyed while the user interface is
        // still open.
        TkNetworkSetHandler(nullptr);
        TkNetworkCloseSession();
        NwNetworkClose();
        KvNetLobbySeamsReset();
        *KvMenuListsGet() = KvMenuSelectionLists{};
        KvNetworkNameCount = 0;
        screens.reset();
        UiClose();
        PiSetEventHandler(savedHandler);
        gdGCurrentGameData = savedGame;
        psGPlayerSettings = savedPlayer;
        std::memcpy(kvGStringResources[73], savedStrings, sizeof savedStrings);
        RecordsTest::TearDown();
    }

    // Puts the real procedures on the objects under test. Each slot's objects lie 7 ids apart:
    // slot i has its name at 11 + 7i, its type button at 12 + 7i and its text line at 14 + 7i, so
    // button 26 belongs to slot 2. The course and bike counters get a maximum of 1, the last index
    // of the two-entry lists.
    void buildLobby() {
        screens->buildLobby(_kvNetSlotTypeProc, _kvNetSlotTextProc);
        frtest::MenuScreens::find(kLobby, 65)->pProc = KvMenuLobbyScreenProc;
        frtest::MenuScreens::find(kLobby, 75)->pProc = KvMenuLobbyTrackProc;
        frtest::MenuScreens::find(kLobby, 87)->pProc = KvMenuLobbyBikeProc;
        frtest::MenuScreens::find(kLobby, 70)->pProc = KvMenuLobbyDifficultyProc;
        UiObjSend(frtest::MenuScreens::find(kLobby, 75), uiCOUNTSETMAX, 1, nullptr);
        UiObjSend(frtest::MenuScreens::find(kLobby, 87), uiCOUNTSETMAX, 1, nullptr);
    }

    // A stand-alone session that is its own host, with the race protocol.
    void standAlone() {
        ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
        TkNetworkSetHandler(KvNetworkGameHandler);
    }
    // A record owned by another machine of the stand-alone session.
    uint32_t createRemote(const std::vector<uint8_t>& data) {
        TkSession* s = _tkSession();
        // Both ids change together, so the session still sees itself as the host while the player
        // is created and the new player gets the other machine's id as its owner. Restoring them
        // at once leaves a player that the lobby must treat as someone else's. A session has to be
        // open before this is called.
        const uint32_t local = s->localId, host = s->hostId;
        s->localId = s->hostId = kOther;
        const uint32_t slot = TkPlayerCreate(data.data(), uint32_t(data.size()));
        s->localId = local;
        s->hostId = host;
        return slot;
    }
    uint32_t createLocal(const std::vector<uint8_t>& data) {
        return TkPlayerCreate(data.data(), uint32_t(data.size()));
    }
    // Sends the button the message that a press produces. What it does depends on the menu action:
    // only with action 3, the lobby wait, does a type button act on its slot.
    void press(int32_t id) { UiObjSend(frtest::MenuScreens::find(kLobby, id), uiNEXTSTATE, 0, nullptr); }
};

// ---------------------------------------------------------------- slots

TEST_F(LobbyTest, SlotOperationsRefuseIndexesOutsideTheSlotsAndKeepTextsTerminated) {
    KvNetSlotResetAll();
    // The two nearest misses, -1 and 8, a far one, and the lowest 32-bit value. That last one is
    // written as a subtraction because 2147483648 alone doesn't fit an int.
    for (int32_t bad : {-1, 8, 1000, -2147483647 - 1}) {
        KvNetSlotSetData(bad, kvNETSLOTHUMANREADY, 5);
        KvNetSlotSetText(bad, "x");
        EXPECT_EQ(KvNetSlotGetPlayer(bad), 0u) << bad;
        // The type of a refused index is -1 and not 0, since 0 would read as a human who is ready.
        EXPECT_EQ(KvNetLobbySeamsGet()->SlotGetType(bad), -1) << bad;
        EXPECT_STREQ(KvNetLobbySeamsGet()->SlotGetText(bad), "") << bad;
    }
    EXPECT_EQ(types(), "44444444");
    // The protocol's "no slot" answer for an unknown sender.
    EXPECT_EQ(KvNetSlotFindPlayer(0), -1);
    EXPECT_EQ(KvNetSlotFindPlayer(12345), -1);

    // Only a human slot keeps a text, so the slot is made human first. Player 0 is enough, because
    // the text rule looks at the type and not at the session.
    KvNetSlotSetData(3, kvNETSLOTHUMANNOTREADY, 0);
    // 200 characters against a field of 42 bytes: 40 are kept and the terminator follows them.
    const std::string longText(200, 'q');
    KvNetSlotSetText(3, longText.c_str());
    EXPECT_EQ(std::string(KvNetLobbyGet()->slots[3].text), std::string(40, 'q'));
    // A text for a slot that is no longer human is emptied with the type.
    KvNetSlotSetData(3, kvNETSLOTCOMPUTER, 0);
    EXPECT_STREQ(KvNetLobbyGet()->slots[3].text, "");
    // With player 0 the description reads "Rem Cli". The next test has a player owned by this
    // machine, which is also the host, and gets "Loc Ser".
    EXPECT_EQ(std::string(KvNetLobbyGet()->slots[3].desc), "0 Rem Cli\n\nCom\n");
    // A type out of range is taken as blank.
    KvNetSlotSetData(3, 17, 0);
    EXPECT_EQ(KvNetLobbyGet()->slots[3].type, kvNETSLOTBLANK);
}

TEST_F(LobbyTest, SlotNamesComeFromWholePlayerRecordsOnly) {
    standAlone();
    std::vector<uint8_t> unterminated = record(0, "");
    // Overwrites the whole name field in the finished record, terminator included, which relies on
    // the name having the same offset in the record as in the struct. The slot's 40-byte field
    // must then hold 39 letters and a terminator of its own.
    std::memset(unterminated.data() + offsetof(KvPlayerSettings, sName), 'N', kvPLAYERNAMESIZE);
    const uint32_t full = createLocal(unterminated);
    const uint32_t shortRecord = createLocal(record(0, "SHORT", 100));
    ASSERT_NE(full, 0u);
    ASSERT_NE(shortRecord, 0u);
    KvNetSlotSetData(0, kvNETSLOTHUMANNOTREADY, full);
    KvNetSlotSetData(1, kvNETSLOTHUMANNOTREADY, shortRecord);
    // The record behind this slot is whole and has a name, so the empty name expected below comes
    // from the slot type alone.
    KvNetSlotSetData(2, kvNETSLOTDISABLED, full);
    EXPECT_EQ(std::string(KvNetLobbyGet()->slots[0].name), std::string(39, 'N'));
    EXPECT_STREQ(KvNetLobbyGet()->slots[1].name, "");
    EXPECT_STREQ(KvNetLobbyGet()->slots[2].name, "");
    EXPECT_EQ(std::string(KvNetLobbyGet()->slots[0].desc), std::to_string(full) + " Loc Ser\n\nHumNR\n");
}

// Players come and go; every row is the session after its step and the
// slot types the refresh makes of it.
TEST_F(LobbyTest, RefreshRebuildsTheSlotsFromTheSessionsPlayers) {
    buildLobby();
    standAlone();
    std::vector<uint32_t> made;
    // The steps build on each other and can't be reordered. The vector keeps the players in order
    // of creation, so index 1 is the guest that a later step destroys. In "11223444" the player
    // types 1 and 2 both show as computers (2) and the placeholder as disabled (3).
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* types;
    };
    const Step steps[] = {
        {"the host alone", [&] { made.push_back(createLocal(record(0, "HOST"))); }, "14444444"},
        {"a remote human, a computer, a game-mode-5 rider, a placeholder",
         [&] {
             made.push_back(createRemote(record(0, "GUEST")));
             made.push_back(createLocal(record(1, "CPU")));
             made.push_back(createLocal(record(2, "FIVE")));
             made.push_back(createLocal(record(9, "")));
         },
         "11223444"},
        {"a player without data and one of an unknown type",
         [&] {
             // Both players take a slot although the digits don't change, because a slot whose
             // record can't be used stays blank (4). The next step proves it: the player after
             // them lands in slot 7 and not in slot 5.
             made.push_back(createRemote(record(0, "BROKEN", 12)));
             made.push_back(createRemote(record(5, "ODD")));
         },
         "11223444"},
        {"a ninth player gets no slot",
         [&] {
             // The first of the two fills slot 7, the last one, and the second finds no room. When
             // the guest leaves, that refresh only blanks slot 1; the waiting player moves in with
             // the refresh after it.
             made.push_back(createRemote(record(0, "SEVEN")));
             made.push_back(createRemote(record(0, "EIGHT")));
         },
         "11223441"},
        {"the guest leaves: its slot is blank",
         [&] { TkPlayerDestroy(made[1]); }, "14223441"},
        {"the player left out takes the freed slot on the next refresh", [] {}, "11223441"},
    };
    for (const Step& step : steps) {
        step.change();
        KvNetSlotRefresh();
        EXPECT_EQ(types(), step.types) << step.what;
    }
    const KvNetLobby* lobby = KvNetLobbyGet();
    EXPECT_STREQ(lobby->slots[0].name, "HOST");
    EXPECT_STREQ(lobby->slots[2].name, "CPU");
    EXPECT_STREQ(lobby->slots[4].name, "");  // placeholders show no name
    EXPECT_STREQ(lobby->slots[7].name, "SEVEN");
    EXPECT_STREQ(lobby->slots[5].name, "");       // without data
    EXPECT_STREQ(lobby->slots[1].name, "EIGHT");  // the ninth, now in the guest's slot
    // The screen follows the slots.
    EXPECT_EQ(frtest::MenuScreens::button(kLobby, 12)->nState, 1);
    // Button 33 belongs to slot 3. A type button's state number is the slot type itself, here 2
    // for a computer.
    EXPECT_EQ(frtest::MenuScreens::button(kLobby, 12 + 7 * 3)->nState, 2);
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 11), "HOST");
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 11 + 7), "EIGHT");
    // Humans not ready: the host's start group stays off.
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 136)->bEnabled, 0);
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 0);
}

TEST_F(LobbyTest, StartGroupNeedsEveryHumanReadyAndReadyNeedsACourseAndABike) {
    buildLobby();
    standAlone();
    const uint32_t host = createLocal(record(0, "HOST"));
    const uint32_t guest = createRemote(record(0, "GUEST"));
    createLocal(record(1, "CPU"));
    KvNetSlotRefresh();
    ASSERT_EQ(types(), "11244444");
    // Ready is written straight into the slots here, without a message. The refresh has to keep it
    // for players it already knows; rebuilding them as not ready would leave the start group off.
    KvNetSlotSetData(0, kvNETSLOTHUMANREADY, host);
    KvNetSlotSetData(1, kvNETSLOTHUMANREADY, guest);
    KvNetLobby* lobby = KvNetLobbyGet();
    // All three flags must be set before the refresh, or it would take the local player's ready
    // away again, as the end of this test shows with the bike flag. The computer player in slot 2
    // doesn't hold up the start.
    lobby->courseChosen = lobby->courseUsable = lobby->bikeUsable = 1;
    KvNetSlotRefresh();
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 136)->bEnabled, 1);
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 1);
    // One player back to not ready: off on the next refresh.
    KvNetSlotSetData(1, kvNETSLOTHUMANNOTREADY, guest);
    KvNetSlotRefresh();
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 0);

    // Without a usable bike the local player is sent back to not ready.
    lobby->bikeUsable = 0;
    KvNetSlotRefresh();
    // The slot is read only after an update, which delivers the not-ready message to the protocol
    // handler.
    TkNetworkUpdate();
    EXPECT_EQ(lobby->slots[0].type, kvNETSLOTHUMANNOTREADY);
}

TEST_F(LobbyTest, TypeButtonsToggleReadyAndTheHostCyclesAFreeSlot) {
    buildLobby();
    standAlone();
    createLocal(record(0, "HOST"));
    createRemote(record(0, "GUEST"));
    KvNetLobby* lobby = KvNetLobbyGet();
    lobby->courseChosen = lobby->courseUsable = lobby->bikeUsable = 1;
    KvNetSlotRefresh();
    ASSERT_EQ(types(), "11444444");

    // Outside the lobby wait the button is a plain Button: a press steps it.
    KvMenuActionSet(0);
    press(12);
    EXPECT_EQ(frtest::MenuScreens::button(kLobby, 12)->nState, 2);
    // The plain step above moved the button to 2 without touching the slot, which is still 1. Back
    // in the lobby wait, the refresh sets the button from the slot again.
    KvMenuActionSet(3);
    KvNetSlotRefresh();
    EXPECT_EQ(frtest::MenuScreens::button(kLobby, 12)->nState, 1);

    // The order matters: the update first delivers what a press has sent, and the refresh then
    // rebuilds the slots from the resulting players. The other way round, the checks would see the
    // state before the press.
    auto frame = [] {
        TkNetworkUpdate();
        KvNetSlotRefresh();
    };
    press(12);  // the local player: ready
    frame();
    EXPECT_EQ(types(), "01444444");
    // Button 19 is slot 1, whose player belongs to the other machine. Being the host gives no
    // right to declare someone else ready.
    press(19);  // another player's slot: nothing
    frame();
    EXPECT_EQ(types(), "01444444");
    press(12);  // not ready again
    frame();
    EXPECT_EQ(types(), "11444444");

    // Button 26 is slot 2, which nobody holds, and this machine is the host, so the press cycles
    // it. The computer becomes a real session player with a full record; the checks below decode
    // that record and find the name from string 76.
    press(26);  // blank -> computer
    frame();
    EXPECT_EQ(types(), "11244444");
    const uint32_t computer = lobby->slots[2].player;
    ASSERT_NE(computer, 0u);
    ASSERT_EQ(TkPlayerGetDataSize(computer), kvPLAYERSETTINGSSIZE);
    KvPlayerSettings got{};
    ASSERT_EQ(KvPlayerSettingsFromWire(&got, static_cast<const uint8_t*>(TkPlayerGetData(computer)),
                                       kvPLAYERSETTINGSSIZE),
              1);
    EXPECT_EQ(got.nPlayerType, 1u);
    EXPECT_STREQ(got.sName, "Computer");
    EXPECT_STREQ(lobby->slots[2].name, "Computer");

    press(26);  // computer -> disabled (a placeholder of type 9)
    frame();
    EXPECT_EQ(types(), "11344444");
    // A disabled slot also has a player in the session, which is how the other machines learn that
    // it is closed. Only the blank state has none.
    const uint32_t placeholder = lobby->slots[2].player;
    ASSERT_NE(placeholder, 0u);
    ASSERT_EQ(KvPlayerSettingsFromWire(&got, static_cast<const uint8_t*>(TkPlayerGetData(placeholder)),
                                       kvPLAYERSETTINGSSIZE),
              1);
    EXPECT_EQ(got.nPlayerType, 9u);
    EXPECT_STREQ(got.sName, "");

    press(26);  // disabled -> blank
    frame();
    EXPECT_EQ(types(), "11444444");
    EXPECT_EQ(lobby->slots[2].player, 0u);
}

TEST_F(LobbyTest, TheTextLineTakesOnlyTheLocalPlayersAllowedCharacters) {
    buildLobby();
    standAlone();
    createLocal(record(0, "HOST"));
    createRemote(record(0, "GUEST"));
    KvNetSlotRefresh();
    KvMenuActionSet(3);
    UiObj* mine = frtest::MenuScreens::find(kLobby, 14);
    UiObj* theirs = frtest::MenuScreens::find(kLobby, 21);
    // Both lines get the focus, so the other player's line has to refuse the keys because of its
    // owner and not for lack of focus.
    reinterpret_cast<UiWidget*>(mine)->bFocus = 1;
    reinterpret_cast<UiWidget*>(theirs)->bFocus = 1;
    KvNetSlotSetText(1, "THEIRS");
    // The cast makes characters above 127 arrive as negative numbers: "\xa3" in the second case is
    // sent as -93. The line's procedure has to reject such values like other characters outside
    // its set.
    auto type = [](UiObj* line, const std::string& keys) {
        for (char c : keys) UiObjSend(line, uiCHAR, static_cast<signed char>(c), nullptr);
    };
    const KvNetLobby* lobby = KvNetLobbyGet();
    // The text carries over from case to case, so the second and third expect exactly what the
    // first one typed.
    const struct {
        const char* what;
        UiObj* line;
        std::string keys;
        const char* expected;  // slot 0's text after the keys
    } cases[] = {
        {"allowed characters", mine, "Go 1*.,-?!", "Go 1*.,-?!"},
        {"disallowed characters are ignored", mine, "<>\"\\\t@#%\xa3_", "Go 1*.,-?!"},
        {"another player's line swallows keys", theirs, "zz", "Go 1*.,-?!"},
    };
    for (const auto& c : cases) {
        type(c.line, c.keys);
        EXPECT_STREQ(lobby->slots[0].text, c.expected) << c.what;
    }
    EXPECT_STREQ(lobby->slots[1].text, "THEIRS");
    UiObjSend(mine, uiCHARBACKSPACE, 0, nullptr);
    EXPECT_STREQ(lobby->slots[0].text, "Go 1*.,-?");
    // After the backspace the line holds 9 characters. 31 of the 40 typed here fit below the limit
    // of 40, and the last 9 are dropped.
    type(mine, std::string(40, 'x'));
    EXPECT_EQ(std::string(lobby->slots[0].text), "Go 1*.,-?" + std::string(31, 'x'));  // the 41st is ignored
    // Editing happens at the end of the line only: these keys are answered with 0 and change
    // nothing.
    for (int32_t key : {int32_t(uiKEYLEFT), int32_t(uiKEYRIGHT), int32_t(uiCHARDELETE), int32_t(uiCHARHOME), int32_t(uiCHAREND)})
        EXPECT_EQ(UiObjSend(mine, key, 0, nullptr), 0);
    EXPECT_EQ(std::strlen(lobby->slots[0].text), 40u);
    // Without the focus typing does nothing.
    UiObjSend(mine, uiCHARBACKSPACE, 0, nullptr);
    // The backspace just above still had the focus and took the line from 40 to 39 characters. The
    // two keys that follow have none, so 39 must remain.
    reinterpret_cast<UiWidget*>(mine)->bFocus = 0;
    type(mine, "x");
    UiObjSend(mine, uiCHARBACKSPACE, 0, nullptr);
    EXPECT_EQ(std::strlen(lobby->slots[0].text), 39u);
    // Every change went to the session and came back as the same text.
    TkNetworkUpdate();
    EXPECT_EQ(std::strlen(lobby->slots[0].text), 39u);
    // The refresh shows the line with the cursor at its end.
    KvNetSlotRefresh();
    EXPECT_EQ(std::string(frtest::MenuScreens::text(kLobby, 14)), std::string(lobby->slots[0].text));
    EXPECT_EQ(frtest::MenuScreens::button(kLobby, 14)->states[0].tiNormal.nCursorPos, 39);
}

// ---------------------------------------------------------------- screens

TEST_F(LobbyTest, ServiceAndGameScreensListChooseAndRefuseEmptySelections) {
    for (int32_t screen : {kvNETSCREENSERVICES, kvNETSCREENGAMES}) {
        screens->add(screen, uiCLASSLIST2, 21);
    }
    screens->add(kvNETSCREENGAMES, uiCLASSBUTTON, 35);
    ASSERT_EQ(NwNetworkOpen(), 1);
    ASSERT_GE(NwNetworkGetServiceCount(), 1);
    const HnGuid provider = NwNetworkGetService(0)->provider;
    // "net.ini": a name for the service and one for a GUID that matches none.
    KvNetworkNameCount = 2;
    // The last 8 bytes of the GUID are an array and can't be initialised from another one, so they
    // start as zeros and are copied in on the next line. Without them the name would not match the
    // service.
    KvNetworkNames[0] = KvNetworkName{{provider.data1, provider.data2, provider.data3, {}}, "Loopback net"};
    std::memcpy(KvNetworkNames[0].guid.data4, provider.data4, 8);
    KvNetworkNames[1] = KvNetworkName{{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, "Nowhere"};

    KvNetServiceListOpen(nullptr);
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENSERVICES}));
    ASSERT_EQ(KvNetLobbyGet()->numServices, NwNetworkGetServiceCount());
    // The display name is written upper-cased into the service record itself, and the lobby's list
    // points to the names there.
    EXPECT_STREQ(NwNetworkGetServiceName(NwNetworkGetService(0)), "LOOPBACK NET");
    for (int32_t i = 0; i < KvNetLobbyGet()->numServices; ++i)
        EXPECT_STRNE(KvNetLobbyGet()->services[i], "NOWHERE");

    UiObj* services = frtest::MenuScreens::find(kvNETSCREENSERVICES, 21);
    UiObjSend(services, uiCOUNTSET, 0, nullptr);
    _kvCallbackNetsrvcScreenOk(nullptr);
    EXPECT_STREQ(gdGCurrentGameData.sNetworkServiceName, "LOOPBACK NET");
    // The callback only prepares the connection: it stores the service's name, sets action 1 for
    // the menu loop and shows a notice. Joining does the same with action 2 and notice 20,
    // creating with notice 19.
    EXPECT_EQ(KvMenuActionGet(), 1);
    // The connecting notice over the services; the connect step closes it.
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENSERVICES, 18}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 1);
    // Closing the notice by hand does the connect step's part; left open, it would still be on the
    // stack in the comparisons that follow.
    _kvMenuDialogueBoxClose();

    // The game list: none found and not a modem: join off; a join then
    // does nothing.
    KvMenuActionSet(0);
    // A leftover slot from an earlier lobby, there to show that opening the game list blanks the
    // slots.
    KvNetSlotSetData(0, kvNETSLOTCOMPUTER, 3);
    KvNetGameListOpen(nullptr);
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENGAMES}));
    EXPECT_EQ(frtest::MenuScreens::widget(kvNETSCREENGAMES, 35)->bEnabled, 0);
    EXPECT_EQ(types(), "44444444");
    _kvCallbackNetgameScreenOk(nullptr);
    EXPECT_EQ(KvMenuActionGet(), 0);
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENGAMES}));
    EXPECT_EQ(_kvMenuState()->dialogue.open, 0);
    // A modem service needs no game to join.
    KvNetLobbyGet()->modem = 1;
    KvNetGameListOpen(nullptr);
    EXPECT_EQ(frtest::MenuScreens::widget(kvNETSCREENGAMES, 35)->bEnabled, 1);
    _kvCallbackNetgameScreenOk(nullptr);
    EXPECT_EQ(KvMenuActionGet(), 2);
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENGAMES, 20}));
    _kvMenuDialogueBoxClose();
    EXPECT_EQ(KvNetLobbyGet()->create, 0);

    // Create: the game is named after the player.
    std::strcpy(psGPlayerSettings.sName, "ANNA");
    _kvCallbackNetgameScreenCreate(nullptr);
    EXPECT_STREQ(gdGCurrentGameData.sNetworkGameName, "ANNA");
    EXPECT_EQ(KvNetLobbyGet()->create, 1);
    EXPECT_EQ(frtest::MenuScreens::stack(), (std::vector<int32_t>{kvNETSCREENGAMES, 19}));
    _kvMenuDialogueBoxClose();

    // An empty service list: OK does nothing.
    KvMenuActionSet(0);
    // Only the count is cleared, so the OK callback has to go by the count and not by the names
    // still in the array.
    KvNetLobbyGet()->numServices = 0;
    _kvCallbackNetsrvcScreenOk(nullptr);
    EXPECT_EQ(KvMenuActionGet(), 0);
}

TEST_F(LobbyTest, LobbyOpenSetsTheObjectsForHostAndJoiner) {
    buildLobby();
    standAlone();
    std::strcpy(psGPlayerSettings.sBikeName, "dart");
    psGPlayerSettings.nGearType = 1;
    gdGCurrentGameData.nDifficulty = 1;
    gdGCurrentGameData.bTrackReverseMode = 1;
    const struct {
        int32_t create;
        const char* track;
        int32_t course;  // the course counter afterwards
        int32_t chosen;
    } cases[] = {
        {1, "hills", 1, 1},
        {1, "unknown", 0, 1},  // the host takes the first course
        {0, "unknown", 0, 0},  // a joiner shows none
    };
    for (const auto& c : cases) {
        // The counter starts at 0 so that "hills" has to move it to 1. The chosen flag is cleared
        // after this message and not before it, since the course object's procedure keeps that
        // flag and may set it when the counter changes.
        UiObjSend(frtest::MenuScreens::find(kLobby, 75), uiCOUNTSET, 0, nullptr);
        KvNetLobbyGet()->courseChosen = 0;
        KvNetLobbyGet()->create = c.create;
        std::strcpy(gdGCurrentGameData.sTrackName, c.track);
        gdGCurrentGameData.nDifficulty = 1;
        KvNetLobbyOpen(nullptr);
        // The counter is 0 for an unknown course on both sides. Only the chosen flag tells them
        // apart: the host has really taken the first course, while the joiner still waits for the
        // host's settings.
        EXPECT_EQ(frtest::MenuScreens::count(kLobby, 75)->nValue, c.course) << c.track;
        EXPECT_EQ(KvNetLobbyGet()->courseChosen, c.chosen) << c.track;
        EXPECT_EQ(frtest::MenuScreens::count(kLobby, 87)->nValue, 1);
        EXPECT_EQ(reinterpret_cast<UiRadioGroup*>(frtest::MenuScreens::find(kLobby, 92))->nSelection, 1);
        // The host gets the controls for choosing course and difficulty. The joiner gets object 84
        // in their place, which shows the host's difficulty as text.
        for (int32_t id : {76, 77, 71, 73})  // 71 and 73 in the difficulty group's tree
            EXPECT_EQ(frtest::MenuScreens::widget(kLobby, id)->bEnabled, c.create) << id;
        EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 84)->bEnabled, !c.create);
        EXPECT_EQ(KvMenuActionGet(), 3);
        EXPECT_EQ(KvMenuTopScreen(), kLobby);
    }
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 83)->bEnabled, 0);  // a joiner never sets the direction

    // Settings received by the joiner.
    std::strcpy(gdGCurrentGameData.sTrackName, "hills");
    gdGCurrentGameData.nDifficulty = 2;
    // Reverse is shown as 0 first and then as 1, so a value left over from the opening above can't
    // pass for a received one.
    gdGCurrentGameData.bTrackReverseMode = 0;
    KvNetLobbyShowSettings();
    EXPECT_EQ(KvMenuLobbyReverseGet(), 0);  // shown although the joiner's button is disabled
    gdGCurrentGameData.bTrackReverseMode = 1;
    KvNetLobbyShowSettings();
    EXPECT_EQ(frtest::MenuScreens::count(kLobby, 75)->nValue, 1);
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 84), "Hard");
    EXPECT_EQ(KvMenuLobbyReverseGet(), 1);
    // Outside 0 to 2 there is no difficulty name. Adding 7 to 73 would pick the unrelated string
    // 80, so the text must be empty.
    gdGCurrentGameData.nDifficulty = 7;
    KvNetLobbyShowSettings();
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 84), "");

    // Leaving closes the session and shows the games.
    KvNetLobbyGet()->create = 1;
    _kvCallbackNetScreenCancel(nullptr);
    EXPECT_EQ(KvMenuActionGet(), 0);
    EXPECT_EQ(KvMenuTopScreen(), kvNETSCREENGAMES);
    EXPECT_EQ(TkNetworkUpdate(), 0);
}

// ---------------------------------------------------------------- two machines

// One machine of the loopback test: its lobby frames and the few steps of
// the menu loop the lobby rests on (the connect action, the host start, the
// start of the race), which this test does by hand.
struct Machine {
    int toOther = -1;
    int fromOther = -1;
    std::string got;  // the other machine's words so far

    // Reading the pipe ends when it is empty, which needs a non-blocking descriptor, or the frame
    // would hang. Once the race start is set the refresh is skipped, so the slots keep the state
    // they had at the start and can still be checked.
    void frame() {
        TkNetworkUpdate();
        char c;
        while (read(fromOther, &c, 1) == 1) got += c;
        if (KvNetRaceStartGet()) {
            gdGCurrentGameData.gmGameMode = 2;  // the lobby wait's race start
            return;
        }
        KvNetSlotRefresh();
        UiObjSend(frtest::MenuScreens::find(kLobby, 65), uiRENDER, 0, nullptr);
    }
    // Runs frames until the condition holds or the time is up, and looks once more at the end.
    // With a condition that is never true it serves as a timed pause that keeps the network
    // running.
    bool until(const std::function<bool()>& done, uint32_t ms = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Words are never removed from what was received, so a letter can signal only one event per
    // direction.
    bool heard(char word) { return got.find(word) != std::string::npos; }
    void say(char word) { (void)!write(toOther, &word, 1); }
    static void press(int32_t id) { UiObjSend(frtest::MenuScreens::find(kLobby, id), uiNEXTSTATE, 0, nullptr); }
    static const KvNetSlot& slot(int32_t i) { return KvNetLobbyGet()->slots[i]; }
    // Sends the global player settings as they are at this moment, so the name and bike must be
    // filled in before the call.
    static bool joinedAsPlayer() {
        std::vector<uint8_t> data(kvPLAYERSETTINGSSIZE);
        KvPlayerSettingsToWire(&psGPlayerSettings, data.data());
        return TkPlayerCreate(data.data(), uint32_t(data.size())) != 0;
    }
};

bool openService() {
    if (!NwNetworkOpen()) return false;
    NwService* service = NwNetworkFindService("enet udp");
    return service && NwNetworkStartService(service);
}

// The joining machine; answers 0 when every step held, else the step.
int runClient(Machine& m) {
    std::strcpy(psGPlayerSettings.sName, "GUEST");
    std::strcpy(psGPlayerSettings.sBikeName, "dart");
    // A course that isn't in the list leaves the joiner without a chosen one, so the chosen flag
    // in the first wait can only come from the host's settings.
    std::strcpy(gdGCurrentGameData.sTrackName, "nowhere");
    KvNetLobbyGet()->create = 0;
    TkNetworkSetHandler(KvNetworkGameHandler);
    if (!openService()) return 10;
    NwSession* session = NwNetworkFindSession("HOST");
    if (!session || !TkNetworkJoinSession(session)) return 11;
    // The existing players are requested before this machine adds its own, so the host is expected
    // in slot 0 and this machine in slot 1. The buttons pressed below depend on that.
    if (!TkPlayerRequestList() || !Machine::joinedAsPlayer()) return 12;
    KvNetLobbyOpen(nullptr);
    // Both slots fill as not ready; the host's course comes with its settings.
    if (!m.until([] {
            return Machine::slot(0).type == kvNETSLOTHUMANNOTREADY && Machine::slot(1).type == kvNETSLOTHUMANNOTREADY &&
                   !std::strcmp(Machine::slot(0).name, "HOST") && !std::strcmp(Machine::slot(1).name, "GUEST") &&
                   KvNetLobbyGet()->courseChosen;
        }))
        return 13;
    if (KvNetSlotFindLocal() != 1) return 14;
    Machine::press(19);  // ready
    if (!m.until([] { return Machine::slot(1).type == kvNETSLOTHUMANREADY; })) return 15;
    m.say('r');
    // The host's ready and its computer player reach this machine.
    if (!m.until([&] {
            // The word and the slot states come by separate ways, pipe and network, and either can
            // be first, so the wait asks for both.
            return m.heard('c') && Machine::slot(0).type == kvNETSLOTHUMANREADY &&
                   Machine::slot(2).type == kvNETSLOTCOMPUTER;
        }))
        return 16;
    // Not the host: pressing the host's slot or the computer's does nothing.
    Machine::press(12);
    Machine::press(26);
    // A wrongly accepted press would need time to reach the host and come back; 200 ms of frames
    // give it that chance before the slots are compared.
    m.until([] { return false; }, 200);
    if (Machine::slot(0).type != kvNETSLOTHUMANREADY || Machine::slot(2).type != kvNETSLOTCOMPUTER) return 17;
    m.say('C');
    if (!m.until([&] { return m.heard('d') && Machine::slot(2).type == kvNETSLOTDISABLED; })) return 18;
    m.say('D');
    if (!m.until([&] { return m.heard('b') && Machine::slot(2).type == kvNETSLOTBLANK; })) return 19;
    m.say('B');
    // The start takes this machine into game mode 2 with the host's settings.
    if (!m.until([] { return KvNetRaceStartGet(); }, 8000)) return 20;
    m.frame();
    if (gdGCurrentGameData.gmGameMode != 2) return 21;
    if (std::strcmp(gdGCurrentGameData.sTrackName, "meadow") != 0) return 22;
    if (gdGCurrentGameData.nDifficulty != 1 || gdGCurrentGameData.bTrackReverseMode != 1) return 23;
    // The computer here is the second one, made after the blank state. The host's typed line has
    // no word of its own in the pipe: it was sent before the start, so it must be here by now.
    if (Machine::slot(2).type != kvNETSLOTCOMPUTER || std::strcmp(Machine::slot(0).text, "Hi!") != 0) return 24;
    if (KvMenuLobbyReverseGet() != 1 || std::strcmp(frtest::MenuScreens::text(kLobby, 84), "Medium") != 0) return 25;
    m.say('S');
    m.until([] { return false; }, 300);  // the host hears the word before this machine leaves
    return 0;
}

TEST_F(LobbyTest, TwoMachinesMeetInTheLobbyAndStartTheSameRace) {
    buildLobby();
    // The screens and the network settings are prepared before the fork, so both processes share
    // the same port and addresses. The service is opened after it, which gives each process its
    // own sockets.
    HnNetSettingsReset();
    HnNetSettings* net = HnNetSettingsGet();
    net->port = nettest::FreePort();
    ASSERT_NE(net->port, 0);
    std::strcpy(net->searchAddress, "127.0.0.1");
    std::strcpy(net->bindAddress, "127.0.0.1");
    net->searchTimeoutMs = 300;
    net->connectTimeoutMs = 2000;

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the pipe ends it doesn't use. With the child's copy of the write end
        // gone, its read below returns 0 if the parent dies, and the child exits instead of
        // waiting for ever.
        close(toChild[1]);
        close(toParent[0]);
        char go = 0;
        // This read blocks on purpose: the host sends its byte once the session exists, so the
        // child's search can find it. Only then does the pipe become non-blocking for the frames.
        if (read(toChild[0], &go, 1) != 1) _exit(9);
        fcntl(toChild[0], F_SETFL, O_NONBLOCK);
        Machine m{toParent[1], toChild[0], ""};
        const int code = runClient(m);
        TkNetworkSetHandler(nullptr);
        TkNetworkCloseSession();
        NwNetworkClose();
        // Leaves at once, without the fixture's teardown or the test runner's exit code, which
        // belong to the parent.
        _exit(code);
    }
    close(toChild[0]);
    close(toParent[1]);
    fcntl(toParent[0], F_SETFL, O_NONBLOCK);
    Machine m{toChild[1], toParent[0], ""};

    // The host: the session named after the player, its player, the lobby.
    std::strcpy(psGPlayerSettings.sName, "HOST");
    std::strcpy(psGPlayerSettings.sBikeName, "comet");
    std::strcpy(gdGCurrentGameData.sTrackName, "hills");
    KvNetLobbyGet()->create = 1;
    TkNetworkSetHandler(KvNetworkGameHandler);
    ASSERT_TRUE(openService());
    ASSERT_EQ(TkNetworkCreateSession("HOST"), 1);
    ASSERT_TRUE(Machine::joinedAsPlayer());
    KvNetLobbyOpen(nullptr);
    EXPECT_EQ(KvNetLobbyGet()->courseChosen, 1);
    // The host turns the course counter back to meadow: settings go out.
    UiObjSend(frtest::MenuScreens::find(kLobby, 75), uiCOUNTDEC, 1, nullptr);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "meadow");
    m.say('g');

    // The child must not outlive a failed test, so it is killed and reaped before the failure is
    // recorded. That failure only returns from this lambda, which is why the callers write "return
    // fail(...)".
    auto fail = [&](const char* what) {
        int status = 0;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << what << "; " << types();
    };
    EXPECT_TRUE(m.until([] {
        return Machine::slot(0).type == kvNETSLOTHUMANNOTREADY && Machine::slot(1).type == kvNETSLOTHUMANNOTREADY;
    }));
    if (!m.until([&] { return m.heard('r') && Machine::slot(1).type == kvNETSLOTHUMANREADY; }))
        return fail("the client's ready did not arrive");
    // The guest is ready but the host isn't, and the start group needs every human.
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 0);  // the host is not ready yet
    Machine::press(12);
    ASSERT_TRUE(m.until([] { return Machine::slot(0).type == kvNETSLOTHUMANREADY; }));
    m.frame();
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 136)->bEnabled, 1);
    EXPECT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 1);

    // The host cycles slot 2: computer, disabled, blank, computer again.
    Machine::press(26);
    if (!m.until([] { return Machine::slot(2).type == kvNETSLOTCOMPUTER; })) return fail("no computer");
    EXPECT_STREQ(Machine::slot(2).name, "Computer");
    m.say('c');
    if (!m.until([&] { return m.heard('C'); })) return fail("the client did not see the computer");
    Machine::press(26);
    if (!m.until([] { return Machine::slot(2).type == kvNETSLOTDISABLED; })) return fail("not disabled");
    m.say('d');
    if (!m.until([&] { return m.heard('D'); })) return fail("the client did not see the disabled slot");
    Machine::press(26);
    if (!m.until([] { return Machine::slot(2).type == kvNETSLOTBLANK && Machine::slot(2).player == 0; }))
        return fail("not blank");
    m.say('b');
    if (!m.until([&] { return m.heard('B'); })) return fail("the client did not see the blank slot");
    Machine::press(26);
    if (!m.until([] { return Machine::slot(2).type == kvNETSLOTCOMPUTER; })) return fail("no second computer");
    // A line typed on the host's slot.
    UiObj* line = frtest::MenuScreens::find(kLobby, 14);
    reinterpret_cast<UiWidget*>(line)->bFocus = 1;
    for (char c : std::string("Hi!")) UiObjSend(line, uiCHAR, c, nullptr);

    // Difficulty and direction, then the start.
    UiObjSend(frtest::MenuScreens::find(kLobby, 70), uiRADIOSETSELECTION, 1, nullptr);
    UiObjSend(frtest::MenuScreens::find(kLobby, 83), uiSETSTATE, 1, nullptr);
    m.frame();
    ASSERT_EQ(frtest::MenuScreens::widget(kLobby, 137)->bEnabled, 1);
    _kvCallbackNetScreenOk(nullptr);
    EXPECT_EQ(KvMenuActionGet(), 8);
    // The menu loop's host start: placeholders go, settings and start out.
    for (uint32_t p = TkPlayerGetFirst(); p; p = TkPlayerGetNext(p)) {
        KvPlayerSettings s{};
        if (KvPlayerSettingsFromWire(&s, static_cast<const uint8_t*>(TkPlayerGetData(p)), TkPlayerGetDataSize(p)) &&
            s.nPlayerType == 9)
            TkPlayerDestroy(p);
    }
    // The settings go out before the start, because each machine enters the race with the ones it
    // has when the start message arrives.
    KvNetworkGameSendSettings();
    KvNetworkGameSendStart();
    // The start callback left action 8 for the menu loop. The host now waits like the guest, and
    // its own race begins only when the start flag is set here too.
    KvMenuActionSet(3);
    ASSERT_TRUE(m.until([] { return KvNetRaceStartGet(); }));
    m.frame();
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, 2u);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "meadow");
    EXPECT_EQ(gdGCurrentGameData.nDifficulty, 1u);
    EXPECT_EQ(gdGCurrentGameData.bTrackReverseMode, 1u);

    int status = -1;
    // Frames continue while the child finishes, so the connection stays served and its last word
    // is read. The status check doesn't block, and 15 seconds exceed the guest's longest single
    // wait of 8.
    const bool ended = m.until([&] { return waitpid(child, &status, WNOHANG) == child; }, 15000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the client's failing step";
    EXPECT_TRUE(m.heard('S'));
    close(toChild[1]);
    close(toParent[0]);
}

}  // namespace
