#include "engine/pipeline/pipeline.h"
#include "engine/pipeline/testing/pipeline_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvtest::DrawnBatch;
using kvtest::PipelineFixture;

struct ClipCase {
    const char* name;
    BaVector a, b, c;           // clip space: visible when 1 <= z <= 100, 0 <= x, y <= z
    int drawCalls;              // 0 when nothing reaches the device
    int triangles;              // triangles drawn
    int vertices;               // vertex count handed to the device (3 + vertices made)
    std::vector<uint16_t> indices;  // the exact list, when given
};

// A = 0, B = 1, C = 2; new vertices from 3 on, in the order the passes make
// them (each pass walks the edges from the last vertex to the first, then
// onwards), fans (P0, Pk-1, Pk) for k from the last down.
const std::vector<ClipCase>& clipCases() {
    static const std::vector<ClipCase> cases = {
        {"Inside", {1, 1, 2}, {3, 1, 4}, {1, 3, 4}, 1, 1, 3, {0, 1, 2}},
        // Near pass: C out, N3 on C-A, N4 on A-B, B out -> (C, N4, B), (C, N3, N4).
        {"OneBehindNear", {0.25f, 0.25f, 0.5f}, {2, 1, 4}, {1, 2, 4}, 1, 2, 5, {2, 4, 1, 2, 3, 4}},
        {"TwoBehindNear", {0.25f, 0.25f, 0.5f}, {0.4f, 0.25f, 0.5f}, {1, 2, 4}, 1, 1, 5, {2, 3, 4}},
        // Near makes N3 (left of the view) and N4; the left pass drops N3 for
        // N5 on C-N3 and N6 on N3-N4: polygon B, C, N5, N6, N4.
        {"BehindNearAndLeft", {-0.2f, 0.25f, 0.5f}, {2, 1, 4}, {1, 2, 4}, 1, 3, 7,
         {1, 6, 4, 1, 5, 6, 1, 2, 5}},
        // Top pass: N3 on C-A (still left), N4 on A-B; left pass: N5 on C-N3,
        // N6 on N3-N4: polygon B, C, N5, N6, N4.
        {"LeftAndTop", {-1, -1, 4}, {3, 0.5f, 4}, {0.5f, 3, 4}, 1, 3, 7, {1, 6, 4, 1, 5, 6, 1, 2, 5}},
        {"RightAndBottom", {5, 5, 4}, {1, 3, 4}, {3, 1, 4}, 1, 3, 7, {}},
        {"CrossesFar", {1, 1, 50}, {2, 1, 150}, {1, 2, 150}, 1, 1, 5, {}},
        // Corners on the planes themselves are inside.
        {"OnThePlanes", {0, 0, 1}, {100, 0, 100}, {0, 100, 100}, 1, 1, 3, {0, 1, 2}},
        // x = -0.0 counts as left of the view: the clip stage runs and the
        // vertex is replaced by two on x = 0 (a quad with a zero-width side).
        {"NegativeZeroX", {-0.0f, 1, 2}, {1, 1, 2}, {1, 2, 3}, 1, 2, 5, {}},
        {"PositiveZeroX", {0.0f, 1, 2}, {1, 1, 2}, {1, 2, 3}, 1, 1, 3, {0, 1, 2}},
        {"AllBeyondFar", {1, 1, 150}, {2, 1, 150}, {1, 2, 200}, 0, 0, 0, {}},
        {"AllRightOfView", {5, 1, 2}, {6, 1, 2}, {7, 1, 3}, 0, 0, 0, {}},
        // Outside x = z and y = z on different vertices, so no common plane,
        // yet no part is in view: clipped away.
        {"BeyondRightAndBottomApart", {5, 0.5f, 2}, {0.5f, 5, 2}, {5, 5, 2}, 0, 0, 0, {}},
    };
    return cases;
}

class ClipCases : public PipelineFixture, public ::testing::WithParamInterface<ClipCase> {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        // Negative zeros in the x column so that an input x of -0.0 stays
        // -0.0 through the transform (x * 1 + y * -0 + z * -0 + -0).
        clipSpace.combined.up.x = -0.0f;
        clipSpace.combined.at.x = -0.0f;
        clipSpace.combined.pos.x = -0.0f;
    }
};

