/*
 * Checks what the vertex pipeline hands to the graphics device by drawing small batches against a
 * recording device and reading back the batches it was sent. One fixture sets up a camera first,
 * so world positions, projection, depth and fog can be compared with hand-worked numbers; the
 * others draw in clip space directly. The pipeline context, its modes and its light list are
 * shared state, so tests clear the device's recorded calls before the draw they measure and remove
 * light sources they added. Later checks in a test often rely on the modes, constants and
 * capacities left by earlier steps.
 */
#include "engine/pipeline/pipeline.h"
#include "engine/pipeline/testing/pipeline_testing.h"

#include "engine/memory/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::DrawnBatch;
using kvtest::PipelineFixture;

// Depth as the view settings define it, in double.
double expectedDepth(double z, double nearClip, double farClip) {
    // The scale is negative when near is less than far, so depth grows as 1/z shrinks. For near
    // 0.1 and far 30 the sum is about 0.00000033 at z = 0.1 and about 0.9999003 at z = 30, so both
    // ends stay inside 0..1.
    const double scale = 0.9999 / (1.0 / farClip - 1.0 / nearClip);
    return (1.0 / z) * scale + nearClip / (farClip - nearClip) + 0.9999;
}

// ------------------------------------------------------ through the camera

class PipelineCameraTest : public PipelineFixture {
protected:
    // The base set-up runs first because the camera calls below work on the pipeline and device it
    // prepares.
    void SetUp() override {
        PipelineFixture::SetUp();
        camera = BaPipelineGetCamera();
        BaPipelineCameraInit(camera);
        cameraMatrix = identity();
        // A camera at the origin looking along +z; view window 1 x 1,
        // near 0.1, far 30, 640 x 480.
        _baPipelineSetCameraValues(camera, 640.0f, 480.0f, 0.1f, 30.0f, 1.0f, 1.0f, &cameraMatrix);
        // Drops the calls recorded during set-up, so a test sees just the batches it draws itself.
        device.clear();
    }
    // Borrowed from the pipeline by BaPipelineGetCamera; this class does not free it.
    BaPipelineCamera* camera = nullptr;
    BaMatrix cameraMatrix{};
};

// With the default modes (intensity lighting, untextured, constant alpha
// and fog) a triangle reaches the device as three screen vertices in the
// order given, coloured by the ambient intensity through the diffuse red.
TEST_F(PipelineCameraTest, DeviceReceivesTheKnownTriangle) {
    // The points are chosen to give round screen numbers: x is 320 - 320 * x/z and y is 240 - 240
    // * y/z. The second vertex gives 320 + 160 = 480 and 240 - 120 = 120, the third 320 - 80 = 240
    // and 240 + 60 = 300.
    const std::vector<BaPipelineVertex> v = {vertex(0, 0, 5, 0.25f, 0.5f), vertex(-2.5f, 2.5f, 5, 1, 0),
                                             vertex(2.5f, -2.5f, 10, 0, 1)};
    draw(v, {0, 1, 2});
    const std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].primitive, baPRIMITIVETRIANGLELIST);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(d[0].vertices.size(), 3u);

    struct Expected {
        float x, y, rhw, z, u, v;
    };
    // The camera's right axis points to the left edge, its up axis to the
    // top: (-2.5, 2.5, 5) is right of and above the centre on screen.
    const Expected expected[3] = {
        {320.0f, 240.0f, 0.2f, 5.0f, 0.25f, 0.5f},
        {480.0f, 120.0f, 0.2f, 5.0f, 1.0f, 0.0f},
        {240.0f, 300.0f, 0.1f, 10.0f, 0.0f, 1.0f},
    };
    // Computed positions and depths get a tolerance, while u and v are compared exactly because
    // they must pass through unchanged. The red byte is 0.197 * 0.5 * 255 = 25.1, rounded down to
    // 25, which is 0x19.
    for (int i = 0; i < 3; ++i) {
        const BaScreenVertex& s = d[0].vertices[i];
        EXPECT_NEAR(s.x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(s.y, expected[i].y, 1e-3f) << i;
        EXPECT_FLOAT_EQ(s.rhw, expected[i].rhw) << i;
        EXPECT_NEAR(s.z, expectedDepth(expected[i].z, 0.1, 30.0), 1e-6) << i;
        EXPECT_EQ(s.u, expected[i].u) << i;
        EXPECT_EQ(s.v, expected[i].v) << i;
        // Intensity 0.197 x diffuse (0.5, 0, 0): red 25; alpha 255.
        EXPECT_EQ(s.colour, 0xFF190000u) << std::hex << s.colour;
        // The top byte of the specular word carries the fog factor, where 255 means the vertex is
        // not fogged at all and 0 means fully fogged.
        EXPECT_EQ(s.specular >> 24, 255u) << "no fog";
    }
    // Byte order in memory: blue, green, red, alpha.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&d[0].vertices[0].colour);
    // Reading the word byte by byte assumes a little-endian machine: 0xFF190000 is stored as 00,
    // 00, 19, FF.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[2], 0x19);
    EXPECT_EQ(bytes[3], 0xFF);
}

