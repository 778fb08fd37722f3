// Chunk layer: the input is a chunk file read through a memory stream, a
// file and a stream inside a compound file. The first byte's top bit picks
// the way: find a chunk of one type (then read it), or read chunk after
// chunk with the engine's handlers (strt, stng, matx, mark, datb, spln,
// path), skipping those no handler takes.
#include "engine/chunks/chunks.h"
#include "engine/database/database_file.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

namespace {

const uint32_t kTypes[] = {baCHUNKSTRUCT, baCHUNKSTRING, baCHUNKMATRIX, baCHUNKMARK,
                           baCHUNKDATABASE, baCHUNKSPLINE, baCHUNKPATH};

// Reads the chunk whose type word was just read, with an object of its
// kind, and releases what was made.
int ReadOne(BaStream* s, uint32_t type, uint8_t variant) {
    switch (type) {
        case baCHUNKSTRUCT: {
            uint8_t record[64];
            return BaChunkRead(s, type, record, variant % (sizeof record + 1));
        }
        case baCHUNKSTRING: {
            char* text = nullptr;
            int ok = BaChunkRead(s, type, &text, 0);
            if (text && !ok) __builtin_trap();  // a failed read keeps nothing
            if (text) (void)strlen(text);
            BaMemoryFree(text);
            return ok;
        }
        case baCHUNKMATRIX: {
            if (variant & 1) {
                BaMatrix m;
                return BaChunkRead(s, type, &m, 1);
            }
            BaMatrix* m = nullptr;
            int ok = BaChunkRead(s, type, &m, 0);
            if (m) BaMatrixDestroy(m);
            return ok;
        }
        case baCHUNKDATABASE: {
            BaDatabase* db = nullptr;
            int ok = BaChunkRead(s, type, &db, 0);
            if (db) BaDatabaseDestroy(db);
            return ok;
        }
        case baCHUNKSPLINE: {
            BaSpline* spline = nullptr;
            int ok = BaChunkRead(s, type, &spline, 0);
            if (spline) BaSplineDestroy(spline);
            return ok;
        }
        case baCHUNKPATH: {
            BaPath* path = nullptr;
            int ok = BaChunkRead(s, type, &path, 0);
            if (path) BaPathDestroy(path);
            return ok;
        }
        default:
            return BaChunkRead(s, type, nullptr, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    kvfuzz::WithEveryStream(data + 1, size - 1, [&](BaStream* s) {
        if (mode & 0x80) {
            const uint32_t type = kTypes[(mode & 0x3F) % (sizeof kTypes / sizeof kTypes[0])];
            if (BaChunkFind(s, type)) ReadOne(s, type, mode);
        } else {
            uint32_t type;
            for (int i = 0; i < 10000 && BaChunkReadType(s, &type); ++i) {
                if (!ReadOne(s, type, mode) && !BaChunkSkipBody(s)) break;
            }
        }
    });
    return 0;
}
