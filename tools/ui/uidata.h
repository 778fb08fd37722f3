// The UI library's sample data: the installation settings file and the
// folders the menus open the UI library on, with the corner marks, a
// picture without mask, the default cursor and a hot-spot cursor, and an
// anim sheet of eight frames. Every picture is a BMP file, each mask a BMP
// file named ".msk". The sounds are a button press (16-bit PCM) and a
// mouse-over click (IMA ADPCM), each a steady tone.
#pragma once

#include <cstdint>

// The folders below the program folder, as the game names them.
#define ktUIIMAGESFOLDER "language\\english\\ui\\images\\"
#define ktUISOUNDSFOLDER "language\\english\\ui\\sound\\"
#define ktUIFONTSFOLDER "language\\english\\ui\\fonts\\"
#define ktUISCREENSFOLDER "language\\english\\ui\\screens\\"
#define ktUIANIMSFOLDER "uidata\\anims\\"
#define ktUICURSORSFOLDER "uidata\\cursors\\"

// The pictures.
#define ktUIPANEL "panel"      // 32 x 16, no mask: a blue ramp from left to right
#define ktUIANIM "spinner"     // 8 frames of 16 x 16, four to a row
#define ktUIXYCURSOR "hand"    // 8 x 10, hot spot (3, 5)

// The sounds: mono tones of 0.2 s at 22050 Hz.
#define ktUIPRESSSOUND "press"  // 16-bit PCM, 882 Hz
#define ktUIMOUSESOUND "mouse"  // IMA ADPCM, 1323 Hz
constexpr uint32_t ktUISOUNDRATE = 22050;
constexpr uint32_t ktUISOUNDFRAMES = 4410;

constexpr int32_t ktUIANIMFRAMES = 8;
constexpr int32_t ktUIANIMFRAMESIDE = 16;
constexpr int32_t ktUIHANDX = 3;
constexpr int32_t ktUIHANDY = 5;

// The fonts in the fonts folder: "default1" a bitmap font, "default2" a
// compressed font ("default2.fnt") in ktUIDEFAULT2COLOUR on a transparent
// background; "ridename" (the riders' name tags) a compressed font in white; all
// the kit's stroke font, spacing 1.
constexpr int32_t ktUIDEFAULT1HEIGHT = 16;
constexpr int32_t ktUIRIDENAMEHEIGHT = 14;
constexpr int32_t ktUIDEFAULT2HEIGHT = 20;
constexpr int32_t ktUIFONTSPACING = 1;

// The colours the pictures are drawn in, for the tests.
struct BaColour;
extern const BaColour ktUIDEFAULT2COLOUR;
extern const BaColour ktUICURSORFILL;   // the default cursor's inside
extern const BaColour ktUIHANDBODY;     // the hand cursor
extern const BaColour ktUIHANDHOTSPOT;  // the hand cursor's hot-spot pixel
extern const BaColour ktUIANIMDOT;      // the dot that goes round the spinner
extern const BaColour ktUIANIMDISC;     // the spinner's disc

// The offset of the spinner's dot from the frame's centre (8, 8) in frame k.
void KtUiAnimDot(int32_t frame, int32_t* dx, int32_t* dy);

// The test screen in the screens folder: an Application with a Shade, a
// Static with the panel picture and a text, an On Off and a Push Button, a
// Count with its Up, Down, Display and Move buttons, a Radio Group of three,
// tab numbers 1 to 8 and hot characters.
#define ktUITESTSCREEN "uitest.ui"
#define ktUITESTTEXT "Kestova"
constexpr int32_t ktUITESTSHADEX = 400, ktUITESTSHADEY = 300;  // 200 x 100, edges 20
constexpr int32_t ktUITESTPICTUREX = 20, ktUITESTPICTUREY = 300;
constexpr int32_t ktUITESTPUSHX = 100, ktUITESTPUSHY = 20;  // 60 x 20

// The second test screen, of the text, list, grid, bar and flag classes:
// an Edit (tab 1) and a Static String; a List and a List2, each shown
// through five List Lines; a Grid (tab 2) of
// the 6 x 5 letters in cells of 30 x 20 with its five looks "cell0" to
// "cell4"; a Count of maximum 10 over a Count 3D Bar and a Count Bar
// (tab 3) with its full and empty pictures; a Test2 flag of 29 x 29
// squares.
#define ktUITEST2SCREEN "uitest2.ui"
#define ktUIBARFULL "barfull"    // 200 x 16: a green ramp
#define ktUIBAREMPTY "barempty"  // 200 x 16: dark grey
#define ktUICELLLOOK "cell"      // "cell0" .. "cell4", 30 x 20
#define ktUITEST2STATICTEXT "Static String"
constexpr int32_t ktUITEST2EDITX = 20, ktUITEST2EDITY = 20;  // 200 x 20
constexpr int32_t ktUITEST2LISTX = 20, ktUITEST2LIST2X = 200, ktUITEST2LINESY = 80;  // lines of 150 x 20
constexpr int32_t ktUITEST2LISTLINES = 5;
constexpr int32_t ktUITEST2GRIDX = 400, ktUITEST2GRIDY = 20;
constexpr int32_t ktUITEST2CELLW = 30, ktUITEST2CELLH = 20;
constexpr int32_t ktUITEST2BAR3DX = 400, ktUITEST2BAR3DY = 150;  // mouse area 60 x 200
constexpr int32_t ktUITEST2BARX = 20, ktUITEST2BARY = 400;       // range 200, thumb 10 x 16
constexpr int32_t ktUITEST2COUNTMAX = 10;
constexpr int32_t ktUITEST2FLAGX = 480, ktUITEST2FLAGY = 300;  // 140 x 140
constexpr int32_t ktUITEST2FLAGSIDE = 140;
extern const BaColour ktUICELLCOLOURS[5];  // the looks' fill (normal, disabled, focus, focus disabled, down)
extern const BaColour ktUIBARFULLCOLOUR;   // the full picture's left end
extern const BaColour ktUIBAREMPTYCOLOUR;

// Writes the test screens and the second screen's pictures with the
// library's own saver (the library is opened on the folder's UI folders
// unless it is open already). 1, or 0 with the reason.
int KtUiScreensWrite(const char* folder, const char** error);

// The 30 menu screens "<stem>.ui" in the screens folder (the stems of the
// menus' screen table, "ntitle" to "ndlg13"), with the object ids, classes
// and names the menus address, written with the library's own saver. Each
// screen has its title (id 1, a name holding "TITLE") and its help line
// (id 2, "CONTEXT") but "nloading" and the dialogues; "nmain" and
// "ncourse" each hold a development object (id 30) that the menus prune.
// 1, or 0 with the reason.
int KtUiMenuScreensWrite(const char* folder, const char** error);
constexpr int32_t ktUIMENUSCREENCOUNT = 30;
#define ktUIMENUPICTURE "menupic"  // 64 x 32: the title's picture

// The menu fonts (bitmap fonts of the kit's stroke font, '|' among their
// characters): "oval1n" the frame rate, "line1n" the control bindings.
constexpr int32_t ktUIMENUFONTHEIGHT = 12;
// The screens' entry sounds, each a tone of its own (16-bit PCM).
extern const char* const ktUIENTRYSOUNDS[11];

// Writes the data into the program folder (ending in a separator): the
// folders, "gameinst.ini", the pictures, the sounds, the fonts, the
// test screen and the menu screens. 1, or 0
// with the reason.
int KtUiDataWrite(const char* folder, const char** error);
