#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/collision/collision.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "tools/builder/worldbuild.h"
#include "tools/testing/meshes.h"
#include "tools/testing/tools_fixture.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"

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

std::map<int, double> MeshAreas(const KtMesh& mesh) {
    std::map<int, double> areas;
    for (int32_t i = 0; i < mesh.numTriangles; ++i) {
        const KtMeshTriangle& t = mesh.triangles[i];
        areas[int(t.material)] += TriangleArea(mesh.vertices[t.vertices[0]].position,
                                               mesh.vertices[t.vertices[1]].position,
                                               mesh.vertices[t.vertices[2]].position);
    }
    return areas;
}

// A mesh for the builder with the queries that check the built world
// against what the mesh says, in the mesh's coordinates.
struct Subject {
    std::shared_ptr<void> owner;  // keeps the mesh's arrays
    KtMesh mesh;
    std::function<void(BaWorld*)> probe;
};

BaVector Relative(BaWorld* world, BaVector p) {
    return {p.x - world->origin.x, p.y - world->origin.y, p.z - world->origin.z};
}

int32_t HitMaterial(const BaCollisionHit& hit) {
    return int32_t(hit.sector->materialBase + hit.sector->polygons[hit.polygon].material);
}

// A line from a to b (mesh coordinates) that must cross a polygon of the
// material at the fraction, facing back along the line.
void ExpectLineHit(BaWorld* world, BaVector a, BaVector b, float fraction, int32_t material, float tolerance,
                   const std::string& where) {
    const BaVector start = Relative(world, a), end = Relative(world, b);
    BaCollisionHit hit{};
    float found = -1.0f;
    ASSERT_EQ(BaWorldIntersectLine(world, &start, &end, &hit, &found), 1) << where;
    EXPECT_NEAR(found, fraction, tolerance) << where;
    EXPECT_EQ(HitMaterial(hit), material) << where;
    const BaVector d{b.x - a.x, b.y - a.y, b.z - a.z};
    EXPECT_LT(hit.normal.x * d.x + hit.normal.y * d.y + hit.normal.z * d.z, 0.0f) << where;
}

// A sphere that must touch front faces of the material, all facing
// roughly along the normal.
void ExpectSphereHits(BaWorld* world, BaVector centre, float radius, int32_t material, BaVector normal,
                      const std::string& where) {
    const BaVector c = Relative(world, centre);
    BaCollisionHit hits[16];
    const int32_t count = BaWorldIntersectSphere(world, &c, radius, 16, hits);
    EXPECT_GE(count, 1) << where;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(HitMaterial(hits[i]), material) << where;
        EXPECT_GT(hits[i].normal.x * normal.x + hits[i].normal.y * normal.y + hits[i].normal.z * normal.z, 0.8f)
            << where;
    }
}

Subject Owned(KtMeshList list, std::function<void(BaWorld*)> probe) {
    auto owner = std::make_shared<KtMeshList>(std::move(list));
    Subject s{owner, owner->View(), std::move(probe)};
    return s;
}

// A 100 metre square on y = 0: lines down meet it half way, spheres above
// touch it, spheres below its back don't.
Subject Square() {
    return Owned(kttest::FlatSquare(40, 2.5f), [](BaWorld* world) {
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) {
                const float x = 1.3f + 14.1f * float(i), z = 0.7f + 16.3f * float(j);
                const std::string where = "at " + std::to_string(x) + ", " + std::to_string(z);
                ExpectLineHit(world, {x, 5.0f, z}, {x, -5.0f, z}, 0.5f, 0, 1e-5f, where);
                ExpectSphereHits(world, {x, 0.5f, z}, 1.0f, 0, {0, 1, 0}, where);
                const BaVector below = Relative(world, {x, -0.5f, z});
                BaCollisionHit hits[4];
                EXPECT_EQ(BaWorldIntersectSphere(world, &below, 1.0f, 4, hits), 0) << where;
            }
        // A line beside the square meets nothing.
        const BaVector a = Relative(world, {-3.0f, 5.0f, 50.0f}), b = Relative(world, {-3.0f, -5.0f, 50.0f});
        EXPECT_EQ(BaWorldIntersectLine(world, &a, &b, nullptr, nullptr), 0);
    });
}

Subject SmallSquare() {
    return Owned(kttest::FlatSquare(2, 1.0f), [](BaWorld* world) {
        ExpectLineHit(world, {0.5f, 1.0f, 1.5f}, {0.5f, -3.0f, 1.5f}, 0.25f, 0, 1e-5f, "small square");
    });
}

