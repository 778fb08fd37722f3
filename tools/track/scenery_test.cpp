// Meadow's moving scenery as the race loads it from the kit's archive: the
// windmill's sails turn at their rate with the mill heard on the loopback
// device, the bird flies its loop beating its wings, the wind and ambient
// tables read as the track effects take them, and the purge gives back
// every block the load took.

#include <cmath>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/libraries/libraries.h"
#include "engine/geometry/geometry.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/splines/splines.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/scenery.h"
#include "tools/track/trackdata.h"
#include "world/animation/animation.h"
#include "world/effects/trackfx.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"

namespace {

// Checks the scenery end to end: the fixture writes the sample track's archive to a temporary
// folder, points the game's install file at it, and opens the spline, animation and sound parts
// that a load relies on. Tests open the track descriptions, call Load, step the world by setting
// the global frame time and broadcasting an update, then call Purge. Load and Purge share the list
// of texture dictionaries, so a loaded track should be purged before the test ends. Sound is
// rendered into memory, which lets a test measure it.
struct SceneryTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;
    BaFrame* listener = nullptr;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok() && folder.makeFolder("tracks"));
        root = folder.path() + "/";
        const char* error = nullptr;
        // The archive has to exist before the install file is read and a track is looked up, since
        // both lead to this folder.
        ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1)
            << (error ? error : "");
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        gdGCurrentGameData.bTrackReverseMode = 0;
        gdGCurrentGameData.fEffectsLevel = 0.0f;
        ASSERT_EQ(BaSplineOpen(), 1);
        ASSERT_EQ(KvAnimationOpen(), 1);
        ZrAppSeams* seams = ZrAppSeamsGet();
        // With these hooks in place, loading a track also reads its animation tables and purging
        // clears them; without them there would be no windmill or bird to find.
        seams->TrackAnimationsOpen = KvAnimationResourcesRead;
        seams->TrackAnimationsClose = KvAnimationResourcesClear;
        ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
        SnVoiceOpen();
        listener = BaFrameCreate();
        // The voices keep using this frame, so TearDown closes them before destroying it.
        SnVoiceSetListener(listener);
        _zrgGGlobals.fFrameTime = 0.0f;
    }
    void TearDown() override {
        // Parts are closed in roughly the reverse order of SetUp, the track descriptions first,
        // while the animations and splines they use are still open.
        ZrTrackDescClose();
        SnVoiceClose();
        // Null when an assertion ended SetUp before the frame was made.
        if (listener) BaFrameDestroy(listener);
        ZrAppSeamsReset();
        KvAnimationClose();
        BaSplineClose();
        _zrgGGlobals.fFrameTime = 0.0f;
        ToolsFixture::TearDown();
    }

    ZrTrackDesc* Load() {
        ZrTrackDesc* track = ZrTrackDescFind(ktSAMPLETRACKNAME);
        if (!track) return nullptr;
        BaTexDictionary* race = BaTexDictionaryCreate();
        // Recorded before anything can fail, so that Purge also destroys the dictionary of a
        // failed load.
        dictionaries.push_back(race);
        if (!ZrTexDictionaryPush(race)) return nullptr;
        const int loaded = ZrTrackDescReference(track, 1);
        // Popped whether or not the load worked, to leave the dictionary stack as it was found.
        ZrTexDictionaryPop();
        return loaded ? track : nullptr;
    }
    void Purge(ZrTrackDesc* track) {
        // The track goes before the dictionaries that were current while it loaded. Clearing the
        // list afterwards keeps a second Purge from destroying them twice.
        ZrTrackDescPurge(&track->header);
        for (BaTexDictionary* d : dictionaries) BaTexDictionaryDestroy(d);
        dictionaries.clear();
    }
    // Frames of the mix as interleaved left, right pairs.
    std::vector<int16_t> Render(uint32_t frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(HaTestRender(lpGDirectSound, out.data(), frames), 1);
        return out;
    }
    std::vector<BaTexDictionary*> dictionaries;
};

template <typename T>
T* Find(BaWorld* world, uint8_t type) {
    // Returns the first match, or null. The cast to T is unchecked, so the caller must pass the
    // type number that belongs to T. Clumps without an object attached are passed over.
    for (BaClump* c = BaWorldGetFirstClump(world); c; c = BaWorldGetNextClump(world, c))
        if (c->userData && static_cast<ZrObj*>(c->userData)->type == type) return static_cast<T*>(c->userData);
    return nullptr;
}

