/*
 * Turns the application's window events into messages for the object tree of the current menu.
 * KvMenusEventHandler takes an event, notes the time of input, and passes it to control capture or
 * to the mouse, key, joystick or focus code; each path ends in PiEventDefaultHandler. The menu
 * state behind _kvMenuState is shared by all of it: the current root, the shift flags, the pointer
 * and the one dialogue. Escape and F1 act as hot keys, and a dialogue is made by pushing its
 * screens on the menu stack and ended by popping them.
 */
#include "frontend/menus/menuinput.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/streams/streams.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menus/focus.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuopen.h"
#include "host/window/window.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "ui/classes/buttons.h"
#include "ui/classes/lists.h"

namespace {

// Stick and button state kept between joystick events. The direction is 0 left, 1 right, 2 up, 3
// down and -1 centred, one value for both axes; repeat counts the events since the last release,
// up to 11.
KvMenuJoystickNav gJoystick = {0, 0, 0};
// Counts the dialogues opened, so that a bar's button closes only the
// dialogue it belongs to.
uint32_t gDialogueSerial = 0;

// Sends to the tree that is current at this moment; without a menu the message is dropped.
void sendTree(int32_t message, int32_t a = 0) {
    if (UiObj* root = _kvMenuState()->current) UiObjSendTree(root, message, a, nullptr);
}

void inputNow() {
    KvMenuState* s = _kvMenuState();
    s->lastInput = s->clock;
}

// The upper bound is inclusive, so a pointer can reach 640 or 480 itself.
int32_t clampTo(int32_t v, int32_t high) { return v < 0 ? 0 : v > high ? high : v; }

// Runs the button's callback, then closes the dialogue unless the callback already did or opened
// another. Example: the help dialogue has serial 1; its callback closes it and, on failure, opens
// panel 17 with serial 2. The box is open, but 2 differs from 1, so the new one stays. The serial
// must be read before the callback runs.
void dialogueButton(UiObj* button, bool second) {
    KvMenuDialogue& d = _kvMenuState()->dialogue;
    const uint32_t serial = gDialogueSerial;
    KvMenuDialogueCallback callback = second ? d.second : d.first;
    if (callback) callback(button);
    if (d.open && serial == gDialogueSerial) _kvMenuDialogueBoxClose();
}

}  // namespace

KvMenuJoystickNav* _kvMenuJoystickNav() { return &gJoystick; }

int32_t KvMenusEventHandler(int32_t event, void* data, void* param, int32_t value) {
    KvMenuState* s = _kvMenuState();
    // Without a menu the event goes straight to the default handler, and no input time is noted.
    if (!s->current) return PiEventDefaultHandler(event, data, param, value);
    switch (event) {
    // Joystick events are absent here because they also arrive with the stick at rest;
    // _kvMenuJoystick notes the time itself when something changes.
    case piEVENTLEFTBUTTONDOWN:
    case piEVENTLEFTBUTTONUP:
    case piEVENTRIGHTBUTTONDOWN:
    case piEVENTRIGHTBUTTONUP:
    case piEVENTMOUSEMOVE:
    case piEVENTKEYDOWN:
    case piEVENTKEYUP:
    case piEVENTFOCUSLOST:
    case piEVENTFOCUSGAINED: inputNow(); break;
    default: break;
    }
    // During a capture the event is not acted on as menu input here, so the key being bound does
    // not also type, move the focus or open a hot key's dialogue.
    if (s->capture) {
        KvControlCapture(event, data, param, value);
    } else {
        switch (event) {
        // The mouse press goes to the root object alone, while the release, like the Enter key's
        // press, is sent through the tree.
        case piEVENTLEFTBUTTONDOWN: UiObjSend(s->current, uiLEFTBUTTONDOWN, 0, nullptr); break;
        case piEVENTLEFTBUTTONUP: sendTree(uiLEFTBUTTONUP); break;
        case piEVENTRIGHTBUTTONDOWN: UiObjSend(s->current, uiRIGHTBUTTONDOWN, 0, nullptr); break;
        case piEVENTRIGHTBUTTONUP: sendTree(uiRIGHTBUTTONUP); break;
        case piEVENTMOUSEMOVE:
            // The event data is a pair of relative motions, x then y, not a position.
            if (param) {
                const int32_t* motion = static_cast<const int32_t*>(param);
                _kvMenuMouseMove(motion[0], motion[1]);
            }
            break;
        case piEVENTKEYDOWN: _kvMenuKeyDown(value); break;
        case piEVENTKEYUP: _kvMenuKeyUp(value); break;
        case piEVENTJOYSTICKSTATE:
            if (param) _kvMenuJoystick(static_cast<const PiJoystickState*>(param));
            break;
        case piEVENTFOCUSLOST:
            ZrAppFocusLost();
            s->appFocus = 0;
            break;
        case piEVENTFOCUSGAINED:
            ZrAppFocusGained();
            s->appFocus = 1;
            break;
        default: break;
        }
    }
    return PiEventDefaultHandler(event, data, param, value);
}

