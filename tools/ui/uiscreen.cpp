/*
 * Builds trees of UI objects in code and saves them as screen files, with the pictures the second
 * test screen shows. A tree starts at an application object, and each further object is created,
 * placed and handed to its parent; when one cannot be made, the whole tree is destroyed and the
 * writer reports failure. The menu screens first become flat lists of objects with parent ids,
 * from which the trees are then made. Resource names turn into register indices during building,
 * so the library must be open by then; the writers open it when needed and close it again only in
 * that case.
 */
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/images/images.h"
#include "tools/images/painted.h"
#include "tools/ui/uidata.h"
#include "ui/classes/bars.h"
#include "ui/classes/buttons.h"
#include "ui/classes/flag.h"
#include "ui/classes/grid.h"
#include "ui/classes/lists.h"
#include "ui/core/resreg.h"

// The index is at once the digit in the picture's file name and the number of the grid's button
// state that shows it, so the order must not change.
const BaColour ktUICELLCOLOURS[5] = {
    {60, 90, 160, 255}, {70, 70, 80, 255}, {200, 160, 40, 255}, {120, 100, 60, 255}, {220, 60, 60, 255}};
const BaColour ktUIBARFULLCOLOUR{30, 120, 40, 255};
const BaColour ktUIBAREMPTYCOLOUR{50, 50, 50, 255};

