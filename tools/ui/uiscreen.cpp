#include <cstdio>
#include <cstring>
#include <string>

#include "engine/images/images.h"
#include "tools/images/painted.h"
#include "tools/ui/uidata.h"
#include "ui/classes/bars.h"
#include "ui/classes/buttons.h"
#include "ui/classes/flag.h"
#include "ui/classes/grid.h"
#include "ui/classes/lists.h"
#include "ui/core/resreg.h"

const BaColour ktUICELLCOLOURS[5] = {
    {60, 90, 160, 255}, {70, 70, 80, 255}, {200, 160, 40, 255}, {120, 100, 60, 255}, {220, 60, 60, 255}};
const BaColour ktUIBARFULLCOLOUR{30, 120, 40, 255};
const BaColour ktUIBAREMPTYCOLOUR{50, 50, 50, 255};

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

// A raster item showing the picture of the name.
void picture(UiRasterItem& item, const char* name) {
    item.rrRegister = uiGRasterRegister;
    item.nRaster = RrResRegAddResource(uiGRasterRegister, name);
}

void sizeText(UiTextItem& t, int32_t w, int32_t h) {
    t.width = w;
    t.height = h;
}

// The second test screen's tree.
UiObj* buildTest2Screen() {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    if (!app) return nullptr;
    std::memset(app->sId, 0, sizeof app->sId);
    std::snprintf(app->sId, sizeof app->sId, "%s", "UITEST2");
    bool ok = true;

    UiObj* edit = add(app, uiCLASSEDIT, ktUITEST2EDITX, ktUITEST2EDITY, 200, 20, 1, 'e');
    ok = ok && edit;
    if (edit) {
        auto* b = reinterpret_cast<UiButton*>(edit);
        for (int32_t i = 0; i < b->nNumStates; ++i)
            for (UiTextItem* t : {&b->states[i].tiHighlighted, &b->states[i].tiNormal}) {
                sizeText(*t, 200, 20);
                t->nBlinkPeriod = 500;
            }
    }
    UiObj* label = add(app, uiCLASSSTATICSTRING, ktUITEST2EDITX, ktUITEST2EDITY + 30, 200, 20);
    ok = ok && label;
    if (label) {
        UiObjSend(label, uiSETTEXT, 0, const_cast<char*>(ktUITEST2STATICTEXT));
        auto* b = reinterpret_cast<UiButton*>(label);
        for (UiTextItem* t : {&b->states[0].tiHighlighted, &b->states[0].tiNormal}) sizeText(*t, 200, 20);
    }

    // The two lists, each over five lines.
    for (int32_t cls : {uiCLASSLIST, uiCLASSLIST2}) {
        UiObj* list = add(app, cls, 0, 0, 0, 0);
        ok = ok && list;
        const int32_t x = cls == uiCLASSLIST ? ktUITEST2LISTX : ktUITEST2LIST2X;
        for (int32_t i = 0; list && i < ktUITEST2LISTLINES; ++i) {
            UiObj* line = add(list, uiCLASSLISTLINE, x, ktUITEST2LINESY + 20 * i, 150, 20);
            ok = ok && line;
            if (!line) continue;
            auto* b = reinterpret_cast<UiButton*>(line);
            for (int32_t s = 0; s < b->nNumStates; ++s)
                for (UiTextItem* t : {&b->states[s].tiHighlighted, &b->states[s].tiNormal}) sizeText(*t, 150, 20);
        }
    }

    auto* grid = reinterpret_cast<UiGrid*>(add(app, uiCLASSGRID, ktUITEST2GRIDX, ktUITEST2GRIDY, 0, 0, 2, 'g'));
    ok = ok && grid;
    if (grid) {
        grid->nCellSizeX = ktUITEST2CELLW;
        grid->nCellSizeY = ktUITEST2CELLH;
        grid->button.widget.nMouseW = ktUITEST2CELLW * grid->nCellsX;
        grid->button.widget.nMouseH = ktUITEST2CELLH * grid->nCellsY;
        for (int32_t look = 0; look < 5; ++look) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%d", ktUICELLLOOK, int(look));
            UiButtonState& s = grid->button.states[look];
            picture(s.riNormal, name);
            picture(s.riHighlighted, name);
            for (UiTextItem* t : {&s.tiHighlighted, &s.tiNormal}) sizeText(*t, ktUITEST2CELLW, ktUITEST2CELLH);
        }
    }

    UiObj* count = add(app, uiCLASSCOUNT, 0, 0, 0, 0);
    ok = ok && count;
    if (count) {
        UiObjSend(count, uiCOUNTSETMAX, ktUITEST2COUNTMAX, nullptr);
        ok = add(count, uiCLASSCOUNT3DBAR, ktUITEST2BAR3DX, ktUITEST2BAR3DY, 60, 200) && ok;
        auto* bar = reinterpret_cast<UiCountMoveButton*>(add(count, uiCLASSCOUNTBAR, ktUITEST2BARX, ktUITEST2BARY, 10, 16, 3, 'b'));
        ok = ok && bar;
        if (bar) {
            bar->bVertical = 0;
            bar->nOriginX = ktUITEST2BARX;
            bar->nOriginY = ktUITEST2BARY;
            bar->nRange = 200;
            bar->button.nNumStates = 2;  // full and empty
            for (int32_t s = 0; s < 2; ++s) {
                picture(bar->button.states[s].riNormal, s == 0 ? ktUIBARFULL : ktUIBAREMPTY);
                picture(bar->button.states[s].riHighlighted, s == 0 ? ktUIBARFULL : ktUIBAREMPTY);
            }
        }
    }

    auto* flag = reinterpret_cast<UiFlag*>(add(app, uiCLASSTEST2, ktUITEST2FLAGX, ktUITEST2FLAGY, ktUITEST2FLAGSIDE,
                                               ktUITEST2FLAGSIDE));
    ok = ok && flag;
    if (flag) flag->nSquaresWide = flag->nSquaresHigh = uiFLAGMAXSQUARES;

    if (!ok) {
        UiDestroyHierarchy(app);
        return nullptr;
    }
    auto* a = reinterpret_cast<UiApplication*>(app);
    a->nMaxTabNum = 0;
    UiObjSendTree(app, uiGETMAXTABNUM, 0, &a->nMaxTabNum);
    return app;
}

