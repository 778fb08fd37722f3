/*
 * Drives the menu screens' object procedures with hand-sent UI messages and checks the widgets,
 * global game data and lobby state they leave behind. The base fixture opens the UI, puts two
 * courses and two bikes into the selection lists and supplies a clock that moves only when a test
 * sets it. Tests add objects under fixed screen and object ids, install the procedure under test
 * in pProc and then send count or render messages. State that builds up over frames is stepped by
 * rendering the screen object at chosen times. A derived fixture adds a headless video device and
 * reads pixels back for the procedures that draw pictures.
 */
#include "frontend/menus/screenprocs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menudata.h"
#include "frontend/records/records.h"
#include "frontend/testing/menu_screens.h"
#include "frontend/testing/records_testing.h"
#include "host/video/video.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/d3d/d3d.h"
#include "platform/net/tk.h"
#include "platform/sound/testing/sound_fixture.h"
#include "race/app/globals.h"
#include "race/net/network.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

// Screen indices, as the screen argument of the helpers below; other screens appear as plain
// numbers in their tests.
constexpr int32_t kName = 3, kBike = 4, kCourse = 6, kSound = 9, kLobby = 13;

// Clock of the lock blink and the stat counters only. The shade blink follows the clock in the
// menu state, so moving gNow does not advance it.
uint32_t gNow = 0;
uint32_t clockNow() { return gNow; }

// Gives a distinct address for i from 0 to 3 with no sound object behind it. A test that checks
// playback replaces these pointers with the one from soundOn().
SnSound* fakeSound(int i) {
    static int sounds[4];
    return reinterpret_cast<SnSound*>(&sounds[i]);
}

// Shared fixture. The selection lists point straight at its courses and bikes, so a test changes
// an entry by writing to the member and needs no list rebuild.
struct ScreenProcsTest : frtest::RecordsTest {
    std::unique_ptr<frtest::MenuScreens> screens;
    // A sound the menus can play, on the library opened by soundOn().
    std::vector<int16_t> samples = std::vector<int16_t>(2205, 1000);
    // A member rather than a local of soundOn(), because the sound is handed its address and lives
    // until TearDown.
    SnSoundImage image{};
    // Non-null also tells TearDown that the sound library is open and has to be closed there.
    SnSound* realSound = nullptr;
    ZrTrackDescMenuData courses[2]{};
    ZrBikeDescMenuData bikes[2]{};

    // The global records the tests change, put back afterwards.
    KvGameData savedGame{};
    KvPlayerSettings savedPlayer{};
    // Room for four string resources, saved and restored as one block starting at entry 73.
    char savedStrings[4][kvSTRINGSIZE]{};

