// Test support for the menu screens' procedures: screens built in memory
// from UI objects with the ids the procedures address, reached through the
// front end's menu seams, with the gotos, dialogues and menu sounds
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "frontend/seams.h"
#include "ui/classes/bars.h"
#include "ui/classes/buttons.h"
#include "ui/classes/lists.h"
#include "ui/core/ui.h"

namespace frtest {

struct MenuScreens {
    static constexpr int32_t kScreens = 30;
    UiObj* roots[kScreens] = {};
    std::vector<int32_t> gotos;
    std::vector<int32_t> dialogues;
    std::vector<SnSound*> sounds;
    UiObj* captured = nullptr;
    uint32_t clock = 0;

    static MenuScreens*& current() {
        static MenuScreens* c = nullptr;
        return c;
    }

    MenuScreens() { current() = this; }
    ~MenuScreens() {
        for (UiObj*& root : roots)
            if (root) UiDestroyHierarchy(root), root = nullptr;
        current() = nullptr;
    }

    UiObj* root(int32_t screen) {
        if (!roots[screen]) roots[screen] = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        return roots[screen];
    }

    // An object of the class with the id under the parent (the root when
    // none), with the number of states for a button.
    UiObj* add(int32_t screen, int32_t cls, int32_t id, UiObj* parent = nullptr, int32_t states = 1) {
        UiObj* o = UiObjCreate(cls, root(screen));
        EXPECT_NE(o, nullptr) << cls;
        if (!o) return nullptr;
        o->oiId = id;
        if (UiObjIsClass(o, uiCLASSBUTTON)) reinterpret_cast<UiButton*>(o)->nNumStates = states;
        UiObjSend(parent ? parent : root(screen), uiADDCHILD, 0, o);
        return o;
    }

    static UiObj* find(int32_t screen, int32_t id) {
        MenuScreens* s = current();
        if (!s || screen < 0 || screen >= kScreens || !s->roots[screen] || id == -1) return nullptr;
        UiObj* found = nullptr;
        UiObjSendTree(s->roots[screen], uiFINDID, id, &found);
        return found;
    }

    static UiObj* fill(int32_t screen, int32_t id, int32_t count, char** strings, bool upper) {
        UiObj* list = find(screen, id);
        if (!list) return nullptr;
        UiObjSend(list, uiLISTCLEAR, 0, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            if (upper)
                for (char* c = strings[i]; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
            UiObjSend(list, uiLISTADDSTRING, 0, strings[i]);
        }
        UiObjSend(list, uiCOUNTSETMAX, count > 0 ? count - 1 : 0, nullptr);
        return list;
    }

    void install() {
        KvFrontendSeams* s = KvFrontendSeamsGet();
        s->MenuGetObject = find;
        s->MenuScreenGoto = [](int32_t screen) { current()->gotos.push_back(screen); };
        s->MenuDialogueOpen = [](int32_t screen) { current()->dialogues.push_back(screen); };
        s->MenuInitCentreList = [](int32_t screen, int32_t id, int32_t count, char** strings) {
            return fill(screen, id, count, strings, false);
        };
        s->MenuInitCentreListUpper = [](int32_t screen, int32_t id, int32_t count, char** strings) {
            return fill(screen, id, count, strings, true);
        };
        s->MenuSoundPlay = [](SnSound* sound) { current()->sounds.push_back(sound); };
        s->MenuClock = [] { return current()->clock; };
        s->MenuCapturedButton = [] { return current()->captured; };
    }

    static UiButton* button(int32_t screen, int32_t id) { return reinterpret_cast<UiButton*>(find(screen, id)); }
    static UiWidget* widget(int32_t screen, int32_t id) { return reinterpret_cast<UiWidget*>(find(screen, id)); }
    static UiCount* count(int32_t screen, int32_t id) { return reinterpret_cast<UiCount*>(find(screen, id)); }
    static const char* text(int32_t screen, int32_t id) {
        UiButton* b = button(screen, id);
        return b ? b->states[0].tiNormal.sText : "";
    }

    // The lobby screen "nnet" (13) with the objects of the lobby and its
    // procedures installed when given.
    void buildLobby(UiObjProc typeProc, UiObjProc textProc) {
        constexpr int32_t screen = 13;
        for (int32_t k = 0; k < 8; ++k) {
            add(screen, uiCLASSSTATIC, 10 + 7 * k);
            add(screen, uiCLASSSTATIC, 11 + 7 * k);
            UiObj* type = add(screen, uiCLASSBUTTON, 12 + 7 * k, nullptr, 5);
            UiObj* line = add(screen, uiCLASSBUTTON, 14 + 7 * k);
            if (typeProc) type->pProc = typeProc, type->nUser[0] = uint32_t(k);
            if (textProc) line->pProc = textProc, line->nUser[0] = uint32_t(k);
        }
        add(screen, uiCLASSBASE, 65);
        add(screen, uiCLASSSTATIC, 66);
        add(screen, uiCLASSSTATIC, 67);
        add(screen, uiCLASSCOUNT, 75);
        add(screen, uiCLASSBUTTON, 76);
        add(screen, uiCLASSBUTTON, 77);
        add(screen, uiCLASSONOFFBUTTON, 83, nullptr, 2);
        add(screen, uiCLASSSTATIC, 84);
        add(screen, uiCLASSCOUNT, 87);
        add(screen, uiCLASSSTATIC, 90);
        add(screen, uiCLASSSTATIC, 135);
        UiObj* difficulty = add(screen, uiCLASSRADIOGROUP, 70);
        for (int32_t id : {71, 72, 73}) add(screen, uiCLASSRADIOBUT, id, difficulty, 3);
        UiObj* gearbox = add(screen, uiCLASSRADIOGROUP, 92);
        for (int32_t id : {93, 94}) add(screen, uiCLASSRADIOBUT, id, gearbox, 3);
        UiObj* start = add(screen, uiCLASSWIDGET, 136);
        add(screen, uiCLASSPUSHBUTTON, 137, start);
        add(screen, uiCLASSPUSHBUTTON, 7);
        for (int32_t c : {100, 109, 118, 127}) {
            add(screen, uiCLASSCOUNT3DBAR, c - 1);
            add(screen, uiCLASSCOUNT, c);
            add(screen, uiCLASSCOUNT3DBAR, c + 3);
            UiObjSend(find(screen, c), uiCOUNTSETMAX, 10, nullptr);
        }
    }
};

}  // namespace frtest
