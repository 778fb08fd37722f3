// Engine images: pictures in main memory. Reads BMP and Sun raster files,
// writes Sun raster files, converts palette pictures to colour pictures,
// builds transparency from a mask picture, applies the display gamma and
// resamples to another size.
//
// Rasters and textures are filled from images; screen grabs are read back
// into an image and written as Sun rasters.
#pragma once

#include <cstdint>

struct BaStream;

// A colour as four bytes. Also the pixel of a depth 32 image.
struct BaColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};
static_assert(sizeof(BaColour) == 4, "BaColour is four bytes");

// Image flags.
enum {
    baIMAGEOWNPIXELS = 0x01,  // the image owns its pixel block
};

// Limits on the size of an image, whether made by a caller or read from a
// file: each side at most 16384 pixels and at most 16M pixels in all.
constexpr int32_t baIMAGEMAXSIDE = 16384;
constexpr int64_t baIMAGEMAXPIXELS = int64_t(1) << 24;

// One picture, from the image pool.
//   depth 8:  one byte per pixel, an index into the 256-entry palette;
//   depth 32: one BaColour per pixel (red, green, blue, alpha).
// Rows run from the top, stride bytes apart; the stride is the row's bytes
// rounded up to a multiple of 4. An owned pixel block holds height x stride
// bytes followed, for depth 8, by the palette. An image may also point at
// pixels it does not own (flag clear): destroying it leaves them alone.
struct BaImage {
    uint32_t flags;  // baIMAGEOWNPIXELS
    int32_t width;
    int32_t height;
    int32_t depth;  // 8 or 32
    int32_t stride;
    uint8_t* pixels;     // the top row; null when the image has none
    BaColour* palette;   // 256 entries for depth 8 (inside the pixel block); null otherwise
};

// Images per block of the image pool.
constexpr uint32_t baIMAGEPOOLBLOCK = 20;

// ---------------------------------------------------------------- module

// Engine start / stop steps. Open makes the pool, empties the search path
// and sets the gamma to 1.0; 0 when the pool can't be made. Close frees the
// pixel blocks of images still alive and the pool; 1.
int BaImageOpen();
int BaImageClose();

// ---------------------------------------------------------------- records

// A new image with no pixels. Null for a depth other than 8 or 32, a side
// below 1 or above baIMAGEMAXSIDE, more than baIMAGEMAXPIXELS pixels, or
// when the module is not open or out of memory.
BaImage* BaImageCreate(int32_t width, int32_t height, int32_t depth);

// Allocates the pixel block (not cleared) and sets stride, pixels, palette
// and the ownership flag. 0 when the image already has pixels (owned or
// not) or memory runs out.
int BaImageCreatePixels(BaImage* image);

// Frees an owned pixel block; 0 when the image owns none.
int BaImageDestroyPixels(BaImage* image);

// Frees an owned pixel block and returns the record to the pool; 1.
int BaImageDestroy(BaImage* image);

// Null outputs are skipped; 1.
int BaImageGetSize(const BaImage* image, int32_t* width, int32_t* height, int32_t* depth);

// Same width and height required. Same depth: the palette (depth 8, when
// both have one) and the rows are copied. Depth 8 into depth 32: each pixel
// becomes its palette entry. Depth 32 into depth 8 fails. 1 on success.
int BaImageCopy(BaImage* destination, const BaImage* source);

// ---------------------------------------------------------------- files

// The folder that BaImageRead puts before every name (at most 255
// characters; callers end it with a separator). A longer text is refused
// (0) and the path stays as it was.
int BaImageSetPath(const char* folder);
const char* BaImageGetPath();

// Reads search path + name (at most 255 characters in all) as a BMP or Sun
// raster file, chosen by its first bytes. Null on any failure.
BaImage* BaImageRead(const char* name);

// Reads one image from an open read stream. Null on any failure.
BaImage* BaImageReadStream(BaStream* stream);

// Reads the image and, unless maskName is null or empty, the mask; the
// mask's brightness becomes the image's transparency. Null on any failure,
// with everything read released.
BaImage* BaImageReadMasked(const char* name, const char* maskName);

// Writes a Sun raster file under the name as given (no search path):
// depth 8 as 8 bits with a colour map, depth 32 as 24 bits without one
// (alpha dropped). 1 only when everything was written and the file closed.
int BaImageWrite(const BaImage* image, const char* name);

// How BaImageUnpackRow takes 24 and 32-bit file pixels.
enum {
    baIMAGEROWRGB = 0x01,       // stored red, green, blue (else blue, green, red)
    baIMAGEROWPADFIRST = 0x02,  // 32 bits: the unused byte comes first (else last)
};

// Writes one row of width pixels into image row `row` from file bytes of
// `bits` per pixel (1, 4, 8: palette indices; 15, 16: little-endian
// words; 24, 32: colours laid out as `order` says). A depth 8 image takes
// only 1, 4 and 8 bits; a depth 32 image looks indices up in its palette
// when it has one. 0, writing nothing, for a combination it can't take.
// The caller supplies at least one file row of bytes.
int BaImageUnpackRow(BaImage* image, int32_t row, const uint8_t* bytes, int32_t bits, uint32_t order);

// ---------------------------------------------------------------- colour

// Each alpha (palette entries for depth 8, pixels for depth 32) becomes the
// largest of its red, green and blue; 1.
int BaImageMaskFromBrightness(BaImage* image);

// The mask's alpha (its palette entry's for depth 8, its pixel's for depth
// 32) moves into the image. A depth 8 image makes palette entry 0
// transparent black and sets every pixel with mask alpha below 128 to 0.
// 0 on a size mismatch or a missing palette or pixel block.
int BaImageSetAlphaFromMask(BaImage* image, const BaImage* mask);

// Rebuilds the gamma table: entry i = 255 x (i / 255)^gamma + 0.5,
// truncated and held to 0..255; entry 0 is 0. 1.
int BaImageSetGamma(float gamma);

// Maps red, green and blue (not alpha) through the gamma table: the palette
// of a depth 8 image, the pixels of a depth 32 one. 1.
int BaImageApplyGamma(BaImage* image);
int BaImageApplyTable(BaImage* image, const uint8_t* table);

// A new depth 32 image of width x height, each pixel the area-weighted
// average of the source pixels its rectangle covers. Null on failure.
BaImage* BaImageResample(const BaImage* image, int32_t width, int32_t height);