    // The globals are saved before anything here can fail or change them: TearDown also runs after
    // a failed assertion in SetUp and copies the saved values back.
    void SetUp() override {
        RecordsTest::SetUp();
        savedGame = gdGCurrentGameData;
        savedPlayer = psGPlayerSettings;
        std::memcpy(savedStrings, kvGStringResources[73], sizeof savedStrings);
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        screens = std::make_unique<frtest::MenuScreens>();
        _kvScreenProcsReset();
        _kvScreenProcsSetClock(clockNow);
        gNow = 10000;
        KvNetLobbyReset();
        const char* names[2] = {"meadow", "hills"};
        for (int i = 0; i < 2; ++i) {
            std::strcpy(courses[i].descName, names[i]);
            std::strcpy(courses[i].displayName, names[i]);
            courses[i].nameSound = fakeSound(i);
            courses[i].accessible = 1;
            courses[i].maxDifficulty = 2;
            courses[i].reverse = 1;
        }
        // The bike's key and its display name differ in case, so a check for "Dart" on a label
        // shows that the display name was used.
        std::strcpy(bikes[0].descName, "comet");
        std::strcpy(bikes[0].displayName, "Comet");
        bikes[0].accessible = 1;
        bikes[0].nameSound = fakeSound(2);
        std::strcpy(bikes[1].descName, "dart");
        std::strcpy(bikes[1].displayName, "Dart");
        // The accessible flag stays 0 from the value initialisation, which makes entry 1 the
        // locked bike of the tests.
        bikes[1].nameSound = fakeSound(3);
        // Four different targets in counter order 17, 26, 35, 44. From a start value of 2 they
        // make the counters go up to 7, down to 1, up to 4 and stay at 2.
        bikes[1].acceleration = 7;
        bikes[1].topSpeed = 1;
        bikes[1].braking = 4;
        bikes[1].handling = 2;
        KvMenuSelectionLists* lists = KvMenuListsGet();
        *lists = KvMenuSelectionLists{};
        for (int i = 0; i < 2; ++i) lists->courses[i] = &courses[i], lists->bikes[i] = &bikes[i];
        lists->numCourses = lists->numBikes = 2;
        gdGCurrentGameData.gmGameMode = 0;
        gdGCurrentGameData.bTrackReverseMode = 1;
    }
    // Undoes SetUp in dependency order: the lists drop their pointers into this fixture, the
    // screens go before the UI closes, and the sound is destroyed before its library closes. The
    // base class comes last.
    void TearDown() override {
        TkNetworkSetHandler(nullptr);
        TkNetworkCloseSession();
        *KvMenuListsGet() = KvMenuSelectionLists{};
        _kvScreenProcsSetClock(nullptr);
        _kvScreenProcsReset();
        screens.reset();
        UiClose();
        if (realSound) {
            SnSoundDestroy(realSound);
            sndtest::CloseLoopbackLibrary();
        }
        gdGCurrentGameData = savedGame;
        psGPlayerSettings = savedPlayer;
        std::memcpy(kvGStringResources[73], savedStrings, sizeof savedStrings);
        RecordsTest::TearDown();
    }

    // The sound library open and a sound made on it.
    SnSound* soundOn() {
        EXPECT_TRUE(sndtest::OpenLoopbackLibrary());
        image = sndtest::Image(samples, 1, int32_t(sndtest::kMixRate));
        realSound = SnSoundCreate();
        EXPECT_NE(realSound, nullptr);
        EXPECT_EQ(SnSoundSetImage(realSound, &image), 1);
        return realSound;
    }
    // The sound of the menu sound playing now, or null.
    static SnSound* playing() {
        SnSoundInstance* instance = _kvMenuState()->menuSound ? SnSoundInstanceGet(_kvMenuState()->menuSound) : nullptr;
        return instance ? instance->sound : nullptr;
    }

    // Adds the carousel counter under id 8. The maximum is the highest index, not the number of
    // entries: 1 for a list of two.
    UiObj* counter(int32_t screen, UiObjProc proc, int32_t maximum) {
        UiObj* c = screens->add(screen, uiCLASSCOUNT, 8);
        c->pProc = proc;
        UiObjSend(c, uiCOUNTSETMAX, maximum, nullptr);
        return c;
    }
    // The bike screen: counter, label, OK, lock, screen object, stats.
    UiObj* bikeScreen() {
        UiObj* c = counter(kBike, KvMenuBikeCarouselProc, 1);
        screens->add(kBike, uiCLASSSTATIC, 11);
        screens->add(kBike, uiCLASSPUSHBUTTON, 53);
        screens->add(kBike, uiCLASSSTATIC, 57);
        screens->add(kBike, uiCLASSBASE, 56)->pProc = KvMenuBikeScreenProc;
        for (int32_t id : {17, 26, 35, 44}) {
            UiObj* stat = screens->add(kBike, uiCLASSCOUNT, id);
            UiObjSend(stat, uiCOUNTSETMAX, 10, nullptr);
            for (int32_t bar : {id + 3, id - 1}) {
                auto* b = reinterpret_cast<UiCount3DBar*>(screens->add(kBike, uiCLASSCOUNT3DBAR, bar, stat));
                // Neither a grey nor a red bar: grey needs green and blue equal to red (200 to
                // 203), red needs them 0. A bar the procedure never touched therefore fails both
                // checks.
                for (int32_t k = 0; k < 4; ++k) b->nRed[k] = 200 + k, b->nGreen[k] = b->nBlue[k] = 9;
            }
        }
        return c;
    }
    // Stands for one frame of one object; blink and stat steps happen here, at the time the test
    // has put in gNow.
    void render(int32_t screen, int32_t id) { UiObjSend(frtest::MenuScreens::find(screen, id), uiRENDER, 0, nullptr); }
    int32_t value(int32_t screen, int32_t id) { return frtest::MenuScreens::count(screen, id)->nValue; }
    int32_t enabled(int32_t screen, int32_t id) { return frtest::MenuScreens::widget(screen, id)->bEnabled; }
};

