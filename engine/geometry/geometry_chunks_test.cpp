/*
 * Checks the writing and reading of geometry, material-list and material chunks, through byte
 * offsets, round trips and deliberately damaged input. A fixture builds small models, and helpers
 * from its base class write them to byte vectors and read them back. Valid chunks must come back
 * equal and, for whole geometries, write the same bytes again. Damaged ones must be refused
 * without leaving blocks or materials behind and without a large allocation. Tests share a global
 * count of texture loads, reset in set-up, and two vectors that hold what tear-down must release.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/geometry/testing/geometry_fixture.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/testing/stream_kinds.h"
#include "engine/textures/textures.h"

namespace {

using geomtest::Bytes;
using geomtest::GeometryFixture;

// Offsets in a geom chunk (header included) before its material list.
constexpr size_t kRecord = 16;  // after the geom and strt headers
// The geometry record is 36 bytes long, so in a geometry with vertices the material list's header
// starts at 16 + 36 = 52. Without vertices, the first key-shape record starts here instead.
constexpr size_t kList = kRecord + 36;

// Textures that the tests' loader counts instead of loading.
int gLoads = 0;
// Returning null makes each load fail, so a texture can only come from the dictionary. The count
// is a global because a plain function pointer carries no state of its own.
BaTexture* countingLoader(const char*, const char*) {
    ++gLoads;
    return nullptr;
}

// Objects made by the helpers belong to the fixture, so a test may stop at a failed assertion
// without cleaning up. Textures are not in the vectors; they are only entered in the current
// dictionary.
struct GeometryChunkTest : GeometryFixture {
    void SetUp() override {
        GeometryFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so this check is
        // needed to stop here as well.
        if (HasFatalFailure()) return;
        gLoads = 0;
        BaTextureSetLoader(countingLoader);
    }
    void TearDown() override {
        // Destroying a geometry gives back the reference held by each of its triangles; the loop
        // after it gives back the one each material got at creation. Both run before the base
        // fixture is taken down.
        for (BaGeometry* g : geometries) BaGeometryDestroy(g);
        for (BaMaterial* m : materials) BaMaterialDestroy(m);
        GeometryFixture::TearDown();
    }

    // A texture in the current dictionary, with or without mipmaps.
    BaTexture* texture(const char* name, const char* mask, bool mipmaps) {
        BaRaster* raster = BaRasterCreate(16, 16, 0, baRASTERTYPETEXTURE | (mipmaps ? baRASTERFORMATMIPMAP : 0));
        // ASSERT macros return without a value and can't be used in a function that returns a
        // pointer. The helpers therefore use EXPECT, return null themselves and leave the caller
        // to assert on the result.
        EXPECT_NE(raster, nullptr);
        BaTexture* t = raster ? BaTextureCreate(raster) : nullptr;
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        BaTextureSetNames(t, name, mask);
        BaTexDictionaryAddTexture(BaTexDictionaryGetCurrent(), t);
        return t;
    }

    // The pointer returned is borrowed: the vector keeps the reference from creation. Whatever
    // else holds the material, such as a triangle or a list, needs a reference of its own. Opacity
    // is set apart from the colour's alpha, so the tests can tell the two apart in the written
    // record.
    BaMaterial* material(uint32_t mode, BaColour colour, uint8_t opacity) {
        BaMaterial* m = BaMaterialCreate();
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        m->mode = mode;
        BaMaterialSetColour(m, &colour);
        m->opacity = opacity;
        materials.push_back(m);
        return m;
    }

    // Takes null and passes it through, so a creation call can be wrapped directly and tested
    // afterwards. A geometry that is only half built when a helper gives up is then still
    // released.
    BaGeometry* keep(BaGeometry* g) {
        if (g) geometries.push_back(g);
        return g;
    }

    // Four vertices, three triangles over two materials (A, B, A), two key
    // shapes with normals, texture coordinates; A textured with mipmaps,
    // B given its colour by the colour-source word.
    BaGeometry* model() {
        BaTexture* t = texture("bike", "bikem", true);
        BaMaterial* a = material(baMATERIALMODETEXTURED | 1, {10, 20, 30, 255}, 200);
        BaMaterial* b = material(baMATERIALMODECOLOURWORD, {0, 0, 0, 0}, 255);
        if (!t || !a || !b) return nullptr;
        BaMaterialSetTexture(a, t);
        a->filter = baTEXTUREFILTERMIPLINEAR;
        b->colourSource = 0x12345678u;

        BaGeometry* g = keep(BaGeometryCreate(4, 3, 3, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS));
        // The geometry has room for three key shapes and starts with one; this adds the second.
        // Count 2 and capacity 3 differ on purpose in the checks, so a reader that mixed them up
        // would be noticed.
        if (!g || !BaGeometryAddMorphTarget(g, nullptr)) return nullptr;
        g->ambient = 0.25f;
        g->diffuse = 0.5f;
        g->specular = 0.75f;
        const uint16_t corners[3][3] = {{0, 1, 2}, {2, 1, 3}, {3, 0, 2}};
        BaMaterial* owners[3] = {a, b, a};
        for (int t2 = 0; t2 < 3; ++t2) {
            std::memcpy(g->triangles[t2].vertices, corners[t2], sizeof corners[t2]);
            // Each triangle owns one reference. Material A ends up with three, one from creation
            // and two from triangles 0 and 2, and B with two.
            g->triangles[t2].material = BaMaterialAddReference(owners[t2]);
        }
        for (int v = 0; v < 4; ++v) g->texCoords[v] = BaTexCoordPack(0.5f * float(v), 31.0f - float(v));
        for (int m = 0; m < 2; ++m) {
            for (int v = 0; v < 4; ++v) {
                // Values differ by vertex and by key shape, so swapped data shows up: vertex 3 is
                // (3, -3, 0) in shape 0 and (3.5, -3, 2) in shape 1. The normals flip sign and the
                // radii are 4 and 5.
                g->morphTargets[m].vertices[v] = {float(v) + 0.5f * float(m), -float(v), 2.0f * float(m)};
                g->morphTargets[m].normals[v] = {0.0f, m ? -1.0f : 1.0f, 0.0f};
            }
            const BaVector centre{0.0f, 0.0f, 0.0f};
            BaGeometrySetBoundingSphere(g, m, 4.0f + float(m), &centre);
        }
        return g;
    }

    // One triangle over three vertices, one untextured material, one key
    // shape, no normals or texture coordinates.
    BaGeometry* triangle() {
        BaMaterial* m = material(baMATERIALMODEUNTEXTURED, {1, 2, 3, 255}, 255);
        BaGeometry* g = keep(BaGeometryCreate(3, 1, 1, 0));
        if (!g || !m) return nullptr;
        const uint16_t corners[3] = {0, 1, 2};
        std::memcpy(g->triangles[0].vertices, corners, sizeof corners);
        g->triangles[0].material = BaMaterialAddReference(m);
        for (int v = 0; v < 3; ++v) g->morphTargets[0].vertices[v] = {float(v), 1.0f, 0.0f};
        return g;
    }

    // Reads a geom chunk; the geometry is kept for the tear-down.
    BaGeometry* readGeometry(const Bytes& bytes, int* result = nullptr, bool* atEnd = nullptr) {
        // Starts from a pointer that is neither null nor valid. A reader that fails without
        // clearing its output would leave the 1 in place and trip the check below.
        BaGeometry* g = reinterpret_cast<BaGeometry*>(uintptr_t(1));
        const int r = readChunk(bytes, baCHUNKGEOMETRY, &g, atEnd);
        if (result) *result = r;
        EXPECT_EQ(r == 0, g == nullptr) << "a refused read gives no geometry";
        // Only a successful read is kept; after a failure the pointer might still be the marker
        // value, which tear-down must not destroy.
        return r ? keep(g) : nullptr;
    }

    std::vector<BaGeometry*> geometries;
    std::vector<BaMaterial*> materials;
};

TEST_F(GeometryChunkTest, TwoKeyShapesAndTwoMaterialsRoundTripByteForByte) {
    BaGeometry* g = model();
    ASSERT_NE(g, nullptr);
    int ok = 0;
    const Bytes bytes = writtenChunk(baCHUNKGEOMETRY, g, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(BaChunkGetSize(baCHUNKGEOMETRY, g, 0), bytes.size());
    ASSERT_GT(bytes.size(), kList + 8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "moeg");
    // A header is a four-byte type and a four-byte length that leaves the header itself out, hence
    // the 8. Types are stored low byte first, which is why the letters appear reversed in the
    // bytes.
    EXPECT_EQ(get32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(get32(bytes, 12), 36u);
    // The words at offsets 20 to 36 are flags, triangle count, vertex count, key-shape capacity
    // and key-shape count. The corruption test below overwrites these same offsets.
    const uint32_t record[6] = {0, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS, 3, 4, 3, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(get32(bytes, kRecord + 4 * size_t(i)), record[i]) << "record word " << i;
    EXPECT_EQ(std::string(bytes.begin() + kList, bytes.begin() + kList + 4), "tslm");
    // The triangles name the materials in order of first use: A 0, B 1.
    const size_t triangles = kList + 8 + get32(bytes, kList + 4) + 4 * 4;
    // A triangle takes eight bytes: three 16-bit vertex indices, then a 16-bit index into the
    // material list. The start was found by skipping the list's header and body and four packed
    // texture coordinates of four bytes each.
    const uint16_t expected[3][4] = {{0, 1, 2, 0}, {2, 1, 3, 1}, {3, 0, 2, 0}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(BaChunkGetU16(bytes.data(), uint32_t(triangles + 8 * size_t(t) + 2 * size_t(k))), expected[t][k]);
    // Three triangles of eight bytes end at 24, where the first key-shape record must begin.
    EXPECT_EQ(get32(bytes, triangles + 24), baCHUNKSTRUCT);

    // Forgets the device calls made while building and writing the model, so the count below
    // covers the read alone.
    device.clear();
    bool atEnd = false;
    BaGeometry* back = readGeometry(bytes, &ok, &atEnd);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNGEOMETRYINSTANCE), 1) << "instanced once read";
    EXPECT_EQ(gLoads, 0) << "the texture was found in the dictionary";
    EXPECT_EQ(back->numVertices, 4);
    EXPECT_EQ(back->numTriangles, 3);
    EXPECT_EQ(back->numMorphTargets, 2);
    EXPECT_EQ(back->morphTargetCapacity, 3);
    EXPECT_EQ(back->specular, 0.75f);
    EXPECT_EQ(std::memcmp(back->texCoords, g->texCoords, 16), 0);
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(back->morphTargets[m].radius, 4.0f + float(m));
        // Compares 2 * 4 * 12 = 96 bytes from the first position on, so it relies on the normals
        // lying directly behind the four positions in memory.
        EXPECT_EQ(std::memcmp(back->morphTargets[m].vertices, g->morphTargets[m].vertices, 2 * 4 * 12), 0)
            << "positions and normals of key shape " << m;
    }
    BaMaterial* a = back->triangles[0].material;
    BaMaterial* b = back->triangles[1].material;
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(back->triangles[2].material, a) << "one material for the triangles that shared one";
    EXPECT_EQ(a->referenceCount, 2u) << "one per triangle: the reader's list is gone";
    EXPECT_EQ(b->referenceCount, 1u);
    EXPECT_EQ(a->mode, uint32_t(baMATERIALMODETEXTURED | 1));
    // Compares pointers, not names: the reader must find the very texture that the original uses,
    // through the dictionary.
    EXPECT_EQ(a->texture, g->triangles[0].material->texture);
    EXPECT_EQ(a->filter, baTEXTUREFILTERMIPLINEAR);
    EXPECT_EQ(a->opacity, 200);
    EXPECT_EQ(a->colour.green, 20);
    EXPECT_EQ(a->colour.alpha, 255);
    EXPECT_EQ(b->colourSource, 0x12345678u);

    // Writing the geometry that was read must give the same bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(writtenChunk(baCHUNKGEOMETRY, back), bytes);
}

TEST_F(GeometryChunkTest, GeometryWithoutVerticesHoldsOnlyItsSpheres) {
    BaGeometry* g = keep(BaGeometryCreateEmpty(7.0f));
    ASSERT_NE(g, nullptr);
    const Bytes bytes = writtenChunk(baCHUNKGEOMETRY, g);
    // The sum is the geom header, a struct header with the 36-byte record, and a struct header
    // with one 24-byte key-shape record: 84 bytes. No positions follow it.
    ASSERT_EQ(bytes.size(), 8u + 8 + 36 + 8 + 24);
    EXPECT_EQ(get32(bytes, kList), baCHUNKSTRUCT) << "no material list";
    BaGeometry* back = readGeometry(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->morphTargets[0].radius, 7.0f);
    EXPECT_EQ(back->morphTargets[0].vertices, nullptr);
    EXPECT_EQ(writtenChunk(baCHUNKGEOMETRY, back), bytes);
}

TEST_F(GeometryChunkTest, MaterialListNamesEarlierEntries) {
    BaMaterial* a = material(baMATERIALMODEUNTEXTURED, {1, 1, 1, 255}, 255);
    BaMaterial* b = material(baMATERIALMODEUNTEXTURED, {2, 2, 2, 255}, 128);
    ASSERT_TRUE(a && b);
    BaMaterialList list;
    ASSERT_EQ(BaMaterialListInit(&list), 1);
    // The list takes over the reference added here and gives it back when destroyed, so the
    // fixture's own reference stays untouched.
    for (BaMaterial* m : {a, b, a}) BaMaterialListAppend(&list, BaMaterialAddReference(m));
    const Bytes bytes = writtenChunk(baCHUNKMATERIALLIST, &list);
    BaMaterialListDestroy(&list);
    constexpr size_t kMatl = 8 + 8 + 16;
    // Header 8, count 4, two entries of a 4-byte index plus a 32-byte matl, and a last entry of
    // the index alone: 88 bytes. An index of -1 means that a new material follows; any other names
    // an earlier entry of the list.
    ASSERT_EQ(bytes.size(), 8 + 4 + (4 + kMatl) * 2 + 4);
    EXPECT_EQ(get32(bytes, 8), 3u);
    EXPECT_EQ(get32(bytes, 12), 0xFFFFFFFFu);
    EXPECT_EQ(get32(bytes, 16), baCHUNKMATERIAL);
    EXPECT_EQ(get32(bytes, 16 + kMatl), 0xFFFFFFFFu);
    EXPECT_EQ(get32(bytes, 16 + kMatl + 4), baCHUNKMATERIAL);
    // Offset 16 + 64 + 4 = 84 is the third entry's index. It is 0, as that entry repeats the first
    // material.
    EXPECT_EQ(get32(bytes, 16 + 2 * kMatl + 4), 0u);

    // Read after what the list already holds.
    BaMaterialList into;
    ASSERT_EQ(BaMaterialListInit(&into), 1);
    BaMaterialListAppend(&into, BaMaterialAddReference(b));
    ASSERT_EQ(readChunk(bytes, baCHUNKMATERIALLIST, &into), 1);
    ASSERT_EQ(into.count, 4);
    EXPECT_EQ(into.entries[0], b);
    // Indices count from the chunk's own first entry, not from the start of the list. Index 0
    // therefore means entries[1] here, because entries[0] was there before the read.
    EXPECT_EQ(into.entries[1], into.entries[3]);
    EXPECT_EQ(into.entries[1]->referenceCount, 2u);
    EXPECT_EQ(into.entries[2]->opacity, 128);
    EXPECT_EQ(into.entries[2]->referenceCount, 1u);
    const int live = liveMaterials();
    BaMaterialListDestroy(&into);
    // Only the two materials made by the read disappear. The list also drops its reference to b,
    // but the fixture still holds another.
    EXPECT_EQ(liveMaterials(), live - 2);
}

TEST_F(GeometryChunkTest, MaterialRecordByMode) {
    BaTexture* plain = texture("road", "", false);
    BaTexture* mipmapped = texture("grass", "", true);
    ASSERT_TRUE(plain && mipmapped);
    struct Case {
        uint32_t mode;
        BaTexture* texture;
        uint8_t filter;
        uint8_t writtenFilter;  // 0: no texr follows
    };
    const Case cases[] = {
        {baMATERIALMODEUNTEXTURED, nullptr, 4, 0},
        {baMATERIALMODETEXTURED, plain, 1, 1},
        {baMATERIALMODETEXTURED, plain, 2, 2},
        {baMATERIALMODETEXTURED, plain, 4, 2},  // no mipmaps to use
        {baMATERIALMODETEXTURED, plain, 6, 2},
        {baMATERIALMODETEXTURED48 | 1, mipmapped, 5, 5},
        {baMATERIALMODECOLOURWORD | 2, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " filter " << int(c.filter));
        // Alpha 7 and opacity 99 differ so that the checks can show which one is written: byte 23,
        // the alpha place of the colour, must hold 99.
        BaMaterial* m = material(c.mode, {40, 50, 60, 7}, 99);
        ASSERT_NE(m, nullptr);
        m->texture = c.texture;
        m->filter = c.filter;
        m->colourSource = 0xCAFEu;
        const Bytes bytes = writtenChunk(baCHUNKMATERIAL, m);
        EXPECT_EQ(BaChunkGetSize(baCHUNKMATERIAL, m, 0), bytes.size());
        // Without a texture a matl is 32 bytes: two headers of 8 and a 16-byte record. Anything
        // beyond that is the texr chunk.
        ASSERT_GE(bytes.size(), 32u);
        EXPECT_EQ(get32(bytes, 16), c.mode);
        EXPECT_EQ(bytes[20], 40);
        EXPECT_EQ(bytes[23], 99) << "opacity";
        EXPECT_EQ(get32(bytes, 24), 0xCAFEu);
        EXPECT_EQ(bytes[29], c.writtenFilter);
        EXPECT_EQ(bytes.size() > 32, c.writtenFilter != 0) << "a texr only with a texture";

        // Sets the mipmapping switch to the opposite of what the written filter calls for. With
        // filter 5 it starts at 0 and must end at 1, so the check further down passes only if the
        // read changed it.
        BaTextureSetMipmapping(c.writtenFilter >= 3 ? 0 : 1);
        device.clear();
        BaMaterial* back = nullptr;
        ASSERT_EQ(readChunk(bytes, baCHUNKMATERIAL, &back), 1);
        materials.push_back(back);
        EXPECT_EQ(back->mode, c.mode);
        EXPECT_EQ(back->opacity, 99);
        EXPECT_EQ(back->texture, c.texture);
        // Modes carry extra low bits, as in the cases with | 1 and | 2, so the comparison goes by
        // the base mode. Only a colour-word material takes the source word; the others take the
        // colour and leave the word at 0.
        if (BaMaterialModeBase(c.mode) == baMATERIALMODECOLOURWORD) {
            EXPECT_EQ(back->colourSource, 0xCAFEu);
            EXPECT_EQ(back->colour.red, 0) << "the colour is not the record's";
        } else {
            EXPECT_EQ(back->colourSource, 0u);
            EXPECT_EQ(back->colour.blue, 60);
            EXPECT_EQ(back->colour.alpha, 255) << "forced opaque";
            EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNMATERIALSETCOLOUR), 2)
                << "at creation and with the record's colour";
        }
        if (c.writtenFilter) {
            EXPECT_EQ(back->filter, c.writtenFilter);
            EXPECT_EQ(BaTextureGetMipmapping(), c.writtenFilter >= 3 ? 1 : 0) << "the loader told";
        } else {
            // With no texr to supply one, the filter stays at 1. The untextured case shows this,
            // since its material had filter 4 when written.
            EXPECT_EQ(back->filter, 1);
        }
    }
}

TEST_F(GeometryChunkTest, MissingTextureLeavesTheMaterialWithoutOne) {
    BaTexture* t = texture("gone", "", false);
    BaMaterial* m = material(baMATERIALMODETEXTURED, {1, 2, 3, 255}, 255);
    ASSERT_TRUE(t && m);
    m->texture = t;
    const Bytes bytes = writtenChunk(baCHUNKMATERIAL, m);
    // Detaches the texture before destroying it, so the material doesn't keep a dangling pointer
    // until tear-down. The bytes written above still name the texture, which the dictionary can no
    // longer supply.
    m->texture = nullptr;
    BaTextureDestroy(t);

    BaMaterial* back = nullptr;
    bool atEnd = false;
    ASSERT_EQ(readChunk(bytes, baCHUNKMATERIAL, &back, &atEnd), 1);
    materials.push_back(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(gLoads, 1) << "the loader was asked";
    EXPECT_EQ(back->texture, nullptr);
}

TEST_F(GeometryChunkTest, WritingRefusesWhatTheReaderWouldRefuse) {
    struct Case {
        const char* what;
        void (*spoil)(BaGeometry*);
    };
    const Case cases[] = {
        {"a triangle without a material",
         [](BaGeometry* g) {
             // Gives back the triangle's reference before clearing the pointer. The material lives
             // on through the fixture's vector, so tear-down still releases it properly.
             BaMaterialDestroy(g->triangles[0].material);
             g->triangles[0].material = nullptr;
         }},
        {"a vertex index past the vertices", [](BaGeometry* g) { g->triangles[0].vertices[2] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaGeometry* g = triangle();
        ASSERT_NE(g, nullptr);
        c.spoil(g);
        int ok = 1;
        const Bytes bytes = writtenChunk(baCHUNKGEOMETRY, g, &ok);
        EXPECT_EQ(ok, 0);
        // The size query must refuse the same geometry as the writer, with 0 as its sign of
        // failure.
        EXPECT_EQ(BaChunkGetSize(baCHUNKGEOMETRY, g, 0), 0u);
    }
}

// A spoiled copy of a valid chunk must be refused with nothing left behind.
struct Spoil {
    const char* what;
    void (*apply)(Bytes& bytes);
};

// Runs one damaged chunk through the fixture's reader and compares the state before and after.
// Counting is on only around the read, so blocks and sizes belong to it. The 4096-byte limit
// catches a reader that allocates by a claimed count before checking it against the body.
void expectRefused(GeometryChunkTest& t, const Bytes& bytes, const char* what) {
    SCOPED_TRACE(what);
    const int live = GeometryFixture::liveMaterials();
    t.startCounting();
    int ok = 1;
    t.readGeometry(bytes, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "blocks left behind";
    EXPECT_LE(kvtest::CountedMemory::largest, 4096u) << "nothing large made for a body that can't hold it";
    t.stopCounting();
    EXPECT_EQ(GeometryFixture::liveMaterials(), live) << "materials left behind";
}

// Offsets inside the bytes of triangle(): the list, its one matl, the
// triangle and the key shape.
constexpr size_t listBody(const Bytes&) { return kList + 8; }
// Holds only for a geometry without texture coordinates, which would otherwise lie between list
// and triangles. For triangle() the list body is 4 + 4 + 32 = 40 bytes, so the triangle is at 52 +
// 8 + 40 = 100.
size_t trianglesAt(const Bytes& b) { return kList + 8 + BaChunkGetU32(b.data(), uint32_t(kList + 4)); }
// Adds the eight bytes of the single triangle, giving 108 for triangle(). A model with more
// triangles would need a larger step.
size_t keyShapeAt(const Bytes& b) { return trianglesAt(b) + 8; }

TEST_F(GeometryChunkTest, CorruptIndicesAndCountsAreRefused) {
    BaGeometry* g = triangle();
    ASSERT_NE(g, nullptr);
    const Bytes good = writtenChunk(baCHUNKGEOMETRY, g);
    // Proves first that the undamaged bytes are accepted, so each refusal below comes from its own
    // spoil.
    ASSERT_EQ(readGeometry(good) != nullptr, true) << "the unspoiled chunk reads";

    // Each entry overwrites one field. The counts come in two sizes: 0x100000 vertices would need
    // 12 MiB of positions, far more than the body holds, while 0x7FFFFFFF * 12 no longer fits in
    // 32 bits, so a wrapped product could look small enough to pass.
    const Spoil spoils[] = {
        {"vertex index = vertex count", [](Bytes& b) { BaChunkSetU16(b.data(), uint32_t(trianglesAt(b) + 4), 3); }},
        {"vertex index far out", [](Bytes& b) { BaChunkSetU16(b.data(), uint32_t(trianglesAt(b)), 0xFFFF); }},
        {"material index = list count", [](Bytes& b) { BaChunkSetU16(b.data(), uint32_t(trianglesAt(b) + 6), 1); }},
        {"triangles but no vertices", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 12, 0); }},
        {"no key shape", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 20, 0); }},
        {"more key shapes than room", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 20, 2); }},
        {"room for four billion key shapes", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 16, 0xFFFFFFFF); }},
        {"vertex count beyond the body", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 12, 0x100000); }},
        {"vertex count beyond memory", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 12, 0x7FFFFFFF); }},
        {"vertex count negative", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 12, 0x80000000); }},
        {"triangle count beyond the body", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 8, 0x100000); }},
        {"triangle count beyond memory", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 8, 0x7FFFFFFF); }},
        {"texture coordinates the body lacks", [](Bytes& b) { BaChunkSetU32(b.data(), kRecord + 4, baGEOMETRYTEXCOORDS); }},
        {"normals without room for them", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(keyShapeAt(b) + 8 + 20), 1); }},
        {"a key shape without positions", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(keyShapeAt(b) + 8 + 16), 0); }},
        {"list entry count beyond the body", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(listBody(b)), 0xFFFFFFFF); }},
        {"list entry naming itself", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(listBody(b) + 4), 0); }},
        {"list entry -2", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(listBody(b) + 4), 0xFFFFFFFE); }},
        {"no list where one belongs", [](Bytes& b) { BaChunkSetU32(b.data(), kList, baCHUNKMARK); }},
        {"a material chunk of another kind", [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(listBody(b) + 8), baCHUNKSTRING); }},
        {"a material longer than its list",
         [](Bytes& b) {
             // In the list body the count is at 0, the entry's index at 4, the matl type at 8 and
             // its length at 12. The matl ends exactly where the list does, so eight bytes more
             // carry it past the end.
             const uint32_t at = uint32_t(listBody(b) + 12);
             BaChunkSetU32(b.data(), at, BaChunkGetU32(b.data(), at) + 8);
         }},
        {"a list longer than the geometry",
         [](Bytes& b) { BaChunkSetU32(b.data(), kList + 4, uint32_t(b.size())); }},
        {"a record longer than the body", [](Bytes& b) { BaChunkSetU32(b.data(), 12, uint32_t(b.size())); }},
        {"a key-shape record of another kind",
         [](Bytes& b) { BaChunkSetU32(b.data(), uint32_t(keyShapeAt(b)), baCHUNKMATERIAL); }},
    };
    for (const Spoil& s : spoils) {
        // A fresh copy for each case keeps the damage from adding up.
        Bytes bytes = good;
        s.apply(bytes);
        expectRefused(*this, bytes, s.what);
    }

    // A geometry without vertices has nothing after its record but its key
    // shapes: triangles there would have no vertices to name.
    BaGeometry* empty = keep(BaGeometryCreateEmpty(1.0f));
    ASSERT_NE(empty, nullptr);
    Bytes noVertices = writtenChunk(baCHUNKGEOMETRY, empty);
    ASSERT_NE(readGeometry(noVertices), nullptr);
    set32(noVertices, kRecord + 8, 1);
    expectRefused(*this, noVertices, "triangles without vertices, nothing else wrong");
}

TEST_F(GeometryChunkTest, TruncatedBodiesAreRefusedEverywhere) {
    BaGeometry* g = model();
    ASSERT_NE(g, nullptr);
    const Bytes good = writtenChunk(baCHUNKGEOMETRY, g);
    ASSERT_GT(good.size(), 100u);
    // Starts at 4, so the chunk type is always whole and the damage falls in the length or the
    // body. The full model is used so that cuts also land in the texture, texture coordinates,
    // normals and second key shape.
    for (size_t cut = 4; cut < good.size(); ++cut) {
        const std::string at = "cut at " + std::to_string(cut);
        // The stream itself ends early...
        expectRefused(*this, Bytes(good.begin(), good.begin() + long(cut)), at.c_str());
        // ...or it goes on but the body says it ends early.
        if (cut >= 8) {
            Bytes shorter = good;
            // Once the header is complete, a length of cut - 8 ends the body at the same byte: a
            // cut at 60 claims 52. The stream still holds the rest, so the reader must stop by the
            // length and not by the end of data.
            set32(shorter, 4, uint32_t(cut - 8));
            expectRefused(*this, shorter, (at + ", body length").c_str());
        }
    }
    // The loader was not called in any of these reads, so no half-read texture name reached it.
    EXPECT_EQ(gLoads, 0);
}

TEST_F(GeometryChunkTest, LengthsBeyondTheStreamAreRefusedThroughEveryKindOfStream) {
    BaGeometry* g = model();
    ASSERT_NE(g, nullptr);
    const Bytes whole = writtenChunk(baCHUNKGEOMETRY, g);
    struct Case {
        const char* what;
        void (*spoil)(Bytes& b);
    } cases[] = {
        {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"cut before its last byte", [](Bytes& b) { b.pop_back(); }},
        {"a length one past the end", [](Bytes& b) { set32(b, 4, uint32_t(b.size() - 8 + 1)); }},
        {"a length of 64 MiB", [](Bytes& b) { set32(b, 4, 64u << 20); }},
        {"a length of 2 GiB", [](Bytes& b) { set32(b, 4, 0x80000000u); }},
        {"a record's length beyond the end", [](Bytes& b) { set32(b, 12, 0x01000000u); }},
    };
    for (kvtest::StreamKind kind : kvtest::kStreamKinds) {
        SCOPED_TRACE(kvtest::StreamKindName(kind));
        kvtest::WithReadStream(kind, whole, [&](BaStream* s) {
            BaGeometry* back = nullptr;
            uint32_t type = 0;
            // The type must be taken from the stream before the chunk is read, and && skips the
            // read if that fails. This pass over the undamaged bytes shows that each kind of
            // stream can deliver the chunk at all.
            EXPECT_EQ(BaChunkReadType(s, &type) && BaChunkRead(s, baCHUNKGEOMETRY, &back, 0), 1);
            if (back) keep(back);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes bytes = whole;
            c.spoil(bytes);
            const int live = GeometryFixture::liveMaterials();
            kvtest::WithReadStream(kind, bytes, [&](BaStream* s) {
                // Counting begins inside the callback, when the stream is already open, so the
                // stream's own blocks don't count against the read.
                startCounting();
                BaGeometry* back = nullptr;
                uint32_t type = 0;
                EXPECT_EQ(BaChunkReadType(s, &type) && BaChunkRead(s, baCHUNKGEOMETRY, &back, 0), 0);
                EXPECT_EQ(back, nullptr);
                EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
                EXPECT_LE(kvtest::CountedMemory::largest, 4096u) << "a block near the claim";
                stopCounting();
            });
            EXPECT_EQ(GeometryFixture::liveMaterials(), live) << "materials left behind";
        }
    }
}

TEST_F(GeometryChunkTest, SurplusBytesInTheBodyAreSkipped) {
    BaGeometry* g = triangle();
    ASSERT_NE(g, nullptr);
    Bytes bytes = writtenChunk(baCHUNKGEOMETRY, g);
    // Four bytes more in the geometry's body, then a mark chunk after it.
    bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    // Raises the claimed length by the same four bytes, which makes them part of the geometry's
    // body and not stray data between two chunks.
    set32(bytes, 4, get32(bytes, 4) + 4);
    const uint8_t mark[8] = {'k', 'r', 'a', 'm', 0, 0, 0, 0};
    bytes.insert(bytes.end(), mark, mark + 8);

    // The descriptor points into the vector, so it is made after the last insert, which could have
    // moved the bytes. The vector must then stay unchanged until the stream is closed.
    BaMemoryDescriptor d{bytes.data(), uint32_t(bytes.size())};
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    ASSERT_NE(s, nullptr);
    BaGeometry* back = nullptr;
    ASSERT_EQ(BaChunkFind(s, baCHUNKGEOMETRY), 1);
    ASSERT_EQ(BaChunkRead(s, baCHUNKGEOMETRY, &back, 0), 1);
    keep(back);
    // Had the read stopped at the surplus, the search would take the 0xEE bytes for a chunk type
    // and miss the mark.
    EXPECT_EQ(BaChunkFind(s, baCHUNKMARK), 1) << "the stream stands after the geometry";
    BaStreamClose(s, nullptr);
}

}  // namespace
