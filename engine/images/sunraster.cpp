// Sun raster files: reading depths 1, 4, 8, 24 and 32 of types old (0),
// standard (1), byte-encoded (2) and RGB (3); writing depth 8 images with a
// colour map and depth 32 images as 24 bits.

#include <cstring>

#include "engine/images/image_files.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

namespace {

constexpr uint8_t kMagic[4] = {0x59, 0xA6, 0x6A, 0x95};

enum Type : uint32_t {
    kTypeOld = 0,
    kTypeStandard = 1,
    kTypeByteEncoded = 2,
    kTypeRgb = 3,
};

enum MapType : uint32_t {
    kMapNone = 0,
    kMapEqualPlanes = 1,
    kMapRaw = 2,
};

constexpr uint8_t kRunFlag = 0x80;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint64_t rowBytesFor(uint64_t width, uint64_t depth) { return ((width * depth + 7) / 8 + 1) & ~uint64_t(1); }

// Reads the first `kept` bytes of a field of `length` bytes and skips the rest.
bool readPart(BaStream* stream, uint8_t* out, uint32_t kept, uint32_t length) {
    if (kept && !BaStreamRead(stream, out, kept)) return false;
    return length == kept || BaStreamSkip(stream, length - kept);
}

// Fills the palette from the colour map (at most 256 entries are kept;
// the rest of a longer map is skipped). Returns the entries set, or -1 when
// the file ends inside the map.
int32_t readColourMap(BaStream* stream, BaImage* image, uint32_t mapType, uint32_t mapLength) {
    const bool usable = image->depth == 8 && (mapType == kMapEqualPlanes || mapType == kMapRaw);
    if (!usable) return BaStreamSkip(stream, mapLength) ? 0 : -1;

    uint8_t planes[3][256];
    if (mapType == kMapEqualPlanes) {
        const uint32_t n = mapLength / 3;
        const uint32_t kept = n < 256 ? n : 256;
        for (auto& plane : planes)
            if (!readPart(stream, plane, kept, n)) return -1;
        if (mapLength > 3 * n && !BaStreamSkip(stream, mapLength - 3 * n)) return -1;
        for (uint32_t i = 0; i < kept; ++i) image->palette[i] = BaColour{planes[0][i], planes[1][i], planes[2][i], 255};
        return int32_t(kept);
    }
    const uint32_t kept = mapLength < 256 ? mapLength : 256;
    if (!readPart(stream, planes[0], kept, mapLength)) return -1;
    for (uint32_t i = 0; i < kept; ++i) image->palette[i] = BaColour{planes[0][i], planes[0][i], planes[0][i], 255};
    return int32_t(kept);
}

// The palette of a picture that has no colour map of its own: black on
// white for depth 1 (a set bit is black, as the format has it), grey ramps
// for depths 4 and 8.
void defaultPalette(BaImage* image, uint32_t depth) {
    if (depth == 1) {
        image->palette[0] = BaColour{255, 255, 255, 255};
        image->palette[1] = BaColour{0, 0, 0, 255};
    } else if (depth == 4) {
        for (int i = 0; i < 16; ++i) image->palette[i] = BaColour{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 255};
    } else {
        for (int i = 0; i < 256; ++i) image->palette[i] = BaColour{uint8_t(i), uint8_t(i), uint8_t(i), 255};
    }
}

// Byte-encoded rows: a byte other than 0x80 stands for itself; 0x80 0 is one
// 0x80; 0x80 n v is n + 1 copies of v. Each full file row is unpacked into
// the next image row; a run that passes the last row is cut there.
bool readByteEncoded(BaStream* stream, BaImage* image, uint8_t* row, uint32_t rowLength, int32_t bits) {
    uint32_t filled = 0;
    int32_t y = 0;
    auto put = [&](uint8_t value, uint32_t count) {
        while (count > 0 && y < image->height) {
            const uint32_t room = rowLength - filled;
            const uint32_t n = count < room ? count : room;
            std::memset(row + filled, value, n);
            filled += n;
            count -= n;
            if (filled == rowLength) {
                BaImageUnpackRow(image, y++, row, bits, baIMAGEROWPADFIRST);
                filled = 0;
            }
        }
    };
    while (y < image->height) {
        uint8_t b;
        if (!BaStreamRead(stream, &b, 1)) return false;
        if (b != kRunFlag) {
            put(b, 1);
            continue;
        }
        uint8_t n;
        if (!BaStreamRead(stream, &n, 1)) return false;
        if (n == 0) {
            put(kRunFlag, 1);
            continue;
        }
        uint8_t v;
        if (!BaStreamRead(stream, &v, 1)) return false;
        put(v, uint32_t(n) + 1);
    }
    return true;
}

}  // namespace