// Adds the motion to uiGMousePoint and keeps the result within 0..640 by 0..480: x 635 moved by 10
// gives 640, x 3 moved by -8 gives 0. The position is stored even without a menu; the message
// needs one.
void _kvMenuMouseMove(int32_t dx, int32_t dy) {
    KvMenuState* s = _kvMenuState();
    s->pointerX = clampTo(uiGMousePoint.x + dx, 640);
    s->pointerY = clampTo(uiGMousePoint.y + dy, 480);
    if (!s->current) return;
    UiPoint p = {s->pointerX, s->pointerY};
    UiObjSend(s->current, uiMOUSEMOVE, 0, &p);
}

// Gives the character a key types with the present shift state, or 0 for a key that types none,
// which lets _kvMenuKeyDown treat it as a command. A letter turns upper case by subtracting 32:
// 'a' is 97, 'A' is 65.
int32_t _kvMenuKeyToChar(int32_t key) {
    const KvMenuState* s = _kvMenuState();
    const bool shift = s->leftShift || s->rightShift;
    if (key >= 'a' && key <= 'z') return shift ? key - 32 : key;
    if (!shift) {
        if (key >= '0' && key <= '9') return key;
        switch (key) {
        case ' ': case '#': case '\'': case ',': case '-': case '.': case '/': case ';': case '=': case '[':
        case '\\': case ']': case '`': return key;
        default: return 0;
        }
    }
    // Reached with shift held and no letter. The pairs are those of a British keyboard, such as
    // shift 2 for the double quote and shift 3 for the pound sign.
    switch (key) {
    case ' ': return ' ';
    case '#': return '~';
    case '\'': return '@';
    case ',': return '<';
    case '-': return '_';
    case '.': return '>';
    case '/': return '?';
    case '0': return ')';
    case '1': return '!';
    case '2': return '"';
    case '3': return 163;
    case '4': return '$';
    case '5': return '%';
    case '6': return '^';
    case '7': return '&';
    case '8': return '*';
    case '9': return '(';
    case ';': return ':';
    case '=': return '+';
    case '[': return '{';
    case '\\': return '|';
    case ']': return '}';
    case '`': return 172;
    default: return 0;
    }
}

