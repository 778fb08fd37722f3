// The in-race overlays: screen-space primitives drawn straight into the
// device with the depth test off (quads, fonts turned into textures,
// centred strings, fixed-format number displays, blinking menus, the
// turbo bar), the screens behind the game-state flags (race results, help,
// countdown, in-race menus) and the heads-up display with the scrolling
// high-score tables.
//
// Everything lies in the 640 x 480 screen; a quad that reaches outside it
// is not drawn at all. The set is made by KvOverlaysOpen at game open and
// destroyed by KvOverlaysClose at game close.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/pipeline/pipeline.h"

struct BaRaster;
struct BaTexture;
struct UiFont;
struct ZrObjBike;

// ---------------------------------------------------------------- quads

struct KvOverlayQuad {
    BaRaster* raster;           // null: untextured
    BaScreenVertex vertices[4]; // top-left, top-right, bottom-right, bottom-left
    int32_t x, y, width, height;
};
static_assert(sizeof(BaScreenVertex) == 32, "the device's 32-byte screen vertex");

KvOverlayQuad* KvOverlayQuadCreate(int32_t x, int32_t y, int32_t width, int32_t height);
void KvOverlayQuadSetColour(KvOverlayQuad* quad, uint32_t colour);
void KvOverlayQuadSetRect(KvOverlayQuad* quad);
void KvOverlayQuadSetTexture(KvOverlayQuad* quad, BaTexture* texture, float u, float v, float du,
                             float dv);
struct KvOverlayFont;
// 1 when the font (or, for the font in slot 5, slot 6) has the glyph.
int KvOverlayQuadSetGlyph(KvOverlayQuad* quad, KvOverlayFont* font, char character);
void KvOverlayQuadRender(KvOverlayQuad* quad, int32_t dx, int32_t dy);
int KvOverlayQuadDestroy(KvOverlayQuad** quad);

// ---------------------------------------------------------------- fonts

struct KvOverlayGlyph {
    float u, v, width; // over the texture's width; width 0: no glyph
};

struct KvOverlayFont {
    UiFont* font;
    BaRaster* raster;
    BaTexture* texture;
    KvOverlayGlyph glyphs[256];
    float height; // over the texture's width
    int32_t widestChar;
    int32_t widestDigit;
    int32_t pixelHeight;
};

enum {
    kvOVERLAYFONTCOUNT = 11,
    kvOVERLAYFONTSMALL = 5,     // every string, menu and time display
    kvOVERLAYFONTSMALLREST = 6, // the glyphs slot 5 lacks
    kvOVERLAYFONTCHINESE = 8,
    kvOVERLAYLANGUAGECHINESE = 6,
};

// The overlay font table, filled by KvOverlaysOpen.
extern KvOverlayFont* kvGOverlayFonts[kvOVERLAYFONTCOUNT];

// From the UI font file of that name in the image search path; null for a
// font that cannot be read or a compressed font. The search path is as it
// was on every return.
KvOverlayFont* KvOverlayFontCreate(const char* name);
int KvOverlayFontDestroy(KvOverlayFont** font);
int32_t KvOverlayFontCharWidth(KvOverlayFont* font, char character);
int32_t KvOverlayFontTextWidth(KvOverlayFont* font, const char* text);

// ---------------------------------------------------------------- strings

enum { kvOVERLAYSTRINGMAX = 40 };

struct KvOverlayString {
    KvOverlayFont* font;
    int32_t count;
    KvOverlayQuad* quads[kvOVERLAYSTRINGMAX];
};

// Centred on (x, y) in the font of the slot; null when the slot is empty
// or a quad cannot be made.
KvOverlayString* KvOverlayStringCreate(const char* text, int32_t slot, int32_t x, int32_t y);
void KvOverlayStringRender(KvOverlayString* string, int32_t dx, int32_t dy);
void KvOverlayStringDestroy(KvOverlayString** string);

// ---------------------------------------------------------------- numbers