TEST_F(ScreenProcsTest, TheNameCarouselWrapsBetweenTheFirstLetterAndTheDeleteCell) {
    UiObj* c = counter(kName, KvMenuNameCarouselProc, 27);
    const struct {
        int32_t from;
        int32_t message;
        int32_t to;
    } cases[] = {
        {0, uiCOUNTDEC, 27}, {27, uiCOUNTINC, 0}, {5, uiCOUNTINC, 6}, {5, uiCOUNTDEC, 4}, {26, uiCOUNTINC, 27},
    };
    for (const auto& k : cases) {
        // Written to the field instead of sent as a message, so the increment or decrement under
        // test is the only message the procedure sees.
        reinterpret_cast<UiCount*>(c)->nValue = k.from;
        UiObjSend(c, k.message, 1, nullptr);
        EXPECT_EQ(value(kName, 8), k.to) << k.from << " " << k.message;
    }
}

TEST_F(ScreenProcsTest, AnInaccessibleBikeLocksOKGreysTheBarsAndBlinksTheLock) {
    bikes[0].nameSound = bikes[1].nameSound = soundOn();
    UiObj* c = bikeScreen();
    // Focus is given to OK first, so that the check below proves locking takes it away as well as
    // disabling the button.
    reinterpret_cast<UiWidget*>(frtest::MenuScreens::find(kBike, 53))->bFocus = 1;
    UiObjSend(c, uiCOUNTSET, 1, nullptr);
    EXPECT_EQ(enabled(kBike, 53), 0);
    EXPECT_EQ(frtest::MenuScreens::widget(kBike, 53)->bFocus, 0);
    EXPECT_STREQ(frtest::MenuScreens::text(kBike, 11), "Dart");
    EXPECT_EQ(playing(), realSound);  // the bike's name
    // The bars of the first and the last stat counter, 17 and 44.
    for (int32_t bar : {20, 16, 47, 43}) {
        auto* b = reinterpret_cast<UiCount3DBar*>(frtest::MenuScreens::find(kBike, bar));
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(b->nGreen[k], b->nRed[k]) << bar;
            EXPECT_EQ(b->nBlue[k], b->nRed[k]) << bar;
        }
    }
    // The lock: on for 301 ms, off for 301 ms.
    const struct {
        uint32_t at;
        int32_t shown;
    } blink[] = {{10000, 1}, {10300, 1}, {10301, 0}, {10601, 0}, {10602, 1}};
    // A change needs more than 300 ms, so 10300 still shows the lock and 10301 hides it. The next
    // span counts from 10301: 10601 is exactly 300 ms later and changes nothing, 10602 does.
    for (const auto& b : blink) {
        gNow = b.at;
        render(kBike, 56);
        EXPECT_EQ(enabled(kBike, 57), b.shown) << b.at;
    }

    // An accessible bike: OK on, red bars, the lock hidden.
    UiObjSend(c, uiCOUNTSET, 0, nullptr);
    EXPECT_EQ(enabled(kBike, 53), 1);
    auto* bar = reinterpret_cast<UiCount3DBar*>(frtest::MenuScreens::find(kBike, 20));
    EXPECT_EQ(bar->nGreen[0], 0);
    EXPECT_EQ(bar->nBlue[3], 0);
    // The time is still 10602, when the blink is in its visible half, so a disabled lock here
    // comes from hiding and not from the blink.
    render(kBike, 56);
    EXPECT_EQ(enabled(kBike, 57), 0);

    // A list rebuilt shorter under the counter: no entry, nothing played,
    // not accessible.
    KvMenuListsGet()->numBikes = 1;
    // The counter's maximum is still 1 while the list now holds one entry, so value 1 points just
    // past its end. An unchanged instance handle shows that no new sound was started.
    const int32_t played = _kvMenuState()->menuSound;
    UiObjSend(c, uiCOUNTSET, 1, nullptr);
    EXPECT_EQ(_kvMenuState()->menuSound, played);
    EXPECT_STREQ(frtest::MenuScreens::text(kBike, 11), "");
    EXPECT_EQ(enabled(kBike, 53), 0);
}

