// Description archives of the sample data (tracks, bikes, riders):
// compound files of named entries, the description database as its
// "database.ddb" entry and its tables, written through the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

struct BaDatabase;
struct BaDbTable;
struct BaDbRow;
struct BaImage;

struct KtArchiveEntry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The bytes that write(stream) puts into a memory stream; empty when it
// answers 0.
template <typename Write>
std::vector<uint8_t> KtWritten(Write write) {
    std::vector<uint8_t> bytes;
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!stream) return bytes;
    const int ok = write(stream);
    BaMemoryDescriptor out{nullptr, 0};
    BaStreamClose(stream, &out);
    if (ok && out.buffer)
        bytes.assign(static_cast<const uint8_t*>(out.buffer), static_cast<const uint8_t*>(out.buffer) + out.size);
    BaMemoryFree(out.buffer);
    return bytes;
}

// Writes text to the file at the path through the engine's file stream. 1
// or 0.
int KtTextWrite(const std::string& path, const std::string& text);

// Writes the compound file at the host path with the entries. 1 or 0.
int KtArchiveWrite(const std::string& path, const std::vector<KtArchiveEntry>& entries);

// The database scrambled with the description key as one datb chunk. The
// database is left scrambled. Empty when the write fails.
std::vector<uint8_t> KtDatabaseFile(BaDatabase* database);

// A plain file on the host. 1 or 0.
int KtFileWrite(const std::string& path, const std::vector<uint8_t>& bytes);

// Builds a table of the database a row at a time; `ok` turns false at the
// first step that fails.
struct KtTableWriter {
    BaDbTable* table = nullptr;
    BaDbRow* row = nullptr;
    bool ok = true;

    KtTableWriter(BaDatabase* database, const char* name);
    void Column(const char* name, int32_t type, int32_t count);
    void Begin();
    void Integer(const char* name, int32_t value);
    void Real(const char* name, float value);
    void Reals(const char* name, const float* values, int32_t count);
    void Integers(const char* name, const int32_t* values, int32_t count);
    void Text(const char* name, const char* value);  // cut to the column's size
    void Commit();
};

// A texture dictionary file of one picture (depth 32, square). Empty when
// it can't be written.
std::vector<uint8_t> KtTexDictionaryFile(const char* name, BaImage* picture);
