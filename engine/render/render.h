// Render objects: the reference-counted header that every object of the
// render side shares, and the render materials that set the pipeline's and
// the device's state before a group of triangles is drawn.
//
// An object starts with a BaInterface: its method table, its reference
// count and an owned byte. Method tables are structs of function pointers in
// slot order; a derived class's table starts with its parent's table, so
// slot n sits at the same place in every table of a family. Slots 0-2 are
// QueryInterface, AddRef and Release; every slot takes the object as its
// first argument.
//
// Three material classes derive from BaRenderMaterial:
//   - the standard material: shade, opacity, lighting flags, twelve
//     lighting values and a texture, applied to the pipeline in full or
//     (after an equal material) only its texture and lighting values;
//   - the pair: two inner objects applied in turn (a standard material,
//     then a colour stream);
//   - the callback material: an apply routine chosen when a node is built
//     (Link), so that a group whose material equals the previous group's
//     switches only texture and lighting values.
//
// Lifetime: objects live while referenced. A render node holds one
// reference to each group material; a pair one to each inner object; a
// callback material one to its argument material. Main thread only.
#pragma once

#include <cstdint>

#include "engine/pipeline/pipeline.h"

struct BaTexture;

// ---------------------------------------------------------------- header

// QueryInterface ids. The render-material family uses 256-259; colour
// streams and render nodes reuse 512 and up, each family its own way, so a
// query is only made within one family.
enum BaInterfaceId : int32_t {
    baINTERFACEBASE = 0,
    baINTERFACERENDERMATERIAL = 256,
    baINTERFACESTDRENDERMATERIAL = 257,
    baINTERFACEPAIRRENDERMATERIAL = 258,
    baINTERFACECALLBACKRENDERMATERIAL = 259,
};

struct BaInterface;

// A routine over one object: a material's Apply, a stream's Activate.
typedef void (*BaInterfaceApplyFunction)(BaInterface* object);

// Slots 0-2, the base object's table.
struct BaInterfaceMethods {
    // 1 with the object in *out when it answers the id; else *out = null
    // and 0. Only id 0 adds a reference to what it hands out.
    int (*QueryInterface)(BaInterface* object, int32_t id, BaInterface** out);
    // Count + 1; the object.
    BaInterface* (*AddRef)(BaInterface* object);
    // Count - 1; at 0 an owned object is freed. The count left.
    int32_t (*Release)(BaInterface* object);
};

// The first four slots of every object a pair can hold: slot 3 takes only
// the object (Apply of a material, Activate of a colour stream).
struct BaApplyMethods {
    BaInterfaceMethods base;
    BaInterfaceApplyFunction Apply;
};

struct BaInterface {
    const BaInterfaceMethods* methods;
    int32_t referenceCount;
    uint8_t owned;  // 1: made by BaInterfaceCreate, freed with its last reference
};

// Sets up an object of a class: the class's table, count 1, owned byte.
// 1 once set up, 0 on failure.
typedef int (*BaInterfaceConstructor)(BaInterface* object, int owned);

// Base table, count 1, owned byte; 1. Every constructor runs its parent's
// first, then sets its own table and defaults.
int BaInterfaceInit(BaInterface* object, int owned);

// `size` bytes from the memory table (cleared) set up by the constructor
// with owned 1. Null when the size cannot hold the header, memory runs out
// or the constructor fails (the block is freed then).
BaInterface* BaInterfaceCreate(BaInterfaceConstructor constructor, uint32_t size);

// The slots through an object's table. Query of a null object: *out = null
// and 0; AddRef and Release of null do nothing.
int BaInterfaceQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
BaInterface* BaInterfaceAddRef(BaInterface* object);
int32_t BaInterfaceRelease(BaInterface* object);

// The base slots, for derived tables and constructors.
int _baInterfaceQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
BaInterface* _baInterfaceAddRef(BaInterface* object);
int32_t _baInterfaceRelease(BaInterface* object);

// Calls slot 3 of an object whose table starts with BaApplyMethods;
// nothing for null or an empty slot.
void BaInterfaceApply(BaInterface* object);

// ---------------------------------------------------------------- render material