namespace {

// Creates an object and links it under the parent, which must not be null. On failure it returns
// null and leaves the parent as it was. Once linked, the object goes down with the tree, so
// callers never destroy it on its own. Tab numbers start at 1, and 0 is passed for objects that
// get none.
UiObj* add(UiObj* parent, int32_t cls, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tab = 0,
           char hot = ' ') {
    // The child joins its parent's application, so objects at any depth share the one at the root.
    UiObj* o = UiObjCreate(cls, parent->opApplication);
    if (!o) return nullptr;
    // The fields below exist in widgets and the classes derived from them. For other objects the
    // cast would write past their own data, so their place and size are ignored.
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

// Sets the text and stretches the text boxes of each state, highlighted and normal, over the
// widget's mouse area. The object must be of a button class, since the cast is not checked here,
// and its mouse size must be set already.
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
    // snprintf writes nothing beyond the terminator, so the field is cleared first to keep
    // leftover bytes out of it. The kit's test compares the files of two runs byte for byte.
    std::memset(app->sId, 0, sizeof app->sId);
    std::snprintf(app->sId, sizeof app->sId, "%s", "UITEST_");
    // Failures are gathered here while the building goes on, each object being guarded by its own
    // null check. The tree is then destroyed in one place at the end.
    bool ok = true;

    auto* shade = reinterpret_cast<UiShade*>(add(app, uiCLASSSHADE, ktUITESTSHADEX, ktUITESTSHADEY, 200, 100));
    ok = ok && shade;
    if (shade) {
        // Centre and edges are equally opaque. Edges of 20 on all sides leave a centre of 160 x 60
        // in the area of 200 x 100.
        shade->nCentreAlpha = shade->nEdgeAlpha = 255;
        shade->nLeftWidth = shade->nRightWidth = shade->nTopHeight = shade->nBottomHeight = 20;
    }

    UiObj* picture = add(app, uiCLASSSTATIC, ktUITESTPICTUREX, ktUITESTPICTUREY, 200, 40);
    ok = ok && picture;
    if (picture) {
        auto* b = reinterpret_cast<UiButton*>(picture);
        // The same picture serves both looks, so highlighting does not change it.
        b->states[0].riNormal.nRaster = b->states[0].riHighlighted.nRaster =
            RrResRegAddResource(uiGRasterRegister, ktUIPANEL);
        label(picture, ktUITESTTEXT);
        // This has to follow label, which has just made the text 40 high. The text moves to the
        // lower half, from y = 20, clear of the picture, which is 16 high.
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
        // The press sound belongs to state 1, while the mouse-over sound belongs to the button as
        // a whole.
        reinterpret_cast<UiButton*>(push)->states[1].nSound = RrResRegAddResource(uiGSoundRegister, ktUIPRESSSOUND);
        reinterpret_cast<UiButton*>(push)->nEnterSound = RrResRegAddResource(uiGSoundRegister, ktUIMOUSESOUND);
    }

    // The Count takes up no room itself. The widgets that change and show its value are its
    // children.
    UiObj* count = add(app, uiCLASSCOUNT, 0, 0, 0, 0);
    ok = ok && count;
    if (count) {
        // The calls stand before ok, so they are made even when something failed earlier. The
        // second button is skipped when the first could not be made.
        ok = add(count, uiCLASSCOUNTUPBUTTON, 20, 80, 60, 20, 3, 'u') &&
             add(count, uiCLASSCOUNTDOWNBUTTON, 100, 80, 60, 20, 4, 'd') && ok;
        UiObj* display = add(count, uiCLASSCOUNTDISPLAY, 180, 80, 60, 20);
        ok = ok && display;
        if (display) label(display, "0");  // the value it shows when drawn
        auto* move = reinterpret_cast<UiCountMoveButton*>(add(count, uiCLASSCOUNTMOVEBUTTON, 20, 120, 10, 20, 5, 'm'));
        ok = ok && move;
        if (move) {
            // The button moves sideways: the origin repeats the place passed to add, and the range
            // is 100 along x.
            move->bVertical = 0;
            move->nOriginX = 20;
            move->nOriginY = 120;
            move->nRange = 100;
        }
    }

    UiObj* group = add(app, uiCLASSRADIOGROUP, 0, 0, 0, 0);
    ok = ok && group;
    for (int32_t i = 0; group && i < 3; ++i) {
        // The three buttons stand at x = 20, 100 and 180, with the tab numbers 6 to 8 and the hot
        // characters '1' to '3'.
        UiObj* r = add(group, uiCLASSRADIOBUT, 20 + 80 * i, 200, 60, 20, 6 + i, char('1' + i));
        ok = ok && r;
        if (r) label(r, i == 0 ? "One" : i == 1 ? "Two" : "Three");
    }
    // The objects made so far hang below the application, so destroying from the root releases
    // them all.
    if (!ok) {
        UiDestroyHierarchy(app);
        return nullptr;
    }
    auto* a = reinterpret_cast<UiApplication*>(app);
    // Asked last, when all numbered widgets are linked; a widget added afterwards would not be
    // counted. The numbers on this screen run up to 8.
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
        // The text boxes of all states get the widget's full size and the same blink period, so a
        // change of state alters neither.
        for (int32_t i = 0; i < b->nNumStates; ++i)
            for (UiTextItem* t : {&b->states[i].tiHighlighted, &b->states[i].tiNormal}) {
                sizeText(*t, 200, 20);
                t->nBlinkPeriod = 500;
            }
    }
    // This variable hides the function label within this builder, so the text is sent and the
    // boxes are sized by hand here.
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
            // The failure is noted in ok already; the remaining lines are still made before the
            // tree is given up.
            if (!line) continue;
            auto* b = reinterpret_cast<UiButton*>(line);
            for (int32_t s = 0; s < b->nNumStates; ++s)
                for (UiTextItem* t : {&b->states[s].tiHighlighted, &b->states[s].tiNormal}) sizeText(*t, 150, 20);
        }
    }

    // Created with no size, as the number of cells is known only from the finished object. The
    // mouse area follows below: 6 x 5 cells of 30 x 20 give 180 x 100.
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
            // State and picture go together by number, so state 2 shows "cell2". Both looks of a
            // state share one picture.
            UiButtonState& s = grid->button.states[look];
            picture(s.riNormal, name);
            picture(s.riHighlighted, name);
            for (UiTextItem* t : {&s.tiHighlighted, &s.tiNormal}) sizeText(*t, ktUITEST2CELLW, ktUITEST2CELLH);
        }
    }

    UiObj* count = add(app, uiCLASSCOUNT, 0, 0, 0, 0);
    ok = ok && count;
    if (count) {
        // The maximum is set through a message to the Count itself, which the two bars below then
        // share as their parent.
        UiObjSend(count, uiCOUNTSETMAX, ktUITEST2COUNTMAX, nullptr);
        ok = add(count, uiCLASSCOUNT3DBAR, ktUITEST2BAR3DX, ktUITEST2BAR3DY, 60, 200) && ok;
        auto* bar = reinterpret_cast<UiCountMoveButton*>(add(count, uiCLASSCOUNTBAR, ktUITEST2BARX, ktUITEST2BARY, 10, 16, 3, 'b'));
        ok = ok && bar;
        if (bar) {
            bar->bVertical = 0;
            bar->nOriginX = ktUITEST2BARX;
            bar->nOriginY = ktUITEST2BARY;
            // As long as the two bar pictures are wide, so the thumb's range matches what is
            // drawn.
            bar->nRange = 200;
            // The pictures are assigned by state: state 0 is the full part and state 1 the empty
            // one.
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
    // As on the first screen, the highest tab number is collected once the tree is complete; here
    // it is 3.
    auto* a = reinterpret_cast<UiApplication*>(app);
    a->nMaxTabNum = 0;
    UiObjSendTree(app, uiGETMAXTABNUM, 0, &a->nMaxTabNum);
    return app;
}

// The second screen's pictures in the images folder.
bool writeTest2Pictures(const std::string& images) {
    bool ok = KtBmpWritePainted((images + ktUIBARFULL ".bmp").c_str(), 200, 16, [](int32_t x, int32_t) {
                  // Green climbs by one every two columns, from 120 at x = 0 to 120 + 99 = 219 at
                  // x = 199, so it stays within a byte.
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
                 // The frame is one pixel wide, which leaves 28 x 18 pixels of the look's own
                 // colour.
                 return edge ? BaColour{20, 20, 20, 255} : fill;
             }) == 1;
    }
    return ok;
}

