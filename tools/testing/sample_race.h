// The tools' tests of whole races on the sample data: a temporary folder
// holding the sample track, bike and rider and the installation settings
// (read), the world's seams and the game's display stand-ins installed, the
// description lists open, and the game data set for a race of the sample
// track in the fixture's game mode (view distance 100, no computer riders).
// The game itself is the test's to open and close; the tear-down closes
// the lists and resets the game's, bikes' and app's seams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/maths/maths.h"
#include "engine/streams/testing/temp_folder.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_seams.h"
#include "tools/race/headlessrace.h"
#include "tools/testing/sample_data.h"
#include "tools/testing/tools_fixture.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace kttest {

struct SampleRaceFixture : ToolsFixture {
    TempFolder folder;
    std::string root;  // the folder, with a trailing '/'
    const uint32_t gameMode;

    explicit SampleRaceFixture(uint32_t mode) : gameMode(mode) {}

    void SetUp() override {
        ToolsFixture::SetUp();
        // Riders and effects draw on the engine's random stream: each race
        // starts it where the benchmark run does, whatever ran before.
        BaRandomReset();
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_TRUE(WriteSampleRaceData(root, &error)) << (error ? error : "");
        ASSERT_TRUE(WriteInstallSettings(root));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);

        ZrWorldSeamsInstall();
        KtHeadlessRaceDisplayInstall();
        ASSERT_EQ(ZrTexDictionaryOpen(), 1);
        ASSERT_EQ(ZrBikeDescOpen(), 1);
        ASSERT_EQ(ZrRiderDescOpen(), 1);
        ASSERT_EQ(ZrTrackDescOpen(), 1);

        KtHeadlessRaceGameDataSet(ktSAMPLETRACKNAME, gameMode);
    }
    void TearDown() override {
        ZrTrackDescClose();
        ZrRiderDescClose();
        ZrBikeDescClose();
        ZrTexDictionaryClose();
        ZrGameSeamsReset();
        ZrBikeSeamsReset();
        ZrAppSeamsReset();
        ToolsFixture::TearDown();
    }
};

}  // namespace kttest
