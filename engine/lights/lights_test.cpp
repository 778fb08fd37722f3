/*
 * Tests the source methods, the lighting functions and the lights in worlds, from the bottom layer
 * up. The lighting cases call one function directly on a Batch and read its accumulators; since
 * the functions add, cases that must not mix use separate batches. The world cases place lights
 * among three sectors, and because linking waits for the frame update, they call
 * BaFrameUpdateDirty between a change and its check. LightTest records its lights and frames for
 * the teardown, so a test that gets rid of lights itself first clears that list.
 */
#include "engine/lights/lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

// ---------------------------------------------------------------- sources

TEST(LightSource, MethodsKeepTheDerivedValues) {
    BaLightSource s{};
    // Set beforehand so that the check below proves the init clears it; in a zeroed source it
    // would be 0 anyway.
    s.active = 1;
    ASSERT_EQ(BaLightSourceInitPoint(&s), 1);
    EXPECT_EQ(s.active, 0u);
    EXPECT_EQ(s.functions, _bagPointLightingFunctions);
    const BaLightSourceMethods* m = s.methods;
    EXPECT_EQ(m->GetInnerRadius(&s), 1.0f);
    EXPECT_EQ(m->GetRadius(&s), 10.0f);
    EXPECT_EQ(s.innerRadiusSquared, 1.0f);
    EXPECT_EQ(s.outerRadiusSquared, 100.0f);
    // 1 / (10 - 1), from the default radii.
    EXPECT_FLOAT_EQ(s.falloff, 1.0f / 9.0f);

    const float colour[3] = {1.0f, 0.5f, 0.0f};
    m->SetColour(&s, colour);
    m->SetIntensity(&s, 0.5f);
    // Colour (1, 0.5, 0) x intensity 0.5. These values are exact in binary, so plain equality is
    // enough.
    EXPECT_EQ(s.colourIntensity[0], 0.5f);
    EXPECT_EQ(s.colourIntensity[1], 0.25f);
    EXPECT_EQ(s.colourIntensity[2], 0.0f);
    float back[3];
    m->GetColour(&s, back);
    // The getter returns the colour as it was set, not the product with the intensity.
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(colour, colour + 3));
    EXPECT_EQ(m->GetIntensity(&s), 0.5f);
    m->SetIntensity(&s, 2.0f);
    EXPECT_EQ(s.colourIntensity[0], 2.0f) << "recomputed by either setter";

    // Equal radii keep the falloff they had.
    m->SetRadius(&s, 5.0f);
    EXPECT_EQ(s.outerRadiusSquared, 25.0f);
    // Outer 5 with the inner radius still at 1: 1 / (5 - 1).
    EXPECT_FLOAT_EQ(s.falloff, 0.25f);
    m->SetInnerRadius(&s, 5.0f);
    EXPECT_EQ(s.innerRadiusSquared, 25.0f);
    // The radii are now 5 and 5, so only the square has changed.
    EXPECT_FLOAT_EQ(s.falloff, 0.25f);

    BaLightSource d{};
    ASSERT_EQ(BaLightSourceInitDirectional(&d), 1);
    EXPECT_EQ(d.functions, _bagDirectionalLightingFunctions);
    EXPECT_NE(d.methods->SetColour, nullptr);
    EXPECT_NE(d.methods->GetIntensity, nullptr);
    EXPECT_EQ(d.methods->GetRadius, nullptr);
    EXPECT_EQ(d.methods->SetInnerRadius, nullptr);
    // The last variant has no function, so whoever picks from the table must expect null there.
    EXPECT_EQ(d.functions[3], nullptr);
    EXPECT_EQ(_bagPointLightingFunctions[2], _bagPointLightingFunctions[1]) << "no specular from points";
}

// ---------------------------------------------------------------- lighting

