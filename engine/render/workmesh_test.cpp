/*
 * Exercises the mesh builders from hand-made input: splitting into connected parts, conversion to
 * 16-bit indices, corner welding and the build of sector groups. Small helpers make meshes whose
 * vertices carry recognisable source indices and read results back in those terms, so expectations
 * don't depend on how a split renumbers. TestSector lays out polygon records and texture data in
 * raw bytes for the decoder and the group builder. Where leaks or failing allocations matter, a
 * CountingMemory is installed before the code under test runs and is asked for its live blocks at
 * the end.
 */
#include "engine/render/workmesh.h"

#include "engine/render/colourstream.h"
#include "engine/render/render.h"
#include "engine/render/testing/counting_memory.h"
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using kvtest::CountingMemory;
using Triangle = std::array<uint32_t, 3>;

// A mesh whose vertex i sits at x = i and carries source index 100 + i.
BaWorkMesh* makeMesh(int32_t vertexCount, const std::vector<Triangle>& triangles) {
    // The caller owns the mesh. The triangle indices are copied unchecked, so tests can also build
    // meshes with indices out of range.
    BaWorkMesh* mesh = BaWorkMeshCreate(vertexCount, int32_t(triangles.size()));
    if (!mesh) return nullptr;
    for (int32_t i = 0; i < vertexCount; ++i)
        mesh->vertices[i] = BaWorkVertex{float(i), 0, 0, 0, 1, 0, 0.5f, 0.25f, uint32_t(100 + i)};
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) mesh->triangles[t].vertices[k] = triangles[t][k];
    return mesh;
}

// The source index travels with a vertex through a split, so this list shows which input vertices
// a part received and in what order.
std::vector<uint32_t> sources(const BaWorkMesh* mesh) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < mesh->vertexCount; ++i) out.push_back(mesh->vertices[i].source);
    return out;
}

// Triangles as the source indices of their corners, so parts compare with
// the input whatever their numbering.
std::vector<Triangle> sourceTriangles(const BaWorkMesh* mesh) {
    std::vector<Triangle> out;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        Triangle s{};
        // Each corner is resolved through the part's own numbering, so a wrongly renumbered index
        // shows up as a wrong source.
        for (int k = 0; k < 3; ++k) s[k] = mesh->vertices[mesh->triangles[t].vertices[k]].source;
        out.push_back(s);
    }
    return out;
}

// Splits until the rest is connected, as the instancer does.
std::vector<BaWorkMesh*> splitAll(BaWorkMesh* mesh) {
    // Takes over the mesh passed in and hands all the parts to the caller, who destroys them.
    std::vector<BaWorkMesh*> parts;
    BaWorkMesh* first = nullptr;
    BaWorkMesh* rest = nullptr;
    // The mesh pointer is passed by value, so clearing rest inside the call doesn't lose the mesh
    // being split, even when both hold the same address.
    while (BaWorkMeshSplit(mesh, &first, &rest)) {
        parts.push_back(first);
        // The two new meshes are copies that share nothing with their input, so it can go at once.
        BaWorkMeshDestroy(mesh);
        mesh = rest;
    }
    // The mesh that no longer splits is the last part: three islands take two successful splits
    // and a third call that returns 0.
    parts.push_back(mesh);
    return parts;
}

// ------------------------------------------------------------ split

