/*
 * Exercises the stream calls over memory blocks, named files and handles the caller opened, and
 * the replaceable table of file functions behind the file streams. StreamTest opens the memory,
 * file and stream parts before a test and restores the default file table after it, so a test may
 * overwrite that global table. CountingMemoryTest also swaps the global memory table, to count
 * blocks and to make growth fail on demand. RecordingFs replaces the file table and logs what
 * streams ask of it, while ReadWrapper hooks the read slot alone. Both keep static state, which
 * the tests clear before use.
 */
#include "engine/streams/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

struct StreamTest : ::testing::Test {
    void SetUp() override {
        // Memory comes first because the stream pool takes its block from the memory table. A
        // failed ASSERT here keeps the test body from running.
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
    }
    void TearDown() override {
        // Closing goes in the reverse order of opening. The defaults go back last, so a file table
        // that a test replaced or zeroed does not outlive it, even when an ASSERT left the test
        // early.
        _baStreamClose();
        _baFileSystemClose();
        BaFileSystemSetDefaults();
    }

    // The descriptor lives only for the open call, but the bytes it points to must outlast the
    // stream. The cast is there because a descriptor holds a plain pointer for both reading and
    // writing.
    static BaStream* memoryReader(const void* data, uint32_t size) {
        BaMemoryDescriptor d{const_cast<void*>(data), size};
        return BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    }
};

// ---------------------------------------------------------------- memory

TEST_F(StreamTest, MemoryReadIsAllOrNothing) {
    const char data[] = "abcde";
    // Size 5 leaves the terminating zero of the literal outside the stream.
    BaStream* s = memoryReader(data, 5);
    ASSERT_NE(s, nullptr);
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // With 5 bytes, asking for 8 fails at position 0. Reading 3 moves to 3, asking for 3 more
    // fails because 2 are left, and reading exactly 2 empties the stream.
    EXPECT_EQ(BaStreamRead(s, out, 8), 0);
    EXPECT_EQ(s->position, 0u);
    EXPECT_EQ(out[0], 'x') << "a failed read copies nothing";
    EXPECT_EQ(BaStreamRead(s, out, 3), 1);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(BaStreamRead(s, out, 3), 0);
    EXPECT_EQ(s->position, 3u);
    EXPECT_EQ(BaStreamRead(s, out, 2), 1);
    EXPECT_EQ(std::string(out, 2), "de");
    EXPECT_EQ(BaStreamRead(s, out, 1), 0);
    EXPECT_EQ(BaStreamClose(s, nullptr), 1);
}

// A new write stream has no buffer; the first write makes one of 512 bytes. When a write does not
// fit, the capacity grows by 512 or by the count of that write, whichever is larger.
TEST_F(StreamTest, MemoryWriteGrowsInStepsAndCloseHandsOverTheBytesWritten) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buffer, nullptr);
    EXPECT_EQ(s->size, 0u);

    std::vector<unsigned char> expected;
    // Traced by position: 100 fits in 512; 600 does not, so 512 more gives 1024; 1200 does not,
    // and the count 600 beats 512, giving 1624; 1224 fits; 1625 is one byte too many, so 512 more
    // gives 2136.
    const struct {
        uint32_t count;
        uint32_t capacity;
    } steps[] = {{100, 512}, {500, 1024}, {600, 1624}, {24, 1624}, {401, 2136}};
    for (const auto& step : steps) {
        std::vector<unsigned char> bytes(step.count);
        // The start value shifts with the bytes already written, so a chunk copied to the wrong
        // offset shows up in the final comparison.
        for (uint32_t i = 0; i < step.count; ++i) bytes[i] = uint8_t(expected.size() + i * 7);
        ASSERT_EQ(BaStreamWrite(s, bytes.data(), step.count), 1);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(s->size, step.capacity) << "after writing " << step.count;
        EXPECT_EQ(s->position, expected.size());
    }

    BaMemoryDescriptor out{nullptr, 0};
    EXPECT_EQ(BaStreamClose(s, &out), 1);
    ASSERT_NE(out.buffer, nullptr);
    // The size handed over is the 1625 bytes written, not the capacity of 2136. The buffer now
    // belongs to the caller, who frees it with BaMemoryFree.
    ASSERT_EQ(out.size, 1625u);
    EXPECT_EQ(std::memcmp(out.buffer, expected.data(), expected.size()), 0);
    BaMemoryFree(out.buffer);
}

