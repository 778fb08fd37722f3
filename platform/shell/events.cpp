// The event handlers, the input window procedure, the message pump and the
// platform services.
#include "platform/shell/events.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/input/input.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"

namespace {

// While this is null, Send answers 0 and the event goes nowhere.
PiEventHandler gHandler = nullptr;
// The last raw key starts at -1 because 0 lies within the range PiKeyScanCode can return, so 0
// could not mean "no key".
PiInputState gInput{0, 0, 0, 0, 0, {0, 0}, -1, 0};
PiJoystickState gJoystick{};

constexpr size_t kProgramDirSize = 256;
char gProgramDir[kProgramDirSize];
bool gProgramDirKnown = false;

constexpr size_t kDebugTextSize = 256;

// Input reaches the application through this one call, so replacing the handler redirects later
// events at once.
int32_t Send(int32_t event, void* data = nullptr, void* param = nullptr, int32_t value = 0) {
    return gHandler ? gHandler(event, data, param, value) : 0;
}

bool HasFocus(HwWindow* window) {
    return window && HwGetFocus() == window;
}

// The key is remembered before the keyboard flag is tested. A key first pressed while the keyboard
// is off therefore counts as already down, and its repeats stay silent after the keyboard is
// switched on.
void KeyDown(uintptr_t wParam, intptr_t lParam) {
    const int32_t raw = PiKeyScanCode(wParam, lParam);
    if (raw == gInput.lastRawKey) return;  // the key's auto-repeat
    gInput.lastRawKey = raw;
    if (gInput.keyboardOn) Send(piEVENTRAWKEYDOWN, nullptr, nullptr, raw);
}

// Forgetting the last key here lets the next press of the same key through KeyDown. That happens
// only while the keyboard is on, and it happens whichever key was released.
void KeyUp(HwWindow* window, uintptr_t wParam, intptr_t lParam) {
    if (wParam == hwVK_ALT && HasFocus(window)) HwSendMessage(window, hwMSG_SETFOCUS, 0, 0);
    const int32_t raw = PiKeyScanCode(wParam, lParam);
    if (gInput.keyboardOn) {
        Send(piEVENTRAWKEYUP, nullptr, nullptr, raw);
        gInput.lastRawKey = -1;
    }
}

// Relative motion comes from an absolute cursor: the distance from the centre is the movement, and
// the cursor is then put back so that it never runs into the edge of the clip area. With the
// centre at 320,240, a message at 325,237 gives {5, -3}.
void MouseMove(HwWindow* window, intptr_t lParam) {
    if (!HasFocus(window)) return;
    const int32_t x = HwPositionX(lParam);
    const int32_t y = HwPositionY(lParam);
    gInput.delta[0] = x - gInput.centreX;
    gInput.delta[1] = y - gInput.centreY;
    // Putting the cursor back can itself cause a move message at the centre. Without this return
    // it would be reported as a movement of {0, 0} and move the cursor again.
    if (x == gInput.centreX && y == gInput.centreY) return;
    // This comes before the test of the mouse flag, so the cursor is held even while moves are not
    // reported.
    HwSetCursorPos(gInput.centreX, gInput.centreY);
    if (gInput.mouseOn) Send(piEVENTMOUSEMOVE, nullptr, gInput.delta);
}

void MouseButton(int32_t event) {
    if (gInput.mouseOn) Send(event);
}

}  // namespace

// ---------------------------------------------------------------- handlers

void PiSetEventHandler(PiEventHandler handler) {
    gHandler = handler;
}

PiEventHandler PiGetEventHandler() {
    return gHandler;
}

