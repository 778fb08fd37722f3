// Fonts: text drawn into the current render target one character at a
// time. Bitmap fonts take their glyphs from cells of a glyph sheet named by
// a character string; compressed fonts hold run-length coded masks of 16
// shades drawn in two colours, their data shared through a library by
// every font made from the same file. Both kinds sit behind the same five
// operations, stored in each font so that one font may draw differently.
//
// The files of a font named N (N includes its folder): "N.ini" (the
// description: "Compressed", the colours of a compressed font,
// "CharSpacing"), "N.bmp" with the optional mask "N.msk" (the sheet) and
// "N.fs" (the sheet's characters in cell order, at most 256 bytes).
// Every font file is untrusted: bad files give null, never a crash.
#pragma once

#include <cstdint>

#include "engine/images/images.h"
#include "engine/rasters/rasters.h"

struct BaImage;
struct BaRaster;
struct BaStream;
struct BaLib;
struct UiFont;

enum UiFontType : int32_t {
    uiFONTBITMAP = 0,
    uiFONTCOMPRESSED = 1,
};

// The operations, in slot order.
struct UiFontOps {
    void (*Destroy)(UiFont** font);                            // frees it, clears the pointer
    int32_t (*CharWidth)(UiFont* font, char character);        // 0 without a glyph
    int32_t (*Size)(UiFont* font);                             // bytes charged to a cache
    void (*RenderChar)(UiFont* font, int32_t x, int32_t y, char character);  // top-left at (x, y)
    BaImage* (*CharImage)(UiFont* font, char character);       // a new 32-bit image, or null
};

struct UiFont {
    int32_t nType;  // UiFontType
    UiFontOps ops;
    int32_t nHeight;      // pixels, every glyph
    int32_t CharSpacing;  // pixels after every character
    void* pData;          // the glyph raster, or the shared UiCompressFontData
};

// A glyph's cell in a bitmap font's glyph raster; {0, 0, 0} without glyph.
struct UiFontCell {
    int32_t x;
    int32_t y;
    int32_t width;
};

struct UiBitmapFont {
    UiFont font;
    UiFontCell cells[256];  // by the character code as an unsigned byte
    BaRaster* rpWork;       // without a surface: pointed at one cell at a time
};

constexpr int32_t uiFONTCHARSTRINGSIZE = 257;  // 256 characters and the terminator

// ---------------------------------------------------------------- fonts

// A compressed font when N.ini names a compressed file, else a bitmap font;
// null on any failure.
UiFont* UiFontCreate(const char* name);
UiFont* UiBitmapFontCreate(const char* name);
void UiFontDestroy(UiFont** font);

int32_t UiFontGetCharWidth(UiFont* font, char character);
int32_t UiFontGetSize(UiFont* font);
void UiFontRenderChar(UiFont* font, int32_t x, int32_t y, char character);
BaImage* UiFontGetCharImage(UiFont* font, char character);

// The sum of glyph width + CharSpacing over the text (the last spacing
// included); 0 for an empty text.
int32_t UiFontGetStringWidth(UiFont* font, const char* text);

enum UiFontAlignment : int32_t {
    uiFONTALIGNLEFT = 0,
    uiFONTALIGNRIGHT = 1,
    uiFONTALIGNCENTRE = 2,
    uiFONTALIGNLEFTCLIPPED = 3,   // stops at the first character past the right edge
    uiFONTALIGNRIGHTCLIPPED = 4,  // stops at the first character past the left edge
    uiFONTALIGNWRAPPED = 5,       // words wrapped into lines of height + line gap
};

// Draws the text in the rectangle. cursor: the index at which '|' is drawn
// before the character there (the text's length: after the last; -1:
// none). reserved is not used. 1 when something could be laid out, else 0.
int UiFontRenderString(UiFont* font, const char* text, const BaRect* rectangle, int32_t reserved,
                       int32_t cursor, int32_t alignment, int32_t lineGap);

