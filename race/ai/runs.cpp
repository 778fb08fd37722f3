// The benchmark and the retail demo: each opens one attract race, drives
// its frames itself (no game-state dispatch) and closes it again.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"
#include "engine/streams/streams.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "world/descriptions/descriptions.h"

namespace {

ZrAppSeams& seams() { return *ZrAppSeamsGet(); }

// The game clock is the fallback when no event handler is installed to supply the time.
uint32_t platformTime() {
    uint32_t now = _zrgGGlobals.nGameClock;
    if (PiEventHandler handler = PiGetEventHandler()) handler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

bool quit() { return _zrgGGlobals.bQuit != 0; }

void showMain() { PsDisplayShowRaster(_zrgGGlobals.rpMainRaster); }

void flags(uint32_t logos, uint32_t democamera, uint32_t credits) {
    KvGameStateFlagSet(kvGSFLOGOS, logos);
    KvGameStateFlagSet(kvGSFDEMOCAMERA, democamera);
    KvGameStateFlagSet(kvGSFCREDITS, credits);
}

void startRace() {
    KvGridReset();
    KvRaceStart();
    KvNormalEnter();
}

// The runs race on the game data's track; while nothing has named a known
// one (no menu settings yet) on the first track there is.
void chooseTrack() {
    ZrGameSeams* g = ZrGameSeamsGet();
    // The extra zeroed byte ends the string even when the name fills its whole field.
    char name[kvTRACKNAMESIZE + 1] = {};
    std::memcpy(name, gdGCurrentGameData.sTrackName, kvTRACKNAMESIZE);
    if (g->TrackDescFind(name)) return;
    ZrDescList* list = g->TrackDescGetList();
    // The list is a ring through its head, so a first link pointing back at the head means it is
    // empty; the name is then left alone.
    if (!list || !list->lhDescs.next || list->lhDescs.next == &list->lhDescs) return;
    const ZrDesc* first = reinterpret_cast<const ZrDesc*>(list->lhDescs.next);
    std::memset(gdGCurrentGameData.sTrackName, 0, kvTRACKNAMESIZE);
    std::memcpy(gdGCurrentGameData.sTrackName, first->sName, std::min<size_t>(kvTRACKNAMESIZE, zrDESCNAMESIZE));
}

// A game that failed to open is taken down again as the run loop does:
// what the open made must not outlive it.
int openGame() {
    chooseTrack();
    if (KvGameOpen()) return 1;
    KvGameClose();
    return 0;
}

// Error reporting is off only around the open, so a folder that cannot be written to costs the
// report file but raises no message. The old setting is put back before the null check, on both
// paths.
void writeResults(const double fps[3]) {
    char name[zrPATHSIZE + 32];
    std::snprintf(name, sizeof name, "%smisc\\profile.txt", ZrGetProgramPath());
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    ZrFileErrorReportSet(report);
    if (!stream) return;
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "%s\n\nKVX SPEC MARKS (LOCKED)=%f fps\nKVX SPEC MARKS (FREE)=%f fps\n"
                                "KVX SPEC MARKS (NO DISPLAY)=%f fps\n",
                                zrPROFILEBANNER, fps[0], fps[1], fps[2]);
    // snprintf returns the length it wanted, which may exceed the buffer; the cap writes at most
    // the 511 characters really there.
    if (n > 0) BaStreamWrite(stream, text, uint32_t(n < int(sizeof text) ? n : int(sizeof text) - 1));
    BaStreamClose(stream, nullptr);
}

intptr_t renderState(int32_t state) {
    intptr_t value = 0;
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateGet) device->RenderStateGet(state, &value);
    return value;
}

void setRenderState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}

