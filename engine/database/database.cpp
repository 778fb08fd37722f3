/*
 * Keeps databases as linked lists of tables, each table a linked list of typed columns plus an
 * array of pointers to rows drawn from the table's own pool. A row is one block, a header with a
 * presence word followed by values at offsets derived from the column order, so changing the
 * columns also means moving bytes in the stored rows. Edits go through working rows: create or
 * copy one, set its values, then commit it, which checks it and gives it its own texts. Sorting,
 * filtering and deleting rearrange the pointer array and rewrite row indexes, since lookups and
 * commits rely on index matching the array position. _baDatabaseOpen must succeed before anything
 * can be created.
 */
#include "engine/database/database.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/core/debug.h"
#include "engine/database/database_file.h"

namespace {

// All three are null while the module is closed. databasePool doubles as the "already open" test
// in _baDatabaseOpen.
BaPool* databasePool = nullptr;
BaPool* tablePool = nullptr;
BaPool* columnPool = nullptr;

constexpr uint32_t kDatabasesPerBlock = 4;
constexpr uint32_t kTablesPerBlock = 5;
constexpr uint32_t kColumnsPerBlock = 10;
constexpr uint32_t kRowsPerBlock = 10;

// Values start right behind the header in memory. With 8-byte pointers that is offset 16, while a
// file row always starts its values at 12, which is one reason the two layouts are computed
// separately.
constexpr uint32_t kRowHeaderSize = sizeof(BaDbRow);
constexpr uint32_t kRowAlign = alignof(BaDbRow);

// Rounds up to a multiple of align, which must not be 0: alignUp(13, 4) is 16 / 4 * 4 = 16, and
// alignUp(16, 4) stays 16.
uint32_t alignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }

// String values hold real pointers in memory and need pointer alignment; every other type consists
// of 4-byte words or bytes padded to 4.
uint32_t valueAlign(int32_t type) { return type == BA_DB_STRING ? alignof(char*) : 4; }

// Copies at most size - 1 characters, always terminates, zeroes the rest.
void copyName(char* field, size_t size, const char* name) {
    size_t length = strnlen(name, size - 1);
    std::memcpy(field, name, length);
    std::memset(field + length, 0, size - length);
}

// Names compare as they would be stored: cut to their field.
bool sameName(const char* field, size_t size, const char* name) { return std::strncmp(field, name, size - 1) == 0; }

// Pure address arithmetic: neither the presence bit nor the column's table is checked, so callers
// must have done both where it matters. The const_cast lets readers and writers share one helper.
unsigned char* valueAt(const BaDbRow* row, const BaDbColumn* column) {
    return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(row)) + column->offset;
}

char** textsAt(const BaDbRow* row, const BaDbColumn* column) {
    return reinterpret_cast<char**>(valueAt(row, column));
}

bool hasValue(const BaDbRow* row, const BaDbColumn* column) { return (row->present & column->bit) != 0; }

BaDbRow** rowData(const BaDbTable* table) { return static_cast<BaDbRow**>(table->rows->data); }

// A working copy carries the index of the row it was copied from, so the index alone cannot tell
// the two apart. Only the row whose own address sits in the array at that index is the stored one.
bool isStored(const BaDbRow* row) {
    const BaDbTable* table = row->table;
    return row->index >= 0 && row->index < table->rows->count && rowData(table)[row->index] == row;
}

// Restores the rule that rows[i]->index == i from position from onwards, after a removal or a sort
// has shifted the pointers.
void renumber(BaDbTable* table, int32_t from) {
    BaDbRow** rows = rowData(table);
    for (int32_t i = from; i < table->rows->count; ++i) rows[i]->index = i;
}

// Only for rows that own their texts. The slots are nulled so that no freed pointer stays behind
// in a row that lives on.
void freeTexts(BaDbRow* row, const BaDbColumn* column) {
    char** texts = textsAt(row, column);
    for (int32_t i = 0; i < column->count; ++i) {
        BaMemoryFree(texts[i]);
        texts[i] = nullptr;
    }
}

int sign(int value) { return (value > 0) - (value < 0); }

// Two NaNs compare equal and a NaN follows any number (1 - 0 = 1). Plain < and > would call a NaN
// equal to everything, which is not a consistent order for std::stable_sort.
int compareReal(float a, float b) {
    bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return nanA - nanB;
    return (a > b) - (a < b);
}

