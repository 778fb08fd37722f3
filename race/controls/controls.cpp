#include "race/controls/controls.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/chunks/chunks.h"
#include "host/window/window.h"
#include "platform/input/input.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/globals.h"
#include "race/game/game_state.h"
#include "race/bike/bike.h"
#include "race/net/network.h"
#include "world/bikes/bikes.h"

namespace {

// ---------------------------------------------------------------- tuning

constexpr bool kDirectInputSource = true;  // else the summed motion events x 0.01
constexpr bool kDeadZoneOn = true;
constexpr float kDeadZone = 0.1f;
constexpr float kMouseScale = 0.0128f;
// The stored position may run out to 10 while readings are cut at 1. A mouse pushed to 9 must
// therefore come back by 8 before the value leaves full deflection.
constexpr float kMouseLimit = 10.0f;
// The summed events are scaled by 0.01, so a limit of 100 gives them the same -1 to 1 range as the
// relative mouse.
constexpr int32_t kMotionLimit = 100;
// A digital binding counts as on only above this value. The menu moves and the steering ramp use
// the same limit.
constexpr float kDigitalThreshold = 0.5f;

// ---------------------------------------------------------------- state

struct Controls {
    // Held follows the button. Pressed is set on the way down and outlasts the release, so a click
    // between two sub-steps still reaches a gear shift, which clears it.
    bool leftHeld, rightHeld;
    bool leftPressed, rightPressed;
    int32_t motionX, motionY;
    bool open;
    // Set while the matching control is held, so a menu move happens once per press.
    bool menuPrev, menuNext, menuSelect;
    bool readFailed;  // the last mouse read failed (its message was written)
};
Controls gControls{};
// Used unchecked as an index into kCurves, so it must stay within 0 to 2. The setter ignores other
// values.
int32_t gCurve = 0;
bool gOverlay = false;

void noLoopStart(int32_t, int32_t*, float, float) {}
void noLoopStop(int32_t*) {}
void noLoad(ZrObjBike*, float) {}
void noMenu(int32_t) {}
// The entries follow the field order of KvControlsSeams. Every pointer is filled, which lets the
// callers use the seams without a null check.
const KvControlsSeams kStandIns = {noLoopStart, noLoopStop, noLoad, noMenu, noMenu, noMenu};
KvControlsSeams gSeams = kStandIns;

typedef void (*CurveFunction)(float* x, float* y);
const CurveFunction kCurves[3] = {KvControlsMouseLinear, KvControlsMouseSCurve, KvControlsMouseCubic};

float clampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Takes 64 bits so that the sum of two 32-bit motions can't overflow before it is cut to the
// limit.
int32_t clampMotion(int64_t v) {
    return int32_t(v < -kMotionLimit ? -kMotionLimit : (v > kMotionLimit ? kMotionLimit : v));
}

// Takes 0.1 off the size of the value, stops at 0 and multiplies by 0.9. An input of 0.05 gives 0,
// and 1.0 gives 0.9 * 0.9 = 0.81, the largest value the curves get to see.
float deadZone(float v) {
    if (v > 0.0f) {
        const float d = v - kDeadZone;
        return (d > 0.0f ? d : 0.0f) * (1.0f - kDeadZone);
    }
    const float d = v + kDeadZone;
    return (d < 0.0f ? d : 0.0f) * (1.0f - kDeadZone);
}

float positive(float v) { return v > 0.0f ? v : 0.0f; }
float negative(float v) { return v < 0.0f ? -v : 0.0f; }

// Splits each axis into two halves, each read as a positive amount, so Left and Right can be bound
// to the two sides of one axis. The side that isn't in use reads 0.
float mouseValue(uint32_t param, float x, float y) {
    switch (param) {
    case 0: return x <= 0.0f ? -x : 0.0f;
    case 1: return x > 0.0f ? x : 0.0f;
    case 2: return y <= 0.0f ? -y : 0.0f;
    case 3: return y > 0.0f ? y : 0.0f;
    default: return 0.0f;
    }
}

float joystickValue(uint32_t param, const PiJoystickState* j) {
    if (!j) return 0.0f;
    // Parameters 4 to 35 are the 32 buttons, bit 0 first: parameter 7 tests bit 3.
    if (param >= 4 && param <= 35) return (j->buttons >> (param - 4)) & 1u ? 1.0f : 0.0f;
    switch (param) {
    case 0: return negative(j->x);
    case 1: return positive(j->x);
    case 2: return negative(j->y);
    case 3: return positive(j->y);
    case 36: return j->slider0;
    case 37: return j->slider1;
    // Turns the z axis round and into 0 to 1: -1 gives 1, 0 gives 0.5 and 1 gives 0.
    case 38: return (j->z - 1.0f) * -0.5f;
    case 39: return negative(j->rz);
    case 40: return positive(j->rz);
    default: return 0.0f;
    }
}

bool isShift(int32_t control) { return control == kvCONTROLUPGEAR || control == kvCONTROLDOWNGEAR; }

// An analogue binding is on at any value above 0, a digital one only above 0.5.
bool active(const KvControlBinding* b) { return b->fValue > (b->bDigital ? kDigitalThreshold : 0.0f); }

// Valid only for an object whose type is the player bike. The public functions check the type
// before they get here.
ZrObjPlayerBike* playerOf(ZrObjBike* bike) { return reinterpret_cast<ZrObjPlayerBike*>(bike); }

KvControlBinding* binding(ZrObjBike* bike, int32_t control) {
    return KvPlayerSettingsGetBinding(&playerOf(bike)->settings, control);
}

// Without a description the speed is 0. Digital steering then neither turns the wheel nor brings
// it back to the centre.
float turnSpeed(const ZrObjBike* bike) {
    return bike->bikeDesc ? bike->bikeDesc->physics[zrBIKEFRONTWHEELTURNSPEED] : 0.0f;
}

void brakeAndStop(ZrObjBike* bike) {
    ZrObjBikeBrake(bike, 1.0f);
    ZrObjBikeAutoGear(bike, 0);
}

// The message is four 32-bit words: a new serial number, 0, the event kind and the bike's slot.
void sendSignal(const ZrObjBike* bike) {
    uint8_t wire[16];
    BaChunkSetU32(wire, 0, NwNetworkNextSerial());
    BaChunkSetU32(wire, 4, 0);
    BaChunkSetU32(wire, 8, kvNETMSGEVENT);
    BaChunkSetU32(wire, 12, bike->slot);
    NwMessage envelope{};
    envelope.from = TkNetworkGetLocalId();
    envelope.data = wire;
    envelope.size = sizeof wire;
    TkNetworkSendToAll(&envelope, 0);
}

}  // namespace

