#include "engine/immediate/immediate.h"

#include "engine/pipeline/testing/pipeline_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::DrawnBatch;
using kvtest::PipelineFixture;

// Near 1, far 100, 640 x 480 (the fixture's view settings); points are
// given in clip space through the identity matrix.
class ImmediateTest : public PipelineFixture {
protected:
    // Records transformed from clip-space points, each with its own colour
    // and specular words and u = index, v = 10 index.
    std::vector<BaClipVertex> transformed(const std::vector<BaVector>& points) {
        std::vector<BaClipVertex> v(points.size());
        const BaMatrix m = identity();
        BaVertexArrayTransform(v.data(), &points[0].x, int32_t(points.size()), &m);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i].screen.colour = 0xFF000000u;
            v[i].screen.specular = 0xFF000000u;
            v[i].screen.u = float(i);
            v[i].screen.v = float(10 * i);
        }
        return v;
    }

    // The triangles the device received, three screen vertices each.
    std::vector<std::vector<BaScreenVertex>> drawn() const {
        std::vector<std::vector<BaScreenVertex>> out;
        for (const DrawnBatch& d : kvtest::drawnBatches(device, CallKind::DrawPrimitive)) {
            EXPECT_EQ(d.primitive, baPRIMITIVETRIANGLELIST);
            EXPECT_EQ(d.vertices.size(), 3u);
            out.push_back(d.vertices);
        }
        return out;
    }

    // Twice the signed screen area: the sign tells the winding.
    static float area(const std::vector<BaScreenVertex>& t) {
        return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    }
};

// -------------------------------------------------------------- transform

TEST_F(ImmediateTest, TransformGivesCodesAndScreenFields) {
    struct Case {
        BaVector point;
        uint32_t code;
    };
    const Case cases[] = {
        {{1.0f, 1.0f, 2.0f}, 0u},
        {{-0.0f, 1.0f, 2.0f}, 0u},  // a negative zero is not below 0
        {{0.0f, -0.0f, 2.0f}, 0u},
        {{-1.0f, 1.0f, 2.0f}, 1u},
        {{3.0f, 1.0f, 2.0f}, 2u},
        {{1.0f, -1.0f, 2.0f}, 4u},
        {{1.0f, 3.0f, 2.0f}, 8u},
        {{0.2f, 0.2f, 0.5f}, 16u},
        {{1.0f, 1.0f, 200.0f}, 32u},
        {{-1.0f, 1.0f, -1.0f}, 16u | 8u | 1u},  // behind: y > z as well
        {{-5.0f, -5.0f, 150.0f}, 32u | 4u | 1u},
    };
    std::vector<BaVector> points;
    for (const Case& c : cases) points.push_back(c.point);
    std::vector<BaClipVertex> v(points.size());
    for (BaClipVertex& r : v) {
        r.screen = BaScreenVertex{-7.0f, -7.0f, -7.0f, -7.0f, 0x11223344u, 0x55667788u, 0.5f, 0.25f};
    }
    BaMatrix m = identity();
    BaVertexArrayTransform(v.data(), &points[0].x, int32_t(points.size()), &m);
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uint32_t(v[i].code), cases[i].code);
        EXPECT_EQ(v[i].x, points[i].x);
        EXPECT_EQ(v[i].z, points[i].z);
        // The caller's fields stay.
        EXPECT_EQ(v[i].screen.colour, 0x11223344u);
        EXPECT_EQ(v[i].screen.specular, 0x55667788u);
        EXPECT_EQ(v[i].screen.u, 0.5f);
        EXPECT_EQ(v[i].screen.v, 0.25f);
        if (cases[i].code == 0) {
            const float r = 1.0f / points[i].z;
            EXPECT_EQ(v[i].screen.rhw, r);
            EXPECT_EQ(v[i].screen.x, points[i].x * r * 640.0f);
            EXPECT_EQ(v[i].screen.y, points[i].y * r * 480.0f);
            EXPECT_EQ(v[i].screen.z, r * view.depthScale + view.depthOffset);
        } else {
            EXPECT_EQ(v[i].screen.x, -7.0f) << "a vertex outside keeps its old screen fields";
            EXPECT_EQ(v[i].screen.rhw, -7.0f);
        }
    }
}

