// The game's model loading helpers: every model file the game reads goes
// through here, and the vertex normals of what it reads are recomputed
// from the triangles.
//
// Main thread only.
#pragma once

#include <cstdint>

struct BaGeometry;

// Recomputes the vertex normals of every key shape: each triangle adds its
// unit face normal ((v1 - v0) x (v2 - v1)) to its three vertices, then each
// vertex normal is normalised (a vertex that no triangle touches gets
// (1, 0, 0)). Degenerate triangles add nothing. The geometry is uninstanced
// first and instanced afterwards: the instance's result. 0, nothing
// changed, for a geometry without normals or vertices, or when it cannot be
// uninstanced.
int ZrGeometryComputeNormals(BaGeometry* geometry);