enum { kvOVERLAYNUMBERMAX = 10 };

struct KvOverlayNumber {
    int32_t fontCount;
    KvOverlayFont* fonts[2];
    int32_t digitCount;
    int32_t fixedCount;
    int32_t values[kvOVERLAYNUMBERMAX];
    int32_t radices[kvOVERLAYNUMBERMAX];
    KvOverlayQuad* digits[kvOVERLAYNUMBERMAX];
    KvOverlayQuad* fixed[kvOVERLAYNUMBERMAX];
    int32_t visible[kvOVERLAYNUMBERMAX];
};

// The template's "0" to "9" are digit positions counting to that digit;
// anything else is a fixed glyph. fontSlots: two slots, -1 for none.
KvOverlayNumber* KvOverlayNumberCreate(const char* pattern, const int32_t* fontSlots, int32_t x,
                                       int32_t y, int32_t scale);
void KvOverlayNumberSetValue(KvOverlayNumber* number, int32_t value);
void KvOverlayNumberRender(KvOverlayNumber* number, int32_t dx, int32_t dy);
int KvOverlayNumberDestroy(KvOverlayNumber** number);

// ---------------------------------------------------------------- menus

typedef void (*KvOverlayMenuAction)();

enum {
    kvOVERLAYMENUITEMMAX = 4,
    kvOVERLAYMENUCOUNT = 5,
};
constexpr uint32_t kvOVERLAYPANELCOLOUR = 0xC0000000u; // black, alpha 0xC0

struct KvOverlayMenu {
    KvOverlayQuad* background;
    int32_t current; // 1-based
    int32_t count;
    KvOverlayString* strings[kvOVERLAYMENUITEMMAX + 1]; // the title, then the items
    KvOverlayMenuAction actions[kvOVERLAYMENUITEMMAX + 1];
    int32_t blink; // 1 while the current item shows
    uint32_t blinkTime;
};

// The in-race menus by index, filled by KvOverlaysOpen.
extern KvOverlayMenu* kvGOverlayMenus[kvOVERLAYMENUCOUNT];

// indexes: the title's string resource, then one per item; actions: one
// per item. Null for more than four items or when a part cannot be made.
KvOverlayMenu* KvOverlayMenuCreate(int32_t x, int32_t y, int32_t count, const int32_t* indexes,
                                   int32_t slot, const KvOverlayMenuAction* actions);
void KvOverlayMenuRender(int32_t index);
void KvOverlayMenuNext(int32_t index);
void KvOverlayMenuPrev(int32_t index);
void KvOverlayMenuSelect(int32_t index);
int KvOverlayMenuDestroy(KvOverlayMenu** menu);

// A 128 x 128 texture cleared to transparent black in the current
// dictionary, or null after a message.
BaTexture* KvBlankTextureCreate();

// The render states the overlays change: saved and set before drawing,
// put back after.
struct KvOverlayStates {
    intptr_t zEnable, zWrite, fog;
};
void KvOverlayStatesBegin(KvOverlayStates* saved);
void KvOverlayStatesEnd(const KvOverlayStates* saved);

// ---------------------------------------------------------------- turbo bar

struct KvOverlayBar {
    int32_t x, y, width, height;
    int32_t fullU, fullV, fullWidth, fullHeight;
    int32_t emptyU, emptyV, emptyWidth, emptyHeight;
    BaTexture* full;
    BaTexture* empty;
    int32_t vertical;
    int32_t value;
    int32_t maximum;
};

KvOverlayBar* KvOverlayBarCreate(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fullU,
                                 int32_t fullV, int32_t fullWidth, int32_t fullHeight,
                                 int32_t emptyU, int32_t emptyV, int32_t emptyWidth,
                                 int32_t emptyHeight, BaTexture* full, BaTexture* empty,
                                 int32_t vertical, int32_t value, int32_t maximum);
