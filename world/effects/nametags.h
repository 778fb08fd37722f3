// Rider name tags and screen quads.
//
// In a network race each rider's player name floats above the rider for a
// few seconds when the rider comes into clear view of the race camera.
// Names are drawn once, when a bike is made, into 128 x 128 name pages
// (textures shared by several names, one line each); each tag keeps its
// page and its rectangle on it. Every frame one bike (taking them in turn)
// is tested for clear view, and every tag that is showing is drawn as a
// screen-space quad centred over its rider.
//
// The screen quad is a textured rectangle in screen pixels clipped to the
// 640 x 480 screen.
//
// Main thread only; the render runs inside a camera update.
#pragma once

#include <cstdint>

#include "race/bike/bike.h"
#include "ui/fonts/fonts.h"

struct BaCamera;
struct BaImage;
struct BaRaster;
struct UiFont;
struct ZrObjBike;

constexpr int32_t kvNAMEPAGESIZE = 128;
constexpr uint32_t kvNAMETAGPAUSE = 8000;  // ms before a tag may come on again
constexpr uint32_t kvNAMETAGSHOWN = 3000;  // ms a tag stays on
constexpr float kvNAMETAGLIFT = 2.0f;      // above the rider model
constexpr float kvSCREENQUADWIDTH = 640.0f;
constexpr float kvSCREENQUADHEIGHT = 480.0f;


// KvRiderNameTag and ZrScreenRect live with the bike record (race/bike/bike.h).

// What the tags need of the race beyond the bike list: the race camera's
// engine camera. The stand-in answers null (no camera, so no visibility
// test).
struct KvNameTagRaceSeams {
    BaCamera* (*RaceCameraGetEngineCamera)();
};
KvNameTagRaceSeams* KvNameTagRaceSeamsGet();
void KvNameTagRaceSeamsReset();

// Enabled (a network race): the font "<language>ui\fonts\ridename" and the
// drawing image; 0 when either can't be had. Disabled: 1 and nothing else.
int KvRiderNamesOpen(uint32_t enabled);
// The enabled open with a font already made (it is the tags' from then on
// and destroyed with them, also when the open fails), for tests.
int _kvRiderNamesOpenWithFont(UiFont* font);
void KvRiderNamesClose();
// Draws the name (at most 40 characters of it) onto a name page and
// switches the tag on. 1; 0 when a page can't be made. 1 and nothing done
// when disabled.
int KvRiderNamesAdd(KvRiderNameTag* tag, const char* name);
// A bike goes: it is no longer the next to be tested.
void KvRiderNamesRemove(KvRiderNameTag* tag);
// The visibility test of one bike, then every shown tag.
void KvRiderNamesRender();

// One bike's visibility test (the render's first step), for tests.
void _kvRiderNamesTestVisibility();
int32_t _kvRiderNamesGetPageCount();
uint32_t _kvRiderNamesIsEnabled();

int ZrScreenQuadOpen();
void ZrScreenQuadClose();
// Draws the rectangle about the screen point as a triangle fan of four,
// clipped to the screen; nothing when it lies wholly off it.
void ZrScreenQuadRender(const ZrScreenRect* rect, float x, float y);
