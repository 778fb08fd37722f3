/*
 * Checks the overlay building blocks (quads, fonts, strings, number displays, menus and the blank
 * texture) through the draw calls they cause and the fields they leave behind. PrimitivesTest
 * opens the overlays before each test, so its cases use the loaded font slots and sheets, while
 * FontFileTest skips that step and builds fonts from files itself. Draws gather in a recorder that
 * has to be cleared before each count, and menu blinking follows the clock the test sets. Several
 * cases change global tables, the game state or the image path, and put them back before they end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/images/images.h"
#include "frontend/testing/overlays_testing.h"
#include "tools/ui/fontkit.h"
#include "ui/fonts/fonts.h"

namespace {

using ovtest::OverlayTest;

// Fixture with the overlays already open, so font slots and sheets are ready for use in each test.
struct PrimitivesTest : OverlayTest {
    void SetUp() override {
        OverlayTest::SetUp();
        ASSERT_EQ(KvOverlaysOpen(), 1);
        // Opening may leave draws in the recorder, and some tests count without clearing first.
        clearDraws();
    }
    // Reads the global table with no range check and gives null for an empty slot. The font still
    // belongs to the table, so a test must not destroy it.
    KvOverlayFont* font(int32_t slot) { return kvGOverlayFonts[slot]; }
};

// The limits are inclusive: an edge at exactly 640 or 480 still draws. A quad that sticks out by
// one pixel is dropped whole, not clipped.
TEST_F(PrimitivesTest, QuadIsDrawnOnlyWhenWhollyOnTheScreen) {
    // dx and dy are the offset passed at render time; x and y are the stored position. Both
    // together decide whether the quad is on the screen.
    const struct {
        int32_t x, y, w, h, dx, dy;
        bool drawn;
    } cases[] = {
        {600, 400, 40, 80, 0, 0, true},                                // right edge 640, bottom 480
        {601, 400, 40, 80, 0, 0, false},                               // 641
        {600, 401, 40, 80, 0, 0, false},                               // 481
        {0, 0, 10, 10, 0, 0, true},      {0, 0, 10, 10, -1, 0, false}, // moved off the left edge
        {590, 0, 10, 10, 41, 0, false},                                // moved to 641
        {590, 0, 10, 10, 40, 470, true},                               // moved to 640, 480
    };
    for (const auto& c : cases) {
        KvOverlayQuad* quad = KvOverlayQuadCreate(c.x, c.y, c.w, c.h);
        ASSERT_NE(quad, nullptr);
        clearDraws();
        KvOverlayQuadRender(quad, c.dx, c.dy);
        EXPECT_EQ(draws().size(), c.drawn ? 1u : 0u)
            << c.x << "," << c.y << " +" << c.dx << "," << c.dy;
        if (c.drawn) {
            const auto& d = draws()[0];
            EXPECT_EQ(d.type, baPRIMITIVETRIANGLEFAN);
            ASSERT_EQ(d.vertices.size(), 4u);
            // Vertex 2 is the bottom right corner with the offset added. For {590, 0, 10, 10, 40,
            // 470} it lands on 640, 480.
            EXPECT_EQ(d.vertices[2].x, float(c.x + c.w + c.dx));
            EXPECT_EQ(d.vertices[2].y, float(c.y + c.h + c.dy));
        }
        // The offset never stays in the stored vertices.
        EXPECT_EQ(quad->vertices[0].x, float(c.x));
        EXPECT_EQ(quad->vertices[3].y, float(c.y + c.h));
        KvOverlayQuadDestroy(&quad);
        EXPECT_EQ(quad, nullptr);
        // The first destroy set the pointer to null, so a second one finds nothing and reports 0
        // instead of freeing twice.
        EXPECT_EQ(KvOverlayQuadDestroy(&quad), 0);
    }
}

// A new quad is untextured and opaque white, so the first render must switch vertex alpha off.
// Giving it a translucent colour must switch alpha on at the next render.
TEST_F(PrimitivesTest, QuadVertexAlphaFollowsTheFirstVertexAndTextureIsInset) {
    KvOverlayQuad* quad = KvOverlayQuadCreate(10, 10, 20, 20);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->raster, nullptr);
    EXPECT_EQ(quad->vertices[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(quad->vertices[1].rhw, 1.0f);
    KvOverlayQuadRender(quad, 0, 0);
    // Starts at a value that neither check accepts, so a state query that writes nothing makes the
    // test fail.
    intptr_t alpha = -1;
    BaDeviceGetBlock()->RenderStateGet(baRENDERSTATEVERTEXALPHA, &alpha);
    EXPECT_EQ(alpha, 0);
    // The top byte is the alpha. 0xC0 is below 0xFF, so the quad now needs blending.
    KvOverlayQuadSetColour(quad, 0xC0000000u);
    KvOverlayQuadRender(quad, 0, 0);
    BaDeviceGetBlock()->RenderStateGet(baRENDERSTATEVERTEXALPHA, &alpha);
    EXPECT_EQ(alpha, 1);

    BaTexture* sheet = _kvOverlaySet()->sheets[0];
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->raster->width, 128);
    KvOverlayQuadSetTexture(quad, sheet, 0.25f, 0.5f, 0.125f, 0.25f);
    // The texture window is pulled in by 0.8 of a texel on each side. On a 128 wide sheet that is
    // 0.00625, so the u range 0.25 to 0.375 becomes 0.25625 to 0.36875.
    const float i = 0.8f / 128.0f;
    EXPECT_EQ(quad->raster, sheet->raster);
    EXPECT_FLOAT_EQ(quad->vertices[0].u, 0.25f + i);
    EXPECT_FLOAT_EQ(quad->vertices[0].v, 0.5f + i);
    EXPECT_FLOAT_EQ(quad->vertices[2].u, 0.375f - i);
    EXPECT_FLOAT_EQ(quad->vertices[2].v, 0.75f - i);
    // Vertex 3 is the bottom left corner: the left edge moves right by the inset and the bottom
    // edge moves up by it.
    EXPECT_FLOAT_EQ(quad->vertices[3].u, 0.25f + i);
    EXPECT_FLOAT_EQ(quad->vertices[3].v, 0.75f - i);
    KvOverlayQuadDestroy(&quad);
}

// Glyph positions and sizes are kept as fractions of the 128 pixel sheet, while pixelHeight,
// widestChar and widestDigit stay in pixels. A 12 pixel row is therefore 12 / 128 = 0.09375 high.
TEST_F(PrimitivesTest, FontRowsAreOverTheTextureWidth) {
    KvOverlayFont* f = font(kvOVERLAYFONTSMALL);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->raster->width, 128);
    EXPECT_EQ(f->pixelHeight, 12);
    EXPECT_FLOAT_EQ(f->height, 12.0f / 128.0f);
    const int32_t w = UiFontGetCharWidth(f->font, 'A');
    ASSERT_GT(w, 0);
    // A width of zero marks a glyph that the sheet lacks, which is why 'A' must be wider than zero
    // before this comparison means anything.
    EXPECT_FLOAT_EQ(f->glyphs['A'].width, float(w) / 128.0f);
    EXPECT_FLOAT_EQ(f->glyphs['A'].u, float(UiFontGetCharX(f->font, 'A')) / 128.0f);
    EXPECT_FLOAT_EQ(f->glyphs['A'].v, float(UiFontGetCharY(f->font, 'A')) / 128.0f);
    EXPECT_EQ(f->glyphs[':'].width, 0.0f); // on the companion sheet
    EXPECT_GE(f->widestChar, w);
    EXPECT_GT(f->widestDigit, 0);
    // The stored fraction has to convert back to the exact pixel width, since text layout adds up
    // these whole numbers.
    EXPECT_EQ(KvOverlayFontCharWidth(f, 'A'), w);
}

// The small font is split over two sheets. Widths and glyph lookups on the first must fall through
// to the companion slot, and the quad must then take the companion's raster.
TEST_F(PrimitivesTest, SmallFontTakesWhatItLacksFromItsCompanion) {
    KvOverlayFont* small = font(kvOVERLAYFONTSMALL);
    KvOverlayFont* rest = font(kvOVERLAYFONTSMALLREST);
    const int32_t colon = KvOverlayFontCharWidth(rest, ':');
    ASSERT_GT(colon, 0);
    EXPECT_EQ(KvOverlayFontCharWidth(small, ':'), colon);
    // Text width is the plain sum of the character widths, with no extra spacing, even when the
    // characters come from different sheets.
    EXPECT_EQ(KvOverlayFontTextWidth(small, "A:A"), 2 * KvOverlayFontCharWidth(small, 'A') + colon);

    KvOverlayQuad* quad = KvOverlayQuadCreate(0, 0, 5, 5);
    ASSERT_EQ(KvOverlayQuadSetGlyph(quad, small, ':'), 1);
    EXPECT_EQ(quad->raster, rest->raster);
    const float i = 0.8f / 128.0f;
    // The row height has to come from the companion too: the bottom edge is the glyph's v plus one
    // row, less the inset.
    EXPECT_FLOAT_EQ(quad->vertices[3].v, rest->glyphs[':'].v + rest->height - i);
    // Another font has no such fallback.
    KvOverlayQuad* other = KvOverlayQuadCreate(0, 0, 5, 5);
    // A failed lookup returns 0 and leaves the quad as it was, here still without a raster.
    EXPECT_EQ(KvOverlayQuadSetGlyph(other, font(7), ':'), 0);
    EXPECT_EQ(other->raster, nullptr);

    // Without the companion loaded the character has no glyph.
    kvGOverlayFonts[kvOVERLAYFONTSMALLREST] = nullptr;
    // The companion is looked up in the global table at each call, so emptying the slot takes
    // effect at once.
    EXPECT_EQ(KvOverlayFontCharWidth(small, ':'), 0);
    EXPECT_EQ(KvOverlayQuadSetGlyph(other, small, ':'), 0);
    // The table is shared by all overlay code, so the slot must get its font back before the test
    // ends.
    kvGOverlayFonts[kvOVERLAYFONTSMALLREST] = rest;
    KvOverlayQuadDestroy(&quad);
    KvOverlayQuadDestroy(&other);
}

TEST_F(PrimitivesTest, StringsAreCentredAndMissingGlyphsTakeNoRoom) {
    KvOverlayFont* small = font(kvOVERLAYFONTSMALL);
    const int32_t width = KvOverlayFontTextWidth(small, "AB");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01B"
    // would be one character instead of \x01 and 'B'.
    KvOverlayString* s = KvOverlayStringCreate("A\x01"
                                               "B",
                                               kvOVERLAYFONTSMALL, 101, 51);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 2);
    // The given point is the centre of the text. Halves are rounded down: at y 51 with a 12 pixel
    // font the top is 51 - 6 = 45.
    EXPECT_EQ(s->quads[0]->x, 101 - width / 2);
    EXPECT_EQ(s->quads[0]->y, 51 - 12 / 2);
    // 'B' follows 'A' directly, so the character without a glyph took neither a quad nor any
    // width.
    EXPECT_EQ(s->quads[1]->x, s->quads[0]->x + KvOverlayFontCharWidth(small, 'A'));
    KvOverlayStringRender(s, 0, 0);
    EXPECT_EQ(draws().size(), 2u);
    KvOverlayStringDestroy(&s);
    EXPECT_EQ(s, nullptr);

    // An empty text draws nothing; more than 40 glyphs are cut.
    KvOverlayString* empty = KvOverlayStringCreate("", kvOVERLAYFONTSMALL, 10, 10);
    // An empty text still gives a valid object with no glyphs; null is kept for failure, as with
    // the slots at the end of this test.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    clearDraws();
    KvOverlayStringRender(empty, 0, 0);
    KvOverlayStringRender(nullptr, 0, 0);
    EXPECT_TRUE(draws().empty());
    KvOverlayStringDestroy(&empty);
    KvOverlayString* longer =
        KvOverlayStringCreate(std::string(50, 'I').c_str(), kvOVERLAYFONTSMALL, 320, 20);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->count, 40);
    KvOverlayStringDestroy(&longer);
    // A slot without a font.
    EXPECT_EQ(KvOverlayStringCreate("A", 9, 0, 0), nullptr);
    EXPECT_EQ(KvOverlayStringCreate("A", 11, 0, 0), nullptr);
}

// Each 9 in the pattern is a digit place and other characters are fixed glyphs. With "99:59.9" the
// value counts tenths of a second: 5999 is 9 minutes 59.9 seconds and shows as 9:59.9 with the
// leading zero hidden. With "99/99" the value is the left number times 100 plus the right one, so
// 312 shows as 3/12.
TEST_F(PrimitivesTest, NumberDisplaysShowValuesByTheirTemplate) {
    const struct {
        const char* pattern;
        int32_t value;
        std::vector<int32_t> digits;
        std::vector<int32_t> visible;
    } cases[] = {
        {"99:59.9", 5999, {0, 9, 5, 9, 9}, {0, 1, 1, 1, 1}},
        {"99:59.9", 6000, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
        {"99:59.9", 0, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}},
        {"99:59.9", -250, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}},
        {"99:59.9", 60000, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}}, // 100 minutes wrap
        {"99/99", 312, {0, 3, 1, 2}, {0, 1, 1, 1}},
        {"99/99", 1003, {1, 0, 0, 3}, {1, 1, 1, 1}},
        {"9", 0, {0}, {0}},
        {"9", 12, {2}, {1}},
        {"999k", 105, {1, 0, 5}, {1, 1, 1}},
        {"999k", 5, {0, 0, 5}, {0, 1, 1}}, // only the leftmost zero hides
    };
    // The second entry of -1 means there is no second font to fall back on.
    const int32_t slots[2] = {kvOVERLAYFONTSMALL, -1};
    for (const auto& c : cases) {
        KvOverlayNumber* n = KvOverlayNumberCreate(c.pattern, slots, 100, 100, 1);
        ASSERT_NE(n, nullptr) << c.pattern;
        for (int32_t i = 0; i < n->digitCount; ++i)
            EXPECT_EQ(n->visible[i], 0); // hidden until a value
        KvOverlayNumberSetValue(n, c.value);
        ASSERT_EQ(n->digitCount, int32_t(c.digits.size())) << c.pattern;
        int shown = 0;
        for (int32_t i = 0; i < n->digitCount; ++i) {
            EXPECT_EQ(n->values[i], c.digits[size_t(i)])
                << c.pattern << " " << c.value << " digit " << i;
            EXPECT_EQ(n->visible[i], c.visible[size_t(i)])
                << c.pattern << " " << c.value << " digit " << i;
            shown += n->visible[i];
        }
        clearDraws();
        KvOverlayNumberRender(n, 0, 0);
        // Each visible digit and each fixed glyph is one draw. For 5999 that is four digits plus
        // ':' and '.', six in all.
        EXPECT_EQ(int(draws().size()), shown + n->fixedCount) << c.pattern << " " << c.value;
        KvOverlayNumberDestroy(&n);
        EXPECT_EQ(n, nullptr);
    }
}

// Runs at scale 2 with two font sheets, so cell sizes, the choice of sheet for each glyph and the
// creation limits can be checked apart from the values.
TEST_F(PrimitivesTest, NumberDisplayLayoutAndLimits) {
    const int32_t slots[2] = {1, 2};
    KvOverlayNumber* n = KvOverlayNumberCreate("99/99", slots, 10, 20, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->fontCount, 2);
    EXPECT_EQ(n->radices[0], 10);
    // All digit cells share the width of the widest digit on either sheet, so a digit can change
    // sheets without moving its neighbours.
    const int32_t D = std::max(kvGOverlayFonts[1]->widestDigit, kvGOverlayFonts[2]->widestDigit);
    EXPECT_EQ(n->digits[0]->width, 2 * D);
    EXPECT_EQ(n->digits[0]->height, 2 * kvGOverlayFonts[1]->pixelHeight);
    EXPECT_EQ(n->digits[1]->x, 10 + 2 * D);
    EXPECT_EQ(n->fixed[0]->x, 10 + 4 * D); // '/' comes from the second sheet
    EXPECT_EQ(n->fixed[0]->raster, kvGOverlayFonts[2]->raster);
    // A digit the first sheet lacks comes from the second; changing the
    // value only moves texture coordinates.
    KvOverlayNumberSetValue(n, 5 * 100 + 1);
    // 501 shows as 05/01. The 5 is missing from the first sheet and comes from the second, while
    // the 1 is on the first.
    EXPECT_EQ(n->digits[1]->raster, kvGOverlayFonts[2]->raster);
    EXPECT_EQ(n->digits[3]->raster, kvGOverlayFonts[1]->raster);
    KvOverlayQuad* before = n->digits[1];
    const float x = before->vertices[0].x;
    KvOverlayNumberSetValue(n, 4 * 100 + 1);
    // With 401 the same place shows a 4 from the first sheet. The quad object and its position
    // must survive, and only its texture changes.
    EXPECT_EQ(n->digits[1], before);
    EXPECT_EQ(n->digits[1]->vertices[0].x, x);
    EXPECT_EQ(n->digits[1]->raster, kvGOverlayFonts[1]->raster);
    KvOverlayNumberDestroy(&n);

    const int32_t small[2] = {5, -1};
    EXPECT_EQ(KvOverlayNumberCreate("99999999999", small, 0, 0, 1), nullptr);  // 11 digits
    EXPECT_EQ(KvOverlayNumberCreate("9:::::::::::", small, 0, 0, 1), nullptr); // 11 fixed glyphs
    // Exactly ten digits and ten fixed glyphs are the most a display accepts.
    n = KvOverlayNumberCreate("9999999999::::::::::", small, 0, 0, 1);
    EXPECT_NE(n, nullptr);
    KvOverlayNumberDestroy(&n);
    const int32_t none[2] = {-1, -1};
    EXPECT_EQ(KvOverlayNumberCreate("9", none, 0, 0, 1), nullptr);
    // Slot 9 is within the table but holds no font, so it counts as having no font at all.
    const int32_t empty[2] = {9, -1};
    EXPECT_EQ(KvOverlayNumberCreate("9", empty, 0, 0, 1), nullptr);
    // Destroying a null number display reports 1, unlike quads, menus and fonts, which report 0.
    EXPECT_EQ(KvOverlayNumberDestroy(&n), 1);
}

// Menu actions are plain functions without arguments, so they note their calls in a static list,
// which must be emptied before use.
struct Picks {
    static inline std::vector<int> chosen;
    static void a() { chosen.push_back(1); }
    static void b() { chosen.push_back(2); }
};

TEST_F(PrimitivesTest, MenuMovesBlinksAndSelects) {
    Picks::chosen.clear();
    // Rendering, moving and selecting take a menu index instead of a pointer, so the test borrows
    // slot 1 and keeps the menu that was there.
    KvOverlayMenu* saved = kvGOverlayMenus[1];
    // There is one text more than there are items: strings[0] stands above the choices, which
    // start at 1.
    const int32_t indexes[3] = {10, 11, 9};
    const KvOverlayMenuAction actions[2] = {Picks::a, Picks::b};
    // The clock must be set before the menu is created, because the blink times below count from
    // 5000.
    clock(5000);
    KvOverlayMenu* menu = KvOverlayMenuCreate(320, 240, 2, indexes, kvOVERLAYFONTSMALL, actions);
    ASSERT_NE(menu, nullptr);
    kvGOverlayMenus[1] = menu;
    EXPECT_EQ(menu->current, 1);
    EXPECT_EQ(menu->background->vertices[0].colour, kvOVERLAYPANELCOLOUR);
    // One text row is the font height plus 3 pixels. The panel is four rows taller than its item
    // count: (2 + 4) * 15 = 90.
    const int32_t S = 12 + 3;
    EXPECT_EQ(menu->background->height, (2 + 4) * S);
    const int32_t item1 = menu->strings[1]->count;

    // Renders menu 1 at the given time and returns the number of draws. Rendering itself advances
    // the blink, so the calls must run in rising time order.
    const auto drawn = [&](uint32_t at) {
        clock(at);
        clearDraws();
        KvOverlayMenuRender(1);
        return int(draws().size());
    };
    // One draw for the panel and one for each glyph of the three texts.
    const int whole = 1 + menu->strings[0]->count + item1 + menu->strings[2]->count;
    // Both switches need strictly more than their interval: 100 ms still shows the current item
    // and 101 hides it, then 75 ms more keeps it hidden and 76 brings it back.
    EXPECT_EQ(drawn(5100), whole);         // 100 ms: still shown
    EXPECT_EQ(drawn(5101), whole - item1); // hidden
    EXPECT_EQ(drawn(5176), whole - item1); // 75 ms later: still hidden
    EXPECT_EQ(drawn(5177), whole);         // shown again
    // No panel at the end of a race or below the high scores.
    gdGCurrentGameData.gsGameState = kvGAMESTATEENDRACEMENU;
    // At 5178 the item has been back for only 1 ms, so the one missing draw can only be the panel.
    EXPECT_EQ(drawn(5178), whole - 1);
    gdGCurrentGameData.gsGameState = kvGAMESTATEHIGHSCORES;
    EXPECT_EQ(drawn(5179), whole - 1);
    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;

    // The choice stops at both ends instead of wrapping: Prev stays on 1, and the second Next
    // stays on 2.
    KvOverlayMenuPrev(1);
    EXPECT_EQ(menu->current, 1);
    KvOverlayMenuNext(1);
    KvOverlayMenuNext(1);
    EXPECT_EQ(menu->current, 2);
    // Item numbers start at 1 and actions at 0, so item 2 runs actions[1], which records 2. The
    // values 0 and 3 lie outside the items and must run nothing.
    KvOverlayMenuSelect(1);
    menu->current = 0;
    KvOverlayMenuSelect(1);
    menu->current = 3;
    KvOverlayMenuSelect(1);
    EXPECT_EQ(Picks::chosen, std::vector<int>({2}));
    KvOverlayMenuNext(7); // no such menu
    // The old menu goes back first, so the table never points at a destroyed menu.
    kvGOverlayMenus[1] = saved;
    EXPECT_EQ(KvOverlayMenuDestroy(&menu), 1);
    EXPECT_EQ(KvOverlayMenuDestroy(&menu), 0);
}

// Four items is the limit. Five are refused with null even though the arrays are long enough for
// them.
TEST_F(PrimitivesTest, MenuOfMoreThanFourItemsIsRefused) {
    const int32_t indexes[6] = {5, 6, 7, 8, 9, 10};
    const KvOverlayMenuAction actions[5] = {};
    EXPECT_EQ(KvOverlayMenuCreate(320, 240, 5, indexes, kvOVERLAYFONTSMALL, actions), nullptr);
    KvOverlayMenu* four = KvOverlayMenuCreate(320, 240, 4, indexes, kvOVERLAYFONTSMALL, actions);
    EXPECT_NE(four, nullptr);
    KvOverlayMenuDestroy(&four);
}

TEST_F(PrimitivesTest, BlankTextureIsClearedAndInTheDictionary) {
    BaTexture* t = KvBlankTextureCreate();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dictionary, BaTexDictionaryGetCurrent());
    EXPECT_EQ(t->raster->width, 128);
    // Starts away from zero, so the checks prove that the pixel was really read.
    BaColour c{9, 9, 9, 9};
    ASSERT_EQ(BaRasterReadPixel(&c, t->raster, 64, 64), 1);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0);
}

// Leaves the overlays closed, since these tests only need the base folder and the image search
// path.
struct FontFileTest : OverlayTest {};

TEST_F(FontFileTest, FontCreationKeepsTheSearchPathAndRefusesWhatCannotServe) {
    const std::string overlays = root + "Overlays\\";
    BaImageSetPath(overlays.c_str());
    KvOverlayFont* f = KvOverlayFontCreate("fontd1");
    ASSERT_NE(f, nullptr);
    // The search path is global. Font creation must leave it as the caller set it, whether it
    // succeeds or fails, so this check is repeated after each attempt.
    EXPECT_STREQ(BaImageGetPath(), overlays.c_str());
    EXPECT_EQ(f->texture->dictionary, BaTexDictionaryGetCurrent());
    // This font holds 'k' but not 'A', and a missing glyph shows as zero width.
    EXPECT_GT(f->glyphs['k'].width, 0.0f);
    EXPECT_EQ(f->glyphs['A'].width, 0.0f);
    EXPECT_EQ(KvOverlayFontDestroy(&f), 1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(KvOverlayFontDestroy(&f), 0);

    EXPECT_EQ(KvOverlayFontCreate("nosuchfont"), nullptr);
    EXPECT_STREQ(BaImageGetPath(), overlays.c_str());
    // A compressed font has no glyph sheet to copy.
    const std::string comp = root + "Overlays/packed";
    ASSERT_EQ(KtFontWriteCompressed((comp + ".fnt").c_str(), 12, 1), 1);
    ASSERT_EQ(KtFontWriteDescription((comp + ".ini").c_str(), "packed.fnt",
                                     BaColour{255, 255, 255, 255}, BaColour{0, 0, 0, 255}),
              1);
    EXPECT_EQ(KvOverlayFontCreate("packed"), nullptr);
    EXPECT_STREQ(BaImageGetPath(), overlays.c_str());
    // A damaged sheet.
    ASSERT_TRUE(folder.makeFile("Overlays/broken.bmp", "BM not a picture"));
    ASSERT_TRUE(folder.makeFile("Overlays/broken.fs", "0123"));
    EXPECT_EQ(KvOverlayFontCreate("broken"), nullptr);
    EXPECT_STREQ(BaImageGetPath(), overlays.c_str());
    // The path would otherwise outlive this test and still name its folder.
    BaImageSetPath("");
}

} // namespace