TEST_F(PipelineCameraTest, ProjectionFollowsTheCameraMatrix) {
    // Camera at (10, 0, 0) turned to look along +x: right = -z, up = y, at = x.
    BaMatrix turned{};
    turned.right = {0.0f, 0.0f, -1.0f};
    turned.up = {0.0f, 1.0f, 0.0f};
    turned.at = {1.0f, 0.0f, 0.0f};
    turned.pos = {10.0f, 0.0f, 0.0f};
    // The window sizes enter the projection as reciprocals, 1 / 0.5 = 2 and 1 / 0.25 = 4. The call
    // also makes the camera's view transform and view settings the current ones, which
    // BaPipelineTransformPoint then uses below.
    _baPipelineSetCameraValues(camera, 640.0f, 480.0f, 0.1f, 30.0f, 0.5f, 0.25f, &turned);
    EXPECT_FLOAT_EQ(camera->reciprocalWindowWidth, 2.0f);
    EXPECT_FLOAT_EQ(camera->reciprocalWindowHeight, 4.0f);
    EXPECT_EQ(camera->projection.type, 1);
    EXPECT_EQ(camera->projection.flag4, 255);
    EXPECT_EQ(BaPipelineGetTransform(), &camera->view);
    EXPECT_EQ(BaPipelineGetViewSettings(), &camera->settings);

    struct Case {
        BaVector world;
        float sx, sy;  // screen, or -1 when off screen
    };
    // Window 0.5 x 0.25: d.right = 0.5 d.at reaches the left edge.
    const Case cases[] = {
        {{14, 0, 0}, 320, 240},
        {{14, 0, -2}, 0, 240},    // along right: the left edge
        {{14, 0, 2}, 640, 240},
        {{14, 1, 0}, 320, 0},     // along up: the top edge
        {{14, -0.5f, 0}, 320, 360},
    };
    // Each point is 4 in front of the camera, hence z = 4 and rhw = 0.25 throughout. For (14, 0,
    // -2) the offset along right is 2, so x = 320 - 320 * (2/4) * 2 = 0; for (14, -0.5, 0) y = 240
    // + 240 * (0.5/4) * 4 = 360. Points exactly on an edge still return 0, meaning inside.
    for (const Case& k : cases) {
        BaVector cam, screen;
        float rhw = 0.0f;
        EXPECT_EQ(BaPipelineTransformPoint(&k.world, &cam, &screen, &rhw), 0);
        EXPECT_FLOAT_EQ(cam.z, 4.0f);
        EXPECT_NEAR(screen.x, k.sx, 1e-3f) << k.world.x << "," << k.world.y << "," << k.world.z;
        EXPECT_NEAR(screen.y, k.sy, 1e-3f) << k.world.x << "," << k.world.y << "," << k.world.z;
        EXPECT_FLOAT_EQ(rhw, 0.25f);
    }
}

TEST_F(PipelineCameraTest, ModelTransformLightsInModelSpace) {
    BaMatrix model = identity();
    // The flag is cleared because the matrix is about to gain a translation and must no longer
    // claim to be the identity.
    model.identity = 0;
    model.pos = {0.0f, 0.0f, 5.0f};
    // The transform keeps the address of the matrix, as the check on t->model shows, so the matrix
    // must stay alive until another transform replaces it.
    BaPipelineSetModelTransform(camera, &model);
    BaPipelineTransform* t = BaPipelineGetTransform();
    ASSERT_EQ(t, &camera->object);
    EXPECT_EQ(t->model, &model);
    // The camera at the world origin is at (0, 0, -5) in the model's space.
    EXPECT_FLOAT_EQ(t->cameraPosition.z, -5.0f);
    const BaVector origin = {0.0f, 0.0f, 0.0f};
    BaVector cam, screen;
    float rhw;
    EXPECT_EQ(BaPipelineTransformPoint(&origin, &cam, &screen, &rhw), 0);
    EXPECT_FLOAT_EQ(cam.z, 5.0f);
    EXPECT_NEAR(screen.x, 320.0f, 1e-3f);

    // Going back to the view transform also drops the model pointer, so nothing refers to the
    // local matrix once the test returns.
    BaPipelineSetViewTransform(camera);
    EXPECT_EQ(BaPipelineGetTransform(), &camera->view);
    EXPECT_EQ(BaPipelineGetTransform()->model, nullptr);
}

