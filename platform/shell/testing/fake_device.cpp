/*
 * Plays a display device through one request function that answers from the settings in gFake.
 * FakeDeviceInstall resets both globals and sets the provider; the engine then gets gBlock, and
 * requests sent through its Request pointer land here. Tests change gFake between requests and
 * read the recorded list back through Count and Values.
 */
#include "platform/shell/testing/fake_device.h"

#include <algorithm>
#include <cstring>

namespace kvtest {
namespace {

FakeDevice gFake;
BaDevice gBlock{};

uint32_t Request(int32_t request, void* a, void*, intptr_t c) {
    // Recorded before the answer, so refused and unknown requests count too.
    gFake.requests.push_back(FakeRequest{request, c});
    switch (request) {
        case baDEVICEREGISTER:
            if (a) *static_cast<BaDevice*>(a) = gBlock;
            return 1;
        case baDEVICEOPEN: return gFake.openAnswer;
        case baDEVICECLOSE: return 1;
        case baDEVICESTART: return gFake.startAnswer;
        case baDEVICESTOP: return 1;
        case baDEVICEGETFUNCTIONS: return 1;
        case baDEVICEGETDRIVERCOUNT:
            if (!gFake.driverCountAnswer) return 0;
            *static_cast<int32_t*>(a) = static_cast<int32_t>(gFake.drivers.size());
            return 1;
        case baDEVICEGETDRIVERINFO: {
            if (c < 0 || static_cast<size_t>(c) >= gFake.drivers.size()) return 0;
            char* text = static_cast<char*>(a);
            const std::string& name = gFake.drivers[c];
            // Cuts the name so the ending zero still fits the baDEVICEDRIVERINFOSIZE bytes the
            // caller must provide.
            const size_t length = std::min<size_t>(name.size(), baDEVICEDRIVERINFOSIZE - 1);
            std::memcpy(text, name.data(), length);
            text[length] = '\0';
            return 1;
        }
        case baDEVICEGETDRIVER:
            *static_cast<int32_t*>(a) = gFake.driver;
            return 1;
        case baDEVICESETDRIVER:
            // An index outside the list is refused and the driver stays as it was.
            if (c < 0 || static_cast<size_t>(c) >= gFake.drivers.size()) return 0;
            gFake.driver = static_cast<int32_t>(c);
            return 1;
        case baDEVICEFLIP: return gFake.flipAnswer;
        case baDEVICEFOCUS: return 1;
        default: return 0;
    }
}

BaDevice* Provider() {
    return &gBlock;
}

}  // namespace

int FakeDevice::Count(int32_t request) const {
    int count = 0;
    for (const FakeRequest& r : requests) count += r.request == request;
    return count;
}

std::vector<intptr_t> FakeDevice::Values(int32_t request) const {
    std::vector<intptr_t> values;
    for (const FakeRequest& r : requests)
        if (r.request == request) values.push_back(r.c);
    return values;
}

FakeDevice& FakeDeviceInstall() {
    // The one global is reused, so references from an earlier install now see the fresh settings
    // and an empty request list.
    gFake = FakeDevice{};
    gBlock = BaDevice{};
    gBlock.kind = 7;
    gBlock.gamma = 1.0f;
    gBlock.Request = Request;
    BaDeviceSetProvider(Provider);
    return gFake;
}

void FakeDeviceRemove() {
    BaDeviceSetProvider(nullptr);
}

FakeDevice& FakeDeviceGet() {
    return gFake;
}

}  // namespace kvtest