TEST(WorkMeshSplitTest, PartsAreTheConnectedIslandsInOrder) {
    // Entry p of both expectation lists describes part p, in the order in which the parts are
    // split off.
    struct Case {
        const char* name;
        int32_t vertexCount;
        std::vector<Triangle> triangles;
        // Per part: its vertices' sources and its triangles in sources.
        std::vector<std::vector<uint32_t>> vertices;
        std::vector<std::vector<Triangle>> triangles2;
    };
    // One shared vertex is enough to connect, as the fan shows. In the interleaved case triangle 0
    // reaches triangles 3 and 4 through vertex 4, and triangle 3 reaches triangle 2 through vertex
    // 6, leaving only triangle 1 for the second part.
    const Case cases[] = {
        {"two separate triangles", 6, {{0, 1, 2}, {3, 4, 5}},
         {{100, 101, 102}, {103, 104, 105}},
         {{{100, 101, 102}}, {{103, 104, 105}}}},
        {"a strip sharing edges", 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}},
         {{100, 101, 102, 103, 104}},
         {{{100, 101, 102}, {101, 103, 102}, {102, 103, 104}}}},
        {"a fan touching at one vertex", 5, {{0, 1, 2}, {0, 3, 4}},
         {{100, 101, 102, 103, 104}},
         {{{100, 101, 102}, {100, 103, 104}}}},
        // Islands interleaved in vertex and triangle order (triangle 2 joins
        // the first through triangle 3); the part keeps the input's order.
        {"two interleaved islands", 9, {{4, 0, 8}, {1, 5, 2}, {6, 3, 7}, {0, 4, 6}, {8, 0, 4}},
         {{100, 103, 104, 106, 107, 108}, {101, 102, 105}},
         {{{104, 100, 108}, {106, 103, 107}, {100, 104, 106}, {108, 100, 104}}, {{101, 105, 102}}}},
        {"three islands", 9, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {2, 1, 0}},
         {{100, 101, 102}, {103, 104, 105}, {106, 107, 108}},
         {{{100, 101, 102}, {102, 101, 100}}, {{103, 104, 105}}, {{106, 107, 108}}}},
    };
    for (const Case& c : cases) {
        // Installed before the mesh is made, so that input, scratch and parts are all counted; a
        // fresh one per case keeps the counts apart.
        CountingMemory memory;
        std::vector<BaWorkMesh*> parts = splitAll(makeMesh(c.vertexCount, c.triangles));
        // The fatal form is needed because the loop below indexes the expectations by part number.
        ASSERT_EQ(parts.size(), c.vertices.size()) << c.name;
        for (size_t p = 0; p < parts.size(); ++p) {
            EXPECT_EQ(sources(parts[p]), c.vertices[p]) << c.name << " part " << p;
            EXPECT_EQ(sourceTriangles(parts[p]), c.triangles2[p]) << c.name << " part " << p;
            BaWorkMeshDestroy(parts[p]);
        }
        // With the parts destroyed, a block still alive would be scratch or an input mesh that was
        // not freed.
        EXPECT_EQ(memory.live(), 0u) << c.name;
    }
}

TEST(WorkMeshSplitTest, FirstPartRenumbersAndRestKeepsTheOthers) {
    // Triangles 0 and 2 share vertices 4 and 6, so the first part uses vertices 3 to 6, renumbered
    // 0 to 3. Triangle (5, 6, 4) therefore becomes (2, 3, 1), and vertex 3 in the other triangle
    // becomes 0.
    BaWorkMesh* mesh = makeMesh(7, {{5, 6, 4}, {0, 1, 2}, {4, 6, 3}});
    BaWorkMesh* first = nullptr;
    BaWorkMesh* rest = nullptr;
    ASSERT_EQ(BaWorkMeshSplit(mesh, &first, &rest), 1);
    EXPECT_EQ(sources(first), (std::vector<uint32_t>{103, 104, 105, 106}));
    ASSERT_EQ(first->triangleCount, 2);
    EXPECT_EQ(first->triangles[0].vertices[0], 2u);
    EXPECT_EQ(first->triangles[0].vertices[1], 3u);
    EXPECT_EQ(first->triangles[0].vertices[2], 1u);
    EXPECT_EQ(first->triangles[1].vertices[2], 0u);
    EXPECT_EQ(sources(rest), (std::vector<uint32_t>{100, 101, 102}));
    // Renumbering must happen in the copies only; the input still has its three triangles and old
    // indices.
    EXPECT_EQ(mesh->triangleCount, 3) << "the input is left as it was";
    EXPECT_EQ(mesh->triangles[0].vertices[0], 5u);
    BaWorkMeshDestroy(first);
    BaWorkMeshDestroy(rest);
    BaWorkMeshDestroy(mesh);
}

