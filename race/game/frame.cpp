// The race frame: the game clock and the frame time, the simulation with
// its sub-steps, the per-frame services, the screen grab, the frame
// statistics and the race clock.
#include "race/game/states.h"

#include <cmath>
#include <cstdio>

#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "platform/input/feedback.h"
#include "platform/shell/events.h"
#include "platform/net/tk.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_list.h"
#include "race/objects/objects.h"

namespace {

ZrAppSeams& seams() { return *ZrAppSeamsGet(); }

constexpr float kTimeScale = 1.0f;
constexpr uint32_t kFeedbackInterval = 250;  // ms between force-feedback flushes

uint32_t gFrameClock = 0;   // the game clock at the previous frame-time update
int32_t gFrameElapsed = 0;  // ms of the last frame time, never negative

// Subtracted from the game clock by ZrGetRaceTime. It is 0 on the host and after a failed sync, so
// race time then equals the local game clock.
int32_t gClockOffset = 0;  // to the host

// Number used in the next grab's file name. It moves on only after the raster was copied, so a
// failed copy leaves no gap in the numbering.
int32_t gGrabCounter = 0;

constexpr int32_t kStatsSamples = 100;
int32_t gSamples[kStatsSamples];
int32_t gSampleIndex = 0;
int64_t gSampleSum = 0;
uint32_t gPreviousSample = 0;
// A separate flag, because 0 is a legal clock reading and so gPreviousSample cannot itself mean
// "no sample yet".
bool gHavePreviousSample = false;
float gFPS = 0.0f;
float gSpread = 0.0f;

// The platform's millisecond clock through the time event; `now` when the
// handler does not answer.
uint32_t platformTime(uint32_t now) {
    PiEventHandler handler = PiGetEventHandler();
    if (handler) handler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

bool flagOn(uint32_t flag) { return gdGCurrentGameData.bGameStateFlags[flag] != 0; }

// Calls the camera's handler directly instead of through ZrObjBroadcast, so the camera still moves
// when kvGSFSIMTIME is off and the broadcasts are skipped.
void cameraMessage(int32_t message) {
    ZrObj* camera = _zrgGGlobals.opCamera1;
    if (camera && camera->handler) camera->handler(camera, message, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------- clock and frame time

void KvGameClockRead() { _zrgGGlobals.nGameClock = platformTime(_zrgGGlobals.nGameClock); }

void KvFrameTimeUpdate() {
    // The unsigned subtraction survives a wrap of the clock: from 0xFFFFFFFB to 5 gives 10 ms. A
    // clock that went back gives a negative value, which becomes 0.
    int32_t elapsed = int32_t(_zrgGGlobals.nGameClock - gFrameClock);
    if (elapsed < 0) elapsed = 0;
    // The reference moves even when the clock went back, so the next frame is measured from the
    // new reading and time does not stand still until the old one is reached.
    gFrameClock = _zrgGGlobals.nGameClock;
    gFrameElapsed = elapsed;
    _zrgGGlobals.fFrameTime = float(elapsed) * (kTimeScale * 0.001f);
}

// ---------------------------------------------------------------- simulation

void KvGameSimulate() {
    KvFrameTimeUpdate();

    // Whole hundredths of the frame, from its integer milliseconds. A 0 ms
    // frame runs no sub-step (the physics divide by the step); a stall runs
    // at most kvSIMSUBSTEPMAX of the usual length.
    int32_t steps = gFrameElapsed / 10;
    // Frames of 1 to 9 ms divide down to 0 steps, so they run one short step and their time is not
    // lost.
    if (steps == 0 && gFrameElapsed > 0) steps = 1;
    float frameTime = _zrgGGlobals.fFrameTime;
    // Divided by the count before the cap, so the step covers the frame exactly: 25 ms gives 2
    // steps of 12.5 ms. Capping first would stretch the steps of a stalled frame; 199 ms keeps
    // steps of 199 / 19, about 10.5 ms, and the time past the cap is dropped.
    const float step = steps > 0 ? frameTime / float(steps) : 0.0f;
    if (steps > kvSIMSUBSTEPMAX) {
        steps = kvSIMSUBSTEPMAX;
        frameTime = step * float(kvSIMSUBSTEPMAX);
    }

    // Update handlers read their time step from this global, so it holds the sub-step during the
    // loop and the whole, possibly capped, frame time afterwards.
    _zrgGGlobals.fFrameTime = step;
    // The flag is read again before each sub-step, so an update that clears it stops the remaining
    // ones.
    for (int32_t i = 0; i < steps; ++i)
        if (flagOn(kvGSFSIMTIME)) ZrObjBroadcast(zrOBJUPDATE, 0, 0);
    _zrgGGlobals.fFrameTime = frameTime;

    ZrAppSeams& s = seams();
    if (flagOn(kvGSFCOUNTDOWN)) s.OverlayCountdownUpdate();
    if (flagOn(kvGSFCREDITS)) s.CreditsUpdate();
    if (flagOn(kvGSFLOGOS)) s.LogosUpdate();
    if (flagOn(kvGSFRACESTATS) && gdGCurrentGameData.gmGameMode != kvGAMEMODEREPLAY) s.OverlayRaceUpdate();

    // Runs once a frame however many sub-steps there were, even after a 0 ms frame.
    if (flagOn(kvGSFSIMTIME)) {
        ZrObjBroadcast(zrOBJPOSTUPDATE, 0, 0);
        s.AmbientEffectsUpdate();
        ZrBikeListSortPass();
    }

    // The camera comes after the sub-steps and the post-update, so it works from the objects'
    // final state for this frame and with the whole frame time.
    cameraMessage(zrOBJUPDATE);
    cameraMessage(zrOBJPOSTUPDATE);

    if (flagOn(kvGSFMENU)) s.InGameMenuUpdate();
}

// The camera renders before the clock is read, so the picture shown at the end holds the state
// left by the previous frame's simulation. The clock must be read before KvGameSimulate, which
// derives the frame time from it.
void KvGameFrame() {
    seams().CameraRender(_zrgGGlobals.opCamera1);
    KvGameClockRead();
    KvGameSimulate();
    KvGameFrameServices();
    PsDisplayShowRaster(_zrgGGlobals.rpMainRaster);
}

// ---------------------------------------------------------------- services

int KvGameFrameServices() {
    ZrAppSeams& s = seams();
    // A quit only requests the unloading state and sets bQuit; the other services of this frame
    // still run.
    if (!PiPumpMessages()) {
        KvGameStateSet(kvGAMESTATEUNLOADING);
        _zrgGGlobals.bQuit = 1;
    }
    if (gdGCurrentGameData.gmGameMode != kvGAMEMODEDEMO) s.ReplayClockUpdate();
    FfQueueFlush(_zrgGGlobals.nGameClock, kFeedbackInterval);

    // A network error closes the race only in the three states below, and then the remaining
    // services are skipped. In other states the frame carries on.
    if (!TkNetworkUpdate()) {
        const uint32_t state = KvGameStateGet();
        if (state == kvGAMESTATEWAITINGTOSTART || state == kvGAMESTATECOUNTDOWN ||
            state == kvGAMESTATENORMAL) {
            ZrDebugMessage("Error returned from TkNetworkUpdate");
            KvGameStateSet(kvGAMESTATERACECLOSE);
            return 0;
        }
    }
    s.NetworkGameUpdate();
    if (flagOn(kvGSFDEMOCAMERA)) s.DemoUpdate();
    s.OverlaysUpdate();
    SnVoiceUpdate();
    SnUpdate();
    KvScreenGrab();
    KvFrameStatsUpdate();
    return 1;
}

// ---------------------------------------------------------------- screen grab

void KvScreenGrab() {
    // Testing also clears the press, so a held key gives one picture. The press is used up even if
    // a later step gives up.
    if (!PiKeyboardTestAndClear(piKEYF10, piKEYPRESSED)) return;
    BaRaster* raster = seams().CameraGetRaster(_zrgGGlobals.opCamera1);
    if (!raster) return;
    BaImage* image = BaImageCreate(raster->width, raster->height, 32);
    if (!image) return;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return;
    }
    // Pixels the device did not fill are never written out.
    if (BaImageCopyFromRaster(image, raster, 0)) {
        char name[zrPATHSIZE + 32];
        std::snprintf(name, sizeof name, "%s%s%d.ras", ZrGetProgramPath(), "grab", int(gGrabCounter));
        BaImageWrite(image, name);
        ++gGrabCounter;
    }
    BaImageDestroy(image);
}

int32_t _kvScreenGrabGetCounter() { return gGrabCounter; }

// ---------------------------------------------------------------- frame statistics

void KvFrameStatsUpdate() {
    // The previous sample is the fallback, so a clock that does not answer counts as a 0 ms frame.
    const uint32_t now = platformTime(gPreviousSample);
    if (!gHavePreviousSample) {
        gPreviousSample = now;
        gHavePreviousSample = true;
        return;
    }
    const int32_t sample = int32_t(now - gPreviousSample);
    gSamples[gSampleIndex++] = sample;
    gSampleSum += sample;
    gPreviousSample = now;
    if (gSampleIndex < kStatsSamples) return;

    // 0.01 is 1 / kStatsSamples and must change with it.
    const float mean = float(gSampleSum) * 0.01f;
    gSampleIndex = 0;
    gSampleSum = 0;
    // The window was already restarted above, so a window without elapsed time is discarded and
    // the last published figures stay.
    if (!(mean > 0.0f)) return;
    float variance = 0.0f;
    for (int32_t sampleMs : gSamples) {
        const float d = mean - float(sampleMs);
        variance += d * d;
    }
    // 1 / 99, the sample variance of 100 values. Frames alternating between 10 and 30 ms give 100
    // x 100 / 99, about 101, a deviation of about 10.05 ms.
    variance *= 0.01010101f;
    gFPS = 1000.0f / mean;
    // How far the rate falls when a frame takes one deviation longer than the mean: 50 - 1000 /
    // 30.05, about 16.7, for the frames above.
    gSpread = gFPS - 1000.0f / (std::sqrt(variance) + mean);
}

float KvFrameStatsGetFPS() { return gFPS; }
float KvFrameStatsGetSpread() { return gSpread; }

// Leaves the published rate and spread alone. The next update only notes the time, so the gap
// across the reset is not counted as a frame.
void _kvFrameStatsReset() {
    gSampleIndex = 0;
    gSampleSum = 0;
    gHavePreviousSample = false;
}

// ---------------------------------------------------------------- race clock

int32_t ZrGetRaceTime() { return int32_t(_zrgGGlobals.nGameClock - uint32_t(gClockOffset)); }

// The offset is cleared first, so a failed sync falls back to the local clock instead of keeping
// an old offset.
int KvRaceClockSync() {
    gClockOffset = 0;
    if (TkNetworkIsHost()) return 1;
    int32_t offset = 0;
    if (!TkNetworkSyncClock(TkNetworkGetHostId(), &offset)) return 0;
    gClockOffset = offset;
    return 1;
}
