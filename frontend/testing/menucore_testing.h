// Test support for the menus: the kit's sample data in a program folder,
// the UI library open on it, the 30 menu screens loaded into the menu
// state with the dialogue bars' and the controls screen's callbacks bound,
// a 640 x 480 target to draw into, and a log of the UI messages chosen
// objects receive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menus/focus.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/menuopen.h"
#include "frontend/records/records.h"
#include "host/window/window.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "tools/kit/engine.h"
#include "tools/ui/uidata.h"
#include "ui/classes/buttons.h"
#include "ui/classes/lists.h"

namespace mntest {

inline std::vector<std::string>& boxes() {
    static std::vector<std::string> b;
    return b;
}

// A message an object received: its id, the message and its first argument.
using Received = std::tuple<int32_t, int32_t, int32_t>;
inline std::vector<Received>& received() {
    static std::vector<Received> r;
    return r;
}
inline std::map<UiObj*, UiObjProc>& originals() {
    static std::map<UiObj*, UiObjProc> m;
    return m;
}
inline int32_t recordingProc(UiObj* o, int32_t message, int32_t a, void* b) {
    received().emplace_back(o->oiId, message, a);
    return originals()[o](o, message, a, b);
}

struct MenusTest : ::testing::Test {
    TempFolder folder;
    std::string root;
    BaRaster* target = nullptr;

    void SetUp() override {
        boxes().clear();
        received().clear();
        for (auto& line : kvGStringResources) line[0] = 0;  // another test may have read the strings
        originals().clear();
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) { boxes().push_back(text); };
        ZrFailurePlatformSet(&platform);
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        ASSERT_EQ(KtEngineStart(ktDISPLAYHEADLESS), 1);
        const char* error = nullptr;
        ASSERT_EQ(KtUiDataWrite(root.c_str(), &error), 1) << (error ? error : "");
        folder.makeFolder("misc");
        folder.makeFolder("language/english/misc");
        _zrInstallIniReadFrom(root.c_str());
        PiSetEventHandler(PiEventDefaultHandler);
        ASSERT_EQ(UiOpen(1, (root + ktUIIMAGESFOLDER).c_str(), (root + ktUISOUNDSFOLDER).c_str(),
                         (root + ktUIFONTSFOLDER).c_str(), (root + ktUIANIMSFOLDER).c_str(),
                         (root + ktUICURSORSFOLDER).c_str(), root.c_str(), (root + ktUISCREENSFOLDER).c_str(), 0),
                  1);
        target = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(BaRasterPushTarget(target), 1);
        KvMenuStateReset();
        KvMenuState* s = _kvMenuState();
        s->clock = 1000;
        s->lastInput = 1000;
        for (int32_t i = 0; i < kvMENUSCREENCOUNT; ++i) {
            const KvMenuScreen* row = KvMenuScreenRow(i);
            s->roots[i] = UiApplicationLoad((std::string(row->stem) + ".ui").c_str());
            ASSERT_NE(s->roots[i], nullptr) << row->stem << ": " << uiGErrorText;
        }
        bind(kvSCREENDLGBUT1, 16, _kvCallbackDialogueButton1);
        bind(kvSCREENDLGBUT2, 16, _kvCallbackDialogueButton1);
        bind(kvSCREENDLGBUT2, 18, _kvCallbackDialogueButton2);
        bind(kvSCREENOPTIONS, 17, KvMenuControlScreenOpen);
        bind(kvSCREENCONTROL, 7, KvMenuControlScreenOk);
        bind(kvSCREENCONTROL, 9, KvMenuControlBack);
        bind(kvSCREENCONTROL, 63, KvMenuForceFeedbackToggle);
        for (int32_t k = 0; k < kvCONTROLEDITORENTRIES; ++k)
            ASSERT_EQ(_kvMenuInitControlButton(kvSCREENCONTROL, 15 + 5 * k, k), 1);
        *_kvMenuJoystickNav() = {0, 0, 0};
    }
    void TearDown() override {
        KvMenuState* s = _kvMenuState();
        for (UiObj*& r : s->roots) {
            UiDestroyHierarchy(r);
            r = nullptr;
        }
        KvMenuStateReset();
        KvNetLobbyReset();
        *KvMenuListsGet() = KvMenuSelectionLists{};
        for (int i = 0; i < 2; ++i) _kvControlEditor()->lastSlider[i] = 0.0f;
        _kvControlEditor()->lastZ = 0.0f;
        _kvControlEditor()->centre = 1;
        *_kvMenuJoystickNav() = {0, 0, 0};
        if (target) {
            BaRasterPopTarget();
            BaRasterDestroy(target);
        }
        UiClose();
        HwSetFileOpener(nullptr);
        PiSetEventHandler(nullptr);
        ZrAppSeamsReset();
        KtEngineStop();
        ZrFailurePlatformSet(nullptr);
        std::memset(&psGPlayerSettings, 0, sizeof psGPlayerSettings);
        std::memset(&gdGCurrentGameData, 0, sizeof gdGCurrentGameData);
    }

    static UiObj* object(int32_t screen, int32_t id) { return _kvGetObjectPtr(screen, id); }
    // The callback of a Push Button on release, of any other button on press.
    static void bind(int32_t screen, int32_t id, UiButtonCallback callback) {
        UiObj* o = object(screen, id);
        ASSERT_NE(o, nullptr) << screen << "/" << id;
        UiObjSend(o, UiObjIsClass(o, uiCLASSPUSHBUTTON) ? uiSETPUSHCALLBACK : uiSETCALLBACK, 0,
                  reinterpret_cast<void*>(callback));
    }
    // Records what the object receives from now on.
    static void watch(int32_t screen, int32_t id) {
        UiObj* o = object(screen, id);
        ASSERT_NE(o, nullptr);
        originals()[o] = o->pProc;
        o->pProc = recordingProc;
    }
    static int count(int32_t id, int32_t message) {
        int n = 0;
        for (const auto& [who, m, a] : received())
            if (who == id && m == message) ++n;
        return n;
    }
    // The id of the focused object on the top screen, -1 for none.
    static int32_t focused() {
        UiObj* o = _kvMenuFocusFind(_kvMenuState()->current);
        return o ? o->oiId : -1;
    }
    static void key(int32_t code) {
        KvMenusEventHandler(piEVENTKEYDOWN, nullptr, nullptr, code);
        KvMenusEventHandler(piEVENTKEYUP, nullptr, nullptr, code);
    }
    static void setEnabled(int32_t screen, int32_t id, int32_t flag) {
        UiObj* o = object(screen, id);
        ASSERT_NE(o, nullptr);
        // A disabled widget ignores the focus messages: it gives the focus
        // up first, as a screen's handler does before it disables it.
        if (!flag && reinterpret_cast<UiWidget*>(o)->bFocus) UiObjSend(o, uiFOCUSOFF, 0, nullptr);
        reinterpret_cast<UiWidget*>(o)->bEnabled = flag;
    }
    static std::string text(int32_t screen, int32_t id) {
        char t[uiTEXTITEMTEXTSIZE] = {};
        UiObjSend(object(screen, id), uiGETTEXT, sizeof t, t);
        return t;
    }
    static std::vector<int32_t> stack() {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= _kvMenuState()->depth; ++i) out.push_back(_kvMenuState()->stack[i]);
        return out;
    }
};

}  // namespace mntest
