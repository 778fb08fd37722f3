// Class "Widget": position, mouse area, hover, focus and button flags, tab
// number and hot character, the enabled gate.
#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "ui/classes/classes.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/media/media.h"

namespace {

UiWidget* asWidget(UiObj* o) { return reinterpret_cast<UiWidget*>(o); }

// Gives null unless the object has an application that is really run by UiObjApplicationProc,
// which makes the cast valid. Callers must expect null.
UiApplication* appOf(UiObj* o) {
    UiObj* app = o->opApplication;
    if (!app || app->pProc != UiObjApplicationProc) return nullptr;
    return reinterpret_cast<UiApplication*>(app);
}

// The messages a disabled widget still answers.
bool passesGate(int32_t message) {
    // uiENABLE has to be here, or a disabled widget could never be enabled again; uiSAVE, so that
    // a disabled widget still writes its record.
    return message == uiCREATE || message == uiDESTROY || message == uiFINDID || message == uiISCLASS ||
           message == uiENABLE || message == uiSAVE;
}

void renderMouseArea(UiObj* o) {
    UiRect r{0, 0, 0, 0};
    // A result other than 0 means the widget has no area, and nothing is drawn.
    if (UiObjSend(o, uiGETMOUSEAREA, 0, &r)) return;
    UiWidget* w = asWidget(o);
    r.x += w->x;
    r.y += w->y;
    auto* raster = static_cast<BaRaster*>(
        RrResRegGetResourcePtr(uiGRasterRegister, w->bMouseOver ? uiGCornerRaster1 : uiGCornerRaster2));
    if (!raster) return;
    // The marks sit one pixel outside the top and left edges. For an area at 10, 20 of size 50 by
    // 50, x is 9 or 59 and y is 19 or 69.
    const UiPoint corners[4] = {
        {r.x - 1, r.y + r.h - 1}, {r.x + r.w - 1, r.y - 1}, {r.x - 1, r.y - 1}, {r.x + r.w - 1, r.y + r.h - 1}};
    for (const UiPoint& c : corners) {
        UiPoint p = c;
        BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &p, 0);
    }
}

// Moves the widget so that one edge of its mouse area lies on the coordinate: side 0 left, 1
// right, 2 top, 3 bottom. With x 10, area x 5 and width 50, the right edge is at 65; a coordinate
// of 100 gives a move of 35. Another side gives a move of zero.
void align(UiObj* o, int32_t side, const int32_t* coordinate) {
    if (!coordinate) return;
    UiRect r{0, 0, 0, 0};
    UiObjSend(o, uiGETMOUSEAREA, 0, &r);
    const UiWidget* w = asWidget(o);
    UiPoint d{0, 0};
    switch (side) {
    case 0: d.x = *coordinate - w->x - r.x; break;
    case 1: d.x = *coordinate - w->x - r.w - r.x; break;
    case 2: d.y = *coordinate - w->y - r.y; break;
    case 3: d.y = *coordinate - w->y - r.h - r.y; break;
    default: break;
    }
    // Sent down the tree so that the children move by the same distance and keep their place
    // relative to the widget.
    UiObjSendTree(o, uiMOVE, 0, &d);
}

// The flag is the widget's own left or right button field. While it is set, further downs are
// ignored, so one press gives one notification. The focus is requested after that, and only with
// the mouse over the widget.
void press(UiObj* o, int32_t& flag, int32_t notification) {
    if (flag) return;
    flag = 1;
    UiObjSend(o, notification, 0, nullptr);
    UiApplication* app = appOf(o);
    if (asWidget(o)->bMouseOver && app) app->opFocus = o;
}

void release(UiObj* o, int32_t& flag, int32_t notification) {
    // An up without a down seen by this widget, as when the button went down elsewhere, notifies
    // nobody.
    if (!flag) return;
    flag = 0;
    UiObjSend(o, notification, 0, nullptr);
}

void readCursor(UiWidget* w, BaStream* s) {
    // From version 110 on the file holds the cursor's name, earlier its bare index. The test must
    // match the one in uiSAVE, or the stream falls out of step.
    if (uiGFileVersion >= 110)
        w->nCursor = RrResRegReadResourceName(uiGCursorRegister, s);
    else
        UiStreamRead(s, &w->nCursor, 4);
}

}  // namespace

