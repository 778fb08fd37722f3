/*
 * Exercises the force feedback functions against a virtual joystick and a recording haptic device,
 * checking the return values and the calls that reach the device. The set-up puts the joystick
 * into the table as device 1, loads a project of three effects for it and empties the call log, so
 * a test starts with no effects made. Tests then create effects by name and drive them directly or
 * through the request queue. Results are read back from the log, the SDL effects held, the
 * per-device slot table and the debug text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/input/ffproject.h"
#include "platform/input/testing/input_fixture.h"

namespace {

// Only a periodic effect gets a wave. A constant effect lasts 100, while periodic and damper
// effects are endless; the period matters to the periodic one and stays 0 otherwise.
HwForceProjectEntry Entry(const char* name, int32_t kind, int32_t level, uint32_t period = 0) {
    HwForceProjectEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.desc.kind = kind;
    e.desc.wave = kind == hwFORCEPERIODIC ? hwFORCESINE : hwFORCEWAVENONE;
    e.desc.duration = kind == hwFORCECONSTANT ? 100 : hwFORCEENDLESS;
    e.desc.level = level;
    e.desc.period = period;
    return e;
}

class FeedbackTest : public InputFixture {
protected:
    // The order matters: the open only finds joysticks already attached, and the project load
    // needs device 1 in the table. The log is emptied last so that nothing from the open or the
    // load appears in a test's expectations.
    void SetUp() override {
        InputFixture::SetUp();
        // The process id keeps test processes running side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kv-feedback-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        Attach(2, 4);
        ASSERT_EQ(PsJoystickOpen(nullptr), 1);
        const HwForceProjectEntry entries[] = {Entry("Knock", hwFORCECONSTANT, 10000),
                                               Entry("Engine", hwFORCEPERIODIC, 5000, 50000),
                                               Entry("Damper", hwFORCEDAMPER, 8000)};
        project = Write("test.ifr", entries, 3);
        ASSERT_EQ(FfProjectLoad(1, project.c_str()), 1);
        RecordingHaptic::log.clear();
    }
    void TearDown() override {
        InputFixture::TearDown();
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing out of the
        // tear-down.
        std::filesystem::remove_all(folder, ignored);
    }

    // Encodes the entries and returns the path of the written file, ready for FfProjectLoad.
    std::string Write(const char* name, const HwForceProjectEntry* entries, int32_t count) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(HwForceProjectEncode(entries, count, &bytes), 1);
        return WriteBytes(name, bytes);
    }
    std::string WriteBytes(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (folder / name).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        // An empty vector skips the write but still leaves a file of zero length, which the bad
        // file test needs.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    // The SDL effect the device holds for the slot's effect.
    static const SDL_HapticEffect& Held(int id) { return RecordingHaptic::effects.at(id); }

    std::filesystem::path folder;
    std::string project;
};

TEST_F(FeedbackTest, EffectsAreMadeByNameIntoTheFirstFreeSlots) {
    EXPECT_EQ(FfEffectCreate(1, "Knock"), 0);
    EXPECT_EQ(FfEffectCreate(1, "Engine"), 1);
    EXPECT_EQ(FfEffectCreate(1, "Nothing"), -1);
    EXPECT_TRUE(Printed("ERROR: Failed to create effect \"Nothing\"\n"));
    // The failed create grew the count; its slot is the next one used.
    EXPECT_EQ(_ffDeviceEffects(1)->count, 3);
    EXPECT_EQ(FfEffectCreate(1, "Damper"), 2);
    // Unloading leaves a hole and does not lower the count: the next create fills slot 0, and the
    // refused create further down takes the count from 3 to 4.
    EXPECT_EQ(FfEffectUnload(1, 0), 1);
    EXPECT_EQ(FfEffectUnload(1, 0), 0);
    EXPECT_EQ(FfEffectCreate(1, "Knock"), 0);

    // A device that refuses the effect: -1, and the slot is reused.
    RecordingHaptic::failNewEffects = 1;
    EXPECT_EQ(FfEffectCreate(1, "Knock"), -1);
    EXPECT_EQ(_ffDeviceEffects(1)->count, 4);
    EXPECT_EQ(FfEffectCreate(1, "Knock"), 3);

    // Released projects make nothing; the effects made stay usable.
    EXPECT_EQ(FfProjectRelease(1), 1);
    EXPECT_EQ(FfEffectCreate(1, "Knock"), -1);
    EXPECT_EQ(FfEffectStart(1, 1, 1), 1);
}

TEST_F(FeedbackTest, AllThirtyTwoSlotsFillAndThenCreatesFail) {
    // One name can be created many times; each call makes an effect of its own in the next slot.
    // The assert stops at the first wrong slot, since the 33rd create only means something when
    // all 32 are taken.
    for (int32_t slot = 0; slot < ffMAXEFFECTS; ++slot) ASSERT_EQ(FfEffectCreate(1, "Knock"), slot);
    EXPECT_EQ(FfEffectCreate(1, "Knock"), -1);
    EXPECT_EQ(FfDeviceUnloadEffects(1), 1);
    EXPECT_EQ(_ffDeviceEffects(1)->count, 0);
    EXPECT_TRUE(RecordingHaptic::effects.empty());
}

TEST_F(FeedbackTest, DirectionSetsTheGainFromItsLengthWithinTheLimits) {
    const int32_t knock = FfEffectCreate(1, "Knock");
    ASSERT_EQ(knock, 0);
    struct Case {
        int32_t x, y;
        int32_t gain, dx, dy;
    };
    // For 3000, 4000 the length is the root of 25,000,000, so the gain is 5000 and both components
    // pass unchanged. For 30000, 40000 the sum of squares is 2,500,000,000, above the signed
    // 32-bit maximum; the length 50000 is held to 10000, and so is each component.
    const Case cases[] = {
        {30000, 40000, 10000, 10000, 10000},  // the squares overflow 32 bits
        {3000, 4000, 5000, 3000, 4000},
        {-10000, 0, 10000, -10000, 0},
        {0, 0, 0, 0, 0},
        {-2147483647 - 1, -2147483647 - 1, 10000, -10000, -10000},
        {1, 1, 1, 1, 1},  // the root of 2, rounded down
    };
    for (const Case& c : cases) {
        ASSERT_EQ(FfEffectSetDirection(1, knock, c.x, c.y), 1) << c.x << "," << c.y;
        // Knock is the only effect made, so its device effect id is 0, the same as its slot.
        const SDL_HapticConstant& held = Held(0).constant;
        EXPECT_EQ(held.direction.type, SDL_HAPTIC_CARTESIAN);
        EXPECT_EQ(held.direction.dir[0], c.dx) << c.x << "," << c.y;
        EXPECT_EQ(held.direction.dir[1], c.dy) << c.x << "," << c.y;
        // Knock's own level is the full 10000, so the held level shows the gain alone: a gain of
        // 5000 gives 5000 * 32767 / 10000 = 16383, the fraction cut off.
        EXPECT_EQ(held.level, int16_t(int64_t(c.gain) * 32767 / 10000)) << c.x << "," << c.y;
    }
    EXPECT_EQ(FfEffectSetDirection(1, 5, 100, 100), 0);   // no effect in the slot
    EXPECT_EQ(FfEffectSetDirection(10, 0, 100, 100), 0);  // no such device
}

TEST_F(FeedbackTest, PeriodsGoOnlyToPeriodicEffectsAndOnlyWhenTheyChange) {
    const int32_t knock = FfEffectCreate(1, "Knock");
    const int32_t engine = FfEffectCreate(1, "Engine");
    RecordingHaptic::log.clear();
    // 50000 is the period Engine already has from the project, so the call succeeds without
    // sending an update.
    EXPECT_EQ(FfEffectSetPeriod(1, engine, 50000), 1);
    EXPECT_TRUE(RecordingHaptic::log.empty());
    EXPECT_EQ(FfEffectSetPeriod(1, knock, 50000), 0);
    // Microseconds become whole milliseconds with the rest cut off: 30999 gives 30.
    for (const auto& [period, ms] : {std::pair{30000, 30}, std::pair{125000, 125}, std::pair{30999, 30}}) {
        EXPECT_EQ(FfEffectSetPeriod(1, engine, period), 1);
        EXPECT_EQ(Held(engine).periodic.period, ms) << period;
    }
    // Each period differs from the one set before it, so each costs exactly one update.
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"update 1", "update 1", "update 1"}));
}

TEST_F(FeedbackTest, TheQueueKeepsTheLastRequestAndRunsItAfterTheTime) {
    const int32_t knock = FfEffectCreate(1, "Knock");
    const int32_t engine = FfEffectCreate(1, "Engine");
    // A slot holds a single request, so the second direction overwrites the first before either
    // reaches the device.
    EXPECT_EQ(FfQueueDirection(1, knock, 10000, 0), 1);
    EXPECT_EQ(FfQueueDirection(1, knock, 0, -6000), 1);
    EXPECT_EQ(FfQueuePeriod(1, engine, 40000), 1);
    RecordingHaptic::log.clear();

    // Not yet past the time (signed: a clock past 2^31 counts as before 250).
    EXPECT_EQ(FfQueueFlush(250, 250), 1);
    // Read as signed, 0x80000000 is -2147483648, which is below 250. Nothing runs, and the answer
    // is 1 because no request failed.
    EXPECT_EQ(FfQueueFlush(0x80000000u, 250), 1);
    EXPECT_TRUE(RecordingHaptic::log.empty());
    EXPECT_EQ(_ffEffectQueue()->command[1][knock], ffQUEUEDIRECTION);

    EXPECT_EQ(FfQueueFlush(251, 250), 1);
    EXPECT_EQ(Held(knock).constant.direction.dir[0], 0);
    EXPECT_EQ(Held(knock).constant.direction.dir[1], -6000);
    EXPECT_EQ(Held(engine).periodic.period, 40);
    // A single update for effect 0 shows that the replaced direction was never sent.
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"update 0", "update 1"}));
    EXPECT_EQ(_ffEffectQueue()->command[1][knock], ffQUEUENONE);

    // Start and stop; a failing request makes the flush answer 0.
    EXPECT_EQ(FfQueueStart(1, knock, 2), 1);
    EXPECT_EQ(FfQueueStop(1, engine), 1);
    RecordingHaptic::log.clear();
    EXPECT_EQ(FfQueueFlush(1000, 250), 1);
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"run 0 x2", "stop 1"}));
    // Queueing checks only the device and slot, so a period for a constant effect is accepted here
    // and fails when the flush runs it.
    EXPECT_EQ(FfQueuePeriod(1, knock, 40000), 1);  // not periodic
    EXPECT_EQ(FfQueueFlush(1000, 250), 0);
}

TEST_F(FeedbackTest, RequestsBeyondTheSlotsInUseWaitAndAProjectLoadClearsThemAll) {
    EXPECT_EQ(FfEffectCreate(1, "Knock"), 0);
    // With one effect made, the count of device 1 is 1 and a flush reaches slot 0 only.
    EXPECT_EQ(FfQueueStart(1, 1, 1), 1);  // slot 1 is not in use yet
    EXPECT_EQ(FfQueueStart(4, 7, 1), 1);  // nor is device 4
    EXPECT_EQ(FfQueueFlush(1000, 250), 1);
    EXPECT_EQ(_ffEffectQueue()->command[1][1], ffQUEUESTART);
    EXPECT_EQ(_ffEffectQueue()->command[4][7], ffQUEUESTART);
    // Once the count has grown past it, it runs.
    EXPECT_EQ(FfEffectCreate(1, "Engine"), 1);
    RecordingHaptic::log.clear();
    EXPECT_EQ(FfQueueFlush(1000, 250), 1);
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"run 1 x1"}));

    EXPECT_EQ(FfQueueStop(1, 0), 1);
    // Loading for device 1 also drops the request waiting on device 4.
    ASSERT_EQ(FfProjectLoad(1, project.c_str()), 1);
    EXPECT_EQ(_ffEffectQueue()->command[1][0], ffQUEUENONE);
    EXPECT_EQ(_ffEffectQueue()->command[4][7], ffQUEUENONE);
}

TEST_F(FeedbackTest, DeviceAndSlotOutsideTheTablesAreRefused) {
    // 10 is the first index past the table. Calls that answer with a slot, and the project calls,
    // refuse with -1; the others refuse with 0.
    for (int32_t device : {-1, 10, 99}) {
        EXPECT_EQ(FfQueuePeriod(device, 0, 1), 0) << device;
        EXPECT_EQ(FfQueueDirection(device, 0, 1, 1), 0) << device;
        EXPECT_EQ(FfQueueStart(device, 0, 1), 0) << device;
        EXPECT_EQ(FfQueueStop(device, 0), 0) << device;
        EXPECT_EQ(FfEffectCreate(device, "Knock"), -1) << device;
        EXPECT_EQ(FfProjectLoad(device, project.c_str()), -1) << device;
        EXPECT_EQ(FfProjectRelease(device), -1) << device;
        EXPECT_EQ(FfDeviceUnloadEffects(device), 0) << device;
        EXPECT_EQ(FfDeviceSendCommand(device, ffCOMMANDSTOPALL), 0) << device;
        EXPECT_EQ(FfDeviceIsCapable(device), 0) << device;
        EXPECT_EQ(FfDeviceGetState(device), 0u) << device;
    }
    // 32 is the first index past the slots.
    for (int32_t slot : {-1, 32, 1000}) {
        EXPECT_EQ(FfQueueStart(1, slot, 1), 0) << slot;
        EXPECT_EQ(FfEffectStart(1, slot, 1), 0) << slot;
        EXPECT_EQ(FfEffectStop(1, slot), 0) << slot;
        EXPECT_EQ(FfEffectUnload(1, slot), 0) << slot;
        EXPECT_EQ(FfEffectSetPeriod(1, slot, 1000), 0) << slot;
    }
    // An empty entry of the table.
    EXPECT_EQ(FfProjectLoad(5, project.c_str()), -1);
    EXPECT_EQ(FfEffectCreate(5, "Knock"), -1);
}

TEST_F(FeedbackTest, ResetUnloadsOnlyItsDevicesEffectsAndStopAllKeepsThem) {
    const int32_t knock = FfEffectCreate(1, "Knock");
    FfEffectCreate(1, "Engine");
    ASSERT_EQ(RecordingHaptic::effects.size(), 2u);
    RecordingHaptic::log.clear();
    EXPECT_EQ(FfDeviceSendCommand(1, ffCOMMANDSTOPALL), 1);
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"stop all"}));
    EXPECT_EQ(_ffDeviceEffects(1)->count, 2);
    // The effect still starts after the stop, so it was kept on the device.
    EXPECT_EQ(FfEffectStart(1, knock, 1), 1);

    EXPECT_EQ(FfDeviceSendCommand(1, ffCOMMANDRESET), 1);
    EXPECT_TRUE(RecordingHaptic::effects.empty());
    EXPECT_EQ(_ffDeviceEffects(1)->count, 0);
    EXPECT_EQ(FfEffectStart(1, knock, 1), 0);

    // The keyboard has no force feedback.
    EXPECT_EQ(FfDeviceSendCommand(0, ffCOMMANDRESET), 0);
    EXPECT_TRUE(Printed("ERROR:SendForceFeedbackCommand -> DIERR_UNSUPPORTED\n"));
    // 0x40 is a state bit, not one of the three commands, and is refused.
    EXPECT_EQ(FfDeviceSendCommand(1, 0x40), 0);
}

TEST_F(FeedbackTest, BadProjectFilesLoadNothing) {
    std::vector<uint8_t> good;
    const HwForceProjectEntry entry = Entry("Knock", hwFORCECONSTANT, 100);
    ASSERT_EQ(HwForceProjectEncode(&entry, 1, &good), 1);
    // One file lacks its last byte; the other is a valid project followed by zeros up to 8192
    // bytes. Both must be refused as a whole.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.resize(8192, 0);
    for (const auto& [name, bytes] : {std::pair{"empty.ifr", std::vector<uint8_t>{}},
                                      std::pair{"truncated.ifr", truncated}, std::pair{"long.ifr", longer}}) {
        const std::string path = WriteBytes(name, bytes);
        EXPECT_EQ(FfProjectLoad(1, path.c_str()), 0) << name;
        // The project from the set-up does contain a Knock, so this also shows that a failed load
        // leaves the device without its earlier project.
        EXPECT_EQ(FfEffectCreate(1, "Knock"), -1) << name;
    }
    EXPECT_EQ(FfProjectLoad(1, (folder / "missing.ifr").string().c_str()), 0);
    EXPECT_EQ(FfProjectLoad(1, nullptr), 0);
    // Names are found in any letter case, with backslashes.
    std::string upper = (folder / "TEST.IFR").string();
    // The file on disk is test.ifr, so on a file system that tells letter case apart the load has
    // to find the matching name itself.
    for (char& c : upper)
        if (c == '/') c = '\\';
    EXPECT_EQ(FfProjectLoad(1, upper.c_str()), 1);
}

}  // namespace
