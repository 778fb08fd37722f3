// Input devices: the relative mouse for mouse steering, and the device table
// of the system keyboard and up to nine joysticks, polled into the joystick
// state block that travels with the joystick event.
//
// Device 0 is the keyboard (acquired, never read); 1-9 are the joysticks in
// the host's order. Device 1, the first joystick, is the one the game uses.
// Force feedback on the same devices lives in platform/input/feedback.h.
//
// Every failure goes to the debug output only and is answered with 0.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/shell/events.h"

struct HwInputDevice;
struct HwWindow;

// ---------------------------------------------------------------- mouse

// Opens the mouse read in relative mode on the window. 1 or 0.
int DimOpen(void* instance, HwWindow* window);
void DimClose();
// flag set: acquire the mouse and put the position back to 0, 0; clear:
// unacquire. 1 (also without a mouse).
int DimAcquire(int32_t flag);
int DimSetPosition(float x, float y);
int DimSetLimits(float x, float y);
int DimSetScale(float x, float y);
// Adds the motion since the last read, times the scale, to the position,
// held within -limit..+limit. The buttons are 0x80 while down. 1, or 0 when
// the mouse cannot be read (after a lost input it is acquired again, from 0, 0).
int DimGetState(float* x, float* y, int32_t* button0, int32_t* button1);

// ---------------------------------------------------------------- devices

enum {
    psMAXINPUTDEVICES = 10,  // the keyboard and nine joysticks
    psJOYSTICKRANGE = 1000,  // axes read -1000..+1000
};

struct PsInputDeviceTable {
    HwInputDevice* devices[psMAXINPUTDEVICES];  // null where empty
    int32_t count;                              // 1 after the keyboard, + each joystick
};
PsInputDeviceTable* _psInputDeviceTable();

// Fills the table (closing what it held first); resets device 1 and switches
// its actuators on when it has force feedback; forgets every effect project.
// The number of joysticks found.
int32_t PsJoystickOpen(void* instance);
// Unloads the effects and empties the table; the count stays.
void PsJoystickClose();
// 1 and the state filled, or 0 (device out of range, empty or not readable;
// a lost one is acquired again).
int PsJoystickRead(int32_t device, PiJoystickState* state);

// Steps of the open.
int PsKeyboardDeviceCreate();
// 1 to go on with the next joystick, 0 to end the enumeration.
int PsJoystickEnumCallback(int32_t position, void* context);
// Takes the device into the next entry: 1, or 0 (the table is full; the
// caller keeps the device).
int PsInputDeviceAdd(HwInputDevice* device);
int PsInputDeviceAcquire(int32_t device);
