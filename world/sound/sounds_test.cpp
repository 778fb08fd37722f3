// The race's sounds: the announcer's queue, the effects pool, looping
// effects, the engine voice and the reverb, over OpenAL Soft's loopback
// output with sample files made by the kit's WAV writer.
#include "world/sound/sounds.h"

#include "engine/frames/frames.h"
#include "engine/libraries/libraries.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/window/window.h"
#include "platform/sound/stream.h"
#include "platform/sound/testing/sound_fixture.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/game/states.h"
#include "race/objects/objects.h"
#include "tools/sound/racesounds.h"
#include "tools/sound/wavfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the debug messages of the running test, so that tests can check what loading and the
// reverb reported.
std::vector<std::string> gDebug;
void debugSink(const char* text) { gDebug.emplace_back(text); }

// Written out here instead of taken from the library's tables, so a file name changed there shows
// up as a sample that fails to load.
const char* const kEffectFiles[] = {
    "scrape.wav",   "skid.wav",     "brake2.wav",   "engrev.wav",   "scrapst2.wav", "scrapehg.wav",
    "scrapemt.wav", "scrapewd.wav", "crashbrk.wav", "crashbsh.wav", "crashmet.wav", "crashwd.wav",
    "engrevrb.wav", "suspens.wav",  "crunch1.wav",  "crunch2.wav",  "crunch3.wav",  "crunch4.wav",
    "bodyland.wav", "screamm.wav",  "screamf.wav",
};
const char* const kSpeechFiles[] = {
    "checkpnt.wav", "three.wav",  "two.wav",    "one.wav",   "go.wav",    "firstpl.wav",
    "catchup.wav",  "finallp.wav", "gold.wav",  "silver.wav", "bronze.wav", "wrongway.wav",
    "goodmv.wav",   "winner.wav", "loser.wav",  "bluck.wav", "timeout.wav",
};

// Builds a small game folder on disk, opens the sound system on it and sets a known game state.
// Tests write the sample files they need and then call Open, because the libraries read their
// files only at that moment.
class SoundsTest : public sndtest::SoundTest {
protected:
    TempFolder folder;
    std::string root;

    void SetUp() override {
        SoundTest::SetUp();
        // The list is global and outlives each test, so messages from the test before must go
        // first.
        gDebug.clear();
        HwDebugSetSink(debugSink);
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        // The data path and the language path come from this file, which is why the folders below
        // are "sounds" and "language/english/sound".
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        folder.makeFolder("sounds");
        folder.makeFolder("language");
        folder.makeFolder("language/english");
        folder.makeFolder("language/english/sound");
        ASSERT_EQ(SnOpen(nullptr), 1);
        nGHardwareVoices = 0;
        SnVoiceOpen();
        listener = BaFrameCreate();
        SnVoiceSetListener(listener);
        // Arcade mode in the countdown lets speech through but not loops, which need the normal
        // state. Tests change these two values to reach the other cases.
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
        gdGCurrentGameData.gsGameState = kvGAMESTATECOUNTDOWN;
        gdGCurrentGameData.fEffectsLevel = -10.0f;
        gdGCurrentGameData.fSpeechLevel = 0.0f;
        // The engine figures below rest on this frame time: a decay step of 14000 * 0.02 = 280 and
        // an air load of 25000 * 0.02 = 500.
        _zrgGGlobals.fFrameTime = 0.02f;
    }
    void TearDown() override {
        // The sounds close while the voice system is still open, and the frames go only after
        // that, since voices were created on them.
        if (opened) KvSoundsClose();
        for (BaFrame* f : frames) BaFrameDestroy(f);
        BaFrameDestroy(listener);
        SnVoiceClose();
        HwDebugSetSink(nullptr);
        // Tests put their own functions into the app seams; the reset keeps these from reaching
        // the next test.
        ZrAppSeamsReset();
        gdGCurrentGameData.gsGameState = 0;
        SoundTest::TearDown();
    }

