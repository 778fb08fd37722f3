// Fonts of both kinds: making a font from its description file, bitmap
// fonts and their glyph sheets, and laying strings out.
#include "ui/fonts/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/libraries/libraries.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/media/media.h"

namespace {

// Makes a font from a name and draws strings with it, whatever its kind. The description beside
// the name decides the kind: a compressed font takes its glyphs from a shared library, while a
// bitmap font finds its glyphs by scanning separators on a sheet. What comes out is a UiFont with
// a table of operations; width, size and drawing calls go through that table, so the string layout
// needs no knowledge of the kind. A bitmap font holds its sheet raster and a second raster that is
// pointed at one glyph at a time.
std::string fileOf(const char* name, const char* suffix) { return std::string(name) + suffix; }

uint32_t pixelAt(const BaImage* image, int32_t x, int32_t y) {
    const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
    if (image->depth == 8) return row[x];
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

UiBitmapFont* bitmapOf(UiFont* font) {
    return font && font->nType == uiFONTBITMAP ? reinterpret_cast<UiBitmapFont*>(font) : nullptr;
}

void bitmapDestroy(UiFont** font) {
    if (!font || !*font) return;
    UiBitmapFont* f = reinterpret_cast<UiBitmapFont*>(*font);
    // The work raster goes first, as it shares pixels of the sheet. The null tests let
    // UiBitmapFontCreate pass a half-built font.
    if (f->rpWork) BaRasterDestroy(f->rpWork);
    if (f->font.pData) BaRasterDestroy(static_cast<BaRaster*>(f->font.pData));
    BaMemoryFree(f);
    *font = nullptr;
}

// Casts without checking the kind, which holds because the call comes through a bitmap font's own
// table. A character not on the sheet has width 0.
int32_t bitmapWidth(UiFont* font, char character) {
    return reinterpret_cast<UiBitmapFont*>(font)->cells[uint8_t(character)].width;
}

int32_t bitmapSize(UiFont* font) {
    const auto* raster = static_cast<const BaRaster*>(font->pData);
    return (raster ? raster->height * raster->stride : 0) + int32_t(sizeof(UiBitmapFont));
}

void bitmapRender(UiFont* font, int32_t x, int32_t y, char character) {
    UiBitmapFont* f = reinterpret_cast<UiBitmapFont*>(font);
    const UiFontCell& cell = f->cells[uint8_t(character)];
    if (cell.width <= 0 || !f->rpWork || !f->font.pData) return;
    const BaRect region{cell.x, cell.y, cell.width, f->font.nHeight};
    // Points the font's one work raster at this glyph's cell; the region lasts until the next
    // character is drawn.
    if (!BaRasterShareRegion(f->rpWork, static_cast<BaRaster*>(f->font.pData), &region)) return;
    struct {
        int32_t x, y;
    } at{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, f->rpWork, &at, 0);
}

BaImage* bitmapImage(UiFont*, char) { return nullptr; }

constexpr UiFontOps kBitmapOps{bitmapDestroy, bitmapWidth, bitmapSize, bitmapRender, bitmapImage};

constexpr int32_t kCompressedNameSize = 128;

// What a description file can hold. A file holds the keys of its kind, a
// bitmap font's its spacing and a compressed font's the file and colours,
// but both reads of it know every key, so that neither takes a key of the
// other kind for a bad line; a name outside the set is still reported.
struct FontDescription {
    char compressed[kCompressedNameSize] = "";
    // Foreground in the first four entries, background in the last four: opaque white on
    // transparent black by default. The order must match kColourKeys and the reads in
    // UiFontCreate.
    int32_t colour[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    int32_t spacing = 0;
};

// The description's keys, the spacing bound to the caller's variable.
void describe(UiProps* props, FontDescription* d, int32_t* spacing) {
    static const char* const kColourKeys[8] = {"Red",     "Green",     "Blue",     "Alpha",
                                               "BackRed", "BackGreen", "BackBlue", "BackAlpha"};
    props->nCount = 0;
    // The properties keep these addresses for the later read, so the description and the spacing
    // must still exist then.
    UiPropsAdd(props, "Compressed", uiPROPSTRING, d->compressed, 1, nullptr, sizeof d->compressed);
    for (int i = 0; i < 8; ++i) UiPropsAdd(props, kColourKeys[i], uiPROPINTEGER, &d->colour[i], 1, nullptr, 0);
    UiPropsAdd(props, "CharSpacing", uiPROPINTEGER, spacing, 1, nullptr, 0);
}

}  // namespace

// ---------------------------------------------------------------- making fonts

UiFont* UiFontCreate(const char* name) {
    if (!name) return nullptr;
    // The spacing read here is not used: a bitmap font reads its own, a
    // compressed font has its spacing in its data.
    FontDescription d;
    UiProps props;
    describe(&props, &d, &d.spacing);
    const char* const compressed = d.compressed;
    const int32_t* const colour = d.colour;
    const std::string ini = fileOf(name, ".ini");
    // A description that cannot be read is no error; it leads to a bitmap font.
    if (!UiPropsRead(&props, ini.c_str()) || compressed[0] == '\0') return UiBitmapFontCreate(name);

    // The compressed file lies in the font's own folder.
    const char* slash = std::strrchr(name, '\\');
    const char* forward = std::strrchr(name, '/');
    if (forward && (!slash || forward > slash)) slash = forward;
    // With the name fonts/title the folder is fonts/, slash included; a name without a slash gives
    // an empty folder.
    const std::string folder(name, slash ? size_t(slash - name + 1) : 0);
    if (!BaLibSetPath(&uiGCompressFontLib, folder.c_str())) return nullptr;
    // Looked up before loading, so fonts that name the same file share one block of data owned by
    // the library.
    auto* data = static_cast<UiCompressFontData*>(BaLibFindObject(&uiGCompressFontLib, compressed));
    if (!data) {
        if (!uiGCompressFontLib.entries) return nullptr;  // the library is not open
        if (!BaLibLoadObject(&uiGCompressFontLib, compressed, BaLibGetCount(&uiGCompressFontLib)))
            return nullptr;
        data = static_cast<UiCompressFontData*>(BaLibFindObject(&uiGCompressFontLib, compressed));
        if (!data) return nullptr;
    }
    const BaColour fg{uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2]), uint8_t(colour[3])};
    const BaColour bg{uint8_t(colour[4]), uint8_t(colour[5]), uint8_t(colour[6]), uint8_t(colour[7])};
    return UiCompressFontCreate(data, &fg, &bg);
}

