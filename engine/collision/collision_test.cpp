#include "engine/collision/collision.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::WorldFixture;

BaVector v(float x, float y, float z) { return {x, y, z}; }
BaVector plus(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Unit normals come through the engine's table square root.
void expectNear(const BaVector& got, const BaVector& want, const char* what = "") {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// The vertices and polygons of one sector while a test builds it.
struct Mesh {
    std::vector<BaVector> vertices;
    std::vector<std::array<int, 3>> polygons;

    int point(BaVector p) {
        vertices.push_back(p);
        return int(vertices.size()) - 1;
    }
    int triangle(BaVector p0, BaVector p1, BaVector p2) {
        const int i = point(p0), j = point(p1), k = point(p2);
        polygons.push_back({i, j, k});
        return int(polygons.size()) - 1;
    }
    // Two triangles over the parallelogram o, o + e1, o + e1 + e2, o + e2,
    // both with the normal e1 x e2: the first holds the corner o. The index
    // of the first.
    int quad(BaVector o, BaVector e1, BaVector e2) {
        const int first = triangle(o, plus(o, e1), plus(o, e2));
        triangle(plus(plus(o, e1), e2), plus(o, e2), plus(o, e1));
        return first;
    }
};

// A node of a collision tree as its three bytes.
struct Node {
    int n;
    uint8_t bytes[3];
};
Node leaf(int n, int count, int first) { return {n, {uint8_t(count), 0, uint8_t(first)}}; }
Node split(int n, int axis, int vertex, int own, int first) {
    return {n, {uint8_t(0x80 | axis << 5 | own), uint8_t(vertex), uint8_t(first)}};
}

struct CollisionTest : WorldFixture {
    // Gives the sector the mesh's vertices and polygons.
    void fill(BaWorld* w, BaWorldSector* sector, const Mesh& mesh) {
        ASSERT_EQ(_baWorldSectorAllocate(w, sector, int32_t(mesh.vertices.size()), int32_t(mesh.polygons.size())), 1);
        for (size_t i = 0; i < mesh.vertices.size(); ++i) sector->vertices[i].position = mesh.vertices[i];
        for (size_t i = 0; i < mesh.polygons.size(); ++i) {
            sector->polygons[i].material = 0;
            for (int k = 0; k < 3; ++k) sector->polygons[i].vertices[k] = uint8_t(mesh.polygons[i][k]);
        }
    }

    // Gives the sector a collision tree of the nodes (the others zero:
    // empty leaves), held in 384 bytes as world files store it, or in only
    // the bytes its walk from the root reaches, rounded up to 4, as a world
    // read into one block holds it.
    void tree(BaWorldSector* sector, std::initializer_list<Node> nodes, bool usedBytesOnly = false) {
        uint8_t full[baWORLDCOLLISIONTREEBYTES] = {};
        for (const Node& node : nodes) std::memcpy(full + 3 * node.n, node.bytes, 3);
        const uint32_t bytes = usedBytesOnly ? (_baWorldCollisionTreeBytes(full) + 3) & ~3u : sizeof full;
        BaMemoryFree(sector->collisionTree);
        sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocate(bytes));
        ASSERT_NE(sector->collisionTree, nullptr);
        std::memcpy(sector->collisionTree, full, bytes);
    }

    static BaWorldSector* rootSector(BaWorld* w) { return BaWorldNodeSector(w->root); }

    // Two sectors split at x = 200.
    BaWorld* twoSectorWorld() {
        BaWorld* w = world();
        a = _baWorldSectorCreate();
        b = _baWorldSectorCreate();
        EXPECT_EQ(_baWorldSetRoot(w, &_baWorldPlaneCreate(baWORLDNODEX, 200.0f, &a->node, &b->node)->node), 1);
        return w;
    }

    // One sector holding a floor at y = 150 over x 150 .. 200, z 150 .. 250
    // in three regions and a raised triangle at y = 155 that the split
    // x = 175 cuts:
    //   node 1  split x at 175, own: the raised triangle (polygon 0)
    //   node 2  x < 175: split z at 200
    //   node 3  x >= 175: polygons 5, 6
    //   node 4  x < 175, z < 200: polygons 1, 2
    //   node 5  x < 175, z >= 200: polygons 3, 4
    BaWorld* treeWorld(bool usedBytesOnly = false) {
        BaWorld* w = world();
        Mesh mesh;
        mesh.triangle(v(170, 155, 220), v(170, 155, 230), v(180, 155, 220));
        mesh.quad(v(150, 150, 150), v(0, 0, 50), v(25, 0, 0));
        mesh.quad(v(150, 150, 200), v(0, 0, 50), v(25, 0, 0));
        mesh.quad(v(175, 150, 150), v(0, 0, 100), v(25, 0, 0));
        const int atX = mesh.point(v(175, 0, 0));
        const int atZ = mesh.point(v(0, 0, 200));
        fill(w, rootSector(w), mesh);
        tree(rootSector(w),
             {split(1, 0, atX, 1, 0), split(2, 2, atZ, 0, 0), leaf(3, 2, 5), leaf(4, 2, 1), leaf(5, 2, 3)},
             usedBytesOnly);
        return w;
    }
};

// ---------------------------------------------------------------- segment against triangle

TEST_F(CollisionTest, SegmentAgainstTriangle) {
    // Seen from above (+y) the first triangle is wound counter-clockwise
    // about its normal; the second is the other way round.
    const std::array<BaVector, 3> floor{v(-1, 0, -1), v(0, 0, 1), v(1, 0, -1)};
    const std::array<BaVector, 3> reversed{v(-1, 0, -1), v(1, 0, -1), v(0, 0, 1)};
    const std::array<BaVector, 3> wallX{v(0, -1, -1), v(0, -1, 1), v(0, 1, 0)};
    const std::array<BaVector, 3> wallZ{v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0)};
    const BaVector up = v(0, 1, 0), down = v(0, -1, 0);
    struct Case {
        const char* what;
        std::array<BaVector, 3> triangle;
        BaVector normal;
        BaVector start, end;
        bool hit;
        float t;
    } cases[] = {
        {"down through the middle", reversed, up, v(0, 5, 0), v(0, -5, 0), true, 0.5f},
        {"the other face", reversed, down, v(0, 5, 0), v(0, -5, 0), true, 0.5f},
        {"from behind", floor, up, v(0, -5, 0), v(0, 5, 0), true, 0.5f},
        {"off centre", floor, up, v(0.25f, 2, 0.25f), v(0.25f, -6, 0.25f), true, 0.25f},
        {"through an edge", floor, up, v(0, 5, -1), v(0, -5, -1), true, 0.5f},
        {"through a vertex", floor, up, v(-1, 5, -1), v(-1, -5, -1), true, 0.5f},
        {"just outside an edge", floor, up, v(0, 5, -1.01f), v(0, -5, -1.01f), false, 1.0f},
        {"outside beyond a vertex", floor, up, v(0, 5, 1.5f), v(0, -5, 1.5f), false, 1.0f},
        {"parallel above", floor, up, v(-2, 1, 0), v(2, 1, 0), false, 1.0f},
        {"parallel in the plane", floor, up, v(-2, 0, 0), v(2, 0, 0), false, 1.0f},
        {"ending on the plane", floor, up, v(0, 5, 0), v(0, 0, 0), false, 1.0f},
        {"starting on the plane", floor, up, v(0, 0, 0), v(0, -5, 0), false, 1.0f},
        {"short of the plane", floor, up, v(0, 5, 0), v(0, 1, 0), false, 1.0f},
        {"leading away", floor, up, v(0, 1, 0), v(0, 5, 0), false, 1.0f},
        {"slanted", floor, up, v(-0.5f, 4, -0.5f), v(0.5f, -4, 0.5f), true, 0.5f},
        {"along x through a wall", wallX, v(1, 0, 0), v(5, 0, 0), v(-5, 0, 0), true, 0.5f},
        {"along x beside a wall", wallX, v(1, 0, 0), v(5, 0.9f, 0.9f), v(-5, 0.9f, 0.9f), false, 1.0f},
        {"along z through a wall", wallZ, v(0, 0, 1), v(0, 0, 4), v(0, 0, -4), true, 0.5f},
        {"along z beside a wall", wallZ, v(0, 0, -1), v(0.9f, 0.9f, 4), v(0.9f, 0.9f, -4), false, 1.0f},
    };
    for (const Case& c : cases) {
        const BaLine line{c.start, c.end};
        ASSERT_EQ(BaLineSet(&line), 1);
        EXPECT_EQ(BaLineIntersectTriangle(&c.normal, &c.triangle[0], &c.triangle[1], &c.triangle[2]), c.hit ? 1 : 0)
            << c.what;
        EXPECT_FLOAT_EQ(BaLineGetFraction(), c.t) << c.what;
    }
}

