/*
 * Draws the logo overlay and the credits, and plays the start-up logos. Overlay and credits each
 * keep a module-level state that the open call fills, the render call reads and the close call
 * frees; the credits also need their update call between renders, since it moves the phase, page
 * and offsets. The start-up sequence blocks until it is done: it builds its own camera scene,
 * loops over clock, messages and keys, and tears the scene down. All three take their time from
 * _kvLogosNow.
 */
#include "frontend/logos/logos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/worlds/worlds.h"
#include "frontend/intro/intro.h"
#include "frontend/records/records.h"
#include "host/window/window.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "ui/fonts/fonts.h"

namespace {

constexpr int32_t kJapanese = 5;

KvLogosState gLogos{};
KvLogoScene gScene{};
KvLogoStats gStats{};

// Phase -2, page 999 and a phase start of 0 work together: once the clock is past one second, the
// first update falls to phase -3, which wraps to 2, and the page, being past the end, becomes 0.
KvCreditsState initialCredits() {
    KvCreditsState c{};
    c.phase = -2;
    c.page = 999;
    c.glyphBudget = kvCREDITSGLYPHBUDGET;
    return c;
}
KvCreditsState gCredits = initialCredits();

struct Point {
    int32_t x, y;
};

void renderAt(int32_t slot, BaRaster* raster, int32_t x, int32_t y) {
    Point p{x, y};
    BaDeviceCall(slot, raster, &p, 0);
}

bool retail() { return _zrgGGlobals.bRetailVersion != 0; }

void destroy(BaRaster*& raster) {
    if (raster) BaRasterDestroy(raster);
    raster = nullptr;
}

}  // namespace

