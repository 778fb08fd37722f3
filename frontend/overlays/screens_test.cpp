/*
 * Checks the overlays shown during and after a race: the value bar, place suffixes, the result
 * list, key help, the countdown and the in-race menu. A test prepares bikes, player records, game
 * state or the clock, opens or updates an overlay, and then compares its state struct, the draws
 * captured by the fixture, or pixels of the screen raster. Results travel from a bike through the
 * player record attached to it into a line of the race list, so addPlayer has to run before the
 * list is opened. Player records live in the session that SetUp creates after the overlays are
 * open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/testing/overlays_testing.h"

namespace {

using ovtest::OverlayTest;
using ovtest::recorder;

// Sends down and up together, so the key is no longer held when an overlay updates; a test that
// still sees it proves that the press was kept.
void press(int32_t key) {
    PiKeyboardKeyDown(key);
    PiKeyboardKeyUp(key);
}

struct ScreensTest : OverlayTest {
    void SetUp() override {
        OverlayTest::SetUp();
        ASSERT_EQ(KvOverlaysOpen(), 1);
        ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
        // Drops whatever the opening drew, so draws()[0] in a test is that test's own first draw.
        clearDraws();
    }

    // A player record with a bike; the player bike of the fixture first.
    uint32_t addPlayer(const char* name, ZrObjBike* bike, uint32_t type = kvPLAYERTYPEHUMAN) {
        KvPlayerSettings settings{};
        std::snprintf(settings.sName, sizeof settings.sName, "%s", name);
        settings.nPlayerType = type;
        // The session stores the settings in their wire form, and the result list only accepts a
        // record of exactly kvPLAYERSETTINGSSIZE bytes.
        std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE);
        KvPlayerSettingsToWire(&settings, wire.data());
        const uint32_t slot = TkPlayerCreate(wire.data(), uint32_t(wire.size()));
        EXPECT_NE(slot, 0u);
        TkPlayerSetObject(slot, bike);
        // The link has to go both ways: the session finds the bike through the slot, and the tests
        // compare the slot of a result line with bike->slot.
        if (bike)
            bike->slot = slot;
        return slot;
    }
    // The bike stays owned by others, so callers must not free it. The default type is one above
    // that of the player bike.
    ZrObjBike* otherBike(uint8_t type = zrOBJTYPEPLAYERBIKE + 1) {
        others.emplace_back();
        ZrObjBike* b = &others.back().comp.bike;
        b->header.type = type;
        return b;
    }
    // Sets only the first three laps. The list shows their sum, so 1000 + 1000 + 1000 is a race of
    // 3 seconds.
    static void finish(ZrObjBike* b, int32_t position, uint32_t l1, uint32_t l2, uint32_t l3) {
        b->raceEnd = zrRACEENDTYPEFINISHED;
        b->position = position;
        b->lapTime[0] = l1;
        b->lapTime[1] = l2;
        b->lapTime[2] = l3;
    }
    // The text a string was made from, read back through its glyphs' widths
    // is not possible; its glyph count is what the tests compare.
    static int32_t glyphs(const char* text) {
        KvOverlayString* s = KvOverlayStringCreate(text, kvOVERLAYFONTSMALL, 160, 0);
        // A string that could not be made gives -1, which no real glyph count equals.
        const int32_t n = s ? s->count : -1;
        KvOverlayStringDestroy(&s);
        return n;
    }
};

TEST_F(ScreensTest, TurboBarSplitsItsPicturesAtTheValue) {
    BaTexture* full = _kvOverlaySet()->sheets[0];
    BaTexture* empty = _kvOverlaySet()->sheets[1];
    // Destination 40 x 10 at (100, 50), both source areas 20 x 8, the value 10 of 40: a quarter is
    // full, which is 10 pixels on screen and 5 texels in the sheet.
    KvOverlayBar* bar =
        KvOverlayBarCreate(100, 50, 40, 10, 0, 0, 20, 8, 64, 64, 20, 8, full, empty, 0, 10, 40);
    ASSERT_NE(bar, nullptr);
    KvOverlayBarRender(bar);
    ASSERT_EQ(draws().size(), 2u);
    const auto& f = draws()[0];
    EXPECT_TRUE(f.indexed);
    EXPECT_EQ(f.indices, (std::vector<uint16_t>{3, 2, 1, 0, 4}));
    EXPECT_EQ(f.texture, full->raster);
    EXPECT_EQ(f.vertices[0].x, 100.0f);
    EXPECT_EQ(f.vertices[1].x, 110.0f); // floor(40 x 0.25)
    EXPECT_FLOAT_EQ(f.vertices[1].u, 5.0f / 128.0f);
    const auto& e = draws()[1];
    EXPECT_EQ(e.texture, empty->raster);
    EXPECT_EQ(e.vertices[0].x, 110.0f); // 100 + 40 - 30
    EXPECT_EQ(e.vertices[1].x, 140.0f);
    // The empty area starts at 64 in its sheet and skips the 5 texels the full part covers, so the
    // pictures meet at the split: u runs from 69/128 to 84/128.
    EXPECT_FLOAT_EQ(e.vertices[0].u, (64.0f + 5.0f) / 128.0f);
    EXPECT_FLOAT_EQ(e.vertices[1].u, (64.0f + 5.0f + 15.0f) / 128.0f);
    EXPECT_FLOAT_EQ(e.vertices[2].v, (64.0f + 8.0f) / 128.0f);

    // Values outside 0..maximum are ignored; 0 draws only the empty part,
    // the maximum only the full part.
    for (int32_t v : {-1, 41}) {
        KvOverlayBarSetValue(bar, v);
        EXPECT_EQ(bar->value, 10);
    }
    // Sets a value, draws again and returns the textures in draw order. A list of one proves that
    // the part of zero width is left out rather than drawn empty.
    const auto parts = [&](int32_t value) {
        KvOverlayBarSetValue(bar, value);
        clearDraws();
        KvOverlayBarRender(bar);
        std::vector<BaRaster*> t;
        for (const auto& d : draws())
            t.push_back(d.texture);
        return t;
    };
    EXPECT_EQ(parts(0), std::vector<BaRaster*>{empty->raster});
    EXPECT_EQ(parts(40), std::vector<BaRaster*>{full->raster});
    // Without a maximum the bar is empty, never a division by zero.
    bar->maximum = 0;
    // Written straight into the struct, because KvOverlayBarSetValue has no way to change the
    // maximum.
    bar->value = 0;
    clearDraws();
    KvOverlayBarRender(bar);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].texture, empty->raster);

    // A vertical bar fills from the bottom.
    KvOverlayBar* up =
        KvOverlayBarCreate(10, 100, 8, 40, 0, 0, 8, 20, 0, 32, 8, 20, full, empty, 1, 30, 40);
    clearDraws();
    KvOverlayBarRender(up);
    ASSERT_EQ(draws().size(), 2u);
    // 30 of 40 fills 30 of the 40 rows, from 110 down to the bottom edge at 140. In the sheet that
    // is 15 of 20 rows, so v starts after the first 5.
    EXPECT_EQ(draws()[0].vertices[0].y, 110.0f); // 140 - 30
    EXPECT_EQ(draws()[0].vertices[2].y, 140.0f);
    EXPECT_FLOAT_EQ(draws()[0].vertices[0].v, 5.0f / 128.0f); // the bottom 15 of 20 rows
    EXPECT_EQ(draws()[1].vertices[0].y, 100.0f);
    EXPECT_EQ(draws()[1].vertices[2].y, 110.0f);
    // Destroy takes the address of the pointer and clears it, which the last check relies on.
    KvOverlayBarDestroy(&bar);
    KvOverlayBarDestroy(&up);
    EXPECT_EQ(bar, nullptr);
}

TEST_F(ScreensTest, PositionSuffixClasses) {
    // The class follows the last digit, so 21 gives 1 and 22 gives 2, but 11 to 13 give 4 like
    // other places with a plain suffix. 10 ends in 0 and gives 0.
    const struct {
        int32_t position, suffixClass;
    } cases[] = {{1, 1},  {2, 2},  {3, 3},  {4, 4},  {11, 4}, {12, 4},
                 {13, 4}, {21, 1}, {22, 2}, {10, 0}, {19, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(KvOverlayPositionClass(c.position), c.suffixClass) << c.position;
}

TEST_F(ScreensTest, ResultsOfAnArcadeRaceHoldTheLocalPlayerWithItsMedal) {
    // Medal levels run against the places: first expects 3, second 2, third 1 and fourth 0.
    const struct {
        int32_t position;
        const char* text;
        int32_t medal;
    } cases[] = {{1, "1 ST", 3}, {2, "2 ND", 2},   {3, "3 RD", 1},
                 {4, "4 TH", 0}, {12, "12 TH", 0}, {21, "21 ST", 3}};
    addPlayer("ANA", bike());
    // The computer player is there to be left out; without it a count of 1 would prove nothing.
    addPlayer("CPU", otherBike(6), kvPLAYERTYPECOMPUTER);
    for (const auto& c : cases) {
        finish(bike(), c.position, 60000, 61000, 62050);
        // Opened again on each pass without a close, so the list has to be rebuilt and not added
        // to: the count stays 1.
        ASSERT_EQ(KvOverlayRaceOpen(), 1);
        KvOverlayRaceList* list = _kvOverlayRaceList();
        ASSERT_EQ(list->count, 1) << "only the local player outside a network race";
        EXPECT_EQ(list->lines[0]->key, c.position);
        EXPECT_EQ(list->medal, c.medal) << c.position;
        EXPECT_EQ(list->lines[0]->result->count, glyphs(c.text)) << c.text;
        // 60000 + 61000 + 62050 is 183050 ms, cut to 1830 tenths. The five values are tens and
        // units of minutes, tens and units of seconds, and tenths.
        EXPECT_EQ(list->lines[0]->time->values[0], 0); // 1830 tenths: 3:03.0
        EXPECT_EQ(list->lines[0]->time->values[1], 3);
        EXPECT_EQ(list->lines[0]->time->values[2], 0);
        EXPECT_EQ(list->lines[0]->time->values[3], 3);
        EXPECT_EQ(list->lines[0]->time->values[4], 0);
        EXPECT_EQ(list->lines[0]->name->count, glyphs("ANA"));
    }
    // A first place of an arcade race draws its medal after the lines.
    finish(bike(), 1, 1000, 1000, 1000);
    ASSERT_EQ(KvOverlayRaceOpen(), 1);
    ASSERT_EQ(KvMedalsAppOpen(), 1);
    ASSERT_NE(KvMedalsGetRaster(3), nullptr);
    BaColour c{};
    ASSERT_EQ(BaRasterReadPixel(&c, screen, 274 + 20, 50 + 20), 1);
    // The pixel lies 20 in from the medal's corner in both directions. It must be background
    // before the render, or the check after it would say nothing about the medal.
    EXPECT_TRUE(IsBackground(294, 70));
    KvOverlayRaceStatsRender();
    EXPECT_FALSE(IsBackground(294, 70)) << "the medal at (274, 50)";
    KvMedalsAppClose();
    EXPECT_EQ(KvOverlayRaceClose(), 1);
    EXPECT_EQ(_kvOverlayRaceList()->count, 0);
}

TEST_F(ScreensTest, NetworkResultsAreOrderedAndLateResultsUseTheFixedSuffixes) {
    gdGCurrentGameData.gmGameMode = kvGAMEMODENETWORK;
    ZrObjBike* b = otherBike();
    ZrObjBike* c = otherBike();
    ZrObjBike* d = otherBike();
    addPlayer("ANA", bike());
    addPlayer("BEA", b);
    addPlayer("CID", c);
    addPlayer("DAN", d);
    finish(c, 2, 1000, 1000, 1000); // known at open
    // A rider who quit has no place but gets a text of its own, different from that of one still
    // racing.
    b->raceEnd = zrRACEENDTYPEQUIT;
    ASSERT_EQ(KvOverlayRaceOpen(), 1);
    KvOverlayRaceList* list = _kvOverlayRaceList();
    ASSERT_EQ(list->count, 4);
    // By key; the three without a position keep their slot order.
    EXPECT_EQ(list->lines[0]->slot, c->slot);
    // At open the suffix comes from the string resources; results that arrive through the update
    // do not use them.
    EXPECT_EQ(list->lines[0]->result->count,
              glyphs((std::string("2 ") + KvStringResourcesGet(16)).c_str()));
    // Key 9 sorts a player without a place behind CID, whose key is the place 2.
    EXPECT_EQ(list->lines[1]->key, 9);
    EXPECT_EQ(list->lines[1]->result->count, glyphs(KvStringResourcesGet(23))); // retired
    EXPECT_EQ(list->lines[2]->result->count, glyphs(KvStringResourcesGet(14))); // still racing

    // Results arriving later: the fixed English suffixes, moved up before
    // the first larger key, behind equal keys.
    finish(bike(), 1, 2000, 2000, 2000);
    finish(d, 3, 3000, 3000, 3000);
    ASSERT_EQ(KvOverlayRaceUpdate(), 1);
    std::vector<uint32_t> order;
    for (int32_t i = 0; i < list->count; ++i)
        order.push_back(list->lines[i]->slot);
    // ANA's key 1 goes before CID's 2, and DAN's 3 goes behind CID but before BEA, who has no
    // place.
    EXPECT_EQ(order, (std::vector<uint32_t>{bike()->slot, c->slot, d->slot, b->slot}));
    EXPECT_EQ(list->lines[0]->result->count, glyphs("1 ST"));
    EXPECT_EQ(list->lines[2]->result->count, glyphs("3 RD"));
    EXPECT_EQ(list->lines[3]->result->count, glyphs(KvStringResourcesGet(23)));
    EXPECT_EQ(list->lines[0]->time->values[3], 6); // 60 tenths: 0:06.0
    EXPECT_EQ(list->lines[0]->time->values[4], 0);
    EXPECT_EQ(list->medal, 0) << "the update leaves the medal";
}

TEST_F(ScreensTest, ResultsRefuseAPlayerRecordOfTheWrongSize) {
    gdGCurrentGameData.gmGameMode = kvGAMEMODENETWORK;
    addPlayer("ANA", bike());
    // The session takes a record of 100 bytes, but the list gives it no line: three players, two
    // lines.
    std::vector<uint8_t> shorter(100, 'x');
    const uint32_t slot = TkPlayerCreate(shorter.data(), uint32_t(shorter.size()));
    ASSERT_NE(slot, 0u);
    TkPlayerSetObject(slot, otherBike());
    // A record whose name fills its field is cut within it.
    std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE, 'N');
    const uint32_t named = TkPlayerCreate(wire.data(), uint32_t(wire.size()));
    TkPlayerSetObject(named, otherBike());
    ASSERT_EQ(KvOverlayRaceOpen(), 1);
    EXPECT_EQ(_kvOverlayRaceList()->count, 2);
    EXPECT_EQ(_kvOverlayRaceList()->lines[1]->name->count, kvPLAYERNAMESIZE - 1);
}

TEST_F(ScreensTest, HelpShowsTenLabelsAndBindingsOverAPanelOnTheScreen) {
    player.comp.bike.header.type = zrOBJTYPEPLAYERBIKE;
    player.settings.cbLeft = {12, 'a', 0.0f, 1};  // the A key
    ASSERT_EQ(KvInGameHelpOpen(), 1);
    KvInGameHelpRender();
    ASSERT_FALSE(draws().empty());
    // The panel has to be the first draw so that the texts lie on top of it; it is a plain colour
    // without a texture.
    const auto& panel = draws()[0];
    EXPECT_EQ(panel.texture, nullptr);
    EXPECT_EQ(panel.vertices[0].colour, kvOVERLAYPANELCOLOUR);
    // Every text drawn: labels centred on 475, bindings on 175, rows 100..370.
    float lowest = 0, highest = 1000;
    for (size_t i = 1; i < draws().size(); ++i) {
        lowest = std::max(lowest, draws()[i].vertices[2].y);
        highest = std::min(highest, draws()[i].vertices[0].y);
    }
    // The texts must reach at least from row 100 to row 370, and the panel must cover all they
    // span.
    EXPECT_LE(highest, 100.0f);
    EXPECT_GE(lowest, 370.0f);
    EXPECT_LE(panel.vertices[0].y, highest);
    EXPECT_GE(panel.vertices[2].y, lowest);
    EXPECT_EQ(KvInGameHelpClose(), 1);
}

TEST_F(ScreensTest, CountdownPlaysEachSampleOnceAndReleasesTheRace) {
    ZrObjBike* b = otherBike();
    // The countdown sets raceStart on the bikes of this list, so both are added to show that it is
    // not just the player's.
    ZrBikeListAdd(bike());
    ZrBikeListAdd(b);
    gdGCurrentGameData.gsGameState = kvGAMESTATECOUNTDOWN;
    clock(20000);
    ASSERT_EQ(KvOverlayCountdownOpen(), 1);
    // 4 means that nothing has been played yet; the first update, at the same clock time, already
    // goes to 3.
    EXPECT_EQ(_kvOverlayCountdown()->n, 4);
    const struct {
        uint32_t at;
        int32_t n;
    } steps[] = {{20000, 3}, {20500, 3}, {20999, 3}, {21000, 2},
                 {21999, 2}, {22000, 1}, {22999, 1}, {23000, 0}};
    for (const auto& s : steps) {
        clock(s.at);
        KvOverlayCountdownUpdate();
        EXPECT_EQ(_kvOverlayCountdown()->n, s.n) << s.at;
        if (s.at < 23000) {
            EXPECT_NE(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL)) << s.at;
        }
    }
    EXPECT_EQ(recorder().speech,
              (std::vector<std::pair<int32_t, int32_t>>{{43, 1}, {44, 1}, {45, 1}, {46, 1}}));
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATENORMAL));
    EXPECT_EQ(bike()->raceStart, 23000u);
    EXPECT_EQ(b->raceStart, 23000u);

    // Once racing, the flag goes off a second later.
    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
    flag(kvGSFCOUNTDOWN, 1);
    // The race started at 23000, so 23999 is one millisecond too early and 24000 clears the flag.
    clock(23999);
    KvOverlayCountdownUpdate();
    EXPECT_EQ(KvGameStateFlagGet(kvGSFCOUNTDOWN), 1u);
    clock(24000);
    KvOverlayCountdownUpdate();
    EXPECT_EQ(KvGameStateFlagGet(kvGSFCOUNTDOWN), 0u);
    EXPECT_EQ(recorder().speech.size(), 4u);
}

TEST_F(ScreensTest, InRaceMenuKeysReachTheMenuOnce) {
    // Static because a lambda without captures is needed for the function pointer; cleared since
    // it outlives the test.
    static std::vector<std::vector<float>> seen;
    seen.clear();
    ZrAppSeamsGet()->ControlsMenuInput = [](ZrObjBike* b, int32_t menu) {
        // The cast holds only for a player bike, whose object carries the settings behind the
        // bike.
        const KvPlayerSettings& s = reinterpret_cast<ZrObjPlayerBike*>(b)->settings;
        seen.push_back({s.cbLeft.fValue, s.cbRight.fValue, s.cbAccelerate.fValue, float(menu)});
    };
    ASSERT_EQ(KvMenuSetIndex(3), 1);
    press(piKEYDOWN);
    ASSERT_EQ(KvInGameMenuOpen(), 1); // a key pressed before the menu opened does nothing
    press(piKEYUP);
    press(piKEYENTER);
    KvInGameMenuUpdate();
    KvInGameMenuUpdate();
    // The up key arrives as a full left and Enter as accelerate, with the menu index 3 last. The
    // second update passes zeros, since the first used up the presses.
    EXPECT_EQ(seen, (std::vector<std::vector<float>>{{1, 0, 1, 3}, {0, 0, 0, 3}}));

    // An index out of range is refused on both sides, and the 3 set before stays.
    EXPECT_EQ(KvMenuSetIndex(5), 0);
    EXPECT_TRUE(boxed("Error in KvMenuSetIndex - invalid menu index"));
    EXPECT_EQ(KvMenuGetIndex(), 3);
    EXPECT_EQ(KvMenuSetIndex(-1), 0);
    EXPECT_EQ(KvMenuGetIndex(), 3);
}

} // namespace
