/*
 * Exercises rectangle clipping and the raster copies into the current render target, pixel by
 * pixel. The clip tests call the two clip functions directly with tables of rectangles. The blit
 * tests start the device, paint the back buffer one background value, select a target and copy
 * small pictures whose words show which source pixel arrived where. Copies run through both the
 * display's blitter and the software path, so the same clipping and keying rules are checked on
 * each. The copies answer 1 even when nothing is drawn, so the pixels read back carry the real
 * result.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

// This and PrintTo stand at global scope because gtest finds them by argument-dependent lookup on
// BaRect, which would not look into the unnamed namespace below.
static bool operator==(const BaRect& a, const BaRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

static void PrintTo(const BaRect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

using d3dtest::Pixel;
using d3dtest::Raster;
using d3dtest::SetPixel;
using d3dtest::VideoMemoryTextures;

// ---------------------------------------------------------------- clipping

TEST(D3DClipTest, UnscaledCutsBothRectangles) {
    const BaRect screen{0, 0, 640, 480};
    // For unscaled copies one pixel cut from the destination costs one source pixel: x = -10 with
    // width 32 leaves source x 10, width 22. Rows with left 0 give no expected rectangles.
    const struct {
        const char* name;
        BaRect destination, clip;
        int left;
        BaRect source, clipped;
    } cases[] = {
        {"inside", {10, 20, 32, 16}, screen, 1, {0, 0, 32, 16}, {10, 20, 32, 16}},
        {"half off the left", {-10, 20, 32, 16}, screen, 1, {10, 0, 22, 16}, {0, 20, 22, 16}},
        {"off the top", {10, -5, 32, 16}, screen, 1, {0, 5, 32, 11}, {10, 0, 32, 11}},
        {"off the right", {620, 0, 32, 16}, screen, 1, {0, 0, 20, 16}, {620, 0, 20, 16}},
        {"off the bottom", {0, 470, 32, 16}, screen, 1, {0, 0, 32, 10}, {0, 470, 32, 10}},
        {"a corner of a small clip", {-4, -4, 8, 8}, {0, 0, 2, 2}, 1, {4, 4, 2, 2}, {0, 0, 2, 2}},
        {"an offset clip", {0, 0, 8, 8}, {5, 6, 10, 10}, 1, {5, 6, 3, 2}, {5, 6, 3, 2}},
        {"at the target's width", {640, 0, 32, 16}, screen, 0, {}, {}},
        {"wholly left", {-32, 0, 32, 16}, screen, 0, {}, {}},
        {"wholly below", {0, 480, 32, 16}, screen, 0, {}, {}},
        {"empty", {0, 0, 0, 16}, screen, 0, {}, {}},
        {"an empty clip", {0, 0, 8, 8}, {0, 0, 0, 0}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source starts at the destination's size, as an unscaled copy needs; both rectangles
        // are then cut in place.
        BaRect s{0, 0, c.destination.width, c.destination.height}, d = c.destination;
        ASSERT_EQ(_d3dClipRect(&s, &d, &c.clip), c.left);
        // After an answer of 0 the contents of the rectangles are not part of what is checked.
        if (!c.left) continue;
        EXPECT_EQ(s, c.source);
        EXPECT_EQ(d, c.clipped);
    }
}

TEST(D3DClipTest, ScaledMovesTheSourceInProportion) {
    const BaRect screen{0, 0, 640, 480};
    // Each side's cut is scaled to source pixels and rounded down by itself. In "both sides", 10
    // columns cut on the left cost 10 * 64 / 700 = 0 and 50 on the right cost 50 * 64 / 700 = 4,
    // so 60 source columns stay. Scaling the remaining width instead would give 640 * 64 / 700 =
    // 58.
    const struct {
        const char* name;
        BaRect destination;
        int left;
        BaRect source, clipped;
    } cases[] = {
        // A 64 x 32 source each time.
        {"inside", {10, 10, 128, 64}, 1, {0, 0, 64, 32}, {10, 10, 128, 64}},
        {"left 32 of 128 outside", {-32, 0, 128, 64}, 1, {16, 0, 48, 32}, {0, 0, 96, 64}},
        {"right 88 outside", {600, 0, 128, 64}, 1, {0, 0, 20, 32}, {600, 0, 40, 64}},
        {"top 16 outside", {0, -16, 128, 64}, 1, {0, 8, 64, 24}, {0, 0, 128, 48}},
        {"bottom 34 outside", {0, 450, 128, 64}, 1, {0, 0, 64, 15}, {0, 450, 128, 30}},
        {"both sides, rounded down", {-10, 0, 700, 64}, 1, {0, 0, 60, 32}, {0, 0, 640, 64}},
        {"one column left", {-127, 0, 128, 64}, 1, {63, 0, 1, 32}, {0, 0, 1, 64}},
        {"shrunk", {0, 0, 16, 8}, 1, {0, 0, 64, 32}, {0, 0, 16, 8}},
        {"outside", {640, 0, 128, 64}, 0, {}, {}},
        {"empty", {0, 0, 0, 64}, 0, {}, {}},
        {"negative", {100, 100, -5, 64}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BaRect s{0, 0, 64, 32}, d = c.destination;
        ASSERT_EQ(_d3dClipRectScaled(&s, &d, &screen), c.left);
        if (!c.left) continue;
        EXPECT_EQ(s, c.source);
        EXPECT_EQ(d, c.clipped);
    }
    BaRect s{0, 0, 0, 32}, d{0, 0, 16, 16};
    EXPECT_EQ(_d3dClipRectScaled(&s, &d, &screen), 0) << "an empty source";
    // Products beyond 32 bits on the way.
    BaRect far{-2000000000, 0, 2100000000, 8};
    // The left cut is 2000000000 * 8 / 2100000000 = 7 source columns, with a product of
    // 16000000000 on the way. The right cut of 99999360 rounds down to 0, which leaves one source
    // column for all 640 pixels.
    s = BaRect{0, 0, 8, 8};
    ASSERT_EQ(_d3dClipRectScaled(&s, &far, &screen), 1);
    EXPECT_EQ(s, (BaRect{7, 0, 1, 8}));
    EXPECT_EQ(far, (BaRect{0, 0, 640, 8}));
}

// ---------------------------------------------------------------- copies

struct D3DBlitTest : d3dtest::DeviceTest {
    // Rows run from the top and words from the left, starting at (0, 0); pixels beyond the given
    // lists keep their value.
    void Fill(HvSurface* s, std::initializer_list<std::initializer_list<uint16_t>> rows) {
        int32_t y = 0;
        for (const auto& row : rows) {
            int32_t x = 0;
            for (uint16_t v : row) SetPixel(s, x++, y, v);
            ++y;
        }
    }
    // Reads the back buffer itself, so coordinates are the screen's even when the target is a view
    // with its own origin.
    uint16_t Back(int32_t x, int32_t y) { return Pixel(state->lpBackBuffer, x, y); }
    // The point is usually a temporary, which lives until the end of the full expression. Call
    // this inside the argument list of the copy; a stored result would dangle.
    static intptr_t At(const D3DPoint& p) { return reinterpret_cast<intptr_t>(&p); }
};

TEST_F(D3DBlitTest, TheTargetAndItsLostSurface) {
    Run();
    Raster back(640, 480, 2), off(8, 8, 0);
    D3DRaster placeholder{};
    // The flag is d3dRASTERNOSURFACE, and ext is null, so there is no surface whose loss could be
    // tested.
    placeholder.raster.privateFlags = 0x80;
    ASSERT_EQ(D3DRasterSetTarget(nullptr, &placeholder, 0), 1) << "the engine's empty record";
    EXPECT_EQ(state->pRenderTarget, &placeholder);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);
    EXPECT_EQ(state->pRenderTarget, back.get());

    HvSurfaceMarkLost(state->lpBackBuffer);
    EXPECT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 0);
    // Another target has to be in place before the refused call, or the pointer check below could
    // not tell a refusal from a success.
    ASSERT_EQ(D3DRasterSetTarget(nullptr, off.get(), 0), 1);
    EXPECT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 0);
    EXPECT_EQ(state->pRenderTarget, off.get()) << "the previous target stays";
    HvSurfaceMarkLost(off.surface());
    EXPECT_EQ(D3DRasterSetTarget(nullptr, off.get(), 0), 1) << "an off-screen raster is not tested";

    // A size of 0 makes a record without a surface, which is what sharing a region needs.
    Raster view(0, 0, 0);
    const BaRect area{3, 2, 4, 4};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), off.get(), reinterpret_cast<intptr_t>(&area)), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, view.get(), 0), 1);
    EXPECT_EQ(state->nTargetOriginX, 3);
    EXPECT_EQ(state->nTargetOriginY, 2);
    EXPECT_EQ(D3DRasterSetTarget(nullptr, nullptr, 0), 0);

    // The stop has to clear the target pointer; the clear that follows then finds no target and
    // answers 0.
    ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(state->pRenderTarget, nullptr) << "no target outlives the device";
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0), 0);
}

TEST_F(D3DBlitTest, OpaqueAndKeyedCopiesClipToTheTarget) {
    Run();
    Raster back(640, 480, 2), picture(4, 2, 0);
    Fill(picture.surface(), {{0xF800, 0x0000, 0x07E0, 0x001F}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}});
    // 0x1111 occurs nowhere in the picture, so reading it back means that no copy touched the
    // pixel.
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x1111), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);

    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({-2, 0})), 0), 1);
    EXPECT_EQ(Back(0, 0), 0x07E0) << "from source column 2";
    EXPECT_EQ(Back(1, 0), 0x001F);
    EXPECT_EQ(Back(2, 0), 0x1111);
    EXPECT_EQ(Back(0, 1), 0xFFFF);

    EXPECT_EQ(D3DRasterRenderMasked(picture.get(), reinterpret_cast<void*>(At({100, 100})), 0), 1);
    EXPECT_EQ(Back(100, 100), 0xF800);
    EXPECT_EQ(Back(101, 100), 0x1111) << "black is left out";
    EXPECT_EQ(Back(102, 100), 0x07E0);
    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({200, 100})), 0), 1);
    EXPECT_EQ(Back(201, 100), 0x0000) << "the opaque copy takes black too";

    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({640, 0})), 0), 1)
        << "wholly outside: nothing, and 1";
    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({638, 479})), 0), 1);
    EXPECT_EQ(Back(638, 479), 0xF800);
    EXPECT_EQ(Back(639, 479), 0x0000);

    // Into a view of the back buffer: its own coordinates and its own edges.
    Raster view(0, 0, 0);
    // The view covers x 300 to 349. A copy at its x = 48 has room for two of the four columns, at
    // 348 and 349.
    const BaRect area{300, 200, 50, 50};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), back.get(), reinterpret_cast<intptr_t>(&area)), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, view.get(), 0), 1);
    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({48, 0})), 0), 1);
    EXPECT_EQ(Back(348, 200), 0xF800);
    EXPECT_EQ(Back(349, 200), 0x0000);
    EXPECT_EQ(Back(350, 200), 0x1111) << "cut at the view's edge";

    // Nothing to copy or nowhere to copy to: still 1.
    EXPECT_EQ(D3DRasterRender(nullptr, reinterpret_cast<void*>(At({0, 0})), 0), 1);
    EXPECT_EQ(D3DRasterRender(picture.get(), nullptr, 0), 1);
    EXPECT_EQ(D3DRasterRenderScaledMasked(picture.get(), nullptr, 0), 1);
    // With ext null this target offers no surface to copy into.
    D3DRaster placeholder{};
    ASSERT_EQ(D3DRasterSetTarget(nullptr, &placeholder, 0), 1);
    EXPECT_EQ(D3DRasterRenderMasked(picture.get(), reinterpret_cast<void*>(At({0, 0})), 0), 1);
}

TEST_F(D3DBlitTest, SoftwareCopiesWhenTheBlitterRefuses) {
    Run();
    // A 4444 texture has another format than the back buffer and no key.
    Raster back(640, 480, 2), sprite(4, 4, 0x304);
    ASSERT_EQ(sprite.created, 1);
    // The rest of the test depends on this format: a texture in the display's own format could be
    // taken by the blitter.
    ASSERT_TRUE(HvFormatEqual(&sprite.surface()->format, &hvFormat4444));
    // The nonzero words all differ, so a value read back names its source pixel. The zeros at (1,
    // 0) and (2, 1) are the ones the keyed copies must skip.
    Fill(sprite.surface(), {{0x1000, 0x0000, 0x2000, 0x3000},
                            {0x4000, 0x5000, 0x0000, 0x6000},
                            {0x7000, 0x8000, 0x9000, 0xA000},
                            {0xB000, 0xC000, 0xD000, 0xE000}});
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x1111), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);

    EXPECT_EQ(D3DRasterRender(sprite.get(), reinterpret_cast<void*>(At({10, 10})), 0), 1);
    EXPECT_EQ(Back(10, 10), 0x1000) << "16-bit words as they stand";
    EXPECT_EQ(Back(11, 10), 0x0000);
    EXPECT_EQ(Back(13, 13), 0xE000);

    EXPECT_EQ(D3DRasterRenderMasked(sprite.get(), reinterpret_cast<void*>(At({20, 10})), 0), 1);
    EXPECT_EQ(Back(20, 10), 0x1000);
    EXPECT_EQ(Back(21, 10), 0x1111) << "0 is left out";
    EXPECT_EQ(Back(22, 11), 0x1111);
    EXPECT_EQ(Back(23, 11), 0x6000);
    EXPECT_EQ(Back(20, 9), 0x1111);

    // The scaled walk: destination pixel i takes source pixel floor(i * s / d).
    BaRect walks[] = {{100, 100, 3, 3}, {200, 100, 8, 8}, {300, 100, 5, 2}, {400, 100, 1, 7}};
    for (BaRect& rect : walks) {
        // A reference, not a copy: the checks below count on the call leaving the rectangle as it
        // was given.
        const BaRect& w = rect;
        SCOPED_TRACE(testing::Message() << w.width << " x " << w.height);
        EXPECT_EQ(D3DRasterRenderScaledMasked(sprite.get(), &rect, 0), 1);
        for (int32_t y = 0; y < w.height; ++y)
            for (int32_t x = 0; x < w.width; ++x) {
                // Multiplying before dividing gives the floor in integers; 4 / w.width first would
                // lose the fraction.
                const uint16_t source = Pixel(sprite.surface(), x * 4 / w.width, y * 4 / w.height);
                EXPECT_EQ(Back(w.x + x, w.y + y), source ? source : 0x1111) << x << ", " << y;
            }
    }

    // Cut at the left edge, the walk starts at the cut source column.
    BaRect cut{-4, 200, 8, 4};
    EXPECT_EQ(D3DRasterRenderScaledMasked(sprite.get(), &cut, 0), 1);
    EXPECT_EQ(Back(0, 200), 0x2000);
    EXPECT_EQ(Back(1, 200), 0x2000);
    EXPECT_EQ(Back(2, 200), 0x3000);
    EXPECT_EQ(Back(3, 200), 0x3000);
    EXPECT_EQ(Back(4, 200), 0x1111);
    EXPECT_EQ(Back(0, 201), 0x1111) << "source (2, 1) is 0";
    EXPECT_EQ(Back(2, 203), 0xE000);
}

TEST_F(D3DBlitTest, TheKeyTestOfADisplayWithAlpha) {
    Run();
    Raster back(640, 480, 2), sprite(2, 1, 0x304);
    // Both words are nonzero, so a plain test against 0 would pass both. Only the test of the top
    // bit separates them.
    Fill(sprite.surface(), {{0x7FFF, 0x8001}});
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x1111), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);
    EXPECT_EQ(_d3dBlitKeyPasses(0x0000), 0);
    EXPECT_EQ(_d3dBlitKeyPasses(0x7FFF), 1);

    const D3DSurfaceDesc saved = state->ddsdPrimary;
    // Only the description changes; the screen's surface keeps its format. The key test chooses
    // its rule from this description.
    state->ddsdPrimary.format = hvFormat1555;
    EXPECT_EQ(_d3dBlitKeyPasses(0x7FFF), 0) << "alpha bit clear";
    EXPECT_EQ(_d3dBlitKeyPasses(0x8000), 1);
    EXPECT_EQ(D3DRasterRenderMasked(sprite.get(), reinterpret_cast<void*>(At({0, 0})), 0), 1);
    // Put back before the pixels are read. The checks in between are EXPECTs, which do not leave
    // the function, so a failure cannot skip this line.
    state->ddsdPrimary = saved;
    EXPECT_EQ(Back(0, 0), 0x1111);
    EXPECT_EQ(Back(1, 0), 0x8001);
}

TEST_F(D3DBlitTest, ScaledBlitsByTheDisplayDevice) {
    Run();
    Raster back(640, 480, 2), picture(2, 2, 0);
    Fill(picture.surface(), {{0xF800, 0x0000}, {0x07E0, 0x001F}});
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x1111), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);
    BaRect rect{-2, 10, 8, 8};
    EXPECT_EQ(D3DRasterRenderScaledMasked(picture.get(), &rect, 0), 1);
    // Two destination columns cut cost no source column (2 x 2 / 8 rounds to
    // 0): the two source columns spread over the six left.
    EXPECT_EQ(Back(0, 10), 0xF800);
    // This pixel pins the rounding: in an uncut copy, source column 0 would end at x = 1. Here
    // each column covers three pixels, 0 to 2 and 3 to 5.
    EXPECT_EQ(Back(2, 10), 0xF800);
    EXPECT_EQ(Back(3, 10), 0x1111) << "black is keyed out";
    EXPECT_EQ(Back(0, 17), 0x07E0);
    EXPECT_EQ(Back(5, 17), 0x001F);
    EXPECT_EQ(Back(6, 10), 0x1111) << "nothing past the rectangle";
    EXPECT_EQ(Back(0, 18), 0x1111);
}

TEST_F(D3DBlitTest, ABlitIntoATextureReachesItsSurfaceOnly) {
    // Has to come before Run, since the device reads the caps when it starts.
    InstallCaps(VideoMemoryTextures);
    Run();
    Raster texture(8, 8, 0x204), picture(2, 2, 0);
    ASSERT_NE(texture.copy(), nullptr);
    Fill(picture.surface(), {{0xF800, 0xF800}, {0xF800, 0xF800}});
    ASSERT_EQ(D3DRasterSetTarget(nullptr, texture.get(), 0), 1);
    EXPECT_EQ(D3DRasterRender(picture.get(), reinterpret_cast<void*>(At({1, 1})), 0), 1);
    // Checked before the lock below, because the unlock after a write writes the copy over the
    // surface and would wipe out the blitted pixels.
    EXPECT_EQ(Pixel(texture.surface(), 1, 1), 0xF800);
    EXPECT_EQ(Pixel(texture.copy(), 1, 1), 0);

    // A target that cannot be locked ends the software copy: nothing, and 1.
    Raster sprite(2, 2, 0x304);
    SetPixel(sprite.surface(), 0, 0, 0x1234);
    void* pixels = nullptr;
    // The caller's lock is held across the copy, so the software path cannot get the target's
    // pixels.
    ASSERT_EQ(D3DRasterLock(&pixels, texture.get(), d3dLOCK_WRITE), 1);
    EXPECT_EQ(D3DRasterRender(sprite.get(), reinterpret_cast<void*>(At({4, 4})), 0), 1);
    ASSERT_EQ(D3DRasterUnlock(nullptr, texture.get(), 0), 1);
    EXPECT_EQ(Pixel(texture.surface(), 4, 4), 0);
    EXPECT_EQ(Pixel(texture.copy(), 4, 4), 0);
    // The failed copy must not leave its own lock on the source, or later locks of the sprite
    // would be affected.
    EXPECT_EQ(sprite.surface()->locked, 0) << "the source was unlocked again";
}

}  // namespace
