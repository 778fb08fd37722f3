/*
 * Keeps a packed copy of the latest 16-bit picture and shows it in an SDL window. Opening sets the
 * size and format and, unless the presenter is headless, builds one of two routes to the screen: a
 * renderer with a streaming texture, or the window's own surface filled by the scaler. The
 * windowSurface flag records which one was chosen. Showing a picture copies it first and then
 * follows that route, so opening has to come before it.
 */
#include "host/video/video_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The texture goes before the renderer that made it, and the renderer before its window. The
// fields are reset, so a second call does nothing. A window the presenter did not create is
// neither destroyed nor forgotten, and a later open can use it again.
void closeWindowParts(HvPresenter* p) {
    if (p->texture) SDL_DestroyTexture(p->texture);
    if (p->renderer) SDL_DestroyRenderer(p->renderer);
    if (p->window && p->ownWindow) SDL_DestroyWindow(p->window);
    p->texture = nullptr;
    p->renderer = nullptr;
    p->windowSurface = 0;
    // Has to run while ownWindow still holds its old value.
    if (p->ownWindow) p->window = nullptr;
    p->ownWindow = 0;
    // Undoes the presenter's own SDL_InitSubSystem. SDL counts these calls, so other users of
    // video keep theirs.
    if (p->sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    p->sdlStarted = 0;
}

// A window as large as a whole multiple of the picture that fits in most of
// the desktop.
SDL_Window* openWindow(int32_t width, int32_t height, bool fullscreen) {
    int scale = 1;
    SDL_DisplayMode desktop;
    // For a 320x240 picture on a 1920x1080 desktop, 1536 / 320 = 4 and 864 / 240 = 3, so the
    // window opens at 960x720. A picture too large for four fifths of the desktop, or a failed
    // query, keeps scale 1.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::max(1, std::min(desktop.w * 8 / 10 / width, desktop.h * 8 / 10 / height));
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return SDL_CreateWindow("Kestova", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            width * scale, height * scale, flags);
}

// The window surface's layout as a scale target, when it is one the scaler
// draws (32 bits, each channel a whole byte).
bool surfaceTarget(SDL_Surface* s, HvScaleTarget* t) {
    if (!s || !s->format || s->format->BytesPerPixel != 4 || s->format->palette) return false;
    const SDL_PixelFormat* f = s->format;
    auto byteChannel = [](uint32_t mask, uint32_t shift) {
        return mask == (0xFFu << shift) && shift % 8 == 0;
    };
    if (!byteChannel(f->Rmask, f->Rshift) || !byteChannel(f->Gmask, f->Gshift) ||
        !byteChannel(f->Bmask, f->Bshift) || (f->Amask && !byteChannel(f->Amask, f->Ashift)))
        return false;
    // Filled only after the tests have passed, so a refusal leaves `t` as it was. The pixel
    // pointer belongs to the surface and must be taken anew whenever the surface is.
    t->pixels = static_cast<uint8_t*>(s->pixels);
    t->pitch = s->pitch;
    t->width = s->w;
    t->height = s->h;
    t->redShift = f->Rshift;
    t->greenShift = f->Gshift;
    t->blueShift = f->Bshift;
    // The scaler ORs this whole mask into its pixels, which makes them opaque. Without an alpha
    // channel it is 0 and adds nothing.
    t->alpha = f->Amask;
    return true;
}

// A renderer that draws on the GPU, or none.
SDL_Renderer* acceleratedRenderer(SDL_Window* window) {
    SDL_Renderer* r =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Vertical sync is preferred, not required, so the second try goes without it.
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    SDL_RendererInfo info;
    // A renderer that reports itself as software, or cannot be queried, is given up so that the
    // caller can try the window surface.
    if (r && (SDL_GetRendererInfo(r, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE))) {
        SDL_DestroyRenderer(r);
        r = nullptr;
    }
    return r;
}

// A failure returns 0 with the parts made so far still in place; _hvPresenterOpen then closes
// them.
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
    if (!p->renderer && !p->windowSurface) {
        // Without a GPU the frame is scaled here into the window's surface,
        // far faster than SDL's software renderer; that renderer is left for
        // surface layouts the scaler does not draw.
        p->renderer = acceleratedRenderer(p->window);
        HvScaleTarget t;
        if (!p->renderer && surfaceTarget(SDL_GetWindowSurface(p->window), &t))
            p->windowSurface = 1;
        else if (!p->renderer)
            p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
        if (!p->renderer && !p->windowSurface) return 0;
    }
    // The scaler centres the picture itself, so this route needs neither a logical size nor a
    // texture.
    if (p->windowSurface) return 1;
    if (SDL_RenderSetLogicalSize(p->renderer, width, height) != 0) return 0;
    if (p->texture) {
        int w = 0, h = 0;
        SDL_QueryTexture(p->texture, nullptr, nullptr, &w, &h);
        if (w == width && h == height) return 1;
        SDL_DestroyTexture(p->texture);
        p->texture = nullptr;
    }
    // _hvPresenterOpen refuses formats other than 565 and 555, so whatever is not 565 here is 555.
    Uint32 texFormat =
        HvFormatEqual(format, &hvFormat565) ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB555;
    // SDL reads this hint when a texture is created, so it has to be set first.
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
    // A headless presenter keeps the copy and the count without starting SDL.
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
    // A picture of another size than the one opened is dropped and not counted.
    if (front->width != p->width || front->height != p->height) return;
    // Goes row by row because the surface's pitch may include padding, while the frame is packed
    // at two bytes a pixel.
    for (int32_t y = 0; y < p->height; ++y)
        std::memcpy(&p->frame[size_t(y) * size_t(p->width)], front->pixels + size_t(y) * front->pitch,
                    size_t(p->width) * 2);
    p->frames++;
    if (p->windowSurface) {
        // The surface is fetched each frame: resizing the window remakes it.
        SDL_Surface* s = SDL_GetWindowSurface(p->window);
        HvScaleTarget t;
        if (!s || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) return;
        // Read after locking, because a surface that needs a lock has a valid pixel pointer only
        // while it is held.
        if (surfaceTarget(s, &t))
            _hvScaleToTarget(p->frame.data(), p->width * 2, p->width, p->height,
                             HvFormatEqual(&p->format, &hvFormat565), &t, &p->scale);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_UpdateWindowSurface(p->window);
        return;
    }
    if (!p->renderer || !p->texture) return;
    SDL_UpdateTexture(p->texture, nullptr, front->pixels, front->pitch);
    // The clear also paints the bars that the logical size leaves around the picture.
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    SDL_RenderCopy(p->renderer, p->texture, nullptr, nullptr);
    SDL_RenderPresent(p->renderer);
}

int _hvPresenterSetFullscreen(HvPresenter* p, int fullscreen) {
    if (!p->window) return 0;
    return SDL_SetWindowFullscreen(p->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}
