// Classes "Edit" and "Static String".
#include <cstdio>
#include <cstring>

#include "engine/memory/memory.h"
#include "platform/shell/events.h"
#include "ui/classes/lists.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/fonts/fonts.h"

namespace {

UiButton* asButton(UiObj* o) { return reinterpret_cast<UiButton*>(o); }

// These messages are still handled here while bEnabled is 0, so a disabled object can be created,
// found, identified, enabled, saved and destroyed.
bool enabledFor(UiObj* o, int32_t message) {
    return reinterpret_cast<UiWidget*>(o)->bEnabled || message == uiCREATE || message == uiDESTROY ||
           message == uiFINDID || message == uiISCLASS || message == uiENABLE || message == uiSAVE;
}

// Clearing the whole field first leaves no bytes of a longer earlier name behind the terminator.
// snprintf cuts a name that does not fit and still terminates it.
void setStateName(UiButtonState& s, const char* name) {
    std::memset(s.sName, 0, sizeof s.sName);
    std::snprintf(s.sName, sizeof s.sName, "%s", name);
}

// The capacity in bytes, terminator included. An nTextSize outside 1..uiTEXTITEMTEXTSIZE counts as
// the full buffer, so a bad value cannot push an insert past the end.
int32_t textLimit(const UiTextItem* t) {
    return t->nTextSize > 0 && t->nTextSize <= uiTEXTITEMTEXTSIZE ? t->nTextSize : uiTEXTITEMTEXTSIZE;
}

// Inserts at the cursor and never overwrites. The character is dropped when no font is set, the
// font cannot be found, the font gives it no width, or the text is full.
void typeChar(UiObj* o, char c) {
    UiTextItem* t = UiObjEditText(o);
    if (t->nFont == 0) return;
    auto* font = static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, t->nFont));
    if (!font) {
        PiDebugPrint("edit uiCHAR - invalid font resource");
        return;
    }
    if (UiFontGetCharWidth(font, c) < 1) return;
    const int32_t length = int32_t(strnlen(t->sText, uiTEXTITEMTEXTSIZE - 1));
    // One byte stays reserved for the terminator: with nTextSize 10 a character is accepted at
    // length 8 and refused at length 9.
    if (length >= textLimit(t) - 1) return;
    int32_t at = t->nCursorPos < 0 ? 0 : t->nCursorPos > length ? length : t->nCursorPos;
    // The tail moves together with its terminator, and memmove is needed because the ranges
    // overlap. For "abcd" with the cursor at 1, four bytes ("bcd" and the zero) go from 1 to 2.
    std::memmove(t->sText + at + 1, t->sText + at, size_t(length - at + 1));
    t->sText[at] = c;
    t->nCursorPos = at + 1;
}

void editKey(UiObj* o, int32_t message) {
    UiTextItem* t = UiObjEditText(o);
    // Terminated first, so that strlen stays inside the buffer. The cursor is then clamped to
    // 0..length, which the byte counts below rely on.
    t->sText[uiTEXTITEMTEXTSIZE - 1] = '\0';
    const int32_t length = int32_t(std::strlen(t->sText));
    int32_t& at = t->nCursorPos;
    if (at < 0) at = 0;
    if (at > length) at = length;
    switch (message) {
    case uiKEYLEFT:
        if (at > 0) --at;
        break;
    case uiKEYRIGHT:
        if (at < length) ++at;
        break;
    case uiCHARDELETE:
        // Deletes the character after the cursor: for "abcd" at 1, three bytes ("cd" and the zero)
        // move left and give "acd". At the end of the text nothing happens.
        if (at < length) std::memmove(t->sText + at, t->sText + at + 1, size_t(length - at));
        break;
    case uiCHARBACKSPACE:
        if (at > 0) {
            // Closes the gap before the cursor, terminator included, and then the cursor follows:
            // "abcd" at 2 becomes "acd" at 1.
            std::memmove(t->sText + at - 1, t->sText + at, size_t(length - at + 1));
            --at;
        }
        break;
    case uiCHARHOME: at = 0; break;
    case uiCHAREND: at = length; break;
    default: break;
    }
}

}  // namespace

// The highlighted item of state 0 holds the master text. Typing and editing keys write only there,
// and rendering copies it to whichever item is shown.
UiTextItem* UiObjEditText(UiObj* o) { return &asButton(o)->states[0].tiHighlighted; }