TEST_F(StreamTest, MemoryWriteLargerThanAStepGrowsByTheCount) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    std::vector<char> bytes(1000, 'q');
    ASSERT_EQ(BaStreamWrite(s, bytes.data(), 1000), 1);
    // The first 512 bytes are counted as well: 512 + 1000 = 1512, although 1000 would have held
    // the data.
    EXPECT_EQ(s->size, 1512u);
    BaMemoryDescriptor out{};
    BaStreamClose(s, &out);
    EXPECT_EQ(out.size, 1000u);
    BaMemoryFree(out.buffer);
}

// One descriptor carries the block from stream to stream. Appending may move the block when it
// grows, so the old pointer must not be used or freed afterwards; the buffer from the last close
// is the one to free.
TEST_F(StreamTest, MemoryAppendContinuesTheBlockAndReadsBack) {
    BaStream* w = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(BaStreamWrite(w, "abc", 3), 1);
    BaMemoryDescriptor block{};
    ASSERT_EQ(BaStreamClose(w, &block), 1);
    ASSERT_EQ(block.size, 3u);

    BaStream* a = BaStreamOpen(baSTREAMMEMORY, baFILEAPPEND, &block);
    ASSERT_NE(a, nullptr);
    // An append stream starts at the end of the block with no spare room, so position and size are
    // both 3 and the write of 4 bytes has to grow it.
    EXPECT_EQ(a->position, 3u);
    EXPECT_EQ(a->size, 3u);
    ASSERT_EQ(BaStreamWrite(a, "defg", 4), 1);
    ASSERT_EQ(BaStreamClose(a, &block), 1);
    ASSERT_EQ(block.size, 7u);

    BaStream* r = memoryReader(block.buffer, block.size);
    char out[7];
    ASSERT_EQ(BaStreamRead(r, out, 7), 1);
    EXPECT_EQ(std::string(out, 7), "abcdefg");
    BaStreamClose(r, nullptr);
    BaMemoryFree(block.buffer);

    // Appending to an empty block starts a buffer of its own.
    BaMemoryDescriptor empty{nullptr, 0};
    BaStream* e = BaStreamOpen(baSTREAMMEMORY, baFILEAPPEND, &empty);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(BaStreamWrite(e, "z", 1), 1);
    ASSERT_EQ(BaStreamClose(e, &empty), 1);
    EXPECT_EQ(empty.size, 1u);
    BaMemoryFree(empty.buffer);
}

// Counts the blocks that are live in the memory table.
struct CountingMemory {
    static inline int live = 0;
    // While set, resize refuses before it touches the block, so the old block stays valid, as it
    // does when realloc fails.
    static inline bool failResize = false;
    static void* allocate(uint32_t size) {
        ++live;
        return std::malloc(size);
    }
    static void release(void* block) {
        if (block) --live;
        std::free(block);
    }
    static void* resize(void* block, uint32_t size) {
        if (failResize) return nullptr;
        // Resizing a null block is an allocation, as with realloc, and counts as a new live block.
        // Growing an existing block leaves the count alone.
        if (!block) ++live;
        return std::realloc(block, size);
    }
    static void* allocateZeroed(uint32_t count, uint32_t size) {
        ++live;
        return std::calloc(count, size);
    }
};

struct CountingMemoryTest : StreamTest {
    void SetUp() override {
        // The counting table goes in before the base SetUp, so that blocks taken while the engine
        // parts open are counted. TearDown runs the other way round: blocks are released through
        // the functions that made them before the saved table returns.
        saved = _bagMemoryTable;
        _bagMemoryTable = {CountingMemory::allocate, CountingMemory::release, CountingMemory::resize,
                           CountingMemory::allocateZeroed};
        CountingMemory::live = 0;
        CountingMemory::failResize = false;
        StreamTest::SetUp();
    }
    void TearDown() override {
        StreamTest::TearDown();
        _bagMemoryTable = saved;
    }
    BaMemoryTable saved{};
};