// A bitmap font's glyph raster and the top-left corner of a character's
// cell in it; 0 for a compressed font.
BaRaster* UiFontGetRaster(UiFont* font);
int32_t UiFontGetCharX(UiFont* font, char character);
int32_t UiFontGetCharY(UiFont* font, char character);

// Reads "CharSpacing" from the file into the font (the description's other
// keys are known but not taken); 1 when it was read.
int _uiFontIniLoad(UiBitmapFont* font, const char* fileName);
// Up to 256 characters into a buffer of uiFONTCHARSTRINGSIZE bytes; an
// empty string and 0 when the file cannot be opened.
int UiFontReadCharString(const char* fileName, char* buffer);

// Scans a glyph sheet into the cells: the top-left pixel is the separator
// colour, column 0 marks the separator rows k (H + 1), each separator row
// carries runs of other pixels, one per cell, ended by two separators in a
// row. Cells take the characters of the string in order. The font height
// H, or 0 when the sheet holds no usable line (the cells then stay clear).
int32_t _uiFontScanSheet(const BaImage* sheet, const char* characters, UiFontCell* cells);

// ---------------------------------------------------------------- compressed fonts

// A glyph record of the data block: width, byte count, then the code.
struct UiCompressFontGlyph {
    int32_t nWidth;
    int32_t nBytes;
};

inline const uint8_t* UiCompressFontGlyphCode(const UiCompressFontGlyph* glyph) {
    return reinterpret_cast<const uint8_t*>(glyph + 1);
}

// The data of one font file, one block: the header, count glyph pointers,
// then the glyph records, each starting on an 8-byte boundary.
struct UiCompressFontData {
    int32_t nTotalSize;     // the file's total: 16 + 4 x count + sum of (8 + bytes)
    int32_t nHeight;
    int32_t nCharSpacing;
    int32_t nCount;         // 0 to 256
    int32_t nBlockSize;     // the bytes of this block in memory
    UiCompressFontGlyph** glyphs;  // count pointers (null: no glyph), inside the block
};

constexpr uint32_t uiCHUNKFONT = 0x464F4E54;  // 'FONT'
constexpr int32_t uiCOMPRESSFONTMAXGLYPHS = 256;
constexpr int32_t uiCOMPRESSFONTMAXSIDE = 1024;  // widths and heights above are refused

struct UiCompressFont {
    UiFont font;
    BaColour foreground;
    BaColour background;
    uint32_t ramp[16];  // device pixels of shade 0 to 15 for 16-bit rasters
};

// The library of font data (valid between open and close).
extern BaLib uiGCompressFontLib;

int UiCompressFontOpen();
int UiCompressFontClose();

UiCompressFontData* UiCompressFontRead(const char* fileName);
void* UiCompressFontLibLoad(const char* fullName);
void UiCompressFontLibDestroy(void* data);
void UiCompressFontDataFree(UiCompressFontData* data);

// A block from header values and glyph codes (for the kit's writers and
// tests): widths[i] < 0 marks a missing glyph. codes[i] holds bytes[i]
// bytes. Null when a value is out of range.
UiCompressFontData* UiCompressFontDataCreate(int32_t count, int32_t height, int32_t spacing,
                                             const int32_t* widths, const int32_t* bytes,
                                             const uint8_t* const* codes);

// Chunk handlers: read (stream, type, UiCompressFontData** out, flags),
// write (stream, type, const UiCompressFontData*, flags), size (uint32_t*,
// type, const UiCompressFontData*, flags). 0 at once for another type.
int UiCompressFontChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int UiCompressFontChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int UiCompressFontChunkSize(void* size, uint32_t type, void* object, uint32_t flags);

UiFont* UiCompressFontCreate(UiCompressFontData* data, const BaColour* foreground,
                             const BaColour* background);

void UiCompressFontDestroy(UiFont** font);
int32_t UiCompressFontCharWidth(UiFont* font, char character);
int32_t UiCompressFontSize(UiFont* font);
void UiCompressFontRenderChar(UiFont* font, int32_t x, int32_t y, char character);
BaImage* UiCompressFontCharImage(UiFont* font, char character);

