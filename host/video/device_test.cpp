/*
 * Tests the driver list, display modes, flipping, lost surfaces and presentation through the video
 * interface. The driver list is shared by the whole process, so tests that depend on it or change
 * it put the default back. ScreenTest covers the work on a 640 x 480 screen: Open sets the mode
 * and makes the primary surface, tests draw and flip, and FramePixel reads the presented frame
 * back as RGB. The last tests make or query a presentation directly, without that fixture.
 */
#include "host/video/testing/video_fixture.h"

#include "engine/streams/testing/scoped_env.h"
#include "host/video/video.h"

#include "host/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hvtest::Get;
using hvtest::Put;

// Gives no size, because a primary surface takes its size from the display mode. That is why it
// yields null until a mode is set. The caller has to release the result.
HvSurface* MakePrimary(HvDevice* device, int32_t backBuffers) {
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_PRIMARY;
    d.backBuffers = backBuffers;
    return HvSurfaceCreate(device, &d);
}

TEST(Drivers, TheDefaultDriverDescribesTheSoftwareDevice) {
    // Drops any list left by an earlier test, so the result does not depend on test order.
    HvDriversReset();
    ASSERT_EQ(HvDriverCount(), 1);
    const HvDriverInfo* d = HvDriverGet(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(HvDriverGet(1), nullptr);
    EXPECT_EQ(HvDriverGet(-1), nullptr);
    EXPECT_GT(std::strlen(d->description), 0u);
    // A zero guid is what HvDeviceCreate looks for when it is called with null, as below.
    for (uint8_t b : d->guid.bytes) EXPECT_EQ(b, 0) << "the primary display driver";

    HvDevice* device = HvDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    const HvCaps* caps = HvDeviceGetCaps(device);
    EXPECT_TRUE(caps->deviceFlags & hvDEVICE_3D);
    EXPECT_TRUE(caps->deviceFlags & hvDEVICE_RGB);
    EXPECT_TRUE(caps->texture & hvTEX_PERSPECTIVE);
    EXPECT_TRUE(caps->texture & hvTEX_TRANSPARENCY);
    EXPECT_EQ(caps->minTextureWidth, 1);
    EXPECT_GE(caps->maxTextureWidth, 256);

    HvPixelFormat f;
    ASSERT_EQ(HvDeviceGetDisplayFormat(device, &f), 1);
    EXPECT_TRUE(HvFormatEqual(&f, &hvFormat565));
    const HvPixelFormat* textures[] = {&hvFormat565, &hvFormat1555, &hvFormat4444};
    ASSERT_EQ(HvDeviceTextureFormatCount(device), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(HvDeviceGetTextureFormat(device, i, &f), 1);
        EXPECT_TRUE(HvFormatEqual(&f, textures[i])) << i;
    }
    EXPECT_EQ(HvDeviceGetTextureFormat(device, 3, &f), 0);
    bool vga = false;
    HvDisplayMode m;
    // Ends when the index passes the last mode and the call returns 0.
    for (int i = 0; HvDeviceGetMode(device, i, &m); ++i)
        vga = vga || (m.width == 640 && m.height == 480 && m.bits == 16);
    EXPECT_TRUE(vga);
    HvDeviceRelease(device);
}

TEST(Drivers, TheSoftwareDriverClaimsWhatTheRasterizerDraws) {
    HvCaps caps;
    HvCapsDefault(&caps);
    const HrCaps* r = HrGetCaps();
    // Nothing claimed that is not drawn; every filter and addressing mode
    // claimed but independent U and V (the device sets both at once).
    struct Claim {
        const char* name;
        uint32_t bits, bit;
        // The rasterizer's own report, nonzero if it can draw this. Claims may share one report:
        // both filters that blend between mip levels rest on mipLinear.
        int32_t drawn;
        // True means the driver must set the bit. False does not forbid it; the bit then only has
        // to be backed by the rasterizer if it is set.
        bool claimed;
    } claims[] = {
        {"nearest", caps.textureFilter, hvFILTER_NEAREST, r->filterNearest, true},
        {"linear", caps.textureFilter, hvFILTER_LINEAR, r->filterLinear, true},
        {"mip nearest", caps.textureFilter, hvFILTER_MIPNEAREST, r->mipNearest, true},
        {"mip linear", caps.textureFilter, hvFILTER_MIPLINEAR, r->mipNearest, true},
        {"linear mip nearest", caps.textureFilter, hvFILTER_LINEARMIPNEAREST, r->mipLinear, true},
        {"linear mip linear", caps.textureFilter, hvFILTER_LINEARMIPLINEAR, r->mipLinear, true},
        {"wrap", caps.textureAddress, hvTADDRESS_WRAP, r->addressWrap, true},
        {"mirror", caps.textureAddress, hvTADDRESS_MIRROR, r->addressMirror, true},
        {"clamp", caps.textureAddress, hvTADDRESS_CLAMP, r->addressClamp, true},
        {"border", caps.textureAddress, hvTADDRESS_BORDER, r->addressBorder, true},
        {"independent u, v", caps.textureAddress, hvTADDRESS_INDEPENDENTUV, r->addressIndependentUV, false},
        {"dither", caps.rasterFlags, hvRASTER_DITHER, r->dither, false},
    };
    for (const Claim& c : claims) {
        // One direction only: a claimed bit must be drawable, but something drawable need not be
        // claimed.
        if (c.bits & c.bit) {
            EXPECT_NE(c.drawn, 0) << c.name;
        }
        if (c.claimed) {
            EXPECT_NE(c.bits & c.bit, 0u) << c.name;
        }
    }
}

TEST(Drivers, TestListsChooseTheDriverByGuid) {
    HvDriverInfo list[3];
    // Copies of the default entry keep a display format that HvDeviceCreate accepts. The guids
    // then differ in their first byte: 1, 2 and 3.
    for (int i = 0; i < 3; ++i) {
        list[i] = *HvDriverGet(0);
        list[i].guid.bytes[0] = uint8_t(i + 1);
        std::snprintf(list[i].description, sizeof list[i].description, "card %d", i);
    }
    list[1].guid = HvGuid{};                   // the primary display driver
    list[1].caps.displayFormat = hvFormat555;  // in a 5-5-5 mode
    list[2].flags = hvDRIVER_FAILS_TO_OPEN;
    ASSERT_EQ(HvDriversSet(list, 3), 1);
    EXPECT_EQ(HvDriverCount(), 3);

    // Finds entry 1 although entry 0 comes first, because a zero guid is searched for before
    // falling back to the head of the list.
    HvDevice* primary = HvDeviceCreate(nullptr);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(HvDeviceGetDriver(primary)->description, "card 1");
    HvPixelFormat f;
    HvDeviceGetDisplayFormat(primary, &f);
    EXPECT_TRUE(HvFormatEqual(&f, &hvFormat555));
    HvDevice* first = HvDeviceCreate(&list[0].guid);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(HvDeviceGetDriver(first)->description, "card 0");
    EXPECT_EQ(HvDeviceCreate(&list[2].guid), nullptr) << "refuses to open";
    HvGuid unknown{};
    // Differs from the zero guid of card 1 only in the last byte, so this also proves that all 16
    // bytes are compared.
    unknown.bytes[15] = 9;
    EXPECT_EQ(HvDeviceCreate(&unknown), nullptr);
    HvDeviceRelease(primary);
    HvDeviceRelease(first);

    // Both counts lie just outside the allowed range of 1 to hvMAX_DRIVERS, and they are refused
    // before the list is touched.
    EXPECT_EQ(HvDriversSet(list, 0), 0);
    EXPECT_EQ(HvDriversSet(list, hvMAX_DRIVERS + 1), 0);
    HvDriversReset();
    EXPECT_EQ(HvDriverCount(), 1);
}

// Holds the primary surface for the tests. Back buffers obtained from it are used but not released
// by the tests. A test that releases the primary early must null the pointer, so that TearDown
// does not release it again.
struct ScreenTest : hvtest::DeviceTest {
    HvSurface* primary = nullptr;

    // The fatal assertions need a function returning void, and a failure leaves only this
    // function, not the test that called it.
    void Open(int32_t backBuffers) {
        ASSERT_EQ(HvDeviceSetDisplayMode(device, 640, 480, 16), 1);
        primary = MakePrimary(device, backBuffers);
        ASSERT_NE(primary, nullptr);
    }
    void TearDown() override {
        HvSurfaceRelease(primary);
        DeviceTest::TearDown();
    }
    // The colour of one pixel of the last presented frame.
    std::vector<uint8_t> FramePixel(int x, int y) {
        // Exactly the 921600 bytes that HvDeviceReadFrame asks for. The checks below are EXPECT
        // because this function returns a value, which ASSERT does not allow.
        std::vector<uint8_t> rgb(640 * 480 * 3);
        int32_t w = 0, h = 0;
        EXPECT_EQ(HvDeviceReadFrame(device, rgb.data(), rgb.size(), &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        // Rows are packed with 3 bytes per pixel, so pixel (639, 479) is the last three bytes of
        // the buffer.
        auto at = rgb.begin() + (y * 640 + x) * 3;
        return {at, at + 3};
    }
};

TEST_F(ScreenTest, DisplayModesMustBeListedAndTheScreenFollowsThem) {
    EXPECT_EQ(MakePrimary(device, 2), nullptr) << "no display mode yet";
    // The driver lists only 16-bit modes, and 320 x 200 is in none of them. Both failures leave
    // the device without a mode, as the query below confirms.
    EXPECT_EQ(HvDeviceSetDisplayMode(device, 640, 480, 32), 0);
    EXPECT_EQ(HvDeviceSetDisplayMode(device, 320, 200, 16), 0);
    HvDisplayMode m;
    EXPECT_EQ(HvDeviceGetDisplayMode(device, &m), 0);
    Open(2);
    ASSERT_EQ(HvDeviceGetDisplayMode(device, &m), 1);
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(primary->width, 640);
    EXPECT_EQ(primary->height, 480);
    EXPECT_EQ(primary->memory, hvMEMORY_VIDEO);
    EXPECT_TRUE(HvFormatEqual(&primary->format, &hvFormat565));
    HvSurface* back = HvSurfaceGetBackBuffer(primary);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, hvSURFACE_BACKBUFFER);
    // The chain runs from the primary to the first back buffer, then to the second, and ends in
    // null. Only the front answers HvSurfaceGetBackBuffer.
    ASSERT_NE(back->nextBuffer, nullptr);
    EXPECT_EQ(back->nextBuffer->nextBuffer, nullptr);
    EXPECT_EQ(HvSurfaceGetBackBuffer(back), nullptr);

    EXPECT_EQ(MakePrimary(device, 2), nullptr) << "one screen at a time";
    EXPECT_EQ(MakePrimary(device, 4), nullptr);
    EXPECT_EQ(HvDeviceSetDisplayMode(device, 800, 600, 16), 0) << "the screen is 640 x 480";
    EXPECT_EQ(HvDeviceSetDisplayMode(device, 640, 480, 16), 1) << "taking it again is fine";
    EXPECT_EQ(HvDeviceSetPresentation(device, hvPRESENT_WINDOW, nullptr), 0) << "too late";
    // Clears the mode even though the primary surface still exists.
    EXPECT_EQ(HvDeviceRestoreDisplayMode(device), 1);
    EXPECT_EQ(HvDeviceGetDisplayMode(device, &m), 0);
}

TEST_F(ScreenTest, FlipPassesPicturesAlongTwoBackBuffers) {
    Open(2);
    HvSurface* back1 = HvSurfaceGetBackBuffer(primary);
    HvSurface* back2 = back1->nextBuffer;
    EXPECT_EQ(HvDeviceFrameCount(device), 0u);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    // Starting at -1 shows that the call writes the size even when it fails for want of a frame.
    int32_t w = -1, h = -1;
    EXPECT_EQ(HvDeviceReadFrame(device, rgb.data(), rgb.size(), &w, &h), 0) << "nothing shown";
    EXPECT_EQ(w, 0);

    const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F;
    HvFill(primary, nullptr, red);
    HvFill(back1, nullptr, green);
    HvFill(back2, nullptr, blue);
    struct Step {
        uint16_t front, back1, back2;
        std::vector<uint8_t> shown;
    };
    // Each flip moves the pictures one place forward while the surface pointers stay put: the
    // front takes back1, back1 takes back2, and back2 takes the old front. Red, green, blue
    // becomes green, blue, red, and after three flips every picture is back where it began.
    const Step steps[] = {
        {green, blue, red, {0, 255, 0}},
        {blue, red, green, {0, 0, 255}},
        {red, green, blue, {255, 0, 0}},
    };
    uint32_t frames = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(HvSurfaceFlip(primary), 1);
        EXPECT_EQ(HvDeviceFrameCount(device), ++frames);
        EXPECT_EQ(Get(primary, 10, 10), s.front) << "frame " << frames;
        EXPECT_EQ(Get(back1, 10, 10), s.back1);
        EXPECT_EQ(Get(back2, 10, 10), s.back2);
        EXPECT_EQ(FramePixel(639, 479), s.shown);
    }
    // The usual frame: draw into the back buffer, flip, see it.
    HvRect r{100, 50, 20, 10};
    // Back1 holds green again after the three flips, so the frame shows white for x from 100 to
    // 119 and green from 120 on.
    HvFill(back1, &r, 0xFFFF);
    ASSERT_EQ(HvSurfaceFlip(primary), 1);
    EXPECT_EQ(FramePixel(100, 50), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(FramePixel(120, 50), (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(ScreenTest, PresentedFrameReadsBackAsRgb) {
    Open(1);
    HvSurface* back = HvSurfaceGetBackBuffer(primary);
    // A gradient in every channel, written through a lock.
    std::vector<uint8_t> rgba(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &rgba[(y * 640 + x) * 4];
            // The values wrap at 256, so x = 300 stores 44 in red. This takes each channel through
            // its whole range.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
        }
    int32_t pitch = 0;
    void* pixels = HvSurfaceLock(back, hvLOCK_WRITE, &pitch);
    ASSERT_NE(pixels, nullptr);
    // Uses the pitch the lock returned, since rows of the surface may be longer than 640 * 2
    // bytes.
    ASSERT_EQ(HvPixelsFromRgba(&back->format, pixels, pitch, rgba.data(), 640 * 4, 640, 480), 1);
    // Must come before the unlock. The same flip succeeds as soon as the lock is gone.
    ASSERT_EQ(HvSurfaceFlip(primary), 0) << "a locked buffer cannot flip";
    HvSurfaceUnlock(back);
    ASSERT_EQ(HvSurfaceFlip(primary), 1);

    std::vector<uint8_t> rgb(640 * 480 * 3);
    // One byte short is refused outright; no partial frame counts as success.
    EXPECT_EQ(HvDeviceReadFrame(device, rgb.data(), rgb.size() - 1, nullptr, nullptr), 0);
    ASSERT_EQ(HvDeviceReadFrame(device, rgb.data(), rgb.size(), nullptr, nullptr), 1);
    // The steps of 7 and 5 check 69 * 128 = 8832 pixels, a spread over the whole frame at a
    // fraction of the comparisons.
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const uint8_t* in = &rgba[(y * 640 + x) * 4];
            uint8_t want[4];
            // The expected colour goes through 5-6-5 and back as well, since the low bits of each
            // channel are lost on the way and the original bytes would not match.
            HvFormatToRgba(&hvFormat565, HvFormatFromRgba(&hvFormat565, in[0], in[1], in[2], 255),
                           want);
            const uint8_t* got = &rgb[(y * 640 + x) * 3];
            ASSERT_EQ(got[0], want[0]) << x << "," << y;
            ASSERT_EQ(got[1], want[1]) << x << "," << y;
            ASSERT_EQ(got[2], want[2]) << x << "," << y;
        }
    // What was presented stays, whatever is drawn into the front afterwards.
    HvFill(primary, nullptr, 0);
    // At (255, 0) the gradient had full red. It is still there after the front was cleared,
    // because the read comes from the presenter's stored frame and not from the surface.
    EXPECT_EQ(FramePixel(255, 0)[0], 255);
}

TEST_F(ScreenTest, LostScreenRefusesToFlipUntilRestored) {
    Open(2);
    HvSurfaceDesc zd{};
    zd.kind = hvSURFACE_ZBUFFER;
    zd.width = 640;
    zd.height = 480;
    HvSurface* z = HvSurfaceCreate(device, &zd);
    HvSurface* back = HvSurfaceGetBackBuffer(primary);
    ASSERT_EQ(HvSurfaceAttachZ(back, z), 1);
    // The attachment has to keep the z-buffer alive from here on, since the test goes on using the
    // pointer.
    HvSurfaceRelease(z);

    ASSERT_EQ(HvDeviceLoseSurfaces(device), 1);
    EXPECT_EQ(HvSurfaceIsLost(primary), 1);
    EXPECT_EQ(HvSurfaceIsLost(back), 1);
    EXPECT_EQ(HvSurfaceIsLost(z), 1);
    EXPECT_EQ(HvSurfaceFlip(primary), 0);
    // A refused flip must not count as a presented frame.
    EXPECT_EQ(HvDeviceFrameCount(device), 0u);

    // Restoring through the back buffer brings the whole chain back; the
    // z-buffer is a chain of its own.
    EXPECT_EQ(HvSurfaceRestore(back), 1);
    EXPECT_EQ(HvSurfaceIsLost(primary), 0);
    EXPECT_EQ(HvSurfaceIsLost(z), 1);
    EXPECT_EQ(HvSurfaceRestore(z), 1);
    EXPECT_EQ(HvSurfaceFlip(primary), 1);
    EXPECT_EQ(HvSurfaceFlip(back), 0) << "only the front flips";

    // The screen has to be free before another primary can be made. The pointer is nulled because
    // TearDown would otherwise release it a second time.
    HvSurfaceRelease(primary);
    primary = nullptr;
    HvSurface* single = MakePrimary(device, 0);
    ASSERT_NE(single, nullptr) << "the screen can be made again once released";
    EXPECT_EQ(HvSurfaceFlip(single), 0) << "nothing to flip to";
    HvSurfaceRelease(single);
}

// Presentation in an SDL window, with whatever video driver SDL has (the
// tests run with the dummy driver).
TEST(Presentation, WindowShowsFramesAndReadsThemBack) {
    HvDriversReset();
    HvDevice* device = HvDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    // Chosen before the display mode is set, since setting the mode would otherwise take the
    // choice from the environment.
    ASSERT_EQ(HvDeviceSetPresentation(device, hvPRESENT_WINDOW, nullptr), 1);
    // Setting the mode is what opens the window, so a machine without one fails here. The device
    // is released first because the skip returns from the test.
    if (!HvDeviceSetDisplayMode(device, 640, 480, 16)) {
        HvDeviceRelease(device);
        GTEST_SKIP() << "no SDL window here: " << SDL_GetError();
    }
    HvSurface* primary = MakePrimary(device, 2);
    ASSERT_NE(primary, nullptr);
    // Both back buffers are blue, so each of the two flips shows blue and the bytes read at the
    // end do not depend on which one came last.
    HvFill(HvSurfaceGetBackBuffer(primary), nullptr, 0x001F);
    HvFill(HvSurfaceGetBackBuffer(primary)->nextBuffer, nullptr, 0x001F);
    EXPECT_EQ(HvSurfaceFlip(primary), 1);
    // Switching to fullscreen and back must neither add a frame to the count nor lose the stored
    // picture.
    EXPECT_EQ(HvDeviceSetFullscreen(device, 1), 1);
    EXPECT_EQ(HvSurfaceFlip(primary), 1);
    EXPECT_EQ(HvDeviceSetFullscreen(device, 0), 1);
    EXPECT_EQ(HvDeviceFrameCount(device), 2u);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    ASSERT_EQ(HvDeviceReadFrame(device, rgb.data(), rgb.size(), nullptr, nullptr), 1);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[2], 255);
    HvSurfaceRelease(primary);
    // The result is the number of references left. The surfaces go first, because a device is not
    // freed while it still has any.
    EXPECT_EQ(HvDeviceRelease(device), 0);
}

TEST(Presentation, EnvironmentChoosesTheMode) {
    const ScopedEnv video("KESTOVA_VIDEO");
    struct Case {
        const char* value;
        int32_t mode;
    };
    const Case cases[] = {{"headless", hvPRESENT_HEADLESS},
                          {"window", hvPRESENT_WINDOW},
                          {"fullscreen", hvPRESENT_FULLSCREEN}};
    for (const Case& c : cases) {
        // The variable is read anew on every call, so each value takes effect at once.
        video.set(c.value);
        EXPECT_EQ(HvPresentModeFromEnvironment(), c.mode) << c.value;
    }
    // Unset, the dummy driver of the tests is no real display.
    video.set(nullptr);
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Checked only under the dummy driver, because a machine with a real display would answer
    // fullscreen instead.
    if (driver && std::strcmp(driver, "dummy") == 0) {
        EXPECT_EQ(HvPresentModeFromEnvironment(), hvPRESENT_HEADLESS);
    }
}

} // namespace
