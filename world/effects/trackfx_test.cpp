// The track's wind, snow and rain by waypoint, the wind voice and the
// ambient sounds faded along the lap.
#include "world/effects/trackfx.h"

#include "engine/database/database.h"
#include "engine/libraries/libraries.h"
#include "engine/streams/testing/temp_folder.h"
#include "platform/sound/stream.h"
#include "platform/sound/testing/sound_fixture.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "tools/sound/wavfile.h"
#include "world/effects/weather.h"
#include "world/testing/tables.h"
#include "world/track/trackdesc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using wtest::AddTable;
using wtest::Value;

// A database that lives as long as the test body. It is a local there, so its destructor runs
// before TearDown, while the fixture's track lives on.
struct Db {
    BaDatabase* db = BaDatabaseCreate("t");
    ~Db() { BaDatabaseDestroy(db); }
};

class TrackFxTest : public sndtest::SoundTest {
protected:
    // Sets the values the numbers in the tests rest on: effects at 0 dB add nothing to a volume,
    // and 1000 is the clock at which the ambient sounds are opened, from which their first 100 ms
    // are counted.
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SnOpen(nullptr), 1);
        SnVoiceOpen();
        track = std::make_unique<ZrTrackDesc>();
        // The track's folder is the test's own temporary one, so a test decides which files the
        // track has by writing or removing them there.
        std::snprintf(track->header.sFolder, sizeof track->header.sFolder, "%s/", folder.path().c_str());
        gdGCurrentGameData.fEffectsLevel = 0.0f;
        _zrgGGlobals.nGameClock = 1000;
    }
    // The order matters: an ambient sound can point at a sound held by the effects library, so the
    // ambient sounds are closed before the library is destroyed. The globals are put back because
    // they outlive the fixture and the next test would see them.
    void TearDown() override {
        KvAmbientEffectsClose();
        KvTrackEffectsClose(track.get());
        // A test that never called Library has no library to destroy.
        if (libraryOpen) BaLibDestroy(&_zrgGGlobals.lEffects);
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.opPlayerBike = nullptr;
        _zrgGGlobals.nGameClock = 0;
        gdGCurrentGameData.fEffectsLevel = 0.0f;
        SnVoiceClose();
        SoundTest::TearDown();
    }
    // Opens the ambient sounds of the track with this database: 1 or 0.
    int OpenAmbient(BaDatabase* db) {
        // KvAmbientEffectsOpen takes no argument, so the track reaches it through the globals.
        track->database = db;
        _zrgGGlobals.tdCurrentTrack = track.get();
        return KvAmbientEffectsOpen();
    }
    SnSound* Tone() {
        // 2205 samples at 22050 Hz give a mono tone of a tenth of a second.
        std::vector<int16_t> tone = KtTone(22050, 1, 2205, 300.0f, 0.5f);
        SnSoundImage image = sndtest::Image(tone, 1, 22050);
        SnSound* sound = SnSoundCreate();
        EXPECT_EQ(SnSoundSetImage(sound, &image), 1);
        return sound;
    }
    // "birds.wav" and "brook.wav" in the effects library.
    void Library() {
        // The library is given the function that destroys a sound, so the tones added below are
        // not freed by the tests.
        ASSERT_EQ(BaLibInit(&_zrgGGlobals.lEffects, nullptr, [](void* s) { SnSoundDestroy(static_cast<SnSound*>(s)); }),
                  1);
        libraryOpen = true;
        ASSERT_EQ(BaLibAddObject(&_zrgGGlobals.lEffects, Tone(), "birds.wav", 1), 1);
        ASSERT_EQ(BaLibAddObject(&_zrgGGlobals.lEffects, Tone(), "brook.wav", 2), 1);
    }

    TempFolder folder;
    std::unique_ptr<ZrTrackDesc> track;
    bool libraryOpen = false;
};

