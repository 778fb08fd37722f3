/*
 * Builds lists of description records from archives found in two root folders and gives access to
 * what those archives hold. Opening a list scans the roots in turn; a file found becomes a pooled,
 * zeroed record that joins the list only if the type's read callback succeeds while its archive is
 * mounted. The record's two folder fields drive the later calls: archive names are cut from them,
 * and names of files inside the remote archive are built on sFolder. The installed file system and
 * the error-report setting are shared state, so code that turns reporting off saves the setting
 * and puts it back. A separate part fills one common database from CSV files through the same
 * folder scan.
 */
#include "world/descriptions/descriptions.h"

#include <cstdio>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/database/database_csv.h"
#include "engine/database/database_file.h"
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "world/track/texdict.h"

namespace {

// The archive names: a folder field without its backslash, plus ".rem" or
// ".loc".
constexpr size_t kArchiveNameSize = zrDESCFOLDERSIZE + 4;
// Folder + a file name of a description.
constexpr size_t kFileNameSize = zrDESCFOLDERSIZE + 32;

// The cast holds because link is the first member of ZrDesc, so both share one address. Moving
// link would break the list walks.
ZrDesc* descOf(BaLink* link) { return reinterpret_cast<ZrDesc*>(link); }

// Once opened, the head points at itself or at a record, so a null next marks a zeroed list.
// ZrDescListClose leaves the head linked to itself: a closed list still passes this test and reads
// as empty.
bool listIsOpen(const ZrDescList* list) { return list && list->lhDescs.next; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The loop ends at the first terminator of either name. The last comparison is then true only if
// both ended together, so "Alp" does not equal "Alpine".
bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b)) return false;
    return *a == *b;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// snprintf into a buffer; false when the text does not fit.
template <typename... Args>
bool format(char* out, size_t size, const char* pattern, Args... args) {
    // snprintf returns the length the whole text needs without its terminator, so n equal to size
    // is already too long: a buffer of 260 takes at most 259 characters.
    const int n = std::snprintf(out, size, pattern, args...);
    return n >= 0 && size_t(n) < size;
}

// The pattern must take exactly one string. A text too long for the buffer is cut, which is
// acceptable for a message.
void debugMessage(const char* pattern, const char* text) {
    char message[kFileNameSize + 96];
    std::snprintf(message, sizeof message, pattern, text);
    ZrDebugMessage(message);
}

// ---------------------------------------------------------------- scan

struct ScanContext {
    ZrDescList* list;
    // Must be the size the pool was made with, since this many bytes are cleared in each new
    // record.
    uint32_t recordSize;
    // Points into a buffer on ZrDescListOpen's stack, so it is valid only while that call scans.
    const char* localRoot;
};

// Gives the record back to the pool.
void dropRecord(ZrDescList* list, ZrDesc* desc) { BaPoolFree(list->pEntryPool, desc); }

// Reads one description from its mounted archive, with fatal file
// reporting off: one damaged archive must not stop the program.
bool readDescription(ZrDescList* list, ZrDesc* desc) {
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    bool read = false;
    if (!ZrDescCompoundFileMount(desc, zrDESCREMOTE, baCOMPOUNDFILEREAD)) {
        debugMessage("Warning - description archive %s.rem could not be opened: skipped", desc->sName);
    } else {
        // The callback opens its files through the mounted archive, so it has to run between mount
        // and unmount. The unmount follows a failed read as well.
        read = list->fpRead(desc) != 0;
        ZrDescCompoundFileUnmount(desc);
        if (!read) debugMessage("Warning - description %s could not be read: skipped", desc->sName);
    }
    ZrFileErrorReportSet(report);
    return read;
}

