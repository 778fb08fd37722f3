/*
 * Paints the race overlays' sample pictures by formula, with no source art. A painter maps a pixel
 * position to a colour and KtBmpWritePainted turns it into a 128 x 128 bitmap, while the fonts go
 * from the rows of ktOverlayFonts through KtFontWriteSheet. Text1 and text2 each come as a picture
 * and a mask built from the same shapes; text3 is written without a mask. KtOverlaysDataWrite
 * makes the folder first, then the fonts, then the sheets, and stops at the first failure.
 */
#include "tools/frontend/overlaysdata.h"

#include <filesystem>
#include <string>

#include "engine/images/images.h"
#include "tools/images/painted.h"
#include "tools/ui/fontkit.h"

// Slots 1 and 2, 3 and 4, 5 and 6 are one character set on two sheets.
// The sheets are square: the overlays measure both texture axes by the
// sheet's width.
const KtOverlayFontRow ktOverlayFonts[ktOVERLAYFONTCOUNT] = {
    {"fontcomb", 12,
     " !\"#$%&'()*+,-./"
     "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
     128},
    {"fontl51", 24, "01234", 128},
    {"fontl52", 24, "56789/", 128},
    {"fontl41", 16, "01234", 128},
    {"fontl42", 16, "56789/", 128},
    {"fonts31", 12, " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 128},
    {"fonts32", 12, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", 128},
    {"fontd1", 14, "0123456789k", 128},
};

namespace {

// Black with the same last component, 255, as the white below, so the mask sheets are what
// separate shape from background.
constexpr BaColour kClear{0, 0, 0, 255};
constexpr BaColour kOpaque{255, 255, 255, 255};

// The far edges are left out: 85, 91, 43, 17 covers columns 85 to 127 and rows 91 to 107, ending
// exactly at the sheet's right edge.
bool inRect(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t w, int32_t h) {
    return x >= rx && x < rx + w && y >= ry && y < ry + h;
}

// Compares squared distances, and the rim counts as inside: radius 28 gives a disc 57 pixels
// across.
bool inDisc(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
    const int32_t dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// text1: the time-rows panel, the top-left and frame-rate panels and the
// turbo bar's full and empty pictures.
BaColour text1(int32_t x, int32_t y) {
    if (inRect(x, y, 0, 0, 40, 75))
        return BaColour{30, 60, 140, 255};
    if (inRect(x, y, 0, 104, 25, 9))
        return BaColour{30, 60, 140, 255};
    if (inRect(x, y, 0, 116, 32, 12))
        return BaColour{30, 60, 140, 255};
    if (inRect(x, y, 85, 91, 43, 17))
        return BaColour{250, 200, 20, 255};
    if (inRect(x, y, 85, 111, 43, 17))
        return BaColour{70, 70, 70, 255};
    return kClear;
}
bool text1Mask(int32_t x, int32_t y) {
    // These rectangles repeat those of text1; a panel moved there must move here too, or picture
    // and mask no longer line up.
    return inRect(x, y, 0, 0, 40, 75) || inRect(x, y, 0, 104, 25, 9) ||
           inRect(x, y, 0, 116, 32, 12) || inRect(x, y, 85, 91, 43, 17) ||
           inRect(x, y, 85, 111, 43, 17);
}

// text2: the rev dial and the needle.
BaColour text2(int32_t x, int32_t y) {
    if (inRect(x, y, 0, 117, 59, 11))
        return BaColour{230, 30, 30, 255};
    if (inDisc(x, y, 60, 53, 52))
        return inDisc(x, y, 60, 53, 47) ? BaColour{40, 40, 40, 255} : kOpaque;
    return kClear;
}
bool text2Mask(int32_t x, int32_t y) {
    return inRect(x, y, 0, 117, 59, 11) || inDisc(x, y, 60, 53, 52);
}

// text3: the countdown lights 3, 2, 1 and go.
BaColour text3(int32_t x, int32_t y) {
    const struct {
        int32_t x, y;
        BaColour colour;
    } lights[4] = {{1, 1, {220, 20, 20, 255}},
                   {64, 1, {240, 120, 20, 255}},
                   {1, 64, {240, 220, 20, 255}},
                   {64, 64, {20, 220, 40, 255}}};
    // The table holds corners, and adding 30 gives the centres 31 and 94. The discs span 3 to 59
    // and 66 to 122, so they never overlap and the order of the test does not matter.
    for (const auto& l : lights)
        if (inDisc(x, y, l.x + 30, l.y + 30, 28))
            return l.colour;
    return kClear;
}

BaColour maskOf(bool on) {
    return on ? kOpaque : kClear;
}

} // namespace

// The folder is joined to "Overlays/" as it stands, so it must end in a separator. A null error is
// allowed. Files written before a failure stay on disk.
int KtOverlaysDataWrite(const char* folder, const char** error) {
    const auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return 0;
    };
    if (!folder)
        return fail("no folder");
    const std::string overlays = std::string(folder) + "Overlays/";
    std::error_code failed;
    std::filesystem::create_directories(overlays, failed);
    if (failed)
        return fail("cannot make the overlay folder");
    for (const KtOverlayFontRow& f : ktOverlayFonts)
        if (!KtFontWriteSheet((overlays + f.name).c_str(), f.height, 1, f.characters, 128,
                              f.sheetHeight))
            return fail("cannot write the overlay fonts");
    const auto write = [&](const char* name, const KtPainter& paint) {
        return KtBmpWritePainted((overlays + name).c_str(), 128, 128, paint) == 1;
    };
    if (!write("text1.bmp", text1) ||
        !write("text1m.bmp", [](int32_t x, int32_t y) { return maskOf(text1Mask(x, y)); }) ||
        !write("text2.bmp", text2) ||
        !write("text2m.bmp", [](int32_t x, int32_t y) { return maskOf(text2Mask(x, y)); }) ||
        !write("text3.bmp", text3))
        return fail("cannot write the overlay sheets");
    return 1;
}
