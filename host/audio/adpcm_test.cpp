// The ADPCM decoders on format blocks and data made by hand: what the
// checks refuse, what a block decodes to, and the output bound.
#include "host/audio/adpcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// tag, channels, rate, avg, align, bits, extra, samples per block.
Bytes Ima(uint16_t channels, uint16_t align, uint16_t perBlock) {
    Bytes b(20);
    Put16(b, 0, 0x11);
    Put16(b, 2, channels);
    Put16(b, 4, 22050);
    Put16(b, 12, align);
    Put16(b, 14, 4);
    Put16(b, 16, 2);
    Put16(b, 18, perBlock);
    return b;
}

// As Ima, then the coefficient count and the seven standard pairs.
Bytes Ms(uint16_t channels, uint16_t align, uint16_t perBlock, uint16_t count = 7) {
    Bytes b = Ima(channels, align, perBlock);
    Put16(b, 0, 2);
    Put16(b, 16, uint16_t(4 + 4 * count));
    Put16(b, 20, count);
    const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (uint16_t i = 0; i < count; ++i) {
        Put16(b, 22 + 4 * i, uint16_t(pairs[i % 7][0]));
        Put16(b, 24 + 4 * i, uint16_t(pairs[i % 7][1]));
    }
    return b;
}

bool Opens(const Bytes& b) {
    HaAdpcmFormat f;
    return HaAdpcmOpen(b.data(), uint32_t(b.size()), &f) == 1;
}

TEST(AdpcmTest, FormatChecks) {
    EXPECT_TRUE(Opens(Ima(1, 256, 505)));
    EXPECT_TRUE(Opens(Ima(2, 512, 505)));
    EXPECT_TRUE(Opens(Ms(1, 256, 500)));
    EXPECT_TRUE(Opens(Ms(2, 512, 500)));
    const Bytes ms = Ms(1, 256, 500);
    const Bytes ima = Ima(1, 256, 505);
    struct Case {
        const char* what;
        Bytes block;
    };
    const Case cases[] = {
        {"IMA of 3 channels", Ima(3, 768, 505)},
        {"IMA of no channels", Ima(0, 256, 505)},
        {"IMA block no bigger than its header", Ima(1, 4, 1)},
        {"IMA stereo block not in groups", Ima(2, 510, 100)},
        {"IMA samples beyond the block", Ima(1, 256, 506)},
        {"IMA no samples", Ima(1, 256, 0)},
        {"Microsoft samples beyond the block", Ms(1, 256, 501)},
        {"Microsoft block shorter than its header", Ms(2, 13, 2)},
        {"Microsoft of 6 coefficients", Ms(1, 256, 500, 6)},
        {"Microsoft of 257 coefficients", Ms(1, 256, 500, 257)},
        {"Microsoft coefficients beyond the block", Bytes(ms.begin(), ms.end() - 2)},
        {"a block of 19 bytes", Bytes(ima.begin(), ima.begin() + 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Opens(c.block));
    }
    Bytes rate0 = Ima(1, 256, 505);
    Put16(rate0, 4, 0);
    EXPECT_FALSE(Opens(rate0));
    Bytes pcm = Ima(1, 256, 505);
    Put16(pcm, 0, 1);
    EXPECT_FALSE(Opens(pcm));
    EXPECT_EQ(HaAdpcmOpen(nullptr, 20, nullptr), 0);
}

TEST(AdpcmTest, ImaBlockDecodes) {
    // One mono block of 8 bytes: header sample 1000, step index 200
    // (taken as 88), then nibbles 0 and 8 (+step/8, -step/8) twice.
    const Bytes fmt = Ima(1, 8, 9);
    HaAdpcmFormat f;
    ASSERT_EQ(HaAdpcmOpen(fmt.data(), uint32_t(fmt.size()), &f), 1);
    const Bytes data = {0xE8, 0x03, 200, 0, 0x80, 0x80, 0x80, 0x80};
    ASSERT_EQ(HaAdpcmDecodedSize(&f, 8), 18u);
    std::vector<int16_t> out(9, 0x5555);
    uint32_t written = 0;
    ASSERT_EQ(HaAdpcmDecode(&f, data.data(), 8, out.data(), 18, &written), 1);
    EXPECT_EQ(written, 18u);
    // Step 32767 >> 3 = 4095 up, then the index falls by one a nibble.
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1000 + 4095);
    EXPECT_EQ(out[2], 1000 + 4095 - (29794 >> 3));
}

TEST(AdpcmTest, OutputBoundAndBadPredictor) {
    const Bytes fmt = Ms(1, 32, 52);
    HaAdpcmFormat f;
    ASSERT_EQ(HaAdpcmOpen(fmt.data(), uint32_t(fmt.size()), &f), 1);
    Bytes data(32 * 3 + 10, 0x77);
    data[0] = data[32] = data[64] = data[96] = 1;  // predictors
    // Three whole blocks and a short one of 10 bytes: 2 + 6 samples.
    const uint32_t size = HaAdpcmDecodedSize(&f, uint32_t(data.size()));
    EXPECT_EQ(size, (3u * 52 + 8) * 2);
    std::vector<int16_t> out(size / 2 + 4, 0x1234);
    uint32_t written = 0;
    ASSERT_EQ(HaAdpcmDecode(&f, data.data(), uint32_t(data.size()), out.data(), size, &written), 1);
    EXPECT_EQ(written, size);
    EXPECT_EQ(out[size / 2], 0x1234);
    // Room for two blocks only: two are written.
    ASSERT_EQ(HaAdpcmDecode(&f, data.data(), uint32_t(data.size()), out.data(), 2 * 52 * 2 + 10, &written), 1);
    EXPECT_EQ(written, 2u * 52 * 2);
    // A predictor beyond the seven fails the decode.
    data[32] = 7;
    EXPECT_EQ(HaAdpcmDecode(&f, data.data(), uint32_t(data.size()), out.data(), size, &written), 0);
    // Sizes beyond 2^31 - 1 bytes are refused.
    EXPECT_EQ(HaAdpcmDecodedSize(&f, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(HaAdpcmDecodedSize(&f, 0), 0u);
}

}  // namespace
