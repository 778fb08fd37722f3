// The button family.
#include "ui/classes/buttons.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/rasters/rasters.h"
#include "platform/shell/events.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"

namespace {

// Implements the button widgets as message procedures layered by calls: each class runs its base
// procedure and adds its own handling before or after it. UiObjButtonProc is the common base and
// itself hands most messages to UiObjWidgetProc. A button owns a table of states, each with normal
// and highlighted looks plus a sound; a press travels as uiNEXTSTATE and then uiSETSTATE messages,
// so derived classes can join in at either step. Count, list and radio variants take their value
// from the parent object and refresh their look from it when uiRENDER arrives, before the base
// draws. A nonzero result from a base procedure ends handling, and after uiDESTROY the record must
// not be touched.
UiButton* asButton(UiObj* o) { return reinterpret_cast<UiButton*>(o); }

// The messages a disabled widget still handles. uiENABLE has to be among them, or a disabled
// widget could not be switched on again. uiRENDER is not, so a disabled button of these classes
// draws nothing.
bool gatePasses(int32_t message) {
    return message == uiCREATE || message == uiDESTROY || message == uiFINDID || message == uiISCLASS ||
           message == uiENABLE || message == uiSAVE;
}

// uiCREATE passes whatever bEnabled holds at that moment. Derived procedures repeat this test,
// because a base procedure also returns 0 for a message it dropped.
bool disabled(UiObj* o, int32_t message) {
    return !reinterpret_cast<UiWidget*>(o)->bEnabled && message != uiCREATE && !gatePasses(message);
}

void setName(UiButtonState& s, const char* name) {
    // Clears the bytes after the terminator too, because save writes the name as a fixed-size
    // block and would otherwise store leftovers of a longer name.
    std::memset(s.sName, 0, sizeof s.sName);
    std::snprintf(s.sName, sizeof s.sName, "%s", name);
}

// The current state, held inside the table.
UiButtonState& current(UiButton* b) {
    int32_t i = b->nState;
    // The check is against the table size, not nNumStates, and an index outside it falls back to
    // state 0 without correcting nState itself.
    if (i < 0 || i >= uiBUTTONMAXSTATES) i = 0;
    return b->states[i];
}

// Writes 1 on a match and leaves the answer alone otherwise, so each procedure in the chain can
// add its own class without wiping out a match made by another. A Static thus answers to both
// uiCLASSSTATIC and uiCLASSBUTTON.
bool isClassAnswer(int32_t a, void* b, int32_t own) {
    if (a == own && b) *static_cast<int32_t*>(b) = 1;
    return true;
}

// Returns 0 on success and 1 for an unknown area type, in which case the output rectangle is left
// unwritten. For the image, animation and text types the area is measured from the look now in
// use, so it can change size when bMouseOver changes.
int32_t mouseArea(UiButton* bt, UiRect* out) {
    if (!out) return 0;
    UiButtonState& s = current(bt);
    const bool over = bt->widget.bMouseOver != 0;
    BaRect r{0, 0, 0, 0};
    switch (bt->matMouseAreaType) {
    case uiMOUSEAREANORMAL:
        *out = UiRect{bt->widget.nMouseX, bt->widget.nMouseY, bt->widget.nMouseW, bt->widget.nMouseH};
        return 0;
    case uiMOUSEAREAIMAGE: UiRasterItemGetRect(over ? &s.riHighlighted : &s.riNormal, uiGTime, &r); break;
    case uiMOUSEAREAANIMATION: UiAnimCycleGetRect(over ? &s.acHighlighted : &s.acNormal, uiGTime, &r); break;
    case uiMOUSEAREATEXT: UiTextItemGetRect(over ? &s.tiHighlighted : &s.tiNormal, uiGTime, &r); break;
    default:
        PiDebugPrint("Error in button proc for message uiGETMOUSEAREA - invalid matMouseAreaType");
        return 1;
    }
    *out = UiRect{r.x, r.y, r.width, r.height};
    return 0;
}

void create(UiButton* bt) {
    bt->widget.bMouseOver = bt->widget.bLeftDown = bt->widget.bRightDown = 0;
    bt->nNumStates = 1;
    bt->nState = 0;
    // Prepares the whole table although only one state is in use, so that nameStates or load can
    // raise nNumStates later without exposing uninitialised items. The default names are the
    // indices: "0", "1" and so on.
    for (int32_t i = 0; i < uiBUTTONMAXSTATES; ++i) {
        UiButtonState& s = bt->states[i];
        char name[16];
        std::snprintf(name, sizeof name, "%i", i);
        setName(s, name);
        UiTextItemInit(&s.tiHighlighted, uiGTime);
        UiTextItemInit(&s.tiNormal, uiGTime);
        UiRasterItemInit(&s.riHighlighted, uiGTime);
        UiRasterItemInit(&s.riNormal, uiGTime);
        UiAnimCycleInit(&s.acHighlighted, uiGTime);
        UiAnimCycleInit(&s.acNormal, uiGTime);
        s.nSound = 0;
    }
    bt->nEnterSound = bt->nLeaveSound = 0;
    bt->pCallback = nullptr;
    bt->matMouseAreaType = uiMOUSEAREANORMAL;
}

// The order and sizes written here are the record format, and load must read the same sequence.
// The current state and the callback are not part of it.
void save(UiButton* bt, BaStream* s) {
    RrResRegWriteResourceName(uiGSoundRegister, bt->nEnterSound, s);
    RrResRegWriteResourceName(uiGSoundRegister, bt->nLeaveSound, s);
    UiStreamWrite(s, &bt->matMouseAreaType, 4);
    UiStreamWrite(s, &bt->nNumStates, 4);
    for (int32_t i = 0; i < bt->nNumStates && i < uiBUTTONMAXSTATES; ++i) {
        UiButtonState& st = bt->states[i];
        UiStreamWrite(s, st.sName, uiSTATENAMESIZE);
        UiRasterItemWrite(&st.riHighlighted, uiGTime, s);
        UiRasterItemWrite(&st.riNormal, uiGTime, s);
        RrResRegWriteResourceName(uiGSoundRegister, st.nSound, s);
        UiAnimCycleWrite(&st.acHighlighted, uiGTime, s);
        UiAnimCycleWrite(&st.acNormal, uiGTime, s);
        UiTextItemWrite(&st.tiHighlighted, uiGTime, s);
        UiTextItemWrite(&st.tiNormal, uiGTime, s);
    }
}

// 1 (refused) for a record that cannot be a Button's.
int32_t load(UiButton* bt, BaStream* s) {
    bt->nEnterSound = RrResRegReadResourceName(uiGSoundRegister, s);
    bt->nLeaveSound = RrResRegReadResourceName(uiGSoundRegister, s);
    UiStreamRead(s, &bt->matMouseAreaType, 4);
    int32_t count = 0;
    UiStreamRead(s, &count, 4);
    // The count goes through a local and is checked before it is stored or used as a loop bound,
    // so a bad record cannot index past the table. The sounds and the area type have already been
    // replaced by the time a record is refused here.
    if (count < 1 || count > uiBUTTONMAXSTATES) {
        PiDebugPrint("Error in button proc for message uiLOAD - invalid number of states");
        return 1;
    }
    bt->nNumStates = count;
    for (int32_t i = 0; i < count; ++i) {
        UiButtonState& st = bt->states[i];
        UiStreamRead(s, st.sName, uiSTATENAMESIZE);
        st.sName[uiSTATENAMESIZE - 1] = '\0';
        // The items of a state are all read before the result is tested, and one failure is enough
        // to refuse the record. States read before that keep their new contents.
        int ok = UiRasterItemRead(&st.riHighlighted, uiGTime, s);
        ok &= UiRasterItemRead(&st.riNormal, uiGTime, s);
        st.nSound = RrResRegReadResourceName(uiGSoundRegister, s);
        ok &= UiAnimCycleRead(&st.acHighlighted, uiGTime, s);
        ok &= UiAnimCycleRead(&st.acNormal, uiGTime, s);
        ok &= UiTextItemRead(&st.tiHighlighted, uiGTime, s);
        ok &= UiTextItemRead(&st.tiNormal, uiGTime, s);
        if (!ok) return 1;
    }
    // The record holds no current state, so a loaded button starts in its first one.
    bt->nState = 0;
    return 0;
}

// Copies the looks and sounds but not nState or pCallback, which remain the target's own. A source
// that is not a Button is ignored.
void copy(UiButton* bt, UiObj* sourceObject) {
    if (!UiObjIsClass(sourceObject, uiCLASSBUTTON)) return;
    UiButton* from = asButton(sourceObject);
    bt->nEnterSound = from->nEnterSound;
    bt->nLeaveSound = from->nLeaveSound;
    bt->matMouseAreaType = from->matMouseAreaType;
    bt->nNumStates = from->nNumStates;
    for (int32_t i = 0; i < from->nNumStates && i < uiBUTTONMAXSTATES; ++i) {
        UiButtonState& d = bt->states[i];
        const UiButtonState& s = from->states[i];
        std::memcpy(d.sName, s.sName, sizeof d.sName);
        UiRasterItemCopy(&d.riHighlighted, &s.riHighlighted);
        UiRasterItemCopy(&d.riNormal, &s.riNormal);
        d.nSound = s.nSound;
        UiAnimCycleCopy(&d.acHighlighted, &s.acHighlighted);
        UiAnimCycleCopy(&d.acNormal, &s.acNormal);
        UiTextItemCopy(&d.tiHighlighted, &s.tiHighlighted);
        UiTextItemCopy(&d.tiNormal, &s.tiNormal);
    }
}

// An index outside the states in use is ignored. Setting the state that is already current is not:
// its sound plays and its animations restart again, so code that runs on each render assigns
// nState directly instead.
void setState(UiButton* bt, int32_t state) {
    if (state < 0 || state >= bt->nNumStates || state >= uiBUTTONMAXSTATES) return;
    bt->nState = state;
    UiButtonState& s = bt->states[state];
    if (s.nSound != 0) UiSoundPlay(s.nSound);
    // Both looks restart at the same time, so passing the mouse over the button midway switches
    // between animations that began together. 0 and -1 count as no animation.
    if (s.acHighlighted.nAnim != 0 && s.acHighlighted.nAnim != -1) UiAnimCycleRestart(&s.acHighlighted, uiGTime, 0);
    if (s.acNormal.nAnim != 0 && s.acNormal.nAnim != -1) UiAnimCycleRestart(&s.acNormal, uiGTime, 0);
}

// Copies at most size - 1 characters and terminates.
void copyText(char* to, int32_t size, const char* from) {
    if (!to || size <= 0) return;
    size_t n = from ? std::strlen(from) : 0;
    // With size 4, "hello" becomes "hel" and the terminator. A null source gives an empty string.
    if (n > size_t(size - 1)) n = size_t(size - 1);
    if (n) std::memcpy(to, from, n);
    to[n] = '\0';
}

// An item's own limit counts only when it lies above 0 and below the full buffer size; any other
// value, 0 included, means the whole buffer.
int32_t itemTextSize(const UiTextItem& t) {
    return t.nTextSize > 0 && t.nTextSize < uiTEXTITEMTEXTSIZE ? t.nTextSize : uiTEXTITEMTEXTSIZE;
}

// Gives the same text to both looks of each state in use, so it stays put through hovering and
// state changes. The cursor returns to 0 because the new text may be shorter than its old
// position. Null text clears the items.
void setText(UiButton* bt, const char* text) {
    for (int32_t i = 0; i < bt->nNumStates && i < uiBUTTONMAXSTATES; ++i) {
        for (UiTextItem* t : {&bt->states[i].tiHighlighted, &bt->states[i].tiNormal}) {
            t->nCursorPos = 0;
            copyText(t->sText, itemTextSize(*t), text ? text : "");
        }
    }
}

// Must run after UiObjButtonProc has handled uiGETPROPS, since that is what adds the "Num States"
// entry. It is for classes whose number of states is fixed by nameStates.
void readOnlyStates(void* b) {
    if (b) UiPropsSetEditable(static_cast<UiProps*>(b), "Num States", 0);
}

const UiListPropValues* areaTypeNames() {
    // Static, so the returned pointer stays valid after the call. The numbers are values of
    // matMouseAreaType, the field this list is attached to in uiGETPROPS.
    static UiListPropValues names = [] {
        UiListPropValues v{};
        v.nCount = 4;
        v.pairs[0] = {0, "Normal"};
        v.pairs[1] = {1, "Image"};
        v.pairs[2] = {2, "Animation"};
        v.pairs[3] = {3, "Text"};
        return v;
    }();
    return &names;
}

// Two or three named states, the first current.
void nameStates(UiButton* bt, std::initializer_list<const char*> names) {
    int32_t i = 0;
    for (const char* n : names) setName(bt->states[i++], n);
    bt->nNumStates = i;
    bt->nState = 0;
}

UiCount* parentCount(UiObj* o) {
    UiObj* p = o->opParent;
    return UiObjIsClass(p, uiCLASSCOUNT) ? reinterpret_cast<UiCount*>(p) : nullptr;
}

}  // namespace

