// The sound device: open and close, the 3D voice count, buffer creation
// and the frequency clamp, and calls while closed.
#include "platform/sound/testing/sound_fixture.h"

#include <vector>

namespace {

using sndtest::SoundTest;

using DeviceTest = SoundTest;

// Walks the device through open, repeated open, close, repeated close and reopen, checking the
// globals that SnDeviceOpen and SnDeviceClose share: the open flag, the device, the primary buffer
// and the listener.
TEST_F(DeviceTest, OpensOnceWithPrimaryBufferAndListener) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    EXPECT_EQ(snGDeviceOpen, snDEVICEOPEN);
    ASSERT_NE(lpGDirectSound, nullptr);
    EXPECT_NE(lpGPrimaryBuffer, nullptr);
    EXPECT_NE(lpGListener, nullptr);
    // The primary buffer in 16-bit stereo at 22050 Hz.
    HaWaveFormat mixFormat{};
    ASSERT_EQ(HaBufferGetFormat(lpGPrimaryBuffer, &mixFormat), 1);
    EXPECT_EQ(mixFormat.channels, 2);
    EXPECT_EQ(mixFormat.samplesPerSec, 22050u);
    EXPECT_EQ(mixFormat.avgBytesPerSec, 88200u);
    EXPECT_EQ(mixFormat.blockAlign, 4);
    EXPECT_EQ(mixFormat.bitsPerSample, 16);
    HaDevice* device = lpGDirectSound;
    HaBuffer* primary = lpGPrimaryBuffer;
    // Taken before the second open, so that a primary buffer made twice would show in the count
    // even if the pointers stayed the same.
    const int32_t buffers = HaTestLiveBuffers();

    // A second open changes nothing.
    EXPECT_EQ(SnDeviceOpen(nullptr), 1);
    EXPECT_EQ(lpGDirectSound, device);
    EXPECT_EQ(lpGPrimaryBuffer, primary);
    EXPECT_EQ(HaTestLiveBuffers(), buffers);

    SnDeviceClose();
    EXPECT_EQ(snGDeviceOpen, 0u);
    EXPECT_EQ(lpGDirectSound, nullptr);
    EXPECT_EQ(lpGPrimaryBuffer, nullptr);
    EXPECT_EQ(lpGListener, nullptr);
    // Nothing but the device's own buffers was made here, so a count of zero means the close
    // released them and did not just clear the pointers.
    EXPECT_EQ(HaTestLiveBuffers(), 0);
    SnDeviceClose();  // closed: nothing

    // It opens again after a close.
    EXPECT_EQ(SnDeviceOpen(nullptr), 1);
    EXPECT_EQ(snGDeviceOpen, snDEVICEOPEN);
}

// A failed open must leave the same state as a closed device: flag clear, no device, and buffer
// creation refused.
TEST_F(DeviceTest, OpenFailsWhenNoDeviceCanBeMade) {
    // The host holds one device at a time: with one taken, none is made.
    HaDevice* other = HaDeviceCreate(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SnDeviceOpen(nullptr), 0);
    EXPECT_EQ(snGDeviceOpen, 0u);
    EXPECT_EQ(lpGDirectSound, nullptr);
    // One frame of 32 bits in two channels is 4 bytes of valid 16-bit stereo, so the refusal comes
    // from the closed device and not from the format.
    EXPECT_EQ(SnBufferCreate2D("\0\0\0\0", 1, 32, 22050, 2), nullptr);
    HaDeviceRelease(other);
}

