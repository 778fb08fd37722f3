// BMP files built byte by byte: the layouts the reader takes, and damaged
// or hostile files that it must refuse without reading out of bounds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/images/images.h"
#include "engine/images/testing/image_testing.h"

namespace {

using namespace imagetest;

struct ImageBmpTest : ImageTest {};

// A palette of `count` 4-byte entries (blue, green, red, unused) where
// entry i is red i, green 2i, blue 3i.
Bytes infoPalette(int count) {
    Bytes p;
    for (int i = 0; i < count; ++i) {
        // The factors differ per channel so that swapped channels are noticed. Values wrap at 256:
        // entry 200 has green 400 - 256 = 144 and blue 600 - 512 = 88, and the checks cast in the
        // same way.
        p.push_back(uint8_t(3 * i));
        p.push_back(uint8_t(2 * i));
        p.push_back(uint8_t(i));
        p.push_back(0);
    }
    return p;
}

// The palette indices of row y from left to right; y counts from the top of the picture, not in
// file order.
std::vector<uint8_t> rowIndices(const BaImage* image, int32_t y) {
    std::vector<uint8_t> v;
    for (int32_t x = 0; x < image->width; ++x) v.push_back(indexAt(image, x, y));
    return v;
}

TEST_F(ImageBmpTest, TwentyFourBitsComeOutRedGreenBlueWithTheFirstFileRowAtTheBottom) {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    // Two pixels take 6 bytes and each row is padded to a multiple of four, hence the two zeros.
    // Pixels are stored blue, green, red, so 1, 2, 3 comes out as red 3, green 2, blue 1.
    s.data = {1, 2, 3, 4, 5, 6, 0, 0,  // bottom row
              7, 8, 9, 10, 11, 12, 0, 0};
    BaImage* image = readBytes(bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->palette, nullptr);
    const uint8_t want[2][2][3] = {{{9, 8, 7}, {12, 11, 10}}, {{3, 2, 1}, {6, 5, 4}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const BaColour c = pixelAt(image, x, y);
            EXPECT_EQ(c.red, want[y][x][0]);
            EXPECT_EQ(c.green, want[y][x][1]);
            EXPECT_EQ(c.blue, want[y][x][2]);
            EXPECT_EQ(c.alpha, 255);
        }
    BaImageDestroy(image);

    // A negative height stores the rows from the top.
    s.height = -2;
    // The same bytes again: the first stored row is now row 0, so red 3 moves from the bottom left
    // to the top left.
    image = readBytes(bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(pixelAt(image, 0, 0).red, 3);
    EXPECT_EQ(pixelAt(image, 1, 1).red, 12);
    BaImageDestroy(image);
}

TEST_F(ImageBmpTest, PaletteFilesByHeaderAndBits) {
    struct Case {
        const char* what;
        uint32_t headerSize;
        uint16_t bits;
        int32_t width;
        uint32_t coloursUsed;
        Bytes palette;
        Bytes row;
        std::vector<uint8_t> indices;
        int paletteLength;  // entries filled from the file
    };
    Bytes corePalette;  // 3-byte entries: blue, green, red
    for (int i = 0; i < 2; ++i) {
        // The 100 added to each channel keeps these colours apart from those of infoPalette.
        corePalette.push_back(uint8_t(3 * i + 100));
        corePalette.push_back(uint8_t(2 * i + 100));
        corePalette.push_back(uint8_t(i + 100));
    }
    // Pixels are packed from the high bits down: 0xA5 is 10100101, and 0x1F 0x70 gives 1, 15, 7
    // with the last four bits unused. At width 11, 0xFF gives eight ones and the top three bits of
    // 0x20 give 0, 0, 1. A colours-used field of 0, or one above what the bits can index, means
    // the full palette: 300 reads 256 entries.
    const Case cases[] = {
        {"1 bit", 40, 1, 8, 0, infoPalette(2), {0xA5, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 1}, 2},
        {"1 bit, odd width", 40, 1, 11, 0, infoPalette(2), {0xFF, 0x20, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}, 2},
        {"4 bits", 40, 4, 3, 0, infoPalette(16), {0x1F, 0x70, 0, 0}, {1, 15, 7}, 16},
        {"4 bits, 3 colours used", 40, 4, 2, 3, infoPalette(3), {0x21, 0, 0, 0}, {2, 1}, 3},
        {"8 bits, colours used 0 reads 256", 40, 8, 2, 0, infoPalette(256), {255, 7, 0, 0}, {255, 7}, 256},
        {"8 bits, colours used 300 reads 256", 40, 8, 2, 300, infoPalette(256), {200, 1, 0, 0}, {200, 1}, 256},
        {"core header, 1 bit", 12, 1, 4, 0, corePalette, {0x90, 0, 0, 0}, {1, 0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.bits = c.bits;
        s.width = c.width;
        s.coloursUsed = c.coloursUsed;
        s.palette = c.palette;
        s.data = c.row;
        BaImage* image = readBytes(bmpFile(s));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, 8) << c.what;
        EXPECT_EQ(rowIndices(image, 0), c.indices) << c.what;
        for (int i = 0; i < c.paletteLength; ++i) {
            const BaColour e = image->palette[i];
            EXPECT_TRUE(e.red == uint8_t(i) && e.green == uint8_t(2 * i) && e.blue == uint8_t(3 * i) && e.alpha == 255)
                << c.what << " entry " << i;
        }
        // Core entries do not follow the infoPalette pattern, so that case has paletteLength 0 and
        // is checked here. Entry 1 is stored as 103, 102, 101, blue first.
        if (c.headerSize == 12) {
            EXPECT_EQ(image->palette[1].red, 101);
            EXPECT_EQ(image->palette[1].green, 102);
            EXPECT_EQ(image->palette[1].blue, 103);
        }
        BaImageDestroy(image);
    }
}

TEST_F(ImageBmpTest, SixteenAndThirtyTwoBitFilesGiveColourImages) {
    BmpSpec s;
    s.bits = 16;  // 5-5-5: 0x7C00 is full red
    s.width = 2;
    // Little-endian words: 0x7C00 is the red pixel, 0x001F the blue one. Together they fill four
    // bytes, so no padding is needed.
    s.data = {0x00, 0x7C, 0x1F, 0x00};
    BaImage* image = readBytes(bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 32);
    // The five-bit maximum 31 is shifted up to 248; the low three bits stay clear, so full red is
    // not 255.
    EXPECT_EQ(pixelAt(image, 0, 0).red, 248);
    EXPECT_EQ(pixelAt(image, 0, 0).blue, 0);
    EXPECT_EQ(pixelAt(image, 1, 0).blue, 248);
    BaImageDestroy(image);

    s.bits = 32;  // blue, green, red, unused
    s.width = 1;
    // The fourth byte is not taken as alpha: the check below expects 255, not 4.
    s.data = {1, 2, 3, 4};
    s.coloursUsed = 5;  // a colour table in a deeper file is passed over
    // The reader takes no palette above 8 bits. It reaches the pixels by skipping to the data
    // offset, so these 20 bytes must not turn up as pixels.
    s.palette = infoPalette(5);
    image = readBytes(bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->palette, nullptr);
    const BaColour c = pixelAt(image, 0, 0);
    EXPECT_EQ(c.red, 3);
    EXPECT_EQ(c.green, 2);
    EXPECT_EQ(c.blue, 1);
    EXPECT_EQ(c.alpha, 255);
    BaImageDestroy(image);
}

TEST_F(ImageBmpTest, LongerHeadersAreSkippedToTheirEnd) {
    BmpSpec s;
    // The reader uses the first 40 bytes of the header and skips the other 84.
    s.headerSize = 124;
    s.data = {1, 2, 3, 0};
    BaImage* image = readBytes(bmpFile(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixelAt(image, 0, 0).red, 3);
    BaImageDestroy(image);

    // The palette follows the header wherever it ends, as tools write
    // 1-, 4- and 8-bit files with the 108- and 124-byte headers.
    for (uint32_t headerSize : {52u, 56u, 64u, 108u, 124u}) {
        s.headerSize = headerSize;
        s.bits = 8;
        s.palette = infoPalette(256);
        // The picture is one pixel wide, so only the 9 belongs to it; the 200 lies in the row's
        // padding.
        s.data = {9, 200, 0, 0};
        image = readBytes(bmpFile(s));
        ASSERT_NE(image, nullptr) << headerSize;
        EXPECT_EQ(rowIndices(image, 0), (std::vector<uint8_t>{9})) << headerSize;
        // An entry far into the table: had the palette been read from a wrong offset, its colours
        // would be off.
        const BaColour e = image->palette[200];
        EXPECT_TRUE(e.red == 200 && e.green == uint8_t(400) && e.blue == uint8_t(600) && e.alpha == 255) << headerSize;
        BaImageDestroy(image);
    }
}

TEST_F(ImageBmpTest, RunLengthRows) {
    // A 6 x 3 picture; the rows are given bottom first as run-length codes.
    struct Case {
        const char* what;
        int32_t width;
        Bytes codes;
        std::vector<std::vector<uint8_t>> rows;  // top first
    };
    // In the first case 3, 7 is a run of three 7s, and 0, 3 starts a literal of three bytes whose
    // padding byte makes the length even. The pair 0, 0 then ends the row, giving 7, 7, 7, 1, 2, 3
    // at the bottom. Pixels that no code reaches stay 0, as after the 2, 9 of the second row.
    const Case cases[] = {
        {"run, odd literal with its padding, row end", 6,
         {3, 7, 0, 3, 1, 2, 3, 0, 0, 0,  //
          2, 9, 0, 0,                    //
          0, 4, 5, 6, 7, 8, 0, 0, 0, 1},
         {{5, 6, 7, 8, 0, 0}, {9, 9, 0, 0, 0, 0}, {7, 7, 7, 1, 2, 3}}},
        {"a run past the row's end is cut there", 6,
         {200, 4, 0, 0, 0, 0, 250, 3, 0, 1},
         {{3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0}, {4, 4, 4, 4, 4, 4}}},
        {"a literal past the row's end is cut there, its bytes still read", 4,
         {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 1},
         {{2, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 4}}},
        // The end of the picture in the second file row: the bottom row and
        // the part of the second row keep their places, the rest is clear.
        {"early end of the picture", 6,
         {6, 1, 0, 0, 2, 5, 0, 1, 0x55, 0x55},
         {{0, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        BmpSpec s;
        s.width = c.width;
        s.height = 3;
        s.bits = 8;
        s.compression = 1;
        s.palette = infoPalette(256);
        // In the last case the two 0x55 bytes follow the end-of-picture code, so they are left
        // unread and no row shows them.
        s.data = c.codes;
        BaImage* image = readBytes(bmpFile(s));
        ASSERT_NE(image, nullptr) << c.what;
        // The expected rows are listed top first while the codes run bottom first, so the last row
        // of a case belongs to its first codes.
        for (int y = 0; y < 3; ++y) EXPECT_EQ(rowIndices(image, y), c.rows[size_t(y)]) << c.what << " row " << y;
        BaImageDestroy(image);
    }
}

TEST_F(ImageBmpTest, RefusedFiles) {
    // A valid 2 x 2 picture with 8 bits, from which each case departs. Its 8 data bytes are two
    // rows of 2 pixels, each padded to 4 bytes.
    auto base = [] {
        BmpSpec s;
        s.width = 2;
        s.height = 2;
        s.bits = 8;
        s.palette = infoPalette(256);
        s.data = Bytes(8, 1);
        return s;
    };
    struct Case {
        const char* what;
        BmpSpec spec;
    };
    std::vector<Case> cases;
    auto add = [&cases, &base](const char* what, auto change) {
        // A fresh copy for every case, so changes do not add up from one to the next.
        BmpSpec s = base();
        change(s);
        cases.push_back({what, s});
    };
    // Only compression 1 together with 8 bits is decoded as run-length; this case changes both,
    // and the 4-bit case further down keeps compression 1.
    add("4-bit run-length", [](BmpSpec& s) { s.bits = 4; s.compression = 2; s.palette = infoPalette(16); });
    // The first run is fine; the pair 0, 2 after it is the jump that stops the decoder.
    add("position jump", [](BmpSpec& s) { s.compression = 1; s.data = {2, 1, 0, 2, 1, 1, 0, 0, 0, 1}; });
    // The first row is complete, but the next pair has only its first byte.
    add("run-length codes that stop short", [](BmpSpec& s) { s.compression = 1; s.data = {2, 1, 0, 0, 2}; });
    // A literal of three takes four bytes from the file, and only three are left.
    add("odd literal without its padding", [](BmpSpec& s) { s.compression = 1; s.data = {0, 0, 0, 3, 1, 2, 3}; });
    add("run-length with 4 bits", [](BmpSpec& s) { s.bits = 4; s.compression = 1; s.palette = infoPalette(16); });
    add("run-length stored from the top", [](BmpSpec& s) { s.height = -2; s.compression = 1; s.data = {2, 1, 0, 1}; });
    add("bit fields", [](BmpSpec& s) { s.bits = 32; s.compression = 3; s.palette.clear(); });
    add("unknown compression", [](BmpSpec& s) { s.compression = 9; });
    add("2 bits", [](BmpSpec& s) { s.bits = 2; s.palette = infoPalette(4); });
    add("0 bits", [](BmpSpec& s) { s.bits = 0; s.palette.clear(); });
    add("48 bits", [](BmpSpec& s) { s.bits = 48; s.palette.clear(); s.data = Bytes(32, 0); });
    add("zero width", [](BmpSpec& s) { s.width = 0; });
    add("negative width", [](BmpSpec& s) { s.width = -2; });
    add("zero height", [](BmpSpec& s) { s.height = 0; });
    // The reader keeps the height in 64 bits, so negating it gives 2147483648 rows instead of
    // overflowing; the size check then refuses it.
    add("most negative height", [](BmpSpec& s) { s.height = INT32_MIN; });
    add("width over the limit", [](BmpSpec& s) { s.width = 16385; s.height = 1; });
    add("width near the 32-bit end", [](BmpSpec& s) { s.width = INT32_MAX; s.height = 1; s.bits = 32; s.palette.clear(); });
    // 268,435,456 pixels: the total is limited too, not just each side.
    add("too many pixels in all", [](BmpSpec& s) { s.width = 16384; s.height = 16384; s.bits = 24; s.palette.clear(); });
    add("header too short", [](BmpSpec& s) { s.headerSize = 20; });
    // The fields are read first; what fails is the skip over the 0xFFFFFFC8 header bytes beyond
    // the first 40.
    add("header longer than the file", [](BmpSpec& s) { s.headerSize = 0xFFFFFFF0u; });
    // Header and palette end at 14 + 40 + 1024 = 1078, and an offset below that would point back
    // into bytes already read.
    add("pixel data offset inside the header", [](BmpSpec& s) { s.dataOffset = 20; });
    add("pixel data offset past the end", [](BmpSpec& s) { s.dataOffset = 0x7FFFFFFF; });
    // One byte short: the first stored row reads, the second fails with the image and row buffer
    // already allocated.
    add("pixels missing", [](BmpSpec& s) { s.data.resize(7); });
    add("huge but short", [](BmpSpec& s) { s.width = 4000; s.height = 4000; });

    for (const auto& c : cases) EXPECT_EQ(readBytes(bmpFile(c.spec)), nullptr) << c.what;

    EXPECT_EQ(readBytes({'B', 'M'}), nullptr) << "shorter than the format bytes";
    EXPECT_EQ(readBytes({'B', 'X', 0, 0, 0, 0}), nullptr) << "not a known format";
}

TEST_F(ImageBmpTest, EveryTruncationFailsCleanly) {
    BmpSpec plain;
    plain.width = 5;
    plain.height = 3;
    plain.bits = 8;
    plain.palette = infoPalette(256);
    // Five pixels padded to 8 bytes, three times.
    plain.data = Bytes(24, 3);
    BmpSpec rle = plain;
    rle.compression = 1;
    // The rows are a run of five, a literal of five with its padding, and a run of three. There is
    // no end-of-picture code: the reader stops after the third row end, so a file cut inside such
    // a trailing code would still load and break the loop below.
    rle.data = {5, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 2, 0, 0};  // three full rows
    BmpSpec colour = plain;
    colour.bits = 24;
    colour.palette.clear();
    // Five pixels take 15 bytes, padded to 16, for three rows.
    colour.data = Bytes(48, 9);
    for (const BmpSpec* s : {&plain, &rle, &colour}) {
        const Bytes file = bmpFile(*s);
        // The complete file must load first; otherwise the refusals below would prove nothing
        // about the cuts.
        BaImage* whole = readBytes(file);
        ASSERT_NE(whole, nullptr);
        BaImageDestroy(whole);
        // Runs from the empty file to one byte short, so cuts fall in the file header, info
        // header, palette and rows. This works only because the last byte of each file is one the
        // reader needs.
        for (size_t n = 0; n < file.size(); ++n) {
            const Bytes part(file.begin(), file.begin() + long(n));
            EXPECT_EQ(readBytes(part), nullptr) << "bits " << s->bits << ", cut at " << n << " of " << file.size();
        }
    }
}

}  // namespace
