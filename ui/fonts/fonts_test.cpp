/*
 * Checks text layout, glyph sheets, bitmap and compressed fonts, the font chunk and the
 * textured-quad renderer against small inputs built in memory or in a temporary folder. Layout
 * needs no engine: a stub font appends its draws to the shared gDrawn and takes widths from the
 * shared gWidths, both reset by recordingFont. The other tests run with the engine started, and
 * the fixtures build on each other, from files on a device through compressed font files to the
 * polygon glyph cache, each calling its base SetUp first. Glyph codes are written by hand as
 * bytes, so the decoder, the encoder and the chunk format are checked against known values as well
 * as against each other.
 */
#include "ui/fonts/fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/images/images.h"
#include "engine/libraries/libraries.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/testing/ui_testing.h"

namespace {

// The separator must differ from every colour used inside a run, since the scan tells cells from
// gaps by this colour alone. Its blue of 255 also matters to the mask built in Sheet.
constexpr BaColour kSeparator{255, 0, 255, 255};
constexpr BaColour kMark{255, 0, 0, 255};
constexpr BaColour kGreen{0, 255, 0, 255};
constexpr BaColour kBlue{0, 0, 255, 255};
constexpr BaColour kWhite{255, 255, 255, 255};
constexpr BaColour kBlack{0, 0, 0, 255};
constexpr BaColour kClear{0, 0, 0, 0};

// Alpha is left out of the comparison, so two colours that differ only in alpha count as near.
bool near(const BaColour& a, const BaColour& b, int tolerance = 12) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// Builds a 32-bit image by asking the callback for each pixel, row by row. The caller owns the
// result and frees it with BaImageDestroy; null means that the image or its pixels could not be
// made.
BaImage* makeImage(int32_t w, int32_t h, const std::function<BaColour(int32_t, int32_t)>& at) {
    BaImage* image = BaImageCreate(w, h, 32);
    if (!image) return nullptr;
    // Creating the image does not create its pixels, so a failure here must still give back the
    // image itself.
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    // Rows lie stride bytes apart, which may be more than width x 4, so the row start is found in
    // bytes before the pointer is viewed as colours.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) reinterpret_cast<BaColour*>(image->pixels + y * image->stride)[x] = at(x, y);
    return image;
}

// ---------------------------------------------------------------- a font that records its draws

struct Drawn {
    int32_t x, y;
    char c;
};
// Draws in the order they were made, so a right-aligned "ab" reads "ba". A test that renders more
// than once clears it between renders.
std::vector<Drawn> gDrawn;
// Glyph widths by the character's unsigned byte, 0 meaning no glyph. It is shared by all stub
// fonts, so two of them cannot be used side by side with different widths.
int32_t gWidths[256];

// Characters without a width leave no record. This is why "ab cde" is expected to read "abcde":
// the space has width 0 in the stub font.
void recordedRender(UiFont*, int32_t x, int32_t y, char c) {
    if (gWidths[uint8_t(c)] > 0) gDrawn.push_back({x, y, c});
}

// Resets both shared tables, so custom widths have to be set after this call. The printable
// characters from '!' to '~' get letterWidth, the cursor's '|' included; space and line feed stay
// at 0.
UiFont recordingFont(int32_t height, int32_t spacing, int32_t letterWidth = 2) {
    gDrawn.clear();
    for (int32_t& w : gWidths) w = 0;
    for (int c = '!'; c <= '~'; ++c) gWidths[c] = letterWidth;
    UiFont font{};
    font.nType = uiFONTBITMAP + 7;  // neither kind: only its operations are used
    // A lambda without captures converts to the plain function pointer the slot needs; it can read
    // gWidths only because that is a global. The slots not set here stay null, so a layout path
    // that called one would crash.
    font.ops.CharWidth = [](UiFont*, char c) { return gWidths[uint8_t(c)]; };
    font.ops.RenderChar = recordedRender;
    font.nHeight = height;
    font.CharSpacing = spacing;
    return font;
}

std::string drawnText() {
    std::string s;
    for (const Drawn& d : gDrawn) s += d.c;
    return s;
}

// Gives the first draw of the character only, so the texts checked with it hold each letter once.
// -999 stands for not drawn and lies outside every position the cases expect.
int32_t drawnX(char c) {
    for (const Drawn& d : gDrawn)
        if (d.c == c) return d.x;
    return -999;
}

// ---------------------------------------------------------------- layout

TEST(FontLayout, AlignmentsPlaceCharactersByPixels) {
    // With a 3 wide, b 5 wide and a spacing of 1, "ab" measures 3 + 1 + 5 + 1 = 10 pixels, the
    // figure behind the centred cases.
    UiFont font = recordingFont(10, 1);
    gWidths['a'] = 3;
    gWidths['b'] = 5;
    gWidths['|'] = 2;
    struct Case {
        const char* what;
        int32_t alignment, width, cursor;
        const char* drawn;
        int32_t ax, bx, cursorX;  // -999: not drawn
    };
    // The box starts at x 10. Centred in 20 pixels, the text starts at 10 + (20 - 10) / 2 = 15; in
    // 4 pixels at 10 + (4 - 10) / 2 = 7. From the right edge 110, each letter steps back by its
    // width less the spacing: b at 110 - (5 - 1) = 106, a at 106 - (3 - 1) = 104. A cursor there
    // steps back by its full width 2, to 108, and so moves b to 104 and a to 102. From the left, a
    // cursor takes no room: '|' and a both stand at 10.
    const Case cases[] = {
        {"left", 0, 100, -1, "ab", 10, 14, -999},
        {"centred inside", 2, 20, -1, "ab", 15, 19, -999},
        {"centred wider than the box starts left of it", 2, 4, -1, "ab", 7, 11, -999},
        {"left clipped stops at the first misfit", 3, 6, -1, "a", 10, -999, -999},
        {"right: the spacing is subtracted", 1, 100, -1, "ba", 104, 106, -999},
        {"right clipped stops at the first misfit", 4, 5, -1, "b", -999, 11, -999},
        {"cursor after the last character", 0, 100, 2, "ab|", 10, 14, 20},
        {"cursor on the first character", 0, 100, 0, "|ab", 10, 14, 10},
        {"right, cursor after the last", 1, 100, 2, "|ba", 102, 104, 108},
    };
    for (const Case& c : cases) {
        // The font is shared by the cases, so the draws of the case before must go first.
        gDrawn.clear();
        const BaRect rect{10, 20, c.width, 10};
        // The result is 1 for the clipped cases too: leaving out characters that do not fit is not
        // a failure.
        EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, c.cursor, c.alignment, 0), 1) << c.what;
        EXPECT_EQ(drawnText(), c.drawn) << c.what;
        EXPECT_EQ(drawnX('a'), c.ax) << c.what;
        EXPECT_EQ(drawnX('b'), c.bx) << c.what;
        EXPECT_EQ(drawnX('|'), c.cursorX) << c.what;
        for (const Drawn& d : gDrawn) EXPECT_EQ(d.y, 20) << c.what;
    }
    gDrawn.clear();
    const BaRect rect{0, 0, 100, 10};
    // 6 is one past uiFONTALIGNWRAPPED, the last alignment. The box is large enough for the text,
    // so only the alignment can be the reason for the 0.
    EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, -1, 6, 0), 0) << "no such alignment";
    EXPECT_TRUE(gDrawn.empty());
}

