/*
 * Tests how world and nohs chunks are read and written, by building files byte by byte and
 * comparing them with what the library makes and accepts. SectorFile and WorldFile describe a
 * file, and asec, plan and wrld turn the descriptions into nested chunks from the leaves outward.
 * The fixture's handBuilt makes the same three-sector world in memory from the same descriptions
 * and index formulas, so both ways must give equal bytes. A nonzero stream size in the world
 * record asks the reader for one block, and zero makes it load node by node. The failure tests
 * start the allocation count just before a read and look at the blocks still held before stopping
 * it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/storage/testing/stream_kinds.h"
#include "engine/textures/textures.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using worldtest::Bytes;
using worldtest::WorldFixture;

// ---------------------------------------------------------------- world file bytes
//
// Made here field by field, apart from the writer, so that the writer is
// checked against the layout and the reader gets files the writer would
// never make.

void put32(Bytes& b, uint32_t v) {
    // Lowest byte first, whatever the machine's own byte order: 0x0103 becomes 03 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putFloat(Bytes& b, float f) {
    uint32_t v;
    // Copies the bit pattern, so the file holds the float's own four bytes and not a converted
    // integer.
    std::memcpy(&v, &f, 4);
    put32(b, v);
}
void putVector(Bytes& b, BaVector v) {
    putFloat(b, v.x);
    putFloat(b, v.y);
    putFloat(b, v.z);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The length counts the body alone, without the 8 bytes of type and length. An empty body
// therefore gives a chunk of 8 bytes with length 0.
Bytes chunk(uint32_t type, const Bytes& body) {
    Bytes b;
    put32(b, type);
    put32(b, uint32_t(body.size()));
    append(b, body);
    return b;
}

using Polygon = std::array<uint8_t, 4>;  // material, three vertices

// The vertices, render data and boxes of the test worlds follow from their
// indices.
BaVector vertexPosition(int i) { return {100.0f + i, 110.0f + 2 * i, 120.0f + 3 * i}; }
// Each polygon starts 16 above the one before, and k stays below 16 for both widths, so
// neighbouring polygons never share a value. Polygon 2, byte 7 gives 0x40 + 32 + 7 = 0x67. Past
// polygon 11 the values wrap around at 256.
uint8_t renderByte(int polygon, int k) { return uint8_t(0x40 + 16 * polygon + k); }

// Describes one sector for asec and handBuilt. The tests fill it by position in braces, so a new
// or moved field changes the meaning of sectorA, sectorB and sectorC.
struct SectorFile {
    uint32_t word = 0;
    int vertices = 0;
    std::vector<Polygon> polygons;
    Bytes tree;  // empty: none
    bool older = false;
    BaVector minimum{100, 100, 100};
    BaVector maximum{200, 150, 300};
};

// The parts follow the record in a fixed order: vertices, polygons, render data, the older block,
// the tree. The record is 44 bytes long, so with its own header and the sector's an empty sector
// takes 60 bytes.
Bytes asec(const SectorFile& s, uint32_t renderData) {
    Bytes record;
    put32(record, s.word);
    put32(record, uint32_t(s.polygons.size()));
    put32(record, uint32_t(s.vertices));
    putVector(record, s.minimum);
    putVector(record, s.maximum);
    // The flag depends only on whether there are tree bytes, not on how many. A tree shorter than
    // baWORLDCOLLISIONTREEBYTES thus gives a record that announces more than the body holds.
    put32(record, s.tree.empty() ? 0 : 1);
    put32(record, s.older ? 1 : 0);
    Bytes body = chunk(baCHUNKSTRUCT, record);
    for (int i = 0; i < s.vertices; ++i) {
        putVector(body, vertexPosition(i));
        body.push_back(uint8_t(i));
        // A negative normal part goes out as its two's complement byte: vertex 2 writes 0xFE,
        // which reads back as -2.
        body.push_back(uint8_t(-i));
        body.push_back(uint8_t(2 * i));
        body.push_back(uint8_t(200 + i));
    }
    for (const Polygon& p : s.polygons) body.insert(body.end(), p.begin(), p.end());
    // The render data of all polygons follows the whole polygon list; it is not interleaved with
    // the polygons.
    for (size_t i = 0; i < s.polygons.size(); ++i)
        for (uint32_t k = 0; k < renderData; ++k) body.push_back(renderByte(int(i), int(k)));
    // A fill that differs from the zero bytes a tree begins with, so a reader that took this block
    // for the tree would be noticed.
    if (s.older) body.insert(body.end(), baSECTOROLDERBLOCK, 0xEE);
    append(body, s.tree);
    return chunk(baCHUNKATOMICSECTOR, body);
}

// The two child flags are given by the caller and not taken from the child chunks, so a file can
// be made whose flags disagree with its children. The below child must come first.
Bytes plan(int32_t axis, float value, const Bytes& below, bool belowIsSector, const Bytes& above,
           bool aboveIsSector) {
    Bytes record;
    put32(record, uint32_t(axis));
    putFloat(record, value);
    put32(record, belowIsSector ? 1 : 0);
    put32(record, aboveIsSector ? 1 : 0);
    Bytes body = chunk(baCHUNKSTRUCT, record);
    append(body, below);
    append(body, above);
    return chunk(baCHUNKPLANESECTOR, body);
}

// The defaults give a world with a plane as its root, loaded node by node. Tests fill the fields
// by position, as in {259, true, 1024} for version, root kind and stream size, so their order
// matters.
struct WorldFile {
    int32_t version = 259;
    bool rootIsSector = false;
    uint32_t streamSize = 0;
    uint32_t flags = 0;
    uint32_t recordSize = baWORLDCHUNKRECORD;
};

Bytes wrld(const WorldFile& w, const Bytes& materials, const Bytes& root) {
    Bytes record;
    put32(record, uint32_t(w.version));
    put32(record, 0);
    put32(record, w.rootIsSector ? 1 : 0);
    putVector(record, {0, 0, 0});          // the origin of a world over 100 .. 300
    putVector(record, {1.5f, 2.5f, 3.5f});  // the three further floats
    put32(record, w.streamSize);
    put32(record, w.flags);
    // Cuts the record or pads it with zeros. A size of 36 ends it just before the stream size,
    // whatever value was put there.
    record.resize(w.recordSize);
    Bytes body = chunk(baCHUNKSTRUCT, record);
    append(body, materials);
    append(body, root);
    return chunk(baCHUNKWORLD, body);
}

// A collision tree of 384 bytes from its first nodes (node 1 first).
Bytes tree(std::initializer_list<std::array<uint8_t, 3>> nodes) {
    // Three bytes for each of 128 nodes, 0 to 127, make the 384 bytes. The first three bytes stay
    // zero because the root is node 1, and the children of node n are 2n and 2n + 1.
    Bytes t(baWORLDCOLLISIONTREEBYTES, 0);
    size_t at = 3;
    for (const auto& n : nodes) {
        // The first byte holds the split flag in its top bit, the axis in the next two and the
        // polygon count below. The other two are the split vertex and the first polygon. So 0x81,
        // 1, 0 splits on axis 0 at vertex 1 and covers one polygon from polygon 0.
        t[at] = n[0];
        t[at + 1] = n[1];
        t[at + 2] = n[2];
        at += 3;
    }
    return t;
}

// Sector A's tree: node 1 splits on x at vertex 1 holding polygon 0;
// leaves 2 and 3 hold polygons 1 and 2. Its walks reach 12 bytes.
Bytes treeA() { return tree({{0x81, 1, 0}, {0x01, 0, 1}, {0x01, 0, 2}}); }

// The test world's sectors: A with a tree, B (material base 1) without
// one, C empty.
SectorFile sectorA() { return {0, 4, {{0, 0, 1, 2}, {1, 1, 2, 3}, {0, 2, 3, 0}}, treeA()}; }
// The polygon's material 1 plus the base 1 gives material 2, the last of three. A base of 2 would
// already point past the list.
SectorFile sectorB() { return {1, 3, {{1, 0, 1, 2}}, {}, false, {100, 150, 100}, {200, 300, 300}}; }
SectorFile sectorC() { return {0, 0, {}, {}, false, {200, 100, 100}, {300, 300, 300}}; }

// The width applies to each polygon: 8 bytes, or 12 with the wide flag. With the 4 bytes of the
// polygon itself that is 12 or 16 bytes a polygon in the stream size.
uint32_t renderDataOf(uint32_t flags) {
    return (flags & baWORLDFLAGWIDEPOLYGONDATA) ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA;
}

// x < 200: (y < 150: A, else B), else C.
Bytes testTree(uint32_t flags, const SectorFile& a, const SectorFile& b, const SectorFile& c) {
    const uint32_t data = renderDataOf(flags);
    return plan(baWORLDNODEX, 200.0f, plan(baWORLDNODEY, 150.0f, asec(a, data), true, asec(b, data), true), false,
                asec(c, data), true);
}

// ---------------------------------------------------------------- fixture

std::vector<std::string> gMessages;
// The handler is a plain function, so the messages go to a global. It outlives a test, which is
// why SetUp and the loops over cases clear it.
void keepMessage(const char* text, void*) { gMessages.emplace_back(text); }

struct WorldFileTest : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the set-up would go on with a half-made fixture.
        if (HasFatalFailure()) return;
        gMessages.clear();
        const BaDebugHandler handler{keepMessage, nullptr};
        BaDebugHandlerSet(0, &handler);
        memory.save();
        texture = BaTextureCreate(nullptr);
        ASSERT_NE(texture, nullptr);
        BaTextureSetNames(texture, "road", "roadm");
        // In the current dictionary, a textured material read from a file can find this texture
        // again; the round trip test compares the pointer.
        BaTexDictionaryAddTexture(BaTexDictionaryGetCurrent(), texture);
    }
    void TearDown() override {
        // Comes before the base tear-down, so that a test that ended early with an allocation
        // limit still on does not make the clean-up run under it.
        stopCounting();
        WorldFixture::TearDown();
    }

    // The argument is how many allocations may succeed before one fails. The default of -1 sets no
    // such limit.
    void startCounting(int allocations = -1) { memory.start(allocations); }
    void stopCounting() { memory.stop(); }

    static int liveMaterials() { return worldtest::inUse(_bagMaterialPool); }

    BaMaterial* material(uint32_t mode, uint8_t red) {
        BaMaterial* m = BaMaterialCreate();
        // ASSERT returns without a value and cannot stand in a function that returns one, hence
        // EXPECT followed by an explicit return.
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        m->mode = mode;
        const BaColour colour{red, 20, 30, 255};
        BaMaterialSetColour(m, &colour);
        return m;
    }

    // The world of the files above, made through the builders: three
    // materials (the second textured), sectors A, B and C.
    BaWorld* handBuilt(uint32_t flags) {
        BaWorld* w = world();
        if (!w) return nullptr;
        // Set before the sectors are allocated, since the allocation is given the world and the
        // width of the render data depends on this word.
        w->flags = flags;
        w->surface[0] = 1.5f;
        w->surface[1] = 2.5f;
        w->surface[2] = 3.5f;
        BaMaterialListAppend(&w->materials, material(baMATERIALMODEUNTEXTURED, 10));
        BaMaterial* textured = material(baMATERIALMODETEXTURED, 11);
        BaMaterialSetTexture(textured, texture);
        BaMaterialSetTextureMode(textured, baMATERIALMODETEXTURED48);
        BaMaterialListAppend(&w->materials, textured);
        BaMaterialListAppend(&w->materials, material(baMATERIALMODEUNTEXTURED | 1, 12));

        const SectorFile files[3] = {sectorA(), sectorB(), sectorC()};
        BaWorldSector* sectors[3];
        const uint32_t data = renderDataOf(flags);
        for (int s = 0; s < 3; ++s) {
            const SectorFile& f = files[s];
            BaWorldSector* sector = sectors[s] = _baWorldSectorCreate();
            EXPECT_EQ(_baWorldSectorAllocate(w, sector, f.vertices, int32_t(f.polygons.size())), 1);
            sector->materialBase = f.word;
            // The maximum goes first here, while the sector's record in the file puts the minimum
            // first.
            sector->box = {f.maximum, f.minimum};
            for (int i = 0; i < f.vertices; ++i)
                sector->vertices[i] = {vertexPosition(i), {int8_t(i), int8_t(-i), int8_t(2 * i)}, uint8_t(200 + i)};
            for (size_t i = 0; i < f.polygons.size(); ++i) {
                // Copies the file's four bytes as they are, which needs the polygon in memory to
                // begin with the material followed by its three vertex indices.
                std::memcpy(&sector->polygons[i], f.polygons[i].data(), 4);
                for (uint32_t k = 0; k < data; ++k)
                    BaWorldSectorPolygonData(sector)[i * data + k] = renderByte(int(i), int(k));
            }
            if (!f.tree.empty()) {
                sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocate(baWORLDCOLLISIONTREEBYTES));
                std::memcpy(sector->collisionTree, f.tree.data(), baWORLDCOLLISIONTREEBYTES);
            }
        }
        // Kept in the fixture so that a test can reach the sectors of the world built last; the
        // writer test spoils sector A this way.
        a = sectors[0];
        b = sectors[1];
        c = sectors[2];
        // The inner plane is made first because the root takes its node. The shape must match
        // testTree, or the written bytes differ from the expected ones.
        BaPlaneNode* split = _baWorldPlaneCreate(baWORLDNODEY, 150.0f, &a->node, &b->node);
        BaPlaneNode* root = _baWorldPlaneCreate(baWORLDNODEX, 200.0f, &split->node, &c->node);
        EXPECT_EQ(_baWorldSetRoot(w, &root->node), 1);
        return w;
    }

    // The file of the hand-built world as the writer must make it.
    Bytes expectedFile(BaWorld* w) {
        // The material list comes from the library's own writer, so a comparison with this file
        // checks the world, plane and sector layout but not the layout of the materials.
        const Bytes materials = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKMATERIALLIST, &w->materials, 0); });
        WorldFile file;
        file.flags = w->flags;
        // Also taken from the library. The round trip test therefore holds this value against a
        // sum written out by hand.
        file.streamSize = BaWorldStreamSize(w);
        return wrld(file, materials, testTree(w->flags, sectorA(), sectorB(), sectorC()));
    }

    // The material list of the test files: three untextured materials.
    Bytes threeMaterials() {
        BaMaterialList list{};
        EXPECT_EQ(BaMaterialListInit(&list), 1);
        for (uint8_t red : {10, 11, 12}) BaMaterialListAppend(&list, material(baMATERIALMODEUNTEXTURED, red));
        Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKMATERIALLIST, &list, 0); });
        // The bytes no longer need the list, so it is destroyed here and callers can count live
        // materials afterwards without it.
        BaMaterialListDestroy(&list);
        return bytes;
    }

    // Reads a world file; a world read is kept for the tear-down.
    BaWorld* read(const Bytes& bytes) {
        BaWorld* w = nullptr;
        const int result = readChunk(bytes, baCHUNKWORLD, &w);
        // Success and a world must come together: a failed read may not leave a pointer behind,
        // and a good one may not leave it null.
        EXPECT_EQ(result != 0, w != nullptr);
        if (w) worlds.push_back(w);
        return w;
    }

    Bytes write(BaWorld* w, int* result = nullptr) {
        return written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKWORLD, w, 0); }, result);
    }

    static std::string messages() {
        std::string all;
        for (const std::string& m : gMessages) all += m + "\n";
        return all;
    }

    // Where the stream size lies in a wrld chunk: after the wrld and strt
    // headers, at offset 36 of the record; the world flags follow.
    static constexpr size_t kStreamSizeAt = 16 + 36;

    BaTexture* texture = nullptr;
    kvtest::CountedMemory memory;
};

// ---------------------------------------------------------------- round trip

TEST_F(WorldFileTest, BothPolygonFormsRoundTripByteForByteInOneBlockAndNodeByNode) {
    const struct {
        uint32_t flags;
        bool oneBlock;
        uint32_t streamSize;  // 124 + 2 planes + 3 sectors + A's and B's arrays and A's 12 tree bytes
    } cases[] = {
        {0, true, 124 + 2 * 16 + 3 * 88 + (3 * 12 + 4 * 16 + 12) + (1 * 12 + 3 * 16)},
        {0, false, 592},
        {baWORLDFLAGWIDEPOLYGONDATA, true, 124 + 2 * 16 + 3 * 88 + (3 * 16 + 4 * 16 + 12) + (1 * 16 + 3 * 16)},
        {baWORLDFLAGWIDEPOLYGONDATA, false, 608},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << t.flags << (t.oneBlock ? ", one block" : ", node by node"));
        gMessages.clear();
        BaWorld* built = handBuilt(t.flags);
        ASSERT_NE(built, nullptr);
        const Bytes expected = expectedFile(built);
        // Worked out for flags 0: 124 + 32 + 264 for the records, 112 for A and 60 for B, 592 in
        // all. The wide form adds 4 bytes for each of the four polygons and gives 608.
        ASSERT_EQ(get32(expected, kStreamSizeAt), t.streamSize);
        int result = 0;
        EXPECT_EQ(write(built, &result), expected);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(BaChunkGetSize(baCHUNKWORLD, built, 0), expected.size());

        Bytes file = expected;
        // Only this field changes, so both loads start from the same content and must end in the
        // same world.
        if (!t.oneBlock) set32(file, kStreamSizeAt, 0);
        device.clear();
        BaWorld* w = read(file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNWORLDINSTANCE), 1);
        // One message, for B: it has polygons but no tree. C has no tree either, but it is empty
        // and nothing is said about it.
        EXPECT_EQ(messages(), "Atomic sector has no collision information\n");
        EXPECT_EQ(w->blockFlags, t.oneBlock ? baWORLDONEBLOCK : 0);
        EXPECT_EQ(w->type, baOBJECTWORLD);
        EXPECT_EQ(w->flags, t.flags);
        // Holds for the file with a stream size of 0 too, so the node by node load must work out
        // the full value itself. The last comparison of the loop depends on that, as the writer
        // puts it back in the file.
        EXPECT_EQ(w->streamSize, t.streamSize);
        EXPECT_EQ(w->surface[1], 2.5f);
        EXPECT_EQ(w->renderCallback, BaWorldGetDefaultRenderCallback());
        // The box holds every vertex: A's and B's are the same four points.
        EXPECT_EQ(w->box.minimum.x, 100.0f);
        EXPECT_EQ(w->box.maximum.z, 129.0f);
        ASSERT_EQ(BaWorldGetNumMaterials(w), 3);
        EXPECT_EQ(BaWorldGetMaterial(w, 1)->texture, texture);
        EXPECT_EQ(BaWorldGetMaterial(w, 1)->mode, uint32_t(baMATERIALMODETEXTURED48));
        EXPECT_EQ(BaWorldGetMaterial(w, 2)->mode, uint32_t(baMATERIALMODEUNTEXTURED | 1));

        // x 150 is below 200 and y 200 is above 150, so the walk goes below at the root and above
        // at the second plane, to B. With y 120 the second point ends in A.
        const BaVector inB{150, 200, 200};
        BaWorldSector* sb = BaWorldFindSector(w, &inB);
        ASSERT_NE(sb, nullptr);
        EXPECT_EQ(sb->materialBase, 1u);
        EXPECT_EQ(sb->collisionTree, nullptr);
        ASSERT_EQ(sb->numVertices, 3);
        EXPECT_EQ(sb->vertices[2].position.y, 114.0f);
        EXPECT_EQ(sb->vertices[2].normal[1], -2);
        EXPECT_EQ(sb->vertices[2].intensity, 202);
        const BaVector inA{150, 120, 200};
        BaWorldSector* sa = BaWorldFindSector(w, &inA);
        ASSERT_NE(sa, nullptr);
        ASSERT_EQ(sa->numPolygons, 3);
        EXPECT_EQ(sa->polygons[1].vertices[2], 3);
        // The last render byte of the last polygon: index 23 with value 0x67, or index 35 with
        // 0x6B in the wide form. A wrong width would show here first.
        EXPECT_EQ(BaWorldSectorPolygonData(sa)[renderDataOf(t.flags) * 3 - 1],
                  renderByte(2, int(renderDataOf(t.flags)) - 1));
        ASSERT_NE(sa->collisionTree, nullptr);
        // Only the 12 bytes that the tree's walks reach are counted in the stream size, so only
        // they are compared in memory. The written file below must still hold all 384.
        EXPECT_EQ(std::memcmp(sa->collisionTree, treeA().data(), 12), 0);

        EXPECT_EQ(write(w), expected);
    }
}

// The stream size counts the records as files size them; in memory they
// are larger. A world of many small sectors needs well beyond the stream
// size and its slack.
TEST_F(WorldFileTest, AWorldOfManySectorsFitsItsBlock) {
    BaWorld* w = world();
    ASSERT_NE(w, nullptr);
    // 128 empty sectors under a balanced tree of 127 planes on x.
    struct Build {
        static BaWorldNode* node(int depth, float low, float high) {
            if (depth == 0) return &_baWorldSectorCreate()->node;
            const float middle = (low + high) / 2;
            return &_baWorldPlaneCreate(baWORLDNODEX, middle, node(depth - 1, low, middle),
                                        node(depth - 1, middle, high))
                        ->node;
        }
    };
    // Depth 7 gives 2 to the 7th, 128 sectors, and 127 planes. The path of 7 planes stays well
    // below the limit of 23.
    ASSERT_EQ(_baWorldSetRoot(w, Build::node(7, 100, 300)), 1);
    const Bytes file = write(w);
    const uint32_t streamSize = get32(file, kStreamSizeAt);
    // 124 + 2032 + 11264 = 13420; empty sectors add nothing but their records.
    EXPECT_EQ(streamSize, 124u + 127 * 16 + 128 * 88);
    // Guards the test itself: if the structures in memory shrank so far that the slack covered the
    // difference, the read below would no longer prove anything.
    EXPECT_GT(127 * sizeof(BaPlaneNode) + 128 * sizeof(BaWorldSector), streamSize + 4096u);

    BaWorld* copy = read(file);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->blockFlags, baWORLDONEBLOCK);
    int sectors = 0;
    BaWorldForAllSectors(copy, [](BaWorldSector*, void* n) { return ++*static_cast<int*>(n); }, &sectors);
    EXPECT_EQ(sectors, 128);
    EXPECT_EQ(write(copy), file);
    EXPECT_EQ(messages(), "");
}

TEST_F(WorldFileTest, FormsTheWriterNeverMakesAreRead) {
    const Bytes materials = threeMaterials();
    SectorFile older = sectorA();
    older.older = true;
    const struct {
        const char* name;
        // The stream size of 1024 in the first case is more than sector A needs, which is 124 + 88
        // + 112 = 324. A value that is too large is accepted as long as the body is not smaller.
        Bytes file;
        int32_t rootPolygons;  // -1: the root is a plane
        bool oneBlock;
    } cases[] = {
        // One atomic sector as the root, no plan chunk; its older block is
        // skipped before the tree.
        {"sector root with an older block", wrld({259, true, 1024}, materials, asec(older, 8)), 3, true},
        // A record that ends before the stream size: node by node.
        {"short record", wrld({259, false, 1, 0, 36}, materials, testTree(0, sectorA(), sectorB(), sectorC())), -1,
         false},
        // Chunks of other kinds before the material list and a child.
        {"other chunks on the way",
         [&] {
             // A chunk with no body, put before the material list and before the upper child. The
             // reader must pass over it by its type and go on to the chunk it needs.
             Bytes between = chunk(baCHUNKMARK, {});
             Bytes body = between;
             append(body, asec(sectorC(), 8));
             Bytes root = plan(baWORLDNODEZ, 250.0f, asec(sectorC(), 8), true, body, true);
             Bytes list = between;
             append(list, materials);
             return wrld({}, list, root);
         }(),
         -1, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        gMessages.clear();
        BaWorld* w = read(t.file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->blockFlags, t.oneBlock ? baWORLDONEBLOCK : 0);
        EXPECT_EQ(BaWorldGetNumMaterials(w), 3);
        if (t.rootPolygons < 0) {
            EXPECT_FALSE(BaWorldNodeIsSector(w->root));
            // Worlds with a plane as root skip the message check below, because one of them holds
            // B, whose missing tree is reported.
            continue;
        }
        ASSERT_TRUE(BaWorldNodeIsSector(w->root));
        BaWorldSector* root = BaWorldNodeSector(w->root);
        EXPECT_EQ(root->numPolygons, t.rootPolygons);
        ASSERT_NE(root->collisionTree, nullptr);
        // The tree starts with three zero bytes, so finding 0xEE here would mean that the older
        // block had been read as the tree.
        EXPECT_EQ(std::memcmp(root->collisionTree, treeA().data(), 12), 0);
        EXPECT_EQ(messages(), "");
    }
}

// ---------------------------------------------------------------- corrupt worlds

TEST_F(WorldFileTest, CorruptWorldsAreRefusedWithAMessageAndLeaveNothing) {
    const Bytes materials = threeMaterials();
    // Puts a spoiled sector in A's place and leaves the rest of the world sound, so the expected
    // message can only come from that sector.
    auto withA = [&](SectorFile a, WorldFile w = {}) { return wrld(w, materials, testTree(w.flags, a, sectorB(), sectorC())); };
    // The tree is used as given, without padding. With 100 bytes the sector's record announces a
    // tree that its body cannot hold.
    auto sectorWith = [](std::vector<Polygon> polygons, int vertices, Bytes t = {}) {
        SectorFile s;
        s.vertices = vertices;
        s.polygons = std::move(polygons);
        s.tree = std::move(t);
        return s;
    };
    // 24 planes on the path to the deepest sector.
    Bytes deep = asec(sectorC(), 8);
    // Each turn wraps the tree so far in one more plane as its upper child. Only the innermost
    // plane, at i == 0, has a sector there; the others must mark the child as a plane.
    for (int i = 0; i < 24; ++i) deep = plan(baWORLDNODEX, 100.0f + float(i), asec(sectorC(), 8), true, deep, i == 0);
    // 23 are still fine.
    Bytes deepest = asec(sectorC(), 8);
    for (int i = 0; i < 23; ++i) deepest = plan(baWORLDNODEX, 100.0f + float(i), asec(sectorC(), 8), true, deepest, i == 0);

    SectorFile badWord = sectorB();
    badWord.word = 2;  // B's polygon has material 1: 3 of 3
    const std::vector<Polygon> many(257, Polygon{0, 0, 1, 2});
    std::vector<Polygon> oneMaterial(256, Polygon{0, 0, 1, 2});
    std::vector<Polygon> twoMaterials = oneMaterial;
    // Leaves 255 polygons of material 0 and one of material 1. That is the full 256 a sector may
    // hold, with no material above 255, so this sector is accepted while oneMaterial is refused.
    twoMaterials[0][0] = 1;
    const Bytes whole = write(handBuilt(0));

    const struct {
        const char* name;
        Bytes file;
        const char* message;  // null: accepted; "" refused without a message
    } cases[] = {
        {"deepest allowed", wrld({}, materials, deepest), nullptr},
        {"255 polygons of one material", wrld({259, true}, materials, asec(sectorWith(twoMaterials, 3), 8)),
         nullptr},
        {"version 258", withA(sectorA(), {258}), ""},
        {"polygon vertex past the sector's",
         withA(sectorWith({{0, 0, 1, 2}, {0, 1, 4, 3}}, 4)), "World refused: polygon 1 of a sector names vertex 4 of 4\n"},
        {"polygon material past the list", withA(sectorWith({{3, 0, 1, 2}}, 4)),
         "World refused: polygon 0 of a sector names material 3 of 3\n"},
        {"material base past the list",
         wrld({}, materials, testTree(0, sectorA(), badWord, sectorC())),
         "World refused: polygon 0 of a sector names material 3 of 3\n"},
        {"too many polygons", withA(sectorWith(many, 3)), "World refused: a sector holds 257 polygons (at most 256)\n"},
        {"too many vertices", withA(sectorWith({}, 257)), "World refused: a sector holds 257 vertices (at most 256)\n"},
        {"256 polygons of one material", withA(sectorWith(oneMaterial, 3)),
         "World refused: a sector holds more than 255 polygons of material 0\n"},
        {"24 planes deep", wrld({}, materials, deep), "World refused: more than 23 planes on a path to a sector\n"},
        {"plane axis", wrld({}, materials, plan(12, 1.0f, asec(sectorC(), 8), true, asec(sectorC(), 8), true)),
         "World refused: a plane splits on axis 12\n"},
        {"tree child past node 127",
         withA(sectorWith({{0, 0, 1, 2}}, 4,
                          [] {
                              // Splits down the left edge to node 64, whose children would be 128 and 129.
                              Bytes t(baWORLDCOLLISIONTREEBYTES, 0);
                              // Sets nodes 1, 2, 4 and so on to 64 to split on axis 0 with no
                              // polygons. Everything else about them is valid, so the check on the
                              // children is the one that must refuse.
                              for (int n = 1; n <= 64; n *= 2) t[3 * n] = 0x80;
                              return t;
                          }())),
         "World refused: collision tree node 64 has children beyond node 127\n"},
        {"tree leaf past the polygons", withA(sectorWith({{0, 0, 1, 2}}, 4, tree({{0x81, 0, 0}, {0x02, 0, 0}, {0}}))),
         "World refused: collision tree node 2 covers polygons 0 to 1 of 1\n"},
        {"tree split past the polygons", withA(sectorWith({{0, 0, 1, 2}}, 4, tree({{0x81, 0, 1}}))),
         "World refused: collision tree node 1 covers polygons 1 to 1 of 1\n"},
        {"tree split vertex", withA(sectorWith({{0, 0, 1, 2}}, 4, tree({{0x80, 9, 0}}))),
         "World refused: collision tree node 1 splits at vertex 9 of 4\n"},
        {"tree axis 3", withA(sectorWith({{0, 0, 1, 2}}, 4, tree({{0xE0, 0, 0}}))),
         "World refused: collision tree node 1 splits on axis 3\n"},
        {"stream size past the body", withA(sectorA(), {259, false, 0x7FFFFFFF}),
         "World refused: a stream size of 2147483647 does not match its"},
        {"stream size too small", withA(sectorWith({}, 256), {259, false, 200}),
         "World refused: its stream size 200 is too small for what it holds\n"},
        {"stream size below the world record", withA(sectorA(), {259, false, 100}),
         "World refused: a stream size of 100 does not match its"},
        {"no root", wrld({}, materials, {}), ""},
        {"no material list", wrld({}, {}, testTree(0, sectorA(), sectorB(), sectorC())), ""},
        {"root kind against the chunk", wrld({259, true}, materials, testTree(0, sectorA(), sectorB(), sectorC())),
         ""},
        {"short sector", withA(sectorWith({{0, 0, 1, 2}}, 4, Bytes(100, 0))), ""},
        {"short file", Bytes(whole.begin(), whole.end() - 1), ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        gMessages.clear();
        const int materialsBefore = liveMaterials();
        device.clear();
        startCounting();
        BaWorld* w = nullptr;
        const int result = readChunk(t.file, baCHUNKWORLD, &w);
        if (!t.message) {
            stopCounting();
            EXPECT_EQ(result, 1);
            ASSERT_NE(w, nullptr);
            // Handed to the tear-down like the worlds from read, which is not used here because it
            // would not allow the checks on refused files.
            worlds.push_back(w);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
        stopCounting();
        // Materials are counted through their own pool, so one left behind is looked for
        // separately from the blocks held.
        EXPECT_EQ(liveMaterials(), materialsBefore);
        EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNWORLDINSTANCE), 0);
        const std::string all = messages();
        if (t.message[0] == '\0') {
            // In the short file B is complete and the cut falls in C's record. B's missing tree
            // must still go unreported, as the world is not accepted in the end.
            EXPECT_EQ(all, "");
        } else {
            // A search that may only match at position 0, which makes it a test for a prefix. Some
            // expected texts stop in the middle of a message for this reason.
            EXPECT_EQ(all.rfind(t.message, 0), 0u) << all;
            EXPECT_EQ(gMessages.size(), 1u) << all;
        }
    }
}

TEST_F(WorldFileTest, EveryCutAndEveryFailedAllocationIsRefusedAndLeavesNothing) {
    const Bytes whole = write(handBuilt(baWORLDFLAGWIDEPOLYGONDATA));
    ASSERT_FALSE(whole.empty());
    const int materialsBefore = liveMaterials();
    std::vector<int> counts;
    for (bool oneBlock : {true, false}) {
        Bytes file = whole;
        if (!oneBlock) set32(file, kStreamSizeAt, 0);
        // Cut anywhere, with the world's own length cut to match, so that
        // the reader runs into the end inside the world's parts.
        for (size_t cut = 1; cut < file.size(); ++cut) {
            Bytes shorter(file.begin(), file.begin() + cut);
            // Below 8 bytes the length field is not whole and there is nothing to set. From there
            // on the length is what remains after the header: a cut at 100 claims 92 bytes.
            if (cut >= 8) set32(shorter, 4, uint32_t(cut - 8));
            startCounting();
            BaWorld* w = nullptr;
            EXPECT_EQ(readChunk(shorter, baCHUNKWORLD, &w), 0) << "cut at " << cut;
            EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "cut at " << cut;
            stopCounting();
        }
        // Every allocation failing in turn.
        int allocations = 0;
        // The budget grows by one until a read succeeds, so each allocation of the load is the
        // failing one once, and the budget that succeeds is the number the load needs.
        for (int budget = 0;; ++budget) {
            startCounting(budget);
            BaWorld* w = nullptr;
            const int result = readChunk(file, baCHUNKWORLD, &w);
            // Taken before the counting stops, and on success it is not checked, as the world then
            // rightly holds its memory.
            const int held = kvtest::CountedMemory::blocksHeld;
            stopCounting();
            if (result) {
                allocations = budget;
                BaWorldDestroy(w);
                break;
            }
            EXPECT_EQ(held, 0) << "allocation " << budget;
            // Ends the loop with a failure if the reader never succeeds, instead of running
            // forever.
            ASSERT_LT(budget, 100);
        }
        counts.push_back(allocations);
    }
    // One block against node by node: at least a plane, a sector and their
    // arrays fewer.
    ASSERT_EQ(counts.size(), 2u);
    // The order of the loop above matters: index 0 is the one-block load, index 1 the load node by
    // node.
    EXPECT_GT(counts[1], counts[0] + 5);
    EXPECT_EQ(liveMaterials(), materialsBefore);
}

TEST_F(WorldFileTest, LengthsBeyondTheStreamAreRefusedThroughEveryKindOfStream) {
    const Bytes whole = write(handBuilt(baWORLDFLAGWIDEPOLYGONDATA));
    ASSERT_FALSE(whole.empty());
    // Each case edits a copy of a good file. Offset 4 is the world's length, offset 12 the length
    // of the record inside it, and the other offset is the stream size.
    struct Case {
        const char* what;
        void (*spoil)(Bytes& b);
    } cases[] = {
        {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"cut before its last byte", [](Bytes& b) { b.pop_back(); }},
        {"a length one past the end", [](Bytes& b) { set32(b, 4, uint32_t(b.size() - 8 + 1)); }},
        // A one-block load would take twice the stream size the record claims.
        {"a length and a stream size of 64 MiB",
         [](Bytes& b) {
             set32(b, 4, 64u << 20);
             set32(b, kStreamSizeAt, 64u << 20);
         }},
        {"a length and a stream size of 2 GiB",
         [](Bytes& b) {
             set32(b, 4, 0x80000000u);
             set32(b, kStreamSizeAt, 0x80000000u);
         }},
        {"a record's length beyond the end", [](Bytes& b) { set32(b, 12, 0x01000000u); }},
    };
    for (kvtest::StreamKind kind : kvtest::kStreamKinds) {
        SCOPED_TRACE(kvtest::StreamKindName(kind));
        // The untouched file must be readable through each kind of stream first, or the refusals
        // below could come from the stream and not from the spoiled bytes.
        kvtest::WithReadStream(kind, whole, [&](BaStream* s) {
            BaWorld* w = nullptr;
            EXPECT_EQ(BaChunkFind(s, baCHUNKWORLD) && BaChunkRead(s, baCHUNKWORLD, &w, 0), 1);
            BaWorldDestroy(w);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes bytes = whole;
            c.spoil(bytes);
            kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
                startCounting();
                BaWorld* w = nullptr;
                EXPECT_EQ(BaChunkFind(s, baCHUNKWORLD) && BaChunkRead(s, baCHUNKWORLD, &w, 0), 0);
                EXPECT_EQ(w, nullptr);
                EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
                // Bounds the largest single block by the bytes really there, with room for a
                // one-block load at twice its stream size. A reader that allocated for the claimed
                // 64 MiB before checking would fail here even if it freed the block again.
                EXPECT_LE(kvtest::CountedMemory::largest, 4 * bytes.size() + 8192) << "a block near the claim";
                stopCounting();
            });
        }
    }
}

// ---------------------------------------------------------------- writing

TEST_F(WorldFileTest, TheWriterRefusesWhatTheReaderWouldRefuse) {
    // The values just pass a limit: vertex 4 of 4; base 2 plus A's material 1 gives 3 of 3; node 2
    // covers five polygons from polygon 1 of 3; and node 1 splits at vertex 7 of 4.
    const struct {
        const char* name;
        void (*spoil)(BaWorld* w, BaWorldSector* a);
    } cases[] = {
        {"vertex index", [](BaWorld*, BaWorldSector* a) { a->polygons[1].vertices[0] = 4; }},
        {"material index", [](BaWorld*, BaWorldSector* a) { a->materialBase = 2; }},
        {"tree range", [](BaWorld*, BaWorldSector* a) { a->collisionTree[3 * 2] = 0x05; }},
        {"tree vertex", [](BaWorld*, BaWorldSector* a) { a->collisionTree[3 * 1 + 1] = 7; }},
        {"no root", [](BaWorld* w, BaWorldSector*) { w->root = nullptr; }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        BaWorld* w = handBuilt(0);
        ASSERT_NE(w, nullptr);
        // Kept because one case sets the root to null. It is put back at the end so that the world
        // again holds its whole tree when it is destroyed.
        BaWorldNode* root = w->root;
        t.spoil(w, a);
        int result = 1;
        // No bytes at all may come out, so the checks must be done before the first header is
        // written.
        EXPECT_EQ(write(w, &result), Bytes{});
        EXPECT_EQ(result, 0);
        EXPECT_EQ(BaChunkGetSize(baCHUNKWORLD, w, 0), 0u);
        w->root = root;
    }
    EXPECT_EQ(messages(), "");
}

TEST_F(WorldFileTest, SectorsAndPlanesAloneFollowTheFlagWord) {
    BaWorld* w = handBuilt(0);
    ASSERT_NE(w, nullptr);
    // Five polygons: 60 bytes of polygon block, 80 with wide render data.
    BaWorldSector* s = _baWorldSectorCreate();
    BaWorld* wide = world();
    wide->flags = baWORLDFLAGWIDEPOLYGONDATA;
    ASSERT_EQ(_baWorldSectorAllocate(wide, s, 1, 5), 1);
    ASSERT_EQ(_baWorldSetRoot(wide, &s->node), 1);
    EXPECT_EQ(BaChunkGetSize(baCHUNKATOMICSECTOR, s, baWORLDFLAGWIDEPOLYGONDATA), 60u + 16 + 80);
    // The same sector as in the line before, so the size follows the flag word that is passed in
    // and not the world the sector belongs to.
    EXPECT_EQ(BaChunkGetSize(baCHUNKATOMICSECTOR, s, 0), 60u + 16 + 60);
    const Bytes alone = written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKATOMICSECTOR, s, baWORLDFLAGWIDEPOLYGONDATA); });
    EXPECT_EQ(alone.size(), 60u + 16 + 80);
    // A plane is not a sector, and a tree alone has no world to read into.
    EXPECT_EQ(BaChunkGetSize(baCHUNKATOMICSECTOR, w->root, 0), 0u);
    // Works back from the whole file: its length plus 8 for the header, less the two headers and
    // the record of the world, less the material list. What remains is the root plane with
    // everything below it.
    EXPECT_EQ(BaChunkGetSize(baCHUNKPLANESECTOR, w->root, 0),
              get32(expectedFile(w), 4) + 8 - (16 + baWORLDCHUNKRECORD) -
                  BaChunkGetSize(baCHUNKMATERIALLIST, &w->materials, 0));
    BaWorldNode* node = nullptr;
    EXPECT_EQ(readChunk(alone, baCHUNKATOMICSECTOR, &node), 0);
    EXPECT_EQ(node, nullptr);
}

// ---------------------------------------------------------------- nohs

TEST_F(WorldFileTest, NohsRoundTripsAndHoldsItsCountsToItsBody) {
    const Bytes materials = threeMaterials();
    // Counts and records are separate arguments, so that the record can claim more than the body
    // holds.
    auto nohsFile = [&](uint32_t countA, uint32_t countB, uint32_t recordsA, uint32_t recordsB) {
        Bytes record;
        put32(record, countA);
        put32(record, countB);
        putVector(record, {0.25f, 0.5f, 0.75f});
        Bytes body = chunk(baCHUNKSTRUCT, record);
        append(body, materials);
        for (uint32_t i = 0; i < recordsA * baNOHSRECORDA; ++i) body.push_back(uint8_t(i));
        for (uint32_t i = 0; i < recordsB * baNOHSRECORDB; ++i) body.push_back(uint8_t(0x80 + i));
        return chunk(baCHUNKNOHS, body);
    };
    const Bytes file = nohsFile(2, 1, 2, 1);
    BaNohs* nohs = nullptr;
    ASSERT_EQ(readChunk(file, baCHUNKNOHS, &nohs), 1);
    ASSERT_NE(nohs, nullptr);
    EXPECT_EQ(nohs->numA, 2);
    EXPECT_EQ(nohs->numB, 1);
    EXPECT_EQ(nohs->materials.count, 3);
    EXPECT_EQ(nohs->values[2], 0.75f);
    // Word 11 starts at byte 44, where the fill bytes are 2C to 2F, which also shows that an A
    // record is 11 words long.
    EXPECT_EQ(nohs->recordsA[11], 0x2F2E2D2Cu);  // the second A record's first word
    EXPECT_EQ(nohs->recordsB[0], 0x83828180u);
    EXPECT_EQ(BaChunkGetSize(baCHUNKNOHS, nohs, 0), file.size());
    EXPECT_EQ(written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKNOHS, nohs, 0); }), file);
    EXPECT_EQ(BaNohsDestroy(nohs), 1);

    const int materialsBefore = liveMaterials();
    // One A record too many, a B count far beyond the body, and a count that is -1 when taken as
    // signed. A size worked out from these must not wrap or turn negative and pass the check.
    for (const Bytes& bad : {nohsFile(3, 1, 2, 1), nohsFile(2, 0x10000000, 2, 1), nohsFile(0xFFFFFFFF, 0, 0, 0)}) {
        startCounting();
        nohs = nullptr;
        EXPECT_EQ(readChunk(bad, baCHUNKNOHS, &nohs), 0);
        EXPECT_EQ(nohs, nullptr);
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
        stopCounting();
    }
    EXPECT_EQ(liveMaterials(), materialsBefore);
}

}  // namespace
