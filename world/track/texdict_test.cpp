/*
 * Writes texture dictionaries to chunk bytes, reads such bytes back and compares names, sizes and
 * pixels. Most tests fill a dictionary, turn it into bytes with wtest::ChunkBytes, make a second
 * dictionary current and read the bytes into it through a file. The damage tests cut or patch
 * written bytes, or build chunks by hand with TextChunk, DictChunk and Pixels. The current
 * dictionary is shared state that a read fills, so tests set it before reading and clear it before
 * destroying what it points to. The test device supplies size limits, refusals and a count of live
 * rasters, which shows whether a failed read left something behind. The last tests cover textures
 * made from images and the stack of current dictionaries.
 */
#include "world/track/texdict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/memory/testing/counting_memory.h"
#include "engine/storage/testing/stream_kinds.h"
#include "world/testing/world_testing.h"

namespace {

using wtest::Get32;
using wtest::PatternColour;
using wtest::Put32;

// Reads go into whichever dictionary is current, so a test calls FreshCurrent before ReadBytes and
// keeps the returned pointer for lookups and clean-up.
struct TexDictionaryTest : wtest::WorldFixture {
    // A fresh dictionary, made current.
    BaTexDictionary* FreshCurrent() {
        // The dictionary that was current before is only replaced, not destroyed. A test working
        // with a source and a target therefore holds both pointers and destroys each itself.
        BaTexDictionary* dictionary = BaTexDictionaryCreate();
        EXPECT_NE(dictionary, nullptr);
        BaTexDictionarySetCurrent(dictionary);
        return dictionary;
    }

    // Gives back the reader's own answer, 1 or 0. Each call uses the same file name, so a test can
    // read a whole file and then a spoiled one in turn.
    int ReadBytes(const std::string& bytes) {
        EXPECT_TRUE(folder.makeFile("t.dic", bytes));
        return ZrTexDictionaryRead(folder.host("t.dic").c_str());
    }

    // The pixels of the TeXt chunk at offset as colours.
    static std::vector<BaColour> FilePixels(const std::string& bytes, size_t offset) {
        // The sides follow the chunk's type and length words, hence 8 and 12. For the first
        // texture of a dictionary, at offset 12, that means bytes 20 and 24 of the file.
        const uint32_t width = Get32(bytes, offset + 8);
        const uint32_t height = Get32(bytes, offset + 12);
        std::vector<BaColour> pixels(size_t(width) * height);
        // The copy has no bounds check of its own, so the callers first assert the size of the
        // whole file.
        std::memcpy(pixels.data(), bytes.data() + offset + zrTEXTUREHEADERSIZE, pixels.size() * 4);
        return pixels;
    }

    // Reads row by row from y = 0, the same order as the pixels in the file, so the result
    // compares directly with FilePixels or with an image's colours.
    std::vector<BaColour> RasterPixels(BaRaster* raster) {
        std::vector<BaColour> pixels;
        for (int32_t y = 0; y < raster->height; ++y)
            for (int32_t x = 0; x < raster->width; ++x) pixels.push_back(device.pixel(raster, x, y));
        return pixels;
    }
};

// A hand-made TeXt chunk: names given as their 10 file bytes; the length
// word is 28 + the pixels unless given.
std::string TextChunk(int32_t width, int32_t height, const std::string& name10, const std::string& mask10,
                      const std::string& pixels, int64_t length = -1) {
    std::string s;
    Put32(s, zrCHUNKTEXTURE);
    // The 28 is two sides of 4 bytes and two names of 10; the type and length words are not
    // counted. A 4 x 4 picture of 64 bytes gives a length of 92 in a chunk of 100 bytes.
    Put32(s, length >= 0 ? uint32_t(length) : uint32_t(28 + pixels.size()));
    // Negative sides go in as their 32-bit pattern, so -4 becomes 0xFFFFFFFC, which lets a test
    // write a height no real picture has.
    Put32(s, uint32_t(width));
    Put32(s, uint32_t(height));
    std::string n = name10, m = mask10;
    // Pads a short name with zeros and cuts a long one. A name of exactly ten characters fills the
    // field and leaves no terminator.
    n.resize(10, '\0');
    m.resize(10, '\0');
    return s + n + m + pixels;
}

// The count and the length are written as given, whatever the textures really hold, so a test can
// make them disagree. By default the length is the count word plus the textures: one 4 x 4 texture
// gives 4 + 100 = 104 in a file of 112 bytes.
std::string DictChunk(uint32_t count, const std::string& textures, int64_t length = -1) {
    std::string s;
    Put32(s, zrCHUNKDICTIONARY);
    Put32(s, length >= 0 ? uint32_t(length) : uint32_t(4 + textures.size()));
    Put32(s, count);
    return s + textures;
}

// Four bytes a pixel in the order red, green, blue, alpha, with no padding between rows. The same
// seed gives the same picture again, which is how the tests know what colour to expect.
std::string Pixels(int32_t width, int32_t height, uint32_t seed) {
    std::string s;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const BaColour c = PatternColour(x, y, seed);
            s += char(c.red);
            s += char(c.green);
            s += char(c.blue);
            s += char(c.alpha);
        }
    return s;
}