int32_t UiObjButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || disabled(o, message)) return 0;
    UiButton* bt = asButton(o);
    // The mouse area and uiRENDER are answered here and do not reach UiObjWidgetProc.
    if (message == uiGETMOUSEAREA) return mouseArea(bt, static_cast<UiRect*>(b));
    // Each layer goes out as a message to the object rather than as a direct call, so a derived
    // procedure can replace a single layer.
    if (message == uiRENDER) {
        // The looks, then the mouse-area markers on top of them.
        UiObjSend(o, uiRENDERRASTER, a, b);
        UiObjSend(o, uiRENDERANIM, a, b);
        UiObjSend(o, uiRENDERTEXT, a, b);
        if (!uiGHideMouseAreas) UiObjSend(o, uiRENDERMOUSEAREA, a, b);
        return 0;
    }
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    // Read after the widget step, so that it reflects any change that step made to bMouseOver.
    const bool over = bt->widget.bMouseOver != 0;
    switch (message) {
    case uiCREATE: create(bt); return 0;
    case uiSAVE: save(bt, static_cast<BaStream*>(b)); return 0;
    case uiLOAD: return load(bt, static_cast<BaStream*>(b));
    case uiCOPY: copy(bt, static_cast<UiObj*>(b)); return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSBUTTON); return 0;
    case uiMOUSEENTER:
        if (bt->nEnterSound) UiSoundPlay(bt->nEnterSound);
        return 0;
    case uiMOUSELEAVE:
        if (bt->nLeaveSound) UiSoundPlay(bt->nLeaveSound);
        return 0;
    case uiLEFTPRESS:
        if (over) {
            // The state changes before the callback runs, so the callback sees the new state.
            UiObjSend(o, uiNEXTSTATE, 0, nullptr);
            if (bt->pCallback) bt->pCallback(o);
        }
        return 0;
    case uiNEXTSTATE: {
        // Wraps round to the first state: with two states, 1 goes to 2 and back to 0. With a
        // single state the result is 0 again, which still replays that state's sound.
        int32_t next = bt->nState + 1;
        if (next >= bt->nNumStates) next = 0;
        UiObjSend(o, uiSETSTATE, next, nullptr);
        return 0;
    }
    case uiSETSTATE: setState(bt, a); return 0;
    case uiUPDATESIZE: PiDebugPrint("Error in button procedure - attempt to use uiUPDATESIZE message!"); return 0;
    case uiRENDERRASTER: {
        UiButtonState& s = current(bt);
        UiRasterItemRender(over ? &s.riHighlighted : &s.riNormal, uiGTime, bt->widget.x, bt->widget.y);
        return 0;
    }
    case uiRENDERANIM: {
        UiButtonState& s = current(bt);
        UiAnimCycleRender(over ? &s.acHighlighted : &s.acNormal, uiGTime, bt->widget.x, bt->widget.y);
        return 0;
    }
    case uiRENDERTEXT: {
        UiButtonState& s = current(bt);
        UiTextItemRenderOwnText(over ? &s.tiHighlighted : &s.tiNormal, uiGTime, bt->widget.x, bt->widget.y);
        return 0;
    }
    // The function pointer travels in b, and a null b removes the callback.
    case uiSETCALLBACK: bt->pCallback = reinterpret_cast<UiButtonCallback>(b); return 0;
    // Here a is the size of the buffer b. State 0's highlighted text can stand for the rest
    // because setText writes the same text to them all.
    case uiGETTEXT: copyText(static_cast<char*>(b), a, bt->states[0].tiHighlighted.sText); return 0;
    case uiSETTEXT: setText(bt, static_cast<const char*>(b)); return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        UiPropsAdd(p, "Num States", uiPROPINTEGER, &bt->nNumStates, 1, nullptr, 0);
        UiPropsAdd(p, "Mouse Area Type", uiPROPLIST, &bt->matMouseAreaType, 1, areaTypeNames(), 0);
        return 0;
    }
    default: return 0;
    }
}

