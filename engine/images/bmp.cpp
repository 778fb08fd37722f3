// BMP reader: core (12-byte) and info (40-byte and longer) headers; 1, 4, 8,
// 16 (5-5-5), 24 and 32 bits per pixel; uncompressed or 8-bit run-length
// rows; bottom-up rows, and top-down rows for uncompressed files.

#include <cstring>

#include "engine/images/image_files.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

enum Compression : uint32_t {
    kNone = 0,
    kRle8 = 1,
};

enum RleResult {
    kRleFailed,
    kRleRowEnd,
    kRlePictureEnd,
};

// Decodes one row of 8-bit run-length codes into row (width bytes, cleared
// by the caller). Runs and literals that pass the end of the row are
// dropped there; the codes are still read.
RleResult decodeRle8Row(BaStream* stream, uint8_t* row, int32_t width) {
    int32_t x = 0;
    for (;;) {
        uint8_t pair[2];
        if (!BaStreamRead(stream, pair, 2)) return kRleFailed;
        if (pair[0] > 0) {
            const int32_t count = pair[0] < width - x ? pair[0] : width - x;
            std::memset(row + x, pair[1], size_t(count));
            x += count;
            continue;
        }
        switch (pair[1]) {
            case 0: return kRleRowEnd;
            case 1: return kRlePictureEnd;
            case 2: return kRleFailed;  // position jumps are not supported
            default: {
                const uint32_t count = pair[1];
                uint8_t bytes[256];
                if (!BaStreamRead(stream, bytes, count + (count & 1))) return kRleFailed;
                const int32_t kept = int32_t(count) < width - x ? int32_t(count) : width - x;
                std::memcpy(row + x, bytes, size_t(kept));
                x += kept;
                break;
            }
        }
    }
}

}  // namespace

BaImage* _baImageReadBmp(BaStream* stream) {
    // Offsets 4-17: the rest of the file size, reserved, the offset of the
    // pixel data and the header size.
    uint8_t fileHeader[14];
    if (!BaStreamRead(stream, fileHeader, sizeof fileHeader)) return nullptr;
    const uint32_t dataOffset = le32(fileHeader + 6);
    const uint32_t headerSize = le32(fileHeader + 10);

    int64_t width, height;
    uint32_t bits, compression = kNone, coloursUsed = 0;
    if (headerSize == 12) {
        uint8_t core[8];
        if (!BaStreamRead(stream, core, sizeof core)) return nullptr;
        width = int16_t(le16(core));
        height = int16_t(le16(core + 2));
        bits = le16(core + 6);
    } else if (headerSize >= 40) {
        // The fields used lie in the first 40 bytes; later header versions
        // add fields that are skipped.
        uint8_t info[36];
        if (!BaStreamRead(stream, info, sizeof info)) return nullptr;
        width = int32_t(le32(info));
        height = int32_t(le32(info + 4));
        bits = le16(info + 10);
        compression = le32(info + 12);
        coloursUsed = le32(info + 28);
        if (headerSize > 40 && !BaStreamSkip(stream, headerSize - 40)) return nullptr;
    } else {
        return nullptr;
    }
    uint64_t position = 14 + uint64_t(headerSize);

    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    // A negative height marks rows stored from the top.
    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    if (!_baImageSizeFits(width, rows)) return nullptr;

    // 24-bit rows are read as stored whatever the compression field says.
    bool rle = false;
    if (bits != 24) {
        if (compression == kRle8 && bits == 8 && !topDown)
            rle = true;
        else if (compression != kNone)
            return nullptr;
    }

    // Only pictures of 8 bits or fewer have a palette; any colour table of
    // a deeper file is passed over with the skip to the pixel data.
    uint32_t paletteLength = 0, entrySize = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        paletteLength = coloursUsed >= 1 && coloursUsed <= most ? coloursUsed : most;
        // Right after the header, wherever it ends: three bytes an entry
        // after a core header, four after the longer ones.
        entrySize = headerSize == 12 ? 3 : 4;
    }

    BaImage* image = _baImageCreateCleared(int32_t(width), int32_t(rows), bits <= 8 ? 8 : 32);
    if (!image) return nullptr;
    uint8_t* row = nullptr;
    auto fail = [&]() -> BaImage* {
        BaMemoryFree(row);
        BaImageDestroy(image);
        return nullptr;
    };

    if (paletteLength) {
        uint8_t table[256 * 4];
        if (!BaStreamRead(stream, table, paletteLength * entrySize)) return fail();
        for (uint32_t i = 0; i < paletteLength; ++i) {
            const uint8_t* e = table + i * entrySize;
            image->palette[i] = BaColour{e[2], e[1], e[0], 255};
        }
        position += uint64_t(paletteLength) * entrySize;
    }

    if (dataOffset < position) return fail();
    if (dataOffset > position && !BaStreamSkip(stream, uint32_t(dataOffset - position))) return fail();

    const uint64_t rowLength = ((uint64_t(bits) * uint64_t(width) + 7) / 8 + 3) & ~uint64_t(3);
    row = static_cast<uint8_t*>(BaMemoryAllocate(size_t(rowLength)));
    if (!row) return fail();

    const int32_t unpackBits = bits == 16 ? 15 : int32_t(bits);  // 16-bit rows are 5-5-5
    const int32_t count = int32_t(rows);
    for (int32_t y = 0; y < count; ++y) {
        const int32_t target = topDown ? y : count - 1 - y;
        if (!rle) {
            if (!BaStreamRead(stream, row, uint32_t(rowLength))) return fail();
            BaImageUnpackRow(image, target, row, unpackBits, 0);
            continue;
        }
        std::memset(row, 0, size_t(rowLength));
        const RleResult result = decodeRle8Row(stream, row, int32_t(width));
        if (result == kRleFailed) return fail();
        BaImageUnpackRow(image, target, row, 8, 0);
        // An early end of the picture leaves the rows not reached cleared.
        if (result == kRlePictureEnd) break;
    }
    BaMemoryFree(row);
    return image;
}
