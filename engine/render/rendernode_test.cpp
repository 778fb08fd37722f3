/*
 * Builds render nodes from small hand-made meshes, draws them through a recording device and
 * checks what reached it: the batches, the order of materials and batches, the owners' cache
 * records and the materials' reference counts. The fixture gives each test a fresh instance cache
 * and points the test material at the device, so a material can note how many batches came before
 * it. Objects handed to keep are released in TearDown before the cache closes, while the fake
 * atomics and sectors live on as fixture members because the cache may still call them. The
 * morphing tests add a geometry with two key shapes whose blended values are simple functions of
 * the blend factor.
 */
#include "engine/render/rendernode.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/instancecache.h"
#include "engine/geometry/geometry.h"
#include "engine/pipeline/testing/pipeline_testing.h"
#include "engine/render/render.h"
#include "engine/worlds/worlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::PipelineFixture;

// ---------------------------------------------------------------- test material

// A render material whose apply notes its id and how many batches the
// device had drawn by then.
kvtest::RecordingDevice* gDevice = nullptr;
// Cleared in SetUp, so a test sees only its own applies. An entry {2, 2} reads: material 2 was
// applied once two batches had been drawn.
std::vector<std::pair<int, int>> gApplied;

// The render material has to stay the first member: the object pointer is cast to this type to
// reach the id.
struct TestMaterial {
    BaRenderMaterial material;
    int id;
};

// Counts only indexed triangle-list draws, and takes 0 while no device is set. Comparing this
// count with the pieces of the earlier groups proves the order without a shared log of applies and
// draws.
void testApply(BaInterface* m) {
    const int drawn = gDevice ? gDevice->count(CallKind::DrawIndexedPrimitive, baPRIMITIVETRIANGLELIST) : 0;
    gApplied.emplace_back(reinterpret_cast<TestMaterial*>(m)->id, drawn);
}

// Only apply is replaced. The plain interface release is enough because the id needs no cleanup.
const BaRenderMaterialMethods kTestMaterialMethods = {
    {{_baRenderMaterialQueryInterface, _baInterfaceAddRef, _baInterfaceRelease}, testApply},
    _baRenderMaterialChooseApply,
};

// The table is stored after the base init has run, so this one stands whatever table the base init
// left in the object.
int testMaterialInit(BaInterface* object, int owned) {
    if (!BaRenderMaterialInit(object, owned)) return 0;
    object->methods = &kTestMaterialMethods.base.base;
    return 1;
}

// The caller gets the one reference. The id is written after creation because the init function
// has no parameter for it.
BaInterface* testMaterial(int id) {
    BaInterface* m = BaInterfaceCreate(testMaterialInit, sizeof(TestMaterial));
    if (m) reinterpret_cast<TestMaterial*>(m)->id = id;
    return m;
}

// ---------------------------------------------------------------- meshes

// A piece: vertices in clip space at x = base + 0.01 i, y 0.5, z 2, and a
// fan of triangles over them.
struct TestMesh {
    std::vector<BaPipelineVertex> vertices;
    std::vector<uint16_t> indices;
    BaIndexedMesh mesh{};

    // The fan has vertexCount - 2 triangles: four vertices give 0 1 2 and 0 2 3, and fewer than
    // three give none. The normal is +z, u grows by 0.1 per vertex and v is 0.5, so neighbouring
    // vertices can be told apart in a batch.
    TestMesh(int32_t vertexCount, float base) {
        for (int32_t i = 0; i < vertexCount; ++i)
            vertices.push_back({base + 0.01f * float(i), 0.5f, 2.0f, 0.0f, 0.0f, 1.0f, 0.1f * float(i), 0.5f});
        for (int32_t i = 1; i + 1 < vertexCount; ++i) {
            indices.push_back(0);
            indices.push_back(uint16_t(i));
            indices.push_back(uint16_t(i + 1));
        }
    }
    // Rebuilt at each call, so edits to the vectors count. The result points into this object and
    // is good only while it lives and its vectors do not reallocate; a second call returns the
    // same address.
    BaIndexedMesh* get() {
        mesh = {int32_t(indices.size() / 3), indices.data(), int32_t(vertices.size()), vertices.data()};
        return &mesh;
    }
};

// The cache asks an atomic through its callback to give up its record. baDRAWFREE frees it and
// answers 1; other messages change nothing and answer 0.
int dropInstance(int32_t message, BaAtomic* atomic) {
    if (message == baDRAWFREE) BaAtomicFreeInstance(atomic);
    return message == baDRAWFREE ? 1 : 0;
}

