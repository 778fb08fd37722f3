// Descriptions: tracks, bikes and riders are data. Each one is a
// compound-file archive <name>.rem in a type folder ("tracks", "bikes",
// "riders") under the program folder or the data root. At application open
// each type fills a description list by scanning both roots for "*.rem";
// for every archive a record of the type's size is made, the archive is
// mounted and the type's read callback fills the record from the archive's
// table database.
//
// One archive is mounted at a time, for the length of one operation that
// reads or writes it (while it is mounted it is the engine's whole file
// system). The lists live from application open to application close.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"

struct BaDatabase;
struct BaPool;

enum {
    zrDESCFOLDERSIZE = 260,  // folder fields: at most 259 characters
    zrDESCNAMESIZE = 20,     // name field: at most 19 characters
    zrDESCPOOLBLOCK = 10,    // records per block of a list's pool
    zrDETAILLEVELS = 3,      // texture dictionaries tex0.dic to tex2.dic
};

// The header every description record begins with; the track, bike and
// rider records put their own fields after it.
struct ZrDesc {
    BaLink link;  // in the list (next, prev); the list's head is the sentinel
    // <root><type folder>\<name>\ : where the archive was found (program
    // folder or data root). Files of the description are named folder +
    // file name; while the archive is mounted only the part after the last
    // backslash counts, so folder + "database.ddb" opens that entry.
    char sFolder[zrDESCFOLDERSIZE];
    // <program folder><type folder>\<name>\ whichever root held the
    // archive: it names the writable local archive <name>.loc.
    char sLocalFolder[zrDESCFOLDERSIZE];
    char sName[zrDESCNAMESIZE];  // the archive's name without extension
};

// Read: called once with the description's archive mounted for reading;
// fills the record and returns nonzero, or returns 0 after freeing what it
// made (the record is then dropped). Purge: frees what a race load made,
// keeping what read made; safe when nothing is loaded. Destroy: frees what
// read made. The results of purge and destroy are not used.
typedef int (*ZrDescCallback)(ZrDesc* desc);

// One list per description type, owned by its module. A list that was
// never opened (all zero) is empty.
struct ZrDescList {
    BaPool* pEntryPool;  // records of the type's size
    BaLink lhDescs;      // first = lhDescs.next, last = lhDescs.prev; empty: the head itself
    ZrDescCallback fpRead;
    ZrDescCallback fpPurge;
    ZrDescCallback fpDestroy;
};

// ---------------------------------------------------------------- lists

// Stores the callbacks, makes the pool, empties the list and scans the
// program folder, then the data root, for <type folder>\*.rem. 1, or 0
// when the pool cannot be made (or the record size is below a ZrDesc's).
// An archive that cannot be mounted or read is left out with a debug
// message; fatal file reporting is off while an archive is read.
int ZrDescListOpen(ZrDescList* list, uint32_t recordSize, const char* typeFolder, ZrDescCallback read,
                   ZrDescCallback purge, ZrDescCallback destroy);
// For every record in list order: purge, destroy, unlink, back to the
// pool; then the pool is destroyed. Nothing for a list never opened.
void ZrDescListClose(ZrDescList* list);

// Null when the list is empty / after the last record.
ZrDesc* ZrDescListFirst(ZrDescList* list);
ZrDesc* ZrDescListNext(ZrDescList* list, ZrDesc* desc);

// The first record in list order whose name equals the given one without
// regard to letter case; null when none.
ZrDesc* ZrDescListFind(ZrDescList* list, const char* name);

// Orders the list: passes over adjacent pairs (a, b), moving b in front of
// a when compare(a, b) is negative, until a pass exchanges nothing. Equal
// keys keep their order.
typedef int32_t (*ZrDescCompare)(ZrDesc* a, ZrDesc* b);
void ZrDescListSort(ZrDescList* list, ZrDescCompare compare);

// The purge callback of every record, in list order; the records stay.
void ZrPurgeAllDescs(ZrDescList* list);

// ---------------------------------------------------------------- archives

enum {
    zrDESCLOCAL = 0,   // <local folder minus its backslash>.loc
    zrDESCREMOTE = 1,  // <folder minus its backslash>.rem
};

// Mounts the description's remote or local archive as the engine's file
// system (ZrCompoundFileMount; mode as BaCompoundFileMount). 1 or 0.
int ZrDescCompoundFileMount(ZrDesc* desc, int32_t remote, int32_t mode);
// Unmounts it (ZrCompoundFileUnmount).
void ZrDescCompoundFileUnmount(ZrDesc* desc);

// The description database: the first datb chunk of folder +
// "database.ddb", unscrambled with the description key. Null when the file
// does not open or holds no readable datb chunk. Called with the remote
// archive mounted; a missing file is fatal while file reporting is on.
BaDatabase* ZrDescDatabaseOpen(ZrDesc* desc);

// Copies row `row` of the column of the table into out: a character array
// as its count of bytes, any other type as its value's bytes in memory,
// cut to outSize (a cut character array keeps its terminator). 1; 0 with
// out untouched when the table, the column, the row or the value is
// missing, or out is null or outSize 0.
int ZrDatabaseGetValue(const BaDatabase* database, const char* table, const char* column, int32_t row, void* out,
                       uint32_t outSize);

// The comparison that orders descriptions by difficulty: integer row 0 of
// column "difficulty" of the table in each database (0 when missing).
// Negative when b's difficulty is below a's, so ZrDescListSort makes the
// order ascending.
int32_t ZrDescCompareDifficulty(const BaDatabase* a, const BaDatabase* b, const char* table);

// Reads folder + "tex<level>.dic" into the current texture dictionary;
// when that fails and the level is not 0, folder + "tex0.dic". Fatal file
// reporting is off meanwhile. 1 also when nothing could be read; 0 for a
// level outside 0..2. The caller has the remote archive mounted and the
// wanted dictionary current.
int ZrDescTexDictionaryRead(ZrDesc* desc, int32_t level);

// ---------------------------------------------------------------- folders

// (full path = folder + found name, found name, context) -> 0 stops the scan.
typedef int (*ZrFolderScanCallback)(const char* fullPath, const char* fileName, void* context);

// Calls back for every file (not folder) that the installed file system
// finds for folder + pattern. 1 when the scan ran to its end or nothing
// matched, 0 when a callback stopped it. An entry whose full path would be
// longer than zrFOLDERSCANPATHSIZE - 1 characters is passed over.
constexpr uint32_t zrFOLDERSCANPATHSIZE = 512;
int ZrFolderScan(const char* folder, const char* pattern, ZrFolderScanCallback callback, void* context);

// ---------------------------------------------------------------- common database

// The database "common", one table per "*.csv" file of the data root's
// folder "common\" (a file that cannot be opened or read is skipped). 0
// when the database cannot be made. Application open and close.
int KvCommonDatabaseOpen();
void KvCommonDatabaseClose();
// The common database, or null when it is not open.
BaDatabase* _kvCommonDatabaseGet();
