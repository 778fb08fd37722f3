// Host video: blits and fills on screen-sized 16-bit surfaces.
#include "host/video/video.h"
#include "host/video/video_internal.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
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

// Presenting a 640 x 480 frame in a 1920 x 1080 window as the window
// presenter does it (the frame into a 565 streaming texture, drawn at the
// window's logical size, aspect kept) through SDL's software renderer, the
// presenter's fallback, into a 1920 x 1080 32-bit buffer in memory: the
// scale and convert step, which needs no display. A GPU renderer does that
// step on the GPU instead.
void BM_PresentScaledTo1080p(benchmark::State& state) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = window ? SDL_CreateSoftwareRenderer(window) : nullptr;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565,
                                                        SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                    : nullptr;
    if (!texture || SDL_RenderSetLogicalSize(renderer, 640, 480) != 0) {
        state.SkipWithError(SDL_GetError());
    } else {
        Screen s(640, 480);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            SDL_UpdateTexture(texture, nullptr, s.src->pixels, s.src->pitch);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            benchmark::DoNotOptimize(window->pixels);
        }
        const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            double(state.iterations());
        state.counters["under 1 ms"] = each < 1e-3 ? 1 : 0;  // the target
        Pixels(state, 1920 * 1080);
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_FreeSurface(window);
}
BENCHMARK(BM_PresentScaledTo1080p)->Unit(benchmark::kMicrosecond);

// The same present as the window presenter does it when there is no
// accelerated renderer: the 640 x 480 565 frame scaled and converted by our
// own scaler into the window surface (here a 1920 x 1080 32-bit buffer in
// memory), black bars included.
void BM_PresentScaledTo1080pOwn(benchmark::State& state) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_RGB888);
    if (!window) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    HvScaleTarget t{static_cast<uint8_t*>(window->pixels), window->pitch, 1920, 1080,
                    window->format->Rshift, window->format->Gshift, window->format->Bshift,
                    window->format->Amask};
    HvScaleScratch scratch;
    Screen s(640, 480);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        _hvScaleToTarget(reinterpret_cast<const uint16_t*>(s.src->pixels), s.src->pitch, 640, 480,
                         1, &t, &scratch);
        benchmark::DoNotOptimize(window->pixels);
        benchmark::ClobberMemory();
    }
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        double(state.iterations());
    state.counters["under 1 ms"] = each < 1e-3 ? 1 : 0;  // the target
    Pixels(state, 1920 * 1080);
    SDL_FreeSurface(window);
}
BENCHMARK(BM_PresentScaledTo1080pOwn)->Unit(benchmark::kMicrosecond);

} // namespace