KvControlsSeams* KvControlsSeamsGet() { return &gSeams; }
void KvControlsSeamsReset() { gSeams = kStandIns; }

// ---------------------------------------------------------------- lifecycle

int KvControlsOpen() {
    // The device is acquired last, when scale, centre and limits are set. The results of these
    // calls are not looked at; a mouse that can't be read shows up later, in KvControlsMouseGet.
    DimOpen(PiGetInstance(), PiGetWindow());
    DimSetScale(kMouseScale, kMouseScale);
    DimSetPosition(0.0f, 0.0f);
    DimSetLimits(kMouseLimit, kMouseLimit);
    DimAcquire(1);
    gControls.open = true;
    return 1;
}

int KvControlsClose() {
    // A second close returns 0 without touching the device. Suspend and resume also do nothing
    // while closed, but still return 1.
    if (!gControls.open) return 0;
    DimAcquire(0);
    DimClose();
    gControls.open = false;
    return 1;
}

int KvControlsSuspend() {
    if (gControls.open) DimAcquire(0);
    return 1;
}

int KvControlsResume() {
    if (gControls.open) DimAcquire(1);
    return 1;
}

void KvControlsMouseEvent(int32_t event, const void* data) {
    switch (event) {
    case piEVENTLEFTBUTTONDOWN:
        gControls.leftHeld = true;
        gControls.leftPressed = true;
        break;
    case piEVENTLEFTBUTTONUP: gControls.leftHeld = false; break;
    case piEVENTRIGHTBUTTONDOWN:
        gControls.rightHeld = true;
        gControls.rightPressed = true;
        break;
    case piEVENTRIGHTBUTTONUP: gControls.rightHeld = false; break;
    case piEVENTMOUSEMOVE:
        if (data) {
            int32_t d[2];
            // The event data is an untyped pointer, so the two integers are copied out rather than
            // read through a cast.
            std::memcpy(d, data, sizeof d);
            gControls.motionX = clampMotion(int64_t(gControls.motionX) + d[0]);
            gControls.motionY = clampMotion(int64_t(gControls.motionY) + d[1]);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- the mouse

void KvControlsMouseGet(float* x, float* y) {
    float mx = 0.0f, my = 0.0f;
    if (kDirectInputSource) {
        // The mouse counts only while the game's own window has the focus. The second test is
        // needed because two null windows would compare equal.
        if (HwGetFocus() == PiGetWindow() && PiGetWindow()) {
            int32_t b0 = 0, b1 = 0;
            float rx = 0.0f, ry = 0.0f;
            // When the read fails, x and y stay 0, so the controls see a centred mouse.
            if (DimGetState(&rx, &ry, &b0, &b1)) {
                gControls.readFailed = false;
                mx = clampUnit(rx);
                my = clampUnit(ry);
            } else if (!gControls.readFailed) {
                // Once until a read succeeds again: without a mouse every
                // read fails, several times a sub-step.
                gControls.readFailed = true;
                PiDebugPrint("DimGetState failed\n");
            }
        }
    } else {
        mx = float(gControls.motionX) * 0.01f;
        my = float(gControls.motionY) * 0.01f;
    }
    if (kDeadZoneOn) {
        mx = deadZone(mx);
        my = deadZone(my);
    }
    // Either output may be null when the caller wants one axis. The curves below allow the same.
    if (x) *x = mx;
    if (y) *y = my;
}

void KvControlsMouseLinear(float* x, float* y) { KvControlsMouseGet(x, y); }

// With u = 1.5v this works out as 1.5v - 0.5v^3: steeper than linear near the centre and
// flattening towards 1. An input of 0.5 gives 0.75 - 0.0625 = 0.6875.
void KvControlsMouseSCurve(float* x, float* y) {
    KvControlsMouseGet(x, y);
    for (float* v : {x, y}) {
        if (!v) continue;
        const float u = 1.5f * *v;
        *v = u + -0.14814815f * u * u * u;
    }
}

// Cubing keeps the sign and softens small movements: 0.5 becomes 0.125, and the largest input,
// 0.81, becomes about 0.53.
void KvControlsMouseCubic(float* x, float* y) {
    KvControlsMouseGet(x, y);
    for (float* v : {x, y})
        if (v) *v = *v * *v * *v;
}

// ---------------------------------------------------------------- reading

void KvControlsRead(ZrObjBike* bike) {
    if (!bike || bike->header.type != zrOBJTYPEPLAYERBIKE) return;
    for (int32_t control = 0; control < kvCONTROLCOUNT; ++control) {
        KvControlBinding* b = binding(bike, control);
        // Cleared first, so an unknown event kind, a key above 255 or a shift without a new press
        // reads 0.
        b->fValue = 0.0f;
        float x = 0.0f, y = 0.0f;
        kCurves[gCurve](&x, &y);
        switch (b->nEvent) {
        case piEVENTLEFTBUTTONDOWN:
        case piEVENTRIGHTBUTTONDOWN: {
            const bool left = b->nEvent == piEVENTLEFTBUTTONDOWN;
            // A reference, so that taking the press clears the stored latch. When one button is
            // bound to both shifts, the control read first takes it and the other gets 0.
            bool& pressed = left ? gControls.leftPressed : gControls.rightPressed;
            if (isShift(control)) {
                if (pressed) {
                    pressed = false;
                    b->fValue = 1.0f;
                }
            } else if (left ? gControls.leftHeld : gControls.rightHeld) {
                b->fValue = 1.0f;
            }
            break;
        }
        case piEVENTMOUSEMOVE: b->fValue = mouseValue(b->nParam, x, y); break;
        case piEVENTKEYDOWN:
            if (b->nParam > 255) break;
            // A shift uses up the key's press and so reads 1 once, however long the key is held.
            // Other controls ask for the key's state.
            if (isShift(control))
                b->fValue = PiKeyboardTestAndClear(int32_t(b->nParam), piKEYPRESSED) ? 1.0f : 0.0f;
            else
                b->fValue = PiKeyboardPollKey(int32_t(b->nParam)) ? 1.0f : 0.0f;
            break;
        case piEVENTJOYSTICKSTATE: b->fValue = joystickValue(b->nParam, PiJoystickGetState()); break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- acting

void KvControlsApply(ZrObjBike* bike) {
    if (!bike || bike->header.type != zrOBJTYPEPLAYERBIKE) return;
    ZrObjPlayerBike* player = playerOf(bike);
    const float dt = _zrgGGlobals.fFrameTime;

    // 1. The rider is off: brakes, and nothing else.
    if (!ZrObjBikeIsRiderOn(bike)) {
        brakeAndStop(bike);
        return;
    }

    // 2. Steering, Left winning.
    const KvControlBinding* left = binding(bike, kvCONTROLLEFT);
    const KvControlBinding* right = binding(bike, kvCONTROLRIGHT);
    // The largest change of a digital wheel in this sub-step. A turn speed of 2 and a step of 0.01
    // s give 0.02, so full lock takes 50 sub-steps.
    const float r = turnSpeed(bike) * dt;
    float& steer = bike->steerInput;
    if (left->fValue > 0.0f) {
        // Only a digital value above 0.5 ramps. Anything else sets the wheel at once, so a stick
        // at 0.3 gives 0.3 even on a digital binding. Left is positive.
        if (left->bDigital && left->fValue > kDigitalThreshold) {
            steer += r;
            if (steer > 1.0f) steer = 1.0f;
        } else {
            steer = left->fValue;
        }
    } else if (right->fValue > 0.0f) {
        if (right->bDigital && right->fValue > kDigitalThreshold) {
            steer -= r;
            if (steer < -1.0f) steer = -1.0f;
        } else {
            steer = -right->fValue;
        }
    } else if (steer > 0.0f) {
        // Within one step of the centre the wheel is set to exactly 0; subtracting r there would
        // carry it past and make it swing from side to side.
        steer = steer > r ? steer - r : 0.0f;
    } else if (steer < 0.0f) {
        steer = -steer > r ? steer + r : 0.0f;
    }

    // 3. The signal gesture, sent on while held.
    if (binding(bike, kvCONTROLSIGNAL)->fValue > 0.0f) {
        ZrObjBikeRiderSpecial(bike, kvCONTROLSSIGNALANIM);
        // The gesture plays for whichever bike is passed in, but only the local player's bike
        // tells the others.
        if (TkPlayerIsLocal(bike->slot)) sendSignal(bike);
    }

    // 4. Out of time (the clock may wrap: a signed difference).
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    // With the limit at 0x100 and the clock at 0xFFFFFF00 the difference is +512, so time remains.
    // A difference of 0 already counts as out of time. Steering and signal are handled above and
    // still work then.
    if (int32_t(bike->timeLimit - _zrgGGlobals.nGameClock) <= 0 && mode != kvGAMEMODENETWORK &&
        mode != kvGAMEMODETIMETRIAL) {
        brakeAndStop(bike);
        return;
    }

    // 5. Turbo: the engine sound loads from the second held sub-step.
    if (binding(bike, kvCONTROLTURBO)->fValue > 0.0f) {
        // Tests the flag before it is set below, so the first held sub-step finds 0 and adds no
        // load. The bike must also be on the ground with turbo left.
        if (bike->turboHeld && bike->airTime == 0.0f && bike->turboReserve > 0.0f)
            gSeams.EngineSoundAddLoad(bike, kvCONTROLSTURBOLOAD);
        bike->turboHeld = 1;
    } else {
        bike->turboHeld = 0;
    }

    // 6. Throttle.
    const bool automatic = player->settings.nGearType == 0;
    const KvControlBinding* accelerate = binding(bike, kvCONTROLACCELERATE);
    if (active(accelerate)) {
        bike->throttleOn = 1;
        ZrObjBikeThrottle(bike, accelerate->fValue);
        if (automatic) ZrObjBikeAutoGear(bike, 1);
    } else {
        bike->throttleOn = 0;
        if (automatic) ZrObjBikeAutoGear(bike, 0);
    }

    // 7. Brake, with its squeal started at the spin it had.
    const KvControlBinding* brake = binding(bike, kvCONTROLBRAKE);
    if (active(brake)) {
        ZrObjBikeBrake(bike, brake->fValue);
        // The volume offset is a tenth of the spin less 30, so a spin of 100 gives -20. At a spin
        // of 1 or less no loop is started, but one already playing goes on until the brake is
        // released.
        if (bike->front.spin > 1.0f)
            gSeams.EffectsLoopStart(kvCONTROLSBRAKESOUND, &bike->brakeSound, bike->front.spin * 0.1f - 30.0f,
                                    kvCONTROLSBRAKEFREQUENCY);
    } else {
        gSeams.EffectsLoopStop(&bike->brakeSound);
    }

    // 8. Manual shifts, once per press.
    if (player->settings.nGearType == 1) {
        KvPlayerSettings& s = player->settings;
        // A key or mouse button already reads 1 only once per press. The latch is for inputs that
        // stay on while held, such as a joystick button. It opens again when the value drops.
        if (active(&s.cbDownGear)) {
            if (bike->gear != 0 && !s.nDownShiftLatch) {
                ZrObjBikeSetGear(bike, bike->gear - 1);
                s.nDownShiftLatch = 1;
            }
        } else {
            s.nDownShiftLatch = 0;
        }
        if (active(&s.cbUpGear)) {
            if (bike->gear < 6 && !s.nUpShiftLatch) {
                ZrObjBikeSetGear(bike, bike->gear + 1);
                s.nUpShiftLatch = 1;
            }
        } else {
            s.nUpShiftLatch = 0;
        }
    }
}

// ---------------------------------------------------------------- the in-race menu

void KvControlsMenuInput(ZrObjBike* bike, int32_t menu) {
    if (!bike || bike->header.type != zrOBJTYPEPLAYERBIKE) return;
    // Built on each call, so it picks up the seams as they are now. The latches are shared by all
    // menus: a control held while the menu changes doesn't move in the new one until released.
    struct Move {
        int32_t control;
        bool* latch;
        void (*act)(int32_t);
    } const moves[] = {{kvCONTROLLEFT, &gControls.menuPrev, gSeams.OverlayMenuPrev},
                       {kvCONTROLRIGHT, &gControls.menuNext, gSeams.OverlayMenuNext},
                       {kvCONTROLACCELERATE, &gControls.menuSelect, gSeams.OverlayMenuSelect}};
    for (const Move& m : moves) {
        if (binding(bike, m.control)->fValue > kDigitalThreshold) {
            if (!*m.latch) m.act(menu);
            *m.latch = true;
        } else {
            *m.latch = false;
        }
    }
}

// ---------------------------------------------------------------- development overlay

void KvControlsDrawRect(const KvControlsRect* rect, uint32_t argb) {
    BaDevice* device = BaDeviceGetCurrent();
    if (!rect || !device || !device->DrawPrimitive || !device->RenderStateSet || !device->RenderStateGet) return;
    // Blending is switched on only when the alpha byte is below 255.
    const bool translucent = (argb >> 24) < 255;
    const int32_t states[] = {baRENDERSTATEZENABLE, baRENDERSTATETEXTURERASTER, baRENDERSTATESHADEMODE,
                              baRENDERSTATEVERTEXALPHA};
    intptr_t saved[4] = {};
    // The four states are saved before any is changed and put back after the draw, so the rest of
    // the frame renders as before.
    for (int i = 0; i < 4; ++i) device->RenderStateGet(states[i], &saved[i]);
    device->RenderStateSet(baRENDERSTATEZENABLE, 0);
    device->RenderStateSet(baRENDERSTATETEXTURERASTER, 0);
    device->RenderStateSet(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
    device->RenderStateSet(baRENDERSTATEVERTEXALPHA, translucent ? 1 : 0);
    const float x0 = rect->x, y0 = rect->y, x1 = rect->x + rect->width, y1 = rect->y + rect->height;
    BaScreenVertex v[4] = {};
    // The corners run round the rectangle from the top left, the order a triangle fan needs to
    // fill it with four vertices.
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].rhw = 1.0f;
        v[i].colour = argb;
        v[i].specular = 0xFF000000u;
    }
    device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, v, 4);
    for (int i = 3; i >= 0; --i) device->RenderStateSet(states[i], saved[i]);
}

void KvControlsRenderOverlay() {
    if (!gOverlay) return;
    const uint32_t box = 0x40FFFFFFu;
    // The field is centred on (320, 240) and 200 wide, so a mouse value of 1 lies 100 pixels from
    // the centre, on its edge.
    const KvControlsRect field = {220, 140, 200, 200}, bar = {220, 435, 200, 10}, mark = {317, 395, 5, 50};
    KvControlsDrawRect(&field, box);
    KvControlsDrawRect(&bar, box);
    KvControlsDrawRect(&mark, box);
    if (kDeadZoneOn) {
        // The dead zone reaches 0.1 to each side, 10 pixels at this scale, which makes a square of
        // 20.
        const float side = 200.0f * kDeadZone;
        const KvControlsRect zone = {320.0f - side * 0.5f, 240.0f - side * 0.5f, side, side};
        KvControlsDrawRect(&zone, box);
    }
    const uint32_t colours[3] = {0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u};
    for (int32_t c = 0; c < 3; ++c) {
        float x = 0.0f, y = 0.0f;
        kCurves[c](&x, &y);
        // All three curves are marked, and the one in force is drawn 12 pixels wide instead of 4.
        const float half = c == gCurve ? 6.0f : 2.0f;
        float left = 320.0f + 100.0f * x - half, top = 240.0f + 100.0f * y - half;
        float right = left + 2.0f * half, bottom = top + 2.0f * half;
        if (left < 0.0f) left = 0.0f;
        if (top < 0.0f) top = 0.0f;
        if (right > 640.0f) right = 640.0f;
        if (bottom > 480.0f) bottom = 480.0f;
        if (right <= left || bottom <= top) continue;
        const KvControlsRect mark2 = {left, top, right - left, bottom - top};
        KvControlsDrawRect(&mark2, colours[c]);
    }
}

// ---------------------------------------------------------------- tests

void _kvControlsReset() {
    // Only variables change here. The open flag is cleared without closing the mouse, so an open
    // device has to be closed first, and the seams keep their entries.
    gControls = Controls{};
    gCurve = 0;
    gOverlay = false;
}

void _kvControlsSetOverlay(int on) { gOverlay = on != 0; }

void _kvControlsSetCurve(int32_t curve) {
    if (curve >= 0 && curve < 3) gCurve = curve;
}
