/*
 * Generates a set of UI data below one folder: directories, gameinst.ini, images, cursors, an
 * animation sheet, sounds and fonts, and last the screens. Pictures come from functions that give
 * a colour for a pixel position, and masked ones add a second function that says which pixels
 * belong to the shape. KtUiDataWrite runs the steps in order, with the directories first because
 * the files go into them. The first failure ends the run with 0 and a reason, leaving what was
 * already written.
 */
#include "tools/ui/uidata.h"

#include <filesystem>
#include <functional>
#include <string>

#include "engine/images/images.h"
#include "engine/streams/streams.h"
#include "tools/files/archive.h"
#include "tools/images/painted.h"
#include "tools/sound/wavfile.h"
#include "tools/ui/fontkit.h"

const BaColour ktUICURSORFILL{250, 250, 250, 255};
const BaColour ktUIDEFAULT2COLOUR{250, 220, 60, 255};
const BaColour ktUIHANDBODY{200, 40, 40, 255};
const BaColour ktUIHANDHOTSPOT{250, 230, 30, 255};
const BaColour ktUIANIMDOT{250, 220, 40, 255};
const BaColour ktUIANIMDISC{60, 60, 90, 255};

// An entry's position also sets its tone in KtUiDataWrite, whose loop repeats the count 11; a new
// name needs both counts raised.
const char* const ktUIENTRYSOUNDS[11] = {"options", "name",     "selbike",  "selteam",  "seltrack", "seltrans",
                                         "selcont", "sound",    "graphics", "selnconn", "selgame"};

