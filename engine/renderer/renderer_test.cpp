/*
 * Tests the renderer through the engine's own entry points: what opening it sets up, the nodes it
 * builds for geometries and world sectors, the draw messages and the deferred node. A test makes
 * materials, geometries or worlds with the fixture's helpers, has them instanced, and then either
 * looks inside the resulting node or sends a draw message and counts what the recording device
 * received. Instancing comes before drawing, because the default callbacks draw from the node and
 * do nothing without one. A camera is put in place before the draws as well, so a count of zero
 * speaks about the node and not about a missing view.
 */
#include "engine/renderer/renderer.h"

#include "engine/renderer/deferred.h"
#include "engine/renderer/testing/renderer_fixture.h"
#include "engine/render/colourstream.h"
#include "engine/render/testing/counting_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvtest::CallKind;
using rendertest::Corner;
using rendertest::RendererFixture;

// Vertex-alpha state (42) in force at each indexed draw, in order: which
// draws blend.
std::vector<int> blendAtDraws(const kvtest::RecordingDevice& device) {
    std::vector<int> out;
    // Starts at -1, which is neither 0 nor 1, so a draw recorded before the state was ever set
    // fails a comparison instead of passing as an opaque one.
    int state = -1;
    for (const kvtest::DeviceCall& call : device.calls()) {
        if (call.kind == CallKind::RenderStateSet && call.code == baRENDERSTATEVERTEXALPHA) state = int(call.c);
        if (call.kind == CallKind::DrawIndexedPrimitive) out.push_back(state);
    }
    return out;
}

// Two separate triangles and a third sharing nothing with them.
const std::vector<BaVector> kSixVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};

// ---------------------------------------------------------------- opening

using RendererOpenTest = RendererFixture;

// Nothing is opened in the body: the checks read what the fixture's set-up has left in the engine.
TEST_F(RendererOpenTest, InstallsCallbacksSlotsLightingAndTheCache) {
    EXPECT_EQ(BaAtomicGetDefaultRenderCallback(), BaAtomicDefaultRender);
    EXPECT_EQ(BaWorldGetDefaultRenderCallback(), BaWorldSectorRenderDefault);
    const BaDeviceFunctionTable* table = BaDeviceGetFunctions();
    EXPECT_EQ(table->slots[baDEVICEFNGEOMETRYUNINSTANCE], _baRendererGeometryUninstance);
    EXPECT_EQ(table->slots[baDEVICEFNGEOMETRYINSTANCE], _baRendererGeometryInstance);
    EXPECT_EQ(table->slots[baDEVICEFNWORLDUNINSTANCE], _baRendererWorldUninstance);
    EXPECT_EQ(table->slots[baDEVICEFNWORLDINSTANCE], _baRendererWorldInstance);
    const BaLightingValues* l = BaPipelineGetLightingValues();
    ASSERT_NE(l, nullptr);
    // In the order of the array below: three ambient values, three diffuse, three specular, the
    // specular power and two spare ones. They have exact float forms, so plain equality is enough.
    const float expected[12] = {1, 1, 1, 0.5f, 0, 0, 1, 1, 1, 5, 1, 0};
    const float got[12] = {l->ambient[0],  l->ambient[1],  l->ambient[2],  l->diffuse[0],
                           l->diffuse[1],  l->diffuse[2],  l->specular[0], l->specular[1],
                           l->specular[2], l->specularPower, l->spare[0],  l->spare[1]};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(BaPipelineGetViewSettings()->farClip, 30.0f) << "the pipeline camera's defaults";
    EXPECT_NE(BaInstanceCacheGetCurrent(), nullptr) << "the camera module asked for its cache";
}

// ---------------------------------------------------------------- geometry nodes

using GeometryNodeTest = RendererFixture;