// The atomic starts zeroed, so it has no geometry, key or record until a test sets one.
struct FakeAtomic {
    BaAtomic atomic{};
    FakeAtomic() {
        atomic.object.type = 1;
        atomic.callback = dropInstance;
    }
};

// A sector on its own, without a world: the nodes need it only as the owner of a record.
struct FakeSector {
    BaWorldSector sector;
    FakeSector() { _baWorldSectorInit(&sector); }
};

// Drawing needs the device from the pipeline fixture and most cases need a cache, so both are in
// place before a test body starts.
class RenderNodeTest : public PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEDEFAULTSIZE), 1);
        gDevice = &device;
        gApplied.clear();
    }
    // The order matters: nodes and materials go first, then the cache, which may still message
    // owners, and last the device, once gDevice no longer points at it.
    void TearDown() override {
        for (BaInterface* o : made) BaInterfaceRelease(o);
        _baInstanceCacheClose();
        gDevice = nullptr;
        PipelineFixture::TearDown();
    }
    // Hands the caller's reference to the fixture. Null passes through unrecorded, so a test can
    // wrap a create call that is expected to fail.
    BaInterface* keep(BaInterface* object) {
        if (object) made.push_back(object);
        return object;
    }
    // Works for atomics and sectors alike, since the lookup takes either kind of owner; null means
    // the owner has no record.
    static BaInstanceRecord* recordOf(void* owner) {
        return static_cast<BaInstanceRecord*>(*_baInstanceOwnerData(owner));
    }
    // Owners outlive the cache, whose closing may still send them message 3.
    BaAtomic* newAtomic() { return &atomics.emplace_back().atomic; }
    BaWorldSector* newSector() { return &sectors.emplace_back().sector; }

    // Deques, not vectors: a record stores its owner's address, and emplace_back on a deque leaves
    // the earlier elements where they are.
    std::deque<FakeAtomic> atomics;
    std::deque<FakeSector> sectors;
    // Released in the order they were kept, materials often before the nodes that use them. That
    // works because a node holds references of its own.
    std::vector<BaInterface*> made;
};

// ---------------------------------------------------------------- mesh node

TEST_F(RenderNodeTest, MeshNodeDrawsEachGroupsPiecesAfterItsMaterial) {
    BaInterface* first = keep(testMaterial(1));
    BaInterface* second = keep(testMaterial(2));
    ASSERT_TRUE(first && second);
    TestMesh a(3, 0.1f), b(4, 0.3f), c(3, 0.6f);
    const BaRenderGroup groups[2] = {{first, 2}, {second, 1}};
    BaIndexedMesh* meshes[3] = {a.get(), b.get(), c.get()};
    // The node takes over the builder's references; the test keeps one more.
    BaInterfaceAddRef(first);
    BaInterfaceAddRef(second);
    BaInterface* node = BaMeshNodeCreate(2, groups, 3, meshes);
    ASSERT_NE(node, nullptr);
    // One reference is the fixture's and one the node's; a node that added a reference instead of
    // taking one over would show 3.
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reinterpret_cast<BaMeshNode*>(node)->vertices) % 16, 0u);

    // The node drew from its own copy.
    const std::vector<BaPipelineVertex> original = b.vertices;
    for (TestMesh* m : {&a, &b, &c}) {
        // Neither -1 nor 0xEEEE occurs in the source meshes, so a node that still pointed at the
        // caller's arrays would give itself away in the batches below.
        std::fill(m->vertices.begin(), m->vertices.end(), BaPipelineVertex{-1, -1, -1, 0, 0, 0, 0, 0});
        std::fill(m->indices.begin(), m->indices.end(), uint16_t(0xEEEE));
    }

    EXPECT_EQ(BaRenderNodeRender(node, newAtomic()), 1);
    // Material 1 comes before any batch; material 2 comes after the two pieces of the first group.
    EXPECT_EQ(gApplied, (std::vector<std::pair<int, int>>{{1, 0}, {2, 2}}));
    const std::vector<kvtest::DrawnBatch> drawn = batches();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].vertices.size(), 3u);
    EXPECT_EQ(drawn[1].vertices.size(), 4u);
    EXPECT_EQ(drawn[2].vertices.size(), 3u);
    // Indices stay relative to their piece although its vertices are stored behind those of the
    // first piece; added up over the node they would start at 3.
    EXPECT_EQ(drawn[1].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    for (size_t i = 0; i < 4; ++i) {
        // Batches hold screen positions, x / z times the width of 640: vertex 0 of the second
        // piece lands at 0.3 / 2 x 640 = 96.
        EXPECT_FLOAT_EQ(drawn[1].vertices[i].x, original[i].x / original[i].z * 640.0f);
        EXPECT_FLOAT_EQ(drawn[1].vertices[i].u, original[i].u);
    }
    EXPECT_FLOAT_EQ(drawn[2].vertices[0].x, 0.6f / 2.0f * 640.0f);

    BaInterface* out = nullptr;
    // A successful query adds no reference, which is why the single release further down already
    // answers 0.
    EXPECT_EQ(BaInterfaceQueryInterface(node, baINTERFACEMESHNODE, &out), 1);
    EXPECT_EQ(BaInterfaceQueryInterface(node, baINTERFACERENDERNODE, &out), 1);
    EXPECT_EQ(BaInterfaceQueryInterface(node, baINTERFACEPACKEDMESHNODE, &out), 0);
    EXPECT_EQ(BaInterfaceQueryInterface(node, baINTERFACEMORPHMESHNODE, &out), 0);

    EXPECT_EQ(BaInterfaceRelease(node), 0);
    EXPECT_EQ(first->referenceCount, 1) << "the node's reference went with it";
    EXPECT_EQ(second->referenceCount, 1);
}

