// What a stream can still hold, for every kind of stream: memory blocks,
// files and the streams of a mounted compound file. Chunk lengths are held
// to it whatever the stream reads from.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"
#include "engine/storage/testing/stream_kinds.h"
#include "engine/streams/streams.h"

namespace {

using kvtest::StreamKind;

struct StreamLengthTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        ASSERT_EQ(_baChunkOpen(), 1);
    }
    void TearDown() override {
        BaCompoundFileUnmount();
        _baChunkClose();
        _baStreamClose();
        BaFileSystemSetDefaults();
    }
};

uint64_t leftOf(BaStream* s) {
    uint64_t left = ~uint64_t(0);
    EXPECT_EQ(BaStreamBytesLeft(s, &left), 1);
    return left;
}

TEST_F(StreamLengthTest, EveryKindTellsTheBytesLeftAndKeepsItsPlace) {
    const std::string bytes = cf_testing::Pattern(5000, 3);
    for (StreamKind kind : kvtest::kStreamKinds) {
        SCOPED_TRACE(kvtest::StreamKindName(kind));
        kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
            EXPECT_EQ(leftOf(s), 5000u);
            char buffer[100];
            ASSERT_EQ(BaStreamRead(s, buffer, 100), 1);
            EXPECT_EQ(leftOf(s), 4900u);
            // Asking moves nothing: the next bytes are the ones after the first 100.
            ASSERT_EQ(BaStreamRead(s, buffer, 100), 1);
            EXPECT_EQ(std::string(buffer, 100), bytes.substr(100, 100));
            ASSERT_EQ(BaStreamSkip(s, 4700), 1);
            EXPECT_EQ(leftOf(s), 100u);
            ASSERT_EQ(BaStreamSkip(s, 100), 1);
            EXPECT_EQ(leftOf(s), 0u);
            EXPECT_EQ(BaStreamRead(s, buffer, 1), 0);
            EXPECT_EQ(leftOf(s), 0u);
        });
    }

    // Write streams and tables without a Tell can't say.
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    uint64_t left = 7;
    EXPECT_EQ(BaStreamBytesLeft(out, &left), 0);
    EXPECT_EQ(left, 7u);
    BaStreamClose(out, nullptr);
    EXPECT_EQ(BaStreamBytesLeft(nullptr, &left), 0);
    kvtest::WithReadStream(StreamKind::kFile, bytes, [&](BaStream* s) {
        const BaFileSystem saved = *BaFileSystemGet();
        BaFileSystemGet()->Tell = nullptr;
        EXPECT_EQ(BaStreamBytesLeft(s, &left), 0);
        *BaFileSystemGet() = saved;
    });
}

TEST_F(StreamLengthTest, ChunkLengthsBeyondTheStreamAreRefusedForEveryKind) {
    // A chunk header and a body of 40 bytes, then 12 bytes more.
    std::string bytes(8 + 40 + 12, 'x');
    BaChunkSetU32(bytes.data(), 0, baCHUNKMARK);
    struct Case {
        uint32_t length;
        int read;
    } cases[] = {{40, 1}, {52, 1}, {53, 0}, {0x7FFFFFFF, 0}, {0xFFFFFFFF, 0}};
    for (StreamKind kind : kvtest::kStreamKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kvtest::StreamKindName(kind) << ", length " << c.length);
            BaChunkSetU32(bytes.data(), 4, c.length);
            kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
                uint32_t type = 0, length = 0;
                ASSERT_EQ(BaChunkReadType(s, &type), 1);
                EXPECT_EQ(BaChunkReadLength(s, &length), c.read);
                if (c.read) {
                    EXPECT_EQ(length, c.length);
                }
            });
        }
    }
}

}  // namespace
