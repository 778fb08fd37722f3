#include "race/physics/crash.h"

#include <gtest/gtest.h>

#include "race/app/globals.h"
#include "race/game/states.h"

namespace {

struct StuckTest : ::testing::Test {
    ZrObjBike bike{};
    static int places;
    float savedStep = 0.0f;

    void SetUp() override {
        savedStep = _zrgGGlobals.fFrameTime;
        _zrgGGlobals.fFrameTime = 0.1f;
        places = 0;
        bike.header.handler = [](ZrObj*, int32_t message, intptr_t, intptr_t) -> uint32_t {
            if (message == zrOBJPLACE) ++places;
            return 1;
        };
        bike.throttleOn = 1;
        KvGameStateFlagSet(kvGSFGRIDHOLD, 0);
    }
    void TearDown() override {
        _zrgGGlobals.fFrameTime = savedStep;
        KvGameStateFlagSet(kvGSFGRIDHOLD, 0);
    }
    // Steps of 0.1 s with the speed; the put-backs made.
    int run(int steps, float speed) {
        for (int i = 0; i < steps; ++i) ZrObjBikeStuckRule(&bike, speed);
        return places;
    }
};
int StuckTest::places = 0;

TEST_F(StuckTest, ASlowBikeWithTheThrottleOnIsPutBackAfterASecond) {
    EXPECT_EQ(run(9, 1.0f), 0);
    EXPECT_EQ(run(3, 1.0f), 1);  // just past 1.0 s
    EXPECT_EQ(bike.blinking, 1u);
    EXPECT_LT(bike.stuckTime, 0.25f);  // the timer started over
}

TEST_F(StuckTest, TheTimerRestartsWhenAnyConditionFails) {
    struct Case {
        const char* what;
        uint32_t throttle;
        float airTime;
        uint32_t gridHold;
        float speed;
    };
    const Case cases[] = {
        {"throttle released", 0, 0.0f, 0, 1.0f},
        {"in the air", 1, 0.01f, 0, 1.0f},
        {"held on the grid", 1, 0.0f, 1, 1.0f},
        {"fast enough", 1, 0.0f, 0, 2.0f},
    };
    for (const Case& c : cases) {
        bike.stuckTime = 0.9f;
        bike.throttleOn = c.throttle;
        bike.airTime = c.airTime;
        KvGameStateFlagSet(kvGSFGRIDHOLD, c.gridHold);
        EXPECT_EQ(run(30, c.speed), 0) << c.what;
        EXPECT_EQ(bike.stuckTime, 0.0f) << c.what;
    }
}

}  // namespace
