/*
 * Exercises the raster calls against a fixture device, from format checks and creation through
 * locks, shares and clears to destruction. Run brings up a device for the tests that need one,
 * after an optional choice of driver; one test opens and starts its drivers itself. Results are
 * judged by surfaces, reference counts and pixels, and the device's surface count, taken before
 * and after, shows whether something was left behind. The driver also decides whether a lock goes
 * to a texture's system-memory copy or to its surface, which is why the lock tests set the device
 * up differently.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using d3dtest::Driver;
using d3dtest::FailingMemory;
using d3dtest::Pixel;
using d3dtest::Raster;
using d3dtest::SetPixel;
using d3dtest::SetTextureFormats;
using d3dtest::VideoMemoryTextures;

// The two counters walk linked lists: Levels follows nextLevel from a surface, itself included, so
// no surface gives 0; ChainLength follows the device state's texture chain.
struct D3DRasterTest : d3dtest::DeviceTest {
    int32_t Levels(const HvSurface* s) {
        int32_t n = 0;
        for (; s; s = s->nextLevel) ++n;
        return n;
    }
    int32_t ChainLength() {
        int32_t n = 0;
        for (D3DTexChainElement* e = state->pTexChain; e; e = e->next) ++n;
        return n;
    }
};

// ---------------------------------------------------------------- format check

TEST_F(D3DRasterTest, FormatCheckByTypeAndDisplay) {
    // Flags hold the type in the low bits and the format byte in bits 8 to 15: 0x8104 is type 4
    // with byte 0x81, code 1 plus the mipmap bit. A refused row leaves its expected fields at
    // zero, since they are not compared.
    const struct {
        const char* name;
        const HvPixelFormat* display;
        int32_t depth;
        uint32_t flags;
        int ok;
        uint8_t type, privateFlags, formatByte;
    } cases[] = {
        {"off-screen, 565 display", &hvFormat565, 0, 0x000, 1, 0, 0, 0x02},
        {"off-screen, 555 display", &hvFormat555, 0, 0x000, 1, 0, 0, 0x01},
        {"off-screen 565 in 555", &hvFormat555, 0, 0x200, 0, 0, 0, 0},
        {"off-screen 565 in 565", &hvFormat565, 0, 0x200, 1, 0, 0, 0x02},
        {"off-screen 1555 in 565", &hvFormat565, 0, 0x100, 0, 0, 0, 0},
        {"type 3 in 555", &hvFormat555, 16, 0x103, 1, 3, 0, 0x01},
        {"z-buffer", &hvFormat565, 0, 0x001, 1, 1, 0, 0x07},
        {"z-buffer as z", &hvFormat565, 0, 0x701, 1, 1, 0, 0x07},
        {"z-buffer as 565", &hvFormat565, 0, 0x201, 0, 0, 0, 0},
        {"back buffer", &hvFormat555, 0, 0x002, 1, 2, 0, 0x02},
        {"back buffer 1555 in 565", &hvFormat565, 0, 0x102, 0, 0, 0, 0},
        {"back buffer 1555 in 555", &hvFormat555, 0, 0x102, 0, 0, 0, 0},
        {"texture 4444", &hvFormat565, 0, 0x304, 1, 4, 0, 0x03},
        {"texture default", &hvFormat565, 0, 0x004, 1, 4, 0, 0x01},
        {"texture 1555 mipmapped", &hvFormat565, 0, 0x8104, 1, 4, 0, 0x81},
        {"texture default mipmapped", &hvFormat565, 0, 0x8004, 1, 4, 0, 0x81},
        {"private flags kept", &hvFormat565, 0, 0x048, 1, 0, 0x48, 0x02},
        {"type 5 keeps its byte", &hvFormat565, 0, 0x505, 1, 5, 0, 0x33},
        {"depth 8", &hvFormat565, 8, 0x000, 0, 0, 0, 0},
        {"depth 32", &hvFormat565, 32, 0x004, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No device is started: the check reads only the display format, so the test writes it
        // straight into the device state.
        state->ddsdPrimary.format = *c.display;
        D3DRaster r{};
        r.raster.depth = c.depth;
        // 0x33 is a marker that the check must overwrite for types 0 to 4. The type 5 row expects
        // to find it still there.
        r.raster.formatCode = 0x33;
        ASSERT_EQ(D3DRasterSetFormat(nullptr, &r, c.flags), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.raster.depth, 16);
        EXPECT_EQ(r.raster.type, c.type);
        EXPECT_EQ(r.raster.privateFlags, c.privateFlags);
        EXPECT_EQ(r.raster.formatCode, c.formatByte);
    }
    state->ddsdPrimary = D3DSurfaceDesc{};
    EXPECT_EQ(D3DRasterSetFormat(nullptr, nullptr, 0), 0);
}

TEST_F(D3DRasterTest, IntegerLogarithm) {
    // Values between powers round down, 3 to 1 and 100 to 6. Zero and negatives give -1, and the
    // largest int32_t, 2^31 - 1, gives 30.
    const int32_t cases[][2] = {{0, -1}, {-8, -1}, {1, 0}, {2, 1}, {3, 1}, {64, 6}, {100, 6},
                                {256, 8}, {0x7FFFFFFF, 30}};
    for (const auto& c : cases) EXPECT_EQ(_d3dLog2(c[0]), c[1]) << c[0];
}

// ---------------------------------------------------------------- creation

TEST_F(D3DRasterTest, MipLevelsComeFromTheWidth) {
    Run();
    // The rows turn the size round: 256 by 64 has 9 levels, while 64 by 256 has 7, like 64 by 64.
    // Without flag 0x8000 there is a single level.
    const struct {
        int32_t width, height;
        uint32_t flags;
        int32_t levels;
    } cases[] = {
        {256, 64, 0x8204, 9}, {64, 64, 0x8204, 7}, {64, 256, 0x8204, 7},
        {1, 1, 0x8204, 1},    {64, 64, 0x0204, 1}, {32, 32, 0x8104, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " flags " << c.flags);
        Raster r(c.width, c.height, c.flags);
        ASSERT_EQ(r.created, 1);
        EXPECT_EQ(Levels(r.surface()), c.levels);
        EXPECT_EQ(Levels(r.copy()), c.levels);
        EXPECT_EQ(r->formatCode & 0x80, c.flags & 0x8000 ? 0x80 : 0);
    }
}

TEST_F(D3DRasterTest, EachTypeGetsItsSurface) {
    Run();
    Raster off(16, 8, 0);
    ASSERT_EQ(off.created, 1);
    ASSERT_NE(off.surface(), nullptr);
    EXPECT_EQ(off.surface()->kind, hvSURFACE_OFFSCREEN);
    EXPECT_EQ(off.surface()->memory, hvMEMORY_SYSTEM);
    EXPECT_TRUE(HvFormatEqual(&off.ext()->format->format, &hvFormat565));
    EXPECT_EQ(off.surface()->hasColourKey, 1) << "keyed on black";
    EXPECT_EQ(off.surface()->colourKey, 0u);
    EXPECT_EQ(off.copy(), nullptr);
    EXPECT_EQ(off->depth, 16);
    EXPECT_EQ(off->stride, off.surface()->pitch);
    EXPECT_EQ(off->formatCode, 0x02);
    EXPECT_EQ(off.ext()->textureHandle, 0u);

    Raster asked(16, 8, 0x80);
    ASSERT_EQ(asked.created, 1);
    EXPECT_EQ(asked.surface(), nullptr) << "no surface asked for";
    EXPECT_EQ(asked->privateFlags, 0x80);

    // Types 1 and 2 take the device's own surfaces. The 0x80 flag appears although it was not
    // asked for: it keeps destruction from releasing them.
    Raster z(640, 480, 1);
    ASSERT_EQ(z.created, 1);
    EXPECT_EQ(z.surface(), state->lpZBuffer);
    EXPECT_EQ(z->privateFlags, 0x80);
    EXPECT_EQ(z->depth, 0) << "the z-buffer's description is never recorded";

    Raster back(640, 480, 2);
    ASSERT_EQ(back.created, 1);
    EXPECT_EQ(back.surface(), state->lpBackBuffer);
    EXPECT_EQ(back->privateFlags, 0x80);
    EXPECT_EQ(back->depth, 16);
    EXPECT_EQ(back->stride, state->lpBackBuffer->pitch);
    EXPECT_TRUE(HvFormatEqual(&back.ext()->format->format, &hvFormat565));

    Raster texture(32, 32, 0x204);
    ASSERT_EQ(texture.created, 1);
    ASSERT_NE(texture.surface(), nullptr);
    EXPECT_EQ(texture.surface()->kind, hvSURFACE_TEXTURE);
    EXPECT_TRUE(HvFormatEqual(&texture.surface()->format, &hvFormat565));
    EXPECT_EQ(texture.surface()->hasColourKey, 1) << "565 has no alpha: keyed";
    ASSERT_NE(texture.copy(), nullptr);
    EXPECT_EQ(texture.copy()->memory, hvMEMORY_SYSTEM);
    EXPECT_EQ(texture.copy()->hasColourKey, 0);
    EXPECT_EQ(_d3dTextureFromHandle(state->lpDevice, texture.ext()->textureHandle),
              texture.surface());
    EXPECT_EQ(_d3dRasterGetTextureHandle(texture.get()), texture.ext()->textureHandle);
    // This is the first texture, so the length of 1 also shows that the off-screen, z-buffer and
    // back buffer rasters stayed off the chain.
    ASSERT_EQ(ChainLength(), 1);
    EXPECT_EQ(state->pTexChain->ext, texture.ext());
    EXPECT_EQ(state->pTexChain->surface, texture.surface());

    Raster alpha(32, 32, 0x104);
    ASSERT_EQ(alpha.created, 1);
    EXPECT_TRUE(HvFormatEqual(&alpha.surface()->format, &hvFormat1555));
    EXPECT_EQ(alpha.surface()->hasColourKey, 0) << "alpha carries the transparency";
    EXPECT_EQ(ChainLength(), 2);

    // A texture of no size gets neither surface nor handle and does not join the chain, so the
    // length stays at 2.
    Raster empty(0, 0, 4);
    ASSERT_EQ(empty.created, 1);
    EXPECT_EQ(empty.surface(), nullptr);
    EXPECT_EQ(empty->privateFlags, 0x80);
    EXPECT_EQ(empty->depth, 16);
    EXPECT_EQ(empty->stride, 0);
    EXPECT_EQ(ChainLength(), 2);

    // A type without a case of its own in the creation succeeds with no surface.
    Raster other(8, 8, 6);
    ASSERT_EQ(other.created, 1);
    EXPECT_EQ(other.surface(), nullptr);
}

TEST_F(D3DRasterTest, TextureFormatsFallBackToTheDefault) {
    // Driver 0 offers 565 and 1555 but no 4444; driver 1 offers only modulate blending, so its
    // alpha formats are not used. The rows say which driver they belong to.
    Install({Driver("No 4444", "", 0,
                    [](HvCaps& c) { SetTextureFormats(c, {hvFormat565, hvFormat1555}); }),
             Driver("No alpha blending", "", 1,
                    [](HvCaps& c) { c.textureBlend = hvTBLEND_MODULATE; })});
    const struct {
        int32_t driver;
        uint32_t flags;
        const HvPixelFormat* format;
        // The byte left on the raster: a format that was found keeps its code, while a fallback
        // keeps only the mipmap bit, so 0x8304 ends as 0x80.
        uint8_t formatByte;
    } cases[] = {
        {0, 0x8304, &hvFormat565, 0x80},  // 4444 not offered: default, mipmaps kept
        {0, 0x0104, &hvFormat1555, 0x01},
        {0, 0x0204, &hvFormat565, 0x02},
        {0, 0x0004, &hvFormat565, 0x00},
        {1, 0x0104, &hvFormat565, 0x00},  // alpha formats dropped without alpha blending
        {1, 0x0304, &hvFormat565, 0x00},
    };
    ASSERT_EQ(Open(), 1u);
    // Each driver is selected, started and stopped in turn, and the rasters of a pass go out of
    // scope before the stop.
    for (int32_t driver : {0, 1}) {
        ASSERT_EQ(D3DRequest(baDEVICESETDRIVER, nullptr, nullptr, driver), 1u);
        ASSERT_EQ(Start(), 1u);
        for (const auto& c : cases) {
            if (c.driver != driver) continue;
            SCOPED_TRACE(testing::Message() << "driver " << driver << " flags " << c.flags);
            Raster r(16, 16, c.flags);
            ASSERT_EQ(r.created, 1);
            EXPECT_TRUE(HvFormatEqual(&r.surface()->format, c.format));
            EXPECT_EQ(r->formatCode, c.formatByte);
        }
        D3DRequest(baDEVICESTOP, nullptr, nullptr, 0);
    }
}

TEST_F(D3DRasterTest, RefusedCreationsLeaveNothing) {
    {
        // Run has not been called, so there is no display device for an off-screen surface and no
        // 3D device for a texture.
        Raster early(8, 8, 0);
        EXPECT_EQ(early.created, 0) << "no display device yet";
        EXPECT_EQ(early.ext(), nullptr);
        Raster texture(8, 8, 4);
        EXPECT_EQ(texture.created, 0);
    }
    Run();
    // Counted after Run, so the device's own surfaces are part of the baseline.
    const int32_t surfaces = HvDeviceSurfaceCount(state->lpDD);
    {
        Raster big(512, 512, 0x204);
        EXPECT_EQ(big.created, 0) << "beyond the largest texture";
        EXPECT_EQ(big.ext(), nullptr);
        Raster odd(48, 48, 0x204);
        EXPECT_EQ(odd.created, 0) << "not a power of two";
        Raster negative(-1, 8, 0);
        EXPECT_EQ(negative.created, 0);
        // The fourth argument is the depth: 24 is neither 0 nor 16, so the format check refuses it
        // before anything is allocated.
        Raster deep(8, 8, 0, 24);
        EXPECT_EQ(deep.created, 0);
    }
    // Creation allocates two records, the extension and then its pixel format. Each pass makes one
    // of them fail, and the one that was made must be freed.
    for (int32_t failing : {1, 2}) {
        FailingMemory memory(failing);
        Raster r(8, 8, 0x204);
        EXPECT_EQ(r.created, 0) << "allocation " << failing;
        EXPECT_EQ(r.ext(), nullptr);
    }
    EXPECT_EQ(HvDeviceSurfaceCount(state->lpDD), surfaces);
    EXPECT_EQ(ChainLength(), 0);
}

TEST_F(D3DRasterTest, ATextureWhoseCopyCannotBeMadeIsRefused) {
    // With textures in video memory and no system memory, the texture surface can be made but its
    // copy cannot, which reaches the step that has to release the first surface.
    InstallCaps([](HvCaps& c) {
        VideoMemoryTextures(c);
        c.systemMemory = 0;
    });
    Run();
    const int32_t surfaces = HvDeviceSurfaceCount(state->lpDD);
    Raster r(8, 8, 0x204);
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(r.ext(), nullptr);
    EXPECT_EQ(HvDeviceSurfaceCount(state->lpDD), surfaces) << "the video surface went too";
    EXPECT_EQ(ChainLength(), 0);
}

// ---------------------------------------------------------------- destruction

TEST_F(D3DRasterTest, DestroyUnbindsAndLeavesTheChain) {
    Run();
    const int32_t surfaces = HvDeviceSurfaceCount(state->lpDD);
    Raster first(16, 16, 0x204), second(16, 16, 0x204);
    ASSERT_EQ(first.created + second.created, 2);
    ASSERT_EQ(ChainLength(), 2);
    // The first texture is both bound and the render target, so its destruction has to clear both
    // references and the texture handle set in the 3D device.
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(first.get())),
              1);
    ASSERT_NE(DeviceState(d3dSTATE_TEXTUREHANDLE), 0u);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, first.get(), 0), 1);

    ASSERT_EQ(D3DRasterDestroy(nullptr, first.get(), 0), 1);
    EXPECT_EQ(state->renderStates.pTextureRaster, nullptr);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), 0u) << "the 3D device has no texture";
    EXPECT_EQ(state->pRenderTarget, nullptr);
    EXPECT_EQ(first.ext(), nullptr);
    EXPECT_EQ(first->width, 0);
    EXPECT_EQ(first->height, 0);
    EXPECT_EQ(first->stride, 0);
    EXPECT_EQ(first->type, 0);
    ASSERT_EQ(ChainLength(), 1);
    EXPECT_EQ(state->pTexChain->ext, second.ext());

    // A texture that is not bound leaves the binding alone.
    ASSERT_EQ(
        D3DRenderStateSet(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(second.get())), 1);
    Raster third(8, 8, 0x204);
    ASSERT_EQ(D3DRasterDestroy(nullptr, third.get(), 0), 1);
    EXPECT_EQ(state->renderStates.pTextureRaster, second.get());
    // The second texture is still bound when it goes. After it no texture is left, and the surface
    // count must equal the one taken before the first.
    EXPECT_EQ(D3DRasterDestroy(nullptr, second.get(), 0), 1);
    EXPECT_EQ(HvDeviceSurfaceCount(state->lpDD), surfaces) << "surfaces and handles given back";
    EXPECT_EQ(ChainLength(), 0);
    EXPECT_EQ(D3DRasterDestroy(nullptr, nullptr, 0), 0);
}

// ---------------------------------------------------------------- locks

TEST_F(D3DRasterTest, UnlockCopiesBackByLockMode) {
    // Textures in video memory make the device need copies, so locks return the copy and the
    // unlock decides what reaches the surface.
    InstallCaps(VideoMemoryTextures);
    Run();
    const struct {
        uint32_t mode;
        bool reachesSurface;
    } cases[] = {{d3dLOCK_WRITE, true}, {d3dLOCK_READ, false}, {d3dLOCK_READWRITE, true},
                 {d3dLOCK_INTERNAL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Raster r(8, 8, 0x204);
        ASSERT_EQ(r.created, 1);
        ASSERT_NE(r.copy(), nullptr);
        EXPECT_EQ(r.surface()->memory, hvMEMORY_VIDEO);
        void* pixels = nullptr;
        ASSERT_EQ(D3DRasterLock(&pixels, r.get(), c.mode), 1);
        EXPECT_EQ(pixels, r.copy()->pixels) << "edits go to the copy";
        EXPECT_EQ(r->deviceWord, reinterpret_cast<uintptr_t>(pixels));
        EXPECT_EQ(r.get()->lockMode, c.mode);
        EXPECT_EQ(r->stride, r.copy()->pitch);
        const uint16_t v = 0x1234;
        std::memcpy(static_cast<uint8_t*>(pixels) + 3 * r->stride + 5 * 2, &v, 2);
        ASSERT_EQ(D3DRasterUnlock(nullptr, r.get(), 0), 1);
        EXPECT_EQ(r->deviceWord, 0u);
        EXPECT_EQ(r.get()->lockMode, 0u);
        // The copy keeps the value in every mode; the surface shows it only after the two write
        // modes and otherwise still reads 0.
        EXPECT_EQ(Pixel(r.copy(), 5, 3), v);
        EXPECT_EQ(Pixel(r.surface(), 5, 3), c.reachesSurface ? v : 0);
    }
}

TEST_F(D3DRasterTest, ASubRasterWritesBackItsOwnArea) {
    InstallCaps(VideoMemoryTextures);
    Run();
    // The view is created empty because only a raster without a surface of its own can take a
    // region.
    Raster parent(16, 16, 0x204), view(0, 0, 0);
    ASSERT_EQ(parent.created + view.created, 2);
    const BaRect area{6, 4, 3, 2};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), parent.get(), reinterpret_cast<intptr_t>(&area)), 1);
    EXPECT_EQ(view.get()->origin, (6u << 16) | 4u);

    void* pixels = nullptr;
    ASSERT_EQ(D3DRasterLock(&pixels, view.get(), d3dLOCK_WRITE), 1);
    EXPECT_EQ(pixels, parent.copy()->pixels + 4 * parent.copy()->pitch + 6 * 2);
    auto* p = static_cast<uint8_t*>(pixels);
    const uint16_t a = 0xABCD, b = 0x4321;
    std::memcpy(p, &a, 2);                                  // the view's (0, 0)
    // The view's (2, 1) is the surface's (6 + 2, 4 + 1) = (8, 5), the last pixel of the 3 by 2
    // area.
    std::memcpy(p + size_t(view->stride) + 2 * 2, &b, 2);   // the view's (2, 1)
    ASSERT_EQ(D3DRasterUnlock(nullptr, view.get(), 0), 1);
    EXPECT_EQ(Pixel(parent.surface(), 6, 4), a) << "written back where it was made";
    EXPECT_EQ(Pixel(parent.surface(), 8, 5), b);
    EXPECT_EQ(Pixel(parent.surface(), 0, 0), 0);

    // Only the view's rectangle goes back: the parent's copy elsewhere does not.
    SetPixel(parent.copy(), 0, 0, 0x7777);
    // The lock writes nothing, yet its unlock blits the view's area. Pixel (0, 0) lies outside, so
    // the 0x7777 in the parent's copy must not reach the surface.
    ASSERT_EQ(D3DRasterLock(&pixels, view.get(), d3dLOCK_WRITE), 1);
    ASSERT_EQ(D3DRasterUnlock(nullptr, view.get(), 0), 1);
    EXPECT_EQ(Pixel(parent.surface(), 0, 0), 0);
}

TEST_F(D3DRasterTest, LocksOfTheSurfaceAndTheirFailures) {
    Run();
    Raster texture(8, 8, 0x204), empty(0, 0, 0);
    void* pixels = nullptr;
    ASSERT_EQ(D3DRasterLock(&pixels, texture.get(), d3dLOCK_WRITE), 1);
    EXPECT_EQ(pixels, texture.surface()->pixels) << "a device that textures from system memory";
    // The failed second lock must leave the first intact: D3DRasterGetPixels below still reports
    // its address.
    EXPECT_EQ(D3DRasterLock(&pixels, texture.get(), d3dLOCK_WRITE), 0) << "locked already";
    void* out[2] = {};
    ASSERT_EQ(D3DRasterGetPixels(out, texture.get(), 0), 1);
    EXPECT_EQ(out[0], texture.get());
    EXPECT_EQ(out[1], pixels);
    ASSERT_EQ(D3DRasterUnlock(nullptr, texture.get(), 0), 1);
    EXPECT_EQ(D3DRasterUnlock(nullptr, texture.get(), 0), 0) << "not locked";

    EXPECT_EQ(D3DRasterLock(&pixels, empty.get(), d3dLOCK_WRITE), 0) << "no surface";
    EXPECT_EQ(empty->deviceWord, 0u);
    // A lost surface cannot be locked, and the failed attempt must leave the lock mode at the 0
    // the last unlock set.
    HvSurfaceMarkLost(texture.surface());
    EXPECT_EQ(D3DRasterLock(&pixels, texture.get(), d3dLOCK_WRITE), 0) << "lost";
    EXPECT_EQ(texture.get()->lockMode, 0u);
    EXPECT_EQ(D3DRasterLock(nullptr, texture.get(), 1), 0);
    EXPECT_EQ(D3DRasterGetPixels(nullptr, texture.get(), 0), 0);
}

// ---------------------------------------------------------------- sub-rasters

TEST_F(D3DRasterTest, SharingARegion) {
    Run();
    Raster parent(32, 16, 0), view(0, 0, 0), inner(0, 0, 0);
    ASSERT_EQ(parent.created + view.created + inner.created, 3);
    // Later counts are compared with this one, so the test does not depend on how many references
    // a new surface starts with.
    const int32_t refs = parent.surface()->refCount;
    const BaRect area{8, 2, 10, 6};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), parent.get(), reinterpret_cast<intptr_t>(&area)), 1);
    EXPECT_EQ(view->width, 10);
    EXPECT_EQ(view->height, 6);
    EXPECT_EQ(view->stride, parent->stride);
    EXPECT_EQ(view->depth, 16);
    EXPECT_EQ(view->type, parent->type);
    EXPECT_EQ(view->formatCode, parent->formatCode);
    EXPECT_EQ(view->privateFlags, 0x80);
    EXPECT_EQ(view.surface(), parent.surface());
    EXPECT_EQ(parent.surface()->refCount, refs + 1);
    EXPECT_EQ(view.ext()->format, parent.ext()->format);
    // One reference is the parent's and one the view's; the format record is shared, not copied.
    EXPECT_EQ(parent.ext()->format->refCount, 2);

    // A view of the view adds the origins.
    const BaRect corner{1, 3, 2, 2};
    ASSERT_EQ(D3DRasterShareRegion(inner.get(), view.get(), reinterpret_cast<intptr_t>(&corner)), 1);
    // The view starts at (8, 2) and the corner at (1, 3) within it, so the inner view starts at
    // (9, 5) on the parent's surface.
    EXPECT_EQ(inner.get()->origin, (9u << 16) | 5u);
    void* pixels = nullptr;
    ASSERT_EQ(D3DRasterLock(&pixels, inner.get(), d3dLOCK_WRITE), 1);
    EXPECT_EQ(pixels, parent.surface()->pixels + 5 * parent.surface()->pitch + 9 * 2);
    ASSERT_EQ(D3DRasterUnlock(nullptr, inner.get(), 0), 1);

    // Sharing again gives the first share's references back.
    Raster other(8, 8, 0);
    const BaRect all{0, 0, 8, 8};
    ASSERT_EQ(D3DRasterShareRegion(inner.get(), other.get(), reinterpret_cast<intptr_t>(&all)), 1);
    // With both views the count was refs + 2; moving the inner one to another parent leaves only
    // the outer view's reference.
    EXPECT_EQ(parent.surface()->refCount, refs + 1);
    EXPECT_EQ(inner.get()->origin, 0u);

    // On the 32 by 16 parent, x 30 plus 4 is 34 and y 10 plus 8 is 18, each past the edge.
    const struct {
        const char* name;
        BaRect rect;
    } outside[] = {{"past the right", {30, 0, 4, 4}}, {"past the bottom", {0, 10, 4, 8}},
                   {"negative x", {-1, 0, 4, 4}},     {"negative size", {0, 0, -1, 4}}};
    Raster spare(0, 0, 0);
    for (const auto& c : outside) {
        EXPECT_EQ(D3DRasterShareRegion(spare.get(), parent.get(), reinterpret_cast<intptr_t>(&c.rect)),
                  0)
            << c.name;
    }
    EXPECT_EQ(D3DRasterShareRegion(other.get(), parent.get(), reinterpret_cast<intptr_t>(&area)), 0)
        << "a raster with its own surface";
    EXPECT_EQ(D3DRasterShareRegion(spare.get(), spare.get(), reinterpret_cast<intptr_t>(&area)), 0);
    EXPECT_EQ(D3DRasterShareRegion(spare.get(), parent.get(), 0), 0);

    // The parent may go first: the views keep its surface.
    ASSERT_EQ(D3DRasterDestroy(nullptr, parent.get(), 0), 1);
    // Locking and writing after the parent is gone shows that the view's own reference keeps the
    // surface alive.
    ASSERT_EQ(D3DRasterLock(&pixels, view.get(), d3dLOCK_WRITE), 1);
    std::memset(pixels, 0xFF, 2);
    ASSERT_EQ(D3DRasterUnlock(nullptr, view.get(), 0), 1);
}

// ---------------------------------------------------------------- clears

TEST_F(D3DRasterTest, ClearsByTargetType) {
    Run();
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0x1234), 0) << "no target";

    Raster z(640, 480, 1);
    // The fill gives the z-buffer another value first, so 0xFFFF can only come from the clear.
    ASSERT_EQ(HvFill(state->lpZBuffer, nullptr, 0x1000), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, z.get(), 0), 1);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0x1234), 1);
    EXPECT_EQ(Pixel(state->lpZBuffer, 0, 0), 0xFFFF) << "far, whatever the value";
    EXPECT_EQ(Pixel(state->lpZBuffer, 639, 479), 0xFFFF);

    Raster back(640, 480, 2);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, back.get(), 0), 1);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0x07E0), 1);
    EXPECT_EQ(Pixel(state->lpBackBuffer, 320, 200), 0x07E0);
    // 600 + 100 is cut to 640 and 470 + 100 to 480, so a 40 by 10 block is filled and x 599 keeps
    // the earlier colour.
    BaRect part{600, 470, 100, 100};  // cut at the corner
    EXPECT_EQ(D3DRasterClearRect(nullptr, &part, 0x001F), 1);
    EXPECT_EQ(Pixel(state->lpBackBuffer, 639, 479), 0x001F);
    EXPECT_EQ(Pixel(state->lpBackBuffer, 599, 479), 0x07E0);

    Raster off(8, 8, 0);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, off.get(), 0), 1);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0xF800), 1);
    EXPECT_EQ(Pixel(off.surface(), 7, 7), 0xF800);

    // A view of the off-screen raster clears its own area only.
    Raster view(0, 0, 0);
    const BaRect area{2, 3, 4, 2};
    ASSERT_EQ(D3DRasterShareRegion(view.get(), off.get(), reinterpret_cast<intptr_t>(&area)), 1);
    ASSERT_EQ(D3DRasterSetTarget(nullptr, view.get(), 0), 1);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0x0001), 1);
    // All 64 pixels are compared: the view covers x 2 to 5 and y 3 to 4.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(Pixel(off.surface(), x, y), inside ? 0x0001 : 0xF800) << x << ", " << y;
        }

    // A raster that cannot be locked is not cleared, and the clear succeeds.
    ASSERT_EQ(D3DRasterSetTarget(nullptr, off.get(), 0), 1);
    void* pixels = nullptr;
    ASSERT_EQ(D3DRasterLock(&pixels, off.get(), d3dLOCK_WRITE), 1);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0x0000), 1);
    ASSERT_EQ(D3DRasterUnlock(nullptr, off.get(), 0), 1);
    EXPECT_EQ(Pixel(off.surface(), 0, 0), 0xF800);

    // A lost back buffer or z-buffer fails the clear.
    ASSERT_EQ(D3DRasterSetTarget(nullptr, z.get(), 0), 1);
    HvSurfaceMarkLost(state->lpZBuffer);
    EXPECT_EQ(D3DRasterClear(nullptr, nullptr, 0), 0);
}

}  // namespace
