// Start-up and exit, the main window procedure and the display functions.
#include "platform/shell/shell.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"

namespace {

const char kTitle[] = "Kestova";
const char kLockName[] = "kestova.lock";
const char kAlreadyRunning[] = "Error: A copy of this program is already running";
const char kDisplayFailed[] =
    "Unable to start the display device.\nCheck that the video card is correctly installed.";
const char kAborted[] = "Program Aborted";

// The program instance has no meaning of its own here; its address is the
// token that PiGetInstance hands out.
char gInstanceToken;

PsShellState gShell{};
PsApplication gApplication{};
// Like gExitFunction, this is left alone when PsWinMain resets the shell state, so both can be set
// before the start.
PsServices gServices{};
void (*gExitFunction)(int32_t) = nullptr;

// Without an installed handler the event is dropped.
void SendEvent(int32_t event) {
    if (PiEventHandler handler = PiGetEventHandler()) handler(event, nullptr, nullptr, 0);
}

uint32_t DeviceRequest(int32_t request, intptr_t c) {
    return BaDeviceGetBlock()->Request(request, nullptr, nullptr, c);
}

void FocusGained(HwWindow* window) {
    if (gShell.focus) return;
    // Set before the calls below, so that a focus message arriving during them ends at the check
    // above and the gain is handled once.
    gShell.focus = 1;
    // A key let go while another window had the focus sends no key up here; without this it would
    // stay held.
    PiKeyboardClearAll(piKEYHELD | piKEYPRESSED);
    HwShowWindow(window, hwSHOWMAXIMIZED);
    // A loss given to the device is always answered, also when it came
    // before the screen raster existed (a focus change while loading).
    if (gShell.screenRaster || gShell.focusLossSent) {
        DeviceRequest(baDEVICEFOCUS, 1);
        gShell.active = 1;
        gShell.focusLossSent = 0;
    }
    HwSetCapture(window);
    HwShowCursor(0);
    SendEvent(piEVENTFOCUSGAINED);
}

// Before the platform is open there is no device to tell, so no answer is owed later. Once it is,
// focusLossSent remembers the loss: if it comes before a screen raster exists, the next gain still
// sends baDEVICEFOCUS with 1 and sets active again.
void FocusLost(HwWindow* window) {
    gShell.focus = 0;
    if (gShell.started) {
        DeviceRequest(baDEVICEFOCUS, 0);
        gShell.active = 0;
        gShell.focusLossSent = 1;
    }
    HwReleaseCapture();
    HwShowCursor(1);
    // The repaint asked for here reaches PsMainWindowProc without the focus and so goes out as
    // piEVENTPAINT.
    HwInvalidateWindow(window);
    SendEvent(piEVENTFOCUSLOST);
}

// A quit message is only noted, and the loop goes on until the queue is empty. PsWinMain does not
// look at the flag before it calls the application's main.
void DrainMessages() {
    HwMessage message;
    while (HwPeekMessage(&message)) {
        if (message.kind == hwMSG_QUIT)
            gShell.quit = 1;
        else
            HwDispatchMessage(&message);
    }
}

}  // namespace

PsShellState* _psShellState() {
    return &gShell;
}

HwWindow* PiGetWindow() {
    return gShell.window;
}

void* PiGetInstance() {
    return gShell.instance;
}

// ---------------------------------------------------------------- start-up

int PsWinMain(const PsApplication* application) {
    // Copied, so the caller's structure need not outlive the call; null leaves both entries null,
    // and they are skipped.
    gApplication = application ? *application : PsApplication{};
    gShell = PsShellState{};
    gShell.instance = &gInstanceToken;

    // Taken before the host layer opens, so a second copy ends before it has a window or a device.
    // That is also why the message box has no owner.
    HwInstanceLock* lock = nullptr;
    switch (HwInstanceLockTake(PiGetProgramDir(), kLockName, &lock)) {
        case hwLOCKBUSY:
            HwMessageBox(nullptr, kAlreadyRunning, kTitle, hwMB_STOP);
            return 0;
        case hwLOCKUNAVAILABLE:
            PiDebugPrint("PsWinMain - no lock file in the program folder, a second copy is not kept out\n");
            break;
        case hwLOCKTAKEN:
            break;
    }
    gShell.lock = lock;

    gShell.active = 0;
    _piInputReset();

    if (!HwOpen()) {
        HwMessageBox(nullptr, kDisplayFailed, kAborted, hwMB_STOP);
        return -1;
    }
    gShell.hostOpen = 1;
    HwWindow* window = HwWindowCreate(kTitle, PsMainWindowProc);
    if (!window) {
        HwMessageBox(nullptr, kDisplayFailed, kAborted, hwMB_STOP);
        return -1;
    }
    gShell.window = window;
    HwShowWindow(window, hwSHOWNORMAL);
    HwSetCapture(window);
    HwShowCursor(0);

    if (!PiOpen(window)) return -1;
    // Set only once the device runs, because FocusLost uses it to decide whether there is a device
    // to tell. The messages drained next are already handled under that rule.
    gShell.started = 1;
    gShell.active = 1;

    DrainMessages();
    if (gApplication.main) gApplication.main(0, nullptr);
    // The result of the application's main is not passed on; the exit code is 0 whatever it
    // returned.
    PsExit(0);
    return 0;
}

