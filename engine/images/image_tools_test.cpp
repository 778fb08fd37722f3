// Real files as the reference: pictures made by netpbm and ImageMagick are
// read and compared with the tools' own decoding, and the rasters that the
// module writes are read back by the tools.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "engine/images/testing/image_testing.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using namespace imagetest;

// The first tool of the list that is not installed, or "".
std::string missingTool(const std::vector<std::string>& tools) {
    for (const auto& t : tools)
        if (!haveTool(t)) return t;
    return "";
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would end the helper and the test would carry on without the tool. The do/while keeps
// the whole expansion one statement.
#define REQUIRE_TOOLS(...)                                                                        \
    do {                                                                                          \
        const std::string missing = missingTool({__VA_ARGS__});                                   \
        if (!missing.empty())                                                                     \
            GTEST_SKIP() << missing << " is not installed (scripts/setup installs netpbm and imagemagick)"; \
    } while (0)

// ---------------------------------------------------------------- pictures

Rgb picture(int32_t width, int32_t height, const std::function<BaColour(int32_t, int32_t)>& colour) {
    // Pixels are appended row by row from the top, three bytes each; the alpha that the callback
    // returns is dropped, as a PPM has no place for it.
    Rgb p;
    p.width = width;
    p.height = height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const BaColour c = colour(x, y);
            p.rgb.insert(p.rgb.end(), {c.red, c.green, c.blue});
        }
    return p;
}

// Two colours, odd width.
Rgb twoColours() {
    // At one bit a pixel, 19 pixels fill two bytes and three bits of a third, so a reader that
    // miscounts the last byte or the padding of a row shows up here.
    return picture(19, 5, [](int32_t x, int32_t y) {
        return (x + 2 * y) % 3 == 0 ? BaColour{120, 10, 10, 255} : BaColour{240, 240, 200, 255};
    });
}

// Twelve colours.
Rgb twelveColours() {
    // In each row 3 * x gives the remainders 0, 3, 6 and 9, and rows 0 to 2 shift them so that all
    // twelve values of k occur. That is too many for one bit and fits four. The odd width leaves
    // half a byte unused at the end of a 4-bit row. Blue wraps: k = 11 gives 407, stored as 151.
    return picture(11, 5, [](int32_t x, int32_t y) {
        const int k = (3 * x + y) % 12;
        return BaColour{uint8_t(20 * k), uint8_t(255 - 20 * k), uint8_t(37 * k), 255};
    });
}

// Forty colours; each row starts with a run of one colour (for run-length
// encoders), then changes at every pixel.
Rgb fortyColours() {
    // The run is nine pixels of colour y. From x = 9 on, k moves by 7 at each pixel, so neighbours
    // differ, and over the seven rows all forty values occur. Red is 6 * k, at most 234, which
    // keeps the forty colours distinct.
    return picture(23, 7, [](int32_t x, int32_t y) {
        const int k = x < 9 ? y : (7 * x + y) % 40;
        return BaColour{uint8_t(6 * k), uint8_t(250 - 5 * k), uint8_t((k * 53) % 256), 255};
    });
}

// More than 256 colours, with a run at the start of each row.
Rgb manyColours() {
    // The six leading columns give 16 colours, one a row. The other 18 * 16 pixels are all
    // different, since red follows x and green follows y without wrapping. That makes 304 colours,
    // too many for a palette, so a tool has to keep full colour.
    return picture(24, 16, [](int32_t x, int32_t y) {
        if (x < 6) return BaColour{uint8_t(13 * y), 200, 40, 255};
        return BaColour{uint8_t(10 * x), uint8_t(15 * y), uint8_t((7 * x * y) % 256), 255};
    });
}

// ---------------------------------------------------------------- the test

struct ImageToolTest : ImageTest {
    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files. Within a test the cases reuse the same names and overwrite them.
    TempFolder folder;

    void SetUp() override {
        ImageTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that was not made.
        ASSERT_TRUE(folder.ok());
    }

