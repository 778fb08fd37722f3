// WAV files into sound images: the reader against the kit's files and
// broken copies of them, and ADPCM files made by sox decoded as sox
// decodes them.
#include "platform/sound/testing/sound_fixture.h"

#include "engine/memory/memory.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/streams/streams.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sndtest::SoundTest;

using Bytes = std::vector<uint8_t>;

// Tests the WAV reader on files built in memory and the ADPCM decoding on files from the kit and
// from sox. Put32 and Put16 overwrite single little-endian fields of a good file, so that each
// broken case differs from it in a known way. WavTest reads through a memory stream and frees the
// image at once; AdpcmTest adds a sound on top, since the reader keeps compressed data as it is
// and the samples are decoded when the image is set on a sound. Both work in a temporary folder
// that is removed after each test.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Offsets in a plain PCM file of the kit: "fmt " at 12, its body at 20,
// "data" at 36, the samples at 44.
constexpr size_t kFmtSize = 16, kChannels = 22, kRate = 24, kAlign = 32, kDataId = 36, kDataSize = 40;

class WavTest : public SoundTest {
protected:
    BaPool* pool = nullptr;
    std::string folder;

    void SetUp() override {
        SoundTest::SetUp();
        // The reader takes the image record from this pool, so the element size must be that of
        // SnSoundImage.
        pool = BaPoolCreate(sizeof(SnSoundImage), snPOOLBLOCK);
        ASSERT_NE(pool, nullptr);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/kv_sound_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }
    void TearDown() override {
        BaPoolDestroy(pool);
        std::system(("rm -rf '" + folder + "'").c_str());
        SoundTest::TearDown();
    }

    // Reads the bytes through a memory stream; the image's memory is freed
    // at once, a copy of its fields kept.
    bool Read(const Bytes& bytes, SnSoundImage* copy = nullptr) {
        // The descriptor wants a pointer to non-const data; the stream is opened for reading.
        BaMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &memory);
        EXPECT_NE(stream, nullptr);
        SnSoundImage* image = _snWavRead(stream, pool);
        BaStreamClose(stream, nullptr);
        if (!image) return false;
        // The copy is taken before _snImageFree clears the flags and pointers, so a test sees the
        // fields as the reader left them. The samples pointer in the copy must not be followed, as
        // its memory is freed next.
        if (copy) *copy = *image;
        _snImageFree(image);
        // Two steps are needed: _snImageFree releases the buffers, and the record itself goes back
        // to the pool.
        BaPoolFree(pool, image);
        return true;
    }

    std::string Path(const char* name) { return folder + "/" + name; }

    // A file that cannot be opened gives an empty vector, not an error.
    static Bytes Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// The tone is made as 16-bit samples whatever the bits asked for; KtWavWrite gets the wanted width
// and builds the file from them.
Bytes Pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, const KtWavLayout* layout = nullptr) {
    const std::vector<int16_t> tone = KtTone(rate, channels, frames, 440.0f, 0.5f);
    return KtWavWrite(ktWAVPCM, channels, rate, bits, tone.data(), frames, layout);
}

TEST_F(WavTest, PcmFilesGiveTheirFormat) {
    SnSoundImage image{};
    ASSERT_TRUE(Read(Pcm(2, 22050, 16, 22050), &image));
    EXPECT_EQ(image.bitsPerFrame, 32);
    EXPECT_EQ(image.channels, 2);
    EXPECT_EQ(image.frames, 22050);
    EXPECT_EQ(image.rate, 22050);
    EXPECT_EQ(image.blockAlign, 4);
    // Two channels of two bytes make a block of 4, and 22050 of those are 88200 bytes.
    EXPECT_EQ(image.dataSize, 88200);
    EXPECT_EQ(image.flags, snIMAGEOWNSDATA);
    // PCM needs no format block after reading, so the reader drops it.
    EXPECT_EQ(image.format, nullptr);

    ASSERT_TRUE(Read(Pcm(1, 11025, 8, 101), &image));
    EXPECT_EQ(image.bitsPerFrame, 8);
    EXPECT_EQ(image.frames, 102);  // the kit's even data: one silent frame more

    // Chunks before "fmt " and before "data" are skipped.
    KtWavLayout layout;
    // The extra chunks go in at both places where the reader searches: one before the format, two
    // more before the data.
    layout.beforeFormat.push_back({"LIST", Bytes(26, 'x')});
    layout.beforeData.push_back({"fact", {0x10, 0, 0, 0}});
    layout.beforeData.push_back({"cue ", Bytes(1000, 0)});
    ASSERT_TRUE(Read(Pcm(1, 22050, 16, 500, &layout), &image));
    EXPECT_EQ(image.frames, 500);
    EXPECT_EQ(image.bitsPerFrame, 16);
}

