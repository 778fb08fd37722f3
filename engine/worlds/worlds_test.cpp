/*
 * Checks how worlds are created, split into sectors, measured, filled with clumps and drawn, using
 * the public BaWorld calls and the internal _baWorld ones side by side. WorldTest adds to the
 * shared fixture short sector names, a box walk that returns them as one string, and a builder of
 * deep trees. Trees are built detached and belong to a world only once _baWorldSetRoot accepts
 * them, so a refused tree is destroyed by the test that made it. Sector links follow a clump's
 * membership only after BaFrameUpdateDirty, which the clump tests therefore call between adding
 * and checking.
 */
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::WorldFixture;

struct WorldTest : WorldFixture {
    // Compares addresses, not contents. The three known sectors are tried first, so a null
    // argument reads as "null" only while all three are set.
    std::string name(const BaWorldSector* s) const {
        return s == a ? "A" : s == b ? "B" : s == c ? "C" : s ? "?" : "null";
    }

    // The sectors a box reaches, in walk order.
    std::string sectorsInBox(BaWorld* w, BaBox box) {
        struct Walk {
            // The walk takes a plain function and a data pointer, so the lambda cannot capture;
            // the test and the growing string travel through this struct instead.
            const WorldTest* test;
            std::string names;
        } walk{this, ""};
        _baWorldForSectorsInBox(
            w, &box,
            [](BaWorldSector* s, void* data) {
                auto* walk = static_cast<Walk*>(data);
                walk->names += walk->test->name(s);
                // A nonzero answer on each call, so that a box over several sectors yields all
                // their letters.
                return 1;
            },
            &walk);
        return walk.names;
    }

    // A chain of planes on x, each sending points below 1000 to an empty
    // sector and the rest on to the next plane.
    BaWorldNode* planeChain(int planes) {
        // Built from the far end: this sector ends the chain, and each pass puts a new plane on
        // top of what exists. The last plane made is therefore the root. With planes = 2 the root
        // splits at x = 1001, its above child splits at 1000, and there are three sectors in all.
        BaWorldNode* node = &_baWorldSectorCreate()->node;
        for (int i = 0; i < planes; ++i)
            node = &_baWorldPlaneCreate(baWORLDNODEX, 1000.0f + float(i), &_baWorldSectorCreate()->node, node)->node;
        return node;
    }
};

// ---------------------------------------------------------------- creation

