/*
 * Exercises the raster calls against a device that keeps surfaces in memory, so a test can check
 * both what a call returns and what it did to the pixels. The fixture starts the engine, opens and
 * starts the device, then empties the recorder; from there a test calls the module and looks at
 * the raster record, the recorded slot calls and the device's surfaces. An empty recorder after a
 * refusal shows that the module decided alone, while a refusal switch on the device shows how the
 * module copes with a failing slot. The glyph table test needs neither engine nor device and reads
 * the table directly.
 */
#include "engine/rasters/rasters.h"

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/images/images.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/streams/testing/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::SurfaceDevice;

// Red and green carry the position, so a pixel fetched from the wrong place shows up as a wrong
// colour: (5, 3) gives {15, 103, 83, 255}. The bytes wrap, so red stays unique only up to x = 245
// and green only up to y = 155, far beyond the sizes used here.
BaColour colourAt(int32_t x, int32_t y) {
    return BaColour{uint8_t(10 + x), uint8_t(100 + y), uint8_t(x * 16 + y), 255};
}

// A 32-bit image whose pixels follow colourAt.
BaImage* patternImage(int32_t width, int32_t height) {
    BaImage* image = BaImageCreate(width, height, 32);
    // The caller gets null if the image cannot be made, and an image without the pattern if its
    // pixels cannot. Either way the result is the caller's to destroy.
    if (!image || !BaImageCreatePixels(image)) return image;
    for (int32_t y = 0; y < height; ++y) {
        // The stride counts bytes, so the row address is worked out on the byte pointer before the
        // cast; after the cast the index would step by whole pixels.
        auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < width; ++x) row[x] = colourAt(x, y);
    }
    return image;
}

// The device is a member, so its slots are filled before SetUp opens it and it outlives the close
// in TearDown. googletest builds a new fixture for each test, so a switch such as refuseCreate
// left on by one test does not reach the next.
struct RasterModuleTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        d = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(BaDeviceStart(d), 1);
        // Whatever opening and starting recorded is dropped, so the counts in a test begin at
        // zero.
        device.recorder().clear();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so it asks the engine for the
        // current device instead of relying on d, which may be null.
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        BaEngineStop();
    }

    int calls(int32_t slot) const {
        // recorder() is not a const member, hence the cast; counting is the only use made of it
        // here.
        return const_cast<SurfaceDevice&>(device).recorder().count(CallKind::Function, slot);
    }
    // Lists the function slots in the order they were called and leaves out the other kinds of
    // call, so a test can compare a whole sequence at once.
    std::vector<int32_t> slotsCalled() const {
        std::vector<int32_t> slots;
        for (const auto& call : const_cast<SurfaceDevice&>(device).recorder().calls()) {
            if (call.kind == CallKind::Function) slots.push_back(call.code);
        }
        return slots;
    }

    SurfaceDevice device;
    BaDevice* d = nullptr;
};

TEST_F(RasterModuleTest, CreateFillsTheRecordAndDestroyReleasesTheSurface) {
    // The flag word 0x10C splits three ways: 0x04 is the type, 0x08 the private flag, and the byte
    // above them, 0x01, the format code. The depth of 0 leaves the choice to the device.
    BaRaster* raster = BaRasterCreate(32, 16, 0, 0x104 | 0x08);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 32);
    EXPECT_EQ(raster->height, 16);
    EXPECT_EQ(raster->type, baRASTERTYPETEXTURE);
    EXPECT_EQ(raster->privateFlags, 0x08);
    EXPECT_EQ(raster->formatCode, 1);
    EXPECT_EQ(raster->mask, 0u);
    EXPECT_EQ(raster->depth, 16) << "the device's default depth";
    ASSERT_EQ(device.recorder().calls().size(), 1u);
    EXPECT_EQ(device.recorder().calls()[0].b, raster);
    // The flags arrive at the device whole; the split into type, private flags and format code
    // seen above is made by the device's create slot.
    EXPECT_EQ(device.recorder().calls()[0].c, 0x10C);
    EXPECT_TRUE(device.alive(raster));

    EXPECT_EQ(BaRasterDestroy(raster), 1);
    EXPECT_FALSE(device.alive(raster));
    EXPECT_EQ(BaRasterDestroy(nullptr), 0);
}