// Bytes after the first zero are ignored, and a text that fills all count bytes needs no
// terminator here. The zero test comes before the signed comparison, so "a" precedes "a\xE9"
// although \xE9 is negative as a signed char.
int compareCharArray(const signed char* a, const signed char* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        signed char ca = a[i], cb = b[i];
        if (ca == 0 || cb == 0) {
            if (ca == cb) return 0;
            return ca == 0 ? -1 : 1;  // a prefix comes first
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Elements are compared in order and the first difference decides: {1, 5} precedes {2, 0}. The
// memcpy reads put no alignment demand on a and b.
int compareValues(int32_t type, int32_t count, const void* a, const void* b) {
    switch (type) {
        case BA_DB_INTEGER: {
            for (int32_t i = 0; i < count; ++i) {
                int32_t x, y;
                std::memcpy(&x, static_cast<const char*>(a) + 4 * i, 4);
                std::memcpy(&y, static_cast<const char*>(b) + 4 * i, 4);
                if (x != y) return x < y ? -1 : 1;
            }
            return 0;
        }
        case BA_DB_REAL: {
            for (int32_t i = 0; i < count; ++i) {
                float x, y;
                std::memcpy(&x, static_cast<const char*>(a) + 4 * i, 4);
                std::memcpy(&y, static_cast<const char*>(b) + 4 * i, 4);
                int result = compareReal(x, y);
                if (result) return result;
            }
            return 0;
        }
        case BA_DB_CHARARRAY:
            return compareCharArray(static_cast<const signed char*>(a), static_cast<const signed char*>(b), count);
        case BA_DB_STRING: {
            for (int32_t i = 0; i < count; ++i) {
                const char* x;
                const char* y;
                std::memcpy(&x, static_cast<const char*>(a) + sizeof(char*) * i, sizeof x);
                std::memcpy(&y, static_cast<const char*>(b) + sizeof(char*) * i, sizeof y);
                // Covers two nulls as well as a working copy that still shares its text with the
                // stored row. After this test at most one side can be null, and null sorts before
                // any text, even an empty one.
                if (x == y) continue;
                if (!x) return -1;
                if (!y) return 1;
                int result = sign(std::strcmp(x, y));  // strcmp compares unsigned characters
                if (result) return result;
            }
            return 0;
        }
        default:  // pointer words are never compared
            // All pointer values therefore count as equal: a key column of this type matches
            // whenever it is compared, and sorting by one keeps the order of the rows that have
            // it.
            return 0;
    }
}

// Offsets of a column order, in memory and in a file.
struct Layout {
    uint32_t offset[BA_DB_MAX_COLUMNS];
    uint32_t fileOffset[BA_DB_MAX_COLUMNS];
    uint32_t rowSize;
    uint32_t fileRowSize;
};

// Assigns offsets without touching the columns, so a planned order can be measured first. With
// 8-byte pointers, one integer followed by one string gives memory offsets 16 and 24 (20 rounded
// up) and a row size of 32; the file offsets are 12 and 16 and the file row size 20.
void computeLayout(BaDbColumn* const* columns, int32_t count, Layout* layout) {
    uint64_t offset = kRowHeaderSize;
    uint64_t fileOffset = BA_DB_FILE_ROW_HEADER_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        offset = alignUp(static_cast<uint32_t>(offset), valueAlign(columns[i]->type));
        layout->offset[i] = static_cast<uint32_t>(offset);
        layout->fileOffset[i] = static_cast<uint32_t>(fileOffset);
        offset += columns[i]->size;
        fileOffset += columns[i]->fileSize;
    }
    // Rounding the end to the header's alignment makes the row size a multiple of it, so rows
    // packed one after another stay aligned.
    layout->rowSize = alignUp(static_cast<uint32_t>(offset), kRowAlign);
    layout->fileRowSize = static_cast<uint32_t>(fileOffset);
}

int32_t gatherColumns(const BaDbTable* table, BaDbColumn** columns) {
    int32_t n = 0;
    // The bound protects the callers' arrays, which hold exactly BA_DB_MAX_COLUMNS entries.
    for (BaDbColumn* c = table->firstColumn; c && n < BA_DB_MAX_COLUMNS; c = c->next) columns[n++] = c;
    return n;
}

uint32_t requiredBits(const BaDbTable* table) {
    uint32_t bits = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next)
        if (c->flags & BA_DB_REQUIRED) bits |= c->bit;
    return bits;
}

// Slots whose presence bit is clear are skipped: no text is owned through an absent value, because
// commits duplicate only the present ones.
void freeStoredTexts(BaDbTable* table, const BaDbColumn* column) {
    BaDbRow** rows = rowData(table);
    for (int32_t i = 0; i < table->rows->count; ++i)
        if (hasValue(rows[i], column)) freeTexts(rows[i], column);
}

// Moves the rows for which keep(row) holds to the front, keeping their order.
template <typename Keep>
int32_t filterRows(BaDbTable* table, Keep keep) {
    // Rows 0 to k - 1 are kept and rows k to i - 1 are already rejected, so swapping row i with
    // row k never brings back an untested row. Keeping B and D of A B C D gives B A C D, then B D
    // C A, and returns 2. Indexes are fixed at each swap, so no renumbering follows.
    BaDbRow** rows = rowData(table);
    int32_t k = 0;
    for (int32_t i = 0; i < table->rows->count; ++i) {
        if (!keep(rows[i])) continue;
        BaDbRow* selected = rows[i];
        rows[i] = rows[k];
        rows[i]->index = i;
        rows[k] = selected;
        selected->index = k;
        ++k;
    }
    return k;
}

template <typename Less>
void sortRows(BaDbTable* table, Less less) {
    // less must be a strict ordering that returns false for equal rows. Only the pointers move, so
    // addresses of stored rows stay valid across a sort.
    BaDbRow** rows = rowData(table);
    std::stable_sort(rows, rows + table->rows->count, less);
    renumber(table, 0);
}

}  // namespace

// ---------------------------------------------------------------- module

