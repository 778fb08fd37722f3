/*
 * Gathers vertices, triangles and materials in growing vectors and lends them to the builder as
 * plain arrays. Each added vertex or material gets its place in its vector as index, which
 * triangles then refer to; KtWorldBuild checks the ranges later. Descriptors hold no names until
 * View is called, so View must come after the last addition.
 */
#include "tools/builder/meshlist.h"

uint32_t KtMeshList::AddMaterial(const char* texture, const char* mask, BaColour colour) {
    textureNames.emplace_back(texture ? texture : "");
    maskNames.emplace_back(mask ? mask : "");
    materials.push_back(KtMaterialDesc{nullptr, nullptr, colour});
    return uint32_t(materials.size() - 1);
}

uint32_t KtMeshList::AddVertex(BaVector position, BaVector normal, uint8_t intensity) {
    vertices.push_back(KtMeshVertex{position, normal, intensity});
    return uint32_t(vertices.size() - 1);
}

void KtMeshList::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material, const float uv[3][2]) {
    KtMeshTriangle t{{a, b, c}, material, {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}, {uv[2][0], uv[2][1]}}};
    triangles.push_back(t);
}

void KtMeshList::AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t material, const float uv[4][2]) {
    // Both halves start at corner 0 and share the diagonal a-c, so the coordinate rows are picked
    // as 0 1 2 and 0 2 3 to match.
    const float first[3][2] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}, {uv[2][0], uv[2][1]}};
    const float second[3][2] = {{uv[0][0], uv[0][1]}, {uv[2][0], uv[2][1]}, {uv[3][0], uv[3][1]}};
    AddTriangle(a, b, c, material, first);
    AddTriangle(a, c, d, material, second);
}

KtMesh KtMeshList::View() {
    // The names live in their own vectors, which may have moved since the
    // material was added.
    for (size_t i = 0; i < materials.size(); ++i) {
        materials[i].texture = textureNames[i].c_str();
        materials[i].mask = maskNames[i].c_str();
    }
    return KtMesh{vertices.data(),  int32_t(vertices.size()),  triangles.data(),
                  int32_t(triangles.size()), materials.data(), int32_t(materials.size())};
}
