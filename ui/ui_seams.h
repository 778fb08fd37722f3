// The UI library's part of the application's seams, filled at program
// start (before ZrMain).
#pragma once

#include <cstdint>

struct ZrProp;

// Puts the UI library's settings reader into the application's seams.
void UiSeamsInstall();

// The application's settings list read through the UI library's property
// lists (UiPropsRead): each setting becomes a property of its type, a List
// with its first ten values, a String with its buffer's size.
int UiPropsReadSettings(const ZrProp* props, int32_t count, const char* fileName);