// ---------------------------------------------------------------- round trip

struct RoundTripCase {
    const char* label;
    int32_t width, height;  // the texture's raster
    // In these cases it is the largest power of two not above the shorter side: 100 x 60 gives 32
    // because of the 60, and 8 x 200 gives 8.
    int32_t stored;         // the square side in the file
    int32_t readLimit;      // the device's largest texture side when reading
    int32_t readSide;       // the raster side after reading
};

TEST_F(TexDictionaryTest, WriteStoresSquaresAndReadFitsThemToTheDevice) {
    const RoundTripCase cases[] = {
        {"square power of two", 64, 64, 64, 256, 64},
        {"100 x 60 source", 100, 60, 32, 256, 32},
        {"tall", 8, 200, 8, 256, 8},
        {"single pixel", 1, 1, 1, 256, 1},
        {"device smaller than the file", 64, 64, 64, 16, 16},
    };
    for (const RoundTripCase& k : cases) {
        SCOPED_TRACE(k.label);
        // Raised again for each case, because the read step below lowers it and the source texture
        // has to be made at its full size.
        device.maxTextureSide = 4096;
        BaTexDictionary* source = FreshCurrent();
        BaTexture* texture = MakeTexture("ninechars", "masknine9", k.width, k.height, 7);
        ASSERT_NE(texture, nullptr);
        BaTexDictionaryAddTexture(source, texture);
        EXPECT_EQ(ZrTextureGetStoredSize(texture), k.stored);

        const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
        // For the 100 x 60 source this is 28 + 32 * 32 * 4 = 4124, and the whole file is 12 + 8 +
        // 4124 = 4144 bytes.
        const uint32_t textLength = 28 + uint32_t(k.stored * k.stored * 4);
        ASSERT_EQ(bytes.size(), 12 + 8 + textLength);
        // The size function counts the 8 bytes of type and length as well, while the length word
        // at offset 4 leaves them out.
        EXPECT_EQ(BaChunkGetSize(zrCHUNKDICTIONARY, source, 0), bytes.size());
        EXPECT_EQ(Get32(bytes, 0), zrCHUNKDICTIONARY);
        EXPECT_EQ(Get32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(Get32(bytes, 8), 1u);
        EXPECT_EQ(Get32(bytes, 12), zrCHUNKTEXTURE);
        EXPECT_EQ(Get32(bytes, 16), textLength);
        EXPECT_EQ(Get32(bytes, 20), uint32_t(k.stored));
        EXPECT_EQ(Get32(bytes, 24), uint32_t(k.stored));
        // Nine characters fill the field; the tenth byte is the terminator.
        EXPECT_EQ(bytes.substr(28, 10), std::string("ninechars\0", 10));
        // The explicit count of 10 keeps the final zero in the string, so the terminator is
        // compared too.
        EXPECT_EQ(bytes.substr(38, 10), std::string("masknine9\0", 10));

        // The file holds the raster's pixels, resampled when the raster is
        // not the stored square.
        BaImage* expected = wtest::PatternImage(k.width, k.height, 7);
        if (k.width != k.stored || k.height != k.stored) {
            // Resampling makes a new image, so the pattern is destroyed before the pointer moves
            // on. A null result is caught by the assertion after the block.
            BaImage* square = BaImageResample(expected, k.stored, k.stored);
            BaImageDestroy(expected);
            expected = square;
        }
        ASSERT_NE(expected, nullptr);
        // Takes the image as one run of stored * stored colours, which holds only while its rows
        // have no padding.
        std::vector<BaColour> expectedPixels(reinterpret_cast<BaColour*>(expected->pixels),
                                             reinterpret_cast<BaColour*>(expected->pixels) + k.stored * k.stored);
        EXPECT_TRUE(FilePixels(bytes, 12) == expectedPixels);

        // Lowered only after the bytes are written, so that it affects the read alone: a stored 64
        // x 64 picture has to come back as 16 x 16.
        device.maxTextureSide = k.readLimit;
        // With a new dictionary current, the read cannot meet the source's own texture of the same
        // name and skip the one in the file.
        BaTexDictionary* target = FreshCurrent();
        ASSERT_EQ(ReadBytes(bytes), 1);
        ASSERT_EQ(CountTextures(target), 1);
        // The lookup in capitals must find the texture although the stored name is in small
        // letters; matching ignores case, but the name keeps its own spelling.
        BaTexture* read = BaTexDictionaryFindTexture(target, "NINECHARS");
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->name, "ninechars");
        EXPECT_STREQ(read->maskName, "masknine9");
        EXPECT_EQ(read->dictionary, target);
        EXPECT_EQ(read->raster->width, k.readSide);
        EXPECT_EQ(read->raster->height, k.readSide);
        if (k.readSide == k.stored) {
            EXPECT_TRUE(RasterPixels(read->raster) == expectedPixels);
        } else {
            // The expected picture is fitted from the stored square and not from the original
            // source, since the square is all the reader has.
            BaImage* fitted = BaImageResample(expected, k.readSide, k.readSide);
            ASSERT_NE(fitted, nullptr);
            std::vector<BaColour> fittedPixels(reinterpret_cast<BaColour*>(fitted->pixels),
                                               reinterpret_cast<BaColour*>(fitted->pixels) + k.readSide * k.readSide);
            EXPECT_TRUE(RasterPixels(read->raster) == fittedPixels);
            BaImageDestroy(fitted);
        }
        BaImageDestroy(expected);
        // Cleared before the two are destroyed, so that the current pointer is not left on a
        // dictionary that is gone.
        BaTexDictionarySetCurrent(nullptr);
        BaTexDictionaryDestroy(source);
        BaTexDictionaryDestroy(target);
    }
}

