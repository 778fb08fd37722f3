// Engine materials: the colour, optional texture, opacity and mode word that
// every triangle of a geometry and every world polygon is drawn with, and
// the growable material lists of worlds and model files.
//
// Materials are reference-counted: each triangle and each material-list
// entry holds one reference, and the record returns to the pool when the
// last is dropped. A material points at its texture without owning it.
//
// The module opens with the device (device start) and also brings the chunk
// bodies of geometries, material lists and materials.
#pragma once

#include <cstdint>

#include "engine/images/images.h"

struct BaTexture;
struct BaGeometry;
struct BaStream;
struct BaPool;

// Mode words. Bits 0-1 are flags that every mode change keeps (the track
// sets bit 0 on world materials); the rest selects the mode.
enum BaMaterialMode {
    baMATERIALMODEFLAGS = 0x3,
    baMATERIALMODEUNTEXTURED = 12,
    baMATERIALMODETEXTURED = 20,
    baMATERIALMODECOLOURWORD = 24,  // colour given by the colour-source word
    baMATERIALMODETEXTURED48 = 48,
    baMATERIALMODETEXTURED52 = 52,
};

// The mode without its two flag bits.
constexpr uint32_t BaMaterialModeBase(uint32_t mode) { return mode & ~uint32_t(baMATERIALMODEFLAGS); }

// A material, from the material pool. The pool's records are the device
// block's material size, or this record's size when that is larger; the
// bytes past the record belong to the device.
struct BaMaterial {
    uint32_t mode;            // BaMaterialMode and flag bits
    void* device;             // device-owned word
    BaTexture* texture;       // null for none; not owned
    uint32_t colourSource;    // the colour of mode 24, set by the model reader
    uint8_t opacity;          // 255 opaque
    uint8_t filter;           // texture filter (BaTextureFilter); 1 at creation
    uint16_t reserved;
    uint32_t referenceCount;  // 1 at creation
    BaColour colour;
};

// Materials per block of the pool.
constexpr uint32_t baMATERIALPOOLBLOCK = 20;

// The material pool while the module is open, else null.
extern BaPool* _bagMaterialPool;

// Create / destroy the material pool and register / unregister the chunk
// handlers of geom, mlst and matl; run by device start and stop.
// Open gives 0 when the pool or a handler can't be made (nothing is kept
// then). Materials still alive at the close go with the pool.
int BaMaterialOpen();
void BaMaterialClose();

// Reference count 1, mode 12, filter 1, colour 0 (passed to the device
// through BaMaterialSetColour), opacity 255, no texture. Null when the
// module is not open or the pool can't grow.
BaMaterial* BaMaterialCreate();
// Drops one reference; at the last one the texture is cleared
// (BaMaterialSetTexture(material, null)) and the record goes back to the
// pool. 1; 0 for null.
int BaMaterialDestroy(BaMaterial* material);
// One more reference; returns the material.
BaMaterial* BaMaterialAddReference(BaMaterial* material);

// Stores the colour and passes it to the device (slot MaterialSetColour:
// material, colour, 0). 1 once stored, whatever the device answers (a
// device that keeps no colour of its own answers 0); 0 for null arguments.
int BaMaterialSetColour(BaMaterial* material, const BaColour* colour);
// For a material in mode 24 the colour goes to the device again first; then
// the texture is stored and the mode becomes 20 (a texture) or 12 (null),
// flag bits kept. 1. The texture's lifetime is not touched.
int BaMaterialSetTexture(BaMaterial* material, BaTexture* texture);
// Only for a material whose mode (flags aside) is 20, 48 or 52: the new mode
// with the old flag bits; 1, else 0 and the mode is left.
int BaMaterialSetTextureMode(BaMaterial* material, uint32_t mode);
// Opacity / 255.
float BaMaterialGetOpacity(const BaMaterial* material);

// ---------------------------------------------------------------- lists

// A growable list of material pointers, 10 entries more at a time. The list
// holds one reference per entry: BaMaterialListDestroy drops them, while
// BaMaterialListAppend takes none (the caller hands over a reference it
// owns).
struct BaMaterialList {
    BaMaterial** entries;
    int32_t count;
    int32_t capacity;
};

constexpr int32_t baMATERIALLISTSTEP = 10;

// Capacity 10, count 0; 0 when memory runs out.
int BaMaterialListInit(BaMaterialList* list);
// Drops one reference of each entry and frees the array (the list is empty
// and without capacity afterwards); 1.
int BaMaterialListDestroy(BaMaterialList* list);
// The entry, or null when the index is not below the count.
BaMaterial* BaMaterialListGet(const BaMaterialList* list, int32_t index);
// Raises every entry's reference count by one; 1.
int BaMaterialListAddReferences(BaMaterialList* list);
// Appends, growing the array by 10 entries when full; 0 when memory runs
// out (the list is unchanged then).
int BaMaterialListAppend(BaMaterialList* list, BaMaterial* material);
// Fills an initialised, empty list with the distinct materials of the
// geometry's triangles in order of first use, one reference each. 0 when a
// triangle has no material or memory runs out (the list is emptied then).
int _baMaterialListBuild(BaMaterialList* list, const BaGeometry* geometry);

// ---------------------------------------------------------------- chunk bodies

// The handlers of the geom, mlst and matl chunks, registered by
// BaMaterialOpen. Objects by type:
//   geom  read: BaGeometry** receiving a new geometry (instanced).
//         write/size: the BaGeometry. Refused when a triangle has no
//         material or a vertex index out of range, or when a geometry
//         without vertices has triangles: the reader would refuse the file.
//   mlst  read: the BaMaterialList to append to (entries with their own
//         references); on failure the list is as it was.
//         write/size: the BaMaterialList.
//   matl  read: BaMaterial** receiving a new material (one reference).
//         write/size: the BaMaterial.
//         With a texture, a texr chunk follows the record (the texture
//         module's body); a texture that can be neither found nor loaded
//         leaves the material without one.
// Every count read is held to what the chunk's body can hold before
// anything is allocated, every index is checked against what it refers to,
// and a sub-chunk must lie within its parent's body.
int _baGeometryChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baGeometryChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baGeometryChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
