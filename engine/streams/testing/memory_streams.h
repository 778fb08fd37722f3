// Test helpers: run a writer on a memory stream and keep its bytes, or read
// bytes back through a memory stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

namespace kvtest {

template <typename Writer>
std::vector<uint8_t> writtenBytes(Writer writer, int* result = nullptr) {
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    EXPECT_NE(s, nullptr);
    int r = writer(s);
    if (result) *result = r;
    BaMemoryDescriptor out{nullptr, 0};
    std::vector<uint8_t> bytes;
    if (BaStreamClose(s, &out) && out.buffer) {
        const auto* p = static_cast<const uint8_t*>(out.buffer);
        bytes.assign(p, p + out.size);
        BaMemoryFree(out.buffer);
    }
    return bytes;
}

// The stream reads the vector's storage: keep the vector alive while it is open.
inline BaStream* memoryReader(const std::vector<uint8_t>& bytes) {
    BaMemoryDescriptor d{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    return BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
}

}  // namespace kvtest