// Depth runs from just above 0 at the near plane to 0.9999 at the far
// plane; fog from depth from 255 to 0.
TEST_F(PipelineCameraTest, DepthAndFogAcrossTheViewVolume) {
    const BaVector atNear = {0.0f, 0.0f, 0.1f}, atFar = {0.0f, 0.0f, 30.0f};
    BaVector cam, screen;
    float rhw;
    // Both clip planes belong to the view volume, so the comparisons against near and far must let
    // equality through. Depth at the near plane is a tiny positive number rather than exactly 0,
    // which is why it is bounded from both sides.
    ASSERT_EQ(BaPipelineTransformPoint(&atNear, &cam, &screen, &rhw), 0) << "z = near is inside";
    EXPECT_GT(screen.z, 0.0f);
    EXPECT_LT(screen.z, 1e-4f);
    ASSERT_EQ(BaPipelineTransformPoint(&atFar, &cam, &screen, &rhw), 0) << "z = far is inside";
    EXPECT_NEAR(screen.z, 0.9999f, 1e-6f);
    EXPECT_LT(screen.z, 1.0f);

    BaPipelineEnableFog();
    EXPECT_EQ(device.renderState(baRENDERSTATEFOGENABLE), 1);
    // The three points lie on the view axis and so cover no area on screen, yet the batch still
    // reaches the device. The last one is halfway between the planes: (15.05 - 0.1) / 29.9 = 0.5,
    // and 0.5 * 255 = 127.5.
    draw({vertex(0, 0, 0.1f), vertex(0, 0, 30), vertex(0, 0, 15.05f)}, {0, 1, 2});
    const std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].vertices[0].specular >> 24, 255u);
    EXPECT_EQ(d[0].vertices[1].specular >> 24, 0u);
    EXPECT_EQ(d[0].vertices[2].specular >> 24, 128u);  // 255 - floor(127.5)
}

using PipelineDrawTest = PipelineFixture;

// Clip space directly: near 1, far 100.
TEST_F(PipelineDrawTest, TransformPointCodes) {
    struct Case {
        BaVector p;
        int code;
    };
    // A point is inside when x and y lie in 0..z and z lies in 1..100, limits included, so (2, 2,
    // 2) returns 0. Each limit that is passed sets its own bit: (-1, 5, 0.5) has x below 0, y
    // above 0.5 and z below 1, giving three bits at once.
    const Case cases[] = {
        {{1, 1, 2}, 0},
        {{-0.0f, 1, 2}, 0},  // negative zero is not below 0 here
        {{-0.5f, 1, 2}, baCLIPXNEGATIVE},
        {{3, 1, 2}, baCLIPXBEYOND},
        {{1, -1, 2}, baCLIPYNEGATIVE},
        {{1, 3, 2}, baCLIPYBEYOND},
        {{0.5f, 0.5f, 0.5f}, baCLIPNEAR},
        {{1, 1, 101}, baCLIPFAR},
        {{2, 2, 2}, 0},
        {{-1, 5, 0.5f}, baCLIPNEAR | baCLIPXNEGATIVE | baCLIPYBEYOND},
    };
    for (const Case& k : cases) {
        // The -7 values are markers: they show whether the call wrote to the screen position and
        // rhw. For a rejected point both must be left alone, while the camera-space position is
        // written either way.
        BaVector cam{}, screen = {-7, -7, -7};
        float rhw = -7;
        EXPECT_EQ(BaPipelineTransformPoint(&k.p, &cam, &screen, &rhw), k.code)
            << k.p.x << "," << k.p.y << "," << k.p.z;
        EXPECT_EQ(cam.z, k.p.z);
        if (k.code) {
            EXPECT_EQ(screen.x, -7.0f) << "not projected";
            EXPECT_EQ(rhw, -7.0f);
        } else {
            EXPECT_FLOAT_EQ(rhw, 1.0f / k.p.z);
        }
    }
    // Callers that want just the code may pass null for all three outputs.
    EXPECT_EQ(BaPipelineTransformPoint(&cases[0].p, nullptr, nullptr, nullptr), 0);
}

// ------------------------------------------------------------ screen draws

TEST_F(PipelineDrawTest, ScreenTriangleReachesTheDeviceAsACB) {
    // The x values 1, 2 and 3 serve as labels to follow each corner through the call. Sending a,
    // c, b instead of a, b, c reverses the triangle's winding.
    BaScreenVertex a{}, b{}, c{};
    a.x = 1;
    b.x = 2;
    c.x = 3;
    BaPipelineDrawScreenTriangle(&a, &b, &c);
    const std::vector<DrawnBatch> d = kvtest::drawnBatches(device, CallKind::DrawPrimitive);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].primitive, baPRIMITIVETRIANGLELIST);
    ASSERT_EQ(d[0].vertices.size(), 3u);
    EXPECT_EQ(d[0].vertices[0].x, 1.0f);
    EXPECT_EQ(d[0].vertices[1].x, 3.0f);
    EXPECT_EQ(d[0].vertices[2].x, 2.0f);
}

