/*
 * Runs the texture module inside a started engine on a SurfaceDevice, which records the calls made
 * to it, keeps raster pixels and can be told which size to answer or to refuse a raster.
 * Dictionary, naming and chunk tests mostly install countingLoader, so no picture files are needed
 * and each load shows up in a counter. The default loader tests put small pictures into a
 * temporary folder and compare the resulting raster texel by texel or at chosen points. Chunk
 * tests build the expected bytes by hand and compare them with what the module writes, or feed
 * damaged ones to the reader.
 */
#include "engine/textures/textures.h"

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::SurfaceDevice;

// ---------------------------------------------------------------- fixture files

void put16(std::string& s, uint32_t v) {
    // Low byte first, whatever the byte order of the host, as BMP files require.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A BMP file with a 40-byte header: 24 bits per pixel, or 8 with the
// palette given; rows stored bottom up.
std::string bmpFile(int32_t width, int32_t height, const std::vector<BaColour>& pixels) {
    // Rows are padded to a multiple of four bytes: width 2 has 6 bytes of colour and (6 + 3) & ~3
    // makes 8, while width 4 needs exactly 12.
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly
    // because there is no palette.
    put32(s, 54 + rowBytes * uint32_t(height));
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, uint32_t(width));
    put32(s, uint32_t(height));
    put16(s, 1);
    put16(s, 24);
    // Zeros for compression, image size, both resolutions and both colour counts, which is valid
    // for an uncompressed 24-bit picture.
    for (int i = 0; i < 6; ++i) put32(s, 0);
    for (int32_t y = height - 1; y >= 0; --y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) {
            const BaColour& c = pixels[size_t(y) * size_t(width) + size_t(x)];
            // BMP stores the colour bytes as blue, green, red.
            row += char(c.blue);
            row += char(c.green);
            row += char(c.red);
        }
        row.resize(rowBytes, '\0');
        s += row;
    }
    return s;
}

std::string bmpFile8(int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                     const std::vector<BaColour>& palette) {
    const uint32_t rowBytes = (uint32_t(width) + 3) & ~3u;
    // A palette entry takes four bytes, so three colours move the pixels to 54 + 12 = 66.
    const uint32_t offset = 54 + uint32_t(palette.size()) * 4;
    std::string s = "BM";
    put32(s, offset + rowBytes * uint32_t(height));
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, uint32_t(width));
    put32(s, uint32_t(height));
    put16(s, 1);
    put16(s, 8);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    // The number of colours must be given, since zero would mean a full palette of 256 entries at
    // 8 bits.
    put32(s, uint32_t(palette.size()));
    put32(s, 0);
    for (const BaColour& c : palette) {
        s += char(c.blue);
        s += char(c.green);
        s += char(c.red);
        // The fourth byte of a palette entry is reserved and carries no alpha.
        s += '\0';
    }
    for (int32_t y = height - 1; y >= 0; --y) {
        std::string row(reinterpret_cast<const char*>(&indices[size_t(y) * size_t(width)]), size_t(width));
        row.resize(rowBytes, '\0');
        s += row;
    }
    return s;
}

// Each position gets its own colour, so swapped axes or flipped rows show up in a comparison. The
// products fit a byte up to x = 6 (240) and y = 5 (250).
BaColour texel(int32_t x, int32_t y) { return BaColour{uint8_t(40 * x), uint8_t(50 * y), 200, 255}; }

std::vector<BaColour> texels(int32_t width, int32_t height) {
    std::vector<BaColour> p;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) p.push_back(texel(x, y));
    return p;
}

// White on the left half, black on the right: alpha 255 and 0.
std::vector<BaColour> halfMask(int32_t width, int32_t height) {
    std::vector<BaColour> p;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.push_back(x < width / 2 ? BaColour{255, 255, 255, 255} : BaColour{0, 0, 0, 255});
    return p;
}

// A Sun raster written by the image module itself.
bool writeSunRaster(const std::string& path, int32_t width, int32_t height,
                    const std::vector<BaColour>& pixels) {
    // At 32 bits a pixel has the four bytes of a BaColour, which lets whole rows be copied.
    BaImage* image = BaImageCreate(width, height, 32);
    if (!image || !BaImageCreatePixels(image)) return false;
    // Copied row by row because the image's stride may be larger than width * 4.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image->pixels + size_t(y) * size_t(image->stride), &pixels[size_t(y) * size_t(width)],
                    size_t(width) * 4);
    int ok = BaImageWrite(image, path.c_str());
    BaImageDestroy(image);
    return ok == 1;
}