// Two different ways to end up without a node: a geometry with no triangles, where the builder
// itself returns null, and one with a triangle that was never instanced. Drawing must treat both
// alike, with result 0, no instance data and no draw call.
TEST_F(GeometryNodeTest, GeometriesWithoutTrianglesOrNodeDrawNothing) {
    BaGeometry* empty = BaGeometryCreateEmpty(2.0f);
    ASSERT_NE(empty, nullptr);
    geometries.push_back(empty);
    EXPECT_EQ(empty->renderNode, nullptr);
    // Calling the builder directly shows that the null field above is the builder's answer for no
    // triangles, not just a field nobody has filled yet.
    EXPECT_EQ(_baGeometryBuildRenderNode(empty), nullptr);

    BaMaterial* m = material(255);
    BaGeometry* notInstanced = geometry(kSixVertices, {{0, 1, 2}}, {m});
    pipelineCamera({0, 0, -10});
    for (BaGeometry* g : {empty, notInstanced}) {
        BaAtomic* atomic = model(g, {0, 0, 0});
        EXPECT_EQ(BaAtomicDefaultRender(baDRAWFIRST, atomic), 0);
        EXPECT_EQ(atomic->instanceData, nullptr);
    }
    EXPECT_EQ(draws(), 0);

    // A triangle without a material gives no node.
    BaGeometry* bare = geometry(kSixVertices, {{0, 1, 2}}, {m});
    // The triangle's reference is given back before the pointer is cleared; clearing alone would
    // lose it and leave the material's count one too high.
    BaMaterialDestroy(bare->triangles[0].material);
    bare->triangles[0].material = nullptr;
    EXPECT_EQ(_baGeometryBuildRenderNode(bare), nullptr);
}

// The translucent material is given first and belongs to the first triangle, so finding opacity
// 255 in group 0 shows that the builder reorders groups by opacity and does not keep triangle
// order.
TEST_F(GeometryNodeTest, OpaqueGroupDrawsFirstWithSpecularMaterials) {
    BaMaterial* translucent = material(128, {255, 0, 0, 255});
    BaMaterial* opaque = material(255, {0, 0, 255, 255});
    BaGeometry* g = geometry(kSixVertices, {{0, 1, 2}, {3, 4, 5}}, {translucent, opaque});
    ASSERT_EQ(BaGeometryInstance(g), 1);
    BaMeshNode* node = meshNode(g->renderNode);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->groupCount, 2);
    const BaStdRenderMaterial* first = BaStdRenderMaterialFrom(node->groups[0].material);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->opacity, 255);
    EXPECT_EQ(first->lightingFlags, baSTDMATERIALSPECULAR);
    // The second follows through a callback material that applies it in
    // full: the two differ in opacity.
    ASSERT_TRUE(answers(node->groups[1].material, baINTERFACECALLBACKRENDERMATERIAL));
    // The cast is valid only because the interface query just above succeeded; a plain standard
    // material in this place would be read with the wrong layout. The real material of the group
    // is the link's argument.
    const auto* link = reinterpret_cast<const BaCallbackRenderMaterial*>(node->groups[1].material);
    EXPECT_EQ(link->apply, _baStdRenderMaterialApply);
    const BaStdRenderMaterial* second = BaStdRenderMaterialFrom(link->argument);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->opacity, 128);
    EXPECT_EQ(second->lightingFlags, baSTDMATERIALSPECULAR);

    pipelineCamera({0, 0, -10});
    BaAtomic* atomic = model(g, {0, 0, 0});
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWFIRST, atomic), 0);
    // One entry for each group's draw: 0 for the opaque one, then 1 for the blended one. The
    // reverse order would blend the translucent triangle before what lies behind it was drawn.
    EXPECT_EQ(blendAtDraws(recorder()), (std::vector<int>{0, 1}));
}

