/*
 * Tests how surfaces are described, chained, locked, charged to memory, given z-buffers, lost and
 * restored. Most work on the device and the Make helper that come with the fixture, while tests
 * that need a special driver or a particular device lifetime create their own. Return values of
 * release and the device's surface count serve as evidence of who still holds what. Pixels are
 * read back to tell a cleared, a filled and a restored surface apart.
 */
#include "host/video/testing/video_fixture.h"
#include "host/video/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using hvtest::Get;
using hvtest::Offscreen;
using hvtest::Put;
using hvtest::Texture;

struct SurfaceTest : hvtest::DeviceTest {};

// Each row differs from a sound request in the point its name gives, and the accepted rows also
// show which memory the default turns into.
TEST_F(SurfaceTest, DescriptionsAreCheckedAndCompleted) {
    struct Case {
        const char* name;
        HvSurfaceDesc desc;
        bool made;
        uint32_t memory; // when made
    };
    // Zero bits asks for the default: the display format for an offscreen surface, the first
    // listed format for a texture.
    const HvPixelFormat none{};
    HvSurfaceDesc z{};
    z.kind = hvSURFACE_ZBUFFER;
    z.width = 64;
    z.height = 32;
    HvSurfaceDesc back{};
    // Its size is sound, so the refusal comes from the kind: back buffers are made only along with
    // a primary.
    back.kind = hvSURFACE_BACKBUFFER;
    back.width = back.height = 8;
    HvSurfaceDesc nonlocal = Texture(128, 128, hvFormat565);
    nonlocal.memory = hvMEMORY_NONLOCAL;
    HvSurfaceDesc badMemory = Offscreen(8, 8);
    // Outside the range of known memory kinds, so it has to be refused before any budget is looked
    // up.
    badMemory.memory = 9;
    const Case cases[] = {
        {"offscreen in the display format", Offscreen(100, 50, none), true, hvMEMORY_SYSTEM},
        {"offscreen 4444", Offscreen(3, 5, hvFormat4444), true, hvMEMORY_SYSTEM},
        {"offscreen of the largest side", Offscreen(hvMAX_SIDE, 1), true, hvMEMORY_SYSTEM},
        {"offscreen too wide", Offscreen(hvMAX_SIDE + 1, 1), false, 0},
        {"offscreen of no width", Offscreen(0, 10), false, 0},
        {"offscreen of negative height", Offscreen(10, -1), false, 0},
        {"offscreen in a depth format", Offscreen(8, 8, hvFormatZ16), false, 0},
        {"offscreen in an unknown memory", badMemory, false, 0},
        {"texture 565 from system memory", Texture(256, 256, hvFormat565), true, hvMEMORY_SYSTEM},
        {"texture 1x1", Texture(1, 1, hvFormat4444), true, hvMEMORY_SYSTEM},
        {"texture of the default format", Texture(8, 8, none), true, hvMEMORY_SYSTEM},
        {"texture over the largest side", Texture(512, 512, hvFormat565), false, 0},
        {"texture side not a power of two", Texture(48, 64, hvFormat565), false, 0},
        {"texture in a format not listed", Texture(8, 8, hvFormat555), false, 0},
        {"texture with too many levels", Texture(8, 2, hvFormat565, 5), false, 0},
        {"texture in memory the device lacks", nonlocal, false, 0},
        {"z-buffer", z, true, hvMEMORY_VIDEO},
        {"back buffer alone", back, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HvSurface* s = HvSurfaceCreate(device, &c.desc);
        ASSERT_EQ(s != nullptr, c.made);
        // A rightly refused row has nothing more to check.
        if (!s) continue;
        EXPECT_EQ(s->memory, c.memory);
        EXPECT_EQ(s->pitch % 16, 0);
        EXPECT_GE(s->pitch, s->width * 2);
        EXPECT_EQ(HvFormatIsValid(&s->format), 1);
        // The last pixel is the one a block sized too small would miss.
        EXPECT_EQ(Get(s, s->width - 1, s->height - 1), 0) << "pixels start at 0";
        // Zero shows that creation gave exactly one reference. It also returns the memory, so
        // earlier rows do not eat into the budget of later ones.
        EXPECT_EQ(HvSurfaceRelease(s), 0);
    }
}

// 256x64 takes nine levels, the most it allows. The shorter side reaches 1 at level 6 and stays
// there while the longer goes on from 4 to 1.
TEST_F(SurfaceTest, MipChainHalvesEachSideDownToOne) {
    HvSurface* t = Make(Texture(256, 64, hvFormat1555, 9));
    ASSERT_NE(t, nullptr);
    const int32_t widths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    const int32_t heights[] = {64, 32, 16, 8, 4, 2, 1, 1, 1};
    HvSurface* level = t;
    // Walks the links directly, so that HvSurfaceGetLevel is compared with the chain itself. After
    // nine steps the pointer must have run out.
    for (int i = 0; i < 9; ++i, level = level->nextLevel) {
        ASSERT_NE(level, nullptr) << "level " << i;
        EXPECT_EQ(level, HvSurfaceGetLevel(t, i));
        EXPECT_EQ(level->level, i);
        EXPECT_EQ(level->width, widths[i]);
        EXPECT_EQ(level->height, heights[i]);
        EXPECT_EQ(level->root, t);
        EXPECT_TRUE(HvFormatEqual(&level->format, &hvFormat1555));
    }
    EXPECT_EQ(level, nullptr);
    EXPECT_EQ(HvSurfaceGetLevel(t, 9), nullptr);
    // References taken through a level count on the whole chain.
    EXPECT_EQ(HvSurfaceAddRef(HvSurfaceGetLevel(t, 3)), 2);
    // The reference taken through level 3 keeps the chain alive, and the device still counts it as
    // one surface.
    EXPECT_EQ(HvSurfaceRelease(t), 1);
    EXPECT_EQ(HvDeviceSurfaceCount(device), 1);
    // The last reference dropped through the smallest level frees all nine, so t is not used after
    // this.
    EXPECT_EQ(HvSurfaceRelease(HvSurfaceGetLevel(t, 8)), 0);
}

TEST_F(SurfaceTest, LockGivesThePixelsAndUnlockEndsIt) {
    // Five pixels take 10 bytes but the pitch is 16, so code that confuses width with pitch fails
    // here.
    HvSurface* s = Make(Offscreen(5, 3));
    int32_t pitch = 0;
    auto* p = static_cast<uint8_t*>(HvSurfaceLock(s, hvLOCK_WRITE, &pitch));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pitch, s->pitch);
    EXPECT_EQ(HvSurfaceLock(s, hvLOCK_READ, &pitch), nullptr) << "already locked";
    EXPECT_EQ(HvBlit(s, nullptr, s, nullptr, 0), 0) << "a locked surface is busy";
    EXPECT_EQ(HvFill(s, nullptr, 1), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Each pixel gets its own non-zero value, such as 0x205 at (4, 2), so swapped rows or
            // columns and untouched pixels show.
            uint16_t v = uint16_t(0x100 * y + x + 1);
            std::memcpy(p + y * pitch + x * 2, &v, 2);
        }
    EXPECT_EQ(HvSurfaceUnlock(s), 1);
    EXPECT_EQ(HvSurfaceUnlock(s), 0) << "not locked any more";

    auto* r = static_cast<const uint8_t*>(HvSurfaceLock(s, hvLOCK_READ, &pitch));
    ASSERT_EQ(r, p);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Get(s, x, y), 0x100 * y + x + 1);
    HvSurfaceUnlock(s);
    // The surface was unlocked just before, so only the unknown flag can cause the refusal.
    EXPECT_EQ(HvSurfaceLock(s, 0x80, &pitch), nullptr) << "unknown lock flag";
    HvSurfaceRelease(s);
}