    std::string at(const std::string& name) const { return folder.host(name); }
    // For shell commands; the quotes keep a path with spaces one word. Calls into the module and
    // the PPM helpers take the bare path from at() instead.
    std::string quoted(const std::string& name) const { return cat("'", at(name), "'"); }

    Bytes fileBytes(const std::string& name) const {
        const std::string s = folder.contents(name);
        return Bytes(s.begin(), s.end());
    }

    // Reads `name` with the module and with the decoder command (which reads
    // IN and writes any netpbm picture to standard output); the colours must
    // be the same.
    void expectSameAsTool(const std::string& what, const std::string& name, const std::string& decoder) {
        // The first "IN" in the command is the one replaced, and there must be one: otherwise find
        // gives npos and replace throws. The assertions in this helper return from the helper
        // alone, so a caller's loop goes on to its next case.
        std::string command = decoder;
        command.replace(command.find("IN"), 2, quoted(name));
        // A decoder may write a bitmap or a greymap for a picture of few colours. ppmtoppm turns
        // those into a PPM, the one form that readPpm is given.
        ASSERT_TRUE(run(cat(command, " | ppmtoppm > ", quoted("reference.ppm")))) << what << ": " << command;
        Rgb reference;
        ASSERT_TRUE(readPpm(at("reference.ppm"), &reference)) << what;
        BaImage* image = BaImageRead(at(name).c_str());
        ASSERT_NE(image, nullptr) << what << ": not read";
        // EXPECT and not ASSERT, because a mismatch must still reach the BaImageDestroy below.
        EXPECT_EQ(differences(image, reference), "") << what;
        BaImageDestroy(image);
    }
};

// One row of a test table. The picture is held as a function, so it is built when its case runs.
struct Fixture {
    const char* what;
    Rgb (*source)();
    const char* make;  // from IN (a PPM) to OUT
    // What the tool must have made, checked in the file's header so that
    // the case tests the variant it names.
    uint32_t bits;
    // For a BMP the compression field, 0 for plain rows and 1 for 8-bit run-length. For a Sun
    // raster the type field: 1 standard, 2 byte-encoded, 3 RGB order.
    uint32_t compressionOrType;
    uint32_t headerSize;  // BMP only
};

// Least significant byte first, as BMP stores its numbers: 28 00 00 00 in hex reads as 40. Fewer
// than four bytes left at i gives 0.
uint32_t le32at(const Bytes& b, size_t i) {
    return i + 4 <= b.size() ? uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24
                             : 0;
}
// Most significant byte first, as Sun rasters store theirs: 00 00 00 18 in hex reads as 24.
uint32_t be32at(const Bytes& b, size_t i) {
    return i + 4 <= b.size() ? uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | uint32_t(b[i + 3])
                             : 0;
}

void checkBmpVariant(const Fixture& f, const Bytes& file) {
    // The info header follows the 14-byte file header and starts with its own size, which decides
    // where the later fields lie.
    const uint32_t header = le32at(file, 14);
    EXPECT_EQ(header, f.headerSize) << f.what;
    // The 12-byte header has 16-bit sides, which puts the bit count at 14 + 4 + 2 + 2 + 2 = 24.
    // Longer headers have 32-bit sides, which moves it to 28. The short form has no compression
    // field, so that column of the table is not checked for it.
    if (header == 12) {
        EXPECT_EQ(uint32_t(file[24] | file[25] << 8), f.bits) << f.what;
    } else {
        EXPECT_EQ(uint32_t(file[28] | file[29] << 8), f.bits) << f.what;
        EXPECT_EQ(le32at(file, 30), f.compressionOrType) << f.what;
    }
}

void checkSunVariant(const Fixture& f, const Bytes& file) {
    // A Sun header is a row of 32-bit words: magic, width, height, depth at byte 12, data length,
    // then type at byte 20.
    EXPECT_EQ(be32at(file, 12), f.bits) << f.what;
    EXPECT_EQ(be32at(file, 20), f.compressionOrType) << f.what;
}