namespace {

// The datb chunk handlers, one per handler list.
const BaChunkHandler kChunkHandlers[] = {_baDbChunkRead, _baDbChunkWrite, _baDbChunkSize};
// Entry i is the list that kChunkHandlers[i] belongs to. Registration, rollback and close index
// both arrays together, so their orders must match.
const int32_t kChunkLists[] = {baCHUNKHANDLERREAD, baCHUNKHANDLERWRITE, baCHUNKHANDLERSIZE};
// Set only once all three handlers are registered, so the close step never unregisters handlers
// that a failed open has already taken back.
bool chunkHandlersRegistered = false;

}  // namespace

// A repeated call succeeds without doing anything. On failure everything made so far is undone and
// the pools end up null, so the call can be tried again.
int _baDatabaseOpen() {
    if (databasePool) return 1;
    databasePool = BaPoolCreate(sizeof(BaDatabase), kDatabasesPerBlock);
    tablePool = BaPoolCreate(sizeof(BaDbTable), kTablesPerBlock);
    columnPool = BaPoolCreate(sizeof(BaDbColumn), kColumnsPerBlock);
    if (databasePool && tablePool && columnPool) {
        // Counts the successes, which is also the number to undo: if the third registration fails,
        // registered is 2 and the loop below unregisters entries 1 and 0.
        int registered = 0;
        while (registered < 3 && BaChunkHandlerRegister(kChunkLists[registered], kChunkHandlers[registered]))
            ++registered;
        if (registered == 3) {
            chunkHandlersRegistered = true;
            return 1;
        }
        while (registered-- > 0) BaChunkHandlerUnregister(kChunkLists[registered], kChunkHandlers[registered]);
    }
    _baDatabaseClose();
    return 0;
}

void _baDatabaseClose() {
    // The chunk lists may have been emptied already (they close first).
    if (chunkHandlersRegistered)
        for (int i = 0; i < 3; ++i) BaChunkHandlerUnregister(kChunkLists[i], kChunkHandlers[i]);
    chunkHandlersRegistered = false;
    // Databases still open die with the module, texts and rows included.
    if (databasePool)
        BaPoolForAllUsed(
            databasePool, [](void* database, void*) { BaDatabaseDestroy(static_cast<BaDatabase*>(database)); },
            nullptr);
    // The pools go after the databases, because destroying a database hands its columns, tables
    // and itself back to them.
    BaPoolDestroy(columnPool);
    BaPoolDestroy(tablePool);
    BaPoolDestroy(databasePool);
    // Null pools make BaDatabaseCreate and BaDbTableCreate refuse, and let _baDatabaseOpen start
    // afresh.
    columnPool = tablePool = databasePool = nullptr;
}

// ---------------------------------------------------------------- sizes and layout

uint32_t _baDbValueSize(int32_t type, int32_t count) {
    // The cap keeps the products below far from 32-bit overflow: 65536 elements of 8 bytes are
    // 524288. Such a value is still too large for a row, which BaDbTableAddColumn finds out from
    // the layout.
    if (count < 1 || count > static_cast<int32_t>(BA_DB_MAX_ROW_SIZE)) return 0;
    uint32_t n = static_cast<uint32_t>(count);
    switch (type) {
        case BA_DB_INTEGER:
        case BA_DB_REAL:
        case BA_DB_POINTER: return n * 4;
        // Padding to 4 keeps the next value aligned: a count of 5 takes 8 bytes.
        case BA_DB_CHARARRAY: return alignUp(n, 4);
        case BA_DB_STRING: return n * static_cast<uint32_t>(sizeof(char*));
        default: return 0;
    }
}

// Differs from the memory size only for strings: three of them take 12 bytes in a file but 24 in
// memory with 8-byte pointers.
uint32_t _baDbValueFileSize(int32_t type, int32_t count) {
    if (count < 1 || count > static_cast<int32_t>(BA_DB_MAX_ROW_SIZE)) return 0;
    uint32_t n = static_cast<uint32_t>(count);
    switch (type) {
        case BA_DB_INTEGER:
        case BA_DB_REAL:
        case BA_DB_POINTER:
        case BA_DB_STRING: return n * 4;
        case BA_DB_CHARARRAY: return alignUp(n, 4);
        default: return 0;
    }
}

// Updates only the columns and the table's row sizes, not the bytes of any row. A caller with
// stored rows must move their values to match, before or after this call, or they will be read at
// wrong offsets.
void _baDbTableLayoutRows(BaDbTable* table) {
    BaDbColumn* columns[BA_DB_MAX_COLUMNS] = {};
    int32_t n = gatherColumns(table, columns);
    Layout layout;
    computeLayout(columns, n, &layout);
    for (int32_t i = 0; i < n; ++i) {
        columns[i]->offset = layout.offset[i];
        columns[i]->fileOffset = layout.fileOffset[i];
    }
    table->rowSize = layout.rowSize;
    table->fileRowSize = layout.fileRowSize;
}

// Returns the lowest unused bit: with 1, 2 and 8 taken it is 4. Bits of removed columns are handed
// out again, so removal has to clear them in the stored rows.
uint32_t _baDbTableFreeBit(const BaDbTable* table) {
    uint32_t used = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) used |= c->bit;
    for (int i = 0; i < 32; ++i)
        if (!(used & (1u << i))) return 1u << i;
    return 0;
}

