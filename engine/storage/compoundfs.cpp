// The compound-file file system over host/storage.
//
// A file handle is an HsStream of the mounted archive. The table's context
// word holds the archive; every slot that takes the table checks that its
// context is the archive mounted now, so a copy of the table kept past the
// unmount fails cleanly instead of reaching a released archive.

#include "engine/storage/compoundfs.h"

#include "engine/memory/memory.h"
#include "host/storage/storage.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHostPathMax = 4096;
constexpr int kEndOfText = 26;

HsStorage* gMounted = nullptr;

HsStream* asStream(BaFileHandle handle) { return static_cast<HsStream*>(handle); }

HsStorage* storageOf(const BaFileSystem* fileSystem) {
    if (!fileSystem || !gMounted || fileSystem->context != gMounted) return nullptr;
    return gMounted;
}

// The part of a name after its last '\', '/' or ':'.
const char* baseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    return base;
}

// ---------------------------------------------------------------- slots

BaFileHandle cfOpen(BaFileSystem* fileSystem, const char* name, int32_t access, int32_t) {
    HsStorage* storage = storageOf(fileSystem);
    if (!storage || !name) return nullptr;
    const char* entry = baseName(name);
    switch (access) {
        case baFILEREAD: return HsStreamOpen(storage, entry, HS_STREAM_READ);
        case baFILEWRITE: return HsStreamCreate(storage, entry);
        case baFILEAPPEND: {
            HsStream* stream = HsStreamOpen(storage, entry, HS_STREAM_READWRITE);
            if (stream && !HsStreamSeek(stream, 0, HS_SEEK_END)) {
                HsStreamClose(stream);
                return nullptr;
            }
            return stream;
        }
        default: return nullptr;
    }
}

int cfClose(BaFileHandle handle) {
    if (!handle) return 0;
    HsStreamClose(asStream(handle));
    return 1;
}

uint32_t cfRead(BaFileHandle handle, void* buffer, uint32_t count) {
    if (!handle || !buffer) return 0;
    return uint32_t(HsStreamRead(asStream(handle), buffer, count));
}

uint32_t cfWrite(BaFileHandle handle, const void* buffer, uint32_t count) {
    if (!handle || !buffer) return 0;
    return uint32_t(HsStreamWrite(asStream(handle), buffer, count));
}

// The next character of a text, or EOF at the end of the stream or at a
// byte 26, which stays unread so that the text ends there for good.
int textGet(HsStream* stream) {
    unsigned char c;
    if (HsStreamRead(stream, &c, 1) != 1) return EOF;
    if (c == kEndOfText) {
        HsStreamSeek(stream, -1, HS_SEEK_CURRENT);
        return EOF;
    }
    return c;
}

