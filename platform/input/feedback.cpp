// Force feedback: effect slots, projects and the request queue.
#include "platform/input/feedback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/maths/maths.h"
#include "engine/streams/streams.h"
#include "host/input/ffproject.h"
#include "host/input/input.h"
#include "platform/input/input.h"

namespace {

// Slots below count have been handed out but may be empty again; slots from count up are not in
// use.
FfDeviceEffects gDevices[psMAXINPUTDEVICES];
// Holds one pending request per device and slot, not a list.
FfEffectQueue gQueue;

bool IndexValid(int32_t index) {
    return index >= 0 && index < psMAXINPUTDEVICES;
}

// Null for an index out of range and for an empty table entry alike, which lets callers make one
// test for both.
HwInputDevice* Device(int32_t index) {
    return IndexValid(index) ? _psInputDeviceTable()->devices[index] : nullptr;
}

// The effect in the slot, or null when the slot is out of range, the entry
// is empty or the slot holds no effect.
HwForceEffect* Effect(int32_t index, int32_t slot) {
    // Without a device in the entry this is null even if the slot still holds an effect. The
    // second upper bound keeps the index inside the array whatever count says.
    if (!Device(index) || slot < 0 || slot >= gDevices[index].count || slot >= ffMAXEFFECTS) return nullptr;
    return gDevices[index].slots[slot];
}

// Checks ranges only. A request may be queued for a slot with no effect or device; that is found
// out at the flush.
bool SlotValid(int32_t index, int32_t slot) {
    return IndexValid(index) && slot >= 0 && slot < ffMAXEFFECTS;
}

// A new request replaces the one waiting in the slot: a start followed by a stop before the flush
// sends only the stop, and a direction followed by a start sends only the start.
int Queue(int32_t index, int32_t slot, uint8_t command, int32_t first, int32_t second) {
    if (!SlotValid(index, slot)) return 0;
    gQueue.command[index][slot] = command;
    gQueue.parameters[index][slot][0] = first;
    gQueue.parameters[index][slot][1] = second;
    return 1;
}

}  // namespace

FfEffectQueue* _ffEffectQueue() {
    return &gQueue;
}

FfDeviceEffects* _ffDeviceEffects(int32_t index) {
    // Needs only a valid index, not a device in the entry, unlike most calls here.
    return IndexValid(index) ? &gDevices[index] : nullptr;
}

// ---------------------------------------------------------------- devices

int FfDeviceIsCapable(int32_t index) {
    return HwInputDeviceHasForceFeedback(Device(index));
}

uint32_t FfDeviceGetState(int32_t index) {
    return HwInputDeviceForceState(Device(index));
}

// Returns 1 when the device accepts the command. Any other result is logged and gives 0, and the
// slots are then left as they were, even for a reset.
int FfDeviceSendCommand(int32_t index, uint32_t command) {
    HwInputDevice* device = Device(index);
    if (!device) return 0;
    const HwInputResult result = HwInputDeviceSendCommand(device, command);
    switch (result) {
        case hwINPUT_OK:
            // Reset takes the effects off the device: their slots are emptied.
            // Stop all only stops them; they stay for the next start.
            if (command == ffCOMMANDRESET) FfDeviceUnloadEffects(index);
            return 1;
        case hwINPUT_LOST: PiDebugPrint("ERROR:SendForceFeedbackCommand -> DIERR_INPUTLOST\n"); break;
        case hwINPUT_INVALIDPARAM: PiDebugPrint("ERROR:SendForceFeedbackCommand -> DIERR_INVALIDPARAM\n"); break;
        case hwINPUT_UNSUPPORTED: PiDebugPrint("ERROR:SendForceFeedbackCommand -> DIERR_UNSUPPORTED\n"); break;
        default:
            _piDebugPrintf("ERROR:SendForceFeedbackCommand -> Unknown:%d (Joystick malfunctioning?)",
                           static_cast<int>(result));
            break;
    }
    return 0;
}

// ---------------------------------------------------------------- projects

