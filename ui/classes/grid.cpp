// Class "Grid".
#include "ui/classes/grid.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "platform/shell/events.h"

// A null list holds no value. The loop also stops at the array's capacity, so a count that is too
// large cannot lead past the pairs.
int UiListPropValuesHas(const UiListPropValues* list, int32_t value) {
    if (!list) return 0;
    for (int32_t i = 0; i < list->nCount && i < uiMAXLISTPROPVALUES; ++i)
        if (list->pairs[i].nValue == value) return 1;
    return 0;
}

namespace {

// The default cells store pointers into this text, so it has to live as long as any grid.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Built once, on the first call. It is static because the property list receives its address.
const UiListPropValues* dataTypes() {
    static UiListPropValues v = [] {
        UiListPropValues l{};
        l.nCount = 2;
        l.pairs[0] = {0, "Strings"};
        l.pairs[1] = {1, "Characters"};
        return l;
    }();
    return &v;
}

// The values 0 and 1 are the ones cellOf and numberOf work by, so the three must agree.
const UiListPropValues* orderTypes() {
    static UiListPropValues v = [] {
        UiListPropValues l{};
        l.nCount = 2;
        l.pairs[0] = {0, "Left to Right, Top to Bottom"};
        l.pairs[1] = {1, "Top to Bottom, Left to Right"};
        return l;
    }();
    return &v;
}

// Tests both the current size and the fixed array. The cell counts can be edited as properties, so
// the size alone would not keep an index inside the cells.
bool inside(const UiGrid* g, UiGridCoord c) {
    return c.column >= 0 && c.row >= 0 && c.column < g->nCellsX && c.row < g->nCellsY &&
           c.column < uiGRIDMAXCELLS && c.row < uiGRIDMAXCELLS;
}

bool same(UiGridCoord a, UiGridCoord b) { return a.column == b.column && a.row == b.row; }

// The cell of a number, or {-1, -1} outside the grid.
UiGridCoord cellOf(const UiGrid* g, int32_t n) {
    UiGridCoord c{-1, -1};
    if (n < 0 || g->nCellsX < 1 || g->nCellsY < 1) return c;
    // In a grid of 6 x 5, number 8 is column 2, row 1 when counted along the rows, and column 1,
    // row 3 when counted down the columns.
    if (g->nOrderType == 0) c = {n % g->nCellsX, n / g->nCellsX};
    else c = {n / g->nCellsY, n % g->nCellsY};
    return inside(g, c) ? c : UiGridCoord{-1, -1};
}

// The reverse of cellOf: column 2, row 1 of 6 x 5 gives 1 * 6 + 2 = 8 in order 0. A negative
// coordinate, the mark for no cell, gives -1.
int32_t numberOf(const UiGrid* g, UiGridCoord c) {
    if (c.column < 0 || c.row < 0) return -1;
    return g->nOrderType == 0 ? c.row * g->nCellsX + c.column : c.column * g->nCellsY + c.row;
}

// Turns a mouse position into a cell. Without clamping the result may lie outside the grid, so
// callers test it with inside before using it as an index. A missing point or a cell size of zero
// gives {-1, -1}.
UiGridCoord mouseCell(const UiGrid* g, const UiPoint* p, bool clamp) {
    if (!p || g->nCellSizeX == 0 || g->nCellSizeY == 0) return {-1, -1};
    UiGridCoord c{(p->x - g->button.widget.x) / g->nCellSizeX, (p->y - g->button.widget.y) / g->nCellSizeY};
    if (clamp) {
        c.column = c.column < 0 ? 0 : c.column > g->nCellsX - 1 ? g->nCellsX - 1 : c.column;
        c.row = c.row < 0 ? 0 : c.row > g->nCellsY - 1 ? g->nCellsY - 1 : c.row;
    }
    return c;
}

void setStateName(UiButtonState& s, const char* name) {
    std::memset(s.sName, 0, sizeof s.sName);
    std::snprintf(s.sName, sizeof s.sName, "%s", name);
}

void create(UiObj* o, UiGrid* g) {
    UiButton* bt = &g->button;
    const char* names[5] = {"Normal / Enabled", "Normal / Disabled", "Focus / Enabled", "Focus / Disabled", "Down"};
    for (int i = 0; i < 5; ++i) setStateName(bt->states[i], names[i]);
    bt->nNumStates = 5;
    bt->nState = 0;
    g->nCellsX = 6;
    g->nCellsY = 5;
    g->nCellSizeX = g->nCellSizeY = 10;
    // {-1, -1} stands for no cell. Focus starts on the top left cell, so the arrow keys have a
    // place to move from.
    g->pressed = {-1, -1};
    g->focus = {0, 0};
    g->mouse = {-1, -1};
    g->bFocusWrap = 1;
    g->bFocusDisabled = 0;
    // The order has to be set before the cells are filled, because GridSetCell turns the number
    // into a place by it.
    UiObjSend(o, GridSetOrderType, 0, nullptr);
    UiObjSend(o, GridSetDataType, 1, nullptr);
    std::memset(g->cells, 0, sizeof g->cells);
    for (int32_t n = 0; n < g->nCellsX * g->nCellsY; ++n) {
        // Each text points into the alphabet at its own letter, so cell 1 holds "BCD..." and shows
        // just "B" in the character mode set above. The last four of the 30 cells have no text and
        // are disabled.
        UiGridCell cell{n < 26 ? kAlphabet + n : nullptr, n, n < 26 ? 1 : 0};
        UiObjSend(o, GridSetCell, n, &cell);
    }
    bt->matMouseAreaType = uiMOUSEAREANORMAL;
    bt->widget.nMouseX = bt->widget.nMouseY = 0;
    // Covers exactly the cells, 60 x 50 with these defaults.
    bt->widget.nMouseW = g->nCellSizeX * g->nCellsX;
    bt->widget.nMouseH = g->nCellsY * g->nCellSizeY;
}

// The single list behind saving, loading and copying, in record order, with i from 0 to 13. The
// contents of the cells are not part of it.
int32_t* fileFields(UiGrid* g, int i) {
    int32_t* f[14] = {&g->nCellsX,     &g->nCellsY,    &g->nCellSizeX,   &g->nCellSizeY,  &g->pressed.column,
                      &g->pressed.row, &g->focus.column, &g->focus.row,  &g->mouse.column, &g->mouse.row,
                      &g->nDataType,   &g->nOrderType, &g->bFocusWrap,   &g->bFocusDisabled};
    return f[i];
}

void render(UiObj* o, UiGrid* g) {
    UiButton* bt = &g->button;
    // Bounded by the array as well as by the counts, for the same reason as in inside.
    for (int32_t r = 0; r < g->nCellsY && r < uiGRIDMAXCELLS; ++r)
        for (int32_t c = 0; c < g->nCellsX && c < uiGRIDMAXCELLS; ++c) {
            const UiGridCoord here{c, r};
            const UiGridCell& cell = g->cells[c][r];
            // Pressed wins over focus, and focus over the plain look. The numbers index the five
            // states named in create, so the order there must not change.
            const int look = same(here, g->pressed) ? 4
                             : same(here, g->focus) ? (cell.bEnabled ? 2 : 3)
                                                    : (cell.bEnabled ? 0 : 1);
            UiButtonState& s = bt->states[look];
            const bool over = same(here, g->mouse);
            const int32_t x = g->nCellSizeX * c + bt->widget.x, y = g->nCellSizeY * r + bt->widget.y;
            UiRasterItemRender(over ? &s.riHighlighted : &s.riNormal, uiGTime, x, y);
            UiAnimCycleRender(over ? &s.acHighlighted : &s.acNormal, uiGTime, x, y);
            if (cell.sText) {
                UiTextItem* t = over ? &s.tiHighlighted : &s.tiNormal;
                const size_t n = g->nDataType == 1 ? (cell.sText[0] ? 1 : 0)
                                                   : strnlen(cell.sText, uiTEXTITEMTEXTSIZE - 1);
                // The state's text item is shared by the cells with the same look, so it is
                // refilled just before each draw. Both lengths leave room for the terminator.
                std::memcpy(t->sText, cell.sText, n);
                t->sText[n] = '\0';
                UiTextItemRenderOwnText(t, uiGTime, x, y);
            }
        }
    if (!uiGHideMouseAreas) UiObjSend(o, uiRENDERMOUSEAREA, 0, nullptr);
}

// One keyboard move: at most one lap round the row or column, then the
// focus stays where it was.
void moveFocus(UiGrid* g, int32_t message) {
    // Losing focus sets {-1, -1}, so the keys do nothing until a press chooses a cell again.
    if (g->focus.column < 0 || g->focus.row < 0) return;
    const bool horizontal = message == uiKEYLEFT || message == uiKEYRIGHT;
    const int32_t step = message == uiKEYLEFT || message == uiKEYUP ? -1 : 1;
    const int32_t size = horizontal ? g->nCellsX : g->nCellsY;
    // A reference into the grid, so each trial step is at once visible to inside and to the cell
    // lookup below. That is why the paths that fail must undo it.
    int32_t& coordinate = horizontal ? g->focus.column : g->focus.row;
    const int32_t start = coordinate;
    for (int32_t tries = 0; tries <= size; ++tries) {
        coordinate += step;
        if (coordinate < 0 || coordinate >= size) {
            if (!g->bFocusWrap) {
                coordinate -= step;
                return;
            }
            // Moving right from column 5 of 6 continues at 0. If that cell is disabled and may not
            // take focus, the loop goes on to 1.
            coordinate = step < 0 ? size - 1 : 0;
        }
        if (!inside(g, g->focus)) break;
        const UiGridCell& cell = g->cells[g->focus.column][g->focus.row];
        if (cell.bEnabled || g->bFocusDisabled) return;
        // Without wrapping nothing is searched: a disabled neighbour blocks the move, and the step
        // is taken back.
        if (!g->bFocusWrap) {
            coordinate -= step;
            return;
        }
    }
    coordinate = start;
}

}  // namespace

