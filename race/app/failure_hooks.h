// Fatal resource failures: the game's code mostly does not test whether an
// allocation or a file operation worked. Instead the application wraps the
// engine's memory table and file-system table: an allocation that fails, a
// data file that can't be opened for reading, a short read or a failed seek
// shows a message in the player's language and ends the program.
//
// Code that reads an optional file switches the file reporting off around
// the read and puts the setting back:
//     const int report = ZrFileErrorReportGet();
//     ZrFileErrorReportSet(0);
//     ... open and read ...
//     ZrFileErrorReportSet(report);
//
// Mounting an archive replaces the whole file-system table; mount and
// unmount through ZrCompoundFileMount / ZrCompoundFileUnmount so that the
// new table is hooked too.
//
// Installing is idempotent: a slot that already holds its hook is left as
// it is, so the functions kept for the hooks are never the hooks.
#pragma once

#include <cstdint>

#include "engine/streams/streams.h"

// ---------------------------------------------------------------- platform

// What the fatal path needs of the platform. The application main sets
// the platform's functions at start; until then (and in tests) the message
// goes to standard error and the program ends with std::exit.
struct ZrFailurePlatform {
    // Shows text (UTF-8) under the caption in a modal box with an OK
    // button, owned by the main window.
    void (*MessageBox)(const char* text, const char* caption);
    // The language index: 0 english, 1 french, 2 german, 3 italian,
    // 4 spanish, 5 japanese, 6 chinese.
    int32_t (*GetLanguage)();
    // Ends the program with the code (stops the display and the engine,
    // releases the single-instance lock). The platform's does not return;
    // when an injected one does, the failing call returns its failure.
    void (*Exit)(int32_t code);
};

// Copies the functions; a null slot, or a null table, takes the default.
void ZrFailurePlatformSet(const ZrFailurePlatform* platform);
const ZrFailurePlatform* ZrFailurePlatformGet();

// The exit code of a fatal failure.
constexpr int32_t zrFAILUREEXITCODE = -1;

// The caption of the fatal message boxes.
extern const char* const zrFAILURECAPTION;

// ---------------------------------------------------------------- messages

enum ZrFailureMessage {
    zrFAILUREMEMORY = 0,      // an allocation failed
    zrFAILUREOPEN = 1,        // a data file could not be opened: one %s, the file name
    zrFAILURECORRUPT = 2,     // a short read or a failed seek
    zrFAILUREFILESYSTEM = 3,  // any other file failure
};

// The text (UTF-8) of a message in a language; a language out of range
// gives the English text. Null for an unknown message.
const char* ZrFailureMessageGet(int32_t message, int32_t language);

// ---------------------------------------------------------------- memory

// Hooks the memory table's Allocate, Resize and AllocateZeroed slots,
// keeping the functions they held; slots that hold their hook already are
// left alone.
void ZrMemoryHookInstall();
// Puts the kept functions back into the slots that still hold the hooks.
void ZrMemoryHookRemove();

// The hooks: the kept function's result; a failure (null for a size that
// is not 0) is fatal. Allocate writes the first byte of every 4 KiB page
// of a fresh block but the last, so that the system gives the memory now
// rather than later; nothing is written outside the block, and resized or
// zeroed blocks are not written at all.
void* _zrMemoryAllocate(uint32_t size);
void* _zrMemoryResize(void* block, uint32_t size);
void* _zrMemoryAllocateZeroed(uint32_t count, uint32_t size);

// ---------------------------------------------------------------- files

// Saves the file-system table as it is now and hooks its Open, Read and
// Seek slots. A slot that holds its hook already keeps the function saved
// for it before.
void ZrFileHooksInstall();
// Puts the saved table back (nothing when the hooks are not installed).
void ZrFileHooksRemove();

// The hooks, with the slots' own arguments and results: the saved slot's
// result, with its failure handed to the file-error hook. Open: a null
// handle. Read: fewer bytes than asked while the table's EndOfFile says
// the end is not reached. Seek: a failure.
BaFileHandle _zrFileOpenHook(BaFileSystem* fileSystem, const char* name, int32_t access, int32_t form);
uint32_t _zrFileReadHook(BaFileHandle handle, void* buffer, uint32_t count);
int _zrFileSeekHook(BaFileHandle handle, int32_t origin, int64_t offset);

enum ZrFileErrorKind {
    zrFILEERROROPEN = 0,  // value: the access (BaFileAccess); pointer: the file name
    zrFILEERRORREAD = 1,  // value: the size asked; pointer: the buffer
    zrFILEERRORSEEK = 2,  // value: the offset; pointer: null
};

// The file-error hooks. Ignore does nothing. Report ends the program with
// the message of the kind, except for a file that can't be opened for
// writing or appending, which its caller handles.
uint32_t _zrFileErrorIgnore(int32_t kind, int64_t value, const void* pointer);
uint32_t _zrFileErrorReport(int32_t kind, int64_t value, const void* pointer);

// Reporting on (Report) or off (Ignore, the initial setting).
void ZrFileErrorReportSet(int on);
int ZrFileErrorReportGet();

// ---------------------------------------------------------------- archives

// BaCompoundFileMount, then the hooks over the archive's table. 1 or 0.
int ZrCompoundFileMount(const char* name, int32_t mode);
// BaCompoundFileUnmount, then the hooks over the default table. 1, or 0
// when the archive could not be written.
int ZrCompoundFileUnmount();
// BaCompoundFileUnmountDiscard (nothing written), then the hooks over the
// default table.
void ZrCompoundFileUnmountDiscard();