int _baDbColumnSetBit(BaDbColumn* column, uint32_t bit) {
    // bit & (bit - 1) drops the lowest set bit, so anything left means more than one was set: 6 &
    // 5 is 4 and is refused, 8 & 7 is 0 and passes.
    if (!column || bit == 0 || (bit & (bit - 1)) != 0) return 0;
    for (const BaDbColumn* c = column->table->firstColumn; c; c = c->next)
        if (c != column && c->bit == bit) return 0;
    column->bit = bit;
    return 1;
}

// ---------------------------------------------------------------- databases

BaDatabase* BaDatabaseCreate(const char* name) {
    if (!databasePool || !name) return nullptr;
    auto* database = static_cast<BaDatabase*>(BaPoolAlloc(databasePool));
    if (!database) return nullptr;
    copyName(database->name, sizeof database->name, name);
    database->firstTable = nullptr;
    return database;
}

// The loop ends because BaDbTableDestroy unlinks the table it is given, which moves firstTable on
// to the next one.
int BaDatabaseDestroy(BaDatabase* database) {
    if (!database) return 1;
    while (database->firstTable) BaDbTableDestroy(database->firstTable);
    BaPoolFree(databasePool, database);
    return 1;
}

// Names are matched on their first 19 characters, so two longer names that differ only after that
// find the same table, and BaDbTableCreate refuses the second.
BaDbTable* BaDatabaseFindTable(const BaDatabase* database, const char* name) {
    if (!database || !name) return nullptr;
    for (BaDbTable* t = database->firstTable; t; t = t->next)
        if (sameName(t->name, sizeof t->name, name)) return t;
    return nullptr;
}

BaDbTable* BaDatabaseGetFirstTable(const BaDatabase* database) { return database ? database->firstTable : nullptr; }

BaDbTable* BaDatabaseGetNextTable(const BaDatabase*, const BaDbTable* table) { return table ? table->next : nullptr; }

// ---------------------------------------------------------------- tables

BaDbTable* BaDbTableCreate(BaDatabase* database, const char* name) {
    if (!tablePool || !database || !name || BaDatabaseFindTable(database, name)) return nullptr;
    auto* table = static_cast<BaDbTable*>(BaPoolAlloc(tablePool));
    if (!table) return nullptr;
    // Without columns a row is just its header. BaDbTableAddColumn replaces this pool with one of
    // larger elements.
    table->rowPool = BaPoolCreate(kRowHeaderSize, kRowsPerBlock);
    table->rows = BaArrayCreate(sizeof(BaDbRow*));
    if (!table->rowPool || !table->rows) {
        BaPoolDestroy(table->rowPool);
        BaArrayDestroy(table->rows);
        BaPoolFree(tablePool, table);
        return nullptr;
    }
    copyName(table->name, sizeof table->name, name);
    table->firstColumn = table->lastColumn = nullptr;
    table->columnCount = 0;
    table->firstKey = nullptr;
    table->keyCount = 0;
    table->database = database;
    // With no columns yet this sets the row size to the bare header and the file row size to 12.
    _baDbTableLayoutRows(table);

    table->prev = nullptr;
    table->next = database->firstTable;
    if (database->firstTable) database->firstTable->prev = table;
    database->firstTable = table;
    return table;
}

int BaDbTableDestroy(BaDbTable* table) {
    if (!table) return 1;
    // Texts go first, while the columns still tell where they are and the rows still exist.
    // Working rows get no such pass, as their texts are not theirs; their memory goes with the row
    // pool.
    for (BaDbColumn* c = table->firstColumn; c; c = c->next)
        if (c->type == BA_DB_STRING) freeStoredTexts(table, c);
    BaDbColumn* column = table->firstColumn;
    while (column) {
        BaDbColumn* next = column->next;
        BaPoolFree(columnPool, column);
        column = next;
    }
    BaPoolDestroy(table->rowPool);
    BaArrayDestroy(table->rows);

    // The links must be read and repaired before the table itself returns to its pool.
    BaDatabase* database = table->database;
    if (table->prev) table->prev->next = table->next;
    else database->firstTable = table->next;
    if (table->next) table->next->prev = table->prev;
    BaPoolFree(tablePool, table);
    return 1;
}

const char* BaDbTableGetName(const BaDbTable* table) { return table->name; }
BaDatabase* BaDbTableGetDatabase(const BaDbTable* table) { return table->database; }
int32_t BaDbTableGetColumnCount(const BaDbTable* table) { return table->columnCount; }
int32_t BaDbTableGetRowCount(const BaDbTable* table) { return table->rows->count; }

namespace {

// Rows of the table's pool that are not stored: its working rows.
int32_t workingRowCount(const BaDbTable* table) {
    // stackTop + 1 - freeStack is the number of free elements, and the capacity minus that is the
    // number handed out. With a capacity of 10, 6 free and 3 stored rows, 4 are in use and 1 is a
    // working row.
    const BaPool* pool = table->rowPool;
    const int64_t inUse = int64_t(pool->stackCapacity) - int64_t(pool->stackTop + 1 - pool->freeStack);
    return int32_t(inUse - table->rows->count);
}

}  // namespace