// ---------------------------------------------------------------- the menu screens

// One object of a menu screen: its id, class, name, the id of its parent
// (0: the root), its text, its place and size.
struct MenuObj {
    int32_t id;
    int32_t cls;
    std::string name;
    int32_t parent;
    std::string text;
    int32_t x, y, w, h;
};

// Collects one screen's objects in the order in which they will be created. That order also
// settles their places on the screen and their tab numbers.
struct MenuScreenBuilder {
    std::vector<MenuObj> objects;
    int32_t row = 0;
    // The next place in the screen's column of widgets.
    void put(int32_t id, int32_t cls, const std::string& name, int32_t parent = 0, const std::string& text = "",
             int32_t w = 160, int32_t h = 14) {
        // Twenty rows make a column, then the next one starts 200 further right. Row 23 gives x =
        // 40 + 1 * 200 = 240 and y = 40 + 3 * 20 = 100. Objects without size use up a row as well.
        const int32_t x = 40 + (row / 20) * 200, y = 40 + (row % 20) * 20;
        ++row;
        objects.push_back({id, cls, name, parent, text, x, y, w, h});
    }
    // A Count with a down and an up button (a carousel or a slider).
    void count(int32_t id, const std::string& name, int32_t down, int32_t up) {
        put(id, uiCLASSCOUNT, name + "COUNT", 0, "", 0, 0);
        put(down, uiCLASSCOUNTDOWNBUTTON, name + "COUNTDOWN", id, "<", 20);
        put(up, uiCLASSCOUNTUPBUTTON, name + "COUNTUP", id, ">", 20);
    }
    // The buttons are named and labelled from 1 in the order of the list, whatever their ids: ids
    // 26 and 28 become RADIO1 and RADIO2.
    void group(int32_t id, const std::string& name, std::initializer_list<int32_t> buttons) {
        put(id, uiCLASSRADIOGROUP, name + "GROUP", 0, "", 0, 0);
        int32_t n = 0;
        for (int32_t b : buttons) {
            const std::string number = std::to_string(++n);
            put(b, uiCLASSRADIOBUT, name + "RADIO" + number, id, number, 40);
        }
    }
    // The stem brings its own underscore. It serves as the start of both names and also as the
    // text that the title shows.
    void titles(const std::string& stem) {
        put(1, uiCLASSSTATIC, stem + "TITLE", 0, stem, 200, 16);
        put(2, uiCLASSSTATIC, stem + "CONTEXT", 0, "Choose with the arrows", 300);
    }
};