TEST(FontLayout, StringWidthCountsTheLastSpacing) {
    UiFont font = recordingFont(10, 1);
    gWidths['a'] = 3;
    gWidths['b'] = 5;
    // Two spacings for two characters: the one after b counts although nothing follows it.
    EXPECT_EQ(UiFontGetStringWidth(&font, "ab"), 3 + 5 + 2);
    EXPECT_EQ(UiFontGetStringWidth(&font, ""), 0);
    EXPECT_EQ(UiFontGetStringWidth(nullptr, "ab"), 0);
}

TEST(FontLayout, WrappedTextBreaksWordsAndLines) {
    // Without spacing and with letters 2 wide, n letters take 2n pixels. Each line is 10 high plus
    // the line gap passed in.
    UiFont font = recordingFont(10, 0);
    // Reads gDrawn at the moment of the call, so it follows the clears between the blocks. The
    // index counts recorded draws, not text positions, as spaces and line feeds leave no record.
    const auto at = [](size_t i) { return std::make_pair(gDrawn[i].x, gDrawn[i].y); };
    using P = std::pair<int32_t, int32_t>;

    // A word wider than the line breaks at the edge and goes on below.
    BaRect rect{0, 0, 7, 30};
    // Three letters take 6 of the 7 pixels and a fourth would end at 8, so d starts the second
    // line at (0, 10).
    EXPECT_EQ(UiFontRenderString(&font, "abcdef", &rect, 0, -1, 5, 0), 1);
    ASSERT_EQ(drawnText(), "abcdef");
    EXPECT_EQ(at(2), P(4, 0));
    EXPECT_EQ(at(3), P(0, 10));
    EXPECT_EQ(at(5), P(4, 10));

    // A word that does not fit the rest of the line moves down whole.
    gDrawn.clear();
    rect = BaRect{0, 0, 9, 30};
    // "ab" ends at 4 and "cde" needs 6 more, past the width of 9, so c starts at (0, 10) although
    // two of its letters would still have fitted above.
    EXPECT_EQ(UiFontRenderString(&font, "ab cde", &rect, 0, -1, 5, 0), 1);
    ASSERT_EQ(drawnText(), "abcde");
    EXPECT_EQ(at(1), P(2, 0));
    EXPECT_EQ(at(2), P(0, 10));

    // A line feed ends the line although the next word fits.
    gDrawn.clear();
    rect = BaRect{5, 5, 100, 30};
    // The second line starts at 5 + 10 + 2 = 17, the top of the box plus the height plus the gap.
    EXPECT_EQ(UiFontRenderString(&font, "ab\ncd", &rect, 0, -1, 5, 2), 1);
    ASSERT_EQ(drawnText(), "abcd");
    EXPECT_EQ(at(1), P(7, 5));
    EXPECT_EQ(at(2), P(5, 17)) << "down by the height and the line gap";

    // Lines beyond the rectangle are not drawn; leading spaces are skipped.
    gDrawn.clear();
    rect = BaRect{0, 0, 100, 25};
    // The box of 25 holds two lines of 10; a third would end at 30, so c is dropped while the call
    // still gives 1.
    EXPECT_EQ(UiFontRenderString(&font, "  a\nb\nc", &rect, 0, -1, 5, 0), 1);
    EXPECT_EQ(drawnText(), "ab");
    EXPECT_EQ(at(0), P(0, 0));

    // One line when the rectangle is lower than a line but higher than the font.
    gDrawn.clear();
    rect = BaRect{0, 0, 100, 12};
    // A line with its gap is 14 high and the box only 12, but the glyphs need just 10, so one line
    // is still laid out.
    EXPECT_EQ(UiFontRenderString(&font, "a b", &rect, 0, -1, 5, 4), 1);
    EXPECT_EQ(drawnText(), "ab");

    // The cursor goes before the character at its index.
    gDrawn.clear();
    gWidths['|'] = 1;
    rect = BaRect{0, 0, 100, 30};
    // Index 1 lies between a and b, and a ends at 2, where the cursor is expected.
    EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, 1, 5, 0), 1);
    EXPECT_EQ(drawnText(), "a|b");
    EXPECT_EQ(drawnX('|'), 2);

    // Lines of no height cannot be laid out.
    gDrawn.clear();
    // The line step is height plus gap, here 0 and then -10. Neither can divide the box into
    // lines, so both are refused before anything is drawn.
    EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, -1, 5, -10), 0);
    EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, -1, 5, -20), 0);
    rect.height = 5;
    EXPECT_EQ(UiFontRenderString(&font, "ab", &rect, 0, -1, 5, 0), 0) << "lower than the font";
    EXPECT_TRUE(gDrawn.empty());
}

// ---------------------------------------------------------------- sheets

// A sheet of one line with runs of the widths given, glyphs H high, column
// 0 marked; each cell filled with its colour.
BaImage* sheetImage(const std::vector<int32_t>& runs, int32_t h, const std::vector<BaColour>& fill, bool closed = true) {
    // Width 1 for the marker column, each run plus one separator, and one more separator when
    // closed, so that two in a row end the line. Runs {3, 5, 2} give 1 + 4 + 6 + 3 + 1 = 15
    // columns with cells starting at x 1, 5 and 11.
    int32_t w = 1;
    for (int32_t r : runs) w += r + 1;
    if (closed) w += 1;
    // The run that each column belongs to, or -1 for a separator column. It is sized before an
    // open sheet loses its last column, so every pixel asked for has an entry.
    std::vector<int32_t> cellAt(size_t(w), -1);
    int32_t x = 1;
    for (size_t i = 0; i < runs.size(); ++i) {
        for (int32_t k = 0; k < runs[i]; ++k) cellAt[size_t(x + k)] = int32_t(i);
        x += runs[i] + 1;
    }
    // Drops the separator after the last run. Runs {3, 2} give 1 + 4 + 3 = 8 columns and then 7,
    // with the second run in columns 5 and 6, up to the edge.
    if (!closed) w -= 1;  // the last run reaches the right edge
    return makeImage(w, h + 1, [&](int32_t px, int32_t py) {
        // Only the top pixel of column 0 is a separator, so the sheet holds a single line and its
        // glyph height has to follow from the bottom edge.
        if (px == 0) return py == 0 ? kSeparator : kMark;
        const int32_t c = cellAt[size_t(px)];
        if (c < 0) return kSeparator;
        // Fill colours repeat when there are fewer of them than runs; a single colour fills every
        // cell.
        return py == 0 ? kMark : fill[size_t(c) % fill.size()];
    });
}

