// Shared set-up of the geometry and material tests: a started engine and a
// started recording device whose geometry slots answer 1, memory streams,
// counts of live materials and a counted memory table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/testing/recording_device.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/memory_streams.h"

namespace geomtest {

using Bytes = std::vector<uint8_t>;

struct GeometryFixture : ::testing::Test {
    void SetUp() override {
        memory.save();
        ASSERT_EQ(BaEngineStart(), 1);
        device.fill(baDEVICEFNGEOMETRYUNINSTANCE, 1);
        device.fill(baDEVICEFNGEOMETRYINSTANCE, 1);
        device.fill(baDEVICEFNRASTERCREATE, 1);
        device.fill(baDEVICEFNRASTERDESTROY, 1);
        // A device that keeps no colour of its own: it answers 0.
        device.fill(baDEVICEFNMATERIALSETCOLOUR, 0);
        open = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(BaDeviceStart(open), 1);
        device.clear();
    }
    void TearDown() override {
        stopCounting();
        if (open) BaDeviceClose(open);
        BaEngineStop();
    }

    // Blocks allocated from here on come from the counted allocator.
    void startCounting(int allocations = -1) { memory.start(allocations); }
    void stopCounting() { memory.stop(); }

    // Materials taken from the pool and not given back.
    static int liveMaterials() {
        int n = 0;
        if (_bagMaterialPool) BaPoolForAllUsed(_bagMaterialPool, [](void*, void* data) { ++*static_cast<int*>(data); }, &n);
        return n;
    }

    template <typename Writer>
    static Bytes written(Writer writer, int* result = nullptr) { return kvtest::writtenBytes(writer, result); }

    static Bytes writtenChunk(uint32_t type, const void* object, int* result = nullptr) {
        return written([&](BaStream* s) { return BaChunkWrite(s, type, object, 0); }, result);
    }

    // Reads one chunk of the type from the bytes (its type word first):
    // the handler's answer, and whether the stream then stood at the end.
    static int readChunk(const Bytes& bytes, uint32_t type, void* object, bool* atEnd = nullptr) {
        BaMemoryDescriptor d{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
        EXPECT_NE(s, nullptr);
        if (!s) return 0;
        uint32_t found = 0;
        int r = BaChunkReadType(s, &found) && found == type ? BaChunkRead(s, type, object, 0) : 0;
        if (atEnd) *atEnd = s->position == s->size;
        BaStreamClose(s, nullptr);
        return r;
    }

    static uint32_t get32(const Bytes& b, size_t at) { return BaChunkGetU32(b.data(), uint32_t(at)); }
    static void set32(Bytes& b, size_t at, uint32_t v) { BaChunkSetU32(b.data(), uint32_t(at), v); }
    static void set16(Bytes& b, size_t at, uint16_t v) { BaChunkSetU16(b.data(), uint32_t(at), v); }

    kvtest::RecordingDevice device;
    BaDevice* open = nullptr;
    kvtest::CountedMemory memory;
};

}  // namespace geomtest
