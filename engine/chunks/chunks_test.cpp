/*
 * Exercises the chunk layer by building byte sequences by hand, reading them through memory or
 * file streams, and comparing what the writers put out byte for byte. A test usually lays out
 * chunks with the put helpers, opens a reader on them, reaches a chunk with BaChunkFind or
 * BaChunkReadType and then passes its type to BaChunkRead; the order matters because the read
 * handlers expect the stream to stand just after the type word. Writing goes through a helper that
 * hands back the bytes together with the writer's own result. The handler lists and the memory
 * table are global state, so tests that change them put them back or leave it to the fixture's
 * close step. Truncated, oversized and mismatched chunks are checked beside the valid ones.
 */
#include "engine/chunks/chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/memory_streams.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens the layers the tests use before each test and closes them after it, so that handler
// registrations from one test can't reach the next. The chunk step comes last, after the memory,
// stream and matrix steps whose functions the tests use with it.
struct ChunkTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baMatrixOpen(), 1);
        ASSERT_EQ(_baChunkOpen(), 1);
    }
    // Closes in the reverse order of SetUp. _baChunkClose drops whatever entries a test left in
    // the three handler lists, including its own.
    void TearDown() override {
        _baChunkClose();
        _baMatrixClose();
        _baMathsClose();
        _baStreamClose();
        _baFileSystemClose();
        BaFileSystemSetDefaults();
    }

    // Runs the writer on a memory stream and returns what it wrote.
    template <typename Writer>
    static Bytes written(Writer writer, int* result = nullptr) { return kvtest::writtenBytes(writer, result); }

    // The caller closes the stream with BaStreamClose. The tests keep the byte vector alive until
    // then.
    static BaStream* reader(const Bytes& bytes) { return kvtest::memoryReader(bytes); }

    // Appends the low byte first, whatever the host's byte order: 0xCAFE becomes FE CA 00 00.
    static void put32(Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    // The length is taken as given and not checked against what follows, which lets a test claim a
    // body that is longer than the real one.
    static void putHeader(Bytes& b, uint32_t type, uint32_t length) {
        put32(b, type);
        put32(b, length);
    }
    // Appends the characters alone, with no terminating zero and no padding, so the length in the
    // header must match the text as it stands.
    static void putText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
};

// ---------------------------------------------------------------- codes

TEST_F(ChunkTest, CodesAreStoredWithTheFirstCharacterLast) {
    // The expected text is the code reversed. For "clmp" the word is 0x636C6D70, and its low byte
    // 0x70 ('p') goes to the file first, which gives "pmlc".
    const struct {
        uint32_t type;
        const char* fileBytes;
    } cases[] = {
        {baCHUNKCLUMP, "pmlc"},        {baCHUNKFRAMELIST, "lmrf"},    {baCHUNKGEOMETRY, "moeg"},
        {baCHUNKMATERIALLIST, "tslm"}, {baCHUNKMATERIAL, "ltam"},     {baCHUNKTEXTURE, "rxet"},
        {baCHUNKSTRING, "gnts"},       {baCHUNKMATRIX, "xtam"},       {baCHUNKCAMERA, "armc"},
        {baCHUNKHULL, "lluh"},         {baCHUNKMARK, "kram"},         {baCHUNKSTRUCT, "trts"},
        {baCHUNKWORLD, "dlrw"},        {baCHUNKPLANESECTOR, "nalp"},  {baCHUNKATOMICSECTOR, "cesa"},
        {baCHUNKNOHS, "shon"},         {baCHUNKDATABASE, "btad"},     {baCHUNKLIGHT, "tgil"},
        {baCHUNKSPLINE, "nlps"},       {baCHUNKPATH, "htap"},
    };
    for (const auto& c : cases) {
        // Four different bytes in the length make a wrong byte order visible; a value such as 0
        // would read the same either way.
        Bytes b = written([&](BaStream* s) { return BaChunkWriteHeader(s, c.type, 0x01020304); });
        ASSERT_EQ(b.size(), 8u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), c.fileBytes);
        EXPECT_EQ(b[4], 0x04);
        EXPECT_EQ(b[7], 0x01) << "the length is little-endian too";
    }
    // Case is kept: 'D' is 0x44 in the top byte, then 0x69, 0x43 and 0x54 for 'i', 'C' and 'T'.
    EXPECT_EQ(BaChunkCode("DiCT"), 0x44694354u);
}

