/*
 * Creates, reads, copies, recolours and resamples pictures held as rows of 8-bit palette indices
 * or 32-bit colours. BaImageOpen has to come first, since records are taken from its pool; pixels
 * and palette share one separate block, and a flag in the record tells whether the image must free
 * it. A read joins the search path to the name, opens a stream, chooses a format by the first four
 * bytes and passes the stream on to that format's reader. The pool, the search path and the gamma
 * table are shared by the whole module.
 */
#include "engine/images/images.h"

#include <cmath>
#include <cstring>

#include "engine/images/image_files.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

namespace {

constexpr size_t kPathSize = 256;  // 255 characters and the terminating zero
// A palette has 256 entries whatever the picture uses, so no 8-bit index can fall outside it.
constexpr size_t kPaletteBytes = 256 * sizeof(BaColour);

// Null while the module is closed, and BaImageCreate then refuses.
BaPool* imagePool = nullptr;
char searchPath[kPathSize] = "";

// The array is wrapped in a struct because a function cannot return a bare array.
struct ByteTable {
    uint8_t entries[256];
};

constexpr ByteTable identityTable() {
    ByteTable table{};
    for (int i = 0; i < 256; ++i) table.entries[i] = uint8_t(i);
    return table;
}

ByteTable gammaTable = identityTable();  // identity until the gamma is set

int32_t bytesPerPixel(int32_t depth) { return depth == 8 ? 1 : 4; }

// Rows are padded to a multiple of four bytes: width 5 at depth 8 gives 8, width 7 at depth 32
// gives 28.
int64_t strideFor(int32_t width, int32_t depth) {
    return (int64_t(width) * bytesPerPixel(depth) + 3) & ~int64_t(3);
}

// Frees the pixels alone, as the record goes with the pool. Pixels that the image does not own are
// left to their owner.
void freeLeftOver(void* element, void*) {
    auto* image = static_cast<BaImage*>(element);
    if (image->flags & baIMAGEOWNPIXELS) BaMemoryFree(image->pixels);
}

}  // namespace

// ---------------------------------------------------------------- module

int BaImageOpen() {
    // Opening again keeps the pool and its images, but still resets the path and the gamma.
    if (!imagePool) {
        imagePool = BaPoolCreate(sizeof(BaImage), baIMAGEPOOLBLOCK);
        if (!imagePool) return 0;
    }
    searchPath[0] = '\0';
    BaImageSetGamma(1.0f);
    return 1;
}

int BaImageClose() {
    if (imagePool) {
        // The pixels have to go before the pool, because their addresses are kept nowhere but in
        // its records. Image pointers still held by callers are invalid from here on.
        BaPoolForAllUsed(imagePool, freeLeftOver, nullptr);
        BaPoolDestroy(imagePool);
        imagePool = nullptr;
    }
    return 1;
}

// ---------------------------------------------------------------- records

int _baImageSizeFits(int64_t width, int64_t height) {
    // The product is formed only after both sides have passed their own limit, so a huge number
    // from a file is refused before it is multiplied.
    return width >= 1 && height >= 1 && width <= baIMAGEMAXSIDE && height <= baIMAGEMAXSIDE &&
           width * height <= baIMAGEMAXPIXELS;
}

BaImage* BaImageCreate(int32_t width, int32_t height, int32_t depth) {
    if (depth != 8 && depth != 32) return nullptr;
    if (!_baImageSizeFits(width, height) || !imagePool) return nullptr;
    auto* image = static_cast<BaImage*>(BaPoolAlloc(imagePool));
    if (!image) return nullptr;
    // Each field is set here because nothing shows the pool's memory to be cleared. With null
    // pixels and stride 0, _baImageHasRows refuses the image until it is given rows.
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->pixels = nullptr;
    image->palette = nullptr;
    return image;
}