int32_t UiObjStaticProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjButtonProc(o, message, a, b);
    // UiObjButtonProc returns 0 for a null or disabled object as well as for a handled message, so
    // these cases are tested again before the record is used.
    if (result || !o || message == uiDESTROY || disabled(o, message)) return result;
    switch (message) {
    case uiCREATE: nameStates(asButton(o), {"Static"}); return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSSTATIC); return 0;
    case uiGETPROPS: readOnlyStates(b); return 0;
    default: return 0;
    }
}

int32_t UiObjOnOffButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjButtonProc(o, message, a, b);
    if (result || !o || message == uiDESTROY || disabled(o, message)) return result;
    switch (message) {
    case uiCREATE: nameStates(asButton(o), {"Off", "On"}); return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSONOFFBUTTON); return 0;
    case uiGETPROPS: readOnlyStates(b); return 0;
    default: return 0;
    }
}

// The base moves the button from Up to Down on a press and runs pCallback; this procedure brings
// it back up on release and runs pPushCallback.
int32_t UiObjPushButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjButtonProc(o, message, a, b);
    if (result || !o || message == uiDESTROY || disabled(o, message)) return result;
    auto* p = reinterpret_cast<UiPushButton*>(o);
    switch (message) {
    case uiCREATE:
        nameStates(&p->button, {"Up", "Down"});
        p->pPushCallback = nullptr;
        return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSPUSHBUTTON); return 0;
    case uiLEFTRELEASE:
        // Only a button that is down reacts, so a release without an earlier press does nothing.
        // bMouseOver is not tested: the button comes up and the callback runs even if the pointer
        // has moved off.
        if (p->button.nState == 1) {
            UiObjSend(o, uiNEXTSTATE, 0, nullptr);
            if (p->pPushCallback) p->pPushCallback(o);
        }
        return 0;
    case uiSETPUSHCALLBACK: p->pPushCallback = reinterpret_cast<UiButtonCallback>(b); return 0;
    case uiGETPROPS: readOnlyStates(b); return 0;
    default: return 0;
    }
}

