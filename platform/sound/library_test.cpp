// The sound library: sounds from images, the instance table, recording and
// applying properties in SnUpdate, the master volume and its fade.
#include "platform/sound/testing/sound_fixture.h"

#include "engine/memory/memory.h"

#include <string>
#include <vector>

namespace {

using sndtest::Image;
using sndtest::SoundTest;

// Drives the sound library on an open device and reads the outcome back from its own records and
// from the host buffers behind them. An image becomes a sound through SnSoundSetImage, a sound
// becomes a numbered instance through SnSoundInstanceCreate, and properties recorded on that id
// reach the buffer when SnUpdate runs. Order therefore matters: record first, update, then read.
// An instance that is never played is gone after its second update, so tests that need more
// updates start a looped play first. The fixture's short tone and its image are shared by the
// helpers and the tests.
class LibraryTest : public SoundTest {
protected:
    // A tenth of a second: 2205 mono frames of 16 bits, which is 4410 bytes. The size checks and
    // the rendering that outlasts the sound depend on this length.
    std::vector<int16_t> samples = KtTone(22050, 1, 2205, 440.0f, 0.5f);
    SnSoundImage image{};

    // The base set-up has to come first, since the library is opened on top of it. The image is
    // built last and describes the samples member, so samples must keep its contents while the
    // image is in use.
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SnOpen(nullptr), 1);
        image = Image(samples, 1, 22050);
    }

    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. A failure here is reported but the test goes on with the pointer it got.
    SnSound* Sound(bool is3D) {
        SnSound* sound = is3D ? SnSoundCreate3D() : SnSoundCreate();
        EXPECT_NE(sound, nullptr);
        EXPECT_EQ(SnSoundSetImage(sound, &image), 1);
        return sound;
    }

    // The id must be live, because the instance is dereferenced without a check. v starts at 1,
    // above the highest level of 0, so a call that wrote nothing could not match an expected
    // volume.
    static int32_t Volume(int32_t id) {
        int32_t v = 1;
        EXPECT_EQ(HaBufferGetVolume(SnSoundInstanceGet(id)->buffer, &v), 1);
        return v;
    }
    static uint32_t Frequency(int32_t id) {
        uint32_t f = 0;
        EXPECT_EQ(HaBufferGetFrequency(SnSoundInstanceGet(id)->buffer, &f), 1);
        return f;
    }
    // Records the value only; the buffer keeps its old setting until SnUpdate. The address handed
    // over is that of a parameter and is good only until this helper returns.
    static void Set(int32_t id, int32_t code, float value) {
        EXPECT_EQ(SnSoundInstanceSetProperty(id, code, &value, nullptr), 1);
    }
    static void Set3(int32_t id, int32_t code, float x, float y, float z) {
        float v[3] = {x, y, z};
        EXPECT_EQ(SnSoundInstanceSetProperty(id, code, v, nullptr), 1);
    }
    static void Play(int32_t id) { EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPPLAY, nullptr, nullptr), 1); }
};

// Collects the ids of ended instances in the order their callbacks ran. The object's address is
// the callback data, so it must outlive every instance created with it, including those that
// SnClose ends.
struct Ended {
    std::vector<int32_t> ids;
    static void Note(int32_t id, void* data) { static_cast<Ended*>(data)->ids.push_back(id); }
};

