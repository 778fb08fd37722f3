// Class "Count 3D Bar".
#include "ui/classes/bars.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "ui/classes/buttons.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"

namespace {

// Draws a count's value as a bar in two ways. The first class stacks shaded three-sided blocks,
// one for each unit of its parent count, and sends them to the device as coloured quads through
// one shared vertex array. The second joins two pictures at a thumb that follows the value, one up
// to the thumb and another beyond it. Each procedure passes messages on to the class it builds on
// and adds its own answers.
BaScreenVertex gBarVertices[4];
// Two triangles that share the diagonal from corner 0 to corner 2, so the four points must be
// given in order round the quad.
const uint16_t kFaceIndices[6] = {0, 2, 1, 2, 0, 3};

float clamp01(float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; }

// Packs alpha, red, green and blue from the top byte down; the light f scales the colours but not
// alpha. Red 196 at f = 0.5 gives 98. The masks wrap instead of clamping, so f must stay within 0
// to 1 and the colours within 0 to 255.
uint32_t shaded(const UiCount3DBar* bar, int k, float f) {
    return uint32_t(bar->nAlpha[k] & 0xff) << 24 | uint32_t(BaFloatToInt(float(bar->nRed[k]) * f) & 0xff) << 16 |
           uint32_t(BaFloatToInt(float(bar->nGreen[k]) * f) & 0xff) << 8 |
           uint32_t(BaFloatToInt(float(bar->nBlue[k]) * f) & 0xff);
}

// Sets only position and colour; UiObjCount3DBarDraw must have filled in the other vertex fields.
// The next face overwrites the array, so each one is drawn at once.
void face(const UiCount3DBar* bar, int colour, const float (&points)[4][2], const float (&light)[4]) {
    for (int i = 0; i < 4; ++i) {
        gBarVertices[i].x = points[i][0];
        gBarVertices[i].y = points[i][1];
        gBarVertices[i].colour = shaded(bar, colour, light[i]);
    }
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->DrawIndexedPrimitive)
        device->DrawIndexedPrimitive(baPRIMITIVETRIANGLELIST, gBarVertices, 4, kFaceIndices, 6);
}

void render(UiCount3DBar* bar) {
    UiObj* parent = bar->widget.header.opParent;
    int32_t isCount = 0;
    if (!parent) return;
    UiObjSend(parent, uiISCLASS, uiCLASSCOUNT, &isCount);
    if (!isCount) return;
    const auto* count = reinterpret_cast<UiCount*>(parent);
    const int32_t m = count->nMax;
    if (m < 1) return;  // no blocks to divide the height into
    // The value is held within 0 to m, so the loops below cannot draw more blocks than the height
    // was divided for.
    const int32_t v = count->nValue < 0 ? 0 : count->nValue > m ? m : count->nValue;
    if (v == 0) return;
    BaDevice* device = BaDeviceGetBlock();
    if (!device) return;
    const int32_t states[5] = {baRENDERSTATEZENABLE, baRENDERSTATEZWRITEENABLE, baRENDERSTATETEXTURERASTER,
                               baRENDERSTATEVERTEXALPHA, baRENDERSTATESHADEMODE};
    const intptr_t values[5] = {0, 0, 0, 1, 2};
    intptr_t saved[5] = {0, 0, 0, 0, 0};
    // The states are saved before the first one changes and put back after the last block, so what
    // is drawn later sees no difference.
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateGet) device->RenderStateGet(states[i], &saved[i]);
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], values[i]);
    const UiWidget& w = bar->widget;
    // The height left for one block's upright sides once both slants and the gaps are taken off. A
    // height of 240 with slants of 20 and 20, gap 5 and five blocks gives (240 - 40 - 20) / 5 =
    // 36. The sum is done in 64 bits so that a large count cannot overflow it.
    const int64_t h = (int64_t(w.nMouseH) - bar->nLeftY - bar->nRightY - int64_t(m - 1) * bar->nGapY) / m;
    const float range = bar->fMaxShadeFraction - bar->fMinShadeFraction;
    auto draw = [&](int32_t k, int32_t highest) {
        // k counts places from the top and i counts blocks from the bottom. With five blocks and
        // shades 0.5 to 1.0, the lowest runs from 0.5 to 0.6 and the highest from 0.9 to 1.0. Each
        // block starts at the shade where the one below ends.
        const int32_t i = m - k;
        const float top = bar->fMinShadeFraction + float(i) * range / float(m);
        const float bottom = bar->fMinShadeFraction + float(i - 1) * range / float(m);
        UiObjCount3DBarDraw(bar, w.x + w.nMouseX, int32_t(w.y + w.nMouseY + (bar->nGapY + h) * k), w.nMouseW,
                            int32_t(bar->nLeftY + bar->nRightY + h), top, bottom, highest);
    };
    // Blocks overlap by their slants and the depth test is off, so they are painted from the
    // bottom up. For m = 5 and v = 3 the loop draws places 4 and 3, and place 2 follows as the
    // highest.
    for (int32_t k = m - 1; k >= m - v + 1; --k) draw(k, 0);
    draw(m - v, 1);
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], saved[i]);
}