TEST_F(SurfaceTest, MemoryBudgetsCountSurfacesAndRefuseOverruns) {
    uint32_t freeBytes = 0, total = 0;
    ASSERT_EQ(HvDeviceGetMemory(device, hvMEMORY_SYSTEM, &freeBytes, &total), 1);
    // Nothing has been created yet, so nothing may be charged.
    EXPECT_EQ(freeBytes, total);
    EXPECT_GE(total, 3670016u);
    HvSurface* t = Make(Texture(64, 64, hvFormat565, 7));
    uint32_t after = 0;
    HvDeviceGetMemory(device, hvMEMORY_SYSTEM, &after, nullptr);
    // The bound is the size of the bare pixels, 64 * 64 * 2 * 4 / 3 = 10922. Rounding small levels
    // up to 64 bytes makes the real charge larger: 8192 + 2048 + 512 + 128 + 64 + 64 + 64 = 11072.
    EXPECT_GE(freeBytes - after, 64u * 64u * 2u * 4u / 3u);
    HvSurfaceRelease(t);
    HvDeviceGetMemory(device, hvMEMORY_SYSTEM, &after, nullptr);
    EXPECT_EQ(after, freeBytes);
    EXPECT_EQ(HvDeviceGetMemory(device, 7, &after, nullptr), 0);

    // A driver with little video memory: the second z-buffer does not fit.
    HvDriverInfo small = *HvDriverGet(0);
    // One 640x480 z-buffer takes 1280 * 480 = 614400 bytes, which fits; two would need 1228800.
    small.caps.videoMemory = 700000;
    ASSERT_EQ(HvDriversSet(&small, 1), 1);
    // Created after the driver list was replaced, so that it gets the small budget.
    HvDevice* d = HvDeviceCreate(nullptr);
    HvSurfaceDesc z{};
    z.kind = hvSURFACE_ZBUFFER;
    z.width = 640;
    z.height = 480;
    HvSurface* z1 = HvSurfaceCreate(d, &z);
    ASSERT_NE(z1, nullptr);
    EXPECT_EQ(HvSurfaceCreate(d, &z), nullptr);
    HvSurfaceRelease(z1);
    HvDeviceRelease(d);
}

