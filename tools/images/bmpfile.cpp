/*
 * Builds a whole BMP file in memory and then hands it to a stream in one write. KtBmpBytes checks
 * the picture and lays down the headers, the palette if there is one and the rows; KtBmpWrite
 * takes its empty result as a refusal, and KtBmpWriteFile adds the opening and closing. Numbers go
 * through le16 and le32, so the bytes do not depend on the machine's byte order.
 */
#include "tools/images/bmpfile.h"

#include <cstdint>
#include <vector>

#include "engine/images/images.h"
#include "engine/streams/streams.h"

namespace {

void le16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void le32(std::vector<uint8_t>& b, uint32_t v) {
    le16(b, v);
    le16(b, v >> 16);
}

}  // namespace

std::vector<uint8_t> KtBmpBytes(const BaImage* image) {
    if (!image || !image->pixels || (image->depth != 8 && image->depth != 32)) return {};
    if (image->depth == 8 && !image->palette) return {};
    if (image->width < 1 || image->height < 1) return {};
    const uint32_t bits = image->depth == 8 ? 8 : 24;
    // Rows are padded to a multiple of four bytes: 65 pixels at 24 bits take 195 bytes, stored as
    // 196.
    const uint32_t rowBytes = (uint32_t(image->width) * bits / 8 + 3) & ~3u;
    const uint32_t paletteBytes = image->depth == 8 ? 256 * 4 : 0;
    // The two headers take 14 and 40 bytes, so the pixels start at 54, or at 1078 after a palette
    // of 1024.
    const uint32_t offset = 14 + 40 + paletteBytes;
    const uint32_t dataBytes = rowBytes * uint32_t(image->height);

    std::vector<uint8_t> b;
    b.reserve(offset + dataBytes);
    b.push_back('B');
    b.push_back('M');
    le32(b, offset + dataBytes);
    le32(b, 0);
    le32(b, offset);
    le32(b, 40);
    le32(b, uint32_t(image->width));
    le32(b, uint32_t(image->height));  // positive: bottom row first
    le16(b, 1);
    le16(b, bits);
    le32(b, 0);  // no compression
    le32(b, dataBytes);
    le32(b, 2835);  // 72 dots per inch
    le32(b, 2835);
    le32(b, image->depth == 8 ? 256 : 0);
    le32(b, 0);
    if (image->depth == 8)
        for (int32_t i = 0; i < 256; ++i) {
            const BaColour& c = image->palette[i];
            b.push_back(c.blue);
            b.push_back(c.green);
            b.push_back(c.red);
            b.push_back(0);
        }
    for (int32_t y = image->height - 1; y >= 0; --y) {
        const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
        // Remembered so that the padding is counted from this row's first byte and not from the
        // file's.
        const size_t start = b.size();
        for (int32_t x = 0; x < image->width; ++x) {
            if (image->depth == 8) {
                b.push_back(row[x]);
            } else {
                const BaColour* c = reinterpret_cast<const BaColour*>(row) + x;
                b.push_back(c->blue);
                b.push_back(c->green);
                b.push_back(c->red);
            }
        }
        while (b.size() - start < rowBytes) b.push_back(0);
    }
    return b;
}

int KtBmpWrite(BaStream* stream, const BaImage* image) {
    if (!stream) return 0;
    const std::vector<uint8_t> b = KtBmpBytes(image);
    return !b.empty() && BaStreamWrite(stream, b.data(), uint32_t(b.size())) ? 1 : 0;
}

int KtBmpWriteFile(const char* name, const BaImage* image) {
    if (!name) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    if (!stream) return 0;
    const int written = KtBmpWrite(stream, image);
    // Closed even after a failed write, so the stream is not left open; a failed close also makes
    // the result 0.
    const int closed = BaStreamClose(stream, nullptr);
    return written && closed ? 1 : 0;
}