TEST(FontSheet, ScanFindsCellsAndStaysInsideTheSheet) {
    ASSERT_EQ(BaEngineStart(), 1);
    {
        struct Case {
            const char* what;
            std::vector<int32_t> runs;
            bool closed;
            const char* characters;
            int32_t height;
            std::vector<UiFontCell> cells;  // of the characters in order
        };
        const Case cases[] = {
            {"three runs", {3, 5, 2}, true, "abc", 4, {{1, 1, 3}, {5, 1, 5}, {11, 1, 2}}},
            {"a line open at the right edge", {3, 2}, false, "ab", 4, {{1, 1, 3}, {5, 1, 2}}},
            {"more cells than characters", {3, 5, 2}, true, "ab", 4, {{1, 1, 3}, {5, 1, 5}}},
            {"no characters", {3}, true, "", 4, {}},
        };
        for (const Case& c : cases) {
            BaImage* sheet = sheetImage(c.runs, 4, {kGreen}, c.closed);
            ASSERT_NE(sheet, nullptr);
            // Cleared for each case, because the count below takes in the whole table and would
            // see cells left by an earlier sheet.
            UiFontCell cells[256] = {};
            EXPECT_EQ(_uiFontScanSheet(sheet, c.characters, cells), c.height) << c.what;
            // Counting the used cells over all 256 entries shows a cell given to a character
            // outside the string, which looking up the expected characters alone would miss.
            int32_t used = 0;
            for (const UiFontCell& cell : cells) used += cell.width > 0;
            EXPECT_EQ(used, int32_t(c.cells.size())) << c.what;
            for (size_t i = 0; i < c.cells.size(); ++i) {
                // The cast matters for character codes above 127, which are negative where char is
                // signed.
                const UiFontCell& got = cells[uint8_t(c.characters[i])];
                EXPECT_EQ(got.x, c.cells[i].x) << c.what << " " << i;
                EXPECT_EQ(got.y, c.cells[i].y) << c.what << " " << i;
                EXPECT_EQ(got.width, c.cells[i].width) << c.what << " " << i;
            }
            BaImageDestroy(sheet);
        }

        // Two lines; the second line's glyph rows would pass the bottom.
        BaImage* two = makeImage(6, 8, [](int32_t x, int32_t y) {
            // Separators in rows 0 and 5 of column 0 give a spacing of H + 1 = 5, so H = 4. The
            // second line would need rows 6 to 9, but the sheet ends at row 7.
            if (x == 0) return (y == 0 || y == 5) ? kSeparator : kMark;
            if (y == 0 || y == 5) return x <= 3 ? kMark : kSeparator;
            return kGreen;
        });
        UiFontCell cells[256] = {};
        // The first line is usable, so the height is still returned although the second line gives
        // no cell.
        EXPECT_EQ(_uiFontScanSheet(two, "xy", cells), 4);
        EXPECT_EQ(cells['x'].width, 3);
        EXPECT_EQ(cells['y'].width, 0) << "its rows would lie below the sheet";
        BaImageDestroy(two);

        // A column without other pixels gives no height: refused.
        BaImage* flat = makeImage(5, 3, [](int32_t x, int32_t) { return x == 0 ? kSeparator : kMark; });
        // Every pixel of column 0 is a separator, so the next separator row follows at once and H
        // would be 0.
        EXPECT_EQ(_uiFontScanSheet(flat, "a", cells), 0);
        BaImageDestroy(flat);
    }
    BaEngineStop();
}

// ---------------------------------------------------------------- bitmap fonts on the screen

struct FontFiles : uitest::DeviceTest {
    TempFolder folder;
    std::string base;
    // The base path ends in a slash, so a file's path is the base with its name appended. An
    // ASSERT that fails here keeps the test body from running.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(folder.ok());
        base = folder.path() + "/";
        ASSERT_EQ(UiOpen(1, base.c_str(), "", base.c_str(), "", "", "", "", 0), 1);
    }
    // ASSERT needs a function without a return value, and its failure leaves only this helper, not
    // the test that called it.
    void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(folder.makeFile(name, text)); }
    // "abc": a green 3 wide, b blue 5 wide, c white 2 wide, 4 high; the
    // mask shows the glyph rows only.
    void Sheet(const std::string& name) {
        BaImage* sheet = sheetImage({3, 5, 2}, 4, {kGreen, kBlue, kWhite});
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(BaImageWrite(sheet, (base + name + ".bmp").c_str()), 1);
        // The separator's blue is 255 as well, so separator columns within the glyph rows come out
        // white in the mask. A draw that took one column too many from a cell would therefore show
        // on the screen. The callback reads the sheet's pixels, so the sheet must live until the
        // mask is built.
        BaImage* mask = makeImage(sheet->width, sheet->height, [&](int32_t x, int32_t y) {
            const BaColour c = reinterpret_cast<BaColour*>(sheet->pixels + y * sheet->stride)[x];
            return (y > 0 && x > 0 && (c.green == 255 || c.blue == 255)) ? kWhite : kBlack;
        });
        ASSERT_EQ(BaImageWrite(mask, (base + name + ".msk").c_str()), 1);
        BaImageDestroy(mask);
        BaImageDestroy(sheet);
        Write(name + ".fs", "abc");
    }
};

TEST_F(FontFiles, BitmapFontFromItsSheet) {
    Sheet("plain");
    // No description file was written for this name, so the font falls to the bitmap kind with a
    // spacing of 0.
    UiFont* font = UiFontCreate((base + "plain").c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nType, uiFONTBITMAP);
    EXPECT_EQ(font->nHeight, 4);
    EXPECT_EQ(font->CharSpacing, 0) << "no description file";
    EXPECT_EQ(UiFontGetCharWidth(font, 'a'), 3);
    EXPECT_EQ(UiFontGetCharWidth(font, 'b'), 5);
    EXPECT_EQ(UiFontGetCharWidth(font, 'c'), 2);
    // Covers every byte value, codes above 127 included, so a lookup with a negative index would
    // come to light here.
    for (int c = 0; c < 256; ++c)
        if (c < 'a' || c > 'c') {
            EXPECT_EQ(UiFontGetCharWidth(font, char(c)), 0) << c;
        }
    // Column 0, three columns of a and one separator put b at x = 5; y is 1 because the separator
    // row lies above the glyph rows.
    EXPECT_EQ(UiFontGetCharX(font, 'b'), 5);
    EXPECT_EQ(UiFontGetCharY(font, 'b'), 1);
    ASSERT_NE(UiFontGetRaster(font), nullptr);
    EXPECT_EQ(UiFontGetRaster(font)->width, 15);
    // The charge must be more than the structure alone, so that a cache budget sees memory beyond
    // it.
    EXPECT_GT(UiFontGetSize(font), int32_t(sizeof(UiBitmapFont)));
    // A bitmap font gives no character image, even for a character that has a glyph.
    EXPECT_EQ(UiFontGetCharImage(font, 'a'), nullptr);

    // Drawn through the mask: the cell and nothing around it.
    UiFontRenderChar(font, 100, 50, 'b');
    EXPECT_TRUE(near(At(100, 50), kBlue));
    EXPECT_TRUE(near(At(104, 53), kBlue));
    EXPECT_TRUE(IsBackground(105, 50));
    EXPECT_TRUE(IsBackground(100, 54));
    EXPECT_TRUE(IsBackground(99, 50));
    UiFontRenderChar(font, 200, 50, 'z');  // no glyph: nothing
    EXPECT_TRUE(IsBackground(200, 50));

    // The encoder codes a cell's shades: 'b' is opaque, four rows of a run of five.
    EXPECT_EQ(UiCompressFontEncodeGlyph(font, 'b', nullptr), 12);
    uint8_t code[12] = {};
    EXPECT_EQ(UiCompressFontEncodeGlyph(font, 'b', code), 12);
    for (int row = 0; row < 4; ++row) {
        // 0x80 marks a run and the low four bits hold its shade, 255 >> 4 = 15. The next byte is
        // the length less one, 4 for five pixels, and 0xC0 ends the row.
        EXPECT_EQ(code[3 * row], 0x8F) << row;
        EXPECT_EQ(code[3 * row + 1], 4) << row;
        EXPECT_EQ(code[3 * row + 2], 0xC0) << row;
    }
    EXPECT_EQ(UiCompressFontEncodeGlyph(font, 'z', nullptr), 0) << "no glyph";

    UiFontDestroy(&font);
    EXPECT_EQ(font, nullptr);
    // The pointer is null by now; destroying it again must do nothing.
    UiFontDestroy(&font);
}