// An application handler that wants translated keys, the clock or a centred mouse must pass the
// event on to here. Raw keys return early; the other events end in the base handler, which sets
// the flags.
int32_t PiEventDefaultHandler(int32_t event, void* data, void* param, int32_t value) {
    switch (event) {
        case piEVENTMOUSEON: {
            HwRect clip;
            HwGetCursorClip(&clip);
            // The centre is taken from the clip area when the mouse is switched on and is not
            // refreshed by later moves. A clip from 100 to 740 gives 420.
            gInput.centreX = (clip.left + clip.right) >> 1;
            gInput.centreY = (clip.top + clip.bottom) >> 1;
            HwSetCursorPos(gInput.centreX, gInput.centreY);
            break;
        }
        case piEVENTJOYSTICKOPEN: {
            const int32_t count = PsJoystickOpen(PiGetInstance());
            // A negative answer becomes 0, so the pump's test for a joystick fails.
            gInput.joystickCount = count > 0 ? count : 0;
            break;
        }
        case piEVENTJOYSTICKCLOSE:
            PsJoystickClose();
            break;
        case piEVENTGETTIME:
            // With the timer off the caller's word is left untouched, so the caller should give it
            // a value beforehand.
            if (gInput.timerOn && data) *static_cast<uint32_t*>(data) = HwTimeMs();
            break;
        case piEVENTRAWKEYDOWN:
        case piEVENTRAWKEYUP: {
            int32_t key = piKEYNONE;
            // The layout table has 256 entries, so the range test must come before the lookup.
            if (value >= 0 && value <= 255) key = _piKeyboardCurrentLayout()[value];
            if (key == piKEYNONE) _piDebugPrintf("Error - Untranslated Keycode: %d", value);
            // The translated key goes through the installed handler again, not straight to the
            // base handler, so the application sees it as a separate event. A key without a
            // translation is sent too, as piKEYNONE.
            Send(event == piEVENTRAWKEYDOWN ? piEVENTKEYDOWN : piEVENTKEYUP, nullptr, nullptr, key);
            return 1;
        }
        default:
            break;
    }
    return PiEventBaseHandler(event, data, param, value);
}

int32_t PiEventBaseHandler(int32_t event, void*, void*, int32_t) {
    switch (event) {
        case piEVENTMOUSEON: gInput.mouseOn = 1; break;
        case piEVENTMOUSEOFF: gInput.mouseOn = 0; break;
        case piEVENTKEYBOARDON: gInput.keyboardOn = 1; break;
        case piEVENTKEYBOARDOFF: gInput.keyboardOn = 0; break;
        case piEVENTTIMERON: gInput.timerOn = 1; break;
        case piEVENTTIMEROFF: gInput.timerOn = 0; break;
        default: break;
    }
    return 1;
}

int32_t PiEventStubHandler(int32_t, void*, void*, int32_t) {
    return 1;
}

// ---------------------------------------------------------------- window input

int32_t PiKeyScanCode(uintptr_t, intptr_t lParam) {
    const uint32_t bits = static_cast<uint32_t>(lParam);
    // Bits 16 to 23 hold the scan code and bit 24 marks an extended key. The value 0x01480000
    // gives 0x48, then 0xC8 with the mark added, which keeps the arrow key apart from the keypad
    // key.
    int32_t raw = static_cast<int32_t>((bits >> 16) & 0xFF);
    if (bits & (1u << 24)) raw |= 0x80;
    return raw;
}