TEST_F(WorldTest, CreationPutsTheOriginBelowTheMinimumCorner) {
    // A box lists its maximum corner first. The origin lies 100 below the minimum on each axis, -5
    // - 100 = -105 on x, and the stored box is relative to it: the minimum becomes 100 on every
    // axis and the maximum x becomes 10 + 105 = 115.
    BaWorld* w = world({{10, 20, 30}, {-5, 0, 5}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, baOBJECTWORLD);
    const BaVector* o = BaWorldGetOrigin(w);
    EXPECT_EQ(o->x, -105.0f);
    EXPECT_EQ(o->y, -100.0f);
    EXPECT_EQ(o->z, -95.0f);
    EXPECT_EQ(w->box.maximum.x, 115.0f);
    EXPECT_EQ(w->box.maximum.y, 120.0f);
    EXPECT_EQ(w->box.maximum.z, 125.0f);
    EXPECT_EQ(w->box.minimum.x, 100.0f);
    EXPECT_EQ(w->box.minimum.y, 100.0f);
    EXPECT_EQ(w->box.minimum.z, 100.0f);

    ASSERT_NE(w->root, nullptr);
    ASSERT_TRUE(BaWorldNodeIsSector(w->root));
    BaWorldSector* root = BaWorldNodeSector(w->root);
    EXPECT_EQ(root->box.maximum.z, 125.0f);
    EXPECT_EQ(root->numPolygons, 0);
    EXPECT_EQ(root->polygons, nullptr);
    EXPECT_EQ(root->collisionTree, nullptr);
    EXPECT_EQ(listLength(&root->atomics), 0);
    EXPECT_EQ(BaWorldGetNumClumps(w), 0);
    EXPECT_EQ(BaWorldGetFirstClump(w), nullptr);
    // With no planes, polygons, vertices or materials, only the world's record and that of its
    // single sector count.
    EXPECT_EQ(w->streamSize, baWORLDFILERECORD + baWORLDFILESECTOR);
    EXPECT_EQ(BaWorldFindSector(w, &w->box.minimum), root);
}

TEST_F(WorldTest, TheDeviceAndTheCacheSeeWorldsComeAndGo) {
    // Static so that the captureless lambda below can reach it; it is set to 0 again because a
    // static would keep its count if the test ran twice in one process.
    static int emptied = 0;
    emptied = 0;
    const BaInstanceCacheHooks hooks{nullptr, [] { ++emptied; }};
    _baInstanceCacheSetHooks(&hooks);
    BaWorld* w = world();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNWORLDINSTANCE), 1);
    // The instance call is the last one the device recorded during creation, and it carries the
    // new world.
    EXPECT_EQ(device.calls().back().a, w);

    // The world's materials: one reference each, dropped with the world.
    EXPECT_EQ(BaWorldGetNumMaterials(w), 0);
    BaMaterial* m = BaMaterialCreate();
    ASSERT_NE(m, nullptr);
    // The list is given a reference of its own. The count is then 2, one for this test and one for
    // the world, and falls to 1 when the world goes.
    ASSERT_EQ(BaMaterialListAppend(&w->materials, BaMaterialAddReference(m)), 1);
    EXPECT_EQ(BaWorldGetNumMaterials(w), 1);
    EXPECT_EQ(BaWorldGetMaterial(w, 0), m);
    // With one material the only valid index is 0; an index equal to the count and a negative one
    // both give null.
    EXPECT_EQ(BaWorldGetMaterial(w, 1), nullptr);
    EXPECT_EQ(BaWorldGetMaterial(w, -1), nullptr);
    EXPECT_EQ(m->referenceCount, 2u);

    // The world is destroyed by hand below, so the fixture's list must not go on holding it.
    worlds.clear();
    // Forgets the creation calls, so that the front of the record is the first call the
    // destruction makes.
    device.clear();
    ASSERT_EQ(BaWorldDestroy(w), 1);
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNWORLDUNINSTANCE), 1);
    EXPECT_EQ(device.calls().front().a, w);
    // Counted from before the creation, so making and destroying the world together run the hook
    // exactly once.
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(m->referenceCount, 1u);
    BaMaterialDestroy(m);
}

TEST_F(WorldTest, CreationRefusesBoxesThatAreNoBoxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Ordering alone would not catch these. Every comparison with a NaN is false, and an infinite
    // maximum or a minus infinite minimum is still in the right order, so each needs a test for
    // finite values.
    const BaBox bad[] = {
        {{0, 0, 0}, {1, 0, 0}},      // maximum below minimum
        {{nan, 0, 0}, {0, 0, 0}},    // not a number
        {{inf, 0, 0}, {0, 0, 0}},    // not finite
        {{0, 0, 0}, {0, 0, -inf}},
    };
    for (const BaBox& box : bad) EXPECT_EQ(BaWorldCreate(&box), nullptr);
    EXPECT_EQ(BaWorldCreate(nullptr), nullptr);
}

// ---------------------------------------------------------------- the tree

TEST_F(WorldTest, FindSectorSendsPointsOnAPlaneAbove) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    // The layout behind the cases: a plane at x = 200 with C on its above side, and below it a
    // plane at y = 150 that parts A from B. At (199.99, 150) the point goes below on x, then lies
    // on the y plane and so counts as above, which gives B.
    const struct {
        BaVector point;
        const char* sector;
    } cases[] = {
        {{150, 100, 120}, "A"},
        {{150, 160, 120}, "B"},
        {{250, 100, 120}, "C"},
        {{200, 100, 120}, "C"},            // on the x plane
        {{199.99f, 150, 120}, "B"},        // on the y plane
        {{0, 0, 0}, "A"},
        {{1e30f, 1e30f, 1e30f}, "C"},      // beyond the box still lands in a leaf
    };
    for (const auto& t : cases)
        EXPECT_EQ(name(BaWorldFindSector(w, &t.point)), t.sector)
            << t.point.x << ", " << t.point.y << ", " << t.point.z;

    // A zeroed world has a null root, which must give a null sector and not be followed.
    BaWorld empty{};
    const BaVector p{1, 1, 1};
    EXPECT_EQ(BaWorldFindSector(&empty, &p), nullptr);
}

