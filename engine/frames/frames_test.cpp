/*
 * Checks the frame hierarchy, the dirty-frame list, cloning and the object sync against positions
 * worked out by hand. Tests run on a fixture that opens memory, maths and frames and closes the
 * last two again, so a test starts with a fresh frame pool and no hooks. Most of them follow one
 * path: build a hierarchy, change modelling matrices (which queues the root), look at the dirty
 * list, run the update and compare world matrices. The dirty list, the hook table and the memory
 * table are global, so tests that swap an entry must put it back, and objects on the stack must be
 * detached before they go.
 */
#include "engine/frames/frames.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/maths/maths.h"
#include "engine/memory/memory.h"

namespace {

// An absolute tolerance: a 90 degree turn leaves residues near 1e-7 where the expected value is 0,
// and the largest coordinate compared, 103, has a float spacing of about 1e-5, so both fit under
// 1e-4.
constexpr float kTolerance = 1e-4f;

void expectVector(const BaVector& got, BaVector want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, kTolerance) << what;
    EXPECT_NEAR(got.y, want.y, kTolerance) << what;
    EXPECT_NEAR(got.z, want.z, kTolerance) << what;
}

// Goes through BaFrameGetMatrix, which marks the frame dirty before handing out the matrix, so the
// call also queues the frame's root. Returning the frame lets a new frame be created and placed in
// one expression.
BaFrame* translate(BaFrame* frame, BaVector by, int combine) {
    BaMatrixTranslate(BaFrameGetMatrix(frame), &by, combine);
    return frame;
}

BaFrame* rotate(BaFrame* frame, BaVector axis, float angle, int combine) {
    BaFrameRotate(frame, &axis, angle, combine);
    return frame;
}

// The roots on the dirty-frame list, head first.
std::vector<BaFrame*> dirtyRoots() {
    std::vector<BaFrame*> roots;
    for (BaLink* l = _bagFrameDirtyList.next; l != &_bagFrameDirtyList; l = l->next) {
        // The list links sit inside the frames, so the frame's address is the link's address less
        // the offset of dirtyLink. The head is no frame's link, and the loop stops before it is
        // converted.
        roots.push_back(reinterpret_cast<BaFrame*>(reinterpret_cast<char*>(l) -
                                                   offsetof(BaFrame, dirtyLink)));
        // A damaged list may never lead back to the head. Stopping at 1001 entries turns an
        // endless loop into a failed comparison.
        if (roots.size() > 1000) break;  // a broken list
    }
    return roots;
}

std::vector<BaFrame*> children(BaFrame* frame) {
    std::vector<BaFrame*> list;
    for (BaFrame* c = BaFrameGetFirstChild(frame); c; c = BaFrameGetNextSibling(c)) {
        list.push_back(c);
        if (list.size() > 1000) break;
    }
    return list;
}

int framesInUse() {
    int count = 0;
    // The pool takes a plain function pointer, which a lambda converts to only without captures,
    // so the counter travels through the void pointer argument.
    BaPoolForAllUsed(_bagFramePool, [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
    return count;
}

// Adds children so that they stand in the given order (each add goes to
// the front of the list).
void addChildren(BaFrame* parent, std::vector<BaFrame*> inOrder) {
    // Walks the wanted order backwards: for {a, b} it adds b first and then a in front of it,
    // which leaves a, b.
    for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it) BaFrameAddChild(parent, *it);
}

// Opens the modules in order of dependence, since the frame pool takes its blocks through the
// memory table. The asserts end SetUp at the first module that fails to open.
struct FrameTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baFrameOpen(), 1);
    }
    void TearDown() override {
        // Clears the whole hook table, so a hook set by one test cannot be called for objects of a
        // later one.
        for (int type = 0; type < baFRAMESYNCHOOKS; ++type) _baFrameSetSyncHook(type, nullptr);
        _baFrameClose();
        _baMathsClose();
    }

    // root -> middle -> leaf, with every world matrix current:
    // root at (10, 0, 0); middle turned 90 degrees about z, at (0, 2, 0);
    // leaf at (1, 2, 3), so its world position is (8, 3, 3).
    void buildThreeLevels() {
        root = BaFrameCreate();
        middle = BaFrameCreate();
        leaf = BaFrameCreate();
        // The ASSERT macros return from the enclosing function without a value, so this helper has
        // to return void and hands its frames over through the fixture's members.
        ASSERT_TRUE(root && middle && leaf);
        BaFrameAddChild(root, middle);
        BaFrameAddChild(middle, leaf);
        translate(root, {10, 0, 0}, baCOMBINEREPLACE);
        rotate(middle, {0, 0, 1}, 90, baCOMBINEREPLACE);
        // Post-concatenation moves the frame after its turn, so the position is exactly (0, 2, 0).
        // The leaf's (1, 2, 3) is turned to (-2, 1, 3), moved to (-2, 3, 3) by the middle frame
        // and to (8, 3, 3) by the root.
        translate(middle, {0, 2, 0}, baCOMBINEPOSTCONCAT);
        translate(leaf, {1, 2, 3}, baCOMBINEREPLACE);
        BaFrameUpdateDirty();
        ASSERT_TRUE(dirtyRoots().empty());
    }

    // Filled by buildThreeLevels. A test that calls it destroys the hierarchy itself, through
    // root.
    BaFrame* root = nullptr;
    BaFrame* middle = nullptr;
    BaFrame* leaf = nullptr;
};

