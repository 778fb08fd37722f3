/*
 * Runs the camera update against a hand-built world of four slabs and checks what gets drawn, in
 * which order, and which calls reach the device. The render callbacks are plain functions, so they
 * find the running test through a static pointer and append to its log and its list of drawn
 * atomics, which the test bodies then compare with the expected order. The hooks for deferred
 * atomics and the instance cache write to namespace-scope vectors instead, and their tests clear
 * these first. Drawing happens between a begin-render and an end-render of the same camera, and
 * each begin that succeeds starts a new frame number, which decides whether an atomic may be drawn
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/cameras/testing/camera_fixture.h"
#include "engine/lights/lights.h"
#include "engine/memory/testing/poisoning.h"
#include "engine/pipeline/pipeline.h"

namespace {

using cameratest::CameraFixture;

struct RenderTest : CameraFixture {
    // The callbacks get no user pointer, so this is their way to the test's members. It is set
    // from SetUp to TearDown; a callback run outside that span would go through null.
    static RenderTest* current;

    void SetUp() override {
        CameraFixture::SetUp();
        current = this;
        drawnAtomics.clear();
        log.clear();
    }

    void TearDown() override {
        current = nullptr;
        CameraFixture::TearDown();
    }

    // Sectors as drawn: slab number, message, and 'L' for every light
    // source active while it is drawn.
    static int recordSector(int32_t message, BaWorldSector* sector) {
        // Slab 1 drawn with message 1 under two active lights gives "1:1LL".
        std::string entry = current->slabName(sector) + ":" + std::to_string(message);
        BaLightSource* head = BaPipelineGetContext()->lights;
        // The active lights form a ring, so the walk ends when the next one is the head again. A
        // null head means no light and adds nothing.
        for (BaLightSource* s = head; s; s = s->activeNext == head ? nullptr : s->activeNext) entry += "L";
        current->log.push_back(entry);
        return 0;
    }

    static int recordAtomic(int32_t message, BaAtomic* atomic) {
        // Other messages are dropped, so the list gets one entry for each first or instanced draw
        // and its order is the draw order.
        if (message == baDRAWFIRST || message == baDRAWINSTANCED) current->drawnAtomics.push_back(atomic);
        return 0;
    }

    // A camera in the slab world looking along the slabs.
    BaCamera* slabCamera(BaWorld* w, BaVector position, BaVector at, float farClip = 200) {
        // With the default far clip of 200, a camera at z = 120 looking up z reaches 320, past the
        // last slab's end at 300.
        BaCamera* c = camera(position, at, farClip);
        EXPECT_EQ(BaWorldAddCamera(w, c), 1);
        EXPECT_EQ(BaWorldSetRenderCallback(w, recordSector), 1);
        return c;
    }

    BaAtomic* drawnAtomic(BaVector position, float radius, uint8_t mode, uint8_t flags = 5) {
        BaAtomic* atomic = atomicAt(position, radius, mode, flags);
        BaAtomicSetRenderCallback(atomic, recordAtomic);
        return atomic;
    }

    // One camera update drawing the world.
    void renderFrame(BaCamera* c) {
        // A failed ASSERT leaves this helper but not the test that called it, so the world is not
        // rendered outside an update while the test's later checks still run.
        ASSERT_EQ(BaCameraBeginRender(c), 1);
        EXPECT_EQ(BaCameraRenderWorld(c), 1);
        EXPECT_EQ(BaCameraEndRender(c), &raster);
    }

    std::vector<std::string> log;
    std::vector<BaAtomic*> drawnAtomics;
    int marker = 0;
};

RenderTest* RenderTest::current = nullptr;

using Log = std::vector<std::string>;

// ---------------------------------------------------------------- updates

TEST_F(RenderTest, BeginRenderMakesTheCameraCurrent) {
    BaWorld* w = slabWorld();
    // From z = 120 with a far clip of 10 the view ends at 130, inside slab 0. The move to 160
    // below puts its end at 170, inside slab 1, so the visible list tells the old place from the
    // new one.
    BaCamera* c = slabCamera(w, {200, 200, 120}, {0, 0, 1}, 10);
    BaCameraSetNearClipPlane(c, 1.0f);
    BaFrameUpdateDirty();
    // Moved after the last update: begin-render brings it up to date.
    place(BaCameraGetFrame(c), {200, 200, 160}, {0, 0, 1});
    const uint32_t counter = _bagFrameCounter;
    // Drops the calls made by the set-up, so the counts below cover begin-render alone.
    device.clear();

    ASSERT_EQ(BaCameraBeginRender(c), 1);
    EXPECT_EQ(_bagFrameCounter, counter + 1);
    const BaCameraRenderState* state = _baCameraGetRenderState();
    EXPECT_EQ(BaCameraGetCurrent(), c);
    EXPECT_EQ(state->world, w);
    EXPECT_EQ(state->width, 640.0f);
    EXPECT_EQ(state->height, 480.0f);
    EXPECT_EQ(state->nearClip, 1.0f);
    EXPECT_EQ(state->farClip, 10.0f);
    // With near 1 and far 10 these match far / (far - near) = 10/9 and -near / (far - near) =
    // -1/9, which add up to 1.
    EXPECT_NEAR(state->depthScale, 1.1111111f, 1e-5f);
    EXPECT_NEAR(state->depthOffset, -0.1111111f, 1e-5f);
    EXPECT_EQ(state->position.z, 160.0f);
    EXPECT_EQ(visible(c), "1") << "synced by the update inside begin-render";
    EXPECT_EQ(std::memcmp(&BaCameraGetCurrentViewMatrix()->right, &c->viewMatrix.right, 48), 0);
    EXPECT_EQ(BaCameraGetCurrentViewMatrix()->changed, 1);
    // The target, then the device's begin.
    ASSERT_EQ(device.calls().size(), 2u);
    EXPECT_EQ(device.calls()[0].code, baDEVICEFNRASTERSETTARGET);
    EXPECT_EQ(device.calls()[0].b, &raster);
    EXPECT_EQ(device.calls()[1].code, baDEVICEFNCAMERABEGINRENDER);
    EXPECT_EQ(device.calls()[1].b, c);

    // Ending undoes the begin in reverse order: the device's end comes first, while the camera's
    // raster is still the target, and then the earlier target is set again.
    device.clear();
    EXPECT_EQ(BaCameraEndRender(c), &raster);
    ASSERT_EQ(device.calls().size(), 2u);
    EXPECT_EQ(device.calls()[0].code, baDEVICEFNCAMERAENDRENDER);
    EXPECT_EQ(device.calls()[0].b, c);
    EXPECT_EQ(device.calls()[1].code, baDEVICEFNRASTERSETTARGET);
    EXPECT_NE(device.calls()[1].b, &raster) << "back to the target below";
}

TEST_F(RenderTest, RefusedTargetBeginsNothing) {
    BaWorld* w = slabWorld();
    BaCamera* c = slabCamera(w, {200, 200, 120}, {0, 0, 1});
    BaCamera* other = camera({200, 200, 120}, {0, 0, 1});
    // A complete update of another camera makes it the current one, so the checks at the end can
    // show that a refused begin leaves the current camera alone.
    ASSERT_EQ(BaCameraBeginRender(other), 1);
    BaCameraEndRender(other);
    const uint32_t counter = _bagFrameCounter;

    // Three causes are tried: a device that takes no target, a camera without a raster and a
    // camera without a frame.
    acceptTarget = false;
    EXPECT_EQ(BaCameraBeginRender(c), 0);
    BaCameraSetRaster(other, nullptr);
    EXPECT_EQ(BaCameraBeginRender(other), 0);
    BaCamera* frameless = BaCameraCreate();
    // In the fixture's list, TearDown destroys it with the rest.
    cameras.push_back(frameless);
    BaCameraSetRaster(frameless, &raster);
    // The device takes targets again here, so the missing frame is what makes the next begin fail.
    acceptTarget = true;
    EXPECT_EQ(BaCameraBeginRender(frameless), 0);

    EXPECT_EQ(_bagFrameCounter, counter);
    EXPECT_EQ(BaCameraGetCurrent(), other);
    // The one call is the successful begin of the other camera at the top.
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNCAMERABEGINRENDER), 1);
    EXPECT_EQ(BaRasterPopTarget(), nullptr) << "nothing was left pushed";
}

TEST_F(RenderTest, PipelineTakesTheCamera) {
    BaCamera* c = camera({200, 200, 120}, {0, 0, 1}, 72);
    BaCameraSetNearClipPlane(c, 0.5f);
    BaCameraSetViewWindow(c, 1.25f, 0.5f);
    device.clear();
    EXPECT_EQ(BaPipelineBeginUpdate(c), 1);
    EXPECT_EQ(device.count(kvtest::CallKind::SceneBegin, 0), 1);
    const BaPipelineCamera* pipeline = BaPipelineGetCamera();
    EXPECT_EQ(pipeline->settings.width, 640.0f);
    EXPECT_EQ(pipeline->settings.height, 480.0f);
    EXPECT_EQ(pipeline->settings.nearClip, 0.5f);
    EXPECT_EQ(pipeline->settings.farClip, 72.0f);
    // The window is stored as reciprocals: 1 / 1.25 = 0.8 and 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(pipeline->reciprocalWindowWidth, 0.8f);
    EXPECT_FLOAT_EQ(pipeline->reciprocalWindowHeight, 2.0f);
    EXPECT_EQ(pipeline->position.z, 120.0f);
    // These compare addresses: the getters hand out the pipeline camera's own members, not copies.
    EXPECT_EQ(BaPipelineGetViewSettings(), &pipeline->settings);
    EXPECT_EQ(BaPipelineGetTransform(), &pipeline->view);

    BaCameraSetRaster(c, nullptr);
    device.clear();
    // Without a raster the update is refused before the device is told to begin a scene.
    EXPECT_EQ(BaPipelineBeginUpdate(c), 0);
    EXPECT_EQ(device.count(kvtest::CallKind::SceneBegin, 0), 0);
}

// ---------------------------------------------------------------- world render

TEST_F(RenderTest, SectorsAreDrawnNearestFirstWithTheirLights) {
    BaWorld* w = slabWorld();
    // Non-null instance data is what turns the slab's message from 1 into 2; the value it points
    // to plays no part in this test.
    slabs[2]->instanceData = &marker;  // drawn with message 2

    // A point light reaching slab 1 only.
    BaLightSource source{};
    BaLightSourceInitPoint(&source);
    BaLight* l = light(&source);
    BaFrame* lightFrame = frameLooking({200, 200, 175}, {0, 0, 1});
    // The source refers to the frame's matrix by pointer, so it takes its place from the light's
    // frame.
    source.matrix = BaFrameGetWorldMatrix(lightFrame);
    // At z = 175 a radius of 10 covers 165 to 185, well within slab 1, which runs from 150 to 200.
    l->radius = 10;
    BaLightSetFrame(l, lightFrame);
    ASSERT_EQ(BaWorldAddLight(w, l), 1);

    BaCamera* forward = slabCamera(w, {200, 200, 120}, {0, 0, 1});
    renderFrame(forward);
    EXPECT_EQ(log, (Log{"0:1", "1:1L", "2:2", "3:1"}));
    EXPECT_EQ(source.active, 0u) << "switched off after its sector";
    EXPECT_EQ(BaPipelineGetContext()->lights, nullptr);

    log.clear();
    // From z = 280 looking down z the same far clip reaches 80, so all four slabs are drawn again,
    // now from slab 3 to slab 0.
    BaCamera* back = slabCamera(w, {200, 200, 280}, {0, 0, -1});
    renderFrame(back);
    EXPECT_EQ(log, (Log{"3:1", "2:2", "1:1L", "0:1"}));

    // A source the game switched on stays on around other sectors.
    log.clear();
    BaLightSource sun{};
    BaLightSourceInitDirectional(&sun);
    // Added by hand, this source is in the ring before the first sector, so each entry gains one
    // "L" and slab 1, with its own light, shows two.
    BaPipelineAddLightSource(&sun);
    renderFrame(forward);
    EXPECT_EQ(log, (Log{"0:1L", "1:1LL", "2:2L", "3:1L"}));
    // The source is a local variable linked into the pipeline's ring, so it has to be taken out
    // before it goes out of scope.
    BaPipelineRemoveLightSource(&sun);
    slabs[2]->instanceData = nullptr;
}

TEST_F(RenderTest, AtomicsAreDrawnOncePerFrameAfterTheirSector) {
    BaWorld* w = slabWorld();
    // The box of the first atomic spans z from 115 to 235, so three slabs link it. The frame
    // number stamped on it at its first draw, in slab 0, keeps slabs 1 and 2 from drawing it
    // again.
    BaCamera* c = slabCamera(w, {200, 200, 120}, {0, 0, 1});
    // Linked into slabs 0, 1 and 2.
    BaAtomic* wide = drawnAtomic({200, 200, 175}, 60, baATOMICLINKBOX);
    // In slab 0 beside it, but not kept for collisions: after it.
    BaAtomic* plain = drawnAtomic({200, 200, 140}, 1, baATOMICLINKPOINT, baATOMICDRAWN);
    // In slab 1: after everything of slab 0.
    BaAtomic* solid = drawnAtomic({200, 200, 160}, 1, baATOMICLINKPOINT);
    // Not drawn by the world render.
    BaAtomic* hidden = drawnAtomic({200, 200, 130}, 1, baATOMICLINKPOINT, baATOMICCOLLISION);
    for (BaAtomic* a : {wide, plain, solid, hidden}) ASSERT_EQ(BaWorldAddClump(w, a->clump), 1);

    renderFrame(c);
    EXPECT_EQ(drawnAtomics, (std::vector<BaAtomic*>{wide, plain, solid}));
    for (BaAtomic* a : {wide, plain, solid}) EXPECT_EQ(a->renderStamp, _bagFrameCounter);
    EXPECT_NE(hidden->renderStamp, _bagFrameCounter);

    drawnAtomics.clear();
    renderFrame(c);
    EXPECT_EQ(drawnAtomics, (std::vector<BaAtomic*>{wide, plain, solid})) << "once more in the next frame";
}

TEST_F(RenderTest, AtomicSphereAgainstTheFarPlane) {
    // Far plane at z = 130.
    BaCamera* c = camera({200, 200, 120}, {0, 0, 1}, 10);
    struct Case {
        float z;
        float radius;
        bool drawn;
    };
    const Case cases[] = {
        {125, 1, true},   // inside
        {133, 5, true},   // beyond by 3, radius 5
        {136, 5, false},  // beyond by 6
        {130, 0, true},   // on the plane
        {119, 0.5f, false},  // behind the camera
        {119, 2, true},      // reaching past the near plane
    };
    // No world takes part here: the clumps are rendered directly, so the outcome depends on the
    // sphere and the camera alone. For the third case 136 - 5 = 131 is still beyond the far plane
    // at 130.
    std::vector<BaAtomic*> atomics;
    for (const Case& k : cases) atomics.push_back(drawnAtomic({200, 200, k.z}, k.radius, baATOMICLINKPOINT));

    ASSERT_EQ(BaCameraBeginRender(c), 1);
    for (size_t i = 0; i < atomics.size(); ++i) {
        drawnAtomics.clear();
        EXPECT_EQ(BaClumpRender(atomics[i]->clump), 1);
        EXPECT_EQ(drawnAtomics.size(), cases[i].drawn ? 1u : 0u) << "z " << cases[i].z << " radius " << cases[i].radius;
        EXPECT_EQ(atomics[i]->renderStamp, _bagFrameCounter) << "stamped either way";
    }
    // Moved within the update: the clump render takes the new place; a
    // stamped atomic waits for the next frame.
    place(atomics[2]->clump->frame, {200, 200, 125}, {0, 0, 1});
    drawnAtomics.clear();
    BaClumpRender(atomics[2]->clump);
    // The stamp from the loop above still equals the frame counter, so the atomic is passed over
    // although its new place is in view.
    EXPECT_TRUE(drawnAtomics.empty());
    BaCameraEndRender(c);

    // A second begin raises the frame counter, which makes the old stamp stale.
    ASSERT_EQ(BaCameraBeginRender(c), 1);
    BaClumpRender(atomics[2]->clump);
    EXPECT_EQ(drawnAtomics, std::vector<BaAtomic*>{atomics[2]});
    BaCameraEndRender(c);
}

// ---------------------------------------------------------------- deferred atomics

std::vector<BaAtomic*> gDeferred;
// The hooks are function pointers, and a lambda converts to one if it captures nothing, so what
// they record is kept at namespace scope.
std::vector<const BaMatrix*> gDeferredModels;

TEST_F(RenderTest, DeferredQueueHoldsTen) {
    gDeferred.clear();
    gDeferredModels.clear();
    BaCameraRenderHooks hooks{};
    hooks.DrawDeferred = [](BaAtomic* atomic) {
        gDeferred.push_back(atomic);
        gDeferredModels.push_back(BaPipelineGetTransform()->model);
    };
    ASSERT_EQ(_baCameraSetRenderHooks(&hooks), 1);

    BaGeometry* g = geometry(1.0f);
    std::vector<BaAtomic*> atomics;
    for (int i = 0; i < 12; ++i) {
        BaAtomic* a = atomicAt({200, 200, 130.0f + i}, 1, baATOMICLINKPOINT);
        // An atomic without geometry still takes a place in the queue but is passed over when the
        // queue is drawn.
        if (i != 2) BaAtomicSetGeometry(a, g);  // the third has none
        atomics.push_back(a);
    }

    // The queue is not owned by the fixture, so each test that uses it starts by emptying it.
    BaDeferredQueueReset();
    // Twelve are offered and ten fit. The last two adds return 0 and leave the queue as it is.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(BaDeferredQueueAdd(atomics[i]), i < 10 ? 1 : 0) << i;
    EXPECT_EQ(BaDeferredQueueGetCount(), 10);
    BaDeferredQueueRender();
    EXPECT_EQ(BaDeferredQueueGetCount(), 0);

    std::vector<BaAtomic*> expected(atomics.begin(), atomics.begin() + 10);
    // Of the ten queued, the one at index 2 has no geometry, which leaves nine draws in the order
    // they were added.
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(gDeferred, expected);
    for (size_t i = 0; i < gDeferred.size(); ++i)
        EXPECT_EQ(gDeferredModels[i], &gDeferred[i]->object.frame->world) << "its frame's world matrix";

    // Reset empties the queue; without the binding the queue only empties.
    BaDeferredQueueAdd(atomics[0]);
    BaDeferredQueueReset();
    EXPECT_EQ(BaDeferredQueueGetCount(), 0);
    _baCameraSetRenderHooks(nullptr);
    gDeferred.clear();
    BaDeferredQueueAdd(atomics[0]);
    BaDeferredQueueRender();
    EXPECT_TRUE(gDeferred.empty());
    EXPECT_EQ(BaDeferredQueueGetCount(), 0);
}

TEST_F(RenderTest, AnAtomicDestroyedWhileQueuedIsNotDrawn) {
    gDeferred.clear();
    BaCameraRenderHooks hooks{};
    hooks.DrawDeferred = [](BaAtomic* atomic) {
        // A record back in the pool is poisoned in the sanitizer build: a
        // read of it here would be reported.
        gDeferred.push_back(atomic);
        EXPECT_NE(atomic->geometry, nullptr);
    };
    ASSERT_EQ(_baCameraSetRenderHooks(&hooks), 1);

    BaGeometry* g = geometry(1.0f);
    std::vector<BaAtomic*> atomics;
    for (int i = 0; i < 4; ++i) {
        BaAtomic* a = atomicAt({200, 200, 130.0f + i}, 1, baATOMICLINKPOINT);
        BaAtomicSetGeometry(a, g);
        atomics.push_back(a);
    }
    BaDeferredQueueReset();
    // The second atomic is queued twice, so the test shows that destroying it removes both
    // entries: five become three, and the others keep their order.
    for (int i : {0, 1, 2, 1, 3}) ASSERT_EQ(BaDeferredQueueAdd(atomics[i]), 1);

    ASSERT_EQ(BaAtomicDestroy(atomics[1]), 1);
    if (kvtest::kPoolPoisoning) {
        // This asks about the address and doesn't read the destroyed record.
        EXPECT_TRUE(kvtest::IsPoisoned(atomics[1]));
    }
    EXPECT_EQ(BaDeferredQueueGetCount(), 3);
    BaDeferredQueueRender();
    EXPECT_EQ(gDeferred, (std::vector<BaAtomic*>{atomics[0], atomics[2], atomics[3]}));
    _baCameraSetRenderHooks(nullptr);
}

// ---------------------------------------------------------------- instance cache

std::vector<std::string> gCache;
// Read by the create hook at each call, so a test can make cache creation fail without changing
// the hooks.
bool gCacheFails = false;

TEST_F(RenderTest, InstanceCacheThroughTheBindingsHooks) {
    gCache.clear();
    gCacheFails = false;
    BaCameraRenderHooks hooks{};
    hooks.CacheCreate = [](uint32_t size) {
        gCache.push_back("create " + std::to_string(size));
        return gCacheFails ? 0 : 1;
    };
    hooks.CacheDestroy = [] { gCache.push_back("destroy"); };
    hooks.CacheNewFrame = [] { gCache.push_back("frame"); };

    // Without the binding the size waits for it.
    EXPECT_EQ(BaSetResources(1048576), 1);
    EXPECT_EQ(_baCameraSetRenderHooks(&hooks), 1);
    EXPECT_EQ(gCache, (Log{"create 1048576"}));

    BaWorld* w = slabWorld();
    BaCamera* c = slabCamera(w, {200, 200, 120}, {0, 0, 1});
    renderFrame(c);
    EXPECT_EQ(gCache, (Log{"create 1048576", "frame"}));
    // The camera pool goes with the module below.
    cameras.clear();
    // The fixture's list was emptied first, so TearDown won't destroy this camera a second time.
    BaCameraDestroy(c);

    // Closing destroys it; opening asks for 512 KB again.
    gCache.clear();
    ASSERT_EQ(BaCameraClose(), 1);
    ASSERT_EQ(BaCameraOpen(), 1);
    // 524288 is 512 * 1024. The earlier request for 1048576 doesn't outlive the close.
    EXPECT_EQ(gCache, (Log{"destroy", "create 524288"}));

    // A cache that can't be made: BaSetResources reports it, and the
    // module does not open.
    gCache.clear();
    gCacheFails = true;
    EXPECT_EQ(BaSetResources(8), 0);
    // The failed create left the module with no cache, so this close sends no destroy.
    BaCameraClose();
    EXPECT_EQ(BaCameraOpen(), 0);
    EXPECT_EQ(BaCameraCreate(), nullptr);
    EXPECT_EQ(gCache, (Log{"create 8", "create 524288"})) << "nothing made, nothing destroyed";

    gCacheFails = false;
    // The module is opened again so that the fixture's TearDown finds it open.
    ASSERT_EQ(BaCameraOpen(), 1);
    gCache.clear();
    // Taking the hooks away while a cache exists sends the destroy through the old hooks first.
    _baCameraSetRenderHooks(nullptr);
    EXPECT_EQ(gCache, (Log{"destroy"}));
}

}  // namespace
