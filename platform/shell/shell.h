// The shell: where control enters the program. PsWinMain makes sure only
// one copy runs, creates the one window, opens the platform (engine, debug
// printer, installation settings, sound device, display device with an
// optional driver choice), drains the waiting messages, runs the
// application main and ends through PsExit.
//
// PsMainWindowProc handles activation, focus and painting and hands every
// other message to PiInputWindowProc. The display functions are the display
// interface of the game, the menus and the loading and logo screens: the one
// display mode, the screen raster over the device's back buffer and the
// showing of a finished frame.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "host/window/window.h"

struct BaDevice;
struct BaRaster;

// ---------------------------------------------------------------- state

struct PsShellState {
    void* instance;         // the program instance token (PiGetInstance)
    HwWindow* window;       // the main window (PiGetWindow)
    HwInstanceLock* lock;   // the single-instance lock
    int32_t hostOpen;       // HwOpen done by the start-up
    BaDevice* device;       // the display device, or null
    int32_t started;        // the platform is open
    int32_t active;         // the full-screen display is in use
    int32_t focus;          // the window has the focus, as far as the shell was told
    int32_t quit;           // a quit message has been seen (shared with PiPumpMessages)
    int32_t focusLossSent;  // the device gave the display back and has not restored it
    BaRaster* screenRaster; // made by PsDisplayCreateCameraRaster, or null
    // Every camera raster made and not yet destroyed: the loading screen
    // keeps one while the menus make theirs, and each is destroyed by its
    // owner.
    BaRaster* cameraRasters[8];
};

PsShellState* _psShellState();

// ---------------------------------------------------------------- start-up

// What the application brings to the start-up: its main, called with no
// arguments once the platform is open, and the reader of the installation
// settings (program folder, data paths, language), called before the display
// device opens. Either may be null.
struct PsApplication {
    int (*main)(int argc, char** argv);
    int (*installSettingsRead)();
};

// 0 when another copy runs, -1 when the platform cannot be opened; otherwise
// it ends in PsExit(0) (and returns 0 only when a test's exit function
// returns).
int PsWinMain(const PsApplication* application);

// Platform open: the stub event handler, then PsOpen.
int PiOpen(HwWindow* window);
// Engine start, the debug printer, the display device. 1 or 0.
int PsOpen(HwWindow* window);
// Reads the installation settings, opens the sound device and the display
// device and starts it; ok 1 and the started device, or ok 0 and null after
// the message box.
BaDevice* PsDisplayDeviceOpen(int32_t* ok, HwWindow* window, void* parameter);
// The first device argument of BaDeviceOpen: 0. Returns 1.
int PsDeviceGetOpenParameter(void** value);
// The engine's debug printer for classes 0 and 4: "MIRU: ", the text and a
// line end, as one message.
void PsEngineDebugPrint(const char* text, void* context);

// Stops and closes the device and stops the engine when a device is open;
// forgets the screen raster in every case.
void PsClose();
// PsClose, the window and the lock given back, then the process ends with
// the code through the exit function (the C library's exit unless a test
// set another; only then does PsExit return).
void PsExit(int32_t code);
void PsSetExitFunction(void (*exitFunction)(int32_t code));

// ---------------------------------------------------------------- window

intptr_t PsMainWindowProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam);

// ---------------------------------------------------------------- display

enum {
    zrSCREENWIDTH = 640,
    zrSCREENHEIGHT = 480,
    zrSCREENDEPTH = 16,
    zrSCREENFLAGS = 0,
};

int PsDisplayGetFirstMode(int32_t* width, int32_t* height, int32_t* depth, uint32_t flags);
int PsDisplayGetNextMode(int32_t* width, int32_t* height, int32_t* depth, uint32_t flags);
// 1 when the mode is in the list: the same size and depth, or an entry of
// size 0 whose depth is 0 or the one asked for.
int PiDisplayFindMode(int32_t width, int32_t height, int32_t depth, uint32_t flags);
// The device sets its mode itself when it starts: 1, nothing done.
int PsDisplayUseMode(int32_t width, int32_t height, int32_t depth, uint32_t flags);
// The camera raster over the device's back buffer (640 x 480 at the
// display's depth), kept as the screen raster; null when it cannot be made.
BaRaster* PsDisplayCreateCameraRaster(int32_t width, int32_t height, int32_t depth);
// Destroys the screen raster; any other raster is left alone.
void PsDisplayDestroyCameraRaster(BaRaster* raster);
BaRaster* PsDisplayGetCameraRaster();
// Flips the display; the device's answer.
uint32_t PsDisplayShowRaster(BaRaster* raster);
// A 16-bit display has no palette: nothing to do.
void PsDisplayResetPalette();

// Services of modules that are not wired to the shell yet: the engine's
// raster creation. Null entries (the default) are skipped: no raster is
// made.
struct PsServices {
    BaRaster* (*rasterCreate)(int32_t width, int32_t height, int32_t depth, int32_t flags);
    int (*rasterDestroy)(BaRaster* raster);
};
void PsSetServices(const PsServices* services);

// ---------------------------------------------------------------- driver choice

enum {
    psDIALOGPROMPT = 1005,   // the prompt text
    psDIALOGLIST = 1000,     // the drop-down list of drivers
    psDIALOGOK = 1,          // the OK button
    psDIALOGMAXDRIVERS = 16, // drivers listed at most
    psDIALOGPROMPTSIZE = 40,
};

// Messages of the dialog procedure.
enum PsDialogMessage : uint32_t {
    psDIALOGINIT = 1,     // the dialog opens
    psDIALOGCOMMAND = 2,  // wParam: the control that was used
    psDIALOGCANCEL = 3,   // Escape or the close box
};

// The driver-choice dialog: what the shell gives it and its controls.
struct PsDeviceDialog {
    int32_t driverCount;
    const char* driverTexts;  // driverCount texts of baDEVICEDRIVERINFOSIZE bytes
    int32_t selected;         // the device's choice in, the player's out
    // Controls, as the procedure sets them.
    char prompt[psDIALOGPROMPTSIZE];
    int32_t itemCount;
    const char* itemText[psDIALOGMAXDRIVERS];
    int32_t itemData[psDIALOGMAXDRIVERS];
    int32_t currentItem;   // the list's selection, -1 for none
    int32_t focusControl;
    int32_t ended;
    int32_t endCode;
};

// Runs the dialog modally: sends psDIALOGINIT, then the player's actions,
// until the procedure ends it. Returns the end code.
typedef int32_t (*PsDeviceDialogRunner)(PsDeviceDialog* dialog);
// Null puts back the default: SDL's message box with one button per driver
// (the device's choice when there is no display).
void PsSetDeviceDialogRunner(PsDeviceDialogRunner runner);

// Asks the player to choose a driver when the device offers more than one,
// and gives the choice to the device.
void PsDeviceSelectDialog(BaDevice* device, HwWindow* owner);
int32_t PsDeviceSelectDialogProc(PsDeviceDialog* dialog, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);