TEST_F(TexDictionaryTest, AWrittenDictionaryHoldsTheSourcePicturesAtFullDepth) {
    // Rasters keep five bits a colour and one of alpha, and the textures
    // are made through a gamma: the file still holds the pictures given.
    BaImageSetGamma(1.7f);
    device.sixteenBit = true;
    BaTexDictionary* source = FreshCurrent();
    BaImage* square = wtest::PatternImage(64, 64, 11);
    BaImage* wide = wtest::PatternImage(100, 60, 12);
    BaTexture* a = ZrTextureFromImage(square);
    BaTexture* b = ZrTextureFromImage(wide);
    ASSERT_TRUE(a && b);
    BaTextureSetNames(a, "square", "");
    BaTextureSetNames(b, "wide", "widemask");
    BaTexDictionaryAddTexture(source, a);
    BaTexDictionaryAddTexture(source, b);
    EXPECT_EQ(ZrTextureGetStoredSize(b), 32) << "from the 100 x 60 source";

    const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
    // In numbers: 12 + 16420 + 4132 = 20564 bytes, for the 64 x 64 picture and for the 100 x 60
    // one stored as 32 x 32.
    ASSERT_EQ(bytes.size(), 12 + 36 + 64 * 64 * 4 + 36 + 32 * 32 * 4);
    // The TeXt chunks in the dictionary's order.
    const bool squareFirst = bytes.compare(12 + 16, 7, std::string("square\0", 7)) == 0;
    // The second chunk starts where the first ends: at 12 + 36 + 4096 = 4144 when the wide texture
    // leads, or at 16432 when the square one does.
    const size_t squareAt = squareFirst ? 12 : 12 + 36 + 32 * 32 * 4;
    const size_t wideAt = squareFirst ? 12 + 36 + 64 * 64 * 4 : 12;
    // A name lies 16 bytes into its chunk, after the two chunk words and the two sides. Finding
    // "wide" here proves the offsets worked out above before pixels are read from them.
    ASSERT_EQ(bytes.substr(wideAt + 16, 5), std::string("wide\0", 5));
    // Goes through the stride for each row, so it gives the right colours for an image with padded
    // rows too.
    auto pixelsOf = [](BaImage* image) {
        std::vector<BaColour> p;
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x)
                p.push_back(reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride))[x]);
        return p;
    };
    // The pictures are made afresh because ZrTextureFromImage may gamma correct the image it is
    // given, as it does for one kept at its size; "square" may no longer hold the colours it
    // started with.
    BaImage* squareAsGiven = wtest::PatternImage(64, 64, 11);
    BaImage* wideAsGiven = wtest::PatternImage(100, 60, 12);
    BaImage* wideStored = BaImageResample(wideAsGiven, 32, 32);
    ASSERT_NE(wideStored, nullptr);
    EXPECT_TRUE(FilePixels(bytes, squareAt) == pixelsOf(squareAsGiven)) << "colours and 8-bit alpha as given";
    EXPECT_TRUE(FilePixels(bytes, wideAt) == pixelsOf(wideStored));

    // Read back and written again, each texture comes out the same (the
    // dictionary's order may turn round).
    BaTexDictionary* again = FreshCurrent();
    ASSERT_EQ(ReadBytes(bytes), 1);
    ASSERT_EQ(CountTextures(again), 2);
    const std::string rewritten = wtest::ChunkBytes(zrCHUNKDICTIONARY, again);
    ASSERT_EQ(rewritten.size(), bytes.size());
    // The length of the first rewritten chunk comes from its own sides, as either texture may
    // lead: 16420 bytes for the square one, 4132 for the wide one.
    const size_t firstLength = 36 + size_t(Get32(rewritten, 20)) * Get32(rewritten, 24) * 4;
    const std::string a1 = bytes.substr(12, squareFirst ? 36 + 64 * 64 * 4 : 36 + 32 * 32 * 4);
    const std::string a2 = bytes.substr(12 + a1.size());
    const std::string b1 = rewritten.substr(12, firstLength);
    const std::string b2 = rewritten.substr(12 + firstLength);
    EXPECT_TRUE((a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1));

    // Making a texture from an image does not take the image over, so the test still owns all
    // five.
    for (BaImage* image : {square, wide, squareAsGiven, wideAsGiven, wideStored}) BaImageDestroy(image);
    BaTexDictionarySetCurrent(nullptr);
    BaTexDictionaryDestroy(source);
    BaTexDictionaryDestroy(again);
    device.sixteenBit = false;
    BaImageSetGamma(1.0f);
}