TEST_F(RasterModuleTest, CreateRefusals) {
    device.refuseCreate = true;
    EXPECT_EQ(BaRasterCreate(8, 8, 0, 0), nullptr);
    // The device was asked exactly once: the null result is its refusal passed on, without a
    // second try.
    EXPECT_EQ(calls(baDEVICEFNRASTERCREATE), 1);
    device.refuseCreate = false;

    // The refused call above is still in the recorder and would spoil the check for an empty one
    // after the loop.
    device.recorder().clear();
    for (auto [w, h, depth] : std::initializer_list<std::tuple<int, int, int>>{{-1, 8, 0}, {8, -1, 0}, {8, 8, -16}}) {
        EXPECT_EQ(BaRasterCreate(w, h, depth, 0), nullptr) << w << " x " << h << " x " << depth;
    }
    EXPECT_TRUE(device.recorder().calls().empty()) << "bad sizes never reach the device";

    // A refused record went back to the pool: the next one is made cleanly.
    BaRaster* raster = BaRasterCreate(4, 4, 0, 0);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->mask, 0u);
    BaRasterDestroy(raster);
}

TEST_F(RasterModuleTest, TargetStackPushesAndPopsInPairs) {
    BaRaster* a = BaRasterCreate(4, 4, 0, 0);
    BaRaster* b = BaRasterCreate(4, 4, 0, 0);
    ASSERT_TRUE(a && b);

    EXPECT_EQ(BaRasterPushTarget(a), 1);
    EXPECT_EQ(device.target(), a);
    EXPECT_EQ(BaRasterPushTarget(b), 1);
    EXPECT_EQ(device.target(), b);
    // A pop returns the raster that was on top and makes the one below it the device's target
    // again. With a and then b pushed, the first pop returns b and leaves a as target.
    EXPECT_EQ(BaRasterPopTarget(), b);
    EXPECT_EQ(device.target(), a);
    EXPECT_EQ(BaRasterPopTarget(), a);

    // The bottom is the placeholder: a zeroed record flagged as no target.
    const BaRaster* placeholder = device.target();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, a);
    EXPECT_EQ(placeholder->privateFlags, baRASTERPRIVATENOTARGET);
    EXPECT_EQ(placeholder->type, 0);
    EXPECT_EQ(placeholder->width, 0);
    EXPECT_EQ(placeholder->height, 0);
    // The placeholder belongs to the module, so destroying it must fail; the stack still needs it
    // as its bottom entry.
    EXPECT_EQ(BaRasterDestroy(const_cast<BaRaster*>(placeholder)), 0) << "the module's own record";

    // Popping the placeholder is refused without asking the device.
    device.recorder().clear();
    EXPECT_EQ(BaRasterPopTarget(), nullptr);
    EXPECT_TRUE(device.recorder().calls().empty());

    BaRasterDestroy(a);
    BaRasterDestroy(b);
}

TEST_F(RasterModuleTest, TargetStackHoldsNineRasters) {
    std::vector<BaRaster*> rasters;
    // One raster more than the stack holds: indices 0 to 8 fill it and index 9 is kept for the
    // push that must fail. The placeholder does not use up one of the nine places.
    for (int i = 0; i < 10; ++i) rasters.push_back(BaRasterCreate(2, 2, 0, 0));
    for (int i = 0; i < baRASTERTARGETDEPTH; ++i) ASSERT_EQ(BaRasterPushTarget(rasters[i]), 1) << i;

    device.recorder().clear();
    EXPECT_EQ(BaRasterPushTarget(rasters[9]), 0) << "a tenth push";
    EXPECT_TRUE(device.recorder().calls().empty());
    EXPECT_EQ(device.target(), rasters[8]);

    // Popping from the top down checks that the refused tenth push disturbed no entry: each pop
    // must return raster i and uncover raster i - 1.
    for (int i = baRASTERTARGETDEPTH - 1; i >= 0; --i) {
        EXPECT_EQ(BaRasterPopTarget(), rasters[i]) << i;
        if (i > 0) {
            EXPECT_EQ(device.target(), rasters[i - 1]);
        }
    }
    // After the ninth pop the device is back on the placeholder, and a further pop has nothing to
    // return.
    EXPECT_EQ(device.target()->privateFlags, baRASTERPRIVATENOTARGET);
    EXPECT_EQ(BaRasterPopTarget(), nullptr);
    for (BaRaster* r : rasters) BaRasterDestroy(r);
}