    // A short tone of the given length in seconds.
    void Wav(const std::string& name, float seconds, float hz = 440.0f) {
        // The length in samples at 22050 Hz: 0.2 s gives 4410.
        const uint32_t n = uint32_t(22050 * seconds);
        std::vector<int16_t> tone = KtTone(22050, 1, n, hz, 0.5f);
        ASSERT_EQ(KtWavSave(folder.host(name).c_str(), KtWavWrite(1, 1, 22050, 16, tone.data(), n)), 1);
    }
    // Effects are always 0.2 s long. The speech length is a parameter, short where a test waits
    // for the end and long where speech must still be playing.
    void AllFiles(float speechSeconds = 0.1f) {
        for (const char* f : kEffectFiles) Wav(std::string("sounds/") + f, 0.2f);
        for (const char* f : kSpeechFiles) Wav(std::string("language/english/sound/") + f, speechSeconds);
    }
    int Open() {
        // Set before the call, because a result of 0 still leaves the libraries open and TearDown
        // has to close them.
        opened = true;
        return KvSoundsOpen();
    }
    // Frames of the mix and sound updates until the speech instance
    // changes (or a second of sound has gone).
    int32_t RunUntilSpeechChanges() {
        // The result tells what happened: -1 when the speech ended with nothing waiting, a new id
        // when the queued sample took over, and the old id if time ran out.
        const int32_t start = _kvSpeechGetInstance();
        for (int i = 0; i < 100 && _kvSpeechGetInstance() == start; ++i) {
            // Rendering moves the sound forward and SnUpdate then lets its end be noticed. 100
            // rounds of 441 are 44100 frames, the second named above.
            Render(441);
            SnUpdate();
        }
        return _kvSpeechGetInstance();
    }
    SnSound* Speech(int32_t handle) { return static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lSpeech, handle)); }
    // Gives the sample behind the current instance, so tests can compare what plays with the
    // library's entries. It is null when nothing plays.
    SnSound* PlayingSpeech() {
        SnSoundInstance* s = SnSoundInstanceGet(_kvSpeechGetInstance());
        return s ? s->sound : nullptr;
    }
    // The fixture keeps the frame and destroys it in TearDown, so it outlives the voices placed on
    // it.
    BaFrame* Frame(float x) {
        BaFrame* f = BaFrameCreate();
        BaFrameGetMatrix(f)->pos = {x, 0, 0};
        frames.push_back(f);
        return f;
    }

    BaFrame* listener = nullptr;
    std::vector<BaFrame*> frames;
    bool opened = false;
};

TEST_F(SoundsTest, OpenLoadsBothLibrariesAndAMissingSampleStopsItsLibrary) {
    AllFiles();
    // crashwd.wav is the twelfth effect, so eleven load before it and ten, counting itself, are
    // missing. Its file exists but is not a WAV file, so reading it fails.
    ASSERT_TRUE(folder.makeFile("sounds/crashwd.wav", "not a wave"));
    Open();
    EXPECT_NE(BaLibGetObject(&_zrgGGlobals.lEffects, kvSOUNDENGINE), nullptr);
    EXPECT_NE(BaLibGetObject(&_zrgGGlobals.lEffects, 32), nullptr);
    // crashwd.wav is unreadable: it and every later effect are missing.
    EXPECT_EQ(BaLibGetObject(&_zrgGGlobals.lEffects, 33), nullptr);
    EXPECT_EQ(BaLibGetObject(&_zrgGGlobals.lEffects, kvSOUNDSCREAMFEMALE), nullptr);
    // The speech library loads on its own, so the bad effect costs none of its samples.
    for (int32_t h : {42, 43, 46, 51, 62}) EXPECT_NE(Speech(h), nullptr) << h;
    bool reported = false;
    for (const std::string& t : gDebug) reported |= t.find("Unable to load sound [") == 0;
    EXPECT_TRUE(reported);
    // Unbuffered speech, 3D effects.
    EXPECT_EQ(Speech(42)->unbuffered, 1);
    EXPECT_EQ(static_cast<SnSound*>(BaLibGetObject(&_zrgGGlobals.lEffects, 9))->is3D, 1);
}

