// Test support: 565 images to and from files, for looking at and for
// comparing with committed expected images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hrtest {

// pixels must hold width * height values, row after row: WritePng indexes it by the two sizes,
// while WritePpm writes however many values the vector has.
struct Image565 {
    int32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;  // rows without padding
};

// Binary PPM (P6), 8 bits per channel widened from 565; read back to 565
// by cutting each channel, which gives the 565 values written. PNG is
// written without compression (stored deflate blocks), for viewing.

inline void Expand565(uint16_t p, int& r, int& g, int& b) {
    // The top bits are repeated in the low ones so that full intensity reaches 255: 31 gives 248 |
    // 7 = 255, and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
    const int r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    r = (r5 << 3) | (r5 >> 2);
    g = (g6 << 2) | (g6 >> 4);
    b = (b5 << 3) | (b5 >> 2);
}

inline bool WritePpm(const std::string& path, const Image565& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    for (uint16_t p : image.pixels) {
        int r, g, b;
        Expand565(p, r, g, b);
        const unsigned char rgb[3] = {(unsigned char)r, (unsigned char)g, (unsigned char)b};
        std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0;
}

// The image is left alone when the file or its header is refused, but a file that ends early
// returns false with the image already resized and partly filled.
inline bool ReadPpm(const std::string& path, Image565& image) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int w = 0, h = 0, maxv = 0;
    // fgetc takes exactly one byte after the 255. A trailing space in the scanf format would also
    // swallow first pixel bytes that look like white space, such as 0x20. The 4096 limit bounds
    // the allocation made from the header.
    bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxv) == 3 && maxv == 255 && w > 0 && h > 0 &&
              w <= 4096 && h <= 4096 && std::fgetc(f) != EOF;
    if (ok) {
        image.width = w;
        image.height = h;
        image.pixels.assign(size_t(w) * h, 0);
        for (auto& p : image.pixels) {
            unsigned char rgb[3];
            if (std::fread(rgb, 1, 3, f) != 3) {
                ok = false;
                break;
            }
            p = uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
        }
    }
    std::fclose(f);
    return ok;
}

namespace detail {

// Bitwise CRC-32, low bit first. 0u - (crc & 1u) is all ones when the low bit is set and 0
// otherwise, so the polynomial is applied without a branch. Passing an earlier result as crc
// continues it over more data.
inline uint32_t crc32(const unsigned char* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back((unsigned char)(v >> s));
}

// The length counts the data alone, while the CRC covers the type and the data, hence the joined
// body. type must have at least four characters.
inline void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    detail::put32(out, uint32_t(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    detail::put32(out, detail::crc32(body.data(), body.size()));
}

}  // namespace detail

inline bool WritePng(const std::string& path, const Image565& image) {
    std::vector<unsigned char> raw;
    for (int32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int32_t x = 0; x < image.width; ++x) {
            int r, g, b;
            Expand565(image.pixels[size_t(y) * image.width + x], r, g, b);
            raw.push_back((unsigned char)r);
            raw.push_back((unsigned char)g);
            raw.push_back((unsigned char)b);
        }
    }
    // The zlib header: deflate with a 32K window and no dictionary. The two bytes read as one
    // number, 30721, must divide by 31.
    std::vector<unsigned char> z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The
    // body runs once even for empty input, because the stream needs a final block.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        // Bit 0 marks the last block and the type bits stay 0 for stored; the length follows low
        // byte first, then its complement.
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((unsigned char)(n & 255));
        z.push_back((unsigned char)(n >> 8));
        z.push_back((unsigned char)(~n & 255));
        z.push_back((unsigned char)((~n >> 8) & 255));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the raw bytes, not the blocks. Reducing at each step keeps both sums below
    // 65521, so they fit in 16 bits each.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    detail::put32(z, (b << 16) | a);

    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    detail::put32(ihdr, uint32_t(image.width));
    detail::put32(ihdr, uint32_t(image.height));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    detail::chunk(out, "IHDR", ihdr);
    detail::chunk(out, "IDAT", z);
    detail::chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the test so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

}  // namespace hrtest