// Refusal of the cooperative level is not fatal. The open reports 1 and sounds can be made and
// played, but the primary buffer, and with it the listener and the property set, are missing.
TEST_F(DeviceTest, RefusedCooperativeLevelStillOpensWithoutPrimaryBuffer) {
    HaTestFailCooperativeLevel(1);
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    EXPECT_EQ(snGDeviceOpen, snDEVICEOPEN);
    EXPECT_EQ(lpGPrimaryBuffer, nullptr);
    EXPECT_EQ(lpGListener, nullptr);
    EXPECT_EQ(bGPropertySetSupported, 0u);
    SnListenerCommit();  // nothing to commit to
    // Sounds still play, in the default format.
    std::vector<int16_t> samples(100);
    HaBuffer* buffer = SnBufferCreate2D(samples.data(), 100, 16, 22050, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(SnBufferPlay(buffer), 1);
    SnBufferRelease(buffer);
}

TEST_F(DeviceTest, HardwareVoicesFromFreeBuffersAndThePropertySetTest) {
    struct Case {
        uint32_t free;
        int support;
        uint32_t voices;
        uint32_t supported;
    };
    // One free buffer is held back and, when the property set test fails, the rest is capped at 8.
    // With 20 free that gives 19, or 8 without support; with 5 free it gives 4, below the cap.
    // With 0 free the unsigned count must not wrap round to a huge number.
    const Case cases[] = {
        {20, 0, 8, 0},   // the test fails: at most 8
        {20, 1, 19, 1},  // it passes: free less one
        {5, 0, 4, 0},
        {1, 1, 0, 1},
        {0, 1, 0, 1},    // 0 stays 0
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "free " << c.free << ", support " << c.support);
        const HaCaps caps{0, 0, 20, c.free};
        // Capabilities and support go in before the open because the open is what reads them;
        // hence the close at the end of each round.
        HaTestSetCaps(&caps);
        HaTestSetPropertySupport(c.support);
        ASSERT_EQ(SnDeviceOpen(nullptr), 1);
        EXPECT_EQ(nGHardware3DBuffers, c.voices);
        EXPECT_EQ(nGMaxHardware3DBuffers, 20u);
        EXPECT_EQ(bGPropertySetSupported, c.supported);
        SnDeviceClose();
    }
}

TEST_F(DeviceTest, OpenAlsCapabilities) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    // The mono sources are the 3D voices; the rates are not reported.
    EXPECT_GT(nGMaxHardware3DBuffers, 8u);
    EXPECT_EQ(nGMinSecondaryRate, 0u);
    EXPECT_EQ(nGMaxSecondaryRate, 0u);
    // No sound holds a voice yet, so the free count equals the maximum. Less one, it is at least 8
    // because the maximum is above 8, which is why the capped branch can expect exactly 8.
    if (bGPropertySetSupported) {
        EXPECT_EQ(nGHardware3DBuffers, nGMaxHardware3DBuffers - 1);
    } else {
        EXPECT_EQ(nGHardware3DBuffers, 8u);
    }
}

TEST_F(DeviceTest, FrequencyClampedByTheReportedRates) {
    struct Case {
        uint32_t minRate, maxRate, asked, set;
    };
    // A limit of 0 means none was reported. An asked 200000 comes down to 100000 under a maximum
    // and passes unchanged without one; 1000 is raised to a minimum of 4000 even when there is no
    // maximum; 44100 lies inside its range and stays.
    const Case cases[] = {
        {0, 100000, 200000, 100000},
        {0, 0, 200000, 200000},  // no maximum reported: unchanged
        {4000, 0, 1000, 4000},
        {4000, 100000, 44100, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked);
        const HaCaps caps{c.minRate, c.maxRate, 16, 16};
        HaTestSetCaps(&caps);
        ASSERT_EQ(SnDeviceOpen(nullptr), 1);
        std::vector<int16_t> samples(64);
        HaBuffer* buffer = SnBufferCreate3DSoftware(samples.data(), 64, 16, 22050);
        ASSERT_NE(buffer, nullptr);
        // The call reports 1 even when the value was clamped, so the result does not tell a caller
        // that the rate differs from the one asked for.
        EXPECT_EQ(SnBufferSetFrequency(buffer, c.asked), 1);
        uint32_t frequency = 0;
        ASSERT_EQ(HaBufferGetFrequency(buffer, &frequency), 1);
        EXPECT_EQ(frequency, c.set);
        SnBufferRelease(buffer);
        SnDeviceClose();
    }
}