intptr_t PiInputWindowProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    switch (kind) {
        case hwMSG_DESTROY:
            HwPostQuitMessage(0);
            return 0;
        case hwMSG_CLOSE:
            HwWindowDestroy(window);
            return 0;
        case hwMSG_DISPLAYCHANGE:
            return 0;
        case hwMSG_KEYDOWN:
            KeyDown(wParam, lParam);
            return 0;
        case hwMSG_KEYUP:
            KeyUp(window, wParam, lParam);
            return 0;
        case hwMSG_SYSKEYDOWN:
            // Windows delivers F10 as a system key even without Alt, so it is passed on as a
            // normal press. Other system presses, Alt itself included, end here without an event.
            if (wParam == hwVK_F4)
                HwPostQuitMessage(0);
            else if (wParam == hwVK_F10)
                KeyDown(wParam, lParam);
            return 0;
        case hwMSG_SYSKEYUP:
            // Every key-up is delivered, also of keys let go while Alt is
            // held: otherwise such a key would stay held, and its next press
            // would pass for an auto-repeat.
            if (wParam == hwVK_F4)
                HwPostQuitMessage(0);
            else
                KeyUp(window, wParam, lParam);
            return 0;
        case hwMSG_MOUSEMOVE:
            MouseMove(window, lParam);
            return 0;
        case hwMSG_LBUTTONDOWN: MouseButton(piEVENTLEFTBUTTONDOWN); return 0;
        case hwMSG_LBUTTONUP: MouseButton(piEVENTLEFTBUTTONUP); return 0;
        case hwMSG_RBUTTONDOWN: MouseButton(piEVENTRIGHTBUTTONDOWN); return 0;
        case hwMSG_RBUTTONUP: MouseButton(piEVENTRIGHTBUTTONUP); return 0;
        case hwMSG_MBUTTONDOWN: MouseButton(piEVENTMIDDLEBUTTONDOWN); return 0;
        case hwMSG_MBUTTONUP: MouseButton(piEVENTMIDDLEBUTTONUP); return 0;
        case hwMSG_POWER:
            if (wParam == hwPOWERSUSPEND) {
                HwSendMessage(window, hwMSG_KILLFOCUS, 0, 0);
            } else if (wParam == hwPOWERRESUME) {
                // Focus is taken away before it is given back, so a resume goes through the full
                // loss and gain even if no suspend message came first.
                HwSendMessage(window, hwMSG_KILLFOCUS, 0, 0);
                HwSendMessage(window, hwMSG_SETFOCUS, 0, 0);
            }
            return HwDefWindowProc(window, kind, wParam, lParam);
        case hwMSG_CDNOTIFY:
            // The wParam travels as a number inside the pointer argument. A handler must convert
            // it back and not dereference it.
            Send(piEVENTCDNOTIFY, nullptr, reinterpret_cast<void*>(wParam),
                 static_cast<int32_t>(lParam));
            return 0;
        default:
            return HwDefWindowProc(window, kind, wParam, lParam);
    }
}

int PiPumpMessages() {
    if (gInput.joystickCount > 0) {
        // This state lives on the stack for one call, so a handler that wants to keep it must copy
        // it.
        PiJoystickState state{};
        if (PsJoystickRead(1, &state)) Send(piEVENTJOYSTICKSTATE, nullptr, &state);
    }
    PsShellState* shell = _psShellState();
    HwMessage message;
    while (HwPeekMessage(&message)) {
        // The quit flag is looked at only after a message has been taken from the queue. That
        // message is dropped, and an empty queue returns 1 even when the flag is set.
        if (shell->quit || message.kind == hwMSG_QUIT) {
            shell->quit = 1;
            return 0;
        }
        HwDispatchMessage(&message);
    }
    return 1;
}

PiJoystickState* PiJoystickGetState() {
    // The pump does not write to this state. It stays zero until a caller stores something through
    // the pointer.
    return &gJoystick;
}

// ---------------------------------------------------------------- services

void _piSetProgramDir(const char* folder) {
    // Null only marks the folder as unknown, and the next PiGetProgramDir looks it up again. The
    // buffer is shared, so a pointer handed out earlier shows the new text.
    gProgramDirKnown = folder != nullptr;
    std::snprintf(gProgramDir, sizeof gProgramDir, "%s", folder ? folder : "");
}

const char* PiGetProgramDir() {
    if (!gProgramDirKnown) {
        if (!HwGetProgramDir(gProgramDir, sizeof gProgramDir)) {
            PiDebugPrint("PiGetProgramDir - program folder not found, using the current folder\n");
            std::snprintf(gProgramDir, sizeof gProgramDir, "./");
        }
        // This is set after the fallback too, so a failed lookup is not repeated on later calls.
        gProgramDirKnown = true;
    }
    return gProgramDir;
}

void PiDebugPrint(const char* text) {
    HwDebugOutput(text);
}

void _piDebugPrintf(const char* format, ...) {
    char text[kDebugTextSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    PiDebugPrint(text);
}

void _piEventsOpen() {
    // The timer flag is left as it is; only its own events change it.
    gInput.mouseOn = 0;
    gInput.keyboardOn = 0;
}

void _piInputReset() {
    gInput.lastRawKey = -1;
    gInput.joystickCount = 0;
}

PiInputState* _piInputState() {
    return &gInput;
}
