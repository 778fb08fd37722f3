// Class "Grid": a table of up to 50 x 50 cells, each a text, a data word and
// an enabled flag, drawn with five looks, with a pressed, a focus and a
// mouse cell and keyboard focus moves.
#pragma once

#include <cstdint>

#include "ui/classes/buttons.h"
#include "ui/core/props.h"

enum UiGridMessage : int32_t {
    GridSetDataType = 1000,     // a: 0 strings, 1 characters
    GridSetOrderType = 1001,    // a: 0 rows first, 1 columns first
    GridSetCell = 1002,         // a: cell number; b: UiGridCell*
    GridGetCell = 1003,         // a: cell number; b: UiGridCell*
    GridGetFocusCell = 1004,    // b: int32_t*, -1 none
    GridGetPressedCell = 1005,  // b: int32_t*, -1 none
};

constexpr int32_t uiGRIDMAXCELLS = 50;

struct UiGridCell {
    const char* sText;  // not owned; null for an empty cell
    int32_t nData;
    int32_t bEnabled;
};

struct UiGridCoord {
    int32_t column, row;
};

struct UiGrid {
    UiButton button;
    int32_t nCellsX, nCellsY;
    int32_t nCellSizeX, nCellSizeY;
    int32_t nOrderType, nDataType;
    int32_t bFocusWrap, bFocusDisabled;
    UiGridCell cells[uiGRIDMAXCELLS][uiGRIDMAXCELLS];  // [column][row]
    UiGridCoord pressed, focus, mouse;  // {-1, -1}: none
};

int32_t UiObjGridProc(UiObj* object, int32_t message, int32_t a, void* b);

// 1 when one of the list's entries has the value.
int UiListPropValuesHas(const UiListPropValues* list, int32_t value);
