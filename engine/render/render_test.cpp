/*
 * Checks the render objects from two sides: who holds references and when memory goes back, and
 * what an applied material leaves on the device and in the pipeline. The object tests put a
 * counting memory table in place first, then create, link and release objects and compare the
 * number of live blocks. The apply tests run on the pipeline fixture: they set a material's fields
 * directly, clear the recording device, apply, and compare the recorded render states and pipeline
 * selectors. Every created object starts with one reference, which the test must release itself or
 * leave to the fixture's list, but not both.
 */
#include "engine/render/render.h"

#include "engine/core/device.h"
#include "engine/pipeline/testing/pipeline_testing.h"
#include "engine/render/colourstream.h"
#include "engine/render/testing/counting_memory.h"
#include "engine/textures/textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::CountingMemory;
using kvtest::PipelineFixture;

// The size must be that of the record the constructor fills. Creation only checks that the header
// fits, so a smaller size would let the constructor write past its block.
BaInterface* createStd() { return BaInterfaceCreate(BaStdRenderMaterialInit, sizeof(BaStdRenderMaterial)); }
BaInterface* createPair() { return BaInterfaceCreate(BaPairRenderMaterialInit, sizeof(BaPairRenderMaterial)); }
BaInterface* createCallback() {
    return BaInterfaceCreate(BaCallbackRenderMaterialInit, sizeof(BaCallbackRenderMaterial));
}
BaInterface* createStream() { return BaInterfaceCreate(BaIntensityStreamInit, sizeof(BaColourStream)); }

// Works because the header is the first member all the way down, so both pointers have the same
// address. No id is checked: pass standard materials only.
BaStdRenderMaterial* stdOf(BaInterface* object) { return reinterpret_cast<BaStdRenderMaterial*>(object); }

// The render states set on the device, in order.
std::vector<std::pair<int32_t, intptr_t>> statesSet(const kvtest::RecordingDevice& device) {
    std::vector<std::pair<int32_t, intptr_t>> out;
    // Keeps the state number and its value and drops every other kind of call, so tests can
    // compare whole sequences without listing unrelated device traffic.
    for (const kvtest::DeviceCall& call : device.calls())
        if (call.kind == CallKind::RenderStateSet) out.emplace_back(call.code, call.c);
    return out;
}

// ------------------------------------------------------------ objects

TEST(RenderInterfaceTest, EachClassAnswersItsOwnIdAndItsAncestorsOnly) {
    struct Case {
        const char* name;
        BaInterface* (*create)();
        bool answers[5];  // ids 0, 256, 257, 258, 259
    };
    const Case cases[] = {
        {"standard", createStd, {true, true, true, false, false}},
        {"pair", createPair, {true, true, false, true, false}},
        {"callback", createCallback, {true, true, false, false, true}},
    };
    const int32_t ids[5] = {baINTERFACEBASE, baINTERFACERENDERMATERIAL, baINTERFACESTDRENDERMATERIAL,
                            baINTERFACEPAIRRENDERMATERIAL, baINTERFACECALLBACKRENDERMATERIAL};
    for (const Case& c : cases) {
        BaInterface* object = c.create();
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->owned, 1) << c.name;
        for (int i = 0; i < 5; ++i) {
            // A non-null start value, so that a refused query has to write null itself to pass.
            BaInterface* out = reinterpret_cast<BaInterface*>(1);
            const int answered = BaInterfaceQueryInterface(object, ids[i], &out);
            EXPECT_EQ(answered, c.answers[i] ? 1 : 0) << c.name << " id " << ids[i];
            EXPECT_EQ(out, c.answers[i] ? object : nullptr) << c.name << " id " << ids[i];
            // Only id 0 hands out a counted reference.
            EXPECT_EQ(object->referenceCount, (i == 0 && c.answers[0]) ? 2 : 1) << c.name << " id " << ids[i];
            // Gives back the reference that id 0 added. The count is 1 again for the remaining
            // ids, and the last release below can reach 0.
            if (i == 0) BaInterfaceRelease(object);
        }
        EXPECT_EQ(BaInterfaceRelease(object), 0) << c.name;
    }
}