int BaImageCreatePixels(BaImage* image) {
    // An image that has pixels already, owned or not, is refused; a new block would overwrite the
    // pointer to the old one.
    if (!image || image->pixels || (image->flags & baIMAGEOWNPIXELS)) return 0;
    if (image->depth != 8 && image->depth != 32) return 0;
    if (!_baImageSizeFits(image->width, image->height)) return 0;
    const int64_t stride = strideFor(image->width, image->depth);
    const int64_t rows = stride * image->height;
    // The palette lies directly behind the rows. A 5 by 3 image of depth 8 has 3 * 8 = 24 bytes of
    // rows, so its palette starts at byte 24.
    const int64_t total = rows + (image->depth == 8 ? int64_t(kPaletteBytes) : 0);
    auto* block = static_cast<uint8_t*>(BaMemoryAllocate(size_t(total)));
    if (!block) return 0;
    // The record changes only once the block exists, so a failed call leaves it as it was.
    image->stride = int32_t(stride);
    image->pixels = block;
    image->palette = image->depth == 8 ? reinterpret_cast<BaColour*>(block + rows) : nullptr;
    image->flags |= baIMAGEOWNPIXELS;
    return 1;
}

int BaImageDestroyPixels(BaImage* image) {
    if (!image || !(image->flags & baIMAGEOWNPIXELS)) return 0;
    // This frees the palette as well, since it is part of the block; that is why both pointers are
    // cleared.
    BaMemoryFree(image->pixels);
    image->pixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~uint32_t(baIMAGEOWNPIXELS);
    return 1;
}

int BaImageDestroy(BaImage* image) {
    if (!image || !imagePool) return 0;
    if (image->flags & baIMAGEOWNPIXELS) BaImageDestroyPixels(image);
    BaPoolFree(imagePool, image);
    return 1;
}

int BaImageGetSize(const BaImage* image, int32_t* width, int32_t* height, int32_t* depth) {
    if (!image) return 0;
    if (width) *width = image->width;
    if (height) *height = image->height;
    if (depth) *depth = image->depth;
    return 1;
}

int _baImageHasRows(const BaImage* image) {
    // The stride may be larger than the row but not smaller. The palette is not looked at, so
    // callers that need one test for it themselves.
    return image && image->pixels && (image->depth == 8 || image->depth == 32) && image->width >= 1 &&
           image->height >= 1 && int64_t(image->stride) >= int64_t(image->width) * bytesPerPixel(image->depth);
}

BaImage* _baImageCreateCleared(int32_t width, int32_t height, int32_t depth) {
    BaImage* image = BaImageCreate(width, height, depth);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    // The palette follows the rows without a gap, so one memset covers both.
    size_t bytes = size_t(image->stride) * size_t(height);
    if (image->palette) bytes += kPaletteBytes;
    std::memset(image->pixels, 0, bytes);
    return image;
}

int BaImageCopy(BaImage* destination, const BaImage* source) {
    if (!_baImageHasRows(destination) || !_baImageHasRows(source)) return 0;
    if (destination->width != source->width || destination->height != source->height) return 0;
    const int32_t width = source->width;
    if (destination->depth == source->depth) {
        // Without a palette on both sides only the indices are copied, and they then take their
        // colours from whatever palette the destination has.
        if (source->depth == 8 && source->palette && destination->palette)
            std::memmove(destination->palette, source->palette, kPaletteBytes);
        // Rows are copied one at a time without their padding, because the two strides may differ.
        const size_t rowBytes = size_t(width) * size_t(bytesPerPixel(source->depth));
        for (int32_t y = 0; y < source->height; ++y)
            std::memmove(destination->pixels + size_t(y) * size_t(destination->stride),
                         source->pixels + size_t(y) * size_t(source->stride), rowBytes);
        return 1;
    }
    // The one conversion is from indices to colours; 32 bits to 8 is refused.
    if (destination->depth != 32 || source->depth != 8 || !source->palette) return 0;
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = source->pixels + size_t(y) * size_t(source->stride);
        uint8_t* out = destination->pixels + size_t(y) * size_t(destination->stride);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(out + size_t(x) * 4, &source->palette[in[x]], 4);
    }
    return 1;
}

// ---------------------------------------------------------------- files

int BaImageSetPath(const char* folder) {
    if (!folder) return 0;
    const size_t length = strnlen(folder, kPathSize);
    if (length >= kPathSize) return 0;
    // No separator is added when names are joined, so the folder has to end with its own. One that
    // is too long leaves the old path in place.
    std::memcpy(searchPath, folder, length + 1);
    return 1;
}

const char* BaImageGetPath() { return searchPath; }

