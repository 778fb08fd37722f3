// The mouse, read in relative mode for mouse steering.
#include <algorithm>

#include "host/input/input.h"
#include "platform/input/input.h"

namespace {

// Position, limits and scales outlive the mouse: opening and closing change only the pointer.
struct DimState {
    HwMouse* mouse;
    float x, y;
    float limitX, limitY;
    float scaleX, scaleY;
};
// Starts with limits of 100 and a scale of 1 on both axes.
DimState gDim{nullptr, 0.0f, 0.0f, 100.0f, 100.0f, 1.0f, 1.0f};

}  // namespace

int DimOpen(void*, HwWindow* window) {
    DimClose();
    HwMouse* mouse = HwMouseCreate();
    if (!mouse) {
        PiDebugPrint("DirectInput Mouse CreateDevice failed\n");
        return 0;
    }
    if (!HwMouseSetWindow(mouse, window)) {
        PiDebugPrint("DirectInput Mouse SetCooperativeLevel failed\n");
        HwMouseRelease(mouse);
        return 0;
    }
    // Stored only after both steps succeeded, so a failed open leaves no mouse behind.
    gDim.mouse = mouse;
    return 1;
}

void DimClose() {
    // Lets DimOpen close unconditionally, and makes a second close harmless.
    if (!gDim.mouse) return;
    HwMouseUnacquire(gDim.mouse);
    HwMouseRelease(gDim.mouse);
    gDim.mouse = nullptr;
}

int DimAcquire(int32_t flag) {
    if (!gDim.mouse) return 1;
    if (flag) {
        // Without the focus the mouse is taken as soon as the window gets it.
        HwMouseAcquire(gDim.mouse);
        gDim.x = 0.0f;
        gDim.y = 0.0f;
    } else {
        HwMouseUnacquire(gDim.mouse);
    }
    return 1;
}

// The value is not held to the limits here; the next successful DimGetState does that.
int DimSetPosition(float x, float y) {
    gDim.x = x;
    gDim.y = y;
    return 1;
}

int DimSetLimits(float x, float y) {
    gDim.limitX = x;
    gDim.limitY = y;
    return 1;
}

int DimSetScale(float x, float y) {
    gDim.scaleX = x;
    gDim.scaleY = y;
    return 1;
}

int DimGetState(float* x, float* y, int32_t* button0, int32_t* button1) {
    HwMouseReading reading{};
    // Having no mouse shares the invalid parameter case, where the message tells the two apart.
    const HwInputResult result = gDim.mouse ? HwMouseRead(gDim.mouse, &reading) : hwINPUT_INVALIDPARAM;
    switch (result) {
        case hwINPUT_OK: break;
        // Acquiring again also puts the position back to 0, 0. The caller's variables are not
        // written.
        case hwINPUT_LOST: DimAcquire(1); return 0;
        case hwINPUT_NOTACQUIRED: PiDebugPrint("Dim GetDeviceState Error - DIERR_NOTACQUIRED\n"); return 0;
        case hwINPUT_INVALIDPARAM:
            PiDebugPrint(gDim.mouse ? "Dim GetDeviceState Error - DIERR_INVALIDPARAM\n"
                                    : "Dim GetDeviceState Error - DIERR_NOTINITIALIZED\n");
            return 0;
        default: PiDebugPrint("Dim GetDeviceState Error - unknown\n"); return 0;
    }
    // Motion beyond the limit is dropped, not saved up: from 95 with scale 1 and limit 100, a
    // motion of 10 gives 100, and a following -10 gives 90 at once.
    gDim.x = std::max(std::min(gDim.x + static_cast<float>(reading.dx) * gDim.scaleX, gDim.limitX), -gDim.limitX);
    gDim.y = std::max(std::min(gDim.y + static_cast<float>(reading.dy) * gDim.scaleY, gDim.limitY), -gDim.limitY);
    // Each output may be null; the motion has been added to the position either way.
    if (x) *x = gDim.x;
    if (y) *y = gDim.y;
    if (button0) *button0 = reading.buttons[0];
    if (button1) *button1 = reading.buttons[1];
    return 1;
}
