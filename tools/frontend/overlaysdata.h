// The in-race overlays' sample data in "Overlays\": the HUD's bitmap fonts
// (glyph sheets of texture size, drawn from the kit's stroke font) and the
// three 128 x 128 sheets with the dial, needle, panels, turbo bar and the
// countdown lights.
#pragma once

#include <cstdint>

// A font of the set: its name, pixel height and characters.
struct KtOverlayFontRow {
    const char* name;
    int32_t height;
    const char* characters;
    int32_t sheetHeight; // the sheets are 128 wide (and as high: square)
};
constexpr int32_t ktOVERLAYFONTCOUNT = 8;
extern const KtOverlayFontRow ktOverlayFonts[ktOVERLAYFONTCOUNT];

// Writes the fonts and the sheets into the data folder's "Overlays\"
// (folder ends in a separator). 1, or 0 with the reason.
int KtOverlaysDataWrite(const char* folder, const char** error);
