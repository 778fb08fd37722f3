#include <cstdio>
#include <cstring>
#include <string>

#include "tools/ui/uidata.h"
#include "ui/classes/buttons.h"
#include "ui/core/resreg.h"

namespace {

UiObj* add(UiObj* parent, int32_t cls, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tab = 0,
           char hot = ' ') {
    UiObj* o = UiObjCreate(cls, parent->opApplication);
    if (!o) return nullptr;
    if (UiObjIsClass(o, uiCLASSWIDGET)) {
        auto* widget = reinterpret_cast<UiWidget*>(o);
        widget->x = x;
        widget->y = y;
        widget->nMouseW = w;
        widget->nMouseH = h;
        widget->nTabNum = tab;
        widget->cHotChar = hot;
    }
    UiObjSend(parent, uiADDCHILD, 0, o);
    return o;
}

void label(UiObj* o, const char* text) {
    UiObjSend(o, uiSETTEXT, 0, const_cast<char*>(text));
    auto* b = reinterpret_cast<UiButton*>(o);
    for (int32_t i = 0; i < b->nNumStates; ++i)
        for (UiTextItem* t : {&b->states[i].tiHighlighted, &b->states[i].tiNormal}) {
            t->width = b->widget.nMouseW;
            t->height = b->widget.nMouseH;
        }
}

// The test screen's tree, built in code.
UiObj* buildTestScreen() {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    if (!app) return nullptr;
    std::memset(app->sId, 0, sizeof app->sId);
    std::snprintf(app->sId, sizeof app->sId, "%s", "UITEST_");
    bool ok = true;

    auto* shade = reinterpret_cast<UiShade*>(add(app, uiCLASSSHADE, ktUITESTSHADEX, ktUITESTSHADEY, 200, 100));
    ok = ok && shade;
    if (shade) {
        shade->nCentreAlpha = shade->nEdgeAlpha = 255;
        shade->nLeftWidth = shade->nRightWidth = shade->nTopHeight = shade->nBottomHeight = 20;
    }

    UiObj* picture = add(app, uiCLASSSTATIC, ktUITESTPICTUREX, ktUITESTPICTUREY, 200, 40);
    ok = ok && picture;
    if (picture) {
        auto* b = reinterpret_cast<UiButton*>(picture);
        b->states[0].riNormal.nRaster = b->states[0].riHighlighted.nRaster =
            RrResRegAddResource(uiGRasterRegister, ktUIPANEL);
        label(picture, ktUITESTTEXT);
        for (UiTextItem* t : {&b->states[0].tiHighlighted, &b->states[0].tiNormal}) {
            t->y = 20;
            t->height = 20;
        }
    }

    UiObj* onOff = add(app, uiCLASSONOFFBUTTON, 20, 20, 60, 20, 1, 'o');
    UiObj* push = add(app, uiCLASSPUSHBUTTON, ktUITESTPUSHX, ktUITESTPUSHY, 60, 20, 2, 'p');
    ok = ok && onOff && push;
    if (onOff) label(onOff, "On Off");
    if (push) {
        label(push, "Push");
        reinterpret_cast<UiButton*>(push)->states[1].nSound = RrResRegAddResource(uiGSoundRegister, ktUIPRESSSOUND);
        reinterpret_cast<UiButton*>(push)->nEnterSound = RrResRegAddResource(uiGSoundRegister, ktUIMOUSESOUND);
    }

    UiObj* count = add(app, uiCLASSCOUNT, 0, 0, 0, 0);
    ok = ok && count;
    if (count) {
        ok = add(count, uiCLASSCOUNTUPBUTTON, 20, 80, 60, 20, 3, 'u') &&
             add(count, uiCLASSCOUNTDOWNBUTTON, 100, 80, 60, 20, 4, 'd') && ok;
        UiObj* display = add(count, uiCLASSCOUNTDISPLAY, 180, 80, 60, 20);
        ok = ok && display;
        if (display) label(display, "0");  // the value it shows when drawn
        auto* move = reinterpret_cast<UiCountMoveButton*>(add(count, uiCLASSCOUNTMOVEBUTTON, 20, 120, 10, 20, 5, 'm'));
        ok = ok && move;
        if (move) {
            move->bVertical = 0;
            move->nOriginX = 20;
            move->nOriginY = 120;
            move->nRange = 100;
        }
    }

    UiObj* group = add(app, uiCLASSRADIOGROUP, 0, 0, 0, 0);
    ok = ok && group;
    for (int32_t i = 0; group && i < 3; ++i) {
        UiObj* r = add(group, uiCLASSRADIOBUT, 20 + 80 * i, 200, 60, 20, 6 + i, char('1' + i));
        ok = ok && r;
        if (r) label(r, i == 0 ? "One" : i == 1 ? "Two" : "Three");
    }
    if (!ok) {
        UiDestroyHierarchy(app);
        return nullptr;
    }
    auto* a = reinterpret_cast<UiApplication*>(app);
    a->nMaxTabNum = 0;
    UiObjSendTree(app, uiGETMAXTABNUM, 0, &a->nMaxTabNum);
    return app;
}

}  // namespace

int KtUiScreensWrite(const char* folder, const char** error) {
    const auto fail = [error](const char* why) {
        if (error) *error = why;
        return 0;
    };
    if (!folder) return fail("no folder");
    const std::string root = folder;
    // The screens name their resources through the registers: the library
    // is opened on the kit's folders while they are built.
    const bool wasOpen = UiIsOpen();
    if (!wasOpen &&
        !UiOpen(1, (root + ktUIIMAGESFOLDER).c_str(), (root + ktUISOUNDSFOLDER).c_str(),
                (root + ktUIFONTSFOLDER).c_str(), (root + ktUIANIMSFOLDER).c_str(),
                (root + ktUICURSORSFOLDER).c_str(), root.c_str(), (root + ktUISCREENSFOLDER).c_str(), 0))
        return fail("cannot open the UI library on the kit's folders");
    UiObj* app = buildTestScreen();
    const bool saved = app && UiApplicationSave(app, (root + ktUISCREENSFOLDER ktUITESTSCREEN).c_str()) == 1;
    UiDestroyHierarchy(app);
    if (!wasOpen) UiClose();
    return saved ? 1 : fail("cannot write the test screen");
}
