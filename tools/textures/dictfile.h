// Texture dictionary files made from pictures: one DiCT chunk with a TeXt
// chunk per picture, written through the race world's TeXt handler, so the
// pictures keep all their bits (no device raster in between).
#pragma once

#include <cstdint>

struct BaImage;
struct BaStream;

struct KtTexture {
    const char* name;   // at most 9 characters
    const char* mask;   // null or empty: none
    BaImage* image;     // depth 32, square, a power of two on each side
};

// Writes the dictionary chunk. 1, or 0 when a picture cannot be stored
// (wrong depth or shape, a name too long) or a write fails.
int KtTexDictionaryWrite(BaStream* stream, const KtTexture* textures, int32_t count);
