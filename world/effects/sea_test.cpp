/*
 * Drives the sea against a recording device and checks the texture state, the visible rectangle
 * and the triangles that reach the device. A typical test writes its pictures into the fixture's
 * folder, opens the sea from there, writes the camera's frame matrix directly and calls Drawn(),
 * which renders inside a camera update and leaves the captured calls in the recorder for the test
 * to decode. The sea is module state, so the fixture closes it after each test. Tests that need
 * just the water texture open and close that part by itself.
 */
#include "world/effects/sea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "world/testing/models.h"
#include "world/testing/view_camera.h"
#include "world/track/trackdesc.h"

namespace {

using kvtest::CallKind;

// Fills row by row because the stride may be wider than the picture. Palette entry k is (k, 255 -
// k, 40), so the value 7 stands for the colour (7, 248, 40). The caller owns the result, which may
// be null or lack pixels when creation fails.
BaImage* Picture8(int32_t width, int32_t height, uint8_t value) {
    BaImage* image = BaImageCreate(width, height, 8);
    if (!image || !BaImageCreatePixels(image)) return image;
    for (int32_t y = 0; y < height; ++y) std::memset(image->pixels + size_t(y) * size_t(image->stride), value, size_t(width));
    for (int k = 0; k < 256; ++k) image->palette[k] = BaColour{uint8_t(k), uint8_t(255 - k), 40, 255};
    return image;
}

// The zeroed track carries nothing but its folder, which is the fixture's root, so a picture
// passed to Write() is found by the next KvSeaOpen.
struct SeaTest : wtest::ModelFixture, wtest::ViewCamera {
    ZrTrackDesc track{};

    void SetUp() override {
        ModelFixture::SetUp();
        // Restarts the random sequence, so a test's outcome does not hang on which tests ran
        // before it.
        BaRandomReset();
        ASSERT_TRUE(OpenView(0.5f, 200.0f));
        std::snprintf(track.header.sFolder, sizeof track.header.sFolder, "%s", root.c_str());
    }
    // The sea goes first, while the view and the device it draws with still exist. This also runs
    // after tests that never opened the sea or have closed it already, so KvSeaClose has to accept
    // both.
    void TearDown() override {
        KvSeaClose();
        CloseView();
        ModelFixture::TearDown();
    }

    // Takes the image over and destroys it once it is written. A failed ASSERT leaves just this
    // helper: the calling test carries on and fails later at its own checks.
    void Write(BaImage* image, const char* name) {
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(BaImageWrite(image, (root + name).c_str()), 1);
        BaImageDestroy(image);
    }

    // The camera at `from` looking straight down (right +x, up +z).
    void LookDown(BaVector from) {
        // The axes keep right x up = at: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
        BaMatrix* e = BaFrameGetMatrix(eye);
        e->right = {1, 0, 0};
        e->up = {0, 0, 1};
        e->at = {0, -1, 0};
        e->pos = from;
        e->identity = 0;
        // The matrix was written behind the frame's back, so the frame must be marked before the
        // update can carry the new pose to whatever depends on it.
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
    }

    // The recorder is cleared after the camera has begun, so the count holds the sea's own drawing
    // and no set-up calls. A water cell adds two to it.
    int Drawn() {
        EXPECT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        device.recorder().clear();
        KvSeaRender(camera);
        const int n = device.recorder().count(CallKind::DrawPrimitive, baPRIMITIVETRIANGLELIST);
        BaSceneEnd();
        BaCameraEndRender(camera);
        return n;
    }

    // Rows are stride bytes apart and a texel is two bytes. A failed lock is reported and gives 0.
    uint16_t Texel(int32_t r, int32_t c) {
        BaRaster* t = KvWaterTextureGetRaster();
        auto* p = static_cast<uint8_t*>(BaRasterLock(t, 2));
        EXPECT_NE(p, nullptr);
        uint16_t v = 0;
        if (p) std::memcpy(&v, p + size_t(r) * size_t(t->stride) + size_t(c) * 2, 2);
        BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, t, 0);
        return v;
    }
};

