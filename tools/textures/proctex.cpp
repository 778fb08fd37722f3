/*
 * Paints opaque 32-bit pictures pixel by pixel from hashed noise with fixed seeds, with no random
 * state kept between calls. An integer hash gives each lattice point a value, KtNoise blends
 * neighbouring points smoothly, octaves adds finer layers, and shade rounds the result to a
 * colour. The painters start from KtImageCreate, return null when it fails, and otherwise hand the
 * image to the caller.
 */
#include "tools/textures/proctex.h"

#include <algorithm>
#include <cmath>

namespace {

// Alternates shifts and odd multiplications, each of which can be undone, so different inputs
// never give the same output and a small change spreads over the whole word.
uint32_t mixBits(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The % operator keeps the sign of v, so a negative remainder is moved up: -1 with period 8 gives
// 7. The period must be positive.
int32_t wrap(int32_t v, int32_t period) {
    const int32_t m = v % period;
    return m < 0 ? m + period : m;
}

// Adding 0.5 before the cast, which truncates, rounds to nearest: 87.6 becomes 88.1 and then 88.
// The clamp comes first because casting an out-of-range float is undefined.
uint8_t byte(float v) { return uint8_t(std::min(std::clamp(v, 0.0f, 255.0f) + 0.5f, 255.0f)); }

BaColour shade(float r, float g, float b) { return BaColour{byte(r), byte(g), byte(b), 255}; }

// Noise of a few octaves that all tile over the image, in 0 .. 1.
float octaves(float x, float y, int32_t period, uint32_t seed, int count) {
    float sum = 0.0f, weight = 0.0f, amplitude = 1.0f;
    for (int o = 0; o < count; ++o) {
        const float scale = float(1 << o);
        // The period doubles along with the coordinates, so each layer still closes at the image's
        // edge: period 8 gives 8, 16 and 32. The seed step keeps the layers from repeating one
        // pattern.
        sum += amplitude * KtNoise(x * scale, y * scale, period << o, seed + uint32_t(o) * 1013u);
        weight += amplitude;
        amplitude *= 0.5f;
    }
    // Dividing by the summed amplitudes (1 + 0.5 + 0.25 = 1.75 for three layers) brings the result
    // back to the range of a single layer.
    return sum / weight;
}

}  // namespace

// Keeps the top 24 bits of the hash, which a float holds exactly, so the result is at least 0 and
// stays below 1.
float KtNoiseLattice(int32_t x, int32_t y, uint32_t seed) {
    const uint32_t h = mixBits(uint32_t(x) * 0x9E3779B1u ^ mixBits(uint32_t(y) * 0x85EBCA77u ^ seed));
    return float(h >> 8) / float(1u << 24);
}

float KtNoise(float x, float y, int32_t period, uint32_t seed) {
    // floor, not a plain cast, so that -0.25 falls in cell -1 with a fraction of 0.75.
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const float tx = x - fx, ty = y - fy;
    // The smoothstep curve is flat at both ends, which hides the cell borders: 0.25 becomes
    // 0.15625 and 0.5 stays 0.5.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    // Both corners are wrapped, so the last cell blends into the first: x = 7.5 with period 8 lies
    // between points 7 and 0.
    const int32_t x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    const int32_t y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    const float a = KtNoiseLattice(x0, y0, seed), b = KtNoiseLattice(x1, y0, seed);
    const float c = KtNoiseLattice(x0, y1, seed), d = KtNoiseLattice(x1, y1, seed);
    const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

BaImage* KtImageCreate(int32_t width, int32_t height, BaColour fill) {
    BaImage* image = BaImageCreate(width, height, 32);
    if (!image) return nullptr;
    // The image exists without pixels at this point, so it is destroyed here before null is
    // returned.
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) *KtImagePixel(image, x, y) = fill;
    return image;
}

BaImage* KtTextureAsphalt(int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 255});
    if (!image) return nullptr;
    const float cells = 8.0f;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // The side spans exactly 8 cells, the same number given to octaves as the period; the
            // two must agree or the patches show a seam when the texture repeats.
            const float fx = float(x) * cells / float(side), fy = float(y) * cells / float(side);
            const float grain = KtNoiseLattice(x, y, 11u) - 0.5f;
            const float patches = octaves(fx, fy, int32_t(cells), 12u, 3) - 0.5f;
            // Both noises are centred on zero, so the grey stays within about 60 to 116.
            float g = 88.0f + 26.0f * grain + 30.0f * patches;
            const float u = (float(x) + 0.5f) / float(side);
            // Two stripes mirrored about the middle. At side 64 they cover columns 2 and 3, and 60
            // and 61.
            const bool line = (u > 0.025f && u < 0.06f) || (u > 0.94f && u < 0.975f);
            if (line) g = 215.0f + 20.0f * grain;
            *KtImagePixel(image, x, y) = shade(g, g, g * 1.04f);
        }
    return image;
}