TEST_F(DeviceTest, BuffersFromSampleData) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    std::vector<int16_t> samples(2000);
    // A rising pattern makes misplaced or missing samples show in the comparison below. The
    // largest value is 1999 * 7 = 13993, which fits in 16 bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 7);

    // The bit count is for a whole frame, not a sample: 32 bits over 2 channels are 16 bits a
    // sample, and 1000 frames of 4 bytes fill 4000 bytes, all 2000 samples.
    HaBuffer* stereo = SnBufferCreate2D(samples.data(), 1000, 32, 22050, 2);
    ASSERT_NE(stereo, nullptr);
    HaBufferCaps caps{};
    ASSERT_EQ(SnBufferGetCaps(stereo, &caps), 1);
    EXPECT_EQ(caps.bufferBytes, 4000u);
    EXPECT_EQ(caps.flags, snBUFFER2DFLAGS);
    HaWaveFormat format{};
    ASSERT_EQ(HaBufferGetFormat(stereo, &format), 1);
    EXPECT_EQ(format.formatTag, haFORMAT_PCM);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.avgBytesPerSec, 88200u);
    EXPECT_EQ(HaBufferGet3D(stereo), nullptr);
    // The samples are in the buffer.
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(SnBufferLock(stereo, 0, 4000, &p1, &n1, &p2, &n2, 0), 1);
    EXPECT_EQ(n1, 4000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(std::memcmp(p1, samples.data(), 4000), 0);
    EXPECT_EQ(SnBufferUnlock(stereo, p1, n1, p2, n2), 1);
    // A lock past the end comes in two parts.
    ASSERT_EQ(SnBufferLock(stereo, 3000, 2000, &p1, &n1, &p2, &n2, 0), 1);
    // From offset 3000 there are 1000 bytes to the end at 4000; the other 1000 of the 2000 asked
    // for come as the second part.
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(SnBufferUnlock(stereo, p1, n1, p2, n2), 1);
    SnBufferRelease(stereo);

    // 3D buffers are mono whatever the data: 16-bit stereo frames are
    // taken as 32-bit mono, which cannot play.
    HaBuffer* mono = SnBufferCreate3D(samples.data(), 1000, 16, 22050);
    ASSERT_NE(mono, nullptr);
    ASSERT_EQ(SnBufferGetCaps(mono, &caps), 1);
    EXPECT_EQ(caps.bufferBytes, 2000u);
    EXPECT_EQ(caps.flags, snBUFFER3DFLAGS);
    HaBuffer3D* side = SnBufferGet3D(mono);
    ASSERT_NE(side, nullptr);
    Sn3DBufferRelease(side);
    SnBufferRelease(mono);
    EXPECT_EQ(SnBufferCreate3D(samples.data(), 1000, 32, 22050), nullptr);

    // The software 3D path takes 8-bit mono too: 10 frames of one byte each.
    HaBuffer* software = SnBufferCreate3DSoftware(samples.data(), 10, 8, 11025);
    ASSERT_NE(software, nullptr);
    ASSERT_EQ(SnBufferGetCaps(software, &caps), 1);
    EXPECT_EQ(caps.flags, snBUFFER3DSOFTWAREFLAGS);
    EXPECT_EQ(caps.bufferBytes, 10u);
    SnBufferRelease(software);

    // What OpenAL cannot play is refused.
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 100, 48, 22050, 3), nullptr);  // 3 channels
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 100, 24, 22050, 1), nullptr);  // 24 bits
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 0, 16, 22050, 1), nullptr);    // no frames
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 100, 16, 0, 1), nullptr);      // no rate
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 100, 16, 22050, 0), nullptr);  // no channels
    EXPECT_EQ(SnBufferCreate2D(nullptr, 100, 16, 22050, 1), nullptr);
}