TEST_F(SeaTest, OpenNeedsAnEightBitEnvironmentPictureAndMakesDoWithoutAWaterMap) {
    EXPECT_EQ(KvSeaOpen(&track), 0) << "no picture";
    EXPECT_EQ(KvWaterTextureGetRaster(), nullptr);
    Write(wtest::PatternImage(4, 4, 1), "envmap.bmp");
    // The picture now exists but has the wrong depth, so this refusal comes from the format and
    // not from a missing file.
    EXPECT_EQ(KvSeaOpen(&track), 0) << "not 8-bit";

    Write(Picture8(4, 16, 7), "envmap.bmp");
    ASSERT_EQ(KvSeaOpen(&track), 1);
    ASSERT_NE(KvWaterTextureGetRaster(), nullptr);
    EXPECT_EQ(KvWaterTextureGetRaster()->width, 128);
    EXPECT_EQ(KvWaterTextureGetRaster()->formatCode, 1);
    EXPECT_EQ(KvSeaGetHeight(), 0.0f);
    KvSeaSetHeight(3.5f);
    EXPECT_EQ(KvSeaGetHeight(), 3.5f);

    // A 32-bit water map is not read as bytes: the 1 x 1 map stands in (one
    // water cell, the grid's corner cell).
    Write(wtest::PatternImage(20, 20, 2), "watermap.ras");
    // Opens again without a close in between, with the height still at 3.5, so the zero below can
    // come from nothing but this open.
    ASSERT_EQ(KvSeaOpen(&track), 1);
    EXPECT_EQ(KvSeaGetHeight(), 0.0f) << "the open resets the height";
    KvSeaClose();
    EXPECT_EQ(KvWaterTextureGetRaster(), nullptr);
}

TEST_F(SeaTest, TheWaterTablesStartFromTheDarkColourAtTheCentre) {
    // In 5-6-5 the green channel is doubled to fill six bits: 1 << 11, 14 << 5 and 12 make 0x09CC.
    // In 5-5-5 it goes in as it is: 1 << 10, 7 << 5 and 12 make 0x04EC.
    EXPECT_EQ(_kvWaterPack(1, 7, 12, 0), 0x09CC);
    EXPECT_EQ(_kvWaterPack(1, 7, 12, 1), 0x04EC);
    KvWaterTexture* t = _kvSeaGetWaterTexture();
    ASSERT_EQ(_kvWaterTextureOpen(t), 1);
    EXPECT_EQ(t->layout555, 1u);
    EXPECT_EQ(t->a[64][64], 0x84EC) << "c0 with bit 15";
    EXPECT_EQ(t->b[64][64], _kvWaterPack(2, 2, 2, 1)) << "sin 0: q 0.5, the channels round down to 2";
    // At the corner d = 90.5: A adds (2, 2, 2).
    EXPECT_EQ(t->a[0][0], 0x84EC + _kvWaterPack(2, 2, 2, 1));
    // Even angles start at 0 and odd ones a quarter turn back, at minus half pi.
    for (int k = 0; k < kvWATERANGLES; ++k) EXPECT_FLOAT_EQ(t->angles[k], (k & 1) ? -1.5707964f : 0.0f);
    for (const KvWaterGlint& g : t->glints) {
        // Positions start at 128 or more, and the low seven bits pick the texel: x = 130.6 is cut
        // to 130, and 130 & 127 = 2.
        EXPECT_GE(g.x, 128.0f);
        EXPECT_EQ(g.trailX[63], uint8_t(int32_t(g.x) & 127));
        // In 5-5-5, 992 is green 31 alone and 1025 is one step of red and blue together. Three
        // steps give 4067: red 3, green 31, blue 3.
        EXPECT_EQ((g.colour - 992) % 1025, 0);
    }
    _kvWaterTextureClose(t);
}

