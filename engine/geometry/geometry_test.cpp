/*
 * Drives geometry objects through creation, key shapes, bounding spheres, transforms, packed
 * texture coordinates, morph keys and destruction, and checks the fields and return values after
 * each step. The fixture supplies the device: its recorded calls show what was sent to it and in
 * which order, and its answers can be set to make a step fail. Where an answer is changed, the
 * device is closed and opened again before the geometry is used. Counted memory and the number of
 * live materials show whether failure and destruction give everything back. Tests destroy what
 * they create, because a leak check runs as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/geometry/testing/geometry_fixture.h"

namespace {

using geomtest::GeometryFixture;

struct GeometryTest : GeometryFixture {};

TEST_F(GeometryTest, CreationLaysOutKeyShapesByFlags) {
    struct Case {
        int32_t vertices;
        int32_t triangles;
        uint32_t flags;
        // The last two members are expectations rather than inputs. In the last row both flags are
        // set but there are no vertices, so no array is expected, although the flags themselves
        // are still stored.
        bool texCoords;
        bool normals;
    };
    const Case cases[] = {
        {10, 4, baGEOMETRYNORMALS, false, true},
        {10, 4, 0, false, false},
        {10, 0, baGEOMETRYTEXCOORDS, true, false},
        {10, 0, baGEOMETRYTEXCOORDS2 | baGEOMETRYNORMALS, true, true},
        {0, 0, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices, flags " << c.flags);
        BaGeometry* g = BaGeometryCreate(c.vertices, c.triangles, 3, c.flags);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, baOBJECTGEOMETRY);
        EXPECT_EQ(g->flags, c.flags);
        // Creation makes the first key shape itself. The capacity of 3 only reserves room for
        // later ones.
        EXPECT_EQ(g->numMorphTargets, 1);
        EXPECT_EQ(g->morphTargetCapacity, 3);
        EXPECT_EQ(g->texCoords != nullptr, c.texCoords);
        EXPECT_EQ(g->renderNode, nullptr);
        EXPECT_FLOAT_EQ(g->ambient, 0.2f);
        EXPECT_FLOAT_EQ(g->diffuse, 0.6f);
        EXPECT_FLOAT_EQ(g->specular, 0.6f);
        const BaMorphTarget& first = g->morphTargets[0];
        EXPECT_EQ(first.vertices != nullptr, c.vertices > 0);
        // Normals share the positions' block, right after them.
        EXPECT_EQ(first.normals, c.normals ? first.vertices + c.vertices : nullptr);
        EXPECT_EQ(first.radius, 0.0f);
        EXPECT_EQ(g->triangles != nullptr, c.triangles > 0);
        // Triangles start without a material, and _baMaterialListBuild refuses a geometry that
        // still has one in that state.
        for (int32_t t = 0; t < c.triangles; ++t) EXPECT_EQ(g->triangles[t].material, nullptr);
        // The list of morph keys is a ring through its head, so an empty one points back at itself
        // and not at null.
        EXPECT_EQ(g->interpolators.next, &g->interpolators);
        if (c.normals) {
            // The whole block is there: ASan checks both halves.
            for (int32_t i = 0; i < 2 * c.vertices; ++i) first.vertices[i] = BaVector{1.0f, 2.0f, 3.0f};
        }
        EXPECT_EQ(BaGeometryDestroy(g), 1);
    }
}

TEST_F(GeometryTest, CreationRefusesBadCountsAndLeavesNothingOnFailure) {
    EXPECT_EQ(BaGeometryCreate(-1, 0, 1, 0), nullptr);
    EXPECT_EQ(BaGeometryCreate(3, -1, 1, 0), nullptr);
    EXPECT_EQ(BaGeometryCreate(3, 1, 0, 0), nullptr) << "room for no key shape";
    EXPECT_EQ(BaGeometryCreate(INT32_MAX, 0, 1, baGEOMETRYNORMALS), nullptr) << "beyond the memory table";
    EXPECT_EQ(BaGeometryCreate(3, 1, INT32_MAX, 0), nullptr);

    // Every allocation of the creation failing in turn.
    for (int budget = 0;; ++budget) {
        // The budget is the number of allocations that may succeed: 0 fails the first, 3 fails the
        // fourth, and 4 is the first that lets the creation finish. A new allocation in
        // BaGeometryCreate changes the count expected below.
        startCounting(budget);
        BaGeometry* g = BaGeometryCreate(8, 4, 2, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
        if (g) {
            EXPECT_EQ(budget, 4) << "block, texture coordinates, triangles, first key shape";
            BaGeometryDestroy(g);
            EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0);
            break;
        }
        // Whatever was allocated before the failing step must have been given back by the time
        // null is returned.
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        // The loop has no end condition of its own, so this stops it if creation keeps failing
        // whatever the budget.
        ASSERT_LT(budget, 10);
    }
}

TEST_F(GeometryTest, KeyShapesStopAtTheCapacity) {
    BaGeometry* one = BaGeometryCreate(4, 0, 1, 0);
    ASSERT_NE(one, nullptr);
    // The shape made at creation already fills a capacity of 1, so even the first addition is
    // refused.
    EXPECT_EQ(BaGeometryAddMorphTarget(one, nullptr), 0);
    EXPECT_EQ(one->numMorphTargets, 1);

    BaGeometry* three = BaGeometryCreate(4, 0, 3, baGEOMETRYNORMALS);
    ASSERT_NE(three, nullptr);
    int32_t index = -1;
    EXPECT_EQ(BaGeometryAddMorphTarget(three, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(BaGeometryAddMorphTarget(three, &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(BaGeometryAddMorphTarget(three, &index), 0);
    // A refused addition leaves the caller's index as it was, so the return value has to be
    // checked before the index is used.
    EXPECT_EQ(index, 2);
    EXPECT_NE(BaGeometryGetVertices(three, 2), BaGeometryGetVertices(three, 1));
    // Later key shapes have the same layout as the first: with 4 vertices the normals begin 4
    // elements after the positions.
    EXPECT_EQ(BaGeometryGetNormals(three, 2), BaGeometryGetVertices(three, 2) + 4);
    EXPECT_EQ(BaGeometryGetVertices(three, 3), nullptr);
    EXPECT_EQ(BaGeometryGetVertices(three, -1), nullptr);

    BaGeometryDestroy(one);
    BaGeometryDestroy(three);
}

// A holder without vertices cannot have its radius computed from points, so the radius given here
// is kept in its only key shape. The device is told of the geometry during creation and told again
// when it is destroyed.
TEST_F(GeometryTest, EmptyHolderIsInstancedWithItsRadius) {
    BaGeometry* g = BaGeometryCreateEmpty(2.5f);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numVertices, 0);
    EXPECT_EQ(g->numTriangles, 0);
    EXPECT_EQ(g->numMorphTargets, 1);
    EXPECT_EQ(g->morphTargets[0].radius, 2.5f);
    EXPECT_EQ(g->morphTargets[0].vertices, nullptr);
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNGEOMETRYINSTANCE), 1);
    EXPECT_EQ(device.calls().back().a, g);
    BaGeometryDestroy(g);
    EXPECT_EQ(device.count(kvtest::CallKind::Function, baDEVICEFNGEOMETRYUNINSTANCE), 1);
}

// Eight points within 1 of the origin in two key shapes, with normals.
BaGeometry* cube(float size) {
    BaGeometry* g = BaGeometryCreate(8, 0, 2, baGEOMETRYNORMALS);
    if (!g || !BaGeometryAddMorphTarget(g, nullptr)) return g;
    for (int32_t m = 0; m < 2; ++m) {
        const float s = size * (m == 0 ? 1.0f : 0.5f);
        for (int32_t i = 0; i < 8; ++i) {
            // Bits 0, 1 and 2 of i choose the signs of x, y and z, so i = 5 gives (s, -s, s) and i
            // = 0 gives the corner with all three negative.
            g->morphTargets[m].vertices[i] = {(i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s};
            // Length 2 makes a transform that forgets to normalise show up, and the z direction
            // makes a turn about y visible.
            g->morphTargets[m].normals[i] = {0.0f, 0.0f, 2.0f};
        }
    }
    return g;
}

TEST_F(GeometryTest, SpheresAfterTransformStayAboutTheOrigin) {
    const float half = 1.0f / std::sqrt(3.0f);  // corners at distance 1
    BaGeometry* g = cube(half);
    ASSERT_NE(g, nullptr);
    float radius = -1.0f;
    // Starting values that cannot be the answer prove that both outputs are written.
    BaVector centre{9.0f, 9.0f, 9.0f};
    ASSERT_EQ(BaGeometryComputeBoundingSphere(g, 0, &radius, &centre), 1);
    EXPECT_NEAR(radius, 1.0f, 1e-3f);
    EXPECT_EQ(centre.x, 0.0f);

    BaMatrix* m = BaMatrixCreate(0);
    ASSERT_NE(m, nullptr);
    const BaVector up5{0.0f, 5.0f, 0.0f};
    BaMatrixTranslate(m, &up5, baCOMBINEREPLACE);
    const BaVector yAxis{0.0f, 1.0f, 0.0f};
    // A turn about y leaves heights alone, so after the move up the corners still lie between 5 -
    // s and 5 + s.
    BaMatrixRotate(m, &yAxis, 90.0f, baCOMBINEPRECONCAT);
    // Calls made while the geometry was built are dropped, so the list below holds those of the
    // transform alone.
    device.clear();
    ASSERT_EQ(BaGeometryTransform(g, m), 1);

    // Uninstance first, instance last.
    std::vector<int32_t> slots;
    for (const auto& call : device.calls())
        if (call.kind == kvtest::CallKind::Function) slots.push_back(call.code);
    EXPECT_EQ(slots, (std::vector<int32_t>{baDEVICEFNGEOMETRYUNINSTANCE, baDEVICEFNGEOMETRYINSTANCE}));

    for (int32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const BaMorphTarget& target = g->morphTargets[k];
        const float s = half * (k == 0 ? 1.0f : 0.5f);
        // The farthest corner is the top one: sqrt(2 s^2 + (5 + s)^2).
        const float expected = std::sqrt(2.0f * s * s + (5.0f + s) * (5.0f + s));
        // For the first shape s is about 0.577, giving sqrt(0.667 + 31.107), about 5.64; for the
        // second s is about 0.289, giving about 5.30.
        EXPECT_NEAR(target.radius, expected, expected * 1e-3f);
        // No point can end up farther out than its old distance, at most 1, plus the 5 it was
        // moved.
        EXPECT_LE(target.radius, 6.0f * 1.001f);
        // The centre is not moved along with the points. A sphere about the origin must therefore
        // reach up to them, which is why the radius grows from 1 to more than 5.
        EXPECT_EQ(target.centre.x, 0.0f);
        EXPECT_EQ(target.centre.y, 0.0f);
        EXPECT_EQ(target.centre.z, 0.0f);
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_GE(target.vertices[i].y, 5.0f - s - 1e-4f);
            EXPECT_LE(target.vertices[i].y, 5.0f + s + 1e-4f);
            // Normals turned, not moved, and of unit length again.
            const BaVector& n = target.normals[i];
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-3f);
            // The z normal turned by 90 degrees lies along x, and its sign is left open. Had the
            // translation been applied too, y would not be 0.
            EXPECT_NEAR(n.y, 0.0f, 1e-5f);
            EXPECT_NEAR(std::fabs(n.x), 1.0f, 1e-3f);
        }
    }
    BaMatrixDestroy(m);
    BaGeometryDestroy(g);
}

TEST_F(GeometryTest, TransformStopsWhenTheUninstanceFails) {
    BaGeometry* g = cube(1.0f);
    ASSERT_NE(g, nullptr);
    BaMatrix* m = BaMatrixCreate(0);
    const BaVector by{3.0f, 0.0f, 0.0f};
    BaMatrixTranslate(m, &by, baCOMBINEREPLACE);

    // Both device functions now answer 0, so the transform has to give up at its first step,
    // before it touches a vertex.
    device.fill(baDEVICEFNGEOMETRYUNINSTANCE, 0);
    device.fill(baDEVICEFNGEOMETRYINSTANCE, 0);
    BaDeviceClose(open);
    open = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(BaGeometryTransform(g, m), 0);
    EXPECT_EQ(g->morphTargets[0].vertices[0].x, -1.0f) << "nothing moved";

    // The uninstance succeeds, the instance does not: moved, and 0.
    device.fill(baDEVICEFNGEOMETRYUNINSTANCE, 1);
    BaDeviceClose(open);
    open = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(open, nullptr);
    // A result of 0 does not mean that the geometry is unchanged: the corner at -1 has moved by 3
    // to 2. Calling again with the same matrix would move it a second time.
    EXPECT_EQ(BaGeometryTransform(g, m), 0);
    EXPECT_EQ(g->morphTargets[0].vertices[0].x, 2.0f);

    BaMatrixDestroy(m);
    BaGeometryDestroy(g);
}

TEST_F(GeometryTest, BoundingSphereOfNoVerticesAndMissingKeyShapes) {
    BaGeometry* g = BaGeometryCreate(0, 0, 2, 0);
    ASSERT_NE(g, nullptr);
    float radius = -1.0f;
    BaVector centre{1.0f, 1.0f, 1.0f};
    // Having no vertices is not an error: the call succeeds and the radius is 0.
    EXPECT_EQ(BaGeometryComputeBoundingSphere(g, 0, &radius, &centre), 1);
    EXPECT_EQ(radius, 0.0f);
    // Key shape 1 fits the capacity of 2 but has not been added, and the limit is the number of
    // shapes that exist.
    EXPECT_EQ(BaGeometryComputeBoundingSphere(g, 1, &radius, &centre), 0) << "not made yet";
    const BaVector at{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(BaGeometrySetBoundingSphere(g, 1, 4.0f, &at), 0);
    // The sphere is stored as given and not compared with the vertices, of which there are none
    // here.
    EXPECT_EQ(BaGeometrySetBoundingSphere(g, 0, 4.0f, &at), 1);
    EXPECT_EQ(g->morphTargets[0].centre.z, 3.0f);
    EXPECT_EQ(g->morphTargets[0].radius, 4.0f);
    BaGeometryDestroy(g);
}

// Each coordinate is a 12-bit count of 1/128 steps, u in the low bits and v above it. So u = 1
// gives 0x80 and v = 0.5 gives 0x40 shifted up by 12, together 0x040080. Fractions of a step are
// cut off, values outside 0 to 4095 steps are clamped, and NaN packs as 0.
TEST_F(GeometryTest, PackedTextureCoordinates) {
    struct Case {
        float u, v;
        uint32_t packed;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0x000000},
        {1.0f, 0.5f, 0x040080},           // 128 and 64 units
        {1.0f / 128.0f, 31.0f, 0xF80001},
        {0.99f / 128.0f, 0.0f, 0x000000},  // rounded down
        {40.0f, -2.0f, 0x000FFF},          // held to the field
        {std::numeric_limits<float>::quiet_NaN(), 4095.0f / 128.0f, 0xFFF000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BaTexCoordPack(c.u, c.v), c.packed) << c.u << ", " << c.v;
    }
    float u = -1.0f, v = -1.0f;
    BaTexCoordUnpack(0xFF040080u, &u, &v);  // the top byte is not part of it
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 0.5f);
}

// A morph key sits in two rings at once: the geometry's list, which owns it, and a chain of keys
// that is followed with BaInterpolatorGetNext. The duration must be above 0, which NaN is not.
TEST_F(GeometryTest, MorphKeysAndTheirChains) {
    BaGeometry* g = BaGeometryCreate(3, 0, 3, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(BaInterpolatorCreate(g, 0, 1, 0.0f), nullptr);
    EXPECT_EQ(BaInterpolatorCreate(g, 0, 1, -1.0f), nullptr);
    EXPECT_EQ(BaInterpolatorCreate(g, 0, 1, std::numeric_limits<float>::quiet_NaN()), nullptr);

    BaInterpolator* a = BaInterpolatorCreate(g, 0, 1, 0.5f);
    BaInterpolator* b = BaInterpolatorCreate(g, 1, 2, 0.25f);
    BaInterpolator* c = BaInterpolatorCreate(g, 2, 2, 1.0f);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->reciprocalDuration, 2.0f);
    EXPECT_EQ(b->reciprocalDuration, 4.0f);
    // With the same shape at both ends the reciprocal is 0 and not 1 / duration, while the
    // duration is kept as given.
    EXPECT_EQ(c->reciprocalDuration, 0.0f) << "start = end";
    EXPECT_EQ(c->duration, 1.0f);
    // Newest first in the geometry's list.
    EXPECT_EQ(g->interpolators.next, &c->geometryLink);
    EXPECT_EQ(c->geometryLink.next, &b->geometryLink);

    // Walks the ring from one key until it comes back to it. The limit of 10 keeps a damaged ring
    // from looping for ever.
    auto chain = [](BaInterpolator* from) {
        std::vector<BaInterpolator*> keys{from};
        for (BaInterpolator* k = BaInterpolatorGetNext(from); k != from && keys.size() < 10;
             k = BaInterpolatorGetNext(k))
            keys.push_back(k);
        return keys;
    };
    EXPECT_EQ(chain(a), std::vector<BaInterpolator*>{a}) << "alone at first";
    BaInterpolatorInsertAfter(a, b);
    BaInterpolatorInsertAfter(b, c);
    EXPECT_EQ(chain(a), (std::vector<BaInterpolator*>{a, b, c}));
    // Moving a key takes it out of where it was.
    BaInterpolatorInsertAfter(a, c);
    EXPECT_EQ(chain(a), (std::vector<BaInterpolator*>{a, c, b}));
    // Inserting a key after itself must change nothing; unlinking it first would lose its place in
    // the ring.
    BaInterpolatorInsertAfter(a, a);
    EXPECT_EQ(chain(a), (std::vector<BaInterpolator*>{a, c, b}));
    // An unlinked key becomes a ring of one and stays in the geometry's list.
    BaInterpolatorUnlink(c);
    EXPECT_EQ(chain(a), (std::vector<BaInterpolator*>{a, b}));
    EXPECT_EQ(chain(c), std::vector<BaInterpolator*>{c});

    // Destroying a key takes it out of both rings, so a is alone in its chain and c is followed
    // directly by a in the geometry's list.
    BaInterpolatorDestroy(b);
    EXPECT_EQ(chain(a), std::vector<BaInterpolator*>{a});
    EXPECT_EQ(g->interpolators.next, &c->geometryLink);
    EXPECT_EQ(c->geometryLink.next, &a->geometryLink);
    // The rest go with the geometry (the leak check holds it to that).
    BaInterpolatorInsertAfter(a, c);
    BaGeometryDestroy(g);
}

TEST_F(GeometryTest, DestroyDropsOneReferencePerTriangle) {
    BaMaterial* shared = BaMaterialCreate();
    BaMaterial* own = BaMaterialCreate();
    ASSERT_TRUE(shared && own);
    BaGeometry* g = BaGeometryCreate(3, 4, 1, 0);
    ASSERT_NE(g, nullptr);
    // Each of the three triangles takes its own reference, which with the creator's makes 4.
    // Destruction must drop three of them, one per triangle and not one per distinct material.
    for (int32_t t = 0; t < 3; ++t) g->triangles[t].material = BaMaterialAddReference(shared);
    g->triangles[3].material = own;  // handed over
    EXPECT_EQ(shared->referenceCount, 4u);
    // Both materials are alive at this point, so the counts below fall by one for each that is
    // really freed.
    const int before = liveMaterials();
    BaGeometryDestroy(g);
    EXPECT_EQ(shared->referenceCount, 1u);
    EXPECT_EQ(liveMaterials(), before - 1) << "the last reference of the other one went";
    BaMaterialDestroy(shared);
    EXPECT_EQ(liveMaterials(), before - 2);
}

}  // namespace