std::string makeCommand(const std::string& make, const std::string& in, const std::string& out) {
    std::string c = make;
    // OUT is looked up after the input path has gone in, so that path must not contain those
    // letters. A prefix such as BMP3: stays in front of the quoted path, and the shell joins the
    // two into one word.
    c.replace(c.find("IN"), 2, in);
    c.replace(c.find("OUT"), 3, out);
    return c;
}

TEST_F(ImageToolTest, BmpFilesMadeByNetpbm) {
    REQUIRE_TOOLS("ppmtobmp", "bmptopnm", "ppmtoppm");
    const Fixture fixtures[] = {
        {"1 bit", twoColours, "ppmtobmp -bpp=1 IN > OUT", 1, 0, 40},
        {"4 bits", twelveColours, "ppmtobmp -bpp=4 IN > OUT", 4, 0, 40},
        {"8 bits", fortyColours, "ppmtobmp -bpp=8 IN > OUT", 8, 0, 40},
        {"24 bits", manyColours, "ppmtobmp -bpp=24 IN > OUT", 24, 0, 40},
        {"core header, 1 bit", twoColours, "ppmtobmp -os2 -bpp=1 IN > OUT", 1, 0, 12},
        {"core header, 8 bits", fortyColours, "ppmtobmp -os2 -bpp=8 IN > OUT", 8, 0, 12},
        {"core header, 24 bits", manyColours, "ppmtobmp -os2 -bpp=24 IN > OUT", 24, 0, 12},
    };
    for (const auto& f : fixtures) {
        ASSERT_TRUE(writePpm(at("source.ppm"), f.source()));
        // A tool that fails here ends the whole test, while a wrong header or a wrong pixel is
        // reported and the loop goes on to the next variant.
        ASSERT_TRUE(run(makeCommand(f.make, quoted("source.ppm"), quoted("f.bmp")))) << f.what;
        checkBmpVariant(f, fileBytes("f.bmp"));
        expectSameAsTool(f.what, "f.bmp", "bmptopnm IN");
    }
}

// ImageMagick's own decoding is the reference for its files: its 8-bit
// run-length rows encode the row's padding pixel too, one past the width,
// which the reader drops as the tool does (netpbm refuses such files).
TEST_F(ImageToolTest, BmpFilesMadeByImageMagick) {
    REQUIRE_TOOLS("convert", "ppmtoppm");
    // BMP3: in a command asks for the 40-byte header; plain BMP: gives the longer ones, 108 or 124
    // bytes here.
    const Fixture fixtures[] = {
        {"1 bit", twoColours, "convert IN -type palette BMP3:OUT", 1, 0, 40},
        {"4 bits", twelveColours, "convert IN -type palette -compress none BMP3:OUT", 4, 0, 40},
        {"8 bits", fortyColours, "convert IN -type palette -compress none BMP3:OUT", 8, 0, 40},
        {"8-bit run-length", fortyColours, "convert IN -type palette -compress RLE BMP3:OUT", 8, 1, 40},
        {"24 bits", manyColours, "convert IN -type truecolor BMP3:OUT", 24, 0, 40},
        {"32 bits", manyColours, "convert IN -alpha set -define bmp3:alpha=true BMP3:OUT", 32, 0, 40},
        {"24 bits, long header", manyColours, "convert IN -type truecolor BMP:OUT", 24, 0, 124},
        // What it writes by default for pictures of few colours.
        {"1 bit, long header", twoColours, "convert IN -type palette BMP:OUT", 1, 0, 124},
        {"4 bits, long header", twelveColours, "convert IN -type palette BMP:OUT", 4, 0, 124},
        {"8 bits, long header", fortyColours, "convert IN -type palette BMP:OUT", 8, 1, 124},
        {"8 bits, long header, no compression", fortyColours, "convert IN -type palette -compress none BMP:OUT", 8,
         0, 124},
        {"1 bit, 108-byte header", twoColours, "convert IN -type bilevel BMP:OUT", 1, 0, 108},
    };
    for (const auto& f : fixtures) {
        ASSERT_TRUE(writePpm(at("source.ppm"), f.source()));
        ASSERT_TRUE(run(makeCommand(f.make, quoted("source.ppm"), quoted("f.bmp")))) << f.what;
        checkBmpVariant(f, fileBytes("f.bmp"));
        // -depth 8 makes the samples one byte each, whatever depth the tool works in, and PPM:-
        // sends the picture to standard output for the pipe.
        expectSameAsTool(f.what, "f.bmp", "convert IN -depth 8 PPM:-");
    }
}

