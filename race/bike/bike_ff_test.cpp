// The bike's force-feedback effects on a virtual joystick with the recording
// haptic backend: the project of the data root, the requests of a bike, the
// strength setting.
#include "race/bike/bike_ff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/input/ffproject.h"
#include "platform/input/testing/input_fixture.h"
#include "race/app/app.h"

namespace {

// The entry starts zeroed, and snprintf cuts a name that is too long for the field and still
// terminates it.
HwForceProjectEntry entry(const char* name, HwForceEffectDesc desc) {
    HwForceProjectEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.desc = desc;
    return e;
}

class BikeFFTest : public InputFixture {
protected:
    TempFolder folder;

    void SetUp() override {
        InputFixture::SetUp();
        ASSERT_EQ(BaEngineStart(), 1);
        // The effect state is global to the process, so it is cleared before each test as well as
        // after it.
        _zrObjBikeFFReset();
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(folder.makeFolder("common"));
        // The ini makes the temporary folder the data root, which is where opening the effects
        // then looks for common/kestova.ifr.
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + folder.path() + "/\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom((folder.path() + "/").c_str()), 1);
    }
    void TearDown() override {
        // Closing comes before the reset: the reset sets the slots to -1 and the flag to 0, after
        // which closing would unload nothing. The engine and the input fixture go last because the
        // unload still needs the device.
        ZrObjBikeFFClose();
        _zrObjBikeFFReset();
        _zrInstallIniReadFrom("");
        BaEngineStop();
        InputFixture::TearDown();
    }

    // The project with the named effects (of the three).
    void writeProject(std::vector<const char*> names) {
        std::vector<HwForceProjectEntry> entries;
        // Every entry gets the same constant-force description, since the tests tell effects apart
        // by name and slot and not by how they feel.
        for (const char* n : names)
            entries.push_back(entry(n, {hwFORCECONSTANT, hwFORCEWAVENONE, 120, 10000, 0, 0, 0, 0, -10000}));
        std::vector<uint8_t> bytes;
        ASSERT_EQ(HwForceProjectEncode(entries.data(), int32_t(entries.size()), &bytes), 1);
        ASSERT_TRUE(folder.makeFile("common/kestova.ifr", std::string(bytes.begin(), bytes.end())));
    }

    void openStick() {
        // A test that wants the effects on calls this before opening them, because the capability
        // and power checks run only at that moment.
        Attach(2, 4);
        ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    }