TEST_F(WorldTest, ForAllSectorsGoesBelowFirstAndDoesNotStopEarly) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    struct Walk {
        WorldTest* test;
        std::string names;
    } walk{this, ""};
    // The callback answers 0 for the first two sectors and 7 for the third, so the 7 that comes
    // out shows that the zeros neither end the walk nor become its result.
    const int result = BaWorldForAllSectors(
        w,
        [](BaWorldSector* s, void* data) {
            auto* walk = static_cast<Walk*>(data);
            walk->names += walk->test->name(s);
            return walk->names.size() == 3 ? 7 : 0;  // 0 does not end the walk
        },
        &walk);
    EXPECT_EQ(walk.names, "ABC");
    EXPECT_EQ(result, 7);
}

TEST_F(WorldTest, BoxesReachTheSectorsOnEachSideTheyOverlap) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    // The cases agree on one rule per plane: a box goes below if its minimum is under the plane,
    // and above if its maximum is over it or its minimum is not under it. From 190 to 200 it stays
    // in A, since 200 is not over 200; a point at 200 has no part under the plane and goes to C. A
    // box below the origin or with a NaN reaches nothing.
    const struct {
        BaBox box;
        const char* sectors;
    } cases[] = {
        {{{190, 140, 120}, {180, 130, 110}}, "A"},
        {{{210, 140, 120}, {190, 130, 110}}, "AC"},    // straddles x
        {{{210, 160, 120}, {190, 140, 110}}, "ABC"},   // straddles both
        {{{200, 140, 120}, {190, 130, 110}}, "A"},     // ends on x = 200 from below
        {{{200, 100, 120}, {200, 100, 120}}, "C"},     // a point on the plane
        {{{210, 100, 120}, {200, 90, 110}}, "C"},      // starts on the plane
        {{{190, 150, 120}, {180, 150, 110}}, "B"},     // flat on y = 150
        {{{10, 10, 10}, {-1, 5, 5}}, ""},              // below the origin
        {{{10, 10, 10}, {5, 5, std::numeric_limits<float>::quiet_NaN()}}, ""},
    };
    for (const auto& t : cases) EXPECT_EQ(sectorsInBox(w, t.box), t.sectors) << t.sectors;
}

TEST_F(WorldTest, TreesDeeperThanTheWalkStackAreRefused) {
    BaWorld* w = world();
    ASSERT_NE(w, nullptr);
    // Exactly at the limit, so this chain must still pass; the one built further down has a single
    // plane more and must fail.
    BaWorldNode* deepest = planeChain(baWORLDMAXDEPTH);
    EXPECT_EQ(_baWorldTreeIsSound(deepest), 1);
    ASSERT_EQ(_baWorldSetRoot(w, deepest), 1);
    // Every walk reaches every sector of the deepest tree it accepts.
    int counted = 0;
    // A chain of n planes has n + 1 sectors: one below each plane and the one at the end.
    BaWorldForAllSectors(w, [](BaWorldSector*, void* n) { return ++*static_cast<int*>(n); }, &counted);
    EXPECT_EQ(counted, baWORLDMAXDEPTH + 1);
    const BaVector far{5000, 1, 1};
    EXPECT_NE(BaWorldFindSector(w, &far), nullptr);

    BaWorldNode* tooDeep = planeChain(baWORLDMAXDEPTH + 1);
    EXPECT_EQ(_baWorldTreeIsSound(tooDeep), 0);
    EXPECT_EQ(_baWorldSetRoot(w, tooDeep), 0);
    // A refused root leaves the world with the tree it had.
    EXPECT_EQ(w->root, deepest);
    // The world never took this tree, so it is still the test's to free.
    _baWorldTreeDestroy(tooDeep);
}

