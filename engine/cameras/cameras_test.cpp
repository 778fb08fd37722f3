/*
 * Checks cameras from creation to destruction: their defaults, the planes and corners of the view
 * volume, the view matrix, the list of visible sectors and the stored chunk. A test places a
 * camera on a frame through the fixture, then either syncs it directly with BaCameraSync or adds
 * it to a world and lets BaFrameUpdateDirty refill its sector list. Results are compared with
 * numbers worked out by hand or with the pipeline's own projection. The chunk tests write a sample
 * camera to bytes, alter the bytes, read them back and compare what was made with what was there
 * before. Cameras and frames made on the way are recorded in the fixture's lists.
 */
#include "engine/cameras/cameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/cameras/testing/camera_fixture.h"
#include "engine/pipeline/pipeline.h"

namespace {

using cameratest::CameraFixture;

constexpr float kHalfRoot2 = 0.70710678f;

// Compares the axes one by one, so a failure shows which is off. A tolerance of 0 demands exact
// equality, which the chunk tests use for matrices that must survive storage unchanged.
void expectVector(const BaVector& actual, const BaVector& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Signed distance of q from the plane, positive on the side the normal points to. Frustum normals
// point out of the view, so with normal (0, 0, 1) and distance 110 a point at z = 112 gives 2 and
// lies outside.
float outside(const BaFrustumPlane& p, const BaVector& q) {
    return p.normal.x * q.x + p.normal.y * q.y + p.normal.z * q.z - p.distance;
}

struct CameraTest : CameraFixture {};

// ---------------------------------------------------------------- cameras

TEST_F(CameraTest, NewCameraDefaultsAndViewWindow) {
    BaCamera* c = BaCameraCreate();
    ASSERT_NE(c, nullptr);
    cameras.push_back(c);
    EXPECT_EQ(c->object.type, baOBJECTCAMERA);
    EXPECT_EQ(BaCameraGetFrame(c), nullptr);
    EXPECT_EQ(c->object.world, nullptr);
    EXPECT_EQ(BaCameraGetRaster(c), nullptr);
    EXPECT_EQ(BaCameraGetZRaster(c), nullptr);
    EXPECT_EQ(BaCameraGetNearClipPlane(c), 0.05f);
    EXPECT_EQ(BaCameraGetFarClipPlane(c), 10.0f);
    EXPECT_EQ(c->viewOffset[0], 0.0f);
    EXPECT_EQ(c->viewOffset[1], 0.0f);
    EXPECT_EQ(c->visible.capacity, 100);
    EXPECT_EQ(c->visible.count, 0);
    // A new camera's view matrix holds nothing usable yet, so it must not claim to be the
    // identity, or a transform could be skipped because of it.
    EXPECT_EQ(c->viewMatrix.identity, 0);
    EXPECT_EQ(c->viewMatrix.changed, 1);
    EXPECT_EQ(c->viewMatrix.type, 0);
    EXPECT_EQ(c->viewMatrix.flag4, 255);

    float w = 0, h = 0;
    ASSERT_EQ(BaCameraGetViewWindow(c, &w, &h), 1);
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(h, 1.0f);
    ASSERT_EQ(BaCameraSetViewWindow(c, 0.5f, 0.375f), 1);
    // The setter keeps the reciprocals in step with the window: 1 / 0.5 = 2. The view matrix test
    // hands these same fields to the pipeline camera.
    EXPECT_EQ(c->reciprocalWindowWidth, 2.0f);
    EXPECT_FLOAT_EQ(c->reciprocalWindowHeight, 1.0f / 0.375f);
    BaCameraGetViewWindow(c, &w, &h);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(h, 0.375f);
}

TEST_F(CameraTest, DestroyLeavesNothingBehind) {
    BaWorld* w = slabWorld();
    BaCamera* c = camera({200, 200, 120}, {0, 0, 1}, 200);
    BaFrame* f = BaCameraGetFrame(c);
    ASSERT_EQ(BaWorldAddCamera(w, c), 1);
    BaFrameUpdateDirty();
    ASSERT_EQ(c->visible.count, 4);
    ASSERT_EQ(BaCameraBeginRender(c), 1);
    BaCameraEndRender(c);
    // Ending the render does not clear the current camera. That is what lets the checks below
    // prove that destroying it does.
    ASSERT_EQ(BaCameraGetCurrent(), c);

    // The fixture's list lets go of the camera first, because it is destroyed by hand here and no
    // pointer to it may stay behind.
    cameras.clear();
    EXPECT_EQ(BaCameraDestroy(c), 1);
    EXPECT_EQ(BaCameraGetCurrent(), nullptr);
    // The frame outlives its camera and has to be usable afterwards, so the camera must have
    // unlinked itself from the frame's object list.
    EXPECT_EQ(BaFrameGetFirstObject(f), nullptr);
    EXPECT_EQ(worldtest::inUse(_bagCameraPool), 0);
    // The argument plays no part in the result: the render looks at the current camera, and
    // returns 0 when there is none.
    EXPECT_EQ(BaCameraRenderWorld(nullptr), 0) << "no camera is current any more";
}

// ---------------------------------------------------------------- frustum

TEST_F(CameraTest, FrustumOfACameraLookingAlongZ) {
    // Near and window keep their defaults of 0.05 and 1 x 1, and far is 10 as the corners show.
    // The half width at a given distance equals that distance times the window, so the side planes
    // slope at 45 degrees.
    BaCamera* c = camera({100, 100, 100}, {0, 0, 1});
    ASSERT_EQ(BaCameraSync(c), 1);

    // View-space corners (0.05, 0.05, 0.05) ... (10, -10, 10), moved to
    // the camera's position.
    const BaVector corners[8] = {{100.05f, 100.05f, 100.05f}, {99.95f, 100.05f, 100.05f}, {99.95f, 99.95f, 100.05f},
                                 {100.05f, 99.95f, 100.05f},  {110, 110, 110},            {90, 110, 110},
                                 {90, 90, 110},               {110, 90, 110}};
    for (int i = 0; i < 8; ++i) expectVector(c->frustumCorners[i], corners[i], 1e-4f, "corner " + std::to_string(i));
    expectVector(c->frustumBox.maximum, {110, 110, 110}, 1e-4f, "box maximum");
    // The box encloses the eight corners and not the camera's position, so its lowest z is the
    // near plane at 100 + 0.05 and not 100.
    expectVector(c->frustumBox.minimum, {90, 90, 100.05f}, 1e-4f, "box minimum");

    struct Plane {
        BaVector normal;
        float distance;
    };
    // Normals point outwards and the distance is the normal's dot product with a point on the
    // plane. The side planes pass through the camera at (100, 100, 100): for the left one that is
    // -(100 + 100) x 0.7071, for the top one 100 - 100 = 0.
    const Plane planes[6] = {
        {{0, 0, 1}, 110.0f},                             // far
        {{0, 0, -1}, -100.05f},                          // near
        {{-kHalfRoot2, 0, -kHalfRoot2}, -200 * kHalfRoot2},  // left: x + z = 200
        {{0, kHalfRoot2, -kHalfRoot2}, 0.0f},             // top: y = z
        {{kHalfRoot2, 0, -kHalfRoot2}, 0.0f},             // right: x = z
        {{0, -kHalfRoot2, -kHalfRoot2}, -200 * kHalfRoot2},  // bottom: y + z = 200
    };
    for (int i = 0; i < 6; ++i) {
        const std::string what = "plane " + std::to_string(i);
        // Side normals come from the engine's table-driven square root.
        expectVector(c->planes[i].normal, planes[i].normal, 1e-4f, what);
        EXPECT_NEAR(c->planes[i].distance, planes[i].distance, 0.01f) << what;
        // Selectors follow the signs of the components that aren't zero.
        const float n[3] = {planes[i].normal.x, planes[i].normal.y, planes[i].normal.z};
        for (int k = 0; k < 3; ++k) {
            // The expected zeros are left out because the computed component may be a tiny value
            // of either sign, which would make its selector unpredictable.
            if (n[k] != 0.0f) {
                EXPECT_EQ(c->planes[i].selectors[k], n[k] > 0 ? 1 : 0) << what << " axis " << k;
            }
        }
    }
}

TEST_F(CameraTest, FrustumPlanesFollowTheFrame) {
    // Looking along -x from (150, 120, 130), with a 2 x 1 window, near 1
    // and far 20: the right axis is +z.
    BaCamera* c = camera({150, 120, 130}, {-1, 0, 0}, 20.0f);
    BaCameraSetNearClipPlane(c, 1.0f);
    BaCameraSetViewWindow(c, 2.0f, 1.0f);
    ASSERT_EQ(BaCameraSync(c), 1);

    // One letter for each plane index, far and near first, then left, top, right and bottom. The
    // loop below appends letters in index order, so the expected strings must keep this order too.
    const char* kNames = "FNLTRB";
    struct Point {
        BaVector at;
        std::string outside;  // planes the point lies outside of
    };
    // The points sit just inside or just outside an edge, so a wrong slope or a flipped normal
    // changes the string. The last one is 25 ahead, 27 up and 55 to the right: past far 20, above
    // 25 x 1 and beyond 25 x 2, hence "FTR".
    const Point points[] = {
        {{140, 120, 130}, ""},                   // 10 ahead
        {{129, 120, 130}, "F"},                  // past the far plane
        {{149.5f, 120, 130}, "N"},               // nearer than near
        {{160, 120, 130}, "NLTRB"},              // behind the camera
        {{140, 120, 149.9f}, ""},                // right edge: z = 2 x distance
        {{140, 120, 150.1f}, "R"},
        {{140, 120, 110.1f}, ""},
        {{140, 120, 109.9f}, "L"},
        {{140, 129.9f, 130}, ""},                // top edge: y = distance
        {{140, 130.1f, 130}, "T"},
        {{140, 109.9f, 130}, "B"},
        {{125, 147, 185}, "FTR"},
    };
    for (const Point& p : points) {
        std::string out;
        for (int i = 0; i < 6; ++i)
            if (outside(c->planes[i], p.at) > 0) out += kNames[i];
        EXPECT_EQ(out, p.outside) << p.at.x << ", " << p.at.y << ", " << p.at.z;
    }
    expectVector(c->planes[baFRUSTUMFAR].normal, {-1, 0, 0}, 1e-6f, "far");
    // The far plane stands at x = 150 - 20 = 130. Its normal is -x, so the distance comes out as
    // -130.
    EXPECT_FLOAT_EQ(c->planes[baFRUSTUMFAR].distance, -130.0f);
}

TEST_F(CameraTest, ViewMatrixMapsAsThePipelineProjects) {
    // A camera turned about y and tilted, with a 1.33 x 1 window.
    const BaVector at{0.6f, 0.0f, 0.8f};
    const BaVector up{0.0f, 1.0f, 0.0f};
    BaCamera* c = camera({120, 140, 160}, at, 50.0f, up);
    BaCameraSetViewWindow(c, 1.33f, 1.0f);
    ASSERT_EQ(BaCameraSync(c), 1);
    EXPECT_EQ(c->viewMatrix.changed, 1);

    // The pipeline builds its own projection from the same window and frame. Culling and drawing
    // would disagree about what is in view if the two matrices drifted apart, so the same points
    // must map alike through both.
    BaPipelineCamera pipeline;
    BaPipelineCameraInit(&pipeline);
    pipeline.reciprocalWindowWidth = c->reciprocalWindowWidth;
    pipeline.reciprocalWindowHeight = c->reciprocalWindowHeight;
    BaPipelineCameraSetViewMatrix(&pipeline, BaFrameGetWorldMatrix(BaCameraGetFrame(c)));

    // The points lie off the axis at various distances, so errors in scale, in rotation and in the
    // offset all show up.
    const BaVector points[] = {{126, 140, 168}, {130, 150, 170}, {100, 120, 200}, {150, 141, 180}, {121, 139, 161}};
    for (const BaVector& p : points) {
        BaVector mine = p, theirs = p;
        BaMatrixTransformPoint(&mine, &c->viewMatrix);
        BaMatrixTransformPoint(&theirs, &pipeline.projection);
        expectVector(mine, theirs, 1e-3f, "point");
    }

    // Straight ahead at distance 10: the middle of the view.
    BaVector ahead{126, 140, 168};
    BaMatrixTransformPoint(&ahead, &c->viewMatrix);
    // The transformed z is the distance along the view direction: (6 x 0.6) + (8 x 0.8) = 10.
    // Dividing x and y by it gives window coordinates from 0 to 1, with 0.5 in the middle.
    EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);
    EXPECT_NEAR(ahead.x / ahead.z, 0.5f, 1e-5f);
    EXPECT_NEAR(ahead.y / ahead.z, 0.5f, 1e-5f);
    // Up by the window's half height at that distance: the top edge.
    BaVector top{126, 150, 168};
    BaMatrixTransformPoint(&top, &c->viewMatrix);
    // The y coordinate grows downwards, so the top edge is 0. With a window height of 1 the half
    // height at distance 10 is 10, which takes y from 140 to 150.
    EXPECT_NEAR(top.y / top.z, 0.0f, 1e-5f);
}

// ---------------------------------------------------------------- visible sectors

TEST_F(CameraTest, VisibleSectorsFromCameraPlacements) {
    struct Placement {
        const char* what;
        BaVector position;
        BaVector at;
        float farClip;
        float window;
        std::string sectors;  // list order: far sectors first
    };
    // Digits name the slabs, in list order. The short view from z = 120 with far 40 ends at 160
    // and so reaches slabs 0 and 1, listed "10". The view across, with window 0.1 and far 100,
    // spans z 165 to 185 at its widest and stays within slab 1.
    const Placement placements[] = {
        {"inside, looking down the slabs", {200, 200, 120}, {0, 0, 1}, 200, 1, "3210"},
        {"inside, looking back up", {200, 200, 280}, {0, 0, -1}, 200, 1, "0123"},
        {"near the edge, the box reaching below 0", {200, 200, 120}, {0, 0, -1}, 200, 1, "0"},
        {"a short view", {200, 200, 120}, {0, 0, 1}, 40, 1, "10"},
        {"looking across one slab", {200, 200, 175}, {1, 0, 0}, 100, 0.1f, "1"},
        {"outside, the far plane touching a slab", {200, 200, 50}, {0, 0, 1}, 100, 1, "0"},
        {"outside, looking away", {200, 200, 50}, {0, 0, -1}, 40, 1, ""},
        {"on a split plane: the far side is the above one", {200, 200, 200}, {1, 0, 0}, 50, 1, "21"},
    };
    BaWorld* w = slabWorld();
    for (const Placement& p : placements) {
        // A new camera is made for each row while the earlier ones stay in the world, so a list
        // must depend on its own camera alone.
        BaCamera* c = camera(p.position, p.at, p.farClip);
        BaCameraSetViewWindow(c, p.window, p.window);
        ASSERT_EQ(BaWorldAddCamera(w, c), 1);
        // Adding the camera does not have to fill the list by itself. The frame update syncs the
        // camera, and the sectors are read after that.
        BaFrameUpdateDirty();
        EXPECT_EQ(visible(c), p.sectors) << p.what;
    }

    // Out of the world the list is empty, and a moved camera in no world
    // collects nothing.
    BaCamera* c = cameras.front();
    ASSERT_EQ(BaWorldRemoveCamera(c), 1);
    EXPECT_EQ(c->object.world, nullptr);
    EXPECT_EQ(c->visible.count, 0);
    // The frame is dirtied again on purpose: the update syncs cameras that are in a world, so this
    // one must keep its empty list.
    BaFrameMarkDirty(BaCameraGetFrame(c));
    BaFrameUpdateDirty();
    EXPECT_EQ(c->visible.count, 0);
}

TEST_F(CameraTest, MovingTheFrameRefillsTheList) {
    BaWorld* w = slabWorld();
    BaCamera* c = camera({200, 200, 120}, {0, 0, 1}, 40);
    BaWorldAddCamera(w, c);
    BaFrameUpdateDirty();
    ASSERT_EQ(visible(c), "10");
    // At z = 260 with far 40 the view covers 260 to 300, which lies in the last slab. Slabs 1 and
    // 0 from the first fill must be gone, not added to.
    place(BaCameraGetFrame(c), {200, 200, 260}, {0, 0, 1});
    BaFrameUpdateDirty();
    EXPECT_EQ(visible(c), "3");
}

// A tree of `count` strips along x from `low`, each 1 wide, balanced.
BaWorldNode* strips(float low, int count, std::vector<BaWorldSector*>& out) {
    // Splits the range in half until one strip is left. For 128 strips from x = 100 the root plane
    // is at 164 with 64 strips on either side, and a leaf is reached after seven planes. The
    // leaves are also appended to `out`, from low x to high.
    if (count == 1) {
        BaWorldSector* s = _baWorldSectorCreate();
        s->box = {{low + 1, 300, 300}, {low, 100, 100}};
        out.push_back(s);
        return &s->node;
    }
    const int half = count / 2;
    BaWorldNode* below = strips(low, half, out);
    // The upper half takes count - half, so an odd count loses no strip: 5 splits into 2 and 3.
    BaWorldNode* above = strips(low + half, count - half, out);
    return &_baWorldPlaneCreate(baWORLDNODEX, low + half, below, above)->node;
}

// The first capacity is 100, so 128 sectors overflow it once and the list grows to 150. The
// sectors stored before the growth must still be there.
TEST_F(CameraTest, ListGrowsByFiftyWhenFull) {
    BaWorld* w = world();
    std::vector<BaWorldSector*> made;
    ASSERT_EQ(_baWorldSetRoot(w, strips(100, 128, made)), 1);
    BaCamera* c = camera({164, 200, 50}, {0, 0, 1}, 500);
    // At the near side of the strips, z = 100, the view is 50 deep and 50 x 10 = 500 wide to
    // either side, which covers x from 100 to 228 with room to spare.
    BaCameraSetViewWindow(c, 10, 10);
    BaWorldAddCamera(w, c);
    BaFrameUpdateDirty();
    EXPECT_EQ(c->visible.count, 128);
    EXPECT_EQ(c->visible.capacity, 150);
    // Every strip once.
    std::vector<BaWorldSector*> seen(c->visible.sectors, c->visible.sectors + c->visible.count);
    // The list follows the tree and the camera's place, while `made` follows x. Sorting both
    // leaves the order out of it, and a sector that is missing or listed twice still shows.
    std::sort(seen.begin(), seen.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(seen, made);
}

// ---------------------------------------------------------------- cmra chunk

struct CameraChunkTest : CameraFixture {
    // A camera with a 1.25 x 0.5 window, near 0.25, far 72, on a frame at
    // (10, 20, 30) turned to look along +x.
    BaCamera* sample() {
        // The values differ from the defaults and from one another, so a field that is swapped or
        // not read on the way back is noticed.
        BaCamera* c = camera({10, 20, 30}, {1, 0, 0}, 72.0f);
        BaCameraSetViewWindow(c, 1.25f, 0.5f);
        BaCameraSetNearClipPlane(c, 0.25f);
        return c;
    }

    // Returns null when the chunk is refused. A camera that was made goes into the fixture's lists
    // together with its frame, which the reader creates and which does not go away with the
    // camera.
    BaCamera* read(const worldtest::Bytes& bytes) {
        BaCamera* c = nullptr;
        if (!readChunk(bytes, baCHUNKCAMERA, &c)) return nullptr;
        if (c) {
            cameras.push_back(c);
            frames.push_back(BaCameraGetFrame(c));
        }
        return c;
    }
};

TEST_F(CameraChunkTest, RoundTrip) {
    BaCamera* c = sample();
    // The size counts the headers of 8 bytes: 8 for the camera, 8 + 20 for the record and 8 + 76
    // for the matrix make 120. The length stored at offset 4 leaves out the camera's own header,
    // hence 112.
    ASSERT_EQ(BaChunkGetSize(baCHUNKCAMERA, c, 0), 120u);
    int ok = 0;
    const worldtest::Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCAMERA, c, 0); }, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(bytes.size(), 120u);
    EXPECT_EQ(get32(bytes, 0), uint32_t(baCHUNKCAMERA));
    EXPECT_EQ(get32(bytes, 4), 112u);
    EXPECT_EQ(get32(bytes, 8), uint32_t(baCHUNKSTRUCT));
    EXPECT_EQ(get32(bytes, 12), 20u);
    EXPECT_EQ(BaChunkGetFloat(bytes.data(), 16), 1.25f);
    EXPECT_EQ(BaChunkGetFloat(bytes.data(), 20), 0.5f);
    EXPECT_EQ(BaChunkGetFloat(bytes.data(), 24), 0.25f);
    EXPECT_EQ(BaChunkGetFloat(bytes.data(), 28), 72.0f);
    EXPECT_EQ(get32(bytes, 36), uint32_t(baCHUNKMATRIX));
    EXPECT_EQ(get32(bytes, 40), 76u);