TEST_F(CountingMemoryTest, MemoryWriteClosedWithoutDescriptorFreesItsBuffer) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    const int before = CountingMemory::live;  // the stream pool's block is counted already
    std::vector<char> bytes(2000, 'x');
    // Two writes make the buffer grow before it is dropped, so a block lost while growing would
    // show in the count as well as one lost on closing.
    ASSERT_EQ(BaStreamWrite(s, bytes.data(), 700), 1);
    ASSERT_EQ(BaStreamWrite(s, bytes.data(), 2000), 1);
    EXPECT_EQ(BaStreamClose(s, nullptr), 0) << "nobody received the data";
    EXPECT_EQ(CountingMemory::live, before);
}

// The 10 bytes sit in a buffer of 512. Writing 600 more needs 610, so the stream must resize and
// gets null. If it stored that null or moved its position first, the earlier bytes would be lost;
// the later write of 2 and the 12 bytes at close show they are kept.
TEST_F(CountingMemoryTest, FailedGrowthLeavesTheStreamAsItWas) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(BaStreamWrite(s, "0123456789", 10), 1);
    CountingMemory::failResize = true;
    std::vector<char> big(600, 'b');
    EXPECT_EQ(BaStreamWrite(s, big.data(), 600), 0);
    EXPECT_EQ(s->position, 10u);
    EXPECT_EQ(s->size, 512u);
    CountingMemory::failResize = false;
    ASSERT_EQ(BaStreamWrite(s, "ab", 2), 1);
    BaMemoryDescriptor out{};
    ASSERT_EQ(BaStreamClose(s, &out), 1);
    EXPECT_EQ(std::string(static_cast<char*>(out.buffer), out.size), "0123456789ab");
    BaMemoryFree(out.buffer);
}

TEST_F(StreamTest, MemoryWriteThatWouldPassFourGigabytesFails) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(BaStreamWrite(s, "abcd", 4), 1);
    // Pretend the block is nearly full at the top of the range: the sum of
    // position and count must not wrap.
    const uint32_t realSize = s->size;
    // With 32-bit arithmetic, UINT32_MAX - 2 plus 4 wraps round to 1, which looks as if it fits.
    // The write would then copy far outside the real block.
    s->position = UINT32_MAX - 2;
    s->size = UINT32_MAX - 1;
    EXPECT_EQ(BaStreamWrite(s, "abcd", 4), 0);
    // The true position and size go back before closing, because close reports the position as the
    // size of the data it hands over.
    s->position = 4;
    s->size = realSize;
    BaMemoryDescriptor out{};
    BaStreamClose(s, &out);
    BaMemoryFree(out.buffer);
}

// ---------------------------------------------------------------- open and access