// Input that would make a node read or write out of bounds makes none, and
// the builder keeps its references.
TEST_F(RenderNodeTest, NoNodeIsMadeFromInputThatDoesNotAddUp) {
    BaInterface* material = keep(testMaterial(1));
    TestMesh good(4, 0.1f);
    TestMesh badIndex(4, 0.1f);
    // One past the last of four vertices, the smallest index that has to be refused.
    badIndex.indices[4] = 4;
    // One vertex too many and no arrays at all, so the count must be refused before a vertex is
    // read.
    BaIndexedMesh huge{0, nullptr, baINDEXEDMESHMAXVERTICES + 1, nullptr};
    BaIndexedMesh negative{-1, nullptr, 3, good.vertices.data()};
    const uint16_t map[4] = {0, 1, 2, 3};

    struct Case {
        const char* name;
        int32_t groupCount;
        BaRenderGroup group;
        int32_t pieceCount;
        BaIndexedMesh* mesh;
        int32_t mapCount;
    };
    // Each mesh or group count breaks a rule of the shared input check, so the three kinds of node
    // must all refuse it. The map entries stay below 4 and play no part in the refusal.
    const Case cases[] = {
        {"an index beyond the vertices", 1, {material, 1}, 1, badIndex.get(), 4},
        {"groups listing more pieces", 1, {material, 2}, 1, good.get(), 4},
        {"groups listing fewer pieces", 1, {material, 0}, 1, good.get(), 4},
        {"a negative piece count of a group", 1, {material, -1}, 1, good.get(), 4},
        {"a missing mesh", 1, {material, 1}, 1, nullptr, 4},
        {"a negative group count", -1, {material, 1}, 1, good.get(), 4},
        {"more vertices than 16-bit indices reach", 1, {material, 1}, 1, &huge, 0},
        {"a negative triangle count", 1, {material, 1}, 1, &negative, 3},
    };
    for (const Case& c : cases) {
        BaIndexedMesh* meshes[1] = {c.mesh};
        EXPECT_EQ(BaMeshNodeCreate(c.groupCount, &c.group, c.pieceCount, meshes), nullptr) << c.name;
        EXPECT_EQ(BaMorphMeshNodeCreate(c.groupCount, &c.group, c.pieceCount, meshes, map, c.mapCount), nullptr)
            << c.name;
        EXPECT_EQ(BaPackedMeshNodeCreate(c.groupCount, &c.group, c.pieceCount, meshes), nullptr) << c.name;
        // Checked after all three attempts: a failed create that released or kept the material
        // would change the count of 1.
        EXPECT_EQ(material->referenceCount, 1) << c.name;
    }
    BaIndexedMesh* meshes[1] = {good.get()};
    // A null material is allowed; such a group is drawn without applying one. It also keeps
    // reference counts out of this check, which is only about the length of the map.
    const BaRenderGroup group{nullptr, 1};
    EXPECT_EQ(BaMorphMeshNodeCreate(1, &group, 1, meshes, map, 3), nullptr)
        << "a map shorter than the vertices";
    EXPECT_NE(keep(BaMorphMeshNodeCreate(1, &group, 1, meshes, map, 4)), nullptr);
}