TEST_F(ImageToolTest, TopDownBmpReadLikeTheTool) {
    REQUIRE_TOOLS("ppmtobmp", "bmptopnm", "ppmtoppm");
    // A bottom-up file turned into its top-down form: rows reversed,
    // height negated.
    const struct {
        const char* what;
        Rgb (*source)();
        int bpp;
    } cases[] = {{"8 bits", fortyColours, 8}, {"24 bits", manyColours, 24}};
    for (const auto& [what, source, bpp] : cases) {
        const Rgb p = source();
        ASSERT_TRUE(writePpm(at("source.ppm"), p));
        ASSERT_TRUE(run(cat("ppmtobmp -bpp=", bpp, " ", quoted("source.ppm"), " > ", quoted("up.bmp"))));
        Bytes file = fileBytes("up.bmp");
        // Byte 10 of the file header holds the position of the first pixel row; headers and
        // palette lie before it.
        const uint32_t offset = le32at(file, 10);
        // Bits are rounded up to bytes, then bytes to a multiple of four: 23 pixels of 8 bits take
        // 23 bytes and are stored in 24.
        const size_t rowLength = ((size_t(bpp) * size_t(p.width) + 7) / 8 + 3) & ~size_t(3);
        // The slices below rely on this size. It also shows that nothing follows the rows, which
        // the flipped copy would lose.
        ASSERT_EQ(file.size(), offset + rowLength * size_t(p.height)) << what;
        Bytes flipped(file.begin(), file.begin() + offset);
        // The stored rows are appended last one first, each with its padding, so the new file
        // starts with the top of the picture.
        for (int32_t y = p.height - 1; y >= 0; --y)
            flipped.insert(flipped.end(), file.begin() + long(offset + rowLength * size_t(y)),
                           file.begin() + long(offset + rowLength * size_t(y + 1)));
        // The height sits at byte 22, low byte first. Height 7 becomes -7, written as F9 FF FF FF.
        const uint32_t negative = uint32_t(-p.height);
        for (int i = 0; i < 4; ++i) flipped[22 + size_t(i)] = uint8_t(negative >> (8 * i));
        ASSERT_TRUE(folder.makeFile("down.bmp", std::string(flipped.begin(), flipped.end())));
        expectSameAsTool(what, "down.bmp", "bmptopnm IN");
    }
}

TEST_F(ImageToolTest, SunRastersMadeByNetpbm) {
    REQUIRE_TOOLS("pnmtorast", "rasttopnm", "ppmtoppm");
    // The two-colour picture is here for its width: 19 bytes a row are padded to 20, as Sun rows
    // fill whole 16-bit units.
    const Fixture fixtures[] = {
        {"depth 8, standard", fortyColours, "pnmtorast -standard IN > OUT", 8, 1, 0},
        {"depth 8, byte-encoded", fortyColours, "pnmtorast -rle IN > OUT", 8, 2, 0},
        {"depth 24, standard", manyColours, "pnmtorast -standard IN > OUT", 24, 1, 0},
        {"depth 8, odd width, standard", twoColours, "pnmtorast -standard IN > OUT", 8, 1, 0},
    };
    for (const auto& f : fixtures) {
        ASSERT_TRUE(writePpm(at("source.ppm"), f.source()));
        ASSERT_TRUE(run(makeCommand(f.make, quoted("source.ppm"), quoted("f.ras")))) << f.what;
        checkSunVariant(f, fileBytes("f.ras"));
        expectSameAsTool(f.what, "f.ras", "rasttopnm IN");
    }
}