TEST_F(LibraryTest, SoundsFromImages) {
    SnSound* sound = Sound(false);
    // 2205 frames x 1 channel x 2 bytes = 4410.
    EXPECT_EQ(sound->bufferSize, 4410);
    EXPECT_EQ(sound->header.frames, 2205);
    EXPECT_NE(sound->header.samples, image.samples);  // a copy
    EXPECT_NE(sound->master, nullptr);
    EXPECT_EQ(sound->is3D, 0);

    SnSound* sound3d = Sound(true);
    EXPECT_EQ(sound3d->is3D, 1);
    HaBufferCaps caps{};
    ASSERT_EQ(HaBufferGetCaps(sound3d->master, &caps), 1);
    EXPECT_EQ(caps.flags, snBUFFER3DSOFTWAREFLAGS);
    // The switch affects sounds made after it without reopening the library. sound3d was made
    // before it and has already been checked with the software flags.
    SnSetUseHardware(1);
    SnSound* hardware = Sound(true);
    ASSERT_EQ(HaBufferGetCaps(hardware->master, &caps), 1);
    EXPECT_EQ(caps.flags, snBUFFER3DFLAGS);

    // An unbuffered sound has no buffer of its own; every instance gets one.
    const int32_t buffers = HaTestLiveBuffers();
    SnSound* unbuffered = SnSoundCreateUnbuffered();
    ASSERT_EQ(SnSoundSetImage(unbuffered, &image), 1);
    EXPECT_EQ(unbuffered->master, nullptr);
    EXPECT_EQ(unbuffered->bufferSize, 4410);
    // The count is unchanged although the image was accepted: setting it stored the samples
    // without making a device buffer.
    EXPECT_EQ(HaTestLiveBuffers(), buffers);
    const int32_t a = SnSoundInstanceCreate(unbuffered, nullptr, nullptr);
    const int32_t b = SnSoundInstanceCreate(unbuffered, nullptr, nullptr);
    EXPECT_EQ(SnSoundInstanceGet(a)->shared, 0);
    EXPECT_NE(SnSoundInstanceGet(a)->buffer, SnSoundInstanceGet(b)->buffer);
    EXPECT_EQ(unbuffered->shared, 0);

    // Instances of a buffered sound share its samples.
    const int32_t c = SnSoundInstanceCreate(sound, nullptr, nullptr);
    EXPECT_EQ(SnSoundInstanceGet(c)->shared, 1);
    // Counts the live instances that play on a duplicate of the master. Instances of an unbuffered
    // sound leave their sound's count at 0.
    EXPECT_EQ(sound->shared, 1);

    // A sound that cannot be played on the device fails the set, keeping
    // its samples.
    std::vector<int16_t> stereo = KtTone(22050, 2, 100, 440.0f, 0.5f);
    SnSoundImage stereoImage = Image(stereo, 2, 22050);
    SnSound* stereo3d = SnSoundCreate3D();
    // The samples are in place even though the answer is 0, so a failed set must not be taken to
    // mean that the sound is still empty.
    EXPECT_EQ(SnSoundSetImage(stereo3d, &stereoImage), 0);
    EXPECT_NE(stereo3d->header.samples, nullptr);
    EXPECT_EQ(SnSoundSetImage(nullptr, &image), 0);
    EXPECT_EQ(SnSoundSetImage(sound, nullptr), 0);
}

TEST_F(LibraryTest, DestroyedSoundKeepsItsRecordAndItsPlayingInstances) {
    SnSound* sound = Sound(false);
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
    Play(id);
    // The play is only recorded until this update, so without it the sound would be destroyed
    // before the instance had started.
    SnUpdate();
    SnSoundDestroy(sound);
    // Destroying a sound empties the record but leaves it readable, which is why the pointer can
    // still be used here, destroyed a second time and offered to SnSoundInstanceCreate, which
    // answers -1.
    EXPECT_EQ(sound->master, nullptr);
    EXPECT_EQ(sound->header.samples, nullptr);
    EXPECT_EQ(sound->bufferSize, 0);
    EXPECT_EQ(sound->header.frames, 0);
    SnSoundDestroy(sound);  // emptied: nothing
    // The instance plays on its duplicate.
    uint32_t status = 0;
    HaBufferGetStatus(SnSoundInstanceGet(id)->buffer, &status);
    EXPECT_TRUE(status & haSTATUS_PLAYING);
    EXPECT_EQ(SnSoundInstanceCreate(sound, nullptr, nullptr), -1);
    // No SnUpdate follows, yet the id is gone on the next line: the stop sent to all instances is
    // carried out before the call returns.
    SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    EXPECT_EQ(SnSoundInstanceGet(id), nullptr);
    // Releasing the instance still lowers the count in its sound, so the emptied record has to
    // outlive the instances made from it.
    EXPECT_EQ(sound->shared, 0);
}