TEST_F(ChunkTest, WordsAndRealsAreLittleEndianInTheFile) {
    const uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    const float reals[2] = {1.0f, -2.5f};
    Bytes b = written([&](BaStream* s) {
        return BaChunkWriteWords(s, words, sizeof words) && BaChunkWriteReals(s, reals, sizeof reals);
    });
    // The reals are checked as bit patterns: 1.0 is 0x3F800000, stored as 00 00 80 3F, and -2.5 is
    // 0xC0200000, stored as 00 00 20 C0.
    const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0,
                            0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
    EXPECT_EQ(b, expected);

    BaStream* s = reader(b);
    uint32_t w[2] = {};
    float r[2] = {};
    EXPECT_EQ(BaChunkReadWords(s, w, sizeof w), 1);
    EXPECT_EQ(BaChunkReadReals(s, r, sizeof r), 1);
    EXPECT_EQ(w[1], words[1]);
    EXPECT_EQ(r[1], reals[1]);
    // BaChunkReadWord gives 0 both for a failure and for a stored zero, so the end of the stream
    // is confirmed below by a call that reports success separately.
    EXPECT_EQ(BaChunkReadWord(s), 0u) << "nothing left";
    EXPECT_EQ(BaChunkReadWords(s, w, 4), 0);
    BaStreamClose(s, nullptr);
}

// ---------------------------------------------------------------- find

TEST_F(ChunkTest, FindSkipsOtherChunksWholeAndStopsAfterTheTypeWord) {
    // Layout by offset: the mark header at 0, the unknown header at 8 with its body at 16 to 20,
    // the geom type word at 21, its length at 25 and its body word at 29. Bodies are not padded to
    // whole words between chunks, so a skip that rounded 5 up to 8 would miss the geom chunk.
    Bytes b;
    putHeader(b, baCHUNKMARK, 0);
    putHeader(b, BaChunkCode("zzzz"), 5);  // a kind nobody knows, odd length
    putText(b, "12345");
    putHeader(b, baCHUNKGEOMETRY, 4);
    put32(b, 0xCAFE);

    BaStream* s = reader(b);
    ASSERT_EQ(BaChunkFind(s, baCHUNKGEOMETRY), 1);
    EXPECT_EQ(BaChunkReadWord(s), 4u) << "the length word is left unread";
    EXPECT_EQ(BaChunkReadWord(s), 0xCAFEu);
    BaStreamClose(s, nullptr);

    // A second reader is needed because the first search moved the stream forward, and BaChunkFind
    // does not go back.
    s = reader(b);
    EXPECT_EQ(BaChunkFind(s, baCHUNKHULL), 0) << "not there: the end of the stream";
    BaStreamClose(s, nullptr);

    // Cut inside the unknown chunk's header, its body, and the geom type word.
    for (size_t cut : {size_t(12), size_t(20), size_t(23)}) {
        // 12 bytes end after the unknown type word with no length; 20 leave 4 of its 5 body bytes;
        // 23 leave 2 of the 4 bytes of the geom type word. The search must fail in all three, not
        // take a short skip for success.
        Bytes shorter(b.begin(), b.begin() + cut);
        s = reader(shorter);
        EXPECT_EQ(BaChunkFind(s, baCHUNKGEOMETRY), 0) << "cut at " << cut;
        BaStreamClose(s, nullptr);
    }
}

// Knowing the size and writing the body are separate matters, since they go through separate
// handler lists. The size of 32 lets BaChunkWriteHeaderFor produce a header, whose length would be
// 32 - 8 = 24, while BaChunkWrite finds no handler that accepts the type and leaves the stream
// empty.
TEST_F(ChunkTest, ALightChunkHasAKnownSizeButNoBodyIsReadOrWritten) {
    int dummy = 0;
    EXPECT_EQ(BaChunkGetSize(baCHUNKLIGHT, &dummy, 0), 32u);
    EXPECT_EQ(BaChunkGetSize(baCHUNKLIGHT, nullptr, 0), 32u);
    // Starts at a value that neither outcome gives, so a result that was never stored would show.
    int result = -1;
    EXPECT_EQ(written([&](BaStream* out) { return BaChunkWriteHeaderFor(out, baCHUNKLIGHT, &dummy, 0); }, &result)
                  .size(),
              8u);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(written([&](BaStream* out) { return BaChunkWrite(out, baCHUNKLIGHT, &dummy, 0); }, &result).empty());
    EXPECT_EQ(result, 0);
}