// The second screen's pictures in the images folder.
bool writeTest2Pictures(const std::string& images) {
    bool ok = KtBmpWritePainted((images + ktUIBARFULL ".bmp").c_str(), 200, 16, [](int32_t x, int32_t) {
                  return BaColour{ktUIBARFULLCOLOUR.red, uint8_t(ktUIBARFULLCOLOUR.green + x / 2),
                                  ktUIBARFULLCOLOUR.blue, 255};
              }) == 1;
    ok = ok && KtBmpWritePainted((images + ktUIBAREMPTY ".bmp").c_str(), 200, 16,
                                 [](int32_t, int32_t) { return ktUIBAREMPTYCOLOUR; }) == 1;
    for (int32_t look = 0; ok && look < 5; ++look) {
        const std::string name = images + ktUICELLLOOK + std::to_string(look) + ".bmp";
        const BaColour fill = ktUICELLCOLOURS[look];
        ok = KtBmpWritePainted(name.c_str(), ktUITEST2CELLW, ktUITEST2CELLH, [fill](int32_t x, int32_t y) {
                 // A dark frame round each cell.
                 const bool edge = x == 0 || y == 0 || x == ktUITEST2CELLW - 1 || y == ktUITEST2CELLH - 1;
                 return edge ? BaColour{20, 20, 20, 255} : fill;
             }) == 1;
    }
    return ok;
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
    bool saved = app && UiApplicationSave(app, (root + ktUISCREENSFOLDER ktUITESTSCREEN).c_str()) == 1;
    UiDestroyHierarchy(app);
    // The pictures first: the screen's items name them.
    app = saved && writeTest2Pictures(root + "language/english/ui/images/") ? buildTest2Screen() : nullptr;
    saved = app && UiApplicationSave(app, (root + ktUISCREENSFOLDER ktUITEST2SCREEN).c_str()) == 1;
    UiDestroyHierarchy(app);
    if (!wasOpen) UiClose();
    return saved ? 1 : fail("cannot write the test screen");
}