TEST_F(FontFiles, SpacingAndMissingFiles) {
    Sheet("spaced");
    Write("spaced.ini", "Compressed=\r\nCharSpacing=1\r\n");
    // The key is there but its value is empty, which counts as no compressed file, while the
    // spacing from the same description is still taken.
    UiFont* font = UiFontCreate((base + "spaced").c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nType, uiFONTBITMAP) << "an empty Compressed is a bitmap font";
    EXPECT_EQ(font->CharSpacing, 1);
    EXPECT_EQ(UiFontGetStringWidth(font, "ab"), 3 + 5 + 2);
    UiFontDestroy(&font);

    // Starts with text, so the empty string checked after the failed read proves that the call
    // cleared the buffer.
    char buffer[uiFONTCHARSTRINGSIZE] = "junk";
    EXPECT_EQ(UiFontReadCharString((base + "none.fs").c_str(), buffer), 0);
    EXPECT_STREQ(buffer, "");
    Write("long.fs", std::string(300, 'x'));
    // 300 characters are cut to 256, which leaves the last of the 257 bytes for the terminator.
    // The cut is no failure.
    EXPECT_EQ(UiFontReadCharString((base + "long.fs").c_str(), buffer), 1);
    EXPECT_EQ(std::string(buffer).size(), 256u);

    EXPECT_EQ(UiFontCreate((base + "none").c_str()), nullptr) << "no sheet";
    Sheet("nostring");
    // Takes away the character string only; the sheet and its mask stay, so the null below is due
    // to the missing string alone.
    std::remove((base + "nostring.fs").c_str());
    EXPECT_EQ(UiFontCreate((base + "nostring").c_str()), nullptr) << "no character string";
    Write("lost.ini", "Compressed=lost.fnt\r\n");
    EXPECT_EQ(UiFontCreate((base + "lost").c_str()), nullptr) << "the compressed file is missing";
}

// Every key of the description file reads without a warning in either
// kind's read of it; a name outside them is still reported.
TEST_F(FontFiles, DescriptionKeysReadWithoutWarnings) {
    struct Case {
        const char* what;
        const char* description;
        int32_t spacing;
        const char* warning;  // null: none
    };
    // The colour keys belong to compressed fonts but may stand in a bitmap font's description. The
    // last case shows that an unknown name is reported without costing the spacing that came
    // before it.
    const Case cases[] = {
        {"the spacing alone", "CharSpacing=2\r\n", 2, nullptr},
        {"an empty Compressed", "Compressed=\r\nCharSpacing=1\r\n", 1, nullptr},
        {"colours beside the spacing", "Compressed=\r\nRed=10\r\nBackAlpha=0\r\nCharSpacing=-1\r\n", -1, nullptr},
        {"a name no font has", "CharSpacing=1\r\nSpacing=4\r\n", 1,
         "Warning in UiPropsRead - invalid property name 'Spacing' read"},
    };
    Sheet("described");
    for (const Case& c : cases) {
        Write("described.ini", c.description);
        // Made anew for each case, so a warning caught in one cannot pass or fail the next.
        uitest::DebugCatcher debug;
        UiFont* font = UiFontCreate((base + "described").c_str());
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->nType, uiFONTBITMAP) << c.what;
        EXPECT_EQ(font->CharSpacing, c.spacing) << c.what;
        UiFontDestroy(&font);
        if (c.warning) {
            EXPECT_TRUE(debug.has(c.warning)) << c.what << ": " << debug.text;
        } else {
            EXPECT_FALSE(debug.has("Warning")) << c.what << ": " << debug.text;
        }
    }
}

// ---------------------------------------------------------------- compressed data

// A font of glyphs given as code bytes; the glyph of character i is codes[i].
UiCompressFontData* dataOf(int32_t height, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& glyphs,
                           int32_t count = 0, int32_t spacing = 0) {
    // A count of 0 means as many as there are glyphs. Any other count must be at least that
    // number, because the loop below writes an entry for each glyph given.
    if (count == 0) count = int32_t(glyphs.size());
    // Entries past the glyphs given keep the width -1, which marks them as missing. Callers also
    // pass {-1, {}} for gaps, which is how a test places a glyph at a chosen character code.
    std::vector<int32_t> widths(size_t(count), -1), bytes(size_t(count), 0);
    std::vector<const uint8_t*> codes(size_t(count), nullptr);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        widths[i] = glyphs[i].first;
        bytes[i] = int32_t(glyphs[i].second.size());
        codes[i] = glyphs[i].second.data();
    }
    // The three arrays end with this function. The block returned is the caller's, to be freed
    // with UiCompressFontDataFree.
    return UiCompressFontDataCreate(count, height, spacing, widths.data(), bytes.data(), codes.data());
}

std::vector<uint8_t> shadesOf(const UiCompressFontGlyph* glyph, int32_t height) {
    // 0xEE is no shade, as shades end at 15, so pixels the decoder leaves alone can be told from
    // pixels it set to 0.
    std::vector<uint8_t> shades(size_t(glyph->nWidth) * size_t(height), 0xEE);
    _uiCompressFontDecodeShades(glyph, height, shades.data());
    return shades;
}

