// Fatal resource failure hooks over the engine's memory and file tables.
//
// The fatal path builds its text in fixed buffers on the stack: it runs
// when memory may be exhausted.

#include "race/app/failure_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"

// The extern declaration in the header gives this constant external linkage; a const defined
// without it would be private to this file.
const char* const zrFAILURECAPTION = "Kestova";

namespace {

// ---------------------------------------------------------------- platform

void defaultMessageBox(const char* text, const char* caption) { std::fprintf(stderr, "%s: %s\n", caption, text); }
int32_t defaultGetLanguage() { return 0; }
// std::exit does not return, so with the default platform nothing after a fatal failure runs.
void defaultExit(int32_t code) { std::exit(code); }

constexpr ZrFailurePlatform kDefaultPlatform = {defaultMessageBox, defaultGetLanguage, defaultExit};
// No slot is ever null: it starts as a copy of the defaults and ZrFailurePlatformSet fills each
// gap. The fatal path therefore calls the slots without testing them.
ZrFailurePlatform gPlatform = kDefaultPlatform;

// ---------------------------------------------------------------- messages

constexpr int32_t kLanguageCount = 7;
// The first index follows the values of ZrFailureMessage, the second the language index. A new
// message needs its enum value, this count and a text in every column, since a column left out
// would be a null pointer.
constexpr int32_t kMessageCount = 4;

// Rows by language; japanese and chinese repeat the English text.
const char* const kMessages[kMessageCount][kLanguageCount] = {
    {
        "Not enough system resources. The game needs more memory and/or disk space. Try closing down other "
        "applications.",
        "Erreur - Mémorie insuffisante.",
        "Fehler - nicht genug Speicher.",
        "Errore - Non cè abbastanza memoria.",
        "Error - memoria insufficiente.",
        "Not enough system resources. The game needs more memory and/or disk space. Try closing down other "
        "applications.",
        "Not enough system resources. The game needs more memory and/or disk space. Try closing down other "
        "applications.",
    },
    {
        "Unable to open file '%s'. Files are missing from your installation? Reinstall the game.",
        "Impossible d'ouvrir le fichier '%s'. Il manque des fichiers d'installation.",
        "Datei '%s' kann nicht geöffnet werden. Eventuell Installationsfehler ?",
        "Impossibile aprire il file '%s'. Mancano dei files dalla tua installazione?",
        "Imposible abrir el fichero '%s'. Los ficheros se han perdido desde que lo instalaste. Vuelve a instalar "
        "el juego.",
        "Unable to open file '%s'. Files are missing from your installation? Reinstall the game.",
        "Unable to open file '%s'. Files are missing from your installation? Reinstall the game.",
    },
    {
        "File is corrupted. Reinstall the game.",
        "Le fichier est endommagé. Veuillez réinstaller le jeu.",
        "Datei defekt. Spiel bitte neu installieren.",
        "Un file è danneggiato. Reinstalla il gioco.",
        "Fichero defectuoso. Vuelve a instalar el juego.",
        "File is corrupted. Reinstall the game.",
        "File is corrupted. Reinstall the game.",
    },
    {
        "File system error.",
        "Erreur du fichier système.",
        "Fehler im Dateisystem.",
        "Errore di sistema file.",
        "Error de sistema en el fichero.",
        "File system error.",
        "File system error.",
    },
};

// Unicode of the Windows-1252 bytes 0x80-0x9F (0: unassigned).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Appends the game's 8-bit text as UTF-8 to out (length used of size), whole
// characters only. Gives the new length.
size_t appendCp1252(char* out, size_t length, size_t size, const char* text) {
    // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and miss the
    // ranges below.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        uint32_t code = *p;
        // Only 0x80-0x9F need the table; from 0xA0 up the byte is already its Unicode value. An
        // unassigned byte becomes '?'.
        if (code >= 0x80 && code < 0xA0) code = kCp1252High[code - 0x80] ? kCp1252High[code - 0x80] : '?';
        // Three bytes are enough, as the largest code in the table is 0x2122. Byte 0xE9 gives C3
        // A9, and byte 0x80, code 0x20AC, gives E2 82 AC.
        char bytes[3];
        size_t n;
        if (code < 0x80) {
            bytes[0] = char(code);
            n = 1;
        } else if (code < 0x800) {
            bytes[0] = char(0xC0 | (code >> 6));
            bytes[1] = char(0x80 | (code & 0x3F));
            n = 2;
        } else {
            bytes[0] = char(0xE0 | (code >> 12));
            bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            n = 3;
        }
        // Keeps one byte for the terminator. With size 8 and length 6 a one-byte character still
        // fits, a two-byte one does not. The text ends at the first character that does not fit,
        // even if a shorter one follows.
        if (length + n >= size) break;
        std::memcpy(out + length, bytes, n);
        length += n;
    }
    // Needs length below size on entry, as the terminator is written even when nothing was
    // appended.
    out[length] = '\0';
    return length;
}