namespace {

// Shared by the up and down buttons: own is the class to answer to, step the message sent to the
// parent with an amount of 1. The step is sent on the press, after the base has changed the state
// and run pCallback, not on release.
int32_t countStepProc(UiObj* o, int32_t message, int32_t a, void* b, int32_t own, int32_t step) {
    const int32_t result = UiObjPushButtonProc(o, message, a, b);
    if (result || !o || message == uiDESTROY || disabled(o, message)) return result;
    if (message == uiISCLASS) isClassAnswer(a, b, own);
    if (message == uiLEFTPRESS && asButton(o)->widget.bMouseOver && o->opParent)
        UiObjSend(o->opParent, step, 1, nullptr);
    return 0;
}

}  // namespace

int32_t UiObjCountUpButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    return countStepProc(o, message, a, b, uiCLASSCOUNTUPBUTTON, uiCOUNTINC);
}

int32_t UiObjCountDownButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    return countStepProc(o, message, a, b, uiCLASSCOUNTDOWNBUTTON, uiCOUNTDEC);
}

// Writes the parent's value into the text just before the Static draws it, replacing any text set
// by other means. Both looks are filled because either may be drawn, and without a parent the
// value shown is 0.
int32_t UiObjCountDisplayProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || disabled(o, message)) return 0;
    if (message == uiISCLASS) isClassAnswer(a, b, uiCLASSCOUNTDISPLAY);
    if (message == uiRENDER) {
        int32_t value = 0;
        if (o->opParent) UiObjSend(o->opParent, uiCOUNTGET, 0, &value);
        UiButtonState& s = asButton(o)->states[0];
        std::snprintf(s.tiHighlighted.sText, sizeof s.tiHighlighted.sText, "%i", value);
        std::snprintf(s.tiNormal.sText, sizeof s.tiNormal.sText, "%i", value);
    }
    return UiObjStaticProc(o, message, a, b);
}