// The top-left pixel sets the separator colour. Separators down column 0 mark the lines of glyphs,
// and those along a line's top row divide its glyphs, whose pixels lie below. With separators in
// column 0 at rows 0 and 9 the height is 8; with separators along row 0 at x = 0, 6 and 12 the
// first cells start at x = 1 and 7, y = 1, both 5 wide. Returns the glyph height, or 0 for an
// unusable sheet.
int32_t _uiFontScanSheet(const BaImage* sheet, const char* characters, UiFontCell* cells) {
    if (!sheet || !sheet->pixels || !cells || (sheet->depth != 8 && sheet->depth != 32)) return 0;
    const int32_t w = sheet->width, h = sheet->height;
    if (w < 2 || h < 2) return 0;
    const uint32_t separator = pixelAt(sheet, 0, 0);
    int32_t lines = 1, height = 0, seen = 1;
    for (int32_t y = 1; y < h; ++y) {
        if (pixelAt(sheet, 0, y) == separator) {
            ++lines;
            ++seen;
        } else if (seen < 2) {
            ++height;
        }
    }
    if (height < 1) return 0;
    const size_t count = characters ? std::strlen(characters) : 0;
    size_t next = 0;
    for (int32_t k = 0; k < lines && next < count; ++k) {
        const int64_t y = int64_t(k) * (height + 1);
        // The glyphs of a line lie in the rows below it, inside the sheet.
        if (y + height >= h) break;
        int32_t x = 1;
        while (x < w && next < count) {
            // Two separators side by side end the line early, and the characters go on with the
            // next line.
            if (pixelAt(sheet, x, int32_t(y)) == separator) break;
            int32_t end = x;
            while (end < w && pixelAt(sheet, end, int32_t(y)) != separator) ++end;
            // Cells are dealt out in the order of the string, so a character listed twice keeps
            // the later cell. The cast lets bytes above 127 index the table.
            cells[uint8_t(characters[next++])] = UiFontCell{x, int32_t(y) + 1, end - x};
            x = end + 1;
        }
    }
    return height;
}