TEST_F(FrameTest, NewFrameIsAnUnqueuedRootWithIdentityMatrices) {
    BaFrame* f = BaFrameCreate();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 0);
    EXPECT_EQ(f->flags, 0);
    EXPECT_EQ(f->id, 0);
    EXPECT_EQ(f->root, f);
    EXPECT_EQ(f->parent, nullptr);
    EXPECT_EQ(BaFrameGetFirstChild(f), nullptr);
    EXPECT_EQ(BaFrameGetNextSibling(f), nullptr);
    EXPECT_EQ(BaFrameGetFirstObject(f), nullptr);
    EXPECT_TRUE(dirtyRoots().empty());

    const BaMatrix& m = f->modelling;
    // Comparing the flag bytes as one vector prints them together on failure. The modelling matrix
    // starts with its changed flag up, although the frame is not queued.
    EXPECT_EQ((std::vector<int>{m.identity, m.changed, m.type, m.flag4}),
              (std::vector<int>{1, 1, 3, 0}));
    const BaMatrix& w = f->world;
    // The rows are those of an identity matrix, yet the identity flag is 0. The 255 in flag4 stays
    // until an update writes the matrix, which the clone test uses to tell that a world matrix has
    // not been computed yet.
    EXPECT_EQ((std::vector<int>{w.identity, w.changed, w.type, w.flag4}),
              (std::vector<int>{0, 1, 3, 255}));
    expectVector(w.right, {1, 0, 0}, "world right");
    expectVector(w.up, {0, 1, 0}, "world up");
    expectVector(w.at, {0, 0, 1}, "world at");
    expectVector(w.pos, {0, 0, 0}, "world pos");
    BaFrameDestroy(f);
}

TEST_F(FrameTest, MovingTheMiddleFrameMovesTheLeafForEveryCombineMode) {
    // Turn the middle frame 90 degrees about y, or move it by (1, 0, 0).
    struct Case {
        const char* name;
        bool rotates;
        int combine;
        BaVector leafPos;
        BaVector leafRight;
    };
    // The turn about y sends the leaf's (1, 2, 3) to (3, 2, -1). Replace adds the kept position
    // and the root: (3, 4, -1), then (13, 4, -1). Pre applies the turn before the old matrix: (3,
    // 2, -1) becomes (-2, 3, -1), then (-2, 5, -1) and (8, 5, -1). Post applies it after: (-2, 3,
    // 3) becomes (3, 3, 2), then (13, 3, 2). For the move, pre turns (1, 0, 0) into a step along
    // y, while post adds it along x unchanged.
    const Case cases[] = {
        // Replace keeps the position for a rotation, drops the rotation for a move.
        {"rotate replace", true, baCOMBINEREPLACE, {13, 4, -1}, {0, 0, -1}},
        {"rotate pre", true, baCOMBINEPRECONCAT, {8, 5, -1}, {0, 0, -1}},
        {"rotate post", true, baCOMBINEPOSTCONCAT, {13, 3, 2}, {0, 1, 0}},
        {"translate replace", false, baCOMBINEREPLACE, {12, 2, 3}, {1, 0, 0}},
        {"translate pre", false, baCOMBINEPRECONCAT, {8, 4, 3}, {0, 1, 0}},
        {"translate post", false, baCOMBINEPOSTCONCAT, {9, 3, 3}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because pre and post combine with the matrix already there and
        // one case would otherwise shift the next.
        buildThreeLevels();
        expectVector(leaf->world.pos, {8, 3, 3}, "leaf before the move");

        BaFrame* queued;
        if (c.rotates) {
            BaVector axis{0, 1, 0};
            queued = BaFrameRotate(middle, &axis, 90, c.combine);
        } else {
            BaVector by{1, 0, 0};
            BaMatrixTranslate(BaFrameGetMatrix(middle), &by, c.combine);
            // BaMatrixTranslate knows nothing of frames, so the root is read from the frame here;
            // the rotate branch gets it as the return value.
            queued = middle->root;
        }
        EXPECT_EQ(queued, root);
        EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});

        BaFrameUpdateDirty();
        EXPECT_TRUE(dirtyRoots().empty());
        EXPECT_EQ(root->flags & baFRAMEQUEUED, 0);
        expectVector(leaf->world.pos, c.leafPos, "leaf pos");
        expectVector(leaf->world.right, c.leafRight, "leaf right");
        expectVector(root->world.pos, {10, 0, 0}, "root pos");
        // The update takes the change over and lowers the flag, so a later update can tell that
        // this matrix has not moved again.
        EXPECT_EQ(middle->modelling.changed, 0);
        BaFrameDestroyHierarchy(root);
    }
}

