/*
 * Checks hull creation, the dirty mark set by the frame sync hook, and the hull chunk in both
 * directions. Most cases build a hull through the test class, which keeps it in a list for
 * destruction at teardown. The chunk tests write a tetrahedron to memory, then read it back or
 * change single words at known offsets and expect a refusal. Reading and writing go through the
 * general chunk calls, so they also depend on the handlers that opening the module registers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/worlds/testing/world_fixture.h"
#include "engine/worlds/worlds.h"

namespace {

using worldtest::Bytes;
using worldtest::WorldFixture;

struct HullTest : WorldFixture {
    // The hulls must go first, because the base class stops the engine.
    void TearDown() override {
        for (BaHull* h : hulls) BaHullDestroy(h);
        WorldFixture::TearDown();
    }

    // Refused hulls aren't listed, so the list holds no null.
    BaHull* hull(int32_t faces, int32_t vertices, int32_t edges) {
        BaHull* h = BaHullCreate(faces, vertices, edges);
        if (h) hulls.push_back(h);
        return h;
    }

    // A tetrahedron: 4 vertices, 6 edges, 4 faces.
    BaHull* tetrahedron() {
        BaHull* h = hull(4, 4, 6);
        if (!h) return nullptr;
        const BaVector corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 4; ++i) h->vertices[i].position = corners[i];
        // Every pair of the four corners once.
        const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        for (int i = 0; i < 6; ++i) {
            h->edges[i].vertices[0] = &h->vertices[edges[i][0]];
            h->edges[i].vertices[1] = &h->vertices[edges[i][1]];
            // A different word for each edge, so that a mixed-up order would show in the round
            // trip.
            h->edges[i].word = 0xE0u + uint32_t(i);
        }
        const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) {
                h->faces[i].vertices[k] = &h->vertices[faces[i][k]];
                // Unique across all faces: face 2, corner 1 holds 201.
                h->faces[i].data[k] = uint32_t(100 * i + k);
            }
        for (int i = 0; i < 4; ++i) h->words[i] = 0xA0u + uint32_t(i);
        return h;
    }

    Bytes writeHull(const BaHull* h, int* result = nullptr) {
        return written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKHULL, h, 0); }, result);
    }

    std::vector<BaHull*> hulls;
};

TEST_F(HullTest, TheFaceMaskHasOneBitPerFace) {
    // Both ends, 0 and 32, give all ones; 31 is the largest count whose mask comes from the shift.
    const struct {
        int32_t faces;
        uint32_t mask;
    } cases[] = {{0, 0xFFFFFFFFu}, {1, 0x1u}, {5, 0x1Fu}, {31, 0x7FFFFFFFu}, {32, 0xFFFFFFFFu}};
    for (const auto& t : cases) {
        BaHull* h = hull(t.faces, 3, 0);
        ASSERT_NE(h, nullptr) << t.faces;
        EXPECT_EQ(h->faceMask, t.mask) << t.faces;
        EXPECT_EQ(h->numFaces, t.faces);
        EXPECT_EQ(h->faces == nullptr, t.faces == 0);
    }
    // Past the word, or negative: refused, nothing kept.
    EXPECT_EQ(BaHullCreate(33, 3, 0), nullptr);
    EXPECT_EQ(BaHullCreate(-1, 3, 0), nullptr);
    EXPECT_EQ(BaHullCreate(4, -1, 0), nullptr);
    EXPECT_EQ(BaHullCreate(4, 3, -1), nullptr);
}

TEST_F(HullTest, CreationClearsAndMarksDirty) {
    BaHull* h = hull(0, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->object.type, baOBJECTHULL);
    EXPECT_EQ(h->object.privateFlags & 1, 1);
    EXPECT_NE(h->vertices, nullptr);  // always allocated
    EXPECT_EQ(h->edges, nullptr);
    EXPECT_EQ(h->object.frame, nullptr);
    EXPECT_EQ(h->object.world, nullptr);

    // The frame update's hook for hulls marks them dirty again.
    h->object.privateFlags = 0;
    BaFrameSyncHook hook = _baFrameGetSyncHook(baOBJECTHULL);
    ASSERT_NE(hook, nullptr);
    hook(&h->object);
    EXPECT_EQ(h->object.privateFlags & 1, 1);

    BaFrame* f = BaFrameCreate();
    _baFrameAttachObject(f, &h->object);
    // The hull is destroyed in the test itself; left in the list, it would be destroyed again at
    // teardown.
    hulls.clear();
    EXPECT_EQ(BaHullDestroy(h), 1);
    // Destroying the hull has to take it out of the frame's list too.
    EXPECT_EQ(BaFrameGetFirstObject(f), nullptr);
    BaFrameDestroy(f);
}

TEST_F(HullTest, RoundTripTurnsIndicesBackIntoPointers) {
    BaHull* h = tetrahedron();
    ASSERT_NE(h, nullptr);
    // Four faces would give 0xF. A different mask shows that the writer stores the field as it is
    // while the reader derives its own.
    h->faceMask = 0x3;  // not what the reader keeps
    int result = 0;
    const Bytes bytes = writeHull(h, &result);
    ASSERT_EQ(result, 1);
    // Two headers, the record and the three arrays: 264 bytes.
    ASSERT_EQ(bytes.size(), 8u + 8 + 32 + 4 * 12 + 6 * 12 + 4 * 24);
    EXPECT_EQ(bytes.size(), BaChunkGetSize(baCHUNKHULL, h, 0));
    EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
    // The record begins at 16, after the two 8-byte headers.
    EXPECT_EQ(get32(bytes, 16), 4u);      // vertices
    EXPECT_EQ(get32(bytes, 20), 4u);      // faces
    EXPECT_EQ(get32(bytes, 24), 6u);      // edges
    EXPECT_EQ(get32(bytes, 28), 0x3u);    // the mask as it stood
    EXPECT_EQ(get32(bytes, 32), 0xA0u);

    BaHull* back = nullptr;
    ASSERT_EQ(readChunk(bytes, baCHUNKHULL, &back), 1);
    ASSERT_NE(back, nullptr);
    // The hull read back belongs to the test, so it joins the list for teardown.
    hulls.push_back(back);
    EXPECT_EQ(back->faceMask, 0xFu);
    ASSERT_EQ(back->numVertices, 4);
    ASSERT_EQ(back->numEdges, 6);
    ASSERT_EQ(back->numFaces, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back->vertices[i].position.x, h->vertices[i].position.x);
        EXPECT_EQ(back->vertices[i].position.z, h->vertices[i].position.z);
        EXPECT_EQ(back->words[i], h->words[i]);
    }
    for (int i = 0; i < 6; ++i) {
        // Offsets are compared, not pointers, since each hull has its own vertex array.
        EXPECT_EQ(back->edges[i].vertices[0] - back->vertices, h->edges[i].vertices[0] - h->vertices);
        EXPECT_EQ(back->edges[i].vertices[1] - back->vertices, h->edges[i].vertices[1] - h->vertices);
        EXPECT_EQ(back->edges[i].word, h->edges[i].word);
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(back->faces[i].vertices[k] - back->vertices, h->faces[i].vertices[k] - h->vertices);
            EXPECT_EQ(back->faces[i].data[k], h->faces[i].data[k]);
        }
}

TEST_F(HullTest, BadFilesAndUnwritableHullsAreRefused) {
    BaHull* h = tetrahedron();
    ASSERT_NE(h, nullptr);
    const Bytes good = writeHull(h);
    // The edges start at byte 96 and the faces at 168.
    const size_t edges = 8 + 8 + 32 + 4 * 12;
    const size_t faces = edges + 6 * 12;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case changes one word of a good chunk. Offset edges + 4 is the second vertex of the
    // first edge, and faces + 12 + 8 the third vertex of the first face. Seven edges would fit the
    // body alone, at 84 of 216 bytes, and fail only in the sum with the other arrays.
    const Case cases[] = {
        {"an edge vertex beyond the hull", edges + 4, 4},
        {"a face vertex beyond the hull", faces + 12 + 8, 0xFFFFFFFF},
        {"33 faces", 20, 33},
        {"more vertices than the body holds", 16, 0x20000000},
        {"more edges than the body holds", 24, 7},
    };
    for (const Case& t : cases) {
        Bytes bad = good;
        set32(bad, t.at, t.value);
        BaHull* back = nullptr;
        EXPECT_EQ(readChunk(bad, baCHUNKHULL, &back), 0) << t.what;
        EXPECT_EQ(back, nullptr) << t.what;
    }
    // The headers still promise the full length, but the last face is one byte short.
    Bytes cut(good.begin(), good.end() - 1);
    BaHull* back = nullptr;
    EXPECT_EQ(readChunk(cut, baCHUNKHULL, &back), 0);

    // A face pointing at a vertex of another hull can't be written.
    BaHull* other = hull(0, 1, 0);
    h->faces[2].vertices[1] = &other->vertices[0];
    // Starts at -1 so that the 0 must come from the write.
    int result = -1;
    writeHull(h, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BaChunkGetSize(baCHUNKHULL, h, 0), 0u);
}

}  // namespace