TEST_F(LibraryTest, InstanceTableAndIds) {
    SnSound* sound = Sound(false);
    EXPECT_EQ(SnSoundInstanceCreate(nullptr, nullptr, nullptr), -1);
    std::vector<int32_t> ids;
    // Fills all 48 slots, which take the ids 1 to 48 in order.
    for (int i = 0; i < snMAXINSTANCES; ++i) ids.push_back(SnSoundInstanceCreate(sound, nullptr, nullptr));
    for (int i = 0; i < snMAXINSTANCES; ++i) EXPECT_EQ(ids[size_t(i)], i + 1);
    EXPECT_EQ(SnSoundInstanceCreate(sound, nullptr, nullptr), -1);  // the 49th
    // A freed slot takes a new id, never an old one.
    EXPECT_EQ(SnSoundInstanceSetProperty(5, snPROPRELEASE, nullptr, nullptr), 1);
    // One update only. None of these instances was played, so a second one would release the other
    // 47 as well.
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(5), nullptr);
    // 49 follows 48 directly, so the create refused for a full table used up no id.
    EXPECT_EQ(SnSoundInstanceCreate(sound, nullptr, nullptr), 49);
    EXPECT_EQ(SnSoundInstanceSetProperty(5, snPROPVOLUME, nullptr, nullptr), 0);
    EXPECT_EQ(SnSoundInstanceGet(-1), nullptr);
    // Ids count from 1 again at the next open.
    SnClose();
    ASSERT_EQ(SnOpen(nullptr), 1);
    image = Image(samples, 1, 22050);
    EXPECT_EQ(SnSoundInstanceCreate(Sound(false), nullptr, nullptr), 1);
}

TEST_F(LibraryTest, PropertyCodesRefusedOrAnswered) {
    SnSound* sound = Sound(true);
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
    float value = 1.0f;
    struct Case {
        int32_t id;
        int32_t code;
        void* value;
        void* extra;
        int result;
    };
    // Property codes run from 1 to 17 with 9 left out, so 0, 9, 18 and -3 name nothing. The cone
    // needs both pointers and is refused when either is null. Play, stop and the mode change take
    // null.
    const Case cases[] = {
        {-1, snPROPVOLUME, &value, nullptr, 0},
        {id + 1, snPROPVOLUME, &value, nullptr, 0},
        {id, 0, &value, nullptr, 0},
        {id, 9, &value, nullptr, 0},
        {id, 18, &value, nullptr, 0},
        {id, -3, &value, nullptr, 0},
        // The codes that read a value refuse none.
        {id, snPROPVOLUME, nullptr, nullptr, 0},
        {id, snPROPPAN, nullptr, nullptr, 0},
        {id, snPROPFREQUENCY, nullptr, nullptr, 0},
        {id, snPROPPOSITION, nullptr, nullptr, 0},
        {id, snPROPVELOCITY, nullptr, nullptr, 0},
        {id, snPROPMINDISTANCE, nullptr, nullptr, 0},
        {id, snPROPMAXDISTANCE, nullptr, nullptr, 0},
        {id, snPROPCONE, nullptr, &value, 0},
        {id, snPROPCONE, &value, nullptr, 0},
        {id, snPROPUSERVALUE, nullptr, nullptr, 0},
        {id, snPROPISPLAYING, nullptr, nullptr, 0},
        {id, snPROPPLAY, nullptr, nullptr, 1},
        {id, snPROPSTOP, nullptr, nullptr, 1},
        {id, snPROP3DMODEOFF, nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " code " << c.code);
        // Read through id and not c.id, which may be unknown and give null. Taken anew for each
        // case, because the accepted codes change the pending bits while a refused one must leave
        // them as they were.
        const uint32_t pending = SnSoundInstanceGet(id)->pending;
        EXPECT_EQ(SnSoundInstanceSetProperty(c.id, c.code, c.value, c.extra), c.result);
        if (!c.result) {
            EXPECT_EQ(SnSoundInstanceGet(id)->pending, pending);
        }
    }
    uint32_t user = 0xC0FFEE;
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPUSERVALUE, &user, nullptr), 1);
    // Read back without an update, so the user value is stored at once. The play and stop accepted
    // above are still pending on this instance, and the next SnUpdate may release it.
    EXPECT_EQ(SnSoundInstanceGet(id)->userValue, 0xC0FFEEu);

    // Is-playing is answered at once.
    const int32_t other = SnSoundInstanceCreate(sound, nullptr, nullptr);
    // 7 is neither answer, so both 0 and 1 must have been written by the call.
    uint32_t playing = 7;
    EXPECT_EQ(SnSoundInstanceSetProperty(other, snPROPISPLAYING, &playing, nullptr), 1);
    EXPECT_EQ(playing, 0u);
    Play(other);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceSetProperty(other, snPROPISPLAYING, &playing, nullptr), 1);
    EXPECT_EQ(playing, 1u);
}

