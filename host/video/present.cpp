#include "host/video/video_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void closeWindowParts(HvPresenter* p) {
    if (p->texture) SDL_DestroyTexture(p->texture);
    if (p->renderer) SDL_DestroyRenderer(p->renderer);
    if (p->window && p->ownWindow) SDL_DestroyWindow(p->window);
    p->texture = nullptr;
    p->renderer = nullptr;
    if (p->ownWindow) p->window = nullptr;
    p->ownWindow = 0;
    if (p->sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    p->sdlStarted = 0;
}

// A window as large as a whole multiple of the picture that fits in most of
// the desktop.
SDL_Window* openWindow(int32_t width, int32_t height, bool fullscreen) {
    int scale = 1;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::max(1, std::min(desktop.w * 8 / 10 / width, desktop.h * 8 / 10 / height));
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return SDL_CreateWindow("Kestova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            width * scale, height * scale, flags);
}

int openWindowParts(HvPresenter* p, int32_t width, int32_t height, const HvPixelFormat* format) {
    if (!p->sdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
        p->sdlStarted = 1;
    }
    if (!p->window) {
        p->window = openWindow(width, height, p->mode == hvPRESENT_FULLSCREEN);
        if (!p->window) return 0;
        p->ownWindow = 1;
    }
    if (!p->renderer) {
        p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!p->renderer) p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
        if (!p->renderer) return 0;
    }
    if (SDL_RenderSetLogicalSize(p->renderer, width, height) != 0) return 0;
    if (p->texture) {
        int w = 0, h = 0;
        SDL_QueryTexture(p->texture, nullptr, nullptr, &w, &h);
        if (w == width && h == height) return 1;
        SDL_DestroyTexture(p->texture);
        p->texture = nullptr;
    }
    Uint32 texFormat =
        HvFormatEqual(format, &hvFormat565) ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB555;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    p->texture = SDL_CreateTexture(p->renderer, texFormat, SDL_TEXTUREACCESS_STREAMING, width,
                                   height);
    return p->texture != nullptr;
}

} // namespace

int _hvPresenterOpen(HvPresenter* p, int32_t width, int32_t height, const HvPixelFormat* format) {
    if (!HvFormatEqual(format, &hvFormat565) && !HvFormatEqual(format, &hvFormat555)) return 0;
    if (p->width != width || p->height != height) {
        try {
            p->frame.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        p->frames = 0;
    }
    p->width = width;
    p->height = height;
    p->format = *format;
    if (p->mode == hvPRESENT_HEADLESS) return 1;
    if (!openWindowParts(p, width, height, format)) {
        closeWindowParts(p);
        return 0;
    }
    return 1;
}

void _hvPresenterClose(HvPresenter* p) {
    closeWindowParts(p);
    p->frame.clear();
    p->frame.shrink_to_fit();
}

void _hvPresenterShow(HvPresenter* p, const HvSurface* front) {
    if (front->width != p->width || front->height != p->height) return;
    for (int32_t y = 0; y < p->height; ++y)
        std::memcpy(&p->frame[size_t(y) * size_t(p->width)], front->pixels + size_t(y) * front->pitch,
                    size_t(p->width) * 2);
    p->frames++;
    if (!p->renderer || !p->texture) return;
    SDL_UpdateTexture(p->texture, nullptr, front->pixels, front->pitch);
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    SDL_RenderCopy(p->renderer, p->texture, nullptr, nullptr);
    SDL_RenderPresent(p->renderer);
}

int _hvPresenterSetFullscreen(HvPresenter* p, int fullscreen) {
    if (!p->window) return 0;
    return SDL_SetWindowFullscreen(p->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}