TEST(CompressedFont, OpcodesDecodeToShades) {
    ASSERT_EQ(BaEngineStart(), 1);
    struct Case {
        const char* what;
        int32_t width;
        std::vector<uint8_t> code;
        std::vector<uint8_t> shades;  // 0xEE: not written
    };
    // The top bits choose the code. Below 0x80 is a literal of value + 1 shades, two to a byte
    // with the high half first: 0x01, 0x5A gives 5 and 10. 0x80 to 0xBF is a run of the shade in
    // the low four bits, with its length less one in the next byte: 0x83, 0x09 gives ten 3s. From
    // 0xC0 on the row ends, which is why 0xFF serves as well.
    const Case cases[] = {
        {"literal of one", 1, {0x00, 0xF0, 0xC0}, {15}},
        {"literal of two", 2, {0x01, 0x5A, 0xC0}, {5, 10}},
        {"run of ten", 10, {0x83, 0x09, 0xC0}, std::vector<uint8_t>(10, 3)},
        {"run ignores bits 4 and 5", 2, {0xB7, 0x01, 0xFF}, {7, 7}},
        {"literal then run", 5, {0x02, 0x12, 0x30, 0x8F, 0x01, 0xC0}, {1, 2, 3, 15, 15}},
        {"a short row leaves the rest", 3, {0x00, 0x90, 0xC0}, {9, 0xEE, 0xEE}},
        {"a run past the width is cut", 2, {0x81, 0x20, 0xC0}, {1, 1}},
        {"a literal past the width is cut", 1, {0x02, 0x12, 0x30, 0xC0}, {1}},
        {"code cut inside a literal", 4, {0x03, 0x12}, {1, 2, 0xEE, 0xEE}},
        {"code cut before a run's length", 2, {0x85}, {0xEE, 0xEE}},
        {"no code", 2, {}, {0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        UiCompressFontData* data = dataOf(1, {{c.width, c.code}});
        ASSERT_NE(data, nullptr) << c.what;
        // The exact comparison also covers the cut cases: a run of 33 in a row of 2 writes two
        // shades, and code that stops early leaves 0xEE in place.
        EXPECT_EQ(shadesOf(data->glyphs[0], 1), c.shades) << c.what;
        UiCompressFontDataFree(data);
    }
    // Rows follow each other; a missing end-of-row runs into the next row's code.
    UiCompressFontData* data = dataOf(2, {{2, {0x84, 0x01, 0xC0, 0x01, 0x9A, 0xC0}}});
    // The first row is a run of two 4s and its end; the second is a literal of two whose byte 0x9A
    // holds 9 and 10.
    EXPECT_EQ(shadesOf(data->glyphs[0], 2), (std::vector<uint8_t>{4, 4, 9, 10}));
    UiCompressFontDataFree(data);
    BaEngineStop();
}

TEST(CompressedFont, RampAndImageTable) {
    const BaColour white{255, 255, 255, 255};
    const auto same = [](const BaColour& a, const BaColour& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    };
    // The ramp adds (i + 1) sixteenths of the difference: entry 15 gives 255 x 16 / 16 = 255,
    // entry 7 gives 255 x 8 / 16 = 127 and entry 1 gives 255 x 2 / 16 = 31. Entry 0 does not
    // follow this rule, which would give 15, but is clear.
    EXPECT_TRUE(same(_uiCompressFontRampColour(white, kClear, 15), white));
    EXPECT_TRUE(same(_uiCompressFontRampColour(white, kClear, 7), BaColour{127, 127, 127, 127}));
    EXPECT_TRUE(same(_uiCompressFontRampColour(white, kClear, 1), BaColour{31, 31, 31, 31}));
    EXPECT_TRUE(same(_uiCompressFontRampColour(white, kClear, 0), kClear));
    // The table divides by 15 instead: 255 x 7 / 15 = 119, where the ramp has 127 for the same
    // entry.
    EXPECT_TRUE(same(_uiCompressFontTableColour(white, kClear, 7), BaColour{119, 119, 119, 119}));
    EXPECT_TRUE(same(_uiCompressFontTableColour(white, kClear, 15), white));
    // A darker foreground: the ramp's shift rounds toward minus infinity,
    // the table's division toward zero; the table's entry 0 is the
    // background with its alpha cleared.
    const BaColour fg{0, 0, 0, 255}, bg{100, 100, 100, 255};
    EXPECT_EQ(_uiCompressFontRampColour(fg, bg, 1).red, 100 - 13);  // (-100 x 2) >> 4 = -13
    EXPECT_EQ(_uiCompressFontTableColour(fg, bg, 1).red, 100 - 6);  // -100 / 15 = -6
    EXPECT_TRUE(same(_uiCompressFontTableColour(fg, bg, 0), BaColour{100, 100, 100, 0}));
}

TEST(CompressedFont, EncodeThenDecodeGivesTheShades) {
    ASSERT_EQ(BaEngineStart(), 1);
    // Runs longer than 256, literals longer than 128, runs of two inside
    // literals, odd literals.
    const int32_t w = 420, h = 3;
    // Every row begins with 300 pixels of the one shade y + 1. A run holds at most 256, so the
    // coder has to split them, leaving 44 for a further code.
    std::vector<uint8_t> shades(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t s;
            if (x < 300) s = uint8_t(y + 1);
            else if (x < 440 - 10 * y) s = uint8_t((x * 7 + y) % 16);
            else s = uint8_t(x / 2 % 16);
            shades[size_t(y * w + x)] = s;
        }
    // The first pass measures; the second must return the same length, or a buffer sized by the
    // first would not fit.
    const int32_t length = _uiCompressFontEncodeShades(shades.data(), w, h, nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length % 4, 0);
    // Filled with a value other than 0, so that padding bytes the coder failed to write would not
    // pass for zeros.
    std::vector<uint8_t> code(size_t(length), 0xAA);
    EXPECT_EQ(_uiCompressFontEncodeShades(shades.data(), w, h, code.data()), length);
    EXPECT_EQ(code[0], 0x81) << "a run of shade 1";
    EXPECT_EQ(code[1], 255) << "at most 256 long";
    UiCompressFontData* data = dataOf(h, {{w, code}});
    ASSERT_NE(data, nullptr);
    // The padding after the last row does no harm, because the decoder is done once it has its h
    // rows.
    EXPECT_EQ(shadesOf(data->glyphs[0], h), shades);
    UiCompressFontDataFree(data);

    // Small rows, byte by byte.
    const uint8_t row[] = {5, 5, 5, 1, 2};
    uint8_t out[16] = {};
    // Three 5s become the run 0x85, 0x02; 1 and 2 become the literal 0x01, 0x12; 0xC0 ends the
    // row. These five bytes are padded with zeros to 8.
    EXPECT_EQ(_uiCompressFontEncodeShades(row, 5, 1, out), 8);
    const uint8_t expected[8] = {0x85, 0x02, 0x01, 0x12, 0xC0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    BaEngineStop();
}

struct ChunkTest : uitest::EngineTest {
    // The compressed font library opens after the engine and closes before it in TearDown.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiCompressFontOpen(), 1);
    }
    void TearDown() override {
        UiCompressFontClose();
        EngineTest::TearDown();
    }
    // Writes the data as a chunk to a memory stream and returns the bytes. It checks with EXPECT
    // throughout, as ASSERT cannot be used in a function that returns a value.
    std::vector<uint8_t> Write(const UiCompressFontData* data) {
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(BaChunkWrite(stream, uiCHUNKFONT, data, 0), 1);
        BaMemoryDescriptor d{};
        // Closing hands the stream's buffer over in the descriptor. The bytes are copied into the
        // vector before the buffer is freed with BaMemoryFree.
        EXPECT_EQ(BaStreamClose(stream, &d), 1);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(d.buffer), static_cast<uint8_t*>(d.buffer) + d.size);
        BaMemoryFree(d.buffer);
        return bytes;
    }
    // Gives the data read, for the caller to free, or null when the chunk is not found or is
    // refused.
    UiCompressFontData* Read(const std::vector<uint8_t>& bytes) {
        // The descriptor's pointer is not const, hence the cast; the stream is opened for reading
        // only.
        BaMemoryDescriptor d{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
        UiCompressFontData* data = nullptr;
        if (!BaChunkFind(stream, uiCHUNKFONT) || !BaChunkRead(stream, uiCHUNKFONT, &data, 0)) data = nullptr;
        BaStreamClose(stream, nullptr);
        return data;
    }
};

TEST_F(ChunkTest, WriteThenReadGivesTheSameBytes) {
    // Glyphs for 'A' (65) and 'C' (67), codes of odd lengths.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> glyphs(68, {-1, {}});
    // Only 68 entries are given but the count is 96, so 68 to 95 are filled up as missing glyphs.
    glyphs[65] = {2, {0x81, 0x01, 0xC0}};
    glyphs[67] = {1, {0x00, 0xF0, 0xC0, 0x00, 0x10, 0xC0, 0x00}};
    UiCompressFontData* data = dataOf(2, glyphs, 96, 1);
    ASSERT_NE(data, nullptr);
    // The total counts 4 bytes for each of the 96 characters and 8 plus the code for each glyph
    // present: 16 + 384 + 11 + 15 = 426. It is not the length of the chunk checked next.
    EXPECT_EQ(data->nTotalSize, 16 + 4 * 96 + (8 + 3) + (8 + 7));
    // In the chunk, 24 bytes are the type, the length and four header words. Each character then
    // takes three words, present or not: 24 + 1152 + 10 = 1186.
    EXPECT_EQ(BaChunkGetSize(uiCHUNKFONT, data, 0), 24u + 96 * 12 + 3 + 7);
    const std::vector<uint8_t> bytes = Write(data);
    ASSERT_EQ(bytes.size(), 24u + 96 * 12 + 3 + 7);
    EXPECT_EQ(BaChunkGetU32(bytes.data(), 0), uiCHUNKFONT);
    // The type is stored low byte first, so 'FONT' appears in the stream as "TNOF".
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TNOF");
    EXPECT_EQ(BaChunkGetU32(bytes.data(), 12), 96u) << "total, then the count";
    UiCompressFontData* back = Read(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nCount, 96);
    EXPECT_EQ(back->nHeight, 2);
    EXPECT_EQ(back->nCharSpacing, 1);
    EXPECT_EQ(back->nTotalSize, data->nTotalSize);
    ASSERT_NE(back->glyphs[67], nullptr);
    // The record of A takes 8 + 3 = 11 bytes, so the next has to be moved up to a boundary.
    // Without that, the integers of C's record would lie misaligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back->glyphs[67]) % alignof(UiCompressFontGlyph), 0u);
    EXPECT_EQ(back->glyphs[66], nullptr);
    // Writing the data read back must give the same bytes, which covers the missing glyphs and the
    // codes together.
    EXPECT_EQ(Write(back), bytes);

    // Count 96: no glyph from 96 on.
    const BaColour fg{255, 255, 255, 255};
    UiFont* font = UiCompressFontCreate(back, &fg, &kClear);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nHeight, 2);
    EXPECT_EQ(font->CharSpacing, 1);
    EXPECT_EQ(UiFontGetCharWidth(font, 'A'), 2);
    EXPECT_EQ(UiFontGetCharWidth(font, 'B'), 0);
    // Codes from 96 on lie past the glyph pointers, and those above 127 are negative where char is
    // signed. Both must give 0 and not be read from outside the block.
    for (int c = 96; c < 256; ++c) EXPECT_EQ(UiFontGetCharWidth(font, char(c)), 0);
    EXPECT_EQ(UiFontGetSize(font), back->nTotalSize);
    EXPECT_EQ(UiFontGetRaster(font), nullptr);
    EXPECT_EQ(UiFontGetCharX(font, 'A'), 0);
    // The code of C is one pixel of shade 15, then a row of shade 1. The seventh byte follows the
    // last row and is not needed.
    BaImage* image = UiFontGetCharImage(font, 'C');
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->height, 2);
    const auto* px = reinterpret_cast<BaColour*>(image->pixels);
    EXPECT_EQ(px[0].red, 255);
    const auto* second = reinterpret_cast<BaColour*>(image->pixels + image->stride);
    // 255 x 1 / 15 = 17. The ramp would give 31, so this also shows that images use the table.
    EXPECT_EQ(second[0].red, 17) << "shade 1 of the table";
    BaImageDestroy(image);
    EXPECT_EQ(UiFontGetCharImage(font, 'B'), nullptr);
    // The font draws from this data, so it goes first; the data was not taken over by the font and
    // is freed separately after it.
    UiFontDestroy(&font);
    EXPECT_EQ(font, nullptr);
    UiCompressFontDataFree(back);
    UiCompressFontDataFree(data);
}