// Returns 1 for an archive that is skipped or broken, so the scan goes on with the next file. Only
// a pool that gives no record returns 0 and ends the scan of this root.
int scanFound(const char* fullPath, const char* fileName, void* data) {
    auto* scan = static_cast<ScanContext*>(data);
    ZrDescList* list = scan->list;

    // The name is the file name up to its first '.'; the folder is the full
    // path cut the same way (at the first '.' after its last separator).
    const char* dot = std::strchr(fileName, '.');
    // "Alpine.rem" gives length 6. The first dot counts, so "a.b.rem" is named "a", and a name
    // that begins with a dot has length 0 and is refused below.
    const size_t nameLength = dot ? size_t(dot - fileName) : std::strlen(fileName);
    if (nameLength == 0 || nameLength >= zrDESCNAMESIZE) {
        debugMessage("Warning - description archive %s: the name is empty or too long, skipped", fileName);
        return 1;
    }
    char name[zrDESCNAMESIZE];
    std::memcpy(name, fileName, nameLength);
    name[nameLength] = '\0';
    // The program folder is scanned first and wins.
    if (ZrDescListFind(list, name)) return 1;

    size_t pathLength = std::strlen(fullPath);
    if (dot) {
        // The dot is looked for after the last separator so that dots in parent folders survive:
        // "C:\v1.2\tracks\Alpine.rem" is cut to "C:\v1.2\tracks\Alpine".
        const char* last = fullPath;
        for (const char* p = fullPath; *p; ++p)
            if (isSeparator(*p)) last = p + 1;
        const char* cut = std::strchr(last, '.');
        if (cut) pathLength = size_t(cut - fullPath);
    }
    char folder[zrDESCFOLDERSIZE];
    char localFolder[zrDESCFOLDERSIZE];
    // Both folder names are tried before a record is taken from the pool, so a path that is too
    // long leaves nothing to give back. The closing backslash added here is the character
    // archiveName drops again.
    if (!format(folder, sizeof folder, "%.*s\\", int(pathLength), fullPath) ||
        !format(localFolder, sizeof localFolder, "%s%s\\", scan->localRoot, name)) {
        debugMessage("Warning - description archive %s: the path is too long, skipped", fileName);
        return 1;
    }

    auto* desc = static_cast<ZrDesc*>(BaPoolAlloc(list->pEntryPool));
    if (!desc) return 0;
    // Clears the whole record, not just the header, so the type's own fields start as zero when
    // the read callback sees them.
    std::memset(static_cast<void*>(desc), 0, scan->recordSize);
    desc->link.next = desc->link.prev = &desc->link;
    std::memcpy(desc->sFolder, folder, sizeof folder);
    std::memcpy(desc->sLocalFolder, localFolder, sizeof localFolder);
    std::memcpy(desc->sName, name, sizeof name);

    // The record is linked only after a successful read, so a failed one can go straight back to
    // the pool. Insertion is at the front: archives found as A, B, C stand in the list as C, B, A.
    if (readDescription(list, desc))
        BaLinkInsertAfter(&list->lhDescs, &desc->link);
    else
        dropRecord(list, desc);
    return 1;
}

void scanRoot(ScanContext* scan, const char* root, const char* typeFolder) {
    // An empty root must stop here, or the name built below would be a relative one such as
    // "tracks\".
    if (!root || !root[0]) return;
    char folder[zrDESCFOLDERSIZE];
    if (!format(folder, sizeof folder, "%s%s\\", root, typeFolder)) {
        debugMessage("Warning - the description folder under %s is too long: not scanned", root);
        return;
    }
    ZrFolderScan(folder, "*.rem", scanFound, scan);
}

// ---------------------------------------------------------------- archive names

bool archiveName(const ZrDesc* desc, int32_t remote, char (&out)[kArchiveNameSize]) {
    const char* folder = remote ? desc->sFolder : desc->sLocalFolder;
    const size_t length = strnlen(folder, zrDESCFOLDERSIZE);
    // strnlen stops at the field's size, so a field without a terminator gives 260 and is refused.
    // An empty field is refused because length - 1 would be negative.
    if (length == 0 || length >= zrDESCFOLDERSIZE) return false;
    // Drops the last character and adds the extension: "...\tracks\Alpine\" becomes
    // "...\tracks\Alpine.rem".
    return format(out, sizeof out, "%.*s%s", int(length - 1), folder, remote ? ".rem" : ".loc");
}

// ---------------------------------------------------------------- common database

BaDatabase* gCommonDatabase = nullptr;

