// The input device table: the keyboard and the joysticks, and the joystick
// poll.
#include "host/input/input.h"
#include "platform/input/feedback.h"
#include "platform/input/input.h"

namespace {

// The count is also the index of the next free entry. It starts at 0, so closing before the first
// open does nothing.
PsInputDeviceTable gTable{};

// Null stands both for an index outside the table and for an empty entry, so callers need a single
// check.
HwInputDevice* Device(int32_t index) {
    return index >= 0 && index < psMAXINPUTDEVICES ? gTable.devices[index] : nullptr;
}

// The axes whose range the open sets, with the text of each failure.
struct AxisRange {
    int32_t axis;
    const char* failure;
    bool required;  // without it the joystick is left out
};
constexpr AxisRange kAxes[] = {
    {0, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (X-axis)\n", true},
    {1, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (Y-axis)\n", true},
    {2, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (Z-axis)\n", false},
    {3, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RX-axis)\n", false},
    {4, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RY-axis)\n", false},
    {5, "IDirectInputDevice::SetProperty(DIPH_RANGE) FAILED (RZ-axis)\n", false},
};

}  // namespace

PsInputDeviceTable* _psInputDeviceTable() {
    return &gTable;
}

// Lands in entry 0 only because PsJoystickOpen sets the count to 0 just before the call.
int PsKeyboardDeviceCreate() {
    HwInputDevice* keyboard = HwKeyboardDeviceCreate();
    if (!keyboard) {
        PiDebugPrint("IDirectInput::CreateDevice FAILED\n");
        return 0;
    }
    if (!PsInputDeviceAdd(keyboard)) {
        HwInputDeviceRelease(keyboard);
        return 0;
    }
    return 1;
}

// A joystick that cannot be created is skipped, but one without an X or Y axis ends the
// enumeration, so those after it are never tried.
int PsJoystickEnumCallback(int32_t position, void*) {
    HwInputDevice* joystick = HwJoystickDeviceCreate(position);
    if (!joystick) {
        PiDebugPrint("IDirectInput::CreateDevice FAILED\n");
        return 1;
    }
    for (const AxisRange& a : kAxes) {
        if (HwInputDeviceSetAxisRange(joystick, a.axis, -psJOYSTICKRANGE, psJOYSTICKRANGE)) continue;
        PiDebugPrint(a.failure);
        if (a.required) {
            HwInputDeviceRelease(joystick);
            return 0;
        }
    }
    // The table owns the joystick only when the add answers 1. With nine already in, a tenth is
    // released here and the enumeration goes on.
    if (!PsInputDeviceAdd(joystick)) HwInputDeviceRelease(joystick);
    return 1;
}

int PsInputDeviceAdd(HwInputDevice* device) {
    if (!device || gTable.count < 0 || gTable.count >= psMAXINPUTDEVICES) return 0;
    gTable.devices[gTable.count++] = device;
    return 1;
}

int PsInputDeviceAcquire(int32_t index) {
    HwInputDevice* device = Device(index);
    // An empty or out of range entry never reaches the host call; it is reported as an invalid
    // parameter, as happens for device 1 when no joystick is found.
    const HwInputResult result = device ? HwInputDeviceAcquire(device) : hwINPUT_INVALIDPARAM;
    switch (result) {
        case hwINPUT_OK: return 1;
        case hwINPUT_LOST: PiDebugPrint("Acquire -> DIERR_INPUTLOST\n"); break;
        case hwINPUT_INVALIDPARAM: PiDebugPrint("Acquire -> DIERR_INVALIDPARAM\n"); break;
        case hwINPUT_OTHERAPPHASPRIO: PiDebugPrint("Acquire -> DIERR_OTHERAPPHASPRIO\n"); break;
        default: _piDebugPrintf("Acquire -> Dunno why (%d)", static_cast<int>(result)); break;
    }
    return 0;
}

int32_t PsJoystickOpen(void*) {
    // A second open gives back what the first one took.
    PsJoystickClose();
    if (!HwInputOpen()) {
        PiDebugPrint("DirectInputCreate 3.0 FAILED\n");
        return 0;
    }
    gTable.count = 0;
    PsKeyboardDeviceCreate();
    HwInputClose();
    // Set to 1 even when the keyboard failed, so that joysticks still start at entry 1; entry 0
    // then stays null.
    gTable.count = 1;
    if (HwInputOpen()) {
        HwJoystickEnumerate(PsJoystickEnumCallback, nullptr);
        HwInputClose();
    } else {
        PiDebugPrint("DirectInputCreate 5.0 FAILED - no joystick support\n");
    }
    PsInputDeviceAcquire(0);
    // Only the first joystick is acquired here. Joysticks 2 to 9 need a PsInputDeviceAcquire of
    // their own before they can be read.
    PsInputDeviceAcquire(1);
    if (FfDeviceIsCapable(1)) {
        FfDeviceSendCommand(1, ffCOMMANDRESET);
        FfDeviceSendCommand(1, ffCOMMANDSETACTUATORSON);
    }
    _ffProjectsForget();
    // The keyboard is not counted: a count of 3 answers 2.
    return gTable.count - 1;
}

void PsJoystickClose() {
    for (int32_t index = 0; index < gTable.count && index < psMAXINPUTDEVICES; ++index) {
        HwInputDevice* device = gTable.devices[index];
        if (!device) continue;
        // Effects and project go first, while the device they belong to still exists. Clearing the
        // entry at the end lets a second close pass over it.
        FfDeviceUnloadEffects(index);
        FfProjectRelease(index);  // a project is tied to its device
        HwInputDeviceUnacquire(device);
        HwInputDeviceRelease(device);
        gTable.devices[index] = nullptr;
    }
}

int PsJoystickRead(int32_t index, PiJoystickState* state) {
    HwInputDevice* device = Device(index);
    if (!device || !state) return 0;
    HwJoystickReading reading;
    const HwInputResult result = HwInputDeviceRead(device, &reading);
    if (result != hwINPUT_OK) {
        // The read still fails after the new acquire; the caller gets data from a later read. The
        // state is left untouched on failure.
        if (result == hwINPUT_LOST) HwInputDeviceAcquire(device);
        return 0;
    }
    // The order must match the axis numbers of the reading: 0 to 5 are x, y, z, rx, ry, rz.
    float* axes[hwJOYSTICKAXES] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz};
    // The range set at the open makes this -1 to +1: a reading of 500 gives 0.5.
    for (int axis = 0; axis < hwJOYSTICKAXES; ++axis)
        *axes[axis] = static_cast<float>(reading.axes[axis]) * 0.001f;
    // Sliders run from 0 to just under 1: 32768 gives 0.5 and 65535 gives 65535/65536.
    state->slider0 = static_cast<float>(reading.sliders[0]) / 65536.0f;
    state->slider1 = static_cast<float>(reading.sliders[1]) / 65536.0f;
    state->buttons = 0;
    // The high bit marks a button as down, and button n becomes bit n, so button 5 adds 32. The
    // mask has room for 32 buttons.
    for (int button = 0; button < hwJOYSTICKBUTTONS; ++button)
        if (reading.buttons[button] & 0x80) state->buttons |= 1u << button;
    return 1;
}