int cfReadLine(BaFileHandle handle, char* buffer, uint32_t size) {
    if (!handle || !buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (size < 2) return 0;
    HsStream* stream = asStream(handle);

    int c;
    do c = textGet(stream);
    while (c == '\r' || c == '\n');
    if (c == EOF) return 0;

    uint32_t length = 0;
    for (;;) {
        buffer[length++] = char(c);
        if (length == size - 1) break;  // the rest of the line comes next time
        c = textGet(stream);
        if (c == EOF || c == '\n') break;
        if (c == '\r') {
            // CR LF is one line end; a lone CR ends the line and what
            // follows it is read next.
            const int next = textGet(stream);
            if (next != '\n' && next != EOF) HsStreamSeek(stream, -1, HS_SEEK_CURRENT);
            break;
        }
    }
    buffer[length] = '\0';
    return 1;
}

bool writeAll(HsStream* stream, const char* data, size_t count) {
    return count == 0 || HsStreamWrite(stream, data, count) == count;
}

int cfWriteLine(BaFileHandle handle, const char* text) {
    if (!handle || !text) return 0;
    HsStream* stream = asStream(handle);
    for (const char* p = text;;) {
        const char* lineFeed = std::strchr(p, '\n');
        const size_t length = lineFeed ? size_t(lineFeed - p) : std::strlen(p);
        if (!writeAll(stream, p, length) || !writeAll(stream, "\r\n", 2)) return 0;
        if (!lineFeed) return 1;
        p = lineFeed + 1;
    }
}

int cfEndOfFile(BaFileHandle handle) {
    if (!handle) return -1;
    HsStream* stream = asStream(handle);
    return HsStreamTell(stream) >= HsStreamSize(stream) ? 1 : 0;
}

int cfSeek(BaFileHandle handle, int32_t origin, int64_t offset) {
    if (!handle) return 0;
    int from;
    switch (origin) {
        case baSEEKCURRENT: from = HS_SEEK_CURRENT; break;
        case baSEEKEND: from = HS_SEEK_END; break;
        case baSEEKSTART: from = HS_SEEK_START; break;
        default: return 0;
    }
    return HsStreamSeek(asStream(handle), offset, from);
}

int64_t cfTell(BaFileHandle handle) {
    if (!handle) return -1;
    const uint64_t position = HsStreamTell(asStream(handle));
    return position > uint64_t(INT64_MAX) ? -1 : int64_t(position);
}

// ---------------------------------------------------------------- find

// An enumeration of the archive's top-level elements.
struct BaCompoundFileEnum {
    HsStorage* storage;
    int32_t next;  // index of the element to look at next
    char name[HS_NAME_MAX + 1];
    int32_t kind;  // HS_ELEMENT_*
};

// Private part of the find record: the pattern's template, then the
// enumeration (null once ended).
constexpr size_t kFindEnumOffset = 16;
static_assert(kFindEnumOffset >= baCFTEMPLATESIZE, "the template fits before the enumeration");
static_assert(kFindEnumOffset + sizeof(BaCompoundFileEnum*) <= sizeof(BaFileFind::impl), "the find record holds both");

BaCompoundFileEnum* findEnum(const BaFileFind* find) {
    BaCompoundFileEnum* e;
    std::memcpy(&e, find->impl + kFindEnumOffset, sizeof e);
    return e;
}

void setFindEnum(BaFileFind* find, BaCompoundFileEnum* e) { std::memcpy(find->impl + kFindEnumOffset, &e, sizeof e); }

// Moves to the next element that matches the record's pattern and fills the
// record from it.
int findAdvance(BaFileFind* find) {
    BaCompoundFileEnum* e = findEnum(find);
    // An enumeration of an archive no longer mounted finds nothing more.
    if (!e || e->storage != gMounted) return 0;
    const char* pattern = reinterpret_cast<const char*>(find->impl);
    HsElement element;
    while (e->next < HsStorageElementCount(e->storage)) {
        if (!HsStorageElementGet(e->storage, e->next++, &element)) continue;
        std::memcpy(e->name, element.name, sizeof e->name);
        e->name[sizeof e->name - 1] = '\0';
        e->kind = element.kind;

        char templ[baCFTEMPLATESIZE];
        _baCfMakeTemplate(e->name, 0, templ);
        if (!_baCfNameMatches(pattern, templ)) continue;

        std::memset(find->name, 0, sizeof find->name);
        std::memcpy(find->name, e->name, std::strlen(e->name));
        find->kind = e->kind == HS_ELEMENT_STORAGE ? baFINDFOLDER : e->kind == HS_ELEMENT_STREAM ? baFINDFILE : 0;
        return 1;
    }
    return 0;
}

int cfFindClose(BaFileFind* find) {
    if (!find) return 0;
    BaCompoundFileEnum* e = findEnum(find);
    setFindEnum(find, nullptr);
    BaMemoryFree(e);
    return 1;
}

int cfFindFirst(BaFileSystem* fileSystem, BaFileFind* find, const char* pattern) {
    if (!find) return 0;
    std::memset(find, 0, sizeof *find);
    HsStorage* storage = storageOf(fileSystem);
    if (!storage || !pattern) return 0;

    char templ[baCFTEMPLATESIZE];
    _baCfMakeTemplate(pattern, 1, templ);
    std::memcpy(find->impl, templ, sizeof templ);

    auto* e = static_cast<BaCompoundFileEnum*>(BaMemoryAllocate(sizeof(BaCompoundFileEnum)));
    if (!e) return 0;
    std::memset(e, 0, sizeof *e);
    e->storage = storage;
    setFindEnum(find, e);
    if (findAdvance(find)) return 1;
    cfFindClose(find);  // nothing matches: the search ends itself
    return 0;
}

int cfFindNext(BaFileFind* find) {
    if (!find) return 0;
    return findAdvance(find);
}

void install(HsStorage* storage) {
    BaFileSystem* table = BaFileSystemGet();
    *table = BaFileSystem{
        storage,
        cfTell,
        {nullptr, nullptr},
        cfOpen,
        cfClose,
        cfRead,
        cfWrite,
        cfReadLine,
        cfWriteLine,
        cfEndOfFile,
        cfSeek,
        cfFindFirst,
        cfFindNext,
        cfFindClose,
    };
}

// Upper case of the game's 8-bit (Windows-1252) letters.
char upper(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return char(u - 'a' + 'A');
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return char(u - 0x20);
    switch (u) {
        case 0x9A: return char(0x8A);
        case 0x9C: return char(0x8C);
        case 0x9E: return char(0x8E);
        case 0xFF: return char(0x9F);
        default: return c;
    }
}

}  // namespace