TEST_F(SoundsTest, CountdownAndAQueuedCheckpointPlayInOrder) {
    AllFiles(0.05f);
    Open();
    std::vector<SnSound*> played;
    for (int32_t h : {kvSPEECHTHREE, kvSPEECHTWO, kvSPEECHONE}) {
        // Each sample is started only after the one before has ended, so no queue is needed, and
        // the helper must return -1 each time.
        KvSpeechPlay(h, 0);
        played.push_back(PlayingSpeech());
        EXPECT_EQ(RunUntilSpeechChanges(), -1);
    }
    KvSpeechPlay(kvSPEECHGO, 0);
    played.push_back(PlayingSpeech());
    // Two checkpoints during "go": the first waits, the second is dropped.
    KvSpeechPlay(kvSPEECHCHECKPOINT, 1);
    KvSpeechPlay(kvSPEECHFINALLAP, 1);
    EXPECT_EQ(KvSpeechGetQueued(), kvSPEECHCHECKPOINT);
    // Running out of time would also give something other than -1. The emptied queue checked below
    // shows that the checkpoint has really started.
    ASSERT_NE(RunUntilSpeechChanges(), -1);
    played.push_back(PlayingSpeech());
    EXPECT_EQ(KvSpeechGetQueued(), -1);
    EXPECT_EQ(RunUntilSpeechChanges(), -1);
    EXPECT_EQ(KvSpeechIsPlaying(), 0);
    const std::vector<SnSound*> expected = {Speech(43), Speech(44), Speech(45), Speech(46), Speech(42)};
    EXPECT_EQ(played, expected);
    // A request while speech plays without leave to queue is dropped.
    KvSpeechPlay(kvSPEECHGO, 0);
    // With mayQueue 0 the request is lost even though the queue is empty.
    KvSpeechPlay(kvSPEECHWRONGWAY, 0);
    EXPECT_EQ(KvSpeechGetQueued(), -1);
}

// The kit's own samples: every one loads, and the countdown with its
// queued checkpoint plays through them in order.
TEST_F(SoundsTest, TheKitsSamplesLoadAndTheCountdownPlaysThroughThem) {
    const char* error = nullptr;
    ASSERT_EQ(KtRaceSoundsWrite(root.c_str(), &error), 1) << (error ? error : "");
    Open();
    // Looked up by file name, so a sample that the kit does not write, or writes under another
    // name, is reported by that name.
    for (const char* f : kEffectFiles) EXPECT_NE(BaLibFindObject(&_zrgGGlobals.lEffects, f), nullptr) << f;
    for (const char* f : kSpeechFiles) EXPECT_NE(BaLibFindObject(&_zrgGGlobals.lSpeech, f), nullptr) << f;
    std::vector<SnSound*> played;
    for (int32_t h : {kvSPEECHTHREE, kvSPEECHTWO, kvSPEECHONE, kvSPEECHGO}) {
        KvSpeechPlay(h, 0);
        played.push_back(PlayingSpeech());
        // Queued while "go" still plays. The helper then returns the checkpoint's instance instead
        // of -1, and a second run waits for its end.
        if (h == kvSPEECHGO) KvSpeechPlay(kvSPEECHCHECKPOINT, 1);
        const int32_t next = RunUntilSpeechChanges();
        if (h == kvSPEECHGO) {
            ASSERT_NE(next, -1);
            played.push_back(PlayingSpeech());
            EXPECT_EQ(RunUntilSpeechChanges(), -1);
        } else {
            EXPECT_EQ(next, -1) << h;
        }
    }
    const std::vector<SnSound*> expected = {Speech(43), Speech(44), Speech(45), Speech(46), Speech(42)};
    EXPECT_EQ(played, expected);
}

TEST_F(SoundsTest, NoSpeechInReplaysDemosOrAfterTheRace) {
    AllFiles();
    Open();
    // Each row breaks one rule alone: the first three pair a silent mode with the normal state,
    // the last two pair arcade mode with a state after the race.
    const struct {
        uint32_t mode;
        uint32_t state;
    } silent[] = {{kvGAMEMODEREPLAY, kvGAMESTATENORMAL},    {kvGAMEMODEDEMO, kvGAMESTATENORMAL},
                  {kvGAMEMODEMARKETING, kvGAMESTATENORMAL}, {kvGAMEMODEARCADE, kvGAMESTATEPOSTRACE},
                  {kvGAMEMODEARCADE, kvGAMESTATEENDRACEMENU}};
    for (const auto& c : silent) {
        gdGCurrentGameData.gmGameMode = c.mode;
        gdGCurrentGameData.gsGameState = c.state;
        KvSpeechPlay(kvSPEECHGO, 1);
        EXPECT_EQ(KvSpeechIsPlaying(), 0) << c.mode << " " << c.state;
    }
}