// A chunk of words (little-endian) and raw bytes.
std::vector<uint8_t> chunkOf(const std::vector<int64_t>& words, int32_t lengthFix = 0) {
    // Words and single bytes share one list, so that a whole chunk can be written in a line. The
    // lengthFix changes only the length stored in the chunk header, which lets a test claim more
    // bytes than there are.
    std::vector<uint8_t> body;
    for (int64_t w : words) {
        if (w >= 0x100000000LL) {  // a raw byte, tagged
            body.push_back(uint8_t(w));
            continue;
        }
        // Low byte first. The cast to 32 bits turns -1 into four bytes of 0xFF, so negative fields
        // can be written as they are.
        for (int k = 0; k < 4; ++k) body.push_back(uint8_t(uint32_t(w) >> (8 * k)));
    }
    std::vector<uint8_t> chunk(8);
    BaChunkSetU32(chunk.data(), 0, uiCHUNKFONT);
    BaChunkSetU32(chunk.data(), 4, uint32_t(int32_t(body.size()) + lengthFix));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// Sets bit 32, which no 32-bit word reaches, to mark a single byte: B(0xC0) is 0x1000000C0, and
// chunkOf keeps only its low 8 bits.
constexpr int64_t B(uint8_t b) { return 0x100000000LL | b; }

TEST_F(ChunkTest, CorruptChunksAreRefused) {
    // A good one: two glyphs, the second of three bytes.
    const int64_t total = 16 + 4 * 2 + 8 + 3;
    // The words are total, count, height and spacing, then present flag, width and byte count for
    // each glyph, the codes last. The total is 16 + 8 + 8 + 3 = 35.
    const auto good = chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0x00), B(0xF0), B(0xC0)});
    // The unchanged chunk must load; otherwise the cases below could be refused for some reason
    // they all share.
    UiCompressFontData* ok = Read(good);
    ASSERT_NE(ok, nullptr);
    UiCompressFontDataFree(ok);

    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
    };
    // Most cases change one field of the good chunk. The last shows that the body must be used up
    // exactly: one byte too many is refused like one too few.
    const Case cases[] = {
        {"count above 256", chunkOf({16 + 4 * 257, 257, 4, 0})},
        {"negative count", chunkOf({16, -1, 4, 0})},
        {"height 0", chunkOf({total, 2, 0, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0)})},
        {"negative height", chunkOf({total, 2, -4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0)})},
        {"negative width", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, -1, 3, B(0), B(0xF0), B(0xC0)})},
        {"huge width", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1 << 20, 3, B(0), B(0xF0), B(0xC0)})},
        {"negative byte count", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, -3, B(0), B(0xF0), B(0xC0)})},
        {"byte count past the body", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, 300, B(0), B(0xF0), B(0xC0)})},
        {"total too small for the glyphs", chunkOf({total - 1, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0)})},
        {"total too large", chunkOf({1 << 30, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0)})},
        {"present flag 2", chunkOf({total, 2, 4, 0, 0, 0, 0, 2, 1, 3, B(0), B(0xF0), B(0xC0)})},
        {"glyph headers cut short", chunkOf({total, 2, 4, 0, 0, 0, 0})},
        {"code cut short", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0)})},
        {"header cut short", chunkOf({total, 2})},
        {"length past the stream", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0)}, 100)},
        {"bytes left over in the body", chunkOf({total, 2, 4, 0, 0, 0, 0, 1, 1, 3, B(0), B(0xF0), B(0xC0), B(0)})},
    };
    for (const Case& c : cases) {
        UiCompressFontData* data = Read(c.chunk);
        EXPECT_EQ(data, nullptr) << c.what;
        // Called with null for each case refused as expected, so freeing null must be harmless. It
        // frees the data should a case load after all.
        UiCompressFontDataFree(data);
    }
    int dummy = 0;
    // The null stream shows that the type is compared before anything else is touched.
    EXPECT_EQ(UiCompressFontChunkRead(nullptr, baCHUNKCLUMP, &dummy, 0), 0) << "another type: not touched";
    EXPECT_EQ(UiCompressFontChunkSize(&dummy, baCHUNKCLUMP, nullptr, 0), 0);
}

// ---------------------------------------------------------------- compressed fonts on the screen

