// Host video: blits and fills on screen-sized 16-bit surfaces.
#include "host/video/video.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

struct Screen {
    HvDevice* device = nullptr;
    HvSurface* src = nullptr;
    HvSurface* dst = nullptr;

    Screen(int32_t sw, int32_t sh) {
        device = HvDeviceCreate(nullptr);
        HvDeviceSetPresentation(device, hvPRESENT_HEADLESS, nullptr);
        HvSurfaceDesc d{};
        d.kind = hvSURFACE_OFFSCREEN;
        d.width = sw;
        d.height = sh;
        src = HvSurfaceCreate(device, &d);
        d.width = 640;
        d.height = 480;
        dst = HvSurfaceCreate(device, &d);
        // A picture with about a third of its pixels transparent.
        uint32_t seed = 1;
        for (int32_t y = 0; y < sh; ++y)
            for (int32_t x = 0; x < sw; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint16_t v = (seed >> 24) % 3 ? uint16_t(seed >> 8) | 1 : 0;
                std::memcpy(src->pixels + y * src->pitch + x * 2, &v, 2);
            }
        HvSurfaceSetColourKey(src, 1, 0);
    }
    ~Screen() {
        HvSurfaceRelease(src);
        HvSurfaceRelease(dst);
        HvDeviceRelease(device);
    }
};

void Pixels(benchmark::State& state, int64_t perIteration) {
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.SetBytesProcessed(state.iterations() * perIteration * 2);
}

void BM_BlitOpaque640x480(benchmark::State& state) {
    Screen s(640, 480);
    for (auto _ : state) benchmark::DoNotOptimize(HvBlit(s.dst, nullptr, s.src, nullptr, 0));
    Pixels(state, 640 * 480);
}
BENCHMARK(BM_BlitOpaque640x480);

void BM_BlitKeyed640x480(benchmark::State& state) {
    Screen s(640, 480);
    for (auto _ : state)
        benchmark::DoNotOptimize(HvBlit(s.dst, nullptr, s.src, nullptr, hvBLIT_KEYSRC));
    Pixels(state, 640 * 480);
}
BENCHMARK(BM_BlitKeyed640x480);

void BM_BlitKeyedSprites(benchmark::State& state) {
    // Many small keyed copies, as fonts and icons are drawn.
    Screen s(16, 16);
    for (auto _ : state) {
        for (int32_t i = 0; i < 1000; ++i) {
            HvRect d{(i * 37) % 660 - 10, (i * 53) % 500 - 10, 16, 16};
            HvBlit(s.dst, &d, s.src, nullptr, hvBLIT_KEYSRC);
        }
    }
    Pixels(state, 1000 * 16 * 16);
}
BENCHMARK(BM_BlitKeyedSprites);

void BM_BlitScaledKeyed320To640(benchmark::State& state) {
    Screen s(320, 240);
    for (auto _ : state)
        benchmark::DoNotOptimize(HvBlit(s.dst, nullptr, s.src, nullptr, hvBLIT_KEYSRC));
    Pixels(state, 640 * 480);
}
BENCHMARK(BM_BlitScaledKeyed320To640);

void BM_Fill640x480(benchmark::State& state) {
    Screen s(1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(HvFill(s.dst, nullptr, 0x1234));
    Pixels(state, 640 * 480);
}
BENCHMARK(BM_Fill640x480);

void BM_FlipHeadless(benchmark::State& state) {
    HvDevice* device = HvDeviceCreate(nullptr);
    HvDeviceSetPresentation(device, hvPRESENT_HEADLESS, nullptr);
    HvDeviceSetDisplayMode(device, 640, 480, 16);
    HvSurfaceDesc d{};
    d.kind = hvSURFACE_PRIMARY;
    d.backBuffers = 2;
    HvSurface* primary = HvSurfaceCreate(device, &d);
    for (auto _ : state) benchmark::DoNotOptimize(HvSurfaceFlip(primary));
    Pixels(state, 640 * 480);
    HvSurfaceRelease(primary);
    HvDeviceRelease(device);
}
BENCHMARK(BM_FlipHeadless);

} // namespace
