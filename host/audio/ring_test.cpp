// Streaming rings and their events, and the music player, on a loopback
// device: blocks fire their notifications as they play, an unlock queues a
// played block again, a stop fires the stop notification.
#include "host/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(AudioEvent, AutoResetAndTheFirstSetWins) {
    HaEvent* a = HaEventCreate();
    HaEvent* b = HaEventCreate();
    HaEvent* both[2] = {a, b};
    EXPECT_EQ(HaEventWaitAny(both, 2, 0), -1);
    HaEventSet(b);
    HaEventSet(a);
    EXPECT_EQ(HaEventWaitAny(both, 2, 0), 0);
    EXPECT_EQ(HaEventWaitAny(both, 2, 0), 1);
    EXPECT_EQ(HaEventWaitAny(both, 2, 5), -1);  // each cleared by its wait
    std::thread setter([a] { HaEventSet(a); });
    EXPECT_EQ(HaEventWaitAny(&a, 1, 5000), 0);
    setter.join();
    HaEventClose(a);
    HaEventClose(b);
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HaTestUseLoopback(22050), 1);
        device = HaDeviceCreate(nullptr);
        ASSERT_NE(device, nullptr);
        for (HaEvent*& e : events) e = HaEventCreate();
    }
    void TearDown() override {
        HaNotifyRelease(notify);
        HaBufferRelease(ring);
        HaDeviceRelease(device);
        HaTestUseLoopback(0);
        for (HaEvent* e : events) HaEventClose(e);
        EXPECT_EQ(HaTestLiveBuffers(), 0);
        EXPECT_EQ(HaTestLiveSamples(), 0);
    }
    // A ring of four 1024-byte blocks of 16-bit mono, a notification at the
    // end of each block and one at the stop.
    void MakeRing() {
        format = {haFORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        HaBufferDesc desc{20, 0x101E0, 4096, 0, &format};
        ring = HaDeviceCreateBuffer(device, &desc);
        ASSERT_NE(ring, nullptr);
        notify = HaBufferGetNotify(ring);
        ASSERT_NE(notify, nullptr);
        const HaPositionNotify marks[5] = {{1024, events[0]}, {2048, events[1]}, {3072, events[2]},
                                           {4095, events[3]}, {haNOTIFY_STOP, events[4]}};
        ASSERT_EQ(HaNotifySetPositions(notify, 5, marks), 1);
    }
    // Which events are set (each wait clears its own).
    std::vector<int> Fired() {
        std::vector<int> set;
        for (int i = 0; i < 5; ++i) {
            if (HaEventWaitAny(&events[i], 1, 0) == 0) set.push_back(i);
        }
        return set;
    }
    void FillBlock(uint32_t block, int16_t value) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t s1 = 0, s2 = 0;
        ASSERT_EQ(HaBufferLock(ring, block * 1024, 1024, &p1, &s1, &p2, &s2, 0), 1);
        ASSERT_EQ(s1, 1024u);
        ASSERT_EQ(p2, nullptr);
        int16_t* out = static_cast<int16_t*>(p1);
        for (uint32_t i = 0; i < 512; ++i) out[i] = (i / 10) % 2 ? value : int16_t(-value);
        ASSERT_EQ(HaBufferUnlock(ring, p1, s1, p2, s2), 1);
    }
    double Level(uint32_t frames) {
        std::vector<int16_t> mix(size_t(frames) * 2);
        EXPECT_EQ(HaTestRender(device, mix.data(), frames), 1);
        double sum = 0;
        for (int16_t v : mix) sum += double(v) * v;
        return std::sqrt(sum / double(mix.size())) / 32768.0;
    }

    HaDevice* device = nullptr;
    HaWaveFormat format{};
    HaBuffer* ring = nullptr;
    HaNotify* notify = nullptr;
    HaEvent* events[5] = {};
};

TEST_F(RingTest, BlocksNotifyAsTheyPlayAndComeBackWhenRefilled) {
    MakeRing();
    for (uint32_t k = 0; k < 4; ++k) FillBlock(k, 8000);
    ASSERT_EQ(HaBufferSetCurrentPosition(ring, 0), 1);
    ASSERT_EQ(HaBufferPlay(ring, 1), 1);
    uint32_t status = 0;
    ASSERT_EQ(HaBufferGetStatus(ring, &status), 1);
    EXPECT_TRUE(status & haSTATUS_PLAYING);

    EXPECT_GT(Level(256), 0.1);
    EXPECT_EQ(Fired(), (std::vector<int>{}));
    Level(300);  // past the first block's end
    EXPECT_EQ(Fired(), (std::vector<int>{0}));
    Level(512 * 3);  // the other three: the ring runs dry
    EXPECT_EQ(Fired(), (std::vector<int>{1, 2, 3}));
    EXPECT_LT(Level(1024), 0.001);

    // The refilled first block plays, then the ring is dry again.
    FillBlock(0, 4000);
    EXPECT_GT(Level(256), 0.05);
    Level(512);
    EXPECT_EQ(Fired(), (std::vector<int>{0}));

    FillBlock(1, 4000);
    ASSERT_EQ(HaBufferStop(ring), 1);
    EXPECT_EQ(Fired(), (std::vector<int>{4}));
    ASSERT_EQ(HaBufferStop(ring), 1);  // stopped already: no second stop
    EXPECT_EQ(Fired(), (std::vector<int>{}));
    EXPECT_LT(Level(512), 0.001);
}

TEST_F(RingTest, RingsRefuseThreeDimensionsAndTooSmallSizes) {
    format = {haFORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    HaBufferDesc tiny{20, 0x101E0, 6, 0, &format};  // less than a frame per block
    EXPECT_EQ(HaDeviceCreateBuffer(device, &tiny), nullptr);
    HaBufferDesc spatial{20, 0x101E0 | haBUFFER_3D, 4096, 0, &format};
    EXPECT_EQ(HaDeviceCreateBuffer(device, &spatial), nullptr);
}

TEST_F(RingTest, MusicPlaysOnceAtItsGain) {
    format = {haFORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    std::vector<int16_t> piece(22050 * 2);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = ((i / 20) % 2) ? 8000 : -8000;
    EXPECT_EQ(HaMusicPlay(&format, piece.data(), 3), 0);  // less than a frame
    ASSERT_EQ(HaMusicPlay(&format, piece.data(), uint32_t(piece.size() * 2)), 1);
    EXPECT_EQ(HaMusicIsPlaying(), 1);
    const double full = Level(11025);
    EXPECT_GT(full, 0.1);
    HaMusicSetGain(0.25f);
    EXPECT_NEAR(Level(4410) / full, 0.25, 0.05);
    HaMusicSetGain(1.0f);
    Level(11025);
    EXPECT_EQ(HaMusicIsPlaying(), 0);
    EXPECT_LT(Level(1024), 0.001);
    HaMusicStop();
}

}  // namespace