TEST_F(FrameTest, RootWorldMatrixIsACopyOfItsModellingMatrix) {
    BaFrame* f = BaFrameCreate();
    translate(f, {1, 2, 3}, baCOMBINEREPLACE);
    BaFrameUpdateDirty();
    EXPECT_EQ(f->modelling.changed, 0);
    // After the update the changed flag is up on the world matrix and down on the modelling
    // matrix, although the rows and the other flags agree.
    EXPECT_EQ(f->world.changed, 1);
    EXPECT_EQ(f->world.identity, f->modelling.identity);
    EXPECT_EQ(f->world.flag4, 0) << "the flag bytes are copied with the rows";
    expectVector(f->world.pos, {1, 2, 3}, "pos");
    BaFrameDestroy(f);
}

TEST_F(FrameTest, WorldMatrixOnDemandKeepsTheRootQueuedForTheObjectSync) {
    buildThreeLevels();
    // A hook is a plain function pointer, so the lambda cannot capture and records into a static.
    // The static outlives the test body, hence the clear before use.
    static std::vector<BaVector> seen;
    seen.clear();
    _baFrameSetSyncHook(baOBJECTCAMERA, [](BaFrameObject* o) { seen.push_back(o->frame->world.pos); });
    BaFrameObject camera{};
    camera.type = baOBJECTCAMERA;
    // Objects with a null world are skipped by the sync. Any non-null pointer serves here, as the
    // hook in this test does not look at it.
    camera.world = reinterpret_cast<BaWorld*>(&camera);
    _baFrameAttachObject(leaf, &camera);

    translate(leaf, {0, 0, 1}, baCOMBINEPOSTCONCAT);
    // Parent world x leaf modelling, without a full update.
    expectVector(BaFrameGetWorldMatrix(leaf)->pos, {8, 3, 4}, "leaf on demand");
    EXPECT_TRUE(seen.empty()) << "the on-demand update syncs no objects";
    // Were the root taken off the list here, the next full update would pass the hierarchy by and
    // the camera would not hear of the move.
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});
    EXPECT_EQ(root->flags & baFRAMEQUEUED, baFRAMEQUEUED);
    EXPECT_EQ(leaf->modelling.changed, 0);

    BaFrameUpdateDirty();
    // The leaf's changed flag is already down from the on-demand update, yet its camera is still
    // synced. The hook stores the position at the moment of the call, which shows that the
    // matrices are ready before objects are told.
    ASSERT_EQ(seen.size(), 1u);
    expectVector(seen[0], {8, 3, 4}, "camera synced with the current matrix");
    EXPECT_TRUE(dirtyRoots().empty());

    // Without a change the world matrix is handed back as it is.
    EXPECT_EQ(BaFrameGetWorldMatrix(middle), &middle->world);
    EXPECT_TRUE(dirtyRoots().empty());
    _baFrameDetachObject(&camera);
    BaFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, DirtyListQueuesEachRootOnceNewestFirst) {
    buildThreeLevels();
    BaFrame* other = BaFrameCreate();
    // The leaf and the middle frame share a root, so the first two calls give one entry; the other
    // frame comes later and stands in front of it.
    BaFrameMarkDirty(leaf);
    BaFrameMarkDirty(middle);
    BaFrameMarkDirty(other);
    EXPECT_EQ(dirtyRoots(), (std::vector<BaFrame*>{other, root}));
    EXPECT_EQ(BaFrameMarkDirty(root), root);
    // Marking a root that is queued already neither adds it again nor moves it to the front.
    EXPECT_EQ(dirtyRoots(), (std::vector<BaFrame*>{other, root}));

    // A queued root that becomes a child leaves the list; its new root is queued.
    BaFrameUpdateDirty();
    BaFrameMarkDirty(other);
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{other});
    // A queued frame that gains a parent has to leave the list, since its entries are roots and
    // its world matrix now depends on the new parent. The root above the leaf takes its place.
    BaFrameAddChild(leaf, other);
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});
    EXPECT_EQ(other->flags & baFRAMEQUEUED, 0);
    EXPECT_EQ(other->root, root);

    // A queued root that is destroyed leaves the list too.
    BaFrame* lone = BaFrameCreate();
    BaFrameMarkDirty(lone);
    // The dirty link lives in the frame's own memory, so it has to be unhooked before that memory
    // returns to the pool.
    BaFrameDestroy(lone);
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});

    _baFrameDirtyListReset();
    EXPECT_TRUE(dirtyRoots().empty());
    // The flag must go down together with the list entry: a root flagged as queued but on no list
    // would be taken for one already waiting.
    EXPECT_EQ(root->flags & baFRAMEQUEUED, 0);
    BaFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, AddChildTakesAFrameFromItsOldParentFirst) {
    buildThreeLevels();
    BaFrame* otherRoot = BaFrameCreate();
    BaFrame* sibling = BaFrameCreate();
    BaFrame* grandChild = BaFrameCreate();
    BaFrameAddChild(middle, sibling);  // middle: sibling, leaf
    BaFrameAddChild(leaf, grandChild);
    translate(otherRoot, {0, 0, 100}, baCOMBINEREPLACE);
    BaFrameUpdateDirty();

    BaFrameAddChild(otherRoot, leaf);
    EXPECT_EQ(children(middle), std::vector<BaFrame*>{sibling});
    EXPECT_EQ(children(otherRoot), std::vector<BaFrame*>{leaf});
    EXPECT_EQ(leaf->parent, otherRoot);
    EXPECT_EQ(leaf->nextSibling, nullptr);
    EXPECT_EQ(leaf->root, otherRoot);
    // The root field is stored in each frame, so moving the leaf must rewrite it through the whole
    // subtree and not just in the leaf.
    EXPECT_EQ(grandChild->root, otherRoot);
    EXPECT_EQ(leaf->flags & baFRAMEQUEUED, 0);
    // The old root is queued by the removal and the new one by the attachment that follows, so the
    // new one is in front.
    EXPECT_EQ(dirtyRoots(), (std::vector<BaFrame*>{otherRoot, root}));
    EXPECT_EQ(BaFrameCount(root), 3);
    EXPECT_EQ(BaFrameCount(otherRoot), 3);

    BaFrameUpdateDirty();
    // Without the middle frame's turn the leaf keeps its own (1, 2, 3) and just gains the 100
    // along z.
    expectVector(leaf->world.pos, {1, 2, 103}, "leaf under its new parent");

    // Moving a frame up within its own hierarchy.
    BaFrameAddChild(root, sibling);
    EXPECT_TRUE(children(middle).empty());
    EXPECT_EQ(children(root), (std::vector<BaFrame*>{sibling, middle}));
    EXPECT_EQ(sibling->root, root);
    // The old and the new root are the same frame here, and it is queued once.
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});

    BaFrameDestroyHierarchy(root);
    BaFrameDestroyHierarchy(otherRoot);
    // Zero frames left shows that the moves lost none: the frames were all reachable from one of
    // the two roots.
    EXPECT_EQ(framesInUse(), 0);
}

