// What the library's sounds sound like: the mix of a loopback device.
#include "platform/sound/testing/sound_fixture.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sndtest::Decibels;
using sndtest::Image;
using sndtest::Rms;
using sndtest::SoundTest;
using sndtest::ZeroCrossings;

class LoopbackTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SnOpen(nullptr), 1);
    }

    // A looped sound of a tone, started by an update.
    int32_t Start(SnSound* sound, float volume) {
        const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
        EXPECT_NE(id, -1);
        EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPVOLUME, &volume, nullptr), 1);
        EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPPLAYLOOPED, nullptr, nullptr), 1);
        return id;
    }

    // The level of each side after the mixer settled.
    std::vector<int16_t> Listen() {
        SnUpdate();
        std::vector<int16_t> mix = Render(8820);
        return std::vector<int16_t>(mix.begin() + 2 * 2205, mix.end());
    }
};

TEST_F(LoopbackTest, ToneAtItsVolume) {
    std::vector<int16_t> tone = KtTone(22050, 1, 22050, 441.0f, 0.5f);  // a whole number of periods
    SnSoundImage image = Image(tone, 1, 22050);
    SnSound* sound = SnSoundCreate();
    ASSERT_EQ(SnSoundSetImage(sound, &image), 1);

    const int32_t id = Start(sound, 0.0f);
    const std::vector<int16_t> full = Listen();
    // A sine of amplitude 0.5 has an RMS of 0.354; a mono sound in the
    // middle reaches both sides equally.
    const double left = Rms(full, 0), right = Rms(full, 1);
    EXPECT_NEAR(Decibels(left / right), 0.0, 0.1);
    EXPECT_GT(left, 0.354 * 0.5);  // at most the pan law's 3 dB less
    EXPECT_LT(left, 0.354 * 1.05);

    float quieter = -20.0f;
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPVOLUME, &quieter, nullptr), 1);
    const std::vector<int16_t> low = Listen();
    EXPECT_NEAR(Decibels(Rms(low, 0) / left), -20.0, 0.3);

    quieter = -100.0f;
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPVOLUME, &quieter, nullptr), 1);
    EXPECT_LT(Rms(Listen(), 0), 1e-4);
}

TEST_F(LoopbackTest, PanAndStereo) {
    std::vector<int16_t> tone = KtTone(22050, 1, 22050, 441.0f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    SnSound* sound = SnSoundCreate();
    ASSERT_EQ(SnSoundSetImage(sound, &image), 1);
    const int32_t id = Start(sound, 0.0f);
    float pan = 1.0f;
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPPAN, &pan, nullptr), 1);
    const std::vector<int16_t> right = Listen();
    EXPECT_GT(Decibels(Rms(right, 1) / Rms(right, 0)), 20.0);

    // A stereo sound keeps its sides.
    std::vector<int16_t> stereo = KtTone(22050, 2, 22050, 441.0f, 0.5f);
    for (size_t i = 0; i < stereo.size(); i += 2) stereo[i] = int16_t(stereo[i] / 10);
    SnSoundImage stereoImage = Image(stereo, 2, 22050);
    SnSound* sides = SnSoundCreate();
    ASSERT_EQ(SnSoundSetImage(sides, &stereoImage), 1);
    SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    Start(sides, 0.0f);
    const std::vector<int16_t> mix = Listen();
    EXPECT_NEAR(Decibels(Rms(mix, 0) / Rms(mix, 1)), -20.0, 0.5);
    EXPECT_NEAR(Rms(mix, 1), 0.354, 0.02);
}

TEST_F(LoopbackTest, ThreeDSoundOnTheRightIsLouderOnTheRight) {
    std::vector<int16_t> tone = KtTone(22050, 1, 22050, 441.0f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    SnSound* sound = SnSoundCreate3D();
    ASSERT_EQ(SnSoundSetImage(sound, &image), 1);
    const int32_t id = Start(sound, 0.0f);
    float right[3] = {3.0f, 0.0f, 0.0f};
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPPOSITION, right, nullptr), 1);
    const std::vector<int16_t> mix = Listen();
    EXPECT_GT(Decibels(Rms(mix, 1) / Rms(mix, 0)), 6.0);

    // Ahead is in the middle; further away is quieter (distance 1 gives
    // the full level); beyond the maximum distance, silence.
    float ahead[3] = {0.0f, 0.0f, 4.0f};
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPPOSITION, ahead, nullptr), 1);
    const std::vector<int16_t> middle = Listen();
    EXPECT_NEAR(Decibels(Rms(middle, 1) / Rms(middle, 0)), 0.0, 0.5);
    float near[3] = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPPOSITION, near, nullptr), 1);
    const std::vector<int16_t> close = Listen();
    EXPECT_NEAR(Decibels(Rms(middle, 0) / Rms(close, 0)), -12.0, 1.0);  // 1/4 of the distance
    float maxDistance = 3.0f;
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPMAXDISTANCE, &maxDistance, nullptr), 1);
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPPOSITION, ahead, nullptr), 1);
    EXPECT_LT(Rms(Listen(), 0), 1e-4);
}