TEST_F(ScreenProcsTest, AStatCountsOneUnitPer100MsStaggeredBy75Ms) {
    UiObj* c = bikeScreen();
    // Starts all four counters at 2, so that the table covers counting up, counting down and a
    // target already reached.
    for (int32_t id : {17, 26, 35, 44}) UiObjSend(frtest::MenuScreens::find(kBike, id), uiCOUNTSET, 2, nullptr);
    gNow = 5000;
    UiObjSend(c, uiCOUNTSET, 1, nullptr);  // targets 7, 1, 4, 2
    const struct {
        uint32_t at;
        int32_t acceleration, topSpeed, braking;
    } frames[] = {
        {5000, 2, 2, 2}, {5099, 2, 2, 2}, {5100, 3, 2, 2}, {5175, 3, 1, 2}, {5200, 4, 1, 2},
        {5250, 4, 1, 3}, {5300, 5, 1, 3}, {5400, 6, 1, 4}, {5499, 6, 1, 4},
        {5500, 7, 1, 4}, {5700, 7, 1, 4},
    };
    // Counter i takes its first step 100 + 75 * i ms after the start: 5100, 5175, 5250.
    // Acceleration then steps every 100 ms and reaches 7 at 5500; braking's second step falls due
    // at 5350 and shows in the 5400 frame.
    for (const auto& f : frames) {
        gNow = f.at;
        render(kBike, 56);
        EXPECT_EQ(value(kBike, 17), f.acceleration) << f.at;
        EXPECT_EQ(value(kBike, 26), f.topSpeed) << f.at;
        EXPECT_EQ(value(kBike, 35), f.braking) << f.at;
        EXPECT_EQ(value(kBike, 44), 2) << f.at;
    }
    // Set once no counter is short of its target; the last one to arrive was acceleration at 5500.
    EXPECT_EQ(KvMenuStatsGet(kvMENUSTATSBIKE)->done, 1);
}

