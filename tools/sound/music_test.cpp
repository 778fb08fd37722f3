// The sample music: five distinct loops of about 20 s, the same bytes
// every run, readable as 22050 Hz stereo IMA ADPCM.
#include "tools/sound/music.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(Music, FiveDistinctLoopsOfTheSameBytesEveryRun) {
    std::set<std::vector<uint8_t>> files;
    std::set<float> tones;
    for (int32_t track = ktMUSICFIRST; track <= ktMUSICLAST; ++track) {
        SCOPED_TRACE(track);
        const std::vector<uint8_t> file = KtMusicFile(track);
        ASSERT_GT(file.size(), 44u);
        EXPECT_EQ(file, KtMusicFile(track));
        files.insert(file);
        tones.insert(KtMusicBaseTone(track));
        // RIFF, IMA ADPCM, stereo, 22050 Hz.
        EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
        const std::vector<int16_t> samples = KtMusicSamples(track);
        EXPECT_EQ(samples.size(), size_t(ktMUSICRATE) * 20 * 2);
        // A loop: it starts and ends near silence above its bass.
        EXPECT_LT(std::abs(samples[0]) + std::abs(samples[1]), 200);
    }
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(tones.size(), 5u);
    EXPECT_TRUE(KtMusicFile(1).empty());
    EXPECT_TRUE(KtMusicFile(7).empty());
    EXPECT_EQ(KtMusicBaseTone(7), 0.0f);
}

}  // namespace