TEST_F(PipelineDrawTest, SceneBracketsCallTheDevice) {
    EXPECT_EQ(BaSceneBegin(), 1);
    EXPECT_EQ(BaSceneEnd(), 1);
    EXPECT_EQ(device.count(CallKind::SceneBegin, 0), 1);
    EXPECT_EQ(device.count(CallKind::SceneEnd, 0), 1);
}

TEST_F(PipelineDrawTest, BadBatchesDrawNothing) {
    const std::vector<BaPipelineVertex> v = {vertex(1, 1, 2), vertex(2, 1, 2), vertex(1, 2, 2)};
    const uint16_t tri[3] = {0, 1, 2};
    // Null arrays and counts of zero or less must be refused before anything is sent, so the
    // recorded call list has to be completely empty and not merely free of draws.
    BaPipelineDrawTriangles(nullptr, 3, tri, 1);
    BaPipelineDrawTriangles(v.data(), 3, nullptr, 1);
    BaPipelineDrawTriangles(v.data(), 0, tri, 1);
    BaPipelineDrawTriangles(v.data(), -3, tri, 1);
    BaPipelineDrawTriangles(v.data(), 3, tri, 0);
    BaPipelineDrawTriangles(v.data(), 3, tri, -1);
    EXPECT_TRUE(device.calls().empty());

    // Indices at or beyond the vertex count: those triangles are dropped,
    // the others drawn, inside the view or clipped.
    draw(v, {0, 1, 2, 0, 1, 3, 2, 1, 0, 65535, 0, 1});
    // With three vertices, index 3 is the first invalid one. A single bad index drops its whole
    // triangle, and the surviving triangles keep their order.
    std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    device.clear();
    // The last vertex has z = 0.5, in front of the near plane at 1. Cutting one corner off a
    // triangle leaves a four-sided shape, drawn as two triangles with six indices. Index 7 drops
    // the first triangle on this clipped path as well.
    draw({vertex(1, 1, 2), vertex(2, 1, 2), vertex(0.25f, 0.25f, 0.5f)}, {0, 1, 7, 0, 1, 2});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].indices.size(), 3u * 2) << "only the second triangle, clipped into two";

    // A closed pipeline draws nothing.
    BaPipelineClose();
    // Cleared after the close, so the check covers the draw alone.
    device.clear();
    draw(v, {0, 1, 2});
    EXPECT_TRUE(device.calls().empty());
}

// ---------------------------------------------------------------- capacity

// A strip of quads crossing the near plane: every triangle is clipped.
std::vector<BaPipelineVertex> crossingStrip(int quads, std::vector<uint16_t>* indices) {
    // Each step adds a column of two vertices, the even index with z = 0.5 and the odd one with z
    // = 6, so 40 quads need 41 columns and 82 vertices.
    std::vector<BaPipelineVertex> v;
    for (int i = 0; i <= quads; ++i) {
        // For 40 quads x runs from 0.05 to 0.45 and stays below z = 0.5, so the front vertices
        // fail the near plane alone and no side plane adds further cuts to the triangle counts.
        const float x = 0.05f + float(i) * 0.01f;
        v.push_back(kvtest::pipelineVertex(x, 0.2f, 0.5f));  // behind the near plane
        v.push_back(kvtest::pipelineVertex(x, 1.5f, 6.0f));
    }
    for (int i = 0; i < quads; ++i) {
        // Triangle (a, a+1, a+2) has two vertices in front of the near plane and is cut to one
        // triangle. Triangle (a+2, a+1, a+3) has one such vertex and becomes two. That makes three
        // per quad, or 120 for 40 quads.
        const uint16_t a = uint16_t(2 * i);
        for (uint16_t k : {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 2), uint16_t(a + 1),
                           uint16_t(a + 3)})
            indices->push_back(k);
    }
    return v;
}

// A triangle's three corners as x, y, z in drawing order. Comparison is exact, with no tolerance,
// because splitting a batch must not change any computed position.
struct ScreenTriangle {
    float c[9];
    bool operator==(const ScreenTriangle& o) const {
        for (int i = 0; i < 9; ++i)
            if (c[i] != o.c[i]) return false;
        return true;
    }
};

// Resolves indices into positions so that batches split at different places can be compared: the
// same triangle has different index values in each part, but the same corners. Order is kept. The
// checked at() throws if an index points past its own part's vertices.
std::vector<ScreenTriangle> screenTriangles(const std::vector<DrawnBatch>& batches) {
    std::vector<ScreenTriangle> out;
    for (const DrawnBatch& b : batches) {
        for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
            ScreenTriangle t{};
            for (int k = 0; k < 3; ++k) {
                const BaScreenVertex& s = b.vertices.at(b.indices[i + k]);
                t.c[3 * k] = s.x;
                t.c[3 * k + 1] = s.y;
                t.c[3 * k + 2] = s.z;
            }
            out.push_back(t);
        }
    }
    return out;
}

