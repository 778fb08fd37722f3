/*
 * Exercises atomics and clumps on a shared world fixture: creation, message filtering,
 * destruction, sector linking, clump lists and cloning. The linking tests build an atomic with
 * atomicAt, put its clump into a three-sector world with place, and compare linkedSectors with a
 * string of sector letters, newest link first. Where messages matter, recordMessage is the
 * callback and logs to gSent, which SetUp empties before each test. Leaks show up in the pools'
 * use counts.
 */
#include "engine/atomics/atomics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/memory/testing/poisoning.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::WorldFixture;

// Messages that reached the recording callback, with the atomic's instance
// data at the time.
struct Sent {
    int32_t message;
    BaAtomic* atomic;
    // Lets a whole vector of messages be compared at once, which checks their number, order and
    // atomic together.
    bool operator==(const Sent&) const = default;
};
// Global because the callback is a plain function pointer and can't carry the fixture with it.
std::vector<Sent> gSent;

int recordMessage(int32_t message, BaAtomic* atomic) {
    gSent.push_back({message, atomic});
    // With the pointer cleared, a second baDRAWFREE is answered by BaAtomicSendMessage and never
    // gets here.
    if (message == baDRAWFREE) atomic->instanceData = nullptr;
    // The 40 sets these results apart from the 1 that BaAtomicSendMessage returns without a call:
    // message 3 gives 43.
    return 40 + message;
}

struct AtomicTest : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        gSent.clear();
    }

    // Puts the atomic's clump into the world and runs the frame update.
    void place(BaWorld* w, BaAtomic* atomic) {
        // A failed assertion here leaves only this helper, without the frame update; the calling
        // test goes on.
        ASSERT_EQ(BaWorldAddClump(w, atomic->clump), 1);
        // Runs atomicSync for the atomic's frame, so the links are to be read only after this.
        BaFrameUpdateDirty();
    }

    // Only its address is used; the value is never read.
    int marker = 0;  // stands for device data
};

// ---------------------------------------------------------------- creation

TEST_F(AtomicTest, CreationDefaults) {
    // Any value but 1 would do: with 1 the expected stamp would be 0, which the zeroed record
    // holds anyway. Here it is 17 - 1 = 16.
    _bagFrameCounter = 17;
    BaAtomic* atomic = BaAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(atomic->object.type, baOBJECTATOMIC);
    EXPECT_EQ(BaAtomicGetSectorLinkMode(atomic), baATOMICLINKPOINT);
    EXPECT_EQ(BaAtomicGetFlags(atomic), baATOMICCOLLISION | baATOMICDRAWN);
    EXPECT_EQ(atomic->object.privateFlags & 1, 1);
    EXPECT_EQ(atomic->object.frame, nullptr);
    EXPECT_EQ(atomic->object.world, nullptr);
    EXPECT_EQ(BaAtomicGetGeometry(atomic), nullptr);
    EXPECT_EQ(BaAtomicGetClump(atomic), nullptr);
    EXPECT_EQ(BaAtomicGetBoundingRadius(atomic), 0.0f);
    EXPECT_EQ(atomic->renderStamp, 16u);
    EXPECT_EQ(atomic->callback, BaAtomicGetDefaultRenderCallback());
    EXPECT_EQ(listLength(&atomic->sectorLinks), 0);
    // The counter is a global, so it is put back for the tests that follow.
    _bagFrameCounter = 1;
    EXPECT_EQ(BaAtomicDestroy(atomic), 1);
    EXPECT_EQ(worldtest::inUse(_bagAtomicPool), 0);
}

