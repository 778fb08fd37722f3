// Procedural textures of the sample data: pictures made from integer noise
// only, so that every run makes the same bytes. Every picture tiles: its
// right edge runs on into its left one and its bottom into its top.
//
// Pictures are depth 32 engine images (destroy them with BaImageDestroy);
// null when the image module cannot make one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/images/images.h"

// Hash noise in 0 .. 1 at an integer lattice point.
float KtNoiseLattice(int32_t x, int32_t y, uint32_t seed);
// Smooth value noise of a lattice of period cells across a side of
// `period` cells, at (x, y) in cells; tiles every period cells.
float KtNoise(float x, float y, int32_t period, uint32_t seed);

// Asphalt across a road: u runs from one road edge to the other, with a
// white edge line at each side.
BaImage* KtTextureAsphalt(int32_t side);
// Kerb stones: a red and a white block along v.
BaImage* KtTextureKerb(int32_t side);
// Grass.
BaImage* KtTextureGrass(int32_t side);
// A barrier wall: u runs along the wall (seams between panels), v from its
// foot (v = 1 at the bottom row) to its top; a blue band along the middle.
BaImage* KtTextureBarrier(int32_t side);
// The sky and the far hills of the backdrop: v from the top of the sky
// (row 0, whose first pixel is the sky colour) down to the hills' foot.
BaImage* KtTextureSky(int32_t width, int32_t height);

// A depth 32 image of the size filled with one colour.
BaImage* KtImageCreate(int32_t width, int32_t height, BaColour fill);
inline BaColour* KtImagePixel(BaImage* image, int32_t x, int32_t y) {
    return reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride)) + x;
}