TEST_F(GeometryNodeTest, GroupsSplitIntoConnectedPiecesAndEqualStatesLink) {
    BaMaterial* a = material(255, {255, 0, 0, 255});
    BaMaterial* b = material(255, {0, 255, 0, 255});
    BaMaterial* flat = material(255, {0, 0, 255, 255}, nullptr, baMATERIALMODEUNTEXTURED);
    // Triangles 0 and 1 share material a but no vertex, so a's group has two pieces; b and flat
    // have one triangle each. That makes three groups and 2 + 1 + 1 = 4 pieces.
    BaGeometry* g = geometry(kSixVertices, {{0, 1, 2}, {3, 4, 5}, {0, 2, 1}, {3, 5, 4}}, {a, a, b, flat});
    ASSERT_EQ(BaGeometryInstance(g), 1);
    EXPECT_EQ(BaGeometryInstance(g), 0) << "a geometry with a node is not instanced again";
    BaMeshNode* node = meshNode(g->renderNode);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->groupCount, 3);
    // Opaque groups in material order: find a's group by its piece count.
    int groupOfA = -1;
    // Two pieces identify a's group whatever its position, since the other two groups have one
    // piece each. If none matches, the index stays -1 and the assertion below fails.
    for (int i = 0; i < 3; ++i)
        if (node->groups[i].pieceCount == 2) groupOfA = i;
    ASSERT_GE(groupOfA, 0) << "a's two triangles share no vertex: two pieces";
    EXPECT_EQ(node->pieceCount, 4);
    // Every later group follows the one before through a callback
    // material: only texture and lighting values when the states are equal.
    EXPECT_TRUE(BaStdRenderMaterialFrom(node->groups[0].material) != nullptr);
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(answers(node->groups[i].material, baINTERFACECALLBACKRENDERMATERIAL)) << i;
        const auto* link = reinterpret_cast<const BaCallbackRenderMaterial*>(node->groups[i].material);
        const BaStdRenderMaterial* own = BaStdRenderMaterialFrom(link->argument);
        const BaInterface* before = node->groups[i - 1].material;
        // Group 0 carries its standard material directly, while later groups carry it as the
        // argument of a callback material. For i = 1 the previous material is therefore read
        // straight from the group, and for i = 2 through the link of group 1.
        const BaStdRenderMaterial* previous =
            BaStdRenderMaterialFrom(answers(const_cast<BaInterface*>(before), baINTERFACECALLBACKRENDERMATERIAL)
                                        ? reinterpret_cast<const BaCallbackRenderMaterial*>(before)->argument
                                        : const_cast<BaInterface*>(before));
        ASSERT_NE(own, nullptr);
        ASSERT_NE(previous, nullptr);
        // The expected function is worked out from the shade values of the two neighbours, so the
        // check holds in whatever order the opaque groups come. Partial application is right only
        // when the shade states are equal; otherwise the previous group's states would stay in
        // force for this one.
        EXPECT_EQ(link->apply, own->shade == previous->shade ? _baStdRenderMaterialApplyPartial
                                                             : _baStdRenderMaterialApply)
            << i;
    }
    // Pieces: corners (a, c, b) of the geometry's triangles, each piece
    // numbered from 0.
    for (int32_t p = 0; p < node->pieceCount; ++p) {
        const BaRenderPiece& piece = node->pieces[p];
        ASSERT_EQ(piece.triangleCount, 1);
        ASSERT_EQ(piece.vertexCount, 3);
    }

    EXPECT_EQ(BaGeometryUninstance(g), 1);
    EXPECT_EQ(g->renderNode, nullptr);
    // Uninstancing without a node also returns 1, so the result does not tell whether there was
    // anything to drop. Instancing afterwards builds a new node and returns 1 again.
    EXPECT_EQ(BaGeometryUninstance(g), 1);
    EXPECT_EQ(BaGeometryInstance(g), 1);
}

TEST_F(GeometryNodeTest, PiecesKeepTheWindingTheDeviceDraws) {
    BaMaterial* m = material(255);
    // The triangles share corners 0 and 3, so they form one piece with four vertices, not two
    // pieces or six vertices.
    BaGeometry* g = geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{3, 0, 2}, {3, 1, 0}}, {m});
    ASSERT_EQ(BaGeometryInstance(g), 1);
    BaMeshNode* node = meshNode(g->renderNode);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->pieceCount, 1);
    const BaRenderPiece& piece = node->pieces[0];
    ASSERT_EQ(piece.vertexCount, 4);
    ASSERT_EQ(piece.triangleCount, 2);
    // Vertices in geometry order; (3, 0, 2) becomes (3, 2, 0).
    const uint16_t expected[6] = {3, 2, 0, 3, 0, 1};
    // Each triangle has its last two corners swapped: (3, 0, 2) gives 3, 2, 0 and (3, 1, 0) gives
    // 3, 0, 1. Without the swap the triangles would face the other way.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(piece.indices[i], expected[i]) << i;
    // Vertex 1 is (1, 0, 0), so u is 0.1, which is 12.8 steps of 1/128 and is cut to 12.
    EXPECT_EQ(piece.vertices[1].x, 1.0f);
    // u = x / 10 rounded down to 1/128, from the packed word's low bits.
    EXPECT_EQ(piece.vertices[1].u, 12.0f / 128.0f);
    EXPECT_EQ(piece.vertices[1].v, 0.0f);
}