TEST_F(RenderNodeTest, InstanceRecordsKeepTheOwnerInTheCachesUseOrder) {
    TestMesh piece(3, 0.1f);
    BaIndexedMesh* meshes[1] = {piece.get()};
    const BaRenderGroup group{nullptr, 1};
    BaInterface* node = keep(BaMeshNodeCreate(1, &group, 1, meshes));
    ASSERT_NE(node, nullptr);
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    BaAtomic* atomic = newAtomic();
    BaWorldSector* sector = newSector();

    // An atomic and a sector go through the same slot, and both records start in the current
    // frame.
    ASSERT_EQ(BaRenderNodeInstanceCreate(node, atomic), 1);
    ASSERT_EQ(BaRenderNodeInstanceCreate(node, sector), 1);
    EXPECT_EQ(recordOf(atomic)->owner, atomic);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 2);

    // A new frame: drawing one owner brings its record back to the front.
    BaInstanceCacheNewFrame(cache);
    EXPECT_EQ(BaRenderNodeRender(node, sector), 1);
    // The new frame made both records older ones. Drawing brought back the sector's alone, so the
    // atomic's is still counted as older.
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache), 1);
    EXPECT_EQ(BaInstanceRecordFromLink(cache->current->next), recordOf(sector));

    // Making a record again replaces the old one; destroying frees it.
    ASSERT_EQ(BaRenderNodeInstanceCreate(node, sector), 1);
    // One record for each owner. If the sector's previous record had not been freed, the sum would
    // be 3.
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache) + _baInstanceCacheCountOlder(cache), 2);
    BaRenderNodeInstanceDestroy(node, sector);
    BaRenderNodeInstanceDestroy(node, atomic);
    EXPECT_EQ(sector->instanceData, nullptr);
    EXPECT_EQ(atomic->instanceData, nullptr);
    EXPECT_EQ(_baInstanceCacheCountCurrent(cache) + _baInstanceCacheCountOlder(cache), 0);

    // Both records are already gone here, and TearDown's own close then runs with no cache open.
    _baInstanceCacheClose();
    EXPECT_EQ(BaRenderNodeInstanceCreate(node, atomic), 0) << "no cache";
    // Touching an owner without a record does nothing, and the mesh node keeps its vertices in its
    // own block, so it needs no cache.
    EXPECT_EQ(BaRenderNodeRender(node, atomic), 1) << "a mesh node draws without a record";
}

// ---------------------------------------------------------------- morphing node

class MorphNodeTest : public RenderNodeTest {
protected:
    void SetUp() override {
        RenderNodeTest::SetUp();
        geometry = BaGeometryCreate(3, 1, 2, baGEOMETRYNORMALS);
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(BaGeometryAddMorphTarget(geometry, nullptr), 1);
        // Key shape 0 at z = 2 facing +z, key shape 1 at z = 4 facing +y.
        for (int g = 0; g < 3; ++g) {
            // x is the same in both shapes and so names the geometry vertex, while the rest
            // depends on the blend t: y = 0.5 + t, z = 2 + 2t, and the normal goes from (0, 0, 1)
            // to (0, 1, 0).
            BaGeometryGetVertices(geometry, 0)[g] = {0.1f * float(g + 1), 0.5f, 2.0f};
            BaGeometryGetVertices(geometry, 1)[g] = {0.1f * float(g + 1), 1.5f, 4.0f};
            BaGeometryGetNormals(geometry, 0)[g] = {0.0f, 0.0f, 1.0f};
            BaGeometryGetNormals(geometry, 1)[g] = {0.0f, 1.0f, 0.0f};
        }
        // With radii of 1 and 3 the blended radius is 1 + 2t, in step with the positions.
        geometry->morphTargets[0].radius = 1.0f;
        geometry->morphTargets[1].radius = 3.0f;
        key = BaInterpolatorCreate(geometry, 0, 1, 2.0f);
        ASSERT_NE(key, nullptr);

        // Node vertex i stands for geometry vertex map[i].
        TestMesh piece(3, 0.0f);
        // The local mesh only supplies counts and indices that outlast it as the node's copy; its
        // positions and normals are overwritten by the first blend.
        BaIndexedMesh* meshes[1] = {piece.get()};
        const BaRenderGroup group{nullptr, 1};
        node = keep(BaMorphMeshNodeCreate(1, &group, 1, meshes, kMap, 3));
        ASSERT_NE(node, nullptr);
        owner.atomic.geometry = geometry;
    }
    // The geometry can go before the node because the node keeps no pointer to it; it reads the
    // geometry through the atomic at each blend.
    void TearDown() override {
        BaGeometryDestroy(geometry);
        RenderNodeTest::TearDown();
    }
    // With a single piece, storage order is the piece's own vertex order. The cast holds because
    // the morphing node begins with the mesh node.
    const BaPipelineVertex& vertex(int i) const { return reinterpret_cast<BaMeshNode*>(node)->vertices[i]; }