TEST_F(LibraryTest, VolumeAndFrequencyApplyTables) {
    SnSound* sound2d = Sound(false);
    SnSound* sound3d = Sound(true);
    struct Case {
        bool is3D;
        float master;
        float volume;
        int32_t applied;
    };
    // The applied value is in hundredths of a dB. A 3D sound adds the master: -20 + -10 = -30 dB
    // gives -3000, while the same pair on a 2D sound gives -1000. The sum is held between -100 and
    // 0 dB, so -95 + -10 = -105 becomes -10000. Rounding goes towards the lower value: -0.125 dB
    // is -12.5 and becomes -13, where cutting off the fraction would give -12.
    const Case volumes[] = {
        {false, 0, -120, -10000}, {false, 0, 5, 0},      {true, -20, -10, -3000},
        {false, -20, -10, -1000}, {true, -95, -10, -10000}, {true, 0, -0.125f, -13},
        {true, 0, -33.335f, -3334},  // rounds down
    };
    for (const Case& c : volumes) {
        SCOPED_TRACE(testing::Message() << (c.is3D ? "3D " : "2D ") << c.volume << " at master " << c.master);
        const int32_t id = SnSoundInstanceCreate(c.is3D ? sound3d : sound2d, nullptr, nullptr);
        SnSetMasterVolume(c.master);
        Set(id, snPROPVOLUME, c.volume);
        Play(id);
        SnUpdate();
        EXPECT_EQ(Volume(id), c.applied);
        SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    }
    SnSetMasterVolume(0);

    struct FrequencyCase {
        bool is3D;
        float asked;
        uint32_t applied;
    };
    // 3D rates are held between 100 and 100000 Hz and lose their fraction. A 2D sound ignores the
    // property: asked for 50, it keeps the image's 22050 and does not even move to the lower limit
    // of 100.
    const FrequencyCase frequencies[] = {
        {true, 50, 100}, {true, 200000, 100000}, {true, 11025.7f, 11025}, {false, 50, 22050},
    };
    for (const FrequencyCase& c : frequencies) {
        SCOPED_TRACE(testing::Message() << (c.is3D ? "3D " : "2D ") << c.asked << " Hz");
        const int32_t id = SnSoundInstanceCreate(c.is3D ? sound3d : sound2d, nullptr, nullptr);
        Set(id, snPROPFREQUENCY, c.asked);
        // These instances are never played, but one update only marks them for release, so the
        // buffer can still be read after it.
        SnUpdate();
        EXPECT_EQ(Frequency(id), c.applied);
        SnSoundInstanceSetAll(snPROPRELEASE, nullptr, nullptr);
    }

    // Pan on 2D sounds: clamped, x 10000.
    const int32_t id = SnSoundInstanceCreate(sound2d, nullptr, nullptr);
    // The loop below updates twice. An instance that was not playing would be released by the
    // second update, and the pan would then be read through a null pointer.
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPPLAYLOOPED, nullptr, nullptr), 1);
    // -0.5 x 10000 = -5000; 3.0 is first cut to 1.0 and gives 10000.
    for (const auto& [asked, applied] : std::vector<std::pair<float, int32_t>>{{-0.5f, -5000}, {3.0f, 10000}}) {
        Set(id, snPROPPAN, asked);
        SnUpdate();
        int32_t pan = 0;
        HaBufferGetPan(SnSoundInstanceGet(id)->buffer, &pan);
        EXPECT_EQ(pan, applied);
    }
}

