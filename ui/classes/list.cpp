// Class "List": up to 20 strings of 50 characters, scrolled by the Count
// value and shown through List Line children.
#include <cstring>

#include "ui/classes/lists.h"
#include "ui/core/props.h"

namespace {

// Copies at most 49 characters into a 50-byte string and terminates.
void copyString(char* to, const char* from) {
    size_t n = from ? strnlen(from, uiLISTSTRINGSIZE - 1) : 0;
    if (n) std::memcpy(to, from, n);
    std::memset(to + n, 0, size_t(uiLISTSTRINGSIZE) - n);
}

void adjustSelection(int32_t& selection, int32_t removed) {
    if (selection == removed) selection = -1;
    else if (selection > removed) --selection;
}

}  // namespace

// Numbers List Line children as they are added and keeps the Count maximum
// at strings - lines; shared with List2.
void _uiListAddChild(UiObj* list, int32_t& lines, UiObj* child) {
    if (child && child->nClass == uiCLASSLISTLINE) {
        UiObjSend(child, uiSETLINENUM, lines, nullptr);
        ++lines;
    }
    UiObjSend(list, uiLISTUPDATERANGE, 0, nullptr);
}

void _uiListUpdateRange(UiObj* list, int32_t strings, int32_t lines) {
    const int64_t maximum = int64_t(strings) - lines;
    reinterpret_cast<UiCount*>(list)->nMax = maximum > 0 ? int32_t(maximum) : 0;
}

int32_t UiObjListProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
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
    case uiSAVE: UiStreamWrite(static_cast<BaStream*>(b), l->strings, sizeof l->strings); return 0;
    case uiLOAD:
        l->count.nMax = 0;
        UiStreamRead(static_cast<BaStream*>(b), l->strings, sizeof l->strings);
        for (auto& s : l->strings) s[uiLISTSTRINGSIZE - 1] = '\0';  // a file's string may lack its end
        return 0;
    case uiCOPY:
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSLIST))
            std::memcpy(l->strings, reinterpret_cast<UiList*>(b)->strings, sizeof l->strings);
        return 0;
    case uiISCLASS:
        if (a == uiCLASSLIST && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiLISTGETSTRING:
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
        std::memmove(l->strings[a], l->strings[a + 1], size_t(l->nStrings - 1 - a) * uiLISTSTRINGSIZE);
        --l->nStrings;
        std::memset(l->strings[l->nStrings], 0, uiLISTSTRINGSIZE);
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        adjustSelection(l->nSelection, a);
        return 0;
    case uiLISTCLEAR:
        l->nStrings = 0;
        UiObjSend(o, uiLISTUPDATERANGE, 0, nullptr);
        l->nSelection = -1;
        return 0;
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
    case uiGETPROPS:
        if (b) UiPropsAdd(static_cast<UiProps*>(b), "Num Lines", uiPROPINTEGER, &l->nLines, 0, nullptr, 0);
        return 0;
    default: return 0;
    }
}
