// A display device for the shell's tests: answers requests from settings,
// offers a list of drivers and records every request. While installed it is
// the engine's device provider, so BaDeviceOpen(0, ...) opens it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/device.h"

namespace kvtest {

struct FakeRequest {
    int32_t request;
    intptr_t c;
};

struct FakeDevice {
    // Answers.
    uint32_t openAnswer = 1;
    uint32_t startAnswer = 1;
    uint32_t flipAnswer = 1;
    uint32_t driverCountAnswer = 1;
    std::vector<std::string> drivers{"Software rasterizer"};
    int32_t driver = 0;
    // What the device saw.
    std::vector<FakeRequest> requests;

    int Count(int32_t request) const;
    // The c values of every request of that code, in order.
    std::vector<intptr_t> Values(int32_t request) const;
};

// Makes a fresh fake device the engine's provider and returns it.
FakeDevice& FakeDeviceInstall();
// No provider any more.
void FakeDeviceRemove();
FakeDevice& FakeDeviceGet();

}  // namespace kvtest
