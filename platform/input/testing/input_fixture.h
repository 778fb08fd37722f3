// The input device table over SDL's virtual joysticks, with the recording
// haptic backend behind force feedback and the debug output kept for the
// test to look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/input/input.h"
#include "host/input/testing/recording_haptic.h"
#include "host/input/testing/virtual_joystick.h"
#include "host/window/window.h"
#include "platform/input/feedback.h"
#include "platform/input/input.h"

// Each test gets an open input layer limited to virtual devices, with haptics and debug text
// recorded in memory.
class InputFixture : public ::testing::Test {
protected:
    // Static because the sink is a lambda without captures, which has no fixture object to reach.
    // SetUp clears it, so lines from one test don't show up in the next.
    static inline std::vector<std::string> debug;

    void SetUp() override {
        ASSERT_EQ(HwInputOpen(), 1);
        HwInputSetVirtualOnly(1);
        RecordingHaptic::Reset();
        HwHapticSetBackend(&RecordingHaptic::backend);
        debug.clear();
        HwDebugSetSink([](const char* text) { debug.push_back(text); });
    }

    void TearDown() override {
        PsJoystickClose();
        _ffProjectsForget();
        *_ffEffectQueue() = FfEffectQueue{};
        _psInputDeviceTable()->count = 0;
        // The virtual joysticks go before HwInputClose, while the input layer they were attached
        // to is still open.
        sticks.clear();
        HwHapticSetBackend(nullptr);
        HwInputSetVirtualOnly(0);
        HwDebugSetSink(nullptr);
        HwInputClose();
    }

    // Held by pointer, so the returned reference stays good when a later Attach makes the vector
    // reallocate.
    VirtualJoystick& Attach(int axes, int buttons, uint16_t product = 1) {
        sticks.push_back(std::make_unique<VirtualJoystick>(axes, buttons, product));
        EXPECT_TRUE(sticks.back()->ok()) << SDL_GetError();
        return *sticks.back();
    }

    // Matches a whole recorded text, trailing newline included, not a part of one.
    static bool Printed(const std::string& text) {
        return std::find(debug.begin(), debug.end(), text) != debug.end();
    }

    std::vector<std::unique_ptr<VirtualJoystick>> sticks;
};
