/*
 * Checks the steps that turn engine materials and triangles into renderer input: standard render
 * materials, the triangle order, group meshes and the sort keys of sector polygons. Each test
 * builds its own small materials, geometry or world on the shared fixture and compares the results
 * with values worked out by hand. Textures and rasters are plain stack objects, so tests that
 * attach them take them off again before the materials are destroyed.
 */
#include "engine/renderer/renderer.h"

#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/geometry/testing/geometry_fixture.h"
#include "engine/rasters/rasters.h"
#include "engine/render/render.h"
#include "engine/render/workmesh.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using RendererGroupsTest = geomtest::GeometryFixture;

// Makes a material that the caller must destroy or hand on. It uses EXPECT and a null return
// because gtest's ASSERT macros work only in functions that return void.
BaMaterial* material(uint8_t opacity, BaColour colour = {0, 0, 0, 255}, uint32_t mode = baMATERIALMODEUNTEXTURED) {
    BaMaterial* m = BaMaterialCreate();
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    m->opacity = opacity;
    m->colour = colour;
    m->mode = mode;
    return m;
}

TEST_F(RendererGroupsTest, StandardMaterialFromEngineMaterial) {
    BaRaster raster{};
    BaTexture texture{};
    texture.raster = &raster;
    // The first value is expected back as ambient and the third scales the diffuse colour. The
    // second matches none of the values checked below.
    const float surface[3] = {0.25f, 0.5f, 0.75f};
    struct Case {
        const char* name;
        uint8_t opacity;
        BaColour colour;
        uint32_t mode;
        BaTexture* texture;
        uint8_t shade;
        float diffuse[3];
    };
    // Diffuse is colour / 255 * 0.75, so 51 gives 0.2 * 0.75 = 0.15 and 102 gives 0.4 * 0.75 =
    // 0.3. Modes 13 and 21 have bit 0 set and expect Gouraud; 12 has it clear and expects flat.
    // The textured case is red, yet expects the diffuse of a white material.
    const Case cases[] = {
        {"untextured, flat", 255, {255, 51, 0, 255}, 12, nullptr, baSHADEMODEFLAT, {0.75f, 0.15f, 0.0f}},
        {"mode bit 0: Gouraud", 128, {0, 255, 102, 255}, 13, nullptr, baSHADEMODEGOURAUD, {0.0f, 0.75f, 0.3f}},
        {"textured: white diffuse", 64, {255, 0, 0, 255}, 21, &texture, baSHADEMODEGOURAUD, {0.75f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaMaterial* m = material(c.opacity, c.colour, c.mode);
        m->texture = c.texture;
        BaInterface* made = BaStdRenderMaterialCreateFromMaterial(m, surface);
        ASSERT_NE(made, nullptr);
        BaStdRenderMaterial* s = BaStdRenderMaterialFrom(made);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->shade, c.shade);
        EXPECT_EQ(s->opacity, c.opacity);
        EXPECT_EQ(s->lightingFlags, 0);
        EXPECT_EQ(s->texture, c.texture);
        EXPECT_EQ(s->mode, 4);
        const BaLightingValues& l = s->lighting;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l.ambient[i], 0.25f);
            // Compared with a tolerance because values such as 0.15 and 0.3 have no exact float
            // form.
            EXPECT_NEAR(l.diffuse[i], c.diffuse[i], 1e-6f) << i;
            EXPECT_EQ(l.specular[i], 0.2f);
        }
        EXPECT_EQ(l.specularPower, 2.0f);
        EXPECT_EQ(l.spare[0], 1.0f);
        EXPECT_EQ(l.spare[1], 0.0f);
        // A result of 0 shows that the test held the only reference, so creation leaves no extra
        // one behind.
        EXPECT_EQ(BaInterfaceRelease(made), 0);
        // The texture lives on this test's stack, so the material must not still point at it when
        // destroyed.
        m->texture = nullptr;
        BaMaterialDestroy(m);
    }
    BaMaterial* m = material(255);
    EXPECT_EQ(BaStdRenderMaterialCreateFromMaterial(nullptr, surface), nullptr);
    EXPECT_EQ(BaStdRenderMaterialCreateFromMaterial(m, nullptr), nullptr);
    // Only a standard material can be set.
    BaInterface* pair = BaInterfaceCreate(BaPairRenderMaterialInit, sizeof(BaPairRenderMaterial));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(BaStdRenderMaterialInitFromMaterial(pair, m, surface), 0);
    BaInterfaceRelease(pair);
    BaMaterialDestroy(m);
}