TEST_F(ChunkTest, UnknownTypesAreReadWrittenAndSizedByNobody) {
    const uint32_t unknown = BaChunkCode("zzzz");
    Bytes b;
    putHeader(b, unknown, 0);
    BaStream* s = reader(b);
    uint32_t type = 0;
    ASSERT_EQ(BaChunkReadType(s, &type), 1);
    int dummy = 0;
    EXPECT_EQ(BaChunkRead(s, type, &dummy, 0), 0);
    EXPECT_EQ(BaChunkReadWord(s), 0u) << "no handler touched the length word";
    BaStreamClose(s, nullptr);

    EXPECT_EQ(BaChunkGetSize(unknown, &dummy, 0), 0u);
    int result = -1;
    EXPECT_TRUE(written([&](BaStream* out) { return BaChunkWrite(out, unknown, &dummy, 0); }, &result).empty());
    EXPECT_EQ(result, 0);
    // A size of 0 means that nobody knows the type, and the header writer must stop there: taking
    // 8 from 0 would wrap to a huge unsigned length.
    EXPECT_TRUE(written([&](BaStream* out) { return BaChunkWriteHeaderFor(out, unknown, &dummy, 0); }, &result)
                    .empty());
    EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------- bodies

// One object of each engine kind, written, sized, read back, and refused
// when cut short anywhere.
TEST_F(ChunkTest, EveryEngineBodyRoundTripsAndRefusesEveryTruncation) {
    BaMatrix* matrix = BaMatrixCreate(3);
    ASSERT_NE(matrix, nullptr);
    matrix->right = {1, 2, 3};
    matrix->up = {4, 5, 6};
    matrix->at = {7, 8, 9};
    matrix->pos = {-10.5f, 11, 12};
    // The top value of a byte; it has to come back as 255 and not as a negative or shortened
    // number.
    matrix->flag4 = 255;
    const uint8_t record[6] = {1, 2, 3, 4, 5, 6};

    struct Case {
        const char* what;
        uint32_t type;
        const void* object;
        uint32_t flags;
        uint32_t size;
    };
    // Whole sizes, header included. The strt is 8 + 6 = 14. "texture01" takes 9 characters and a
    // zero, padded from 10 to 12, so 20 with the header. The matx holds a whole strt: 8 + 8 + 68 =
    // 84. A null text has no body at all, unlike an empty text, which still stores its zero.
    const Case cases[] = {
        {"strt", baCHUNKSTRUCT, record, sizeof record, 14},
        {"empty strt", baCHUNKSTRUCT, nullptr, 0, 8},
        {"stng", baCHUNKSTRING, "texture01", 0, 20},
        {"null stng", baCHUNKSTRING, nullptr, 0, 8},
        {"matx", baCHUNKMATRIX, matrix, 0, 84},
        {"mark", baCHUNKMARK, nullptr, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BaChunkGetSize(c.type, c.object, c.flags), c.size);
        int result = 0;
        Bytes b = written([&](BaStream* s) { return BaChunkWrite(s, c.type, c.object, c.flags); }, &result);
        EXPECT_EQ(result, 1);
        ASSERT_EQ(b.size(), c.size);
        // The header made from the size handler must equal the one the write handler put before
        // the body; otherwise sizing and writing have drifted apart.
        Bytes header = written([&](BaStream* s) { return BaChunkWriteHeaderFor(s, c.type, c.object, c.flags); });
        EXPECT_EQ(header, Bytes(b.begin(), b.begin() + 8));

        // Read back whole, then from every shorter prefix.
        for (size_t length = b.size() + 1; length-- > 0;) {
            // The length runs from the full size down to 0, so the first pass is the successful
            // read and the later ones cut the header as well as the body.
            Bytes prefix(b.begin(), b.begin() + length);
            BaStream* s = reader(prefix);
            uint32_t type = 0;
            int ok = BaChunkReadType(s, &type);
            uint8_t got[sizeof record] = {};
            char* text = nullptr;
            BaMatrix* readMatrix = nullptr;
            // With flags 0 the matx handler makes a new matrix through this pointer. The mark
            // chunk takes the last branch too, but its handler does not use the object.
            void* out = c.type == baCHUNKSTRUCT ? static_cast<void*>(got)
                        : c.type == baCHUNKSTRING ? static_cast<void*>(&text)
                                                  : static_cast<void*>(&readMatrix);
            // When not even the type word could be read, type is still 0 and no handler is asked.
            if (ok) ok = BaChunkRead(s, type, out, c.flags);
            BaStreamClose(s, nullptr);
            if (length < b.size()) {
                EXPECT_EQ(ok, 0) << "cut to " << length << " bytes";
                // A failed read must leave nothing for the caller to free, so both out pointers
                // have to be null after any cut.
                EXPECT_EQ(text, nullptr);
                EXPECT_EQ(readMatrix, nullptr);
                continue;
            }
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(type, c.type);
            if (c.type == baCHUNKSTRUCT) {
                // The empty strt has a null object; comparing got with itself over 0 bytes keeps a
                // null pointer out of memcmp.
                EXPECT_EQ(std::memcmp(got, c.object ? record : got, c.flags), 0);
            } else if (c.type == baCHUNKSTRING) {
                if (c.object) {
                    ASSERT_NE(text, nullptr);
                    EXPECT_STREQ(text, static_cast<const char*>(c.object));
                } else {
                    EXPECT_EQ(text, nullptr) << "an empty body reads as a null string";
                }
            } else if (c.type == baCHUNKMATRIX) {
                ASSERT_NE(readMatrix, nullptr);
                // Compares the four rows as one block, which relies on right, up, at and pos lying
                // next to each other in BaMatrix in that order.
                EXPECT_EQ(std::memcmp(&readMatrix->right, &matrix->right, 4 * sizeof(BaVector)), 0);
                EXPECT_EQ(readMatrix->type, 3);
                EXPECT_EQ(readMatrix->flag4, 255);
                // These two values are not part of the file record. The read sets them: changed to
                // 1 since the rows are new, and identity to 0 since rows from a file can't be
                // assumed to be the identity.
                EXPECT_EQ(readMatrix->changed, 1);
                EXPECT_EQ(readMatrix->identity, 0);
            }
            BaMemoryFree(text);
            if (readMatrix) BaMatrixDestroy(readMatrix);
        }
    }
    BaMatrixDestroy(matrix);
}

TEST_F(ChunkTest, StringBodiesArePaddedToWholeWordsAndAlwaysTerminated) {
    const struct {
        const char* text;
        uint32_t body;
    } cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
    // The body is the text length plus one for the zero, rounded up to a multiple of 4: "abc"
    // needs 4 and stays 4, while "abcd" needs 5 and becomes 8.
    for (const auto& c : cases) {
        Bytes b = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKSTRING, c.text, 0); });
        ASSERT_EQ(b.size(), 8 + c.body) << '"' << c.text << '"';
        EXPECT_EQ(BaChunkGetU32(b.data(), 4), c.body);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 8), c.text);
        for (size_t i = 8 + std::strlen(c.text); i < b.size(); ++i) EXPECT_EQ(b[i], 0) << "padding is zero";
    }

    // A body without its own zero still reads as a terminated text.
    Bytes b;
    // All 4 body bytes are characters, so the reader has to supply the zero itself, beyond the
    // bytes it took from the stream.
    putHeader(b, baCHUNKSTRING, 4);
    putText(b, "wxyz");
    BaStream* s = reader(b);
    char* text = nullptr;
    ASSERT_EQ(BaChunkFind(s, baCHUNKSTRING), 1);
    ASSERT_EQ(BaChunkRead(s, baCHUNKSTRING, &text, 0), 1);
    EXPECT_STREQ(text, "wxyz");
    BaMemoryFree(text);
    BaStreamClose(s, nullptr);
}