TEST_F(TrackFxTest, WindRunsRoundTheLapAndSnowHoldsFromRowToRow) {
    Db d;
    // Wind is interpolated between rows, also across the end of the lap. From 10 to 30 it rises 10
    // dB in 20 waypoints, so 20 has -15. From 30 round to 10 is again 20 waypoints (40 - 30 + 10),
    // so waypoint 5, 15 steps on, has -10 - 7.5 = -17.5. Snow isn't interpolated: the 0 of row 30
    // holds through the wrap up to waypoint 9.
    ASSERT_TRUE(AddTable(d.db, "effects", {{"waypoint", BA_DB_INTEGER, 1}, {"wind", BA_DB_REAL, 1}, {"snow", BA_DB_INTEGER, 1}},
                         {{Value(10), Value(-20.0), Value(1)}, {Value(30), Value(-10.0), Value(0)}}));
    std::vector<KvWaypointEffects> fx(40, KvWaypointEffects{0, 0, 0});
    EXPECT_EQ(KvWaypointEffectsFill(BaDatabaseFindTable(d.db, "effects"), fx.data(), 40),
              kvTRACKFXWIND | kvTRACKFXSNOW);
    const struct {
        int32_t waypoint;
        float wind;
        uint32_t snow;
    } cases[] = {{10, -20.0f, 1}, {20, -15.0f, 1}, {29, -10.5f, 1}, {30, -10.0f, 0},
                 {31, -10.5f, 0}, {9, -19.5f, 0},  {0, -15.0f, 0},  {5, -17.5f, 0}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(fx[c.waypoint].wind, c.wind) << c.waypoint;
        EXPECT_EQ(fx[c.waypoint].snow, c.snow) << c.waypoint;
    }
}

TEST_F(TrackFxTest, SnowRowsAtFiveAndTwentyAndRowsOutsideTheRingSkipped) {
    Db d;
    // With 40 waypoints the valid range is 0..39, so -3 and 40 both fall out. Were 40 wrapped to
    // 0, waypoints 0 to 4 would have snow 2; instead they carry on the 0 of row 20, the last valid
    // row.
    ASSERT_TRUE(AddTable(d.db, "effects", {{"waypoint", BA_DB_INTEGER, 1}, {"snow", BA_DB_INTEGER, 1}},
                         {{Value(-3), Value(3)}, {Value(5), Value(1)}, {Value(20), Value(0)}, {Value(40), Value(2)}}));
    std::vector<KvWaypointEffects> fx(40, KvWaypointEffects{0, 0, 0});
    EXPECT_EQ(KvWaypointEffectsFill(BaDatabaseFindTable(d.db, "effects"), fx.data(), 40), kvTRACKFXSNOW);
    for (int w = 0; w < 40; ++w) EXPECT_EQ(fx[w].snow, (w >= 5 && w < 20) ? 1u : 0u) << w;
    // Without a wind column the zeroed wind fields stay untouched.
    for (int w = 0; w < 40; ++w) EXPECT_EQ(fx[w].wind, 0.0f);
    // A table of only bad rows, or without "waypoint", gives nothing.
    Db e;
    // The wind column exists, but its only row is unusable, so its flag must not be reported
    // either.
    ASSERT_TRUE(AddTable(e.db, "effects", {{"waypoint", BA_DB_INTEGER, 1}, {"wind", BA_DB_REAL, 1}}, {{Value(99), Value(-5.0)}}));
    EXPECT_EQ(KvWaypointEffectsFill(BaDatabaseFindTable(e.db, "effects"), fx.data(), 40), 0u);
    Db f;
    ASSERT_TRUE(AddTable(f.db, "effects", {{"wind", BA_DB_REAL, 1}}, {{Value(-5.0)}}));
    EXPECT_EQ(KvWaypointEffectsFill(BaDatabaseFindTable(f.db, "effects"), fx.data(), 40), 0u);
}

