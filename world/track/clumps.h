// The game's model loading helpers: every model file the game reads goes
// through ZrClumpRead, which recomputes the vertex normals of what it read
// from the triangles.
//
// Main thread only.
#pragma once

#include <cstdint>

struct BaClump;
struct BaGeometry;

// Reads the first clmp chunk of the file into a new clump and recomputes
// the normals of its geometries. Null, with nothing left made, when the
// file does not open or holds no readable clmp chunk; nothing is reported.
BaClump* ZrClumpRead(const char* fileName);

// Destroys the clump's geometries, then the clump. Nothing for null.
void ZrClumpDestroy(BaClump* clump);

// ZrGeometryComputeNormals on the geometry of every atomic of the clump.
void ZrClumpComputeNormals(BaClump* clump);

// Recomputes the vertex normals of every key shape: each triangle adds its
// unit face normal ((v1 - v0) x (v2 - v1)) to its three vertices, then each
// vertex normal is normalised (a vertex that no triangle touches gets
// (1, 0, 0)). Degenerate triangles add nothing. The geometry is uninstanced
// first and instanced afterwards: the instance's result. 0, nothing
// changed, for a geometry without normals or vertices, or when it cannot be
// uninstanced.
int ZrGeometryComputeNormals(BaGeometry* geometry);

struct BaInterface;
struct BaMaterial;

// The standard render material of the first group of the geometry's mesh
// node (through a pair or a callback material that wraps one), or null
// when the geometry has no such node.
BaInterface* ZrGeometryGetFirstMaterial(BaGeometry* geometry);

// Gives every triangle of the geometry the material: each triangle's old
// material is destroyed (one reference dropped) and the material's count
// raised once per triangle; the geometry is uninstanced first and
// instanced again. 1; 0 for null arguments.
int ZrGeometrySetMaterial(BaGeometry* geometry, BaMaterial* material);
