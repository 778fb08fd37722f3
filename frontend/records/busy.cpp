/*
 * Shows that the program is working while it loads, either as a looping animation or as a bar that
 * grows with the work done. Progress comes from KvOverlayBusyTick, which the chunk read and write
 * hooks call, so loading code drives the display without knowing of it. All state is in gBusy,
 * shared by both modes; pictures are drawn into its screen raster and then shown. Open has to
 * succeed before Start has anything to draw on, and Start resets the counts. After a run, the
 * number of ticks can be stored in the track to scale its next bar.
 */
#include <cstdio>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/rasters/rasters.h"
#include "frontend/records/records.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "world/track/trackdesc.h"

namespace {

KvOverlayBusy initialState() {
    KvOverlayBusy busy{};
    busy.animationMode = 1;  // the program starts and ends animated
    busy.interval = kvBUSYFRAMEINTERVAL;
    return busy;
}

// The mode and the interval survive a close, since releaseAll clears only the rasters.
KvOverlayBusy gBusy = initialState();

struct Point {
    int32_t x, y;
};

void renderPlain(BaRaster* raster, int32_t x, int32_t y) {
    Point p{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDER, raster, &p, 0);
}

void renderMasked(BaRaster* raster, int32_t x, int32_t y) {
    Point p{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &p, 0);
}

// Clears the caller's pointer, so releasing a half-read set or releasing twice is harmless.
void destroy(BaRaster*& raster) {
    if (raster) BaRasterDestroy(raster);
    raster = nullptr;
}

void releaseAll() {
    for (BaRaster*& frame : gBusy.frames) destroy(frame);
    destroy(gBusy.bar);
    destroy(gBusy.barWindow);
    destroy(gBusy.background);
    if (gBusy.screen) PsDisplayDestroyCameraRaster(gBusy.screen);
    gBusy.screen = nullptr;
}

BaRaster* readPicture(const char* name, const char* mask) {
    BaRaster* raster = mask ? BaRasterReadMasked(name, mask) : BaRasterRead(name);
    if (!raster) {
        char text[200];
        std::snprintf(text, sizeof text, "Error in KvOverlayBusyOpen - unable to read raster=%s", name);
        ZrDebugMessage(text);
    }
    return raster;
}

// Stops at the first failure and leaves what was read in gBusy; the caller releases it.
bool readAll() {
    for (int i = 0; i < kvBUSYFRAMES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "back%03d.bmp", i + 1);
        if (!(gBusy.frames[i] = readPicture(name, nullptr))) return false;
    }
    if (!(gBusy.background = readPicture("busyback.bmp", nullptr))) return false;
    if (!(gBusy.bar = readPicture("bar.bmp", "barm.bmp"))) return false;
    // Made without pixels of its own, to be pointed at part of the bar later. It needs the bar's
    // depth, so the bar is read first.
    gBusy.barWindow = BaRasterCreate(0, 0, gBusy.bar->depth, 0);
    if (!gBusy.barWindow) return false;
    gBusy.screen = PsDisplayCreateCameraRaster(640, 480, 16);
    return gBusy.screen != nullptr;
}

ZrTrackDesc* currentTrack() {
    ZrDescList* list = ZrTrackDescGetList();
    if (!list) return nullptr;
    return reinterpret_cast<ZrTrackDesc*>(ZrDescListFind(list, gdGCurrentGameData.sTrackName));
}

uint32_t platformClock() {
    uint32_t now = 0;
    // Without a handler the time stays 0, which equals lastTime after a start, so no frame is
    // drawn.
    PiEventHandler handler = PiGetEventHandler();
    if (handler) handler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

}  // namespace

KvOverlayBusy* _kvOverlayBusyState() { return &gBusy; }

int KvOverlayBusyOpen() {
    if (gBusy.screen) KvOverlayBusyClose();  // opened twice: the first pictures go
    const char* saved = BaImageGetPath();
    // Copied before the path changes, because the pointer may refer to the buffer about to be
    // overwritten.
    const std::string previous = saved ? saved : "";
    const std::string folder = std::string(ZrGetDataPath()) + "Overlays\\";
    BaImageSetPath(folder.c_str());
    const bool ok = readAll();
    BaImageSetPath(previous.c_str());
    gBusy.active = 0;
    if (!ok) {
        releaseAll();
        return 0;
    }
    // Registered only once every picture is there, so a failed open leaves no hooks behind.
    BaChunkHandlerRegister(baCHUNKHANDLERWRITE, _kvOverlayBusyWriteHook);
    BaChunkHandlerRegister(baCHUNKHANDLERREAD, _kvOverlayBusyReadHook);
    return 1;
}

