// Test support for the image module: the module opened over the default
// file system, files built byte by byte, pixels read out as colours, and
// netpbm pictures read and written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// The image module and what it stands on, opened for each test.
struct ImageTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        ASSERT_EQ(BaImageOpen(), 1);
    }
    void TearDown() override {
        BaImageClose();
        _baStreamClose();
        _baFileSystemClose();
    }
};

inline void le16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
    le16(b, v);
    le16(b, v >> 16);
}
inline void be32(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Reads an image from bytes in memory.
inline BaImage* readBytes(const Bytes& bytes) {
    BaMemoryDescriptor d{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    if (!s) return nullptr;
    BaImage* image = BaImageReadStream(s);
    BaStreamClose(s, nullptr);
    return image;
}

// A BMP file: the 14-byte file header, then a header of `headerSize` bytes
// (12: core fields; otherwise the 40-byte fields padded with zeros), the
// palette entries given (3 or 4 bytes each as stored), then the pixel data.
// dataOffset 0 puts the pixel data right after the palette. A header size
// or data offset beyond what a test file holds is written as it stands,
// with no padding up to it.
struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint32_t headerSize = 40;
    Bytes palette;  // as stored
    Bytes data;
    uint32_t dataOffset = 0;
};

inline Bytes bmpFile(const BmpSpec& s) {
    Bytes header;
    if (s.headerSize == 12) {
        le16(header, uint16_t(s.width));
        le16(header, uint16_t(s.height));
        le16(header, 1);
        le16(header, s.bits);
    } else {
        le32(header, uint32_t(s.width));
        le32(header, uint32_t(s.height));
        le16(header, 1);
        le16(header, s.bits);
        le32(header, s.compression);
        le32(header, uint32_t(s.data.size()));
        le32(header, 2835);
        le32(header, 2835);
        le32(header, s.coloursUsed);
        le32(header, 0);
        while (header.size() + 4 < s.headerSize && header.size() < 1024) header.push_back(0);
    }
    const uint32_t offset = s.dataOffset ? s.dataOffset : uint32_t(14 + 4 + header.size() + s.palette.size());
    Bytes file = {'B', 'M'};
    le32(file, uint32_t(14 + 4 + header.size() + s.palette.size() + s.data.size()));
    le32(file, 0);
    le32(file, offset);
    le32(file, s.headerSize);
    append(file, header);
    append(file, s.palette);
    while (file.size() < offset && file.size() < 65536) file.push_back(0);
    append(file, s.data);
    return file;
}

// A Sun raster file: the 32-byte header, the map bytes, the pixel data.
struct SunSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 8;
    uint32_t type = 1;
    uint32_t mapType = 0;
    Bytes map;
    Bytes data;
    int64_t mapLength = -1;  // the header's map length; -1: the map's size
};

inline Bytes sunFile(const SunSpec& s) {
    Bytes file = {0x59, 0xA6, 0x6A, 0x95};
    be32(file, s.width);
    be32(file, s.height);
    be32(file, s.depth);
    be32(file, uint32_t(s.data.size()));
    be32(file, s.type);
    be32(file, s.mapType);
    be32(file, s.mapLength < 0 ? uint32_t(s.map.size()) : uint32_t(s.mapLength));
    append(file, s.map);
    append(file, s.data);
    return file;
}

// The colour of a pixel, through the palette for depth 8.
inline BaColour pixelAt(const BaImage* image, int32_t x, int32_t y) {
    const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
    if (image->depth == 8) return image->palette[row[x]];
    return BaColour{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

inline uint8_t indexAt(const BaImage* image, int32_t x, int32_t y) {
    return image->pixels[size_t(y) * size_t(image->stride) + size_t(x)];
}

// An RGB picture as netpbm holds it.
struct Rgb {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows from the top
    const uint8_t* at(int32_t x, int32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Reads a binary PPM (P6) of maxval 255 or below; samples are scaled to 0-255.
inline bool readPpm(const std::string& path, Rgb* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &out->width, &out->height, &maxval) == 3 &&
              std::fgetc(f) != EOF && maxval > 0 && maxval <= 255 && out->width > 0 && out->height > 0;
    if (ok) {
        out->rgb.resize(size_t(out->width) * size_t(out->height) * 3);
        ok = std::fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
        if (maxval != 255)
            for (auto& v : out->rgb) v = uint8_t((v * 255 + maxval / 2) / maxval);
    }
    std::fclose(f);
    return ok;
}

inline bool writePpm(const std::string& path, const Rgb& picture) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", picture.width, picture.height);
    const bool ok = std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), f) == picture.rgb.size();
    return std::fclose(f) == 0 && ok;
}

// Joins texts and numbers (appending piece by piece, which keeps release
// builds free of the compiler's false overlap warnings on string sums).
inline void catPiece(std::string& out, const std::string& s) { out += s; }
inline void catPiece(std::string& out, const char* s) { out += s; }
inline void catPiece(std::string& out, long long v) { out += std::to_string(v); }
template <typename... Pieces>
std::string cat(const Pieces&... pieces) {
    std::string out;
    (catPiece(out, pieces), ...);
    return out;
}

inline bool haveTool(const std::string& name) {
    return std::system(cat("command -v ", name, " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command (the test's own, on paths in its temp folder).
inline bool run(const std::string& command) { return std::system(cat("(", command, ") 2>/dev/null").c_str()) == 0; }

// Compares an image's colours with a reference picture; the text tells the
// first few differences.
inline std::string differences(const BaImage* image, const Rgb& reference) {
    if (image->width != reference.width || image->height != reference.height)
        return cat("size ", image->width, "x", image->height, " against ", reference.width, "x", reference.height);
    std::string text;
    int shown = 0;
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x) {
            const BaColour c = pixelAt(image, x, y);
            const uint8_t* r = reference.at(x, y);
            if (c.red == r[0] && c.green == r[1] && c.blue == r[2]) continue;
            if (shown++ < 4)
                text += cat("(", x, ",", y, "): ", c.red, " ", c.green, " ", c.blue, " against ", r[0], " ", r[1], " ",
                            r[2], "; ");
        }
    return shown ? cat(shown, " pixels differ: ", text) : std::string();
}

}  // namespace imagetest
