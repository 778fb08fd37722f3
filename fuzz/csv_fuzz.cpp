// Table database, CSV: the input's first byte picks the reader's flags,
// the column filter and whether the database already holds a table "t"
// (an integer key, a string and a character array); the rest is the text.
// Every table read is then written as CSV and that text read back into a
// new database, which must take it.
#include "engine/database/database_csv.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    BaStream* stream = kvfuzz::OpenMemory(data + 1, size - 1);
    if (!stream) return 0;
    BaDatabase* db = BaDatabaseCreate("fuzz");
    if (!db) __builtin_trap();
    if (mode & 1) AddTable(db);
    static const char* const filter[] = {"a", "b", "c", "x", nullptr};
    const uint32_t flags = mode & 2 ? BA_DB_CSV_EXISTING_ONLY : 0;
    BaDatabaseReadCsv(stream, db, mode & 4 ? filter : nullptr, mode & 4 ? 5 : 0, flags);
    BaStreamClose(stream, nullptr);

    for (BaDbTable* t = BaDatabaseGetFirstTable(db); t; t = BaDatabaseGetNextTable(db, t)) {
        BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
        if (!out) __builtin_trap();
        const int written = BaDatabaseWriteCsv(out, db, nullptr, 0, BaDbTableGetName(t));
        BaMemoryDescriptor text{nullptr, 0};
        BaStreamClose(out, &text);
        if (written) {
            BaDatabase* again = BaDatabaseCreate("again");
            BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &text);
            if (!again || !in || !BaDatabaseReadCsv(in, again, nullptr, 0, 0)) __builtin_trap();
            BaStreamClose(in, nullptr);
            BaDatabaseDestroy(again);
        }
        BaMemoryFree(text.buffer);
    }
    BaDatabaseDestroy(db);
    return 0;
}
