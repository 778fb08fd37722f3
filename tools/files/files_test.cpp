/*
 * Checks the picture and sound writers in two ways: a BMP goes through the engine's own reader and
 * is compared pixel by pixel, while a WAV is compared field by field at its byte offsets. Get16
 * and Get32 put the numbers together from single bytes, so the checks don't lean on the host's
 * byte order. Both tests end with input that must give an empty result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "tools/files/archive.h"
#include "tools/images/bmpfile.h"
#include "tools/sound/wavfile.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"

namespace {

using kttest::ToolsFixture;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 as an int would
    // run into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// Rows of an odd width need padding; the engine's reader gives every pixel
// back where it was.
TEST_F(ToolsFixture, ABmpReadsBackPixelForPixel) {
    BaImage* image = KtImageCreate(5, 3, {0, 0, 0, 255});
    ASSERT_NE(image, nullptr);
    // Red follows the column, green the row and blue their sum, so swapped channels or a flipped
    // picture would show.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            *KtImagePixel(image, x, y) = BaColour{uint8_t(x * 50), uint8_t(y * 100), uint8_t(x + y), 255};
    std::vector<uint8_t> bytes = KtWritten([&](BaStream* s) { return KtBmpWrite(s, image); });
    // Five pixels take 15 bytes, padded to 16, and there are three rows: 102 bytes with the
    // headers.
    ASSERT_EQ(bytes.size(), 54u + 3u * 16u);
    EXPECT_EQ(Get32(bytes, 2), bytes.size());

    BaMemoryDescriptor in{bytes.data(), uint32_t(bytes.size())};
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &in);
    BaImage* read = BaImageReadStream(stream);
    BaStreamClose(stream, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->width, 5);
    ASSERT_EQ(read->height, 3);
    BaImage* rgba = read;
    // KtImagePixel is compared as BaColour, so a picture read at another depth is copied into a
    // depth 32 one first.
    if (read->depth != 32) {
        rgba = BaImageCreate(5, 3, 32);
        ASSERT_TRUE(rgba && BaImageCreatePixels(rgba) && BaImageCopy(rgba, read));
    }
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const BaColour& a = *KtImagePixel(image, x, y);
            const BaColour& b = *KtImagePixel(rgba, x, y);
            // Alpha is left out because the 24-bit file doesn't hold it.
            EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << x << ", " << y;
        }
    // Without a conversion both names mean the same image, which must be destroyed once.
    if (rgba != read) BaImageDestroy(rgba);
    BaImageDestroy(read);
    BaImageDestroy(image);

    // The writer answers 0 for depth 8, which KtWritten turns into an empty vector.
    BaImage* eight = BaImageCreate(4, 4, 8);
    EXPECT_TRUE(KtWritten([&](BaStream* s) { return KtBmpWrite(s, eight); }).empty());
    BaImageDestroy(eight);
}

TEST_F(ToolsFixture, AWavHoldsItsFormatAndTheSamplesLittleEndian) {
    // The negative values show two's complement (-2 is FFFE) and 0x1234 shows the byte order.
    const int16_t samples[4] = {1, -2, 0x1234, -32768};
    std::vector<uint8_t> bytes = KtWavWrite(ktWAVPCM, 2, 22050, 16, samples, 2);
    // Two frames of two 16-bit channels are 8 bytes after the 44 of the headers.
    ASSERT_EQ(bytes.size(), 44u + 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(Get32(bytes, 4), 36u + 8u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Get32(bytes, 16), 16u);
    EXPECT_EQ(Get16(bytes, 20), 1u);       // PCM
    EXPECT_EQ(Get16(bytes, 22), 2u);       // channels
    EXPECT_EQ(Get32(bytes, 24), 22050u);   // rate
    EXPECT_EQ(Get32(bytes, 28), 88200u);   // bytes a second
    EXPECT_EQ(Get16(bytes, 32), 4u);       // bytes a frame
    EXPECT_EQ(Get16(bytes, 34), 16u);      // bits
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(Get32(bytes, 40), 8u);
    EXPECT_EQ(Get16(bytes, 44), 1u);
    EXPECT_EQ(Get16(bytes, 46), 0xFFFEu);
    EXPECT_EQ(Get16(bytes, 48), 0x1234u);
    EXPECT_EQ(Get16(bytes, 50), 0x8000u);

    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 3, 22050, 16, samples, 2).empty());
    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 1, 22050, 16, samples, 0).empty()) << "no samples, no file";
}

}  // namespace
