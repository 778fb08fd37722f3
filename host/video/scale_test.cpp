/*
 * Checks the scaler from 16-bit to 32-bit pixels at three depths: single pixels against a table,
 * whole pictures against a slow per-pixel model, and a flipped primary read back from an SDL
 * window's surface. The model takes its colours from _hvScalePixel, so it judges placement and
 * sampling, while the pixel table judges the colours themselves. The two layouts are shared
 * constants; the scaling tests copy one and give the copy a size, a pitch and memory.
 */
#include "host/video/video.h"
#include "host/video/video_internal.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Size, pitch and pixels stay zero here, so a layout alone suits _hvScalePixel but is not yet a
// target to scale into.
HvScaleTarget Layout(uint32_t r, uint32_t g, uint32_t b, uint32_t alpha) {
    HvScaleTarget t{};
    t.redShift = r;
    t.greenShift = g;
    t.blueShift = b;
    t.alpha = alpha;
    return t;
}

const HvScaleTarget kXrgb = Layout(16, 8, 0, 0);
// The non-zero alpha shows whether the scaler sets it in the black bars as well as in the picture.
const HvScaleTarget kAbgr = Layout(0, 8, 16, 0xFF000000u);

TEST(PresentScale, PixelsExpandEachChannelToAFullByte) {
    struct Case {
        uint16_t value;
        int is565;
        uint32_t xrgb;
    };
    // In 565, 0x0821 holds 1 in each channel: five bits give 1 << 3 = 8 and six bits give 1 << 2 =
    // 4, hence 0x080408. In 555, 0x4210 holds 16 in each: 16 << 3 = 128, plus the top bits
    // repeated below, 16 >> 2 = 4, gives 0x84. The top bit of a 555 pixel carries no colour, so
    // 0x8000 is black.
    const Case cases[] = {
        {0xF800, 1, 0xFF0000}, {0x07E0, 1, 0x00FF00}, {0x001F, 1, 0x0000FF},
        {0xFFFF, 1, 0xFFFFFF}, {0x0000, 1, 0x000000}, {0x0821, 1, 0x080408},
        {0x7C00, 0, 0xFF0000}, {0x03E0, 0, 0x00FF00}, {0x001F, 0, 0x0000FF},
        {0x8000, 0, 0x000000}, {0x0421, 0, 0x080808}, {0x4210, 0, 0x848484},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_hvScalePixel(c.value, c.is565, &kXrgb), c.xrgb) << std::hex << c.value;
        // Red and blue change places and green stays, so 0xFF0000 becomes 0xFF0000FF with the
        // alpha.
        const uint32_t abgr = 0xFF000000u | ((c.xrgb >> 16) & 0xFF) | (c.xrgb & 0xFF00) |
                              ((c.xrgb & 0xFF) << 16);
        EXPECT_EQ(_hvScalePixel(c.value, c.is565, &kAbgr), abgr) << std::hex << c.value;
    }
}