TEST_F(AtomicTest, MessagesAreFilteredByInstanceData) {
    BaAtomic* atomic = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT);
    ASSERT_EQ(BaAtomicSetRenderCallback(atomic, recordMessage), 1);

    EXPECT_EQ(BaAtomicSendMessage(baDRAWFIRST, atomic), 41);
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFREE, atomic), 1);  // nothing to drop: no call
    // From here baDRAWFIRST arrives as message 2 and gives 42, and baDRAWFREE reaches the
    // callback.
    atomic->instanceData = &marker;
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFIRST, atomic), 42);
    EXPECT_EQ(BaAtomicSendMessage(baDRAWREPLACED, atomic), 44);
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFREE, atomic), 43);
    // Four entries for five sends: the first baDRAWFREE left none. The second baDRAWFIRST is
    // logged as 2, so the callback sees the message after its change.
    EXPECT_EQ(gSent, (std::vector<Sent>{{1, atomic}, {2, atomic}, {4, atomic}, {3, atomic}}));

    // Null puts back the default, which is what the renderer installs.
    BaAtomicSetDefaultRenderCallback(recordMessage);
    BaAtomic* later = BaAtomicCreate();
    EXPECT_EQ(later->callback, recordMessage);
    // Resetting the default doesn't touch later, which still has recordMessage; the null passed
    // next is what makes it take the present default.
    BaAtomicSetDefaultRenderCallback(nullptr);
    EXPECT_EQ(BaAtomicSetRenderCallback(later, nullptr), 1);
    EXPECT_EQ(later->callback, BaAtomicGetDefaultRenderCallback());
    BaAtomicDestroy(later);
}

TEST_F(AtomicTest, TheEngineCallbackFreesInstanceDataThroughTheCache) {
    // Static, so the lambda below can name it without a capture. It outlives the test body, hence
    // the clear.
    static std::vector<void*> freed;
    freed.clear();
    const BaInstanceCacheHooks hooks{[](void* record) { freed.push_back(record); }, nullptr};
    _baInstanceCacheSetHooks(&hooks);
    BaAtomic* atomic = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT);
    // The engine's callback answers a draw message with 0 and frees nothing.
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFIRST, atomic), 0);
    atomic->instanceData = &marker;
    // The path under test runs from the message through the default callback and
    // BaAtomicFreeInstance to the Free hook, which must receive this very pointer.
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFREE, atomic), 1);
    EXPECT_EQ(freed, std::vector<void*>{&marker});
}

TEST_F(AtomicTest, DestroyingAnAtomicTakesItOutOfEverything) {
    BaWorld* w = threeSectorWorld();
    // The box runs from x = 185 to 205 across the plane at 200, so destruction has two links to
    // take down.
    BaAtomic* atomic = atomicAt({195, 100, 120}, 10.0f, baATOMICLINKBOX);
    // Shares the clump but gets no frame. It must survive when the first atomic goes.
    BaAtomic* second = BaAtomicCreate();
    BaClump* clump = atomic->clump;
    BaClumpAddAtomic(clump, second);
    place(w, atomic);
    ASSERT_EQ(linkedSectors(atomic), "CA");
    // Callback and instance data are set after placing, so linking can neither log a message nor
    // drop the data before the destruction.
    BaAtomicSetRenderCallback(atomic, recordMessage);
    atomic->instanceData = &marker;

    EXPECT_EQ(BaAtomicDestroy(atomic), 1);
    EXPECT_EQ(gSent, (std::vector<Sent>{{3, atomic}}));
    EXPECT_EQ(listLength(&a->collisionAtomics) + listLength(&c->collisionAtomics), 0);
    EXPECT_EQ(BaClumpGetNumAtomics(clump), 1);
    EXPECT_EQ(BaClumpGetFirstAtomic(clump), second);
    // The second atomic was never attached, so the root frame's object list must now be empty.
    EXPECT_EQ(BaFrameGetFirstObject(clump->frame), nullptr);
    EXPECT_EQ(worldtest::inUse(_bagSectorLinkPool), 0);
}

TEST_F(AtomicTest, ADestroyedAtomicIsPoisonedUntilItsRecordIsUsedAgain) {
    // Without poisoning, the read below would simply succeed and the death test would fail.
    if (!kvtest::kPoolPoisoning) GTEST_SKIP() << "only the sanitizer build poisons";
    BaAtomic* atomic = BaAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    ASSERT_EQ(BaAtomicDestroy(atomic), 1);
    // A dangling pointer's read is reported.
    EXPECT_DEATH(kvtest::ReadByte(&atomic->boundingRadius), "use-after-poison");
    BaAtomic* again = BaAtomicCreate();
    // Compares addresses only. It relies on the pool giving out the record freed last.
    ASSERT_EQ(again, atomic) << "the pool hands the record out again";
    // Allocation has to lift the poison, since BaAtomicCreate clears the whole record at once.
    EXPECT_FALSE(kvtest::IsPoisoned(&again->boundingRadius));
    BaAtomicDestroy(again);
}