// Builds the new layout, pool and row array beside the old ones and switches over only after the
// last step that can fail, so each failure path just discards the new parts. Success gives every
// stored row a new address, so row pointers obtained earlier must be fetched again.
int BaDbTableAddColumn(BaDbTable* table, int32_t position, const char* name, int32_t type, int32_t count,
                       uint32_t flags) {
    if (!table || !name || position < 0 || position > table->columnCount) return 0;
    // The rows are rebuilt in a new pool: a working row would be left
    // pointing into the old one.
    if (const int32_t working = workingRowCount(table); working > 0) {
        BaDebugPrint(BaDebugHandlerGet(0), "Column %s not added to table %s: %d working rows are open", name,
                     table->name, int(working));
        return 0;
    }
    if (table->columnCount >= BA_DB_MAX_COLUMNS || BaDbTableFindColumn(table, name)) return 0;
    uint32_t size = _baDbValueSize(type, count);
    uint32_t fileSize = _baDbValueFileSize(type, count);
    uint32_t bit = _baDbTableFreeBit(table);
    if (size == 0 || fileSize == 0 || bit == 0) return 0;

    auto* column = static_cast<BaDbColumn*>(BaPoolAlloc(columnPool));
    if (!column) return 0;
    column->type = type;
    copyName(column->name, sizeof column->name, name);
    column->count = count;
    column->flags = flags;
    column->bit = bit;
    column->size = size;
    column->fileSize = fileSize;
    column->table = table;
    column->nextKey = nullptr;

    // The new column order and its layout, before anything changes.
    BaDbColumn* oldColumns[BA_DB_MAX_COLUMNS];
    int32_t oldCount = gatherColumns(table, oldColumns);
    BaDbColumn* newColumns[BA_DB_MAX_COLUMNS];
    // Merges the new column into the old order: position 1 with columns A B gives A, new, B. j
    // lags behind i by one once the new column has been placed.
    for (int32_t i = 0, j = 0; i <= oldCount; ++i) {
        if (i == position) newColumns[i] = column;
        else newColumns[i] = oldColumns[j++];
    }
    Layout layout;
    computeLayout(newColumns, oldCount + 1, &layout);
    // This has to wait for the layout, because alignment padding counts towards the limit as well
    // as the value sizes.
    if (layout.rowSize > BA_DB_MAX_ROW_SIZE || layout.fileRowSize > BA_DB_MAX_ROW_SIZE) {
        BaPoolFree(columnPool, column);
        return 0;
    }

    // Rebuild every stored row in a new pool and array.
    BaPool* pool = BaPoolCreate(layout.rowSize, kRowsPerBlock);
    BaArray* rows = BaArrayCreate(sizeof(BaDbRow*));
    bool ok = pool && rows;
    // The first failed allocation stops the rebuild. The old rows have only been read, so they
    // remain the valid ones.
    for (int32_t r = 0; ok && r < table->rows->count; ++r) {
        const BaDbRow* old = rowData(table)[r];
        auto* row = static_cast<BaDbRow*>(BaPoolAlloc(pool));
        auto** slot = static_cast<BaDbRow**>(row ? BaArrayAppend(rows) : nullptr);
        if (!slot) {
            ok = false;
            break;
        }
        *slot = row;
        // Clears the new column's bytes and any padding; the loop below fills in only the old
        // values.
        std::memset(row, 0, layout.rowSize);
        row->table = table;
        row->index = old->index;
        // Clearing the new bit makes the row lack the new value. If the column is required, the
        // row stays stored without it, but a later commit of a copy of this row fails until it is
        // set.
        row->present = old->present & ~bit;
        for (int32_t i = 0, j = 0; i <= oldCount; ++i) {
            if (i == position) continue;
            const BaDbColumn* c = oldColumns[j++];
            // String slots are copied as pointers, so the texts change owner rather than being
            // duplicated. For that reason no texts are freed, neither when the old pool goes on
            // success nor when the new one goes on failure.
            std::memcpy(reinterpret_cast<unsigned char*>(row) + layout.offset[i], valueAt(old, c), c->size);
        }
    }
    if (!ok) {
        BaPoolDestroy(pool);
        BaArrayDestroy(rows);
        BaPoolFree(columnPool, column);
        return 0;
    }

    // The column is linked in only now; until here the table's list still described the old rows.
    BaDbColumn* before = position > 0 ? oldColumns[position - 1] : nullptr;
    column->prev = before;
    column->next = before ? before->next : table->firstColumn;
    if (column->next) column->next->prev = column;
    else table->lastColumn = column;
    if (before) before->next = column;
    else table->firstColumn = column;

    BaPoolDestroy(table->rowPool);
    BaArrayDestroy(table->rows);
    table->rowPool = pool;
    table->rows = rows;
    // Joins the end of the key chain, which is separate from the column order. Existing rows are
    // not checked for uniqueness here: they all lack the value, and keyCount must equal the
    // chain's length for _baDbRowKeyIsUnique to work.
    if (flags & BA_DB_KEY) {
        BaDbColumn** link = &table->firstKey;
        while (*link) link = &(*link)->nextKey;
        *link = column;
        ++table->keyCount;
    }
    ++table->columnCount;
    // Walks the list just linked and so arrives at the offsets the rebuilt rows already use.
    _baDbTableLayoutRows(table);
    return 1;
}

