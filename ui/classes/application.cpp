// Class "Application": the root of one screen.
#include <cstdio>
#include <cstring>

#include "ui/classes/classes.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/media/media.h"

// Handles the messages sent to the root object of a screen and keeps track of which object is
// under the mouse and which has the focus. When no child holds one of these, the pointer names the
// application itself. Mouse moves and button presses work alike: the pointer is reset to the
// application, the children get the message and may claim it, and the old and new holders are told
// if it changed. Tab and hot character messages find a widget by asking the children, then go
// through uiSETFOCUS. The shared mouse point follows the moves and places the cursor.
UiPoint uiGMousePoint = {0, 0};

namespace {

UiApplication* asApp(UiObj* o) { return reinterpret_cast<UiApplication*>(o); }

// Base's destroy tells the application to forget an object it points at.
void forget(UiObj* application, UiObj* object) {
    // Comparing the procedure proves that the object really is an application before it is cast.
    // The dying object gets no leave or focus-off message.
    if (!application || application == object || application->pProc != UiObjApplicationProc) return;
    UiApplication* app = asApp(application);
    if (app->opMouseOver == object) app->opMouseOver = application;
    if (app->opFocus == object) app->opFocus = application;
}

UiObj* findTab(UiObj* o, int32_t tab) {
    UiObj* found = nullptr;
    UiObjSendToChildren(o, uiFINDTABNUM, tab, &found);
    return found;
}

// Gives 0 when the application itself has the focus, so that the next tab is 1.
int32_t currentTab(UiApplication* app) {
    int32_t tab = 0;
    if (app->opFocus && app->opFocus != &app->header) UiObjSend(app->opFocus, uiGETTABNUM, 0, &tab);
    return tab;
}

void setFocus(UiApplication* app, UiObj* widget) {
    if (!UiObjIsClass(widget, uiCLASSWIDGET)) return;
    UiRect area{-1, -1, -1, -1};
    UiObjSend(widget, uiGETMOUSEAREA, 0, &area);
    const UiWidget* w = reinterpret_cast<const UiWidget*>(widget);
    // The mouse area is relative to its widget. A widget at x = 100 with an area at 10, 40 wide,
    // has its centre at 130.
    area.x += w->x;
    area.y += w->y;
    UiPoint centre{area.x + area.w / 2, area.y + area.h / 2};
    // Sent as an ordinary mouse move, so the hovered object and uiGMousePoint follow a focus
    // change made from the keyboard.
    UiObjSend(&app->header, uiMOUSEMOVE, 0, &centre);
    if (app->opFocus) UiObjSend(app->opFocus, uiFOCUSOFF, 0, nullptr);
    app->opFocus = widget;
    UiObjSend(widget, uiFOCUSON, 0, nullptr);
}

void mouseMove(UiApplication* app, int32_t a, void* b) {
    UiObj* self = &app->header;
    UiObj* old = app->opMouseOver;
    app->opMouseOver = self;
    UiObjSendToChildren(self, uiMOUSEMOVE, a, b);
    if (app->opMouseOver != old) {
        if (old) UiObjSend(old, uiMOUSELEAVE, a, b);
        UiObjSend(app->opMouseOver, uiMOUSEENTER, a, b);
    }
    // Stored last, so during the move the children still find the previous point here. A move
    // without a point leaves it alone.
    if (b) uiGMousePoint = *static_cast<UiPoint*>(b);
}

// A press that no child claims leaves the focus with the application; a press on the object that
// already has it sends neither focus message.
void press(UiApplication* app, int32_t message, int32_t a, void* b) {
    UiObj* self = &app->header;
    UiObj* old = app->opFocus;
    app->opFocus = self;
    UiObjSendToChildren(self, message, a, b);
    if (app->opFocus != old) {
        if (old) UiObjSend(old, uiFOCUSOFF, 0, nullptr);
        UiObjSend(app->opFocus, uiFOCUSON, 0, nullptr);
    }
}

void renderCursor(UiApplication* app) {
    int32_t index = app->nCursor;
    // A hovered widget's cursor replaces the application's even when it is 0 or -1, and then no
    // cursor is drawn.
    if (app->opMouseOver && app->opMouseOver != &app->header && UiObjIsClass(app->opMouseOver, uiCLASSWIDGET))
        index = reinterpret_cast<UiWidget*>(app->opMouseOver)->nCursor;
    if (index == 0 || index == -1) return;
    auto* cursor = static_cast<UiCursor*>(RrResRegGetResourcePtr(uiGCursorRegister, index));
    if (cursor) UiCursorRender(cursor, uiGMousePoint.x, uiGMousePoint.y, 0);
}

}  // namespace

