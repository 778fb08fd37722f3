/*
 * Counts the triangles that reach a recording device for shadows cast on a small floor with an
 * open edge. The fixture builds the world, an owner atomic in a clump and a camera. Place() poses
 * owner and camera, and Drawn() marks the owner as drawn, queues its shadow, renders the queue
 * inside a camera update and returns the count. The shadow finds its ground through the owner's
 * clump, so the clump has to be in the world first. A second, smaller suite covers loading the
 * texture.
 */
#include "world/effects/shadows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/worlds/worlds.h"
#include "world/testing/models.h"

namespace {

using kvtest::CallKind;

// A world over 100 - 300 (origin 0) whose one sector holds a floor at
// y = 150 from x 130 to 150 and z 130 to 170: its edge at x = 150 is a
// kerb with nothing beyond.
struct ShadowTest : wtest::ModelFixture {
    BaWorld* world = nullptr;
    BaClump* clump = nullptr;
    BaAtomic* owner = nullptr;
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* raster = nullptr;
    BaRaster* texture = nullptr;
    KvShadowGrid grid{};
    KvShadow shadow{};

    void SetUp() override {
        ModelFixture::SetUp();
        // The upper corner comes first, then the lower one.
        BaBox bounds{{300, 300, 300}, {100, 100, 100}};
        world = BaWorldCreate(&bounds);
        ASSERT_NE(world, nullptr);
        BaMaterial* m = BaMaterialCreate();
        ASSERT_EQ(BaMaterialListAppend(&world->materials, m), 1);
        BaWorldSector* sector = BaWorldNodeSector(world->root);
        // The single sector takes the whole world box, so a ground query anywhere in the world
        // ends in it.
        sector->box = world->box;
        ASSERT_EQ(_baWorldSectorAllocate(world, sector, 4, 2), 1);
        const BaVector corners[4] = {{130, 150, 130}, {130, 150, 170}, {150, 150, 130}, {150, 150, 170}};
        for (int i = 0; i < 4; ++i) sector->vertices[i] = BaWorldVertex{corners[i], {0, 127, 0}, 200};
        // Both triangles wind so that their normal points up: (1 - 0) x (2 - 0) is +z cross +x =
        // +y.
        sector->polygons[0] = BaWorldPolygon{0, {0, 1, 2}};
        sector->polygons[1] = BaWorldPolygon{0, {2, 1, 3}};

        clump = BaClumpCreate();
        clump->frame = BaFrameCreate();
        owner = BaAtomicCreate();
        BaAtomicSetGeometry(owner, wtest::BoxGeometry({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
        // The owner shares the clump's frame, so moving that frame in Place() moves the shadow
        // too.
        _baFrameAttachObject(clump->frame, &owner->object);
        BaClumpAddAtomic(clump, owner);
        ASSERT_EQ(BaWorldAddClump(world, clump), 1);

        camera = BaCameraCreate();
        eye = BaFrameCreate();
        raster = BaRasterCreate(64, 48, 0, baRASTERTYPECAMERA);
        texture = BaRasterCreate(16, 16, 0, baRASTERTYPETEXTURE);
        ASSERT_TRUE(camera && eye && raster && texture);
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, raster);
        BaCameraSetFarClipPlane(camera, 200.0f);
        // Stands in for KvShadowsOpen, so these tests need no picture on disk.
        _kvShadowsSetRaster(texture);
        // The z range is uneven on purpose of the checks: -1.4 behind and 1.2 ahead tell the two
        // ends apart.
        KvShadowGridInit(&grid, -0.7f, 0.7f, -1.4f, 1.2f);
        KvShadowInit(&shadow, owner, &grid);
        KvShadowsQueueReset();
    }
    void TearDown() override {
        KvShadowsQueueReset();
        _kvShadowsSetRaster(nullptr);
        // The pointer may still be the fixture itself, set by a test as a mark, so it is cleared
        // before the atomic is destroyed.
        owner->instanceData = nullptr;
        // The clump leaves the world while both still exist; a test that failed early in SetUp may
        // not have added it.
        if (BaClumpGetWorld(clump)) BaWorldRemoveClump(clump);
        ZrClumpDestroy(clump);
        BaCameraDestroy(camera);
        BaFrameDestroy(eye);
        BaRasterDestroy(raster);
        BaRasterDestroy(texture);
        BaWorldDestroy(world);
        ModelFixture::TearDown();
    }

    // The owner at the place heading along +z; the camera `back` behind
    // and `up` above it, looking at it.
    void Place(BaVector at, float back, float up) {
        // Just the position is written; the axes stay as the new frame had them, which is the
        // heading along +z.
        BaMatrix* m = BaFrameGetMatrix(clump->frame);
        m->pos = at;
        m->identity = 0;
        BaFrameMarkDirty(clump->frame);
        BaMatrix* e = BaFrameGetMatrix(eye);
        const float length = std::sqrt(back * back + up * up);
        // Points the camera at the owner: back 12 and up 9 have length 15, so at = (0, -0.6, 0.8).
        e->at = {0, -up / length, back / length};
        e->right = {1, 0, 0};
        e->up = {0, back / length, up / length};
        e->pos = {at.x, at.y + up, at.z - back};
        e->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
    }

    // Triangles the device received while the shadows were drawn.
    int Drawn(bool queue = true) {
        // With queue false the shadows a test has queued itself are drawn. The recorder is cleared
        // after the camera has begun, so the count covers the shadows alone.
        EXPECT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        device.recorder().clear();
        if (queue) {
            // Queueing asks just for a pointer that isn't null, so the fixture's own address will
            // do. It is taken away again below, so the next call starts with an owner not drawn.
            owner->instanceData = this;  // drawn
            KvShadowQueueAdd(&shadow);
        }
        KvShadowsRender();
        const int n = device.recorder().count(CallKind::DrawPrimitive, baPRIMITIVETRIANGLELIST);
        BaSceneEnd();
        BaCameraEndRender(camera);
        owner->instanceData = nullptr;
        return n;
    }
};

TEST_F(ShadowTest, WithinFifteenTheGridIsFittedAndBeyondItIsOneFlatQuad) {
    Place({140, 150.5f, 150}, 12.0f, 9.0f);  // exactly 15 away
    // 3 x 3 cells of two triangles. The distance is sqrt(144 + 81) = 15, and the limit itself
    // still counts as near.
    EXPECT_EQ(Drawn(), 18);
    for (const KvShadowVertex& v : grid.vertices) EXPECT_EQ(v.groundFound, 1u);

    // 7 is a value the fitting never writes, so finding it afterwards shows that the flags were
    // not touched.
    for (KvShadowVertex& v : grid.vertices) v.groundFound = 7;
    Place({140, 150.5f, 150}, 12.008f, 9.006f);  // 15.01
    EXPECT_EQ(Drawn(), 2);
    EXPECT_EQ(grid.vertices[5].groundFound, 7u) << "the far shadow queries once, under the owner";
}

TEST_F(ShadowTest, OnAKerbEdgeOnlyTheCellsWithGroundUnderAllCornersAreDrawn) {
    Place({150, 150.5f, 150}, 4.0f, 3.0f);
    // Columns at x 149.3 and 149.77 find the floor, 150.23 and 150.7 do not:
    // the first column of cells, three rows of two triangles.
    EXPECT_EQ(Drawn(), 6);
    // Columns 1 and 2 lie on either side of the edge, in every row.
    for (int32_t i = 0; i < kvSHADOWGRIDSIDE; ++i) {
        EXPECT_EQ(grid.vertices[4 * i + 1].groundFound, 1u);
        EXPECT_EQ(grid.vertices[4 * i + 2].groundFound, 0u);
    }
}

TEST_F(ShadowTest, ABikeMoreThanEightAboveTheGroundCastsNoShadow) {
    // The query ends 8 below the owner, at 150.1, just short of the floor at 150.
    Place({140, 158.1f, 150}, 4.0f, 3.0f);
    EXPECT_EQ(Drawn(), 0) << "near";
    // The camera is now sqrt(400 + 81), about 21.9, away, so the single query of the flat quad is
    // tested.
    Place({140, 158.1f, 150}, 20.0f, 9.0f);
    EXPECT_EQ(Drawn(), 0) << "far";
    // Here the query reaches down to 149.9 and crosses the floor.
    Place({140, 157.9f, 150}, 20.0f, 9.0f);
    EXPECT_EQ(Drawn(), 2) << "just within reach";
}

TEST_F(ShadowTest, AnOwnerLookingStraightUpCastsNothingThatFrame) {
    Place({140, 150.5f, 150}, 20.0f, 9.0f);
    BaMatrix* m = BaFrameGetMatrix(clump->frame);
    // Laid flat, this axis has no length left, so there is no heading to turn the patch by.
    m->at = {0, 1, 0};
    m->up = {0, 0, -1};
    BaFrameMarkDirty(clump->frame);
    EXPECT_EQ(Drawn(), 0);
}

TEST_F(ShadowTest, FortyOfFortyOneQueuedShadowsAreDrawnAndTheStatesPutBack) {
    Place({140, 150.5f, 150}, 20.0f, 9.0f);
    EXPECT_EQ(KvShadowQueueAdd(&shadow), 0) << "an owner not drawn is not queued";
    owner->instanceData = this;
    // The same shadow is queued forty times; the queue does not look for duplicates.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(KvShadowQueueAdd(&shadow), 1) << i;
    EXPECT_EQ(KvShadowQueueAdd(&shadow), 0) << "the forty-first";
    EXPECT_EQ(KvShadowsQueueGetCount(), 40);

    BaDevice* block = BaDeviceGetBlock();
    // Both states are switched on first because the render turns them off; finding 1 afterwards
    // shows they were restored.
    block->RenderStateSet(baRENDERSTATEFOGENABLE, 1);
    block->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
    // The owner is beyond the fitting distance, so each of the forty entries is a flat quad of two
    // triangles.
    EXPECT_EQ(Drawn(false), 80);
    EXPECT_EQ(KvShadowsQueueGetCount(), 0);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEFOGENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZWRITEENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEVERTEXALPHA), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER), reinterpret_cast<intptr_t>(texture));
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATESHADEMODE), 1);

    // A shadow that goes while queued leaves the queue.
    KvShadow other{};
    KvShadowInit(&other, owner, &grid);
    owner->instanceData = this;
    KvShadowQueueAdd(&shadow);
    KvShadowQueueAdd(&other);
    KvShadowDestroy(&other);
    EXPECT_EQ(KvShadowsQueueGetCount(), 1);
    EXPECT_EQ(other.owner, nullptr);
}

