// Software rasterizer: the reference scene. 640 x 480, 5,000 textured,
// z-tested, Gouraud-shaded triangles in perspective, about 2.5 times
// overdraw, drawn in batches of indexed lists as the engine's pipeline
// hands them over. Reported per state mix as frames and pixels (triangle
// area drawn) per second on one core.
#include "host/raster/capture.h"
#include "host/raster/frame.h"
#include "host/raster/rasterizer.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kQuads = 2500;          // two triangles each
constexpr int kBatchQuads = 32;       // quads per indexed draw
constexpr float kQuadSide = 17.5f;    // 2500 x 17.5^2 = 2.5 x 640 x 480

struct Random {
    uint32_t s = 12345;
    float next() {  // 0..1
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) * (1.0f / 16777216.0f);
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

struct Scene {
    std::vector<HrVertex> vertices;
    std::vector<uint16_t> indices;  // per batch, into that batch's vertices
    double area = 0;                // pixels of triangle area per frame
    std::vector<uint16_t> texels[9];
    HrTexture texture{};
    std::vector<uint16_t> color, depth;

    Scene() {
        // A 256 x 256 565 texture with its mip levels: a brick-like pattern.
        texture.format = HR_TEXTURE_565;
        texture.levelCount = 9;
        for (int l = 0, n = 256; l < 9; ++l, n /= 2) {
            texels[l].resize(size_t(n) * n);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int X = x << l, Y = y << l;
                    const bool mortar = (Y % 32) < 3 || ((X + ((Y / 32) & 1) * 32) % 64) < 3;
                    texels[l][size_t(y) * n + x] =
                        mortar ? 0xC618 : uint16_t((20 + (X * 7 + Y * 3) % 11) << 11 | (10 + (X ^ Y) % 13) << 5 | 6);
                }
            texture.levels[l] = {texels[l].data(), n * 2, n, n};
        }