// Takes i from 0 to 18. For example, i = 5 is nGreen[1], since 5 % 4 picks green and 5 / 4 picks
// colour 1. Saving and loading both walk this order, so changing it changes the file format.
int32_t* intFields(UiCount3DBar* bar, int i) {
    // The file order: per colour red, green, blue, alpha; then the gap and slants.
    if (i < 16) {
        int32_t* colour[4] = {bar->nRed, bar->nGreen, bar->nBlue, bar->nAlpha};
        return &colour[i % 4][i / 4];
    }
    int32_t* rest[3] = {&bar->nGapY, &bar->nLeftY, &bar->nRightY};
    return rest[i - 16];
}

}  // namespace

void UiObjCount3DBarDraw(UiCount3DBar* bar, int32_t x, int32_t y, int32_t width, int32_t height, float top,
                         float bottom, int32_t highest) {
    if (!bar) return;
    BaSceneBegin();
    for (auto& v : gBarVertices) {
        v.z = 1.0f;
        v.rhw = 1.0f;
        v.u = v.v = 0.5f;
    }
    // The x of the front edge, where the left and right sides meet. At width 100, height 76,
    // fraction 0.5 and slants of 20, that edge runs from (50, 40) to (50, 76), and the top face
    // has its corners at (0, 20), (50, 40), (100, 20) and (50, 0).
    const float lw = float(BaFloatToInt(float(width) * bar->fLeftFraction));
    const float fx = float(x), fy = float(y), fw = float(width), bottomY = float(y + height);
    const float ly = float(bar->nLeftY), ry = float(bar->nRightY);
    const float a = clamp01(top), b = clamp01(bottom);
    face(bar, 0, {{fx, bottomY - ly}, {fx + lw, bottomY}, {fx + lw, fy + ly + ry}, {fx, fy + ry}}, {b, b, a, a});
    face(bar, 1, {{fx + lw, bottomY}, {fx + fw, bottomY - ry}, {fx + fw, fy + ly}, {fx + lw, fy + ly + ry}},
         {b, b, a, a});
    // The top face is evenly lit with the block's upper shade. Colour 3 marks the highest block,
    // colour 2 the tops of those below.
    face(bar, highest ? 3 : 2, {{fx, fy + ry}, {fx + lw, fy + ly + ry}, {fx + fw, fy + ly}, {fx + fw - lw, fy}},
         {a, a, a, a});
    BaSceneEnd();
}