    // No entry maps to itself, so a node that ignored the map would have a wrong x at each vertex:
    // vertex 0 must show geometry vertex 2, x = 0.3.
    static constexpr uint16_t kMap[3] = {2, 0, 1};
    BaGeometry* geometry = nullptr;
    BaInterpolator* key = nullptr;
    BaInterface* node = nullptr;
    FakeAtomic owner;
};

TEST_F(MorphNodeTest, PositionsNormalsAndRadiusFollowTheKey) {
    struct Case {
        const char* name;
        bool withKey;
        int32_t start, end;
        float time;
        float t;  // expected blend from shape 0 to shape 1
    };
    // The duration is 2, so time 1.5 gives t = 1.5 x 0.5 = 0.75. Time 2.5 is past the end and no
    // longer blends: 2.5 x 0.5 = 1.25 is at least 0.5, so the end shape is copied. Shape 5 does
    // not exist, so that key is ignored and shape 0 is copied.
    const Case cases[] = {
        {"time 0 shows the start", true, 0, 1, 0.0f, 0.0f},
        {"halfway", true, 0, 1, 1.0f, 0.5f},
        {"three quarters", true, 0, 1, 1.5f, 0.75f},
        {"past the duration shows the end", true, 0, 1, 2.5f, 1.0f},
        {"backwards halfway", true, 1, 0, 1.0f, 0.5f},
        {"no key shows the first shape", false, 0, 1, 1.0f, 0.0f},
        {"a key of one shape shows it", true, 1, 1, 1.0f, 1.0f},
        {"a key to a missing shape shows the first", true, 0, 5, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        key->startMorphTarget = c.start;
        key->endMorphTarget = c.end;
        // The key is edited in place, so its reciprocal has to be kept in step by hand. For a key
        // of one shape it is 0; time x 0 then picks the start shape, which is also the end shape.
        key->reciprocalDuration = c.start != c.end ? 0.5f : 0.0f;
        owner.atomic.currentKey = c.withKey ? key : nullptr;
        owner.atomic.time = c.time;
        ASSERT_EQ(_baMorphMeshNodeInterpolate(node, &owner.atomic), 1) << c.name;
        // The radius goes to the atomic, not to the shared vertices, and must change together with
        // them.
        EXPECT_FLOAT_EQ(owner.atomic.boundingRadius, 1.0f + 2.0f * c.t) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(vertex(i).x, 0.1f * float(kMap[i] + 1)) << c.name;
            EXPECT_FLOAT_EQ(vertex(i).y, 0.5f + c.t) << c.name;
            EXPECT_FLOAT_EQ(vertex(i).z, 2.0f + 2.0f * c.t) << c.name;
            EXPECT_FLOAT_EQ(vertex(i).ny, c.t) << c.name;
            EXPECT_FLOAT_EQ(vertex(i).nz, 1.0f - c.t) << c.name;
        }
    }
}

TEST_F(MorphNodeTest, RenderBlendsBeforeItDrawsAndRefusesAGeometryTooSmall) {
    owner.atomic.currentKey = key;
    owner.atomic.time = 1.0f;
    EXPECT_EQ(BaRenderNodeRender(node, &owner.atomic), 1);
    const std::vector<kvtest::DrawnBatch> drawn = batches();
    ASSERT_EQ(drawn.size(), 1u);
    // Halfway, geometry vertex 2 is at (0.3, 1, 3), which lands at x = 64 and y = 160 on the
    // screen. Unblended vertices would have z = 2.
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].x, 0.3f / 3.0f * 640.0f) << "geometry vertex 2, halfway";
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].y, 1.0f / 3.0f * 480.0f);

    // A geometry of two vertices cannot back a map that names vertex 2.
    BaGeometry* small = BaGeometryCreate(2, 0, 1, 0);
    ASSERT_NE(small, nullptr);
    BaGeometryGetVertices(small, 0)[0] = {9.0f, 9.0f, 9.0f};
    BaGeometryGetVertices(small, 0)[1] = {9.0f, 9.0f, 9.0f};
    owner.atomic.geometry = small;
    // Without a key the first shape would simply be copied, so the vertex count is the only reason
    // left to refuse.
    owner.atomic.currentKey = nullptr;
    EXPECT_EQ(_baMorphMeshNodeInterpolate(node, &owner.atomic), 0);
    // z = 3 is left from the halfway blend above. The 9s of the small geometry must not reach even
    // the vertices whose map entries are in range.
    EXPECT_FLOAT_EQ(vertex(0).z, 3.0f) << "unchanged";
    BaGeometryDestroy(small);
}

// ---------------------------------------------------------------- packed node