TEST_F(SoundsTest, SpeechWithoutASampleIsNotMarkedPlaying) {
    Open();  // no files at all
    // The handle has no sound, so speechStart gives up before it marks anything as playing.
    KvSpeechPlay(kvSPEECHGO, 1);
    EXPECT_EQ(KvSpeechIsPlaying(), 0);
    // The next request is not stuck behind it.
    AllFiles();
    // New files are not noticed by an open library, so it is closed and opened again to load them.
    KvSoundsClose();
    Open();
    KvSpeechPlay(kvSPEECHGO, 1);
    EXPECT_EQ(KvSpeechIsPlaying(), 1);
}

TEST_F(SoundsTest, SevenBikesScrapingGetSixVoicesAndOnePerOwner) {
    AllFiles();
    Open();
    for (const KvEffectsSlot& s : std::vector<KvEffectsSlot>(KvEffectsPoolGet(), KvEffectsPoolGet() + 6))
        EXPECT_EQ(s.voice, kvEFFECTSNOVOICE);
    // All seven requests come before any voice update, so waiting voices must already count as
    // busy. Owners 0 to 5 fill the slots and owner 6 is dropped.
    for (int32_t owner = 0; owner < 7; ++owner) KvEffectsPlayAt(kvSOUNDSCRAPE, Frame(float(owner)), owner, -2.0f);
    KvEffectsPlayAt(kvSOUNDSCRAPE, Frame(0), 0, -2.0f);  // owner 0 already sounds
    SnVoiceUpdate();
    std::vector<int32_t> owners;
    for (int i = 0; i < kvEFFECTSPOOLSIZE; ++i) {
        const KvEffectsSlot& s = KvEffectsPoolGet()[i];
        EXPECT_EQ(SnVoiceIsPlaying(s.voice), 1) << i;
        owners.push_back(s.owner);
        const SnVoice* v = _snVoiceGet(s.voice);
        ASSERT_NE(v, nullptr);
        // The effects level of -10 plus the offset of -2.
        EXPECT_FLOAT_EQ(v->volume, -12.0f);
        EXPECT_FLOAT_EQ(v->frequency, 22050.0f);
        EXPECT_FLOAT_EQ(v->minDistance, 10.0f);
        EXPECT_FLOAT_EQ(v->maxDistance, 200.0f);
        EXPECT_EQ(v->priority, 1);
    }
    EXPECT_EQ(owners, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Once the sounds have ended the slots take new effects.
    for (int i = 0; i < 40; ++i) {
        // 40 rounds last 0.4 s by the count used above, twice the length of the 0.2 s effect.
        Render(441);
        SnUpdate();
        SnVoiceUpdate();
    }
    KvEffectsPlayAt(kvSOUNDSUSPENSION, Frame(6), 6, -3.0f);
    // The search for a slot starts at the front, so the first ended voice makes room in slot 0.
    EXPECT_EQ(KvEffectsPoolGet()[0].owner, 6);
}

TEST_F(SoundsTest, LoopsStartOnlyWhileRacingAndStopByHandle) {
    AllFiles();
    Open();
    int32_t handle = -1;
    KvEffectsLoopStart(kvSOUNDBRAKE, &handle, 0.0f, 11050.0f);
    EXPECT_EQ(handle, -1);  // the countdown
    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
    KvEffectsLoopStart(kvSOUNDBRAKE, &handle, 0.0f, 11050.0f);
    ASSERT_NE(handle, -1);
    const SnSoundInstance* s = SnSoundInstanceGet(handle);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->volume, -10.0f);
    EXPECT_FLOAT_EQ(s->frequency, 11050.0f);
    const int32_t first = handle;
    // The handle already holds an instance, so the call must change nothing.
    KvEffectsLoopStart(kvSOUNDBRAKE, &handle, 0.0f, 11050.0f);
    EXPECT_EQ(handle, first);
    KvEffectsLoopStop(&handle);
    EXPECT_EQ(handle, -1);
    // The release takes effect at the update; only then is the instance gone.
    SnUpdate();
    EXPECT_EQ(SnSoundInstanceGet(first), nullptr);
}