// The keyboard state is updated before the menu test, so it stays right with no menu open. A key
// that types a character is sent as one and ends there; the space bar therefore types and never
// presses a button.
void _kvMenuKeyDown(int32_t key) {
    KvMenuState* s = _kvMenuState();
    PiKeyboardKeyDown(key);
    if (key == piKEYNONE || !s->current) return;
    if (const int32_t c = _kvMenuKeyToChar(key)) {
        // The character as a signed 8-bit value: the pound sign is -93.
        sendTree(uiCHAR, int32_t(int8_t(uint8_t(c))));
        return;
    }
    switch (key) {
    case piKEYESCAPE: _kvMenuHotKeyEscape(); break;
    case piKEYF1: _kvMenuHotKeyHelpAsk(); break;
    case piKEYDELETE: sendTree(uiCHARDELETE); break;
    case piKEYHOME: sendTree(uiCHARHOME); break;
    case piKEYEND: sendTree(uiCHAREND); break;
    case piKEYBACKSPACE: sendTree(uiCHARBACKSPACE); break;
    case piKEYUP:
    case piKEYDOWN:
    case piKEYLEFT:
    case piKEYRIGHT:
    case piKEYPAD8:
    case piKEYPAD2:
    case piKEYPAD4:
    case piKEYPAD6: KvMenuFocusMove(key); break;
    case piKEYPADENTER:
    case piKEYENTER: sendTree(uiLEFTBUTTONDOWN); break;
    // The shift flags are what _kvMenuKeyToChar reads, so both edges of each shift key must be
    // followed, here and in _kvMenuKeyUp.
    case piKEYLEFTSHIFT: s->leftShift = 1; break;
    case piKEYRIGHTSHIFT: s->rightShift = 1; break;
    default: break;
    }
}

// Ends what _kvMenuKeyDown began. Enter and Escape start a button press on the way down and need
// the release; the other keys in that group send the same release.
void _kvMenuKeyUp(int32_t key) {
    KvMenuState* s = _kvMenuState();
    PiKeyboardKeyUp(key);
    if (!s->current) return;
    switch (key) {
    case piKEYESCAPE:
    case piKEYF1:
    case piKEYUP:
    case piKEYDOWN:
    case piKEYLEFT:
    case piKEYRIGHT:
    case piKEYPAD8:
    case piKEYPAD2:
    case piKEYPAD4:
    case piKEYPAD6:
    case piKEYPADENTER:
    case piKEYENTER: sendTree(uiLEFTBUTTONUP); break;
    case piKEYLEFTSHIFT: s->leftShift = 0; break;
    case piKEYRIGHTSHIFT: s->rightShift = 0; break;
    default: break;
    }
}

// Turns the polled stick into single messages: a direction is sent when it differs from the stored
// one, so holding the stick does not repeat it. Values from -0.5 to 0.5 count as centred.
void _kvMenuJoystick(const PiJoystickState* state) {
    if (!state) return;
    KvMenuJoystickNav& j = gJoystick;
    if (state->x < -0.5f) {
        if (j.direction != 0) {
            j.direction = 0;
            sendTree(uiKEYLEFT);
            inputNow();
        }
    } else if (state->x > 0.5f) {
        if (j.direction != 1) {
            j.direction = 1;
            sendTree(uiKEYRIGHT);
            inputNow();
        }
    } else if (j.direction == 0 || j.direction == 1) {
        // Leaving left or right for the centre sends a release as well.
        j.direction = -1;
        sendTree(uiLEFTBUTTONUP);
        inputNow();
    }
    if (state->y < -0.5f) {
        if (j.direction != 2) {
            j.direction = 2;
            sendTree(uiKEYUP);
            inputNow();
        }
    } else if (state->y > 0.5f) {
        if (j.direction != 3) {
            j.direction = 3;
            sendTree(uiKEYDOWN);
            inputNow();
        }
    } else if (j.direction == 2 || j.direction == 3) {
        // The vertical axis sends nothing on its return; clearing the direction lets the next push
        // up or down count as a change.
        j.direction = -1;
    }
    // A press is taken once repeat has reached 11, and the next event sends the release even if
    // the button is still held. A held button thus repeats every 13 events: press at event n,
    // release at n+1, counting from n+2 to n+12, press again at n+13.
    const bool pressed = (state->buttons & 1u) != 0;
    if (pressed && !j.buttonFlag && j.repeat > 10) {
        sendTree(uiLEFTBUTTONDOWN);
        j.buttonFlag = 1;
        inputNow();
    } else if (j.buttonFlag) {
        sendTree(uiLEFTBUTTONUP);
        j.buttonFlag = 0;
        j.repeat = 0;
    } else if (j.repeat < 11) {
        ++j.repeat;
    }
}

// ---------------------------------------------------------------- hot keys