TEST_F(ChunkTest, StructRecordsOfOtherSizesFillWhatTheyHaveAndSkipTheRest) {
    // A 20-byte record into a 44-byte destination, then a 44-byte record
    // into a 36-byte one; a mark follows each to show where reading stands.
    Bytes b;
    // The values count up from 1 here and from 100 in the second record, so a checked byte tells
    // which position in which record it came from.
    putHeader(b, baCHUNKSTRUCT, 20);
    for (int i = 0; i < 20; ++i) b.push_back(uint8_t(i + 1));
    putHeader(b, baCHUNKMARK, 0);
    putHeader(b, baCHUNKSTRUCT, 44);
    for (int i = 0; i < 44; ++i) b.push_back(uint8_t(100 + i));
    putHeader(b, baCHUNKMARK, 0);

    BaStream* s = reader(b);
    uint8_t big[44];
    std::memset(big, 0xEE, sizeof big);
    ASSERT_EQ(BaChunkFind(s, baCHUNKSTRUCT), 1);
    ASSERT_EQ(BaChunkRead(s, baCHUNKSTRUCT, big, sizeof big), 1);
    EXPECT_EQ(big[0], 1);
    EXPECT_EQ(big[19], 20);
    EXPECT_EQ(big[20], 0xEE) << "the rest stays as the caller preset it";
    EXPECT_EQ(big[43], 0xEE);
    // The next word being the mark's type shows that the read stopped exactly at the end of the
    // 20-byte body and did not go on to fill the 44-byte destination. Skipping the mark's body
    // then consumes its zero length word.
    EXPECT_EQ(BaChunkReadWord(s), baCHUNKMARK);
    EXPECT_EQ(BaChunkSkipBody(s), 1);

    // One byte more than the size passed to the read; it serves as a guard against a copy that
    // uses the body length of 44 instead of 36.
    uint8_t small[36 + 1];
    small[36] = 0x77;
    ASSERT_EQ(BaChunkFind(s, baCHUNKSTRUCT), 1);
    ASSERT_EQ(BaChunkRead(s, baCHUNKSTRUCT, small, 36), 1);
    // The last byte that fits is number 35 of the record, 100 + 35 = 135.
    EXPECT_EQ(small[35], 135);
    EXPECT_EQ(small[36], 0x77) << "nothing written past the destination";
    EXPECT_EQ(BaChunkReadWord(s), baCHUNKMARK) << "the surplus 8 bytes were skipped";
    BaStreamClose(s, nullptr);
}

