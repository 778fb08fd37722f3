/*
 * Feeds records to KvPatDecodeFrame and checks the pixels it leaves and the count of blocks it
 * returns. Most records are put together by hand with Record; the round-trip test takes them from
 * KtPatEncodeFrame and KtPatFile instead, and the last test packs palette entries without a
 * record. Frames are filled before decoding, so pixels the decoder must leave alone take part in
 * the comparison. The row stride outlives a call, which is why the fixture resets it around each
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/intro/intro.h"
#include "tools/intro/patfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Length word, header (w8, h8, type 1, flags 0), optional palette, stream.
Bytes Record(int w8, int h8, const Bytes& stream, bool palette = false) {
    // The length word counts the body alone, not its own four bytes: Record(1, 1, {0, 7}) has n =
    // 6 and is 10 bytes long.
    Bytes body{uint8_t(w8), uint8_t(h8), 1, 0};
    if (palette) {
        body.push_back(255);
        body.insert(body.end(), 768, 0xAB);
    }
    body.insert(body.end(), stream.begin(), stream.end());
    Bytes r(4);
    const uint32_t n = uint32_t(body.size());
    std::memcpy(r.data(), &n, 4);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// One block's 64 pixels as eight rows of hex digits.
std::string Rows(const uint8_t* px, size_t stride = 8) {
    std::string s;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) s += "0123456789abcdef"[px[size_t(y) * stride + size_t(x)] & 15];
        if (y < 7) s += ' ';
    }
    return s;
}

// The result has 71 characters, nine per row with its space but eight for the last. So substr(0,
// 62) keeps seven rows and substr(0, 53) six, each without the space behind.
std::string Repeat(const std::string& row) { return row + " " + row + " " + row + " " + row + " " + row + " " + row + " " + row + " " + row; }

struct PatDecodeTest : ::testing::Test {
    // With -1 the rows of a frame follow each other without a gap, as the tests that set no stride
    // expect.
    void SetUp() override { KvPatSetStride(-1); }
    void TearDown() override { KvPatSetStride(-1); }
};

TEST_F(PatDecodeTest, BlockTypesReadTheirOperandsInStreamOrder) {
    Bytes twoBit{44, 5, 6};
    for (int y = 0; y < 8; ++y) twoBit.insert(twoBit.end(), {0xAA, 0xAA});
    // Eight 3-bit codes fill the three zero bytes of a row, and each code 0 takes one literal from
    // behind them. Row 3 reads 3 4 5 6 7 8 9 0.
    Bytes seven{36, 1, 2, 3, 4, 5, 6, 7};
    for (int y = 0; y < 8; ++y) {
        seven.insert(seven.end(), {0, 0, 0});
        for (int j = 0; j < 8; ++j) seven.push_back(uint8_t((y + j) % 10));
    }
    std::string sevenRows;
    for (int y = 0; y < 8; ++y) {
        for (int j = 0; j < 8; ++j) sevenRows += char('0' + (y + j) % 10);
        if (y < 7) sevenRows += ' ';
    }
    // 0x1B holds the codes 0, 1, 2, 3 from the top bits down: the colours 1, 2, 3 and then a
    // literal, here 9. Both pattern bytes of a row come before its literals.
    Bytes patterns{12, 1, 2, 3};
    for (int y = 0; y < 8; ++y) patterns.insert(patterns.end(), {0x1B, 0x1B, 9, 9});
    // Sixteen-bit masks are stored low byte first; their top bit stands for the left half of row
    // 0, the lowest for the right half of row 7. So 0x00, 0x80 marks row 0 left and 0x01, 0x00
    // marks row 7 right. In an 8-bit mask the top bit is row 0, so 0x40 marks row 1. In the masked
    // two-bit case 0xC0 reads the literal 7 and then colour 1 three times, and the next 0xAA
    // repeats the 7 four times.
    const struct {
        const char* what;
        Bytes stream;
        std::string expected;  // the block before decoding is all 0xe
    } cases[] = {
        {"skip keeps the block", {4}, Repeat("eeeeeeee")},
        {"fill", {0, 7}, Repeat("77777777")},
        {"patterns: 1, 2, 3 and a literal per half", patterns, Repeat("12391239")},
        {"patterns or fill: only row 0 left by pattern", {20, 1, 2, 3, 0x00, 0x80, 0x1B, 9},
         "12391111 " + std::string("11111111 11111111 11111111 11111111 11111111 11111111 11111111")},
        {"columns repeat pixels: the left column repeats row 0", {28, 1, 2, 3, 0x00, 0x80, 0x1B, 9},
         Repeat("12391111")},
        {"columns repeat pattern: the kept pattern reads a literal per left half",
         {32, 1, 2, 3, 0x00, 0x80, 0x03, 2, 3, 4, 5, 6, 7, 8, 9},
         "11121111 11131111 11141111 11151111 11161111 11171111 11181111 11191111"},
        {"two-bit codes 2 use the starting last literal 0", twoBit, Repeat("00000000")},
        {"seven colours with codes 0 read eight literals a row", seven, sevenRows},
        {"masked patterns keep the halves whose bit is 0", {8, 1, 2, 3, 0x01, 0x00, 0x55},
         Repeat("eeeeeeee").substr(0, 62) + " eeee2222"},
        {"pattern rows fill rows of bit 0 with c0", {16, 1, 2, 3, 0x40, 0xFF, 0x00, 4, 5, 6, 7},
         "11111111 45671111 11111111 11111111 11111111 11111111 11111111 11111111"},
        {"patterns or raw take four bytes for bit 0",
         {24, 1, 2, 3, 0xFF, 0x7F, 9, 8, 7, 6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00},
         "98761111 " + std::string("11111111 11111111 11111111 11111111 11111111 11111111 11111111")},
        {"bitmap rows: c1 for set bits, a pattern row reads pL, its literals, pR",
         {40, 1, 2, 3, 0x01, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0x03, 9, 0x1B, 8},
         Repeat("22221111").substr(0, 62) + " 11191238"},
        {"masked two-bit: a new literal carries over to the next half",
         {48, 1, 2, 0xFF, 0xFF, 0xC0, 7, 0xAA, 0x50, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
          0xAA, 0xAA, 0xAA},
         "71117777 22117777 " + Repeat("77777777").substr(0, 53)},
    };
    for (const auto& c : cases) {
        uint8_t frame[64];
        std::memset(frame, 0xE, sizeof frame);
        const Bytes record = Record(1, 1, c.stream);
        // The return value counts blocks, and a skipped block counts as well.
        EXPECT_EQ(KvPatDecodeFrame(record.data(), frame, sizeof frame), 1) << c.what;
        EXPECT_EQ(Rows(frame), c.expected) << c.what;
    }
}

TEST_F(PatDecodeTest, APaletteMovesTheBlockStream769BytesOn) {
    for (bool palette : {false, true}) {
        uint8_t frame[64] = {};
        const Bytes record = Record(1, 1, {0, 7}, palette);
        EXPECT_EQ(record.size(), 4u + 4u + (palette ? 769u : 0u) + 2u);
        EXPECT_EQ(KvPatDecodeFrame(record.data(), frame, sizeof frame), 1);
        EXPECT_EQ(Rows(frame), Repeat("77777777")) << palette;
    }
    // A palette cut short decodes nothing.
    Bytes cut = Record(1, 1, {0, 7}, true);
    // The word now admits the 4 header bytes and 500 of the 769 palette bytes, though the vector
    // still holds them all.
    const uint32_t n = 4 + 500;
    std::memcpy(cut.data(), &n, 4);
    uint8_t frame[64] = {};
    EXPECT_EQ(KvPatDecodeFrame(cut.data(), frame, sizeof frame), 0);
}

TEST_F(PatDecodeTest, AnUnknownCodeOrTheRecordsEndStopsWithWhatWasDecoded) {
    uint8_t frame[3 * 8 * 8];
    std::memset(frame, 0xE, sizeof frame);
    // Block 0 fills 5; code 1 is no block type; block 2 stays.
    Bytes record = Record(3, 1, {0, 5, 1, 0, 6});
    // The fill 0, 6 behind the unknown code is not applied: without a known type the decoder can't
    // tell where the next block begins.
    EXPECT_EQ(KvPatDecodeFrame(record.data(), frame, sizeof frame), 1);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(frame[8], 0xE);
    EXPECT_EQ(frame[16], 0xE);

    // The length word ends the record in the middle of block 1's operands:
    // the bytes behind it are never read.
    record = Record(3, 1, {0, 5, 12, 1, 2, 3, 0x00, 0x00, 0, 6});
    // Past the header this leaves 0, 5, 12, 1, 2: the fill of block 0 and two of the three colours
    // block 1 needs.
    const uint32_t n = 4 + 5;
    std::memcpy(record.data(), &n, 4);
    std::memset(frame, 0xE, sizeof frame);
    EXPECT_EQ(KvPatDecodeFrame(record.data(), frame, sizeof frame), 1);
    EXPECT_EQ(frame[8], 0xE);
    EXPECT_EQ(frame[16], 0xE);

    // Zero sizes and headers cut short decode nothing.
    for (const Bytes& r : {Record(0, 1, {0, 5}), Record(1, 0, {0, 5}), Bytes{2, 0, 0, 0, 1, 1}}) {
        std::memset(frame, 0xE, sizeof frame);
        EXPECT_EQ(KvPatDecodeFrame(r.data(), frame, sizeof frame), 0);
        EXPECT_EQ(frame[0], 0xE);
    }
}

TEST_F(PatDecodeTest, RowsThatWouldPassTheBufferDecodeNothing) {
    std::vector<uint8_t> frame(1000, 0xE);
    Bytes stream;
    for (int i = 0; i < 40 * 30; ++i) stream.insert(stream.end(), {0, 3});
    const Bytes record = Record(40, 30, stream);
    EXPECT_EQ(KvPatDecodeFrame(record.data(), frame.data(), frame.size()), 0);
    EXPECT_EQ(frame[0], 0xE);

    // Two blocks side by side fit 16 x 8 bytes with stride 16; a stride of
    // 17 reaches one byte past, and a negative stride is refused.
    frame.assign(16 * 8, 0xE);
    const Bytes pair = Record(2, 1, {0, 3, 0, 4});
    KvPatSetStride(17);
    EXPECT_EQ(KvPatDecodeFrame(pair.data(), frame.data(), frame.size()), 0);
    KvPatSetStride(-5);
    EXPECT_EQ(KvPatDecodeFrame(pair.data(), frame.data(), frame.size()), 0);
    KvPatSetStride(16);
    EXPECT_EQ(KvPatDecodeFrame(pair.data(), frame.data(), frame.size()), 2);
    EXPECT_EQ(frame[16 * 7 + 15], 4);
}

TEST_F(PatDecodeTest, TheEncodersFramesDecodeToThePictureForEveryBlockType) {
    constexpr int w8 = 8, h8 = 6, W = w8 * 8, H = h8 * 8;
    std::mt19937 random(56);
    for (int32_t type = 0; type <= kvPATMASKEDTWOBIT; type += 4) {
        Bytes previous(W * H), picture(W * H);
        // The old frame uses 0 to 4 while changed blocks use 10 to 15, 20 to 22 or 30 to 229, so a
        // changed block never equals what it replaces.
        for (uint8_t& v : previous) v = uint8_t(random() % 5);
        picture = previous;
        for (int by = 0; by < h8; ++by)
            for (int bx = 0; bx < w8; ++bx) {
                const int kind = (by * w8 + bx) % 4;  // kept, one colour, few colours, many colours
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        uint8_t& v = picture[size_t(by * 8 + y) * W + size_t(bx * 8 + x)];
                        if (kind == 1) v = uint8_t(10 + by);
                        if (kind == 2) v = uint8_t(random() % 3 + 20);
                        if (kind == 3) v = uint8_t(random() % 200 + 30);
                    }
            }
        KtPatFrame frame;
        frame.w8 = w8;
        frame.h8 = h8;
        frame.mode = type;
        int32_t counts[13] = {};
        const Bytes body = KtPatEncodeFrame(frame, picture.data(), previous.data(), counts);
        // Codes go in steps of four, so type / 4 is the counter's index. Without this check a
        // frame coded with other types only would pass unnoticed.
        EXPECT_GT(counts[type / 4], 0) << "type " << type;
        const Bytes record = KtPatFile({body});
        // Kept blocks need not write pixels, so decoding has to start from the frame the encoder
        // compared with.
        Bytes decoded = previous;
        EXPECT_EQ(KvPatDecodeFrame(record.data(), decoded.data(), decoded.size()), w8 * h8) << "type " << type;
        EXPECT_EQ(decoded, picture) << "type " << type;
    }
}

TEST_F(PatDecodeTest, PaletteEntriesPackInto555And565) {
    // Entries are three bytes, red first; 555 puts red in the lowest bits, 565 in the highest. In
    // the last entry 8 >> 3 = 1 and 16 >> 3 = 2, while green gives 4 >> 3 = 0 in 555 but 4 >> 2 =
    // 1 in 565, hence 0x0801 and 0x0822.
    const uint8_t rgb[] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x08, 0x04, 0x10};
    uint16_t out[4];
    KvPatPaletteTo555(out, rgb, 4);
    EXPECT_EQ(out[0], 0x001F);
    EXPECT_EQ(out[1], 0x03E0);
    EXPECT_EQ(out[2], 0x7C00);
    EXPECT_EQ(out[3], 0x0801);
    KvPatPaletteTo565(out, rgb, 4);
    EXPECT_EQ(out[0], 0xF800);
    EXPECT_EQ(out[1], 0x07E0);
    EXPECT_EQ(out[2], 0x001F);
    EXPECT_EQ(out[3], 0x0822);
}

}  // namespace