// ---------------------------------------------------------------- fixture

int gLoaderCalls = 0;
// One "name|mask" entry per call; a null mask is spelled "(null)" so that it can be told from an
// empty one.
std::vector<std::string> gLoaderNames;

// A loader that makes a texture of the requested name without files.
BaTexture* countingLoader(const char* name, const char* maskName) {
    ++gLoaderCalls;
    gLoaderNames.push_back(std::string(name) + "|" + (maskName ? maskName : "(null)"));
    // The texture gets a real raster, so the device's count of live rasters also covers textures
    // made here. It is returned in no dictionary, leaving that step to BaTextureRead.
    BaTexture* texture = BaTextureCreate(BaRasterCreate(1, 1, 0, baRASTERTYPETEXTURE));
    if (texture) BaTextureSetNames(texture, name, maskName);
    return texture;
}

// Counts the call before failing, so a test can tell a loader that was asked in vain from one that
// was not asked.
BaTexture* refusingLoader(const char*, const char*) {
    ++gLoaderCalls;
    return nullptr;
}

// Brings up the engine, then the device, whose start opens the texture module; TearDown goes the
// other way. Tests therefore begin with one empty current dictionary and the default loader.
struct TextureModuleTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        d = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(BaDeviceStart(d), 1);
        gLoaderCalls = 0;
        gLoaderNames.clear();
        ASSERT_TRUE(folder.ok());
        ASSERT_EQ(BaImageSetPath((folder.path() + "/").c_str()), 1);
    }
    void TearDown() override {
        // Path and gamma are put back so that settings made in one test do not reach the next.
        BaImageSetPath("");
        BaImageSetGamma(1.0f);
        // TearDown also runs when an assertion in SetUp has failed, so there may be no device to
        // close.
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        BaEngineStop();
    }

    // The texture starts in no dictionary. A test adds it to one, destroys it, or leaves it for
    // the module's close to release.
    BaTexture* make(const char* name) {
        BaTexture* texture = BaTextureCreate(BaRasterCreate(1, 1, 0, baRASTERTYPETEXTURE));
        if (texture) BaTextureSetNames(texture, name, nullptr);
        return texture;
    }

    // Each match replaces the one before, so the newest raster creation is returned, or null when
    // there was none.
    const kvtest::DeviceCall* lastCreate() {
        const kvtest::DeviceCall* found = nullptr;
        for (const auto& call : device.recorder().calls()) {
            if (call.kind == CallKind::Function && call.code == baDEVICEFNRASTERCREATE) found = &call;
        }
        return found;
    }

    // Members are destroyed after TearDown, so the device is still there while the engine closes
    // it.
    SurfaceDevice device;
    BaDevice* d = nullptr;
    TempFolder folder;
};

TEST_F(TextureModuleTest, OpenMakesOneCurrentDictionary) {
    BaTexDictionary* current = BaTexDictionaryGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->type, baOBJECTTEXDICTIONARY);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(current), nullptr);
    EXPECT_EQ(BaTextureGetMipmapping(), 0);

    // Closing with the device destroys every texture raster, also of a
    // texture kept outside the dictionaries.
    BaTexDictionaryAddTexture(current, make("one"));
    make("loose");
    BaTexDictionary* other = BaTexDictionaryCreate();
    BaTexDictionaryAddTexture(other, make("two"));
    // The three rasters belong to "one", "loose" and "two": one in the current dictionary, one in
    // no dictionary and one in a second dictionary.
    EXPECT_EQ(device.live(), 3u);
    // Only stopped here, not closed; TearDown still finds the device and closes it.
    EXPECT_EQ(BaDeviceStop(d), 1);
    EXPECT_EQ(device.live(), 0u);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), nullptr);
}