TEST_P(ClipCases, DrawsTheClippedFan) {
    const ClipCase& k = GetParam();
    draw({vertex(k.a.x, k.a.y, k.a.z), vertex(k.b.x, k.b.y, k.b.z), vertex(k.c.x, k.c.y, k.c.z)},
         {0, 1, 2});
    const std::vector<DrawnBatch> drawn = batches();
    ASSERT_EQ(int(drawn.size()), k.drawCalls);
    if (k.drawCalls == 0) {
        EXPECT_TRUE(device.calls().empty()) << "the device is not touched";
        return;
    }
    const DrawnBatch& d = drawn[0];
    EXPECT_EQ(d.primitive, baPRIMITIVETRIANGLELIST);
    ASSERT_EQ(int(d.indices.size()), 3 * k.triangles);
    EXPECT_EQ(int(d.vertices.size()), k.vertices);
    if (!k.indices.empty()) {
        EXPECT_EQ(d.indices, k.indices);
    }

    const bool onEdges = std::string(k.name) == "OnThePlanes";
    for (uint16_t i : d.indices) {
        ASSERT_LT(i, d.vertices.size());
        const BaScreenVertex& v = d.vertices[i];
        if (onEdges) continue;  // projected, not pinned: checked below
        EXPECT_GE(v.x, 0.0f) << "vertex " << i;
        EXPECT_LE(v.x, 640.0f) << "vertex " << i;
        EXPECT_GE(v.y, 0.0f) << "vertex " << i;
        EXPECT_LE(v.y, 480.0f) << "vertex " << i;
        EXPECT_GT(v.z, -1e-6f) << "vertex " << i;
        EXPECT_LT(v.z, 1.0f) << "vertex " << i;
    }
    if (onEdges) {
        EXPECT_NEAR(d.vertices[1].x, 640.0f, 1e-3f);
        EXPECT_NEAR(d.vertices[2].y, 480.0f, 1e-3f);
        EXPECT_EQ(d.vertices[0].x, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(PipelineClip, ClipCases, ::testing::ValuesIn(clipCases()),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                             return std::string(info.param.name);
                         });

using PipelineClipEdges = PipelineFixture;

// Vertices made on a side plane get the viewport's edge exactly; those on
// the near plane get reciprocal depth 1 / near.
TEST_F(PipelineClipEdges, NewVerticesSitExactlyOnTheEdges) {
    // BehindNearAndLeft: N5 (x = 0), N6 (x = 0, on the near plane), N4 (near).
    draw({vertex(-0.2f, 0.25f, 0.5f), vertex(2, 1, 4), vertex(1, 2, 4)}, {0, 1, 2});
    std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 7u);
    EXPECT_EQ(d[0].vertices[5].x, 0.0f);
    EXPECT_EQ(d[0].vertices[6].x, 0.0f);
    EXPECT_EQ(d[0].vertices[6].rhw, 1.0f);
    EXPECT_EQ(d[0].vertices[4].rhw, 1.0f);
    // N4 = A + (B - A) / 7 on the near plane: x = 0.8 / 7, y = 2.5 / 7.
    EXPECT_NEAR(d[0].vertices[4].x, 640.0f * 0.8f / 7.0f, 1e-3f);
    EXPECT_NEAR(d[0].vertices[4].y, 480.0f * 2.5f / 7.0f, 1e-3f);

    // LeftAndTop: N4 made by the top pass with no x mark has y exactly 0,
    // N5 made by the left pass x exactly 0.
    device.clear();
    draw({vertex(-1, -1, 4), vertex(3, 0.5f, 4), vertex(0.5f, 3, 4)}, {0, 1, 2});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 7u);
    EXPECT_EQ(d[0].vertices[4].y, 0.0f);
    EXPECT_NEAR(d[0].vertices[4].x, 640.0f * (5.0f / 3.0f) / 4.0f, 1e-3f);
    EXPECT_EQ(d[0].vertices[5].x, 0.0f);
    EXPECT_NEAR(d[0].vertices[5].y, 480.0f * (5.0f / 3.0f) / 4.0f, 1e-3f);
    EXPECT_EQ(d[0].vertices[6].x, 0.0f);

    // The right and bottom planes: x = z and y = z give exactly 640 and 480,
    // also at a depth where x / z x 640 would round below 640 (z = 41).
    device.clear();
    draw({vertex(51.25f, 20.5f, 41), vertex(10.25f, 51.25f, 41), vertex(10.25f, 10.25f, 41)},
         {0, 1, 2});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    int onRight = 0, onBottom = 0;
    for (uint16_t i : d[0].indices) {
        if (i < 3) continue;
        onRight += d[0].vertices[i].x == 640.0f;
        onBottom += d[0].vertices[i].y == 480.0f;
    }
    EXPECT_GT(onRight, 0);
    EXPECT_GT(onBottom, 0);
}