// One batch of vertices with cleared accumulators in a context of its own.
struct Batch {
    // The accumulators are sized from the member, as the argument has been moved from by then.
    // This relies on vertices being declared before acc.
    explicit Batch(std::vector<BaPipelineVertex> v) : vertices(std::move(v)), acc(vertices.size()) {
        // The context points into this object's own members, so a Batch must stay where it was
        // built; a copy's context would still point into the first one.
        context.vertices = vertices.data();
        context.vertexCount = int32_t(vertices.size());
        context.accumulators = acc.data();
        context.lightingValues = &values;
        // No model matrix by default: vertices and lights share one space until modelMatrix is
        // called.
        transform.model = nullptr;
        transform.cameraPosition = {0, 0, 0};
        context.transform = &transform;
    }
    // Model space: the vertices are given relative to the model matrix.
    void modelMatrix(const BaMatrix& m) {
        // Kept as a member because the transform stores a pointer to it, and the caller's matrix
        // may be a temporary.
        model = m;
        transform.model = &model;
        // The lighting functions use model only as a switch and calculate with the inverse, so
        // both have to be set together.
        BaMatrixInvert(&transform.inverseModel, &model);
    }
    std::vector<BaPipelineVertex> vertices;
    std::vector<BaLightAccumulator> acc;
    // The diffuse channels 0.5, 0.25 and 1 all differ, so a mix-up between channels shows in the
    // results.
    BaLightingValues values{{1, 1, 1}, {0.5f, 0.25f, 1.0f}, {1, 1, 1}, 5, {1, 0}};
    BaPipelineTransform transform{};
    BaMatrix model{};
    BaPipelineContext context{};
};

// The default normal serves the point light cases, which do not read it.
BaPipelineVertex at(float x, float y, float z, BaVector normal = {0, 0, 1}) {
    return {x, y, z, normal.x, normal.y, normal.z, 0, 0};
}

BaMatrix placed(BaVector right, BaVector up, BaVector atAxis, BaVector position) {
    BaMatrix m{};
    m.right = right;
    m.up = up;
    m.at = atAxis;
    m.pos = position;
    return m;
}

TEST(PointLighting, FalloffByDistance) {
    // Inner 1, outer 10; colour x intensity (2, 2, 1) under diffuse
    // (0.5, 0.25, 1): full value (1, 0.5, 1).
    BaLightSource s{};
    BaLightSourceInitPoint(&s);
    const float colour[3] = {1.0f, 1.0f, 0.5f};
    s.methods->SetColour(&s, colour);
    s.methods->SetIntensity(&s, 2.0f);
    // Away from the origin on all three axes, so a function that ignored the light's position
    // would fail.
    const BaMatrix place = placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {20, 30, 40});
    s.matrix = &place;

    struct Case {
        float distance;
        float share;
    };
    // Between the radii the share is 1 - (d - 1) / 9: distance 5.5 gives 0.5, 7.75 gives 0.25 and
    // 9.99 gives 0.01 / 9, about 0.00111.
    const Case cases[] = {{0, 1}, {0.5f, 1}, {1, 1}, {5.5f, 0.5f}, {7.75f, 0.25f}, {9.99f, 0.00111f}, {10, 0}, {12, 0}};
    std::vector<BaPipelineVertex> v;
    // (0.6, 0, 0.8) has length 1, so each vertex lies at exactly the case's distance from the
    // light, up to rounding, without lying on an axis.
    for (const Case& k : cases) v.push_back(at(20 + k.distance * 0.6f, 30, 40 + k.distance * 0.8f));
    Batch colourBatch(v), intensityBatch(v);
    _baLightPointColour(&colourBatch.context, &s);
    _baLightPointIntensity(&intensityBatch.context, &s);
    for (size_t i = 0; i < v.size(); ++i) {
        const float share = cases[i].share;
        const BaLightAccumulator& a = colourBatch.acc[i];
        EXPECT_NEAR(a.red, 1.0f * share, 1e-4f) << cases[i].distance;
        EXPECT_NEAR(a.green, 0.5f * share, 1e-4f) << cases[i].distance;
        EXPECT_NEAR(a.blue, 1.0f * share, 1e-4f) << cases[i].distance;
        EXPECT_EQ(a.specularRed, 0.0f);
        const BaLightAccumulator& b = intensityBatch.acc[i];
        EXPECT_NEAR(b.red, 1.0f * share, 1e-4f) << cases[i].distance;
        // Green would be up to 0.5 if the intensity function wrote all the channels.
        EXPECT_EQ(b.green, 0.0f) << "intensity only";
    }

    // Equal radii of 5: full everywhere inside, nothing from 5 on.
    s.methods->SetRadius(&s, 5.0f);
    s.methods->SetInnerRadius(&s, 5.0f);
    // At 24.9 the squared distance is about 24.01, below 25, so the share is 1. At 25 it is
    // exactly 25, which no longer counts as inside.
    Batch equal({at(20, 30, 40), at(24.9f, 30, 40), at(25, 30, 40), at(26, 30, 40)});
    _baLightPointIntensity(&equal.context, &s);
    EXPECT_EQ(equal.acc[0].red, 1.0f);
    EXPECT_EQ(equal.acc[1].red, 1.0f);
    EXPECT_EQ(equal.acc[2].red, 0.0f);
    EXPECT_EQ(equal.acc[3].red, 0.0f);
}