// Comparing names touches neither pools nor a device, so the fixture is not needed.
TEST(TextureNames, CompareIgnoringTheCaseOfLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // "[" and "{", like "@" and "`", lie 32 apart just as "A" and "a" do, but just outside the
    // letters. Folding by flipping that bit alone would wrongly make them equal; the pair 0xE9 and
    // 0xC9 checks the same for bytes above 127.
    const Case cases[] = {
        {"smoke", "SMOKE", true}, {"Smoke", "sMoKe", true}, {"a_1", "A_1", true},
        {"smoke", "smoke1", false}, {"smok", "smoke", false}, {"", "", true},
        {"[", "{", false},  // only a-z fold
        {"@", "`", false},  {"\xe9", "\xc9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_baTextureNameEqual(c.a, c.b), c.equal ? 1 : 0) << c.a << " / " << c.b;
    }
}

TEST(TextureNames, OnlyPlainNamesNamePictures) {
    for (const char* name : {"smoke", "Tyre_01", "a.b", "x-y"}) EXPECT_EQ(_baTextureNameIsPlain(name), 1) << name;
    // A single dot is allowed, but two in a row are refused anywhere, so "a..b" fails although it
    // contains no separator.
    for (const char* name : {"", "a/b", "a\\b", "c:x", "..", "..\\x", "a..b", "/etc"}) {
        EXPECT_EQ(_baTextureNameIsPlain(name), 0) << name;
    }
    EXPECT_EQ(_baTextureNameIsPlain(nullptr), 0);
}

TEST_F(TextureModuleTest, DictionaryLookupIgnoresCase) {
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    BaTexture* smoke = make("Smoke");
    BaTexture* fire = make("fire");
    BaTexDictionaryAddTexture(dictionary, smoke);
    BaTexDictionaryAddTexture(dictionary, fire);

    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "SMOKE"), smoke);
    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "smoke"), smoke);
    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "FiRe"), fire);
    // One name shorter and one longer than the stored "Smoke" show that a common prefix is not
    // enough.
    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "smok"), nullptr);
    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "smoke2"), nullptr);
    EXPECT_EQ(BaTexDictionaryFindTexture(nullptr, "smoke"), nullptr);

    // Newest first: a second "SMOKE" hides the first.
    BaTexture* newer = make("SMOKE");
    BaTexDictionaryAddTexture(dictionary, newer);
    EXPECT_EQ(BaTexDictionaryFindTexture(dictionary, "smoke"), newer);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(dictionary), newer);
    EXPECT_EQ(BaTexDictionaryGetNextTexture(dictionary, newer), fire);
    EXPECT_EQ(BaTexDictionaryGetNextTexture(dictionary, fire), smoke);
    EXPECT_EQ(BaTexDictionaryGetNextTexture(dictionary, smoke), nullptr);

    // Every dictionary, newest dictionary first.
    BaTexDictionary* later = BaTexDictionaryCreate();
    BaTexture* laterSmoke = make("smoke");
    BaTexDictionaryAddTexture(later, laterSmoke);
    EXPECT_EQ(BaTexDictionaryFindInAll("Smoke"), laterSmoke);
    // "fire" is only in the older dictionary, so the search has to go on after the newest one
    // yields nothing.
    EXPECT_EQ(BaTexDictionaryFindInAll("FIRE"), fire);
    EXPECT_EQ(BaTexDictionaryFindInAll("water"), nullptr);
}

TEST_F(TextureModuleTest, TexturesMoveBetweenDictionaries) {
    BaTexDictionary* first = BaTexDictionaryGetCurrent();
    BaTexDictionary* second = BaTexDictionaryCreate();
    BaTexture* texture = make("moving");
    ASSERT_EQ(BaTexDictionaryAddTexture(first, texture), 1);
    EXPECT_EQ(texture->dictionary, first);

    // Adding without removing first: the call itself must take the texture off the first list,
    // which the checks on both dictionaries confirm.
    ASSERT_EQ(BaTexDictionaryAddTexture(second, texture), 1);
    EXPECT_EQ(texture->dictionary, second);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(first), nullptr);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(second), texture);
    EXPECT_EQ(BaTexDictionaryGetNextTexture(first, texture), nullptr) << "not in that dictionary";

    // Removal ignores the dictionary argument.
    EXPECT_EQ(BaTexDictionaryRemoveTexture(first, texture), 1);
    EXPECT_EQ(texture->dictionary, nullptr);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(second), nullptr);
    EXPECT_EQ(BaTexDictionaryRemoveTexture(nullptr, texture), 1) << "already out";
    EXPECT_EQ(BaTextureDestroy(texture), 1);
}