float Degrees(const BaVector& a, const BaVector& b) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp. The
    // result runs from 0 to 180 and carries no sign, so it doesn't tell which way something
    // turned.
    return float(std::acos(std::fmax(-1.0, std::fmin(1.0, double(dot / (la * lb)))))) * 57.2957795f;
}

TEST_F(SceneryTest, SailsTurnTheBirdFliesTheMillIsHeardAndThePurgeFreesAll) {
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    // Once before counting, so that the engine's pools hold what a load
    // needs (they keep their blocks).
    ZrTrackDesc* track = Load();
    ASSERT_NE(track, nullptr);
    Purge(track);

    kvtest::CountedMemory counted;
    counted.save();
    counted.start(-1);
    // The same description comes back, filled again, so pointers into the earlier load must not be
    // reused.
    ASSERT_EQ(Load(), track);
    KvRotor* mill = Find<KvRotor>(track->world, zrOBJTYPEROTOR);
    KvAnimation* bird = Find<KvAnimation>(track->world, zrOBJTYPEANIMATION);
    ASSERT_TRUE(mill && bird);
    ASSERT_EQ(mill->count, 1);
    ASSERT_NE(mill->parts[0].frame, nullptr) << "the sails' tag is on the model";
    EXPECT_NE(mill->animation.voice, -1) << "the mill sounds";
    ASSERT_NE(bird->path, nullptr);
    EXPECT_FLOAT_EQ(bird->path->endTime, ktBIRDPATHTIME);
    BaGeometry* wings = BaAtomicGetGeometry(BaClumpGetFirstAtomic(bird->clump));
    ASSERT_NE(wings, nullptr);
    EXPECT_EQ(wings->numMorphTargets, ktBIRDMORPHTARGETS);

    // The listener by the windmill.
    BaFrameGetMatrix(listener)->pos = BaFrameGetMatrix(mill->animation.animation.frame)->pos;
    // The position was written straight into the matrix, so the frame has to be told that it
    // changed.
    BaFrameMarkDirty(listener);
    // Copies, not references: the update changes the matrix in place, and the old axes are needed
    // for the comparison.
    const BaVector up = BaFrameGetMatrix(mill->parts[0].frame)->up;
    const BaVector right = BaFrameGetMatrix(mill->parts[0].frame)->right;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);  // no time yet: the bird takes its place
    const BaVector start = BaFrameGetMatrix(bird->frame)->pos;

    // One second of frames.
    double heard = 0.0;
    _zrgGGlobals.fFrameTime = 0.02f;
    // 50 steps of 0.02 make one second. The loudest step is kept, so quiet stretches of the creak
    // don't matter.
    for (int i = 0; i < 50; ++i) {
        ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
        SnVoiceUpdate();
        SnUpdate();
        heard = std::fmax(heard, sndtest::Rms(Render(441), 0));
    }
    // One second at 30 degrees per second gives 30. Two axes are compared because a turn about one
    // of them would leave that one unchanged.
    EXPECT_NEAR(Degrees(up, BaFrameGetMatrix(mill->parts[0].frame)->up), ktWINDMILLSAILSSPEED, 0.5f);
    EXPECT_NEAR(Degrees(right, BaFrameGetMatrix(mill->parts[0].frame)->right), ktWINDMILLSAILSSPEED, 0.5f);
    // Forward speed 1 makes path time equal to seconds, so one second is position 1 of 10.
    EXPECT_NEAR(bird->pathPosition, 1.0f, 1e-3f);
    const BaVector now = BaFrameGetMatrix(bird->frame)->pos;
    BaVector expected{};
    ASSERT_NE(BaPathGetPosition(&expected, bird->path, bird->pathPosition), nullptr);
    const BaVector* origin = BaWorldGetOrigin(track->world);
    // The path gives absolute positions and the bird's frame is relative to the world's origin, so
    // the origin is taken off first.
    EXPECT_NEAR(now.x, expected.x - origin->x, 1e-3f);
    EXPECT_NEAR(now.z, expected.z - origin->z, 1e-3f);
    // A tenth of a circle of radius 18 has a chord of 2 * 18 * sin(18 degrees), about 11, so 5
    // leaves room for uneven speed along the spline.
    EXPECT_GT(std::hypot(now.x - start.x, now.z - start.z), 5.0f) << "a tenth of its loop";
    EXPECT_GT(heard, 0.001);

    // Purged while still counting, so that the blocks given back are set against those the load
    // took.
    Purge(track);
    counted.stop();
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
}