TEST_F(ScreenProcsTest, TheCourseCarouselSetsReverseDifficultiesAndOK) {
    UiObj* c = counter(kCourse, KvMenuCourseCarouselProc, 1);
    screens->add(kCourse, uiCLASSSTATIC, 11);
    screens->add(kCourse, uiCLASSONOFFBUTTON, 24, nullptr, 2);
    screens->add(kCourse, uiCLASSPUSHBUTTON, 20);
    UiObj* group = screens->add(kCourse, uiCLASSRADIOGROUP, 15);
    // The buttons stand for difficulties 0, 1 and 2 in id order, so a course whose highest
    // difficulty is 1 disables 18.
    for (int32_t id : {16, 17, 18}) screens->add(kCourse, uiCLASSRADIOBUT, id, group, 3);
    // The columns up to selectionBefore are set up before the course is chosen, the rest are
    // expected afterwards. flagAfter is checked against both the reverse button's state and the
    // global flag, which have to agree.
    const struct {
        const char* what;
        uint32_t mode;
        int32_t highest, reverse, accessible;
        int32_t selectionBefore, selectionAfter;
        int32_t buttons[3];
        int32_t reverseOn, flagAfter, ok;
    } cases[] = {
        {"a course without reverse", 0, 2, 0, 1, 2, 2, {1, 1, 1}, 0, 0, 1},
        {"a lower highest difficulty lowers the selection", 0, 1, 1, 1, 2, 1, {1, 1, 0}, 1, 1, 1},
        {"the mode-5 race reads the course too", 5, 0, 1, 0, 1, 0, {1, 0, 0}, 1, 1, 0},
        {"time trial: no difficulty", 3, 2, 1, 1, 2, 2, {0, 0, 0}, 1, 1, 1},
        {"the demo: no difficulty", 4, 2, 1, 1, 0, 0, {0, 0, 0}, 1, 1, 1},
    };
    for (const auto& k : cases) {
        courses[1].maxDifficulty = k.highest;
        courses[1].reverse = k.reverse;
        courses[1].accessible = k.accessible;
        gdGCurrentGameData.gmGameMode = k.mode;
        // Both copies of the reverse flag are set again for each row, because the first row's
        // course has no reverse and clears them.
        gdGCurrentGameData.bTrackReverseMode = 1;
        frtest::MenuScreens::button(kCourse, 24)->nState = 1;
        UiObjSend(group, uiRADIOSETSELECTION, k.selectionBefore, nullptr);
        // From the second row on the counter already stands at 1. The course's settings must be
        // applied on the message itself, not only when the value changes.
        UiObjSend(c, uiCOUNTSET, 1, nullptr);
        EXPECT_STREQ(frtest::MenuScreens::text(kCourse, 11), "hills") << k.what;
        EXPECT_EQ(reinterpret_cast<UiRadioGroup*>(group)->nSelection, k.selectionAfter) << k.what;
        for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(enabled(kCourse, 16 + d), k.buttons[d]) << k.what << " " << d;
        EXPECT_EQ(enabled(kCourse, 24), k.reverseOn) << k.what;
        EXPECT_EQ(frtest::MenuScreens::button(kCourse, 24)->nState, k.flagAfter) << k.what;
        EXPECT_EQ(gdGCurrentGameData.bTrackReverseMode, uint32_t(k.flagAfter)) << k.what;
        EXPECT_EQ(enabled(kCourse, 20), k.ok) << k.what;
    }
}

TEST_F(ScreenProcsTest, SlidersPreviewTheVolumes) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    UiObj* music = screens->add(kSound, uiCLASSCOUNT, 22);
    music->pProc = KvMenuMusicSliderProc;
    UiObj* effects = screens->add(kSound, uiCLASSCOUNT, 14);
    effects->pProc = KvMenuEffectsSliderProc;
    // The volume is 65535 * value / maximum, rounded down: 65535 * 10 / 19 gives 34492.
    const struct {
        int32_t maximum, value;
        uint32_t volume;
    } cases[] = {
        {19, 19, 65535}, {19, 10, 34492}, {19, 0, 0}, {0, 5, 0},  // a maximum of 0 counts as 1 (the value is clamped to 0)
    };
    for (const auto& k : cases) {
        // A volume no row expects, so a slider that fails to set one is noticed even where the
        // result should be 0.
        CdSetVolume(12345);
        UiObjSend(music, uiCOUNTSETMAX, k.maximum, nullptr);
        UiObjSend(music, uiCOUNTSET, k.value, nullptr);
        EXPECT_EQ(CdGetVolume(), k.volume) << k.maximum << " " << k.value;
    }
    UiObjSend(effects, uiCOUNTSETMAX, 19, nullptr);
    UiObjSend(effects, uiCOUNTSET, 19, nullptr);
    EXPECT_NEAR(uiGSoundAttenuation, 0.0f, 0.01f);
    UiObjSend(effects, uiCOUNTSET, 0, nullptr);
    EXPECT_NEAR(uiGSoundAttenuation, -100.0f, 0.01f);
    // This test opened the library without soundOn(), so realSound is null and TearDown would
    // leave the library open. The screens go first, as they must not outlive the UI.
    screens.reset();
    UiClose();
    sndtest::CloseLoopbackLibrary();
}