TEST_F(CollisionTest, OnlyANearerCrossingReplacesTheCurrentOne) {
    const BaLine line{v(0, 5, 0), v(0, -5, 0)};
    const BaVector up = v(0, 1, 0);
    const BaVector first[3] = {v(-1, 0, -1), v(0, 0, 1), v(1, 0, -1)};
    const BaVector same[3] = {v(-2, 0, -2), v(0, 0, 2), v(2, 0, -2)};
    const BaVector nearer[3] = {v(-1, 2, -1), v(0, 2, 1), v(1, 2, -1)};
    const BaVector farther[3] = {v(-1, -1, -1), v(0, -1, 1), v(1, -1, -1)};
    ASSERT_EQ(BaLineSet(&line), 1);
    EXPECT_EQ(BaLineIntersectTriangle(&up, &first[0], &first[1], &first[2]), 1);
    EXPECT_EQ(BaLineIntersectTriangle(&up, &same[0], &same[1], &same[2]), 0);
    EXPECT_EQ(BaLineIntersectTriangle(&up, &farther[0], &farther[1], &farther[2]), 0);
    EXPECT_FLOAT_EQ(BaLineGetFraction(), 0.5f);
    EXPECT_EQ(BaLineIntersectTriangle(&up, &nearer[0], &nearer[1], &nearer[2]), 1);
    EXPECT_FLOAT_EQ(BaLineGetFraction(), 0.3f);
    // A new line starts over.
    ASSERT_EQ(BaLineSet(&line), 1);
    EXPECT_EQ(BaLineGetFraction(), 1.0f);
    EXPECT_EQ(BaLineIntersectTriangle(&up, &farther[0], &farther[1], &farther[2]), 1);
    EXPECT_FLOAT_EQ(BaLineGetFraction(), 0.6f);
}

