// A small world and two models drawn through a camera, end to end: the
// recorded draws are replayed into a 640 x 480 picture by the software
// rasterizer and compared with the committed picture (testdata/README.md).
#include "engine/renderer/renderer.h"

#include "engine/cameras/cameras.h"
#include "engine/lights/lights.h"
#include "engine/renderer/deferred.h"
#include "engine/renderer/testing/picture.h"
#include "engine/renderer/testing/renderer_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using kvtest::CallKind;
using rendertest::RendererFixture;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// The committed picture is the drawn one shrunk by this in each direction.
constexpr int32_t kShrink = 4;
constexpr uint16_t kBackground = 0x18E3;  // dark grey

BaVector normalised(BaVector v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

class SceneTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        if (HasFatalFailure()) return;
        BaLightSourceInitDirectional(&sun);
        lightMatrix = BaMatrix{};
        lightMatrix.at = normalised({-0.4f, -0.8f, 0.45f});
        sun.matrix = &lightMatrix;
        const float white[3] = {1.0f, 1.0f, 0.9f};
        sun.methods->SetColour(&sun, white);
        sun.methods->SetIntensity(&sun, 0.4f);
        BaPipelineAddLightSource(&sun);
    }
    void TearDown() override {
        BaPipelineRemoveLightSource(&sun);
        RendererFixture::TearDown();
    }

    // The scene: a textured ground (opaque) and a translucent red pane in
    // one world sector; an opaque blue box in front of the pane and a
    // translucent yellow box, drawn deferred, beside it.
    void build() {
        BaTexture* checker = checkerTexture({40, 160, 40, 255}, {200, 200, 120, 255});
        ASSERT_NE(checker, nullptr);
        BaMaterial* ground = material(255, {255, 255, 255, 255}, checker);
        BaMaterial* pane = material(128, {255, 40, 40, 255});
        const int8_t up[3] = {0, 127, 0}, towards[3] = {0, 0, -127};
        auto vertex = [](float x, float y, float z, const int8_t* n, uint8_t intensity) {
            return BaWorldVertex{{x, y, z}, {n[0], n[1], n[2]}, intensity};
        };
        const std::vector<BaWorldVertex> vertices = {
            vertex(150, 120, 150, up, 180), vertex(250, 120, 150, up, 180),   // ground, near corners
            vertex(150, 120, 260, up, 90), vertex(250, 120, 260, up, 90),     // far corners
            vertex(170, 120, 220, towards, 200), vertex(230, 120, 220, towards, 200),  // pane, bottom
            vertex(170, 160, 220, towards, 255), vertex(230, 160, 220, towards, 255),  // top
        };
        // Ground texture repeats four times along x and z.
        const std::vector<Polygon> polygons = {
            {0, {0, 2, 1}, {0, 0, 0, 4, 4, 0}},
            {0, {1, 2, 3}, {4, 0, 0, 4, 4, 4}},
            {1, {4, 6, 5}, {0, 0, 0, 1, 1, 0}},
            {1, {5, 6, 7}, {1, 0, 0, 1, 1, 1}},
        };
        BaWorld* w = world(vertices, polygons, {ground, pane}, &sector);
        ASSERT_NE(w, nullptr);

        BaMaterial* blue = material(255, {60, 90, 255, 255});
        BaGeometry* solid = box(8.0f, blue);
        ASSERT_EQ(BaGeometryInstance(solid), 1);
        opaqueModel = model(solid, {180, 130, 180});
        ASSERT_EQ(BaWorldAddClump(w, opaqueModel->clump), 1);

        BaMaterial* amber = material(128, {255, 220, 0, 255});
        BaGeometry* glass = box(8.0f, amber);
        ASSERT_EQ(BaGeometryInstance(glass), 1);
        BaInterface* deferred = BaInterfaceCreate(BaDeferredNodeInit, sizeof(BaDeferredNode));
        ASSERT_NE(deferred, nullptr);
        BaDeferredNodeSetInner(deferred, &glass->renderNode->object);
        BaInterfaceRelease(&glass->renderNode->object);
        glass->renderNode = reinterpret_cast<BaRenderNode*>(deferred);
        deferredModel = model(glass, {212, 132, 200});
        ASSERT_EQ(BaWorldAddClump(w, deferredModel->clump), 1);

        camera = BaCameraCreate();
        ASSERT_NE(camera, nullptr);
        cameras.push_back(camera);
        BaFrame* eye = frameAt({200, 150, 100});
        frames.push_back(eye);
        BaMatrix* m = BaFrameGetMatrix(eye);
        m->at = normalised({0, -0.3f, 1});
        m->up = normalised({0, 1, 0.3f});
        m->right = {1, 0, 0};
        BaCameraSetFrame(camera, eye);
        BaCameraSetViewWindow(camera, 0.5f, 0.375f);
        BaCameraSetNearClipPlane(camera, 1.0f);
        BaCameraSetFarClipPlane(camera, 400.0f);
        BaRaster* target = BaRasterCreate(kWidth, kHeight, 0, baRASTERTYPECAMERA);
        ASSERT_NE(target, nullptr);
        rasters.push_back(target);
        BaCameraSetRaster(camera, target);
        ASSERT_EQ(BaWorldAddCamera(w, camera), 1);
    }

    // One frame as the game draws it; the indexed draws made while the
    // world was drawn and while the deferred atomics were.
    void frame(int* worldDraws, int* deferredDraws) {
        ASSERT_EQ(BaCameraBeginRender(camera), 1);
        ASSERT_EQ(BaPipelineBeginUpdate(camera), 1);
        BaDeferredQueueReset();
        const int before = draws();
        ASSERT_EQ(BaCameraRenderWorld(camera), 1);
        const int afterWorld = draws();
        BaDeferredQueueRender();
        const int afterDeferred = draws();
        BaSceneEnd();
        BaCameraEndRender(camera);
        *worldDraws = afterWorld - before;
        *deferredDraws = afterDeferred - afterWorld;
    }

    BaLightSource sun{};
    BaMatrix lightMatrix{};
    BaWorldSector* sector = nullptr;
    BaAtomic* opaqueModel = nullptr;
    BaAtomic* deferredModel = nullptr;
    BaCamera* camera = nullptr;
};

