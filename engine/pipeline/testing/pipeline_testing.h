// Test support for the pipeline: an open engine, device and pipeline, and
// the recorded draws decoded into screen vertices.
#pragma once

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/testing/recording_device.h"
#include "engine/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kvtest {

// One recorded call, copied out so that it outlives a later clear of the device.
struct DrawnBatch {
    int32_t primitive = 0;
    std::vector<BaScreenVertex> vertices;
    std::vector<uint16_t> indices;
};

inline BaPipelineVertex pipelineVertex(float x, float y, float z, float u = 0.0f, float v = 0.0f) {
    return BaPipelineVertex{x, y, z, 0.0f, 0.0f, 1.0f, u, v};
}

inline std::vector<DrawnBatch> drawnBatches(const RecordingDevice& device,
                                            CallKind kind = CallKind::DrawIndexedPrimitive) {
    std::vector<DrawnBatch> out;
    for (const DeviceCall& call : device.calls()) {
        if (call.kind != kind) continue;
        DrawnBatch d;
        d.primitive = call.code;
        d.vertices.resize(call.vertices.size() / sizeof(BaScreenVertex));
        // The recorder keeps raw bytes, so they are copied into typed vertices; their count must
        // be a whole multiple of the vertex size. An empty batch is skipped because memcpy must
        // not be given a null pointer, even for zero bytes.
        if (!d.vertices.empty()) std::memcpy(d.vertices.data(), call.vertices.data(), call.vertices.size());
        d.indices = call.indices;
        out.push_back(std::move(d));
    }
    return out;
}

// Engine, recording device and pipeline open. By default vertices are
// given in clip space (identity transform) with near 1, far 100 and a
// 640 x 480 viewport.
class PipelineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each step needs the one before it, and a failed ASSERT leaves SetUp at once.
        ASSERT_EQ(BaEngineStart(), 1);
        ASSERT_NE(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
        ASSERT_EQ(BaPipelineOpen(), 1);
        BaPipelineCameraInit(BaPipelineGetCamera());
        // With the identity a vertex keeps its coordinates: (1, 1, 2) lands at 1/2 * 640 = 320 and
        // 1/2 * 480 = 240.
        clipSpace.combined = identity();
        clipSpace.model = nullptr;
        clipSpace.cameraPosition = {0.0f, 0.0f, 0.0f};
        BaPipelineSetTransform(&clipSpace);
        view.width = 640.0f;
        view.height = 480.0f;
        // Assigned directly first, so that the far plane is not set against a near plane of zero.
        view.nearClip = 1.0f;
        BaViewSettingsSetFar(&view, 100.0f);
        BaViewSettingsSetNear(&view, 1.0f);
        BaPipelineSetViewSettings(&view);
        // Last, to drop calls recorded during opening; batches() then shows only the test's own
        // draws.
        device.clear();
    }

    // Closes in reverse order. It runs after a failed SetUp too, so the device may never have been
    // opened.
    void TearDown() override {
        BaPipelineClose();
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        BaEngineStop();
    }

    static BaMatrix identity() {
        BaMatrix m{};
        m.right = {1.0f, 0.0f, 0.0f};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, 1.0f};
        m.pos = {0.0f, 0.0f, 0.0f};
        m.identity = 1;
        return m;
    }

    static BaPipelineVertex vertex(float x, float y, float z, float u = 0.0f, float v = 0.0f) {
        return pipelineVertex(x, y, z, u, v);
    }

    // Indices are taken in threes and a remainder is dropped: 7 indices draw 2 triangles.
    void draw(const std::vector<BaPipelineVertex>& vertices, const std::vector<uint16_t>& indices) {
        BaPipelineDrawTriangles(vertices.data(), int32_t(vertices.size()), indices.data(),
                                int32_t(indices.size() / 3));
    }

    std::vector<DrawnBatch> batches() const { return drawnBatches(device); }

    RecordingDevice device;
    BaPipelineTransform clipSpace{};
    BaViewSettings view{};
};

}  // namespace kvtest
