// Text and choice classes: "Edit" (a one-line text entry), "Static String"
// (a label owning its string), "List" (up to 20 strings) and "List2" (a
// string list of any length), the lists shown through List Line children.
#pragma once

#include <cstdint>

#include "ui/classes/buttons.h"
#include "ui/media/textitem.h"

enum UiListMessage : int32_t {
    uiCHAR = 218,  // a: character
    uiCHARDELETE = 223,
    uiCHARBACKSPACE = 224,
    uiCHARHOME = 225,
    uiCHAREND = 226,
    uiLISTADDSTRING = 502,     // b: text
    uiLISTREMOVESTRING = 503,  // a: index
    uiLISTCLEAR = 504,
    uiLISTUPDATERANGE = 507,
    uiLISTOPENSTRINGS = 550,
    uiLISTCLOSESTRINGS = 551,
    uiLISTGETSTRINGLENGTH = 552,  // b: int32_t*
    uiLISTSETSTRINGLENGTH = 553,  // a: length, 2 or more; the strings are dropped
    uiLISTSETBLOCKSIZE = 554,     // a: elements per block, 2 or more; the strings are dropped
    uiSTATICSTRINGSTRINGOPEN = 1100,
    uiSTATICSTRINGSTRINGCLOSE = 1101,
};

constexpr int32_t uiLISTMAXSTRINGS = 20;
constexpr int32_t uiLISTSTRINGSIZE = 50;
constexpr int32_t uiSTATICSTRINGMAXLENGTH = 4096;

struct UiStaticString {
    UiButton button;
    int32_t nStringLength;  // requested
    int32_t nAllocated;     // 0 while no string is held
    char* sString;
};

struct UiList {
    UiCount count;  // the value is the scroll position
    int32_t nLines;
    int32_t nStrings;
    int32_t nSelection;  // -1 none
    char strings[uiLISTMAXSTRINGS][uiLISTSTRINGSIZE];
};

// Shared by the two lists: List Line numbering and the Count maximum.
void _uiListAddChild(UiObj* list, int32_t& lines, UiObj* child);
void _uiListUpdateRange(UiObj* list, int32_t strings, int32_t lines);

struct UiList2 {
    UiCount count;  // the value is the scroll position
    int32_t nLines;
    int32_t nStrings;  // -1 while the string list is closed
    int32_t nSelection;
    UiStringList list;
    int32_t nBlockSize;
    int32_t nStringLength;
};

constexpr int32_t uiLIST2MAXSIZE = 4096;  // the largest Block Size and String Length a file may give

int32_t UiObjList2Proc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjEditProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjStaticStringProc(UiObj* object, int32_t message, int32_t a, void* b);
int32_t UiObjListProc(UiObj* object, int32_t message, int32_t a, void* b);

// The edited item (state 0's highlighted text) and the item shown now.
UiTextItem* UiObjEditText(UiObj* edit);
UiTextItem* UiObjEditCurrentText(UiObj* edit);