int FfProjectLoad(int32_t index, const char* path) {
    HwInputDevice* device = Device(index);
    if (!device) return -1;
    FfProjectRelease(index);
    char host[1024];
    if (path && BaFileNameToHost(path, host, sizeof host)) gDevices[index].project = HwForceProjectLoad(host, device);
    // Clears the pending requests of every device, not only of the one at index.
    std::memset(&gQueue, 0, sizeof gQueue);
    return gDevices[index].project ? 1 : 0;
}

int FfProjectRelease(int32_t index) {
    if (!Device(index)) return -1;
    HwForceProjectRelease(gDevices[index].project);
    // Cleared so that a second release, or an effect creation, does not reach the freed project.
    gDevices[index].project = nullptr;
    return 1;
}

// Goes through all entries without asking for a device, so it also releases projects whose device
// has left the table; FfProjectRelease would refuse those with -1.
void _ffProjectsForget() {
    for (FfDeviceEffects& d : gDevices) {
        HwForceProjectRelease(d.project);
        d.project = nullptr;
    }
}

// ---------------------------------------------------------------- effects

int32_t FfEffectSlotAlloc(int32_t index) {
    if (!Device(index)) return -1;
    FfDeviceEffects& d = gDevices[index];
    for (int32_t slot = 0; slot < d.count; ++slot)
        if (!d.slots[slot]) return slot;
    if (d.count >= ffMAXEFFECTS) return -1;
    return d.count++;
}

int32_t FfEffectCreate(int32_t index, const char* name) {
    const int32_t slot = FfEffectSlotAlloc(index);
    if (slot < 0) return -1;
    int32_t count = 0;
    HwForceEffect* effect = HwForceProjectCreateEffect(gDevices[index].project, name, &count);
    // Nothing has been stored yet, so the slot stays empty and the next creation gets it again.
    if (!effect) {
        _piDebugPrintf("ERROR: Failed to create effect \"%s\"\n", name ? name : "");
        return -1;
    }
    gDevices[index].slots[slot] = effect;
    // The slot keeps just the effect that was returned; a higher count is only reported.
    if (count > 1) PiDebugPrint("Warning: IFCreateEffects created more than 1 effect");
    return slot;
}

// Leaves count alone so the numbers of the other slots stay valid. With slots 0 to 2 in use,
// unloading 1 keeps count at 3, and the next allocation returns 1. Unloading the same slot twice
// gives 0 the second time.
int FfEffectUnload(int32_t index, int32_t slot) {
    HwForceEffect* effect = Effect(index, slot);
    if (!effect) return 0;
    HwForceEffectRelease(effect);
    gDevices[index].slots[slot] = nullptr;
    return 1;
}

int FfDeviceUnloadEffects(int32_t index) {
    if (!Device(index)) return 0;
    FfDeviceEffects& d = gDevices[index];
    for (int32_t slot = 0; slot < d.count && slot < ffMAXEFFECTS; ++slot) {
        HwForceEffectRelease(d.slots[slot]);
        d.slots[slot] = nullptr;
    }
    // With count at 0, slot numbers handed out earlier are refused until they are allocated again.
    d.count = 0;
    return 1;
}

int FfEffectStart(int32_t index, int32_t slot, int32_t iterations) {
    HwForceEffect* effect = Effect(index, slot);
    if (!effect) return 0;
    // The cast turns a negative count into a large one: -1 becomes 4294967295.
    const HwInputResult result = HwForceEffectStart(effect, static_cast<uint32_t>(iterations));
    switch (result) {
        case hwINPUT_OK: return 1;
        case hwINPUT_INCOMPLETEEFFECT: PiDebugPrint("ERROR:Start -> DIERR_INCOMPLETEEFFECT\n"); break;
        case hwINPUT_INVALIDPARAM: PiDebugPrint("ERROR:Start -> DIERR_INVALIDPARAM\n"); break;
        case hwINPUT_UNSUPPORTED: PiDebugPrint("ERROR:Start -> DIERR_UNSUPPORTED\n"); break;
        default:
            _piDebugPrintf("ERROR:Start -> Unknown:%d (Joystick malfunctioning?)", static_cast<int>(result));
            break;
    }
    return 0;
}

// Reports whether there was an effect to stop; the outcome of the host call is not passed on.
int FfEffectStop(int32_t index, int32_t slot) {
    HwForceEffect* effect = Effect(index, slot);
    if (!effect) return 0;
    HwForceEffectStop(effect);
    return 1;
}

