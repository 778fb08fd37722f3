/*
 * Writes the sample force feedback project into a temporary folder, loads it through the device
 * calls and checks the three effects it yields. The RecordingHaptic side keeps the effects and a
 * log of what reaches the device, so the results are read from there. The one test depends on its
 * order: the project is written, the device opened, the project loaded, effects created by name,
 * and then changes are queued and flushed.
 */
#include "tools/feedback/feedback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/input/testing/input_fixture.h"

namespace {

class SampleFeedbackTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("kv-ffkit-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        InputFixture::TearDown();
        // The overload with an error code does not throw when the clean-up fails.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

TEST_F(SampleFeedbackTest, TheKitsProjectGivesTheBikeItsThreeEffects) {
    const char* error = nullptr;
    ASSERT_EQ(KtFeedbackProjectWrite((folder.string() + "/").c_str(), &error), 1) << error;
    Attach(2, 4);
    ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    ASSERT_EQ(FfDeviceIsCapable(1), 1);
    ASSERT_TRUE(FfDeviceGetState(1) & ffSTATEPOWERON);

    // As the bike's force feedback opens: the data folder's project, by name.
    const std::string path = folder.string() + "\\common\\kestova.ifr";
    ASSERT_EQ(FfProjectLoad(1, path.c_str()), 1);
    const int32_t knock = FfEffectCreate(1, "Knock");
    const int32_t engine = FfEffectCreate(1, "Engine");
    const int32_t damper = FfEffectCreate(1, "Damper");
    // The project is released before the effects are looked at or started, so they must outlive
    // it.
    EXPECT_EQ(FfProjectRelease(1), 1);
    ASSERT_EQ(knock, 0);
    ASSERT_EQ(engine, 1);
    ASSERT_EQ(damper, 2);
    ASSERT_EQ(RecordingHaptic::effects.size(), 3u);
    EXPECT_EQ(RecordingHaptic::effects.at(0).type, SDL_HAPTIC_CONSTANT);
    EXPECT_LT(RecordingHaptic::effects.at(0).constant.length, 1000u);  // a short jolt
    EXPECT_EQ(RecordingHaptic::effects.at(1).type, SDL_HAPTIC_SINE);
    EXPECT_EQ(RecordingHaptic::effects.at(1).periodic.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(RecordingHaptic::effects.at(2).type, SDL_HAPTIC_DAMPER);
    EXPECT_EQ(RecordingHaptic::effects.at(2).condition.length, SDL_HAPTIC_INFINITY);

    // The revs' period, queued during the frame, reaches the device at the flush.
    EXPECT_EQ(FfEffectStart(1, engine, 1), 1);
    EXPECT_EQ(FfQueuePeriod(1, engine, 30000), 1);
    EXPECT_EQ(FfQueueStart(1, knock, 1), 1);
    // Drops the engine's own start from the log, so that only the flush is compared below.
    RecordingHaptic::log.clear();
    EXPECT_EQ(FfQueueFlush(1000, 250), 1);
    // SDL counts the period in milliseconds, so the 30000 queued arrives as 30.
    EXPECT_EQ(RecordingHaptic::effects.at(1).periodic.period, 30);
    // The knock runs first although it was queued after the period.
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"run 0 x1", "update 1"}));
}

}  // namespace
