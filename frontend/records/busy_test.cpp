/*
 * Tests the busy display and the medal pictures on a headless device, with plain coloured bitmaps
 * written for each test. BusyTest sets up the device, the raster services and a clock that moves
 * only when a test changes gClock; MedalTest adds medal pictures and a camera raster of its own as
 * the drawing target. Checks read the state struct for counts and widths and single pixels for
 * what was drawn, so the colours are chosen to be told apart. Teardown closes the overlays before
 * the device stops, since their rasters depend on it.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "frontend/menus/menudata.h"
#include "frontend/testing/menu_screens.h"
#include "frontend/testing/records_testing.h"
#include "host/video/video.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"
#include "race/app/globals.h"
#include "tools/images/bmpfile.h"
#include "ui/core/ui.h"
#include "world/descriptions/descriptions.h"
#include "world/track/trackdesc.h"

namespace {

using frtest::boxes;

// Strong red with little green; BarAt tells it from the blue background by these two channels.
constexpr BaColour kBar{250, 10, 10, 255};

uint32_t gClock = 0;
int32_t clockHandler(int32_t event, void* data, void*, int32_t) {
    // Answers only the time event and ignores the others.
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = gClock;
    return 0;
}

BaRaster* createRaster(int32_t w, int32_t h, int32_t depth, int32_t flags) {
    return BaRasterCreate(w, h, depth, uint32_t(flags));
}
int destroyRaster(BaRaster* raster) { return BaRasterDestroy(raster); }

struct BusyTest : frtest::RecordsTest {
    BaDevice* device = nullptr;

    void SetUp() override {
        // Has to be set before the drivers are reset and the device opens, so that no window is
        // needed.
        setenv("KESTOVA_VIDEO", "headless", 1);
        HvDriversReset();
        frtest::RecordsTest::SetUp();
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
        static const PsServices services = {createRaster, destroyRaster};
        PsSetServices(&services);
        PiSetEventHandler(clockHandler);
        gClock = 0;
        // Frames differ in red, 16 up to 240, and share the green 200 that the animation test
        // looks for.
        for (int i = 1; i <= 15; ++i)
            Picture("Overlays/back" + Number(i) + ".bmp", 65, 66, {uint8_t(16 * i), 200, 0, 255});
        Picture("Overlays/busyback.bmp", 640, 480, {0, 0, 90, 255});
        // 201 wide leaves 200 steps of width, so with 100 expected ticks each tick adds 2 pixels.
        Picture("Overlays/bar.bmp", 201, 16, kBar);
        Picture("Overlays/barm.bmp", 201, 16, {255, 255, 255, 255});
        KvOverlayBusySetAnimationMode(0);
    }
    void TearDown() override {
        KvOverlayBusyClose();
        // The mode is global and a close keeps it, so the animated default is put back for later
        // tests.
        KvOverlayBusySetAnimationMode(1);
        PiSetEventHandler(nullptr);
        PsSetServices(nullptr);
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        frtest::RecordsTest::TearDown();
        HvDriversReset();
    }
    static std::string Number(int i) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", i);
        return text;
    }
    void Picture(const std::string& name, int32_t w, int32_t h, BaColour colour) {
        BaImage* image = BaImageCreate(w, h, 32);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(BaImageCreatePixels(image), 1);
        for (int32_t y = 0; y < h; ++y) {
            // Rows are found by the stride, which may be larger than the width times four bytes.
            auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
            for (int32_t x = 0; x < w; ++x) row[x] = colour;
        }
        EXPECT_EQ(KtBmpWriteFile(folder.host(name).c_str(), image), 1) << name;
        BaImageDestroy(image);
    }
    bool BarAt(int32_t x) {
        BaColour c{};
        // The bar is drawn at y 432 and is 16 high, so 440 lies in its middle.
        EXPECT_EQ(BaRasterReadPixel(&c, _kvOverlayBusyState()->screen, x, 440), 1);
        return c.red > 200 && c.green < 60;
    }
};

TEST_F(BusyTest, TheBarGrowsWithTheTicksUpToItsWidth) {
    ASSERT_EQ(KvOverlayBusyOpen(), 1);
    KvOverlayBusy* busy = _kvOverlayBusyState();
    ASSERT_NE(busy->screen, nullptr);
    EXPECT_EQ(busy->active, 0);
    // Start ticks once itself, with a width of 0, so nothing is drawn yet. No track is listed,
    // which gives the default of 100.
    KvOverlayBusyStart();  // tick 0
    EXPECT_EQ(busy->expected, 100);
    EXPECT_EQ(busy->counter, 0);
    EXPECT_FALSE(BarAt(385));
    const struct {
        int tick;
        int32_t width;
    } steps[] = {{1, 2}, {99, 198}, {100, 200}, {101, 200}, {150, 200}};
    int tick = 0;
    for (const auto& step : steps) {
        while (tick < step.tick) {
            KvOverlayBusyTick();
            ++tick;
        }
        EXPECT_EQ(busy->counter, step.width) << "tick " << step.tick;
    }
    EXPECT_EQ(busy->ticks, 100);
    // 150 ticks from the loop and the one of Start; the total is not capped as ticks is.
    EXPECT_EQ(busy->totalTicks, 151);
    // Each draw is shown (the display flips), so the buffer read back holds
    // one of the last few widths.
    EXPECT_TRUE(BarAt(385));
    // At full width the bar covers x 385 to 584, so 575 is inside and 585 just outside.
    EXPECT_TRUE(BarAt(385 + 190));
    EXPECT_FALSE(BarAt(385 + 200));
    EXPECT_FALSE(BarAt(384));

    // Stopped, ticks change nothing.
    KvOverlayBusyStop();
    KvOverlayBusyTick();
    // A debug message must not move the bar either while it is stopped.
    ZrDebugMessage("a step");
    EXPECT_EQ(busy->totalTicks, 151);
}

TEST_F(BusyTest, TheTrackLoadingCountScalesTheBarAndTheLastRunIsRecorded) {
    static ZrTrackDesc track{};
    track = ZrTrackDesc{};
    std::strcpy(track.header.sName, "meadow");
    ZrDescList* list = ZrTrackDescGetList();
    // The head is kept so that the list can be put back; until then it is a ring with this one
    // track.
    const ZrDescList saved = *list;
    list->lhDescs.next = list->lhDescs.prev = &track.header.link;
    track.header.link.next = track.header.link.prev = &list->lhDescs;
    // Written with a capital, unlike the description's name, so finding the track shows that case
    // does not matter.
    std::strcpy(gdGCurrentGameData.sTrackName, "Meadow");

    ASSERT_EQ(KvOverlayBusyOpen(), 1);
    KvOverlayBusy* busy = _kvOverlayBusyState();
    for (int32_t count : {0, -5}) {
        track.menuData.loadingCount = count;
        KvOverlayBusyStart();
        EXPECT_EQ(busy->expected, 100) << count;
        KvOverlayBusyTick();
        // Start's own tick draws nothing; the next gives 1 x 200 / 100 = 2, which shows the
        // fallback scale in use.
        EXPECT_EQ(busy->counter, 2);
    }
    track.menuData.loadingCount = 250;
    KvOverlayBusyStart();
    EXPECT_EQ(busy->expected, 250);
    for (int i = 0; i < 249; ++i) KvOverlayBusyTick();
    EXPECT_EQ(busy->counter, 199);  // 249 x 200 / 250
    KvOverlayBusyTick();
    // The tick with 250 counted reaches the full 200.
    EXPECT_EQ(busy->counter, 200);
    KvOverlayBusyStop();
    KvOverlayBusyRecordTicks();
    // One tick from Start, 249 from the loop and one more make 251, one above the 250 the bar was
    // scaled by.
    EXPECT_EQ(track.menuData.loadingCount, 251);

    *list = saved;
    gdGCurrentGameData.sTrackName[0] = '\0';
}

TEST_F(BusyTest, AnimationStepsAFrameAfterTheInterval) {
    ASSERT_EQ(KvOverlayBusyOpen(), 1);
    KvOverlayBusy* busy = _kvOverlayBusyState();
    KvOverlayBusySetAnimationMode(1);
    // Further from 0 than the interval, so the tick inside Start already draws the first frame.
    gClock = 1000;
    KvOverlayBusyStart();
    EXPECT_EQ(busy->counter, 1);
    gClock += 133;
    KvOverlayBusyTick();
    EXPECT_EQ(busy->counter, 1);  // not more than 133 ms
    gClock += 1;
    KvOverlayBusyTick();
    EXPECT_EQ(busy->counter, 2);
    // 14 steps from frame 2: 13 reach frame 15 and the last one wraps round.
    for (int frame = 3; frame <= 16; ++frame) {
        gClock += 134;
        KvOverlayBusyTick();
    }
    EXPECT_EQ(busy->counter, 1);  // the 15th is followed by the first
    BaColour c{};
    // Frames are 65 x 66 at (575, 414), so (580, 420) lies just inside. The background has no
    // green at all.
    ASSERT_EQ(BaRasterReadPixel(&c, busy->screen, 580, 420), 1);
    EXPECT_GT(c.green, 150);  // a frame, not the background
}

TEST_F(BusyTest, ChunkTrafficTicksAndStillReachesItsHandlers) {
    ASSERT_EQ(KvOverlayBusyOpen(), 1);
    KvOverlayBusy* busy = _kvOverlayBusyState();
    KvOverlayBusyStart();
    // Not zero, because Start has ticked once already.
    const int32_t before = busy->totalTicks;

    BaDatabase* database = BaDatabaseCreate("probe");
    ASSERT_NE(frtest::MakeTable(database, "t", {"a"}, {}), nullptr);
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(BaChunkWrite(out, baCHUNKDATABASE, database, 0), 1);
    BaMemoryDescriptor bytes{};
    BaStreamClose(out, &bytes);
    BaDatabaseDestroy(database);
    // Writing one chunk is one tick.
    EXPECT_EQ(busy->totalTicks, before + 1);

    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &bytes);
    ASSERT_NE(in, nullptr);
    BaDatabase* back = nullptr;
    ASSERT_EQ(BaChunkFind(in, baCHUNKDATABASE), 1);
    EXPECT_EQ(BaChunkRead(in, baCHUNKDATABASE, &back, 0), 1);
    BaStreamClose(in, nullptr);
    BaMemoryFree(bytes.buffer);
    // Finding and reading the chunk add a single tick between them.
    EXPECT_EQ(busy->totalTicks, before + 2);
    ASSERT_NE(back, nullptr);
    // The table came back, so the chunk's own handler ran after the hook.
    EXPECT_NE(BaDatabaseFindTable(back, "t"), nullptr);
    BaDatabaseDestroy(back);

    KvOverlayBusyClose();
    BaDatabase* again = BaDatabaseCreate("probe");
    BaStream* more = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    BaChunkWrite(more, baCHUNKDATABASE, again, 0);
    BaStreamClose(more, &bytes);
    BaMemoryFree(bytes.buffer);
    BaDatabaseDestroy(again);
    EXPECT_EQ(busy->totalTicks, before + 2);  // the hooks are gone
}

TEST_F(BusyTest, AMissingPictureFailsTheOpenWithNothingKept) {
    // A path set by the caller, which the open has to restore even when it fails.
    BaImageSetPath("keep\\");
    // Each file fails the open at another stage: among the frames, at the background after all
    // frames, and at the bar's mask after both.
    for (const char* missing : {"Overlays/back009.bmp", "Overlays/barm.bmp", "Overlays/busyback.bmp"}) {
        const std::string kept = folder.contents(missing);
        ASSERT_EQ(std::remove(folder.host(missing).c_str()), 0);
        EXPECT_EQ(KvOverlayBusyOpen(), 0) << missing;
        KvOverlayBusy* busy = _kvOverlayBusyState();
        for (BaRaster* frame : busy->frames) EXPECT_EQ(frame, nullptr);
        EXPECT_EQ(busy->background, nullptr);
        EXPECT_EQ(busy->bar, nullptr);
        EXPECT_EQ(busy->screen, nullptr);
        EXPECT_STREQ(BaImageGetPath(), "keep\\");
        // Put back so that the next pass fails for its own missing file alone.
        ASSERT_TRUE(folder.makeFile(missing, kept));
    }
    EXPECT_TRUE(boxes().empty());  // the application open shows its own
    ASSERT_EQ(KvOverlayBusyOpen(), 1);
}

// ---------------------------------------------------------------- medals

struct MedalTest : BusyTest {
    // Indexed by level - 1. Red and green differ between the levels by far more than the tolerance
    // in LevelAt.
    static constexpr BaColour kMetal[3] = {{200, 100, 40, 255}, {180, 180, 190, 255}, {250, 210, 20, 255}};
    void SetUp() override {
        BusyTest::SetUp();
        for (int level = 1; level <= 3; ++level) {
            Picture("Overlays/medal" + std::to_string(level) + ".bmp", 40, 40, kMetal[level - 1]);
            Picture("Overlays/medal" + std::to_string(level) + "m.bmp", 40, 40, {255, 255, 255, 255});
        }
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_NE(screen, nullptr);
        // Medals draw into the current target, so this raster stays pushed for the whole test and
        // is popped before it is destroyed.
        ASSERT_EQ(BaRasterPushTarget(screen), 1);
    }
    void TearDown() override {
        KvMedalsAppClose();
        UiClose();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
        BusyTest::TearDown();
    }
    // The medal level drawn with its top left corner at (x, y), 0 for none.
    int LevelAt(int32_t x, int32_t y) {
        // Reads the middle of a 40 x 40 medal. The tolerance allows for colours rounded by a
        // raster with fewer bits per channel, and a cleared pixel matches no level.
        BaColour c{};
        EXPECT_EQ(BaRasterReadPixel(&c, screen, x + 20, y + 20), 1);
        for (int level = 1; level <= 3; ++level)
            if (std::abs(c.red - kMetal[level - 1].red) < 9 && std::abs(c.green - kMetal[level - 1].green) < 9)
                return level;
        return 0;
    }
    void Clear() { BaRasterClear(0); }
    BaRaster* screen = nullptr;
};

TEST_F(MedalTest, PicturesOpenWholeOrNotAtAll) {
    BaImageSetPath("keep\\");
    const std::string kept = folder.contents("Overlays/medal3m.bmp");
    // The last file to go missing, so the medals read before it must be released again. The
    // message names the picture, not its mask.
    ASSERT_EQ(std::remove(folder.host("Overlays/medal3m.bmp").c_str()), 0);
    EXPECT_EQ(KvMedalsAppOpen(), 0);
    EXPECT_TRUE(boxes().size() == 1 && boxes()[0] == "Error in KvMedalsOpen - unable to read raster=medal3.bmp \n");
    for (int level = 1; level <= 3; ++level) EXPECT_EQ(KvMedalsGetRaster(level), nullptr);
    EXPECT_STREQ(BaImageGetPath(), "keep\\");
    ASSERT_TRUE(folder.makeFile("Overlays/medal3m.bmp", kept));
    ASSERT_EQ(KvMedalsAppOpen(), 1);
    EXPECT_STREQ(BaImageGetPath(), "keep\\");

    for (int level = 0; level <= 3; ++level) {
        // Without a clear, level 0 would still show the medal of an earlier pass.
        Clear();
        KvMedalsRender(level);
        EXPECT_EQ(LevelAt(274, 50), level);
    }
    KvMedalsRender(4);  // no picture: nothing drawn, nothing read out of range
}

TEST_F(MedalTest, TheCourseScreenShowsTheSelectedCoursesMedalsOfItsDirection) {
    ASSERT_EQ(KvMedalsAppOpen(), 1);
    ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
    UiObj* application = UiObjCreate(uiCLASSBASE, nullptr);
    ASSERT_NE(application, nullptr);
    ASSERT_EQ(KvMedalsOpen(application), 1);
    UiObj* medals = application->opChild;
    ASSERT_NE(medals, nullptr);
    EXPECT_EQ(medals->pProc, _kvMedalsProc);

    static ZrTrackDesc course{};
    course = ZrTrackDesc{};
    // Forward and reverse alternate for each difficulty: forward takes entries 0, 2 and 4, which
    // are 1, 2, 3, and reverse takes 1, 3 and 5, which are 0, 3, 1.
    const int32_t levels[6] = {1, 0, 2, 3, 3, 1};
    std::memcpy(course.menuData.medals, levels, sizeof levels);
    // The menus' course screen: its counter on the listed course and its
    // direction button; the course a track description of the list.
    frtest::MenuScreens screens;
    screens.add(kvSCREENCOURSE, uiCLASSCOUNT, 8);
    UiButton* direction = reinterpret_cast<UiButton*>(screens.add(kvSCREENCOURSE, uiCLASSONOFFBUTTON, 24, nullptr, 2));
    ASSERT_NE(direction, nullptr);
    ZrTrackDescMenuData entry{};
    // The menu entry and the description are tied together by this name alone.
    std::strcpy(entry.descName, "mycourse");
    KvMenuSelectionLists* lists = KvMenuListsGet();
    *lists = KvMenuSelectionLists{};
    lists->courses[0] = &entry;
    lists->numCourses = 1;
    std::strcpy(course.header.sName, "mycourse");
    ZrDescList* tracks = ZrTrackDescGetList();
    // A failed assertion returns from the test at once. The destructor still runs then and keeps
    // the global lists from pointing at the local entry and this course.
    struct Restore {
        ZrDescList* tracks;
        BaLink head;
        ~Restore() {
            tracks->lhDescs = head;
            *KvMenuListsGet() = KvMenuSelectionLists{};
        }
    } restore{tracks, tracks->lhDescs};
    tracks->lhDescs.next = tracks->lhDescs.prev = &course.header.link;
    course.header.link.next = course.header.link.prev = &tracks->lhDescs;

    struct Case {
        uint32_t mode, reverse;
        int expected[3];
    };
    // The same course shows medals in the arcade mode only; the zeros prove the mode check, as
    // forward medals exist.
    const Case cases[] = {
        {kvGAMEMODEARCADE, 0, {1, 2, 3}},
        {kvGAMEMODEARCADE, 1, {0, 3, 1}},
        {kvGAMEMODETIMETRIAL, 0, {0, 0, 0}},
        {kvGAMEMODEDEMO, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Clear();
        gdGCurrentGameData.gmGameMode = c.mode;
        direction->nState = int32_t(c.reverse);
        // Handling this message copies the button's state into the game data and draws the medals
        // for that direction.
        EXPECT_EQ(UiObjSend(medals, 200, 0, nullptr), 0);
        EXPECT_EQ(gdGCurrentGameData.bTrackReverseMode, c.reverse);
        // The three medals stand 98 apart, at x 175, 273 and 371.
        for (int d = 0; d < 3; ++d) EXPECT_EQ(LevelAt(175 + 98 * d, 315), c.expected[d]) << c.mode << " " << d;
    }
    // A course the player may not race shows none.
    course.database = BaDatabaseCreate("locked");
    BaDbTable* access = frtest::MakeTable(course.database, "access", {"feature", "state", "comparison"}, {"value"});
    // The player does not meet the rule, so the course is locked.
    ASSERT_TRUE(frtest::AddRow(access, {{"feature", "ACCESSABLE"}, {"state", "KEY"}, {"comparison", ">"}, {"value", 0}}));
    Clear();
    // Arcade and forward drew a medal here before, so an empty place can only come from the lock.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
    direction->nState = 0;
    UiObjSend(medals, 200, 0, nullptr);
    EXPECT_EQ(LevelAt(175, 315), 0);
    BaDatabaseDestroy(course.database);
    // The messages above wrote this global, so it is set back for other tests.
    gdGCurrentGameData.bTrackReverseMode = 0;

    // A missing parent is refused with a message box.
    EXPECT_EQ(KvMedalsOpen(nullptr), 0);
    EXPECT_TRUE(boxed("Error in KvMedalsOpen - unable to create medal ui object"));
    UiDestroyHierarchy(application);
}

}  // namespace