// ---------------------------------------------------------------- sector links

TEST_F(AtomicTest, PointModesLinkTheSectorOfTheFramePosition) {
    BaWorld* w = threeSectorWorld();
    // C begins at x = 200; below that, y parts A (at 100) from B (at 160). A coordinate of -1e-30f
    // is refused like -1, and modes 3 and 255 fall to the default case of the link switch.
    const struct {
        BaVector position;
        uint8_t mode;
        const char* sectors;
    } cases[] = {
        {{150, 100, 120}, baATOMICLINKPOINT, "A"},
        {{150, 160, 120}, baATOMICLINKPOINT2, "B"},
        {{200, 150, 120}, baATOMICLINKPOINT, "C"},   // on the plane: above
        {{0, 0, 0}, baATOMICLINKPOINT, "A"},
        {{-0.0f, 0, 0}, baATOMICLINKPOINT, "A"},     // negative zero is no negative position
        {{-1, 100, 120}, baATOMICLINKPOINT, ""},     // below the origin: not linked
        {{250, -0.5f, 120}, baATOMICLINKPOINT2, ""},
        {{250, 100, -1e-30f}, baATOMICLINKPOINT, ""},
        {{NAN, 100, 120}, baATOMICLINKPOINT, ""},
        {{150, 100, 120}, 3, ""},                    // no such mode: not linked
        {{150, 100, 120}, 255, ""},
    };
    for (const auto& t : cases) {
        // Each case has its own atomic. Those of earlier cases may stay in the world, since
        // linkedSectors looks at the links of the one it is given.
        BaAtomic* atomic = atomicAt(t.position, 5.0f, t.mode);
        place(w, atomic);
        EXPECT_EQ(linkedSectors(atomic), t.sectors)
            << t.position.x << ", " << t.position.y << ", " << t.position.z << " mode " << int(t.mode);
    }
}

TEST_F(AtomicTest, BoxModeLinksEverySectorTheBoxReaches) {
    BaWorld* w = threeSectorWorld();
    // The box is the position plus and minus the radius. In the CBA row it reaches x = 201 and y =
    // 151, past both dividing planes; the order of the letters shows that A was linked first and C
    // last.
    const struct {
        BaVector position;
        float radius;
        const char* sectors;  // most recently linked first
    } cases[] = {
        {{150, 100, 120}, 2.0f, "A"},
        {{199, 100, 120}, 2.0f, "CA"},    // straddles x = 200
        {{198, 100, 120}, 2.0f, "A"},     // ends exactly on it from below
        {{200, 100, 120}, 0.0f, "C"},     // radius 0 on the plane: above
        {{199, 149, 120}, 2.0f, "CBA"},
        {{1, 5, 5}, 2.0f, ""},            // minimum x is -1
        {{150, 100, 120}, NAN, ""},
    };
    for (const auto& t : cases) {
        BaAtomic* atomic = atomicAt(t.position, t.radius, baATOMICLINKBOX);
        place(w, atomic);
        EXPECT_EQ(linkedSectors(atomic), t.sectors) << t.position.x << ", " << t.position.y << " r " << t.radius;
    }
}

TEST_F(AtomicTest, TheCollisionFlagChoosesTheSectorList) {
    BaWorld* w = threeSectorWorld();
    // Both atomics share position, radius and mode, so only the collision flag can part them.
    BaAtomic* solid = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT, baATOMICCOLLISION | baATOMICDRAWN);
    BaAtomic* scenery = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT, baATOMICDRAWN);
    place(w, solid);
    place(w, scenery);
    ASSERT_EQ(listLength(&a->collisionAtomics), 1);
    ASSERT_EQ(listLength(&a->atomics), 1);
    // Works by a plain cast, since sectorLink is the first member of BaSectorLink.
    EXPECT_EQ(BaSectorLinkFromSectorList(a->collisionAtomics.next)->atomic, solid);
    EXPECT_EQ(BaSectorLinkFromSectorList(a->atomics.next)->atomic, scenery);
    EXPECT_EQ(BaSectorLinkFromSectorList(a->atomics.next)->sector, a);
}

