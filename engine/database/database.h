// Engine table database: databases of named tables, tables of typed
// columns and rows, rows holding per column either a value or nothing.
//
// Rows are edited through working rows: BaDbRowCreate makes a new one,
// BaDbRowCopy a working copy of a stored row; BaDbRowCommit stores it,
// enforcing required columns and the uniqueness of the key columns.
// Read stored rows freely; change them only through a working copy.
#pragma once

#include <cstdint>

#include "engine/memory/memory.h"

// Column types.
enum : int32_t {
    BA_DB_INTEGER = 0,    // count signed 32-bit integers
    BA_DB_REAL = 1,       // count 32-bit floats
    BA_DB_CHARARRAY = 2,  // a zero-terminated text of at most count - 1 characters
    BA_DB_POINTER = 3,    // count raw 32-bit words, never compared or shown as text
    BA_DB_STRING = 4,     // count pointers to texts owned by the row (null allowed)
};

// Column flags.
enum : uint32_t {
    BA_DB_REQUIRED = 1,  // a row is stored only with this value; its bit cannot be cleared
    BA_DB_KEY = 2,       // part of the table's unique key
};

// Name fields, each with its terminating zero.
constexpr int BA_DB_DATABASE_NAME_SIZE = 16;
constexpr int BA_DB_TABLE_NAME_SIZE = 20;
constexpr int BA_DB_COLUMN_NAME_SIZE = 20;

constexpr int BA_DB_MAX_COLUMNS = 32;

// In a file a row is its presence word and its values, laid out after a
// 12-byte header with every value at 4-byte granularity and each string
// element a 4-byte slot. In memory a string element is a pointer, so the
// memory layout differs; each column carries both.
constexpr uint32_t BA_DB_FILE_ROW_HEADER_SIZE = 12;

// Upper bound for a row, in memory and in a file.
constexpr uint32_t BA_DB_MAX_ROW_SIZE = 65536;

struct BaDbTable;
struct BaDbColumn;

struct BaDatabase {
    char name[BA_DB_DATABASE_NAME_SIZE];
    BaDbTable* firstTable;  // newest first
};

struct BaDbTable {
    char name[BA_DB_TABLE_NAME_SIZE];
    BaDbTable* next;  // in the database's list
    BaDbTable* prev;
    BaDbColumn* firstColumn;  // in column order
    BaDbColumn* lastColumn;
    int32_t columnCount;
    BaPool* rowPool;  // elements of at least rowSize bytes
    BaArray* rows;    // BaDbRow* of the stored rows, in row order
    BaDbColumn* firstKey;
    int32_t keyCount;
    uint32_t rowSize;      // bytes of a row in memory
    uint32_t fileRowSize;  // bytes of a row in a file: 12 + the values' file sizes
    BaDatabase* database;
};

struct BaDbColumn {
    int32_t type;
    char name[BA_DB_COLUMN_NAME_SIZE];
    int32_t count;
    uint32_t flags;
    uint32_t bit;         // the column's single presence bit
    uint32_t size;        // value bytes in memory
    uint32_t offset;      // value offset in a row in memory
    uint32_t fileSize;    // value bytes in a file
    uint32_t fileOffset;  // value offset in a file row (from the row's 12-byte header)
    BaDbColumn* next;     // in column order
    BaDbColumn* prev;
    BaDbColumn* nextKey;
    BaDbTable* table;
};

// A row: this header, then the values at their columns' offsets.
struct BaDbRow {
    BaDbTable* table;
    int32_t index;     // position in the row array; -1 for a row never stored
    uint32_t present;  // a column's value exists when its bit is set
};

// Module steps: create and destroy the pools of databases, tables and
// columns, and register the datb chunk handlers (database_file.h); the
// chunk lists may close first. The close step tolerates a module that
// never opened.
int _baDatabaseOpen();
void _baDatabaseClose();

// Databases.
BaDatabase* BaDatabaseCreate(const char* name);
int BaDatabaseDestroy(BaDatabase* database);
BaDbTable* BaDatabaseFindTable(const BaDatabase* database, const char* name);
BaDbTable* BaDatabaseGetFirstTable(const BaDatabase* database);
BaDbTable* BaDatabaseGetNextTable(const BaDatabase* database, const BaDbTable* table);

// Tables. A new table becomes its database's first; null when the database
// already holds a table of that name.
BaDbTable* BaDbTableCreate(BaDatabase* database, const char* name);
int BaDbTableDestroy(BaDbTable* table);
const char* BaDbTableGetName(const BaDbTable* table);
BaDatabase* BaDbTableGetDatabase(const BaDbTable* table);
int32_t BaDbTableGetColumnCount(const BaDbTable* table);
int32_t BaDbTableGetRowCount(const BaDbTable* table);

// Adds a column before the column at position (0 first, the column count
// last). Stored rows keep their values and lack the new one. Fails with the
// table unchanged on a duplicate name, a bad type, count or position, a
// 33rd column, a row that would grow past BA_DB_MAX_ROW_SIZE or exhausted
// memory. Working rows of the table are lost: commit or delete them first.
int BaDbTableAddColumn(BaDbTable* table, int32_t position, const char* name, int32_t type, int32_t count,
                       uint32_t flags);