TEST_F(StreamTest, BadOpenArgumentsGiveNull) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string missing = dir.host("missing.bin");
    const char data[] = "x";
    BaMemoryDescriptor noBuffer{nullptr, 4};
    const struct {
        const char* what;
        int32_t kind;
        int32_t access;
        const void* argument;
    } cases[] = {
        {"unknown kind", 4, baFILEREAD, data},
        {"kind 0", 0, baFILEREAD, data},
        {"null handle", baSTREAMFILEHANDLE, baFILEREAD, nullptr},
        {"null name", baSTREAMFILENAME, baFILEREAD, nullptr},
        {"missing file", baSTREAMFILENAME, baFILEREAD, missing.c_str()},
        {"name, access 4", baSTREAMFILENAME, 4, missing.c_str()},
        {"name, access 0", baSTREAMFILENAME, 0, missing.c_str()},
        {"memory read without descriptor", baSTREAMMEMORY, baFILEREAD, nullptr},
        {"memory append without descriptor", baSTREAMMEMORY, baFILEAPPEND, nullptr},
        {"memory size without buffer", baSTREAMMEMORY, baFILEREAD, &noBuffer},
        {"memory access 4", baSTREAMMEMORY, 4, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(BaStreamOpen(c.kind, c.access, c.argument), nullptr) << c.what;
    // Accesses 0 and 4 were tried with this name, so they must be turned down before the file
    // system can create the file.
    EXPECT_FALSE(dir.exists("missing.bin")) << "a refused access opens nothing";

    // Refused opens hand their streams back: a full block's worth still works.
    std::vector<BaStream*> open;
    for (int i = 0; i < 25; ++i) {
        BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
        ASSERT_NE(s, nullptr);
        open.push_back(s);
    }
    for (BaStream* s : open) BaStreamClose(s, nullptr);
}

// Each refused call returns 0 and leaves the position at 0. A wrong access, a null stream, a null
// buffer and a count of zero are all refused. A zero skip on a read stream differs: it succeeds,
// as the skip test below shows.
TEST_F(StreamTest, ReadsAndWritesRespectTheAccess) {
    const char data[] = "abcdef";
    BaStream* r = memoryReader(data, 6);
    BaStream* w = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    char out[4];
    EXPECT_EQ(BaStreamWrite(r, "zz", 2), 0);
    EXPECT_EQ(BaStreamRead(w, out, 2), 0);
    EXPECT_EQ(BaStreamSkip(w, 1), 0);
    EXPECT_EQ(BaStreamRead(r, out, 0), 0);
    EXPECT_EQ(BaStreamRead(r, nullptr, 2), 0);
    EXPECT_EQ(BaStreamWrite(w, "zz", 0), 0);
    EXPECT_EQ(BaStreamWrite(w, nullptr, 2), 0);
    EXPECT_EQ(BaStreamRead(nullptr, out, 2), 0);
    EXPECT_EQ(BaStreamWrite(nullptr, "zz", 2), 0);
    EXPECT_EQ(BaStreamSkip(nullptr, 1), 0);
    EXPECT_EQ(BaStreamClose(nullptr, nullptr), 0);
    EXPECT_EQ(r->position, 0u);
    EXPECT_EQ(w->position, 0u);
    BaStreamClose(r, nullptr);
    BaStreamClose(w, nullptr);
}

// ---------------------------------------------------------------- files

TEST_F(StreamTest, FileByNameRoundTripsWriteReadAndAppend) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    // The name uses a backslash, while contents() below looks the file up in host form; both must
    // reach the same file, so the default table has to translate the separator.
    const std::string name = dir.path() + "\\Data.bin";

    BaStream* w = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, baSTREAMFILENAME);
    EXPECT_EQ(BaStreamWrite(w, "hello", 5), 1);
    EXPECT_EQ(BaStreamClose(w, nullptr), 1);

    BaStream* a = BaStreamOpen(baSTREAMFILENAME, baFILEAPPEND, name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(BaStreamWrite(a, ", world\r\n", 9), 1);
    EXPECT_EQ(BaStreamClose(a, nullptr), 1);
    EXPECT_EQ(dir.contents("Data.bin"), "hello, world\r\n") << "binary form keeps bytes as they are";

    BaStream* r = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name.c_str());
    ASSERT_NE(r, nullptr);
    // The 5 bytes of the first write and the 9 appended make 14, with the carriage return and line
    // feed counted as two.
    char out[14];
    EXPECT_EQ(BaStreamRead(r, out, 14), 1);
    EXPECT_EQ(std::string(out, 14), "hello, world\r\n");
    EXPECT_EQ(BaStreamRead(r, out, 1), 0) << "nothing left";
    EXPECT_EQ(BaStreamClose(r, nullptr), 1);
}

// Five bytes are there and eight are asked for. The stream reports plain failure instead of the
// short count the file function gives, so a caller cannot learn from the result how much was left.
TEST_F(StreamTest, FileShortReadGivesZero) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.makeFile("five", "12345"));
    const std::string name = dir.host("five");
    BaStream* r = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name.c_str());
    ASSERT_NE(r, nullptr);
    char out[8];
    EXPECT_EQ(BaStreamRead(r, out, 8), 0);
    BaStreamClose(r, nullptr);
}

TEST_F(StreamTest, HandleStreamUsesAndClosesTheCallersHandle) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.makeFile("in.bin", "abcdef"));
    BaFileSystem* fs = BaFileSystemGet();
    BaFileHandle h = fs->Open(fs, dir.host("in.bin").c_str(), baFILEREAD, baFILEBINARY);
    ASSERT_NE(h, nullptr);
    // Moving the handle before the stream takes it shows that opening does not rewind: from offset
    // 2 the next two bytes are "cd".
    ASSERT_EQ(fs->Seek(h, baSEEKSTART, 2), 1);

    BaStream* s = BaStreamOpen(baSTREAMFILEHANDLE, baFILEREAD, h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->handle, h);
    char out[2];
    ASSERT_EQ(BaStreamRead(s, out, 2), 1);
    EXPECT_EQ(std::string(out, 2), "cd") << "the stream goes on from where the handle stands";
    // Closing the stream closes the handle too, so the test must not close h itself.
    EXPECT_EQ(BaStreamClose(s, nullptr), 1);

    BaFileHandle wh = fs->Open(fs, dir.host("out.bin").c_str(), baFILEWRITE, baFILEBINARY);
    BaStream* w = BaStreamOpen(baSTREAMFILEHANDLE, baFILEWRITE, wh);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BaStreamWrite(w, "xyz", 3), 1);
    EXPECT_EQ(BaStreamClose(w, nullptr), 1);
    EXPECT_EQ(dir.contents("out.bin"), "xyz") << "closing the stream closed (and flushed) the handle";
}

