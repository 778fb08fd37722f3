/*
 * Checks the recomputed normals and the model reader on real engine objects. MakeGeometry builds a
 * shape small enough to work out by hand and fills its normals with (7, 7, 7), so a normal that
 * was not recomputed stands out. ModelBytes writes such a geometry inside a clump, and the read
 * tests store those bytes, whole or cut, in the fixture's temporary folder for ZrClumpRead. The
 * fixture's refuseUninstance flag makes the device turn an edit down, and LiveClumps shows whether
 * a read left a clump behind.
 */
#include "world/track/clumps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "world/testing/world_testing.h"

namespace {

using NormalsTest = wtest::WorldFixture;

// The tolerance covers the rounding of the square roots; what names the vertex in a failure
// message.
void ExpectNear(const BaVector& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// Two key shapes of five vertices: a large triangle in the y = 0 plane, a
// small one in the x = 0 plane sharing vertex 0 and a degenerate one; the
// second key shape is the first with x scaled.
BaGeometry* MakeGeometry(uint32_t flags, float scale) {
    BaGeometry* g = BaGeometryCreate(5, 3, 2, flags);
    if (!g) return nullptr;
    const BaVector shape[5] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 1, 0}, {0, 1, 1}};
    int32_t second = 0;
    // If the second key shape can't be added, the geometry comes back with one, which the tests'
    // check of numMorphTargets catches.
    if (!BaGeometryAddMorphTarget(g, &second)) return g;
    for (int32_t m = 0; m < 2; ++m) {
        BaVector* v = BaGeometryGetVertices(g, m);
        // Key shape 0 keeps x and key shape 1 multiplies it: with scale -1, vertex 1 moves from
        // (10,0,0) to (-10,0,0), which turns the large triangle's winding round.
        for (int i = 0; i < 5; ++i) v[i] = {shape[i].x * (m ? scale : 1.0f), shape[i].y, shape[i].z};
        BaVector* n = BaGeometryGetNormals(g, m);
        // A geometry made without baGEOMETRYNORMALS may have no normals to fill, hence the test of
        // n.
        for (int i = 0; n && i < 5; ++i) n[i] = {7, 7, 7};
    }
    // The last triangle names vertex 1 twice, so its first edge and its cross product are zero.
    const uint16_t triangles[3][3] = {{0, 1, 2}, {0, 3, 4}, {1, 1, 2}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) g->triangles[t].vertices[k] = triangles[t][k];
    return g;
}

TEST_F(NormalsTest, EachTriangleAddsItsUnitNormalAndEveryKeyShapeIsDone) {
    BaGeometry* g = MakeGeometry(baGEOMETRYNORMALS, -1.0f);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->numMorphTargets, 2);
    ASSERT_EQ(ZrGeometryComputeNormals(g), 1);
    const float h = std::sqrt(0.5f);
    // Key shape 0: the large triangle faces -y, the small one +x; the shared
    // vertex takes both alike, whatever their areas; the degenerate
    // triangle adds nothing.
    const BaVector* n = BaGeometryGetNormals(g, 0);
    // (0,-1,0) + (1,0,0) = (1,-1,0), which normalises to (h,-h,0) with h about 0.707. Weighing by
    // area would add (0,-100,0) to (1,0,0) and give nearly (0,-1,0) instead.
    ExpectNear(n[0], h, -h, 0, "shared vertex");
    ExpectNear(n[1], 0, -1, 0, "large triangle, degenerate one too");
    ExpectNear(n[2], 0, -1, 0, "large triangle");
    ExpectNear(n[3], 1, 0, 0, "small triangle");
    // Key shape 1 is the mirror image in x: the large triangle faces +y.
    const BaVector* m = BaGeometryGetNormals(g, 1);
    ExpectNear(m[1], 0, 1, 0, "mirrored large triangle");
    // The small triangle lies at x = 0, so mirroring leaves it facing +x; with the large one now
    // at +y the sum is (1,1,0).
    ExpectNear(m[0], h, h, 0, "mirrored shared vertex");
    BaGeometryDestroy(g);
}

