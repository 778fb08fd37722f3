// The player's controls on a player bike of a small description: inputs go
// in through the application's event handler (keys, mouse buttons and
// motion, the joystick block) and a fake relative-mouse source; the bike's
// steering, gears, throttle and brakes show what the controls did.
#include "race/controls/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/core/device.h"
#include "engine/core/testing/recording_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/core/engine.h"
#include "engine/frames/frames.h"
#include "host/input/input.h"
#include "host/window/window.h"
#include "platform/input/input.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/game/game_state.h"
#include "world/bikes/bikes.h"

namespace {

// Motion still to be handed out. The fake source gives it once and clears it, as a relative device
// does. The tests leave it at 0 and set the position directly, so reads don't move it.
int32_t gDx = 0, gDy = 0;
void motion(int32_t* dx, int32_t* dy, uint32_t* buttons) {
    *dx = gDx;
    *dy = gDy;
    *buttons = 0;
    gDx = gDy = 0;
}

// Filled by the sink and seam lambdas, which can't capture the fixture, and emptied in SetUp.
std::vector<std::string> gDebug;
std::vector<float> gLoads;
std::vector<std::string> gCalls;

// With the step below the wheel moves 2 * 0.01 = 0.02 per sub-step, so full lock takes 50.
constexpr float kTurnSpeed = 2.0f;  // full lock in 0.5 s
constexpr float kStep = 0.01f;

class ControlsTest : public ::testing::Test {
protected:
    ZrBikeDesc desc{};
    ZrObjPlayerBike player{};
    ZrObjBike* bike = &player.comp.bike;
    BaAtomic rider{};
    HwWindow* window = nullptr;

    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        ASSERT_EQ(HwOpen(), 1);
        window = HwWindowCreate("controls", HwDefWindowProc);
        ASSERT_NE(window, nullptr);
        // The shell's window and the focused one must be the same, or the controls read the mouse
        // as 0, 0.
        _psShellState()->window = window;
        HwSetFocus(window);
        const HwMouseSource source{motion};
        HwMouseSetSource(&source);
        gDx = gDy = 0;
        gDebug.clear();
        gLoads.clear();
        gCalls.clear();
        HwDebugSetSink([](const char* text) { gDebug.push_back(text); });
        PiKeyboardOpen();
        *PiJoystickGetState() = PiJoystickState{};
        _kvControlsReset();
        KvControlsSeams* s = KvControlsSeamsGet();
        s->EngineSoundAddLoad = [](ZrObjBike*, float load) { gLoads.push_back(load); };
        s->EffectsLoopStart = [](int32_t handle, int32_t* instance, float volume, float frequency) {
            gCalls.push_back("loop " + std::to_string(handle) + " " + std::to_string(int(std::lround(volume))) + " " +
                             std::to_string(int(frequency)));
            *instance = 7;
        };
        s->EffectsLoopStop = [](int32_t* instance) {
            // The controls ask for a stop on each driven sub-step without the brake. Logging only
            // a loop that is playing keeps those calls out of the log.
            if (*instance != -1) gCalls.push_back("stop");
            *instance = -1;
        };
        s->OverlayMenuPrev = [](int32_t menu) { gCalls.push_back("prev " + std::to_string(menu)); };
        s->OverlayMenuNext = [](int32_t menu) { gCalls.push_back("next " + std::to_string(menu)); };
        s->OverlayMenuSelect = [](int32_t menu) { gCalls.push_back("select " + std::to_string(menu)); };
        ASSERT_EQ(KvControlsOpen(), 1);

