// Text items, the part of a UI object that shows a text in a font of the
// font register (with a cursor that blinks and a typewriter effect), and
// string lists, growable lists of fixed-length strings from a pool. Every
// time argument is the UI clock.
#pragma once

#include <cstdint>

#include "engine/rasters/rasters.h"

struct BaPool;
struct BaStream;
struct RrResReg;

constexpr int32_t uiTEXTITEMTEXTSIZE = 100;  // the text field, terminator included

struct UiTextItem {
    int32_t x;  // the rectangle, relative to the owner's position
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t nLineGap;
    int32_t nAlignment;  // UiFontAlignment
    int32_t nTextSize;   // the text field's size as stored in files
    char sText[uiTEXTITEMTEXTSIZE];
    RrResReg* rrRegister;  // uiGFontRegister
    int32_t nFont;         // index in it
    int32_t nReserved;     // handed to UiFontRenderString, which ignores it
    int32_t nCursorPos;
    int32_t nBlinkPeriod;  // milliseconds: -1 no cursor, 0 steady
    int32_t nBlinkStart;
    int32_t nReservedPeriod;
    int32_t nReservedStart;
    int32_t nTypePeriod;  // milliseconds: 0 the whole text at once
    int32_t nTypeStart;
};

// The file record: the 20-byte font name, seven words, the length L, L
// bytes of text and three words.
constexpr uint32_t uiTEXTITEMRECORDSIZE = 20 + 7 * 4 + 4 + uiTEXTITEMTEXTSIZE + 3 * 4;
static_assert(uiTEXTITEMRECORDSIZE == 164, "a text item's record is 164 bytes");

void UiTextItemInit(UiTextItem* item, int32_t time);
void UiTextItemRestart(UiTextItem* item, int32_t time);
// 1 for a length of 0 to 100; anything else would not fit the text field
// and is refused (0).
int UiTextItemSetTextSize(UiTextItem* item, int32_t length);
int UiTextItemRender(UiTextItem* item, int32_t time, int32_t x, int32_t y, const char* text);
int UiTextItemRenderOwnText(UiTextItem* item, int32_t time, int32_t x, int32_t y);
// The area the item's own text covers, relative to the owner; {0, 0, 0, 0}
// (and 0) for an empty text or a missing font.
int UiTextItemGetRect(UiTextItem* item, int32_t time, BaRect* rect);
int UiTextItemWrite(UiTextItem* item, int32_t time, BaStream* stream);
// 0 when the record is cut short or its length is refused.
int UiTextItemRead(UiTextItem* item, int32_t time, BaStream* stream);
int UiTextItemCopy(UiTextItem* destination, const UiTextItem* source);

// ---------------------------------------------------------------- string lists

// The elements and the list head form a circular doubly linked list.
struct UiStringListElement {
    UiStringListElement* prev;
    UiStringListElement* next;
    // the text follows: the list's string length characters
};

struct UiStringList {
    BaPool* pool;  // elements of the string length + two links
    UiStringListElement head;  // {last, first}; an empty list points at itself
    int32_t nStringLength;
};

inline char* UiStringListElementText(UiStringListElement* element) {
    return reinterpret_cast<char*>(element + 1);
}

int UiStringListCreate(UiStringList* list, int32_t blockCount, int32_t stringLength);
int UiStringListDestroy(UiStringList* list);
UiStringListElement* UiStringListElementCreate(UiStringList* list);
int UiStringListElementDestroy(UiStringList* list, UiStringListElement* element);
// The first element; the head itself for an empty list.
UiStringListElement* UiStringListGetFirst(UiStringList* list);
// The element after the given one, or null after the last.
UiStringListElement* UiStringListGetNext(UiStringList* list, UiStringListElement* element);
// Null for a negative index or past the end; index 0 is what GetFirst gives.
UiStringListElement* UiStringListGetNth(UiStringList* list, int32_t index);
