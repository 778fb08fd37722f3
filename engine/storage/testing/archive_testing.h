// Helpers for tests over mounted archives: making archives with given
// streams, reading them back, and running the outside tools.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/storage/storage.h"

namespace cf_testing {

struct NamedText {
    std::string name;  // Windows-1252
    std::string bytes;
};

// size bytes that differ for every seed.
inline std::string Pattern(size_t size, uint32_t seed) {
    std::string b(size, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x >> 11);
    }
    return b;
}

// A new archive at path holding the streams. True when every step worked.
inline bool MakeArchive(const std::string& path, const std::vector<NamedText>& streams, int version = 3) {
    HsStorage* st = HsStorageCreate(path.c_str(), version);
    if (!st) return false;
    bool ok = true;
    for (const NamedText& s : streams) {
        HsStream* h = HsStreamCreate(st, s.name.c_str());
        if (!h) {
            ok = false;
            continue;
        }
        if (!s.bytes.empty() && HsStreamWrite(h, s.bytes.data(), s.bytes.size()) != s.bytes.size()) ok = false;
        HsStreamClose(h);
    }
    return HsStorageClose(st) == 1 && ok;
}

// The streams of an archive as the archive code reads them: name -> bytes.
// Empty when the archive does not open.
inline std::vector<NamedText> ArchiveStreams(const std::string& path) {
    std::vector<NamedText> all;
    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    if (!st) return all;
    for (int i = 0; i < HsStorageElementCount(st); ++i) {
        HsElement e;
        if (!HsStorageElementGet(st, i, &e) || e.kind != HS_ELEMENT_STREAM) continue;
        HsStream* h = HsStreamOpen(st, e.name, HS_STREAM_READ);
        if (!h) continue;
        std::string bytes(size_t(HsStreamSize(h)), '\0');
        if (!bytes.empty()) bytes.resize(HsStreamRead(h, bytes.data(), bytes.size()));
        HsStreamClose(h);
        all.push_back({e.name, bytes});
    }
    HsStorageDiscard(st);
    return all;
}

inline std::string ReadHostFile(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

inline bool WriteHostFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Runs a shell command: its exit status (-1 when it could not run) and what
// it printed on standard output.
inline int Run(const std::string& command, std::string* output = nullptr) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    const int status = pclose(p);
    if (output) *output = text;
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The system's Python, which sees Debian's olefile module.
constexpr const char* kPython = "/usr/bin/python3";

// Each gives an empty string when the tool is there, else why not.
inline std::string OlefileMissing() {
    if (access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
    if (Run(std::string(kPython) + " -c 'import olefile' 2>/dev/null") != 0)
        return "the olefile module (python3-olefile) is not installed";
    return "";
}

inline std::string GsfMissing() {
    if (Run("command -v gsf >/dev/null 2>&1") != 0) return "gsf (libgsf-bin) is not installed";
    return "";
}

}  // namespace cf_testing