TEST_F(TexDictionaryTest, SeveralTexturesComeBackWithTheirNamesAndMasks) {
    BaTexDictionary* source = FreshCurrent();
    BaTexDictionaryAddTexture(source, MakeTexture("road", "roadmask", 32, 32, 1));
    // One texture has no mask and the next has an empty one; both must read back as an empty mask
    // name.
    BaTexDictionaryAddTexture(source, MakeTexture("sky", nullptr, 16, 16, 2));
    BaTexDictionaryAddTexture(source, MakeTexture("tree", "", 4, 8, 3));
    const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
    // The 4 x 8 texture is stored as a 4 x 4 square, so the total is 12 + 4132 + 1060 + 100 = 5304
    // bytes.
    ASSERT_EQ(bytes.size(), 12u + (36 + 32 * 32 * 4) + (36 + 16 * 16 * 4) + (36 + 4 * 4 * 4));

    BaTexDictionary* target = FreshCurrent();
    ASSERT_EQ(ReadBytes(bytes), 1);
    EXPECT_EQ(CountTextures(target), 3);
    struct Want {
        const char* name;
        const char* mask;
        int32_t side;
    } wants[] = {{"road", "roadmask", 32}, {"sky", "", 16}, {"tree", "", 4}};
    for (const Want& w : wants) {
        BaTexture* t = BaTexDictionaryFindTexture(target, w.name);
        ASSERT_NE(t, nullptr) << w.name;
        EXPECT_STREQ(t->maskName, w.mask) << w.name;
        EXPECT_EQ(t->raster->width, w.side) << w.name;
    }
}

TEST_F(TexDictionaryTest, AnEmptyDictionaryIsATwelveByteFile) {
    BaTexDictionary* empty = FreshCurrent();
    const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, empty);
    ASSERT_EQ(bytes.size(), 12u);
    // The length covers only the count word. A count of zero is a valid file, so the read below
    // succeeds and adds nothing.
    EXPECT_EQ(Get32(bytes, 4), 4u);
    EXPECT_EQ(Get32(bytes, 8), 0u);
    EXPECT_EQ(ReadBytes(bytes), 1);
    EXPECT_EQ(CountTextures(empty), 0);
}

