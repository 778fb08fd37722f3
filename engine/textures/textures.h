// Engine textures: named texture rasters and the dictionaries that hold
// them. One dictionary may be current: every texture read by name is looked
// for there first and, when it has to be loaded, is added to it. Loading
// goes through a replaceable loader; the default one reads the name with
// ".bmp" (else ".ras") and an optional mask picture, fits the picture to the
// size the device asks for, applies the display gamma and builds the
// texture raster.
//
// Names live in fields of baTEXTURENAMESIZE bytes: at most 9 characters.
// Longer names are cut to their first 9 characters wherever a name enters
// the module (reads, searches, BaTextureSetNames), so a name finds what it
// was stored as. Names compare without regard to the case of a-z.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"

struct BaRaster;
struct BaTexDictionary;

constexpr int32_t baTEXTURENAMESIZE = 10;

// A texture from the texture pool. The pool's element size is the device's
// TextureSize, raised to sizeof(BaTexture) when smaller; the device owns
// the words marked so and the bytes after this header.
struct BaTexture {
    BaRaster* raster;            // the texture raster, owned
    uintptr_t deviceWords[2];    // device-owned
    BaTexDictionary* dictionary; // the dictionary that holds it, or null
    BaLink link;                 // place in the dictionary's list
    char name[baTEXTURENAMESIZE];
    char maskName[baTEXTURENAMESIZE];  // empty when the texture has no mask
    void* reserved;              // the owner's word (pointer-sized), null at creation
};

// A texture dictionary, from the dictionary pool.
struct BaTexDictionary {
    uint8_t type;  // baOBJECTTEXDICTIONARY
    uint8_t reserved[3];
    uint32_t reservedWords[2];
    BaLink textures;  // list head; newest texture first
    BaLink link;      // place in the global dictionary list, newest first
};

// Records per block of the pools.
constexpr uint32_t baTEXTUREPOOLBLOCK = 7;
constexpr uint32_t baTEXDICTIONARYPOOLBLOCK = 3;

// Loads a texture for a name and a mask name (null or empty: no mask).
typedef BaTexture* (*BaTextureLoader)(const char* name, const char* maskName);

// ---------------------------------------------------------------- module

// Device start step: installs the default loader, creates both pools and
// one dictionary that becomes current, clears the mipmapping flag and
// registers the texr chunk handlers. 0 on failure.
int BaTextureOpen();
// Device stop step: destroys every dictionary (with its textures) and both
// pools; no current dictionary. 1.
int BaTextureClose();

// Replaces the texture loader; null puts the default back. 1.
int BaTextureSetLoader(BaTextureLoader loader);

// The flag that makes the default loader ask for mipmapped rasters.
int BaTextureSetMipmapping(int32_t flag);
int32_t BaTextureGetMipmapping();

// ---------------------------------------------------------------- dictionaries

// An empty dictionary at the front of the global list; null when the pool
// is exhausted.
BaTexDictionary* BaTexDictionaryCreate();
// Destroys its textures, unlinks it and frees it; when it was current there
// is no current dictionary afterwards. 1, or 0 for null.
int BaTexDictionaryDestroy(BaTexDictionary* dictionary);

int BaTexDictionarySetCurrent(BaTexDictionary* dictionary);  // null: none
BaTexDictionary* BaTexDictionaryGetCurrent();

// Walk a dictionary newest first; null at the end, and for a texture that
// is not in the dictionary.
BaTexture* BaTexDictionaryGetFirstTexture(BaTexDictionary* dictionary);
BaTexture* BaTexDictionaryGetNextTexture(BaTexDictionary* dictionary, BaTexture* texture);

// Takes the texture out of the dictionary that holds it, if any, and puts
// it at the front of this one. 0 for a null argument.
int BaTexDictionaryAddTexture(BaTexDictionary* dictionary, BaTexture* texture);
// Takes the texture out of its own dictionary (the argument is not
// consulted) and clears its dictionary field. 0 for a null texture.
int BaTexDictionaryRemoveTexture(BaTexDictionary* dictionary, BaTexture* texture);

// The newest texture whose name equals the name (cut to 9 characters),
// ignoring the case of a-z; null when none.
BaTexture* BaTexDictionaryFindTexture(BaTexDictionary* dictionary, const char* name);
// The same over every dictionary, newest dictionary first.
BaTexture* BaTexDictionaryFindInAll(const char* name);

// ---------------------------------------------------------------- textures

// A texture around the raster with empty names and no dictionary; null
// when the pool is exhausted.
BaTexture* BaTextureCreate(BaRaster* raster);
// Takes it out of its dictionary, destroys its raster and frees it. 1, or
// 0 for null.
int BaTextureDestroy(BaTexture* texture);

// Stores the names, each cut to 9 characters; a null or empty mask name
// leaves the mask name empty. 0 for a null texture or name.
int BaTextureSetNames(BaTexture* texture, const char* name, const char* maskName);

// 1 when two names are equal: the same length, and bytes equal once a-z
// are turned into capitals.
int _baTextureNameEqual(const char* a, const char* b);

// 1 when a name taken from data can name a picture file: not empty, and
// free of '/', '\', ':' and "..".
int _baTextureNameIsPlain(const char* name);

// The texture of that name: with a current dictionary looked for there
// only, else in every dictionary; otherwise loaded (and added to the
// current dictionary when there is one). Null when it can be neither found
// nor loaded, and for a name or mask name that is not plain (the loader is
// not asked). The mask name plays no part in the search.
BaTexture* BaTextureRead(const char* name, const char* maskName);

// ---------------------------------------------------------------- chunks

// The texr chunk body: two stng chunks, the texture name and the mask
// name.
//   read:  object = BaTexture** receiving BaTextureRead(name, mask name),
//          which may be null; 1 when the body was read whole.
//   write/size: object = the BaTexture.
int _baTextureChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baTextureChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baTextureChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
