/*
 * Checks that captured draws replay to the same pixels and that damaged files are refused. The
 * first test draws into a Target while a capture runs, passes the capture through a file and
 * compares its replays with the Target's own colour buffer. The second writes one small capture,
 * alters its bytes in memory and reads them back through the same path. The third replays a stored
 * frame at once and holds the threaded, SIMD and shortcut-free replays to that picture. A capture
 * must be stopped before it is replayed, and a picture kept for comparison is copied out before
 * the next replay draws over it.
 */
#include "host/raster/capture.h"

#include "host/raster/raster_internal.h"

#include "host/raster/testing/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hrtest::V;

// The context draws straight into the two vectors, so they must not be resized or moved while it
// is in use. They start as a replay's targets do, colour 0 and depth 65535; otherwise pixels that
// no draw touches could differ.
struct Target {
    int w, h;
    std::vector<uint16_t> color, depth;
    HrContext ctx;
    Target(int width, int height) : w(width), h(height), color(size_t(w) * h, 0), depth(size_t(w) * h, 0xFFFF) {
        HrContextInit(&ctx);
        // The pitch is in bytes, two for a 16-bit pixel: a width of 96 gives 192.
        const HrColorTarget ct = {color.data(), w * 2, w, h};
        const HrDepthTarget dt = {depth.data(), w * 2, w, h};
        EXPECT_EQ(HrSetTargets(&ctx, &ct, &dt), 1);
    }
};

