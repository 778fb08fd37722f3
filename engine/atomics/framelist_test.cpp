/*
 * Builds frame hierarchies and checks how they are flattened into a list, written as a frame list
 * chunk and read back. The fixture makes each frame's position from its id, so a frame can be
 * known again after a round trip. Order and stack limit are tested on the list builder, and the
 * limit also through the writer. The last two tests work on the written bytes: one reads them back
 * whole, the other changes or cuts them and expects a refusal that leaves no frame behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::Bytes;
using worldtest::WorldFixture;

constexpr size_t kFirstRecord = 8 + 8 + 4;  // frml header, strt header, count
// Each entry is 8 bytes followed by a body of 72, with the parent's index at byte 64 of the body.
// The parent of entry 1 is thus at 20 + 80 + 8 + 64 = 172.
constexpr size_t kEntry = 8 + 72;

struct FrameListTest : WorldFixture {
    void TearDown() override {
        // Children go with their root, so only roots may stand in this list; a child in it would
        // be destroyed twice.
        for (BaFrame* root : roots) BaFrameDestroyHierarchy(root);
        WorldFixture::TearDown();
    }

    BaFrame* frame(int32_t id, BaFrame* parent = nullptr) {
        // Frame 9 stands at (9, 18, -9) relative to its parent. The round trip test counts on
        // these numbers.
        BaFrame* f = frameAt({float(id), float(2 * id), float(-id)});
        f->id = id;
        if (parent)
            BaFrameAddChild(parent, f);
        else
            roots.push_back(f);
        return f;
    }

    // Children are listed in the order they were added last first, so they
    // are added here in reverse to read left to right.
    BaFrame* withChildren(BaFrame* parent, std::vector<int32_t> ids) {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) frame(*it, parent);
        return parent;
    }

    static std::vector<int32_t> ids(const BaFrameList& list) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.count; ++i) out.push_back(list.frames[i]->id);
        return out;
    }

    static std::vector<int32_t> writtenParents(const Bytes& bytes) {
        std::vector<int32_t> out;
        // Stops at the first entry that does not fit whole, so a short stream gives fewer parents
        // and no read past its end.
        for (size_t at = kFirstRecord; at + kEntry <= bytes.size(); at += kEntry)
            out.push_back(int32_t(get32(bytes, at + 8 + 64)));
        return out;
    }

    Bytes writeFrames(BaFrame* root, int* result = nullptr) {
        return written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKFRAMELIST, root, 0); }, result);
    }

    std::vector<BaFrame*> roots;
};

TEST_F(FrameListTest, SiblingChainsComeBeforeTheirChildren) {
    // root: a (children a1, a2), b, c (child c1, whose child is c11)
    BaFrame* root = frame(1);
    withChildren(root, {2, 3, 4});
    BaFrame* a = BaFrameGetFirstChild(root);
    withChildren(a, {21, 22});
    BaFrame* c = BaFrameGetNextSibling(BaFrameGetNextSibling(a));
    BaFrame* c1 = frame(41, c);
    // This grandchild shows that a waiting chain is followed to its end: 41 and 411 both come
    // before 21 and 22, though a stands before c.
    frame(411, c1);

    BaFrameList list;
    ASSERT_EQ(_baFrameListBuild(&list, root), 1);
    // The latest child chain met is listed next: c's before a's.
    EXPECT_EQ(ids(list), (std::vector<int32_t>{1, 2, 3, 4, 41, 411, 21, 22}));
    // Four frames (1, 2, 3, 4) stand before c1, so its index is 4. A frame that is not found gives
    // -1, the same value the file uses for the root's parent.
    EXPECT_EQ(_baFrameListFind(&list, c1), 4);
    EXPECT_EQ(_baFrameListFind(&list, nullptr), -1);
    _baFrameListDestroy(&list);
    EXPECT_EQ(list.frames, nullptr);

    // No root is not a failure: the build succeeds with an empty list.
    ASSERT_EQ(_baFrameListBuild(&list, nullptr), 1);
    EXPECT_EQ(list.count, 0);
}

TEST_F(FrameListTest, TheWriterRefusesHierarchiesBeyondItsStack) {
    // A comb: every frame of a chain of n has a child of its own and a
    // next sibling, so n child lists wait at once.
    auto comb = [&](int n) {
        BaFrame* root = frame(0);
        std::vector<int32_t> teeth;
        for (int i = 1; i <= n; ++i) teeth.push_back(i);
        withChildren(root, teeth);
        // Giving t a child leaves t's own sibling chain alone, so the walk can go on while the
        // hierarchy grows.
        for (BaFrame* t = BaFrameGetFirstChild(root); t; t = BaFrameGetNextSibling(t)) frame(100 + t->id, t);
        return root;
    };
    BaFrameList list;
    ASSERT_EQ(_baFrameListBuild(&list, comb(baFRAMELISTSTACK)), 1);
    // The root, n teeth and one child for each tooth. This is the widest comb that still fits.
    EXPECT_EQ(list.count, 1 + 2 * baFRAMELISTSTACK);
    _baFrameListDestroy(&list);

    BaFrame* tooWide = comb(baFRAMELISTSTACK + 1);
    EXPECT_EQ(_baFrameListBuild(&list, tooWide), 0);
    EXPECT_EQ(list.frames, nullptr);
    // Starts at neither result, so the 0 expected below must have come from the write.
    int result = -1;
    writeFrames(tooWide, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BaChunkGetSize(baCHUNKFRAMELIST, tooWide, 0), 0u);
}

TEST_F(FrameListTest, RoundTripKeepsMatricesIdsAndParents) {
    BaFrame* root = frame(7);
    withChildren(root, {8, 9});
    BaFrame* nine = BaFrameGetNextSibling(BaFrameGetFirstChild(root));
    frame(10, nine);
    // Right along +y and up along -x make a quarter turn about z. The position set by frame()
    // stays as it was.
    BaMatrix* m = BaFrameGetMatrix(nine);
    m->right = {0, 1, 0};
    m->up = {-1, 0, 0};

    int result = 0;
    const Bytes bytes = writeFrames(root, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(bytes.size(), BaChunkGetSize(baCHUNKFRAMELIST, root, 0));
    EXPECT_EQ(get32(bytes, 0), uint32_t(baCHUNKFRAMELIST));
    // The size word leaves out its own 8-byte header: four entries make 20 + 4 * 80 = 340 bytes,
    // so it holds 332.
    EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(get32(bytes, 16), 4u);  // frames
    // Parents are indices into the list, not ids: 8 and 9 name entry 0, and 10 names entry 2,
    // which is 9.
    EXPECT_EQ(writtenParents(bytes), (std::vector<int32_t>{-1, 0, 0, 2}));

    BaFrameList list{};
    ASSERT_EQ(readChunk(bytes, baCHUNKFRAMELIST, &list), 1);
    ASSERT_EQ(list.count, 4);
    // The read frames belong to the test from here on. Destroying the list below leaves them
    // alone, so TearDown has to find their root.
    roots.push_back(list.frames[0]);
    EXPECT_EQ(ids(list), (std::vector<int32_t>{7, 8, 9, 10}));
    BaFrame* readRoot = list.frames[0];
    EXPECT_EQ(readRoot->parent, nullptr);
    // Children are added in file order, so the last written stands first.
    EXPECT_EQ(BaFrameGetFirstChild(readRoot), list.frames[2]);
    EXPECT_EQ(BaFrameGetNextSibling(list.frames[2]), list.frames[1]);
    EXPECT_EQ(list.frames[3]->parent, list.frames[2]);
    EXPECT_EQ(list.frames[2]->modelling.right.y, 1.0f);
    EXPECT_EQ(list.frames[2]->modelling.up.x, -1.0f);
    EXPECT_EQ(list.frames[2]->modelling.pos.y, 18.0f);
    EXPECT_EQ(list.frames[2]->modelling.identity, 0);
    // 10 hangs on 9, which is turned a quarter about z and stands at
    // (9, 18, -9) under the root at (7, 14, -7).
    const BaVector p = BaFrameGetWorldMatrix(list.frames[3])->pos;
    // 10 stands at (10, 20, -10) under 9. The turn makes that (-20, 10, -10), and the two parents
    // add 9 + 7, 18 + 14 and -9 - 7.
    EXPECT_EQ(p.x, -20.0f + 16.0f);
    EXPECT_EQ(p.y, 10.0f + 32.0f);
    EXPECT_EQ(p.z, -10.0f - 16.0f);
    _baFrameListDestroy(&list);
}

TEST_F(FrameListTest, ListsThatDoNotHangTogetherAreRefused) {
    BaFrame* root = frame(1);
    withChildren(root, {2, 3});
    const Bytes good = writeFrames(root);
    ASSERT_EQ(good.size(), kFirstRecord + 3 * kEntry);
    // Counted while the source hierarchy is alive, so a refused read must give back exactly the
    // frames it took itself.
    const int framesBefore = worldtest::inUse(_bagFramePool);

    auto parentAt = [](size_t entry) { return kFirstRecord + entry * kEntry + 8 + 64; };
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case spoils one word of a good stream whose parents are -1, 0, 0. Offset 16 is the
    // count and offset 4 the size of the whole chunk. The count 0x40000000 times 80 is 20 * 2^32,
    // which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"a parent after the frame", parentAt(1), 2},
        {"a parent that is the frame", parentAt(1), 1},
        {"a parent beyond the list", parentAt(2), 3},
        {"a second root", parentAt(2), uint32_t(-1)},
        {"a first frame with a parent", parentAt(0), 0},
        {"more frames than the body holds", 16, 4},
        {"a count far beyond the body", 16, 0x40000000},
        {"a body longer than the stream", 4, 0x7FFFFFFF},
    };
    for (const Case& t : cases) {
        Bytes bad = good;
        set32(bad, t.at, t.value);
        BaFrameList list{};
        EXPECT_EQ(readChunk(bad, baCHUNKFRAMELIST, &list), 0) << t.what;
        EXPECT_EQ(list.frames, nullptr) << t.what;
        EXPECT_EQ(worldtest::inUse(_bagFramePool), framesBefore) << t.what;
    }
    // Cut short anywhere.
    for (size_t keep : {size_t(12), kFirstRecord, kFirstRecord + kEntry + 30, good.size() - 1}) {
        // The cuts leave 12, 20, 130 and 259 of 260 bytes: inside the second header, before the
        // first entry, inside the second entry, and one byte short. The size words still promise
        // the full length.
        Bytes cut(good.begin(), good.begin() + long(keep));
        BaFrameList list{};
        EXPECT_EQ(readChunk(cut, baCHUNKFRAMELIST, &list), 0) << keep;
        EXPECT_EQ(worldtest::inUse(_bagFramePool), framesBefore) << keep;
    }
}

}  // namespace
