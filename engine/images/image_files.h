// Inside the image module: the file readers and the helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/images/images.h"

struct BaStream;

// The readers continue after the first four bytes of the file, which the
// format choice has already read. Null on any failure, with everything the
// read made released.
BaImage* _baImageReadBmp(BaStream* stream);
BaImage* _baImageReadSunRaster(BaStream* stream);

// 1 when a width and height read from a file are within the image limits.
int _baImageSizeFits(int64_t width, int64_t height);

// 1 when the image has pixels and rows that hold its width (an image that
// points at pixels it does not own may have been given a short stride).
int _baImageHasRows(const BaImage* image);

// A new image of that size and depth with a pixel block cleared to zero
// (rows and palette), or null.
BaImage* _baImageCreateCleared(int32_t width, int32_t height, int32_t depth);