TEST_F(RasterModuleTest, RefusedTargetChanges) {
    BaRaster* a = BaRasterCreate(4, 4, 0, 0);
    BaRaster* b = BaRasterCreate(4, 4, 0, 0);
    // With a pushed, the stack holds the placeholder and a. The refused pushes add nothing, the
    // refused pop removes a although it returns null, and the last pop meets the placeholder.
    ASSERT_EQ(BaRasterPushTarget(a), 1);

    // A refused push leaves the stack as it was.
    device.refuseTarget = true;
    EXPECT_EQ(BaRasterPushTarget(b), 0);
    EXPECT_EQ(BaRasterPushTarget(nullptr), 0);

    // A refused pop still pops: the next pop finds the placeholder.
    EXPECT_EQ(BaRasterPopTarget(), nullptr);
    device.refuseTarget = false;
    device.recorder().clear();
    EXPECT_EQ(BaRasterPopTarget(), nullptr);
    EXPECT_TRUE(device.recorder().calls().empty()) << "nothing was left to pop";

    BaRasterDestroy(a);
    BaRasterDestroy(b);
}

TEST_F(RasterModuleTest, ShareRegionGeometry) {
    BaRaster* parent = BaRasterCreate(16, 8, 0, 0);
    BaImage* image = patternImage(16, 8);
    ASSERT_EQ(BaRasterSetImage(parent, image), 1);
    // The device copied the pixels into its own surface, so the image can go before the views are
    // read.
    BaImageDestroy(image);

    struct Case {
        BaRect rect;
        bool accepted;
    };
    // The parent is 16 by 8. {10, 0, 7, 1} fails because 10 + 7 = 17 passes the right edge, while
    // the empty {4, 2, 0, 0} is accepted. The two INT32_MAX rows would overflow a plain 32-bit sum
    // of offset and size, so the module's check has to refuse them without being fooled by a
    // wrapped result.
    const Case cases[] = {
        {{0, 0, 16, 8}, true},   {{15, 7, 1, 1}, true},   {{4, 2, 3, 5}, true},
        {{4, 2, 0, 0}, true},    {{16, 0, 1, 1}, false},  {{0, 8, 1, 1}, false},
        {{-1, 0, 1, 1}, false},  {{0, -1, 1, 1}, false},  {{0, 0, 17, 1}, false},
        {{10, 0, 7, 1}, false},  {{0, 0, -1, 1}, false},  {{0, 0, 1, -1}, false},
        {{INT32_MAX, 0, 1, 1}, false}, {{1, 1, INT32_MAX, 1}, false},
    };
    for (const Case& c : cases) {
        const BaRect& r = c.rect;
        // A view starts as a raster of no size; sharing gives it the size of the rectangle.
        BaRaster* view = BaRasterCreate(0, 0, 0, 0);
        ASSERT_NE(view, nullptr);
        device.recorder().clear();
        EXPECT_EQ(BaRasterShareRegion(view, parent, &r), c.accepted ? 1 : 0)
            << r.x << "," << r.y << " " << r.width << " x " << r.height;
        if (c.accepted) {
            // The rectangle travels as a pointer in the integer argument, and it is the caller's
            // own rectangle, not a copy.
            EXPECT_EQ(device.recorder().calls().back().c, reinterpret_cast<intptr_t>(&r));
            EXPECT_EQ(view->width, r.width);
            EXPECT_EQ(view->height, r.height);
            for (int32_t y = 0; y < r.height; ++y) {
                for (int32_t x = 0; x < r.width; ++x) {
                    // View coordinates start at the rectangle's corner: for {4, 2, 3, 5}, pixel
                    // (2, 4) of the view is pixel (6, 6) of the parent.
                    EXPECT_EQ(device.pixel(view, x, y), colourAt(r.x + x, r.y + y));
                }
            }
        } else {
            EXPECT_TRUE(device.recorder().calls().empty()) << "the device is not asked";
        }
        BaRasterDestroy(view);
    }
    BaRaster* view = BaRasterCreate(0, 0, 0, 0);
    const BaRect whole{0, 0, 1, 1};
    EXPECT_EQ(BaRasterShareRegion(view, nullptr, &whole), 0);
    EXPECT_EQ(BaRasterShareRegion(view, parent, nullptr), 0);
    // A raster cannot be a view of itself: the device finds a view's pixels by following the
    // parent link, which here would lead back to the same raster without end.
    EXPECT_EQ(BaRasterShareRegion(parent, parent, &whole), 0);
    // The view goes before its parent, since its pixels are looked up through the parent's
    // surface.
    BaRasterDestroy(view);
    BaRasterDestroy(parent);
}