TEST_F(RenderNodeTest, PackedNodeKeepsNormalsAndTextureCoordinatesWithinTheirPrecision) {
    BaInterface* first = keep(testMaterial(1));
    BaInterface* second = keep(testMaterial(2));
    TestMesh a(4, 0.1f), b(3, 0.5f);
    // Chosen for the edges: full length both ways, which does not fit a signed byte evenly, and
    // tiny values on either side of zero, which show the direction of rounding.
    const float normals[7][3] = {
        {1.0f, -1.0f, 0.0f},  {0.5f, -0.5f, 0.25f},           {0.3f, -0.7f, 0.999f},
        {-0.0001f, 0.0001f, -0.999f}, {0.57735f, 0.57735f, -0.57735f}, {0.1f, 0.2f, -0.3f},
        {-0.9f, 0.05f, 0.43f},
    };
    // The values stay below 16 because 16 x 4096 = 65536 would wrap to 0 in 16 bits; 15.99 becomes
    // 65495. At the other end 0.000244 x 4096 is just under 1 and becomes 0.
    const float texCoords[7][2] = {
        {0.0f, 0.5f},  {1.999f, 15.99f}, {3.14159f, 0.000244f}, {0.25f, 7.0f},
        {0.001f, 2.5f}, {8.75f, 0.1f},    {1.0f, 1.0f},
    };
    for (int k = 0; k < 7; ++k) {
        BaPipelineVertex& v = k < 4 ? a.vertices[k] : b.vertices[k - 4];
        v.nx = normals[k][0];
        v.ny = normals[k][1];
        v.nz = normals[k][2];
        v.u = texCoords[k][0];
        v.v = texCoords[k][1];
    }
    const std::vector<BaPipelineVertex> original[2] = {a.vertices, b.vertices};
    const std::vector<uint16_t> originalIndices[2] = {a.indices, b.indices};
    const BaRenderGroup groups[2] = {{first, 1}, {second, 1}};
    BaIndexedMesh* meshes[2] = {a.get(), b.get()};
    BaInterfaceAddRef(first);
    BaInterfaceAddRef(second);
    BaInterface* node = keep(BaPackedMeshNodeCreate(2, groups, 2, meshes));
    ASSERT_NE(node, nullptr);
    const auto* packed = reinterpret_cast<BaPackedMeshNode*>(node);
    EXPECT_EQ(packed->vertexCount, 7);
    EXPECT_EQ(packed->triangleCount, 3);
    // 1.0 x 65536 is held to 65535, and 65535 >> 9 = 127. The same limit on the negative side
    // gives -65535 >> 9 = -128, as the shift rounds down.
    EXPECT_EQ(packed->normals[0], 127);
    EXPECT_EQ(packed->normals[1], -128);
    // Entry 6 is the first index of the third triangle, the second piece's only one: its own index
    // 0 plus the four vertices before it.
    EXPECT_EQ(packed->indices[6], 4) << "the second piece's indices count over the node";

    BaWorldSector* owner = newSector();
    EXPECT_EQ(BaRenderNodeInstanceCreate(node, owner), 1);
    BaInstanceRecord* record = recordOf(owner);
    ASSERT_NE(record, nullptr);
    const auto* pieces = static_cast<const BaRenderPiece*>(record->payload);
    ASSERT_NE(pieces, nullptr);
    for (int p = 0; p < 2; ++p) {
        const BaRenderPiece& piece = pieces[p];
        ASSERT_EQ(piece.vertexCount, int32_t(original[p].size()));
        ASSERT_EQ(piece.triangleCount, int32_t(originalIndices[p].size() / 3));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pieces[0].vertices) % 16, 0u);
        // Unpacking takes the piece's vertex base off again, so the indices equal the source's.
        EXPECT_EQ(std::vector<uint16_t>(piece.indices, piece.indices + 3 * piece.triangleCount),
                  originalIndices[p]);
        for (int i = 0; i < piece.vertexCount; ++i) {
            const BaPipelineVertex& in = original[p][i];
            const BaPipelineVertex& out = piece.vertices[i];
            // Positions are stored as full floats, so they are compared exactly, unlike normals
            // and texture coordinates.
            EXPECT_EQ(out.x, in.x);
            EXPECT_EQ(out.z, in.z);
            // Both round down: at most one step below, never above.
            for (auto [got, want] : {std::pair{out.nx, in.nx}, {out.ny, in.ny}, {out.nz, in.nz}}) {
                EXPECT_LE(got, want) << p << "/" << i;
                // A whole step is allowed here because 1.0 comes back as 127 / 128, exactly 1 /
                // 128 short. Texture coordinates have no such limit at the top, so theirs must be
                // less than a step.
                EXPECT_LE(want - got, 1.0f / 128.0f) << p << "/" << i;
            }
            for (auto [got, want] : {std::pair{out.u, in.u}, {out.v, in.v}}) {
                EXPECT_LE(got, want) << p << "/" << i;
                EXPECT_LT(want - got, 1.0f / 4096.0f) << p << "/" << i;
            }
        }
    }
    EXPECT_EQ(pieces[0].vertices[0].nx, 0.9921875f);
    EXPECT_EQ(pieces[0].vertices[0].ny, -1.0f);
    // 0.5 x 4096 = 2048 is a whole number, so this value survives without loss.
    EXPECT_EQ(pieces[0].vertices[0].v, 0.5f);

    // Drawing uses the record; a second draw only touches it.
    EXPECT_EQ(BaRenderNodeRender(node, owner), 1);
    EXPECT_EQ(BaRenderNodeRender(node, owner), 1);
    // The same address after two draws: the node recognised its own record and did not unpack
    // again.
    EXPECT_EQ(recordOf(owner), record);
    const std::vector<kvtest::DrawnBatch> drawn = batches();
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[1].indices, originalIndices[1]);
    EXPECT_EQ(drawn[1].vertices[2].u, pieces[1].vertices[2].u);
    // Two draws of two one-piece groups, so each apply sees one batch more than the one before it.
    EXPECT_EQ(gApplied, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {1, 2}, {2, 3}}));

    BaRenderNodeInstanceDestroy(node, owner);
    EXPECT_EQ(owner->instanceData, nullptr);
    // The node is the last object kept. It leaves the list here because the test releases it
    // itself, and TearDown must not release it a second time.
    made.pop_back();
    EXPECT_EQ(BaInterfaceRelease(node), 0);
    EXPECT_EQ(first->referenceCount, 1);
    EXPECT_EQ(second->referenceCount, 1);
}

