// Work meshes and indexed meshes: the two mesh forms that render nodes are
// built through.
//
// A work mesh holds one material group's triangles with full-precision
// vertices, each vertex with its index in the source (a geometry's vertex
// or a world sector's), and can be split into its connected parts. An
// indexed mesh is the pipeline-ready piece: BaPipelineVertex records and
// 16-bit index triples in one block, which the node constructors copy.
//
// World sectors store byte-indexed polygons whose corners carry their own
// texture coordinates; their corners are welded first: equal (vertex,
// texture coordinate) corners become one work vertex. The weld table is
// the scratch of one group build.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/pipeline/pipeline.h"

struct BaInterface;
struct BaWorld;
struct BaWorldSector;

// ---------------------------------------------------------------- work mesh

struct BaWorkVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t source;  // index of the vertex in the geometry or sector
};

struct BaWorkTriangle {
    uint32_t vertices[3];
};

// One allocation: this header, then the vertices, then the triangles.
struct BaWorkMesh {
    int32_t triangleCount;
    BaWorkTriangle* triangles;
    int32_t vertexCount;
    BaWorkVertex* vertices;
};

// A mesh with room for the counts, its arrays not filled. Null for
// negative counts, a size beyond the memory table's reach, or when memory
// runs out.
BaWorkMesh* BaWorkMeshCreate(int32_t vertexCount, int32_t triangleCount);
// Frees the mesh; 1, 0 for null.
int BaWorkMeshDestroy(BaWorkMesh* mesh);

// Splits off the connected part that holds triangle 0 (triangles are
// connected through shared vertices): 1 with two new meshes, the part in
// *first and every other triangle in *rest. Each keeps the input's order of
// vertices and of triangles, its indices renumbered; vertices that no
// triangle uses go with the rest. 0 (outputs null) when the mesh is
// connected, has no triangles, has a triangle with a vertex index out of
// range, or scratch or a part cannot be allocated. The input is not
// changed; after a split the caller destroys it and splits the rest again.
// The fill keeps its pending triangles on an explicit stack and visits each
// triangle's neighbours through a vertex-to-triangle table, so it takes
// time and memory linear in the mesh.
int BaWorkMeshSplit(const BaWorkMesh* mesh, BaWorkMesh** first, BaWorkMesh** rest);

// ---------------------------------------------------------------- indexed mesh

// One allocation: this header, then the vertices, then the indices.
struct BaIndexedMesh {
    int32_t triangleCount;
    uint16_t* indices;  // three per triangle
    int32_t vertexCount;
    BaPipelineVertex* vertices;
};

// 16-bit indices reach this many vertices.
constexpr int32_t baINDEXEDMESHMAXVERTICES = 65536;

// Each work vertex becomes a BaPipelineVertex (position, normal, u, v),
// each triangle three 16-bit indices. Null for a null mesh, more vertices
// than 16-bit indices reach, a vertex index out of range, or when memory
// runs out.
BaIndexedMesh* BaIndexedMeshCreate(const BaWorkMesh* mesh);
// Frees the mesh; 1, 0 for null.
int BaIndexedMeshDestroy(BaIndexedMesh* mesh);

// ---------------------------------------------------------------- weld table

// What one group of a world sector can hold: a sector has at most 256
// polygons, three corners each.
constexpr int32_t baWELDMAXTRIANGLES = 256;
constexpr int32_t baWELDMAXCORNERS = 768;

// A polygon corner: the sector vertex and its texture coordinates as
// 16.16 fixed-point values.
struct BaWeldCorner {
    uint8_t vertex;
    uint32_t u;
    uint32_t v;
};

// Welded indices are 16-bit, so every one of the 768 corners can be
// addressed.
struct BaWeldTable {
    int32_t triangleCount;
    uint16_t triangles[baWELDMAXTRIANGLES][3];
    int32_t cornerCount;
    BaWeldCorner corners[baWELDMAXCORNERS];
};

// Empties the table.
void _baWeldTableReset(BaWeldTable* table);
// 1 with the corner's index in *index (may be null) when an equal corner
// (vertex, u and v) is in the table; else 0.
int _baWeldTableFind(const BaWeldTable* table, const BaWeldCorner* corner, int32_t* index);
// Appends the corner: its index, or -1 when the table is full.
int32_t _baWeldTableAddVertex(BaWeldTable* table, const BaWeldCorner* corner);
// Appends a triangle of three corner indices: 1, or 0 when the table is
// full or an index names no corner.
int _baWeldTableAddTriangle(BaWeldTable* table, int32_t a, int32_t b, int32_t c);

// ---------------------------------------------------------------- world sectors

// The largest shift of the 8-byte polygon texture form: larger ones would
// shift a coordinate beyond its 32-bit word.
constexpr uint32_t baWORLDSECTORMAXSHIFT = 22;

// The texture coordinates of a polygon's three corners as 16.16 values, in
// the order u0, v0, u1, v1, u2, v2. With wide polygon data the world stores
// six unsigned 16-bit values in units of 1/4096; otherwise six bytes a and a
// shift s, each value a x 2^(s - 7). 0 for a polygon the sector does not
// have, a shift above baWORLDSECTORMAXSHIFT or a value beyond 32 bits.
int _baWorldSectorGetCornerCoordinates(const BaWorld* world, BaWorldSector* sector, int32_t polygon,
                                       uint32_t coordinates[6]);

// One material group of a sector as a work mesh, its corners welded: the
// polygons of the list (indices into the sector's polygons) in order, each
// corner looked up by (vertex, u, v) and added when new. Vertex k of the
// mesh is the k-th distinct corner: the sector vertex's position, its
// normal bytes / 128, the coordinates / 65536, source index = the sector
// vertex. Each polygon (a, b, c) becomes the triangle (a, c, b). *stream
// receives a new intensity stream that owns one byte per vertex of the
// mesh: the pre-lit intensity of its sector vertex.
// Polygons that name no polygon or vertex of the sector, or whose
// coordinates cannot be decoded, are left out. Null (and *stream null) for
// null arguments, a negative count or one above baWELDMAXTRIANGLES, or when
// memory runs out; nothing is left allocated then.
BaWorkMesh* _baWorldSectorBuildGroupMesh(BaWorld* world, BaWorldSector* sector, const uint8_t* polygons,
                                         int32_t count, BaInterface** stream);