int32_t UiObjListLineProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || disabled(o, message)) return 0;
    auto* line = reinterpret_cast<UiListLine*>(o);
    UiButton* bt = &line->button;
    if (message == uiRENDER || message == uiNEXTSTATE) {
        int32_t selection = 0, strings = 0, scroll = 0;
        UiObj* list = o->opParent;
        if (list) {
            UiObjSend(list, uiLISTGETSELECTION, 0, &selection);
            UiObjSend(list, uiLISTGETNUMSTRINGS, 0, &strings);
            UiObjSend(list, uiCOUNTGET, 0, &scroll);
        }
        const int32_t index = scroll + line->nLineNum;
        if (message == uiRENDER) {
            // Assigned directly rather than through uiSETSTATE, which would replay the sound and
            // restart the animations on each render.
            bt->nState = index == selection ? 1 : 0;
            UiButtonState& s = current(bt);
            // Only the look about to be drawn is filled; the other is refreshed when it is
            // rendered in its turn.
            char* text = bt->widget.bMouseOver ? s.tiHighlighted.sText : s.tiNormal.sText;
            char buffer[uiOBJNAMESIZE] = {0};
            if (index >= 0 && index <= strings - 1 && list &&
                UiObjSend(list, uiLISTGETSTRING, index, buffer) == 0) {
                buffer[sizeof buffer - 1] = '\0';
                copyText(text, uiTEXTITEMTEXTSIZE, buffer);
            } else {
                text[0] = '\0';
            }
        } else if (index <= strings - 1 && list) {
            // Pressing the selected line again clears the selection by sending -1. The base still
            // advances nState afterwards, but the next render sets it again from the list's
            // selection. Lines past the last string select nothing.
            UiObjSend(list, uiLISTSETSELECTION, index == selection ? -1 : index, nullptr);
        }
    }
    const int32_t result = UiObjOnOffButtonProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    switch (message) {
    case uiCREATE: line->nLineNum = 0; return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSLISTLINE); return 0;
    case uiSETLINENUM: line->nLineNum = a; return 0;
    case uiGETPROPS:
        if (b) UiPropsAdd(static_cast<UiProps*>(b), "Line Num", uiPROPINTEGER, &line->nLineNum, 0, nullptr, 0);
        return 0;
    default: return 0;
    }
}