TEST_F(DeviceTest, DuplicatesShareSamplesAndOutliveTheOriginal) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    std::vector<int16_t> samples(100, 1234);
    HaBuffer* master = SnBufferCreate2D(samples.data(), 100, 16, 22050, 1);
    ASSERT_NE(master, nullptr);
    // Counts sets of sample data, not buffers. A duplicate must add none, and the set must outlive
    // the master for as long as the copy holds it.
    const int32_t sampleSets = HaTestLiveSamples();
    HaBuffer* copy = SnBufferDuplicate(master);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(HaTestLiveSamples(), sampleSets);
    SnBufferRelease(master);
    EXPECT_EQ(HaTestLiveSamples(), sampleSets);
    EXPECT_EQ(SnBufferPlay(copy), 1);
    uint32_t status = 0;
    SnBufferGetStatus(copy, &status);
    EXPECT_EQ(status, uint32_t(haSTATUS_PLAYING));
    EXPECT_EQ(SnBufferPlayLooped(copy), 1);
    SnBufferGetStatus(copy, &status);
    EXPECT_EQ(status, uint32_t(haSTATUS_PLAYING | haSTATUS_LOOPING));
    SnBufferStop(copy);
    SnBufferGetStatus(copy, &status);
    EXPECT_EQ(status, 0u);
    SnBufferRelease(copy);
    EXPECT_EQ(HaTestLiveSamples(), sampleSets - 1);
}

TEST_F(DeviceTest, DeferredThreeDValuesWaitForTheCommit) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    std::vector<int16_t> samples(100);
    HaBuffer* buffer = SnBufferCreate3D(samples.data(), 100, 16, 22050);
    HaBuffer3D* side = SnBufferGet3D(buffer);
    ASSERT_NE(side, nullptr);
    const float at[3] = {1, 2, 3};
    const float later[3] = {4, 5, 6};
    float got[3];
    Sn3DBufferSetPosition(side, at, 1);
    ASSERT_EQ(HaBuffer3DGetPosition(side, got), 1);
    EXPECT_EQ(got[2], 3.0f);
    Sn3DBufferSetPosition(side, later, 0);
    Sn3DBufferSetVelocity(side, later, 2);  // any value but 1 defers
    Sn3DBufferSetMaxDistance(side, 50.0f, 0);
    // Cone angles take no such argument, and the test reads them only after the commit, so it does
    // not fix when they take effect.
    Sn3DBufferSetConeAngles(side, 90, 180);
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 1.0f);
    SnListenerCommit();
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 4.0f);
    HaBuffer3DGetVelocity(side, got);
    EXPECT_EQ(got[1], 5.0f);
    float minDistance = 0, maxDistance = 0;
    HaBuffer3DGetDistances(side, &minDistance, &maxDistance);
    // The minimum was not set here, so 1 is the buffer's starting value, untouched by the commit.
    EXPECT_EQ(minDistance, 1.0f);
    EXPECT_EQ(maxDistance, 50.0f);
    uint32_t inside = 0, outside = 0;
    HaBuffer3DGetConeAngles(side, &inside, &outside);
    EXPECT_EQ(inside, 90u);
    EXPECT_EQ(outside, 180u);
    Sn3DBufferRelease(side);
    SnBufferRelease(buffer);
}

