// Class "Test": the record and properties of the wind-blown flag, without
// any drawing.
#pragma once

#include <cstdint>

#include "ui/classes/classes.h"

constexpr int32_t uiFLAGMAXSQUARES = 29;  // the cloth has 30 x 30 nodes

struct UiFlag {
    UiWidget widget;
    int32_t nMinRed, nMaxRed, nMinGreen, nMaxGreen, nMinBlue, nMaxBlue, nMinAlpha, nMaxAlpha;
    int32_t nSquaresWide, nSquaresHigh;  // 1..29
};

int32_t UiObjTestProc(UiObj* object, int32_t message, int32_t a, void* b);
