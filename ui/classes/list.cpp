// Class "List": up to 20 strings of 50 characters, scrolled by the Count
// value and shown through List Line children.
#include <cstring>

#include "ui/classes/lists.h"
#include "platform/shell/events.h"
#include "ui/core/props.h"

namespace {

// Copies at most 49 characters into a 50-byte string and terminates.
void copyString(char* to, const char* from) {
    // strnlen stops after 49 characters, so a source without a terminator is not read further; a
    // null source gives n = 0 and an empty string.
    size_t n = from ? strnlen(from, uiLISTSTRINGSIZE - 1) : 0;
    if (n) std::memcpy(to, from, n);
    // Zeroes the whole rest of the 50 bytes, not just one terminator: uiSAVE writes the array raw,
    // and the tail of a longer, older string would go with it. The target must therefore hold the
    // full 50 bytes.
    std::memset(to + n, 0, size_t(uiLISTSTRINGSIZE) - n);
}

// Keeps the selection on the same string after a removal. With selection 5, removing 7 leaves 5,
// removing 2 gives 4 and removing 5 gives -1. A selection of -1 stays, since a removed index is 0
// or more.
void adjustSelection(int32_t& selection, int32_t removed) {
    if (selection == removed) selection = -1;
    else if (selection > removed) --selection;
}

}  // namespace

// Numbers List Line children as they are added and keeps the Count maximum
// at strings - lines; shared with List2.
void _uiListAddChild(UiObj* list, int32_t& lines, UiObj* child) {
    if (child && child->nClass == uiCLASSLISTLINE) {
        // The line gets the count from before the increment, so the first one is number 0.
        UiObjSend(child, uiSETLINENUM, lines, nullptr);
        ++lines;
    }
    // Sent as a message, not called directly, so that List and List2 each answer with their own
    // counts. It is sent for other children and for null too.
    UiObjSend(list, uiLISTUPDATERANGE, 0, nullptr);
}

void _uiListUpdateRange(UiObj* list, int32_t strings, int32_t lines) {
    // Taken in 64 bits so that the difference cannot overflow. 12 strings on 5 lines give 7; 3
    // strings on 5 lines give -2, held at 0 below.
    const int64_t maximum = int64_t(strings) - lines;
    // The cast relies on UiCount being the first member of both UiList and UiList2. The scroll
    // value itself is not touched.
    reinterpret_cast<UiCount*>(list)->nMax = maximum > 0 ? int32_t(maximum) : 0;
}

