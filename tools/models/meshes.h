// Model files of the sample data: meshes built from boxes, cylinders and
// cones, made into geometries with key shapes and written as clump files
// through the engine's writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/images/images.h"
#include "engine/maths/maths.h"

struct BaClump;
struct BaGeometry;

// One key shape's vertices and the triangles over them. Every triangle's
// (b - a) x (c - a) points outwards. A mesh built the same way for every
// pose has the same vertices and triangles in the same order.
struct KtModelMesh {
    std::vector<BaVector> positions;
    std::vector<BaVector> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<uint16_t, 3>> triangles;

    // A box of the half extents about the centre, turned by `pitch` degrees
    // about x; its faces take the texture rectangle (u0, v0, u1, v1).
    void Box(BaVector centre, BaVector half, std::array<float, 4> uv = {0, 0, 1, 1}, float pitch = 0.0f);
    // A wheel: a cylinder along x of the radius and half width about the
    // centre, with `segments` sides and capped ends.
    void Wheel(BaVector centre, float radius, float halfWidth, int32_t segments);
    // A cone from the apex along +z of the length, opening to the radius.
    void Cone(BaVector apex, float length, float radius, int32_t segments);
};

// A material for every triangle of a geometry: a colour and, when the
// texture name is set, that texture.
struct KtModelMaterial {
    BaColour colour;
    const char* texture = nullptr;
};

// A geometry of the meshes as its key shapes (all of one topology; the
// first gives the texture coordinates), every triangle of the material.
// Null when a mesh differs or memory runs out.
BaGeometry* KtModelGeometry(const std::vector<KtModelMesh>& shapes, const KtModelMaterial& material);

// One frame of a model: its id, its place relative to its parent (the
// root's parent is nothing) and its geometry (null: a frame without
// atomic). Parts after the first are children of the root.
struct KtModelPart {
    int32_t id;
    BaVector position;
    BaGeometry* geometry;
};

// A clump of the parts; it owns their geometries. Null (the geometries
// destroyed) when anything can't be made.
BaClump* KtModelClump(const std::vector<KtModelPart>& parts);

// The clump as a model file (one clmp chunk); the clump is destroyed with
// its geometries. Empty when the write fails.
std::vector<uint8_t> KtModelFile(BaClump* clump);
