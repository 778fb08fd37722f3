#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/input.h"
#include "host/window/window.h"
#include "platform/input/input.h"

namespace {

// Motion the test makes, handed out once like SDL's relative state.
int32_t gDx = 0, gDy = 0;
uint32_t gButtons = 0;
void Motion(int32_t* dx, int32_t* dy, uint32_t* buttons) {
    *dx = gDx;
    *dy = gDy;
    *buttons = gButtons;
    gDx = gDy = 0;
}

std::vector<std::string> gDebug;

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HwOpen(), 1);
        window = HwWindowCreate("mouse", HwDefWindowProc);
        ASSERT_NE(window, nullptr);
        HwSetFocus(window);
        const HwMouseSource source{Motion};
        HwMouseSetSource(&source);
        gDx = gDy = 0;
        gButtons = 0;
        gDebug.clear();
        HwDebugSetSink([](const char* text) { gDebug.push_back(text); });
        ASSERT_EQ(DimOpen(nullptr, window), 1);
        DimSetScale(1.0f, 1.0f);
        DimSetLimits(10.0f, 10.0f);
        DimAcquire(1);
    }
    void TearDown() override {
        DimAcquire(0);
        DimClose();
        DimSetLimits(100.0f, 100.0f);
        DimSetPosition(0.0f, 0.0f);
        HwMouseSetSource(nullptr);
        HwDebugSetSink(nullptr);
        HwClose();
    }

    // Moves, reads; the answer, with the position in x and y.
    int Move(int32_t dx, int32_t dy) {
        gDx = dx;
        gDy = dy;
        return DimGetState(&x, &y, &b0, &b1);
    }

    HwWindow* window = nullptr;
    float x = 0, y = 0;
    int32_t b0 = 0, b1 = 0;
};

TEST_F(MouseTest, MotionIsScaledAndHeldAtTheLimits) {
    DimSetScale(2.0f, 0.5f);
    ASSERT_EQ(Move(3, 4), 1);
    EXPECT_EQ(x, 6.0f);
    EXPECT_EQ(y, 2.0f);
    ASSERT_EQ(Move(100000, -100000), 1);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -10.0f);
    ASSERT_EQ(Move(-1, 1), 1);  // back from the limit at once
    EXPECT_EQ(x, 8.0f);
    EXPECT_EQ(y, -9.5f);
    ASSERT_EQ(Move(-100000, 100000), 1);
    EXPECT_EQ(x, -10.0f);
    EXPECT_EQ(y, 10.0f);
}

TEST_F(MouseTest, ButtonsReadAsDirectInputBytes) {
    gButtons = SDL_BUTTON_LMASK;
    ASSERT_EQ(Move(0, 0), 1);
    EXPECT_EQ(b0, 0x80);
    EXPECT_EQ(b1, 0);
    gButtons = SDL_BUTTON_RMASK;
    ASSERT_EQ(Move(0, 0), 1);
    EXPECT_EQ(b0, 0);
    EXPECT_EQ(b1, 0x80);
}

TEST_F(MouseTest, AfterTheFocusWentAwayTheMouseStartsAgainFromTheMiddle) {
    ASSERT_EQ(Move(5, 5), 1);
    HwSetFocus(nullptr);
    EXPECT_EQ(Move(1, 1), 0);  // the input is lost: acquired again, at 0, 0
    EXPECT_TRUE(gDebug.empty());
    EXPECT_EQ(Move(1, 1), 0);  // not acquired while the window is away
    EXPECT_EQ(gDebug, (std::vector<std::string>{"Dim GetDeviceState Error - DIERR_NOTACQUIRED\n"}));

    HwSetFocus(window);
    gDx = 7;  // what moved before the mouse is ours again is not counted
    ASSERT_EQ(Move(0, 0), 1);
    EXPECT_EQ(x, 0.0f);
    ASSERT_EQ(Move(1, -2), 1);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, -2.0f);
}

TEST_F(MouseTest, AnUnacquiredOrClosedMouseGivesNothing) {
    DimAcquire(0);
    EXPECT_EQ(Move(1, 1), 0);
    DimClose();
    EXPECT_EQ(Move(1, 1), 0);
    EXPECT_EQ(DimAcquire(1), 1);  // without a mouse: nothing to do
    EXPECT_EQ(DimOpen(nullptr, nullptr), 0);
    EXPECT_EQ(gDebug.back(), "DirectInput Mouse SetCooperativeLevel failed\n");
}

}  // namespace