TEST(EngineSoundFrequency, TheFormula) {
    // Revs 6000 (R = 5), gear 3, load 7000: 133750 Hz.
    EXPECT_FLOAT_EQ(KvEngineSoundFrequency(5.0f, 3, 7000.0f), 133750.0f);
    // With no revs, gear or load only the constant is left: 16000 * 0.5 = 8000.
    EXPECT_FLOAT_EQ(KvEngineSoundFrequency(0.0f, 0, 0.0f), 8000.0f);
    // The load takes 7000 from the constant 16000, which leaves 9000. The sum is 30800 + 1500 +
    // 9000 = 41300, and half of it is 20650.
    EXPECT_FLOAT_EQ(KvEngineSoundFrequency(0.7f, 1, -7000.0f), (44000.0f * 0.7f + 1500.0f + 9000.0f) * 0.5f);
}

TEST_F(SoundsTest, EngineVoiceFollowsRevsGearAndLoad) {
    AllFiles();
    Open();
    ZrObjBike bike{};
    bike.header.type = zrOBJTYPEPLAYERBIKE;
    bike.header.frame = Frame(5);
    ASSERT_EQ(KvEngineSoundCreate(&bike), 1);
    const int32_t voice = int32_t(bike.engineSound);
    ASSERT_NE(_snVoiceGet(voice), nullptr);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->volume, -100.0f);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->minDistance, 4.0f);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->maxDistance, 70.0f);
    EXPECT_EQ(_snVoiceGet(voice)->looped, 1);

    // In the air at 6000 revs in gear 3 with the load at its top.
    bike.revs = 6000.0f;
    bike.gear = 3;
    bike.contactLevel = 0.0f;
    bike.engineLoad = 7000.0f;
    KvEngineSoundUpdate(&bike);
    // The air adds 500 to a load already at its limit, so it stays 7000 and the frequency is that
    // of the formula test.
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->frequency, 133750.0f);
    // The load adds 7000 / 3500 = 2 to the effects level less 2, which is -12.
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->volume, 2.0f - 12.0f);
    // The decay of 280 comes after the frequency and volume were set, so only the stored load
    // shows it.
    EXPECT_FLOAT_EQ(bike.engineLoad, 7000.0f - 280.0f);

    // On the ground load 100 decays to exactly 0 in one 0.02 s frame.
    bike.contactLevel = 1.0f;
    // Full contact adds no air load, so 100 is less than the step of 280 and must become 0 without
    // passing it. The same is checked from below with -100.
    bike.engineLoad = 100.0f;
    KvEngineSoundUpdate(&bike);
    EXPECT_EQ(bike.engineLoad, 0.0f);
    bike.engineLoad = -100.0f;
    KvEngineSoundUpdate(&bike);
    EXPECT_EQ(bike.engineLoad, 0.0f);

    // The load is clamped.
    KvEngineSoundAddLoad(&bike, 1.0e6f);
    EXPECT_FLOAT_EQ(bike.engineLoad, 7000.0f);
    KvEngineSoundAddLoad(&bike, -1.0e7f);
    EXPECT_FLOAT_EQ(bike.engineLoad, -7000.0f);

    // In the in-bike view the voice sits at the listener.
    ZrObj camera{};
    _zrgGGlobals.opCamera1 = &camera;
    ZrAppSeamsGet()->CameraGetMode = [](ZrObj*) -> int32_t { return 0; };
    // Static because a lambda without captures can still write to it, as the seam's plain function
    // needs.
    static float heard = 0.0f;
    ZrAppSeamsGet()->AmbientSetFrequency = [](float hz) { heard = hz; };
    bike.engineLoad = 0.0f;
    KvEngineSoundUpdate(&bike);
    EXPECT_EQ(_snVoiceGet(voice)->positionSet, 1);
    EXPECT_FLOAT_EQ(_snVoiceGet(voice)->position[0], 0.0f);
    // The ambience gets the same frequency as the player's voice, here 130250 with the load at 0.
    EXPECT_FLOAT_EQ(heard, KvEngineSoundFrequency(5.0f, 3, 0.0f));
    // The camera is a local variable, so the global pointer must not outlive this test.
    _zrgGGlobals.opCamera1 = nullptr;

    // Other bikes use their revs factor; replays 0.7.
    ZrObjBike other{};
    other.header.type = zrOBJTYPECOMPBIKE;
    other.header.frame = Frame(9);
    other.gear = 2;
    other.revsFactor = 0.4f;
    ASSERT_EQ(KvEngineSoundCreate(&other), 1);
    KvEngineSoundUpdate(&other);
    // Gear 2 at factor 0.4 gives (18400 + 3000 + 16000) * 0.5 = 18700. In a replay the bike's own
    // factor is ignored, and 0.7 gives 25600.
    EXPECT_FLOAT_EQ(_snVoiceGet(int32_t(other.engineSound))->frequency, KvEngineSoundFrequency(0.4f, 2, 0.0f));
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    KvEngineSoundUpdate(&other);
    EXPECT_FLOAT_EQ(_snVoiceGet(int32_t(other.engineSound))->frequency, KvEngineSoundFrequency(0.7f, 2, 0.0f));

    // Both bikes are local, and closing the sounds does not stop engine voices, so they are
    // destroyed here.
    KvEngineSoundDestroy(&bike);
    KvEngineSoundDestroy(&other);
    EXPECT_EQ(_snVoiceGet(voice), nullptr);
}