// Shows the message and ends the program.
void fatal(const char* text) {
    gPlatform.MessageBox(text, zrFAILURECAPTION);
    // An injected Exit may return, and then this function does too, so its callers must still have
    // a failure result to give.
    gPlatform.Exit(zrFAILUREEXITCODE);
}

int32_t language() {
    // The platform's answer is not relied on to be in range; any other index means English.
    const int32_t index = gPlatform.GetLanguage();
    return index >= 0 && index < kLanguageCount ? index : 0;
}

// ---------------------------------------------------------------- memory

struct KeptMemory {
    // A null member means the slot was empty at install, and the hook then uses the matching C
    // library function.
    void* (*Allocate)(uint32_t);
    void* (*Resize)(void*, uint32_t);
    void* (*AllocateZeroed)(uint32_t, uint32_t);
};
KeptMemory gKeptMemory = {nullptr, nullptr, nullptr};

// The step at which _zrMemoryAllocate touches a new block.
constexpr uint32_t kPageSize = 4096;

// Needs no memory of its own: the texts are constants and are passed on without being copied.
void memoryFailed() { fatal(ZrFailureMessageGet(zrFAILUREMEMORY, language())); }

// ---------------------------------------------------------------- files

BaFileSystem gSavedFiles = {};
// Guards the removal: before the first install gSavedFiles is all null, and copying it back would
// empty the engine's table.
bool gFileHooksInstalled = false;
// Holds one of the two error functions and is never null, so the hooks call it untested. Failures
// stay silent until reporting is switched on.
uint32_t (*gFileError)(int32_t, int64_t, const void*) = _zrFileErrorIgnore;

}  // namespace

// ---------------------------------------------------------------- platform

void ZrFailurePlatformSet(const ZrFailurePlatform* platform) {
    // Copied before anything is written, so the pointer from ZrFailurePlatformGet may be passed in
    // as well.
    const ZrFailurePlatform given = platform ? *platform : kDefaultPlatform;
    gPlatform.MessageBox = given.MessageBox ? given.MessageBox : kDefaultPlatform.MessageBox;
    gPlatform.GetLanguage = given.GetLanguage ? given.GetLanguage : kDefaultPlatform.GetLanguage;
    gPlatform.Exit = given.Exit ? given.Exit : kDefaultPlatform.Exit;
}

// Points at the live table, so a later ZrFailurePlatformSet shows through a pointer fetched
// earlier.
const ZrFailurePlatform* ZrFailurePlatformGet() { return &gPlatform; }

const char* ZrFailureMessageGet(int32_t message, int32_t languageIndex) {
    if (message < 0 || message >= kMessageCount) return nullptr;
    if (languageIndex < 0 || languageIndex >= kLanguageCount) languageIndex = 0;
    return kMessages[message][languageIndex];
}

// ---------------------------------------------------------------- memory

void ZrMemoryHookInstall() {
    BaMemoryTable* table = BaMemoryTableGet();
    // Each slot is tested by itself: if only Resize was replaced since the last install, only
    // Resize is kept and hooked anew. Keeping a hook as its own kept function would make it call
    // itself.
    if (table->Allocate != _zrMemoryAllocate) {
        gKeptMemory.Allocate = table->Allocate;
        table->Allocate = _zrMemoryAllocate;
    }
    if (table->Resize != _zrMemoryResize) {
        gKeptMemory.Resize = table->Resize;
        table->Resize = _zrMemoryResize;
    }
    if (table->AllocateZeroed != _zrMemoryAllocateZeroed) {
        gKeptMemory.AllocateZeroed = table->AllocateZeroed;
        table->AllocateZeroed = _zrMemoryAllocateZeroed;
    }
}