TEST_F(FrameTest, RemoveChildMakesANewRootAndQueuesBoth) {
    BaFrame* parent = BaFrameCreate();
    BaFrame* first = BaFrameCreate();
    BaFrame* mid = BaFrameCreate();
    BaFrame* last = BaFrameCreate();
    BaFrame* below = BaFrameCreate();
    addChildren(parent, {first, mid, last});
    BaFrameAddChild(mid, below);
    translate(parent, {5, 0, 0}, baCOMBINEREPLACE);
    translate(mid, {0, 1, 0}, baCOMBINEREPLACE);
    BaFrameUpdateDirty();
    expectVector(mid->world.pos, {5, 1, 0}, "mid before");

    EXPECT_EQ(BaFrameRemoveChild(mid), mid);
    EXPECT_EQ(children(parent), (std::vector<BaFrame*>{first, last}));
    EXPECT_EQ(mid->parent, nullptr);
    EXPECT_EQ(mid->nextSibling, nullptr);
    EXPECT_EQ(mid->root, mid);
    EXPECT_EQ(below->root, mid);
    EXPECT_EQ(children(mid), std::vector<BaFrame*>{below});
    // The removed frame is queued first and its old root after it, so the old root is in front.
    EXPECT_EQ(dirtyRoots(), (std::vector<BaFrame*>{parent, mid}));
    EXPECT_EQ(mid->flags & baFRAMEQUEUED, baFRAMEQUEUED);

    BaFrameUpdateDirty();
    // With the parent's (5, 0, 0) gone, mid drops from (5, 1, 0) to its own (0, 1, 0), and below,
    // whose modelling matrix is still identity, lands on the same spot.
    expectVector(mid->world.pos, {0, 1, 0}, "mid as a root");
    expectVector(below->world.pos, {0, 1, 0}, "below follows");

    // First and last of a list, and a frame without a parent.
    BaFrameRemoveChild(first);
    EXPECT_EQ(children(parent), std::vector<BaFrame*>{last});
    BaFrameRemoveChild(last);
    EXPECT_TRUE(children(parent).empty());
    BaFrameUpdateDirty();
    BaFrameRemoveChild(parent);
    // The update just before the call emptied the list, so an empty list here shows that removing
    // a frame without a parent queues nothing.
    EXPECT_TRUE(dirtyRoots().empty());
    EXPECT_EQ(parent->root, parent);

    // These three have lost their children and parents by now and can be destroyed singly; mid
    // still holds below and needs the hierarchy call.
    for (BaFrame* f : {parent, first, last}) BaFrameDestroy(f);
    BaFrameDestroyHierarchy(mid);
    EXPECT_EQ(framesInUse(), 0);
}

