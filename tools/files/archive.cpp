/*
 * Writes the sample data's files by two routes: engine streams for text, compound archives,
 * databases and texture dictionaries, and the C library for plain bytes. KtTableWriter fills a
 * database table, KtDatabaseFile turns the finished database into bytes, and such bytes can become
 * an entry of KtArchiveWrite. A table needs its columns first, then Begin, the values and Commit
 * for a row.
 */
#include "tools/files/archive.h"

#include <cstdio>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/database/database_file.h"
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "tools/textures/dictfile.h"

int KtTextWrite(const std::string& path, const std::string& text) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, path.c_str());
    if (!stream) return 0;
    const int written = BaStreamWrite(stream, text.data(), uint32_t(text.size()));
    // The close stands first in the condition so that it also runs after a failed write.
    return BaStreamClose(stream, nullptr) && written ? 1 : 0;
}

int KtArchiveWrite(const std::string& path, const std::vector<KtArchiveEntry>& entries) {
    // The mount comes before the entries are opened by their names, and from here on the function
    // must reach the unmount.
    if (!BaCompoundFileMount(path.c_str(), baCOMPOUNDFILECREATE)) return 0;
    bool ok = true;
    for (const KtArchiveEntry& e : entries) {
        BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, e.name.c_str());
        if (!s) {
            ok = false;
            // A failed entry is skipped without returning, so the later ones are still tried and
            // the unmount is reached; the result is 0 all the same.
            continue;
        }
        // An empty entry is opened and closed without a write and counts as a success.
        if (!e.bytes.empty() && !BaStreamWrite(s, e.bytes.data(), uint32_t(e.bytes.size()))) ok = false;
        if (!BaStreamClose(s, nullptr)) ok = false;
    }
    return BaCompoundFileUnmount() == 1 && ok ? 1 : 0;
}

std::vector<uint8_t> KtDatabaseFile(BaDatabase* database) {
    if (!database || !BaDatabaseScramble(database, BA_DB_KEY_DESCRIPTION)) return {};
    return KtWritten([&](BaStream* s) { return BaChunkWrite(s, baCHUNKDATABASE, database, 0); });
}

int KtFileWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    // Items of size 1 make fwrite answer in bytes, so a short write shows. The fclose below is
    // checked too, as buffered bytes may fail only then.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

KtTableWriter::KtTableWriter(BaDatabase* database, const char* name) {
    // A null database or a failed creation leaves `ok` false, after which the other calls do
    // nothing; a caller can test `ok` once at the end.
    table = database ? BaDbTableCreate(database, name) : nullptr;
    ok = table != nullptr;
}

void KtTableWriter::Column(const char* name, int32_t type, int32_t count) {
    // The current column count is passed as the position, so the third column goes to 2.
    if (ok) ok = BaDbTableAddColumn(table, BaDbTableGetColumnCount(table), name, type, count, 0) == 1;
}

void KtTableWriter::Begin() {
    row = ok ? BaDbRowCreate(table) : nullptr;
    ok = ok && row;
}

void KtTableWriter::Integer(const char* name, int32_t value) {
    void* at = ok ? BaDbRowSetValue(row, BaDbTableFindColumn(table, name)) : nullptr;
    // A false `ok` stays false, because `at` is then null.
    ok = at != nullptr;
    if (at) std::memcpy(at, &value, 4);
}

void KtTableWriter::Real(const char* name, float value) {
    void* at = ok ? BaDbRowSetValue(row, BaDbTableFindColumn(table, name)) : nullptr;
    ok = at != nullptr;
    if (at) std::memcpy(at, &value, 4);
}

void KtTableWriter::Reals(const char* name, const float* values, int32_t count) {
    void* at = ok ? BaDbRowSetValue(row, BaDbTableFindColumn(table, name)) : nullptr;
    ok = at != nullptr;
    // The column must have room for `count` values: 3 reals copy 12 bytes.
    if (at) std::memcpy(at, values, size_t(count) * 4);
}

void KtTableWriter::Integers(const char* name, const int32_t* values, int32_t count) {
    void* at = ok ? BaDbRowSetValue(row, BaDbTableFindColumn(table, name)) : nullptr;
    ok = at != nullptr;
    if (at) std::memcpy(at, values, size_t(count) * 4);
}

void KtTableWriter::Text(const char* name, const char* value) {
    BaDbColumn* column = ok ? BaDbTableFindColumn(table, name) : nullptr;
    void* at = column ? BaDbRowSetValue(row, column) : nullptr;
    ok = at != nullptr;
    // The size includes the closing zero, so a column of 16 bytes keeps 15 characters.
    if (at) std::snprintf(static_cast<char*>(at), BaDbColumnGetSize(column), "%s", value);
}

void KtTableWriter::Commit() {
    if (ok) ok = BaDbRowCommit(row) == 1;
    // Cleared on failure as well; the next row needs its own Begin.
    row = nullptr;
}

std::vector<uint8_t> KtTexDictionaryFile(const char* name, BaImage* picture) {
    const KtTexture texture{name, nullptr, picture};
    return KtWritten([&](BaStream* s) { return KtTexDictionaryWrite(s, &texture, 1); });
}
