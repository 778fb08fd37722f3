// Intro animations: the first byte sets the decoder's row stride (0: the
// frame width, else that many bytes), the rest is a ".PAT" file played
// through the stream to its end (every record read, skipped or decoded
// within the chunk and frame buffers; ASan watches them), then decoded once
// more as a single frame record of its own length.
#include "fuzz/fuzz_common.h"
#include "frontend/intro/intro.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The application's settings the stream module reads: none here.
const char* ZrGetDataPath() { return ""; }
int ZrFileErrorReportGet() { return 0; }
void ZrFileErrorReportSet(int) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    if (size < 1) return 0;
    const int32_t stride = data[0] == 0 ? -1 : int32_t(data[0]) * 4;
    ++data;
    --size;

    const std::string& path = kvfuzz::WriteScratch(data, size, ".PAT");
    const size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash), name = path.substr(slash + 1, path.size() - slash - 5);
    _kvPatStreamsReset();
    KvPatSetStride(stride);
    if (!_kvPatBuffersCreate()) std::abort();
    _kvPatSetFolder(folder.c_str());
    KvPatStream* stream = _kvPatStreamGet();
    if (!_kvPatStreamOpen(stream, name.c_str())) __builtin_trap();
    // Every call reads at least a length word or stops the stream.
    int32_t calls = 0;
    while (_kvPatStreamNextFrame(stream))
        if (++calls > int32_t(size)) __builtin_trap();
    if (_kvPatStreamGetState(stream) != 0 || stream->file) __builtin_trap();
    _kvPatStreamsCloseFiles();

    // The input as one record, its length word in front.
    std::vector<uint8_t> record(4 + size);
    const uint32_t length = uint32_t(size);
    std::memcpy(record.data(), &length, 4);
    if (size) std::memcpy(record.data() + 4, data, size);
    std::vector<uint8_t> frame(kvPATBUFFERSIZE / 4);
    const int32_t blocks = KvPatDecodeFrame(record.data(), frame.data(), frame.size());
    if (size >= 2 && blocks > int32_t(data[0]) * int32_t(data[1])) __builtin_trap();
    _kvPatBuffersDestroy();
    _kvPatStreamsReset();
    return 0;
}