// The glyph of a character, or null.
const UiCompressFontGlyph* UiCompressFontGetGlyph(const UiFont* font, char character);

// The colour of ramp entry i (the screen's: sixteenths from entry 1, entry
// 0 black and transparent) and of image table entry i (fifteenths from
// the background, entry 0's alpha cleared).
BaColour _uiCompressFontRampColour(const BaColour& foreground, const BaColour& background, int32_t i);
BaColour _uiCompressFontTableColour(const BaColour& foreground, const BaColour& background, int32_t i);

// Decodes a glyph of the height into the raster's top-left corner with the
// ramp, and into a 32-bit image with the table. Reads stay within the
// glyph's code, writes within its width x height and the target.
void UiCompressFontDecode16(BaRaster* raster, const UiCompressFontGlyph* glyph, const uint32_t* ramp,
                            int32_t height);
void UiCompressFontDecode32(BaImage* image, const UiCompressFontGlyph* glyph, const BaColour* colours);
// The shades (0 to 15) of a glyph into width x height bytes; the core of
// both decoders. Pixels the code does not reach stay as they were.
void _uiCompressFontDecodeShades(const UiCompressFontGlyph* glyph, int32_t height, uint8_t* shades);

// ---------------------------------------------------------------- encoder

// The code of a bitmap font's character (its shades: alpha >> 4), rounded
// up to a multiple of 4; 0 for a compressed font or a width of 0. With a
// null output the length is measured only.
int32_t UiCompressFontEncodeGlyph(UiFont* font, char character, uint8_t* output);
// The row coder: width x height shades (0 to 15) into code; the length
// rounded up to a multiple of 4 (padding bytes 0). output may be null.
int32_t _uiCompressFontEncodeShades(const uint8_t* shades, int32_t width, int32_t height, uint8_t* output);

// ---------------------------------------------------------------- polygon glyphs

struct BaTexture;
struct BaTexDictionary;

struct UiPolyFontCacheEntry {
    BaTexture* texture;
    UiFont* font;
    int32_t nCharacter;
    int32_t nBytes;
};

struct UiPolyFontCache {
    int32_t nMaxEntries;
    int32_t nBytesInUse;
    int32_t nBudget;
    int32_t nEntries;
    UiPolyFontCacheEntry* entries;  // in order of preference
    int32_t nLookups;
    int32_t nHits;
    int32_t nMisses;
    int32_t nEvictions;
};

constexpr int32_t uiPOLYFONTENTRIES = 100;
constexpr int32_t uiPOLYFONTBUDGET = 65536;

int UiPolyFontOpen();
int UiPolyFontClose();
// Slot 4 of a compressed font drawn as textured quads.
void UiCompressFontRenderCharAsPoly3(UiFont* font, int32_t x, int32_t y, char character);
int UiPolyFontSetCacheSize(int32_t bytes);
void UiPolyFontResetCacheStats();
void UiPolyFontGetCacheStats(int32_t* lookups, int32_t* hits, int32_t* misses, int32_t* evictions,
                             int32_t* bytesInUse);

UiPolyFontCache* UiPolyFontCacheCreate(int32_t maxEntries, int32_t budget);
void UiPolyFontCacheDestroy(UiPolyFontCache** cache);
void UiPolyFontCacheTrim(UiPolyFontCache* cache);
BaTexture* UiPolyFontCacheGetTexture(UiPolyFontCache* cache, UiFont* font, char character);
BaTexture* UiPolyFontCreateGlyphTexture(int32_t width, int32_t height);
int UiPolyFontRenderQuad(const BaRect* destination, BaTexture* texture, const BaRect* source,
                         uint32_t colour);

// The renderer's cache and dictionary while it is open, else null.
UiPolyFontCache* _uiPolyFontGetCache();
BaTexDictionary* _uiPolyFontGetDictionary();
