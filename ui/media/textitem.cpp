/*
 * Draws, measures, saves and loads single text items, and keeps lists of fixed-length strings in a
 * pool. Rendering looks up the item's font, turns the clock into a number of visible characters
 * and a cursor position, and leaves the drawing to the font code. Write and Read must name the
 * same words in the same order, since the record carries no tags. A string list is a ring closed
 * by its own head, so it has to be created before elements are added, and must not be moved while
 * in use because the elements point back at that head.
 */
#include "ui/media/textitem.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/memory/memory.h"
#include "platform/shell/events.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/fonts/fonts.h"

namespace {

// An index of 0 or -1 means no font and gives null quietly. Any other index the register cannot
// resolve also gives null, but leaves a message, which names the render function even when
// UiTextItemGetRect asked.
UiFont* fontOf(const UiTextItem* item) {
    if (item->nFont == 0 || item->nFont == -1) return nullptr;
    auto* font = static_cast<UiFont*>(RrResRegGetResourcePtr(item->rrRegister, item->nFont));
    if (!font) PiDebugPrint("UiTextItemRender - invalid font");
    return font;
}

bool readWord(BaStream* stream, int32_t* value) { return UiStreamRead(stream, value, 4) == 1; }

}  // namespace

// ---------------------------------------------------------------- text items

void UiTextItemInit(UiTextItem* item, int32_t) {
    if (!item) return;
    // Has to come before the defaults below. The zeros also switch typing off and leave an empty
    // text.
    std::memset(item, 0, sizeof *item);
    item->rrRegister = uiGFontRegister;
    item->nFont = uiGDefaultFont1;
    item->width = item->height = 50;
    item->nLineGap = 4;
    item->nAlignment = 0;
    item->nTextSize = uiTEXTITEMTEXTSIZE;
    // The cleared value 0 would mean a steady cursor, so "no cursor" has to be set explicitly.
    item->nBlinkPeriod = -1;
}

void UiTextItemRestart(UiTextItem* item, int32_t time) {
    if (!item) return;
    // Both effects count from the same moment. nCursorPos keeps its value until a render with
    // typing on replaces it.
    item->nBlinkStart = item->nReservedStart = item->nTypeStart = time;
}

int UiTextItemSetTextSize(UiTextItem* item, int32_t length) {
    if (!item || length < 0 || length > uiTEXTITEMTEXTSIZE) return 0;
    item->nTextSize = length;
    return 1;
}

int UiTextItemRender(UiTextItem* item, int32_t time, int32_t x, int32_t y, const char* text) {
    if (!item || !text) return 0;
    UiFont* font = fontOf(item);
    if (!font) return 0;
    const BaRect rect{x + item->x, y + item->y, item->width, item->height};
    const int32_t length = int32_t(std::strlen(text));
    std::string shown(text);
    // Typing shows one more character per elapsed period: 120 ms after the start with a period of
    // 50, k is 2. The clamp covers times before the start and after the last character. Only the
    // local copy is cut, so the caller's text stays whole, and the cursor moves to the end of the
    // visible part.
    if (item->nTypePeriod > 0) {
        int32_t k = (time - item->nTypeStart) / item->nTypePeriod;
        k = std::clamp(k, 0, length);
        item->nCursorPos = k;
        shown.resize(size_t(k));
    }
    // -1 asks for no cursor.
    int32_t cursor = -1;
    if (item->nBlinkPeriod == 0) {
        cursor = item->nCursorPos;
    } else if (item->nBlinkPeriod > 0) {
        // Even periods hide the cursor, odd ones show it: with a period of 500 it is hidden from 0
        // to 499 ms and shown from 500 to 999.
        const int32_t b = (time - item->nBlinkStart) / item->nBlinkPeriod;
        cursor = (b % 2 == 0) ? -1 : item->nCursorPos;
    }
    return UiFontRenderString(font, shown.c_str(), &rect, item->nReserved, cursor, item->nAlignment,
                              item->nLineGap);
}

int UiTextItemRenderOwnText(UiTextItem* item, int32_t time, int32_t x, int32_t y) {
    return item ? UiTextItemRender(item, time, x, y, item->sText) : 0;
}

