// CD music from the kit's numbered files, heard on a loopback device.
#include "platform/cdaudio/cdaudio.h"
#include "engine/streams/streams.h"
#include "platform/sound/testing/sound_fixture.h"

#include "tools/sound/music.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using sndtest::Rms;
using sndtest::SoundTest;

// The normalised correlation of the mix with a track from its start, both
// sides summed (the mixer may spread a stereo source's sides).
// The mixer's filters delay the sound by a few frames: the best of the
// delays up to 64 frames counts.
double Likeness(const std::vector<int16_t>& mix, const std::vector<int16_t>& track) {
    double best = -1.0;
    for (size_t lag = 0; lag <= 64; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i + 1 + 2 * lag < mix.size() && i + 1 < track.size(); i += 2) {
            const double x = double(mix[i + 2 * lag]) + mix[i + 2 * lag + 1], y = double(track[i]) + track[i + 1];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class CdTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        char templ[] = "/tmp/kv_cd_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
        _cdSetFolder(folder.c_str());
    }
    void TearDown() override {
        CdClose();
        _cdSetFolder(nullptr);
        _cdSetCheckPeriod(0);
        std::system(("rm -rf '" + folder + "'").c_str());
        SoundTest::TearDown();
    }
    void WriteTracks(std::initializer_list<int32_t> tracks) {
        for (int32_t t : tracks) {
            char name[32];
            std::snprintf(name, sizeof name, "/TRACK%02d.WAV", int(t));  // any case
            ASSERT_EQ(KtWavSave((folder + name).c_str(), KtMusicFile(t)), 1);
        }
    }
    std::string folder;
};

TEST_F(CdTest, WithoutFilesEveryCallReturnsAtOnce) {
    EXPECT_EQ(CdGetVolume(), 0u);  // no sound device
    ASSERT_EQ(SnOpen(nullptr), 1);
    EXPECT_EQ(CdOpen(nullptr), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CdPlay(6, 1), 1);
    EXPECT_EQ(_cdTimerActive(), 0);
    CdStop();
    EXPECT_EQ(CdClose(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(HaMusicIsPlaying(), 0);
}

TEST_F(CdTest, LoopedTrackPlaysItsFileAndStartsAgainAfterItsEnd) {
    WriteTracks({2, 6});
    ASSERT_EQ(SnOpen(nullptr), 1);
    ASSERT_EQ(CdOpen(nullptr), 1);
    _cdSetCheckPeriod(20);
    EXPECT_EQ(CdGetVolume(), 65535u);
    ASSERT_EQ(CdPlay(6, 1), 1);
    EXPECT_EQ(_cdTimerActive(), 1);
    const std::vector<int16_t> six = KtMusicSamples(6);
    const std::vector<int16_t> two = KtMusicSamples(2);
    const std::vector<int16_t> first = Render(22050);
    EXPECT_GT(Likeness(first, six), 0.9);
    EXPECT_LT(Likeness(first, two), 0.5);

    // To the end of the track (its last ADPCM block filled up), where the
    // player stops until the check plays the track again from its start.
    Render(uint32_t(six.size() / 2) - 22050 + 2048);
    for (int i = 0; i < 100 && !HaMusicIsPlaying(); ++i) Sleep(5);
    EXPECT_EQ(HaMusicIsPlaying(), 1);
    EXPECT_GT(Likeness(Render(22050), six), 0.9);

    // A new play stops the old loop first.
    ASSERT_EQ(CdPlay(2, 1), 1);
    EXPECT_GT(Likeness(Render(22050), two), 0.9);
    CdStop();
    EXPECT_EQ(_cdTimerActive(), 0);
    EXPECT_EQ(HaMusicIsPlaying(), 0);
    Sleep(60);
    EXPECT_EQ(HaMusicIsPlaying(), 0);  // nothing starts it again
}

TEST_F(CdTest, OnceWithoutLoopAndMissingTrackIsSilence) {
    WriteTracks({2});
    ASSERT_EQ(SnOpen(nullptr), 1);
    ASSERT_EQ(CdOpen(nullptr), 1);
    _cdSetCheckPeriod(10);
    ASSERT_EQ(CdPlay(2, 0), 1);
    EXPECT_EQ(_cdTimerActive(), 0);
    Render(uint32_t(KtMusicSamples(2).size() / 2) + 2205);
    Sleep(50);
    EXPECT_EQ(HaMusicIsPlaying(), 0);
    EXPECT_EQ(CdPlay(5, 1), 1);  // no such file
    EXPECT_EQ(HaMusicIsPlaying(), 0);
    EXPECT_LT(Rms(Render(2205), 0), 0.001);
}

TEST_F(CdTest, StopWinsOverATickInProgress) {
    WriteTracks({6});
    ASSERT_EQ(SnOpen(nullptr), 1);
    ASSERT_EQ(CdOpen(nullptr), 1);
    _cdSetCheckPeriod(1);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(CdPlay(6, 1), 1);
        // The player found stopped: every tick plays the track again.
        HaMusicStop();
        if (round % 2) Sleep(1);
        CdStop();
        Sleep(3);
        ASSERT_EQ(HaMusicIsPlaying(), 0) << round;
    }
}

TEST_F(CdTest, VolumeIsTheMusicGain) {
    WriteTracks({6});
    ASSERT_EQ(SnOpen(nullptr), 1);
    ASSERT_EQ(CdOpen(nullptr), 1);
    ASSERT_EQ(CdPlay(6, 0), 1);
    const double full = Rms(Render(22050), 0);
    CdSetVolume(65535 / 2);
    EXPECT_EQ(CdGetVolume(), 65535u / 2);
    EXPECT_NEAR(HaMusicGetGain(), 0.5f, 1e-3f);
    const double half = Rms(Render(22050), 0);
    EXPECT_NEAR(half / full, 0.5, 0.1);
    CdSetVolume(70000);
    EXPECT_EQ(CdGetVolume(), 65535u);
}

// A file read that ends the program (the fatal file and memory hooks call
// std::exit) while the CD module holds its lock: the exit's destructors
// must not wait on that lock, with or without a loop timer running.
BaFileHandle ExitingOpen(BaFileSystem*, const char*, int32_t, int32_t) {
    std::exit(7);
}

TEST_F(CdTest, AFatalExitUnderTheCdLockEndsTheProgram) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the probe for tracks", [] { CdOpen(nullptr); }},
        {"a track read by a play", [] {
             CdOpen(nullptr);
             BaFileSystemGet()->Open = ExitingOpen;
             CdPlay(6, 1);
         }},
        {"the probe with the loop timer running", [] {
             CdOpen(nullptr);
             _cdSetCheckPeriod(1);
             CdPlay(6, 1);
             Sleep(5);
             BaFileSystemGet()->Open = ExitingOpen;
             CdOpen(nullptr);
         }},
    };
    WriteTracks({6});
    for (const Case& c : cases) {
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (std::string(c.name) == "the probe for tracks") BaFileSystemGet()->Open = ExitingOpen;
            c.run();
            _exit(1);  // the hook never ran
        }
        int status = -1;
        bool ended = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) Sleep(5);
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << c.name << ": the exit hung";
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.name;
    }
}

}  // namespace