TEST_F(WavTest, BrokenFilesAreRefused) {
    // One channel of 16 bits and 100 frames give 200 bytes of samples after the 44 bytes of
    // headers. The cases below count on these sizes: a data size of 202 is two bytes more than the
    // file holds.
    const Bytes good = Pcm(1, 22050, 16, 100);
    ASSERT_TRUE(Read(good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"not RIFF", [](Bytes& b) { b[0] = 'X'; }},
        {"not WAVE", [](Bytes& b) { b[8] = 'X'; }},
        {"no fmt", [](Bytes& b) { b[12] = 'X'; }},
        {"fmt of 14 bytes", [](Bytes& b) { Put32(b, kFmtSize, 14); }},
        {"fmt of 2000 bytes", [](Bytes& b) { Put32(b, kFmtSize, 2000); }},
        {"no channels", [](Bytes& b) { Put16(b, kChannels, 0); }},
        {"rate 0", [](Bytes& b) { Put32(b, kRate, 0); }},
        {"block align 0", [](Bytes& b) { Put16(b, kAlign, 0); }},
        {"PCM block align 3", [](Bytes& b) { Put16(b, kAlign, 3); }},
        {"PCM of 3 channels in 4 bytes", [](Bytes& b) { Put16(b, kChannels, 3); Put16(b, kAlign, 4); }},
        {"no data", [](Bytes& b) { b[kDataId] = 'X'; }},
        {"data of 0 bytes", [](Bytes& b) { Put32(b, kDataSize, 0); }},
        {"data beyond the file", [](Bytes& b) { Put32(b, kDataSize, 202); }},
        {"data of 2^31 bytes", [](Bytes& b) { Put32(b, kDataSize, 0x80000000u); }},
        {"a skipped chunk beyond the file", [](Bytes& b) { b[kDataId] = 'X'; Put32(b, kDataSize, 0xFFFFFFF0u); }},
        {"data before fmt",
         [](Bytes& b) {
             // The two chunks change places: "data" is skipped looking for
             // "fmt ", and none follows.
             Bytes fmt(b.begin() + 12, b.begin() + 36), data(b.begin() + 36, b.end());
             // Both chunks were copied out before this cut, so they can be put back in the other
             // order behind the 12 bytes of the RIFF header.
             b.resize(12);
             b.insert(b.end(), data.begin(), data.end());
             b.insert(b.end(), fmt.begin(), fmt.end());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes a fresh copy, so the damage of one does not carry over to the next.
        Bytes bytes = good;
        c.change(bytes);
        EXPECT_FALSE(Read(bytes));
    }
    // Cut anywhere, the file is refused.
    for (size_t length : {size_t(0), size_t(11), size_t(12), size_t(19), size_t(30), size_t(43), good.size() - 1}) {
        SCOPED_TRACE(length);
        // The lengths end in turn before the RIFF header, inside it, right after it, inside the
        // header of "fmt ", inside its body, inside the header of "data" and one byte short of the
        // last sample. The size field of the RIFF header is not compared with the file, so it is a
        // read that comes up short that refuses them.
        EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + long(length))));
    }
}

TEST_F(WavTest, ClaimedSizesDoNotSizeAllocations) {
    Bytes bytes = Pcm(1, 22050, 16, 100);
    // This size is just below the reader's limit, so it passes the check and the refusal has to
    // come from reading the samples.
    Put32(bytes, kDataSize, 0x7FFFFFF0u);
    EXPECT_FALSE(Read(bytes));  // the stream pool grows outside the count
    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    EXPECT_FALSE(Read(bytes));
    memory.stop();
    // 1 MiB is the first buffer ReadData asks for. It fails on its first piece, as only 200 bytes
    // are there, and so does not get to grow the buffer.
    EXPECT_LE(memory.largest, 1u << 20);
    // The sample buffer and whatever else was allocated on the way must be given back when the
    // read fails.
    EXPECT_EQ(memory.blocksHeld, 0);
}