int PiOpen(HwWindow* window) {
    gShell.device = nullptr;
    _piEventsOpen();
    PiSetEventHandler(PiEventStubHandler);
    return PsOpen(window);
}

int PsOpen(HwWindow* window) {
    void* parameter = nullptr;
    PsDeviceGetOpenParameter(&parameter);
    if (!BaEngineStart()) {
        PiDebugPrint("BaEngineStart failed");
        return 0;
    }
    const BaDebugHandler printer{PsEngineDebugPrint, nullptr};
    BaDebugHandlerSet(0, &printer);
    BaDebugHandlerSet(4, &printer);
    int32_t ok = 0;
    gShell.device = PsDisplayDeviceOpen(&ok, window, parameter);
    return ok ? 1 : 0;
}

BaDevice* PsDisplayDeviceOpen(int32_t* ok, HwWindow* window, void* parameter) {
    if (ok) *ok = 0;
    // Neither result is looked at: the start goes on with what was set.
    if (gApplication.installSettingsRead) gApplication.installSettingsRead();
    // A sound device that does not open leaves the game silent, no more.
    SnDeviceOpen(window);

    BaDevice* device = BaDeviceOpen(0, parameter, window, 0);
    if (device) {
        // Sits between open and start because the device must be open to offer its drivers and
        // must have the choice before it starts.
        PsDeviceSelectDialog(device, window);
        if (BaDeviceStart(device)) {
            if (ok) *ok = 1;
            return device;
        }
        BaDeviceClose(device);
    }
    // Reached when the device did not open and when it did not start; in the second case it has
    // just been closed. The sound device is given back before the message box waits for the
    // player.
    SnDeviceClose();
    HwMessageBox(window, kDisplayFailed, kAborted, hwMB_STOP);
    return nullptr;
}

int PsDeviceGetOpenParameter(void** value) {
    if (value) *value = nullptr;
    return 1;
}

void PsEngineDebugPrint(const char* text, void*) {
    // One message: the prefix, the engine's text and the line end go out
    // together, so that the debug output keeps them on one line.
    std::string message = "MIRU: ";
    // A null text still prints the prefix and the line end.
    message += text ? text : "";
    message += '\n';
    PiDebugPrint(message.c_str());
}

void PsClose() {
    // Closed by the application at its end as a rule; a start that ends
    // early closes it here.
    SnDeviceClose();
    // Doubles as the guard for a repeated call: the pointer is null after the first one, so device
    // and engine are stopped once.
    if (gShell.device) {
        BaDeviceStop(gShell.device);
        BaDeviceClose(gShell.device);
        BaEngineStop();
        gShell.device = nullptr;
    }
    gShell.screenRaster = nullptr;
}

void PsExit(int32_t code) {
    // The order runs backwards through the start: the device goes before the window it was opened
    // on, the window before the host layer, and the lock last, so another copy can start only when
    // the rest is given back. The checks let this work after a partial start too.
    PsClose();
    if (gShell.window) {
        HwWindowDestroy(gShell.window);
        gShell.window = nullptr;
    }
    if (gShell.hostOpen) {
        HwClose();
        gShell.hostOpen = 0;
    }
    HwInstanceLockRelease(gShell.lock);
    gShell.lock = nullptr;
    gShell.started = 0;
    gShell.active = 0;
    gShell.focus = 0;
    gShell.focusLossSent = 0;
    if (gExitFunction) {
        gExitFunction(code);
        return;
    }
    std::exit(code);
}

void PsSetExitFunction(void (*exitFunction)(int32_t code)) {
    gExitFunction = exitFunction;
}

// ---------------------------------------------------------------- window

