// Shared set-up of the spline and path tests: the engine modules the
// splines stand on, memory streams and a few point sets.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/splines/splines.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/memory_streams.h"

namespace splinetest {

using Bytes = std::vector<uint8_t>;

struct SplineFixture : ::testing::Test {
    void SetUp() override {
        memory.save();
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baMatrixOpen(), 1);
        ASSERT_EQ(_baChunkOpen(), 1);
        ASSERT_EQ(BaSplineOpen(), 1);
        ASSERT_EQ(BaPathOpen(), 1);
    }
    void TearDown() override {
        stopCounting();
        BaPathClose();
        BaSplineClose();
        _baChunkClose();
        _baMatrixClose();
        _baMathsClose();
        _baStreamClose();
        _baFileSystemClose();
        BaFileSystemSetDefaults();
    }

    // Splines and paths made from here on come from the counted allocator
    // (the stream pool and handler lists are already in place). Resize
    // keeps the slot in force.
    void startCounting(int allocations = -1) {
        using M = kvtest::CountedMemory;
        memory.start(allocations, M::kAllocate | M::kAllocateZeroed | M::kFree);
    }
    void stopCounting() { memory.stop(); }

    template <typename Writer>
    static Bytes written(Writer writer, int* result = nullptr) { return kvtest::writtenBytes(writer, result); }

    static BaStream* reader(const Bytes& bytes) { return kvtest::memoryReader(bytes); }

    static uint32_t get32(const Bytes& b, size_t at) { return BaChunkGetU32(b.data(), uint32_t(at)); }
    static void set32(Bytes& b, size_t at, uint32_t v) { BaChunkSetU32(b.data(), uint32_t(at), v); }
    static void setFloat(Bytes& b, size_t at, float v) { BaChunkSetFloat(b.data(), uint32_t(at), v); }

    // An irregular set of points: uneven spacing, all three axes used.
    static std::vector<BaVector> wigglyPoints(int32_t n) {
        std::vector<BaVector> p;
        for (int32_t i = 0; i < n; ++i) {
            const float t = float(i);
            p.push_back({3.0f * t + 2.0f * std::sin(1.7f * t), 4.0f * std::cos(0.9f * t), 0.25f * t * t - 1.0f});
        }
        return p;
    }

    // n points on a circle of the radius about the origin, in the xz plane.
    static std::vector<BaVector> circlePoints(int32_t n, float radius) {
        std::vector<BaVector> p;
        for (int32_t i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * i / n;
            p.push_back({float(radius * std::cos(a)), 0.0f, float(radius * std::sin(a))});
        }
        return p;
    }

    static BaVector at(const BaSpline* s, float u, int32_t mode = baSPLINELINEAR, BaVector* direction = nullptr) {
        BaVector p{NAN, NAN, NAN};
        EXPECT_EQ(BaSplineEvaluate(s, mode, u, &p, direction), &p) << "u " << u;
        return p;
    }

    static float distance(const BaVector& a, const BaVector& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    kvtest::CountedMemory memory;
};

}  // namespace splinetest