TEST_F(RenderNodeTest, PackedFormHoldsBelow256VerticesAndTriangles) {
    struct Case {
        int32_t vertices;
        int32_t triangles;
        bool fits;
    };
    // Each pair moves one total across the limit while the other stays small: 255 is the largest
    // count a byte holds, 256 the first that fails.
    const Case cases[] = {{255, 10, true}, {256, 10, false}, {3, 255, true}, {3, 256, false}};
    for (const Case& c : cases) {
        const BaPipelineVertex visible{0.1f, 0.5f, 2, 0, 0, 1, 0, 0};
        std::vector<BaPipelineVertex> vertices(size_t(c.vertices), visible);
        std::vector<uint16_t> indices;
        // Indices wrap at the vertex count, so 255 triangles work over three vertices and each
        // index stays in range. Only the totals can make the node fail.
        for (int32_t t = 0; t < c.triangles; ++t)
            for (int k = 0; k < 3; ++k) indices.push_back(uint16_t((t + k) % c.vertices));
        BaIndexedMesh mesh{c.triangles, indices.data(), c.vertices, vertices.data()};
        BaIndexedMesh* meshes[1] = {&mesh};
        const BaRenderGroup group{nullptr, 1};
        // The size function and the create function must agree, as the object is allocated by the
        // size.
        EXPECT_EQ(_baPackedMeshNodeSize(1, &group, 1, meshes) != 0, c.fits)
            << c.vertices << " x " << c.triangles;
        BaInterface* node = keep(BaPackedMeshNodeCreate(1, &group, 1, meshes));
        EXPECT_EQ(node != nullptr, c.fits) << c.vertices << " x " << c.triangles;
        if (node) {
            EXPECT_EQ(BaRenderNodeRender(node, newSector()), 1);
        }
    }
}

