#include "world/track/clumps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/geometry/geometry.h"
#include "world/testing/world_testing.h"

namespace {

using NormalsTest = wtest::WorldFixture;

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
    if (!BaGeometryAddMorphTarget(g, &second)) return g;
    for (int32_t m = 0; m < 2; ++m) {
        BaVector* v = BaGeometryGetVertices(g, m);
        for (int i = 0; i < 5; ++i) v[i] = {shape[i].x * (m ? scale : 1.0f), shape[i].y, shape[i].z};
        BaVector* n = BaGeometryGetNormals(g, m);
        for (int i = 0; n && i < 5; ++i) n[i] = {7, 7, 7};
    }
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
    ExpectNear(n[0], h, -h, 0, "shared vertex");
    ExpectNear(n[1], 0, -1, 0, "large triangle, degenerate one too");
    ExpectNear(n[2], 0, -1, 0, "large triangle");
    ExpectNear(n[3], 1, 0, 0, "small triangle");
    // Key shape 1 is the mirror image in x: the large triangle faces +y.
    const BaVector* m = BaGeometryGetNormals(g, 1);
    ExpectNear(m[1], 0, 1, 0, "mirrored large triangle");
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
    refuseUninstance = true;
    EXPECT_EQ(ZrGeometryComputeNormals(g), 0);
    ExpectNear(BaGeometryGetNormals(g, 0)[0], 7, 7, 7, "left as it was");
    refuseUninstance = false;
    BaGeometryDestroy(g);
}

}  // namespace