// Needs an image and a .fs file of characters under the name; the .ini is optional and its result
// is ignored. On failure everything made so far is released and null returned.
UiFont* UiBitmapFontCreate(const char* name) {
    if (!name) return nullptr;
    auto* font = static_cast<UiBitmapFont*>(BaMemoryAllocate(sizeof(UiBitmapFont)));
    if (!font) return nullptr;
    std::memset(font, 0, sizeof *font);
    font->font.nType = uiFONTBITMAP;
    font->font.ops = kBitmapOps;
    UiFont* result = &font->font;

    BaImage* sheet = UiImageRead(name);
    char characters[uiFONTCHARSTRINGSIZE];
    const std::string fs = fileOf(name, ".fs"), ini = fileOf(name, ".ini");
    bool ok = sheet && UiFontReadCharString(fs.c_str(), characters);
    if (ok) {
        font->font.CharSpacing = 0;
        _uiFontIniLoad(font, ini.c_str());
        auto* raster = BaRasterCreate(sheet->width, sheet->height, 0, 0);
        font->font.pData = raster;
        font->rpWork = BaRasterCreate(0, 0, 0, 0);
        ok = raster && font->rpWork && BaRasterSetImage(raster, sheet);
    }
    if (ok) {
        std::memset(font->cells, 0, sizeof font->cells);
        font->font.nHeight = _uiFontScanSheet(sheet, characters, font->cells);
        ok = font->font.nHeight > 0;
    }
    UiImageDestroy(&sheet);
    if (!ok) bitmapDestroy(&result);
    return result;
}

int _uiFontIniLoad(UiBitmapFont* font, const char* fileName) {
    if (!font || !fileName) return 0;
    // Only the spacing is taken; the other keys are known so that a
    // description holding them reads cleanly.
    FontDescription d;
    UiProps props;
    describe(&props, &d, &font->font.CharSpacing);
    return UiPropsRead(&props, fileName) ? 1 : 0;
}

// buffer must hold uiFONTCHARSTRINGSIZE bytes. It is an empty string after a failure. Line breaks
// in the file count as characters too and would use up cells.
int UiFontReadCharString(const char* fileName, char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!fileName) return 0;
    BaFileSystem* fs = BaFileSystemGet();
    if (!fs->Open || !fs->Read || !fs->Close) return 0;
    BaFileHandle file = fs->Open(fs, fileName, baFILEREAD, baFILETEXT);
    if (!file) return 0;
    const uint32_t read = fs->Read(file, buffer, uiFONTCHARSTRINGSIZE - 1);
    buffer[std::min<uint32_t>(read, uiFONTCHARSTRINGSIZE - 1)] = '\0';
    fs->Close(file);
    return 1;
}

// ---------------------------------------------------------------- operations

void UiFontDestroy(UiFont** font) {
    if (font && *font && (*font)->ops.Destroy) (*font)->ops.Destroy(font);
}

int32_t UiFontGetCharWidth(UiFont* font, char character) {
    return font && font->ops.CharWidth ? font->ops.CharWidth(font, character) : 0;
}

int32_t UiFontGetSize(UiFont* font) { return font && font->ops.Size ? font->ops.Size(font) : 0; }

void UiFontRenderChar(UiFont* font, int32_t x, int32_t y, char character) {
    if (font && font->ops.RenderChar) font->ops.RenderChar(font, x, y, character);
}

BaImage* UiFontGetCharImage(UiFont* font, char character) {
    return font && font->ops.CharImage ? font->ops.CharImage(font, character) : nullptr;
}

// Spacing is added after the last character too: widths 5 and 7 with a spacing of 1 give 14.
int32_t UiFontGetStringWidth(UiFont* font, const char* text) {
    if (!font || !text) return 0;
    int32_t width = 0;
    for (const char* p = text; *p; ++p) width += UiFontGetCharWidth(font, *p) + font->CharSpacing;
    return width;
}

BaRaster* UiFontGetRaster(UiFont* font) {
    UiBitmapFont* f = bitmapOf(font);
    return f ? static_cast<BaRaster*>(f->font.pData) : nullptr;
}

int32_t UiFontGetCharX(UiFont* font, char character) {
    UiBitmapFont* f = bitmapOf(font);
    return f ? f->cells[uint8_t(character)].x : 0;
}

int32_t UiFontGetCharY(UiFont* font, char character) {
    UiBitmapFont* f = bitmapOf(font);
    return f ? f->cells[uint8_t(character)].y : 0;
}

// ---------------------------------------------------------------- strings