TEST_F(TextureModuleTest, DestroyingADictionaryDestroysItsTexturesAndTheCurrentPointer) {
    BaTexDictionary* current = BaTexDictionaryGetCurrent();
    BaTexDictionary* kept = BaTexDictionaryCreate();
    BaTexture* a = make("a");
    BaTexture* b = make("b");
    BaTexture* c = make("c");
    BaTexDictionaryAddTexture(current, a);
    BaTexDictionaryAddTexture(current, b);
    BaTexDictionaryAddTexture(kept, c);
    // The raster pointers are saved now because the textures holding them are freed with the
    // dictionary.
    BaRaster* rasters[] = {a->raster, b->raster};

    EXPECT_EQ(BaTexDictionaryDestroy(current), 1);
    for (BaRaster* r : rasters) EXPECT_FALSE(device.alive(r));
    EXPECT_TRUE(device.alive(c->raster));
    EXPECT_EQ(BaTexDictionaryGetCurrent(), nullptr) << "no dangling current dictionary";
    EXPECT_EQ(BaTexDictionaryFindInAll("a"), nullptr);
    EXPECT_EQ(BaTexDictionaryFindInAll("c"), c);

    // A dictionary that is not current leaves the current one alone.
    BaTexDictionarySetCurrent(kept);
    BaTexDictionary* spare = BaTexDictionaryCreate();
    EXPECT_EQ(BaTexDictionaryDestroy(spare), 1);
    EXPECT_EQ(BaTexDictionaryGetCurrent(), kept);
    EXPECT_EQ(BaTexDictionaryDestroy(nullptr), 0);

    // Reads after the current dictionary went work on what is left.
    BaTexDictionarySetCurrent(nullptr);
    // With the counting loader in place, a lookup that missed would show up as a call.
    BaTextureSetLoader(countingLoader);
    // With no current dictionary the search covers them all and finds "c" in the kept one.
    EXPECT_EQ(BaTextureRead("c", nullptr), c);
    EXPECT_EQ(gLoaderCalls, 0);
}

TEST_F(TextureModuleTest, ReadFindsBeforeItLoads) {
    BaTextureSetLoader(countingLoader);
    BaTexDictionary* current = BaTexDictionaryGetCurrent();

    BaTexture* smoke = BaTextureRead("smoke", "smokem");
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(gLoaderCalls, 1);
    EXPECT_EQ(smoke->dictionary, current);
    EXPECT_EQ(BaTextureRead("Smoke", nullptr), smoke) << "the mask plays no part in the search";
    EXPECT_EQ(BaTextureRead("SMOKE", "other"), smoke);
    EXPECT_EQ(gLoaderCalls, 1);

    // With a current dictionary only that one is searched.
    BaTexDictionary* other = BaTexDictionaryCreate();
    BaTexDictionarySetCurrent(other);
    BaTexture* second = BaTextureRead("smoke", nullptr);
    // The current dictionary is new and empty, so "smoke" is loaded a second time although the
    // first dictionary has one.
    EXPECT_NE(second, smoke);
    EXPECT_EQ(second->dictionary, other);
    EXPECT_EQ(gLoaderCalls, 2);

    // Without one every dictionary is searched, and a loaded texture goes
    // into none.
    BaTexDictionarySetCurrent(nullptr);
    // Either "smoke" would do here; what counts is that the loader is not asked again.
    EXPECT_NE(BaTextureRead("smoke", nullptr), nullptr);
    EXPECT_EQ(gLoaderCalls, 2);
    BaTexture* loose = BaTextureRead("water", "");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->dictionary, nullptr);
    EXPECT_EQ(gLoaderNames.back(), "water|(null)") << "an empty mask name is no mask";
    BaTextureDestroy(loose);

    BaTextureSetLoader(refusingLoader);
    EXPECT_EQ(BaTextureRead("missing", nullptr), nullptr);
    // Two loads of "smoke", one of "water" and the refused "missing" make four.
    EXPECT_EQ(gLoaderCalls, 4);
    EXPECT_EQ(BaTextureRead(nullptr, nullptr), nullptr);
    EXPECT_EQ(BaTextureRead("", nullptr), nullptr);
    // Null and empty names are turned away before the loader is reached, so the count stays at
    // four.
    EXPECT_EQ(gLoaderCalls, 4);
}