TEST(WorkMeshSplitTest, UnusedVerticesGoWithTheRestAndNeverMakeAPart) {
    // Vertex 3 is used by no triangle.
    BaWorkMesh* mesh = makeMesh(4, {{0, 1, 2}});
    // The outputs start as non-null values that are never dereferenced, so the checks below prove
    // that the call itself cleared them.
    BaWorkMesh* first = reinterpret_cast<BaWorkMesh*>(1);
    BaWorkMesh* rest = reinterpret_cast<BaWorkMesh*>(1);
    EXPECT_EQ(BaWorkMeshSplit(mesh, &first, &rest), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(rest, nullptr);
    BaWorkMeshDestroy(mesh);

    // Vertex 3 lies unused between two islands, so it has to turn up in the rest, ahead of the
    // vertices 4 to 6.
    mesh = makeMesh(7, {{0, 1, 2}, {4, 5, 6}});
    ASSERT_EQ(BaWorkMeshSplit(mesh, &first, &rest), 1);
    EXPECT_EQ(sources(rest), (std::vector<uint32_t>{103, 104, 105, 106}));
    // Separate outputs are used here, because passing first and rest again would clear the only
    // pointers to meshes that still have to be destroyed.
    BaWorkMesh* again = nullptr;
    BaWorkMesh* left = nullptr;
    // The rest holds one triangle plus an unused vertex. Connectedness is judged by triangles, so
    // the vertex alone doesn't cause another split.
    EXPECT_EQ(BaWorkMeshSplit(rest, &again, &left), 0) << "the rest is connected";
    BaWorkMeshDestroy(first);
    BaWorkMeshDestroy(rest);
    BaWorkMeshDestroy(mesh);
}

TEST(WorkMeshSplitTest, RefusesWhatItCannotSplit) {
    CountingMemory memory;
    BaWorkMesh* first = nullptr;
    BaWorkMesh* rest = nullptr;
    // Vertices without triangles: there is no triangle 0 from which a fill could start.
    BaWorkMesh* empty = makeMesh(3, {});
    EXPECT_EQ(BaWorkMeshSplit(empty, &first, &rest), 0) << "no triangles";
    BaWorkMeshDestroy(empty);
    EXPECT_EQ(BaWorkMeshSplit(nullptr, &first, &rest), 0);

    // With three vertices, index 3 is the first one out of range.
    BaWorkMesh* bad = makeMesh(3, {{0, 1, 2}, {0, 1, 3}});
    EXPECT_EQ(BaWorkMeshSplit(bad, &first, &rest), 0) << "an index beyond the vertices";
    BaWorkMeshDestroy(bad);

    // Scratch, part or rest failing: the mesh stays whole and nothing leaks.
    BaWorkMesh* two = makeMesh(6, {{0, 1, 2}, {3, 4, 5}});
    // A successful split makes three allocations: scratch, part and rest. Allowing 0, 1 or 2 makes
    // each of them the failing one in turn.
    for (int allowed = 0; allowed < 3; ++allowed) {
        memory.failAfter(allowed);
        EXPECT_EQ(BaWorkMeshSplit(two, &first, &rest), 0) << allowed;
        EXPECT_EQ(first, nullptr);
        // The one block alive is the input itself, so scratch and a part already made were freed.
        EXPECT_EQ(memory.live(), 1u) << allowed;
    }
    // Lifts the limit that the last round left in place.
    memory.failAfter(-1);
    BaWorkMeshDestroy(two);
    EXPECT_EQ(memory.live(), 0u);
}

// A long strip is one part however long; a fill that recursed per triangle
// would run out of stack long before this.
TEST(WorkMeshSplitTest, LargeStripSplitsWithoutRecursion) {
    const int32_t strip = 400000;
    std::vector<Triangle> triangles;
    triangles.reserve(strip + 1);
    // Consecutive triangles share two vertices, which makes a chain: 400000 triangles over 400002
    // vertices.
    for (int32_t t = 0; t < strip; ++t) triangles.push_back({uint32_t(t), uint32_t(t + 1), uint32_t(t + 2)});
    // A lone triangle on three further vertices gives the split something to separate and brings
    // the total to strip + 5 vertices.
    triangles.push_back({uint32_t(strip + 2), uint32_t(strip + 3), uint32_t(strip + 4)});
    BaWorkMesh* mesh = makeMesh(strip + 5, triangles);
    ASSERT_NE(mesh, nullptr);
    BaWorkMesh* first = nullptr;
    BaWorkMesh* rest = nullptr;
    ASSERT_EQ(BaWorkMeshSplit(mesh, &first, &rest), 1);
    EXPECT_EQ(first->triangleCount, strip);
    EXPECT_EQ(first->vertexCount, strip + 2);
    EXPECT_EQ(rest->triangleCount, 1);
    EXPECT_EQ(rest->vertexCount, 3);
    BaWorkMeshDestroy(first);
    BaWorkMeshDestroy(rest);
    BaWorkMeshDestroy(mesh);
}

TEST(WorkMeshTest, CreateBoundsItsCounts) {
    EXPECT_EQ(BaWorkMeshCreate(-1, 0), nullptr);
    EXPECT_EQ(BaWorkMeshCreate(0, -1), nullptr);
    // At 36 bytes per vertex and 12 per triangle this comes to about 100 GB, which doesn't fit the
    // table's 32-bit size, so it is refused before anything is requested.
    EXPECT_EQ(BaWorkMeshCreate(INT32_MAX, INT32_MAX), nullptr) << "beyond the memory table's reach";
    // Zero counts are valid and give a block that holds just the header.
    BaWorkMesh* mesh = BaWorkMeshCreate(0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0);
    EXPECT_EQ(mesh->triangleCount, 0);
    EXPECT_EQ(BaWorkMeshDestroy(mesh), 1);
    EXPECT_EQ(BaWorkMeshDestroy(nullptr), 0);
}

// ------------------------------------------------------------ indexed mesh

TEST(IndexedMeshTest, HoldsPipelineVerticesAndSixteenBitIndices) {
    BaWorkMesh* mesh = makeMesh(4, {{0, 1, 2}, {3, 2, 1}});
    // Distinct values make swapped fields visible, and all of them are exact in binary, so plain
    // equality works. The source index 7 has no counterpart in the pipeline vertex.
    mesh->vertices[3] = BaWorkVertex{1.5f, 2.5f, 3.5f, 0.0f, 0.0f, -1.0f, 0.75f, 0.125f, 7};
    BaIndexedMesh* indexed = BaIndexedMeshCreate(mesh);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->vertexCount, 4);
    EXPECT_EQ(indexed->triangleCount, 2);
    // Depends both on the header size, a multiple of 16, and on the alignment of the block that
    // the memory table returns.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(indexed->vertices) % 16, 0u);
    const BaPipelineVertex& v = indexed->vertices[3];
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, 3.5f);
    EXPECT_EQ(v.nz, -1.0f);
    EXPECT_EQ(v.u, 0.75f);
    EXPECT_EQ(v.v, 0.125f);
    EXPECT_EQ(indexed->vertices[1].x, 1.0f);
    // Indices lie flat, three per triangle in triangle order.
    EXPECT_EQ(std::vector<uint16_t>(indexed->indices, indexed->indices + 6),
              (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    BaIndexedMeshDestroy(indexed);
    BaWorkMeshDestroy(mesh);
}

TEST(IndexedMeshTest, RefusesWhatSixteenBitIndicesCannotHold) {
    // Index 65536 is valid in a mesh of 65537 vertices, but cut to 16 bits it would become 0 and
    // name the wrong vertex.
    BaWorkMesh* big = makeMesh(baINDEXEDMESHMAXVERTICES + 1, {{0, 1, 65536}});
    EXPECT_EQ(BaIndexedMeshCreate(big), nullptr);
    BaWorkMeshDestroy(big);

    // Exactly at the limit the mesh is accepted, and its last vertex has the largest 16-bit index,
    // 65535.
    BaWorkMesh* full = makeMesh(baINDEXEDMESHMAXVERTICES, {{0, 1, 65535}});
    BaIndexedMesh* indexed = BaIndexedMeshCreate(full);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->indices[2], 65535);
    BaIndexedMeshDestroy(indexed);
    BaWorkMeshDestroy(full);

    // The vertex count is small enough here; the refusal comes from index 3 in a mesh of three
    // vertices.
    BaWorkMesh* bad = makeMesh(3, {{0, 1, 3}});
    EXPECT_EQ(BaIndexedMeshCreate(bad), nullptr);
    BaWorkMeshDestroy(bad);
    EXPECT_EQ(BaIndexedMeshCreate(nullptr), nullptr);
}