int32_t UiObjWidgetProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    UiWidget* w = asWidget(o);
    // uiCREATE passes whatever bEnabled holds, since the field has no set value before creation.
    // Messages stopped here do not reach the base class either.
    if (!w->bEnabled && message != uiCREATE && !passesGate(message)) return 0;
    const int32_t result = UiObjBaseProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    switch (message) {
    case uiCREATE:
        w->bEnabled = 1;  // before the id is taken: the gate passes uiNEWID only then
        // Must come before the name below, which is built from the number it hands out, such as
        // UIID_12.
        UiObjSend(o, uiNEWID, 0, nullptr);
        std::memset(o->sId, 0, sizeof o->sId);
        std::snprintf(o->sId, sizeof o->sId, "UIID_%i", o->oiId);
        w->x = w->y = 0;
        w->nMouseX = w->nMouseY = 0;
        w->nMouseW = w->nMouseH = 50;
        w->nCursor = ResourceGetIndexFromName(uiGCursorRegister, "default");
        w->bMouseOver = w->bFocus = w->bLeftDown = w->bRightDown = 0;
        w->cHotChar = ' ';
        w->nTabNum = 0;
        w->bEnabled = 1;
        return 0;
    case uiSAVE: {
        auto* s = static_cast<BaStream*>(b);
        // The order and sizes here are the file format and must match uiLOAD: 29 bytes, with the
        // hot character taking a single one, and then the cursor.
        UiStreamWrite(s, &w->x, 4);
        UiStreamWrite(s, &w->y, 4);
        UiStreamWrite(s, &w->nMouseX, 4);
        UiStreamWrite(s, &w->nMouseY, 4);
        UiStreamWrite(s, &w->nMouseW, 4);
        UiStreamWrite(s, &w->nMouseH, 4);
        UiStreamWrite(s, &w->cHotChar, 1);
        UiStreamWrite(s, &w->nTabNum, 4);
        if (uiGFileVersion >= 110)
            RrResRegWriteResourceName(uiGCursorRegister, w->nCursor, s);
        else
            UiStreamWrite(s, &w->nCursor, 4);
        return 0;
    }
    case uiLOAD: {
        // Creation took an id and moved the counter on; this moves it back by one, so creating and
        // then loading a widget leaves the counter where it was.
        if (UiApplication* app = appOf(o)) --app->nNextObjectId;
        auto* s = static_cast<BaStream*>(b);
        UiStreamRead(s, &w->x, 4);
        UiStreamRead(s, &w->y, 4);
        UiStreamRead(s, &w->nMouseX, 4);
        UiStreamRead(s, &w->nMouseY, 4);
        UiStreamRead(s, &w->nMouseW, 4);
        UiStreamRead(s, &w->nMouseH, 4);
        UiStreamRead(s, &w->cHotChar, 1);
        UiStreamRead(s, &w->nTabNum, 4);
        readCursor(w, s);
        return 0;
    }
    case uiCOPY: {
        auto* source = static_cast<UiObj*>(b);
        // A source of another class has none of these fields to read. The enabled, hover, focus
        // and button flags are not copied and stay the target's own.
        if (!UiObjIsClass(source, uiCLASSWIDGET)) return 0;
        const UiWidget* from = asWidget(source);
        w->x = from->x;
        w->y = from->y;
        w->nMouseX = from->nMouseX;
        w->nMouseY = from->nMouseY;
        w->nMouseW = from->nMouseW;
        w->nMouseH = from->nMouseH;
        w->cHotChar = from->cHotChar;
        w->nTabNum = from->nTabNum;
        w->nCursor = from->nCursor;
        return 0;
    }
    case uiISCLASS:
        if (a == uiCLASSWIDGET && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiRENDER:
        // Goes out as a message, so a class built on Widget can answer it in its own way.
        if (!uiGHideMouseAreas) UiObjSend(o, uiRENDERMOUSEAREA, a, b);
        return 0;
    case uiRENDERMOUSEAREA:
        renderMouseArea(o);
        return 0;
    case uiGETMOUSEAREA:
        // The area is relative to the widget's position; users of it add x and y themselves.
        if (b) *static_cast<UiRect*>(b) = UiRect{w->nMouseX, w->nMouseY, w->nMouseW, w->nMouseH};
        return 0;
    case uiMOVE:
        if (b) {
            w->x += static_cast<UiPoint*>(b)->x;
            w->y += static_cast<UiPoint*>(b)->y;
        }
        return 0;
    case uiMOUSEMOVE: {
        if (!b) return 0;
        const UiPoint p = *static_cast<UiPoint*>(b);
        UiRect r{0, 0, 0, 0};
        if (UiObjSend(o, uiGETMOUSEAREA, 0, &r)) return 0;  // no area: no hit
        r.x += w->x;
        r.y += w->y;
        // Both edges count as inside: x 10 with width 50 is hit from 10 to 60. Where widgets
        // overlap, the last one to get the message stays in opMouseOver.
        if (p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h)
            if (UiApplication* app = appOf(o)) app->opMouseOver = o;
        return 0;
    }
    case uiLEFTBUTTONUP: release(o, w->bLeftDown, uiLEFTRELEASE); return 0;
    case uiLEFTBUTTONDOWN: press(o, w->bLeftDown, uiLEFTPRESS); return 0;
    case uiRIGHTBUTTONUP: release(o, w->bRightDown, uiRIGHTRELEASE); return 0;
    case uiRIGHTBUTTONDOWN: press(o, w->bRightDown, uiRIGHTPRESS); return 0;
    case uiMOUSEENTER: w->bMouseOver = 1; return 0;
    case uiMOUSELEAVE: w->bMouseOver = 0; return 0;
    case uiFOCUSON: w->bFocus = 1; return 0;
    case uiFOCUSOFF: w->bFocus = 0; return 0;
    case uiGETTABNUM:
        if (b) *static_cast<int32_t*>(b) = w->nTabNum;
        return 0;
    case uiGETMAXTABNUM:
        // Raises the caller's number and never lowers it, so one variable sent round the widgets
        // ends at the highest: holding 3, it becomes 5 at tab 5 and stays 5 at tab 2.
        if (b && w->nTabNum > *static_cast<int32_t*>(b)) *static_cast<int32_t*>(b) = w->nTabNum;
        return 0;
    case uiFINDTABNUM:
        // Writes only on a match, so the caller must set the pointer beforehand to recognise a
        // miss. With duplicate numbers the last widget asked wins.
        if (b && w->nTabNum == a) *static_cast<UiObj**>(b) = o;
        return 0;
    case uiFINDHOTCHAR:
        if (b && w->cHotChar == char(a)) *static_cast<UiObj**>(b) = o;
        return 0;
    case uiCLICK:
        // Takes the same path as a real button, with flag and notifications. If the button is
        // already down, the first message does nothing and the second releases it.
        UiObjSend(o, uiLEFTBUTTONDOWN, 0, nullptr);
        UiObjSend(o, uiLEFTBUTTONUP, 0, nullptr);
        return 0;
    case uiENABLE: w->bEnabled = a; return 0;
    case uiSETAPPLICATION: o->opApplication = static_cast<UiObj*>(b); return 0;
    case uiNEWID:
        // The widget takes the current number and leaves the next one for its successor. Without
        // an application its id stays as it was.
        if (UiApplication* app = appOf(o)) o->oiId = app->nNextObjectId++;
        return 0;
    case uiGROWMOUSEAREA:
        if (b) {
            w->nMouseW += static_cast<UiPoint*>(b)->x;
            w->nMouseH += static_cast<UiPoint*>(b)->y;
            // Growth may be negative; a width of 50 grown by -60 stops at 0, so the hit test does
            // not get a reversed area.
            if (w->nMouseW < 0) w->nMouseW = 0;
            if (w->nMouseH < 0) w->nMouseH = 0;
        }
        return 0;
    case uiSETMOUSEAREASIZE:
        if (b) {
            w->nMouseW = static_cast<UiPoint*>(b)->x < 0 ? 0 : static_cast<UiPoint*>(b)->x;
            w->nMouseH = static_cast<UiPoint*>(b)->y < 0 ? 0 : static_cast<UiPoint*>(b)->y;
        }
        return 0;
    case uiALIGN: align(o, a, static_cast<int32_t*>(b)); return 0;
    case uiGETFLAGS:
        // Added to the flags already there, so what other classes have set is kept.
        if (b) *static_cast<uint32_t*>(b) |= 0x40 | 0x4 | 0x8 | 0x10;
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        // Each entry is given the address of the widget's field, not a copy of its value.
        UiPropsAdd(p, "X", uiPROPINTEGER, &w->x, 1, nullptr, 0);
        UiPropsAdd(p, "Y", uiPROPINTEGER, &w->y, 1, nullptr, 0);
        UiPropsAdd(p, "Mouse X", uiPROPINTEGER, &w->nMouseX, 1, nullptr, 0);
        UiPropsAdd(p, "Mouse Y", uiPROPINTEGER, &w->nMouseY, 1, nullptr, 0);
        UiPropsAdd(p, "Mouse W", uiPROPINTEGER, &w->nMouseW, 1, nullptr, 0);
        UiPropsAdd(p, "Mouse H", uiPROPINTEGER, &w->nMouseH, 1, nullptr, 0);
        UiPropsAdd(p, "Hot Char", uiPROPCHARACTER, &w->cHotChar, 1, nullptr, 0);
        UiPropsAdd(p, "Tab Num", uiPROPINTEGER, &w->nTabNum, 1, nullptr, 0);
        UiPropsAdd(p, "Cursor", uiPROPLIST, &w->nCursor, 1, UiCursorGetNameList(), 0);
        return 0;
    }
    default:
        return 0;
    }
}
