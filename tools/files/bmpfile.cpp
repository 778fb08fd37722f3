/*
 * Builds a whole BMP file in memory, header first and then the rows, and hands it to the stream in
 * a single write. Input that is refused therefore leaves the stream untouched.
 */
#include "tools/files/bmpfile.h"

#include <cstdint>
#include <vector>

#include "engine/images/images.h"
#include "engine/streams/streams.h"

namespace {

// Low byte first, as BMP wants: 0x1234 becomes 34 12, whatever the host's own order.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

int KtBmpWrite(BaStream* stream, const BaImage* image) {
    if (!stream || !image || image->depth != 32 || !image->pixels || image->width <= 0 || image->height <= 0)
        return 0;
    const uint32_t width = uint32_t(image->width), height = uint32_t(image->height);
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, 18 after adding 3, and 16 once
    // the low bits are cleared.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * height;
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + pixelBytes);  // file size
    put32(out, 0);                // reserved
    put32(out, 54);               // offset of the pixels
    put32(out, 40);               // information header size
    put32(out, width);
    put32(out, height);  // positive: rows from the bottom
    put16(out, 1);       // planes
    put16(out, 24);      // bits per pixel
    put32(out, 0);       // no compression
    put32(out, pixelBytes);
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);  // colours used
    put32(out, 0);  // important colours
    // The test comes before the decrement, so the body sees height - 1 down to 0 and the unsigned
    // counter is never compared after wrapping.
    for (uint32_t y = height; y-- > 0;) {
        // The source is stepped by the image's own stride, which is unrelated to rowBytes.
        const auto* row = reinterpret_cast<const BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(row[x].blue);
            out.push_back(row[x].green);
            out.push_back(row[x].red);
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return BaStreamWrite(stream, out.data(), uint32_t(out.size()));
}
