// Shared by the libFuzzer harnesses: the engine started once per process,
// memory streams over the input, and a scratch file for the readers that
// only take a path.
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
#include "engine/streams/streams.h"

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

}  // namespace kvfuzz
