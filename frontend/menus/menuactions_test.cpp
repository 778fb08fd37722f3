// The menus' network actions over the ENet service on 127.0.0.1: a service
// that cannot start, a game that cannot be joined, a game whose player is
// refused, a session lost in the lobby, and the lobby wait's race start
// with players whose records are short or are placeholders.
#include <chrono>

#include "engine/chunks/chunks.h"
#include "frontend/testing/menu_lists.h"
#include "frontend/testing/menucore_testing.h"
#include "host/net/net.h"
#include "host/net/testing/free_port.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

using mntest::MenusTest;

int32_t realClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data)
        *static_cast<uint32_t*>(data) = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
    return 1;
}

struct MenuActionsTest : MenusTest {
    void SetUp() override {
        MenusTest::SetUp();
        PiSetEventHandler(realClock);
        HnNetSettingsReset();
        HnNetSettings* s = HnNetSettingsGet();
        s->port = nettest::FreePort();
        ASSERT_NE(s->port, 0);
        std::strcpy(s->searchAddress, "127.0.0.1");
        std::strcpy(s->bindAddress, "127.0.0.1");
        s->searchTimeoutMs = 200;
        s->connectTimeoutMs = 1000;
        ASSERT_EQ(NwNetworkOpen(), 1);
        KvNetLobbyReset();
        std::strcpy(gdGCurrentGameData.sNetworkServiceName, "enet udp");
        std::strcpy(gdGCurrentGameData.sNetworkGameName, "race");
    }
    void TearDown() override {
        TkNetworkCloseSession();
        NwNetworkClose();
        HnNetSettingsReset();
        MenusTest::TearDown();
    }
    // The action as the screens start it: the connecting notice up.
    static void start(int32_t screen, int32_t notice, int32_t action) {
        KvMenuScreenPush(screen);
        _kvMenuDialogueBoxOpen(notice, 0, nullptr, nullptr);
        KvMenuActionSet(action);
    }
};

TEST_F(MenuActionsTest, AServiceThatCannotBeFoundShowsDialogue22) {
    std::strcpy(gdGCurrentGameData.sNetworkServiceName, "carrier pigeon");
    start(kvSCREENNETS, 18, kvMENUACTIONNETSERVICECONNECT);
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETS, 22, kvSCREENDLGBUT1}));
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNONE);  // and no game list: the services stay below
}

TEST_F(MenuActionsTest, AGameThatIsNotThereShowsDialogue24) {
    start(kvSCREENNETS, 18, kvMENUACTIONNETSERVICECONNECT);
    EXPECT_EQ(KvMenusUpdate(), 1);
    // The notice closed and the game list shown in place of the services.
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETG}));
    EXPECT_EQ(_kvMenuNetModem, 0);
    EXPECT_EQ(KvNetLobbyGet()->modem, 0);

    KvMenuScreenGoto(kvSCREENNETG);
    _kvMenuDialogueBoxOpen(20, 0, nullptr, nullptr);
    KvMenuActionSet(kvMENUACTIONNETGAMECONNECT);
    gdGCurrentGameData.nNumHumanPlayers = 3;
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETG, 24, kvSCREENDLGBUT1}));
    EXPECT_EQ(gdGCurrentGameData.nNumHumanPlayers, 0u);
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNONE);
}

uint32_t refuseEveryPlayer(void* payload, uint32_t size, uint32_t from) {
    if (payload && size >= tkHEADERSIZE && BaChunkGetU32(payload, 8) == tkMSGCREATEREQUEST) return 0;
    return _tkDefaultHandler(payload, size, from);
}

TEST_F(MenuActionsTest, AGameWhosePlayerIsRefusedShowsDialogue23AndLeavesNoSessionBehind) {
    ASSERT_EQ(NwNetworkStartService(NwNetworkFindService("enet udp")), 1);
    KvNetLobbyGet()->create = 1;
    TkNetworkSetHandler(refuseEveryPlayer);
    start(kvSCREENNETG, 19, kvMENUACTIONNETGAMECONNECT);
    EXPECT_EQ(KvMenusUpdate(), 1);
    TkNetworkSetHandler(nullptr);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETG, 23, kvSCREENDLGBUT1}));
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNONE);
    // Neither the player table nor the network session is left open.
    EXPECT_EQ(_tkSession()->players, nullptr);
    EXPECT_EQ(_tkSession()->alive, 0);
    EXPECT_EQ(TkNetworkUpdate(), 0);
    EXPECT_EQ(TkPlayerGetFirst(), 0u);
    // The next try, from the game list again, makes a session of its own and its player.
    KvMenuScreenGoto(kvSCREENNETG);
    _kvMenuDialogueBoxOpen(19, 0, nullptr, nullptr);
    KvMenuActionSet(kvMENUACTIONNETGAMECONNECT);
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNETGAMEWAIT);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNET}));
    EXPECT_NE(TkPlayerGetFirst(), 0u);
}