TEST_F(RasterModuleTest, ReadPixelGoesThroughAOnePixelView) {
    BaRaster* raster = BaRasterCreate(5, 3, 0, 0);
    BaImage* image = patternImage(5, 3);
    ASSERT_EQ(BaRasterSetImage(raster, image), 1);
    BaImageDestroy(image);
    // Counted before the reads, so that a view left behind by a successful or a refused read would
    // show as a higher number.
    const size_t surfaces = device.live();

    device.recorder().clear();
    BaColour colour{};
    ASSERT_EQ(BaRasterReadPixel(&colour, raster, 3, 2), 1);
    EXPECT_EQ(colour, colourAt(3, 2));
    // One read costs four device calls in this order: make a raster, turn it into a view of the
    // wanted pixel, copy that view into an image, destroy it. A change that reads pixels another
    // way has to update this list.
    EXPECT_EQ(slotsCalled(), (std::vector<int32_t>{baDEVICEFNRASTERCREATE, baDEVICEFNRASTERSHAREREGION,
                                                   baDEVICEFNIMAGECOPYFROMRASTER,
                                                   baDEVICEFNRASTERDESTROY}));
    EXPECT_EQ(device.live(), surfaces) << "the view is gone";

    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            ASSERT_EQ(BaRasterReadPixel(&colour, raster, x, y), 1);
            EXPECT_EQ(colour, colourAt(x, y)) << x << "," << y;
        }
    }

    // Outside the raster nothing is read and the caller's bytes stay.
    const BaColour untouched{1, 2, 3, 4};
    // The raster is 5 by 3, so x = 5 and y = 3 are the first positions past its edges, and -1 is
    // the first one before them.
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{5, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        colour = untouched;
        EXPECT_EQ(BaRasterReadPixel(&colour, raster, x, y), 0) << x << "," << y;
        EXPECT_EQ(colour, untouched);
    }
    EXPECT_EQ(device.live(), surfaces);
    EXPECT_EQ(BaRasterReadPixel(nullptr, raster, 0, 0), 0);
    BaRasterDestroy(raster);
}

TEST_F(RasterModuleTest, ImagesAndRastersMustMatchInSize) {
    // The two sizes are swapped, so both hold 2048 pixels: a check on the total would let them
    // through, and width and height have to be compared separately.
    BaRaster* raster = BaRasterCreate(32, 64, 0, 0);
    BaImage* image = patternImage(64, 32);
    device.recorder().clear();
    EXPECT_EQ(BaRasterSetImage(raster, image), 0);
    EXPECT_EQ(BaImageCopyFromRaster(image, raster, 0), 0);
    EXPECT_TRUE(device.recorder().calls().empty());
    BaImageDestroy(image);

    // Same sizes: the pixels go in and come back out.
    image = patternImage(32, 64);
    ASSERT_EQ(BaRasterSetImage(raster, image), 1);
    BaImage* back = BaImageCreate(32, 64, 32);
    ASSERT_EQ(BaImageCreatePixels(back), 1);
    ASSERT_EQ(BaImageCopyFromRaster(back, raster, 0), 1);
    for (int32_t y = 0; y < 64; ++y) {
        // Rows are compared one at a time over their 32 * 4 bytes of pixels, because the stride
        // may be longer and any padding is not part of the picture.
        EXPECT_EQ(std::memcmp(back->pixels + y * back->stride, image->pixels + y * image->stride, 32 * 4), 0);
    }
    BaImageDestroy(back);
    BaImageDestroy(image);
    BaRasterDestroy(raster);
}