// Removes a column and its values from every stored row (freeing their
// texts). Working rows are not updated: commit or delete them first.
int BaDbTableRemoveColumn(BaDbTable* table, BaDbColumn* column);
BaDbColumn* BaDbTableFindColumn(const BaDbTable* table, const char* name);
BaDbColumn* BaDbTableGetColumn(const BaDbTable* table, int32_t index);
BaDbColumn* BaDbTableGetFirstColumn(const BaDbTable* table);
BaDbColumn* BaDbTableGetNextColumn(const BaDbTable* table, const BaDbColumn* column);

const char* BaDbColumnGetName(const BaDbColumn* column);
int32_t BaDbColumnGetType(const BaDbColumn* column);
int32_t BaDbColumnGetCount(const BaDbColumn* column);
uint32_t BaDbColumnGetSize(const BaDbColumn* column);  // value bytes in memory

// Stored rows.
BaDbRow* BaDbTableGetRow(const BaDbTable* table, int32_t index);  // null out of range
BaDbRow* BaDbTableGetFirstRow(const BaDbTable* table);
BaDbRow* BaDbTableGetNextRow(const BaDbTable* table, const BaDbRow* row);

// Working rows. A new row has no values and zeroed value bytes. A copy
// shares its texts with the stored row until the commit.
BaDbRow* BaDbRowCreate(BaDbTable* table);
BaDbRow* BaDbRowCopy(const BaDbRow* row);

// The value of a column in a row, or null when the row lacks it (or the
// column belongs to another table). Never changes the row.
void* BaDbRowGetValue(const BaDbRow* row, const BaDbColumn* column);
// Marks the value present and returns where to write it (for a string
// column: the pointers to the caller's texts). A value that was absent
// starts zeroed. Null for a column of another table.
void* BaDbRowSetValue(BaDbRow* row, BaDbColumn* column);
int BaDbRowHasValue(const BaDbRow* row, const BaDbColumn* column);
// 0 when asked to clear the bit of a required column. Clearing a string
// value of a stored row frees its texts.
int BaDbRowSetPresent(BaDbRow* row, BaDbColumn* column, int present);
BaDbTable* BaDbRowGetTable(const BaDbRow* row);

// Stores a working row: 0 with nothing changed when a required value is
// missing, when a stored row matches it on every key column (a value
// missing on either side counts as a match), when a copied row's stored row
// no longer exists, or when memory runs out. The stored row gets its own
// copies of the texts; the caller keeps the texts it wrote. A new row
// becomes the stored row; a copy is written over its stored row and given
// back, so only the stored row remains valid.
int BaDbRowCommit(BaDbRow* row);
// A stored row: frees its texts, removes it and renumbers the later rows.
// A working row: gives it back (the texts stay with whoever owns them).
int BaDbRowDelete(BaDbRow* row);

// Comparisons, -1, 0 or 1. Reals order NaN after every number.
int BaDbColumnCompare(const BaDbColumn* column, const void* a, const void* b);
// 0 when either row lacks its value or the two columns differ in type.
int BaDbRowCompare(const BaDbColumn* columnA, const BaDbRow* rowA, const BaDbColumn* columnB, const BaDbRow* rowB);

// The first row in row order that has the value and compares equal to it.
BaDbRow* BaDbTableFindRow(const BaDbTable* table, const BaDbColumn* column, const void* value);

// Stable sorts; rows are renumbered.
int BaDbTableSort(BaDbTable* table, int (*compare)(const BaDbRow* a, const BaDbRow* b));
// Rows lacking the value come first, then the others in value order.
int BaDbTableSortByColumn(BaDbTable* table, const BaDbColumn* column);

// Moves the rows for which the predicate holds to the front, in the order
// they had, and returns their count. The others follow in a changed order.
int32_t BaDbTableFilter(BaDbTable* table, int (*predicate)(const BaDbRow* row));
// The filter on rows that have the value and compare equal to it.
int32_t BaDbTableSelectRows(BaDbTable* table, const BaDbColumn* column, const void* value);

// Used by the file and text forms.
uint32_t _baDbValueSize(int32_t type, int32_t count);      // bytes in memory, 0 for a bad type or count
uint32_t _baDbValueFileSize(int32_t type, int32_t count);  // bytes in a file, 0 for a bad type or count
void _baDbTableLayoutRows(BaDbTable* table);
uint32_t _baDbTableFreeBit(const BaDbTable* table);  // 0 when all 32 are used
// Gives a column another presence bit: 0 unless a single bit that no other
// column of the table uses. Stored rows keep their presence words.
int _baDbColumnSetBit(BaDbColumn* column, uint32_t bit);
int _baDbRowKeyIsUnique(const BaDbRow* row);
int _baDbRowDuplicateStrings(BaDbRow* row);
void _baDbRowFreeStrings(BaDbRow* row);