TEST(RenderInterfaceTest, CreateFreesItsBlockWhenTheConstructorFails) {
    CountingMemory memory;
    // This constructor fails without touching the block, so only the create routine can give the
    // memory back.
    EXPECT_EQ(BaInterfaceCreate([](BaInterface*, int) { return 0; }, sizeof(BaInterface)), nullptr);
    EXPECT_EQ(memory.live(), 0u);
    EXPECT_EQ(BaInterfaceCreate(BaStdRenderMaterialInit, 4), nullptr) << "too small for the header";
    // From here the next allocation fails, which must come out as null and not reach the
    // constructor.
    memory.failAfter(0);
    EXPECT_EQ(createStd(), nullptr);
}

// With owned 0 the count still falls to 0, but the memory belongs to whoever embeds the object.
// Here that is the stack, so a free would be an error.
TEST(RenderInterfaceTest, AnEmbeddedObjectIsNeverFreed) {
    CountingMemory memory;
    BaStdRenderMaterial local;
    ASSERT_EQ(BaStdRenderMaterialInit(&local.material.object, 0), 1);
    EXPECT_EQ(local.material.object.owned, 0);
    EXPECT_EQ(BaInterfaceRelease(&local.material.object), 0);
    EXPECT_EQ(memory.allocations(), 0);
}

// Create, link and release as a node builder and a node do it: every
// object goes back to the memory table once the last holder lets go.
TEST(RenderInterfaceTest, ReferencesThroughPairsAndLinksLeaveNothingBehind) {
    CountingMemory memory;
    BaInterface* first = createStd();
    BaInterface* second = createStd();
    BaInterface* stream = createStream();
    BaInterface* pair = createPair();
    BaInterface* callback = createCallback();
    ASSERT_TRUE(first && second && stream && pair && callback);
    // One block for each of the five objects. The later counts are worked out from this number.
    ASSERT_EQ(memory.live(), 5u);

    // The pair holds one reference to each inner object.
    BaPairRenderMaterialSetB(pair, first);
    BaPairRenderMaterialSetA(pair, stream);
    // One reference from creation and one from the pair.
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(stream->referenceCount, 2);
    // Setting the object already held keeps it alive and its count.
    BaPairRenderMaterialSetB(pair, first);
    // The setter adds the new reference before it releases the old one, so the count runs 2, 3, 2.
    // In the opposite order, an object held only by the pair would be freed while being set again.
    EXPECT_EQ(first->referenceCount, 2);
    // A getter hands the caller a reference of its own.
    BaInterface* got = BaPairRenderMaterialGetA(pair);
    EXPECT_EQ(got, stream);
    EXPECT_EQ(stream->referenceCount, 3);
    BaInterfaceRelease(got);

    // The callback holds its argument.
    ASSERT_EQ(BaCallbackRenderMaterialLink(callback, first, second), 1);
    EXPECT_EQ(BaCallbackRenderMaterialGetArgument(callback), second);
    // Only the argument gains a reference. The previous material is just consulted for the
    // routine, so `first` stays at its two.
    EXPECT_EQ(second->referenceCount, 2);
    EXPECT_EQ(second->referenceCount, 2) << "GetArgument adds no reference";

    // The builder lets go of its own references.
    BaInterfaceRelease(first);
    BaInterfaceRelease(second);
    BaInterfaceRelease(stream);
    // Each of the three now has exactly one reference left: `first` and `stream` from the pair,
    // `second` from the callback.
    EXPECT_EQ(memory.live(), 5u) << "the pair and the callback keep their objects";

    // The node goes: its group materials are released.
    EXPECT_EQ(BaInterfaceRelease(pair), 0);
    // Three blocks go at once, the pair and its two inner objects: 5 - 3 = 2, leaving the callback
    // and `second`.
    EXPECT_EQ(memory.live(), 2u) << "the pair took its standard material and its stream with it";
    EXPECT_EQ(BaInterfaceRelease(callback), 0);
    EXPECT_EQ(memory.live(), 0u) << "the callback released its argument";
}

