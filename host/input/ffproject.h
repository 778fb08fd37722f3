// Force-feedback projects: named effect descriptions in a file of our own,
// from which effects are made on a device by name.
//
// The file, little-endian:
//   magic      4 bytes "KVFP"
//   version    u32, 1
//   count      u32, 1..32 effects
//   count records of 68 bytes:
//     name       32 bytes, printable ASCII, zero-padded (at most 31 characters)
//     kind       u32: 1 constant, 2 periodic, 3 damper
//     wave       u32: periodic 1 sine, 2 triangle, 3 saw-tooth up, 4 down; else 0
//     duration   u32 ms, 1..0x7FFFFFFF, or 0xFFFFFFFF for endless
//     level      i32: constant -10000..10000; periodic magnitude and damper
//                coefficient 0..10000
//     period     u32 microseconds: periodic 1000..65535000; else 0
//     attack     u32 ms 0..65535
//     fade       u32 ms 0..65535
//     directionX i32 -10000..10000
//     directionY i32 -10000..10000
// Nothing may follow the records; names are unique. A file that breaks any
// of this is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/input/input.h"

constexpr char hwFORCEPROJECTMAGIC[4] = {'K', 'V', 'F', 'P'};
enum {
    hwFORCEPROJECTVERSION = 1,
    hwFORCEPROJECTHEADER = 12,
    hwFORCEPROJECTRECORD = 68,
    hwFORCEPROJECTNAMESIZE = 32,
    hwFORCEPROJECTMAXEFFECTS = 32,
    hwFORCEPROJECTMAXSIZE = hwFORCEPROJECTHEADER + hwFORCEPROJECTMAXEFFECTS * hwFORCEPROJECTRECORD,
};

struct HwForceProjectEntry {
    char name[hwFORCEPROJECTNAMESIZE];
    HwForceEffectDesc desc;
};

struct HwForceProject;

// The project in the bytes, for the device (which may be null: effects are
// then never made). Null when the bytes are not a valid project.
HwForceProject* HwForceProjectParse(const uint8_t* data, size_t size, HwInputDevice* device);
// The same from a host file; null when it cannot be read, is larger than
// any project can be, or is not valid.
HwForceProject* HwForceProjectLoad(const char* path, HwInputDevice* device);
void HwForceProjectRelease(HwForceProject* project);

int32_t HwForceProjectCount(const HwForceProject* project);
const HwForceProjectEntry* HwForceProjectEntryAt(const HwForceProject* project, int32_t index);

// The effect of that name made on the project's device; count (when given)
// receives how many were made: 1, or 0 with null when the name is unknown
// or the device refuses it.
HwForceEffect* HwForceProjectCreateEffect(HwForceProject* project, const char* name, int32_t* count);

// The bytes of a project of these entries; 0 (and out untouched) when an
// entry would not read back.
int HwForceProjectEncode(const HwForceProjectEntry* entries, int32_t count, std::vector<uint8_t>* out);
