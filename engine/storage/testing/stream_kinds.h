// Test support: the same bytes read through each kind of stream the game
// reads files with: a memory block, a file of the default file system and
// a stream inside a mounted compound file.
//
//   for (kvtest::StreamKind kind : kvtest::kStreamKinds)
//       kvtest::WithReadStream(kind, bytes, [&](BaStream* s) { ... });
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/storage/compoundfs.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"

namespace kvtest {

enum class StreamKind { kMemory, kFile, kArchive };
constexpr StreamKind kStreamKinds[] = {StreamKind::kMemory, StreamKind::kFile, StreamKind::kArchive};

inline const char* StreamKindName(StreamKind kind) {
    switch (kind) {
        case StreamKind::kMemory: return "memory stream";
        case StreamKind::kFile: return "file stream";
        case StreamKind::kArchive: return "compound-file stream";
    }
    return "?";
}

// Hands use(stream) a read stream of the kind over the bytes, then closes
// it (and unmounts the archive). False, with a test failure, when the
// stream could not be set up.
template <typename Use>
bool WithReadStream(StreamKind kind, const void* data, size_t size, Use use) {
    const std::string bytes(static_cast<const char*>(data), size);
    if (kind == StreamKind::kMemory) {
        BaMemoryDescriptor d{const_cast<char*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
        EXPECT_NE(s, nullptr);
        if (!s) return false;
        use(s);
        BaStreamClose(s, nullptr);
        return true;
    }
    TempFolder folder;
    EXPECT_TRUE(folder.ok());
    std::string name;
    if (kind == StreamKind::kFile) {
        EXPECT_TRUE(folder.makeFile("data.bin", bytes));
        name = folder.host("data.bin");
    } else {
        const std::string archive = folder.host("data.rem");
        EXPECT_TRUE(cf_testing::MakeArchive(archive, {{"data.bin", bytes}}));
        EXPECT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
        if (!BaCompoundFileIsMounted()) return false;
        name = "data.bin";
    }
    BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name.c_str());
    EXPECT_NE(s, nullptr) << StreamKindName(kind);
    if (s) {
        use(s);
        BaStreamClose(s, nullptr);
    }
    if (kind == StreamKind::kArchive) BaCompoundFileUnmount();
    return s != nullptr;
}

template <typename Bytes, typename Use>
bool WithReadStream(StreamKind kind, const Bytes& bytes, Use use) {
    return WithReadStream(kind, bytes.data(), bytes.size(), use);
}

}  // namespace kvtest
