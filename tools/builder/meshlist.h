// A growable mesh for the tools' own generators: vertices, triangles and
// materials kept in vectors, seen by the builder as a KtMesh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/worldbuild.h"

struct KtMeshList {
    std::vector<KtMeshVertex> vertices;
    std::vector<KtMeshTriangle> triangles;
    std::vector<std::string> textureNames;
    std::vector<std::string> maskNames;
    std::vector<KtMaterialDesc> materials;  // their names point into the two lists above

    // Adds a material (a texture name, or "" for a plain colour); its index.
    uint32_t AddMaterial(const char* texture, const char* mask = "", BaColour colour = {255, 255, 255, 255});
    uint32_t AddVertex(BaVector position, BaVector normal, uint8_t intensity);
    // Corners a, b, c face the side (b - a) x (c - a) points to.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material, const float uv[3][2]);
    // Two triangles a b c and a c d.
    void AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t material, const float uv[4][2]);

    // The arrays as the builder takes them; valid until the lists change.
    KtMesh View();
};
