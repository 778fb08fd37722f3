// Texture dictionary files and the stack of current dictionaries.
//
// A description keeps its textures in dictionary files, one per detail
// level ("tex0.dic" to "tex2.dic"). A file is one DiCT chunk:
//
//   DiCT  header (type, length), texture count N, then N TeXt chunks
//   TeXt  header (type, length = 28 + width x height x 4), width, height,
//         texture name (10 bytes), mask name (10 bytes), then the pixels of
//         a 32-bit image (red, green, blue, alpha per pixel), rows from the
//         top
//
// The game registers read, write and size handlers for both chunk kinds at
// application open, so that the engine's chunk reader loads a dictionary
// file into the current texture dictionary.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/chunks/chunks.h"

struct BaImage;
struct BaTexDictionary;
struct BaTexture;

enum : uint32_t {
    zrCHUNKDICTIONARY = BaChunkCode("DiCT"),
    zrCHUNKTEXTURE = BaChunkCode("TeXt"),
};

// Bytes of a TeXt chunk before its pixels (header included), and of the
// part of its body before them.
constexpr uint32_t zrTEXTUREHEADERSIZE = 36;
constexpr uint32_t zrTEXTUREBODYHEADERSIZE = 28;
// Bytes of a DiCT chunk without textures (header and count).
constexpr uint32_t zrDICTIONARYHEADERSIZE = 12;

// The longest side a TeXt chunk may have; a larger one is refused as
// damaged.
constexpr int32_t zrTEXTUREMAXSIDE = 2048;

// Saved current dictionaries the stack holds.
constexpr int32_t zrTEXDICTIONARYSTACKSIZE = 18;

// The in-memory form of one TeXt chunk, handed between the handlers.
struct ZrTexDictionaryEntry {
    char name[10];      // zero-terminated, at most 9 characters
    char maskName[10];  // empty when the texture has no mask
    BaImage* image;     // depth 32
};

// ---------------------------------------------------------------- module

// Registers the DiCT and TeXt handlers with the read, write and size lists.
// 1, or 0 (nothing left registered) when a list cannot take them.
int ZrTexDictionaryOpen();
// Unregisters them; the dictionary stack is emptied.
void ZrTexDictionaryClose();

// Reads the first DiCT chunk of the file into the current texture
// dictionary. 1 when the chunk was read whole; 0 when the file does not
// open, holds no DiCT chunk, there is no current dictionary or the chunk is
// damaged (the textures read before the damage stay in the dictionary).
int ZrTexDictionaryRead(const char* fileName);

// Saves the current dictionary on the stack and makes the given one (null:
// none) current. 0, nothing changed, when the stack is full.
int ZrTexDictionaryPush(BaTexDictionary* dictionary);
// Makes the last saved dictionary current again and returns the one that
// was current. Null, nothing changed, when the stack is empty.
BaTexDictionary* ZrTexDictionaryPop();

// ---------------------------------------------------------------- textures

// A texture made from the image in the size, depth and format the device
// asks for (resampled when the size differs), its colours taken through
// the display gamma. An image that is not resampled is itself gamma
// corrected; the caller keeps the image either way. A depth 32 copy of the
// image as given (before gamma) stays with the raster as its source image,
// which dictionary files are written from. The texture has empty names and
// no dictionary. Null on any failure, with nothing left made.
BaTexture* ZrTextureFromImage(BaImage* image);

// The side of the square a texture is stored at in a dictionary file: the
// largest power of two not above the smaller side of the source image kept
// with its raster (of the raster itself when it keeps none), at most
// zrTEXTUREMAXSIDE. 0 for a texture without a raster.
int32_t ZrTextureGetStoredSize(const BaTexture* texture);

// ---------------------------------------------------------------- handlers
//
//   DiCT  read: the object is ignored; the textures go into the current
//         dictionary, a texture whose name is there already is skipped.
//         write/size: object = the BaTexDictionary; each texture is stored
//         as a square of its stored size, from its raster's source image
//         (read back from the raster when it keeps none).
//   TeXt  read: object = a ZrTexDictionaryEntry receiving the names and a
//         new image (the caller destroys it).
//         write/size: object = a ZrTexDictionaryEntry with a depth 32 image.
int _zrTexDictionaryChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _zrTexDictionaryChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _zrTexDictionaryChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
