// Keyboard layouts, the character tables and the keyboard state.
#include "platform/shell/keyboard.h"

#include <cstring>

namespace {

// Marks an entry without a key or character. It fits in the byte tables, so 255 cannot be used as
// a real character.
constexpr uint8_t kNone = 255;

struct RawKey {
    uint8_t raw;
    uint8_t key;
};

// Keys that give the same key code in every layout.
constexpr RawKey kCommonKeys[] = {
    {0x01, piKEYESCAPE},    {0x0E, piKEYBACKSPACE},   {0x0F, piKEYTAB},
    {0x1C, piKEYENTER},     {0x1D, piKEYLEFTCTRL},    {0x2A, piKEYLEFTSHIFT},
    {0x36, piKEYRIGHTSHIFT}, {0x38, piKEYLEFTALT},    {0x3A, piKEYCAPSLOCK},
    {0x3B, 129},            {0x3C, 130},              {0x3D, 131},
    {0x3E, 132},            {0x3F, 133},              {0x40, 134},
    {0x41, 135},            {0x42, 136},              {0x43, 137},
    {0x44, 138},            {0x45, piKEYNUMLOCK},     {0x47, piKEYHOME},
    {0x48, piKEYPAD8},      {0x49, piKEYPAD9},        {0x4A, piKEYPADMINUS},
    {0x4B, piKEYPAD4},      {0x4C, piKEYPAD5},        {0x4D, piKEYPAD6},
    {0x4E, piKEYPADPLUS},   {0x4F, piKEYPAD1},        {0x50, piKEYPAD2},
    {0x51, piKEYPAD3},      {0x52, piKEYPAD0},        {0x53, piKEYPADPOINT},
    {0x57, piKEYF11},       {0x58, piKEYF12},         {0x9C, piKEYPADENTER},
    {0x9D, piKEYRIGHTCTRL}, {0xB5, piKEYPADDIVIDE},   {0xB8, piKEYRIGHTALT},
    {0xC5, piKEYNUMLOCK},   {0xC7, piKEYHOME},        {0xC8, piKEYUP},
    {0xC9, piKEYPAGEUP},    {0xCB, piKEYLEFT},        {0xCD, piKEYRIGHT},
    {0xCF, piKEYEND},       {0xD0, piKEYDOWN},        {0xD1, piKEYPAGEDOWN},
    {0xD2, piKEYINSERT},    {0xD3, piKEYDELETE},
};

// The character keys of the english layout.
constexpr RawKey kEnglishKeys[] = {
    {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'},  {0x07, '6'},
    {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'},  {0x0D, '='},
    {0x10, 'q'}, {0x11, 'w'}, {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'},  {0x15, 'y'},
    {0x16, 'u'}, {0x17, 'i'}, {0x18, 'o'}, {0x19, 'p'}, {0x1A, '['},  {0x1B, ']'},
    {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'}, {0x22, 'g'},  {0x23, 'h'},
    {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}, {0x27, ';'}, {0x28, '\''}, {0x29, '`'},
    {0x2B, '#'}, {0x2C, 'z'}, {0x2D, 'x'}, {0x2E, 'c'}, {0x2F, 'v'},  {0x30, 'b'},
    {0x31, 'n'}, {0x32, 'm'}, {0x33, ','}, {0x34, '.'}, {0x35, '/'},  {0x39, ' '},
    {0x37, piKEYPADMULTIPLY}, {0x56, '\\'},
};

// Where the layouts differ: one column per layout (0 english to 5 japanese).
struct LayoutRow {
    // The raw code selects the row, and the layout number selects the column in the array below.
    uint8_t raw;
    uint8_t key[piLAYOUTCOUNT];
};

constexpr LayoutRow kLayoutRows[] = {
    {0x0C, {'-', ')', 'b', '\'', '\'', '-'}},
    {0x0D, {'=', '=', '\'', '|', '|', '^'}},
    {0x10, {'q', 'a', 'q', 'q', 'q', 'q'}},
    {0x11, {'w', 'z', 'w', 'w', 'w', 'w'}},
    {0x15, {'y', 'y', 'z', 'y', 'y', 'y'}},
    {0x1A, {'[', '^', 'u', '[', '[', '@'}},
    {0x1B, {']', '$', '+', ']', ']', '['}},
    {0x1E, {'a', 'q', 'a', 'a', 'a', 'a'}},
    {0x27, {';', 'm', 'o', '@', 'n', ';'}},
    {0x28, {'\'', 'u', 'a', '#', '{', ':'}},
    {0x29, {'`', '*', '#', 'u', '}', piKEYESCAPE}},
    {0x2B, {'#', '<', '<', '\\', '<', ']'}},
    {0x2C, {'z', 'w', 'y', 'z', 'z', 'z'}},
    {0x32, {'m', ',', 'm', 'm', 'm', 'm'}},
    {0x33, {',', ';', ',', ',', ',', ','}},
    {0x34, {'.', ':', '.', '.', '.', '.'}},
    {0x35, {'/', '!', '-', '-', '-', '/'}},
    {0x37, {piKEYPADMULTIPLY, kNone, kNone, kNone, kNone, piKEYPADMULTIPLY}},
    {0x56, {'\\', kNone, kNone, kNone, kNone, '\\'}},
};

// Full lookup tables built at compile time from the short lists above, so translating a key is a
// single index by raw code.
struct Layouts {
    uint8_t table[piLAYOUTCOUNT][256] = {};
    constexpr Layouts() {
        for (int layout = 0; layout < piLAYOUTCOUNT; ++layout) {
            // Filled first, so raw codes that no list mentions read as kNone.
            for (int raw = 0; raw < 256; ++raw) table[layout][raw] = kNone;
            for (const RawKey& k : kCommonKeys) table[layout][k.raw] = k.key;
            for (const RawKey& k : kEnglishKeys) table[layout][k.raw] = k.key;
            // This must come last, because the rows replace english entries. In layout 1, raw 0x10
            // is first set to 'q' and then to 'a'; raw 0x37 loses its key in layouts 1 to 4.
            for (const LayoutRow& row : kLayoutRows) table[layout][row.raw] = row.key[layout];
        }
    }
};

constexpr Layouts kLayouts;

// Language index -> layout: chinese uses the english layout.
constexpr int kLayoutOfLanguage[piLANGUAGECOUNT] = {0, 1, 2, 3, 4, 5, 0};

// The character a non-character key code queues (codes 128-177).
constexpr uint8_t kSpecialChars[] = {
    27,                                                      // 128 Escape
    129, 130, 131, 132, 133, 134, 135, 136, 137, 138,        // F1-F10
    139, 140,                                                // F11, F12
    141, 127, 143, 144, 145, 146, 147, 148, 149, 150,        // Insert .. Right
    141, 127, 143, 144, 145, 146, 147, 148, 149, 150,        // keypad 0 .. keypad 6
    161, '/', '*', '-', '+', 13, 32, 8, 9, 170, 13,          // Num Lock .. Enter
    kNone, kNone, kNone, kNone, kNone, kNone,                // Shift, Ctrl, Alt
};
// The table is read with code - 128 for codes 128 to 177, so a missing or extra entry would shift
// or overrun the lookup. This check stops the build instead.
static_assert(sizeof kSpecialChars == 178 - 128);

// Maps a key code, after the layout has been applied, to the character it queues. Shift therefore
// works on the layout's character and not on the physical key.
struct CharTables {
    uint8_t plain[256] = {};
    uint8_t shifted[256] = {};
    constexpr CharTables() {
        for (int code = 0; code < 256; ++code) plain[code] = shifted[code] = kNone;
        // Printable codes stand for themselves in both tables. Those with no shifted partner
        // below, such as '*', keep this value under Shift.
        for (int code = 32; code <= 127; ++code) plain[code] = shifted[code] = static_cast<uint8_t>(code);
        for (int code = 'a'; code <= 'z'; ++code) shifted[code] = static_cast<uint8_t>(code - 'a' + 'A');
        // The two strings are read in step and must stay equally long: '1' gives '!' and '/' gives
        // '?'.
        const char* from = "1234567890-=[]\\;'`,./";
        const char* to = "!@#$%^&*()_+{}|:\"~<>?";
        for (int i = 0; from[i]; ++i) shifted[static_cast<uint8_t>(from[i])] = static_cast<uint8_t>(to[i]);
        // Special keys queue the same character with or without Shift.
        for (int code = 128; code < 178; ++code) plain[code] = shifted[code] = kSpecialChars[code - 128];
    }
};

constexpr CharTables kChars;

// One slot stays empty to tell a full ring from an empty one, so 63 characters fit.
constexpr int kRingSize = 64;

struct KeyboardState {
    uint8_t flags[256];
    uint8_t ring[kRingSize];
    // Head equal to tail means the ring is empty.
    int32_t head;  // next write
    int32_t tail;  // next read
    uint32_t shift;
};

KeyboardState gKeyboard{};
int32_t gLanguage = 0;
// Points at the english table from the start, so a key can be translated before any language is
// set.
const uint8_t* gLayout = kLayouts.table[0];

// The flag and character tables have 256 entries. The public functions that take a key use this
// test first, so an odd code is ignored or reads as 0.
bool IsKey(int32_t key) {
    return key >= 0 && key <= 255;
}

bool IsShift(int32_t key) {
    return key == piKEYLEFTSHIFT || key == piKEYRIGHTSHIFT;
}

}  // namespace

void PiSetLanguage(int32_t language) {
    // An index out of range falls back to 0. PiGetLanguage therefore always gives a valid index,
    // and callers may use it in tables of piLANGUAGECOUNT entries.
    if (language < 0 || language >= piLANGUAGECOUNT) language = 0;
    gLanguage = language;
    // Two languages can share a layout: language 6 is stored as 6 but uses table 0.
    gLayout = kLayouts.table[kLayoutOfLanguage[language]];
}

int32_t PiGetLanguage() {
    return gLanguage;
}

const uint8_t* _piKeyboardCurrentLayout() {
    return gLayout;
}

int PiKeyboardOpen() {
    // Empties the ring and releases every key and the shift. The language and its layout are kept
    // apart and survive.
    std::memset(&gKeyboard, 0, sizeof gKeyboard);
    return 1;
}

void PiKeyboardClose() {}

// Does two separate jobs: it queues a character for text input and marks the key for polling.
// Called again for a held key, it queues another character but does not mark a new press.
void PiKeyboardKeyDown(int32_t key) {
    if (!IsKey(key)) return;
    // Shift queues nothing itself and only changes which table later keys use.
    if (IsShift(key)) {
        gKeyboard.shift |= 1;
    } else {
        const uint8_t c = (gKeyboard.shift & 1) ? kChars.shifted[key] : kChars.plain[key];
        const int32_t next = (gKeyboard.head + 1) % kRingSize;
        // When the ring is full the new character is dropped and the older ones are kept. The key
        // is still marked below, so polling does not suffer.
        if (c != kNone && next != gKeyboard.tail) {
            gKeyboard.ring[gKeyboard.head] = c;
            gKeyboard.head = next;
        }
    }
    // The pressed mark is set only on the change from up to down. Once a reader has cleared it, it
    // stays clear until the key is released and pressed again.
    if (!(gKeyboard.flags[key] & piKEYHELD)) gKeyboard.flags[key] |= piKEYHELD | piKEYPRESSED;
}

void PiKeyboardKeyUp(int32_t key) {
    if (!IsKey(key)) return;
    // Either Shift's release ends the shift, even while the other is down.
    if (IsShift(key)) gKeyboard.shift &= ~1u;
    // The pressed mark is left standing, so a key tapped and released between two polls is not
    // lost.
    gKeyboard.flags[key] &= static_cast<uint8_t>(~piKEYHELD);
}

int32_t PiKeyboardGetChar() {
    // 0 means that nothing is waiting.
    if (gKeyboard.head == gKeyboard.tail) return 0;
    const int32_t c = gKeyboard.ring[gKeyboard.tail];
    gKeyboard.tail = (gKeyboard.tail + 1) % kRingSize;
    return c;
}

void PiKeyboardFlushChars() {
    // The characters stay in memory but can no longer be read; key marks and shift are not
    // affected.
    gKeyboard.head = gKeyboard.tail;
}

int PiKeyboardTest(int32_t key, uint32_t bits) {
    if (!IsKey(key)) return 0;
    // Any one of the given bits is enough for a 1.
    return (gKeyboard.flags[key] & bits) ? 1 : 0;
}

int PiKeyboardTestAndClear(int32_t key, uint32_t bits) {
    if (!IsKey(key)) return 0;
    // The old state is read before the bits are cleared, so one press is reported to one caller
    // only.
    const int was = (gKeyboard.flags[key] & bits) ? 1 : 0;
    gKeyboard.flags[key] &= static_cast<uint8_t>(~bits);
    return was;
}

void PiKeyboardClear(int32_t key, uint32_t bits) {
    if (IsKey(key)) gKeyboard.flags[key] &= static_cast<uint8_t>(~bits);
}

void PiKeyboardClearAll(uint32_t bits) {
    // Shift has its own state and is not changed here. Clearing piKEYHELD makes the next key-down
    // count as a new press, even if the key was never let go.
    for (uint8_t& flags : gKeyboard.flags) flags &= static_cast<uint8_t>(~bits);
}

// Answers 1 while the key is down, and once more for a tap that began and ended since the last
// poll.
int PiKeyboardPollKey(int32_t key) {
    const int result = PiKeyboardTest(key, piKEYHELD | piKEYPRESSED);
    // Clearing comes after the test, or a short tap would be wiped before it was seen. The held
    // mark stays until the key is released.
    PiKeyboardClear(key, piKEYPRESSED);
    return result;
}
