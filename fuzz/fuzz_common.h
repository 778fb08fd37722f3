// Shared by the libFuzzer harnesses: the engine started once per process,
// memory streams over the input, a scratch file for the readers that only
// take a path, and the input read through each kind of stream the game
// reads with (a memory block, a file, a stream inside a mounted compound
// file).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/engine.h"
#include "engine/splines/splines.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "host/storage/storage.h"

namespace kvfuzz {

// Starts the engine (and the spline and path handlers) on first use.
inline void StartEngine() {
    static bool started = false;
    if (started) return;
    if (!BaEngineStart() || !BaSplineOpen() || !BaPathOpen()) {
        std::fprintf(stderr, "fuzz: the engine did not start\n");
        std::abort();
    }
    started = true;
}

// A read stream over the input bytes (never written through).
inline BaStream* OpenMemory(const uint8_t* data, size_t size) {
    BaMemoryDescriptor d{const_cast<uint8_t*>(data), static_cast<uint32_t>(size)};
    return BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
}

// A file of this process in FUZZ_TMPDIR (or /tmp) holding the input. The
// same path every time, so the harness's own files never pile up.
inline const std::string& WriteScratch(const uint8_t* data, size_t size, const char* suffix) {
    static std::string path;
    if (path.empty()) {
        const char* dir = std::getenv("FUZZ_TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/kvfuzz-" + std::to_string(getpid()) + suffix;
        std::atexit([] { unlink(path.c_str()); });
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

// The kinds of stream a reader is fed through.
enum StreamKind { kMemoryStream, kFileStream, kArchiveStream };
constexpr StreamKind kStreamKinds[] = {kMemoryStream, kFileStream, kArchiveStream};

// A compound file in the scratch folder holding the input as its stream
// "input", mounted; false when the archive can't be made or mounted.
inline bool MountScratchArchive(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty()) {
        const char* dir = std::getenv("FUZZ_TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/kvfuzz-" + std::to_string(getpid()) + ".rem";
        std::atexit([] { unlink(path.c_str()); });
    }
    unlink(path.c_str());
    HsStorage* st = HsStorageCreate(path.c_str(), 3);
    if (!st) return false;
    HsStream* s = HsStreamCreate(st, "input");
    bool ok = s && (size == 0 || HsStreamWrite(s, data, size) == size);
    if (s) HsStreamClose(s);
    ok = HsStorageClose(st) == 1 && ok;
    return ok && BaCompoundFileMount(path.c_str(), baCOMPOUNDFILEREAD) == 1;
}

// Hands read(stream) a read stream of the kind over the input, then closes
// it (and unmounts the archive). Not being able to set the stream up is a
// fault of the harness.
template <typename Read>
void WithStream(StreamKind kind, const uint8_t* data, size_t size, Read read) {
    BaStream* s = nullptr;
    switch (kind) {
        case kMemoryStream:
            s = OpenMemory(data, size);
            break;
        case kFileStream:
            s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, WriteScratch(data, size, ".input").c_str());
            break;
        case kArchiveStream:
            if (!MountScratchArchive(data, size)) std::abort();
            s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "input");
            break;
    }
    if (!s) std::abort();
    read(s);
    BaStreamClose(s, nullptr);
    if (kind == kArchiveStream) BaCompoundFileUnmount();
}

// The same through every kind in turn.
template <typename Read>
void WithEveryStream(const uint8_t* data, size_t size, Read read) {
    for (StreamKind kind : kStreamKinds) WithStream(kind, data, size, read);
}

}  // namespace kvfuzz
