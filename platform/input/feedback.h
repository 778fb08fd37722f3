// Force feedback: effects made by name from a project file into 32 slots per
// device of the input device table, started, stopped and unloaded at once,
// and a request queue that collects the frame's changes (period, direction
// and strength, start, stop) and applies them once per frame.
//
// Device index first (0-9, the input device table's); effect slot 0-31.
// Failures go to the debug output only. Main thread only.
#pragma once

#include <cstdint>

struct HwForceEffect;
struct HwForceProject;

enum {
    ffMAXEFFECTS = 32,
    ffMAXGAIN = 10000,  // also the largest direction component
};

// Commands of FfDeviceSendCommand.
enum {
    ffCOMMANDRESET = 0x01,
    ffCOMMANDSETACTUATORSON = 0x10,
    ffCOMMANDSTOPALL = 0x20,
};
// State bits of FfDeviceGetState.
enum {
    ffSTATEACTUATORSON = 0x10,
    ffSTATEPOWERON = 0x40,
};

// Queued request kinds.
enum FfQueueCommand : uint8_t {
    ffQUEUENONE = 0,
    ffQUEUEPERIOD = 1,     // first word: the period
    ffQUEUEDIRECTION = 2,  // x, y
    ffQUEUESTART = 3,      // first word: the iterations
    ffQUEUESTOP = 4,
};

struct FfEffectQueue {
    uint8_t command[10][ffMAXEFFECTS];
    int32_t parameters[10][ffMAXEFFECTS][2];
};
FfEffectQueue* _ffEffectQueue();

// The effects of one device.
struct FfDeviceEffects {
    int32_t count;  // slots in use, 0..32
    HwForceEffect* slots[ffMAXEFFECTS];
    HwForceProject* project;
};
FfDeviceEffects* _ffDeviceEffects(int32_t device);

int FfDeviceIsCapable(int32_t device);
uint32_t FfDeviceGetState(int32_t device);
// Reset unloads the device's effects and empties its slots; stop all stops
// them and keeps them. 1 or 0.
int FfDeviceSendCommand(int32_t device, uint32_t command);

// path as data name it (backslashes, any letter case). 1 when loaded, 0 when
// not, -1 for an empty entry. Clears every device's queued requests.
int FfProjectLoad(int32_t device, const char* path);
int FfProjectRelease(int32_t device);
// Forgets the project of every device.
void _ffProjectsForget();

int32_t FfEffectCreate(int32_t device, const char* name);
int32_t FfEffectSlotAlloc(int32_t device);
int FfEffectUnload(int32_t device, int32_t slot);
int FfDeviceUnloadEffects(int32_t device);
int FfEffectStart(int32_t device, int32_t slot, int32_t iterations);
int FfEffectStop(int32_t device, int32_t slot);
// Gain = the length of (x, y), at most 10000; x and y held within ±10000.
int FfEffectSetDirection(int32_t device, int32_t slot, int32_t x, int32_t y);
// Periodic effects only; the period in microseconds.
int FfEffectSetPeriod(int32_t device, int32_t slot, int32_t period);

// A later request for the same device and slot replaces the earlier. 1, or
// 0 for a device or slot out of range.
int FfQueuePeriod(int32_t device, int32_t slot, int32_t period);
int FfQueueDirection(int32_t device, int32_t slot, int32_t x, int32_t y);
int FfQueueStart(int32_t device, int32_t slot, int32_t iterations);
int FfQueueStop(int32_t device, int32_t slot);
// When after < now (signed), runs and clears the requests of every slot in
// use; a request for a slot beyond a device's count stays. 1 when every
// request that ran succeeded (also when none ran).
int FfQueueFlush(uint32_t now, uint32_t after);
