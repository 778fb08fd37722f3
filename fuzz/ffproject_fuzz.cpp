// Force-feedback projects: the input is a project file. What reads must
// write back to the same bytes, turn into SDL effects at any gain, and read
// the same from a file as from memory.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "host/input/ffproject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HwForceProject* project = HwForceProjectParse(data, size, nullptr);
    const std::string& path = kvfuzz::WriteScratch(data, size, ".ifr");
    HwForceProject* fromFile = HwForceProjectLoad(path.c_str(), nullptr);
    if ((project == nullptr) != (fromFile == nullptr)) __builtin_trap();
    HwForceProjectRelease(fromFile);
    if (!project) return 0;

    const int32_t count = HwForceProjectCount(project);
    std::vector<HwForceProjectEntry> entries;
    for (int32_t i = 0; i < count; ++i) {
        const HwForceProjectEntry* e = HwForceProjectEntryAt(project, i);
        if (!e) __builtin_trap();
        entries.push_back(*e);
        for (int32_t gain : {0, 1, 5000, 10000}) {
            SDL_HapticEffect sdl;
            HwForceEffectToSdl(&e->desc, gain, &sdl);
        }
        // Found by its own name (without a device nothing is made).
        int32_t made = -1;
        if (HwForceProjectCreateEffect(project, e->name, &made) || made != 0) __builtin_trap();
    }
    std::vector<uint8_t> again;
    if (!HwForceProjectEncode(entries.data(), count, &again)) __builtin_trap();
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
    HwForceProjectRelease(project);
    return 0;
}