// Focus picks state 0 or 1 and the mouse picks highlighted or normal. With both focus and mouse
// the result is the master item itself.
UiTextItem* UiObjEditCurrentText(UiObj* o) {
    UiButton* bt = asButton(o);
    const bool focus = bt->widget.bFocus != 0;
    if (bt->widget.bMouseOver) return focus ? &bt->states[0].tiHighlighted : &bt->states[1].tiHighlighted;
    return focus ? &bt->states[0].tiNormal : &bt->states[1].tiNormal;
}

// Rendering and two ignored messages are settled before UiObjStaticProc. The others go through it
// first, and a nonzero result from it ends the handling.
int32_t UiObjEditProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    if (message == uiRENDERTEXT) {
        if (!enabledFor(o, message)) return 0;
        UiTextItem* edit = UiObjEditText(o);
        UiTextItem* shown = UiObjEditCurrentText(o);
        // Skipped when both are the same item, since memcpy must not get overlapping ranges. Only
        // text, cursor and blink start are copied, so the shown item keeps its own font and other
        // settings.
        if (shown != edit) {
            std::memcpy(shown->sText, edit->sText, sizeof shown->sText);
            shown->sText[uiTEXTITEMTEXTSIZE - 1] = '\0';
            shown->nCursorPos = edit->nCursorPos;
            shown->nBlinkStart = edit->nBlinkStart;
        }
        UiWidget& w = asButton(o)->widget;
        UiTextItemRenderOwnText(shown, uiGTime, w.x, w.y);
        return 0;
    }
    // Kept from UiObjStaticProc, so that the state stays as the focus messages below set it.
    if (message == uiLEFTPRESS || message == uiNEXTSTATE) return 0;
    const int32_t result = UiObjStaticProc(o, message, a, b);
    // uiDESTROY is tested before enabledFor reads the object, which must not be touched once its
    // destruction has been passed on.
    if (result || message == uiDESTROY || !enabledFor(o, message)) return result;
    UiButton* bt = asButton(o);
    switch (message) {
    case uiCREATE:
        setStateName(bt->states[0], "FocusOn");
        setStateName(bt->states[1], "FocusOff");
        bt->nNumStates = 2;
        bt->nState = 1;
        return 0;
    case uiISCLASS:
        if (a == uiCLASSEDIT && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiFOCUSON: bt->nState = 0; return 0;
    // With a single state the index falls back to 0, so nState stays below nNumStates.
    case uiFOCUSOFF: bt->nState = bt->nNumStates > 1 ? 1 : 0; return 0;
    case uiCHAR:
        if (bt->widget.bFocus) typeChar(o, char(a));
        return 0;
    case uiKEYLEFT:
    case uiKEYRIGHT:
    case uiCHARDELETE:
    case uiCHARBACKSPACE:
    case uiCHARHOME:
    case uiCHAREND:
        if (bt->widget.bFocus) editKey(o, message);
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- Static String

namespace {

// Allocates nStringLength bytes, terminator included. A failure leaves a null pointer and
// nAllocated 0, the pair the other functions test for. A buffer already held is not freed here, so
// close it first, as loadString does.
int32_t openString(UiStaticString* s) {
    const int32_t n = s->nStringLength;
    s->sString = n > 0 && n <= uiSTATICSTRINGMAXLENGTH ? static_cast<char*>(BaMemoryAllocate(size_t(n))) : nullptr;
    if (!s->sString) {
        PiDebugPrint("Error in UiObjStaticStringProc/uiSTATICSTRINGSTRINGOPEN - could not alloc string\n");
        s->nAllocated = 0;
        return 1;
    }
    std::memset(s->sString, 0, size_t(n));
    s->nAllocated = n;
    return 0;
}

int32_t closeString(UiStaticString* s) {
    if (!s->sString) {
        PiDebugPrint("Error in UiObjStaticStringProc/uiSTATICSTRINGSTRINGCLOSE - object has null string pointer\n");
        return 1;
    }
    BaMemoryFree(s->sString);
    // Cleared so that a second close reports an error and does not free the same memory twice.
    s->sString = nullptr;
    s->nAllocated = 0;
    return 0;
}

// Writes the length and then exactly that many bytes, so the reader can rely on the count. With
// length 100 and 60 bytes allocated, 60 come from the string and 40 are zeros.
void saveString(UiStaticString* s, BaStream* stream) {
    UiStreamWrite(stream, &s->nStringLength, 4);
    // Bytes the string does not hold (after a failed allocation) are zeros.
    const char zero = 0;
    for (int32_t i = 0; i < s->nStringLength; ++i)
        UiStreamWrite(stream, i < s->nAllocated && s->sString ? s->sString + i : &zero, 1);
}

int32_t loadString(UiStaticString* s, BaStream* stream) {
    int32_t length = 0;
    UiStreamRead(stream, &length, 4);
    if (length < 1 || length > uiSTATICSTRINGMAXLENGTH) {
        PiDebugPrint("Error in UiObjStaticStringProc/uiLOAD - invalid string length");
        return 1;
    }
    // Set before openString, which takes its size from this field. A length refused above leaves
    // the present string untouched.
    s->nStringLength = length;
    if (s->sString) closeString(s);
    openString(s);
    if (s->nAllocated > 0) UiStreamRead(stream, s->sString, uint32_t(s->nAllocated));
    // After a failed allocation nAllocated is 0, so the whole text is read and dropped. That keeps
    // the stream in place for whatever follows.
    for (int32_t i = s->nAllocated; i < length; ++i) {
        char skipped = 0;
        UiStreamRead(stream, &skipped, 1);
    }
    if (s->sString) s->sString[s->nAllocated - 1] = '\0';
    return 0;
}

}  // namespace

int32_t UiObjStaticStringProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* s = reinterpret_cast<UiStaticString*>(o);
    switch (message) {
    case uiDESTROY:
        // Freed before the message is passed on, while the object can still be read.
        if (s->sString) closeString(s);
        return UiObjStaticProc(o, message, a, b);
    case uiRENDERTEXT: {
        if (!s->sString || !s->sString[0]) return 0;
        UiButton* bt = &s->button;
        int32_t i = bt->nState >= 0 && bt->nState < uiBUTTONMAXSTATES ? bt->nState : 0;
        UiTextItem* layout = bt->widget.bMouseOver ? &bt->states[i].tiHighlighted : &bt->states[i].tiNormal;
        // The state's text item supplies the look, but the characters come from the object's own
        // buffer.
        UiTextItemRender(layout, uiGTime, bt->widget.x, bt->widget.y, s->sString);
        return 0;
    }
    case uiGETTEXT: {
        auto* to = static_cast<char*>(b);
        if (!to || a <= 0) return 0;
        // Here a is the size of the target with its terminator: size 5 turns "Hello" into "Hell".
        // Without a string the target becomes empty.
        size_t n = s->sString ? strnlen(s->sString, size_t(s->nAllocated)) : 0;
        if (n > size_t(a - 1)) n = size_t(a - 1);
        if (n) std::memcpy(to, s->sString, n);
        to[n] = '\0';
        return 0;
    }
    case uiSETTEXT: {
        auto* from = static_cast<const char*>(b);
        if (!s->sString || s->nAllocated < 1) return 0;
        size_t n = from ? std::strlen(from) : 0;
        // The buffer never grows, so longer text is cut: the default 100 bytes hold 99 characters.
        // A null source empties the string.
        if (n > size_t(s->nAllocated - 1)) n = size_t(s->nAllocated - 1);
        if (n) std::memcpy(s->sString, from, n);
        s->sString[n] = '\0';
        return 0;
    }
    default: break;
    }
    const int32_t result = UiObjStaticProc(o, message, a, b);
    if (result || !enabledFor(o, message)) return result;
    switch (message) {
    case uiCREATE:
        s->nStringLength = 100;
        s->nAllocated = 0;
        s->sString = nullptr;
        // The three fields must be set first, because opening reads nStringLength. A failed
        // allocation becomes the result of the creation.
        return UiObjSend(o, uiSTATICSTRINGSTRINGOPEN, 0, nullptr);
    case uiSAVE: saveString(s, static_cast<BaStream*>(b)); return 0;
    case uiLOAD: return loadString(s, static_cast<BaStream*>(b));
    case uiISCLASS:
        if (a == uiCLASSSTATICSTRING && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiSTATICSTRINGSTRINGOPEN: return openString(s);
    case uiSTATICSTRINGSTRINGCLOSE: return closeString(s);
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        if (s->sString) UiPropsAdd(p, "String", uiPROPSTRING, s->sString, 1, nullptr, s->nAllocated);
        // Editing this number does not resize the buffer. nAllocated keeps the real size until the
        // string is opened again.
        UiPropsAdd(p, "String Length", uiPROPINTEGER, &s->nStringLength, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
