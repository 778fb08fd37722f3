// Test meshes for the world builder: grids on planes, a flat square and a
// box room seen from inside.
#pragma once

#include "tools/builder/meshlist.h"

namespace kttest {

// A grid of cells x cells quads from origin along u and v, facing u x v,
// texture coordinates in cells / repeat.
inline void AddGrid(KtMeshList& mesh, BaVector origin, BaVector u, BaVector v, int cells, uint32_t material,
                    uint8_t intensity, float repeat = 4.0f) {
    const BaVector n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const uint32_t base = uint32_t(mesh.vertices.size());
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            mesh.AddVertex({origin.x + u.x * float(i) + v.x * float(j), origin.y + u.y * float(i) + v.y * float(j),
                            origin.z + u.z * float(i) + v.z * float(j)},
                           n, intensity);
    auto at = [&](int i, int j) { return base + uint32_t(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const float s0 = float(i) / repeat, s1 = float(i + 1) / repeat;
            const float t0 = float(j) / repeat, t1 = float(j + 1) / repeat;
            const float uv[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
            mesh.AddQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), material, uv);
        }
}

// A square of side cells x cell on y = height, facing up.
inline KtMeshList FlatSquare(int cells, float cell, float height = 0.0f) {
    KtMeshList mesh;
    const uint32_t m = mesh.AddMaterial("grass");
    AddGrid(mesh, {0.0f, height, 0.0f}, {0.0f, 0.0f, cell}, {cell, 0.0f, 0.0f}, cells, m, 200);
    return mesh;
}

// A cube of side cells x cell from the origin, its six faces turned
// inwards, floor and ceiling in one material, the walls in another.
inline KtMeshList BoxRoom(int cells, float cell) {
    KtMeshList mesh;
    const uint32_t floors = mesh.AddMaterial("road");
    const uint32_t walls = mesh.AddMaterial("barrier");
    const float s = float(cells) * cell;
    const BaVector x{cell, 0, 0}, y{0, cell, 0}, z{0, 0, cell};
    AddGrid(mesh, {0, 0, 0}, z, x, cells, floors, 180);  // floor, facing +y
    AddGrid(mesh, {0, s, 0}, x, z, cells, floors, 120);  // ceiling, facing -y
    AddGrid(mesh, {0, 0, 0}, y, z, cells, walls, 150);   // x = 0, facing +x
    AddGrid(mesh, {s, 0, 0}, z, y, cells, walls, 150);   // x = s, facing -x
    AddGrid(mesh, {0, 0, 0}, x, y, cells, walls, 150);   // z = 0, facing +z
    AddGrid(mesh, {0, 0, s}, y, x, cells, walls, 150);   // z = s, facing -z
    return mesh;
}

}  // namespace kttest
