/*
 * Draws small batches and then reads the pipeline's accumulators, which still hold the light of
 * the last batch. A stream is created, given items and made current, either directly or through a
 * pair material; after the draw its cursor and the accumulators are compared with the items. The
 * fixture takes over the streams passed to keep and releases them before the pipeline goes down. A
 * marker value that the fills cannot produce shows which channels were left alone. The id test
 * needs no pipeline and so runs without the fixture.
 */
#include "engine/render/colourstream.h"

#include "engine/memory/memory.h"
#include "engine/pipeline/testing/pipeline_testing.h"
#include "engine/render/render.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvtest::PipelineFixture;

// Both return an object whose single reference belongs to the caller, or null when creation fails.
BaInterface* createIntensity() { return BaInterfaceCreate(BaIntensityStreamInit, sizeof(BaColourStream)); }
BaInterface* createRgba() { return BaInterfaceCreate(BaColourStreamInit, sizeof(BaColourStream)); }

// The fills write values from 0 to 1, so a 9 can only come from markAccumulators.
constexpr float kUntouched = 9.0f;

// A light that adds half a unit to every colour channel of every vertex,
// whichever kind of lighting asks.
void addHalf(BaPipelineContext* context, BaLightSource*) {
    for (int32_t i = 0; i < context->vertexCount; ++i) {
        context->accumulators[i].red += 0.5f;
        context->accumulators[i].green += 0.5f;
        context->accumulators[i].blue += 0.5f;
    }
}
const BaLightingFunction kAddHalf[baLIGHTINGVARIANTCOUNT] = {addHalf, addHalf, addHalf, nullptr};

class ColourStreamTest : public PipelineFixture {
protected:
    // The streams go first, because releasing the current one calls into the pipeline, which the
    // base TearDown may take away. GoogleTest runs TearDown after a failed assertion too, so the
    // streams are released in that case as well.
    void TearDown() override {
        for (BaInterface* s : made) BaInterfaceRelease(s);
        PipelineFixture::TearDown();
    }

    // Takes over the caller's reference. A null from a failed creation may be stored, since
    // BaInterfaceRelease ignores null; that is why tests can call keep before they assert.
    BaInterface* keep(BaInterface* stream) {
        made.push_back(stream);
        return stream;
    }

    // `count` visible vertices as `count / 3` triangles.
    void drawBatch(int32_t count) {
        std::vector<BaPipelineVertex> vertices;
        std::vector<uint16_t> indices;
        // Each vertex is used by exactly one index and in order, so item and vertex numbers can be
        // compared directly. The count should be a multiple of three to give whole triangles.
        for (int32_t i = 0; i < count; ++i) {
            vertices.push_back(vertex(0.2f + 0.001f * float(i), 0.5f, 2.0f));
            indices.push_back(uint16_t(i));
        }
        draw(vertices, indices);
    }

    // Every accumulator of the first `count` vertices set to kUntouched.
    void markAccumulators(int32_t count) {
        BaLightAccumulator* acc = BaPipelineGetContext()->accumulators;
        for (int32_t i = 0; i < count; ++i)
            acc[i] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    }

    // The reference points into the pipeline's own array, so the next draw can change what it
    // shows.
    const BaLightAccumulator& accumulator(int32_t i) const { return BaPipelineGetContext()->accumulators[i]; }
    int32_t cursor(BaInterface* stream) const { return reinterpret_cast<BaColourStream*>(stream)->cursor; }

    std::vector<BaInterface*> made;
};

TEST_F(ColourStreamTest, CursorCarriesAcrossBatches) {
    BaInterface* stream = keep(createIntensity());
    ASSERT_NE(stream, nullptr);
    // The stream is told to own this block, and it frees owned data with BaMemoryFree, so the
    // block has to come from BaMemoryAllocate.
    auto* items = static_cast<uint8_t*>(BaMemoryAllocate(100));
    // The values run from 100 to 199: they fit a byte and are all different, so a result
    // identifies the item it came from.
    for (int i = 0; i < 100; ++i) items[i] = uint8_t(100 + i);
    BaColourStreamSetData(stream, items, 100, 1);
    BaColourStreamActivate(stream);
    EXPECT_EQ(_baColourStreamGetCurrent(), reinterpret_cast<BaColourStream*>(stream));

    drawBatch(60);
    for (int i = 0; i < 60; ++i) ASSERT_FLOAT_EQ(accumulator(i).red, float(100 + i) / 255.0f) << i;
    EXPECT_EQ(cursor(stream), 60);

    // The second batch takes the 40 items left; its last 20 vertices keep
    // what the first batch gave them.
    drawBatch(60);
    // Vertex 0 now gets item 60, whose value is 160.
    for (int i = 0; i < 40; ++i) ASSERT_FLOAT_EQ(accumulator(i).red, float(160 + i) / 255.0f) << i;
    for (int i = 40; i < 60; ++i) ASSERT_FLOAT_EQ(accumulator(i).red, float(100 + i) / 255.0f) << i;
    EXPECT_EQ(cursor(stream), 100);

    // Used up: a further batch is left alone. Activating starts again.
    markAccumulators(60);
    // The cursor equals the count, so takeItems returns 0 and the fill leaves before it writes
    // anything.
    drawBatch(30);
    EXPECT_EQ(accumulator(0).red, kUntouched);
    BaColourStreamActivate(stream);
    drawBatch(30);
    EXPECT_FLOAT_EQ(accumulator(0).red, 100.0f / 255.0f);
    EXPECT_EQ(cursor(stream), 30);
    EXPECT_EQ(batches().size(), 4u) << "each batch was drawn";
}

