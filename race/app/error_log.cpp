// The error log: the engine's class 4 messages, one line each, in
// "misc\error.log" of the program folder.
#include <cstdio>
#include <initializer_list>

#include "engine/core/debug.h"
#include "engine/streams/streams.h"
#include "race/app/app.h"

namespace {

// The log is a file of the host, written through the default file
// functions kept at open: while a description archive is mounted the
// engine's table serves the archive, whose functions don't know the log's
// handle.
struct ErrorLog {
    BaFileSystem files;
    BaFileHandle handle;
};

ErrorLog gLog = {};

BaFileSystem defaultFileFunctions() {
    BaFileSystem* table = BaFileSystemGet();
    const BaFileSystem current = *table;
    BaFileSystemSetDefaults();
    const BaFileSystem defaults = *table;
    *table = current;
    return defaults;
}

void writeLine(const char* text, void* context) {
    auto* log = static_cast<ErrorLog*>(context);
    if (!log || !log->handle) return;
    log->files.WriteLine(log->handle, text ? text : "");
    log->files.WriteLine(log->handle, "\n");
    // A seek to where the file stands writes out what is buffered.
    log->files.Seek(log->handle, baSEEKCURRENT, 0);
}

}  // namespace

int _zrOutputMsgHandlingOpen() {
    _zrOutputMsgHandlingClose();
    gLog.files = defaultFileFunctions();
    char fileName[zrPATHSIZE + 16];
    const int n = std::snprintf(fileName, sizeof fileName, "%smisc\\error.log", ZrGetProgramPath());
    if (n > 0 && size_t(n) < sizeof fileName)
        gLog.handle = gLog.files.Open(&gLog.files, fileName, baFILEWRITE, baFILETEXT);

    const BaDebugHandler discard = {writeLine, nullptr};
    for (int32_t messageClass : {0, 1, 2, 5, 6}) BaDebugHandlerSet(messageClass, &discard);
    const BaDebugHandler toFile = {writeLine, gLog.handle ? &gLog : nullptr};
    BaDebugHandlerSet(4, &toFile);
    return 1;
}

void _zrOutputMsgHandlingClose() {
    if (!gLog.handle) return;
    gLog.files.Close(gLog.handle);
    gLog.handle = nullptr;
}