TEST_F(GeometryNodeTest, SeveralKeyShapesMakeAMorphingNodeWithItsMap) {
    BaMaterial* red = material(255, {255, 0, 0, 255});
    BaMaterial* glass = material(100, {0, 0, 255, 255});
    // The last argument asks for two key shapes, which is what leads to a morphing node. The
    // translucent triangle is listed first and uses vertices 3 to 5, so a map that kept triangle
    // order would start with 3 and fail below.
    BaGeometry* g = geometry(kSixVertices, {{3, 4, 5}, {0, 1, 2}}, {glass, red}, 2);
    ASSERT_EQ(BaGeometryInstance(g), 1);
    BaInterface* found = nullptr;
    ASSERT_EQ(BaInterfaceQueryInterface(&g->renderNode->object, baINTERFACEMORPHMESHNODE, &found), 1);
    const BaMorphMeshNode* node = reinterpret_cast<const BaMorphMeshNode*>(found);
    ASSERT_EQ(node->mesh.vertexCount, 6);
    // The opaque group (vertices 0-2) first, then the translucent one.
    const uint16_t expected[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(node->map[i], expected[i]) << i;
}

// Runs the builder with a growing allowance of allocations, starting from none, so that it fails
// at one step after another until it gets through. After each attempt the live count must be back
// at zero, whether the build failed part of the way or succeeded and was released.
TEST_F(GeometryNodeTest, FailedAllocationsLeaveNothingBehind) {
    BaMaterial* a = material(255);
    BaMaterial* b = material(128);
    BaGeometry* one = geometry(kSixVertices, {{0, 1, 2}, {3, 4, 5}, {0, 2, 1}}, {a, b});
    // With two key shapes this geometry takes the morphing path, so its allocations are put
    // through the same failures as the plain mesh's.
    BaGeometry* two = geometry(kSixVertices, {{0, 1, 2}, {3, 4, 5}}, {a, b}, 2);
    for (BaGeometry* g : {one, two}) {
        bool built = false;
        // The loop ends at the first successful build. The limit of 64 keeps a builder that never
        // succeeds from looping forever, and the check after the loop then reports it.
        for (int allowed = 0; allowed < 64 && !built; ++allowed) {
            kvtest::CountingMemory memory;
            memory.failAfter(allowed);
            BaRenderNode* node = _baGeometryBuildRenderNode(g);
            built = node != nullptr;
            // The release has to come before the live count is read, and while this round's
            // counting memory still exists, or a good node would be counted as left behind.
            if (node) BaInterfaceRelease(&node->object);
            EXPECT_EQ(memory.live(), 0u) << allowed;
        }
        EXPECT_TRUE(built);
    }
    // One reference from creation and one for each triangle that uses a: triangles 0 and 2 of the
    // first geometry and triangle 0 of the second. A higher count would mean that a build, failed
    // or not, had kept one.
    EXPECT_EQ(a->referenceCount, 1u + 3u) << "the render materials hold no engine material";
}

// ---------------------------------------------------------------- world-sector nodes

using SectorNodeTest = RendererFixture;

// The normal is (0, 127, 0) in signed bytes, straight up at full length, and the intensity is the
// value the sector tests later look for in the node's stream.
BaWorldVertex worldVertex(float x, float y, float z, uint8_t intensity = 200) {
    return BaWorldVertex{{x, y, z}, {0, 127, 0}, intensity};
}

// What a sector's node holds, whichever form it has.
struct NodeSummary {
    int kind = 0;  // 513 mesh, 514 packed, 0 none
    int32_t groupCount = 0;
    const BaRenderGroup* groups = nullptr;
    int32_t triangles = 0;
    int32_t vertices = 0;
};

// Reads either node form into one summary so the tests need not know which one was built. A null
// node and a node that answers to neither interface both give kind 0 with zero counts and no
// groups.
NodeSummary summary(BaRenderNode* node) {
    NodeSummary s;
    if (!node) return s;
    BaInterface* found = nullptr;
    // The packed form is asked for first, so a node answering to both interfaces would be reported
    // as packed.
    if (BaInterfaceQueryInterface(&node->object, baINTERFACEPACKEDMESHNODE, &found)) {
        const auto* packed = reinterpret_cast<const BaPackedMeshNode*>(found);
        s.kind = baINTERFACEPACKEDMESHNODE;
        s.groupCount = packed->groupCount;
        s.groups = packed->groups;
        s.triangles = packed->triangleCount;
        s.vertices = packed->vertexCount;
    } else if (BaInterfaceQueryInterface(&node->object, baINTERFACEMESHNODE, &found)) {
        const auto* mesh = reinterpret_cast<const BaMeshNode*>(found);
        s.kind = baINTERFACEMESHNODE;
        s.groupCount = mesh->groupCount;
        s.groups = mesh->groups;
        s.vertices = mesh->vertexCount;
        // The triangle total of the mesh form is added up from its pieces, while the packed form
        // has one to read.
        for (int32_t p = 0; p < mesh->pieceCount; ++p) s.triangles += mesh->pieces[p].triangleCount;
    }
    return s;
}

// A world group's material is a pair: a is the intensity stream and b the standard material
// returned here. Anything that is not a pair gives null, which callers must check before using the
// result.
const BaStdRenderMaterial* pairStandard(BaInterface* material) {
    if (!RendererFixture::answers(material, baINTERFACEPAIRRENDERMATERIAL)) return nullptr;
    return BaStdRenderMaterialFrom(reinterpret_cast<BaPairRenderMaterial*>(material)->b);
}

// Three (u, v) pairs, one for each corner of a polygon: (0, 0), (1, 0) and (0, 1).
const std::array<float, 6> kCornerUv = {0, 0, 1, 0, 0, 1};

TEST_F(SectorNodeTest, BlendedGroupsComeLastEachAPairOfMaterialAndIntensities) {
    BaTexture* texture = checkerTexture({255, 255, 255, 255}, {0, 0, 0, 255});
    ASSERT_NE(texture, nullptr);
    BaMaterial* glass = material(128);
    BaMaterial* stone = material(255);
    BaMaterial* grass = material(255, {0, 0, 0, 255}, texture);
    std::vector<BaWorldVertex> v;
    // Intensity is ten times the vertex number, so vertex 3 has 30 and vertex 6 has 60. This lets
    // the stream checked at the end show which vertices went into a group and in what order.
    for (int i = 0; i < 9; ++i) v.push_back(worldVertex(150.0f + i, 120, 150.0f + 2 * i, uint8_t(10 * i)));
    BaWorldSector* sector = nullptr;
    // Polygon materials: glass, stone, grass, stone; the two stone ones
    // share the corners at vertices 4 and 5.
    BaWorld* w = world(v,
                       {{0, {0, 1, 2}, kCornerUv}, {1, {3, 4, 5}, kCornerUv}, {2, {6, 7, 8}, kCornerUv},
                        {1, {4, 5, 6}, {1, 0, 0, 1, 1, 1}}},
                       {glass, stone, grass}, &sector);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(_baRendererWorldIsInstanced(w));
    const NodeSummary s = summary(sector->renderNode);
    ASSERT_EQ(s.kind, baINTERFACEPACKEDMESHNODE);
    ASSERT_EQ(s.groupCount, 3);
    EXPECT_EQ(s.triangles, 4);
    // Stone (two polygons sharing two corners: 4 welded vertices), grass,
    // then glass.
    EXPECT_EQ(s.vertices, 4 + 3 + 3);
    const BaStdRenderMaterial* order[3];
    for (int i = 0; i < 3; ++i) {
        order[i] = pairStandard(s.groups[i].material);
        ASSERT_NE(order[i], nullptr) << i;
        EXPECT_EQ(s.groups[i].pieceCount, 1);
        const auto* pair = reinterpret_cast<const BaPairRenderMaterial*>(s.groups[i].material);
        EXPECT_TRUE(answers(pair->a, baINTERFACEINTENSITYSTREAM));
    }
    EXPECT_EQ(order[0]->texture, nullptr);
    EXPECT_EQ(order[0]->opacity, 255);
    EXPECT_EQ(order[1]->texture, texture);
    EXPECT_EQ(order[2]->opacity, 128);
    EXPECT_EQ(order[0]->lightingFlags, 0) << "world materials are not specular";
    // The stone group's intensities: vertices 3, 4, 5 and 6 of the sector.
    void* data = nullptr;
    int32_t count = 0;
    BaColourStreamGetData(reinterpret_cast<const BaPairRenderMaterial*>(s.groups[0].material)->a, &data, &count,
                          nullptr);
    // One intensity for each welded vertex, not one for each of the six triangle corners. The
    // count is asserted before the bytes are read, since the vector below takes four of them.
    ASSERT_EQ(count, 4);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{30, 40, 50, 60}));
}

