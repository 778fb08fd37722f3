/*
 * Tests the race frame against the fixture's fake objects, a settable clock and a log of the calls
 * made through the application's seams. The simulation, service and statistics tests set the
 * clock, run one step of the frame and compare counts, times or the exact order of the log. The
 * screen grab tests add a small fake raster device and a temporary folder, so that a key press can
 * be followed from the camera raster to the file on disk. The grab counter and the frame
 * statistics are globals that outlive a test, so the tests work relative to their current values
 * or reset them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "host/window/window.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"
#include "race/game/testing/race_testing.h"

namespace {

using kvtest::FakeObject;

struct FrameTest : kvtest::RaceTest {};

// ---------------------------------------------------------------- sub-steps

TEST_F(FrameTest, SubStepsAreTheFramesWholeHundredthsCappedAndNoneForAnEmptyFrame) {
    struct Case {
        int32_t ms;
        int32_t steps;
        float step;   // seconds of each sub-step
        float frame;  // seconds of the frame for message 4
    };
    // 199 ms holds 19 whole hundredths, and the step comes from that uncapped count.
    const float stalled = 0.199f / 19.0f;
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f},
        {9, 1, 0.009f, 0.009f},
        {10, 1, 0.010f, 0.010f},
        {25, 2, 0.0125f, 0.025f},
        {30, 3, 0.01f, 0.03f},
        // 19 hundredths: only kvSIMSUBSTEPMAX sub-steps of the usual length.
        {199, kvSIMSUBSTEPMAX, stalled, stalled * float(kvSIMSUBSTEPMAX)},
        {-5, 0, 0.0f, 0.0f},  // a clock that went back
    };
    FakeObject& bike = addBike("b", zrOBJTYPEPLAYERBIKE);
    FakeObject& camera = addCamera();
    KvGameStateFlagSet(kvGSFSIMTIME, 1);
    uint32_t now = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        clock(now);
        _zrgGGlobals.nGameClock = now;
        // Takes the current clock as the reference, so the frame simulated below lasts exactly
        // c.ms whatever the previous case left behind.
        KvFrameTimeUpdate();
        // The cast makes -5 wrap, and the unsigned addition then sets the clock 5 ms back.
        now += uint32_t(c.ms);
        _zrgGGlobals.nGameClock = now;
        bike.updates = bike.postUpdates = camera.updates = camera.postUpdates = 0;
        bike.stepTimes.clear();
        bike.postTimes.clear();

        KvGameSimulate();

        EXPECT_EQ(bike.updates, c.steps);
        for (float t : bike.stepTimes) EXPECT_FLOAT_EQ(t, c.step);
        // Holds for the empty frames too: the post-update does not depend on the number of
        // sub-steps. It is an ASSERT because the next line reads the first element.
        ASSERT_EQ(bike.postUpdates, 1);
        EXPECT_FLOAT_EQ(bike.postTimes[0], c.frame);
        // The global must be back at the whole frame time after the sub-steps have used it for
        // their own.
        EXPECT_FLOAT_EQ(_zrgGGlobals.fFrameTime, c.frame);
        EXPECT_EQ(camera.updates, 1);
        EXPECT_EQ(camera.postUpdates, 1);
    }
}

TEST_F(FrameTest, OnceAFrameWorkRunsInOrderAfterTheSubSteps) {
    FakeObject& b = addBike("b", zrOBJTYPEPLAYERBIKE);
    FakeObject& c = addBike("c", zrOBJTYPECOMPBIKE);
    FakeObject& camera = addCamera();
    // Only b and the camera write to the log; c is there for the race order alone, so it does not
    // appear in the expected list.
    b.logUpdates = camera.logUpdates = true;
    b.bike.raceProgress = 1.0f;
    c.bike.raceProgress = 5.0f;
    for (uint32_t flag : {kvGSFSIMTIME, kvGSFCOUNTDOWN, kvGSFCREDITS, kvGSFLOGOS, kvGSFRACESTATS, kvGSFMENU})
        KvGameStateFlagSet(flag, 1);
    log().clear();
    _zrgGGlobals.nGameClock += 25;
    KvGameSimulate();

    // Message 3 is the update and 4 the post-update. The 25 ms frame has 25 / 10 = 2 sub-steps,
    // hence two "b:3" but a single "b:4".
    EXPECT_EQ(log(), (std::vector<std::string>{"b:3", "b:3", "OverlayCountdownUpdate", "CreditsUpdate",
                                               "LogosUpdate", "OverlayRaceUpdate", "b:4", "AmbientEffectsUpdate",
                                               "camera:3", "camera:4", "InGameMenuUpdate"}));
    // One race-order pass: c overtook b.
    EXPECT_EQ(ZrBikeListGetFirst(), &c.bike);
    EXPECT_EQ(c.bike.position, 1);
    EXPECT_EQ(b.bike.position, 2);

    // Without SIMTIME only the camera moves; a replay shows no race overlay.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEREPLAY;
    // The credits, logos and race statistics flags stay on, so the missing OverlayRaceUpdate below
    // is due to the replay mode alone.
    KvGameStateFlagSet(kvGSFSIMTIME, 0);
    KvGameStateFlagSet(kvGSFCOUNTDOWN, 0);
    KvGameStateFlagSet(kvGSFMENU, 0);
    // This would put b ahead of c, 9 against 5, if the order were sorted again. c staying first
    // shows that the sorting pass is skipped along with the simulation.
    b.bike.raceProgress = 9.0f;
    log().clear();
    _zrgGGlobals.nGameClock += 25;
    KvGameSimulate();
    EXPECT_EQ(log(), (std::vector<std::string>{"CreditsUpdate", "LogosUpdate", "camera:3", "camera:4"}));
    EXPECT_EQ(ZrBikeListGetFirst(), &c.bike);
}

// ---------------------------------------------------------------- services

TEST_F(FrameTest, ServicesRunInOrderAndTheReplayClockRestsInTheDemo) {
    // A running race with the demo camera flag on, so that DemoUpdate is among the services
    // expected in the log.
    go(kvGAMESTATENORMAL);
    KvGameStateFlagSet(kvGSFDEMOCAMERA, 1);
    _zrgGGlobals.nGameClock = 12345;
    log().clear();
    // The sound library's update runs last: a fade in steps once.
    ASSERT_EQ(SnOpen(nullptr), 1);
    SnFadeIn();
    // The voices update before it: a one-shot voice never played goes.
    SnVoiceOpen();
    BaFrame* ear = BaFrameCreate();
    SnVoiceSetListener(ear);
    const int32_t unplayed = SnVoiceCreate(ear, SnSoundCreate3D());
    ASSERT_NE(unplayed, -1);
    EXPECT_EQ(KvGameFrameServices(), 1);
    // The volume after exactly one fade step, which shows that the services reached SnUpdate.
    EXPECT_EQ(SnGetMasterVolume(), -85.0f);
    EXPECT_EQ(_snVoiceGet(unplayed), nullptr);
    // The voices close before the frame they use as listener is destroyed, and the sound library
    // closes after both.
    SnVoiceClose();
    BaFrameDestroy(ear);
    SnClose();
    SnDeviceClose();
    EXPECT_EQ(log(), (std::vector<std::string>{"ReplayClockUpdate", "NetworkGameUpdate", "DemoUpdate", "OverlaysUpdate"}));

    // Only the game mode changes here, so the replay clock is the one service expected to drop
    // out.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    log().clear();
    KvGameFrameServices();
    EXPECT_EQ(count("ReplayClockUpdate"), 0);
    EXPECT_EQ(count("OverlaysUpdate"), 1);
}

TEST_F(FrameTest, ALostSessionClosesOnlyARunningRace) {
    struct Case {
        uint32_t state;
        bool closes;
    };
    const Case cases[] = {{kvGAMESTATEWAITINGTOSTART, true}, {kvGAMESTATECOUNTDOWN, true},
                          {kvGAMESTATENORMAL, true},         {kvGAMESTATEPOSTRACE, false},
                          {kvGAMESTATEENDRACEMENU, false},   {kvGAMESTATEPRERACEFLYBY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The current state is written directly because the services decide by it. KvGameStateSet
        // then makes the pending state equal to it, so any later change of the pending state must
        // come from the services.
        gdGCurrentGameData.gsGameState = c.state;
        KvGameStateSet(c.state);
        sessionLost();
        log().clear();
        EXPECT_EQ(KvGameFrameServices(), c.closes ? 0 : 1);
        EXPECT_EQ(KvGameStatePendingGet(), int32_t(c.closes ? kvGAMESTATERACECLOSE : c.state));
        EXPECT_EQ(count("~Error returned from TkNetworkUpdate"), c.closes ? 1 : 0);
        // A closing race returns before the overlays, while the other states run the rest of the
        // services despite the lost session.
        EXPECT_EQ(count("OverlaysUpdate"), c.closes ? 0 : 1);
    }
}

TEST_F(FrameTest, AQuitMessageUnloadsAndEndsTheProgramAfterTheFrame) {
    go(kvGAMESTATENORMAL);
    HwPostQuitMessage(0);
    log().clear();
    // A quit is not a failure: the services run to the end and return 1, with the unloading state
    // left pending.
    EXPECT_EQ(KvGameFrameServices(), 1);
    EXPECT_EQ(KvGameStatePendingGet(), int32_t(kvGAMESTATEUNLOADING));
    EXPECT_EQ(_zrgGGlobals.bQuit, 1u);
}

// ---------------------------------------------------------------- screen grab

// A device whose rasters read back as a colour ramp: red = 8 x, green =
// 16 y, blue 100.
struct GrabDevice {
    // The members are static because the device calls plain function pointers that carry no
    // object. Being shared, they are set again in GrabTest::SetUp.
    static inline BaDevice block{};
    static inline bool refuseCopy = false;
    static inline int copies = 0;

    static int32_t rasterCreate(void*, void*, intptr_t) { return 1; }
    static int32_t rasterDestroy(void*, void*, intptr_t) { return 1; }
    static int32_t copy(void* a, void*, intptr_t) {
        // Counted before the refusal, so a refused copy still shows that the grab got as far as
        // the device.
        ++copies;
        if (refuseCopy) return 0;
        BaImage* image = static_cast<BaImage*>(a);
        for (int32_t y = 0; y < image->height; ++y) {
            // Rows are found through the stride, which may be larger than the width times the
            // pixel size.
            BaColour* row = reinterpret_cast<BaColour*>(image->pixels + y * image->stride);
            // Both ramps fit a byte for the 20 x 12 raster: red reaches 8 x 19 = 152 and green 16
            // x 11 = 176. They differ by axis, so swapped rows, columns or channels show up.
            for (int32_t x = 0; x < image->width; ++x)
                row[x] = {uint8_t(8 * x), uint8_t(16 * y), 100, 255};
        }
        return 1;
    }
    static uint32_t request(int32_t request, void* a, void*, intptr_t c) {
        switch (request) {
        case baDEVICEREGISTER: std::memcpy(a, &block, sizeof block); return 1;
        case baDEVICEOPEN:
        case baDEVICECLOSE:
        case baDEVICESTART:
        case baDEVICESTOP: return 1;
        case baDEVICEGETFUNCTIONS: {
            BaDeviceFunctionTable* table = static_cast<BaDeviceFunctionTable*>(a);
            // Every slot in range gets the default function first; the three that the grab needs
            // are then replaced, so the order matters.
            for (intptr_t i = 0; i < c && i < baDEVICEFUNCTIONCOUNT; ++i) table->slots[i] = BaDeviceFunctionDefault;
            table->slots[baDEVICEFNRASTERCREATE] = rasterCreate;
            table->slots[baDEVICEFNRASTERDESTROY] = rasterDestroy;
            table->slots[baDEVICEFNIMAGECOPYFROMRASTER] = copy;
            return 1;
        }
        default: return 0;
        }
    }
    static BaDevice* provide() { return &block; }
};

// Opens the fake device, gives the camera a 20 x 12 raster on it and sends the program path to a
// temporary folder of its own.
struct GrabTest : FrameTest {
    void SetUp() override {
        FrameTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/kvgrabXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = std::string(folder) + "/";
        // From here ZrGetProgramPath gives the temporary folder, where grabName looks for the
        // pictures.
        _zrInstallIniReadFrom(dir.c_str());
        GrabDevice::block = BaDevice{};
        GrabDevice::block.kind = 55;
        GrabDevice::block.gamma = 1.0f;
        GrabDevice::block.Request = GrabDevice::request;
        GrabDevice::refuseCopy = false;
        GrabDevice::copies = 0;
        // The provider has to be in place before BaDeviceOpen, since that is how the fake device
        // is found.
        BaDeviceSetProvider(GrabDevice::provide);
        BaDevice* device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
        raster = BaRasterCreate(20, 12, 0, baRASTERTYPECAMERA);
        ASSERT_NE(raster, nullptr);
        // The raster that the camera seam returns to KvScreenGrab.
        kvtest::raceRecord().cameraRaster = raster;
    }
    void TearDown() override {
        // The raster goes first, while the device that created it is still open.
        BaRasterDestroy(raster);
        BaDeviceClose(BaDeviceGetCurrent());
        BaDeviceSetProvider(nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
        _zrInstallIniReadFrom("");
        FrameTest::TearDown();
    }
    // Must match the name that KvScreenGrab builds from the program path, the prefix and the
    // counter.
    std::string grabName(int32_t n) const { return dir + "grab" + std::to_string(n) + ".ras"; }
    static bool exists(const std::string& name) {
        FILE* f = std::fopen(name.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    }

    std::string dir;
    BaRaster* raster = nullptr;
};

TEST_F(GrabTest, F10WritesTheCameraRasterAsASunRasterThatNetpbmReadsBack) {
    // The picture is decoded by a separate program, so a writer and a reader sharing the same
    // mistake cannot pass. Without that program the test is skipped, not failed.
    if (std::system("command -v rasttopnm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rasttopnm (netpbm) is not installed: scripts/setup installs it";
    // The counter runs on across the tests of one process, so file names are taken relative to its
    // value here.
    const int32_t first = _kvScreenGrabGetCounter();

    KvScreenGrab();  // no F10: nothing
    EXPECT_EQ(GrabDevice::copies, 0);
    EXPECT_FALSE(exists(grabName(first)));

    PiKeyboardKeyDown(piKEYF10);
    KvScreenGrab();
    ASSERT_TRUE(exists(grabName(first)));
    EXPECT_EQ(_kvScreenGrabGetCounter(), first + 1);
    // The key has not been released, yet no second picture follows.
    KvScreenGrab();  // the press was taken
    EXPECT_EQ(_kvScreenGrabGetCounter(), first + 1);

    const std::string ppm = dir + "grab.ppm";
    ASSERT_EQ(std::system(("rasttopnm '" + grabName(first) + "' > '" + ppm + "' 2>/dev/null").c_str()), 0);
    FILE* f = std::fopen(ppm.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int width = 0, height = 0, maxval = 0;
    ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &width, &height, &maxval), 3);
    // The scan stops right after the maximum value; one whitespace byte still separates the header
    // from the pixels.
    std::fgetc(f);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 12);
    EXPECT_EQ(maxval, 255);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
    std::fclose(f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are packed three bytes to a pixel. The last pixel, x 19 and y 11, starts at (11
            // x 20 + 19) x 3 = 717 and must read 152, 176, 100.
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            ASSERT_EQ(p[0], 8 * x) << x << "," << y;
            ASSERT_EQ(p[1], 16 * y) << x << "," << y;
            ASSERT_EQ(p[2], 100) << x << "," << y;
        }

    // A release and a new press arm the grab again, and the next picture takes the next number.
    PiKeyboardKeyDown(piKEYF10);
    PiKeyboardKeyUp(piKEYF10);
    PiKeyboardKeyDown(piKEYF10);
    KvScreenGrab();
    EXPECT_TRUE(exists(grabName(first + 1)));
}

TEST_F(GrabTest, AGrabWithoutPixelsOrRasterWritesNothing) {
    const int32_t first = _kvScreenGrabGetCounter();
    GrabDevice::refuseCopy = true;
    PiKeyboardKeyDown(piKEYF10);
    KvScreenGrab();
    // The copy was tried once and refused, so neither a file nor a new number may result.
    EXPECT_EQ(GrabDevice::copies, 1);
    EXPECT_FALSE(exists(grabName(first)));
    EXPECT_EQ(_kvScreenGrabGetCounter(), first);

    kvtest::raceRecord().cameraRaster = nullptr;
    PiKeyboardKeyUp(piKEYF10);
    PiKeyboardKeyDown(piKEYF10);
    KvScreenGrab();
    // Still 1 from the first part: without a raster the grab stops before it asks the device for a
    // copy.
    EXPECT_EQ(GrabDevice::copies, 1);
    // The press is used up even though nothing was written, so it cannot set off a grab later when
    // a raster is back.
    EXPECT_EQ(PiKeyboardTest(piKEYF10, piKEYPRESSED), 0);
    EXPECT_EQ(_kvScreenGrabGetCounter(), first);
}

// ---------------------------------------------------------------- statistics and race clock

TEST_F(FrameTest, FrameStatisticsComeEveryHundredFrames) {
    struct Case {
        std::vector<uint32_t> pattern;  // frame durations, repeated
        float fps;
        float spread;
    };
    // Steady 20 ms frames: 50 per second, no spread. Alternating 10 and 30:
    // mean 20, standard deviation sqrt(100 x 100 / 99).
    const float sd = std::sqrt(10000.0f / 99.0f);
    // For the alternating frames the deviation is about 10.05 ms, so the expected spread is 50 -
    // 1000 / 30.05, about 16.7.
    const Case cases[] = {{{20}, 50.0f, 0.0f}, {{10, 30}, 50.0f, 50.0f - 1000.0f / (sd + 20.0f)}};
    for (const Case& c : cases) {
        // Drops the time noted by earlier calls, so the jump back to 50000 is not taken as a
        // frame. The published rate survives the reset, which is why it is read into `before`
        // below.
        _kvFrameStatsReset();
        uint32_t now = 50000;
        clock(now);
        KvFrameStatsUpdate();  // the first call only notes the time
        const float before = KvFrameStatsGetFPS();
        // With the first call only noting the time, these 100 calls give 100 samples. The rate
        // must hold its old value through i = 98 and change on the last call.
        for (int i = 0; i < 100; ++i) {
            now += c.pattern[size_t(i) % c.pattern.size()];
            clock(now);
            KvFrameStatsUpdate();
            if (i < 99) {
                ASSERT_EQ(KvFrameStatsGetFPS(), before);
            }
        }
        EXPECT_NEAR(KvFrameStatsGetFPS(), c.fps, 1e-3f);
        EXPECT_NEAR(KvFrameStatsGetSpread(), c.spread, 1e-3f);
    }
}

TEST_F(FrameTest, RaceTimeIsTheClockLessTheOffsetToTheHost) {
    _zrgGGlobals.nGameClock = 90000;
    EXPECT_EQ(KvRaceClockSync(), 1);  // the host
    EXPECT_EQ(ZrGetRaceTime(), 90000);
    // The host returns before any clock exchange, so no ping goes out.
    EXPECT_EQ(count("Ping:77"), 0);

    asClient();
    // A client 1500 ms behind the host: 90000 - (-1500) gives the race time 91500.
    kvtest::raceRecord().syncOffset = -1500;
    EXPECT_EQ(KvRaceClockSync(), 1);
    EXPECT_EQ(count("Ping:77"), 5);  // one steady round of samples from the host
    EXPECT_EQ(ZrGetRaceTime(), 91500);

    kvtest::raceRecord().syncOk = 0;
    EXPECT_EQ(KvRaceClockSync(), 0);
    // The -1500 of the earlier sync must be gone after the failure, which leaves the plain game
    // clock.
    EXPECT_EQ(ZrGetRaceTime(), 90000);
}

}  // namespace
