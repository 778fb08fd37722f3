// The application: its main, the two halves of the open and close lists,
// the run loop between the menus and the races, the installation folders
// and settings, the texture filters, the memory class, the error log, the
// game's platform event handler and the focus handlers.
//
// The platform start-up reads the installation settings (ZrInstallIniRead),
// opens the engine and the display device, and then calls ZrMain, which
// runs the whole application and returns 0.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "race/app/failure_hooks.h"

// The caption of the application's message boxes.
extern const char* const zrAPPCAPTION;

enum {
    zrPATHSIZE = 256,  // folder strings: at most 255 characters
};

enum ZrRunMode {
    zrRUNMODENORMAL = 0,
    zrRUNMODEPROFILE = 1,
    zrRUNMODEAUTOPROFILE = 2,
    zrRUNMODERETAILDEMO = 3,
};

// ---------------------------------------------------------------- main and run

// The whole application: failure hooks, open, run, close. The switches
// "-profile", "-autoprofile" and "-retaildemo" are taken from argv[1] when
// argc is 2 (the whole text must match). Returns 0.
int ZrMain(int argc, char** argv);

// The run mode ZrMain chose from its arguments.
int32_t ZrGetRunMode();

// What ZrMain gives the failure hooks for their message box, language and
// exit: the platform's (main window's message box, PiGetLanguage, PsExit)
// unless set here. Null puts the platform's back.
void ZrMainSetFailurePlatform(const ZrFailurePlatform* platform);

// First half of the open: screen quads, texture dictionaries, memory class,
// option defaults, error log, event handler, then the traced steps splines,
// keyboard, menu settings. 1 or 0.
int ZrAppOpen();
// Second half: loading screen, strings, descriptions, joysticks, network,
// medals, force feedback, common database, animations, progress. 1 or 0.
int ZrAppDataOpen();
// The close lists; every closer accepts a module that never opened.
void ZrAppDataClose();
void ZrAppClose();

// The run loop: menus, then races, until the quit flag is set. Returns at
// once when it is set already.
void ZrAppRun();

uint32_t ZrGetQuitFlag();

// ---------------------------------------------------------------- messages

// The program-wide debug-message entry: a step of the loading screen; the
// text is not shown.
void ZrDebugMessage(const char* text);
// ZrDebugMessage, then a modal box with the text, the caption "Kestova" and
// an OK button, owned by the main window.
void ZrMessageBox(const char* text);

// ---------------------------------------------------------------- folders and settings

// Reads "gameinst.ini" of the program folder: keys "CD", "Language" and
// "CDInstall"; sets the folders and the language index. 0 when the file
// can't be read or lacks CD or Language (or a value does not fit its
// folder string): the program folder is set, the data root is the program
// folder and the language folder is empty.
int ZrInstallIniRead();
// The same with the program folder given (the platform's is used above).
int _zrInstallIniReadFrom(const char* programFolder);

// Each ends with a separator; empty until set (the program folder then
// falls back to the platform's).
const char* ZrGetProgramPath();
const char* ZrGetDataPath();
const char* ZrGetLanguagePath();
// The value of "CD" as read.
const char* _zrGetCDPath();

// Reads "miru3.ini" of the program folder (an optional file) and gives the
// filters and the mipmap bias to the device. Returns 1.
int ZrTextureFiltersRead();

// The memory class 0, 1 or 2 from the device's texture memory (below 1.7
// MiB: 0; below 3.5 MiB: 1; else 2; 0 when the device does not say).
// Returns 1.
int ZrSetMemoryClass();
int32_t ZrGetMemoryClass();
// The lesser of the GraphicsTextureDetail setting and the memory class.
int32_t ZrGetDetailLevel();

// ---------------------------------------------------------------- error log

// Creates "misc\error.log" in the program folder and sends the engine's
// class 4 messages to it, one line each, flushed; classes 0-2, 5 and 6 are
// discarded. 1 (also when the file can't be created).
int _zrOutputMsgHandlingOpen();
// Closes the log file when there is one.
void _zrOutputMsgHandlingClose();

// ---------------------------------------------------------------- events

// The game's platform event handler: mouse events to the controls, keys to
// the keyboard state, joystick state to the platform's block, focus to the
// focus handlers, CD notices swallowed, the rest to the platform's default
// handler.
int32_t ZrAppEventHandler(int32_t event, void* data, void* param, int32_t value);
void ZrAppFocusLost();
void ZrAppFocusGained();

// Joysticks: open sends event 20 through the current handler and keeps its
// answer as the joystick count; close sends event 21 when it is not 0.
int _zrJoystickOpen();
void _zrJoystickClose();