// Works in place and cannot run out of memory: free the texts, remember the old offsets, relayout,
// then shift the values in each row. Stored rows keep their addresses, and the pool keeps its
// element size, which is at least the new row size.
int BaDbTableRemoveColumn(BaDbTable* table, BaDbColumn* column) {
    if (!table || !column || column->table != table) return 0;
    if (column->type == BA_DB_STRING) freeStoredTexts(table, column);

    BaDbColumn* columns[BA_DB_MAX_COLUMNS];
    uint32_t oldOffsets[BA_DB_MAX_COLUMNS];
    int32_t n = gatherColumns(table, columns);
    // The relayout overwrites these offsets, and they are the only record of where the values
    // still lie.
    for (int32_t i = 0; i < n; ++i) oldOffsets[i] = columns[i]->offset;

    if (column->prev) column->prev->next = column->next;
    else table->firstColumn = column->next;
    if (column->next) column->next->prev = column->prev;
    else table->lastColumn = column->prev;
    if (column->flags & BA_DB_KEY) {
        BaDbColumn** link = &table->firstKey;
        while (*link && *link != column) link = &(*link)->nextKey;
        if (*link) {
            *link = column->nextKey;
            --table->keyCount;
        }
    }
    --table->columnCount;
    _baDbTableLayoutRows(table);

    // Later values move down; offsets only ever shrink, so in column order
    // no value overwrites one still to be moved.
    BaDbRow** rows = rowData(table);
    for (int32_t r = 0; r < table->rows->count; ++r) {
        BaDbRow* row = rows[r];
        for (int32_t i = 0; i < n; ++i) {
            BaDbColumn* c = columns[i];
            // Removing the first of three integers at 16, 20 and 24 moves the others to 16 and 20.
            // Columns before the removed one keep their offset and are skipped.
            if (c == column || c->offset == oldOffsets[i]) continue;
            // Source and target can overlap: a 40-byte value moving down by 4 shares 36 bytes with
            // its old place, so memcpy would not do.
            std::memmove(valueAt(row, c), reinterpret_cast<unsigned char*>(row) + oldOffsets[i], c->size);
        }
        // The bit may be given to a column added later, whose value would otherwise appear present
        // in old rows.
        row->present &= ~column->bit;
    }
    // Must come after the loop, which still reads the column's bit and compares against its
    // address.
    BaPoolFree(columnPool, column);
    return 1;
}

BaDbColumn* BaDbTableFindColumn(const BaDbTable* table, const char* name) {
    if (!table || !name) return nullptr;
    for (BaDbColumn* c = table->firstColumn; c; c = c->next)
        if (sameName(c->name, sizeof c->name, name)) return c;
    return nullptr;
}

// Walks the list from the front, so the cost grows with index; stepping with
// BaDbTableGetNextColumn is cheaper for a full pass.
BaDbColumn* BaDbTableGetColumn(const BaDbTable* table, int32_t index) {
    if (!table || index < 0 || index >= table->columnCount) return nullptr;
    BaDbColumn* c = table->firstColumn;
    while (index-- > 0) c = c->next;
    return c;
}

BaDbColumn* BaDbTableGetFirstColumn(const BaDbTable* table) { return table ? table->firstColumn : nullptr; }

BaDbColumn* BaDbTableGetNextColumn(const BaDbTable*, const BaDbColumn* column) {
    return column ? column->next : nullptr;
}

const char* BaDbColumnGetName(const BaDbColumn* column) { return column->name; }
int32_t BaDbColumnGetType(const BaDbColumn* column) { return column->type; }
int32_t BaDbColumnGetCount(const BaDbColumn* column) { return column->count; }
uint32_t BaDbColumnGetSize(const BaDbColumn* column) { return column->size; }

// ---------------------------------------------------------------- rows

BaDbRow* BaDbTableGetRow(const BaDbTable* table, int32_t index) {
    if (!table || index < 0 || index >= table->rows->count) return nullptr;
    return rowData(table)[index];
}

BaDbRow* BaDbTableGetFirstRow(const BaDbTable* table) { return BaDbTableGetRow(table, 0); }

// Continues from the row's index, so a working copy leads to the row after its stored original,
// and a row never stored (-1) leads to row 0. The INT32_MAX test keeps the addition from
// overflowing.
BaDbRow* BaDbTableGetNextRow(const BaDbTable* table, const BaDbRow* row) {
    if (!row || row->index == INT32_MAX) return nullptr;
    return BaDbTableGetRow(table, row->index + 1);
}

BaDbRow* BaDbRowCreate(BaDbTable* table) {
    if (!table) return nullptr;
    auto* row = static_cast<BaDbRow*>(BaPoolAlloc(table->rowPool));
    if (!row) return nullptr;
    // Pool memory is not relied on to be zeroed; clearing the whole row also makes its string
    // slots null.
    std::memset(row, 0, table->rowSize);
    row->table = table;
    row->index = -1;
    row->present = 0;
    return row;
}

BaDbRow* BaDbRowCopy(const BaDbRow* row) {
    if (!row) return nullptr;
    auto* copy = static_cast<BaDbRow*>(BaPoolAlloc(row->table->rowPool));
    if (!copy) return nullptr;
    // Takes over the index, which makes BaDbRowCommit write back to that position instead of
    // appending, and the text pointers, which the copy then shares without owning.
    std::memcpy(copy, row, row->table->rowSize);
    return copy;
}