// Returns 1 whatever happens to the file, so one bad table does not keep the others out. The files
// of a scan are all read into the one database passed as data.
int commonFound(const char* fullPath, const char*, void* data) {
    auto* database = static_cast<BaDatabase*>(data);
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fullPath);
    if (stream) {
        if (!BaDatabaseReadCsv(stream, database, nullptr, 0, 0))
            debugMessage("Warning - common table %s could not be read: skipped", fullPath);
        BaStreamClose(stream, nullptr);
    }
    ZrFileErrorReportSet(report);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- lists

int ZrDescListOpen(ZrDescList* list, uint32_t recordSize, const char* typeFolder, ZrDescCallback read,
                   ZrDescCallback purge, ZrDescCallback destroy) {
    // A record must at least hold the ZrDesc header, because scanFound writes those fields
    // whatever the type is.
    if (!list || !typeFolder || !read || !purge || !destroy || recordSize < sizeof(ZrDesc)) return 0;
    list->fpRead = read;
    list->fpPurge = purge;
    list->fpDestroy = destroy;
    list->pEntryPool = BaPoolCreate(recordSize, zrDESCPOOLBLOCK);
    // The head is linked to itself before the pool is checked, so a list whose pool could not be
    // made is still empty and can be closed.
    list->lhDescs.next = list->lhDescs.prev = &list->lhDescs;
    if (!list->pEntryPool) return 0;

    // The local root stays the program folder's for both scans.
    char localRoot[zrDESCFOLDERSIZE];
    // Without a local root no record can be completed, so neither root is scanned and the list
    // stays open and empty.
    if (!format(localRoot, sizeof localRoot, "%s%s\\", ZrGetProgramPath(), typeFolder)) {
        debugMessage("Warning - the description folder under %s is too long: not scanned", ZrGetProgramPath());
        return 1;
    }
    ScanContext scan{list, recordSize, localRoot};
    scanRoot(&scan, ZrGetProgramPath(), typeFolder);
    // If both roots are the same folder, archives already read are found by name and skipped. One
    // that failed the first time is not in the list and is tried again.
    scanRoot(&scan, ZrGetDataPath(), typeFolder);
    return 1;
}

void ZrDescListClose(ZrDescList* list) {
    if (!listIsOpen(list)) return;
    BaLink* head = &list->lhDescs;
    // Starts again from the head each time, because the record just handled is back in the pool
    // and its link can no longer be followed.
    while (head->next != head) {
        BaLink* link = head->next;
        ZrDesc* desc = descOf(link);
        if (list->fpPurge) list->fpPurge(desc);
        if (list->fpDestroy) list->fpDestroy(desc);
        // Unlinking uses the record's own link, so it must come before the record is freed.
        BaLinkRemove(link);
        BaPoolFree(list->pEntryPool, desc);
    }
    if (list->pEntryPool) BaPoolDestroy(list->pEntryPool);
    list->pEntryPool = nullptr;
}

ZrDesc* ZrDescListFirst(ZrDescList* list) {
    if (!listIsOpen(list) || list->lhDescs.next == &list->lhDescs) return nullptr;
    return descOf(list->lhDescs.next);
}

// The next record is read from desc itself, so desc must still be linked. A loop that removes
// records cannot step on from the one it removed.
ZrDesc* ZrDescListNext(ZrDescList* list, ZrDesc* desc) {
    if (!listIsOpen(list) || !desc || desc->link.next == &list->lhDescs) return nullptr;
    return descOf(desc->link.next);
}

ZrDesc* ZrDescListFind(ZrDescList* list, const char* name) {
    if (!name) return nullptr;
    for (ZrDesc* d = ZrDescListFirst(list); d; d = ZrDescListNext(list, d))
        if (sameName(d->sName, name)) return d;
    return nullptr;
}

