// The player's controls: the keyboard, the mouse (read through the
// relative-mouse device) and the first joystick turned into the local
// player bike's driving inputs. Each sub-step KvControlsRead writes the
// value of every binding into the bike's copy of the player settings and
// KvControlsApply acts on them; the same values drive the in-race menu.
#pragma once

#include <cstdint>

struct ZrObjBike;

// The controls' reach into the race world's sounds (filled by the world at
// program start; stand-ins do nothing).
struct KvControlsSeams {
    // The looping brake sound: started once (a playing loop is left as it
    // is), stopped; the instance is -1 when none.
    void (*EffectsLoopStart)(int32_t handle, int32_t* instance, float volumeOffset, float frequency);
    void (*EffectsLoopStop)(int32_t* instance);
    // Engine-sound load added at a rate per second.
    void (*EngineSoundAddLoad)(ZrObjBike* bike, float loadPerSecond);
    // The in-race menu's moves (menu number).
    void (*OverlayMenuPrev)(int32_t menu);
    void (*OverlayMenuNext)(int32_t menu);
    void (*OverlayMenuSelect)(int32_t menu);
};
KvControlsSeams* KvControlsSeamsGet();
void KvControlsSeamsReset();

// The looping brake sound's effect and its frequency.
constexpr int32_t kvCONTROLSBRAKESOUND = 11;
constexpr float kvCONTROLSBRAKEFREQUENCY = 11050.0f;
// Engine-sound load per second while the turbo is held.
constexpr float kvCONTROLSTURBOLOAD = 30000.0f;
// The rider's signal gesture.
constexpr int32_t kvCONTROLSSIGNALANIM = 12;

int KvControlsOpen();
int KvControlsClose();
int KvControlsSuspend();
int KvControlsResume();
// Events 3 to 6 (mouse buttons down and up) and 7 (data -> {dx, dy}, i32).
void KvControlsMouseEvent(int32_t event, const void* data);
void KvControlsRead(ZrObjBike* bike);
void KvControlsApply(ZrObjBike* bike);
// The mouse position after the dead zone; the three response curves.
void KvControlsMouseGet(float* x, float* y);
void KvControlsMouseLinear(float* x, float* y);
void KvControlsMouseSCurve(float* x, float* y);
void KvControlsMouseCubic(float* x, float* y);
// The in-race menu's moves from the first three binding values.
void KvControlsMenuInput(ZrObjBike* bike, int32_t menu);
// The development overlay (off by its switch) and its box.
void KvControlsRenderOverlay();
struct KvControlsRect {
    float x, y, width, height;
};
void KvControlsDrawRect(const KvControlsRect* rect, uint32_t argb);

// Tests: the module back to its program-start state; the overlay's switch
// and the response curve in force (0-2).
void _kvControlsReset();
void _kvControlsSetOverlay(int on);
void _kvControlsSetCurve(int32_t curve);