TEST(RenderInterfaceTest, LinkingAgainReleasesTheOldArgument) {
    CountingMemory memory;
    BaInterface* a = createStd();
    BaInterface* b = createStd();
    BaInterface* c = createStd();
    BaInterface* callback = createCallback();
    ASSERT_EQ(BaCallbackRenderMaterialLink(callback, a, b), 1);
    ASSERT_EQ(BaCallbackRenderMaterialLink(callback, a, c), 1);
    // The second link dropped the callback's reference to `b`, leaving the one from creation,
    // while `c` now has both.
    EXPECT_EQ(b->referenceCount, 1);
    EXPECT_EQ(c->referenceCount, 2);
    BaInterfaceRelease(callback);
    BaInterfaceRelease(a);
    BaInterfaceRelease(b);
    BaInterfaceRelease(c);
    EXPECT_EQ(memory.live(), 0u);
}

TEST(RenderInterfaceTest, StandardMaterialDefaultsAndAccessors) {
    BaInterface* m = createStd();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(BaStdRenderMaterialGetShade(m), baSHADEMODEFLAT);
    EXPECT_EQ(stdOf(m)->opacity, 255);
    EXPECT_EQ(stdOf(m)->lightingFlags, 0);
    EXPECT_EQ(BaStdRenderMaterialGetMode(m), 4);
    EXPECT_EQ(BaStdRenderMaterialGetTexture(m), nullptr);
    float values[12];
    BaStdRenderMaterialGetLighting(m, values);
    const float defaults[12] = {1, 1, 1, 0.5f, 0, 0, 1, 1, 1, 5, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(values[i], defaults[i]) << i;

    // Opacity: the low byte of the fraction x 255 rounded down.
    const std::pair<float, int> opacities[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {0.999f, 254}};
    // Traced: 0.5 x 255 = 127.5 gives 127, and 0.999 x 255 = 254.745 gives 254. Only a fraction of
    // 1 reaches 255, the value that counts as opaque.
    for (const auto& [fraction, byte] : opacities) {
        BaStdRenderMaterialSetOpacity(m, fraction);
        EXPECT_EQ(stdOf(m)->opacity, byte) << fraction;
        // Reading back is not exact: 0.5 is stored as 127 and returns 127 / 255, about 0.498.
        EXPECT_FLOAT_EQ(BaStdRenderMaterialGetOpacity(m), float(byte) / 255.0f) << fraction;
    }
    const float set[12] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 2.0f, 3.0f, 4.0f};
    BaStdRenderMaterialSetLighting(m, set);
    BaStdRenderMaterialGetLighting(m, values);
    // Compared as bytes, since the twelve values are to be copied unchanged, without clamping or
    // scaling.
    EXPECT_EQ(std::memcmp(values, set, sizeof set), 0);
    // Ties the flat array to the named fields: the power is value 9, set to 2 above.
    EXPECT_EQ(stdOf(m)->lighting.specularPower, 2.0f);
    BaInterfaceRelease(m);
}

TEST(RenderInterfaceTest, IntensityStreamFreesOnlyDataItOwns) {
    CountingMemory memory;
    BaInterface* stream = createStream();
    ASSERT_NE(stream, nullptr);
    BaInterface* out = nullptr;
    // These ids are not 0, so the answers add no reference and `out` needs no release.
    EXPECT_EQ(BaInterfaceQueryInterface(stream, baINTERFACEINTENSITYSTREAM, &out), 1);
    EXPECT_EQ(BaInterfaceQueryInterface(stream, baINTERFACECOLOURSTREAM, &out), 1);
    EXPECT_EQ(BaInterfaceQueryInterface(stream, baINTERFACERGBASTREAM, &out), 0);

    // Allocated from the same memory table that the stream frees owned data through, so the live
    // count shows whether it was freed.
    auto* owned = static_cast<uint8_t*>(BaMemoryAllocate(8));
    BaColourStreamSetData(stream, owned, 8, 1);
    // Moved by hand, so that the reset to 0 further down can be seen.
    reinterpret_cast<BaColourStream*>(stream)->cursor = 5;
    uint8_t borrowed[4] = {};
    // Replacing owned data frees it; the cursor starts again.
    BaColourStreamSetData(stream, borrowed, 4, 0);
    // Only the stream's own block is left: the 8 owned bytes are gone, and the borrowed array is
    // on the stack.
    EXPECT_EQ(memory.live(), 1u);
    void* data = nullptr;
    int32_t count = 0;
    // Neither 0 nor 1, so the getter must really write the flag.
    uint8_t isOwned = 9;
    BaColourStreamGetData(stream, &data, &count, &isOwned);
    EXPECT_EQ(data, borrowed);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(isOwned, 0);
    EXPECT_EQ(reinterpret_cast<BaColourStream*>(stream)->cursor, 0);

    BaColourStreamSetData(stream, BaMemoryAllocate(3), 3, 1);
    BaInterfaceRelease(stream);
    EXPECT_EQ(memory.live(), 0u) << "the owned data goes with the stream";
}

