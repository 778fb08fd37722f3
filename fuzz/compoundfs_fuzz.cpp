// The compound-file file system: the input is the archive mounted read
// only. Lists it with FindFirst / FindNext and reads every stream found
// through the table: as lines (into a buffer sized by a header byte), then
// as engine streams.
#include "engine/storage/compoundfs.h"
#include "fuzz/fuzz_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    const std::string& path = kvfuzz::WriteScratch(data, size, ".cfb");
    if (!BaCompoundFileMount(path.c_str(), baCOMPOUNDFILEREAD)) return 0;
    BaFileSystem* fs = BaFileSystemGet();
    // The line buffer's size from the header's class id (which nothing
    // checks), so the fuzzer can vary it without breaking the archive.
    const uint32_t lineSize = 1 + data[8] % 64;

    std::vector<std::string> names;
    BaFileFind find;
    if (fs->FindFirst(fs, &find, "*.*")) {
        do {
            if (find.name[sizeof find.name - 1] != '\0') __builtin_trap();
            if (find.kind == baFINDFILE) names.emplace_back(find.name);
        } while (fs->FindNext(&find) && names.size() < 64);
    }
    fs->FindClose(&find);
    fs->FindClose(&find);

    std::vector<char> line(lineSize);
    for (const std::string& name : names) {
        BaFileHandle h = fs->Open(fs, name.c_str(), baFILEREAD, baFILETEXT);
        if (!h) continue;
        std::string bytes;
        char buffer[512];
        for (uint32_t n; (n = fs->Read(h, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        if (fs->EndOfFile(h) != 1) __builtin_trap();

        // The lines as the text holds them: up to a byte 26, split at every
        // run of CR and LF, empty ones dropped, each in pieces of at most
        // lineSize - 1 characters (a buffer of 1 reads nothing).
        std::vector<std::string> expected;
        const std::string text = bytes.substr(0, bytes.find('\x1a'));
        for (size_t at = 0; lineSize > 1 && at < text.size();) {
            const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
            for (size_t p = at; p < end; p += lineSize - 1)
                expected.push_back(text.substr(p, std::min<size_t>(lineSize - 1, end - p)));
            at = end + 1;
        }
        if (!fs->Seek(h, baSEEKSTART, 0)) __builtin_trap();
        size_t count = 0;
        for (; count <= expected.size() && fs->ReadLine(h, line.data(), lineSize); ++count) {
            if (strnlen(line.data(), lineSize) >= lineSize) __builtin_trap();
            // A zero byte inside a line ends what the caller sees of it.
            if (count == expected.size() || std::string(line.data()) != expected[count].c_str()) __builtin_trap();
        }
        if (count != expected.size() || fs->ReadLine(h, line.data(), lineSize)) __builtin_trap();
        fs->Close(h);

        if (BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name.c_str())) {
            BaStreamSkip(s, 7);
            while (BaStreamRead(s, buffer, 100)) {
            }
            BaStreamClose(s, nullptr);
        }
    }
    if (!BaCompoundFileUnmount()) __builtin_trap();
    return 0;
}