void ZrDescListSort(ZrDescList* list, ZrDescCompare compare) {
    if (!listIsOpen(list) || !compare) return;
    BaLink* head = &list->lhDescs;
    int64_t count = 0;
    for (BaLink* l = head->next; l != head; l = l->next) ++count;
    // A consistent comparison settles within count passes; the bound keeps
    // an inconsistent one from looping for ever.
    for (int64_t pass = 0; pass <= count; ++pass) {
        bool exchanged = false;
        BaLink* a = head->next;
        while (a != head && a->next != head) {
            BaLink* b = a->next;
            // After a move, a stays and meets its new neighbour. Difficulties 3, 0, 1 become 0, 3,
            // 1, then 0, 1, 3 in one pass; the next pass exchanges nothing and ends the sort. Zero
            // counts as in order, which keeps equal keys where they are.
            if (compare(descOf(a), descOf(b)) < 0) {
                BaLinkRemove(b);
                // a->prev may be the head, so a move to the very front needs no special case.
                BaLinkInsertAfter(a->prev, b);
                exchanged = true;
            } else {
                a = b;
            }
        }
        if (!exchanged) return;
    }
}

void ZrPurgeAllDescs(ZrDescList* list) {
    if (!listIsOpen(list) || !list->fpPurge) return;
    // The next link is read after the callback returns, so a purge callback must leave its record
    // in the list.
    for (ZrDesc* d = ZrDescListFirst(list); d; d = ZrDescListNext(list, d)) list->fpPurge(d);
}

// ---------------------------------------------------------------- archives

int ZrDescCompoundFileMount(ZrDesc* desc, int32_t remote, int32_t mode) {
    if (!desc) return 0;
    char name[kArchiveNameSize];
    if (!archiveName(desc, remote, name)) return 0;
    return ZrCompoundFileMount(name, mode);
}

// The record is ignored: whichever archive is mounted gets unmounted.
void ZrDescCompoundFileUnmount(ZrDesc*) { ZrCompoundFileUnmount(); }

BaDatabase* ZrDescDatabaseOpen(ZrDesc* desc) {
    if (!desc) return nullptr;
    char fileName[kFileNameSize];
    if (!format(fileName, sizeof fileName, "%.*sdatabase.ddb", int(strnlen(desc->sFolder, zrDESCFOLDERSIZE)),
                desc->sFolder))
        return nullptr;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) return nullptr;
    BaDatabase* database = nullptr;
    // The pointer is set back to null on failure, so nothing half read is unscrambled or returned.
    if (!BaChunkFind(stream, baCHUNKDATABASE) || !BaChunkRead(stream, baCHUNKDATABASE, &database, 0))
        database = nullptr;
    BaStreamClose(stream, nullptr);
    // Unscrambled in place. The caller owns the database and frees it with BaDatabaseDestroy.
    if (database) BaDatabaseUnscramble(database, BA_DB_KEY_DESCRIPTION);
    return database;
}

int ZrDatabaseGetValue(const BaDatabase* database, const char* table, const char* column, int32_t row, void* out,
                       uint32_t outSize) {
    if (!database || !table || !column || !out || outSize == 0) return 0;
    const BaDbTable* found = BaDatabaseFindTable(database, table);
    if (!found) return 0;
    const BaDbColumn* col = BaDbTableFindColumn(found, column);
    // Each lookup runs only if the one before it succeeded, so the single null test below covers a
    // missing column, row or value before out is touched.
    const BaDbRow* stored = col ? BaDbTableGetRow(found, row) : nullptr;
    const void* value = stored ? BaDbRowGetValue(stored, col) : nullptr;
    if (!value) return 0;
    const bool text = BaDbColumnGetType(col) == BA_DB_CHARARRAY;
    const uint32_t size = text ? uint32_t(BaDbColumnGetCount(col)) : BaDbColumnGetSize(col);
    const uint32_t copied = size < outSize ? size : outSize;
    // For a string column the value is a pointer, so out receives the pointer and not the
    // characters.
    std::memcpy(out, value, copied);
    // "hello" in an 8-byte column read into 4 bytes copies "hell", then the last byte becomes the
    // terminator: "hel". A column that fits is copied as stored, with no terminator added.
    if (text && copied < size) static_cast<char*>(out)[copied - 1] = '\0';
    return 1;
}