TEST_F(AtomicTest, MovingTheFrameRelinksAtTheNextUpdate) {
    BaWorld* w = threeSectorWorld();
    BaAtomic* atomic = atomicAt({150, 100, 120}, 1.0f, baATOMICLINKPOINT);
    place(w, atomic);
    ASSERT_EQ(linkedSectors(atomic), "A");
    BaFrameGetMatrix(atomic->object.frame)->pos = {250, 100, 120};
    // Moving the frame alone changes no link; the old sector stands until the update.
    EXPECT_EQ(linkedSectors(atomic), "A");
    BaFrameUpdateDirty();
    EXPECT_EQ(linkedSectors(atomic), "C");
    EXPECT_EQ(listLength(&a->collisionAtomics), 0);
    // The link into A went back to the pool before the one into C was taken, so one is in use, not
    // two.
    EXPECT_EQ(worldtest::inUse(_bagSectorLinkPool), 1);

    // Out of any world an atomic is only unlinked.
    BaWorldRemoveClump(atomic->clump);
    // Called directly, as the sync hook would call it. Having no world is no failure: the result
    // is still 1.
    EXPECT_EQ(BaAtomicLinkSectors(atomic), 1);
    EXPECT_EQ(linkedSectors(atomic), "");
}

TEST_F(AtomicTest, LeavingInstancedSectorsDropsTheInstanceData) {
    BaWorld* w = threeSectorWorld();
    // Only sector A is instanced; the table's results rest on that.
    a->instanceData = &marker;
    const struct {
        BaVector position;
        uint8_t mode;
        bool dropped;
    } cases[] = {
        {{150, 100, 120}, baATOMICLINKPOINT, false},  // A is instanced
        {{250, 100, 120}, baATOMICLINKPOINT, true},   // C is not
        {{199, 100, 120}, baATOMICLINKBOX, false},    // C and A: one of them is
        {{250, 100, 120}, baATOMICLINKBOX, true},
    };
    for (const auto& t : cases) {
        gSent.clear();
        // With radius 2, the box case at x = 199 reaches 201 and so links both A and C.
        BaAtomic* atomic = atomicAt(t.position, 2.0f, t.mode);
        BaAtomicSetRenderCallback(atomic, recordMessage);
        // Set before placing, so that the first linking already has data to keep or to drop.
        atomic->instanceData = &marker;
        place(w, atomic);
        EXPECT_EQ(gSent.size(), t.dropped ? 1u : 0u) << t.position.x << " mode " << int(t.mode);
        EXPECT_EQ(atomic->instanceData == nullptr, t.dropped);
        // Out of the world again, so this atomic takes no part in later cases, whose message
        // counts must be their own.
        BaWorldRemoveClump(atomic->clump);
    }
}

// ---------------------------------------------------------------- clumps