// Clipping adds vertices and triangles beyond what the batch brought: with
// small buffers the batch goes to the device in several parts, each within
// the capacities, and together they are what large buffers draw at once.
TEST_F(PipelineDrawTest, BatchBeyondTheCapacitiesIsDrawnInParts) {
    std::vector<uint16_t> indices;
    const std::vector<BaPipelineVertex> v = crossingStrip(40, &indices);  // 82 vertices, 80 triangles
    draw(v, indices);
    const std::vector<DrawnBatch> whole = batches();
    ASSERT_EQ(whole.size(), 1u);
    const std::vector<ScreenTriangle> expected = screenTriangles(whole);
    ASSERT_EQ(expected.size(), 120u) << "40 quads: one triangle with one near vertex, one with two";

    // Short of vertex room first, then short of triangle room first.
    const struct {
        int32_t triangles, vertices;
    } capacities[] = {{16, 100}, {4, 400}};
    for (const auto& cap : capacities) {
        // The batch itself takes 82 vertices, so room for 100 leaves 18 for those made by
        // clipping. In the second row 400 is ample and the four triangles run out first.
        ASSERT_EQ(_baPipelineSetCapacity(cap.triangles, cap.vertices), 1);
        device.clear();
        draw(v, indices);
        const std::vector<DrawnBatch> parts = batches();
        // 120 triangles at no more than 16 per part need at least 8 parts, and at 4 per part at
        // least 30, so more than 7 holds for both capacities.
        EXPECT_GT(parts.size(), 7u) << cap.triangles;
        for (const DrawnBatch& p : parts) {
            EXPECT_LE(p.indices.size(), 3u * cap.triangles);
            EXPECT_LE(p.vertices.size(), size_t(cap.vertices));
        }
        // This compares order as well as content: the parts laid end to end must repeat the
        // sequence of the undivided draw.
        EXPECT_EQ(screenTriangles(parts), expected) << cap.triangles;
    }
}

// A batch with more vertices than the buffers hold makes them grow and is
// drawn whole.
TEST_F(PipelineDrawTest, BatchWithMoreVerticesThanTheBuffersGrowsThem) {
    ASSERT_EQ(_baPipelineSetCapacity(16, 16), 1);
    std::vector<BaPipelineVertex> v;
    std::vector<uint16_t> indices;
    // These points are all inside the view (x from 1.0 to 1.6, y = 1, z = 4), so nothing is
    // clipped and the caller's indices should arrive unchanged.
    for (int i = 0; i < 3000; ++i) v.push_back(vertex(1.0f + float(i % 7) * 0.1f, 1, 4));
    for (int i = 0; i + 2 < 3000; i += 3)
        for (int k = 0; k < 3; ++k) indices.push_back(uint16_t(i + k));
    draw(v, indices);
    const std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].vertices.size(), 3000u);
    EXPECT_EQ(d[0].indices, indices);
    // Growth leaves room beyond the batch's own 3000 vertices for those that clipping may add. The
    // triangle capacity stays at 16 although 1000 triangles were drawn in one call: it does not
    // limit a batch in which nothing is clipped.
    EXPECT_GE(BaPipelineGetContext()->vertexCapacity, 3000 + baPIPELINECLIPVERTICES);
    EXPECT_EQ(BaPipelineGetContext()->triangleCapacity, 16);
}

TEST_F(PipelineDrawTest, BuffersAreAlignedAndBounded) {
    BaPipelineContext* c = BaPipelineGetContext();
    EXPECT_EQ(c->vertexCapacity, 1536);
    EXPECT_EQ(c->triangleCapacity, 1536);
    // Capacities 5 and 1 matter here because they make array sizes that need not be multiples of
    // 16, so each array's start has to be rounded up rather than placed right behind the previous
    // one.
    for (int32_t cap : {1536, 5, 1}) {
        ASSERT_EQ(_baPipelineSetCapacity(cap, cap), 1);
        for (const void* p : {(const void*)c->clipCodes, (const void*)c->positions,
                              (const void*)c->accumulators, (const void*)c->screenVertices,
                              (const void*)c->clippedTriangles})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << cap;
    }
    // Too many vertices or a negative count returns 0 and leaves the buffers alone; the capacity
    // is still 1 from the last pass of the loop above.
    EXPECT_EQ(_baPipelineSetCapacity(10, baPIPELINEMAXVERTICES + 1), 0);
    EXPECT_EQ(_baPipelineSetCapacity(-1, 10), 0);
    EXPECT_EQ(c->vertexCapacity, 1) << "a refused change keeps the buffers";
    // Zero is a valid request: it succeeds and releases the buffers, leaving a null block.
    ASSERT_EQ(_baPipelineSetCapacity(0, 0), 1);
    EXPECT_EQ(c->block, nullptr);
    EXPECT_EQ(c->vertexCapacity, 0);
}