TEST_F(NormalsTest, AVertexNoTriangleTouchesGetsAUnitNormal) {
    BaGeometry* g = BaGeometryCreate(4, 1, 1, baGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    BaVector* v = BaGeometryGetVertices(g, 0);
    v[0] = {0, 0, 0};
    v[1] = {1, 0, 0};
    v[2] = {1, 0, 1};
    // No triangle names vertex 3, so its sum stays zero and the result comes from the normalise
    // step alone, whatever its position.
    v[3] = {5, 5, 5};
    g->triangles[0].vertices[0] = 0;
    g->triangles[0].vertices[1] = 1;
    g->triangles[0].vertices[2] = 2;
    ASSERT_EQ(ZrGeometryComputeNormals(g), 1);
    ExpectNear(BaGeometryGetNormals(g, 0)[3], 1, 0, 0, "untouched vertex");
    BaGeometryDestroy(g);
}

TEST_F(NormalsTest, NothingChangesWithoutNormalsOrWhenTheGeometryCannotBeEdited) {
    BaGeometry* plain = MakeGeometry(0, 1.0f);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ZrGeometryComputeNormals(plain), 0);
    BaGeometryDestroy(plain);
    EXPECT_EQ(ZrGeometryComputeNormals(nullptr), 0);

    BaGeometry* g = MakeGeometry(baGEOMETRYNORMALS, 1.0f);
    ASSERT_NE(g, nullptr);
    // The device handler reads this flag on each call, so it can be switched on after the geometry
    // is made.
    refuseUninstance = true;
    EXPECT_EQ(ZrGeometryComputeNormals(g), 0);
    // The sevens still being there shows that the refusal came before the normals were cleared.
    ExpectNear(BaGeometryGetNormals(g, 0)[0], 7, 7, 7, "left as it was");
    refuseUninstance = false;
    BaGeometryDestroy(g);
}

// ---------------------------------------------------------------- clumps

struct ClumpReadTest : wtest::WorldFixture {
    // Counts the clumps still in use in the engine's pool, so a leaked one shows even when no
    // pointer to it is left.
    static int LiveClumps() {
        int count = 0;
        BaPoolForAllUsed(
            _bagClumpPool, [](void*, void* n) { ++*static_cast<int*>(n); }, &count);
        return count;
    }

    // A model file: one atomic on the root frame whose geometry carries
    // normals that are wrong.
    std::string ModelBytes() {
        BaClump* clump = BaClumpCreate();
        clump->frame = BaFrameCreate();
        BaAtomic* atomic = BaAtomicCreate();
        BaGeometry* geometry = MakeGeometry(baGEOMETRYNORMALS, -1.0f);
        // Every triangle of a written geometry has its material.
        for (int32_t t = 0; geometry && t < geometry->numTriangles; ++t)
            geometry->triangles[t].material = BaMaterialCreate();
        BaAtomicSetGeometry(atomic, geometry);
        _baFrameAttachObject(clump->frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        std::string bytes = wtest::ChunkBytes(baCHUNKCLUMP, clump);
        // Destroyed once its bytes are taken, so that the counts of LiveClumps in the tests
        // concern only what ZrClumpRead made.
        ZrClumpDestroy(clump);
        return bytes;
    }
};

TEST_F(ClumpReadTest, AReadModelHasItsNormalsRecomputed) {
    const std::string bytes = ModelBytes();
    ASSERT_FALSE(bytes.empty());
    // Another chunk before the model is passed over.
    std::string file;
    // This chunk is eight bytes, its type and a zero, so the model starts at offset 8 and must be
    // searched for.
    wtest::Put32(file, baCHUNKMARK);
    wtest::Put32(file, 0);
    ASSERT_TRUE(folder.makeFile("bike.dff", file + bytes));
    BaClump* clump = ZrClumpRead(folder.host("bike.dff").c_str());
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(BaClumpGetNumAtomics(clump), 1);
    BaGeometry* g = BaAtomicGetGeometry(BaClumpGetFirstAtomic(clump));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->numMorphTargets, 2);
    const float h = std::sqrt(0.5f);
    // The file holds (7,7,7) for this normal, so the value can only come from the recomputation
    // after the read.
    ExpectNear(BaGeometryGetNormals(g, 0)[0], h, -h, 0, "key shape 0");
    ExpectNear(BaGeometryGetNormals(g, 1)[0], h, h, 0, "key shape 1");
    ZrClumpDestroy(clump);
    EXPECT_EQ(LiveClumps(), 0);
    ZrClumpDestroy(nullptr);
}

TEST_F(ClumpReadTest, MissingOrDamagedModelsGiveNullAndLeaveNothing) {
    const std::string bytes = ModelBytes();
    std::string mark;
    wtest::Put32(mark, baCHUNKMARK);
    wtest::Put32(mark, 0);
    // The cuts stop the reader at different depths: 6 bytes do not even hold two whole words,
    // while the last case lacks a single byte and must still fail as a whole.
    struct Case {
        const char* label;
        std::string file;
    } cases[] = {
        {"no model chunk", mark},
        {"empty file", ""},
        {"cut in its header", bytes.substr(0, 6)},
        {"cut in its body", bytes.substr(0, bytes.size() / 2)},
        {"cut before its last byte", bytes.substr(0, bytes.size() - 1)},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(folder.makeFile("m.dff", k.file));
        EXPECT_EQ(ZrClumpRead(folder.host("m.dff").c_str()), nullptr) << k.label;
        // Counted after each case, so a clump begun and then dropped is pinned to the file that
        // caused it.
        EXPECT_EQ(LiveClumps(), 0) << k.label;
    }
    EXPECT_EQ(ZrClumpRead(folder.host("missing.dff").c_str()), nullptr);
    EXPECT_EQ(ZrClumpRead(nullptr), nullptr);
}

}  // namespace