struct CompressedScreen : FontFiles {
    // A font file of glyphs 'A' (3 x 2, shade 15) and 'B' (5 wide, 12 high, shade 15).
    void FontFile(const std::string& name) {
        // 67 entries are just enough to reach 'B' at 66; all but 65 and 66 stay missing.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> glyphs(67, {-1, {}});
        glyphs[65] = {3, {}};
        // One row per pass: a run of shade 15 with length byte 2, so 3 pixels, then the end of
        // row. Both glyphs have 12 rows, the height given to dataOf below.
        for (int y = 0; y < 12; ++y) glyphs[65].second.insert(glyphs[65].second.end(), {0x8F, 0x02, 0xC0});
        glyphs[66] = {5, {}};
        for (int y = 0; y < 12; ++y) glyphs[66].second.insert(glyphs[66].second.end(), {0x8F, 0x04, 0xC0});
        UiCompressFontData* data = dataOf(12, glyphs, 96, 1);
        ASSERT_NE(data, nullptr);
        BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, (base + name).c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(BaChunkWrite(stream, uiCHUNKFONT, data, 0), 1);
        EXPECT_EQ(BaStreamClose(stream, nullptr), 1);
        UiCompressFontDataFree(data);
    }
};

TEST_F(CompressedScreen, FontsShareTheirDataAndDrawInTheirColours) {
    FontFile("glyphs.fnt");
    Write("red.ini", "Compressed=glyphs.fnt\r\nRed=255\r\nGreen=0\r\nBlue=0\r\nAlpha=255\r\n"
                     "BackRed=0\r\nBackGreen=0\r\nBackBlue=0\r\nBackAlpha=0\r\n");
    Write("green.ini", "Compressed=glyphs.fnt\r\nRed=0\r\nGreen=511\r\nBlue=0\r\nAlpha=255\r\n"
                       "BackRed=0\r\nBackGreen=0\r\nBackBlue=0\r\nBackAlpha=0\r\n");
    UiFont* red = UiFontCreate((base + "red").c_str());
    ASSERT_NE(red, nullptr);
    // Taken once the first font has loaded the file, so the check below sees whether the second
    // font adds another entry.
    const uint32_t count = BaLibGetCount(&uiGCompressFontLib);
    UiFont* green = UiFontCreate((base + "green").c_str());
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(red->nType, uiFONTCOMPRESSED);
    EXPECT_EQ(red->pData, green->pData) << "one copy of the file's data";
    EXPECT_EQ(BaLibGetCount(&uiGCompressFontLib), count) << "found, not loaded again";
    // The description says 511, or 0x1FF, of which the colour keeps 0xFF.
    EXPECT_EQ(reinterpret_cast<UiCompressFont*>(green)->foreground.green, 255) << "the low byte";

    const BaRect rect{100, 100, 100, 20};
    // A covers x 100 to 102, the spacing is 103 and B starts at 104. The rows run from 100 to 111,
    // so 112 is already background.
    EXPECT_EQ(UiFontRenderString(red, "AB", &rect, 0, -1, 0, 0), 1);
    EXPECT_TRUE(near(At(100, 100), BaColour{255, 0, 0, 255}));
    EXPECT_TRUE(near(At(102, 111), BaColour{255, 0, 0, 255}));
    EXPECT_TRUE(IsBackground(103, 100)) << "the spacing";
    EXPECT_TRUE(near(At(104, 100), BaColour{255, 0, 0, 255})) << "B after A and the spacing";
    EXPECT_TRUE(IsBackground(100, 112));
    UiFontRenderChar(green, 300, 300, 'A');
    EXPECT_TRUE(near(At(301, 301), BaColour{0, 255, 0, 255}));
    UiFontRenderChar(green, 320, 300, 'z');
    EXPECT_TRUE(IsBackground(320, 300));
    UiFontDestroy(&red);
    UiFontDestroy(&green);

    // A spacing line in a compressed font's description is known but not
    // taken: the spacing is the data's.
    Write("spaced.ini", "Compressed=glyphs.fnt\r\nCharSpacing=7\r\n");
    {
        uitest::DebugCatcher debug;
        UiFont* spaced = UiFontCreate((base + "spaced").c_str());
        ASSERT_NE(spaced, nullptr);
        EXPECT_EQ(spaced->nType, uiFONTCOMPRESSED);
        // The 1 comes from the data written by FontFile; the description's 7 is read without a
        // warning and has no effect.
        EXPECT_EQ(spaced->CharSpacing, 1);
        EXPECT_FALSE(debug.has("Warning")) << debug.text;
        UiFontDestroy(&spaced);
    }

    // Through the register: the font's size is charged.
    const int32_t index = RrResRegAddResource(uiGFontRegister, "red");
    // Found by its bare name, without the folder. The pointer comes from the register, so this
    // test does not destroy the font as it does the ones it created.
    auto* viaRegister = static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, index));
    ASSERT_NE(viaRegister, nullptr);
    EXPECT_EQ(RrResRegGetResource(uiGFontRegister, index)->nSize, UiFontGetSize(viaRegister));
}

// ---------------------------------------------------------------- polygon glyphs

struct PolyTest : CompressedScreen {
    // Both start as null because TearDown also runs when an ASSERT ends SetUp early.
    UiFont* font = nullptr;
    UiCompressFontData* data = nullptr;
    void SetUp() override {
        CompressedScreen::SetUp();
        ASSERT_EQ(UiPolyFontOpen(), 1);
        // Glyphs 0 to 9: glyph i is i + 1 wide, 12 high, shade 15.
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> glyphs;
        for (int i = 0; i < 10; ++i) {
            std::vector<uint8_t> code;
            // The length byte is i for a run of i + 1 pixels, which makes the character code one
            // less than the glyph's width.
            for (int y = 0; y < 12; ++y) code.insert(code.end(), {uint8_t(0x80 | 15), uint8_t(i), 0xC0});
            glyphs.push_back({i + 1, code});
        }
        data = dataOf(12, glyphs);
        ASSERT_NE(data, nullptr);
        const BaColour white{255, 255, 255, 255};
        font = UiCompressFontCreate(data, &white, &kClear);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        // The cache goes first, as its entries point at the font; then the font, which draws from
        // the data; then the data, while the engine still runs.
        UiPolyFontClose();
        UiFontDestroy(&font);
        UiCompressFontDataFree(data);
        CompressedScreen::TearDown();
    }
    // The cached characters from front to back. The back is evicted first, so this order shows
    // which glyph would go next.
    std::vector<int32_t> Order() {
        std::vector<int32_t> order;
        UiPolyFontCache* cache = _uiPolyFontGetCache();
        for (int32_t i = 0; i < cache->nEntries; ++i) order.push_back(cache->entries[i].nCharacter);
        return order;
    }
};

