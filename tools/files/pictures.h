// BMP files of the sample data: 24-bit, rows from the bottom.
#pragma once

#include <cstdint>
#include <vector>

struct BaImage;

// The depth 32 image as a BMP file (alpha dropped). Empty for a null image
// or another depth.
std::vector<uint8_t> KtBmpBytes(const BaImage* image);
