// Compressed fonts: 'FONT' chunks of run-length coded 16-shade glyph
// masks, their library of shared data, drawing through a temporary raster
// per character, glyph images and the encoder of bitmap glyphs.
//
// The glyph code, row after row, each row closed by an end-of-row opcode:
//   0x00-0x7F  literal of b + 1 shades, two to a byte, high nibble first
//   0x80-0xBF  run of (next byte) + 1 pixels of shade b & 15
//   0xC0-0xFF  end of the row
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/libraries/libraries.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/fonts/fonts.h"

// Turns run-length coded glyphs into drawn characters and back. Data enters from a chunk or from
// arrays, is checked, and ends up in one block holding the glyph pointers and records. A font made
// over such a block borrows it and adds colours; drawing and glyph images both decode to a buffer
// of shades first and then look the shades up in a 16-entry table. UiCompressFontOpen must come
// first for file reads, since UiCompressFontRead reaches the chunk reader through the handlers
// registered there. Fonts have to be destroyed before the data under them.
BaLib uiGCompressFontLib{};

namespace {

int gOpenCount = 0;

constexpr uint32_t kHeaderBytes = 16;      // total, count, height, spacing
constexpr uint32_t kGlyphHeaderBytes = 12;  // present, width, byte count

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16; it keeps the glyph records
// aligned within the block.
size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// The cast relies on the UiFont being the first member of UiCompressFont. Other kinds give null.
UiCompressFont* compressedOf(UiFont* font) {
    return font && font->nType == uiFONTCOMPRESSED ? reinterpret_cast<UiCompressFont*>(font) : nullptr;
}

// The bytes of the block in memory for the glyphs' byte counts.
size_t blockBytes(int32_t count, const std::vector<int32_t>& bytes) {
    // A byte count of -1 marks an absent glyph, which takes no record; 0 is a present glyph
    // without code. This sum must match the steps taken in layout, or records would run past the
    // block.
    size_t total = align8(sizeof(UiCompressFontData) + size_t(count) * sizeof(UiCompressFontGlyph*));
    for (int32_t b : bytes)
        if (b >= 0) total += align8(sizeof(UiCompressFontGlyph) + size_t(b));
    return total;
}

// The file's total size for the glyphs (4 bytes per glyph pointer).
int64_t fileTotal(int32_t count, const std::vector<int32_t>& bytes) {
    // Neither the chunk length nor the size in memory. For three glyphs, one absent and two with
    // 10 and 6 bytes of code, it gives 16 + 12 + 18 + 14 = 60, while the chunk body takes 16 + 36
    // + 16 = 68.
    int64_t total = kHeaderBytes + 4 * int64_t(count);
    for (int32_t b : bytes)
        if (b >= 0) total += 8 + int64_t(b);
    return total;
}

// Lays out an empty block: the glyph pointers point at records whose
// widths and byte counts are set, their code left to the caller.
UiCompressFontData* layout(int32_t count, int32_t height, int32_t spacing, const std::vector<int32_t>& widths,
                           const std::vector<int32_t>& bytes) {
    const size_t size = blockBytes(count, bytes);
    if (size > size_t(INT32_MAX)) return nullptr;
    auto* block = static_cast<uint8_t*>(BaMemoryAllocate(size));
    if (!block) return nullptr;
    std::memset(block, 0, size);
    auto* data = reinterpret_cast<UiCompressFontData*>(block);
    data->nTotalSize = int32_t(fileTotal(count, bytes));
    data->nHeight = height;
    data->nCharSpacing = spacing;
    data->nCount = count;
    data->nBlockSize = int32_t(size);
    // The pointer array follows the struct in the same block, so a single free releases the data
    // whole.
    data->glyphs = reinterpret_cast<UiCompressFontGlyph**>(block + sizeof(UiCompressFontData));
    size_t at = align8(sizeof(UiCompressFontData) + size_t(count) * sizeof(UiCompressFontGlyph*));
    for (int32_t i = 0; i < count; ++i) {
        if (bytes[size_t(i)] < 0) {
            data->glyphs[i] = nullptr;
            continue;
        }
        auto* glyph = reinterpret_cast<UiCompressFontGlyph*>(block + at);
        glyph->nWidth = widths[size_t(i)];
        glyph->nBytes = bytes[size_t(i)];
        data->glyphs[i] = glyph;
        at += align8(sizeof(UiCompressFontGlyph) + size_t(glyph->nBytes));
    }
    return data;
}

// Bounds the count before vectors are sized by it. A count of 0 passes, a height of 0 does not.
bool headerFits(int32_t count, int32_t height) {
    return count >= 0 && count <= uiCOMPRESSFONTMAXGLYPHS && height >= 1 && height <= uiCOMPRESSFONTMAXSIDE;
}

bool widthFits(int32_t width) { return width >= 0 && width <= uiCOMPRESSFONTMAXSIDE; }

// Frees the font struct alone. The data in pData belongs to the library or to whoever created it.
void destroyFont(UiFont** font) {
    if (!font || !*font) return;
    BaMemoryFree(*font);
    *font = nullptr;
}

void renderChar(UiFont* font, int32_t x, int32_t y, char character) { UiCompressFontRenderChar(font, x, y, character); }

constexpr UiFontOps kCompressedOps{destroyFont, UiCompressFontCharWidth, UiCompressFontSize, renderChar,
                                   UiCompressFontCharImage};

}  // namespace

