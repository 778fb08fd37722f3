// Test support: pictures of what a recording device was asked to draw.
// The recorded render states and draws are replayed, in order, into a
// 640 x 480 565 target with a 16-bit z target through the software
// rasterizer, with the render states the 3D device starts with (z test and
// write on, Gouraud, counter-clockwise triangles culled, nearest filter,
// wrap) and the textures of a surface device's rasters.
#pragma once

#include "engine/core/testing/recording_device.h"
#include "engine/rasters/testing/surface_device.h"
#include "host/raster/testing/image_io.h"

#include <cstdint>
#include <vector>

namespace rendertest {

struct Replay {
    hrtest::Image565 image;
    int32_t draws = 0;      // draw calls replayed
    int32_t refused = 0;    // draws the rasterizer refused
};

// Replays calls[first, end) of the surface device's recorder. The target
// starts filled with `background` and the z target with the far value.
Replay ReplayDraws(const kvtest::SurfaceDevice& surfaces, int32_t width, int32_t height, uint16_t background,
                   size_t first = 0);

// Each channel of every block x block square averaged (8 bits a channel
// after widening 565), as a 565 picture of the smaller size.
hrtest::Image565 Shrink(const hrtest::Image565& image, int32_t block);

// The largest difference of one 8-bit channel, and how many pixels differ
// by more than `tolerance` in some channel.
struct Difference {
    int32_t largest = 0;
    int32_t beyond = 0;
};
Difference Compare(const hrtest::Image565& a, const hrtest::Image565& b, int32_t tolerance);

}  // namespace rendertest