void KvOverlayBarSetValue(KvOverlayBar* bar, int32_t value);
// A maximum of 0 or less draws the empty image only.
void KvOverlayBarRender(KvOverlayBar* bar);
void KvOverlayBarDestroy(KvOverlayBar** bar);

// ---------------------------------------------------------------- race results

enum { kvOVERLAYRACELINES = 8, kvOVERLAYNOPOSITION = 9 };

struct KvOverlayRaceLine {
    uint32_t slot;
    int32_t key;
    KvOverlayString* result;
    KvOverlayString* name;
    KvOverlayNumber* time;
};

struct KvOverlayRaceList {
    KvOverlayRaceLine* lines[kvOVERLAYRACELINES];
    int32_t count;
    int32_t medal; // 0 none, else the medal picture 1-3
};
KvOverlayRaceList* _kvOverlayRaceList();

// The suffix class of a finishing position: p mod 10, 11 to 19 class 4.
int32_t KvOverlayPositionClass(int32_t position);

int KvOverlayRaceOpen();
int KvOverlayRaceClose();
int KvOverlayRaceUpdate();
void KvOverlayRaceStatsRender();

// ---------------------------------------------------------------- help

int KvInGameHelpOpen();
int KvInGameHelpClose();
void KvInGameHelpRender();

// ---------------------------------------------------------------- countdown

struct KvOverlayCountdown {
    int32_t n; // 4 at open, then 3 .. 0
    uint32_t start;
};
KvOverlayCountdown* _kvOverlayCountdown();

int KvOverlayCountdownOpen();
int KvOverlayCountdownClose();
void KvOverlayCountdownRender();
void KvOverlayCountdownUpdate();

// ---------------------------------------------------------------- in-race menus

int KvMenuSetIndex(int32_t index);
int32_t KvMenuGetIndex();
int KvInGameMenuOpen();
int KvInGameMenuClose();
void KvInGameMenuRender();
void KvInGameMenuUpdate();

// ---------------------------------------------------------------- the set and the HUD

int KvOverlaysOpen();
int KvOverlaysClose();
int KvOverlaysRender();
int KvOverlaysUpdate();
void KvOverlayNeedleUpdate();

int KvOverlayHighScoreShow();
int KvOverlayHighScoreHide();
int KvOverlayHighScoreRender();
int KvOverlayHighScoreUpdate();
int _kvOverlayHighScoreOpen();

// The HUD's objects, for tests and the screens.
struct KvOverlaySet {
    enum {
        kQuadDial,
        kQuadNeedle,
        kQuadTopLeft,
        kQuadTimes,
        kQuadFps,
        kQuadLight3,
        kQuadLight2,
        kQuadLight1,
        kQuadLight0,
        kQuadCount
    };
    enum {
        kNumPosition,
        kNumSpeed,
        kNumGear,
        kNumCheckpoint,
        kNumFps,
        kNumLap,
        kNumRaceTime,
        kNumLap1,
        kNumLap2,
        kNumLap3,
        kNumOffTrack,
        kNumSpread,
        kNumRaceTimes,
        kNumLapTimes = kNumRaceTimes + 9,
        kNumRacePlaces = kNumLapTimes + 9,
        kNumLapPlaces = kNumRacePlaces + 9,
        kNumSpare = kNumLapPlaces + 9,
        kNumCount
    };
    enum { kStrWrongWay, kStrOffTrack, kStrRaceTitle, kStrLapTitle, kStrResults, kStrCount };
    BaTexture* sheets[3];
    KvOverlayQuad* quads[kQuadCount];
    KvOverlayNumber* numbers[kNumCount];
    KvOverlayString* strings[kStrCount];
    KvOverlayBar* turbo;
    BaTexture* nameTextures[4];
    KvOverlayString* names[18];
    int32_t scroll;
    int32_t blink;
    uint32_t blinkTime;
    int32_t open;
};
static_assert(KvOverlaySet::kNumCount == 49, "the HUD's 49 number displays");
KvOverlaySet* _kvOverlaySet();
