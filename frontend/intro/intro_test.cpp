/*
 * Runs the intro player and the menu raster loader on files the tests write themselves, then
 * checks raster pixels, frame buffer bytes and return values. Frames are encoded from plain
 * two-colour pictures, wrapped into a stream with length words, saved and opened by name.
 * KvIntroOpen already consumes the first record, so the answers collected afterwards begin with
 * the second. The player's state is global, so each animation must be closed before the next is
 * opened.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "frontend/intro/intro.h"
#include "frontend/testing/intro_testing.h"
#include "tools/images/painted.h"
#include "tools/intro/patfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int W = 320, H = 240;

Bytes Word(uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct IntroPlayerTest : frtest::IntroTest {
    void TearDown() override {
        // Closes the player even when an assertion left the test early; it does nothing if the
        // test has already closed it.
        KvIntroClose();
        frtest::IntroTest::TearDown();
    }
    // A 320 x 240 frame record of the picture.
    static Bytes Frame(const Bytes& picture, uint8_t type, const uint8_t* palette) {
        KtPatFrame f;
        f.type = type;
        f.palette = palette;
        return KtPatEncodeFrame(f, picture.data(), nullptr);
    }
    static Bytes Picture(uint8_t left, uint8_t right) {
        Bytes p(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) p[size_t(y) * W + size_t(x)] = x < W / 2 ? left : right;
        return p;
    }
    // Converts with the raster's own format, so the expected values hold for whichever 16-bit
    // layout the device chose. The raster must exist.
    uint16_t Device(BaColour c) {
        return uint16_t(BaColourToPixel(&c, uint32_t(_kvIntroState()->raster->formatCode) << baRASTERFORMATSHIFT));
    }
    // Calls until the player says 0 (at most 20): the answers.
    static std::vector<int> Play() {
        // The limit of 20 keeps a stream that fails to stop from hanging the test.
        std::vector<int> answers;
        for (int i = 0; i < 20; ++i) {
            answers.push_back(KvIntroNextFrame());
            if (answers.back() == 0) break;
        }
        return answers;
    }
};

TEST_F(IntroPlayerTest, FramesAreDrawnDoubledWithTheKeptPaletteUntilTheEndWord) {
    uint8_t palette[768] = {};
    // Entries are three bytes each, so index 5 starts at byte 15. Index 9 gets its third byte set,
    // which makes it blue for the second animation.
    palette[5 * 3] = 255;  // index 5 red, index 0 black
    palette[9 * 3 + 2] = 255;
    ASSERT_TRUE(Save("misc/THREE.PAT", KtPatFile({Frame(Picture(5, 5), 1, palette), Frame(Picture(0, 5), 2, nullptr),
                                                  Frame(Picture(7, 7), 3, nullptr)})));
    // The name differs in case from the saved file, so the lookup has to ignore case.
    KvIntroOpen("three");
    KvIntroState* intro = _kvIntroState();
    ASSERT_EQ(intro->open, kvINTROOPEN);
    ASSERT_NE(intro->raster, nullptr);
    const uint16_t red = Device({255, 0, 0, 255});
    EXPECT_EQ(Pixel16(intro->raster, 0, 0), red) << "the first frame brings the palette";

    EXPECT_EQ(KvIntroNextFrame(), 1);  // frame 1: no palette of its own
    EXPECT_EQ(Pixel16(intro->raster, 0, 0), 1) << "black is drawn as 1, never as the key 0";
    EXPECT_EQ(Pixel16(intro->raster, 319, 478), 1);
    EXPECT_EQ(Pixel16(intro->raster, 320, 0), red) << "source pixel 160 is raster pixels 320 and 321";
    EXPECT_EQ(Pixel16(intro->raster, 639, 478), red);
    EXPECT_EQ(Pixel16(intro->raster, 320, 1), 0) << "odd rows stay black";

    EXPECT_EQ(KvIntroNextFrame(), 1);  // frame 2, type 3: decoded, not drawn
    // The decoder fills the frame buffer whatever the type; only the copy into the raster depends
    // on it.
    EXPECT_EQ(intro->frame[0], 7);
    EXPECT_EQ(Pixel16(intro->raster, 0, 0), 1);
    EXPECT_EQ(Play(), (std::vector<int>{1, 0})) << "the end word gives one more 1";
    EXPECT_EQ(_kvPatStreamGet()->framesRead, 3);
    KvIntroClose();
    EXPECT_EQ(intro->open, 0);
    EXPECT_EQ(intro->raster, nullptr);

    // The palette table outlives the animation.
    ASSERT_TRUE(Save("misc/AGAIN.PAT", KtPatFile({Frame(Picture(5, 0), 1, nullptr), Frame(Picture(5, 9), 2, nullptr)})));
    // Neither frame here has a palette, so red and blue can only come from the table the first
    // animation left behind.
    KvIntroOpen("AGAIN");
    EXPECT_EQ(Pixel16(_kvIntroState()->raster, 0, 0), red);
    EXPECT_EQ(KvIntroNextFrame(), 1);
    EXPECT_EQ(Pixel16(_kvIntroState()->raster, 639, 0), Device({0, 0, 255, 255}));
}

TEST_F(IntroPlayerTest, BadOrMissingFilesEndTheAnimationWithinTheBuffers) {
    const Bytes good = Frame(Picture(5, 5), 1, nullptr);
    Bytes small = good;
    // 300 bytes are fewer than the 773 that a header and a palette need.
    small.resize(300);
    small[4] = 255;  // a palette mark in a record too short for the palette
    // With its two length words the record exceeds the 307200-byte chunk buffer, so it takes the
    // skipping path.
    Bytes huge(400000, 0);
    huge[0] = 255;  // 2040 x 2040: more than the frame buffer holds
    huge[1] = 255;
    // The length word promises the whole record but only 100 bytes follow, so the read comes up
    // short.
    const Bytes truncated = Cat({Word(uint32_t(good.size())), Bytes(good.begin(), good.begin() + 100)});
    const struct {
        const char* what;
        Bytes file;
        std::vector<int> answers;
        int32_t frames;
    } cases[] = {
        {"the end word first", Word(kvPATENDWORD), {0}, 0},
        {"a record shorter than its header", Cat({Word(2), Bytes{1, 1}, Word(kvPATENDWORD)}), {0}, 0},
        {"a palette mark in a short record", Cat({Word(300), small, Word(kvPATENDWORD)}), {0}, 0},
        {"a length that wraps", Cat({Word(0xFFFFFFF8u), good}), {0}, 0},
        {"a record cut short", truncated, {0}, 0},
        {"no end word", Cat({Word(uint32_t(good.size())), good}), {0}, 0},
        {"a skipped record, then a frame", Cat({Word(uint32_t(huge.size())), huge, KtPatFile({good})}), {1, 1, 0}, 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Save("misc/BAD.PAT", c.file));
        KvIntroOpen("BAD");
        EXPECT_EQ(Play(), c.answers) << c.what;
        EXPECT_EQ(_kvPatStreamGet()->framesRead, c.frames) << c.what;
        KvIntroClose();
    }
    KvIntroOpen("NOSUCH");
    EXPECT_EQ(KvIntroNextFrame(), 0);
}

TEST_F(IntroPlayerTest, SkippedRecordsFillAtMostTheFrameBuffer) {
    Bytes huge(400000, 0);
    huge[0] = 255;
    huge[1] = 255;
    // A frame follows the large record because the fill is left out when the end word comes next.
    ASSERT_TRUE(Save("misc/HUGE.PAT",
                     Cat({Word(uint32_t(huge.size())), huge, KtPatFile({Frame(Picture(5, 5), 1, nullptr)})})));
    KvIntroOpen("HUGE");
    EXPECT_EQ(_kvIntroState()->frame[0], 1);
    // The last byte shows that the fill reaches the end of the buffer although the header asks for
    // far more.
    EXPECT_EQ(_kvIntroState()->frame[kvPATBUFFERSIZE - 1], 1);
}

TEST_F(IntroPlayerTest, TheMenuRasterLoaderTakesAnOptionalMask) {
    const auto red = [](int32_t, int32_t) { return BaColour{250, 0, 0, 255}; };
    ASSERT_EQ(KtBmpWritePainted(folder.host("plain.bmp").c_str(), 12, 10, red), 1);
    ASSERT_EQ(KtBmpWritePainted(folder.host("masked.bmp").c_str(), 12, 10, red), 1);
    ASSERT_EQ(KtBmpWritePainted(folder.host("masked.msk").c_str(), 12, 10,
                                [](int32_t x, int32_t) { return x < 6 ? BaColour{255, 255, 255, 255} : BaColour{0, 0, 0, 255}; }),
              1);
    ASSERT_EQ(BaImageSetPath(""), 1);
    ReportFileErrors();
    void* raster = nullptr;
    int32_t size = 0;
    ASSERT_EQ(KvMenuRasterLoad((root + "plain").c_str(), &raster, &size), 1);
    EXPECT_EQ(exits, 0) << "the missing mask is not reported";
    // The loader must put the reporting switch back after its silent mask read.
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    auto* plain = static_cast<BaRaster*>(raster);
    EXPECT_EQ(plain->mask, 0u);
    EXPECT_EQ(size, plain->height * plain->stride + 28);
    BaRasterDestroy(plain);

    ASSERT_EQ(KvMenuRasterLoad((root + "masked").c_str(), &raster, &size), 1);
    auto* masked = static_cast<BaRaster*>(raster);
    EXPECT_EQ(masked->mask, 1u);
    EXPECT_EQ(masked->width, 12);
    BaRasterDestroy(masked);
    StopReporting();

    EXPECT_EQ(KvMenuRasterLoad((root + "none").c_str(), &raster, &size), 0);
}

}  // namespace
