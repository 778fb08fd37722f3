/*
 * Checks the start-up logos, the logo and credits overlays of the race, and the seams through
 * which the game reaches the front end. The fixture writes sample data, opens the font, string and
 * keyboard modules and offers a 640 x 480 raster whose pixels the tests classify by colour. Time
 * is a plain variable: a test sets clock, calls an update or render, and then reads pixels or the
 * module state behind the underscore accessors. That state outlives a single test, so TearDown has
 * to put back the flags, language, seams and credits that a test may have changed.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "frontend/frontend_seams.h"
#include "frontend/intro/intro.h"
#include "frontend/logos/logos.h"
#include "frontend/testing/intro_testing.h"
#include "platform/shell/keyboard.h"
#include "race/app/globals.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "tools/frontend/recordsdata.h"
#include "tools/intro/patfile.h"
#include "ui/fonts/fonts.h"

namespace {

struct LogosTest : frtest::IntroTest {
    // Stays null when SetUp stops at an earlier assertion, which is why TearDown tests it before
    // destroying it.
    BaRaster* target = nullptr;

    // The writers fill root before the font and string modules are opened. A fatal assertion ends
    // SetUp at once; googletest then skips the test body but still runs TearDown.
    void SetUp() override {
        frtest::IntroTest::SetUp();
        const char* error = nullptr;
        ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtLogosDataWrite(root.c_str(), &error), 1) << error;
        ASSERT_EQ(UiCompressFontOpen(), 1);
        ASSERT_EQ(KvStringResourcesOpen(), 1);
        ASSERT_EQ(PiKeyboardOpen(), 1);
        target = BaRasterCreate(640, 480, 0, 0);
        ASSERT_NE(target, nullptr);
    }
    // Runs after failed tests too, so it closes things that a test may have closed already or
    // never opened. The race flags are cleared first, while the modules they drive are still
    // there, and the base fixture goes last.
    void TearDown() override {
        KvGameStateFlagSet(kvGSFCREDITS, 0);
        KvGameStateFlagSet(kvGSFLOGOS, 0);
        KvLogosClose();
        _kvCreditsReset();
        _kvLogoSceneDestroy();
        if (target) BaRasterDestroy(target);
        KvStringResourcesClose();
        UiCompressFontClose();
        // The seams, the retail flag and the language are globals that single tests change; left
        // alone they would decide what the next test opens.
        ZrGameSeamsReset();
        _zrgGGlobals.bRetailVersion = 0;
        PiSetLanguage(0);
        frtest::IntroTest::TearDown();
    }
    // The target cleared to black, the callback drawn into it.
    template <typename Draw>
    void Frame(Draw draw) {
        // A failed assertion leaves only this helper, not the test that called it: draw is then
        // skipped and the caller goes on with the pixels of the frame before.
        ASSERT_EQ(BaRasterPushTarget(target), 1);
        const BaColour black{0, 0, 0, 255};
        BaRasterClear(BaColourToPixel(&black, 0));
        draw();
        BaRasterPopTarget();
    }
    BaColour At(int32_t x, int32_t y) {
        // Starts at zero, so that a failed read is recorded as a failure and does not hand back
        // uninitialised values.
        BaColour c{};
        EXPECT_EQ(BaRasterReadPixel(&c, target, x, y), 1);
        return c;
    }
    // The logo pictures' colours (the kit's sample data).
    static bool Studio(BaColour c) { return c.red > 180 && c.green > 90 && c.green < 160 && c.blue < 80; }
    // The ranges exclude one another: a studio pixel needs red above 180 and a publisher pixel red
    // below 90, and black passes neither.
    static bool Publisher(BaColour c) { return c.red < 90 && c.green > 140; }
    static bool Dark(BaColour c) { return c.red < 20 && c.green < 20 && c.blue < 20; }
};

TEST_F(LogosTest, TheStudioAndPublisherLogosTakeTurnsSlidingInAndOut) {
    const struct {
        uint32_t after;  // ms after the open
        int32_t offset;
    } offsets[] = {{0, 0}, {4999, 0}, {5000, 0}, {5500, 60}, {5999, 119}, {6000, 120}, {6500, 60},
                   {7000, 0}, {11999, 0}, {12500, 60}, {13000, 120}};
    // The argument runs 1000 ms ahead of the table's time. A logo rests for 5 s, sinks 120 pixels
    // within 1 s, and the other one rises within the next: 5999 is 999 ms into the sinking, 999 *
    // 120 / 1000 = 119.88, expected as 119.
    for (const auto& o : offsets) EXPECT_EQ(_kvLogosOffset(o.after + 1000), o.offset) << o.after;

    // Set before the open, because the publisher's picture is loaded there and stays null without
    // the flag.
    _zrgGGlobals.bRetailVersion = 1;
    clock = 50000;
    ASSERT_EQ(KvLogosOpen(), 1);
    KvLogosState* logos = _kvLogosState();
    ASSERT_NE(logos->game.raster, nullptr);
    ASSERT_NE(logos->studio.raster, nullptr);
    ASSERT_NE(logos->publisher.raster, nullptr);
    EXPECT_EQ(logos->publisher.x, 410);
    EXPECT_EQ(logos->publisher.y, 400);
    const struct {
        uint32_t after;
        bool studioTop, studioLow, publisherLow;
    } frames[] = {
        {0, true, true, false},      // the studio logo in place at once
        {5500, false, true, false},  // half way down
        {6500, false, false, true},  // the publisher half way up
        {9000, false, false, true},
        {12000, false, false, true},  // in place, about to slide down
        {12500, false, false, true},
        {13000, false, false, false},  // the studio's turn, below the screen
    };
    // Two heights in one column tell where a logo stands. At offset 60 the studio logo has left
    // row 385 but still covers row 470, and the publisher, at home on row 400, has its top on 460
    // and covers row 470 too. At offset 120 its top would be on row 520, below the 480 rows of the
    // screen.
    for (const auto& f : frames) {
        clock = 50000 + f.after;
        Frame([] { KvLogosRender(); });
        EXPECT_EQ(Studio(At(500, 385)), f.studioTop) << f.after;
        EXPECT_EQ(Studio(At(500, 470)), f.studioLow) << f.after;
        EXPECT_EQ(Publisher(At(500, 470)), f.publisherLow) << f.after;
        EXPECT_FALSE(Dark(At(100, 430))) << "the game logo stays: " << f.after;
    }
}

TEST_F(LogosTest, WithoutRetailOnlyTheStillLogosAndInJapaneseTheMaskLessPublisher) {
    ASSERT_EQ(KvLogosOpen(), 1);
    EXPECT_EQ(_kvLogosState()->publisher.raster, nullptr);
    // At 5500 and 6500 the offset table above has a logo 60 pixels down; here the studio logo has
    // to go on covering row 385.
    for (uint32_t after : {0u, 5500u, 6500u}) {
        clock = after;
        Frame([] { KvLogosRender(); });
        EXPECT_TRUE(Studio(At(500, 385))) << after;
        EXPECT_FALSE(Publisher(At(500, 470))) << after;
    }
    // Closed and opened again, because the flag and the language take effect at the open: picture
    // and position are read back right after it.
    KvLogosClose();
    _zrgGGlobals.bRetailVersion = 1;
    PiSetLanguage(5);
    ASSERT_EQ(KvLogosOpen(), 1);
    EXPECT_EQ(_kvLogosState()->publisher.x, 445);
    EXPECT_EQ(_kvLogosState()->publisher.y, 365);
    // Fatal, since the next line reads through the pointer.
    ASSERT_NE(_kvLogosState()->publisher.raster, nullptr);
    EXPECT_EQ(_kvLogosState()->publisher.raster->width, 190);
}

TEST_F(LogosTest, TheCreditsTurnAPageEveryFiveSecondsAndHoldInFullRed) {
    ASSERT_EQ(KvCreditsOpen(), 1);
    KvCreditsState* credits = _kvCreditsState();
    // The credits keep the font under a general type; the shade ramp and the foreground colour
    // checked below belong to the compressed font.
    auto* font = reinterpret_cast<UiCompressFont*>(credits->font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->font.ops.RenderChar, UiCompressFontRenderCharAsPoly3);
    // The two visible shades fit 16 * i + 15, which is 31 for entry 1 and 255 for entry 15. Entry
    // 0 is the exception: fully transparent instead of 15.
    const BaColour shade1{31, 31, 31, 31}, shade15{255, 255, 255, 255}, none{0, 0, 0, 0};
    EXPECT_EQ(font->ramp[0], BaColourToPixel(&none, 0));
    EXPECT_EQ(font->ramp[1], BaColourToPixel(&shade1, 0));
    EXPECT_EQ(font->ramp[15], BaColourToPixel(&shade15, 0));
    EXPECT_EQ(KvCreditsRender(), 0) << "nothing before the first update";

    // Updates every 100 ms for the whole roll and a page more.
    std::vector<int32_t> pageAt;  // page at each whole second
    bool holdSeen = false, slideOutSeen = false;
    for (clock = 1100; clock <= 110000; clock += 100) {
        ASSERT_EQ(KvCreditsUpdate(), 1);
        // The first whole second in the loop is 2000, so pageAt[i] holds the page at (i + 2) *
        // 1000 ms, and the last, 110000, makes 109 entries.
        if (clock % 1000 == 0) pageAt.push_back(credits->page);
        // Taken after the update, so 0 means that this very update has begun the phase.
        const uint32_t since = clock - credits->phaseStart;
        if (credits->phase == 0 && since == 500) {
            holdSeen = true;
            EXPECT_EQ(font->foreground.red, 255);
            EXPECT_EQ(font->foreground.alpha, 255);
            EXPECT_EQ(credits->headingOffset, 0);
        }
        if (credits->phase == -2 && since == 0) {
            slideOutSeen = true;
            EXPECT_EQ(font->foreground.alpha, 128) << "dim at the start of the slide-out";
        }
        if (credits->phase == 2 && since == 500) {
            // Half the width of 640 in opposite directions: the heading leaves to the left while
            // the text leaves to the right.
            EXPECT_EQ(credits->headingOffset, -320);
            EXPECT_EQ(credits->textOffset, 320);
        }
    }
    // The checks inside the loop run only when an update lands on the exact time; these flags
    // prove that the hold and the slide-out were really met.
    EXPECT_TRUE(holdSeen);
    EXPECT_TRUE(slideOutSeen);
    ASSERT_GE(pageAt.size(), 100u);
    // The first update turns to page 0; each page lasts 5 s (the phases
    // measure from the update that ends the last one).
    EXPECT_EQ(pageAt[1], 0);
    int32_t turns = 0;
    bool wrapped = false;
    for (size_t i = 1; i < pageAt.size(); ++i)
        if (pageAt[i] != pageAt[i - 1]) {
            ++turns;
            EXPECT_EQ(pageAt[i], (pageAt[i - 1] + 1) % kvCREDITSPAGES) << i;
            wrapped = wrapped || pageAt[i] == 0;
        }
    // Nineteen turns starting from page 0 run through pages 0 to 18 and arrive at page 0 again, so
    // the roll is seen to wrap.
    EXPECT_EQ(turns, 19);
    EXPECT_TRUE(wrapped) << "page 18 is followed by page 0";

    // Into the hold, where the text is full red.
    while (credits->phase != 0) {
        clock += 100;
        KvCreditsUpdate();
    }

    // A page is drawn in red in the top of the screen.
    BaRaster* screen = PsDisplayCreateCameraRaster(640, 480, 16);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(BaRasterPushTarget(screen), 1);
    const BaColour black{0, 0, 0, 255};
    BaRasterClear(BaColourToPixel(&black, 0));
    EXPECT_EQ(KvCreditsRender(), 1);
    BaRasterPopTarget();
    int red = 0, below = 0;
    for (int32_t y = 0; y < 480; y += 2)
        for (int32_t x = 0; x < 640; x += 2) {
            BaColour c{};
            ASSERT_EQ(BaRasterReadPixel(&c, screen, x, y), 1);
            // The red limit lies far below 255 so that dim glyph edges count as well. Hits from
            // row 180 down go into the other counter, which must stay at zero.
            if (c.red > 60 && c.green < 30) ++(y < 180 ? red : below);
        }
    PsDisplayDestroyCameraRaster(screen);
    EXPECT_GT(red, 0);
    EXPECT_EQ(below, 0);

    // Page, phase and budget stay over a close and an open.
    const int32_t page = credits->page, phase = credits->phase;
    // The credits pointer is used again after the close: the state block itself stays, and the
    // reopened credits go on from what it holds.
    KvCreditsClose();
    ASSERT_EQ(KvCreditsOpen(), 1);
    EXPECT_EQ(credits->page, page);
    EXPECT_EQ(credits->phase, phase);
}

// The credits run while the menus, and with them the UI library, are
// closed: the game's own libraries hold the compressed fonts open.
TEST_F(LogosTest, TheCreditsFontOpensWithTheGamesLibrariesAlone) {
    // The fixture's own open would keep the fonts available and prove nothing about
    // ZrGameLibrariesOpen. It is therefore given up here and taken again at the end, to balance
    // the close in TearDown.
    UiCompressFontClose();  // the fixture's
    KvFrontendSeamsInstall();
    ZrGameLibrariesOpen();
    EXPECT_EQ(KvCreditsOpen(), 1);
    EXPECT_FALSE(boxed("Error in KvCreditsOpen - could not create font"));
    KvCreditsClose();
    ZrGameLibrariesClose();
    EXPECT_EQ(KvCreditsOpen(), 0) << "closed again with the game's libraries";
    ASSERT_EQ(UiCompressFontOpen(), 1);  // for the fixture's close
}

// The game open names its computer players with string 76 and puts the
// loading screen into its progress bar; the game close back into the busy
// animation. Both go to the front end's modules.
TEST_F(LogosTest, TheGamesStringsAndLoadingScreenModeAreTheFrontEnds) {
    KvFrontendSeamsInstall();
    ZrGameSeams* g = ZrGameSeamsGet();
    EXPECT_STREQ(g->StringGet(76), "COMPUTER") << "the computer players' name";
    EXPECT_STREQ(g->StringGet(73), KvStringResourcesGet(73));
    // EXPECT_STREQ fails on a null pointer, so the seam has to return a real empty string for an
    // index outside the table.
    EXPECT_STREQ(g->StringGet(101), "") << "outside the table";

    KvOverlayBusy* busy = _kvOverlayBusyState();
    // The mode is shared state that the loop overwrites. The checks in the loop are not fatal, so
    // the line that puts it back is always reached.
    const int32_t saved = busy->animationMode;
    // Both starting modes are tried with both arguments, so that a seam that toggled the mode, or
    // left it alone, would fail on some row. The result is the inverse of progressBar whatever the
    // mode was before.
    const struct {
        int32_t before;
        int32_t progressBar;
        int32_t animation;
    } modes[] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& m : modes) {
        busy->animationMode = m.before;
        g->LoadingScreenSetMode(m.progressBar);
        EXPECT_EQ(busy->animationMode, m.animation) << m.before << " " << m.progressBar;
    }
    busy->animationMode = saved;
}

TEST_F(LogosTest, TheRacesFlagRowsDrawTheLogosAndACreditsPageInOneFrame) {
    KvFrontendSeamsInstall();
    // Switching the flag on is what opens the logos and the credits here; no open function is
    // called. Switching it off closes them, which the last two checks confirm.
    ASSERT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 1), 1);
    ASSERT_EQ(KvGameStateFlagSet(kvGSFCREDITS, 1), 1);
    const KvGameStateFlagCallbacks* logos = KvGameStateFlagCallbacksGet(kvGSFLOGOS);
    const KvGameStateFlagCallbacks* credits = KvGameStateFlagCallbacksGet(kvGSFCREDITS);
    ASSERT_TRUE(logos && logos->Render && logos->Update && credits && credits->Render && credits->Update);
    // Into the first page's hold.
    for (clock = 1100; _kvCreditsState()->phase != 0; clock += 100) credits->Update();
    // The loop has already added 100 ms after the update that reached the hold, so these updates
    // come 200 ms after it.
    clock += 100;
    logos->Update();
    credits->Update();
    BaRaster* screen = PsDisplayCreateCameraRaster(640, 480, 16);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(BaRasterPushTarget(screen), 1);
    const BaColour black{0, 0, 0, 255};
    BaRasterClear(BaColourToPixel(&black, 0));
    // The raster is not cleared between the two renders, so the checks below find the logos and
    // the heading only if the credits leave the logos' pixels standing. The retail flag is off, so
    // the studio logo keeps its place whatever the clock says.
    logos->Render();
    credits->Render();
    BaRasterPopTarget();
    BaColour studio{}, logo{};
    ASSERT_EQ(BaRasterReadPixel(&studio, screen, 500, 420), 1);
    ASSERT_EQ(BaRasterReadPixel(&logo, screen, 100, 430), 1);
    int red = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            BaColour c{};
            BaRasterReadPixel(&c, screen, x, y);
            if (c.red > 60 && c.green < 30) ++red;
        }
    PsDisplayDestroyCameraRaster(screen);
    EXPECT_TRUE(Studio(studio));
    EXPECT_FALSE(Dark(logo));
    EXPECT_GT(red, 0) << "the heading of page 0";
    EXPECT_EQ(KvGameStateFlagSet(kvGSFCREDITS, 0), 1);
    EXPECT_EQ(KvGameStateFlagSet(kvGSFLOGOS, 0), 1);
    EXPECT_EQ(_kvCreditsState()->open, 0);
    EXPECT_EQ(_kvLogosState()->game.raster, nullptr);
}

TEST_F(LogosTest, TheGlyphBudgetDoublesAfterAnEvictionUpToItsCap) {
    ASSERT_EQ(KvCreditsOpen(), 1);
    KvCreditsState* credits = _kvCreditsState();
    UiPolyFontCache* cache = _uiPolyFontGetCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->nBudget, 65536);
    const struct {
        int32_t evictions;
        int32_t budget;
    } steps[] = {{0, 65536}, {1, 131072}, {0, 131072}, {3, 262144}};
    for (const auto& s : steps) {
        // The counter is set by hand instead of drawing enough glyphs to overflow the cache. The
        // budget grows by one doubling per update however high it is: three evictions take 131072
        // to 262144, not to 1048576.
        cache->nEvictions = s.evictions;
        clock += 10;
        KvCreditsUpdate();
        EXPECT_EQ(credits->glyphBudget, s.budget);
        EXPECT_EQ(cache->nBudget, s.budget);
        EXPECT_EQ(cache->nEvictions, 0) << "the statistics are cleared";
    }
    // Just over half the cap, so the first doubling would pass it and has to be cut to the cap;
    // the two further updates must leave it there.
    credits->glyphBudget = kvCREDITSGLYPHBUDGETMAX / 2 + 1;
    for (int i = 0; i < 3; ++i) {
        cache->nEvictions = 1;
        KvCreditsUpdate();
    }
    EXPECT_EQ(credits->glyphBudget, kvCREDITSGLYPHBUDGETMAX);
}

TEST_F(LogosTest, ACreditsFontThatIsMissingIsReported) {
    // Deleted after SetUp has written it and before the font is opened, so that the open itself
    // fails.
    std::remove(folder.host("language/english/ui/fonts/credits.ini").c_str());
    EXPECT_EQ(KvCreditsOpen(), 0);
    EXPECT_TRUE(boxed("Error in KvCreditsOpen - could not create font"));
    EXPECT_EQ(_kvCreditsState()->open, 0);
}

TEST_F(LogosTest, AKeyInTheStillPicturesHoldStartsItsFadeOut) {
    ASSERT_EQ(_kvLogoSceneCreate(), 1);
    BaRaster* picture = BaRasterCreate(640, 480, 0, 0);
    ASSERT_NE(picture, nullptr);
    step = 10;
    clock = 0;
    uint32_t start = clock;
    // An undisturbed show returns 1 and takes 3000 ms: the hold of 2000 and two fades of 500. The
    // 100 ms of slack allow for the clock moving in steps.
    EXPECT_EQ(_kvLogoPictureShow(picture, 2000), 1);
    EXPECT_GE(clock - start, 3000u);
    EXPECT_LT(clock - start, 3100u);

    onTime = [](uint32_t now) {
        // The equality is met because the clock starts at 10000 and moves in steps of 10. 1500 ms
        // in is 1000 ms into the hold, and the key is released at once, so a short press must be
        // enough.
        if (now == 10000 + 1500) {
            PiKeyboardKeyDown(piKEYENTER);
            PiKeyboardKeyUp(piKEYENTER);
        }
    };
    clock = 10000;
    start = clock;
    // A show that a key cuts short returns 0, so the caller can tell it from one that ran its
    // time.
    EXPECT_EQ(_kvLogoPictureShow(picture, 2000), 0);
    EXPECT_GE(clock - start, 1500u + 500u) << "the fade-out runs whole";
    EXPECT_LT(clock - start, 1500u + 600u) << "from the key on";
    BaRasterDestroy(picture);
}

TEST_F(LogosTest, TheStartUpLogosPlayTheAnimationAndAKeyEndsIt) {
    // The whole "VOSK" animation; the last frame is grabbed from the screen.
    static BaImage* grabbed = nullptr;
    // A static keeps its value from one run of the test to the next, and the callback below grabs
    // only while it is null.
    grabbed = nullptr;
    onTime = [](uint32_t) {
        KvLogoScene* scene = _kvLogoScene();
        // The count reaches this value on the last frame of the second animation. The copy has to
        // be made inside the callback, because the scene and its screen are gone once the play
        // returns.
        if (!grabbed && _kvLogoStats()->framesShown == 2 * ktINTROFRAMES && scene->screen) {
            grabbed = BaImageCreate(640, 480, 32);
            BaImageCreatePixels(grabbed);
            BaImageCopyFromRaster(grabbed, scene->screen, 0);
        }
    };
    const char* error = nullptr;
    ASSERT_EQ(KtIntroAnimationsWrite(root.c_str(), &error), 1) << error;
    step = 1;
    // With reporting on and a sound file missing, the play must neither exit nor leave the
    // reporting switch changed.
    ReportFileErrors();
    std::remove(folder.host("misc/NORV.WAV").c_str());  // missing files are not fatal
    _zrgGGlobals.bRetailVersion = 1;
    EXPECT_EQ(KvIntroLogosPlay(), 1);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(ZrFileErrorReportGet(), 1) << "reporting is put back";
    StopReporting();
    KvLogoStats* stats = _kvLogoStats();
    EXPECT_EQ(stats->framesShown, 2 * ktINTROFRAMES) << "NORV, then VOSK";
    EXPECT_EQ(stats->keyEnded, 0);
    EXPECT_EQ(stats->jingleVolume, -100);
    EXPECT_EQ(_kvLogoScene()->camera, nullptr) << "the scene is gone";
    ASSERT_NE(grabbed, nullptr);
    const std::string sun = folder.host("last.ras");
    ASSERT_EQ(BaImageWrite(grabbed, sun.c_str()), 1);
    BaImageDestroy(grabbed);
    grabbed = nullptr;
    BaImageSetPath("");
    BaImage* last = BaImageRead(sun.c_str());
    ASSERT_NE(last, nullptr);
    // Steps down by the stride in bytes and then across in whole colours, which is right only for
    // an image of 32 bits per pixel. It reads from last, so the samples are copied out before that
    // image is destroyed.
    const auto at = [last](int32_t x, int32_t y) {
        return reinterpret_cast<const BaColour*>(last->pixels + size_t(y) * size_t(last->stride))[x];
    };
    // The bar of the last frame (gold), the odd rows black, the sky dark.
    const BaColour bar = at(20, 404), odd = at(20, 405), sky = at(20, 20);
    EXPECT_GT(bar.red, 200);
    EXPECT_GT(bar.green, 140);
    EXPECT_LT(bar.blue, 90);
    EXPECT_LT(odd.red + odd.green + odd.blue, 30);
    EXPECT_LT(sky.red, 40);
    BaImageDestroy(last);

    // A key a few frames in ends the animation at once.
    onTime = [](uint32_t now) {
        if (now == 200) PiKeyboardKeyDown(piKEYENTER);
    };
    // Back to 0, so that the new callback's 200 ms is reached again.
    clock = 0;
    _zrgGGlobals.bRetailVersion = 0;
    EXPECT_EQ(KvIntroLogosPlay(), 1);
    EXPECT_EQ(stats->keyEnded, 1);
    // The first run left 2 * ktINTROFRAMES in this counter, so a count of 3 to 5 also shows that a
    // play starts counting afresh.
    EXPECT_GE(stats->framesShown, 3);
    EXPECT_LE(stats->framesShown, 5);
    EXPECT_EQ(stats->jingleVolume, -100) << "the jingle still fades";
}

}  // namespace