// ---------------------------------------------------------------- module

int UiCompressFontOpen() {
    if (gOpenCount++ > 0) return 1;
    BaChunkHandlerRegister(baCHUNKHANDLERREAD, UiCompressFontChunkRead);
    BaChunkHandlerRegister(baCHUNKHANDLERWRITE, UiCompressFontChunkWrite);
    BaChunkHandlerRegister(baCHUNKHANDLERSIZE, UiCompressFontChunkSize);
    // The open count is already 1 here, so the close brings it to 0 and takes the handlers out
    // again.
    if (!BaLibInit(&uiGCompressFontLib, UiCompressFontLibLoad, UiCompressFontLibDestroy)) {
        UiCompressFontClose();
        return 0;
    }
    return 1;
}

int UiCompressFontClose() {
    if (gOpenCount <= 0) return 1;
    if (--gOpenCount > 0) return 1;
    // Without entries there is nothing to destroy. Clearing the struct afterwards matters to
    // UiFontCreate, which takes null entries to mean a closed library.
    if (uiGCompressFontLib.entries) BaLibDestroy(&uiGCompressFontLib);
    uiGCompressFontLib = BaLib{};
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, UiCompressFontChunkRead);
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, UiCompressFontChunkWrite);
    BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, UiCompressFontChunkSize);
    return 1;
}

// The caller owns the result and releases it with UiCompressFontDataFree. A file without the chunk
// gives null, as does a failed read, and the stream is closed either way.
UiCompressFontData* UiCompressFontRead(const char* fileName) {
    if (!fileName) return nullptr;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) return nullptr;
    UiCompressFontData* data = nullptr;
    if (BaChunkFind(stream, uiCHUNKFONT) && !BaChunkRead(stream, uiCHUNKFONT, &data, 0)) data = nullptr;
    BaStreamClose(stream, nullptr);
    return data;
}

void* UiCompressFontLibLoad(const char* fullName) { return UiCompressFontRead(fullName); }

void UiCompressFontLibDestroy(void* data) { UiCompressFontDataFree(static_cast<UiCompressFontData*>(data)); }

void UiCompressFontDataFree(UiCompressFontData* data) {
    if (data) BaMemoryFree(data);
}