// Appends the screens to the vector. Ids need to be unique only within one screen, where they
// serve to find parents.
void menuScreens(std::vector<std::pair<std::string, MenuScreenBuilder>>& screens) {
    // The reference points into the vector and may dangle after the next call, which can move the
    // elements. Each block therefore finishes its screen before the next one is added.
    const auto add = [&screens](const std::string& stem) -> MenuScreenBuilder& {
        screens.emplace_back(stem, MenuScreenBuilder{});
        return screens.back().second;
    };
    const int32_t push = uiCLASSPUSHBUTTON, stat = uiCLASSSTATIC;
    {
        MenuScreenBuilder& b = add("ntitle");
        b.titles("OPENING_");
        // The one Static with the id 7, which is what buildMenuScreen goes by when it hands out
        // the menu picture.
        b.put(7, stat, "OPENING_PICTURE", 0, "Kestova");
        b.put(9, push, "OPENING_OKBUTTON", 0, "Start");
        b.put(11, push, "OPENING_QUITBUTTON", 0, "Quit");
    }
    {
        MenuScreenBuilder& b = add("nmain");
        b.titles("NMAIN_");
        b.put(7, push, "NMAIN_QUITBUTTON", 0, "Quit");
        b.put(9, push, "NMAIN_TIMETRIALBUTTON", 0, "Time trial");
        b.put(11, push, "NMAIN_WEBSITEBUTTON", 0, "Web site");
        b.put(13, push, "NMAIN_SETTINGSBUTTON", 0, "Options");
        b.put(15, push, "NMAIN_NETWORKBUTTON", 0, "Network");
        b.put(17, push, "NMAIN_ARCADEBUTTON", 0, "Arcade");
        b.put(19, push, "NMAIN_DEMOBUTTON", 0, "Demo");
        // The container comes first because the button after it names it as its parent by the id
        // 20.
        b.put(20, uiCLASSWIDGET, "NMAIN_DEVELOPMENTCONTAINER", 0, "", 180, 16);
        b.put(21, push, "NMAIN_DEVELOPMENTBUTTON", 20, "Watch");
        b.put(30, stat, "NMAIN_BACKGROUNDCOLOUR", 0, "development only");
    }
    {
        MenuScreenBuilder& b = add("noptions");
        b.titles("NOPTIONS_");
        b.put(7, push, "NOPTIONS_BACKBUTTON", 0, "Back");
        b.put(9, push, "NOPTIONS_SOUNDBUTTON", 0, "Sound");
        b.put(11, push, "NOPTIONS_NAMEBUTTON", 0, "Name");
        b.put(13, push, "NOPTIONS_RIDERBUTTON", 0, "Rider");
        b.put(15, push, "NOPTIONS_GRAPHICSBUTTON", 0, "Graphics");
        b.put(17, push, "NOPTIONS_CONTROLSBUTTON", 0, "Controls");
    }
    {
        MenuScreenBuilder& b = add("nname");
        b.titles("NNAME_");
        b.count(8, "NNAME_LETTER", 9, 10);
        b.put(12, uiCLASSSHADE, "NNAME_EDITSHADE");
        b.put(13, uiCLASSEDIT, "NNAME_EDIT", 0, "");
        b.put(15, push, "NNAME_OKBUTTON", 0, "OK");
        b.put(17, push, "NNAME_BACKBUTTON", 0, "Back");
        b.put(22, push, "NNAME_SELECTBUTTON", 0, "Select");
        b.put(28, uiCLASSBASE, "NNAME_SCREEN");
    }
    {
        MenuScreenBuilder& b = add("nbike");
        b.titles("NBIKE_");
        b.count(8, "NBIKE_BIKE", 9, 10);
        b.put(11, stat, "NBIKE_PICTURE", 0, "bike");
        // Each statistic takes a stretch of nine ids: the Count at 13 + 9k, then label, bar and
        // number at 3, 4 and 7 above it. The last, k = 3, ends at 47, below the OK button's 53.
        // The bar is a child of its own Count.
        for (int32_t k = 0; k < 4; ++k) {
            const std::string n = "NBIKE_STAT" + std::to_string(k + 1);
            b.put(13 + 9 * k, uiCLASSCOUNT, n + "VALUE", 0, "", 0, 0);
            b.put(16 + 9 * k, stat, n + "LABEL", 0, "Statistic");
            b.put(17 + 9 * k, uiCLASSCOUNT3DBAR, n + "BAR", 13 + 9 * k, "", 100, 10);
            b.put(20 + 9 * k, stat, n + "NUMBER", 0, "0");
        }
        b.put(53, push, "NBIKE_OKBUTTON", 0, "OK");
        b.put(55, push, "NBIKE_BACKBUTTON", 0, "Back");
        b.put(56, uiCLASSBASE, "NBIKE_SCREEN");
        b.put(57, stat, "NBIKE_LOCKED", 0, "Locked");
    }
    {
        MenuScreenBuilder& b = add("nrider");
        b.titles("NRIDER_");
        b.count(8, "NRIDER_RIDER", 9, 10);
        b.put(11, stat, "NRIDER_PICTURE", 0, "rider");
        b.put(13, push, "NRIDER_OKBUTTON", 0, "OK");
        b.put(15, push, "NRIDER_BACKBUTTON", 0, "Back");
        b.group(17, "NRIDER_GENDER", {18, 19});
        b.put(20, uiCLASSBASE, "NRIDER_SCREEN");
        b.put(21, stat, "NRIDER_TEAM", 0, "Team");
    }
    {
        MenuScreenBuilder& b = add("ncourse");
        b.titles("NCOURSE_");
        b.count(8, "NCOURSE_COURSE", 9, 10);
        b.put(11, stat, "NCOURSE_PICTURE", 0, "course");
        b.group(15, "NCOURSE_DIFFICULTY", {16, 17, 18});
        b.put(20, push, "NCOURSE_OKBUTTON", 0, "OK");
        b.put(22, push, "NCOURSE_BACKBUTTON", 0, "Back");
        b.put(24, uiCLASSONOFFBUTTON, "NCOURSE_REVERSEBUTTON", 0, "Reverse");
        b.put(25, uiCLASSBASE, "NCOURSE_SCREEN");
        b.put(26, stat, "NCOURSE_NAME", 0, "Course");
        b.put(30, stat, "NCOURSE_LAPSLABEL", 0, "Laps");
    }
    {
        MenuScreenBuilder& b = add("ntrans");
        b.titles("NTRANS_");
        b.put(21, push, "NTRANS_OKBUTTON", 0, "OK");
        b.put(23, push, "NTRANS_BACKBUTTON", 0, "Back");
        b.group(25, "NTRANS_GEARBOX", {26, 28});
        b.put(36, uiCLASSBASE, "NTRANS_BIKEVIEW");
    }
    {
        MenuScreenBuilder& b = add("ncontrol");
        b.titles("NCONTROL_");
        b.put(7, push, "NCONTROL_OKBUTTON", 0, "OK");
        b.put(9, push, "NCONTROL_BACKBUTTON", 0, "Back");
        const char* controls[] = {"ACCELERATE", "RIGHT", "LEFT", "BRAKE", "UPGEAR", "DOWNGEAR", "TURBO", "SIGNAL"};
        // Each control takes five ids, of which three are used. The last one, k = 7, has 49, 50
        // and 51 and stays below the Count at 55.
        for (int32_t k = 0; k < 8; ++k) {
            b.put(14 + 5 * k, uiCLASSSHADE, std::string("NCONTROL_") + controls[k] + "SHADE");
            b.put(15 + 5 * k, push, std::string("NCONTROL_") + controls[k] + "KEY", 0, "?");
            b.put(16 + 5 * k, stat, std::string("NCONTROL_") + controls[k] + "LABEL", 0, controls[k]);
        }
        // On this screen the up button has the lower id, so 57 is passed first, as the down
        // button.
        b.count(55, "NCONTROL_STRENGTH", 57, 56);
        b.put(62, uiCLASSSHADE, "NCONTROL_FEEDBACKSHADE");
        b.put(63, uiCLASSONOFFBUTTON, "NCONTROL_FEEDBACKBUTTON", 0, "Force feedback");
    }
    {
        MenuScreenBuilder& b = add("nsound");
        b.titles("NSOUND_");
        b.put(7, push, "NSOUND_OKBUTTON", 0, "OK");
        b.put(9, push, "NSOUND_BACKBUTTON", 0, "Back");
        b.count(14, "NSOUND_EFFECTS", 16, 15);
        b.count(22, "NSOUND_MUSIC", 24, 23);
        b.count(30, "NSOUND_SPEECH", 32, 31);
        b.put(40, uiCLASSSHADE, "NSOUND_HARDWARESHADE");
        b.put(41, uiCLASSONOFFBUTTON, "NSOUND_HARDWAREBUTTON", 0, "Hardware");
    }
    {
        MenuScreenBuilder& b = add("ngraphic");
        b.titles("NGRAPHIC_");
        b.put(7, push, "NGRAPHIC_OKBUTTON", 0, "OK");
        b.put(9, push, "NGRAPHIC_BACKBUTTON", 0, "Back");
        const char* names[] = {"GEOMETRY", "TEXTURE", "DISTANCE", "VIEW", "GAMMA"};
        // Steps of eight ids: the last Count is 47, with its up button 48 and its down button 49.
        for (int32_t k = 0; k < 5; ++k) b.count(15 + 8 * k, std::string("NGRAPHIC_") + names[k], 17 + 8 * k, 16 + 8 * k);
    }
    for (const char* stem : {"nnets", "nnetg"}) {
        // The comparison goes through std::string, as comparing the two character pointers would
        // compare addresses and not the text.
        const std::string n = stem == std::string("nnets") ? "NNETS_" : "NNETG_";
        MenuScreenBuilder& b = add(stem);
        b.titles(n);
        b.put(7, push, n + "OKBUTTON", 0, stem == std::string("nnets") ? "OK" : "Create");
        b.put(9, push, n + "BACKBUTTON", 0, "Back");
        for (int32_t k = 0; k < 9; ++k) b.put(11 + k, uiCLASSSHADE, n + "LINESHADE" + std::to_string(k + 1));
        b.put(21, uiCLASSLIST2, n + "LIST", 0, "", 0, 0);
        // Up in the list means a lower count, so the button named LISTUP is of the count-down
        // class and LISTDOWN of the count-up class.
        b.put(22, uiCLASSCOUNTDOWNBUTTON, n + "LISTUP", 21, "Up", 40);
        b.put(23, uiCLASSCOUNTUPBUTTON, n + "LISTDOWN", 21, "Down", 40);
        for (int32_t k = 0; k < 9; ++k) b.put(25 + k, uiCLASSLISTLINE, n + "LINE" + std::to_string(k + 1), 21, "");
        if (stem == std::string("nnetg")) b.put(35, push, n + "JOINBUTTON", 0, "Join");
    }
    {
        MenuScreenBuilder& b = add("nnet");
        b.titles("NNET_");
        b.put(7, push, "NNET_LEAVEBUTTON", 0, "Leave");
        // Each slot takes seven ids. The last, k = 7, uses 58, 61, 62 and 63, just below the
        // object at 65.
        for (int32_t k = 0; k < 8; ++k) {
            const std::string s = "NNET_SLOT" + std::to_string(k + 1);
            b.put(9 + 7 * k, uiCLASSSHADE, s + "TYPESHADE");
            b.put(12 + 7 * k, push, s + "TYPE", 0, "Open");
            b.put(13 + 7 * k, uiCLASSSHADE, s + "TEXTSHADE");
            b.put(14 + 7 * k, push, s + "TEXT", 0, "");
        }
        b.put(65, uiCLASSBASE, "NNET_SCREEN");
        b.put(66, stat, "NNET_GAMENAME", 0, "Game");
        b.put(67, stat, "NNET_SERVICENAME", 0, "Service");
        b.group(70, "NNET_DIFFICULTY", {71, 72, 73});
        b.count(75, "NNET_TRACK", 76, 77);
        b.put(83, uiCLASSONOFFBUTTON, "NNET_REVERSEBUTTON", 0, "Reverse");
        b.count(87, "NNET_BIKE", 88, 89);
        b.put(90, stat, "NNET_BIKEPICTURE", 0, "bike");
        b.group(92, "NNET_GEARBOX", {93, 94});
        // The same pattern of ids as the bike screen's statistics, here starting at 96 and ending
        // at 130.
        for (int32_t k = 0; k < 4; ++k) {
            const std::string n = "NNET_STAT" + std::to_string(k + 1);
            b.put(96 + 9 * k, uiCLASSCOUNT, n + "VALUE", 0, "", 0, 0);
            b.put(99 + 9 * k, stat, n + "LABEL", 0, "Statistic");
            b.put(100 + 9 * k, uiCLASSCOUNT3DBAR, n + "BAR", 96 + 9 * k, "", 100, 10);
            b.put(103 + 9 * k, stat, n + "NUMBER", 0, "0");
        }
        b.put(135, stat, "NNET_TRACKNAME", 0, "Track");
        b.put(137, push, "NNET_STARTBUTTON", 0, "Start");
    }
    {
        // Does without titles, which would claim the id 2 that the picture has here.
        MenuScreenBuilder& b = add("nloading");
        b.put(2, stat, "NLOADING_PICTURE", 0, "", 200, 100);
        b.put(4, stat, "NLOADING_COURSENAME", 0, "Loading");
    }
    {
        MenuScreenBuilder& b = add("ndlgbut1");
        b.put(16, push, "NDLGBUT1_OKBUTTON", 0, "OK");
    }
    {
        MenuScreenBuilder& b = add("ndlgbut2");
        b.put(16, push, "NDLGBUT2_YESBUTTON", 0, "Yes");
        b.put(18, push, "NDLGBUT2_NOBUTTON", 0, "No");
    }
    // The position decides the screen: the first text goes to "ndlg01", the thirteenth to
    // "ndlg13". Inserting a text would shift all later ones and needs the loop's count of 13
    // changed too.
    const char* notices[] = {
        "The pages could not be opened",    "Connecting",
        "Creating the game",                "Joining the game",
        "Quit Kestova?",                    "The network service could not start",
        "The game could not be created",    "The game could not be joined",
        "The connection was lost",          "That control is in use already",
        "Please wait",                      "Open the help pages?",
        "Open the web site?",
    };
    for (int32_t k = 0; k < 13; ++k) {
        // Six characters and the terminator fit. The name is copied into the vector, so the buffer
        // may go at the end of each round.
        char stem[8];
        std::snprintf(stem, sizeof stem, "ndlg%02d", int(k + 1));
        MenuScreenBuilder& b = add(stem);
        b.put(2, uiCLASSSHADE, std::string("NDLG_PANEL"), 0, "", 320, 80);
        b.put(3, stat, std::string("NDLG_TEXT"), 0, notices[k], 300);
    }
}