void resultScreen(int32_t automatic, void* const strings[5]) {
    ZrAppSeams& s = seams();
    // The passes advanced nGameClock by hand, so it is read afresh before this race and its
    // timeout rely on it.
    KvGameClockRead();
    KvFrameTimeUpdate();
    KvGameClockRead();
    startRace();
    flags(1, 1, 1);
    const uint32_t start = platformTime();
    const float y[5] = {200.0f, 250.0f, 280.0f, 310.0f, 360.0f};
    while (!quit()) {
        if (PiKeyboardTestAndClear(piKEYESCAPE, piKEYPRESSED)) break;
        // Only an automatic run closes by itself; otherwise the screen stays until escape or quit.
        // The signed difference also copes with a clock that wraps.
        if (automatic && int32_t(_zrgGGlobals.nGameClock - start) > int32_t(zrPROFILEAUTOCLOSE)) break;
        s.CameraRender(_zrgGGlobals.opCamera1);
        BaCamera* camera =
            _zrgGGlobals.opCamera1 ? ZrGameSeamsGet()->CameraGetEngineCamera(_zrgGGlobals.opCamera1) : nullptr;
        if (camera && BaCameraBeginRender(camera)) {
            BaSceneBegin();
            // Depth testing and writing are off while the text is drawn so that the scene cannot
            // hide it, and the previous values go back before the scene ends.
            const intptr_t zEnable = renderState(baRENDERSTATEZENABLE);
            const intptr_t zWrite = renderState(baRENDERSTATEZWRITEENABLE);
            setRenderState(baRENDERSTATEZENABLE, 0);
            setRenderState(baRENDERSTATEZWRITEENABLE, 0);
            for (int i = 0; i < 5; ++i) s.OverlayStringRender(strings[i], 320.0f, y[i]);
            setRenderState(baRENDERSTATEZENABLE, zEnable);
            setRenderState(baRENDERSTATEZWRITEENABLE, zWrite);
            BaSceneEnd();
            BaCameraEndRender(camera);
        }
        KvGameClockRead();
        KvGameSimulate();
        KvGameFrameServices();
        showMain();
    }
}

}  // namespace

// Simulates on a made-up clock that advances by a fixed step, while real time is taken from the
// platform, so the simulated steps do not depend on how fast the machine is. Locked shows every
// frame, unlocked every 128th, and display 0 neither renders nor shows in the timed loop.
double ZrProfilePass(int32_t locked, int32_t frames, int32_t display) {
    ZrAppSeams& s = seams();
    // Going to 0 here and to 1 below gives the frame-time updates a known starting point, whatever
    // the last pass left in the clock.
    _zrgGGlobals.nGameClock = 0;
    startRace();
    flags(0, 0, 0);
    KvFrameTimeUpdate();
    _zrgGGlobals.nGameClock = 1;
    KvFrameTimeUpdate();
    // Resetting the generator gives each pass the same random sequence from here on, so the passes
    // can be compared.
    BaRandomReset();
    BaRandomNext();
    if (_zrgGGlobals.opCamera1) s.CameraSetMode(_zrgGGlobals.opCamera1, 1);
    // One frame is simulated and shown before t0, which keeps its cost out of the measurement.
    KvGameSimulate();
    KvGameFrameServices();
    showMain();

    const uint32_t t0 = platformTime();
    for (int32_t i = 0; i < frames && !quit(); ++i) {
        if (display) s.CameraRender(_zrgGGlobals.opCamera1);
        _zrgGGlobals.nGameClock += zrPROFILEFRAMEMS;
        KvGameSimulate();
        KvGameFrameServices();
        if (display && (locked || i % 128 == 0)) showMain();
    }
    const uint32_t t1 = platformTime();
    // A pass that ended within the same millisecond measured nothing.
    if (t1 == t0) return 0.0;
    // The difference is in milliseconds: 1000 frames over 4000 ms give 250.
    return double(frames) / (double(int32_t(t1 - t0)) * 0.001);
}

