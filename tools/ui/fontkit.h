// The kit's fonts: one stroke font of our own (the printable ASCII
// characters 32 to 126), drawn at any height with coverage into 16 shades,
// written as a bitmap font (a glyph sheet in the separator layout with its
// mask and character string) or as a compressed font file (a 'FONT'
// chunk whose glyphs are coded by the compressed fonts' row coder). Every
// run writes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

struct BaColour;

// The glyph of a character at a pixel height: width x height shades 0-15,
// rows from the top. An empty glyph (width 0) for a character the font has
// not got.
struct KtFontGlyph {
    int32_t width = 0;
    std::vector<uint8_t> shades;
};
KtFontGlyph KtFontDrawGlyph(char character, int32_t height);

// The bitmap font N (N with its folder, in the engine's file names):
// "N.bmp", "N.msk", "N.fs" and "N.ini" holding CharSpacing. 1 or 0.
int KtFontWriteBitmap(const char* name, int32_t height, int32_t spacing);

// The bitmap font N as a glyph sheet of a given size (a texture's, say
// 128 x 128) holding only the characters given (each once, in that order;
// characters without a glyph are left out): the glyphs lie in lines of
// the separator layout from the top, the rest of the sheet is separator.
// 0 when they do not fit.
int KtFontWriteSheet(const char* name, int32_t height, int32_t spacing, const char* characters, int32_t sheetWidth,
                     int32_t sheetHeight);

// The compressed font file "N.fnt"... named as given, and its description
// file (iniName) naming the file (compressedName, without folder) and the
// colours. 1 or 0.
int KtFontWriteCompressed(const char* fileName, int32_t height, int32_t spacing);
int KtFontWriteDescription(const char* iniName, const char* compressedName, const BaColour& foreground,
                           const BaColour& background);