void ZrMemoryHookRemove() {
    BaMemoryTable* table = BaMemoryTableGet();
    // A slot that someone else has filled since the install is not ours to restore and stays as it
    // is.
    if (table->Allocate == _zrMemoryAllocate) table->Allocate = gKeptMemory.Allocate;
    if (table->Resize == _zrMemoryResize) table->Resize = gKeptMemory.Resize;
    if (table->AllocateZeroed == _zrMemoryAllocateZeroed) table->AllocateZeroed = gKeptMemory.AllocateZeroed;
    gKeptMemory = {nullptr, nullptr, nullptr};
}

void* _zrMemoryAllocate(uint32_t size) {
    // A slot that was empty when the hook went in stood for the C library.
    void* block = gKeptMemory.Allocate ? gKeptMemory.Allocate(size) : std::malloc(size);
    if (!block) {
        // The C library may answer a request for 0 bytes with null, so that is no failure. The
        // return below matters when an injected Exit comes back.
        if (size != 0) memoryFailed();
        return nullptr;
    }
    // Touch the block page by page so that the memory is there now rather
    // than failing later; every page start but the last, all inside it.
    const uint32_t pages = size == 0 ? 0 : (size - 1) / kPageSize;
    // Volatile, so the compiler can't drop the first round of writes as overwritten by the second.
    volatile unsigned char* bytes = static_cast<unsigned char*>(block);
    // A size of 10000 gives 9999 / 4096 = 2 pages, so offsets 0 and 4096 are written and 8192 is
    // not. A size of 4096 or less gives 0 and nothing is written.
    for (uint32_t i = 0; i < pages; ++i) bytes[size_t(i) * kPageSize] = 0xFF;
    // Leaves 0 in the touched bytes only; the rest of the block is not cleared, so callers can't
    // count on zeroed memory.
    for (uint32_t i = 0; i < pages; ++i) bytes[size_t(i) * kPageSize] = 0;
    return block;
}

void* _zrMemoryResize(void* block, uint32_t size) {
    void* resized = gKeptMemory.Resize ? gKeptMemory.Resize(block, size) : std::realloc(block, size);
    // Resizing to 0 may free the block and give null, which is a success. For any other size null
    // means the old block could not be resized.
    if (!resized && size != 0) memoryFailed();
    return resized;
}

void* _zrMemoryAllocateZeroed(uint32_t count, uint32_t size) {
    void* block = gKeptMemory.AllocateZeroed ? gKeptMemory.AllocateZeroed(count, size) : std::calloc(count, size);
    // The product is not formed here, so a count and size too large together are left to the
    // function called. Null is accepted when either is 0.
    if (!block && count != 0 && size != 0) memoryFailed();
    return block;
}

// ---------------------------------------------------------------- files

void ZrFileHooksInstall() {
    BaFileSystem* table = BaFileSystemGet();
    BaFileSystem now = *table;
    // A slot that holds its hook (nothing replaced the table since the last
    // install) keeps what was saved for it: a hook saved as its own saved
    // function would call itself without end.
    if (now.Open == _zrFileOpenHook) now.Open = gSavedFiles.Open;
    // Puts the real function back into the copy before it is saved, so a second install on an
    // unchanged table saves the same functions again.
    if (now.Read == _zrFileReadHook) now.Read = gSavedFiles.Read;
    if (now.Seek == _zrFileSeekHook) now.Seek = gSavedFiles.Seek;
    // Keeps the whole table, not just the three hooked slots, because removal copies all of it
    // back. After a mount these are the archive's functions, so the hooks follow the table in use.
    gSavedFiles = now;
    table->Open = _zrFileOpenHook;
    table->Read = _zrFileReadHook;
    table->Seek = _zrFileSeekHook;
    gFileHooksInstalled = true;
}

void ZrFileHooksRemove() {
    // A second removal does nothing, so it can't overwrite a table that was put in place after the
    // first.
    if (!gFileHooksInstalled) return;
    *BaFileSystemGet() = gSavedFiles;
    gFileHooksInstalled = false;
}