TEST_F(ImmediateTest, TransformAppliesTheMatrixAsRowVectors) {
    // Rotate a quarter turn about z (x -> y), then move by (1, 2, 3).
    BaMatrix m{};
    m.right = {0.0f, 1.0f, 0.0f};
    m.up = {-1.0f, 0.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = {1.0f, 2.0f, 3.0f};
    const float p[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f};
    BaClipVertex v[2];
    BaVertexArrayTransform(v, p, 2, &m);
    EXPECT_EQ(v[0].x, 1.0f);
    EXPECT_EQ(v[0].y, 3.0f);
    EXPECT_EQ(v[0].z, 3.0f);
    EXPECT_EQ(v[1].x, 0.0f);
    EXPECT_EQ(v[1].y, 2.0f);
    EXPECT_EQ(v[1].z, 5.0f);
    EXPECT_EQ(uint32_t(v[0].code), 0u);
    EXPECT_EQ(uint32_t(v[1].code), 0u);
}

// -------------------------------------------------------------- triangles

TEST_F(ImmediateTest, UnclippedTriangleReachesTheDeviceAsACB) {
    std::vector<BaClipVertex> v = transformed({{1, 1, 2}, {1.5f, 1, 2}, {1, 1.5f, 2}});
    BaTriangleRender(&v[0], &v[1], &v[2]);
    const auto t = drawn();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0][0].u, 0.0f);
    EXPECT_EQ(t[0][1].u, 2.0f);
    EXPECT_EQ(t[0][2].u, 1.0f);
    EXPECT_EQ(t[0][0].x, 320.0f);
    EXPECT_EQ(t[0][2].x, 480.0f);
}

TEST_F(ImmediateTest, TrianglesOutsideOnePlaneDrawNothing) {
    const std::vector<std::vector<BaVector>> outside = {
        {{-1, 1, 2}, {-2, 1, 2}, {-1, 0.5f, 3}},     // all left of the view
        {{1, 1, 0.5f}, {0.2f, 0.1f, 0.5f}, {1, 1, 0.2f}},  // all nearer than near
        {{1, 5, 2}, {1.5f, 3, 2}, {0, 9, 2}},         // all below the bottom edge
    };
    for (const auto& points : outside) {
        std::vector<BaClipVertex> v = transformed(points);
        BaTriangleRender(&v[0], &v[1], &v[2]);
    }
    EXPECT_TRUE(device.calls().empty());
}