uint32_t _kvLogosNow() {
    PiEventHandler handler = PiGetEventHandler();
    if (!handler) return HwTimeMs();
    uint32_t now = 0;
    handler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

// ---------------------------------------------------------------- logo overlay

KvLogosState* _kvLogosState() { return &gLogos; }

// A period starts and ends about 120 pixels down: 90 at 250 ms, 0 from 1000 to 6000 ms, 60 again
// at 6500 ms. The turning logos stand at y 365 or lower, so 120 puts them below the 480 screen
// lines, and the change of logo between periods happens out of sight.
int32_t _kvLogosOffset(uint32_t t) {
    const int32_t m = int32_t(t % kvLOGOSPERIOD);
    if (m < int32_t(kvLOGOSSLIDE)) return kvLOGOSSLIDEDISTANCE - (kvLOGOSSLIDEDISTANCE * m) / int32_t(kvLOGOSSLIDE);
    if (m < int32_t(kvLOGOSPERIOD - kvLOGOSSLIDE)) return 0;
    return (m - int32_t(kvLOGOSPERIOD - kvLOGOSSLIDE)) * kvLOGOSSLIDEDISTANCE / int32_t(kvLOGOSSLIDE);
}

int KvLogosOpen() {
    KvLogosClose();
    const char* saved = BaImageGetPath();
    // Copied before the path changes, so that putting it back does not depend on the returned
    // pointer staying valid.
    const std::string previous = saved ? saved : "";
    char folder[512];
    std::snprintf(folder, sizeof folder, "%s%s", ZrGetDataPath(), "Overlays\\");
    BaImageSetPath(folder);
    // A null raster is no error here: KvLogosRender passes over it, and opening still returns 1.
    gLogos.game = {0, 380, BaRasterReadMasked("logo.bmp", "logom.bmp")};
    gLogos.studio = {405, 380, BaRasterReadMasked("studio.bmp", "studiom.bmp")};
    gLogos.publisher = {0, 0, nullptr};
    if (retail()) {
        if (PiGetLanguage() == kJapanese) gLogos.publisher = {445, 365, BaRasterRead("ostrevan.bmp")};
        else gLogos.publisher = {410, 400, BaRasterReadMasked("norvane.bmp", "norvanem.bmp")};
    }
    BaImageSetPath(previous.c_str());
    // Starting one slide in the past makes the first render see a t of about 1000, where the
    // offset is 0, so the studio logo stands in place at once. Should the subtraction wrap on a
    // small clock value, the one in KvLogosRender wraps back.
    gLogos.startTime = _kvLogosNow() - kvLOGOSSLIDE;
    return 1;
}

int KvLogosClose() {
    destroy(gLogos.game.raster);
    destroy(gLogos.studio.raster);
    destroy(gLogos.publisher.raster);
    return 1;
}

int KvLogosRender() {
    const auto draw = [](const KvLogoPicture& p, int32_t offset) {
        if (p.raster) renderAt(baDEVICEFNRASTERRENDERMASKED, p.raster, p.x, p.y + offset);
    };
    draw(gLogos.game, 0);
    if (!retail()) {
        draw(gLogos.studio, 0);
        return 1;
    }
    const uint32_t t = _kvLogosNow() - gLogos.startTime;
    // Even periods belong to the studio, odd ones to the publisher: t = 8500 is 1500 ms into
    // period 1, so the publisher's logo stands at offset 0.
    const KvLogoPicture& turn = (t / kvLOGOSPERIOD) % 2 ? gLogos.publisher : gLogos.studio;
    draw(turn, _kvLogosOffset(t));
    return 1;
}

int KvLogosUpdate() { return 1; }

// ---------------------------------------------------------------- credits

namespace {

constexpr BaColour kFull{255, 0, 0, 255};
constexpr BaColour kDim{255, 0, 0, 128};
constexpr int32_t kLineTop[kvCREDITSLINES] = {10, 30, 50, 70, 90, 110, 130, 150};

// Line 0 of each page carries its heading; page 17 a heading on every line.
constexpr int32_t kPageHeading[kvCREDITSPAGES] = {77, 78, 78, 78, 78, 79, 80, 81, 82, 83,
                                                  83, 83, 83, 84, 85, 86, 87, 88, 95};
constexpr int32_t kPage17[kvCREDITSLINES] = {88, 89, 77, 90, 91, 92, 93, 94};

// The credited people, lines 1 to 7 of each page.
const char* const kNames[kvCREDITSPAGES][kvCREDITSLINES - 1] = {
    {"", "", "", "", "", "", ""},
    {"MIRA ODALEN", "TOMAS VELKER", "", "", "", "", ""},
    {"JONAS BREKKE", "ILSE MARVANE", "", "", "", "", ""},
    {"PETRA HOLLMARK", "SAUL DEVREN", "", "", "", "", ""},
    {"KAI OSTERBY", "LENA FARROW", "", "", "", "", ""},
    {"ORIN TALLACK", "GRETA SOLVIK", "BENNO ARRAS", "", "", "", ""},
    {"YARA KESTEL", "DORIAN FEDDE", "", "", "", "", ""},
    {"HALVOR UNSETH", "NINA CORVALE", "", "", "", "", ""},
    {"ELIAS MORROW", "", "", "", "", "", ""},
    {"ASTRID VOLLAN", "FELIX HARDANE", "", "", "", "", ""},
    {"RUNE TAVISH", "MAJA ELLERBY", "", "", "", "", ""},
    {"OSKAR PRENDE", "VERA LINDHOLT", "", "", "", "", ""},
    {"SIMEON ADDLER", "KARINA VOSS", "", "", "", "", ""},
    {"TILDA MERSON", "AUGUST RENNICK", "", "", "", "", ""},
    {"LUDO FENWARD", "", "", "", "", "", ""},
    {"HEDDA SOLBERG", "IVAR KALSTAD", "", "", "", "", ""},
    {"NOOR VALLIS", "PIETER OSTRAND", "", "", "", "", ""},
    {"", "", "", "", "", "", ""},
    {"EVERY RIDER WHO TESTED", "THE FAMILIES OF THE TEAM", "", "", "", "", ""},
};

void setBudget(int32_t bytes) { UiPolyFontSetCacheSize(bytes); }

}  // namespace

KvCreditsState* _kvCreditsState() { return &gCredits; }

int32_t _kvCreditsHeading(int32_t page, int32_t line) {
    if (page < 0 || page >= kvCREDITSPAGES || line < 0 || line >= kvCREDITSLINES) return -1;
    if (page == 17) return kPage17[line];
    return line == 0 ? kPageHeading[page] : -1;
}

const char* _kvCreditsText(int32_t page, int32_t line) {
    if (page < 0 || page >= kvCREDITSPAGES || line <= 0 || line >= kvCREDITSLINES) return "";
    return kNames[page][line - 1];
}

// Closing must come first: overwriting the state would lose the font pointer and leave the polygon
// fonts open.
void _kvCreditsReset() {
    KvCreditsClose();
    gCredits = initialCredits();
}

int KvCreditsOpen() {
    if (gCredits.open) return 1;
    char name[512];
    std::snprintf(name, sizeof name, "%s%s%s", ZrGetLanguagePath(), "ui\\fonts\\", "credits");
    gCredits.font = UiFontCreate(name);
    // The ramp below and the foreground colour in KvCreditsUpdate are written through a cast to
    // UiCompressFont, so a font of another type has to be turned away here.
    if (!gCredits.font || gCredits.font->nType != uiFONTCOMPRESSED) {
        if (gCredits.font) UiFontDestroy(&gCredits.font);
        gCredits.font = nullptr;
        ZrMessageBox("Error in KvCreditsOpen - could not create font\n");
        return 0;
    }
    if (!UiPolyFontOpen()) {
        UiFontDestroy(&gCredits.font);
        ZrMessageBox("Error in KvCreditsOpen - could not open polygon fonts\n");
        return 0;
    }
    gCredits.font->ops.RenderChar = UiCompressFontRenderCharAsPoly3;
    setBudget(gCredits.glyphBudget);
    UiPolyFontResetCacheStats();
    auto* font = reinterpret_cast<UiCompressFont*>(gCredits.font);
    const BaColour clear{0, 0, 0, 0};
    font->ramp[0] = BaColourToPixel(&clear, 0);
    for (int32_t i = 1; i < 16; ++i) {
        // Entry 0 is fully transparent; the others climb evenly in all four channels, from 255 * 2
        // / 16 = 31 for entry 1 to 255 for entry 15.
        const uint8_t v = uint8_t((255 * (i + 1)) / 16);
        const BaColour c{v, v, v, v};
        font->ramp[i] = BaColourToPixel(&c, 0);
    }
    gCredits.open = 1;
    return 1;
}

// Page, phase and glyph budget are left as they are, so a later open goes on where the roll
// stopped, with the budget it had grown to.
int KvCreditsClose() {
    if (!gCredits.open) return 1;
    UiFontDestroy(&gCredits.font);
    gCredits.font = nullptr;
    UiPolyFontClose();
    gCredits.open = 0;
    return 1;
}

// A page runs through the phases 2, 1, 0, -1, -2 of one second each: slide in, brighten, hold,
// dim, slide out. The call turns phase and dt into the two offsets and the font colour that
// KvCreditsRender draws with.
int KvCreditsUpdate() {
    if (!gCredits.open) return 0;
    const uint32_t now = _kvLogosNow();
    float dt = float(now - gCredits.phaseStart) * 0.001f;
    if (dt > 1.0f) {
        // One call moves on by one phase at most, and the new phase starts at now: after a long
        // pause the roll resumes with the next phase instead of skipping pages.
        --gCredits.phase;
        gCredits.phaseStart = now;
        dt = 0.0f;
        if (gCredits.phase < -2) {
            gCredits.phase = 2;
            gCredits.page = gCredits.page + 1 >= kvCREDITSPAGES ? 0 : gCredits.page + 1;
        }
    }
    float b = 0.0f, a = 1.0f;
    gCredits.headingOffset = gCredits.textOffset = 0;
    switch (gCredits.phase) {
        case 2:
            // Heading and names come in from opposite sides and stay invisible for the first half.
            // At dt = 0.75 a is 0.5, the heading is at -160 and the names at 160.
            a = std::max(2.0f * dt - 1.0f, 0.0f);
            gCredits.headingOffset = BaFloatToInt(-(1.0f - dt) * 640.0f);
            gCredits.textOffset = BaFloatToInt((1.0f - dt) * 640.0f);
            break;
        case 1: b = dt; break;
        case 0: b = 1.0f; break;
        case -1: b = 1.0f - dt; break;
        default:
            a = std::max(1.0f - 2.0f * dt, 0.0f);
            gCredits.headingOffset = BaFloatToInt(dt * 640.0f);
            gCredits.textOffset = BaFloatToInt(-dt * 640.0f);
            break;
    }
    auto* font = reinterpret_cast<UiCompressFont*>(gCredits.font);
    // kDim and kFull differ in alpha alone, so b raises it from 128 to 255, and a scales the
    // result: b = 0 with a = 0.5 gives 64.
    const auto mix = [b](uint8_t dim, uint8_t full) { return float(dim) * (1.0f - b) + float(full) * b; };
    font->foreground.red = uint8_t(BaFloatToInt(mix(kDim.red, kFull.red)));
    font->foreground.green = uint8_t(BaFloatToInt(mix(kDim.green, kFull.green)));
    font->foreground.blue = uint8_t(BaFloatToInt(mix(kDim.blue, kFull.blue)));
    font->foreground.alpha = uint8_t(BaFloatToInt(mix(kDim.alpha, kFull.alpha) * a));
    int32_t evictions = 0;
    // The statistics are reset on each update, so the count covers the drawing since the previous
    // one. Evictions show that the glyphs did not fit, and the budget doubles, reaching its limit
    // from 65536 in eight steps.
    UiPolyFontGetCacheStats(nullptr, nullptr, nullptr, &evictions, nullptr);
    UiPolyFontResetCacheStats();
    if (evictions > 0 && gCredits.glyphBudget < kvCREDITSGLYPHBUDGETMAX) {
        gCredits.glyphBudget = std::min(gCredits.glyphBudget * 2, kvCREDITSGLYPHBUDGETMAX);
        setBudget(gCredits.glyphBudget);
    }
    return 1;
}

int KvCreditsRender() {
    if (!gCredits.open || gCredits.page < 0 || gCredits.page >= kvCREDITSPAGES) return 0;
    for (int32_t line = 0; line < kvCREDITSLINES; ++line) {
        const BaRect r{line == 0 ? gCredits.headingOffset : gCredits.textOffset, kLineTop[line], 640, 480};
        const int32_t heading = _kvCreditsHeading(gCredits.page, line);
        const char* head = heading >= 0 ? KvStringResourcesGet(heading) : nullptr;
        char text[500];
        std::snprintf(text, sizeof text, "%s%s", head ? head : "", _kvCreditsText(gCredits.page, line));
        UiFontRenderString(gCredits.font, text, &r, 0, -1, uiFONTALIGNCENTRE, 0);
    }
    return 1;
}

// ---------------------------------------------------------------- start-up

KvLogoScene* _kvLogoScene() { return &gScene; }
KvLogoStats* _kvLogoStats() { return &gStats; }

// Returns 0 at the first step that fails and leaves what was made so far in gScene, so the caller
// has to run _kvLogoSceneDestroy in either case.
int _kvLogoSceneCreate() {
    _kvLogoSceneDestroy();
    gScene.camera = BaCameraCreate();
    if (!gScene.camera) return 0;
    gScene.screen = PsDisplayCreateCameraRaster(640, 480, 16);
    if (!gScene.screen) return 0;
    gScene.depth = BaRasterCreate(gScene.screen->width, gScene.screen->height, 0, baRASTERTYPEZBUFFER);
    if (!gScene.depth) return 0;
    BaCameraSetRaster(gScene.camera, gScene.screen);
    BaCameraSetZRaster(gScene.camera, gScene.depth);
    gScene.frame = BaFrameCreate();
    if (!gScene.frame) return 0;
    BaCameraSetFrame(gScene.camera, gScene.frame);
    BaBox box{};
    box.minimum = BaVector{0.0f, 0.0f, 0.0f};
    box.maximum = BaVector{100.0f, 100.0f, 100.0f};
    gScene.world = BaWorldCreate(&box);
    if (!gScene.world) return 0;
    BaWorldAddCamera(gScene.world, gScene.camera);
    return 1;
}

// Each member is tested, so a half-built scene can be torn down too. The camera leaves the world
// before the world goes, and gives up its frame before either of the two is destroyed.
void _kvLogoSceneDestroy() {
    if (gScene.screen) PsDisplayDestroyCameraRaster(gScene.screen);
    gScene.screen = nullptr;
    destroy(gScene.depth);
    if (gScene.camera) {
        BaCameraSetRaster(gScene.camera, nullptr);
        BaCameraSetZRaster(gScene.camera, nullptr);
    }
    if (gScene.world) {
        if (gScene.camera) BaWorldRemoveCamera(gScene.camera);
        BaWorldDestroy(gScene.world);
    }
    gScene.world = nullptr;
    if (gScene.camera) {
        BaCameraSetFrame(gScene.camera, nullptr);
        BaCameraDestroy(gScene.camera);
    }
    gScene.camera = nullptr;
    if (gScene.frame) BaFrameDestroy(gScene.frame);
    gScene.frame = nullptr;
}

void _kvLogoScreenClear() {
    if (!gScene.screen || !BaRasterPushTarget(gScene.screen)) return;
    BaRasterClear(0);
    BaRasterPopTarget();
    PsDisplayShowRaster(gScene.screen);
}

// Plays an animation with the jingle of the same name, then fades the jingle. If SnOpen returns 0
// the animation runs silently at the same pace.
void _kvLogoPlay(const char* name) {
    const int sound = SnOpen(PiGetWindow());
    char jingle[512];
    std::snprintf(jingle, sizeof jingle, "%sMISC\\%s.WAV", ZrGetDataPath(), name);
    if (sound) {
        SnStreamFileOpen();
        SnStreamFilePlay(jingle, 0);
    }
    KvIntroOpen(name);
    gStats.keyEnded = 0;
    bool typed = false;
    while (!typed) {
        // Taken before the frame is fetched, so decoding and drawing count toward the 50 ms and
        // only the rest is waited out.
        const uint32_t t0 = _kvLogosNow();
        if (!KvIntroNextFrame()) break;
        if (sound) {
            SnStreamFileUpdate();
            SnUpdate();
        }
        if (BaCameraBeginRender(gScene.camera)) {
            KvIntroRender();
            BaCameraEndRender(gScene.camera);
            PsDisplayShowRaster(gScene.screen);
            ++gStats.framesShown;
        }
        // Runs at least once per frame, so keys are seen even when drawing took longer than 50 ms.
        // The break leaves this loop alone; typed ends the outer one.
        do {
            PiPumpMessages();
            if (PiKeyboardGetChar() != 0) {
                typed = true;
                gStats.keyEnded = 1;
                break;
            }
            if (sound) SnUpdate();
        } while (_kvLogosNow() - t0 <= 50);
    }
    // The jingle fades to -100 dB over 300 ms, also after a key.
    const uint32_t t0 = _kvLogosNow();
    uint32_t v = 0;
    for (;;) {
        PiPumpMessages();
        if (PiKeyboardGetChar() != 0) break;
        const uint32_t t = _kvLogosNow() - t0;
        // v rises by 10 at most once a pass, and the volume is -(v / 3): -3 at v = 10, -100 at v =
        // 300. A key pressed during the fade ends it early.
        if (t > v + 10) {
            v += 10;
            gStats.jingleVolume = -int32_t(v / 3);
            if (sound) {
                SnStreamFileSetVolume(float(gStats.jingleVolume));
                SnUpdate();
            }
        }
        if (t > 300) break;
    }
    KvIntroClose();
    if (sound) {
        SnStreamFileStop();
        SnStreamFileClose();
        SnSetMasterVolume(0.0f);
        SnClose();
    }
}

// Darkens what is already drawn with a black quad over 640 x 480: level 1 gives alpha 0, 0.2 gives
// 204 and 0 gives 255. Without the two device entries or a scene nothing is drawn, and the picture
// keeps its full brightness.
void _kvLogoFadeQuad(float level) {
    BaDevice* device = BaDeviceGetBlock();
    if (!device->RenderStateSet || !device->DrawPrimitive) return;
    if (!BaSceneBegin()) return;
    device->RenderStateSet(baRENDERSTATEVERTEXALPHA, 1);
    device->RenderStateSet(baRENDERSTATETEXTURERASTER, 0);
    device->RenderStateSet(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, 0);
    device->RenderStateSet(baRENDERSTATESPECULARENABLE, 0);
    device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 0);
    device->RenderStateSet(baRENDERSTATEZENABLE, 0);
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    const uint32_t alpha = uint32_t(255 - BaFloatToInt(level * 255.0f)) & 0xFF;
    const uint32_t colour = alpha << 24;
    const BaScreenVertex quad[4] = {{0.0f, 0.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f},
                                    {640.0f, 0.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f},
                                    {640.0f, 480.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f},
                                    {0.0f, 480.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f}};
    device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, quad, 4);
    BaSceneEnd();
}