// A negative width marks an absent glyph, whose byte count and code are then ignored. The code is
// copied, so the arrays need not outlive the call; they may be null only when count is 0.
UiCompressFontData* UiCompressFontDataCreate(int32_t count, int32_t height, int32_t spacing,
                                             const int32_t* widths, const int32_t* bytes,
                                             const uint8_t* const* codes) {
    if (!headerFits(count, height) || (count > 0 && (!widths || !bytes || !codes))) return nullptr;
    std::vector<int32_t> w(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        w[size_t(i)] = widths[i];
        b[size_t(i)] = widths[i] < 0 ? -1 : bytes[i];
        if (widths[i] >= 0 && (!widthFits(widths[i]) || bytes[i] < 0 || (bytes[i] > 0 && !codes[i])))
            return nullptr;
    }
    if (fileTotal(count, b) > INT32_MAX) return nullptr;
    UiCompressFontData* data = layout(count, height, spacing, w, b);
    if (!data) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (data->glyphs[i] && b[size_t(i)] > 0)
            std::memcpy(const_cast<uint8_t*>(UiCompressFontGlyphCode(data->glyphs[i])), codes[i], size_t(b[size_t(i)]));
    return data;
}

// ---------------------------------------------------------------- chunks

int UiCompressFontChunkRead(void* target, uint32_t type, void* object, uint32_t) {
    if (type != uiCHUNKFONT) return 0;
    auto* stream = static_cast<BaStream*>(target);
    auto** out = static_cast<UiCompressFontData**>(object);
    if (!stream || !out) return 0;
    uint32_t length = 0;
    // At least the header must be there, or the subtraction for left would wrap round.
    if (!BaChunkReadLength(stream, &length) || length < kHeaderBytes) return 0;
    int32_t header[4];
    if (!BaChunkReadWords(stream, header, sizeof header)) return 0;
    const int32_t total = header[0], count = header[1], height = header[2], spacing = header[3];
    if (!headerFits(count, height)) return 0;

    // The glyphs are read first; the block is laid out from what was read.
    uint32_t left = length - kHeaderBytes;
    std::vector<int32_t> widths(static_cast<size_t>(count)), bytes(static_cast<size_t>(count));
    std::vector<uint8_t> code;
    std::vector<size_t> offsets(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t g[3];
        if (left < kGlyphHeaderBytes || !BaChunkReadWords(stream, g, sizeof g)) return 0;
        left -= kGlyphHeaderBytes;
        if (g[0] != 0 && g[0] != 1) return 0;
        if (g[0] == 0) {
            bytes[size_t(i)] = -1;
            continue;
        }
        // The code size is held against the bytes left before the buffer grows, so a false count
        // cannot ask for more memory than the chunk claims to fill.
        if (!widthFits(g[1]) || g[2] < 0 || uint32_t(g[2]) > left) return 0;
        widths[size_t(i)] = g[1];
        bytes[size_t(i)] = g[2];
        // Offsets and not pointers, since growing the vector can move the code already read.
        offsets[size_t(i)] = code.size();
        code.resize(code.size() + size_t(g[2]));
        if (g[2] > 0 && !BaStreamRead(stream, code.data() + offsets[size_t(i)], uint32_t(g[2]))) return 0;
        left -= uint32_t(g[2]);
    }
    // The glyphs must use up the chunk exactly and agree with the stored total. With one glyph of
    // 10 bytes and one absent, the length is 50 and the total 16 + 8 + 18 = 42.
    if (left != 0 || fileTotal(count, bytes) != total) return 0;
    UiCompressFontData* data = layout(count, height, spacing, widths, bytes);
    if (!data) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (data->glyphs[i] && bytes[size_t(i)] > 0)
            std::memcpy(const_cast<uint8_t*>(UiCompressFontGlyphCode(data->glyphs[i])), code.data() + offsets[size_t(i)],
                        size_t(bytes[size_t(i)]));
    *out = data;
    return 1;
}

