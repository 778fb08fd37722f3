// Host video internals shared by its source files.
#pragma once

#include "host/video/video.h"

#include <cstdint>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

// A 32-bit buffer to present into: each channel a whole byte at its shift,
// `alpha` set in every pixel (0 when the layout has none).
struct HvScaleTarget {
    uint8_t* pixels;
    int32_t pitch; // bytes
    int32_t width, height;
    uint32_t redShift, greenShift, blueShift;
    uint32_t alpha;
};

// Working rows kept between frames.
struct HvScaleScratch {
    std::vector<uint32_t> row;
    std::vector<int32_t> columns;
};

// The largest picture of the source's shape that fits the target, centred:
// its place and size in the target.
void _hvScaleFit(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                 int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// One 565 (is565) or 555 pixel in the target's layout.
uint32_t _hvScalePixel(uint16_t value, int is565, const HvScaleTarget* target);
// Draws the source over the whole target: the picture at _hvScaleFit's place,
// each pixel taken from the source pixel under its centre, black bars round
// it. 0 for unsound arguments.
int _hvScaleToTarget(const uint16_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                     int is565, const HvScaleTarget* target, HvScaleScratch* scratch);

// The presentation of one device.
struct HvPresenter {
    int32_t mode;            // hvPRESENT_...
    SDL_Window* window;
    int ownWindow;           // the window was made here and goes with the presenter
    int sdlStarted;          // the SDL video subsystem was started here
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int windowSurface;       // no accelerated renderer: frames scaled here into the window's surface
    HvScaleScratch scale;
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
