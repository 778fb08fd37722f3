// The classes every screen rests on: "Application", the root of one screen,
// and "Widget", anything with a position and a mouse area that takes mouse
// and keyboard input. Derived classes pass what they do not handle to
// UiObjWidgetProc.
#pragma once

#include <cstdint>

#include "ui/core/ui.h"

enum UiClassMessage : int32_t {
    uiRENUMBER = 150,
    uiHOTCHAR = 151,          // a: character
    uiFOCUSNEXT = 152,
    uiFOCUSPREV = 153,
    uiSETFOCUS = 154,         // b: a widget
    uiRENDERCURSOR = 155,
    uiRENDER = 200,
    uiRENDERMOUSEAREA = 202,
    uiGETMOUSEAREA = 203,     // b: UiRect*, relative to the widget
    uiMOVE = 204,             // b: UiPoint* {dx, dy}
    uiMOUSEMOVE = 205,        // b: UiPoint*
    uiLEFTBUTTONUP = 206,
    uiLEFTBUTTONDOWN = 207,
    uiRIGHTBUTTONUP = 208,
    uiRIGHTBUTTONDOWN = 209,
    uiMOUSEENTER = 210,
    uiMOUSELEAVE = 211,
    uiFOCUSON = 212,
    uiFOCUSOFF = 213,
    uiLEFTPRESS = 214,
    uiLEFTRELEASE = 215,
    uiRIGHTPRESS = 216,
    uiRIGHTRELEASE = 217,
    uiGETTABNUM = 227,        // b: int32_t*
    uiGETMAXTABNUM = 228,     // b: int32_t*, raised to the tab number
    uiFINDTABNUM = 229,       // a: tab number; b: UiObj**
    uiFINDHOTCHAR = 230,      // a: character; b: UiObj**
    uiCLICK = 231,
    uiENABLE = 232,           // a: flag
    uiSETAPPLICATION = 233,   // b: the application
    uiNEWID = 234,
    uiGROWMOUSEAREA = 235,    // b: UiPoint* {dw, dh}
    uiSETMOUSEAREASIZE = 236, // b: UiPoint* {w, h}
    uiALIGN = 237,            // a: side 0 left, 1 right, 2 top, 3 bottom; b: int32_t*
};

struct UiPoint {
    int32_t x, y;
};
struct UiRect {
    int32_t x, y, w, h;
};

struct UiApplication {
    UiObj header;
    int32_t nNextObjectId;
    int32_t nMaxTabNum;
    UiObj* opMouseOver;  // the Application itself when no widget is under the mouse
    UiObj* opFocus;      // the Application itself when nothing has the focus
    int32_t nCursor;     // index in uiGCursorRegister
};

struct UiWidget {
    UiObj header;
    int32_t x, y;
    int32_t nMouseX, nMouseY, nMouseW, nMouseH;  // relative to x, y
    int32_t nCursor;  // 0 and -1: none
    int32_t bMouseOver, bFocus, bLeftDown, bRightDown;
    char cHotChar;
    int32_t nTabNum;  // 0: outside the tab order
    int32_t bEnabled;
};

// The last mouse point the Application saw.
extern UiPoint uiGMousePoint;

int32_t UiObjApplicationProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjWidgetProc(UiObj* object, int32_t message, int32_t a, void* b);

// 1 when the object answers uiISCLASS for the class.
int UiObjIsClass(UiObj* object, int32_t classIndex);

// ---------------------------------------------------------------- files

constexpr int32_t uiFILESTART = 102;
constexpr int32_t uiFILEEND = 103;
constexpr int32_t uiCHILDSTART = 100;
constexpr int32_t uiCHILDEND = 101;
constexpr int32_t uiFILEVERSION = 110;
constexpr int32_t uiMAXNESTING = 64;

// The screen read from uiGScreensPath + name: an Application and its tree,
// or null with the failure in uiGErrorText and uiGError.
UiObj* UiApplicationLoad(const char* fileName);
// One entry and its subtree; null at a list's end marker and on failure
// (a failure is recorded in uiGErrorText and uiGError).
UiObj* UiLoadHierarchy(BaStream* stream, UiObj* application);
// The whole file under the name as given; 1, or 0 when any write failed.
int UiApplicationSave(UiObj* application, const char* fileName);
// One entry and its subtree; 1, or 0 when a write failed.
int UiSaveHierarchy(BaStream* stream, UiObj* object);
// A C header of "#define" lines for every object of the tree; 1 or 0.
int UiApplicationSaveDefines(UiObj* application, const char* fileName);

// Sticky stream failure flags set by UiStreamRead / UiStreamWrite; the
// file readers and writers clear them and check them after each record.
extern int32_t _uiGStreamReadFailed;
extern int32_t _uiGStreamWriteFailed;

// ---------------------------------------------------------------- Count, Radio Group, Shade

enum UiCountMessage : int32_t {
    uiCOUNTINC = 300,     // a: step
    uiCOUNTDEC = 301,     // a: step
    uiCOUNTGET = 302,     // b: int32_t*
    uiCOUNTSET = 303,     // a: value, clamped to 0..maximum
    uiCOUNTGETMAX = 304,  // b: int32_t*
    uiCOUNTSETMAX = 305,  // a: maximum; negative values are ignored
    uiRADIOGETSELECTION = 800,  // b: int32_t*
    uiRADIOSETSELECTION = 801,  // a: index, clamped to 0..button count
    uiSETBUTTONINDEX = 900,     // a: the Radio But's index in its group
};

struct UiCount {
    UiObj header;
    int32_t nValue;
    int32_t nMax;
};

struct UiRadioGroup {
    UiObj header;
    int32_t nSelection;  // equal to nButtons: none selected
    int32_t nButtons;
};

struct UiShade {
    UiWidget widget;
    int32_t nCentreRed, nEdgeRed, nCentreGreen, nEdgeGreen, nCentreBlue, nEdgeBlue, nCentreAlpha, nEdgeAlpha;
    int32_t nLeftWidth, nRightWidth, nTopHeight, nBottomHeight;
};

int32_t UiObjCountProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjRadioGroupProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjShadeProc(UiObj* object, int32_t message, int32_t a, void* b);

// uiSETAPPLICATION, uiNEWID, uiCREATE (id and name) and uiLOAD (the id
// given back) as the numbered classes answer them.
void _uiNumberedObject(UiObj* object, int32_t message, void* b);