int UiCompressFontChunkWrite(void* target, uint32_t type, void* object, uint32_t flags) {
    if (type != uiCHUNKFONT) return 0;
    auto* stream = static_cast<BaStream*>(target);
    const auto* data = static_cast<const UiCompressFontData*>(object);
    if (!stream || !data) return 0;
    uint32_t size = 0;
    if (!UiCompressFontChunkSize(&size, type, object, flags) || size < baCHUNKHEADERSIZE) return 0;
    if (!BaChunkWriteHeader(stream, uiCHUNKFONT, size - baCHUNKHEADERSIZE)) return 0;
    const int32_t header[4] = {data->nTotalSize, data->nCount, data->nHeight, data->nCharSpacing};
    if (!BaChunkWriteWords(stream, header, sizeof header)) return 0;
    for (int32_t i = 0; i < data->nCount; ++i) {
        const UiCompressFontGlyph* glyph = data->glyphs[i];
        // An absent glyph is written as three zero words, which the reader turns back into a null
        // pointer.
        const int32_t g[3] = {glyph ? 1 : 0, glyph ? glyph->nWidth : 0, glyph ? glyph->nBytes : 0};
        if (!BaChunkWriteWords(stream, g, sizeof g)) return 0;
        if (glyph && glyph->nBytes > 0 &&
            !BaStreamWrite(stream, UiCompressFontGlyphCode(glyph), uint32_t(glyph->nBytes)))
            return 0;
    }
    return 1;
}

int UiCompressFontChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    if (type != uiCHUNKFONT) return 0;
    auto* size = static_cast<uint32_t*>(target);
    const auto* data = static_cast<const UiCompressFontData*>(object);
    if (!size || !data) return 0;
    uint64_t total = baCHUNKHEADERSIZE + kHeaderBytes;
    for (int32_t i = 0; i < data->nCount; ++i) {
        total += kGlyphHeaderBytes;
        if (data->glyphs[i]) total += uint64_t(data->glyphs[i]->nBytes);
    }
    if (total > UINT32_MAX) return 0;
    *size = uint32_t(total);
    return 1;
}

// ---------------------------------------------------------------- colours

BaColour _uiCompressFontRampColour(const BaColour& fg, const BaColour& bg, int32_t i) {
    // Shade 0 ignores both colours and gives zeros, alpha included.
    if (i <= 0) return BaColour{0, 0, 0, 0};
    // The weight is (i + 1) / 16, so shade 15 gives the foreground exactly. From 0 to 255 at shade
    // 7, 255 * 8 >> 4 is 127; from 255 down to 0, -2040 >> 4 is -128, which also ends at 127.
    const auto mix = [i](uint8_t f, uint8_t b) {
        // The shift of a negative difference rounds toward minus infinity.
        return uint8_t(int32_t(b) + ((int32_t(f) - int32_t(b)) * (i + 1) >> 4));
    };
    return BaColour{mix(fg.red, bg.red), mix(fg.green, bg.green), mix(fg.blue, bg.blue), mix(fg.alpha, bg.alpha)};
}

BaColour _uiCompressFontTableColour(const BaColour& fg, const BaColour& bg, int32_t i) {
    // Weighted by i / 15 and rounded toward zero, so the results differ from the ramp: from 0 to
    // 255, shade 7 gives 1785 / 15 = 119 and not 127. Shade 15 is again the foreground.
    const auto mix = [i](uint8_t f, uint8_t b) {
        return uint8_t(int32_t(b) + i * (int32_t(f) - int32_t(b)) / 15);
    };
    BaColour c{mix(fg.red, bg.red), mix(fg.green, bg.green), mix(fg.blue, bg.blue), mix(fg.alpha, bg.alpha)};
    if (i == 0) c.alpha = 0;
    return c;
}

// ---------------------------------------------------------------- fonts

