/*
 * Checks the rider name tags and the screen quad against a fake bitmap font, a camera held by the
 * fixture, a one-floor track world and bikes added to the global race list. The tags find that
 * camera through the race seam, the world through the current track and the time through the
 * global game clock, so a test steers them by changing those globals and moving frames. Results
 * are read from the tag records, from the pixels of the name pages and from the draw calls the
 * fake device recorded. SetUp must run before a font is opened, and TearDown closes the tags
 * before it takes the bikes, camera and world apart.
 */
#include "world/effects/nametags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/worlds/worlds.h"
#include "engine/streams/testing/temp_folder.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "tools/ui/uidata.h"
#include "world/testing/models.h"
#include "world/track/trackdesc.h"

namespace {

using kvtest::CallKind;

// A fake font: every letter a glyph of 8 x `height` pixels whose bytes
// are all the letter's code; '#' has no glyph.
int gDestroyed = 0;

// Besides freeing the font it counts the call, which is how a test sees that the tags destroyed
// the font they were given. The caller's pointer is nulled through the double pointer.
void fakeDestroy(UiFont** font) {
    ++gDestroyed;
    delete *font;
    *font = nullptr;
}
// Makes a new 32-bit image on each call. A row is 8 pixels of 4 bytes, hence the 32 bytes set,
// while the step from row to row is the stride, which may be larger. Red, green, blue and alpha
// all hold the letter's code, so a page pixel tells which letters were drawn there.
BaImage* fakeImage(UiFont* font, char c) {
    if (c == '#') return nullptr;
    BaImage* image = BaImageCreate(8, font->nHeight, 32);
    BaImageCreatePixels(image);
    for (int32_t y = 0; y < font->nHeight; ++y) std::memset(image->pixels + size_t(y) * size_t(image->stride), c, 32);
    return image;
}
// Has to agree with fakeImage: 8 for a letter with a glyph, 0 for the one without.
int32_t fakeWidth(UiFont*, char c) { return c == '#' ? 0 : 8; }

// The font is allocated on the heap because fakeDestroy deletes it. A negative spacing is allowed
// and makes neighbouring glyphs overlap.
UiFont* FakeFont(int32_t height, int32_t spacing) {
    auto* font = new UiFont{};
    font->nType = uiFONTBITMAP;
    font->ops.Destroy = fakeDestroy;
    font->ops.CharWidth = fakeWidth;
    font->ops.CharImage = fakeImage;
    font->nHeight = height;
    font->CharSpacing = spacing;
    return font;
}
// With the defaults a 128-pixel page holds six lines (6 x 20 = 120) and each letter moves the pen
// by 8 + 1 = 9 pixels. The expected numbers in the tests rest on both.
int OpenFake(int32_t height = 20, int32_t spacing = 1) { return _kvRiderNamesOpenWithFont(FakeFont(height, spacing)); }

// The reference is bound to this object's own bike. A copy would still refer to the tag of the
// object it was copied from, so these are made with new and passed by pointer.
struct TaggedBike {
    ZrObjBike bike{};
    KvRiderNameTag& tag = bike.nameTag;
};
// Owns the bikes; the race list only links them. TearDown deletes them after it has emptied that
// list.
std::vector<TaggedBike*> gBikes;
// Lives outside the fixture because the seam is a plain function pointer and can't carry a fixture
// with it.
BaCamera* gCamera = nullptr;

BaCamera* raceCamera() { return gCamera; }

struct NameTagTest : wtest::ModelFixture {
    BaFrame* eye = nullptr;
    BaRaster* raster = nullptr;
    BaWorld* world = nullptr;
    ZrTrackDesc track{};
    std::vector<BaFrame*> frames;
    std::vector<BaAtomic*> atomics;

