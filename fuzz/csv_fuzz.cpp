// Table database, CSV: the input's first byte picks the reader's flags,
// the column filter and whether the database already holds a table "t"
// (an integer key, a string and a character array); the rest is the text.
// The text is read through a memory stream, a file and a stream inside a
// compound file, which must give the same table. Every table read is then
// written as CSV and read back, which must give the same text from the
// second save on.
#include "engine/database/database_csv.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

#include <string>

namespace {

// Appends a column; aborts the run when the table refuses it.
void Column(BaDbTable* t, const char* name, int32_t type, int32_t count, uint32_t flags) {
    if (!BaDbTableAddColumn(t, BaDbTableGetColumnCount(t), name, type, count, flags)) std::abort();
}

void AddTable(BaDatabase* db) {
    BaDbTable* t = BaDbTableCreate(db, "t");
    if (!t) return;
    Column(t, "a", BA_DB_INTEGER, 1, BA_DB_KEY);
    Column(t, "b", BA_DB_STRING, 1, 0);
    Column(t, "c", BA_DB_CHARARRAY, 16, 0);
}

// The table as CSV; false when the writer refuses it.
bool Write(const BaDatabase* db, const char* table, std::string* text) {
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!out) __builtin_trap();
    const int written = BaDatabaseWriteCsv(out, db, nullptr, 0, table);
    BaMemoryDescriptor bytes{nullptr, 0};
    BaStreamClose(out, &bytes);
    if (written) text->assign(static_cast<const char*>(bytes.buffer), bytes.size);
    BaMemoryFree(bytes.buffer);
    return written != 0;
}

// A new database holding the text's table; the reader must take the text.
BaDatabase* Read(const std::string& text) {
    BaDatabase* db = BaDatabaseCreate("again");
    BaMemoryDescriptor bytes{const_cast<char*>(text.data()), uint32_t(text.size())};
    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &bytes);
    if (!db || !in || !BaDatabaseReadCsv(in, db, nullptr, 0, 0)) __builtin_trap();
    BaStreamClose(in, nullptr);
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    static const char* const filter[] = {"a", "b", "c", "x", nullptr};
    const uint32_t flags = mode & 2 ? BA_DB_CSV_EXISTING_ONLY : 0;
    // Through a file and an archive stream the reader must take the same
    // tables as from memory; the memory one goes on to the round trip.
    std::string tables[2];
    int kind = 0;
    for (kvfuzz::StreamKind other : {kvfuzz::kFileStream, kvfuzz::kArchiveStream}) {
        BaDatabase* copy = BaDatabaseCreate("copy");
        if (!copy) __builtin_trap();
        if (mode & 1) AddTable(copy);
        kvfuzz::WithStream(other, data + 1, size - 1, [&](BaStream* s) {
            BaDatabaseReadCsv(s, copy, mode & 4 ? filter : nullptr, mode & 4 ? 5 : 0, flags);
        });
        if (BaDbTable* t = BaDatabaseGetFirstTable(copy)) Write(copy, BaDbTableGetName(t), &tables[kind]);
        BaDatabaseDestroy(copy);
        ++kind;
    }
    BaDatabase* db = BaDatabaseCreate("fuzz");
    if (!db) __builtin_trap();
    if (mode & 1) AddTable(db);
    kvfuzz::WithStream(kvfuzz::kMemoryStream, data + 1, size - 1, [&](BaStream* s) {
        BaDatabaseReadCsv(s, db, mode & 4 ? filter : nullptr, mode & 4 ? 5 : 0, flags);
    });
    std::string fromMemory;
    if (BaDbTable* t = BaDatabaseGetFirstTable(db)) Write(db, BaDbTableGetName(t), &fromMemory);
    if (tables[0] != fromMemory || tables[1] != fromMemory) __builtin_trap();

    for (BaDbTable* t = BaDatabaseGetFirstTable(db); t; t = BaDatabaseGetNextTable(db, t)) {
        std::string first;
        if (!Write(db, BaDbTableGetName(t), &first)) continue;
        // Read back, the text must be taken. A first load makes every absent
        // number and character array a present zero or empty text, so from
        // the second save on the text stays the same.
        BaDatabase* second = Read(first);
        std::string secondText, thirdText;
        if (!Write(second, BaDbTableGetName(t), &secondText)) __builtin_trap();
        if (secondText.size() < 65536) {
            BaDatabase* third = Read(secondText);
            if (!Write(third, BaDbTableGetName(t), &thirdText) || thirdText != secondText) __builtin_trap();
            BaDatabaseDestroy(third);
        }
        BaDatabaseDestroy(second);
    }
    BaDatabaseDestroy(db);
    return 0;
}