    BaCamera* back = read(bytes);
    ASSERT_NE(back, nullptr);
    float w, h;
    BaCameraGetViewWindow(back, &w, &h);
    EXPECT_EQ(w, 1.25f);
    EXPECT_EQ(h, 0.5f);
    EXPECT_EQ(BaCameraGetNearClipPlane(back), 0.25f);
    EXPECT_EQ(BaCameraGetFarClipPlane(back), 72.0f);
    BaFrame* f = BaCameraGetFrame(back);
    ASSERT_NE(f, nullptr);
    // The reader must build a frame of its own. Sharing the source's would tie the two cameras'
    // movements together.
    EXPECT_NE(f, BaCameraGetFrame(c));
    EXPECT_EQ(BaFrameGetFirstObject(f), &back->object);
    EXPECT_TRUE(f->flags & baFRAMEQUEUED) << "the new frame is marked dirty";
    EXPECT_EQ(f->modelling.changed, 1);
    EXPECT_EQ(f->modelling.identity, 0);
    // The chunk holds the frame's world matrix, which becomes the modelling matrix of the new
    // frame. The tolerance is 0 because floats are stored bit for bit.
    const BaMatrix* source = BaFrameGetWorldMatrix(BaCameraGetFrame(c));
    expectVector(f->modelling.right, source->right, 0, "right");
    expectVector(f->modelling.up, source->up, 0, "up");
    expectVector(f->modelling.at, source->at, 0, "at");
    expectVector(f->modelling.pos, source->pos, 0, "pos");