TEST_F(SurfaceTest, ZBufferAttachesToTargetsOfItsSizeAndGoesWithThem) {
    HvSurfaceDesc zd{};
    zd.kind = hvSURFACE_ZBUFFER;
    zd.width = 32;
    zd.height = 16;
    HvSurface* z = Make(zd);
    HvSurface* target = Make(Offscreen(32, 16));
    // One row taller than the z-buffer, to show that the sizes must be equal, not merely close.
    HvSurface* other = Make(Offscreen(32, 17));
    EXPECT_EQ(HvSurfaceAttachZ(other, z), 0) << "sizes differ";
    EXPECT_EQ(HvSurfaceAttachZ(target, other), 0) << "not a z-buffer";
    EXPECT_EQ(HvSurfaceAttachZ(z, z), 0) << "a z-buffer is no target";
    ASSERT_EQ(HvSurfaceAttachZ(target, z), 1);
    EXPECT_EQ(target->zBuffer, z);
    EXPECT_EQ(HvFill(z, nullptr, 0xFFFF), 1);
    EXPECT_EQ(Get(z, 31, 15), 0xFFFF);
    // The target holds the z-buffer: dropping ours keeps it until the target goes.
    EXPECT_EQ(HvSurfaceRelease(z), 1);
    EXPECT_EQ(HvDeviceSurfaceCount(device), 3);
    HvSurfaceRelease(target);
    // Releasing the target dropped the last reference to the z-buffer too, so only the other
    // surface is left.
    EXPECT_EQ(HvDeviceSurfaceCount(device), 1);
    HvSurfaceRelease(other);
}

TEST_F(SurfaceTest, DeviceStaysUntilItsLastSurfaceGoes) {
    HvDevice* d = HvDeviceCreate(nullptr);
    ASSERT_NE(d, nullptr);
    HvSurfaceDesc desc = Offscreen(4, 4);
    HvSurface* s = HvSurfaceCreate(d, &desc);
    ASSERT_NE(s, nullptr);
    // The caller's hold on the device ends here, yet d stays usable through the surface that still
    // belongs to it.
    EXPECT_EQ(HvDeviceRelease(d), 0);
    // The surface still works (and its device with it) until released.
    EXPECT_EQ(HvFill(s, nullptr, 7), 1);
    EXPECT_EQ(s->device, d);
    EXPECT_EQ(HvDeviceSurfaceCount(d), 1);
    // After this neither s nor d may be used, since the device goes with its last surface.
    EXPECT_EQ(HvSurfaceRelease(s), 0);
}