int UiTextItemGetRect(UiTextItem* item, int32_t, BaRect* rect) {
    if (!rect) return 0;
    *rect = BaRect{0, 0, 0, 0};
    if (!item || item->sText[0] == '\0') return 0;
    UiFont* font = fontOf(item);
    if (!font) return 0;
    const int32_t w = UiFontGetStringWidth(font, item->sText), h = font->nHeight;
    // Cases 0, 1 and 2 are left, right and centred, and may reach outside the item when the text
    // is wider: 110 in a width of 100 centres at x - 5. Cases 3 and 4 are left and right again but
    // limited to the item's width. Case 5 is the whole rectangle; the others are one font line
    // high.
    switch (item->nAlignment) {
    case 0: *rect = BaRect{item->x, item->y, w, h}; break;
    case 1: *rect = BaRect{item->x + item->width - w, item->y, w, h}; break;
    case 2: *rect = BaRect{item->x + (item->width - w) / 2, item->y, w, h}; break;
    case 3: *rect = BaRect{item->x, item->y, std::min(w, item->width), h}; break;
    case 4:
        *rect = w <= item->width ? BaRect{item->x + item->width - w, item->y, w, h}
                                 : BaRect{item->x, item->y, item->width, h};
        break;
    case 5: *rect = BaRect{item->x, item->y, item->width, item->height}; break;
    // The rectangle is still the zero one set at the top.
    default: return 0;
    }
    return 1;
}

int UiTextItemWrite(UiTextItem* item, int32_t, BaStream* stream) {
    if (!item || !stream) return 0;
    // nTextSize is a plain field that can be set without UiTextItemSetTextSize, and length decides
    // how many bytes are taken from sText, so it is held to the field's size.
    const int32_t length = std::clamp(item->nTextSize, 0, uiTEXTITEMTEXTSIZE);
    const int32_t words[8] = {item->x,        item->y,          item->width,     item->height,
                              item->nLineGap, item->nAlignment, item->nReserved, length};
    const int32_t tail[3] = {item->nBlinkPeriod, item->nReservedPeriod, item->nTypePeriod};
    // The font goes out by name, so that the reader can find its own index for it. After a first
    // failure nothing more is written, but what went before stays in the stream.
    bool ok = RrResRegWriteResourceName(item->rrRegister, item->nFont, stream) == 1;
    for (int32_t w : words) ok = ok && UiStreamWrite(stream, &w, 4);
    ok = ok && (length == 0 || UiStreamWrite(stream, item->sText, uint32_t(length)));
    for (int32_t w : tail) ok = ok && UiStreamWrite(stream, &w, 4);
    return ok ? 1 : 0;
}

int UiTextItemRead(UiTextItem* item, int32_t time, BaStream* stream) {
    if (!item || !stream) return 0;
    // The font is looked up in the global register, whatever register the item used before. A read
    // that fails later leaves the item partly overwritten.
    item->rrRegister = uiGFontRegister;
    item->nFont = RrResRegReadResourceName(uiGFontRegister, stream);
    int32_t length = 0;
    if (!readWord(stream, &item->x) || !readWord(stream, &item->y) || !readWord(stream, &item->width) ||
        !readWord(stream, &item->height) || !readWord(stream, &item->nLineGap) ||
        !readWord(stream, &item->nAlignment) || !readWord(stream, &item->nReserved) || !readWord(stream, &length))
        return 0;
    // Must precede the text read, where length becomes an unsigned byte count: -1 would turn into
    // about four billion.
    if (!UiTextItemSetTextSize(item, length)) return 0;
    // Removes the old text, so that a shorter one without terminator does not run on into its
    // remains.
    std::memset(item->sText, 0, sizeof item->sText);
    if (length > 0 && !UiStreamRead(stream, item->sText, uint32_t(length))) return 0;
    // A record may fill all 100 bytes with characters; the last one then gives way to the
    // terminator, leaving 99.
    item->sText[uiTEXTITEMTEXTSIZE - 1] = '\0';
    if (!readWord(stream, &item->nBlinkPeriod) || !readWord(stream, &item->nReservedPeriod) ||
        !readWord(stream, &item->nTypePeriod))
        return 0;
    // Start times are not in the record, so the effects begin at the time of the read.
    if (item->nFont != 0) UiTextItemRestart(item, time);
    return 1;
}