int32_t UiObjCount3DBarProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* bar = reinterpret_cast<UiCount3DBar*>(o);
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    if (!bar->widget.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    switch (message) {
    case uiCREATE: {
        const int32_t red[4] = {196, 128, 64, 255};
        for (int k = 0; k < 4; ++k) {
            bar->nRed[k] = red[k];
            bar->nGreen[k] = bar->nBlue[k] = 0;
            bar->nAlpha[k] = 255;
        }
        bar->nGapY = 5;
        bar->nLeftY = bar->nRightY = 20;
        bar->fLeftFraction = 0.5f;
        bar->fMinShadeFraction = 0.5f;
        bar->fMaxShadeFraction = 1.0f;
        return 0;
    }
    case uiSAVE: {
        auto* s = static_cast<BaStream*>(b);
        for (int i = 0; i < 19; ++i) UiStreamWrite(s, intFields(bar, i), 4);
        // The maximum shade is stored before the minimum; uiLOAD reads them back in that same
        // order.
        UiStreamWrite(s, &bar->fLeftFraction, 4);
        UiStreamWrite(s, &bar->fMaxShadeFraction, 4);
        UiStreamWrite(s, &bar->fMinShadeFraction, 4);
        return 0;
    }
    case uiLOAD: {
        auto* s = static_cast<BaStream*>(b);
        for (int i = 0; i < 19; ++i) UiStreamRead(s, intFields(bar, i), 4);
        UiStreamRead(s, &bar->fLeftFraction, 4);
        UiStreamRead(s, &bar->fMaxShadeFraction, 4);
        UiStreamRead(s, &bar->fMinShadeFraction, 4);
        return 0;
    }
    case uiCOPY: {
        auto* source = static_cast<UiObj*>(b);
        if (!UiObjIsClass(source, uiCLASSCOUNT3DBAR)) return 0;
        auto* from = reinterpret_cast<UiCount3DBar*>(source);
        // Copies everything from nRed to the end of the struct in one go and leaves the widget's
        // own fields alone. A new field placed after nRed is copied too, so it must be plain data.
        std::memcpy(bar->nRed, from->nRed, sizeof *bar - offsetof(UiCount3DBar, nRed));
        return 0;
    }
    case uiISCLASS:
        if (a == uiCLASSCOUNT3DBAR && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiRENDER: render(bar); return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        char name[uiPROPNAMESIZE];
        for (int k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "%i Red", k);
            UiPropsAdd(p, name, uiPROPINTEGER, &bar->nRed[k], 1, nullptr, 0);
            std::snprintf(name, sizeof name, "%i Green", k);
            UiPropsAdd(p, name, uiPROPINTEGER, &bar->nGreen[k], 1, nullptr, 0);
            std::snprintf(name, sizeof name, "%i Blue", k);
            UiPropsAdd(p, name, uiPROPINTEGER, &bar->nBlue[k], 1, nullptr, 0);
            std::snprintf(name, sizeof name, "%i Alpha", k);
            UiPropsAdd(p, name, uiPROPINTEGER, &bar->nAlpha[k], 1, nullptr, 0);
        }
        UiPropsAdd(p, "Gap Y", uiPROPINTEGER, &bar->nGapY, 1, nullptr, 0);
        UiPropsAdd(p, "Left Y", uiPROPINTEGER, &bar->nLeftY, 1, nullptr, 0);
        UiPropsAdd(p, "Right Y", uiPROPINTEGER, &bar->nRightY, 1, nullptr, 0);
        UiPropsAdd(p, "Left Fraction", uiPROPREAL, &bar->fLeftFraction, 1, nullptr, 0);
        UiPropsAdd(p, "Max Shade Fraction", uiPROPREAL, &bar->fMaxShadeFraction, 1, nullptr, 0);
        UiPropsAdd(p, "Min Shade Fraction", uiPROPREAL, &bar->fMinShadeFraction, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}

namespace {

BaRaster* itemRaster(const UiRasterItem& item) {
    if (item.nRaster == 0 || item.nRaster == -1) return nullptr;
    return static_cast<BaRaster*>(RrResRegGetResourcePtr(item.rrRegister, item.nRaster));
}

// Shares the region of the picture and draws it masked at (x, y); a region
// left empty by the thumb draws nothing.
void drawPart(BaRaster* view, BaRaster* picture, BaRect region, int32_t x, int32_t y) {
    if (region.width <= 0 || region.height <= 0) return;
    if (!BaRasterShareRegion(view, picture, &region)) return;
    struct {
        int32_t x, y;
    } at{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, view, &at, 0);
}

void renderCountBar(UiObj* o) {
    auto* m = reinterpret_cast<UiCountMoveButton*>(o);
    UiButton& bt = m->button;
    // The thumb is moved to match the value first, because its position, read below, decides where
    // the two pictures meet.
    UiCountMoveFollowValue(o);
    BaRaster* highlighted = itemRaster(bt.states[0].riHighlighted);
    if (!highlighted) return;
    // A raster of no size that only serves as a window on part of a picture; both pictures reuse
    // it. Its depth comes from the highlighted picture of state 0, so without that picture nothing
    // is drawn, even when the mouse is elsewhere.
    BaRaster* view = BaRasterCreate(0, 0, highlighted->depth, 0);
    if (!view) return;
    const bool over = bt.widget.bMouseOver != 0;
    const int32_t thumbX = bt.widget.x, thumbY = bt.widget.y;
    const int32_t offset = m->bVertical ? thumbY - m->nOriginY : thumbX - m->nOriginX;
    // A thumb beyond either end of a picture takes all of it or none of it.
    auto along = [&](const BaRaster* r) { return std::clamp(offset, 0, m->bVertical ? r->height : r->width); };
    const UiRasterItem& full = over ? bt.states[0].riHighlighted : bt.states[0].riNormal;
    if (BaRaster* r = itemRaster(full)) {
        const int32_t n = along(r);
        const BaRect region = m->bVertical ? BaRect{0, 0, r->width, n} : BaRect{0, 0, n, r->height};
        drawPart(view, r, region, m->nOriginX + full.x, m->nOriginY + full.y);
    }
    const UiRasterItem& empty = over ? bt.states[1].riHighlighted : bt.states[1].riNormal;
    if (BaRaster* r = itemRaster(empty)) {
        // shift cancels the clamping, so this part starts n from the origin. With a 200 wide
        // picture, offset 60 gives n = 60 and shift 0. Offset -10 gives n = 0 and shift 10, which
        // draws the whole picture from the origin, and offset 220 leaves a width of 0.
        const int32_t n = along(r), shift = n - offset;  // the picture's part before the thumb is skipped
        if (m->bVertical)
            drawPart(view, r, BaRect{0, n, r->width, r->height - n}, m->nOriginX + empty.x,
                     thumbY + shift + empty.y);
        else
            drawPart(view, r, BaRect{n, 0, r->width - n, r->height}, thumbX + shift + empty.x,
                     m->nOriginY + empty.y);
    }
    BaRasterDestroy(view);
    if (!uiGHideMouseAreas) UiObjSend(o, uiRENDERMOUSEAREA, 0, nullptr);
}

}  // namespace

int32_t UiObjCountBarProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    // Handled before the move button's procedure is called, so this drawing takes the place of the
    // button's instead of adding to it.
    if (message == uiRENDER) {
        renderCountBar(o);
        return 0;
    }
    const int32_t result = UiObjCountMoveButtonProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    if (message == uiISCLASS && a == uiCLASSCOUNTBAR && b) *static_cast<int32_t*>(b) = 1;
    return 0;
}