TEST_F(PolyTest, CacheSizesHitsAndEvictions) {
    UiPolyFontCache* cache = _uiPolyFontGetCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->nMaxEntries, 100);
    EXPECT_EQ(cache->nBudget, 65536);

    // The glyph of 5 x 12 is given a texture of 16 x 16, charged at 2 bytes a pixel: 512.
    BaTexture* t4 = UiPolyFontCacheGetTexture(cache, font, char(4));  // 5 x 12
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4->raster->width, 16);
    EXPECT_EQ(t4->raster->height, 16);
    EXPECT_EQ(cache->nBytesInUse, 512);
    EXPECT_EQ(std::string(t4->name).rfind("blank", 0), 0u);
    EXPECT_EQ(UiPolyFontCacheGetTexture(cache, font, char(4)), t4);
    // Still counts as a lookup and as a miss, although nothing is made for it.
    EXPECT_EQ(UiPolyFontCacheGetTexture(cache, font, char(50)), nullptr) << "no glyph";

    UiPolyFontCacheGetTexture(cache, font, char(1));
    UiPolyFontCacheGetTexture(cache, font, char(2));
    // New textures join at the back, so 4, 1, 2 is the order in which they were first asked for.
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 1, 2}));
    UiPolyFontCacheGetTexture(cache, font, char(2));
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 2, 1})) << "a hit on the third moves it second";

    int32_t lookups, hits, misses, evictions, bytes;
    UiPolyFontGetCacheStats(&lookups, &hits, &misses, &evictions, &bytes);
    // The six lookups are 4, 4, 50, 1, 2, 2. The second 4 and the second 2 are hits; the others,
    // 50 among them, are misses.
    EXPECT_EQ(lookups, 6);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(misses, 4);
    EXPECT_EQ(evictions, 0);
    EXPECT_EQ(bytes, 3 * 512);

    // Over the budget: the back goes first.
    EXPECT_EQ(UiPolyFontSetCacheSize(1024), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 2}));
    // The cache is full at 1024 bytes, so 2 is evicted to make room and 3 takes the place at the
    // back. That is the second eviction.
    UiPolyFontCacheGetTexture(cache, font, char(3));
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 3}));
    // Null may be passed for any figure the caller does not want.
    UiPolyFontGetCacheStats(nullptr, nullptr, nullptr, &evictions, &bytes);
    EXPECT_EQ(evictions, 2);
    EXPECT_EQ(bytes, 1024);

    // A texture larger than the whole budget is not made.
    EXPECT_EQ(UiPolyFontSetCacheSize(500), 1);
    EXPECT_EQ(cache->nEntries, 0);
    EXPECT_EQ(UiPolyFontCacheGetTexture(cache, font, char(0)), nullptr);
    UiPolyFontResetCacheStats();
    UiPolyFontGetCacheStats(&lookups, &hits, &misses, &evictions, nullptr);
    // One sum stands for four checks: counts are not negative, so a sum of 0 means each is 0.
    EXPECT_EQ(lookups + hits + misses + evictions, 0);
    BaTexDictionary* dictionary = _uiPolyFontGetDictionary();
    EXPECT_EQ(BaTexDictionaryGetFirstTexture(dictionary), nullptr) << "evicted textures are destroyed";
}

TEST_F(PolyTest, AFullTableEvictsTheLastEntry) {
    // The budget would hold far more than two textures of 512 bytes, so here it is the number of
    // entries that forces the eviction. This cache is separate from the renderer's own.
    UiPolyFontCache* cache = UiPolyFontCacheCreate(2, 65536);
    ASSERT_NE(cache, nullptr);
    UiPolyFontCacheGetTexture(cache, font, char(1));
    UiPolyFontCacheGetTexture(cache, font, char(2));
    UiPolyFontCacheGetTexture(cache, font, char(3));
    ASSERT_EQ(cache->nEntries, 2);
    // 2 was at the back and gives way to 3, while 1 in front stays: without hits, the older entry
    // is the one that survives.
    EXPECT_EQ(cache->entries[0].nCharacter, 1);
    EXPECT_EQ(cache->entries[1].nCharacter, 3);
    EXPECT_EQ(cache->nEvictions, 1);
    UiPolyFontCacheDestroy(&cache);  // the dictionary keeps and destroys the textures
    EXPECT_EQ(cache, nullptr);
}

TEST_F(PolyTest, GlyphsDrawAsQuadsWhollyOnScreen) {
    BaTexture* texture = UiPolyFontCacheGetTexture(_uiPolyFontGetCache(), font, char(4));
    ASSERT_NE(texture, nullptr);
    // The part of the texture that holds the glyph; the rest of its 16 x 16 pixels is padding.
    const BaRect source{0, 0, 5, 12};
    struct Case {
        BaRect destination;
        int result;
    };
    // The screen is 640 x 480, and a quad may touch its edge but not cross it: 635 + 5 = 640 is
    // drawn, 636 + 5 = 641 is refused, and so are 469 + 12 = 481 and both starts at -1. Refused
    // quads are not clipped.
    const Case cases[] = {
        {{635, 10, 5, 12}, 1}, {{636, 10, 5, 12}, 0}, {{-1, 10, 5, 12}, 0},
        {{10, 468, 5, 12}, 1}, {{10, 469, 5, 12}, 0}, {{10, -1, 5, 12}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiPolyFontRenderQuad(&c.destination, texture, &source, 0xFFFFFFFFu), c.result)
            << c.destination.x << ", " << c.destination.y;
    EXPECT_TRUE(IsBackground(639, 30)) << "nothing of the refused quad";

    // A glyph as a polygon shows on the screen, the states put back.
    intptr_t zWrite = -1, texture0 = -1;
    BaDevice* device = BaDeviceGetBlock();
    device->RenderStateGet(baRENDERSTATEZWRITEENABLE, &zWrite);
    device->RenderStateGet(baRENDERSTATETEXTURERASTER, &texture0);
    // The operations are stored in each font, so this changes the drawing of this font alone.
    font->ops.RenderChar = UiCompressFontRenderCharAsPoly3;
    UiFontRenderChar(font, 200, 100, char(9));  // 10 x 12
    // The glyph covers x 200 to 209 and y 100 to 111. The background checks at x 215 and y 115 lie
    // close enough to catch a quad that also drew the texture's padding.
    EXPECT_TRUE(near(At(204, 105), BaColour{255, 255, 255, 255}, 40)) << "the glyph's middle";
    EXPECT_TRUE(IsBackground(215, 105));
    EXPECT_TRUE(IsBackground(204, 115));
    // Starts at -2 where the earlier values started at -1, so two reads that both failed would not
    // compare as equal.
    intptr_t after = -2;
    device->RenderStateGet(baRENDERSTATEZWRITEENABLE, &after);
    EXPECT_EQ(after, zWrite);
    device->RenderStateGet(baRENDERSTATETEXTURERASTER, &after);
    EXPECT_EQ(after, texture0);
}

// Text over a fogged scene: the glyph keeps the font's colour (the fog is
// for the world, not the screen), and the scene's fog stays on after it.
TEST_F(PolyTest, AGlyphOverAFoggedSceneKeepsItsColour) {
    BaDevice* device = BaDeviceGetBlock();
    // Green fog and a red font share no channel, so any fog mixed into the glyph shows plainly.
    ASSERT_EQ(device->RenderStateSet(baRENDERSTATEFOGCOLOUR, intptr_t(0xFF00FF00u)), 1);  // green
    ASSERT_EQ(device->RenderStateSet(baRENDERSTATEFOGENABLE, 1), 1);
    // Set before the glyph is first drawn: a cache entry records the font and the character but no
    // colour, so a later change would not by itself call for a new texture.
    reinterpret_cast<UiCompressFont*>(font)->foreground = BaColour{255, 0, 0, 255};
    font->ops.RenderChar = UiCompressFontRenderCharAsPoly3;
    UiFontRenderChar(font, 200, 100, char(9));
    const BaColour middle = At(204, 105);
    EXPECT_TRUE(near(middle, BaColour{255, 0, 0, 255}, 40))
        << int(middle.red) << " " << int(middle.green) << " " << int(middle.blue);
    intptr_t fog = -1;
    device->RenderStateGet(baRENDERSTATEFOGENABLE, &fog);
    // The fog must be on again after the glyph, or the rest of the scene would be drawn without
    // it.
    EXPECT_EQ(fog, 1);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, 0);
}

}  // namespace
