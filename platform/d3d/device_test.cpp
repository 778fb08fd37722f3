/*
 * Drives the D3D device block through its request function and compares the results with the
 * shared driver state and with what the Hv layer reports. A test installs a list of drivers with
 * chosen capabilities, opens the device so that the qualifying ones are listed, and starts it so
 * that the display, surfaces and texture templates are set up. The order matters: opening reads
 * the installed list, starting uses the driver chosen from it, and a running device refuses a
 * second start, so tests that start again stop first. The last test takes the same path through
 * the engine's own device calls.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/testing/d3d_fixture.h"

#include "engine/core/engine.h"
#include "engine/memory/memory.h"
#include "host/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d3dtest::Driver;
using d3dtest::Pixel;
using d3dtest::SetTextureFormats;

struct D3DDeviceTest : d3dtest::DeviceTest {};

// ---------------------------------------------------------------- block and table

TEST_F(D3DDeviceTest, BlockWordsAndRegister) {
    // The block is the table through which the engine reaches this driver, so its words, entry
    // points and object sizes are compared one by one.
    const BaDevice* b = D3DGetDevice();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, 2u);
    EXPECT_EQ(b->gamma, 1.0f);
    EXPECT_EQ(b->Request, D3DRequest);
    EXPECT_EQ(b->RenderStateSet, D3DRenderStateSet);
    EXPECT_EQ(b->RenderStateGet, D3DRenderStateGet);
    EXPECT_EQ(b->Hook, _d3dEmptyHook);
    EXPECT_EQ(b->DrawPrimitive, D3DDrawPrimitive);
    EXPECT_EQ(b->DrawIndexedPrimitive, D3DDrawIndexedPrimitive);
    EXPECT_EQ(b->SceneBegin, D3DSceneBegin);
    EXPECT_EQ(b->SceneEnd, D3DSceneEnd);
    // The raster size follows the structure itself, while the sizes below are fixed byte counts: a
    // change to one of those objects must keep the number or change it here too.
    EXPECT_EQ(b->RasterSize, sizeof(D3DRaster));
    EXPECT_EQ(b->MaterialSize, 24u);
    EXPECT_EQ(b->TextureSize, 48u);
    EXPECT_EQ(b->CameraSize, 388u);
    EXPECT_EQ(b->LightSize, 48u);
    EXPECT_EQ(b->SpareSize, 132u);

    BaDevice copy{};
    BaMemoryTable table{};
    // Registering copies the whole block to the caller, byte for byte, and keeps the address of
    // the memory table rather than its contents.
    ASSERT_EQ(D3DRequest(baDEVICEREGISTER, &copy, &table, 0), 1u);
    EXPECT_EQ(std::memcmp(&copy, b, sizeof copy), 0);
    EXPECT_EQ(state->lpMemoryTable, &table);
    // Without a block to fill the request answers 0, even though a memory table is given.
    EXPECT_EQ(D3DRequest(baDEVICEREGISTER, nullptr, &table, 0), 0u);
    // The table is a local of this test, so the pointer is cleared before it goes out of scope.
    state->lpMemoryTable = nullptr;
}

TEST_F(D3DDeviceTest, FunctionTableTakesThePairsInTheirSlots) {
    // Slot numbers in the order of the driver's pair list, not sorted. The loop below compares
    // position by position, so a new pair must be added here at the same place.
    const std::vector<int32_t> ids = {0, 13, 1, 2, 8, 7, 6, 5, 10, 12, 11,
                                      30, 31, 29, 28, 38, 39, 40, 17, 19, 3, 4};
    const D3DFunctionPair* pairs = D3DGetFunctionPairs();
    for (int i = 0; i < d3dFUNCTIONPAIRCOUNT; ++i) EXPECT_EQ(pairs[i].id, ids[i]) << i;

    BaDeviceFunctionTable table{};
    ASSERT_EQ(D3DRequest(baDEVICEGETFUNCTIONS, &table, nullptr, baDEVICEFUNCTIONCOUNT), 1u);
    for (int32_t slot = 0; slot < baDEVICEFUNCTIONCOUNT; ++slot) {
        // A slot counts as filled when its number occurs among the pairs, wherever it stands in
        // the list.
        bool filled = std::find(ids.begin(), ids.end(), slot) != ids.end();
        // Starting at -1 shows that the request wrote an answer, as neither 0 nor 1 would match an
        // untouched value.
        int32_t has = -1;
        ASSERT_EQ(D3DRequest(d3dREQUESTHASFUNCTION, &has, &table, slot), 1u);
        EXPECT_EQ(has, filled ? 1 : 0) << slot;
        if (!filled) {
            // An unfilled slot still holds a callable function that answers 0, so a caller need
            // not test the slot for null.
            EXPECT_EQ(table.slots[slot](nullptr, nullptr, 0), 0) << slot;
        }
    }
    EXPECT_EQ(table.slots[baDEVICEFNRENDERSTATESGET], D3DRenderStatesGet);
    EXPECT_EQ(table.slots[baDEVICEFNRASTERSHAREREGION], D3DRasterShareRegion);
    // The camera begin and end entries succeed with null arguments, unlike the unfilled slots,
    // which answer 0.
    EXPECT_EQ(table.slots[baDEVICEFNCAMERABEGINRENDER](nullptr, nullptr, 0), 1);
    EXPECT_EQ(table.slots[baDEVICEFNCAMERAENDRENDER](nullptr, nullptr, 0), 1);
    int32_t has = 0;
    // A slot number outside the table, above or below, makes the request itself fail instead of
    // reporting an empty slot.
    EXPECT_EQ(D3DRequest(d3dREQUESTHASFUNCTION, &has, &table, 43), 0u);
    EXPECT_EQ(D3DRequest(d3dREQUESTHASFUNCTION, &has, &table, -1), 0u);

    // A table of ten slots: only the pairs below ten, nothing written past it.
    BaDeviceFunction small[11];
    // The array has one entry more than the request is told about. It is nulled first, so a write
    // past the tenth slot would show in small[10].
    for (BaDeviceFunction& f : small) f = nullptr;
    ASSERT_EQ(D3DRequest(baDEVICEGETFUNCTIONS, small, nullptr, 10), 1u);
    for (int32_t slot = 0; slot < 10; ++slot) {
        // Of the numbers 0 to 9 only 9 is absent from the pair list, so it alone keeps the
        // not-supported function.
        bool filled = slot != 9;
        EXPECT_EQ(small[slot] != _d3dNotSupported, filled) << slot;
    }
    EXPECT_EQ(small[10], nullptr);
}

// ---------------------------------------------------------------- driver list

struct DriverListCase {
    const char* name;
    std::vector<HvDriverInfo> drivers;
    // The expected answer of Open: 1 when at least one driver qualifies, 0 when none does.
    uint32_t opens;
    // The expected texts in list order; their number is also the expected driver count.
    std::vector<std::string> names;
};

// One driver more than the list takes, so the last, "Driver 10", has to be dropped. The numbers 1
// to 11 give each a GUID byte of its own, none of them zero.
std::vector<HvDriverInfo> ElevenDrivers() {
    std::vector<HvDriverInfo> v;
    for (int i = 0; i < 11; ++i) {
        std::string d = "Driver " + std::to_string(i);
        v.push_back(Driver(d.c_str(), "", uint8_t(i + 1)));
    }
    return v;
}

std::vector<DriverListCase> DriverListCases() {
    // Each of these three edits removes a single capability from an otherwise qualifying driver,
    // so a driver left out shows which capability was required.
    auto no3D = [](HvCaps& c) { c.deviceFlags &= ~hvDEVICE_3D; };
    auto ramp = [](HvCaps& c) { c.deviceFlags &= ~hvDEVICE_RGB; };
    auto flat = [](HvCaps& c) { c.texture &= ~hvTEX_PERSPECTIVE; };
    // This driver keeps the capabilities it was built with and is left out only because it will
    // not open. It stands first in its case, which shows that one failure does not end the
    // listing.
    HvDriverInfo refuses = Driver("Refuses", "", 7);
    refuses.flags = hvDRIVER_FAILS_TO_OPEN;
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("Driver " + std::to_string(i));
    // Joined as "description (name)" these give 60 + 2 + 30 characters before the closing bracket.
    // The cut at 79 keeps 17 of the thirty and loses the bracket, which is why the expected text
    // never adds one.
    const std::string sixty(60, 'd'), thirty(30, 'n');
    return {
        {"primary without 3D, then a 3D-only driver",
         {Driver("Display", "display", 0, no3D), Driver("Accelerator", "accel", 1)},
         1,
         {"Accelerator (accel)"}},
        {"eleven qualifying drivers: the first ten", ElevenDrivers(), 1, ten},
        {"a long name is cut to 79 characters",
         {Driver(sixty.c_str(), thirty.c_str(), 1)},
         1,
         {(sixty + " (" + thirty).substr(0, 79)}},
        {"an empty name gives the description alone", {Driver("Card", "", 0)}, 1, {"Card"}},
        {"drivers that fail to open, ramp devices and flat texturing are left out",
         {refuses, Driver("Ramp", "", 2, ramp), Driver("Flat", "", 3, flat),
          Driver("Good", "x", 4)},
         1,
         {"Good (x)"}},
        {"no qualifying driver: open fails", {Driver("Display", "", 0, no3D)}, 0, {}},
    };
}

TEST_F(D3DDeviceTest, DriverListQualifiesAndNamesDrivers) {
    for (const DriverListCase& c : DriverListCases()) {
        SCOPED_TRACE(c.name);
        // Each round replaces the installed drivers and opens again, so entries of the round
        // before must not remain in the list.
        Install(c.drivers);
        ASSERT_EQ(Open(), c.opens);
        int32_t count = -1;
        // The count is asked for even after a failed open: the request still succeeds and answers
        // 0.
        ASSERT_EQ(D3DRequest(baDEVICEGETDRIVERCOUNT, &count, nullptr, 0), 1u);
        ASSERT_EQ(count, int32_t(c.names.size()));
        for (int32_t i = 0; i < count; ++i) {
            char text[baDEVICEDRIVERINFOSIZE];
            // The buffer is filled with a letter so that the text matches only if the request
            // writes its own terminating zero.
            std::memset(text, 'x', sizeof text);
            ASSERT_EQ(D3DRequest(baDEVICEGETDRIVERINFO, text, nullptr, i), 1u);
            EXPECT_EQ(std::string(text), c.names[size_t(i)]);
        }
        // With an empty list there is no preselected driver to check.
        if (!c.opens) continue;
        int32_t chosen = -1;
        ASSERT_EQ(D3DRequest(baDEVICEGETDRIVER, &chosen, nullptr, 0), 1u);
        // Opening preselects the last entry, so the list of ten gives index 9.
        EXPECT_EQ(chosen, count - 1) << "the last one listed";
        EXPECT_EQ(state->nCurrentDriver, count - 1);
    }
}

TEST_F(D3DDeviceTest, DriverRecordsKeepTheirGuids) {
    Install({Driver("Display", "", 0), Driver("Accelerator", "", 5)});
    ASSERT_EQ(Open(), 1u);
    ASSERT_EQ(state->nDrivers, 2);
    // A driver made with the number 0 is recorded with a null GUID pointer, and one with another
    // number points at the GUID inside its own record. Such a record cannot be copied elsewhere
    // without setting the pointer again.
    EXPECT_EQ(state->aDrivers[0].lpGuid, nullptr);
    EXPECT_EQ(state->aDrivers[1].lpGuid, &state->aDrivers[1].guid);
    EXPECT_EQ(state->aDrivers[1].guid.bytes[0], 5);
    // Both installed drivers qualify, so index 1 means the same driver in the list and in the Hv
    // layer.
    EXPECT_EQ(state->aDrivers[1].dwCaps, HvDriverGet(1)->caps.deviceFlags);
    EXPECT_EQ(state->aDrivers[1].dwFXCaps, HvDriverGet(1)->caps.blitFlags);
}

TEST_F(D3DDeviceTest, DriverChoiceAndTheStartThatUsesIt) {
    Install({Driver("First", "", 0), Driver("Second", "", 1), Driver("Third", "", 2)});
    ASSERT_EQ(Open(), 1u);
    char text[baDEVICEDRIVERINFOSIZE] = "unchanged";
    // Valid indices are 0 to 2 here. One past the end and -1 are both refused, and the caller's
    // text is not touched.
    EXPECT_EQ(D3DRequest(baDEVICEGETDRIVERINFO, text, nullptr, 3), 0u);
    EXPECT_EQ(D3DRequest(baDEVICEGETDRIVERINFO, text, nullptr, -1), 0u);
    EXPECT_STREQ(text, "unchanged");

    // The index travels in the last argument. The two refused values after it must leave this
    // choice of 0 standing.
    ASSERT_EQ(D3DRequest(baDEVICESETDRIVER, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(D3DRequest(baDEVICESETDRIVER, nullptr, nullptr, -1), 0u);
    EXPECT_EQ(D3DRequest(baDEVICESETDRIVER, nullptr, nullptr, 3), 0u);
    EXPECT_EQ(state->nCurrentDriver, 0);
    int32_t chosen = -1;
    // The preselected driver and the current one are kept apart: this request still answers 2,
    // from the opening, while the current driver is already 0.
    ASSERT_EQ(D3DRequest(baDEVICEGETDRIVER, &chosen, nullptr, 0), 1u);
    EXPECT_EQ(chosen, 2) << "setting a driver leaves the preselected one";

    ASSERT_EQ(Start(), 1u);
    // The start goes by the current driver, so "First" is opened although the preselected entry is
    // "Third".
    EXPECT_STREQ(HvDeviceGetDriver(state->lpDD)->description, "First");
    // The choice outlives a stop.
    ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    ASSERT_EQ(Start(), 1u);
    EXPECT_STREQ(HvDeviceGetDriver(state->lpDD)->description, "First");
}

TEST_F(D3DDeviceTest, StartWithoutAListFails) {
    // With all device flags cleared the only driver lacks 3D, so the list stays empty and the
    // start has nothing to open.
    Install({Driver("Display", "", 0, [](HvCaps& c) { c.deviceFlags = 0; })});
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(state->lpDD, nullptr);
}

// ---------------------------------------------------------------- start-up against caps

struct StartCase {
    const char* name;
    // Changes the driver's capabilities before they are installed. The first case leaves this
    // empty, so the fixture must accept a function without a target.
    std::function<void(HvCaps&)> edit;
    bool starts;
    // The flags after the start has finished. An alpha format can be offered and still end at 0,
    // as in the case without modulate-alpha blending.
    int has1555, has4444, has565;
    // Null only in the cases that do not start, where it is never read.
    const HvPixelFormat* defaultFormat;
    int preferAlpha;
    bool ramp;
    // Whether the alpha Gouraud bit is still set in the capabilities the driver keeps. In every
    // case that starts it is the opposite of ramp: the start drops the bit when it has a ramp
    // texture.
    bool gouraudAlphaLeft;
    // The larger of the two minimum sides and the smaller of the two maximum sides, so that a
    // square texture fits both axes.
    int32_t minSide, maxSide;
    uint32_t textureMemory;  // hvMEMORY_ of the texture templates
};

std::vector<StartCase> StartCases() {
    // Assigns the texture flags instead of adding to them, so flags that are not named here, such
    // as those for colour keys, are gone.
    auto alphaTextures = [](HvCaps& c) { c.texture = hvTEX_PERSPECTIVE | hvTEX_POW2 | hvTEX_ALPHA; };
    return {
        {"the software driver", {}, true, 1, 1, 1, &hvFormat565, 0, true, false, 1, 256,
         hvMEMORY_SYSTEM},
        {"alpha textures without colour keys, 565 then 1555",
         [&](HvCaps& c) {
             alphaTextures(c);
             // 565 comes first, but with alpha textures preferred the later 1555 takes its place
             // as the default. No 4444 is offered, so there is no ramp texture and the Gouraud
             // alpha bit stays.
             SetTextureFormats(c, {hvFormat565, hvFormat1555});
         },
         true, 1, 0, 1, &hvFormat1555, 1, false, true, 1, 256, hvMEMORY_SYSTEM},
        {"4444 then 565: 565",
         [](HvCaps& c) { SetTextureFormats(c, {hvFormat4444, hvFormat565}); }, true, 0, 1, 1,
         &hvFormat565, 0, true, false, 1, 256, hvMEMORY_SYSTEM},
        {"1555 then 4444 without 565: the last one",
         [](HvCaps& c) { SetTextureFormats(c, {hvFormat1555, hvFormat4444}); }, true, 1, 1, 0,
         &hvFormat4444, 0, true, false, 1, 256, hvMEMORY_SYSTEM},
        {"alpha textures, 1555 before 4444: 1555 is final",
         [&](HvCaps& c) {
             alphaTextures(c);
             // The first alpha format found is kept: neither the 4444 nor the 565 after it
             // replaces 1555. The 4444 is still noted, and that is enough for the ramp.
             SetTextureFormats(c, {hvFormat1555, hvFormat4444, hvFormat565});
         },
         true, 1, 1, 1, &hvFormat1555, 1, true, false, 1, 256, hvMEMORY_SYSTEM},
        {"alpha textures, 4444 and 565: the alpha format stays",
         [&](HvCaps& c) {
             alphaTextures(c);
             // Without alpha textures this same list ends with 565 as the default; with them the
             // 4444 found first is held.
             SetTextureFormats(c, {hvFormat4444, hvFormat565});
         },
         true, 0, 1, 1, &hvFormat4444, 1, true, false, 1, 256, hvMEMORY_SYSTEM},
        {"without modulate-alpha blending the alpha formats go, the ramp stays",
         [](HvCaps& c) { c.textureBlend = hvTBLEND_MODULATE; }, true, 0, 0, 1, &hvFormat565, 0,
         true, false, 1, 256, hvMEMORY_SYSTEM},
        {"without 4444 there is no ramp texture",
         [](HvCaps& c) { SetTextureFormats(c, {hvFormat565, hvFormat1555}); }, true, 1, 0, 1,
         &hvFormat565, 0, false, true, 1, 256, hvMEMORY_SYSTEM},
        {"a 555 format only",
         [](HvCaps& c) { SetTextureFormats(c, {hvFormat555}); }, true, 0, 0, 0, &hvFormat555, 0,
         false, true, 1, 256, hvMEMORY_SYSTEM},
        {"no texture formats", [](HvCaps& c) { c.textureFormatCount = 0; }, false, 0, 0, 0,
         nullptr, 0, false, false, 0, 0, 0},
        {"no texture sides given",
         [](HvCaps& c) {
             // Zero stands for a limit the driver does not give. The start accepts it and keeps 0
             // for both sides.
             c.minTextureWidth = c.minTextureHeight = c.maxTextureWidth = c.maxTextureHeight = 0;
         },
         true, 1, 1, 1, &hvFormat565, 0, true, false, 0, 0, hvMEMORY_SYSTEM},
        {"sides from 8 x 4 to 512 x 256",
         [](HvCaps& c) {
             // The minimums 8 and 4 give a smallest side of 8; the maximums 512 and 256 give a
             // largest side of 256.
             c.minTextureWidth = 8;
             c.minTextureHeight = 4;
             c.maxTextureWidth = 512;
             c.maxTextureHeight = 256;
         },
         true, 1, 1, 1, &hvFormat565, 0, true, false, 8, 256, hvMEMORY_SYSTEM},
        {"largest side below the smallest",
         [](HvCaps& c) {
             // The smallest side, 256, exceeds the largest, 128, so no size fits and the start
             // fails.
             c.minTextureWidth = c.minTextureHeight = 256;
             c.maxTextureWidth = c.maxTextureHeight = 128;
         },
         false, 0, 0, 0, nullptr, 0, false, false, 0, 0, 0},
        {"non-local video memory textures",
         [](HvCaps& c) {
             c.deviceFlags = hvDEVICE_3D | hvDEVICE_RGB | hvDEVICE_TEXTURE_NONLOCAL;
             // Non-local memory has to be provided as well as the flag, here 8 MB; the next case
             // shows what happens with none.
             c.nonlocalMemory = 8u << 20;
         },
         true, 1, 1, 1, &hvFormat565, 0, true, false, 1, 256, hvMEMORY_NONLOCAL},
        {"non-local textures that cannot be made fall back to video memory",
         [](HvCaps& c) {
             // Both kinds are announced but non-local memory is empty, so making a texture there
             // fails and the start goes on to video memory.
             c.deviceFlags |= hvDEVICE_TEXTURE_NONLOCAL | hvDEVICE_TEXTURE_VIDEO;
             c.nonlocalMemory = 0;
         },
         true, 1, 1, 1, &hvFormat565, 0, true, false, 1, 256, hvMEMORY_VIDEO},
        {"video memory textures",
         [](HvCaps& c) { c.deviceFlags = hvDEVICE_3D | hvDEVICE_RGB | hvDEVICE_TEXTURE_VIDEO; },
         true, 1, 1, 1, &hvFormat565, 0, true, false, 1, 256, hvMEMORY_VIDEO},
    };
}

// Each case goes through install, open and start, and then checks the format choice, the
// templates, the ramp and the display. The display checks are the same for every case that starts,
// as the capabilities edited here must not affect them.
TEST_F(D3DDeviceTest, StartChoosesFormatsTemplatesAndTheRampByCaps) {
    for (const StartCase& c : StartCases()) {
        SCOPED_TRACE(c.name);
        InstallCaps(c.edit);
        ASSERT_EQ(Open(), 1u);
        ASSERT_EQ(Start(), c.starts ? 1u : 0u);
        if (!c.starts) {
            // A failed start has to undo what it had already set up, and so this branch needs no
            // stop before the next case.
            EXPECT_EQ(state->lpDD, nullptr);
            EXPECT_EQ(state->lpPrimary, nullptr);
            EXPECT_EQ(state->lpDevice, nullptr);
            EXPECT_EQ(state->bDisplayModeSet, 0);
            EXPECT_EQ(state->bExclusiveModeSet, 0);
            continue;
        }
        EXPECT_EQ(state->bHas1555, c.has1555);
        EXPECT_EQ(state->bHas4444, c.has4444);
        EXPECT_EQ(state->bHas565, c.has565);
        EXPECT_TRUE(HvFormatEqual(&state->ddsdTexture.format, c.defaultFormat));
        EXPECT_EQ(state->bPreferAlphaTextures, c.preferAlpha);
        // The ramp texture, its copy and its handle exist together or not at all.
        EXPECT_EQ(state->lpRampTexture != nullptr, c.ramp);
        EXPECT_EQ(state->lpRampTextureCopy != nullptr, c.ramp);
        EXPECT_EQ(state->hRampTexture != 0, c.ramp);
        EXPECT_EQ((state->d3dHalCaps.shade & hvSHADE_ALPHA_GOURAUD) != 0, c.gouraudAlphaLeft);
        EXPECT_EQ(state->nMinTextureSide, c.minSide);
        EXPECT_EQ(state->nMaxTextureSide, c.maxSide);

        // Every template shares the memory caps; the fixed ones carry their
        // formats when offered (found by the search even when dropped later).
        const D3DSurfaceDesc* templates[] = {&state->ddsdTexture, &state->ddsdTexture1555,
                                             &state->ddsdTexture4444, &state->ddsdTexture565};
        for (const D3DSurfaceDesc* t : templates) {
            EXPECT_TRUE(t->caps & d3dSCAPS_TEXTURE);
            // The memory kind is checked on all four templates, including those whose format the
            // driver does not offer.
            EXPECT_EQ(d3dSurfaceMemory(t->caps), c.textureMemory);
        }
        if (state->bHas565) {
            EXPECT_TRUE(HvFormatEqual(&state->ddsdTexture565.format, &hvFormat565));
        }
        if (state->bHas4444) {
            EXPECT_TRUE(HvFormatEqual(&state->ddsdTexture4444.format, &hvFormat4444));
        }
        // The ramp depends on 4444 being found by the search, not on bHas4444: without
        // modulate-alpha blending the flag is 0 and the ramp is still made.
        if (c.ramp) {
            EXPECT_EQ(state->lpRampTexture->memory, c.textureMemory);
            // The copy is in system memory whatever memory the texture uses, which lets the
            // texture be rewritten from it after a loss.
            EXPECT_EQ(state->lpRampTextureCopy->memory, hvMEMORY_SYSTEM);
        }

        // The display: 640 x 480 x 16, two back buffers, a z-buffer on the first.
        HvDisplayMode mode{};
        ASSERT_EQ(HvDeviceGetDisplayMode(state->lpDD, &mode), 1);
        EXPECT_EQ(mode.width, 640);
        EXPECT_EQ(mode.height, 480);
        EXPECT_EQ(mode.bits, 16);
        ASSERT_NE(state->lpBackBuffer, nullptr);
        // The buffers form a chain from the primary through the first back buffer to the second,
        // and it ends in null instead of leading back.
        EXPECT_EQ(state->lpPrimary->nextBuffer, state->lpBackBuffer);
        ASSERT_NE(state->lpBackBuffer->nextBuffer, nullptr);
        EXPECT_EQ(state->lpBackBuffer->nextBuffer->nextBuffer, nullptr);
        EXPECT_EQ(state->lpBackBuffer->zBuffer, state->lpZBuffer);
        EXPECT_EQ(state->ddsdBackBuffer.width, 640);
        EXPECT_EQ(state->ddsdBackBuffer.pitch, state->lpBackBuffer->pitch);
        EXPECT_EQ(state->ddsdZBuffer.width, 0) << "never filled";
        EXPECT_EQ(state->lpDevice->target, state->lpBackBuffer);
        EXPECT_EQ(state->lpViewport->width, 640);
        // The vertical clip extent is the height over the width: 480 / 640 = 0.75.
        EXPECT_FLOAT_EQ(state->lpViewport->clipY, 0.75f);
        EXPECT_EQ(state->bSystemMemoryCopies, 1);
        // The next case could not start while this one is running.
        ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    }
}

TEST_F(D3DDeviceTest, TheRampTextureRunsFromClearToOpaque) {
    Run();
    ASSERT_NE(state->lpRampTexture, nullptr);
    EXPECT_EQ(state->lpRampTexture->width, 32);
    EXPECT_EQ(state->lpRampTexture->height, 32);
    // The stored handle must lead back to the same surface through the device's texture table.
    EXPECT_EQ(_d3dTextureFromHandle(state->lpDevice, state->hRampTexture), state->lpRampTexture);
    const struct {
        int32_t x;
        uint16_t pixel;
    } columns[] = {{0, 0x0FFF}, {8, 0x0FFF}, {9, 0x1FFF}, {16, 0x8FFF}, {23, 0xFFFF}, {31, 0xFFFF}};
    for (auto col : columns) {
        // The first and last rows are both read because the alpha may change only along x.
        for (int32_t y : {0, 31}) {
            EXPECT_EQ(Pixel(state->lpRampTextureCopy, col.x, y), col.pixel) << col.x;
            EXPECT_EQ(Pixel(state->lpRampTexture, col.x, y), col.pixel) << col.x;
        }
    }
}

TEST_F(D3DDeviceTest, StopGivesEverythingBack) {
    Run();
    HvDevice* dd = state->lpDD;
    // A reference of the test's own keeps the Hv device readable after the stop has released the
    // driver's.
    HvDeviceAddRef(dd);
    EXPECT_GT(HvDeviceSurfaceCount(dd), 0);
    ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(HvDeviceSurfaceCount(dd), 0);
    HvDisplayMode mode;
    EXPECT_EQ(HvDeviceGetDisplayMode(dd, &mode), 0) << "the display mode is given back";
    // The count reaching 0 here proves that the test held the last reference.
    EXPECT_EQ(HvDeviceRelease(dd), 0) << "no reference of the device is left";
    EXPECT_EQ(state->lpD3D, nullptr);
    EXPECT_EQ(state->lpRampTexture, nullptr);
    EXPECT_EQ(state->lpRampTextureCopy, nullptr);
    EXPECT_EQ(state->hRampTexture, 0u);
    EXPECT_EQ(state->lpViewport, nullptr);
    EXPECT_EQ(state->lpZBuffer, nullptr);
    EXPECT_EQ(state->lpBackBuffer, nullptr);
    EXPECT_EQ(state->bDisplayModeSet, 0);
    EXPECT_EQ(state->bExclusiveModeSet, 0);
    // Stopping again and starting again both work; a second start is refused.
    EXPECT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    ASSERT_EQ(Start(), 1u);
    // The refusal must not disturb the running device, so the primary surface is checked once more
    // below.
    EXPECT_EQ(Start(), 0u);
    EXPECT_NE(state->lpPrimary, nullptr);
}

// ---------------------------------------------------------------- requests

TEST_F(D3DDeviceTest, SmallRequests) {
    Run();
    int32_t mode[4] = {};
    ASSERT_EQ(D3DRequest(d3dREQUESTGETDISPLAYMODE, mode, nullptr, 0), 1u);
    EXPECT_EQ(std::vector<int32_t>(mode, mode + 4), (std::vector<int32_t>{640, 480, 16, 1}));
    EXPECT_EQ(D3DRequest(d3dREQUESTNOTHING1, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(D3DRequest(d3dREQUESTNOTHING2, nullptr, nullptr, 0), 1u);
    // Closing is answered with 1 and does not stop the device: the requests further down still
    // work on it.
    EXPECT_EQ(D3DRequest(baDEVICECLOSE, nullptr, nullptr, 0), 1u);
    // These codes have no handler, and each answers 0 without needing any arguments.
    for (int32_t unknown : {5, 0x11, 0x28, 0x1001, 0x1007, 0x100f, -1})
        EXPECT_EQ(D3DRequest(unknown, nullptr, nullptr, 0), 0u) << unknown;

    int32_t side = -1;
    ASSERT_EQ(D3DRequest(d3dREQUESTGETMINTEXTURESIZE, &side, nullptr, 0), 1u);
    EXPECT_EQ(side, 1);
    ASSERT_EQ(D3DRequest(baDEVICEGETMAXTEXTURESIZE, &side, nullptr, 0), 1u);
    EXPECT_EQ(side, 256);

    // Off is the 0 in the last argument; a start turns the copies on.
    ASSERT_EQ(D3DRequest(d3dREQUESTSYSTEMMEMORYCOPIES, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(state->bSystemMemoryCopies, 0);
    ASSERT_EQ(D3DRequest(d3dREQUESTLOCALVIDEOMEMORY, nullptr, nullptr, 1), 1u);
    // The template's memory bits are adjusted in this order: the first mask removes bits, the
    // second adds them. With local video memory asked for, the result names video memory alone.
    uint32_t caps = (state->ddsdTexture.caps & state->dwTextureCapsAnd) | state->dwTextureCapsOr;
    EXPECT_EQ(d3dSurfaceMemory(caps), hvMEMORY_VIDEO);
    EXPECT_EQ(caps & (d3dSCAPS_SYSTEMMEMORY | d3dSCAPS_NONLOCALVIDMEM), 0u);
    ASSERT_EQ(D3DRequest(d3dREQUESTLOCALVIDEOMEMORY, nullptr, nullptr, 0), 1u);
    // Switched off, the masks change nothing: all bits pass and none is added.
    EXPECT_EQ(state->dwTextureCapsAnd, d3dSCAPS_ALL);
    EXPECT_EQ(state->dwTextureCapsOr, 0u);
    // Every start brings both back.
    ASSERT_EQ(D3DRequest(baDEVICESTOP, nullptr, nullptr, 0), 1u);
    // Sent between the stop and the start, so that the masks checked below can only have been
    // reset by the start.
    ASSERT_EQ(D3DRequest(d3dREQUESTLOCALVIDEOMEMORY, nullptr, nullptr, 1), 1u);
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(state->bSystemMemoryCopies, 1);
    EXPECT_EQ(state->dwTextureCapsAnd, d3dSCAPS_ALL);
}

TEST_F(D3DDeviceTest, TextureSidesOfADriverWithoutLimits) {
    InstallCaps([](HvCaps& c) {
        c.minTextureWidth = c.minTextureHeight = c.maxTextureWidth = c.maxTextureHeight = 0;
    });
    Run();
    int32_t side = -1;
    // When the driver gives no limit the request fails but still writes 0, which the -1 set
    // beforehand makes visible.
    EXPECT_EQ(D3DRequest(d3dREQUESTGETMINTEXTURESIZE, &side, nullptr, 0), 0u);
    EXPECT_EQ(side, 0);
    side = -1;
    EXPECT_EQ(D3DRequest(baDEVICEGETMAXTEXTURESIZE, &side, nullptr, 0), 0u);
    EXPECT_EQ(side, 0);
}

TEST_F(D3DDeviceTest, TextureMemoryIsTheFreeMemoryOfTheTextureKind) {
    uint32_t bytes = 0;
    EXPECT_EQ(D3DRequest(baDEVICEGETTEXTUREMEMORY, &bytes, nullptr, 0), 0u) << "not started";
    Run();
    ASSERT_EQ(D3DRequest(baDEVICEGETTEXTUREMEMORY, &bytes, nullptr, 0), 1u);
    // Enough for the game's top texture detail.
    EXPECT_GE(bytes, 3670016u);
    uint32_t freeBytes = 0;
    // The fixture's usual driver has its textures in system memory, so the answer is compared with
    // the free amount of that kind.
    ASSERT_EQ(HvDeviceGetMemory(state->lpDD, hvMEMORY_SYSTEM, &freeBytes, nullptr), 1);
    EXPECT_EQ(bytes, freeBytes);
    EXPECT_EQ(D3DRequest(baDEVICEGETTEXTUREMEMORY, nullptr, nullptr, 0), 0u);
    // The device is stopped before other capabilities are installed, because Run has to start it
    // again.
    D3DRequest(baDEVICESTOP, nullptr, nullptr, 0);

    InstallCaps([](HvCaps& c) {
        c.deviceFlags = hvDEVICE_3D | hvDEVICE_RGB | hvDEVICE_TEXTURE_VIDEO;
        // Of these 4 MB, three 640 x 480 buffers at 16 bits take at least 1,843,200 bytes, so the
        // free amount must be well below the total.
        c.videoMemory = 4u << 20;
    });
    Run();
    ASSERT_EQ(D3DRequest(baDEVICEGETTEXTUREMEMORY, &bytes, nullptr, 0), 1u);
    ASSERT_EQ(HvDeviceGetMemory(state->lpDD, hvMEMORY_VIDEO, &freeBytes, nullptr), 1);
    EXPECT_EQ(bytes, freeBytes) << "video memory less the screen, the z-buffer and the ramp";
    EXPECT_LT(bytes, 4u << 20);
}

TEST_F(D3DDeviceTest, BackBufferRaster) {
    D3DPixelFormat format{1, {}};
    D3DRasterExt ext{};
    ext.format = &format;
    D3DRaster raster{};
    // Set to a non-zero value so that the request can be seen to clear it.
    raster.raster.deviceWord = 1;
    raster.ext = &ext;
    EXPECT_EQ(D3DRequest(d3dREQUESTGETBACKBUFFER, &raster, nullptr, 0), 0u) << "not started";
    Run();
    EXPECT_EQ(D3DRequest(d3dREQUESTGETBACKBUFFER, nullptr, nullptr, 0), 0u);
    D3DRaster bare{};
    // The surface and its format are returned through the extension, so a raster without one is
    // refused.
    EXPECT_EQ(D3DRequest(d3dREQUESTGETBACKBUFFER, &bare, nullptr, 0), 0u) << "no extension";
    ASSERT_EQ(D3DRequest(d3dREQUESTGETBACKBUFFER, &raster, nullptr, 0), 1u);
    EXPECT_EQ(raster.raster.width, 640);
    EXPECT_EQ(raster.raster.height, 480);
    EXPECT_EQ(raster.raster.stride, state->lpBackBuffer->pitch);
    EXPECT_EQ(raster.raster.type, baRASTERTYPECAMERA);
    EXPECT_EQ(raster.raster.privateFlags, 0x80);
    EXPECT_EQ(raster.raster.deviceWord, 0u) << "no pixel pointer";
    // The request writes only some of the raster's words, and the depth is not among them.
    EXPECT_EQ(raster.raster.depth, 0) << "left as it was";
    EXPECT_EQ(ext.surface, state->lpBackBuffer);
    EXPECT_TRUE(HvFormatEqual(&format.format, &hvFormat565));
}

// ---------------------------------------------------------------- flip and focus

TEST_F(D3DDeviceTest, FlipShowsTheBackBuffer) {
    EXPECT_EQ(D3DRequest(baDEVICEFLIP, nullptr, nullptr, 0), 1u) << "not started: nothing";
    Run();
    // In 565 this value has all six green bits set and no red or blue, so the frame read back as
    // bytes must give 0, 255, 0.
    ASSERT_EQ(HvFill(state->lpBackBuffer, nullptr, 0x07E0), 1);
    ASSERT_EQ(D3DRequest(baDEVICEFLIP, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(HvDeviceFrameCount(state->lpDD), 1u);
    EXPECT_EQ(Pixel(state->lpPrimary, 10, 10), 0x07E0);
    // Three bytes for each pixel of the 640 x 480 frame.
    std::vector<uint8_t> rgb(640 * 480 * 3);
    ASSERT_EQ(HvDeviceReadFrame(state->lpDD, rgb.data(), rgb.size(), nullptr, nullptr), 1);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 0);
    // A lost chain does not flip, and the request answers 1 all the same.
    HvSurfaceMarkLost(state->lpPrimary);
    EXPECT_EQ(D3DRequest(baDEVICEFLIP, nullptr, nullptr, 0), 1u);
    // The frame count is what tells a real flip from one that did nothing, as the request's answer
    // is 1 either way.
    EXPECT_EQ(HvDeviceFrameCount(state->lpDD), 1u);
}

TEST_F(D3DDeviceTest, FocusLossAndReturnRestoreSurfacesAndTheRamp) {
    EXPECT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 0), 0u) << "not started";
    EXPECT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 0u) << "not started";
    Run();
    // Read before the loss, to be compared with the same pixel after the texture is restored.
    const uint16_t ramp16 = Pixel(state->lpRampTexture, 16, 5);

    // Switching away loses the video surfaces; the ramp texture too.
    HvDeviceLoseSurfaces(state->lpDD);
    // The ramp is in system memory with these capabilities, so losing the video surfaces does not
    // reach it and it is marked separately.
    HvSurfaceMarkLost(state->lpRampTexture);
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 0), 1u);
    HvDisplayMode mode;
    EXPECT_EQ(HvDeviceGetDisplayMode(state->lpDD, &mode), 0);
    EXPECT_EQ(state->bDisplayModeSet, 0);
    // Losing the focus gives back the display mode only; the exclusive mode is held until the
    // stop.
    EXPECT_EQ(state->bExclusiveModeSet, 1);
    EXPECT_EQ(HvSurfaceIsLost(state->lpPrimary), 1) << "losing the focus leaves the surfaces";

    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 1u);
    ASSERT_EQ(HvDeviceGetDisplayMode(state->lpDD, &mode), 1);
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(state->bDisplayModeSet, 1);
    EXPECT_EQ(HvSurfaceIsLost(state->lpPrimary), 0);
    EXPECT_EQ(HvSurfaceIsLost(state->lpBackBuffer), 0);
    EXPECT_EQ(HvSurfaceIsLost(state->lpZBuffer), 0);
    EXPECT_EQ(HvSurfaceIsLost(state->lpRampTexture), 0);
    // Restoring a surface is not enough to bring back its pixels, so the content is compared as
    // well as the lost state.
    EXPECT_EQ(Pixel(state->lpRampTexture, 16, 5), ramp16) << "rewritten from its copy";
    EXPECT_EQ(Pixel(state->lpRampTexture, 0, 31), 0x0FFF);

    // Frames go on after the return.
    EXPECT_EQ(D3DRequest(baDEVICEFLIP, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(HvDeviceFrameCount(state->lpDD), 1u);
}

TEST_F(D3DDeviceTest, FocusReturnIgnoresFailedRestores) {
    Run();
    HvDeviceLoseSurfaces(state->lpDD);
    // The primary is made to refuse being restored. The request must still answer 1 and go on to
    // the z-buffer, which comes back in the same call.
    HvSurfaceFailRestores(state->lpPrimary, 2);
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 0), 1u);
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(HvSurfaceIsLost(state->lpPrimary), 1);
    EXPECT_EQ(HvSurfaceIsLost(state->lpZBuffer), 0);
    // The next return restores it.
    ASSERT_EQ(D3DRequest(baDEVICEFOCUS, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(HvSurfaceIsLost(state->lpPrimary), 0);
}

// ---------------------------------------------------------------- through the engine

TEST_F(D3DDeviceTest, TheEngineOpensStartsStopsAndClosesTheDevice) {
    ASSERT_EQ(HwOpen(), 1);
    HwWindow* window = HwWindowCreate("d3d test", [](HwWindow*, uint32_t, uintptr_t, intptr_t) {
        return intptr_t(0);
    });
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(BaEngineStart(), 1);
    // The provider is set before the open, because the engine asks it for the block that
    // BaDeviceOpen returns.
    BaDeviceSetProvider(D3DGetDevice);
    BaDevice* device = BaDeviceOpen(0, nullptr, window, 0);
    ASSERT_EQ(device, D3DGetDevice());
    // Opening hands over the window and the engine's memory table; both belong to the caller and
    // have to outlive the open device.
    EXPECT_EQ(state->hWnd, window);
    EXPECT_EQ(state->lpMemoryTable, BaMemoryTableGet());
    int32_t count = 0;
    EXPECT_EQ(BaDeviceGetDriverCount(device, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(BaDeviceGetFunctions()->slots[baDEVICEFNRENDERSTATESSET], D3DRenderStatesSet);
    EXPECT_EQ(BaDeviceCall(baDEVICEFNMATERIALSETCOLOUR, nullptr, nullptr, 0), 0);

    ASSERT_EQ(BaDeviceStart(device), 1);
    EXPECT_NE(state->lpPrimary, nullptr);
    EXPECT_EQ(BaDeviceCall(baDEVICEFNCAMERABEGINRENDER, nullptr, nullptr, 0), 1);
    // The calls go through the block the engine holds, which shows that its copied function
    // pointers reach the driver's state.
    EXPECT_EQ(BaDeviceGetBlock()->RenderStateSet(baRENDERSTATEZENABLE, 0), 1);
    // The -1 makes sure that the 0 read back was written by the getter.
    intptr_t z = -1;
    EXPECT_EQ(BaDeviceGetBlock()->RenderStateGet(baRENDERSTATEZENABLE, &z), 1);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(BaDeviceSendRequest(BaDeviceGetBlock(), baDEVICEFLIP, nullptr, nullptr, 0), 1u);

    // Taken down in the reverse of the order above: the device is stopped and closed before the
    // engine stops, and the window goes after both.
    EXPECT_EQ(BaDeviceStop(device), 1);
    EXPECT_EQ(state->lpDD, nullptr);
    EXPECT_EQ(BaDeviceClose(device), 1);
    BaDeviceSetProvider(nullptr);
    BaEngineStop();
    // The table belongs to the engine that has just stopped, so the driver's state must not carry
    // it into another test.
    state->lpMemoryTable = nullptr;
    HwWindowDestroy(window);
    HwClose();
}

}  // namespace