        desc.physics[zrBIKEFRONTWHEELTURNSPEED] = kTurnSpeed;
        desc.physics[zrBIKEENGINEMAXREVS] = 1000.0f;
        desc.physics[zrBIKEENGINETORQUE] = 100.0f;
        desc.physics[zrBIKEENGINEMOI] = 1.0f;
        desc.physics[zrBIKEFRONTBRAKETORQUE] = 50.0f;
        desc.physics[zrBIKEBACKBRAKETORQUE] = 50.0f;
        bike->header.type = zrOBJTYPEPLAYERBIKE;
        bike->header.frame = BaFrameCreate();
        ASSERT_NE(bike->header.frame, nullptr);
        bike->bikeDesc = &desc;
        // The tests need a rider on the bike, since the controls otherwise brake and return. One
        // test clears this pointer to take the rider off.
        bike->riderAtomic = &rider;
        rider.object.frame = bike->header.frame;
        bike->front.inertia = bike->rear.inertia = 1.0f;
        bike->gear = 1;
        bike->brakeSound = -1;
        // Far beyond the clock's 1000, so the time limit stays out of the way unless a test sets
        // it.
        bike->timeLimit = 100000;
        _zrgGGlobals.nGameClock = 1000;
        _zrgGGlobals.fFrameTime = kStep;
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
        KvPlayerSettings& ps = player.settings;
        // Each control starts as a digital binding to key 0, which no test presses. Controls not
        // named below therefore read 0.
        for (int32_t c = 0; c < kvCONTROLCOUNT; ++c) *KvPlayerSettingsGetBinding(&ps, c) = {piEVENTKEYDOWN, 0, 0.0f, 1};
        ps.cbLeft.nParam = piKEYLEFT;
        ps.cbRight.nParam = piKEYRIGHT;
        ps.cbAccelerate.nParam = piKEYLEFTSHIFT;
        ps.cbBrake.nParam = piKEYLEFTCTRL;
        ps.cbUpGear.nParam = piKEYUP;
        ps.cbDownGear.nParam = piKEYDOWN;
        ps.cbTurbo.nParam = 'T';
        ps.cbSignal.nParam = 'S';
    }
    void TearDown() override {
        // Closing comes before the reset, which clears the open flag; a close after it would
        // return without releasing the mouse.
        KvControlsClose();
        _kvControlsReset();
        KvControlsSeamsReset();
        BaFrameDestroy(bike->header.frame);
        _psShellState()->window = nullptr;
        HwMouseSetSource(nullptr);
        HwDebugSetSink(nullptr);
        HwWindowDestroy(window);
        HwClose();
        gdGCurrentGameData = KvGameData{};
        _zrgGGlobals.fFrameTime = 0.0f;
        BaEngineStop();
    }

    // Sent through the application's handler, so the tests also cover the way from an event to the
    // keyboard state.
    static void key(int32_t code, bool down) {
        ZrAppEventHandler(down ? piEVENTKEYDOWN : piEVENTKEYUP, nullptr, nullptr, code);
    }
    static void stick(PiJoystickState state) { ZrAppEventHandler(piEVENTJOYSTICKSTATE, nullptr, &state, 0); }
    // One sub-step of the player bike's controls.
    void step(int n = 1) {
        // Each sub-step reads and then applies. A press made between two calls is first seen by
        // the next read.
        for (int i = 0; i < n; ++i) {
            KvControlsRead(bike);
            KvControlsApply(bike);
        }
    }
    KvControlBinding& bind(int32_t control) { return *KvPlayerSettingsGetBinding(&player.settings, control); }
};

// The expected values follow from the dead zone, where full deflection gives 0.9 * 0.9 = 0.81. The
// position 0.5 / 0.9 + 0.1 is chosen to come out as exactly half: less 0.1 and times 0.9 it is
// 0.5, which the s-curve turns into 0.6875.
TEST_F(ControlsTest, TheMouseReadsThroughTheDeadZoneAndTheSelectedCurve) {
    struct Case {
        const char* what;
        float position;  // before the dead zone
        int32_t curve;
        uint32_t param;
        float value;
    } const cases[] = {
        {"inside the dead zone", 0.05f, 0, 1, 0.0f},
        {"full right, rescaled by 0.9", 1.0f, 0, 1, 0.81f},
        {"beyond the limit is full", 9.0f, 0, 1, 0.81f},
        {"full left on the leftward half", -1.0f, 0, 0, 0.81f},
        {"the other half reads 0", -1.0f, 0, 1, 0.0f},
        {"s-curve at 0.5", 0.5f / 0.9f + 0.1f, 1, 1, 0.6875f},
        {"s-curve at full", 1.0f, 1, 1, 1.5f * 0.81f - 0.5f * 0.81f * 0.81f * 0.81f},
        {"cubic at full", 1.0f, 2, 1, 0.81f * 0.81f * 0.81f},
        {"down on the lower half", 1.0f, 0, 3, 0.0f},  // y stays 0
    };
    bind(kvCONTROLRIGHT) = {piEVENTMOUSEMOVE, 0, 0.0f, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bind(kvCONTROLRIGHT).nParam = c.param;
        _kvControlsSetCurve(c.curve);
        // Replaces the position left by the last case, so the cases don't add up.
        DimSetPosition(c.position, 0.0f);
        KvControlsRead(bike);
        EXPECT_NEAR(bind(kvCONTROLRIGHT).fValue, c.value, 1e-5f);
    }

    // Another window active: 0, 0.
    _kvControlsSetCurve(0);
    DimSetPosition(1.0f, 0.0f);
    // The position is still at full right, so a 0 can come only from the focus check.
    HwSetFocus(nullptr);
    bind(kvCONTROLRIGHT).nParam = 1;
    KvControlsRead(bike);
    EXPECT_EQ(bind(kvCONTROLRIGHT).fValue, 0.0f);
}