TEST_F(AtomicTest, ClumpAtomicListsAndTheFrameAtomic) {
    BaClump* clump = BaClumpCreate();
    ASSERT_NE(clump, nullptr);
    clumps.push_back(clump);
    EXPECT_EQ(clump->type, baOBJECTCLUMP);
    // A clump without a frame gives null.
    EXPECT_EQ(BaClumpGetFrameAtomic(clump), nullptr);
    clump->frame = frameAt({1, 2, 3});
    BaFrame* child = BaFrameAddChild(clump->frame, BaFrameCreate());

    BaAtomic* onChild = BaAtomicCreate();
    BaAtomic* onRoot = BaAtomicCreate();
    BaAtomic* third = BaAtomicCreate();
    _baFrameAttachObject(child, &onChild->object);
    // Each atomic goes in at the front, so the walk further down meets them in reverse: third,
    // onRoot, onChild.
    for (BaAtomic* atomic : {onChild, onRoot, third}) ASSERT_EQ(BaClumpAddAtomic(clump, atomic), 1);
    EXPECT_EQ(BaClumpGetFrameAtomic(clump), nullptr);  // child frames are not searched
    _baFrameAttachObject(clump->frame, &onRoot->object);
    EXPECT_EQ(BaClumpGetFrameAtomic(clump), onRoot);

    EXPECT_EQ(BaClumpGetNumAtomics(clump), 3);
    std::vector<BaAtomic*> walk;
    for (BaAtomic* x = BaClumpGetFirstAtomic(clump); x; x = BaClumpGetNextAtomic(clump, x)) walk.push_back(x);
    EXPECT_EQ(walk, (std::vector<BaAtomic*>{third, onRoot, onChild}));  // newest first

    BaClump* other = BaClumpCreate();
    clumps.push_back(other);
    // A refused removal must leave third where it was, in the first clump.
    EXPECT_EQ(BaClumpRemoveAtomic(other, third), 0);
    // No removal comes first: adding takes third out of its old clump, whose count falls from 3 to
    // 2.
    ASSERT_EQ(BaClumpAddAtomic(other, third), 1);  // moves it
    EXPECT_EQ(BaClumpGetNumAtomics(clump), 2);
    EXPECT_EQ(BaAtomicGetClump(third), other);
    ASSERT_EQ(BaClumpRemoveAtomic(other, third), 1);
    EXPECT_EQ(BaAtomicGetClump(third), nullptr);
    // By now third is in no clump, so destroying the clumps would not free it.
    BaAtomicDestroy(third);
}

TEST_F(AtomicTest, CloneCopiesTheHierarchyAndSharesGeometries) {
    // Stand-ins for three geometries: the clone only copies the pointers.
    int shapes[3];
    BaGeometry* g[3];
    // These pointers lead to plain ints, so nothing in this test may look inside a geometry.
    for (int i = 0; i < 3; ++i) g[i] = reinterpret_cast<BaGeometry*>(&shapes[i]);

    BaClump* clump = BaClumpCreate();
    clumps.push_back(clump);
    clump->frame = frameAt({1, 2, 3});
    clump->callback = [](int32_t, BaClump*) { return 5; };
    BaFrame* left = BaFrameAddChild(clump->frame, frameAt({-1, 0, 0}));
    BaFrame* right = BaFrameAddChild(clump->frame, frameAt({1, 0, 0}));
    // The ids let the checks below pair each copied frame with its source.
    left->id = 11;
    right->id = 12;
    BaFrame* frames[3] = {clump->frame, left, right};
    for (int i = 0; i < 3; ++i) {
        BaAtomic* atomic = BaAtomicCreate();
        // Written straight into the field: BaAtomicSetGeometry would take the radius from the
        // geometry's first key shape, and there is none.
        atomic->geometry = g[i];
        // Radii 1, 2 and 3, like the times 0, 0.25 and 0.5, differ per atomic, so values copied to
        // the wrong one show up.
        atomic->boundingRadius = float(i + 1);
        atomic->object.userData = &shapes[i];
        BaAtomicSetSectorLinkMode(atomic, baATOMICLINKBOX);
        BaAtomicSetFlags(atomic, baATOMICDRAWN);
        atomic->time = 0.25f * float(i);
        BaAtomicSetRenderCallback(atomic, recordMessage);
        _baFrameAttachObject(frames[i], &atomic->object);
        BaClumpAddAtomic(clump, atomic);
    }
    BaWorld* w = threeSectorWorld();
    // The source is in a world and linked before it is cloned, so the copy's null world and empty
    // sector list prove that neither was carried over.
    BaWorldAddClump(w, clump);
    BaFrameUpdateDirty();

    BaClump* copy = BaClumpClone(clump);
    ASSERT_NE(copy, nullptr);
    clumps.push_back(copy);
    EXPECT_EQ(copy->callback, clump->callback);
    EXPECT_EQ(BaClumpGetWorld(copy), nullptr);
    ASSERT_NE(copy->frame, nullptr);
    EXPECT_NE(copy->frame, clump->frame);
    EXPECT_EQ(BaFrameCount(copy->frame), 3);
    for (BaFrame* f : frames) EXPECT_EQ(f->root, clump->frame);  // roots put back

    ASSERT_EQ(BaClumpGetNumAtomics(copy), 3);
    int matched = 0;
    for (BaAtomic* x = BaClumpGetFirstAtomic(copy); x; x = BaClumpGetNextAtomic(copy, x)) {
        // Atomics are matched by geometry, so the copy's list order doesn't matter. An unknown
        // geometry leaves i at 3, and the assertion stops the test before i is used as an index.
        int i = 0;
        while (i < 3 && x->geometry != g[i]) ++i;
        ASSERT_LT(i, 3);
        ++matched;
        EXPECT_EQ(x->boundingRadius, float(i + 1));
        EXPECT_EQ(x->object.userData, &shapes[i]);
        EXPECT_EQ(BaAtomicGetSectorLinkMode(x), baATOMICLINKBOX);
        EXPECT_EQ(BaAtomicGetFlags(x), baATOMICDRAWN);
        EXPECT_EQ(x->time, 0.25f * float(i));
        EXPECT_EQ(x->callback, recordMessage);
        EXPECT_EQ(x->object.world, nullptr);
        EXPECT_EQ(x->instanceData, nullptr);
        EXPECT_EQ(x->clump, copy);
        // On the copy of the source atomic's frame.
        BaFrame* f = x->object.frame;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->root, copy->frame);
        // The id is needed beside the position, since the root and the right frame both have x =
        // 1.
        EXPECT_EQ(f->id, frames[i]->id);
        EXPECT_EQ(f->modelling.pos.x, frames[i]->modelling.pos.x);
        EXPECT_EQ(listLength(&x->sectorLinks), 0);
    }
    EXPECT_EQ(matched, 3);
}

