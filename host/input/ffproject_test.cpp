/*
 * Checks the force-project format, the conversion of its descriptions to SDL effects, and the life
 * of effects on a device. Entries are built in memory, encoded to bytes and parsed back, and a
 * valid file is then spoiled one field at a time to see it refused. The conversion tests need
 * neither a joystick nor a backend. The effect tests run on a virtual joystick with a recording
 * haptic backend, which the fixture must install before it creates the device, because a device
 * copies its backend at creation.
 */
#include "host/input/ffproject.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/input/testing/recording_haptic.h"
#include "host/input/testing/virtual_joystick.h"

namespace {

// Starts from a zeroed entry so that the bytes after the name stay zero, which the parser insists
// on, and so that whole descriptions can be compared with memcmp. The values keep to each kind's
// rules: only a periodic entry gets a wave and a period, and only a constant one gets a negative
// level.
HwForceProjectEntry Entry(const char* name, int32_t kind) {
    HwForceProjectEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.desc.kind = kind;
    e.desc.wave = kind == hwFORCEPERIODIC ? hwFORCETRIANGLE : hwFORCEWAVENONE;
    e.desc.duration = kind == hwFORCECONSTANT ? 250 : hwFORCEENDLESS;
    e.desc.level = kind == hwFORCECONSTANT ? -4000 : 6000;
    e.desc.period = kind == hwFORCEPERIODIC ? 80000 : 0;
    e.desc.attack = 20;
    e.desc.fade = 65535;
    e.desc.directionX = -10000;
    e.desc.directionY = 2500;
    return e;
}

// A failed encoding is reported but does not stop the test, so callers that depend on the bytes
// check them further.
std::vector<uint8_t> Encode(const std::vector<HwForceProjectEntry>& entries) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(HwForceProjectEncode(entries.data(), static_cast<int32_t>(entries.size()), &bytes), 1);
    return bytes;
}

// Writes the lowest byte first, the file's byte order whatever the host's: the value 2 at offset 4
// becomes 2, 0, 0, 0.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Offsets of the first record's fields.
constexpr size_t kName = hwFORCEPROJECTHEADER;
// The description follows the name's full fixed width, not the end of its text.
constexpr size_t kField = kName + hwFORCEPROJECTNAMESIZE;
// The order must follow the record's layout, since At() turns each position into an offset.
enum Field { kKind, kWave, kDuration, kLevel, kPeriod, kAttack, kFade, kDirectionX, kDirectionY };
// Every field takes four bytes, so kPeriod, the fifth, lies 16 bytes after kField.
size_t At(Field field) {
    return kField + 4 * size_t(field);
}

// One entry of each kind goes through the writer and the reader, and the header is compared byte
// by byte so that the two cannot drift from the format together.
TEST(ForceProjectTest, EntriesReadBackAsWritten) {
    const std::vector<HwForceProjectEntry> entries = {Entry("Knock", hwFORCECONSTANT),
                                                      Entry("Engine", hwFORCEPERIODIC),
                                                      Entry("Damper", hwFORCEDAMPER)};
    const std::vector<uint8_t> bytes = Encode(entries);
    ASSERT_EQ(bytes.size(), size_t(hwFORCEPROJECTHEADER + 3 * hwFORCEPROJECTRECORD));
    EXPECT_EQ(std::memcmp(bytes.data(), "KVFP\1\0\0\0\3\0\0\0", 12), 0);
    // With no device the parse still gives the names and descriptions.
    HwForceProject* project = HwForceProjectParse(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(HwForceProjectCount(project), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const HwForceProjectEntry* e = HwForceProjectEntryAt(project, i);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, entries[i].name);
        EXPECT_EQ(std::memcmp(&e->desc, &entries[i].desc, sizeof e->desc), 0) << i;
    }
    // The index equal to the count is the first one out of range.
    EXPECT_EQ(HwForceProjectEntryAt(project, 3), nullptr);
    // Without a device no effect is made.
    int32_t count = 7;
    // The count starts at 7 so that the 0 expected below must have been written by the call.
    EXPECT_EQ(HwForceProjectCreateEffect(project, "Knock", &count), nullptr);
    EXPECT_EQ(count, 0);
    HwForceProjectRelease(project);
}

