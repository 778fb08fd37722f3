// Force-feedback project files: reading, checking and writing.
#include "host/input/ffproject.h"

#include <cstdio>
#include <cstring>

// Turns project bytes into a list of checked effect entries and back, with the same checks in both
// directions. Loading reads a file and hands its bytes to the parser, which builds a project only
// after each record and then the names as a set have passed. Encoding runs those checks on a
// tidied copy before it writes. The project keeps the device pointer but does not release it, and
// effects are made on that device from the entry found by name.
struct HwForceProject {
    HwInputDevice* device;
    std::vector<HwForceProjectEntry> entries;
};

namespace {

// Built from single bytes, so host byte order and alignment do not matter: 2C 01 00 00 gives
// 0x12C, or 300. Each byte is widened first, because shifting a plain int by 24 could reach the
// sign bit.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// A name that fills all 32 bytes has no terminator and is refused, which is what lets NamesUnique
// use strcmp.
bool NameValid(const char* name) {
    const size_t length = strnlen(name, hwFORCEPROJECTNAMESIZE);
    if (length == 0 || length >= hwFORCEPROJECTNAMESIZE) return false;
    for (size_t i = 0; i < length; ++i)
        if (name[i] < 0x20 || name[i] > 0x7E) return false;
    // The padding must be zero as well, so a name has just one stored form.
    for (size_t i = length; i < hwFORCEPROJECTNAMESIZE; ++i)
        if (name[i] != 0) return false;
    return true;
}

bool EntryValid(const HwForceProjectEntry& e) {
    const HwForceEffectDesc& d = e.desc;
    if (!NameValid(e.name)) return false;
    // The endless value lies above the normal limit and needs its own exception.
    if (d.duration == 0 || (d.duration > 0x7FFFFFFFu && d.duration != hwFORCEENDLESS)) return false;
    if (d.attack > 0xFFFF || d.fade > 0xFFFF) return false;
    if (!InRange(d.directionX, -hwFORCEMAX, hwFORCEMAX) || !InRange(d.directionY, -hwFORCEMAX, hwFORCEMAX))
        return false;
    switch (d.kind) {
        case hwFORCECONSTANT:
            return d.wave == hwFORCEWAVENONE && d.period == 0 && InRange(d.level, -hwFORCEMAX, hwFORCEMAX);
        case hwFORCEPERIODIC:
            // The range test works because the waves from sine to saw-tooth down are numbered 1 to
            // 4 without a gap.
            return InRange(d.wave, hwFORCESINE, hwFORCESAWTOOTHDOWN) && d.period >= 1000 &&
                   d.period <= 65535000u && InRange(d.level, 0, hwFORCEMAX);
        case hwFORCEDAMPER:
            return d.wave == hwFORCEWAVENONE && d.period == 0 && InRange(d.level, 0, hwFORCEMAX);
        default:
            return false;
    }
}

// Needs names that have passed EntryValid. Comparing all pairs stays cheap: 32 entries give 496
// comparisons.
bool NamesUnique(const std::vector<HwForceProjectEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j)
            if (std::strcmp(entries[i].name, entries[j].name) == 0) return false;
    return true;
}

}  // namespace

HwForceProject* HwForceProjectParse(const uint8_t* data, size_t size, HwInputDevice* device) {
    if (!data || size < hwFORCEPROJECTHEADER || size > hwFORCEPROJECTMAXSIZE) return nullptr;
    if (std::memcmp(data, hwFORCEPROJECTMAGIC, 4) != 0 || U32(data + 4) != hwFORCEPROJECTVERSION) return nullptr;
    const uint32_t count = U32(data + 8);
    // The count is bounded before it sizes the list. The exact size, 12 + 2 * 68 = 148 bytes for
    // two effects, keeps the reads below inside the data.
    if (count == 0 || count > hwFORCEPROJECTMAXEFFECTS ||
        size != hwFORCEPROJECTHEADER + size_t(count) * hwFORCEPROJECTRECORD)
        return nullptr;
    std::vector<HwForceProjectEntry> entries(count);
    const uint8_t* p = data + hwFORCEPROJECTHEADER;
    for (HwForceProjectEntry& e : entries) {
        std::memcpy(e.name, p, hwFORCEPROJECTNAMESIZE);
        // Nine fields of 4 bytes follow the name: 32 + 36 = 68, one record.
        const uint8_t* f = p + hwFORCEPROJECTNAMESIZE;
        e.desc.kind = static_cast<int32_t>(U32(f + 0));
        e.desc.wave = static_cast<int32_t>(U32(f + 4));
        e.desc.duration = U32(f + 8);
        e.desc.level = static_cast<int32_t>(U32(f + 12));
        e.desc.period = U32(f + 16);
        e.desc.attack = U32(f + 20);
        e.desc.fade = U32(f + 24);
        e.desc.directionX = static_cast<int32_t>(U32(f + 28));
        e.desc.directionY = static_cast<int32_t>(U32(f + 32));
        if (!EntryValid(e)) return nullptr;
        p += hwFORCEPROJECTRECORD;
    }
    if (!NamesUnique(entries)) return nullptr;
    return new HwForceProject{device, std::move(entries)};
}

