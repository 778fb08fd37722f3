// Engine geometry: triangle meshes with key shapes (morph targets), packed
// texture coordinates, a material per triangle and the morph keys that let
// an atomic blend between two key shapes over time.
//
// Editing a geometry follows the order uninstance (the device data is
// dropped), change vertices, triangles or materials, instance (the device
// data is rebuilt). The two steps go through device function slots that the
// renderer binding fills.
//
// Geometries are read from and written to model files as geom chunks; the
// handlers come and go with the material module (material.h), since every
// geometry with vertices carries its materials in the same chunk.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/maths/maths.h"

struct BaMaterial;
struct BaRenderNode;

// Geometry flags (the flags byte of a geometry and its geom record).
enum BaGeometryFlag {
    baGEOMETRYTEXCOORDS = 0x04,   // texture coordinates (either bit)
    baGEOMETRYTEXCOORDS2 = 0x08,  // texture coordinates (either bit)
    baGEOMETRYNORMALS = 0x10,     // every key shape carries normals
};
constexpr uint8_t baGEOMETRYANYTEXCOORDS = baGEOMETRYTEXCOORDS | baGEOMETRYTEXCOORDS2;

// One triangle: three vertex indices and the material it is drawn with.
// A triangle with a material holds one reference to it.
struct BaGeometryTriangle {
    uint16_t vertices[3];
    uint16_t unused;
    BaMaterial* material;
};

// One key shape. With normals the vertex block holds the positions followed
// by the normals (one allocation, `vertices`); without, only the positions
// and `normals` is null. Both are null for a geometry without vertices.
struct BaMorphTarget {
    BaVector centre;  // of the bounding sphere
    float radius;
    BaVector* vertices;
    BaVector* normals;
};

// A morph key: blend from the start key shape to the end key shape over the
// duration. Keys of one geometry sit in its interpolator list (newest
// first); keys also form chains (circular, a key alone is a chain of one)
// that an atomic plays one key after the other.
struct BaInterpolator {
    int32_t startMorphTarget;
    int32_t endMorphTarget;
    float reciprocalDuration;  // 1 / duration, set only when start and end differ
    float duration;            // > 0
    BaLink geometryLink;       // place in the geometry's interpolator list
    BaLink chainLink;          // place in the key's chain
};

// A geometry is one block from the memory table: this record followed by
// its morph-target array (`morphTargets` points just past the record).
struct BaGeometry {
    uint8_t type;  // baOBJECTGEOMETRY
    uint8_t reserved1;
    uint8_t flags;  // BaGeometryFlag bits
    uint8_t reserved3;
    uint32_t reserved[2];
    int32_t numTriangles;
    BaGeometryTriangle* triangles;  // null without triangles
    int32_t numVertices;            // the same for every key shape
    int32_t morphTargetCapacity;    // fixed at creation
    int32_t numMorphTargets;        // key shapes made so far
    uint32_t* texCoords;            // one packed word per vertex, or null
    BaLink interpolators;           // head of the list of morph keys, newest first
    float ambient;                  // 0.2 at creation
    float diffuse;                  // 0.6
    float specular;                 // 0.6
    BaRenderNode* renderNode;       // device data, owned by the renderer binding
    BaMorphTarget* morphTargets;    // [morphTargetCapacity], in the same block
};

// ---------------------------------------------------------------- texture coordinates

// A packed texture coordinate: u in bits 0-11, v in bits 12-23, unsigned,
// in units of 1/128 (0 to 31.99); bits 24-31 are 0.
constexpr float baTEXCOORDUNIT = 128.0f;

// Packs u and v, each rounded down to a whole 1/128 and held to 0 - 4095
// units.
uint32_t BaTexCoordPack(float u, float v);
// The u and v of a packed word (bits 24-31 are ignored); null outputs are
// skipped.
void BaTexCoordUnpack(uint32_t packed, float* u, float* v);

// ---------------------------------------------------------------- geometry