TEST_F(ControlsTest, AFailingMouseIsReportedOnceUntilItReadsAgain) {
    KvControlsClose();  // no mouse: every read fails
    bind(kvCONTROLRIGHT) = {piEVENTMOUSEMOVE, 1, 0.0f, 0};
    // Every control reads the mouse in each sub-step, so these ten steps fail many times and still
    // print one message.
    step(10);
    EXPECT_EQ(std::count(gDebug.begin(), gDebug.end(), "DimGetState failed\n"), 1);
    EXPECT_EQ(bind(kvCONTROLRIGHT).fValue, 0.0f);
    ASSERT_EQ(KvControlsOpen(), 1);
    // One good read clears the failure mark. The next close then leads to a second message, which
    // makes two in all.
    step(1);
    KvControlsClose();
    step(3);
    EXPECT_EQ(std::count(gDebug.begin(), gDebug.end(), "DimGetState failed\n"), 2);
}

TEST_F(ControlsTest, SteeringRampsDigitallySetsAnaloguelyAndLeftWins) {
    // Digital Left from centre: full lock after 1 / turn speed seconds.
    key(piKEYLEFT, true);
    const int full = int(std::lround(1.0f / (kTurnSpeed * kStep)));
    // 49 steps of 0.02 reach 0.98, just short of full lock. The two further steps leave room for
    // rounding, and the limit then makes the value exactly 1.
    step(full - 1);
    EXPECT_LT(bike->steerInput, 1.0f);
    step(2);
    EXPECT_EQ(bike->steerInput, 1.0f);
    // Released: back at the same rate, exactly to 0 and no further.
    key(piKEYLEFT, false);
    // The same 49 steps back leave about 0.02, and the next three have to end on exactly 0 without
    // passing to the other side.
    step(full - 1);
    EXPECT_GT(bike->steerInput, 0.0f);
    step(3);
    EXPECT_EQ(bike->steerInput, 0.0f);

    // Right mirrors it.
    key(piKEYRIGHT, true);
    step(3);
    EXPECT_NEAR(bike->steerInput, -3 * kTurnSpeed * kStep, 1e-6f);
    // Left and Right together: Left.
    key(piKEYLEFT, true);
    step(1);
    // Left wins but ramps from where the wheel is: -0.06 + 0.02 = -0.04.
    EXPECT_NEAR(bike->steerInput, -2 * kTurnSpeed * kStep, 1e-6f);
    key(piKEYLEFT, false);
    key(piKEYRIGHT, false);

    // An analogue stick of 0.3 sets the steering directly, digital or not
    // (the ramp starts above 0.5).
    for (uint32_t digital : {0u, 1u}) {
        // Starting on the other side tells the two ways apart: a ramp would give -0.68, a direct
        // setting gives 0.3.
        bike->steerInput = -0.7f;
        bind(kvCONTROLLEFT) = {piEVENTJOYSTICKSTATE, 0, 0.0f, digital};
        PiJoystickState s{};
        s.x = -0.3f;
        stick(s);
        step(1);
        EXPECT_FLOAT_EQ(bike->steerInput, 0.3f) << digital;
    }
}