int32_t ZrDescCompareDifficulty(const BaDatabase* a, const BaDatabase* b, const char* table) {
    // These zeros stand when a lookup fails, since ZrDatabaseGetValue then leaves its output
    // alone.
    int32_t difficultyA = 0, difficultyB = 0;
    ZrDatabaseGetValue(a, table, "difficulty", 0, &difficultyA, sizeof difficultyA);
    ZrDatabaseGetValue(b, table, "difficulty", 0, &difficultyB, sizeof difficultyB);
    // The sign of b - a, without its overflow.
    return difficultyB < difficultyA ? -1 : (difficultyB > difficultyA ? 1 : 0);
}

int ZrDescTexDictionaryRead(ZrDesc* desc, int32_t level) {
    if (!desc || level < 0 || level >= zrDETAILLEVELS) return 0;
    const int folderLength = int(strnlen(desc->sFolder, zrDESCFOLDERSIZE));
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    char fileName[kFileNameSize];
    // A name that does not fit counts as a failed read and leads to the fallback.
    bool read = format(fileName, sizeof fileName, "%.*stex%d.dic", folderLength, desc->sFolder, int(level)) &&
                ZrTexDictionaryRead(fileName);
    // The fallback goes straight to level 0: a missing tex2.dic does not try tex1.dic. Its result
    // is dropped because having no textures is not an error here.
    if (!read && level != 0 && format(fileName, sizeof fileName, "%.*stex%d.dic", folderLength, desc->sFolder, 0))
        ZrTexDictionaryRead(fileName);
    ZrFileErrorReportSet(report);
    return 1;
}

// ---------------------------------------------------------------- folders

int ZrFolderScan(const char* folder, const char* pattern, ZrFolderScanCallback callback, void* context) {
    if (!folder || !pattern || !callback) return 1;
    char search[zrFOLDERSCANPATHSIZE];
    if (!format(search, sizeof search, "%s%s", folder, pattern)) return 1;

    // The search record belongs to the file system that began it: keep its
    // functions, whatever a callback mounts meanwhile.
    BaFileSystem* fileSystem = BaFileSystemGet();
    const auto findNext = fileSystem->FindNext;
    const auto findClose = fileSystem->FindClose;
    if (!fileSystem->FindFirst || !findNext || !findClose) return 1;
    BaFileFind find;
    if (!fileSystem->FindFirst(fileSystem, &find, search)) return 1;

    int result = 1;
    do {
        // In a do-while loop continue jumps to the condition, so findNext still moves on past a
        // folder.
        if (find.kind != baFINDFILE) continue;
        char found[sizeof find.name];
        std::memcpy(found, find.name, sizeof found);
        // Ends the copy even if the found name fills its whole field.
        found[sizeof found - 1] = '\0';
        char fullPath[zrFOLDERSCANPATHSIZE];
        if (!format(fullPath, sizeof fullPath, "%s%s", folder, found)) continue;
        if (!callback(fullPath, found, context)) {
            result = 0;
            break;
        }
    } while (findNext(&find));
    // Reached both after the last entry and after a callback's stop, so a search that was begun is
    // closed either way.
    findClose(&find);
    return result;
}

// ---------------------------------------------------------------- common database

int KvCommonDatabaseOpen() {
    // Closing first makes a repeated open start from a new, empty database instead of leaking the
    // old one.
    KvCommonDatabaseClose();
    gCommonDatabase = BaDatabaseCreate("common");
    if (!gCommonDatabase) return 0;
    const char* root = ZrGetDataPath();
    char folder[zrDESCFOLDERSIZE];
    // The scan's result is not needed: a missing "common" folder just leaves the database empty.
    if (root[0] && format(folder, sizeof folder, "%scommon\\", root))
        ZrFolderScan(folder, "*.csv", commonFound, gCommonDatabase);
    return 1;
}

void KvCommonDatabaseClose() {
    if (gCommonDatabase) BaDatabaseDestroy(gCommonDatabase);
    gCommonDatabase = nullptr;
}

// The database stays owned by this module; the pointer is dead after a close or another open.
BaDatabase* _kvCommonDatabaseGet() { return gCommonDatabase; }