TEST_F(TexDictionaryTest, TexturesAlreadyInTheDictionaryAreKeptAndTheFileCopySkipped) {
    BaTexDictionary* source = FreshCurrent();
    BaTexDictionaryAddTexture(source, MakeTexture("grass", nullptr, 8, 8, 4));
    BaTexDictionaryAddTexture(source, MakeTexture("sky", nullptr, 8, 8, 5));
    const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
    // The source goes away before the read, so that the raster counts below cover the target's
    // textures only.
    BaTexDictionarySetCurrent(nullptr);
    BaTexDictionaryDestroy(source);

    BaTexDictionary* target = FreshCurrent();
    // Differs from the file's "grass" in case, size and seed, so the checks below can tell which
    // of the two survived.
    BaTexture* kept = MakeTexture("GRASS", nullptr, 2, 2, 9);
    BaTexDictionaryAddTexture(target, kept);
    ASSERT_EQ(ReadBytes(bytes), 1);
    // One texture kept from before plus "sky" from the file.
    EXPECT_EQ(CountTextures(target), 2);
    EXPECT_EQ(BaTexDictionaryFindTexture(target, "grass"), kept);
    EXPECT_EQ(kept->raster->width, 2);
    EXPECT_EQ(device.pixel(kept->raster, 1, 1), PatternColour(1, 1, 9));
    EXPECT_NE(BaTexDictionaryFindTexture(target, "sky"), nullptr);
    EXPECT_EQ(device.live(), 2u) << "the skipped copy leaves no raster";

    // Read again: everything is there already, nothing is added.
    ASSERT_EQ(ReadBytes(bytes), 1);
    EXPECT_EQ(CountTextures(target), 2);
    EXPECT_EQ(device.live(), 2u);
}

// ---------------------------------------------------------------- damaged files

TEST_F(TexDictionaryTest, ATruncatedFileFailsAndKeepsTheTexturesReadBeforeTheCut) {
    BaTexDictionary* source = FreshCurrent();
    // The texture added last is written first here, so "first" leads the file and is the one a cut
    // in the middle leaves whole.
    BaTexDictionaryAddTexture(source, MakeTexture("second", nullptr, 8, 8, 2));
    BaTexDictionaryAddTexture(source, MakeTexture("first", nullptr, 8, 8, 1));
    const std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
    BaTexDictionarySetCurrent(nullptr);
    BaTexDictionaryDestroy(source);
    // This is 12 + 36 + 256 = 304, and the whole file is 596 bytes.
    const size_t firstEnd = 12 + 36 + 8 * 8 * 4;
    ASSERT_EQ(bytes.size(), firstEnd + 36 + 8 * 8 * 4);

    // The cuts go through the file part by part: 0 to 10 in the dictionary's header, 16 and 30 in
    // the first texture's header, 60 and 303 in its pixels, 304 exactly between the textures, 324
    // in the second header, 344 and 595 in the second picture.
    struct Cut {
        size_t at;
        int32_t kept;
    } cuts[] = {{0, 0},
                {6, 0},
                {10, 0},
                {16, 0},
                {30, 0},
                {60, 0},
                {firstEnd - 1, 0},
                {firstEnd, 1},
                {firstEnd + 20, 1},
                {firstEnd + 40, 1},
                {bytes.size() - 1, 1}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.at);
        BaTexDictionary* target = FreshCurrent();
        // A dictionary's length beyond the file's end is refused before any
        // texture is read; with its length cut to match, the cut is met
        // inside a texture.
        EXPECT_EQ(ReadBytes(bytes.substr(0, c.at)), 0);
        EXPECT_EQ(CountTextures(target), 0);
        std::string cut = bytes.substr(0, c.at);
        // Below 8 bytes there is no whole length word to patch, and the same short file is simply
        // read again. A cut at 304 gets a length of 296.
        if (c.at >= 8) {
            std::string length;
            Put32(length, uint32_t(c.at - 8));
            cut.replace(4, 4, length);
        }
        // The answer is failure even where one texture was kept: a read that fails part way does
        // not take back what it has already added.
        EXPECT_EQ(ReadBytes(cut), 0);
        EXPECT_EQ(CountTextures(target), c.kept);
        if (c.kept) {
            EXPECT_NE(BaTexDictionaryFindTexture(target, "first"), nullptr);
        }
        // Counts rasters as well as textures, so a raster made for a half-read picture would show.
        EXPECT_EQ(device.live(), size_t(c.kept));
        BaTexDictionarySetCurrent(nullptr);
        BaTexDictionaryDestroy(target);
    }
}