BaImage* BaImageReadStream(BaStream* stream) {
    if (!stream) return nullptr;
    uint8_t first[4];
    if (!BaStreamRead(stream, first, 4)) return nullptr;
    // Comparing single bytes gives the same answer on hosts of either byte order.
    if (first[0] == 0x59 && first[1] == 0xA6 && first[2] == 0x6A && first[3] == 0x95)
        return _baImageReadSunRaster(stream);
    if (first[0] == 'B' && first[1] == 'M') return _baImageReadBmp(stream);
    return nullptr;
}

BaImage* BaImageRead(const char* name) {
    if (!name) return nullptr;
    const size_t pathLength = std::strlen(searchPath);
    const size_t nameLength = strnlen(name, kPathSize);
    // Path and name may have 255 characters together: a path of 200 leaves 55 for the name.
    // strnlen stops at 256, which is already enough to refuse.
    if (pathLength + nameLength >= kPathSize) return nullptr;
    char fullName[kPathSize];
    std::memcpy(fullName, searchPath, pathLength);
    std::memcpy(fullName + pathLength, name, nameLength + 1);

    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fullName);
    if (!stream) return nullptr;
    BaImage* image = BaImageReadStream(stream);
    BaStreamClose(stream, nullptr);
    return image;
}

BaImage* BaImageReadMasked(const char* name, const char* maskName) {
    BaImage* image = BaImageRead(name);
    // Returns the image unmasked when no mask is named, and null when the image itself could not
    // be read.
    if (!image || !maskName || !*maskName) return image;
    BaImage* mask = BaImageRead(maskName);
    if (!mask) {
        BaImageDestroy(image);
        return nullptr;
    }
    // This has to come first: it writes each colour's brightness into the mask's alpha, which is
    // what BaImageSetAlphaFromMask reads.
    BaImageMaskFromBrightness(mask);
    const int masked = BaImageSetAlphaFromMask(image, mask);
    BaImageDestroy(mask);
    if (!masked) {
        BaImageDestroy(image);
        return nullptr;
    }
    return image;
}

int BaImageUnpackRow(BaImage* image, int32_t row, const uint8_t* bytes, int32_t bits, uint32_t order) {
    // The length of `bytes` cannot be checked here. The caller must supply a full row, for example
    // 3 bytes for 17 pixels of one bit.
    if (!_baImageHasRows(image) || !bytes || row < 0 || row >= image->height) return 0;
    const int32_t width = image->width;
    uint8_t* out = image->pixels + size_t(row) * size_t(image->stride);

    if (bits == 1 || bits == 4 || bits == 8) {
        // Indices can go into a 32-bit image only if the caller has lent it a palette, as
        // BaImageCreatePixels gives it none.
        if (image->depth != 8 && !(image->depth == 32 && image->palette)) return 0;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t index;
            // The leftmost pixel is in the highest bits. At one bit, x = 10 takes byte 1 and
            // shifts it by 5; at four bits, even pixels take the upper half.
            if (bits == 1)
                index = (bytes[x >> 3] >> (7 - (x & 7))) & 1;
            else if (bits == 4)
                index = (x & 1) ? (bytes[x >> 1] & 0x0F) : (bytes[x >> 1] >> 4);
            else
                index = bytes[x];
            if (image->depth == 8)
                out[x] = index;
            else
                std::memcpy(out + size_t(x) * 4, &image->palette[index], 4);
        }
        return 1;
    }
    if (image->depth != 32) return 0;

    const bool rgb = (order & baIMAGEROWRGB) != 0;
    for (int32_t x = 0; x < width; ++x) {
        BaColour c{0, 0, 0, 255};
        if (bits == 15 || bits == 16) {
            const uint32_t w = uint32_t(bytes[2 * x]) | (uint32_t(bytes[2 * x + 1]) << 8);
            // 15 bits are 5-5-5 and 16 bits 5-6-5. The shifts leave each value at the top of its
            // byte with zeros below, so full red becomes 248, not 255.
            if (bits == 15) {
                c.red = uint8_t((w >> 7) & 0xF8);
                c.green = uint8_t((w >> 2) & 0xF8);
            } else {
                c.red = uint8_t((w >> 8) & 0xF8);
                c.green = uint8_t((w >> 3) & 0xFC);
            }
            c.blue = uint8_t((w & 31) * 8);
        } else if (bits == 24 || bits == 32) {
            const uint8_t* p = bits == 24 ? bytes + size_t(x) * 3 : bytes + size_t(x) * 4;
            // Skips a leading pad byte. The fourth byte is never used as alpha, which stays 255.
            if (bits == 32 && (order & baIMAGEROWPADFIRST)) ++p;
            c.red = rgb ? p[0] : p[2];
            c.green = p[1];
            c.blue = rgb ? p[2] : p[0];
        } else {
            // An unknown bit count ends at the first pixel, before anything is written.
            return 0;
        }
        std::memcpy(out + size_t(x) * 4, &c, 4);
    }
    return 1;
}