TEST_F(RasterModuleTest, QueryBuildsTheFormatWord) {
    BaImage* image = BaImageCreate(100, 50, 32);
    ASSERT_NE(image, nullptr);
    // With a limit of 64 the width of 100 is cut to 64 and the height of 50 rounds down to 32. The
    // lesser of the two becomes both sides, hence 32 in the cases below.
    device.maxTextureSide = 64;

    struct Case {
        uint32_t flags;
        bool canMipmap;
        int32_t side;
        uint32_t format;
    };
    // The format word has the type in its low bits and the format code from bit 8 up: code 2 with
    // the texture type is 0x204. Bit 7 of the code marks mipmaps and lands at 0x8000, but only if
    // the device can make them, so the third case falls back to 0x204.
    const Case cases[] = {
        {baRASTERTYPETEXTURE, true, 32, 0x204},
        {baRASTERTYPETEXTURE | baRASTERFORMATMIPMAP, true, 32, 0x8204},
        {baRASTERTYPETEXTURE | baRASTERFORMATMIPMAP, false, 32, 0x204},
    };
    for (const Case& c : cases) {
        device.canMipmap = c.canMipmap;
        int32_t w = 0, h = 0, depth = 0;
        uint32_t format = 0;
        ASSERT_EQ(BaImageQueryRasterFormat(image, c.flags, &w, &h, &depth, &format), 1);
        EXPECT_EQ(w, c.side);
        EXPECT_EQ(h, c.side);
        EXPECT_EQ(depth, 16);
        EXPECT_EQ(format, c.format) << std::hex << c.flags;
    }

    // An offscreen query keeps the picture's size; null outputs are skipped.
    int32_t w = 0;
    // Starts at 1 so that the 0 expected below must have been written by the query.
    uint32_t format = 1;
    ASSERT_EQ(BaImageQueryRasterFormat(image, baRASTERTYPEOFFSCREEN, &w, nullptr, nullptr, &format), 1);
    // The width stays at 100 although the limit is 64: the side limits apply to textures only.
    EXPECT_EQ(w, 100);
    EXPECT_EQ(format, 0u);
    EXPECT_EQ(BaImageQueryRasterFormat(image, 7, &w, nullptr, nullptr, &format), 0) << "unknown type";
    EXPECT_EQ(BaImageQueryRasterFormat(nullptr, baRASTERTYPETEXTURE, &w, nullptr, nullptr, &format), 0);
    BaImageDestroy(image);
}

TEST_F(RasterModuleTest, ColourClearAndLockReachTheDevice) {
    const BaColour colour{0x12, 0x34, 0x56, 0x78};
    // Alpha goes into the top byte, followed by red, green and blue.
    EXPECT_EQ(BaColourToPixel(&colour, 0), 0x78123456u);
    EXPECT_EQ(BaColourToPixel(&colour, 0x7F00), 0u) << "a format the device does not know";
    EXPECT_EQ(BaColourToPixel(nullptr, 0), 0u);

    BaRaster* raster = BaRasterCreate(3, 2, 0, 0);
    // Clearing takes no raster and paints the current target, so the raster has to be pushed
    // first.
    ASSERT_EQ(BaRasterPushTarget(raster), 1);
    EXPECT_EQ(BaRasterClear(BaColourToPixel(&colour, 0)), 1);
    EXPECT_EQ(BaRasterPopTarget(), raster);
    EXPECT_EQ(device.pixel(raster, 2, 1), colour);

    auto* pixels = static_cast<BaColour*>(BaRasterLock(raster, 1));
    ASSERT_NE(pixels, nullptr);
    // Index 5 is y * width + x = 1 * 3 + 2, the last pixel of the 3 by 2 raster and the same one
    // read as (2, 1) above.
    EXPECT_EQ(pixels[5], colour);
    EXPECT_EQ(device.recorder().calls().back().c, 1) << "the lock flags";
    BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, raster, 0);
    EXPECT_EQ(BaRasterLock(nullptr, 1), nullptr);

    BaRaster* view = BaRasterCreate(0, 0, 0, 0);
    // A raster of no size has no pixel memory to point to.
    EXPECT_EQ(BaRasterLock(view, 1), nullptr) << "the device refuses";
    BaRasterDestroy(view);
    BaRasterDestroy(raster);
}