int32_t UiObjListProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    // Count has handled the message by now, and a result other than 0 from it ends the matter.
    // After uiDESTROY the object must not be touched again.
    if (result || !o || message == uiDESTROY) return result;
    auto* l = reinterpret_cast<UiList*>(o);
    switch (message) {
    case uiCREATE:
        l->count.nMax = 0;
        l->nLines = 0;
        l->nStrings = 0;
        l->nSelection = -1;
        std::memset(l->strings, 0, sizeof l->strings);
        return 0;
    case uiADDCHILD: _uiListAddChild(o, l->nLines, static_cast<UiObj*>(b)); return 0;
    // Writes the 20 * 50 = 1000 bytes of text; the counts and the selection are not in the record.
    case uiSAVE: UiStreamWrite(static_cast<BaStream*>(b), l->strings, sizeof l->strings); return 0;
    case uiLOAD:
        l->count.nMax = 0;
        UiStreamRead(static_cast<BaStream*>(b), l->strings, sizeof l->strings);
        for (auto& s : l->strings) s[uiLISTSTRINGSIZE - 1] = '\0';  // a file's string may lack its end
        return 0;
    case uiCOPY:
        // The class is checked first because another object need not have a string array to read.
        // The line count, string count and selection stay the target's own.
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSLIST))
            std::memcpy(l->strings, reinterpret_cast<UiList*>(b)->strings, sizeof l->strings);
        return 0;
    case uiISCLASS:
        if (a == uiCLASSLIST && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiLISTGETSTRING:
        // With no strings the upper bound is -1, so no index passes. The caller's buffer must hold
        // 50 bytes.
        if (a < 0 || a > l->nStrings - 1 || !b) return 1;
        copyString(static_cast<char*>(b), l->strings[a]);
        return 0;
    case uiLISTADDSTRING:
        if (l->nStrings >= uiLISTMAXSTRINGS) return 1;
        copyString(l->strings[l->nStrings], static_cast<const char*>(b));
        ++l->nStrings;
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        return 0;
    case uiLISTREMOVESTRING:
        if (a < 0 || a > l->nStrings - 1) return 1;
        // Moves the strings after the removed one down a place: with 18 strings and index 4, 13
        // strings or 650 bytes. For the last string the size is 0, so the source address past it
        // is not read.
        std::memmove(l->strings[a], l->strings[a + 1], size_t(l->nStrings - 1 - a) * uiLISTSTRINGSIZE);
        --l->nStrings;
        // The count is already lowered, so it names the freed slot, which still holds a copy of
        // the last string.
        std::memset(l->strings[l->nStrings], 0, uiLISTSTRINGSIZE);
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        adjustSelection(l->nSelection, a);
        return 0;
    case uiLISTCLEAR:
        // Must be zero before the range message, which computes the maximum from it.
        l->nStrings = 0;
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        l->nSelection = -1;
        return 0;
    case uiLISTGETSELECTION:
        if (b) *static_cast<int32_t*>(b) = l->nSelection;
        return 0;
    case uiLISTSETSELECTION:
        // -1 is accepted and means no selection; it is the one value an empty list takes.
        if (a < -1 || a > l->nStrings - 1) return 1;
        l->nSelection = a;
        return 0;
    case uiLISTUPDATERANGE: _uiListUpdateRange(o, l->nStrings, l->nLines); return 0;
    case uiLISTGETNUMSTRINGS:
        if (b) *static_cast<int32_t*>(b) = l->nStrings;
        return 0;
    case uiGETPROPS:
        if (b) UiPropsAdd(static_cast<UiProps*>(b), "Num Lines", uiPROPINTEGER, &l->nLines, 0, nullptr, 0);
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- List2

namespace {

void closeStrings(UiList2* l);

// An open list is given back first: opening again starts an empty list and
// does not lose the one held.
void openStrings(UiObj* o, UiList2* l) {
    // closeStrings leaves the count at -1; the zero set below makes the list usable again.
    if (l->list.pool) closeStrings(l);
    // A null pool marks that no list is held, so a failed creation is not destroyed later by
    // closeStrings.
    if (!UiStringListCreate(&l->list, l->nBlockSize, l->nStringLength)) l->list.pool = nullptr;
    l->nStrings = 0;
    UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
    l->nSelection = -1;
}

// The count of -1 is what shuts the list: the index checks for get and remove then fail for every
// index, and uiLISTADDSTRING refuses a negative count.
void closeStrings(UiList2* l) {
    if (l->list.pool) UiStringListDestroy(&l->list);
    l->nStrings = -1;
}

// Block size and string length are passed on only when the list is created, so a change takes
// effect through this close and open, which drops the strings.
void reopen(UiObj* o, UiList2* l) {
    closeStrings(l);
    openStrings(o, l);
}

// Copies at most size - 1 characters and terminates.
void copyCut(char* to, int32_t size, const char* from) {
    // The size includes the terminator, so 50 leaves room for 49 characters. Unlike copyString it
    // does not clear the bytes after the terminator.
    if (!to || size < 1) return;
    size_t n = from ? strnlen(from, size_t(size - 1)) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = '\0';
}

int32_t removeString(UiObj* o, UiList2* l, int32_t index) {
    if (index < 0 || index > l->nStrings - 1) {
        PiDebugPrint("Error in List2/uiLISTREMOVESTRING - invalid string index\n");
        return 1;
    }
    UiStringListElement* e = UiStringListGetNth(&l->list, index);
    // The list is a ring through its head, so arriving at the head means there is no such element;
    // the head itself must not be destroyed.
    if (!e || e == &l->list.head) {
        PiDebugPrint("Error in List2/uiLISTREMOVESTRING - cannot find string by index\n");
        return 1;
    }
    UiStringListElementDestroy(&l->list, e);
    --l->nStrings;
    UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
    adjustSelection(l->nSelection, index);
    return 0;
}

}  // namespace

int32_t UiObjList2Proc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* l = reinterpret_cast<UiList2*>(o);
    if (message == uiDESTROY) {
        // The strings go before Count sees uiDESTROY, while the object that holds the pool still
        // stands.
        closeStrings(l);
        return UiObjCountProc(o, message, a, b);
    }
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (result) return result;
    switch (message) {
    case uiCREATE:
        l->nSelection = -1;
        l->nBlockSize = 20;
        l->nStringLength = 50;
        l->count.nMax = 0;
        l->nLines = 0;
        l->nStrings = 0;
        // Must be null before the open message below, or openStrings would take the unset pool for
        // a list to destroy. The two sizes must be set by then as well.
        l->list.pool = nullptr;
        l->list.head.prev = l->list.head.next = &l->list.head;
        UiObjSend(o, uiLISTOPENSTRINGS, 0, nullptr);
        return 0;
    case uiADDCHILD: _uiListAddChild(o, l->nLines, static_cast<UiObj*>(b)); return 0;
    case uiSAVE:
        UiStreamWrite(static_cast<BaStream*>(b), &l->nBlockSize, 4);
        UiStreamWrite(static_cast<BaStream*>(b), &l->nStringLength, 4);
        return 0;
    case uiLOAD: {
        l->count.nMax = 0;
        // Read into locals so that refused sizes leave the object's own values and strings alone.
        // The bounds are inclusive: 2 and 4096 pass, 1 and 4097 do not.
        int32_t blockSize = 0, length = 0;
        UiStreamRead(static_cast<BaStream*>(b), &blockSize, 4);
        UiStreamRead(static_cast<BaStream*>(b), &length, 4);
        if (blockSize < 2 || blockSize > uiLIST2MAXSIZE || length < 2 || length > uiLIST2MAXSIZE) {
            PiDebugPrint("Error in List2/uiLOAD - invalid block size or string length");
            return 1;
        }
        l->nBlockSize = blockSize;
        l->nStringLength = length;
        reopen(o, l);
        return 0;
    }
    // Takes neither strings nor sizes from the source: the target drops its own strings and starts
    // empty.
    case uiCOPY: reopen(o, l); return 0;
    case uiISCLASS:
        if (a == uiCLASSLIST2 && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiLISTGETSTRING: {
        if (a < 0 || a > l->nStrings - 1 || !b) return 1;
        UiStringListElement* e = UiStringListGetNth(&l->list, a);
        if (!e || e == &l->list.head) return 1;
        // The caller's buffer must hold nStringLength bytes, the number uiLISTGETSTRINGLENGTH
        // reports.
        copyCut(static_cast<char*>(b), l->nStringLength, UiStringListElementText(e));
        return 0;
    }
    case uiLISTADDSTRING: {
        if (l->nStrings < 0) return 1;
        UiStringListElement* e = UiStringListElementCreate(&l->list);
        if (!e) return 1;
        copyCut(UiStringListElementText(e), l->nStringLength, static_cast<const char*>(b));
        ++l->nStrings;
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        return 0;
    }
    case uiLISTREMOVESTRING: return removeString(o, l, a);
    case uiLISTCLEAR: reopen(o, l); return 0;
    case uiLISTGETSELECTION:
        if (b) *static_cast<int32_t*>(b) = l->nSelection;
        return 0;
    case uiLISTSETSELECTION:
        if (a < -1 || a > l->nStrings - 1) return 1;
        l->nSelection = a;
        return 0;
    case uiLISTUPDATERANGE: _uiListUpdateRange(o, l->nStrings, l->nLines); return 0;
    case uiLISTGETNUMSTRINGS:
        if (b) *static_cast<int32_t*>(b) = l->nStrings;
        return 0;
    case uiLISTOPENSTRINGS: openStrings(o, l); return 0;
    case uiLISTCLOSESTRINGS: closeStrings(l); return 0;
    case uiLISTGETSTRINGLENGTH:
        if (b) *static_cast<int32_t*>(b) = l->nStringLength;
        return 0;
    case uiLISTSETSTRINGLENGTH:
    case uiLISTSETBLOCKSIZE:
        // A value below 2 changes nothing and keeps the strings; the answer is 0 in both cases.
        if (a >= 2) {
            (message == uiLISTSETSTRINGLENGTH ? l->nStringLength : l->nBlockSize) = a;
            reopen(o, l);
        }
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        UiPropsAdd(p, "Num Lines", uiPROPINTEGER, &l->nLines, 0, nullptr, 0);
        UiPropsAdd(p, "Num Strings", uiPROPINTEGER, &l->nStrings, 0, nullptr, 0);
        UiPropsAdd(p, "Block Size", uiPROPINTEGER, &l->nBlockSize, 1, nullptr, 0);
        UiPropsAdd(p, "String Length", uiPROPINTEGER, &l->nStringLength, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