// Tries both sides of the limit: 255 triangles still give the packed form, 256 give the mesh form.
// The vertex total is 200 both times, so the triangle total alone decides.
TEST_F(SectorNodeTest, PackedFormWhileTheTotalsFit) {
    BaMaterial* stone = material(255);
    std::vector<BaWorldVertex> v;
    for (int i = 0; i < 200; ++i) v.push_back(worldVertex(100.0f + i, 120, 150, uint8_t(i)));
    for (int triangles : {255, 256}) {
        std::vector<Polygon> polygons;
        // Corners run p, p + 1, p + 2 with p taken modulo 198, so the highest index is 197 + 2 =
        // 199, which fits a byte and names the last vertex. From p = 198 on, earlier triangles
        // repeat, and their equal texture coordinates weld, keeping the vertex total at 200.
        for (int p = 0; p < triangles; ++p)
            polygons.push_back({0, {uint8_t(p % 198), uint8_t(p % 198 + 1), uint8_t(p % 198 + 2)}, {0, 0, 0, 0, 0, 0}});
        BaWorldSector* sector = nullptr;
        ASSERT_NE(world(v, polygons, {stone}, &sector), nullptr);
        const NodeSummary s = summary(sector->renderNode);
        EXPECT_EQ(s.kind, triangles < 256 ? baINTERFACEPACKEDMESHNODE : baINTERFACEMESHNODE) << triangles;
        EXPECT_EQ(s.triangles, triangles);
        EXPECT_EQ(s.vertices, 200);
    }
}