// ---------------------------------------------------------------- colour

int BaImageMaskFromBrightness(BaImage* image) {
    if (!image) return 0;
    // Alpha becomes the largest of the three channels: (10, 200, 30) gets 200.
    auto brightest = [](BaColour* c) {
        uint8_t m = c->red > c->green ? c->red : c->green;
        c->alpha = m > c->blue ? m : c->blue;
    };
    if (image->depth == 8 && image->palette) {
        for (int i = 0; i < 256; ++i) brightest(&image->palette[i]);
    } else if (image->depth == 32 && _baImageHasRows(image)) {
        for (int32_t y = 0; y < image->height; ++y) {
            auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
            for (int32_t x = 0; x < image->width; ++x) brightest(&row[x]);
        }
    }
    return 1;
}

int BaImageSetAlphaFromMask(BaImage* image, const BaImage* mask) {
    if (!_baImageHasRows(image) || !_baImageHasRows(mask)) return 0;
    if (image->width != mask->width || image->height != mask->height) return 0;
    if (mask->depth == 8 ? !mask->palette : mask->depth != 32) return 0;
    if (image->depth == 8 ? !image->palette : image->depth != 32) return 0;

    auto maskAlpha = [mask](int32_t x, int32_t y) -> uint8_t {
        const uint8_t* row = mask->pixels + size_t(y) * size_t(mask->stride);
        return mask->depth == 8 ? mask->palette[row[x]].alpha : row[size_t(x) * 4 + 3];
    };
    // Index 0 is given up to mean transparent, so pixels that already used it vanish too.
    if (image->depth == 8) image->palette[0] = BaColour{0, 0, 0, 0};
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t alpha = maskAlpha(x, y);
            if (image->depth == 8) {
                // A palette image has no alpha for each pixel, so the mask is cut at the middle:
                // 127 hides the pixel, 128 keeps it.
                if (alpha < 128) row[x] = 0;
            } else {
                row[size_t(x) * 4 + 3] = alpha;
            }
        }
    }
    return 1;
}

int BaImageSetGamma(float gamma) {
    // Zero is set apart because pow(0, 0) is 1, which would turn black into white.
    gammaTable.entries[0] = 0;
    for (int i = 1; i < 256; ++i) {
        // The added 0.5 rounds to nearest. With gamma 0.5, entry 64 gives about 128.2 and is
        // stored as 128; with gamma 1 each entry maps to itself.
        const double v = 255.0 * std::pow(double(i) / 255.0, double(gamma)) + 0.5;
        // A gamma below zero (or not a number) would leave the byte range.
        gammaTable.entries[i] = !(v >= 0.0) ? 0 : v >= 255.0 ? 255 : uint8_t(v);
    }
    return 1;
}

int BaImageApplyTable(BaImage* image, const uint8_t* table) {
    if (!image || !table) return 0;
    // Alpha is left alone. The table needs 256 entries, one for each byte value.
    auto map = [table](BaColour* c) {
        c->red = table[c->red];
        c->green = table[c->green];
        c->blue = table[c->blue];
    };
    // For depth 8 the palette is changed and the indices stay, so other images that use the same
    // palette change with it.
    if (image->depth == 8) {
        if (image->palette)
            for (int i = 0; i < 256; ++i) map(&image->palette[i]);
    } else if (_baImageHasRows(image)) {
        for (int32_t y = 0; y < image->height; ++y) {
            auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
            for (int32_t x = 0; x < image->width; ++x) map(&row[x]);
        }
    }
    return 1;
}

