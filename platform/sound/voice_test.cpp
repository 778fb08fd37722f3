// Virtual voices: ranking, the real-voice budget and the positions sent.
#include "platform/sound/stream.h"
#include "platform/sound/testing/sound_fixture.h"

#include "engine/frames/frames.h"

#include <vector>

namespace {

using sndtest::Image;
using sndtest::Rms;
using sndtest::SoundTest;

// Runs the voice layer against a budget of six real voices and checks who gets one, who loses it
// and which position is sent. VoiceTest opens the sound library and the voice layer and sets a
// listener at the origin; the tests then place voices on frames, call Update and read the slots
// back through _snVoiceGet. The derived fixture repeats this with property sets switched off,
// where range also counts.
TEST(VoiceBudget, HardwareVoicesClampedToSixToThirtyTwo) {
    const struct {
        int32_t hardware;
        int32_t budget;
    } cases[] = {{0, 6}, {40, 32}, {10, 10}, {6, 6}, {32, 32}};
    const int32_t saved = nGHardwareVoices;
    for (const auto& c : cases) {
        nGHardwareVoices = c.hardware;
        // Opening has to happen inside the loop and be paired with the close, as the budget is
        // worked out only when a closed layer opens.
        SnVoiceOpen();
        EXPECT_EQ(_snVoiceBudget(), c.budget) << c.hardware;
        SnVoiceClose();
    }
    nGHardwareVoices = saved;
}

class VoiceTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        if (noPropertySet) HaTestSetPropertySupport(0);
        ASSERT_EQ(SnOpen(nullptr), 1);
        // Set before SnVoiceOpen reads it; 0 is raised to 6, so the tests know the budget whatever
        // the machine offers.
        nGHardwareVoices = 0;
        SnVoiceOpen();
        tone = KtTone(22050, 1, 22050, 441.0f, 0.5f);
        SnSoundImage image = Image(tone, 1, 22050);
        sound = SnSoundCreate3D();
        ASSERT_EQ(SnSoundSetImage(sound, &image), 1);
        listener = Frame(0, 0, 0);
        SnVoiceSetListener(listener);
    }
    void TearDown() override {
        SnVoiceClose();
        SoundTest::TearDown();
    }

    BaFrame* Frame(float x, float y, float z) {
        BaFrame* f = BaFrameCreate();
        Move(f, x, y, z);
        return f;
    }
    static void Move(BaFrame* f, float x, float y, float z) {
        BaMatrix* m = BaFrameGetMatrix(f);
        m->pos = {x, y, z};
    }
    int32_t Looped(BaFrame* frame, float maxDistance = 1000.0f) {
        const int32_t id = SnVoiceCreate(frame, sound);
        EXPECT_NE(id, -1);
        // A new voice starts at a volume of -100, so it is raised to 0 for the tests that listen
        // to the mix.
        SnVoiceSetVolume(id, 0.0f);
        SnVoiceSetMaxDistance(id, maxDistance);
        SnVoicePlayLooped(id);
        return id;
    }
    void Update() {
        SnVoiceUpdate();
        SnUpdate();
    }

    // SetUp reads this, so a derived fixture must set it before it calls VoiceTest::SetUp.
    bool noPropertySet = false;
    std::vector<int16_t> tone;
    SnSound* sound = nullptr;
    BaFrame* listener = nullptr;
};

TEST_F(VoiceTest, SixNearestOfEightSoundAndFarOnesComeBackWhenNearer) {
    EXPECT_EQ(_snVoiceBudget(), 6);
    std::vector<BaFrame*> frames;
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(Frame(0, 0, 10.0f * (i + 1)));
        ids.push_back(Looped(frames.back()));
    }
    EXPECT_EQ(ids[0], 0);
    Update();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(SnVoiceIsPlaying(ids[i]), i < 6 ? 1 : 0) << i;
        // All eight voices are ranked, also the two that get no real voice.
        EXPECT_EQ(_snVoiceGet(ids[i])->place, i + 1);
        EXPECT_FLOAT_EQ(_snVoiceGet(ids[i])->distance, 10.0f * (i + 1));
    }
    // The two farthest move in front; the two that were last in line go.
    Move(frames[6], 0, 0, 5);
    Move(frames[7], 0, 0, 6);
    Update();
    Update();
    // The order is now 6, 7, 0, 1, 2, 3, 4, 5, so voices 4 and 5 hold places 7 and 8 and fall out
    // of the budget of six.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(SnVoiceIsPlaying(ids[i]), (i < 4 || i >= 6) ? 1 : 0) << i;
    // Looped voices out of the budget stay, silent, and are asked again.
    EXPECT_NE(_snVoiceGet(ids[4]), nullptr);
    EXPECT_EQ(_snVoiceGet(ids[4])->instance, -1);
    // They are heard: the mix is not silent.
    EXPECT_GT(Rms(Render(2205), 0), 0.001);
}