// ---------------------------------------------------------------- line against a world

TEST_F(CollisionTest, LineWalksTheCollisionTree) {
    for (bool usedBytesOnly : {false, true}) {
        BaWorld* w = treeWorld(usedBytesOnly);
        BaWorldSector* sector = rootSector(w);
        struct Case {
            const char* what;
            BaVector start, end;
            int polygon;  // -1: nothing
            float t;
        } cases[] = {
            {"x < 175, z < 200", v(155, 170, 160), v(155, 140, 160), 1, 2.0f / 3},
            {"x < 175, z >= 200", v(170, 170, 245), v(170, 140, 245), 4, 2.0f / 3},
            {"x >= 175", v(190, 170, 200), v(190, 140, 200), 6, 2.0f / 3},
            {"the split's own polygon from above it", v(175.5f, 170, 222), v(175.5f, 140, 222), 0, 0.5f},
            {"the split's own polygon from below it", v(174.5f, 170, 222), v(174.5f, 140, 222), 0, 0.5f},
            {"upwards, nearest first", v(174.5f, 140, 222), v(174.5f, 170, 222), 4, 1.0f / 3},
            {"across the split: the far side", v(160, 170, 175), v(190, 140, 175), 5, 2.0f / 3},
            {"above everything", v(160, 170, 175), v(190, 160, 175), -1, 1.0f},
            {"beside the floor", v(140, 170, 175), v(140, 140, 175), -1, 1.0f},
        };
        for (const Case& c : cases) {
            BaCollisionHit hit{};
            float t = -1;
            const int found = BaWorldIntersectLine(w, &c.start, &c.end, &hit, &t);
            EXPECT_EQ(found, c.polygon >= 0 ? 1 : 0) << c.what;
            EXPECT_FLOAT_EQ(BaLineGetFraction(), c.t) << c.what;
            if (!found) {
                EXPECT_EQ(t, -1.0f) << c.what;
                continue;
            }
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
            EXPECT_EQ(hit.sector, sector) << c.what;
            EXPECT_EQ(hit.polygon, c.polygon) << c.what;
            const BaWorldPolygon& p = sector->polygons[c.polygon];
            for (int k = 0; k < 3; ++k) EXPECT_EQ(hit.vertices[k], &sector->vertices[p.vertices[k]].position) << c.what;
            EXPECT_EQ(std::memcmp(&hit.point, hit.vertices[0], sizeof(BaVector)), 0) << c.what;
            expectNear(hit.normal, v(0, 1, 0), c.what);
        }
    }
}