TEST_F(ChunkTest, MatrixRecordLayout) {
    BaMatrix m{};
    m.right = {1, 2, 3};
    m.up = {4, 5, 6};
    m.at = {7, 8, 9};
    m.pos = {10, 11, 12};
    m.type = 3;
    m.flag4 = 0xAB;
    // Set although the rows are not the identity, to show that the writer stores the rows as they
    // are and lets neither this flag nor changed into the record; bytes 66 and 67 are expected to
    // be 0.
    m.identity = 1;
    m.changed = 1;
    Bytes b = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKMATRIX, &m, 0); });
    ASSERT_EQ(b.size(), 84u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "xtam");
    // The matx body is a whole strt chunk, 8 + 68 = 76 bytes; the record itself therefore starts
    // at 8 + 8 = 16.
    EXPECT_EQ(BaChunkGetU32(b.data(), 4), 76u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "trts");
    EXPECT_EQ(BaChunkGetU32(b.data(), 12), 68u);
    const uint8_t* record = b.data() + 16;
    for (int row = 0; row < 4; ++row) {
        // A row takes 16 bytes, three floats and the reserved word. For row 3 and i 2 the offset
        // is 56 and the value 3 * 3 + 2 + 1 = 12, which is pos.z.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(BaChunkGetFloat(record, row * 16 + i * 4), float(row * 3 + i + 1));
        EXPECT_EQ(BaChunkGetU32(record, row * 16 + 12), 0u) << "reserved word of row " << row;
    }
    EXPECT_EQ(record[64], 3);
    EXPECT_EQ(record[65], 0xAB);
    EXPECT_EQ(record[66], 0);
    EXPECT_EQ(record[67], 0);
}

TEST_F(ChunkTest, MatrixReadIntoAGivenMatrixKeepsWhatAShortRecordLacks) {
    // A matx whose record holds only the right row and two floats of up,
    // and whose body carries 4 surplus bytes after the strt.
    Bytes b;
    // The body is 36 bytes: the strt header, a 24-byte record and one surplus word. The reader
    // must use the parent's length, not the end of the strt, to find the next chunk.
    putHeader(b, baCHUNKMATRIX, 8 + 24 + 4);
    putHeader(b, baCHUNKSTRUCT, 24);
    // The fourth value is the reserved word of the right row. The 24 bytes end after up.y, so
    // up.z, the later rows and the flag bytes are absent.
    for (float f : {1.f, 2.f, 3.f, 0.f, 4.f, 5.f}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(b, bits);
    }
    put32(b, 0xDEAD);
    putHeader(b, baCHUNKMARK, 0);

    BaMatrix* m = BaMatrixCreate(7);
    ASSERT_NE(m, nullptr);
    // Cleared first so that the 1 expected after the read can come from nowhere but the read.
    m->changed = 0;
    BaStream* s = reader(b);
    ASSERT_EQ(BaChunkFind(s, baCHUNKMATRIX), 1);
    // Bit 0 of the flags selects reading into the given matrix; with 0 the same pointer would be
    // taken for a BaMatrix**.
    ASSERT_EQ(BaChunkRead(s, baCHUNKMATRIX, m, 1), 1);
    EXPECT_EQ(m->right.x, 1.f);
    EXPECT_EQ(m->right.z, 3.f);
    EXPECT_EQ(m->up.x, 4.f);
    EXPECT_EQ(m->up.y, 5.f);
    EXPECT_EQ(m->up.z, 0.f) << "identity value kept";
    EXPECT_EQ(m->at.z, 1.f) << "identity value kept";
    EXPECT_EQ(m->type, 7) << "the flag bytes were not in the record";
    EXPECT_EQ(m->changed, 1);
    EXPECT_EQ(m->identity, 0);
    EXPECT_EQ(BaChunkReadWord(s), baCHUNKMARK) << "the surplus body bytes were skipped";
    BaStreamClose(s, nullptr);
    BaMatrixDestroy(m);
}