// Far-plane vertices: reciprocal depth 1 / far and depth fog 0.
TEST_F(PipelineClipEdges, FarPlaneVerticesAreFullyFogged) {
    BaPipelineEnableFog();
    draw({vertex(1, 1, 50), vertex(2, 1, 150), vertex(1, 2, 150)}, {0, 1, 2});
    const std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 5u);
    for (int i : {3, 4}) {
        EXPECT_FLOAT_EQ(d[0].vertices[i].rhw, 0.01f);
        EXPECT_EQ(d[0].vertices[i].specular >> 24, 0u) << "vertex " << i;
        EXPECT_NEAR(d[0].vertices[i].z, 0.9999f, 1e-5f);
    }
}

// The clip interpolator chosen by the modes gives new vertices their light
// and texture coordinates; with constant colour they get nothing but the
// constant colour word.
TEST_F(PipelineClipEdges, NewVerticesTakeInterpolatedAttributes) {
    static const BaLightingFunction functions[baLIGHTINGVARIANTCOUNT] = {
        nullptr,
        // The light function writes a gradient along x (r = x / 4).
        [](BaPipelineContext* c, BaLightSource*) {
            for (int32_t i = 0; i < c->vertexCount; ++i) {
                c->accumulators[i].red = c->positions[i].x / 4.0f;
                c->accumulators[i].green = 0.0f;
                c->accumulators[i].blue = 1.0f;
            }
        },
        nullptr, nullptr};
    BaLightSource light{};
    light.functions = functions;
    BaPipelineAddLightSource(&light);
    BaPipelineEnableColouredLighting();
    BaPipelineEnableTextures();

    // A at x = -4 (left of view), B and C at x = 4: the new vertices lie at
    // x = 0, halfway, with u halfway between A's 0 and B's or C's 1.
    const std::vector<BaPipelineVertex> v = {vertex(-4, 1, 8, 0, 0), vertex(4, 1, 8, 1, 0),
                                             vertex(4, 3, 8, 1, 1)};
    draw(v, {0, 1, 2});
    std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 5u);
    for (int i : {3, 4}) {
        const BaScreenVertex& s = d[0].vertices[i];
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_FLOAT_EQ(s.u, 0.5f);
        // red = sat((-1 + (1 - -1) / 2)) = 0, blue = 255.
        EXPECT_EQ(s.colour & 0x00FFFFFFu, 0x000000FFu) << std::hex << s.colour;
    }
    EXPECT_FLOAT_EQ(d[0].vertices[3].v, 0.5f);  // on C-A
    EXPECT_FLOAT_EQ(d[0].vertices[4].v, 0.0f);  // on A-B

    device.clear();
    BaPipelineEnableConstantColour();
    BaPipelineSetConstantColour(0x11, 0x22, 0x33);
    draw(v, {0, 1, 2});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    for (const BaScreenVertex& s : d[0].vertices) EXPECT_EQ(s.colour, 0xFF332211u);
    BaPipelineRemoveLightSource(&light);
}

}  // namespace
