/*
 * Gives the storage tests temporary folders, repeatable contents, archives built and read back
 * through the storage API, and a way to run outside programs. The archive helpers report failure
 * by returning false instead of asserting, so the calling test decides what follows. The two tool
 * checks build on Run and turn its exit status into a reason to show.
 */
#include "host/storage/testing/storage_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace hs_testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kv_storage_XXXXXX";
    // mkdtemp replaces the X letters in place, so pattern holds the real name only once it has
    // succeeded. On failure path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A xorshift state runs from byte to byte, so byte i depends only on the seed and i. A short
// pattern is therefore the beginning of a longer one with the same seed.
Bytes Pattern(size_t size, uint32_t seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x >> 11);
    }
    return b;
}

bool MakeArchive(const std::string& path, int version, const std::vector<NamedBytes>& streams) {
    HsStorage* st = HsStorageCreate(path.c_str(), version);
    if (st == nullptr) return false;
    bool ok = true;
    for (const NamedBytes& s : streams) {
        HsStream* h = HsStreamCreate(st, s.name.c_str());
        if (h == nullptr) {
            ok = false;
            continue;
        }
        if (!s.bytes.empty() && HsStreamWrite(h, s.bytes.data(), s.bytes.size()) != s.bytes.size()) ok = false;
        HsStreamClose(h);
    }
    // The close stands before ok so that it runs even after a failed step; the other way round, &&
    // would skip it and leave the archive open.
    return HsStorageClose(st) == 1 && ok;
}

bool ReadStream(HsStorage* storage, const char* name, Bytes* out) {
    HsStream* h = HsStreamOpen(storage, name, HS_STREAM_READ);
    if (h == nullptr) return false;
    out->assign(static_cast<size_t>(HsStreamSize(h)), 0);
    size_t got = out->empty() ? 0 : HsStreamRead(h, out->data(), out->size());
    uint8_t extra;
    // One more read must give 0 bytes, so a stream that runs on past its reported size fails as
    // well as one that stops short.
    bool ok = got == out->size() && HsStreamRead(h, &extra, 1) == 0;
    HsStreamClose(h);
    return ok;
}

std::vector<HsElement> Elements(const HsStorage* storage) {
    std::vector<HsElement> all;
    for (int i = 0; i < HsStorageElementCount(storage); ++i) {
        HsElement e;
        if (HsStorageElementGet(storage, i, &e)) all.push_back(e);
    }
    return all;
}

int Run(const std::string& command, std::string* output) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    int status = pclose(p);
    if (output != nullptr) *output = text;
    // A command ended by a signal has no exit status, so it gives -1 like one that could not be
    // started.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string OlefileMissing() {
    if (access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
    if (Run(std::string(kPython) + " -c 'import olefile' 2>/dev/null") != 0) {
        return "the olefile module (python3-olefile) is not installed";
    }
    return "";
}

std::string GsfMissing() {
    if (Run("command -v gsf >/dev/null 2>&1") != 0) return "gsf (libgsf-bin) is not installed";
    return "";
}

}  // namespace hs_testing
