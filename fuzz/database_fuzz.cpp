// Table database, datb body: the input is a body read from a memory stream
// with its own size as the length. A database read is scrambled and
// unscrambled, written back and read again: what the reader accepts the
// writer must be able to write, and that must read back to the same size.
#include "engine/database/database_file.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    BaStream* stream = kvfuzz::OpenMemory(data, size);
    if (!stream) return 0;
    BaDatabase* db = BaDatabaseRead(stream, static_cast<uint32_t>(size), 0);
    BaStreamClose(stream, nullptr);
    if (!db) return 0;

    BaDatabaseScramble(db, BA_DB_KEY_DESCRIPTION);
    BaDatabaseUnscramble(db, BA_DB_KEY_DESCRIPTION);

    const uint32_t bodySize = BaDatabaseGetBodySize(db);
    if (bodySize == 0) __builtin_trap();
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!out) __builtin_trap();
    const int written = BaDatabaseWrite(db, out);
    BaMemoryDescriptor body{nullptr, 0};
    BaStreamClose(out, &body);
    if (!written || body.size != bodySize) __builtin_trap();

    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &body);
    BaDatabase* again = in ? BaDatabaseRead(in, body.size, 0) : nullptr;
    BaStreamClose(in, nullptr);
    if (!again || BaDatabaseGetBodySize(again) != bodySize) __builtin_trap();
    BaDatabaseDestroy(again);
    BaMemoryFree(body.buffer);
    BaDatabaseDestroy(db);
    return 0;
}