TEST_F(FrameTest, CloneCopiesTheHierarchyWithChildrenReversed) {
    BaFrame* src = BaFrameCreate();
    BaFrame* a = BaFrameCreate();
    BaFrame* b = BaFrameCreate();
    BaFrame* aChild = BaFrameCreate();
    addChildren(src, {a, b});
    BaFrameAddChild(a, aChild);
    src->id = 1;
    a->id = 2;
    b->id = 3;
    aChild->id = 4;
    translate(src, {1, 0, 0}, baCOMBINEREPLACE);
    translate(a, {0, 2, 0}, baCOMBINEREPLACE);
    translate(aChild, {0, 0, 3}, baCOMBINEREPLACE);
    BaFrameObject atomic{};
    atomic.type = baOBJECTATOMIC;
    _baFrameAttachObject(a, &atomic);
    BaFrameUpdateDirty();
    BaFrameMarkDirty(src);  // a queued source

    BaFrame* copy = BaFrameClone(src);
    ASSERT_NE(copy, nullptr);
    // While the copy is fresh every source frame leads to its copy.
    BaFrame* aCopy = a->root;
    BaFrame* bCopy = b->root;
    BaFrame* aChildCopy = aChild->root;
    EXPECT_EQ(src->root, copy);
    EXPECT_EQ(children(copy), (std::vector<BaFrame*>{bCopy, aCopy}));
    EXPECT_EQ(children(aCopy), std::vector<BaFrame*>{aChildCopy});
    EXPECT_EQ(children(bCopy), std::vector<BaFrame*>{});
    EXPECT_EQ(aChildCopy->parent, aCopy);
    EXPECT_EQ(aCopy->parent, copy);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ((std::vector<int>{copy->id, aCopy->id, bCopy->id, aChildCopy->id}),
              (std::vector<int>{1, 2, 3, 4}));
    for (BaFrame* c : {copy, aCopy, bCopy, aChildCopy}) {
        EXPECT_EQ(c->root, copy);
        // A raised changed flag makes the next update compute the copy's world matrix instead of
        // relying on one that was not copied.
        EXPECT_EQ(c->modelling.changed, 1);
        EXPECT_EQ(c->world.flag4, 255) << "world matrices are left to the update";
    }
    EXPECT_EQ(BaFrameGetFirstObject(aCopy), nullptr) << "objects are not copied";
    // The source was queued when it was cloned. The copy needs a list entry of its own; taking
    // over the flag byte alone would mark it as queued while it stood on no list.
    EXPECT_EQ(dirtyRoots(), (std::vector<BaFrame*>{copy, src}));

    // Has to come before the sources are used again: until then, whatever follows a source frame's
    // root field ends up at the copy.
    EXPECT_EQ(BaFrameResetRoots(src), 1);
    for (BaFrame* s : {src, a, b, aChild}) EXPECT_EQ(s->root, src);

    BaFrameUpdateDirty();
    expectVector(aChildCopy->world.pos, aChild->world.pos, "copy in place of the source");
    expectVector(aChildCopy->world.pos, {1, 2, 3}, "copy world");

    // A part of a hierarchy clones on its own; the sources go back to the top.
    BaFrame* part = BaFrameClone(a);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(children(part).size(), 1u);
    BaFrameResetRoots(a);
    // The clone started at a, which is not the top. The reset must restore src, the root of the
    // whole hierarchy, and not the frame it was called with.
    EXPECT_EQ(a->root, src);
    EXPECT_EQ(aChild->root, src);

    _baFrameDetachObject(&atomic);
    BaFrameDestroyHierarchy(part);
    BaFrameDestroyHierarchy(copy);
    BaFrameDestroyHierarchy(src);
    EXPECT_EQ(framesInUse(), 0);
}