HwForceProject* HwForceProjectLoad(const char* path, HwInputDevice* device) {
    if (!path) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    // One byte more than the largest project: a longer file is refused unread.
    uint8_t data[hwFORCEPROJECTMAXSIZE + 1];
    // The largest project is 12 + 32 * 68 = 2188 bytes, so a read that fills all 2189 fails the
    // parser's size check.
    const size_t size = std::fread(data, 1, sizeof data, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return nullptr;
    return HwForceProjectParse(data, size, device);
}

void HwForceProjectRelease(HwForceProject* project) {
    delete project;
}

int32_t HwForceProjectCount(const HwForceProject* project) {
    return project ? static_cast<int32_t>(project->entries.size()) : 0;
}

const HwForceProjectEntry* HwForceProjectEntryAt(const HwForceProject* project, int32_t index) {
    if (!project || index < 0 || index >= HwForceProjectCount(project)) return nullptr;
    // Points into the project's own list, so it must not be used after the project is released.
    return &project->entries[static_cast<size_t>(index)];
}

HwForceEffect* HwForceProjectCreateEffect(HwForceProject* project, const char* name, int32_t* count) {
    // Set first, so that each early return below reports 0.
    if (count) *count = 0;
    if (!project || !name) return nullptr;
    for (const HwForceProjectEntry& e : project->entries) {
        // Stored names end within 32 bytes, so a longer name cannot match. Names are unique, so
        // the first match decides, even if the device then refuses the effect.
        if (std::strncmp(e.name, name, hwFORCEPROJECTNAMESIZE) != 0) continue;
        HwForceEffect* effect = HwForceEffectCreate(project->device, &e.desc);
        if (effect && count) *count = 1;
        return effect;
    }
    return nullptr;
}

int HwForceProjectEncode(const HwForceProjectEntry* entries, int32_t count, std::vector<uint8_t>* out) {
    if (!entries || !out || count <= 0 || count > hwFORCEPROJECTMAXEFFECTS) return 0;
    // The padding is cleared in a copy, which leaves the caller's entries as they were.
    std::vector<HwForceProjectEntry> copy(entries, entries + count);
    for (HwForceProjectEntry& e : copy) {
        // Bytes after the name's end are written as zeros.
        const size_t length = strnlen(e.name, hwFORCEPROJECTNAMESIZE);
        // An unterminated name has length 32: nothing is cleared, and EntryValid refuses it.
        std::memset(e.name + length, 0, hwFORCEPROJECTNAMESIZE - length);
        if (!EntryValid(e)) return 0;
    }
    if (!NamesUnique(copy)) return 0;
    // Collected apart and moved to the output at the end, so a refusal leaves the caller's bytes
    // alone.
    std::vector<uint8_t> bytes(hwFORCEPROJECTMAGIC, hwFORCEPROJECTMAGIC + 4);
    PutU32(&bytes, hwFORCEPROJECTVERSION);
    PutU32(&bytes, static_cast<uint32_t>(count));
    for (const HwForceProjectEntry& e : copy) {
        bytes.insert(bytes.end(), e.name, e.name + hwFORCEPROJECTNAMESIZE);
        const HwForceEffectDesc& d = e.desc;
        // The order must match the parser's offsets 0 to 32. Signed values keep their bits: -1 is
        // written as 0xFFFFFFFF and reads back as -1.
        for (uint32_t v : {uint32_t(d.kind), uint32_t(d.wave), d.duration, uint32_t(d.level), d.period, d.attack,
                           d.fade, uint32_t(d.directionX), uint32_t(d.directionY)})
            PutU32(&bytes, v);
    }
    *out = std::move(bytes);
    return 1;
}