// The 8-byte texture form shifts by a count from the file: a count beyond
// what a 32-bit coordinate holds leaves its polygon out, and the rest of
// the sector draws.
TEST_F(SectorNodeTest, PolygonsWithAShiftBeyondTheWordAreLeftOut) {
    BaMaterial* stone = material(255);
    BaMaterial* sand = material(255, {200, 200, 0, 255});
    std::vector<BaWorldVertex> v;
    // z grows with the square of i, so no three vertices lie on a line. A polygon that goes
    // missing does so because of its shift and not because it has no area.
    for (int i = 0; i < 6; ++i) v.push_back(worldVertex(150.0f + i, 120, 150.0f + i * i));
    // The last member is the shift. fine and beyond share stone, whose group survives with one
    // triangle; alone is the only sand polygon, so when it is left out its whole group goes with
    // it.
    Polygon fine{0, {0, 1, 2}, kCornerUv, 7};
    Polygon beyond{0, {3, 4, 5}, kCornerUv, 23};
    Polygon alone{1, {3, 4, 5}, kCornerUv, 200};
    BaWorldSector* sector = nullptr;
    ASSERT_NE(world(v, {fine, beyond, alone}, {stone, sand}, &sector), nullptr);
    const NodeSummary s = summary(sector->renderNode);
    ASSERT_EQ(s.groupCount, 1) << "the sand group has nothing left";
    EXPECT_EQ(s.triangles, 1);
}

