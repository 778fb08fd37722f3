// Class "Count 3D Bar": the parent Count's value as a stack of lit 3D
// blocks, brighter toward the top.
#pragma once

#include <cstdint>

#include "ui/classes/classes.h"

struct UiCount3DBar {
    UiWidget widget;
    int32_t nRed[4], nGreen[4], nBlue[4], nAlpha[4];  // left, right, top, highest top
    int32_t nGapY, nLeftY, nRightY;
    float fLeftFraction, fMinShadeFraction, fMaxShadeFraction;
};

int32_t UiObjCount3DBarProc(UiObj* object, int32_t message, int32_t a, void* b);
// One block in the rectangle, its faces lit from bottom to top brightness.
void UiObjCount3DBarDraw(UiCount3DBar* bar, int32_t x, int32_t y, int32_t width, int32_t height, float top,
                         float bottom, int32_t highest);

// Class "Count Bar": a Count Move Button drawn as a bar, its full picture
// (state 0) from the track's origin to the thumb and its empty picture
// (state 1) beyond. Its record is the Count Move Button's.
int32_t UiObjCountBarProc(UiObj* object, int32_t message, int32_t a, void* b);