TEST_F(SeaTest, TheTextureTilesFourWaysAndTheAnglesMoveByTheirSpeeds) {
    Write(Picture8(4, 16, 7), "envmap.bmp");
    ASSERT_EQ(KvSeaOpen(&track), 1);
    KvWaterTexture* t = _kvSeaGetWaterTexture();
    // The glints would otherwise change texels that are compared below with the sum of the tables
    // alone.
    for (KvWaterGlint& g : t->glints) g.colour = 0;  // no glints in the picture
    KvSeaUpdate();
    EXPECT_NEAR(t->angles[0], 0.12f, 1e-6f);
    EXPECT_NEAR(t->angles[1], -1.5707964f - 0.08f, 1e-6f);
    EXPECT_NEAR(t->angles[2], 0.034f, 1e-6f);
    // An offset lies in 0..64, and with r and c up to 63 the index stays within the 128 entries of
    // a table. After one update angle 0 is 0.12, so x1 = int(32 * 0.1197 + 32) = 35; y1 = int(32 *
    // -0.0799 + 32) = 29.
    const int32_t x1 = int32_t(32 * std::sin(t->angles[0]) + 32), y1 = int32_t(32 * std::cos(t->angles[1]) + 32);
    const int32_t x2 = int32_t(32 * std::sin(t->angles[2]) + 32), y2 = int32_t(32 * std::cos(t->angles[3]) + 32);
    const int32_t x3 = int32_t(32 * std::cos(t->angles[4]) + 32), y3 = int32_t(32 * std::sin(t->angles[5]) + 32);
    const int32_t x4 = int32_t(32 * std::cos(t->angles[6]) + 32), y4 = int32_t(32 * std::sin(t->angles[7]) + 32);
    for (auto [r, c] : {std::pair{0, 0}, {5, 9}, {63, 63}, {20, 41}}) {
        // One window of table a and three of table b are added as whole 16-bit words, not channel
        // by channel. The result fills one 64 x 64 quarter, which is mirrored into the other
        // three.
        const uint16_t value = uint16_t(t->a[y1 + r][x1 + c] + t->b[y2 + r][x2 + c] + t->b[y3 + r][x3 + c] +
                                        t->b[y4 + r][x4 + c]);
        EXPECT_EQ(Texel(r, c), value) << r << ", " << c;
        EXPECT_EQ(Texel(r, 127 - c), value);
        EXPECT_EQ(Texel(127 - r, c), value);
        EXPECT_EQ(Texel(127 - r, 127 - c), value);
    }
}

TEST_F(SeaTest, AGlintLeavesATrailOfSixtyFourPixels) {
    KvWaterTexture* t = _kvSeaGetWaterTexture();
    ASSERT_EQ(_kvWaterTextureOpen(t), 1);
    for (int k = 1; k < kvWATERGLINTS; ++k) t->glints[k].colour = 0;  // only glint 0 draws
    KvWaterGlint& g = t->glints[0];
    _kvWaterTextureUpdate(t, kvSEATICKS);  // frame 1 draws and clears the start point
    // Remembers the pixel before it is drawn: the next update puts trail entry 1 into the layer.
    // The layer is indexed by row first, hence [y][x].
    const int32_t x = g.trailX[1], y = g.trailY[1];
    _kvWaterTextureUpdate(t, kvSEATICKS);  // frame 2 draws trail entry 1
    ASSERT_EQ(t->glintLayer[y][x], g.colour);
    for (int frame = 3; frame <= 64; ++frame) _kvWaterTextureUpdate(t, kvSEATICKS);
    // The glint may cross its own path. A later trail entry on the same pixel would keep it lit
    // past its turn, so the expectations about its end apply just when no such entry exists.
    bool redrawn = false;
    for (int k = 2; k < kvWATERTRAIL; ++k) redrawn = redrawn || (g.trailX[k] == x && g.trailY[k] == y);
    if (!redrawn) {
        EXPECT_EQ(t->glintLayer[y][x], g.colour) << "still there after 64 frames";
    }
    _kvWaterTextureUpdate(t, kvSEATICKS);  // frame 65 erases it as the newest is drawn
    if (!redrawn) {
        EXPECT_EQ(t->glintLayer[y][x], 0);
    }
    // The counter wraps at 64, so 65 updates leave it at 1.
    EXPECT_EQ(t->glintFrame, 1);
    _kvWaterTextureClose(t);
}