// ------------------------------------------------------------ apply

class RenderMaterialApplyTest : public PipelineFixture {
protected:
    void TearDown() override {
        // Releases the creation references before the fixture's own teardown, because the last
        // release of an applied material can still hand the pipeline a copy of its lighting
        // values. The order within the list does not matter, since pairs and callbacks hold
        // references of their own.
        for (BaInterface* m : made) BaInterfaceRelease(m);
        PipelineFixture::TearDown();
    }
    // The returned material belongs to the list. A test that releases it as well would drop a
    // reference too many.
    BaInterface* make() {
        BaInterface* m = createStd();
        made.push_back(m);
        return m;
    }
    uint8_t selector(int which) const { return _baPipelineGetSelectors()[which]; }

    std::vector<BaInterface*> made;
    // Only the addresses of these two are used, as distinct raster values to recognise in render
    // state 1.
    int rasterA = 0;
    int rasterB = 0;
    // Materials do not count their texture, so the textures have to outlive them. As fixture
    // members they last until after TearDown.
    BaTexture textureA{};
    BaTexture textureB{};
};

// One case per material state: the render states the device sees, in
// order, and the pipeline modes the apply leaves.
TEST_F(RenderMaterialApplyTest, FullApplySetsEveryStateTheMaterialDependsOn) {
    textureA.raster = reinterpret_cast<BaRaster*>(&rasterA);
    const intptr_t raster = reinterpret_cast<intptr_t>(&rasterA);
    struct Case {
        const char* name;
        uint8_t shade, opacity, flags;
        bool textured;
        std::vector<std::pair<int32_t, intptr_t>> states;
        bool vertexAlphaBlend;  // state 42
        // The bits are the other way round from the material's flags: flag 1 (coloured) gives
        // selector 2, and flag 2 (specular) gives selector 1. Both together give 3 on either side.
        uint8_t lighting;       // lighting selector: 1 specular, 2 coloured
        bool textures;          // colour selector bit 8
    };
    // Traced for the coloured specular textured case: opacity 200 is below 255, so state 42 is 1;
    // flag 2 puts state 29 at 1; shade 2 goes to state 9; the raster goes to state 1. Coloured
    // lighting shows in no render state, only in the selector.
    const Case cases[] = {
        {"opaque flat untextured", 1, 255, 0, false, {{42, 0}, {29, 0}, {9, 1}, {1, 0}}, false, 0, false},
        {"translucent", 1, 128, 0, false, {{42, 1}, {29, 0}, {9, 1}, {1, 0}}, true, 0, false},
        {"coloured", 2, 255, 1, false, {{42, 0}, {29, 0}, {9, 2}, {1, 0}}, false, 2, false},
        {"specular", 2, 255, 2, false, {{42, 0}, {29, 1}, {9, 2}, {1, 0}}, false, 1, false},
        {"coloured specular textured", 2, 200, 3, true, {{42, 1}, {29, 1}, {9, 2}, {1, raster}}, true, 3, true},
        {"textured flat", 1, 255, 0, true, {{42, 0}, {29, 0}, {9, 1}, {1, raster}}, false, 0, true},
    };
    for (const Case& c : cases) {
        BaInterface* m = make();
        stdOf(m)->shade = c.shade;
        stdOf(m)->opacity = c.opacity;
        stdOf(m)->lightingFlags = c.flags;
        stdOf(m)->texture = c.textured ? &textureA : nullptr;
        device.clear();
        BaRenderMaterialApply(m);
        // The order counts too, and so do states that keep their value: the translucent case
        // expects 29, 9 and 1 again although the case before it left them the same.
        EXPECT_EQ(statesSet(device), c.states) << c.name;
        EXPECT_EQ(device.renderState(baRENDERSTATEVERTEXALPHA), c.vertexAlphaBlend ? 1 : 0) << c.name;
        // Compares addresses: the pipeline points at the material's own values, so later changes
        // to them are seen without another apply.
        EXPECT_EQ(BaPipelineGetLightingValues(), &stdOf(m)->lighting) << c.name;
        // The constant alpha is the top byte of the constant colour.
        EXPECT_EQ(BaPipelineGetContext()->constantColour >> 24, c.opacity) << c.name;
        EXPECT_EQ(selector(baPIPELINELIGHTING), c.lighting) << c.name;
        EXPECT_EQ((selector(baPIPELINECOLOUR) & 8) != 0, c.textures) << c.name;
        EXPECT_EQ(selector(baPIPELINEFOG) & 1, 0) << c.name << ": constant alpha, not the vertices'";
    }
}

