// The front end's 3D sample data: the name-entry letters
// "uidata\3dfont\a.dff" to "z.dff", "space.dff" and "edit.dff" (block
// letters of a 5 x 7 pixel font of our own, one box a pixel, modelled
// lying in the x-z plane with their top towards -z so that the letter
// carousel's quarter turn about x stands them up), and the banner's logo
// texture "common\kvx.bmp" (64 x 64).
#pragma once

#include <cstdint>

constexpr float ktLETTERPIXEL = 14.0f;  // world units per font pixel
constexpr int32_t ktLOGOSIDE = 64;

// Writes the files into the data folder (ending in a separator). 1, or 0
// with the reason.
int KtMenu3dDataWrite(const char* folder, const char** error);
// The font pixel of a letter ('a'..'z'), row 0 at the top; 0 outside.
int KtLetterPixel(char letter, int32_t column, int32_t row);