TEST_F(RenderNodeTest, PackedNodeDrawsNothingWithoutRoomAndReplacesAForeignRecord) {
    TestMesh piece(200, 0.01f);
    BaIndexedMesh* meshes[1] = {piece.get()};
    const BaRenderGroup group{nullptr, 1};
    BaInterface* packed = keep(BaPackedMeshNodeCreate(1, &group, 1, meshes));
    BaInterface* mesh = keep(BaMeshNodeCreate(1, &group, 1, meshes));
    ASSERT_TRUE(packed && mesh);
    BaWorldSector* owner = newSector();

    // A cache that holds an empty record but not 200 unpacked vertices.
    ASSERT_EQ(_baInstanceCacheReplace(1024), 1);
    EXPECT_EQ(BaRenderNodeRender(packed, owner), 0);
    // A failed unpack leaves the owner without a record, so a later draw starts again from
    // nothing.
    EXPECT_EQ(owner->instanceData, nullptr);
    EXPECT_TRUE(batches().empty());

    // An empty record (another node's) is no unpacked copy: it is replaced.
    ASSERT_EQ(_baInstanceCacheReplace(baINSTANCECACHEDEFAULTSIZE), 1);
    ASSERT_EQ(BaRenderNodeInstanceCreate(mesh, owner), 1);
    // The mesh node uses the base slot, whose record has no payload. Drawing from it would read
    // piece records that do not exist.
    EXPECT_EQ(recordOf(owner)->payload, nullptr);
    EXPECT_EQ(BaRenderNodeRender(packed, owner), 1);
    ASSERT_NE(recordOf(owner)->payload, nullptr);
    // One record, not two: the mesh node's was freed before the unpacked one was made.
    EXPECT_EQ(_baInstanceCacheCountCurrent(BaInstanceCacheGetCurrent()), 1);
    EXPECT_EQ(batches().size(), 1u);
}

// ---------------------------------------------------------------- geometry colour

TEST_F(RenderNodeTest, GeometryMaterialColourReachesEveryStandardMaterialOfItsMeshNode) {
    auto createStd = [] { return BaInterfaceCreate(BaStdRenderMaterialInit, sizeof(BaStdRenderMaterial)); };
    BaInterface* a = keep(createStd());
    BaInterface* b = keep(createStd());
    BaInterface* link = BaInterfaceCreate(BaCallbackRenderMaterialInit, sizeof(BaCallbackRenderMaterial));
    ASSERT_TRUE(a && b && link);
    ASSERT_EQ(BaCallbackRenderMaterialLink(link, a, b), 1);
    auto* sa = reinterpret_cast<BaStdRenderMaterial*>(a);
    auto* sb = reinterpret_cast<BaStdRenderMaterial*>(b);
    // The flags start set so that turning them off can be seen later.
    sa->lightingFlags = baSTDMATERIALSPECULAR;
    sb->lightingFlags = baSTDMATERIALSPECULAR;

    TestMesh p0(3, 0.1f), p1(3, 0.2f);
    BaIndexedMesh* meshes[2] = {p0.get(), p1.get()};
    BaInterfaceAddRef(a);
    // Material a is reached twice, directly and through the link, while b is reached only through
    // the link. A walk that looked at the groups' own materials alone would miss b.
    const BaRenderGroup groups[2] = {{a, 1}, {link, 1}};  // the node takes over the link
    BaInterface* node = keep(BaMeshNodeCreate(2, groups, 2, meshes));
    ASSERT_NE(node, nullptr);

    // Zeroed and never destroyed as a geometry, so it only borrows the nodes put into it; the
    // fixture releases them.
    BaGeometry geometry{};
    EXPECT_EQ(BaGeometrySetMaterialColour(&geometry, nullptr), 0);
    const float orange[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_EQ(BaGeometrySetMaterialColour(&geometry, orange), 0) << "no node";
    geometry.renderNode = reinterpret_cast<BaRenderNode*>(node);
    EXPECT_EQ(BaGeometrySetMaterialColour(&geometry, orange), 1);
    for (BaStdRenderMaterial* m : {sa, sb}) {
        EXPECT_EQ(m->lighting.specular[0], 1.0f);
        EXPECT_EQ(m->lighting.specular[1], 0.5f);
        EXPECT_EQ(m->lighting.specular[2], 0.0f);
        // A colour other than black leaves the lighting flags as they were.
        EXPECT_EQ(m->lightingFlags, baSTDMATERIALSPECULAR);
    }
    // Negative zero counts as zero, so the components have to be compared as numbers and not by
    // their bits.
    const float black[3] = {-0.0f, 0.0f, 0.0f};
    EXPECT_EQ(BaGeometrySetMaterialColour(&geometry, black), 1);
    EXPECT_EQ(sa->lightingFlags, 0);
    EXPECT_EQ(sb->lightingFlags, 0);

    // A packed node is not a mesh node: nothing changes.
    sa->lightingFlags = baSTDMATERIALSPECULAR;
    BaInterfaceAddRef(a);
    const BaRenderGroup packedGroup{a, 1};
    BaInterface* packed = keep(BaPackedMeshNodeCreate(1, &packedGroup, 1, meshes));
    ASSERT_NE(packed, nullptr);
    geometry.renderNode = reinterpret_cast<BaRenderNode*>(packed);
    EXPECT_EQ(BaGeometrySetMaterialColour(&geometry, black), 0);
    EXPECT_EQ(sa->lightingFlags, baSTDMATERIALSPECULAR);
}

}  // namespace
