// Menu focus navigation: the arrow keys move the keyboard focus over a
// screen's buttons by a table per screen, some cells following the
// screen's live state (a button enabled, a radio group's selection); a
// target may also be pressed at once (carousel arrows, radio buttons).
#pragma once

#include <cstdint>

struct UiObj;

// The key code of a move to the screen's default object.
constexpr int32_t kvFOCUSDEFAULT = 666;

// Moves the focus on the top screen by the key (147-150 up, down, left,
// right; 157-160 the keypad's; 666 the default object).
void KvMenuFocusMove(int32_t key);

// The target of the focused object for the key on the screen, -1 for
// none; *press 1 when the target is to be pressed.
int32_t _kvMenuFocusTable(int32_t screen, int32_t object, int32_t key, int32_t* press);
int32_t _kvMenuFocusDefault(int32_t screen);
int _kvMenuFocusKnown(int32_t screen, int32_t object);
// The first Widget of the tree whose focus flag is set, or null.
UiObj* _kvMenuFocusFind(UiObj* object);