// A triangle crossing the right and bottom edges of the screen: the new
// vertices lie exactly on x = 640 and y = 480, the fan keeps the winding,
// and colours and u, v are interpolated.
TEST_F(ImmediateTest, TriangleCrossingTheScreenEdgesIsClippedToExactEdges) {
    std::vector<BaClipVertex> v = transformed({{1, 1, 2}, {3, 1.2f, 2}, {1.2f, 3, 2}});
    v[0].screen.colour = 0xFF000000u;
    v[1].screen.colour = 0xFF0000FFu;  // blue 255
    v[2].screen.colour = 0xFF00FF00u;  // green 255
    ASSERT_EQ(uint32_t(v[1].code), uint32_t(baCLIPXBEYOND));
    ASSERT_EQ(uint32_t(v[2].code), uint32_t(baCLIPYBEYOND));

    // The unclipped winding as the device would have received it (a, c, b).
    const std::vector<BaScreenVertex> reference = {{320, 240, 0, 0, 0, 0, 0, 0}, {384, 720, 0, 0, 0, 0, 0, 0},
                                                   {960, 288, 0, 0, 0, 0, 0, 0}};
    BaTriangleRender(&v[0], &v[1], &v[2]);
    const auto t = drawn();
    // The y pass leaves a, b and two vertices on y = z, one of them beyond
    // x = z; the x pass replaces b and that one by two vertices on x = z:
    // four vertices, two triangles.
    ASSERT_EQ(t.size(), 2u);
    int onRight = 0, onBottom = 0;
    bool corner = false, halfway = false;
    for (const auto& triangle : t) {
        EXPECT_GT(area(triangle) * area(reference), 0.0f) << "the winding is kept";
        for (const BaScreenVertex& s : triangle) {
            EXPECT_GE(s.x, 320.0f);
            EXPECT_LE(s.x, 640.0f);
            EXPECT_GE(s.y, 240.0f);
            EXPECT_LE(s.y, 480.0f);
            if (s.x == 640.0f) ++onRight;
            if (s.y == 480.0f) ++onBottom;
            EXPECT_EQ(s.rhw, 0.5f);
            EXPECT_NEAR(s.z, 0.5f * view.depthScale + view.depthOffset, 1e-6f);
            // Made by the x pass from the vertex on both edges.
            if (s.x == 640.0f && s.y == 480.0f) corner = true;
            if (s.x == 640.0f && s.y < 300.0f) {
                // On the edge from a to b at x = z: t = 0.5, halfway in u
                // (0 -> 1), v (0 -> 10) and blue (0 -> 255: 127.5
                // truncated to 127).
                halfway = true;
                EXPECT_EQ(s.u, 0.5f);
                EXPECT_EQ(s.v, 5.0f);
                EXPECT_EQ(s.colour, 0xFF00007Fu) << std::hex << s.colour;
            }
        }
    }
    EXPECT_EQ(onRight, 3);   // the fan's first vertex is in both triangles
    EXPECT_EQ(onBottom, 3);
    EXPECT_TRUE(corner);
    EXPECT_TRUE(halfway);
}

TEST_F(ImmediateTest, QuadBehindTheNearPlaneGetsNewVerticesAtDepthZero) {
    // Two triangles sharing the vertices 0 and 2; vertex 3 lies behind the
    // near plane (z = 1).
    std::vector<BaClipVertex> v = transformed({{1, 1, 2}, {1.5f, 1, 2}, {0.3f, 0.3f, 0.5f}, {0.2f, 0.4f, 0.4f}});
    ASSERT_EQ(uint32_t(v[2].code), uint32_t(baCLIPNEAR));
    ASSERT_EQ(uint32_t(v[3].code), uint32_t(baCLIPNEAR));
    BaTriangleRender(&v[0], &v[1], &v[2]);
    BaTriangleRender(&v[0], &v[2], &v[3]);
    const auto t = drawn();
    // The first triangle loses one corner (a quad: 2 triangles), the second
    // two (a triangle).
    ASSERT_EQ(t.size(), 3u);
    int atNear = 0;
    for (const auto& triangle : t)
        for (const BaScreenVertex& s : triangle) {
            if (s.rhw == 1.0f) {  // on the near plane z = 1
                ++atNear;
                EXPECT_EQ(s.z, 0.0f);
            } else {
                EXPECT_EQ(s.rhw, 0.5f);
            }
        }
    EXPECT_EQ(atNear, 3 + 2);  // two fans over four, one over three vertices
    // The callers' records keep their codes.
    EXPECT_EQ(uint32_t(v[2].code), uint32_t(baCLIPNEAR));
}

