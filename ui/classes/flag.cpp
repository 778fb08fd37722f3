// Class "Test".
#include "ui/classes/flag.h"

#include "platform/shell/events.h"
#include "ui/core/props.h"

namespace {

// Read by nothing; offered as properties of every Test.
float gTestWindSpeed = 0.5f, gTestWindSizeMajor = 1.0f, gTestWindSizeMinor = 0.35f, gTestWindYPeriod = 25.0f,
      gTestWindRandomness = 0.25f, gTestForceConstant = 0.75f, gTestTextureSize = 0.375f;

// The record order: the four minimums, the four maximums, the squares.
int32_t* fileField(UiFlag* f, int i) {
    int32_t* order[10] = {&f->nMinRed, &f->nMinGreen, &f->nMinBlue, &f->nMinAlpha,   &f->nMaxRed,
                          &f->nMaxGreen, &f->nMaxBlue, &f->nMaxAlpha, &f->nSquaresWide, &f->nSquaresHigh};
    return order[i];
}

}  // namespace

// Shared with the flag that draws: defaults, record, copy and the ten
// integer properties. 1 for a load whose square counts overrun the cloth.
int32_t _uiFlagFields(UiFlag* f, int32_t message, void* b, int32_t squares) {
    switch (message) {
    case uiCREATE:
        f->nMinRed = 200, f->nMaxRed = 100, f->nMinGreen = 100, f->nMaxGreen = 100;
        f->nMinBlue = 100, f->nMaxBlue = 200, f->nMinAlpha = 50, f->nMaxAlpha = 200;
        f->nSquaresWide = f->nSquaresHigh = squares;
        return 0;
    case uiSAVE:
        for (int i = 0; i < 10; ++i) UiStreamWrite(static_cast<BaStream*>(b), fileField(f, i), 4);
        return 0;
    case uiLOAD:
        for (int i = 0; i < 10; ++i) UiStreamRead(static_cast<BaStream*>(b), fileField(f, i), 4);
        if (f->nSquaresWide < 1 || f->nSquaresWide > uiFLAGMAXSQUARES || f->nSquaresHigh < 1 ||
            f->nSquaresHigh > uiFLAGMAXSQUARES) {
            PiDebugPrint("Error in flag proc for message uiLOAD - invalid number of squares");
            return 1;
        }
        return 0;
    case uiCOPY: {
        auto* from = reinterpret_cast<UiFlag*>(b);
        for (int i = 0; i < 10; ++i) *fileField(f, i) = *fileField(from, i);
        return 0;
    }
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        const char* names[10] = {"Min Red", "Min Green", "Min Blue", "Min Alpha", "Max Red",
                                 "Max Green", "Max Blue", "Max Alpha", "Num Squares Wide", "Num Squares High"};
        for (int i = 0; i < 10; ++i) UiPropsAdd(p, names[i], uiPROPINTEGER, fileField(f, i), 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}

int32_t UiObjTestProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* f = reinterpret_cast<UiFlag*>(o);
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    if (!f->widget.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    switch (message) {
    case uiCREATE:
    case uiSAVE:
    case uiLOAD: return _uiFlagFields(f, message, b, 19);
    case uiCOPY:
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSTEST)) _uiFlagFields(f, message, b, 19);
        return 0;
    case uiISCLASS:
        if (a == uiCLASSTEST && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        _uiFlagFields(f, message, b, 19);
        UiPropsAdd(p, "Wind Speed", uiPROPREAL, &gTestWindSpeed, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Major", uiPROPREAL, &gTestWindSizeMajor, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Minor", uiPROPREAL, &gTestWindSizeMinor, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Y Period", uiPROPREAL, &gTestWindYPeriod, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Randomness", uiPROPREAL, &gTestWindRandomness, 1, nullptr, 0);
        UiPropsAdd(p, "Force Constant", uiPROPREAL, &gTestForceConstant, 1, nullptr, 0);
        UiPropsAdd(p, "Texture Size", uiPROPREAL, &gTestTextureSize, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