namespace {

void renderWrapped(UiFont* font, const char* text, int32_t n, const BaRect& r, int32_t cursor,
                   int32_t lineHeight, int32_t lines) {
    const int32_t s = font->CharSpacing, right = r.x + r.width;
    int32_t penX = r.x, penY = r.y, used = 0, wordsOnLine = 0;
    int32_t wordStart = 0, wordChars = 0, wordWidth = 0;
    int32_t i = 0;
    const auto newLine = [&] {
        penX = r.x;
        penY += lineHeight;
        ++used;
        wordsOnLine = 0;
    };
    // i runs up to n inclusive, so the end of the text closes the last word like a space. A word
    // is measured first and drawn when it ends; text beyond the last line is dropped.
    while (used < lines && i <= n) {
        const char c = i < n ? text[i] : '\0';
        const int32_t w = c ? UiFontGetCharWidth(font, c) : 0;
        bool wordEnds = false, lineEnds = false;
        if (c == ' ' || c == '\0') {
            ++i;
            if (wordChars > 0)
                wordEnds = true;
            else
                wordStart = i;
        } else if (c == '\n') {
            ++i;
            wordEnds = lineEnds = true;
        } else if (w == 0) {
            ++i;
            if (wordChars == 0) wordStart = i;
        } else if (penX + wordWidth + w <= right) {
            wordWidth += w;
            ++wordChars;
            ++i;
        } else if (wordsOnLine > 0) {
            // The word moves down whole, with its width so far. In a line of 50 with the pen at
            // 30, a word of 15 and a next glyph of 6 reach 51, so the word restarts at the left
            // edge, now 21 wide.
            wordWidth += w;
            ++wordChars;
            ++i;
            newLine();
        } else {
            // i stays put: the part measured so far is drawn, and the same character is then tried
            // again as the start of a new word.
            wordEnds = true;  // the word alone is wider than the line: it breaks here
        }
        if (wordEnds) {
            if (used >= lines) break;
            for (int32_t j = wordStart; j < i; ++j) {
                if (j == cursor) UiFontRenderChar(font, penX, penY, '|');
                if (j < n) {
                    UiFontRenderChar(font, penX, penY, text[j]);
                    penX += UiFontGetCharWidth(font, text[j]) + s;
                }
            }
            ++wordsOnLine;
            wordStart = i;
            wordChars = 0;
            wordWidth = 0;
        }
        if (lineEnds) newLine();
    }
}

}  // namespace

// cursor is an index from 0 to the text's length, the latter placing it after the text; a value
// outside that draws none. Returns 0 for an unknown alignment, and for wrapped text when no line
// fits.
int UiFontRenderString(UiFont* font, const char* text, const BaRect* rectangle, int32_t, int32_t cursor,
                       int32_t alignment, int32_t lineGap) {
    if (!font || !text || !rectangle) return 0;
    const BaRect r = *rectangle;
    const int32_t n = int32_t(std::strlen(text));
    const int32_t s = font->CharSpacing;
    const int32_t cw = UiFontGetCharWidth(font, '|');
    // The cursor's place is at least as wide as the bar, so a narrow glyph there does not let the
    // next one overlap it: widths 2 and 3 give a step of 3.
    const auto stepOf = [&](int32_t i, int32_t width) { return i == cursor ? std::max(width, cw) : width; };
    const auto draw = [&](int32_t i, int32_t x, int32_t y) {
        if (i == cursor) UiFontRenderChar(font, x, y, '|');
        if (i < n) UiFontRenderChar(font, x, y, text[i]);
    };
    switch (alignment) {
    case uiFONTALIGNLEFT:
    case uiFONTALIGNCENTRE:
    case uiFONTALIGNLEFTCLIPPED: {
        int32_t x = r.x;
        if (alignment == uiFONTALIGNCENTRE) x = r.x + (r.width - UiFontGetStringWidth(font, text)) / 2;
        for (int32_t i = 0; i <= n; ++i) {
            const int32_t step = stepOf(i, i < n ? UiFontGetCharWidth(font, text[i]) : 0);
            // Stops before the first character that would cross the edge, so no glyph is cut
            // there.
            if (alignment == uiFONTALIGNLEFTCLIPPED && x + step > r.x + r.width) break;
            draw(i, x, r.y);
            x += step + s;
        }
        return 1;
    }
    case uiFONTALIGNRIGHT:
    case uiFONTALIGNRIGHTCLIPPED: {
        // Works backwards from the right edge, so clipping here drops the start of the text and
        // keeps its end.
        int32_t x = r.x + r.width;
        for (int32_t i = n; i >= 0; --i) {
            const int32_t step = stepOf(i, i < n ? UiFontGetCharWidth(font, text[i]) - s : 0);
            x -= step;
            if (alignment == uiFONTALIGNRIGHTCLIPPED && x < r.x) break;
            draw(i, x, r.y);
        }
        return 1;
    }
    case uiFONTALIGNWRAPPED: {
        const int32_t lineHeight = font->nHeight + lineGap;
        if (lineHeight <= 0) return 0;
        int32_t lines = r.height / lineHeight;
        // A single line can do without its gap. With a font height of 12 and a gap of 10, a
        // rectangle 20 high gives 20 / 22 = 0 lines but still has room for one.
        if (lines == 0 && font->nHeight < r.height) lines = 1;
        if (lines < 1) return 0;
        renderWrapped(font, text, n, r, cursor, lineHeight, lines);
        return 1;
    }
    default:
        return 0;
    }
}
