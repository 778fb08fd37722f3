// Test support for the menu screens' procedures: screens built in memory
// from UI objects with the ids the procedures address, held as the menu
// core's screens, so that the procedures reach them, the screen stack and
// the dialogues as the menus do. The menu state is cleared before and
// after.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "frontend/menus/bindedit.h"
#include "frontend/menus/menucore.h"
#include "ui/classes/bars.h"
#include "ui/classes/buttons.h"
#include "ui/classes/lists.h"
#include "ui/core/ui.h"

namespace frtest {

struct MenuScreens {
    MenuScreens() { KvMenuStateReset(); }
    ~MenuScreens() {
        for (UiObj*& root : _kvMenuState()->roots)
            if (root) UiDestroyHierarchy(root), root = nullptr;
        for (UiObj*& button : _kvControlEditor()->buttons) button = nullptr;
        KvMenuStateReset();
    }

    static UiObj* root(int32_t screen) {
        UiObj*& r = _kvMenuState()->roots[screen];
        if (!r) r = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        return r;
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

    static UiObj* find(int32_t screen, int32_t id) { return _kvGetObjectPtr(screen, id); }

    // The screens on the stack, bottom first.
    static std::vector<int32_t> stack() {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= _kvMenuState()->depth; ++i) out.push_back(_kvMenuState()->stack[i]);
        return out;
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
