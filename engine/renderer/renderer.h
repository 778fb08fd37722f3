// The renderer binding: what connects the scene objects (geometries,
// atomics, worlds and their sectors) to the geometry pipeline.
//
// BaRendererOpen, called once by the application after the device opens,
// opens the pipeline, installs the default render callbacks of atomics and
// world sectors, puts the instancing functions into the device's slots 14,
// 15, 41 and 42, makes the default lighting values current and gives the
// camera module its render hooks (instance cache, deferred atomics).
//
// Instancing turns a geometry, or each sector of a world, into a render
// node: its triangles sorted by material, opaque groups first, each group
// with its render material, cut into connected pieces of pipeline-ready
// vertices and 16-bit indices. A geometry is instanced after it is read
// or edited and uninstanced before an edit and at destruction; a world
// once when it is made or read, and uninstanced at destruction. Drawing an
// atomic or a sector then applies each group's material and draws its
// pieces (the draw messages of worlds.h).
//
// Texture coordinates as the instancer reads them:
//   - a geometry's packed word: u in bits 0-11, v in bits 12-23, in units
//     of 1/128 (BaTexCoordUnpack, the form geometries are stored in);
//   - a world sector's corners: _baWorldSectorGetCornerCoordinates
//     (16-bit values in units of 1/4096 with wide polygon data; else bytes
//     and a shift, shifts beyond the word refused).
//
// Main thread only.
#pragma once

#include <cstdint>

struct BaAtomic;
struct BaGeometry;
struct BaGeometryTriangle;
struct BaInterface;
struct BaMaterial;
struct BaRenderNode;
struct BaWorkMesh;
struct BaWorld;
struct BaWorldSector;

// ---------------------------------------------------------------- opening

// BaPipelineOpen (0 when it fails), the pipeline camera's defaults, the
// default render callbacks BaAtomicDefaultRender and
// BaWorldSectorRenderDefault, device slots 14 GeometryUninstance, 15
// GeometryInstance, 41 WorldUninstance and 42 WorldInstance, the default
// lighting values (ambient 1, 1, 1; diffuse 0.5, 0, 0; specular 1, 1, 1;
// power 5; 1, 0) made current, and the camera module's render hooks. 1.
// Call it after the device opens: opening a device fills its function
// table afresh.
int BaRendererOpen();

// ---------------------------------------------------------------- instancing

// Device slot 15, (geometry, 0, 0): 0 when the geometry already has a
// render node; else its node is built; 1 when one was made.
int32_t _baRendererGeometryInstance(void* geometry, void* unused, intptr_t flags);
// Device slot 14, (geometry, 0, 0): releases the render node when there is
// one and clears it; 1.
int32_t _baRendererGeometryUninstance(void* geometry, void* unused, intptr_t flags);
// Device slot 42, (world, 0, 0): 0 when the world is instanced already;
// else marks it instanced and gives every sector, depth first (below
// before above), the node built for it (null when none could be made: the
// sector then draws nothing); 1.
int32_t _baRendererWorldInstance(void* world, void* unused, intptr_t flags);
// Device slot 41, (world, 0, 0): for an instanced world every sector's node
// released and cleared, and the mark taken off; 1.
int32_t _baRendererWorldUninstance(void* world, void* unused, intptr_t flags);

// The instanced mark of a world: its instance-data word.
int _baRendererWorldIsInstanced(const BaWorld* world);

// ---------------------------------------------------------------- draw callbacks

// The default atomic callback:
//   1: nothing (0) without a geometry, vertices or render node, or when
//      the node cannot make the atomic's instance data; then as 2;
//   2: the atomic frame's world matrix as the model transform, then the
//      node's Render for the atomic; 0 (nothing without a node or frame);
//   3, 4: the atomic's instance data freed; 1;
//   others: 0.
int BaAtomicDefaultRender(int32_t message, BaAtomic* atomic);
// The default world render callback (the game also calls it for its own
// sector passes):
//   1: nothing (0) without a render node or when the node cannot make the
//      sector's instance data; then as 2;
//   2: the view transform (world-space vertices), then the node's Render
//      for the sector; 0 (nothing without a node);
//   3: the sector's instance data freed; 1;
//   others: 0.
int BaWorldSectorRenderDefault(int32_t message, BaWorldSector* sector);

// ---------------------------------------------------------------- materials

// Sets a standard render material from an engine material and the three
// surface values of its geometry or world (ambient s0, diffuse s1,
// specular s2): shade Gouraud when bit 0 of the mode word is set, else
// flat; opacity = the material's opacity byte / 255; ambient factor s0 on
// red, green and blue; diffuse colour the material's colour bytes / 255
// (1, 1, 1 for a textured material), each times s2; specular colour 0.2,
// 0.2, 0.2; specular power 2; the last two values kept; the texture; mode
// 4. s1 is not used. 0 for a null argument or a render material that is
// not a standard one.
int BaStdRenderMaterialInitFromMaterial(BaInterface* renderMaterial, const BaMaterial* material,
                                        const float surface[3]);
// A new standard render material (one reference, the caller's) set from
// the engine material; null for a null argument or when memory runs out.
BaInterface* BaStdRenderMaterialCreateFromMaterial(const BaMaterial* material, const float surface[3]);

// ---------------------------------------------------------------- geometry nodes

// Order of triangles in a geometry's node: equal materials compare equal;
// an opaque material (opacity 255) before a translucent one; two of the
// same kind by material identity (address). A null material sorts last.
int _baGeometryTriangleCompare(const BaGeometryTriangle* a, const BaGeometryTriangle* b);

// The work mesh of one group: the vertices the triangles use, numbered in
// increasing order of their geometry index, with the first key shape's
// positions and normals (0 without normals), the texture coordinates (0
// without) and their geometry index as source; each triangle (a, b, c)
// becomes (a, c, b). Triangles naming a vertex the geometry does not have
// are left out. Null for bad arguments, a geometry without vertices or key
// shape, or when memory runs out.
BaWorkMesh* _baGeometryBuildGroupMesh(BaGeometry* geometry, BaGeometryTriangle* const* triangles,
                                      int32_t count);

// The render node of a geometry (one reference, the caller's), or null for
// a geometry without triangles, vertices or key shape, one with a triangle
// without material, or when memory runs out. Groups of one material in the
// order above; each group's standard material with specular lighting, from
// the second group on linked to the previous group's standard material
// through a callback material when the two allow it; each group cut into
// its connected parts. One key shape gives a mesh node; several a morphing
// mesh node with the geometry vertex of every node vertex.
BaRenderNode* _baGeometryBuildRenderNode(BaGeometry* geometry);

// ---------------------------------------------------------------- world-sector nodes

// The sort key of a sector polygon: its material index, plus 256 when the
// world material is translucent (opacity below 255) or has a texture whose
// raster format (without the mipmap bit) is not the opaque 565 one (2).
// -1 for a polygon the sector does not have or whose material the world
// does not have.
int32_t _baWorldSectorPolygonKey(const BaWorld* world, const BaWorldSector* sector, int32_t polygon);

// The render node of a sector (one reference, the caller's), or null for a
// sector without polygons or when memory runs out. Polygons sorted by key
// (opaque materials first), one group per material: the welded work mesh
// with its intensity stream, drawn through a pair of the standard material
// (world surface values) and the stream. Polygons whose material the world
// does not have are left out. A packed mesh node when the totals stay
// below 256 vertices and 256 triangles, else a mesh node.
BaRenderNode* _baWorldSectorBuildRenderNode(BaWorld* world, BaWorldSector* sector);