TEST_F(RasterModuleTest, RastersReadFromPictures) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    BaImage* picture = patternImage(6, 4);
    ASSERT_EQ(BaImageWrite(picture, folder.host("pic.ras").c_str()), 1);
    BaImage* mask = BaImageCreate(6, 4, 32);
    ASSERT_EQ(BaImageCreatePixels(mask), 1);
    for (int32_t y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<BaColour*>(mask->pixels + y * mask->stride);
        // Black covers columns 0 to 2 and white columns 3 to 5. Alpha is 255 in both halves, so a
        // difference in the masked result can only come from the colour.
        for (int32_t x = 0; x < 6; ++x) row[x] = x < 3 ? BaColour{0, 0, 0, 255} : BaColour{255, 255, 255, 255};
    }
    ASSERT_EQ(BaImageWrite(mask, folder.host("picm.ras").c_str()), 1);
    BaImageDestroy(mask);
    BaImageDestroy(picture);
    // From here bare names such as pic.ras are found in the temporary folder.
    ASSERT_EQ(BaImageSetPath((folder.path() + "/").c_str()), 1);

    BaRaster* raster = BaRasterRead("pic.ras");
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 6);
    EXPECT_EQ(raster->height, 4);
    EXPECT_EQ(raster->mask, 0u);
    EXPECT_EQ(device.pixel(raster, 5, 3), colourAt(5, 3));
    BaRasterDestroy(raster);

    raster = BaRasterReadMasked("pic.ras", "picm.ras");
    ASSERT_NE(raster, nullptr);
    // Columns 2 and 3 lie on either side of the mask's edge: black turned into alpha 0 and white
    // into alpha 255.
    EXPECT_EQ(device.pixel(raster, 2, 1).alpha, 0);
    EXPECT_EQ(device.pixel(raster, 3, 1).alpha, 255);
    BaRasterDestroy(raster);

    EXPECT_EQ(BaRasterRead("missing.ras"), nullptr);
    EXPECT_EQ(BaRasterReadMasked("pic.ras", "missing.ras"), nullptr);
    const size_t surfaces = device.live();
    device.refuseCreate = true;
    EXPECT_EQ(BaRasterRead("pic.ras"), nullptr);
    // The picture could be read but no raster could be made for it, and the failed call must leave
    // no surface behind.
    EXPECT_EQ(device.live(), surfaces);
    BaImageSetPath("");
}

// ---------------------------------------------------------------- characters

std::vector<uint8_t> glyph(char c) {
    // A glyph is a run of baCHARSETCELLHEIGHT bytes, one per row from the top, and the glyphs
    // follow one another in character order. Nothing checks c, so it has to lie inside the
    // charset's range.
    const uint8_t* g = _baRasterCharsetGlyphs() + size_t(c - baCHARSETFIRST) * baCHARSETCELLHEIGHT;
    return std::vector<uint8_t>(g, g + baCHARSETCELLHEIGHT);
}