std::string testdata(const char* name) { return std::string(KV_SOURCE_DIR) + "/engine/renderer/testdata/" + name; }

TEST_F(SceneTest, DeferredTranslucentAtomicsDrawAfterTheOpaqueScene) {
    build();
    int worldDraws = 0, deferredDraws = 0;
    frame(&worldDraws, &deferredDraws);
    // The sector's two groups and the opaque box, each one piece.
    EXPECT_EQ(worldDraws, 3);
    EXPECT_EQ(deferredDraws, 1) << "the translucent box after the whole world";
    EXPECT_NE(deferredModel->instanceData, nullptr);
    EXPECT_NE(opaqueModel->instanceData, nullptr);
    EXPECT_NE(sector->instanceData, nullptr);

    // The next frame draws the same from the cache's records.
    recorder().clear();
    frame(&worldDraws, &deferredDraws);
    EXPECT_EQ(worldDraws, 3);
    EXPECT_EQ(deferredDraws, 1);
}

TEST_F(SceneTest, PictureMatchesTheCommittedOne) {
    build();
    int worldDraws = 0, deferredDraws = 0;
    frame(&worldDraws, &deferredDraws);
    const rendertest::Replay replay = rendertest::ReplayDraws(surfaces, kWidth, kHeight, kBackground);
    EXPECT_EQ(replay.draws, 4);
    EXPECT_EQ(replay.refused, 0);

    const hrtest::Image565 small = rendertest::Shrink(replay.image, kShrink);
    hrtest::WritePng("renderer_scene_actual.png", replay.image);
    if (std::getenv("KV_RENDERER_WRITE_EXPECTED")) {
        ASSERT_TRUE(hrtest::WritePpm(testdata("scene_expected.ppm"), small));
    }
    hrtest::Image565 expected;
    ASSERT_TRUE(hrtest::ReadPpm(testdata("scene_expected.ppm"), expected)) << "see testdata/README.md";
    // Blocks average 16 pixels: an edge a pixel off moves a block by a
    // sixteenth of the contrast across it.
    const rendertest::Difference d = rendertest::Compare(small, expected, 24);
    EXPECT_LE(d.beyond, 20) << "largest channel difference " << d.largest;

    // The pane blends over the ground behind it: a pixel in the middle of
    // the pane is neither the pane's red nor the ground alone.
    // (Looked up in the picture: the pane spans the middle of the view.)
    int r, g, b;
    hrtest::Expand565(replay.image.pixels[size_t(200) * kWidth + 320], r, g, b);
    EXPECT_GT(r, g) << "reddened";
    EXPECT_GT(g, 0) << "the ground shows through";
}

}  // namespace