// Each case changes one thing in an otherwise valid file, so a refusal can only come from the rule
// that the case names.
TEST(ForceProjectTest, EveryBrokenFieldRefusesTheWholeFile) {
    const std::vector<uint8_t> good = Encode({Entry("Engine", hwFORCEPERIODIC), Entry("Knock", hwFORCECONSTANT)});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Spoiled fields belong to the first record, the periodic "Engine", unless
    // hwFORCEPROJECTRECORD is added to reach the second. Copying "Engine" with its zero over
    // "Knock" leaves zeros behind it, so the repeated name is the only fault. The limits are tried
    // one step outside: 999 and 65535001 for a period, 10001 for a level, 65536 for an attack.
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }},
        {"version", [](auto& b) { PutU32(b, 4, 2); }},
        {"no effects", [](auto& b) { PutU32(b, 8, 0); }},
        {"more records named than there are", [](auto& b) { PutU32(b, 8, 3); }},
        {"fewer records named than there are", [](auto& b) { PutU32(b, 8, 1); }},
        {"a count beyond any file", [](auto& b) { PutU32(b, 8, 0xFFFFFFFFu); }},
        {"cut short", [](auto& b) { b.pop_back(); }},
        {"a byte after the records", [](auto& b) { b.push_back(0); }},
        {"empty name", [](auto& b) { b[kName] = 0; }},
        {"name without its end", [](auto& b) { std::memset(&b[kName], 'a', hwFORCEPROJECTNAMESIZE); }},
        {"name with a control character", [](auto& b) { b[kName + 1] = '\n'; }},
        {"bytes after the name's end", [](auto& b) { b[kName + 20] = 'x'; }},
        {"the same name twice", [](auto& b) { std::memcpy(&b[kName + hwFORCEPROJECTRECORD], "Engine\0", 7); }},
        {"kind 0", [](auto& b) { PutU32(b, At(kKind), 0); }},
        {"kind 4", [](auto& b) { PutU32(b, At(kKind), 4); }},
        {"periodic without a wave", [](auto& b) { PutU32(b, At(kWave), 0); }},
        {"wave 5", [](auto& b) { PutU32(b, At(kWave), 5); }},
        {"no duration", [](auto& b) { PutU32(b, At(kDuration), 0); }},
        {"duration past 2^31 but not endless", [](auto& b) { PutU32(b, At(kDuration), 0x80000000u); }},
        {"magnitude above full", [](auto& b) { PutU32(b, At(kLevel), 10001); }},
        {"negative magnitude", [](auto& b) { PutU32(b, At(kLevel), uint32_t(-1)); }},
        {"period below a millisecond", [](auto& b) { PutU32(b, At(kPeriod), 999); }},
        {"period beyond the device's", [](auto& b) { PutU32(b, At(kPeriod), 65535001u); }},
        {"attack too long", [](auto& b) { PutU32(b, At(kAttack), 65536); }},
        {"fade too long", [](auto& b) { PutU32(b, At(kFade), 0xFFFFFFFFu); }},
        {"direction beyond full", [](auto& b) { PutU32(b, At(kDirectionX), 10001); }},
        {"direction below", [](auto& b) { PutU32(b, At(kDirectionY), uint32_t(-10001)); }},
        {"a constant with a period",
         [](auto& b) { PutU32(b, kField + hwFORCEPROJECTRECORD + 4 * kPeriod, 1000); }},
    };
    // The unspoiled bytes have to parse, or every case below would pass without testing its own
    // rule.
    HwForceProject* valid = HwForceProjectParse(good.data(), good.size(), nullptr);
    EXPECT_NE(valid, nullptr);
    HwForceProjectRelease(valid);
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the spoiled fields from adding up.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        HwForceProject* project = HwForceProjectParse(bytes.data(), bytes.size(), nullptr);
        EXPECT_EQ(project, nullptr) << c.what;
        // Normally null here; a project that was wrongly accepted is freed as well.
        HwForceProjectRelease(project);
    }
    EXPECT_EQ(HwForceProjectParse(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(HwForceProjectLoad("/nonexistent/kestova.ifr", nullptr), nullptr);

    // The writer refuses what the reader would refuse.
    std::vector<uint8_t> out;
    HwForceProjectEntry bad = Entry("Knock", hwFORCEPERIODIC);
    // A period of 10 lies below the 1000 that the reader demands, while the rest of the entry is
    // valid.
    bad.desc.period = 10;
    EXPECT_EQ(HwForceProjectEncode(&bad, 1, &out), 0);
    // Both entries are valid alone, so only the shared name can be refused.
    const HwForceProjectEntry twice[] = {Entry("Knock", hwFORCEDAMPER), Entry("Knock", hwFORCEDAMPER)};
    EXPECT_EQ(HwForceProjectEncode(twice, 2, &out), 0);
    EXPECT_TRUE(out.empty());
}

// SDL_HapticEffect is a union whose structs all begin with the type, so sdl.type can be checked
// whichever kind was written.
TEST(ForceProjectTest, DescriptionsBecomeSdlEffectsScaledByTheGain) {
    SDL_HapticEffect sdl;
    const HwForceProjectEntry constant = Entry("Knock", hwFORCECONSTANT);
    HwForceEffectToSdl(&constant.desc, 5000, &sdl);
    EXPECT_EQ(sdl.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(sdl.constant.length, 250u);
    // The gain goes in first: -4000 at 5000 of 10000 is -2000, which becomes -6553 on SDL's scale
    // of 32767, the fraction dropped.
    EXPECT_EQ(sdl.constant.level, -4000 * 5000 / 10000 * 32767 / 10000);
    EXPECT_EQ(sdl.constant.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(sdl.constant.direction.dir[0], -10000);
    EXPECT_EQ(sdl.constant.direction.dir[1], 2500);
    EXPECT_EQ(sdl.constant.attack_length, 20);
    EXPECT_EQ(sdl.constant.fade_length, 65535);

    HwForceProjectEntry periodic = Entry("Engine", hwFORCEPERIODIC);
    // Microseconds become whole milliseconds held between 1 and 65535: 999 would divide to 0 and
    // is raised to 1, and 0xFFFFFFFF gives 4294967 and is cut to 65535.
    for (const auto& [us, ms] : {std::pair{30000u, 30}, std::pair{125000u, 125}, std::pair{1000u, 1},
                                 std::pair{999u, 1}, std::pair{65535000u, 65535}, std::pair{0xFFFFFFFFu, 65535}}) {
        periodic.desc.period = us;
        HwForceEffectToSdl(&periodic.desc, 10000, &sdl);
        EXPECT_EQ(sdl.periodic.period, ms) << us;
    }
    // The checks from here on look at the effect left by the last round of the loop.
    EXPECT_EQ(sdl.type, SDL_HAPTIC_TRIANGLE);
    EXPECT_EQ(sdl.periodic.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(sdl.periodic.magnitude, 6000 * 32767 / 10000);

    const HwForceProjectEntry damper = Entry("Damper", hwFORCEDAMPER);
    HwForceEffectToSdl(&damper.desc, 10000, &sdl);
    EXPECT_EQ(sdl.type, SDL_HAPTIC_DAMPER);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(sdl.condition.right_coeff[axis], 6000 * 32767 / 10000);
        EXPECT_EQ(sdl.condition.left_sat[axis], 0xFFFF);
    }
    // The same damper at gain 0 has no strength left in its coefficients.
    HwForceEffectToSdl(&damper.desc, 0, &sdl);
    EXPECT_EQ(sdl.condition.left_coeff[0], 0);
}

// Effects on a joystick with the recording backend.
class ForceEffectTest : public ::testing::Test {
protected:
    // Virtual-only comes before the enumeration so that a real joystick on the machine is not
    // picked up. The callback returns 0 to stop after the first joystick.
    void SetUp() override {
        ASSERT_EQ(HwInputOpen(), 1);
        HwInputSetVirtualOnly(1);
        RecordingHaptic::Reset();
        HwHapticSetBackend(&RecordingHaptic::backend);
        stick = std::make_unique<VirtualJoystick>(2, 2, 9);
        ASSERT_TRUE(stick->ok());
        HwJoystickEnumerate([](int32_t position, void* self) {
            static_cast<ForceEffectTest*>(self)->device = HwJoystickDeviceCreate(position);
            return 0;
        }, this);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(HwInputDeviceHasForceFeedback(device), 1);
        const std::vector<uint8_t> bytes =
            Encode({Entry("Knock", hwFORCECONSTANT), Entry("Engine", hwFORCEPERIODIC)});
        project = HwForceProjectParse(bytes.data(), bytes.size(), device);
        ASSERT_NE(project, nullptr);
    }
    // The device goes before its joystick and before the backend is put back, and the last close
    // balances the open in SetUp.
    void TearDown() override {
        HwForceProjectRelease(project);
        HwInputDeviceRelease(device);
        stick.reset();
        HwHapticSetBackend(nullptr);
        HwInputSetVirtualOnly(0);
        HwInputClose();
    }

    std::unique_ptr<VirtualJoystick> stick;
    HwInputDevice* device = nullptr;
    HwForceProject* project = nullptr;
};

TEST_F(ForceEffectTest, AResetEffectIsGivenToTheDeviceAgainAtItsStart) {
    int32_t count = 0;
    HwForceEffect* knock = HwForceProjectCreateEffect(project, "Knock", &count);
    ASSERT_NE(knock, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(HwForceProjectCreateEffect(project, "knock", &count), nullptr);  // names match exactly
    EXPECT_EQ(HwForceEffectSetDirection(knock, 0, 10000, 2000), hwINPUT_OK);
    EXPECT_EQ(HwInputDeviceSendCommand(device, hwFORCERESET), hwINPUT_OK);
    EXPECT_TRUE(RecordingHaptic::effects.empty());
    // Clearing the log leaves only what the start itself asks of the backend: one new effect, then
    // its run.
    RecordingHaptic::log.clear();
    EXPECT_EQ(HwForceEffectStart(knock, 3), hwINPUT_OK);
    EXPECT_EQ(RecordingHaptic::log, (std::vector<std::string>{"new 1", "run 1 x3"}));
    // What was set before the reset went along.
    EXPECT_EQ(RecordingHaptic::effects.at(1).constant.direction.dir[1], 10000);
    // The gain of 2000 survived the reset: -4000 becomes -800, and then -2621 for SDL.
    EXPECT_EQ(RecordingHaptic::effects.at(1).constant.level, -4000 * 2000 / 10000 * 32767 / 10000);

    // A released device leaves its effects dead, not dangling.
    HwInputDeviceRelease(device);
    // TearDown releases the device again, so the pointer must be null by then.
    device = nullptr;
    EXPECT_EQ(RecordingHaptic::opened, 0);
    EXPECT_EQ(HwForceEffectStart(knock, 1), hwINPUT_INVALIDPARAM);
    // "Knock" is not periodic, yet the answer is the invalid parameter, because the missing device
    // is checked before the kind.
    EXPECT_EQ(HwForceEffectSetPeriod(knock, 1000), hwINPUT_INVALIDPARAM);
    // The effect still belongs to the test after its device is gone.
    HwForceEffectRelease(knock);
}

// Unplugging leaves the device and its haptic handle open, so requests get as far as the
// attachment check and answer lost rather than unsupported.
TEST_F(ForceEffectTest, AnUnpluggedDeviceRefusesRequests) {
    HwForceEffect* engine = HwForceProjectCreateEffect(project, "Engine", nullptr);
    ASSERT_NE(engine, nullptr);
    stick->Detach();
    EXPECT_EQ(HwForceEffectStart(engine, 1), hwINPUT_LOST);
    EXPECT_EQ(HwInputDeviceSendCommand(device, hwFORCESTOPALL), hwINPUT_LOST);
    EXPECT_EQ(HwInputDeviceForceState(device), 0u);
    EXPECT_EQ(HwForceProjectCreateEffect(project, "Knock", nullptr), nullptr);
    HwForceEffectRelease(engine);
}

}  // namespace
