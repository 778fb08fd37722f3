// Geometry pipeline benchmarks: a batch through transform, lighting,
// colour and projection, and a batch with a fifth of its triangles
// crossing the view's planes. The device draws nothing.
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/pipeline/pipeline.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------ a do-nothing device

int drawNothing(int32_t, const void* vertices, int32_t, const uint16_t* indices, int32_t) {
    benchmark::DoNotOptimize(vertices);
    benchmark::DoNotOptimize(indices);
    return 0;
}
int acceptState(int32_t, intptr_t) { return 1; }

BaDevice gBlock{};

uint32_t request(int32_t code, void* a, void*, intptr_t) {
    if (code == baDEVICEREGISTER && a) *static_cast<BaDevice*>(a) = gBlock;
    return 1;
}

BaDevice* provide() { return &gBlock; }

BaDevice* gDevice = nullptr;

// The pipeline on an engine and device opened for one benchmark;
// closePipeline gives them back, so the benchmarks after it start their own.
void openPipeline() {
    gBlock.Request = request;
    gBlock.DrawIndexedPrimitive = drawNothing;
    gBlock.RenderStateSet = acceptState;
    BaDeviceSetProvider(provide);
    if (BaEngineStart() != 1) std::abort();
    gDevice = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!gDevice || BaPipelineOpen() != 1) std::abort();
    static BaMatrix camera = [] {
        BaMatrix m{};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        return m;
    }();
    BaPipelineCameraInit(BaPipelineGetCamera());
    _baPipelineSetCameraValues(BaPipelineGetCamera(), 640, 480, 0.5f, 100, 1, 1, &camera);
}

void closePipeline() {
    BaPipelineClose();
    BaDeviceClose(gDevice);
    gDevice = nullptr;
    BaEngineStop();
}

// --------------------------------------------- one directional light source

// Intensity and colour of a light along -y, as the lights module computes
// them: N . L where positive.
void directionalIntensity(BaPipelineContext* c, BaLightSource* s) {
    const BaPipelineVertex* v = c->vertices;
    BaLightAccumulator* acc = c->accumulators;
    const float strength = s->colourIntensity[0];
    for (int32_t i = 0, n = c->vertexCount; i < n; ++i) {
        const float k = v[i].ny * strength;
        if (k > 0.0f) acc[i].red += k;
    }
}

void directionalColour(BaPipelineContext* c, BaLightSource* s) {
    const BaPipelineVertex* v = c->vertices;
    BaLightAccumulator* acc = c->accumulators;
    const BaLightingValues& values = *c->lightingValues;
    const float r = values.diffuse[0] * s->colourIntensity[0];
    const float g = values.diffuse[1] * s->colourIntensity[1];
    const float b = values.diffuse[2] * s->colourIntensity[2];
    for (int32_t i = 0, n = c->vertexCount; i < n; ++i) {
        const float k = v[i].ny;
        if (k > 0.0f) {
            acc[i].red += r * k;
            acc[i].green += g * k;
            acc[i].blue += b * k;
        }
    }
}

const BaLightingFunction kDirectional[baLIGHTINGVARIANTCOUNT] = {directionalIntensity, directionalColour,
                                                                 directionalColour, nullptr};

struct Batch {
    std::vector<BaPipelineVertex> vertices;
    std::vector<uint16_t> indices;
};

// A grid of side x side vertices in front of the camera, two triangles per
// cell. `spread` widens the grid beyond the view so that a share of the
// triangles crosses its sides; `nearZ` below the near plane tips its front
// rows behind it.
Batch grid(int side, float spread, float nearZ) {
    Batch b;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const float fx = float(i) / float(side - 1) - 0.5f;
            const float fy = float(j) / float(side - 1) - 0.5f;
            const float z = nearZ + (40.0f - nearZ) * float(j) / float(side - 1);
            b.vertices.push_back(BaPipelineVertex{fx * spread * z, fy * spread * z, z, 0.3f, 0.9f,
                                                  0.3f, fx, fy});
        }
    }
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const uint16_t a = uint16_t(j * side + i);
            for (uint16_t k : {a, uint16_t(a + 1), uint16_t(a + side), uint16_t(a + 1),
                               uint16_t(a + side + 1), uint16_t(a + side)})
                b.indices.push_back(k);
        }
    }
    return b;
}

void drawBatch(benchmark::State& state, const Batch& b) {
    for (auto _ : state) {
        BaPipelineDrawTriangles(b.vertices.data(), int32_t(b.vertices.size()), b.indices.data(),
                                int32_t(b.indices.size() / 3));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.vertices.size()));
}

// 10 000 vertices (100 x 100) wholly in view, lit by one directional light.
void BM_PipelineTransformLightProject(benchmark::State& state) {
    openPipeline();
    BaLightSource light{};
    light.functions = kDirectional;
    light.colourIntensity[0] = light.colourIntensity[1] = light.colourIntensity[2] = 0.8f;
    BaPipelineAddLightSource(&light);
    const bool coloured = state.range(0) != 0;
    if (coloured) {
        BaPipelineEnableColouredLighting();
        BaPipelineEnableTextures();
        BaPipelineEnableFog();
    }
    _baPipelineSelectLightingStages();
    drawBatch(state, grid(100, 1.6f, 2.0f));
    if (coloured) {
        BaPipelineDisableColouredLighting();
        BaPipelineDisableTextures();
        BaPipelineDisableFog();
    }
    BaPipelineRemoveLightSource(&light);
    closePipeline();
}
BENCHMARK(BM_PipelineTransformLightProject)->Arg(0)->Arg(1)->ArgNames({"coloured"});

// About a fifth of the triangles cross the near plane or a side: the grid
// reaches a little beyond the view on every side and its front row lies
// behind the near plane.
void BM_PipelineClipBatch(benchmark::State& state) {
    openPipeline();
    const int side = int(state.range(0));
    Batch b = grid(side, 2.5f, 2.0f);
    for (int i = 0; i < side; ++i) b.vertices[size_t(i)].z = 0.3f;
    // Triangles that reach the clip stage: some vertex outside, no plane
    // common to all three (the camera maps (x, y, z) to
    // x' = 0.5 z - 0.5 x, y' = 0.5 z - 0.5 y, z' = z; near 0.5, far 100).
    auto code = [](const BaPipelineVertex& v) {
        const float x = 0.5f * v.z - 0.5f * v.x, y = 0.5f * v.z - 0.5f * v.y;
        return (x < 0 ? 1 : 0) | (x > v.z ? 2 : 0) | (y < 0 ? 4 : 0) | (y > v.z ? 8 : 0) |
               (v.z < 0.5f ? 16 : 0);
    };
    int crossing = 0;
    for (size_t t = 0; t < b.indices.size(); t += 3) {
        const int c0 = code(b.vertices[b.indices[t]]), c1 = code(b.vertices[b.indices[t + 1]]),
                  c2 = code(b.vertices[b.indices[t + 2]]);
        crossing += ((c0 | c1 | c2) != 0 && (c0 & c1 & c2) == 0) ? 1 : 0;
    }
    state.SetLabel(std::to_string(100 * crossing / int(b.indices.size() / 3)) + "% clipped");
    drawBatch(state, b);
    closePipeline();
}
BENCHMARK(BM_PipelineClipBatch)->Arg(16)->ArgNames({"side"});

}  // namespace
