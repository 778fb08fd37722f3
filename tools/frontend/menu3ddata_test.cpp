// The menus' data from the sample data set: the settings file, the lists
// and the six carousels built from the sample track, bikes and riders, the
// banner and each carousel drawn into the menus' rasters.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/carousel.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuopen.h"
#include "frontend/records/records.h"
#include "frontend/testing/menu_screens.h"
#include "frontend/testing/records_testing.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "tools/bikes/samplebike.h"
#include "tools/frontend/menu3ddata.h"
#include "tools/frontend/recordsdata.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

// The time the carousels are given in place of a real clock, so the tests decide how much passes
// between two frames.
uint32_t gClock = 1000;
uint32_t fakeClock() { return gClock; }
KvBanner* gBanner = nullptr;
// At file scope because the lambdas handed to KvSpinnySetSingle capture nothing.
int32_t gReverse = 0;

// Gives each test a complete sample data set on disk with the description lists, the menus and a
// banner open on it. SetUp stops short of KvMenusDataRebuild, so a test can change files or
// descriptions first and then build from them.
struct MenuDataSampleTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;
    // The counters of the course, bike, rider and lobby screens the
    // rebuild sets the maxima of.
    std::unique_ptr<frtest::MenuScreens> screens;

    // The order matters: the files are written first, then the install settings are read, the
    // descriptions opened, and last the menus and the banner. A failed ASSERT leaves SetUp at
    // once; the test body is then skipped, but TearDown still runs.
    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata", "uidata/riders"})
            ASSERT_TRUE(folder.makeFolder(f));
        // The slash is needed because KtMenu3dDataWrite joins folder and file name by plain
        // concatenation.
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1) << error;
        ASSERT_EQ(KtSampleBikeWriteArchive(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtSecondBikeWriteArchive(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtSecondRiderWriteArchive(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtMenu3dDataWrite(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << error;
        // The install settings name the temporary folder, so they are read before the description
        // lists are opened.
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        ZrWorldSeamsInstall();
        ASSERT_EQ(ZrTexDictionaryOpen(), 1);
        ASSERT_EQ(ZrBikeDescOpen(), 1);
        ASSERT_EQ(ZrRiderDescOpen(), 1);
        ASSERT_EQ(ZrTrackDescOpen(), 1);
        // These globals outlive a test, so they are put back to their starting values here.
        gClock = 1000;
        gReverse = 0;
        _kvSpinnySetClock(fakeClock);
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
        screens = std::make_unique<frtest::MenuScreens>();
        // The counters whose maxima the first test checks. It expects each to be one less than the
        // length of its list: 0 for the single track and 1 for two bikes or riders.
        for (const auto& [screen, id] : {std::pair{kvSCREENCOURSE, 8}, {kvSCREENBIKE, 8}, {kvSCREENRIDER, 8},
                                         {kvSCREENNET, 75}, {kvSCREENNET, 87}})
            screens->add(screen, uiCLASSCOUNT, id);
        gBanner = KvBannerCreate();
        ASSERT_NE(gBanner, nullptr);
        // The menus are given the banner before their data opens; the fixture keeps it and
        // destroys it in TearDown.
        _kvMenusBannerSet(gBanner);
        ASSERT_EQ(KvMenusDataOpen(), 1);
    }
    // Takes things down against the order of SetUp. The carousels go before the banner whose
    // rasters they draw into, and the menus let go of the banner before it is destroyed.
    void TearDown() override {
        KvMenuListsClose();
        KvSpinnyDestroyAll();
        KvRewardClose();
        _kvMenusBannerSet(nullptr);
        KvBannerDestroy(&gBanner);
        screens.reset();
        UiClose();
        // The rider test sets this global to 1, which would otherwise carry over into the next
        // test.
        psGPlayerSettings.bGender = 0;
        _kvSpinnySetClock(nullptr);
        ZrTrackDescClose();
        ZrRiderDescClose();
        ZrBikeDescClose();
        ZrTexDictionaryClose();
        ZrAppSeamsReset();
        ToolsFixture::TearDown();
    }

    // Pixels of the menus' screen (one in 16) that are not black.
    int32_t lit() {
        // Every fourth pixel both ways makes 160 x 120 = 19200 samples, the highest count
        // possible.
        int32_t n = 0;
        for (int32_t y = 0; y < 480; y += 4)
            for (int32_t x = 0; x < 640; x += 4) {
                // The three channels are joined with OR, so one channel above 8 is enough to
                // count, while black and nearly black pixels are not.
                BaColour c{};
                if (BaRasterReadPixel(&c, gBanner->raster, x, y) && (c.red | c.green | c.blue) > 8) ++n;
            }
        return n;
    }
    void clear() {
        // Each push is matched by a pop, so the raster that was the target before is the target
        // again afterwards.
        ASSERT_EQ(BaRasterPushTarget(gBanner->raster), 1);
        BaRasterClear(0);
        BaRasterPopTarget();
        // The depth raster gets its highest value, so that depths left from an earlier draw don't
        // hide the next model.
        if (BaRasterPushTarget(gBanner->zRaster)) {
            BaRasterClear(0xFFFFFFFFu);
            BaRasterPopTarget();
        }
    }
    // One whole frame: time moves on by 40, the new frame is announced and the carousel drawn.
    // Without KvSpinnyNewFrame a second draw would be ignored, as the next test shows.
    void frame(int32_t index) {
        gClock += 40;
        KvSpinnyNewFrame();
        KvSpinnyRender(index);
    }
};

// Follows the rebuild from the list lengths through the counters and carousels to the pixels on
// the screen. It relies on the one track, two bikes and two riders that SetUp wrote.
TEST_F(MenuDataSampleTest, TheRebuildMakesTheListsAndTheSixCarousels) {
    ASSERT_EQ(KvMenusDataRebuild(), 1);
    KvMenuSelectionLists* lists = KvMenuListsGet();
    ASSERT_EQ(lists->numCourses, 1);
    ASSERT_EQ(lists->numBikes, 2);
    ASSERT_EQ(lists->numRiders, 2);
    // The find functions count from 1 while the arrays count from 0: the second bike is found at 2
    // and stands in bikes[1].
    EXPECT_EQ(KvCourseListFind(ktSAMPLETRACKNAME), 1);
    EXPECT_EQ(KvBikeListFind(ktSECONDBIKENAME), 2);
    EXPECT_NE(KvRiderListFind(ktSECONDRIDERNAME), KvRiderListFind(ktSAMPLERIDERNAME));
    EXPECT_EQ(lists->bikes[0]->accessible, 1u);
    EXPECT_EQ(lists->bikes[0]->modified, 0u);
    EXPECT_EQ(lists->bikes[1]->accessible, 0u);  // no medal of the track yet
    EXPECT_EQ(lists->bikes[1]->modified, 1u);
    // The screens' counters run over the lists.
    for (const auto& [screen, id, maximum] : {std::tuple{kvSCREENCOURSE, 8, 0}, {kvSCREENBIKE, 8, 1},
                                              {kvSCREENRIDER, 8, 1}, {kvSCREENNET, 75, 0}, {kvSCREENNET, 87, 1}})
        EXPECT_EQ(frtest::MenuScreens::count(screen, id)->nMax, maximum) << screen << " " << id;

    // 28 is the 26 letters with the space and the edit mark. Two bikes and two riders give 2, and
    // the one track gives 1.
    const int32_t counts[kvSPINNYCOUNT] = {28, 2, 2, 2, 1, 0};
    for (int32_t n = 0; n < kvSPINNYCOUNT; ++n) {
        ASSERT_NE(KvSpinnyGet(n), nullptr) << n;
        EXPECT_EQ(KvSpinnyGet(n)->count, counts[n]) << n;
    }
    // The locked bike wears the grey look: untextured, blue-grey.
    BaClump* dart = KvSpinnyGet(kvSPINNYBIKES)->model[1];
    BaAtomic* atomic = BaClumpGetFirstAtomic(dart);
    ASSERT_NE(atomic, nullptr);
    // Needed before triangles[0] is read; that first triangle's material stands for the look of
    // the model.
    ASSERT_GT(atomic->geometry->numTriangles, 0);
    BaMaterial* material = atomic->geometry->triangles[0].material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, nullptr);
    const BaColour* colour = &material->colour;
    EXPECT_EQ(colour->red, 64);
    EXPECT_EQ(colour->green, 115);
    EXPECT_EQ(colour->blue, 148);

    // The banner fills the screen; each carousel draws its chosen model.
    KvBannerUpdate(gBanner);
    clear();
    KvBannerRender(gBanner);
    // More than 15000 of the 19200 samples, a good three quarters of the screen.
    EXPECT_GT(lit(), 15000);
    // The screen is cleared before each draw, so pixels of the carousel before can't pass for this
    // one's. More than 20 samples only shows that something was drawn.
    for (int32_t n : {kvSPINNYLETTERS, kvSPINNYMALE, kvSPINNYBIKES, kvSPINNYTRACKS}) {
        clear();
        frame(n);
        EXPECT_GT(lit(), 20) << n;
    }
    clear();
    // The steps of frame() by hand, because the combined carousel has a render call of its own
    // that takes no index.
    gClock += 40;
    KvSpinnyNewFrame();
    KvSpinnyRenderCombined();
    ASSERT_NE(KvSpinnyGet(kvSPINNYCOMBINED), nullptr);
    EXPECT_EQ(KvSpinnyGet(kvSPINNYCOMBINED)->count, 1);
    EXPECT_GT(lit(), 20);
    // Any other carousel's draw puts the shared bike geometry back.
    frame(kvSPINNYBIKES);
    // After another carousel's draw the combined one is gone altogether, not merely empty.
    EXPECT_EQ(KvSpinnyGet(kvSPINNYCOMBINED), nullptr);

    // The settings file is the real one.
    ASSERT_EQ(KvMenusDataClose(), 1);
}

// Goes through the rules of drawing in turn: one draw a frame, the spin of the tracks, the single
// look, the change between the two rider carousels, and a carousel that returns after being out of
// view. Later steps use the state earlier ones leave.
TEST_F(MenuDataSampleTest, OneCarouselAFrameAndRidersSwapWithoutASnap) {
    ASSERT_EQ(KvMenusDataRebuild(), 1);
    KvCarousel* bikes = KvSpinnyGet(kvSPINNYBIKES);
    KvCarousel* tracks = KvSpinnyGet(kvSPINNYTRACKS);
    // Only the first request of a frame draws.
    KvSpinnyNewFrame();
    KvSpinnyRender(kvSPINNYBIKES);
    const float trackSpin = tracks->spin;
    // A value the spin would not take by itself: had the second request drawn, it would have been
    // overwritten. The real spin is put back afterwards.
    tracks->spin = 123.0f;
    KvSpinnyRender(kvSPINNYTRACKS);
    EXPECT_EQ(tracks->spin, 123.0f);
    tracks->spin = trackSpin;

    // Tracks spin by their "menu_rotat", backwards in reverse.
    reinterpret_cast<ZrTrackDesc*>(ZrDescListFirst(ZrTrackDescGetList()))->menuRotation = 0.5f;
    // The rebuild brings the changed menuRotation into the carousels.
    ASSERT_EQ(KvMenusDataRebuild(), 1);
    KvSpinnySetSingle(kvSPINNYTRACKS, [] { return gReverse; }, 0);
    // The 0.5 of the description is scaled by 20. With gReverse at 1 the same value turns
    // negative.
    EXPECT_FLOAT_EQ(_kvSpinnySpinFor(kvSPINNYTRACKS), 10.0f);
    gReverse = 1;
    EXPECT_FLOAT_EQ(_kvSpinnySpinFor(kvSPINNYTRACKS), -10.0f);
    // The draw stores the spin in the carousel, where it can be read back.
    frame(kvSPINNYTRACKS);
    EXPECT_FLOAT_EQ(KvSpinnyGet(kvSPINNYTRACKS)->spin, -10.0f);
    // gReverse is still 1 here, and the bikes take no notice of it.
    EXPECT_FLOAT_EQ(_kvSpinnySpinFor(kvSPINNYBIKES), 40.0f);
    // The single look moves the camera.
    KvSpinnySetSingle(kvSPINNYTRACKS, [] { return gReverse; }, 1);
    // Fetched again, since the pointer was taken before the second rebuild.
    tracks = KvSpinnyGet(kvSPINNYTRACKS);
    EXPECT_EQ(tracks->single, 1u);
    EXPECT_FLOAT_EQ(tracks->cameraHeight, 3.0f);
    EXPECT_FLOAT_EQ(tracks->cameraOffset, -2.65f);

    // Riders: both carousels take the selection; the gender switch keeps the pose.
    KvCarousel* male = KvSpinnyGet(kvSPINNYMALE);
    KvCarousel* female = KvSpinnyGet(kvSPINNYFEMALE);
    frame(kvSPINNYMALE);
    ASSERT_EQ(KvSpinnySelect(kvSPINNYMALE, 1), 1);
    // The selection was made on the male carousel only, yet the female one has it too.
    EXPECT_EQ(female->selected, 1);
    frame(kvSPINNYMALE);
    frame(kvSPINNYMALE);
    const float halfway = _kvCarouselSelectedAngle(male);
    // The turn must still be under way here; once finished, both angles would be near 0 and the
    // comparison below would prove nothing.
    ASSERT_GT(std::fabs(halfway), 0.1f);
    psGPlayerSettings.bGender = 1;  // the settings' gender (no rider screen shown)
    // Not frame(), because the angle has to be read after the new frame begins and before the
    // draw.
    gClock += 40;
    KvSpinnyNewFrame();
    const float before = _kvCarouselSelectedAngle(male);
    // The male carousel is asked for, but the gender setting is now 1, and the female one must go
    // on from the angle the male one had.
    KvSpinnyRender(kvSPINNYMALE);
    EXPECT_NEAR(_kvCarouselSelectedAngle(female), before, 1e-3f);
    EXPECT_GT(std::fabs(_kvCarouselSelectedAngle(female)), 0.1f);

    // A carousel that comes back into view stands at its selection.
    bikes = KvSpinnyGet(kvSPINNYBIKES);
    ASSERT_EQ(KvSpinnySelect(kvSPINNYBIKES, 1), 1);
    // The selection has only started the turn.
    EXPECT_NE(bikes->turnRate, 0.0f);
    // The bikes are out of view for this frame, so the next draw of them must show the turn
    // finished, not carry it on.
    frame(kvSPINNYTRACKS);
    frame(kvSPINNYBIKES);
    EXPECT_EQ(bikes->turnRate, 0.0f);
    // The chosen slot, 1, faces straight ahead.
    EXPECT_NEAR(bikes->slotMatrix[1]->at.z, 1.0f, 1e-4f);
}

// Hides the second bike through its own access table, then checks that the list, the carousel and
// the name lookups agree on the one bike left.
TEST_F(MenuDataSampleTest, AHiddenBikeIsOffTheListAndTheCarousel) {
    auto* dart = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSECONDBIKENAME));
    ASSERT_NE(dart, nullptr);
    BaDbTable* access = BaDatabaseFindTable(dart->database, "access");
    ASSERT_NE(access, nullptr);
    // The bike is visible only with more than 0 medals. None has been won, so the condition is 0 >
    // 0 and fails.
    ASSERT_TRUE(frtest::AddRow(access, {{"feature", "VISIBLE"}, {"state", "MEADOWMEDALS"}, {"comparison", ">"},
                                        {"value", 0}}));
    // The new row takes effect through the rebuild, so it has to be added before it.
    ASSERT_EQ(KvMenusDataRebuild(), 1);
    EXPECT_EQ(KvMenuListsGet()->numBikes, 1);
    EXPECT_EQ(KvSpinnyGet(kvSPINNYBIKES)->count, 1);
    EXPECT_EQ(KvBikeListFind(ktSECONDBIKENAME), 1);  // not listed: the first bike
    char name[20];
    KvBikeListGetName(1, name);
    EXPECT_STREQ(name, ktSAMPLEBIKENAME);
    // Position 2 lies past the end of the list now and gives a fixed word.
    KvBikeListGetName(2, name);
    EXPECT_STREQ(name, "Invalid");
}

// Checks that a failed creation leaves nothing behind: no carousels, and the image path as it was.
TEST_F(MenuDataSampleTest, WithoutTheLettersTheCarouselsAreNotMadeAndThePathIsBack) {
    // One missing model out of the 28 is enough to fail the whole creation.
    ASSERT_EQ(std::remove((root + "uidata/3dfont/q.dff").c_str()), 0);
    // A recognisable path, so that the check below can tell it was restored.
    BaImageSetPath("before\\");
    // Called directly with the banner's rasters so that its own answer can be tested.
    EXPECT_EQ(KvSpinnyCreateAll(gBanner->raster, gBanner->zRaster), 0);
    EXPECT_STREQ(BaImageGetPath(), "before\\");
    // Bikes, tracks and riders are missing too, although their own data is complete.
    for (int32_t n = 0; n < kvSPINNYCOUNT; ++n) EXPECT_EQ(KvSpinnyGet(n), nullptr);
}

}  // namespace