TEST_F(ControlsTest, JoystickInputsReadByTheirParameter) {
    PiJoystickState s{};
    s.x = 0.4f;
    s.y = -0.6f;
    s.z = -1.0f;
    s.rz = -0.25f;
    s.slider1 = 0.7f;
    // Bit 3 belongs to parameter 7. Parameter 8 looks at the next bit and so reads 0.
    s.buttons = 1u << 3;
    stick(s);
    const struct {
        uint32_t param;
        // Of the two halves of an axis only the deflected one reads a value, always positive: y at
        // -0.6 gives 0.6 for parameter 2 and 0 for 3. With z at -1, parameter 38 reads 1.
        // Parameter 41 lies past the last input and reads 0.
        float value;
    } cases[] = {{0, 0.0f}, {1, 0.4f}, {2, 0.6f}, {3, 0.0f},  {7, 1.0f},  {8, 0.0f},
                 {37, 0.7f}, {38, 1.0f}, {39, 0.25f}, {40, 0.0f}, {41, 0.0f}};
    for (const auto& c : cases) {
        bind(kvCONTROLBRAKE) = {piEVENTJOYSTICKSTATE, c.param, 0.0f, 0};
        KvControlsRead(bike);
        EXPECT_FLOAT_EQ(bind(kvCONTROLBRAKE).fValue, c.value) << c.param;
    }
    bind(kvCONTROLBRAKE) = {99, 0, 0.0f, 0};  // an unknown kind reads 0
    KvControlsRead(bike);
    EXPECT_EQ(bind(kvCONTROLBRAKE).fValue, 0.0f);
}

TEST_F(ControlsTest, ManualShiftsOncePerPressWithinNeutralAndSixth) {
    player.settings.nGearType = 1;
    // Down from 1 gives neutral; a second press does nothing.
    key(piKEYDOWN, true);
    // Held for five sub-steps from first gear, the key still shifts only once.
    step(5);
    EXPECT_EQ(bike->gear, 0);
    key(piKEYDOWN, false);
    step(1);
    key(piKEYDOWN, true);
    step(1);
    EXPECT_EQ(bike->gear, 0);
    key(piKEYDOWN, false);

    // Up held over many sub-steps: one gear per press.
    for (int press = 1; press <= 7; ++press) {
        key(piKEYUP, true);
        step(4);
        key(piKEYUP, false);
        step(1);
        EXPECT_EQ(bike->gear, press < 6 ? press : 6) << press;
    }

    // A mouse button bound to both shifts shifts up only.
    bike->gear = 3;
    bind(kvCONTROLUPGEAR) = {piEVENTLEFTBUTTONDOWN, 0, 0.0f, 1};
    bind(kvCONTROLDOWNGEAR) = {piEVENTLEFTBUTTONDOWN, 0, 0.0f, 1};
    ZrAppEventHandler(piEVENTLEFTBUTTONDOWN, nullptr, nullptr, 0);
    step(3);
    EXPECT_EQ(bike->gear, 4);
    ZrAppEventHandler(piEVENTLEFTBUTTONUP, nullptr, nullptr, 0);
}

// Accelerate is read before the up shift and takes the key's single press with it. The second
// sub-step finds nothing left, and the throttle goes off.
TEST_F(ControlsTest, AKeyOnAccelerateAndUpGearIsTakenByAccelerate) {
    player.settings.nGearType = 1;
    bind(kvCONTROLUPGEAR).nParam = piKEYLEFTSHIFT;
    // A tap between two sub-steps: the throttle sees it, the gearbox not.
    key(piKEYLEFTSHIFT, true);
    key(piKEYLEFTSHIFT, false);
    step(1);
    EXPECT_EQ(bike->throttleOn, 1u);
    EXPECT_GT(bike->revs, 0.0f);
    EXPECT_EQ(bike->gear, 1);
    step(1);
    EXPECT_EQ(bike->throttleOn, 0u);
}