TEST_F(ShadowTest, TheGridSpansItsExtentsWithTextureCoordinatesByRowAndColumn) {
    EXPECT_FLOAT_EQ(grid.vertices[0].x, -0.7f);
    EXPECT_FLOAT_EQ(grid.vertices[3].x, 0.7f);
    EXPECT_FLOAT_EQ(grid.vertices[12].z, 1.2f);
    // Vertex 6 is 4 * 1 + 2: row 1, column 2, so u = 2 / 3 and v = 1 / 3.
    EXPECT_FLOAT_EQ(grid.vertices[6].clip.screen.u, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(grid.vertices[6].clip.screen.v, 1.0f / 3.0f);
    EXPECT_EQ(grid.vertices[9].clip.screen.colour, 0x80FFFFFFu);
    EXPECT_EQ(shadow.scaleX, 1.0f);
    EXPECT_EQ(shadow.grid, &grid);
}

}  // namespace

namespace {

using ShadowOpenTest = wtest::ModelFixture;

TEST_F(ShadowOpenTest, OpenReadsTheShadowPictureFromTheCommonFolderAndFailsWithoutIt) {
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    // Made current before the open, so the texture read goes into this dictionary and can be
    // looked up there.
    ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);
    EXPECT_EQ(KvShadowsOpen(), 0) << "no picture yet";
    EXPECT_EQ(_kvShadowsGetRaster(), nullptr);
    BaImage* picture = wtest::PatternImage(8, 8, 1);
    // One picture serves as both the colours and the mask, each under its own name.
    ASSERT_EQ(BaImageWrite(picture, (root + "common/shadow.ras").c_str()), 1);
    ASSERT_EQ(BaImageWrite(picture, (root + "common/shadowm.ras").c_str()), 1);
    BaImageDestroy(picture);
    ASSERT_EQ(KvShadowsOpen(), 1);
    BaTexture* texture = BaTexDictionaryFindTexture(dictionary, "shadow");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->maskName, "shadowm");
    EXPECT_EQ(_kvShadowsGetRaster(), texture->raster);
    // The texture has a dictionary, so the close drops the module's pointers and leaves the
    // texture to be freed with the dictionary below.
    KvShadowsClose();
    EXPECT_EQ(_kvShadowsGetRaster(), nullptr);
    ZrTexDictionaryPop();
    BaTexDictionaryDestroy(dictionary);
}

}  // namespace