// --------------------------------------------------------------- constants

// Constant alpha and fog are written lazily: a fill count says how many
// leading screen vertices hold them already.
TEST_F(PipelineDrawTest, FillCountsAcrossBatches) {
    BaPipelineContext* c = BaPipelineGetContext();
    const std::vector<BaPipelineVertex> v = {vertex(1, 1, 2), vertex(2, 1, 2), vertex(1, 2, 2),
                                             vertex(1.5f, 1.5f, 3)};
    draw(v, {0, 1, 2, 1, 2, 3});
    EXPECT_EQ(c->alphaFillCount, 4);
    EXPECT_EQ(c->fogFillCount, 4);

    BaPipelineSetConstantAlpha(255);
    EXPECT_EQ(c->alphaFillCount, 4) << "the same alpha keeps the count";
    BaPipelineSetConstantFog(255);
    EXPECT_EQ(c->fogFillCount, 4);

    // A new constant makes the next batch rewrite every vertex.
    BaPipelineSetConstantAlpha(0x80);
    BaPipelineSetConstantFog(0x40);
    EXPECT_EQ(c->alphaFillCount, 0);
    EXPECT_EQ(c->fogFillCount, 0);
    device.clear();
    // This batch is smaller than the one before. The count must become 3 and not 4, because the
    // fourth buffer vertex still holds the old alpha and fog bytes and would otherwise be taken as
    // up to date.
    draw({v[0], v[1], v[2]}, {0, 1, 2});
    EXPECT_EQ(c->alphaFillCount, 3);
    std::vector<DrawnBatch> d = batches();
    ASSERT_EQ(d.size(), 1u);
    for (const BaScreenVertex& s : d[0].vertices) {
        EXPECT_EQ(s.colour >> 24, 0x80u);
        EXPECT_EQ(s.specular >> 24, 0x40u);
    }
    // This resets the count without changing the constant, so the same fog value is written again
    // by the next batch.
    BaPipelineInvalidateFog();
    EXPECT_EQ(c->fogFillCount, 0);

    // Depth fog writes every vertex's fog byte: a following batch with
    // constant fog must write it back.
    BaPipelineSetConstantFog(255);
    draw(v, {0, 1, 2, 1, 2, 3});
    EXPECT_EQ(c->fogFillCount, 4);
    BaPipelineEnableFog();
    draw(v, {0, 1, 2, 1, 2, 3});
    // A count left at 4 would tell the next constant-fog batch that its bytes are in place, and
    // the depth fog values would stay in the buffer.
    EXPECT_EQ(c->fogFillCount, 0);
    BaPipelineDisableFog();
    device.clear();
    draw(v, {0, 1, 2, 1, 2, 3});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    for (const BaScreenVertex& s : d[0].vertices) EXPECT_EQ(s.specular >> 24, 255u);

    // The same for per-vertex alpha followed by constant alpha.
    BaPipelineEnableVertexAlpha();
    EXPECT_EQ(device.renderState(baRENDERSTATEVERTEXALPHA), 1);
    draw(v, {0, 1, 2, 1, 2, 3});  // no stream: the accumulators' alpha (0)
    EXPECT_EQ(c->alphaFillCount, 0);
    // The constant 0x80 set earlier survives the per-vertex mode and comes back without being set
    // again.
    BaPipelineEnableConstantAlpha();
    device.clear();
    draw(v, {0, 1, 2, 1, 2, 3});
    d = batches();
    ASSERT_EQ(d.size(), 1u);
    for (const BaScreenVertex& s : d[0].vertices) EXPECT_EQ(s.colour >> 24, 0x80u);

    // Disabling alpha means constant alpha 255, written on the next batch.
    BaPipelineDisableAlpha();
    EXPECT_EQ(device.renderState(baRENDERSTATEVERTEXALPHA), 0);
    // The constant alpha is kept in the top byte of the constant colour. It changes here from 0x80
    // to 255, which is why the fill count drops to 0.
    EXPECT_EQ(c->constantColour >> 24, 255u);
    EXPECT_EQ(c->alphaFillCount, 0);
}

// ---------------------------------------------------------------- colours

// A light function that sets the accumulators outright.
const BaLightAccumulator kLight = {0.5f, 0.25f, 1.5f, 0.75f, 0.1f, 0.2f, -0.3f};
// Overwrites whatever the ambient step put in the accumulators, so the expected bytes depend on
// kLight alone. The batch's vertex count must already be set when the light walk runs.
void setLight(BaPipelineContext* c, BaLightSource*) {
    for (int32_t i = 0; i < c->vertexCount; ++i) c->accumulators[i] = kLight;
}
// The same function fills the first three slots, so every lighting mode that walks the lights ends
// with identical accumulators and the colour step is the part under test.
const BaLightingFunction kSetLight[baLIGHTINGVARIANTCOUNT] = {setLight, setLight, setLight, nullptr};