// The parent's selection decides the look; the states are 0 On, 1 Off and 2 Down. Pressing an Off
// button takes it to 2 through the base and then selects it in the parent. Renders keep it at 2
// while the left button is held and set it to 0 once released.
int32_t UiObjRadioButProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || disabled(o, message)) return 0;
    auto* r = reinterpret_cast<UiRadioBut*>(o);
    UiButton* bt = &r->button;
    if (message == uiRENDER) {
        int32_t selection = -1;
        if (o->opParent) UiObjSend(o->opParent, uiRADIOGETSELECTION, 0, &selection);
        if (selection == r->nIndex) {
            // Pressing the button that is already selected advances it from 0 to 1, and this turns
            // that into Down while the mouse button is held, so it does not appear as Off.
            if (bt->nState == 1) bt->nState = bt->widget.bLeftDown ? 2 : 0;
            else if (bt->nState == 2 && !bt->widget.bLeftDown) bt->nState = 0;
        } else {
            bt->nState = 1;
        }
    }
    const int32_t result = UiObjButtonProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    switch (message) {
    case uiCREATE: nameStates(bt, {"On", "Off", "Down"}); return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSRADIOBUT); return 0;
    case uiNEXTSTATE:
        if (o->opParent) UiObjSend(o->opParent, uiRADIOSETSELECTION, r->nIndex, nullptr);
        return 0;
    case uiSETBUTTONINDEX: r->nIndex = a; return 0;
    case uiGETPROPS: readOnlyStates(b); return 0;
    default: return 0;
    }
}