TEST_F(RenderMaterialApplyTest, ApplyReselectsTheLightingSubSlots) {
    BaInterface* m = make();
    stdOf(m)->lightingFlags = baSTDMATERIALCOLOUREDLIGHTING;
    BaPipelineContext* context = BaPipelineGetContext();
    context->ambientFill = _baPipelineStageNone;  // as a colour stream leaves it
    context->lightWalk = _baPipelineStageNone;
    BaRenderMaterialApply(m);
    // Without the re-selection, the empty stages left by a colour stream would stay in force for
    // the materials applied after it.
    EXPECT_NE(context->ambientFill, _baPipelineStageNone);
    EXPECT_NE(context->lightWalk, _baPipelineStageNone);
}

TEST_F(RenderMaterialApplyTest, PartialApplySwitchesOnlyLightingValuesAndTexture) {
    textureB.raster = reinterpret_cast<BaRaster*>(&rasterB);
    BaInterface* m = make();
    // Opacity and flags differ from the defaults, so a routine that did the full apply would show
    // up in the extra render states and the lighting selector.
    stdOf(m)->opacity = 100;
    stdOf(m)->lightingFlags = 3;
    stdOf(m)->texture = &textureB;
    device.clear();
    const uint8_t lightingBefore = selector(baPIPELINELIGHTING);
    _baStdRenderMaterialApplyPartial(m);
    EXPECT_EQ(statesSet(device),
              (std::vector<std::pair<int32_t, intptr_t>>{{1, reinterpret_cast<intptr_t>(&rasterB)}}));
    EXPECT_EQ(BaPipelineGetLightingValues(), &stdOf(m)->lighting);
    EXPECT_EQ(selector(baPIPELINELIGHTING), lightingBefore) << "lighting modes untouched";
    EXPECT_NE(selector(baPIPELINECOLOUR) & 8, 0) << "textures on";
}

