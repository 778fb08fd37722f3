// Menu input: the menus' platform event handler (mouse, keys, joystick and
// focus events turned into UI messages for the top screen), the two hot
// keys (Escape presses the screen's cancel object, F1 offers the help
// pages), and the one dialogue box: a panel screen with a bar of one or
// two buttons pushed over the current screen.
#pragma once

#include <cstdint>

#include "platform/shell/events.h"

struct UiObj;

// The joystick navigation state, shared with the control editor's capture
// and kept for the whole run: direction -1 none, 0 left, 1 right, 2 up,
// 3 down (the editor keeps the joystick part last taken); the button flag
// while a press is not yet released; the repeat counter 0..11.
struct KvMenuJoystickNav {
    int32_t direction;
    int32_t buttonFlag;
    int32_t repeat;
};
KvMenuJoystickNav* _kvMenuJoystickNav();

int32_t KvMenusEventHandler(int32_t event, void* data, void* param, int32_t value);

void _kvMenuMouseMove(int32_t dx, int32_t dy);
void _kvMenuKeyDown(int32_t key);
void _kvMenuKeyUp(int32_t key);
// The character of a key with the UK layout's shift, or 0.
int32_t _kvMenuKeyToChar(int32_t key);
void _kvMenuJoystick(const PiJoystickState* state);
void _kvMenuHotKeyEscape();
void _kvMenuHotKeyHelpAsk();
void _kvMenuHotKeyHelp(UiObj* button);

typedef void (*KvMenuDialogueCallback)(UiObj* button);
void _kvMenuDialogueBoxOpen(int32_t panel, int32_t buttons, KvMenuDialogueCallback first,
                            KvMenuDialogueCallback second);
void _kvMenuDialogueBoxClose();
void _kvCallbackDialogueButton1(UiObj* button);
void _kvCallbackDialogueButton2(UiObj* button);

// Whether the chosen network service is the modem service (set by the
// service connection, read by the game connection).
extern int32_t _kvMenuNetModem;