TEST_F(LibraryTest, FadeInReachesFullVolumeOnTheSeventhUpdate) {
    SnSound* sound3d = Sound(true);
    SnSound* sound2d = Sound(false);
    const int32_t id3 = SnSoundInstanceCreate(sound3d, nullptr, nullptr);
    const int32_t id2 = SnSoundInstanceCreate(sound2d, nullptr, nullptr);
    EXPECT_EQ(SnSoundInstanceSetProperty(id3, snPROPPLAYLOOPED, nullptr, nullptr), 1);
    EXPECT_EQ(SnSoundInstanceSetProperty(id2, snPROPPLAYLOOPED, nullptr, nullptr), 1);
    Set(id2, snPROPVOLUME, -10);
    SnFadeIn();
    // Each update raises the master by 15 dB from -100: -85 after the first, -10 after the sixth.
    // The seventh would reach +5 and is held at 0, where the eighth leaves it.
    const int32_t expected[] = {-8500, -7000, -5500, -4000, -2500, -1000, 0, 0};
    for (int32_t v : expected) {
        SnUpdate();
        // No volume was recorded on this instance, so SnUpdate carries a changed master to playing
        // 3D sounds by itself. The 2D sound stays at its own -10 dB throughout.
        EXPECT_EQ(Volume(id3), v);
        EXPECT_EQ(Volume(id2), -1000);
    }
    EXPECT_EQ(SnGetMasterVolume(), 0.0f);

    // A fade out stops at -100 dB (the step as the race's close sets it).
    SnSetMasterVolume(-90);
    SnUpdate();
    // The finished fade no longer moves the master: one more step of 15 dB would have given -7500
    // here.
    EXPECT_EQ(Volume(id3), -9000);
}

TEST_F(LibraryTest, PositionsVelocitiesAndDeferredValues) {
    SnSound* sound = Sound(true);
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
    // Fetched once and used to the end, which works because the looped play keeps the instance,
    // and with it this 3D side, alive through all the updates.
    HaBuffer3D* side = SnSoundInstanceGet(id)->buffer3d;
    ASSERT_NE(side, nullptr);
    float got[3];

    // Not playing: at once. The first position derives no motion.
    Set3(id, snPROPPOSITION, 1, 2, 3);
    Set(id, snPROPMINDISTANCE, 5);
    Set(id, snPROPMAXDISTANCE, 500);
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPPLAYLOOPED, nullptr, nullptr), 1);
    SnUpdate();
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 1.0f);
    HaBuffer3DGetVelocity(side, got);
    // There is no earlier position to subtract, so going to x = 1 gives no speed.
    EXPECT_EQ(got[0], 0.0f);
    float minDistance = 0, maxDistance = 0;
    HaBuffer3DGetDistances(side, &minDistance, &maxDistance);
    EXPECT_EQ(minDistance, 5.0f);
    EXPECT_EQ(maxDistance, 500.0f);

    // Playing: the velocity is the change times 1.666, committed at the end.
    Set3(id, snPROPPOSITION, 4, 2, 1);
    SnUpdate();
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 4.0f);
    HaBuffer3DGetVelocity(side, got);
    // From (1, 2, 3) to (4, 2, 1) the change is (3, 0, -2), which gives a velocity of (4.998, 0,
    // -3.332).
    EXPECT_FLOAT_EQ(got[0], 3.0f * 1.666f);
    EXPECT_FLOAT_EQ(got[1], 0.0f);
    EXPECT_FLOAT_EQ(got[2], -2.0f * 1.666f);

    // Position and velocity in one frame: the recorded velocity holds.
    Set3(id, snPROPPOSITION, 10, 2, 1);
    Set3(id, snPROPVELOCITY, 0.5f, 0.25f, 0);
    SnUpdate();
    HaBuffer3DGetVelocity(side, got);
    // The move from x = 4 to 10 alone would have derived 6 x 1.666 = 9.996.
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(got[1], 0.25f);

    // Cone angles.
    int32_t inside = 30, outside = 120;
    // The one property with two inputs: the inside angle goes in as value, the outside angle as
    // extra.
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROPCONE, &inside, &outside), 1);
    SnUpdate();
    uint32_t in = 0, out = 0;
    HaBuffer3DGetConeAngles(side, &in, &out);
    EXPECT_EQ(in, 30u);
    EXPECT_EQ(out, 120u);

    // 3D mode off: positions are not applied; back on, the first position
    // derives nothing again.
    // (Codes apply in ascending order: a position recorded with the mode
    // change comes before it.)
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROP3DMODEOFF, nullptr, nullptr), 1);
    // The mode change needs an update of its own. Position is code 4 and mode off is 17, so a
    // position recorded together with it would still be applied.
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(id)->modeOff, 1);
    Set3(id, snPROPPOSITION, 50, 2, 1);
    SnUpdate();
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 10.0f);
    EXPECT_EQ(SnSoundInstanceSetProperty(id, snPROP3DMODEON, nullptr, nullptr), 1);
    SnUpdate();
    Set3(id, snPROPPOSITION, 60, 2, 1);
    SnUpdate();
    HaBuffer3DGetPosition(side, got);
    EXPECT_EQ(got[0], 60.0f);
    HaBuffer3DGetVelocity(side, got);
    // Neither the applied 10 nor the skipped 50 counts as the previous position; they would have
    // given 83.3 or 16.66.
    EXPECT_EQ(got[0], 0.0f);
}