BaImage* KtTextureKerb(int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 255});
    if (!image) return nullptr;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const float grain = 14.0f * (KtNoiseLattice(x, y, 21u) - 0.5f);
            // The upper half is red and the lower half white, so the blocks alternate when the
            // texture repeats downwards. side must be at least 2, since side / 2 is a divisor
            // below.
            const bool red = y < side / 2;
            // A darker joint between the blocks.
            const bool joint = y % (side / 2) < std::max(1, side / 32);
            BaColour c = red ? shade(196 + grain, 36 + grain, 32 + grain) : shade(232 + grain, 232 + grain, 228 + grain);
            // Replaces the block colour in the first rows of both halves: rows 0, 1, 32 and 33 at
            // side 64.
            if (joint) c = shade(90 + grain, 90 + grain, 90 + grain);
            *KtImagePixel(image, x, y) = c;
        }
    return image;
}

BaImage* KtTextureGrass(int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 255});
    if (!image) return nullptr;
    const float cells = 4.0f;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const float fx = float(x) * cells / float(side), fy = float(y) * cells / float(side);
            // Four layers over 4, 8, 16 and 32 cells. One value drives all three channels, so a
            // tuft changes brightness more than hue.
            const float tufts = octaves(fx, fy, int32_t(cells), 31u, 4);
            const float blade = KtNoiseLattice(x, y, 32u) - 0.5f;
            *KtImagePixel(image, x, y) =
                shade(52.0f + 40.0f * tufts + 18.0f * blade, 104.0f + 60.0f * tufts + 26.0f * blade,
                      34.0f + 22.0f * tufts + 10.0f * blade);
        }
    return image;
}

BaImage* KtTextureBarrier(int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 255});
    if (!image) return nullptr;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const float grain = 16.0f * (KtNoiseLattice(x, y, 41u) - 0.5f);
            const float v = (float(y) + 0.5f) / float(side);
            BaColour c = shade(214 + grain, 214 + grain, 208 + grain);
            // The tests from here on overwrite one another, so their order matters: the upright
            // joints cut through the blue band, and the dirt covers both.
            if (v > 0.35f && v < 0.65f) c = shade(32 + grain, 70 + grain, 170 + grain);
            if (x % (side / 2) < std::max(1, side / 64)) c = shade(70 + grain, 70 + grain, 74 + grain);
            if (v > 0.9f) c = shade(96 + grain, 96 + grain, 96 + grain);  // dirt at the foot
            *KtImagePixel(image, x, y) = c;
        }
    return image;
}

BaImage* KtTextureSky(int32_t width, int32_t height) {
    BaImage* image = KtImageCreate(width, height, {0, 0, 0, 255});
    if (!image) return nullptr;
    const BaColour top{92, 142, 214, 255};
    const BaColour horizon{196, 218, 236, 255};
    const int32_t periods = 8;
    for (int32_t x = 0; x < width; ++x) {
        // The hills' outline: their top as a fraction of the height.
        const float fx = float(x) * float(periods) / float(width);
        // v grows downwards, so more noise raises the hills; the outline lies between 0.76 and
        // 0.86 of the height. It depends on x alone, hence the columns in the outer loop.
        const float ridge = 0.86f - 0.1f * octaves(fx, 0.5f, periods, 51u, 3);
        for (int32_t y = 0; y < height; ++y) {
            const float v = (float(y) + 0.5f) / float(height);
            BaColour c;
            if (v < ridge) {
                const float t = std::min(1.0f, v / ridge);
                c = shade(top.red + (horizon.red - top.red) * t, top.green + (horizon.green - top.green) * t,
                          top.blue + (horizon.blue - top.blue) * t);
            } else {
                // Runs from 0 at the outline to 1 at the bottom edge, darkening the hills
                // downwards.
                const float depth = (v - ridge) / (1.0f - ridge);
                const float grain = 10.0f * (KtNoiseLattice(x, y, 52u) - 0.5f);
                c = shade(70 - 20 * depth + grain, 104 - 30 * depth + grain, 84 - 20 * depth + grain);
            }
            *KtImagePixel(image, x, y) = c;
        }
    }
    // The first pixel is the sky colour the track clears the screen with.
    *KtImagePixel(image, 0, 0) = top;
    return image;
}