TEST_F(CollisionTest, LineFindsTheNearestHitInTheFirstSectorAlongIt) {
    // Walls facing either way: x = 180 in the sector below x = 200, x = 220
    // in the one above; each sector also holds a wall that lies in the other
    // one's space (x = 190 in the upper, x = 210 in the lower sector).
    BaWorld* w = twoSectorWorld();
    Mesh lower, upper;
    const int wall180 = lower.quad(v(180, 140, 150), v(0, 0, 100), v(0, 30, 0));
    lower.quad(v(210, 140, 150), v(0, 30, 0), v(0, 0, 100));
    const int wall220 = upper.quad(v(220, 140, 150), v(0, 30, 0), v(0, 0, 100));
    upper.quad(v(190, 140, 150), v(0, 0, 100), v(0, 30, 0));
    fill(w, a, lower);
    fill(w, b, upper);
    tree(a, {leaf(1, 4, 0)});
    tree(b, {leaf(1, 4, 0)});

    BaCollisionHit hit{};
    float t = 0;
    const BaVector west = v(150, 155, 175), east = v(250, 155, 175);
    ASSERT_EQ(BaWorldIntersectLine(w, &west, &east, &hit, &t), 1);
    EXPECT_FLOAT_EQ(t, 0.3f);
    EXPECT_EQ(hit.sector, a);
    EXPECT_TRUE(hit.polygon == wall180 || hit.polygon == wall180 + 1);

    ASSERT_EQ(BaWorldIntersectLine(w, &east, &west, &hit, &t), 1);
    EXPECT_FLOAT_EQ(t, 0.3f);
    EXPECT_EQ(hit.sector, b);
    EXPECT_TRUE(hit.polygon == wall220 || hit.polygon == wall220 + 1);

    // From x = 185 the first sector's only wall ahead is x = 210, though the
    // second sector's x = 190 lies nearer: that sector is never tested.
    const BaVector from185 = v(185, 155, 175);
    ASSERT_EQ(BaWorldIntersectLine(w, &from185, &east, &hit, &t), 1);
    EXPECT_FLOAT_EQ(t, 25.0f / 65);
    EXPECT_EQ(hit.sector, a);

    // Nothing on the way: 0, the record and the fraction untouched; the
    // caller's record and fraction are optional.
    const BaVector high = v(150, 175, 175), highEast = v(250, 175, 175);
    hit.polygon = 77;
    t = 9;
    EXPECT_EQ(BaWorldIntersectLine(w, &high, &highEast, &hit, &t), 0);
    EXPECT_EQ(hit.polygon, 77);
    EXPECT_EQ(t, 9.0f);
    EXPECT_EQ(BaWorldIntersectLine(w, &west, &east, nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(BaLineGetFraction(), 0.3f);
}

TEST_F(CollisionTest, LineTestsEveryPolygonOfASectorWithoutTree) {
    BaWorld* w = world();
    Mesh mesh;
    mesh.quad(v(150, 150, 150), v(0, 0, 50), v(50, 0, 0));
    mesh.quad(v(150, 160, 150), v(0, 0, 50), v(50, 0, 0));
    fill(w, rootSector(w), mesh);
    BaCollisionHit hit{};
    const BaVector start = v(190, 170, 190), end = v(190, 140, 190);
    ASSERT_EQ(BaWorldIntersectLine(w, &start, &end, &hit, nullptr), 1);
    EXPECT_EQ(hit.polygon, 3);
    EXPECT_FLOAT_EQ(BaLineGetFraction(), 1.0f / 3);
}

// A damaged world: tree nodes and polygons that name polygons and vertices
// the sector doesn't have, an axis that doesn't exist and a split whose
// children would lie past the last node. The sound polygons are still
// found; nothing outside the sector's arrays is read (the test build
// checks every access).
TEST_F(CollisionTest, DamagedTreesAndPolygonsReadNothingOutsideTheSector) {
    BaWorld* w = world();
    BaWorldSector* sector = rootSector(w);
    Mesh mesh;
    mesh.quad(v(150, 150, 150), v(0, 0, 50), v(50, 0, 0));  // polygons 0, 1
    mesh.triangle(v(150, 160, 150), v(150, 160, 200), v(200, 160, 150));  // 2: damaged below
    fill(w, sector, mesh);
    sector->polygons[2].vertices[1] = 200;  // past the 9 vertices
    const BaVector start = v(160, 170, 160), end = v(160, 140, 160);
    const BaVector centre = v(160, 150.5f, 160);
    BaCollisionHit hits[4];

    const std::vector<std::vector<Node>> trees = {
        {split(1, 1, 250, 3, 0)},                                     // split vertex past the sector's
        {split(1, 3, 0, 3, 0)},                                       // axis 3
        {leaf(1, 127, 0)},                                            // polygons past the sector's
        {split(1, 0, 0, 5, 250), leaf(3, 3, 0)},                      // own polygons past them
        // Splits at x = 200 (vertex 2) down to node 64, whose children would
        // lie past the tree.
        {split(1, 0, 2, 0, 0), split(2, 0, 2, 0, 0), split(4, 0, 2, 0, 0), split(8, 0, 2, 0, 0),
         split(16, 0, 2, 0, 0), split(32, 0, 2, 0, 0), split(64, 0, 2, 31, 0)},
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        uint8_t full[baWORLDCOLLISIONTREEBYTES] = {};
        for (const Node& node : trees[i]) std::memcpy(full + 3 * node.n, node.bytes, 3);
        BaMemoryFree(sector->collisionTree);
        sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocate(sizeof full));
        std::memcpy(sector->collisionTree, full, sizeof full);

        BaCollisionHit hit{};
        EXPECT_EQ(BaWorldIntersectLine(w, &start, &end, &hit, nullptr), 1) << "tree " << i;
        EXPECT_EQ(hit.polygon, 0) << "tree " << i;
        EXPECT_EQ(BaWorldIntersectSphere(w, &centre, 1.0f, 4, hits), 1) << "tree " << i;
        EXPECT_EQ(hits[0].polygon, 0) << "tree " << i;
    }
}

// ---------------------------------------------------------------- sphere against a world

TEST_F(CollisionTest, SphereRestsOnTheFloorFromAbove) {
    BaWorld* w = treeWorld();
    BaWorldSector* sector = rootSector(w);
    BaCollisionHit hits[4];
    const BaVector above = v(155, 150.5f, 160), below = v(155, 149.5f, 160), clear = v(155, 151.5f, 160);
    ASSERT_EQ(BaWorldIntersectSphere(w, &above, 1.0f, 4, hits), 1);
    EXPECT_EQ(hits[0].sector, sector);
    EXPECT_EQ(hits[0].polygon, 1);
    expectNear(hits[0].normal, v(0, 1, 0));
    const BaWorldPolygon& p = sector->polygons[1];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hits[0].vertices[k], &sector->vertices[p.vertices[k]].position);
    EXPECT_EQ(std::memcmp(&hits[0].point, hits[0].vertices[0], sizeof(BaVector)), 0);
    // Back faces are never touched; a sphere clear of the floor touches
    // nothing.
    EXPECT_EQ(BaWorldIntersectSphere(w, &below, 1.0f, 4, hits), 0);
    EXPECT_EQ(BaWorldIntersectSphere(w, &clear, 1.0f, 4, hits), 0);
    // The split's own polygon is found from either side of the split.
    const BaVector onRaised = v(177, 155.5f, 222), onRaisedBelowSplit = v(173, 155.5f, 222);
    ASSERT_EQ(BaWorldIntersectSphere(w, &onRaised, 1.0f, 4, hits), 1);
    EXPECT_EQ(hits[0].polygon, 0);
    ASSERT_EQ(BaWorldIntersectSphere(w, &onRaisedBelowSplit, 1.0f, 4, hits), 1);
    EXPECT_EQ(hits[0].polygon, 0);
    // Over the split x = 175 the box reaches both sides: the floor's
    // triangles that meet there, one from each side.
    const BaVector onSplit = v(175, 150.5f, 160);
    ASSERT_EQ(BaWorldIntersectSphere(w, &onSplit, 1.0f, 4, hits), 2);
    EXPECT_EQ((std::set<int>{hits[0].polygon, hits[1].polygon}), (std::set<int>{2, 5}));
}