TEST(PointLighting, ModelSpaceAndBadInput) {
    BaLightSource s{};
    BaLightSourceInitPoint(&s);
    const float white[3] = {1, 1, 1};
    s.methods->SetColour(&s, white);
    s.methods->SetIntensity(&s, 1.0f);
    const BaMatrix place = placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0});
    s.matrix = &place;

    // A model moved to (10, 0, 5): its vertex (0, 0, -5) sits on the light.
    Batch b({at(0, 0, -5), at(0, 0, 0), at(NAN, 0, 0)});
    b.modelMatrix(placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 5}));
    _baLightPointIntensity(&b.context, &s);
    EXPECT_FLOAT_EQ(b.acc[0].red, 0.5f);  // diffuse red 0.5 x full
    // The model's origin is 5 away from the light, so the share is 1 - (5 - 1) / 9 = 5 / 9.
    EXPECT_NEAR(b.acc[1].red, 0.5f * (1 - 4.0f / 9.0f), 1e-5f);
    EXPECT_EQ(b.acc[2].red, 0.0f) << "a position that is not a number gets nothing";

    // A source without a matrix adds nothing.
    s.matrix = nullptr;
    // The vertex lies where the light was, so it would be fully lit if the missing matrix were not
    // noticed.
    Batch none({at(10, 0, 0)});
    _baLightPointColour(&none.context, &s);
    EXPECT_EQ(none.acc[0].red, 0.0f);
}

// The specular highlight goes through the fast power, whose tables the
// maths module builds: every directional case runs with them built, as in
// a started engine, whatever ran before in the process.
struct DirectionalLighting : ::testing::Test {
    void SetUp() override {
        _baMemoryOpen();
        ASSERT_EQ(_baMathsOpen(), 1);
    }
    void TearDown() override { _baMathsClose(); }
};