TEST_F(PipelineDrawTest, ColourVariantsTurnLightIntoBytes) {
    BaLightSource light{};
    light.functions = kSetLight;
    BaPipelineAddLightSource(&light);
    BaLightingValues values = {{1, 1, 1}, {0.5f, 1.0f, 2.0f}, {1, 1, 1}, 5, {1, 0}};
    BaPipelineSetLightingValues(&values);
    // The arguments fill the word from the low byte upwards: 1, 2, 3 become 0x030201, so the first
    // is blue and the third red.
    BaPipelineSetConstantColour(0x01, 0x02, 0x03);
    BaPipelineSetConstantAlpha(0x44);

    // Worked for the first row: intensity 0.5 times (0.5, 1, 2) is (0.25, 0.5, 1), giving 63, 127
    // and 255, or 3F7FFF. With textures the factors are left out and 0.5 gives 7F three times.
    // Coloured light takes 0.5, 0.25 and 1.5, where the last is held to 255.
    struct Case {
        const char* name;
        void (*modes)();
        uint32_t colour;
        uint32_t specular;  // low three bytes; the fog byte stays 255
    };
    // sat: x 255, rounded down, held to 0..255.
    const Case cases[] = {
        {"IntensityUntextured", [] {}, 0x443F7FFFu, 0u},  // 0.5 x (0.5, 1, 2)
        {"IntensityTextured", [] { BaPipelineEnableTextures(); }, 0x447F7F7Fu, 0u},
        {"Coloured", [] { BaPipelineEnableColouredLighting(); }, 0x447F3FFFu, 0u},
        {"ColouredSpecular",
         [] {
             // The specular part is 0.1, 0.2 and -0.3: 25.5 rounds down to 0x19, 51 is 0x33 and
             // the negative value is held to 0.
             BaPipelineEnableColouredLighting();
             BaPipelineEnableSpecular();
         },
         0x447F3FFFu, 0x00193300u},
        {"ConstantColour", [] { BaPipelineEnableConstantColour(); }, 0x44030201u, 0u},
    };
    for (const Case& k : cases) {
        // Every mode is switched off first, so a case depends on its own switches and not on those
        // left by the previous one.
        BaPipelineDisableTextures();
        BaPipelineDisableColouredLighting();
        BaPipelineDisableSpecular();
        BaPipelineDisableConstantColour();
        k.modes();
        _baPipelineSelectLightingStages();
        device.clear();
        // Fresh specular bytes each time: a new buffer block.
        ASSERT_EQ(_baPipelineSetCapacity(16, 16), 1);
        draw({vertex(1, 1, 2), vertex(2, 1, 2), vertex(1, 2, 2)}, {0, 1, 2});
        const std::vector<DrawnBatch> d = batches();
        ASSERT_EQ(d.size(), 1u) << k.name;
        for (const BaScreenVertex& s : d[0].vertices) {
            EXPECT_EQ(s.colour, k.colour) << k.name << " " << std::hex << s.colour;
            EXPECT_EQ(s.specular, 0xFF000000u | k.specular) << k.name << " " << std::hex << s.specular;
        }
    }
    // The source lives on this function's stack and the pipeline's list refers to it, so it has to
    // be unlinked before the function ends.
    BaPipelineRemoveLightSource(&light);
}