// Rounds to the nearest value for offsets of 0 or more by doubling, truncating, adding 1 and
// halving. With maximum 10 and range 100, offset 47 gives 9.4, then 9, then 10 / 2 = 5, while
// offset 44 gives 8.8, then 8, then 9 / 2 = 4.
int32_t UiCountMoveValueOfOffset(int32_t offset, int32_t maximum, int32_t range) {
    if (maximum == 0 || range == 0) return 0;
    const float scaled = float(offset) * float(maximum) * 2.0f / float(range);
    return (int32_t(scaled) + 1) / 2;
}

// Truncates to a whole pixel: value 1 of 3 over a range of 50 gives 16, which
// UiCountMoveValueOfOffset turns back into 1. The result is not clamped, so a value above the
// maximum lands beyond the range.
int32_t UiCountMoveOffsetOfValue(int32_t value, int32_t maximum, int32_t range) {
    if (maximum == 0 || range == 0) return 0;
    return int32_t(float(value) / float(maximum) * float(range));
}

namespace {

// The thumb's position is the widget's own coordinate along the track, so assigning through this
// reference moves the widget. The other coordinate is left alone.
int32_t& thumbPosition(UiCountMoveButton* m) { return m->bVertical ? m->button.widget.y : m->button.widget.x; }
int32_t origin(UiCountMoveButton* m) { return m->bVertical ? m->nOriginY : m->nOriginX; }

}  // namespace

void UiCountMoveFollowValue(UiObj* o) {
    auto* m = reinterpret_cast<UiCountMoveButton*>(o);
    UiCount* count = parentCount(o);
    if (!count) return;
    const int32_t offset = thumbPosition(m) - origin(m);
    const int32_t v = count->nValue;
    // The thumb moves only when its pixel no longer stands for the Count's value, so it does not
    // jump to the exact spot after a drag. With maximum 10 and range 100, a thumb at 47 stays
    // there while the value is 5 and goes to 60 when it becomes 6.
    if (UiCountMoveValueOfOffset(offset, count->nMax, m->nRange) != v)
        thumbPosition(m) = origin(m) + UiCountMoveOffsetOfValue(v, count->nMax, m->nRange);
}

namespace {

void drag(UiObj* o, UiCountMoveButton* m, const UiPoint* point) {
    if (!point) return;
    // The step is measured from uiGMousePoint, which must therefore still hold the previous
    // position while uiMOUSEMOVE is handled.
    const int32_t delta = m->bVertical ? point->y - uiGMousePoint.y : point->x - uiGMousePoint.x;
    int32_t offset = thumbPosition(m) - origin(m) + delta;
    // Keeps the thumb on the track: offset 95 plus a step of 10 stops at 100 when the range is
    // 100. The test against 0 comes last, so a negative range gives 0.
    if (offset > m->nRange) offset = m->nRange;
    if (offset < 0) offset = 0;
    thumbPosition(m) = origin(m) + offset;
    if (UiCount* count = parentCount(o))
        UiObjSend(o->opParent, uiCOUNTSET, UiCountMoveValueOfOffset(offset, count->nMax, m->nRange), nullptr);
}

}  // namespace