        Random r;
        for (int q = 0; q < kQuads; ++q) {
            const float cx = r.range(14, kWidth - 14), cy = r.range(14, kHeight - 14);
            const float angle = r.range(0, 6.2831853f);
            const float half = kQuadSide * 0.5f;
            const float ca = std::cos(angle) * half, sa = std::sin(angle) * half;
            // Reciprocal w as a plane over the quad: up to 1.6 times across it.
            const float rhw0 = r.range(0.2f, 1.0f);
            const float gx = r.range(-0.3f, 0.3f) * rhw0 / half, gy = r.range(-0.3f, 0.3f) * rhw0 / half;
            const float z0 = r.range(0.05f, 0.95f);
            const float u0 = r.range(0, 4), v0 = r.range(0, 4), span = r.range(0.05f, 0.15f);
            const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                const float dx = corner[k][0] * ca - corner[k][1] * sa;
                const float dy = corner[k][0] * sa + corner[k][1] * ca;
                HrVertex v;
                v.x = cx + dx;
                v.y = cy + dy;
                v.rhw = rhw0 + gx * dx + gy * dy;
                v.z = z0 + 0.02f * (dx + dy) / half;
                const uint32_t c = uint32_t(r.range(160, 255)), g = uint32_t(r.range(160, 255)),
                               b = uint32_t(r.range(160, 255));
                v.diffuse = 0x80000000u | c << 16 | g << 8 | b;  // half alpha for the blended mix
                v.specular = uint32_t(r.range(40, 255)) << 24;   // fog byte for the fogged mix
                v.u = u0 + (corner[k][0] > 0 ? span : 0);
                v.v = v0 + (corner[k][1] > 0 ? span : 0);
                vertices.push_back(v);
            }
            // Clockwise on screen, so that the default culling keeps both.
            const uint16_t b = uint16_t((q % kBatchQuads) * 4);
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                indices.push_back(uint16_t(b + i));
            area += double(kQuadSide) * kQuadSide;
        }
        color.assign(size_t(kWidth) * kHeight, 0);
        depth.assign(size_t(kWidth) * kHeight, 0xFFFF);
    }

    // A fresh context drawing into this scene's targets with its texture.
    void bind(HrContext* ctx) {
        HrContextInit(ctx);
        const HrColorTarget ct = {color.data(), kWidth * 2, kWidth, kHeight};
        const HrDepthTarget dt = {depth.data(), kWidth * 2, kWidth, kHeight};
        if (!HrSetTargets(ctx, &ct, &dt) || !HrSetTexture(ctx, &texture))
            std::abort();
    }

    // At once, or recorded into a frame and replayed on its threads.
    void draw(HrContext* ctx, HrFrame* frame = nullptr) {
        // Cleared as the device clears: in the frame when there is one.
        const HrDepthTarget dt = {depth.data(), kWidth * 2, kWidth, kHeight};
        if (!frame || !HrFrameClearDepth(frame, &dt, nullptr, 0xFFFF))
            HrClearDepth(&dt, nullptr, 0xFFFF);
        for (int q = 0; q < kQuads; q += kBatchQuads) {
            const int n = std::min(kBatchQuads, kQuads - q);
            if (frame)
                HrFrameDrawIndexedPrimitive(frame, ctx, HR_TRIANGLE_LIST, &vertices[size_t(q) * 4], n * 4,
                                            &indices[size_t(q) * 6], n * 6);
            else
                HrDrawIndexedPrimitive(ctx, HR_TRIANGLE_LIST, &vertices[size_t(q) * 4], n * 4,
                                       &indices[size_t(q) * 6], n * 6);
        }
        if (frame)
            HrFrameFlush(frame);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

enum Mix { kOpaqueNearest, kOpaqueBilinear, kAlphaBlended, kFogged, kUntextured };

void BM_RasterReferenceScene(benchmark::State& state) {
    if (!HrSetSimd(int32_t(state.range(1)))) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    Scene& s = scene();
    HrContext ctx;
    s.bind(&ctx);
    HrState st = ctx.state;
    st.mipFilter = HR_MIP_NEAREST;
    switch (Mix(state.range(0))) {
    case kOpaqueNearest:
        break;
    case kOpaqueBilinear:
        st.filter = HR_FILTER_LINEAR;
        break;
    case kAlphaBlended:
        st.alphaBlendEnable = 1;
        st.zWriteEnable = 0;
        break;
    case kFogged:
        st.fogEnable = 1;
        st.fogColor = 0x00708090;
        break;
    case kUntextured:
        HrSetTexture(&ctx, nullptr);
        break;
    }
    if (!HrSetState(&ctx, &st))
        std::abort();
    for (auto _ : state) {
        s.draw(&ctx);
        benchmark::DoNotOptimize(s.color.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels/s"] = benchmark::Counter(s.area, benchmark::Counter::kIsIterationInvariantRate);
    HrSetSimd(HR_SIMD_BEST);
}
// simd: 1 the SSE2 row loops, 2 the AVX2 ones.
BENCHMARK(BM_RasterReferenceScene)
    ->ArgNames({"mix", "simd"})
    ->ArgsProduct({{kOpaqueNearest, kOpaqueBilinear, kAlphaBlended, kFogged, kUntextured}, {HR_SIMD_SSE2, HR_SIMD_AVX2}})
    ->Unit(benchmark::kMillisecond);

// The reference scene (bilinear, nearest mip level) recorded and replayed
// on 1 thread and on all (KESTOVA_THREADS, else the machine's cores), and
// with the mip levels mixed. "x one thread" is the frames per second over
// those of drawing at once on one thread, timed here too. "cores worth" is
// what the machine itself gives on as many threads: each draws a scene of
// its own at once, and their frames together are counted in frames of one
// thread alone (a machine shared with others, or one that slows its cores
// when all are busy, gives less than its count of cores).
void BM_RasterReferenceSceneThreads(benchmark::State& state) {
    Scene& s = scene();
    HrContext ctx;
    s.bind(&ctx);
    HrState st = ctx.state;
    st.filter = HR_FILTER_LINEAR;
    st.mipFilter = int32_t(state.range(1));
    if (!HrSetState(&ctx, &st))
        std::abort();
    HrFrame* frame = HrFrameCreate(int32_t(state.range(0)));
    if (!frame)
        std::abort();
    // One thread at once, for the scaling.
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kAlone = 20;
    for (int i = 0; i < kAlone; ++i)
        s.draw(&ctx);
    const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kAlone;
    for (auto _ : state) {
        s.draw(&ctx, frame);
        benchmark::ClobberMemory();
    }
    HrFrameDestroy(frame);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x one thread"] =
        benchmark::Counter(alone * double(state.iterations()), benchmark::Counter::kIsRate);
    if (const int32_t n = int32_t(state.range(0)); n > 1) {
        std::vector<std::unique_ptr<Scene>> own;
        for (int32_t i = 0; i < n; ++i)
            own.push_back(std::make_unique<Scene>());
        const auto m0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (auto& o : own)
            threads.emplace_back([&st, o = o.get()] {
                HrContext c;
                o->bind(&c);
                if (!HrSetState(&c, &st))
                    std::abort();
                for (int i = 0; i < kAlone; ++i)
                    o->draw(&c);
            });
        for (std::thread& t : threads)
            t.join();
        const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
        state.counters["cores worth"] = double(n) * kAlone * alone / all;
    }
}
BENCHMARK(BM_RasterReferenceSceneThreads)
    ->ArgNames({"threads", "mip"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int mip : {HR_MIP_NONE, HR_MIP_NEAREST, HR_MIP_LINEAR}) {
            b->Args({1, mip});
            if (HrThreadsFromEnvironment() > 1)
                b->Args({HrThreadsFromEnvironment(), mip});
        }
    })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Fill rate alone: full-screen textured quads in perspective, front to back
// in z so that each one passes the z test, in the same state mixes.
void BM_RasterFillRate(benchmark::State& state) {
    Scene& s = scene();
    HrContext ctx;
    s.bind(&ctx);
    HrState st = ctx.state;
    st.mipFilter = HR_MIP_NEAREST;
    if (state.range(0) == kOpaqueBilinear)
        st.filter = HR_FILTER_LINEAR;
    if (state.range(0) == kUntextured)
        HrSetTexture(&ctx, nullptr);
    if (!HrSetState(&ctx, &st))
        std::abort();
    constexpr int kLayers = 4;
    std::vector<HrVertex> quads;
    for (int l = 0; l < kLayers; ++l) {
        const float z = 0.9f - 0.2f * l;
        const float W = kWidth, H = kHeight;
        const HrVertex q[4] = {{0, 0, z, 0.5f, 0xFFE0D0C0, 0xFF000000, 0, 0},
                               {W, 0, z, 1.0f, 0xFFC0D0E0, 0xFF000000, 4, 0},
                               {W, H, z, 1.0f, 0xFFE0E0E0, 0xFF000000, 4, 3},
                               {0, H, z, 0.5f, 0xFFD0D0D0, 0xFF000000, 0, 3}};
        for (int i : {0, 1, 2, 0, 2, 3})
            quads.push_back(q[i]);
    }
    for (auto _ : state) {
        HrClearDepth(&ctx.depth, nullptr, 0xFFFF);
        HrDrawPrimitive(&ctx, HR_TRIANGLE_LIST, quads.data(), int32_t(quads.size()));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kLayers) * kWidth * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RasterFillRate)->ArgName("mix")->Arg(kOpaqueNearest)->Arg(kOpaqueBilinear)->Arg(kUntextured)->Unit(benchmark::kMillisecond);

// The captured race frame: the draws of one frame behind the player's bike
// on the sample track (bench/data, recorded by kestova-capture), replayed
// from cleared targets at once on one thread (threads 0) or through a frame
// on 1 and on all threads (KESTOVA_THREADS, else the machine's cores).
void BM_RasterRaceFrame(benchmark::State& state) {
    const char* error = nullptr;
    HrCapture* capture = HrCaptureRead(KV_BENCH_DATA "/meadow_race_frame.kvdraws", &error);
    if (!capture) {
        state.SkipWithError(error);
        return;
    }
    const int32_t threads = int32_t(state.range(0));
    HrFrame* frame = threads > 0 ? HrFrameCreate(threads) : nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        HrCaptureReplay(capture, frame);
        benchmark::ClobberMemory();
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    HrFrameDestroy(frame);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    // The target: above 1,000 frames a second on all threads.
    if (threads > 1)
        state.counters["over 1000/s"] = each < 1e-3 ? 1 : 0;
    state.counters["triangles"] = HrCaptureTriangles(capture);
    HrCaptureDestroy(capture);
}
BENCHMARK(BM_RasterRaceFrame)
    ->ArgName("threads")
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(0)->Arg(1);
        if (HrThreadsFromEnvironment() > 1)
            b->Arg(HrThreadsFromEnvironment());
    })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