TEST_F(CollisionTest, SphereAgainstAWallCorner) {
    // A floor (normal +y) and two walls, x = 200 (normal -x) and z = 200
    // (normal -z), up to y = 170, meeting at (200, 150, 200); each quad's
    // first triangle holds the corner.
    BaWorld* w = world();
    Mesh mesh;
    const BaVector corner = v(200, 150, 200);
    const int floor = mesh.quad(corner, v(0, 0, -50), v(-50, 0, 0));
    const int wallX = mesh.quad(corner, v(0, 20, 0), v(0, 0, -50));
    const int wallZ = mesh.quad(corner, v(-50, 0, 0), v(0, 20, 0));
    fill(w, rootSector(w), mesh);
    tree(rootSector(w), {leaf(1, 6, 0)});

    struct Case {
        const char* what;
        BaVector centre;
        std::set<int> polygons;
    } cases[] = {
        {"in the corner", v(199.5f, 150.5f, 199.5f), {floor, wallX, wallZ}},
        {"against one wall", v(199.5f, 160, 180), {wallX}},
        {"against one wall on its diagonal", v(199.5f, 160, 175), {wallX, wallX + 1}},
        {"over the wall's top vertex", v(199.5f, 170.4f, 200.4f), {wallX, wallX + 1}},
        {"near the top vertex, out of reach", v(199.5f, 170.8f, 200.8f), {}},
        {"over the wall's top edge", v(199.5f, 170.8f, 190), {wallX + 1}},
        {"near the top edge, out of reach", v(199.5f, 170.95f, 190), {}},
        {"behind the walls", v(200.5f, 160, 200.5f), {}},
    };
    BaCollisionHit hits[8];
    for (const Case& c : cases) {
        const int32_t n = BaWorldIntersectSphere(w, &c.centre, 1.0f, 8, hits);
        std::set<int> found;
        for (int32_t i = 0; i < n; ++i) found.insert(hits[i].polygon);
        EXPECT_EQ(n, int32_t(c.polygons.size())) << c.what;
        EXPECT_EQ(found, c.polygons) << c.what;
    }
    // The corner's normals.
    const BaVector inCorner = v(199.5f, 150.5f, 199.5f);
    ASSERT_EQ(BaWorldIntersectSphere(w, &inCorner, 1.0f, 8, hits), 3);
    for (int i = 0; i < 3; ++i)
        expectNear(hits[i].normal,
                   hits[i].polygon == floor ? v(0, 1, 0) : hits[i].polygon == wallX ? v(-1, 0, 0) : v(0, 0, -1));
}

