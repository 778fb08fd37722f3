// Fonts: the first byte picks the reader. 0: the input is a chunk file
// searched for its 'FONT' chunk; a block read must hold glyphs within its
// limits, every glyph decodes within its width x height (ASan watches the
// buffers) and writes back to a chunk of the size it claims. 1: the input
// is a glyph sheet (width, height, then 32-bit pixels, repeated to fill)
// with a character string; every cell the scan finds lies inside the sheet.
#include "fuzz/fuzz_common.h"
#include "engine/chunks/chunks.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "ui/fonts/fonts.h"

#include <cstring>
#include <vector>

// The UI's diagnostics and pictures are not part of these readers.
void PiDebugPrint(const char*) {}
void _piDebugPrintf(const char*, ...) {}
BaImage* UiImageRead(const char*) { return nullptr; }
void UiImageDestroy(BaImage** image) {
    if (image && *image) BaImageDestroy(*image);
    if (image) *image = nullptr;
}

namespace {

void Chunk(const uint8_t* data, size_t size) {
    BaStream* stream = kvfuzz::OpenMemory(data, size);
    if (!stream) return;
    UiCompressFontData* font = nullptr;
    if (BaChunkFind(stream, uiCHUNKFONT) && BaChunkRead(stream, uiCHUNKFONT, &font, 0) != 1) font = nullptr;
    BaStreamClose(stream, nullptr);
    if (!font) return;
    if (font->nCount < 0 || font->nCount > 256 || font->nHeight < 1 || font->nHeight > uiCOMPRESSFONTMAXSIDE)
        __builtin_trap();
    const BaColour fg{255, 255, 255, 255}, bg{0, 0, 0, 0};
    UiFont* made = UiCompressFontCreate(font, &fg, &bg);
    for (int32_t c = 0; c < font->nCount; ++c) {
        const UiCompressFontGlyph* glyph = font->glyphs[c];
        if (!glyph) continue;
        if (glyph->nWidth < 0 || glyph->nWidth > uiCOMPRESSFONTMAXSIDE || glyph->nBytes < 0) __builtin_trap();
        std::vector<uint8_t> shades(size_t(glyph->nWidth) * size_t(font->nHeight));
        _uiCompressFontDecodeShades(glyph, font->nHeight, shades.data());
        if (BaImage* image = UiFontGetCharImage(made, char(c))) BaImageDestroy(image);
    }
    UiFontDestroy(&made);
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (BaChunkWrite(out, uiCHUNKFONT, font, 0) != 1) __builtin_trap();
    BaMemoryDescriptor written{};
    if (BaStreamClose(out, &written) != 1) __builtin_trap();
    if (written.size != BaChunkGetSize(uiCHUNKFONT, font, 0)) __builtin_trap();
    BaMemoryFree(written.buffer);
    UiCompressFontDataFree(font);
}

void Sheet(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const int32_t w = data[0] % 96 + 1, h = data[1] % 48 + 1;
    const size_t length = data[2];
    data += 3;
    size -= 3;
    const std::string characters(reinterpret_cast<const char*>(data), std::min(length, size));
    data += characters.size();
    size -= characters.size();
    if (size < 4) return;
    BaImage* image = BaImageCreate(w, h, 32);
    if (!image || !BaImageCreatePixels(image)) {
        if (image) BaImageDestroy(image);
        return;
    }
    // A few colours chosen by the bytes, so that separators repeat.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t b = data[size_t(y * w + x) % size] & 3;
            reinterpret_cast<BaColour*>(image->pixels + y * image->stride)[x] = BaColour{uint8_t(b * 80), 0, 0, 255};
        }
    UiFontCell cells[256] = {};
    const std::string terminated = characters.c_str();
    const int32_t height = _uiFontScanSheet(image, terminated.c_str(), cells);
    if (height < 0 || height >= h) __builtin_trap();
    for (const UiFontCell& c : cells) {
        if (c.width == 0) continue;
        if (c.width < 0 || c.x < 1 || c.y < 1 || c.x + c.width > w || c.y + height > h) __builtin_trap();
    }
    BaImageDestroy(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    static bool open = UiCompressFontOpen() == 1;
    if (!open || size < 1) return 0;
    if (data[0] == 0)
        Chunk(data + 1, size - 1);
    else
        Sheet(data + 1, size - 1);
    return 0;
}