// A menu screen's tree from its objects; null when an object cannot be made.
UiObj* buildMenuScreen(const std::string& stem, const MenuScreenBuilder& builder) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    if (!app) return nullptr;
    std::memset(app->sId, 0, sizeof app->sId);
    std::snprintf(app->sId, sizeof app->sId, "%s_", stem.c_str());
    const int32_t font = RrResRegAddResource(uiGFontRegister, "default1");
    const int32_t cursor = RrResRegAddResource(uiGCursorRegister, "default");
    reinterpret_cast<UiApplication*>(app)->nCursor = cursor;
    std::vector<std::pair<int32_t, UiObj*>> made;
    int32_t tab = 0;
    for (const MenuObj& m : builder.objects) {
        // An object falls back to the root when its parent id is 0 or matches nothing made so far.
        // Only earlier objects are searched, so a child listed ahead of its parent would end up at
        // the root.
        UiObj* parent = app;
        for (const auto& [id, o] : made)
            if (id == m.parent) parent = o;
        // Picks the classes that take part in the tab order by ruling out the others. Statics are
        // ruled out although they are of a button class and do get a label below.
        const bool button = m.cls != uiCLASSBASE && m.cls != uiCLASSWIDGET && m.cls != uiCLASSCOUNT &&
                            m.cls != uiCLASSRADIOGROUP && m.cls != uiCLASSSHADE && m.cls != uiCLASSLIST2 &&
                            m.cls != uiCLASSCOUNT3DBAR && m.cls != uiCLASSSTATIC;
        // The counter advances only for tabbed objects, so the numbers have no gaps: on "nmain"
        // Quit gets 1 and the last button, Watch, gets 8.
        UiObj* o = add(parent, m.cls, m.x, m.y, m.w, m.h, button ? ++tab : 0);
        if (!o) {
            UiDestroyHierarchy(app);
            return nullptr;
        }
        // Replaces the id given at creation with the one from the list, by which the menus address
        // the object.
        o->oiId = m.id;
        std::memset(o->sId, 0, sizeof o->sId);
        // A name longer than the field is cut off, not written past its end.
        std::snprintf(o->sId, sizeof o->sId, "%s", m.name.c_str());
        // label casts without checking, so it may be called for button classes alone. Statics pass
        // this test too.
        if (UiObjIsClass(o, uiCLASSBUTTON)) {
            label(o, m.text.c_str());
            auto* b = reinterpret_cast<UiButton*>(o);
            for (int32_t i = 0; i < b->nNumStates; ++i)
                for (UiTextItem* t : {&b->states[i].tiHighlighted, &b->states[i].tiNormal}) t->nFont = font;
            if (m.cls == uiCLASSSTATIC && m.id == 7)
                b->states[0].riNormal.nRaster = b->states[0].riHighlighted.nRaster =
                    RrResRegAddResource(uiGRasterRegister, ktUIMENUPICTURE);
        }
        // Shades get a faint centre and a stronger edge two pixels wide, both with blue at 200.
        // The other colour parts keep the values they were created with.
        if (m.cls == uiCLASSSHADE) {
            auto* shade = reinterpret_cast<UiShade*>(o);
            shade->nCentreAlpha = 60;
            shade->nEdgeAlpha = 200;
            shade->nCentreBlue = shade->nEdgeBlue = 200;
            shade->nLeftWidth = shade->nRightWidth = shade->nTopHeight = shade->nBottomHeight = 2;
        }
        made.emplace_back(m.id, o);
    }
    auto* a = reinterpret_cast<UiApplication*>(app);
    // The highest id in the lists is 137, so objects numbered from 200 on cannot clash with them.
    a->nNextObjectId = 200;
    a->nMaxTabNum = 0;
    UiObjSendTree(app, uiGETMAXTABNUM, 0, &a->nMaxTabNum);
    return app;
}

}  // namespace

