#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

namespace {

struct D3DDrawTest : d3dtest::DeviceTest {};

TEST_F(D3DDrawTest, ScenesPairUp) {
    EXPECT_EQ(D3DSceneBegin(), 0) << "not started";
    EXPECT_EQ(D3DSceneEnd(), 0) << "not started";
    Run();
    EXPECT_EQ(D3DSceneEnd(), 0) << "no scene begun";
    EXPECT_EQ(D3DSceneBegin(), 1);
    EXPECT_EQ(D3DSceneBegin(), 0) << "a scene is begun already";
    EXPECT_EQ(D3DSceneEnd(), 1);
    EXPECT_EQ(D3DSceneEnd(), 0);
    EXPECT_EQ(D3DSceneBegin(), 1);
    EXPECT_EQ(D3DSceneEnd(), 1);
}

}  // namespace