    void SetUp() override {
        ModelFixture::SetUp();
        gDestroyed = 0;
        gBikes.clear();
        // The race list is global, so each test starts by emptying it.
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        *KvNameTagRaceSeamsGet() = {raceCamera};
        ZrScreenQuadOpen();

        gCamera = BaCameraCreate();
        eye = BaFrameCreate();
        raster = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_TRUE(gCamera && eye && raster);
        BaCameraSetFrame(gCamera, eye);
        BaCameraSetRaster(gCamera, raster);
        // The near plane of 0.5 and the far plane of 200 give the limits used below: a rider must
        // be at least 0.5 ahead and no further than half of 200, which is 100.
        BaCameraSetNearClipPlane(gCamera, 0.5f);
        BaCameraSetFarClipPlane(gCamera, 200.0f);
        // 0.5 to 0.375 is the 4 to 3 shape of the 640 x 480 raster.
        BaCameraSetViewWindow(gCamera, 0.5f, 0.375f);
        Look({140, 160, 100}, {0, 0, 1});

        // A floor at y = 150 over x 130 - 150, z 130 - 170.
        BaBox bounds{{300, 300, 300}, {100, 100, 100}};
        world = BaWorldCreate(&bounds);
        ASSERT_NE(world, nullptr);
        BaMaterial* m = BaMaterialCreate();
        ASSERT_EQ(BaMaterialListAppend(&world->materials, m), 1);
        BaWorldSector* sector = BaWorldNodeSector(world->root);
        sector->box = world->box;
        ASSERT_EQ(_baWorldSectorAllocate(world, sector, 4, 2), 1);
        const BaVector corners[4] = {{130, 150, 130}, {130, 150, 170}, {150, 150, 130}, {150, 150, 170}};
        for (int i = 0; i < 4; ++i) sector->vertices[i] = BaWorldVertex{corners[i], {0, 127, 0}, 200};
        // The two triangles share the edge from corner 1 to corner 2 and are both wound so that
        // their normal points up, towards a camera above the floor.
        sector->polygons[0] = BaWorldPolygon{0, {0, 1, 2}};
        sector->polygons[1] = BaWorldPolygon{0, {2, 1, 3}};
        track.world = world;
        _zrgGGlobals.tdCurrentTrack = &track;
        // Tags added before a test moves the clock are stamped with 1000; the later clock values
        // are written as offsets from it.
        _zrgGGlobals.nGameClock = 1000;
    }
    void TearDown() override {
        // Comes first, while the bikes and the device are still there. Some tests have closed the
        // tags already or never enabled them, so the close must also work when nothing is open.
        KvRiderNamesClose();
        KvNameTagRaceSeamsReset();
        // The head is reset before the bikes are deleted, so the global list never points at freed
        // records.
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        _zrgGGlobals.tdCurrentTrack = nullptr;
        _zrgGGlobals.nGameClock = 0;
        for (TaggedBike* b : gBikes) delete b;
        gBikes.clear();
        // Atomics go before the frames they are attached to, and further down the camera goes
        // before its frame and raster.
        for (BaAtomic* a : atomics) BaAtomicDestroy(a);
        for (BaFrame* f : frames) BaFrameDestroy(f);
        BaCameraDestroy(gCamera);
        gCamera = nullptr;
        BaFrameDestroy(eye);
        BaRasterDestroy(raster);
        BaWorldDestroy(world);
        ModelFixture::TearDown();
    }

    // The direction must be a unit vector along an axis. Up is z when looking along y and y
    // otherwise, and right is up x at: looking along z gives (0,1,0) x (0,0,1) = (1,0,0). A
    // slanted direction with a y part would leave the axes not square to each other.
    void Look(BaVector from, BaVector at) {
        BaMatrix* e = BaFrameGetMatrix(eye);
        e->at = at;
        e->up = at.y != 0 ? BaVector{0, 0, 1} : BaVector{0, 1, 0};
        e->right = {e->up.y * at.z - e->up.z * at.y, e->up.z * at.x - e->up.x * at.z, e->up.x * at.y - e->up.y * at.x};
        e->pos = from;
        e->identity = 0;
        BaFrameMarkDirty(eye);
        // Brings the frames up to date at once, because some tests call the visibility test with
        // no camera update around it.
        BaFrameUpdateDirty();
    }