TEST_F(WavTest, ImagesReadFromFilesByTheirPath) {
    std::system(("mkdir -p '" + folder + "/Sounds'").c_str());
    ASSERT_EQ(KtWavSave(Path("Sounds/Tone.wav").c_str(), Pcm(1, 22050, 16, 300)), 1);
    ASSERT_EQ(SnOpen(nullptr), 1);
    ASSERT_EQ(SnSoundImageSetPath((folder + "\\").c_str()), 1);
    // The file was saved as Sounds/Tone.wav, so this read has to cope with backslashes and with
    // letters of another case.
    SnSoundImage* image = SnSoundImageRead("sounds\\TONE.WAV");
    ASSERT_NE(image, nullptr);
    // The name is the last part of the path as it was asked for, not as it is spelled on the disk.
    EXPECT_STREQ(image->name, "TONE.WAV");
    EXPECT_EQ(image->frames, 300);
    EXPECT_EQ(SnSoundImageDestroy(image), 1);
    EXPECT_EQ(SnSoundImageRead("sounds\\missing.wav"), nullptr);
    // Images left at the close are freed with it.
    EXPECT_NE(SnSoundImageRead("sounds\\tone.wav"), nullptr);
}

// ---------------------------------------------------------------- ADPCM

class AdpcmTest : public WavTest {
protected:
    // The samples of the file decoded by a sound, or empty.
    std::vector<int16_t> Decode(const std::string& path, SnSoundImage* header = nullptr) {
        // The bytes go through the reader first and the image is then set on a sound. An empty
        // result can therefore mean that either step refused the file.
        const Bytes bytes = Load(path);
        BaMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &memory);
        SnSoundImage* image = _snWavRead(stream, pool);
        BaStreamClose(stream, nullptr);
        if (!image) return {};
        std::vector<int16_t> out;
        SnSound* sound = SnSoundCreateUnbuffered();
        if (sound && SnSoundSetImage(sound, image)) {
            const int16_t* s = reinterpret_cast<const int16_t*>(sound->header.samples);
            // dataSize counts bytes, so half of it is the number of 16-bit samples over all
            // channels. They are copied because the image is freed below.
            out.assign(s, s + sound->header.dataSize / 2);
            if (header) *header = sound->header;
            EXPECT_NE(image->format, nullptr);  // the image keeps its compressed form
            EXPECT_EQ(image->channels, sound->header.channels);
            // The reader stored the size of a compressed block here; once the image is set on a
            // sound it must be that of a decoded frame, two bytes a channel.
            EXPECT_EQ(image->blockAlign, 2 * image->channels);
        }
        _snImageFree(image);
        BaPoolFree(pool, image);
        return out;
    }

    static std::vector<int16_t> Raw(const std::string& path) {
        const Bytes bytes = Load(path);
        // The raw file has no header, so its whole length is samples; an odd last byte would be
        // dropped.
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    static bool Sox(const std::string& arguments) {
        // Only exit status 0 counts as success, so on a machine without sox the test fails instead
        // of being skipped.
        return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
    }
};