// Skip behaves alike for memory and file streams: in range it moves on, past
// the end it stops at the end and fails.
TEST_F(StreamTest, SkipStopsAtTheEndAndFailsForEveryKind) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.makeFile("six", "abcdef"));
    const std::string fileName = dir.host("six");
    const char data[] = "abcdef";

    const struct {
        std::vector<uint32_t> skips;  // skipped in turn
        std::vector<int> results;
        std::string rest;  // what can be read after the skips
    } cases[] = {
        {{10}, {0}, ""},
        {{0}, {1}, "abcdef"},
        {{2, 3}, {1, 1}, "f"},
        {{6}, {1}, ""},
        {{4, 3}, {1, 0}, ""},
        {{7, 1}, {0, 0}, ""},
        {{UINT32_MAX}, {0}, ""},
    };
    for (int kind : {baSTREAMMEMORY, baSTREAMFILENAME}) {
        for (const auto& c : cases) {
            BaStream* s = kind == baSTREAMMEMORY ? memoryReader(data, 6)
                                                 : BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName.c_str());
            ASSERT_NE(s, nullptr);
            std::string label = kind == baSTREAMMEMORY ? "memory, skips" : "file, skips";
            for (uint32_t k : c.skips) label += " " + std::to_string(k);
            for (size_t i = 0; i < c.skips.size(); ++i)
                EXPECT_EQ(BaStreamSkip(s, c.skips[i]), c.results[i]) << label << " (skip " << i << ")";
            // The position field is checked for memory streams alone; for files, the bytes still
            // readable tell where the stream stands.
            if (kind == baSTREAMMEMORY && c.results.back() == 0) {
                EXPECT_EQ(s->position, 6u) << label;
            }
            std::string rest;
            char ch;
            while (BaStreamRead(s, &ch, 1)) rest += ch;
            EXPECT_EQ(rest, c.rest) << label;
            BaStreamClose(s, nullptr);
        }
    }
}

// ---------------------------------------------------------------- a replaced table

// An in-memory file system that records the calls it serves.
struct RecordingFs {
    // One open file. It works on its own copy of the data, which goes back into the map on close,
    // so a later open sees the written bytes only after that.
    struct File {
        std::string name;
        std::string data;
        size_t position = 0;
        bool atEnd = false;
    };
    static inline std::vector<std::string> calls;
    static inline std::map<std::string, std::string> files;
    static inline int marker;  // the context word points here