struct BaRenderMaterialMethods {
    BaApplyMethods base;  // slot 3 Apply
    // The routine that applies `material` when it follows `other`, or null
    // when the two cannot be linked.
    BaInterfaceApplyFunction (*ChooseApply)(BaInterface* material, BaInterface* other);
};

// Answers 0 and 256; Apply does nothing and ChooseApply gives null.
struct BaRenderMaterial {
    BaInterface object;
};

int BaRenderMaterialInit(BaInterface* object, int owned);

// Slots 3 and 4 through the material's table.
void BaRenderMaterialApply(BaInterface* material);
BaInterfaceApplyFunction BaRenderMaterialChooseApply(BaInterface* material, BaInterface* other);

int _baRenderMaterialQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
void _baRenderMaterialApply(BaInterface* material);
BaInterfaceApplyFunction _baRenderMaterialChooseApply(BaInterface* material, BaInterface* other);

// ---------------------------------------------------------------- standard material

enum BaStdRenderMaterialLighting : uint8_t {
    baSTDMATERIALCOLOUREDLIGHTING = 0x01,
    baSTDMATERIALSPECULAR = 0x02,
};

struct BaStdRenderMaterial {
    BaRenderMaterial material;
    uint8_t shade;          // BaShadeMode; 1 flat
    uint8_t opacity;        // 255 opaque
    uint8_t lightingFlags;  // BaStdRenderMaterialLighting bits; 0
    BaLightingValues lighting;  // 1, 1, 1, 0.5, 0, 0, 1, 1, 1, 5, 1, 0
    BaTexture* texture;     // not counted; null
    uint8_t mode;           // 4; only compared when choosing an apply routine
};

struct BaStdRenderMaterialMethods {
    BaRenderMaterialMethods base;  // slots 3 Apply, 4 ChooseApply
    void (*SetOpacity)(BaInterface* material, float fraction);   // 5
    float (*GetOpacity)(BaInterface* material);                  // 6
    void (*SetShade)(BaInterface* material, uint8_t shade);      // 7
    uint8_t (*GetShade)(BaInterface* material);                  // 8
    void (*SetLighting)(BaInterface* material, const float values[12]);  // 9
    void (*GetLighting)(BaInterface* material, float values[12]);        // 10
    void (*SetTexture)(BaInterface* material, BaTexture* texture);       // 11
    BaTexture* (*GetTexture)(BaInterface* material);                     // 12
    void (*SetMode)(BaInterface* material, uint8_t mode);                // 13
    uint8_t (*GetMode)(BaInterface* material);                           // 14
};

// Answers 0, 256 and 257.
int BaStdRenderMaterialInit(BaInterface* object, int owned);

// Full apply:
//   1. the pipeline's lighting values = the material's;
//   2. opacity below 255: constant alpha on, else alpha off; then the
//      constant alpha = the opacity;
//   3. coloured lighting and specular on or off by the lighting flags;
//   4. render state 9 (shade mode) = the shade;
//   5. render state 1 = the texture's raster and textures on, or 0 and
//      textures off;
//   6. the ambient-fill and light-walk sub-slots re-selected.
// When the material's last reference goes while the pipeline still reads
// its lighting values, the pipeline keeps a copy of them instead.
void _baStdRenderMaterialApply(BaInterface* material);
// Steps 1 and 5 only: for a material that follows one of equal state.
void _baStdRenderMaterialApplyPartial(BaInterface* material);
// Null when `other` is not a standard material; the partial routine when
// the two have equal opacity, shade, lighting flags and mode; else the full
// Apply.
BaInterfaceApplyFunction _baStdRenderMaterialChooseApply(BaInterface* material, BaInterface* other);
// 1 when shade, lighting flags and mode are equal.
int _baStdRenderMaterialSameState(const BaStdRenderMaterial* a, const BaStdRenderMaterial* b);