// The mill's sound is there but no voice can be made: the windmill is
// made all the same and turns silently.
TEST_F(SceneryTest, WithoutAVoiceTheWindmillTurnsSilently) {
    // Closed before the load, so that the windmill asks for its voice when none can be had.
    SnVoiceClose();
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ZrTrackDesc* track = Load();
    ASSERT_NE(track, nullptr);
    // Handle 1 is the first row of the "sounds" table. Finding it shows that the missing voice
    // isn't due to a missing sound.
    ASSERT_NE(BaLibGetObject(&track->animationSounds, 1), nullptr) << "mill.wav";
    KvRotor* mill = Find<KvRotor>(track->world, zrOBJTYPEROTOR);
    ASSERT_NE(mill, nullptr);
    EXPECT_EQ(mill->animation.voice, -1);
    ASSERT_NE(mill->parts[0].frame, nullptr);
    const BaVector up = BaFrameGetMatrix(mill->parts[0].frame)->up;
    // A single step of half a second should turn the sails by 15 degrees.
    _zrgGGlobals.fFrameTime = 0.5f;
    ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
    EXPECT_NEAR(Degrees(up, BaFrameGetMatrix(mill->parts[0].frame)->up), 0.5f * ktWINDMILLSAILSSPEED, 0.5f);
    Purge(track);
    // Opened again to pair with the SnVoiceClose in TearDown.
    SnVoiceOpen();
}

TEST_F(SceneryTest, TheWindAndAmbientTablesReadAsTheEffectsTakeThem) {
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ZrAppSeams* seams = ZrAppSeamsGet();
    // Set before Load, because the effects are opened as part of loading; TearDown resets the
    // hooks.
    seams->TrackEffectsOpen = KvTrackEffectsOpen;
    seams->TrackEffectsClose = KvTrackEffectsClose;
    ZrTrackDesc* track = Load();
    ASSERT_NE(track, nullptr);
    const int32_t count = track->waypoints->count;
    std::vector<KvWaypointEffects> fx(static_cast<size_t>(count));
    // The result tells which effects the table supplied: wind and nothing else.
    EXPECT_EQ(KvWaypointEffectsFill(BaDatabaseFindTable(track->database, "effects"), fx.data(), count),
              kvTRACKFXWIND);
    EXPECT_FLOAT_EQ(fx[0].wind, -24.0f);
    EXPECT_FLOAT_EQ(fx[size_t(count / 2)].wind, -8.0f);
    // The tolerance covers the rounding of gate numbers. With 102 gates the keys are 0 and 51, and
    // gate 25 gets -24 + 16 * 25 / 51, about -16.2.
    EXPECT_NEAR(fx[size_t(count / 4)].wind, -16.0f, 1.0f);

    // The wind's voice from the archive's sound.
    EXPECT_NE(_kvTrackEffectsWindVoice(), -1);

    // The ambient sounds: the null column and the two sounds of the
    // archive; the birds sing by the player's waypoint a quarter round.
    _zrgGGlobals.tdCurrentTrack = track;
    ASSERT_EQ(KvAmbientEffectsOpen(), 1);
    int32_t n = 0;
    KvAmbientSound* sounds = _kvAmbientSoundsGet(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(sounds[0].sound, nullptr);
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_NE(sounds[i].sound, nullptr) << i;
        // The count row at the top of each column isn't included, which leaves two.
        EXPECT_EQ(sounds[i].rowCount, 2) << i;
    }
    // This gate is itself a key of the birds' column, so the volume is exact rather than blended.
    EXPECT_FLOAT_EQ(_kvAmbientSoundVolume(&sounds[1], count / 4), -6.0f);
    _kvAmbientSoundsUpdate(count / 4);
    EXPECT_NE(sounds[1].instance, -1);
    EXPECT_EQ(sounds[0].instance, -1);
    KvAmbientEffectsClose();
    // Cleared before the purge so that the global doesn't go on pointing at an unloaded track.
    _zrgGGlobals.tdCurrentTrack = nullptr;
    Purge(track);
}

}  // namespace
