// Table database, datb body: the input is a body read from a memory stream
// with its own size as the length; it is also read through a file and a
// stream inside a compound file, with its own size and with the largest
// length word a chunk may claim (refused: the stream does not hold it). A
// database read is scrambled and
// unscrambled, then written back and read again twice: what the reader
// accepts the writer must write, and as each load turns the order of the
// tables round, the second save must give the first one's bytes.
#include "engine/database/database_file.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Save(const BaDatabase* db) {
    const uint32_t bodySize = BaDatabaseGetBodySize(db);
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (bodySize == 0 || !out) __builtin_trap();
    const int written = BaDatabaseWrite(db, out);
    BaMemoryDescriptor body{nullptr, 0};
    BaStreamClose(out, &body);
    if (!written || body.size != bodySize) __builtin_trap();
    const auto* p = static_cast<const uint8_t*>(body.buffer);
    std::vector<uint8_t> bytes(p, p + body.size);
    BaMemoryFree(body.buffer);
    return bytes;
}

BaDatabase* Load(const uint8_t* data, size_t size) {
    BaStream* in = kvfuzz::OpenMemory(data, size);
    if (!in) __builtin_trap();
    BaDatabase* db = BaDatabaseRead(in, static_cast<uint32_t>(size), 0);
    BaStreamClose(in, nullptr);
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    kvfuzz::WithEveryStream(data, size, [&](BaStream* in) {
        if (size < UINT32_MAX && BaDatabaseRead(in, UINT32_MAX, 0)) __builtin_trap();
    });
    for (kvfuzz::StreamKind kind : {kvfuzz::kFileStream, kvfuzz::kArchiveStream})
        kvfuzz::WithStream(kind, data, size,
                           [&](BaStream* in) { BaDatabaseDestroy(BaDatabaseRead(in, static_cast<uint32_t>(size), 0)); });
    BaDatabase* db = Load(data, size);
    if (!db) return 0;
    BaDatabaseScramble(db, BA_DB_KEY_DESCRIPTION);
    BaDatabaseUnscramble(db, BA_DB_KEY_DESCRIPTION);

    const std::vector<uint8_t> first = Save(db);
    BaDatabaseDestroy(db);
    BaDatabase* turned = Load(first.data(), first.size());
    if (!turned) __builtin_trap();
    const std::vector<uint8_t> second = Save(turned);
    BaDatabaseDestroy(turned);
    BaDatabase* back = Load(second.data(), second.size());
    if (!back) __builtin_trap();
    if (Save(back) != first) __builtin_trap();
    BaDatabaseDestroy(back);
    return 0;
}
