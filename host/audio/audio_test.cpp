// Host audio on OpenAL's null output and on a loopback device: drivers,
// the formats a buffer takes, and new samples uploaded under a playing
// buffer.
#include "host/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test opens a device, makes buffers from a format and a description or lists the drivers,
// and checks accepted calls as well as refused ones. The open device is kept in the fixture, so
// TearDown can release it even when an ASSERT leaves a test early. Once the loopback is off again,
// the live counts of buffers and samples must be zero, so a test has to release its own buffers
// before it ends.
class AudioTest : public ::testing::Test {
protected:
    HaDevice* device = nullptr;
    void TearDown() override {
        // The pointer is null here after a test that released the device itself and cleared it.
        HaDeviceRelease(device);
        HaTestUseLoopback(0);
        EXPECT_EQ(HaTestLiveBuffers(), 0);
        EXPECT_EQ(HaTestLiveSamples(), 0);
    }
};

struct Driver {
    bool null;
    std::string name;
    HaGuid guid;
};

// The default driver comes with a null guid. It is stored as zeros, and the flag tells it apart
// from a driver with a real guid.
int Collect(const HaGuid* guid, const char* description, void* data) {
    auto* list = static_cast<std::vector<Driver>*>(data);
    list->push_back({guid == nullptr, description, guid ? *guid : HaGuid{}});
    return 1;
}

TEST_F(AudioTest, DriversTheDefaultFirstAndOneDeviceAtATime) {
    std::vector<Driver> drivers;
    ASSERT_EQ(HaEnumerateDrivers(Collect, &drivers), 1);
    ASSERT_GE(drivers.size(), 2u);  // the default, then OpenAL's own list
    EXPECT_TRUE(drivers[0].null);
    EXPECT_FALSE(drivers[1].null);
    device = HaDeviceCreate(&drivers[1].guid);
    ASSERT_NE(device, nullptr);
    // Refused because the first device is still open.
    EXPECT_EQ(HaDeviceCreate(nullptr), nullptr);
    HaCaps caps{};
    ASSERT_EQ(HaDeviceGetCaps(device, &caps), 1);
    EXPECT_GT(caps.maxHw3DBuffers, 0u);
    HaGuid unknown{};
    unknown.bytes[0] = 200;
    // The release has to come before the next attempt: with a device still open, the creation
    // would fail for that reason and prove nothing about the unknown guid.
    HaDeviceRelease(device);
    EXPECT_EQ(HaDeviceCreate(&unknown), nullptr);
    device = HaDeviceCreate(nullptr);
    EXPECT_NE(device, nullptr);
}