TEST_F(WorldTest, MalformedTreesAreRefused) {
    BaWorld* w = world();
    ASSERT_NE(w, nullptr);
    BaWorldNode* old = w->root;

    // One fault per tree: a split type that is no axis, a missing child and a leaf of unknown
    // type. The loop adds a null root as the fourth.
    BaPlaneNode* badAxis = _baWorldPlaneCreate(12, 1.0f, &_baWorldSectorCreate()->node, &_baWorldSectorCreate()->node);
    BaPlaneNode* missing = _baWorldPlaneCreate(baWORLDNODEY, 1.0f, &_baWorldSectorCreate()->node, nullptr);
    BaWorldSector* oddType = _baWorldSectorCreate();
    oddType->node.type = -2;
    // The cast gives all four entries the same type, without which the braced list would not
    // compile.
    for (BaWorldNode* root : {&badAxis->node, &missing->node, &oddType->node, static_cast<BaWorldNode*>(nullptr)}) {
        EXPECT_EQ(_baWorldTreeIsSound(root), 0);
        EXPECT_EQ(_baWorldSetRoot(w, root), 0);
    }
    EXPECT_EQ(w->root, old);
    // The faults are mended first, so that _baWorldTreeDestroy is handed only well-formed trees.
    missing->above = &_baWorldSectorCreate()->node;
    badAxis->node.type = baWORLDNODEZ;
    oddType->node.type = baWORLDNODESECTOR;
    _baWorldTreeDestroy(&badAxis->node);
    _baWorldTreeDestroy(&missing->node);
    _baWorldTreeDestroy(&oddType->node);
}

TEST_F(WorldTest, BoundingBoxCountsAndStreamSizeCoverEverySector) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    // Filled with -1 beforehand to show that the failing call leaves the box as it was.
    BaBox box{{-1, -1, -1}, {-1, -1, -1}};
    EXPECT_EQ(BaWorldComputeBoundingBox(w, &box), 0);  // no vertex yet
    EXPECT_EQ(box.maximum.x, -1.0f);

    // The counts are vertices, then polygons. The middle sector gets none, so the totals must also
    // cope with an empty sector.
    ASSERT_EQ(_baWorldSectorAllocate(w, a, 2, 1), 1);
    ASSERT_EQ(_baWorldSectorAllocate(w, c, 3, 5), 1);
    a->vertices[0].position = {120, 110, 130};
    a->vertices[1].position = {180, 140, 101};
    c->vertices[0].position = {250, 105, 150};
    c->vertices[1].position = {220, 120, 140};
    c->vertices[2].position = {210, 100, 160};
    // The extremes come from both sectors: the maximum x and z and the minimum y from the second
    // one filled, the others from the first. Looking at one sector alone would fail.
    ASSERT_EQ(BaWorldComputeBoundingBox(w, &box), 1);
    EXPECT_EQ(box.maximum.x, 250.0f);
    EXPECT_EQ(box.maximum.y, 140.0f);
    EXPECT_EQ(box.maximum.z, 160.0f);
    EXPECT_EQ(box.minimum.x, 120.0f);
    EXPECT_EQ(box.minimum.y, 100.0f);
    EXPECT_EQ(box.minimum.z, 101.0f);

    int32_t vertices = -1, polygons = -1;
    // These are the largest counts of a single sector, not sums: 3 vertices and not 2 + 3, 5
    // polygons and not 1 + 5.
    ASSERT_EQ(BaWorldGetMaxSectorCounts(w, &vertices, &polygons), 1);
    EXPECT_EQ(vertices, 3);
    EXPECT_EQ(polygons, 5);

    // 124 + 2 planes + 3 sectors + polygons (4 + 8 each) + vertices.
    uint32_t expected = 124 + 2 * 16 + 3 * 88 + 6 * 12 + 5 * 16;
    // This makes 124 + 32 + 264 + 72 + 80 = 572 bytes.
    EXPECT_EQ(BaWorldStreamSize(w), expected);

    // A collision tree counts its used nodes, rounded up to 4 bytes: a root
    // split (node 1) whose below child (2) splits again reaches node 5.
    uint8_t tree[baWORLDCOLLISIONTREEBYTES] = {};
    // A node takes 3 bytes starting at 3 times its number, and the children of node n are 2n and
    // 2n + 1.
    tree[3 * 1] = 0x80;
    tree[3 * 2] = 0x80;
    // Node 5 is the highest one used, so bytes 0 to 17 count: 18, before the rounding to 4 that
    // only the stream size applies.
    EXPECT_EQ(_baWorldCollisionTreeBytes(tree), 3u * 5 + 3);
    // The sector needs a copy of its own, because the local array is overwritten below while the
    // world still uses this tree.
    a->collisionTree = static_cast<uint8_t*>(BaMemoryAllocate(sizeof tree));
    std::memcpy(a->collisionTree, tree, sizeof tree);
    // The 18 bytes rounded up to a multiple of 4.
    expected += 20;
    EXPECT_EQ(BaWorldStreamSize(w), expected);

    // Every node split: the walk stops at node 127.
    std::memset(tree, 0x80, sizeof tree);
    EXPECT_EQ(_baWorldCollisionTreeBytes(tree), baWORLDCOLLISIONTREEBYTES);
    EXPECT_EQ(_baWorldCollisionTreeBytes(nullptr), 0u);

    // Wide polygon data: 16 bytes per polygon.
    w->flags |= baWORLDFLAGWIDEPOLYGONDATA;
    // Each of the 6 polygons grows from 12 to 16 bytes, so 24 are added.
    EXPECT_EQ(BaWorldStreamSize(w), expected + 6 * 4);
}

