// File form of the table database: the body of a datb chunk, and the
// scramble that the game's database files are stored under.
//
// Body, all words u32 little-endian:
//   header   database name (16 bytes, zero-terminated), total bytes of all
//            texts of string values (terminators included), table count
//   tables   in the database's order (newest first), each:
//              name (20 bytes), column count, row size, row count
//              per column: name (20 bytes), type, element count, flags,
//                          presence bit
//              per row: presence bits; the values packed at their file
//                       offsets, every string element a 4-byte slot that is
//                       1 for a text and 0 for none; then for each present
//                       string column, each element with a text: its length
//                       with the terminator, and the text with it
// The row size is 12 + the values' file sizes (table->fileRowSize), so a
// row takes row size - 8 bytes before its texts.
//
// Each table read becomes its database's first, so a save and a load turn
// the order of the tables round.
#pragma once

#include <cstdint>

#include "engine/database/database.h"
#include "engine/streams/streams.h"

// ---------------------------------------------------------------- scramble keys
//
// The game's database files are stored scrambled: integer and real values
// XORed with a key, texts and names rotated bit-wise under it. This keeps
// them from being read or edited at a glance; it is an obfuscation of the
// file, not a protection: the keys ship with the program. Data files and
// the program must use the same values, so they stand here and nowhere else.

// The player's progress database: scrambled before it is saved, unscrambled
// after the save and after each load.
constexpr uint32_t BA_DB_KEY_PROGRESS = 0x6B3E91C5u;
// The description databases of the track, bike and rider archives: made
// scrambled by the tools, unscrambled after each load.
constexpr uint32_t BA_DB_KEY_DESCRIPTION = 0x2D74A0F9u;

// The text step's counter: where it starts for every text, and how much it
// grows per character (8-bit, wrapping).
constexpr int8_t BA_DB_SCRAMBLE_COUNTER_START = 0x35;
constexpr int8_t BA_DB_SCRAMBLE_COUNTER_STEP = 0x0B;

// ---------------------------------------------------------------- records

constexpr uint32_t BA_DB_FILE_HEADER_SIZE = 24;  // BaDbFileHeader
constexpr uint32_t BA_DB_FILE_TABLE_SIZE = 32;   // BaDbFileTable
constexpr uint32_t BA_DB_FILE_COLUMN_SIZE = 36;  // BaDbFileColumn

// ---------------------------------------------------------------- body

// The bytes of the body; 0 when it would not fit a chunk.
uint32_t BaDatabaseGetBodySize(const BaDatabase* database);

// Writes the body (the chunk header is the caller's). 0 when a write fails
// or the body would not fit a chunk; the stream then holds part of it.
int BaDatabaseWrite(const BaDatabase* database, BaStream* stream);

// Reads a body of at most length bytes (the length word of its chunk) into
// a new database; the rest of the length, when the body is shorter, is
// skipped. Nothing in the file is trusted: the row size must be the one the
// columns make, types 0-4, counts at least 1, presence bits single and
// distinct, names unique, every count and text within the length, texts at
// least one byte and zero-terminated; names and character arrays are
// terminated. A length beyond what the stream holds is refused before
// anything is read. Null on any fault, with nothing kept. flags: 0.
BaDatabase* BaDatabaseRead(BaStream* stream, uint32_t length, uint32_t flags);

// Scramble or unscramble every value and name in place. While scrambled,
// lookups by the plain names find nothing. 0 for a null database.
int BaDatabaseScramble(BaDatabase* database, uint32_t key);
int BaDatabaseUnscramble(BaDatabase* database, uint32_t key);

// The text step on one zero-terminated text of at most size bytes.
void _baDbScrambleText(char* text, uint32_t size, uint32_t key);
void _baDbUnscrambleText(char* text, uint32_t size, uint32_t key);
uint8_t _baRotateLeft8(uint8_t value, uint32_t bits);

// The datb chunk handlers, registered by the module's open step:
//   read   object = BaDatabase** receiving the new database
//   write  object = the BaDatabase; the whole chunk, header included
//   size   object = the BaDatabase
int _baDbChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baDbChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baDbChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