TEST_F(ImmediateTest, FarPlaneCrossingGivesExactDepthAndTruncatedColours) {
    std::vector<BaClipVertex> v = transformed({{10, 10, 50}, {30, 10, 50}, {20, 30, 150}});
    ASSERT_EQ(uint32_t(v[2].code), uint32_t(baCLIPFAR));
    // Colour bytes b, g, r, a and specular b, g, r, fog.
    v[0].screen.colour = 0x0A0A0A0Au;
    v[1].screen.colour = 0x0A0A0A0Au;
    v[2].screen.colour = 0x0F0014FFu;
    v[0].screen.specular = 0xFF000000u;
    v[1].screen.specular = 0xFF000000u;
    v[2].screen.specular = 0x00000003u;
    BaTriangleRender(&v[0], &v[1], &v[2]);
    const auto t = drawn();
    ASSERT_EQ(t.size(), 2u);
    int atFar = 0;
    for (const auto& triangle : t)
        for (const BaScreenVertex& s : triangle) {
            if (s.rhw == 1.0f / 100.0f) {
                ++atFar;
                EXPECT_EQ(s.z, 0.9999f);
                // t = 0.5 on both cut edges: alpha 10 -> 15 gives 12.5,
                // red 10 -> 0 gives 5, green 10 -> 20 gives 15, blue
                // 10 -> 255 gives 132.5; fog 255 -> 0 gives 127.5 and
                // specular blue 0 -> 3 gives 1.5.
                EXPECT_EQ(s.colour, 0x0C050F84u) << std::hex << s.colour;
                EXPECT_EQ(s.specular, 0x7F000001u) << std::hex << s.specular;
            }
        }
    EXPECT_EQ(atFar, 3);  // the fan starts at a far vertex: 2 + 1 with it shared
}

TEST_F(ImmediateTest, PolygonFanOrderAndBadPolygons) {
    std::vector<BaClipVertex> v = transformed({{1, 1, 2}, {1.5f, 1, 2}, {1.5f, 1.5f, 2}, {1, 1.5f, 2}});
    BaClipVertex* quad[4] = {&v[0], &v[1], &v[2], &v[3]};
    BaPolygonClip(quad, 4, 0);
    const auto t = drawn();
    ASSERT_EQ(t.size(), 2u);
    // (P0, P3, P2), then (P0, P2, P1): u is the vertex index.
    const float expected[2][3] = {{0, 3, 2}, {0, 2, 1}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t[i][k].u, expected[i][k]) << i << " " << k;

    device.clear();
    BaPolygonClip(quad, 2, 0);
    BaPolygonClip(nullptr, 3, 0);
    BaClipVertex* holes[3] = {&v[0], nullptr, &v[2]};
    BaPolygonClip(holes, 3, 0);
    std::vector<BaClipVertex*> tooMany(baIMMEDIATEMAXPOLYGON + 1, &v[0]);
    BaPolygonClip(tooMany.data(), int32_t(tooMany.size()), 0);
    BaTriangleRender(&v[0], nullptr, &v[1]);
    EXPECT_TRUE(device.calls().empty());
}

// A triangle that reaches past every plane: the final polygon's vertices
// all lie inside the view and on its edges where they were made.
TEST_F(ImmediateTest, TriangleThroughEveryPlaneStaysInsideTheView) {
    std::vector<BaClipVertex> v = transformed({{-50, -50, 0.5f}, {300, 20, 150}, {20, 300, 150}});
    BaTriangleRender(&v[0], &v[1], &v[2]);
    const auto t = drawn();
    ASSERT_FALSE(t.empty());
    ASSERT_LE(t.size(), 7u) << "at most 9 vertices";
    for (const auto& triangle : t)
        for (const BaScreenVertex& s : triangle) {
            EXPECT_GE(s.x, 0.0f);
            EXPECT_LE(s.x, 640.0f);
            EXPECT_GE(s.y, 0.0f);
            EXPECT_LE(s.y, 480.0f);
            // Vertices on the far plane and a side plane take the depth
            // formula, a rounding step off 0.9999.
            EXPECT_GE(s.z, -1e-5f);
            EXPECT_LE(s.z, 0.9999f + 1e-5f);
        }
    // The pool restarts at every call: the same triangle again draws the same.
    const auto before = t;
    device.clear();
    BaTriangleRender(&v[0], &v[1], &v[2]);
    const auto again = drawn();
    ASSERT_EQ(again.size(), before.size());
    for (size_t i = 0; i < again.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(again[i][k].x, before[i][k].x);
            EXPECT_EQ(again[i][k].y, before[i][k].y);
        }
}

}  // namespace