int UiTextItemCopy(UiTextItem* destination, const UiTextItem* source) {
    if (!destination || !source) {
        PiDebugPrint("Error in UiTextItemCopy - source or destination NULL");
        return 0;
    }
    if (destination == source) return 1;
    char text[uiTEXTITEMTEXTSIZE];
    // The text passes through a terminated buffer, so strcpy stops inside the field even if the
    // source has no terminator. The struct copy takes the register pointer along, and both items
    // then share that register.
    std::memcpy(text, source->sText, sizeof text);
    text[uiTEXTITEMTEXTSIZE - 1] = '\0';
    *destination = *source;
    std::memset(destination->sText, 0, sizeof destination->sText);
    std::strcpy(destination->sText, text);
    return 1;
}

// ---------------------------------------------------------------- string lists

int UiStringListCreate(UiStringList* list, int32_t blockCount, int32_t stringLength) {
    if (!list) {
        PiDebugPrint("Error in UiStringListCreate - input string list pointer is null\n");
        return 0;
    }
    if (stringLength < 2) {
        PiDebugPrint("Error in UiStringListCreate - string length < 2 \n");
        return 0;
    }
    // One pool block holds the two links with the text directly behind them, where
    // UiStringListElementText expects it. A block count of 0 or less ends in the same failure as a
    // pool that could not be made.
    list->pool = blockCount > 0 ? BaPoolCreate(uint32_t(sizeof(UiStringListElement)) + uint32_t(stringLength),
                                               uint32_t(blockCount))
                                : nullptr;
    if (!list->pool) {
        PiDebugPrint("Error in UiStringListCreate - could not create free list\n");
        return 0;
    }
    list->head.prev = list->head.next = &list->head;
    list->nStringLength = stringLength;
    return 1;
}

int UiStringListDestroy(UiStringList* list) {
    if (!list) {
        PiDebugPrint("Error in UiStringListDestroy - input string list pointer is null\n");
        return 0;
    }
    // If the pool cannot be destroyed, the list is left as it was. A second destroy fails here
    // because the pool is null by then.
    if (!list->pool || !BaPoolDestroy(list->pool)) {
        PiDebugPrint("Error in UiStringListDestroy - could not destroy free list");
        return 0;
    }
    list->pool = nullptr;
    list->head.prev = list->head.next = &list->head;
    return 1;
}

UiStringListElement* UiStringListElementCreate(UiStringList* list) {
    auto* element = list && list->pool ? static_cast<UiStringListElement*>(BaPoolAlloc(list->pool)) : nullptr;
    if (!element) {
        PiDebugPrint("Error in UiStringListElementCreate - could not alloc string list element");
        return nullptr;
    }
    // Appends at the end. In an empty list head.prev is the head itself, so the same four links
    // serve without a special case. The text is not set here; the caller fills it.
    UiStringListElement* last = list->head.prev;
    element->prev = last;
    element->next = &list->head;
    last->next = element;
    list->head.prev = element;
    return element;
}

int UiStringListElementDestroy(UiStringList* list, UiStringListElement* element) {
    // The head lives inside the UiStringList and not in the pool, so it must not be freed. Whether
    // the element belongs to this list is not checked.
    if (!element || !list || element == &list->head) {
        PiDebugPrint("Error in UiStringListElementDestroy - input string element pointer is null\n");
        return 0;
    }
    // Unlinking comes before the free because it reads the element's links.
    element->prev->next = element->next;
    element->next->prev = element->prev;
    BaPoolFree(list->pool, element);
    return 1;
}

// For an empty list this is the head, which has no text behind it, so compare with &list->head
// before reading one.
UiStringListElement* UiStringListGetFirst(UiStringList* list) { return list ? list->head.next : nullptr; }

UiStringListElement* UiStringListGetNext(UiStringList* list, UiStringListElement* element) {
    if (!list || !element || element->next == &list->head) return nullptr;
    return element->next;
}

UiStringListElement* UiStringListGetNth(UiStringList* list, int32_t index) {
    if (!list || index < 0) return nullptr;
    UiStringListElement* element = UiStringListGetFirst(list);
    // Walks from the start, so the cost grows with the index; the null after the last element ends
    // it early.
    for (int32_t i = 0; i < index && element; ++i) element = UiStringListGetNext(list, element);
    return element;
}