void* BaDbRowGetValue(const BaDbRow* row, const BaDbColumn* column) {
    // The table check matters because a column's offset and bit mean nothing in another table's
    // row.
    if (!row || !column || column->table != row->table || !hasValue(row, column)) return nullptr;
    return valueAt(row, column);
}

// A value already present keeps its bytes, so single elements can be changed; in a copied row the
// string slots still hold the stored row's pointers until they are replaced.
void* BaDbRowSetValue(BaDbRow* row, BaDbColumn* column) {
    if (!row || !column || column->table != row->table) return nullptr;
    if (!hasValue(row, column)) {
        std::memset(valueAt(row, column), 0, column->size);
        row->present |= column->bit;
    }
    return valueAt(row, column);
}

int BaDbRowHasValue(const BaDbRow* row, const BaDbColumn* column) {
    return row && column && column->table == row->table && hasValue(row, column);
}

int BaDbRowSetPresent(BaDbRow* row, BaDbColumn* column, int present) {
    if (!row || !column || column->table != row->table) return 0;
    if (present) {
        BaDbRowSetValue(row, column);
        return 1;
    }
    if (column->flags & BA_DB_REQUIRED) return 0;
    if (hasValue(row, column) && column->type == BA_DB_STRING) {
        // A stored row owns its texts. A working row only refers to texts of the caller or of the
        // stored row, and freeing those would leave the real owner with dangling pointers.
        if (isStored(row)) freeTexts(row, column);
        else std::memset(valueAt(row, column), 0, column->size);
    }
    row->present &= ~column->bit;
    return 1;
}

BaDbTable* BaDbRowGetTable(const BaDbRow* row) { return row ? row->table : nullptr; }

int _baDbRowKeyIsUnique(const BaDbRow* row) {
    const BaDbTable* table = row->table;
    // Needed for correctness too: with no keys, 0 matches would equal a key count of 0 and any
    // other stored row would look like a duplicate.
    if (table->keyCount == 0) return 1;
    BaDbRow** rows = rowData(table);
    for (int32_t i = 0; i < table->rows->count; ++i) {
        // Leaves out the row that a working copy is going to replace. A new row has index -1 and
        // is compared with all stored rows.
        if (i == row->index) continue;
        int32_t matches = 0;
        for (const BaDbColumn* key = table->firstKey; key; key = key->nextKey)
            if (BaDbRowCompare(key, row, key, rows[i]) == 0) ++matches;
        // Every key has to match. With keys A and B, a row (1, missing) collides with a stored (1,
        // 5), because BaDbRowCompare returns 0 for the missing value as well.
        if (matches == table->keyCount) return 0;
    }
    return 1;
}

// Replaces the row's text pointers by copies the row owns, in three passes over the same slots in
// the same order: count, copy, swap. The old pointers are dropped without being freed, since they
// belong to the caller or to the stored row.
int _baDbRowDuplicateStrings(BaDbRow* row) {
    const BaDbTable* table = row->table;
    size_t total = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING || !hasValue(row, c)) continue;
        char** texts = textsAt(row, c);
        for (int32_t i = 0; i < c->count; ++i)
            if (texts[i]) ++total;
    }
    // Nothing to copy, which also avoids asking for an allocation of 0 bytes.
    if (total == 0) return 1;

    // Copy everything first, so a failure leaves the row as it was.
    auto** copies = static_cast<char**>(BaMemoryAllocate(total * sizeof(char*)));
    if (!copies) return 0;
    size_t made = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING || !hasValue(row, c)) continue;
        char** texts = textsAt(row, c);
        for (int32_t i = 0; i < c->count; ++i) {
            if (!texts[i]) continue;
            size_t bytes = std::strlen(texts[i]) + 1;
            char* copy = static_cast<char*>(BaMemoryAllocate(bytes));
            if (!copy) {
                while (made > 0) BaMemoryFree(copies[--made]);
                BaMemoryFree(copies);
                return 0;
            }
            std::memcpy(copy, texts[i], bytes);
            copies[made++] = copy;
        }
    }
    // This pass skips the same absent values and null slots as the copying pass, so copies[made]
    // is the copy of the text in the current slot. Nothing from here on can fail.
    made = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING || !hasValue(row, c)) continue;
        char** texts = textsAt(row, c);
        for (int32_t i = 0; i < c->count; ++i)
            if (texts[i]) texts[i] = copies[made++];
    }
    BaMemoryFree(copies);
    return 1;
}

void _baDbRowFreeStrings(BaDbRow* row) {
    for (const BaDbColumn* c = row->table->firstColumn; c; c = c->next)
        if (c->type == BA_DB_STRING && hasValue(row, c)) freeTexts(row, c);
}