TEST_F(CollisionTest, SphereWritesNoMoreThanTheHitsAskedFor) {
    // A fan of 12 triangles around (175, 150, 175).
    BaWorld* w = world();
    Mesh mesh;
    const BaVector c = v(175, 150, 175);
    const float ring[12][2] = {{10, 0}, {8.66f, 5}, {5, 8.66f}, {0, 10}, {-5, 8.66f}, {-8.66f, 5},
                               {-10, 0}, {-8.66f, -5}, {-5, -8.66f}, {0, -10}, {5, -8.66f}, {8.66f, -5}};
    for (int i = 0; i < 12; ++i) {
        const int j = (i + 1) % 12;
        mesh.triangle(c, v(c.x + ring[j][0], c.y, c.z + ring[j][1]), v(c.x + ring[i][0], c.y, c.z + ring[i][1]));
    }
    fill(w, rootSector(w), mesh);
    tree(rootSector(w), {leaf(1, 12, 0)});
    const BaVector centre = v(175, 150.5f, 175);
    for (int32_t asked : {0, 1, 8, 12, 20}) {
        BaCollisionHit hits[21];
        for (BaCollisionHit& h : hits) h.polygon = -7;
        const int32_t want = asked < 12 ? asked : 12;
        EXPECT_EQ(BaWorldIntersectSphere(w, &centre, 1.0f, asked, hits), want) << asked;
        std::set<int> polygons;
        for (int32_t i = 0; i < want; ++i) polygons.insert(hits[i].polygon);
        EXPECT_EQ(int32_t(polygons.size()), want) << asked;
        EXPECT_EQ(hits[want].polygon, -7) << asked;
    }
}