// A geometry with room for `capacity` key shapes and its first key shape
// made: texture coordinates when the flags have 4 or 8 and there are
// vertices, a triangle array (material pointers cleared, indices left to
// the caller) when there are triangles. Null for negative counts, a capacity
// below 1, sizes beyond the memory table's reach or when memory runs out;
// nothing is left allocated then.
BaGeometry* BaGeometryCreate(int32_t numVertices, int32_t numTriangles, int32_t capacity, uint32_t flags);

// A geometry without vertices or triangles and one key shape of the given
// bounding radius, instanced at once: the holder of effect clumps.
BaGeometry* BaGeometryCreateEmpty(float radius);

// Uninstances the geometry, frees its texture coordinates and key shapes,
// drops the material reference of every triangle that has one, destroys its
// morph keys and frees it. 1; 0 for null.
int BaGeometryDestroy(BaGeometry* geometry);

// Appends a key shape: centre 0, radius 0, a vertex block for the vertex
// count (not cleared). 1 with its index in *index (may be null); 0 when the
// capacity is reached or memory runs out.
int BaGeometryAddMorphTarget(BaGeometry* geometry, int32_t* index);

// The sphere about the origin that holds every vertex of the key shape:
// centre (0, 0, 0), radius the largest distance of a vertex from the origin
// (0 without vertices). 0 for a key shape that does not exist.
int BaGeometryComputeBoundingSphere(const BaGeometry* geometry, int32_t morphTarget, float* radius,
                                    BaVector* centre);
// Stores a key shape's bounding sphere; 0 for a key shape that does not
// exist.
int BaGeometrySetBoundingSphere(BaGeometry* geometry, int32_t morphTarget, float radius,
                                const BaVector* centre);

// Uninstance (0 when that fails, nothing changed), transform every key
// shape's vertices as points and its normals by the rotation only
// (normalised again), recompute every bounding sphere, instance: the
// instance's result.
int BaGeometryTransform(BaGeometry* geometry, const BaMatrix* matrix);

uint32_t* BaGeometryGetTexCoords(BaGeometry* geometry);
int32_t BaGeometryGetNumVertices(const BaGeometry* geometry);
// Null for a key shape that does not exist.
BaVector* BaGeometryGetVertices(BaGeometry* geometry, int32_t morphTarget);
BaVector* BaGeometryGetNormals(BaGeometry* geometry, int32_t morphTarget);
BaGeometryTriangle* BaGeometryGetTriangles(BaGeometry* geometry);
int32_t BaGeometryGetNumTriangles(const BaGeometry* geometry);

// Device slots GeometryUninstance / GeometryInstance (geometry, 0, 0): drop
// the render node before an edit, rebuild it afterwards. The device's
// answer (0 with no device or a slot not filled).
int BaGeometryUninstance(BaGeometry* geometry);
int BaGeometryInstance(BaGeometry* geometry);

// ---------------------------------------------------------------- morph keys

// A key (from the memory table) at the front of the geometry's list, alone
// in its chain. Null for a duration of 0 or less (or not a number) or when
// memory runs out. The key shape indices are not checked here: a key may be
// kept on a holder geometry and played on others (the player checks them
// against the geometry it draws).
BaInterpolator* BaInterpolatorCreate(BaGeometry* geometry, int32_t startMorphTarget, int32_t endMorphTarget,
                                     float duration);
// Takes the key out of its chain and its geometry's list and frees it; 1.
int BaInterpolatorDestroy(BaInterpolator* key);
// Takes `next` out of any chain it is in and links it into the key's chain
// right after the key; 1. Nothing for a key and itself.
int BaInterpolatorInsertAfter(BaInterpolator* key, BaInterpolator* next);
// Takes the key out of its chain: it becomes a chain of one; 1.
int BaInterpolatorUnlink(BaInterpolator* key);
// The key that follows in the chain (the key itself when it is alone).
BaInterpolator* BaInterpolatorGetNext(BaInterpolator* key);