TEST_F(DeviceTest, ClosedDeviceAndNullBuffersDoNothing) {
    std::vector<int16_t> samples(100);
    float xyz[3] = {1, 2, 3};
    // A marker value: a refused status call must leave the caller's variable as it was, so 77 has
    // to survive.
    uint32_t status = 77;
    void* p1 = nullptr;
    uint32_t n1 = 0;
    // The last field is the wave format; with it null the description is refused even on an open
    // device, as checked further down.
    HaBufferDesc desc{20, 0xE0, 200, 0, nullptr};
    HaPositionNotify positions[1] = {{0, nullptr}};
    // Calls the wrappers one after another with the interfaces given. The checks hold just for a
    // closed device, since the first two creators are given valid data that an open one would
    // accept.
    auto everything = [&](HaBuffer* b, HaBuffer3D* b3, HaNotify* n) {
        EXPECT_EQ(SnBufferCreate3D(samples.data(), 100, 16, 22050), nullptr);
        EXPECT_EQ(SnBufferCreate3DSoftware(samples.data(), 100, 16, 22050), nullptr);
        EXPECT_EQ(SnBufferCreateFromDesc(&desc), nullptr);
        EXPECT_EQ(SnBufferDuplicate(b), nullptr);
        EXPECT_EQ(SnBufferRestore(b), 0);
        EXPECT_EQ(SnBufferLock(b, 0, 10, &p1, &n1, nullptr, nullptr, 0), 0);
        EXPECT_EQ(SnBufferUnlock(b, p1, n1, nullptr, 0), 0);
        EXPECT_EQ(SnBufferGetNotify(b), nullptr);
        EXPECT_EQ(SnNotifySetPositions(n, 1, positions), 0);
        EXPECT_EQ(SnBufferGet3D(b), nullptr);
        EXPECT_EQ(SnBufferSetCurrentPosition(b, 0), 0);
        EXPECT_EQ(SnBufferPlay(b), 0);
        EXPECT_EQ(SnBufferPlayLooped(b), 0);
        SnBufferSetVolume(b, -100);
        SnBufferSetPan(b, 100);
        EXPECT_EQ(SnBufferSetFrequency(b, 1000), 0);
        SnBufferStop(b);
        SnBufferGetStatus(b, &status);
        EXPECT_EQ(status, 77u);
        EXPECT_EQ(SnBufferGetCaps(b, nullptr), 0);
        Sn3DBufferSetPosition(b3, xyz, 1);
        Sn3DBufferSetVelocity(b3, xyz, 1);
        Sn3DBufferSetMinDistance(b3, 2, 1);
        Sn3DBufferSetMaxDistance(b3, 2, 1);
        Sn3DBufferSetConeAngles(b3, 1, 2);
        Sn3DBufferModeOff(b3);
        Sn3DBufferModeOn(b3);
        Sn3DBufferRelease(b3);
        SnNotifyRelease(n);
        SnBufferRelease(b);
        SnListenerCommit();
        SnDeviceUpdate();
    };
    // Closed: nothing is made, nothing is touched.
    everything(nullptr, nullptr, nullptr);
    EXPECT_EQ(SnBufferCreate2D(samples.data(), 100, 16, 22050, 1), nullptr);
    EXPECT_EQ(HaTestLiveBuffers(), 0);

    // Open, with null interfaces. (The creators are skipped by pointing
    // them at nothing: the description lacks a format.)
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    // An open device holds a buffer of its own, so the check at the end compares with this count
    // and not with zero.
    const int32_t live = HaTestLiveBuffers();
    SnBufferSetVolume(nullptr, 0);
    SnBufferGetStatus(nullptr, &status);
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(SnBufferDuplicate(nullptr), nullptr);
    EXPECT_EQ(SnBufferGet3D(nullptr), nullptr);
    EXPECT_EQ(SnBufferPlay(nullptr), 0);
    EXPECT_EQ(SnBufferCreateFromDesc(nullptr), nullptr);
    EXPECT_EQ(SnBufferCreateFromDesc(&desc), nullptr);
    Sn3DBufferSetPosition(nullptr, xyz, 1);
    SnBufferRelease(nullptr);
    EXPECT_EQ(HaTestLiveBuffers(), live);
}

TEST_F(DeviceTest, BufferFromADescriptionAndItsNotifications) {
    ASSERT_EQ(SnDeviceOpen(nullptr), 1);
    // One channel of 16 bits is a 2-byte frame, and 22050 of them make the 44100 bytes a second
    // given.
    const HaWaveFormat format{haFORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    const HaBufferDesc desc{20, snBUFFER2DFLAGS, 4096, 0, &format};
    HaBuffer* buffer = SnBufferCreateFromDesc(&desc);
    ASSERT_NE(buffer, nullptr);
    HaNotify* notify = SnBufferGetNotify(buffer);
    ASSERT_NE(notify, nullptr);
    const HaPositionNotify halves[2] = {{0, nullptr}, {2048, nullptr}};
    EXPECT_EQ(SnNotifySetPositions(notify, 2, halves), 1);
    // Offsets run from 0 to 4095. 4096 is the first one past the end and is refused, both as a
    // notification and as a play position.
    const HaPositionNotify beyond[1] = {{4096, nullptr}};
    EXPECT_EQ(SnNotifySetPositions(notify, 1, beyond), 0);
    EXPECT_EQ(SnBufferSetCurrentPosition(buffer, 2048), 1);
    EXPECT_EQ(SnBufferSetCurrentPosition(buffer, 4096), 0);
    SnNotifyRelease(notify);
    SnBufferRelease(buffer);
}

}  // namespace