TEST_F(CollisionTest, SphereTestsTheFirst27SectorsOfItsWalk) {
    // 32 sectors, slabs one unit wide along x from 184 (the outer two
    // reaching on to the world's ends), each with a floor strip and a
    // one-leaf tree; the sphere's box reaches all of them.
    BaWorld* w = world();
    std::vector<BaWorldSector*> slabs;
    std::function<BaWorldNode*(int, int)> build = [&](int from, int to) -> BaWorldNode* {
        if (to - from == 1) {
            BaWorldSector* s = _baWorldSectorCreate();
            slabs.push_back(s);
            return &s->node;
        }
        const int mid = (from + to) / 2;
        BaWorldNode* below = build(from, mid);
        BaWorldNode* above = build(mid, to);
        return &_baWorldPlaneCreate(baWORLDNODEX, 184.0f + float(mid), below, above)->node;
    };
    ASSERT_EQ(_baWorldSetRoot(w, build(0, 32)), 1);
    for (int i = 0; i < 32; ++i) {
        Mesh mesh;
        mesh.quad(v(184.0f + float(i), 150, 195), v(0, 0, 10), v(1, 0, 0));
        fill(w, slabs[i], mesh);
        tree(slabs[i], {leaf(1, 2, 0)});
    }
    BaCollisionHit hits[64];
    const BaVector centre = v(200, 150.5f, 200);
    const int32_t n = BaWorldIntersectSphere(w, &centre, 16.5f, 64, hits);
    std::set<BaWorldSector*> touched;
    for (int32_t i = 0; i < n; ++i) touched.insert(hits[i].sector);
    EXPECT_EQ(touched, std::set<BaWorldSector*>(slabs.begin(), slabs.begin() + 27));
    EXPECT_EQ(n, 27 * 2);
}

TEST_F(CollisionTest, SphereReachingBelowTheOriginFindsNothing) {
    BaWorld* w = world();
    Mesh mesh;
    mesh.quad(v(0, 5, 0), v(0, 0, 10), v(10, 0, 0));
    fill(w, rootSector(w), mesh);
    tree(rootSector(w), {leaf(1, 2, 0)});
    BaCollisionHit hits[4];
    const BaVector inside = v(1.5f, 5.5f, 2), reachingBelow = v(0.5f, 5.5f, 2);
    EXPECT_EQ(BaWorldIntersectSphere(w, &inside, 1.0f, 4, hits), 1);
    EXPECT_EQ(BaWorldIntersectSphere(w, &reachingBelow, 1.0f, 4, hits), 0);
}

TEST_F(CollisionTest, SphereTestsEveryPolygonOfASectorWithoutTree) {
    BaWorld* w = world();
    Mesh mesh;
    mesh.quad(v(150, 150, 150), v(0, 0, 50), v(50, 0, 0));
    fill(w, rootSector(w), mesh);
    BaCollisionHit hits[4];
    const BaVector centre = v(160, 150.5f, 160);
    ASSERT_EQ(BaWorldIntersectSphere(w, &centre, 1.0f, 4, hits), 1);
    EXPECT_EQ(hits[0].polygon, 0);
}

// ---------------------------------------------------------------- atomics

struct Overlap {
    BaAtomic* atomic;
    BaAtomic* other;
    float distance;
};
std::vector<Overlap> gOverlaps;
int gOverlapResult = 1;
void (*gDuringOverlap)(BaAtomic*, BaAtomic*) = nullptr;

int recordOverlap(BaAtomic* atomic, BaAtomic* other, float distance) {
    gOverlaps.push_back({atomic, other, distance});
    if (gDuringOverlap) gDuringOverlap(atomic, other);
    return gOverlapResult;
}

struct AtomicQueryTest : CollisionTest {
    void SetUp() override {
        CollisionTest::SetUp();
        gOverlaps.clear();
        gOverlapResult = 1;
        gDuringOverlap = nullptr;
    }

    // An atomic linked into every sector its box reaches.
    BaAtomic* placed(BaWorld* w, BaVector position, float radius, uint8_t flags = baATOMICCOLLISION) {
        BaAtomic* atomic = atomicAt(position, radius, baATOMICLINKBOX, flags);
        EXPECT_EQ(BaWorldAddClump(w, atomic->clump), 1);
        BaFrameUpdateDirty();
        return atomic;
    }
};

TEST_F(AtomicQueryTest, OverlapsNeedTheRadiiToExceedTheDistance) {
    BaWorld* w = threeSectorWorld();
    BaAtomic* a = placed(w, v(150, 150, 150), 1.0f);  // in sectors A and B
    BaAtomic* touching = placed(w, v(152, 150, 150), 1.0f);
    BaAtomic* close = placed(w, v(150, 151.99f, 150), 1.0f);
    placed(w, v(148.01f, 150, 150), 1.0f, 0);  // without the collision flag

    EXPECT_EQ(BaAtomicForAllOverlaps(a, recordOverlap), 1);
    ASSERT_EQ(gOverlaps.size(), 1u);  // once, though the two share two sectors
    EXPECT_EQ(gOverlaps[0].atomic, a);
    EXPECT_EQ(gOverlaps[0].other, close);
    EXPECT_NEAR(gOverlaps[0].distance, 1.99f, 1e-3f);

    gOverlaps.clear();
    EXPECT_EQ(BaAtomicForAllOverlaps(touching, recordOverlap), 0);
    EXPECT_TRUE(gOverlaps.empty());
}