void KvOverlayBusyClose() {
    KvOverlayBusyStop();
    releaseAll();
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, _kvOverlayBusyWriteHook);
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, _kvOverlayBusyReadHook);
}

void KvOverlayBusySetAnimationMode(int32_t on) { gBusy.animationMode = on ? 1 : 0; }

void KvOverlayBusyStart() {
    // Zero makes the first tick draw at once when the clock is already past the interval.
    gBusy.lastTime = 0;
    gBusy.counter = 0;
    gBusy.active = 1;
    if (!gBusy.animationMode) {
        ZrTrackDesc* track = currentTrack();
        gBusy.expected = track ? track->menuData.loadingCount : kvBUSYDEFAULTTICKS;
        // A stored count of 0 or less cannot scale the bar.
        if (gBusy.expected <= 0) gBusy.expected = kvBUSYDEFAULTTICKS;
        gBusy.ticks = 0;
        gBusy.totalTicks = 0;
    }
    KvOverlayBusyTick();
}

void KvOverlayBusyStop() { gBusy.active = 0; }

// KvOverlayBusyEnd may only follow a 1 from here, as it pops the target pushed by this call.
int KvOverlayBusyBegin() { return gBusy.screen && BaRasterPushTarget(gBusy.screen) ? 1 : 0; }

void KvOverlayBusyEnd() {
    BaRasterPopTarget();
    PsDisplayShowRaster(gBusy.screen);
}

void KvOverlayBusyTick() {
    if (!gBusy.active || !gBusy.screen) return;
    if (gBusy.animationMode) {
        const uint32_t now = platformClock();
        // The unsigned difference stays right when the clock wraps. A gap of exactly the interval
        // does not step yet.
        if (now - gBusy.lastTime <= gBusy.interval) return;
        // The counter runs from 1 to kvBUSYFRAMES: 0 gives 1, and the last frame gives 1 again, so
        // counter - 1 is a valid index.
        gBusy.counter = gBusy.counter % kvBUSYFRAMES + 1;
        gBusy.lastTime = now;
        BaRaster* frame = gBusy.frames[gBusy.counter - 1];
        if (frame && KvOverlayBusyBegin()) {
            renderPlain(frame, 575, 414);
            KvOverlayBusyEnd();
        }
        return;
    }
    const int32_t expected = gBusy.expected > 0 ? gBusy.expected : kvBUSYDEFAULTTICKS;
    const int32_t barWidth = gBusy.bar ? gBusy.bar->width : 0;
    // Uses the ticks before this one is counted. With a bar 201 wide and 250 expected, 249 ticks
    // give 249 x 200 / 250, which is 199.
    const int32_t width = BaFloatToInt(float(gBusy.ticks) * float(barWidth - 1) / float(expected));
    // The total runs on past the expected count, so a longer load is recorded in full, while ticks
    // stops there and keeps the width within the bar.
    ++gBusy.totalTicks;
    if (gBusy.ticks < expected) ++gBusy.ticks;
    // Here the counter is the width last drawn, so a tick that adds no whole pixel costs no
    // drawing.
    if (width <= gBusy.counter || !gBusy.bar || !gBusy.barWindow) return;
    gBusy.counter = width;
    const BaRect region{0, 0, width, gBusy.bar->height};
    if (!BaRasterShareRegion(gBusy.barWindow, gBusy.bar, &region)) return;
    if (KvOverlayBusyBegin()) {
        renderMasked(gBusy.barWindow, 385, 432);
        KvOverlayBusyEnd();
    }
}

void KvOverlayBusyClear() {
    if (!gBusy.screen || !gBusy.background) return;
    // Drawn anew before each show, because the display may flip to a buffer with the old picture.
    for (int i = 0; i < 3; ++i) {
        if (!KvOverlayBusyBegin()) return;
        renderPlain(gBusy.background, 0, 0);
        KvOverlayBusyEnd();
    }
}

void KvOverlayBusyRecordTicks() {
    // Finds the track by the current name, so this has to run before another track is chosen.
    ZrTrackDesc* track = currentTrack();
    if (track) track->menuData.loadingCount = gBusy.totalTicks;
}

int _kvOverlayBusyReadHook(void*, uint32_t, void*, uint32_t) {
    KvOverlayBusyTick();
    // 0 leaves the chunk to its own handler, which still has to read it.
    return 0;
}

int _kvOverlayBusyWriteHook(void*, uint32_t, void*, uint32_t) {
    KvOverlayBusyTick();
    return 0;
}