TEST_F(TrackFxTest, AmbientSoundStopsBelowMinus99AndStartsAgain) {
    Library();
    Db d;
    // Each cell holds waypoint, volume and an unused real. The first row is not a volume row: its
    // first real is the number of rows that follow for that column, here 2 for "brook.wav" and 1
    // for the others. A "NULL" column needs no sound in the library and still takes its place in
    // the array.
    ASSERT_TRUE(AddTable(d.db, "ambientsounds",
                         {{"birds.wav", BA_DB_REAL, 3}, {"NULL", BA_DB_REAL, 3}, {"brook.wav", BA_DB_REAL, 3}},
                         {{Value(std::vector<float>{1, 0, 0}), Value(std::vector<float>{1, 0, 0}), Value(std::vector<float>{2, 0, 0})},
                          {Value(std::vector<float>{0, 0, 0}), Value(std::vector<float>{0, 0, 0}), Value(std::vector<float>{0, -110, 0})},
                          {Value(), Value(), Value(std::vector<float>{20, 0, 0})}}));
    ASSERT_EQ(OpenAmbient(d.db), 1);
    int32_t count = 0;
    KvAmbientSound* sounds = _kvAmbientSoundsGet(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(sounds[1].sound, nullptr);
    EXPECT_EQ(sounds[2].rowCount, 2);
    EXPECT_EQ(sounds[2].librarySound, 1u);

    // From -110 dB at waypoint 0 to 0 dB at 20 the volume climbs 5.5 dB a waypoint. Waypoint 1 has
    // -104.5 and is stopped; waypoint 2 has exactly -99 and still plays, so only values below the
    // limit are silent. Going from 15 back to 1 and on to 2 checks both the stop and the restart.
    const struct {
        int32_t waypoint;
        bool playing;
        float volume;
    } steps[] = {{0, false, 0}, {15, true, -27.5f}, {1, false, 0}, {2, true, -99.0f}, {19, true, -5.5f}};
    for (const auto& s : steps) {
        _kvAmbientSoundsUpdate(s.waypoint);
        EXPECT_EQ(sounds[2].instance != -1, s.playing) << s.waypoint;
        if (s.playing) {
            EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&sounds[2], s.waypoint), s.volume) << s.waypoint;
        }
        SnUpdate();
    }
    // The first column never sounds.
    EXPECT_EQ(sounds[0].instance, -1);
    // Effects 10 dB lower: every ambient sound 10 dB quieter.
    gdGCurrentGameData.fEffectsLevel = -10.0f;
    // -27.5 from the rows at waypoint 15, then -10 from the effects level.
    EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&sounds[2], 15), -37.5f);
}

TEST_F(TrackFxTest, AmbientRowsWithWaypointsOutOfReachAreDropped) {
    Library();
    Db d;
    // The count row promises three rows. 1e20 and -3e9 don't fit an int32_t, and converting such a
    // float is undefined in C++, so these rows have to be refused before the conversion.
    ASSERT_TRUE(AddTable(d.db, "ambientsounds", {{"NULL", BA_DB_REAL, 3}, {"brook.wav", BA_DB_REAL, 3}},
                         {{Value(std::vector<float>{1, 0, 0}), Value(std::vector<float>{3, 0, 0})},
                          {Value(), Value(std::vector<float>{1e20f, -5, 0})},
                          {Value(), Value(std::vector<float>{-3e9f, -5, 0})},
                          {Value(), Value(std::vector<float>{4, -20, 0})}}));
    ASSERT_EQ(OpenAmbient(d.db), 1);
    int32_t count = 0;
    KvAmbientSound* sounds = _kvAmbientSoundsGet(&count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(sounds[1].rowCount, 1);
    // The rows kept are packed together, so the third row of the table becomes row 0.
    EXPECT_EQ(sounds[1].rows[0].waypoint, 4);
    // A single row has no neighbour to fade to, so waypoint 9 gets the volume of the row at 4.
    EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&sounds[1], 9), -20.0f);
}