TEST_F(LibraryTest, PlayAndRelease) {
    SnSound* sound3d = Sound(true);
    SnSound* sound2d = Sound(false);
    Ended ended;

    // Created and not played: the first update asks for the release, the
    // second makes it, with the callback.
    const int32_t idle = SnSoundInstanceCreate(sound2d, Ended::Note, &ended);
    // The id is still valid after this update and the callback has not run, so a caller has until
    // the next update before an unplayed instance disappears.
    SnUpdate();
    EXPECT_NE(SnSoundInstanceGet(idle), nullptr);
    EXPECT_TRUE(ended.ids.empty());
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(idle), nullptr);
    EXPECT_EQ(ended.ids, std::vector<int32_t>{idle});
    SnUpdate();
    EXPECT_EQ(ended.ids.size(), 1u);  // once

    // A play word with bit 0 loops a 3D sound, plays a 2D sound once.
    uint32_t loop = 1;
    const int32_t looped3d = SnSoundInstanceCreate(sound3d, nullptr, nullptr);
    const int32_t once2d = SnSoundInstanceCreate(sound2d, nullptr, nullptr);
    EXPECT_EQ(SnSoundInstanceSetProperty(looped3d, snPROPPLAY, &loop, nullptr), 1);
    EXPECT_EQ(SnSoundInstanceSetProperty(once2d, snPROPPLAY, &loop, nullptr), 1);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(looped3d)->looped, 1);
    EXPECT_EQ(SnSoundInstanceGet(looped3d)->playing, 1);
    EXPECT_EQ(SnSoundInstanceGet(once2d)->looped, 0);
    EXPECT_EQ(SnSoundInstanceGet(once2d)->playing, 1);
    uint32_t status = 0;
    HaBufferGetStatus(SnSoundInstanceGet(looped3d)->buffer, &status);
    EXPECT_EQ(status, uint32_t(haSTATUS_PLAYING | haSTATUS_LOOPING));

    // A sound that plays to its end is released by the updates after.
    Render(4410);
    SnUpdate();
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(once2d), nullptr);
    EXPECT_NE(SnSoundInstanceGet(looped3d), nullptr);

    // Stop releases in the same update, callback included.
    const int32_t stopped = SnSoundInstanceCreate(sound3d, Ended::Note, &ended);
    Play(stopped);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceSetProperty(stopped, snPROPSTOP, nullptr, nullptr), 1);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(stopped), nullptr);
    // Ids are not reused while the library stays open, so the last entry can only come from this
    // instance.
    EXPECT_EQ(ended.ids.back(), stopped);

    // A play the device refuses releases the instance.
    const int32_t lost = SnSoundInstanceCreate(sound2d, Ended::Note, &ended);
    // The instance's own buffer is marked, not the sound's master. The failed play then releases
    // the instance within the same update, without the extra update an idle one gets.
    HaTestMarkLost(SnSoundInstanceGet(lost)->buffer);
    Play(lost);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(lost), nullptr);
    EXPECT_EQ(ended.ids.back(), lost);

    // The close ends every instance, callbacks run.
    const int32_t last = SnSoundInstanceCreate(sound2d, Ended::Note, &ended);
    // This instance was neither played nor updated, so its callback can only come from the close
    // itself. After the close, looking up an old id answers null.
    SnClose();
    EXPECT_EQ(ended.ids.back(), last);
    EXPECT_EQ(SnSoundInstanceGet(looped3d), nullptr);
}