int ZrProfileRun(int32_t automatic) {
    ZrAppSeams& s = seams();
    s.NetSlotResetAll();
    // These settings go in before the game is opened, so the open already works with them.
    gdGCurrentGameData.nGraphicsFieldOfView = 75;
    gdGCurrentGameData.nGraphicsViewDistance = 50;
    gdGCurrentGameData.nGraphicsGeometryDetail = 2;
    gdGCurrentGameData.nGraphicsTextureDetail = 2;
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    if (!openGame()) return 0;

    double fps[3];
    // The order matters: writeResults and the screen texts label the three slots by index as
    // locked, free and no display.
    fps[0] = ZrProfilePass(1, zrPROFILEFRAMES, 1);
    fps[1] = ZrProfilePass(0, zrPROFILEFRAMES, 1);
    fps[2] = ZrProfilePass(1, zrPROFILEFRAMES, 0);
    writeResults(fps);

    char text[4][96];
    std::snprintf(text[0], sizeof text[0], "KVX SPEC MARKS (LOCKED) %f", fps[0]);
    std::snprintf(text[1], sizeof text[1], "KVX SPEC MARKS (FREE) %f", fps[1]);
    std::snprintf(text[2], sizeof text[2], "KVX SPEC MARKS (NO DISPLAY) %f", fps[2]);
    std::snprintf(text[3], sizeof text[3], "PRESS ESC TO QUIT");
    void* strings[5] = {s.OverlayStringCreate(5, zrPROFILEBANNER), s.OverlayStringCreate(5, text[0]),
                        s.OverlayStringCreate(5, text[1]), s.OverlayStringCreate(5, text[2]),
                        s.OverlayStringCreate(5, text[3])};
    char path[zrPATHSIZE + 16];
    std::snprintf(path, sizeof path, "%soverlays\\", ZrGetDataPath());
    BaImageSetPath(path);
    bool all = true;
    // The screen needs all five strings, so one failed create skips it, but the cleanup loop still
    // destroys those that were made.
    for (void* string : strings) all = all && string;
    if (all) resultScreen(automatic, strings);
    for (void* string : strings)
        if (string) s.OverlayStringDestroy(string);
    return KvGameClose();
}

// The logos show for the first 5 seconds, are hidden up to and including 165000, and then show
// again; past 170000 the run is told to quit. quitNow may be null and is written only at the end,
// so the caller must clear it first.
int ZrRetailDemoLogos(int32_t elapsed, int* quitNow) {
    if (elapsed < 5000) return 1;
    if (elapsed > 165000) {
        if (elapsed > 170000 && quitNow) *quitNow = 1;
        return 1;
    }
    return 0;
}

int ZrRetailDemoRun() {
    seams().NetSlotResetAll();
    gdGCurrentGameData.gmGameMode = kvGAMEMODEDEMO;
    if (!openGame()) return 0;
    KvGameClockRead();
    KvFrameTimeUpdate();
    KvGameClockRead();
    uint32_t start = _zrgGGlobals.nGameClock;
    startRace();
    gdGCurrentGameData.nDifficulty = 2;
    flags(1, 1, 0);
    while (!quit()) {
        const int32_t elapsed = int32_t(_zrgGGlobals.nGameClock - start);
        int end = 0;
        KvGameStateFlagSet(kvGSFLOGOS, ZrRetailDemoLogos(elapsed, &end) ? 1 : 0);
        // The quit flag is tested at the top of the loop, so one more frame still runs after it is
        // set.
        if (end) _zrgGGlobals.bQuit = 1;
        KvGameFrame();
        // Escape jumps to the closing logos instead of leaving at once: moving start back makes
        // elapsed 165000, and the run ends about 5 seconds later. The unsigned subtraction works
        // even if the clock is still below 165000. Testing elapsed stops a second press from
        // restarting that closing part, though the key press is cleared either way.
        if (PiKeyboardTestAndClear(piKEYESCAPE, piKEYPRESSED) && elapsed < 165000)
            start = _zrgGGlobals.nGameClock - 165000u;
    }
    return KvGameClose();
}
