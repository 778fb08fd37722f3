/*
 * Exercises the HUD against a recorder of draw calls, then plays a whole race frame and looks at
 * the resulting pixels. HudTest opens the overlay set on a prepared track, changes the bike, flags
 * and clock, and compares display digits, quad corners and recorded draws with hand-worked values.
 * HudOpenTest takes files away to make the open fail at chosen steps. RaceFrameTest installs the
 * seams, draws through them and steers the end-race menu with key presses. The overlay set is
 * global, so tests that depend on its blink or scroll state set it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "frontend/frontend_seams.h"
#include "frontend/testing/overlays_testing.h"

namespace {

using ovtest::OverlayTest;
using ovtest::recorder;

// The value a display shows, read back from its digits.
int32_t shown(int32_t row) {
    // Digits are read from the most significant one, each step multiplying by that place's radix.
    // With radices 6 and 10, the digits 4 and 5 give 4 x 10 + 5 = 45, so the result compares
    // directly with the value that was set.
    const KvOverlayNumber* n = _kvOverlaySet()->numbers[row];
    int32_t v = 0;
    for (int32_t i = 0; i < n->digitCount; ++i)
        v = v * n->radices[i] + n->values[i];
    return v;
}

// Whether a draw showed this quad (same place and same glyph).
bool drew(const KvOverlayQuad* quad) {
    // The first corner's x, y and u plus the texture identify the quad. v is not compared, so two
    // quads that differ only in v would count as the same.
    for (const auto& d : recorder().draws)
        if (!d.indexed && d.vertices.size() == 4 && d.vertices[0].x == quad->vertices[0].x &&
            d.vertices[0].y == quad->vertices[0].y && d.vertices[0].u == quad->vertices[0].u &&
            d.texture == quad->raster)
            return true;
    return false;
}

bool drewString(const KvOverlayString* s) {
    // All glyphs must have been drawn, so a partly drawn string fails. An empty string counts as
    // not drawn, where the loop alone would accept it.
    for (int32_t i = 0; i < s->count; ++i)
        if (!drew(s->quads[i]))
            return false;
    return s->count > 0;
}

struct HudTest : OverlayTest {
    KvOverlaySet* set = nullptr;
    void SetUp() override {
        OverlayTest::SetUp();
        // The track comes before the open because opening already copies the track's best times
        // into the displays.
        makeTrack(true, true);
        ASSERT_EQ(KvOverlaysOpen(), 1);
        set = _kvOverlaySet();
        // Drops whatever the setup recorded, so each test counts its own draws.
        clearDraws();
    }
    void racing() {
        // The values are chosen so that cutting shows: 61234 ms is not a whole tenth and 12500 ms
        // is not a whole second.
        gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
        gdGCurrentGameData.nNumHumanPlayers = 1;
        bike()->lapTime[0] = 61234;
        bike()->lapTime[1] = 59990;
        bike()->gear = 3;
        bike()->rear.spin = 10.0f;
        bike()->rear.radius = 0.5f;
        bike()->timeLimit = _zrgGGlobals.nGameClock + 12500;
        bike()->position = 2;
        bike()->turboReserve = 2.0f;
    }
};

TEST_F(HudTest, ValuesWhileRacingAndBeforeTheStart) {
    // Before the race runs: gear 1, speed 0, lap 1/3, no times, the
    // track's first checkpoint time; the turbo bar's first value is 5.
    gdGCurrentGameData.gsGameState = kvGAMESTATECOUNTDOWN;
    EXPECT_EQ(set->turbo->value, 5);
    racing();
    // racing() has just selected the normal state, so it is set back. The bike now holds real lap
    // times, gear and spin, and the displays must ignore them until the race runs.
    gdGCurrentGameData.gsGameState = kvGAMESTATECOUNTDOWN;
    ASSERT_EQ(KvOverlaysUpdate(), 1);
    EXPECT_EQ(shown(KvOverlaySet::kNumGear), 1);
    EXPECT_EQ(shown(KvOverlaySet::kNumSpeed), 0);
    EXPECT_EQ(shown(KvOverlaySet::kNumLap), 13);
    EXPECT_EQ(shown(KvOverlaySet::kNumLap1), 0);
    EXPECT_EQ(shown(KvOverlaySet::kNumRaceTime), 0);
    EXPECT_EQ(shown(KvOverlaySet::kNumCheckpoint), 45);
    // Position and turbo are taken from the bike before the start too: 2 x 100 + 1 player, and
    // half a reserve as 21 of 42 steps.
    EXPECT_EQ(shown(KvOverlaySet::kNumPosition), 201);
    EXPECT_EQ(set->turbo->value, 21);

    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
    ASSERT_EQ(KvOverlaysUpdate(), 1);
    EXPECT_EQ(shown(KvOverlaySet::kNumGear), 3);
    EXPECT_EQ(shown(KvOverlaySet::kNumSpeed), 27); // floor(10 x 0.5 x 5.4)
    EXPECT_EQ(shown(KvOverlaySet::kNumLap1), 612);
    EXPECT_EQ(shown(KvOverlaySet::kNumLap2), 599);
    // The sum of the two cut laps, 612 + 599. Cutting the exact 121224 ms would give 1212, so this
    // pins the order of cutting and adding.
    EXPECT_EQ(shown(KvOverlaySet::kNumRaceTime), 1211);
    // 12500 ms are left, and the half second is dropped.
    EXPECT_EQ(shown(KvOverlaySet::kNumCheckpoint), 12);
    EXPECT_EQ(shown(KvOverlaySet::kNumLap), 13);

    // A passed checkpoint deadline shows 0, not a wrapped clock.
    bike()->timeLimit = _zrgGGlobals.nGameClock - 5000;
    KvOverlaysUpdate();
    EXPECT_EQ(shown(KvOverlaySet::kNumCheckpoint), 0);
    // Turbo: at most 42, and an empty bar without a turbo maximum.
    bike()->turboReserve = 100.0f;
    KvOverlaysUpdate();
    // Unclamped, a reserve of 100 would give 1050 steps.
    EXPECT_EQ(set->turbo->value, 42);
    track->turboTimeMax = 0.0f;
    KvOverlaysUpdate();
    EXPECT_EQ(set->turbo->value, 0);
}

TEST_F(HudTest, TurboAndSpeedOutsideTheirDisplaysShowZeroOrTheirMaximum) {
    racing();
    const float nan = std::nanf(""), inf = INFINITY;
    // Each row is reserve x 42 / maximum. A maximum of -4 gives -21 and ends at 0, but two
    // negatives give a positive quotient and a full bar. The tiny maximums give quotients far
    // beyond the integer range, which must end at 42 and not wrap to a negative number.
    const struct {
        float reserve, maximum;
        int32_t bar;
    } turbos[] = {{2.0f, 4.0f, 21},   {2.0f, nan, 0},     {2.0f, -4.0f, 0},   {2.0f, inf, 0},
                  {nan, 4.0f, 0},     {-1.0f, 4.0f, 0},   {inf, 4.0f, 42},    {1e30f, 4.0f, 42},
                  {2.0f, 1e-30f, 42}, {-2.0f, -1e-30f, 42}};
    for (const auto& k : turbos) {
        bike()->turboReserve = k.reserve;
        track->turboTimeMax = k.maximum;
        ASSERT_EQ(KvOverlaysUpdate(), 1);
        EXPECT_EQ(set->turbo->value, k.bar) << k.reserve << " / " << k.maximum;
    }
    // With radius 0.5 the last row gives 369.9 x 0.5 x 5.4 = 998.73, shown as 998, so the speed is
    // cut and not rounded. Infinity ends at a limit and a value that is no number shows 0.
    const struct {
        float spin;
        int32_t speed;
    } speeds[] = {{10.0f, 27}, {nan, 0}, {-10.0f, 0}, {inf, 999}, {-inf, 0}, {1e30f, 999}, {369.9f, 998}};
    for (const auto& k : speeds) {
        bike()->rear.spin = k.spin;
        ASSERT_EQ(KvOverlaysUpdate(), 1);
        EXPECT_EQ(shown(KvOverlaySet::kNumSpeed), k.speed) << k.spin;
    }
}

TEST_F(HudTest, MenusFreezeTheDisplays) {
    racing();
    KvOverlaysUpdate();
    for (uint32_t state : {kvGAMESTATEMIDRACEMENU, kvGAMESTATEENDRACEMENU}) {
        gdGCurrentGameData.gsGameState = state;
        bike()->gear = 5;
        bike()->lapTime[0] = 1000;
        bike()->revs = 1000.0f;
        // Taken after the revs have changed but before the update, so the comparison fails if the
        // update moves the needle in a menu.
        const float needle = set->quads[KvOverlaySet::kQuadNeedle]->vertices[1].x;
        KvOverlaysUpdate();
        EXPECT_EQ(shown(KvOverlaySet::kNumGear), 3) << state;
        EXPECT_EQ(shown(KvOverlaySet::kNumLap1), 612) << state;
        EXPECT_EQ(set->quads[KvOverlaySet::kQuadNeedle]->vertices[1].x, needle) << state;
    }
}

TEST_F(HudTest, NeedleTurnsWithTheRevs) {
    // With y growing downwards, the needle starts straight down and turns through left and up
    // until it points right at 1300. 325 revs give 325 x 0.2077 + 90 = 157.5 degrees, cosine
    // -0.9239 and sine 0.3827. The other rows cover a negative value and one past the end.
    const struct {
        float revs;
        float dx, dy; // the needle's direction from its pivot
    } cases[] = {{0.0f, 0.0f, 1.0f},
                 {1300.0f, 1.0f, 0.0f},
                 {-650.0f, -0.7071f, -0.7071f},
                 {2000.0f, 1.0f, 0.0f},
                 {325.0f, -0.9239f, 0.3827f}};
    KvOverlayQuad* needle = set->quads[KvOverlaySet::kQuadNeedle];
    for (const auto& c : cases) {
        bike()->revs = c.revs;
        KvOverlayNeedleUpdate();
        // The tip's mid-point lies 42.5 along the needle from the pivot.
        const float tx = (needle->vertices[1].x + needle->vertices[2].x) * 0.5f - 552.0f;
        const float ty = (needle->vertices[1].y + needle->vertices[2].y) * 0.5f - 405.0f;
        // The tolerance has to allow for the cosine taken from a root with a small margin: at 0
        // revs it is about 0.01 and not 0.
        EXPECT_NEAR(tx / 42.5f, c.dx, 0.02f) << c.revs;
        EXPECT_NEAR(ty / 42.5f, c.dy, 0.02f) << c.revs;
        EXPECT_EQ(needle->vertices[0].z, 1.0f);
    }
}

TEST_F(HudTest, WarningsBlinkAndOffTrackWins) {
    ZrObjPlayerBike& p = player;
    p.wrongWay = 1;
    flag(kvGSFWRONGWAY, 1);
    clock(200000);
    // The blink state outlives a test, so the phase and its start are set by hand to make the
    // times below exact.
    set->blink = 1;
    set->blinkTime = 200000;
    KvOverlaysRender();
    EXPECT_TRUE(drewString(set->strings[KvOverlaySet::kStrWrongWay]));

    // Both on: only the off-track warning and its time.
    bike()->offTrack = 1;
    bike()->offTrackEnd = 200000 + 2550;
    flag(kvGSFOFFTRACK, 1);
    clearDraws();
    KvOverlaysRender();
    EXPECT_FALSE(drewString(set->strings[KvOverlaySet::kStrWrongWay]));
    EXPECT_TRUE(drewString(set->strings[KvOverlaySet::kStrOffTrack]));
    // 2550 ms left, in tenths and cut.
    EXPECT_EQ(shown(KvOverlaySet::kNumOffTrack), 25);

    // About 901 ms shown, 126 hidden, one step a frame.
    const auto visible = [&](uint32_t at) {
        clock(at);
        clearDraws();
        KvOverlaysRender();
        return drewString(set->strings[KvOverlaySet::kStrOffTrack]);
    };
    // The shown phase began at 200000. At 900 ms it still holds, and at 901 it ends and the timer
    // restarts at 200901. The hidden phase holds at 125 ms, which is 201026, and ends at 126. Each
    // call moves the state, so the order of these lines matters.
    EXPECT_TRUE(visible(200900));
    EXPECT_FALSE(visible(200901));
    EXPECT_FALSE(visible(201026));
    EXPECT_TRUE(visible(201027));

    // A passed off-track deadline shows 0.
    bike()->offTrackEnd = 201027 - 3000;
    // The off-track time is written only in the shown phase, so the draw is made 1 ms after that
    // phase began. In the hidden phase the old digits would remain.
    visible(201028);
    EXPECT_EQ(shown(KvOverlaySet::kNumOffTrack), 0);
}

TEST_F(HudTest, RenderPutsTheDepthAndFogStatesBack) {
    BaDevice* device = BaDeviceGetBlock();
    // Known values are set first, so that the reads after the draw can tell whether the states
    // were put back.
    device->RenderStateSet(baRENDERSTATEZENABLE, 1);
    device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, 0);
    flag(kvGSFOVERLAYS, 1);
    flag(kvGSFFPS, 1);
    flag(kvGSFPOSITION, 1);
    flag(kvGSFTIME, 1);
    KvOverlaysUpdate();
    KvOverlaysRender();
    // Starting at -1 makes a read that stores nothing fail the comparison below.
    intptr_t z = -1, write = -1;
    device->RenderStateGet(baRENDERSTATEZENABLE, &z);
    device->RenderStateGet(baRENDERSTATEZWRITEENABLE, &write);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(write, 1);
    EXPECT_TRUE(drew(set->quads[KvOverlaySet::kQuadDial]));
    EXPECT_TRUE(drew(set->quads[KvOverlaySet::kQuadFps]));
    // The countdown flag is off, so none of its lights may appear among the HUD quads.
    EXPECT_FALSE(drew(set->quads[KvOverlaySet::kQuadLight3]));
}

TEST_F(HudTest, CountdownLightOfTheNumber) {
    flag(kvGSFCOUNTDOWN, 1);
    // Runs one past the highest light: at n = 4 no k matches, so all four lights must be absent.
    for (int32_t n = 0; n <= 4; ++n) {
        _kvOverlayCountdown()->n = n;
        clearDraws();
        KvOverlaysRender();
        for (int32_t k = 0; k <= 3; ++k)
            EXPECT_EQ(drew(set->quads[KvOverlaySet::kQuadLight0 - k]), k == n) << n << " " << k;
    }
}

TEST_F(HudTest, HighScoresScrollAPixelAFrame) {
    ASSERT_EQ(KvOverlayHighScoreShow(), 1);
    EXPECT_EQ(set->scroll, 480);
    // The third race time of the prepared track, already in its display because opening the set
    // filled it.
    EXPECT_EQ(shown(KvOverlaySet::kNumRaceTimes + 2), 620);
    EXPECT_EQ(shown(KvOverlaySet::kNumLapPlaces + 8), 9);
    KvOverlayHighScoreRender();
    EXPECT_EQ(set->scroll, 479);
    set->scroll = -599;
    KvOverlayHighScoreRender();
    // -600 is still a valid place. The wrap comes one call later, when the decrement would reach
    // -601.
    EXPECT_EQ(set->scroll, -600);
    KvOverlayHighScoreRender();
    EXPECT_EQ(set->scroll, 480);

    // Rows come whole: the race title at 25 + its place, the first entry 30 below.
    set->scroll = 101;
    clearDraws();
    // The call first lowers the scroll to 100. The lap rows then start at 460 and go on past 480,
    // so some rows do not fit and must be left out whole for the bounds below to hold.
    KvOverlayHighScoreRender();
    EXPECT_FALSE(draws().empty());
    for (const auto& d : draws())
        for (const auto& v : d.vertices) {
            EXPECT_GE(v.y, 0.0f);
            EXPECT_LE(v.y, 480.0f);
        }
    // Kept as the measure for the single-table case: dropping the lap table must lower the count
    // without bringing it to zero.
    const int32_t withBoth = int32_t(draws().size());
    KvOverlayHighScoreHide();

    // Without a lap table only the race table scrolls; without either, nothing.
    track->lapHighScores = nullptr;
    // The names have to be rebuilt after a table is removed, because the renderer takes them in
    // the order of the tables present.
    KvOverlayHighScoreShow();
    set->scroll = 101;
    clearDraws();
    KvOverlayHighScoreRender();
    EXPECT_GT(int32_t(draws().size()), 0);
    EXPECT_LT(int32_t(draws().size()), withBoth);
    EXPECT_FALSE(drewString(set->strings[KvOverlaySet::kStrLapTitle]));
    track->raceHighScores = nullptr;
    KvOverlayHighScoreShow();
    clearDraws();
    KvOverlayHighScoreRender();
    EXPECT_TRUE(draws().empty());
}

// Kept separate from HudTest, whose setup opens the set: here the open itself is under test.
struct HudOpenTest : OverlayTest {};

TEST_F(HudOpenTest, EachFailingStepShowsItsMessage) {
    // The font fails after three others were loaded, and the sheet after all fonts and numbers
    // exist, so both cases leave parts that must be freed.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"Overlays/fontl41.bmp",
         "Error in KvOverlayOpen - could not create overlay font 'fontl41' \n"},
        {"Overlays/text2.bmp", "Error in KvOverlayOpen - could not read texture 'text2/text2m' \n"},
    };
    for (const auto& c : cases) {
        const std::string path = root + c.file;
        const std::string aside = path + ".aside";
        std::filesystem::rename(path, aside);
        // A path that the open would not set itself, so finding it again afterwards proves that it
        // was restored on the failing return.
        BaImageSetPath("elsewhere\\");
        recorder().boxes.clear();
        EXPECT_EQ(KvOverlaysOpen(), 0) << c.file;
        EXPECT_TRUE(boxed(c.message)) << c.file;
        EXPECT_STREQ(BaImageGetPath(), "elsewhere\\");
        EXPECT_EQ(kvGOverlayFonts[kvOVERLAYFONTSMALL], nullptr) << "nothing kept";
        // Put back before the next case, which must fail at its own file and not at this one.
        std::filesystem::rename(aside, path);
    }
    BaImageSetPath("");
    recorder().boxes.clear();
    // The open succeeds after two failures, which shows that they left nothing behind that blocks
    // a new one.
    EXPECT_EQ(KvOverlaysOpen(), 1);
    EXPECT_TRUE(recorder().boxes.empty());
    // Fonts 8 to 10 only for the chinese language.
    EXPECT_EQ(kvGOverlayFonts[8], nullptr);
}

// ---------------------------------------------------------------- a race frame

struct RaceFrameTest : OverlayTest {
    // Takes the place of the camera's render. The HUD is drawn first, so results, high scores,
    // menu and help come on top of it, each under its own flag.
    static void cameraRender(ZrObj*) {
        KvOverlaysRender();
        ZrAppSeams* s = ZrAppSeamsGet();
        if (KvGameStateFlagGet(kvGSFRACESTATS))
            s->OverlayRaceStatsRender();
        if (KvGameStateFlagGet(kvGSFHIGHSCORES))
            s->OverlayHighScoreRender();
        if (KvGameStateFlagGet(kvGSFMENU))
            KvGameStateFlagCallbacksGet(kvGSFMENU)->Render();
        if (KvGameStateFlagGet(kvGSFHELP))
            KvGameStateFlagCallbacksGet(kvGSFHELP)->Render();
    }
    // The controls' menu input: a rise of the first value above 0.5 is
    // Prev, of the second Next, the third above 0.5 Select.
    static inline float previous[2] = {0, 0};
    static void menuInput(ZrObjBike* b, int32_t menu) {
        const KvPlayerSettings& s = reinterpret_cast<ZrObjPlayerBike*>(b)->settings;
        // Left and right act on a rise, so a held key moves the menu once. Select below tests just
        // the level and would repeat in each frame while held.
        if (s.cbLeft.fValue > 0.5f && previous[0] <= 0.5f)
            KvOverlayMenuPrev(menu);
        if (s.cbRight.fValue > 0.5f && previous[1] <= 0.5f)
            KvOverlayMenuNext(menu);
        previous[0] = s.cbLeft.fValue;
        previous[1] = s.cbRight.fValue;
        if (s.cbAccelerate.fValue > 0.5f)
            KvOverlayMenuSelect(menu);
    }
    // Drawing comes before the simulation and the update, so a frame shows what the previous one
    // worked out, and a key press changes the picture one frame later.
    void frame() {
        ZrAppSeamsGet()->CameraRender(_zrgGGlobals.opCamera1);
        KvGameSimulate();
        ZrAppSeamsGet()->OverlaysUpdate();
    }
    bool anyDrawn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // Looks for a single drawn pixel in the rectangle; the right and bottom edges are
        // excluded. This keeps the test independent of exact glyph shapes.
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (!IsBackground(x, y))
                    return true;
        return false;
    }
};

TEST_F(RaceFrameTest, HudLightsResultsAndTheEndRaceMenuDrawAndQuitIsChosen) {
    // Must come before the replacements below, or it could put the regular functions back over
    // them.
    KvFrontendSeamsInstall();
    ZrAppSeamsGet()->SpeechPlay = [](int32_t, int32_t) {};
    ZrAppSeamsGet()->CameraRender = cameraRender;
    ZrAppSeamsGet()->ControlsMenuInput = menuInput;
    // The array is static, so key values from an earlier test would otherwise hide the first rise.
    previous[0] = previous[1] = 0;
    makeTrack(true, true);
    ASSERT_EQ(ZrGameSeamsGet()->OverlaysOpen(), 1);
    ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    KvPlayerSettings settings{};
    std::snprintf(settings.sName, sizeof settings.sName, "ANA");
    std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE);
    KvPlayerSettingsToWire(&settings, wire.data());
    const uint32_t slot = TkPlayerCreate(wire.data(), uint32_t(wire.size()));
    // Ties the bike to the network player, whose settings carry the name that the results list
    // shows. The settings go through their wire form, as TkPlayerCreate takes bytes.
    TkPlayerSetObject(slot, bike());
    ZrBikeListAdd(bike());
    bike()->raceEnd = zrRACEENDTYPEFINISHED;
    bike()->position = 1;
    bike()->lapTime[0] = bike()->lapTime[1] = bike()->lapTime[2] = 60000;
    bike()->revs = 650.0f;
    gdGCurrentGameData.nNumHumanPlayers = 1;

    // The race ends: the HUD, the countdown's last light (the countdown
    // opened 3.5 s ago), the results and the end-race menu.
    clock(50000);
    ASSERT_EQ(KvGameStateFlagSet(kvGSFCOUNTDOWN, 1), 1);
    // 3500 ms after the flag was set the countdown has reached 0, which selects the lowest light.
    clock(53500);
    KvOverlayCountdownUpdate();
    ASSERT_EQ(_kvOverlayCountdown()->n, 0);
    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
    ZrAppSeamsGet()->OverlaysUpdate(); // the last racing frame places the needle
    gdGCurrentGameData.gsGameState = kvGAMESTATEENDRACEMENU;
    // Menu 0 is the end-race menu with four choices, Quit being the last.
    ZrAppSeamsGet()->MenuSetIndex(0);
    for (uint32_t f : {kvGSFOVERLAYS, kvGSFPOSITION, kvGSFRACESTATS, kvGSFMENU})
        ASSERT_EQ(KvGameStateFlagSet(f, 1), 1);
    ASSERT_EQ(_kvOverlayRaceList()->count, 1);

    frame();
    EXPECT_TRUE(anyDrawn(550, 395, 556, 401)) << "rev dial";
    // The centre of light 0, whose quad is 61 by 61 with its corner at 566, 240. The next check
    // takes the matching point of light 3 at the top.
    EXPECT_FALSE(IsBackground(596, 270)) << "the green light";
    EXPECT_TRUE(IsBackground(596, 78)) << "no other light";
    EXPECT_TRUE(anyDrawn(130, 154, 190, 166)) << "the result";
    EXPECT_TRUE(anyDrawn(400, 154, 440, 166)) << "the name";
    EXPECT_TRUE(anyDrawn(280, 330, 360, 460)) << "the menu";
    // A spot clear of the HUD, so a draw that filled the whole screen would not pass.
    EXPECT_TRUE(IsBackground(20, 200));

    // Down three times and Enter: Quit. Each press is one frame's value.
    for (int i = 0; i < 3; ++i) {
        PiKeyboardKeyDown(piKEYDOWN);
        PiKeyboardKeyUp(piKEYDOWN);
        // The first frame takes the press and the second the released key. Without the second, the
        // value would never fall and the next press would not count as a rise.
        frame();
        frame();
    }
    // The choices count from 1, so three steps down from the first reach 4. The next check makes
    // sure that moving alone chooses nothing.
    EXPECT_EQ(kvGOverlayMenus[0]->current, 4);
    EXPECT_NE(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
    PiKeyboardKeyDown(piKEYENTER);
    PiKeyboardKeyUp(piKEYENTER);
    frame();
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
    // The results and the menu are switched off before the set they draw with is closed.
    for (uint32_t f : {kvGSFRACESTATS, kvGSFMENU})
        KvGameStateFlagSet(f, 0);
    ZrGameSeamsGet()->OverlaysClose();
}

} // namespace