// The mode switches set the selector bits and render states of their row.
TEST_F(PipelineDrawTest, ModeSwitchesSetSelectorsAndStates) {
    // One row per switch pair: the value expected in each selector while the mode is on, and the
    // render state that goes with it. A mode's bit differs between selectors; specular, for
    // example, is 1 for lighting but 2 for clip and colour.
    struct Case {
        const char* name;
        void (*on)();
        void (*off)();
        uint8_t lighting, clip, colour, fog;
        int32_t state;  // -1 none
    };
    const Case cases[] = {
        {"Textures", BaPipelineEnableTextures, BaPipelineDisableTextures, 0, 8, 8, 0, -1},
        {"Specular", BaPipelineEnableSpecular, BaPipelineDisableSpecular, 1, 2, 2, 0,
         baRENDERSTATESPECULARENABLE},
        {"ColouredLighting", BaPipelineEnableColouredLighting, BaPipelineDisableColouredLighting, 2,
         1, 1, 0, -1},
        {"ConstantColour", BaPipelineEnableConstantColour, BaPipelineDisableConstantColour, 4, 16, 4,
         0, -1},
        {"VertexAlpha", BaPipelineEnableVertexAlpha, BaPipelineEnableConstantAlpha, 0, 4, 0, 1,
         baRENDERSTATEVERTEXALPHA},
        {"Fog", BaPipelineEnableFog, BaPipelineDisableFog, 0, 0, 0, 2, baRENDERSTATEFOGENABLE},
    };
    // Fetched once and read after each switch, so the pointer must refer to the live selectors and
    // not to a snapshot.
    const uint8_t* s = _baPipelineGetSelectors();
    for (const Case& k : cases) {
        k.on();
        EXPECT_EQ(s[baPIPELINELIGHTING], k.lighting) << k.name;
        EXPECT_EQ(s[baPIPELINECLIP], k.clip) << k.name;
        EXPECT_EQ(s[baPIPELINECOLOUR], k.colour) << k.name;
        EXPECT_EQ(s[baPIPELINEFOG], k.fog) << k.name;
        if (k.state >= 0) {
            EXPECT_EQ(device.renderState(k.state), 1) << k.name;
        }
        k.off();
        for (int i : {baPIPELINELIGHTING, baPIPELINECLIP, baPIPELINECOLOUR, baPIPELINEFOG})
            EXPECT_EQ(s[i], 0) << k.name;
        // The vertex alpha row is left out because its off switch selects constant alpha, which is
        // not the same as disabling alpha; the fill count test checks that state through
        // BaPipelineDisableAlpha.
        if (k.state >= 0 && k.state != baRENDERSTATEVERTEXALPHA) {
            EXPECT_EQ(device.renderState(k.state), 0) << k.name;
        }
    }
    // None of the switches above may disturb the transform and depth selectors. The clip
    // interpolator follows the clip selector, which is back at 0.
    EXPECT_EQ(s[baPIPELINETRANSFORM], 0);
    EXPECT_EQ(s[baPIPELINEDEPTH], 2);
    EXPECT_EQ(BaPipelineGetContext()->clipInterpolator, _baPipelineGetClipInterpolator(0));
}

// ------------------------------------------------------------ light sources

std::vector<std::string> gWalk;
// A lighting function gets just the context and the source, so the record goes into a global. The
// letter tells which table slot was called, and spare[0] carries the source's number.
void recordIntensity(BaPipelineContext*, BaLightSource* s) {
    gWalk.push_back("i" + std::to_string(s->spare[0]));
}
void recordColour(BaPipelineContext*, BaLightSource* s) {
    gWalk.push_back("c" + std::to_string(s->spare[0]));
}
void recordSpecular(BaPipelineContext*, BaLightSource* s) {
    gWalk.push_back("s" + std::to_string(s->spare[0]));
}
const BaLightingFunction kRecord[baLIGHTINGVARIANTCOUNT] = {recordIntensity, recordColour,
                                                            recordSpecular, nullptr};

TEST_F(PipelineDrawTest, LightWalkVisitsTheNewestSourceFirst) {
    BaLightSource sources[3]{};
    for (uint32_t i = 0; i < 3; ++i) {
        sources[i].functions = kRecord;
        sources[i].spare[0] = i;
        BaPipelineAddLightSource(&sources[i]);
        EXPECT_EQ(sources[i].active, 1u);
    }
    // If the repeat were accepted, source 0 would move to the front or show up twice; the walk
    // below must still list it once, in last place.
    BaPipelineAddLightSource(&sources[0]);  // already in: ignored
    const std::vector<BaPipelineVertex> v = {vertex(1, 1, 2), vertex(2, 1, 2), vertex(1, 2, 2)};
    // Draws one batch and returns the calls it caused. Clearing the record first keeps earlier
    // walks out, and each linked source should appear once per batch.
    auto walk = [&] {
        gWalk.clear();
        draw(v, {0, 1, 2});
        std::string s;
        for (const std::string& w : gWalk) s += w + " ";
        return s;
    };
    EXPECT_EQ(walk(), "i2 i1 i0 ");

    BaPipelineRemoveLightSource(&sources[1]);
    EXPECT_EQ(sources[1].active, 0u);
    BaPipelineEnableColouredLighting();
    EXPECT_EQ(walk(), "c2 c0 ");
    BaPipelineEnableSpecular();
    EXPECT_EQ(walk(), "s2 s0 ");
    BaPipelineDisableColouredLighting();
    EXPECT_EQ(walk(), "s2 s0 ") << "specular alone also takes colour and specular";
    // Specular is still enabled here, so this also shows that constant colour takes precedence
    // over it. That is why the walk returns to the specular functions once constant colour is off.
    BaPipelineEnableConstantColour();
    EXPECT_EQ(walk(), "") << "constant colour needs no light";
    BaPipelineDisableConstantColour();

    // Removing the middle, the head and then the last remaining source covers the different ways a
    // list is relinked. Afterwards the head is null, and drawing with no sources must still work.
    BaPipelineRemoveLightSource(&sources[2]);  // the head
    EXPECT_EQ(walk(), "s0 ");
    BaPipelineRemoveLightSource(&sources[0]);
    BaPipelineRemoveLightSource(&sources[0]);  // not in: ignored
    EXPECT_EQ(BaPipelineGetContext()->lights, nullptr);
    EXPECT_EQ(walk(), "");
}

}  // namespace