// A 20 metre room seen from inside: from points inside, the six walls lie
// where the room says, floor and ceiling in the first material.
Subject Room() {
    return Owned(kttest::BoxRoom(16, 1.25f), [](BaWorld* world) {
        // Off the grid's lines: a line through an edge that two triangles
        // share may miss both (the inside test goes by sign bits).
        const BaVector centres[3] = {{10.3f, 9.6f, 10.45f}, {3.3f, 7.1f, 15.2f}, {17.4f, 2.2f, 4.3f}};
        for (const BaVector& c : centres) {
            const float walls[6] = {c.x, 20.0f - c.x, c.y, 20.0f - c.y, c.z, 20.0f - c.z};
            const BaVector directions[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
            for (int k = 0; k < 6; ++k) {
                const BaVector& d = directions[k];
                const BaVector end{c.x + 25.0f * d.x, c.y + 25.0f * d.y, c.z + 25.0f * d.z};
                ExpectLineHit(world, c, end, walls[k] / 25.0f, d.y != 0.0f ? 0 : 1, 1e-5f,
                              "direction " + std::to_string(k) + " from " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z));
            }
            ExpectSphereHits(world, {c.x, 0.6f, c.z}, 1.0f, 0, {0, 1, 0}, "on the floor");
            ExpectSphereHits(world, {0.5f, c.y, c.z}, 1.0f, 1, {1, 0, 0}, "at a wall");
        }
    });
}

// The sample track: at every gate the road lies under the gate, the
// barriers 10.5 metres to either side, and a wheel on the road touches it.
Subject Track() {
    std::shared_ptr<KtSampleTrack> track(KtSampleTrackCreate(), KtSampleTrackDestroy);
    Subject s{track, track->mesh, [track](BaWorld* world) {
                  for (int32_t i = 0; i < track->numWaypoints; ++i) {
                      const KtWaypointDesc& w = track->waypoints[i];
                      // A little past the gate, off the edges between the
                      // cross-sections.
                      const BaVector g{w.position.x + 0.37f * w.direction.x, w.position.y + 0.37f * w.direction.y,
                                       w.position.z + 0.37f * w.direction.z};
                      const BaVector side = {-w.direction.z, 0.0f, w.direction.x};
                      const float n = std::sqrt(side.x * side.x + side.z * side.z);
                      const BaVector s1{side.x / n, 0.0f, side.z / n};
                      const std::string where = "gate " + std::to_string(i);
                      ExpectLineHit(world, {g.x, g.y + 2.0f, g.z}, {g.x, g.y - 2.0f, g.z}, 0.5f, ktMATERIALROAD,
                                    0.0125f, where);
                      for (float sign : {-1.0f, 1.0f}) {
                          const BaVector a{g.x + s1.x * sign * 2.0f, g.y + 0.5f, g.z + s1.z * sign * 2.0f};
                          const BaVector b{g.x + s1.x * sign * 14.0f, g.y + 0.5f, g.z + s1.z * sign * 14.0f};
                          ExpectLineHit(world, a, b, (ktBARRIER - 2.0f) / 12.0f, ktMATERIALBARRIER, 0.01f,
                                        where + (sign < 0 ? " left" : " right"));
                      }
                      ExpectSphereHits(world, {g.x, g.y + 0.25f, g.z}, 0.33f, ktMATERIALROAD, {0, 1, 0}, where);
                  }
              }};
    return s;
}

struct BuildCase {
    const char* name;
    Subject (*make)();
    int32_t widePolygonData;
    int32_t maxSectorPolygons;
    float maxSectorSide;
    int32_t minSectors;
};

class BuilderCases : public ToolsFixture, public ::testing::WithParamInterface<BuildCase> {};

// Every mesh gives a world that respects the sector limits, keeps every
// square metre of every material, has a sound collision tree in every
// sector with polygons, on which line and sphere queries meet the surfaces
// where the mesh has them, and that writes and reads back to the same
// bytes.
TEST_P(BuilderCases, BuildsWorldsWithinTheLimitsThatReadBack) {
    const BuildCase& c = GetParam();
    const Subject subject = c.make();
    KtWorldOptions options = KtWorldOptionsDefault();
    options.widePolygonData = c.widePolygonData;
    options.maxSectorPolygons = c.maxSectorPolygons;
    options.maxSectorSide = c.maxSectorSide;
    const char* error = nullptr;
    BaWorld* world = KtWorldBuild(&subject.mesh, &options, &error);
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
    EXPECT_GE(stats.polygons, subject.mesh.numTriangles);

    const std::map<int, double> built = WorldAreas(world), wanted = MeshAreas(subject.mesh);
    ASSERT_EQ(built.size(), wanted.size());
    for (const auto& [material, area] : wanted) EXPECT_NEAR(built.at(material), area, area * 1e-4) << material;

    // Every stored coordinate is positive, as the tree walks need.
    BaBox box;
    ASSERT_EQ(BaWorldComputeBoundingBox(world, &box), 1);
    EXPECT_GT(box.minimum.x, 0.0f);
    EXPECT_GT(box.minimum.y, 0.0f);
    EXPECT_GT(box.minimum.z, 0.0f);

    subject.probe(world);

    const std::vector<uint8_t> bytes = WorldBytes(world);
    ASSERT_FALSE(bytes.empty());
    BaWorld* read = KtWorldReadMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->streamSize, world->streamSize);
    EXPECT_EQ(read->flags, world->flags);
    EXPECT_EQ(read->origin.x, world->origin.x);
    EXPECT_EQ(BaWorldGetNumMaterials(read), subject.mesh.numMaterials);
    // The world as read answers the queries the same way.
    subject.probe(read);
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
                                           BuildCase{"room", Room, 1, 256, 0.0f, 12},
                                           BuildCase{"sample_track", Track, 1, 256, ktSAMPLETRACKSECTORSIDE, 60}),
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