TEST_F(SectorNodeTest, WorldsInstanceOnceAndUninstanceOnce) {
    BaMaterial* stone = material(255);
    BaWorldSector* sector = nullptr;
    BaWorld* w = world({worldVertex(150, 120, 150), worldVertex(160, 120, 150), worldVertex(150, 120, 160)},
                       {{0, {0, 1, 2}, kCornerUv}}, {stone}, &sector);
    ASSERT_NE(w, nullptr);
    // The world helper hands back a world that is already instanced, so the call to instance it
    // below is a second one and returns 0. The pointer is kept to show that the same node stays in
    // place.
    BaRenderNode* node = sector->renderNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(_baRendererWorldInstance(w, nullptr, 0), 0);
    EXPECT_EQ(sector->renderNode, node) << "nothing rebuilt";
    EXPECT_EQ(_baRendererWorldUninstance(w, nullptr, 0), 1);
    EXPECT_EQ(sector->renderNode, nullptr);
    EXPECT_FALSE(_baRendererWorldIsInstanced(w));
    // A second uninstance still returns 1, although the node is already gone; instancing, in
    // contrast, returns 0 when there is nothing to do.
    EXPECT_EQ(_baRendererWorldUninstance(w, nullptr, 0), 1);
    EXPECT_EQ(_baRendererWorldInstance(w, nullptr, 0), 1);
    EXPECT_NE(sector->renderNode, nullptr);

    // A world whose tree holds a sector without polygons: that sector has
    // no node and draws nothing.
    BaBox bounds{{300, 300, 300}, {100, 100, 100}};
    BaWorld* empty = BaWorldCreate(&bounds);
    ASSERT_NE(empty, nullptr);
    worlds.push_back(empty);
    // The world counts as instanced although its root sector has no node. A missing node in a
    // sector therefore does not mean that its world still needs instancing.
    EXPECT_TRUE(_baRendererWorldIsInstanced(empty));
    EXPECT_EQ(BaWorldNodeSector(empty->root)->renderNode, nullptr);
    pipelineCamera({200, 130, 100});
    EXPECT_EQ(BaWorldSectorRenderDefault(baDRAWFIRST, BaWorldNodeSector(empty->root)), 0);
    EXPECT_EQ(draws(), 0);
}

// ---------------------------------------------------------------- draw messages

using DrawMessageTest = RendererFixture;

// A result of 0 is given both when an atomic was drawn and when a message was ignored, so the draw
// count is checked beside it. Freeing and the replaced message return 1 and draw nothing.
TEST_F(DrawMessageTest, AtomicMessages) {
    BaMaterial* m = material(255);
    BaGeometry* g = geometry(kSixVertices, {{0, 1, 2}}, {m});
    ASSERT_EQ(BaGeometryInstance(g), 1);
    BaAtomic* atomic = model(g, {0, 0, 0});
    pipelineCamera({0.5f, 0.5f, -5});
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWFIRST, atomic), 0);
    EXPECT_NE(atomic->instanceData, nullptr);
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(BaAtomicSendMessage(baDRAWFIRST, atomic), 0) << "sent on as 2";
    EXPECT_EQ(draws(), 2);
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWFREE, atomic), 1);
    EXPECT_EQ(atomic->instanceData, nullptr);
    // The record was freed just before, yet this message still draws: it does not depend on
    // instance data being there beforehand.
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWINSTANCED, atomic), 0);
    EXPECT_EQ(draws(), 3);
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWREPLACED, atomic), 1);
    // An unknown message and a null atomic are both ignored with result 0, and the draw count
    // below stays at 3.
    EXPECT_EQ(BaAtomicDefaultRender(7, atomic), 0);
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWFIRST, nullptr), 0);
    EXPECT_EQ(draws(), 3);
}