struct LobbyWaitTest : MenuActionsTest {
    void SetUp() override {
        MenuActionsTest::SetUp();
        ASSERT_EQ(NwNetworkStartService(NwNetworkFindService("enet udp")), 1);
        KvNetLobbyGet()->create = 1;
        std::strcpy(psGPlayerSettings.sName, "Host");
        std::strcpy(psGPlayerSettings.sBikeName, "mybike");
        psGPlayerSettings.nPlayerType = kvPLAYERTYPEHUMAN;
        start(kvSCREENNETG, 19, kvMENUACTIONNETGAMECONNECT);
        ASSERT_EQ(KvMenusUpdate(), 1);
        ASSERT_EQ(KvMenuActionGet(), kvMENUACTIONNETGAMEWAIT);  // the lobby opened
        ASSERT_EQ(stack(), (std::vector<int32_t>{kvSCREENNET}));
    }
};

TEST_F(LobbyWaitTest, ALostSessionGoesBackToTheGameListWithDialogue25) {
    TkNetworkCloseSession();
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(stack(), (std::vector<int32_t>{kvSCREENNETG, 25, kvSCREENDLGBUT1}));
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNONE);
}

TEST_F(LobbyWaitTest, TheRaceStartsOnlyWhenEveryPlayerHasAWholeRecord) {
    // The lists: the course of the game, two bikes and a rider; the lobby's
    // bike counter on the second bike.
    const mntest::HeldLists held("meadow", "firstbike", "mybike", "firstrider");
    std::strcpy(gdGCurrentGameData.sTrackName, "meadow");
    UiObj* bikeCount = object(kvSCREENNET, 87);
    ASSERT_NE(bikeCount, nullptr);
    UiObjSend(bikeCount, uiCOUNTSETMAX, 1, nullptr);
    UiObjSend(bikeCount, uiCOUNTSET, 1, nullptr);
    const uint32_t local = TkPlayerGetFirst();
    ASSERT_NE(local, 0u);

    // A placeholder of a disabled slot, a remote bike this machine lacks
    // (its name filling the field, no terminator), and a short record.
    KvPlayerSettings placeholder = {};
    placeholder.nPlayerType = 9;
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&placeholder, wire);
    const uint32_t dummy = TkPlayerCreate(wire, sizeof wire);
    KvPlayerSettings stranger = {};
    KvPlayerSettingsToWire(&stranger, wire);
    std::memset(wire + 4, 'x', kvDESCNAMESIZE);
    const uint32_t other = TkPlayerCreate(wire, sizeof wire);
    const uint8_t shortRecord[10] = {};
    const uint32_t broken = TkPlayerCreate(shortRecord, sizeof shortRecord);
    ASSERT_NE(dummy, 0u);
    ASSERT_NE(other, 0u);
    ASSERT_NE(broken, 0u);

    EXPECT_EQ(KvMenusUpdate(), 1);  // no start message yet: the slots refresh
    EXPECT_EQ(KvNetSlotGetPlayer(KvNetSlotFindLocal()), local);
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 0u);
    KvNetRaceStartSet(1);
    EXPECT_EQ(KvMenusUpdate(), 0);
    EXPECT_EQ(mntest::boxes().back(), "Couldnt get player data");
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 0u);  // no start
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENNET);
    EXPECT_EQ(KvMenuActionGet(), kvMENUACTIONNETGAMEWAIT);
    EXPECT_EQ(TkPlayerGetData(dummy), nullptr);  // the placeholder went
    EXPECT_EQ(gdGCurrentGameData.gmGameMode, uint32_t(kvGAMEMODENETWORK));

    TkPlayerDestroy(broken);
    EXPECT_EQ(KvMenusUpdate(), 1);
    EXPECT_EQ(_zrgGGlobals.bMenusExit, 1u);  // the race started
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENLOADING);
    _zrgGGlobals.bMenusExit = 0;
    KvPlayerSettings mine, theirs;
    ASSERT_EQ(KvPlayerSettingsFromWire(&mine, static_cast<const uint8_t*>(TkPlayerGetData(local)),
                                       TkPlayerGetDataSize(local)), 1);
    ASSERT_EQ(KvPlayerSettingsFromWire(&theirs, static_cast<const uint8_t*>(TkPlayerGetData(other)),
                                       TkPlayerGetDataSize(other)), 1);
    EXPECT_STREQ(mine.sName, "Host");
    EXPECT_STREQ(mine.sBikeName, "mybike");
    EXPECT_STREQ(theirs.sBikeName, "firstbike");
    EXPECT_STREQ(theirs.sRiderName, "firstrider");
}

}  // namespace