TEST_F(RenderMaterialApplyTest, LinkChoosesPartialOnlyAfterAnEqualState) {
    textureA.raster = reinterpret_cast<BaRaster*>(&rasterA);
    textureB.raster = reinterpret_cast<BaRaster*>(&rasterB);
    struct Case {
        const char* name;
        void (*change)(BaStdRenderMaterial* next);
        BaInterfaceApplyFunction expected;
    };
    // `previous` keeps its defaults (shade 1, opacity 255, flags 0, mode 4), so each of the last
    // four changes makes exactly one compared field differ. The textures differ in every case and
    // never prevent the partial routine.
    const Case cases[] = {
        {"texture only", [](BaStdRenderMaterial* n) { n->texture = nullptr; }, _baStdRenderMaterialApplyPartial},
        {"lighting values only", [](BaStdRenderMaterial* n) { n->lighting.diffuse[0] = 0.9f; },
         _baStdRenderMaterialApplyPartial},
        {"opacity", [](BaStdRenderMaterial* n) { n->opacity = 128; }, _baStdRenderMaterialApply},
        {"shade", [](BaStdRenderMaterial* n) { n->shade = 2; }, _baStdRenderMaterialApply},
        {"lighting flags", [](BaStdRenderMaterial* n) { n->lightingFlags = 2; }, _baStdRenderMaterialApply},
        {"mode", [](BaStdRenderMaterial* n) { n->mode = 5; }, _baStdRenderMaterialApply},
    };
    for (const Case& c : cases) {
        BaInterface* previous = make();
        BaInterface* next = make();
        stdOf(previous)->texture = &textureA;
        stdOf(next)->texture = &textureB;
        // Runs after both textures are set, so the first case can replace the texture with null.
        c.change(stdOf(next));
        BaInterface* callback = createCallback();
        made.push_back(callback);
        ASSERT_EQ(BaCallbackRenderMaterialLink(callback, previous, next), 1) << c.name;
        // The routine comes from `previous`, asked about `next`, but it will run on `next`, the
        // argument.
        EXPECT_EQ(reinterpret_cast<BaCallbackRenderMaterial*>(callback)->apply, c.expected) << c.name;
        EXPECT_EQ(BaCallbackRenderMaterialGetArgument(callback), next) << c.name;

        // Applying the callback applies the next material.
        device.clear();
        BaRenderMaterialApply(callback);
        EXPECT_EQ(BaPipelineGetLightingValues(), &stdOf(next)->lighting) << c.name;
        EXPECT_EQ(device.renderState(baRENDERSTATETEXTURERASTER),
                  stdOf(next)->texture ? reinterpret_cast<intptr_t>(&rasterB) : 0)
            << c.name;
        // The full apply sets states 42, 29, 9 and 1; the partial one sets only state 1.
        EXPECT_EQ(statesSet(device).size(), c.expected == _baStdRenderMaterialApply ? 4u : 1u) << c.name;
    }
}

TEST_F(RenderMaterialApplyTest, LinkFailsWithAnythingButTwoStandardMaterials) {
    BaInterface* material = make();
    BaInterface* pair = createPair();
    BaInterface* other = createCallback();
    made.push_back(pair);
    made.push_back(other);
    BaInterface* callback = createCallback();
    made.push_back(callback);
    // Each link has at least one side that chooses no routine: pairs and callbacks give null for
    // anything, and a standard material gives null when the other is not one too. One null is
    // enough to fail the link.
    const std::pair<BaInterface*, BaInterface*> links[] = {
        {material, pair}, {pair, material}, {material, other}, {other, material}, {material, nullptr}};
    for (const auto& [previous, next] : links) {
        EXPECT_EQ(BaCallbackRenderMaterialLink(callback, previous, next), 0);
        EXPECT_EQ(BaCallbackRenderMaterialGetArgument(callback), nullptr);
    }
    // A failed link must not leave a reference behind, or the object would outlive its holders.
    EXPECT_EQ(pair->referenceCount, 1);
    EXPECT_EQ(material->referenceCount, 1);
    EXPECT_EQ(BaRenderMaterialChooseApply(pair, material), nullptr);
    // An unlinked callback applies nothing.
    device.clear();
    BaRenderMaterialApply(callback);
    EXPECT_TRUE(device.calls().empty());
}

TEST_F(RenderMaterialApplyTest, PairAppliesBThenA) {
    textureA.raster = reinterpret_cast<BaRaster*>(&rasterA);
    textureB.raster = reinterpret_cast<BaRaster*>(&rasterB);
    BaInterface* a = make();
    BaInterface* b = make();
    stdOf(a)->texture = &textureA;
    stdOf(b)->texture = &textureB;
    BaInterface* pair = createPair();
    made.push_back(pair);
    // A is set before B, so the order seen below comes from the apply and not from the order of
    // the setters. Two standard materials are used because each leaves its raster in the record.
    BaPairRenderMaterialSetA(pair, a);
    BaPairRenderMaterialSetB(pair, b);
    device.clear();
    BaRenderMaterialApply(pair);
    std::vector<intptr_t> rasters;
    for (const auto& [state, value] : statesSet(device))
        if (state == baRENDERSTATETEXTURERASTER) rasters.push_back(value);
    EXPECT_EQ(rasters,
              (std::vector<intptr_t>{reinterpret_cast<intptr_t>(&rasterB), reinterpret_cast<intptr_t>(&rasterA)}));

    // A stream as A is activated after the material and leaves the
    // material's texture in place.
    BaInterface* stream = createStream();
    // Replaces `a`, which lives on through the list's reference. In real use the stream has to
    // come second: a full apply re-selects the lighting sub-slots and would undo what the stream
    // had set there.
    BaPairRenderMaterialSetA(pair, stream);
    BaInterfaceRelease(stream);
    device.clear();
    BaRenderMaterialApply(pair);
    EXPECT_EQ(device.renderState(baRENDERSTATETEXTURERASTER), reinterpret_cast<intptr_t>(&rasterB));
}