TEST_F(DrawMessageTest, SectorMessages) {
    BaMaterial* stone = material(255);
    BaWorldSector* sector = nullptr;
    ASSERT_NE(world({worldVertex(150, 120, 150), worldVertex(160, 120, 150), worldVertex(150, 120, 160)},
                    {{0, {0, 1, 2}, kCornerUv}}, {stone}, &sector),
              nullptr);
    pipelineCamera({155, 130, 100});
    EXPECT_EQ(BaWorldSectorRenderDefault(baDRAWFIRST, sector), 0);
    EXPECT_NE(sector->instanceData, nullptr) << "the packed node unpacked into the cache";
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(BaWorldSectorRenderDefault(baDRAWINSTANCED, sector), 0);
    EXPECT_EQ(draws(), 2);
    EXPECT_EQ(BaWorldSectorRenderDefault(baDRAWFREE, sector), 1);
    EXPECT_EQ(sector->instanceData, nullptr);
    // Message 4 is not handled for sectors: it returns 0 without drawing, so the total after the
    // next message is 3 and not 4.
    EXPECT_EQ(BaWorldSectorRenderDefault(4, sector), 0);
    EXPECT_EQ(BaWorldSectorRenderDefault(baDRAWINSTANCED, sector), 0) << "the packed node unpacks again";
    EXPECT_EQ(draws(), 3);
}

// ---------------------------------------------------------------- deferred node

using DeferredNodeTest = RendererFixture;

TEST_F(DeferredNodeTest, HoldsItsInnerNodeAndQueuesAtomics) {
    BaMaterial* m = material(128);
    BaGeometry* g = geometry(kSixVertices, {{0, 1, 2}}, {m});
    ASSERT_EQ(BaGeometryInstance(g), 1);
    BaInterface* inner = &g->renderNode->object;
    // Makes a deferred node by hand, then follows the reference counts as it takes over the
    // geometry's node, and last the order of events when an atomic is queued and drawn.
    BaInterface* deferred = BaInterfaceCreate(BaDeferredNodeInit, sizeof(BaDeferredNode));
    ASSERT_NE(deferred, nullptr);
    EXPECT_TRUE(answers(deferred, baINTERFACEDEFERREDNODE));
    EXPECT_TRUE(answers(deferred, baINTERFACERENDERNODE));
    // The deferred node does not answer for its inner node's interfaces, so code that needs the
    // mesh has to fetch the inner node first.
    EXPECT_FALSE(answers(deferred, baINTERFACEMESHNODE));
    EXPECT_EQ(BaDeferredNodeGetInner(deferred), nullptr);
    BaDeferredNodeSetInner(deferred, inner);
    EXPECT_EQ(BaDeferredNodeGetInner(deferred), inner);
    // The geometry holds one reference and the deferred node has taken another of its own.
    EXPECT_EQ(inner->referenceCount, 2);
    EXPECT_EQ(BaDeferredNodeGetInner(inner), nullptr) << "not a deferred node";
    BaDeferredNodeSetInner(inner, deferred);  // ignored
    // The refused call took no reference. Had it been accepted, the two nodes would hold each
    // other and neither count could reach zero.
    EXPECT_EQ(deferred->referenceCount, 1);

    // The geometry draws through the deferred node from now on.
    BaInterfaceRelease(inner);
    // The geometry's reference to the inner node was released just above, leaving the deferred
    // node as its holder. The reference from creating the deferred node now passes to the
    // geometry, so it is not released here.
    g->renderNode = reinterpret_cast<BaRenderNode*>(deferred);
    BaAtomic* atomic = model(g, {0, 0, 0});
    pipelineCamera({0.5f, 0.5f, -5});
    // Empties the queue first, so the count of 1 below comes from this atomic alone.
    BaDeferredQueueReset();
    EXPECT_EQ(BaAtomicDefaultRender(baDRAWFIRST, atomic), 0);
    EXPECT_EQ(BaDeferredQueueGetCount(), 1);
    EXPECT_EQ(atomic->instanceData, nullptr) << "the inner node makes it when the queue draws";
    EXPECT_EQ(draws(), 0);
    BaFrameGetWorldMatrix(atomic->object.frame);
    // Rendering the queue makes the draw that was put off and also empties it, so a second call
    // would not draw the atomic again.
    BaDeferredQueueRender();
    EXPECT_EQ(draws(), 1);
    EXPECT_NE(atomic->instanceData, nullptr);
    EXPECT_EQ(BaDeferredQueueGetCount(), 0);
    // Destroying the geometry releases the deferred node and with it the
    // inner one (the leak checker sees to the rest).
}

}  // namespace
