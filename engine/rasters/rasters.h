// Engine rasters: surfaces of the display device (back buffers, z-buffers,
// offscreen pictures, texture surfaces), the render-target stack, loading a
// raster from a picture file and the built-in character raster.
//
// The engine keeps the record and its size; the device makes, fills, reads,
// locks and releases the surface through the device function table:
//   BaRasterCreate            RasterCreate (0, raster, creation flags)
//   BaRasterDestroy           RasterDestroy (0, raster, 0)
//   BaRasterShareRegion       RasterShareRegion (raster, parent, BaRect*)
//   BaRasterSetImage          RasterSetImage (raster, image, 0)
//   BaImageCopyFromRaster     ImageCopyFromRaster (image, raster, flags)
//   BaImageQueryRasterFormat  ImageQueryRasterFormat (out raster, image, flags)
//   BaColourToPixel           ColourToPixel (out uint32_t, BaColour*, format word)
//   BaRasterPush/PopTarget    RasterSetTarget (0, raster, 0)
//   BaRasterClear             RasterClear (0, 0, pixel value)
//   BaRasterLock              RasterLock (out void*, raster, flags)
// The unlock is the device's RasterUnlock (0, raster, 0), called directly.
#pragma once

#include <cstdint>

struct BaColour;
struct BaImage;

// Raster types: bits 0-2 of the creation flags.
enum BaRasterType {
    baRASTERTYPEOFFSCREEN = 0,
    baRASTERTYPEZBUFFER = 1,
    baRASTERTYPECAMERA = 2,  // back buffer
    baRASTERTYPETEXTURE = 4,  // 3 is an offscreen surface as well
};

// Creation flags word (also the format word of BaImageQueryRasterFormat):
// type in bits 0-2, private flags in bits 3-7, format code in bits 8-15.
constexpr uint32_t baRASTERTYPEMASK = 0x07;
constexpr uint32_t baRASTERPRIVATEMASK = 0xF8;
constexpr uint32_t baRASTERFORMATSHIFT = 8;
// Private flags of the render-target placeholder: stands for no target.
constexpr uint8_t baRASTERPRIVATENOTARGET = 0x80;
// Query flag: the texture is wanted with mipmaps.
constexpr uint32_t baRASTERFORMATMIPMAP = 0x8000;

// A raster record from the raster pool. The pool's element size is the
// device's RasterSize, raised to sizeof(BaRaster) when smaller; the device
// owns the words marked so and the bytes after this header (its own data
// starts at offset sizeof(BaRaster)). A created record starts zeroed.
struct BaRaster {
    uintptr_t deviceWord;  // device-owned
    int32_t width;         // pixels
    int32_t height;        // pixels
    int32_t depth;         // bits per pixel; 0 asks the device for its default
    int32_t stride;        // bytes per row, set by the device
    uint8_t type;          // BaRasterType (creation flags bits 0-2)
    uint8_t privateFlags;  // creation flags bits 3-7
    uint8_t deviceByte;    // device-owned
    uint8_t formatCode;    // creation flags bits 8-15
    uint32_t mask;         // 0 at creation; the UI library sets 1 on masked rasters
    // The picture a texture raster was made from, at its own size and full
    // depth (the surface holds the device's reduced form of it), for
    // writing the texture out again. Owned; null for most rasters.
    BaImage* source;
};

struct BaRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Rasters per block of the raster pool.
constexpr uint32_t baRASTERPOOLBLOCK = 10;

// Pushed rasters the render-target stack holds above its placeholder.
constexpr int32_t baRASTERTARGETDEPTH = 9;

// ---------------------------------------------------------------- module

// Device start / stop steps. Open creates the raster pool and puts the
// placeholder (no target) at the bottom of the render-target stack; 0 when
// the pool can't be made. Close destroys the pool; rasters must be
// destroyed before.
int BaRasterOpen();
int BaRasterClose();

// ---------------------------------------------------------------- rasters

// A record with width, height and depth set, the mask word 0, type, private
// flags and format code taken from the flags; the device builds the surface.
// Null for a negative size, when the pool is exhausted or when the device
// refuses (the record goes back to the pool).
BaRaster* BaRasterCreate(int32_t width, int32_t height, int32_t depth, uint32_t flags);

// The device releases the surface and the source image is destroyed; the
// record goes back to the pool. 0 for a null raster.
int BaRasterDestroy(BaRaster* raster);

