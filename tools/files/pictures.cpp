/*
 * Turns a depth 32 image into the bytes of a BMP file without using a stream. The size fields come
 * before the pixels, so the padded row length is worked out first and the rows must then add up to
 * it.
 */
#include "tools/files/pictures.h"

#include <cstddef>

#include "engine/images/images.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> KtBmpBytes(const BaImage* image) {
    std::vector<uint8_t> out;
    if (!image || image->depth != 32 || !image->pixels || image->width < 1 || image->height < 1) return out;
    // A width of 3 gives 9 bytes, rounded up to 12, so that row ends in 3 zero bytes.
    const uint32_t stride = (uint32_t(image->width) * 3u + 3u) & ~3u;
    const uint32_t pixels = stride * uint32_t(image->height);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54u + pixels);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, uint32_t(image->width));
    put32(out, uint32_t(image->height));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // uncompressed
    put32(out, pixels);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The counter is signed so that it can pass below 0 and end the loop after the top row.
    for (int32_t y = image->height - 1; y >= 0; --y) {
        // The image's stride finds the source row; the local `stride` is the file's.
        const auto* row = reinterpret_cast<const BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < image->width; ++x) {
            out.push_back(row[x].blue);
            out.push_back(row[x].green);
            out.push_back(row[x].red);
        }
        for (uint32_t pad = uint32_t(image->width) * 3u; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}