TEST_F(ColourStreamTest, TheLightingSelectorChoosesTheFill) {
    struct Case {
        const char* name;
        bool specular, coloured, constant, rgba;
        bool grey;           // green and blue written (intensity stream)
        bool specularZeroed;
    };
    // The rows with rgba set do not use the grey column, because their branch below checks all
    // four channels against the items.
    const Case cases[] = {
        {"intensity", false, false, false, false, false, false},
        {"intensity, constant colour", false, false, true, false, false, false},
        {"intensity, coloured", false, true, false, false, true, false},
        {"intensity, coloured, constant colour", false, true, true, false, true, false},
        {"intensity, specular", true, false, false, false, true, true},
        {"intensity, specular, coloured", true, true, false, false, true, true},
        {"rgba", false, false, false, true, true, false},
        {"rgba, coloured", false, true, false, true, true, false},
        {"rgba, specular", true, false, false, true, true, true},
    };
    // Multiples of 51 give round levels: 51 / 255 is 0.2 and 204 / 255 is 0.8.
    static uint8_t intensities[4] = {51, 102, 153, 204};
    static uint8_t colours[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    for (const Case& c : cases) {
        // The switches are set without a material and before the activation, because Activate
        // reads the selector only at that moment.
        c.specular ? BaPipelineEnableSpecular() : BaPipelineDisableSpecular();
        c.coloured ? BaPipelineEnableColouredLighting() : BaPipelineDisableColouredLighting();
        c.constant ? BaPipelineEnableConstantColour() : BaPipelineDisableConstantColour();
        BaInterface* stream = keep(c.rgba ? createRgba() : createIntensity());
        ASSERT_NE(stream, nullptr);
        BaColourStreamSetData(stream, c.rgba ? colours : intensities, 4, 0);
        BaColourStreamActivate(stream);
        // One vertex more than the batch is marked. The stream does have a fourth item, so an
        // unchanged fourth vertex shows that the batch size limits the fill.
        markAccumulators(4);
        drawBatch(3);
        for (int i = 0; i < 3; ++i) {
            const BaLightAccumulator& a = accumulator(i);
            if (c.rgba) {
                EXPECT_FLOAT_EQ(a.blue, colours[4 * i] / 255.0f) << c.name;
                EXPECT_FLOAT_EQ(a.green, colours[4 * i + 1] / 255.0f) << c.name;
                EXPECT_FLOAT_EQ(a.red, colours[4 * i + 2] / 255.0f) << c.name;
                EXPECT_FLOAT_EQ(a.alpha, colours[4 * i + 3] / 255.0f) << c.name;
            } else {
                const float level = intensities[i] / 255.0f;
                EXPECT_FLOAT_EQ(a.red, level) << c.name;
                EXPECT_FLOAT_EQ(a.green, c.grey ? level : kUntouched) << c.name;
                EXPECT_FLOAT_EQ(a.blue, c.grey ? level : kUntouched) << c.name;
                EXPECT_EQ(a.alpha, kUntouched) << c.name;
            }
            EXPECT_EQ(a.specularRed, c.specularZeroed ? 0.0f : kUntouched) << c.name;
            EXPECT_EQ(a.specularBlue, c.specularZeroed ? 0.0f : kUntouched) << c.name;
        }
        EXPECT_EQ(accumulator(3).red, kUntouched) << c.name << ": beyond the batch";
    }
}

// With an RGBA stream the stream's colours are final: a light source does
// not change them, and the device blends by the stream's alpha.
TEST_F(ColourStreamTest, RgbaColoursAreFinalAndCarryAlpha) {
    BaLightSource light{};
    light.functions = kAddHalf;
    BaPipelineAddLightSource(&light);
    BaPipelineEnableColouredLighting();
    // Alpha is switched off first, so the render state checked below has to come from the stream's
    // activation.
    BaPipelineDisableAlpha();

    static uint8_t colours[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    BaInterface* rgba = keep(createRgba());
    BaColourStreamSetData(rgba, colours, 3, 0);
    BaColourStreamActivate(rgba);
    EXPECT_EQ(device.renderState(42), 1) << "vertex alpha blending";
    drawBatch(3);
    std::vector<kvtest::DrawnBatch> drawn = batches();
    ASSERT_EQ(drawn.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        // Blue is the lowest byte and alpha the highest: the first item, 10 20 30 40, gives
        // 0x281E140A. Had the light walk run, addHalf would have raised the three colours.
        const uint32_t expected = uint32_t(colours[4 * i]) | uint32_t(colours[4 * i + 1]) << 8 |
                                  uint32_t(colours[4 * i + 2]) << 16 | uint32_t(colours[4 * i + 3]) << 24;
        EXPECT_EQ(drawn[0].vertices[i].colour, expected) << i;
    }

    // The same light does reach an intensity stream's vertices once a
    // material has selected the light walk again.
    BaInterface* material = BaInterfaceCreate(BaStdRenderMaterialInit, sizeof(BaStdRenderMaterial));
    ASSERT_NE(material, nullptr);
    // Apply sets coloured lighting from these flags, so with flags of 0 it would switch off what
    // was enabled above.
    reinterpret_cast<BaStdRenderMaterial*>(material)->lightingFlags = baSTDMATERIALCOLOUREDLIGHTING;
    static uint8_t levels[3] = {51, 51, 51};
    BaInterface* intensity = keep(createIntensity());
    BaColourStreamSetData(intensity, levels, 3, 0);
    // The order counts: Apply brings back the light walk that the RGBA stream took out, and the
    // activation then replaces only the ambient fill.
    BaRenderMaterialApply(material);
    BaColourStreamActivate(intensity);
    drawBatch(3);
    // The item gives 51 / 255 = 0.2 and the light adds its half.
    EXPECT_FLOAT_EQ(accumulator(0).red, 0.2f + 0.5f);
    BaInterfaceRelease(material);
    BaPipelineRemoveLightSource(&light);
}

// A pair applies its material and then its stream; the next material's
// apply ends the stream's part.
TEST_F(ColourStreamTest, APairActivatesItsStreamUntilTheNextMaterial) {
    BaInterface* material = BaInterfaceCreate(BaStdRenderMaterialInit, sizeof(BaStdRenderMaterial));
    BaInterface* pair = BaInterfaceCreate(BaPairRenderMaterialInit, sizeof(BaPairRenderMaterial));
    BaInterface* stream = keep(createIntensity());
    ASSERT_TRUE(material && pair && stream);
    static uint8_t levels[20] = {};
    BaColourStreamSetData(stream, levels, 20, 0);
    // The material has to be B and the stream A, because the pair applies B first; the other way
    // round the material would select its own ambient fill over the stream's.
    BaPairRenderMaterialSetB(pair, material);
    BaPairRenderMaterialSetA(pair, stream);

    BaRenderMaterialApply(pair);
    drawBatch(9);
    EXPECT_EQ(cursor(stream), 9);
    EXPECT_EQ(accumulator(0).red, 0.0f);

    // The stream is still alive and has 11 items left, so a cursor that stays at 9 shows that its
    // fill no longer runs.
    BaRenderMaterialApply(material);
    drawBatch(9);
    EXPECT_EQ(cursor(stream), 9) << "the material's own ambient fill ran";
    EXPECT_FLOAT_EQ(accumulator(0).red, BaPipelineGetContext()->ambientRed);

    BaInterfaceRelease(pair);
    BaInterfaceRelease(material);
}

// The last reference to the current stream takes its fill out of the
// pipeline: later batches get the ambient fill, not freed items.
TEST_F(ColourStreamTest, ReleasingTheCurrentStreamRestoresTheAmbientFill) {
    // The stream is not passed to keep, since the test itself gives up the only reference; a
    // second release in TearDown would touch freed memory.
    BaInterface* stream = createIntensity();
    ASSERT_NE(stream, nullptr);
    // The bytes are left unset because no batch is drawn before the release.
    BaColourStreamSetData(stream, BaMemoryAllocate(16), 16, 1);
    BaColourStreamActivate(stream);
    EXPECT_EQ(BaInterfaceRelease(stream), 0);
    EXPECT_EQ(_baColourStreamGetCurrent(), nullptr);
    drawBatch(6);
    EXPECT_FLOAT_EQ(accumulator(0).red, BaPipelineGetContext()->ambientRed);
}

// These ids are answered without a new reference, so one release per object at the end is enough.
TEST(ColourStreamIdTest, TheRgbaStreamAnswersItsFamilyAndTheIntensityStreamsIds) {
    BaInterface* rgba = createRgba();
    BaInterface* intensity = createIntensity();
    ASSERT_TRUE(rgba && intensity);
    for (int32_t id : {512, 513, 514}) {
        BaInterface* out = nullptr;
        EXPECT_EQ(BaInterfaceQueryInterface(rgba, id, &out), 1) << id;
        EXPECT_EQ(BaInterfaceQueryInterface(intensity, id, &out), id == 514 ? 0 : 1) << id;
    }
    BaInterfaceRelease(rgba);
    BaInterfaceRelease(intensity);
}

}  // namespace