TEST_F(TrackFxTest, OneRowOrEqualWaypointsUseTheRowsVolume) {
    KvAmbientRow one[] = {{5, -20.0f, 0}};
    KvAmbientSound a{-1, nullptr, one, 1, 0, 0.0f, 1};
    EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&a, 3), -20.0f);
    // Two rows at one waypoint leave a span of 0 to divide by. The test asks only for a finite
    // volume, not for a particular one of the two.
    KvAmbientRow same[] = {{5, -20.0f, 0}, {5, -30.0f, 0}};
    KvAmbientSound b{-1, nullptr, same, 2, 0, 0.0f, 1};
    EXPECT_TRUE(std::isfinite(_kvAmbientSoundVolume(&b, 5)));
    // The ceiling holds at 0 dB.
    KvAmbientRow loud[] = {{0, 10.0f, 0}, {10, 10.0f, 0}};
    // Both rows ask for 10 dB, so interpolation gives 10 at waypoint 4 and the ceiling field of 0
    // brings it down.
    KvAmbientSound c{-1, nullptr, loud, 2, 0, 0.0f, 1};
    EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&c, 4), 0.0f);
}

TEST_F(TrackFxTest, AmbientRevisionsWaitForAPlayerBikeAndAHundredMilliseconds) {
    Library();
    Db d;
    // The sound under test stands in the second column because the first is never played; a "null"
    // column fills that place.
    ASSERT_TRUE(AddTable(d.db, "ambientsounds", {{"null", BA_DB_REAL, 3}, {"brook.wav", BA_DB_REAL, 3}},
                         {{Value(std::vector<float>{1, 0, 0}), Value(std::vector<float>{1, 0, 0})},
                          {Value(std::vector<float>{0, 0, 0}), Value(std::vector<float>{0, -20, 0})}}));
    ASSERT_EQ(OpenAmbient(d.db), 1);
    KvAmbientSound* sounds = _kvAmbientSoundsGet(nullptr);
    // 200 ms after the open the interval has long passed, so the missing bike alone keeps the
    // sound silent.
    _zrgGGlobals.nGameClock = 1200;
    KvAmbientEffectsUpdate();  // no player bike (a demo)
    EXPECT_EQ(sounds[1].instance, -1);
    ZrObjBike bike{};
    ZrWaypoint waypoint{};
    waypoint.id = 3;
    bike.waypoint = &waypoint;
    _zrgGGlobals.opPlayerBike = &bike;
    _zrgGGlobals.nGameClock = 1000;
    KvAmbientEffectsUpdate();  // no time has passed
    EXPECT_EQ(sounds[1].instance, -1);
    _zrgGGlobals.nGameClock = 1100;
    KvAmbientEffectsUpdate();  // 100 ms is not enough
    EXPECT_EQ(sounds[1].instance, -1);
    // The elapsed time must exceed 100 ms, and 101 is the first value that does. The call at 1200
    // without a bike did not move the start of the interval, or 1101 would be too early.
    _zrgGGlobals.nGameClock = 1101;
    KvAmbientEffectsUpdate();
    EXPECT_NE(sounds[1].instance, -1);
}