TEST_F(SeaTest, TheVisibleRectangleIsWhereThePulledInFrustumCrossesThePlane) {
    LookDown({100, 30, 100});
    // No render is begun in this test, so the camera has to be synchronised by hand after its
    // frame moved.
    ASSERT_EQ(BaCameraSync(camera), 1);
    KvSeaRect r{};
    ASSERT_EQ(_kvSeaVisibleRect(camera, 0.0f, &r), 1);
    // The side edges cross y = 0 at depth 30: half extents 15 and 11.25.
    EXPECT_NEAR(r.xMin, 85.0f, 1e-3f);
    EXPECT_NEAR(r.xMax, 115.0f, 1e-3f);
    EXPECT_NEAR(r.zMin, 88.75f, 1e-3f);
    EXPECT_NEAR(r.zMax, 111.25f, 1e-3f);
    // The camera is at y = 30, so this plane lies 90 units below it; the next one is 10 units
    // above it.
    EXPECT_EQ(_kvSeaVisibleRect(camera, -60.0f, &r), 0) << "beyond the 80 units";
    EXPECT_EQ(_kvSeaVisibleRect(camera, 40.0f, &r), 0) << "behind the camera";
}

TEST_F(SeaTest, LookingDownDrawsTheWaterCellsAndLeavesHolesWhereTheMapIsNotZero) {
    Write(Picture8(4, 16, 7), "envmap.bmp");
    Write(Picture8(30, 30, 0), "watermap.ras");
    ASSERT_EQ(KvSeaOpen(&track), 1);
    // The map starts six margin cells before the world box, so x = 105 falls at 105 / 10 + 6 =
    // 16.5, which is cell 16; z works the same way.
    LookDown({105, 30, 105});  // over cell (16, 16) of a world box from 0
    BaDevice* block = BaDeviceGetBlock();
    // Fog is switched on beforehand, so a render that turns it off must also put it back to pass
    // the check below.
    block->RenderStateSet(baRENDERSTATEFOGENABLE, 1);
    const int all = Drawn();
    EXPECT_GT(all, 16);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEFOGENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATESHADEMODE), 2);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER),
              reinterpret_cast<intptr_t>(KvWaterTextureGetRaster()));
    // Every vertex is translucent.
    for (const kvtest::DeviceCall& call : device.recorder().calls())
        if (call.kind == CallKind::DrawPrimitive) {
            // The first vertex of the call is decoded; its alpha is the top byte of the colour.
            BaScreenVertex v{};
            std::memcpy(&v, call.vertices.data(), sizeof v);
            EXPECT_EQ(v.colour >> 24, 128u);
        }

    BaImage* map = Picture8(30, 30, 0);
    map->pixels[size_t(16) * size_t(map->stride) + 16] = 3;
    BaImage* env = Picture8(4, 16, 7);
    // The sea owns both pictures from here on, so the test does not destroy them, and each later
    // call passes freshly made ones.
    _kvSeaSetPictures(env, map, 0.0f, 0.0f);
    EXPECT_EQ(Drawn(), all - 2) << "the cell under the camera is a hole";

    _kvSeaSetPictures(Picture8(4, 16, 7), Picture8(30, 30, 1), 0.0f, 0.0f);
    EXPECT_EQ(Drawn(), 0) << "no water";

    _kvSeaSetPictures(Picture8(4, 16, 7), Picture8(30, 30, 0), 0.0f, 0.0f);
    LookDown({105, 30, 105});
    BaMatrix* e = BaFrameGetMatrix(eye);
    // Both at and up are turned round. Reversing one alone would break right x up = at and mirror
    // the view.
    e->at = {0, 1, 0};
    e->up = {0, 0, -1};
    BaFrameMarkDirty(eye);
    BaFrameUpdateDirty();
    EXPECT_EQ(Drawn(), 0) << "looking up at the sky";
}

