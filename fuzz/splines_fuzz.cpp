// Splines and paths: the input's first byte picks a spln or a path chunk;
// the rest is its body, behind a length word that matches it (or, when
// bit 1 is set, the length word is the input's own next four bytes).
// It is read through a memory stream, a file and a stream inside a
// compound file; what is read is evaluated, written back and read again.
#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"

#include <cstring>
#include <vector>

namespace {

// Writes the object as its chunk and reads it back: both must succeed.
template <typename T>
void RoundTrip(uint32_t type, T* object, int (*destroy)(T*)) {
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!out) __builtin_trap();
    const int written = BaChunkWrite(out, type, object, 0);
    BaMemoryDescriptor bytes{nullptr, 0};
    BaStreamClose(out, &bytes);
    if (!written || bytes.size != BaChunkGetSize(type, object, 0)) __builtin_trap();
    BaStream* in = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &bytes);
    uint32_t readType = 0;
    T* again = nullptr;
    if (!in || !BaChunkReadType(in, &readType) || readType != type || !BaChunkRead(in, type, &again, 0) || !again)
        __builtin_trap();
    BaStreamClose(in, nullptr);
    // Written again, the chunk is the same bytes.
    BaStream* out2 = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    const int written2 = out2 && BaChunkWrite(out2, type, again, 0);
    BaMemoryDescriptor bytes2{nullptr, 0};
    BaStreamClose(out2, &bytes2);
    if (!written2 || bytes2.size != bytes.size || std::memcmp(bytes.buffer, bytes2.buffer, bytes.size) != 0)
        __builtin_trap();
    BaMemoryFree(bytes2.buffer);
    destroy(again);
    BaMemoryFree(bytes.buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint32_t type = mode & 1 ? baCHUNKPATH : baCHUNKSPLINE;
    std::vector<uint8_t> chunk(8 + size - 1);
    BaChunkSetU32(chunk.data(), 0, type);
    BaChunkSetU32(chunk.data(), 4, static_cast<uint32_t>(size - 1));
    if (size > 1) std::memcpy(chunk.data() + 8, data + 1, size - 1);
    if (mode & 2) chunk.erase(chunk.begin() + 4, chunk.begin() + 8);  // the input's own length word

    kvfuzz::WithEveryStream(chunk.data(), chunk.size(), [&](BaStream* s) {
        uint32_t readType = 0;
        if (!BaChunkReadType(s, &readType) || readType != type) __builtin_trap();
        BaVector point, direction;
        if (type == baCHUNKSPLINE) {
            BaSpline* spline = nullptr;
            if (BaChunkRead(s, type, &spline, 0)) {
                if (!spline) __builtin_trap();
                for (float u : {-1.5f, 0.0f, 0.3f, 1.0f, 2.7f})
                    BaSplineEvaluate(spline, mode & 4 ? baSPLINEEASED : baSPLINELINEAR, u, &point, &direction);
                RoundTrip<BaSpline>(type, spline, BaSplineDestroy);
                BaSplineDestroy(spline);
            } else if (spline) {
                __builtin_trap();
            }
        } else {
            BaPath* path = nullptr;
            if (BaChunkRead(s, type, &path, 0)) {
                if (!path) __builtin_trap();
                BaQuaternion q;
                BaMatrix m;
                for (float t : {-1.0e6f, 0.0f, 0.5f, 3.0f, 1.0e6f}) {
                    BaPathGetParameter(path, t, &q);
                    BaPathGetMatrix(path, t, &m);
                }
                RoundTrip<BaPath>(type, path, BaPathDestroy);
                BaPathDestroy(path);
            } else if (path) {
                __builtin_trap();
            }
        }
    });
    return 0;
}