TEST(RasterCharset, GlyphTable) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = baCHARSETFIRST; c < baCHARSETFIRST + baCHARSETCOUNT; ++c) {
        std::vector<uint8_t> g = glyph(char(c));
        // insert reports false when an equal glyph is already in the set, which catches two
        // characters sharing one shape.
        EXPECT_TRUE(seen.insert(g).second) << "glyph '" << char(c) << "' repeats another";
        int set = 0;
        for (uint8_t row : g) set += __builtin_popcount(row);
        // Holds in both directions: the space has no pixel set, and every other character has at
        // least one.
        EXPECT_EQ(set == 0, c == ' ') << "'" << char(c) << "'";
        EXPECT_EQ(g[0] | g[1] | g[13], 0) << "'" << char(c) << "' keeps the top and bottom rows clear";
        const bool capitalOrDigit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (capitalOrDigit) {
            EXPECT_EQ(g[11] | g[12], 0) << "'" << char(c) << "' stands on rows 2-10";
            EXPECT_NE(g[2], 0) << "'" << char(c) << "' reaches row 2";
            EXPECT_NE(g[10], 0) << "'" << char(c) << "' reaches row 10";
        }
    }
    // Descenders go below the baseline, x-height letters start on row 5.
    for (char c : {'g', 'j', 'p', 'q', 'y'}) EXPECT_NE(glyph(c)[12], 0) << c;
    for (char c : {'a', 'c', 'e', 'm', 'n', 'o'}) {
        EXPECT_EQ(glyph(c)[4], 0) << c;
        EXPECT_NE(glyph(c)[5], 0) << c;
    }
    // A recognisable 'A': apex at the middle, a crossbar across.
    EXPECT_EQ(glyph('A')[2], 0x10);
    // Bit 7 is the leftmost column, so the apex 0x10 is column 3 alone and the crossbar 0x7C spans
    // columns 1 to 5.
    EXPECT_EQ(glyph('A')[7], 0x7C);
}

TEST_F(RasterModuleTest, CharsetIsDrawnInTwoColours) {
    const BaColour fg{0, 128, 0, 255}, bg{0, 0, 0, 0};
    BaRaster* charset = BaRasterCharsetCreate(&fg, &bg);
    ASSERT_NE(charset, nullptr);
    // 728 is 91 cells of 8 pixels side by side in a single line, 14 rows high.
    EXPECT_EQ(charset->width, 728);
    EXPECT_EQ(charset->height, 14);
    // The image handed to the device had 8 bits per pixel, so the two colours came from its
    // palette.
    EXPECT_EQ(device.lastImageDepth, 8);

    for (char c : {'A', 'a', ' ', 'z', '0'}) {
        // Cells begin at the space: 'A' is 65 - 32 = 33 cells in, and 33 * 8 = 264.
        const int32_t left = (c - ' ') * 8;
        const std::vector<uint8_t> g = glyph(c);
        for (int32_t y = 0; y < 14; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const bool set = (g[y] >> (7 - x)) & 1;
                ASSERT_EQ(device.pixel(charset, left + x, y), set ? fg : bg)
                    << "'" << c << "' at " << left + x << "," << y;
            }
        }
    }
    EXPECT_EQ(device.pixel(charset, 264 + 3, 2), fg) << "'A' begins at x = 264";
    EXPECT_EQ(device.pixel(charset, 520 + 2, 5), fg) << "'a' begins at x = 520";

    // Recoloured in place.
    const BaColour red{255, 0, 0, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(BaRasterCharsetSetColours(charset, &red, &white), 1);
    EXPECT_EQ(device.pixel(charset, 264 + 3, 2), red);
    // Column 0 in row 2 of 'A' is clear, so it shows the second colour, just as column 3 shows the
    // first.
    EXPECT_EQ(device.pixel(charset, 264, 2), white);
    BaRasterDestroy(charset);

    // One row taller than a charset. The size alone gives it away, before the device is asked.
    BaRaster* wrong = BaRasterCreate(728, 15, 0, 0);
    device.recorder().clear();
    EXPECT_EQ(BaRasterCharsetSetColours(wrong, &fg, &bg), 0);
    EXPECT_TRUE(device.recorder().calls().empty());
    BaRasterDestroy(wrong);

    const size_t surfaces = device.live();
    device.refuseCreate = true;
    EXPECT_EQ(BaRasterCharsetCreate(&fg, &bg), nullptr);
    EXPECT_EQ(device.live(), surfaces);
}

}  // namespace
