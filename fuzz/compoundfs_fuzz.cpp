// The compound-file file system: the input is the archive mounted read
// only. Lists it with FindFirst / FindNext and reads every stream found
// through the table: as lines (into a buffer sized by a header byte), then
// as engine streams.
#include "engine/storage/compoundfs.h"
#include "fuzz/fuzz_common.h"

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
        for (int lines = 0; lines < 100000 && fs->ReadLine(h, line.data(), lineSize); ++lines) {
            if (strnlen(line.data(), lineSize) >= lineSize) __builtin_trap();
        }
        fs->EndOfFile(h);
        fs->Seek(h, baSEEKSTART, 0);
        char buffer[512];
        while (fs->Read(h, buffer, sizeof buffer) == sizeof buffer) {
        }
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