TEST_F(AudioTest, BuffersTakeWhatOpenAlPlays) {
    device = HaDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    struct Case {
        const char* what;
        HaWaveFormat format;
        uint32_t flags;
        uint32_t bytes;
        bool made;
    };
    // A format gives the tag, channels, rate, bytes per second, block align and bits. For 16-bit
    // stereo a frame is 2 * 2 = 4 bytes and a second 22050 * 4 = 88200. The block align row claims
    // 2 for such a frame, and the last row offers 3 bytes where one frame needs 4.
    const Case cases[] = {
        {"16-bit mono", {1, 1, 22050, 44100, 2, 16, 0}, 0xE0, 100, true},
        {"8-bit stereo", {1, 2, 11025, 22050, 2, 8, 0}, 0xE0, 100, true},
        {"3D mono", {1, 1, 22050, 44100, 2, 16, 0}, 0x200B2, 100, true},
        {"3D stereo", {1, 2, 22050, 88200, 4, 16, 0}, 0x200B2, 100, false},
        {"ADPCM", {0x11, 1, 22050, 11100, 512, 4, 2}, 0xE0, 1024, false},
        {"24 bits", {1, 1, 22050, 66150, 3, 24, 0}, 0xE0, 300, false},
        {"3 channels", {1, 3, 22050, 132300, 6, 16, 0}, 0xE0, 600, false},
        {"block align not the frame", {1, 2, 22050, 88200, 2, 16, 0}, 0xE0, 100, false},
        {"rate 0", {1, 1, 0, 0, 2, 16, 0}, 0xE0, 100, false},
        {"less than a frame", {1, 2, 22050, 88200, 4, 16, 0}, 0xE0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HaBufferDesc desc{20, c.flags, c.bytes, 0, &c.format};
        HaBuffer* buffer = HaDeviceCreateBuffer(device, &desc);
        EXPECT_EQ(buffer != nullptr, c.made);
        if (buffer) {
            // Fetched before the release below, since the buffer pointer is not used after it.
            HaBuffer3D* side = HaBufferGet3D(buffer);
            EXPECT_EQ(side != nullptr, (c.flags & haBUFFER_3D) != 0);
            HaBufferRelease(buffer);
            if (side) {
                // The 3D side holds the buffer: still there.
                EXPECT_EQ(HaTestLiveBuffers(), 1);
                HaBuffer3DRelease(side);
            }
            EXPECT_EQ(HaTestLiveBuffers(), 0);
        }
    }
    EXPECT_EQ(HaDeviceCreateBuffer(device, nullptr), nullptr);
}

TEST_F(AudioTest, NewSamplesUnderAPlayingBufferAreHeard) {
    // The loopback is chosen before the device is created. Its mix is then produced on request by
    // HaTestRender, so the result does not hang on real time.
    ASSERT_EQ(HaTestUseLoopback(22050), 1);
    device = HaDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    const HaWaveFormat format{1, 1, 22050, 44100, 2, 16, 0};
    const HaBufferDesc desc{20, 0xE0, 8192, 0, &format};
    HaBuffer* buffer = HaDeviceCreateBuffer(device, &desc);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(HaBufferPlay(buffer, 1), 1);
    // Two values for each frame: the mix is stereo although the buffer is mono.
    std::vector<int16_t> mix(2 * 2048);
    ASSERT_EQ(HaTestRender(device, mix.data(), 2048), 1);
    for (int16_t s : mix) ASSERT_LE(std::abs(s), 2);  // silence at creation

    // A square wave written over the whole buffer while it plays.
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The flag asks for the whole buffer, whatever the zero offset and size say, and all 8192
    // bytes are expected in the first part.
    ASSERT_EQ(HaBufferLock(buffer, 0, 0, &p1, &n1, &p2, &n2, haLOCK_ENTIREBUFFER), 1);
    ASSERT_EQ(n1, 8192u);
    auto* samples = static_cast<int16_t*>(p1);
    // The 8192 bytes are 4096 samples. The sign flips every 50 of them, so samples 0 to 49 are
    // -8000 and 50 to 99 are 8000.
    for (uint32_t i = 0; i < n1 / 2; ++i) samples[i] = (i / 50) % 2 ? 8000 : -8000;
    ASSERT_EQ(HaBufferUnlock(buffer, p1, n1, p2, n2), 1);
    uint32_t status = 0;
    ASSERT_EQ(HaBufferGetStatus(buffer, &status), 1);
    EXPECT_EQ(status, uint32_t(haSTATUS_PLAYING | haSTATUS_LOOPING));
    ASSERT_EQ(HaTestRender(device, mix.data(), 2048), 1);
    double sum = 0;
    // One channel is read, 2048 values in all. Without the absolute value the two halves of the
    // wave would cancel out.
    for (size_t i = 0; i < mix.size(); i += 2) sum += std::abs(double(mix[i]));
    EXPECT_GT(sum / 2048, 1000.0);  // silence would be about 0

    // An unlock without a lock is refused; so is a lock beyond the end.
    EXPECT_EQ(HaBufferUnlock(buffer, p1, n1, p2, n2), 0);
    // The last byte is at 8191, so offset 8192 is already outside, and 8193 bytes from the start
    // are one too many.
    EXPECT_EQ(HaBufferLock(buffer, 8192, 10, &p1, &n1, &p2, &n2, 0), 0);
    EXPECT_EQ(HaBufferLock(buffer, 0, 8193, &p1, &n1, &p2, &n2, 0), 0);
    HaBufferRelease(buffer);
}

TEST_F(AudioTest, BuffersLeftAtTheDeviceReleaseGoQuietly) {
    device = HaDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    const HaWaveFormat format{1, 1, 22050, 44100, 2, 16, 0};
    const HaBufferDesc desc{20, 0xE0, 100, 0, &format};
    HaBuffer* buffer = HaDeviceCreateBuffer(device, &desc);
    ASSERT_NE(buffer, nullptr);
    HaDeviceRelease(device);
    // Cleared so that TearDown does not release the same device again.
    device = nullptr;
    // The buffer answers nothing, and its record goes at its release.
    EXPECT_EQ(HaBufferPlay(buffer, 0), 0);
    // Starts at a value other than 0, so the check below shows that the refused call still writes
    // the status.
    uint32_t status = 7;
    EXPECT_EQ(HaBufferGetStatus(buffer, &status), 0);
    EXPECT_EQ(status, 0u);
    HaBufferRelease(buffer);
}

}  // namespace
