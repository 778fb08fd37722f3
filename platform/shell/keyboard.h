// Key codes, the keyboard layouts by language and the keyboard state: held
// and pressed flags per key code and the ring of typed characters.
//
// A raw key code is the key's set-1 scan code, plus 128 for an extended key;
// the current layout turns it into a key code. Character keys give their
// lower-case character (depending on the layout), the other keys the codes
// from 128 below, the same in every layout. The application's event handler
// feeds key downs and ups into the keyboard state; the menus and the race
// read it.
#pragma once

#include <cstdint>

enum PiKeyCode : uint8_t {
    piKEYESCAPE = 128,
    piKEYF1 = 129,  // F1 to F10 are 129 to 138
    piKEYF10 = 138,
    piKEYF11 = 139,
    piKEYF12 = 140,
    piKEYINSERT = 141,
    piKEYDELETE = 142,
    piKEYHOME = 143,  // also keypad 7
    piKEYEND = 144,
    piKEYPAGEUP = 145,
    piKEYPAGEDOWN = 146,
    piKEYUP = 147,
    piKEYDOWN = 148,
    piKEYLEFT = 149,
    piKEYRIGHT = 150,
    piKEYPAD0 = 151,
    piKEYPADPOINT = 152,
    piKEYPAD1 = 154,
    piKEYPAD9 = 155,
    piKEYPAD3 = 156,
    piKEYPAD8 = 157,
    piKEYPAD2 = 158,
    piKEYPAD4 = 159,
    piKEYPAD6 = 160,
    piKEYNUMLOCK = 161,  // and Pause
    piKEYPADDIVIDE = 162,
    piKEYPADMULTIPLY = 163,
    piKEYPADMINUS = 164,
    piKEYPADPLUS = 165,
    piKEYPADENTER = 166,
    piKEYPAD5 = 167,
    piKEYBACKSPACE = 168,
    piKEYTAB = 169,
    piKEYCAPSLOCK = 170,
    piKEYENTER = 171,
    piKEYLEFTSHIFT = 172,
    piKEYRIGHTSHIFT = 173,
    piKEYLEFTCTRL = 174,
    piKEYRIGHTCTRL = 175,
    piKEYLEFTALT = 176,
    piKEYRIGHTALT = 177,
    piKEYNONE = 255,  // an untranslated raw key
};

// Flag bits of a key.
enum {
    piKEYHELD = 1,     // the key is down
    piKEYPRESSED = 2,  // the key went down since this bit was last cleared
};

enum {
    piLANGUAGECOUNT = 7,  // english, french, german, italian, spanish, japanese, chinese
    piLAYOUTCOUNT = 6,
};

// Raw key code -> key code (255 for none).
typedef uint8_t PiKeyboardLayout[256];

// The language index (0-6) selects the layout: 0 english, 1 french,
// 2 german, 3 italian, 4 spanish, 5 japanese; 6 chinese uses the english one.
// An index outside 0-6 is refused and english is used.
void PiSetLanguage(int32_t language);
int32_t PiGetLanguage();

// The current layout (english until PiSetLanguage).
const uint8_t* _piKeyboardCurrentLayout();

// Empties the character ring, clears the shift state and every key's flags.
int PiKeyboardOpen();
void PiKeyboardClose();

// Key code arguments are 0-255; others are ignored (tests and reads give 0).
void PiKeyboardKeyDown(int32_t key);
void PiKeyboardKeyUp(int32_t key);

// The next typed character, 0 when none is waiting.
int32_t PiKeyboardGetChar();
void PiKeyboardFlushChars();

int PiKeyboardTest(int32_t key, uint32_t bits);
int PiKeyboardTestAndClear(int32_t key, uint32_t bits);
void PiKeyboardClear(int32_t key, uint32_t bits);
void PiKeyboardClearAll(uint32_t bits);
// 1 when the key is held or was pressed since the last poll; clears its
// pressed bit.
int PiKeyboardPollKey(int32_t key);