TEST_F(LoopbackTest, DoubleFrequencyDoublesTheCrossings) {
    std::vector<int16_t> tone = KtTone(22050, 1, 22050, 220.5f, 0.5f);
    SnSoundImage image = Image(tone, 1, 22050);
    SnSound* sound = SnSoundCreate3D();
    ASSERT_EQ(SnSoundSetImage(sound, &image), 1);
    const int32_t id = Start(sound, 0.0f);
    const int base = ZeroCrossings(Listen(), 0);
    float frequency = 44100.0f;
    ASSERT_EQ(SnSoundInstanceSetProperty(id, snPROPFREQUENCY, &frequency, nullptr), 1);
    const int doubled = ZeroCrossings(Listen(), 0);
    EXPECT_NEAR(double(doubled) / base, 2.0, 0.05);
    EXPECT_NEAR(base, 2 * 220.5 * 6615 / 22050, 3);
}

TEST_F(LoopbackTest, TwoInstancesOfOneSoundPlayTogether) {
    std::vector<int16_t> tone = KtTone(22050, 1, 22050, 441.0f, 0.25f);
    SnSoundImage image = Image(tone, 1, 22050);
    SnSound* sound = SnSoundCreate();
    ASSERT_EQ(SnSoundSetImage(sound, &image), 1);
    Start(sound, 0.0f);
    SnUpdate();
    const double one = Rms(Render(4410), 0);
    // A second instance from the start of the tone, in step with the first
    // after a whole second.
    SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    Start(sound, 0.0f);
    Start(sound, 0.0f);
    EXPECT_EQ(sound->shared, 2);
    SnUpdate();
    const double two = Rms(Render(4410), 0);
    EXPECT_NEAR(Decibels(two / one), 6.02, 0.3);
}

// The whole road: WAV files read through the engine's streams, played by
// SnUpdate, heard at their levels.
TEST_F(LoopbackTest, WavFilesPlayAtTheirLevels) {
    char templ[] = "/tmp/kv_sound_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string folder = templ;
    const std::vector<int16_t> pcm = KtTone(22050, 1, 22050, 441.0f, 0.5f);
    const std::vector<int16_t> ima = KtTone(22050, 1, 22050, 882.0f, 0.5f);
    ASSERT_EQ(KtWavSave((folder + "/pcm.wav").c_str(), KtWavWrite(ktWAVPCM, 1, 22050, 16, pcm.data(), 22050)), 1);
    ASSERT_EQ(KtWavSave((folder + "/ima.wav").c_str(), KtWavWrite(ktWAVIMAADPCM, 1, 22050, 4, ima.data(), 22050)), 1);

    ASSERT_EQ(SnSoundImageSetPath((folder + "\\").c_str()), 1);
    SnSoundImage* pcmImage = SnSoundImageRead("PCM.WAV");
    SnSoundImage* imaImage = SnSoundImageRead("ima.wav");
    std::system(("rm -rf '" + folder + "'").c_str());
    ASSERT_NE(pcmImage, nullptr);
    ASSERT_NE(imaImage, nullptr);
    SnSound* pcmSound = SnSoundCreate();
    SnSound* imaSound = SnSoundCreate();
    ASSERT_EQ(SnSoundSetImage(pcmSound, pcmImage), 1);
    ASSERT_EQ(SnSoundSetImage(imaSound, imaImage), 1);

    // Each alone: the IMA tone at the PCM tone's level.
    const int32_t pcmId = Start(pcmSound, 0.0f);
    const std::vector<int16_t> pcmMix = Listen();
    SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    const int32_t imaId = Start(imaSound, -6.0f);
    const std::vector<int16_t> imaMix = Listen();
    EXPECT_NE(pcmId, imaId);
    EXPECT_NEAR(Decibels(Rms(imaMix, 0) / Rms(pcmMix, 0)), -6.0, 0.5);
    EXPECT_NEAR(double(ZeroCrossings(imaMix, 0)) / ZeroCrossings(pcmMix, 0), 2.0, 0.05);

    // Both together: the sum of the two.
    Start(pcmSound, 0.0f);
    const std::vector<int16_t> both = Listen();
    const double expected = std::sqrt(Rms(pcmMix, 0) * Rms(pcmMix, 0) + Rms(imaMix, 0) * Rms(imaMix, 0));
    EXPECT_NEAR(Decibels(Rms(both, 0) / expected), 0.0, 0.5);
}

}  // namespace
