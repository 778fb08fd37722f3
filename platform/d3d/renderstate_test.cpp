/*
 * Runs the render state functions against a device started by the fixture and checks what reaches
 * it. A test may first edit the driver's caps, then starts the device with Run, which applies the
 * defaults, and then sets, reads or restores states. Three things are compared: the function's
 * result, the growth of the Sends counter, and the values held by the device or by the cache in
 * state->renderStates. Caps must be installed before Run, and tests that loop over cases stop the
 * device after each one so that the next starts from fresh defaults.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

using d3dtest::Driver;
using d3dtest::SetTextureFormats;
using d3dtest::TextureRaster;

// Wraps the set and get calls for the tests below, which mostly pass the engine's states as plain
// numbers.
struct D3DRenderStateTest : d3dtest::DeviceTest {
    int Set(int32_t s, intptr_t v) { return D3DRenderStateSet(s, v); }
    intptr_t Get(int32_t s) {
        // A marker that no state is expected to hold. If it comes back, the read succeeded without
        // writing an answer, which is what ReadableStates looks for in 4, 31 and 32.
        intptr_t v = -12345;
        EXPECT_EQ(D3DRenderStateGet(s, &v), 1) << s;
        return v;
    }
};

// ---------------------------------------------------------------- acceptance

struct AcceptCase {
    const char* name;
    std::function<void(HvCaps&)> edit;  // caps of the driver; none: the software driver
    int32_t state;
    // A plain number, or for the mipmap bias the address of a float.
    intptr_t value;
    int result;
    // Counts only what the one Set call sends; the states sent at start are left out.
    uint32_t sends;  // states sent to the 3D device
    std::vector<std::pair<uint32_t, uint32_t>> device;  // 3D-device states after
};

// Each row starts from the defaults, so a row that asks for the default expects 1 as its result
// but 0 sends. A refused row often lists the default value as well, to show that the device was
// left alone.
std::vector<AcceptCase> AcceptCases() {
    auto noZ = [](HvCaps& c) { c.zCompare = 0; };
    auto noFlat = [](HvCaps& c) { c.shade &= ~hvSHADE_COLOUR_FLAT; };
    auto noGouraud = [](HvCaps& c) { c.shade &= ~hvSHADE_COLOUR_GOURAUD; };
    // Both bits have to go, because either one is enough for fog to be accepted.
    auto noFog = [](HvCaps& c) { c.shade &= ~(hvSHADE_FOG_FLAT | hvSHADE_FOG_GOURAUD); };
    auto dither = [](HvCaps& c) { c.rasterFlags |= hvRASTER_DITHER; };
    // The low four bits are address modes 1 to 4. The rows that set U or V alone are accepted only
    // with the independent axes flag, which these caps have to include.
    auto allAddress = [](HvCaps& c) { c.textureAddress = 0x1F; };
    auto noBorder = [](HvCaps& c) { c.textureAddress &= ~hvTADDRESS_BORDER; };
    // Replaces the whole mask instead of clearing bits, so no mipmap filter remains and the bias
    // must be refused.
    auto noMip = [](HvCaps& c) { c.textureFilter = hvFILTER_NEAREST | hvFILTER_LINEAR; };
    auto gouraudAlphaOnly = [](HvCaps& c) { c.shade &= ~hvSHADE_ALPHA_FLAT; };
    // Static because the rows carry its address out of this function and it is read later, when
    // the test runs them.
    static const float kBias = -0.5f;
    const intptr_t bias = reinterpret_cast<intptr_t>(&kBias);
    using S = std::vector<std::pair<uint32_t, uint32_t>>;
    // Some counts follow from the defaults. Setting z to 5 becomes 1, which the cache already
    // holds, so nothing is sent. Switching dither off sends one state, because with the cap the
    // default had turned it on. The nearest filter sends two, since magnification and minification
    // both move from 6 to 1.
    return {
        {"z off", {}, 7, 0, 1, 1, S{{d3dSTATE_ZENABLE, 0}}},
        {"z 5 is z on, as it was", {}, 7, 5, 1, 0, S{{d3dSTATE_ZENABLE, 1}}},
        {"z without z compares", noZ, 7, 0, 0, 0, S{{d3dSTATE_ZENABLE, 1}}},
        {"z write off", {}, 14, 0, 1, 1, S{{d3dSTATE_ZWRITEENABLE, 0}}},
        {"z write without z compares", noZ, 14, 0, 0, 0, S{{d3dSTATE_ZWRITEENABLE, 1}}},
        {"flat shading", {}, 9, 1, 1, 1, S{{d3dSTATE_SHADEMODE, d3dSHADE_FLAT}}},
        {"flat shading without flat caps", noFlat, 9, 1, 0, 0,
         S{{d3dSTATE_SHADEMODE, d3dSHADE_GOURAUD}}},
        {"any other shade is Gouraud", {}, 9, 7, 1, 0, S{{d3dSTATE_SHADEMODE, d3dSHADE_GOURAUD}}},
        {"Gouraud without Gouraud caps", noGouraud, 9, 2, 0, 0, S{}},
        {"clamp sets U and V", {}, 3, 3, 1, 1,
         S{{d3dSTATE_TEXTUREADDRESS, 3}, {d3dSTATE_TEXTUREADDRESSU, 3},
           {d3dSTATE_TEXTUREADDRESSV, 3}}},
        {"border without the border cap", noBorder, 3, 4, 0, 0, S{{d3dSTATE_TEXTUREADDRESS, 1}}},
        {"border with it", allAddress, 3, 4, 1, 1, S{{d3dSTATE_TEXTUREADDRESS, 4}}},
        {"address 0", allAddress, 3, 0, 0, 0, S{}},
        {"address 5", allAddress, 3, 5, 0, 0, S{}},
        {"U alone without independent U and V", {}, 44, 2, 0, 0,
         S{{d3dSTATE_TEXTUREADDRESSU, 1}}},
        {"U alone", allAddress, 44, 2, 1, 1,
         S{{d3dSTATE_TEXTUREADDRESSU, 2}, {d3dSTATE_TEXTUREADDRESSV, 1}}},
        {"V alone", allAddress, 45, 3, 1, 1,
         S{{d3dSTATE_TEXTUREADDRESSU, 1}, {d3dSTATE_TEXTUREADDRESSV, 3}}},
        {"V out of range", allAddress, 45, 9, 0, 0, S{}},
        {"nearest filter sets both", {}, 17, 1, 1, 2,
         S{{d3dSTATE_TEXTUREMAG, 1}, {d3dSTATE_TEXTUREMIN, 1}}},
        {"the best filter, as the defaults", {}, 18, 6, 1, 0,
         S{{d3dSTATE_TEXTUREMAG, 6}, {d3dSTATE_TEXTUREMIN, 6}}},
        {"filter 7", {}, 17, 7, 0, 0, S{}},
        {"filter 0", {}, 18, 0, 0, 0, S{}},
        {"dither without the cap", {}, 26, 1, 0, 0, S{{d3dSTATE_DITHERENABLE, 0}}},
        {"dither off with the cap", dither, 26, 0, 1, 1, S{{d3dSTATE_DITHERENABLE, 0}}},
        {"fog on", {}, 28, 3, 1, 1, S{{d3dSTATE_FOGENABLE, 1}}},
        {"fog without fog caps", noFog, 28, 1, 0, 0, S{{d3dSTATE_FOGENABLE, 0}}},
        {"fog colour", {}, 34, 0x00FF8040, 1, 1, S{{d3dSTATE_FOGCOLOR, 0x00FF8040}}},
        {"fog colour without fog caps", noFog, 34, 0x00FF8040, 0, 0, S{{d3dSTATE_FOGCOLOR, 0}}},
        {"specular 2 stays 2", {}, 29, 2, 1, 1, S{{d3dSTATE_SPECULARENABLE, 2}}},
        {"vertex alpha turns blending on", {}, 42, 1, 1, 1, S{{d3dSTATE_ALPHABLENDENABLE, 1}}},
        {"vertex alpha on a ramp device with Gouraud alpha only", gouraudAlphaOnly, 42, 1, 0, 0,
         S{{d3dSTATE_ALPHABLENDENABLE, 0}}},
        {"mipmap bias", {}, 46, bias, 1, 1, S{{d3dSTATE_MIPMAPLODBIAS, 0xBF000000u}}},
        {"mipmap bias without mip filters", noMip, 46, bias, 0, 0, S{}},
        {"mipmap bias without a float", {}, 46, 0, 0, 0, S{}},
    };
}

// Walks the table with a fresh start for each row, so no row depends on what an earlier one set.
TEST_F(D3DRenderStateTest, StatesAreAcceptedByCapsAndSentWhenTheyChange) {
    for (const AcceptCase& c : AcceptCases()) {
        SCOPED_TRACE(c.name);
        // A row without an edit resets the drivers, otherwise it would run under the caps
        // installed by the row before it.
        if (c.edit) InstallCaps(c.edit);
        else HvDriversReset();
        Run();
        // Taken after Run, so that the defaults do not count towards the row.
        const uint32_t before = Sends();
        EXPECT_EQ(Set(c.state, c.value), c.result);
        EXPECT_EQ(Sends() - before, c.sends);
        for (auto [id, value] : c.device) EXPECT_EQ(DeviceState(id), value) << "state " << id;
        // Stopped here so that the next row's caps take effect at a start of its own.
        ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    }
}

// These numbers reach the default branch of D3DRenderStateSet. Some of them, such as 5, 6, 15 and
// 23, can be read but not set.
TEST_F(D3DRenderStateTest, StatesWithoutAMeaningHereAreRefused) {
    Run();
    D3DRenderStateCache before = state->renderStates;
    const uint32_t sends = Sends();
    // The value 1 is acceptable to many real states, so the refusal comes from the state number
    // and not from the value.
    for (int32_t s : {0, 2, 4, 5, 6, 8, 10, 13, 15, 16, 19, 20, 21, 23, 24, 25, 27, 30, 33, 35, 38,
                      39, 40, 41, 43, 47, 100, -1})
        EXPECT_EQ(Set(s, 1), 0) << s;
    EXPECT_EQ(Sends(), sends);
    // Comparing the whole cache also catches a word that was changed without a send.
    EXPECT_EQ(std::memcmp(&before, &state->renderStates, sizeof before), 0);
}

TEST_F(D3DRenderStateTest, NothingIsAcceptedWhileTheDeviceIsStopped) {
    intptr_t v = 7;
    // Run has not been called yet, so there is no device and both calls must return before they
    // touch anything.
    EXPECT_EQ(D3DRenderStateSet(baRENDERSTATEZENABLE, 0), 0);
    EXPECT_EQ(D3DRenderStateGet(baRENDERSTATEZENABLE, &v), 0);
    EXPECT_EQ(v, 7);
    Run();
    // Even with a running device, a read needs somewhere to put its answer.
    EXPECT_EQ(D3DRenderStateGet(baRENDERSTATEZENABLE, nullptr), 0);
}

// ---------------------------------------------------------------- the cache

TEST_F(D3DRenderStateTest, TheCacheSendsARepeatedValueOnce) {
    Run();
    // Each value differs from its default, so the first set has to send something. The second set
    // of the same value must then be silent.
    const std::pair<int32_t, intptr_t> settings[] = {
        {7, 0}, {14, 0}, {9, 1}, {3, 2}, {17, 2}, {28, 1}, {29, 1}, {34, 0x112233}, {42, 1}};
    for (auto [s, v] : settings) {
        uint32_t before = Sends();
        ASSERT_EQ(Set(s, v), 1) << s;
        // More than zero rather than exactly one, because a filter sends two states.
        EXPECT_GT(Sends(), before) << s;
        before = Sends();
        ASSERT_EQ(Set(s, v), 1) << s;
        EXPECT_EQ(Sends(), before) << "state " << s << " sent again";
    }
    // A float compares as a float.
    float bias = 1.25f;
    ASSERT_EQ(Set(46, reinterpret_cast<intptr_t>(&bias)), 1);
    // The same number at another address: nothing is sent only if the floats are compared and not
    // the pointers passed in.
    float same = 1.25f;
    uint32_t before = Sends();
    ASSERT_EQ(Set(46, reinterpret_cast<intptr_t>(&same)), 1);
    EXPECT_EQ(Sends(), before);
}

// With nearest and linear alone, a request for filter 6 is lowered step by step to 2.
TEST_F(D3DRenderStateTest, FiltersAreLoweredToTheBestTheHardwareOffers) {
    InstallCaps([](HvCaps& c) { c.textureFilter = hvFILTER_NEAREST | hvFILTER_LINEAR; });
    Run();
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREMAG), 2u) << "the default is the best filter";
    // Moves away from the default of 2, so that the next request has something to change.
    ASSERT_EQ(Set(17, 1), 1);
    uint32_t before = Sends();
    ASSERT_EQ(Set(17, 6), 1);
    // Magnification and minification both go from 1 to 2.
    EXPECT_EQ(Sends() - before, 2u);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREMAG), 2u);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREMIN), 2u);
    EXPECT_EQ(Get(18), 2);
    before = Sends();
    // Asks through the other filter state. It is lowered to 2 as well, which both words already
    // hold.
    ASSERT_EQ(Set(18, 6), 1);
    EXPECT_EQ(Sends(), before);
}

// Covers the link between the joint address mode and the two single axes: setting the mode must
// also update the U and V words.
TEST_F(D3DRenderStateTest, AddressModeSetsBothAxesInTheCache) {
    InstallCaps([](HvCaps& c) { c.textureAddress = 0x1F; });
    Run();
    ASSERT_EQ(Set(3, 3), 1);
    EXPECT_EQ(Get(3), 3);
    uint32_t before = Sends();
    // Sends nothing because the U word became 3 when the joint mode was set, although no U state
    // was sent by itself.
    ASSERT_EQ(Set(44, 3), 1);
    ASSERT_EQ(Set(45, 3), 1);
    EXPECT_EQ(Sends(), before) << "U and V hold clamp already";
    ASSERT_EQ(Set(44, 1), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREADDRESSU), 1u);
    EXPECT_EQ(Get(3), 3) << "one axis leaves the address mode";
}

// ---------------------------------------------------------------- texture and blending

TEST_F(D3DRenderStateTest, TextureAlphaAndVertexAlphaDecideBlending) {
    Run();
    // The 4444 format carries alpha and 565 does not, so the first raster turns blending on by
    // itself and the second cannot.
    TextureRaster alpha(hvFormat4444, 32);
    TextureRaster opaque(hvFormat565, 32);

    ASSERT_EQ(Set(1, alpha.value()), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), alpha.ext.textureHandle);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 1u) << "the texture has alpha";
    EXPECT_EQ(Get(1), alpha.value());
    EXPECT_EQ(Get(42), 1) << "reading vertex alpha answers whether blending is on";
    // The flag itself is still 0: the 1 read just before came from the texture, because a read of
    // state 42 reports the blend state.
    EXPECT_EQ(state->renderStates.dwVertexAlpha, 0u);

    ASSERT_EQ(Set(1, opaque.value()), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), opaque.ext.textureHandle);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Get(42), 0);

    ASSERT_EQ(Set(42, 1), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 1u);
    // A value of 0 stands for no texture. It is accepted and gives handle 0, leaving vertex alpha
    // as the one reason to blend.
    ASSERT_EQ(Set(1, 0), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), 0u);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 1u) << "vertex alpha keeps it on";
    EXPECT_EQ(Get(1), 0);
    ASSERT_EQ(Set(42, 0), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 0u);

    // A raster without an extension has no handle and no alpha.
    D3DRaster bare{};
    // Vertex alpha is off by now, so the blend state depends on this raster alone.
    ASSERT_EQ(Set(1, reinterpret_cast<intptr_t>(&bare)), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), 0u);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 0u);
}

TEST_F(D3DRenderStateTest, RefusedVertexAlphaKeepsItsFlag) {
    // Gouraud alpha only, and 4444 textures: the ramp texture takes the
    // Gouraud alpha cap away, so vertex alpha is refused.
    InstallCaps([](HvCaps& c) { c.shade &= ~hvSHADE_ALPHA_FLAT; });
    Run();
    // Confirms that the start really made the ramp texture; without it, the refusal below would
    // have a different cause.
    ASSERT_NE(state->lpRampTexture, nullptr);
    EXPECT_EQ(Set(42, 1), 0);
    EXPECT_EQ(state->renderStates.dwVertexAlpha, 1u);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 0u);
    TextureRaster opaque(hvFormat565, 16);
    // An opaque texture gives no reason to blend, so blending can come on only through the flag
    // kept from the refused call.
    ASSERT_EQ(Set(1, opaque.value()), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 1u) << "the stored flag turns blending on";
}

// Here the driver offers no alpha shading at all, so the refusal follows directly from its caps.
// The flag is stored all the same.
TEST_F(D3DRenderStateTest, VertexAlphaIsRefusedWithoutAnyAlphaShading) {
    InstallCaps([](HvCaps& c) { c.shade &= ~(hvSHADE_ALPHA_FLAT | hvSHADE_ALPHA_GOURAUD); });
    Run();
    EXPECT_EQ(Set(42, 1), 0);
    EXPECT_EQ(state->renderStates.dwVertexAlpha, 1u);
}

// ---------------------------------------------------------------- reading

TEST_F(D3DRenderStateTest, ReadableStates) {
    Run();
    // Values right after a start, in the engine's numbering: shade mode 2 is Gouraud, and vertex
    // alpha reads 0 because blending is off.
    const std::pair<int32_t, intptr_t> reads[] = {
        {3, 1}, {5, 0}, {6, 0}, {7, 1}, {9, 2}, {14, 1}, {15, 1}, {17, 6}, {18, 6},
        {23, d3dCMP_LESS}, {28, 0}, {42, 0}};
    for (auto [s, v] : reads) EXPECT_EQ(Get(s), v) << s;
    // Flat is 1 for the engine, so a read has to translate the device's shade mode back.
    ASSERT_EQ(Set(9, 1), 1);
    EXPECT_EQ(Get(9), 1);
    // Readable without an answer.
    for (int32_t s : {4, 31, 32}) EXPECT_EQ(Get(s), -12345) << s;
    // Includes states that can be set but not read back, such as 26, 29, 34, 44, 45 and 46.
    for (int32_t s : {0, 2, 8, 19, 20, 21, 26, 27, 29, 34, 41, 44, 45, 46, 47}) {
        intptr_t v = -7;
        EXPECT_EQ(D3DRenderStateGet(s, &v), 0) << s;
        EXPECT_EQ(v, -7) << s;
    }
}

// ---------------------------------------------------------------- defaults

struct DefaultCase {
    const char* name;
    // Empty means the software driver with its own caps.
    std::function<void(HvCaps&)> edit;
    // Only the states the case is about; the rest are not compared.
    std::vector<std::pair<uint32_t, uint32_t>> device;
};

TEST_F(D3DRenderStateTest, DefaultsFollowTheCaps) {
    using S = std::vector<std::pair<uint32_t, uint32_t>>;
    // The first case lists the defaults broadly and the others change one capability each. Filters
    // start from 6: a mask of 0x0F lacks bits 5 and 4 and gives 4, and an empty mask gives 1. A
    // device that compares only with less has neither greater nor not-equal, so its alpha test is
    // off and the function is always.
    const std::vector<DefaultCase> cases = {
        {"the software driver", {},
         S{{d3dSTATE_TEXTUREHANDLE, 0}, {d3dSTATE_TEXTUREADDRESS, 1}, {d3dSTATE_TEXTUREPERSPECTIVE, 1},
           {d3dSTATE_ZENABLE, 1}, {d3dSTATE_ZWRITEENABLE, 1}, {d3dSTATE_ZFUNC, d3dCMP_LESS},
           {d3dSTATE_SHADEMODE, d3dSHADE_GOURAUD}, {d3dSTATE_ALPHATESTENABLE, 1},
           {d3dSTATE_ALPHAFUNC, d3dCMP_GREATER}, {d3dSTATE_ALPHAREF, 0},
           {d3dSTATE_TEXTUREMAG, 6}, {d3dSTATE_TEXTUREMIN, 6},
           {d3dSTATE_SRCBLEND, d3dBLEND_SRCALPHA}, {d3dSTATE_DESTBLEND, d3dBLEND_INVSRCALPHA},
           {d3dSTATE_ALPHABLENDENABLE, 0}, {d3dSTATE_TEXTUREMAPBLEND, d3dTBLEND_MODULATEALPHA},
           {d3dSTATE_DITHERENABLE, 0}, {d3dSTATE_FOGENABLE, 0}, {d3dSTATE_COLORKEYENABLE, 1},
           {d3dSTATE_CULLMODE, d3dCULL_CCW}, {d3dSTATE_FILLMODE, d3dFILL_SOLID},
           {d3dSTATE_SPECULARENABLE, 0}}},
        {"alpha test not-equal only",
         [](HvCaps& c) { c.alphaCompare = 1u << (d3dCMP_NOTEQUAL - 1); },
         S{{d3dSTATE_ALPHATESTENABLE, 1}, {d3dSTATE_ALPHAFUNC, d3dCMP_NOTEQUAL}}},
        {"no alpha test", [](HvCaps& c) { c.alphaCompare = 1u << (d3dCMP_LESS - 1); },
         S{{d3dSTATE_ALPHATESTENABLE, 0}, {d3dSTATE_ALPHAFUNC, d3dCMP_ALWAYS}}},
        {"every filter", [](HvCaps& c) { c.textureFilter = 0x3F; },
         S{{d3dSTATE_TEXTUREMAG, 6}, {d3dSTATE_TEXTUREMIN, 6}}},
        {"no mixing of levels", [](HvCaps& c) { c.textureFilter = 0x0F; },
         S{{d3dSTATE_TEXTUREMAG, 4}, {d3dSTATE_TEXTUREMIN, 4}}},
        {"nearest only", [](HvCaps& c) { c.textureFilter = 0; },
         S{{d3dSTATE_TEXTUREMAG, 1}, {d3dSTATE_TEXTUREMIN, 1}}},
        {"modulate only", [](HvCaps& c) { c.textureBlend = hvTBLEND_MODULATE; },
         S{{d3dSTATE_TEXTUREMAPBLEND, d3dTBLEND_MODULATE}}},
        {"dither", [](HvCaps& c) { c.rasterFlags |= hvRASTER_DITHER; },
         S{{d3dSTATE_DITHERENABLE, 1}}},
        {"alpha textures without colour keys",
         [](HvCaps& c) { c.texture &= ~hvTEX_TRANSPARENCY; }, S{{d3dSTATE_COLORKEYENABLE, 0}}},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.edit) InstallCaps(c.edit);
        else HvDriversReset();
        Run();
        for (auto [id, value] : c.device) EXPECT_EQ(DeviceState(id), value) << "state " << id;
        // The fog mode is also set through a call of its own, so it is checked on the device
        // object and not as a state.
        EXPECT_EQ(state->lpDevice->fogMode, d3dFOG_NONE);
        ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    }
}

// Changes several states, stops and starts again, to show that the defaults replace what the cache
// kept from the first run.
TEST_F(D3DRenderStateTest, EveryStartAppliesTheDefaultsAgain) {
    Run();
    ASSERT_EQ(Set(7, 0), 1);
    ASSERT_EQ(Set(42, 1), 1);
    {
        // The raster's scope ends before the restart, so the defaults must drop the cached pointer
        // to it.
        TextureRaster texture(hvFormat4444, 8);
        ASSERT_EQ(Set(1, texture.value()), 1);
    }
    // Written straight into the cache because D3DRenderStateSet has no case for the fog table.
    state->renderStates.fFogTableStart = 0.5f;
    D3DRequest(baDEVICESTOP, nullptr, nullptr, 0);
    EXPECT_EQ(state->renderStates.dwZEnable, 0u) << "a stop leaves the cache";
    ASSERT_EQ(Start(), 1u);
    // The cache held 0 across the stop, and the new start put back the default of 1.
    EXPECT_EQ(state->renderStates.dwZEnable, 1u);
    EXPECT_EQ(state->renderStates.dwVertexAlpha, 0u);
    EXPECT_EQ(state->renderStates.pTextureRaster, nullptr);
    EXPECT_EQ(state->renderStates.dwTextureAddressU, 1u);
    EXPECT_EQ(state->renderStates.fFogTableStart, 0.5f) << "the fog table is not a default";
}

// ---------------------------------------------------------------- blocks

TEST_F(D3DRenderStateTest, ABlockAppliedUnchangedSendsNothing) {
    Run();
    TextureRaster texture(hvFormat1555, 16);
    ASSERT_EQ(Set(1, texture.value()), 1);
    ASSERT_EQ(Set(9, 1), 1);
    D3DRenderStateCache block;
    ASSERT_EQ(D3DRenderStatesGet(&block, nullptr, 0), 1);
    EXPECT_EQ(std::memcmp(&block, &state->renderStates, sizeof block), 0);
    uint32_t before = Sends();
    ASSERT_EQ(D3DRenderStatesSet(&block, nullptr, 0), 1);
    EXPECT_EQ(Sends(), before);
    // A missing buffer is refused in both directions, even while the device is running.
    EXPECT_EQ(D3DRenderStatesGet(nullptr, nullptr, 0), 0);
    EXPECT_EQ(D3DRenderStatesSet(nullptr, nullptr, 0), 0);
}

TEST_F(D3DRenderStateTest, ABlockBringsBackWhatWasSavedButNotEverything) {
    Run();
    TextureRaster texture(hvFormat565, 16);
    D3DRenderStateCache saved;
    // Saved right after the start, so the block holds the defaults with no texture.
    ASSERT_EQ(D3DRenderStatesGet(&saved, nullptr, 0), 1);

    ASSERT_EQ(Set(1, texture.value()), 1);
    ASSERT_EQ(Set(7, 0), 1);
    ASSERT_EQ(Set(9, 1), 1);
    // The 565 texture has no alpha, so it is this call that turns blending on and gives the block
    // something to undo.
    ASSERT_EQ(Set(42, 1), 1);
    ASSERT_EQ(Set(29, 1), 1);
    const uint32_t before = Sends();
    // The changes above altered five device states. Only four come back, because specular is not
    // applied from a block.
    ASSERT_EQ(D3DRenderStatesSet(&saved, nullptr, 0), 1);
    // Texture, z, shade mode and blending come back, each sent once.
    EXPECT_EQ(Sends() - before, 4u);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), 0u);
    EXPECT_EQ(DeviceState(d3dSTATE_ZENABLE), 1u);
    EXPECT_EQ(DeviceState(d3dSTATE_SHADEMODE), d3dSHADE_GOURAUD);
    EXPECT_EQ(DeviceState(d3dSTATE_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(state->renderStates.pTextureRaster, nullptr);
    // Vertex alpha and specular are not part of what a block applies.
    EXPECT_EQ(state->renderStates.dwVertexAlpha, 1u);
    EXPECT_EQ(DeviceState(d3dSTATE_SPECULARENABLE), 1u);

    // A texture in the block is applied through its handle.
    D3DRenderStateCache withTexture = saved;
    // Only the pointer changes here. The handle word in the block is still 0, so a correct handle
    // on the device shows that it was looked up from the raster.
    withTexture.pTextureRaster = texture.get();
    ASSERT_EQ(D3DRenderStatesSet(&withTexture, nullptr, 0), 1);
    EXPECT_EQ(DeviceState(d3dSTATE_TEXTUREHANDLE), texture.ext.textureHandle);
    EXPECT_EQ(state->renderStates.pTextureRaster, texture.get());
}

}  // namespace