TEST_F(ImageToolTest, SunRastersMadeByImageMagick) {
    REQUIRE_TOOLS("convert", "ppmtoppm");
    // Type 3 stores red first, where types 1 and 2 store blue first, so a reader that ignored the
    // type would swap the two.
    const Fixture fixtures[] = {
        {"depth 8", fortyColours, "convert IN -type palette SUN:OUT", 8, 1, 0},
        {"depth 24, RGB type", manyColours, "convert IN -type truecolor SUN:OUT", 24, 3, 0},
        {"depth 32, RGB type", manyColours, "convert IN -alpha set SUN:OUT", 32, 3, 0},
    };
    for (const auto& f : fixtures) {
        ASSERT_TRUE(writePpm(at("source.ppm"), f.source()));
        ASSERT_TRUE(run(makeCommand(f.make, quoted("source.ppm"), quoted("f.ras")))) << f.what;
        checkSunVariant(f, fileBytes("f.ras"));
        expectSameAsTool(f.what, "f.ras", "convert IN -depth 8 PPM:-");
        // A second reference for the same file. It is left out of REQUIRE_TOOLS so that the test
        // still runs with ImageMagick alone.
        if (haveTool("rasttopnm")) expectSameAsTool(f.what, "f.ras", "rasttopnm IN");
    }
}

// Layouts that neither tool writes (depth 1 without a map, 24-bit
// byte-encoded rows, 32-bit standard rows), made here, read by the tool.
TEST_F(ImageToolTest, SunRasterLayoutsNoToolWritesReadLikeTheTool) {
    REQUIRE_TOOLS("rasttopnm", "ppmtoppm");
    struct Case {
        const char* what;
        SunSpec spec;
    };
    Bytes colour32;
    // Fifteen pixels of four bytes, the first of them the pad byte. It changes from pixel to
    // pixel, so a reader that took it for a colour would be caught.
    for (int i = 0; i < 5 * 3; ++i) colour32.insert(colour32.end(), {uint8_t(i), uint8_t(10 * i), uint8_t(200 - i), uint8_t(i * 7)});
    // Colour maps are stored by plane: 200, 10, 20, 30, 40, 50 means colour 0 is (200, 20, 40) and
    // colour 1 is (10, 30, 50). In byte-encoded data 0x80 n v stands for n + 1 copies of v, and
    // 0x80 0 for a single 0x80. The first encoded row thus unpacks to five 9s, 1, 2, 0x80, 0x80
    // and the pad byte 5, ten bytes for three pixels.
    const Case cases[] = {
        {"depth 1 without a map", {13, 3, 1, 1, 0, {}, {0xA5, 0x38, 0xFF, 0x00, 0x0F, 0xF0}}},
        {"depth 1 with a map", {8, 1, 1, 1, 1, {200, 10, 20, 30, 40, 50}, {0xA5, 0}}},
        {"depth 8 without a map", {3, 2, 8, 1, 0, {}, {0, 100, 255, 0, 7, 8, 9, 0}}},
        {"depth 32, standard", {5, 3, 32, 1, 0, {}, colour32}},
        {"depth 32, RGB type", {5, 3, 32, 3, 0, {}, colour32}},
        {"depth 24, byte-encoded", {3, 2, 24, 2, 0, {}, {0x80, 4, 9, 1, 2, 0x80, 0, 0x80, 0, 5, 0x80, 10, 200}}},
    };
    for (const auto& c : cases) {
        const Bytes file = sunFile(c.spec);
        ASSERT_TRUE(folder.makeFile("f.ras", std::string(file.begin(), file.end())));
        expectSameAsTool(c.what, "f.ras", "rasttopnm IN");
    }
}