TEST_F(WorldTest, SectorArraysKeepToByteIndices) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    // A byte index runs from 0 to 255, so 256 entries are the most a sector can address; 257 is
    // refused for vertices and polygons alike.
    EXPECT_EQ(_baWorldSectorAllocate(w, a, 257, 0), 0);
    EXPECT_EQ(_baWorldSectorAllocate(w, a, 0, 257), 0);
    EXPECT_EQ(_baWorldSectorAllocate(w, a, -1, 0), 0);
    ASSERT_EQ(_baWorldSectorAllocate(w, a, 256, 256), 1);
    EXPECT_EQ(a->numVertices, 256);
    // The polygon data starts directly behind the polygons, which take 4 bytes each.
    EXPECT_EQ(BaWorldSectorPolygonData(a), reinterpret_cast<uint8_t*>(a->polygons) + 256 * 4);
    // Allocating again replaces the earlier arrays, and zero counts leave null pointers, not empty
    // blocks.
    ASSERT_EQ(_baWorldSectorAllocate(w, a, 0, 0), 1);
    EXPECT_EQ(a->vertices, nullptr);
    EXPECT_EQ(a->polygons, nullptr);
}

// ---------------------------------------------------------------- clumps

TEST_F(WorldTest, AddingAndRemovingClumps) {
    BaWorld* w = threeSectorWorld();
    BaWorld* other = world();
    ASSERT_NE(w, nullptr);
    BaAtomic* atomic = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT);
    BaClump* clump = atomic->clump;
    // Works off the frames already waiting, so that the queued flag checked later can only come
    // from adding the clump.
    BaFrameUpdateDirty();

    ASSERT_EQ(BaWorldAddClump(w, clump), 1);
    // A clump is in one world at most: adding it again fails for the same world and for another
    // one.
    EXPECT_EQ(BaWorldAddClump(w, clump), 0);
    EXPECT_EQ(BaWorldAddClump(other, clump), 0);
    EXPECT_EQ(BaClumpGetWorld(clump), w);
    EXPECT_EQ(atomic->object.world, w);
    EXPECT_EQ(BaWorldGetNumClumps(w), 1);
    // The links follow at the next frame update.
    EXPECT_EQ(linkedSectors(atomic), "");
    // Adding only queues the clump's frame; the update then works out the sector links.
    EXPECT_NE(clump->frame->flags & baFRAMEQUEUED, 0);
    BaFrameUpdateDirty();
    EXPECT_EQ(linkedSectors(atomic), "A");

    ASSERT_EQ(BaWorldRemoveClump(clump), 1);
    EXPECT_EQ(BaWorldRemoveClump(clump), 0);
    EXPECT_EQ(BaClumpGetWorld(clump), nullptr);
    EXPECT_EQ(atomic->object.world, nullptr);
    // Removal cuts the links at once, with no frame update in between, and on both sides: the
    // atomic's list and the sector's.
    EXPECT_EQ(linkedSectors(atomic), "");
    EXPECT_EQ(listLength(&a->collisionAtomics), 0);
    EXPECT_EQ(BaWorldGetNumClumps(w), 0);
}

