// Platform events: the one replaceable handler through which every input
// and system event reaches the game, the default handler the application's
// handlers fall back to, the input window procedure that turns window
// messages into events, the message pump, and the small platform services
// (program folder, window, instance, debug output).
#pragma once

#include <cstdint>

#include "host/window/window.h"

// Event codes. data, param and value are the handler's arguments after the
// code; unused ones are 0.
enum PiEvent : int32_t {
    piEVENTMOUSEON = 1,
    piEVENTMOUSEOFF = 2,
    piEVENTLEFTBUTTONDOWN = 3,
    piEVENTLEFTBUTTONUP = 4,
    piEVENTRIGHTBUTTONDOWN = 5,
    piEVENTRIGHTBUTTONUP = 6,
    piEVENTMOUSEMOVE = 7,  // param -> int32_t[2] {dx, dy} in pixels
    piEVENTMIDDLEBUTTONDOWN = 8,
    piEVENTMIDDLEBUTTONUP = 9,
    piEVENTKEYBOARDON = 10,
    piEVENTKEYBOARDOFF = 11,
    piEVENTKEYDOWN = 12,  // value = key code
    piEVENTKEYUP = 13,    // value = key code
    piEVENTJOYSTICKOPEN = 20,
    piEVENTJOYSTICKCLOSE = 21,
    piEVENTJOYSTICKSTATE = 22,  // param -> PiJoystickState
    piEVENTTIMERON = 30,
    piEVENTTIMEROFF = 31,
    piEVENTGETTIME = 32,    // data -> uint32_t, the millisecond clock
    piEVENTRAWKEYDOWN = 150,  // value = raw key code
    piEVENTRAWKEYUP = 151,
    piEVENTFOCUSLOST = 152,
    piEVENTFOCUSGAINED = 153,
    piEVENTPAINT = 154,
    piEVENTCDNOTIFY = 157,  // param = the notice's wParam, value = its lParam
};

typedef int32_t (*PiEventHandler)(int32_t event, void* data, void* param, int32_t value);

// The state of a joystick, as the joystick poll fills it.
struct PiJoystickState {
    float x, y, z;     // axes, -1 to +1
    float rx, ry, rz;  // rotations, -1 to +1
    float slider0, slider1;  // 0 to 1
    uint32_t buttons;  // bit n set while button n is down
};
static_assert(sizeof(PiJoystickState) == 36);

// ---------------------------------------------------------------- handlers

void PiSetEventHandler(PiEventHandler handler);
PiEventHandler PiGetEventHandler();

// Translates raw keys through the current layout (150/151 -> 12/13 through
// the installed handler), reads the clock (32), centres the cursor (1) and
// opens and closes the joysticks (20/21); everything but 150/151 then goes
// on to the base handler. Answers 1.
int32_t PiEventDefaultHandler(int32_t event, void* data, void* param, int32_t value);
// Keeps the mouse (1/2), keyboard (10/11) and timer (30/31) flags. Answers 1.
int32_t PiEventBaseHandler(int32_t event, void* data, void* param, int32_t value);
// Does nothing and answers 1: the handler until the application has its own.
int32_t PiEventStubHandler(int32_t event, void* data, void* param, int32_t value);

// ---------------------------------------------------------------- window input

intptr_t PiInputWindowProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam);
// The raw key code of a key message: the scan code, plus 128 for an
// extended key.
int32_t PiKeyScanCode(uintptr_t wParam, intptr_t lParam);
// Polls the first joystick, then dispatches every waiting message. 1 to go
// on; 0 once a message arrives after the quit (the program is to end).
int PiPumpMessages();

// The last joystick state the application stored.
PiJoystickState* PiJoystickGetState();

// ---------------------------------------------------------------- services

// The program's folder with a trailing separator; found at the first call
// and kept. "./" when it cannot be found.
const char* PiGetProgramDir();
// Tests: the program folder given (ending in a separator); null goes back
// to the executable's folder.
void _piSetProgramDir(const char* folder);
HwWindow* PiGetWindow();
void* PiGetInstance();
// Diagnostics for the maintainer (the host's debug output).
void PiDebugPrint(const char* text);
// Formats into a bounded buffer (a longer text is cut), then PiDebugPrint.
void _piDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Platform open: the mouse and keyboard flags cleared.
void _piEventsOpen();
// Start-up: the last raw key code and the joystick count cleared.
void _piInputReset();
// The state that tests look at.
struct PiInputState {
    int32_t mouseOn;
    int32_t keyboardOn;
    int32_t timerOn;
    int32_t centreX, centreY;  // where the cursor is held
    int32_t delta[2];          // the last mouse move, event 7's param
    int32_t lastRawKey;        // -1 for none: suppresses auto-repeat
    int32_t joystickCount;
};
PiInputState* _piInputState();