TEST_F(TextureModuleTest, LongNamesAreCutToNineCharactersEverywhere) {
    BaTextureSetLoader(countingLoader);
    // Name and mask share their first 9 characters, so both are stored as "LongTextu"; they sit in
    // separate fields and do not disturb each other.
    BaTexture* texture = BaTextureRead("LongTextureName", "LongTextureMask");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "LongTextu");
    EXPECT_STREQ(texture->maskName, "LongTextu");
    EXPECT_EQ(gLoaderNames.back(), "LongTextu|LongTextu") << "the loader sees the stored form";

    // The same form finds it again, however long the name asked for.
    EXPECT_EQ(BaTextureRead("longtextu", nullptr), texture);
    // Only the first 9 characters agree with the original name. Cutting makes such names the same
    // texture, so long names must differ early to stay apart.
    EXPECT_EQ(BaTextureRead("LONGTEXTUREOTHER", nullptr), texture);
    EXPECT_EQ(BaTexDictionaryFindTexture(BaTexDictionaryGetCurrent(), "longtexturename"), texture);
    EXPECT_EQ(gLoaderCalls, 1);

    // Nine characters fit whole, with the terminator in the tenth byte.
    BaTexture* nine = make("ninechars");
    EXPECT_STREQ(nine->name, "ninechars");
    EXPECT_EQ(nine->name[9], '\0');
    EXPECT_EQ(BaTextureSetNames(nine, "abcdefghijklmnop", "qrstuvwxyz0123"), 1);
    EXPECT_STREQ(nine->name, "abcdefghi");
    EXPECT_STREQ(nine->maskName, "qrstuvwxy");
    // A null mask clears the one stored by the call before instead of keeping it.
    EXPECT_EQ(BaTextureSetNames(nine, "short", nullptr), 1);
    EXPECT_STREQ(nine->maskName, "");
    EXPECT_EQ(BaTextureSetNames(nine, nullptr, nullptr), 0);
    BaTextureDestroy(nine);
}

TEST_F(TextureModuleTest, NamesThatAreNotPlainAreRefused) {
    BaTextureSetLoader(countingLoader);
    const char* names[] = {"..\\..\\secret", "../x", "dir/tex", "dir\\tex", "c:tex", ".."};
    for (const char* name : names) {
        EXPECT_EQ(BaTextureRead(name, nullptr), nullptr) << name;
        // The name "tex" is plain, so this refusal can only come from the mask name.
        EXPECT_EQ(BaTextureRead("tex", name), nullptr) << "mask " << name;
    }
    // No calls at all means the names are tested before the loader is asked.
    EXPECT_EQ(gLoaderCalls, 0);
}

// ---------------------------------------------------------------- default loader

