// The tools' tests run over the engine as the tools start it: the software
// 3D device, headless.
#pragma once

#include <gtest/gtest.h>

#include "tools/kit/engine.h"

namespace kttest {

struct ToolsFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(KtEngineStart(ktDISPLAYHEADLESS), 1); }
    void TearDown() override { KtEngineStop(); }
};

}  // namespace kttest
