// Who made the game: the start-up logo sequence (the publisher's and the
// developer's animations with their jingles, before the menus exist), and
// two overlays of the attract-demo races: the logo overlay (the game logo
// bottom left, the studio and publisher logos taking turns bottom right)
// and the credits roll (19 pages of 8 lines paging through the top of the
// screen).
#pragma once

#include <cstdint>

struct BaCamera;
struct BaFrame;
struct BaRaster;
struct BaWorld;
struct UiFont;

// ---------------------------------------------------------------- logo overlay

struct KvLogoPicture {
    int32_t x, y;  // 640 x 480 screen pixels
    BaRaster* raster;
};

struct KvLogosState {
    KvLogoPicture game;
    KvLogoPicture studio;
    KvLogoPicture publisher;
    uint32_t startTime;  // ms
};

constexpr uint32_t kvLOGOSPERIOD = 7000;  // ms each of studio and publisher stays
constexpr uint32_t kvLOGOSSLIDE = 1000;   // ms of each slide
constexpr int32_t kvLOGOSSLIDEDISTANCE = 120;

int KvLogosOpen();
int KvLogosClose();
int KvLogosRender();
int KvLogosUpdate();
KvLogosState* _kvLogosState();
// The downward offset of the turning logo t ms after the start.
int32_t _kvLogosOffset(uint32_t t);

// ---------------------------------------------------------------- credits

constexpr int32_t kvCREDITSPAGES = 19;
constexpr int32_t kvCREDITSLINES = 8;
constexpr int32_t kvCREDITSGLYPHBUDGET = 65536;
// The glyph budget grows after evictions up to this.
constexpr int32_t kvCREDITSGLYPHBUDGETMAX = 16 * 1024 * 1024;

struct KvCreditsState {
    int32_t open;
    UiFont* font;
    int32_t phase;        // 2, 1, 0, -1, -2
    uint32_t phaseStart;  // ms
    int32_t page;         // 0-18; 999 before the first update
    int32_t headingOffset;
    int32_t textOffset;
    int32_t glyphBudget;  // bytes
};

int KvCreditsOpen();
int KvCreditsClose();
int KvCreditsUpdate();
int KvCreditsRender();
KvCreditsState* _kvCreditsState();
// Back to the program-start state (font closed): for tests.
void _kvCreditsReset();
int32_t _kvCreditsHeading(int32_t page, int32_t line);
const char* _kvCreditsText(int32_t page, int32_t line);

// ---------------------------------------------------------------- start-up

int KvIntroLogosPlay();
int KvExitLogosPlay();

struct KvLogoScene {
    BaCamera* camera;
    BaRaster* screen;
    BaRaster* depth;
    BaFrame* frame;
    BaWorld* world;
};
KvLogoScene* _kvLogoScene();
int _kvLogoSceneCreate();
void _kvLogoSceneDestroy();
void _kvLogoPlay(const char* name);
int _kvLogoPictureShow(BaRaster* raster, uint32_t hold);
int _kvLogoPictureFade(BaRaster* raster, uint32_t fadeIn, uint32_t hold, uint32_t fadeOut);
void _kvLogoPictureDraw(BaRaster* raster, float level);
void _kvLogoFadeQuad(float level);
void _kvLogoScreenClear();

// What the last start-up sequence did, for tests and the maintainer.
struct KvLogoStats {
    int32_t framesShown;   // animation frames drawn
    int32_t keyEnded;      // a key ended the last animation
    int32_t jingleVolume;  // the last volume set, dB
    int32_t picturesShown;  // still-picture frames drawn
};
KvLogoStats* _kvLogoStats();

// The frontend's own clock for these modules: the platform clock (event 32)
// unless no handler is set.
uint32_t _kvLogosNow();
