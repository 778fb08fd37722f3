// Compound files: the input is an archive on disk. Opens it read-only and
// reads every top-level stream whole; then, when the first byte asks, opens
// it read-write, adds a stream and commits, which copies every stream of
// the damaged file into a new one.
#include "fuzz/fuzz_common.h"
#include "host/storage/storage.h"

#include <strings.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Contents = std::map<std::string, std::vector<uint8_t>>;

// Reads every top-level stream whole; the bytes by name when asked.
void ReadAll(HsStorage* st, Contents* contents = nullptr) {
    std::vector<uint8_t> buffer(4096);
    int count = HsStorageElementCount(st);
    for (int i = 0; i < count; ++i) {
        HsElement e;
        if (!HsStorageElementGet(st, i, &e) || e.kind != HS_ELEMENT_STREAM) continue;
        HsStream* s = HsStreamOpen(st, e.name, HS_STREAM_READ);
        if (s == nullptr) continue;
        uint64_t total = 0;
        size_t n;
        std::vector<uint8_t> bytes;
        while ((n = HsStreamRead(s, buffer.data(), buffer.size())) > 0) {
            total += n;
            if (contents) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        }
        if (contents) (*contents)[e.name] = bytes;
        if (total != HsStreamSize(s)) __builtin_trap();
        HsStreamClose(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = kvfuzz::WriteScratch(data, size, ".cfb");
    if (HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ)) {
        ReadAll(st);
        HsStorageDiscard(st);
    } else {
        return 0;
    }
    // Read-write on about one input in eight (the commit is slower).
    if (size > 0 && (data[size - 1] & 7) == 0) {
        if (HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE)) {
            Contents before;
            ReadAll(st, &before);
            if (HsStream* s = HsStreamCreate(st, "Added")) {
                HsStreamWrite(s, "abc", 3);
                HsStreamClose(s);
            }
            int committed = HsStorageClose(st);
            if (committed) {
                // What we wrote must read back.
                HsStorage* again = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
                if (again == nullptr) __builtin_trap();
                Contents after;
                ReadAll(again, &after);
                HsStorageDiscard(again);
                // Every stream as it was, and the one added.
                for (auto it = before.begin(); it != before.end();)
                    it = strcasecmp(it->first.c_str(), "added") == 0 ? before.erase(it) : std::next(it);
                before["Added"] = {'a', 'b', 'c'};
                for (const auto& [name, bytes] : before) {
                    auto found = after.find(name);
                    if (found == after.end() || found->second != bytes) __builtin_trap();
                }
            }
        }
    }
    return 0;
}
