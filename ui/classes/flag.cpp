// Class "Test".
#include "ui/classes/flag.h"

#include <cstdlib>

#include "engine/core/device.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "host/window/window.h"
#include "platform/shell/events.h"
#include "ui/core/props.h"

namespace {

// Read by nothing; offered as properties of every Test.
float gTestWindSpeed = 0.5f, gTestWindSizeMajor = 1.0f, gTestWindSizeMinor = 0.35f, gTestWindYPeriod = 25.0f,
      gTestWindRandomness = 0.25f, gTestForceConstant = 0.75f, gTestTextureSize = 0.375f;

// The record order: the four minimums, the four maximums, the squares.
int32_t* fileField(UiFlag* f, int i) {
    // Maps a record position to its member, since the struct interleaves minimums and maximums:
    // index 1 is nMinGreen, though nMaxRed is declared second. Save, load, copy and the property
    // names depend on this order, and i must be 0..9.
    int32_t* order[10] = {&f->nMinRed, &f->nMinGreen, &f->nMinBlue, &f->nMinAlpha,   &f->nMaxRed,
                          &f->nMaxGreen, &f->nMaxBlue, &f->nMaxAlpha, &f->nSquaresWide, &f->nSquaresHigh};
    return order[i];
}

}  // namespace

// Shared with the flag that draws: defaults, record, copy and the ten
// integer properties. 1 for a load whose square counts overrun the cloth.
int32_t _uiFlagFields(UiFlag* f, int32_t message, void* b, int32_t squares) {
    // The casts of b are unchecked, so the callers test the source's class and the property list
    // first. The squares argument matters only for uiCREATE.
    switch (message) {
    case uiCREATE:
        f->nMinRed = 200, f->nMaxRed = 100, f->nMinGreen = 100, f->nMaxGreen = 100;
        f->nMinBlue = 100, f->nMaxBlue = 200, f->nMinAlpha = 50, f->nMaxAlpha = 200;
        f->nSquaresWide = f->nSquaresHigh = squares;
        return 0;
    case uiSAVE:
        for (int i = 0; i < 10; ++i) UiStreamWrite(static_cast<BaStream*>(b), fileField(f, i), 4);
        return 0;
    case uiLOAD:
        for (int i = 0; i < 10; ++i) UiStreamRead(static_cast<BaStream*>(b), fileField(f, i), 4);
        // Checked after the ten reads, so the stream stands behind the record even when the load
        // is refused. The refused numbers stay in the object, which is why stepping and drawing
        // test the range again.
        if (f->nSquaresWide < 1 || f->nSquaresWide > uiFLAGMAXSQUARES || f->nSquaresHigh < 1 ||
            f->nSquaresHigh > uiFLAGMAXSQUARES) {
            PiDebugPrint("Error in flag proc for message uiLOAD - invalid number of squares");
            return 1;
        }
        return 0;
    case uiCOPY: {
        auto* from = reinterpret_cast<UiFlag*>(b);
        for (int i = 0; i < 10; ++i) *fileField(f, i) = *fileField(from, i);
        return 0;
    }
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        // Must stay in the order of fileField, as the two are paired by index alone.
        const char* names[10] = {"Min Red", "Min Green", "Min Blue", "Min Alpha", "Max Red",
                                 "Max Green", "Max Blue", "Max Alpha", "Num Squares Wide", "Num Squares High"};
        for (int i = 0; i < 10; ++i) UiPropsAdd(p, names[i], uiPROPINTEGER, fileField(f, i), 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}

// UiObjWidgetProc sees each message first, and a nonzero result from it ends the handling.
// uiDESTROY returns before the object is read again.
int32_t UiObjTestProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* f = reinterpret_cast<UiFlag*>(o);
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    if (!f->widget.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    switch (message) {
    case uiCREATE:
    case uiSAVE:
    case uiLOAD: return _uiFlagFields(f, message, b, 19);
    case uiCOPY:
        // Only another Test may be the source, because the copy casts it to UiFlag and reads the
        // fields behind the widget.
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSTEST)) _uiFlagFields(f, message, b, 19);
        return 0;
    case uiISCLASS:
        if (a == uiCLASSTEST && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        if (!p) return 0;
        _uiFlagFields(f, message, b, 19);
        UiPropsAdd(p, "Wind Speed", uiPROPREAL, &gTestWindSpeed, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Major", uiPROPREAL, &gTestWindSizeMajor, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Minor", uiPROPREAL, &gTestWindSizeMinor, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Y Period", uiPROPREAL, &gTestWindYPeriod, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Randomness", uiPROPREAL, &gTestWindRandomness, 1, nullptr, 0);
        UiPropsAdd(p, "Force Constant", uiPROPREAL, &gTestForceConstant, 1, nullptr, 0);
        UiPropsAdd(p, "Texture Size", uiPROPREAL, &gTestTextureSize, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------- Test2

UiFlagCloth uiGFlagCloth;
// Global wind settings: a change made through the properties of one Test2 affects them all.
float uiGFlagWindSpeed = 0.5f, uiGFlagWindSizeMajor = 1.0f, uiGFlagWindSizeMinor = 0.35f,
      uiGFlagForceConstant = 0.75f, uiGFlagWindRandomness = 0.25f;

namespace {

// Scratch screen positions, indexed [column][row] like the cloth and refilled up to the flag's
// size on each draw.
BaScreenVertex gFlagVertices[uiFLAGMAXSQUARES + 1][uiFLAGMAXSQUARES + 1];

float hold(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// rand() held to the 0..32767 the wind was tuned for (this C library gives
// up to 2^31 - 1).
float random01() { return float(std::rand() & 0x7fff) / 32767.0f; }

// Lays the nodes flat, one unit apart, over the full 30 x 30 whatever size a flag uses. The wind
// phases and the time of the last step are kept.
void resetCloth() {
    for (int i = 0; i <= uiFLAGMAXSQUARES; ++i)
        for (int j = 0; j <= uiFLAGMAXSQUARES; ++j) uiGFlagCloth.nodes[i][j] = {float(i), float(j), 0.0f};
}

void drawFlag(UiFlag* f) {
    const int32_t W = f->nSquaresWide, H = f->nSquaresHigh;
    // Keeps the loops inside the 30 x 30 arrays and the divisions below away from zero.
    if (W < 1 || H < 1 || W > uiFLAGMAXSQUARES || H > uiFLAGMAXSQUARES) return;
    const UiWidget& w = f->widget;
    for (int i = 0; i <= W; ++i)
        for (int j = 0; j <= H; ++j) {
            const UiFlagNode& n = uiGFlagCloth.nodes[i][j];
            BaScreenVertex& v = gFlagVertices[i][j];
            // Scales the column to the mouse area, then shifts by 10 pixels for each unit of z in
            // both x and y, which is how depth shows on the screen. With 19 squares over 190
            // pixels, column 3 at z 0 lies 30 pixels from the left edge.
            v.x = n.x * float(w.nMouseW) / float(W) + n.z * 10.0f + float(w.x + w.nMouseX);
            v.y = n.y * float(w.nMouseH) / float(H) + n.z * 10.0f + float(w.y + w.nMouseY);
            v.z = 1.0f;
            v.rhw = 1.0f;
            v.u = v.v = 0.5f;
            // Brightness follows z: 0 gives 150, while -7.5 and below give 0 and 5.25 and above
            // give 255.
            const uint32_t s = uint32_t(BaFloatToInt(hold((n.z + 5.0f) * 20.0f + 50.0f, 0.0f, 255.0f)));
            // Nodes alternate like a chessboard between blue and yellow, both opaque.
            v.colour = (i % 2) == (j % 2) ? 0xff000000u | s : 0xff000000u | s << 16 | s << 8;
        }
    BaDevice* device = BaDeviceGetBlock();
    if (!device) return;
    const int32_t states[5] = {baRENDERSTATEZENABLE, baRENDERSTATEZWRITEENABLE, baRENDERSTATETEXTURERASTER,
                               baRENDERSTATEVERTEXALPHA, baRENDERSTATESHADEMODE};
    // Values for the first four states only. The shade mode is saved and restored but not set
    // here.
    const intptr_t values[4] = {0, 0, 0, 1};
    intptr_t saved[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateGet) device->RenderStateGet(states[i], &saved[i]);
    for (int i = 0; i < 4; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], values[i]);
    BaSceneBegin();
    for (int i = 0; i < W; ++i)
        for (int j = 0; j < H; ++j) {
            // Copies, so that painting triangles red below does not change the corners shared with
            // neighbouring squares.
            const BaScreenVertex tl = gFlagVertices[i][j], tr = gFlagVertices[i + 1][j],
                                 bl = gFlagVertices[i][j + 1], br = gFlagVertices[i + 1][j + 1];
            // The last two triangles are the first two with the winding reversed, painted red as
            // the other side of the cloth. With back-face culling one side of each pair shows.
            BaScreenVertex tri[4][3] = {{tl, br, tr}, {tl, bl, br}, {tl, tr, br}, {tl, br, bl}};
            for (int t = 2; t < 4; ++t)
                for (auto& v : tri[t]) v.colour = 0xffff0000u;
            if (device->DrawPrimitive)
                for (auto& t : tri) device->DrawPrimitive(baPRIMITIVETRIANGLELIST, t, 3);
        }
    BaSceneEnd();
    // Puts back what was read before the scene, so the flag's settings do not leak into later
    // drawing.
    for (int i = 0; i < 5; ++i)
        if (device->RenderStateSet) device->RenderStateSet(states[i], saved[i]);
}

}  // namespace

// Works in two passes: the first moves the free edge and collects the pull on the other nodes, the
// second applies it and clamps. A node's pull is therefore not affected by neighbours already
// moved in the same pass.
void UiObjTest2Step(int32_t W, int32_t H) {
    if (W < 1 || H < 1 || W > uiFLAGMAXSQUARES || H > uiFLAGMAXSQUARES) return;
    UiFlagCloth& c = uiGFlagCloth;
    // The phase grows by the elapsed time, the speed and a random factor from 0 to 1: 16 ms at
    // speed 0.5 adds at most 8 degrees. nLastStep is updated only after both phases have used it.
    c.fPhaseX += float(HwTimeMs() - c.nLastStep) * uiGFlagWindSpeed * random01();
    c.fPhaseY += float(HwTimeMs() - c.nLastStep) * uiGFlagWindSpeed * random01();
    c.nLastStep = HwTimeMs();
    // The random part only strengthens the wind: with the defaults ampX lies in 1..1.25 and ampY
    // in 0.35..0.4375.
    const float ampX = (uiGFlagWindRandomness * random01() + 1.0f) * uiGFlagWindSizeMajor;
    const float ampY = (uiGFlagWindRandomness * random01() + 1.0f) * uiGFlagWindSizeMinor;
    for (int i = 0; i <= W; ++i)
        for (int j = 0; j <= H; ++j) {
            c.steps[i][j] = {0.0f, 0.0f, 0.0f};
            // Column 0 keeps a zero step, which is what holds the left edge in place.
            if (i == 0) continue;
            if (i == W)
                c.nodes[i][j].z = BaCosDegrees(15.0f * float(j) + c.fPhaseY) * ampY + BaCosDegrees(c.fPhaseX) * ampX;
            else
                c.steps[i][j].z = c.nodes[i + 1][j].z - c.nodes[i][j].z;
        }
    for (int i = 0; i <= W; ++i)
        for (int j = 0; j <= H; ++j) {
            UiFlagNode& n = c.nodes[i][j];
            const UiFlagNode& s = c.steps[i][j];
            // The x and y steps are zero, so only the clamp acts on them. For z, a neighbour 1.0
            // higher lifts a node by 0.75 at the default force.
            n.x = hold(n.x + s.x * uiGFlagForceConstant, 0.0f, 22.0f);
            n.y = hold(n.y + s.y * uiGFlagForceConstant, 0.0f, 22.0f);
            n.z = hold(n.z + s.z * uiGFlagForceConstant, -10.0f, 10.0f);
        }
}

int32_t UiObjTest2Proc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    auto* f = reinterpret_cast<UiFlag*>(o);
    const int32_t result = UiObjWidgetProc(o, message, a, b);
    if (result || message == uiDESTROY) return result;
    if (!f->widget.bEnabled && message != uiCREATE && message != uiISCLASS && message != uiSAVE) return 0;
    switch (message) {
    case uiCREATE:
        // The cloth is shared, so creating one Test2 flattens it for those that already exist.
        resetCloth();
        return _uiFlagFields(f, message, b, 29);
    case uiSAVE:
    case uiLOAD: return _uiFlagFields(f, message, b, 29);
    case uiCOPY:
        if (UiObjIsClass(static_cast<UiObj*>(b), uiCLASSTEST2)) _uiFlagFields(f, message, b, 29);
        return 0;
    case uiISCLASS:
        if (a == uiCLASSTEST2 && b) *static_cast<int32_t*>(b) = 1;
        return 0;
    case uiRENDER:
        // The step comes first, so the frame shows the new positions. Each Test2 that renders
        // advances the same cloth, over its own number of squares.
        UiObjTest2Step(f->nSquaresWide, f->nSquaresHigh);
        drawFlag(f);
        return 0;
    case uiGETPROPS: {
        auto* p = static_cast<UiProps*>(b);
        // Tested here because _uiFlagFields hands the list on without a check.
        if (!p) return 0;
        _uiFlagFields(f, message, b, 29);
        UiPropsAdd(p, "Wind Speed", uiPROPREAL, &uiGFlagWindSpeed, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Major", uiPROPREAL, &uiGFlagWindSizeMajor, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Size Minor", uiPROPREAL, &uiGFlagWindSizeMinor, 1, nullptr, 0);
        UiPropsAdd(p, "Force Constant", uiPROPREAL, &uiGFlagForceConstant, 1, nullptr, 0);
        UiPropsAdd(p, "Wind Randomness", uiPROPREAL, &uiGFlagWindRandomness, 1, nullptr, 0);
        return 0;
    }
    default: return 0;
    }
}