// Works on the stored colours, so a second call applies the curve again on top of the first.
int BaImageApplyGamma(BaImage* image) { return BaImageApplyTable(image, gammaTable.entries); }

// ---------------------------------------------------------------- resampling

namespace {

struct Channels {
    float c[4];
};

// The area-weighted average of the span from..to (16.16 positions, to >= from)
// over `count` samples, each fetched by index.
template <typename Fetch>
Channels spanAverage(int64_t from, int64_t to, int32_t count, Fetch fetch) {
    int32_t first = int32_t(from >> 16);
    int32_t last = int32_t(to >> 16);
    if (first > count - 1) first = count - 1;
    if (last > count - 1) last = count - 1;
    // A span inside one sample needs no weights. This also catches from == to, which would divide
    // by zero below.
    if (first == last) return fetch(first);

    Channels sum{{0, 0, 0, 0}};
    auto add = [&sum](const Channels& v, float weight) {
        for (int k = 0; k < 4; ++k) sum.c[k] += v.c[k] * weight;
    };
    // The end samples count by the part covered. A span from 0.5 to 2.25 weighs samples 0, 1 and 2
    // by 0.5, 1 and 0.25, and the sum is divided by 1.75.
    add(fetch(first), float((int64_t(first + 1) << 16) - from) / 65536.0f);
    for (int32_t p = first + 1; p < last; ++p) add(fetch(p), 1.0f);
    add(fetch(last), float(to - (int64_t(last) << 16)) / 65536.0f);
    const float span = float(to - from) / 65536.0f;
    for (int k = 0; k < 4; ++k) sum.c[k] /= span;
    return sum;
}

}  // namespace

BaImage* BaImageResample(const BaImage* image, int32_t width, int32_t height) {
    if (!_baImageHasRows(image)) return nullptr;
    BaImage* result = _baImageCreateCleared(width, height, 32);
    if (!result) return nullptr;

    const BaImage* source = image;
    BaImage* temporary = nullptr;
    // Indices cannot be averaged, so they are turned into colours first. An 8-bit image without a
    // palette fails in BaImageCopy.
    if (image->depth == 8) {
        temporary = _baImageCreateCleared(image->width, image->height, 32);
        if (!temporary || !BaImageCopy(temporary, image)) {
            if (temporary) BaImageDestroy(temporary);
            BaImageDestroy(result);
            return nullptr;
        }
        source = temporary;
    }

    const int32_t sourceWidth = source->width;
    const int32_t sourceHeight = source->height;
    // Source pixels for each result pixel, in 16.16: from 3 to 2 pixels the step is 1.5, or 98304.
    const int64_t xStep = BaFloatToInt(float(sourceWidth) / float(width) * 65536.0f);
    const int64_t yStep = BaFloatToInt(float(sourceHeight) / float(height) * 65536.0f);

    for (int32_t j = 0; j < height; ++j) {
        const int64_t y0 = j * yStep;
        // The end is one unit short of the next start. At equal sizes the span is 0 to 65535,
        // within one sample, so that pixel is not mixed with its neighbour.
        const int64_t y1 = y0 + yStep - 1;
        uint8_t* out = result->pixels + size_t(j) * size_t(result->stride);
        for (int32_t i = 0; i < width; ++i) {
            const int64_t x0 = i * xStep;
            const int64_t x1 = x0 + xStep - 1;
            // Serves as the fetch of the outer average: each row is averaged across x, then those
            // results are averaged down y.
            auto rowAverage = [&](int32_t y) {
                const uint8_t* row = source->pixels + size_t(y) * size_t(source->stride);
                return spanAverage(x0, x1, sourceWidth, [row](int32_t x) {
                    const uint8_t* p = row + size_t(x) * 4;
                    return Channels{{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f}};
                });
            };
            const Channels value = spanAverage(y0, y1, sourceHeight, rowAverage);
            for (int k = 0; k < 4; ++k) {
                const int32_t v = BaFloatToInt(value.c[k] * 255.0f + 1.0f / 512.0f);
                // Rounding can carry a sum outside the byte range, where the cast alone would wrap
                // 256 to 0.
                out[size_t(i) * 4 + size_t(k)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    // `source` may point at this copy, so it is released only after the last row.
    if (temporary) BaImageDestroy(temporary);
    return result;
}