    // The log of the haptic backend after the frame's flush.
    std::vector<std::string> flushed() {
        // The log is emptied first, so the result holds only what the flush sends. Requests that
        // reach the backend directly must be compared before this call.
        RecordingHaptic::log.clear();
        FfQueueFlush(100000, 0);
        return RecordingHaptic::log;
    }
};

TEST_F(BikeFFTest, TheEnginePeriodFollowsTheRevsWithAFloor) {
    // Revs of 950 land exactly on the floor (125000 - 95000), while 1000 would give 25000 and is
    // raised. At -3e7 the product is -3e9, outside 32 bits, and the result is held at INT32_MAX.
    // NaN is expected to count as zero revs.
    const struct {
        float revs;
        int32_t period;
    } cases[] = {{0.0f, 125000}, {500.0f, 75000}, {950.0f, 30000}, {1000.0f, 30000},
                 // revs below zero lengthen it, at most to the largest period
                 {-100.0f, 135000}, {-3e7f, INT32_MAX}, {std::nanf(""), 125000}};
    for (const auto& c : cases) EXPECT_EQ(ZrObjBikeFFEnginePeriod(c.revs), c.period) << c.revs;
}

TEST_F(BikeFFTest, TheStrengthTakesOnlyValuesFromZeroToOne) {
    // The rows run in order on one stored value, so each "after" depends on the rows above: 1.5
    // and -0.1 leave the 0.5 of the first row, and NaN leaves the 1.0 just set.
    const struct {
        float value;
        int accepted;
        float after;
    } cases[] = {{0.5f, 1, 0.5f},  {1.5f, 0, 0.5f},  {-0.1f, 0, 0.5f},
                 {0.0f, 1, 0.0f},  {1.0f, 1, 1.0f},  {std::numeric_limits<float>::quiet_NaN(), 0, 1.0f}};
    EXPECT_EQ(ZrObjBikeFFGetStrength(), 1.0f);
    for (const auto& c : cases) {
        EXPECT_EQ(ZrObjBikeFFSetStrength(c.value), c.accepted) << c.value;
        EXPECT_EQ(ZrObjBikeFFGetStrength(), c.after) << c.value;
    }
}

TEST_F(BikeFFTest, TheProjectMakesTheThreeEffectsAndTheBikesRequestsReachTheStick) {
    writeProject({"Knock", "Engine", "Damper"});
    openStick();
    ASSERT_EQ(ZrObjBikeFFOpen(), 1u);
    EXPECT_EQ(ZrObjBikeFFGetOn(), 1u);
    const int32_t knock = ZrObjBikeFFGetSlot("Knock");
    const int32_t engine = ZrObjBikeFFGetSlot("Engine");
    const int32_t damper = ZrObjBikeFFGetSlot("Damper");
    // The slots follow the order in which the effects are created: Knock, Engine, Damper.
    EXPECT_EQ(knock, 0);
    EXPECT_EQ(engine, 1);
    EXPECT_EQ(damper, 2);

    // Drops what opening the effects logged, so that the comparison sees the two starts alone.
    RecordingHaptic::log.clear();
    ZrObjBikeFFStart();
    // No flush is needed here, as starting the bike's effects bypasses the queue. The entries name
    // slots 1 and 2, each played once.
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"run 1 x1", "run 2 x1"}));

    // Several knocks in one frame start the effect once.
    ZrObjBikeFFKnock();
    ZrObjBikeFFKnockFrom(0.0f);
    ZrObjBikeFFQueuePeriod(ZrObjBikeFFEnginePeriod(950.0f));
    const std::vector<std::string> log = flushed();
    // Only the knock's start is counted, so the entries that the direction and the period may add
    // do not matter.
    EXPECT_EQ(std::count(log.begin(), log.end(), "run 0 x1"), 1);

    RecordingHaptic::log.clear();
    ZrObjBikeFFStop();
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"stop 1", "stop 2"}));

    ZrObjBikeFFClose();
    EXPECT_EQ(ZrObjBikeFFGetOn(), 0u);
    EXPECT_TRUE(RecordingHaptic::effects.empty()) << "every effect unloaded";
    EXPECT_EQ(ZrObjBikeFFGetSlot("Engine"), -1);
}

TEST_F(BikeFFTest, AProjectWithoutEngineLeavesThatSlotEmptyAndTheOthersWorking) {
    writeProject({"Knock", "Damper"});
    openStick();
    // The on flag depends on the project loading and not on how many effects it holds, so opening
    // still answers 1.
    ASSERT_EQ(ZrObjBikeFFOpen(), 1u);
    EXPECT_EQ(ZrObjBikeFFGetSlot("Engine"), -1);
    // The slot numbers are read back and not assumed, since a missing effect may shift those after
    // it.
    const int32_t knock = ZrObjBikeFFGetSlot("Knock");
    const int32_t damper = ZrObjBikeFFGetSlot("Damper");
    ASSERT_NE(knock, -1);
    ASSERT_NE(damper, -1);

    RecordingHaptic::log.clear();
    ZrObjBikeFFStart();
    ZrObjBikeFFQueuePeriod(30000);
    // Engine has no slot, so Damper's is the only start logged.
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"run " + std::to_string(damper) + " x1"}));
    ZrObjBikeFFKnock();
    // The whole log is compared: had the period for the missing Engine been queued, it would be
    // flushed together with the knock.
    EXPECT_EQ(flushed(), (std::vector<std::string>{"run " + std::to_string(knock) + " x1"}));
}

TEST_F(BikeFFTest, WithForceFeedbackOffNoRequestIsMade) {
    // No stick: not capable, off.
    writeProject({"Knock", "Engine", "Damper"});
    EXPECT_EQ(ZrObjBikeFFOpen(), 0u);
    // A stick but no project: off as well.
    std::remove(folder.host("common/kestova.ifr").c_str());
    // With the stick attached the device checks can pass, which leaves the missing project as the
    // reason for staying off.
    openStick();
    EXPECT_EQ(ZrObjBikeFFOpen(), 0u);
    EXPECT_EQ(ZrObjBikeFFGetOn(), 0u);

    RecordingHaptic::log.clear();
    ZrObjBikeFFStart();
    ZrObjBikeFFKnock();
    ZrObjBikeFFKnockFrom(1.0f);
    ZrObjBikeFFQueuePeriod(40000);
    ZrObjBikeFFStop();
    EXPECT_TRUE(flushed().empty());
    EXPECT_TRUE(RecordingHaptic::log.empty());
}

}  // namespace