// ---------------------------------------------------------------- mount

int BaCompoundFileMount(const char* fileName, int32_t mode) {
    if (!fileName || gMounted) return 0;
    if (mode != baCOMPOUNDFILEREAD && mode != baCOMPOUNDFILECREATE && mode != baCOMPOUNDFILEREADWRITE) return 0;
    char path[kHostPathMax];
    if (!BaFileNameToHost(fileName, path, sizeof path)) return 0;

    HsStorage* storage = nullptr;
    switch (mode) {
        case baCOMPOUNDFILEREAD: storage = HsStorageOpen(path, HS_STORAGE_READ); break;
        case baCOMPOUNDFILEREADWRITE: storage = HsStorageOpen(path, HS_STORAGE_READWRITE); break;
        case baCOMPOUNDFILECREATE: storage = HsStorageCreate(path, 3); break;
    }
    if (!storage) return 0;
    gMounted = storage;
    install(storage);
    return 1;
}

int BaCompoundFileUnmount() {
    if (!gMounted) return 1;
    HsStorage* storage = gMounted;
    gMounted = nullptr;
    BaFileSystemSetDefaults();
    return HsStorageClose(storage);
}

void BaCompoundFileUnmountDiscard() {
    if (!gMounted) return;
    HsStorage* storage = gMounted;
    gMounted = nullptr;
    BaFileSystemSetDefaults();
    HsStorageDiscard(storage);
}

int BaCompoundFileIsMounted() { return gMounted ? 1 : 0; }

// ---------------------------------------------------------------- 8.3 names

void _baCfMakeTemplate(const char* text, int isPattern, char templ[baCFTEMPLATESIZE]) {
    const char* p = text ? baseName(text) : "";
    const bool pattern = isPattern != 0;

    size_t i = 0;
    for (; i < 8 && *p && *p != '.' && !(pattern && *p == '*'); ++p) templ[i++] = upper(*p);
    const char nameFill = pattern && (*p == '*' || i == 0) ? '?' : ' ';
    for (; i < 8; ++i) templ[i] = nameFill;

    const char* dot = std::strchr(p, '.');
    if (!dot) {
        for (; i < baCFTEMPLATESIZE; ++i) templ[i] = pattern ? '?' : ' ';
        return;
    }
    p = dot + 1;
    for (; i < baCFTEMPLATESIZE && *p && !(pattern && *p == '*'); ++p) templ[i++] = upper(*p);
    const char extensionFill = pattern && *p == '*' ? '?' : ' ';
    for (; i < baCFTEMPLATESIZE; ++i) templ[i] = extensionFill;
}

int _baCfNameMatches(const char* patternTemplate, const char* nameTemplate) {
    if (!patternTemplate || !nameTemplate) return 0;
    for (size_t i = 0; i < baCFTEMPLATESIZE; ++i)
        if (patternTemplate[i] != '?' && patternTemplate[i] != nameTemplate[i]) return 0;
    return 1;
}
