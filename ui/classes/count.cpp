// Classes "Count" (a value between 0 and a maximum), "Radio Group" (the
// selected one of its Radio But children) and "Shade" (a gradient box).
#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "ui/classes/classes.h"
#include "ui/core/props.h"

// Shared by the numbered classes for their id handling. A create takes the next id and builds the
// name from it: with the counter at 1 the object gets id 1 and "UIID_1", and the counter moves to
// 2. Without an Application the id stays as it was.
void _uiNumberedObject(UiObj* o, int32_t message, void* b) {
    if (message == uiSETAPPLICATION) {
        o->opApplication = static_cast<UiObj*>(b);
    } else if (message == uiNEWID) {
        UiObj* app = o->opApplication;
        // The procedure is compared before the cast because opApplication is a plain UiObj*, and
        // only an Application has the counter.
        if (app && app->pProc == UiObjApplicationProc) o->oiId = reinterpret_cast<UiApplication*>(app)->nNextObjectId++;
    } else if (message == uiLOAD) {
        UiObj* app = o->opApplication;
        // Steps the counter back by one, which matches the id taken at creation only while no
        // other object has been numbered in between.
        if (app && app->pProc == UiObjApplicationProc) --reinterpret_cast<UiApplication*>(app)->nNextObjectId;
    } else if (message == uiCREATE) {
        _uiNumberedObject(o, uiNEWID, nullptr);
        std::memset(o->sId, 0, sizeof o->sId);
        std::snprintf(o->sId, sizeof o->sId, "UIID_%i", o->oiId);
    }
}

// The base procedure sees each message first, and a non-zero result from it ends the handling.
// After uiDESTROY the object is not touched again.
int32_t UiObjCountProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjBaseProc(o, message, a, b);
    if (result || !o || message == uiDESTROY) return result;
    auto* c = reinterpret_cast<UiCount*>(o);
    switch (message) {
    case uiCREATE:
        _uiNumberedObject(o, uiCREATE, nullptr);
        c->nValue = 0;
        c->nMax = 10;
        return 0;
    // Only the maximum goes into the file; the value is not stored, so a loaded Count keeps the 0
    // it got at creation. The write and the read in uiLOAD must stay the same size.
    case uiSAVE: UiStreamWrite(static_cast<BaStream*>(b), &c->nMax, 4); return 0;
    case uiLOAD:
        // The file's id replaces the one taken at creation: given back, so
        // that a screen saved after loading keeps its next id.
        _uiNumberedObject(o, uiLOAD, nullptr);
        UiStreamRead(static_cast<BaStream*>(b), &c->nMax, 4);
        if (c->nMax < 0) c->nMax = 0;  // a file's negative maximum would invert the clamp
        return 0;
    case uiCOPY:
        // The class check guards the cast. The value is not copied, and may stand above the new
        // maximum until the next uiCOUNTSET.
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSCOUNT)) c->nMax = reinterpret_cast<UiCount*>(b)->nMax;
        return 0;
    case uiISCLASS:
        // Writes only the yes and leaves the flag alone otherwise, so an answer already given by
        // the base procedure survives.
        if (a == uiCLASSCOUNT && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiSETAPPLICATION:
    case uiNEWID: _uiNumberedObject(o, message, b); return 0;
    // Steps go through uiCOUNTSET so that the clamp sits in one place: 8 plus 5 asks for 13 and
    // stores 10 under a maximum of 10.
    case uiCOUNTINC: UiObjSend(o, uiCOUNTSET, int32_t(int64_t(c->nValue) + a), nullptr); return 0;
    case uiCOUNTDEC: UiObjSend(o, uiCOUNTSET, int32_t(int64_t(c->nValue) - a), nullptr); return 0;
    case uiCOUNTGET:
        if (b) *static_cast<int32_t*>(b) = c->nValue;
        return 0;
    case uiCOUNTSET: c->nValue = a < 0 ? 0 : a > c->nMax ? c->nMax : a; return 0;
    case uiCOUNTGETMAX:
        if (b) *static_cast<int32_t*>(b) = c->nMax;
        return 0;
    case uiCOUNTSETMAX:
        // Does not touch the value: with 8 stored, lowering the maximum to 3 leaves 8 until the
        // next set or step clamps it. Zero is accepted and pins later sets to 0.
        if (a >= 0) c->nMax = a;
        return 0;
    case uiGETFLAGS:
        // Or-ed in, so bits already set by the base procedure stay.
        if (b) *static_cast<uint32_t*>(b) |= 0x40;
        return 0;
    case uiGETPROPS:
        if (b) UiPropsAdd(static_cast<UiProps*>(b), "Count Max", uiPROPINTEGER, &c->nMax, 1, nullptr, 0);
        return 0;
    default: return 0;
    }
}