    static BaFileHandle open(BaFileSystem* fs, const char* name, int32_t access, int32_t form) {
        // The suffix shows that the stream passed the table itself to Open, with its context word
        // intact. The other slots receive just the handle.
        calls.push_back("Open " + std::string(name) + " " + std::to_string(access) + " " + std::to_string(form) +
                        (fs->context == &marker ? " ctx" : ""));
        auto it = files.find(name);
        if (access == baFILEREAD && it == files.end()) return nullptr;
        // Writing starts empty even if the name exists; reading and appending start from the
        // stored bytes, and appending to a new name starts empty.
        auto* f = new File{name, access == baFILEWRITE || it == files.end() ? "" : it->second};
        if (access == baFILEAPPEND) f->position = f->data.size();
        return f;
    }
    static int close(BaFileHandle h) {
        auto* f = static_cast<File*>(h);
        calls.push_back("Close " + f->name);
        files[f->name] = f->data;
        delete f;
        return 1;
    }
    static uint32_t read(BaFileHandle h, void* buffer, uint32_t count) {
        auto* f = static_cast<File*>(h);
        calls.push_back("Read " + std::to_string(count));
        // A seek may leave the position past the end. Without this test the unsigned subtraction
        // would wrap and the read would run off the data.
        size_t n = f->position < f->data.size() ? std::min<size_t>(count, f->data.size() - f->position) : 0;
        std::memcpy(buffer, f->data.data() + f->position, n);
        f->position += n;
        // The end shows only after a read came up short, as with feof in C. Reading exactly the
        // last byte does not set it, and a seek clears it.
        if (n < count) f->atEnd = true;
        return uint32_t(n);
    }
    static uint32_t write(BaFileHandle h, const void* buffer, uint32_t count) {
        auto* f = static_cast<File*>(h);
        calls.push_back("Write " + std::to_string(count));
        f->data.replace(f->position, count, static_cast<const char*>(buffer), count);
        f->position += count;
        return count;
    }
    // End-of-file queries are not logged, so the expected list of calls says nothing about them.
    static int eof(BaFileHandle h) { return static_cast<File*>(h)->atEnd ? 1 : 0; }
    static int seek(BaFileHandle h, int32_t origin, int64_t offset) {
        auto* f = static_cast<File*>(h);
        calls.push_back("Seek " + std::to_string(origin) + " " + std::to_string(offset));
        int64_t base = origin == baSEEKCURRENT ? int64_t(f->position) : origin == baSEEKEND ? int64_t(f->data.size()) : 0;
        // A target before the start is refused, but one past the end is accepted, as host files
        // do. The skip test below relies on this: the seek succeeds and only the read after it
        // finds nothing.
        if (base + offset < 0) return 0;
        f->position = size_t(base + offset);
        f->atEnd = false;
        return 1;
    }

    static BaFileSystem table() {
        // Slots not set here, such as ReadLine and FindFirst, stay null, so this table serves
        // opening, closing, reading, writing, seeking and the end-of-file query only.
        BaFileSystem t{};
        t.context = &marker;
        t.Open = open;
        t.Close = close;
        t.Read = read;
        t.Write = write;
        t.EndOfFile = eof;
        t.Seek = seek;
        return t;
    }
};

TEST_F(StreamTest, AReplacedTableServesStreamsUntilTheDefaultsComeBack) {
    RecordingFs::calls.clear();
    RecordingFs::files.clear();
    // A copy of the words, not a pointer, since the table is overwritten in place.
    const BaFileSystem saved = *BaFileSystemGet();
    *BaFileSystemGet() = RecordingFs::table();

    BaStream* w = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, "tracks\\Track.bsp");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BaStreamWrite(w, "0123456789", 10), 1);
    EXPECT_EQ(BaStreamClose(w, nullptr), 1);

    BaStream* r = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "tracks\\Track.bsp");
    ASSERT_NE(r, nullptr);
    char out[4];
    EXPECT_EQ(BaStreamSkip(r, 3), 1);
    EXPECT_EQ(BaStreamRead(r, out, 4), 1);
    EXPECT_EQ(std::string(out, 4), "3456");
    EXPECT_EQ(BaStreamSkip(r, 5), 0);
    EXPECT_EQ(BaStreamClose(r, nullptr), 1);
    EXPECT_EQ(BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "nothing"), nullptr);

    // A file skip seeks to one byte before the target and reads that byte, because a seek past the
    // end would not fail. Skipping 3 is a seek of 2 and a read of 1. Skipping 5 from position 7 of
    // 10 seeks 4 to 11, the read gets nothing, and a seek to the end leaves the stream there.
    const std::vector<std::string> expected = {
        "Open tracks\\Track.bsp 2 1 ctx", "Write 10",  "Close tracks\\Track.bsp",
        "Open tracks\\Track.bsp 1 1 ctx", "Seek 1 2",  "Read 1",
        "Read 4",                         "Seek 1 4",  "Read 1",
        "Seek 2 0",                       "Close tracks\\Track.bsp", "Open nothing 1 1 ctx",
    };
    EXPECT_EQ(RecordingFs::calls, expected);

    // Putting the saved words back restores the host files.
    *BaFileSystemGet() = saved;
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    BaStream* h = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, dir.host("real").c_str());
    ASSERT_NE(h, nullptr);
    BaStreamClose(h, nullptr);
    EXPECT_TRUE(dir.exists("real"));
    // An unchanged count proves that the last open and close went to the host files and not to the
    // recorder.
    EXPECT_EQ(RecordingFs::calls.size(), expected.size());
}

