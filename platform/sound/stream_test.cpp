// Streamed sound: the ring's blocks, a stream's end, loops, the close and
// the single-file player, heard on a loopback device.
#include "platform/sound/stream.h"
#include "platform/sound/testing/sound_fixture.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using sndtest::Image;
using sndtest::Rms;
using sndtest::SoundTest;

class StreamTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SnOpen(nullptr), 1);
        SnStreamFileOpen();
    }
    void TearDown() override {
        SnStreamFileClose();
        SoundTest::TearDown();
    }

    // Renders the stream's frames in slices a real mixer would take and,
    // after each, waits for the worker to answer the blocks played so far
    // (the mixer may lag a few frames behind) and, once it has counted the
    // whole data, for its end.
    std::vector<int16_t> Play(int32_t id, uint32_t frames, uint32_t align, uint32_t dataSize = ~0u) {
        const uint32_t blockBytes = _snStreamBlockSize(align);
        const uint32_t blockFrames = blockBytes / align;
        std::vector<int16_t> all;
        for (uint32_t done = 0; done < frames && Live(id);) {
            const std::vector<int16_t> part = Render(512);
            all.insert(all.end(), part.begin(), part.end());
            done += 512;
            const uint32_t due = (done > 64 ? (done - 64) / blockFrames : 0) * blockBytes;
            for (int i = 0; i < 1500; ++i) {
                uint32_t played = 0;
                if (!_snStreamPlayed(id, &played)) break;
                if (played >= due && played < dataSize) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return all;
    }
    static bool Live(int32_t id) {
        uint32_t played = 0;
        return _snStreamPlayed(id, &played) == 1;
    }
};

TEST(StreamBlocks, WholeFramesOfAboutFourKilobytes) {
    const struct {
        uint32_t align;
        uint32_t block;
    } cases[] = {{4, 4096}, {2, 4096}, {1, 4096}, {3, 4098}, {6, 4098}, {5, 4100}};
    for (const auto& c : cases) EXPECT_EQ(_snStreamBlockSize(c.align), c.block) << c.align;
}

TEST_F(StreamTest, RefusedHeaders) {
    std::vector<int16_t> samples(3000, 100);
    SnSoundImage good = Image(samples, 1, 22050);
    EXPECT_EQ(SnStreamCreate(nullptr, 0), -1);
    SnSoundImage none = good;
    none.frames = 0;
    EXPECT_EQ(SnStreamCreate(&none, 1), -1);  // a loop of nothing
    SnSoundImage noAlign = good;
    noAlign.bitsPerFrame = 0;
    EXPECT_EQ(SnStreamCreate(&noAlign, 1), -1);
    SnSoundImage longer = good;
    longer.frames = good.frames + 1;  // more frames than the samples hold
    EXPECT_EQ(SnStreamCreate(&longer, 0), -1);
    // 24-bit mono: a ring of 4 x 4098 bytes that the device cannot play.
    SnSoundImage deep = good;
    deep.blockAlign = 3;
    deep.bitsPerFrame = 24;
    deep.frames = good.dataSize / 3;
    EXPECT_EQ(SnStreamCreate(&deep, 0), -1);
    EXPECT_EQ(HaTestLiveBuffers(), 1);  // the primary buffer only
    // Four at a time.
    std::vector<int32_t> ids;
    for (int i = 0; i < snMAXSTREAMS; ++i) ids.push_back(SnStreamCreate(&good, 1));
    for (int32_t id : ids) EXPECT_NE(id, -1);
    EXPECT_EQ(SnStreamCreate(&good, 1), -1);
    SnStreamDestroy(ids[0]);
    const int32_t again = SnStreamCreate(&good, 1);
    EXPECT_GT(again, ids.back());  // ids are never given twice
}

TEST_F(StreamTest, OneShotPlaysOnceThenSilenceAndStopsAtTheThirdNotification) {
    // 10000 bytes: 5000 frames of 16-bit mono; a ring of 4 x 2048 frames.
    std::vector<int16_t> tone = KtTone(22050, 1, 5000, 441.0f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    const int32_t id = SnStreamCreate(&image, 0);
    ASSERT_NE(id, -1);
    uint32_t played = 1;
    ASSERT_EQ(_snStreamPlayed(id, &played), 1);
    EXPECT_EQ(played, 0u);
    const std::vector<int16_t> mix = Play(id, 20000, 2, 10000);
    EXPECT_FALSE(Live(id));
    // Gone after the third block played (6144 frames), before the fourth.
    const size_t frames = mix.size() / 2;
    EXPECT_GE(frames, 6144u);
    EXPECT_LE(frames, 8192u + 512u);
    EXPECT_GT(Rms(std::vector<int16_t>(mix.begin(), mix.begin() + 2 * 4800), 0), 0.2);
    const std::vector<int16_t> after(mix.begin() + 2 * 5100, mix.begin() + 2 * 6100);
    EXPECT_LT(Rms(after, 0), 0.001);  // played once, not again
    // The slot is free and its ring released.
    EXPECT_EQ(HaTestLiveBuffers(), 1);
    SnStreamStop(id);
    SnStreamDestroy(id);
}

TEST_F(StreamTest, ShortLoopFillsEveryBlockAndCloseWaitsForTheWorker) {
    // 1000 bytes: 500 frames, ten periods of the tone.
    std::vector<int16_t> tone = KtTone(22050, 1, 500, 441.0f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    const int32_t id = SnStreamCreate(&image, 1);
    ASSERT_NE(id, -1);
    SnStreamSetVolume(id, 0.0f);
    const std::vector<int16_t> mix = Play(id, 3 * 8192, 2);
    ASSERT_EQ(mix.size(), 2u * 3 * 8192);
    for (size_t at = 0; at + 500 <= mix.size() / 2; at += 500) {
        const std::vector<int16_t> part(mix.begin() + 2 * at, mix.begin() + 2 * (at + 500));
        ASSERT_GT(Rms(part, 0), 0.2) << at;
    }
    uint32_t played = 0;
    ASSERT_EQ(_snStreamPlayed(id, &played), 1);
    EXPECT_GE(played, 4u * 4096u);
    SnStreamClose();
    EXPECT_FALSE(Live(id));
    EXPECT_EQ(HaTestLiveBuffers(), 1);
    // Closed: nothing starts.
    EXPECT_EQ(SnStreamCreate(&image, 1), -1);
}

TEST_F(StreamTest, StopAndVolumeWhileTheWorkerRuns) {
    std::vector<int16_t> tone = KtTone(22050, 1, 2205, 441.0f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    for (int round = 0; round < 5; ++round) {
        const int32_t id = SnStreamCreate(&image, 1);
        ASSERT_NE(id, -1);
        Play(id, 1024, 2);
        SnStreamSetVolume(id, -200.0f);  // clamped
        SnStreamStop(id);
        SnStreamSetVolume(id, -10.0f);
        for (int i = 0; i < 100 && Live(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(Live(id));
        SnStreamDestroy(id);  // already gone: nothing
    }
    EXPECT_EQ(HaTestLiveBuffers(), 1);
}

TEST_F(StreamTest, FilePlayerPlaysToItsEndAndStaysCurrentUntilStopped) {
    char templ[] = "/tmp/kv_stream_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string path = std::string(templ) + "/jingle.wav";
    const std::vector<int16_t> tone = KtTone(22050, 2, 3000, 441.0f, 0.5f);
    ASSERT_EQ(KtWavSave(path.c_str(), KtWavWrite(ktWAVIMAADPCM, 2, 22050, 16, tone.data(), 3000)), 1);

    SnStreamFilePlay((std::string(templ) + "/missing.wav").c_str(), 0);
    EXPECT_EQ(_snStreamFileCurrent(), -1);
    SnStreamFilePlay(path.c_str(), 0);
    std::system(("rm -rf '" + std::string(templ) + "'").c_str());
    const int32_t id = _snStreamFileCurrent();
    ASSERT_NE(id, -1);
    SnStreamFileSetVolume(0.0f);
    const std::vector<int16_t> mix = Play(id, 20000, 4, 12000);
    EXPECT_FALSE(Live(id));
    EXPECT_GT(Rms(std::vector<int16_t>(mix.begin(), mix.begin() + 2 * 2800), 1), 0.2);
    // Ended, but current: a new play waits for the stop.
    EXPECT_EQ(_snStreamFileCurrent(), id);
    SnStreamFilePlay(path.c_str(), 0);
    EXPECT_EQ(_snStreamFileCurrent(), id);
    SnStreamFileStop();
    EXPECT_EQ(_snStreamFileCurrent(), -1);
}

}  // namespace