TEST_F(ScreenProcsTest, ShadesLightUnderThePointerAndBlinkForTheCapturedButton) {
    auto* shade = reinterpret_cast<UiShade*>(screens->add(8, uiCLASSSHADE, 14));
    shade->widget.header.pProc = KvMenuShadeButtonProc;
    // The user word links the shade to button 15 of the same screen; the button itself knows
    // nothing of the shade.
    shade->widget.header.nUser[0] = 15;
    UiObj* button = screens->add(8, uiCLASSBUTTON, 15);
    auto draw = [&] { UiObjSend(&shade->widget.header, uiRENDER, 0, nullptr); };
    reinterpret_cast<UiWidget*>(button)->bMouseOver = 1;
    draw();
    EXPECT_EQ(shade->nCentreAlpha, 255);
    reinterpret_cast<UiWidget*>(button)->bMouseOver = 0;
    draw();
    EXPECT_EQ(shade->nCentreAlpha, 100);

    // The controls screen captures the binding of the entry of this button.
    _kvControlEditor()->buttons[0] = button;
    _kvControlEditor()->editing = 0;
    // Set before the restart, so that phase 0 is timed from 1000.
    _kvMenuState()->clock = 1000;
    KvMenuShadeBlinkRestart();
    const struct {
        uint32_t at;
        int32_t alpha;
    } phases[] = {{1000, 100}, {1150, 100}, {1151, 255}, {1302, 255}, {1453, 100}, {1500, 100}, {1604, 255}};
    // The rows fit a cycle of three phases, one dim and two lit, each ending once more than 150 ms
    // have passed. It lights at 1151, stays lit through the step at 1302, dims at 1453 and lights
    // again at 1604.
    for (const auto& p : phases) {
        _kvMenuState()->clock = p.at;
        draw();
        EXPECT_EQ(shade->nCentreAlpha, p.alpha) << p.at;
    }
    // A shade without a button is left as it is.
    shade->widget.header.nUser[0] = 99;
    shade->nCentreAlpha = 7;
    draw();
    EXPECT_EQ(shade->nCentreAlpha, 7);
}