int FfEffectSetDirection(int32_t index, int32_t slot, int32_t x, int32_t y) {
    // In double: the squares of two 32-bit values overflow 32 bits.
    const double length = std::sqrt(double(x) * x + double(y) * y);
    // The gain is the length of the vector as given, so it must be taken before x and y are
    // clamped: 300 and 400 give 500. All three are then limited to ffMAXGAIN separately.
    int32_t gain = BaFloatToInt(static_cast<float>(length));
    HwForceEffect* effect = Effect(index, slot);
    if (!effect) return 0;
    gain = std::min(gain, static_cast<int32_t>(ffMAXGAIN));
    x = std::clamp(x, -ffMAXGAIN, static_cast<int32_t>(ffMAXGAIN));
    y = std::clamp(y, -ffMAXGAIN, static_cast<int32_t>(ffMAXGAIN));
    return HwForceEffectSetDirection(effect, x, y, gain) == hwINPUT_OK ? 1 : 0;
}

// Works on periodic effects only; other kinds, and an effect whose period cannot be read, give 0.
int FfEffectSetPeriod(int32_t index, int32_t slot, int32_t period) {
    HwForceEffect* effect = Effect(index, slot);
    if (!effect || HwForceEffectKind(effect) != hwFORCEPERIODIC) return 0;
    uint32_t current = 0;
    if (HwForceEffectGetPeriod(effect, &current) != hwINPUT_OK) return 0;
    // An unchanged period counts as success without a write to the device.
    if (current == static_cast<uint32_t>(period)) return 1;
    return HwForceEffectSetPeriod(effect, static_cast<uint32_t>(period)) == hwINPUT_OK ? 1 : 0;
}

// ---------------------------------------------------------------- queue

int FfQueuePeriod(int32_t index, int32_t slot, int32_t period) {
    // The second parameter is unused for this command; only a direction needs both.
    return Queue(index, slot, ffQUEUEPERIOD, period, 0);
}

int FfQueueDirection(int32_t index, int32_t slot, int32_t x, int32_t y) {
    return Queue(index, slot, ffQUEUEDIRECTION, x, y);
}

int FfQueueStart(int32_t index, int32_t slot, int32_t iterations) {
    return Queue(index, slot, ffQUEUESTART, iterations, 0);
}

int FfQueueStop(int32_t index, int32_t slot) {
    return Queue(index, slot, ffQUEUESTOP, 0, 0);
}

// Sends the waiting requests once now is past after, and returns 1 if none of them failed. At
// equal times it returns 1 and keeps the queue. The comparison is signed, so an after of
// 0xFFFFFFFF counts as -1 and lets the flush through for any now from 0 to 0x7FFFFFFF.
int FfQueueFlush(uint32_t now, uint32_t after) {
    if (!(static_cast<int32_t>(after) < static_cast<int32_t>(now))) return 1;
    int ok = 1;
    const int32_t devices = std::min<int32_t>(_psInputDeviceTable()->count, psMAXINPUTDEVICES);
    for (int32_t index = 0; index < devices; ++index) {
        // Requests for slots at or above count are not visited and stay queued.
        const int32_t slots = std::min<int32_t>(gDevices[index].count, ffMAXEFFECTS);
        for (int32_t slot = 0; slot < slots; ++slot) {
            const int32_t* p = gQueue.parameters[index][slot];
            switch (gQueue.command[index][slot]) {
                // The call is made even when ok is already 0, so one failure does not hold back
                // the remaining requests. The effect calls return exactly 0 or 1, which the
                // bitwise form relies on.
                case ffQUEUEPERIOD: ok &= FfEffectSetPeriod(index, slot, p[0]); break;
                case ffQUEUEDIRECTION: ok &= FfEffectSetDirection(index, slot, p[0], p[1]); break;
                case ffQUEUESTART: ok &= FfEffectStart(index, slot, p[0]); break;
                case ffQUEUESTOP: ok &= FfEffectStop(index, slot); break;
                default: break;
            }
            // Cleared whether or not the call succeeded, so a failed request is not tried again at
            // the next flush.
            gQueue.command[index][slot] = ffQUEUENONE;
        }
    }
    return ok;
}