// The first switch answers messages in the grid's own way, whether or not it is enabled. What is
// left goes to UiObjButtonProc before the second switch adds the grid's part.
int32_t UiObjGridProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* g = reinterpret_cast<UiGrid*>(o);
    UiWidget& w = g->button.widget;
    switch (message) {
    case uiRENDER: render(o, g); return 0;
    case uiGETMOUSEAREA:
        if (b) *static_cast<UiRect*>(b) = UiRect{0, 0, g->nCellSizeX * g->nCellsX, g->nCellSizeY * g->nCellsY};
        return 0;
    case uiLEFTBUTTONDOWN:
        // bLeftDown makes repeated button messages count as one press.
        if (!w.bLeftDown) {
            w.bLeftDown = 1;
            UiObjSend(o, uiLEFTPRESS, 0, nullptr);
            UiObj* app = o->opApplication;
            // The application's procedure is compared before the cast, so that opFocus is written
            // only into a real UiApplication.
            if (w.bMouseOver && app && app->pProc == UiObjApplicationProc)
                reinterpret_cast<UiApplication*>(app)->opFocus = o;
        }
        return 0;
    case uiMOUSEENTER:
        w.bMouseOver = 1;
        // Clamped on entry, so a point just outside the border still picks the nearest cell. Later
        // moves are not clamped and may leave no cell under the mouse.
        g->mouse = mouseCell(g, static_cast<UiPoint*>(b), true);
        return 0;
    case uiLEFTPRESS:
        // Only an enabled cell under the mouse can be pressed. Otherwise pressed and focus stay as
        // they are, and UiObjButtonProc does not hear of the press.
        if (inside(g, g->mouse) && g->cells[g->mouse.column][g->mouse.row].bEnabled) {
            g->focus = g->pressed = g->mouse;
            return UiObjButtonProc(o, message, a, b);
        }
        return 0;
    default: break;
    }
    const int32_t result = UiObjButtonProc(o, message, a, b);
    // Returns on uiDESTROY before w, which lies inside the object, is read again.
    if (result || message == uiDESTROY) return result;
    if (!w.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    switch (message) {
    case uiCREATE: create(o, g); return 0;
    case uiSAVE:
        for (int i = 0; i < 14; ++i) UiStreamWrite(static_cast<BaStream*>(b), fileFields(g, i), 4);
        return 0;
    case uiLOAD: {
        for (int i = 0; i < 14; ++i) UiStreamRead(static_cast<BaStream*>(b), fileFields(g, i), 4);
        // Checked after the fourteen reads, so the stream is behind the record either way. The
        // order must be 0 or 1, the two that orderTypes offers.
        if (g->nCellsX < 1 || g->nCellsX > uiGRIDMAXCELLS || g->nCellsY < 1 || g->nCellsY > uiGRIDMAXCELLS ||
            (g->nOrderType != 0 && g->nOrderType != 1)) {
            PiDebugPrint("Error - object=Grid, msg=uiLOAD - invalid cell count or order type");
            return 1;
        }
        return 0;
    }
    case uiCOPY: {
        auto* source = static_cast<UiObj*>(b);
        // The source must be a Grid before it is cast. The settings are copied here, not the
        // contents of the cells.
        if (!UiObjIsClass(source, uiCLASSGRID)) return 0;
        auto* from = reinterpret_cast<UiGrid*>(source);
        for (int i = 0; i < 14; ++i) *fileFields(g, i) = *fileFields(from, i);
        return 0;
    }
    case uiISCLASS:
        if (a == uiCLASSGRID && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiMOUSEMOVE:
        if (w.bMouseOver) g->mouse = mouseCell(g, static_cast<UiPoint*>(b), false);
        return 0;
    case uiMOUSELEAVE: g->mouse = {-1, -1}; return 0;
    case uiFOCUSON: w.bFocus = 1; return 0;
    case uiFOCUSOFF:
        w.bFocus = 0;
        // No cell is drawn as focused while another object has the focus. uiFOCUSON does not bring
        // the old cell back.
        g->focus = {-1, -1};
        return 0;
    case uiLEFTRELEASE: g->pressed = {-1, -1}; return 0;
    case uiKEYLEFT:
    case uiKEYRIGHT:
    case uiKEYUP:
    case uiKEYDOWN:
        if (w.bFocus) moveFocus(g, message);
        return 0;
    case GridSetDataType:
        // A refused value returns 1 and leaves the old type in force.
        if (!UiListPropValuesHas(dataTypes(), a)) {
            PiDebugPrint("Error - object=Grid, msg=GridSetDataType - invalid data type");
            return 1;
        }
        g->nDataType = a;
        return 0;
    case GridSetOrderType:
        if (!UiListPropValuesHas(orderTypes(), a)) {
            PiDebugPrint("Error - object=Grid, msg=GridSetOrderType - invalid order type");
            return 1;
        }
        g->nOrderType = a;
        return 0;
    case GridSetCell:
    case GridGetCell: {
        // The number is read in the present order. Changing the order type moves no cell, so the
        // same number may then mean another one.
        const UiGridCoord c = cellOf(g, a);
        if (!inside(g, c) || !b) {
            PiDebugPrint(message == GridSetCell ? "Error - object=Grid, msg=GridSetCell - invalid cell index"
                                                : "Error - object=Grid, msg=GridGetCell - invalid cell index");
            return 1;
        }
        // Copies the struct with its text pointer, not the characters, so the caller's text must
        // outlive its use in the grid.
        if (message == GridSetCell) g->cells[c.column][c.row] = *static_cast<UiGridCell*>(b);
        else *static_cast<UiGridCell*>(b) = g->cells[c.column][c.row];
        return 0;
    }
    case GridGetFocusCell:
        // Gives -1 when no cell has the focus.
        if (b) *static_cast<int32_t*>(b) = numberOf(g, g->focus);
        return 0;
    case GridGetPressedCell:
        if (b) *static_cast<int32_t*>(b) = numberOf(g, g->pressed);
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        // Locked because the grid sets these itself: rendering relies on its five states, and the
        // mouse area follows from the cell counts and sizes.
        for (const char* name : {"Num States", "Mouse Area Type", "Mouse X", "Mouse Y", "Mouse W", "Mouse H"})
            UiPropsSetEditable(p, name, 0);
        UiPropsAdd(p, "Num Cells (x)", uiPROPINTEGER, &g->nCellsX, 1, nullptr, 0);
        UiPropsAdd(p, "Num Cells (y)", uiPROPINTEGER, &g->nCellsY, 1, nullptr, 0);
        UiPropsAdd(p, "Cell Size (x)", uiPROPINTEGER, &g->nCellSizeX, 1, nullptr, 0);
        UiPropsAdd(p, "Cell Size (y)", uiPROPINTEGER, &g->nCellSizeY, 1, nullptr, 0);
        UiPropsAdd(p, "Data Type", uiPROPLIST, &g->nDataType, 1, dataTypes(), 0);
        UiPropsAdd(p, "Order Type", uiPROPLIST, &g->nOrderType, 1, orderTypes(), 0);
        UiPropsAdd(p, "Focus Wrap", uiPROPBOOL, &g->bFocusWrap, 1, nullptr, 0);
        UiPropsAdd(p, "Focus Allowed For Disabled", uiPROPBOOL, &g->bFocusDisabled, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
