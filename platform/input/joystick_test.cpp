/*
 * Runs the input device table and the joystick poll against virtual joysticks, from the open
 * through reading to the close. Joysticks are attached before the open, since that is when they
 * are enumerated; afterwards a test moves axes and buttons and reads the scaled state back.
 * Refused joysticks, a full table, unplugging and force feedback at the open are covered through
 * the table, the debug text and the haptic counters. The last test goes through the event handler
 * and the message pump instead of calling the poll directly.
 */
#include <gtest/gtest.h>

#include "platform/input/testing/input_fixture.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"

namespace {

using JoystickTest = InputFixture;

TEST_F(JoystickTest, WithoutJoysticksOnlyTheKeyboardIsThereAndNothingReads) {
    // The answer leaves out the keyboard, while the table's count includes it.
    EXPECT_EQ(PsJoystickOpen(nullptr), 0);
    EXPECT_EQ(_psInputDeviceTable()->count, 1);
    EXPECT_NE(_psInputDeviceTable()->devices[0], nullptr);
    // The keyboard is acquired; the first joystick's entry is empty, which
    // the acquire reports as an invalid parameter.
    EXPECT_EQ(debug, std::vector<std::string>{"Acquire -> DIERR_INVALIDPARAM\n"});
    PiJoystickState state{};
    EXPECT_EQ(PsJoystickRead(1, &state), 0);
    EXPECT_EQ(PsJoystickRead(0, &state), 0);  // the keyboard is never read
    for (int32_t device : {-1, 10, 1000}) EXPECT_EQ(PsJoystickRead(device, &state), 0) << device;

    // The close empties the table and keeps the count.
    PsJoystickClose();
    EXPECT_EQ(_psInputDeviceTable()->devices[0], nullptr);
    EXPECT_EQ(_psInputDeviceTable()->count, 1);
}

TEST_F(JoystickTest, AxesSlidersAndButtonsArriveScaled) {
    // Of the eight axes the first six fill x to rz, and the last two arrive as the sliders.
    VirtualJoystick& stick = Attach(8, 32);
    ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    PiJoystickState state{};
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    // Walks the state as an array, which relies on x, y, z, rx, ry, rz lying next to each other in
    // that order.
    const float* axes = &state.x;
    for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(axes[axis], 0.0f) << axis;  // at rest in the middle
    // A slider has no negative side: the resting value 0 is shifted to 32768, and 32768 / 65536 is
    // 0.5.
    EXPECT_EQ(state.slider0, 0.5f);
    EXPECT_EQ(state.buttons, 0u);

    struct Case {
        int16_t value;
        float axis;
        float slider;
    };
    // 16384 is half of the positive range, so the axis reads 0.5, while the slider reads (16384 +
    // 32768) / 65536 = 0.75. An axis reads -1.0 for both -32768 and -32767; the sliders still tell
    // the two apart.
    const Case cases[] = {
        {32767, 1.0f, 65535.0f / 65536.0f},
        {-32768, -1.0f, 0.0f},
        {-32767, -1.0f, 1.0f / 65536.0f},
        {16384, 0.5f, 49152.0f / 65536.0f},
    };
    for (const Case& c : cases) {
        for (int axis = 0; axis < 8; ++axis) stick.Axis(axis, c.value);
        ASSERT_EQ(PsJoystickRead(1, &state), 1);
        // Axes are multiplied by 0.001, which a float cannot hold exactly, so they are compared
        // with a tolerance. Sliders are divided by a power of two and compare exactly.
        for (int axis = 0; axis < 6; ++axis) EXPECT_FLOAT_EQ(axes[axis], c.axis) << c.value << " axis " << axis;
        EXPECT_EQ(state.slider0, c.slider) << c.value;
        EXPECT_EQ(state.slider1, c.slider) << c.value;
    }

    for (int button : {0, 5, 31}) stick.Button(button, true);
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    EXPECT_EQ(state.buttons, (1u << 0) | (1u << 5) | (1u << 31));
    // The mask is built from zero on each read, so a released button disappears without touching
    // the others.
    stick.Button(5, false);
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    EXPECT_EQ(state.buttons, (1u << 0) | (1u << 31));
}

TEST_F(JoystickTest, TheTableHoldsTheKeyboardAndNineJoysticks) {
    // Ten joysticks are one more than the table can take beside the keyboard.
    for (int i = 0; i < 10; ++i) Attach(2, 4, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(PsJoystickOpen(nullptr), 9);
    EXPECT_EQ(_psInputDeviceTable()->count, 10);
    for (int32_t device = 1; device < 10; ++device) {
        PiJoystickState state{};
        EXPECT_EQ(PsJoystickRead(device, &state), device == 1 ? 1 : 0) << device;  // only device 1 is acquired
        EXPECT_EQ(PsInputDeviceAcquire(device), 1);
        EXPECT_EQ(PsJoystickRead(device, &state), 1) << device;
    }
}

TEST_F(JoystickTest, AJoystickWithoutAYAxisEndsTheListWhileMissingOtherAxesOnlyPrint) {
    Attach(2, 2, 1);  // kept, with the texts of Z and the rotations
    Attach(1, 2, 2);  // left out, and the one after it is never looked at
    Attach(6, 2, 3);
    // Only the first joystick stays: the second ends the enumeration, so the third is missing
    // although it has all six axes.
    EXPECT_EQ(PsJoystickOpen(nullptr), 1);
    for (const char* text : {"IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (Z-axis)\n",
                             "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RX-axis)\n",
                             "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RY-axis)\n",
                             "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RZ-axis)\n",
                             "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (Y-axis)\n"})
        EXPECT_TRUE(Printed(text)) << text;
    // Each joystick that was tried has at least one axis, so setting the X range never failed.
    EXPECT_FALSE(Printed("IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (X-axis)\n"));
    EXPECT_EQ(_psInputDeviceTable()->devices[2], nullptr);

    // The kept one reads its two axes, the missing ones as 0.
    sticks[0]->Axis(0, 32767);
    sticks[0]->Axis(1, -32768);
    PiJoystickState state{};
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    EXPECT_EQ(state.x, 1.0f);
    EXPECT_EQ(state.y, -1.0f);
    EXPECT_EQ(state.z, 0.0f);
    // A slider that is missing reads 0, unlike one at rest, which reads 0.5.
    EXPECT_EQ(state.slider0, 0.0f);
}

TEST_F(JoystickTest, AnUnpluggedJoystickIsAcquiredAgainWhenItIsBack) {
    Attach(2, 2, 7);
    ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    PiJoystickState state{};
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    sticks[0]->Detach();
    // Each read while unplugged fails in the same way and tries to acquire the device again;
    // repeating it does no harm.
    EXPECT_EQ(PsJoystickRead(1, &state), 0);
    EXPECT_EQ(PsJoystickRead(1, &state), 0);

    // Attached with the same arguments as before, so that the open device can find it again
    // without a new PsJoystickOpen.
    VirtualJoystick& again = Attach(2, 2, 7);
    EXPECT_EQ(PsJoystickRead(1, &state), 0);  // this read fails and acquires it again
    again.Axis(0, 32767);
    again.Button(1, true);
    ASSERT_EQ(PsJoystickRead(1, &state), 1);
    EXPECT_EQ(state.x, 1.0f);
    // Button 1 is bit 1, which makes 2.
    EXPECT_EQ(state.buttons, 2u);
}

TEST_F(JoystickTest, OpenResetsAForceFeedbackJoystickAndASecondOpenReleasesTheFirst) {
    Attach(2, 2);
    ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    EXPECT_EQ(RecordingHaptic::opened, 1);
    EXPECT_EQ(RecordingHaptic::gain, 100);  // actuators on
    EXPECT_EQ(FfDeviceIsCapable(1), 1);
    EXPECT_EQ(FfDeviceIsCapable(0), 0);
    EXPECT_EQ(FfDeviceGetState(1), uint32_t(ffSTATEPOWERON | ffSTATEACTUATORSON));

    ASSERT_EQ(PsJoystickOpen(nullptr), 1);
    // Still 1 after the second open: the first haptic device was closed before the new one was
    // opened.
    EXPECT_EQ(RecordingHaptic::opened, 1);
    EXPECT_EQ(_psInputDeviceTable()->count, 2);
    PsJoystickClose();
    EXPECT_EQ(RecordingHaptic::opened, 0);
    // The entry is empty after the close, so no state bit is reported.
    EXPECT_EQ(FfDeviceGetState(1), 0u);
}

// The application's handler: the joystick block into the keyboard state.
int32_t CopyingHandler(int32_t event, void* data, void* param, int32_t value) {
    // Only the joystick state is taken here. The open and close events fall through to the default
    // handler, which does the real work on the device table.
    if (event == piEVENTJOYSTICKSTATE) {
        *PiJoystickGetState() = *static_cast<const PiJoystickState*>(param);
        return 1;
    }
    return PiEventDefaultHandler(event, data, param, value);
}

TEST_F(JoystickTest, ThePumpSendsTheFirstJoystickToTheHandler) {
    ASSERT_EQ(HwOpen(), 1);
    _piInputReset();
    *_psShellState() = PsShellState{};
    PiSetEventHandler(CopyingHandler);
    VirtualJoystick& stick = Attach(6, 8);

    // Opening through the handler, not with PsJoystickOpen, also sets the joystick count in the
    // input state.
    EXPECT_EQ(PiGetEventHandler()(piEVENTJOYSTICKOPEN, nullptr, nullptr, 0), 1);
    EXPECT_EQ(_piInputState()->joystickCount, 1);
    stick.Axis(0, -32768);
    stick.Axis(5, 32767);
    stick.Button(3, true);
    EXPECT_EQ(PiPumpMessages(), 1);
    EXPECT_EQ(PiJoystickGetState()->x, -1.0f);
    EXPECT_EQ(PiJoystickGetState()->rz, 1.0f);
    // Button 3 is bit 3, which makes 8.
    EXPECT_EQ(PiJoystickGetState()->buttons, 8u);

    PiGetEventHandler()(piEVENTJOYSTICKCLOSE, nullptr, nullptr, 0);
    EXPECT_EQ(_psInputDeviceTable()->devices[1], nullptr);
    *PiJoystickGetState() = PiJoystickState{};
    EXPECT_EQ(PiPumpMessages(), 1);  // nothing left to read: no event
    // The stick was left at -32768 and the block was zeroed by hand, so an event sent after the
    // close would show here as -1.
    EXPECT_EQ(PiJoystickGetState()->x, 0.0f);

    // The handler and the input state are global, so they are put back for the tests that follow.
    PiSetEventHandler(nullptr);
    _piInputReset();
    HwFlushMessages();
    HwClose();
}

}  // namespace