TEST_F(TexDictionaryTest, LengthsBeyondTheStreamAreRefusedThroughEveryKindOfStream) {
    BaTexDictionary* source = FreshCurrent();
    BaTexDictionaryAddTexture(source, MakeTexture("second", nullptr, 8, 8, 2));
    BaTexDictionaryAddTexture(source, MakeTexture("first", nullptr, 8, 8, 1));
    const std::string whole = wtest::ChunkBytes(zrCHUNKDICTIONARY, source);
    BaTexDictionarySetCurrent(nullptr);
    BaTexDictionaryDestroy(source);
    // Overwrites one word in place without changing the file's size. Offset 4 is the dictionary's
    // length, 16 the first texture's length, and 20 and 24 its sides.
    auto length = [](std::string& b, size_t at, uint32_t value) {
        std::string word;
        Put32(word, value);
        b.replace(at, 4, word);
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
    } cases[] = {
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"cut before its last byte", [](std::string& b) { b.pop_back(); }},
        {"a length one past the end", [&](std::string& b) { length(b, 4, uint32_t(b.size() - 8 + 1)); }},
        {"a length of 2 GiB", [&](std::string& b) { length(b, 4, 0x80000000u); }},
        {"a first texture of 2 GiB", [&](std::string& b) { length(b, 16, 0x80000000u); }},
        {"a first texture of 4096 x 4096",
         [&](std::string& b) {
             // The dictionary's own claim is raised as well, so that the texture's claim of
             // 67108892 bytes fits inside it. Only the real size of the stream is then left to
             // refuse it.
             length(b, 4, 0x7FFFFFF0u);
             length(b, 16, 28 + 4096u * 4096u * 4u);
             length(b, 20, 4096);
             length(b, 24, 4096);
         }},
    };
    kvtest::CountedMemory memory;
    memory.save();
    for (kvtest::StreamKind kind : kvtest::kStreamKinds) {
        SCOPED_TRACE(kvtest::StreamKindName(kind));
        BaTexDictionary* target = FreshCurrent();
        // The undamaged file has to read through the same kind of stream first; otherwise a
        // refusal further down would prove nothing about the damage.
        kvtest::WithReadStream(kind, whole, [&](BaStream* s) {
            EXPECT_EQ(BaChunkFind(s, zrCHUNKDICTIONARY) && BaChunkRead(s, zrCHUNKDICTIONARY, nullptr, 0), 1);
        });
        EXPECT_EQ(CountTextures(target), 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string bytes = whole;
            c.spoil(bytes);
            BaTexDictionary* fresh = FreshCurrent();
            // Taken after the target has loaded its two textures, so the check after the read
            // looks for a change and not for zero.
            const size_t rasters = device.live();
            kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
                // Counting covers only the search and the read, not the memory used to set up the
                // stream.
                memory.start();
                EXPECT_EQ(BaChunkFind(s, zrCHUNKDICTIONARY) && BaChunkRead(s, zrCHUNKDICTIONARY, nullptr, 0), 0);
                // The limit grows with the bytes really present: for 596 bytes it is 6480, far
                // below a block sized by the lengths claimed in the file.
                EXPECT_LE(kvtest::CountedMemory::largest, 4 * bytes.size() + 4096) << "a block near the claim";
                memory.stop();
            });
            EXPECT_EQ(CountTextures(fresh), 0);
            EXPECT_EQ(device.live(), rasters);
            BaTexDictionarySetCurrent(nullptr);
            BaTexDictionaryDestroy(fresh);
        }
        BaTexDictionarySetCurrent(nullptr);
        BaTexDictionaryDestroy(target);
    }
}