TEST_F(LibraryTest, LostMasterIsMadeAgainForTheNextInstance) {
    SnSound* sound = Sound(false);
    HaBuffer* old = sound->master;
    // Must come before the create, which is the step that needs a working master to duplicate.
    HaTestMarkLost(old);
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, nullptr);
    ASSERT_NE(id, -1);
    EXPECT_NE(sound->master, nullptr);
    uint32_t status = 9;
    HaBufferGetStatus(sound->master, &status);
    // Neither lost nor playing: instances sound on their own buffers, not on the master. The
    // starting 9 shows that the status was really written.
    EXPECT_EQ(status, 0u);
    Play(id);
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(id)->playing, 1);
}

TEST_F(LibraryTest, ImagePathsAreBounded) {
    // The limit of 200 includes the terminator, so 199 characters are the longest folder that
    // fits.
    EXPECT_EQ(SnSoundImageSetPath(std::string(199, 'a').c_str()), 1);
    EXPECT_EQ(SnSoundImageSetPath(std::string(200, 'a').c_str()), 0);
    // A join of 256 characters or more is refused before any file is opened.
    EXPECT_EQ(SnSoundImageSetPath((std::string(150, 'a') + "\\").c_str()), 1);
    // 150 letters and one backslash make 151; with 105 more the join is 256 characters and leaves
    // no room for the terminator. A name of 104 would fit.
    EXPECT_EQ(SnSoundImageRead(std::string(105, 'b').c_str()), nullptr);
    EXPECT_EQ(SnSoundImageRead(nullptr), nullptr);
    SnClose();
    EXPECT_EQ(SnSoundImageRead("x.wav"), nullptr);
}

TEST_F(LibraryTest, OpenFailingOnTheDeviceLeavesNothingBehind) {
    SnClose();
    // The device layer is closed separately from the library, and the test then takes a device
    // itself. While it holds that one SnOpen has to fail; once it is released the same call
    // succeeds.
    SnDeviceClose();
    HaDevice* other = HaDeviceCreate(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SnOpen(nullptr), 0);
    EXPECT_EQ(SnIsOpen(), 0);
    EXPECT_EQ(SnSoundCreate(), nullptr);
    // Updating a library that failed to open must do nothing.
    SnUpdate();
    HaDeviceRelease(other);
    // The pool made before the device failed is gone: the leak check of
    // the sanitizer build would report it otherwise.
    ASSERT_EQ(SnOpen(nullptr), 1);
}

TEST_F(LibraryTest, HardwareVoicesOnlyWithHardwareBuffers) {
    SnClose();
    // Set while the library is closed, so that the following open works out the voice count with
    // it. The buffer flags of new sounds, by contrast, follow the switch without a reopen.
    SnSetUseHardware(1);
    ASSERT_EQ(SnOpen(nullptr), 1);
    EXPECT_EQ(nGHardwareVoices, int32_t(nGHardware3DBuffers));
    SnClose();
    SnSetUseHardware(0);
    ASSERT_EQ(SnOpen(nullptr), 1);
    EXPECT_EQ(nGHardwareVoices, 0);
}

}  // namespace