// ------------------------------------------------------------ weld table

TEST(WeldTableTest, EqualCornersWeldAndDifferentCoordinatesDoNot) {
    // A local table holds arbitrary counts until the reset, so the reset must come before any
    // other call.
    BaWeldTable table;
    _baWeldTableReset(&table);
    // As 16.16 values these are u = 1.0 and v = 2.0. The variants differ from it in a single
    // member each, the v variant by the smallest possible step.
    const BaWeldCorner a{5, 0x10000, 0x20000};
    const BaWeldCorner sameVertexOtherU{5, 0x18000, 0x20000};
    const BaWeldCorner sameVertexOtherV{5, 0x10000, 0x20001};
    const BaWeldCorner otherVertex{6, 0x10000, 0x20000};
    int32_t index = -1;
    EXPECT_EQ(_baWeldTableFind(&table, &a, &index), 0);
    EXPECT_EQ(_baWeldTableAddVertex(&table, &a), 0);
    EXPECT_EQ(_baWeldTableAddVertex(&table, &sameVertexOtherU), 1);
    EXPECT_EQ(_baWeldTableAddVertex(&table, &sameVertexOtherV), 2);
    EXPECT_EQ(_baWeldTableAddVertex(&table, &otherVertex), 3);
    EXPECT_EQ(_baWeldTableFind(&table, &sameVertexOtherV, &index), 1);
    EXPECT_EQ(index, 2);
    // A separate object with equal values must be found too: corners are compared by content, not
    // by address.
    const BaWeldCorner copy = a;
    EXPECT_EQ(_baWeldTableFind(&table, &copy, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(_baWeldTableAddTriangle(&table, 0, 1, 3), 1);
    // Four corners were added, so 3 is the last valid index and 4 the first refused.
    EXPECT_EQ(_baWeldTableAddTriangle(&table, 0, 1, 4), 0) << "no corner 4";
    EXPECT_EQ(_baWeldTableAddTriangle(&table, -1, 1, 2), 0);
    // The two refused triangles must not have moved the count.
    EXPECT_EQ(table.triangleCount, 1);
    _baWeldTableReset(&table);
    EXPECT_EQ(_baWeldTableFind(&table, &a, &index), 0);
}

// A group of 256 polygons with no shared corner uses all 768 corners: every
// welded index past 255 must stay what it was, and the table refuses
// anything beyond its room.
TEST(WeldTableTest, IndicesReachEveryCornerAndTheTableRefusesBeyondItsRoom) {
    BaWeldTable table;
    _baWeldTableReset(&table);
    for (int32_t i = 0; i < baWELDMAXCORNERS; ++i) {
        // The vertex is a byte and repeats after 256 corners, so u carries i / 256 to keep all 768
        // distinct: corner 767 is vertex 255 with u = 2.0.
        const BaWeldCorner c{uint8_t(i & 0xFF), uint32_t(i / 256) << 16, 0};
        ASSERT_EQ(_baWeldTableAddVertex(&table, &c), i);
    }
    // This u occurs nowhere in the table, but adding doesn't look for equal corners anyway; the
    // refusal is for lack of room.
    const BaWeldCorner extra{0, 9u << 16, 0};
    EXPECT_EQ(_baWeldTableAddVertex(&table, &extra), -1);
    for (int32_t t = 0; t < baWELDMAXTRIANGLES; ++t)
        ASSERT_EQ(_baWeldTableAddTriangle(&table, 3 * t, 3 * t + 1, 3 * t + 2), 1) << t;
    // The indices are valid, so only the full triangle list can cause this refusal.
    EXPECT_EQ(_baWeldTableAddTriangle(&table, 0, 1, 2), 0);
    // Triangle 255 starts at corner 3 x 255 = 765, a value that a byte could not hold.
    EXPECT_EQ(table.triangles[255][0], 765);
    EXPECT_EQ(table.triangles[255][2], 767);
    const BaWeldCorner last{uint8_t(767 & 0xFF), 2u << 16, 0};
    int32_t index = 0;
    ASSERT_EQ(_baWeldTableFind(&table, &last, &index), 1);
    EXPECT_EQ(index, 767);
}

// ------------------------------------------------------------ world-sector groups

// A hand-made sector: vertices, polygons and their texture data in one
// block as the world keeps them.
struct TestSector {
    struct Polygon {
        uint8_t vertices[3];
        // Sixteen bits serve both forms; the byte form stores only the low byte, so its cases keep
        // values to 255 or less.
        uint16_t coordinates[6];  // u0, v0, u1, v1, u2, v2 as the world stores them
        uint8_t shift = 0;        // the 8-byte form's shift
    };

    TestSector(bool wide, std::vector<BaWorldVertex> vertices, const std::vector<Polygon>& polygons)
        : vertexStore(std::move(vertices)) {
        world.flags = wide ? baWORLDFLAGWIDEPOLYGONDATA : 0;
        const size_t dataSize = wide ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA;
        // All polygon records come first, then all texture data, in one block. Zero filling gives
        // bytes that are not written below a defined value.
        block.assign(polygons.size() * (sizeof(BaWorldPolygon) + dataSize), 0);
        for (size_t i = 0; i < polygons.size(); ++i) {
            uint8_t* record = block.data() + i * sizeof(BaWorldPolygon);
            record[0] = 0;
            // The three vertex bytes start at offset 1 of a record; a change to the layout of
            // BaWorldPolygon has to be followed here.
            for (int k = 0; k < 3; ++k) record[1 + k] = polygons[i].vertices[k];
            uint8_t* data = block.data() + polygons.size() * sizeof(BaWorldPolygon) + i * dataSize;
            for (int k = 0; k < 6; ++k) {
                if (wide) {
                    // The low byte goes first, as the decoder reads it.
                    data[2 * k] = uint8_t(polygons[i].coordinates[k]);
                    data[2 * k + 1] = uint8_t(polygons[i].coordinates[k] >> 8);
                } else {
                    data[k] = uint8_t(polygons[i].coordinates[k]);
                }
            }
            // The shift sits right after the six coordinate bytes.
            if (!wide) data[6] = polygons[i].shift;
        }
        // The sector points into this object's own vectors, so the TestSector must outlive its
        // use, and a copy would still point at the original's storage.
        sector.polygons = reinterpret_cast<BaWorldPolygon*>(block.data());
        sector.numPolygons = int32_t(polygons.size());
        sector.vertices = vertexStore.data();
        sector.numVertices = int32_t(vertexStore.size());
    }

    BaWorld world{};
    BaWorldSector sector{};
    std::vector<uint8_t> block;
    std::vector<BaWorldVertex> vertexStore;
};

BaWorldVertex worldVertex(float x, int8_t nx, uint8_t intensity) {
    // Position (x, 2x, 3x) lets a test spot mixed-up components. A normal z of -128 must decode to
    // exactly -1.
    return BaWorldVertex{{x, 2.0f * x, 3.0f * x}, {nx, 0, -128}, intensity};
}

std::vector<uint8_t> streamBytes(BaInterface* stream) {
    void* data = nullptr;
    int32_t count = 0;
    uint8_t owned = 0;
    // The owned flag is checked on each read, because the stream has to free the intensity bytes
    // when it is released.
    BaColourStreamGetData(stream, &data, &count, &owned);
    EXPECT_EQ(owned, 1);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Returns a copy, so the result stays usable after the stream is released.
    return std::vector<uint8_t>(bytes, bytes + count);
}

// Gives the raw indices, unlike sourceTriangles, because the order of welding is itself under
// test.
std::vector<Triangle> triangles(const BaWorkMesh* mesh) {
    std::vector<Triangle> out;
    for (int32_t t = 0; t < mesh->triangleCount; ++t)
        out.push_back({mesh->triangles[t].vertices[0], mesh->triangles[t].vertices[1], mesh->triangles[t].vertices[2]});
    return out;
}

// Two polygons over a shared edge: corners on the same sector vertex weld
// when their coordinates are equal and stay apart when they differ.
TEST(SectorGroupMeshTest, SharedCornersWeldOnlyWithEqualCoordinates) {
    struct Case {
        const char* name;
        // Polygon 0 gives vertex 1 the u value 20; this one decides whether polygon 1's corner on
        // that vertex is equal to it.
        uint16_t secondPolygonUOfVertex1;
        std::vector<uint32_t> sources;
        std::vector<Triangle> triangles;
    };
    // Polygon 0 welds to (0, 1, 2) and is stored as (0, 2, 1). With equal coordinates polygon 1
    // welds to (2, 1, 3), stored as (2, 3, 1). With u = 21 its vertex 1 gets the new index 3 and
    // vertex 3 the index 4, so (2, 3, 4) is stored as (2, 4, 3).
    const Case cases[] = {
        // Polygon 1 is (2, 1, 3): corners 2 and 1 found again, 3 new.
        {"equal coordinates", 20, {0, 1, 2, 3}, {{0, 2, 1}, {2, 3, 1}}},
        // Vertex 1 with another u becomes a vertex of its own.
        {"different coordinates", 21, {0, 1, 2, 1, 3}, {{0, 2, 1}, {2, 4, 3}}},
    };
    for (const Case& c : cases) {
        CountingMemory memory;
        TestSector t(false,
                     {worldVertex(1, 64, 10), worldVertex(2, -64, 20), worldVertex(3, 127, 30),
                      worldVertex(4, -128, 40)},
                     {{{0, 1, 2}, {10, 11, 20, 21, 30, 31}, 0},
                      {{2, 1, 3}, {30, 31, c.secondPolygonUOfVertex1, 21, 40, 41}, 0}});
        const uint8_t list[] = {0, 1};
        BaInterface* stream = nullptr;
        BaWorkMesh* mesh = _baWorldSectorBuildGroupMesh(&t.world, &t.sector, list, 2, &stream);
        ASSERT_NE(mesh, nullptr) << c.name;
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(sources(mesh), c.sources) << c.name;
        EXPECT_EQ(triangles(mesh), c.triangles) << c.name;
        // One pre-lit intensity per work vertex.
        std::vector<uint8_t> expected;
        // Intensities follow the welded vertices, not the sector's: in the second case vertex 1
        // occurs twice, and the bytes are 10, 20, 30, 20, 40.
        for (uint32_t source : c.sources) expected.push_back(t.vertexStore[source].intensity);
        EXPECT_EQ(streamBytes(stream), expected) << c.name;
        BaInterface* out = nullptr;
        EXPECT_EQ(BaInterfaceQueryInterface(stream, baINTERFACEINTENSITYSTREAM, &out), 1);

        // Work vertex 1 is sector vertex 1 in both cases, since it is the second corner of the
        // first polygon.
        const BaWorkVertex& v = mesh->vertices[1];
        EXPECT_EQ(v.x, 2.0f);
        EXPECT_EQ(v.y, 4.0f);
        EXPECT_EQ(v.z, 6.0f);
        // The normal byte -64 divided by 128.
        EXPECT_EQ(v.nx, -0.5f);
        EXPECT_EQ(v.nz, -1.0f);
        EXPECT_EQ(v.u, 20.0f / 128.0f) << "a byte with shift 0 is a / 128";
        EXPECT_EQ(v.v, 21.0f / 128.0f);
        BaWorkMeshDestroy(mesh);
        BaInterfaceRelease(stream);
        // Covers the weld table too, which the builder must free on success.
        EXPECT_EQ(memory.live(), 0u) << c.name << ": the stream freed its bytes";
    }
}

TEST(SectorGroupMeshTest, CornerCoordinatesInBothForms) {
    struct Case {
        const char* name;
        bool wide;
        uint16_t a;
        uint8_t shift;
        int ok;
        uint32_t fixed;  // 16.16
    };
    // A byte value is shifted left by the shift + 9. 3 with shift 7 gives 3 << 16 = 0x30000, 255
    // with 15 still fits as 0xFF000000, and 255 with 16 doesn't. 1 with 22 reaches the top bit.
    // Shift 23 is refused even for the value 0, because the limit on the shift is tested before
    // any value.
    const Case cases[] = {
        {"wide 0.5", true, 2048, 0, 1, 0x8000},
        {"wide largest", true, 0xFFFF, 0, 1, 0xFFFF0},
        {"byte shift 0", false, 64, 0, 1, 0x8000},
        {"byte shift 7", false, 3, 7, 1, 0x30000},
        {"byte shift 15", false, 255, 15, 1, 0xFF000000u},
        {"byte shift 16 overflows the word", false, 255, 16, 0, 0},
        {"byte shift 22 fits a small value", false, 1, 22, 1, 0x80000000u},
        {"byte shift 23 is refused", false, 0, 23, 0, 0},
        {"byte shift 255 is refused", false, 1, 255, 0, 0},
    };
    for (const Case& c : cases) {
        // The value sits at u0 and v1, positions 0 and 3, so the test also shows that the decoder
        // steps through the corners correctly.
        TestSector t(c.wide, {worldVertex(0, 0, 0)}, {{{0, 0, 0}, {c.a, 0, 0, c.a, 0, 0}, c.shift}});
        uint32_t coordinates[6] = {};
        EXPECT_EQ(_baWorldSectorGetCornerCoordinates(&t.world, &t.sector, 0, coordinates), c.ok) << c.name;
        // After a failure the array may be partly written, so its contents are checked only on
        // success.
        if (c.ok) {
            EXPECT_EQ(coordinates[0], c.fixed) << c.name;
            EXPECT_EQ(coordinates[3], c.fixed) << c.name;
            EXPECT_EQ(coordinates[1], 0u) << c.name;
        }
        // The sector has one polygon, so 1 is just past the end and -1 just before the start.
        EXPECT_EQ(_baWorldSectorGetCornerCoordinates(&t.world, &t.sector, 1, coordinates), 0) << c.name;
        EXPECT_EQ(_baWorldSectorGetCornerCoordinates(&t.world, &t.sector, -1, coordinates), 0) << c.name;
    }
}

// 256 polygons whose corners all differ: 768 welded vertices, so the
// indices of the later triangles lie beyond a byte and must stay exact.
TEST(SectorGroupMeshTest, AFullGroupKeepsEveryTriangleBeyondTheFirst256Corners) {
    std::vector<TestSector::Polygon> polygons;
    // All polygons use the same three sector vertices. Each has its own u, so no corner equals one
    // from another polygon, and nothing welds.
    for (int i = 0; i < 256; ++i)
        polygons.push_back({{0, 1, 2}, {uint16_t(i), 0, uint16_t(i), 1, uint16_t(i), 2}, 0});
    TestSector t(false, {worldVertex(1, 0, 1), worldVertex(2, 0, 2), worldVertex(3, 0, 3)}, polygons);
    std::vector<uint8_t> list(256);
    // List entries are bytes, so 256 polygons use their full range from 0 to 255.
    for (int i = 0; i < 256; ++i) list[i] = uint8_t(i);
    BaInterface* stream = nullptr;
    BaWorkMesh* mesh = _baWorldSectorBuildGroupMesh(&t.world, &t.sector, list.data(), 256, &stream);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertexCount, 768);
    ASSERT_EQ(mesh->triangleCount, 256);
    for (int32_t i = 0; i < 256; ++i) {
        const BaWorkTriangle& tri = mesh->triangles[i];
        // (a, b, c) -> (a, c, b): corners 0, 2, 1 of polygon i.
        EXPECT_EQ(tri.vertices[0], uint32_t(3 * i)) << i;
        EXPECT_EQ(tri.vertices[1], uint32_t(3 * i + 2)) << i;
        EXPECT_EQ(tri.vertices[2], uint32_t(3 * i + 1)) << i;
        // The second index of the stored triangle is the polygon's third corner, so it must lead
        // to sector vertex 2 with this polygon's own u. An index cut to a byte would lead to
        // another polygon's u.
        EXPECT_EQ(mesh->vertices[tri.vertices[1]].u, float(i) / 128.0f) << i;
        EXPECT_EQ(mesh->vertices[tri.vertices[1]].source, 2u) << i;
    }
    EXPECT_EQ(streamBytes(stream).size(), 768u);
    BaWorkMeshDestroy(mesh);
    BaInterfaceRelease(stream);

    // One entry above the limit is refused by its count, before the list is read.
    std::vector<uint8_t> tooMany(257, 0);
    EXPECT_EQ(_baWorldSectorBuildGroupMesh(&t.world, &t.sector, tooMany.data(), 257, &stream), nullptr);
    // The variable still held the stream released above, so null shows that the refusing call
    // cleared it.
    EXPECT_EQ(stream, nullptr);
}

TEST(SectorGroupMeshTest, PolygonsTheSectorCannotBackAreLeftOut) {
    TestSector t(false, {worldVertex(1, 0, 1), worldVertex(2, 0, 2), worldVertex(3, 0, 3)},
                 {{{0, 1, 2}, {1, 1, 1, 1, 1, 1}, 0},
                  {{0, 1, 3}, {1, 1, 1, 1, 1, 1}, 0},     // no vertex 3
                  {{0, 1, 2}, {2, 2, 2, 2, 2, 2}, 40}}); // shift beyond the word
    // The valid polygon comes last, so the builder must carry on past each refused one instead of
    // stopping.
    const uint8_t list[] = {1, 2, 7, 0};                  // no polygon 7
    BaInterface* stream = nullptr;
    BaWorkMesh* mesh = _baWorldSectorBuildGroupMesh(&t.world, &t.sector, list, 4, &stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->triangleCount, 1);
    // Just the three corners of polygon 0 remain. Polygon 1 has two valid vertices, and they would
    // appear here if its corners were welded before all were checked.
    EXPECT_EQ(sources(mesh), (std::vector<uint32_t>{0, 1, 2}));
    BaWorkMeshDestroy(mesh);
    BaInterfaceRelease(stream);

    // An empty list gives an empty mesh and stream.
    mesh = _baWorldSectorBuildGroupMesh(&t.world, &t.sector, list, 0, &stream);
    // An empty group is a success with no vertices, distinct from the null that reports a refusal.
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0);
    EXPECT_TRUE(streamBytes(stream).empty());
    BaWorkMeshDestroy(mesh);
    BaInterfaceRelease(stream);
    EXPECT_EQ(_baWorldSectorBuildGroupMesh(nullptr, &t.sector, list, 1, &stream), nullptr);
    // The count is signed, so a negative one has to be refused explicitly.
    EXPECT_EQ(_baWorldSectorBuildGroupMesh(&t.world, &t.sector, list, -1, &stream), nullptr);
}

TEST(SectorGroupMeshTest, AFailedAllocationLeavesNothingBehind) {
    // The world uses wide polygon data here, so the 16-bit form goes through the builder as well.
    TestSector t(true, {worldVertex(1, 0, 1), worldVertex(2, 0, 2), worldVertex(3, 0, 3)},
                 {{{0, 1, 2}, {1, 2, 3, 4, 5, 6}, 0}});
    const uint8_t list[] = {0};
    // Table, mesh, intensity bytes, stream.
    for (int allowed = 0; allowed < 4; ++allowed) {
        CountingMemory memory;
        memory.failAfter(allowed);
        BaInterface* stream = reinterpret_cast<BaInterface*>(1);
        EXPECT_EQ(_baWorldSectorBuildGroupMesh(&t.world, &t.sector, list, 1, &stream), nullptr) << allowed;
        EXPECT_EQ(stream, nullptr) << allowed;
        EXPECT_EQ(memory.live(), 0u) << allowed;
    }
}

}  // namespace