TEST_F(ImageToolTest, SmallBmpLayoutsNoToolWritesReadLikeTheTool) {
    REQUIRE_TOOLS("bmptopnm", "ppmtoppm");
    // 16 bits (5-5-5): the tool scales five bits to eight, the module keeps
    // the five bits in the top of the byte, so only those are compared.
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bits = 16;
    // Each row is three little-endian words and two bytes of padding. The first holds full red
    // (0x7C00), full green (0x03E0) and full blue (0x001F); the second the greys 1, 31 and 10 of
    // 31.
    s.data = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0x21, 0x04, 0xFF, 0x7F, 0x4A, 0x29, 0, 0};
    const Bytes file = bmpFile(s);
    ASSERT_TRUE(folder.makeFile("f.bmp", std::string(file.begin(), file.end())));
    ASSERT_TRUE(run(cat("bmptopnm ", quoted("f.bmp"), " | ppmtoppm > ", quoted("reference.ppm"))));
    Rgb reference;
    ASSERT_TRUE(readPpm(at("reference.ppm"), &reference));
    BaImage* image = BaImageRead(at("f.bmp").c_str());
    ASSERT_NE(image, nullptr);
    // Checked before the loop, which indexes the reference by fixed coordinates.
    ASSERT_EQ(reference.width, 3);
    ASSERT_EQ(reference.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const BaColour c = pixelAt(image, x, y);
            const uint8_t* r = reference.at(x, y);
            // Scaling leaves the top five bits as they were: level 10 becomes 82 in the tool and
            // 80 in the module, and 82 & 0xF8 is 80.
            EXPECT_EQ(c.red, r[0] & 0xF8) << x << "," << y;
            EXPECT_EQ(c.green, r[1] & 0xF8) << x << "," << y;
            EXPECT_EQ(c.blue, r[2] & 0xF8) << x << "," << y;
        }
    BaImageDestroy(image);
}

TEST_F(ImageToolTest, WrittenRastersReadBackByTheTools) {
    REQUIRE_TOOLS("rasttopnm", "ppmtoppm");
    BaImage* palette = BaImageCreate(5, 3, 8);
    ASSERT_EQ(BaImageCreatePixels(palette), 1);
    for (int i = 0; i < 256; ++i) palette->palette[i] = BaColour{uint8_t(i), uint8_t(3 * i), uint8_t(255 - i), 255};
    // The loop runs to the stride, 8 for a width of 5, so the padding holds values other than zero
    // and would show if the writer took it for pixels.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < palette->stride; ++x) palette->pixels[y * palette->stride + x] = uint8_t(40 * y + 17 * x);
    BaImage* colour = BaImageCreate(7, 4, 32);
    ASSERT_EQ(BaImageCreatePixels(colour), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const BaColour c{uint8_t(30 * x), uint8_t(60 * y), uint8_t(x * y * 9), uint8_t(x)};
            std::memcpy(colour->pixels + y * colour->stride + 4 * x, &c, 4);
        }

    const bool haveConvert = haveTool("convert");
    for (BaImage* image : {palette, colour}) {
        const std::string what = cat("depth ", image->depth);
        ASSERT_EQ(BaImageWrite(image, at("w.ras").c_str()), 1) << what;
        // Both decoders read the same written file, so a layout that only one of them accepts
        // still fails.
        std::vector<std::string> decoders = {cat("rasttopnm ", quoted("w.ras"))};
        if (haveConvert) decoders.push_back(cat("convert ", quoted("w.ras"), " -depth 8 PPM:-"));
        for (const auto& decoder : decoders) {
            ASSERT_TRUE(run(cat(decoder, " | ppmtoppm > ", quoted("reference.ppm")))) << decoder;
            Rgb reference;
            ASSERT_TRUE(readPpm(at("reference.ppm"), &reference)) << decoder;
            EXPECT_EQ(differences(image, reference), "") << what << " by " << decoder;
        }
    }
    BaImageDestroy(palette);
    BaImageDestroy(colour);
}

}  // namespace