TEST_F(TextureModuleTest, DefaultLoaderReadsABmpWithItsMask) {
    ASSERT_TRUE(folder.makeFile("brick.bmp", bmpFile(4, 4, texels(4, 4))));
    ASSERT_TRUE(folder.makeFile("brickm.bmp", bmpFile(4, 4, halfMask(4, 4))));
    // Drops the calls made during start-up, so the query counted below belongs to this read alone.
    device.recorder().clear();

    // The files are in lower case while the request is not; the texture keeps the spelling of the
    // request.
    BaTexture* texture = BaTextureRead("Brick", "BrickM");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "Brick");
    EXPECT_STREQ(texture->maskName, "BrickM");
    EXPECT_EQ(texture->dictionary, BaTexDictionaryGetCurrent());
    BaRaster* raster = texture->raster;
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 4);
    EXPECT_EQ(raster->height, 4);
    EXPECT_EQ(raster->type, baRASTERTYPETEXTURE);
    EXPECT_EQ(raster->formatCode, 2);

    // The query asked for a texture, and the answer became the raster's
    // creation flags.
    int queries = 0;
    for (const auto& call : device.recorder().calls()) {
        if (call.kind == CallKind::Function && call.code == baDEVICEFNIMAGEQUERYRASTERFORMAT) {
            EXPECT_EQ(call.c, baRASTERTYPETEXTURE);
            ++queries;
        }
    }
    EXPECT_EQ(queries, 1);
    ASSERT_NE(lastCreate(), nullptr);
    // The format code 2 checked above appears here shifted up by 8 bits, as 0x200, with 0x04 in
    // the low byte.
    EXPECT_EQ(lastCreate()->c, 0x204);

    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            BaColour expected = texel(x, y);
            // The mask is white for x = 0 and 1 and black for x = 2 and 3, and its brightness
            // becomes the alpha.
            expected.alpha = x < 2 ? 255 : 0;
            EXPECT_EQ(device.pixel(raster, x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(BaTextureRead("brick", nullptr), texture) << "found, not loaded again";
}

TEST_F(TextureModuleTest, DefaultLoaderFallsBackToSunRasters) {
    ASSERT_TRUE(writeSunRaster(folder.host("stone.ras"), 4, 2, texels(4, 2)));
    ASSERT_TRUE(writeSunRaster(folder.host("stonem.ras"), 4, 2, halfMask(4, 2)));
    // The answer is fixed at the picture's own 4 x 2, so nothing is resampled and texels can be
    // compared one to one.
    device.answerWidth = 4;
    device.answerHeight = 2;

    BaTexture* texture = BaTextureRead("stone", "stonem");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(device.pixel(texture->raster, 1, 1), texel(1, 1));
    EXPECT_EQ(device.pixel(texture->raster, 3, 0).alpha, 0);
    EXPECT_EQ(device.pixel(texture->raster, 0, 0).alpha, 255);

    // The mask goes with the picture: a .bmp picture whose mask exists only
    // as .ras is found under neither extension.
    ASSERT_TRUE(folder.makeFile("mixed.bmp", bmpFile(4, 2, texels(4, 2))));
    ASSERT_TRUE(writeSunRaster(folder.host("mixedm.ras"), 4, 2, halfMask(4, 2)));
    // The .bmp attempt lacks the mask and the .ras attempt lacks the picture, and the two are not
    // combined.
    EXPECT_EQ(BaTextureRead("mixed", "mixedm"), nullptr);
    EXPECT_NE(BaTextureRead("mixed", nullptr), nullptr);

    EXPECT_EQ(BaTextureRead("nothing", nullptr), nullptr);
}

TEST_F(TextureModuleTest, DefaultLoaderResamplesToTheQueriedSize) {
    // A 100 x 50 palette picture, left half red and right half blue.
    std::vector<uint8_t> indices;
    // Indices 1 and 2 are used and 0 is not, so black in the result would point to a wrong palette
    // lookup.
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x) indices.push_back(x < 50 ? 1 : 2);
    const std::vector<BaColour> palette = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    ASSERT_TRUE(folder.makeFile("wide.bmp", bmpFile8(100, 50, indices, palette)));

    device.answerWidth = 64;
    device.answerHeight = 64;
    BaTexture* texture = BaTextureRead("wide", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 64);
    EXPECT_EQ(texture->raster->height, 64);
    EXPECT_EQ(device.lastImageWidth, 64);
    EXPECT_EQ(device.lastImageHeight, 64);
    // The source had 8 bits per pixel; 32 shows that resampling has resolved the palette.
    EXPECT_EQ(device.lastImageDepth, 32);
    // Opposite corners lie far from the boundary between red and blue, so blending there cannot
    // affect them.
    EXPECT_EQ(device.pixel(texture->raster, 0, 0), (BaColour{255, 0, 0, 255}));
    EXPECT_EQ(device.pixel(texture->raster, 63, 63), (BaColour{0, 0, 255, 255}));

    // The device's own rule: 100 x 50 at most 64 a side becomes 32 x 32.
    device.answerWidth = device.answerHeight = 0;
    device.maxTextureSide = 64;
    // A fresh current dictionary is needed, because the old one already holds "wide" and the read
    // would return that texture without loading.
    BaTexDictionarySetCurrent(BaTexDictionaryCreate());
    texture = BaTextureRead("wide", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->raster->width, 32);
    EXPECT_EQ(texture->raster->height, 32);
}