// The wrap cases are 512 ticks apart. With the clock at 0x100 and the limit at 0xFFFFFF00 the
// signed difference is -512, out of time; the other way round it is +512, still in time.
TEST_F(ControlsTest, TheTimeLimitStopsTheBikeOnlyWhereItCounts) {
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t clock, limit;
        bool stopped;
    } const cases[] = {
        {"arcade, in time", kvGAMEMODEARCADE, 1000, 5000, false},
        {"arcade, at the limit", kvGAMEMODEARCADE, 5000, 5000, true},
        {"arcade, past it", kvGAMEMODEARCADE, 6000, 5000, true},
        {"arcade, the clock wrapped past the limit", kvGAMEMODEARCADE, 0x100, 0xFFFFFF00u, true},
        {"arcade, the limit beyond the wrap", kvGAMEMODEARCADE, 0xFFFFFF00u, 0x100, false},
        {"network ignores it", kvGAMEMODENETWORK, 6000, 5000, false},
        {"time trial ignores it", kvGAMEMODETIMETRIAL, 6000, 5000, false},
        {"watch mode stops", kvGAMEMODEWATCH, 6000, 5000, true},
    };
    key(piKEYLEFTSHIFT, true);
    key(piKEYLEFT, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gdGCurrentGameData.gmGameMode = c.mode;
        _zrgGGlobals.nGameClock = c.clock;
        bike->timeLimit = c.limit;
        // The same bike runs through all cases, so what the last one changed is put back first.
        bike->revs = 0.0f;
        bike->steerInput = 0.0f;
        bike->front.spin = bike->rear.spin = 10.0f;
        step(1);
        // The throttle is reached only after the time check. Revs that rise and wheels that keep
        // their spin therefore show that the check let the bike through.
        EXPECT_EQ(bike->revs > 0.0f, !c.stopped);
        EXPECT_GT(bike->steerInput, 0.0f);  // steering comes before the limit
        EXPECT_EQ(bike->front.spin < 10.0f, c.stopped);
    }
}

TEST_F(ControlsTest, WithTheRiderOffTheBikeBrakesWhateverIsPressed) {
    bike->riderAtomic = nullptr;
    bike->front.spin = bike->rear.spin = 10.0f;
    key(piKEYLEFTSHIFT, true);
    key(piKEYLEFT, true);
    step(1);
    EXPECT_LT(bike->front.spin, 10.0f);
    EXPECT_LT(bike->rear.spin, 10.0f);
    EXPECT_EQ(bike->revs, 0.0f);
    // Left is held, but the return for a missing rider comes before the steering, so the wheel
    // stays at 0.
    EXPECT_EQ(bike->steerInput, 0.0f);
}

TEST_F(ControlsTest, TurboLoadsTheEngineFromTheSecondHeldSubStep) {
    bike->turboReserve = 2.0f;
    key('T', true);
    step(1);
    EXPECT_TRUE(gLoads.empty());
    EXPECT_EQ(bike->turboHeld, 1u);
    step(2);
    // Three held sub-steps give two loads, since the first only marks the turbo as held.
    EXPECT_EQ(gLoads, (std::vector<float>{30000.0f, 30000.0f}));
    // The turbo is still held and the reserve is there, so only the air time can stop the load.
    bike->airTime = 0.1f;  // in the air: no load
    step(1);
    EXPECT_EQ(gLoads.size(), 2u);
    key('T', false);
    step(1);
    EXPECT_EQ(bike->turboHeld, 0u);
}

TEST_F(ControlsTest, TheBrakeSqualStartsAtTheSpinItHadAndStopsOnRelease) {
    // Without front brake torque the wheel still spins at 100 when the squeal starts, which gives
    // a volume offset of 100 * 0.1 - 30 = -20.
    desc.physics[zrBIKEFRONTBRAKETORQUE] = 0.0f;  // the spin it has after the brake
    bike->front.spin = 100.0f;
    key(piKEYLEFTCTRL, true);
    step(1);
    key(piKEYLEFTCTRL, false);
    step(1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"loop 11 -20 11050", "stop"}));
}

TEST_F(ControlsTest, TheMenuMovesOnceOnEachRisingEdge) {
    // The values are written straight into the bindings. A KvControlsRead in between would
    // overwrite them with the state of the keys.
    KvControlBinding& l = bind(kvCONTROLLEFT);
    KvControlBinding& r = bind(kvCONTROLRIGHT);
    KvControlBinding& a = bind(kvCONTROLACCELERATE);
    const struct {
        float left, right, accelerate;
    } steps[] = {{1, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}};
    for (const auto& s : steps) {
        l.fValue = s.left;
        r.fValue = s.right;
        a.fValue = s.accelerate;
        KvControlsMenuInput(bike, 2);
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"prev 2", "prev 2", "next 2", "select 2"}));
}