    // Written again, the same bytes.
    const worldtest::Bytes again = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCAMERA, back, 0); });
    // Comparing all the bytes also covers the word at offset 32, which no check above looks at.
    EXPECT_EQ(again, bytes);
}

TEST_F(CameraChunkTest, BadBodiesAreRefusedWithNothingMade) {
    BaCamera* c = sample();
    const worldtest::Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCAMERA, c, 0); });
    ASSERT_EQ(bytes.size(), 120u);
    // Counted after the sample was made, so its camera and frame belong to the starting numbers
    // and a refused read must bring the pools back to exactly these.
    const int camerasBefore = worldtest::inUse(_bagCameraPool);
    const int framesBefore = worldtest::inUse(_bagFramePool);

    // Cut short anywhere.
    for (size_t cut = 8; cut < bytes.size(); ++cut) {
        worldtest::Bytes shorter(bytes.begin(), bytes.begin() + cut);
        // First the length is lowered to fit the cut, so the body ends early by its own account.
        // The second try keeps 112, so the stream runs out before the body does. The cut starts at
        // 8 to leave the camera's header whole.
        BaChunkSetU32(shorter.data(), 4, uint32_t(cut - 8));
        EXPECT_EQ(read(shorter), nullptr) << cut;
        shorter = worldtest::Bytes(bytes.begin(), bytes.begin() + cut);
        EXPECT_EQ(read(shorter), nullptr) << cut << ", the header's length kept";
    }
    // A matrix chunk that claims more than the camera's body holds.
    worldtest::Bytes longer = bytes;
    // The matrix claims 77 bytes where the body has 76 left. The 4 bytes added behind it are there
    // to be read, so the refusal has to come from the body's length and not from the end of the
    // stream.
    set32(longer, 40, 77);
    longer.insert(longer.end(), 4, 0);
    EXPECT_EQ(read(longer), nullptr);
    // No matrix chunk at all.
    worldtest::Bytes noMatrix(bytes.begin(), bytes.begin() + 36);
    // What is left is the record alone, 8 + 20 = 28 bytes.
    set32(noMatrix, 4, 28);
    EXPECT_EQ(read(noMatrix), nullptr);

    EXPECT_EQ(worldtest::inUse(_bagCameraPool), camerasBefore);
    EXPECT_EQ(worldtest::inUse(_bagFramePool), framesBefore);
}