    // A bike at the end of the race order with its rider at the place.
    TaggedBike* Bike(BaVector rider) {
        auto* b = new TaggedBike;
        gBikes.push_back(b);
        BaFrame* frame = BaFrameCreate();
        BaAtomic* atomic = BaAtomicCreate();
        frames.push_back(frame);
        atomics.push_back(atomic);
        // The tag finds its rider through the atomic's frame, so this bare atomic needs a frame
        // but no model.
        _baFrameAttachObject(frame, &atomic->object);
        b->bike.riderAtomic = atomic;
        Move(b, rider);
        ZrObjBike* last = ZrBikeListGetFirst();
        while (last && ZrBikeListGetNext(last)) last = ZrBikeListGetNext(last);
        if (!last) {
            ZrBikeListAdd(&b->bike);
        } else {
            // Rebuild the list with the new bike last.
            std::vector<ZrObjBike*> order;
            // The pointers are gathered first, since removing a bike while walking the list would
            // break the walk.
            for (ZrObjBike* k = ZrBikeListGetFirst(); k; k = ZrBikeListGetNext(k)) order.push_back(k);
            for (ZrObjBike* k : order) ZrBikeListRemove(k);
            order.push_back(&b->bike);
            // Each add puts its bike at the front, so adding from last to first restores the race
            // order. With a in the list and b new, b goes in first and then a, giving a, b.
            for (auto it = order.rbegin(); it != order.rend(); ++it) ZrBikeListAdd(*it);
        }
        return b;
    }
    void Move(TaggedBike* b, BaVector to) {
        BaFrame* frame = b->bike.riderAtomic->object.frame;
        BaMatrix* m = BaFrameGetMatrix(frame);
        m->pos = to;
        m->identity = 0;
        BaFrameMarkDirty(frame);
        BaFrameUpdateDirty();
    }

    // Returns the four vertices of the last fan recorded since the recorder was cleared, or an
    // empty vector when no fan was drawn. Earlier fans are overwritten, so this suits tests that
    // expect one quad.
    std::vector<BaScreenVertex> Fan() {
        std::vector<BaScreenVertex> out;
        for (const kvtest::DeviceCall& c : device.recorder().calls())
            if (c.kind == CallKind::DrawPrimitive && c.code == baPRIMITIVETRIANGLEFAN) {
                EXPECT_EQ(c.c, 4);
                out.resize(4);
                std::memcpy(out.data(), c.vertices.data(), 4 * sizeof(BaScreenVertex));
            }
        return out;
    }
};

TEST_F(NameTagTest, OpenMakesTheRideNameFontOnlyInANetworkRace) {
    ASSERT_EQ(KvRiderNamesOpen(0), 1);
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 0u);
    KvRiderNameTag tag{};
    EXPECT_EQ(KvRiderNamesAdd(&tag, "abc"), 1);
    EXPECT_EQ(tag.page, nullptr) << "disabled: nothing drawn";

    // Without the font file the open fails.
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string root = folder.path() + "/";
    ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=cdrom\\\nLanguage=english\n"));
    ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
    // The folder holds the ini but no font yet. A failed open must leave the tags disabled.
    EXPECT_EQ(KvRiderNamesOpen(1), 0);
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 0u);

    // The kit's "ridename" in the language folder: names are drawn with it.
    const char* error = nullptr;
    ASSERT_EQ(KtUiDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
    ASSERT_EQ(UiCompressFontOpen(), 1);  // the UI library is open in a race
    ASSERT_EQ(KvRiderNamesOpen(1), 1);
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 1u);
    ASSERT_EQ(KvRiderNamesAdd(&tag, "Ann"), 1);
    ASSERT_NE(tag.page, nullptr);
    EXPECT_FLOAT_EQ(tag.rect.bottom - tag.rect.top, float(ktUIRIDENAMEHEIGHT));
    const std::string fonts = root + "language\\english\\ui\\fonts\\ridename";
    // A second copy of the same font gives the expected width independently of the one the tags
    // own.
    UiFont* font = UiFontCreate(fonts.c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(tag.rect.right - tag.rect.left, float(UiFontGetStringWidth(font, "Ann") + font->CharSpacing));
    UiFontDestroy(&font);
    // Counts pixels with any alpha in the first 32 columns of the first line, where the name
    // begins.
    int lit = 0;
    for (int32_t y = 0; y < ktUIRIDENAMEHEIGHT; ++y)
        for (int32_t x = 0; x < 32; ++x) lit += device.pixel(tag.page, x, y).alpha != 0;
    EXPECT_GT(lit, 10) << "the glyphs are on the page";
    KvRiderNamesClose();
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 0u);
    UiCompressFontClose();
    _zrInstallIniReadFrom("");
}

