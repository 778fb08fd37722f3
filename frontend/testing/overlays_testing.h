// Test support for the in-race overlays: the software device headless with
// a 640 x 480 screen as the render target, a data folder holding the kit's
// overlay fonts, sheets and strings, a current texture dictionary, message
// boxes recorded, every draw of the device recorded, a fake game clock and
// a fake player bike.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "frontend/overlays/overlays.h"
#include "frontend/records/records.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "tools/frontend/overlaysdata.h"
#include "tools/frontend/recordsdata.h"
#include "ui/testing/ui_testing.h"
#include "world/track/trackdesc.h"

namespace ovtest {

// One draw of the device.
struct Draw {
    int32_t type;
    bool indexed;
    BaRaster* texture; // the texture raster in force
    std::vector<BaScreenVertex> vertices;
    std::vector<uint16_t> indices;
};

// Holds what the spies catch, along with the device's three original functions, to which each spy
// passes its call on.
struct Recorder {
    std::vector<Draw> draws;
    std::vector<std::string> boxes;
    std::vector<std::pair<int32_t, int32_t>> speech;
    // Follows the texture render state. It starts null, so draws made before the first texture is
    // set count as untextured.
    BaRaster* texture = nullptr;
    int (*draw)(int32_t, const void*, int32_t) = nullptr;
    int (*drawIndexed)(int32_t, const void*, int32_t, const uint16_t*, int32_t) = nullptr;
    int (*stateSet)(int32_t, intptr_t) = nullptr;
};

// The device takes plain function pointers, which cannot carry a fixture, so the spies reach their
// record through this single shared object.
inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline int spyDraw(int32_t type, const void* vertices, int32_t count) {
    Recorder& r = recorder();
    const auto* v = static_cast<const BaScreenVertex*>(vertices);
    // The vertices are copied, since the caller may reuse its array after the draw returns.
    r.draws.push_back({type, false, r.texture, std::vector<BaScreenVertex>(v, v + count), {}});
    return r.draw(type, vertices, count);
}

inline int spyDrawIndexed(int32_t type, const void* vertices, int32_t count,
                          const uint16_t* indices, int32_t indexCount) {
    Recorder& r = recorder();
    const auto* v = static_cast<const BaScreenVertex*>(vertices);
    // Both arrays are copied as passed, without expanding the indices: a quad of two triangles is
    // kept as 4 vertices and 6 indices.
    r.draws.push_back({type, true, r.texture, std::vector<BaScreenVertex>(v, v + count),
                       std::vector<uint16_t>(indices, indices + indexCount)});
    return r.drawIndexed(type, vertices, count, indices, indexCount);
}

// Notes texture changes only, but forwards each state, so that the later draws can be tied to
// their raster.
inline int spyStateSet(int32_t state, intptr_t value) {
    Recorder& r = recorder();
    if (state == baRENDERSTATETEXTURERASTER)
        r.texture = reinterpret_cast<BaRaster*>(value);
    return r.stateSet(state, value);
}

// Builds the data folder and game state first, then puts the spies into the device block, so that
// a test can run overlay code and check its draws, message boxes and speech. TearDown undoes this,
// closing the overlays while the device and dictionary still exist.
struct OverlayTest : uitest::DeviceTest {
    TempFolder folder;
    std::string root;
    BaTexDictionary* dictionary = nullptr;
    ZrObjPlayerBike player{};
    // A deque keeps its elements in place when more are added at the end, so bikes already linked
    // into the bike list keep valid addresses.
    std::deque<ZrObjPlayerBike> others;
    ZrTrackDesc* track = nullptr;

    void SetUp() override {
        DeviceTest::SetUp();
        Recorder& r = recorder();
        // Also nulls the saved device functions. TearDown reads a null draw as a sign that SetUp
        // stopped before the spies were installed.
        r = Recorder{};
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) {
            recorder().boxes.push_back(text);
        };
        ZrFailurePlatformSet(&platform);
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        // The file must exist before the next step reads the install settings from the folder.
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=x\nLanguage=english\nCDInstall=False\n"));
        _zrInstallIniReadFrom(root.c_str());
        const char* error = nullptr;
        ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << error;
        ASSERT_EQ(KtOverlaysDataWrite(root.c_str(), &error), 1) << error;
        // Opened after the kit has written its data, since the strings are read from that folder.
        ASSERT_EQ(KvStringResourcesOpen(), 1);
        dictionary = BaTexDictionaryCreate();
        ASSERT_NE(dictionary, nullptr);
        BaTexDictionarySetCurrent(dictionary);

