// The engine's rasters and textures through the real device: a texture read
// from a picture file, drawn on a triangle fan into the camera raster, a
// picture copied in by the keyed blit, and the pixels read back through the
// engine.
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include "engine/core/engine.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Starts the whole engine over the D3D device and stops it in reverse order. Each test gets a
// temporary folder for its picture file.
struct D3DThroughTheEngineTest : d3dtest::DeviceTest {
    std::string folder;
    BaDevice* device = nullptr;

    void SetUp() override {
        DeviceTest::SetUp();
        // mkdtemp writes the final name over the six X's, so this has to be a writable array.
        char templ[] = "/tmp/kv_d3d_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = std::string(templ) + "/";
        ASSERT_EQ(BaEngineStart(), 1);
        // The provider goes in before the open, so that the device opened is this one.
        BaDeviceSetProvider(D3DGetDevice);
        device = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(BaDeviceStart(device), 1);
    }
    void TearDown() override {
        // TearDown also runs when SetUp gives up early, and then the device may still be null.
        if (device) {
            BaDeviceStop(device);
            BaDeviceClose(device);
        }
        BaDeviceSetProvider(nullptr);
        BaEngineStop();
        state->lpMemoryTable = nullptr;
        // rmdir removes only an empty folder, so the file goes first.
        std::remove((folder + "check.ras").c_str());
        rmdir(folder.c_str());
        DeviceTest::TearDown();
    }
    // A 2 x 2 picture file: red, green / blue, white.
    void WritePicture() {
        BaImage* picture = BaImageCreate(2, 2, 32);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(BaImageCreatePixels(picture), 0);
        const BaColour texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                    {255, 255, 255, 255}};
        for (int32_t i = 0; i < 4; ++i) {
            // i / 2 is the row and i % 2 the column, so texel 3 lands at row 1, column 1. Rows are
            // stride bytes apart.
            auto* row = reinterpret_cast<BaColour*>(picture->pixels + (i / 2) * picture->stride);
            row[i % 2] = texels[i];
        }
        ASSERT_EQ(BaImageWrite(picture, (folder + "check.ras").c_str()), 1);
        BaImageDestroy(picture);
    }
    BaColour At(BaRaster* raster, int32_t x, int32_t y) {
        // Starts as a colour that no test expects, so a read that writes nothing cannot pass by
        // chance.
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(BaRasterReadPixel(&c, raster, x, y), 1);
        return c;
    }
};