// The application wraps single slots and calls the saved ones from its
// wrappers; a stream picks the wrapper up at once.
struct ReadWrapper {
    static inline BaFileSystem saved{};
    static inline std::vector<std::string> reads;  // "count->got eof"
    static uint32_t read(BaFileHandle h, void* buffer, uint32_t count) {
        uint32_t got = saved.Read(h, buffer, count);
        // The end-of-file query runs right after the saved read and before the stream acts on the
        // result, so it records the state that this read left.
        reads.push_back(std::to_string(count) + "->" + std::to_string(got) + " " +
                        std::to_string(BaFileSystemGet()->EndOfFile(h)));
        return got;
    }
};

TEST_F(StreamTest, AWrappedSlotSeesTheStreamsCalls) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.makeFile("f", "abc"));
    ReadWrapper::saved = *BaFileSystemGet();
    ReadWrapper::reads.clear();
    // Changing one word is enough; Open and Close remain the defaults, so the handle the wrapper
    // passes on is one the saved Read understands.
    BaFileSystemGet()->Read = ReadWrapper::read;

    BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, dir.host("f").c_str());
    ASSERT_NE(s, nullptr);
    char out[8];
    EXPECT_EQ(BaStreamRead(s, out, 2), 1);
    EXPECT_EQ(BaStreamRead(s, out, 8), 0);
    BaStreamClose(s, nullptr);
    // The file holds "abc". The first read gets 2 and is not at the end; the second asks for 8,
    // gets 1 and is. The wrapper sees the short count that BaStreamRead turns into 0.
    EXPECT_EQ(ReadWrapper::reads, (std::vector<std::string>{"2->2 0", "8->1 1"}))
        << "a short read at the end of the file shows as the end";

    // Engine start puts the defaults back over anything set before.
    ASSERT_EQ(_baFileSystemOpen(), 1);
    EXPECT_EQ(BaFileSystemGet()->Read, ReadWrapper::saved.Read);
}

TEST_F(StreamTest, SetDefaultsFillsEveryWordAndClearsTheOthers) {
    BaFileSystem* fs = BaFileSystemGet();
    std::memset(fs, 0, sizeof *fs);
    int marker;
    // Zeroing first shows that each slot checked below is filled anew, and the two stray pointers
    // show that the context and reserved words are cleared. Only the address of marker is used.
    fs->context = &marker;
    fs->reserved[1] = &marker;
    BaFileSystemSetDefaults();
    EXPECT_EQ(fs->context, nullptr);
    for (void* r : fs->reserved) EXPECT_EQ(r, nullptr);
    const void* slots[] = {
        reinterpret_cast<const void*>(fs->Tell),
        reinterpret_cast<const void*>(fs->Open),      reinterpret_cast<const void*>(fs->Close),
        reinterpret_cast<const void*>(fs->Read),      reinterpret_cast<const void*>(fs->Write),
        reinterpret_cast<const void*>(fs->ReadLine),  reinterpret_cast<const void*>(fs->WriteLine),
        reinterpret_cast<const void*>(fs->EndOfFile), reinterpret_cast<const void*>(fs->Seek),
        reinterpret_cast<const void*>(fs->FindFirst), reinterpret_cast<const void*>(fs->FindNext),
        reinterpret_cast<const void*>(fs->FindClose),
    };
    for (const void* slot : slots) EXPECT_NE(slot, nullptr);
}

TEST_F(StreamTest, EmptySlotsMakeFileStreamsFailInsteadOfCrashing) {
    BaFileSystem* fs = BaFileSystemGet();
    std::memset(fs, 0, sizeof *fs);
    EXPECT_EQ(BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "anything"), nullptr);
    int fake;
    // Opening on a handle needs no file function, so it succeeds even with an empty table, and the
    // address of a local will do as a handle since no slot is there to use it. Read, skip and
    // close each have to check their slot before calling it.
    BaStream* s = BaStreamOpen(baSTREAMFILEHANDLE, baFILEREAD, &fake);
    ASSERT_NE(s, nullptr);
    char out[2];
    EXPECT_EQ(BaStreamRead(s, out, 2), 0);
    EXPECT_EQ(BaStreamSkip(s, 1), 0);
    EXPECT_EQ(BaStreamClose(s, nullptr), 0);
}

}  // namespace