// The group itself holds just a selection and a count; the buttons learn their index from it and
// compare or set the selection through messages.
int32_t UiObjRadioGroupProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjBaseProc(o, message, a, b);
    if (result || !o || message == uiDESTROY) return result;
    auto* g = reinterpret_cast<UiRadioGroup*>(o);
    switch (message) {
    case uiCREATE:
        _uiNumberedObject(o, uiCREATE, nullptr);
        // With no buttons yet, 0 equals nButtons and so means none; once the first button is
        // added, the same 0 selects it.
        g->nSelection = 0;
        g->nButtons = 0;
        return 0;
    case uiADDCHILD: {
        auto* child = static_cast<UiObj*>(b);
        // Compares the exact class number, so children of other classes are linked by the base
        // procedure but get no index.
        if (child && child->nClass == uiCLASSRADIOBUT) {
            // Sent before the increment, so indices start at 0 and nButtons is the next free one.
            UiObjSend(child, uiSETBUTTONINDEX, g->nButtons, nullptr);
            ++g->nButtons;
        }
        return 0;
    }
    case uiLOAD: _uiNumberedObject(o, uiLOAD, nullptr); return 0;
    case uiCOPY:
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSRADIOGROUP)) {
            g->nSelection = reinterpret_cast<UiRadioGroup*>(b)->nSelection;
            g->nButtons = reinterpret_cast<UiRadioGroup*>(b)->nButtons;
        }
        return 0;
    case uiISCLASS:
        if (a == uiCLASSRADIOGROUP && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiSETAPPLICATION:
    case uiNEWID: _uiNumberedObject(o, message, b); return 0;
    case uiRADIOGETSELECTION:
        if (b) *static_cast<int32_t*>(b) = g->nSelection;
        return 0;
    // The upper bound is the count itself, not the last index, because that value stands for none.
    // With three buttons, 4 becomes 3 (none) and -1 becomes 0 (the first).
    case uiRADIOSETSELECTION: g->nSelection = a < 0 ? 0 : a > g->nButtons ? g->nButtons : a; return 0;
    case uiGETFLAGS:
        if (b) *static_cast<uint32_t*>(b) |= 0x40;
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (p) UiPropsAdd(p, "Num Buttons", uiPROPINTEGER, &g->nButtons, 0, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}

namespace {

// One buffer for all shades, refilled on each render and drawn at once, so nothing may rely on its
// contents between calls.
BaScreenVertex gShadeVertices[16];
// Two triangles for each of the nine cells of a 4 by 4 vertex grid, 9 * 2 * 3 = 54 indices, with
// vertices numbered row * 4 + column. In the four corner cells the diagonal joins the outer corner
// to the centre (0-5, 3-6, 12-9, 15-10), so the gradient is alike at each corner; keep that when
// editing.
const uint16_t kShadeIndices[54] = {0, 5, 4,  0, 1, 5,   1, 6, 5,   1, 2, 6,    2, 3, 6,    3, 7, 6,
                                    4, 9, 8,  4, 5, 9,   5, 10, 9,  5, 6, 10,   6, 11, 10,  6, 7, 11,
                                    8, 9, 12, 9, 13, 12, 9, 14, 13, 9, 10, 14, 10, 15, 14, 10, 11, 15};

// Each channel keeps only its low byte, so 256 becomes 0 instead of 255. The default centre
// colour, alpha 50 and 200, 100, 100, packs to 0x32C86464.
uint32_t argb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return uint32_t(a & 0xff) << 24 | uint32_t(r & 0xff) << 16 | uint32_t(g & 0xff) << 8 | uint32_t(b & 0xff);
}

void renderShade(UiShade* s) {
    UiRect r{0, 0, 0, 0};
    UiObjSend(&s->widget.header, uiGETMOUSEAREA, 0, &r);
    const int32_t sx = s->widget.x + r.x, sy = s->widget.y + r.y;
    // The outer grid lines follow the mouse area and the inner ones are set in by the border
    // widths. An area at x 100, 200 wide with borders of 20, gives 100, 120, 280, 300.
    const float xs[4] = {float(sx), float(sx + s->nLeftWidth), float(sx + r.w - s->nRightWidth), float(sx + r.w)};
    const float ys[4] = {float(sy), float(sy + s->nTopHeight), float(sy + r.h - s->nBottomHeight), float(sy + r.h)};
    const uint32_t centre = argb(s->nCentreAlpha, s->nCentreRed, s->nCentreGreen, s->nCentreBlue);
    const uint32_t edge = argb(s->nEdgeAlpha, s->nEdgeRed, s->nEdgeGreen, s->nEdgeBlue);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            BaScreenVertex& v = gShadeVertices[row * 4 + col];
            v.x = xs[col];
            v.y = ys[row];
            v.z = 1.0f;
            v.rhw = 1.0f;
            // Only the four inner vertices take the centre colour, so the middle cell is flat and
            // the blend to the edge colour happens across the borders.
            v.colour = (row == 1 || row == 2) && (col == 1 || col == 2) ? centre : edge;
            v.u = v.v = 0.5f;
        }
    BaDevice* device = BaDeviceGetBlock();
    BaSceneBegin();
    const int32_t states[5] = {baRENDERSTATEZENABLE, baRENDERSTATEZWRITEENABLE, baRENDERSTATETEXTURERASTER,
                               baRENDERSTATEVERTEXALPHA, baRENDERSTATESHADEMODE};
    // Paired by position with the states above; both arrays and the loops' 5 must change together.
    const intptr_t values[5] = {0, 0, 0, 1, 2};
    intptr_t saved[5] = {0, 0, 0, 0, 0};
    // The old values are all read before the first is changed, then put back after the draw, so
    // that what is rendered next does not inherit the shade's settings.
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateGet) device->RenderStateGet(states[i], &saved[i]);
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], values[i]);
    if (device->DrawIndexedPrimitive)
        device->DrawIndexedPrimitive(baPRIMITIVETRIANGLELIST, gShadeVertices, 16, kShadeIndices, 54);
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], saved[i]);
    BaSceneEnd();
}

}  // namespace