TEST_F(AtomicTest, CloneFailsWhenAnAtomicHangsOutsideTheHierarchy) {
    const int atomicsBefore = worldtest::inUse(_bagAtomicPool);
    const int framesBefore = worldtest::inUse(_bagFramePool);

    BaClump* clump = BaClumpCreate();
    clumps.push_back(clump);
    clump->frame = frameAt({0, 0, 0});
    BaFrameAddChild(clump->frame, BaFrameCreate());
    BaAtomic* inside = BaAtomicCreate();
    _baFrameAttachObject(clump->frame, &inside->object);
    BaClumpAddAtomic(clump, inside);
    BaAtomic* loose = BaAtomicCreate();
    BaClumpAddAtomic(clump, loose);
    // Counted once the source is complete. A failed clone must bring both pools back to these
    // numbers.
    const int atomicsMade = worldtest::inUse(_bagAtomicPool);
    const int framesMade = worldtest::inUse(_bagFramePool);

    EXPECT_EQ(BaClumpClone(clump), nullptr);  // an atomic without a frame
    BaFrame* elsewhere = BaFrameCreate();
    _baFrameAttachObject(elsewhere, &loose->object);
    EXPECT_EQ(BaClumpClone(clump), nullptr);  // on a frame of another hierarchy
    EXPECT_EQ(worldtest::inUse(_bagAtomicPool), atomicsMade);
    // The extra frame is elsewhere, made after the count.
    EXPECT_EQ(worldtest::inUse(_bagFramePool), framesMade + 1);
    // A root frame is its own root. The failed clone must leave this so in the foreign hierarchy
    // and in the source.
    EXPECT_EQ(elsewhere->root, elsewhere);
    EXPECT_EQ(clump->frame->root, clump->frame);

    BaClumpDestroy(clump);
    // The clump was destroyed by hand so the pools can be compared below; left in the vector, it
    // would be destroyed a second time by the fixture.
    clumps.clear();
    // Belongs to no clump, so it needs its own call. It comes after the clump, whose destruction
    // takes the loose atomic off this frame.
    BaFrameDestroy(elsewhere);
    EXPECT_EQ(worldtest::inUse(_bagAtomicPool), atomicsBefore);
    EXPECT_EQ(worldtest::inUse(_bagFramePool), framesBefore);
}

}  // namespace