void _kvLogoPictureDraw(BaRaster* raster, float level) {
    renderAt(baDEVICEFNRASTERRENDER, raster, 0, 0);
    if (level < 1.0f) _kvLogoFadeQuad(level);
}

int _kvLogoPictureFade(BaRaster* raster, uint32_t fadeIn, uint32_t hold, uint32_t fadeOut) {
    // Keys typed before the picture appeared must not skip it.
    PiKeyboardFlushChars();
    uint32_t t0 = _kvLogosNow();
    int result = 1;
    for (;;) {
        const uint32_t t = _kvLogosNow() - t0;
        PiPumpMessages();
        float level;
        if (t < fadeIn + hold) {
            if (PiKeyboardGetChar() != 0 && result) {
                result = 0;
                // The fade-out starts now.
                t0 += t - hold - fadeIn;
                continue;
            }
            level = t < fadeIn ? float(t) * 0.002f : 1.0f;
        } else {
            level = 1.0f - float(t - hold - fadeIn) * 0.002f;
        }
        if (t >= fadeIn + hold + fadeOut) break;
        if (BaCameraBeginRender(gScene.camera)) {
            _kvLogoPictureDraw(raster, level);
            BaCameraEndRender(gScene.camera);
            PsDisplayShowRaster(gScene.screen);
            ++gStats.picturesShown;
        }
    }
    // With a fadeOut of 0 the last picture is left standing on the screen.
    if (fadeOut) _kvLogoScreenClear();
    return result;
}

