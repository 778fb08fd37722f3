/*
 * Builds a small clump, writes it as a clmp chunk, and checks both the raw bytes and the clump
 * read back from them. model() supplies the clump, writeClump() turns it into bytes, and the tests
 * then find single words in those bytes through offsets worked out from the chunk layout. Those
 * offsets count on three frames and on the order in which model() adds frames and atomics, so a
 * change there must be carried into them. The refusal tests compare pool counts around each failed
 * read to show that nothing stays allocated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::Bytes;
using worldtest::WorldFixture;

// The count itself stands at 16, after two 8-byte headers, and the frame list's header at 20. A
// frame entry is a strt header and its 72-byte record, 80 bytes together.
constexpr size_t kFrameListAt = 8 + 8 + 4;  // clmp header, strt header, count
constexpr size_t kFrameEntry = 8 + 72;

struct ClumpChunkTest : WorldFixture {
    // A clump whose root (id 1) has the children 2 and 3; atomic 0 hangs
    // on the root with a triangle geometry, atomic 1 on frame 3 with an
    // empty geometry of radius 2.
    BaClump* model() {
        BaClump* clump = BaClumpCreate();
        clumps.push_back(clump);
        clump->frame = frameAt({1, 0, 0});
        clump->frame->id = 1;
        // A new child goes to the front of its parent's chain, so adding 3 before 2 gives the file
        // order 1, 2, 3. Frame 3 thus gets index 2, which the round trip test expects.
        BaFrame* three = BaFrameAddChild(clump->frame, frameAt({0, 3, 0}));
        BaFrame* two = BaFrameAddChild(clump->frame, frameAt({0, 2, 0}));
        three->id = 3;
        two->id = 2;

        BaGeometry* triangle = BaGeometryCreate(3, 1, 1, 0);
        EXPECT_NE(triangle, nullptr);
        BaVector* v = BaGeometryGetVertices(triangle, 0);
        v[0] = {0, 0, 0};
        v[1] = {1, 0, 0};
        v[2] = {0, 1, 0};
        BaGeometryTriangle* t = BaGeometryGetTriangles(triangle);
        t[0].vertices[0] = 0;
        t[0].vertices[1] = 1;
        t[0].vertices[2] = 2;
        t[0].material = BaMaterialCreate();  // the triangle's reference
        BaVector centre{0, 0, 0};
        BaGeometrySetBoundingSphere(triangle, 0, 1.5f, &centre);

        BaAtomic* first = BaAtomicCreate();
        BaAtomicSetGeometry(first, triangle);
        BaAtomicSetFlags(first, baATOMICCOLLISION | baATOMICDRAWN);
        BaAtomicSetSectorLinkMode(first, baATOMICLINKBOX);
        _baFrameAttachObject(clump->frame, &first->object);
        BaClumpAddAtomic(clump, first);

        BaAtomic* second = BaAtomicCreate();
        BaAtomicSetGeometry(second, BaGeometryCreateEmpty(2.0f));
        BaAtomicSetFlags(second, baATOMICDRAWN);
        BaAtomicSetSectorLinkMode(second, baATOMICLINKPOINT2);
        _baFrameAttachObject(three, &second->object);
        BaClumpAddAtomic(clump, second);
        return clump;
    }

    // The geometries go first, while the clump still leads to them. Erasing the pointer keeps the
    // clumps list from naming a clump that has been freed.
    void destroy(BaClump* clump) {
        BaClumpDestroyGeometries(clump);
        BaClumpDestroy(clump);
        std::erase(clumps, clump);
    }

    Bytes writeClump(const BaClump* clump, int* result = nullptr) {
        return written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCLUMP, clump, 0); }, result);
    }

    static int live(BaPool* pool) { return worldtest::inUse(pool); }
    static int liveMaterials() { return worldtest::inUse(_bagMaterialPool); }
};

// Looks at the bytes before reading them back: a mistake shared by writer and reader, such as two
// swapped fields, would survive the round trip but show here.
TEST_F(ClumpChunkTest, RoundTripKeepsFramesAtomicsAndGeometries) {
    BaClump* clump = model();
    int result = 0;
    const Bytes bytes = writeClump(clump, &result);
    ASSERT_EQ(result, 1);
    // The size handler and the writer must agree to the byte. The length word at 4 leaves out the
    // chunk's own 8-byte header.
    EXPECT_EQ(bytes.size(), BaChunkGetSize(baCHUNKCLUMP, clump, 0));
    EXPECT_EQ(get32(bytes, 0), uint32_t(baCHUNKCLUMP));
    EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(get32(bytes, 16), 2u);
    EXPECT_EQ(get32(bytes, kFrameListAt), uint32_t(baCHUNKFRAMELIST));
    // The newest atomic first: the one on frame 3, listed third.
    const size_t firstAtomic = kFrameListAt + 8 + 12 + 3 * kFrameEntry;
    // The atomic's strt header stands at 20 + 8 + 12 + 3 * 80 = 280. Its record follows at 288
    // with the frame index, the flags at 292 and the link mode at 296; the geom header comes at
    // 300.
    EXPECT_EQ(get32(bytes, firstAtomic + 8), 2u);
    EXPECT_EQ(get32(bytes, firstAtomic + 12), uint32_t(baATOMICDRAWN));
    EXPECT_EQ(get32(bytes, firstAtomic + 16), uint32_t(baATOMICLINKPOINT2));
    EXPECT_EQ(get32(bytes, firstAtomic + 20), uint32_t(baCHUNKGEOMETRY));

    BaClump* back = nullptr;
    ASSERT_EQ(readChunk(bytes, baCHUNKCLUMP, &back), 1);
    ASSERT_NE(back, nullptr);
    clumps.push_back(back);
    ASSERT_NE(back->frame, nullptr);
    EXPECT_EQ(back->frame->id, 1);
    EXPECT_EQ(BaFrameCount(back->frame), 3);
    ASSERT_EQ(BaClumpGetNumAtomics(back), 2);

    // Read in file order, each put at the front: the order turns round.
    BaAtomic* onRoot = BaClumpGetFirstAtomic(back);
    BaAtomic* onThree = BaClumpGetNextAtomic(back, onRoot);
    EXPECT_EQ(BaClumpGetFrameAtomic(back), onRoot);
    EXPECT_EQ(onRoot->object.frame, back->frame);
    EXPECT_EQ(BaAtomicGetFlags(onRoot), baATOMICCOLLISION | baATOMICDRAWN);
    EXPECT_EQ(BaAtomicGetSectorLinkMode(onRoot), baATOMICLINKBOX);
    // The atomic's record has no radius, so this value can only have come through the geom chunk.
    EXPECT_EQ(BaAtomicGetBoundingRadius(onRoot), 1.5f);
    ASSERT_NE(BaAtomicGetGeometry(onRoot), nullptr);
    EXPECT_EQ(BaGeometryGetNumTriangles(BaAtomicGetGeometry(onRoot)), 1);
    EXPECT_EQ(BaGeometryGetVertices(BaAtomicGetGeometry(onRoot), 0)[1].x, 1.0f);

    ASSERT_NE(onThree->object.frame, nullptr);
    EXPECT_EQ(onThree->object.frame->id, 3);
    EXPECT_EQ(onThree->object.frame->parent, back->frame);
    EXPECT_EQ(BaAtomicGetFlags(onThree), baATOMICDRAWN);
    EXPECT_EQ(BaAtomicGetSectorLinkMode(onThree), baATOMICLINKPOINT2);
    EXPECT_EQ(BaAtomicGetBoundingRadius(onThree), 2.0f);
    EXPECT_NE(onThree->object.frame->root->flags & baFRAMEQUEUED, 0);  // marked dirty

    // Written again, the copy gives the same bytes but for the atomic order.
    EXPECT_EQ(BaChunkGetSize(baCHUNKCLUMP, back, 0), bytes.size());
    destroy(back);
    destroy(clump);
}

// Covers two of the reasons for a size of 0: a frame that isn't in the clump's list, and a missing
// geometry. Both must stop the write and the size query alike.
TEST_F(ClumpChunkTest, ClumpsThatCannotBeReadBackAreNotWritten) {
    BaClump* clump = model();
    BaAtomic* atomic = BaClumpGetFirstAtomic(clump);
    BaFrame* elsewhere = BaFrameCreate();
    _baFrameAttachObject(elsewhere, &atomic->object);
    int result = -1;
    writeClump(clump, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BaChunkGetSize(baCHUNKCLUMP, clump, 0), 0u);
    // Back onto the root before the outside frame is destroyed, so that the atomic isn't left
    // attached to a freed frame.
    _baFrameAttachObject(clump->frame, &atomic->object);
    BaFrameDestroy(elsewhere);

    // Held aside and put back below, since destroy() can reach the geometry only through its
    // atomic.
    BaGeometry* kept = atomic->geometry;
    atomic->geometry = nullptr;
    writeClump(clump, &result);
    EXPECT_EQ(result, 0);
    atomic->geometry = kept;
    destroy(clump);
}

TEST_F(ClumpChunkTest, BadFilesAreRefusedAndLeaveNothing) {
    BaClump* clump = model();
    const Bytes good = writeClump(clump);
    destroy(clump);
    // Counted after the model is gone, so any later difference is something that a failed read
    // left behind.
    const int atomics = live(_bagAtomicPool), frames = live(_bagFramePool), materials = liveMaterials();

    const size_t firstAtomic = kFrameListAt + 8 + 12 + 3 * kFrameEntry;
    // Skips the first atomic's strt header and record, 20 bytes, and the geom header, 8 bytes; the
    // geom's length word is the second one of that header, at 20 + 4 = 24.
    const size_t secondAtomic = firstAtomic + 20 + 8 + get32(good, firstAtomic + 24);  // past the first geom
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case changes one word of a good file. Index 3 is the first one past a list of three,
    // and 0x80000000 would pass as negative if the index were compared signed. The count
    // 0x10000000 fails the division by the least atomic size before a frame is made. With its type
    // changed, the frame list is skipped as a foreign chunk and the search runs to the end of the
    // body.
    const Case cases[] = {
        {"a frame index beyond the list", firstAtomic + 8, 3},
        {"the second atomic's frame index beyond the list", secondAtomic + 8, 0x80000000},
        {"more atomics than the body holds", 16, 3},
        {"a count far beyond the body", 16, 0x10000000},
        {"a frame list longer than the clump", kFrameListAt + 4, 0x7FFFFF00},
        {"no frame list", kFrameListAt, uint32_t(baCHUNKMARK)},
    };
    for (const Case& t : cases) {
        Bytes bad = good;
        set32(bad, t.at, t.value);
        BaClump* back = nullptr;
        EXPECT_EQ(readChunk(bad, baCHUNKCLUMP, &back), 0) << t.what;
        EXPECT_EQ(back, nullptr) << t.what;
        EXPECT_EQ(live(_bagAtomicPool), atomics) << t.what;
        EXPECT_EQ(live(_bagFramePool), frames) << t.what;
        EXPECT_EQ(liveMaterials(), materials) << t.what;
    }
    // The length words still promise the full size, so here the stream itself runs out: in the
    // frame list's strt header, in the first atomic's frame index (bytes 8 to 11 of its entry),
    // two bytes into the second geom body, and four bytes before the end.
    for (size_t keep : {size_t(30), firstAtomic + 10, secondAtomic + 30, good.size() - 4}) {
        Bytes cut(good.begin(), good.begin() + long(keep));
        BaClump* back = nullptr;
        EXPECT_EQ(readChunk(cut, baCHUNKCLUMP, &back), 0) << keep;
        EXPECT_EQ(live(_bagAtomicPool), atomics) << keep;
        EXPECT_EQ(live(_bagFramePool), frames) << keep;
        EXPECT_EQ(liveMaterials(), materials) << keep;
    }
}

}  // namespace