// Each target pixel inside the picture is the source pixel under its centre;
// outside it is black; the picture is the largest of the source's shape that
// fits, centred.
TEST(PresentScale, PicturesAreNearestScaledAndLetterboxed) {
    struct Case {
        int32_t sw, sh, dw, dh;
        int32_t x, y, w, h; // where the picture goes
    };
    // Sizes and offsets round down. 5x3 into 13x7 is limited by height: 5 * 7 / 3 gives 11 wide,
    // and (13 - 11) / 2 puts it at x 1. 20x3 into 19x40 is limited by width: 3 * 19 / 20 gives 2
    // high, at y (40 - 2) / 2 = 19.
    const Case cases[] = {
        {5, 3, 13, 7, 1, 0, 11, 7},      // bars left and right
        {4, 3, 8, 6, 0, 0, 8, 6},        // exactly twice
        {4, 3, 4, 3, 0, 0, 4, 3},        // as it is
        {3, 4, 16, 6, 6, 0, 4, 6},       // narrow picture, wide target
        {20, 3, 19, 40, 0, 19, 19, 2} ,   // smaller, bars above and below
        {19, 5, 38, 11, 0, 0, 38, 10},   // twice, one bar row spare below
        {640, 480, 1920, 1080, 240, 0, 1440, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
        int32_t x, y, w, h;
        _hvScaleFit(c.sw, c.sh, c.dw, c.dh, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Source rows padded, so that a wrong pitch shows.
        const int32_t srcPitch = c.sw * 2 + 6;
        std::vector<uint8_t> src(size_t(srcPitch) * size_t(c.sh));
        uint32_t seed = 7;
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top
        // byte is used because the low bits of such a generator repeat after few steps.
        for (uint8_t& b : src) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (int is565 : {1, 0})
            for (const HvScaleTarget* layout : {&kXrgb, &kAbgr}) {
                HvScaleTarget t = *layout;
                t.width = c.dw;
                t.height = c.dh;
                t.pitch = c.dw * 4 + 12;
                // The fill marks the 12 spare bytes of each row. It also exposes skipped pixels,
                // since an expected pixel has 0x00 or 0xFF as its top byte, not 0x5A.
                std::vector<uint8_t> dst(size_t(t.pitch) * size_t(c.dh), 0x5A);
                t.pixels = dst.data();
                HvScaleScratch scratch;
                ASSERT_EQ(_hvScaleToTarget(reinterpret_cast<const uint16_t*>(src.data()), srcPitch,
                                           c.sw, c.sh, is565, &t, &scratch),
                          1);
                int wrong = 0;
                for (int32_t py = 0; py < c.dh; ++py)
                    for (int32_t px = 0; px < c.dw; ++px) {
                        uint32_t expect = t.alpha;
                        if (px >= c.x && px < c.x + c.w && py >= c.y && py < c.y + c.h) {
                            // The half picks the pixel's centre. With 5 columns spread over 11,
                            // the last one gives 10.5 * 5 / 11 = 4.77, so source column 4.
                            const int32_t sx = int32_t((px - c.x + 0.5) * c.sw / c.w);
                            const int32_t sy = int32_t((py - c.y + 0.5) * c.sh / c.h);
                            uint16_t v;
                            std::memcpy(&v, &src[size_t(sy) * srcPitch + size_t(sx) * 2], 2);
                            expect = _hvScalePixel(v, is565, &t);
                        }
                        uint32_t got;
                        std::memcpy(&got, &dst[size_t(py) * t.pitch + size_t(px) * 4], 4);
                        // Every mismatch is counted but only the first three are printed, which
                        // keeps a wholly wrong picture from flooding the log.
                        if (got != expect && ++wrong <= 3)
                            ADD_FAILURE() << "pixel " << px << "," << py << " is " << std::hex
                                          << got << ", not " << expect;
                    }
                EXPECT_EQ(wrong, 0) << "565 " << is565 << ", alpha " << t.alpha;
                // Nothing written past a row's end.
                for (int32_t py = 0; py < c.dh; ++py)
                    EXPECT_EQ(dst[size_t(py) * t.pitch + size_t(c.dw) * 4], 0x5A);
            }
    }
}

TEST(PresentScale, UnsoundArgumentsAreRefused) {
    uint16_t src[4] = {};
    uint32_t dst[4] = {};
    HvScaleScratch scratch;
    HvScaleTarget t = kXrgb;
    t.pixels = reinterpret_cast<uint8_t*>(dst);
    t.width = 2;
    t.height = 2;
    t.pitch = 8;
    // The sound call comes first, to prove that each refusal below is due to the one argument
    // changed. Rows need 2 * 2 = 4 source bytes and 2 * 4 = 8 target bytes.
    EXPECT_EQ(_hvScaleToTarget(src, 4, 2, 2, 1, &t, &scratch), 1);
    EXPECT_EQ(_hvScaleToTarget(nullptr, 4, 2, 2, 1, &t, &scratch), 0);
    EXPECT_EQ(_hvScaleToTarget(src, 2, 2, 2, 1, &t, &scratch), 0) << "pitch under a row";
    EXPECT_EQ(_hvScaleToTarget(src, 4, 0, 2, 1, &t, &scratch), 0);
    EXPECT_EQ(_hvScaleToTarget(src, 4, 2, -1, 1, &t, &scratch), 0);
    t.pitch = 4;
    EXPECT_EQ(_hvScaleToTarget(src, 4, 2, 2, 1, &t, &scratch), 0) << "target pitch under a row";
    t.pitch = 8;
    t.width = 0;
    EXPECT_EQ(_hvScaleToTarget(src, 4, 2, 2, 1, &t, &scratch), 0);
}

// With the dummy video driver there is no accelerated renderer, so a window's
// frames are scaled into its surface.
TEST(PresentScale, WindowWithoutGpuShowsTheScaledFrameInItsSurface) {
    HvDriversReset();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("scale", 0, 0, 1000, 500, 0);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no SDL window here: " << SDL_GetError();
    }
    HvDevice* device = HvDeviceCreate(nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(HvDeviceSetPresentation(device, hvPRESENT_WINDOW, window), 1);
    // The mode has to be set before the primary is created: HvSurfaceCreate refuses a primary
    // without one and takes its size from it.
    ASSERT_EQ(HvDeviceSetDisplayMode(device, 640, 480, 16), 1);
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_PRIMARY;
    d.backBuffers = 1;
    HvSurface* primary = HvSurfaceCreate(device, &d);
    ASSERT_NE(primary, nullptr);
    // The back buffer belongs to the primary's chain and brings no reference of its own, so it is
    // not released separately.
    HvSurface* back = HvSurfaceGetBackBuffer(primary);
    HvFill(back, nullptr, 0x001F); // blue, a red quarter at the top left
    HvRect quarter{0, 0, 320, 240};
    HvFill(back, &quarter, 0xF800);
    ASSERT_EQ(HvSurfaceFlip(primary), 1);
    SDL_Surface* s = SDL_GetWindowSurface(window);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    // SDL_GetRGB reads the pixel through the surface's own format, so the checks hold whatever
    // channel order the window has.
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        uint8_t r, g, b;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    };
    // 640x480 into 1000x500: 666x500 at x 167.
    EXPECT_EQ(at(100, 250), 0u) << "bar";
    // Columns 166 and 833 are the bar columns touching the picture, which covers 167 to 167 + 666
    // - 1 = 832.
    EXPECT_EQ(at(166, 250), 0u) << "bar";
    EXPECT_EQ(at(833, 250), 0u) << "bar";
    EXPECT_EQ(at(168, 10), 0xFF0000u);
    EXPECT_EQ(at(830, 490), 0x0000FFu);
    EXPECT_EQ(at(600, 300), 0x0000FFu);
    // Just inside the red quarter: column (490 - 167 + 0.5) * 640 / 666 gives 310, under 320, and
    // row 230.5 * 480 / 500 gives 221, under 240.
    EXPECT_EQ(at(490, 230), 0xFF0000u);
    HvSurfaceRelease(primary);
    EXPECT_EQ(HvDeviceRelease(device), 0);
    // The window goes after the device that was told to present into it.
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