TEST_F(ChunkTest, MatrixBodiesThatDoNotHoldTheirRecordAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b;  // the body holds a mark, not a strt
        // The length is enough for a chunk header, so the refusal has to come from the inner type.
        putHeader(b, baCHUNKMATRIX, 8);
        putHeader(b, baCHUNKMARK, 0);
        cases.push_back({"no record", b});
    }
    {
        Bytes b;  // the strt claims more than the matx body holds
        putHeader(b, baCHUNKMATRIX, 8 + 8);
        putHeader(b, baCHUNKSTRUCT, 68);
        // The 68 bytes really follow in the stream, so a check against the stream alone would
        // pass. The parent leaves 16 bytes while the strt needs 8 + 68 = 76, and that comparison
        // must refuse it.
        b.resize(b.size() + 68);
        cases.push_back({"record past its parent", b});
    }
    {
        Bytes b;  // a body too short for even the strt header
        // Room for a type word but not for the length after it.
        putHeader(b, baCHUNKMATRIX, 4);
        put32(b, baCHUNKSTRUCT);
        cases.push_back({"body of 4 bytes", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaMatrix* given = BaMatrixCreate(0);
        const BaMatrix before = *given;
        for (uint32_t flags : {0u, 1u}) {
            BaStream* s = reader(c.bytes);
            ASSERT_EQ(BaChunkFind(s, baCHUNKMATRIX), 1);
            // A marker that is not null and is never dereferenced. Finding null afterwards proves
            // that the failed read cleared the out pointer, which a null start could not show.
            BaMatrix* made = reinterpret_cast<BaMatrix*>(uintptr_t(1));
            void* object = flags ? static_cast<void*>(given) : static_cast<void*>(&made);
            EXPECT_EQ(BaChunkRead(s, baCHUNKMATRIX, object, flags), 0);
            if (!flags) {
                EXPECT_EQ(made, nullptr);
            }
            BaStreamClose(s, nullptr);
        }
        // A refused record must be noticed before anything is stored in the caller's matrix, flags
        // included.
        EXPECT_EQ(std::memcmp(given, &before, sizeof before), 0) << "a refused read leaves the matrix";
        BaMatrixDestroy(given);
    }
}

TEST_F(ChunkTest, MarkBodiesAreAcceptedWhateverTheirLength) {
    Bytes b;
    // The handler has to skip these 3 bytes; if it left them, the next search would take "abc" and
    // part of the following header for a type word.
    putHeader(b, baCHUNKMARK, 3);
    putText(b, "abc");
    putHeader(b, baCHUNKMARK, 0);
    BaStream* s = reader(b);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(BaChunkFind(s, baCHUNKMARK), 1);
        EXPECT_EQ(BaChunkRead(s, baCHUNKMARK, nullptr, 0), 1);
    }
    uint32_t type;
    EXPECT_EQ(BaChunkReadType(s, &type), 0) << "both read to their end";
    BaStreamClose(s, nullptr);
}

// ---------------------------------------------------------------- hostile lengths

struct LargestAllocation {
    // Static because allocate goes into the memory table as a plain function pointer, with no
    // object to carry the maximum.
    static inline size_t largest = 0;
    static void* allocate(uint32_t size) {
        if (size > largest) largest = size;
        return std::malloc(size);
    }
};