intptr_t PsMainWindowProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    switch (kind) {
        case hwMSG_ACTIVATE:
            // Activation is turned into a focus message, so both ways end in FocusGained or
            // FocusLost. Every value other than hwINACTIVE counts as a gain.
            HwSendMessage(window, wParam == hwINACTIVE ? hwMSG_KILLFOCUS : hwMSG_SETFOCUS, 0, 0);
            return 0;
        case hwMSG_SETFOCUS:
            FocusGained(window);
            return 0;
        case hwMSG_KILLFOCUS:
            FocusLost(window);
            return 0;
        case hwMSG_PAINT:
            // With the focus the device draws the frame; nothing to paint.
            if (window && HwGetFocus() == window) return 0;
            SendEvent(piEVENTPAINT);
            return PiInputWindowProc(window, kind, wParam, lParam);
        default:
            return PiInputWindowProc(window, kind, wParam, lParam);
    }
}

// ---------------------------------------------------------------- display

int PsDisplayGetFirstMode(int32_t* width, int32_t* height, int32_t* depth, uint32_t) {
    if (width) *width = zrSCREENWIDTH;
    if (height) *height = zrSCREENHEIGHT;
    if (depth) *depth = zrSCREENDEPTH;
    return 1;
}

int PsDisplayGetNextMode(int32_t*, int32_t*, int32_t*, uint32_t) {
    return 0;
}

int PiDisplayFindMode(int32_t width, int32_t height, int32_t depth, uint32_t flags) {
    int32_t w = 0, h = 0, d = 0;
    for (int more = PsDisplayGetFirstMode(&w, &h, &d, flags); more;
         more = PsDisplayGetNextMode(&w, &h, &d, flags)) {
        // With the single mode of the list, 640 x 480 x 16 matches at once, while 800 x 600 x 16
        // fails here and ends the loop at PsDisplayGetNextMode, giving 0.
        if (w == width && h == height && d == depth) return 1;
        if (w == 0 && h == 0 && (d == 0 || d == depth)) return 1;
    }
    return 0;
}

int PsDisplayUseMode(int32_t, int32_t, int32_t, uint32_t) {
    return 1;
}

// The arguments are ignored: the raster always has the size of the one display mode.
BaRaster* PsDisplayCreateCameraRaster(int32_t, int32_t, int32_t) {
    // Type 2: the camera raster over the back buffer; depth 0: the display's.
    BaRaster* raster =
        gServices.rasterCreate ? gServices.rasterCreate(zrSCREENWIDTH, zrSCREENHEIGHT, 0, 2) : nullptr;
    // Kept in the first free slot, so that PsDisplayDestroyCameraRaster still knows it after a
    // newer raster has become the screen raster.
    if (raster)
        for (BaRaster*& slot : gShell.cameraRasters)
            if (!slot) {
                slot = raster;
                break;
            }
    // A failed creation puts null here as well, while rasters made earlier keep their slots.
    gShell.screenRaster = raster;
    return raster;
}

void PsDisplayDestroyCameraRaster(BaRaster* raster) {
    BaRaster** live = nullptr;
    for (BaRaster*& slot : gShell.cameraRasters)
        if (raster && slot == raster) live = &slot;
    // Accepts any raster that is still in a slot, not just the current screen raster. The slot is
    // emptied on success, so a second destroy of the same raster normally ends here with the
    // message.
    if (!raster || (raster != gShell.screenRaster && !live)) {
        PiDebugPrint("Trying to destroy an invalid screen!!!");
        return;
    }
    if (live) *live = nullptr;
    if (gServices.rasterDestroy) gServices.rasterDestroy(raster);
    if (raster != gShell.screenRaster) return;
    gShell.screenRaster = nullptr;
    // Falls back to a raster that is still alive: with the loading screen's in slot 0 and a menu's
    // in slot 1, destroying the menu's makes slot 0 the screen raster again. If several remain,
    // the highest slot wins.
    for (BaRaster* slot : gShell.cameraRasters)
        if (slot) gShell.screenRaster = slot;  // the one still kept
}

BaRaster* PsDisplayGetCameraRaster() {
    return gShell.screenRaster;
}

// The raster is not used: the flip shows the device's back buffer, over which the camera raster
// lies.
uint32_t PsDisplayShowRaster(BaRaster*) {
    return DeviceRequest(baDEVICEFLIP, 0);
}

void PsDisplayResetPalette() {}

void PsSetServices(const PsServices* services) {
    // Replaces both entries at once; null puts back the empty set, with which no raster is made.
    gServices = services ? *services : PsServices{};
}
