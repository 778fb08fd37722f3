// The control-binding editor of the controls screen: eight control
// buttons, each showing its binding as text; pressing one captures the
// next suitable input (a key, a mouse button or movement, a joystick axis,
// button, slider or rotation) as its binding, refusing one that another
// control uses already. Also the text of a binding (KvControlDescribe),
// which the race's help screen shows too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "race/app/globals.h"

struct UiFont;
struct UiObj;

constexpr int32_t kvCONTROLEDITORENTRIES = 8;

struct KvControlEditor {
    UiObj* buttons[kvCONTROLEDITORENTRIES];
    KvControlBinding bindings[kvCONTROLEDITORENTRIES];
    int32_t editing;  // the entry being captured, -1 none
    uint32_t ffOn;
    float ffStrength;
    int32_t blinkPhase;  // 0, 1, 2
    uint32_t blinkTime;  // menu clock of its last change
    // Capture memory, kept across captures.
    float lastSlider[2];
    float lastZ;
    int32_t centre;  // the stick was near the centre at the last reading
};
KvControlEditor* _kvControlEditor();
// The button of the entry whose binding is being captured, or null.
UiObj* KvControlEditorCapturedButton();
// What a menu open clears: capture off, no entry edited, blink phase 0.
void _kvControlEditorReset();

// The settings' control of each editor entry: Accelerate, Right, Left,
// Brake, UpGear, DownGear, Turbo, Signal.
extern const int32_t kvControlEditorOrder[kvCONTROLEDITORENTRIES];

int _kvMenuInitControlButton(int32_t screen, int32_t id, int32_t entry);
void KvControlButtonClick(UiObj* button);
int KvControlCapture(int32_t event, void* data, void* param, int32_t value);
// The binding's text (empty for one that cannot be shown, so that it
// cannot be bound) into text of size bytes, the menu font to show it in
// and the overlays' font slot. Any output may be null.
void KvControlDescribe(const KvControlBinding* binding, char* text, size_t size, UiFont** font, int32_t* slot);
void KvControlButtonSetText(const KvControlBinding* binding, UiObj* button);

void KvMenuControlScreenOpen(UiObj* button);
void KvMenuControlScreenOk(UiObj* button);
void KvMenuControlBack(UiObj* button);
void KvMenuForceFeedbackToggle(UiObj* button);