TEST_F(TextureModuleTest, DefaultLoaderAppliesGammaAndAsksForMipmaps) {
    std::vector<BaColour> grey(4, BaColour{128, 128, 128, 255});
    ASSERT_TRUE(folder.makeFile("grey.bmp", bmpFile(2, 2, grey)));
    // Gamma and the mipmapping flag must be set before the read, as both take effect while the
    // picture is being loaded.
    BaImageSetGamma(2.0f);
    BaTextureSetMipmapping(1);
    EXPECT_EQ(BaTextureGetMipmapping(), 1);
    device.recorder().clear();

    BaTexture* texture = BaTextureRead("grey", nullptr);
    ASSERT_NE(texture, nullptr);
    // Gamma 2 maps 128 to 255 * (128 / 255)^2, about 64.25, hence 64.
    EXPECT_EQ(device.pixel(texture->raster, 1, 1), (BaColour{64, 64, 64, 255}));
    // Without mipmaps the code was 2; the flag adds 0x80, which turns the creation flags from
    // 0x204 into 0x8204.
    EXPECT_EQ(texture->raster->formatCode, 0x82);
    EXPECT_EQ(lastCreate()->c, 0x8204);
    for (const auto& call : device.recorder().calls()) {
        if (call.kind == CallKind::Function && call.code == baDEVICEFNIMAGEQUERYRASTERFORMAT) {
            EXPECT_EQ(call.c, baRASTERTYPETEXTURE | baRASTERFORMATMIPMAP);
        }
    }
}

TEST_F(TextureModuleTest, DefaultLoaderLeavesNothingBehindOnFailure) {
    ASSERT_TRUE(folder.makeFile("plain.bmp", bmpFile(2, 2, texels(2, 2))));
    ASSERT_TRUE(folder.makeFile("small.bmp", bmpFile(2, 2, halfMask(2, 2))));
    ASSERT_TRUE(folder.makeFile("big.bmp", bmpFile(4, 4, halfMask(4, 4))));

    // Refusing the raster makes the loader fail late, after the picture has been read and the
    // query answered.
    device.refuseCreate = true;
    EXPECT_EQ(BaTextureRead("plain", nullptr), nullptr);
    device.refuseCreate = false;
    EXPECT_EQ(BaTextureRead("plain", "big"), nullptr) << "a mask of another size";
    EXPECT_EQ(BaTextureRead("plain", "none"), nullptr) << "a missing mask";
    // None of the three failed reads has left a raster on the device, nor, as checked next, a
    // texture in the dictionary.
    EXPECT_EQ(device.live(), 0u);
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(BaTexDictionaryGetCurrent()), nullptr);

    // The same picture loads with a mask of its own size, so the failures above came from their
    // conditions and not from the file.
    EXPECT_NE(BaTextureRead("plain", "small"), nullptr);
    EXPECT_EQ(device.live(), 1u);
}

// ---------------------------------------------------------------- texr chunks

struct MemoryFile {
    // The descriptor points into this string, so the object must stay alive and unchanged while a
    // stream reads from it.
    std::string bytes;
    BaStream* read() {
        descriptor = {bytes.data(), uint32_t(bytes.size())};
        return BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &descriptor);
    }
    BaMemoryDescriptor descriptor{};
};

std::string written(BaTexture* texture) {
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!stream) return "";
    int ok = BaChunkWrite(stream, baCHUNKTEXTURE, texture, 0);
    BaMemoryDescriptor out{};
    // Closing hands the written buffer over through the descriptor; it is copied into the string
    // and then freed here.
    BaStreamClose(stream, &out);
    std::string bytes(static_cast<char*>(out.buffer), out.size);
    BaMemoryFree(out.buffer);
    // A failed write gives an empty string, which cannot equal any chunk, as a chunk has at least
    // a header.
    return ok ? bytes : "";
}

std::string stng(const std::string& text) {
    std::string body = text;
    // The text takes a terminator and is then padded to a multiple of four: "Road" becomes 8
    // bytes, "RoadMask" 12, and an empty text 4.
    body.resize((text.size() + 1 + 3) & ~size_t(3), '\0');
    std::string s;
    put32(s, BaChunkCode("stng"));
    put32(s, uint32_t(body.size()));
    return s + body;
}

std::string texr(const std::string& body) {
    std::string s;
    put32(s, BaChunkCode("texr"));
    // The length counts the body alone, without the type and length words in front of it.
    put32(s, uint32_t(body.size()));
    return s + body;
}

BaTexture* readTexr(const std::string& bytes, int* result) {
    MemoryFile file{bytes};
    BaStream* stream = file.read();
    // Starts as a non-null marker, so a null result proves that the handler cleared it.
    BaTexture* texture = reinterpret_cast<BaTexture*>(1);
    uint32_t type = 0;
    *result = BaChunkReadType(stream, &type) ? BaChunkRead(stream, type, &texture, 0) : 0;
    BaStreamClose(stream, nullptr);
    return texture;
}