TEST_F(AdpcmTest, SoxFilesDecodeAsSoxDecodesThem) {
    ASSERT_EQ(SnOpen(nullptr), 1);
    struct Case {
        const char* encoding;
        int channels;
    };
    const Case cases[] = {{"ima-adpcm", 1}, {"ima-adpcm", 2}, {"ms-adpcm", 1}, {"ms-adpcm", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << ", " << c.channels << " channels");
        const std::string source = Path("source.wav"), packed = Path("packed.wav"), raw = Path("packed.raw");
        // The two channels get different tones, so samples that land in the wrong channel show up
        // in the comparison.
        const std::string tones = c.channels == 1 ? "sine 440" : "sine 440 sine 1250";
        // sox makes three files: the plain source, its packed form and the packed form decoded
        // again. The last is the reference, and comparing with the source would not do, as ADPCM
        // loses detail.
        ASSERT_TRUE(Sox("-n -r 22050 -b 16 -c " + std::to_string(c.channels) + " '" + source + "' synth 0.7 " +
                        tones + " vol 0.6"));
        ASSERT_TRUE(Sox("'" + source + "' -e " + c.encoding + " '" + packed + "'"));
        ASSERT_TRUE(Sox("'" + packed + "' -t raw -e signed-integer -b 16 -L '" + raw + "'"));
        SnSoundImage header{};
        const std::vector<int16_t> ours = Decode(packed, &header);
        const std::vector<int16_t> theirs = Raw(raw);
        ASSERT_FALSE(theirs.empty());
        // The decoder gives whole blocks, so it may return more samples than sox does but not
        // fewer.
        ASSERT_GE(ours.size(), theirs.size());
        EXPECT_LT(ours.size(), theirs.size() + size_t(2048 * c.channels));  // at most the last block's rest
        // Every sample sox gives must match exactly; what follows them in our result is not
        // compared.
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));
        EXPECT_EQ(header.channels, c.channels);
        EXPECT_EQ(header.blockAlign, 2 * c.channels);
        EXPECT_EQ(header.bitsPerFrame, 16 * c.channels);
        EXPECT_EQ(header.rate, 22050);
        // The vector holds the samples of all channels, so it is divided by their number: 30000
        // samples in stereo are 15000 frames.
        EXPECT_EQ(header.frames, int32_t(ours.size()) / c.channels);
    }
}

TEST_F(AdpcmTest, KitFilesDecodeCloseToTheirTone) {
    ASSERT_EQ(SnOpen(nullptr), 1);
    for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> tone = KtTone(22050, channels, 3000, 440.0f, 0.5f);
        ASSERT_EQ(KtWavSave(Path("ima.wav").c_str(),
                            KtWavWrite(ktWAVIMAADPCM, channels, 22050, 4, tone.data(), 3000)), 1);
        const std::vector<int16_t> ours = Decode(Path("ima.wav"));
        // The 3000 frames do not fill the third block, and the decoded length includes the rest of
        // it.
        ASSERT_EQ(ours.size(), size_t(3 * ktIMASAMPLESPERBLOCK) * channels);  // whole blocks
        double error = 0;
        // The loop runs over the tone and not over the decoded samples, so the rest of the last
        // block does not count.
        for (size_t i = 0; i < tone.size(); ++i) error += std::abs(double(ours[i]) - tone[i]);
        // The encoding is lossy, so the average error is limited instead of asking for equal
        // samples. At a peak of 16384 the limit of 200 is about 1.2 percent.
        EXPECT_LT(error / double(tone.size()), 200.0);  // of 16384
    }
}

// The reader lets these files through, since it checks little beyond zero fields when the tag is
// not PCM. The refusal has to come from setting the image on a sound, which Decode reports as an
// empty result.
TEST_F(AdpcmTest, BrokenFormatBlocksFailTheSound) {
    ASSERT_EQ(SnOpen(nullptr), 1);
    const std::vector<int16_t> tone = KtTone(22050, 1, 3000, 440.0f, 0.5f);
    const Bytes good = KtWavWrite(ktWAVIMAADPCM, 1, 22050, 4, tone.data(), 3000);
    // fmt body at 20: tag, channels 22, rate 24, avg 28, align 32, bits 34,
    // extra 36, samples per block 38.
    struct Case {
        const char* what;
        size_t at;
        uint16_t value;
    };
    const Case cases[] = {
        {"3 channels", 22, 3},          {"block align of 4", 32, 4},  {"block align not in steps", 32, 510},
        {"3 bits", 34, 3},              {"no samples per block", 38, 0}, {"samples beyond the block", 38, 1018},
        {"an unknown tag", 20, 0x55},
    };
    ASSERT_EQ(KtWavSave(Path("good.wav").c_str(), good), 1);
    // The unchanged file must decode first, or the empty results below would prove nothing about
    // the changed field.
    EXPECT_FALSE(Decode(Path("good.wav")).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        // One 16-bit field is changed in each case, so a refusal can be put down to that field
        // alone.
        Put16(bytes, c.at, c.value);
        ASSERT_EQ(KtWavSave(Path("bad.wav").c_str(), bytes), 1);
        EXPECT_TRUE(Decode(Path("bad.wav")).empty());
    }
}

}  // namespace