UiFont* UiCompressFontCreate(UiCompressFontData* data, const BaColour* foreground, const BaColour* background) {
    if (!data || !foreground || !background) return nullptr;
    auto* font = static_cast<UiCompressFont*>(BaMemoryAllocate(sizeof(UiCompressFont)));
    if (!font) return nullptr;
    std::memset(font, 0, sizeof *font);
    font->font.nType = uiFONTCOMPRESSED;
    font->font.ops = kCompressedOps;
    font->font.nHeight = data->nHeight;
    font->font.CharSpacing = data->nCharSpacing;
    // Borrowed, not copied: the data must outlive the font.
    font->font.pData = data;
    font->foreground = *foreground;
    font->background = *background;
    // The ramp is fixed at creation for drawing, while UiCompressFontCharImage works from the
    // stored colours. Code that changes the colours later must rebuild the ramp too.
    for (int32_t i = 0; i < 16; ++i) {
        const BaColour c = _uiCompressFontRampColour(*foreground, *background, i);
        font->ramp[i] = BaColourToPixel(&c, 0);
    }
    return &font->font;
}

void UiCompressFontDestroy(UiFont** font) { destroyFont(font); }

const UiCompressFontGlyph* UiCompressFontGetGlyph(const UiFont* font, char character) {
    if (!font || font->nType != uiFONTCOMPRESSED || !font->pData) return nullptr;
    const auto* data = static_cast<const UiCompressFontData*>(font->pData);
    // char may be signed; the cast makes the byte 0xE9 index 233 and not -23, so no negative index
    // arises.
    const int32_t c = uint8_t(character);
    return c < data->nCount ? data->glyphs[c] : nullptr;
}

int32_t UiCompressFontCharWidth(UiFont* font, char character) {
    const UiCompressFontGlyph* glyph = UiCompressFontGetGlyph(font, character);
    return glyph ? glyph->nWidth : 0;
}

int32_t UiCompressFontSize(UiFont* font) {
    return font && font->pData ? static_cast<const UiCompressFontData*>(font->pData)->nTotalSize : 0;
}

void UiCompressFontRenderChar(UiFont* font, int32_t x, int32_t y, char character) {
    UiCompressFont* f = compressedOf(font);
    const UiCompressFontGlyph* glyph = UiCompressFontGetGlyph(font, character);
    if (!f || !glyph || glyph->nWidth <= 0 || font->nHeight <= 0) return;
    BaRaster* raster = BaRasterCreate(glyph->nWidth, font->nHeight, 16, 0);
    if (!raster) return;
    UiCompressFontDecode16(raster, glyph, f->ramp, font->nHeight);
    struct {
        int32_t x, y;
    } at{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &at, 0);
    BaRasterDestroy(raster);
}

// The caller owns the image. Null stands for an absent or zero-width glyph as well as for a failed
// allocation.
BaImage* UiCompressFontCharImage(UiFont* font, char character) {
    UiCompressFont* f = compressedOf(font);
    const UiCompressFontGlyph* glyph = UiCompressFontGetGlyph(font, character);
    if (!f || !glyph || glyph->nWidth <= 0) return nullptr;
    BaImage* image = BaImageCreate(glyph->nWidth, font->nHeight, 32);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    BaColour table[16];
    for (int32_t i = 0; i < 16; ++i) table[i] = _uiCompressFontTableColour(f->foreground, f->background, i);
    UiCompressFontDecode32(image, glyph, table);
    return image;
}

// ---------------------------------------------------------------- decoding