// The pipeline reads the lighting values of the material applied last; a
// material released after its apply leaves a copy in their place.
TEST_F(RenderMaterialApplyTest, ReleasedMaterialLeavesThePipelineACopyOfItsValues) {
    // Created directly and not through the fixture's list, because this test drops the last
    // reference itself.
    BaInterface* m = createStd();
    stdOf(m)->lighting.diffuse[1] = 0.75f;
    BaRenderMaterialApply(m);
    BaInterfaceAddRef(m);
    // The count goes from 2 to 1, so the material lives and the pipeline must keep reading the
    // original.
    BaInterfaceRelease(m);
    EXPECT_EQ(BaPipelineGetLightingValues(), &stdOf(m)->lighting) << "still referenced";
    BaInterfaceRelease(m);
    // `m` is gone from here on, so the values are checked against constants and not through the
    // material.
    const BaLightingValues* values = BaPipelineGetLightingValues();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->diffuse[1], 0.75f);
    // The untouched default comes along as well, not just the changed value.
    EXPECT_EQ(values->specularPower, 5.0f);
}

// ------------------------------------------------------------ colour

TEST(RenderMaterialColourTest, ColourGoesToStandardMaterialsDirectOrLinked) {
    BaInterface* first = createStd();
    BaInterface* second = createStd();
    BaInterface* callback = createCallback();
    BaInterface* pair = createPair();
    ASSERT_EQ(BaCallbackRenderMaterialLink(callback, first, second), 1);
    stdOf(first)->lightingFlags = 2;
    stdOf(second)->lightingFlags = 3;

    const float orange[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_EQ(_baRenderMaterialSetColour(first, orange), 1);
    // Reaches `second`, the callback's argument, so the loop below finds the colour in both
    // materials.
    EXPECT_EQ(_baRenderMaterialSetColour(callback, orange), 1);
    for (BaInterface* m : {first, second}) {
        EXPECT_EQ(stdOf(m)->lighting.specular[0], 1.0f);
        EXPECT_EQ(stdOf(m)->lighting.specular[1], 0.5f);
        EXPECT_EQ(stdOf(m)->lighting.specular[2], 0.0f);
        EXPECT_EQ(stdOf(m)->lighting.diffuse[0], 0.5f) << "other values kept";
        EXPECT_NE(stdOf(m)->lightingFlags, 0);
    }
    EXPECT_EQ(_baRenderMaterialSetColour(pair, orange), 0) << "a pair is not coloured";

    // Minus zero equals zero as a float but has different bits, so a bytewise test for black would
    // miss it.
    const float black[3] = {0.0f, -0.0f, 0.0f};
    EXPECT_EQ(_baRenderMaterialSetColour(callback, black), 1);
    EXPECT_EQ(stdOf(second)->lightingFlags, 0);
    // The orange from the earlier call is still stored; black changes the flags and leaves the
    // specular values alone.
    EXPECT_EQ(stdOf(second)->lighting.specular[0], 1.0f) << "a black colour only turns lighting off";
    // The callback passes a colour to its argument only, so the material linked as previous keeps
    // its flags.
    EXPECT_EQ(stdOf(first)->lightingFlags, 2);

    BaInterfaceRelease(pair);
    BaInterfaceRelease(callback);
    BaInterfaceRelease(second);
    BaInterfaceRelease(first);
}

}  // namespace