BaFileHandle _zrFileOpenHook(BaFileSystem* fileSystem, const char* name, int32_t access, int32_t form) {
    // An empty slot counts as a failed open.
    BaFileHandle handle = gSavedFiles.Open ? gSavedFiles.Open(fileSystem, name, access, form) : nullptr;
    // The access goes along so that the report can tell a missing data file from one that can't be
    // created.
    if (!handle) gFileError(zrFILEERROROPEN, access, name);
    return handle;
}

uint32_t _zrFileReadHook(BaFileHandle handle, void* buffer, uint32_t count) {
    const uint32_t got = gSavedFiles.Read ? gSavedFiles.Read(handle, buffer, count) : 0;
    if (got != count) {
        const BaFileSystem* table = BaFileSystemGet();
        // EndOfFile is not hooked, so it is asked through the current table. Reading 100 bytes
        // where 40 are left gives 40 and no error if it answers above 0.
        const int atEnd = table->EndOfFile ? table->EndOfFile(handle) : 0;
        if (atEnd <= 0) gFileError(zrFILEERRORREAD, count, buffer);  // not at the end, or no answer
    }
    return got;
}

int _zrFileSeekHook(BaFileHandle handle, int32_t origin, int64_t offset) {
    // Any non-zero answer of the saved function becomes 1, and an empty slot counts as a failed
    // seek.
    if (!gSavedFiles.Seek || !gSavedFiles.Seek(handle, origin, offset)) {
        gFileError(zrFILEERRORSEEK, offset, nullptr);
        return 0;
    }
    return 1;
}

uint32_t _zrFileErrorIgnore(int32_t, int64_t, const void*) { return 0; }

uint32_t _zrFileErrorReport(int32_t kind, int64_t value, const void* pointer) {
    const int32_t lang = language();
    switch (kind) {
        case zrFILEERROROPEN: {
            // A file that can't be created is its caller's to report.
            if (value == baFILEWRITE || value == baFILEAPPEND) return 0;
            // The text is joined by hand because the name must be turned into UTF-8 while the
            // message already is. Every text of this row holds a "%s", so the search below always
            // finds one.
            const char* format = ZrFailureMessageGet(zrFAILUREOPEN, lang);
            const char* name = pointer ? static_cast<const char*>(pointer) : "";
            const char* at = std::strstr(format, "%s");
            char text[1024];
            const size_t head = size_t(at - format);
            std::memcpy(text, format, head);
            // The room for the name leaves out what follows the "%s", so a long name is cut and
            // the end of the message still fits with its terminator. In English the head is 21
            // bytes, and the name "a.dat" brings the length to 26.
            size_t length = appendCp1252(text, head, sizeof text - std::strlen(at + 2), name);
            std::memcpy(text + length, at + 2, std::strlen(at + 2) + 1);
            fatal(text);
            break;
        }
        // A short read and a failed seek both count as damaged data, so they share one message.
        case zrFILEERRORREAD:
        case zrFILEERRORSEEK: fatal(ZrFailureMessageGet(zrFAILURECORRUPT, lang)); break;
        default: fatal(ZrFailureMessageGet(zrFAILUREFILESYSTEM, lang)); break;
    }
    // Reached after a fatal message only if Exit returned. The file hooks do not use this value.
    return 0;
}

// The function pointer is itself the setting, with no separate flag that could disagree with it.
void ZrFileErrorReportSet(int on) { gFileError = on ? _zrFileErrorReport : _zrFileErrorIgnore; }

// Gives exactly 1 or 0, which a caller can hand back to ZrFileErrorReportSet to restore the
// setting.
int ZrFileErrorReportGet() { return gFileError == _zrFileErrorReport ? 1 : 0; }

// ---------------------------------------------------------------- archives

int ZrCompoundFileMount(const char* name, int32_t mode) {
    // A failed mount returns before the install, so the saved functions are not touched.
    if (!BaCompoundFileMount(name, mode)) return 0;
    ZrFileHooksInstall();
    return 1;
}

int ZrCompoundFileUnmount() {
    const int ok = BaCompoundFileUnmount();
    // Done even when the unmount reports a failure: the table has been replaced either way, and
    // without this its Open, Read and Seek would go unwatched.
    ZrFileHooksInstall();
    return ok ? 1 : 0;
}

void ZrCompoundFileUnmountDiscard() {
    BaCompoundFileUnmountDiscard();
    // The discarding unmount brings back an unhooked table too, so it needs the same install.
    ZrFileHooksInstall();
}