// The answer starts at 0 and class procedures only ever set it to 1, so an object or class that
// does not respond counts as no. Null is no as well.
int UiObjIsClass(UiObj* object, int32_t classIndex) {
    if (!object) return 0;
    int32_t answer = 0;
    UiObjSend(object, uiISCLASS, classIndex, &answer);
    return answer ? 1 : 0;
}

int32_t UiObjApplicationProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjBaseProc(o, message, a, b);
    // After uiDESTROY the object must not be touched again, so this return comes before any use of
    // its fields.
    if (result || !o || message == uiDESTROY) return result;
    UiApplication* app = asApp(o);
    switch (message) {
    case uiCREATE:
        _uiGApplicationForget = forget;
        std::memset(o->sId, 0, sizeof o->sId);
        std::snprintf(o->sId, sizeof o->sId, "%s", "APPLICATION_OBJECT");
        app->nNextObjectId = 1;
        app->nMaxTabNum = 0;
        app->opMouseOver = app->opFocus = o;
        app->nCursor = ResourceGetIndexFromName(uiGCursorRegister, "default");
        return 0;
    case uiDUMP:
        std::printf("    nNextObjectId=%i\n", app->nNextObjectId);
        return 0;
    case uiSAVE: {
        auto* s = static_cast<BaStream*>(b);
        UiStreamWrite(s, &app->nNextObjectId, 4);
        UiStreamWrite(s, &app->nMaxTabNum, 4);
        // From version 109 the cursor is stored by name, which does not depend on its index in the
        // register. uiLOAD has to make the same test and read in the same order.
        if (uiGFileVersion >= 109)
            RrResRegWriteResourceName(uiGCursorRegister, app->nCursor, s);
        else
            UiStreamWrite(s, &app->nCursor, 4);
        return 0;
    }
    case uiLOAD: {
        auto* s = static_cast<BaStream*>(b);
        UiStreamRead(s, &app->nNextObjectId, 4);
        UiStreamRead(s, &app->nMaxTabNum, 4);
        if (uiGFileVersion >= 109)
            app->nCursor = RrResRegReadResourceName(uiGCursorRegister, s);
        else
            UiStreamRead(s, &app->nCursor, 4);
        return 0;
    }
    case uiCOPY: {
        auto* source = static_cast<UiObj*>(b);
        // The hover and focus pointers are not copied, since they refer to objects on the source's
        // screen.
        if (!source || source->nClass != uiCLASSAPPLICATION) return 0;
        app->nNextObjectId = asApp(source)->nNextObjectId;
        app->nMaxTabNum = asApp(source)->nMaxTabNum;
        app->nCursor = asApp(source)->nCursor;
        return 0;
    }
    case uiISCLASS:
        if (a == uiCLASSAPPLICATION && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiRENUMBER:
        // The children learn their application before they are asked for new ids, and the counter
        // restarts in between.
        UiObjSendToChildren(o, uiSETAPPLICATION, 0, o);
        app->nNextObjectId = 1;
        UiObjSendToChildren(o, uiNEWID, 0, nullptr);
        return 0;
    case uiHOTCHAR: {
        UiObj* found = nullptr;
        UiObjSendToChildren(o, uiFINDHOTCHAR, a, &found);
        if (found) UiObjSend(o, uiSETFOCUS, 0, found);
        return 0;
    }
    case uiFOCUSNEXT: {
        const int32_t tab = currentTab(app);
        UiObj* found = findTab(o, tab + 1);
        // Past the last tab the search starts again at 1: with three tabs, tab 3 looks for 4,
        // finds nothing and takes 1.
        if (!found) found = findTab(o, 1);
        if (found) UiObjSend(o, uiSETFOCUS, 0, found);
        return 0;
    }
    case uiFOCUSPREV: {
        int32_t tab = currentTab(app) - 1;
        // From tab 1, or with no focus, the number falls below 1 and the children replace it with
        // their highest tab.
        if (tab < 1) UiObjSendToChildren(o, uiGETMAXTABNUM, 0, &tab);
        UiObj* found = findTab(o, tab);
        if (found) UiObjSend(o, uiSETFOCUS, 0, found);
        return 0;
    }
    case uiSETFOCUS:
        setFocus(app, static_cast<UiObj*>(b));
        return 0;
    case uiRENDERCURSOR:
        renderCursor(app);
        return 0;
    case uiMOUSEMOVE:
        mouseMove(app, a, b);
        return 0;
    case uiLEFTBUTTONDOWN:
    case uiRIGHTBUTTONDOWN:
        press(app, message, a, b);
        return 0;
    case uiGETFLAGS:
        if (b) *static_cast<uint32_t*>(b) &= ~uint32_t(0x100 | 0x200 | 0x800);
        return 0;
    case uiGETPROPS:
        if (b)
            UiPropsAdd(static_cast<UiProps*>(b), "Cursor", uiPROPLIST, &app->nCursor, 1, UiCursorGetNameList(), 0);
        return 0;
    default:
        return 0;
    }
}