int allocationsLeft = 0;
// The counter drops on each call, so with 0 left the first request already gets null and so do
// those after it. It lives at file level because the memory table holds a plain function pointer.
void* failingAllocate(uint32_t size) { return allocationsLeft-- > 0 ? std::malloc(size) : nullptr; }

TEST_F(FrameTest, CloneThatRunsOutOfFramesReleasesItsCopiesAndRestoresTheSource) {
    BaFrame* src = BaFrameCreate();
    BaFrame* a = BaFrameCreate();
    BaFrame* b = BaFrameCreate();
    addChildren(src, {a, b});
    // Fill the first block but one, so the second copy needs a new block.
    std::vector<BaFrame*> filler;
    while (framesInUse() < static_cast<int>(baFRAMEPOOLBLOCK) - 1) filler.push_back(BaFrameCreate());
    // Building the hierarchy queued src. Emptying the list now lets the check after the failed
    // clone show that no copy was left on it.
    BaFrameUpdateDirty();

    BaMemoryTable saved = _bagMemoryTable;
    _bagMemoryTable.Allocate = failingAllocate;
    // 39 of the block's 40 frames are in use. The copy of src takes the last one, and the next
    // copy needs a new block and is refused, so the clone fails halfway with a copy to give back.
    allocationsLeft = 0;
    EXPECT_EQ(BaFrameClone(src), nullptr);
    // Put back before anything else allocates; the later tests share this table.
    _bagMemoryTable = saved;

    EXPECT_EQ(framesInUse(), static_cast<int>(baFRAMEPOOLBLOCK) - 1);
    for (BaFrame* s : {src, a, b}) EXPECT_EQ(s->root, src);
    EXPECT_TRUE(dirtyRoots().empty());
    EXPECT_EQ(children(src), (std::vector<BaFrame*>{a, b}));

    for (BaFrame* f : filler) BaFrameDestroy(f);
    BaFrameDestroyHierarchy(src);
}

TEST_F(FrameTest, FindByIdSearchesDepthFirstInChildOrder) {
    // top(1) -> [a(2) -> [deep(5) -> [deeper(7)]], b(5), c(6)]; a's sibling c(6).
    BaFrame* top = BaFrameCreate();
    BaFrame* a = BaFrameCreate();
    BaFrame* b = BaFrameCreate();
    BaFrame* c = BaFrameCreate();
    BaFrame* deep = BaFrameCreate();
    BaFrame* deeper = BaFrameCreate();
    addChildren(top, {a, b, c});
    BaFrameAddChild(a, deep);
    BaFrameAddChild(deep, deeper);
    top->id = 1;
    a->id = 2;
    deep->id = 5;
    deeper->id = 7;
    b->id = 5;
    c->id = 6;

    struct Case {
        BaFrame* from;
        int32_t id;
        BaFrame* want;
    };
    // Id 5 belongs to both deep and b. From top the search finishes a's subtree before it turns to
    // b, so it finds deep; started at b it gives b. Starting at deep, id 2 gives null, because
    // ancestors are not searched.
    const Case cases[] = {
        {top, 1, top},     {top, 5, deep},  {top, 7, deeper}, {top, 6, c},
        {top, 9, nullptr}, {a, 2, a},       {a, 6, nullptr},  // later siblings are not searched
        {b, 5, b},         {deep, 2, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("id " + std::to_string(k.id));
        EXPECT_EQ(BaFrameFindById(k.from, k.id), k.want);
    }
    BaFrameDestroyHierarchy(top);
}

TEST_F(FrameTest, CountTakesDescendantsAndLaterSiblings) {
    BaFrame* top = BaFrameCreate();
    BaFrame* a = BaFrameCreate();
    BaFrame* b = BaFrameCreate();
    BaFrame* c = BaFrameCreate();
    BaFrame* aChild = BaFrameCreate();
    BaFrame* cChild = BaFrameCreate();
    EXPECT_EQ(BaFrameCount(top), 1);
    addChildren(top, {a, b, c});
    BaFrameAddChild(a, aChild);
    BaFrameAddChild(c, cChild);
    EXPECT_EQ(BaFrameCount(top), 6);
    // From a: a, aChild, b, c and cChild make 5; top and anything before the starting frame do not
    // count. BaFrameDestroyHierarchy covers the same set, so calling it on a child takes that
    // child's later siblings along.
    EXPECT_EQ(BaFrameCount(a), 5);
    EXPECT_EQ(BaFrameCount(b), 3);
    EXPECT_EQ(BaFrameCount(cChild), 1);
    BaFrameDestroyHierarchy(top);
}

TEST_F(FrameTest, DestroyHierarchyFreesEveryFrameDeepestAndLastFirst) {
    // root -> [a -> [c, d], b -> [e]]: destroyed e, b, d, c, a, root.
    BaFrame* root = BaFrameCreate();
    BaFrame* a = BaFrameCreate();
    BaFrame* b = BaFrameCreate();
    BaFrame* c = BaFrameCreate();
    BaFrame* d = BaFrameCreate();
    BaFrame* e = BaFrameCreate();
    addChildren(root, {a, b});
    addChildren(a, {c, d});
    BaFrameAddChild(b, e);
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{root});

    EXPECT_EQ(BaFrameDestroyHierarchy(root), 1);
    EXPECT_EQ(framesInUse(), 0);
    EXPECT_TRUE(dirtyRoots().empty());

    // The pool hands frames back last freed first.
    std::vector<BaFrame*> reused;
    for (int i = 0; i < 6; ++i) reused.push_back(BaFrameCreate());
    // The reverse of the order of destruction e, b, d, c, a, root. It makes that order visible
    // without a look inside the pool.
    EXPECT_EQ(reused, (std::vector<BaFrame*>{root, a, c, d, b, e}));
    for (BaFrame* f : reused) BaFrameDestroy(f);

    // A null hierarchy counts as destroyed: there is nothing to do and the call reports success.
    EXPECT_EQ(BaFrameDestroyHierarchy(nullptr), 1);
}