TEST_F(NameTagTest, AFakeFontIsTheTagsAndGoesWithThem) {
    ASSERT_EQ(OpenFake(), 1);
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 1u);
    KvRiderNamesClose();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(_kvRiderNamesIsEnabled(), 0u);
    EXPECT_EQ(_kvRiderNamesOpenWithFont(nullptr), 0);
}

TEST_F(NameTagTest, NamesFillPagesLineByLineAndTheSeventhOfATwentyPixelFontStartsASecondPage) {
    ASSERT_EQ(OpenFake(), 1);
    KvRiderNameTag tags[8]{};
    for (int k = 0; k < 8; ++k) ASSERT_EQ(KvRiderNamesAdd(&tags[k], "abc"), 1);
    EXPECT_EQ(_kvRiderNamesGetPageCount(), 2);
    for (int k = 1; k < 6; ++k) EXPECT_EQ(tags[k].page, tags[0].page) << k;
    EXPECT_NE(tags[6].page, tags[5].page);
    EXPECT_EQ(tags[7].page, tags[6].page);
    // Line k starts at 20 x k, so the sixth runs from 100 to 120. A seventh would end at 140, past
    // the page's 128, and goes to the top of a new page.
    EXPECT_FLOAT_EQ(tags[5].rect.vTop, 100.0f / 128);
    EXPECT_FLOAT_EQ(tags[5].rect.vBottom, 120.0f / 128);
    EXPECT_FLOAT_EQ(tags[6].rect.vTop, 0.0f);
    // Three glyphs of 8 with spacing 1: x 27, width 28, line 20.
    const ZrScreenRect& r = tags[1].rect;
    EXPECT_FLOAT_EQ(r.left, -14.0f);
    EXPECT_FLOAT_EQ(r.top, -10.0f);
    EXPECT_FLOAT_EQ(r.uLeft, 0.0f);
    EXPECT_FLOAT_EQ(r.vBottom, 40.0f / 128);
    EXPECT_FLOAT_EQ(r.right, 14.0f);
    EXPECT_FLOAT_EQ(r.bottom, 10.0f);
    EXPECT_FLOAT_EQ(r.uRight, 28.0f / 128);
    EXPECT_FLOAT_EQ(r.vTop, 20.0f / 128);
    // Adding a tag also switches it on and marks it as in view, so the first visibility test
    // doesn't count as the rider coming into view.
    EXPECT_EQ(tags[0].shown, 1u);
    EXPECT_EQ(tags[0].inView, 1u);
    EXPECT_EQ(tags[0].time, 1000u);
}

TEST_F(NameTagTest, GlyphsAreOredIntoThePageAndDrawingStopsAtAMissingOrOverhangingGlyph) {
    ASSERT_EQ(OpenFake(20, -2), 1);  // glyphs overlap by two columns
    KvRiderNameTag tag{};
    // The pen moves by 8 - 2 = 6, so the glyphs cover columns 0 to 7 and 6 to 13. Column 7 holds
    // 0x0F | 0xF0 = 0xFF, and column 14 is past both.
    ASSERT_EQ(KvRiderNamesAdd(&tag, "\x0F\xF0"), 1);
    EXPECT_FLOAT_EQ(tag.rect.right, (12.0f + 2.0f) / 2) << "x 12 plus the spacing's size";
    EXPECT_EQ(device.pixel(tag.page, 3, 5).red, 0x0F);
    EXPECT_EQ(device.pixel(tag.page, 7, 5).green, 0xFF) << "the overlap holds both glyphs";
    EXPECT_EQ(device.pixel(tag.page, 9, 5).blue, 0xF0);
    EXPECT_EQ(device.pixel(tag.page, 14, 5).alpha, 0);

    ASSERT_EQ(OpenFake(20, 1), 1);
    struct Case {
        const char* name;
        float right;
    } cases[] = {{"ab#cd", 19.0f / 2}, {"abcdefghijklmnopqrst", 127.0f / 2}};
    // The missing glyph ends the first name after two letters: 2 x 9 + 1 = 19. In the second, the
    // fourteenth letter ends at column 125 and leaves the pen at 126. A fifteenth would reach 134,
    // past the page, so the width is 126 + 1 = 127.
    for (const Case& c : cases) {
        ASSERT_EQ(KvRiderNamesAdd(&tag, c.name), 1);
        EXPECT_FLOAT_EQ(tag.rect.right, c.right) << c.name;
    }
}

