// The tools' tests run over the engine as the tools start it: the software
// 3D device, headless; the sound library, when a test opens it, on a
// loopback device.
#pragma once

#include <gtest/gtest.h>

#include "platform/sound/testing/sound_fixture.h"
#include "tools/kit/engine.h"

namespace kttest {

struct ToolsFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(KtEngineStart(ktDISPLAYHEADLESS), 1); }
    void TearDown() override {
        sndtest::CloseLoopbackLibrary();  // for the tests that open it
        KtEngineStop();
    }
};

}  // namespace kttest