TEST_F(FrameTest, UpdateReachesEveryFrameOfADeepHierarchy) {
    // A spine of 12 frames, each one step along x from its parent, each
    // with a later sibling one step along y: more later siblings wait at once
    // than the update keeps without growing its stack.
    BaFrame* top = BaFrameCreate();
    std::vector<BaFrame*> spine{top};
    std::vector<BaFrame*> side;
    for (int i = 1; i <= 12; ++i) {
        BaFrame* s = translate(BaFrameCreate(), {0, 1, 0}, baCOMBINEREPLACE);
        BaFrame* f = translate(BaFrameCreate(), {1, 0, 0}, baCOMBINEREPLACE);
        // f stands before s, so going down into f leaves s waiting. At the end of the spine 12
        // siblings wait at once.
        addChildren(spine.back(), {f, s});
        spine.push_back(f);
        side.push_back(s);
    }
    BaFrameUpdateDirty();
    auto expectAllCurrent = [&](float z) {
        for (int i = 1; i <= 12; ++i) {
            SCOPED_TRACE(i);
            expectVector(spine[i]->world.pos, {float(i), 0, z}, "spine");
            // side[i - 1] hangs on spine[i - 1], one step up from it: for i = 3 it is at (2, 1,
            // z), beside spine[3] at (3, 0, z).
            expectVector(side[i - 1]->world.pos, {float(i - 1), 1, z}, "side");
        }
    };
    translate(top, {0, 0, 7}, baCOMBINEREPLACE);
    BaFrameUpdateDirty();
    expectAllCurrent(7);
    // The top, 12 frames of the spine and 12 beside it.
    EXPECT_EQ(BaFrameCount(top), 25);

    // When the stack cannot grow the root stays queued and the next update
    // still reaches the frames that were left out.
    translate(top, {0, 0, 9}, baCOMBINEREPLACE);
    BaMemoryTable saved = _bagMemoryTable;
    _bagMemoryTable.Allocate = failingAllocate;
    allocationsLeft = 0;
    BaFrameUpdateDirty();
    _bagMemoryTable = saved;
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{top});
    // Frames reached in the failed try may have their changed flags down already, so the second
    // try cannot rely on those flags alone to find the ones still at z = 7.
    BaFrameUpdateDirty();
    EXPECT_TRUE(dirtyRoots().empty());
    expectAllCurrent(9);
    BaFrameDestroyHierarchy(top);
}