TEST_F(ChunkTest, AbsurdLengthsAreRefusedWithoutHugeAllocations) {
    // The table is global, so a copy is kept and put back at the end; otherwise later tests would
    // go on allocating through the recorder.
    const BaMemoryTable saved = _bagMemoryTable;
    _bagMemoryTable.Allocate = LargestAllocation::allocate;
    LargestAllocation::largest = 0;

    Bytes stng;
    // Both chunks claim far more than the 4 bytes that follow. The stng length is also close to
    // the top of the 32-bit range, where adding as little as 16 wraps to 0.
    putHeader(stng, baCHUNKSTRING, 0xFFFFFFF0u);
    putText(stng, "tiny");
    Bytes strt;
    putHeader(strt, baCHUNKSTRUCT, 0x7FFFFFFFu);
    putText(strt, "tiny");

    // From memory: the lengths can't fit in what is left of the stream.
    for (const Bytes* b : {&stng, &strt}) {
        BaStream* s = reader(*b);
        uint32_t type = 0;
        ASSERT_EQ(BaChunkReadType(s, &type), 1);
        char* text = nullptr;
        uint8_t record[8];
        // The last argument is the destination size for the strt read. The stng read has no use
        // for it.
        EXPECT_EQ(BaChunkRead(s, type, type == baCHUNKSTRING ? static_cast<void*>(&text) : record, sizeof record), 0);
        EXPECT_EQ(text, nullptr);
        BaStreamClose(s, nullptr);
    }

    // From files, whose size the layer cannot see.
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.makeFile("stng.bin", std::string(stng.begin(), stng.end())));
    ASSERT_TRUE(folder.makeFile("strt.bin", std::string(strt.begin(), strt.end())));
    for (const char* name : {"stng.bin", "strt.bin"}) {
        const std::string path = folder.host(name);
        BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, path.c_str());
        ASSERT_NE(s, nullptr) << name;
        uint32_t type = 0;
        ASSERT_EQ(BaChunkReadType(s, &type), 1);
        char* text = nullptr;
        uint8_t record[8];
        EXPECT_EQ(BaChunkRead(s, type, type == baCHUNKSTRING ? static_cast<void*>(&text) : record, sizeof record), 0)
            << name;
        EXPECT_EQ(text, nullptr);
        BaStreamClose(s, nullptr);
    }
    // The bound is the longest accepted string, 1048576 bytes, plus one for its terminating zero.
    // An allocation sized from the claimed lengths would be far above it.
    EXPECT_LE(LargestAllocation::largest, size_t(baCHUNKSTRINGLIMIT) + 1);
    _bagMemoryTable = saved;
}

// ---------------------------------------------------------------- handler lists

constexpr uint32_t kTestType = BaChunkCode("tEST");

// Two read handlers for the test kind; each reads the body word and
// records who read it.
std::vector<std::string> gReadBy;

// Follows the handler contract: the type is tested before the stream or the object is touched, so
// a refusal leaves both intact for the next handler in the list.
int readAsFirst(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != kTestType) return 0;
    uint32_t length;
    if (!BaChunkReadLength(static_cast<BaStream*>(stream), &length)) return 0;
    *static_cast<uint32_t*>(object) = BaChunkReadWord(static_cast<BaStream*>(stream));
    gReadBy.push_back("first");
    return 1;
}

// Lets readAsFirst do the reading and then renames the entry it added. This needs a successful
// first read, since back() is valid only when there is an entry.
int readAsSecond(void* stream, uint32_t type, void* object, uint32_t flags) {
    if (type != kTestType) return 0;
    int r = readAsFirst(stream, type, object, flags);
    gReadBy.back() = "second";
    return r;
}

// 12 is the header of 8 plus the one body word. The object is not looked at, which is why the
// tests can pass null.
int sizeOfTest(void* size, uint32_t type, void*, uint32_t) {
    if (type != kTestType) return 0;
    *static_cast<uint32_t*>(size) = 12;
    return 1;
}

struct ChunkHandlerListTest : ChunkTest {
    void SetUp() override {
        ChunkTest::SetUp();
        gReadBy.clear();
        Bytes b;
        putHeader(b, kTestType, 4);
        put32(b, 42);
        testChunk = b;
    }
    // "" when no handler read the chunk, else who read it.
    std::string readTestChunk() {
        // Cleared per read, so the last entry belongs to this chunk and not to an earlier call.
        gReadBy.clear();
        BaStream* s = reader(testChunk);
        uint32_t value = 0;
        int ok = BaChunkFind(s, kTestType) && BaChunkRead(s, kTestType, &value, 0);
        BaStreamClose(s, nullptr);
        if (!ok) return "";
        EXPECT_EQ(value, 42u);
        // "?" would mean that a read succeeded without either test handler recording it.
        return gReadBy.empty() ? "?" : gReadBy.back();
    }
    Bytes testChunk;
};