TEST_F(AtomicQueryTest, AZeroFromTheCallbackEndsTheOverlapWalk) {
    BaWorld* w = threeSectorWorld();
    BaAtomic* a = placed(w, v(150, 150, 150), 1.0f);
    placed(w, v(150.5f, 150, 150), 1.0f);
    placed(w, v(149.5f, 150, 150), 1.0f);
    placed(w, v(150, 150, 150.5f), 1.0f);
    EXPECT_EQ(BaAtomicForAllOverlaps(a, recordOverlap), 1);
    EXPECT_EQ(gOverlaps.size(), 3u);
    gOverlaps.clear();
    gOverlapResult = 0;
    EXPECT_EQ(BaAtomicForAllOverlaps(a, recordOverlap), 1);
    EXPECT_EQ(gOverlaps.size(), 1u);
}

// The callback moves atomics between sectors: each overlapping atomic is
// still reported once, and the walk never follows a freed link (the test
// build checks).
TEST_F(AtomicQueryTest, TheOverlapCallbackMayRelinkAtomics) {
    BaWorld* w = threeSectorWorld();
    BaAtomic* a = placed(w, v(199.5f, 150, 150), 1.0f);  // in A, B and C
    std::vector<BaAtomic*> others = {placed(w, v(199.5f, 150.5f, 150), 1.0f), placed(w, v(200, 149.5f, 150), 1.0f),
                                     placed(w, v(199, 150, 150), 1.0f), placed(w, v(200.2f, 150.2f, 150), 1.0f)};
    gDuringOverlap = [](BaAtomic* atomic, BaAtomic* other) {
        BaAtomicLinkSectors(other);
        BaAtomicLinkSectors(atomic);
    };
    EXPECT_EQ(BaAtomicForAllOverlaps(a, recordOverlap), 1);
    std::set<BaAtomic*> reported;
    for (const Overlap& o : gOverlaps) reported.insert(o.other);
    EXPECT_EQ(gOverlaps.size(), others.size());
    EXPECT_EQ(reported, std::set<BaAtomic*>(others.begin(), others.end()));

    gOverlaps.clear();
    gDuringOverlap = [](BaAtomic*, BaAtomic* other) { BaAtomicUnlinkSectors(other); };
    EXPECT_EQ(BaAtomicForAllOverlaps(a, recordOverlap), 1);
    EXPECT_EQ(gOverlaps.size(), others.size());
}

TEST_F(AtomicQueryTest, TheLineOfSightMeetsTheNearestAtomicOfTheFirstSector) {
    BaWorld* w = threeSectorWorld();  // x < 200: y < 150 A, else B; x >= 200: C
    BaAtomic* at5 = placed(w, v(165, 120, 120), 1.0f);
    BaAtomic* at3 = placed(w, v(163, 120.5f, 120), 1.0f);
    placed(w, v(161, 122, 120), 0.5f);  // beside the line
    placed(w, v(158, 120, 120), 1.0f);  // behind the start
    BaAtomic* inC = placed(w, v(230, 120, 120), 1.0f);

    const uint32_t counter = _bagFrameCounter;
    const BaLine east{v(160, 120, 120), v(260, 120, 120)};
    EXPECT_EQ(BaWorldFindAtomicOnLine(w, &east), at3);
    EXPECT_EQ(_bagFrameCounter, counter + 1);
    EXPECT_EQ(at5->renderStamp, _bagFrameCounter);

    // From inside C backwards: C's atomic is behind, A's are found.
    const BaLine west{v(240, 120, 120), v(150, 120, 120)};
    EXPECT_EQ(BaWorldFindAtomicOnLine(w, &west), inC);
    const BaLine westOfC{v(220, 120, 120), v(150, 120, 120)};
    EXPECT_EQ(BaWorldFindAtomicOnLine(w, &westOfC), at5);
    // A start inside a sphere finds that atomic.
    const BaLine fromInside{v(165.2f, 120, 120), v(260, 120, 120)};
    EXPECT_EQ(BaWorldFindAtomicOnLine(w, &fromInside), at5);
    const BaLine past{v(160, 140, 120), v(260, 140, 120)};
    EXPECT_EQ(BaWorldFindAtomicOnLine(w, &past), nullptr);
}

}  // namespace