TEST_F(ScreenProcsTest, LobbyCountersFollowHostAndJoinerAndBoundThePlayerRecord) {
    // Creates the lobby's objects with their class procedures; the lobby procedures are then
    // installed by hand, as the open of the menus does not run here.
    screens->buildLobby(nullptr, nullptr);
    UiObj* track = frtest::MenuScreens::find(kLobby, 75);
    track->pProc = KvMenuLobbyTrackProc;
    UiObjSend(track, uiCOUNTSETMAX, 1, nullptr);
    UiObj* bike = frtest::MenuScreens::find(kLobby, 87);
    bike->pProc = KvMenuLobbyBikeProc;
    UiObjSend(bike, uiCOUNTSETMAX, 1, nullptr);
    frtest::MenuScreens::find(kLobby, 70)->pProc = KvMenuLobbyDifficultyProc;
    frtest::MenuScreens::find(kLobby, 65)->pProc = KvMenuLobbyScreenProc;
    ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    KvNetLobby* lobby = KvNetLobbyGet();

    // A joiner: a course this machine lacks (-2) is no course.
    lobby->create = 0;
    UiObjSend(track, uiCOUNTSET, 1, nullptr);
    EXPECT_EQ(lobby->courseChosen, 1);
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 67), "hills");
    // The value -2 clears the choice, the name and the reverse button, yet the counter stays at 1.
    // Code that needs to know whether there is a course must read courseChosen, not the counter.
    UiObjSend(track, uiCOUNTSET, -2, nullptr);
    EXPECT_EQ(lobby->courseChosen, 0);
    EXPECT_EQ(value(kLobby, 75), 1);  // the counter keeps its value
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 67), "");
    EXPECT_EQ(enabled(kLobby, 83), 0);
    render(kLobby, 65);
    EXPECT_EQ(enabled(kLobby, 66), 0);  // no course: no lock

    // The host: the track, the highest difficulty, the direction kept.
    lobby->create = 1;
    // With a highest difficulty of 1 the selection has to end at 1 and button 73, the third
    // difficulty, has to go off.
    courses[0].maxDifficulty = 1;
    gdGCurrentGameData.bTrackReverseMode = 1;
    frtest::MenuScreens::button(kLobby, 83)->nState = 1;
    UiObjSend(track, uiCOUNTSET, 0, nullptr);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "meadow");
    EXPECT_EQ(reinterpret_cast<UiRadioGroup*>(frtest::MenuScreens::find(kLobby, 70))->nSelection, 1);
    EXPECT_EQ(enabled(kLobby, 73), 0);
    EXPECT_EQ(enabled(kLobby, 83), 1);
    EXPECT_EQ(KvMenuLobbyReverseGet(), 1);
    // Usability is worked out when the screen object renders. That is why clearing the accessible
    // flag below takes effect with a render alone, without a message to the counter.
    render(kLobby, 65);
    EXPECT_EQ(lobby->courseUsable, 1);
    courses[0].accessible = 0;
    render(kLobby, 65);
    EXPECT_EQ(lobby->courseUsable, 0);

    // The bike goes into the local player's record: 236 bytes only, the
    // name bounded to its field.
    KvPlayerSettings mine{};
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&mine, wire);
    const uint32_t player = TkPlayerCreate(wire, sizeof wire);
    ASSERT_NE(player, 0u);
    // The slot's data is the player's id, through which the bike counter finds the record to
    // update.
    KvNetSlotSetData(0, kvNETSLOTHUMANNOTREADY, player);
    std::memset(bikes[1].descName, 'd', sizeof bikes[1].descName);  // no terminator
    UiObjSend(bike, uiCOUNTSET, 1, nullptr);
    // Reads the wire record at the struct's offset, which relies on the bike name having the same
    // place in both.
    const char* name = static_cast<const char*>(TkPlayerGetData(player)) + offsetof(KvPlayerSettings, sBikeName);
    // The name field takes 20 bytes, 19 characters and a terminator, so the unterminated source is
    // cut to 19 and byte 20 already belongs to the next field.
    EXPECT_EQ(std::string(name), std::string(19, 'd'));
    EXPECT_EQ(name[20], 0);  // the rider name behind it untouched
    EXPECT_STREQ(frtest::MenuScreens::text(kLobby, 90), "Dart");

    // A record of 100 bytes is too short to be a player record, so choosing a bike must leave its
    // bytes as they were.
    std::vector<uint8_t> shortRecord(100, 0);
    const uint32_t other = TkPlayerCreate(shortRecord.data(), uint32_t(shortRecord.size()));
    KvNetSlotSetData(0, kvNETSLOTHUMANNOTREADY, other);
    UiObjSend(bike, uiCOUNTSET, 0, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(TkPlayerGetData(other)),
                                   static_cast<const uint8_t*>(TkPlayerGetData(other)) + 100),
              shortRecord);

    // Bike usable: accessible and not modified; an entry past the list is not.
    render(kLobby, 65);
    EXPECT_EQ(lobby->bikeUsable, 1);
    bikes[0].modified = 1;
    render(kLobby, 65);
    EXPECT_EQ(lobby->bikeUsable, 0);
    KvMenuListsGet()->numBikes = 0;
    UiObjSend(bike, uiCOUNTSET, 1, nullptr);
    render(kLobby, 65);
    EXPECT_EQ(lobby->bikeUsable, 0);
}

// ---------------------------------------------------------------- pictures

struct ScreenPictureTest : ScreenProcsTest {
    BaDevice* device = nullptr;
    BaRaster* screen = nullptr;
    BaRaster* pictures[2] = {};
    ZrRiderDescMenuData rider{};
    // Far from both picture colours in red and in blue, the two channels colourAt() compares.
    static constexpr BaColour kBack{40, 80, 120, 255};
    static constexpr BaColour kColours[2] = {{250, 0, 0, 255}, {0, 0, 250, 255}};

