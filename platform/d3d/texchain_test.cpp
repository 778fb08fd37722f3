/*
 * Checks what the texture chain brings back after the device loses its video surfaces and regains
 * the focus. The fixture installs a driver that textures from video memory, so rasters normally
 * carry a system-memory copy to be rewritten from. A test starts the device, makes rasters through
 * the create slot, fills them, switches away and back, then reads texels and lost flags. Surfaces
 * come back filled with a marker value, which separates a texture that was merely restored from
 * one that was rewritten.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using d3dtest::DebugCatcher;
using d3dtest::FailingMemory;
using d3dtest::Image;
using d3dtest::Pixel;
using d3dtest::Raster;
using d3dtest::VideoMemoryTextures;

constexpr uint16_t kRestored = 0xF81F;  // what a restored surface holds

struct D3DTexChainTest : d3dtest::DeviceTest {
    void SetUp() override {
        // The base set-up resets the driver list, so it has to come before the install, and the
        // install before a test opens the device.
        DeviceTest::SetUp();
        InstallCaps(VideoMemoryTextures);
    }
    // Switching away and back: every video surface is lost, then restored.
    void SwitchAwayAndBack() {
        // The focus requests alone lose nothing in this setup, so the loss is forced first; the
        // request with 1 then starts the restore pass.
        HvDeviceLoseSurfaces(state->lpDD);
        ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 0), 1u);
        ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 1u);
    }
    void Upload(Raster& r, BaColour colour) {
        // The image dies when this returns, so later rewriting can only draw on what the raster
        // itself keeps.
        Image image(r->width, r->height, colour);
        ASSERT_EQ(D3DRasterSetImage(r.get(), image.get(), 0), 1);
    }
    // Every texel of every level holds the value.
    bool Holds(const HvSurface* s, uint16_t value) {
        // Walks down from the level given, so pass the top level to check them all. A null surface
        // counts as holding the value.
        for (; s; s = s->nextLevel)
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                    if (Pixel(s, x, y) != value) return false;
        return true;
    }
};

TEST_F(D3DTexChainTest, LostTexturesComeBackInCreationOrderUntilOneFails) {
    Run();
    Raster first(8, 8, 0x204), second(8, 8, 0x204), third(8, 8, 0x204);
    Upload(first, {255, 0, 0, 255});
    Upload(second, {0, 255, 0, 255});
    Upload(third, {0, 0, 255, 255});
    // The switch takes only video surfaces, so the test would prove nothing if the textures lived
    // elsewhere.
    ASSERT_EQ(first.surface()->memory, hvMEMORY_VIDEO);

    // Refuses one restore only: the first pass stops at the second texture, and the next pass gets
    // through.
    HvSurfaceFailRestores(second.surface(), 1);
    SwitchAwayAndBack();
    EXPECT_EQ(HvSurfaceIsLost(state->lpRampTexture), 0) << "the ramp comes first";
    EXPECT_EQ(HvSurfaceIsLost(first.surface()), 0);
    EXPECT_TRUE(Holds(first.surface(), 0xF841)) << "rewritten from its copy";
    EXPECT_EQ(HvSurfaceIsLost(second.surface()), 1);
    EXPECT_EQ(HvSurfaceIsLost(third.surface()), 1) << "the pass ended at the failure";

    // This switch loses the first texture again as well, so all three must be rewritten in the one
    // pass.
    SwitchAwayAndBack();
    EXPECT_TRUE(Holds(first.surface(), 0xF841));
    EXPECT_TRUE(Holds(second.surface(), 0x0FE1));
    EXPECT_TRUE(Holds(third.surface(), 0x085F));
}

TEST_F(D3DTexChainTest, TexturesThatWereNotLostAreLeftAlone) {
    Run();
    Raster texture(8, 8, 0x204);
    Upload(texture, {255, 255, 255, 255});
    // Marks the copy alone. A needless rewrite would carry 0x1234 into the surface, which should
    // still read white.
    d3dtest::SetPixel(texture.copy(), 0, 0, 0x1234);
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 0), 1u);
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(Pixel(texture.surface(), 0, 0), 0xFFFF) << "no copy was made";
}

TEST_F(D3DTexChainTest, EveryMipLevelComesFromItsCopy) {
    Run();
    Raster square(64, 64, 0x8204), wide(16, 4, 0x8204);
    Image picture(64, 64);
    // A gradient gives neighbouring texels different colours, so a level copied with a wrong
    // offset or size shows up.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) picture.at(x, y) = {uint8_t(x * 4), uint8_t(y * 4), 90, 255};
    ASSERT_EQ(D3DRasterSetImage(square.get(), picture.get(), 0), 1);
    Upload(wide, {10, 200, 30, 255});

    SwitchAwayAndBack();
    for (Raster* r : {&square, &wide}) {
        int32_t levels = 0, wrong = 0;
        const HvSurface* copy = r->copy();
        for (const HvSurface* s = r->surface(); s; s = s->nextLevel, copy = copy->nextLevel, ++levels)
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                    if (Pixel(s, x, y) != Pixel(copy, x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << (*r)->width << " wide";
        // Levels follow the width: 64 gives 7 and 16 gives 5, although the 4-high side runs out of
        // halvings sooner.
        EXPECT_EQ(levels, _d3dLog2((*r)->width) + 1);
    }
    // Matching the copy is not enough if both held the marker. These probe the last texel of the
    // 8x8 level and the single texel of the smallest wide level.
    EXPECT_NE(Pixel(HvSurfaceGetLevel(square.surface(), 3), 7, 7), kRestored);
    EXPECT_NE(Pixel(HvSurfaceGetLevel(wide.surface(), 4), 0, 0), kRestored);
}

TEST_F(D3DTexChainTest, ATextureWithoutACopyIsRestoredButNotRewritten) {
    Run();
    // Must precede the raster, since the copy is decided when the raster is made.
    ASSERT_EQ(D3DRequest(d3dREQUESTSYSTEMMEMORYCOPIES, nullptr, nullptr, 0), 1u);
    Raster texture(8, 8, 0x8204);
    ASSERT_EQ(texture.copy(), nullptr);
    Upload(texture, {255, 0, 0, 255});
    ASSERT_TRUE(Holds(texture.surface(), 0xF841));
    SwitchAwayAndBack();
    EXPECT_EQ(HvSurfaceIsLost(texture.surface()), 0);
    EXPECT_TRUE(Holds(texture.surface(), kRestored)) << "garbage until written again";
    // Touching the levels locks each one, and no lock may be left behind.
    for (const HvSurface* s = texture.surface(); s; s = s->nextLevel) EXPECT_EQ(s->locked, 0);
}

TEST_F(D3DTexChainTest, DestroyedTexturesLeaveTheChain) {
    Run();
    // On the heap so that it can be destroyed mid-test. It was added first, so its removal has to
    // move the head of the chain.
    auto* gone = new Raster(8, 8, 0x204);
    Raster kept(8, 8, 0x204);
    Upload(kept, {0, 0, 255, 255});
    delete gone;
    ASSERT_NE(state->pTexChain, nullptr);
    EXPECT_EQ(state->pTexChain->ext, kept.ext());
    EXPECT_EQ(state->pTexChain->next, nullptr);
    SwitchAwayAndBack();
    EXPECT_TRUE(Holds(kept.surface(), 0x085F));
}

TEST_F(D3DTexChainTest, ATextureLeftOutOfTheChainStaysLost) {
    Run();
    DebugCatcher debug;
    // Declared outside the inner block so the raster outlives the failing memory table.
    std::unique_ptr<Raster> texture;
    {
        // The extension, the format record, then the chain element.
        FailingMemory memory(3);
        texture = std::make_unique<Raster>(8, 8, 0x204);
    }
    ASSERT_EQ(texture->created, 1) << "it works without the chain";
    EXPECT_EQ(DebugCatcher::text, "Failed to malloc tex chain element\n");
    EXPECT_EQ(state->pTexChain, nullptr);
    SwitchAwayAndBack();
    // The restore pass reaches textures only through the chain, so this one is never asked to
    // restore.
    EXPECT_EQ(HvSurfaceIsLost(texture->surface()), 1);
}

TEST_F(D3DTexChainTest, ACopyWithoutTheLevelsOfItsTexture) {
    Run();
    DebugCatcher debug;
    Raster texture(8, 8, 0x8204);
    Upload(texture, {255, 255, 255, 255});
    HvSurface* levels = texture.copy()->nextLevel;
    texture.copy()->nextLevel = nullptr;
    SwitchAwayAndBack();
    // The levels are hooked back on before the raster is destroyed, so its destruction sees the
    // whole copy again.
    texture.copy()->nextLevel = levels;
    EXPECT_EQ(DebugCatcher::text, "Mipmap pair wrong in restore\n");
    // The top level is rewritten before the missing level is noticed.
    EXPECT_EQ(Pixel(texture.surface(), 0, 0), 0xFFFF);
    EXPECT_EQ(Pixel(texture.surface()->nextLevel, 0, 0), kRestored) << "the rest is not rewritten";
}

}  // namespace