BaImage* _baImageReadSunRaster(BaStream* stream) {
    uint8_t header[28];  // the seven words after the magic number
    if (!BaStreamRead(stream, header, sizeof header)) return nullptr;
    const uint32_t width = be32(header);
    const uint32_t height = be32(header + 4);
    const uint32_t depth = be32(header + 8);
    const uint32_t type = be32(header + 16);
    const uint32_t mapType = be32(header + 20);
    const uint32_t mapLength = be32(header + 24);

    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return nullptr;
    if (type > kTypeRgb) return nullptr;
    if (!_baImageSizeFits(width, height)) return nullptr;

    BaImage* image = _baImageCreateCleared(int32_t(width), int32_t(height), depth <= 8 ? 8 : 32);
    if (!image) return nullptr;
    uint8_t* row = nullptr;
    auto fail = [&]() -> BaImage* {
        BaMemoryFree(row);
        BaImageDestroy(image);
        return nullptr;
    };

    int32_t entries = 0;
    if (mapType != kMapNone && mapLength != 0) {
        entries = readColourMap(stream, image, mapType, mapLength);
        if (entries < 0) return fail();
    }
    if (image->depth == 8 && entries == 0) defaultPalette(image, depth);

    const uint32_t rowLength = uint32_t(rowBytesFor(width, depth));
    row = static_cast<uint8_t*>(BaMemoryAllocate(rowLength));
    if (!row) return fail();

    if (type == kTypeByteEncoded) {
        if (!readByteEncoded(stream, image, row, rowLength, int32_t(depth))) return fail();
    } else {
        const uint32_t order = baIMAGEROWPADFIRST | (type == kTypeRgb ? baIMAGEROWRGB : 0);
        for (int32_t y = 0; y < image->height; ++y) {
            if (!BaStreamRead(stream, row, rowLength)) return fail();
            BaImageUnpackRow(image, y, row, int32_t(depth), order);
        }
    }
    BaMemoryFree(row);
    return image;
}

int BaImageWrite(const BaImage* image, const char* name) {
    if (!_baImageHasRows(image) || !name) return 0;
    if (image->depth == 8 && !image->palette) return 0;
    if (!_baImageSizeFits(image->width, image->height)) return 0;

    const uint32_t fileDepth = image->depth == 8 ? 8 : 24;
    const uint32_t rowBytes = uint32_t(rowBytesFor(uint64_t(image->width), fileDepth));
    uint8_t header[32];
    std::memcpy(header, kMagic, 4);
    putBe32(header + 4, uint32_t(image->width));
    putBe32(header + 8, uint32_t(image->height));
    putBe32(header + 12, fileDepth);
    putBe32(header + 16, rowBytes * uint32_t(image->height));
    putBe32(header + 20, kTypeStandard);
    // A 24-bit file has no colour map, and says so: readers refuse a map
    // type without a map.
    putBe32(header + 24, image->depth == 8 ? kMapEqualPlanes : kMapNone);
    putBe32(header + 28, image->depth == 8 ? 768 : 0);

    auto* buffer = static_cast<uint8_t*>(BaMemoryAllocate(rowBytes));
    if (!buffer) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    if (!stream) {
        BaMemoryFree(buffer);
        return 0;
    }

    bool ok = BaStreamWrite(stream, header, sizeof header) == 1;
    if (ok && image->depth == 8) {
        uint8_t map[768];
        for (int i = 0; i < 256; ++i) {
            map[i] = image->palette[i].red;
            map[256 + i] = image->palette[i].green;
            map[512 + i] = image->palette[i].blue;
        }
        ok = BaStreamWrite(stream, map, sizeof map) == 1;
    }
    for (int32_t y = 0; ok && y < image->height; ++y) {
        const uint8_t* in = image->pixels + size_t(y) * size_t(image->stride);
        const size_t width = size_t(image->width);
        if (image->depth == 8) {
            // The row's own padding supplies the byte that evens an odd
            // width (a zero when the image's rows have no padding).
            std::memcpy(buffer, in, width);
            if (rowBytes > width) buffer[width] = size_t(image->stride) > width ? in[width] : 0;
            ok = BaStreamWrite(stream, buffer, rowBytes) == 1;
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            buffer[3 * x] = in[4 * x + 2];
            buffer[3 * x + 1] = in[4 * x + 1];
            buffer[3 * x + 2] = in[4 * x];
        }
        if (rowBytes > 3 * width) buffer[3 * width] = buffer[3 * width - 3];
        ok = BaStreamWrite(stream, buffer, rowBytes) == 1;
    }
    const bool closed = BaStreamClose(stream, nullptr) == 1;
    BaMemoryFree(buffer);
    return ok && closed ? 1 : 0;
}