TEST_F(WorldTest, ClumpWalkSurvivesRemovals) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    std::vector<BaClump*> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT)->clump);
        ASSERT_EQ(BaWorldAddClump(w, made.back()), 1);
    }
    // Newest first: 4 3 2 1 0. Removing the clump just returned, and once
    // the clump after it, never loses the walk.
    std::vector<BaClump*> seen;
    // The next clump is asked for after the body has run. The step from made[3] therefore starts
    // at a clump already out of the world and must still find made[2], and the step from made[2]
    // must pass over made[1] and find made[0].
    for (BaClump* c = BaWorldGetFirstClump(w); c; c = BaWorldGetNextClump(w, c)) {
        seen.push_back(c);
        if (c == made[3]) BaWorldRemoveClump(c);
        if (c == made[2]) BaWorldRemoveClump(made[1]);  // the next one
    }
    // made[3] is listed because it was returned before its removal; made[1] was gone before the
    // walk got to it.
    EXPECT_EQ(seen, (std::vector<BaClump*>{made[4], made[3], made[2], made[0]}));
    EXPECT_EQ(BaWorldGetNumClumps(w), 3);

    // A fresh walk sees just the three that remain, in the same order.
    seen.clear();
    for (BaClump* c = BaWorldGetFirstClump(w); c; c = BaWorldGetNextClump(w, c)) seen.push_back(c);
    EXPECT_EQ(seen, (std::vector<BaClump*>{made[4], made[2], made[0]}));
}

TEST_F(WorldTest, DestroyingAWorldTakesItsClumpsOut) {
    BaWorld* w = threeSectorWorld();
    ASSERT_NE(w, nullptr);
    BaAtomic* atomic = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKBOX);
    ASSERT_EQ(BaWorldAddClump(w, atomic->clump), 1);
    BaFrameUpdateDirty();
    ASSERT_EQ(linkedSectors(atomic), "A");
    worlds.clear();
    EXPECT_EQ(BaWorldDestroy(w), 1);
    EXPECT_EQ(BaClumpGetWorld(atomic->clump), nullptr);
    EXPECT_EQ(atomic->object.world, nullptr);
    EXPECT_EQ(listLength(&atomic->sectorLinks), 0);
    // The links must go back to their pool, not merely be cut from the atomic.
    EXPECT_EQ(worldtest::inUse(_bagSectorLinkPool), 0);
}

TEST_F(WorldTest, RenderCallbacksFallBackToTheDefault) {
    BaWorld* w = world();
    ASSERT_NE(w, nullptr);
    BaWorldRenderCallback engineOwn = BaWorldGetDefaultRenderCallback();
    EXPECT_EQ(w->renderCallback, engineOwn);
    EXPECT_EQ(engineOwn(baDRAWFIRST, BaWorldNodeSector(w->root)), 0);

    BaWorldRenderCallback mine = [](int32_t, BaWorldSector*) { return 9; };
    BaWorldSetDefaultRenderCallback(mine);
    BaWorld* later = world();
    // The default is read when a world is created, so changing it does not touch worlds that
    // already exist.
    EXPECT_EQ(later->renderCallback, mine);
    EXPECT_EQ(w->renderCallback, engineOwn);
    EXPECT_EQ(BaWorldSetRenderCallback(w, nullptr), 1);
    // Null selects the default of the moment, which is now the test's callback and not the
    // engine's.
    EXPECT_EQ(w->renderCallback, mine);
    // Null here brings back the engine's own callback, which also keeps this test's default from
    // reaching later tests.
    BaWorldSetDefaultRenderCallback(nullptr);
    EXPECT_EQ(BaWorldGetDefaultRenderCallback(), engineOwn);
}

}  // namespace