TEST(ControlsOverlayTest, TheDevelopmentOverlayDrawsFansAndPutsTheStatesBack) {
    ASSERT_EQ(BaEngineStart(), 1);
    {
        // The inner block ends the device's life before the engine is stopped.
        kvtest::RecordingDevice device;
        BaDevice* opened = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(BaDeviceStart(opened), 1);
        BaDevice* d = BaDeviceGetCurrent();
        ASSERT_NE(d, nullptr);
        // Each value differs from the one a translucent box sets, so a state that wasn't put back
        // shows up in the comparison at the end.
        const intptr_t before[4] = {1, 0x1230, baSHADEMODEGOURAUD, 0};
        const int32_t states[4] = {baRENDERSTATEZENABLE, baRENDERSTATETEXTURERASTER, baRENDERSTATESHADEMODE,
                                   baRENDERSTATEVERTEXALPHA};
        for (int i = 0; i < 4; ++i) d->RenderStateSet(states[i], before[i]);
        _kvControlsReset();

        // Off by its switch: nothing drawn.
        device.clear();
        KvControlsRenderOverlay();
        EXPECT_EQ(device.count(kvtest::CallKind::DrawPrimitive, baPRIMITIVETRIANGLEFAN), 0);

        _kvControlsSetOverlay(1);
        KvControlsRenderOverlay();
        // The mouse field, the bar, the mark, the dead zone, three curve marks.
        std::vector<const kvtest::DeviceCall*> draws;
        std::vector<intptr_t> alphaAtDraw;
        // Holds the latest value seen while walking through the recorded calls, which gives the
        // state in force at each draw. The -1 marks a state not yet set.
        intptr_t alpha = -1, z = -1, texture = -1;
        for (const kvtest::DeviceCall& c : device.calls()) {
            if (c.kind == kvtest::CallKind::RenderStateSet && c.code == baRENDERSTATEVERTEXALPHA) alpha = c.c;
            if (c.kind == kvtest::CallKind::RenderStateSet && c.code == baRENDERSTATEZENABLE) z = c.c;
            if (c.kind == kvtest::CallKind::RenderStateSet && c.code == baRENDERSTATETEXTURERASTER) texture = c.c;
            if (c.kind == kvtest::CallKind::DrawPrimitive) {
                draws.push_back(&c);
                alphaAtDraw.push_back(alpha);
                EXPECT_EQ(z, 0);
                EXPECT_EQ(texture, 0);
            }
        }
        // Field, bar, mark and dead zone are translucent and need blending. The three curve marks
        // are opaque, so the last three draws have it off.
        ASSERT_EQ(draws.size(), 7u);
        EXPECT_EQ(alphaAtDraw, (std::vector<intptr_t>{1, 1, 1, 1, 0, 0, 0}));
        const kvtest::DeviceCall& field = *draws[0];
        EXPECT_EQ(field.code, baPRIMITIVETRIANGLEFAN);
        ASSERT_EQ(field.c, 4);
        ASSERT_EQ(field.vertices.size(), 4 * sizeof(BaScreenVertex));
        BaScreenVertex v[4];
        std::memcpy(v, field.vertices.data(), sizeof v);
        // The field starts at (220, 140) and is 200 wide and high, so its far corner is (420,
        // 340). The order runs round the edge, as the fan needs.
        const float corners[4][2] = {{220, 140}, {420, 140}, {420, 340}, {220, 340}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].x, corners[i][0]);
            EXPECT_EQ(v[i].y, corners[i][1]);
            EXPECT_EQ(v[i].rhw, 1.0f);
            EXPECT_EQ(v[i].colour, 0x40FFFFFFu);
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(device.renderState(states[i]), before[i]) << states[i];
        _kvControlsReset();
        BaDeviceStop(opened);
        BaDeviceClose(opened);
    }
    BaEngineStop();
}

}  // namespace
