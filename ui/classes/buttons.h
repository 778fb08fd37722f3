// The button family: "Button" keeps up to ten looks (states) and steps
// through them when pressed; Static, On Off, Push, Count Up / Down, Count
// Display, List Line, Radio But and Count Move Button specialise it.
#pragma once

#include <cstdint>

#include "ui/classes/classes.h"
#include "ui/media/media.h"
#include "ui/media/textitem.h"

enum UiButtonMessage : int32_t {
    uiKEYLEFT = 219,
    uiKEYRIGHT = 220,
    uiKEYUP = 221,
    uiKEYDOWN = 222,
    uiNEXTSTATE = 400,
    uiSETSTATE = 401,     // a: state
    uiUPDATESIZE = 402,   // refused
    uiRENDERRASTER = 403,
    uiRENDERANIM = 404,
    uiRENDERTEXT = 405,
    uiSETCALLBACK = 407,  // b: UiButtonCallback
    uiGETTEXT = 408,      // a: size; b: buffer
    uiSETTEXT = 409,      // b: text
    uiLISTGETSTRING = 501,      // a: index; b: 50-byte buffer
    uiLISTGETSELECTION = 505,   // b: int32_t*
    uiLISTSETSELECTION = 506,   // a: index, -1 none
    uiLISTGETNUMSTRINGS = 508,  // b: int32_t*
    uiSETLINENUM = 600,         // a: line number
    uiSETPUSHCALLBACK = 700,    // b: UiButtonCallback
};

typedef void (*UiButtonCallback)(UiObj* object);

constexpr int32_t uiBUTTONMAXSTATES = 10;
constexpr int32_t uiSTATENAMESIZE = 21;
constexpr uint32_t uiBUTTONSTATERECORDSIZE =
    uiSTATENAMESIZE + 2 * uiRASTERITEMRECORDSIZE + 20 + 2 * uiANIMCYCLERECORDSIZE + 2 * uiTEXTITEMRECORDSIZE;
static_assert(uiBUTTONSTATERECORDSIZE == 521, "a button state's record is 521 bytes");

enum UiMouseAreaType : int32_t {
    uiMOUSEAREANORMAL = 0,
    uiMOUSEAREAIMAGE = 1,
    uiMOUSEAREAANIMATION = 2,
    uiMOUSEAREATEXT = 3,
};

struct UiButtonState {
    char sName[uiSTATENAMESIZE];
    UiTextItem tiHighlighted, tiNormal;
    UiRasterItem riHighlighted, riNormal;
    UiAnimCycle acHighlighted, acNormal;
    int32_t nSound;  // uiGSoundRegister, 0 none
};

struct UiButton {
    UiWidget widget;
    int32_t nNumStates;  // 1..10
    int32_t nState;
    UiButtonState states[uiBUTTONMAXSTATES];
    int32_t nEnterSound, nLeaveSound;
    int32_t matMouseAreaType;
    UiButtonCallback pCallback;
};

struct UiPushButton {
    UiButton button;
    UiButtonCallback pPushCallback;
};

struct UiCountMoveButton {
    UiButton button;
    int32_t bVertical;
    int32_t bDragging;
    int32_t nOriginX, nOriginY;
    int32_t nRange;
};

struct UiListLine {
    UiButton button;
    int32_t nLineNum;
};

struct UiRadioBut {
    UiButton button;
    int32_t nIndex;
};

int32_t UiObjButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjStaticProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjOnOffButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjPushButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjCountMoveButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjCountUpButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjCountDownButtonProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjCountDisplayProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjListLineProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjRadioButProc(UiObj* object, int32_t message, int32_t a, void* b);

// The slider's conversions: 0 when the maximum or the range is 0.
int32_t UiCountMoveValueOfOffset(int32_t offset, int32_t maximum, int32_t range);
int32_t UiCountMoveOffsetOfValue(int32_t value, int32_t maximum, int32_t range);
// Moves the thumb to the parent Count's value when the two differ.
void UiCountMoveFollowValue(UiObj* countMoveButton);