TEST_F(RendererGroupsTest, TrianglesSortOpaqueMaterialsFirstAndKeepMaterialsTogether) {
    BaMaterial* opaque[2] = {material(255), material(255)};
    BaMaterial* translucent = material(128);
    // Every material appears at least twice except null, and no two equal ones are neighbours, so
    // the grouping has to come from the sort.
    BaMaterial* order[] = {translucent, opaque[1], nullptr, opaque[0], translucent, opaque[1], opaque[0]};
    std::vector<BaGeometryTriangle> triangles;
    for (BaMaterial* m : order) triangles.push_back(BaGeometryTriangle{{0, 0, 0}, 0, m});
    std::vector<const BaGeometryTriangle*> sorted;
    // Pointers are taken only once the vector is full, since a push_back that reallocates would
    // leave earlier ones dangling.
    for (const BaGeometryTriangle& t : triangles) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(), [](const BaGeometryTriangle* a, const BaGeometryTriangle* b) {
        return _baGeometryTriangleCompare(a, b) < 0;
    });
    // Which of the two opaque materials has the lower address is not known beforehand, so the
    // expected order is worked out with the same std::less the comparison uses.
    BaMaterial* first = std::min(opaque[0], opaque[1], std::less<BaMaterial*>());
    BaMaterial* second = std::max(opaque[0], opaque[1], std::less<BaMaterial*>());
    const std::vector<BaMaterial*> expected = {first, first, second, second, translucent, translucent, nullptr};
    std::vector<BaMaterial*> got;
    for (const BaGeometryTriangle* t : sorted) got.push_back(t->material);
    EXPECT_EQ(got, expected);
    // Two different triangles that share a material compare equal.
    EXPECT_EQ(_baGeometryTriangleCompare(&triangles[0], &triangles[4]), 0);
    for (BaMaterial* m : {opaque[0], opaque[1], translucent}) BaMaterialDestroy(m);
}

// Six vertices; the group uses 1, 3, 4 and 5, numbered in that order.
TEST_F(RendererGroupsTest, GroupMeshTakesTheVerticesItUsesInGeometryOrder) {
    BaGeometry* g = BaGeometryCreate(6, 3, 1, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 6; ++i) {
        // Each vertex gets its own values, such as (3, 30, 300) for vertex 3, so a copy from the
        // wrong index shows up.
        g->morphTargets[0].vertices[i] = {float(i), 10.0f * i, 100.0f * i};
        g->morphTargets[0].normals[i] = {0.0f, 1.0f, float(i)};
        g->texCoords[i] = BaTexCoordPack(0.5f * i, 0.25f);
    }
    // Index 6 is one past the last vertex, so the third triangle is dropped whole. Vertex 2
    // appears only there and must stay out of the mesh, which leaves four vertices and two
    // triangles.
    const uint16_t corners[3][3] = {{4, 1, 3}, {3, 1, 5}, {1, 2, 6}};  // the last names no vertex
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) g->triangles[t].vertices[k] = corners[t][k];
    BaGeometryTriangle* list[3] = {&g->triangles[0], &g->triangles[1], &g->triangles[2]};
    BaWorkMesh* mesh = _baGeometryBuildGroupMesh(g, list, 3);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->triangleCount, 2);
    const uint32_t sources[4] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        const BaWorkVertex& w = mesh->vertices[i];
        const float s = float(sources[i]);
        EXPECT_EQ(w.source, sources[i]);
        EXPECT_EQ(w.x, s);
        EXPECT_EQ(w.y, 10.0f * s);
        EXPECT_EQ(w.z, 100.0f * s);
        EXPECT_EQ(w.ny, 1.0f);
        EXPECT_EQ(w.nz, s);
        // u from the low twelve bits, as the geometry packs it.
        EXPECT_EQ(w.u, 0.5f * s);
        EXPECT_EQ(w.v, 0.25f);
    }
    // (4, 1, 3) becomes (4, 3, 1); (3, 1, 5) becomes (3, 5, 1).
    const std::array<uint32_t, 3> expected[2] = {{2, 1, 0}, {1, 3, 0}};
    // Vertices 1, 3, 4 and 5 become 0, 1, 2 and 3, so after the corner swap (4, 3, 1) reads (2, 1,
    // 0) and (3, 5, 1) reads (1, 3, 0).
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->triangles[t].vertices[k], expected[t][k]) << t << k;
    BaWorkMeshDestroy(mesh);

    // Without texture coordinates or normals the values are 0.
    BaGeometry* bare = BaGeometryCreate(3, 1, 1, 0);
    ASSERT_NE(bare, nullptr);
    for (int i = 0; i < 3; ++i) {
        bare->morphTargets[0].vertices[i] = {1.0f, 2.0f, 3.0f};
        bare->triangles[0].vertices[i] = uint16_t(i);
    }
    BaGeometryTriangle* one[1] = {&bare->triangles[0]};
    mesh = _baGeometryBuildGroupMesh(bare, one, 1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices[2].nz, 0.0f);
    EXPECT_EQ(mesh->vertices[2].u, 0.0f);
    BaWorkMeshDestroy(mesh);

    // Each call spoils one argument and leaves the others usable, so each refusal is tested by
    // itself.
    EXPECT_EQ(_baGeometryBuildGroupMesh(nullptr, one, 1), nullptr);
    EXPECT_EQ(_baGeometryBuildGroupMesh(bare, nullptr, 1), nullptr);
    EXPECT_EQ(_baGeometryBuildGroupMesh(bare, one, -1), nullptr);
    BaGeometryDestroy(bare);
    BaGeometryDestroy(g);
}