// Hands the raster an image to keep as its source (see BaRaster::source);
// one kept before is destroyed. 0 for a null raster.
int BaRasterSetSourceImage(BaRaster* raster, BaImage* image);
BaImage* BaRasterGetSourceImage(const BaRaster* raster);

// Makes a raster created with size 0 x 0 a view of a rectangle of the
// parent's surface. 0 (the device not asked) when the rectangle does not
// lie wholly inside the parent: width and height at least 0, x and y at
// least 0, x + width and y + height within the parent's size.
int BaRasterShareRegion(BaRaster* raster, BaRaster* parent, const BaRect* rectangle);

// Copies an image into the raster (the device converts the pixels); 0,
// without asking the device, unless width and height are equal.
int BaRasterSetImage(BaRaster* raster, BaImage* image);

// Reads the raster's pixels back into an image of the same width and
// height; 0, without asking the device, when the sizes differ.
int BaImageCopyFromRaster(BaImage* image, BaRaster* raster, uint32_t flags);

// Asks the device which raster size, depth and pixel format suit the image
// for the raster type in the flags' low bits (plus baRASTERFORMATMIPMAP).
// The format word is type + format code x 256, usable as creation flags.
// Null outputs are skipped. 0 when the device refuses.
int BaImageQueryRasterFormat(BaImage* image, uint32_t flags, int32_t* width, int32_t* height,
                             int32_t* depth, uint32_t* format);

// The device's pixel value for a colour in the format of the format word
// (format code 0: the display's own); 0 when the device refuses.
uint32_t BaColourToPixel(const BaColour* colour, uint32_t format);

// The pixel at (x, y) read back as a colour into the caller's 4 bytes,
// through a 1 x 1 view of the raster. 1 when the pixel was read; 0 for a
// position outside the raster or when the device refuses.
int BaRasterReadPixel(BaColour* colour, BaRaster* raster, int32_t x, int32_t y);

// ---------------------------------------------------------------- targets

// Makes the raster the device's render target and pushes it. 0, with the
// stack unchanged, when the device refuses or when nine rasters are pushed
// already.
int BaRasterPushTarget(BaRaster* raster);

// Pops the top raster and makes the one below it (or the placeholder, no
// target) the target again. The popped raster, or null when the device
// refused (the raster is popped all the same). Null, with nothing changed,
// when nothing is pushed.
BaRaster* BaRasterPopTarget();

// The raster on top of the stack, or null when nothing is pushed.
BaRaster* BaRasterGetTarget();

// Fills the whole current render target with a pixel value.
int BaRasterClear(uint32_t pixel);

// The pixel pointer of the locked raster, or null.
void* BaRasterLock(BaRaster* raster, uint32_t flags);

// ---------------------------------------------------------------- pictures

// A raster of the picture's size (depth 0, flags 0) holding the picture,
// read by name through the image search path; null when the picture or
// the raster can't be made.
BaRaster* BaRasterRead(const char* name);
// The same with the mask picture as the alpha.
BaRaster* BaRasterReadMasked(const char* name, const char* maskName);

// ---------------------------------------------------------------- characters

// The built-in character set: 91 cells of 8 x 14 pixels side by side,
// cell i holding the character 32 + i (space to 'z').
constexpr int32_t baCHARSETFIRST = 32;
constexpr int32_t baCHARSETCOUNT = 91;
constexpr int32_t baCHARSETCELLWIDTH = 8;
constexpr int32_t baCHARSETCELLHEIGHT = 14;
constexpr int32_t baCHARSETWIDTH = baCHARSETCOUNT * baCHARSETCELLWIDTH;  // 728

// The glyph table: 91 x 14 bytes, glyph after glyph, one byte per row from
// the top, the most significant bit the leftmost pixel.
const uint8_t* _baRasterCharsetGlyphs();

// Draws the character set into a 728 x 14 raster, set bits in the
// foreground colour, the rest in the background colour. 0 for any other
// size.
int BaRasterCharsetSetColours(BaRaster* raster, const BaColour* foreground,
                              const BaColour* background);

// A 728 x 14 raster (depth 0, flags 0) with the character set drawn in;
// null when it can't be made or drawn.
BaRaster* BaRasterCharsetCreate(const BaColour* foreground, const BaColour* background);