int32_t UiObjCountMoveButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || disabled(o, message)) return 0;
    auto* m = reinterpret_cast<UiCountMoveButton*>(o);
    // Has to come before the base call, which draws at the widget's x and y.
    if (message == uiRENDER) UiCountMoveFollowValue(o);
    const int32_t result = UiObjButtonProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    const UiWidget& w = m->button.widget;
    switch (message) {
    case uiCREATE:
        m->bVertical = 1;
        m->bDragging = 0;
        m->nOriginX = m->nOriginY = 0;
        m->nRange = 50;
        return 0;
    // These fields follow the Button's part, already written by the base call, and uiLOAD reads
    // them in the same order. A refused Button record returns before this part is read.
    case uiSAVE: {
        auto* s = static_cast<BaStream*>(b);
        UiStreamWrite(s, &m->bVertical, 4);
        UiStreamWrite(s, &m->nOriginX, 4);
        UiStreamWrite(s, &m->nOriginY, 4);
        UiStreamWrite(s, &m->nRange, 4);
        return 0;
    }
    case uiLOAD: {
        auto* s = static_cast<BaStream*>(b);
        UiStreamRead(s, &m->bVertical, 4);
        UiStreamRead(s, &m->nOriginX, 4);
        UiStreamRead(s, &m->nOriginY, 4);
        UiStreamRead(s, &m->nRange, 4);
        return 0;
    }
    case uiCOPY:
        // Any other kind of Button as the source still passes on its looks through the base, but
        // has no track to copy.
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSCOUNTMOVEBUTTON)) {
            auto* from = static_cast<UiCountMoveButton*>(b);
            m->bVertical = from->bVertical;
            m->nOriginX = from->nOriginX;
            m->nOriginY = from->nOriginY;
            m->nRange = from->nRange;
        }
        return 0;
    case uiISCLASS: isClassAnswer(a, b, uiCLASSCOUNTMOVEBUTTON); return 0;
    // The origin shifts by the same amount as the move, since otherwise the thumb's offset from
    // it, and with it the value, would change.
    case uiMOVE:
        if (b) {
            m->nOriginX += static_cast<UiPoint*>(b)->x;
            m->nOriginY += static_cast<UiPoint*>(b)->y;
        }
        return 0;
    case uiMOUSEMOVE:
        // bMouseOver is not required, so a drag goes on when the pointer slips off the thumb. It
        // needs both the press that began on the thumb and a left button still held.
        if (m->bDragging && w.bLeftDown) drag(o, m, static_cast<UiPoint*>(b));
        return 0;
    case uiLEFTPRESS:
        if (w.bMouseOver) m->bDragging = 1;
        return 0;
    case uiLEFTRELEASE: m->bDragging = 0; return 0;
    case uiKEYLEFT:
    case uiKEYRIGHT:
        if (w.bFocus && !m->bVertical && o->opParent)
            UiObjSend(o->opParent, message == uiKEYLEFT ? uiCOUNTDEC : uiCOUNTINC, 1, nullptr);
        return 0;
    // Down raises the value because the offset grows with y, just as Right does along x. Keys
    // across the track's direction are ignored, as are all four without focus.
    case uiKEYUP:
    case uiKEYDOWN:
        if (w.bFocus && m->bVertical && o->opParent)
            UiObjSend(o->opParent, message == uiKEYUP ? uiCOUNTDEC : uiCOUNTINC, 1, nullptr);
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        UiPropsAdd(p, "Vertical", uiPROPBOOL, &m->bVertical, 1, nullptr, 0);
        UiPropsAdd(p, "Range", uiPROPINTEGER, &m->nRange, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