TEST_F(ChunkHandlerListTest, RegistrationsAreCountedAndTheEntryGoesWithTheLast) {
    EXPECT_EQ(readTestChunk(), "");
    EXPECT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsFirst), 1);
    EXPECT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsFirst), 1);
    EXPECT_EQ(readTestChunk(), "first");
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst), 1);
    // Two registrations made one entry with a count of 2, and one unregister lowered it to 1; the
    // entry stays until the count runs out.
    EXPECT_EQ(readTestChunk(), "first") << "one registration is left";
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst), 1);
    EXPECT_EQ(readTestChunk(), "");
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst), 0) << "no longer in the list";

    // The lists are separate.
    EXPECT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERSIZE, sizeOfTest), 1);
    EXPECT_EQ(BaChunkGetSize(kTestType, nullptr, 0), 12u);
    EXPECT_EQ(readTestChunk(), "");
    // The handler is registered in the size list alone, and a search of the read list must not
    // find it there.
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, sizeOfTest), 0);
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, sizeOfTest), 1);
    EXPECT_EQ(BaChunkGetSize(kTestType, nullptr, 0), 0u);

    // The valid lists are 0 to 2, so 3 and -1 lie just outside on either side. The signed
    // parameter lets a negative value arrive as such.
    EXPECT_EQ(BaChunkHandlerRegister(3, readAsFirst), 0);
    EXPECT_EQ(BaChunkHandlerRegister(-1, readAsFirst), 0);
    EXPECT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, nullptr), 0);
}

TEST_F(ChunkHandlerListTest, TheLatestRegisteredIsAskedFirst) {
    ASSERT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsFirst), 1);
    ASSERT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsSecond), 1);
    EXPECT_EQ(readTestChunk(), "second");
    // Registering the older one again raises its count; it does not move.
    ASSERT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsFirst), 1);
    EXPECT_EQ(readTestChunk(), "second");
    ASSERT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsSecond), 1);
    EXPECT_EQ(readTestChunk(), "first");
    // The engine's kinds still pass through the list behind them.
    EXPECT_EQ(BaChunkGetSize(baCHUNKMARK, nullptr, 0), 8u);
    // Called twice to match the two registrations of readAsFirst.
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst);
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst);
}

TEST_F(ChunkHandlerListTest, ModulesMayRegisterBeforeTheChunkStepAndCloseDropsEveryEntry) {
    // Undoes the fixture's open to get the state in which a module registers too early: empty
    // lists that have to be made again on first use.
    _baChunkClose();
    EXPECT_EQ(BaChunkGetSize(baCHUNKMARK, nullptr, 0), 0u) << "no engine handlers while closed";
    ASSERT_EQ(BaChunkHandlerRegister(baCHUNKHANDLERREAD, readAsFirst), 1);
    ASSERT_EQ(_baChunkOpen(), 1);
    // The engine's handler now stands first and must let the test kind
    // pass untouched to the handler behind it.
    EXPECT_EQ(readTestChunk(), "first");
    EXPECT_EQ(BaChunkGetSize(baCHUNKMARK, nullptr, 0), 8u);
    _baChunkClose();
    // The close dropped this entry as well as the engine's, so the late unregister finds nothing
    // and gives 0.
    EXPECT_EQ(BaChunkHandlerUnregister(baCHUNKHANDLERREAD, readAsFirst), 0);
    EXPECT_EQ(readTestChunk(), "");
    ASSERT_EQ(_baChunkOpen(), 1);  // for the fixture's close
}

// Takes no fixture, so the engine's own start and stop are what bring the chunk handlers in and
// remove them again.
TEST(ChunkEngineStart, TheEngineKindsAreKnownFromStartToStop) {
    ASSERT_EQ(BaEngineStart(), 1);
    EXPECT_EQ(BaChunkGetSize(baCHUNKMARK, nullptr, 0), 8u);
    BaEngineStop();
    EXPECT_EQ(BaChunkGetSize(baCHUNKMARK, nullptr, 0), 0u);
}

}  // namespace