TEST_F(TrackFxTest, AMissingAmbientFileDropsThemAllAndBadCountsAreSilent) {
    Library();
    Db d;
    // "brook.wav" is in the library and could be opened; the failure of "gone.wav" must undo it as
    // well.
    ASSERT_TRUE(AddTable(d.db, "ambientsounds", {{"brook.wav", BA_DB_REAL, 3}, {"gone.wav", BA_DB_REAL, 3}},
                         {{Value(std::vector<float>{5, 0, 0}), Value(std::vector<float>{1, 0, 0})}}));
    // The track has no archive to look in: the open fails.
    EXPECT_EQ(OpenAmbient(d.db), 0);
    // Starts at -1 so that the 0 below proves the count was written.
    int32_t count = -1;
    EXPECT_EQ(_kvAmbientSoundsGet(&count), nullptr);
    EXPECT_EQ(count, 0);
    // A count beyond the rows gives a column no rows.
    Db e;
    // "brook.wav" claims 5 rows where one follows. "birds.wav" has cells of two reals, too short
    // for waypoint, volume and the unused value. Neither makes the open fail.
    ASSERT_TRUE(AddTable(e.db, "ambientsounds", {{"brook.wav", BA_DB_REAL, 3}, {"birds.wav", BA_DB_REAL, 2}},
                         {{Value(std::vector<float>{5, 0, 0}), Value(std::vector<float>{1, 0})},
                          {Value(std::vector<float>{0, 0, 0}), Value(std::vector<float>{0, 0})}}));
    ASSERT_EQ(OpenAmbient(e.db), 1);
    KvAmbientSound* sounds = _kvAmbientSoundsGet(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(sounds[0].rowCount, 0);
    EXPECT_EQ(sounds[1].rowCount, 0);  // cells of two reals
    // An update must also pass over a sound without rows.
    _kvAmbientSoundsUpdate(0);
    EXPECT_EQ(sounds[1].instance, -1);
}

TEST_F(TrackFxTest, WindVoiceFollowsTheFirstWaypointAndIsFreedAtClose) {
    Db d;
    // One row gives every waypoint the same wind, -6 dB.
    ASSERT_TRUE(AddTable(d.db, "effects", {{"waypoint", BA_DB_INTEGER, 1}, {"wind", BA_DB_REAL, 1}},
                         {{Value(0), Value(-6.0)}}));
    std::vector<int16_t> tone = KtTone(22050, 1, 2205, 200.0f, 0.5f);
    ASSERT_EQ(KtWavSave(folder.host("windalp2.wav").c_str(), KtWavWrite(1, 1, 22050, 16, tone.data(), 2205)), 1);
    ZrWaypointList list{};
    list.count = 4;
    track->database = d.db;
    track->waypoints = &list;
    gdGCurrentGameData.fEffectsLevel = -10.0f;
    ASSERT_EQ(KvTrackEffectsOpen(track.get()), 1);
    const int32_t voice = _kvTrackEffectsWindVoice();
    ASSERT_NE(voice, -1);
    // -6 from the table and -10 from the effects level make -16; the voice is set another 3 dB
    // lower.
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->volume, -19.0f);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->minDistance, 4.0f);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->maxDistance, 70.0f);
    EXPECT_EQ(_snVoiceGet(voice)->looped, 1);
    EXPECT_EQ(KvAmbientEffectsHasSea(), 0u);
    // The voice number was kept above because the getter gives -1 after the close, and the voice
    // itself has to be looked up to see that it is gone.
    KvTrackEffectsClose(track.get());
    EXPECT_EQ(_snVoiceGet(voice), nullptr);
    EXPECT_EQ(_kvTrackEffectsWindVoice(), -1);
    // Without the file there is no wind.
    std::remove(folder.host("windalp2.wav").c_str());
    // A missing wind file is no error: the open still returns 1, only without a voice.
    ASSERT_EQ(KvTrackEffectsOpen(track.get()), 1);
    EXPECT_EQ(_kvTrackEffectsWindVoice(), -1);
    KvTrackEffectsClose(track.get());
    // The list and the database are locals of this test, and TearDown closes the track once more
    // after they are gone.
    track->waypoints = nullptr;
    track->database = nullptr;
}

TEST_F(TrackFxTest, FailedWeatherOpensLeaveTheWeatherOff) {
    // Snow and rain columns, but no weather texture in the track's folder.
    Db d;
    ASSERT_TRUE(AddTable(d.db, "effects",
                         {{"waypoint", BA_DB_INTEGER, 1}, {"snow", BA_DB_INTEGER, 1}, {"rain", BA_DB_INTEGER, 1}},
                         {{Value(0), Value(1), Value(1)}}));
    ZrWaypointList list{};
    list.count = 4;
    track->database = d.db;
    track->waypoints = &list;
    // A weather that can't be opened doesn't fail the track; the open returns 1 and goes on
    // without it.
    ASSERT_EQ(KvTrackEffectsOpen(track.get()), 1);
    EXPECT_EQ(KvWeatherGetCurrent(), nullptr);
    // Updates and draws reach no weather.
    KvAmbientEffectsUpdate();
    KvAmbientEffectsRenderReset(nullptr);
    KvAmbientEffectsRender(nullptr);
    KvAmbientEffectsPostRender(nullptr);
    KvTrackEffectsClose(track.get());
    track->waypoints = nullptr;
    track->database = nullptr;
}

}  // namespace