TEST_F(CameraChunkTest, OtherChunksInTheBodyAreSkipped) {
    BaCamera* c = sample();
    worldtest::Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCAMERA, c, 0); });
    // A mark chunk between the record and the matrix, and 4 surplus bytes
    // at the end of the body.
    worldtest::Bytes mark(8, 0);
    BaChunkSetU32(mark.data(), 0, baCHUNKMARK);
    bytes.insert(bytes.begin() + 36, mark.begin(), mark.end());
    bytes.insert(bytes.end(), 4, 0xEE);
    // The outer length has to take in the additions, 112 + 8 + 4 = 124, or the reader would stop
    // before the matrix is complete.
    set32(bytes, 4, uint32_t(bytes.size() - 8));
    BaCamera* back = read(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BaCameraGetFarClipPlane(back), 72.0f);
    EXPECT_EQ(BaCameraGetFrame(back)->modelling.pos.x, 10.0f);
}

TEST_F(CameraChunkTest, CameraWithoutFrameIsNotWritten) {
    BaCamera* c = BaCameraCreate();
    ASSERT_NE(c, nullptr);
    cameras.push_back(c);
    EXPECT_EQ(BaChunkGetSize(baCHUNKCAMERA, c, 0), 0u);
    // Starts at 1 so that the 0 below can only come from the write. Nothing may reach the stream
    // either, since a lone header would spoil whatever follows it.
    int ok = 1;
    const worldtest::Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCAMERA, c, 0); }, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
