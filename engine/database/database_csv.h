// CSV form of the table database: one table per text file.
//
//   "name",            the table name
//   3,                 the number of columns
//   "a","b",,"c",      column names; an integer, real or pointer column of
//   int,real,,char,    n > 1 elements takes its name, type and count in its
//   1,2,,16,           first field followed by n - 1 empty fields
//   1,0.5,2,"text",    one row per line
//
// Integer and pointer words are written as signed decimals, reals with
// nine significant digits (printf "%.9g", which reads back to the same
// float), texts quoted with inner quotes doubled; every field is followed
// by a comma and lines end with a carriage return. The reader takes a
// carriage return, a line feed or either pair of them as one line end, and
// reads numbers the same way whatever the process locale. It also reads
// what other tools write: a UTF-8 byte-order mark first, blank lines, a
// last line without its line end, fields without the trailing comma, and
// quoted empty fields ("") after a multi-element column's first in the
// header lines.
//
// A character-array or string column takes one field in a row line; a
// string column exchanges its first text (an empty unquoted field is no
// text, a quoted one is a text, empty or not).
#pragma once

#include <cstdint>

#include "engine/database/database.h"
#include "engine/streams/streams.h"

// Reader flags.
enum : uint32_t {
    // Read only into a table and columns that exist: a missing table reads
    // nothing, the fields of a missing column are dropped.
    BA_DB_CSV_EXISTING_ONLY = 2,
};

// Reads one table into the database: the columns named in the filter (all
// when filter is null), into the table of the file's name, which is made
// when missing; missing columns are appended. Rows are read and committed
// until the stream ends or a row cannot be read or committed (a key clash,
// a missing required value); the rows before stay.
// 0 when the header cannot be read (nothing is added), and 0 with a debug
// message naming the line when a row's field is malformed (text after a
// closing quote, the file ending inside quotes) or the rows would take far
// more memory than the file's size (over 32 times its bytes beyond the
// first MiB); otherwise 1, also when nothing could be read into the table
// (a column of another type) or a commit was refused.
int BaDatabaseReadCsv(BaStream* stream, BaDatabase* database, const char* const* filter, int32_t filterCount,
                      uint32_t flags);

// Writes the named table (the database's first when tableName is null)
// with the columns named in the filter (all when filter is null), in
// column order. Absent values are written as empty fields; the table is
// not changed. 0 when the table does not exist, no column is chosen, the
// table or a chosen column has an empty name (the reader takes empty
// header fields for placeholders), a column has a bad type or a write
// fails.
int BaDatabaseWriteCsv(BaStream* stream, const BaDatabase* database, const char* const* filter,
                       int32_t filterCount, const char* tableName);

// Copies a property/value table into the fields of a structure.
enum : uint32_t {
    BA_DB_PROPERTY_REAL = 0,     // the 32-bit float is copied unchanged
    BA_DB_PROPERTY_INTEGER = 1,  // rounded to an int32 with the current rounding mode
    BA_DB_PROPERTY_FLAG = 2,     // int32 1 when the value is not zero, else 0 (-0.0 is zero)
};

struct BaDbPropertyDesc {
    uint32_t kind;  // BA_DB_PROPERTY_*
    char name[32];  // the property, as it stands in the name column
    uint32_t offset;  // byte offset of the 32-bit field in the structure
};
static_assert(sizeof(BaDbPropertyDesc) == 40, "a property descriptor is 40 bytes");

// For each row in order: the descriptor named by the row's name column
// (character array or string) receives the row's value column (real) at
// its offset. 0 when either column is missing or of another type, or when
// a row has no name or value or names no descriptor (the rows before it
// are copied). An empty table gives 1.
int BaDbTableToStruct(const BaDbPropertyDesc* descriptors, int32_t descriptorCount, const BaDbTable* table,
                      const char* nameColumn, const char* valueColumn, void* structure);