TEST_F(TextureModuleTest, TextureReferencesWriteAndReadBack) {
    BaTextureSetLoader(countingLoader);
    BaTexture* texture = BaTextureRead("Road", "RoadMask");
    ASSERT_NE(texture, nullptr);

    const std::string bytes = written(texture);
    // The strings take 8 + 8 and 8 + 12 bytes, a body of 36, and with the outer header the chunk
    // has 44 bytes.
    EXPECT_EQ(bytes, texr(stng("Road") + stng("RoadMask")));
    EXPECT_EQ(BaChunkGetSize(baCHUNKTEXTURE, texture, 0), bytes.size());

    int result = 0;
    // Reading back returns the very same texture because its name is still in the current
    // dictionary, so nothing is loaded.
    EXPECT_EQ(readTexr(bytes, &result), texture) << "found in the current dictionary";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gLoaderCalls, 1);

    // A texture without a mask writes an empty mask text.
    BaTexture* bare = make("bare");
    EXPECT_EQ(written(bare), texr(stng("bare") + stng("")));
    BaTextureDestroy(bare);

    // A long name in a file is cut like any other.
    EXPECT_EQ(readTexr(texr(stng("RoadSurfaceWet") + stng("")), &result), BaTextureRead("roadsurfa", nullptr));
    EXPECT_EQ(result, 1);
    // "RoadSurfa" differs from "Road" and is loaded once. Whichever argument of the comparison
    // above is evaluated first does the loading and the other finds the texture, so the count is 2
    // either way.
    EXPECT_EQ(gLoaderCalls, 2);
}

TEST_F(TextureModuleTest, DamagedTextureReferencesAreRefused) {
    BaTextureSetLoader(countingLoader);
    // Length and body are well formed, so the type is the only thing the reader can object to.
    std::string wrongType;
    put32(wrongType, BaChunkCode("strt"));
    put32(wrongType, 4);
    wrongType += "abc";
    wrongType += '\0';
    // A texr body of 24 bytes whose first string claims 64: the bytes are
    // in the stream, but beyond the body.
    std::string overlong;
    put32(overlong, BaChunkCode("texr"));
    put32(overlong, 24);
    put32(overlong, BaChunkCode("stng"));
    put32(overlong, 64);
    overlong += std::string(64, 'x');
    overlong += stng("");

    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    // The 20 bytes kept in the second case are the outer header, the first string's header and 4
    // of its 8 body bytes. The lengths still agree with each other, so it is the read of the text
    // that fails. The path in the last case arrives intact, so the result is 1 although no texture
    // comes of it.
    const Case cases[] = {
        {"string runs past the body", overlong, 0},
        {"body shorter than its strings", texr(stng("name") + stng("mask")).substr(0, 20), 0},
        {"not a string inside", texr(wrongType + stng("")), 0},
        {"one string only", texr(stng("name")), 0},
        {"a path for a name", texr(stng("..\\x") + stng("")), 1},
    };
    for (const Case& c : cases) {
        // Neither 0 nor 1, so a result that was never set cannot pass for a real one.
        int result = -1;
        EXPECT_EQ(readTexr(c.bytes, &result), nullptr) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
    EXPECT_EQ(gLoaderCalls, 0);

    // Surplus bytes after the two strings are skipped.
    std::string withTail = texr(stng("tail") + stng("") + std::string(8, '\0'));
    // A second chunk right behind the surplus shows where the stream stands: had the 8 bytes not
    // been skipped, the next type read would meet zeros.
    withTail += texr(stng("next") + stng(""));
    MemoryFile file{withTail};
    BaStream* stream = file.read();
    BaTexture* first = nullptr;
    BaTexture* second = nullptr;
    uint32_t type = 0;
    ASSERT_TRUE(BaChunkReadType(stream, &type));
    EXPECT_EQ(BaChunkRead(stream, type, &first, 0), 1);
    ASSERT_TRUE(BaChunkReadType(stream, &type));
    EXPECT_EQ(BaChunkRead(stream, type, &second, 0), 1);
    BaStreamClose(stream, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first->name, "tail");
    EXPECT_STREQ(second->name, "next");
}

}  // namespace