// Builds, saves and destroys one screen after another. A library that was open already is used as
// it stands and left open, with whatever folders it was opened on.
int KtUiMenuScreensWrite(const char* folder, const char** error) {
    // The error pointer may be null. The reasons are string literals, so they stay valid after the
    // return.
    const auto fail = [error](const char* why) {
        if (error) *error = why;
        return 0;
    };
    if (!folder) return fail("no folder");
    const std::string root = folder;
    const bool wasOpen = UiIsOpen();
    if (!wasOpen &&
        !UiOpen(1, (root + ktUIIMAGESFOLDER).c_str(), (root + ktUISOUNDSFOLDER).c_str(),
                (root + ktUIFONTSFOLDER).c_str(), (root + ktUIANIMSFOLDER).c_str(),
                (root + ktUICURSORSFOLDER).c_str(), root.c_str(), (root + ktUISCREENSFOLDER).c_str(), 0))
        return fail("cannot open the UI library on the kit's folders");
    std::vector<std::pair<std::string, MenuScreenBuilder>> screens;
    menuScreens(screens);
    bool ok = true;
    for (const auto& [stem, builder] : screens) {
        UiObj* app = buildMenuScreen(stem, builder);
        // Once a screen has failed, the later ones are still built and destroyed but no longer
        // saved. Files saved before that remain in the folder.
        ok = ok && app && UiApplicationSave(app, (root + ktUISCREENSFOLDER + stem + ".ui").c_str()) == 1;
        UiDestroyHierarchy(app);
    }
    // By now all the trees are gone, so no object outlives the library it was made with.
    if (!wasOpen) UiClose();
    return ok ? 1 : fail("cannot write the menu screens");
}

// Saves the first test screen, then the second with its pictures, and finishes with the menu
// screens. A failure stops the chain, so the menu screens are not attempted after a failed test
// screen.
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
    // The library is closed before the menu screens are written if it was opened here.
    // KtUiMenuScreensWrite checks for itself and opens it again.
    if (!wasOpen) UiClose();
    if (!saved) return fail("cannot write the test screens");
    return KtUiMenuScreensWrite(folder, error);
}