// Priority is compared before distance, so the voice at 500 comes before the one at 5. Priority 2
// is outside the two values that are ranked, so that voice keeps place 0.
TEST_F(VoiceTest, PriorityOneRanksBeforeNearerPriorityZero) {
    const int32_t far = Looped(Frame(0, 0, 500));
    const int32_t near = Looped(Frame(0, 0, 5));
    const int32_t other = Looped(Frame(0, 0, 6));
    SnVoiceSetPriority(far, 1);
    SnVoiceSetPriority(other, 2);
    Update();
    EXPECT_EQ(_snVoiceGet(far)->place, 1);
    EXPECT_EQ(_snVoiceGet(near)->place, 2);
    EXPECT_EQ(_snVoiceGet(other)->place, 0);  // no place, but within the budget
    EXPECT_EQ(SnVoiceIsPlaying(far), 1);
    EXPECT_EQ(SnVoiceIsPlaying(other), 1);
}

TEST_F(VoiceTest, TooFarAndOneShotVoices) {
    // Beyond the far limit: no place.
    const int32_t gone = Looped(Frame(0, 0, 20000));
    // Created but not played, so it has no instance when the update looks at it.
    const int32_t oneShot = SnVoiceCreate(Frame(0, 0, 3), sound);
    Update();
    EXPECT_EQ(_snVoiceGet(gone)->place, 0);
    // A one-shot voice not played before the update is destroyed by it.
    EXPECT_EQ(_snVoiceGet(oneShot), nullptr);
    // A played one lives while its instance does.
    const int32_t shot = SnVoiceCreate(Frame(0, 0, 3), sound);
    SnVoicePlay(shot);
    Update();
    ASSERT_NE(_snVoiceGet(shot), nullptr);
    EXPECT_EQ(SnVoiceIsPlaying(shot), 1);
    SnVoiceDestroy(shot);
    EXPECT_EQ(_snVoiceGet(shot), nullptr);
}

TEST_F(VoiceTest, NullFrameOrSoundAndClosedLayerRefused) {
    EXPECT_EQ(SnVoiceCreate(nullptr, sound), -1);
    EXPECT_EQ(SnVoiceCreate(listener, nullptr), -1);
    SnVoiceClose();
    EXPECT_EQ(SnVoiceCreate(listener, sound), -1);
    SnVoiceUpdate();
    // Id 0 would be the first one given out, yet a closed layer finds no voice at all.
    EXPECT_EQ(SnVoiceIsPlaying(0), 0);
    SnVoiceOpen();
    // Reopening starts the ids at 0 again and frees all slots, so the ids equal the loop counter
    // until the table is full.
    for (int i = 0; i < snMAXVOICES; ++i) EXPECT_EQ(SnVoiceCreate(listener, sound), i);
    EXPECT_EQ(SnVoiceCreate(listener, sound), -1);
}

class VoiceNoPropertySetTest : public VoiceTest {
protected:
    void SetUp() override {
        noPropertySet = true;
        VoiceTest::SetUp();
    }
};

TEST_F(VoiceNoPropertySetTest, VoiceBeyondItsRangeGivesItsRealVoiceToTheNext) {
    ASSERT_EQ(bGPropertySetSupported, 0u);
    // Created first, so it sits in the first slot and widens the budget before the update comes to
    // the other six.
    const int32_t beyond = Looped(Frame(0, 0, 120), 100.0f);
    std::vector<int32_t> ids;
    // These stand at 130 to 180 with a range of 1000 and take places 2 to 7. The last one sounds
    // only because the budget has grown from 6 to 7.
    for (int i = 0; i < 6; ++i) ids.push_back(Looped(Frame(0, 0, 130.0f + 10.0f * i)));
    Update();
    EXPECT_EQ(_snVoiceGet(beyond)->place, 1);
    EXPECT_EQ(SnVoiceIsPlaying(beyond), 0);
    for (int32_t id : ids) EXPECT_EQ(SnVoiceIsPlaying(id), 1) << id;
}

TEST_F(VoiceTest, PositionRelativeToTheListenerAndHeardOnItsSide) {
    // The listener stands at (100, 0, 0) turned half round about y.
    BaMatrix* m = BaFrameGetMatrix(listener);
    // A half turn about y negates right and at and leaves up as it is.
    m->right = {-1, 0, 0};
    m->at = {0, 0, -1};
    m->pos = {100, 0, 0};
    BaFrameMarkDirty(listener);
    // The voice two units along the listener's -x side, which the voice
    // layer hears on the right.
    BaFrame* frame = Frame(102, 0, 0);
    const int32_t id = Looped(frame);
    SnVoiceSetMinDistance(id, 1.0f);
    Update();
    ASSERT_EQ(SnVoiceIsPlaying(id), 1);
    const SnVoice* v = _snVoiceGet(id);
    // The offset of +2 in the world is -2 along the turned right axis, and the voice layer's
    // change of sign makes it 2.
    EXPECT_NEAR(v->position[0], 2.0f, 1e-4f);
    EXPECT_NEAR(v->position[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v->position[2], 0.0f, 1e-4f);
    Render(2205);
    const std::vector<int16_t> mix = Render(4410);
    EXPECT_GT(Rms(mix, 1), 1.5 * Rms(mix, 0));

    // A position set by hand holds for one update, then frames rule again.
    const float by[3] = {-3, 0, 0};
    SnVoiceSetPosition(id, by);
    Update();
    // The first update finds the position set by hand and only clears the mark; the second one
    // works out 2 from the frame again.
    EXPECT_FLOAT_EQ(_snVoiceGet(id)->position[0], -3.0f);
    Update();
    EXPECT_NEAR(_snVoiceGet(id)->position[0], 2.0f, 1e-4f);
}

}  // namespace
