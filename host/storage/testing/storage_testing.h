// Helpers for the compound-file tests: temporary folders, whole files,
// repeatable stream bytes, and running the outside tools.
#pragma once

#include "host/storage/storage.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hs_testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string path_;
};

Bytes ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const Bytes& bytes);

// size bytes that differ for every seed.
Bytes Pattern(size_t size, uint32_t seed);

struct NamedBytes {
    std::string name;  // Windows-1252
    Bytes bytes;
};

// A new archive holding the given top-level streams. True when every step
// succeeded.
bool MakeArchive(const std::string& path, int version, const std::vector<NamedBytes>& streams);

// The whole of a top-level stream; false when it cannot be opened or read.
bool ReadStream(HsStorage* storage, const char* name, Bytes* out);

// Every top-level element.
std::vector<HsElement> Elements(const HsStorage* storage);

// Runs a shell command; returns its exit status (-1 when it could not be
// run) and what it printed on standard output.
int Run(const std::string& command, std::string* output = nullptr);

// The system's Python with Debian's olefile module, and libgsf's command
// line tool. Each gives an empty string when available, else why not.
std::string OlefileMissing();
std::string GsfMissing();
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace hs_testing