TEST_F(D3DThroughTheEngineTest, ATexturedFanAndAKeyedPictureReadBack) {
    WritePicture();
    ASSERT_EQ(BaImageSetPath(folder.c_str()), 1);
    // The bare name finds check.ras through the image path set just before.
    BaTexture* texture = BaTextureRead("check", nullptr);
    ASSERT_NE(texture, nullptr);
    BaRaster* texels = texture->raster;
    EXPECT_EQ(texels->type, baRASTERTYPETEXTURE);
    EXPECT_EQ(texels->width, 2);
    EXPECT_EQ(texels->formatCode, 0x02) << "565";

    BaRaster* camera = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    // The clear, the fan and the keyed blit below all land in this raster while it is pushed.
    ASSERT_EQ(BaRasterPushTarget(camera), 1);
    // 64 is a multiple of both 8 and 4, so it survives the trip through 565 unchanged and can be
    // compared exactly.
    const BaColour grey{64, 64, 64, 255};
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&grey, 0)), 1);

    BaDevice* block = BaDeviceGetBlock();
    ASSERT_EQ(block->RenderStateSet(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(texels)), 1);
    ASSERT_EQ(block->RenderStateSet(baRENDERSTATETEXTUREMAG, baTEXTUREFILTERNEAREST), 1);
    // The fan then shows whatever the z-buffer holds.
    ASSERT_EQ(block->RenderStateSet(baRENDERSTATEZENABLE, 0), 1);
    const uint32_t white = 0xFFFFFFFFu, noFog = 0xFF000000u;
    const BaScreenVertex fan[4] = {{100, 100, 0.5f, 1, white, noFog, 0, 0},
                                   {164, 100, 0.5f, 1, white, noFog, 1, 0},
                                   {164, 164, 0.5f, 1, white, noFog, 1, 1},
                                   {100, 164, 0.5f, 1, white, noFog, 0, 1}};
    ASSERT_EQ(block->SceneBegin(), 1);
    EXPECT_EQ(block->DrawPrimitive(baPRIMITIVETRIANGLEFAN, fan, 4), 0);
    // Ends the scene before any pixel is read, so that recorded draws are in the raster.
    ASSERT_EQ(block->SceneEnd(), 1);

    // The texture's colours, dark channels lifted off the key.
    EXPECT_EQ(At(camera, 116, 116), (BaColour{248, 8, 8, 255}));
    // Green {0, 255, 0} is lifted to {8, 255, 8} on its way into the texture; 565 keeps six bits
    // of green, so 255 reads back as 252.
    EXPECT_EQ(At(camera, 148, 116), (BaColour{8, 252, 8, 255}));
    EXPECT_EQ(At(camera, 116, 148), (BaColour{8, 8, 248, 255}));
    EXPECT_EQ(At(camera, 148, 148), (BaColour{248, 252, 248, 255}));
    EXPECT_EQ(At(camera, 99, 120), (BaColour{64, 64, 64, 255})) << "the clear colour";

    // An off-screen picture through the keyed blit: black is the key, the
    // lifted black of the picture is not.
    BaRaster* picture = BaRasterCreate(3, 1, 0, baRASTERTYPEOFFSCREEN);
    ASSERT_NE(picture, nullptr);
    BaImage* image = BaImageCreate(3, 1, 32);
    ASSERT_NE(BaImageCreatePixels(image), 0);
    auto* row = reinterpret_cast<BaColour*>(image->pixels);
    row[0] = {255, 255, 0, 255};
    // Opaque black has to stay visible, while the transparent pixel after it becomes the key, 0.
    row[1] = {0, 0, 0, 255};
    row[2] = {0, 0, 0, 0};
    ASSERT_EQ(BaRasterSetImage(picture, image), 1);
    // The pixels are in the raster by now, so the image is no longer needed.
    BaImageDestroy(image);
    D3DPoint at{300, 300};
    // The picture is three pixels wide, so it covers x = 300 to 302 on row 300.
    EXPECT_EQ(BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, picture, &at, 0), 1);
    EXPECT_EQ(At(camera, 300, 300), (BaColour{248, 252, 8, 255}));
    // Opaque black comes back as 8 in each channel, which is what kept it off the key.
    EXPECT_EQ(At(camera, 301, 300), (BaColour{8, 8, 8, 255}));
    EXPECT_EQ(At(camera, 302, 300), (BaColour{64, 64, 64, 255})) << "transparent: left out";

    // The whole frame read back as an image.
    BaImage* frame = BaImageCreate(640, 480, 32);
    ASSERT_NE(BaImageCreatePixels(frame), 0);
    ASSERT_EQ(BaImageCopyFromRaster(frame, camera, 0), 1);
    // Row 148, pixel 116 lies in the fan's blue quarter, so this must agree with the single read
    // above.
    const auto* shown = reinterpret_cast<const BaColour*>(frame->pixels + 148 * frame->stride);
    EXPECT_EQ(shown[116], (BaColour{8, 8, 248, 255}));
    BaImageDestroy(frame);

    // Popped before it is destroyed, so the engine is not left drawing into a raster that is gone.
    EXPECT_EQ(BaRasterPopTarget(), camera);
    EXPECT_EQ(BaRasterDestroy(picture), 1);
    EXPECT_EQ(BaRasterDestroy(camera), 1);
    // The texture goes with its dictionary when the device stops.
}

}  // namespace