TEST_F(TexDictionaryTest, DamagedHeadersAreRefusedBeforeAnythingIsMade) {
    const std::string four = Pixels(4, 4, 1);
    // Each file breaks one rule. The pixel case is one byte short, 28 + 63 for a picture of 64
    // bytes. A count of 3 would need at least 108 bytes of headers where 100 bytes follow the
    // count. The length of 44 leaves 40 bytes for a texture of 100.
    struct Case {
        const char* label;
        std::string file;
    } cases[] = {
        {"zero width", DictChunk(1, TextChunk(0, 4, "a", "", ""))},
        {"negative height", DictChunk(1, TextChunk(4, -4, "a", "", four))},
        {"side beyond the limit", DictChunk(1, TextChunk(zrTEXTUREMAXSIDE + 1, 1, "a", "", ""))},
        // 65536 x 65536 x 4 wraps a 32-bit word to 0: the length would match.
        {"size that wraps", DictChunk(1, TextChunk(65536, 65536, "a", "", "", 28))},
        {"length shorter than the pixels", DictChunk(1, TextChunk(4, 4, "a", "", four, 28 + 63))},
        {"length shorter than the header", DictChunk(1, TextChunk(4, 4, "a", "", four, 20))},
        {"count beyond the body", DictChunk(0xFFFFFFFFu, TextChunk(4, 4, "a", "", four))},
        {"count above what the length holds", DictChunk(3, TextChunk(4, 4, "a", "", four))},
        {"texture beyond the dictionary's length", DictChunk(1, TextChunk(4, 4, "a", "", four), 4 + 40)},
        {"no dictionary chunk", TextChunk(4, 4, "a", "", four)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        BaTexDictionary* target = FreshCurrent();
        EXPECT_EQ(ReadBytes(k.file), 0);
        EXPECT_EQ(CountTextures(target), 0);
        // No texture is made by hand in this test, so a single live raster would mean that a
        // refused file got as far as creating one.
        EXPECT_EQ(device.live(), 0u);
        BaTexDictionarySetCurrent(nullptr);
        BaTexDictionaryDestroy(target);
    }
}

TEST_F(TexDictionaryTest, NamesAreCutToTheirFieldAndLongerBodiesSkipped) {
    // Ten name bytes without a terminator, and a first body longer than
    // its pixels: the second texture is still found.
    const std::string first = TextChunk(2, 2, "ABCDEFGHIJ", "KLMNOPQRST", Pixels(2, 2, 1) + "padding!", 28 + 16 + 8);
    const std::string second = TextChunk(2, 2, "next", "", Pixels(2, 2, 2));
    BaTexDictionary* target = FreshCurrent();
    // The first body is 52 bytes long, but its names, sides and pixels take only 44. The reader
    // has to move on by the length word, or it would look for the second chunk 8 bytes too early,
    // inside the padding.
    ASSERT_EQ(ReadBytes(DictChunk(2, first + second)), 1);
    // Nine characters are kept; the tenth gives up its place to the terminator.
    BaTexture* cut = BaTexDictionaryFindTexture(target, "ABCDEFGHI");
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->name, "ABCDEFGHI");
    EXPECT_STREQ(cut->maskName, "KLMNOPQRS");
    BaTexture* next = BaTexDictionaryFindTexture(target, "next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(device.pixel(next->raster, 1, 0), PatternColour(1, 0, 2));
}

TEST_F(TexDictionaryTest, ReadingNeedsAFileAndACurrentDictionary) {
    EXPECT_EQ(ZrTexDictionaryRead(folder.host("missing.dic").c_str()), 0);
    EXPECT_EQ(ZrTexDictionaryRead(nullptr), 0);
    // With no current dictionary there is nowhere to put textures, so even a well-formed file is
    // refused and no raster is made.
    BaTexDictionarySetCurrent(nullptr);
    EXPECT_EQ(ReadBytes(DictChunk(1, TextChunk(2, 2, "a", "", Pixels(2, 2, 1)))), 0);
    EXPECT_EQ(device.live(), 0u);
}

TEST_F(TexDictionaryTest, TheHandlersComeAndGoWithTheModule) {
    BaTexDictionary* source = FreshCurrent();
    ZrTexDictionaryClose();
    EXPECT_EQ(BaChunkGetSize(zrCHUNKDICTIONARY, source, 0), 0u);
    // Opening again brings the handlers back for the check below and leaves them registered, as
    // they were when the test began.
    ASSERT_EQ(ZrTexDictionaryOpen(), 1);
    // The 8 bytes of type and length plus the count word.
    EXPECT_EQ(BaChunkGetSize(zrCHUNKDICTIONARY, source, 0), 12u);
}

// ---------------------------------------------------------------- textures from images

TEST_F(TexDictionaryTest, TextureFromImageTakesTheDeviceSizeAndTheGamma) {
    BaImageSetGamma(2.0f);
    // Makes the device answer 64 x 64 whatever size is asked for, which forces the 100 x 50 image
    // to be resampled.
    device.answerWidth = 64;
    device.answerHeight = 64;
    BaImage* image = wtest::PatternImage(100, 50, 3);
    // A second copy from the same seed, kept as the reference for what the image held before the
    // call.
    BaImage* original = wtest::PatternImage(100, 50, 3);
    BaTexture* texture = ZrTextureFromImage(image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 64);
    EXPECT_EQ(texture->raster->height, 64);
    EXPECT_EQ(texture->raster->type, baRASTERTYPETEXTURE);
    EXPECT_STREQ(texture->name, "");
    EXPECT_EQ(texture->dictionary, nullptr);
    // Resampled, then gamma corrected; the caller's image is untouched.
    BaImage* expected = BaImageResample(original, 64, 64);
    BaImageApplyGamma(expected);
    EXPECT_EQ(device.pixel(texture->raster, 10, 20),
              reinterpret_cast<BaColour*>(expected->pixels + 20 * expected->stride)[10]);
    // Compares all 50 rows with their padding, so a change to the caller's image anywhere would be
    // found.
    EXPECT_EQ(std::memcmp(image->pixels, original->pixels, size_t(image->stride) * 50), 0);
    BaImageDestroy(expected);

    // Kept at its size, the image itself is gamma corrected.
    device.answerWidth = device.answerHeight = 0;
    BaImage* square = wtest::PatternImage(16, 16, 4);
    BaTexture* same = ZrTextureFromImage(square);
    ASSERT_NE(same, nullptr);
    BaImage* corrected = wtest::PatternImage(16, 16, 4);
    BaImageApplyGamma(corrected);
    // Shows that the correction is done in the caller's image when no resampled copy is needed; a
    // caller wanting the original colours must keep a copy.
    EXPECT_EQ(std::memcmp(square->pixels, corrected->pixels, size_t(square->stride) * 16), 0);
    EXPECT_EQ(device.pixel(same->raster, 5, 6),
              reinterpret_cast<BaColour*>(corrected->pixels + 6 * corrected->stride)[5]);

    BaImageDestroy(image);
    BaImageDestroy(original);
    BaImageDestroy(square);
    BaImageDestroy(corrected);
    BaTextureDestroy(texture);
    BaTextureDestroy(same);
}

TEST_F(TexDictionaryTest, TextureFromImageAsksForMipmapsAndLeavesNothingWhenRefused) {
    BaImage* image = wtest::PatternImage(8, 8, 1);
    BaTextureSetMipmapping(1);
    BaTexture* mipmapped = ZrTextureFromImage(image);
    ASSERT_NE(mipmapped, nullptr);
    EXPECT_EQ(mipmapped->raster->formatCode & 0x80, 0x80);
    // Switched off once the texture is made, so that later textures are created without mipmaps.
    // The setting counted only while the raster was being created.
    BaTextureSetMipmapping(0);
    BaTextureDestroy(mipmapped);

    // The earlier texture has been destroyed by now, so a live count of zero shows that the
    // refused call left no raster behind.
    device.refuseCreate = true;
    EXPECT_EQ(ZrTextureFromImage(image), nullptr);
    EXPECT_EQ(device.live(), 0u);
    EXPECT_EQ(ZrTextureFromImage(nullptr), nullptr);
    BaImageDestroy(image);
}

// ---------------------------------------------------------------- stack

TEST_F(TexDictionaryTest, TheStackGivesBackDictionariesInReverseAndHoldsEighteen) {
    // Remembered whatever it is, since the stack must lead back to exactly this dictionary at the
    // end.
    BaTexDictionary* base = BaTexDictionaryGetCurrent();
    BaTexDictionary* a = BaTexDictionaryCreate();
    BaTexDictionary* b = BaTexDictionaryCreate();
    ASSERT_EQ(ZrTexDictionaryPush(a), 1);
    ASSERT_EQ(ZrTexDictionaryPush(b), 1);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), b);
    // Pop returns the dictionary that was current, not the one it brings back; the restored one is
    // seen through BaTexDictionaryGetCurrent.
    EXPECT_EQ(ZrTexDictionaryPop(), b);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), a);
    EXPECT_EQ(ZrTexDictionaryPop(), a);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), base);
    // With nothing pushed, pop gives null and leaves the current dictionary as it was.
    EXPECT_EQ(ZrTexDictionaryPop(), nullptr);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), base);

    // Pushes b for even steps and a for odd ones, which also shows that the same dictionary may
    // lie on the stack more than once.
    for (int i = 0; i < zrTEXDICTIONARYSTACKSIZE; ++i) ASSERT_EQ(ZrTexDictionaryPush(i % 2 ? a : b), 1) << i;
    const BaTexDictionary* top = BaTexDictionaryGetCurrent();
    // Pushes the one that is not on top, so a refused push that still changed the current
    // dictionary would be noticed in the next check.
    EXPECT_EQ(ZrTexDictionaryPush(a == top ? b : a), 0);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), top);
    for (int i = 0; i < zrTEXDICTIONARYSTACKSIZE; ++i) ASSERT_NE(ZrTexDictionaryPop(), nullptr);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), base);
}

}  // namespace