TEST_F(RendererGroupsTest, SectorPolygonKeysPutBlendedMaterialsLast) {
    BaBox box{{300, 300, 300}, {100, 100, 100}};
    BaWorld* world = BaWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    BaRaster opaqueRaster{}, mipmapRaster{}, alphaRaster{};
    opaqueRaster.formatCode = 2;
    // This is format 2 with the top bit set; the key must ignore that bit.
    mipmapRaster.formatCode = 0x82;
    alphaRaster.formatCode = 3;
    BaTexture opaqueTexture{}, mipmapTexture{}, alphaTexture{};
    opaqueTexture.raster = &opaqueRaster;
    mipmapTexture.raster = &mipmapRaster;
    alphaTexture.raster = &alphaRaster;
    struct Entry {
        uint8_t opacity;
        BaTexture* texture;
        int32_t key;  // of polygon material index i with base 1: list entry i + 1
    };
    // The base of 1 shifts polygons to the next entry: polygon 1 uses entry 2, whose opacity of
    // 200 gives 1 + 256 = 257. The key of entry 0 is never compared.
    const Entry entries[] = {
        {255, nullptr, 0},         // list entry 0 is below the base
        {255, nullptr, 0},         // untextured, opaque
        {200, nullptr, 1 + 256},   // translucent
        {255, &opaqueTexture, 2},  // 565
        {255, &mipmapTexture, 3},  // 565 with mip levels
        {255, &alphaTexture, 4 + 256},
    };
    for (const Entry& e : entries) {
        BaMaterial* m = material(e.opacity);
        m->texture = e.texture;
        ASSERT_EQ(BaMaterialListAppend(&world->materials, m), 1);
    }
    BaWorldSector* sector = BaWorldNodeSector(world->root);
    ASSERT_EQ(_baWorldSectorAllocate(world, sector, 3, 6), 1);
    sector->materialBase = 1;
    // Polygon p has material index p, so the six polygons ask for list entries 1 to 6, while the
    // list ends at entry 5.
    for (int p = 0; p < 6; ++p) sector->polygons[p] = BaWorldPolygon{uint8_t(p), {0, 1, 2}};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(_baWorldSectorPolygonKey(world, sector, p), entries[p + 1].key) << p;
    EXPECT_EQ(_baWorldSectorPolygonKey(world, sector, 5), -1) << "list entry 6 does not exist";
    // Polygon 6 equals the polygon count, the first number out of range.
    EXPECT_EQ(_baWorldSectorPolygonKey(world, sector, 6), -1);
    EXPECT_EQ(_baWorldSectorPolygonKey(world, sector, -1), -1);
    // With polygon 1 the sum would wrap to 0 in 32 bits and find the valid entry 0, so -1 proves
    // the wider addition.
    sector->materialBase = 0xFFFFFFFFu;
    EXPECT_EQ(_baWorldSectorPolygonKey(world, sector, 1), -1) << "base and index beyond the list";
    // The textures are on the stack, so the materials let go of them before the world is
    // destroyed.
    for (int i = 0; i < world->materials.count; ++i) world->materials.entries[i]->texture = nullptr;
    BaWorldDestroy(world);
}

}  // namespace