// Slots 5-14 through the material's table. The opacity byte is the low
// byte of BaFloatToInt(fraction x 255); GetOpacity gives byte / 255.
void BaStdRenderMaterialSetOpacity(BaInterface* material, float fraction);
float BaStdRenderMaterialGetOpacity(BaInterface* material);
void BaStdRenderMaterialSetShade(BaInterface* material, uint8_t shade);
uint8_t BaStdRenderMaterialGetShade(BaInterface* material);
void BaStdRenderMaterialSetLighting(BaInterface* material, const float values[12]);
void BaStdRenderMaterialGetLighting(BaInterface* material, float values[12]);
void BaStdRenderMaterialSetTexture(BaInterface* material, BaTexture* texture);
BaTexture* BaStdRenderMaterialGetTexture(BaInterface* material);
void BaStdRenderMaterialSetMode(BaInterface* material, uint8_t mode);
uint8_t BaStdRenderMaterialGetMode(BaInterface* material);

// The standard material's own record behind an object that answers 257,
// else null.
BaStdRenderMaterial* BaStdRenderMaterialFrom(BaInterface* object);

// ---------------------------------------------------------------- pair material

struct BaPairRenderMaterial {
    BaRenderMaterial material;
    BaInterface* a;  // applied second (a colour stream); one reference
    BaInterface* b;  // applied first (a standard material); one reference
};

struct BaPairRenderMaterialMethods {
    BaRenderMaterialMethods base;  // own Release; Apply; ChooseApply gives null
    void (*SetB)(BaInterface* pair, BaInterface* object);  // 5
    BaInterface* (*GetB)(BaInterface* pair);               // 6
    void (*SetA)(BaInterface* pair, BaInterface* object);  // 7
    BaInterface* (*GetA)(BaInterface* pair);               // 8
};

// Answers 0, 256 and 258; A and B null.
int BaPairRenderMaterialInit(BaInterface* object, int owned);

// B's slot 3, then A's, each when set.
void _baPairRenderMaterialApply(BaInterface* pair);
// At the last reference A and B are released, then the pair.
int32_t _baPairRenderMaterialRelease(BaInterface* pair);

// Set: a reference to the new object is added, the old one (when set)
// released, the new one stored (null clears). Get: the inner object with a
// reference added for the caller, or null.
void BaPairRenderMaterialSetB(BaInterface* pair, BaInterface* object);
BaInterface* BaPairRenderMaterialGetB(BaInterface* pair);
void BaPairRenderMaterialSetA(BaInterface* pair, BaInterface* object);
BaInterface* BaPairRenderMaterialGetA(BaInterface* pair);

// ---------------------------------------------------------------- callback material

struct BaCallbackRenderMaterial {
    BaRenderMaterial material;
    BaInterfaceApplyFunction apply;  // does nothing until linked
    BaInterface* argument;           // one reference; null until linked
};

struct BaCallbackRenderMaterialMethods {
    BaRenderMaterialMethods base;  // own Release; Apply; ChooseApply gives null
    int (*Link)(BaInterface* callback, BaInterface* previous, BaInterface* next);  // 5
    BaInterface* (*GetArgument)(BaInterface* callback);                            // 6
};

// Answers 0, 256 and 259.
int BaCallbackRenderMaterialInit(BaInterface* object, int owned);

// routine(argument).
void _baCallbackRenderMaterialApply(BaInterface* callback);
// At the last reference the argument is released, then the callback.
int32_t _baCallbackRenderMaterialRelease(BaInterface* callback);

// a = previous's ChooseApply(previous, next), b = next's
// ChooseApply(next, previous); when both are set the routine becomes a and
// the argument `next`, which the callback holds a reference to (the
// caller keeps its own), and 1. Else 0 and nothing changes.
int BaCallbackRenderMaterialLink(BaInterface* callback, BaInterface* previous, BaInterface* next);
// The argument, no reference added.
BaInterface* BaCallbackRenderMaterialGetArgument(BaInterface* callback);

// ---------------------------------------------------------------- colour

// Gives a group's standard material a colour: the material itself when it
// answers 257, a callback's argument when it answers 259 and the argument
// is a standard material; nothing otherwise. A colour of three zeros (of
// either sign) turns its lighting flags off; any other colour becomes its
// specular colour (lighting values 6-8). 1 when a standard material was
// changed.
int _baRenderMaterialSetColour(BaInterface* material, const float colour[3]);