void _kvMenuHotKeyEscape() {
    // Works the cancel button of the top screen. The focus is set first, so that the press sent
    // through the tree finds that button focused; _kvMenuKeyUp sends the release. With a
    // dialogue's button bar showing, the bar is the top screen. A screen without a cancel object
    // ignores Escape.
    const KvMenuScreen* row = KvMenuScreenRow(KvMenuTopScreen());
    UiObj* cancel = row ? _kvGetObjectPtr(KvMenuTopScreen(), row->cancelId) : nullptr;
    if (!cancel || !cancel->opApplication) return;
    UiObjSend(cancel->opApplication, uiSETFOCUS, 0, cancel);
    UiObjSendTree(cancel->opApplication, uiLEFTBUTTONDOWN, 0, nullptr);
}

// The second button has no callback, so it just closes the box.
void _kvMenuHotKeyHelpAsk() { _kvMenuDialogueBoxOpen(28, 2, _kvMenuHotKeyHelp, nullptr); }

// Writes a shortcut file that points to the help index and has the shell open it. The asking box
// must close first, because _kvMenuDialogueBoxOpen refuses a second dialogue and the failure box
// below would not appear.
void _kvMenuHotKeyHelp(UiObj*) {
    _kvMenuDialogueBoxClose();
    char help[512], shortcut[512], text[1200];
    std::snprintf(help, sizeof help, "%sHelp\\", ZrGetLanguagePath());
    std::snprintf(shortcut, sizeof shortcut, "%sMisc\\help.url", ZrGetProgramPath());
    const int length = std::snprintf(text, sizeof text, "[InternetShortcut]\nURL=file:%sindex.htm", help);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, shortcut);
    if (!stream) {
        PiDebugPrint("Error in _kvMenuHotKeyHelp - could not open help.url file to write");
        return;
    }
    // snprintf returns the length the full text needs, so 1200 or more means it was cut; then
    // nothing is written and the failure box follows.
    const bool written = length > 0 && size_t(length) < sizeof text && BaStreamWrite(stream, text, uint32_t(length));
    // The stream is closed before the shell is asked to open the same file, so its contents are
    // complete by then.
    BaStreamClose(stream, nullptr);
    if (written && HwShellOpen(shortcut, help)) {
        HwShowWindow(PiGetWindow(), hwSHOWMINIMIZED);
        return;
    }
    _kvMenuDialogueBoxOpen(17, 1, nullptr, nullptr);
}

// ---------------------------------------------------------------- the dialogue box

void _kvMenuDialogueBoxOpen(int32_t panel, int32_t buttons, KvMenuDialogueCallback first,
                            KvMenuDialogueCallback second) {
    // Pushes the panel, then the bar for one or two buttons, so the bar lies on top; with 0
    // buttons there is no bar. A call while a dialogue is open changes nothing, and the first one
    // keeps its callbacks.
    KvMenuDialogue& d = _kvMenuState()->dialogue;
    if (d.open) {
        ZrDebugMessage("a dialogue is open already\n");
        return;
    }
    ++gDialogueSerial;
    KvMenuScreenPush(panel);
    d.buttons = buttons;
    if (buttons == 1) KvMenuScreenPush(kvSCREENDLGBUT1);
    if (buttons == 2) KvMenuScreenPush(kvSCREENDLGBUT2);
    d.first = first;
    d.second = second;
    d.open = 1;
}

void _kvMenuDialogueBoxClose() {
    KvMenuDialogue& d = _kvMenuState()->dialogue;
    if (!d.open) {
        ZrDebugMessage("no dialogue is open\n");
        return;
    }
    // Undoes the pushes in reverse, the bar and then the panel. The pops name no screen, so a
    // caller must first remove whatever it pushed above the dialogue.
    if (d.buttons != 0) KvMenuScreenPop();
    KvMenuScreenPop();
    d.open = 0;
}

void _kvCallbackDialogueButton1(UiObj* button) { dialogueButton(button, false); }
void _kvCallbackDialogueButton2(UiObj* button) { dialogueButton(button, true); }