int32_t UiObjShadeProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* s = reinterpret_cast<UiShade*>(o);
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    // The Widget procedure holds the gate; a disabled shade only answers
    // what passes it.
    if (!s->widget.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    // The record's order, used by both uiSAVE and uiLOAD: twelve 4-byte values, 48 bytes. It
    // differs from the struct, which pairs centre with edge and left with right, so reordering
    // this list changes the file format.
    int32_t* fileOrder[12] = {&s->nCentreRed, &s->nCentreGreen, &s->nCentreBlue, &s->nCentreAlpha,
                              &s->nEdgeRed,   &s->nEdgeGreen,   &s->nEdgeBlue,   &s->nEdgeAlpha,
                              &s->nLeftWidth, &s->nTopHeight,   &s->nRightWidth, &s->nBottomHeight};
    switch (message) {
    case uiCREATE:
        s->nCentreRed = 200, s->nCentreGreen = 100, s->nCentreBlue = 100, s->nCentreAlpha = 50;
        s->nEdgeRed = 100, s->nEdgeGreen = 100, s->nEdgeBlue = 200, s->nEdgeAlpha = 200;
        s->nLeftWidth = s->nRightWidth = s->nTopHeight = s->nBottomHeight = 15;
        return 0;
    case uiSAVE:
        for (int32_t* v : fileOrder) UiStreamWrite(static_cast<BaStream*>(b), v, 4);
        return 0;
    case uiLOAD:
        for (int32_t* v : fileOrder) UiStreamRead(static_cast<BaStream*>(b), v, 4);
        return 0;
    case uiCOPY: {
        auto* source = static_cast<UiObj*>(b);
        if (!UiObjIsClass(source, uiCLASSSHADE)) return 0;
        auto* from = reinterpret_cast<UiShade*>(source);
        // Copies all twelve values in one block, which relies on them being adjacent int32_t
        // members from nCentreRed to nBottomHeight. A field put between them would shift the copy.
        std::memcpy(&s->nCentreRed, &from->nCentreRed, 12 * sizeof(int32_t));
        return 0;
    }
    case uiISCLASS:
        if (a == uiCLASSSHADE && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiRENDER: renderShade(s); return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        const struct {
            const char* name;
            int32_t* value;
        } props[12] = {{"Centre Red", &s->nCentreRed},   {"Centre Green", &s->nCentreGreen},
                       {"Centre Blue", &s->nCentreBlue}, {"Centre Alpha", &s->nCentreAlpha},
                       {"Edge Red", &s->nEdgeRed},       {"Edge Green", &s->nEdgeGreen},
                       {"Edge Blue", &s->nEdgeBlue},     {"Edge Alpha", &s->nEdgeAlpha},
                       {"Left Width", &s->nLeftWidth},   {"Right Width", &s->nRightWidth},
                       {"Top Height", &s->nTopHeight},   {"Bottom Height", &s->nBottomHeight}};
        for (const auto& prop : props) UiPropsAdd(p, prop.name, uiPROPINTEGER, prop.value, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