void _uiCompressFontDecodeShades(const UiCompressFontGlyph* glyph, int32_t height, uint8_t* shades) {
    // Does not clear the output: shades must hold width * height bytes zeroed beforehand, since
    // short rows and code that ends early leave the rest untouched.
    if (!glyph || !shades || height <= 0 || glyph->nWidth <= 0) return;
    const uint8_t* code = UiCompressFontGlyphCode(glyph);
    const int32_t bytes = glyph->nBytes, width = glyph->nWidth;
    int32_t at = 0;
    // Stopping at height also keeps the encoder's zero padding after the last row from being read
    // as a literal.
    for (int32_t row = 0; row < height && at < bytes; ++row) {
        uint8_t* out = shades + size_t(row) * size_t(width);
        int32_t x = 0;
        // x goes on counting past the width, but nothing is written there, so overlong code cannot
        // spill into the next row.
        const auto put = [&](uint8_t shade) {
            if (x < width) out[x] = shade;
            ++x;
        };
        while (at < bytes) {
            const uint8_t op = code[at++];
            if (op >= 0xC0) break;
            if (op >= 0x80) {
                if (at >= bytes) return;
                // The bytes 0x85 0x09 stand for ten pixels of shade 5.
                const int32_t n = int32_t(code[at++]) + 1;
                for (int32_t k = 0; k < n && x < width; ++k) put(op & 15);
            } else {
                // The bytes 0x02 0x1A 0x70 give three shades, 1, 10 and 7. Three nibbles take (3 +
                // 1) / 2 = 2 bytes, and the spare low nibble is skipped.
                const int32_t n = op + 1;
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t byte = at + k / 2;
                    if (byte >= bytes) return;
                    put((k & 1) ? code[byte] & 15 : code[byte] >> 4);
                }
                at += (n + 1) / 2;
            }
        }
    }
}

void UiCompressFontDecode16(BaRaster* raster, const UiCompressFontGlyph* glyph, const uint32_t* ramp,
                            int32_t height) {
    if (!raster || !glyph || !ramp || glyph->nWidth <= 0 || height <= 0) return;
    const int32_t w = std::min(glyph->nWidth, raster->width), h = std::min(height, raster->height);
    if (w <= 0 || h <= 0) return;
    // Sized by the glyph and not by the clipped area, because the decoder steps from row to row by
    // the glyph's width.
    std::vector<uint8_t> shades(size_t(glyph->nWidth) * size_t(height), 0);
    _uiCompressFontDecodeShades(glyph, height, shades.data());
    auto* pixels = static_cast<uint8_t*>(BaRasterLock(raster, 0));
    if (!pixels) return;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels + size_t(y) * size_t(raster->stride);
        for (int32_t x = 0; x < w; ++x) {
            // The raster must be 16 bits deep, which is not tested here; the low half of the ramp
            // entry is the pixel.
            const uint16_t p = uint16_t(ramp[shades[size_t(y) * size_t(glyph->nWidth) + size_t(x)]]);
            std::memcpy(row + size_t(x) * 2, &p, 2);
        }
    }
    BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, raster, 0);
}

void UiCompressFontDecode32(BaImage* image, const UiCompressFontGlyph* glyph, const BaColour* colours) {
    if (!image || !image->pixels || image->depth != 32 || !glyph || !colours || glyph->nWidth <= 0) return;
    const int32_t w = std::min(glyph->nWidth, image->width), h = image->height;
    std::vector<uint8_t> shades(size_t(glyph->nWidth) * size_t(h), 0);
    _uiCompressFontDecodeShades(glyph, h, shades.data());
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < w; ++x) row[x] = colours[shades[size_t(y) * size_t(glyph->nWidth) + size_t(x)]];
    }
}

// ---------------------------------------------------------------- encoding

