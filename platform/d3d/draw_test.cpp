/*
 * Drives the scene and drawing calls on a device and checks their return codes and the pixels they
 * leave. The fixture starts the device and clears the back buffer and z-buffer; a test then sets
 * render states, draws quads and reads either the 16-bit back buffer or, after a flip, the frame
 * shown. Render states last from one draw to the next within a test, so the order of the
 * statements matters. Draws inside a scene may be recorded, so their pixels are read after the
 * scene ends. The last test draws one generated scene on different thread counts and compares the
 * bytes.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include "engine/streams/testing/scoped_env.h"

#include "engine/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d3dtest::Pixel;
using d3dtest::TextureRaster;

// White leaves a texel's colour as it is when the two are multiplied.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The specular colour's top byte carries the fog factor, where 0xFF means no fog; its zero colour
// channels add nothing.
constexpr uint32_t kNoFog = 0xFF000000u;

// A screen quad as a four-vertex fan, clockwise on screen.
std::array<BaScreenVertex, 4> Quad(float x0, float y0, float x1, float y1, uint32_t colour,
                                 float z = 0.5f) {
    // The corners run top left, top right, bottom right, bottom left, so the fan makes triangles
    // 0-1-2 and 0-2-3 that share the diagonal. The texture spans the quad once, and an rhw of 1
    // throughout keeps the mapping free of perspective.
    return {{{x0, y0, z, 1.0f, colour, kNoFog, 0.0f, 0.0f},
             {x1, y0, z, 1.0f, colour, kNoFog, 1.0f, 0.0f},
             {x1, y1, z, 1.0f, colour, kNoFog, 1.0f, 1.0f},
             {x0, y1, z, 1.0f, colour, kNoFog, 0.0f, 1.0f}}};
}

struct D3DDrawTest : d3dtest::DeviceTest {
    // Started, the back buffer black and the z-buffer far.
    void Ready() {
        // Has to come first: the surfaces filled below belong to the started device.
        Run();
        ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0), 1);
        // 0xFFFF is the farthest 16-bit depth, so the first draw at a pixel passes the depth test.
        ASSERT_EQ(HvFill(state->lpZBuffer, nullptr, 0xFFFF), 1);
    }
    // The picture shown after a flip, as red, green, blue bytes.
    std::array<uint8_t, 3> Shown(int32_t x, int32_t y) {
        // Three bytes a pixel with no padding between rows: pixel (116, 116) starts at byte (116 *
        // 640 + 116) * 3 = 223068.
        std::vector<uint8_t> rgb(640 * 480 * 3);
        EXPECT_EQ(HvDeviceReadFrame(state->lpDD, rgb.data(), rgb.size(), nullptr, nullptr), 1);
        const uint8_t* p = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // Reads the raw 16-bit value straight from the back buffer, with no flip needed.
    uint16_t Back(int32_t x, int32_t y) { return Pixel(state->lpBackBuffer, x, y); }
};

using RGB = std::array<uint8_t, 3>;

TEST_F(D3DDrawTest, ScenesPairUp) {
    // Run has not been called yet, so there is no device, and both calls must return 0.
    EXPECT_EQ(D3DSceneBegin(), 0) << "not started";
    EXPECT_EQ(D3DSceneEnd(), 0) << "not started";
    Run();
    EXPECT_EQ(D3DSceneEnd(), 0) << "no scene begun";
    EXPECT_EQ(D3DSceneBegin(), 1);
    EXPECT_EQ(D3DSceneBegin(), 0) << "a scene is begun already";
    EXPECT_EQ(D3DSceneEnd(), 1);
    EXPECT_EQ(D3DSceneEnd(), 0);
    EXPECT_EQ(D3DSceneBegin(), 1);
    EXPECT_EQ(D3DSceneEnd(), 1);
}

TEST_F(D3DDrawTest, ATexturedFanIsDrawnAndShown) {
    Ready();
    // Two by two texels: red, green / blue, white.
    TextureRaster texture(hvFormat565, 2);
    HvSurface* t = texture.ext.surface;
    // In 565, 0xF800 is full red, 0x07E0 full green and 0x001F full blue.
    const uint16_t texels[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
    // Rows lie t->pitch bytes apart, which may be more than the four bytes that two texels take.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(t->pixels + y * t->pitch + x * 2, &texels[y][x], 2);
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATETEXTURERASTER, texture.value()), 1);
    // Nearest sampling keeps neighbouring texels from mixing, so each quarter of the quad has one
    // pure colour.
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATETEXTUREMAG, baTEXTUREFILTERNEAREST), 1);

    // Outside a scene.
    auto quad = Quad(100, 100, 164, 164, kWhite);
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, quad.data(), 4), d3dOK);
    ASSERT_EQ(D3DRequest(baDEVICEFLIP, nullptr, nullptr, 0), 1u);
    // The quad is 64 pixels wide, so a texel covers 32: columns 100 to 131 show the left texel and
    // 132 to 163 the right. 116 and 148 are the middles.
    EXPECT_EQ(Shown(116, 116), (RGB{255, 0, 0}));
    EXPECT_EQ(Shown(148, 116), (RGB{0, 255, 0}));
    EXPECT_EQ(Shown(116, 148), (RGB{0, 0, 255}));
    EXPECT_EQ(Shown(148, 148), (RGB{255, 255, 255}));
    EXPECT_EQ(Shown(99, 120), (RGB{0, 0, 0}));
    // Row 164 is the quad's bottom edge and stays black: the quad covers rows 100 to 163.
    EXPECT_EQ(Shown(120, 164), (RGB{0, 0, 0}));

    // The vertex colour modulates the texture.
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0), 1);
    ASSERT_EQ(HvFill(state->lpZBuffer, nullptr, 0xFFFF), 1);
    auto dark = Quad(100, 100, 164, 164, 0xFF000000u);
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, dark.data(), 4), d3dOK);
    // The white texel times black gives 0; without the vertex colour it would be 0xFFFF.
    EXPECT_EQ(Back(148, 148), 0);
    EXPECT_EQ(Back(99, 99), 0);
}

TEST_F(D3DDrawTest, KeyedTexelsAreLeftOutWhileTheKeyIsOn) {
    Ready();
    // A blue background, so that a texel left out shows as 0x001F and cannot be taken for a drawn
    // black one.
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x001F), 1);
    TextureRaster texture(hvFormat565, 2);
    HvSurface* t = texture.ext.surface;
    ASSERT_EQ(HvFill(t, nullptr, 0xF800), 1);
    const uint16_t black = 0;
    std::memcpy(t->pixels, &black, 2);  // the top-left texel
    // The key is 0, the value just written to the one texel; the other three stay red.
    ASSERT_EQ(HvSurfaceSetColourKey(t, 1, 0), 1);
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATETEXTURERASTER, texture.value()), 1);
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATETEXTUREMAG, baTEXTUREFILTERNEAREST), 1);
    auto quad = Quad(0, 0, 64, 64, kWhite);
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, quad.data(), 4), d3dOK);
    EXPECT_EQ(Back(16, 16), 0x001F) << "the keyed texel leaves the picture";
    // The top-right texel covers columns 32 to 63, so this pixel is red and not keyed.
    EXPECT_EQ(Back(48, 16), 0xF800);

    // A lost texture is left out: the vertex colour alone.
    HvSurfaceMarkLost(t);
    // Nearer than the first quad's 0.5, so the depth test does not hide it.
    auto green = Quad(0, 0, 64, 64, 0xFF00FF00u, 0.25f);
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, green.data(), 4), d3dOK);
    EXPECT_EQ(Back(16, 16), 0x07E0);
}

TEST_F(D3DDrawTest, IndexedListsInsideAScene) {
    Ready();
    ASSERT_EQ(D3DSceneBegin(), 1);
    auto quad = Quad(10, 10, 30, 30, 0xFF00FF00u);
    // The same two triangles that the four-vertex fan would make.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(D3DDrawIndexedPrimitive(baPRIMITIVETRIANGLELIST, quad.data(), 4, indices, 6), d3dOK);

    // A triangle whose index lies beyond the vertices is dropped, the others drawn.
    auto other = Quad(40, 10, 60, 30, 0xFFFF0000u);
    // The four vertices have indices 0 to 3, so the 9 spoils only the second triangle.
    const uint16_t some[] = {0, 1, 2, 0, 2, 9};
    EXPECT_EQ(D3DDrawIndexedPrimitive(baPRIMITIVETRIANGLELIST, other.data(), 4, some, 6), d3dOK);
    // The scene's picture is whole at its end.
    EXPECT_EQ(D3DSceneEnd(), 1);
    // (12, 28) lies in the lower-left triangle 0-2-3 and (28, 12) in the upper-right 0-1-2, so the
    // two pixels prove that both were drawn.
    EXPECT_EQ(Back(12, 28), 0x07E0);
    EXPECT_EQ(Back(28, 12), 0x07E0);
    EXPECT_EQ(Back(58, 12), 0xF800);
    // The quad starts at x = 40, so this is its lower-left half, the triangle with index 9.
    EXPECT_EQ(Back(42, 28), 0) << "the dropped triangle";

    // The z-buffer keeps a farther quad behind.
    auto behind = Quad(10, 10, 30, 30, 0xFFFF0000u, 0.9f);
    // Depth 0.9 lies behind the 0.5 left by the scene. The scene has ended, so the result can be
    // read at once.
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, behind.data(), 4), d3dOK);
    EXPECT_EQ(Back(20, 20), 0x07E0);
    // With the depth test off the same quad now covers the nearer one.
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATEZENABLE, 0), 1);
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, behind.data(), 4), d3dOK);
    EXPECT_EQ(Back(20, 20), 0xF800);
}

TEST_F(D3DDrawTest, VertexAlphaBlendsOnlyWhileBlendingIsOn) {
    Ready();
    // Both quads have depth 0.5; with the test off, the drawing order alone decides.
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATEZENABLE, 0), 1);
    auto blue = Quad(0, 0, 64, 64, 0xFF0000FFu);
    auto halfRed = Quad(0, 0, 64, 64, 0x80FF0000u);
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, blue.data(), 4), d3dOK);
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, halfRed.data(), 4), d3dOK);
    EXPECT_EQ(Back(32, 32), 0xF800) << "blending off: alpha leaves the picture alone";

    // Puts the plain blue back as the colour to blend over.
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, blue.data(), 4), d3dOK);
    ASSERT_EQ(D3DRenderStateSet(baRENDERSTATEVERTEXALPHA, 1), 1);
    ASSERT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, halfRed.data(), 4), d3dOK);
    uint8_t rgba[4];
    ASSERT_EQ(HvFormatToRgba(&hvFormat565, Back(32, 32), rgba), 1);
    // Alpha 0x80 is 128 of 255, so red keeps about 128 and blue about 127. The margin of 12 covers
    // the steps of about 8 in a five-bit channel, and rounding.
    EXPECT_NEAR(rgba[0], 128, 12);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_NEAR(rgba[2], 127, 12);
}

TEST_F(D3DDrawTest, VerticesBeyondTheScreenWriteOnlyTheScreen) {
    Ready();
    // Each corner lies off the 640 by 480 screen, so the quad covers all of it; the two pixels
    // read are its opposite corners.
    auto huge = Quad(-200, -150, 900, 700, 0xFFFFFFFFu);
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, huge.data(), 4), d3dOK);
    EXPECT_EQ(Back(0, 0), 0xFFFF);
    EXPECT_EQ(Back(639, 479), 0xFFFF);
}

TEST_F(D3DDrawTest, BadDrawsAreRefusedWithTheirCode) {
    auto quad = Quad(0, 0, 8, 8, kWhite);
    const uint16_t indices[] = {0, 1, 2};
    // A well-formed draw before the start, so only the missing device can refuse it.
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, quad.data(), 4), d3dERR_NOTSTARTED);
    Ready();
    // Each row goes through both drawing calls and must give the same result. Type 4 is the list
    // and 6 the fan.
    const struct {
        const char* name;
        int32_t type;
        const void* vertices;
        int32_t count;
        const uint16_t* indices;
        int32_t indexCount;
        int result;
    } cases[] = {
        {"point list", 1, quad.data(), 4, indices, 3, d3dERR_INVALIDPARAMS},
        {"line strip", 3, quad.data(), 4, indices, 3, d3dERR_INVALIDPARAMS},
        {"type 7", 7, quad.data(), 4, indices, 3, d3dERR_INVALIDPARAMS},
        {"negative count", 6, quad.data(), -1, indices, 3, d3dERR_INVALIDPARAMS},
        {"no vertices", 6, nullptr, 4, indices, 3, d3dERR_INVALIDPARAMS},
        {"nothing to draw", 4, nullptr, 0, nullptr, 0, d3dOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(D3DDrawPrimitive(c.type, c.vertices, c.count), c.result);
        EXPECT_EQ(D3DDrawIndexedPrimitive(c.type, c.vertices, c.count, c.indices, c.indexCount),
                  c.result);
    }
    // Bad index arguments with good vertices; only the indexed call takes these, so they stand
    // outside the table.
    EXPECT_EQ(D3DDrawIndexedPrimitive(4, quad.data(), 4, nullptr, 3), d3dERR_INVALIDPARAMS);
    EXPECT_EQ(D3DDrawIndexedPrimitive(4, quad.data(), 4, indices, -3), d3dERR_INVALIDPARAMS);
    // Two vertices make no triangle, which counts as success and draws nothing.
    EXPECT_EQ(D3DDrawPrimitive(6, quad.data(), 2), d3dOK) << "too few for a triangle";
    EXPECT_EQ(Back(4, 4), 0) << "nothing was drawn";

    // Comes last, as draws to the back buffer are refused from here on.
    HvSurfaceMarkLost(state->lpBackBuffer);
    EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, quad.data(), 4), d3dERR_SURFACELOST);
}

// A scene of textured, blended and fogged fans with mixed mip levels,
// drawn with the device's states; the back buffer and z-buffer after it.
struct Picture {
    // The rows are stored without padding, so two pictures can be compared as whole vectors.
    std::vector<uint8_t> colour, depth;
};

Picture DrawThreadedScene(D3DDeviceState* state, bool lockInside) {
    // Both surfaces are cleared here, so no run inherits anything from the one before.
    EXPECT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x0841), 1);
    EXPECT_EQ(HvFill(state->lpZBuffer, nullptr, 0xFFFF), 1);
    // Seven levels take the side from 64 down to 1: 64, 32, 16, 8, 4, 2, 1.
    TextureRaster texture(hvFormat4444, 64, 7);
    // The level number enters each texel's value, so sampling the wrong level changes the picture:
    // where x equals y, level 0 holds 0x8000 and level 1 holds 0x838F.
    for (HvSurface* l = texture.ext.surface; l; l = l->nextLevel)
        for (int32_t y = 0; y < l->height; ++y)
            for (int32_t x = 0; x < l->width; ++x)
                d3dtest::SetPixel(l, x, y, uint16_t(0x8000 | ((x ^ y) * 37 + l->level * 911) % 0x7FFF));
    EXPECT_EQ(D3DRenderStateSet(baRENDERSTATETEXTURERASTER, texture.value()), 1);
    EXPECT_EQ(D3DRenderStateSet(baRENDERSTATEFOGENABLE, 1), 1);
    EXPECT_EQ(D3DRenderStateSet(baRENDERSTATEFOGCOLOUR, 0x00406080), 1);
    EXPECT_EQ(D3DSceneBegin(), 1);
    // The fixed seed gives each call the same fans. The unsigned arithmetic wraps at 32 bits, so
    // the sequence is the same everywhere.
    uint32_t seed = 5;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 120; ++i) {
        // x runs from -30 to 669 and y from -30 to 509, with sizes from 3 to 92, so some fans
        // cross the screen's edges.
        const float x = float(next() % 700) - 30, y = float(next() % 540) - 30, size = float(next() % 90 + 3);
        const float rhw = 0.05f + float(next() % 100) / 100.0f;
        const uint32_t colour = (next() & 0x00FFFFFFu) | (i % 2 ? 0x80000000u : 0xFF000000u);
        // Depth, rhw and fog differ between the corners, so the picture depends on how each is
        // interpolated. Texture coordinates up to 4 go beyond one copy of the texture.
        std::array<BaScreenVertex, 4> q = {{{x, y, 0.3f, rhw, colour, 0x80000000u, 0, 0},
                                            {x + size, y + 3, 0.6f, rhw * 0.5f, colour, 0xFF000000u, 4, 0},
                                            {x + size, y + size, 0.9f, rhw * 0.25f, colour, 0x40000000u, 4, 4},
                                            {x - 2, y + size, 0.4f, rhw, colour, 0xFF000000u, 0, 4}}};
        // The blend state changes between draws of one scene, so a recorded draw has to keep the
        // state it was made with.
        EXPECT_EQ(D3DRenderStateSet(baRENDERSTATEVERTEXALPHA, i % 2), 1);
        EXPECT_EQ(D3DDrawPrimitive(baPRIMITIVETRIANGLEFAN, q.data(), 4), d3dOK);
        if (lockInside && i == 60) {
            // Anything that touches the surfaces sees the draws before it.
            int32_t pitch = 0;
            // By now 61 fans have been drawn, i = 0 to 60. Locking here must not change the final
            // picture.
            EXPECT_NE(HvSurfaceLock(state->lpBackBuffer, hvLOCK_READ, &pitch), nullptr);
            EXPECT_EQ(HvSurfaceUnlock(state->lpBackBuffer), 1);
        }
    }
    EXPECT_EQ(D3DSceneEnd(), 1);
    // The local texture is destroyed on return, so the device must stop using it first.
    EXPECT_EQ(D3DRenderStateSet(baRENDERSTATETEXTURERASTER, 0), 1);
    Picture p;
    for (HvSurface* s : {state->lpBackBuffer, state->lpZBuffer}) {
        std::vector<uint8_t>& out = s == state->lpBackBuffer ? p.colour : p.depth;
        // Copies width * 2 bytes of each row, as both surfaces hold 16-bit values, and skips what
        // lies between the rows.
        for (int32_t y = 0; y < s->height; ++y)
            out.insert(out.end(), s->pixels + size_t(y) * s->pitch, s->pixels + size_t(y) * s->pitch + s->width * 2);
    }
    return p;
}

TEST_F(D3DDrawTest, AScenesPictureIsTheSameOnAnyNumberOfThreads) {
    // The variable is set before the device starts, and the device is stopped and started again
    // for each new count.
    const ScopedEnv threadCount("KESTOVA_THREADS", "1");
    Ready();
    EXPECT_EQ(state->lpDevice->frame, nullptr) << "one thread draws at once";
    const Picture want = DrawThreadedScene(state, false);
    ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    for (const char* threads : {"2", "3", "16"}) {
        for (bool lockInside : {false, true}) {
            SCOPED_TRACE(std::string(threads) + " threads" + (lockInside ? ", a lock inside the scene" : ""));
            threadCount.set(threads);
            Ready();
            // With more than one thread there must be a frame to record into; otherwise the
            // comparison would only test direct drawing again.
            ASSERT_NE(state->lpDevice->frame, nullptr);
            const Picture got = DrawThreadedScene(state, lockInside);
            // Byte for byte: dividing the work may not change even a rounding.
            EXPECT_TRUE(got.colour == want.colour);
            EXPECT_TRUE(got.depth == want.depth);
            ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
        }
    }
}

}  // namespace