TEST_F(SeaTest, StripsAreDrawnFromTheFarSideTowardTheCamera) {
    Write(Picture8(4, 16, 7), "envmap.bmp");
    Write(Picture8(40, 40, 0), "watermap.ras");
    ASSERT_EQ(KvSeaOpen(&track), 1);
    // Looking down at 45 degrees along +x, then along -z: strips of
    // constant i from the highest down, then of constant j from the lowest up.
    struct Case {
        BaVector at, right;
    } cases[] = {{{0.7071068f, -0.7071068f, 0}, {0, 0, -1}}, {{0, -0.7071068f, -0.7071068f}, {-1, 0, 0}}};
    for (const Case& c : cases) {
        BaMatrix* e = BaFrameGetMatrix(eye);
        e->at = c.at;
        e->right = c.right;
        // The first case gives up = (0.707, 0.707, 0), leaning forward as it should for a camera
        // tilted 45 degrees down.
        e->up = {c.at.y * c.right.z - c.at.z * c.right.y, c.at.z * c.right.x - c.at.x * c.right.z,
                 c.at.x * c.right.y - c.at.y * c.right.x};
        e->pos = {200, 20, 200};
        e->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
        // Stops the test when too little was drawn, which also keeps front() and back() below from
        // running on an empty list.
        ASSERT_GT(Drawn(), 8);
        std::vector<float> depths;
        for (const kvtest::DeviceCall& call : device.recorder().calls())
            if (call.kind == CallKind::DrawPrimitive) {
                BaScreenVertex v{};
                std::memcpy(&v, call.vertices.data(), sizeof v);
                // rhw is the reciprocal of the view depth, so inverting it gives the distance of
                // the call's first vertex along the view.
                depths.push_back(1.0f / v.rhw);
            }
        // Compares just the two ends of the list, since cells within one strip need not be in
        // order of depth.
        EXPECT_GT(depths.front(), depths.back() + 20.0f) << "the first cells drawn are the farthest";
    }
}

}  // namespace

TEST_F(SeaTest, EveryWalkDirectionFacesTheCameraSoNoCellIsCulled) {
    Write(Picture8(4, 16, 7), "envmap.bmp");
    Write(Picture8(40, 40, 0), "watermap.ras");
    ASSERT_EQ(KvSeaOpen(&track), 1);
    // The device drops triangles that run counter-clockwise on screen
    // (y down). Whichever way the strips are walked, and straight down
    // too, every cell must come out clockwise.
    struct Case {
        const char* name;
        BaVector at, right;
    } cases[] = {
        {"straight down", {0, -1, 0}, {1, 0, 0}},
        {"toward +x", {0.7071068f, -0.7071068f, 0}, {0, 0, -1}},
        {"toward -x", {-0.7071068f, -0.7071068f, 0}, {0, 0, 1}},
        {"toward +z", {0, -0.7071068f, 0.7071068f}, {1, 0, 0}},
        {"toward -z", {0, -0.7071068f, -0.7071068f}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaMatrix* e = BaFrameGetMatrix(eye);
        e->at = c.at;
        e->right = c.right;
        // up = at x right, as the camera frames are built.
        e->up = {c.at.y * c.right.z - c.at.z * c.right.y, c.at.z * c.right.x - c.at.x * c.right.z,
                 c.at.x * c.right.y - c.at.y * c.right.x};
        e->pos = {200, 20, 200};
        e->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
        ASSERT_GT(Drawn(), 8);
        int clockwise = 0, counter = 0;
        for (const kvtest::DeviceCall& call : device.recorder().calls()) {
            // Stepping through the vertices in threes is right for triangle lists alone.
            if (call.kind != CallKind::DrawPrimitive || call.code != baPRIMITIVETRIANGLELIST) continue;
            const size_t n = call.vertices.size() / sizeof(BaScreenVertex);
            for (size_t t = 0; t + 3 <= n; t += 3) {
                BaScreenVertex v[3];
                std::memcpy(v, call.vertices.data() + t * sizeof(BaScreenVertex), sizeof v);
                // With y pointing down, a positive value means clockwise: (0, 0), (1, 0), (0, 1)
                // gives 1 * 1 - 0 * 0 = 1. A triangle seen edge-on gives 0 and counts for neither
                // side.
                const float det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
                if (det > 0) ++clockwise;
                else if (det < 0) ++counter;
            }
        }
        // Without this, a view that drew nothing would pass the check for counter-clockwise
        // triangles.
        EXPECT_GT(clockwise, 8);
        EXPECT_EQ(counter, 0);
    }
}