namespace {

// Output for the encoder. With a null out it counts bytes and stores none, so measuring and
// writing take the same path and agree.
struct Coder {
    uint8_t* out;
    int32_t length = 0;
    void put(uint8_t b) {
        if (out) out[length] = b;
        ++length;
    }
};

void _uiCompressFontPutByte(Coder& c, uint8_t b) { c.put(b); }

// length must lie between 1 and 256 to fit the byte after the opcode; _uiCompressFontRunLength
// keeps to that.
void _uiCompressFontWriteRun(Coder& c, uint8_t shade, int32_t length) {
    _uiCompressFontPutByte(c, uint8_t(0x80 | (shade & 15)));
    _uiCompressFontPutByte(c, uint8_t(length - 1));
}

// count may be at most 128, as 129 would give 0x80, the first run opcode. An odd last shade goes
// into the high nibble with zero below it.
void _uiCompressFontWriteLiteral(Coder& c, const uint8_t* shades, int32_t count) {
    if (count <= 0) return;
    _uiCompressFontPutByte(c, uint8_t(count - 1));
    for (int32_t k = 0; k + 1 < count; k += 2)
        _uiCompressFontPutByte(c, uint8_t(((shades[k] & 15) << 4) | (shades[k + 1] & 15)));
    if (count & 1) _uiCompressFontPutByte(c, uint8_t((shades[count - 1] & 15) << 4));
}

void _uiCompressFontEndRow(Coder& c) { _uiCompressFontPutByte(c, 0xC0); }

// Capped at 256, so 300 equal pixels come out as runs of 256 and 44.
int32_t _uiCompressFontRunLength(const uint8_t* row, int32_t from, int32_t width) {
    int32_t n = 1;
    while (from + n < width && n < 256 && row[from + n] == row[from]) ++n;
    return n;
}

}  // namespace

// Call it with a null output to learn the length, then again with a buffer of that size. A row of
// shades 0 0 0 0 5 6 becomes 80 03, 01 56, C0: five bytes, padded with zeros to eight.
int32_t _uiCompressFontEncodeShades(const uint8_t* shades, int32_t width, int32_t height, uint8_t* output) {
    if (!shades || width <= 0 || height <= 0) return 0;
    Coder c{output};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = shades + size_t(y) * size_t(width);
        int32_t literalStart = 0, literalCount = 0;
        int32_t x = 0;
        while (x < width) {
            const int32_t run = _uiCompressFontRunLength(row, x, width);
            // A run costs two bytes whatever its length, and a pair of pixels fits in one byte of
            // a literal, so shorter runs stay in the literal.
            if (run >= 3) {
                _uiCompressFontWriteLiteral(c, row + literalStart, literalCount);
                literalCount = 0;
                _uiCompressFontWriteRun(c, row[x], run);
                x += run;
            } else {
                if (literalCount == 128) {
                    _uiCompressFontWriteLiteral(c, row + literalStart, literalCount);
                    literalCount = 0;
                }
                if (literalCount == 0) literalStart = x;
                ++literalCount;
                ++x;
            }
        }
        _uiCompressFontWriteLiteral(c, row + literalStart, literalCount);
        _uiCompressFontEndRow(c);
    }
    while (c.length % 4) c.put(0);
    return c.length;
}

// Works from a bitmap font's sheet and takes the top four bits of alpha as the shade: 255 gives
// 15, 128 gives 8 and 15 gives 0. With a null output it returns the length needed; 0 means
// failure.
int32_t UiCompressFontEncodeGlyph(UiFont* font, char character, uint8_t* output) {
    if (!font || font->nType != uiFONTBITMAP) return 0;
    const int32_t width = UiFontGetCharWidth(font, character), height = font->nHeight;
    BaRaster* sheet = UiFontGetRaster(font);
    if (width <= 0 || height <= 0 || !sheet) return 0;
    BaRaster* view = BaRasterCreate(0, 0, 0, 0);
    BaImage* image = BaImageCreate(width, height, 32);
    int32_t length = 0;
    const BaRect cell{UiFontGetCharX(font, character), UiFontGetCharY(font, character), width, height};
    if (view && image && BaImageCreatePixels(image) && BaRasterShareRegion(view, sheet, &cell) &&
        BaImageCopyFromRaster(image, view, 0)) {
        std::vector<uint8_t> shades(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
            for (int32_t x = 0; x < width; ++x) shades[size_t(y) * size_t(width) + size_t(x)] = row[x].alpha >> 4;
        }
        length = _uiCompressFontEncodeShades(shades.data(), width, height, output);
    }
    if (image) BaImageDestroy(image);
    if (view) BaRasterDestroy(view);
    return length;
}
