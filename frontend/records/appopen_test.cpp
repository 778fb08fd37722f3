// The application's data open and close on the sample data with the front
// end's records in the seams: a medal won survives a close and a new open.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "frontend/frontend_seams.h"
#include "frontend/testing/records_testing.h"
#include "host/video/video.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"
#include "race/app/globals.h"
#include "tools/bikes/samplebike.h"
#include "tools/frontend/recordsdata.h"
#include "tools/riders/samplerider.h"
#include "tools/kit/engine.h"
#include "tools/track/trackdata.h"
#include "tools/ui/uidata.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

// Adapts BaRasterCreate, which takes unsigned flags, to the signed parameter of the PsServices
// table.
BaRaster* createRaster(int32_t w, int32_t h, int32_t depth, int32_t flags) {
    return BaRasterCreate(w, h, depth, uint32_t(flags));
}
int destroyRaster(BaRaster* raster) { return BaRasterDestroy(raster); }

// Writes a complete sample installation into a temporary folder and points the program at it, so
// the test runs the real open and close on real files. Message boxes are collected instead of
// shown, from before the engine starts, and the test ends by requiring that there were none.
struct SampleDataTest : ::testing::Test {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        frtest::boxes().clear();
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) { frtest::boxes().push_back(text); };
        ZrFailurePlatformSet(&platform);
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        ASSERT_EQ(KtEngineStart(ktDISPLAYHEADLESS), 1);
        static const PsServices services = {createRaster, destroyRaster};
        PsSetServices(&services);
        PiSetEventHandler(PiEventDefaultHandler);
        // The folders exist before the writers run, and uidata comes before its own subfolder.
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata", "uidata/riders"}) folder.makeFolder(f);
        const char* error = nullptr;
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1) << error;
        ASSERT_EQ(KtSampleBikeWriteArchive(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtUiDataWrite(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << error;
        _zrInstallIniReadFrom(root.c_str());
        ZrWorldSeamsInstall();
        KvFrontendSeamsInstall();
    }
    void TearDown() override {
        PiSetEventHandler(nullptr);
        PsSetServices(nullptr);
        ZrAppSeamsReset();
        KtEngineStop();
        ZrFailurePlatformSet(nullptr);
        // The settings are global and outlive the fixture, so the name is cleared for the tests
        // that follow.
        std::memset(psGPlayerSettings.sName, 0, sizeof psGPlayerSettings.sName);
    }
};

TEST_F(SampleDataTest, AnArcadeWinOnMeadowIsAMedalAfterTheNextOpen) {
    std::strcpy(psGPlayerSettings.sName, "Winner");
    const int opened = ZrAppDataOpen();
    // An open that failed half way is closed before the assertion leaves the test, so its parts do
    // not stay behind.
    if (!opened) ZrAppDataClose();
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(KvStringResourcesLoaded());
    EXPECT_STREQ(KvStringResourcesGet(73), "EASY");
    // An entry without text reads as an empty string, not as null.
    EXPECT_STREQ(KvStringResourcesGet(100), "");
    EXPECT_NE(_kvOverlayBusyState()->screen, nullptr);
    // The busy display is still active when the open returns; the open does not stop it.
    EXPECT_EQ(_kvOverlayBusyState()->active, 1);
    for (int level = 1; level <= 3; ++level) EXPECT_NE(KvMedalsGetRaster(level), nullptr);
    ZrTrackDesc* meadow = ZrTrackDescFind("meadow");
    ASSERT_NE(meadow, nullptr);

    int32_t access[4] = {};
    EXPECT_EQ(KvRewardTrackAccess(meadow, &access[0], &access[1], &access[2], &access[3]), 1);
    EXPECT_EQ(access[2], 1);  // hard opens after a medal
    // Medals are stored at difficulty x 2 + direction: 'F' with 'E' is 0, 'B' with 'M' is 1 x 2 +
    // 1 = 3, and 'B' with 'H' is 5. The places 1 and 3 give the levels 3 and 1; the TIME result
    // must leave entry 5 at 0.
    ZrAppSeamsGet()->RewardRulesApply(meadow, "ARCADE", 1, 'F', 'E');
    ZrAppSeamsGet()->RewardRulesApply(meadow, "ARCADE", 3, 'B', 'M');
    ZrAppSeamsGet()->RewardRulesApply(meadow, "TIME", 1, 'B', 'H');
    ZrAppDataClose();
    EXPECT_EQ(KvMedalsGetRaster(1), nullptr);
    EXPECT_FALSE(KvRewardIsOpen());

    ASSERT_EQ(ZrAppDataOpen(), 1);
    // Looked up again, because the first pointer belongs to the data that was closed.
    meadow = ZrTrackDescFind("meadow");
    ASSERT_NE(meadow, nullptr);
    int32_t medals[6] = {};
    EXPECT_EQ(KvRewardGetMedals(meadow, medals), 1);
    const int32_t expected[6] = {3, 0, 0, 1, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(medals[k], expected[k]) << "medal " << k;
    EXPECT_EQ(KvRewardTrackAccess(meadow, &access[0], &access[1], &access[2], &access[3]), 1);
    EXPECT_EQ(access[2], 2);

    // The track's tables go through its local archive, by direction.
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(meadow), 1);
    ASSERT_NE(meadow->raceHighScores, nullptr);
    // A new table is filled with 5999. A lower time is better, so 612 takes the first row.
    EXPECT_EQ(meadow->raceHighScores->times[0], 5999);
    EXPECT_EQ(KvHighScoreAddScore(meadow->lapHighScores, 612, "Winner"), 1);
    // The close clears the table pointers, so the time found by a later open must come from the
    // archive.
    ASSERT_EQ(ZrTrackDescHighScoreDataClose(meadow), 1);
    EXPECT_EQ(meadow->lapHighScores, nullptr);
    // The direction is read when the tables open, so it may only change while they are closed.
    // 5999 in the reverse table shows that the forward time did not leak into it.
    gdGCurrentGameData.bTrackReverseMode = 1;
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(meadow), 1);
    EXPECT_EQ(meadow->lapHighScores->times[0], 5999);
    ASSERT_EQ(ZrTrackDescHighScoreDataClose(meadow), 1);
    gdGCurrentGameData.bTrackReverseMode = 0;
    ASSERT_EQ(ZrTrackDescHighScoreDataOpen(meadow), 1);
    EXPECT_EQ(meadow->lapHighScores->times[0], 612);
    EXPECT_STREQ(meadow->lapHighScores->names[0], "Winner");
    // A table just loaded does not count as changed, even though its first row is no longer the
    // default.
    EXPECT_EQ(meadow->lapHighScores->changed, 0u);
    ASSERT_EQ(ZrTrackDescHighScoreDataClose(meadow), 1);

    ZrAppDataClose();
    EXPECT_TRUE(frtest::boxes().empty());
}

}  // namespace