        BaDevice* block = BaDeviceGetBlock();
        // The originals must be saved before the spies replace them; the other way round, each spy
        // would call itself without end.
        r.draw = block->DrawPrimitive;
        r.drawIndexed = block->DrawIndexedPrimitive;
        r.stateSet = block->RenderStateSet;
        block->DrawPrimitive = spyDraw;
        block->DrawIndexedPrimitive = spyDrawIndexed;
        block->RenderStateSet = spyStateSet;

        ZrAppSeamsGet()->SpeechPlay = [](int32_t sample, int32_t queued) {
            recorder().speech.push_back({sample, queued});
        };
        // The list head has to be set up before a test adds bikes. The player bike is only made
        // the current player here, not put into the list.
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
        player.comp.bike.header.type = zrOBJTYPEPLAYERBIKE;
        _zrgGGlobals.opPlayerBike = &player.comp.bike;
        // Starting at 100 seconds leaves room for a test to set earlier times as well as later
        // ones.
        _zrgGGlobals.nGameClock = 100000;
        _zrgGGlobals.tdCurrentTrack = nullptr;
        gdGCurrentGameData.gmGameMode = kvGAMEMODEARCADE;
        gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
        std::memset(gdGCurrentGameData.bGameStateFlags, 0,
                    sizeof gdGCurrentGameData.bGameStateFlags);
    }

    void TearDown() override {
        KvOverlayRaceClose();
        KvInGameHelpClose();
        KvOverlaysClose();
        BaDevice* block = BaDeviceGetBlock();
        Recorder& r = recorder();
        // Runs only if the originals were saved; otherwise null pointers would be written into the
        // device.
        if (block && r.draw) {
            block->DrawPrimitive = r.draw;
            block->DrawIndexedPrimitive = r.drawIndexed;
            block->RenderStateSet = r.stateSet;
        }
        TkNetworkCloseSession();
        // Taking the first bike off until none is left empties the list before the fixture's own
        // bikes are destroyed.
        while (ZrObjBike* b = ZrBikeListGetFirst())
            ZrBikeListRemove(b);
        _zrgGGlobals.opPlayerBike = nullptr;
        _zrgGGlobals.tdCurrentTrack = nullptr;
        delete track;
        KvStringResourcesClose();
        // The dictionary stops being current before it is destroyed, so no pointer to a freed one
        // remains.
        BaTexDictionarySetCurrent(nullptr);
        if (dictionary)
            BaTexDictionaryDestroy(dictionary);
        ZrAppSeamsReset();
        ZrGameSeamsReset();
        ZrFailurePlatformSet(nullptr);
        PiKeyboardClearAll(0xFFu);
        // The base comes last, because the steps above still use the device it set up.
        DeviceTest::TearDown();
    }

    ZrObjBike* bike() { return &player.comp.bike; }

    // A track for the HUD with its high-score tables (either may be left out).
    ZrTrackDesc* makeTrack(bool race, bool lap) {
        // The fixture owns the track and TearDown deletes just the latest one, so call this at
        // most once per test.
        track = new ZrTrackDesc{};
        track->startTime = 45000;
        track->turboTimeMax = 4.0f;
        // The tables are static, so the track can point at them after the return; each call fills
        // them afresh.
        static KvHighScoreTable tables[2];
        for (int t = 0; t < 2; ++t) {
            tables[t] = KvHighScoreTable{};
            for (int i = 0; i < kvHIGHSCORECOUNT; ++i) {
                // Both tables get the same rising times: 600 for RIDER1, 610 for RIDER2, 620 for
                // RIDER3 and so on.
                tables[t].times[i] = 600 + 10 * i;
                std::snprintf(tables[t].names[i], kvHIGHSCORENAMESIZE, "RIDER%d", i + 1);
            }
        }
        track->raceHighScores = race ? &tables[0] : nullptr;
        track->lapHighScores = lap ? &tables[1] : nullptr;
        _zrgGGlobals.tdCurrentTrack = track;
        return track;
    }

    // The index is not checked, so it must lie within the flags array.
    void flag(uint32_t f, uint32_t on) { gdGCurrentGameData.bGameStateFlags[f] = on; }
    void clock(uint32_t ms) { _zrgGGlobals.nGameClock = ms; }
    // Leaves the texture in force as it is, so the next draw is still recorded with the one set
    // before.
    void clearDraws() { recorder().draws.clear(); }
    const std::vector<Draw>& draws() { return recorder().draws; }
    // Matches any part of a recorded message, so a test need not repeat the whole text.
    bool boxed(const std::string& part) const {
        for (const std::string& b : recorder().boxes)
            if (b.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Draws that use the texture raster (or untextured for null).
    int drawsWith(const BaRaster* texture) const {
        int n = 0;
        for (const Draw& d : recorder().draws)
            n += d.texture == texture;
        return n;
    }
};

} // namespace ovtest
