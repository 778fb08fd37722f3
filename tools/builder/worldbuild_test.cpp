#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "tools/builder/worldbuild.h"
#include "tools/testing/meshes.h"
#include "tools/testing/tools_fixture.h"

namespace {

using kttest::ToolsFixture;

std::vector<uint8_t> WorldBytes(BaWorld* world) {
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    EXPECT_NE(stream, nullptr);
    const int written = KtWorldWrite(world, stream);
    BaMemoryDescriptor out{nullptr, 0};
    BaStreamClose(stream, &out);
    std::vector<uint8_t> bytes;
    if (written && out.buffer) bytes.assign(static_cast<uint8_t*>(out.buffer), static_cast<uint8_t*>(out.buffer) + out.size);
    BaMemoryFree(out.buffer);
    return bytes;
}

double TriangleArea(const BaVector& a, const BaVector& b, const BaVector& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Area of every material over the world's sectors.
std::map<int, double> WorldAreas(BaWorld* world) {
    std::map<int, double> areas;
    BaWorldForAllSectors(
        world,
        [](BaWorldSector* s, void* data) {
            auto& a = *static_cast<std::map<int, double>*>(data);
            for (int32_t i = 0; i < s->numPolygons; ++i) {
                const BaWorldPolygon& p = s->polygons[i];
                a[int(s->materialBase + p.material)] +=
                    TriangleArea(s->vertices[p.vertices[0]].position, s->vertices[p.vertices[1]].position,
                                 s->vertices[p.vertices[2]].position);
            }
            return 1;
        },
        &areas);
    return areas;
}

std::map<int, double> MeshAreas(const KtMeshList& mesh) {
    std::map<int, double> areas;
    for (const KtMeshTriangle& t : mesh.triangles)
        areas[int(t.material)] += TriangleArea(mesh.vertices[t.vertices[0]].position,
                                               mesh.vertices[t.vertices[1]].position,
                                               mesh.vertices[t.vertices[2]].position);
    return areas;
}

struct BuildCase {
    const char* name;
    KtMeshList (*make)();
    int32_t widePolygonData;
    int32_t maxSectorPolygons;
    float maxSectorSide;
    int32_t minSectors;
};

KtMeshList Square() { return kttest::FlatSquare(40, 2.5f); }
KtMeshList SmallSquare() { return kttest::FlatSquare(2, 1.0f); }
KtMeshList Room() { return kttest::BoxRoom(16, 1.25f); }

class BuilderCases : public ToolsFixture, public ::testing::WithParamInterface<BuildCase> {};

// Every mesh gives a world that respects the sector limits, keeps every
// square metre of every material, has a sound collision tree in every
// sector with polygons, writes and reads back to the same bytes.
TEST_P(BuilderCases, BuildsWorldsWithinTheLimitsThatReadBack) {
    const BuildCase& c = GetParam();
    KtMeshList mesh = c.make();
    const KtMesh view = mesh.View();
    KtWorldOptions options = KtWorldOptionsDefault();
    options.widePolygonData = c.widePolygonData;
    options.maxSectorPolygons = c.maxSectorPolygons;
    options.maxSectorSide = c.maxSectorSide;
    const char* error = nullptr;
    BaWorld* world = KtWorldBuild(&view, &options, &error);
    ASSERT_NE(world, nullptr) << (error ? error : "");

    KtWorldStats stats;
    ASSERT_EQ(KtWorldGetStats(world, &stats), 1);
    EXPECT_GE(stats.sectors, c.minSectors);
    EXPECT_LE(stats.depth, baWORLDMAXDEPTH);
    EXPECT_LE(stats.maxSectorPolygons, c.maxSectorPolygons);
    EXPECT_LE(stats.maxSectorVertices, baWORLDSECTORMAXVERTICES);
    EXPECT_LE(stats.maxMaterialRun, baWORLDSECTORMAXMATERIALRUN);
    EXPECT_LE(stats.maxTreeNode, 127);
    EXPECT_LE(stats.maxTreeLeaf, 127);
    EXPECT_EQ(stats.soundTrees, stats.sectors);
    EXPECT_GE(stats.polygons, int32_t(mesh.triangles.size()));

    const std::map<int, double> built = WorldAreas(world), wanted = MeshAreas(mesh);
    ASSERT_EQ(built.size(), wanted.size());
    for (const auto& [material, area] : wanted) EXPECT_NEAR(built.at(material), area, area * 1e-4) << material;

    // Every stored coordinate is positive, as the tree walks need.
    BaBox box;
    ASSERT_EQ(BaWorldComputeBoundingBox(world, &box), 1);
    EXPECT_GT(box.minimum.x, 0.0f);
    EXPECT_GT(box.minimum.y, 0.0f);
    EXPECT_GT(box.minimum.z, 0.0f);

    const std::vector<uint8_t> bytes = WorldBytes(world);
    ASSERT_FALSE(bytes.empty());
    BaWorld* read = KtWorldReadMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->streamSize, world->streamSize);
    EXPECT_EQ(read->flags, world->flags);
    EXPECT_EQ(read->origin.x, world->origin.x);
    EXPECT_EQ(BaWorldGetNumMaterials(read), int32_t(mesh.materials.size()));
    KtWorldStats readStats;
    ASSERT_EQ(KtWorldGetStats(read, &readStats), 1);
    EXPECT_EQ(readStats.sectors, stats.sectors);
    EXPECT_EQ(readStats.polygons, stats.polygons);
    const std::vector<uint8_t> again = WorldBytes(read);
    ASSERT_EQ(again.size(), bytes.size());
    size_t differs = 0;
    while (differs < bytes.size() && again[differs] == bytes[differs]) ++differs;
    EXPECT_EQ(differs, bytes.size()) << "rewritten bytes differ from offset " << differs;
    BaWorldDestroy(read);
    BaWorldDestroy(world);
}

INSTANTIATE_TEST_SUITE_P(Meshes, BuilderCases,
                         ::testing::Values(BuildCase{"square", Square, 1, 256, 0.0f, 13},
                                           BuildCase{"square_narrow_small_sectors", Square, 0, 64, 20.0f, 50},
                                           BuildCase{"one_sector", SmallSquare, 0, 256, 0.0f, 1},
                                           BuildCase{"room", Room, 1, 256, 0.0f, 12}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// Texture coordinates come back as the renderer decodes them, moved by
// whole repeats, in both stored forms.
TEST_F(ToolsFixture, StoresTextureCoordinatesInBothForms) {
    for (int32_t wide = 0; wide <= 1; ++wide) {
        KtMeshList mesh;
        const uint32_t m = mesh.AddMaterial("road");
        const uint32_t a = mesh.AddVertex({0, 0, 0}, {0, 1, 0}, 255);
        const uint32_t b = mesh.AddVertex({0, 0, 4}, {0, 1, 0}, 128);
        const uint32_t c = mesh.AddVertex({4, 0, 4}, {0, 1, 0}, 0);
        const float uv[3][2] = {{7.25f, -2.5f}, {7.25f, -1.0f}, {8.75f, -1.0f}};
        mesh.AddTriangle(a, b, c, m, uv);
        const KtMesh view = mesh.View();
        KtWorldOptions options = KtWorldOptionsDefault();
        options.widePolygonData = wide;
        BaWorld* world = KtWorldBuild(&view, &options, nullptr);
        ASSERT_NE(world, nullptr);
        ASSERT_TRUE(BaWorldNodeIsSector(world->root));
        BaWorldSector* s = BaWorldNodeSector(world->root);
        ASSERT_EQ(s->numPolygons, 1);
        const uint8_t* d = BaWorldSectorPolygonData(s);
        float u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            if (wide) {
                u[k] = float(d[4 * k] | d[4 * k + 1] << 8) / 4096.0f;
                v[k] = float(d[4 * k + 2] | d[4 * k + 3] << 8) / 4096.0f;
            } else {
                u[k] = std::ldexp(float(d[2 * k]), d[6] - 7);
                v[k] = std::ldexp(float(d[2 * k + 1]), d[6] - 7);
            }
        }
        // The polygon starts a whole repeat below its smallest value.
        const float wantU[3] = {0.25f, 0.25f, 1.75f}, wantV[3] = {0.5f, 2.0f, 2.0f};
        // The polygon keeps its corners in the mesh's order.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(u[k], wantU[k], 1.0f / 256) << wide << " " << k;
            EXPECT_NEAR(v[k], wantV[k], 1.0f / 256) << wide << " " << k;
        }
        EXPECT_EQ(s->vertices[s->polygons[0].vertices[1]].position.z - s->vertices[s->polygons[0].vertices[0]].position.z,
                  4.0f);
        EXPECT_EQ(s->vertices[s->polygons[0].vertices[1]].intensity, 128);
        EXPECT_EQ(s->vertices[s->polygons[0].vertices[0]].normal[1], 127);
        BaWorldDestroy(world);
    }
}

// Malformed meshes are refused with a reason.
TEST_F(ToolsFixture, RefusesMalformedMeshes) {
    KtMeshList mesh = kttest::FlatSquare(1, 1.0f);
    KtWorldOptions options = KtWorldOptionsDefault();
    const char* error = nullptr;

    KtMeshList badVertex = mesh;
    badVertex.triangles[0].vertices[1] = 99;
    KtMesh view = badVertex.View();
    EXPECT_EQ(KtWorldBuild(&view, &options, &error), nullptr);
    EXPECT_NE(error, nullptr);

    KtMeshList badMaterial = mesh;
    badMaterial.triangles[1].material = 3;
    view = badMaterial.View();
    error = nullptr;
    EXPECT_EQ(KtWorldBuild(&view, &options, &error), nullptr);
    EXPECT_NE(error, nullptr);

    KtMeshList badUv = mesh;
    badUv.triangles[0].uv[2][0] = NAN;
    view = badUv.View();
    error = nullptr;
    EXPECT_EQ(KtWorldBuild(&view, &options, &error), nullptr);
    EXPECT_NE(error, nullptr);

    // A polygon spanning more repeats than 16-bit coordinates reach.
    KtMeshList wideUv = mesh;
    wideUv.triangles[0].uv[2][0] = 40.0f;
    view = wideUv.View();
    error = nullptr;
    EXPECT_EQ(KtWorldBuild(&view, &options, &error), nullptr);
    EXPECT_NE(error, nullptr);
}

}  // namespace