TEST_F(DirectionalLighting, IntensityFollowsTheNormal) {
    // Shining along +y: towards the light is -y.
    BaLightSource s{};
    BaLightSourceInitDirectional(&s);
    const float colour[3] = {1.0f, 0.5f, 0.25f};
    s.methods->SetColour(&s, colour);
    s.methods->SetIntensity(&s, 0.8f);
    // Only the at vector matters to a directional source; the position (5, 5, 5) is there to show
    // that it has no influence.
    const BaMatrix shine = placed({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {5, 5, 5});
    s.matrix = &shine;

    struct Case {
        BaVector normal;
        float k;  // N . L where it lights, else 0
    };
    // With L = (0, -1, 0), N . L is -ny: the third normal gives 0.8, the fourth is at right
    // angles, and the first and last face away with -1 and -0.6.
    const Case cases[] = {{{0, 1, 0}, 0}, {{0, -1, 0}, 1}, {{0.6f, -0.8f, 0}, 0.8f}, {{1, 0, 0}, 0}, {{0, 0.6f, 0.8f}, 0}};
    std::vector<BaPipelineVertex> v;
    for (const Case& k : cases) v.push_back(at(1, 2, 3, k.normal));
    Batch intensity(v), coloured(v);
    _baLightDirectionalIntensity(&intensity.context, &s);
    _baLightDirectionalColour(&coloured.context, &s);
    for (size_t i = 0; i < v.size(); ++i) {
        const float k = cases[i].k;
        // Red 1 x intensity 0.8, without the diffuse factor: the normal with k = 0.8 ends at 0.64.
        EXPECT_NEAR(intensity.acc[i].red, 0.8f * k, 1e-6f) << i;
        EXPECT_EQ(intensity.acc[i].green, 0.0f);
        // Diffuse (0.5, 0.25, 1) x colour x intensity (0.8, 0.4, 0.2).
        EXPECT_NEAR(coloured.acc[i].red, 0.4f * k, 1e-6f) << i;
        EXPECT_NEAR(coloured.acc[i].green, 0.1f * k, 1e-6f) << i;
        EXPECT_NEAR(coloured.acc[i].blue, 0.2f * k, 1e-6f) << i;
    }

    // In a model turned so that its x axis points along world y, the light
    // comes from model -x.
    Batch turned({at(0, 0, 0, {-1, 0, 0}), at(0, 0, 0, {0, -1, 0}), at(0, 0, 0, {1, 0, 0})});
    // World +y is the model's +x, so the inverse turns the shining direction into (1, 0, 0) and L
    // into (-1, 0, 0). The model's position of 50 must not enter into it.
    turned.modelMatrix(placed({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {50, 0, 0}));
    _baLightDirectionalIntensity(&turned.context, &s);
    EXPECT_NEAR(turned.acc[0].red, 0.8f, 1e-6f);
    // This normal would be fully lit if the light were left in world space.
    EXPECT_EQ(turned.acc[1].red, 0.0f);
    EXPECT_EQ(turned.acc[2].red, 0.0f);
}

TEST_F(DirectionalLighting, SpecularTowardsTheEye) {
    // Shining straight down on vertices at the origin facing up.
    BaLightSource s{};
    BaLightSourceInitDirectional(&s);
    const float colour[3] = {1.0f, 1.0f, 1.0f};
    s.methods->SetColour(&s, colour);
    s.methods->SetIntensity(&s, 0.5f);
    // Shining along -y makes L (0, 1, 0). For a normal that faces up, the reflected vector is (0,
    // 1, 0) too, so each case's result depends on the eye alone.
    const BaMatrix shine = placed({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0});
    s.matrix = &shine;

    struct Case {
        BaVector eye;
        BaVector normal;
        bool highlight;
    };
    // With the normal facing up, R . E / |E| is 5 / 5 = 1, then 0, then -1, then 0 / 0. In the
    // last case N . L is -1, and the vertex is skipped before the highlight is worked out.
    const Case cases[] = {
        {{0, 5, 0}, {0, 1, 0}, true},    // reflected straight into the eye
        {{5, 0, 0}, {0, 1, 0}, false},   // at right angles
        {{0, -5, 0}, {0, 1, 0}, false},  // below the surface
        {{0, 0, 0}, {0, 1, 0}, false},   // the eye on the vertex
        {{0, 5, 0}, {0, -1, 0}, false},  // facing away: no light at all
    };
    for (const Case& k : cases) {
        Batch b({at(0, 0, 0, k.normal)});
        // Times the intensity 0.5 this gives 0.5, 0.25 and 0 for a full highlight. The zero in
        // blue lets that channel be compared exactly.
        b.values.specular[0] = 1.0f;
        b.values.specular[1] = 0.5f;
        b.values.specular[2] = 0.0f;
        b.transform.cameraPosition = k.eye;
        _baLightDirectionalColourSpecular(&b.context, &s);
        const BaLightAccumulator& a = b.acc[0];
        // Diffuse light depends on the normal and not on the eye, so it is expected in the cases
        // without a highlight as well.
        const float lit = k.normal.y > 0 ? 1.0f : 0.0f;
        EXPECT_NEAR(a.red, 0.25f * lit, 1e-6f);  // diffuse 0.5 x 0.5
        // 1 to the power 5 through the fast power: within its table
        // precision, about 0.35 % at this power.
        EXPECT_NEAR(a.specularRed, k.highlight ? 0.5f : 0.0f, 0.5f * 0.004f) << k.eye.x << k.eye.y << k.eye.z;
        EXPECT_NEAR(a.specularGreen, k.highlight ? 0.25f : 0.0f, 0.25f * 0.004f);
        EXPECT_EQ(a.specularBlue, 0.0f);
        EXPECT_FALSE(std::isnan(a.specularRed));
    }
}

// ---------------------------------------------------------------- lights in worlds

struct LightTest : worldtest::WorldFixture {
    void SetUp() override {
        // The base fixture goes first; the source is a plain member and needs only its tables and
        // radii set.
        WorldFixture::SetUp();
        BaLightSourceInitPoint(&source);
    }
    void TearDown() override {
        // Lights go before frames, because destroying a light detaches it from its frame, and both
        // go before the fixture they were made in.
        for (BaLight* l : lights) BaLightDestroy(l);
        for (BaFrame* f : frames) BaFrameDestroy(f);
        WorldFixture::TearDown();
    }

    // Makes a light on a frame of its own but leaves it out of any world; the tests add it
    // themselves. All the lights share the one source.
    BaLight* lightAt(BaVector position, float radius, uint8_t kind = 0) {
        BaLight* l = BaLightCreate(&source);
        EXPECT_NE(l, nullptr);
        lights.push_back(l);
        BaFrame* f = frameAt(position);
        frames.push_back(f);
        // Set before the light enters a world, since BaWorldAddLight picks the list by kind.
        BaLightSetKind(l, kind);
        BaLightSetFrame(l, f);
        l->radius = radius;
        return l;
    }

    // The sectors the light is linked into, by name, sorted.
    std::string linked(BaLight* l) {
        std::string names;
        for (BaLink* k = l->sectorLinks.next; k != &l->sectorLinks; k = k->next) {
            const BaWorldSector* s = BaLightLinkFromLightList(k)->sector;
            names += s == a ? "A" : s == b ? "B" : s == c ? "C" : "?";
        }
        // The order of the links depends on the order in which the sectors were visited, which the
        // tests don't rely on.
        std::sort(names.begin(), names.end());
        return names;
    }

    BaLightSource source{};
    // Destroyed in TearDown. A light that a test destroys, or that goes with the device, must be
    // taken out first.
    std::vector<BaLight*> lights;
    std::vector<BaFrame*> frames;
};

TEST_F(LightTest, CreationDefaults) {
    BaLight* l = BaLightCreate(&source);
    ASSERT_NE(l, nullptr);
    // Recorded before the checks, so that the teardown frees it whatever they find.
    lights.push_back(l);
    EXPECT_EQ(l->object.type, baOBJECTLIGHT);
    EXPECT_EQ(BaLightGetKind(l), 0);
    EXPECT_EQ(BaLightGetFlags(l), 0);
    EXPECT_EQ(l->object.privateFlags, 0);
    EXPECT_EQ(l->object.userData, nullptr);
    EXPECT_EQ(BaLightGetFrame(l), nullptr);
    EXPECT_EQ(l->object.world, nullptr);
    EXPECT_EQ(BaLightGetSource(l), &source);
    EXPECT_EQ(listLength(&l->sectorLinks), 0);
    EXPECT_EQ(BaLightCreate(nullptr), nullptr);
}

TEST_F(LightTest, LinkedIntoTheSectorsItsRadiusReaches) {
    // x < 200: (y < 150: A, else B), else C; the origin is 0.
    BaWorld* w = threeSectorWorld();
    struct Case {
        BaVector position;
        float radius;
        std::string sectors;
    };
    // A box spans a boundary when position - radius and position + radius lie on either side of
    // it. {150, 140, 150} with 20 covers y 120 to 160 but x only up to 170, hence A and B. {195,
    // 145, 200} with 10 covers x 185 to 205 and y 135 to 155, hence all three. The first reaches x
    // = -1 and gets no links.
    const Case cases[] = {
        {{1, 5, 5}, 2, ""},             // reaching below the origin
        {{150, 140, 150}, 20, "AB"},
        {{250, 200, 200}, 10, "C"},
        {{195, 200, 200}, 10, "BC"},
        {{195, 145, 200}, 10, "ABC"},
        {{100, 100, 100}, 0, "A"},
    };
    for (const Case& k : cases) {
        BaLight* l = lightAt(k.position, k.radius);
        ASSERT_EQ(BaWorldAddLight(w, l), 1);
        // Adding only queues the frame; the links appear in this update.
        BaFrameUpdateDirty();
        EXPECT_EQ(linked(l), k.sectors) << k.position.x << ", " << k.position.y << ", " << k.position.z;
    }
    // All the lights stay in the world, so the sectors' lists add up over the cases: A is in the
    // second, fifth and sixth, B in the second, fourth and fifth, C in the third, fourth and
    // fifth.
    EXPECT_EQ(listLength(&a->lights), 3);
    EXPECT_EQ(listLength(&b->lights), 3);
    EXPECT_EQ(listLength(&c->lights), 3);

    // Moved, it is relinked at the next update.
    BaLight* l = lights[1];
    // This light has radius 20, so at x = 250 it reaches down to 230 and stays clear of the
    // boundary at 200.
    BaFrameGetMatrix(BaLightGetFrame(l))->pos = {250, 250, 250};
    EXPECT_EQ(linked(l), "AB") << "not before the update";
    BaFrameUpdateDirty();
    EXPECT_EQ(linked(l), "C");
}

TEST_F(LightTest, WorldListsByKind) {
    BaWorld* w = threeSectorWorld();
    BaLight* local = lightAt({150, 100, 100}, 1, baLIGHTKINDLOCAL);
    // The light exists but has not been added, so both lists are still empty.
    EXPECT_EQ(BaWorldGetFirstLight(w), nullptr);
    ASSERT_EQ(BaWorldAddLight(w, local), 1);
    EXPECT_EQ(BaWorldGetFirstLight(w), local) << "only a local light";
    EXPECT_EQ(local->object.world, w);
    EXPECT_EQ(listLength(&w->localLights), 1);

    BaLight* global = lightAt({150, 100, 100}, 1, 1);
    ASSERT_EQ(BaWorldAddLight(w, global), 1);
    // The global list is looked at first, even though the local light was there earlier.
    EXPECT_EQ(BaWorldGetFirstLight(w), global);
    EXPECT_EQ(listLength(&w->globalLights), 1);

    EXPECT_EQ(BaWorldAddLight(w, global), 0) << "already in a world";
    BaLight* frameless = BaLightCreate(&source);
    lights.push_back(frameless);
    // Refused because adding has to queue the light's frame; the world must stay null afterwards.
    EXPECT_EQ(BaWorldAddLight(w, frameless), 0);
    EXPECT_EQ(frameless->object.world, nullptr);
}

TEST_F(LightTest, RemovedAndDestroyedLightsLeaveNothingBehind) {
    BaWorld* w = threeSectorWorld();
    BaLight* l = lightAt({195, 145, 200}, 10);
    BaWorldAddLight(w, l);
    BaFrameUpdateDirty();
    ASSERT_EQ(linked(l), "ABC");
    // Switched on by hand, so that the check after the removal shows a change and not merely the
    // initial 0.
    BaPipelineAddLightSource(&source);

    ASSERT_EQ(BaWorldRemoveLight(l), 1);
    EXPECT_EQ(source.active, 0u) << "switched off in the pipeline";
    EXPECT_EQ(l->object.world, nullptr);
    EXPECT_EQ(linked(l), "");
    // Each link sits in two lists, so the sectors' side is checked as well as the light's.
    EXPECT_EQ(listLength(&a->lights) + listLength(&b->lights) + listLength(&c->lights), 0);
    EXPECT_EQ(listLength(&w->globalLights), 0);
    // The light still hangs on its frame and the update still reaches it, but BaLightLinkSectors
    // stops when it finds no world.
    BaFrameMarkDirty(BaLightGetFrame(l));
    BaFrameUpdateDirty();
    EXPECT_EQ(linked(l), "") << "out of the world it is not relinked";

    // Destroying a light still in its world takes it out first.
    BaWorldAddLight(w, l);
    BaFrameUpdateDirty();
    // Fetched now, because the light can't be asked once it has been destroyed.
    BaFrame* f = BaLightGetFrame(l);
    // Otherwise the teardown would destroy the same light a second time.
    lights.clear();
    EXPECT_EQ(BaLightDestroy(l), 1);
    EXPECT_EQ(listLength(&w->globalLights), 0);
    EXPECT_EQ(listLength(&a->lights) + listLength(&b->lights) + listLength(&c->lights), 0);
    EXPECT_EQ(BaFrameGetFirstObject(f), nullptr);
    // Both records are back: the light itself and the three links it had.
    EXPECT_EQ(worldtest::inUse(_bagLightPool), 0);
    EXPECT_EQ(worldtest::inUse(_bagLightLinkPool), 0);
}

TEST_F(LightTest, DeviceCloseTakesLiveLightsAndCamerasOut) {
    BaWorld* w = threeSectorWorld();
    BaLight* l = lightAt({195, 145, 200}, 10);
    BaWorldAddLight(w, l);
    // Not handed to the teardown: like the light, the camera is still alive when the device
    // closes.
    BaCamera* camera = BaCameraCreate();
    ASSERT_NE(camera, nullptr);
    BaFrame* cameraFrame = frameAt({150, 150, 150});
    frames.push_back(cameraFrame);
    BaCameraSetFrame(camera, cameraFrame);
    BaWorldAddCamera(w, camera);
    BaFrameUpdateDirty();
    ASSERT_EQ(linked(l), "ABC");

    lights.clear();  // they go with the device
    ASSERT_EQ(BaDeviceClose(open), 1);
    open = nullptr;
    // The sectors and the world can still be read after the close, so links left pointing into the
    // destroyed pools would be found here.
    EXPECT_EQ(listLength(&a->lights) + listLength(&b->lights) + listLength(&c->lights), 0);
    EXPECT_EQ(listLength(&w->globalLights), 0);
    // The first recorded frame is the one lightAt made for the light.
    EXPECT_EQ(BaFrameGetFirstObject(frames[0]), nullptr);
    EXPECT_EQ(BaFrameGetFirstObject(cameraFrame), nullptr);
    // Updating a frame that carried a camera shows that no object of the closed device is still
    // visited through it.
    BaFrameMarkDirty(cameraFrame);
    EXPECT_EQ(BaFrameUpdateDirty(), 1);
}

}  // namespace
