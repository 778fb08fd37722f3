// Host video internals shared by its source files.
#pragma once

#include "host/video/video.h"

#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

// The presentation of one device.
struct HvPresenter {
    int32_t mode;            // hvPRESENT_...
    SDL_Window* window;
    int ownWindow;           // the window was made here and goes with the presenter
    int sdlStarted;          // the SDL video subsystem was started here
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int32_t width, height;   // size of the picture
    HvPixelFormat format;
    std::vector<uint16_t> frame; // the last presented picture, rows packed
    uint32_t frames;
};

struct HvDevice {
    int32_t refCount;
    int32_t surfaceCount;
    HvDriverInfo driver;
    HvSurface* surfaces; // roots, newest first
    HvSurface* primary;
    uint64_t used[4];    // bytes in use by memory kind
    int modeSet;
    HvDisplayMode mode;
    int presentationChosen;
    HvPresenter presenter;
    void (*drawFlush)(void* user);
    void* drawFlushUser;
    int flushing;  // inside drawFlush
};

// Runs the device's held-back drawing, if any (null device: nothing).
void _hvFlushDraws(HvDevice* device);

// Frees the device once nothing holds it any more.
void _hvDeviceMaybeFree(HvDevice* device);
uint64_t _hvMemoryBudget(const HvDevice* device, uint32_t memory);

// Presentation (present.cpp).
int _hvPresenterOpen(HvPresenter* presenter, int32_t width, int32_t height,
                     const HvPixelFormat* format);
void _hvPresenterClose(HvPresenter* presenter);
void _hvPresenterShow(HvPresenter* presenter, const HvSurface* front);
int _hvPresenterSetFullscreen(HvPresenter* presenter, int fullscreen);
