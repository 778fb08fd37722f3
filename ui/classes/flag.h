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

// Test2, the flag that draws: one 30 x 30 cloth shared by every Test2,
// stepped once per draw by a random wind and fixed at its left edge.
struct UiFlagNode {
    float x, y, z;
};
struct UiFlagCloth {
    UiFlagNode nodes[uiFLAGMAXSQUARES + 1][uiFLAGMAXSQUARES + 1];  // [column][row]
    UiFlagNode steps[uiFLAGMAXSQUARES + 1][uiFLAGMAXSQUARES + 1];
    float fPhaseX, fPhaseY;  // degrees
    uint32_t nLastStep;      // milliseconds
};
extern UiFlagCloth uiGFlagCloth;
extern float uiGFlagWindSpeed, uiGFlagWindSizeMajor, uiGFlagWindSizeMinor, uiGFlagForceConstant,
    uiGFlagWindRandomness;

// One step of the cloth for a flag of that many squares.
void UiObjTest2Step(int32_t squaresWide, int32_t squaresHigh);
int32_t UiObjTest2Proc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjTestProc(UiObj* object, int32_t message, int32_t a, void* b);