TEST_F(SurfaceTest, LostSurfacesRefuseWorkUntilRestoredAndComeBackWithoutTheirPicture) {
    HvSurface* video = nullptr;
    {
        HvSurfaceDesc d = Offscreen(4, 2);
        // Asked for outright, because an offscreen surface would otherwise land in system memory
        // and not be lost.
        d.memory = hvMEMORY_VIDEO;
        video = Make(d);
    }
    HvSurface* system = Make(Offscreen(4, 2));
    HvSurface* tex = Make(Texture(4, 4, hvFormat565, 3));
    HvFill(video, nullptr, 0x1234);
    // Set before the loss so that the end of the test can show it survives.
    HvSurfaceSetColourKey(video, 1, 0);

    // Losing the device's surfaces loses those in video memory only.
    ASSERT_EQ(HvDeviceLoseSurfaces(device), 1);
    EXPECT_EQ(HvSurfaceIsLost(video), 1);
    EXPECT_EQ(HvSurfaceIsLost(system), 0);
    EXPECT_EQ(HvSurfaceIsLost(tex), 0);
    int32_t pitch;
    EXPECT_EQ(HvSurfaceLock(video, 0, &pitch), nullptr);
    // A lost surface is refused both as the source and as the target of a blit.
    EXPECT_EQ(HvBlit(system, nullptr, video, nullptr, 0), 0);
    EXPECT_EQ(HvBlit(video, nullptr, system, nullptr, 0), 0);
    EXPECT_EQ(HvFill(video, nullptr, 0), 0);

    // A test may lose any chain; a level loses the whole chain.
    ASSERT_EQ(HvSurfaceMarkLost(HvSurfaceGetLevel(tex, 2)), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HvSurfaceIsLost(HvSurfaceGetLevel(tex, i)), 1);

    // Refused restores leave the chain lost; then it comes back filled.
    ASSERT_EQ(HvSurfaceFailRestores(tex, 2), 1);
    EXPECT_EQ(HvSurfaceRestore(tex), 0);
    // The refusals are counted on the root, so this call through level 1 uses up the second one.
    EXPECT_EQ(HvSurfaceRestore(HvSurfaceGetLevel(tex, 1)), 0);
    EXPECT_EQ(HvSurfaceIsLost(tex), 1);
    EXPECT_EQ(HvSurfaceRestore(tex), 1);
    for (int i = 0; i < 3; ++i) {
        HvSurface* level = HvSurfaceGetLevel(tex, i);
        EXPECT_EQ(HvSurfaceIsLost(level), 0);
        // The last pixel of each level, down to the 1x1 one, shows that the fill covers whole
        // surfaces.
        EXPECT_EQ(Get(level, level->width - 1, level->height - 1), 0xF81F);
    }

    EXPECT_EQ(HvSurfaceRestore(video), 1);
    EXPECT_EQ(Get(video, 0, 0), 0xF81F) << "the picture is gone";
    EXPECT_EQ(video->hasColourKey, 1) << "the key stays";
    // Restore returns early when no member is lost, so the pixels keep their value of 0.
    EXPECT_EQ(HvSurfaceRestore(system), 1) << "nothing to restore is success";
    EXPECT_EQ(Get(system, 0, 0), 0) << "and changes nothing";
    HvSurfaceRelease(video);
    HvSurfaceRelease(system);
    HvSurfaceRelease(tex);
}

TEST_F(SurfaceTest, ColourKeyIsAPixelValueOfColourSurfaces) {
    HvSurface* s = Make(Offscreen(2, 2));
    EXPECT_EQ(s->hasColourKey, 0);
    // One more than the largest 16-bit pixel value, so no pixel could match it.
    EXPECT_EQ(HvSurfaceSetColourKey(s, 1, 0x10000), 0);
    EXPECT_EQ(HvSurfaceSetColourKey(s, 1, 0x07E0), 1);
    EXPECT_EQ(s->hasColourKey, 1);
    EXPECT_EQ(s->colourKey, 0x07E0u);
    EXPECT_EQ(HvSurfaceSetColourKey(s, 0, 0), 1);
    EXPECT_EQ(s->hasColourKey, 0);
    HvSurfaceRelease(s);
}

} // namespace
