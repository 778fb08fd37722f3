/*
 * Checks the 3D carousel and the waving banner against a headless engine, with rasters and a
 * temporary folder made afresh for each test. The carousel tests build a ring, send commands,
 * render with chosen frame times and read the slot matrices back, so turning and raising are
 * checked as plain numbers. Further tests cover refusals, the image path and the centring of
 * models read from disk. The banner tests write their own logo first, then check positions,
 * shading, texture tiles and drawing. Each test destroys the carousels and banners it creates,
 * while the fixture owns the clumps and rasters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/worlds/worlds.h"
#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/carousel.h"
#include "race/app/app.h"
#include "tools/files/archive.h"
#include "tools/images/bmpfile.h"
#include "tools/models/meshes.h"
#include "tools/kit/engine.h"

namespace {

constexpr float kPi = 3.14159265f;

// Clumps made through clump() stay the fixture's: the carousel destroys only models it read
// itself, so these live until TearDown, after the test has destroyed its carousel.
struct Menu3dTest : ::testing::Test {
    TempFolder folder;
    std::string root;
    BaRaster* raster = nullptr;
    BaRaster* zRaster = nullptr;
    std::vector<BaClump*> clumps;

    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        ASSERT_EQ(KtEngineStart(ktDISPLAYHEADLESS), 1);
        root = folder.path() + "/";
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=x\nLanguage=english\nCDInstall=False\n"));
        // Comes after makeFile because it reads the file just written; root needs its closing
        // slash, as names are simply appended to it.
        _zrInstallIniReadFrom(root.c_str());
        raster = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        zRaster = BaRasterCreate(640, 480, 0, baRASTERTYPEZBUFFER);
        ASSERT_NE(raster, nullptr);
    }
    // Undoes SetUp in reverse: clumps, then rasters, then the engine they were created under. The
    // raster checks matter because a failed assertion in SetUp can leave either one null.
    void TearDown() override {
        for (BaClump* c : clumps) {
            BaClumpDestroyGeometries(c);
            BaClumpDestroy(c);
        }
        if (zRaster) BaRasterDestroy(zRaster);
        if (raster) BaRasterDestroy(raster);
        KtEngineStop();
    }
    BaClump* clump() {
        const BaVector at = {0.0f, 0.0f, 0.0f};
        BaClump* c = BaClumpCreateEmpty(&at, 1.0f);
        clumps.push_back(c);
        return c;
    }
    // A ring of n models whose neighbours stand `degrees` apart.
    KvCarousel* ring(int32_t n, float degrees) {
        KvCarousel* c = KvCarouselCreate(raster, zRaster, 150.0f);
        if (!c) return nullptr;
        KvCarouselSet(c, kvCAROUSELRADIUS, 0, 100.0f);
        // Spacing is an arc length, so degrees are converted at the radius of 100 set just above:
        // 90 degrees gives 2 * pi * 100 * 90 / 360, about 157.08.
        KvCarouselSet(c, kvCAROUSELSPACING, 0, 2.0f * kPi * 100.0f * degrees / 360.0f);
        for (int32_t i = 0; i < n; ++i) KvCarouselAddClump(c, clump(), nullptr);
        return c;
    }
};

// Angle of a slot about the ring's axis, measured from +z where the camera stands: 0 is the front
// and positive leans to +x. atan2 keeps the result within -180 to 180.
float slotDegrees(const KvCarousel* c, int32_t k) {
    const BaMatrix* m = c->slotMatrix[k];
    return std::atan2(m->pos.x, m->pos.z) * 180.0f / kPi;
}

float distance(const BaVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST_F(Menu3dTest, SlotsStandAtTheirArcSpacing) {
    const struct {
        // At radius 100 the circumference is 200 * pi, so a spacing of 2 * pi is a hundredth of a
        // turn, 3.6 degrees, and pi is half of that.
        float spacing;
        float degrees;
    } cases[] = {{2.0f * kPi, 3.6f}, {kPi, 1.8f}};
    for (const auto& t : cases) {
        KvCarousel* c = KvCarouselCreate(raster, zRaster, 150.0f);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(KvCarouselSet(c, kvCAROUSELRADIUS, 0, 100.0f), 1);
        ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSPACING, 0, t.spacing), 1);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(KvCarouselAddClump(c, clump(), nullptr), i);
        EXPECT_NEAR(slotDegrees(c, 0), 0.0f, 1e-4f);
        // The absolute value leaves open which way round the ring the slots are laid out.
        EXPECT_NEAR(std::fabs(slotDegrees(c, 1)), t.degrees, 1e-3f);
        EXPECT_NEAR(std::fabs(slotDegrees(c, 2)), 2.0f * t.degrees, 1e-3f);
        EXPECT_NEAR(distance(c->slotMatrix[2]->pos), 100.0f, 1e-3f);
        // Frames carry the carousel position less the world's origin.
        const BaVector* o = BaWorldGetOrigin(c->world);
        const BaMatrix* f = BaFrameGetMatrix(c->model[1]->frame);
        EXPECT_NEAR(f->pos.x + o->x, c->slotMatrix[1]->pos.x, 1e-3f);
        EXPECT_NEAR(f->pos.z + o->z, c->slotMatrix[1]->pos.z, 1e-3f);
        KvCarouselDestroy(c);
    }
}

TEST_F(Menu3dTest, SelectingTurnsAtConstantSpeedAndStopsAtTheFront) {
    KvCarousel* c = ring(4, 90.0f);
    ASSERT_NE(c, nullptr);
    // Without a raise, turning is the only thing that changes the slots' positions.
    KvCarouselSet(c, kvCAROUSELRAISE, 0, 0.0f);
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, 1, 1.0f), 1);
    // Slot 1 is 90 degrees from the front and has 1 second to get there. Only the size of the rate
    // is checked, as its sign depends on the direction of the turn.
    EXPECT_NEAR(std::fabs(c->turnRate), 90.0f, 1e-3f);
    KvCarouselRender(c, 0.6f);
    // 0.6 s at 90 degrees per second covers 54 degrees and leaves 36.
    EXPECT_NEAR(std::fabs(_kvCarouselSelectedAngle(c)), 36.0f, 1e-2f);
    EXPECT_NE(c->turnRate, 0.0f);
    KvCarouselRender(c, 0.6f);
    // The second frame could cover another 54 degrees with only 36 to go, so the turn has to be
    // cut off at the front rather than overshoot. The rate is then exactly 0, which means at rest.
    EXPECT_EQ(c->turnRate, 0.0f);
    EXPECT_NEAR(c->slotMatrix[1]->at.z, 1.0f, 1e-5f);
    EXPECT_NEAR(c->slotMatrix[1]->pos.x, 0.0f, 1e-3f);

    // Selecting it again with a duration changes nothing; duration 0 snaps.
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, 1, 1.0f), 1);
    EXPECT_EQ(c->turnRate, 0.0f);
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, 3, 0.0f), 1);
    EXPECT_EQ(c->turnRate, 0.0f);
    EXPECT_NEAR(c->slotMatrix[3]->at.z, 1.0f, 1e-5f);
    // The single look snaps too, and shows only the selected model.
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSINGLE, 1, 0.0f), 1);
    // The duration of 1 second is ignored while the single look is on: the rate is 0 and the model
    // is in front before any render.
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, 2, 1.0f), 1);
    EXPECT_EQ(c->turnRate, 0.0f);
    EXPECT_NEAR(c->slotMatrix[2]->at.z, 1.0f, 1e-5f);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(BaAtomicGetFlags(BaClumpGetFirstAtomic(c->model[k])) & baATOMICDRAWN, k == 2 ? baATOMICDRAWN : 0);
    KvCarouselDestroy(c);
}

TEST_F(Menu3dTest, TheSelectedModelStepsOutAndBack) {
    KvCarousel* c = ring(3, 30.0f);
    ASSERT_NE(c, nullptr);
    KvCarouselSet(c, kvCAROUSELSPIN, 0, 0.0f);
    ASSERT_EQ(KvCarouselSet(c, kvCAROUSELRAISE, 0, 3.0f), 1);
    KvCarouselRender(c, 0.5f);
    // Slot 0 is the selected one although nothing was selected. It moves out at 3 units per
    // second: half a second adds 1.5 to the radius of 100, and the next half completes the raise
    // of 3.
    EXPECT_NEAR(distance(c->slotMatrix[0]->pos), 101.5f, 1e-3f);
    KvCarouselRender(c, 0.5f);
    EXPECT_NEAR(distance(c->slotMatrix[0]->pos), 103.0f, 1e-3f);
    KvCarouselRender(c, 0.5f);  // stays out
    EXPECT_NEAR(distance(c->slotMatrix[0]->pos), 103.0f, 1e-3f);
    KvCarouselSet(c, kvCAROUSELSELECT, 1, 0.0f);
    // One frame moves both models: slot 0 goes back to the ring while slot 1 steps out, each over
    // the full 3 units.
    KvCarouselRender(c, 1.0f);
    EXPECT_NEAR(distance(c->slotMatrix[0]->pos), 100.0f, 1e-3f);
    EXPECT_NEAR(distance(c->slotMatrix[1]->pos), 103.0f, 1e-3f);
    KvCarouselDestroy(c);
}

TEST_F(Menu3dTest, CommandsRefuseWhatTheyCannotDo) {
    KvCarousel* c = ring(2, 10.0f);
    ASSERT_NE(c, nullptr);
    int32_t i = 0;
    float v = 0.0f;
    // Some commands work in one direction only: Get refuses the far clip and the offset, and Set
    // refuses the clump.
    EXPECT_EQ(KvCarouselGet(c, kvCAROUSELFARCLIP, &i, &v), 0);
    EXPECT_EQ(KvCarouselGet(c, kvCAROUSELOFFSET, &i, &v), 0);
    EXPECT_EQ(KvCarouselSet(c, kvCAROUSELCLUMP, 0, 0.0f), 0);
    // 0 and 13 lie just outside the command range of 1 to 12.
    EXPECT_EQ(KvCarouselSet(c, 0, 0, 1.0f), 0);
    EXPECT_EQ(KvCarouselSet(c, 13, 0, 1.0f), 0);
    EXPECT_EQ(KvCarouselSet(c, kvCAROUSELRADIUS, 0, 0.0f), 0);
    EXPECT_EQ(KvCarouselSet(c, kvCAROUSELRADIUS, 0, -5.0f), 0);
    // With two models the valid slots are 0 and 1, so 2 and -1 are the nearest bad indices on
    // either side.
    EXPECT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, 2, 1.0f), 0);
    EXPECT_EQ(KvCarouselSet(c, kvCAROUSELSELECT, -1, 1.0f), 0);
    EXPECT_EQ(KvCarouselSet(nullptr, kvCAROUSELSPIN, 0, 1.0f), 0);
    // A float command needs the value pointer, even when integer is given; the next call shows
    // that integer may be null for it.
    EXPECT_EQ(KvCarouselGet(c, kvCAROUSELRADIUS, &i, nullptr), 0);
    ASSERT_EQ(KvCarouselGet(c, kvCAROUSELRADIUS, nullptr, &v), 1);
    // Also proves that the refused radii of 0 and -5 left the old one in place.
    EXPECT_EQ(v, 100.0f);
    EXPECT_EQ(KvCarouselGetClump(c, 1), c->model[1]);
    EXPECT_EQ(KvCarouselGetClump(c, 2), nullptr);

    KvCarousel* other = ring(3, 10.0f);
    EXPECT_EQ(KvCarouselCopyPose(c, other), 0);
    KvCarouselDestroy(other);
    EXPECT_EQ(KvCarouselCreate(nullptr, zRaster, 10.0f), nullptr);
    KvCarouselDestroy(c);
}

TEST_F(Menu3dTest, AFullRingRefusesAndAnEmptyOneStaysStill) {
    // 40 slots at 5 degrees span 195 degrees from first to last, so the full ring does not wrap
    // onto itself.
    KvCarousel* c = ring(kvCAROUSELMAXSLOTS, 5.0f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, kvCAROUSELMAXSLOTS);
    BaClump* extra = clump();
    EXPECT_EQ(KvCarouselAddClump(c, extra, nullptr), -1);
    EXPECT_EQ(c->count, kvCAROUSELMAXSLOTS);
    // A refused clump must not have been put into the carousel's world, since the caller still
    // owns it and will destroy it.
    EXPECT_EQ(BaClumpGetWorld(extra), nullptr);
    EXPECT_EQ(KvCarouselAddFile(c, "x\\y.dff", 0, nullptr, 0.0f), -1);
    KvCarouselDestroy(c);

    KvCarousel* empty = KvCarouselCreate(raster, zRaster, 10.0f);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(_kvCarouselSelectedAngle(empty), 0.0f);
    EXPECT_EQ(KvCarouselRender(empty, 0.1f), 1);
    KvCarouselDestroy(empty);
}

TEST_F(Menu3dTest, AFailedReadPutsTheImagePathBack) {
    KvCarousel* c = ring(1, 5.0f);
    BaImageSetPath("kept\\");
    EXPECT_EQ(KvCarouselAddFile(c, "models\\none.dff", 0, nullptr, 0.0f), -1);
    // With no image folder given, the model's own folder serves for the read, so the previous path
    // has to be restored on the failure path too.
    EXPECT_STREQ(BaImageGetPath(), "kept\\");
    EXPECT_EQ(c->count, 1);
    char f[64];
    // A backslash that ends the name does not count as a separator: "ab\" gives ".\", while "\c"
    // gives "\".
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"a\\b\\c.dff", "a\\b\\"}, {"c.dff", ".\\"}, {"x", ".\\"}, {"ab\\", ".\\"}, {"\\c", "\\"}};
    for (const auto& t : cases) {
        _kvPathFolder(t.name, f, sizeof f);
        EXPECT_STREQ(f, t.folder) << t.name;
    }
    KvCarouselDestroy(c);
}

TEST_F(Menu3dTest, ReadModelsAreCentredAndLoseTheirBeam) {
    // A body box from y 1 to 2 and x 3 to 5 on the root frame, with or
    // without a small part far ahead on a child frame.
    const auto write = [&](const std::string& name, int32_t rootId, int32_t partId) {
        KtModelMesh body, cone;
        // Centre, then half extents: x 4 ± 1 gives 3 to 5 and y 1.5 ± 0.5 gives 1 to 2.
        body.Box({4.0f, 1.5f, 0.0f}, {1.0f, 0.5f, 0.5f});
        cone.Box({0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.2f});
        std::vector<KtModelPart> parts = {{rootId, {0, 0, 0}, KtModelGeometry({body}, {{200, 40, 40, 255}})}};
        if (partId) parts.push_back({partId, {0.0f, 0.0f, 20.0f}, KtModelGeometry({cone}, {{255, 255, 200, 255}})});
        return KtFileWrite(root + name, KtModelFile(KtModelClump(parts)));
    };
    ASSERT_TRUE(write("plain.dff", 1, 0));
    ASSERT_TRUE(write("beam.dff", 1, 6));
    // The root itself on the beam's id: not a beam, the model stays whole.
    ASSERT_TRUE(write("rootsix.dff", 6, 1));
    ASSERT_TRUE(write("rootsixalone.dff", 6, 0));
    KvCarousel* c = KvCarouselCreate(raster, zRaster, 150.0f);
    ASSERT_NE(c, nullptr);
    // The offset is minus the centre of the geometries' box, without frame positions: rootsix
    // spans x -0.2 to 5 and y -0.2 to 2, hence -2.4 and -0.9, and the part's z of 20 has no
    // effect. A child part with id 6 is the beam; it is gone before the box is taken, so x is -4,
    // and such a model keeps its height, so y is 0.
    const struct {
        const char* file;
        BaVector offset;
        int32_t atomics;
    } cases[] = {{"plain.dff", {-4.0f, -1.5f, 0.0f}, 1},
                 {"beam.dff", {-4.0f, 0.0f, 0.0f}, 1},
                 {"rootsix.dff", {-2.4f, -0.9f, 0.0f}, 2},
                 {"rootsixalone.dff", {-4.0f, -1.5f, 0.0f}, 1}};
    for (const auto& t : cases) {
        const int32_t k = KvCarouselAddFile(c, (root + t.file).c_str(), 0, nullptr, 0.0f);
        ASSERT_GE(k, 0) << t.file;
        EXPECT_EQ(c->owned[k], 1u);
        EXPECT_EQ(BaClumpGetNumAtomics(c->model[k]), t.atomics) << t.file;
        // One frame per atomic: removing the beam must take its frame along, not just its atomic.
        EXPECT_EQ(BaFrameCount(c->model[k]->frame), t.atomics) << t.file;
        // Read straight after the add, because the next centring overwrites the value.
        const BaVector o = _kvCarouselLastCentringOffset();
        EXPECT_NEAR(o.x, t.offset.x, 1e-4f) << t.file;
        EXPECT_NEAR(o.y, t.offset.y, 1e-4f) << t.file;
        EXPECT_NEAR(o.z, t.offset.z, 1e-4f) << t.file;
    }
    KvCarouselDestroy(c);  // the read models go with it
}

// ---------------------------------------------------------------- banner

struct BannerTest : Menu3dTest {
    // Writes a logo of one solid colour where KvBannerCreate looks for it, so it has to run before
    // the banner is created. The image only points at the pixels in the vector, which must live
    // until the write is done.
    void writeLogo() {
        folder.makeFolder("common");
        std::vector<uint32_t> pixels(16 * 16, 0xFF3080C0u);
        BaImage image{};
        image.width = 16;
        image.height = 16;
        image.depth = 32;
        image.stride = 16 * 4;
        image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        ASSERT_EQ(KtBmpWriteFile((root + "common/kvx.bmp").c_str(), &image), 1);
    }
};

TEST_F(BannerTest, WithoutTheLogoThereIsNoBanner) { EXPECT_EQ(KvBannerCreate(), nullptr); }

TEST_F(BannerTest, TheWaveFollowsTheClock) {
    writeLogo();
    KvBanner* b = KvBannerCreate();
    ASSERT_NE(b, nullptr);
    // 15 columns of 19 rows; vertex (column, row) is at column * 19 + row, with three floats each.
    EXPECT_EQ(b->vertexCount, 285);
    // Rest positions: first row at x = 32, last at exactly -32; columns from y = 24 to -24.
    EXPECT_EQ(b->positions[0], 32.0f);
    EXPECT_EQ(b->positions[1], 24.0f);
    EXPECT_EQ(b->positions[3 * 18], -32.0f);
    EXPECT_EQ(b->positions[3 * (14 * 19) + 1], -24.0f);

    _kvBannerWave(b, 0);
    // Column 7 lies at y = 0; its row 9 at x = 0.
    const float* column = b->positions + 3 * (7 * 19);
    EXPECT_NEAR(column[1], 0.0f, 1e-5f);
    EXPECT_NEAR(column[3 * 9 + 0], 0.0f, 1e-5f);
    EXPECT_NEAR(column[3 * 9 + 2], 0.0f, 1e-5f);
    // This is z of row 0, at x = 32. The sine's phase is 9 there and 0 at row 9, the middle, where
    // z is 0.
    EXPECT_NEAR(column[2], 1.7f * std::sin(9.0f), 1e-5f);

    // A copy, because each wave call rewrites the positions in place.
    std::vector<float> shape(b->positions, b->positions + 3 * 285);
    // A whole period added to the clock has to give exactly the same shape, which also shows that
    // a wave depends on the clock alone and not on the previous shape.
    _kvBannerWave(b, 1234 + kvBANNERCLOCKPERIOD);
    std::vector<float> later(b->positions, b->positions + 3 * 285);
    _kvBannerWave(b, 1234);
    EXPECT_EQ(std::vector<float>(b->positions, b->positions + 3 * 285), later);
    // Guards against a wave that never moves, for which the comparison above would hold as well.
    EXPECT_NE(later, shape);
    KvBannerDestroy(&b);
    EXPECT_EQ(b, nullptr);
}

TEST_F(BannerTest, ShadingAndTextureTiles) {
    const struct {
        float d;
        int32_t level;
    } greys[] = {{13.5f, 255}, {-1.75f, 0}, {0.0f, 30}, {1.0f, 50}, {-0.99f, 11}, {1e30f, 255}, {-1e30f, 0}, {std::nanf(""), 0}};
    for (const auto& g : greys) EXPECT_EQ(_kvBannerGreyLevel(g.d), g.level) << g.d;

    float u0, u1, v0, v1;
    // The first index picks the half in v and the second the third in u, so the texture is a grid
    // of 2 by 3 cells. On the outer edge at 0 a cell starts at 1/128 instead.
    _kvBannerCellUV(1, 2, &u0, &u1, &v0, &v1);
    EXPECT_FLOAT_EQ(u0, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(u1, 1.0f);
    EXPECT_FLOAT_EQ(v0, 0.5f);
    EXPECT_FLOAT_EQ(v1, 1.0f);
    _kvBannerCellUV(0, 0, &u0, &u1, &v0, &v1);
    EXPECT_FLOAT_EQ(u0, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(u1, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v0, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(v1, 0.5f);
}

TEST_F(BannerTest, RenderDrawsTheBannerThenTheMenus) {
    writeLogo();
    KvBanner* b = KvBannerCreate();
    ASSERT_NE(b, nullptr);
    // Static so that the lambda can count without a capture, and reset below because it keeps its
    // value when the test is repeated in one process.
    static int menus = 0;
    menus = 0;
    KvBannerSetMenusRender([] { ++menus; });
    KvBannerUpdate(b);
    KvBannerRender(b);
    // Removes the hook, so that later renders do not call into this test.
    KvBannerSetMenusRender(nullptr);
    EXPECT_EQ(menus, 1);
    // A flat banner in front of the camera: lit vertices are grey, not white.
    int lit = 0;
    // Only the low byte is examined: a white vertex has 0xFF there, so anything else counts as
    // shaded.
    for (const BaClipVertex& v : b->clipData)
        if ((v.screen.colour & 0xFFu) != 0xFFu) ++lit;
    EXPECT_GT(lit, 200);
    KvBannerDestroy(&b);
}

}  // namespace