    void SetUp() override {
        // Set before the driver reset and the opening of the device, so that both already see the
        // headless choice.
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
        ScreenProcsTest::SetUp();
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
        for (int i = 0; i < 2; ++i) {
            pictures[i] = BaRasterCreate(8, 8, 0, baRASTERTYPEOFFSCREEN);
            ASSERT_NE(pictures[i], nullptr);
            ASSERT_EQ(BaRasterPushTarget(pictures[i]), 1);
            BaRasterClear(BaColourToPixel(&kColours[i], 0));
            BaRasterPopTarget();
        }
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(BaRasterPushTarget(screen), 1);
        BaRasterClear(BaColourToPixel(&kBack, 0));
        // The rider shows as colour 1 and the course pictures as colour 0, so a pixel tells which
        // of them was drawn.
        rider.logo = pictures[1];
        KvMenuListsGet()->riders[0] = &rider;
        KvMenuListsGet()->numRiders = 1;
    }
    // The null checks matter because this also runs when SetUp stopped half way. The screen is
    // popped as target before it is destroyed, and the rasters go while the device is still open.
    void TearDown() override {
        screens.reset();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
        for (BaRaster* p : pictures)
            if (p) BaRasterDestroy(p);
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        ScreenProcsTest::TearDown();
        HvDriversReset();
    }
    // A picture button at (100, 200) whose state-0 highlighted raster item
    // is offset by (10, 30).
    UiObj* pictureButton(int32_t screenIndex, int32_t id, UiObjProc proc) {
        // The object is of the Static class but is accessed through the UiButton layout to reach
        // the raster item of its state 0.
        auto* b = reinterpret_cast<UiButton*>(screens->add(screenIndex, uiCLASSSTATIC, id));
        b->widget.header.pProc = proc;
        b->widget.x = 100;
        b->widget.y = 200;
        b->states[0].riHighlighted.x = 10;
        b->states[0].riHighlighted.y = 30;
        return &b->widget.header;
    }
    // Returns the index of the matching picture colour, or -1 for anything else, the background
    // included. A channel may be off by up to 8, which leaves room for rounding in the pixel
    // format.
    int colourAt(int32_t x, int32_t y) {
        BaColour c{};
        EXPECT_EQ(BaRasterReadPixel(&c, screen, x, y), 1);
        for (int i = 0; i < 2; ++i)
            if (std::abs(c.red - kColours[i].red) < 9 && std::abs(c.blue - kColours[i].blue) < 9) return i;
        return -1;
    }
};

TEST_F(ScreenPictureTest, TheLoadingAndRiderPicturesDrawAtTheirItemsOffset) {
    courses[1].loadingPicture = pictures[0];
    std::strcpy(gdGCurrentGameData.sTrackName, "hills");
    UiObj* loading = pictureButton(14, 2, KvMenuLoadingPictureProc);
    EXPECT_EQ(UiObjSend(loading, uiRENDERRASTER, 0, nullptr), 0);
    // The object's place plus the item's offset gives (110, 230). The picture is 8 pixels wide and
    // high, so (117, 237) is its last pixel and (118, 238) lies outside.
    EXPECT_EQ(colourAt(110, 230), 0);
    EXPECT_EQ(colourAt(117, 237), 0);
    EXPECT_EQ(colourAt(109, 230), -1);
    EXPECT_EQ(colourAt(118, 238), -1);

    // The rider's picture, 20 pixels higher.
    counter(5, KvMenuRiderCarouselProc, 0);
    UiObj* picture = pictureButton(5, 11, KvMenuRiderPictureProc);
    EXPECT_EQ(UiObjSend(picture, uiRENDERRASTER, 0, nullptr), 0);
    // 200 + 30 - 20 puts the top row at 210, so 209 is still background.
    EXPECT_EQ(colourAt(110, 210), 1);
    EXPECT_EQ(colourAt(110, 209), -1);

    // No course of that name is the first course, which has no picture;
    // an empty list draws nothing at all.
    BaRasterClear(BaColourToPixel(&kBack, 0));
    std::strcpy(gdGCurrentGameData.sTrackName, "nowhere");
    UiObjSend(loading, uiRENDERRASTER, 0, nullptr);
    EXPECT_EQ(colourAt(110, 230), -1);
    // Entry 0 now has a picture and the rider entry is still in place, so code that read either
    // one despite a count of 0 would leave its colour on the screen.
    courses[0].loadingPicture = pictures[0];
    KvMenuListsGet()->numCourses = 0;
    KvMenuListsGet()->numRiders = 0;
    UiObjSend(loading, uiRENDERRASTER, 0, nullptr);
    UiObjSend(picture, uiRENDERRASTER, 0, nullptr);
    EXPECT_EQ(colourAt(110, 230), -1);
    EXPECT_EQ(colourAt(110, 210), -1);
}

}  // namespace