TEST_F(FrameTest, UpdateSyncsObjectsInAWorldThroughTheHookOfTheirType) {
    static std::vector<std::pair<int, BaFrameObject*>> calls;
    calls.clear();
    const int types[] = {baOBJECTATOMIC, baOBJECTLIGHT, baOBJECTCAMERA, baOBJECTHULL};
    for (int type : types) {
        _baFrameSetSyncHook(type, [](BaFrameObject* o) { calls.push_back({o->type, o}); });
        EXPECT_NE(_baFrameGetSyncHook(type), nullptr);
    }
    // The table has 8 slots, for types 0 to 7, so 8 and -1 are the nearest values on either side
    // that must be refused.
    EXPECT_EQ(_baFrameSetSyncHook(baFRAMESYNCHOOKS, nullptr), 0);
    EXPECT_EQ(_baFrameSetSyncHook(-1, nullptr), 0);

    buildThreeLevels();
    BaWorld* world = reinterpret_cast<BaWorld*>(this);
    BaFrameObject atomic{}, light{}, camera{}, hull{}, clump{}, outside{};
    atomic.type = baOBJECTATOMIC;
    light.type = baOBJECTLIGHT;
    camera.type = baOBJECTCAMERA;
    hull.type = baOBJECTHULL;
    clump.type = baOBJECTCLUMP;  // no hook for this type
    outside.type = baOBJECTATOMIC;
    // outside is left out and keeps its null world, while clump gets a world but has no hook.
    // These are two separate reasons for an object to be skipped.
    for (BaFrameObject* o : {&atomic, &light, &camera, &hull, &clump}) o->world = world;
    _baFrameAttachObject(root, &camera);
    _baFrameAttachObject(leaf, &atomic);
    _baFrameAttachObject(leaf, &light);
    _baFrameAttachObject(leaf, &outside);  // in no world: not synced
    _baFrameAttachObject(middle, &hull);
    _baFrameAttachObject(middle, &clump);

    // Objects come newest first.
    EXPECT_EQ(BaFrameGetFirstObject(leaf), &outside);
    EXPECT_EQ(BaFrameGetNextObject(leaf, &outside), &light);
    EXPECT_EQ(BaFrameGetNextObject(leaf, &light), &atomic);
    EXPECT_EQ(BaFrameGetNextObject(leaf, &atomic), nullptr);

    // Only the leaf moved, yet every object of the queued hierarchy is
    // synced, frame by frame from the root down.
    translate(leaf, {0, 1, 0}, baCOMBINEPOSTCONCAT);
    BaFrameUpdateDirty();
    using Call = std::pair<int, BaFrameObject*>;
    // Within a frame the order is that of the object list, newest first: the middle frame passes
    // over clump and syncs hull, and the leaf passes over outside and syncs light before atomic.
    EXPECT_EQ(calls, (std::vector<Call>{{baOBJECTCAMERA, &camera},
                                        {baOBJECTHULL, &hull},
                                        {baOBJECTLIGHT, &light},
                                        {baOBJECTATOMIC, &atomic}}));

    // A hierarchy that did not change is left alone; a removed hook is skipped.
    calls.clear();
    BaFrameUpdateDirty();
    EXPECT_TRUE(calls.empty());
    _baFrameSetSyncHook(baOBJECTLIGHT, nullptr);
    BaFrameMarkDirty(root);
    BaFrameUpdateDirty();
    EXPECT_EQ(calls, (std::vector<Call>{{baOBJECTCAMERA, &camera},
                                        {baOBJECTHULL, &hull},
                                        {baOBJECTATOMIC, &atomic}}));

    // Attaching elsewhere takes the object off its first frame.
    _baFrameAttachObject(root, &atomic);
    EXPECT_EQ(atomic.frame, root);
    EXPECT_EQ(BaFrameGetNextObject(leaf, &light), nullptr);
    EXPECT_EQ(BaFrameGetFirstObject(root), &atomic);
    // The objects live on this function's stack while the frames' lists link through them, so they
    // are taken off before they go out of scope.
    for (BaFrameObject* o : {&atomic, &light, &camera, &hull, &clump, &outside}) {
        _baFrameDetachObject(o);
        EXPECT_EQ(o->frame, nullptr);
    }
    EXPECT_EQ(BaFrameGetFirstObject(leaf), nullptr);
    EXPECT_EQ(BaFrameGetFirstObject(middle), nullptr);
    BaFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, FrameMovedDuringTheObjectSyncIsQueuedForTheNextUpdate) {
    static BaFrame* moved;
    static int syncs;
    syncs = 0;
    // The hook queues the very root that is being synced, the case in which an update could chase
    // its own additions without end.
    _baFrameSetSyncHook(baOBJECTCAMERA, [](BaFrameObject* o) {
        ++syncs;
        moved = BaFrameMarkDirty(o->frame);
    });
    BaFrame* first = BaFrameCreate();
    BaFrame* second = BaFrameCreate();
    BaFrameObject camera{};
    camera.type = baOBJECTCAMERA;
    camera.world = reinterpret_cast<BaWorld*>(&camera);
    _baFrameAttachObject(first, &camera);
    BaFrameMarkDirty(first);
    BaFrameMarkDirty(second);

    BaFrameUpdateDirty();
    // One call shows that the root queued by the hook was left for the next update. Handled in the
    // same run, it would queue itself again each time.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(moved, first);
    EXPECT_EQ(dirtyRoots(), std::vector<BaFrame*>{first});
    EXPECT_EQ(second->flags & baFRAMEQUEUED, 0);

    BaFrameUpdateDirty();
    EXPECT_EQ(syncs, 2);
    _baFrameDetachObject(&camera);
    // The second update's hook has queued first once more, so this also relies on BaFrameDestroy
    // taking a queued root off the list.
    BaFrameDestroy(first);
    BaFrameDestroy(second);
}

}  // namespace
