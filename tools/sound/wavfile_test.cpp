// The kit's WAV files as sox sees them, and the same bytes every run.
#include "tools/sound/wavfile.h"

#include "host/audio/adpcm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test gets its own scratch folder. gtest calls TearDown even after a failed assertion in the
// test body, so the folder is removed either way.
class WavFileTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char templ[] = "/tmp/kv_wavfile_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // Returns what the command printed without its trailing newlines and spaces, so it compares
    // directly with a plain value. Error output is dropped; a command that prints nothing gives an
    // empty string, which fails the comparisons below.
    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
};

TEST_F(WavFileTest, SoxReadsOurFiles) {
    // bits is the argument for KtWavWrite; encoding and bitsShown are the texts soxi is expected
    // to print.
    struct Case {
        uint16_t format, channels, bits;
        uint32_t rate, frames;
        const char* encoding;
        const char* bitsShown;
    };
    const Case cases[] = {
        {ktWAVPCM, 1, 16, 22050, 1000, "Signed Integer PCM", "16"},
        {ktWAVPCM, 2, 16, 44100, 1000, "Signed Integer PCM", "16"},
        {ktWAVPCM, 1, 8, 11025, 1000, "Unsigned Integer PCM", "8"},
        {ktWAVPCM, 2, 8, 11025, 999, "Unsigned Integer PCM", "8"},
        {ktWAVIMAADPCM, 1, 4, 22050, 3000, "IMA ADPCM", "4"},
        {ktWAVIMAADPCM, 2, 4, 22050, 3000, "IMA ADPCM", "4"},
    };
    KtWavLayout layout;
    layout.beforeFormat.push_back({"LIST", std::vector<uint8_t>(9, 'k')});  // odd: padded
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << " " << c.channels << " channels");
        const std::vector<int16_t> tone = KtTone(c.rate, c.channels, c.frames, 440.0f, 0.5f);
        const std::string path = folder + "/t.wav";
        // The cases share one path, so a failed save has to stop the test here, or soxi could
        // describe the previous case's file.
        ASSERT_EQ(KtWavSave(path.c_str(), KtWavWrite(c.format, c.channels, c.rate, c.bits, tone.data(), c.frames,
                                                     &layout)),
                  1);
        EXPECT_EQ(Run("soxi -r '" + path + "'"), std::to_string(c.rate));
        EXPECT_EQ(Run("soxi -c '" + path + "'"), std::to_string(c.channels));
        EXPECT_EQ(Run("soxi -e '" + path + "'"), c.encoding);
        EXPECT_EQ(Run("soxi -b '" + path + "'"), c.bitsShown);
        // 8-bit mono data of an odd length gets one silent frame; IMA comes
        // in whole blocks.
        uint32_t frames = (c.bits == 8 && c.channels == 1 && (c.frames & 1)) ? c.frames + 1 : c.frames;
        // Rounds up to whole blocks: 3000 frames give (3000 + 1016) / 1017 = 3 blocks, which is
        // 3051 frames.
        if (c.format == ktWAVIMAADPCM) frames = (frames + ktIMASAMPLESPERBLOCK - 1) / ktIMASAMPLESPERBLOCK * ktIMASAMPLESPERBLOCK;
        EXPECT_EQ(Run("soxi -s '" + path + "'"), std::to_string(frames));
    }
}

TEST_F(WavFileTest, SoxDecodesOurImaAsWeDo) {
    for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> tone = KtTone(22050, channels, 2500, 660.0f, 0.7f);
        const std::vector<uint8_t> file = KtWavWrite(ktWAVIMAADPCM, channels, 22050, 4, tone.data(), 2500);
        const std::string path = folder + "/ima.wav", raw = folder + "/ima.raw";
        ASSERT_EQ(KtWavSave(path.c_str(), file), 1);
        // Raw output has no header, and signed 16-bit little-endian samples match int16_t on a
        // little-endian host, so the two results can be compared byte for byte.
        ASSERT_EQ(std::system(("sox '" + path + "' -t raw -e signed-integer -b 16 -L '" + raw + "'").c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 2500 frames fill 3 blocks, or 3051 frames: 6102 bytes in mono, 12204 in stereo.
        ASSERT_EQ(bytes.size(), size_t(3 * ktIMASAMPLESPERBLOCK) * channels * 2);  // whole blocks

        // Our decoder on the file's format block (at 20) and data (after
        // the "fact" and "data" headers, at 60).
        HaAdpcmFormat format;
        // The RIFF header (12) and the "fmt " header (8) put the format body at 20; its 20 bytes,
        // the 12-byte "fact" chunk and the 8-byte "data" header lead to 60. An extra chunk from a
        // layout would move both offsets.
        ASSERT_EQ(HaAdpcmOpen(file.data() + 20, 20, &format), 1);
        const uint32_t dataSize = uint32_t(file.size() - 60);
        const uint32_t size = HaAdpcmDecodedSize(&format, dataSize);
        // size counts bytes, two to a sample.
        std::vector<int16_t> ours(size / 2);
        uint32_t written = 0;
        ASSERT_EQ(HaAdpcmDecode(&format, file.data() + 60, dataSize, ours.data(), size, &written), 1);
        // Checked before memcmp, which would otherwise read past the shorter buffer.
        ASSERT_EQ(written, bytes.size());
        EXPECT_EQ(std::memcmp(ours.data(), bytes.data(), bytes.size()), 0);
    }
}

TEST_F(WavFileTest, SameBytesEveryRunAndBadArgumentsRefused) {
    const std::vector<int16_t> a = KtTone(22050, 2, 5000, 440.0f, 0.5f);
    const std::vector<int16_t> b = KtTone(22050, 2, 5000, 440.0f, 0.5f);
    EXPECT_EQ(a, b);
    // 5000 frames leave the fifth block partly filled (5 x 1017 = 5085), so the silence at its end
    // is compared too.
    EXPECT_EQ(KtWavWrite(ktWAVIMAADPCM, 2, 22050, 4, a.data(), 5000),
              KtWavWrite(ktWAVIMAADPCM, 2, 22050, 4, b.data(), 5000));
    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 3, 22050, 16, a.data(), 10).empty());
    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 1, 0, 16, a.data(), 10).empty());
    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 1, 22050, 12, a.data(), 10).empty());
    EXPECT_TRUE(KtWavWrite(2, 1, 22050, 4, a.data(), 10).empty());
    // The other arguments are valid here, so the three-character id alone causes the refusal.
    KtWavLayout layout;
    layout.beforeData.push_back({"abc", {}});
    EXPECT_TRUE(KtWavWrite(ktWAVPCM, 1, 22050, 16, a.data(), 10, &layout).empty());
}

}  // namespace
