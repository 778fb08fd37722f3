// Pictures painted pixel by pixel and written as 32-bit BMP files, for the
// kit's sample screens and overlays.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/images/images.h"

// The colour of each pixel, x from the left and y from the top.
using KtPainter = std::function<BaColour(int32_t x, int32_t y)>;

// A width x height picture painted by paint written to the file; 1 on
// success, 0 when it cannot be made or written.
int KtBmpWritePainted(const char* name, int32_t width, int32_t height, const KtPainter& paint);