TEST_F(NameTagTest, TheScreenQuadIsClippedEdgeByEdgeAndDrawnAsAFan) {
    // The fourth value is vBottom and the last is vTop, so v runs from 0.25 at the upper edge to
    // 0.5 at the lower.
    const ZrScreenRect r{-20, -10, 0.0f, 0.5f, 20, 10, 0.25f, 0.25f};
    // Texture coordinates are cut in proportion to the pixels lost. At x 10 the left edge is at
    // -10, so 10 of 40 pixels go and u starts at 0.25 x 10 / 40 = 0.0625. At y 475 the bottom is
    // at 485, so 5 of 20 go and vBottom falls from 0.5 to 0.4375.
    struct Case {
        float x, y;
        int drawn;
        float left, top, right, bottom, uLeft, vTop, uRight, vBottom;
    } cases[] = {
        {100, 100, 1, 80, 90, 120, 110, 0.0f, 0.25f, 0.25f, 0.5f},
        {10, 100, 1, 0, 90, 30, 110, 0.0625f, 0.25f, 0.25f, 0.5f},  // left edge cut at 0
        {100, 475, 1, 80, 465, 120, 480, 0.0f, 0.25f, 0.25f, 0.4375f},  // bottom cut at 480
        {630, 5, 1, 610, 0, 640, 15, 0.0f, 0.3125f, 0.1875f, 0.5f},  // right and top
        {-21, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0},                        // wholly off
        {100, 491, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        device.recorder().clear();
        ZrScreenQuadRender(&r, c.x, c.y);
        const std::vector<BaScreenVertex> fan = Fan();
        ASSERT_EQ(fan.empty() ? 0 : 1, c.drawn) << c.x << ", " << c.y;
        if (fan.empty()) continue;
        // (left, top), (left, bottom), (right, bottom), (right, top).
        EXPECT_FLOAT_EQ(fan[0].x, c.left);
        EXPECT_FLOAT_EQ(fan[0].y, c.top);
        EXPECT_FLOAT_EQ(fan[1].y, c.bottom);
        EXPECT_FLOAT_EQ(fan[2].x, c.right);
        EXPECT_FLOAT_EQ(fan[3].y, c.top);
        EXPECT_FLOAT_EQ(fan[0].u, c.uLeft);
        EXPECT_FLOAT_EQ(fan[0].v, c.vTop);
        EXPECT_FLOAT_EQ(fan[2].u, c.uRight);
        EXPECT_FLOAT_EQ(fan[1].v, c.vBottom);
        EXPECT_EQ(fan[3].colour, 0xFFFFFFFFu);
        EXPECT_EQ(fan[3].z, 1.0f);
    }
}

TEST_F(NameTagTest, OneBikeIsTestedAFrameForClearViewWithinHalfTheFarClip) {
    ASSERT_EQ(OpenFake(), 1);
    TaggedBike* b = Bike({140, 160, 150});  // 50 ahead
    ASSERT_EQ(KvRiderNamesAdd(&b->tag, "abc"), 1);
    struct Case {
        BaVector rider;
        uint32_t inView;
        const char* what;
    } cases[] = {
        {{140, 160, 100.4f}, 0, "less than 0.5 ahead"},
        {{140, 160, 201}, 0, "straight ahead beyond half the far clip"},
        {{140, 160, 199}, 1, "within it"},
        {{140, 160, 90}, 0, "behind"},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected answer, so a test that changes nothing fails.
        b->tag.inView = 1 - c.inView;
        Move(b, c.rider);
        // The tag was stamped at 1000, so 8001 ms have passed, just more than the pause.
        _zrgGGlobals.nGameClock = 1000 + 8001;
        _kvRiderNamesTestVisibility();
        EXPECT_EQ(b->tag.inView, c.inView) << c.what;
    }
    // Out of view the pause does not matter; in view within 8 s nothing changes.
    b->tag.time = 9001;
    b->tag.inView = 0;
    Move(b, {140, 160, 150});
    _kvRiderNamesTestVisibility();
    EXPECT_EQ(b->tag.inView, 0u);

    // Through the floor: something in the way.
    _zrgGGlobals.nGameClock = 9001 + 8001;
    // The camera looks down from y 160 at a rider at y 140, 20 ahead and so within range. The line
    // between them meets the floor at (140, 150, 140), inside the first triangle, and the pause is
    // over, so only the floor can clear the flag.
    Look({140, 160, 140}, {0, -1, 0});
    Move(b, {140, 140, 140});
    b->tag.inView = 1;
    _kvRiderNamesTestVisibility();
    EXPECT_EQ(b->tag.inView, 0u);
}

TEST_F(NameTagTest, ARiderInViewStaysUnshownUntilItHasLeftViewAndShowsForThreeSeconds) {
    ASSERT_EQ(OpenFake(), 1);
    TaggedBike* b = Bike({140, 160, 150});
    ASSERT_EQ(KvRiderNamesAdd(&b->tag, "abc"), 1);
    auto frame = [&](uint32_t clock) {
        _zrgGGlobals.nGameClock = clock;
        // A failed assertion here leaves only the lambda, not the test around it.
        ASSERT_EQ(BaCameraBeginRender(gCamera), 1);
        BaPipelineBeginUpdate(gCamera);
        // Cleared after the update has begun, so the recorder holds just the calls made by the
        // tags.
        device.recorder().clear();
        KvRiderNamesRender();
        BaSceneEnd();
        BaCameraEndRender(gCamera);
    };
    BaDevice* block = BaDeviceGetBlock();
    // Depth test and depth writes are switched on first, so the checks below show that the render
    // puts them back after drawing.
    block->RenderStateSet(baRENDERSTATEZENABLE, 1);
    block->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
    frame(1000 + 3000);
    std::vector<BaScreenVertex> fan = Fan();
    ASSERT_EQ(fan.size(), 4u) << "shown since it was added";
    EXPECT_NEAR((fan[0].x + fan[2].x) / 2, 320.0f, 0.01f);
    EXPECT_LT((fan[0].y + fan[1].y) / 2, 240.0f) << "above the rider";
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), reinterpret_cast<intptr_t>(b->tag.page));
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZWRITEENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEVERTEXALPHA), 0);
    EXPECT_EQ(b->tag.shown, 1u);
    // The tag is drawn before its time is checked, so it appears once more in the first frame past
    // 3000 ms and is off from the next one.
    frame(1000 + 3001);
    EXPECT_EQ(Fan().size(), 4u);
    EXPECT_EQ(b->tag.shown, 0u) << "off after three seconds";
    frame(1000 + 3002);
    EXPECT_TRUE(Fan().empty());

    frame(1000 + 8001);  // in clear view all along: not shown again
    EXPECT_EQ(b->tag.inView, 1u);
    EXPECT_EQ(b->tag.shown, 0u);
    Move(b, {140, 160, 90});
    // Leaving view clears the flag; only the change from 0 back to 1, with the pause over, shows
    // the tag again.
    frame(10000);
    EXPECT_EQ(b->tag.inView, 0u);
    Move(b, {140, 160, 150});
    frame(10001);
    EXPECT_EQ(b->tag.shown, 1u) << "back in view after leaving it";
    EXPECT_EQ(b->tag.time, 10001u);
    EXPECT_EQ(Fan().size(), 4u);
}

TEST_F(NameTagTest, ABikeThatGoesIsNoLongerTheNextToBeTested) {
    ASSERT_EQ(OpenFake(), 1);
    TaggedBike* a = Bike({140, 160, 90});  // behind the camera
    TaggedBike* b = Bike({140, 160, 90});
    // These tags were never added to a page, so the flags are raised by hand. Both riders are
    // behind the camera, so a cleared flag means that the bike was tested.
    a->tag.inView = b->tag.inView = 1;
    _kvRiderNamesTestVisibility();  // tests a, keeps b for the next frame
    EXPECT_EQ(a->tag.inView, 0u);
    EXPECT_EQ(b->tag.inView, 1u);
    // Raised again, so that the second test leaves a trace if it picks this bike.
    a->tag.inView = 1;
    // Drops b as the one kept for the next test; the test then has to begin at the head of the
    // list, which is a.
    KvRiderNamesRemove(&b->tag);
    ZrBikeListRemove(&b->bike);
    _kvRiderNamesTestVisibility();
    EXPECT_EQ(a->tag.inView, 0u) << "starts again from the first bike";
}

}  // namespace