TEST_F(SoundsTest, ReverbSwitchesToTheSewerPipeOnlyOnAChange) {
    AllFiles();
    // The result of opening is that of the reverb, so 1 means that it is available.
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(gDebug.back(), "EAX Reverb opened OK\n");
    EXPECT_EQ(ReverbSetEnvironment(0), 1);
    EXPECT_EQ(HaTestReverbEnvironment(), -1);  // open air is only sent after a tunnel
    EXPECT_EQ(ReverbSetEnvironment(1), 1);
    EXPECT_EQ(HaTestReverbEnvironment(), 21);
    // Asking for the tunnel again also reports 1, since the wanted state is already set.
    EXPECT_EQ(ReverbSetEnvironment(1), 1);
    EXPECT_EQ(ReverbSetEnvironment(0), 1);
    EXPECT_EQ(HaTestReverbEnvironment(), 17);
    // A one-shot effect made now sends to the reverb's slot too, and plays.
    KvEffectsPlayAt(kvSOUNDSCRAPE, Frame(1), -1, 0.0f);
    SnVoiceUpdate();
    EXPECT_EQ(SnVoiceIsPlaying(KvEffectsPoolGet()[0].voice), 1);
    SnUpdate();
    // The mix must not be silent, which shows that the effect is heard with the reverb open.
    std::vector<int16_t> mix = Render(2205);
    EXPECT_GT(sndtest::Rms(mix, 0), 0.001);
}

TEST_F(SoundsTest, WithoutTheReverbOpenFailsAndEnvironmentsDoNothing) {
    AllFiles();
    HaTestSetPropertySupport(0);
    // The device is closed and opened again after the support was switched off. The voice system
    // is restarted with it and needs its listener once more.
    SnClose();
    SnDeviceClose();
    ASSERT_EQ(SnOpen(nullptr), 1);
    SnVoiceClose();
    SnVoiceOpen();
    SnVoiceSetListener(listener);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(gDebug.back(), "ReverbOpen - EAX Reverb not supported\n");
    // Still 1, because without a reverb there is nothing to do; the -1 below shows that no preset
    // was sent.
    EXPECT_EQ(ReverbSetEnvironment(1), 1);
    EXPECT_EQ(HaTestReverbEnvironment(), -1);
}

TEST_F(SoundsTest, CloseStopsThePoolAndAPlayingSpeechFirst) {
    // Speech of a whole second is still playing after the 441 frames rendered below, so closing
    // has to stop it.
    AllFiles(1.0f);
    Open();
    KvEffectsPlayAt(kvSOUNDSCRAPE, Frame(1), 1, 0.0f);
    SnVoiceUpdate();
    const int32_t voice = KvEffectsPoolGet()[0].voice;
    KvSpeechPlay(kvSPEECHGO, 0);
    const int32_t speech = _kvSpeechGetInstance();
    ASSERT_NE(SnSoundInstanceGet(speech), nullptr);
    Render(441);
    KvSoundsClose();
    // Keeps TearDown from closing a second time.
    opened = false;
    EXPECT_EQ(_snVoiceGet(voice), nullptr);
    EXPECT_EQ(SnSoundInstanceGet(speech), nullptr);
    EXPECT_EQ(KvSpeechIsPlaying(), 0);
    // Updates after closing must run without any of the destroyed sounds.
    SnUpdate();
    SnVoiceUpdate();
}

}  // namespace