// All checks run before anything changes. After success a new row is the stored row itself, while
// a copy has gone back to the pool and its pointer must not be used again.
int BaDbRowCommit(BaDbRow* row) {
    if (!row) return 0;
    BaDbTable* table = row->table;
    uint32_t required = requiredBits(table);
    if ((row->present & required) != required) return 0;
    if (row->index >= table->rows->count) return 0;  // its stored row is gone
    if (!_baDbRowKeyIsUnique(row)) return 0;

    if (row->index < 0) {
        // The slot is reserved before the texts are duplicated because it is the easier step to
        // undo: if duplicating fails, the last array entry is removed and the row still holds the
        // caller's pointers.
        auto** slot = static_cast<BaDbRow**>(BaArrayAppend(table->rows));
        if (!slot) return 0;
        if (!_baDbRowDuplicateStrings(row)) {
            BaArrayRemove(table->rows, table->rows->count - 1);
            return 0;
        }
        *slot = row;
        row->index = table->rows->count - 1;
        return 1;
    }

    BaDbRow* stored = rowData(table)[row->index];
    // Going on with the stored row itself would duplicate its texts and then free the new copies,
    // losing the old ones as well.
    if (stored == row) return 1;  // already in place
    // Must precede freeing the stored texts, because an unchanged string in the copy still points
    // at exactly those texts.
    if (!_baDbRowDuplicateStrings(row)) return 0;
    _baDbRowFreeStrings(stored);
    // Overwrites the contents and keeps the address, so pointers to the stored row remain valid
    // and now show the new values.
    std::memcpy(stored, row, table->rowSize);
    BaPoolFree(table->rowPool, row);
    return 1;
}

// A working copy has the same index as its original, so isStored decides: deleting the copy leaves
// the stored row and the shared texts alone.
int BaDbRowDelete(BaDbRow* row) {
    if (!row) return 1;
    BaDbTable* table = row->table;
    if (isStored(row)) {
        int32_t index = row->index;
        _baDbRowFreeStrings(row);
        BaArrayRemove(table->rows, index);
        // Starts at the removed position, since the row that followed now sits there; rows before
        // it are unaffected.
        renumber(table, index);
    }
    BaPoolFree(table->rowPool, row);
    return 1;
}

// ---------------------------------------------------------------- queries

int BaDbColumnCompare(const BaDbColumn* column, const void* a, const void* b) {
    if (!column || !a || !b) return 0;
    return compareValues(column->type, column->count, a, b);
}

int BaDbRowCompare(const BaDbColumn* columnA, const BaDbRow* rowA, const BaDbColumn* columnB, const BaDbRow* rowB) {
    // BaDbRowGetValue gives null for a null row or column, so the test below also guards the
    // reading of the column types.
    const void* a = BaDbRowGetValue(rowA, columnA);
    const void* b = BaDbRowGetValue(rowB, columnB);
    if (!a || !b || columnA->type != columnB->type) return 0;
    // Only the elements both columns have are compared: {1, 2} against {1, 2, 9} gives 0.
    return compareValues(columnA->type, std::min(columnA->count, columnB->count), a, b);
}

// value must have the layout of a stored value: for a string column it points to count text
// pointers, not to the characters. A column of another table finds nothing, as no row here has a
// value for it.
BaDbRow* BaDbTableFindRow(const BaDbTable* table, const BaDbColumn* column, const void* value) {
    if (!table || !column || !value) return nullptr;
    BaDbRow** rows = rowData(table);
    for (int32_t i = 0; i < table->rows->count; ++i) {
        const void* own = BaDbRowGetValue(rows[i], column);
        if (own && BaDbColumnCompare(column, own, value) == 0) return rows[i];
    }
    return nullptr;
}

int BaDbTableSort(BaDbTable* table, int (*compare)(const BaDbRow* a, const BaDbRow* b)) {
    if (!table || !compare) return 0;
    // Only the sign of compare's result is used, and rows for which it returns 0 keep their order.
    sortRows(table, [compare](const BaDbRow* a, const BaDbRow* b) { return compare(a, b) < 0; });
    return 1;
}

int BaDbTableSortByColumn(BaDbTable* table, const BaDbColumn* column) {
    if (!table || !column || column->table != table) return 0;
    sortRows(table, [column](const BaDbRow* a, const BaDbRow* b) {
        bool hasA = hasValue(a, column), hasB = hasValue(b, column);
        // True only when a alone lacks the value. Two rows lacking it count as equal and keep
        // their order, so 3, missing, 1 sorts to missing, 1, 3.
        if (!hasA || !hasB) return !hasA && hasB;
        return BaDbColumnCompare(column, valueAt(a, column), valueAt(b, column)) < 0;
    });
    return 1;
}

// The predicate must not add, delete or sort rows of this table, because filterRows holds on to
// the row array while it calls it. Afterwards the selected rows are those with indexes 0 to the
// result minus 1.
int32_t BaDbTableFilter(BaDbTable* table, int (*predicate)(const BaDbRow* row)) {
    if (!table || !predicate) return 0;
    return filterRows(table, [predicate](const BaDbRow* row) { return predicate(row) != 0; });
}

int32_t BaDbTableSelectRows(BaDbTable* table, const BaDbColumn* column, const void* value) {
    if (!table || !column || column->table != table || !value) return 0;
    // value may point into one of the table's own rows: filtering moves row pointers, not row
    // contents, so it stays readable throughout.
    return filterRows(table, [column, value](const BaDbRow* row) {
        return hasValue(row, column) && BaDbColumnCompare(column, valueAt(row, column), value) == 0;
    });
}