// The reference scene, an indexed strip under a clip rectangle, and a
// recorded frame's draws: everything a capture has to keep.
void drawFrame(Target& t) {
    hrtest::drawScene(&t.ctx, t.w, t.h);
    const HrRect clip = {5, 3, 40, 30};
    HrSetClipRect(&t.ctx, &clip);
    HrSetTexture(&t.ctx, nullptr);
    const HrVertex v[4] = {V(0, 0, 0, 0, 0xFF20E040u, 0.1f), V(60, 4, 0, 0, 0xFF2040E0u, 0.1f),
                           V(2, 50, 0, 0, 0xFFE04020u, 0.1f), V(50, 45, 0, 0, 0xFFFFFFFFu, 0.1f)};
    const uint16_t strip[4] = {0, 1, 2, 3};
    // Taken from the context to keep the other settings drawScene left. The same copy is changed
    // again below, so the recorded draw has culling off as well as blending on.
    HrState s = t.ctx.state;
    s.cullMode = HR_CULL_NONE;
    HrSetState(&t.ctx, &s);
    EXPECT_EQ(HrDrawIndexedPrimitive(&t.ctx, HR_TRIANGLE_STRIP, v, 4, strip, 4), 1);
    HrSetClipRect(&t.ctx, nullptr);
    HrFrame* frame = HrFrameCreate(2);
    const HrVertex w[3] = {V(70, 10, 0, 0, 0x80FFFF00u, 0.05f), V(90, 40, 0, 0, 0x80FFFF00u, 0.05f),
                           V(60, 60, 0, 0, 0x80FFFF00u, 0.05f)};
    s.alphaBlendEnable = 1;
    HrSetState(&t.ctx, &s);
    // The capture is told of this draw now, but its pixels come at the flush. The draws above went
    // straight to the target, so picture and capture agree on the order; an immediate draw placed
    // before the flush would land first in the picture and last in the capture.
    EXPECT_EQ(HrFrameDrawPrimitive(frame, &t.ctx, HR_TRIANGLE_LIST, w, 3), 1);
    // Destroying a frame drops what is still pending, so the flush has to come first.
    HrFrameFlush(frame);
    HrFrameDestroy(frame);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that a 0xFF byte is not taken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

// Opening with "wb" cuts the old file, so a shorter case leaves no tail of the one before; an
// empty list still makes an empty file. The function returns void because ASSERT_NE needs that.
void writeFile(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty())
        std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

TEST(HrCapture, ReplaysTheFramesDrawsToTheSamePicture) {
    Target want(96, 64);
    HrCapture* capture = HrCaptureCreate();
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(HrCaptureStart(capture), 1);
    HrCapture* other = HrCaptureCreate();
    EXPECT_EQ(HrCaptureStart(other), 0) << "one capture at a time";
    drawFrame(want);
    EXPECT_EQ(HrCaptureReplay(capture, nullptr), 0) << "not while it records";
    HrCaptureStop();
    HrCaptureDestroy(other);
    // The strip and the recorded draw make two, which leaves four for drawScene. The recorded one
    // counts once, not again at its flush.
    EXPECT_EQ(HrCaptureDraws(capture), 6);
    EXPECT_GT(HrCaptureTriangles(capture), 6);

    const std::string path = "hr_capture_test.kvdraws";
    ASSERT_EQ(HrCaptureWrite(capture, path.c_str()), 1);
    // Starts non-null to show that a successful read resets it.
    const char* error = "unset";
    HrCapture* read = HrCaptureRead(path.c_str(), &error);
    ASSERT_NE(read, nullptr) << error;
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(HrCaptureDraws(read), 6);
    // 0 stands for a replay without a frame. The passes share one capture, which works because a
    // replay clears its targets first; blended draws would otherwise build up.
    for (int threads : {0, 1, 3}) {
        HrFrame* frame = threads ? HrFrameCreate(threads) : nullptr;
        ASSERT_EQ(HrCaptureReplay(read, frame), 1);
        HrFrameDestroy(frame);
        int32_t w = 0, h = 0;
        const uint16_t* pixels = nullptr;
        ASSERT_EQ(HrCaptureTarget(read, 0, &w, &h, &pixels), 1);
        ASSERT_EQ(w, 96);
        ASSERT_EQ(h, 64);
        EXPECT_TRUE(std::vector<uint16_t>(pixels, pixels + 96 * 64) == want.color) << "threads " << threads;
    }
    EXPECT_EQ(HrCaptureTarget(read, 1, nullptr, nullptr, nullptr), 0);
    HrCaptureDestroy(read);
    HrCaptureDestroy(capture);
    std::remove(path.c_str());
}

TEST(HrCapture, UnsoundFilesAreRefused) {
    Target t(32, 24);
    HrCapture* capture = HrCaptureCreate();
    ASSERT_EQ(HrCaptureStart(capture), 1);
    hrtest::drawScene(&t.ctx, t.w, t.h);
    HrCaptureStop();
    const std::string path = "hr_capture_unsound.kvdraws";
    ASSERT_EQ(HrCaptureWrite(capture, path.c_str()), 1);
    HrCaptureDestroy(capture);
    const std::vector<uint8_t> good = readFile(path);
    ASSERT_GT(good.size(), 100u);

    // Refusal takes both a null capture and a reason in error.
    const auto refused = [&](const std::vector<uint8_t>& bytes) {
        writeFile(path, bytes);
        const char* error = nullptr;
        HrCapture* c = HrCaptureRead(path.c_str(), &error);
        HrCaptureDestroy(c);
        return c == nullptr && error != nullptr;
    };
    // Every length short of the whole file, and a byte too many.
    for (size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7))
        EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)))) << n << " bytes";
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(refused(longer));

    // Fields made unsound, by offset: the magic, a huge draw count, the
    // target's width, the first texture's format and level count.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"magic", 0, 0x4B4B4B4B},
        {"draw count", 16, 0x7FFFFFFF},
        {"target width", 20, 0},
        {"texture format", 32, 9},
        {"texture levels", 40, 13},
    };
    // The offsets hold for a file with one target: 8 bytes of magic and three counts end at 20,
    // the target's three fields at 32, and the first texture's format, key and level count follow
    // at 32, 36 and 40.
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[c.at], &c.value, 4);
        EXPECT_TRUE(refused(bad)) << c.name;
    }
    // The unaltered bytes must still load, which shows that the refusals above come from the
    // changes.
    EXPECT_FALSE(refused(good));

    // Sixty-four of the largest targets with depth, in under a kilobyte:
    // each is sound alone, together they would ask gigabytes of a replay.
    std::vector<uint8_t> huge(good.begin(), good.begin() + 8);
    const auto put = [&](uint32_t v) { huge.insert(huge.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    put(64), put(0), put(0);
    // 8192 x 8192 pixels of 2 bytes are 128 MiB, doubled by depth; 64 such targets need 16 GiB,
    // from a file of 20 + 64 x 12 = 788 bytes.
    for (int i = 0; i < 64; ++i) put(8192), put(8192), put(1);
    EXPECT_TRUE(refused(huge));
    const char* error = nullptr;
    EXPECT_EQ(HrCaptureRead("no such capture.kvdraws", &error), nullptr);
    EXPECT_NE(error, nullptr);
    std::remove(path.c_str());
}

// The race frame the benchmark replays (bench/data, made by
// kestova-capture): the same picture bit for bit on any number of threads,
// on both row loops and with the shortcuts off.
TEST(HrCapture, TheRecordedRaceFrameIsTheSameOnAnyNumberOfThreads) {
    const std::string path = std::string(KV_SOURCE_DIR) + "/bench/data/meadow_race_frame.kvdraws";
    const char* error = nullptr;
    HrCapture* capture = HrCaptureRead(path.c_str(), &error);
    ASSERT_NE(capture, nullptr) << path << ": " << error;
    int32_t w = 0, h = 0;
    const uint16_t* pixels = nullptr;
    ASSERT_EQ(HrCaptureReplay(capture, nullptr), 1);
    ASSERT_EQ(HrCaptureTarget(capture, 0, &w, &h, &pixels), 1);
    const std::vector<uint16_t> want(pixels, pixels + size_t(w) * size_t(h));
    // Over half the pixels must be drawn, or blank pictures would pass as equal.
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint16_t p) { return p != 0; }), w * h / 2);
    const auto same = [&](HrFrame* frame) {
        HrCaptureReplay(capture, frame);
        HrCaptureTarget(capture, 0, nullptr, nullptr, &pixels);
        return std::vector<uint16_t>(pixels, pixels + want.size()) == want;
    };
    for (int threads : {1, 2, 3, 16}) {
        HrFrame* frame = HrFrameCreate(threads);
        EXPECT_TRUE(same(frame)) << threads << " threads";
        HrFrameDestroy(frame);
    }
    for (int simd : {HR_SIMD_SSE2, HR_SIMD_AVX2}) {
        // A row loop that cannot be selected here is skipped, not failed.
        if (HrSetSimd(simd)) {
            EXPECT_TRUE(same(nullptr)) << "simd " << simd;
        }
    }
    // This setting and the shortcuts belong to no context, so both are put back for whatever draws
    // next.
    HrSetSimd(HR_SIMD_BEST);
    hr::SetShortcuts(false);
    EXPECT_TRUE(same(nullptr)) << "without the shortcuts";
    hr::SetShortcuts(true);
    HrCaptureDestroy(capture);
}

}  // namespace