namespace {

constexpr BaColour kWhite{255, 255, 255, 255};
constexpr BaColour kBlack{0, 0, 0, 255};
constexpr BaColour kSeparator{255, 0, 255, 255};
constexpr BaColour kMark{255, 0, 0, 255};

using Painter = KtPainter;

bool writePicture(const std::string& name, int32_t w, int32_t h, const Painter& paint) {
    return KtBmpWritePainted(name.c_str(), w, h, paint) == 1;
}

// A picture and its mask, white where the shape is.
bool writeMasked(const std::string& base, int32_t w, int32_t h, const Painter& paint,
                 const std::function<bool(int32_t, int32_t)>& inside) {
    // The same test shapes both files, so picture and mask agree pixel by pixel. paint is asked
    // only about pixels inside; the rest of the picture is black.
    return writePicture(base + ".bmp", w, h, [&](int32_t x, int32_t y) { return inside(x, y) ? paint(x, y) : kBlack; }) &&
           writePicture(base + ".msk", w, h, [&](int32_t x, int32_t y) { return inside(x, y) ? kWhite : kBlack; });
}

// The dot's offset from the frame's centre, one per frame. With y growing downwards it starts at
// the top and goes round clockwise.
const int32_t kDots[ktUIANIMFRAMES][2] = {{0, -5}, {4, -4}, {5, 0}, {4, 4}, {0, 5}, {-4, 4}, {-5, 0}, {-4, -4}};

// Compares squares, so no root is needed, and counts the rim as inside. Radius 1 gives five
// pixels: the centre and its four neighbours.
bool inDisc(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The anim sheet: separator rows above each row of frames carry a mark
// over each frame, column 0 a mark beside each row.
bool writeAnim(const std::string& base) {
    // The row count is rounded up, so a last row that is only partly used still gets its space.
    // Each frame takes side + 1 pixels both ways, for its separator or mark line, and the width
    // has one more for column 0.
    constexpr int32_t side = ktUIANIMFRAMESIDE, perRow = 4;
    constexpr int32_t rows = (ktUIANIMFRAMES + perRow - 1) / perRow;
    constexpr int32_t w = 1 + perRow * (side + 1), h = rows * (side + 1);
    struct Cell {
        int32_t frame, x, y;  // frame -1: a separator pixel; -2: a mark
    };
    // Finds what a sheet pixel belongs to, with x and y counted inside the frame. At x = side + 2,
    // y = 1 the column is 1 and fx is 0, so this is frame 1 at (0, 0). Column 0 is handled first,
    // because x - 1 would be negative there.
    const auto cell = [](int32_t x, int32_t y) -> Cell {
        const int32_t r = y / (side + 1), fy = y % (side + 1);
        if (x == 0) return {fy == 0 ? -1 : -2, 0, 0};
        const int32_t c = (x - 1) / (side + 1), fx = (x - 1) % (side + 1);
        const int32_t frame = r * perRow + c;
        // Tested before the mark row, so places after the last frame stay separator and get no
        // mark above them.
        if (fx == side || frame >= ktUIANIMFRAMES) return {-1, 0, 0};
        if (fy == 0) return {-2, 0, 0};
        return {frame, fx, fy - 1};
    };
    // Separators and marks count as inside; otherwise writeMasked would turn them black in the
    // picture. Within a frame only the disc of radius 7 is inside.
    const auto inside = [&](int32_t x, int32_t y) {
        const Cell k = cell(x, y);
        return k.frame < 0 || inDisc(k.x, k.y, side / 2, side / 2, 7);
    };
    // The negative codes have to be sorted out first, since KtUiAnimDot wraps negative numbers and
    // would return a dot for them. The dot, of radius 1, stays within the disc at each offset in
    // kDots.
    const auto paint = [&](int32_t x, int32_t y) {
        const Cell k = cell(x, y);
        if (k.frame == -1) return kSeparator;
        if (k.frame == -2) return kMark;
        int32_t dx, dy;
        KtUiAnimDot(k.frame, &dx, &dy);
        return inDisc(k.x, k.y, side / 2 + dx, side / 2 + dy, 1) ? ktUIANIMDOT : ktUIANIMDISC;
    };
    return writeMasked(base, w, h, paint, inside);
}

}  // namespace

// Accepts any frame number and wraps it into the cycle. The remainder of a negative number is
// negative in C++, so the count is added and the remainder taken again: -1 becomes the last frame.
// dx and dy must not be null.
void KtUiAnimDot(int32_t frame, int32_t* dx, int32_t* dy) {
    const int32_t k = ((frame % ktUIANIMFRAMES) + ktUIANIMFRAMES) % ktUIANIMFRAMES;
    *dx = kDots[k][0];
    *dy = kDots[k][1];
}

// folder is put directly before the relative paths, so it has to end with a separator. error may
// be null.
int KtUiDataWrite(const char* folder, const char** error) {
    const auto fail = [error](const char* why) {
        if (error) *error = why;
        return 0;
    };
    if (!folder) return fail("no folder");
    const std::string root = folder;
    const char* folders[] = {"language/english/ui/images", "language/english/ui/sound",
                             "language/english/ui/fonts", "language/english/ui/screens",
                             "uidata/anims",               "uidata/cursors"};
    // Directories that already exist are no error, so a run can be repeated on the same folder.
    // The error_code form reports a failure here instead of throwing.
    for (const char* f : folders) {
        std::error_code failed;
        std::filesystem::create_directories(root + f, failed);
        if (failed) return fail("cannot make the UI folders");
    }
    if (!KtTextWrite(root + "gameinst.ini", "CD=cdrom\\\r\nLanguage=english\r\nCDInstall=False\r\n"))
        return fail("cannot write gameinst.ini");

    const std::string images = root + "language/english/ui/images/";
    // The corner marks of mouse areas: top left and bottom right.
    const Painter white = [](int32_t, int32_t) { return kWhite; };
    // The corners are L shapes two pixels thick. The gradients below stay within a byte at these
    // sizes: the panel's blue reaches 100 + 4 * 31 = 224, the menu's red 120 + 2 * 63 = 246.
    // Larger pictures would need smaller steps.
    if (!writeMasked(images + "zcorner1", 8, 8, white, [](int32_t x, int32_t y) { return x < 2 || y < 2; }) ||
        !writeMasked(images + "zcorner2", 8, 8, white, [](int32_t x, int32_t y) { return x >= 6 || y >= 6; }) ||
        !writePicture(images + ktUIPANEL ".bmp", 32, 16,
                      [](int32_t x, int32_t) { return BaColour{20, 40, uint8_t(100 + 4 * x), 255}; }) ||
        !writePicture(images + ktUIMENUPICTURE ".bmp", 64, 32,
                      [](int32_t x, int32_t y) { return BaColour{uint8_t(120 + 2 * x), uint8_t(60 + 4 * y), 40, 255}; }))
        return fail("cannot write the UI images");

    const std::string cursors = root + "uidata/cursors/";
    // An arrow: a triangle with its point at the top-left corner, outlined.
    const auto arrow = [](int32_t x, int32_t y) { return y < 12 ? x <= y : (x >= 3 && x <= 5 && y < 16); };
    // Black runs down the left edge, along the diagonal and across row 11; the shaft below,
    // columns 3 to 5, is plain fill.
    const auto arrowPaint = [](int32_t x, int32_t y) {
        return (x == 0 || (y < 12 && x == y) || y == 11) ? kBlack : ktUICURSORFILL;
    };
    // One pixel in its own colour shows the hotspot. The .cd text below has X and Y as plain
    // digits, so a change to ktUIHANDX or ktUIHANDY has to be repeated there.
    const Painter hand = [](int32_t x, int32_t y) {
        return (x == ktUIHANDX && y == ktUIHANDY) ? ktUIHANDHOTSPOT : ktUIHANDBODY;
    };
    if (!writeMasked(cursors + "default", 12, 16, arrowPaint, arrow) ||
        !KtTextWrite(cursors + "default.cd", "Alignment=uiCURSORALIGNMENTTOPLEFT\r\nX=0\r\nY=0\r\n") ||
        !writeMasked(cursors + ktUIXYCURSOR, 8, 10, hand, [](int32_t, int32_t) { return true; }) ||
        !KtTextWrite(cursors + ktUIXYCURSOR ".cd", "Alignment=uiCURSORALIGNMENTXY\r\nX=3\r\nY=5\r\n"))
        return fail("cannot write the UI cursors");

    if (!writeAnim(root + "uidata/anims/" ktUIANIM)) return fail("cannot write the UI anim");

    // The button press as 16-bit PCM, the mouse-over click as IMA ADPCM.
    const std::string sounds = root + "language/english/ui/sound/";
    // With one channel a frame is one sample, so the frame count passed on below is also the
    // length of these arrays.
    const std::vector<int16_t> press = KtTone(ktUISOUNDRATE, 1, ktUISOUNDFRAMES, 882.0f, 0.5f);
    const std::vector<int16_t> mouse = KtTone(ktUISOUNDRATE, 1, ktUISOUNDFRAMES, 1323.0f, 0.5f);
    if (!KtWavSave((sounds + ktUIPRESSSOUND ".wav").c_str(),
                   KtWavWrite(ktWAVPCM, 1, ktUISOUNDRATE, 16, press.data(), ktUISOUNDFRAMES)) ||
        !KtWavSave((sounds + ktUIMOUSESOUND ".wav").c_str(),
                   KtWavWrite(ktWAVIMAADPCM, 1, ktUISOUNDRATE, 4, mouse.data(), ktUISOUNDFRAMES)))
        return fail("cannot write the UI sounds");
    // The tone value rises by 110 per entry, from 440 for "options" to 1540 for "selgame", so no
    // two entry sounds are alike.
    for (int32_t k = 0; k < 11; ++k) {
        const std::vector<int16_t> tone = KtTone(ktUISOUNDRATE, 1, ktUISOUNDFRAMES, 440.0f + 110.0f * float(k), 0.4f);
        if (!KtWavSave((sounds + ktUIENTRYSOUNDS[k] + ".wav").c_str(),
                       KtWavWrite(ktWAVPCM, 1, ktUISOUNDRATE, 16, tone.data(), ktUISOUNDFRAMES)))
            return fail("cannot write the screens' entry sounds");
    }
    const std::string fonts = root + "language/english/ui/fonts/";
    // "oval1n" and "line1n" get the same height and spacing and so the same glyphs. Each
    // compressed font takes two calls, one for the glyphs and one for the description, which names
    // the .fnt without its folder.
    if (!KtFontWriteBitmap((fonts + "default1").c_str(), ktUIDEFAULT1HEIGHT, ktUIFONTSPACING) ||
        !KtFontWriteBitmap((fonts + "oval1n").c_str(), ktUIMENUFONTHEIGHT, ktUIFONTSPACING) ||
        !KtFontWriteBitmap((fonts + "line1n").c_str(), ktUIMENUFONTHEIGHT, ktUIFONTSPACING) ||
        !KtFontWriteCompressed((fonts + "default2.fnt").c_str(), ktUIDEFAULT2HEIGHT, ktUIFONTSPACING) ||
        !KtFontWriteDescription((fonts + "default2.ini").c_str(), "default2.fnt", ktUIDEFAULT2COLOUR,
                                BaColour{0, 0, 0, 0}) ||
        !KtFontWriteCompressed((fonts + "ridename.fnt").c_str(), ktUIRIDENAMEHEIGHT, ktUIFONTSPACING) ||
        !KtFontWriteDescription((fonts + "ridename.ini").c_str(), "ridename.fnt", BaColour{255, 255, 255, 255},
                                BaColour{0, 0, 0, 0}))
        return fail("cannot write the UI fonts");
    // Passes error on, so a failure in this step is not given a reason here.
    return KtUiScreensWrite(folder, error);
}