int _kvLogoPictureShow(BaRaster* raster, uint32_t hold) { return _kvLogoPictureFade(raster, 500, hold, 500); }

// Returns 1 even when the scene can't be made; then nothing is shown.
int KvIntroLogosPlay() {
    gStats = KvLogoStats{};
    if (_kvLogoSceneCreate()) {
        const int report = ZrFileErrorReportGet();
        // The logos' files are optional: a missing jingle, animation or
        // picture is skipped, never fatal.
        ZrFileErrorReportSet(0);
        _kvLogoScreenClear();
        if (retail()) {
            if (PiGetLanguage() == kJapanese) {
                char name[512];
                std::snprintf(name, sizeof name, "%smisc\\ostrevan.bmp", ZrGetDataPath());
                BaImageSetPath("");  // the name holds the whole path
                if (BaRaster* picture = BaRasterRead(name)) {
                    _kvLogoPictureShow(picture, 2000);
                    BaRasterDestroy(picture);
                }
            } else {
                _kvLogoPlay("NORV");
            }
        }
        _kvLogoPlay("VOSK");
        _kvLogoScreenClear();
        BaImageSetPath("");
        ZrFileErrorReportSet(report);
    }
    // Outside the if, because a failed create may have left parts of the scene behind.
    _kvLogoSceneDestroy();
    return 1;
}

int KvExitLogosPlay() { return 1; }
